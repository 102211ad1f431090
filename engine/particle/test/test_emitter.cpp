// The emitter update: the random generator, the spawn shapes, the spawn
// count with its carry, the state machine and its callbacks, reset and replay.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include <wylib/hash.h>
#include <wytest/log_capture.h>

#include "sim_fixture.h"

using namespace wyParticle;
using particle_test::SetCurve;
using particle_test::Sim;

namespace
{
    // One call of the state callback in a form the tests can compare. Events are checked as a
    // whole vector, so the order and the number of changes count as well as the states.
    struct StateEvent
    {
        // The count already includes the change being reported: with one emitter it is 1 for
        // PRESPAWN, SPAWNING and POSTSPAWN, and 0 in the event for SLEEPING.
        uint32 m_Awake;
        EmitterState m_State;
        bool operator==(const StateEvent& o) const { return m_Awake == o.m_Awake && m_State == o.m_State; }
    };

    // user_data points at a cell that holds the vector's address, not at the vector itself, hence
    // the double indirection. It has to match the block that CreateRecorded hands over.
    void Record(uint32 awake, uint64, EmitterState state, void* user_data)
    {
        (*(std::vector<StateEvent>**)user_data)->push_back(StateEvent{awake, state});
    }

    // An instance of sim's prototype reporting its state changes into events.
    HInstance CreateRecorded(Sim& sim, std::vector<StateEvent>* events)
    {
        // The cell is on the heap because the callback reads it after this function has returned.
        // It holds just an address: the vector stays with the caller and must outlive the
        // instance's last state change.
        std::vector<StateEvent>** block = (std::vector<StateEvent>**)malloc(sizeof(*block));
        *block = events;
        EmitterStateChangedData data;
        data.m_Callback = Record;
        data.m_UserData = block;
        return CreateInstance(sim.m_Context, sim.m_Prototype, &data);
    }

    // Takes a copy, since the emitter's own array goes on changing: later updates add and remove
    // particles, and a reset empties it.
    std::vector<Particle> Snapshot(const Emitter* e)
    {
        return std::vector<Particle>(e->m_Particles.Begin(), e->m_Particles.End());
    }

    // Compares bytes, which is stricter than comparing floats: 0 and -0 differ, so a replay has to
    // agree to the last bit. Empty vectors are split off because their data() may be null, which
    // memcmp does not allow even for size 0.
    bool SameParticles(const std::vector<Particle>& a, const std::vector<Particle>& b)
    {
        return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(Particle)) == 0);
    }
}

TEST(ParticleRandom, FirstDrawsOfAFixedSeed)
{
    // Computed by hand from seed * 214013 + 2531011, bits 16 to 30.
    uint32 seed = 12345;
    EXPECT_EQ(7584u, RandomStep(&seed));
    // The whole state is kept, not just the bits returned: 12345 * 214013 + 2531011 = 2644521496 =
    // 0x9da03218. Its upper half 0x9da0 without the top bit is 0x1da0 = 7584, the draw above.
    EXPECT_EQ(0x9da03218u, seed);
    EXPECT_EQ(19164u, RandomStep(&seed));
    EXPECT_EQ(25795u, RandomStep(&seed));
    EXPECT_EQ(22125u, RandomStep(&seed));

    // Starting again from the same seed gives the same draws 7584, 19164 and 25795, now seen
    // through the float wrappers. That the second and third match shows that each wrapper takes
    // exactly one step.
    seed = 12345;
    EXPECT_FLOAT_EQ(7584.0f / 32767.0f, RandClosed(&seed));
    EXPECT_FLOAT_EQ(19164.0f / 32767.0f, RandOpen(&seed));
    EXPECT_FLOAT_EQ(2.0f * 25795.0f / 32767.0f - 1.0f, RandSigned(&seed));

    // 32767 is the top: closed reaches 1, open wraps it to 0, signed gives 1.
    // seed 0x7fff0000 - 2531011 steps to a state whose bits 16..30 are all set.
    uint32 top = (uint32)((0x7fff0000u - 2531011u) * 3115528533u); // 214013^-1 mod 2^32
    // Each draw overwrites the state it is given, so s is set back to top before each call.
    uint32 s = top;
    EXPECT_EQ(32767u, RandomStep(&s));
    s = top;
    EXPECT_EQ(1.0f, RandClosed(&s));
    s = top;
    EXPECT_EQ(0.0f, RandOpen(&s));
}

