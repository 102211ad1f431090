#include <gtest/gtest.h>
#include <wytest/files.h>
#include <atomic>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <wylib/log.h>
#include <wylib/log_server.h>
#include <wylib/thread.h>
#include <wylib/wylib.h>
#include <wytest/log_capture.h>

namespace
{
    std::string TempPath(const char* name)
    {
        const char* dir = getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/wylib_test_" + std::to_string(getpid()) + "_" + name;
    }

    // Redirects standard error into a file while alive.
    class StderrToFile
    {
    public:
        explicit StderrToFile(const std::string& path) : m_Path(path)
        {
            fflush(stderr);
            m_Saved = dup(2);
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            close(fd);
        }
        ~StderrToFile()
        {
            Restore();
            // Only our own temporary files: as root, unlinking "/dev/null"
            // would remove the device for every process on the machine.
            if (m_Path.compare(0, 5, "/dev/") != 0)
                unlink(m_Path.c_str());
        }
        std::string Text()
        {
            Restore();
            return wytest::ReadFile(m_Path);
        }

    private:
        void Restore()
        {
            if (m_Saved >= 0)
            {
                fflush(stderr);
                dup2(m_Saved, 2);
                close(m_Saved);
                m_Saved = -1;
            }
        }
        std::string m_Path;
        int m_Saved;
    };

    class LogTest : public ::testing::Test
    {
    protected:
        void SetUp() override { wyLogSetlevel(WY_LOG_SEVERITY_USER_DEBUG); wyLogInitialize(nullptr); }
        void TearDown() override { wyLogFinalize(); wyLogSetlevel(WY_LOG_SEVERITY_USER_DEBUG); wyLib::SetDebugMode(true); }
    };
}

TEST_F(LogTest, PrefixAndThreshold)
{
    StderrToFile err(TempPath("stderr"));
    wyLogInternal(WY_LOG_SEVERITY_DEBUG, "WYLIB", "dropped %d", 0);
    wyLogInternal(WY_LOG_SEVERITY_USER_DEBUG, "SCRIPT", "user %d", 1);
    wyLogInternal(WY_LOG_SEVERITY_INFO, "ENGINE", "info");
    wyLogInternal(WY_LOG_SEVERITY_WARNING, "GUI", "warn");
    wyLogInternal(WY_LOG_SEVERITY_ERROR, "RIG", "err");
    wyLogInternal(WY_LOG_SEVERITY_FATAL, "CRASH", "fatal");
    wyLogSetlevel(WY_LOG_SEVERITY_ERROR);
    wyLogInternal(WY_LOG_SEVERITY_WARNING, "GUI", "below");
    wyLogSetlevel(WY_LOG_SEVERITY_DEBUG);
    wyLogInternal(WY_LOG_SEVERITY_DEBUG, "WYLIB", "now %s", "shown");
    wyLib::SetDebugMode(false);
    wyLogInternal(WY_LOG_SEVERITY_FATAL, "WYLIB", "no debug mode");
    EXPECT_EQ("DEBUG:SCRIPT: user 1\n"
              "INFO:ENGINE: info\n"
              "WARNING:GUI: warn\n"
              "ERROR:RIG: err\n"
              "FATAL:CRASH: fatal\n"
              "DEBUG:WYLIB: now shown\n",
              err.Text());
}

TEST_F(LogTest, LongLinesAreCutTo2047BytesWithoutNewline)
{
    StderrToFile err("/dev/null");
    wytest::LogCapture capture;
    const std::string prefix = "INFO:WYLIB: ";
    struct { size_t text; size_t written; bool newline; } cases[] = {
        {2046 - prefix.size(), 2047, true},  // fits with its newline
        {2047 - prefix.size(), 2047, false}, // exactly 2047: no room for the newline
        {5000, 2047, false},
    };
    for (auto& c : cases)
    {
        capture.Clear();
        std::string text(c.text, 'x');
        wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "%s", text.c_str());
        auto lines = capture.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.written, lines[0].size()) << c.text;
        EXPECT_EQ(c.newline, lines[0].back() == '\n') << c.text;
        EXPECT_EQ(0u, lines[0].find(prefix));
    }
}

TEST_F(LogTest, LogFileOpenFailAndBound)
{
    std::string path = TempPath("log.txt");
    StderrToFile err("/dev/null");
    wytest::LogCapture capture;

    wySetLogFile("/nonexistent-dir/log.txt");
    EXPECT_TRUE(capture.Contains("FATAL:WYLIB: Failed to open log-file '/nonexistent-dir/log.txt'"));

    uint32 before_file = wyLogGetBytesLogged(); // counted, but not in this file
    wySetLogFile(path.c_str());
    std::string opened = "INFO:WYLIB: Writing log to: " + path + "\n";
    EXPECT_TRUE(capture.Contains(opened));
    EXPECT_EQ(opened, wytest::ReadFile(path)); // the line reaches the new file too

    // Fill up to the 33554431-byte bound with 2047-byte lines.
    std::string text(3000, 'y');
    while (wyLogGetBytesLogged() + 2047 <= 0x1ffffff)
        wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "%s", text.c_str());
    uint32 in_file = wyLogGetBytesLogged();
    wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "%s", text.c_str()); // crosses the bound
    wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "past the bound");
    wyLogFinalize();

    std::string file = wytest::ReadFile(path);
    EXPECT_EQ(in_file - before_file, file.size());
    EXPECT_EQ(std::string::npos, file.find("past the bound"));
    EXPECT_TRUE(capture.Contains("past the bound")); // still logged elsewhere
    unlink(path.c_str());
}

namespace
{
    std::atomic<bool> g_Stop(false);

    void LogLoop(void*)
    {
        while (!g_Stop)
            wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "from another thread");
    }
}

TEST_F(LogTest, SwitchingLogFileWhileAnotherThreadLogs)
{
    StderrToFile err("/dev/null");
    std::string a = TempPath("a.txt"), b = TempPath("b.txt");
    g_Stop = false;
    wyThread::Thread t = wyThread::New(LogLoop, 0, nullptr, "logger");
    for (int i = 0; i < 200; ++i)
        wySetLogFile((i & 1) ? a.c_str() : b.c_str());
    wyLogFinalize();
    g_Stop = true;
    wyThread::Join(t);
    unlink(a.c_str());
    unlink(b.c_str());
}

TEST(LogDeathTest, SeverityAboveFatal)
{
    EXPECT_DEATH(wyLogInternal((wyLogSeverity)6, "WYLIB", "x"), "Assertion `0' failed");
}
