// The GUI component: scenes built from their descriptions (textures with a
// flipbook animation, parents, layouts) and the descriptions it refuses,
// messages, input and script reloads reaching the scene's script, and the
// vertices its render writes into the world's client array.
#include <math.h>

#include <string>
#include <vector>

#include <gui/gui.h>
#include <gui/gui_script.h>
#include <render/display_profiles.h>
#include <rig/rig.h>
#include <script/script.h>
#include <wylib/hash.h>

#include "render_kinds_fixture.h"

#include "gamesys/components/comp_gui.h"
#include "gamesys/resources/res_gui.h"

namespace
{
    // Every game-system kind over a GUI library context that has the
    // component's callbacks, on the recording device with a window open.
    struct GuiComponentTest : public gstest::RenderKindsTest
    {
        // Both contexts are owned here. They are made before the resource kinds are registered and
        // freed at two different points of the teardown, the GUI one first because it was given
        // the rig one.
        wyGui::Context* m_GuiLib = nullptr;
        wyRig::RigContext* m_Rig = nullptr;

        // The order matters: the rig context goes into the GUI parameters, and both must be in
        // m_Gui by the time the base class registers the kinds with it. An ASSERT that fails here
        // returns early and leaves the later contexts null, which the teardown allows for.
        void RegisterResourceKinds() override
        {
            wyRig::NewContextParams rig;
            rig.m_Context = &m_Rig;
            rig.m_MaxRigInstanceCount = 16;
            ASSERT_EQ(wyRig::RESULT_OK, wyRig::NewContext(rig));
            m_Gui.m_RigContext = m_Rig;
            wyGui::NewContextParams params;
            params.m_RigContext = m_Rig;
            params.m_ScriptContext = m_Script->Get();
            params.m_GetURLCallback = wyGameSystem::GuiGetURLCallback;
            params.m_GetUserDataCallback = wyGameSystem::GuiGetUserDataCallback;
            params.m_ResolvePathCallback = wyGameSystem::GuiResolvePathCallback;
            params.m_GetTextMetricsCallback = wyGameSystem::GuiGetTextMetricsCallback;
            // The starting window is 1280 x 720, wider than high, so a scene that has display
            // profiles begins in its landscape layout. The resize case relies on that.
            params.m_PhysicalWidth = 1280;
            params.m_PhysicalHeight = 720;
            params.m_DefaultProjectWidth = 1280;
            params.m_DefaultProjectHeight = 720;
            m_GuiLib = wyGui::NewContext(&params);
            ASSERT_NE(nullptr, m_GuiLib);
            wyGui::InitializeScript(m_GuiLib);
            m_Gui.m_GuiContext = m_GuiLib;
            m_Gui.m_ScriptContext = m_Script->Get();
            gstest::RenderKindsTest::RegisterResourceKinds();
        }

        void SetUp() override
        {
            gstest::RenderKindsTest::SetUp();
            // A failed ASSERT in the base SetUp returns from that function alone, so without this
            // check the code below would go on with contexts that may not exist.
            if (HasFatalFailure())
                return;
            wyGraphics::WindowParams window;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
            m_WindowOpen = true;
            for (const char* program : {"/gui/v.vpc", "/gui/f.fpc", "/font/v.vpc", "/font/f.fpc"})
                WriteProgram(program, "void main() {}\n");
            // The folder of the files written by the cases.
            m_Dir.Write("/t/.keep", "");
        }

        // The GUI library's Lua side has to be finalized while the script context is still alive,
        // and DeleteContext takes that context too. The pointer may be null here when the setup
        // stopped early.
        void BeforeScriptFinalize() override
        {
            gstest::RenderKindsTest::BeforeScriptFinalize();
            if (m_GuiLib)
            {
                wyGui::FinalizeScript(m_GuiLib);
                wyGui::DeleteContext(m_GuiLib, m_Script->Get());
            }
            m_GuiLib = nullptr;
        }

        void TearDown() override
        {
            gstest::RenderKindsTest::TearDown();
            // The rig context is deleted after the base teardown, since the GUI context and m_Gui
            // hold its pointer until then.
            if (m_Rig)
                wyRig::DeleteContext(m_Rig);
            m_Rig = nullptr;
        }

