// The state record, the dump file's writer and reader, and the getters' bounds.
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "crash_test_util.h"

using namespace crashtest;

// Exercises crash reporting on Linux through real files: the record Init fills, dumps written by
// WriteDump or put together byte by byte, and what the getters return for them. A typical test
// fills a record, writes it into the fixture's temporary folder, loads it as handle 1 and reads it
// back. The current state, the loaded dump and the dump paths belong to the process, so the
// fixture initialises them and releases the dump around each test. The last two tests need no
// fixture, because they call the name and line helpers on buffers of their own.
class DumpTest : public CrashTest
{
};

TEST_F(DumpTest, InitFillsTheStateAndTheDefaultPath)
{
    EXPECT_EQ(DefaultPath(), wyCrash::GetDefaultFilePath());
    EXPECT_EQ(DefaultPath(), wyCrash::GetFilePath());
    wyCrash::AppState* s = wyCrash::GetCurrentState();
    EXPECT_STREQ(VERSION, s->m_EngineVersion);
    EXPECT_STREQ(HASH, s->m_EngineHash);
    EXPECT_STREQ("Linux", s->m_SystemName);
    // The values of these two depend on the machine, so the test asks just that they are filled
    // in.
    EXPECT_STRNE("", s->m_SystemVersion);
    EXPECT_STRNE("", s->m_Language);
    EXPECT_STREQ("", s->m_AndroidBuildFingerprint);

    // The main program comes first, named after the running executable.
    char exe[4096];
    // readlink adds no terminator, so one byte of the buffer is held back for the zero written at
    // n.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    // A module name holds at most 63 characters, so this comparison needs a test program whose
    // file name is no longer than that.
    EXPECT_STREQ(strrchr(exe, '/') + 1, s->m_ModuleName[0]);
    EXPECT_NE(0u, s->m_ModuleAddr[0]);
    bool libc = false;
    // The slot of the C library is not fixed, so all slots are searched. Comparing 7 characters
    // accepts libc.so.6 without tying the test to the suffix.
    for (uint32 i = 0; i < wyCrash::MODULES_MAX; ++i)
        libc = libc || strncmp(s->m_ModuleName[i], "libc.so", 7) == 0;
    EXPECT_TRUE(libc);
}

// SetUp has already initialised crash reporting, so this second Init also shows that a failed one
// turns reporting off and empties both paths instead of keeping the earlier ones.
TEST_F(DumpTest, InitWithoutApplicationSupportFolderInstallsNothing)
{
    // A file where the folder must be: the folder cannot be made.
    m_Home.Write("/blocked", "");
    setenv("XDG_DATA_HOME", (m_Home.Path() + "/blocked").c_str(), 1);
    wyCrash::Init(VERSION, HASH);
    EXPECT_FALSE(wyCrash::IsInitialized());
    EXPECT_STREQ("", wyCrash::GetFilePath());
    EXPECT_STREQ("", wyCrash::GetDefaultFilePath());
    EXPECT_TRUE(m_Log.Contains("WARNING:CRASH: No application support folder"));
}

