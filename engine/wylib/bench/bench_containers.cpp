/*
 * Measures inserting into and reading from the 64-bit hash table, and refilling an array. Capacity
 * is reserved before timing starts, and one container serves all iterations of a run, emptied
 * rather than rebuilt.
 */
#include <benchmark/benchmark.h>
#include <wylib/array.h>
#include <wylib/hashtable.h>

static void BM_HashTableInsert(benchmark::State& state)
{
    uint32 n = (uint32)state.range(0);
    wyHashTable64<uint32> t;
    t.SetCapacity(n / 2 + 1, n);
    for (auto _ : state)
    {
        t.Clear();
        // Multiplication by an odd constant modulo 2^64 maps distinct i to distinct keys, so each
        // pass stores n different keys.
        for (uint32 i = 0; i < n; ++i)
            t.Put((uint64)i * 0x9e3779b97f4a7c15ull, i);
        benchmark::DoNotOptimize(t.m_Count);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashTableInsert)->Arg(1024)->Arg(65536);

static void BM_HashTableLookup(benchmark::State& state)
{
    uint32 n = (uint32)state.range(0);
    wyHashTable64<uint32> t;
    t.SetCapacity(n / 2 + 1, n);
    for (uint32 i = 0; i < n; ++i)
        t.Put((uint64)i * 0x9e3779b97f4a7c15ull, i);
    uint32 i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(t.Get((uint64)i * 0x9e3779b97f4a7c15ull));
        // Wrapping at n keeps each lookup on a stored key, so misses are not measured.
        i = (i + 1) % n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashTableLookup)->Arg(1024)->Arg(65536);

static void BM_ArrayPush(benchmark::State& state)
{
    uint32 n = (uint32)state.range(0);
    wyArray<uint64> a;
    a.SetCapacity(n);
    for (auto _ : state)
    {
        a.SetSize(0);
        for (uint32 i = 0; i < n; ++i)
            a.Push(i);
        benchmark::DoNotOptimize(a.Begin());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayPush)->Arg(4096);