        // A GUI script of source.
        void WriteScript(const std::string& path, const std::string& source)
        {
            // The source becomes a quoted string in protobuf text format, so a quote or backslash
            // gets a backslash in front and a line break becomes the two characters \n. For
            // example, the text a = "b" is written as a = \"b\". A raw line break would end the
            // string too early.
            std::string escaped;
            for (char c : source)
            {
                if (c == '"' || c == '\\')
                    escaped += '\\';
                if (c == '\n')
                    escaped += "\\n";
                else
                    escaped += c;
            }
            // The path is put in unescaped, so it must hold no quote or backslash. It doubles as
            // the script's file name.
            Encode(path, "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                   "source { script: \"" + escaped + "\" filename: \"" + path + "\" }\n");
        }

        // A scene of material "/gui/gui.materialc" with the given text (nodes, textures and the rest).
        void WriteScene(const std::string& path, const std::string& text, const std::string& script = "")
        {
            // The script and material fields are already set here, so text must not set them
            // again. Without a script the field is written as an empty string.
            Encode(path, "gui/gui.proto", "wyGuiWBX.SceneDesc",
                   "script: \"" + script + "\"\nmaterial: \"/gui/gui.materialc\"\n" + text);
        }

        // A collection name of count game objects "/g0".. each with a component "gui" of scene.
        void WriteCollection(const std::string& path, const char* name, const std::string& scene, uint32 count = 1)
        {
            // The instances share one prototype, written next to the collection. With path
            // "/t/c.collectionc" and a count of 2 that gives "/t/c.collectionc.goc" with the
            // instances "/g0" and "/g1".
            const std::string go = path + ".goc";
            Encode(go, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
                   "components { id: \"gui\" component: \"" + scene + "\" }\n");
            std::string text = std::string("name: \"") + name + "\"\n";
            for (uint32 i = 0; i < count; ++i)
                text += "instances { id: \"/g" + std::to_string(i) + "\" prototype: \"" + go + "\" }\n";
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc", text);
        }

        // The collection's GUI world.
        wyGameSystem::GuiWorld* World(wyGameObject::Collection* c)
        {
            // The world is found in two steps, from the "guic" extension to the resource type and
            // from that to the component's index, which selects the world within the collection.
            // Null means that one of these lookups failed.
            wyResource::ResourceType type = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "guic", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::GuiWorld*)wyGameObject::GetWorld(c, index);
        }

        // Gives null both for a missing world and for an index past the last component, so a
        // caller needs one check.
        wyGameSystem::GuiComponent* Component(wyGameObject::Collection* c, uint32 i = 0)
        {
            wyGameSystem::GuiWorld* world = World(c);
            return world && i < world->m_Components.Size() ? world->m_Components[i] : nullptr;
        }

        // A collection of one game object with the scene text, loaded.
        // Each call writes new files: a collection that failed stays until the next frame.
        wyGameObject::Collection* One(const std::string& scene_text, const std::string& script = "")
        {
            // The first call writes "/t/one0.guic" and "/t/one0.collectionc" with a collection
            // named "one0", the next call uses 1. The collection's name changes along with the
            // paths, so two of them can exist side by side.
            const std::string n = std::to_string(m_Ones++);
            WriteScene("/t/one" + n + ".guic", scene_text, script);
            WriteCollection("/t/one" + n + ".collectionc", ("one" + n).c_str(), "/t/one" + n + ".guic");
            return Collection(("/t/one" + n + ".collectionc").c_str());
        }
        // googletest makes a new fixture for each test, so the numbering starts at 0 in every
        // case.
        uint32 m_Ones = 0;

        // Builds the render list of c; the GUI world keeps this frame's
        // render objects and vertices.
        void RenderFrame(wyGameObject::Collection* c)
        {
            // The frame has to run between Begin and End, because the components submit their
            // entries during it. Clearing at the end empties the render context's list but not the
            // world's own arrays, which the cases read afterwards. A failed ASSERT leaves this
            // helper alone, and the calling case runs on.
            wyRender::RenderListBegin(m_RenderContext);
            ASSERT_TRUE(Frame(c));
            wyRender::RenderListEnd(m_RenderContext);
            EXPECT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_RenderContext, nullptr, nullptr));
            wyRender::ClearRenderObjects(m_RenderContext);
        }

        // Reads a global of the GUI scripts as text, with "nil" for one that was not set. The
        // value must be a number or a string: lua_tostring gives null for a boolean or a table,
        // and a std::string cannot be built from that. The string is copied before the pop, after
        // which Lua may collect the original.
        std::string Global(const char* name)
        {
            lua_State* L = wyGui::GetLuaState(m_GuiLib);
            lua_getglobal(L, name);
            std::string value = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
            lua_pop(L, 1);
            return value;
        }
    };

    // Nodes refer to the texture by the name "atlas", not by its path, and may add an animation
    // after a slash, as in "atlas/walk".
    const char* const ATLAS = "textures { name: \"atlas\" texture: \"/gui/walk.texturesetc\" }\n";

    // The extra text lands inside the node's braces, so it can add fields such as parent, texture
    // or blend_mode, but should not repeat the ones written here.
    std::string Box(const char* id, const char* extra = "")
    {
        return std::string("nodes { id: \"") + id + "\" type: TYPE_BOX size { x: 10 y: 10 } scale { x: 1 y: 1 z: 1 } " + extra + " }\n";
    }

    // The size of 100 puts the outer edge 50 units from the centre, which is where the expected
    // positions in the sample case come from.
    std::string Pie(const char* id, const char* extra = "")
    {
        return std::string("nodes { id: \"") + id + "\" type: TYPE_PIE size { x: 100 y: 100 } scale { x: 1 y: 1 z: 1 } " + extra + " }\n";
    }
}

