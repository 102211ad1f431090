// The GUI scene and GUI script kinds: a scene description loads what it
// names (a texture set apart from a plain texture), gives it all back when
// a load fails or the resource goes, and is rebuilt in place; a GUI script
// with fewer module files than modules is refused at preload; a script
// reload re-runs the chunk in the same script object.
#include <unistd.h>

#include <gui/gui.h>
#include <gui/gui_script.h>
#include <resource/resource_preloader.h>
#include <wylib/hash.h>

#include "render_kinds_fixture.h"

#include "gamesys/resources/res_gui.h"
#include "gamesys/resources/res_textureset.h"

namespace
{
    // What the scenes under test may hold; none is held after a case. (The
    // script context keeps the Lua modules a script required.)
    const char* const DEPENDENCIES[] = {
        "/gui/gui.materialc",    "/gui/main.gui_scriptc", "/font/a.fontc",        "/sprite/t.texturec",
        "/gui/walk.texturesetc", "/rig/full.rigscenec",   "/rig/three.skeletonc",
    };

    // Every game-system kind over a GUI library context in the harness's
    // script context, on the recording device.
    struct GuiResourceTest : public gstest::RenderKindsTest
    {
        // Owned by the fixture: made in RegisterResourceKinds, deleted in BeforeScriptFinalize,
        // and null outside that span.
        wyGui::Context* m_GuiLib = nullptr;

        // The GUI library needs the script context, so it is made from m_Script here. m_Gui gets
        // its GUI and script contexts before the base class registers the kinds and its render
        // context after that call; keep this order.
        void RegisterResourceKinds() override
        {
            wyGui::NewContextParams params;
            params.m_ScriptContext = m_Script->Get();
            m_GuiLib = wyGui::NewContext(&params);
            // A failure returns from this override before the base registration runs.
            ASSERT_NE(nullptr, m_GuiLib);
            m_Gui.m_GuiContext = m_GuiLib;
            m_Gui.m_ScriptContext = m_Script->Get();
            gstest::RenderKindsTest::RegisterResourceKinds();
            m_Gui.m_RenderContext = m_RenderContext;
        }

        void SetUp() override
        {
            gstest::RenderKindsTest::SetUp();
            // The font's cache texture is checked against the limit an open window reports.
            wyGraphics::WindowParams window;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
            m_WindowOpen = true;
            // Two sets of programs are written because a GUI scene can bring in a font, whose
            // material lies under /font, besides its own material under /gui.
            for (const char* program : {"/gui/v.vpc", "/gui/f.fpc", "/font/v.vpc", "/font/f.fpc"})
                WriteProgram(program, "void main() {}\n");
        }

        // The order matters: release what the test held, check that nothing is left, then let the
        // base class take the factory down. The check is skipped when set up failed before there
        // was a factory.
        void TearDown() override
        {
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            m_Held.clear();
            if (m_Factory)
                ExpectNothingHeld();
            gstest::RenderKindsTest::TearDown();
        }

        // Deleting the GUI library takes the script context as an argument, so it has to happen in
        // this hook, while that context is still alive. The null check covers a set up that
        // stopped before the library was made.
        void BeforeScriptFinalize() override
        {
            gstest::RenderKindsTest::BeforeScriptFinalize();
            if (m_GuiLib)
                wyGui::DeleteContext(m_GuiLib, m_Script->Get());
            m_GuiLib = nullptr;
        }

        // Used at tear down and also between the cases of the failed load test, where it ties a
        // leaked reference to the case that caused it. The path is printed with a failure because
        // the loop goes on through the whole list.
        void ExpectNothingHeld()
        {
            for (const char* path : DEPENDENCIES)
                EXPECT_EQ(0u, RefCount(path)) << path;
        }

