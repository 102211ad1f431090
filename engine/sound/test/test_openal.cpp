// The "default" device over OpenAL Soft's null backend (ALSOFT_DRIVERS=null),
// its libraries' own lines over an ALSA device that does not exist, and the
// "null" device.
#include <gtest/gtest.h>
#include <AL/al.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <sound/sound.h>
#include <wylib/time.h>
#include <wytest/files.h>
#include <wytest/log_capture.h>

#include "sound/sound_private.h"

using namespace wySound;

namespace
{
    // Polls until the device reports `want` free buffers; false after 2 s.
    bool WaitFree(const DeviceType* d, HDevice dev, uint32 want)
    {
        for (int i = 0; i < 200; ++i)
        {
            if (d->m_FreeBufferSlots(dev) == want)
                return true;
            wyTime::Sleep(10 * 1000);
        }
        return false;
    }
}

TEST(OpenALDevice, BuffersComeBackAndADrySourceRestarts)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    const DeviceType* d = FindDevice("default");
    ASSERT_NE(nullptr, d);
    OpenDeviceParams params;
    HDevice dev = 0;
    wytest::LogCapture log;
    ASSERT_EQ(0, d->m_Open(&params, &dev));
    DeviceInfo info = {0};
    d->m_DeviceInfo(dev, &info);
    EXPECT_EQ(44100u, info.m_MixRate);
    EXPECT_EQ(6u, d->m_FreeBufferSlots(dev));

    std::vector<int16> frames(768 * 2, 1000);
    ASSERT_EQ(0, d->m_Queue(dev, frames.data(), 768));
    ASSERT_EQ(0, d->m_Queue(dev, frames.data(), 768));
    EXPECT_EQ(AL_PLAYING, GetOpenALSourceState(dev));
    EXPECT_LE(d->m_FreeBufferSlots(dev), 5u);
    // Two buffers of 17 ms each play out.
    EXPECT_TRUE(WaitFree(d, dev, 6));
    EXPECT_NE(AL_PLAYING, GetOpenALSourceState(dev));

    // Ran dry: the next buffer starts the source again, and it plays out.
    ASSERT_EQ(0, d->m_Queue(dev, frames.data(), 768));
    EXPECT_EQ(AL_PLAYING, GetOpenALSourceState(dev));
    EXPECT_TRUE(WaitFree(d, dev, 6));

    // Close waits for what is queued, which is well under a second here.
    for (int i = 0; i < 6; ++i)
        d->m_Queue(dev, frames.data(), 768);
    EXPECT_EQ(0u, d->m_FreeBufferSlots(dev));
    uint64 start = wyTime::GetTime();
    d->m_Close(dev);
    EXPECT_LT(wyTime::GetTime() - start, 500000u);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(std::string::npos, line.find("ERROR")) << line;
}

TEST(OpenALDevice, SystemOverDefaultDevice)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    InitializeParams params;
    ASSERT_EQ(RESULT_OK, Initialize(0, &params));
    EXPECT_EQ(44100u, GetSoundSystem()->m_MixRate);
    EXPECT_EQ(RESULT_OK, Update());
    EXPECT_EQ(RESULT_OK, Finalize());
}

