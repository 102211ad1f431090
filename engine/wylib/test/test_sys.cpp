/*
 * Checks the system layer on a running Linux system: error mapping, file and folder calls,
 * application paths, version and locale data, and the opening of URLs. Tests that change files or
 * environment variables use a fixture, which gives each a temporary folder and puts a fixed list
 * of variables back afterwards. Tables of cases drive the longer tests. Some outputs are filled
 * with a marker first, so that anything the call left unwritten shows up.
 */
#include <gtest/gtest.h>
#include <wytest/files.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <wylib/sys.h>
#include <wylib/os/sys_private.h>
#include <wytest/log_capture.h>

namespace fs = std::filesystem;

namespace
{
    // Only these are put back after a test; one that sets another variable has to remove it
    // itself.
    const char* const SAVED_VARIABLES[] = {"HOME", "XDG_DATA_HOME", "LANG", "LC_ALL", "PATH", "TZ"};

    // A temporary folder, and the environment restored afterwards.
    class SysTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Saved before the folder is made: if the assertion below fails, the test body is
            // skipped, but TearDown still runs and needs the values.
            for (const char* name : SAVED_VARIABLES)
            {
                const char* value = getenv(name);
                // The flag keeps an unset variable apart from one set to an empty text. The value
                // is copied, since a later setenv may change what getenv pointed to.
                m_Saved[name] = value ? std::make_pair(true, std::string(value)) : std::make_pair(false, std::string());
            }
            m_Dir = wytest::MakeTempDir("wysys");
            ASSERT_FALSE(m_Dir.empty());
        }

        void TearDown() override
        {
            for (auto& saved : m_Saved)
            {
                if (saved.second.first)
                    setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
                else
                    unsetenv(saved.first.c_str());
            }
            std::error_code ec;
            fs::remove_all(m_Dir, ec);
        }

        // Writes content to name under the test folder and returns the full path. Parent folders
        // are not created, so "made/file" works only once made exists.
        std::string Write(const std::string& name, const std::string& content)
        {
            std::string path = (m_Dir / name).string();
            // The temporary stream closes at the end of the statement, so the content is written
            // out before the path is used.
            std::ofstream(path, std::ios::binary) << content;
            return path;
        }

        // Null removes the variable, while "" sets it to an empty text; the tables below list
        // these as separate cases.
        static void SetOrUnset(const char* name, const char* value)
        {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }

        fs::path m_Dir;
        std::map<std::string, std::pair<bool, std::string>> m_Saved;
    };

}

TEST(wySys, ErrnoMapsBySymbol)
{
    struct { int m_Errno; wySys::Result m_Result; } cases[] = {
        {EPERM, wySys::RESULT_PERM}, {ENOENT, wySys::RESULT_NOENT}, {ESRCH, wySys::RESULT_SRCH},
        {EINTR, wySys::RESULT_INTR}, {EIO, wySys::RESULT_IO}, {ENXIO, wySys::RESULT_NXIO},
        {E2BIG, wySys::RESULT_2BIG}, {ENOEXEC, wySys::RESULT_NOEXEC}, {EBADF, wySys::RESULT_BADF},
        {ECHILD, wySys::RESULT_CHILD}, {EDEADLK, wySys::RESULT_DEADLK}, {ENOMEM, wySys::RESULT_NOMEM},
        {EACCES, wySys::RESULT_ACCES}, {EFAULT, wySys::RESULT_FAULT}, {EBUSY, wySys::RESULT_BUSY},
        {EEXIST, wySys::RESULT_EXIST}, {EXDEV, wySys::RESULT_XDEV}, {ENODEV, wySys::RESULT_NODEV},
        {ENOTDIR, wySys::RESULT_NOTDIR}, {EISDIR, wySys::RESULT_ISDIR}, {EINVAL, wySys::RESULT_INVAL},
        {ENFILE, wySys::RESULT_NFILE}, {EMFILE, wySys::RESULT_MFILE}, {ENOTTY, wySys::RESULT_NOTTY},
        {ETXTBSY, wySys::RESULT_TXTBSY}, {EFBIG, wySys::RESULT_FBIG}, {ENOSPC, wySys::RESULT_NOSPC},
        {ESPIPE, wySys::RESULT_SPIPE}, {EROFS, wySys::RESULT_ROFS}, {EMLINK, wySys::RESULT_MLINK},
        {EPIPE, wySys::RESULT_PIPE},
    };
    wytest::LogCapture log;
    for (auto& c : cases)
        EXPECT_EQ(c.m_Result, wySys::ErrnoToResult(c.m_Errno)) << strerror(c.m_Errno);
    // A mapped code stays silent; the codes below each log one line.
    EXPECT_TRUE(log.Lines().empty());

    // Outside the table: no error, ENOTBLK, EDOM (33) and EAGAIN (11 here).
    for (int e : {0, ENOTBLK, EDOM, EAGAIN, ENOTEMPTY})
    {
        log.Clear();
        EXPECT_EQ(wySys::RESULT_UNKNOWN, wySys::ErrnoToResult(e)) << e;
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_EQ("ERROR:WYLIB: Unknown result code " + std::to_string(e) + "\n\n", log.Lines()[0]);
    }
}

