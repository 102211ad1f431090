// The project settings as start-up reads them, the project search, and the
// update order of component kinds.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gameobject/gameobject.h>
#include <resource/resource.h>
#include <script/script.h>
#include <wylib/configfile.h>
#include <wylib/wylib.h>

#include "engine/engine_private.h"
#include "engine_fixture.h"
#include <wytest/files.h>
#include <wytest/log_capture.h>

namespace
{
    // One row of the conversion table: project text and arguments go in, and the check and the
    // expected warning judge what ReadSettings made of them.
    struct SettingsCase
    {
        const char* m_Name;
        const char* m_Project;                       // INI text
        std::vector<std::string> m_Args;             // after the program name
        std::function<void(const wyEngine::Settings&)> m_Check;
        const char* m_Warning;                       // the one warning expected, or null
    };

    // Runs ReadSettings over the project text and arguments.
    void Read(const SettingsCase& c, wyEngine::Settings* settings, std::vector<std::string>* lines)
    {
        // The array holds pointers into the strings of the case, which outlives the call. The
        // program name takes the first place, as in a real argv.
        std::vector<const char*> argv = {"wyengine"};
        for (const std::string& a : c.m_Args)
            argv.push_back(a.c_str());
        wyConfigFile::HConfig config = nullptr;
        // ASSERT leaves only this function and needs it to return void, so the results go out
        // through the pointer parameters.
        ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::LoadFromBuffer(c.m_Project, (uint32_t)strlen(c.m_Project),
                                                                         (int)argv.size(), argv.data(), &config));
        // The capture starts after the config has loaded, so the lines compared later are those of
        // ReadSettings alone.
        wytest::LogCapture log;
        wyEngine::ReadSettings(config, settings);
        *lines = wyEngineTest::Trimmed(log.Lines());
        // Texts point into the settings: check before they go.
        c.m_Check(*settings);
        wyConfigFile::Delete(config);
    }
}

