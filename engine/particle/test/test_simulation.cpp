// Particle simulation: the age sort, the life curves and the modifiers.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include "sim_fixture.h"

using namespace wyParticle;
using particle_test::SetCurve;
using particle_test::Sim;

namespace
{
    // A particle at position p with velocity v, spread factor 0.
    Particle MakeParticle(const Point3& p, const Vector3& v)
    {
        Particle particle;
        // Also clears the fields not set below, the spread factor among them. The rotations are
        // set afterwards because an all-zero quaternion is not a rotation.
        memset((void*)&particle, 0, sizeof(particle));
        particle.m_Position = p;
        particle.m_Velocity = v;
        particle.m_Rotation = Quat::identity();
        particle.m_SourceRotation = Quat::identity();
        particle.m_MaxLifeTime = 1.0f;
        particle.m_ooMaxLifeTime = 1.0f;
        particle.m_TimeLeft = 1.0f;
        return particle;
    }

    // The curve table the Apply functions take, indexed by modifier key, with constant curves for
    // magnitude and range.
    struct Modifier
    {
        // The spread belongs to the magnitude alone. A particle sees magnitude + spread x its own
        // spread factor.
        Modifier(float magnitude, float max_distance, float spread = 0.0f)
        {
            SetCurve(&m_Table[wyParticleWBX::MODIFIER_KEY_MAGNITUDE], magnitude, spread);
            SetCurve(&m_Table[wyParticleWBX::MODIFIER_KEY_MAX_DISTANCE], max_distance);
        }
        Property m_Table[wyParticleWBX::MODIFIER_KEY_COUNT];
    };

    // A particle array outside any emitter, so that a single modifier or Simulate can be run
    // without spawning.
    struct Particles
    {
        // Room for all particles is reserved at the start. The tests add no more than that, so
        // references returned by Add stay valid across later adds.
        explicit Particles(uint32 capacity) { m_Array.SetCapacity(capacity); }
        Particle& Add(const Point3& p, const Vector3& v)
        {
            m_Array.Push(MakeParticle(p, v));
            return m_Array[m_Array.Size() - 1];
        }
        const Vector3& V(uint32 i) { return m_Array[i].m_Velocity; }
        wyArray<Particle> m_Array;
    };

    // Compares axis by axis. A tolerance of 0 demands equality, which is used where a modifier
    // must leave a particle alone.
    void ExpectVector(const Vector3& expected, const Vector3& actual, float tolerance, const char* what)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(expected[i], actual[i], tolerance) << what << " axis " << i;
    }
}

TEST(ParticleModifier, AccelerationAlongTheRotatedUp)
{
    Particles ps(2);
    // The starting velocity along X shows that the acceleration is added to the velocity and does
    // not replace it.
    ps.Add(Point3(0.0f), Vector3(1.0f, 0.0f, 0.0f));
    Particle& spread = ps.Add(Point3(0.0f), Vector3(0.0f));
    spread.m_SpreadFactor = -1.0f;
    Modifier m(10.0f, 0.0f, 4.0f);
    // Magnitude 10 (6 for the particle at spread -1), scale 2, half a second.
    ApplyAcceleration(ps.m_Array, m.m_Table, Quat::identity(), 2.0f, 0.0f, 0.5f);
    ExpectVector(Vector3(1.0f, 10.0f, 0.0f), ps.V(0), 1e-5f, "identity");
    ExpectVector(Vector3(0.0f, 6.0f, 0.0f), ps.V(1), 1e-5f, "spread");
    // A quarter turn about Z points "up" along -X.
    ApplyAcceleration(ps.m_Array, m.m_Table, Quat::rotationZ(1.5707963f), 1.0f, 0.0f, 1.0f);
    // This call adds 10 x 1 x 1 along -X, so x goes from 1 to -9, while y keeps the 10 of the
    // first call.
    ExpectVector(Vector3(-9.0f, 10.0f, 0.0f), ps.V(0), 1e-4f, "rotated");
}