TEST_F(SysTest, FoldersAndFiles)
{
    std::string folder = (m_Dir / "made").string();
    EXPECT_EQ(wySys::RESULT_OK, wySys::Mkdir(folder.c_str(), 0755));
    EXPECT_EQ(wySys::RESULT_EXIST, wySys::Mkdir(folder.c_str(), 0755));
    EXPECT_EQ(wySys::RESULT_NOENT, wySys::Mkdir((m_Dir / "no/such").string().c_str(), 0755));
    // The file is the wrong kind of entry for Rmdir, and it has to be gone before the folder can
    // be removed.
    std::string file = Write("made/file", "x");
    EXPECT_EQ(wySys::RESULT_ISDIR, wySys::Unlink(folder.c_str()));
    EXPECT_EQ(wySys::RESULT_NOTDIR, wySys::Rmdir(file.c_str()));
    EXPECT_EQ(wySys::RESULT_OK, wySys::Unlink(file.c_str()));
    EXPECT_EQ(wySys::RESULT_NOENT, wySys::Unlink(file.c_str()));
    EXPECT_EQ(wySys::RESULT_OK, wySys::Rmdir(folder.c_str()));
    EXPECT_EQ(wySys::RESULT_NOENT, wySys::Rmdir(folder.c_str()));
}

TEST_F(SysTest, LoadResourceAndSize)
{
    std::string ten = Write("ten", "0123456789");
    std::string empty = Write("empty", "");
    std::string folder = m_Dir.string();
    std::string missing = (m_Dir / "missing").string();
    std::string through_file = ten + "/x";
    // A buffer of exactly the file's size is enough, as no terminator is added; one byte less
    // gives RESULT_INVAL. A folder counts as not found, while a path that runs through a file
    // gives RESULT_NOTDIR.
    struct { const std::string* m_Path; uint32 m_BufferSize; wySys::Result m_Result; uint32 m_Size; } cases[] = {
        {&ten, 10, wySys::RESULT_OK, 10},
        {&ten, 64, wySys::RESULT_OK, 10},
        {&ten, 9, wySys::RESULT_INVAL, 0},
        {&empty, 0, wySys::RESULT_OK, 0},
        {&folder, 64, wySys::RESULT_NOENT, 0},
        {&missing, 64, wySys::RESULT_NOENT, 0},
        {&through_file, 64, wySys::RESULT_NOTDIR, 0},
    };
    for (auto& c : cases)
    {
        char buffer[64];
        memset(buffer, 'z', sizeof(buffer));
        // 77 is none of the expected sizes, so the 0 of the failing cases must be written by the
        // call.
        uint32 size = 77;
        EXPECT_EQ(c.m_Result, wySys::LoadResource(c.m_Path->c_str(), buffer, c.m_BufferSize, &size)) << *c.m_Path;
        EXPECT_EQ(c.m_Size, size) << *c.m_Path;
        if (c.m_Result == wySys::RESULT_OK)
        {
            EXPECT_EQ(0, memcmp(buffer, "0123456789", size));
        }
        // For a failed load m_Size is 0, so this looks at the first byte and shows that nothing
        // was copied.
        EXPECT_EQ('z', buffer[c.m_Size]); // nothing beyond the file
    }

    uint32 size = 0;
    EXPECT_EQ(wySys::RESULT_OK, wySys::ResourceSize(ten.c_str(), &size));
    EXPECT_EQ(10u, size);
    // Folders are treated differently by the two calls: they have no resource size, yet
    // ResourceExists accepts them.
    EXPECT_EQ(wySys::RESULT_NOENT, wySys::ResourceSize(folder.c_str(), &size));
    EXPECT_EQ(wySys::RESULT_NOENT, wySys::ResourceSize(missing.c_str(), &size));
    EXPECT_TRUE(wySys::ResourceExists(ten.c_str()));
    EXPECT_TRUE(wySys::ResourceExists(folder.c_str()));
    EXPECT_FALSE(wySys::ResourceExists(missing.c_str()));
}