TEST_F(GuiComponentTest, SceneIsBuiltFromItsDescription)
{
    // The description forms a chain of three nodes, label under child under parent, and two
    // layouts that override the position of the parent node.
    wyGameObject::Collection* c =
        One(std::string(ATLAS) + "fonts { name: \"text\" font: \"/font/a.fontc\" }\n" + "layers { name: \"top\" }\n" +
            Box("parent", "texture: \"atlas/walk\" layer: \"top\"") + Box("child", "parent: \"parent\" texture: \"atlas\"") +
            "nodes { id: \"label\" type: TYPE_TEXT font: \"text\" text: \"AA\" parent: \"child\" }\n" +
            "layouts { name: \"Landscape\" nodes { id: \"parent\" position { x: 5 } } }\n"
            "layouts { name: \"Portrait\" nodes { id: \"parent\" position { x: 7 } } }\n");
    ASSERT_NE(nullptr, c);
    wyGameSystem::GuiWorld* world = World(c);
    ASSERT_NE(nullptr, world);
    ASSERT_EQ(1u, world->m_Components.Size());
    wyGameSystem::GuiComponent* gui = world->m_Components[0];
    EXPECT_TRUE(gui->m_Enabled);
    EXPECT_EQ(gui, wyGui::GetSceneUserData(gui->m_Scene));
    EXPECT_EQ(Find(c, "/g0"), gui->m_Instance);
    wyGui::Scene* scene = gui->m_Scene;
    EXPECT_EQ(3u, wyGui::GetNodeCount(scene));

    // "atlas/walk" sets the texture and starts its animation; "atlas" only sets the texture.
    wyGui::HNode parent = wyGui::GetNodeById(scene, "parent");
    wyGui::HNode child = wyGui::GetNodeById(scene, "child");
    wyGui::HNode label = wyGui::GetNodeById(scene, "label");
    ASSERT_NE(0u, parent);
    // The part after the slash is the animation id, so "atlas/walk" gives "walk" here.
    EXPECT_EQ(wyHashString64("walk"), wyGui::GetNodeFlipbookAnimId(scene, parent));
    EXPECT_EQ(wyHashString64("atlas"), wyGui::GetNodeTextureId(scene, child));
    EXPECT_EQ(wyHashString64("top"), wyGui::GetNodeLayerId(scene, parent));
    EXPECT_EQ(parent, wyGui::GetNodeParent(scene, child));
    EXPECT_EQ(child, wyGui::GetNodeParent(scene, label));
    EXPECT_STREQ("AA", wyGui::GetNodeText(scene, label));
    EXPECT_EQ(Loaded("/font/a.fontc"), wyGui::GetNodeFont(scene, label));
    // Three layouts for two descriptions: the default one counts as well.
    EXPECT_EQ(3u, wyGui::GetLayoutCount(scene));
    EXPECT_EQ(wyGui::DEFAULT_LAYOUT, wyGui::GetLayout(scene)) << "no display profiles: the default layout";
    EXPECT_TRUE(wyGameObject::Final(c));
}

TEST_F(GuiComponentTest, RefusedDescriptionsFailTheCreateWithTheirLine)
{
    // A name of 512 characters is one too many by the message checked at the end of this case,
    // which names 512 as the maximum.
    const std::string long_texture(512, 'x');
    struct Case
    {
        // Each case pairs a scene with the part of the log line that identifies its refusal. The
        // two pie cases lie just past the upper end of 2..100000 and below its lower end. In the
        // first case a valid node follows the bad one, and still one line is expected.
        std::string m_Scene;
        std::string m_Line;
    } cases[] = {
        {Box("child", "parent: \"nobody\"") + Box("other"),
         "ERROR:GAMESYS: The parent 'nobody' could not be found in the scene."},
        {Box("box", ("texture: \"" + long_texture + "\"").c_str()),
         "ERROR:GAMESYS: The texture/animation '" + long_texture.substr(0, 8)},
        {"max_nodes: 1025\n" + Box("box"), "ERROR:GAMESYS: The gui scene asks for 1025 nodes"},
        {Pie("pie", "perimeterVertices: -1"), "ERROR:GAMESYS: The perimeter vertices -1 of 'pie' are outside 2..100000."},
        {Pie("pie", "perimeterVertices: 100001"), "ERROR:GAMESYS: The perimeter vertices 100001 of 'pie'"},
        {"nodes { id: \"t\" type: TYPE_TEMPLATE }\n",
         "ERROR:GAMESYS: Template nodes are not supported in run-time 't', result: -7."},
    };
    for (const Case& k : cases)
    {
        // The log is emptied per case, so that the count of one below cannot include a line from
        // an earlier case.
        m_Log.Clear();
        EXPECT_EQ(nullptr, One(k.m_Scene)) << k.m_Scene;
        std::vector<std::string> lines = Lines(k.m_Line);
        EXPECT_EQ(1u, lines.size()) << k.m_Line;
    }
    // The long name's line gives its excess and the limit.
    m_Log.Clear();
    EXPECT_EQ(nullptr, One(Box("box", ("texture: \"" + long_texture + "\"").c_str())));
    std::vector<std::string> lines = Lines("ERROR:GAMESYS: The texture/animation");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("could not be set for 'box', name too long by 1 characters (max 512)."))
        << lines[0];
}

