// The font map kind: a reload changes the glyphs of the same font map; a
// reload whose material is missing or whose font the renderer refuses
// changes nothing and keeps every reference count; a create the renderer
// refuses gives -13 with the renderer's line.
#include <render/font_map.h>
#include <render/text_render.h>
#include <resource/resource_preloader.h>

#include "render_kinds_fixture.h"

namespace
{
    // Every game-system kind, the font and material kinds among them, on the
    // recording device.
    struct FontResourceTest : public gstest::RenderKindsTest
    {
        // The base set up comes first because the window is opened on its m_GraphicsContext. If an
        // assertion here fails, googletest skips the test body but still runs TearDown, so
        // TearDown has to cope with a half-made fixture.
        void SetUp() override
        {
            gstest::RenderKindsTest::SetUp();
            // The cache texture's size is checked against the device's
            // limit, which an open window reports.
            wyGraphics::WindowParams window;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
            m_WindowOpen = true;
            WriteProgram("/font/v.vpc", "void main() {}\n");
            WriteProgram("/font/f.fpc", "void main() {}\n");
        }

        // The held resources go first, then the counts are checked, and the base tear down comes
        // last because Release and RefCount both need the factory. m_Factory is null when set up
        // stopped before making it.
        void TearDown() override
        {
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            m_Held.clear();
            // The font map gave its material back.
            if (m_Factory)
            {
                // Both materials must be at zero whichever one the font named last. After the
                // reload test, for example, the font map ends on other.materialc, and
                // text.materialc was already given back during the test.
                for (const char* material : {"/font/text.materialc", "/font/other.materialc"})
                    EXPECT_EQ(0u, RefCount(material)) << material;
            }
            gstest::RenderKindsTest::TearDown();
        }

        // Changes the file on disk and nothing else; the loaded font map follows when
        // ReloadResource is called for the same path. A failed assertion leaves this helper, not
        // the calling test.
        void Replace(const char* path, const char* fixture)
        {
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + path, wytest::ReadFile(m_Dir.Path() + fixture)));
        }

        // The layout arguments are the same for each call, so two results differ only through the
        // text or the glyphs the font map holds at that moment. The metrics are returned by value
        // and stay usable after a reload.
        static wyRender::TextMetrics Measure(wyRender::FontMap* font_map, const char* text)
        {
            wyRender::TextMetrics metrics;
            wyRender::GetTextMetrics(font_map, text, 0.0f, false, 1.0f, 0.0f, &metrics);
            return metrics;
        }
    };
}

TEST_F(FontResourceTest, ReloadKeepsTheFontMapAndChangesItsGlyphs)
{
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/font/a.fontc", &resource));
    wyRender::FontMap* font_map = (wyRender::FontMap*)resource;
    // Kept from before the reloads, to tell whether the font map still points at the same material
    // object afterwards.
    wyRender::Material* material = wyRender::GetFontMapMaterial(font_map);
    EXPECT_EQ(Loaded("/font/text.materialc"), material);
    // The test never gets the material itself, so this one reference is the font map's.
    EXPECT_EQ(1u, RefCount("/font/text.materialc"));
    wyRender::TextMetrics before = Measure(font_map, "AA");
    EXPECT_FLOAT_EQ(2.0f, before.m_MaxAscent);

    Replace("/font/a.fontc", "/font/ab.fontc");
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/font/a.fontc", nullptr));
    // Holders of the font map keep a raw pointer across a reload, so the object must stay at its
    // address while its contents change.
    EXPECT_EQ(font_map, Loaded("/font/a.fontc"));
    wyRender::TextMetrics after = Measure(font_map, "AA");
    EXPECT_FLOAT_EQ(3.0f, after.m_MaxAscent);
    EXPECT_GT(after.m_Width, before.m_Width) << "the wider advance of the new 'A'";
    EXPECT_GT(Measure(font_map, "AAB").m_Width, after.m_Width) << "'B' is new";
    // The same material path: the same material, one reference.
    EXPECT_EQ(material, wyRender::GetFontMapMaterial(font_map));
    // Two here would mean the reload took the material again without giving back the earlier
    // reference; zero would mean it gave back one too many.
    EXPECT_EQ(1u, RefCount("/font/text.materialc"));

    Replace("/font/a.fontc", "/font/other_material.fontc");
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/font/a.fontc", nullptr));
    EXPECT_EQ(Loaded("/font/other.materialc"), wyRender::GetFontMapMaterial(font_map));
    EXPECT_EQ(1u, RefCount("/font/other.materialc"));
    EXPECT_EQ(0u, RefCount("/font/text.materialc")) << "the old material is given back";
}

