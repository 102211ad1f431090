// The overlay's layout of a busy frame: 1,000 samples over 20 scopes and 50
// names each, into a sink that only counts, so what is measured is the
// walk, the totals table and the formatting the overlay does per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <profilerender/profile_render.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>

namespace
{
    // The context is the benchmark's 64-bit item counter. The text callback adds to the same one,
    // so the total is rectangles and texts together.
    void CountRect(void* context, float, float, float, float, const Vectormath::Aos::Vector4&)
    {
        ++*(uint64_t*)context;
    }
    void CountText(void* context, float, float, const Vectormath::Aos::Vector4&, const char*)
    {
        ++*(uint64_t*)context;
    }
}

static void BM_LayoutBusyFrame(benchmark::State& state)
{
    wyProfile::Initialize(256, 16384, 128, 0);
    wyProfile::Release(wyProfile::Begin());
    std::vector<std::string> scope_names, sample_names;
    for (int i = 0; i < 20; ++i)
        scope_names.push_back("BenchScope" + std::to_string(i));
    for (int i = 0; i < 50; ++i)
        sample_names.push_back("sample" + std::to_string(i));
    std::vector<wyProfile::Scope*> scopes;
    for (const std::string& n : scope_names)
        scopes.push_back(wyProfile::AllocateScope(wyProfile::Internalize(n.c_str())));
    for (uint32 i = 0; i < 1000; ++i)
    {
        wyProfile::Sample* s = wyProfile::AllocateSample();
        // The scope changes with every sample and the name after every 20, so i = 0 to 999 gives
        // each of the 20 x 50 pairs exactly once. No two samples share a total, and the totals
        // table must grow from 256 to 512 to 1024 entries in each call.
        s->m_Scope = scopes[i % scopes.size()];
        s->m_Name = wyProfile::Internalize(sample_names[(i / scopes.size()) % sample_names.size()].c_str());
        // A start every 16 ticks with a length of 12 leaves gaps, so no sample lies inside
        // another.
        s->m_Start = i * 16;
        s->m_Elapsed = 12;
    }
    for (int i = 0; i < 32; ++i)
        wyProfile::AddCounter("bench_counter", 1);
    wyProfile::Profile* profile = wyProfile::Begin();

    uint64_t items = 0;
    wyProfileRender::Sink sink;
    sink.m_Context = &items;
    sink.m_Rectangle = CountRect;
    sink.m_Text = CountText;
    for (auto _ : state)
        wyProfileRender::Layout(profile, 1280.0f, 720.0f, sink);
    // The counter runs on over all iterations, so it is divided by their number to give the items
    // of one frame.
    state.counters["items/frame"] = (double)items / (double)state.iterations();
    wyProfile::Release(profile);
    wyProfile::Finalize();
}
BENCHMARK(BM_LayoutBusyFrame);