TEST_F(GuiComponentTest, ComponentBeyondTheWorldCapacityIsRefused)
{
    WriteScene("/t/small.guic", Box("box"));
    // One game object more than there is room for. The expected message gives the capacity as 64,
    // so the collection has 65 components and the last one fails the whole collection.
    WriteCollection("/t/many.collectionc", "many", "/t/small.guic", m_Gui.m_MaxGuiComponents + 1);
    EXPECT_EQ(nullptr, Collection("/t/many.collectionc"));
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: The gui component could not be created since the buffer is full (64); raise "
                        "\"gui.max_count\".")
                      .size());
    // A failed collection lingers until the next frame, so its world can be counted as gone only
    // after this one has run.
    ASSERT_TRUE(Frame(nullptr));
    EXPECT_EQ(0u, m_Gui.m_Worlds.Size()) << "the failed collection's world is gone";
}

TEST_F(GuiComponentTest, MessagesAndInputReachTheScript)
{
    // The script counts in globals, because C++ can read those through Global while self is out of
    // its reach. A counter that was not touched stays nil, which tells "not called" apart from a
    // number. The text length is -1 when an action carries no text.
    WriteScript("/t/s.gui_scriptc", "function on_message(self, id, message)\n"
                                    "  if id == hash('enable') then enables = (enables or 0) + 1 end\n"
                                    "  if id == hash('disable') then disables = (disables or 0) + 1 end\n"
                                    "end\n"
                                    "function on_input(self, id, action)\n"
                                    "  inputs = (inputs or 0) + 1\n"
                                    "  text_length = action.text and #action.text or -1\n"
                                    "  return true\n"
                                    "end\n");
    wyGameObject::Collection* c = One(Box("box"), "/t/s.gui_scriptc");
    ASSERT_NE(nullptr, c);
    wyGameSystem::GuiComponent* gui = Component(c);
    ASSERT_NE(nullptr, gui);

    // A post only queues the message; the frame below delivers it. The script still gets the
    // "disable" that turns its component off, hence the count of 1.
    Post(c, "/g0", "gui", "disable");
    ASSERT_TRUE(Frame(c));
    EXPECT_FALSE(gui->m_Enabled);
    EXPECT_EQ("1", Global("disables"));

    // A disabled component neither dispatches nor consumes.
    wyGameObject::InputAction action;
    action.m_ActionId = wyHashString64("text");
    action.m_HasText = 1;
    // The whole buffer is filled and no terminator is written, so the length the script sees has
    // to come from the count and the limit of the GUI action.
    memset(action.m_Text, 'a', sizeof(action.m_Text));
    action.m_TextCount = 300; // more than the buffer holds
    // The input function is called directly, without the collection's input dispatch, so the
    // parameters are filled by hand. The component is passed as a pointer to a user data slot that
    // holds its address.
    uintptr_t user_data = (uintptr_t)gui;
    wyGameObject::ComponentOnInputParams params = {};
    params.m_Instance = gui->m_Instance;
    params.m_InputAction = &action;
    params.m_UserData = &user_data;
    // Ignored is the result although the script's on_input would return true, and the nil counter
    // shows that the script was not entered.
    EXPECT_EQ(wyGameObject::INPUT_RESULT_IGNORED, wyGameSystem::CompGuiOnInput(params));
    EXPECT_EQ("nil", Global("inputs"));

    Post(c, "/g0", "gui", "enable");
    ASSERT_TRUE(Frame(c));
    EXPECT_TRUE(gui->m_Enabled);
    EXPECT_EQ("1", Global("enables"));

    // The text reaches the script cut at what the GUI action holds.
    EXPECT_EQ(wyGameObject::INPUT_RESULT_CONSUMED, wyGameSystem::CompGuiOnInput(params));
    // The same parameters are used again, so the changed result comes from the enabled state
    // alone. The 300 characters announced arrive as 256.
    EXPECT_EQ("1", Global("inputs"));
    EXPECT_EQ("256", Global("text_length"));
    EXPECT_TRUE(wyGameObject::Final(c));
}