TEST_F(SysTest, ApplicationSupportPathUnderXdgDataHomeOrHome)
{
    std::string home = (m_Dir / "home").string();
    std::string data = (m_Dir / "xdg/data").string(); // missing: it gets created
    // This folder does not exist yet, so the first fallback case has to create it with .local and
    // share below it.
    setenv("HOME", home.c_str(), 1);
    struct { const char* m_Xdg; std::string m_Expected; } cases[] = {
        {data.c_str(), data + "/mygame"},
        {nullptr, home + "/.local/share/mygame"},
        {"", home + "/.local/share/mygame"},
        {"relative/data", home + "/.local/share/mygame"}, // not absolute: ignored
    };
    for (auto& c : cases)
    {
        SetOrUnset("XDG_DATA_HOME", c.m_Xdg);
        char out[512];
        ASSERT_EQ(wySys::RESULT_OK, wySys::GetApplicationSupportPath("mygame", out, sizeof(out))) << c.m_Expected;
        EXPECT_EQ(c.m_Expected, out);
        EXPECT_TRUE(fs::is_directory(out));
        EXPECT_EQ(0755u, (unsigned)fs::status(out).permissions() & 0777u);
        // Again, with the folder there.
        EXPECT_EQ(wySys::RESULT_OK, wySys::GetApplicationSupportPath("mygame", out, sizeof(out)));
    }

    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string full = data + "/mygame";
    // Each size runs out at another point: at the terminator of the base folder, at the
    // application name, and at the terminator of the whole path. One byte more, below, is enough.
    for (uint32 size : {(uint32)data.size(), (uint32)data.size() + 1, (uint32)full.size()})
    {
        char out[512];
        EXPECT_EQ(wySys::RESULT_INVAL, wySys::GetApplicationSupportPath("mygame", out, size)) << size;
    }
    char out[512];
    EXPECT_EQ(wySys::RESULT_OK, wySys::GetApplicationSupportPath("mygame", out, (uint32)full.size() + 1));

    // A file where the folder should be is no success.
    Write("xdg/data/blocked", "");
    EXPECT_EQ(wySys::RESULT_EXIST, wySys::GetApplicationSupportPath("blocked", out, sizeof(out)));
    // Nor is a base folder that cannot be made.
    Write("file-as-base", "");
    setenv("XDG_DATA_HOME", (m_Dir / "file-as-base/data").string().c_str(), 1);
    EXPECT_EQ(wySys::RESULT_NOTDIR, wySys::GetApplicationSupportPath("mygame", out, sizeof(out)));
}

TEST(wySys, ResourcesAndLogPath)
{
    char out[4096];
    ASSERT_EQ(wySys::RESULT_OK, wySys::GetResourcesPath(0, nullptr, out, sizeof(out)));
    EXPECT_EQ(fs::canonical(WY_TEST_BUILD_DIR).string(), out); // the test program's folder
    // Five bytes hold four characters and the terminator. A path that is too long is cut and still
    // gives RESULT_OK, unlike GetLogPath, which refuses a buffer without room for "." and its
    // terminator.
    char cut[5];
    ASSERT_EQ(wySys::RESULT_OK, wySys::GetResourcesPath(0, nullptr, cut, sizeof(cut)));
    EXPECT_EQ(std::string(out, 4), cut);

    char one[1], two[2];
    EXPECT_EQ(wySys::RESULT_INVAL, wySys::GetLogPath(one, sizeof(one)));
    EXPECT_EQ(wySys::RESULT_OK, wySys::GetLogPath(two, sizeof(two)));
    EXPECT_STREQ(".", two);
}

