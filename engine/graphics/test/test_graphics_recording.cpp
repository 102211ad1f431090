// The recording device: the call log with operands, scripted uniform
// reflection as the driver would answer it, link failure, and a full log.
#include "graphics_fixture.h"

#include <graphics/graphics_recording.h>

using namespace wyGraphics;

namespace
{
    // The call log and the scripted answers are global to the recording device, so the fixture
    // resets them on both sides of a test and nothing leaks into the next one.
    class GraphicsRecording : public wyGraphicsTest::HeadlessTest
    {
    protected:
        void SetUp() override
        {
            HeadlessTest::SetUp();
            ResetRecording();
            // The device goes in after the base SetUp and before Start, so that the context is
            // created over the recorder.
            m_Device = *GetRecordingDevice();
            ASSERT_NE(nullptr, Start());
        }
        void TearDown() override
        {
            // The base goes first, so that whatever its shutdown records is wiped by the reset
            // after it.
            HeadlessTest::TearDown();
            ResetRecording();
        }

        // The lines are copied into strings, so the result stays valid after the recording is
        // cleared or reset.
        std::vector<std::string> Log()
        {
            std::vector<std::string> lines;
            for (uint32_t i = 0; i < GetRecordedCallCount(); ++i)
                lines.push_back(GetRecordedCall(i));
            return lines;
        }
    };
}

TEST_F(GraphicsRecording, LogsCallsWithTheirOperands)
{
    EXPECT_STREQ("recording", GetDevice()->m_Name);
    // Start may already have recorded calls. Dropping them lets the test compare the whole log
    // exactly.
    ClearRecordedCalls();
    SetBlendFunc(m_Context, BLEND_FACTOR_SRC_ALPHA, BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    SetPolygonOffset(m_Context, -1.5f, 2.25f);
    Clear(m_Context, BUFFER_TYPE_DEPTH_BIT, 0, 0, 0, 0, 0.5f, 0);
    Draw(m_Context, PRIMITIVE_LINES, 2, 8);
    const Vectormath::Aos::Vector4 v(1.0f, 0.0f, 0.5f, 1.0f);
    SetConstantV4(m_Context, &v, 3);
    // One front-end call can record several device calls: Clear sets colour, depth and stencil
    // values even though only the depth bit was asked for, and that bit alone reaches the final
    // Clear(0x100).
    EXPECT_EQ((std::vector<std::string>{"BlendFunc(0x302, 0x303)", "PolygonOffset(-1.5, 2.25)", "ClearColor(0, 0, 0, 0)",
                                        "ClearDepth(0.5)", "ClearStencil(0)", "Clear(0x100)", "DrawArrays(1, 2, 8)",
                                        "Uniform4fv(3, 1, [1 0 0.5 1])"}),
              Log());

    // Names restart at 1 with the reset, so tests can predict them.
    ResetRecording();
    EXPECT_EQ(1u, NewVertexBuffer(m_Context, 4, 0, BUFFER_USAGE_STATIC_DRAW));
    // Switching recording off stops the log but not the answers. The second buffer still gets name
    // 2, while the expected log holds only the four calls made for the first.
    SetRecordingEnabled(false);
    EXPECT_EQ(2u, NewVertexBuffer(m_Context, 4, 0, BUFFER_USAGE_STATIC_DRAW)) << "answered while off";
    SetRecordingEnabled(true);
    EXPECT_EQ((std::vector<std::string>{"GenBuffer(1)", "BindBuffer(0x8892, 1)", "BufferData(0x8892, 4, null, 0x88e4)",
                                        "BindBuffer(0x8892, 0)"}),
              Log());
}

TEST_F(GraphicsRecording, AnswersReflectionFromTheScriptedList)
{
    // The middle entry scripts a uniform that is listed but has no location, so it counts towards
    // the three and its lookup still gives -1.
    const RecordedUniform uniforms[] = {{"tint", TYPE_FLOAT_VEC4, 4}, {"gl_ModelViewMatrix", TYPE_FLOAT_MAT4, -1},
                                        {"texture_sampler", TYPE_SAMPLER_2D, 7}};
    SetRecordedUniforms(uniforms, 3);
    HVertexProgram vs = NewVertexProgram(m_Context, "v", 1);
    HFragmentProgram fs = NewFragmentProgram(m_Context, "f", 1);
    HProgram program = NewProgram(m_Context, vs, fs);
    ASSERT_NE(0u, program);
    ASSERT_EQ(3u, GetUniformCount(program));
    // Eight bytes leave room for seven characters and the terminator, so "texture_sampler" comes
    // back as "texture".
    char name[8];
    Type type;
    GetUniformName(program, 2, name, sizeof(name), &type);
    EXPECT_STREQ("texture", name) << "cut to the buffer with its terminator, as a driver does";
    EXPECT_EQ(TYPE_SAMPLER_2D, type);
    EXPECT_EQ(4, GetUniformLocation(program, "tint"));
    EXPECT_EQ(-1, GetUniformLocation(program, "gl_ModelViewMatrix"));
    EXPECT_EQ(-1, GetUniformLocation(program, "texture")) << "a cut name finds nothing";
    // Index 3 is one past the last uniform. The call must overwrite both outputs, since name and
    // type still hold the values from index 2.
    GetUniformName(program, 3, name, sizeof(name), &type);
    EXPECT_STREQ("", name);
    EXPECT_EQ(0, (int)type);

    // The same two shaders linked a moment ago, so the 0 comes from the switch alone. It is turned
    // off again before the clean-up.
    SetRecordedLinkFailure(true);
    EXPECT_EQ(0u, NewProgram(m_Context, vs, fs));
    SetRecordedLinkFailure(false);
    DeleteProgram(m_Context, program);
    DeleteVertexProgram(vs);
    DeleteFragmentProgram(fs);
}

TEST_F(GraphicsRecording, AFullLogCountsWhatItDrops)
{
    ClearRecordedCalls();
    // Each SetDepthMask records one call, so running five past the limit fills the log and leaves
    // exactly five to be counted as dropped.
    for (uint32_t i = 0; i < MAX_RECORDED_CALLS + 5; ++i)
        SetDepthMask(m_Context, true);
    EXPECT_EQ(MAX_RECORDED_CALLS, GetRecordedCallCount());
    EXPECT_EQ(5u, GetDroppedCallCount());
    ClearRecordedCalls();
    // Neither count can be negative, so a sum of zero shows that clearing resets both.
    EXPECT_EQ(0u, GetRecordedCallCount() + GetDroppedCallCount());
}
