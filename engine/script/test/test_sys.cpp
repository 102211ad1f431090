// The "sys" module: save files (through a temporary file), the save folder,
// settings, raw resources, interface lists, URL opening and the other
// system queries.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <string>
#include <vector>

#include <resource/resource.h>
#include <wylib/sys.h>
#include <wylib/socket.h>
#include <wytest/files.h>
#include <wytest_script/script_harness.h>

#include "script/core/script_private.h"

#include "table_helpers.h"

using wytest::ScriptContext;
using wytest::ScriptTest;

namespace
{
    typedef std::vector<std::string> Lines;

    // Names in a folder, "." and ".." left out, sorted.
    Lines ListDir(const std::string& path)
    {
        Lines names;
        DIR* dir = opendir(path.c_str());
        // A folder that cannot be opened gives the same empty list as an empty one, so an empty
        // result alone does not prove that the folder exists.
        if (!dir)
            return names;
        while (struct dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(dir);
        // readdir gives names in no fixed order; sorting lets the tests compare with a literal
        // list, which must itself be in byte order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Sets an environment variable for the life of the object.
    class ScopedEnv
    {
    public:
        ScopedEnv(const char* name, const char* value) : m_Name(name)
        {
            // The old value is copied before the change, because the pointer from getenv may stop
            // being valid once setenv or unsetenv runs.
            const char* old = getenv(name);
            // Kept apart from m_Old so that a variable that was set but empty is restored as empty
            // and one that was not set is removed again.
            m_HadValue = old != nullptr;
            if (old)
                m_Old = old;
            // A null value means the variable must be absent for the life of the object.
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        // Objects for the same variable must end in the reverse order of their creation, which
        // block scope gives, or an inner value would be put back last.
        ~ScopedEnv()
        {
            if (m_HadValue)
                setenv(m_Name.c_str(), m_Old.c_str(), 1);
            else
                unsetenv(m_Name.c_str());
        }

    private:
        std::string m_Name;
        std::string m_Old;
        bool m_HadValue;
    };
}

// Gives each test a fresh folder, known to C++ as m_Dir and to Lua chunks as the global dir, so
// both sides build the same paths. The serialize helper is registered too, which lets a test
// compare a save file with the bytes the serialiser gives.
class ScriptSysTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first and the base tear-down last, so L() is used only between the
        // two.
        ScriptTest::SetUp();
        m_Dir = wytest::MakeTempDir("sys");
        // With an empty m_Dir a path such as dir .. '/game.sav' would point at the file system
        // root, so set-up stops here.
        ASSERT_FALSE(m_Dir.empty());
        tabletest::Register(L());
        lua_pushstring(L(), m_Dir.c_str());
        lua_setglobal(L(), "dir");
    }
    void TearDown() override
    {
        wytest::RemoveTree(m_Dir);
        ScriptTest::TearDown();
    }

    std::string m_Dir;
};

TEST_F(ScriptSysTest, SaveAndLoad)
{
    // The file holds exactly the serialised table, and nothing else is left.
    EXPECT_EQ("true", Result("local t = {level = 3, name = 'hero', items = {'a', 'b'}, h = hash('x')}"
                             " local saved = sys.save(dir .. '/game.sav', t)"
                             " local f = io.open(dir .. '/game.sav', 'rb') local bytes = f:read('*a') f:close()"
                             " return saved and bytes == serialize(t, 524287)"));
    // Saving goes through a temporary file beside the target; a lone game.sav shows that it was
    // renamed into place and not left next to it.
    EXPECT_EQ((Lines{"game.sav"}), ListDir(m_Dir));

    EXPECT_EQ("true", Result("local t = sys.load(dir .. '/game.sav')"
                             " return t.level == 3 and t.name == 'hero' and t.items[1] == 'a' and t.h == hash('x')"));
    // A second save replaces the first.
    EXPECT_EQ("true", Result("sys.save(dir .. '/game.sav', {level = 4}) local t = sys.load(dir .. '/game.sav')"
                             " return t.level == 4 and t.name == nil"));
    // A missing file loads as an empty table.
    EXPECT_EQ("nil", Result("return next(sys.load(dir .. '/missing.sav'))"));
    // sys.load does not raise an error or give nil for a missing file, so a first start can index
    // the result without a check.
    EXPECT_EQ("table", Result("return type(sys.load(dir .. '/missing.sav'))"));
}

TEST_F(ScriptSysTest, SaveFailuresLeaveNoTemporaryFile)
{
    // The save does not create missing parent folders: the call fails and the listing after it
    // stays empty.
    std::string missing = m_Dir + "/no/such/folder/game.sav";
    EXPECT_EQ("test:1: Could not write to the file " + missing + ".", Error("sys.save(dir .. '/no/such/folder/game.sav', {1})"));
    EXPECT_EQ(Lines{}, ListDir(m_Dir));

    // The rename onto a folder fails after the temporary file was written.
    ASSERT_EQ(0, mkdir((m_Dir + "/taken").c_str(), 0755));
    EXPECT_EQ("test:1: Could not write to the file " + m_Dir + "/taken.", Error("sys.save(dir .. '/taken', {1})"));
    // The folder in the way keeps its place, and the temporary file that had already been written
    // is gone again.
    EXPECT_EQ(Lines{"taken"}, ListDir(m_Dir));

    // A table that cannot be stored leaves the old save as it was.
    ASSERT_TRUE(wytest::WriteFile(m_Dir + "/old.sav", "old"));
    EXPECT_EQ("test:1: unsupported value type in table: function", Error("sys.save(dir .. '/old.sav', {print})"));
    // The unsupported value makes the call fail without the existing file being replaced or cut
    // short.
    EXPECT_EQ("old", wytest::ReadFile(m_Dir + "/old.sav"));

    // The name goes in as a global so that the chunk stays short. At 1100 characters it is refused
    // for its length, with a message of its own that still quotes the whole path.
    std::string long_name(1100, 'x');
    lua_pushstring(L(), long_name.c_str());
    lua_setglobal(L(), "long_name");
    EXPECT_EQ("test:1: Could not write to the file " + long_name + ". Path too long.", Error("sys.save(long_name, {})"));

    EXPECT_EQ("test:1: bad argument #2 to 'save' (table expected, got no value)", Error("sys.save('x')"));
    EXPECT_EQ("test:1: bad argument #1 to 'save' (string expected, got nil)", Error("sys.save(nil, {})"));
}

TEST_F(ScriptSysTest, LoadRefusesDamagedFiles)
{
    // Each content is written over the same bad.sav and must raise an error, unlike a missing
    // file, which loads as an empty table. The second case declares three entries but holds one: 8
    // header bytes, 2 for the count and 4 for the entry make 14, so reading the next entry fails
    // at byte 14.
    struct Case
    {
        // Built with an explicit length where the content has zero bytes, since a plain char
        // pointer would end at the first one.
        std::string content;
        std::string error;
    } cases[] = {
        {"", "Serialized table data truncated at byte 0 (0 bytes)"},
        {std::string("HDTB\1\0\0\0\3\0\3\1\1\1", 14), "Serialized table data truncated at byte 14 (14 bytes)"},
        {std::string("HDTB\7\0\0\0\0\0", 10), "Unsupported serialized table data: version = 0x7 (current = 0x1)"},
        {std::string(524288, '\0'), "File size exceeding size limit of 512kb: " + m_Dir + "/bad.sav."},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(wytest::WriteFile(m_Dir + "/bad.sav", c.content));
        EXPECT_EQ("test:1: " + c.error, Error("sys.load(dir .. '/bad.sav')")) << c.content.size();
    }
    // A folder exists but cannot be read as a file, so it is reported and not treated as a missing
    // save.
    EXPECT_EQ("test:1: Could not read from the file " + m_Dir + ".", Error("sys.load(dir)"));
}

// sys.load refuses a file that fills its whole buffer, so the largest save
// is one byte smaller: whatever saves, loads.
TEST_F(ScriptSysTest, LargestSaveLoadsAgain)
{
    // Header 8, count 2, type bytes 2, key "s" 2, the string and its zero.
    EXPECT_EQ("true", Result("local s = string.rep('a', 524287 - 15)"
                             " sys.save(dir .. '/big.sav', {s = s}) return sys.load(dir .. '/big.sav').s == s"));
    // The 15 bytes around the string plus 524272 letters make 524287, one below the 524288 that
    // the loader refuses.
    EXPECT_EQ(524287u, wytest::ReadFile(m_Dir + "/big.sav").size());
    // One letter more needs 524288 bytes. The size in the message leaves out the header: 524287 -
    // 8 = 524279.
    EXPECT_EQ("test:1: buffer (524279 bytes) too small for table, exceeded at value (string) for element #1",
              Error("sys.save(dir .. '/big.sav', {s = string.rep('a', 524288 - 15)})"));
}

TEST_F(ScriptSysTest, SaveFile)
{
    // Redirecting the data home keeps the folders made by get_save_file inside the temporary
    // folder, and so out of the real user's data.
    ScopedEnv data_home("XDG_DATA_HOME", m_Dir.c_str());
    {
        // Unset for this block because a value from the surrounding environment would take the
        // place of the XDG folder.
        ScopedEnv save_home("WY_SAVE_HOME", nullptr);
        EXPECT_EQ(m_Dir + "/mygame/save.dat", Result("return sys.get_save_file('mygame', 'save.dat')"));
        struct stat st;
        // Asking for the path already makes the application's folder, but not the save file
        // itself, as the access check below shows.
        EXPECT_EQ(0, stat((m_Dir + "/mygame").c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_NE(0, access((m_Dir + "/mygame/save.dat").c_str(), F_OK));
    }
    {
        ScopedEnv save_home("WY_SAVE_HOME", "/elsewhere/saves");
        // WY_SAVE_HOME is used as the whole folder: the application id is not appended to it.
        EXPECT_EQ("/elsewhere/saves/save.dat", Result("return sys.get_save_file('mygame', 'save.dat')"));
    }
    // A file where the folder should be.
    ASSERT_TRUE(wytest::WriteFile(m_Dir + "/blocked", "x"));
    EXPECT_EQ("test:1: Unable to locate application support path (-16)", Error("sys.get_save_file('blocked', 'save.dat')"));
    EXPECT_EQ("test:1: bad argument #2 to 'get_save_file' (string expected, got no value)", Error("sys.get_save_file('mygame')"));
}

// An application id or file name that could lead out of the save folder is
// refused before any folder is made for it.
TEST_F(ScriptSysTest, SaveFileRefusesNamesThatLeaveTheFolder)
{
    // The data home sits one level below m_Dir, so a name that climbs out by one step would show
    // up in the listing of m_Dir at the end.
    ScopedEnv data_home("XDG_DATA_HOME", (m_Dir + "/data").c_str());
    ScopedEnv save_home("WY_SAVE_HOME", nullptr);
    ASSERT_EQ(0, mkdir((m_Dir + "/data").c_str(), 0755));
    // The %s is filled in below by a string replace, not by printf, so each template must contain
    // it exactly once.
    const std::string bad_id = "test:1: Invalid application id '%s': it must be a plain name (no '/', not '.' or '..').";
    const std::string bad_name = "test:1: Invalid save file name '%s': it must be a plain name (no '/', not '.' or '..').";
    struct Case
    {
        const char* m_Id;
        const char* m_Name;
        // Chooses which of the two messages is expected. In each case one argument is bad and the
        // other valid, so it is clear which one was refused.
        bool m_IdRefused;
    } cases[] = {
        {"..", "save.dat", true},
        {".", "save.dat", true},
        {"../../escape", "save.dat", true},
        {"a/b", "save.dat", true},
        {"", "save.dat", true},
        {"mygame", "..", false},
        {"mygame", ".", false},
        {"mygame", "../../escape.dat", false},
        {"mygame", "sub/save.dat", false},
        {"mygame", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_Id) + " " + c.m_Name);
        // Passed as globals so that the names need no quoting inside the Lua chunk.
        lua_pushstring(L(), c.m_Id);
        lua_setglobal(L(), "id");
        lua_pushstring(L(), c.m_Name);
        lua_setglobal(L(), "name");
        std::string expected = c.m_IdRefused ? bad_id : bad_name;
        // For the id a/b this gives "Invalid application id 'a/b': ..."; the 2 is the length of
        // %s.
        expected.replace(expected.find("%s"), 2, c.m_IdRefused ? c.m_Id : c.m_Name);
        EXPECT_EQ(expected, Error("sys.get_save_file(id, name)"));
    }
    // nothing was made outside, and plain names still work
    EXPECT_EQ((Lines{"data"}), ListDir(m_Dir));
    // The cases with a good id and a bad file name leave no mygame folder either, so both names
    // are checked before the folder is made.
    EXPECT_EQ(Lines{}, ListDir(m_Dir + "/data"));
    // Dots alone do not disqualify a name: only an exact '.' or '..' does, so my.game and ..save
    // pass.
    EXPECT_EQ(m_Dir + "/data/my.game/..save", Result("return sys.get_save_file('my.game', '..save')"));
}

// A save killed mid-write leaves its temporary file, however young; the
// next save of the same file removes it. A temporary file whose lock a live
// save holds (another process saving the same file) stays, and so does
// anything else.
TEST_F(ScriptSysTest, SaveRemovesStaleTemporaryFiles)
{
    enum Kind
    {
        KIND_FILE,
        KIND_LOCKED,   // a live save holds its lock
        KIND_SYMLINK,  // to a file of its own, which must survive
    };
    struct Case
    {
        const char* m_Name;
        Kind m_Kind;
        // Sets how far back the file's times are moved. The first two cases differ in age, 0 and
        // 3600 seconds, yet both must go: age plays no part in the decision, the lock does.
        int m_AgeSeconds;
        // The first save must delete just the entries marked true; the other names are added to
        // the expected listing.
        bool m_Removed;
    } cases[] = {
        {"game.sav.torvextmp_1a2b_0", KIND_FILE, 0, true}, // killed a moment ago
        {"game.sav.torvextmp_1a2b_7", KIND_FILE, 3600, true},
        {"game.sav.torvextmp_1a2b_1", KIND_LOCKED, 0, false},
        {"game.sav.torvextmp_1a2b_2", KIND_SYMLINK, 3600, false},
        {"other.sav.torvextmp_99_0", KIND_FILE, 3600, false}, // another file's
        {"game.savx.torvextmp_1_0", KIND_FILE, 3600, false},  // another file's
        {"game.sav.old", KIND_FILE, 3600, false},
    };
    std::vector<int> held;
    // Starts with the save itself; the symlink's target and the surviving cases are added before
    // sorting.
    Lines expected = {"game.sav"};
    for (const Case& c : cases)
    {
        const std::string path = m_Dir + "/" + c.m_Name;
        if (c.m_Kind == KIND_SYMLINK)
        {
            ASSERT_TRUE(wytest::WriteFile(m_Dir + "/target", "kept"));
            // The link text is relative, so it resolves next to the link, to m_Dir/target.
            ASSERT_EQ(0, symlink("target", path.c_str()));
            expected.push_back("target");
            // Skips the write and the change of times below, since both would follow the link and
            // alter the target.
            continue;
        }
        ASSERT_TRUE(wytest::WriteFile(path, "partial"));
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= c.m_AgeSeconds;
        // utimensat takes the access time first and the modification time second; both are set to
        // the same moved-back moment.
        times[1] = times[0];
        ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
        if (c.m_Kind == KIND_LOCKED)
        {
            // Another open file description conflicts as another process would.
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_LE(0, fd);
            // LOCK_NB makes an unexpected conflict fail the test at once instead of hanging it.
            ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
            held.push_back(fd);
        }
    }
    EXPECT_EQ("true", Result("return sys.save(dir .. '/game.sav', {1})"));
    for (const Case& c : cases)
        if (!c.m_Removed)
            expected.push_back(c.m_Name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, ListDir(m_Dir));
    // Checks that neither the deletion nor the new save wrote through the symlink.
    EXPECT_EQ("kept", wytest::ReadFile(m_Dir + "/target"));
    // Closing the only descriptor of the open file drops its flock lock, which makes the file look
    // abandoned to the next save.
    for (int fd : held)
        close(fd);

    // Once the live save is gone its file is stale too.
    EXPECT_EQ("true", Result("return sys.save(dir .. '/game.sav', {2})"));
    // Compared with the first listing only torvextmp_1a2b_1 is missing, the file whose lock was
    // just dropped.
    EXPECT_EQ((Lines{"game.sav", "game.sav.old", "game.sav.torvextmp_1a2b_2", "game.savx.torvextmp_1_0",
                     "other.sav.torvextmp_99_0", "target"}),
              ListDir(m_Dir));
}

// Saves killed with SIGKILL in the middle: the file stays whole (old or new
// content), and the next save leaves no temporary file behind.
TEST_F(ScriptSysTest, SavesKilledMidWriteLeaveNoTemporaryFileAfterTheNextSave)
{
    EXPECT_EQ("true", Result("return sys.save(dir .. '/game.sav', {n = 0})"));
    // Counts the rounds in which the kill left a second file. A single round may miss the window,
    // so only the total is asserted.
    int left_behind = 0;
    for (int round = 0; round < 20; ++round)
    {
        // The child gets its own copy of the script state and saves in an endless loop, while the
        // parent watches the shared folder.
        pid_t child = fork();
        ASSERT_LE(0, child);
        if (child == 0)
        {
            // Big enough that a kill often lands inside a write.
            Run("local t = {} for i = 1, 20000 do t[i] = i end "
                "for n = 1, 1e9 do t.n = n sys.save(dir .. '/game.sav', t) end");
            // Reached only if the loop ends or fails. _exit skips the fixture's tear-down, which
            // would remove the folder the parent still uses; the parent then sees a normal exit
            // and fails at WIFSIGNALED.
            _exit(0);
        }
        // Killed once it is past its first saves (whose temporary names the
        // next save here would reuse) and a temporary file is there.
        for (int i = 0; i < 20000; ++i)
        {
            // The previous save left n at 0, so a value of 3 or more can only come from this
            // round's child. Loading while the child saves works because a finished file is
            // renamed over the old one. More than one name in the folder means that a temporary
            // file is there.
            if (Result("return (sys.load(dir .. '/game.sav').n or 0) >= 3") == "true" && ListDir(m_Dir).size() > 1)
                break;
            // With 20000 tries of 100 microseconds or more the wait lasts at least two seconds
            // before giving up; the round then goes on and kills the child anyway.
            usleep(100);
        }
        kill(child, SIGKILL);
        int status = 0;
        // Waiting until the child is gone also ensures that its file locks are released; otherwise
        // its temporary file could still look like that of a live save.
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status));
        if (ListDir(m_Dir).size() > 1)
            ++left_behind;
        EXPECT_EQ("number", Result("return type(sys.load(dir .. '/game.sav').n)")) << round;
        // Resets n to 0 for the next round's wait and clears away what the killed child left.
        EXPECT_EQ("true", Result("return sys.save(dir .. '/game.sav', {n = 0})"));
        EXPECT_EQ(Lines{"game.sav"}, ListDir(m_Dir)) << round;
    }
    // The kills did land inside saves.
    EXPECT_LT(0, left_behind);
}

