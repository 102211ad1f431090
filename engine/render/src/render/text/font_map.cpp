/*
 * Builds and maintains a font's glyph table and the texture that caches its glyph bitmaps.
 * GetFontMapParams copies a font message into parameters, and NewFontMap or SetFontMap checks them
 * and takes over their glyph data. Text code then looks characters up with GetGlyph and places
 * them with AddGlyphToCache, which uploads one bitmap into one cell of a uniform grid. The cell
 * array points straight at entries in the glyph table, so the two have to be replaced together.
 * Frame numbers decide which cells may be reused.
 */
#include <stdlib.h>
#include <string.h>

#include <graphics/graphics.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "render/font.wbx.h"
#include "render/text/font_map_private.h"

namespace wyRender
{
    // The zero cache and cell sizes are refused by CheckParams, so they must be filled in before a
    // font can be made. The null glyph data pointer lets GetFontMapParams free it unconditionally
    // on first use.
    FontMapParams::FontMapParams()
        : m_ShadowX(0.0f)
        , m_ShadowY(0.0f)
        , m_MaxAscent(0.0f)
        , m_MaxDescent(0.0f)
        , m_SdfScale(1.0f)
        , m_SdfOffset(0.0f)
        , m_SdfOutline(0.0f)
        , m_Alpha(1.0f)
        , m_OutlineAlpha(1.0f)
        , m_ShadowAlpha(1.0f)
        , m_CacheWidth(0)
        , m_CacheHeight(0)
        , m_GlyphChannels(1)
        , m_GlyphData(0)
        , m_CacheCellWidth(0)
        , m_CacheCellHeight(0)
        , m_CacheCellPadding(0)
        , m_GlyphDataSize(0)
    {
    }

    namespace
    {
        // The cache texture's side is a 16-bit value in the graphics device.
        const uint32_t MAX_CACHE_SIDE = 0xffff;

        // Any other count, including 2 and 0, returns false and leaves *format unset, so callers
        // must test the result before using it.
        bool TextureFormatFromChannels(uint8_t channels, wyGraphics::TextureFormat* format)
        {
            switch (channels)
            {
            case 1: *format = wyGraphics::TEXTURE_FORMAT_LUMINANCE; return true;
            case 3: *format = wyGraphics::TEXTURE_FORMAT_RGB; return true;
            case 4: *format = wyGraphics::TEXTURE_FORMAT_RGBA; return true;
            default: return false;
            }
        }

        // Size of the stored bitmap, with padding on both sides: a width of 10 with padding 2
        // gives 14. The sum is 64-bit so that a large width plus padding cannot wrap to a small
        // number that seems to fit a cell.
        uint64_t BitmapWidth(const Glyph& g, uint8_t padding) { return (uint64_t)g.m_Width + 2u * padding; }
        // Ascent and descent together make the height: 12 + 4 with padding 2 gives 20 rows.
        uint64_t BitmapHeight(const Glyph& g, uint8_t padding) { return (uint64_t)g.m_Ascent + g.m_Descent + 2u * padding; }

