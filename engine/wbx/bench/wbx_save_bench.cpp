// Encoding time by nesting depth: a chain of Node messages (one child each)
// 1 to 31 levels deep. Each sub-message is sized once, so the time grows
// with the depth, not with 2 to the depth.
#include <benchmark/benchmark.h>
#include <string.h>
#include <vector>

#include "wbx/wbx_codec.h"
#include "wbx_test/codec.wbx.h"

static void BM_WBXEncodeNested(benchmark::State& state)
{
    const uint32 levels = (uint32)state.range(0);
    std::vector<wyCodecTest::Node> chain(levels);
    memset(chain.data(), 0, levels * sizeof(wyCodecTest::Node));
    for (uint32 i = 0; i < levels; ++i)
    {
        chain[i].m_Value = (int32)i;
        if (i + 1 < levels)
        {
            chain[i].m_Children.m_Data = &chain[i + 1];
            chain[i].m_Children.m_ArrayCount = 1;
        }
    }
    wyArray<uint8> out;
    out.SetCapacity(4096);
    for (auto _ : state)
    {
        if (wyWBX::SaveMessageToArray(&chain[0], wyCodecTest::Node::m_WBXDescriptor, out) != wyWBX::RESULT_OK)
        {
            state.SkipWithError("encoding failed");
            return;
        }
        benchmark::DoNotOptimize(out.Begin());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * out.Size());
    state.counters["bytes"] = (double)out.Size();
}
BENCHMARK(BM_WBXEncodeNested)->DenseRange(1, 31, 5);