TEST_F(DumpTest, RequestedDumpRoundTrips)
{
    // Slots 0 and 31 are the two ends of the user field array; slot 1 stays unset for a check
    // further down.
    ASSERT_EQ(0, wyCrash::SetUserField(0, "first"));
    ASSERT_EQ(0, wyCrash::SetUserField(31, "last"));
    wyCrash::WriteDump();
    EXPECT_TRUE(m_Log.Contains("INFO:CRASH: Successfully wrote Crashdump to file: " + DefaultPath()));

    struct stat st;
    ASSERT_EQ(0, stat(DefaultPath().c_str(), &st));
    // The header is two uint32, 8 bytes, and the whole record follows. With the record size
    // written as a number, a change to the layout of AppState fails here, where sizeof would
    // follow it unnoticed.
    EXPECT_EQ(8 + 51144, st.st_size);
    EXPECT_EQ(0644u, st.st_mode & 0777);

    ASSERT_EQ(wyCrash::HDUMP_LOADED, wyCrash::LoadPrevious());
    // No signal was raised, so a requested dump carries 57005 where a fault stores its signal
    // number.
    EXPECT_EQ(57005, wyCrash::GetSignum(1));
    EXPECT_STREQ(VERSION, wyCrash::GetSysField(1, wyCrash::SYSFIELD_ENGINE_VERSION));
    EXPECT_STREQ(HASH, wyCrash::GetSysField(1, wyCrash::SYSFIELD_ENGINE_HASH));
    EXPECT_STREQ("Linux", wyCrash::GetSysField(1, wyCrash::SYSFIELD_SYSTEM_NAME));
    EXPECT_STREQ("first", wyCrash::GetUserField(1, 0));
    EXPECT_STREQ("last", wyCrash::GetUserField(1, 31));
    // An unset slot within range reads as empty text; null is the answer to a bad index or handle.
    EXPECT_STREQ("", wyCrash::GetUserField(1, 1));
    ASSERT_GT(wyCrash::GetBacktraceAddrCount(1), 0u);
    EXPECT_NE(0u, wyCrash::GetBacktraceAddr(1, 0));
    // One symbol line per frame, each ended by a newline.
    std::string extra = wyCrash::GetExtraData(1);
    EXPECT_EQ(wyCrash::GetBacktraceAddrCount(1), (uint32)std::count(extra.begin(), extra.end(), '\n'));
    EXPECT_NE(std::string::npos, extra.find("[0x"));
    EXPECT_STREQ(wyCrash::GetCurrentState()->m_ModuleName[0], wyCrash::GetModuleName(1, 0));
    // Addresses keep their high half.
    EXPECT_EQ(wyCrash::GetCurrentState()->m_ModuleAddr[1], wyCrash::GetModuleAddr(1, 1));
}

// Each case loads a good dump, overwrites the same file with a damaged one, and expects the second
// load to return 0 and log the reason.
TEST_F(DumpTest, RefusedDumps)
{
    wyCrash::AppState* state = MakeState();
    struct Case
    {
        const char* m_Name;
        uint32 m_Version;
        // The record size the header claims. 50376 is 768 less than the real 51144, which is 4
        // bytes for each of the 64 frame and 128 module addresses.
        uint32 m_Size;
        // Bytes of the record that follow the header; fewer than the header claims makes the dump
        // incomplete.
        size_t m_Length;
        // Bytes of the header that are written: 4 keeps the version and loses the size, 0 leaves
        // the file empty.
        size_t m_HeaderLength;
        const char* m_Line;
    } cases[] = {
        {"version 1", 1, sizeof(wyCrash::AppState), sizeof(wyCrash::AppState), 8,
         "WARNING:CRASH: Crashdump version or format does not match."},
        {"32-bit record size", 2, 50376, sizeof(wyCrash::AppState), 8,
         "WARNING:CRASH: Crashdump version or format does not match."},
        {"header and 100 bytes", 2, sizeof(wyCrash::AppState), 100, 8, "ERROR:CRASH: Crashdump is incomplete."},
        {"one byte short", 2, sizeof(wyCrash::AppState), sizeof(wyCrash::AppState) - 1, 8,
         "ERROR:CRASH: Crashdump is incomplete."},
        {"half a header", 2, sizeof(wyCrash::AppState), 0, 4,
         "ERROR:CRASH: Crashdump does not contain a valid header."},
        {"empty file", 2, sizeof(wyCrash::AppState), 0, 0,
         "ERROR:CRASH: Crashdump does not contain a valid header."},
    };
    std::string path = m_Home.Path() + "/dump";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A good dump loaded before must not survive a refused one.
        ASSERT_TRUE(WriteDumpFile(path, *state));
        ASSERT_EQ(1, wyCrash::LoadPreviousFn(path.c_str()));
        uint32 header[2] = {c.m_Version, c.m_Size};
        std::string bytes((const char*)header, c.m_HeaderLength);
        // Nothing may follow a cut header, or the first bytes of the record would be read as the
        // rest of it.
        if (c.m_HeaderLength == 8)
            bytes.append((const char*)state, c.m_Length);
        ASSERT_TRUE(wytest::WriteFile(path, bytes));
        // Neighbouring cases expect the same line, so one left over from the case before would
        // hide a missing message.
        m_Log.Clear();
        EXPECT_EQ(0, wyCrash::LoadPreviousFn(path.c_str()));
        EXPECT_TRUE(m_Log.Contains(c.m_Line)) << (m_Log.Lines().empty() ? "" : m_Log.Lines()[0]);
        if (c.m_HeaderLength == 8)
        {
            EXPECT_EQ(nullptr, wyCrash::Check(1));
        }
    }
}