        // Overwrites the file under path with the fixture's bytes. A resource already loaded from
        // that path keeps its contents until ReloadResource is called.
        void Replace(const char* path, const char* fixture)
        {
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + path, wytest::ReadFile(m_Dir.Path() + fixture)));
        }

        // A failed get is reported but does not stop the test, so callers assert that the result
        // is not null before reading through it.
        wyGameSystem::GuiSceneResource* Scene(const char* path)
        {
            void* resource = nullptr;
            EXPECT_EQ(wyResource::RESULT_OK, Get(path, &resource)) << path;
            return (wyGameSystem::GuiSceneResource*)resource;
        }

        // A global of the GUI scripts' Lua state as a string ("nil" when unset).
        std::string Global(const char* name)
        {
            // The value must be nil, a string or a number, since lua_tostring gives null for other
            // types. A number is converted, so a count of 1 reads as "1".
            lua_State* L = wyGui::GetLuaState(m_GuiLib);
            lua_getglobal(L, name);
            // Copied into a std::string before the pop, because Lua may collect the string once it
            // is off the stack.
            std::string value = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
            lua_pop(L, 1);
            return value;
        }

        // Runs the init of a scene made from script and reads what it left in "ran".
        std::string RunInit(wyGui::Script* script)
        {
            // The script is attached before InitScene, which is what calls its init. The scene can
            // be deleted before "ran" is read because the global belongs to the Lua state of the
            // GUI context and outlives the scene. It also stays set between calls until another
            // init overwrites it.
            wyGui::NewSceneParams params;
            wyGui::Scene* scene = wyGui::NewScene(m_GuiLib, &params);
            wyGui::SetSceneScript(scene, script);
            EXPECT_EQ(wyGui::RESULT_OK, wyGui::InitScene(scene));
            wyGui::DeleteScene(scene);
            return Global("ran");
        }
    };
}

TEST_F(GuiResourceTest, SceneWithoutScriptLoadsWhatItNames)
{
    wyGameSystem::GuiSceneResource* scene = Scene("/gui/full.guic");
    ASSERT_NE(nullptr, scene);
    // A scene without a script has a null script and an empty path, not a null path, so m_Path can
    // be compared as a string either way.
    EXPECT_EQ(nullptr, scene->m_Script);
    EXPECT_STREQ("", scene->m_Path);
    EXPECT_EQ(m_GuiLib, scene->m_GuiContext);
    // Loaded gives the object the factory keeps under that path, so equal pointers show that the
    // scene refers to the shared resource and not to a copy.
    EXPECT_EQ(Loaded("/gui/gui.materialc"), scene->m_Material);
    ASSERT_EQ(1u, scene->m_FontMaps.Size());
    EXPECT_EQ(Loaded("/font/a.fontc"), scene->m_FontMaps[0]);
    ASSERT_EQ(1u, scene->m_RigScenes.Size());
    EXPECT_EQ(Loaded("/rig/full.rigscenec"), scene->m_RigScenes[0]);

    // The plain texture and the texture set are told apart by their kind.
    ASSERT_EQ(2u, scene->m_GuiTextureSets.Size());
    // A null m_TextureSet marks a plain texture. Both kinds of entry fill m_Texture, so code that
    // needs just the texture can treat them alike.
    EXPECT_EQ(nullptr, scene->m_GuiTextureSets[0].m_TextureSet);
    EXPECT_EQ(Loaded("/sprite/t.texturec"), scene->m_GuiTextureSets[0].m_Texture);
    wyGameSystem::TextureSetResource* set = scene->m_GuiTextureSets[1].m_TextureSet;
    EXPECT_EQ(Loaded("/gui/walk.texturesetc"), set);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(set->m_Texture, scene->m_GuiTextureSets[1].m_Texture);
    // Entry 0 holds one reference and the loaded texture set holds the other. Entry 1 reaches the
    // same texture through its set without a further reference, or the count would be 3.
    EXPECT_EQ(2u, RefCount("/sprite/t.texturec")) << "the scene's and the texture set's";
    EXPECT_EQ(1u, RefCount("/gui/walk.texturesetc"));

    // The description is kept whole, the camelCase fields and defaults among it.
    const wyGuiWBX::SceneDesc* desc = scene->m_SceneDesc;
    ASSERT_EQ(3u, desc->m_Nodes.m_ArrayCount);
    EXPECT_EQ(16u, desc->m_MaxNodes);
    const wyGuiWBX::NodeDesc& box = desc->m_Nodes.m_Data[0];
    const wyGuiWBX::NodeDesc& pie = desc->m_Nodes.m_Data[1];
    // The name has two parts: the texture entry "atlas" and the animation "walk" in it, the same
    // two names the next test uses separately.
    EXPECT_STREQ("atlas/walk", box.m_Texture);
    EXPECT_EQ(wyGuiWBX::NodeDesc::PIEBOUNDS_ELLIPSE, box.m_OuterBounds);
    EXPECT_EQ(32, box.m_PerimeterVertices);
    EXPECT_FLOAT_EQ(360.0f, box.m_PieFillAngle);
    EXPECT_FLOAT_EQ(1.0f, box.m_Alpha);
    EXPECT_TRUE(box.m_ClippingVisible);
    EXPECT_EQ(wyGuiWBX::NodeDesc::PIEBOUNDS_RECTANGLE, pie.m_OuterBounds);
    EXPECT_FLOAT_EQ(4.0f, pie.m_InnerRadius);
    EXPECT_EQ(8, pie.m_PerimeterVertices);
    EXPECT_FLOAT_EQ(90.0f, pie.m_PieFillAngle);
    EXPECT_STREQ("box", pie.m_Parent);
    ASSERT_EQ(1u, desc->m_Layouts.m_ArrayCount);
    EXPECT_EQ(1u, desc->m_Layouts.m_Data[0].m_Nodes.m_ArrayCount);
}