        // Everything the cache and the uploads rely on, checked before any
        // state changes: a refused font leaves nothing half built.
        bool CheckParams(wyGraphics::Context* context, const FontMapParams& params, const void* glyph_data,
                         wyGraphics::TextureFormat* format)
        {
            if (!TextureFormatFromChannels(params.m_GlyphChannels, format))
            {
                wyLogError("Invalid channel count for glyph data!");
                return false;
            }
            // The clamp also keeps the later uint16_t casts lossless, both for the cache sides and
            // for glyph bitmaps, which must fit in a cell and so in the cache.
            uint32_t max_side = wyGraphics::GetMaxTextureSize(context);
            if (max_side > MAX_CACHE_SIDE)
                max_side = MAX_CACHE_SIDE;
            if (params.m_CacheWidth == 0 || params.m_CacheHeight == 0 || params.m_CacheWidth > max_side ||
                params.m_CacheHeight > max_side)
            {
                wyLogError("Invalid font: cache size %u x %u (each side 1 to %u)", params.m_CacheWidth, params.m_CacheHeight,
                           max_side);
                return false;
            }
            // CopyMetrics divides by the cell size, so zero must stop here. A cell larger than the
            // cache would give zero columns or rows, and AddGlyphToCache would then take a
            // remainder by zero.
            if (params.m_CacheCellWidth == 0 || params.m_CacheCellHeight == 0 ||
                params.m_CacheCellWidth > params.m_CacheWidth || params.m_CacheCellHeight > params.m_CacheHeight)
            {
                wyLogError("Invalid font: cache cell size %u x %u gives no cell in a %u x %u cache", params.m_CacheCellWidth,
                           params.m_CacheCellHeight, params.m_CacheWidth, params.m_CacheHeight);
                return false;
            }
            // The size field can outlive the pointer, because TakeGlyphData clears only the
            // pointer. Without data the size counts as 0, which refuses any glyph that has pixels
            // to upload.
            const uint64_t data_size = glyph_data ? params.m_GlyphDataSize : 0;
            const uint8_t padding = params.m_CacheCellPadding;
            for (uint32_t i = 0; i < params.m_Glyphs.Size(); ++i)
            {
                const Glyph& g = params.m_Glyphs[i];
                if (g.m_Width == 0)
                    continue; // never uploaded
                uint64_t w = BitmapWidth(g, padding), h = BitmapHeight(g, padding);
                if (w > params.m_CacheCellWidth || h > params.m_CacheCellHeight)
                {
                    wyLogError("Invalid font: glyph of character %u is %llu x %llu pixels, larger than a %u x %u cell",
                               g.m_Character, (unsigned long long)w, (unsigned long long)h, params.m_CacheCellWidth,
                               params.m_CacheCellHeight);
                    return false;
                }
                // Both sides are at most a cell, so the product cannot overflow.
                uint64_t size = w * h * params.m_GlyphChannels;
                // The offset is tested first so that the subtraction cannot wrap below zero. With
                // 1000 bytes of data and an offset of 900, 100 bytes remain, so a 120-byte bitmap
                // is refused. The size is computed from the dimensions, as the upload does, and
                // not read from the glyph's own m_GlyphDataSize.
                if (g.m_GlyphDataOffset > data_size || size > data_size - g.m_GlyphDataOffset)
                {
                    wyLogError("Invalid font: bitmap of character %u (offset %llu, %llu bytes) lies outside the glyph data (%llu bytes)",
                               g.m_Character, (unsigned long long)g.m_GlyphDataOffset, (unsigned long long)size,
                               (unsigned long long)data_size);
                    return false;
                }
            }
            return true;
        }

        // Returns a new table owned by the caller. Full capacity is reserved before the first Put
        // and nothing is added later, so pointers to its entries can be kept in the cache cells
        // for as long as the table lives.
        wyHashTable32<Glyph>* NewGlyphTable(const wyArray<Glyph>& glyphs)
        {
            uint32_t n = glyphs.Size();
            // One and a half buckets per glyph: 100 glyphs get 150. An empty font computes 0 and
            // is given 1 below, so lookups still have a bucket to search.
            uint32_t buckets = n + n / 2;
            wyHashTable32<Glyph>* table = new wyHashTable32<Glyph>();
            table->SetCapacity(buckets > 0 ? buckets : 1, n);
            for (uint32_t i = 0; i < n; ++i)
            {
                // Works on a copy and clears its cache state, since a new table goes with an empty
                // cell array. A leftover m_InCache would claim pixels that were never uploaded.
                Glyph g = glyphs[i];
                g.m_X = 0;
                g.m_Y = 0;
                g.m_InCache = 0;
                g.m_Frame = 0;
                table->Put(g.m_Character, g);
            }
            return table;
        }