// Values are handed to Lua as strings, also numeric ones and numeric defaults. The default counts
// only if the key is missing, but its type is checked even when the key exists, as the table
// default for display.width shows.
TEST(ScriptSys, Config)
{
    const char* ini = "[display]\nwidth = 960\ntitle = My Game\n";
    wyConfigFile::HConfig config = 0;
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::LoadFromBuffer(ini, (uint32)strlen(ini), 0, 0, &config));
    {
        // The inner block ends the script context before the config it was given is deleted.
        ScriptContext script(config, 0);
        struct Case
        {
            const char* chunk;
            const char* result;
        } cases[] = {
            {"return sys.get_config('display.width')", "960"},
            {"return type(sys.get_config('display.width'))", "string"},
            {"return sys.get_config('display.title', 'x')", "My Game"},
            {"return sys.get_config('display.height', 'none')", "none"},
            {"return sys.get_config('display.height', 640)", "640"},
            {"return sys.get_config('display.height')", "nil"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.result, script.Result(c.chunk)) << c.chunk;
        EXPECT_EQ("test:1: bad argument #2 to 'get_config' (string expected, got table)",
                  script.Error("sys.get_config('display.width', {})"));
    }
    wyConfigFile::Delete(config);

    ScriptContext without;
    // Without a config the result is nil even though a default was given, which differs from a
    // missing key.
    EXPECT_EQ("nil", without.Result("return sys.get_config('display.width', 'default')"));
}

