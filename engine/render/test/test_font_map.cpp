/*
 * Builds font maps, fills their glyph caches and reloads them, for good and for damaged fonts. The
 * small fonts are described by a FontSpec, which the fixture turns into FontMapParams or directly
 * into a font map; the last test takes its parameters from a font file instead. Results are read
 * from the font map's own fields, from the recorded texture uploads and from captured log lines. A
 * full upload sets up the cache texture and a sub upload brings in one glyph. The record keeps
 * growing within a test, so it is cleared before a step whose uploads are counted.
 */
#include <gtest/gtest.h>

#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>

#include "font_fixture.h"
#include "render/font.wbx.h"
#include "render/font_map.h"
#include "render/text/font_map_private.h"
#include <wytest/log_capture.h>

using namespace wyRenderTest;

// TEST_F takes the suite name from the fixture class, so this alias makes the tests appear as
// FontMap. The plain name therefore means the fixture here, and the engine type has to be written
// wyRender::FontMap.
typedef FontTest FontMap;

TEST(FontMapParams, ConstructorSetsEveryField)
{
    // Factors such as the alphas and the SDF scale start at 1, offsets and sizes at 0. The zero
    // cache and cell sizes are no usable defaults: NewFontMap refuses them, as RefusesDamagedFonts
    // shows, so a caller has to fill them in.
    wyRender::FontMapParams p;
    EXPECT_EQ(0u, p.m_Glyphs.Size());
    EXPECT_EQ(0.0f, p.m_ShadowX);
    EXPECT_EQ(0.0f, p.m_ShadowY);
    EXPECT_EQ(0.0f, p.m_MaxAscent);
    EXPECT_EQ(0.0f, p.m_MaxDescent);
    EXPECT_EQ(1.0f, p.m_SdfScale);
    EXPECT_EQ(0.0f, p.m_SdfOffset);
    EXPECT_EQ(0.0f, p.m_SdfOutline);
    EXPECT_EQ(1.0f, p.m_Alpha);
    EXPECT_EQ(1.0f, p.m_OutlineAlpha);
    EXPECT_EQ(1.0f, p.m_ShadowAlpha);
    EXPECT_EQ(0u, p.m_CacheWidth);
    EXPECT_EQ(0u, p.m_CacheHeight);
    EXPECT_EQ(1u, p.m_GlyphChannels);
    EXPECT_EQ(nullptr, p.m_GlyphData);
    EXPECT_EQ(0u, p.m_CacheCellWidth);
    EXPECT_EQ(0u, p.m_CacheCellHeight);
    EXPECT_EQ(0u, p.m_CacheCellPadding);
    EXPECT_EQ(0u, p.m_GlyphDataSize);
}

TEST_F(FontMap, CreatesAnEmptyCacheTexture)
{
    FontSpec spec;
    spec.m_Channels = 4;
    wyRender::FontMap* f = NewFont(spec);
    ASSERT_NE(nullptr, f);
    ASSERT_NE(nullptr, wyRender::GetFontMapTexture(f));
    EXPECT_EQ(wyGraphics::TEXTURE_FORMAT_RGBA, f->m_TextureFormat);
    // The cache is 64 x 64 with cells of 16 x 16, so 64 / 16 = 4 columns and 4 rows.
    EXPECT_EQ(4u, f->m_CacheColumns);
    EXPECT_EQ(4u, f->m_CacheRows);
    // Creation makes one full upload and no sub upload: glyphs enter the texture only when they
    // are added to the cache.
    ASSERT_EQ(1u, Uploads().size());
    EXPECT_FALSE(Uploads()[0].m_Sub);
    EXPECT_EQ(64, Uploads()[0].m_Width);
    EXPECT_EQ(64, Uploads()[0].m_Height);
    EXPECT_EQ(nullptr, wyRender::GetFontMapMaterial(f));
    // Any non-null address will do as a material, because the test only compares the pointer it
    // gets back.
    wyRender::Material* material = (wyRender::Material*)&spec;
    wyRender::SetFontMapMaterial(f, material);
    EXPECT_EQ(material, wyRender::GetFontMapMaterial(f));
    // A missing character falls back to '~'.
    EXPECT_EQ((uint32_t)'~', wyRender::GetGlyph(f, 'q')->m_Character);
}

