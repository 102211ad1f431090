// Render targets on the test display: completeness of each buffer set,
// drawing into a target and reading its texture back, resizing; and the
// incomplete-framebuffer outcome over the null device.
#include "graphics_fixture.h"

#include <string>

// glext.h declares the functions themselves only when this is defined before it is included, and
// the helpers below call glBindRenderbuffer and others directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <wytest/log_capture.h>

using namespace wyGraphics;
using namespace wyGraphicsTest;

namespace
{
    // A query that fails leaves value as it was, so -1 marks an error and cannot be mistaken for a
    // framebuffer name or for GL_NONE, which is 0.
    GLint Integer(GLenum pname)
    {
        GLint value = -1;
        glGetIntegerv(pname, &value);
        return value;
    }

    // The parameters can only be read from the bound renderbuffer. The binding is set to 0
    // afterwards rather than put back to what it was.
    GLint RenderbufferParameter(uint32_t buffer, GLenum pname)
    {
        GLint value = -1;
        glBindRenderbuffer(GL_RENDERBUFFER, buffer);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, pname, &value);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        return value;
    }

    // Creation and upload records of a size x size target: RGBA colour,
    // depth and stencil at the same size.
    struct TargetParams
    {
        // Both arrays are indexed in the order of BUFFER_TYPES: 0 for colour, 1 for depth, 2 for
        // stencil. Tests change single entries by these numbers.
        TextureCreationParams m_Creation[3];
        TextureParams m_Params[3];
        explicit TargetParams(uint16_t width, uint16_t height)
        {
            for (int i = 0; i < 3; ++i)
            {
                m_Creation[i].m_Width = width;
                m_Creation[i].m_Height = height;
                m_Params[i].m_Width = width;
                m_Params[i].m_Height = height;
            }
            m_Params[0].m_MinFilter = TEXTURE_FILTER_NEAREST;
            m_Params[0].m_MagFilter = TEXTURE_FILTER_NEAREST;
            m_Params[1].m_Format = TEXTURE_FORMAT_DEPTH;
            m_Params[2].m_Format = TEXTURE_FORMAT_STENCIL;
        }
    };

    // The width and height must be those of the texture's present storage, because glGetTexImage
    // is given no buffer size and writes the whole level. After a resize that means the new size,
    // not the one GetTextureWidth reports. Four bytes a pixel leave no padding between rows.
    std::vector<uint8_t> ReadColor(RenderTarget* rt, uint32_t width, uint32_t height)
    {
        std::vector<uint8_t> bytes((size_t)width * height * 4);
        Texture* texture = GetRenderTargetTexture(rt, BUFFER_TYPE_COLOR_BIT);
        glBindTexture(GL_TEXTURE_2D, texture->m_Texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return bytes;
    }
}

typedef GLTest GraphicsRenderTargetGL;

TEST_F(GraphicsRenderTargetGL, ColorAndDepthTargetClearsIntoItsTexture)
{
    TargetParams p(64, 64);
    wytest::LogCapture log;
    RenderTarget* rt = NewRenderTarget(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT, p.m_Creation, p.m_Params);
    ASSERT_NE(nullptr, rt);
    EXPECT_TRUE(log.Lines().empty());
    // With depth but no stencil the target gets a plain depth buffer, even on a device that could
    // pack the two together.
    EXPECT_NE(0u, rt->m_DepthBuffer);
    EXPECT_EQ(0u, rt->m_StencilBuffer);
    EXPECT_EQ(0u, rt->m_DepthStencilBuffer);
    EXPECT_EQ(m_Context->m_DepthBufferBits, rt->m_DepthBufferBits);
    // The window's depth bits are not 16: the device's own depth format.
    ASSERT_NE(16u, m_Context->m_DepthBufferBits);
    EXPECT_GT(RenderbufferParameter(rt->m_DepthBuffer, GL_RENDERBUFFER_DEPTH_SIZE), 0);
    // Creating a target has to leave the window's framebuffer bound. Its name is asked for rather
    // than taken to be 0.
    EXPECT_EQ((GLint)glfwGetDefaultFramebuffer(), Integer(GL_FRAMEBUFFER_BINDING));
    // The target keeps these parameters and a resize updates them, so a pointer to the caller's
    // pixels left in here could outlive the memory behind it.
    EXPECT_EQ(nullptr, rt->m_BufferTextureParams[0].m_Data);

    // The window is made black first, so that a clear which missed the target would show up in the
    // pixel check near the end.
    ClearBlack();
    EnableRenderTarget(m_Context, rt);
    EXPECT_EQ((GLint)rt->m_Id, Integer(GL_FRAMEBUFFER_BINDING));
    SetViewport(m_Context, 0, 0, 64, 64);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT, 10, 20, 30, 40, 1.0f, 0);
    DisableRenderTarget(m_Context, rt);
    EXPECT_EQ((GLint)glfwGetDefaultFramebuffer(), Integer(GL_FRAMEBUFFER_BINDING));
    // The viewport belongs to the GL context and not to a framebuffer, so disabling the target
    // does not bring the window's size back.
    SetViewport(m_Context, 0, 0, SIZE, SIZE);

    std::vector<uint8_t> color = ReadColor(rt, 64, 64);
    // The four channel values differ from one another, so a swapped channel order fails as surely
    // as a missed clear.
    for (size_t i = 0; i < color.size(); i += 4)
    {
        ASSERT_EQ(10, color[i]) << i;
        ASSERT_EQ(20, color[i + 1]) << i;
        ASSERT_EQ(30, color[i + 2]) << i;
        ASSERT_EQ(40, color[i + 3]) << i;
    }
    // The window's own frame was left alone.
    EXPECT_EQ(Argb(0, 0, 0, 255), Pixel(SIZE / 2, SIZE / 2));
    EXPECT_TRUE(log.Lines().empty());
    DeleteRenderTarget(rt);
}