// Each row changes only the keys it is about, and the first row pins the values of an empty
// project. A changed default should fail in that row, and a changed conversion in its own.
TEST(EngineSettings, Conversions)
{
    using wyEngine::Settings;
    const SettingsCase cases[] = {
        {"defaults", "", {},
         [](const Settings& s) {
             EXPECT_EQ(960u, s.m_Width);
             EXPECT_EQ(640u, s.m_Height);
             EXPECT_EQ(60u, s.m_UpdateFrequency);
             // The swap interval follows from the update frequency: 60 / 60 gives 1, a new frame
             // at every display refresh.
             EXPECT_EQ(1u, s.m_SwapInterval);
             EXPECT_FALSE(s.m_UseVariableDt);
             EXPECT_FALSE(s.m_Unpaced);
             EXPECT_STREQ("TestTitle", s.m_Title);
             EXPECT_EQ(wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, s.m_MinFilter);
             EXPECT_EQ(wyGraphics::TEXTURE_FILTER_LINEAR, s.m_MagFilter);
             EXPECT_EQ(1024u, s.m_MaxDrawCalls);
             EXPECT_EQ(8192u, s.m_MaxCharacters);
             EXPECT_EQ(10000u, s.m_MaxDebugVertices);
             // Debug mode with the HTTP cache on: reload support and the cache.
             EXPECT_EQ((uint32_t)(wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT |
                                  wyResource::RESOURCE_FACTORY_FLAGS_HTTP_CACHE),
                       s.m_FactoryFlags);
             // Null means that the project asks for no order of its own.
             EXPECT_EQ(nullptr, s.m_UpdateOrder);
             EXPECT_STREQ("/input/game.input_bindingc", s.m_GameBinding);
             EXPECT_STREQ("/builtins/input/default.gamepadsc", s.m_Gamepads);
             EXPECT_STREQ("/builtins/render/default.display_profilesc", s.m_DisplayProfiles);
             EXPECT_STREQ("/logic/main.collectionc", s.m_MainCollection);
             EXPECT_STREQ("/builtins/render/default.renderc", s.m_RenderPrototype);
             EXPECT_FALSE(s.m_Physics3D);
             EXPECT_FLOAT_EQ(1.0f, s.m_PhysicsScale);
             EXPECT_FLOAT_EQ(-10.0f, s.m_Gravity.getY());
             EXPECT_FLOAT_EQ(0.9f, s.m_PhysicsDebugAlpha);
             EXPECT_FLOAT_EQ(30.0f, s.m_PhysicsDebugScale);
             EXPECT_EQ(128u, s.m_MaxSprites);
             EXPECT_EQ(1u, s.m_SpriteSubpixels);
             EXPECT_EQ(8u, s.m_MaxCollectionProxies);
             EXPECT_EQ(64u, s.m_MaxGuiComponents);
             EXPECT_FLOAT_EQ(0.5f, s.m_RepeatDelay);
             EXPECT_FLOAT_EQ(0.2f, s.m_RepeatInterval);
             // 64 << 20 is 67108864 bytes, or 64 MiB.
             EXPECT_EQ(64u << 20, s.m_MaxQueuedBytes);
         },
         nullptr},
        {"a socket's queued bytes", "[message]\nmax_queued_bytes = 65536\n", {},
         [](const Settings& s) { EXPECT_EQ(65536u, s.m_MaxQueuedBytes); }, nullptr},
        {"update frequency 25: a step of 1/25 s, every second display refresh",
         "[display]\nupdate_frequency = 25\n", {},
         [](const Settings& s) {
             EXPECT_EQ(25u, s.m_UpdateFrequency);
             // 60 / 25 is 2.4, but the interval is a whole number of refreshes and comes out as 2.
             // The update frequency itself stays 25.
             EXPECT_EQ(2u, s.m_SwapInterval);
         },
         nullptr},
        {"update frequency 0 runs one frame a second", "[display]\nupdate_frequency = 0\n", {},
         [](const Settings& s) {
             // Zero is raised to 1, which also keeps the interval defined: 60 / 1 gives 60
             // refreshes a frame.
             EXPECT_EQ(1u, s.m_UpdateFrequency);
             EXPECT_EQ(60u, s.m_SwapInterval);
         },
         nullptr},
        {"update frequency 100 is held at 60", "[display]\nupdate_frequency = 100\n", {},
         [](const Settings& s) {
             // The value is capped before the interval is derived, so 100 gives the same pair as
             // 60.
             EXPECT_EQ(60u, s.m_UpdateFrequency);
             EXPECT_EQ(1u, s.m_SwapInterval);
         },
         nullptr},
        {"vsync 0 leaves the frames unpaced at any update frequency", "[display]\nvsync = 0\nupdate_frequency = 30\n", {},
         [](const Settings& s) {
             EXPECT_TRUE(s.m_Unpaced);
             EXPECT_EQ(30u, s.m_UpdateFrequency);
             // With vsync on, 30 would give an interval of 2. Turning it off forces 0 and leaves
             // the frequency as the project set it.
             EXPECT_EQ(0u, s.m_SwapInterval);
         },
         nullptr},
        {"a negative update frequency counts as above 60", "[display]\nupdate_frequency = -5\n", {},
         [](const Settings& s) { EXPECT_EQ(60u, s.m_UpdateFrequency); }, nullptr},
        {"physics scale 5 is clamped to 1", "[physics]\nscale = 5\n", {},
         [](const Settings& s) { EXPECT_FLOAT_EQ(1.0f, s.m_PhysicsScale); },
         "WARNING:ENGINE: Physics scale must be in the range 0.01 - 1.00 and has been clamped."},
        {"physics scale 0.001 is clamped to 0.01", "[physics]\nscale = 0.001\n", {},
         [](const Settings& s) { EXPECT_FLOAT_EQ(0.01f, s.m_PhysicsScale); },
         "WARNING:ENGINE: Physics scale must be in the range 0.01 - 1.00 and has been clamped."},
        {"physics scale 0.5 is kept", "[physics]\nscale = 0.5\n", {},
         [](const Settings& s) { EXPECT_FLOAT_EQ(0.5f, s.m_PhysicsScale); }, nullptr},
        {"physics type \"3d\" in lower case is 3D", "[physics]\ntype = 3d\n", {},
         [](const Settings& s) { EXPECT_TRUE(s.m_Physics3D); }, nullptr},
        {"another physics type is 2D with a warning", "[physics]\ntype = 4D\n", {},
         [](const Settings& s) { EXPECT_FALSE(s.m_Physics3D); },
         "WARNING:ENGINE: Unsupported physics type '4D'. Defaults to 2D"},
        {"filters other than linear are nearest",
         "[graphics]\ndefault_texture_min_filter = nearest\ndefault_texture_mag_filter = nearest\n", {},
         [](const Settings& s) {
             // The minifying filter has a mipmap part and the magnifying one has not, so the same
             // word leads to two different constants.
             EXPECT_EQ(wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST, s.m_MinFilter);
             EXPECT_EQ(wyGraphics::TEXTURE_FILTER_NEAREST, s.m_MagFilter);
         },
         nullptr},
        {"subpixels keep their lowest bit", "[sprite]\nsubpixels = 2\n[label]\nsubpixels = 3\n", {},
         [](const Settings& s) {
             // 2 is binary 10, so its lowest bit is 0; 3 is binary 11 and gives 1. Sprites and
             // labels read their own sections.
             EXPECT_EQ(0u, s.m_SpriteSubpixels);
             EXPECT_EQ(1u, s.m_LabelSubpixels);
         },
         nullptr},
        {"no HTTP cache: reload support only", "[resource]\nhttp_cache = 0\n", {},
         [](const Settings& s) {
             // Comparing the whole value, not one bit, shows that the cache flag is gone and no
             // other has come in.
             EXPECT_EQ((uint32_t)wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT, s.m_FactoryFlags);
         },
         nullptr},
        {"a --config= argument overrides the project", "[display]\nwidth = 300\n",
         {"--config=display.width=200", "--config=display.variable_dt=1"},
         [](const Settings& s) {
             // The argument's 200 replaces the project's 300. The second argument sets a key the
             // project text does not have, so arguments can add keys as well as replace them.
             EXPECT_EQ(200u, s.m_Width);
             EXPECT_TRUE(s.m_UseVariableDt);
         },
         nullptr},
    };
    for (const SettingsCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Fresh settings for each row, so nothing carries over from the one before.
        wyEngine::Settings settings;
        std::vector<std::string> lines;
        Read(c, &settings, &lines);
        // Comparing whole lists demands exactly one line with this text. In the other branch
        // lines[0] is evaluated only when the expectation fails, and then there is at least one
        // line.
        if (c.m_Warning)
            EXPECT_EQ(std::vector<std::string>{c.m_Warning}, lines);
        else
            EXPECT_TRUE(lines.empty()) << lines[0];
    }
}

