/*
 * Times single Vectormath operations with Google Benchmark. Each benchmark builds its inputs
 * before the timed loop, so only the operation and the DoNotOptimize barriers are measured.
 */
#include <benchmark/benchmark.h>
#include <vectormath/transform.h>

using namespace Vectormath::Aos;

// Builds translation * rotation * scale, so the axis columns have lengths 1, 2 and 3. The axis is
// normalised here because Quat::rotation does not do it.
static Matrix4 SampleMatrix(float k)
{
    return Matrix4(Quat::rotation(0.3f + k, normalize(Vector3(1, 2, 3))), Vector3(k, 2, -1)) * Matrix4::scale(Vector3(1, 2, 3));
}

static void BM_Matrix4Multiply(benchmark::State& state)
{
    Matrix4 a = SampleMatrix(0.1f), b = SampleMatrix(0.2f);
    for (auto _ : state)
    {
        // Makes the compiler treat the input as changed, so the product cannot be folded or moved
        // out of the loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Matrix4 c = a * b;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Matrix4Multiply);

static void BM_Matrix4Inverse(benchmark::State& state)
{
    Matrix4 a = SampleMatrix(0.1f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a);
        Matrix4 c = inverse(a);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Matrix4Inverse);

static void BM_Matrix4OrthoInverse(benchmark::State& state)
{
    // No scale here: orthoInverse transposes the 3x3 part, which inverts only a pure rotation.
    Matrix4 a = Matrix4(Quat::rotationY(0.4f), Vector3(1, 2, 3));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a);
        Matrix4 c = orthoInverse(a);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Matrix4OrthoInverse);

// The per-instance step of a transform hierarchy update.
static void BM_MulNoScaleZ(benchmark::State& state)
{
    Matrix4 a = SampleMatrix(0.1f), b = SampleMatrix(0.2f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        // Column 2 of a has length 3, so the normalising branch runs.
        Matrix4 c = wyTransform::MulNoScaleZ(a, b);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_MulNoScaleZ);

static void BM_QuatSlerp(benchmark::State& state)
{
    // The dot product is about 0.62, so slerp takes the acosf/sinf path without flipping the
    // start.
    Quat a = Quat::rotationX(0.3f), b = Quat::rotation(2.0f, normalize(Vector3(1, 1, 0)));
    float t = 0.37f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(t);
        Quat q = slerp(t, a, b);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_QuatSlerp);
