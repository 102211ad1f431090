/*
 * Breaks text into lines and measures them. Layout walks the text, asks LayoutMetrics for the
 * width at each possible break and records the lines. GetTextMetrics runs it to report a text's
 * size, and vertex generation runs it to place the glyphs. The two agree only as long as measuring
 * and drawing advance by the same truncated steps.
 */
#include <math.h>

#include <wylib/log.h>
#include <wylib/utf8.h>

#include "render/text/font_map_private.h"
#include "render/text/text_layout.h"
#include "render/text/text_vertices.h"

namespace wyRender
{
    // On null the callers skip the character: it takes no width and draws nothing.
    Glyph* GetTextGlyph(FontMap* font_map, uint32_t character)
    {
        Glyph* g = GetGlyph(font_map, character);
        if (!g)
            wyLogWarning("Character code %x not supported by font, nor is fallback '~'", character);
        return g;
    }

    // Advances 10.6 and 8.2 with tracking 1 give 11 + 9 = 20. If the last glyph is 7 wide with
    // left bearing 0.5, its right edge lies 0.7 before its advance, leaving 19.3, and the tracking
    // after it goes too: 18.3.
    float LayoutMetrics::operator()(const char* text, uint32_t n) const
    {
        if (n < 1)
            return 0.0f;
        float width = 0.0f;
        const Glyph* last = 0;
        const char* cursor = text;
        for (uint32_t i = 0; i < n; ++i)
        {
            uint32_t c = wyUtf8::NextChar(&cursor);
            if (c == 0)
                break;
            const Glyph* g = GetTextGlyph(m_FontMap, c);
            if (!g)
                continue;
            width += truncf(g->m_Advance + m_Tracking);
            last = g;
        }
        // The last glyph ends at its right edge, not at its advance.
        if (last)
            width -= last->m_Advance - ((float)last->m_Width + last->m_LeftBearing);
        return width - m_Tracking;
    }

    // With limit 50 and widths "one" 20, "one two" 45 and "one two three" 80, the first line takes
    // 7 characters and the next starts at byte 8. Two newlines in a row give a line with no
    // characters; an empty text gives no lines.
    uint32_t Layout(const char* text, float limit, TextLine* lines, uint32_t max_lines, float* max_width,
                    const LayoutMetrics& metrics)
    {
        const char* cursor = text;
        uint32_t recorded = 0;
        float widest = 0.0f;
        while (*cursor)
        {
            const char* line_start = cursor;
            uint32_t count = 0;
            bool have_break = false;
            uint32_t break_count = 0;
            float break_width = 0.0f;
            const char* break_next = 0;

            uint32_t line_count;
            float line_width;
            const char* next;
            for (;;)
            {
                uint32_t c = wyUtf8::NextChar(&cursor);
                if (c != 0)
                    ++count;
                if (c != ' ' && c != '\n' && c != 0)
                    continue;
                // A space or newline has been counted by now and is taken off again; the
                // terminator never was.
                uint32_t k = c == 0 ? count : count - 1;
                float w = metrics(line_start, k);
                if (w <= limit)
                {
                    have_break = true;
                    break_count = k;
                    break_width = w;
                    break_next = cursor;
                    if (c == ' ')
                    {
                        // Looks past the run of spaces, so that spaces before a newline or the end
                        // of the text are dropped with it. Otherwise c is now the first letter of
                        // the next word, already counted, and the scan goes on after it.
                        do
                        {
                            c = wyUtf8::NextChar(&cursor);
                            if (c != 0)
                                ++count;
                        } while (c == ' ');
                        if (c != '\n' && c != 0)
                            continue;
                    }
                    line_count = break_count;
                    line_width = break_width;
                    next = cursor;
                }
                else if (have_break)
                {
                    line_count = break_count;
                    line_width = break_width;
                    // Goes back to just after the last break that fitted; the word that did not
                    // fit is read again for the next line.
                    next = break_next;
                }
                else
                {
                    // One word wider than the limit keeps a line of its own.
                    line_count = k;
                    line_width = w;
                    next = cursor;
                }
                break;
            }

            if (recorded < max_lines)
            {
                TextLine& line = lines[recorded++];
                line.m_Width = line_width;
                line.m_Index = (uint32_t)(line_start - text);
                line.m_Count = line_count;
                if (line_width > widest)
                    widest = line_width;
            }
            cursor = next;
        }
        *max_width = widest;
        return recorded;
    }

    void GetTextMetrics(FontMap* font_map, const char* text, float width, bool line_break, float leading, float tracking,
                        TextMetrics* metrics)
    {
        const float lh = font_map->m_MaxAscent + font_map->m_MaxDescent;
        TextLine lines[MAX_TEXT_LINES];
        float max_width = 0.0f;
        uint32_t n = Layout(text, line_break ? width : NO_LINE_LIMIT, lines, MAX_TEXT_LINES, &max_width,
                            LayoutMetrics(font_map, tracking * lh));
        metrics->m_Width = max_width;
        // Line height 20, leading 1.5 and 3 lines give 90 - 10 = 80: one line height plus two
        // steps of 30.
        metrics->m_Height = lh * leading * (float)n - (leading - 1.0f) * lh;
        metrics->m_MaxAscent = font_map->m_MaxAscent;
        metrics->m_MaxDescent = font_map->m_MaxDescent;
    }
}