// Reads the same empty project as the defaults row above, which expects both the reload and the
// cache flag, so the difference comes from debug mode alone.
TEST(EngineSettings, OutsideDebugModeTheFactoryHasNoFlags)
{
    wyConfigFile::HConfig config = nullptr;
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::LoadFromBuffer("", 0, 0, nullptr, &config));
    // Debug mode is shared by the whole process. It is switched back on straight after the read,
    // before anything is checked, because other tests here expect the flags it brings.
    wyLib::SetDebugMode(false);
    wyEngine::Settings settings;
    wyEngine::ReadSettings(config, &settings);
    wyLib::SetDebugMode(true);
    EXPECT_EQ(0u, settings.m_FactoryFlags);
    wyConfigFile::Delete(config);
}

namespace
{
    // Runs the test inside a temporary working folder.
    class EngineProjectSearch : public ::testing::Test
    {
    protected:
        // The search works with paths relative to the working folder, so the test moves into an
        // empty one and remembers where it came from.
        void SetUp() override
        {
            ASSERT_NE(nullptr, getcwd(m_Cwd, sizeof(m_Cwd)));
            ASSERT_EQ(0, chdir(m_Dir.Path().c_str()));
        }
        // TearDown runs before the members are destroyed, so the process has left the temporary
        // folder by the time m_Dir goes.
        void TearDown() override { ASSERT_EQ(0, chdir(m_Cwd)); }

