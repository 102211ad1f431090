// Load queue: slots, outcomes, the bytes throttle, the ring's front and the
// loading thread's locks.
#include <pthread.h>

#include <string>
#include <vector>

#include <wylib/time.h>
#include "preload_fixture.h"
#include "resource/async/load_queue_private.h"

using namespace wyResource;
using namespace wyLoadQueue;
using preloadtest::PreloadTest;

namespace
{
    class LoadQueueTest : public PreloadTest
    {
    protected:
        void SetUp() override
        {
            PreloadTest::SetUp();
            m_Queue = CreateQueue(m_Factory);
        }
        void TearDown() override
        {
            m_Gate.Open();
            DeleteQueue(m_Queue);
            PreloadTest::TearDown();
        }

        // Waits for request to finish (5 s at most); EndLoad's outcome.
        int Wait(HRequest request, void** buffer, uint32* size, LoadResult* result)
        {
            for (int i = 0; i < 5000; ++i)
            {
                if (EndLoad(m_Queue, request, buffer, size, result) == 0)
                    return 0;
                wyTime::Sleep(1000);
            }
            return -1;
        }

        PreloadInfo NodeInfo()
        {
            PreloadInfo info;
            info.m_PreloadFunction = preloadtest::NodePreload;
            info.m_Context = &m_Node;
            return info;
        }

        uint32 Front()
        {
            WY_MUTEX_SCOPED_LOCK(m_Queue->m_Mutex);
            return m_Queue->m_Front;
        }

        HQueue m_Queue = 0;
    };

    Result FailingPreload(const ResourcePreloadParams& params)
    {
        *params.m_PreloadData = (void*)0x1234;
        return RESULT_FORMAT_ERROR;
    }

    Result StoringPreload(const ResourcePreloadParams& params)
    {
        *params.m_PreloadData = (void*)(uintptr)params.m_BufferSize;
        return RESULT_OK;
    }
}

TEST_F(LoadQueueTest, OutcomesByCase)
{
    Write("/a.node", "hello");
    struct Case
    {
        const char* m_Name;
        ResourcePreloadFunction m_Preload;
        Result m_Load;
        Result m_PreloadResult;
        void* m_Data;
        const char* m_Bytes;
    } cases[] = {
        {"/a.node", StoringPreload, RESULT_OK, RESULT_OK, (void*)(uintptr)5, "hello"},
        {"/a.node", 0, RESULT_OK, RESULT_OK, 0, "hello"},
        {"/a.node", FailingPreload, RESULT_OK, RESULT_FORMAT_ERROR, (void*)0x1234, "hello"},
        // A missing file never reaches the preload function.
        {"/missing.node", FailingPreload, RESULT_RESOURCE_NOT_FOUND, RESULT_OK, 0, 0},
        {"//a.node", 0, RESULT_OK, RESULT_OK, 0, "hello"},
    };
    for (const Case& c : cases)
    {
        PreloadInfo info;
        info.m_PreloadFunction = c.m_Preload;
        HRequest request = BeginLoad(m_Queue, c.m_Name, &info);
        ASSERT_TRUE(request != 0) << c.m_Name;
        void* buffer = 0;
        uint32 size = 0;
        LoadResult result;
        ASSERT_EQ(0, Wait(request, &buffer, &size, &result)) << c.m_Name;
        EXPECT_EQ(c.m_Load, result.m_LoadResult) << c.m_Name;
        EXPECT_EQ(c.m_PreloadResult, result.m_PreloadResult) << c.m_Name;
        EXPECT_EQ(c.m_Data, result.m_PreloadData) << c.m_Name;
        if (c.m_Bytes)
        {
            EXPECT_EQ(std::string(c.m_Bytes), std::string((const char*)buffer, size)) << c.m_Name;
        }
        FreeLoad(m_Queue, request);
    }
}

