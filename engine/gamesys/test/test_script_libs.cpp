// The game-system Lua modules as a set, the calling game object lookup, the
// "window" module with its one listener per process, and scripts whose
// module lists do not pair up.
#include "gamesys_fixture.h"

#include "gamesys/scripts/script_private.h"

namespace
{
    // Drives the Lua modules from both sides: collections load scripts that register window
    // listeners, native calls such as OnWindowFocus raise the events, and the tests compare what
    // the listeners left in the Lua global window_events. SetUp creates that table before a test
    // loads a collection, Event raises one event under a stack check, and Events reads the table
    // and empties it. Small chunks run through m_Script cover the module functions and their
    // errors, and the last test reads the static module table without a Lua state.
    struct ScriptLibsTest : public gstest::GameSystemTest
    {
        void SetUp() override
        {
            gstest::GameSystemTest::SetUp();
            ASSERT_EQ(0, m_Script->Run("window_events = {}"));
        }

        // The events the fixtures' listeners recorded, joined by "|".
        std::string Events()
        {
            // A fresh table goes in before the old one is joined, so a call returns just the
            // events since the previous call, and an empty string when there were none.
            return m_Script->Result("local t = window_events window_events = {} return table.concat(t, '|')");
        }

        // Runs a window event and checks the stack of the listener's state.
        template <typename F>
        void Event(F f)
        {
            // The listener runs on this same Lua state, so a value it left behind or popped in
            // excess would show as a changed top, also when the listener fails.
            int top = lua_gettop(L());
            f();
            EXPECT_EQ(top, lua_gettop(L()));
        }

        // Static because a lua_CFunction is a plain function pointer and gets no fixture object.
        static inline wyGameObject::Instance* s_Checked = nullptr;
        static int CheckGo(lua_State* L)
        {
            // When the lookup raises a Lua error, control leaves before the assignment and
            // s_Checked keeps its former value.
            s_Checked = wyGameSystem::CheckGoInstance(L);
            return 0;
        }
    };
}

TEST_F(ScriptLibsTest, WindowModuleNumbers)
{
    // Literal numbers rather than the native enums, so renumbering either side fails here: focus
    // lost, gained and resized are 0, 1, 2, and the dimming modes 0, 1, 2.
    EXPECT_EQ("0 1 2 0 1 2",
              m_Script->Result("return table.concat({window.WINDOW_EVENT_FOCUS_LOST, window.WINDOW_EVENT_FOCUS_GAINED, "
                               "window.WINDOW_EVENT_RESIZED, window.DIMMING_UNKNOWN, window.DIMMING_ON, "
                               "window.DIMMING_OFF}, ' ')"));
}

TEST_F(ScriptLibsTest, OnlyTheLastListenerRuns)
{
    wyGameObject::Collection* c = Collection("/window/two.collectionc");
    ASSERT_NE(nullptr, c);
    // Focus gained is event 1, and a focus event carries no size, hence the two nils after it.
    Event([] { wyGameSystem::OnWindowFocus(true); });
    EXPECT_EQ("second 1 nil nil", Events()) << "the first listener was replaced";
    Event([] { wyGameSystem::OnWindowFocus(false); });
    Event([] { wyGameSystem::OnWindowResized(800, 600); });
    // Two events raised between reads come back in the order they were raised, the resize with its
    // width and height.
    EXPECT_EQ("second 0 nil nil|second 2 800 600", Events());
    EXPECT_TRUE(Lines("ERROR:GAMESYS: ").empty());
}

TEST_F(ScriptLibsTest, ListenerRunsAsItsInstanceAndRestoresTheCurrentOne)
{
    wyGameObject::Collection* c = Collection("/window/two.collectionc");
    ASSERT_NE(nullptr, c);
    Event([] { wyGameSystem::OnWindowResized(1, 2); });
    EXPECT_EQ("second 2 1 2", Events()) << "self is the instance that set the listener";
    // GetInstance pushes the current instance, so the value must be popped again after the nil
    // check.
    wyScript::GetInstance(L());
    EXPECT_TRUE(lua_isnil(L(), -1)) << "no script instance is left current";
    lua_pop(L(), 1);
}

TEST_F(ScriptLibsTest, DeletedInstanceRunsNothing)
{
    wyGameObject::Collection* c = Collection("/window/two.collectionc");
    ASSERT_NE(nullptr, c);
    wyGameObject::Delete(c, Find(c, "/b"));
    // The frame lets the deletion take effect while the listener is still registered; the log is
    // cleared afterwards so that the whole of it can be compared.
    ASSERT_TRUE(Frame(c));
    m_Log.Clear();
    Event([] { wyGameSystem::OnWindowFocus(true); });
    EXPECT_EQ("", Events());
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR:GAMESYS: Could not run Window callback because the instance has been deleted.\n"}),
              m_Log.Lines());
}

TEST_F(ScriptLibsTest, FailingListenerIsLogged)
{
    wyGameObject::Collection* c = Collection("/window/failing.collectionc");
    ASSERT_NE(nullptr, c);
    m_Log.Clear();
    Event([] { wyGameSystem::OnWindowResized(800, 600); });
    std::vector<std::string> lines = Lines("ERROR:GAMESYS: ");
    ASSERT_EQ(1u, lines.size());
    // The fixed prefix must start the line, while the script's own message may stand anywhere
    // after it, since Lua puts the script position in front.
    EXPECT_EQ(0u, lines[0].find("ERROR:GAMESYS: Error running Window callback: "));
    EXPECT_NE(std::string::npos, lines[0].find("listener failed"));
}