        // Passes the arguments on in the form main receives them, with the program name first. The
        // returned path counts only when found is true.
        std::string Project(std::vector<const char*> args, bool* found)
        {
            char path[1024];
            *found = wyEngine::FindProjectFile((int)args.size(), (char**)args.data(), path, sizeof(path));
            return path;
        }
        // The result is copied into a string before the local buffer goes out of scope.
        static std::string Root(const char* project)
        {
            char root[1024];
            wyEngine::GetContentRoot(project, root, sizeof(root));
            return root;
        }

        wytest::TempDir m_Dir{"engine"};
        char m_Cwd[1024];
    };
}

// The steps build on each other: the folder starts empty, then gets a project under build/default,
// then one at its top. Moving a Write up would change what the earlier searches find.
TEST_F(EngineProjectSearch, ProjectPathRules)
{
    bool found = false;
    // The last argument names the project, whatever comes before it; the
    // file need not exist (loading it then fails with its own line).
    EXPECT_EQ("games/a/game.projectc",
              Project({"wyengine", "--config=display.width=200", "games/a/game.projectc"}, &found));
    EXPECT_TRUE(found);

    // A last argument starting with '-' is an option: the search runs, and
    // finds nothing in an empty folder.
    Project({"wyengine", "--verify-graphics-calls=false"}, &found);
    EXPECT_FALSE(found);
    // The program name alone is no project either.
    Project({"wyengine"}, &found);
    EXPECT_FALSE(found);

    // The path given to Write starts at the temporary folder, which is also the working folder, so
    // the search reports the file without the leading slash.
    m_Dir.Write("/build/default/game.projectc", "[project]\n");
    EXPECT_EQ("build/default/game.projectc", Project({"wyengine", "--verify-graphics-calls=false"}, &found));
    EXPECT_TRUE(found);
    m_Dir.Write("/game.projectc", "[project]\n");
    // Both projects exist now and the one in the working folder is chosen, so it takes precedence
    // over build/default.
    EXPECT_EQ("./game.projectc", Project({"wyengine"}, &found));
    EXPECT_TRUE(found);
}

// Each root is asked for first without an archive and then with one, so the order of the writes
// matters.
TEST_F(EngineProjectSearch, ContentRootIsTheProjectFolderOrItsArchive)
{
    m_Dir.Write("/a/game.projectc", "[project]\n");
    EXPECT_EQ("a", Root("a/game.projectc"));
    // A bare file name has no folder part, and the root is then the working folder.
    EXPECT_EQ(".", Root("game.projectc"));
    // An empty file is enough here: its presence beside the project, under the same name with the
    // other extension, decides the result.
    m_Dir.Write("/a/game.darc", "");
    EXPECT_EQ("arc:a/game.darc", Root("a/game.projectc"));
    m_Dir.Write("/game.darc", "");
    // The archive path keeps the form of the project path, so no "./" is put in front of it.
    EXPECT_EQ("arc:game.darc", Root("game.projectc"));
}

