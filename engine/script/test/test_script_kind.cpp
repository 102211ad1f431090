// The script-kind kit: its records' defaults, loading a chunk into named
// functions, running callbacks with their result rules, and the meta
// functions of an object type, over a small kind of the test's own.
#include <string.h>
#include <new>
#include <string>
#include <vector>

#include <script/lua_source.wbx.h>
#include <script/script_kind.h>
#include <wytest_script/script_harness.h>

namespace
{
    // The memory of the test's object: a registry reference to its data table, and a flag that a
    // test can clear to make the instance count as gone.
    struct KitInstance
    {
        int m_Data;
        int m_Live;
    };

    // Gives the reference of the table that holds the fields of self. LUA_NOREF stands for no
    // data, which makes an access to self raise the type's text.
    int KitData(void* object)
    {
        KitInstance* k = (KitInstance*)object;
        return k->m_Live ? k->m_Data : LUA_NOREF;
    }

    // Reads the same flag as KitData, so clearing m_Live changes the answer of both at once.
    bool KitValid(void* object)
    {
        return ((KitInstance*)object)->m_Live != 0;
    }

    // The order matters: KIT_INIT and KIT_ON_INPUT index this list and also the fixture's
    // m_Functions, which LoadFunctions fills in the order of these names. A new name needs its own
    // index, a larger m_Functions and a higher count wherever 2 is written.
    const char* const KIT_FUNCTIONS[] = {"init", "on_input"};
    const uint32 KIT_INIT = 0;
    const uint32 KIT_ON_INPUT = 1;
}

TEST(ScriptKindRecords, DefaultsAreTheDocumentedOnes)
{
    wyScript::ScriptKind kind;
    EXPECT_STREQ("SCRIPT", kind.m_LogDomain);
    EXPECT_EQ(nullptr, kind.m_FunctionNames);
    EXPECT_EQ(0u, kind.m_FunctionCount);
    EXPECT_STREQ("Error running script: %s", kind.m_LoadErrorText);
    // The first %s takes the function's name and the second the file's, as in "The global name
    // 'on_input' in 'kit.lua' must be a function."
    EXPECT_STREQ("The global name '%s' in '%s' must be a function.", kind.m_NotAFunctionText);
    EXPECT_TRUE(kind.m_NotAFunctionFails);
    EXPECT_STREQ("Script %s must return a boolean value (true/false), or no value at all.", kind.m_InputResultText);

    wyScript::NewObjectParams object;
    EXPECT_STREQ("creating a script object", object.m_What);
    EXPECT_EQ(nullptr, object.m_TypeName);
    EXPECT_EQ(0u, object.m_Size);
    EXPECT_EQ(0u, object.m_TableCount);
    EXPECT_EQ(nullptr, object.m_Prepare);
    EXPECT_EQ(nullptr, object.m_PrepareUserData);

    wyScript::CallbackParams callback;
    EXPECT_EQ(nullptr, callback.m_Kind);
    EXPECT_STREQ("", callback.m_Name);
    EXPECT_STREQ("running a script", callback.m_What);
    // An unset reference is LUA_NOREF and not 0, so filling this record with zeros would not give
    // its defaults.
    EXPECT_EQ(LUA_NOREF, callback.m_Self);
    EXPECT_EQ(LUA_NOREF, callback.m_Function);
    EXPECT_EQ(LUA_REGISTRYINDEX, callback.m_Table);
    EXPECT_FALSE(callback.m_UseCallbackWord);
    EXPECT_EQ(nullptr, callback.m_Message);
    EXPECT_EQ(nullptr, callback.m_Action);
    EXPECT_EQ(nullptr, callback.m_PushArguments);
    EXPECT_EQ(nullptr, callback.m_PushArgumentsUserData);
    EXPECT_FALSE(callback.m_RestoreCurrent);
    EXPECT_FALSE(callback.m_StrictResults);

    // Constructed over garbage, every byte reads zero.
    alignas(wyScript::ActionData) unsigned char memory[sizeof(wyScript::ActionData)];
    // The fill makes a byte that the constructor leaves alone show up as 0xab. The comparison runs
    // over the whole size, padding included, so a member added without an initial value fails
    // here.
    memset(memory, 0xab, sizeof(memory));
    new (memory) wyScript::ActionData();
    static const unsigned char zeros[sizeof(wyScript::ActionData)] = {0};
    EXPECT_EQ(0, memcmp(memory, zeros, sizeof(zeros)));
}

