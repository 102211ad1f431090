// Context life cycle, print, pprint, the random generator and the extension
// hooks.
#include <map>
#include <string>
#include <vector>

#include <extension/extension.h>
#include <wylib/configfile.h>
#include <wytest_script/script_harness.h>

using wytest::ScriptContext;
using wytest::ScriptTest;

namespace
{
    // Calls of the two test extensions, per Lua state: "E1.init", ...
    std::map<lua_State*, std::vector<std::string>> g_ExtensionCalls;
    // Holds the configuration handle passed with the latest step for each Lua state; every step
    // overwrites it.
    std::map<lua_State*, wyConfigFile::HConfig> g_ExtensionConfigs;

    // The extensions are registered for the whole program, so they do
    // nothing unusual unless the context's settings ask for it:
    // test.fail_init / fail_update / fail_final name the extension that
    // fails that step; test.unbalanced names one that leaves a value on the
    // Lua stack.
    bool Asked(wyConfigFile::HConfig config, const char* key, const char* name)
    {
        // A context without settings asks for nothing, and an absent key reads as "", which
        // matches neither extension name.
        return config && strcmp(wyConfigFile::GetString(config, key, ""), name) == 0;
    }

    // Shared body of all six callbacks. The call is recorded before the result is chosen, so a
    // step that fails still appears in g_ExtensionCalls.
    wyExtension::Result Step(const char* name, const char* step, const char* key, wyExtension::Params* params)
    {
        g_ExtensionCalls[params->m_L].push_back(std::string(name) + "." + step);
        g_ExtensionConfigs[params->m_L] = params->m_ConfigFile;
        // Tested on every step, not just one, so a named extension already unbalances the stack in
        // its init.
        if (Asked(params->m_ConfigFile, "test.unbalanced", name))
            lua_pushnil(params->m_L);
        return Asked(params->m_ConfigFile, key, name) ? -1 : wyExtension::RESULT_OK;
    }

    // The callbacks receive only the parameters, so each wrapper supplies its extension name, its
    // step and the setting that makes the step fail.
    wyExtension::Result Init1(wyExtension::Params* p) { return Step("E1", "init", "test.fail_init", p); }
    wyExtension::Result Update1(wyExtension::Params* p) { return Step("E1", "update", "test.fail_update", p); }
    wyExtension::Result Final1(wyExtension::Params* p) { return Step("E1", "final", "test.fail_final", p); }
    wyExtension::Result Init2(wyExtension::Params* p) { return Step("E2", "init", "test.fail_init", p); }
    wyExtension::Result Final2(wyExtension::Params* p) { return Step("E2", "final", "test.fail_final", p); }
    wyExtension::Result Update2(wyExtension::Params* p) { return Step("E2", "update", "test.fail_update", p); }

    // The caller owns the returned handle and releases it with wyConfigFile::Delete, after the
    // contexts that were given it are gone.
    wyConfigFile::HConfig LoadConfig(const char* text)
    {
        wyConfigFile::HConfig config = 0;
        EXPECT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::LoadFromBuffer(text, (uint32)strlen(text), 0, 0, &config));
        return config;
    }

    // Inside a test macro, a Lines list with several entries needs parentheses around it, because
    // the preprocessor splits arguments at commas within braces.
    typedef std::vector<std::string> Lines;
}

// The order of these two lines matters: E2 is registered last, so its steps run ahead of E1's.
// Swapping them would break the expected call lists below.
WY_REGISTER_EXTENSION(g_ScriptTestExtension1, "E1", 0, 0, Init1, Update1, 0, Final1)
WY_REGISTER_EXTENSION(g_ScriptTestExtension2, "E2", 0, 0, Init2, Update2, 0, Final2)