TEST(ParticleSpawn, FirstParticleOfEachShape)
{
    // Sizes 2, 4, 6, speed 10, seed 12345, identity spawn transform; the
    // shape's draws follow the twelve curve draws and the spread factor.
    // Expected values from an independent double-precision reference.
    struct Case
    {
        wyParticleWBX::EmitterType m_Type;
        float m_L[3];
        float m_V[3];
        // Draws taken by the shape alone, on top of the 13 that come before it.
        uint32 m_ShapeDraws;
    };
    // In all rows but BOX the velocity is the position's direction times the speed. The CIRCLE
    // position is 0.5394 long, so its X velocity is -0.279734 / 0.5394 * 10 = -5.186. A BOX
    // particle moves along +Y wherever it starts.
    const Case cases[] = {
        {wyParticleWBX::EMITTER_TYPE_CIRCLE, {-0.279734f, -0.461208f, 0.0f}, {-5.185917f, -8.550220f, 0.0f}, 2},
        {wyParticleWBX::EMITTER_TYPE_2DCONE, {-0.372265f, 3.816767f, 0.0f}, {-0.970734f, 9.952772f, 0.0f}, 2},
        {wyParticleWBX::EMITTER_TYPE_BOX, {0.326456f, -0.836146f, -0.422529f}, {0.0f, 10.0f, 0.0f}, 3},
        {wyParticleWBX::EMITTER_TYPE_SPHERE, {-0.157696f, 0.599106f, 0.213967f}, {-2.406026f, 9.140769f, 3.264565f}, 3},
        {wyParticleWBX::EMITTER_TYPE_CONE, {-0.305944f, 3.275044f, -0.504422f}, {-0.919371f, 9.841601f, -1.515802f}, 4},
    };
    for (const Case& c : cases)
    {
        // A fresh Sim per shape brings the emitter back to seed 12345; with a shared one each
        // shape would go on from the draws of the one before.
        Sim sim;
        SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED), 10.0f);
        sim.m_Schema->m_Type = c.m_Type;
        // Called directly, with no update, so nothing moves the particle between its spawn and the
        // checks.
        SpawnParticle(sim.m_Emitter, sim.m_EmitterPrototype, sim.m_Schema, Quat::identity(), Point3(0.0f), 1.0f,
                      Vector3(0.0f), 0.0f, 0.0f);
        ASSERT_EQ(1u, sim.Count());
        const Particle& p = sim.m_Emitter->m_Particles[0];
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(c.m_L[i], p.m_Position[i], 1e-5f) << c.m_Type << " axis " << i;
            EXPECT_NEAR(c.m_V[i], p.m_Velocity[i], 1e-4f) << c.m_Type << " axis " << i;
        }
        // Stepping a second generator from the same seed counts the draws: CONE takes 13 + 4 = 17.
        // Comparing the end states catches a draw added or dropped, which would shift the random
        // numbers of the particles spawned next even where this one looks right.
        uint32 expected_seed = 12345;
        for (uint32 i = 0; i < 13 + c.m_ShapeDraws; ++i)
            RandomStep(&expected_seed);
        EXPECT_EQ(expected_seed, sim.m_Emitter->m_Seed) << c.m_Type;
    }
}

