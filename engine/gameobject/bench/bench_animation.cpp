// The animation kind's per-frame update: 10,000 looping number animations,
// one per instance of a collection of that capacity.
#include <benchmark/benchmark.h>

#include <gameobject/animation.h>
#include <gameobject/gameobject.h>

using namespace wyGameObject;

// Setup and teardown stay outside the timed loop, and looping playback keeps animations from
// finishing, so each iteration updates the same number of records.
static void BM_AnimationUpdate(benchmark::State& state)
{
    const uint32 count = 10000;
    Register* reg = NewRegister();
    RegisterComponentType(reg, GetAnimationComponentType(1));
    SortComponentTypes(reg);
    Collection* collection = NewCollection("bench", nullptr, reg, count);
    for (uint32 i = 0; i < count; ++i)
    {
        Instance* instance = New(collection, nullptr);
        // Component id 0 addresses the instance's own transform. Durations run from 1.0 s to 1.099
        // s (i % 100 = 99), so the animations drift out of step.
        Animate(collection, instance, 0, PROP_POSITION_X, PLAYBACK_LOOP_PINGPONG, PropertyVar(10.0),
                wyEasing::Curve(wyEasing::TYPE_INOUTQUAD), 1.0f + 0.001f * (float)(i % 100), 0.0f, 0, 0, 0);
    }
    UpdateContext context;
    context.m_DT = 1.0f / 60.0f;
    for (auto _ : state)
        Update(collection, &context);
    state.counters["animations"] = (double)GetAnimationCount(collection);
    // This only marks the collection; the register's PostUpdate below destroys it.
    DeleteCollection(collection);
    PostUpdate(reg);
    DeleteRegister(reg);
}
BENCHMARK(BM_AnimationUpdate)->Unit(benchmark::kMicrosecond);