TEST_F(ScriptSysTest, LoadResource)
{
    // The length of 7 is explicit because the data starts and ends with a zero byte.
    std::string binary("\x00\x01\xff\x00zz\x00", 7);
    ASSERT_TRUE(wytest::WriteFile(m_Dir + "/data.bin", binary));
    wyResource::NewFactoryParams params;
    wyResource::HFactory factory = wyResource::NewFactory(&params, ("file:" + m_Dir).c_str());
    ASSERT_NE(nullptr, factory);
    {
        // A context of its own, because the fixture's context has no resource factory; that one is
        // used for the last case. The block ends this context before the factory is deleted.
        ScriptContext script(0, factory);
        lua_State* SL = script.L();
        ASSERT_EQ(0, luaL_dostring(SL, "data = sys.load_resource('/data.bin')"));
        lua_getglobal(SL, "data");
        size_t size = 0;
        const char* bytes = lua_tolstring(SL, -1, &size);
        // Compared with the length Lua reports, so bytes after an inner zero count too.
        EXPECT_EQ(binary, std::string(bytes, size));
        lua_pop(SL, 1);

        // Drops earlier lines so that the exact list below holds just the warning of the next
        // call.
        m_Log.Clear();
        EXPECT_EQ("nil", script.Result("return sys.load_resource('/missing.bin')"));
        EXPECT_EQ((Lines{"WARNING:SCRIPT: Failed to load resource: /missing.bin (-3)\n"}), LogLines("WARNING:"));
    }
    wyResource::DeleteFactory(factory);

    // A context without a factory has no resources.
    m_Log.Clear();
    EXPECT_EQ("nil", Result("return sys.load_resource('/data.bin')"));
    EXPECT_EQ((Lines{"WARNING:SCRIPT: Failed to load resource: /data.bin (-3)\n"}), LogLines("WARNING:"));
}