TEST_F(LoadQueueTest, EightSlotsThenFullUntilTheFrontIsFreed)
{
    Write("/a.node", "a");
    HRequest requests[MAX_PENDING_REQUESTS];
    for (uint32 i = 0; i < MAX_PENDING_REQUESTS; ++i)
    {
        requests[i] = BeginLoad(m_Queue, "/a.node", 0);
        ASSERT_TRUE(requests[i] != 0) << i;
    }
    EXPECT_EQ(nullptr, BeginLoad(m_Queue, "/a.node", 0));

    void* buffer;
    uint32 size;
    LoadResult result;
    for (uint32 i = 0; i < MAX_PENDING_REQUESTS; ++i)
        ASSERT_EQ(0, Wait(requests[i], &buffer, &size, &result));

    // A freed slot behind the front does not make room.
    FreeLoad(m_Queue, requests[1]);
    EXPECT_EQ(0u, Front());
    EXPECT_EQ(nullptr, BeginLoad(m_Queue, "/a.node", 0));
    // Freeing the front passes both freed slots.
    FreeLoad(m_Queue, requests[0]);
    EXPECT_EQ(2u, Front());
    HRequest again = BeginLoad(m_Queue, "/a.node", 0);
    EXPECT_EQ(requests[0], again);
    EXPECT_TRUE(BeginLoad(m_Queue, "/a.node", 0) != 0);
    EXPECT_EQ(nullptr, BeginLoad(m_Queue, "/a.node", 0));
    // Slots still in use are dropped by DeleteQueue.
}

TEST_F(LoadQueueTest, OverlongNameRefused)
{
    wytest::LogCapture log;
    std::string longest = "/" + std::string(1022, 'a');
    std::string overlong = longest + "b";
    EXPECT_EQ(nullptr, BeginLoad(m_Queue, overlong.c_str(), 0));
    EXPECT_TRUE(log.Contains("WARNING:RESOURCE: Passed too long path into wyQueue::BeginLoad"));
    HRequest request = BeginLoad(m_Queue, longest.c_str(), 0);
    ASSERT_TRUE(request != 0);
    void* buffer;
    uint32 size;
    LoadResult result;
    ASSERT_EQ(0, Wait(request, &buffer, &size, &result));
    // The canonical path is cut at 1023 characters: no such file.
    EXPECT_NE(RESULT_OK, result.m_LoadResult);
    FreeLoad(m_Queue, request);
}

TEST_F(LoadQueueTest, BigFileLoadsThenBlocksLaterLoadsUntilFreed)
{
    const uint32 big_size = 5 * 1024 * 1024;
    Write("/big.leaf", std::string(big_size, 'x'));
    Write("/small.leaf", "s");
    HRequest big = BeginLoad(m_Queue, "/big.leaf", 0);
    ASSERT_TRUE(big != 0);
    void* buffer;
    uint32 size;
    LoadResult result;
    ASSERT_EQ(0, Wait(big, &buffer, &size, &result));
    EXPECT_EQ(RESULT_OK, result.m_LoadResult);
    EXPECT_EQ(big_size, size);

    HRequest small = BeginLoad(m_Queue, "/small.leaf", 0);
    ASSERT_TRUE(small != 0);
    // Well past the thread's 1 ms pauses, the small file is still not taken.
    wyTime::Sleep(50000);
    EXPECT_EQ(-1, EndLoad(m_Queue, small, &buffer, &size, &result));
    {
        WY_MUTEX_SCOPED_LOCK(m_Queue->m_Mutex);
        EXPECT_GE(m_Queue->m_BytesWaiting, (uint64)big_size);
        EXPECT_EQ(1u, m_Queue->m_Loaded);
    }

    FreeLoad(m_Queue, big);
    EXPECT_EQ(IDLE_BUFFER_SIZE, big->m_Buffer.Capacity());
    ASSERT_EQ(0, Wait(small, &buffer, &size, &result));
    EXPECT_EQ(std::string("s"), std::string((const char*)buffer, size));
    FreeLoad(m_Queue, small);
    WY_MUTEX_SCOPED_LOCK(m_Queue->m_Mutex);
    EXPECT_EQ(0u, m_Queue->m_BytesWaiting);
}

