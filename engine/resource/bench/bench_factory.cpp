// Get and Release of a resource that is already loaded: the path every
// component takes when it shares a material, texture or prototype (canonical
// path, hash, table lookup, reference count).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <wylib/log.h>
#include <wytest/files.h>
#include "resource/resource.h"

namespace
{
    // Times Get and Release on one small file that stays loaded throughout. Create hands out the
    // address of this variable as the object and Destroy has nothing to free, so the type's own
    // functions add no cost and the file's content does not matter.
    int g_Object;

    wyResource::Result Create(const wyResource::ResourceCreateParams& params)
    {
        params.m_Resource->m_Resource = &g_Object;
        return wyResource::RESULT_OK;
    }

    wyResource::Result Destroy(const wyResource::ResourceDestroyParams&)
    {
        return wyResource::RESULT_OK;
    }
}

static void BM_GetShared(benchmark::State& state)
{
    wyLogSetlevel(WY_LOG_SEVERITY_ERROR);
    std::string folder = wytest::MakeTempDir("resource_bench");
    if (folder.empty())
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string name = "/materials/sprite.materialc";
    std::string path = folder + "/materials";
    mkdir(path.c_str(), 0700);
    path += "/sprite.materialc";
    FILE* f = fopen(path.c_str(), "wb");
    fputs("material", f);
    fclose(f);

    wyResource::NewFactoryParams params;
    wyResource::HFactory factory = wyResource::NewFactory(&params, ("file:" + folder).c_str());
    wyResource::RegisterType(factory, "materialc", 0, 0, Create, Destroy, 0);
    // This reference keeps the count from reaching zero: in the loop it goes from 1 to 2 and back.
    // Without it every Release would destroy the resource and every Get would load the file again.
    // It is released before DeleteFactory, which does not destroy loaded resources.
    void* held = 0;
    wyResource::Get(factory, name.c_str(), &held);
    for (auto _ : state)
    {
        void* r = 0;
        wyResource::Get(factory, name.c_str(), &r);
        benchmark::DoNotOptimize(r);
        wyResource::Release(factory, r);
    }
    wyResource::Release(factory, held);
    wyResource::DeleteFactory(factory);
    wytest::RemoveTree(folder);
}
BENCHMARK(BM_GetShared);
