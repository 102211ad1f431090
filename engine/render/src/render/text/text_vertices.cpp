/*
 * Turns one text into triangles: Layout splits it into lines, the alignment gives each line its
 * start, and a pen walks the glyphs and writes six vertices for each one drawn. y grows upwards,
 * and the lines go down from the first baseline. Pen positions are whole pixels, and conversions
 * to them are clamped because a text may start far outside the integer range. Glyphs not yet in
 * the cache are added along the way.
 */
#include <math.h>

#include <wylib/log.h>
#include <wylib/utf8.h>

#include "render/text/font_map_private.h"
#include "render/text/text_layout.h"
#include "render/text/text_vertices.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    // Converting NaN or an out-of-range float to an integer is undefined in C++, hence the tests
    // first. As a float, 2147483647 is rounded up to 2147483648, so the upper test needs >=.
    int32_t ClampToInt32(float value)
    {
        if (!(value == value))
            return 0;
        if (value >= 2147483647.0f)
            return INT32_MAX;
        if (value <= -2147483648.0f)
            return INT32_MIN;
        return (int32_t)value;
    }

    namespace
    {
        uint32_t PackByte(float value) { return (uint32_t)ClampToInt32(value * 255.0f) & 0xff; }

        // A pen already clamped to INT32_MAX still has advances added to it, and a 32-bit signed
        // sum would overflow, which is undefined.
        int32_t SaturatingAdd(int32_t a, int32_t b)
        {
            int64_t sum = (int64_t)a + b;
            if (sum > INT32_MAX)
                return INT32_MAX;
            if (sum < INT32_MIN)
                return INT32_MIN;
            return (int32_t)sum;
        }

        void WriteVertex(TextVertex* v, const Matrix4& transform, float x, float y, float u, float t, const TextPlacement& p,
                         uint32_t outline_color, const float sdf[4])
        {
            Vector4 position = transform * Vector4(x, y, 0.0f, 1.0f);
            v->m_Position[0] = position.getX();
            v->m_Position[1] = position.getY();
            v->m_Position[2] = position.getZ();
            v->m_Position[3] = position.getW();
            v->m_UV[0] = u;
            v->m_UV[1] = t;
            v->m_FaceColor = p.m_FaceColor;
            v->m_OutlineColor = outline_color;
            v->m_ShadowColor = p.m_ShadowColor;
            for (int i = 0; i < 4; ++i)
                v->m_SdfParams[i] = sdf[i];
        }
    }

    // Red goes in the lowest byte and alpha in the highest: (1, 0.5, 0, 1) with alpha_scale 0.5
    // gives 0x7f007fff, as 127.5 is cut to 127.
    uint32_t PackColor(const Vector4& color, float alpha_scale)
    {
        return PackByte(color.getX()) | (PackByte(color.getY()) << 8) | (PackByte(color.getZ()) << 16) |
               (PackByte(color.getW() * alpha_scale) << 24);
    }

    // Writes from vertices + first on and returns the number written, a multiple of six, which the
    // caller adds to its index. When the array runs out, the rest of the text is left out.
    uint32_t GenerateTextVertices(FontMap* font, uint32_t frame, const TextPlacement& p, const char* text,
                                  TextVertex* vertices, uint32_t first, uint32_t max_vertices)
    {
        const float lh = font->m_MaxAscent + font->m_MaxDescent;
        const float step = p.m_Leading * lh;
        const float tracking = p.m_Tracking * lh;

        TextLine lines[MAX_TEXT_LINES];
        float max_width = 0.0f;
        const uint32_t n = Layout(text, p.m_LineBreak ? p.m_Width : NO_LINE_LIMIT, lines, MAX_TEXT_LINES, &max_width,
                                  LayoutMetrics(font, tracking));

        float x0 = 0.0f;
        if (p.m_Align == TEXT_ALIGN_CENTER)
            x0 = p.m_Width * 0.5f;
        else if (p.m_Align == TEXT_ALIGN_RIGHT)
            x0 = p.m_Width;

        float y0;
        if (p.m_VAlign == TEXT_VALIGN_MIDDLE)
        {
            // With ascent 15, descent 5, leading 1, two lines and height 100, the block is 40 and
            // y0 is 55, so the text spans 30 to 70.
            float block = lh * p.m_Leading * (float)n - (p.m_Leading - 1.0f) * lh;
            y0 = (block + p.m_Height) * 0.5f - font->m_MaxAscent;
        }
        else if (p.m_VAlign == TEXT_VALIGN_BOTTOM)
            y0 = font->m_MaxDescent + (float)(n > 0 ? n - 1 : 0) * step;
        else
            y0 = p.m_Height - font->m_MaxAscent;

        const Matrix4& transform = p.m_WorldTransform;
        const float m00 = transform.getCol0().getX(), m01 = transform.getCol1().getX();
        // The length of the matrix's first row in x and y, so that turning a text about z does not
        // change its scale.
        const float scale = sqrtf(m00 * m00 + m01 * m01);
        // A thin outline vanishes under minification: draw it in the face colour.
        const uint32_t outline_color =
            font->m_SdfOutline > 0.0f && scale * font->m_SdfOutline < 0.25f ? p.m_FaceColor : p.m_OutlineColor;
        // The distance field values grow with magnification but keep their own size when the text
        // is shrunk.
        const float u_scale = scale > 1.0f ? scale : 1.0f;
        const float sdf[4] = {font->m_SdfScale * u_scale, font->m_SdfOffset * u_scale, font->m_SdfOutline * u_scale, 1.0f};

        // The cache's size as now specified (a reload may change it).
        const float rw = font->m_Texture ? 1.0f / (float)font->m_CacheWidth : 1.0f;
        const float rh = font->m_Texture ? 1.0f / (float)font->m_CacheHeight : 1.0f;
        const float padding = (float)font->m_CacheCellPadding;
        const uint32_t chars_left = first < max_vertices ? (max_vertices - first) / VERTICES_PER_GLYPH : 0;

        uint32_t written = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const TextLine& line = lines[i];
            float shift = 0.0f;
            if (p.m_Align == TEXT_ALIGN_RIGHT)
                shift = line.m_Width;
            else if (p.m_Align == TEXT_ALIGN_CENTER)
                shift = line.m_Width * 0.5f;
            // Clamped: a centred text with the default (largest) width starts beyond any integer.
            int32_t pen_x = ClampToInt32(truncf(x0 - shift + 0.5f));
            // Worked out from y0 for each line, so rounding does not add up down the text.
            const int32_t baseline = ClampToInt32(truncf(y0 - (float)i * step + 0.5f));

            const char* cursor = text + line.m_Index;
            for (uint32_t j = 0; j < line.m_Count; ++j)
            {
                uint32_t c = wyUtf8::NextChar(&cursor);
                if (c == 0)
                    break;
                Glyph* g = GetTextGlyph(font, c);
                if (!g)
                    continue;
                // Tested before the glyph is cached, so that no cell is taken for a glyph that
                // will not be drawn.
                if ((uint64_t)first + written + VERTICES_PER_GLYPH >= max_vertices)
                {
                    wyLogWarning("Fontrenderer: character buffer exceeded (size: %d)", (int)chars_left);
                    return written;
                }
                // Truncated as in LayoutMetrics; otherwise centred and right-aligned lines would
                // not end where they were measured to.
                const int32_t advance = ClampToInt32(truncf(g->m_Advance + tracking));
                // A glyph without width, or one that finds no free cell, is not drawn but still
                // moves the pen, so what follows keeps its place.
                if (g->m_Width > 0 && (g->m_InCache || AddGlyphToCache(font, frame, g)))
                {
                    // Set for glyphs cached earlier too: the vertices refer to the cell until the
                    // draw, so it must not be evicted in this frame.
                    g->m_Frame = frame;
                    const float left = (float)pen_x + g->m_LeftBearing;
                    const float right = left + (float)g->m_Width;
                    const float bottom = (float)baseline - (float)g->m_Descent;
                    const float top = (float)baseline + (float)g->m_Ascent;
                    // With m_X 32, padding 1, width 10 and a cache 256 wide, u runs from 33/256 to
                    // 43/256. Texture rows run down while y runs up, so the bottom vertices take
                    // v1.
                    const float u0 = ((float)g->m_X + padding) * rw;
                    const float u1 = ((float)g->m_X + padding + (float)g->m_Width) * rw;
                    const float v0 = ((float)g->m_Y + padding) * rh;
                    const float v1 = ((float)g->m_Y + padding + (float)(g->m_Ascent + g->m_Descent)) * rh;
                    TextVertex* v = vertices + first + written;
                    WriteVertex(v + 0, transform, left, bottom, u0, v1, p, outline_color, sdf);
                    WriteVertex(v + 1, transform, left, top, u0, v0, p, outline_color, sdf);
                    WriteVertex(v + 2, transform, right, bottom, u1, v1, p, outline_color, sdf);
                    WriteVertex(v + 3, transform, right, bottom, u1, v1, p, outline_color, sdf);
                    WriteVertex(v + 4, transform, left, top, u0, v0, p, outline_color, sdf);
                    WriteVertex(v + 5, transform, right, top, u1, v0, p, outline_color, sdf);
                    written += VERTICES_PER_GLYPH;
                }
                pen_x = SaturatingAdd(pen_x, advance);
            }
        }
        return written;
    }
}
