// Preloader: request trees hinted by preload functions, shared and missing
// children, loops, the time budget, and deleting mid-load.
#include <algorithm>
#include <string>

#include <wylib/memory.h>
#include <wylib/time.h>
#include "content_server.h"

#include "preload_fixture.h"

using namespace wyResource;
using preloadtest::ContentOf;
using preloadtest::Node;
using preloadtest::PreloadTest;

namespace
{
    class PreloaderTest : public PreloadTest
    {
    protected:
        // Preloads name to the end, checks its result, gets the root the way
        // a caller keeps it and deletes the preloader; the root's object or
        // null (the caller releases it).
        void* PreloadAll(const char* name, Result expected)
        {
            HPreloader preloader = NewPreloader(m_Factory, name);
            Result r = Run(preloader);
            EXPECT_EQ(expected, r);
            // DeletePreloader would wait for a tree that never finishes.
            if (r == RESULT_PENDING)
                return 0;
            void* root = 0;
            if (expected == RESULT_OK)
            {
                EXPECT_EQ(RESULT_OK, Get(m_Factory, name, &root));
            }
            DeletePreloader(preloader);
            return root;
        }

        uint32 FreeSlots(HPreloader preloader)
        {
            WY_MUTEX_SCOPED_LOCK(preloader->m_Mutex);
            return preloader->m_FreelistSize;
        }
    };
}

TEST_F(PreloaderTest, TreeLoadsFullyChildrenBeforeParents)
{
    Write("/root.node", "/a.node\n/b.leaf\n");
    Write("/a.node", "/sub/c.node\n");
    Write("/b.leaf", "b");
    Write("/sub/c.node", "c");

    void* root = PreloadAll("/root.node", RESULT_OK);
    ASSERT_TRUE(root != 0);
    Node* node = (Node*)root;
    ASSERT_EQ(2u, node->m_Children.size());
    EXPECT_EQ("b", ContentOf(node->m_Children[1]));
    ASSERT_EQ(1u, ((Node*)node->m_Children[0])->m_Children.size());
    EXPECT_EQ("c", ContentOf(((Node*)node->m_Children[0])->m_Children[0]));

    // Each file was pre-parsed once, on the loading thread, and created once.
    EXPECT_EQ(1, m_Stats.Preloads("/root.node"));
    EXPECT_EQ(1, m_Stats.Preloads("/a.node"));
    EXPECT_EQ(1, m_Stats.Preloads("/sub/c.node"));
    EXPECT_EQ(4, m_Stats.TotalCreates());
    EXPECT_FALSE(m_Stats.m_PreloadOnMainThread);
    std::vector<std::string> order = m_Stats.m_CreateOrder;
    ASSERT_EQ(4u, order.size());
    EXPECT_EQ("/root.node", order.back());
    EXPECT_LT(std::find(order.begin(), order.end(), "/sub/c.node"), std::find(order.begin(), order.end(), "/a.node"));

    // Only the caller's reference is left; releasing it empties the factory.
    SResourceDescriptor descriptor;
    ASSERT_EQ(RESULT_OK, GetDescriptor(m_Factory, "/root.node", &descriptor));
    EXPECT_EQ(1u, descriptor.m_ReferenceCount);
    ASSERT_EQ(RESULT_OK, GetDescriptor(m_Factory, "/b.leaf", &descriptor));
    EXPECT_EQ(1u, descriptor.m_ReferenceCount);
    Release(m_Factory, root);
    EXPECT_EQ(4, m_Stats.Destroys());
}

TEST_F(PreloaderTest, RootWithoutHintsAndDeleteReleasesIt)
{
    Write("/only.node", "plain");
    HPreloader preloader = NewPreloader(m_Factory, "/only.node");
    EXPECT_EQ(RESULT_OK, Run(preloader));
    EXPECT_EQ(1u, m_Factory->m_Resources.Size());
    // A finished tree answers at once, again and again.
    EXPECT_EQ(RESULT_OK, UpdatePreloader(preloader, 0));
    DeletePreloader(preloader);
    EXPECT_EQ(0u, m_Factory->m_Resources.Size());
    EXPECT_EQ(1, m_Stats.Destroys());
}

