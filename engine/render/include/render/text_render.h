// Text: queuing texts for the frame (DrawText), turning them into render
// list entries (FlushTexts), and measuring them (GetTextMetrics). When the
// render list is drawn, the font dispatch lays each text out, writes one
// textured quad per glyph into one shared vertex buffer (uploaded once per
// draw) and draws each run of texts with equal batch keys with one render
// object; glyphs enter the font's cache as they are first drawn.
//
// It does not: shape text (no kerning, ligatures or right-to-left runs) or
// keep texts beyond the frame: the render context's ClearRenderObjects
// drops them.
//
// Layout breaks lines at spaces and newlines (with line break on, at the box
// width; a word wider than the box keeps a line of its own) and keeps at
// most MAX_TEXT_LINES lines of a text. A character the font lacks is drawn
// as '~'; with no '~' either it is left out with a "RENDER" warning.
//
// Threads: main thread only. Limits: RenderContextParams::m_MaxCharacters
// bytes of strings (with their terminators) and six vertices each per frame,
// m_MaxCharacters / 8 texts per frame, 128 render objects per draw, 4
// constants per text; what does not fit is dropped with a "RENDER" warning.
#ifndef WY_RENDER_TEXT_RENDER_H
#define WY_RENDER_TEXT_RENDER_H

#include <stdint.h>

#include <graphics/graphics.h>
#include <vectormath/vectormath.h>

#include <render/render.h>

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

    // Constants a text may set on its render object.
    const uint32_t MAX_FONT_RENDER_CONSTANTS = 4;

    // One text to draw this frame.
    struct DrawTextParams
    {
        DrawTextParams();
        Vectormath::Aos::Matrix4 m_WorldTransform;   // identity: the text box; its translation is the render-list position
        Vectormath::Aos::Vector4 m_FaceColor;        // (0, 0, 0, -1): RGBA 0 to 1
        Vectormath::Aos::Vector4 m_OutlineColor;     // (0, 0, 0, -1)
        Vectormath::Aos::Vector4 m_ShadowColor;      // (0, 0, 0, -1)
        const char* m_Text;                          // null: UTF-8, copied by DrawText (must be set)
        Constant m_RenderConstants[MAX_FONT_RENDER_CONSTANTS]; // set on the text's render object
        wyGraphics::BlendFactor m_SourceBlendFactor;      // BLEND_FACTOR_ONE
        wyGraphics::BlendFactor m_DestinationBlendFactor; // BLEND_FACTOR_ONE_MINUS_SRC_ALPHA
        uint16_t m_RenderOrder;                      // 0: enters the default batch key
        uint8_t m_NumRenderConstants;                // 0: at most MAX_FONT_RENDER_CONSTANTS (contract)
        float m_Width;                               // 3.4028235e38: box width in pixels (wrap width, alignment reference)
        float m_Height;                              // 0: box height in pixels (vertical alignment reference)
        float m_Leading;                             // 1.0: line spacing in line heights
        float m_Tracking;                            // 0: extra advance per character in line heights
        bool m_LineBreak;                            // false: wrap at m_Width
        TextAlign m_Align;                           // TEXT_ALIGN_LEFT
        TextVAlign m_VAlign;                         // TEXT_VALIGN_TOP
        StencilTestParams m_StencilTestParams;       // defaults
        uint8_t m_StencilTestParamsSet : 1;          // 0: the text uses the stencil settings
    };

    // Queues a text for this frame in font_map, drawn with material (null:
    // the font's). batch_key 0 derives one from the font, the render order,
    // the stencil settings (when set) and the given material; texts with
    // equal keys that sort next to each other share one render object. A
    // full entry table or character buffer drops the text with a warning.
    void DrawText(RenderContext* context, FontMap* font_map, Material* material, uint64_t batch_key, const DrawTextParams& params);
    // Turns the texts queued since the last flush into render-list entries
    // of major_order and order; the last argument is not used.
    void FlushTexts(RenderContext* context, uint32_t major_order, uint32_t order, bool final);
}

#endif