TEST(ParticleModifier, DragIsCappedAtAFullStop)
{
    struct Case
    {
        float m_Magnitude, m_Dt;
        uint32 m_UseDirection;
        Vector3 m_Expected;
    };
    // The velocity (4, 6, 8) is multiplied by 1 - k, where k is magnitude x dt but at most 1.
    // Without the cap, 100 would turn the particle round at 99 times its speed. With a direction
    // only the part along it is braked, so y and z stay as they are.
    const Case cases[] = {
        {0.5f, 1.0f, 0, Vector3(2.0f, 3.0f, 4.0f)},  // k = 0.5
        {4.0f, 0.25f, 0, Vector3(0.0f)},             // m dt = 1: stops
        {100.0f, 1.0f, 0, Vector3(0.0f)},            // capped, never reverses
        {100.0f, 1.0f, 1, Vector3(0.0f, 6.0f, 8.0f)}, // only along the X axis
    };
    for (const Case& c : cases)
    {
        Particles ps(1);
        ps.Add(Point3(0.0f), Vector3(4.0f, 6.0f, 8.0f));
        Modifier m(c.m_Magnitude, 0.0f);
        wyParticleWBX::Modifier schema;
        // The fields not set here must be zero, since ApplyDrag reads the schema record as well as
        // the curves.
        memset(&schema, 0, sizeof(schema));
        schema.m_UseDirection = c.m_UseDirection;
        ApplyDrag(ps.m_Array, m.m_Table, &schema, Quat::identity(), 0.0f, c.m_Dt);
        ExpectVector(c.m_Expected, ps.V(0), 1e-5f, "drag");
    }
}

TEST(ParticleModifier, RadialPushesAwayWithinRange)
{
    Particles ps(4);
    // Its offset from the centre (1, 1, 1) is (2, -1, -1), of length 2.45. The next particle is at
    // (-1, 4, -1), of length 4.24, just outside the range of 4.
    ps.Add(Point3(3.0f, 0.0f, 0.0f), Vector3(0.0f));  // in range 4 (2 x scale 2)
    ps.Add(Point3(0.0f, 5.0f, 0.0f), Vector3(0.0f));  // beyond it
    Particle& at = ps.Add(Point3(1.0f, 1.0f, 1.0f), Vector3(0.0f)); // at the centre
    // There is no direction away from the centre here, so the particle's own rotation decides. It
    // is turned a quarter to tell that case from a fixed world Y.
    at.m_Rotation = Quat::rotationZ(1.5707963f);
    Modifier m(3.0f, 2.0f);
    ApplyRadial(ps.m_Array, m.m_Table, Point3(1.0f, 1.0f, 1.0f), 2.0f, 0.0f, 0.5f);
    // The scale multiplies the magnitude as well as the range: 3 x 2 x 0.5 s = 3, along the
    // normalized offset.
    ExpectVector(Vector3(3.0f, 0.0f, 0.0f) * 0.0f + normalize(Vector3(2.0f, -1.0f, -1.0f)) * 3.0f, ps.V(0), 1e-5f,
                 "in range");
    ExpectVector(Vector3(0.0f), ps.V(1), 0.0f, "out of range");
    // Exactly at the centre: along its own rotated Y, here -X.
    ExpectVector(Vector3(-3.0f, 0.0f, 0.0f), ps.V(2), 1e-5f, "centre");

    // MAX_DISTANCE 0 reaches only a particle exactly at the position.
    Particles zero(2);
    zero.Add(Point3(0.0f), Vector3(0.0f));
    // A thousandth away is already out of range, so a distance of 0 does not mean unlimited.
    zero.Add(Point3(0.001f, 0.0f, 0.0f), Vector3(0.0f));
    Modifier point(1.0f, 0.0f);
    ApplyRadial(zero.m_Array, point.m_Table, Point3(0.0f), 1.0f, 0.0f, 1.0f);
    ExpectVector(Vector3(0.0f, 1.0f, 0.0f), zero.V(0), 1e-6f, "exact");
    ExpectVector(Vector3(0.0f), zero.V(1), 0.0f, "beside");
}

TEST(ParticleModifier, VortexTurnsAboutTheAxis)
{
    Particles ps(4);
    // With the identity rotation the axis is Z, and Z x X = +Y. The push is 2 x 1 s whatever the
    // distance, as long as it is in range.
    ps.Add(Point3(2.0f, 0.0f, 0.0f), Vector3(0.0f));  // turned towards +Y
    // On the axis there is no offset to turn, so a fixed direction is used. The -X expected here
    // equals Z x Y, as if the particle stood out along Y.
    ps.Add(Point3(0.0f, 0.0f, 5.0f), Vector3(0.0f));  // on the axis: -X
    ps.Add(Point3(0.0f, 20.0f, 0.0f), Vector3(0.0f)); // beyond range 10
    Modifier m(2.0f, 10.0f);
    ApplyVortex(ps.m_Array, m.m_Table, Point3(0.0f), Quat::identity(), 1.0f, 0.0f, 1.0f);
    ExpectVector(Vector3(0.0f, 2.0f, 0.0f), ps.V(0), 1e-6f, "off axis");
    ExpectVector(Vector3(-2.0f, 0.0f, 0.0f), ps.V(1), 1e-6f, "on axis");
    ExpectVector(Vector3(0.0f), ps.V(2), 0.0f, "out of range");
}

