/*
 * Drives the logger and checks what reaches standard error, the log file and LogCapture. These
 * differ: a line equal to the one before is folded into a counted report in the first two, while
 * the capture sees each occurrence. StderrToFile holds the redirection and its Text ends it before
 * reading, so a test logs first and reads last. LogTest opens the log and resets level and debug
 * mode around its tests. One repeat test replaces the logger's clock with TestClock to end streaks
 * at chosen times; another adds up counts across threads, whose line order is not fixed.
 */
#include <gtest/gtest.h>
#include <wytest/files.h>
#include <atomic>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <map>
#include <string>
#include <unistd.h>
#include <wylib/log.h>
#include <wylib/log_server.h>
#include <wylib/thread.h>
#include <wylib/wylib.h>
#include <wytest/log_capture.h>
#include <vector>
#include "wylib/base/log_private.h"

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
            // Text already buffered belongs to the old target, so it is flushed before descriptor
            // 2 is switched. The old target stays reachable through m_Saved.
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
        // Ends the redirection before reading, so whatever is logged afterwards is not in the
        // file; later calls just read it again.
        std::string Text()
        {
            Restore();
            return wytest::ReadFile(m_Path);
        }

    private:
        void Restore()
        {
            // m_Saved doubles as the flag for an active redirection: Text and the destructor both
            // call this, and the second call must not touch the descriptors again.
            if (m_Saved >= 0)
            {
                // Must precede dup2, or buffered text would go to the real standard error instead
                // of the file.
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
        // PrefixAndThreshold changes both the level and debug mode, so both are put back for the
        // next test.
        void TearDown() override { wyLogFinalize(); wyLogSetlevel(WY_LOG_SEVERITY_USER_DEBUG); wyLib::SetDebugMode(true); }
    };
}

TEST_F(LogTest, PrefixAndThreshold)
{
    StderrToFile err(TempPath("stderr"));
    // The fixture sets the threshold to USER_DEBUG, which lies above DEBUG, so this is dropped
    // while the next line passes and is printed with the same DEBUG prefix.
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
    // The prefix is 12 bytes. A text of 2034 makes 2046 and leaves one byte for the newline; 2035
    // fills all 2047 and the newline is lost.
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

    // Fill up to the 33554431-byte bound with 2047-byte lines, each its
    // own (equal ones would be collapsed).
    std::string text(3000, 'y');
    int filler = 0;
    while (wyLogGetBytesLogged() + 2047 <= 0x1ffffff)
        wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "%d %s", ++filler, text.c_str());
    // The counter covers everything logged so far, also what came before the file was opened; the
    // size check below therefore subtracts before_file. The next line crosses the bound and must
    // add nothing to the file.
    uint32 in_file = wyLogGetBytesLogged();
    wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "%d %s", ++filler, text.c_str()); // crosses the bound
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
        // Numbered, so that every line is written and none is collapsed.
        for (unsigned i = 0; !g_Stop; ++i)
            wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "from another thread %u", i);
    }
}

// Has no expectations of its own: it passes when changing and closing the file under a running
// logger neither crashes nor hangs.
TEST_F(LogTest, SwitchingLogFileWhileAnotherThreadLogs)
{
    StderrToFile err("/dev/null");
    std::string a = TempPath("a.txt"), b = TempPath("b.txt");
    g_Stop = false;
    wyThread::Thread t = wyThread::New(LogLoop, 0, nullptr, "logger");
    for (int i = 0; i < 200; ++i)
        wySetLogFile((i & 1) ? a.c_str() : b.c_str());
    // Finalizes while the other thread is still logging, so that closing is raced too; stopping
    // the thread first would leave that out.
    wyLogFinalize();
    g_Stop = true;
    wyThread::Join(t);
    unlink(a.c_str());
    unlink(b.c_str());
}

namespace
{
    // The time the repeat window sees in the tests that set it, microseconds.
    std::atomic<uint64> g_Now(0);
    uint64 TestClock() { return g_Now.load(); }

    // The lines of text (each ends at a newline).
    std::vector<std::string> SplitLines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size())
        {
            // The newline stays with its line, and a last line without one is kept: "a\nb" gives
            // "a\n" and "b".
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(start, end - start));
            start = end;
        }
        return lines;
    }

    // The sum of the counts of the reports "... Repeated N more time(s): <first>" in lines.
    uint64 ReportedRepeats(const std::vector<std::string>& lines, const std::string& first, size_t* reports)
    {
        uint64 sum = 0;
        *reports = 0;
        for (const std::string& line : lines)
        {
            size_t at = line.find("Repeated ");
            if (at == std::string::npos)
                continue;
            ++*reports;
            // Skips the 9 characters of "Repeated "; strtoull then stops at the blank after the
            // number.
            sum += strtoull(line.c_str() + at + 9, nullptr, 10);
            EXPECT_NE(std::string::npos, line.find(" more time")) << line;
            // Holds when the line ends with first, so first has to include the newline.
            EXPECT_EQ(line.size() - first.size(), line.find(first)) << line;
        }
        return sum;
    }
}