TEST(ParticleSpawn, ParticleFieldsFromCurvesAndSpawnTransform)
{
    Sim sim;
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME), 2.0f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_SIZE), 3.0f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_RED), 0.25f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED), 1.0f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_ROTATION), 90.0f);
    // A quarter turn about Z, scale 2, moved to (10, 0, 0), inheriting (0, 0, 5).
    Quat R = Quat::rotationZ(1.5707963f);
    // The last argument is the time step, 0.25. It is taken off the new particle's life at once,
    // so m_TimeLeft below is 2 - 0.25 = 1.75 while m_MaxLifeTime stays 2.
    SpawnParticle(sim.m_Emitter, sim.m_EmitterPrototype, sim.m_Schema, R, Point3(10.0f, 0.0f, 0.0f), 2.0f,
                  Vector3(0.0f, 0.0f, 5.0f), 0.0f, 0.25f);
    const Particle& p = sim.m_Emitter->m_Particles[0];
    EXPECT_FLOAT_EQ(2.0f, p.m_MaxLifeTime);
    EXPECT_FLOAT_EQ(0.5f, p.m_ooMaxLifeTime);
    EXPECT_FLOAT_EQ(1.75f, p.m_TimeLeft);
    // The size curve's 3 times the spawn scale 2.
    EXPECT_FLOAT_EQ(6.0f, p.m_SourceSize);
    EXPECT_FLOAT_EQ(0.25f, p.m_SourceColor.getX());
    // The factor is random, so only its range is checked.
    EXPECT_GE(p.m_SpreadFactor, -1.0f);
    EXPECT_LE(p.m_SpreadFactor, 1.0f);
    // BOX direction +Y turned to -X, times speed 1 and scale 2, plus inherited.
    EXPECT_NEAR(-2.0f, p.m_Velocity.getX(), 1e-5f);
    EXPECT_NEAR(0.0f, p.m_Velocity.getY(), 1e-5f);
    EXPECT_NEAR(5.0f, p.m_Velocity.getZ(), 1e-5f);
    // The spin of 90 degrees on top of the spawn rotation: half a turn about Z
    // in all (table cosine, so within its error).
    Quat expected = R * Quat::rotationZ(1.5707963f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], p.m_SourceRotation[i], 1e-3f);
    // The current rotation starts as an exact copy of the source rotation, hence bytes and no
    // tolerance.
    EXPECT_EQ(0, memcmp(&p.m_SourceRotation, &p.m_Rotation, sizeof(Quat)));
}

TEST(ParticleSpawn, ShapeDirectionsAndOrientation)
{
    Sim sim("sim", 2, 64);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED), 3.0f);
    // BOX: every direction is +Y.
    for (uint32 i = 0; i < 16; ++i)
        SpawnParticle(sim.m_Emitter, sim.m_EmitterPrototype, sim.m_Schema, Quat::identity(), Point3(0.0f), 1.0f,
                      Vector3(0.0f), 0.0f, 0.0f);
    for (uint32 i = 0; i < 16; ++i)
    {
        const Vector3& v = sim.m_Emitter->m_Particles[i].m_Velocity;
        // Exact comparison is possible here: with an identity rotation, scale 1 and no inherited
        // velocity, +Y times 3 involves no rounding.
        EXPECT_TRUE(v.getX() == 0.0f && v.getY() == 3.0f && v.getZ() == 0.0f) << i;
    }
    // CIRCLE: in the XY plane, within radius sx / 2; INITIAL_DIRECTION turns
    // +Y onto the direction.
    sim.m_Emitter->m_Particles.SetSize(0);
    sim.m_Schema->m_Type = wyParticleWBX::EMITTER_TYPE_CIRCLE;
    sim.m_Schema->m_ParticleOrientation = wyParticleWBX::PARTICLE_ORIENTATION_INITIAL_DIRECTION;
    for (uint32 i = 0; i < 16; ++i)
        SpawnParticle(sim.m_Emitter, sim.m_EmitterPrototype, sim.m_Schema, Quat::identity(), Point3(0.0f), 1.0f,
                      Vector3(0.0f), 0.0f, 0.0f);
    for (uint32 i = 0; i < 16; ++i)
    {
        const Particle& p = sim.m_Emitter->m_Particles[i];
        EXPECT_EQ(0.0f, p.m_Position.getZ());
        EXPECT_EQ(0.0f, p.m_Velocity.getZ());
        EXPECT_LE(distFromOrigin(p.m_Position), 1.0f + 1e-6f);
        // With an identity spawn rotation and nothing inherited, the velocity has the spawn
        // direction, so the particle's own +Y axis must point along it.
        Vector3 up = rotate(p.m_Rotation, Vector3(0.0f, 1.0f, 0.0f));
        Vector3 d = normalize(p.m_Velocity);
        EXPECT_NEAR(0.0f, length(up - d), 1e-3f) << i;
    }
}