TEST_F(ScriptLibsTest, FinalizeDropsTheListener)
{
    wyGameObject::Collection* c = Collection("/window/two.collectionc");
    ASSERT_NE(nullptr, c);
    int refs = wyScript::GetLuaRefCount();
    wyGameSystem::FinalizeScriptLibs(m_ScriptLibs);
    // The collection is still loaded, so the drop of two comes from the listener alone. Unlike a
    // deleted instance, a dropped listener logs no error on the next event.
    EXPECT_EQ(refs - 2, wyScript::GetLuaRefCount()) << "the function and the instance";
    Event([] { wyGameSystem::OnWindowFocus(true); });
    EXPECT_EQ("", Events());
    EXPECT_TRUE(Lines("ERROR:GAMESYS: ").empty());
}

TEST_F(ScriptLibsTest, WindowFunctionErrors)
{
    struct Case
    {
        const char* m_Chunk;
        const char* m_Error; // "" for success
    };
    // The values 0 and 3 lie just outside the two accepted modes: 0 is DIMMING_UNKNOWN and 3 is
    // one past DIMMING_OFF.
    const Case cases[] = {
        {"window.set_dim_mode(0)", "test:1: The dim mode specified is not supported."},
        {"window.set_dim_mode(3)", "test:1: The dim mode specified is not supported."},
        {"window.set_dim_mode(window.DIMMING_ON)", ""},
        {"window.set_dim_mode(window.DIMMING_OFF)", ""},
        {"window.set_listener(1)", "test:1: bad argument #1 to 'set_listener' (function expected, got number)"},
    };
    for (const Case& c : cases)
    {
        // Measured for every case, as a refused call must leave the stack as balanced as an
        // accepted one.
        int top = lua_gettop(L());
        EXPECT_EQ(c.m_Error, m_Script->Error(c.m_Chunk)) << c.m_Chunk;
        EXPECT_EQ(top, lua_gettop(L())) << c.m_Chunk;
    }
    // Still 0 although the loop has just set DIMMING_OFF, which is 2.
    EXPECT_EQ("0", m_Script->Result("return window.get_dim_mode()")) << "dimming is unknown on this platform";
}

TEST_F(ScriptLibsTest, CheckGoInstanceFindsTheRunningGameObject)
{
    // Must come before the collection loads, because the result is checked right after loading,
    // without a frame in between.
    lua_register(L(), "check_go", CheckGo);
    s_Checked = nullptr;
    wyGameObject::Collection* c = Collection("/check.collectionc");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(Find(c, "/checker"), s_Checked);
    // A chunk run directly through m_Script belongs to no game object, so the same lookup raises.
    EXPECT_EQ("test:1: no instance could be found in the current script environment",
              m_Script->Error("check_go()"));
}

TEST_F(ScriptLibsTest, ScriptWithFewerModuleFilesThanModulesIsRefused)
{
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/short_resources.scriptc"));
    std::vector<std::string> lines = Lines("ERROR:GAMEOBJECT: ");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("2 modules")) << lines[0];
}

TEST_F(ScriptLibsTest, RegistrationKeepsTheStack)
{
    // A value of the test's own lies on the stack during a second registration, so the top has to
    // return to a level above it.
    lua_pushnil(L());
    int top = lua_gettop(L());
    EXPECT_TRUE(wyGameSystem::InitializeScriptLibs(m_ScriptLibs));
    EXPECT_EQ(top, lua_gettop(L()));
    lua_pop(L(), 1);
    for (const wyGameSystem::ScriptModuleRow* row = wyGameSystem::SCRIPT_MODULE_ROWS; row->m_Name; ++row)
        EXPECT_EQ("table", m_Script->Result((std::string("return type(") + row->m_Name + ")").c_str()))
            << row->m_Name;
}

TEST(ScriptModuleRows, RowsFollowTheRegistrationOrder)
{
    // Every module has its row, in the registration order.
    const char* const order[] = {"label",  "particlefx", "tilemap", "physics", "factory", "collectionfactory",
                                 "sprite", "sound",      "spine",   "model",   "window"};
    // next only moves forward through order. If "sprite" came before "physics" in the rows, it
    // would match at index 6, and the search for "physics" from 7 would run to the end, 11, and
    // fail the assertion.
    size_t next = 0, rows = 0;
    for (const wyGameSystem::ScriptModuleRow* row = wyGameSystem::SCRIPT_MODULE_ROWS; row->m_Name; ++row, ++rows)
    {
        while (next < sizeof(order) / sizeof(order[0]) && strcmp(order[next], row->m_Name) != 0)
            ++next;
        ASSERT_LT(next, sizeof(order) / sizeof(order[0])) << row->m_Name << " is unknown or out of order";
        ++next;
    }
    // The scan steps over names that have no row, so the count is what catches a gap: ten rows in
    // the right order would pass the loop and fail here.
    EXPECT_EQ(sizeof(order) / sizeof(order[0]), rows) << "a module has no row";
}
