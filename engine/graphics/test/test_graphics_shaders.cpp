// Shaders, programs and uniforms on the test display, and their reload: a
// reload that fails to compile or to link leaves the old program drawing.
#include "graphics_fixture.h"

#include <string>

// The tests call glIsShader, glGetProgramiv and glGetUniformiv directly, and glext.h declares them
// only with this set first.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <wytest/log_capture.h>

using namespace wyGraphics;
using namespace wyGraphicsTest;
using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

namespace
{
    // A full-window quad (strip) whose colour and placement come from uniforms.
    const char VS_UNIFORM[] =
        "attribute vec2 position;\n"
        "uniform mat4 transform;\n"
        "void main() { gl_Position = transform * vec4(position, 0.0, 1.0); }\n";
    const char FS_TINT[] =
        "uniform vec4 tint;\n"
        "void main() { gl_FragColor = tint; }\n";
    const char FS_RED[] = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    const char FS_GREEN[] = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
    // The missing semicolon is deliberate: this text has to fail at the compile step, whereas the
    // next one gets through it and fails at the link.
    const char FS_SYNTAX_ERROR[] = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) }\n";
    // Reads a varying no vertex shader here writes: compiles, fails to link.
    const char FS_UNMATCHED_VARYING[] =
        "varying vec4 v_missing;\n"
        "void main() { gl_FragColor = v_missing; }\n";
    const char VS_PLAIN[] =
        "attribute vec2 position;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";

    VertexElement g_Position[] = {{"position", 0, 2, TYPE_FLOAT, false}};
    // The corners run bottom left, bottom right, top left, top right, so a strip of four makes two
    // triangles that cover clip space from -1 to 1.
    const float QUAD[8] = {-1, -1, 1, -1, -1, 1, 1, 1};

    // rfind with position 0 can match only at the start of a line, so it works as a prefix test.
    // Each comparison adds 1 or 0 to the count.
    size_t CountWarnings(wytest::LogCapture& log)
    {
        size_t n = 0;
        for (const std::string& line : log.Lines())
            n += line.rfind("WARNING:GRAPHICS: ", 0) == 0;
        return n;
    }
}

class GraphicsShadersGL : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the lines below would go on and use a context that may not exist.
        if (HasFatalFailure())
            return;
        m_Declaration = NewVertexDeclaration(m_Context, g_Position, 1);
        m_Quad = NewVertexBuffer(m_Context, sizeof(QUAD), QUAD, BUFFER_USAGE_STATIC_DRAW);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped early. The declaration stays null in that case,
        // and when it is set the quad buffer was created right after it, so one test covers both.
        if (m_Declaration)
        {
            DeleteVertexBuffer(m_Quad);
            DeleteVertexDeclaration(m_Declaration);
        }
        GLTest::TearDown();
    }

    HVertexProgram Vertex(const char* text) { return NewVertexProgram(m_Context, text, (uint32_t)strlen(text)); }
    HFragmentProgram Fragment(const char* text) { return NewFragmentProgram(m_Context, text, (uint32_t)strlen(text)); }

    // Clearing first means that a draw which produces nothing leaves black instead of an earlier
    // result. The frame is not flipped, so the caller reads the pixels straight afterwards.
    void DrawQuad(HProgram program)
    {
        ClearBlack();
        EnableProgram(m_Context, program);
        EnableVertexDeclaration(m_Context, m_Declaration, m_Quad, program);
        Draw(m_Context, PRIMITIVE_TRIANGLE_STRIP, 0, 4);
        DisableVertexDeclaration(m_Context, m_Declaration);
        DisableProgram(m_Context);
    }

    VertexDeclaration* m_Declaration = nullptr;
    HVertexBuffer m_Quad = 0;
};

