// Test helpers for the load queue and the preloader: a content folder and
// resource types whose files name their children.
//
// A file is lines of text. A line starting with '/' names a child: the
// preload function hints it, the create function gets it with
// wyResource::Get (and destroy releases it). The line "#gate" makes the
// preload function wait at the fixture's gate while it is closed. Types:
// "node" creates its object even when a child fails; "strict" fails with the
// child's result; "leaf" has no preload function and no children.
// Every count is kept under one mutex: preload functions run on the loading
// thread.
#ifndef WY_RESOURCE_TEST_PRELOAD_FIXTURE_H
#define WY_RESOURCE_TEST_PRELOAD_FIXTURE_H

#include <gtest/gtest.h>
#include <dirent.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <wytest/files.h>
#include <wytest/log_capture.h>
#include "resource/resource.h"
#include "resource/resource_preloader.h"
#include "resource/resource_preloader_private.h"
#include "resource/resource_private.h"

namespace preloadtest
{
    // A preload function waits here while the gate is closed.
    class Gate
    {
    public:
        void Close()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Open = false;
            m_Entered = 0;
        }
        void Open()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Open = true;
            m_Cv.notify_all();
        }
        // True once a preload function has reached the gate (5 s at most).
        bool WaitEntered()
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            return m_Cv.wait_for(lock, std::chrono::seconds(5), [this] { return m_Entered > 0; });
        }
        void Pass()
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Entered++;
            m_Cv.notify_all();
            m_Cv.wait(lock, [this] { return m_Open; });
        }

    private:
        std::mutex m_Mutex;
        std::condition_variable m_Cv;
        bool m_Open = true;
        int m_Entered = 0;
    };

    struct Stats
    {
        std::mutex m_Mutex;
        std::map<std::string, int> m_Preloads;  // by name, run by a preloader (with hint information)
        std::map<std::string, int> m_Creates;
        std::map<std::string, int> m_Children;  // the parent's children after its preload hinted
        std::map<std::string, wyResource::Result> m_ChildResults; // last failed Get per child name
        std::vector<std::string> m_CreateOrder;
        int m_Destroys = 0;
        bool m_PreloadOnMainThread = false;
        pthread_t m_MainThread = pthread_self();

        int Preloads(const std::string& name) { std::lock_guard<std::mutex> l(m_Mutex); return m_Preloads[name]; }
        int Creates(const std::string& name) { std::lock_guard<std::mutex> l(m_Mutex); return m_Creates[name]; }
        int Children(const std::string& name) { std::lock_guard<std::mutex> l(m_Mutex); return m_Children[name]; }
        int TotalCreates()
        {
            std::lock_guard<std::mutex> l(m_Mutex);
            int n = 0;
            for (auto& e : m_Creates)
                n += e.second;
            return n;
        }
        int Destroys() { std::lock_guard<std::mutex> l(m_Mutex); return m_Destroys; }
    };

    struct TypeContext
    {
        Stats* m_Stats;
        Gate* m_Gate;
        bool m_Strict;
    };

    struct Node
    {
        std::string m_Content;
        std::vector<void*> m_Children;
    };

    inline std::vector<std::string> Lines(const void* buffer, uint32 size)
    {
        std::vector<std::string> lines;
        std::string text((const char*)buffer, size);
        size_t at = 0;
        while (at < text.size())
        {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

    inline int CountChildren(wyResource::PreloadHintInfo* info)
    {
        wyResource::ResourcePreloader* p = info->m_Preloader;
        WY_MUTEX_SCOPED_LOCK(p->m_Mutex);
        int n = 0;
        for (int32 c = p->m_Request[info->m_Parent].m_FirstChild; c >= 0; c = p->m_Request[c].m_NextSibling)
            ++n;
        return n;
    }

    inline wyResource::Result NodePreload(const wyResource::ResourcePreloadParams& params)
    {
        TypeContext* context = (TypeContext*)params.m_Context;
        std::vector<std::string> lines = Lines(params.m_Buffer, params.m_BufferSize);
        for (const std::string& line : lines)
        {
            if (line == "#gate")
                context->m_Gate->Pass();
            else if (!line.empty() && line[0] == '/')
                wyResource::PreloadHint(params.m_HintInfo, line.c_str());
        }
        bool preloader = params.m_HintInfo && params.m_HintInfo->m_Preloader;
        int children = preloader ? CountChildren(params.m_HintInfo) : 0;
        std::lock_guard<std::mutex> lock(context->m_Stats->m_Mutex);
        if (preloader)
        {
            context->m_Stats->m_Preloads[params.m_Name]++;
            context->m_Stats->m_Children[params.m_Name] = children;
        }
        if (pthread_equal(pthread_self(), context->m_Stats->m_MainThread) && preloader)
            context->m_Stats->m_PreloadOnMainThread = true;
        return wyResource::RESULT_OK;
    }

    inline wyResource::Result NodeCreate(const wyResource::ResourceCreateParams& params)
    {
        TypeContext* context = (TypeContext*)params.m_Context;
        {
            std::lock_guard<std::mutex> lock(context->m_Stats->m_Mutex);
            context->m_Stats->m_Creates[params.m_Name]++;
            context->m_Stats->m_CreateOrder.push_back(params.m_Name);
        }
        Node* node = new Node();
        node->m_Content.assign((const char*)params.m_Buffer, params.m_BufferSize);
        for (const std::string& line : Lines(params.m_Buffer, params.m_BufferSize))
        {
            if (line.empty() || line[0] != '/')
                continue;
            void* child = 0;
            wyResource::Result r = wyResource::Get(params.m_Factory, line.c_str(), &child);
            if (r == wyResource::RESULT_OK)
            {
                node->m_Children.push_back(child);
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(context->m_Stats->m_Mutex);
                context->m_Stats->m_ChildResults[line] = r;
            }
            if (context->m_Strict)
            {
                for (void* c : node->m_Children)
                    wyResource::Release(params.m_Factory, c);
                delete node;
                return r;
            }
        }
        params.m_Resource->m_Resource = node;
        return wyResource::RESULT_OK;
    }

    inline wyResource::Result NodeDestroy(const wyResource::ResourceDestroyParams& params)
    {
        TypeContext* context = (TypeContext*)params.m_Context;
        Node* node = (Node*)params.m_Resource->m_Resource;
        for (void* c : node->m_Children)
            wyResource::Release(params.m_Factory, c);
        delete node;
        std::lock_guard<std::mutex> lock(context->m_Stats->m_Mutex);
        context->m_Stats->m_Destroys++;
        return wyResource::RESULT_OK;
    }

    inline const std::string& ContentOf(void* resource)
    {
        return ((Node*)resource)->m_Content;
    }

    // The names of the process's threads.
    inline std::vector<std::string> ThreadNames()
    {
        std::vector<std::string> names;
        DIR* dir = opendir("/proc/self/task");
        if (!dir)
            return names;
        while (struct dirent* e = readdir(dir))
        {
            if (e->d_name[0] == '.')
                continue;
            std::string comm = wytest::ReadFile(std::string("/proc/self/task/") + e->d_name + "/comm");
            if (!comm.empty() && comm.back() == '\n')
                comm.pop_back();
            names.push_back(comm);
        }
        closedir(dir);
        return names;
    }

    inline int CountThreads(const std::string& name)
    {
        int n = 0;
        for (const std::string& t : ThreadNames())
            n += t == name;
        return n;
    }

    // Waits until count threads carry name (a new thread names itself once
    // it runs); false after 5 s.
    inline bool WaitThreads(const std::string& name, int count)
    {
        for (int i = 0; i < 5000; ++i)
        {
            if (CountThreads(name) == count)
                return true;
            usleep(1000);
        }
        return false;
    }

    // A factory over a fresh content folder with the test types registered.
    class PreloadTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Root = wytest::MakeTempDir("preload");
            ASSERT_FALSE(m_Root.empty());
            m_Node = TypeContext{&m_Stats, &m_Gate, false};
            m_Strict = TypeContext{&m_Stats, &m_Gate, true};
            m_Factory = MakeFactory(1024);
            ASSERT_TRUE(m_Factory != 0);
        }

        void TearDown() override
        {
            m_Gate.Open();
            if (m_Factory)
            {
                EXPECT_EQ(0u, m_Factory->m_Resources.Size()) << "the factory still holds resources";
                wyResource::DeleteFactory(m_Factory);
            }
            wytest::RemoveTree(m_Root);
        }

        // A factory over uri (default: the content folder) with the types.
        wyResource::HFactory MakeFactory(uint32 max_resources, std::string uri = std::string())
        {
            wyResource::NewFactoryParams params;
            params.m_MaxResources = max_resources;
            if (uri.empty())
                uri = "file:" + m_Root;
            wyResource::HFactory factory = wyResource::NewFactory(&params, uri.c_str());
            if (!factory)
                return 0;
            EXPECT_EQ(wyResource::RESULT_OK, wyResource::RegisterType(factory, "node", &m_Node, NodePreload,
                                                                      NodeCreate, NodeDestroy, 0));
            EXPECT_EQ(wyResource::RESULT_OK, wyResource::RegisterType(factory, "strict", &m_Strict, NodePreload,
                                                                      NodeCreate, NodeDestroy, 0));
            EXPECT_EQ(wyResource::RESULT_OK,
                      wyResource::RegisterType(factory, "leaf", &m_Node, 0, NodeCreate, NodeDestroy, 0));
            return factory;
        }

        // Writes content to name (absolute under the folder), making folders.
        void Write(const std::string& name, const std::string& content)
        {
            std::string path = m_Root + name;
            for (size_t i = m_Root.size() + 1; i < path.size(); ++i)
                if (path[i] == '/')
                    mkdir(path.substr(0, i).c_str(), 0700);
            ASSERT_TRUE(wytest::WriteFile(path, content)) << path;
        }

        // Updates until the root is done (at most about 10 s); its result.
        wyResource::Result Run(wyResource::HPreloader preloader, uint32 budget = 10000)
        {
            wyResource::Result r = wyResource::RESULT_PENDING;
            for (int i = 0; i < 1000 && r == wyResource::RESULT_PENDING; ++i)
                r = wyResource::UpdatePreloader(preloader, budget);
            return r;
        }

        std::string m_Root;
        Stats m_Stats;
        Gate m_Gate;
        TypeContext m_Node;
        TypeContext m_Strict;
        wyResource::HFactory m_Factory = 0;
    };
}

#endif