TEST_F(GraphicsRenderTargetGL, DrawnTriangleLandsInTheTarget)
{
    HVertexProgram vs = NewVertexProgram(m_Context, VS_COLOR, sizeof(VS_COLOR) - 1);
    HFragmentProgram fs = NewFragmentProgram(m_Context, FS_COLOR, sizeof(FS_COLOR) - 1);
    HProgram program = NewProgram(m_Context, vs, fs);
    ASSERT_NE(0u, program);
    struct Vertex
    {
        // Two floats and four bytes make a 12-byte vertex with no padding, which matches the two
        // elements declared below.
        float m_X, m_Y;
        uint8_t m_Color[4];
    };
    // Covers the left half of the target.
    const Vertex vertices[] = {{-1, -1, {0, 255, 0, 255}}, {0, -1, {0, 255, 0, 255}}, {-1, 1, {0, 255, 0, 255}},
                               {0, 1, {0, 255, 0, 255}}};
    HVertexBuffer vb = NewVertexBuffer(m_Context, sizeof(vertices), vertices, BUFFER_USAGE_STATIC_DRAW);
    // The colour element is normalised, so a byte of 255 reaches the shader as 1.0.
    VertexElement elements[] = {{"position", 0, 2, TYPE_FLOAT, false}, {"color", 0, 4, TYPE_UNSIGNED_BYTE, true}};
    VertexDeclaration* vd = NewVertexDeclaration(m_Context, elements, 2);

    // Width and height differ, so exchanging them somewhere on the way would spoil the pixel
    // check.
    TargetParams p(16, 8);
    RenderTarget* rt = NewRenderTarget(m_Context, BUFFER_TYPE_COLOR_BIT, p.m_Creation, p.m_Params);
    ASSERT_NE(nullptr, rt);
    EnableRenderTarget(m_Context, rt);
    // The viewport has to match the target, or the quad's edge at x = 0 would not fall between
    // columns 7 and 8.
    SetViewport(m_Context, 0, 0, 16, 8);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT, 255, 0, 0, 255, 1.0f, 0);
    EnableProgram(m_Context, program);
    EnableVertexDeclaration(m_Context, vd, vb, program);
    Draw(m_Context, PRIMITIVE_TRIANGLE_STRIP, 0, 4);
    DisableVertexDeclaration(m_Context, vd);
    DisableProgram(m_Context);
    DisableRenderTarget(m_Context, rt);

    std::vector<uint8_t> color = ReadColor(rt, 16, 8);
    for (uint32_t y = 0; y < 8; ++y)
    {
        for (uint32_t x = 0; x < 16; ++x)
        {
            const uint8_t* px = &color[(y * 16 + x) * 4];
            // Clip x from -1 to 0 maps to columns 0 to 7 of 16. Column 7 has its centre at 7.5,
            // which is -0.0625 and inside the quad; column 8 has it at 8.5, which is 0.0625 and
            // outside, so the red clear remains there.
            bool left = x < 8;
            ASSERT_EQ(left ? 0 : 255, px[0]) << x << "," << y;
            ASSERT_EQ(left ? 255 : 0, px[1]) << x << "," << y;
        }
    }
    DeleteRenderTarget(rt);
    DeleteVertexDeclaration(vd);
    DeleteVertexBuffer(vb);
    DeleteProgram(m_Context, program);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

