// Script instances and their meta functions, user types, references and
// protected calls.
#include <string>
#include <vector>

#include <wylib/hash.h>
#include <wytest_script/lua_out_of_memory.h>
#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

namespace
{
    typedef std::vector<std::string> Lines;

    // Meta functions of the full test instance type; the instance's value
    // says whether it is valid.
    int IsValid(lua_State* L)
    {
        lua_pushboolean(L, ((wytest::TestInstance*)lua_touserdata(L, 1))->m_Value != 0);
        return 1;
    }
    int ResolvePathMeta(lua_State* L)
    {
        wyScript::PushHash(L, wyHashString64(luaL_checkstring(L, 2)));
        return 1;
    }
    int GetUserDataMeta(lua_State* L)
    {
        lua_pushlightuserdata(L, (void*)((wytest::TestInstance*)lua_touserdata(L, 1))->m_Value);
        return 1;
    }
    int GetURLMeta(lua_State* L)
    {
        wyMessage::URL* url = (wyMessage::URL*)lua_newuserdata(L, sizeof(wyMessage::URL));
        url->m_Socket = 3;
        url->m_Function = 4;
        url->m_Path = 5;
        url->m_Fragment = 6;
        luaL_getmetatable(L, "url");
        lua_setmetatable(L, -2);
        return 1;
    }
    int ReturnNumber(lua_State* L)
    {
        lua_pushnumber(L, 1);
        return 1;
    }

    const luaL_Reg FULL_META[] = {
        {"__is_valid", IsValid},
        {"__resolve_path", ResolvePathMeta},
        {"__get_user_data", GetUserDataMeta},
        {"__get_url", GetURLMeta},
        {0, 0},
    };
    const luaL_Reg WRONG_RESULTS_META[] = {
        {"__resolve_path", ReturnNumber},
        {"__get_url", ReturnNumber},
        {0, 0},
    };
}

class ScriptInstanceTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // "url" stands in for the url type of the msg module: same 24-byte payload.
        wyScript::RegisterUserType(L(), "url", 0, 0);
        wytest::RegisterTestInstanceType(L(), "FullInstance", FULL_META);
        wytest::RegisterTestInstanceType(L(), "BareInstance", 0);
        wytest::RegisterTestInstanceType(L(), "WrongInstance", WRONG_RESULTS_META);
        wytest::RegisterTestInstanceType(L(), "OtherInstance", FULL_META);
    }
    void TearDown() override
    {
        wytest::ClearInstance(L());
        ScriptTest::TearDown();
    }

    // Every instance function: none may touch its out argument or the stack
    // when it answers false.
    void ExpectNoInstanceFunction()
    {
        int top = lua_gettop(L());
        uint64 hash = 77;
        wyMessage::URL url = {1, 2, 3, 4};
        uintptr_t user_data = 99;
        EXPECT_FALSE(wyScript::IsInstanceValid(L()));
        EXPECT_FALSE(wyScript::ResolvePath(L(), "a", 1, hash));
        EXPECT_FALSE(wyScript::GetURL(L(), url));
        EXPECT_FALSE(wyScript::GetUserData(L(), user_data, "FullInstance"));
        EXPECT_EQ(77u, hash);
        EXPECT_EQ(1u, url.m_Socket);
        EXPECT_EQ(4u, url.m_Fragment);
        EXPECT_EQ(99u, user_data);
        EXPECT_EQ(top, lua_gettop(L()));
    }
};

TEST_F(ScriptInstanceTest, WithoutInstanceOrMetaFunctionsEveryLookupFails)
{
    ExpectNoInstanceFunction();
    wytest::SetTestInstance(L(), "BareInstance", 1);
    ExpectNoInstanceFunction();
    // A value without a metatable.
    lua_pushinteger(L(), 5);
    wyScript::SetInstance(L());
    ExpectNoInstanceFunction();
}