TEST_F(GraphicsShadersGL, CompileErrorIsOneWarningAndNoShader)
{
    wytest::LogCapture log;
    // The text needs no terminator: only length bytes are read.
    std::string padded = std::string(FS_RED) + "garbage that is never read";
    HFragmentProgram good = NewFragmentProgram(m_Context, padded.data(), (uint32_t)strlen(FS_RED));
    EXPECT_NE(0u, good);
    EXPECT_EQ(0u, CountWarnings(log));

    HFragmentProgram bad = Fragment(FS_SYNTAX_ERROR);
    EXPECT_EQ(0u, bad);
    EXPECT_EQ(1u, CountWarnings(log));
    ASSERT_EQ(1u, log.Lines().size());
    // The prefix and the newline alone would make a line of exactly this length, so only a longer
    // one carries a message.
    EXPECT_GT(log.Lines()[0].size(), strlen("WARNING:GRAPHICS: \n")); // the compiler's message
    // The failed shader was deleted: the name after the good one is free again.
    EXPECT_FALSE(glIsShader(good + 1));
    DeleteFragmentProgram(good);
}

TEST_F(GraphicsShadersGL, LinkFailureIsReportedAndStillBumpsTheVersion)
{
    HVertexProgram vs = Vertex(VS_PLAIN);
    HFragmentProgram fs = Fragment(FS_UNMATCHED_VARYING);
    ASSERT_NE(0u, vs);
    ASSERT_NE(0u, fs);
    // The version is taken after the shaders are made, so the step of one belongs to NewProgram
    // alone.
    uint32_t version = m_Context->m_ModificationVersion;
    wytest::LogCapture log;
    EXPECT_EQ(0u, NewProgram(m_Context, vs, fs));
    EXPECT_EQ(version + 1, m_Context->m_ModificationVersion);
    EXPECT_EQ(1u, CountWarnings(log));
    // The linker's message names the varying, which shows that its own text was logged and not
    // just a fixed phrase.
    EXPECT_TRUE(log.Contains("v_missing")) << (log.Lines().empty() ? "" : log.Lines()[0]);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

TEST_F(GraphicsShadersGL, ReloadWithASyntaxErrorKeepsTheOldProgram)
{
    HVertexProgram vs = Vertex(VS_PLAIN);
    HFragmentProgram fs = Fragment(FS_RED);
    HProgram program = NewProgram(m_Context, vs, fs);
    ASSERT_NE(0u, program);
    DrawQuad(program);
    // This red pixel is the baseline. The refused reload below has to leave the same picture.
    ASSERT_EQ(Argb(255, 0, 0, 255), Pixel(5, 5));

    wytest::LogCapture log;
    EXPECT_FALSE(ReloadFragmentProgram(fs, FS_SYNTAX_ERROR, sizeof(FS_SYNTAX_ERROR) - 1));
    EXPECT_EQ(1u, CountWarnings(log));
    EXPECT_TRUE(ReloadProgram(m_Context, program)); // relinks the untouched shader
    DrawQuad(program); // verify mode is on: a broken program would stop here
    EXPECT_EQ(Argb(255, 0, 0, 255), Pixel(5, 5));

    // A good reload takes effect under the same handles.
    uint32_t version = m_Context->m_ModificationVersion;
    EXPECT_TRUE(ReloadFragmentProgram(fs, FS_GREEN, sizeof(FS_GREEN) - 1));
    EXPECT_TRUE(ReloadProgram(m_Context, program));
    // A reload keeps the version, whereas NewProgram raises it even when the link fails.
    EXPECT_EQ(version, m_Context->m_ModificationVersion);
    DrawQuad(program);
    EXPECT_EQ(Argb(0, 255, 0, 255), Pixel(5, 5));
    EXPECT_EQ(1u, CountWarnings(log));

    // The same for the vertex shader: a typo is refused, a good text moves the quad away.
    const char vs_typo[] = "attribute vec2 position;\nvoid main() { gl_Position = vec4(position 0.0, 1.0); }\n";
    // Adding 3 moves the corners from the range -1 to 1 into 2 to 4, outside the visible volume.
    // The quad vanishes and the pixel stays black, which proves that the new vertex shader is in
    // use.
    const char vs_away[] = "attribute vec2 position;\nvoid main() { gl_Position = vec4(position + vec2(3.0), 0.0, 1.0); }\n";
    EXPECT_FALSE(ReloadVertexProgram(vs, vs_typo, sizeof(vs_typo) - 1));
    // The same capture has run since the first failed reload, so the count includes that earlier
    // warning.
    EXPECT_EQ(2u, CountWarnings(log));
    EXPECT_TRUE(ReloadProgram(m_Context, program));
    DrawQuad(program);
    EXPECT_EQ(Argb(0, 255, 0, 255), Pixel(5, 5));
    EXPECT_TRUE(ReloadVertexProgram(vs, vs_away, sizeof(vs_away) - 1));
    EXPECT_TRUE(ReloadProgram(m_Context, program));
    DrawQuad(program);
    EXPECT_EQ(Argb(0, 0, 0, 255), Pixel(5, 5));

    DeleteProgram(m_Context, program);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

TEST_F(GraphicsShadersGL, ReloadWhoseRelinkFailsKeepsTheOldProgram)
{
    HVertexProgram vs = Vertex(VS_PLAIN);
    HFragmentProgram fs = Fragment(FS_RED);
    HProgram program = NewProgram(m_Context, vs, fs);
    ASSERT_NE(0u, program);

    wytest::LogCapture log;
    // The text compiles, so reloading the shader succeeds. The mismatch with the vertex shader
    // comes out only when ReloadProgram links the two.
    EXPECT_TRUE(ReloadFragmentProgram(fs, FS_UNMATCHED_VARYING, sizeof(FS_UNMATCHED_VARYING) - 1));
    EXPECT_FALSE(ReloadProgram(m_Context, program));
    EXPECT_EQ(1u, CountWarnings(log));
    EXPECT_TRUE(log.Contains("v_missing"));
    GLint linked = 0;
    // A failed glLinkProgram leaves the link status false on the program it was given, so GL_TRUE
    // here means that the failure did not stay on the handle the caller goes on drawing with.
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
    DrawQuad(program);
    EXPECT_EQ(Argb(255, 0, 0, 255), Pixel(5, 5));

    // Mending the shader and reloading again recovers.
    EXPECT_TRUE(ReloadFragmentProgram(fs, FS_GREEN, sizeof(FS_GREEN) - 1));
    EXPECT_TRUE(ReloadProgram(m_Context, program));
    DrawQuad(program);
    EXPECT_EQ(Argb(0, 255, 0, 255), Pixel(5, 5));

    DeleteProgram(m_Context, program);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

TEST_F(GraphicsShadersGL, UniformsReachTheOutput)
{
    HVertexProgram vs = Vertex(VS_UNIFORM);
    HFragmentProgram fs = Fragment(FS_TINT);
    HProgram program = NewProgram(m_Context, vs, fs);
    ASSERT_NE(0u, program);
    int32_t tint = GetUniformLocation(program, "tint");
    int32_t transform = GetUniformLocation(program, "transform");
    ASSERT_NE(-1, tint);
    ASSERT_NE(-1, transform);

    // Moved right by half the window: only the right half is covered.
    Matrix4 m = Matrix4::translation(Vector3(1.0f, 0.0f, 0.0f));
    Vector4 colour(0.2f, 0.4f, 0.6f, 1.0f);
    ClearBlack();
    EnableProgram(m_Context, program);
    // Constants go to the program in use, so both calls have to come after EnableProgram.
    SetConstantM4(m_Context, &m.getCol0(), transform);
    SetConstantV4(m_Context, &colour, tint);
    SetConstantV4(m_Context, &colour, -1); // ignored, no error
    EnableVertexDeclaration(m_Context, m_Declaration, m_Quad, program);
    Draw(m_Context, PRIMITIVE_TRIANGLE_STRIP, 0, 4);
    DisableVertexDeclaration(m_Context, m_Declaration);
    DisableProgram(m_Context);

    std::vector<uint32_t> frame = Frame();
    // Both checks read row 10. Column 5 has to lie left of SIZE / 2, where the clear shows, and
    // column 25 right of it. The tint comes back as bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6
    // * 255 = 153.
    EXPECT_EQ(Argb(0, 0, 0, 255), frame[10 * SIZE + 5]);
    EXPECT_EQ(Argb(51, 102, 153, 255), frame[10 * SIZE + 25]);
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());

    DeleteProgram(m_Context, program);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

TEST_F(GraphicsShadersGL, UniformNamesTypesAndMisses)
{
    // Each uniform in the two texts is used in its main function. A linker may drop one that is
    // not, and the count of four would then fail.
    const char vs_text[] =
        "attribute vec2 position;\n"
        "uniform mat4 view_proj;\n"
        "uniform vec4 offset;\n"
        "void main() { gl_Position = view_proj * vec4(position, 0.0, 1.0) + offset; }\n";
    const char fs_text[] =
        "uniform sampler2D texture_sampler;\n"
        "uniform samplerCube cube;\n"
        "void main() { gl_FragColor = texture2D(texture_sampler, vec2(0.5)) + textureCube(cube, vec3(1.0)); }\n";
    HVertexProgram vs = Vertex(vs_text);
    HFragmentProgram fs = Fragment(fs_text);
    HProgram program = NewProgram(m_Context, vs, fs);
    ASSERT_NE(0u, program);

    struct Expected
    {
        const char* m_Name;
        Type m_Type;
    } expected[] = {{"view_proj", TYPE_FLOAT_MAT4}, {"offset", TYPE_FLOAT_VEC4}, {"texture_sampler", TYPE_SAMPLER_2D}, {"cube", TYPE_SAMPLER_CUBE}};
    ASSERT_EQ(4u, GetUniformCount(program));
    int found = 0;
    // The driver chooses the order in which uniforms are listed, so each one is looked up by name
    // rather than by index.
    for (uint32_t i = 0; i < 4; ++i)
    {
        char name[64];
        // TYPE_BYTE is not among the expected types, so a call that left the type unwritten would
        // be noticed.
        Type type = TYPE_BYTE;
        GetUniformName(program, i, name, sizeof(name), &type);
        for (const Expected& e : expected)
            if (strcmp(e.m_Name, name) == 0)
            {
                EXPECT_EQ(e.m_Type, type) << name;
                ++found;
                if (e.m_Type == TYPE_FLOAT_MAT4)
                {
                    char small[8];
                    // The fill leaves no terminator in the buffer, so the comparison holds only if
                    // the call writes one itself. Seven characters fit beside it: "view_proj"
                    // becomes "view_pr".
                    memset(small, 'x', sizeof(small));
                    GetUniformName(program, i, small, sizeof(small), &type);
                    EXPECT_STREQ("view_pr", small);
                }
            }
    }
    // The expected names are all different, so four matches in four rounds mean that each was
    // reported once.
    EXPECT_EQ(4, found);

    // A miss is -1 and, in verify mode, no error.
    EXPECT_EQ(-1, GetUniformLocation(program, "not_there"));
    EnableProgram(m_Context, program);
    SetSampler(m_Context, GetUniformLocation(program, "texture_sampler"), 3);
    // A missed location is ignored, so the unit read back below is still the 3 set for
    // texture_sampler.
    SetSampler(m_Context, GetUniformLocation(program, "not_there"), 3);
    GLint unit = -1;
    glGetUniformiv(program, glGetUniformLocation(program, "texture_sampler"), &unit);
    EXPECT_EQ(3, unit);
    DisableProgram(m_Context);
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());

    DeleteProgram(m_Context, program);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}