TEST_F(GraphicsRenderTargetGL, DepthOnlyTargetDrawsNoColor)
{
    TargetParams p(32, 16);
    wytest::LogCapture log;
    RenderTarget* rt = NewRenderTarget(m_Context, BUFFER_TYPE_DEPTH_BIT, p.m_Creation, p.m_Params);
    ASSERT_NE(nullptr, rt);
    EXPECT_TRUE(log.Lines().empty());
    // Depth lives in a renderbuffer, so not even the depth bit yields a texture.
    for (BufferType type : BUFFER_TYPES)
        EXPECT_EQ(nullptr, GetRenderTargetTexture(rt, type));
    EXPECT_EQ(nullptr, rt->m_ColorBufferTexture);
    EXPECT_NE(0u, rt->m_DepthBuffer);
    EXPECT_EQ(32, RenderbufferParameter(rt->m_DepthBuffer, GL_RENDERBUFFER_WIDTH));
    EnableRenderTarget(m_Context, rt);
    // The draw and read buffers are state of the framebuffer object, so they can only be queried
    // while the target is enabled. Without a colour image, some GL versions call a framebuffer
    // incomplete unless both are GL_NONE.
    EXPECT_EQ(GL_NONE, Integer(GL_DRAW_BUFFER));
    EXPECT_EQ(GL_NONE, Integer(GL_READ_BUFFER));
    DisableRenderTarget(m_Context, rt);
    EXPECT_TRUE(log.Lines().empty());
    DeleteRenderTarget(rt);
}

