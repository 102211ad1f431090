/*
 * Tests wyMemProfile both without and with a preloaded library. Preloading takes effect only when
 * a program is loaded, so one test starts this same executable again with LD_PRELOAD set and a
 * filter that selects the child test. An environment variable tells the two processes apart, and
 * the tests use it to skip themselves in the wrong one. The parent judges the child by its exit
 * status and by the GoogleTest output it reads through a pipe.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <string>
#include <wylib/memprofile.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>
#include <wylib/time.h>
#include <wylib/wylib.h>

namespace
{
    const char* CHILD_ENV = "WY_MEMPROFILE_CHILD";

    // IterateCounters hands the map back through context. Values are stored under the counter's
    // name, so a later counter of the same name would replace the earlier value.
    void CollectCounter(void* context, const wyProfile::CounterData* d)
    {
        (*(std::map<std::string, uint32>*)context)[d->m_Counter->m_Name] = d->m_Value;
    }
}

TEST(MemProfile, WithoutLibraryNothingChanges)
{
    if (getenv(CHILD_ENV))
        GTEST_SKIP() << "runs in the program without the preloaded library";
    wyMemProfile::Initialize();
    EXPECT_FALSE(wyMemProfile::IsEnabled());
    wyMemProfile::Stats stats;
    // Filled with a pattern first, so the zeros checked below must have been written by GetStats.
    memset(&stats, 0xab, sizeof(stats));
    wyMemProfile::GetStats(&stats);
    EXPECT_EQ(0u, stats.m_TotalAllocated);
    EXPECT_EQ(0u, stats.m_TotalActive);
    EXPECT_EQ(0u, stats.m_AllocationCount);
    wyMemProfile::Finalize();
}

// Runs only inside the child that PreloadedLibraryIsCalledOnce starts.
TEST(MemProfile, PreloadedChild)
{
    if (!getenv(CHILD_ENV))
        GTEST_SKIP() << "runs in the child with the preloaded library";
    // Outside debug mode the library is not looked for.
    wyLib::SetDebugMode(false);
    wyMemProfile::Initialize();
    EXPECT_FALSE(wyMemProfile::IsEnabled());
    wyLib::SetDebugMode(true);

    // The profiler has to run before wyMemProfile starts, as the counter checked below is read
    // back through it. It is finalized last for the same reason.
    wyProfile::Initialize(8, 16, 8, 0);
    wyMemProfile::Initialize();
    ASSERT_TRUE(wyMemProfile::IsEnabled());
    wyMemProfile::Stats stats;
    wyMemProfile::GetStats(&stats);
    EXPECT_EQ(4096u, stats.m_TotalAllocated);
    EXPECT_EQ(1024u, stats.m_TotalActive);
    EXPECT_EQ(3u, stats.m_AllocationCount);

    // Called once: a second Initialize adds no second counter amount.
    wyMemProfile::Initialize();
    wyProfile::Profile* p = wyProfile::Begin();
    std::map<std::string, uint32> counters;
    wyProfile::IterateCounters(p, &counters, CollectCounter);
    wyProfile::Release(p);
    // If the second Initialize had added its amount again, this would read 14.
    EXPECT_EQ(7u, counters["MemProfilePreload"]);
    wyMemProfile::Finalize();
    wyProfile::Finalize();
}

// Starts this test program again with the stand-in library preloaded and
// runs PreloadedChild there. The sanitizer build has no such library: a
// preloaded library cannot come before the sanitizer's runtime.
TEST(MemProfile, PreloadedLibraryIsCalledOnce)
{
#ifndef WY_MEMPROFILE_PRELOAD
    GTEST_SKIP() << "no preload library in this build";
#else
    if (getenv(CHILD_ENV))
        GTEST_SKIP() << "parent only";
    char self[4096];
    // readlink does not terminate the text. One byte is held back so that the zero written at
    // index n stays inside the buffer.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    int out[2];
    ASSERT_EQ(0, pipe(out));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // Both outputs go into the pipe, so the report and any error text end up in one string for
        // the parent.
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        setenv("LD_PRELOAD", WY_MEMPROFILE_PRELOAD, 1);
        setenv(CHILD_ENV, "1", 1);
        execl(self, self, "--gtest_filter=MemProfile.PreloadedChild", (char*)0);
        // Reached only if execl failed. _exit leaves without flushing the buffers copied from the
        // parent or running its exit handlers, and 127 fails the status check.
        _exit(127);
    }
    close(out[1]);
    // Reads must not block, because the loop also has to watch the child and the clock. Draining
    // in between matters too: a child facing a full pipe would stop in its write and not exit.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string output;
    int status = 0;
    bool exited = false;
    uint64 start = wyTime::GetTime();
    while (wyTime::GetTime() - start < 20000000)
    {
        char buf[4096];
        ssize_t got;
        while ((got = read(out[0], buf, sizeof(buf))) > 0)
            output.append(buf, (size_t)got);
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            exited = true;
            break;
        }
        wyTime::Sleep(10000);
    }
    if (!exited)
    {
        // The killed child still has to be waited for, or it would remain as a zombie.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    char buf[4096];
    ssize_t got;
    // Picks up what the child wrote between the last read in the loop and its exit.
    while ((got = read(out[0], buf, sizeof(buf))) > 0)
        output.append(buf, (size_t)got);
    close(out[0]);
    ASSERT_TRUE(exited) << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(0, WEXITSTATUS(status)) << output;
    // The exit status alone is not enough, since GoogleTest also returns 0 when the filter matches
    // no test or the test skips itself. This line and the next rule out both.
    EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test.")) << output;
    EXPECT_EQ(std::string::npos, output.find("SKIPPED")) << output;
#endif
}
