#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>
#include <wylib/lz4.h>

// Decompression throughput on one file, to set beside `lz4 -b9 FILE` (the
// tool's in-memory benchmark, level 9 like CompressBuffer). The file is
// WY_BENCH_LZ4_FILE, or this program itself. Bytes per second count the
// decompressed bytes, as the tool does.
namespace
{
    std::vector<uint8> ReadFile(const char* path)
    {
        std::vector<uint8> bytes;
        FILE* f = fopen(path, "rb");
        if (!f)
            return bytes;
        uint8 buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(f);
        return bytes;
    }
}

static void BM_LZ4DecompressFile(benchmark::State& state)
{
    const char* path = getenv("WY_BENCH_LZ4_FILE");
    std::vector<uint8> content = ReadFile(path ? path : "/proc/self/exe");
    if (content.empty())
    {
        state.SkipWithError("cannot read the benchmark file");
        return;
    }
    int bound = 0;
    wyLZ4::MaxCompressedSize((int)content.size(), &bound);
    std::vector<uint8> packed(bound);
    int packed_size = 0;
    wyLZ4::CompressBuffer(content.data(), (uint32)content.size(), packed.data(), &packed_size);
    std::vector<uint8> out(content.size());
    for (auto _ : state)
    {
        wyLZ4::Result r = wyLZ4::DecompressBufferFast(packed.data(), (uint32)packed_size, out.data(), (uint32)out.size());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)content.size());
    state.counters["ratio"] = (double)content.size() / packed_size;
}
BENCHMARK(BM_LZ4DecompressFile);