// Gives each test one live object of the kit's type, with a script kind that knows two function
// names. A test calls Load to fill m_Functions from a chunk and then Call, or a run of its own, to
// execute them with that object as self.
class ScriptKindTest : public wytest::ScriptTest
{
protected:
    void SetUp() override
    {
        wytest::ScriptTest::SetUp();
        static const wyScript::ObjectType type = {
            "KitTestInstance", sizeof(KitInstance), "Kit", KitData, "The kit instance is gone.", 0, 0, KitValid, 0};
        wyScript::RegisterObjectType(L(), type);
        m_Kind.m_LogDomain = "KIT";
        m_Kind.m_FunctionNames = KIT_FUNCTIONS;
        m_Kind.m_FunctionCount = 2;
        wyScript::NewObjectParams params("creating a kit instance", "KitTestInstance", sizeof(KitInstance));
        // Asks for one table to be made along with the object; its reference arrives in
        // m_Tables[0].
        params.m_TableCount = 1;
        ASSERT_TRUE(wyScript::NewObject(L(), params, &m_Object));
        m_Instance = (KitInstance*)m_Object.m_Memory;
        // That table becomes the data table which KitData hands out, so fields written to self in
        // one callback are there in the next.
        m_Instance->m_Data = m_Object.m_Tables[0];
        m_Instance->m_Live = 1;
        // m_Functions has no initialiser, and Load releases what it holds even before the first
        // load, so it must contain empty references by then.
        wyScript::ClearReferences(m_Functions, 2);
    }

    void TearDown() override
    {
        // The references belong to the registry of the state that the base fixture set up, so they
        // are given back before its TearDown.
        wyScript::ReleaseReferences(L(), LUA_REGISTRYINDEX, m_Functions, 2, "releasing kit functions");
        int object[2] = {m_Object.m_Tables[0], m_Object.m_Self};
        wyScript::ReleaseReferences(L(), LUA_REGISTRYINDEX, object, 2, "releasing a kit instance");
        wytest::ScriptTest::TearDown();
    }

    // Loads a chunk under the name kit.lua, which is the name that the expected log lines contain.
    // The functions of an earlier load are released first, so a test may load many chunks in a
    // row. The text is not copied here and has to stay valid until the call returns.
    wyScript::LoadResult Load(const char* text)
    {
        wyLuaWBX::LuaSource source;
        // Clears the fields that are not set below.
        memset((void*)&source, 0, sizeof(source));
        source.m_Script.m_Data = (uint8*)text;
        source.m_Script.m_ArrayCount = (uint32)strlen(text);
        source.m_Filename = "kit.lua";
        wyScript::ReleaseReferences(L(), LUA_REGISTRYINDEX, m_Functions, 2, "releasing kit functions");
        return wyScript::LoadFunctions(L(), m_Kind, &source, m_Object.m_Self, m_Functions);
    }

    // Runs one loaded function with the fixture's object as self. The index picks both the name
    // used in messages and the reference, so the two cannot disagree. A null action is for
    // functions that take none, such as init.
    wyScript::CallbackResult Call(uint32 function, const wyScript::ActionData* action, bool strict)
    {
        wyScript::CallbackParams params;
        params.m_Kind = &m_Kind;
        params.m_Name = KIT_FUNCTIONS[function];
        params.m_Self = m_Object.m_Self;
        params.m_Function = m_Functions[function];
        params.m_Action = action;
        params.m_StrictResults = strict;
        // The callback must leave the stack as high as it found it, whether it succeeds, raises or
        // returns values that are refused.
        const int top = lua_gettop(L());
        wyScript::CallbackResult result = wyScript::RunCallback(L(), params);
        EXPECT_EQ(top, lua_gettop(L()));
        // No instance stays current after a callback.
        EXPECT_FALSE(wyScript::IsInstanceValid(L()));
        return result;
    }

    wyScript::ScriptKind m_Kind;
    wyScript::Object m_Object;
    // Points into m_Object's memory; tests switch m_Live through it.
    KitInstance* m_Instance = nullptr;
    // Registry references by KIT_ index, LUA_NOREF where the last chunk gave no such function.
    int m_Functions[2];
};