TEST_F(PreloaderTest, SharedChildrenLoadOnce)
{
    // Two parents and two spellings of one file: one load, one object.
    Write("/root.node", "/p.node\n/q.node\n//shared.node\n/shared.node\n");
    Write("/p.node", "/shared.node\n");
    Write("/q.node", "/shared.node\n");
    Write("/shared.node", "s");

    void* root = PreloadAll("/root.node", RESULT_OK);
    ASSERT_TRUE(root != 0);
    EXPECT_EQ(1, m_Stats.Preloads("/shared.node") + m_Stats.Preloads("//shared.node"));
    EXPECT_EQ(1, m_Stats.Creates("/shared.node") + m_Stats.Creates("//shared.node"));
    Node* node = (Node*)root;
    ASSERT_EQ(4u, node->m_Children.size());
    void* shared = node->m_Children[2];
    EXPECT_EQ(shared, node->m_Children[3]);
    EXPECT_EQ(shared, ((Node*)node->m_Children[0])->m_Children[0]);
    EXPECT_EQ(shared, ((Node*)node->m_Children[1])->m_Children[0]);
    Release(m_Factory, root);
}

TEST_F(PreloaderTest, ResourceAlreadyInTheFactoryIsShared)
{
    Write("/root.node", "/loaded.node\n");
    Write("/loaded.node", "l");
    void* loaded = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/loaded.node", &loaded));
    ASSERT_EQ(1, m_Stats.Creates("/loaded.node"));

    void* root = PreloadAll("/root.node", RESULT_OK);
    EXPECT_EQ(1, m_Stats.Creates("/loaded.node"));
    EXPECT_EQ(loaded, ((Node*)root)->m_Children[0]);
    Release(m_Factory, root);
    Release(m_Factory, loaded);
}

TEST_F(PreloaderTest, DuplicateHintsAndTheRequestLimit)
{
    std::string wide = "/twice.leaf\n/twice.leaf\n";
    for (int i = 0; i < 200; ++i)
    {
        std::string name = "/w/" + std::to_string(i) + ".leaf";
        wide += name + "\n";
        Write(name, std::to_string(i));
    }
    Write("/twice.leaf", "t");
    Write("/root.node", wide);

    HPreloader preloader = NewPreloader(m_Factory, "/root.node");
    EXPECT_EQ(MAX_PRELOADER_REQUESTS - 1, FreeSlots(preloader));
    EXPECT_EQ(RESULT_OK, Run(preloader));
    // One child for the doubled name, then the slots ran out.
    EXPECT_EQ((int)MAX_PRELOADER_REQUESTS - 1, m_Stats.Children("/root.node"));
    EXPECT_EQ(MAX_PRELOADER_REQUESTS - 1, FreeSlots(preloader));
    void* root = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/root.node", &root));
    DeletePreloader(preloader);
    // The create function got the dropped children itself.
    EXPECT_EQ(202u, ((Node*)root)->m_Children.size());
    EXPECT_EQ(202, m_Stats.TotalCreates());
    Release(m_Factory, root);
}

TEST_F(PreloaderTest, KeptBytesReachCreateIntact)
{
    // A small file kept in the scratch area and one too big for it.
    std::string small = "/leaf1.leaf\n#small\n";
    std::string big = "/leaf2.leaf\n" + std::string(20000, '#') + "\n";
    Write("/small.node", small);
    Write("/big.node", big);
    Write("/leaf1.leaf", "1");
    Write("/leaf2.leaf", "2");
    Write("/root.node", "/small.node\n/big.node\n");

    void* root = PreloadAll("/root.node", RESULT_OK);
    ASSERT_TRUE(root != 0);
    Node* node = (Node*)root;
    ASSERT_EQ(2u, node->m_Children.size());
    EXPECT_EQ(small, ContentOf(node->m_Children[0]));
    EXPECT_EQ(big, ContentOf(node->m_Children[1]));
    Release(m_Factory, root);
}

TEST_F(PreloaderTest, MissingChildFailsItsParentOnlyThroughItsOwnGet)
{
    // root (keeps going) -> mid (passes failures on) -> ok, missing
    Write("/root.node", "/mid.strict\n");
    Write("/mid.strict", "/ok.leaf\n/missing.leaf\n");
    Write("/ok.leaf", "ok");
    wytest::LogCapture log;

    void* root = PreloadAll("/root.node", RESULT_OK);
    ASSERT_TRUE(root != 0);
    // mid was still created, met the failure through its Get and failed;
    // root's own Get of mid then created it once more, failing the same way.
    EXPECT_EQ(2, m_Stats.Creates("/mid.strict"));
    EXPECT_EQ(1, m_Stats.Preloads("/mid.strict"));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, m_Stats.m_ChildResults["/missing.leaf"]);
    EXPECT_TRUE(log.Contains("WARNING:RESOURCE: Resource not found: /missing.leaf"));
    // root got mid itself, which failed again in the normal way.
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, m_Stats.m_ChildResults["/mid.strict"]);
    EXPECT_TRUE(((Node*)root)->m_Children.empty());
    EXPECT_EQ(1u, m_Factory->m_Resources.Size());
    Release(m_Factory, root);
}