// Builds a GUI scene by hand from the loaded resource, then plays animations by name, to show that
// the texture set entry is enough for the GUI library to find them.
TEST_F(GuiResourceTest, TextureSetEntryMakesItsAnimationsAvailable)
{
    wyGameSystem::GuiSceneResource* resource = Scene("/gui/full.guic");
    ASSERT_NE(nullptr, resource);
    wyGui::NewSceneParams params;
    // The callback goes into the parameters before NewScene. It is how the GUI library looks up an
    // animation in a texture set, whose type belongs to the game system.
    params.m_FetchTextureSetAnimCallback = wyGameSystem::FetchGuiTextureSetAnim;
    wyGui::Scene* scene = wyGui::NewScene(m_GuiLib, &params);
    const wyGuiWBX::SceneDesc* desc = resource->m_SceneDesc;
    // One index serves two arrays: the name comes from the description and the texture from the
    // resource. Loading must therefore keep the entries in the order of the description, or names
    // would be paired with the wrong textures.
    for (uint32 i = 0; i < resource->m_GuiTextureSets.Size(); ++i)
    {
        const wyGameSystem::GuiSceneTextureSet& entry = resource->m_GuiTextureSets[i];
        ASSERT_EQ(wyGui::RESULT_OK,
                  wyGui::AddTexture(scene, desc->m_Textures.m_Data[i].m_Name, entry.m_Texture, entry.m_TextureSet,
                                    wyGraphics::GetOriginalTextureWidth(entry.m_Texture),
                                    wyGraphics::GetOriginalTextureHeight(entry.m_Texture)));
    }
    wyGui::HNode node = wyGui::NewNode(scene, Vectormath::Aos::Point3(0.0f), Vectormath::Aos::Vector3(1.0f),
                                       wyGui::NODE_TYPE_BOX);
    ASSERT_NE(0u, node);

    // The node needs its texture before an animation is played, since the name is looked up in the
    // set behind that texture.
    ASSERT_EQ(wyGui::RESULT_OK, wyGui::SetNodeTexture(scene, node, "atlas"));
    EXPECT_EQ(wyGui::RESULT_OK, wyGui::PlayNodeFlipbookAnim(scene, node, "walk", nullptr, nullptr, nullptr));
    EXPECT_EQ(wyHashString64("walk"), wyGui::GetNodeFlipbookAnimId(scene, node));
    m_Log.Clear();
    // Two failures are told apart: a name missing from the set gives RESULT_RESOURCE_NOT_FOUND
    // with a warning, while a node whose texture has no set gives RESULT_INVALID_REQUEST.
    EXPECT_EQ(wyGui::RESULT_RESOURCE_NOT_FOUND,
              wyGui::PlayNodeFlipbookAnim(scene, node, "run", nullptr, nullptr, nullptr));
    EXPECT_EQ(1u, Lines("WARNING:GUI: The animation").size());

    // A plain texture has no animations to play.
    ASSERT_EQ(wyGui::RESULT_OK, wyGui::SetNodeTexture(scene, node, "plain"));
    EXPECT_EQ(wyGui::RESULT_INVALID_REQUEST,
              wyGui::PlayNodeFlipbookAnim(scene, node, "walk", nullptr, nullptr, nullptr));
    // The scene was given texture pointers owned by the resource, so it goes before TearDown
    // releases that resource.
    wyGui::DeleteScene(scene);
}

