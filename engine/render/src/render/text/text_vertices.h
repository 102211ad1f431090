// Text vertices: one textured quad (six vertices) per drawn glyph, written
// into the text renderer's client vertex array.
#ifndef WY_RENDER_TEXT_VERTICES_H
#define WY_RENDER_TEXT_VERTICES_H

#include <stddef.h>
#include <stdint.h>

#include <vectormath/vectormath.h>

#include "render/font_map.h"
#include "render/text_render.h"

namespace wyRender
{
    // The layout of the text vertex declaration (stride 64 bytes).
    struct TextVertex
    {
        float m_Position[4];   // x, y, z, w after the text's transform
        float m_UV[2];
        uint32_t m_FaceColor;  // packed, see PackColor
        uint32_t m_OutlineColor;
        uint32_t m_ShadowColor;
        float m_SdfParams[4];  // sdf scale, offset and outline (times max(1, scale)), 1
        uint8_t m_Unused[12];
    };
    static_assert(sizeof(TextVertex) == 64, "text vertex stride");
    static_assert(offsetof(TextVertex, m_UV) == 16, "texcoord0 offset");
    static_assert(offsetof(TextVertex, m_FaceColor) == 24, "face_color offset");
    static_assert(offsetof(TextVertex, m_OutlineColor) == 28, "outline_color offset");
    static_assert(offsetof(TextVertex, m_ShadowColor) == 32, "shadow_color offset");
    static_assert(offsetof(TextVertex, m_SdfParams) == 36, "sdf_params offset");

    const uint32_t VERTICES_PER_GLYPH = 6;

    // Where and how one text is drawn: what its vertices need of a queued text.
    struct TextPlacement
    {
        Vectormath::Aos::Matrix4 m_WorldTransform;
        uint32_t m_FaceColor;    // packed, the font's alphas applied
        uint32_t m_OutlineColor;
        uint32_t m_ShadowColor;
        float m_Width;           // box width: wrap width and alignment reference
        float m_Height;          // box height: vertical alignment reference
        float m_Leading;         // line spacing in line heights
        float m_Tracking;        // extra advance per character in line heights
        uint32_t m_LineBreak : 1;
        uint32_t m_Align : 2;    // TextAlign; 3 counts as LEFT
        uint32_t m_VAlign : 2;   // TextVAlign; 3 counts as TOP
    };

    // RGBA 0..1 as bytes, red in bits 0-7 up to alpha in bits 24-31: each
    // component times 255 truncated and cut to 8 bits, the alpha first
    // multiplied by alpha_scale. Values beyond any integer are clamped first.
    uint32_t PackColor(const Vectormath::Aos::Vector4& color, float alpha_scale);

    // The truncated value as a 32-bit integer, clamped to its range (NaN: 0).
    int32_t ClampToInt32(float value);

    // Lays out text and writes the quads of its glyphs at vertices[first],
    // caching glyphs in the font for text frame `frame`; stops, with a
    // warning, before first + written + 6 would reach max_vertices. Returns
    // the number of vertices written.
    uint32_t GenerateTextVertices(FontMap* font_map, uint32_t frame, const TextPlacement& placement, const char* text,
                                  TextVertex* vertices, uint32_t first, uint32_t max_vertices);

    // The glyph drawn for character ('~' when missing), or null with the
    // "not supported" warning.
    Glyph* GetTextGlyph(FontMap* font_map, uint32_t character);
}

#endif
