// The per-frame transform update over a few thousand instances: all roots,
// and trees of fan-out 4 (seven levels) and 64 (three levels).
#include <benchmark/benchmark.h>

#include <gameobject/gameobject.h>

using namespace wyGameObject;

namespace
{
    struct Scene
    {
        Register* m_Register;
        Collection* m_Collection;

        // count instances; each one's parent is the instance fanout places before it.
        Scene(uint32 count, uint32 fanout)
        {
            m_Register = NewRegister();
            m_Collection = NewCollection("bench", nullptr, m_Register, count);
            Instance** all = new Instance*[count];
            for (uint32 i = 0; i < count; ++i)
            {
                all[i] = New(m_Collection, nullptr);
                SetPosition(all[i], Point3(0.1f * (float)(i % 7), 0.2f, 0.0f));
                SetRotation(all[i], Quat::rotationZ(0.01f * (float)i));
                SetScale(all[i], 1.0f + 0.001f * (float)(i % 5));
                if (fanout && i >= fanout)
                    SetParent(all[i], all[(i - fanout) / fanout]);
            }
            delete[] all;
        }
        ~Scene() { DeleteRegister(m_Register); }
    };
}

static void BM_UpdateTransforms(benchmark::State& state)
{
    Scene scene((uint32)state.range(0), (uint32)state.range(1));
    for (auto _ : state)
    {
        UpdateTransforms(scene.m_Collection);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Flat (no parents), a tree of fan-out 4, and a tree of fan-out 64.
BENCHMARK(BM_UpdateTransforms)->Args({4096, 0})->Args({4096, 4})->Args({4096, 64});

// 10,000 instances five levels deep (2,000 chains of five) in a collection
// made for exactly 10,000.
static void BM_UpdateTransformsFiveDeep(benchmark::State& state)
{
    const uint32 count = 10000, chains = 2000;
    Register* reg = NewRegister();
    Collection* collection = NewCollection("bench_deep", nullptr, reg, count);
    Instance** all = new Instance*[count];
    for (uint32 i = 0; i < count; ++i)
    {
        all[i] = New(collection, nullptr);
        SetPosition(all[i], Point3(0.1f, 0.2f * (float)(i % 3), 0.3f));
        SetRotation(all[i], Quat::rotationY(0.001f * (float)i));
        SetScale(all[i], 1.0f + 0.01f * (float)(i % 4));
        if (i >= chains)
            SetParent(all[i], all[i - chains]);
    }
    delete[] all;
    for (auto _ : state)
    {
        UpdateTransforms(collection);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    DeleteRegister(reg);
}
BENCHMARK(BM_UpdateTransformsFiveDeep);