TEST(ParticleSpawn, UnknownShapeWarnsPerParticleAtTheEmitter)
{
    Sim sim;
    wytest::LogCapture log;
    // Written straight into the loaded schema, because NewPrototype refuses a file whose emitter
    // type has no name.
    sim.m_Schema->m_Type = (wyParticleWBX::EmitterType)7;
    for (int i = 0; i < 2; ++i)
        SpawnParticle(sim.m_Emitter, sim.m_EmitterPrototype, sim.m_Schema, Quat::identity(),
                      Point3(1.0f, 2.0f, 3.0f), 1.0f, Vector3(0.0f, 0.0f, 4.0f), 0.0f, 0.0f);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("WARNING:PARTICLE: Unknown emitter type (7), particle is spawned at emitter.\n", lines[0]);
    // The particle is still created: it sits at the spawn position (1, 2, 3) and has the inherited
    // velocity (0, 0, 4).
    const Particle& p = sim.m_Emitter->m_Particles[0];
    EXPECT_EQ(2.0f, p.m_Position.getY());
    EXPECT_EQ(4.0f, p.m_Velocity.getZ());
    EXPECT_EQ(0.0f, p.m_Velocity.getX() + p.m_Velocity.getY());
}

TEST(ParticleEmitter, SpawnCountCarriesTheFraction)
{
    struct Case
    {
        float m_Rate;
        uint32 m_Counts[4];
    };
    // At 1/60 s per update, rate 90 adds 1.5 each time. The first sum 1.5 spawns 1 and carries
    // 0.5, the second sum 2.0 spawns 2 and carries 0, and so on. For the huge rates the first
    // update fills all 16 places, which leaves no room for the next three.
    const Case cases[] = {
        {30.0f, {0, 1, 0, 1}},      // half a particle per update
        {90.0f, {1, 2, 1, 2}},      // one and a half
        {-100.0f, {0, 0, 0, 0}},    // a negative sum spawns nothing, carries 0
        {1e30f, {16, 0, 0, 0}},     // cut at the capacity, nothing carried
        {INFINITY, {16, 0, 0, 0}},
        {NAN, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Sim sim;
        sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_LOOP;
        SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), c.m_Rate);
        // A life of 10 s is far longer than the four updates, so no particle dies and the growth
        // of the count is the number spawned.
        SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME), 10.0f);
        StartInstance(sim.m_Context, sim.m_Handle);
        uint32 before = 0;
        for (uint32 i = 0; i < 4; ++i)
        {
            sim.Update(1.0f / 60.0f);
            EXPECT_EQ(c.m_Counts[i], sim.Count() - before) << c.m_Rate << " update " << i;
            // The carry must stay a fraction in [0, 1). Both comparisons are false for NaN, so
            // this also shows that a NaN rate does not stay in the carry and spoil later updates.
            EXPECT_TRUE(sim.m_Emitter->m_ParticlesToSpawn >= 0.0f && sim.m_Emitter->m_ParticlesToSpawn < 1.0f);
            before = sim.Count();
        }
    }
}

TEST(ParticleEmitter, StartDelayHoldsSpawning)
{
    Sim sim;
    // 0.5 and 0.125 are exact in binary, so four updates bring the timer to exactly the delay. The
    // fourth update began at 0.375 and still counts as waiting; the state changes in the one that
    // begins at 0.5.
    sim.m_Schema->m_StartDelay = 0.5f;
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 8.0f); // one per 0.125 s
    StartInstance(sim.m_Context, sim.m_Handle);
    for (int i = 0; i < 4; ++i)
    {
        sim.Update(0.125f);
        EXPECT_EQ(EMITTER_STATE_PRESPAWN, sim.m_Emitter->m_State) << i;
        EXPECT_EQ(0u, sim.Count());
    }
    EXPECT_FLOAT_EQ(0.5f, sim.m_Emitter->m_Timer);
    // The update that begins at the delay spawns, with the timer restarted.
    sim.Update(0.125f);
    EXPECT_EQ(EMITTER_STATE_SPAWNING, sim.m_Emitter->m_State);
    EXPECT_EQ(1u, sim.Count());
    // The timer restarts at 0 when spawning begins and then advances by this update's step. The
    // delay does not count towards the emitter's duration.
    EXPECT_FLOAT_EQ(0.125f, sim.m_Emitter->m_Timer);
}

