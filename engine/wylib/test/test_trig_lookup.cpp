#include <math.h>
#include <gtest/gtest.h>

#include "wylib/trig_lookup.h"

TEST(TrigLookup, TableHoldsTheCosineSamples)
{
    for (uint32 k = 0; k < wyTrigLookup::COS_TABLE_SIZE; ++k)
        EXPECT_NEAR(wyTrigLookup::COS_TABLE[k], cos(2.0 * M_PI * k / 128.0), 1e-7) << k;
}

TEST(TrigLookup, CosAndSinFollowTheExactFunctionsOverSeveralTurns)
{
    for (float x = -20.0f; x <= 20.0f; x += 0.01f)
    {
        EXPECT_NEAR(wyTrigLookup::Cos(x), cosf(x), 4e-4f) << x;
        EXPECT_NEAR(wyTrigLookup::Sin(x), sinf(x), 4e-4f) << x;
    }
}

TEST(TrigLookup, StepsTruncateTowardZeroAndWrapAtThirtyTwoBits)
{
    struct Case { float x; int32 steps; };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 10430},     // 10430.378 truncated
        {-1.0f, -10430},   // toward zero, not down
        {(float)M_PI, 32768},
        // 1e6 rad = 10430378350.47 steps; its low 32 bits as a signed value.
        {1e6f, (int32)(uint32)(uint64)(int64)(1e6 * 10430.378350470453)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wyTrigLookup::AngleToSteps(c.x), c.steps) << c.x;
}

// Values whose conversion to an integer would be undefined must be guarded;
// the sanitizer build turns a missing guard into a failure.
TEST(TrigLookup, NonFiniteAndHugeAnglesAreGuarded)
{
    const float nan = NAN;
    const float inf = INFINITY;
    EXPECT_EQ(wyTrigLookup::AngleToSteps(nan), 0);
    EXPECT_EQ(wyTrigLookup::AngleToSteps(inf), 0);
    EXPECT_EQ(wyTrigLookup::AngleToSteps(-inf), 0);
    EXPECT_FLOAT_EQ(wyTrigLookup::Cos(nan), 1.0f);
    EXPECT_FLOAT_EQ(wyTrigLookup::Cos(inf), 1.0f);
    EXPECT_NEAR(wyTrigLookup::Sin(nan), 0.0f, 1e-6f);
    EXPECT_NEAR(wyTrigLookup::Sin(-inf), 0.0f, 1e-6f);
    // 1e30 is beyond the 64-bit range once scaled: reduced by whole turns first.
    const float huge[] = {1e30f, -1e30f, 3.4e38f};
    for (float x : huge)
    {
        const double reduced = fmod((double)x, 2.0 * M_PI);
        EXPECT_EQ(wyTrigLookup::AngleToSteps(x), (int32)(reduced * 10430.378350470453)) << x;
        EXPECT_NEAR(wyTrigLookup::Cos(x), cos(reduced), 4e-4) << x;
    }
}