TEST_F(GuiResourceTest, FailedLoadGivesBackWhatItTook)
{
    struct Case
    {
        const char* m_Path;
        wyResource::Result m_Result;
        const char* m_Line; // null: the factory's own
    } cases[] = {
        {"/gui/missing_font.guic", wyResource::RESULT_RESOURCE_NOT_FOUND, nullptr},
        {"/gui/material_texture.guic", wyResource::RESULT_FORMAT_ERROR,
         "ERROR:GAMESYS: /gui/gui.materialc is neither a texture nor a texture set."},
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        EXPECT_EQ(c.m_Result, Get(c.m_Path)) << c.m_Path;
        if (c.m_Line)
        {
            EXPECT_EQ(1u, Lines(c.m_Line).size()) << c.m_Line;
        }
        EXPECT_EQ(0u, RefCount(c.m_Path));
        // In the second case gui.materialc is loaded and then refused as a texture, so the
        // reference taken to find out its kind has to be returned as well.
        ExpectNothingHeld();
    }
}

// Two reloads of one scene object: the first fails and must leave it untouched, the second
// succeeds and must swap everything. The same pointer is read throughout, so the object may not
// move.
TEST_F(GuiResourceTest, SceneRecreateReplacesTheContentsInPlace)
{
    wyGameSystem::GuiSceneResource* scene = Scene("/gui/full.guic");
    ASSERT_NE(nullptr, scene);
    const std::string original = wytest::ReadFile(m_Dir.Path() + "/gui/full.guic");

    // A failed recreate keeps the old contents and references.
    Replace("/gui/full.guic", "/gui/missing_font.guic");
    EXPECT_EQ(wyResource::RESULT_RESOURCE_NOT_FOUND, wyResource::ReloadResource(m_Factory, "/gui/full.guic", nullptr));
    EXPECT_EQ(nullptr, scene->m_Script);
    EXPECT_EQ(1u, scene->m_FontMaps.Size());
    EXPECT_EQ(2u, scene->m_GuiTextureSets.Size());
    // Still the scene's and the set's, as after the first load. The failed attempt neither dropped
    // these references nor kept extra ones.
    EXPECT_EQ(2u, RefCount("/sprite/t.texturec"));
    EXPECT_EQ(1u, RefCount("/rig/full.rigscenec"));
    EXPECT_EQ(0u, RefCount("/gui/main.gui_scriptc"));

    Replace("/gui/full.guic", "/gui/scripted.guic");
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/gui/full.guic", nullptr));
    EXPECT_EQ(scene, Loaded("/gui/full.guic"));
    EXPECT_EQ(Loaded("/gui/main.gui_scriptc"), scene->m_Script);
    EXPECT_STREQ("/gui/main.gui_scriptc", scene->m_Path);
    // The new description names none of these, so empty lists show that the contents are replaced
    // and not added to.
    EXPECT_EQ(0u, scene->m_FontMaps.Size());
    EXPECT_EQ(0u, scene->m_GuiTextureSets.Size());
    EXPECT_EQ(0u, scene->m_RigScenes.Size());
    EXPECT_EQ(0u, scene->m_SceneDesc->m_Nodes.m_ArrayCount);
    // The texture drops from 2 to 0 in one reload: the scene gives back its own reference, and the
    // texture set gives back the other when it goes.
    for (const char* gone : {"/font/a.fontc", "/sprite/t.texturec", "/gui/walk.texturesetc", "/rig/full.rigscenec"})
        EXPECT_EQ(0u, RefCount(gone)) << gone;
    // Expected to stay at one across the reload: the new contents hold a reference and the old
    // contents gave theirs back.
    EXPECT_EQ(1u, RefCount("/gui/gui.materialc"));
    EXPECT_EQ(1u, RefCount("/gui/main.gui_scriptc"));
    ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/gui/full.guic", original));
}

