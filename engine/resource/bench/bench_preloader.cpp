// Preloading throughput: 1,000 small files from a folder, as trees of at
// most 191 requests (a preloader's limit with its root), against getting
// the same files one by one on the main thread. Items are leaf resources;
// compare items_per_second between the three. The argument is the size of
// each leaf file in bytes (1 KB and 64 KB).
//
//   BM_PreloadTreesInTurn     one preloader at a time, 10 ms budget per update
//   BM_PreloadTreesTogether   all preloaders alive, updated in turn (1 ms each)
//   BM_GetOneByOne            wyResource::Get of each file, then Release
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <wytest/files.h>
#include "resource/resource.h"
#include "resource/resource_preloader.h"

namespace
{
    // Loads the same leaf files through preloaded trees and through plain Get calls, and times
    // both. GetContent writes the leaves and the tree files that list them, one name per line;
    // MakeFactory registers a type for each. TreePreload announces the listed children to the
    // preloader, and TreeCreate then takes a reference to each, which TreeDestroy gives back. Each
    // iteration ends with everything released, so the next one has to load the files again.
    const int LEAF_COUNT = 1000;
    // Children per tree: the root plus these fill at most 191 requests.
    const int LEAVES_PER_TREE = 190;

    struct Content
    {
        std::string m_Dir;
        std::vector<std::string> m_Leaves;
        std::vector<std::string> m_Roots;
    };

    void WriteFile(const std::string& path, const std::string& data)
    {
        if (!wytest::WriteFile(path, data))
            abort();
    }

    // Each folder is written once per run and removed when it ends.
    const Content& GetContent(int leaf_size)
    {
        static std::map<int, Content> contents;
        // A std::map does not move its elements when others are added, so references returned for
        // one size stay good after another size is built. A non-empty m_Dir marks an entry as
        // already filled.
        Content& content = contents[leaf_size];
        if (!content.m_Dir.empty())
            return content;
        content.m_Dir = wytest::MakeTempDir("bench_preload");
        if (content.m_Dir.empty())
            abort();
        wytest::RemoveAtExit(content.m_Dir);
        mkdir((content.m_Dir + "/l").c_str(), 0700);
        std::string tree;
        for (int i = 0; i < LEAF_COUNT; ++i)
        {
            std::string name = "/l/" + std::to_string(i) + ".leaf";
            WriteFile(content.m_Dir + name, std::string((size_t)leaf_size, (char)('a' + i % 26)));
            content.m_Leaves.push_back(name);
            tree += name + "\n";
            // Closes a tree at every 190th leaf and at the last one. 1000 leaves give five trees
            // of 190 and a sixth of 50, and no leaf is in two trees.
            if ((i + 1) % LEAVES_PER_TREE == 0 || i + 1 == LEAF_COUNT)
            {
                std::string root = "/t" + std::to_string(content.m_Roots.size()) + ".tree";
                WriteFile(content.m_Dir + root, tree);
                content.m_Roots.push_back(root);
                tree.clear();
            }
        }
        return content;
    }

    // Splits at newlines and drops empty lines; a last line without a newline still counts.
    // "a\n\nb" gives "a" and "b": at moves from 0 to 2, 3 and then 5, past the size of 4, which
    // ends the loop.
    std::vector<std::string> Lines(const void* buffer, uint32 size)
    {
        std::vector<std::string> lines;
        const char* text = (const char*)buffer;
        uint32 at = 0;
        while (at < size)
        {
            uint32 end = at;
            while (end < size && text[end] != '\n')
                ++end;
            if (end > at)
                lines.push_back(std::string(text + at, end - at));
            at = end + 1;
        }
        return lines;
    }

    wyResource::Result TreePreload(const wyResource::ResourcePreloadParams& params)
    {
        for (const std::string& line : Lines(params.m_Buffer, params.m_BufferSize))
            wyResource::PreloadHint(params.m_HintInfo, line.c_str());
        return wyResource::RESULT_OK;
    }

    struct Tree
    {
        std::vector<void*> m_Children;
    };

    // Each successful Get adds one reference that the Tree owns. A child that fails to load is
    // left out of m_Children, so TreeDestroy releases exactly the references taken here.
    wyResource::Result TreeCreate(const wyResource::ResourceCreateParams& params)
    {
        Tree* tree = new Tree();
        for (const std::string& line : Lines(params.m_Buffer, params.m_BufferSize))
        {
            void* child = 0;
            if (wyResource::Get(params.m_Factory, line.c_str(), &child) == wyResource::RESULT_OK)
                tree->m_Children.push_back(child);
        }
        params.m_Resource->m_Resource = tree;
        return wyResource::RESULT_OK;
    }

