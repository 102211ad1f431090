// Real faults: a child process initialises crash reporting and dies; the
// parent checks how it died and loads the dump it left.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>

#include "crash_test_util.h"

using namespace crashtest;

namespace
{
    const int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGTRAP, SIGILL};

    struct ChildResult
    {
        bool m_TimedOut;
        int m_Status;         // waitpid status
        std::string m_Stderr; // what the child wrote to standard error
    };

    // Runs body in a child process with its standard error captured; a child
    // still alive after timeout_s is killed (m_TimedOut).
    ChildResult RunChild(void (*body)(), int timeout_s)
    {
        ChildResult result = {false, 0, std::string()};
        int err[2];
        EXPECT_EQ(0, pipe(err));
        fflush(0);
        pid_t pid = fork();
        if (pid == 0)
        {
            dup2(err[1], STDERR_FILENO);
            close(err[0]);
            close(err[1]);
            // Start from the default actions, as a fresh process does (a
            // sanitizer runtime may have put its own in place).
            for (int sig : CRASH_SIGNALS)
                signal(sig, SIG_DFL);
            body();
            _exit(0); // the body was meant to end the process
        }
        close(err[1]);
        fcntl(err[0], F_SETFL, O_NONBLOCK);
        char buf[4096];
        for (int waited_ms = 0;; waited_ms += 10)
        {
            ssize_t n;
            while ((n = read(err[0], buf, sizeof(buf))) > 0)
                result.m_Stderr.append(buf, (size_t)n);
            pid_t r = waitpid(pid, &result.m_Status, WNOHANG);
            if (r == pid)
                break;
            if (waited_ms >= timeout_s * 1000)
            {
                result.m_TimedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &result.m_Status, 0);
                break;
            }
            struct timespec step = {0, 10 * 1000 * 1000};
            nanosleep(&step, 0);
        }
        ssize_t n;
        while ((n = read(err[0], buf, sizeof(buf))) > 0)
            result.m_Stderr.append(buf, (size_t)n);
        close(err[0]);
        return result;
    }

    void InitInChild()
    {
        wyCrash::Init(VERSION, HASH);
        if (!wyCrash::IsInitialized())
            _exit(3);
    }

    // Hidden from the compiler and the sanitizers, so the store really
    // reaches address 0.
    __attribute__((noinline, no_sanitize("address", "undefined"))) void StoreToNull()
    {
        volatile int* volatile p = 0;
        *p = 42;
    }

    void DereferenceNull()
    {
        InitInChild();
        StoreToNull();
    }

    int g_KillSignal = 0;
    void KillSelf()
    {
        InitInChild();
        kill(getpid(), g_KillSignal);
        // Only reached when the handler swallowed the signal.
    }

    std::atomic<bool> g_Churning(false);
    void* ChurnMalloc(void*)
    {
        g_Churning = true;
        for (uint32 i = 0;; ++i)
        {
            void* volatile block = malloc(2048 + (i * 7919) % 60000);
            free(block);
        }
        return 0;
    }

    pthread_t StartChurning()
    {
        pthread_t thread;
        if (pthread_create(&thread, 0, ChurnMalloc, 0) != 0)
            _exit(4);
        while (!g_Churning)
            ;
        struct timespec settle = {0, 20 * 1000 * 1000};
        nanosleep(&settle, 0);
        return thread;
    }

    // The main thread faults while another thread allocates.
    void FaultBesideMalloc()
    {
        InitInChild();
        StartChurning();
        StoreToNull();
    }

    // The signal lands on the allocating thread itself, most likely inside
    // malloc: a handler that allocated would deadlock there.
    void SignalInsideMalloc()
    {
        InitInChild();
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGSEGV);
        pthread_t thread = StartChurning();
        pthread_sigmask(SIG_BLOCK, &set, 0);
        pthread_kill(thread, SIGSEGV);
        for (;;)
            pause();
    }
}

class FaultTest : public CrashTest
{
protected:
    // Checks that the child died of signum and left its dump; loads it.
    void ExpectDump(const ChildResult& child, int signum)
    {
        ASSERT_FALSE(child.m_TimedOut) << "the child hung; stderr: " << child.m_Stderr;
        ASSERT_TRUE(WIFSIGNALED(child.m_Status))
            << "exit status " << WEXITSTATUS(child.m_Status) << "; stderr: " << child.m_Stderr;
        EXPECT_EQ(signum, WTERMSIG(child.m_Status));
        EXPECT_NE(std::string::npos,
                  child.m_Stderr.find("INFO:CRASH: Successfully wrote Crashdump to file: " + DefaultPath() + "\n"))
            << child.m_Stderr;

        ASSERT_EQ(wyCrash::HDUMP_LOADED, wyCrash::LoadPreviousFn(DefaultPath().c_str()));
        EXPECT_EQ(signum, wyCrash::GetSignum(1));
        EXPECT_GT(wyCrash::GetBacktraceAddrCount(1), 0u);
        EXPECT_STREQ(wyCrash::GetCurrentState()->m_ModuleName[0], wyCrash::GetModuleName(1, 0));
        EXPECT_STREQ(VERSION, wyCrash::GetSysField(1, wyCrash::SYSFIELD_ENGINE_VERSION));
        std::string extra = wyCrash::GetExtraData(1);
        EXPECT_EQ(wyCrash::GetBacktraceAddrCount(1), (uint32)std::count(extra.begin(), extra.end(), '\n')) << extra;
        EXPECT_NE(std::string::npos, extra.find("[0x")) << extra;
    }
};

TEST_F(FaultTest, NullDereferenceWritesTheDumpAndStillKillsTheProcess)
{
    ExpectDump(RunChild(DereferenceNull, 30), SIGSEGV);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    EXPECT_STREQ(strrchr(exe, '/') + 1, wyCrash::GetModuleName(1, 0));
    // Some frame lies in the test program (the faulting function's caller).
    std::string extra = wyCrash::GetExtraData(1);
    EXPECT_NE(std::string::npos, extra.find(std::string(strrchr(exe, '/') + 1) + "(")) << extra;
}

TEST_F(FaultTest, SignalsSentWithKillEndTheProcessToo)
{
    for (int sig : CRASH_SIGNALS)
    {
        SCOPED_TRACE(strsignal(sig));
        unlink(DefaultPath().c_str());
        g_KillSignal = sig;
        ExpectDump(RunChild(KillSelf, 30), sig);
    }
}

TEST_F(FaultTest, FaultsWhileMallocIsBusyDoNotHang)
{
    // A signal catches the allocating thread holding its arena's lock only
    // part of the time, so that case runs several times.
    struct Case
    {
        const char* m_Name;
        void (*m_Body)();
        int m_Runs;
    } cases[] = {
        {"main thread faults beside an allocating thread", FaultBesideMalloc, 1},
        {"signal on the allocating thread", SignalInsideMalloc, 10},
    };
    for (const Case& c : cases)
    {
        for (int run = 0; run < c.m_Runs && !HasFatalFailure(); ++run)
        {
            SCOPED_TRACE(std::string(c.m_Name) + ", run " + std::to_string(run));
            unlink(DefaultPath().c_str());
            ExpectDump(RunChild(c.m_Body, 10), SIGSEGV);
        }
    }
}

TEST_F(FaultTest, InitAgainKeepsTheActionBeforeOurs)
{
    // Init twice in one process: the handler must still end the process
    // rather than call itself again.
    ExpectDump(RunChild([] {
                   InitInChild();
                   InitInChild();
                   StoreToNull();
               }, 30),
               SIGSEGV);
}