TEST_F(GuiResourceTest, ShortResourcesListIsRefusedAtPreload)
{
    wyResource::HPreloader preloader = wyResource::NewPreloader(m_Factory, "/gui/short_resources.gui_scriptc");
    wyResource::Result r = wyResource::RESULT_PENDING;
    // Bounded, so a preload that stays pending fails the result check below instead of looping
    // forever.
    for (int i = 0; i < 10000 && r == wyResource::RESULT_PENDING; ++i)
    {
        r = wyResource::UpdatePreloader(preloader, 1000);
        if (r == wyResource::RESULT_PENDING)
            usleep(100);
    }
    wyResource::DeletePreloader(preloader);
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, r);
    EXPECT_EQ(nullptr, Loaded("/util.luac")) << "no hint was given";
    std::vector<std::string> lines =
        Lines("ERROR:GAMESYS: The GUI script /gui/short_resources.gui_scriptc requires 2 modules but names the files "
              "of 1.");
    // Counted before the Get below, which loads the same bad file a second time.
    EXPECT_EQ(1u, lines.size());

    // The same file must also be refused when it is asked for directly, without a preloader.
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/gui/short_resources.gui_scriptc"));
    EXPECT_EQ(0u, RefCount("/gui/short_resources.gui_scriptc"));
}

TEST_F(GuiResourceTest, ScriptReloadRerunsTheChunkInPlace)
{
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/gui/main.gui_scriptc", &resource));
    wyGui::Script* script = (wyGui::Script*)resource;
    // The script counts its own runs in a global. Loading runs the chunk once, so this is "1", and
    // the reload below makes it "2".
    EXPECT_EQ("1", Global("runs"));
    EXPECT_EQ("one", RunInit(script));
    EXPECT_EQ(1u, RefCount("/util.luac"));

    Replace("/gui/main.gui_scriptc", "/gui/main_two.gui_scriptc");
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/gui/main.gui_scriptc", nullptr));
    // Scenes hold the script by pointer, so the same object has to carry the new callbacks.
    EXPECT_EQ(script, Loaded("/gui/main.gui_scriptc"));
    EXPECT_EQ("2", Global("runs")) << "the chunk ran again in the same Lua state";
    EXPECT_EQ("two", RunInit(script));

    // A chunk that does not compile leaves the script's callbacks as they were.
    Replace("/gui/main.gui_scriptc", "/gui/broken.gui_scriptc");
    // The compile fails before the chunk could run, so no callback is replaced and the init from
    // the second version still works.
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, wyResource::ReloadResource(m_Factory, "/gui/main.gui_scriptc", nullptr));
    EXPECT_EQ("two", RunInit(script));

    // Cleared so that the one line counted below comes from this create and not from the failed
    // reload above. Here the broken file is loaded under its own path, so no earlier script exists
    // to fall back on.
    m_Log.Clear();
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/gui/broken.gui_scriptc"));
    EXPECT_EQ(1u, Lines("ERROR:GUI: Error compiling script").size());
    EXPECT_EQ(0u, RefCount("/gui/broken.gui_scriptc"));
}
