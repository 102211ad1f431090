// Text: measuring and laying out texts in a font map, and the text vertices
// the renderer draws them with.
//
// Layout breaks lines at spaces and newlines (with line break on, at the box
// width; a word wider than the box keeps a line of its own) and keeps at
// most MAX_TEXT_LINES lines of a text. A character the font lacks is drawn
// as '~'; with no '~' either it is left out with a "RENDER" warning.
//
// Threads: main thread only (measuring reads the font's glyph table).
#ifndef WY_RENDER_TEXT_RENDER_H
#define WY_RENDER_TEXT_RENDER_H

#include <stdint.h>

namespace wyRender
{
    struct FontMap;

    // Lines laid out per text; the rest of a longer text is dropped.
    const uint32_t MAX_TEXT_LINES = 128;

    enum TextAlign
    {
        TEXT_ALIGN_LEFT = 0,
        TEXT_ALIGN_CENTER = 1,
        TEXT_ALIGN_RIGHT = 2,
    };

    enum TextVAlign
    {
        TEXT_VALIGN_TOP = 0,
        TEXT_VALIGN_MIDDLE = 1,
        TEXT_VALIGN_BOTTOM = 2,
    };

    // The measure of a laid-out text, in pixels.
    struct TextMetrics
    {
        float m_Width;      // widest line
        float m_Height;     // height of the block of lines
        float m_MaxAscent;  // the font's
        float m_MaxDescent; // the font's
    };

    // Measures text (UTF-8, not null) as it would be drawn: wrapped at width
    // when line_break is set, leading in line heights, tracking in line
    // heights per character.
    void GetTextMetrics(FontMap* font_map, const char* text, float width, bool line_break, float leading, float tracking,
                        TextMetrics* metrics);
}

#endif