// A script that errors every frame logs the same line with its traceback
// over and over: the first stays whole, the rest become lines with counts,
// the same on standard error and in the file; the capture still sees every
// occurrence.
TEST_F(LogTest, HundredThousandRepeatsBecomeAFewCountedLines)
{
    std::string path = TempPath("repeats.txt");
    StderrToFile err(TempPath("repeats_stderr"));
    wytest::LogCapture capture;
    wySetLogFile(path.c_str());
    const char* error = "main/game.script:3: boom\nstack traceback:\n\tmain/game.script:3: in function 'update'";
    const int count = 100000;
    for (int i = 0; i < count; ++i)
        wyLogInternal(WY_LOG_SEVERITY_ERROR, "SCRIPT", "%s", error);
    wyLogInternal(WY_LOG_SEVERITY_INFO, "SCRIPT", "after");
    wyLogFinalize();

    std::string text = err.Text();
    EXPECT_EQ(text, wytest::ReadFile(path));
    // The first occurrence whole, then single-line reports, then the next line.
    const std::string head = "INFO:WYLIB: Writing log to: " + path + "\nERROR:SCRIPT: " + error + "\n";
    ASSERT_EQ(0u, text.find(head)) << text.substr(0, 500);
    std::vector<std::string> lines = SplitLines(text.substr(head.size()));
    ASSERT_LE(2u, lines.size());
    // The run is not timed by TestClock, so the number of reports varies with how long it takes;
    // the bound only shows that repeats are folded.
    EXPECT_GE(300u, lines.size());
    size_t reports = 0;
    EXPECT_EQ((uint64)count - 1, ReportedRepeats(lines, "main/game.script:3: boom\n", &reports));
    EXPECT_EQ(lines.size() - 1, reports);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(0u, lines[i].find("ERROR:SCRIPT: Repeated ")) << lines[i];
    EXPECT_EQ("INFO:SCRIPT: after\n", lines.back());
    EXPECT_EQ((size_t)count + 2, capture.Lines().size());
    unlink(path.c_str());
}