TEST_F(ScriptKindTest, LoadingTakesTheNamedFunctionsAndClearsTheirGlobals)
{
    // The two chunks with on_input = 5 are the same and differ in m_Fails: when it is set, the
    // load fails and even the valid init is not kept; when it is not, a warning is logged and init
    // stays. A chunk that raises after defining init keeps nothing either.
    struct Case
    {
        const char* m_Chunk;
        bool m_Fails;                  // ScriptKind::m_NotAFunctionFails
        wyScript::LoadResult m_Result;
        bool m_Init, m_OnInput;        // the references taken
        const char* m_Log;             // a line logged meanwhile, or null
    } cases[] = {
        {"function init(self) end", true, wyScript::LOAD_OK, true, false, nullptr},
        {"function init(self", true, wyScript::LOAD_SYNTAX_ERROR, false, false, "ERROR:KIT: Error running script: kit.lua:1:"},
        {"function init(self) end error('at load')", true, wyScript::LOAD_SCRIPT_ERROR, false, false, "at load"},
        {"function init() end on_input = 5", true, wyScript::LOAD_SCRIPT_ERROR, false, false,
         "ERROR:KIT: The global name 'on_input' in 'kit.lua' must be a function."},
        {"function init() end on_input = 5", false, wyScript::LOAD_OK, true, false,
         "WARNING:KIT: The global name 'on_input' in 'kit.lua' must be a function."},
        // The chunk runs with the object current.
        {"assert(__wy_script_instance__ ~= nil) function on_input() end", true, wyScript::LOAD_OK, false, true, nullptr},
        // Globals are read raw: a strict globals table does not break the load.
        {"setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k) end}) function init() end", true,
         wyScript::LOAD_OK, true, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Chunk);
        // Emptied for each case, so that a line from an earlier one cannot satisfy the check.
        m_Log.Clear();
        m_Kind.m_NotAFunctionFails = c.m_Fails;
        EXPECT_EQ(c.m_Result, Load(c.m_Chunk));
        // The last case leaves a metatable on the globals that raises for unknown names. It is
        // taken off before the checks below and before the tests' own chunks run on.
        ASSERT_EQ(0, Run("setmetatable(_G, nil)"));
        EXPECT_EQ(c.m_Init, m_Functions[KIT_INIT] != LUA_NOREF);
        EXPECT_EQ(c.m_OnInput, m_Functions[KIT_ON_INPUT] != LUA_NOREF);
        if (c.m_Log)
        {
            EXPECT_TRUE(m_Log.Contains(c.m_Log)) << ::testing::PrintToString(m_Log.Lines());
        }
        // The names must be gone from the globals after every outcome, including a failed load and
        // a value that was not a function. rawget keeps a metatable from answering in their place.
        EXPECT_EQ("nil nil", Result("return tostring(rawget(_G, 'init')) .. ' ' .. tostring(rawget(_G, 'on_input'))"));
        EXPECT_EQ(0, lua_gettop(L()));
    }
}