TEST_F(ScriptSysTest, InterfaceTables)
{
    // Zeroed, so the second entry, which gets only a name, has no flags, address or MAC address.
    wySocket::IfAddr addresses[2] = {};
    strcpy(addresses[0].m_Name, "eth0");
    addresses[0].m_Flags = wySocket::IfAddr::FLAGS_UP | wySocket::IfAddr::FLAGS_RUNNING | wySocket::IfAddr::FLAGS_INET |
                           wySocket::IfAddr::FLAGS_LINK;
    addresses[0].m_Address = wySocket::AddressFromIPString("192.168.1.20");
    const uint8 mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xef};
    memcpy(addresses[0].m_MacAddress, mac, 6);
    strcpy(addresses[1].m_Name, "tun0");

    // The chunk takes the table as its argument and turns each field into text with tostring,
    // since table.concat would fail on the nil address or MAC of tun0.
    const char* describe = "local t = ... local out = {}"
                           " for i, a in ipairs(t) do out[i] = table.concat({a.name, tostring(a.address), tostring(a.mac),"
                           " tostring(a.up), tostring(a.running)}, ' ') end return #t .. ': ' .. table.concat(out, ', ')";
    // The flag changes only the entry without a MAC: tun0 shows nil or 02:00:00:00:00:00, while
    // eth0 keeps its own in both rounds.
    for (bool placeholder : {false, true})
    {
        ASSERT_EQ(0, luaL_loadstring(L(), describe));
        wyScript::PushIfAddresses(L(), addresses, 2, placeholder);
        ASSERT_EQ(0, lua_pcall(L(), 1, 1, 0)) << lua_tostring(L(), -1);
        EXPECT_EQ(std::string("2: eth0 192.168.1.20 00:1a:2b:c3:d4:ef true true, tun0 nil ") +
                      (placeholder ? "02:00:00:00:00:00" : "nil") + " false false",
                  lua_tostring(L(), -1));
        lua_pop(L(), 1);
    }

    // The real list: at most 16 entries, each with a name and two flags.
    EXPECT_EQ("true", Result("local t = sys.get_ifaddrs() if #t > 16 then return false end"
                             " for _, a in ipairs(t) do if type(a.name) ~= 'string' or type(a.up) ~= 'boolean'"
                             " or type(a.running) ~= 'boolean' then return false end end return true"));
}

