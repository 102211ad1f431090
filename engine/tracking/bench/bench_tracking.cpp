// The analytics work of one frame: an update with nothing due, and an
// update that takes one queued event into its batch.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>
#include <tracking/tracking.h>
#include <wylib/configfile.h>
#include <wytest/temp.h>

namespace
{
    // A tracking run saving into a temporary folder. Its first update asks
    // for the configuration at a loopback port no one listens on; the
    // failure's back-off then keeps it from asking again, as no update
    // lets time pass.
    struct Run
    {
        Run()
        {
            m_Folder = wytest::MakeTempDir("bench_tracking");
            setenv("WY_SAVE_HOME", m_Folder.c_str(), 1);
            const char* text = "[tracking]\napp_id = bench\nurl = http://localhost:9/config\n";
            wyConfigFile::LoadFromBuffer(text, (uint32)strlen(text), 0, 0, &m_Config);
            m_Tracking = wyTracking::New(m_Config);
            wyTracking::Start(m_Tracking, "bench", "1.0");
        }
        ~Run()
        {
            wyTracking::Delete(m_Tracking);
            wyConfigFile::Delete(m_Config);
            if (!m_Folder.empty())
                wytest::RemoveTree(m_Folder);
            unsetenv("WY_SAVE_HOME");
        }
        std::string m_Folder;
        wyConfigFile::HConfig m_Config = 0;
        wyTracking::Context* m_Tracking = 0;
    };
}

// Every frame's cost while nothing is due: draining an empty socket and the
// script's timers.
static void BM_UpdateIdle(benchmark::State& state)
{
    Run run;
    for (auto _ : state)
        wyTracking::Update(run.m_Tracking, 0.0f);
}
BENCHMARK(BM_UpdateIdle);

// Posting one event and taking it into a batch. Batches are emptied every
// 400 events so that none is dropped for want of room.
static void BM_PostAndInsertEvent(benchmark::State& state)
{
    int queued = 0;
    Run* run = new Run();
    for (auto _ : state)
    {
        wyTracking::PostSimpleEvent(run->m_Tracking, "@Invoke");
        wyTracking::Update(run->m_Tracking, 0.0f);
        if (++queued == 400)
        {
            state.PauseTiming();
            delete run;
            run = new Run();
            queued = 0;
            state.ResumeTiming();
        }
    }
    delete run;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndInsertEvent);
