// The null device takes the renderer's whole call sequence without a
// display, and the front end's contracts hold over it.
#include "graphics_fixture.h"

#include <wytest/log_capture.h>

using namespace wyGraphics;
using namespace wyGraphicsTest;

// TEST_F takes its suite name from the identifier it is given, so the alias reports these tests as
// GraphicsNull while HeadlessTest supplies Start and m_Context.
typedef HeadlessTest GraphicsNull;

TEST_F(GraphicsNull, TakesAFrameOfCalls)
{
    ASSERT_NE(nullptr, Start(true)); // verify mode: the null device never raises an error
    EXPECT_STREQ("null", GetDevice()->m_Name);
    WindowParams window;
    // The viewport, the scissor and the read-back below repeat this 16 by 8 size, so the numbers
    // have to change together.
    window.m_Width = 16;
    window.m_Height = 8;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window));
    // Capture starts once the window is open, so the check for an empty log covers the calls from
    // here to the reloads and nothing that start-up may print.
    wytest::LogCapture log;

    // sizeof counts the terminator, so the calls below pass one less: 6 bytes for "vertex" and 8
    // for "fragment". Neither text is shader code, yet both must give a handle on this device.
    const char vs_text[] = "vertex";
    const char fs_text[] = "fragment";
    HVertexProgram vs = NewVertexProgram(m_Context, vs_text, sizeof(vs_text) - 1);
    HFragmentProgram fs = NewFragmentProgram(m_Context, fs_text, sizeof(fs_text) - 1);
    ASSERT_NE(0u, vs);
    ASSERT_NE(0u, fs);
    HProgram program = NewProgram(m_Context, vs, fs);
    ASSERT_NE(0u, program);
    // With no uniforms reported, the lookups inside the frame loop give -1 as well, so the
    // constant and sampler calls there run with a location that was not found.
    EXPECT_EQ(0u, GetUniformCount(program));
    EXPECT_EQ(-1, GetUniformLocation(program, "view_proj"));

    VertexElement elements[] = {{"position", 0, 3, TYPE_FLOAT, false}, {"texcoord0", 0, 2, TYPE_UNSIGNED_SHORT, true}};
    VertexDeclaration* vd = NewVertexDeclaration(m_Context, elements, 2);
    // Three floats and two shorts come to 16 bytes, so these 96 bytes hold six packed vertices,
    // more than the four that indices 0 to 3 and the strip draw reach.
    float vertices[24] = {};
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HVertexBuffer vb = NewVertexBuffer(m_Context, sizeof(vertices), vertices, BUFFER_USAGE_DYNAMIC_DRAW);
    HIndexBuffer ib = NewIndexBuffer(m_Context, sizeof(indices), indices, BUFFER_USAGE_STATIC_DRAW);
    EXPECT_NE(0u, vb);
    EXPECT_NE(0u, ib);
    // A device that answered one constant name for each buffer would pass the two checks above but
    // not this one.
    EXPECT_NE(vb, ib);

    // The second pass repeats the calls on the state the first one left behind, and the two flips
    // give the swap count checked after the loop.
    for (int frame = 0; frame < 2; ++frame)
    {
        Clear(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT, 1, 2, 3, 4, 1.0f, 0);
        SetViewport(m_Context, 0, 0, 16, 8);
        EnableState(m_Context, STATE_BLEND);
        SetBlendFunc(m_Context, BLEND_FACTOR_SRC_ALPHA, BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
        SetColorMask(m_Context, true, true, true, true);
        SetDepthMask(m_Context, true);
        SetDepthFunc(m_Context, COMPARE_FUNC_LEQUAL);
        SetStencilFunc(m_Context, COMPARE_FUNC_ALWAYS, 1, 0xFF);
        SetStencilOp(m_Context, STENCIL_OP_KEEP, STENCIL_OP_KEEP, STENCIL_OP_REPLACE);
        SetStencilMask(m_Context, 0xFF);
        SetCullFace(m_Context, FACE_TYPE_BACK);
        SetPolygonOffset(m_Context, 1.0f, 1.0f);
        SetScissor(m_Context, 0, 0, 16, 8);
        SetVertexBufferData(vb, sizeof(vertices), vertices, BUFFER_USAGE_DYNAMIC_DRAW);
        // Both partial updates stay inside their buffers: 12 of the 96 vertex bytes, then 4 of the
        // 12 index bytes, which is two indices.
        SetVertexBufferSubData(vb, 0, 12, vertices);
        SetIndexBufferSubData(ib, 0, 4, indices);
        EnableProgram(m_Context, program);
        Vectormath::Aos::Vector4 v(1.0f);
        Vectormath::Aos::Matrix4 m = Vectormath::Aos::Matrix4::identity();
        SetConstantV4(m_Context, &v, GetUniformLocation(program, "tint"));
        // Matrix4 stores its four columns one after another, so the address of column 0 serves as
        // the start of all sixteen floats.
        SetConstantM4(m_Context, &m.getCol0(), GetUniformLocation(program, "view_proj"));
        SetSampler(m_Context, GetUniformLocation(program, "texture_sampler"), 0);
        EnableVertexDeclaration(m_Context, vd, vb, program);
        // The index type passed here has to agree with the uint16_t array uploaded above, and the
        // count of 6 uses all of it.
        DrawElements(m_Context, PRIMITIVE_TRIANGLES, 6, TYPE_UNSIGNED_SHORT, ib);
        Draw(m_Context, PRIMITIVE_TRIANGLE_STRIP, 0, 4);
        DisableVertexDeclaration(m_Context, vd);
        DisableState(m_Context, STATE_BLEND);
        DisableProgram(m_Context);
        Flip(m_Context);
    }
    // Disabling the declaration does not clear the program it was last enabled for.
    EXPECT_EQ(program, vd->m_BoundForProgram);
    EXPECT_EQ(2, wyGlfwFake::Get()->m_SwapCount);

    // Read-back gives zeros of the asked size.
    std::vector<uint8_t> pixels(16 * 8 * 4, 0xAB);
    // The buffer was filled with 0xAB beforehand, so zeros can only come from this call. Its size
    // is 16 * 8 * 4 = 512 bytes, four for each window pixel.
    ReadPixels(m_Context, pixels.data(), (uint32_t)pixels.size());
    EXPECT_EQ(std::vector<uint8_t>(16 * 8 * 4, 0), pixels);

    EXPECT_TRUE(ReloadVertexProgram(vs, vs_text, sizeof(vs_text) - 1));
    EXPECT_TRUE(ReloadFragmentProgram(fs, fs_text, sizeof(fs_text) - 1));
    EXPECT_TRUE(ReloadProgram(m_Context, program));
    EXPECT_TRUE(log.Lines().empty());

    DeleteIndexBuffer(ib);
    DeleteVertexBuffer(vb);
    DeleteVertexDeclaration(vd);
    DeleteProgram(m_Context, program);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

// EXPECT_DEATH runs its statement in a child process and matches the pattern against what the
// child writes to stderr. The parent's context is untouched, so each check begins from the same
// open window.
TEST_F(GraphicsNull, ContractViolations)
{
    ASSERT_NE(nullptr, Start());
    WindowParams window;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window));
    Context* none = nullptr;
    EXPECT_DEATH(NewVertexProgram(m_Context, nullptr, 4), "program");
    EXPECT_DEATH(DeleteFragmentProgram(0), "program");
    EXPECT_DEATH(DeleteVertexProgram(0), "program");
    EXPECT_DEATH(EnableState(none, STATE_BLEND), "context");
    EXPECT_DEATH(OpenWindow(m_Context, nullptr), "params");
    EXPECT_DEATH(DrawElements(m_Context, PRIMITIVE_TRIANGLES, 3, TYPE_UNSIGNED_SHORT, 0), "index_buffer");
    EXPECT_DEATH(Draw(none, PRIMITIVE_TRIANGLES, 0, 3), "context");
    // The window was opened with default parameters, so the limit here follows from a 640 by 480
    // default: 1228800 bytes are needed and 1228799 are offered, the nearest size that must be
    // refused.
    std::vector<uint8_t> small(640 * 480 * 4 - 1);
    EXPECT_DEATH(ReadPixels(m_Context, small.data(), (uint32_t)small.size()), "buffer_size");
    // Start has already created a context, and the device may not be exchanged while one exists.
    EXPECT_DEATH(SetDevice(GetOpenGLDevice()), "g_Context == 0");
}

