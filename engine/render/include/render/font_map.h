// Font maps: a prepared font (per-character metrics and bitmaps made offline
// by the font tool, schema font_map), its default material, and a glyph
// cache: one texture cut into equal cells into which glyph bitmaps are
// uploaded on demand while texts are turned into vertices.
//
// It does not: rasterise fonts at run time, own its material (the font
// resource does), or grow the cache (a full cache leaves glyphs out of the
// text for that draw, with an error line).
//
// A font file is outside input: NewFontMap and SetFontMap check the channel
// count, the cache and cell sizes and every glyph's bitmap against the glyph
// data and the cell before anything is built, and refuse a bad font with one
// "RENDER" error line.
//
// Threads: main thread only (texture uploads go to the graphics context).
// Limits: the cache texture is at most the device's maximum texture size
// (and 65535) on each side.
#ifndef WY_RENDER_FONT_MAP_H
#define WY_RENDER_FONT_MAP_H

#include <stdint.h>

#include <wylib/array.h>

namespace wyGraphics
{
    struct Context;
    struct Texture;
}

namespace wyRenderWBX
{
    struct FontMap;
}

namespace wyRender
{
    struct Material;
    struct FontMap;

    // One character of a font.
    struct Glyph
    {
        uint32_t m_Character;       // character code (UTF-32)
        uint32_t m_Width;           // bitmap width in pixels without padding; 0: nothing to draw
        float m_Advance;            // pen advance in pixels
        float m_LeftBearing;        // offset of the bitmap from the pen
        uint32_t m_Ascent;          // pixels above the baseline
        uint32_t m_Descent;         // pixels below the baseline
        int32_t m_X, m_Y;           // top-left pixel of its cache cell while cached
        uint8_t m_InCache;          // 1: the bitmap is in the cache texture
        uint64_t m_GlyphDataOffset; // offset of its bitmap in the glyph data block
        uint64_t m_GlyphDataSize;   // size of its bitmap as the file states it
        uint32_t m_Frame;           // text frame in which it was last drawn
    };

    // Creation and reload parameters; NewFontMap and SetFontMap read them.
    struct FontMapParams
    {
        FontMapParams();
        wyArray<Glyph> m_Glyphs;     // empty
        float m_ShadowX;             // 0: shadow offset in pixels
        float m_ShadowY;             // 0
        float m_MaxAscent;           // 0: pixels above the baseline, over all glyphs
        float m_MaxDescent;          // 0: pixels below the baseline
        float m_SdfScale;            // 1.0: distance-field parameters
        float m_SdfOffset;           // 0
        float m_SdfOutline;          // 0
        float m_Alpha;               // 1.0: multiplies the face colour's alpha
        float m_OutlineAlpha;        // 1.0: multiplies the outline colour's alpha
        float m_ShadowAlpha;         // 1.0: multiplies the shadow colour's alpha
        uint32_t m_CacheWidth;       // 0: cache texture size in pixels
        uint32_t m_CacheHeight;      // 0
        uint8_t m_GlyphChannels;     // 1: bytes per pixel (1, 3 or 4)
        void* m_GlyphData;           // null: block of all bitmaps, from malloc; the font map
                                     // takes it (and frees it with free) whether the call succeeds or not
        uint32_t m_CacheCellWidth;   // 0: cache cell size in pixels
        uint32_t m_CacheCellHeight;  // 0
        uint8_t m_CacheCellPadding;  // 0: empty pixels around each glyph bitmap
        uint64_t m_GlyphDataSize;    // 0: bytes at m_GlyphData; glyphs are checked against it
    };

    // A font map over a new cache texture, or null when the font is refused
    // (channel count other than 1, 3 or 4: "Invalid channel count for glyph
    // data!"; a bad cache, cell or glyph: its own line). Takes params.m_GlyphData
    // either way and sets it to null.
    FontMap* NewFontMap(wyGraphics::Context* graphics_context, FontMapParams& params);
    // Reloads in place: new glyphs, metrics, glyph data, an empty cache of the
    // new size (the same texture, re-specified). False when the font is refused:
    // the font map stays as it was. Takes params.m_GlyphData either way.
    bool SetFontMap(FontMap* font_map, FontMapParams& params);
    // Frees glyph data, cells, glyphs and the cache texture; null is ignored.
    void DeleteFontMap(FontMap* font_map);
    wyGraphics::Texture* GetFontMapTexture(FontMap* font_map);
    // The default material of the font's texts; the font map does not own it.
    void SetFontMapMaterial(FontMap* font_map, Material* material);
    Material* GetFontMapMaterial(FontMap* font_map);

    // Fills params from a decoded font_map message: glyphs (outside the
    // cache), metrics, cache and cell sizes, the low bits of glyph_padding as
    // the padding, and a heap copy of glyph_data (null when empty). The
    // channel count is taken as the file states it. False when the copy
    // cannot be allocated (params then hold no glyph data).
    bool GetFontMapParams(const wyRenderWBX::FontMap* message, FontMapParams* params);
}

#endif