// The handler only observes: the failing chunk still returns an error to its caller. In the last
// case the function set while debug was nil must not be found, so the comparison with print is
// false and 'or nil' turns it into nil.
TEST_F(ScriptSysTest, ErrorHandler)
{
    EXPECT_EQ("test:1: bad argument #1 to 'set_error_handler' (function expected, got number)",
              Error("sys.set_error_handler(42)"));
    ASSERT_EQ(0, Run("sys.set_error_handler(function(source, message, traceback)"
                     " handled = source .. '|' .. message .. '|' .. tostring(traceback ~= nil) end)"));
    EXPECT_NE(0, Run("error('boom')"));
    EXPECT_EQ("lua|test:1: boom|true", Result("return handled"));
    // Without a debug table nothing is stored, and nothing fails.
    EXPECT_EQ("nil", Result("local d = debug debug = nil sys.set_error_handler(print) debug = d"
                            " return rawget(debug, '__error_handler') == print or nil"));
}

TEST_F(ScriptSysTest, OpenURLRunsTheHandlerWithoutAShell)
{
    // A stand-in xdg-open that records its arguments, one per line.
    std::string bin = m_Dir + "/bin";
    ASSERT_EQ(0, mkdir(bin.c_str(), 0755));
    // The last command sets the script's exit status, so the argument 'fail' makes the handler
    // report failure, which open_url returns as false.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + m_Dir + "/args\"\n[ \"$1\" != fail ]\n";
    ASSERT_TRUE(wytest::WriteFile(bin + "/xdg-open", script));
    ASSERT_EQ(0, chmod((bin + "/xdg-open").c_str(), 0755));
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());

    EXPECT_EQ("true", Result("return sys.open_url('https://example.com/?a=1;touch pwned $(id)')"));
    // One line in the record means one argument: the semicolon, the space and the $(id) arrived as
    // plain text, neither split nor expanded.
    EXPECT_EQ("https://example.com/?a=1;touch pwned $(id)\n", wytest::ReadFile(m_Dir + "/args"));
    EXPECT_EQ(Lines({"args", "bin"}), ListDir(m_Dir));
    EXPECT_EQ("false", Result("return sys.open_url('fail')"));
    EXPECT_EQ("test:1: bad argument #1 to 'open_url' (string expected, got no value)", Error("sys.open_url()"));
}

