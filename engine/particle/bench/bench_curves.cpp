// The curve read every particle makes per frame: one table index and one
// multiply-add, beside evaluating the Hermite curve it was sampled from.
#include <benchmark/benchmark.h>

#include <particle/particle.h>

#include "particle/particle_private.h"

namespace
{
    const uint32 PARTICLES = 1024;

    // The data the three benchmarks share: four control points, the table sampled from them and
    // the parameters to read at. The points must be filled before SampleProperty runs.
    struct Curve
    {
        Curve()
        {
            const float xs[] = {0.0f, 0.3f, 0.7f, 1.0f};
            const float ys[] = {0.0f, 1.0f, 0.4f, 0.0f};
            for (uint32 i = 0; i < 4; ++i)
            {
                m_Points[i].m_X = xs[i];
                m_Points[i].m_Y = ys[i];
                m_Points[i].m_TX = 1.0f;
                m_Points[i].m_TY = 0.5f;
            }
            wyParticle::SampleProperty(m_Points, 4, m_Property.m_Segments);
            // SampleProperty receives the segments only, so the spread has to be set here.
            m_Property.m_Spread = 0.0f;
            // Parameters run from 0 to 1023/1024, so 64 t stays below 64 and each segment serves
            // 16 of them; i = 512 gives t = 0.5 and segment 32.
            for (uint32 i = 0; i < PARTICLES; ++i)
                m_T[i] = (float)i / (float)PARTICLES;
        }
        wyParticleWBX::SplinePoint m_Points[4];
        wyParticle::Property m_Property;
        float m_T[PARTICLES];
    };

    // Built on the first call, which each benchmark makes before its timed loop, so sampling the
    // shared table is not measured.
    const Curve& TheCurve()
    {
        static Curve curve;
        return curve;
    }

    void BM_ReadSampledTable(benchmark::State& state)
    {
        const Curve& c = TheCurve();
        for (auto _ : state)
        {
            float sum = 0.0f;
            for (uint32 i = 0; i < PARTICLES; ++i)
                sum += wyParticle::ReadProperty(c.m_Property, c.m_T[i]);
            // Using the sum keeps the compiler from dropping the reads whose cost is measured.
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * PARTICLES);
    }
    BENCHMARK(BM_ReadSampledTable);

    // Uses the same points and parameters as the table benchmark and counts items the same way, so
    // the two rates compare directly.
    void BM_EvaluateHermiteCurve(benchmark::State& state)
    {
        const Curve& c = TheCurve();
        for (auto _ : state)
        {
            float sum = 0.0f;
            for (uint32 i = 0; i < PARTICLES; ++i)
                sum += wyParticle::GetY(c.m_Points, 4, c.m_T[i]);
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * PARTICLES);
    }
    BENCHMARK(BM_EvaluateHermiteCurve);

    // Loading a prototype samples every curve: 65 evaluations per table.
    void BM_SampleProperty(benchmark::State& state)
    {
        const Curve& c = TheCurve();
        // A local table, so the shared one that the read benchmark uses stays as it was built.
        wyParticle::LinearSegment segments[wyParticle::PROPERTY_SEGMENT_COUNT];
        for (auto _ : state)
        {
            wyParticle::SampleProperty(c.m_Points, 4, segments);
            benchmark::DoNotOptimize(segments);
        }
    }
    BENCHMARK(BM_SampleProperty);
}
