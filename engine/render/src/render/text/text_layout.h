// Line layout of texts, shared by measuring and vertex generation.
#ifndef WY_RENDER_TEXT_LAYOUT_H
#define WY_RENDER_TEXT_LAYOUT_H

#include <stdint.h>

#include "render/text_render.h"

namespace wyRender
{
    // One laid-out line. 32-bit fields: a text may be longer than 65535
    // bytes when the character capacity is raised that far.
    struct TextLine
    {
        float m_Width;    // pixels
        uint32_t m_Index; // byte offset of its first character in the text
        uint32_t m_Count; // characters
    };

    // Width of a run of characters in a font, with tracking in pixels.
    struct LayoutMetrics
    {
        LayoutMetrics(FontMap* font_map, float tracking) : m_FontMap(font_map), m_Tracking(tracking) {}
        // Width of the first n characters of text: whole-pixel advances, the
        // last drawn glyph counted to its right edge, tracking left off once.
        float operator()(const char* text, uint32_t n) const;

        FontMap* m_FontMap;
        float m_Tracking;
    };

    // Lays text out into at most max_lines lines no wider than limit (where
    // words allow); lines beyond max_lines are consumed, not recorded.
    // Returns the number recorded and their largest width in *max_width.
    uint32_t Layout(const char* text, float limit, TextLine* lines, uint32_t max_lines, float* max_width,
                    const LayoutMetrics& metrics);

    // The limit of a text that does not wrap.
    const float NO_LINE_LIMIT = 3.4028235e38f;
}

#endif