TEST_F(PreloaderTest, FailurePassedOnFailsTheRoot)
{
    Write("/root.strict", "/ok.leaf\n/missing.leaf\n");
    Write("/ok.leaf", "ok");
    EXPECT_EQ(nullptr, PreloadAll("/root.strict", RESULT_RESOURCE_NOT_FOUND));
    EXPECT_EQ(1, m_Stats.Creates("/root.strict"));
    // ok.leaf was loaded, then given back by the failed parent and the preloader.
    EXPECT_EQ(1, m_Stats.Creates("/ok.leaf"));
    EXPECT_EQ(1, m_Stats.Destroys());
}

TEST_F(PreloaderTest, RootFailuresByCase)
{
    Write("/noext", "x");
    Write("/a.unknown", "x");
    struct Case
    {
        const char* m_Name;
        Result m_Result;
        const char* m_Line;
    } cases[] = {
        {"/missing.node", RESULT_RESOURCE_NOT_FOUND, 0},
        {"relative.node", RESULT_RESOURCE_NOT_FOUND, "ERROR:RESOURCE: Resource path is not absolute (relative.node)"},
        {"", RESULT_RESOURCE_NOT_FOUND, "ERROR:RESOURCE: Empty resource path"},
        {"/noext", RESULT_MISSING_FILE_EXTENSION,
         "WARNING:RESOURCE: Unable to load resource: '/noext'. Missing file extension."},
        {"/a.unknown", RESULT_UNKNOWN_RESOURCE_TYPE, "ERROR:RESOURCE: Unknown resource type: .unknown"},
    };
    for (const Case& c : cases)
    {
        wytest::LogCapture log;
        HPreloader preloader = NewPreloader(m_Factory, c.m_Name);
        EXPECT_EQ(c.m_Result, Run(preloader)) << c.m_Name;
        if (c.m_Line)
        {
            EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Name;
        }
        DeletePreloader(preloader);
    }
    EXPECT_EQ(0, m_Stats.TotalCreates());
}

namespace
{
    // Decodes the file as a message for create, then refuses it: nothing
    // will take the message over.
    Result DecodeThenFailPreload(const ResourcePreloadParams& params)
    {
        void* message = 0;
        wyMemory::Result mr = wyMemory::AlignedMalloc(&message, 16, params.m_BufferSize + 16);
        EXPECT_EQ(wyMemory::RESULT_OK, mr);
        *params.m_PreloadData = message;
        return RESULT_FORMAT_ERROR;
    }
}

// The preload data of a request whose preload failed is freed with the
// request, by the preloader and by Get alike (the sanitizer run's leak check
// sees it otherwise); the parent is still created.
TEST_F(PreloaderTest, PreloadDataOfFailedRequestsIsFreed)
{
    ASSERT_EQ(RESULT_OK, RegisterType(m_Factory, "refused", &m_Node, DecodeThenFailPreload, preloadtest::NodeCreate,
                                      preloadtest::NodeDestroy, 0));
    Write("/bad.refused", "payload");
    Write("/root.node", "/bad.refused\n");
    EXPECT_EQ(nullptr, PreloadAll("/bad.refused", RESULT_FORMAT_ERROR));
    void* root = PreloadAll("/root.node", RESULT_OK);
    ASSERT_NE(nullptr, root);
    Release(m_Factory, root);
    void* direct = 0;
    EXPECT_EQ(RESULT_FORMAT_ERROR, Get(m_Factory, "/bad.refused", &direct));
    EXPECT_EQ(nullptr, direct);
}

TEST_F(PreloaderTest, SelfHintIsALoopTheOuterRequestStillCreated)
{
    Write("/self.strict", "/self.strict\n");
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, PreloadAll("/self.strict", RESULT_RESOURCE_LOOP));
    // The outer request was created (once by the preloader, once more by its
    // own Get), and that Get met the loop in the factory.
    EXPECT_EQ(1, m_Stats.Preloads("/self.strict"));
    EXPECT_EQ(2, m_Stats.Creates("/self.strict"));
    EXPECT_TRUE(log.Contains("ERROR:RESOURCE: Self referring resource detected"));
}