        // Expects parameters that passed CheckParams. It must run before NewCells is called,
        // because the cell count comes from the columns and rows set here.
        void CopyMetrics(FontMap* f, const FontMapParams& params)
        {
            f->m_ShadowX = params.m_ShadowX;
            f->m_ShadowY = params.m_ShadowY;
            f->m_MaxAscent = params.m_MaxAscent;
            f->m_MaxDescent = params.m_MaxDescent;
            f->m_SdfScale = params.m_SdfScale;
            f->m_SdfOffset = params.m_SdfOffset;
            f->m_SdfOutline = params.m_SdfOutline;
            f->m_Alpha = params.m_Alpha;
            f->m_OutlineAlpha = params.m_OutlineAlpha;
            f->m_ShadowAlpha = params.m_ShadowAlpha;
            f->m_CacheWidth = params.m_CacheWidth;
            f->m_CacheHeight = params.m_CacheHeight;
            f->m_CacheCellWidth = params.m_CacheCellWidth;
            f->m_CacheCellHeight = params.m_CacheCellHeight;
            f->m_CacheCellPadding = params.m_CacheCellPadding;
            f->m_GlyphChannels = params.m_GlyphChannels;
            // Rounds down, so a remainder at the right or bottom edge stays unused: a cache 100
            // wide with cells 32 wide has 3 columns and 4 spare pixels.
            f->m_CacheColumns = params.m_CacheWidth / params.m_CacheCellWidth;
            f->m_CacheRows = params.m_CacheHeight / params.m_CacheCellHeight;
        }

        // The zeroed array means every cell starts as null, which AddGlyphToCache reads as free.
        Glyph** NewCells(uint32_t count)
        {
            Glyph** cells = (Glyph**)calloc(count, sizeof(Glyph*));
            WY_ASSERT(cells != 0);
            return cells;
        }

        // Specifies the whole cache texture, empty.
        void SpecifyCacheTexture(FontMap* f)
        {
            wyGraphics::TextureParams tp;
            tp.m_Format = f->m_TextureFormat;
            tp.m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
            tp.m_MagFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
            tp.m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
            tp.m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
            // No pixels are supplied here; each glyph's bitmap arrives later as a sub-update from
            // AddGlyphToCache.
            tp.m_Data = 0;
            tp.m_DataSize = 0;
            tp.m_Width = (uint16_t)f->m_CacheWidth;
            tp.m_Height = (uint16_t)f->m_CacheHeight;
            wyGraphics::SetTexture(f->m_Texture, tp);
        }

        // Moves ownership of the buffer out of the parameters, so whoever holds them cannot free
        // it a second time. The size field is left alone because CheckParams still needs it.
        void TakeGlyphData(FontMapParams& params, void** out)
        {
            *out = params.m_GlyphData;
            params.m_GlyphData = 0;
        }
    }

    // Returns null if the parameters are refused. The glyph data is consumed either way: freed on
    // refusal, otherwise kept until the font is changed or deleted. It must come from malloc or be
    // null, since it is released with free.
    FontMap* NewFontMap(wyGraphics::Context* graphics_context, FontMapParams& params)
    {
        void* glyph_data;
        TakeGlyphData(params, &glyph_data);
        wyGraphics::TextureFormat format;
        if (!CheckParams(graphics_context, params, glyph_data, &format))
        {
            free(glyph_data);
            return 0;
        }

        FontMap* f = new FontMap();
        // Fields not assigned below start at zero, among them m_Material, which stays null until
        // SetFontMapMaterial is called.
        memset((void*)f, 0, sizeof(*f));
        f->m_GraphicsContext = graphics_context;
        f->m_Glyphs = NewGlyphTable(params.m_Glyphs);
        CopyMetrics(f, params);
        f->m_GlyphData = glyph_data;
        f->m_TextureFormat = format;
        f->m_CacheCells = NewCells(f->m_CacheColumns * f->m_CacheRows);
        f->m_CacheCursor = 0;

        wyGraphics::TextureCreationParams tcp;
        tcp.m_Type = wyGraphics::TEXTURE_TYPE_2D;
        tcp.m_Width = (uint16_t)f->m_CacheWidth;
        tcp.m_Height = (uint16_t)f->m_CacheHeight;
        tcp.m_OriginalWidth = (uint16_t)f->m_CacheWidth;
        tcp.m_OriginalHeight = (uint16_t)f->m_CacheHeight;
        f->m_Texture = wyGraphics::NewTexture(graphics_context, tcp);
        SpecifyCacheTexture(f);
        return f;
    }