TEST_F(GuiComponentTest, ScriptReloadReachesTheScenesOfEveryCollection)
{
    // Both scenes run in the same Lua state, so they add to one global counter: nil, then 1 for
    // the first scene, then 2 for the second.
    WriteScript("/t/r.gui_scriptc", "function on_reload(self) reloads = (reloads or 0) + 1 end\n");
    WriteScene("/t/r.guic", Box("box"), "/t/r.gui_scriptc");
    WriteCollection("/t/a.collectionc", "a", "/t/r.guic");
    WriteCollection("/t/b.collectionc", "b", "/t/r.guic");
    wyGameObject::Collection* a = Collection("/t/a.collectionc");
    wyGameObject::Collection* b = Collection("/t/b.collectionc");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(2u, m_Gui.m_Worlds.Size());
    // A single reload of the script has to reach both worlds. If it stopped at the first one, the
    // counter would read 1.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/t/r.gui_scriptc", nullptr));
    EXPECT_EQ("2", Global("reloads"));
    EXPECT_TRUE(wyGameObject::Final(a));
    EXPECT_TRUE(wyGameObject::Final(b));
}

namespace
{
    // A plain C function registered with Lua has no access to the fixture, so the result is handed
    // over in a static. It outlives a test and must be reset before use.
    wyGameObject::Instance* s_Checked = nullptr;

    int CheckGo(lua_State* L)
    {
        s_Checked = wyGameSystem::CheckGoInstance(L);
        return 0;
    }
}

TEST_F(GuiComponentTest, CheckGoInstanceInsideAGuiScriptGivesTheComponentsGameObject)
{
    // The function has to be registered before the collection is made, because the script's init
    // already runs during the creation and calls it.
    lua_register(wyGui::GetLuaState(m_GuiLib), "check_go", CheckGo);
    s_Checked = nullptr;
    WriteScript("/t/c.gui_scriptc", "function init(self) check_go() end\n");
    WriteScene("/t/c.guic", Box("box"), "/t/c.gui_scriptc");
    WriteCollection("/t/c.collectionc", "c", "/t/c.guic", 2);
    wyGameObject::Collection* c = Collection("/t/c.collectionc");
    ASSERT_NE(nullptr, c);
    EXPECT_NE(nullptr, s_Checked);
    // Both components run init and the later one overwrites the pointer. The order between them is
    // left open, so either game object is accepted.
    EXPECT_TRUE(s_Checked == Find(c, "/g0") || s_Checked == Find(c, "/g1"));
    EXPECT_TRUE(wyGameObject::Final(c));
}

TEST_F(GuiComponentTest, ResizeChangesTheLayoutOnlyWhenTheProfileChanges)
{
    void* profiles = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/render/profiles.display_profilesc", &profiles));
    // The profiles must be set before the scene is created, since the layout checked right after
    // the creation is chosen from them.
    wyGui::SetDisplayProfiles(m_GuiLib, profiles);
    // The comparisons are stored as 1 or 0 instead of booleans, because Global cannot read a
    // boolean.
    WriteScript("/t/l.gui_scriptc", "function on_message(self, id, message)\n"
                                    "  if id == hash('layout_changed') then\n"
                                    "    changes = (changes or 0) + 1\n"
                                    "    now_portrait = message.id == hash('Portrait') and 1 or 0\n"
                                    "    was_landscape = message.previous_id == hash('Landscape') and 1 or 0\n"
                                    "  end\n"
                                    "end\n");
    wyGameObject::Collection* c =
        One(Box("box") + "layouts { name: \"Landscape\" nodes { id: \"box\" position { x: 5 } } }\n"
                         "layouts { name: \"Portrait\" nodes { id: \"box\" position { x: 7 } } }\n",
            "/t/l.gui_scriptc");
    ASSERT_NE(nullptr, c);
    wyGui::Scene* scene = Component(c)->m_Scene;
    // At 1280 x 720 the landscape profile matches at creation, so the node starts at that layout's
    // x of 5 and not at its own position.
    EXPECT_EQ(wyHashString64("Landscape"), wyGui::GetLayout(scene));
    wyGui::HNode box = wyGui::GetNodeById(scene, "box");
    EXPECT_FLOAT_EQ(5.0f, wyGui::GetNodePosition(scene, box).getX());

    // The size changes from 1280 x 720 to 1300 x 700, but the profile stays the same, so no
    // message may be sent.
    wyGui::SetPhysicalResolution(m_GuiLib, 1300, 700);
    EXPECT_EQ("nil", Global("changes")) << "still landscape";
    // Swapping the sides selects the portrait profile. The script has its message as soon as the
    // call returns, with no frame in between.
    wyGui::SetPhysicalResolution(m_GuiLib, 700, 1300);
    EXPECT_EQ("1", Global("changes"));
    EXPECT_EQ("1", Global("now_portrait"));
    EXPECT_EQ("1", Global("was_landscape"));
    EXPECT_EQ(wyHashString64("Portrait"), wyGui::GetLayout(scene));
    EXPECT_FLOAT_EQ(7.0f, wyGui::GetNodePosition(scene, box).getX());
    EXPECT_TRUE(wyGameObject::Final(c));
    // The context gives up its pointer to the profiles before the teardown starts.
    wyGui::SetDisplayProfiles(m_GuiLib, nullptr);
}