TEST_F(ScriptKindTest, CallbacksGetSelfAndTheActionAndTheirResultsAreChecked)
{
    // Only a single true consumes the input. With "return true, 1" the extra value makes the
    // result CALLBACK_OK when not strict and an error when strict, while returning nothing is
    // accepted even when strict.
    struct Case
    {
        const char* m_Body; // of on_input(self, id, action)
        bool m_Strict;
        wyScript::CallbackResult m_Result;
        const char* m_Log;
    } cases[] = {
        {"return true", false, wyScript::CALLBACK_CONSUMED, nullptr},
        {"return false", false, wyScript::CALLBACK_OK, nullptr},
        {"", true, wyScript::CALLBACK_OK, nullptr},
        {"return 5", false, wyScript::CALLBACK_ERROR,
         "ERROR:KIT: Script on_input must return a boolean value (true/false), or no value at all."},
        {"return true, 1", false, wyScript::CALLBACK_OK, nullptr},
        {"return true, 1", true, wyScript::CALLBACK_ERROR, "ERROR:KIT: Script on_input must return"},
        {"error('boom')", false, wyScript::CALLBACK_ERROR, "boom"},
    };
    wyScript::ActionData action;
    // An id with no known text behind it, so the script prints it as "hash: [7 (unknown)]" further
    // down.
    action.m_ActionId = 7;
    action.m_Pressed = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Body);
        m_Log.Clear();
        std::string chunk = std::string("function on_input(self, id, action) ") + c.m_Body + " end";
        ASSERT_EQ(wyScript::LOAD_OK, Load(chunk.c_str()));
        EXPECT_EQ(c.m_Result, Call(KIT_ON_INPUT, &action, c.m_Strict));
        if (c.m_Log)
        {
            EXPECT_TRUE(m_Log.Contains(c.m_Log)) << ::testing::PrintToString(m_Log.Lines());
        }
    }

    // Strict results: any value from another callback is an error.
    ASSERT_EQ(wyScript::LOAD_OK, Load("function init(self) return 1 end"));
    EXPECT_EQ(wyScript::CALLBACK_OK, Call(KIT_INIT, nullptr, false));
    EXPECT_EQ(wyScript::CALLBACK_ERROR, Call(KIT_INIT, nullptr, true));
    EXPECT_TRUE(m_Log.Contains("ERROR:KIT: The function init must have exactly 0 return values."));

    // self keeps its fields in the data table; the action table holds
    // only the fields set, its touches and text within their counts.
    ASSERT_EQ(wyScript::LOAD_OK,
              Load("function init(self) self.tag = 'kit' end\n"
                   "function on_input(self, id, action)\n"
                   "  SEEN = self.tag .. ' ' .. tostring(id) .. ' ' .. tostring(action.pressed) .. ' ' .. action.x ..\n"
                   "    ' ' .. tostring(action.acc_x) .. ' ' .. #action.touch .. ' ' .. action.touch[1].y .. ' ' ..\n"
                   "    tostring(action.touch[1].released) .. ' ' .. action.text\n"
                   "end"));
    // init has to run first: it stores self.tag, which on_input reads back in a later call.
    EXPECT_EQ(wyScript::CALLBACK_OK, Call(KIT_INIT, nullptr, false));
    // The flag lets x and y reach the script. Nothing marks the acceleration as set, so
    // action.acc_x stays nil.
    action.m_PositionSet = 1;
    action.m_X = 3;
    action.m_TouchCount = 1;
    action.m_Touch[0].m_Y = 9;
    // The script sees this phase as released being true.
    action.m_Touch[0].m_Phase = 4;
    action.m_Text = "hi there";
    // Shorter than the text on purpose: of "hi there" the script must get just "hi".
    action.m_TextCount = 2;
    EXPECT_EQ(wyScript::CALLBACK_OK, Call(KIT_ON_INPUT, &action, false));
    EXPECT_EQ("kit hash: [7 (unknown)] true 3 nil 1 9 true hi", Result("return SEEN"));
}

namespace
{
    // One entry of a run, as two registry references.
    struct RunEntry
    {
        int m_Self, m_Function;
    };

    // Hands a run its entries one index at a time and returns false past the end. It reads the
    // vector at the moment of the call, so a changed entry is seen only when the run asks again.
    bool GetRunEntry(void* user_data, uint32 index, int* self, int* function)
    {
        const std::vector<RunEntry>& entries = *(const std::vector<RunEntry>*)user_data;
        if (index >= entries.size())
            return false;
        *self = entries[index].m_Self;
        *function = entries[index].m_Function;
        return true;
    }

    // Pushes the argument that the callbacks receive as dt and returns how many values it pushed.
    // 0.5 is exact in binary and prints as "0.5".
    int PushHalf(lua_State* L, void*)
    {
        lua_pushnumber(L, 0.5);
        return 1;
    }
}

