// Test helpers for the factory: a temporary content folder, and small
// resource types that count their calls.
//
// Type "txt": the object holds a copy of the file's bytes.
// Type "dep": like "txt", but every line "@<name>" gets <name> with
// wyResource::Get while create runs (and releases it on destroy); after the
// Gets, create compares its own buffer with a copy taken first, so a nested
// fetch that touched the buffer shows. Content starting with "bad" makes
// create and recreate fail with RESULT_FORMAT_ERROR.
#ifndef WY_RESOURCE_TEST_FACTORY_FIXTURE_H
#define WY_RESOURCE_TEST_FACTORY_FIXTURE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wytest/files.h>
#include <wytest/log_capture.h>
#include "resource/resource.h"
#include "resource/resource_private.h"

namespace wytest
{
    // A temporary content folder, read by the factory as "file:<folder>".
    class ContentDir : public TempDir
    {
    public:
        ContentDir() : TempDir("wyresource") {}
        std::string Uri() const { return "file:" + Path(); }
    };

    struct TestResource
    {
        std::string m_Content;
        std::vector<void*> m_Dependencies;
        int m_Recreates;
    };

    struct TypeStats
    {
        TypeStats() { Reset(); }
        void Reset()
        {
            m_Preloads = m_Creates = m_Destroys = m_Recreates = m_NullBuffers = 0;
            m_BufferIntact = true;
            m_LastDependencyResult = wyResource::RESULT_OK;
        }
        int m_Preloads;
        int m_Creates;
        int m_Destroys;
        int m_Recreates;
        int m_NullBuffers;    // calls handed a null buffer (an empty file's must still point somewhere)
        bool m_BufferIntact;  // every create saw its own bytes unchanged after its Gets
        wyResource::Result m_LastDependencyResult;
    };

    inline bool StartsWithBad(const void* buffer, uint32 size)
    {
        return size >= 3 && memcmp(buffer, "bad", 3) == 0;
    }

    inline wyResource::Result TestPreload(const wyResource::ResourcePreloadParams& params)
    {
        TypeStats* stats = (TypeStats*)params.m_Context;
        stats->m_Preloads++;
        if (params.m_Buffer == 0)
            stats->m_NullBuffers++;
        return wyResource::RESULT_OK;
    }

    inline wyResource::Result TestCreate(const wyResource::ResourceCreateParams& params)
    {
        TypeStats* stats = (TypeStats*)params.m_Context;
        stats->m_Creates++;
        if (params.m_Buffer == 0)
            stats->m_NullBuffers++;
        if (StartsWithBad(params.m_Buffer, params.m_BufferSize))
            return wyResource::RESULT_FORMAT_ERROR;
        std::string before((const char*)params.m_Buffer, params.m_BufferSize);
        TestResource* resource = new TestResource();
        resource->m_Recreates = 0;

        // Dependencies: lines starting with '@'.
        size_t at = 0;
        while (at < before.size())
        {
            size_t end = before.find('\n', at);
            if (end == std::string::npos)
                end = before.size();
            if (before[at] == '@')
            {
                std::string name = before.substr(at + 1, end - at - 1);
                void* dependency = 0;
                wyResource::Result r = wyResource::Get(params.m_Factory, name.c_str(), &dependency);
                stats->m_LastDependencyResult = r;
                if (r != wyResource::RESULT_OK)
                {
                    for (void* d : resource->m_Dependencies)
                        wyResource::Release(params.m_Factory, d);
                    delete resource;
                    return r;
                }
                resource->m_Dependencies.push_back(dependency);
            }
            at = end + 1;
        }
        // The buffer must still hold this file's bytes after the nested Gets.
        if (params.m_BufferSize != before.size() || memcmp(params.m_Buffer, before.data(), before.size()) != 0)
            stats->m_BufferIntact = false;
        resource->m_Content.assign((const char*)params.m_Buffer, params.m_BufferSize);
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    inline wyResource::Result TestDestroy(const wyResource::ResourceDestroyParams& params)
    {
        ((TypeStats*)params.m_Context)->m_Destroys++;
        TestResource* resource = (TestResource*)params.m_Resource->m_Resource;
        for (void* d : resource->m_Dependencies)
            wyResource::Release(params.m_Factory, d);
        delete resource;
        return wyResource::RESULT_OK;
    }

    inline wyResource::Result TestRecreate(const wyResource::ResourceRecreateParams& params)
    {
        TypeStats* stats = (TypeStats*)params.m_Context;
        stats->m_Recreates++;
        if (params.m_Buffer == 0)
            stats->m_NullBuffers++;
        if (StartsWithBad(params.m_Buffer, params.m_BufferSize))
            return wyResource::RESULT_FORMAT_ERROR;
        TestResource* resource = (TestResource*)params.m_Resource->m_Resource;
        resource->m_Content.assign((const char*)params.m_Buffer, params.m_BufferSize);
        resource->m_Recreates++;
        return wyResource::RESULT_OK;
    }

    inline const std::string& ContentOf(void* resource)
    {
        return ((TestResource*)resource)->m_Content;
    }

    // A factory over a root with the "txt" (preload + recreate) and "dep"
    // types registered; "@resource" is free again after TearDown.
    class FactoryTest : public ::testing::Test
    {
    protected:
        void SetUp() override { m_Factory = 0; }
        void TearDown() override { wyResource::DeleteFactory(m_Factory); }

        wyResource::HFactory Make(const std::string& uri, uint32 flags = 0, uint32 max_resources = 1024,
                                  const void* builtins = 0, uint32 builtins_size = 0)
        {
            wyResource::NewFactoryParams params;
            params.m_Flags = flags;
            params.m_MaxResources = max_resources;
            params.m_BuiltinsArchive = builtins;
            params.m_BuiltinsArchiveSize = builtins_size;
            m_Factory = wyResource::NewFactory(&params, uri.c_str());
            if (m_Factory)
            {
                EXPECT_EQ(wyResource::RESULT_OK,
                          wyResource::RegisterType(m_Factory, "txt", &m_Txt, TestPreload, TestCreate, TestDestroy,
                                                   TestRecreate));
                EXPECT_EQ(wyResource::RESULT_OK, wyResource::RegisterType(m_Factory, "dep", &m_Dep, 0, TestCreate,
                                                                          TestDestroy, TestRecreate));
            }
            return m_Factory;
        }

        wyResource::HFactory m_Factory;
        TypeStats m_Txt;
        TypeStats m_Dep;
        ContentDir m_Dir;
    };
}

#endif