TEST(ScriptContextTest, InitializeSetsTheWellKnownGlobalsAndKeepsTheStack)
{
    EXPECT_EQ(nullptr, wyScript::GetLuaState(nullptr));
    wyScript::Context* context = wyScript::NewContext(0, 0);
    lua_State* L = wyScript::GetLuaState(context);
    ASSERT_NE(nullptr, L);
    lua_getglobal(L, "print");
    EXPECT_TRUE(lua_isnil(L, -1)) << "no library is open before Initialize";
    lua_pop(L, 1);

    // A marker value: Initialize must leave it alone at index 1, with nothing added above or
    // below.
    lua_pushinteger(L, 7);
    wyScript::Initialize(context);
    ASSERT_EQ(1, lua_gettop(L));
    EXPECT_EQ(7, lua_tointeger(L, 1));
    lua_pop(L, 1);

    lua_getglobal(L, "__script_context");
    EXPECT_EQ((void*)context, lua_touserdata(L, -1));
    lua_getglobal(L, "__script_main_thread");
    EXPECT_EQ((void*)L, lua_touserdata(L, -1));
    lua_getglobal(L, "__random_seed");
    EXPECT_TRUE(lua_islightuserdata(L, -1));
    lua_pop(L, 3);
    EXPECT_EQ(L, wyScript::GetMainThread(L));

    // The standard libraries game scripts get, and the hash globals.
    const char* check = "return type(io), type(os), type(debug), type(bit), type(jit), type(string),"
                        " type(table), type(package), type(hash), type(hash_to_hex), type(hashmd5), type(pprint)";
    // LUA_MULTRET leaves all the type names on the stack, which is empty at this point, so result
    // i sits at index i + 1 and the height equals the number of expected names.
    ASSERT_EQ(0, luaL_loadstring(L, check));
    ASSERT_EQ(0, lua_pcall(L, 0, LUA_MULTRET, 0));
    const char* expected[] = {"table", "table", "table", "table", "table", "table",
                              "table", "table", "function", "function", "function", "function"};
    ASSERT_EQ((int)WY_ARRAY_SIZE(expected), lua_gettop(L));
    for (int i = 0; i < (int)WY_ARRAY_SIZE(expected); ++i)
        EXPECT_STREQ(expected[i], lua_tostring(L, i + 1)) << i;
    lua_settop(L, 0);
    EXPECT_GT(wyScript::GetLuaGCCount(L), 0);

    wyScript::Finalize(context);
    wyScript::DeleteContext(context);
}

TEST_F(ScriptTest, PrintLogsTabSeparatedTostringTextsAtUserDebugLevel)
{
    // The log adds its own newline after the text, so print() still gives a line, and printing a
    // newline gives two.
    struct Case
    {
        const char* chunk;
        const char* line;
    } cases[] = {
        {"print()", "DEBUG:SCRIPT: \n"},
        {"print(1, nil, true)", "DEBUG:SCRIPT: 1\tnil\ttrue\n"},
        {"print('a', 'b c', 2.5)", "DEBUG:SCRIPT: a\tb c\t2.5\n"},
        {"print(setmetatable({}, {__tostring = function() return 'T' end}), hash('x'))", "DEBUG:SCRIPT: T\thash: [x]\n"},
        {"print('\\n')", "DEBUG:SCRIPT: \n\n"},
    };
    for (const Case& c : cases)
    {
        // The capture accumulates, so it is emptied to compare each chunk with its own output
        // alone.
        m_Log.Clear();
        EXPECT_EQ(0, Run(c.chunk)) << c.chunk;
        EXPECT_EQ(Lines{c.line}, m_Log.Lines()) << c.chunk;
    }
}

TEST_F(ScriptTest, LongPrintIsCutAndNeverOverruns)
{
    // The first two arguments and two tabs take 1000 + 1 + 999 + 1 = 2001 characters, so 46 of the
    // third fit the print buffer. The 14-character prefix then pushes the line over its own limit,
    // which leaves 32 of them and no final newline.
    EXPECT_EQ(0, Run("print(string.rep('x', 1000), string.rep('x', 999), string.rep('x', 1000))"));
    ASSERT_EQ(1u, m_Log.Lines().size());
    // The print buffer keeps 2047 characters; the log line is cut at 2047 bytes too.
    std::string full = "DEBUG:SCRIPT: " + std::string(1000, 'x') + "\t" + std::string(999, 'x') + "\t" +
                       std::string(1000, 'x').substr(0, 2047 - 2001);
    EXPECT_EQ(full.substr(0, 2047), m_Log.Lines()[0]);
}