    wyResource::Result TreeDestroy(const wyResource::ResourceDestroyParams& params)
    {
        Tree* tree = (Tree*)params.m_Resource->m_Resource;
        for (void* child : tree->m_Children)
            wyResource::Release(params.m_Factory, child);
        delete tree;
        return wyResource::RESULT_OK;
    }

    // A leaf keeps a copy of its bytes.
    wyResource::Result LeafCreate(const wyResource::ResourceCreateParams& params)
    {
        // The copy is needed because m_Buffer is valid only during this call. An empty file still
        // asks for one byte, since malloc(0) may return null.
        void* copy = malloc(params.m_BufferSize ? params.m_BufferSize : 1);
        memcpy(copy, params.m_Buffer, params.m_BufferSize);
        params.m_Resource->m_Resource = copy;
        return wyResource::RESULT_OK;
    }

    wyResource::Result LeafDestroy(const wyResource::ResourceDestroyParams& params)
    {
        free(params.m_Resource->m_Resource);
        return wyResource::RESULT_OK;
    }

    wyResource::HFactory MakeFactory(const Content& content)
    {
        wyResource::NewFactoryParams params;
        // BM_PreloadTreesTogether needs the most room, with 1000 leaves and 6 trees loaded at the
        // same time.
        params.m_MaxResources = 2048;
        std::string uri = "file:" + content.m_Dir;
        wyResource::HFactory factory = wyResource::NewFactory(&params, uri.c_str());
        if (!factory)
            abort();
        wyResource::RegisterType(factory, "tree", 0, TreePreload, TreeCreate, TreeDestroy, 0);
        wyResource::RegisterType(factory, "leaf", 0, 0, LeafCreate, LeafDestroy, 0);
        return factory;
    }

    void BM_PreloadTreesInTurn(benchmark::State& state)
    {
        const Content& content = GetContent((int)state.range(0));
        wyResource::HFactory factory = MakeFactory(content);
        for (auto _ : state)
        {
            for (const std::string& root : content.m_Roots)
            {
                wyResource::HPreloader preloader = wyResource::NewPreloader(factory, root.c_str());
                // The budget is in microseconds. Any result other than RESULT_PENDING ends the
                // wait, a failure included.
                while (wyResource::UpdatePreloader(preloader, 10000) == wyResource::RESULT_PENDING)
                {
                }
                // Deleting the preloader releases the tree.
                wyResource::DeletePreloader(preloader);
            }
        }
        // Tree files are not counted as items, which keeps the rate comparable with
        // BM_GetOneByOne, where none are loaded.
        state.SetItemsProcessed(state.iterations() * LEAF_COUNT);
        wyResource::DeleteFactory(factory);
    }
    // Real time is used because CPU time of the main thread would leave out waiting and work done
    // on a loading thread. The arguments amount to 1,024,000 and 65,536,000 bytes of leaves per
    // iteration.
    BENCHMARK(BM_PreloadTreesInTurn)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_PreloadTreesTogether(benchmark::State& state)
    {
        const Content& content = GetContent((int)state.range(0));
        wyResource::HFactory factory = MakeFactory(content);
        std::vector<wyResource::HPreloader> preloaders;
        for (auto _ : state)
        {
            for (const std::string& root : content.m_Roots)
                preloaders.push_back(wyResource::NewPreloader(factory, root.c_str()));
            bool pending = true;
            while (pending)
            {
                pending = false;
                // The |= operator evaluates its right side every time, so each preloader gets its
                // update in every round; a short-circuiting || would stop at the first pending
                // one.
                for (wyResource::HPreloader p : preloaders)
                    pending |= wyResource::UpdatePreloader(p, 1000) == wyResource::RESULT_PENDING;
            }
            for (wyResource::HPreloader p : preloaders)
                wyResource::DeletePreloader(p);
            preloaders.clear();
        }
        state.SetItemsProcessed(state.iterations() * LEAF_COUNT);
        wyResource::DeleteFactory(factory);
    }
    BENCHMARK(BM_PreloadTreesTogether)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_GetOneByOne(benchmark::State& state)
    {
        const Content& content = GetContent((int)state.range(0));
        wyResource::HFactory factory = MakeFactory(content);
        std::vector<void*> loaded(content.m_Leaves.size());
        for (auto _ : state)
        {
            for (size_t i = 0; i < content.m_Leaves.size(); ++i)
                if (wyResource::Get(factory, content.m_Leaves[i].c_str(), &loaded[i]) != wyResource::RESULT_OK)
                    abort();
            // Releasing starts only after all leaves are loaded, so they are all in memory
            // together, as in BM_PreloadTreesTogether. Each leaf's only reference goes here, which
            // runs LeafDestroy.
            for (void* resource : loaded)
                wyResource::Release(factory, resource);
        }
        state.SetItemsProcessed(state.iterations() * LEAF_COUNT);
        wyResource::DeleteFactory(factory);
    }
    BENCHMARK(BM_GetOneByOne)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
}