TEST(wySysDeathTest, Contracts)
{
    char out[4];
    EXPECT_DEATH(wySys::GetResourcesPath(0, nullptr, out, 0), "wylib/os/sys.*path_len > 0");
    // Both texts are one character over the limit: 32 and 256 leave no room for the terminator,
    // while 31 and 255 are stored whole in the next test.
    std::string long_version(32, 'v');
    std::string long_sha1(256, 's');
    wySys::EngineInfoParam p;
    p.m_Version = long_version.c_str();
    // The call dies in a child process, so the engine info of this process is not changed.
    EXPECT_DEATH(wySys::SetEngineInfo(p), "wylib/os/sys.*copied < sizeof\\(g_EngineInfo.m_Version\\)");
    // The version has to fit now, so that the SHA1 is what stops the call.
    p.m_Version = "1.0";
    p.m_VersionSHA1 = long_sha1.c_str();
    EXPECT_DEATH(wySys::SetEngineInfo(p), "wylib/os/sys.*copied < sizeof\\(g_EngineInfo.m_VersionSHA1\\)");
}

TEST(wySys, EngineAndApplicationInfo)
{
    wySys::EngineInfoParam p;
    EXPECT_STREQ("", p.m_Version);
    EXPECT_STREQ("", p.m_VersionSHA1);
    std::string version(31, '1');
    std::string sha1(255, 'a');
    p.m_Version = version.c_str();
    p.m_VersionSHA1 = sha1.c_str();
    wySys::SetEngineInfo(p);
    wySys::EngineInfo info;
    wySys::GetEngineInfo(&info);
    EXPECT_EQ(version, info.m_Version);
    EXPECT_EQ(sha1, info.m_VersionSHA1);

    wySys::ApplicationInfo app;
    // Starts as true, so the false below must come from the call.
    app.m_Installed = true;
    EXPECT_EQ(wySys::RESULT_OK, wySys::GetApplicationInfo("com.example.game", &app));
    EXPECT_FALSE(app.m_Installed);
    EXPECT_EQ(wySys::NETWORK_CONNECTED, wySys::GetNetworkConnectivity());
}

TEST_F(SysTest, SystemInfoAndLocale)
{
    const std::string DEFAULT_WARNING = "WARNING:WYLIB: Invalid language parameter (empty field), using default: \"en_US\"\n";
    // Each row sets LC_ALL and LANG, with null for unset. Encoding and modifier are dropped:
    // sr_RS.UTF-8@latin gives sr and RS. A script part is kept in the device language only:
    // zh_Hans_CN gives zh, zh-Hans and CN. The last row shows the cuts: abcdefg after 7
    // characters, abcdefghij-KLMN after 15 and territo after 7.
    struct
    {
        const char* m_LcAll;
        const char* m_Lang;
        const char* m_Language;
        const char* m_DeviceLanguage;
        const char* m_Territory;
        std::string m_Warning;
    } cases[] = {
        {nullptr, "en_US.UTF-8", "en", "en", "US", ""},
        {nullptr, "de_DE@euro", "de", "de", "DE", ""},
        {nullptr, "sr_RS.UTF-8@latin", "sr", "sr", "RS", ""},
        {nullptr, "C", "en", "en", "US", DEFAULT_WARNING},
        {nullptr, "C.UTF-8", "en", "en", "US", DEFAULT_WARNING},
        {nullptr, "POSIX", "en", "en", "US", DEFAULT_WARNING},
        {nullptr, nullptr, "en", "en", "US", DEFAULT_WARNING},
        {nullptr, "", "en", "en", "US", DEFAULT_WARNING},
        {"fr_CA.UTF-8", "de_DE", "fr", "fr", "CA", ""},  // LC_ALL wins
        {"", "pt_BR", "pt", "pt", "BR", ""},             // an empty LC_ALL counts as unset
        {"C", "de_DE", "en", "en", "US", DEFAULT_WARNING},
        {nullptr, "en", "en", "en", "", "WARNING:WYLIB: No territory detected in language string: \"en\"\n"},
        {nullptr, "zh-Hans_CN", "zh", "zh-Hans", "CN", ""},
        {nullptr, "zh_Hans_CN", "zh", "zh-Hans", "CN", ""},
        {nullptr, "abcdefghij_KLMNOPQRSTUV_territoryX", "abcdefg", "abcdefghij-KLMN", "territo", ""},
    };
    struct utsname uts;
    ASSERT_EQ(0, uname(&uts));
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "LC_ALL=" << (c.m_LcAll ? c.m_LcAll : "(unset)")
                                        << " LANG=" << (c.m_Lang ? c.m_Lang : "(unset)"));
        SetOrUnset("LC_ALL", c.m_LcAll);
        SetOrUnset("LANG", c.m_Lang);
        wytest::LogCapture log;
        wySys::SystemInfo info;
        // The fill is not zero, so a text field that the call skipped would not pass for an empty
        // one.
        memset(&info, 0x5a, sizeof(info));
        wySys::GetSystemInfo(&info);
        EXPECT_STREQ(c.m_Language, info.m_Language);
        EXPECT_STREQ(c.m_DeviceLanguage, info.m_DeviceLanguage);
        EXPECT_STREQ(c.m_Territory, info.m_Territory);
        if (c.m_Warning.empty())
            EXPECT_TRUE(log.Lines().empty());
        else
            EXPECT_EQ(std::vector<std::string>{c.m_Warning}, log.Lines());

        EXPECT_STREQ("Linux", info.m_SystemName);
        // The version field keeps at most 31 characters of the kernel release, so the expected
        // text is cut as well.
        EXPECT_EQ(std::string(uts.release).substr(0, 31), info.m_SystemVersion);
        for (const char* empty : {info.m_DeviceModel, info.m_Manufacturer, info.m_ApiVersion, info.m_DeviceIdent, info.m_AdIdent})
            EXPECT_STREQ("", empty);
        EXPECT_FALSE(info.m_AdTrackingEnabled);
        EXPECT_EQ(nullptr, info.m_UserAgent);
    }

    // Offsets are minutes east of GMT, while POSIX TZ texts count hours west: IST-5:30 gives 5 *
    // 60 + 30 = 330, and EST5 gives -5 * 60 = -300.
    struct { const char* m_Tz; int32 m_Offset; } zones[] = {{"UTC0", 0}, {"IST-5:30", 330}, {"EST5", -300}};
    for (auto& z : zones)
    {
        setenv("TZ", z.m_Tz, 1);
        wySys::SystemInfo info;
        wySys::GetSystemInfo(&info);
        EXPECT_EQ(z.m_Offset, info.m_GmtOffset) << z.m_Tz;
    }
}

