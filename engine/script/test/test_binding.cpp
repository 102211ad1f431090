// Registering bindings through rows: what a module gets, and the stack check
// every row runs.
#include <string>

#include <gtest/gtest.h>
#include <script/script_binding.h>

namespace
{
    // Hands back the closure's first upvalue, so a chunk can see which value registration attached
    // to a row.
    int PushUpvalue(lua_State* L)
    {
        lua_pushvalue(L, lua_upvalueindex(1));
        return 1;
    }

    int Sum(lua_State* L)
    {
        lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
        return 1;
    }

    int Fail(lua_State* L)
    {
        return luaL_error(L, "failed on purpose");
    }

    // The usual slips of a hand-written binding.
    int ReturnsAnArgument(lua_State*) { return 1; }
    // Called with one argument, the stack goes from 1 to 3 while only one result is reported, so a
    // nil is stranded below the result.
    int LeavesAnExtraValue(lua_State* L)
    {
        lua_pushnil(L);
        lua_pushnil(L);
        return 1;
    }
    // With one argument the stack drops from 1 to 0 although zero results are reported, so it is
    // the shrinking that breaks the balance.
    int PopsAnArgument(lua_State* L)
    {
        lua_pop(L, 1);
        return 0;
    }

    struct LuaState
    {
        lua_State* L;
        LuaState() : L(luaL_newstate()) { luaL_openlibs(L); }
        ~LuaState() { lua_close(L); }
    };

    // Gives the error message, or the last result as text. Numbers count as strings here, so a sum
    // of 7 comes back as "7"; a nil, boolean or table result gives "".
    std::string RunChunk(lua_State* L, const char* chunk)
    {
        if (luaL_dostring(L, chunk) != 0)
        {
            // The text is copied before the pop, because Lua may collect the message once it is
            // off the stack.
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return result;
    }
}

TEST(ScriptBindingTest, AModuleIsItsRowsSharingTheUpvalues)
{
    LuaState s;
    lua_State* L = s.L;
    static const wyScript::Binding FUNCTIONS[] = {
        wyScript::Bind<PushUpvalue>("first"),
        wyScript::Bind<PushUpvalue>("second"),
        wyScript::Bind<Sum>("sum"),
        wyScript::Bind<Fail>("fail"),
    };
    // An existing table is extended, as luaL_register does.
    ASSERT_EQ(0, luaL_dostring(L, "thing = {kept = 'kept'}"));
    lua_pushnil(L); // below the upvalue: must stay
    lua_pushliteral(L, "shared");
    // One upvalue is consumed from the top. The nil pushed first must be all that remains, which
    // the height of 1 below confirms.
    wyScript::RegisterModule(L, "thing", FUNCTIONS, 1);
    ASSERT_EQ(1, lua_gettop(L));
    lua_settop(L, 0);

    EXPECT_EQ("shared shared 5 kept", RunChunk(L, "return thing.first() .. ' ' .. thing.second() .. ' ' .. "
                                             "thing.sum(2, 3) .. ' ' .. thing.kept"));
    EXPECT_EQ("true", RunChunk(L, "return tostring(require('thing') == thing)"));
    // A binding may raise through the check.
    EXPECT_NE(std::string::npos, RunChunk(L, "thing.fail()").find("failed on purpose"));
}

TEST(ScriptBindingTest, ATypeKeepsItsMethodTableInItsMetatable)
{
    LuaState s;
    lua_State* L = s.L;
    static const wyScript::Binding METHODS[] = {wyScript::Bind<Sum>("sum")};
    static const wyScript::Binding META[] = {wyScript::Bind<Sum>("__add")};
    wyScript::RegisterType(L, "pair", METHODS, META);
    ASSERT_EQ(0, lua_gettop(L));
    // After the raw read, the __metatable value takes the place of its key, so indices -2 and -1
    // are that value and the global "pair". Raw access keeps metamethods out of the comparison.
    luaL_getmetatable(L, "pair");
    lua_pushliteral(L, "__metatable");
    lua_rawget(L, -2);
    lua_getglobal(L, "pair");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    EXPECT_EQ("7", RunChunk(L, "return pair.sum(3, 4)"));
}

TEST(ScriptBindingDeathTest, ABindingThatMisstatesItsResultsStopsTheProgram)
{
    static const struct
    {
        const char* m_Name;
        wyScript::Binding m_Row;
    } CASES[] = {
        {"returns an argument it did not push", wyScript::Bind<ReturnsAnArgument>("f")},
        {"leaves a value below its result", wyScript::Bind<LeavesAnExtraValue>("f")},
        {"pops an argument", wyScript::Bind<PopsAnArgument>("f")},
    };
    // Each row is called with one argument, so the height before the call is 1. The function that
    // returns its argument ends at 1 and reports one result: 1 is not 1 - 1, and the check stops
    // the program.
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_Name);
        const wyScript::Binding rows[] = {c.m_Row};
        // The statement runs in a child process, so the loop goes on to the next case after the
        // abort. The parentheses are escaped because the expected text is a regular expression.
        EXPECT_DEATH(
            {
                LuaState s;
                wyScript::RegisterModule(s.L, "bad", rows);
                RunChunk(s.L, "bad.f(1)");
            },
            "top == lua_gettop\\(L\\) - grown");
    }
}