TEST(ParticleModifier, PositionInTheParticlesSpace)
{
    Sim sim("two_emitters");
    // "fire" sits at (1, 2, 3) in a world-space emitter; a modifier at
    // (1, 0, 0) of it, instance scaled by 2 (z unscaled) and moved.
    wyParticleWBX::Modifier modifier;
    // Everything but the position is zero, so the result depends on the offsets and the instance
    // transform only.
    memset(&modifier, 0, sizeof(modifier));
    modifier.m_Position.m_X = 1.0f;
    SetScale(sim.m_Context, sim.m_Handle, 2.0f);
    SetPosition(sim.m_Context, sim.m_Handle, Point3(10.0f, 0.0f, 0.0f));
    // Emitter and modifier positions add up to (2, 2, 3). Scaling x and y by 2 gives (4, 4, 3),
    // and the instance position makes it (14, 4, 3).
    Point3 p = CalculateModifierPosition(sim.m_Instance, sim.m_Schema, &modifier);
    EXPECT_FLOAT_EQ(14.0f, p.getX());
    EXPECT_FLOAT_EQ(4.0f, p.getY());
    EXPECT_FLOAT_EQ(3.0f, p.getZ());
    // An emitter-space emitter keeps it in instance space.
    sim.m_Schema->m_Space = wyParticleWBX::EMISSION_SPACE_EMITTER;
    // Just 1 + 1 = 2 in x: neither the instance's scale nor its position is applied, as those come
    // in when the vertices are written.
    p = CalculateModifierPosition(sim.m_Instance, sim.m_Schema, &modifier);
    EXPECT_FLOAT_EQ(2.0f, p.getX());
}

TEST(ParticleSimulate, LifeCurvesWithClampedColour)
{
    Sim sim;
    EmitterPrototype* ep = sim.m_EmitterPrototype;
    SetCurve(&ep->m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_SCALE], 3.0f);
    SetCurve(&ep->m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_RED], 2.0f);     // above 1
    SetCurve(&ep->m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_GREEN], -1.0f);  // below 0
    SetCurve(&ep->m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_BLUE], NAN);     // undefined
    SetCurve(&ep->m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_ALPHA], 0.5f);
    SetCurve(&ep->m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_ROTATION], 180.0f);
    Particles ps(1);
    Particle& p = ps.Add(Point3(0.0f), Vector3(0.0f));
    // The curves multiply this colour before the clamp: red 0.8 x 2 = 1.6 becomes 1, green -0.8
    // becomes 0, the undefined blue becomes 0, and alpha 0.8 x 0.5 = 0.4 passes unchanged.
    p.m_SourceColor = Vector4(0.8f, 0.8f, 0.8f, 0.8f);
    Simulate(ps.m_Array, ep);
    const Particle& q = ps.m_Array[0];
    EXPECT_EQ(3.0f, q.m_Scale);
    EXPECT_EQ(1.0f, q.m_Color.getX());
    EXPECT_EQ(0.0f, q.m_Color.getY());
    EXPECT_EQ(0.0f, q.m_Color.getZ());
    EXPECT_FLOAT_EQ(0.4f, q.m_Color.getW());
    // Half a turn about Z, from the table cosine.
    EXPECT_NEAR(1.0f, fabsf(q.m_Rotation.getZ()), 1e-3f);
    EXPECT_NEAR(0.0f, q.m_Rotation.getW(), 1e-3f);
}