TEST_F(PreloaderTest, LoopThroughAncestors)
{
    Write("/a.node", "/b.node\n");
    Write("/b.node", "/a.node\n");
    void* a = PreloadAll("/a.node", RESULT_OK);
    ASSERT_TRUE(a != 0);
    EXPECT_EQ(1, m_Stats.Preloads("/a.node"));
    EXPECT_EQ(1, m_Stats.Preloads("/b.node"));
    Release(m_Factory, a);
}

// Two branches whose files refer to each other wait on each other's loads;
// one of them ends as a loop instead of the tree never finishing.
TEST_F(PreloaderTest, BranchesWaitingOnEachOtherFinish)
{
    Write("/root.node", "/a.node\n/b.node\n");
    Write("/a.node", "/b.node\n");
    Write("/b.node", "/a.node\n");
    wytest::LogCapture log;
    void* root = PreloadAll("/root.node", RESULT_OK);
    ASSERT_TRUE(root != 0);
    EXPECT_EQ(1, m_Stats.Preloads("/a.node"));
    EXPECT_EQ(1, m_Stats.Preloads("/b.node"));
    EXPECT_TRUE(log.Contains("Self referring resource detected"));
    Release(m_Factory, root);
}

TEST_F(PreloaderTest, TimeBudgetHonoured)
{
    Write("/root.node", "#gate\n/child.node\n");
    Write("/child.node", "c");
    m_Gate.Close();
    HPreloader preloader = NewPreloader(m_Factory, "/root.node");

    // A budget of 0 still makes one step: the root's load begins.
    EXPECT_EQ(RESULT_PENDING, UpdatePreloader(preloader, 0));
    ASSERT_TRUE(m_Gate.WaitEntered());

    // Nothing to do while the preload function waits: the update lasts its
    // budget, not the whole idle round of about 10 ms.
    const uint32 budgets[] = {0, 3000, 6000};
    for (uint32 budget : budgets)
    {
        uint64 start = wyTime::GetTime();
        EXPECT_EQ(RESULT_PENDING, UpdatePreloader(preloader, budget));
        uint64 elapsed = wyTime::GetTime() - start;
        EXPECT_GE(elapsed, (uint64)budget);
        EXPECT_LT(elapsed, (uint64)budget + 200000u) << budget;
    }
    // With a budget far above the idle round, the update gives up after it.
    uint64 start = wyTime::GetTime();
    EXPECT_EQ(RESULT_PENDING, UpdatePreloader(preloader, 10000000));
    uint64 elapsed = wyTime::GetTime() - start;
    EXPECT_GE(elapsed, 10000u);
    EXPECT_LT(elapsed, 1000000u);

    // While the preload function runs the main thread holds no lock it needs.
    EXPECT_EQ(0, pthread_mutex_trylock(preloader->m_Mutex));
    pthread_mutex_unlock(preloader->m_Mutex);
    EXPECT_EQ(0, pthread_mutex_trylock(m_Factory->m_LoadMutex));
    pthread_mutex_unlock(m_Factory->m_LoadMutex);

    m_Gate.Open();
    EXPECT_EQ(RESULT_OK, Run(preloader));
    DeletePreloader(preloader);
}

TEST_F(PreloaderTest, DeleteMidLoadFinishesTheTreeThenJoins)
{
    Write("/root.node", "#gate\n/a.node\n/b.node\n");
    Write("/a.node", "/c.leaf\n");
    Write("/b.node", "/c.leaf\n");
    Write("/c.leaf", "c");
    m_Gate.Close();
    HPreloader preloader = NewPreloader(m_Factory, "/root.node");
    EXPECT_TRUE(preloadtest::WaitThreads(wyLoadQueue::THREAD_NAME, 1));
    EXPECT_EQ(RESULT_PENDING, UpdatePreloader(preloader, 0));
    ASSERT_TRUE(m_Gate.WaitEntered());
    // The root's hints are still being made when the caller gives up.
    m_Gate.Open();
    DeletePreloader(preloader);

    EXPECT_EQ(1, m_Stats.Creates("/root.node"));
    EXPECT_EQ(1, m_Stats.Creates("/a.node"));
    EXPECT_EQ(1, m_Stats.Creates("/b.node"));
    EXPECT_EQ(1, m_Stats.Creates("/c.leaf"));
    EXPECT_EQ(4, m_Stats.Destroys());
    EXPECT_EQ(0u, m_Factory->m_Resources.Size());
    EXPECT_EQ(0, preloadtest::CountThreads(wyLoadQueue::THREAD_NAME));
}

