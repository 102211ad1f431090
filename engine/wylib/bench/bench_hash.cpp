/*
 * Measures three ways of hashing the same text: as a buffer with a length, as a terminated string,
 * and incrementally in two pieces. Each benchmark sets the global recording flag from its second
 * argument before timing and turns it back on at the end, so that a run with recording off does
 * not affect the next one.
 */
#include <benchmark/benchmark.h>
#include <string>
#include <wylib/hash.h>
#include <wylib/wylib.h>

// range(0): input size in bytes; range(1): 1 records reverse texts (debug
// mode and the flag on), 0 hashes with recording switched off.
static void SetRecording(benchmark::State& state)
{
    wyLib::SetDebugMode(true);
    wyHashEnableReverseHash(state.range(1) != 0);
}

static std::string MakeInput(size_t size)
{
    std::string text(size, 'x');
    // Only letters are written, so no zero byte ends the text early for wyHashString64, which is
    // given no length.
    for (size_t i = 0; i < size; ++i)
        text[i] = (char)('a' + i % 26);
    return text;
}

static void BM_HashBuffer64(benchmark::State& state)
{
    SetRecording(state);
    std::string text = MakeInput((size_t)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(wyHashBuffer64(text.data(), (uint32)text.size()));
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    wyHashEnableReverseHash(true);
}

static void BM_HashString64(benchmark::State& state)
{
    SetRecording(state);
    std::string text = MakeInput((size_t)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(wyHashString64(text.c_str()));
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    wyHashEnableReverseHash(true);
}

static void BM_HashIncremental64(benchmark::State& state)
{
    SetRecording(state);
    std::string text = MakeInput((size_t)state.range(0));
    size_t half = text.size() / 2;
    for (auto _ : state)
    {
        HashState64 s;
        wyHashInit64(&s, state.range(1) != 0);
        wyHashUpdateBuffer64(&s, text.data(), (uint32)half);
        // The second piece takes whatever the halving left, so an odd size would lose no byte.
        wyHashUpdateBuffer64(&s, text.data() + half, (uint32)(text.size() - half));
        benchmark::DoNotOptimize(wyHashFinal64(&s));
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    wyHashEnableReverseHash(true);
}

// Four sizes times two recording modes give eight runs per benchmark.
#define WY_HASH_SIZES ArgsProduct({{8, 64, 1024, 65536}, {0, 1}})
BENCHMARK(BM_HashBuffer64)->WY_HASH_SIZES;
BENCHMARK(BM_HashString64)->WY_HASH_SIZES;
BENCHMARK(BM_HashIncremental64)->WY_HASH_SIZES;