// Fonts are outside input: every damage is refused with a line before
// anything is built, and the glyph data is freed (the leak check sees it).
TEST_F(FontMap, RefusesDamagedFonts)
{
    struct Case
    {
        const char* m_Name;
        // A lambda without captures converts to this plain function pointer, so each row can carry
        // its own damage.
        void (*m_Damage)(wyRender::FontMapParams&);
        const char* m_Line;
    };
    // Some values aim at arithmetic that wraps. An offset of ~0ull - 4 is 2^64 - 5, so adding a
    // bitmap of 5 bytes or more gives a small end that would look valid. A descent of 0xfffffff0
    // is 2^32 - 16 and makes a 32-bit height sum wrap in the same way. A width of 15 fits the
    // 16-pixel cell only until the 2 extra pixels are added, and a 65-pixel cell in a 64-pixel
    // cache gives 64 / 65 = 0 columns. The row without glyph data leaves the size set, so the null
    // pointer itself has to be noticed.
    const Case cases[] = {
        {"2 channels", [](wyRender::FontMapParams& p) { p.m_GlyphChannels = 2; }, "Invalid channel count for glyph data!"},
        {"0 channels", [](wyRender::FontMapParams& p) { p.m_GlyphChannels = 0; }, "Invalid channel count for glyph data!"},
        {"offset past the data", [](wyRender::FontMapParams& p) { p.m_Glyphs[1].m_GlyphDataOffset = p.m_GlyphDataSize + 1; },
         "lies outside the glyph data"},
        {"bitmap ends past the data", [](wyRender::FontMapParams& p) { p.m_GlyphDataSize -= 1; }, "lies outside the glyph data"},
        {"offset near 2^64", [](wyRender::FontMapParams& p) { p.m_Glyphs[0].m_GlyphDataOffset = ~0ull - 4; },
         "lies outside the glyph data"},
        {"bitmap wider than a cell", [](wyRender::FontMapParams& p) { p.m_Glyphs[0].m_Width = 15; }, "larger than a 16 x 16 cell"},
        {"bitmap taller than a cell", [](wyRender::FontMapParams& p) { p.m_Glyphs[0].m_Descent = 0xfffffff0u; },
         "larger than a 16 x 16 cell"},
        {"cell width 0", [](wyRender::FontMapParams& p) { p.m_CacheCellWidth = 0; }, "gives no cell"},
        {"cell height 0", [](wyRender::FontMapParams& p) { p.m_CacheCellHeight = 0; }, "gives no cell"},
        {"cells wider than the cache", [](wyRender::FontMapParams& p) { p.m_CacheCellWidth = 65; }, "gives no cell"},
        {"cache width 0", [](wyRender::FontMapParams& p) { p.m_CacheWidth = 0; }, "Invalid font: cache size 0 x 64"},
        {"cache beyond the device", [](wyRender::FontMapParams& p) { p.m_CacheHeight = 8192; }, "Invalid font: cache size 64 x 8192"},
        {"no glyph data", [](wyRender::FontMapParams& p) { free(p.m_GlyphData); p.m_GlyphData = 0; },
         "lies outside the glyph data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wyRender::FontMapParams params;
        // Each case needs fresh parameters, since NewFontMap takes over the glyph data even when
        // it refuses the font.
        MakeParams(FontSpec(), &params);
        c.m_Damage(params);
        // Capturing starts after the parameters are made, so the single line counted below comes
        // from NewFontMap.
        wytest::LogCapture log;
        EXPECT_EQ(nullptr, wyRender::NewFontMap(m_Context, params));
        // The cleared pointer tells the caller that the data is no longer its to free.
        EXPECT_EQ(nullptr, params.m_GlyphData);
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_TRUE(log.Contains("ERROR:RENDER: ")) << log.Lines()[0];
        EXPECT_TRUE(log.Contains(c.m_Line)) << log.Lines()[0];
    }
    // Checked once after the loop: no case got as far as creating a texture.
    EXPECT_TRUE(Uploads().empty());
}

TEST_F(FontMap, GlyphsWithoutBitmapNeedNoData)
{
    FontSpec spec;
    // A font with nothing but a space has no bitmap to read, unlike the damaged font above whose
    // glyphs need data that is gone.
    spec.m_Characters = " ";
    EXPECT_NE(nullptr, NewFont(spec));
}

// 65 distinct glyphs into 64 cells: each glyph in order takes the next cell.
TEST_F(FontMap, CacheFillsCellsInOrderAndEvictsFromTheCursor)
{
    // 256 / 32 = 8 columns and 8 rows, which makes the 64 cells.
    FontSpec spec;
    spec.m_CacheWidth = 256;
    spec.m_CacheHeight = 256;
    spec.m_CellWidth = 32;
    spec.m_CellHeight = 32;
    std::vector<uint32_t> codes;
    for (uint32_t i = 0; i < 65; ++i)
        codes.push_back(0x100 + i);
    wyRender::FontMap* f = NewFont(spec, &codes);
    ASSERT_NE(nullptr, f);
    // Drops the full upload made at creation, leaving room for the glyph uploads alone.
    Uploads().clear();

    wytest::LogCapture log;
    // The frame number stays the same for all 65 glyphs. A cell used in the current frame may not
    // be evicted, which is why the last glyph finds no place.
    uint32_t frame = 1;
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_TRUE(wyRender::AddGlyphToCache(f, frame, wyRender::GetGlyph(f, codes[i])));
    EXPECT_TRUE(log.Lines().empty());
    wyRender::Glyph* last = wyRender::GetGlyph(f, codes[64]);
    EXPECT_FALSE(wyRender::AddGlyphToCache(f, frame, last));
    EXPECT_FALSE(last->m_InCache);
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("ERROR:RENDER: Out of available cache cells! Consider increasing cache_width or cache_height for the font.\n",
              log.Lines()[0]);

    std::vector<Upload> uploads = SubUploads();
    ASSERT_EQ(64u, uploads.size());
    for (uint32_t i = 0; i < 64; ++i)
    {
        SCOPED_TRACE(i);
        // Cells run along a row first. For i = 10, 10 % 8 = 2 gives x = 64 and 10 / 8 = 1 gives y
        // = 32.
        EXPECT_EQ((int32_t)(i % 8) * 32, uploads[i].m_X);
        EXPECT_EQ((int32_t)(i / 8) * 32, uploads[i].m_Y);
        EXPECT_EQ((int32_t)WIDTH + 2, uploads[i].m_Width);
        EXPECT_EQ((int32_t)(ASCENT + DESCENT) + 2, uploads[i].m_Height);
        // The first byte identifies the glyph: the one at index i carries i + 1, so a wrong data
        // offset would show up here.
        EXPECT_EQ((uint8_t)(i + 1), uploads[i].m_FirstByte);
    }

    // Next frame: the walk starts at the cursor (cell 0), so the glyph left
    // out takes cell 0 and the glyph it evicted takes cell 1.
    Uploads().clear();
    frame = 2;
    ASSERT_TRUE(wyRender::AddGlyphToCache(f, frame, last));
    wyRender::Glyph* first = wyRender::GetGlyph(f, codes[0]);
    // Eviction has to clear the flag of the glyph that loses its cell; otherwise that glyph would
    // be taken as cached while its pixels are gone.
    EXPECT_FALSE(first->m_InCache);
    ASSERT_TRUE(wyRender::AddGlyphToCache(f, frame, first));
    EXPECT_FALSE(wyRender::GetGlyph(f, codes[1])->m_InCache);
    uploads = SubUploads();
    ASSERT_EQ(2u, uploads.size());
    EXPECT_EQ(0, uploads[0].m_X);
    EXPECT_EQ(65, uploads[0].m_FirstByte);
    EXPECT_EQ(32, uploads[1].m_X);
    EXPECT_EQ(1, uploads[1].m_FirstByte);
    EXPECT_EQ(2u, f->m_CacheCursor);
    // Still the one line from frame 1, so evicting glyphs of an older frame is not reported as an
    // error.
    EXPECT_EQ(1u, log.Lines().size());
}

TEST_F(FontMap, ReloadTakesTheNewFontAndEmptiesTheCache)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    wyGraphics::Texture* texture = wyRender::GetFontMapTexture(f);
    // Moves the cursor off cell 0, so the check for a cursor of 0 after the reload means
    // something.
    ASSERT_TRUE(wyRender::AddGlyphToCache(f, 1, wyRender::GetGlyph(f, 'a')));
    Uploads().clear();

    FontSpec next;
    next.m_Characters = "xyz~";
    next.m_CacheWidth = 32;
    next.m_CacheHeight = 16;
    wyRender::FontMapParams params;
    MakeParams(next, &params);
    params.m_MaxAscent = 20.0f;
    ASSERT_TRUE(wyRender::SetFontMap(f, params));
    EXPECT_EQ(nullptr, params.m_GlyphData);
    // The texture object is reused, so a pointer obtained before the reload still names this
    // font's texture.
    EXPECT_EQ(texture, wyRender::GetFontMapTexture(f));
    EXPECT_EQ(20.0f, f->m_MaxAscent);
    // 'a' is not in the new font, so the lookup now gives the fallback glyph.
    EXPECT_EQ((uint32_t)'~', wyRender::GetGlyph(f, 'a')->m_Character);
    EXPECT_EQ((uint32_t)'x', wyRender::GetGlyph(f, 'x')->m_Character);
    EXPECT_FALSE(wyRender::GetGlyph(f, 'x')->m_InCache);
    // 32 / 16 = 2 columns and 16 / 16 = 1 row.
    EXPECT_EQ(2u, f->m_CacheColumns * f->m_CacheRows);
    EXPECT_EQ(0u, f->m_CacheCursor);
    ASSERT_EQ(1u, Uploads().size());
    EXPECT_FALSE(Uploads()[0].m_Sub);
    EXPECT_EQ(32, Uploads()[0].m_Width);
    EXPECT_EQ(16, Uploads()[0].m_Height);

    // Two cells: the cursor stays below the new count.
    ASSERT_TRUE(wyRender::AddGlyphToCache(f, 1, wyRender::GetGlyph(f, 'x')));
    ASSERT_TRUE(wyRender::AddGlyphToCache(f, 1, wyRender::GetGlyph(f, 'y')));
    // The cursor went 0, 1 and then wrapped to 0 instead of reaching 2, which would lie past the
    // last cell.
    EXPECT_EQ(0u, f->m_CacheCursor);
}

