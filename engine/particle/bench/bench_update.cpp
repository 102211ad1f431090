// The per-frame cost of Update with vertex output: 64 instances of the
// fountain effect, 1,000 particles each, reported in particles per second.
#include <stdio.h>

#include <vector>

#include <benchmark/benchmark.h>

#include <particle/particle.h>
#include <wylib/log.h>

namespace
{
    // Together 64 * 1,000 = 64,000 particles, which need 64,000 * 6 * 20 = 7,680,000 bytes of
    // vertices.
    const uint32 INSTANCES = 64;
    const uint32 PARTICLES_PER_INSTANCE = 1000;

    // Returns the whole file, or an empty vector when it cannot be opened, which the caller
    // reports as a missing fixture.
    std::vector<unsigned char> ReadFountain()
    {
        std::vector<unsigned char> bytes;
        FILE* f = fopen(WY_PARTICLE_BENCH_FOUNTAIN, "rb");
        if (!f)
            return bytes;
        unsigned char chunk[4096];
        size_t n;
        // The last chunk is usually short, so only the n bytes actually read are appended.
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
        return bytes;
    }

    void BM_UpdateWithVertices(benchmark::State& state)
    {
        std::vector<unsigned char> bytes = ReadFountain();
        // The size is tested first because NewPrototype must not get a null buffer, and data() of
        // an empty vector may be null.
        wyParticle::Prototype* prototype =
            bytes.empty() ? 0 : wyParticle::NewPrototype(bytes.data(), (uint32)bytes.size());
        if (!prototype)
        {
            // After SkipWithError the function must return without entering the timed loop.
            state.SkipWithError("missing fountain fixture");
            return;
        }
        const uint32 max_particles = INSTANCES * PARTICLES_PER_INSTANCE;
        wyParticle::Context* context = wyParticle::CreateContext(INSTANCES, max_particles);
        wyParticle::HInstance instances[INSTANCES];
        for (uint32 i = 0; i < INSTANCES; ++i)
        {
            instances[i] = wyParticle::CreateInstance(context, prototype, 0);
            wyParticle::SetPosition(context, instances[i], wyParticle::Point3((float)i * 10.0f, 0.0f, 0.0f));
            wyParticle::StartInstance(context, instances[i]);
        }
        std::vector<unsigned char> buffer(wyParticle::GetVertexBufferSize(max_particles));
        uint32 size = 0;
        // Until every emitter holds its full 1,000 particles.
        for (int frame = 0; frame < 120; ++frame)
            wyParticle::Update(context, 1.0f / 60.0f, buffer.data(), (uint32)buffer.size(), &size, 0);
        // The 120 steps above simulate 2 seconds outside the timing, so only the steady state is
        // measured.
        for (auto _ : state)
        {
            wyParticle::Update(context, 1.0f / 60.0f, buffer.data(), (uint32)buffer.size(), &size, 0);
            benchmark::DoNotOptimize(buffer.data());
        }
        state.counters["vertices"] = (double)(size / sizeof(wyParticle::Vertex));
        // size holds the bytes of the last Update. With every particle drawn, 7,680,000 / 20 =
        // 384,000 vertices, and / 6 = 64,000 particles; that count stands for every iteration.
        state.SetItemsProcessed((int64_t)state.iterations() * (size / sizeof(wyParticle::Vertex) / 6));
        // Instances go first: the prototype may be freed only when none plays it, and
        // DestroyContext warns about any that are left.
        for (uint32 i = 0; i < INSTANCES; ++i)
            wyParticle::DestroyInstance(context, instances[i]);
        wyParticle::DestroyContext(context);
        wyParticle::DeletePrototype(prototype);
    }
    BENCHMARK(BM_UpdateWithVertices)->Unit(benchmark::kMillisecond);
}