namespace
{
    bool AnyLineHas(const std::vector<std::string>& lines, const std::string& a, const std::string& b)
    {
        for (const std::string& line : lines)
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos)
                return true;
        return false;
    }

    // Run in a process of its own, where OpenAL Soft has not started yet (it
    // reads its settings on the first call only): opens "default" over ALSA
    // with a device name that no machine has, with standard error going to a
    // file. Exits 0 when the outcome is right, else 1 after saying why.
    void OpenOverAMissingAlsaDevice(const std::string& user_log_file)
    {
        std::string conf = wytest::MakeTempFile("alsoft_conf", "[alsa]\ndevice = wy_no_such_pcm\n");
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "alsa", 1);
        if (user_log_file.empty())
            unsetenv("ALSOFT_LOGFILE");
        else
            setenv("ALSOFT_LOGFILE", user_log_file.c_str(), 1);
        wyLogSetlevel(WY_LOG_SEVERITY_DEBUG);

        std::string err_path = wytest::MakeTempFile("stderr");
        int saved = dup(2);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_TRUNC);
        dup2(err_fd, 2);
        close(err_fd);
        int opened;
        std::vector<std::string> lines;
        {
            wytest::LogCapture log;
            OpenDeviceParams params;
            HDevice dev = 0;
            opened = FindDevice("default")->m_Open(&params, &dev);
            lines = log.Lines();
        }
        const char* leftover = getenv("ALSOFT_LOGFILE");
        dup2(saved, 2);
        close(saved);
        std::string err = wytest::ReadFile(err_path);

        std::vector<std::string> faults;
        if (opened == 0)
            faults.push_back("the device opened");
        if (!AnyLineHas(lines, "DEBUG:SOUND: ALSA lib ", "Unknown PCM wy_no_such_pcm"))
            faults.push_back("no ALSA line at debug level");
        bool openal_in_log = AnyLineHas(lines, "DEBUG:SOUND: AL lib: (EE) ", "wy_no_such_pcm");
        if (openal_in_log != user_log_file.empty())
            faults.push_back(openal_in_log ? "OpenAL's line in the log, not the user's file" : "no OpenAL line at debug level");
        if (!AnyLineHas(lines, "ERROR:SOUND: Failed to create OpenAL device", ""))
            faults.push_back("the device's own error line is missing");
        if (user_log_file.empty() ? leftover != nullptr : (!leftover || user_log_file != leftover))
            faults.push_back("ALSOFT_LOGFILE is left changed");
        // OpenAL Soft's stream is flushed at exit, or here.
        fflush(0);
        if (!user_log_file.empty() && wytest::ReadFile(user_log_file).find("AL lib: (EE) ") == std::string::npos)
            faults.push_back("no OpenAL line in the user's file");
        // Our lines reach standard error too, but no line of theirs.
        for (size_t at = 0; at < err.size();)
        {
            size_t end = err.find('\n', at);
            std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.compare(0, 8, "ALSA lib") == 0 || line.compare(0, 6, "AL lib") == 0)
                faults.push_back("on standard error: " + line);
            at = end == std::string::npos ? err.size() : end + 1;
        }
        for (const std::string& f : faults)
            fprintf(stderr, "%s\n", f.c_str());
        unlink(conf.c_str());
        unlink(err_path.c_str());
        if (!user_log_file.empty())
            unlink(user_log_file.c_str());
        exit(faults.empty() ? 0 : 1);
    }
}

TEST(OpenALDeviceDeathTest, LibraryLinesGoToTheLogAtDebugLevel)
{
    // Re-executed, so that this process's OpenAL Soft starts with the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        bool user_log_file; // the user named a log file for OpenAL Soft
    } cases[] = {
        {"OpenAL Soft's log to ours", false},
        {"a user's ALSOFT_LOGFILE is kept", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made again by the re-executed child, which writes and reads its own.
        std::string user_log = c.user_log_file ? wytest::MakeTempFile("alsoft_log") : std::string();
        EXPECT_EXIT(OpenOverAMissingAlsaDevice(user_log), ::testing::ExitedWithCode(0), "");
        if (c.user_log_file)
            unlink(user_log.c_str());
    }
}

TEST(NullDevice, AcceptsNothing)
{
    const DeviceType* d = FindDevice("null");
    ASSERT_NE(nullptr, d);
    InitializeParams params;
    params.m_OutputDevice = "null";
    ASSERT_EQ(RESULT_OK, Initialize(0, &params));
    EXPECT_EQ(0u, GetSoundSystem()->m_MixRate);
    EXPECT_EQ(0u, d->m_FreeBufferSlots(GetSoundSystem()->m_Device));
    EXPECT_EQ(RESULT_OK, Update());
    float l = 1, r = 1;
    EXPECT_EQ(RESULT_OK, GetGroupRMS(GetSoundSystem()->m_Groups[0].m_NameHash, 1.0f, &l, &r));
    EXPECT_EQ(0.0f, l);
    EXPECT_EQ(RESULT_OK, Finalize());
}
