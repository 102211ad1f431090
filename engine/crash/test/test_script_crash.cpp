// The "Crash" extension and its "crash" module, over dump files the tests write.
#include <unistd.h>

#include <extension/extension.h>
#include <wytest_script/script_harness.h>

#include "crash_test_util.h"

using namespace crashtest;

// Runs script chunks against the crash module and compares what they return or raise, as text,
// with the dumps the tests prepared. A test usually writes a dump to the default path, has a chunk
// load it with crash.load_previous, which also deletes the file, and then queries the handle. The
// bindings keep no state of their own, so some tests look at the current state, the log or the
// folder to see what a call did.
class ScriptCrashTest : public CrashTest
{
protected:
    // The base class must go first: it calls Init, and InitializeCrashModule adds no module to a
    // context while IsInitialized is false. The log is cleared again afterwards, so that lines
    // from starting the context do not count in a test.
    void SetUp() override
    {
        CrashTest::SetUp();
        m_Script = new wytest::ScriptContext();
        m_Log.Clear();
    }
    void TearDown() override
    {
        // The context goes first, the reverse of SetUp, so it is gone before the base class
        // releases the dump.
        delete m_Script;
        CrashTest::TearDown();
    }

    // Writes state as the previous run's dump at the default path.
    void WritePrevious(const wyCrash::AppState& state) { ASSERT_TRUE(WriteDumpFile(DefaultPath(), state)); }

    // Runs the chunk in m_Script and gives its result as text: "11" for a number, "nil" for nil,
    // and "" for a chunk that returns nothing.
    std::string Result(const char* chunk) { return m_Script->Result(chunk); }
    std::string Error(const char* chunk) { return m_Script->Error(chunk); }

    // Owned by the fixture. One context lasts for the whole test, so a global such as h set by one
    // chunk is there for the next.
    wytest::ScriptContext* m_Script = nullptr;
};

TEST_F(ScriptCrashTest, TheExtensionIsRegisteredAndGivesTheModule)
{
    bool found = false;
    for (wyExtension::Desc* d = wyExtension::GetFirstExtension(); d; d = d->m_Next)
        if (strcmp(d->m_Name, "Crash") == 0)
        {
            found = true;
            // The extension works per script context, so its application, update and event hooks
            // are registered as zero.
            EXPECT_EQ(nullptr, d->m_AppInitialize);
            EXPECT_EQ(nullptr, d->m_AppFinalize);
            EXPECT_EQ(nullptr, d->m_Update);
            EXPECT_EQ(nullptr, d->m_OnEvent);
        }
    EXPECT_TRUE(found);

    // These are the numbers get_sys_field accepts, 0 to 9 in this order; 10 is the first it
    // refuses.
    EXPECT_EQ("0 1 2 3 4 5 6 7 8 9",
              Result("return table.concat({crash.SYSFIELD_ENGINE_VERSION, crash.SYSFIELD_ENGINE_HASH, "
                     "crash.SYSFIELD_DEVICE_MODEL, crash.SYSFIELD_MANUFACTURER, crash.SYSFIELD_SYSTEM_NAME, "
                     "crash.SYSFIELD_SYSTEM_VERSION, crash.SYSFIELD_LANGUAGE, crash.SYSFIELD_DEVICE_LANGUAGE, "
                     "crash.SYSFIELD_TERRITORY, crash.SYSFIELD_ANDROID_BUILD_FINGERPRINT}, ' ')"));
    // Counts functions alone, because the table also holds the ten constants. A new entry in
    // MODULE_FUNCTIONS changes this number.
    EXPECT_EQ("11", Result("local n = 0 for _, f in pairs(crash) do if type(f) == 'function' then n = n + 1 end "
                           "end return n"));
}

