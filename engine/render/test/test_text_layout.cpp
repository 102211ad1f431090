/*
 * Checks how text is split into lines and measured, using a synthetic font whose widths can be
 * worked out by hand. One test calls Layout directly and compares the width, start and length of
 * each line, including the cut at the maximum number of lines. The others go through
 * GetTextMetrics, which adds line breaking as an option, leading and tracking, and reports the
 * size of the whole block. Characters the font lacks are covered both with and without the
 * fallback glyph.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_fixture.h"
#include "render/text/text_layout.h"
#include "render/text_render.h"
#include <wytest/log_capture.h>

using namespace wyRenderTest;

// TEST_F takes the fixture's name as the suite name, so the alias gives these tests their own
// suite on the shared fixture.
typedef FontTest TextLayout;

namespace
{
    // The index is an offset in bytes, while the count is in characters. In the two-byte case the
    // second line starts at 5: two characters of two bytes and a space.
    struct ExpectedLine
    {
        float m_Width;
        uint32_t m_Index, m_Count;
    };

    // Builds n lines of a single "a" with no newline at the end, so line i starts at byte 2 * i.
    std::string Lines(uint32_t n)
    {
        std::string text;
        for (uint32_t i = 0; i < n; ++i)
            text += i ? "\na" : "a";
        return text;
    }
}

// Glyph runs measure 10n - 1 (see the fixture); '~' stands in for missing characters.
TEST_F(TextLayout, BreaksLines)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    const std::string two_hundred = Lines(200);
    struct Case
    {
        const char* m_Name;
        std::string m_Text;
        float m_Limit;
        std::vector<ExpectedLine> m_Lines;
    };
    // Three characters measure 29, so "a b" fits a limit of 29 and breaks at 20. The space at a
    // break belongs to neither line: "a b a b" at 40 gives lines starting at 0 and 4. A word wider
    // than the limit stays whole, and a final newline opens no further line.
    const Case cases[] = {
        {"fits", "a b", 100.0f, {{29, 0, 3}}},
        {"wraps at the space", "a b", 20.0f, {{9, 0, 1}, {9, 2, 1}}},
        {"limit equal to the width", "a b", 29.0f, {{29, 0, 3}}},
        {"overlong word on its own line", "a bbbbb a", 30.0f, {{9, 0, 1}, {49, 2, 5}, {9, 8, 1}}},
        {"overlong first word", "bbbbb a", 30.0f, {{49, 0, 5}, {9, 6, 1}}},
        {"two breaks on one line", "a b a b", 40.0f, {{29, 0, 3}, {29, 4, 3}}},
        {"empty middle line", "a\n\nb", wyRender::NO_LINE_LIMIT, {{9, 0, 1}, {0, 2, 0}, {9, 3, 1}}},
        {"final newline", "ab\n", wyRender::NO_LINE_LIMIT, {{19, 0, 2}}},
        {"trailing spaces are not measured", "ab  ", wyRender::NO_LINE_LIMIT, {{19, 0, 2}}},
        {"space before a newline", "a \nb", wyRender::NO_LINE_LIMIT, {{9, 0, 1}, {9, 3, 1}}},
        {"empty text", "", wyRender::NO_LINE_LIMIT, {}},
        {"missing characters measure as '~'", "qq", wyRender::NO_LINE_LIMIT, {{19, 0, 2}}},
        {"two-byte characters count once", "\xc3\xa9\xc3\xa9 a", 25.0f, {{19, 0, 2}, {9, 5, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wyRender::TextLine lines[wyRender::MAX_TEXT_LINES];
        // Starts at -1 so that the empty text, which has no lines, still has to set the width to
        // 0.
        float max_width = -1.0f;
        uint32_t n = wyRender::Layout(c.m_Text.c_str(), c.m_Limit, lines, wyRender::MAX_TEXT_LINES, &max_width,
                                      wyRender::LayoutMetrics(f, 0.0f));
        ASSERT_EQ(c.m_Lines.size(), n);
        float widest = 0.0f;
        for (uint32_t i = 0; i < n; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.m_Lines[i].m_Width, lines[i].m_Width);
            EXPECT_EQ(c.m_Lines[i].m_Index, lines[i].m_Index);
            EXPECT_EQ(c.m_Lines[i].m_Count, lines[i].m_Count);
            widest = std::max(widest, c.m_Lines[i].m_Width);
        }
        EXPECT_EQ(widest, max_width);
    }

    // 200 lines: the first 128 are kept.
    wyRender::TextLine lines[wyRender::MAX_TEXT_LINES + 1];
    // The extra slot holds a marker; a write past the maximum passed to Layout would change it.
    lines[wyRender::MAX_TEXT_LINES].m_Count = 77;
    float max_width = 0.0f;
    ASSERT_EQ(wyRender::MAX_TEXT_LINES, wyRender::Layout(two_hundred.c_str(), wyRender::NO_LINE_LIMIT, lines,
                                                         wyRender::MAX_TEXT_LINES, &max_width,
                                                         wyRender::LayoutMetrics(f, 0.0f)));
    EXPECT_EQ(127u * 2, lines[127].m_Index);
    EXPECT_EQ(77u, lines[wyRender::MAX_TEXT_LINES].m_Count);
}

TEST_F(TextLayout, MeasuresWithTrackingAndLeading)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    // Three lines at leading 2 give 12 * 2 * 3 - 12 = 60, and two lines at leading 0.5 give 12 + 6
    // = 18. With m_LineBreak off the width is ignored, so "a b" stays on one line of 29 although
    // the limit is 20.
    struct Case
    {
        const char* m_Text;
        float m_Width;
        bool m_LineBreak;
        float m_Leading, m_Tracking;
        float m_ExpectWidth, m_ExpectHeight;
    };
    // Line height 12. Tracking 0.5 adds 6 per character but not after the
    // last; a block of n lines is 12 * leading * n - (leading - 1) * 12.
    const Case cases[] = {
        {"ab", 0.0f, false, 1.0f, 0.0f, 19.0f, 12.0f},
        {"ab", 0.0f, false, 1.0f, 0.5f, 25.0f, 12.0f},
        {"a\nab\nb", 0.0f, false, 2.0f, 0.0f, 19.0f, 60.0f},
        {"a b", 20.0f, true, 1.0f, 0.0f, 9.0f, 24.0f},
        {"a b", 20.0f, false, 1.0f, 0.0f, 29.0f, 12.0f},
        {"a b", 20.0f, true, 0.5f, 0.0f, 9.0f, 18.0f},
        // A centred or right-aligned text keeps the default, largest width.
        {"a b", 3.4028235e38f, true, 1.0f, 0.0f, 29.0f, 12.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        wyRender::TextMetrics m;
        wyRender::GetTextMetrics(f, c.m_Text, c.m_Width, c.m_LineBreak, c.m_Leading, c.m_Tracking, &m);
        EXPECT_EQ(c.m_ExpectWidth, m.m_Width);
        EXPECT_EQ(c.m_ExpectHeight, m.m_Height);
        // Ascent and descent come out the same for all of these texts, whatever their letters or
        // number of lines.
        EXPECT_EQ((float)ASCENT, m.m_MaxAscent);
        EXPECT_EQ((float)DESCENT, m.m_MaxDescent);
    }
}

TEST_F(TextLayout, WarnsWhenNeitherCharacterNorFallbackExists)
{
    FontSpec spec;
    // Leaves out '~', so a missing character has no fallback either.
    spec.m_Characters = "ab";
    wyRender::FontMap* f = NewFont(spec);
    ASSERT_NE(nullptr, f);
    wytest::LogCapture log;
    wyRender::TextMetrics m;
    wyRender::GetTextMetrics(f, "a\xc3\xa9", 0.0f, false, 1.0f, 0.0f, &m);
    // The missing character adds nothing.
    EXPECT_EQ(9.0f, m.m_Width);
    // Compares only the first message, so a warning repeated for the same character would not fail
    // the test.
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ("WARNING:RENDER: Character code e9 not supported by font, nor is fallback '~'\n", log.Lines()[0]);
}