TEST_F(GraphicsNull, TakesTexturesAndRenderTargets)
{
    ASSERT_NE(nullptr, Start(true));
    WindowParams window;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window));
    wytest::LogCapture log;

    TextureCreationParams creation;
    creation.m_Type = TEXTURE_TYPE_CUBE_MAP;
    creation.m_Width = 4;
    creation.m_Height = 4;
    Texture* cube = NewTexture(m_Context, creation);
    ASSERT_NE(nullptr, cube);
    // A 4 by 4 DXT1 image is a single block of 8 bytes. The array holds six of them, 48 bytes,
    // while m_DataSize below gives the size of one face.
    uint8_t faces[6 * 8] = {};
    TextureParams params;
    params.m_Format = TEXTURE_FORMAT_RGB_DXT1;
    params.m_Data = faces;
    params.m_DataSize = 8;
    params.m_Width = 4;
    params.m_Height = 4;
    SetTexture(cube, params);
    // The partial update comes second because it writes into storage that the full upload has to
    // create first.
    params.m_SubUpdate = true;
    SetTexture(cube, params);
    EnableTexture(m_Context, 31, cube);
    DisableTexture(m_Context, 31, cube);
    DeleteTexture(cube);

    TextureCreationParams creations[3];
    TextureParams buffers[3];
    for (int i = 0; i < 3; ++i)
    {
        // Each buffer has a creation record and an upload record, and both are given the same
        // size.
        creations[i].m_Width = buffers[i].m_Width = 16;
        creations[i].m_Height = buffers[i].m_Height = 16;
    }
    RenderTarget* rt = NewRenderTarget(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT, creations, buffers);
    ASSERT_NE(nullptr, rt); // the null device answers complete
    EXPECT_NE(nullptr, GetRenderTargetTexture(rt, BUFFER_TYPE_COLOR_BIT));
    EnableRenderTarget(m_Context, rt);
    DisableRenderTarget(m_Context, rt);
    SetRenderTargetSize(rt, 32, 8);
    // The resize to 32 by 8 does not show here: the texture goes on reporting the width it was
    // created with.
    EXPECT_EQ(16u, GetTextureWidth(GetRenderTargetTexture(rt, BUFFER_TYPE_COLOR_BIT)));
    DeleteRenderTarget(rt);
    EXPECT_TRUE(log.Lines().empty());
}
