// Type lookups run per posted message (by hash) and per script message
// conversion (by name).
#include <benchmark/benchmark.h>

#include "wbx/wbx.h"
#include <wylib/hash.h>

namespace
{
    void BM_GetDescriptorFromHash(benchmark::State& state)
    {
        // Registration comes before the timed loop, in both benchmarks, so either can run alone.
        wyWBX::RegisterAllTypes();
        // The hashes are computed up front to keep hashing out of the timing. The four entries let
        // i & 3 cycle through them: 0, 1, 2, 3, 0.
        uint64 hashes[] = {wyHashString64("point3"), wyHashString64("quat"), wyHashString64("matrix4"),
                           wyHashString64("not_registered")};
        uint32 i = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(wyWBX::GetDescriptorFromHash(hashes[i & 3]));
            ++i;
        }
    }
    BENCHMARK(BM_GetDescriptorFromHash);

    void BM_GetDescriptorByName(benchmark::State& state)
    {
        wyWBX::RegisterAllTypes();
        for (auto _ : state)
            benchmark::DoNotOptimize(wyWBX::GetDescriptor("vector4"));
    }
    BENCHMARK(BM_GetDescriptorByName);
}