TEST_F(SysTest, OpenUrlRunsXdgOpenWithoutAShell)
{
    fs::path bin = m_Dir / "bin";
    fs::create_directory(bin);
    fs::path args = m_Dir / "args";
    // The stand-in records its argument count and each argument on a line.
    std::string script = "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                         args.string() + "'\nexit \"${XDG_STANDIN_STATUS:-0}\"\n";
    std::string path = Write("bin/xdg-open", script);
    // The stream creates the file without execute permission, and without that the script could
    // not be run as a program.
    chmod(path.c_str(), 0755);
    // The bin folder comes first, so the script is found before an installed xdg-open.
    setenv("PATH", (bin.string() + ":" + m_Saved["PATH"].second).c_str(), 1);

    // If a shell read the URL, its touch and cat parts would create this file.
    fs::path pwned = m_Dir / "pwned";
    std::string url = "https://example.com/a b?x=1&y=$(touch " + pwned.string() + ");`touch " + pwned.string() +
                      "` | cat > " + pwned.string() + " 'q' \"d\" \\ *";
    ASSERT_EQ(wySys::RESULT_OK, wySys::OpenURL(url.c_str()));
    // One argument, unchanged down to the spaces, quotes and backslash. The script has finished by
    // now, as its exit status decides the result of OpenURL.
    EXPECT_EQ("1\n" + url + "\n", wytest::ReadFile(args));
    EXPECT_FALSE(fs::exists(pwned));

    // The script inherits this variable and exits with 3, which comes back as RESULT_UNKNOWN.
    setenv("XDG_STANDIN_STATUS", "3", 1);
    EXPECT_EQ(wySys::RESULT_UNKNOWN, wySys::OpenURL("https://example.com/"));
    unsetenv("XDG_STANDIN_STATUS");

    // No xdg-open at all.
    fs::path empty = m_Dir / "empty";
    fs::create_directory(empty);
    // The old PATH is left out on purpose, so that an installed xdg-open is not found either.
    setenv("PATH", empty.string().c_str(), 1);
    EXPECT_EQ(wySys::RESULT_UNKNOWN, wySys::OpenURL("https://example.com/"));
}