TEST_F(ScriptInstanceTest, MetaFunctionsOfTheCurrentInstanceAreCalled)
{
    static int native_object;
    wytest::SetTestInstance(L(), "FullInstance", (uintptr_t)&native_object);
    int top = lua_gettop(L());
    EXPECT_TRUE(wyScript::IsInstanceValid(L()));

    uint64 hash = 0;
    EXPECT_TRUE(wyScript::ResolvePath(L(), "abcdef", 3, hash));
    EXPECT_EQ(wyHashString64("abc"), hash);

    wyMessage::URL url = {};
    EXPECT_TRUE(wyScript::GetURL(L(), url));
    EXPECT_EQ(3u, url.m_Socket);
    EXPECT_EQ(4u, url.m_Function);
    EXPECT_EQ(5u, url.m_Path);
    EXPECT_EQ(6u, url.m_Fragment);
    wyMessage::URL by_pointer = {};
    EXPECT_TRUE(wyScript::GetURL(L(), &by_pointer));
    EXPECT_EQ(6u, by_pointer.m_Fragment);

    uintptr_t user_data = 0;
    EXPECT_TRUE(wyScript::GetUserData(L(), user_data, "FullInstance"));
    EXPECT_EQ((uintptr_t)&native_object, user_data);
    user_data = 0;
    EXPECT_TRUE(wyScript::GetUserData(L(), &user_data, "FullInstance"));
    EXPECT_EQ((uintptr_t)&native_object, user_data);
    // Another type name answers false even though the instance has the function.
    user_data = 1;
    EXPECT_FALSE(wyScript::GetUserData(L(), user_data, "OtherInstance"));
    EXPECT_EQ(1u, user_data);
    EXPECT_EQ(top, lua_gettop(L()));

    wytest::SetTestInstance(L(), "FullInstance", 0);
    EXPECT_FALSE(wyScript::IsInstanceValid(L()));
    // Scripts see the same global.
    EXPECT_EQ("userdata", Result("return type(__wy_script_instance__)"));
}

TEST_F(ScriptInstanceTest, CurrentInstanceIsWhatSetInstancePopped)
{
    int top = lua_gettop(L());
    wyScript::GetInstance(L());
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_pop(L(), 1);
    wytest::TestInstance* instance = wytest::PushTestInstance(L(), "BareInstance", 8);
    wyScript::SetInstance(L());
    EXPECT_EQ(top, lua_gettop(L()));
    wyScript::GetInstance(L());
    EXPECT_EQ((void*)instance, lua_touserdata(L(), -1));
    lua_pop(L(), 1);
}

// Runs f inside a protected call and returns its error message.
static std::string ErrorOf(lua_State* L, lua_CFunction f)
{
    lua_pushcfunction(L, f);
    int status = lua_pcall(L, 0, 0, 0);
    std::string message = status ? lua_tostring(L, -1) : "";
    if (status)
        lua_pop(L, 1);
    return message;
}

TEST_F(ScriptInstanceTest, MetaFunctionResultsOfTheWrongTypeRaise)
{
    wytest::SetTestInstance(L(), "WrongInstance", 1);
    EXPECT_EQ("bad argument #2 to '?' (hash expected, got number)", ErrorOf(L(), [](lua_State* L) {
                  uint64 hash;
                  wyScript::ResolvePath(L, "x", 1, hash);
                  return 0;
              }));
    EXPECT_EQ("bad argument #2 to '?' (url expected, got number)", ErrorOf(L(), [](lua_State* L) {
                  wyMessage::URL url;
                  wyScript::GetURL(L, url);
                  return 0;
              }));
}

static int CheckTypeA(lua_State* L)
{
    wyScript::CheckUserType(L, 1, "TypeA");
    lua_pushboolean(L, 1);
    return 1;
}

static int IsTypeA(lua_State* L)
{
    lua_pushboolean(L, wyScript::IsUserType(L, 1, "TypeA"));
    return 1;
}

