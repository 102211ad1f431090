/*
 * Measures message posting and dispatching through a socket, first on one thread and then with
 * several posting threads feeding one dispatcher. Messages carry a small payload, and the Sum
 * callback reads it so that the delivered data is really used.
 */
#include <benchmark/benchmark.h>
#include <atomic>
#include <wylib/message.h>
#include <wylib/thread.h>

namespace
{
    struct Payload
    {
        uint64 m_Value[4];
    };

    // Needs no lock: both benchmarks call Dispatch on the benchmark thread, and the posters never
    // touch it.
    uint64 g_Sink;

    void Sum(wyMessage::Message* m, void*)
    {
        g_Sink += ((const Payload*)m->m_Data)->m_Value[0];
    }

    const int BATCH = 256;

    struct PosterArgs
    {
        wyMessage::HSocket m_Socket;
        uint32 m_Count;
        std::atomic<uint32>* m_Done;
    };

    void PostMany(void* arg)
    {
        PosterArgs* a = (PosterArgs*)arg;
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = a->m_Socket;
        Payload p = {{1, 2, 3, 4}};
        for (uint32 i = 0; i < a->m_Count; ++i)
            wyMessage::Post(0, &receiver, 1, 0, 0, &p, sizeof(p), 0);
        ++*a->m_Done;
    }
}

// One thread posts a batch of 32-byte messages, then dispatches it.
static void BM_MessagePostDispatch(benchmark::State& state)
{
    wyMessage::HSocket socket = 0;
    wyMessage::NewSocket("bench_single", &socket);
    wyMessage::URL receiver;
    wyMessage::ResetURL(receiver);
    receiver.m_Socket = socket;
    Payload p = {{1, 2, 3, 4}};
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
            wyMessage::Post(0, &receiver, 1, 0, 0, &p, sizeof(p), 0);
        benchmark::DoNotOptimize(wyMessage::Dispatch(socket, Sum, 0));
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    wyMessage::DeleteSocket(socket);
}
BENCHMARK(BM_MessagePostDispatch);

// Four threads post while the benchmark thread dispatches until all arrived.
static void BM_MessageFourPosters(benchmark::State& state)
{
    wyMessage::HSocket socket = 0;
    wyMessage::NewSocket("bench_four", &socket);
    const uint32 per_poster = 20000;
    for (auto _ : state)
    {
        std::atomic<uint32> done(0);
        // The posters hold pointers to these arguments and to done, so the joins below must come
        // before the iteration's scope ends.
        PosterArgs args[4];
        wyThread::Thread threads[4];
        for (int i = 0; i < 4; ++i)
        {
            args[i] = {socket, per_poster, &done};
            threads[i] = wyThread::New(PostMany, 0, &args[i], "bench_poster");
        }
        uint32 total = 0;
        // Dispatch returns how many messages it handled, possibly none yet, so this spins until 4
        // * 20000 = 80000 have been counted.
        while (total < 4 * per_poster)
            total += wyMessage::Dispatch(socket, Sum, 0);
        for (wyThread::Thread t : threads)
            wyThread::Join(t);
    }
    state.SetItemsProcessed(state.iterations() * 4 * per_poster);
    wyMessage::DeleteSocket(socket);
}
// Wall-clock time is used because much of the work happens on the poster threads, which the
// benchmark thread's own CPU time would leave out.
BENCHMARK(BM_MessageFourPosters)->UseRealTime()->Unit(benchmark::kMillisecond);
