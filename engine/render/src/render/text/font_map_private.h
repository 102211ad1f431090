// The font map's record and the glyph cache, seen by the text renderer.
#ifndef WY_RENDER_FONT_MAP_PRIVATE_H
#define WY_RENDER_FONT_MAP_PRIVATE_H

#include <stdint.h>

#include <graphics/graphics.h>
#include <wylib/hashtable.h>

#include "render/font_map.h"

namespace wyRender
{
    struct FontMap
    {
        wyGraphics::Context* m_GraphicsContext;
        wyGraphics::Texture* m_Texture;
        Material* m_Material;
        // By pointer, so that a reload builds the new table beside the old
        // one; glyph pointers (cache cells) stay valid until the next reload.
        wyHashTable32<Glyph>* m_Glyphs;
        float m_ShadowX, m_ShadowY;
        float m_MaxAscent, m_MaxDescent;
        float m_SdfScale, m_SdfOffset, m_SdfOutline;
        float m_Alpha, m_OutlineAlpha, m_ShadowAlpha;
        uint32_t m_CacheWidth, m_CacheHeight;
        void* m_GlyphData;
        Glyph** m_CacheCells;   // columns x rows, null when free
        uint32_t m_CacheCursor; // next cell to try; always below the cell count
        uint32_t m_CacheColumns, m_CacheRows;
        wyGraphics::TextureFormat m_TextureFormat;
        uint32_t m_CacheCellWidth, m_CacheCellHeight;
        uint8_t m_CacheCellPadding;
        uint8_t m_GlyphChannels;
    };

    // The glyph of character, else the glyph of '~', else null.
    Glyph* GetGlyph(FontMap* font_map, uint32_t character);
    // Places glyph in a cache cell and uploads its bitmap; frame is the text
    // frame being drawn, whose glyphs are never evicted. False when no cell
    // is free (an error line; the glyph stays uncached).
    bool AddGlyphToCache(FontMap* font_map, uint32_t frame, Glyph* glyph);
}

#endif