// How a streak ends and what its reports say, with the window's clock set
// by the test: (time in ms, severity, domain, text) steps, "flush" the end
// of the run (wyLogFinalize), and the lines written.
TEST_F(LogTest, RepeatStreaksEndWithTheirCount)
{
    // Clears what is pending while the old clock still runs, so no earlier streak meets the new
    // time.
    wyLogPrivate::FlushRepeats();
    wyLogPrivate::SetClock(TestClock);
    struct Step
    {
        uint64 m_Ms;
        wyLogSeverity m_Severity;
        const char* m_Domain;
        std::string m_Text;  // "flush": the repeats not yet reported are
    };
    const wyLogSeverity E = WY_LOG_SEVERITY_ERROR, W = WY_LOG_SEVERITY_WARNING;
    // Long enough to be cut: 11 bytes of prefix leave 2036 of text and no newline. The report's
    // prefix is 33 bytes and its newline is kept, so 2013 remain.
    const std::string cut(3000, 'c');
    struct Case
    {
        const char* m_Name;
        // In the once-a-second row the repeats at 600 and 1200 ms make the first report, those at
        // 1800, 2100 and 2200 the second. In the pause row 1501 comes 1001 ms after 500, more than
        // the window, so the line is written whole again.
        std::vector<Step> m_Steps;
        std::string m_Written;
    } cases[] = {
        {"another line in between ends the streak",
         {{0, E, "GUI", "x"}, {1, E, "GUI", "x"}, {2, E, "GUI", "x"}, {3, E, "GUI", "y"}, {4, E, "GUI", "x"},
          {5, E, "GUI", "x"}, {6, E, "GUI", "flush"}},
         "ERROR:GUI: x\nERROR:GUI: Repeated 2 more times: x\nERROR:GUI: y\nERROR:GUI: x\n"
         "ERROR:GUI: Repeated 1 more time: x\n"},
        {"a long streak reports once a second",
         {{0, E, "GUI", "x"}, {600, E, "GUI", "x"}, {1200, E, "GUI", "x"}, {1800, E, "GUI", "x"},
          {2100, E, "GUI", "x"}, {2200, E, "GUI", "x"}, {2300, E, "GUI", "flush"}},
         "ERROR:GUI: x\nERROR:GUI: Repeated 2 more times: x\nERROR:GUI: Repeated 3 more times: x\n"},
        {"after a pause of more than the window the line is written whole",
         {{0, E, "GUI", "x"}, {500, E, "GUI", "x"}, {1501, E, "GUI", "x"}, {1502, E, "GUI", "flush"}},
         "ERROR:GUI: x\nERROR:GUI: Repeated 1 more time: x\nERROR:GUI: x\n"},
        {"severity and domain are part of the line",
         {{0, E, "GUI", "x"}, {1, W, "GUI", "x"}, {2, W, "RIG", "x"}, {3, W, "RIG", "x"}, {4, E, "GUI", "flush"}},
         "ERROR:GUI: x\nWARNING:GUI: x\nWARNING:RIG: x\nWARNING:RIG: Repeated 1 more time: x\n"},
        {"a report gives the first line of a traceback",
         {{0, E, "SCRIPT", "boom\nstack traceback:\n\tx"}, {1, E, "SCRIPT", "boom\nstack traceback:\n\tx"},
          {2, E, "SCRIPT", "flush"}},
         "ERROR:SCRIPT: boom\nstack traceback:\n\tx\nERROR:SCRIPT: Repeated 1 more time: boom\n"},
        {"a report of a cut line is cut to fit with its newline",
         {{0, E, "GUI", cut}, {1, E, "GUI", cut}, {2, E, "GUI", "flush"}},
         "ERROR:GUI: " + cut.substr(0, 2036) + "ERROR:GUI: Repeated 1 more time: " + cut.substr(0, 2013) + "\n"},
        {"nothing to report",
         {{0, E, "GUI", "x"}, {1, E, "GUI", "flush"}, {2, E, "GUI", "x"}, {3, E, "GUI", "flush"}},
         "ERROR:GUI: x\nERROR:GUI: x\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::string written;
        size_t logged = 0;
        {
            StderrToFile err(TempPath("streak_stderr"));
            wytest::LogCapture capture;
            for (const Step& step : c.m_Steps)
            {
                // Step times are milliseconds and the clock is in microseconds: 1501 gives
                // 1001501000. Time jumps back with each new case, but each case ends in a flush,
                // so no streak spans the jump.
                g_Now = 1000000000 + step.m_Ms * 1000;
                if (step.m_Text == "flush")
                {
                    wyLogPrivate::FlushRepeats();
                    continue;
                }
                wyLogInternal(step.m_Severity, step.m_Domain, "%s", step.m_Text.c_str());
                ++logged;
            }
            written = err.Text();
            EXPECT_EQ(logged, capture.Lines().size()); // every occurrence, no report
        }
        EXPECT_EQ(c.m_Written, written);
    }
    // Takes TestClock out again, as later tests would otherwise see a clock that stands still.
    wyLogPrivate::SetClock(nullptr);
}

namespace
{
    std::atomic<int> g_Started(0);

    void RepeatLoop(void* arg)
    {
        const char* text = (const char*)arg;
        g_Started.fetch_add(1);
        for (int i = 0; i < 20000; ++i)
            wyLogInternal(WY_LOG_SEVERITY_WARNING, "WYLIB", "%s", text);
    }
}

// Threads logging at once: every occurrence is either written or counted in
// a report, and each written line is whole.
TEST_F(LogTest, RepeatsFromSeveralThreadsAreAllAccountedFor)
{
    StderrToFile err(TempPath("threads_stderr"));
    wyLogPrivate::FlushRepeats();
    g_Started = 0;
    // alpha is logged by two threads, hence 40000 for it and 20000 for the others.
    const char* texts[] = {"alpha", "beta", "alpha", "gamma"};
    std::vector<wyThread::Thread> threads;
    for (const char* text : texts)
        threads.push_back(wyThread::New(RepeatLoop, 0, (void*)text, "repeater"));
    for (wyThread::Thread t : threads)
        wyThread::Join(t);
    // Writes the count still pending after the last line; without it the totals could come up
    // short.
    wyLogPrivate::FlushRepeats();
    std::vector<std::string> lines = SplitLines(err.Text());
    std::map<std::string, uint64> seen;
    for (const std::string& line : lines)
    {
        size_t at = line.find("Repeated ");
        if (at == std::string::npos)
        {
            ++seen[line];
            continue;
        }
        ASSERT_EQ(0u, line.find("WARNING:WYLIB: Repeated ")) << line;
        // Searched from the count onwards because the prefix holds a ": " of its own.
        // "WARNING:WYLIB: Repeated 7 more times: alpha" adds 7 to the entry of the plain alpha
        // line.
        size_t colon = line.find(": ", at);
        ASSERT_NE(std::string::npos, colon) << line;
        seen["WARNING:WYLIB: " + line.substr(colon + 2)] += strtoull(line.c_str() + at + 9, nullptr, 10);
    }
    // Two lines mixed into each other would show up as a further key.
    EXPECT_EQ(3u, seen.size());
    EXPECT_EQ(40000u, seen["WARNING:WYLIB: alpha\n"]);
    EXPECT_EQ(20000u, seen["WARNING:WYLIB: beta\n"]);
    EXPECT_EQ(20000u, seen["WARNING:WYLIB: gamma\n"]);
}

// GoogleTest runs suites named *DeathTest before the others, so the child process is started
// before other tests have created threads. The pattern is the assert message of glibc, so it needs
// a build with asserts on.
TEST(LogDeathTest, SeverityAboveFatal)
{
    EXPECT_DEATH(wyLogInternal((wyLogSeverity)6, "WYLIB", "x"), "Assertion `0' failed");
}