TEST(ParticleEmitter, OnceRunsToPostspawnThenSleeps)
{
    Sim sim;
    std::vector<StateEvent> events;
    HInstance h = CreateRecorded(sim, &events);
    Instance* instance = GetInstance(sim.m_Context, h);
    Emitter* e = &instance->m_Emitters[0];
    // The instance already exists, yet it follows these settings: the schema and curves are read
    // as the emitter runs.
    sim.m_Schema->m_Duration = 0.25f;
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 8.0f);
    // A particle's life loses the step of the update that spawns it: 0.3 becomes 0.175, then 0.05
    // in the next update, and in the one after that it runs out.
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME), 0.3f);

    StartInstance(sim.m_Context, h);
    // The first event comes from StartInstance itself, before any update has run.
    EXPECT_EQ((std::vector<StateEvent>{{1, EMITTER_STATE_PRESPAWN}}), events);
    struct Step
    {
        EmitterState m_State;
        uint32 m_Count;
    };
    // Spawns once per update; the update that reaches the duration spawns,
    // then ends the cycle; each particle lives for two more updates.
    const Step steps[] = {
        {EMITTER_STATE_SPAWNING, 1},
        {EMITTER_STATE_POSTSPAWN, 2},
        {EMITTER_STATE_POSTSPAWN, 1},
        {EMITTER_STATE_SLEEPING, 0},
    };
    for (const Step& s : steps)
    {
        sim.Update(0.125f);
        EXPECT_EQ(s.m_State, e->m_State);
        EXPECT_EQ(s.m_Count, e->m_Particles.Size());
    }
    EXPECT_EQ((std::vector<StateEvent>{{1, EMITTER_STATE_PRESPAWN},
                                       {1, EMITTER_STATE_SPAWNING},
                                       {1, EMITTER_STATE_POSTSPAWN},
                                       {0, EMITTER_STATE_SLEEPING}}),
              events);
    EXPECT_TRUE(IsSleeping(sim.m_Context, h));
    // A sleeping instance does not advance its play time.
    float play_time = instance->m_PlayTime;
    sim.Update(0.125f);
    EXPECT_EQ(play_time, instance->m_PlayTime);
    // events is declared after sim and is destroyed before it, so the instance is destroyed here,
    // while the vector its callback writes to still exists.
    DestroyInstance(sim.m_Context, h);
}

TEST(ParticleEmitter, ZeroDurationOnceSpawnsOneUpdatesWorth)
{
    Sim sim;
    sim.m_Schema->m_Duration = 0.0f;
    // 24 per second over one step of 0.125 s gives 3 particles. The step is spawned in full
    // although the duration is 0.
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 24.0f);
    StartInstance(sim.m_Context, sim.m_Handle);
    sim.Update(0.125f);
    EXPECT_EQ(3u, sim.Count());
    EXPECT_EQ(EMITTER_STATE_POSTSPAWN, sim.m_Emitter->m_State);
    // The timer ends at the duration, not at the 0.125 s that have passed.
    EXPECT_EQ(0.0f, sim.m_Emitter->m_Timer);
}

TEST(ParticleEmitter, RetiredLoopFinishesItsCycle)
{
    // The first pass, without retiring, is the control: it shows that the same emitter would
    // otherwise begin another cycle.
    for (int retire = 0; retire < 2; ++retire)
    {
        Sim sim;
        sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_LOOP;
        sim.m_Schema->m_Duration = 0.5f;
        SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 8.0f);
        SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME), 10.0f);
        StartInstance(sim.m_Context, sim.m_Handle);
        sim.Update(0.125f);
        sim.Update(0.125f);
        if (retire)
            RetireInstance(sim.m_Context, sim.m_Handle);
        // Retired at 0.25 s of a 0.5 s cycle, the emitter is at 0.375 s after this update and
        // still spawns. The next one reaches 0.5 s, where the cycle ends.
        sim.Update(0.125f);
        EXPECT_EQ(EMITTER_STATE_SPAWNING, sim.m_Emitter->m_State);
        sim.Update(0.125f);
        if (retire)
        {
            EXPECT_EQ(EMITTER_STATE_POSTSPAWN, sim.m_Emitter->m_State);
            // The retire request is used up when the cycle ends.
            EXPECT_EQ(0u, sim.m_Emitter->m_Retire);
            EXPECT_FLOAT_EQ(0.5f, sim.m_Emitter->m_Timer);
        }
        else
        {
            sim.Update(0.125f); // wraps into a new cycle
            EXPECT_EQ(EMITTER_STATE_SPAWNING, sim.m_Emitter->m_State);
            EXPECT_FLOAT_EQ(0.125f, sim.m_Emitter->m_Timer);
        }
    }
}