TEST_F(ScriptTest, UserTypeChecksNameWhatWasExpected)
{
    static int method_calls = 0;
    const luaL_Reg methods[] = {{"touch", [](lua_State*) { ++method_calls; return 0; }}, {0, 0}};
    wyScript::RegisterUserType(L(), "TypeA", methods, 0);
    wyScript::RegisterUserType(L(), "TypeB", 0, 0);
    lua_register(L(), "check", CheckTypeA);
    lua_register(L(), "is_a", IsTypeA);
    wytest::PushTestInstance(L(), "TypeA", 0);
    lua_setglobal(L(), "a");
    wytest::PushTestInstance(L(), "TypeB", 0);
    lua_setglobal(L(), "b");

    struct Case
    {
        const char* chunk;
        const char* result;
    } cases[] = {
        {"return check(a)", "true"},
        {"local r = check(1) return r", "error: test:1: bad argument #1 to 'check' (userdata expected, got number)"},
        {"local r = check(b) return r", "error: test:1: bad argument #1 to 'check' (TypeA expected, got userdata)"},
        {"local r = check(__script_context) return r", "error: test:1: bad argument #1 to 'check' (userdata expected, got userdata)"},
        {"local r = check() return r", "error: test:1: bad argument #1 to 'check' (userdata expected, got no value)"},
        // getmetatable gives the public method table, not the metatable.
        {"return getmetatable(a) == TypeA, getmetatable(b) == TypeB", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, Result(c.chunk)) << c.chunk;
    EXPECT_EQ((Lines{"true", "false", "false", "false", "false", "false"}),
              Results("return is_a(a), is_a(b), is_a(1), is_a({}), is_a(setmetatable({}, getmetatable(a))), is_a()"));
    EXPECT_EQ(Lines{}, Results("TypeA.touch()"));
    EXPECT_EQ(1, method_calls);

    // A metatable of the value's own that keeps TypeA's method table is TypeA's.
    lua_newuserdata(L(), 4);
    lua_newtable(L());
    lua_getglobal(L(), "TypeA");
    lua_setfield(L(), -2, "__metatable");
    lua_setmetatable(L(), -2);
    lua_setglobal(L(), "own");
    lua_newuserdata(L(), 4);
    lua_newtable(L());
    lua_setmetatable(L(), -2);
    lua_setglobal(L(), "bare");
    EXPECT_EQ((Lines{"true", "false"}), Results("return is_a(own), is_a(bare)"));

    // Registering again reuses both tables.
    wyScript::RegisterUserType(L(), "TypeA", 0, 0);
    EXPECT_EQ("true", Result("return getmetatable(a) == TypeA and TypeA.touch ~= nil and check(a)"));
}

TEST(ScriptRefTest, RefCountsLiveReferencesAndClearResetsIt)
{
    wytest::ScriptContext script;
    lua_State* L = script.L();
    int start = wyScript::GetLuaRefCount();
    lua_newtable(L);
    int ref = wyScript::Ref(L, LUA_REGISTRYINDEX);
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_EQ(start + 1, wyScript::GetLuaRefCount());
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
    wyScript::Unref(L, LUA_REGISTRYINDEX, ref);
    EXPECT_EQ(start, wyScript::GetLuaRefCount());

    wyScript::ClearLuaRefCount();
    EXPECT_EQ(0, wyScript::GetLuaRefCount());
    // A nil reference counts as well; it gives the nil reference. Used here
    // to bring the counter back for the other tests.
    for (int i = 0; i < start; ++i)
    {
        lua_pushnil(L);
        EXPECT_EQ(LUA_REFNIL, wyScript::Ref(L, LUA_REGISTRYINDEX));
    }
    EXPECT_EQ(start, wyScript::GetLuaRefCount());
}

// A word is taken once; a taken word, a word never handed out and a word
// whose registry slot Lua has since reused for another callback all find
// nothing, and the table grows past its first size.
TEST_F(ScriptTest, CallbackWordsAreTakenOnceAndNeverAliased)
{
    lua_State* L = this->L();
    EXPECT_FALSE(wyScript::TakeCallbackWord(L, 0));
    EXPECT_FALSE(wyScript::TakeCallbackWord(L, 12345));

    lua_pushliteral(L, "first");
    uint32 first = wyScript::NewCallbackWord(L);
    EXPECT_NE(0u, first);
    EXPECT_EQ(0, lua_gettop(L));
    ASSERT_TRUE(wyScript::TakeCallbackWord(L, first));
    EXPECT_STREQ("first", lua_tostring(L, -1));
    lua_pop(L, 1);

    // The freed registry slot goes to the next reference; its word differs.
    lua_pushliteral(L, "second");
    uint32 second = wyScript::NewCallbackWord(L);
    EXPECT_NE(first, second);
    EXPECT_FALSE(wyScript::TakeCallbackWord(L, first));
    EXPECT_EQ(0, lua_gettop(L));

    std::vector<uint32> words;
    for (int i = 0; i < 200; ++i)
    {
        lua_pushinteger(L, i);
        words.push_back(wyScript::NewCallbackWord(L));
    }
    EXPECT_EQ(201u, wyScript::GetCallbackWordCount(m_Script->Get()));
    for (int i = 199; i >= 0; --i)
    {
        ASSERT_TRUE(wyScript::TakeCallbackWord(L, words[i]));
        EXPECT_EQ(i, (int)lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    ASSERT_TRUE(wyScript::TakeCallbackWord(L, second));
    lua_pop(L, 1);
    EXPECT_EQ(0u, wyScript::GetCallbackWordCount(m_Script->Get()));
}

TEST_F(ScriptTest, MainThreadIsFoundFromACoroutine)
{
    lua_register(L(), "from_main", [](lua_State* L) {
        lua_pushboolean(L, wyScript::GetMainThread(L) != L && wyScript::GetMainThread(L) == (lua_State*)lua_touserdata(L, 1));
        return 1;
    });
    EXPECT_EQ("true", Result("local main = __script_main_thread"
                             " local ok, same = coroutine.resume(coroutine.create(function() return from_main(main) end))"
                             " return ok and same"));
}

// Protected calls

class ScriptPCallTest : public ScriptTest
{
protected:
    // Calls global function name through PCall with one argument, keeping
    // one result; returns the status and checks the stack height.
    int CallGlobal(const char* name, int nresults = 0)
    {
        int top = lua_gettop(L());
        lua_getglobal(L(), name);
        lua_pushinteger(L(), 1);
        int status = wyScript::PCall(L(), 1, nresults);
        EXPECT_EQ(top + (status == 0 ? nresults : 0), lua_gettop(L())) << name;
        return status;
    }

    std::vector<std::string> Errors() { return LogLines("ERROR:SCRIPT: "); }
};

TEST_F(ScriptPCallTest, SuccessLeavesTheResults)
{
    ASSERT_EQ(0, Run("function twice(x) return x, x + 1, x + 2 end"));
    EXPECT_EQ(0, CallGlobal("twice", 2));
    EXPECT_EQ(2, lua_tointeger(L(), -1));
    EXPECT_EQ(1, lua_tointeger(L(), -2));
    lua_pop(L(), 2);
    int top = lua_gettop(L());
    lua_getglobal(L(), "twice");
    lua_pushinteger(L(), 10);
    EXPECT_EQ(0, wyScript::PCall(L(), 1, LUA_MULTRET));
    EXPECT_EQ(top + 3, lua_gettop(L()));
    lua_settop(L(), top);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScriptPCallTest, AnErrorIsLoggedWithItsTracebackAndHandedToTheHandler)
{
    ASSERT_EQ(0, Run("function fail(x)\n error('boom')\nend\n"
                     "calls = {}\n"
                     "debug.__error_handler = function(source, message, traceback)\n"
                     " calls[#calls + 1] = {source, message, traceback} end"));
    EXPECT_EQ(LUA_ERRRUN, CallGlobal("fail"));
    Lines errors = Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("ERROR:SCRIPT: test:2: boom\nstack traceback:\n\t[C]: in function 'error'\n\ttest:2: in function <test:1>\n",
              errors[0]);
    EXPECT_EQ((Lines{"1", "lua", "test:2: boom", "true"}),
              Results("local c = calls[1] return #calls, c[1], c[2],"
                      " c[3] == '\\nstack traceback:\\n\\t[C]: in function \\'error\\'\\n\\ttest:2: in function <test:1>'"));
}

TEST_F(ScriptPCallTest, AFailingHandlerIsLoggedOnceAndTheFirstStatusReturned)
{
    ASSERT_EQ(0, Run("function fail() error('boom') end\n"
                     "handled = 0\n"
                     "debug.__error_handler = function() handled = handled + 1 error('again') end"));
    EXPECT_EQ(LUA_ERRRUN, CallGlobal("fail"));
    Lines errors = Errors();
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ(0u, errors[0].find("ERROR:SCRIPT: test:1: boom\nstack traceback:\n"));
    EXPECT_EQ(0u, errors[1].find("ERROR:SCRIPT: In error handler: test:3: again\nstack traceback:\n"));
    EXPECT_EQ("1", Result("return handled"));
}

TEST_F(ScriptPCallTest, AHandlerThatIsNoFunctionIsReportedAtEveryError)
{
    ASSERT_EQ(0, Run("function fail() error('boom') end debug.__error_handler = 5"));
    EXPECT_NE(0, CallGlobal("fail"));
    EXPECT_NE(0, CallGlobal("fail"));
    Lines errors = Errors();
    ASSERT_EQ(4u, errors.size());
    EXPECT_EQ("ERROR:SCRIPT: Registered error handler is not a function\n", errors[1]);
    EXPECT_EQ("ERROR:SCRIPT: Registered error handler is not a function\n", errors[3]);
}

TEST_F(ScriptPCallTest, ErrorValuesThatAreNoTextStillReturnTheStatus)
{
    struct Case
    {
        const char* chunk;
        const char* line;
    } cases[] = {
        {"function fail() error({}) end", "ERROR:SCRIPT: (error object is a table value)\n"},
        {"function fail() error() end", "ERROR:SCRIPT: (error object is a nil value)\n"},
        {"function fail() error(true) end", "ERROR:SCRIPT: (error object is a boolean value)\n"},
        // Its fields are read raw: the metamethod must not run outside the call.
        {"function fail() error(setmetatable({}, {__index = function() error('x') end})) end",
         "ERROR:SCRIPT: (error object is a table value)\n"},
        {"function fail() error({error = 'own', traceback = '!'}) end", "ERROR:SCRIPT: own!\n"},
        {"function fail() error(42, 0) end", "ERROR:SCRIPT: 42\nstack traceback:\n\t[C]: in function 'error'\n\ttest:1: in function <test:1>\n"},
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        ASSERT_EQ(0, Run(c.chunk)) << c.chunk;
        EXPECT_EQ(LUA_ERRRUN, CallGlobal("fail")) << c.chunk;
        EXPECT_EQ(Lines{c.line}, Errors()) << c.chunk;
    }
}

TEST_F(ScriptPCallTest, WithoutDebugTracebackTheBareMessageIsLogged)
{
    ASSERT_EQ(0, Run("function fail() error('boom') end debug.traceback = nil"));
    EXPECT_EQ(LUA_ERRRUN, CallGlobal("fail"));
    ASSERT_EQ(0, Run("debug = nil"));
    EXPECT_EQ(LUA_ERRRUN, CallGlobal("fail"));
    EXPECT_EQ((Lines{"ERROR:SCRIPT: test:1: boom\n", "ERROR:SCRIPT: test:1: boom\n"}), Errors());
}

TEST_F(ScriptPCallTest, ErrorsOfTypeChecksEndTheCallAndAreLogged)
{
    lua_register(L(), "check", CheckTypeA);
    wyScript::RegisterUserType(L(), "TypeA", 0, 0);
    ASSERT_EQ(0, Run("function fail() check(1) end"));
    EXPECT_EQ(LUA_ERRRUN, CallGlobal("fail"));
    Lines errors = Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].find("ERROR:SCRIPT: test:1: bad argument #1 to 'check' (userdata expected, got number)\n"
                                 "stack traceback:\n"));
}

TEST_F(ScriptPCallTest, AnErrorInsideACoroutineIsCaughtByItsResume)
{
    ASSERT_EQ(0, Run("function fail() local ok = coroutine.resume(coroutine.create(function() error('in') end))"
                     " assert(ok, 'resumed') end"));
    EXPECT_EQ(LUA_ERRRUN, CallGlobal("fail"));
    Lines errors = Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].find("ERROR:SCRIPT: test:1: resumed\n"));
}

