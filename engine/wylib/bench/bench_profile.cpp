#include <benchmark/benchmark.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>

// One measured block (enter + leave) per iteration; a frame is closed every
// 8192 blocks so the sample array never runs out.
static void BM_ProfileScope(benchmark::State& state)
{
    wyProfile::Initialize(256, 16384, 128, 0);
    uint32 n = 0;
    for (auto _ : state)
    {
        {
            WY_PROFILE("Bench", "scope");
        }
        if (++n == 8192)
        {
            state.PauseTiming();
            wyProfile::Release(wyProfile::Begin());
            n = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    wyProfile::Finalize();
}
BENCHMARK(BM_ProfileScope);

// The same block while the profiler is paused: the cost a block pays when
// nothing is recorded.
static void BM_ProfileScopePaused(benchmark::State& state)
{
    wyProfile::Initialize(256, 16384, 128, 0);
    wyProfile::Pause(true);
    for (auto _ : state)
    {
        WY_PROFILE("BenchPaused", "scope");
    }
    wyProfile::Pause(false);
    wyProfile::Finalize();
}
BENCHMARK(BM_ProfileScopePaused);

static void BM_ProfileCounterHash(benchmark::State& state)
{
    wyProfile::Initialize(256, 16384, 128, 0);
    for (auto _ : state)
        wyProfile::AddCounterHash("Messages", 0x1234u, 1);
    wyProfile::Finalize();
}
BENCHMARK(BM_ProfileCounterHash);
