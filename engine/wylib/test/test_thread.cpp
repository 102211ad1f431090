/*
 * Checks threads, thread-local values, mutexes, condition variables, time and aligned memory with
 * real threads and short sleeps. Thread entries get a pointer to a struct on the test's stack,
 * write what they see into it, and are joined before that struct goes away. The mutex test passes
 * a stage number back and forth under the lock to fix the order of both threads.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <limits.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>
#include <wylib/condition_variable.h>
#include <wylib/memory.h>
#include <wylib/mutex.h>
#include <wylib/thread.h>
#include <wylib/time.h>

TEST(wyThread, StackSizeTable)
{
    if (sysconf(_SC_PAGESIZE) != 4096)
        GTEST_SKIP() << "table assumes 4096-byte pages";
    // From 8192 up, a request is rounded down to whole pages and one page is added: 8193 gives
    // 8192 + 4096 = 12288. Smaller requests give 12288 too.
    struct { uint32 request, expected; } cases[] = {
        {0, 12288}, {8191, 12288}, {8192, 12288}, {8193, 12288},
        {12288, 16384}, {0x80000, 0x81000},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.expected, wyThread::PlatformStackSize(c.request)) << c.request;
}

namespace
{
    struct ThreadProbe
    {
        char m_Name[32];
        size_t m_StackSize;
        void* m_Tls;
        wyThread::TlsKey m_Key;
    };

    void Probe(void* arg)
    {
        ThreadProbe* p = (ThreadProbe*)arg;
        pthread_getname_np(pthread_self(), p->m_Name, sizeof(p->m_Name));
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &p->m_StackSize);
        pthread_attr_destroy(&attr);
        p->m_Tls = wyThread::GetTlsValue(p->m_Key);
    }
}

TEST(wyThread, NameStackAndTlsSeenByEntry)
{
    struct { const char* name; const char* seen; uint32 stack; } cases[] = {
        {"log", "log", 0x80000},
        {"a_very_long_thread_name", "a_very_long_thr", 0},
    };
    wyThread::TlsKey key = wyThread::AllocTls();
    int main_value = 1;
    wyThread::SetTlsValue(key, &main_value);
    for (auto& c : cases)
    {
        ThreadProbe probe;
        memset(&probe, 0, sizeof(probe));
        probe.m_Key = key;
        // Set to something other than null, so the null expected below proves that the thread
        // stored its own value.
        probe.m_Tls = &probe;
        wyThread::Thread t = wyThread::New(Probe, c.stack, &probe, c.name);
        // The thread writes to probe, so it must have ended before probe is read or goes out of
        // scope.
        wyThread::Join(t);
        EXPECT_STREQ(c.seen, probe.m_Name);
        size_t expected = wyThread::PlatformStackSize(c.stack);
        // A thread cannot have less than the system's minimum stack: where that is 16384, the
        // 12288 for request 0 becomes 16384.
        if (expected < (size_t)PTHREAD_STACK_MIN)
            expected = PTHREAD_STACK_MIN;
#if !defined(__SANITIZE_THREAD__) // ThreadSanitizer sizes thread stacks itself
        EXPECT_EQ(expected, probe.m_StackSize);
#endif
        EXPECT_EQ(nullptr, probe.m_Tls); // a thread's own value starts empty
    }
    EXPECT_EQ(&main_value, wyThread::GetTlsValue(key));
    wyThread::FreeTls(key);
}

namespace
{
    void RenameAndProbe(void* arg)
    {
        wyThread::SetName("renamed_worker_thread");
        ThreadProbe* p = (ThreadProbe*)arg;
        pthread_getname_np(pthread_self(), p->m_Name, sizeof(p->m_Name));
    }
}

// A running thread renames itself, cut to 15 characters as at its start.
TEST(wyThread, SetNameRenamesTheCallingThread)
{
    ThreadProbe probe;
    memset(&probe, 0, sizeof(probe));
    wyThread::Thread t = wyThread::New(RenameAndProbe, 0, &probe, "first");
    wyThread::Join(t);
    EXPECT_STREQ("renamed_worker_", probe.m_Name);
}

namespace
{
    struct Handoff
    {
        wyMutex::Mutex m_Mutex;
        wyConditionVariable::ConditionVariable m_Cond;
        int m_Stage;
        // Atomic, so the test can read it without a data race even if the mutex failed to keep the
        // thread out.
        std::atomic<bool> m_GotLock;
    };

    void TakeLock(void* arg)
    {
        Handoff* h = (Handoff*)arg;
        wyMutex::Lock(h->m_Mutex);
        h->m_GotLock = true;
        h->m_Stage = 1;
        wyConditionVariable::Signal(h->m_Cond);
        // Wait can return without a signal, so the stage is checked again each time, with the lock
        // held.
        while (h->m_Stage != 2)
            wyConditionVariable::Wait(h->m_Cond, h->m_Mutex);
        wyMutex::Unlock(h->m_Mutex);
    }
}

TEST(wyMutex, RecursiveLockThenOtherThreadAndCondition)
{
    Handoff h;
    h.m_Mutex = wyMutex::New();
    h.m_Cond = wyConditionVariable::New();
    h.m_Stage = 0;
    h.m_GotLock = false;

    wyMutex::Lock(h.m_Mutex);
    wyMutex::Lock(h.m_Mutex);
    wyThread::Thread t = wyThread::New(TakeLock, 0, &h, "locker");
    // 20 ms for the thread to reach its Lock. If it starts later, the check below still passes, so
    // a slow machine causes no false failure.
    wyTime::Sleep(20000);
    EXPECT_FALSE(h.m_GotLock); // still held twice
    wyMutex::Unlock(h.m_Mutex);
    wyTime::Sleep(20000);
    EXPECT_FALSE(h.m_GotLock); // still held once
    // The lock is held just once here, so the release inside Wait frees it. If the thread's signal
    // came before the wait, it would be lost, but the lock held until then rules that out.
    while (h.m_Stage != 1)
        wyConditionVariable::Wait(h.m_Cond, h.m_Mutex); // releases it: the thread gets in
    EXPECT_TRUE(h.m_GotLock);
    h.m_Stage = 2;
    wyConditionVariable::Broadcast(h.m_Cond);
    // The thread needs the lock to return from its own Wait, so joining before this would hang.
    wyMutex::Unlock(h.m_Mutex);
    wyThread::Join(t);

    wyConditionVariable::Delete(h.m_Cond);
    wyMutex::Delete(h.m_Mutex);
}

TEST(wyTime, SleepAndMonotonicWallClock)
{
    uint64 a = wyTime::GetTime();
    wyTime::Sleep(10000);
    uint64 b = wyTime::GetTime();
    EXPECT_GE(b - a, 10000u);
    EXPECT_GT(a, 1600000000ull * 1000000ull); // microseconds since the epoch
}

TEST(wyMemory, AlignedMalloc)
{
    // 1 is refused although it is a power of two. The pointer keeps its old value on failure.
    for (uint32 bad : {0u, 1u, 3u})
    {
        void* out = (void*)0x1234;
        EXPECT_EQ(wyMemory::RESULT_INVAL, wyMemory::AlignedMalloc(&out, bad, 16));
        EXPECT_EQ((void*)0x1234, out);
    }
    void* out = (void*)0x1234;
    EXPECT_EQ(wyMemory::RESULT_INVAL, wyMemory::AlignedMalloc(&out, 6, 16)); // not a power of two
    EXPECT_EQ((void*)0x1234, out);

    for (uint32 align : {16u, 64u, 4096u})
    {
        void* block = 0;
        // The size need not be a multiple of the alignment: 24 bytes are fine even at 4096.
        ASSERT_EQ(wyMemory::RESULT_OK, wyMemory::AlignedMalloc(&block, align, 24));
        EXPECT_EQ(0u, (uintptr)block % align);
        wyMemory::AlignedFree(block);
    }
}