TEST_F(ScriptTest, PrintAndPPrintRefuseATostringThatGivesNoString)
{
    // The replaced global tostring stays in the Lua state, so the two pprint chunks below depend
    // on this chunk having run first. Their message names 'print' as well.
    EXPECT_EQ("test:1: 'tostring' must return a string to 'print'",
              Error("tostring = function() return {} end print(1)"));
    EXPECT_EQ("test:1: 'tostring' must return a string to 'print'", Error("pprint(1)"));
    EXPECT_EQ("test:1: 'tostring' must return a string to 'print'", Error("pprint({a = 1})"));
    // The error is raised before anything is logged, even for the table, whose opening brace comes
    // ahead of the bad value.
    EXPECT_TRUE(m_Log.Lines().empty());
}

// A table's printout starts with a newline and ends with one, to which the log adds another.
// Nested tables close without the comma that plain values get. Tables with string keys hold one
// key each, since Lua does not specify their traversal order.
TEST_F(ScriptTest, PPrintPrintsTheFirstArgumentAndIndentsNestedTables)
{
    struct Case
    {
        const char* chunk;
        const char* line;
    } cases[] = {
        {"pprint('a', 'b')", "DEBUG:SCRIPT: a\n"},
        {"pprint()", "DEBUG:SCRIPT: nil\n"},
        {"pprint(12)", "DEBUG:SCRIPT: 12\n"},
        {"pprint({})", "DEBUG:SCRIPT: \n{\n}\n\n"},
        {"pprint({a = 1})", "DEBUG:SCRIPT: \n{\n  a = 1,\n}\n\n"},
        {"pprint({x = {y = 'z'}})", "DEBUG:SCRIPT: \n{\n  x = {\n    y = z,\n  }\n}\n\n"},
        {"pprint({{}, 5})", "DEBUG:SCRIPT: \n{\n  1 = {\n  }\n  2 = 5,\n}\n\n"},
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        EXPECT_EQ(0, Run(c.chunk)) << c.chunk;
        EXPECT_EQ(Lines{c.line}, m_Log.Lines()) << c.chunk;
    }
}

// The log line of a pprint whose printout is text: the printer keeps 2047
// characters, the log line at most 2047 bytes.
static std::string PPrintLine(const std::string& text)
{
    // The prefix takes 14 characters and the newline one, so a printout of up to 2032 characters
    // keeps its newline and a longer one loses it to the cut.
    std::string line = "DEBUG:SCRIPT: " + text.substr(0, 2047) + "\n";
    return line.size() > 2047 ? line.substr(0, 2047) : line;
}

// The outer table is level 0 and each nested one indents by two more spaces, so the truncation
// notice at level 32 is indented by 64. The full text is 2405 characters, but the notice ends at
// 1349, well within the line; only part of the closing braces is cut off.
TEST_F(ScriptTest, PPrintOfACircularTableStopsAfter31Levels)
{
    std::string text = "\n{\n";
    for (int level = 1; level <= 31; ++level)
        text += std::string(2 * level, ' ') + "t = {\n";
    text += std::string(64, ' ') + "t...\n" + std::string(64, ' ') + "Printing truncated. Circular refs?\n";
    for (int level = 31; level >= 0; --level)
        text += std::string(2 * level, ' ') + "}\n";
    EXPECT_EQ(0, Run("local t = {} t.t = t pprint(t)"));
    EXPECT_EQ(Lines{PPrintLine(text)}, m_Log.Lines());
}