// A run of many callbacks: each with self current and the run's argument,
// in order; one that raises is logged and the others still run; with a kept
// copy, the entries are read again only when they changed.
TEST_F(ScriptKindTest, RunsGoOnPastARaiseAndKeepTheirCopyUntilTheEntriesChange)
{
    // The tracer notes its tag, dt and whether self is the current instance before "b" raises, so
    // the trace shows b's call as well as its failure.
    ASSERT_EQ(0, Run("trace = {}\n"
                     "function tracer(tag) return function(self, dt)\n"
                     "  trace[#trace + 1] = tag .. ':' .. dt .. ':' .. tostring(__wy_script_instance__ == self)\n"
                     "  if tag == 'b' then error('b raised') end\n"
                     "end end"));
    std::vector<int> functions;
    for (const char* tag : {"a", "b", "c", "d"})
    {
        lua_getglobal(L(), "tracer");
        lua_pushstring(L(), tag);
        lua_call(L(), 1, 1);
        functions.push_back(wyScript::Ref(L(), LUA_REGISTRYINDEX));
    }
    const int self = m_Object.m_Self;
    // The second entry has no function. It must be passed over without a trace and without
    // counting as a failure.
    std::vector<RunEntry> entries = {{self, functions[0]}, {self, LUA_NOREF}, {self, functions[1]}, {self, functions[2]}};
    int list = LUA_NOREF;
    // The same steps run twice, first without a place for a copy and then with one, to show that
    // they differ only while the entries are said to be unchanged.
    for (int* kept : {(int*)nullptr, &list})
    {
        SCOPED_TRACE(kept ? "kept" : "asked each run");
        // The round before left d in this entry, so c is put back.
        entries[3].m_Function = functions[2];
        wyScript::CallbackRunParams run;
        run.m_Kind = &m_Kind;
        run.m_Count = (uint32)entries.size();
        run.m_Entry = GetRunEntry;
        run.m_EntryUserData = &entries;
        run.m_PushArguments = PushHalf;
        run.m_List = kept;
        // On the first run with a copy the list is still LUA_NOREF, so the entries have to be
        // read.
        run.m_Changed = true;
        m_Log.Clear();
        // The result counts the callbacks that failed: b raised, while a and c ran through and the
        // empty entry is not counted.
        EXPECT_EQ(1u, wyScript::RunCallbacks(L(), run));
        EXPECT_EQ("a:0.5:true b:0.5:true c:0.5:true", Result("local t = table.concat(trace, ' ') trace = {} return t"));
        // The raise is on the fourth line of the tracer chunk, hence "test:4". The line comes
        // under the SCRIPT domain, not under the KIT domain of m_Kind.
        EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: test:4: b raised"))
            << ::testing::PrintToString(m_Log.Lines());
        EXPECT_FALSE(wyScript::IsInstanceValid(L()));
        // Unchanged entries: a kept copy runs as it was made.
        entries[3].m_Function = functions[3];
        run.m_Changed = false;
        EXPECT_EQ(1u, wyScript::RunCallbacks(L(), run));
        EXPECT_EQ(kept ? "a:0.5:true b:0.5:true c:0.5:true" : "a:0.5:true b:0.5:true d:0.5:true",
                  Result("local t = table.concat(trace, ' ') trace = {} return t"));
        // With the change announced, the copy is made anew and both rounds run d.
        run.m_Changed = true;
        EXPECT_EQ(1u, wyScript::RunCallbacks(L(), run));
        EXPECT_EQ("a:0.5:true b:0.5:true d:0.5:true", Result("local t = table.concat(trace, ' ') trace = {} return t"));
    }
    // The run stored its copy as a registry reference in the caller's variable, and the caller has
    // to release it.
    EXPECT_NE(LUA_NOREF, list);
    wyScript::ReleaseReferences(L(), LUA_REGISTRYINDEX, &list, 1, "releasing a run's copy");
    wyScript::ReleaseReferences(L(), LUA_REGISTRYINDEX, functions.data(), (uint32)functions.size(), "releasing");
}