// All cases run against one loaded font map, so a reference leaked by one case would still show in
// the counts of the next.
TEST_F(FontResourceTest, FailedReloadChangesNothing)
{
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/font/a.fontc", &resource));
    wyRender::FontMap* font_map = (wyRender::FontMap*)resource;
    wyRender::Material* material = wyRender::GetFontMapMaterial(font_map);
    const wyRender::TextMetrics before = Measure(font_map, "AA");
    const std::string original = wytest::ReadFile(m_Dir.Path() + "/font/a.fontc");

    struct Case
    {
        const char* m_From; // null: bytes that do not decode
        wyResource::Result m_Result;
        // Null where no particular log line is checked.
        const char* m_Line;
    } cases[] = {
        {"/font/missing_material.fontc", wyResource::RESULT_RESOURCE_NOT_FOUND, nullptr},
        {"/font/two_channels.fontc", wyResource::RESULT_FORMAT_ERROR, "ERROR:RENDER: Invalid channel count for glyph data!"},
        {nullptr, wyResource::RESULT_FORMAT_ERROR, "ERROR:GAMESYS: The file /font/a.fontc could not be read."},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so that the count of one below covers this reload alone.
        m_Log.Clear();
        if (c.m_From)
            Replace("/font/a.fontc", c.m_From);
        else
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/font/a.fontc", "\xff\xff\xff"));
        EXPECT_EQ(c.m_Result, wyResource::ReloadResource(m_Factory, "/font/a.fontc", nullptr))
            << (c.m_From ? c.m_From : "garbage");
        // Put back before the checks, so the file agrees with the loaded font map again whatever
        // they find.
        ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/font/a.fontc", original));
        if (c.m_Line)
        {
            EXPECT_EQ(1u, Lines(c.m_Line).size()) << c.m_Line;
        }

        EXPECT_EQ(font_map, Loaded("/font/a.fontc"));
        EXPECT_EQ(material, wyRender::GetFontMapMaterial(font_map));
        const wyRender::TextMetrics now = Measure(font_map, "AA");
        EXPECT_FLOAT_EQ(before.m_Width, now.m_Width) << "the old glyphs stay";
        EXPECT_FLOAT_EQ(before.m_MaxAscent, now.m_MaxAscent);
        EXPECT_EQ(1u, RefCount("/font/a.fontc"));
        EXPECT_EQ(1u, RefCount("/font/text.materialc"));
        EXPECT_EQ(0u, RefCount("/font/nowhere.materialc"));
    }
}

// None of these fonts is loaded beforehand, so each Get goes through create, not through a reload
// of an existing font map.
TEST_F(FontResourceTest, FailedCreateStoresNothingAndGivesTheMaterialBack)
{
    struct Case
    {
        const char* m_Font;
        wyResource::Result m_Result;
        const char* m_Line;
    } cases[] = {
        // The renderer refuses the font.
        {"/font/two_channels.fontc", wyResource::RESULT_FORMAT_ERROR,
         "ERROR:RENDER: Invalid channel count for glyph data!"},
        {"/font/missing_material.fontc", wyResource::RESULT_RESOURCE_NOT_FOUND, nullptr},
        // A path of another kind is not used as a material.
        {"/font/font_as_material.fontc", wyResource::RESULT_FORMAT_ERROR,
         "ERROR:GAMESYS: /font/a.fontc is not a materialc resource."},
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        void* resource = nullptr;
        // This asks the factory directly. The pointer starts as null, so the next check shows that
        // a failed get hands out no resource.
        EXPECT_EQ(c.m_Result, wyResource::Get(m_Factory, c.m_Font, &resource)) << c.m_Font;
        EXPECT_EQ(nullptr, resource);
        if (c.m_Line)
        {
            EXPECT_EQ(1u, Lines(c.m_Line).size()) << c.m_Line;
        }
        EXPECT_EQ(0u, RefCount(c.m_Font));
        // Matters for the last case, where a.fontc is loaded as if it were the material and then
        // refused: that reference has to be given back too.
        EXPECT_EQ(0u, RefCount("/font/a.fontc")) << c.m_Font;
        EXPECT_EQ(0u, RefCount("/font/text.materialc")) << c.m_Font << ": the material is given back";
    }
}

TEST_F(FontResourceTest, PreloaderLoadsTheFontAfterItsMaterial)
{
    wyResource::HPreloader preloader = wyResource::NewPreloader(m_Factory, "/font/a.fontc");
    wyResource::Result r = wyResource::RESULT_PENDING;
    // The loop is bounded, so a preload that never finishes ends as RESULT_PENDING and fails the
    // assertion below instead of hanging. With 100 microseconds of sleep per pending round, 10000
    // rounds wait at least one second.
    for (int i = 0; i < 10000 && r == wyResource::RESULT_PENDING; ++i)
    {
        r = wyResource::UpdatePreloader(preloader, 1000);
        if (r == wyResource::RESULT_PENDING)
            usleep(100);
    }
    ASSERT_EQ(wyResource::RESULT_OK, r);
    void* font_map = nullptr;
    // The test takes its own reference while the preloader still exists. Once the preloader is
    // deleted, the counts of one below show that it left no reference of its own behind.
    ASSERT_EQ(wyResource::RESULT_OK, Get("/font/a.fontc", &font_map));
    wyResource::DeletePreloader(preloader);
    EXPECT_EQ(Loaded("/font/text.materialc"), wyRender::GetFontMapMaterial((wyRender::FontMap*)font_map));
    EXPECT_EQ(1u, RefCount("/font/text.materialc"));
    EXPECT_EQ(1u, RefCount("/font/a.fontc"));
}