    // Replaces the contents of an existing font while keeping its texture object and material, so
    // handles to those remain usable. On refusal it returns false with the font unchanged, but the
    // new glyph data has still been consumed. On success, Glyph pointers obtained earlier from
    // GetGlyph become invalid.
    bool SetFontMap(FontMap* f, FontMapParams& params)
    {
        WY_ASSERT(f);
        void* glyph_data;
        TakeGlyphData(params, &glyph_data);
        wyGraphics::TextureFormat format;
        if (!CheckParams(f->m_GraphicsContext, params, glyph_data, &format))
        {
            free(glyph_data);
            return false;
        }

        wyHashTable32<Glyph>* glyphs = NewGlyphTable(params.m_Glyphs);
        delete f->m_Glyphs;
        f->m_Glyphs = glyphs;
        free(f->m_GlyphData);
        f->m_GlyphData = glyph_data;
        // The old cells point into the table just deleted, so they must go as well; keeping them
        // would make the next eviction write to freed memory.
        free(f->m_CacheCells);
        CopyMetrics(f, params);
        f->m_TextureFormat = format;
        f->m_CacheCells = NewCells(f->m_CacheColumns * f->m_CacheRows);
        // The cell count may have changed: start the walk over.
        f->m_CacheCursor = 0;
        // The size or format may differ from before, so the whole texture is specified again.
        // Every glyph in the new table is marked as not cached, so each is uploaded afresh when
        // needed.
        SpecifyCacheTexture(f);
        return true;
    }

    // Accepts null. The material is not released here, as the font only stores the pointer it was
    // given.
    void DeleteFontMap(FontMap* f)
    {
        if (!f)
            return;
        free(f->m_GlyphData);
        free(f->m_CacheCells);
        delete f->m_Glyphs;
        if (f->m_Texture)
            wyGraphics::DeleteTexture(f->m_Texture);
        delete f;
    }

    wyGraphics::Texture* GetFontMapTexture(FontMap* f) { return f->m_Texture; }
    void SetFontMapMaterial(FontMap* f, Material* material) { f->m_Material = material; }
    Material* GetFontMapMaterial(FontMap* f) { return f->m_Material; }

    // Falls back to '~' for a character the font lacks, and returns null if that is missing too,
    // so callers must check. The pointer refers to the table entry itself and lasts until
    // SetFontMap or DeleteFontMap.
    Glyph* GetGlyph(FontMap* f, uint32_t character)
    {
        Glyph* g = f->m_Glyphs->Get(character);
        return g ? g : f->m_Glyphs->Get('~');
    }

    // Expects a glyph from this font's table with a non-zero width, since CheckParams skips the
    // bounds checks for the others, and one not already cached. A glyph held by two cells would
    // lose its m_InCache flag when either was reused.
    bool AddGlyphToCache(FontMap* f, uint32_t frame, Glyph* glyph)
    {
        const uint32_t cell_count = f->m_CacheColumns * f->m_CacheRows;
        // The search resumes just after the last cell handed out and wraps round, so cells are
        // reused in turn. The cell count is at least 1 because CheckParams requires a cell to fit
        // in the cache.
        const uint32_t start = f->m_CacheCursor;
        uint32_t i = start;
        do
        {
            Glyph* held = f->m_CacheCells[i];
            // A cell is free if it is empty or its glyph was last stamped in another frame. Glyphs
            // stamped with the current frame keep their cells, as their pixels may still be needed
            // for drawing.
            if (!held || held->m_Frame != frame)
            {
                // The evicted glyph must learn that its pixels are gone, or it would be drawn with
                // the new glyph's bitmap.
                if (held)
                    held->m_InCache = 0;
                f->m_CacheCursor = (i + 1) % cell_count;
                f->m_CacheCells[i] = glyph;
                // Cells are numbered row by row. With 4 columns and cells of 32 x 40, cell 5 is
                // column 1, row 1, so its corner is at x 32, y 40.
                glyph->m_X = (int32_t)((i % f->m_CacheColumns) * f->m_CacheCellWidth);
                glyph->m_Y = (int32_t)((i / f->m_CacheColumns) * f->m_CacheCellHeight);
                glyph->m_Frame = frame;
                glyph->m_InCache = 1;

                const uint8_t p = f->m_CacheCellPadding;
                wyGraphics::TextureParams tp;
                tp.m_Format = f->m_TextureFormat;
                tp.m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
                tp.m_MagFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
                tp.m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
                tp.m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
                // Only the glyph's rectangle is written, leaving the other cells in the texture
                // intact.
                tp.m_SubUpdate = true;
                tp.m_X = (uint32_t)glyph->m_X;
                tp.m_Y = (uint32_t)glyph->m_Y;
                // Checked at creation against the cell, so these fit.
                tp.m_Width = (uint16_t)BitmapWidth(*glyph, p);
                tp.m_Height = (uint16_t)BitmapHeight(*glyph, p);
                tp.m_Data = (const uint8_t*)f->m_GlyphData + glyph->m_GlyphDataOffset;
                tp.m_DataSize = (uint32_t)tp.m_Width * tp.m_Height * f->m_GlyphChannels;
                wyGraphics::SetTexture(f->m_Texture, tp);
                return true;
            }
            i = (i + 1) % cell_count;
        } while (i != start);
        // The walk came back to its start, so every cell holds a glyph of this frame. Neither the
        // cursor nor the glyph has been changed, and a call with a later frame number can succeed.
        wyLogError("Out of available cache cells! Consider increasing cache_width or cache_height for the font.");
        return false;
    }

