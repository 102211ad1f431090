/*
 * Checks the vertices GenerateTextVertices writes for a text: positions, UVs, colours and how many
 * there are. The tests share one path: Placement gives a plain box, a test changes a field or two,
 * and Generate fills the fixture's vertex array, where six vertices in a row form one glyph. Glyph
 * bitmaps reach the cache texture on the way, so some tests also look at the uploads. Colour
 * packing is tested alone, and the last tests cover missing glyphs, a full vertex buffer and a
 * full cache.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <vector>

#include "font_fixture.h"
#include "render/text/text_vertices.h"
#include <wytest/log_capture.h>

using namespace wyRenderTest;
using namespace Vectormath::Aos;

namespace
{
    class TextVertices : public FontTest
    {
    protected:
        void SetUp() override
        {
            FontTest::SetUp();
            // As many vertices as the default maximum of Generate, which is room for ten glyphs.
            m_Vertices.resize(64);
        }

        // An upright 100 x 100 box at the origin, left and top aligned. No two bytes of the three
        // colours are equal, so swapped colours or byte order show up in a comparison.
        wyRender::TextPlacement Placement()
        {
            wyRender::TextPlacement p;
            p.m_WorldTransform = Matrix4::identity();
            p.m_FaceColor = 0x11223344;
            p.m_OutlineColor = 0x55667788;
            p.m_ShadowColor = 0x99aabbcc;
            p.m_Width = 100.0f;
            p.m_Height = 100.0f;
            p.m_Leading = 1.0f;
            p.m_Tracking = 0.0f;
            p.m_LineBreak = 0;
            p.m_Align = wyRender::TEXT_ALIGN_LEFT;
            p.m_VAlign = wyRender::TEXT_VALIGN_TOP;
            return p;
        }

        // Both first and max count vertices in the shared array. Writing starts at slot first, and
        // the result counts only the vertices this call added.
        uint32_t Generate(wyRender::FontMap* f, const wyRender::TextPlacement& p, const char* text, uint32_t first = 0,
                          uint32_t max = 64)
        {
            return wyRender::GenerateTextVertices(f, 1, p, text, m_Vertices.data(), first, max);
        }

        std::vector<wyRender::TextVertex> m_Vertices;
    };
}

TEST(TextColor, PacksRedLowAndScalesAlpha)
{
    // Components are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and then 0x7f. The second
    // argument scales only the alpha, and the -1 below becomes -255, whose low eight bits are
    // 0x01.
    EXPECT_EQ(0xff007fffu, wyRender::PackColor(Vector4(1.0f, 0.5f, 0.0f, 1.0f), 1.0f));
    EXPECT_EQ(0x7f000000u, wyRender::PackColor(Vector4(0.0f, 0.0f, 0.0f, 1.0f), 0.5f));
    // Out of range values are cut to 8 bits, never converted beyond an integer.
    EXPECT_EQ(0x010000ffu, wyRender::PackColor(Vector4(1.0f, 0.0f, 0.0f, -1.0f), 1.0f));
    // Only the blue byte is compared: a huge value has to end at 255.
    EXPECT_EQ(0x00ff0000u & wyRender::PackColor(Vector4(0.0f, 0.0f, 1e30f, 0.0f), 1.0f), 0x00ff0000u);
    EXPECT_EQ(0u, wyRender::PackColor(Vector4(NAN, NAN, NAN, NAN), 1.0f));
}

// One glyph, top-left in a 100 x 100 box: the first baseline lies at
// 100 - max ascent; the quad spans the bitmap; the UVs address its cell
// inside the padding.
TEST_F(TextVertices, OneGlyphQuad)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    wyRender::TextPlacement p = Placement();
    // Starts at slot 2 to show that the offset is honoured; the loop below reads from there.
    ASSERT_EQ(6u, Generate(f, p, "b", 2));
    // The glyph starts one unit right of the pen and is 8 wide. The baseline lies at 90, with 2
    // below it and 10 above.
    const float left = 1, right = 9, bottom = 90 - 2, top = 100;
    // One texel of padding puts the 8 x 12 bitmap at 1 to 9 across and 1 to 13 down in a cache of
    // 64 x 64.
    const float u0 = 1.0f / 64, u1 = 9.0f / 64, v0 = 1.0f / 64, v1 = 13.0f / 64;
    // Two triangles that share the edge from top left to bottom right. The top vertices take the
    // smaller v, as the bitmap's first row is its top.
    const float expect[6][4] = {{left, bottom, u0, v1}, {left, top, u0, v0}, {right, bottom, u1, v1},
                                {right, bottom, u1, v1}, {left, top, u0, v0}, {right, top, u1, v0}};
    for (uint32_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const wyRender::TextVertex& v = m_Vertices[2 + i];
        EXPECT_EQ(expect[i][0], v.m_Position[0]);
        EXPECT_EQ(expect[i][1], v.m_Position[1]);
        EXPECT_EQ(0.0f, v.m_Position[2]);
        EXPECT_EQ(1.0f, v.m_Position[3]);
        EXPECT_EQ(expect[i][2], v.m_UV[0]);
        EXPECT_EQ(expect[i][3], v.m_UV[1]);
        EXPECT_EQ(0x11223344u, v.m_FaceColor);
        EXPECT_EQ(0x55667788u, v.m_OutlineColor);
        EXPECT_EQ(0x99aabbccu, v.m_ShadowColor);
        EXPECT_EQ(1.0f, v.m_SdfParams[0]);
        EXPECT_EQ(0.0f, v.m_SdfParams[2]);
        EXPECT_EQ(1.0f, v.m_SdfParams[3]);
    }
    ASSERT_EQ(1u, SubUploads().size());
    // The first byte of an upload tells which glyph it was: 2 for "b" here, 1 for "a" in a later
    // test.
    EXPECT_EQ(2, SubUploads()[0].m_FirstByte);

    // A translated transform moves every corner; the glyph is cached once.
    p.m_WorldTransform = Matrix4::translation(Vector3(10.0f, 20.0f, 3.0f));
    ASSERT_EQ(6u, Generate(f, p, "b"));
    EXPECT_EQ(left + 10, m_Vertices[0].m_Position[0]);
    EXPECT_EQ(bottom + 20, m_Vertices[0].m_Position[1]);
    EXPECT_EQ(3.0f, m_Vertices[0].m_Position[2]);
    EXPECT_EQ(1u, SubUploads().size());
}

TEST_F(TextVertices, AlignsToTheBox)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    struct Case
    {
        const char* m_Name;
        uint32_t m_Align, m_VAlign;
        const char* m_Text;
        float m_Left, m_Baseline; // of the first glyph
    };
    // "a" is 9 wide; the block of one line is 12 high, of two lines 24.
    const Case cases[] = {
        {"left top", wyRender::TEXT_ALIGN_LEFT, wyRender::TEXT_VALIGN_TOP, "a", 1, 90},
        {"centre", wyRender::TEXT_ALIGN_CENTER, wyRender::TEXT_VALIGN_TOP, "a", 47, 90},
        {"right", wyRender::TEXT_ALIGN_RIGHT, wyRender::TEXT_VALIGN_TOP, "a", 92, 90},
        {"middle", wyRender::TEXT_ALIGN_LEFT, wyRender::TEXT_VALIGN_MIDDLE, "a", 1, 46},
        {"middle of two lines", wyRender::TEXT_ALIGN_LEFT, wyRender::TEXT_VALIGN_MIDDLE, "a\na", 1, 52},
        {"bottom", wyRender::TEXT_ALIGN_LEFT, wyRender::TEXT_VALIGN_BOTTOM, "a", 1, 2},
        {"bottom of two lines", wyRender::TEXT_ALIGN_LEFT, wyRender::TEXT_VALIGN_BOTTOM, "a\na", 1, 14},
        {"align 3 counts as left and top", 3, 3, "a", 1, 90},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wyRender::TextPlacement p = Placement();
        p.m_Align = c.m_Align;
        p.m_VAlign = c.m_VAlign;
        // The cases with two lines produce 12 vertices, so this asks for at least one glyph; only
        // the first is compared.
        ASSERT_LE(6u, Generate(f, p, c.m_Text));
        EXPECT_EQ(c.m_Left, m_Vertices[0].m_Position[0]);
        // Vertex 0 is the bottom left corner, which lies the descent below the baseline.
        EXPECT_EQ(c.m_Baseline - DESCENT, m_Vertices[0].m_Position[1]);
    }
}

// With the default width (the largest float) a centred text starts at
// 1.7e38: the pen is clamped, never converted beyond an integer.
TEST_F(TextVertices, CentredTextWithTheDefaultWidthStaysFinite)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    wyRender::TextPlacement p = Placement();
    p.m_Width = 3.4028235e38f;
    p.m_Align = wyRender::TEXT_ALIGN_CENTER;
    ASSERT_EQ(12u, Generate(f, p, "ab"));
    EXPECT_TRUE(std::isfinite(m_Vertices[0].m_Position[0]));
    // The largest 32-bit integer becomes 2^31 when stored as a float. Floats are so far apart at
    // that size that the bearing of 1 is lost.
    EXPECT_EQ(2147483648.0f, m_Vertices[0].m_Position[0]);
    // The second glyph's pen saturates instead of wrapping negative.
    EXPECT_GT(m_Vertices[6].m_Position[0], 0.0f);
}

// An sdf outline thinner than a quarter pixel after scaling takes the face colour.
TEST_F(TextVertices, ThinOutlineFallsBackToTheFaceColour)
{
    FontSpec spec;
    spec.m_SdfOutline = 1.0f;
    wyRender::FontMap* f = NewFont(spec);
    ASSERT_NE(nullptr, f);
    struct Case
    {
        float m_Scale;
        uint32_t m_Outline;
        float m_SdfOutline;
    };
    // At scale 0.1 the outline of 1 shrinks to 0.1 and is dropped, while 0.25 is exactly the limit
    // and keeps its colour. The last column stays at 1 for the scales up to 1 and becomes 2 at
    // scale 2.
    const Case cases[] = {{0.1f, 0x11223344u, 1.0f}, {0.25f, 0x55667788u, 1.0f}, {1.0f, 0x55667788u, 1.0f},
                          {2.0f, 0x55667788u, 2.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Scale);
        wyRender::TextPlacement p = Placement();
        p.m_WorldTransform = Matrix4::scale(Vector3(c.m_Scale, c.m_Scale, 1.0f));
        ASSERT_EQ(6u, Generate(f, p, "a"));
        EXPECT_EQ(c.m_Outline, m_Vertices[0].m_OutlineColor);
        EXPECT_EQ(c.m_SdfOutline, m_Vertices[0].m_SdfParams[2]);
    }
}

TEST_F(TextVertices, SpacesAdvanceWithoutQuadsAndGlyphsUploadOnce)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    // Five characters but three visible glyphs, so 18 vertices. The space moves the pen from 10 to
    // 20, which puts the second "a" at 21 with its bearing.
    ASSERT_EQ(18u, Generate(f, Placement(), "a a\na"));
    EXPECT_EQ(21.0f, m_Vertices[6].m_Position[0]);
    // The newline takes the pen back to the left edge and the baseline down by the line height of
    // 12.
    EXPECT_EQ(1.0f, m_Vertices[12].m_Position[0]);
    EXPECT_EQ(90.0f - 12 - DESCENT, m_Vertices[12].m_Position[1]);
    ASSERT_EQ(1u, SubUploads().size());
    EXPECT_EQ(1, SubUploads()[0].m_FirstByte);
}

TEST_F(TextVertices, MissingGlyphWithoutFallbackIsSkippedWithoutAdvance)
{
    FontSpec spec;
    spec.m_Characters = "ab";
    wyRender::FontMap* f = NewFont(spec);
    ASSERT_NE(nullptr, f);
    wytest::LogCapture log;
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the escape before it.
    ASSERT_EQ(12u, Generate(f, Placement(), "a\xc3\xa9" "b"));
    // The "b" follows the "a" directly at 10 + 1; an advance for the missing character would have
    // moved it further right.
    EXPECT_EQ(11.0f, m_Vertices[6].m_Position[0]);
    EXPECT_TRUE(log.Contains("WARNING:RENDER: Character code e9 not supported by font, nor is fallback '~'"));
}

// The vertex check stops an entry once six more would reach the capacity.
TEST_F(TextVertices, StopsAtTheVertexCapacity)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    wytest::LogCapture log;
    // After two glyphs, six more vertices would make 18, which already counts as full, so one
    // glyph's room stays unused. The size in the message is 18 / 6 = 3.
    EXPECT_EQ(12u, Generate(f, Placement(), "abab", 0, 18));
    // Starting at 6, one glyph fills up to 12 and the next would reach 18. The message now gives
    // the room from the offset on: (18 - 6) / 6 = 2.
    EXPECT_EQ(6u, Generate(f, Placement(), "abab", 6, 18));
    ASSERT_EQ(2u, log.Lines().size());
    EXPECT_EQ("WARNING:RENDER: Fontrenderer: character buffer exceeded (size: 3)\n", log.Lines()[0]);
    EXPECT_EQ("WARNING:RENDER: Fontrenderer: character buffer exceeded (size: 2)\n", log.Lines()[1]);
}

// A full cache leaves the glyph out of this draw; the pen still advances.
TEST_F(TextVertices, GlyphsWithoutACellAreLeftOut)
{
    FontSpec spec;
    // A cache of 16 x 16 has just one cell.
    spec.m_CacheWidth = 16;
    spec.m_CacheHeight = 16;
    wyRender::FontMap* f = NewFont(spec);
    ASSERT_NE(nullptr, f);
    wytest::LogCapture log;
    // The first "a" takes the cell and "b" finds none, since the cell is in use in this draw. The
    // last "a" is still cached and draws at 20 + 1, as if "b" were there.
    ASSERT_EQ(12u, Generate(f, Placement(), "aba"));
    EXPECT_EQ(21.0f, m_Vertices[6].m_Position[0]);
    EXPECT_TRUE(log.Contains("Out of available cache cells!"));
}