TEST(ParticleSimulate, LifeParameterFollowsTheTimeLeft)
{
    Sim sim;
    // Scale rises linearly with the life parameter.
    Property* scale = &sim.m_EmitterPrototype->m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_SCALE];
    // Each segment starts on the line y = x and has slope 1, so the scale that comes out is the
    // life parameter itself.
    for (uint32 i = 0; i < PROPERTY_SEGMENT_COUNT; ++i)
    {
        scale->m_Segments[i].m_X = (float)i / 64.0f;
        scale->m_Segments[i].m_Y = (float)i / 64.0f;
        scale->m_Segments[i].m_K = 1.0f;
    }
    Particles ps(2);
    Particle& a = ps.Add(Point3(0.0f), Vector3(0.0f));
    // One of four seconds left gives the parameter 1 - 1 x 0.25 = 0.75.
    a.m_MaxLifeTime = 4.0f;
    a.m_ooMaxLifeTime = 0.25f;
    a.m_TimeLeft = 1.0f;
    Particle& b = ps.Add(Point3(0.0f), Vector3(0.0f));
    b.m_MaxLifeTime = 0.0f; // no life: parameter 0
    // The plain product of 0 and infinity is NaN, so a particle without life needs its own case to
    // arrive at 0.
    b.m_ooMaxLifeTime = INFINITY;
    b.m_TimeLeft = 0.0f;
    Simulate(ps.m_Array, sim.m_EmitterPrototype);
    EXPECT_FLOAT_EQ(0.75f, ps.m_Array[0].m_Scale);
    EXPECT_FLOAT_EQ(0.0f, ps.m_Array[1].m_Scale);
}

TEST(ParticleSort, MostTimeLeftFirstThenIndex)
{
    struct Case
    {
        float m_MaxLife;
        float m_TimeLeft[4];
        uint32 m_Order[4]; // original indices after the sort
    };
    // In the last row 5 lies beyond the life time of 1 and sorts to the front, NaN also goes ahead
    // of 0.5, and -1 comes last. Ties keep the array order, so the result is fully determined.
    const Case cases[] = {
        {2.0f, {0.5f, 1.5f, 1.0f, 2.0f}, {3, 1, 2, 0}},
        {2.0f, {1.0f, 1.0f, 0.5f, 1.0f}, {0, 1, 3, 2}}, // equal time: lower index first
        {0.0f, {0.5f, 1.5f, 1.0f, 0.0f}, {0, 1, 2, 3}}, // no life time: array order
        {1.0f, {5.0f, NAN, -1.0f, 0.5f}, {0, 1, 3, 2}}, // beyond the range both ways
    };
    for (const Case& c : cases)
    {
        Particles ps(4);
        // The x position holds the original index, which identifies each particle after the sort.
        for (uint32 i = 0; i < 4; ++i)
            ps.Add(Point3((float)i, 0.0f, 0.0f), Vector3(0.0f)).m_TimeLeft = c.m_TimeLeft[i];
        SortParticles(ps.m_Array, c.m_MaxLife);
        for (uint32 i = 0; i < 4; ++i)
            EXPECT_EQ((float)c.m_Order[i], ps.m_Array[i].m_Position.getX()) << c.m_MaxLife << " slot " << i;
    }
}

TEST(ParticleSimulate, UpdateMovesByTheModifiedVelocity)
{
    // two_emitters' "smoke" has a drag of 4 per second (spread 0.5) on an
    // emitter-space box; with a speed of 10 the particles slow, then stop.
    Sim sim("two_emitters");
    Emitter* smoke = &sim.m_Instance->m_Emitters[1];
    EmitterPrototype* ep = &sim.m_Prototype->m_Emitters[1];
    // 8 per second x 0.125 s spawns exactly one particle in the first step, and the later steps
    // add none.
    SetCurve(&ep->m_Properties[wyParticleWBX::EMITTER_KEY_SPAWN_RATE], 8.0f);
    SetCurve(&ep->m_Properties[wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME], 5.0f);
    SetCurve(&ep->m_Properties[wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED], 10.0f);
    SetCurve(&ep->m_Properties[wyParticleWBX::EMITTER_KEY_SIZE_X], 1.0f);
    // Kept equal to the life time curve set above, as the curve is replaced directly.
    ep->m_MaxParticleLifeTime = 5.0f;
    StartInstance(sim.m_Context, sim.m_Handle);
    sim.Update(0.125f);
    ASSERT_EQ(1u, smoke->m_Particles.Size());
    const Particle& p = smoke->m_Particles[0];
    // The drag already acts in the step that spawns the particle. With a spread factor of 0, k is
    // 0.5 and the speed drops from 10 to 5.
    float k = (4.0f + 0.5f * p.m_SpreadFactor) * 0.125f;
    EXPECT_NEAR(10.0f * (1.0f - k), p.m_Velocity.getY(), 1e-4f);
    // Another 2.5 s, within the life of 5 s. Each step takes away about half of the speed, which
    // leaves far less than the tolerance after twenty of them.
    for (int i = 0; i < 20; ++i)
        sim.Update(0.125f);
    ASSERT_EQ(1u, smoke->m_Particles.Size());
    EXPECT_NEAR(0.0f, smoke->m_Particles[0].m_Velocity.getY(), 1e-3f);
}