// Nesting is just one level deep here, yet truncation starts at the 32nd table value. The limit
// therefore acts on the number of nested tables printed, not on depth alone. The expected text is
// 804 characters, so neither cut applies and the whole printout is compared.
TEST_F(ScriptTest, PPrintOfAFlatTableTruncatesTableValuesAfterThe31st)
{
    std::string text = "\n{\n";
    for (int i = 1; i <= 40; ++i)
    {
        if (i <= 31)
            text += "  " + std::to_string(i) + " = {\n  }\n";
        else
            text += "  " + std::to_string(i) + "...\n  Printing truncated. Circular refs?\n";
    }
    text += "}\n";
    EXPECT_EQ(0, Run("local t = {} for i = 1, 40 do t[i] = {} end pprint(t)"));
    EXPECT_EQ(Lines{PPrintLine(text)}, m_Log.Lines());
}

TEST_F(ScriptTest, RandomFollowsTheContextsOwnSequence)
{
    // Exact comparison works because 32768 is a power of two, so these quotients have exact double
    // values.
    EXPECT_EQ((Lines{"true", "true", "true"}),
              Results("return math.random() == 38/32768, math.random() == 7719/32768, math.random() == 21238/32768"));
    // Reseeding with 0 makes each call draw 38/32768, about 0.001. Scaled by an interval of ten
    // values that stays below 1, so the lower bound comes out: 1 for random(10), 5 for random(5,
    // 14).
    EXPECT_EQ((Lines{"1", "5", "3"}),
              Results("math.randomseed(0) local a = math.random(10)"
                      " math.randomseed(0) local b = math.random(5, 14)"
                      " math.randomseed(0) local c = math.random(3, 3) return a, b, c"));
    // The seed is taken as 32 bits.
    EXPECT_EQ("true", Result("math.randomseed(2^32 + 5) local a = math.random()"
                             " math.randomseed(5) return a == math.random()"));
    // Every context starts at seed 0, whatever another did.
    ScriptContext other;
    EXPECT_EQ("true", other.Result("return math.random() == 38/32768"));
}