// Neighbouring nodes are merged into one render object while their state matches. Two boxes give 2
// x 54 = 108 vertices in one object. A pie in between has another primitive type and gets its own
// 8, and the box after it cannot join the first without changing the drawing order. A different
// blend mode splits the run too.
TEST_F(GuiComponentTest, BoxesShareARenderObjectUntilAPieCutsTheRun)
{
    struct Case
    {
        std::string m_Nodes;
        std::vector<uint32> m_Counts; // vertices per render object
    } cases[] = {
        {Box("a") + Box("b"), {108}},
        {Box("a", "slice9 { x: 0 y: 0 z: 0 w: 0 }"), {54}},
        {Box("a") + Pie("p", "perimeterVertices: 4 pieFillAngle: 90 outerBounds: PIEBOUNDS_RECTANGLE") + Box("b"),
         {54, 8, 54}},
        {Box("a") + Box("b", "blend_mode: BLEND_MODE_ADD"), {54, 54}},
    };
    for (const Case& k : cases)
    {
        wyGameObject::Collection* c = One(k.m_Nodes);
        ASSERT_NE(nullptr, c) << k.m_Nodes;
        RenderFrame(c);
        wyGameSystem::GuiWorld* world = World(c);
        ASSERT_EQ(k.m_Counts.size(), world->m_GuiRenderObjects.Size()) << k.m_Nodes;
        // The objects must lie in the shared buffer without gaps. For the counts 54, 8 and 54 the
        // starts are 0, 54 and 62, and the buffer ends at 116.
        uint32 start = 0;
        for (uint32 i = 0; i < world->m_GuiRenderObjects.Size(); ++i)
        {
            const wyRender::RenderObject& ro = world->m_GuiRenderObjects[i].m_RenderObject;
            EXPECT_EQ(k.m_Counts[i], ro.m_VertexCount) << k.m_Nodes << " object " << i;
            EXPECT_EQ(start, ro.m_VertexStart);
            // The sort order follows the index, which keeps the nodes drawn in the order of the
            // scene.
            EXPECT_EQ(i, world->m_GuiRenderObjects[i].m_SortOrder);
            // Nodes without a texture are drawn with the world's white texture, so untextured
            // boxes and pies do not differ in this part of their state.
            EXPECT_EQ(world->m_WhiteTexture, ro.m_Textures[0]);
            start += ro.m_VertexCount;
        }
        EXPECT_EQ(start, world->m_ClientVertexBuffer.Size());
        EXPECT_TRUE(wyGameObject::Final(c));
        // The world is read before this point because it goes away with the collection. The frame
        // without a collection finishes the deletion before the next case begins.
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

TEST_F(GuiComponentTest, PieSamplesRunThroughTheCorners)
{
    const float h = 0.70710678f;
    (void)h;
    struct Case
    {
        const char* m_Fill;
        float m_Sign; // y of the outer points
    } cases[] = {{"90", 1.0f}, {"-90", -1.0f}};
    // Four perimeter vertices make steps of 90 degrees, so a fill of 90 has samples at 0 and 90,
    // and the rectangle adds its corner at 45. That makes three pairs of an inner and an outer
    // point, plus one repeated vertex at each end: 3 x 2 + 2 = 8. A negative fill mirrors the
    // points in y.
    for (const Case& k : cases)
    {
        wyGameObject::Collection* c =
            One(Pie("p", (std::string("perimeterVertices: 4 outerBounds: PIEBOUNDS_RECTANGLE pieFillAngle: ") +
                          k.m_Fill + " color { x: 1 y: 0.5 z: 0 }")
                             .c_str()));
        ASSERT_NE(nullptr, c);
        RenderFrame(c);
        wyGameSystem::GuiWorld* world = World(c);
        ASSERT_EQ(1u, world->m_GuiRenderObjects.Size());
        ASSERT_EQ(8u, world->m_ClientVertexBuffer.Size()) << "joint, three sample pairs, joint";
        EXPECT_EQ(wyGraphics::PRIMITIVE_TRIANGLE_STRIP, world->m_GuiRenderObjects[0].m_RenderObject.m_PrimitiveType);
        const wyGameSystem::BoxVertex* v = world->m_ClientVertexBuffer.Begin();
        // Outer points at 0, the corner at 45 degrees and 90 degrees of a 100 x 100 node about its centre.
        const float outer[3][2] = {{50.0f, 0.0f}, {50.0f, 50.0f * k.m_Sign}, {0.0f, 50.0f * k.m_Sign}};
        for (uint32 i = 0; i < 3; ++i)
        {
            // Vertex 0 is the leading joint. After it inner and outer points alternate: inner at
            // 1, 3 and 5, outer at 2, 4 and 6, with the closing joint at 7.
            const wyGameSystem::BoxVertex& o = v[2 + 2 * i];
            EXPECT_NEAR(outer[i][0], o.m_Position[0], 0.1f) << k.m_Fill << " sample " << i;
            EXPECT_NEAR(outer[i][1], o.m_Position[1], 0.1f) << k.m_Fill << " sample " << i;
            EXPECT_NEAR(0.0f, v[1 + 2 * i].m_Position[0], 0.1f) << "inner radius 0: the centre";
        }
        // The repeated vertices at both ends make triangles without area, which lets several pies
        // follow each other in one triangle strip without a visible link between them.
        EXPECT_EQ(v[6].m_Position[1], v[7].m_Position[1]) << "the last outer point repeats";
        EXPECT_EQ(v[0].m_Position[0], v[1].m_Position[0]) << "the first inner point repeats";
        // Premultiplied colour: red 255, green 127, blue 0, alpha 255.
        EXPECT_EQ(0xFF007FFFu, v[0].m_Color);
        EXPECT_TRUE(wyGameObject::Final(c));
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

TEST_F(GuiComponentTest, FullPieWithTheMostPerimeterVerticesStaysInItsRoom)
{
    // Two pies, so that the second has to fit in behind a first one of the largest size. They
    // share their state and end up in a single render object.
    wyGameObject::Collection* c = One(Pie("p", "perimeterVertices: 100000") + Pie("q", "perimeterVertices: 100000"));
    ASSERT_NE(nullptr, c);
    RenderFrame(c);
    wyGameSystem::GuiWorld* world = World(c);
    ASSERT_EQ(1u, world->m_GuiRenderObjects.Size());
    const uint32 count = world->m_GuiRenderObjects[0].m_RenderObject.m_VertexCount;
    // A closed circle of 100000 steps needs 100001 sample pairs, as the start is repeated at the
    // end. With two joints that is 200004 vertices per pie and 400008 for both. The check below
    // then shows that the count stayed within the buffer's capacity.
    EXPECT_GE(count, 2u * (2u * 100001u + 2u));
    EXPECT_LE(count, world->m_ClientVertexBuffer.Capacity());
    EXPECT_TRUE(wyGameObject::Final(c));
}

TEST_F(GuiComponentTest, SpineNodesRebuildTheirRigInstancesWhenTheRigSceneIsReloaded)
{
    // The spine scene and the node are both called "hero"; the node's spine_scene field refers to
    // the entry in the scene list, not to the file path.
    wyGameObject::Collection* c =
        One("spine_scenes { name: \"hero\" spine_scene: \"/rig/full.rigscenec\" }\n"
            "nodes { id: \"hero\" type: TYPE_SPINE spine_scene: \"hero\" scale { x: 1 y: 1 z: 1 } }\n");
    ASSERT_NE(nullptr, c);
    wyGui::Scene* scene = Component(c)->m_Scene;
    wyGui::HNode hero = wyGui::GetNodeById(scene, "hero");
    ASSERT_NE(0u, hero);
    ASSERT_NE(nullptr, wyGui::GetNodeRigInstance(scene, hero));
    EXPECT_EQ(1u, wyGui::GetNodeCount(scene)) << "bones come from the description, none here";

    // The skeleton's old message is freed once the notice is through: a
    // rig instance still made from it would read freed memory below.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/rig/three.skeletonc", nullptr));
    // The rig instance is fetched again, since the reload replaced the earlier one and a pointer
    // kept from before would be stale.
    ASSERT_NE(nullptr, wyGui::GetNodeRigInstance(scene, hero));
    EXPECT_EQ(4u, wyGui::GetNodeCount(scene)) << "a replaced rig instance brings its three bone nodes";
    // Rendering makes the component use the new rig instance, which is where leftover data of the
    // old skeleton would be read.
    RenderFrame(c);
    EXPECT_TRUE(wyGameObject::Final(c));
}

// Spine nodes a script made, and their clones, hold rig instances on the
// scene's data as the description's do: a reload rebuilds every one of them,
// keeping the skin a script chose, before the old data is freed.
TEST_F(GuiComponentTest, ScriptMadeSpineNodesAreRebuiltWhenTheRigSceneIsReloaded)
{
    // One node is created by the script and then cloned. Both get ids so that C++ can look them up
    // next to the one from the description.
    WriteScript("/t/spines.gui_scriptc",
                "function init(self)\n"
                "  local made = gui.new_spine_node(vmath.vector3(), 'hero') gui.set_id(made, 'made')\n"
                "  gui.set_id(gui.clone(made), 'clone')\n"
                "end\n");
    wyGameObject::Collection* c =
        One("spine_scenes { name: \"hero\" spine_scene: \"/rig/full.rigscenec\" }\n"
            "nodes { id: \"hero\" type: TYPE_SPINE spine_scene: \"hero\" scale { x: 1 y: 1 z: 1 } }\n",
            "/t/spines.gui_scriptc");
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(Frame(c));
    wyGui::Scene* scene = Component(c)->m_Scene;
    const char* const ids[] = {"hero", "made", "clone"};
    for (const char* id : ids)
    {
        wyGui::HNode node = wyGui::GetNodeById(scene, id);
        ASSERT_NE(0u, node) << id;
        ASSERT_NE(nullptr, wyGui::GetNodeRigInstance(scene, node)) << id;
        EXPECT_EQ(3u, wyRig::GetBoneCount(wyGui::GetNodeRigInstance(scene, node))) << id;
    }
    wyGui::HNode made = wyGui::GetNodeById(scene, "made");
    // Skin 1 is set on one node from C++, after init, so the reload has a choice to preserve.
    ASSERT_EQ(wyGui::RESULT_OK, wyGui::SetNodeSpineSkin(scene, made, 1));
    // The sum is the described node, the made node, its three bones and the clone, 6 in total.
    EXPECT_EQ(1u + 1u + 3u + 1u, wyGui::GetNodeCount(scene)) << "the made node brings bones, its clone none";

    // A fourth bone: the old skeleton message is freed once the notice is through.
    m_Dir.Write("/rig/three.skeletonc", wytest::ReadFile(m_Dir.Path() + "/rig/four.skeletonc"));
    // The file keeps its three.skeletonc path but now has the content of the four-bone skeleton.
    // The bone count therefore tells a rebuilt rig instance from an old one.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/rig/three.skeletonc", nullptr));
    for (const char* id : ids)
    {
        wyGui::HNode node = wyGui::GetNodeById(scene, id);
        ASSERT_NE(0u, node) << id;
        ASSERT_NE(nullptr, wyGui::GetNodeRigInstance(scene, node)) << id;
        EXPECT_EQ(4u, wyRig::GetBoneCount(wyGui::GetNodeRigInstance(scene, node))) << id;
    }
    // The handle was taken before the reload and still works: the node stays and just its rig
    // instance is replaced.
    EXPECT_EQ(1u, wyGui::GetNodeSpineSkin(scene, made)) << "the script's skin is kept";
    // Three spine nodes with four bones each make 3 + 12 = 15. The made node's three old bone
    // nodes must be gone, as they would raise the count to 18.
    EXPECT_EQ(3u + 3u * 4u, wyGui::GetNodeCount(scene)) << "each rebuilt node brings the new skeleton's bones";
    // The update goes through the rig context itself, so it would also touch an instance left
    // there on the freed skeleton.
    EXPECT_EQ(wyRig::RESULT_OK, wyRig::Update(m_Rig, 1.0f / 60.0f));
    RenderFrame(c);
    EXPECT_TRUE(wyGameObject::Final(c));
}

TEST_F(GuiComponentTest, TilemapSetTileFromAGuiScriptRaisesBeforeTouchingTheCell)
{
    // The grid stores cells and tiles from 0 while the Lua functions count from 1. Cell 0, 0 with
    // tile 0 is thus position 1, 1 with tile 1 in the script below.
    Encode("/t/tg.tilegridc", "gamesys/tile.proto", "wyGameSystemWBX.TileGrid",
           "tile_set: \"/gui/walk.texturesetc\" material: \"/gui/gui.materialc\" "
           "layers { id: \"l\" z: 0 is_visible: 1 cell { x: 0 y: 0 tile: 0 } cell { x: 1 y: 0 tile: 1 } }\n");
    Encode("/t/tg.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"grid\" component: \"/t/tg.tilegridc\" }\n");
    // The pcall catches the error, so init goes on to read the same cell back. Had the call
    // written before raising, the second print would show 2 instead of 1.
    WriteScript("/t/tm.gui_scriptc", "function init(self)\n"
                                     "  print('set', pcall(tilemap.set_tile, '/grid#grid', 'l', 1, 1, 2))\n"
                                     "  print('get', tilemap.get_tile('/grid#grid', 'l', 1, 1))\n"
                                     "end\n");
    WriteScene("/t/tm.guic", Box("box"), "/t/tm.gui_scriptc");
    Encode("/t/tm.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"gui\" component: \"/t/tm.guic\" }\n");
    // The grid and the GUI sit on separate game objects, so the script addresses the grid by its
    // full path "/grid#grid".
    Encode("/t/tm.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
           "name: \"tm\" instances { id: \"/grid\" prototype: \"/t/tg.goc\" }\n"
           "instances { id: \"/ui\" prototype: \"/t/tm.goc\" }\n");
    wyGameObject::Collection* c = Collection("/t/tm.collectionc");
    ASSERT_NE(nullptr, c);
    // The script's prints appear in the log with tabs between the values, and "false" is the first
    // result of the pcall. No frame is needed, as init ran during the creation.
    std::vector<std::string> set = Lines("DEBUG:SCRIPT: set\tfalse");
    ASSERT_EQ(1u, set.size());
    EXPECT_NE(std::string::npos, set[0].find("tilemap.set_tile is not available from this script-type.")) << set[0];
    EXPECT_EQ(1u, Lines("DEBUG:SCRIPT: get\t1\n").size()) << "the cell keeps its tile";
    EXPECT_TRUE(wyGameObject::Final(c));
}