TEST_F(GraphicsRenderTargetGL, StencilOnPackedDeviceGetsOneSharedBuffer)
{
    // The expectations below hold only for the packed path, so the test stops here on a device
    // that lacks it.
    ASSERT_TRUE(m_Context->m_PackedDepthStencil); // Mesa names GL_EXT_packed_depth_stencil
    struct Case
    {
        uint32_t m_Flags;
        const char* m_Name;
    } cases[] = {
        {BUFFER_TYPE_STENCIL_BIT, "stencil only"},
        {BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT, "colour, depth and stencil"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        TargetParams p(64, 64);
        // Sized from the stencil parameters when there is no depth bit.
        p.m_Params[2].m_Width = 24;
        p.m_Params[2].m_Height = 12;
        wytest::LogCapture log;
        RenderTarget* rt = NewRenderTarget(m_Context, c.m_Flags, p.m_Creation, p.m_Params);
        ASSERT_NE(nullptr, rt);
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_NE(0u, rt->m_DepthStencilBuffer);
        EXPECT_EQ(0u, rt->m_DepthBuffer);
        EXPECT_EQ(0u, rt->m_StencilBuffer);
        bool depth = (c.m_Flags & BUFFER_TYPE_DEPTH_BIT) != 0;
        // The 64 by 64 depth record and the 24 by 12 stencil record differ so that the width tells
        // which one was used: 64 when the depth bit is set, 24 for stencil alone.
        EXPECT_EQ(depth ? 64 : 24, RenderbufferParameter(rt->m_DepthStencilBuffer, GL_RENDERBUFFER_WIDTH));
        EXPECT_EQ(GL_DEPTH_STENCIL, RenderbufferParameter(rt->m_DepthStencilBuffer, GL_RENDERBUFFER_INTERNAL_FORMAT));
        EXPECT_GT(RenderbufferParameter(rt->m_DepthStencilBuffer, GL_RENDERBUFFER_STENCIL_SIZE), 0);
        DeleteRenderTarget(rt);
    }
}

// Without the packed format: separate depth and stencil buffers, 16-bit
// depth when the window has 16 bits. A device may refuse that combination
// as unsupported; then the target is not made and the status is logged.
TEST_F(GraphicsRenderTargetGL, SeparateDepthAndStencilOrTheUnsupportedLine)
{
    // NewRenderTarget chooses its buffer formats from these context fields, so overriding them
    // after start-up forces the separate path on a device that has the packed format.
    m_Context->m_PackedDepthStencil = 0;
    m_Context->m_DepthBufferBits = 16;
    TargetParams p(32, 32);
    p.m_Params[2].m_Width = 20;
    p.m_Params[2].m_Height = 10;
    wytest::LogCapture log;
    RenderTarget* rt = NewRenderTarget(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_STENCIL_BIT, p.m_Creation, p.m_Params);
    if (!rt)
    {
        // A refused target must log one line only and still give the window's framebuffer back.
        EXPECT_EQ(std::vector<std::string>{"ERROR:GRAPHICS: gl error 36061: GL_FRAMEBUFFER_UNSUPPORTED\n"}, log.Lines());
        EXPECT_EQ((GLint)glfwGetDefaultFramebuffer(), Integer(GL_FRAMEBUFFER_BINDING));
        return;
    }
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(0u, rt->m_DepthStencilBuffer);
    ASSERT_NE(0u, rt->m_DepthBuffer); // made even without the depth bit
    ASSERT_NE(0u, rt->m_StencilBuffer);
    EXPECT_EQ(GL_DEPTH_COMPONENT16, RenderbufferParameter(rt->m_DepthBuffer, GL_RENDERBUFFER_INTERNAL_FORMAT));
    EXPECT_EQ(GL_STENCIL_INDEX8, RenderbufferParameter(rt->m_StencilBuffer, GL_RENDERBUFFER_INTERNAL_FORMAT));
    // The depth bit was not asked for, so the depth buffer takes its size from the stencil record,
    // 20 by 10, and not from the 32 by 32 depth record.
    EXPECT_EQ(20, RenderbufferParameter(rt->m_DepthBuffer, GL_RENDERBUFFER_WIDTH));
    EXPECT_EQ(10, RenderbufferParameter(rt->m_StencilBuffer, GL_RENDERBUFFER_HEIGHT));
    DeleteRenderTarget(rt);
}

TEST_F(GraphicsRenderTargetGL, ResizeReallocatesStorageButKeepsTheCreationSize)
{
    TargetParams p(64, 32);
    RenderTarget* rt = NewRenderTarget(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT, p.m_Creation, p.m_Params);
    ASSERT_NE(nullptr, rt);
    SetRenderTargetSize(rt, 256, 128);
    Texture* texture = GetRenderTargetTexture(rt, BUFFER_TYPE_COLOR_BIT);
    GLint width = 0, height = 0;
    // The size is asked of GL itself, because the engine's own getters go on answering with the
    // creation size, as the checks below show.
    glBindTexture(GL_TEXTURE_2D, texture->m_Texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(256, width);
    EXPECT_EQ(128, height);
    EXPECT_EQ(64u, GetTextureWidth(texture));
    EXPECT_EQ(32u, GetTextureHeight(texture));
    EXPECT_EQ(256, RenderbufferParameter(rt->m_DepthBuffer, GL_RENDERBUFFER_WIDTH));
    EXPECT_EQ(128, RenderbufferParameter(rt->m_DepthBuffer, GL_RENDERBUFFER_HEIGHT));
    // The resize updates all three parameter records, including the stencil one, for which this
    // target has no buffer.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(256u, rt->m_BufferTextureParams[i].m_Width);

    // Still complete and drawable at the new size.
    wytest::LogCapture log;
    // Enabling a target logs its status when it is incomplete, so the empty log afterwards shows
    // that the new storage still fits together.
    EnableRenderTarget(m_Context, rt);
    SetViewport(m_Context, 0, 0, 256, 128);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT, 1, 2, 3, 4, 1.0f, 0);
    DisableRenderTarget(m_Context, rt);
    EXPECT_TRUE(log.Lines().empty());
    std::vector<uint8_t> color = ReadColor(rt, 256, 128);
    // This is the red byte of the last pixel: (127 * 256 + 255) * 4 = 131068 of 131072 bytes. A
    // clear that reached only the old 64 by 32 area would not touch it.
    EXPECT_EQ(1, color[(127 * 256 + 255) * 4]);
    DeleteRenderTarget(rt);
}

// The null device answering each incomplete status in turn.
namespace
{
    // The replacement functions below have no fixture to refer to, so the answer they give and the
    // count they keep sit at file scope.
    uint32_t g_Status;
    int g_Deleted;
    uint32_t Status(uint32_t) { return g_Status; }
    // Adding n counts objects rather than calls, so a single call that deletes two buffers counts
    // as two.
    void CountDelete(int32_t n, const uint32_t*) { g_Deleted += n; }

    // Device entries are replaced before Start, so the context is created over them. Tests then
    // steer the outcome of a framebuffer check through g_Status and read the clean-up from
    // g_Deleted.
    class GraphicsRenderTargetHeadless : public HeadlessTest
    {
    protected:
        void SetUp() override
        {
            HeadlessTest::SetUp();
            // Both globals outlive a test, so they are set anew each time. A target can be created
            // under this first status, which lets a test make one before it switches to a failure.
            g_Status = 0x8CD5;
            g_Deleted = 0;
            m_Device.m_CheckFramebufferStatus = Status;
            m_Device.m_DeleteFramebuffers = CountDelete;
            m_Device.m_DeleteTextures = CountDelete;
            m_Device.m_DeleteRenderbuffers = CountDelete;
            // ASSERT leaves only this function. A test body does not run after a fatal failure in
            // SetUp, so the tests can count on an open window.
            ASSERT_NE(nullptr, Start(true));
            WindowParams window;
            ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window));
        }
    };
}