TEST_F(ScriptCrashTest, WithoutCrashReportingTheContextHasNoModule)
{
    m_Home.Write("/blocked", "");
    setenv("XDG_DATA_HOME", (m_Home.Path() + "/blocked").c_str(), 1);
    wyCrash::Init(VERSION, HASH);
    ASSERT_FALSE(wyCrash::IsInitialized());
    m_Log.Clear();
    {
        // m_Script was made while crash reporting was on, so the failure can be seen only in a new
        // context.
        wytest::ScriptContext context;
        // InitializeCrashModule returned before OpenModule, so the global was never set, yet the
        // context still runs chunks.
        EXPECT_EQ("nil", context.Result("return crash"));
    }
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Failed to initialize extension: Crash"));
}

TEST_F(ScriptCrashTest, FirstRunHasNoPreviousDump)
{
    // The temporary folder holds no dump, so LoadPrevious returns 0, which the binding turns into
    // nil.
    EXPECT_EQ("nil", Result("return crash.load_previous()"));
}

TEST_F(ScriptCrashTest, PreviousDumpIsReadOnceAndReleased)
{
    WritePrevious(*MakeState());
    EXPECT_EQ("1", Result("h = crash.load_previous() return h"));
    EXPECT_NE(0, access(DefaultPath().c_str(), F_OK)) << "the dump must be gone once loaded";
    // Nothing is left to load, yet h goes on answering below: a load that finds no file keeps the
    // dump already in memory.
    EXPECT_EQ("nil", Result("return crash.load_previous()"));

    EXPECT_EQ("11", Result("return crash.get_signum(h)"));
    EXPECT_EQ("level 7", Result("return crash.get_user_field(h, 3)"));
    // An empty slot gives empty text, not nil.
    EXPECT_EQ("", Result("return crash.get_user_field(h, 0)"));
    EXPECT_EQ("Linux", Result("return crash.get_sys_field(h, crash.SYSFIELD_SYSTEM_NAME)"));
    EXPECT_EQ(VERSION, Result("return crash.get_sys_field(h, crash.SYSFIELD_ENGINE_VERSION)"));
    EXPECT_EQ("0x7f0000001234 0x55550000abcd", Result("return table.concat(crash.get_backtrace(h), ' ')"));
    EXPECT_EQ("game(main+0x10) [0x55550000abcd]\n", Result("return crash.get_extra_data(h)"));

    EXPECT_EQ("", Result("crash.release(h)"));
    EXPECT_EQ("Provided handle is invalid", Error("return crash.get_signum(h)"));
}