// A failed random call still uses up a draw. In the last check the failing call after the reseed
// takes 38/32768, so the next successful one returns 7719/32768.
TEST_F(ScriptTest, RandomArgumentErrors)
{
    struct Case
    {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"local x = math.random(0)", "test:1: bad argument #1 to 'random' (interval is empty)"},
        {"local x = math.random(5, 4)", "test:1: bad argument #2 to 'random' (interval is empty)"},
        {"local x = math.random(1, 2, 3)", "test:1: wrong number of arguments"},
        {"local x = math.random('a')", "test:1: bad argument #1 to 'random' (number expected, got string)"},
        {"math.randomseed()", "test:1: bad argument #1 to 'randomseed' (number expected, got no value)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, Error(c.chunk)) << c.chunk;
    // The seed was advanced before each failed random call's arguments were read.
    EXPECT_EQ("true", Result("pcall(math.random, 0) math.randomseed(0) pcall(math.random, 0)"
                             " return math.random() == 7719/32768"));
}

TEST(ScriptContextTest, RandomAfterFinalizeRaisesInsteadOfUsingTheFreedSeed)
{
    // Declared outside the inner block so that it still captures output while the script context
    // is being destroyed.
    wytest::LogCapture log;
    {
        // The global keep holds the proxy until the state closes, so its __gc runs late. newproxy
        // is used because Lua 5.1 does not call __gc on plain tables.
        ScriptContext script;
        // A finalizer that runs inside lua_close, after Finalize freed the seed.
        EXPECT_EQ(0, script.Run("keep = newproxy(true)"
                                " getmetatable(keep).__gc = function() print('late') math.random() end"));
        // Finalize removes the seed global but leaves the state usable, so chunks can still run
        // and get an error from both random functions.
        script.Finalize();
        EXPECT_EQ("nil", script.Result("return type(__random_seed)"));
        EXPECT_EQ("test:1: math.random: the script context is finalized", script.Error("local x = math.random()"));
        EXPECT_EQ("test:1: math.randomseed: the script context is finalized", script.Error("math.randomseed(1)"));
    }
    // Shows that the finalizer did run during the close and that print still worked there. The
    // error math.random raises afterwards does not escape lua_close.
    EXPECT_TRUE(log.Contains("DEBUG:SCRIPT: late\n"));
}

TEST(ScriptContextTest, ExtensionsStartPerContextAndFailuresStayInTheirContext)
{
    wytest::LogCapture log;
    // The section and key join with a dot, so this text sets test.fail_init, the name Step looks
    // up.
    wyConfigFile::HConfig failing = LoadConfig("[test]\nfail_init = E1\n");
    wyConfigFile::HConfig plain = LoadConfig("[test]\n");
    // The map outlives each test and is keyed by state address, which a new state may reuse, so
    // old entries would mix with new ones.
    g_ExtensionCalls.clear();
    {
        ScriptContext a(failing);
        ScriptContext b(plain);
        EXPECT_EQ(Lines{"ERROR:SCRIPT: Failed to initialize extension: E1\n"}, log.Lines());
        wyScript::UpdateExtensions(a.Get());
        wyScript::UpdateExtensions(b.Get());
        wyScript::UpdateExtensions(b.Get());
        a.Finalize();
        b.Finalize();
        // The list runs from the record registered last.
        EXPECT_EQ((Lines{"E2.init", "E1.init", "E2.update", "E2.final"}), g_ExtensionCalls[a.L()]);
        // E1 started normally here, so it is updated and finalized too. In the first context its
        // failed init kept it out of both later steps, while E2 ran on.
        EXPECT_EQ((Lines{"E2.init", "E1.init", "E2.update", "E1.update", "E2.update", "E1.update", "E2.final", "E1.final"}),
                  g_ExtensionCalls[b.L()]);
        EXPECT_EQ(failing, g_ExtensionConfigs[a.L()]);
        EXPECT_EQ(plain, g_ExtensionConfigs[b.L()]);
        // Finalize cleared the flags: a second one stops nothing.
        wyScript::Finalize(a.Get());
        EXPECT_EQ(4u, g_ExtensionCalls[a.L()].size());
    }
    // Checked after both contexts are destroyed: the failed init is still the one line logged.
    EXPECT_EQ(1u, log.Lines().size());
    // The configurations are deleted only after the block has ended, since the contexts hand these
    // handles to the extensions up to their last step.
    wyConfigFile::Delete(failing);
    wyConfigFile::Delete(plain);
}

// Unlike a failed init, a failed update does not retire an extension: E2 is called again on the
// second update, logs again and still gets its final step. Its failure does not keep E1 from
// running either.
TEST(ScriptContextTest, FailingUpdateAndFinalizeAreLoggedWithTheName)
{
    wytest::LogCapture log;
    wyConfigFile::HConfig config = LoadConfig("[test]\nfail_update = E2\nfail_final = E1\n");
    g_ExtensionCalls.clear();
    {
        ScriptContext script(config);
        wyScript::UpdateExtensions(script.Get());
        wyScript::UpdateExtensions(script.Get());
        script.Finalize();
        EXPECT_EQ((Lines{"E2.init", "E1.init", "E2.update", "E1.update", "E2.update", "E1.update", "E2.final", "E1.final"}),
                  g_ExtensionCalls[script.L()]);
    }
    EXPECT_EQ((Lines{"ERROR:SCRIPT: Failed to update extension: E2\n", "ERROR:SCRIPT: Failed to update extension: E2\n",
                     "ERROR:SCRIPT: Failed to finalize extension: E1\n"}),
              log.Lines());
    wyConfigFile::Delete(config);
}

TEST(ScriptContextDeathTest, AnExtensionThatLeavesTheStackUnbalancedStopsTheProgram)
{
    wyConfigFile::HConfig config = LoadConfig("[test]\nunbalanced = E1\n");
    // Constructing the context is enough to trigger the check, as E1 leaves its nil during init.
    // This happens in a child process, so the parent still owns the configuration and deletes it
    // below.
    EXPECT_DEATH({ ScriptContext script(config); }, "top == lua_gettop\\(L\\)");
    wyConfigFile::Delete(config);
}