namespace
{
    // What a protected call's function does with its user data: counts its
    // runs, then allocates, raises or nothing.
    struct ProtectedWork
    {
        int m_Runs;
        const char* m_Raise;
    };

    void DoProtectedWork(lua_State* L, void* user_data)
    {
        ProtectedWork* work = (ProtectedWork*)user_data;
        ++work->m_Runs;
        // Enough to need the allocator whatever the state has spare.
        for (int i = 0; i < 1000; ++i)
            lua_newtable(L), lua_pop(L, 1);
        if (work->m_Raise)
            luaL_error(L, "%s", work->m_Raise);
    }
}

TEST_F(ScriptPCallTest, CallProtectedTurnsRaisesAndOutOfMemoryIntoAnErrorLine)
{
    wytest::LuaOutOfMemory memory(L());
    struct Case
    {
        const char* name;
        bool out_of_memory;
        const char* raise;
        int status;
        const char* line; // 0: no line
    } cases[] = {
        {"out of memory", true, 0, LUA_ERRMEM, "ERROR:SCRIPT: Out of memory in Lua while testing.\n"},
        {"a raise", false, "boom", LUA_ERRRUN, "ERROR:SCRIPT: Lua error while testing: boom\n"},
        {"success", false, 0, 0, 0},
        {"out of memory again", true, 0, LUA_ERRMEM, "ERROR:SCRIPT: Out of memory in Lua while testing.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Log.Clear();
        const int top = lua_gettop(L());
        ProtectedWork work = {0, c.raise};
        memory.Fail(c.out_of_memory);
        EXPECT_EQ(c.status, wyScript::CallProtected(L(), "testing", DoProtectedWork, &work));
        memory.Fail(false);
        EXPECT_EQ(top, lua_gettop(L()));
        if (c.line)
            EXPECT_EQ(std::vector<std::string>{c.line}, Errors());
        else
            EXPECT_TRUE(Errors().empty());
    }
    EXPECT_GT(memory.Refused(), 0u);
    // The state works on after running out.
    EXPECT_EQ(0, Run("local t = {} for i = 1, 100 do t[i] = {i} end"));

    // A state that no context prepared makes the call's helper on the way,
    // and out of memory even that is an error line.
    lua_State* bare = luaL_newstate();
    {
        wytest::LuaOutOfMemory bare_memory(bare);
        ProtectedWork work = {0, 0};
        bare_memory.Fail(true);
        EXPECT_EQ(LUA_ERRMEM, wyScript::CallProtected(bare, "testing", DoProtectedWork, &work));
        bare_memory.Fail(false);
        EXPECT_EQ(0, wyScript::CallProtected(bare, "testing", DoProtectedWork, &work));
        EXPECT_EQ(0, wyScript::CallProtected(bare, "testing", DoProtectedWork, &work));
        EXPECT_EQ(2, work.m_Runs);
        EXPECT_EQ(0, lua_gettop(bare));
    }
    lua_close(bare);
}