TEST_F(ScriptCrashTest, ModulesStopAtTheFirstIncompleteSlot)
{
    struct Case
    {
        const char* m_Name;
        const char* m_Name2;   // slot 2's name ("" for none)
        uint64 m_Addr2;        // slot 2's address
        const char* m_Expected;
    } cases[] = {
        {"empty slot", "", 0, "game@0x55550000 libc.so.6@0x7f0000001000"},
        {"name without address", "libm.so.6", 0, "game@0x55550000 libc.so.6@0x7f0000001000"},
        {"address without name", "", 0x7f0000002000ull, "game@0x55550000 libc.so.6@0x7f0000001000"},
        {"complete slot", "libm.so.6", 0x7f0000002000ull,
         "game@0x55550000 libc.so.6@0x7f0000001000 libm.so.6@0x7f0000002000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // MakeState zeroes its shared record and fills slots 0 and 1, so nothing from the case
        // before stays in slots 2 and 3.
        wyCrash::AppState* state = MakeState();
        strcpy(state->m_ModuleName[2], c.m_Name2);
        state->m_ModuleAddr[2] = c.m_Addr2;
        // A slot after the gap is never reached.
        strcpy(state->m_ModuleName[3], "after_gap.so");
        state->m_ModuleAddr[3] = 0x7f0000003000ull;
        // In the complete case slot 2 is no gap, so slot 3 loses its name and ends the list
        // itself; its address stays.
        if (c.m_Addr2 && c.m_Name2[0])
            state->m_ModuleName[3][0] = 0;
        WritePrevious(*state);
        // get_modules stops at the gap and so fills its table without holes, which lets ipairs
        // reach each entry.
        EXPECT_EQ(c.m_Expected,
                  Result("local h = crash.load_previous() local t = {} "
                         "for i, m in ipairs(crash.get_modules(h)) do t[i] = m.name .. '@' .. m.address end "
                         "crash.release(h) return table.concat(t, ' ')"));
    }
}

TEST_F(ScriptCrashTest, BadArgumentsRaise)
{
    WritePrevious(*MakeState());
    // With a valid h, the cases that pass it get beyond the handle check and fail on their index
    // or field.
    ASSERT_EQ("1", Result("h = crash.load_previous() return h"));
    const char* range = "User data slot index out of range. Max elements is 32";
    struct Case
    {
        const char* m_Chunk;
        const char* m_Error;
    } cases[] = {
        {"crash.get_user_field(h, 32)", range},
        {"crash.get_user_field(h, -1)", range},
        {"crash.set_user_field(32, 'x')", range},
        {"crash.set_user_field(-1, 'x')", range},
        {"crash.get_sys_field(h, 10)", "Unknown system field provided"},
        {"crash.get_sys_field(h, -1)", "Unknown system field provided"},
        {"crash.get_signum(0)", "Provided handle is invalid"},
        {"crash.get_signum(2)", "Provided handle is invalid"},
        // 2^32 + 1 must not wrap around to handle 1.
        {"crash.get_signum(4294967297)", "Provided handle is invalid"},
        {"crash.get_modules(-1)", "Provided handle is invalid"},
        {"crash.get_backtrace(3)", "Provided handle is invalid"},
        {"crash.get_extra_data(0)", "Provided handle is invalid"},
        {"crash.release(0)", "Provided handle is invalid"},
        {"crash.get_user_field(0, 0)", "Provided handle is invalid"},
        // The handle is checked before the index.
        {"crash.get_sys_field(0, 10)", "Provided handle is invalid"},
    };
    for (const Case& c : cases)
    {
        std::string error = Error(c.m_Chunk);
        // The text is searched for, not compared whole, so a script position in front of it does
        // no harm.
        EXPECT_NE(std::string::npos, error.find(c.m_Error)) << c.m_Chunk << ": " << error;
    }
    EXPECT_EQ("11", Result("return crash.get_signum(h)")) << "a refused call released the dump";
}

TEST_F(ScriptCrashTest, LongUserFieldWarnsAndKeeps255Characters)
{
    EXPECT_EQ("", Result("crash.set_user_field(0, string.rep('a', 255))"));
    // 255 characters and the terminator just fill a slot of 256 bytes. The check has to come
    // before the longer text, whose warning would stay in the log.
    EXPECT_FALSE(m_Log.Contains("truncated"));
    EXPECT_EQ("", Result("crash.set_user_field(31, string.rep('b', 300))"));
    EXPECT_TRUE(m_Log.Contains("WARNING:CRASH: Userdata value will be truncated to max length 255"));
    // The binding warns but passes the text on whole; the cut to 255 is made by SetUserField.
    EXPECT_EQ(std::string(255, 'b'), wyCrash::GetCurrentState()->m_UserData[31]);

    // Through a requested dump and back.
    EXPECT_EQ("", Result("crash.write_dump()"));
    EXPECT_EQ("255 255 57005",
              Result("local h = crash.load_previous() "
                     "return #crash.get_user_field(h, 0) .. ' ' .. #crash.get_user_field(h, 31) .. ' ' .. "
                     "crash.get_signum(h)"));
}

TEST_F(ScriptCrashTest, SetFilePathMovesTheDump)
{
    std::string path = m_Home.Path() + "/moved";
    // The path is pasted between single quotes, so it must contain no quote or backslash.
    std::string chunk = "crash.set_file_path('" + path + "') crash.write_dump()";
    EXPECT_EQ("", Result(chunk.c_str()));
    EXPECT_EQ(0, access(path.c_str(), F_OK));
    EXPECT_NE(0, access(DefaultPath().c_str(), F_OK));
    // With nothing at the default path, LoadPrevious goes on to the set path, and 57005 marks the
    // dump as a requested one.
    EXPECT_EQ("57005", Result("local h = crash.load_previous() return crash.get_signum(h)"));
    EXPECT_NE(0, access(path.c_str(), F_OK)) << "loading purges the set path too";
}
