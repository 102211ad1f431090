// Shared by the crash tests: a fixture whose application support folder is a
// fresh temporary folder (so each test has its own default dump path), and a
// writer of dump files with any header and length.
#ifndef CRASH_TEST_UTIL_H
#define CRASH_TEST_UTIL_H

#include <stdlib.h>
#include <string.h>
#include <string>

#include <gtest/gtest.h>
#include <crash/crash.h>
#include <wytest/files.h>
#include <wytest/log_capture.h>

#include "crash/crash_private.h"

namespace crashtest
{
    static const char* const VERSION = "1.2.3";
    static const char* const HASH = "0123456789abcdef0123456789abcdef01234567";

    // Writes a dump file: the header {version, size} and the first `length`
    // bytes of state (all of it by default).
    inline bool WriteDumpFile(const std::string& path, const wyCrash::AppState& state,
                              uint32 version = wyCrash::DUMP_VERSION, uint32 size = sizeof(wyCrash::AppState),
                              size_t length = sizeof(wyCrash::AppState))
    {
        uint32 header[2] = {version, size};
        std::string bytes((const char*)header, sizeof(header));
        bytes.append((const char*)&state, length);
        return wytest::WriteFile(path, bytes);
    }

    // A loaded-looking state: version text, a signal, two frames, two modules.
    inline wyCrash::AppState* MakeState()
    {
        static wyCrash::AppState state;
        memset(&state, 0, sizeof(state));
        strcpy(state.m_EngineVersion, VERSION);
        strcpy(state.m_SystemName, "Linux");
        strcpy(state.m_UserData[3], "level 7");
        strcpy(state.m_ModuleName[0], "game");
        state.m_ModuleAddr[0] = 0x55550000ull;
        strcpy(state.m_ModuleName[1], "libc.so.6");
        state.m_ModuleAddr[1] = 0x7f0000001000ull;
        state.m_Signum = 11;
        state.m_PtrCount = 2;
        state.m_Ptr[0] = 0x7f0000001234ull;
        state.m_Ptr[1] = 0x55550000abcdull;
        strcpy(state.m_Extra, "game(main+0x10) [0x55550000abcd]\n");
        return &state;
    }

    class CrashTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const char* old = getenv("XDG_DATA_HOME");
            m_OldDataHome = old ? old : "";
            m_HadDataHome = old != 0;
            setenv("XDG_DATA_HOME", m_Home.Path().c_str(), 1);
            wyCrash::Init(VERSION, HASH);
            ASSERT_TRUE(wyCrash::IsInitialized());
            wyCrash::Release(wyCrash::HDUMP_LOADED);
            m_Log.Clear();
        }
        void TearDown() override
        {
            wyCrash::Release(wyCrash::HDUMP_LOADED);
            if (m_HadDataHome)
                setenv("XDG_DATA_HOME", m_OldDataHome.c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
        }

        std::string DefaultPath() const { return m_Home.Path() + "/Torvex/_crash"; }

        wytest::TempDir m_Home{"crash"};
        wytest::LogCapture m_Log;
        std::string m_OldDataHome;
        bool m_HadDataHome = false;
    };
}

#endif
