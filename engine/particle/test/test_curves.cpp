// Curve evaluation and the 64-segment tables read per particle.
#include <math.h>

#include <gtest/gtest.h>

#include <particle/particle.h>

#include "particle/particle_private.h"

namespace
{
    wyParticleWBX::SplinePoint Point(float x, float y, float t_x, float t_y)
    {
        wyParticleWBX::SplinePoint p;
        p.m_X = x;
        p.m_Y = y;
        p.m_TX = t_x;
        p.m_TY = t_y;
        return p;
    }
}

TEST(ParticleCurves, HermiteMeetsItsEndsAndTangents)
{
    EXPECT_FLOAT_EQ(2.0f, wyParticle::Hermite(2.0f, 5.0f, 7.0f, -3.0f, 0.0f));
    EXPECT_FLOAT_EQ(5.0f, wyParticle::Hermite(2.0f, 5.0f, 7.0f, -3.0f, 1.0f));
    // Equal tangents of the chord's slope give the straight line.
    EXPECT_FLOAT_EQ(0.25f, wyParticle::Hermite(0.0f, 1.0f, 1.0f, 1.0f, 0.25f));
    // Flat tangents: the smoothstep midpoint.
    EXPECT_FLOAT_EQ(0.5f, wyParticle::Hermite(0.0f, 1.0f, 0.0f, 0.0f, 0.5f));
}

TEST(ParticleCurves, GetYPicksTheSegmentAndExtendsPastTheEnds)
{
    // A hump: up from (0, 0) to (0.5, 1), down to (1, 0), flat tangents.
    const wyParticleWBX::SplinePoint hump[] = {Point(0, 0, 1, 0), Point(0.5f, 1, 1, 0), Point(1, 0, 1, 0)};
    // One point: its tangent line.
    const wyParticleWBX::SplinePoint one[] = {Point(0.5f, 2, 1, 2)};
    // A line of slope 1 from (0, 0) to (1, 1).
    const wyParticleWBX::SplinePoint line[] = {Point(0, 0, 1, 1), Point(1, 1, 1, 1)};
    struct Case
    {
        const wyParticleWBX::SplinePoint* m_Points;
        uint32 m_Count;
        float m_X;
        float m_Y;
    };
    const Case cases[] = {
        {hump, 0, 0.5f, 0.0f},  // no points reads 0
        {one, 1, 1.0f, 3.0f},
        {one, 1, 0.0f, 1.0f},
        {hump, 3, 0.0f, 0.0f},
        {hump, 3, 0.25f, 0.5f}, // first segment, smoothstep midpoint
        {hump, 3, 0.5f, 1.0f},  // a point starts the next segment
        {hump, 3, 0.75f, 0.5f}, // second segment
        {hump, 3, 1.0f, 0.0f},
        {line, 2, 1.5f, 1.5f},  // beyond the last point the last segment goes on
        {line, 2, -0.5f, -0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.m_Y, wyParticle::GetY(c.m_Points, c.m_Count, c.m_X), 1e-6f)
            << "count " << c.m_Count << " x " << c.m_X;
    // Before the first point of a curve of three the last segment is used
    // (u negative), not the first.
    EXPECT_FLOAT_EQ(wyParticle::GetValue(hump, 1, -2.0f), wyParticle::GetY(hump, 3, -0.5f));
}

TEST(ParticleCurves, OnePointSamplesToAConstant)
{
    const wyParticleWBX::SplinePoint point = Point(0, 5, 1, 0);
    wyParticle::LinearSegment segments[wyParticle::PROPERTY_SEGMENT_COUNT];
    wyParticle::SampleProperty(&point, 1, segments);
    for (uint32 i = 0; i < wyParticle::PROPERTY_SEGMENT_COUNT; ++i)
    {
        EXPECT_FLOAT_EQ(i / 64.0f, segments[i].m_X) << i;
        EXPECT_FLOAT_EQ(5.0f, segments[i].m_Y) << i;
        EXPECT_FLOAT_EQ(0.0f, segments[i].m_K) << i;
    }
}

TEST(ParticleCurves, LineSamplesToItsValuesAndUnitSlope)
{
    const wyParticleWBX::SplinePoint line[] = {Point(0, 0, 1, 1), Point(1, 1, 1, 1)};
    wyParticle::Property property = {};
    wyParticle::SampleProperty(line, 2, property.m_Segments);
    for (uint32 i = 0; i < wyParticle::PROPERTY_SEGMENT_COUNT; ++i)
    {
        EXPECT_NEAR(i / 64.0f, property.m_Segments[i].m_Y, 1e-6f) << i;
        EXPECT_NEAR(1.0f, property.m_Segments[i].m_K, 1e-4f) << i;
    }
    // t = 1 reads segment 63 at its end: the curve's end value; beyond,
    // segment 63's line goes on.
    EXPECT_NEAR(1.0f, wyParticle::ReadProperty(property, 1.0f), 1e-5f);
    EXPECT_NEAR(1.5f, wyParticle::ReadProperty(property, 1.5f), 1e-4f);
    EXPECT_NEAR(0.3f, wyParticle::ReadProperty(property, 0.3f), 1e-5f);
}

TEST(ParticleCurves, NoPointsLeavesTheTableZero)
{
    wyParticle::LinearSegment segments[wyParticle::PROPERTY_SEGMENT_COUNT];
    for (wyParticle::LinearSegment& s : segments)
        s.m_X = s.m_Y = s.m_K = 0.0f;
    wyParticle::SampleProperty(0, 0, segments);
    for (uint32 i = 0; i < wyParticle::PROPERTY_SEGMENT_COUNT; ++i)
        EXPECT_EQ(0.0f, segments[i].m_Y + segments[i].m_K) << i;
}

// Each segment's value is its own index, so the value read names the
// segment used. Out-of-range parameters must never reach the integer
// conversion (undefined for 1e30 or NaN; UBSan checks the build).
TEST(ParticleCurves, TableReadClampsTheIndex)
{
    wyParticle::Property property = {};
    for (uint32 i = 0; i < wyParticle::PROPERTY_SEGMENT_COUNT; ++i)
    {
        property.m_Segments[i].m_X = i / 64.0f;
        property.m_Segments[i].m_Y = (float)i;
        property.m_Segments[i].m_K = 0.0f;
    }
    struct Case
    {
        float m_T;
        float m_Segment;
    };
    const Case cases[] = {
        {0.0f, 0},   {0.5f, 32},  {63.5f / 64.0f, 63}, {1.0f, 63}, {1.5f, 63},
        {-0.01f, 0}, // 64 t in (-1, 0) truncates to 0
        {-0.5f, 63}, {-1e30f, 63}, {1e30f, 63},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Segment, wyParticle::ReadProperty(property, c.m_T)) << "t " << c.m_T;

    // NaN reads segment 63 too; the value follows the NaN.
    property.m_Segments[63].m_K = 1.0f;
    EXPECT_TRUE(isnan(wyParticle::ReadProperty(property, NAN)));
    EXPECT_FLOAT_EQ(63.0f + (-0.5f - 63.0f / 64.0f), wyParticle::ReadProperty(property, -0.5f));
}