TEST(ParticleEmitter, ZeroTimeStepMovesOnlyTheLastPosition)
{
    Sim sim;
    sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_LOOP;
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 40.0f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED), 5.0f);
    StartInstance(sim.m_Context, sim.m_Handle);
    sim.Update(0.125f);
    SetPosition(sim.m_Context, sim.m_Handle, Point3(1.0f, 0.0f, 0.0f));
    sim.Update(0.125f);
    ASSERT_EQ(10u, sim.Count());

    // The state is taken while the emitter moves and has particles in flight, so an update that
    // did any work would change it.
    std::vector<Particle> before = Snapshot(sim.m_Emitter);
    float timer = sim.m_Emitter->m_Timer, carry = sim.m_Emitter->m_ParticlesToSpawn;
    uint32 seed = sim.m_Emitter->m_Seed;
    EmitterState state = sim.m_Emitter->m_State;
    SetPosition(sim.m_Context, sim.m_Handle, Point3(7.0f, 0.0f, 0.0f));
    sim.Update(0.0f);
    EXPECT_TRUE(SameParticles(before, Snapshot(sim.m_Emitter)));
    EXPECT_EQ(timer, sim.m_Emitter->m_Timer);
    EXPECT_EQ(seed, sim.m_Emitter->m_Seed);
    EXPECT_EQ(carry, sim.m_Emitter->m_ParticlesToSpawn);
    EXPECT_EQ(state, sim.m_Emitter->m_State);
    // The velocity is distance over time step; working it out again here would divide the 6 units
    // moved by 0.
    EXPECT_FLOAT_EQ(8.0f, sim.m_Emitter->m_Velocity.getX()); // 1 unit in 0.125 s, not recomputed
    // The last position does follow, so the next update measures from 7 and the jump made in no
    // time does not turn into speed.
    EXPECT_EQ(7.0f, sim.m_Emitter->m_LastPosition.getX());
}

TEST(ParticleEmitter, InheritedVelocityFollowsTheEmitter)
{
    Sim sim;
    sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_LOOP;
    sim.m_Schema->m_InheritVelocity = 0.5f;
    StartInstance(sim.m_Context, sim.m_Handle);
    sim.Update(0.125f); // the first update only records the position
    SetPosition(sim.m_Context, sim.m_Handle, Point3(0.0f, 0.0f, 2.0f));
    // The rate is set only now, so that the one particle is spawned in the update that sees the
    // movement.
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 8.0f);
    sim.Update(0.125f);
    ASSERT_EQ(1u, sim.Count());
    // 2 units in 0.125 s make 16 per second, and the particle takes over half of that, 8.
    EXPECT_FLOAT_EQ(16.0f, sim.m_Emitter->m_Velocity.getZ());
    EXPECT_FLOAT_EQ(8.0f, sim.m_Emitter->m_Particles[0].m_Velocity.getZ());
}

TEST(ParticleEmitter, ResetAndRestartReproduceTheParticles)
{
    Sim sim;
    sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_LOOP;
    sim.m_Schema->m_Type = wyParticleWBX::EMITTER_TYPE_SPHERE;
    // The last argument is the spread. With spreads on four curves and a SPHERE shape, the
    // particles depend on many random draws, so a seed that was not restored would show.
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 50.0f, 10.0f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED), 3.0f, 1.0f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_SIZE), 2.0f, 0.5f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_ROTATION), 0.0f, 180.0f);
    SetPosition(sim.m_Context, sim.m_Handle, Point3(1.0f, 2.0f, 3.0f));

    std::vector<Particle> runs[2];
    for (int run = 0; run < 2; ++run)
    {
        StartInstance(sim.m_Context, sim.m_Handle);
        for (int i = 0; i < 20; ++i)
            sim.Update(1.0f / 60.0f);
        runs[run] = Snapshot(sim.m_Emitter);
        // The reset has to bring back the seed, the timer and the spawn carry, or the second run
        // would differ from the first.
        ResetInstance(sim.m_Context, sim.m_Handle);
        EXPECT_EQ(0u, sim.Count());
    }
    // Two empty snapshots would compare equal, so the runs must first be shown to hold particles.
    ASSERT_GT(runs[0].size(), 5u);
    EXPECT_TRUE(SameParticles(runs[0], runs[1]));
}