    // Copies the values without judging them; CheckParams does that later. The same params may be
    // filled again, since old glyphs and data are dropped first. Returns false only when the glyph
    // data cannot be allocated, leaving a null pointer and a size of 0.
    bool GetFontMapParams(const wyRenderWBX::FontMap* message, FontMapParams* params)
    {
        const uint32_t n = message->m_Glyphs.m_ArrayCount;
        params->m_Glyphs.SetSize(0);
        if (params->m_Glyphs.Capacity() < n)
            params->m_Glyphs.SetCapacity(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            const wyRenderWBX::FontMap::Glyph& src = message->m_Glyphs[i];
            Glyph g;
            // Clears the cache fields, which the message does not supply.
            memset(&g, 0, sizeof(g));
            g.m_Character = src.m_Character;
            g.m_Width = src.m_Width;
            g.m_Advance = src.m_Advance;
            g.m_LeftBearing = src.m_LeftBearing;
            g.m_Ascent = src.m_Ascent;
            g.m_Descent = src.m_Descent;
            g.m_GlyphDataOffset = src.m_GlyphDataOffset;
            g.m_GlyphDataSize = src.m_GlyphDataSize;
            params->m_Glyphs.Push(g);
        }
        params->m_ShadowX = message->m_ShadowX;
        params->m_ShadowY = message->m_ShadowY;
        params->m_MaxAscent = message->m_MaxAscent;
        params->m_MaxDescent = message->m_MaxDescent;
        params->m_SdfScale = message->m_SdfScale;
        params->m_SdfOffset = message->m_SdfOffset;
        params->m_SdfOutline = message->m_SdfOutline;
        params->m_Alpha = message->m_Alpha;
        params->m_OutlineAlpha = message->m_OutlineAlpha;
        params->m_ShadowAlpha = message->m_ShadowAlpha;
        params->m_CacheWidth = message->m_CacheWidth;
        params->m_CacheHeight = message->m_CacheHeight;
        // A count beyond a byte must not wrap into a valid one.
        params->m_GlyphChannels = message->m_GlyphChannels > 0xff ? 0 : (uint8_t)message->m_GlyphChannels;
        params->m_CacheCellWidth = message->m_CacheCellWidth;
        params->m_CacheCellHeight = message->m_CacheCellHeight;
        params->m_CacheCellPadding = (uint8_t)message->m_GlyphPadding;

        // Releases data from an earlier fill that no font took over. After NewFontMap or
        // SetFontMap the pointer is already null and this does nothing.
        free(params->m_GlyphData);
        params->m_GlyphData = 0;
        params->m_GlyphDataSize = 0;
        const uint32_t size = message->m_GlyphData.m_ArrayCount;
        if (size > 0)
        {
            // The params get their own copy, so the message may be released before the font is
            // created.
            void* copy = malloc(size);
            if (!copy)
                return false;
            memcpy(copy, message->m_GlyphData.m_Data, size);
            params->m_GlyphData = copy;
            params->m_GlyphDataSize = size;
        }
        return true;
    }
}