// A strict globals table (undeclared names raise on read and write) never
// sees the engine's writes of the current instance: given before the run,
// or by a callback in the middle of it.
TEST_F(ScriptKindTest, AKeptRunSetsTheCurrentInstanceUnderAStrictGlobalsTable)
{
    // The trace reads the instance with rawget, so the tracer itself cannot trip over the strict
    // table. Adding to trace sets a field of an existing table and is no write to the globals.
    ASSERT_EQ(0, Run("trace = {}\n"
                     "strict = {__index = function(_, k) error('read ' .. k) end,\n"
                     "          __newindex = function(_, k) error('write ' .. k) end}\n"
                     "function tracer(tag, strict_now) return function(self, dt)\n"
                     "  if strict_now then setmetatable(_G, strict) end\n"
                     "  trace[#trace + 1] = tag .. ':' .. tostring(rawget(_G, '__wy_script_instance__') == self)\n"
                     "end end"));
    struct Case
    {
        const char* m_Name;
        const char* m_Before; // run before the run
        int m_StrictFrom;     // entry that gives the globals the metatable, or -1
    };
    const Case cases[] = {
        {"plain globals", "", -1},
        {"strict before the run", "setmetatable(_G, strict)", -1},
        {"strict from the first entry", "", 0},
    };
    const int self = m_Object.m_Self;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::vector<int> functions;
        for (int i = 0; i < 3; ++i)
        {
            lua_getglobal(L(), "tracer");
            lua_pushstring(L(), std::string(1, (char)('a' + i)).c_str());
            // True for at most one tracer; with m_StrictFrom at -1 no index matches and none of
            // them installs the metatable.
            lua_pushboolean(L(), i == c.m_StrictFrom);
            lua_call(L(), 2, 1);
            functions.push_back(wyScript::Ref(L(), LUA_REGISTRYINDEX));
        }
        // Runs after the tracers are made, so a strict table is in place right before the run
        // starts.
        ASSERT_EQ(0, Run(c.m_Before));
        std::vector<RunEntry> entries = {{self, functions[0]}, {self, functions[1]}, {self, functions[2]}};
        // Starts empty in each case, so that every run builds its own copy under that case's
        // globals.
        int list = LUA_NOREF;
        wyScript::CallbackRunParams run;
        run.m_Kind = &m_Kind;
        run.m_Count = (uint32)entries.size();
        run.m_Entry = GetRunEntry;
        run.m_EntryUserData = &entries;
        run.m_List = &list;
        run.m_Changed = true;
        m_Log.Clear();
        // If setting the current instance went through the metatable, its __newindex would raise
        // "write" with the name, and the run would not end with zero failures and a full trace.
        EXPECT_EQ(0u, wyScript::RunCallbacks(L(), run)) << ::testing::PrintToString(m_Log.Lines());
        EXPECT_FALSE(wyScript::IsInstanceValid(L()));
        // Without this the third case would begin with the strict table left by the second, and
        // would no longer show the change in the middle of a run.
        EXPECT_EQ(0, Run("setmetatable(_G, nil)"));
        EXPECT_EQ("a:true b:true c:true", Result("local t = table.concat(trace, ' ') trace = {} return t"));
        wyScript::ReleaseReferences(L(), LUA_REGISTRYINDEX, &list, 1, "releasing a run's copy");
        wyScript::ReleaseReferences(L(), LUA_REGISTRYINDEX, functions.data(), (uint32)functions.size(), "releasing");
    }
}

TEST_F(ScriptKindTest, TheObjectTypesMetaFunctionsReachItsCallbacks)
{
    // on_input returns true only if it finds the n that init stored, so a consumed result shows
    // that the field outlived the first call.
    ASSERT_EQ(wyScript::LOAD_OK, Load("function init(self) self.n = 1 SEEN = tostring(self):sub(1, 5) end\n"
                                      "function on_input(self) return self.n == 1 end"));
    EXPECT_EQ(wyScript::CALLBACK_OK, Call(KIT_INIT, nullptr, false));
    // The text of self starts with the type's "Kit" and a colon; the five characters taken leave
    // out what follows.
    EXPECT_EQ("Kit: ", Result("return SEEN"));
    wyScript::ActionData action;
    EXPECT_EQ(wyScript::CALLBACK_CONSUMED, Call(KIT_ON_INPUT, &action, false));

    // Once its data callback gives none, self raises the type's text.
    m_Instance->m_Live = 0;
    m_Log.Clear();
    // The function is the same one that succeeded above. Now reading self.n finds no data table,
    // because KitData returns LUA_NOREF.
    EXPECT_EQ(wyScript::CALLBACK_ERROR, Call(KIT_ON_INPUT, &action, false));
    EXPECT_TRUE(m_Log.Contains("The kit instance is gone.")) << ::testing::PrintToString(m_Log.Lines());
    // Made live again so that TearDown releases the object in the same state as after the other
    // tests.
    m_Instance->m_Live = 1;
}