// A first run has no dump, so a path with nothing to load must give 0 without a log line, unlike
// the damaged files of RefusedDumps.
TEST_F(DumpTest, MissingOrSpecialFilesLoadNothingQuietly)
{
    EXPECT_EQ(0, wyCrash::LoadPreviousFn((m_Home.Path() + "/none").c_str()));
    EXPECT_EQ(0, wyCrash::LoadPreviousFn(m_Home.Path().c_str()));
    std::string fifo = m_Home.Path() + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(0, wyCrash::LoadPreviousFn(fifo.c_str())); // does not wait for a writer
    // After Init the set path equals the default path, and no file has been written there.
    EXPECT_EQ(0, wyCrash::LoadPrevious());
    EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(DumpTest, LoadPreviousTriesTheDefaultPathThenTheSetPath)
{
    wyCrash::AppState* state = MakeState();
    std::string other = m_Home.Path() + "/other_dump";
    ASSERT_EQ(0, wyCrash::SetFilePath(other.c_str()));
    ASSERT_TRUE(WriteDumpFile(other, *state));
    // Nothing lies at the default path yet, so the load falls through to the set path.
    ASSERT_EQ(1, wyCrash::LoadPrevious());
    EXPECT_EQ(11, wyCrash::GetSignum(1));

    state->m_Signum = 7;
    ASSERT_TRUE(WriteDumpFile(DefaultPath(), *state));
    ASSERT_EQ(1, wyCrash::LoadPrevious());
    // Both files exist now and the one at the set path still says 11, so 7 proves that the default
    // path is tried first.
    EXPECT_EQ(7, wyCrash::GetSignum(1));

    // Removes the files at both paths, although the last load read just one of them.
    wyCrash::Purge();
    EXPECT_FALSE(wytest::ReadFile(other).size());
    // An empty file would pass the check above too; access shows that the file is gone.
    EXPECT_NE(0, access(other.c_str(), F_OK));
    EXPECT_NE(0, access(DefaultPath().c_str(), F_OK));
}

TEST_F(DumpTest, DumpPathsThatDoNotFitAreRefused)
{
    std::string path = m_Home.Path() + "/" + std::string(wyCrash::FILE_PATH_MAX, 'p');
    EXPECT_EQ(-1, wyCrash::SetFilePath(path.c_str()));
    // A refused path leaves the earlier one in force.
    EXPECT_EQ(DefaultPath(), wyCrash::GetFilePath());
    EXPECT_TRUE(m_Log.Contains("ERROR:CRASH: Crashdump path is longer than 1024 bytes"));
    // One slash and FILE_PATH_MAX - 1 letters make exactly FILE_PATH_MAX characters, so the limit
    // counts the text without its terminator.
    std::string longest = "/" + std::string(wyCrash::FILE_PATH_MAX - 1, 'p');
    EXPECT_EQ(0, wyCrash::SetFilePath(longest.c_str()));
    EXPECT_EQ(longest, wyCrash::GetFilePath());
}

TEST_F(DumpTest, UnwritableDumpPathIsReported)
{
    // The parent folders do not exist and WriteDump does not make them, so the file cannot be
    // created.
    ASSERT_EQ(0, wyCrash::SetFilePath((m_Home.Path() + "/no/such/folder/dump").c_str()));
    wyCrash::WriteDump();
    EXPECT_TRUE(m_Log.Contains("ERROR:CRASH: Failed to write Crashdump file."));
    EXPECT_FALSE(m_Log.Contains("Successfully"));
}

TEST_F(DumpTest, UserFieldsAreBoundedAndCut)
{
    std::string value(300, 'u');
    EXPECT_EQ(0, wyCrash::SetUserField(5, value.c_str()));
    // A slot is 256 bytes including the terminator, so 45 of the 300 characters are lost.
    EXPECT_EQ(std::string(255, 'u'), wyCrash::GetCurrentState()->m_UserData[5]);

    // Indices outside 0..31 would land in the fields around the array.
    const wyCrash::AppState* s = wyCrash::GetCurrentState();
    // The whole record is copied and compared later, since a stray write could hit any field. Slot
    // 1000 would start 256,000 bytes into the array, beyond the 51,144 bytes of the record, so for
    // that index the return value is the only evidence.
    std::vector<char> before((const char*)s, (const char*)s + sizeof(*s));
    for (int32 index : {32, 33, 1000, -1, -32})
        EXPECT_EQ(1, wyCrash::SetUserField(index, "x")) << index;
    EXPECT_EQ(0, memcmp(before.data(), s, sizeof(*s)));
}

TEST_F(DumpTest, GettersKeepWithinTheirBounds)
{
    wyCrash::AppState* state = MakeState();
    state->m_PtrCount = 100; // more than the record holds
    // Each entry gets its own value, so entry 63 must read 0x103f and a getter that is off by one
    // shows up.
    for (uint32 i = 0; i < wyCrash::BACKTRACE_MAX; ++i)
        state->m_Ptr[i] = 0x1000 + i;
    std::string path = m_Home.Path() + "/dump";
    ASSERT_TRUE(WriteDumpFile(path, *state));
    ASSERT_EQ(1, wyCrash::LoadPreviousFn(path.c_str()));

    EXPECT_EQ(64u, wyCrash::GetBacktraceAddrCount(1));
    EXPECT_EQ(0x1000u + 63, wyCrash::GetBacktraceAddr(1, 63));
    EXPECT_EQ(0u, wyCrash::GetBacktraceAddr(1, 64));
    EXPECT_EQ(0u, wyCrash::GetBacktraceAddr(1, -1));

    EXPECT_STREQ("level 7", wyCrash::GetUserField(1, 3));
    EXPECT_EQ(nullptr, wyCrash::GetUserField(1, 32));
    EXPECT_EQ(nullptr, wyCrash::GetUserField(1, -1));
    // An empty system field comes back as empty text, but an empty module name below comes back as
    // null, and Crash_GetModules ends its list on that null.
    EXPECT_STREQ("", wyCrash::GetSysField(1, wyCrash::SYSFIELD_ANDROID_BUILD_FINGERPRINT));
    EXPECT_EQ(nullptr, wyCrash::GetSysField(1, wyCrash::SYSFIELD_MAX));
    EXPECT_EQ(nullptr, wyCrash::GetSysField(1, (wyCrash::SysField)-1));
    EXPECT_STREQ("libc.so.6", wyCrash::GetModuleName(1, 1));
    EXPECT_EQ(nullptr, wyCrash::GetModuleName(1, 2)); // empty name
    EXPECT_EQ(nullptr, wyCrash::GetModuleName(1, 128));
    EXPECT_EQ(nullptr, wyCrash::GetModuleName(1, -1));
    EXPECT_EQ(0x7f0000001000ull, wyCrash::GetModuleAddr(1, 1));
    EXPECT_EQ(0u, wyCrash::GetModuleAddr(1, 128));
    EXPECT_EQ(0u, wyCrash::GetModuleAddr(1, -1));

    // Other handles, and the handle after Release, are invalid.
    for (wyCrash::HDump handle : {0, 2, -1})
    {
        EXPECT_EQ(nullptr, wyCrash::Check(handle));
        EXPECT_EQ(0, wyCrash::GetSignum(handle));
        EXPECT_EQ(nullptr, wyCrash::GetExtraData(handle));
    }
    wyCrash::Release(1);
    // From here handle 1 is answered like one that was never valid: null for texts, 0 for the
    // count.
    EXPECT_EQ(nullptr, wyCrash::Check(1));
    EXPECT_EQ(0u, wyCrash::GetBacktraceAddrCount(1));
    EXPECT_EQ(nullptr, wyCrash::GetUserField(1, 3));
}

// A damaged dump can hold texts with no zero byte. Filling whole arrays also removes the
// terminators between slots, so a reader relying on them would run on into the next slot or field.
// Each expected length is the size of the field less one: 32, 256, 64 and 32768 bytes.
TEST_F(DumpTest, TextsWithoutTerminatorAreCutToTheirFields)
{
    wyCrash::AppState* state = MakeState();
    memset(state->m_EngineVersion, 'v', sizeof(state->m_EngineVersion));
    memset(state->m_UserData, 'u', sizeof(state->m_UserData));
    memset(state->m_ModuleName, 'm', sizeof(state->m_ModuleName));
    memset(state->m_Extra, 'e', sizeof(state->m_Extra));
    std::string path = m_Home.Path() + "/dump";
    ASSERT_TRUE(WriteDumpFile(path, *state));
    ASSERT_EQ(1, wyCrash::LoadPreviousFn(path.c_str()));
    EXPECT_EQ(31u, strlen(wyCrash::GetSysField(1, wyCrash::SYSFIELD_ENGINE_VERSION)));
    EXPECT_EQ(255u, strlen(wyCrash::GetUserField(1, 31)));
    EXPECT_EQ(63u, strlen(wyCrash::GetModuleName(1, 127)));
    EXPECT_EQ(32767u, strlen(wyCrash::GetExtraData(1)));
}

TEST(CrashModuleName, IsTheFileNameCutTo63Characters)
{
    struct Case
    {
        std::string m_Path;
        std::string m_Name;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", "libc.so.6"},
        {"linux-vdso.so.1", "linux-vdso.so.1"},
        {"/opt/game/" + std::string(100, 'n'), std::string(63, 'n')},
        {std::string(100, 'n'), std::string(63, 'n')},
        {"/opt/game/", ""},
        {"", ""},
    };
    static wyCrash::AppState state;
    for (const Case& c : cases)
    {
        // With non-zero filler everywhere, a name matches only if SetModule wrote its terminator,
        // and an empty name only if it cleared the first byte.
        memset(&state, 0x7f, sizeof(state));
        wyCrash::SetModule(&state, 127, c.m_Path.c_str(), 0xffffffff12345678ull);
        EXPECT_EQ(c.m_Name, state.m_ModuleName[127]) << c.m_Path;
        // The upper 32 bits are set, so an address narrowed on the way would not match.
        EXPECT_EQ(0xffffffff12345678ull, state.m_ModuleAddr[127]);
        EXPECT_EQ(0x7f, state.m_ModuleName[126][0]); // its neighbour untouched
    }
}

TEST(CrashExtraData, KeepsWholeLinesWithinTheLimit)
{
    static char out[wyCrash::EXTRA_MAX];
    std::string line(99, 'x');
    line += '\n';
    // 327 lines of 100 bytes take 32,700; the next does not fit in 32,766.
    wyCrash::ExtraWriter w;
    wyCrash::ExtraBegin(&w, out);
    // 400 lines would take 40,000 bytes, so the last 73 have to be turned away.
    for (int i = 0; i < 400; ++i)
    {
        // Lines arrive split across reads.
        wyCrash::ExtraAppend(&w, line.data(), 37);
        wyCrash::ExtraAppend(&w, line.data() + 37, (uint32)line.size() - 37);
    }
    wyCrash::ExtraEnd(&w);
    EXPECT_TRUE(w.m_Full);
    EXPECT_EQ(32700u, strlen(out));
    EXPECT_EQ('\n', out[32699]);

    // A line that ends exactly at the limit still fits.
    wyCrash::ExtraBegin(&w, out);
    std::string fill(wyCrash::EXTRA_TEXT_MAX - 1, 'y');
    fill += '\n';
    wyCrash::ExtraAppend(&w, fill.data(), (uint32)fill.size());
    wyCrash::ExtraEnd(&w);
    // m_Full was true after the first part, so this also shows that ExtraBegin resets a writer
    // that is used again.
    EXPECT_FALSE(w.m_Full);
    EXPECT_EQ(wyCrash::EXTRA_TEXT_MAX, strlen(out));

    // An unfinished last line is dropped.
    wyCrash::ExtraBegin(&w, out);
    wyCrash::ExtraAppend(&w, "a\nb", 3);
    wyCrash::ExtraEnd(&w);
    EXPECT_STREQ("a\n", out);
}
