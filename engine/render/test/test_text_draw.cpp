/*
 * Sends texts through DrawText, FlushTexts and DrawRenderList on a recording graphics device, then
 * checks the text context's entries and counters along with the device calls, which are read back
 * as strings. The fixture builds a render context on a fake window backend; a test queues texts,
 * runs a frame with DrawFrame and filters the recording with Calls. ClearRenderObjects ends a
 * frame: it empties the queued texts but leaves the glyph cache filled. The tests cover batching,
 * cache reuse, redrawing and what is dropped when a capacity runs out, and one test without the
 * fixture pins the defaults of DrawTextParams.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <graphics/graphics_recording.h>
#include <wylib/hash.h>
#include <wylib/utf8.h>

#include "font_fixture.h"
#include "render/render.h"
#include "render/core/render_private.h"
#include "render/text/text_context.h"
#include "render/text_render.h"
#include <wytest/log_capture.h>

using namespace wyRenderTest;
using namespace Vectormath::Aos;

namespace
{
    // Recorded uniform calls carry the location as their first argument, so the tests look for
    // "Uniform4fv(7, ...". The value expected there, 0.015625, is 1 / 64 for a cache 64 texels
    // wide and high.
    const int32_t TEXTURE_SIZE_RECIP_LOCATION = 7;

    // A render context on the recording device, with one material and a
    // synthetic font that uses it.
    class TextDraw : public ::testing::Test
    {
    protected:
        // 8192 characters are far more than these tests queue, so no capacity is met by accident.
        void SetUp() override { Start(8192); }

        // Kept apart from SetUp so that a test can call TearDown and start again with another
        // capacity. A failed ASSERT returns from here with the later members still null or zero,
        // which is why TearDown checks most of them before deleting.
        void Start(uint32_t max_characters)
        {
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::ResetRecording();
            // The array is a member rather than a local, so it stays alive after Start returns,
            // while the device is still in use.
            m_Uniforms[0] = {"texture_size_recip", wyGraphics::TYPE_FLOAT_VEC4, TEXTURE_SIZE_RECIP_LOCATION};
            m_Uniforms[1] = {"tint", wyGraphics::TYPE_FLOAT_VEC4, 8};
            wyGraphics::SetRecordedUniforms(m_Uniforms, 2);
            wyGraphics::SetDevice(wyGraphics::GetRecordingDevice());
            m_Graphics = wyGraphics::NewContext(wyGraphics::ContextParams());
            ASSERT_NE(nullptr, m_Graphics);
            wyGraphics::WindowParams window;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_Graphics, &window));

            wyRender::RenderContextParams params;
            params.m_MaxInstances = 256;
            params.m_MaxRenderTargets = 4;
            params.m_MaxCharacters = max_characters;
            m_Render = wyRender::NewRenderContext(m_Graphics, params);
            ASSERT_NE(nullptr, m_Render);
            // Borrowed from the render context and not deleted by the fixture. It is stale after
            // TearDown until Start sets it again.
            m_Text = m_Render->m_TextContext;
            ASSERT_NE(nullptr, m_Text);

            const char source[] = "void main() {}\n";
            // The length leaves out the zero that ends the string literal.
            m_VP = wyGraphics::NewVertexProgram(m_Graphics, source, sizeof(source) - 1);
            m_FP = wyGraphics::NewFragmentProgram(m_Graphics, source, sizeof(source) - 1);
            m_Material = wyRender::NewMaterial(m_Render, m_VP, m_FP);
            m_OtherMaterial = wyRender::NewMaterial(m_Render, m_VP, m_FP);

            wyRender::FontMapParams font_params;
            MakeParams(FontSpec(), &font_params);
            m_Font = wyRender::NewFontMap(m_Graphics, font_params);
            ASSERT_NE(nullptr, m_Font);
            // Texts queued without a material of their own fall back to the font's, so this call
            // is what lets Text("a") draw at all.
            wyRender::SetFontMapMaterial(m_Font, m_Material);
        }

        // Deletes in reverse order of creation: the font and the materials before the render
        // context, the programs after the materials built from them, and the window and graphics
        // context after everything made with them. The handles are cleared because a test may call
        // TearDown itself, and gtest then calls it a second time.
        void TearDown() override
        {
            wyRender::DeleteFontMap(m_Font);
            m_Font = nullptr;
            if (m_Render)
            {
                if (m_Material)
                    wyRender::DeleteMaterial(m_Render, m_Material);
                if (m_OtherMaterial)
                    wyRender::DeleteMaterial(m_Render, m_OtherMaterial);
                wyRender::DeleteRenderContext(m_Render, 0);
            }
            m_Render = nullptr;
            m_Material = m_OtherMaterial = nullptr;
            if (m_VP)
                wyGraphics::DeleteVertexProgram(m_VP);
            if (m_FP)
                wyGraphics::DeleteFragmentProgram(m_FP);
            m_VP = 0;
            m_FP = 0;
            if (m_Graphics)
            {
                wyGraphics::CloseWindow(m_Graphics);
                wyGraphics::DeleteContext(m_Graphics);
            }
            m_Graphics = nullptr;
            glfwTerminate();
            // The device goes last, since the deletions above still need it.
            wyGraphics::SetDevice(nullptr);
        }

        // Flushes what is queued and draws the frame's list once.
        void DrawFrame()
        {
            // The flush has to lie between begin and end for its render objects to be part of the
            // list that is drawn below.
            wyRender::RenderListBegin(m_Render);
            wyRender::FlushTexts(m_Render, wyRender::MAJOR_ORDER_POST, 0, false);
            wyRender::RenderListEnd(m_Render);
            // Drops what was recorded by the setup, by earlier frames and by the flush, so that
            // Calls sees only the draw that follows.
            wyGraphics::ClearRecordedCalls();
            ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_Render, 0, 0));
        }

        // Returns the recorded calls that start with the prefix, in the order they were made. A
        // short prefix such as "DrawArrays(" counts every draw, while a full call string also
        // checks the arguments. A call shorter than the prefix compares unequal and is left out.
        std::vector<std::string> Calls(const char* prefix)
        {
            std::vector<std::string> calls;
            for (uint32_t i = 0; i < wyGraphics::GetRecordedCallCount(); ++i)
            {
                std::string call = wyGraphics::GetRecordedCall(i);
                if (call.compare(0, strlen(prefix), prefix) == 0)
                    calls.push_back(call);
            }
            return calls;
        }

        // Queues one white text in a box 100 high, at the default, unlimited width. A null
        // material means the font's own, and a batch key of 0 asks DrawText to derive one.
        void Text(const char* text, uint16_t render_order = 0, wyRender::Material* material = 0, uint64_t batch_key = 0)
        {
            wyRender::DrawTextParams p;
            p.m_Text = text;
            p.m_Height = 100.0f;
            p.m_RenderOrder = render_order;
            p.m_FaceColor = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
            wyRender::DrawText(m_Render, m_Font, material, batch_key, p);
        }

        wyGraphics::RecordedUniform m_Uniforms[2];
        wyGraphics::Context* m_Graphics = nullptr;
        wyRender::RenderContext* m_Render = nullptr;
        wyRender::TextContext* m_Text = nullptr;
        wyGraphics::HVertexProgram m_VP = 0;
        wyGraphics::HFragmentProgram m_FP = 0;
        wyRender::Material* m_Material = nullptr;
        wyRender::Material* m_OtherMaterial = nullptr;
        wyRender::FontMap* m_Font = nullptr;
    };
}

// Callers set just the fields they need, so a changed default would alter texts all over. The
// transform must be the identity, and the width must be the largest float, which means that lines
// have no limit.
TEST(DrawTextParams, ConstructorSetsEveryField)
{
    wyRender::DrawTextParams p;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(c == r ? 1.0f : 0.0f, p.m_WorldTransform.getElem(c, r));
    const Vector4* colors[] = {&p.m_FaceColor, &p.m_OutlineColor, &p.m_ShadowColor};
    for (const Vector4* color : colors)
    {
        EXPECT_EQ(0.0f, color->getX());
        EXPECT_EQ(0.0f, color->getY());
        EXPECT_EQ(0.0f, color->getZ());
        // The default alpha of -1 lies outside the range of a real colour, unlike the zeros of the
        // other components.
        EXPECT_EQ(-1.0f, color->getW());
    }
    EXPECT_EQ(nullptr, p.m_Text);
    EXPECT_EQ(wyGraphics::BLEND_FACTOR_ONE, p.m_SourceBlendFactor);
    EXPECT_EQ(wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, p.m_DestinationBlendFactor);
    EXPECT_EQ(0u, p.m_RenderOrder);
    EXPECT_EQ(0u, p.m_NumRenderConstants);
    EXPECT_EQ(3.4028235e38f, p.m_Width);
    EXPECT_EQ(0.0f, p.m_Height);
    EXPECT_EQ(1.0f, p.m_Leading);
    EXPECT_EQ(0.0f, p.m_Tracking);
    EXPECT_FALSE(p.m_LineBreak);
    EXPECT_EQ(wyRender::TEXT_ALIGN_LEFT, p.m_Align);
    EXPECT_EQ(wyRender::TEXT_VALIGN_TOP, p.m_VAlign);
    EXPECT_EQ(wyGraphics::COMPARE_FUNC_ALWAYS, p.m_StencilTestParams.m_Func);
    EXPECT_EQ(0u, p.m_StencilTestParamsSet);
}

// Two texts of one font with default parameters: one batch key, one render
// object, one draw call of both texts' vertices.
TEST_F(TextDraw, EqualKeysShareOneRenderObject)
{
    Text("ab");
    Text("a");
    ASSERT_EQ(2u, m_Text->m_TextEntries.Size());
    EXPECT_EQ(m_Text->m_TextEntries[0].m_BatchKey, m_Text->m_TextEntries[1].m_BatchKey);
    EXPECT_EQ(m_Material, m_Text->m_TextEntries[0].m_Material);
    DrawFrame();
    EXPECT_EQ(1u, m_Text->m_RenderObjectIndex);
    // A visible glyph takes six vertices: 12 for "ab" and 6 for "a". The upload of 1152 bytes
    // checked below is 18 vertices of 64 bytes.
    EXPECT_EQ(18u, m_Text->m_VerticesUploaded);
    std::vector<std::string> draws = Calls("DrawArrays(");
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ("DrawArrays(4, 0, 18)", draws[0]);
    // One upload of the vertices, after the orphaning.
    EXPECT_EQ(1u, Calls("BufferData(0x8892, 1152, data, 0x88e0)").size());
    // The cache size reciprocal reaches the program.
    EXPECT_EQ(1u, Calls("Uniform4fv(7, 1, [0.015625 0.015625 0 0])").size());
}

// What enters the default key: the render order, stencil settings when set,
// and a material given to DrawText.
TEST_F(TextDraw, KeysSplitOnOrderStencilAndMaterial)
{
    // Entry 0 is the plain text the others are compared with. Entry 3 passes the very material the
    // font already has and still gets a key of its own, because giving a material is what counts.
    Text("a");
    Text("a", 1);
    Text("a", 0, m_OtherMaterial);
    Text("a", 0, m_Material);
    wyRender::DrawTextParams p;
    p.m_Text = "a";
    p.m_StencilTestParamsSet = 1;
    wyRender::DrawText(m_Render, m_Font, 0, 0, p);
    p.m_StencilTestParams.m_Ref = 1;
    wyRender::DrawText(m_Render, m_Font, 0, 0, p);
    // The reference value of 1 stays in the params, but with the flag cleared it must not enter
    // the key. This entry also differs from entry 0 in height and colour, so their equal keys show
    // that these two do not count either.
    p.m_StencilTestParamsSet = 0;
    wyRender::DrawText(m_Render, m_Font, 0, 0, p);
    // An explicit key is kept.
    Text("a", 5, 0, 42);

    const auto& e = m_Text->m_TextEntries;
    ASSERT_EQ(8u, e.Size());
    // Compares each pair among the first six entries once, and prints both indices when two keys
    // collide.
    for (uint32_t i = 0; i < 6; ++i)
        for (uint32_t j = i + 1; j < 6; ++j)
            EXPECT_NE(e[i].m_BatchKey, e[j].m_BatchKey) << i << " " << j;
    EXPECT_EQ(e[0].m_BatchKey, e[6].m_BatchKey);
    EXPECT_EQ(42u, e[7].m_BatchKey);
    EXPECT_EQ(m_OtherMaterial, e[2].m_Material);

    // Seven keys: the two equal ones sort next to each other into one run.
    DrawFrame();
    EXPECT_EQ(7u, Calls("DrawArrays(").size());
}

// The cache across frames, driven by drawing: a glyph drawn twice is
// uploaded once, a space never; after the frame ends a full cache takes
// cells from the cursor again.
TEST_F(TextDraw, GlyphsUploadOncePerCellAcrossFrames)
{
    // Four visible glyphs, but only two different ones, so two uploads. The cells lie 16 texels
    // apart in the cache, and each upload is 10 x 14: a bitmap of 8 x 12 with one texel of padding
    // on every side.
    Text("a a");
    Text("ab");
    DrawFrame();
    EXPECT_EQ(2u, Calls("TexSubImage2D(").size());
    EXPECT_EQ(1u, Calls("TexSubImage2D(0xde1, 0, 0, 0, 10, 14, ").size());
    EXPECT_EQ(1u, Calls("TexSubImage2D(0xde1, 0, 16, 0, 10, 14, ").size());
    // Ends the frame. The texts are gone, but both glyphs keep their cells, so the next frame
    // draws "ab" without an upload.
    wyRender::ClearRenderObjects(m_Render);

    Text("ab");
    DrawFrame();
    EXPECT_EQ(0u, Calls("TexSubImage2D(").size());
    EXPECT_EQ(1u, Calls("DrawArrays(").size());
}

// Each draw of the list in a frame starts the vertices over; entries are
// in the list once, however often it is drawn.
TEST_F(TextDraw, RedrawingTheListStartsOver)
{
    Text("ab");
    DrawFrame();
    // A second draw without a new flush. The recording is not cleared in between, so the count
    // below covers both draws.
    ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_Render, 0, 0));
    // 12 and not 24: the counters describe the latest draw, not the sum of the frame.
    EXPECT_EQ(12u, m_Text->m_VerticesUploaded);
    EXPECT_EQ(1u, m_Text->m_RenderObjectIndex);
    EXPECT_EQ(2u, Calls("DrawArrays(4, 0, 12)").size());
    // A flush with nothing new adds nothing.
    wyRender::FlushTexts(m_Render, wyRender::MAJOR_ORDER_POST, 0, false);
    EXPECT_EQ(1u, m_Text->m_TextEntriesFlushed);
}

// Here the frame ends before any flush, so queued texts must vanish without ever being drawn. The
// string buffer has to empty together with the entries, or its space would run out over many
// frames.
TEST_F(TextDraw, FrameEndDropsTheTexts)
{
    Text("ab");
    wyRender::ClearRenderObjects(m_Render);
    EXPECT_EQ(0u, m_Text->m_TextEntries.Size());
    EXPECT_EQ(0u, m_Text->m_TextBuffer.Size());
    DrawFrame();
    EXPECT_EQ(0u, Calls("DrawArrays(").size());
    // Texts queued after the end of a frame draw in the next.
    Text("ab");
    DrawFrame();
    EXPECT_EQ(1u, Calls("DrawArrays(4, 0, 12)").size());
}

// A constant is matched to its uniform by the hash of its name. The fixture declares "tint" at
// location 8, so the value must arrive in a Uniform4fv call with 8 as its first argument.
TEST_F(TextDraw, SetsTheTextsConstantsOnItsRenderObject)
{
    wyRender::DrawTextParams p;
    p.m_Text = "a";
    p.m_NumRenderConstants = 1;
    p.m_RenderConstants[0].m_NameHash = wyHashString64("tint");
    p.m_RenderConstants[0].m_Value = Vector4(0.5f, 0.25f, 1.0f, 1.0f);
    wyRender::DrawText(m_Render, m_Font, 0, 0, p);
    DrawFrame();
    EXPECT_EQ(1u, Calls("Uniform4fv(8, 1, [0.5 0.25 1 1])").size());
}

// The render order is part of the key, so each of these 129 texts needs a render object of its
// own. The first 128 are drawn and the last one gives a warning instead.
TEST_F(TextDraw, RenderObjectLimit)
{
    for (uint32_t i = 0; i < wyRender::MAX_TEXT_RENDER_OBJECTS + 1; ++i)
        Text("a", (uint16_t)i);
    // Capturing starts after the texts are queued, so the warning has to come from the frame and
    // not from DrawText.
    wytest::LogCapture log;
    DrawFrame();
    EXPECT_EQ(wyRender::MAX_TEXT_RENDER_OBJECTS, Calls("DrawArrays(").size());
    EXPECT_TRUE(log.Contains("WARNING:RENDER: Fontrenderer: Render object count reached limit (128)"));
}

// A small capacity: 16 characters give 2 entries and 16 bytes of strings.
TEST_F(TextDraw, FullEntriesAndBufferDropTexts)
{
    // Replaces the context from SetUp with a small one. The capture below starts after that, so it
    // holds no messages from the setup.
    TearDown();
    Start(16);
    wytest::LogCapture log;
    Text("abcdefghijklmno"); // 16 bytes with its zero: the buffer is full
    Text("a");
    // The second text found an entry free but no room for its two bytes, and a text without its
    // string must not leave an entry behind.
    EXPECT_EQ(1u, m_Text->m_TextEntries.Size());
    EXPECT_TRUE(log.Contains("WARNING:RENDER: Out of text-render buffer"));
    // Frees entries and bytes alike. The next texts need only two bytes each, so this time the
    // entries run out first and "c" is dropped.
    wyRender::ClearRenderObjects(m_Render);
    Text("a");
    Text("b");
    Text("c");
    EXPECT_EQ(2u, m_Text->m_TextEntries.Size());
    EXPECT_TRUE(log.Contains("WARNING:RENDER: Out of text-render entries: 2"));
}

// With neither a material in the call nor one on the font there is nothing to draw with, so the
// text is refused when it is queued, with a single message.
TEST_F(TextDraw, TextWithoutAnyMaterialIsDropped)
{
    wyRender::SetFontMapMaterial(m_Font, 0);
    wytest::LogCapture log;
    Text("a");
    EXPECT_EQ(0u, m_Text->m_TextEntries.Size());
    EXPECT_EQ(1u, log.Lines().size());
}

// 65 distinct glyphs into a cache of 64 cells, drawn as one text: 64
// uploads and one error; in the next frame the glyph left out takes the
// cell at the cursor and the glyph it evicts the next one.
TEST_F(TextDraw, FullCacheAcrossFrames)
{
    // 256 / 32 gives 8 cells each way, 64 in all, one fewer than the glyphs in the text.
    FontSpec spec;
    spec.m_CacheWidth = 256;
    spec.m_CacheHeight = 256;
    spec.m_CellWidth = 32;
    spec.m_CellHeight = 32;
    std::vector<uint32_t> codes;
    std::string all;
    for (uint32_t i = 0; i < 65; ++i)
    {
        codes.push_back(0x100 + i);
        char utf8[4];
        // The code points 0x100 to 0x140 take two bytes each in UTF-8. The returned length is
        // passed to append, so the buffer needs no ending zero.
        all.append(utf8, wyUtf8::CodePointToUtf8(0x100 + i, utf8));
    }
    wyRender::FontMapParams params;
    MakeParams(spec, &params, &codes);
    wyRender::FontMap* font = wyRender::NewFontMap(m_Graphics, params);
    ASSERT_NE(nullptr, font);
    wyRender::SetFontMapMaterial(font, m_Material);

    wyRender::DrawTextParams p;
    p.m_Text = all.c_str();
    wyRender::DrawText(m_Render, font, 0, 0, p);
    wytest::LogCapture log;
    DrawFrame();
    // The 65th glyph finds every cell used by this same draw. It gets no upload and no quad, which
    // leaves 64 * 6 = 384 vertices.
    EXPECT_EQ(64u, Calls("TexSubImage2D(").size());
    EXPECT_EQ(1u, log.Lines().size());
    EXPECT_TRUE(log.Contains("Out of available cache cells!"));
    EXPECT_EQ(1u, Calls("DrawArrays(4, 0, 384)").size());
    wyRender::ClearRenderObjects(m_Render);

    // U+0140 is the glyph left out above. It takes the first cell, at (0, 0), which held U+0100;
    // that one must then be uploaded again, into the next cell at (32, 0).
    p.m_Text = "\xc5\x80\xc4\x80"; // U+0140, U+0100
    wyRender::DrawText(m_Render, font, 0, 0, p);
    DrawFrame();
    std::vector<std::string> uploads = Calls("TexSubImage2D(");
    ASSERT_EQ(2u, uploads.size());
    // A find result of 0 means that the call starts with this text; the size and data after it are
    // left open.
    EXPECT_EQ(0u, uploads[0].find("TexSubImage2D(0xde1, 0, 0, 0, "));
    EXPECT_EQ(0u, uploads[1].find("TexSubImage2D(0xde1, 0, 32, 0, "));
    // TearDown deletes only the fixture's own font, so the test has to delete this one.
    wyRender::DeleteFontMap(font);
}