TEST_F(ScriptSysTest, SystemQueries)
{
    // The engine info is shared by the whole process, so it is saved here and put back after the
    // check for the tests that follow.
    wySys::EngineInfo saved;
    wySys::GetEngineInfo(&saved);
    wySys::EngineInfoParam param;
    param.m_Version = "1.2.3";
    param.m_VersionSHA1 = "abc123";
    wySys::SetEngineInfo(param);
    EXPECT_EQ("1.2.3 abc123", Result("local e = sys.get_engine_info() return e.version .. ' ' .. e.version_sha1"));
    param.m_Version = saved.m_Version;
    param.m_VersionSHA1 = saved.m_VersionSHA1;
    wySys::SetEngineInfo(param);

    EXPECT_EQ("0 1 2", Result("return sys.NETWORK_DISCONNECTED .. ' ' .. sys.NETWORK_CONNECTED .. ' ' .. sys.NETWORK_CONNECTED_CELLULAR"));
    EXPECT_EQ("true", Result("sys.set_connectivity_host('example.com') return sys.get_connectivity() == sys.NETWORK_CONNECTED"));
    EXPECT_EQ("false", Result("return sys.get_application_info('com.example.other').installed"));

    wySys::SystemInfo native;
    wySys::GetSystemInfo(&native);
    // The user agent is allocated for the caller, who must free it; the other fields used below
    // are still readable afterwards.
    free(native.m_UserAgent);
    EXPECT_EQ(std::string(native.m_SystemName) + " " + native.m_Language + " " + std::to_string(native.m_GmtOffset),
              Result("local i = sys.get_sys_info() return i.system_name .. ' ' .. i.language .. ' ' .. i.gmt_offset"));
    // On failure the chunk returns the name of the first field that is not a string, so the report
    // says which one is wrong.
    EXPECT_EQ("true", Result(
        "local i = sys.get_sys_info()"
        " for _, k in ipairs({'device_model', 'manufacturer', 'system_name', 'system_version', 'api_version', 'language',"
        "   'device_language', 'territory', 'device_ident', 'ad_ident', 'user_agent'}) do"
        "   if type(i[k]) ~= 'string' then return k end end"
        " return type(i.ad_tracking_enabled) == 'boolean' and type(i.gmt_offset) == 'number'"));
}