TEST_F(FontMap, RefusedReloadKeepsTheOldFont)
{
    wyRender::FontMap* f = NewFont(FontSpec());
    ASSERT_NE(nullptr, f);
    ASSERT_TRUE(wyRender::AddGlyphToCache(f, 1, wyRender::GetGlyph(f, 'a')));
    Uploads().clear();

    struct Case
    {
        const char* m_Name;
        void (*m_Damage)(wyRender::FontMapParams&);
    };
    const Case cases[] = {
        {"2 channels", [](wyRender::FontMapParams& p) { p.m_GlyphChannels = 2; }},
        {"offset past the data", [](wyRender::FontMapParams& p) { p.m_Glyphs[0].m_GlyphDataOffset = 1u << 20; }},
        {"cell size 0", [](wyRender::FontMapParams& p) { p.m_CacheCellHeight = 0; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        FontSpec next;
        // The new font has neither 'a' nor '~', and its ascent of 99 is unlike the old one. If any
        // of it were applied before the refusal, the checks below would notice.
        next.m_Characters = "xyz";
        wyRender::FontMapParams params;
        MakeParams(next, &params);
        params.m_MaxAscent = 99.0f;
        c.m_Damage(params);
        wytest::LogCapture log;
        EXPECT_FALSE(wyRender::SetFontMap(f, params));
        EXPECT_EQ(nullptr, params.m_GlyphData);
        EXPECT_EQ(1u, log.Lines().size());

        EXPECT_EQ((float)ASCENT, f->m_MaxAscent);
        wyRender::Glyph* a = wyRender::GetGlyph(f, 'a');
        ASSERT_NE(nullptr, a);
        EXPECT_EQ((uint32_t)'a', a->m_Character);
        EXPECT_TRUE(a->m_InCache);
        // The cell and the glyph lookup must still agree on one address. A glyph table replaced
        // without its cells would break this.
        EXPECT_EQ(a, f->m_CacheCells[0]);
        EXPECT_EQ((uint32_t)'~', wyRender::GetGlyph(f, 'x')->m_Character);
    }
    EXPECT_TRUE(Uploads().empty());
    // The old glyph data still uploads.
    ASSERT_TRUE(wyRender::AddGlyphToCache(f, 2, wyRender::GetGlyph(f, 'b')));
    ASSERT_EQ(1u, SubUploads().size());
    // 'b' is the second character, so its bitmap starts with 2; the old data and its offsets are
    // still in use.
    EXPECT_EQ(2, SubUploads()[0].m_FirstByte);
}

// The font tool's DejaVu Sans through the decoder and GetFontMapParams.
TEST_F(FontMap, BuildsFromTheToolsFontFile)
{
    wyWBX::RegisterAllTypes();
    void* message = 0;
    ASSERT_EQ(wyWBX::RESULT_OK,
              wyWBX::LoadMessageFromFile(WY_FONT_FIXTURE, wyRenderWBX::FontMap::m_WBXDescriptor, &message));
    wyRenderWBX::FontMap* font = (wyRenderWBX::FontMap*)message;
    EXPECT_STREQ("/builtins/fonts/font.materialc", font->m_Material);

    wyRender::FontMapParams params;
    ASSERT_TRUE(wyRender::GetFontMapParams(font, &params));
    EXPECT_EQ(font->m_Glyphs.m_ArrayCount, params.m_Glyphs.Size());
    EXPECT_EQ(1u, params.m_GlyphChannels);
    EXPECT_EQ(1u, params.m_CacheCellPadding);
    EXPECT_EQ(256u, params.m_CacheWidth);
    EXPECT_EQ((uint64_t)font->m_GlyphData.m_ArrayCount, params.m_GlyphDataSize);
    EXPECT_GT(params.m_MaxAscent, 10.0f);
    wyRender::FontMap* f = wyRender::NewFontMap(m_Context, params);
    ASSERT_NE(nullptr, f);
    // This font was not made through the fixture's NewFont, so it is added to the fixture's list
    // by hand.
    m_Fonts.push_back(f);
    wyRender::Glyph* h = wyRender::GetGlyph(f, 'H');
    // The character is compared because a missing glyph would come back as the fallback and not as
    // null.
    ASSERT_EQ((uint32_t)'H', h->m_Character);
    EXPECT_GT(h->m_Width, 0u);
    EXPECT_FALSE(h->m_InCache);
    EXPECT_EQ(0u, wyRender::GetGlyph(f, ' ')->m_Width);

    // Counts that do not fit a byte are not cut into a valid one.
    font->m_GlyphChannels = 257;
    ASSERT_TRUE(wyRender::GetFontMapParams(font, &params));
    EXPECT_EQ(0u, params.m_GlyphChannels);
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, wyRender::NewFontMap(m_Context, params));
    EXPECT_TRUE(log.Contains("Invalid channel count for glyph data!"));
    // Freed last, because font points into this message.
    wyWBX::FreeMessage(message);
}