TEST_F(PreloaderTest, HintIgnoresBadInput)
{
    wytest::LogCapture log;
    PreloadHint(0, "/a.node");
    HPreloader preloader = NewPreloader(m_Factory, "relative.node");
    PreloadHintInfo info = {preloader, 0};
    PreloadHint(&info, 0);
    PreloadHint(&info, "");
    PreloadHint(&info, "nope.node");
    EXPECT_TRUE(log.Contains("ERROR:RESOURCE: Empty resource path"));
    EXPECT_TRUE(log.Contains("ERROR:RESOURCE: Resource path is not absolute (nope.node)"));
    EXPECT_EQ(MAX_PRELOADER_REQUESTS - 1, FreeSlots(preloader));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, UpdatePreloader(preloader, 0));
    DeletePreloader(preloader);
}

TEST_F(PreloaderTest, SeveralPreloadersAtOnce)
{
    Write("/shared.leaf", "s");
    const int count = 4;
    HPreloader preloaders[count];
    for (int i = 0; i < count; ++i)
    {
        std::string name = "/r" + std::to_string(i) + ".node";
        Write(name, "/shared.leaf\n/own" + std::to_string(i) + ".leaf\n");
        Write("/own" + std::to_string(i) + ".leaf", "o");
        preloaders[i] = NewPreloader(m_Factory, name.c_str());
    }
    EXPECT_TRUE(preloadtest::WaitThreads(wyLoadQueue::THREAD_NAME, count));
    bool pending = true;
    for (int round = 0; round < 1000 && pending; ++round)
    {
        pending = false;
        for (int i = 0; i < count; ++i)
            pending |= UpdatePreloader(preloaders[i], 1000) == RESULT_PENDING;
    }
    EXPECT_FALSE(pending);
    for (int i = 0; i < count; ++i)
        DeletePreloader(preloaders[i]);
    // Preloaders do not know each other's loads: a shared file may be
    // created twice, the second object given up for the first.
    EXPECT_GE(m_Stats.Creates("/shared.leaf"), 1);
    EXPECT_EQ(m_Stats.TotalCreates(), m_Stats.Destroys());
}

// Every slot in use by one chain: each request holds its file while its one
// child loads, so the in-progress table holds every request and the root twice.
TEST_F(PreloaderTest, DeepChainFillsEverySlot)
{
    const int depth = (int)MAX_PRELOADER_REQUESTS;
    for (int i = 0; i < depth; ++i)
    {
        std::string next = i + 1 < depth ? "/c/" + std::to_string(i + 1) + ".node\n" : std::string();
        Write("/c/" + std::to_string(i) + ".node", next);
    }
    void* root = PreloadAll("/c/0.node", RESULT_OK);
    ASSERT_TRUE(root != 0);
    EXPECT_EQ(depth, m_Stats.TotalCreates());
    int length = 1;
    for (Node* n = (Node*)root; !n->m_Children.empty(); n = (Node*)n->m_Children[0])
        ++length;
    EXPECT_EQ(depth, length);
    Release(m_Factory, root);
}

// Over a content server the loading thread runs the HTTP client on its own
// small stack.
TEST_F(PreloaderTest, TreeOverAContentServer)
{
    wytest::ContentServer server;
    ASSERT_TRUE(server.Start());
    server.SetBody("/root.node", "/a.leaf\n/b.node\n");
    server.SetBody("/b.node", "/a.leaf\n");
    server.SetBody("/a.leaf", "a");
    wyResource::DeleteFactory(m_Factory);
    m_Factory = MakeFactory(1024, server.Uri());
    ASSERT_TRUE(m_Factory != 0);

    void* root = PreloadAll("/root.node", RESULT_OK);
    ASSERT_TRUE(root != 0);
    EXPECT_EQ(3, m_Stats.TotalCreates());
    EXPECT_EQ(1u, server.CountRequests("/a.leaf"));
    EXPECT_EQ("a", ContentOf(((Node*)root)->m_Children[0]));
    Release(m_Factory, root);
    wyResource::DeleteFactory(m_Factory);
    m_Factory = 0;
    server.Stop();
}