// In the rows with arguments the expected result differs from the default, or from an earlier
// argument, so it shows which of them decided.
TEST(EngineSettings, VerifyGraphicsCallsTheLastArgumentWins)
{
    struct Case
    {
        std::vector<const char*> m_Args;
        // The default applies only when no argument sets the value. In the last row "maybe" is
        // rejected with a warning and the earlier "false" stands, so the result is false and not
        // the default true.
        bool m_Default, m_Expected;
        bool m_Warns;
    } cases[] = {
        {{"wyengine"}, true, true, false},
        {{"wyengine", "--verify-graphics-calls=false"}, true, false, false},
        {{"wyengine", "--verify-graphics-calls=true", "--verify-graphics-calls=false"}, false, false, false},
        {{"wyengine", "--verify-graphics-calls=false", "--verify-graphics-calls=true"}, false, true, false},
        {{"wyengine", "--verify-graphics-calls=false", "--verify-graphics-calls=maybe"}, true, false, true},
    };
    for (const Case& c : cases)
    {
        wytest::LogCapture log;
        EXPECT_EQ(c.m_Expected,
                  wyEngine::GetVerifyGraphicsCalls((int)c.m_Args.size(), (char**)c.m_Args.data(), c.m_Default))
            << c.m_Args.back();
        if (c.m_Warns)
            EXPECT_EQ(std::vector<std::string>{"WARNING:ENGINE: Invalid value used for --verify-graphics-calls=maybe."},
                      wyEngineTest::Trimmed(log.Lines()));
        else
            EXPECT_TRUE(log.Lines().empty());
    }
}

// Needs a real factory, script context and register, because the order is given as resource
// extensions but is stored on component types.
TEST(EngineSettings, UpdateOrderCountsOnlyKnownKinds)
{
    wytest::TempDir content("engine");
    wyResource::NewFactoryParams params;
    wyResource::HFactory factory = wyResource::NewFactory(&params, ("file:" + content.Path()).c_str());
    ASSERT_NE(nullptr, factory);
    wyScript::Context* script = wyScript::NewContext(nullptr, factory);
    wyScript::Initialize(script);
    wyEngine::Engine* engine = wyEngine::New(nullptr);
    // The engine only borrows the factory that the test created; the end of the test has to undo
    // this.
    engine->m_Factory = factory;
    wyGameObject::ModuleContext modules;
    modules.m_ScriptContexts.SetCapacity(1);
    modules.m_ScriptContexts.Push(script);
    // Both registrations must precede SetUpdateOrder, which needs known extensions to match and
    // component types to give priorities to.
    ASSERT_EQ(wyResource::RESULT_OK, wyGameObject::RegisterResourceTypes(factory, engine->m_Register, script, &modules));
    ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::RegisterComponentTypes(factory, engine->m_Register, script));

    // The capture starts after the set-up, so only what SetUpdateOrder logs is compared.
    wytest::LogCapture log;
    // Property animation ("animc") first, then the scripts, against their
    // default order; "nonsense" names no kind and takes no priority.
    wyEngine::SetUpdateOrder(engine, "animc,nonsense,scriptc");
    EXPECT_EQ(std::vector<std::string>{"ERROR:ENGINE: Unknown resource-type extension for update_order: nonsense"},
              wyEngineTest::Trimmed(log.Lines()));
    // The two lookups that follow use the indices 0 and 1, so any other count stops the test.
    ASSERT_EQ(2u, wyGameObject::GetComponentTypeCount(engine->m_Register));
    const wyGameObject::ComponentType* first = wyGameObject::GetComponentTypeInUpdateOrder(engine->m_Register, 0);
    const wyGameObject::ComponentType* second = wyGameObject::GetComponentTypeInUpdateOrder(engine->m_Register, 1);
    EXPECT_STREQ("animc", first->m_Name);
    EXPECT_EQ(0u, first->m_UpdateOrderPrio);
    EXPECT_STREQ("scriptc", second->m_Name);
    // The unknown name stands between the two in the list but uses up no number, so scriptc gets 1
    // and not 2.
    EXPECT_EQ(1u, second->m_UpdateOrderPrio);

    // Taking the factory back leaves the engine without one when it is deleted. The test then
    // deletes the script context, which was created with the factory, and the factory itself last.
    engine->m_Factory = nullptr;
    wyEngine::Delete(engine);
    wyScript::Finalize(script);
    wyScript::DeleteContext(script);
    wyResource::DeleteFactory(factory);
}