TEST(ParticleEmitter, ReplaySimulatesOnlyTheShortenedTime)
{
    // A looping emitter of 1 s whose particles live 0.5 s, played 100.25 s:
    // the replay runs 1.25 s, the last cycle and a quarter, and leaves what
    // a fresh instance with the same seed shows after that time.
    Sim sim;
    sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_LOOP;
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 10.0f, 2.0f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME), 0.5f);
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED), 2.0f, 1.0f);
    // The loader works this bound out from the life time curve; here it is set to match the new
    // curve. It limits how far back a replay must begin: a particle older than 0.5 s is already
    // dead, so one whole cycle before the last quarter is enough.
    sim.m_EmitterPrototype->m_MaxParticleLifeTime = 0.5f;

    HInstance twin = CreateInstance(sim.m_Context, sim.m_Prototype, 0);
    Emitter* t = &GetInstance(sim.m_Context, twin)->m_Emitters[0];
    // Both seeds are set so that the twin draws the same numbers as sim's emitter, which starts
    // from 12345.
    t->m_InitialSeed = t->m_Seed = 12345;
    StartInstance(sim.m_Context, twin);
    // The twin runs the same number of steps of the same length as the replay. Another step length
    // would split the spawns differently, and the particles could not match byte for byte.
    uint32 steps = ReplayStepCount(1.25f);
    for (uint32 i = 0; i < steps; ++i)
        Update(sim.m_Context, REPLAY_DT, 0, 0, 0, 0);

    // Started only after the twin's run, because Update advances the whole context and would have
    // moved this instance too.
    StartInstance(sim.m_Context, sim.m_Handle);
    // Stands for 100.25 s of play without simulating them; the reload reads it and replaces it
    // with the time it replayed.
    sim.m_Instance->m_PlayTime = 100.25f;
    ReloadInstance(sim.m_Context, sim.m_Handle, true);
    EXPECT_FLOAT_EQ(1.25f, sim.m_Instance->m_PlayTime);
    EXPECT_EQ(EMITTER_STATE_SPAWNING, sim.m_Emitter->m_State);
    ASSERT_GT(sim.Count(), 0u);
    EXPECT_TRUE(SameParticles(Snapshot(t), Snapshot(sim.m_Emitter)));
    EXPECT_EQ(t->m_Timer, sim.m_Emitter->m_Timer);
    DestroyInstance(sim.m_Context, twin);

    // Ending with duration 0: no cycles to cut to, the whole play time is
    // kept; the ONCE emitter spawns one update's worth and runs out within
    // the bounded replay.
    sim.m_Schema->m_Duration = 0.0f;
    sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_ONCE;
    sim.m_Instance->m_PlayTime = 1000.0f;
    ReloadInstance(sim.m_Context, sim.m_Handle, true);
    EXPECT_FLOAT_EQ(1000.0f, sim.m_Instance->m_PlayTime);
    EXPECT_EQ(EMITTER_STATE_SLEEPING, sim.m_Emitter->m_State);
    EXPECT_EQ(0u, sim.Count());
}

TEST(ParticleEmitter, UndefinedLifeEndsAtTheNextUpdate)
{
    Sim sim;
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 16.0f);
    // Ordered comparisons with NaN are false, so a check for life below zero would keep these
    // particles for good, and the emitter could not fall asleep.
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME), NAN);
    sim.m_Schema->m_Duration = 0.125f;
    StartInstance(sim.m_Context, sim.m_Handle);
    // With a vertex buffer given, vertices are also written for particles whose life is NaN.
    std::vector<uint8> buffer(GetVertexBufferSize(16));
    Update(sim.m_Context, 0.125f, buffer.data(), (uint32)buffer.size(), 0, 0);
    // 16 per second for 0.125 s gives 2 particles; the same update reaches the duration, so the
    // emitter is already in POSTSPAWN.
    EXPECT_EQ(2u, sim.Count());
    EXPECT_EQ(EMITTER_STATE_POSTSPAWN, sim.m_Emitter->m_State);
    Update(sim.m_Context, 0.125f, buffer.data(), (uint32)buffer.size(), 0, 0);
    EXPECT_EQ(0u, sim.Count());
    EXPECT_EQ(EMITTER_STATE_SLEEPING, sim.m_Emitter->m_State);
}