TEST_F(GraphicsRenderTargetHeadless, IncompleteFramebufferIsLoggedDeletedAndRefused)
{
    struct Case
    {
        // The log prints the status in decimal: 0x8CD6 is 36054, and the unnamed 0x1234 is 4660.
        uint32_t m_Status;
        const char* m_Line;
    } cases[] = {
        {0x8219, "ERROR:GRAPHICS: gl error 33305: GL_FRAMEBUFFER_UNDEFINED\n"},
        {0x8CD6, "ERROR:GRAPHICS: gl error 36054: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT\n"},
        {0x8CD7, "ERROR:GRAPHICS: gl error 36055: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT\n"},
        {0x8CDB, "ERROR:GRAPHICS: gl error 36059: GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER\n"},
        {0x8CDC, "ERROR:GRAPHICS: gl error 36060: GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER\n"},
        {0x8CDD, "ERROR:GRAPHICS: gl error 36061: GL_FRAMEBUFFER_UNSUPPORTED\n"},
        {0x8D56, "ERROR:GRAPHICS: gl error 36182: GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE\n"},
        {0x8DA8, "ERROR:GRAPHICS: gl error 36264: GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS_EXT\n"},
        {0x1234, "ERROR:GRAPHICS: gl error 4660\n"}, // not named: the number alone
    };
    TargetParams p(8, 8);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Line);
        g_Status = c.m_Status;
        // The count adds up across calls, so each case starts again from zero.
        g_Deleted = 0;
        wytest::LogCapture log;
        RenderTarget* rt = NewRenderTarget(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT,
                                           p.m_Creation, p.m_Params);
        // The caller gets nothing it could delete, so NewRenderTarget itself has to release what
        // it made. The delete count below checks that.
        EXPECT_EQ(nullptr, rt);
        EXPECT_EQ(std::vector<std::string>{c.m_Line}, log.Lines());
        // Framebuffer, colour texture and the one packed buffer (the null device has none: two buffers).
        EXPECT_EQ(m_Context->m_PackedDepthStencil ? 3 : 4, g_Deleted);
    }
}

TEST_F(GraphicsRenderTargetHeadless, EnablingAnIncompleteTargetLogsTheStatus)
{
    TargetParams p(8, 8);
    RenderTarget* rt = NewRenderTarget(m_Context, BUFFER_TYPE_COLOR_BIT, p.m_Creation, p.m_Params);
    ASSERT_NE(nullptr, rt);
    // The status turns bad only after creation, which would otherwise have refused the target.
    g_Status = 0x8CD6;
    wytest::LogCapture log;
    EnableRenderTarget(m_Context, rt);
    DisableRenderTarget(m_Context, rt);
    // The enable and disable pair logs the status twice in all, and neither call stops the
    // program.
    std::vector<std::string> want(2, "ERROR:GRAPHICS: gl error 36054: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT\n");
    EXPECT_EQ(want, log.Lines());
    g_Deleted = 0;
    DeleteRenderTarget(rt);
    EXPECT_EQ(2, g_Deleted); // framebuffer and colour texture
}

TEST_F(GraphicsRenderTargetHeadless, BufferTypesAndContracts)
{
    // The order matters because the creation and parameter arrays are indexed by it; moving an
    // entry would hand depth parameters to the colour buffer, for example.
    EXPECT_EQ(BUFFER_TYPE_COLOR_BIT, BUFFER_TYPES[0]);
    EXPECT_EQ(BUFFER_TYPE_DEPTH_BIT, BUFFER_TYPES[1]);
    EXPECT_EQ(BUFFER_TYPE_STENCIL_BIT, BUFFER_TYPES[2]);
    EXPECT_DEATH(SetRenderTargetSize(nullptr, 1, 1), "render_target");
}
