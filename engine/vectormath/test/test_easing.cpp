// wyEasing: the built-in table against known samples, evaluation and
// clamping, and custom curves.
#include <gtest/gtest.h>
#include <vectormath/easing.h>

namespace
{
    // One curve with its expected values, in the order of SAMPLES.
    struct Row
    {
        wyEasing::Type m_Type;
        float m_Values[7]; // samples 0, 16, 31, 32, 47, 62, 63
    };

    // Sample k of the 64 stands for t = k / 63. Both ends, their neighbourhood and the two samples
    // either side of the middle are covered; for the linear curve sample 16 is 16 / 63 = 0.2540,
    // and for the quadratic one that value squared, 0.0645.
    const int SAMPLES[7] = {0, 16, 31, 32, 47, 62, 63};

    const Row ROWS[] = {
        {wyEasing::TYPE_LINEAR, {0, 0.2540f, 0.4921f, 0.5079f, 0.7460f, 0.9841f, 1}},
        {wyEasing::TYPE_INQUAD, {0, 0.0645f, 0.2421f, 0.2580f, 0.5566f, 0.9685f, 1}},
        {wyEasing::TYPE_OUTINQUAD, {0, 0.3789f, 0.4999f, 0.5001f, 0.6211f, 0.9688f, 1}},
        {wyEasing::TYPE_INEXPO, {0, 0.0047f, 0.0286f, 0.0320f, 0.1710f, 0.8948f, 1}},
        {wyEasing::TYPE_INELASTIC, {0, -0.0057f, -0.0103f, -0.0210f, 0.0981f, 0.8468f, 1}},
        {wyEasing::TYPE_OUTBACK, {0, 0.8253f, 1.0850f, 1.0901f, 1.0655f, 1.0004f, 1}},
        {wyEasing::TYPE_INOUTBACK, {0, -0.0992f, 0.4566f, 0.5434f, 1.0992f, 1.0013f, 1}},
        {wyEasing::TYPE_INBOUNCE, {0, 0.0231f, 0.2394f, 0.2284f, 0.5122f, 0.9981f, 1}},
    };
}

TEST(EasingTest, TableRowsMatchTheirFormulas)
{
    // The expected values are written to four decimals, so 5e-5 allows just their rounding.
    for (const Row& row : ROWS)
        for (int k = 0; k < 7; ++k)
            EXPECT_NEAR(row.m_Values[k], wyEasing::EASING_LOOKUP[row.m_Type][SAMPLES[k]], 5e-5)
                << "type " << row.m_Type << " sample " << SAMPLES[k];

    // The two OUTIN rows with rules of their own.
    EXPECT_NEAR(0.6130f, wyEasing::EASING_LOOKUP[wyEasing::TYPE_OUTINELASTIC][1], 5e-5);
    EXPECT_NEAR(1.2445f, wyEasing::EASING_LOOKUP[wyEasing::TYPE_OUTINELASTIC][62], 5e-5);
    EXPECT_NEAR(0.2863f, wyEasing::EASING_LOOKUP[wyEasing::TYPE_OUTINBOUNCE][15], 5e-5);
    EXPECT_NEAR(0.7449f, wyEasing::EASING_LOOKUP[wyEasing::TYPE_OUTINBOUNCE][45], 5e-5);
}

TEST(EasingTest, EveryBuiltInCurveRunsFromZeroToOneAndClamps)
{
    // TYPE_FLOAT_VECTOR has to stay outside this range, because GetValue dies when given that type
    // without a curve.
    for (int type = 0; type < wyEasing::TYPE_COUNT; ++type)
    {
        wyEasing::Type t = (wyEasing::Type)type;
        // The end samples are compared exactly: the clamped results below rest on them.
        EXPECT_EQ(0.0f, wyEasing::EASING_LOOKUP[type][0]) << type;
        EXPECT_EQ(1.0f, wyEasing::EASING_LOOKUP[type][63]) << type;
        EXPECT_EQ(0.0f, wyEasing::GetValue(t, 0.0f)) << type;
        EXPECT_EQ(1.0f, wyEasing::GetValue(t, 1.0f)) << type;
        EXPECT_EQ(wyEasing::GetValue(t, 0.0f), wyEasing::GetValue(t, -0.5f)) << type;
        EXPECT_EQ(wyEasing::GetValue(t, 1.0f), wyEasing::GetValue(t, 7.0f)) << type;
        EXPECT_EQ(wyEasing::GetValue(t, 0.3f), wyEasing::GetValue(wyEasing::Curve(t), 0.3f)) << type;
    }
    // Interpolated between samples 15 and 16.
    EXPECT_NEAR(0.25f, wyEasing::GetValue(wyEasing::TYPE_LINEAR, 0.25f), 1e-6);
    // Overshoot and undershoot survive the table.
    EXPECT_GT(wyEasing::GetValue(wyEasing::TYPE_OUTBACK, 0.6f), 1.0f);
    EXPECT_LT(wyEasing::GetValue(wyEasing::TYPE_INBACK, 0.3f), 0.0f);
}

// A curve of n samples is read at position t * (n - 1). With {0, 10, 4} and t = 0.75 that is 1.5,
// halfway from 10 to 4, hence 7. One sample gives a constant, no samples give 0, and t outside
// 0..1 is clamped.
TEST(EasingTest, CustomCurvesInterpolateTheirOwnSamples)
{
    // m_Values has room for three samples, so m_Size must not exceed 3.
    struct Case
    {
        int m_Size;
        float m_Values[3];
        float m_T;
        float m_Expected;
    } cases[] = {
        {2, {0, 10}, 0.25f, 2.5f},
        {2, {0, 10}, 1.0f, 10.0f},
        {2, {0, 10}, -1.0f, 0.0f},
        {2, {0, 10}, 3.0f, 10.0f},
        {3, {0, 10, 4}, 0.75f, 7.0f},
        {1, {3}, 0.0f, 3.0f},
        {1, {3}, 0.6f, 3.0f},
        {1, {3}, 2.0f, 3.0f},
        {0, {}, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
    {
        wyVMath::FloatVector* v = wyVMath::NewFloatVector(c.m_Size);
        for (int i = 0; i < c.m_Size; ++i)
            v->values[i] = c.m_Values[i];
        wyEasing::Curve curve(wyEasing::TYPE_FLOAT_VECTOR);
        curve.vector = v;
        EXPECT_NEAR(c.m_Expected, wyEasing::GetValue(curve, c.m_T), 1e-6) << c.m_Size << " at " << c.m_T;
        // The curve still points at v, so this must come after its last evaluation.
        wyVMath::DeleteFloatVector(v);
    }
}

TEST(EasingDeathTest, FloatVectorTypeHasNoBuiltInRow)
{
    // The statement runs in a child process; "type" must appear in what it prints to stderr as it
    // dies.
    EXPECT_DEATH(wyEasing::GetValue(wyEasing::TYPE_FLOAT_VECTOR, 0.5f), "type");
}
