// Per-frame work of a component with constant overrides: folding four
// overrides into its batch hash, checking them for changes, and an element
// write through the vector property helper.
#include <benchmark/benchmark.h>

#include <wylib/hash.h>

#include "gamesys/components/comp_private.h"

using namespace wyGameSystem;
using namespace Vectormath::Aos;

// Fills the array to its capacity, so the loop bound and the final count are the same constant.
// names has four entries, so that constant must not exceed 4. Slot i gets i in all four elements:
// "c2" in slot 2 becomes (2, 2, 2, 2).
static void FillConstants(CompRenderConstants& constants)
{
    const char* names[] = {"tint", "c1", "c2", "c3"};
    for (uint32 i = 0; i < MAX_COMP_RENDER_CONSTANTS; ++i)
    {
        constants.m_Constants[i].m_NameHash = wyHashString64(names[i]);
        constants.m_Constants[i].m_Value = Vector4((float)i);
    }
    constants.m_ConstantCount = MAX_COMP_RENDER_CONSTANTS;
}

static void BM_ReHashFourConstants(benchmark::State& state)
{
    CompRenderConstants constants;
    FillConstants(constants);
    for (auto _ : state)
    {
        // A fresh state per iteration keeps the final hash to one fold of the four constants.
        HashState32 hash;
        wyHashInit32(&hash, false);
        ReHashRenderConstants(&constants, &hash);
        benchmark::DoNotOptimize(wyHashFinal32(&hash));
    }
}
BENCHMARK(BM_ReHashFourConstants);

static void BM_ConstantsUpdatedCheck(benchmark::State& state)
{
    CompRenderConstants constants;
    FillConstants(constants);
    HashState32 hash;
    wyHashInit32(&hash, false);
    // Hashed once before the timed loop; the loop itself does nothing but the check.
    ReHashRenderConstants(&constants, &hash);
    for (auto _ : state)
        benchmark::DoNotOptimize(AreRenderConstantsUpdated(&constants));
}
BENCHMARK(BM_ConstantsUpdatedCheck);

static void BM_SetVectorElement(benchmark::State& state)
{
    const PropVector4 color(wyHashString64("color"), wyHashString64("color.x"), wyHashString64("color.y"),
                            wyHashString64("color.z"), wyHashString64("color.w"), false);
    // Matches the last element hash in color, not the whole-vector one, so value is a single
    // number.
    const uint64 id = wyHashString64("color.w");
    const wyGameObject::PropertyVar value(0.5f);
    Vector4 target(1.0f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SetProperty(id, value, target, color));
        // Tells the compiler memory may be read here, which guards against dropping the repeated
        // store.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetVectorElement);
