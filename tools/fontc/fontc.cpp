// fontc: rasterises a TrueType/OpenType font with FreeType at one pixel
// size into a compiled font (font_map message), one channel of 8-bit
// coverage per pixel, for the characters 32 to 126.
//
//   fontc <font file> <output> <size px> <cache width> <cache height> <material path>
//
// The cache cell is the largest glyph bitmap with its padding; a cache that
// cannot hold one cell is refused. Exit status 0 on success, 1 on failure
// with one line on standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include <wbx/wbx_codec.h>

#include <render/font.wbx.h>

namespace
{
    const uint32_t FIRST_CHARACTER = 32;
    const uint32_t LAST_CHARACTER = 126;
    // One empty pixel around each bitmap keeps linear filtering from
    // reaching into the neighbouring cell.
    const uint32_t PADDING = 1;

    bool ParseSize(const char* text, uint32_t max, uint32_t* out)
    {
        char* end = 0;
        unsigned long value = strtoul(text, &end, 10);
        if (!*text || *end || value == 0 || value > max)
            return false;
        *out = (uint32_t)value;
        return true;
    }

    struct Bitmap
    {
        uint32_t m_Width, m_Ascent, m_Descent;
        std::vector<uint8_t> m_Pixels; // padded, rows from the top
    };

    // The glyph's coverage bitmap with padding. The box always contains the
    // baseline (ascent and descent are never negative), so marks that sit
    // wholly above or below it get empty rows.
    Bitmap Rasterise(FT_GlyphSlot slot)
    {
        const FT_Bitmap& b = slot->bitmap;
        Bitmap out;
        out.m_Width = b.width;
        int32_t top = slot->bitmap_top, rows = (int32_t)b.rows;
        out.m_Ascent = top > 0 ? (uint32_t)top : 0;
        out.m_Descent = rows - top > 0 ? (uint32_t)(rows - top) : 0;
        if (out.m_Width == 0 || rows == 0)
        {
            out.m_Width = 0;
            return out;
        }
        uint32_t w = out.m_Width + 2 * PADDING, h = out.m_Ascent + out.m_Descent + 2 * PADDING;
        out.m_Pixels.assign((size_t)w * h, 0);
        // A bitmap whose top lies below the baseline starts that far down.
        uint32_t first_row = PADDING + (top < 0 ? (uint32_t)(-top) : 0);
        for (int32_t y = 0; y < rows; ++y)
        {
            const uint8_t* src = b.buffer + (ptrdiff_t)y * b.pitch;
            memcpy(&out.m_Pixels[(size_t)(first_row + y) * w + PADDING], src, b.width);
        }
        return out;
    }
}

int main(int argc, char** argv)
{
    uint32_t size = 0, cache_width = 0, cache_height = 0;
    if (argc != 7 || !ParseSize(argv[3], 1024, &size) || !ParseSize(argv[4], 65535, &cache_width) ||
        !ParseSize(argv[5], 65535, &cache_height))
    {
        fprintf(stderr, "usage: fontc <font file> <output> <size px> <cache width> <cache height> <material path>\n");
        return 1;
    }
    const char* font_path = argv[1];
    const char* output = argv[2];

    FT_Library library;
    if (FT_Init_FreeType(&library))
    {
        fprintf(stderr, "fontc: FreeType could not start\n");
        return 1;
    }
    FT_Face face;
    if (FT_New_Face(library, font_path, 0, &face))
    {
        fprintf(stderr, "fontc: cannot read font %s\n", font_path);
        FT_Done_FreeType(library);
        return 1;
    }
    if (FT_Set_Pixel_Sizes(face, 0, size))
    {
        fprintf(stderr, "fontc: %s has no size %u\n", font_path, size);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return 1;
    }

    std::vector<wyRenderWBX::FontMap::Glyph> glyphs;
    std::vector<uint8_t> data;
    uint32_t cell_width = 0, cell_height = 0;
    for (uint32_t c = FIRST_CHARACTER; c <= LAST_CHARACTER; ++c)
    {
        FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
            continue;
        Bitmap bitmap = Rasterise(face->glyph);
        wyRenderWBX::FontMap::Glyph g;
        memset(&g, 0, sizeof(g));
        g.m_Character = c;
        g.m_Width = bitmap.m_Width;
        g.m_Advance = (float)face->glyph->advance.x / 64.0f;
        g.m_LeftBearing = (float)face->glyph->bitmap_left;
        g.m_Ascent = bitmap.m_Ascent;
        g.m_Descent = bitmap.m_Descent;
        g.m_GlyphDataOffset = data.size();
        g.m_GlyphDataSize = bitmap.m_Pixels.size();
        data.insert(data.end(), bitmap.m_Pixels.begin(), bitmap.m_Pixels.end());
        if (bitmap.m_Width > 0)
        {
            uint32_t w = bitmap.m_Width + 2 * PADDING, h = bitmap.m_Ascent + bitmap.m_Descent + 2 * PADDING;
            if (w > cell_width)
                cell_width = w;
            if (h > cell_height)
                cell_height = h;
        }
        glyphs.push_back(g);
    }
    const float max_ascent = (float)(face->size->metrics.ascender >> 6);
    const float max_descent = (float)(-face->size->metrics.descender >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    if (cell_width > cache_width || cell_height > cache_height)
    {
        fprintf(stderr, "fontc: a %u x %u cache cannot hold one %u x %u glyph cell\n", cache_width, cache_height, cell_width,
                cell_height);
        return 1;
    }

    wyRenderWBX::FontMap font;
    memset(&font, 0, sizeof(font));
    font.m_Glyphs.m_Data = glyphs.data();
    font.m_Glyphs.m_ArrayCount = (uint32_t)glyphs.size();
    font.m_Material = argv[6];
    font.m_MaxAscent = max_ascent;
    font.m_MaxDescent = max_descent;
    font.m_ImageFormat = wyRenderWBX::TYPE_BITMAP;
    font.m_SdfScale = 1.0f;
    font.m_CacheWidth = cache_width;
    font.m_CacheHeight = cache_height;
    font.m_GlyphPadding = PADDING;
    font.m_CacheCellWidth = cell_width;
    font.m_CacheCellHeight = cell_height;
    font.m_GlyphChannels = 1;
    font.m_GlyphData.m_Data = data.data();
    font.m_GlyphData.m_ArrayCount = (uint32_t)data.size();
    font.m_Alpha = 1.0f;
    font.m_OutlineAlpha = 1.0f;
    font.m_ShadowAlpha = 1.0f;
    if (wyWBX::SaveMessageToFile(&font, wyRenderWBX::FontMap::m_WBXDescriptor, output) != wyWBX::RESULT_OK)
    {
        fprintf(stderr, "fontc: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