// The preload function runs on the "AsyncLoad" thread with no lock held,
// and its outcome shows only after it returned.
TEST_F(LoadQueueTest, PreloadRunsOnItsThreadWithNoLockHeld)
{
    Write("/gated.node", "#gate\n/child.node\n");
    EXPECT_TRUE(preloadtest::WaitThreads(THREAD_NAME, 1));
    m_Gate.Close();
    // Hints need a preloader; outside one the hint information stays empty.
    PreloadInfo info = NodeInfo();
    HRequest request = BeginLoad(m_Queue, "/gated.node", &info);
    ASSERT_TRUE(request != 0);
    ASSERT_TRUE(m_Gate.WaitEntered());

    EXPECT_EQ(0, pthread_mutex_trylock(m_Queue->m_Mutex));
    pthread_mutex_unlock(m_Queue->m_Mutex);
    EXPECT_EQ(0, pthread_mutex_trylock(m_Factory->m_LoadMutex));
    pthread_mutex_unlock(m_Factory->m_LoadMutex);
    void* buffer;
    uint32 size;
    LoadResult result;
    EXPECT_EQ(-1, EndLoad(m_Queue, request, &buffer, &size, &result));

    m_Gate.Open();
    ASSERT_EQ(0, Wait(request, &buffer, &size, &result));
    EXPECT_EQ(RESULT_OK, result.m_PreloadResult);
    FreeLoad(m_Queue, request);
}

TEST_F(LoadQueueTest, DeleteWhileIdleReturnsPromptly)
{
    wyTime::Sleep(5000);
    uint64 start = wyTime::GetTime();
    DeleteQueue(m_Queue);
    m_Queue = 0;
    // About one pause of the thread; the bound is loose for slow builds.
    EXPECT_LT(wyTime::GetTime() - start, 500000u);
    EXPECT_EQ(0, preloadtest::CountThreads(THREAD_NAME));
}

// A deleted queue's thread is parked under another name and serves the next
// queue; queues beyond what the park holds end their threads. Every queue
// loads through a thread of its own while it lives.
TEST_F(LoadQueueTest, ThreadsPassFromDeletedQueuesToNewOnes)
{
    Write("/a.node", "a");
    auto load_one = [&](HQueue queue) {
        HRequest request = BeginLoad(queue, "/a.node", 0);
        ASSERT_TRUE(request != 0);
        void* buffer = 0;
        uint32 size = 0;
        LoadResult result;
        int done = -1;
        for (int i = 0; i < 5000 && done != 0; ++i)
        {
            done = EndLoad(queue, request, &buffer, &size, &result);
            if (done != 0)
                wyTime::Sleep(1000);
        }
        ASSERT_EQ(0, done);
        EXPECT_EQ(RESULT_OK, result.m_LoadResult);
        EXPECT_EQ(std::string("a"), std::string((const char*)buffer, size));
        FreeLoad(queue, request);
    };
    load_one(m_Queue);
    DeleteQueue(m_Queue);
    m_Queue = 0;
    EXPECT_EQ(0, preloadtest::CountThreads(THREAD_NAME));
    const int parked = preloadtest::CountThreads(PARKED_THREAD_NAME);
    EXPECT_GE(parked, 1);

    // More queues at once than the park holds: the parked threads are taken
    // first, then new ones start.
    const uint32 count = MAX_PARKED_THREADS + 2;
    std::vector<HQueue> queues;
    for (uint32 i = 0; i < count; ++i)
        queues.push_back(CreateQueue(m_Factory));
    EXPECT_TRUE(preloadtest::WaitThreads(THREAD_NAME, (int)count));
    EXPECT_EQ(0, preloadtest::CountThreads(PARKED_THREAD_NAME));
    for (HQueue queue : queues)
        load_one(queue);
    for (HQueue queue : queues)
        DeleteQueue(queue);
    EXPECT_EQ(0, preloadtest::CountThreads(THREAD_NAME));
    EXPECT_EQ((int)MAX_PARKED_THREADS, preloadtest::CountThreads(PARKED_THREAD_NAME));

    m_Queue = CreateQueue(m_Factory);
    EXPECT_TRUE(preloadtest::WaitThreads(THREAD_NAME, 1));
    load_one(m_Queue);
}
