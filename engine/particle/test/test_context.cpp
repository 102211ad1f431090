// The context: handles, instances, emitter states and the awake count,
// render constants, statistics, reset and reload.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <particle/particle.h>
#include <wylib/hash.h>
#include <wytest/log_capture.h>

#include "fixtures.h"
#include "particle/particle_private.h"

using particle_test::PrototypeHolder;
using namespace wyParticle;

namespace
{
    // Destroys whatever m_Context points to at the end of the test, so a test that destroys the
    // context itself must put another one in its place.
    struct ContextHolder
    {
        ContextHolder(uint32 instances, uint32 particles) : m_Context(CreateContext(instances, particles)) {}
        ~ContextHolder() { DestroyContext(m_Context); }
        Context* m_Context;
    };

    // One call of the state callback. Whole vectors of these are compared, so the tests check
    // order and number of the calls as well as their values. m_Awake is the count after the
    // change.
    struct StateEvent
    {
        uint32 m_Awake;
        uint64 m_Id;
        EmitterState m_State;
        bool operator==(const StateEvent& o) const
        {
            return m_Awake == o.m_Awake && m_Id == o.m_Id && m_State == o.m_State;
        }
    };

    // The user data block: malloc'ed, adopted and freed by the instance.
    struct Recorder
    {
        std::vector<StateEvent>* m_Events;
    };

    // Only appends, through a pointer to a vector the test owns. That vector has to outlive any
    // instance that may still report.
    void RecordState(uint32 awake, uint64 id, EmitterState state, void* user_data)
    {
        ((Recorder*)user_data)->m_Events->push_back(StateEvent{awake, id, state});
    }

    // The caller owns the block until CreateInstance succeeds with it. If the creation fails, the
    // caller has to free it.
    EmitterStateChangedData RecordInto(std::vector<StateEvent>* events)
    {
        Recorder* recorder = (Recorder*)malloc(sizeof(Recorder));
        recorder->m_Events = events;
        EmitterStateChangedData data;
        data.m_Callback = RecordState;
        data.m_UserData = recorder;
        return data;
    }

    // Wider than 32 bits on purpose: seeds use only the low half, 0x23456789, so the leading 1
    // must not show up in them.
    uint64 FixedClock() { return 0x123456789ull; }
}

TEST(ParticleContext, DefaultRecords)
{
    EmitterStateChangedData data;
    EXPECT_EQ(nullptr, data.m_Callback);
    EXPECT_EQ(nullptr, data.m_UserData);
    Stats stats;
    // Unsigned fields are summed to check several for zero in one line. The size fields start at
    // 0, so a caller has to fill them in before passing a record.
    EXPECT_EQ(0u, stats.m_ParticleCount + stats.m_MaxParticleCount + stats.m_StructSize);
    InstanceStats instance_stats;
    EXPECT_EQ(0.0f, instance_stats.m_PlayTime);
    EXPECT_EQ(0u, instance_stats.m_StructSize);
    AnimationData animation;
    EXPECT_EQ(nullptr, animation.m_Texture);
    EXPECT_EQ(nullptr, animation.m_TexCoords);
    EXPECT_EQ(ANIMATION_PLAYBACK_NONE, animation.m_Playback);
    EXPECT_EQ(0u, animation.m_StructSize + animation.m_EndTile + animation.m_FPS);
    EXPECT_STREQ("particle_fx.max_count", MAX_INSTANCE_COUNT_KEY);
    EXPECT_STREQ("particle_fx.max_particle_count", MAX_PARTICLE_COUNT_KEY);
    EXPECT_EQ(0u, GetVertexBufferSize(0));
    // 122880 / 1024 gives 120 bytes for each particle, shared by its six vertices.
    EXPECT_EQ(122880u, GetVertexBufferSize(1024));
}

// A handle holds the version in its upper 16 bits and the slot in its lower 16.
TEST(ParticleContext, HandlesCarrySlotAndVersion)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(4, 64);
    HInstance a = CreateInstance(context.m_Context, prototype.m_Prototype, 0);
    HInstance b = CreateInstance(context.m_Context, prototype.m_Prototype, 0);
    // Versions start at 1 and are counted for the whole context, not for each slot: the second
    // instance gets version 2 although slot 1 was never used before.
    EXPECT_EQ(65536u + 0u, a);
    EXPECT_EQ((2u << 16) + 1u, b);
    DestroyInstance(context.m_Context, a);
    // The freed slot is taken again, with the next version.
    EXPECT_EQ((3u << 16) + 0u, CreateInstance(context.m_Context, prototype.m_Prototype, 0));
    EXPECT_EQ(64u, GetContextMaxParticleCount(context.m_Context));
    SetContextMaxParticleCount(context.m_Context, 10);
    EXPECT_EQ(10u, GetContextMaxParticleCount(context.m_Context));
}

// The version has 16 bits, so after 65535 it would return to 0. With slot 0 that would make the
// handle 0, which stands for no instance, so the count goes on at 1.
TEST(ParticleContext, VersionWrapsAndSkipsZero)
{
    PrototypeHolder prototype("no_emitters");
    ContextHolder context(1, 0);
    for (uint32 version = 1; version <= 65535; ++version)
    {
        // With a single slot freed in each round the slot part stays 0 and the handle is the
        // shifted version alone.
        HInstance h = CreateInstance(context.m_Context, prototype.m_Prototype, 0);
        ASSERT_EQ(version << 16, h);
        DestroyInstance(context.m_Context, h);
    }
    HInstance wrapped = CreateInstance(context.m_Context, prototype.m_Prototype, 0);
    EXPECT_EQ(1u << 16, wrapped);
    DestroyInstance(context.m_Context, wrapped);
    // Counting goes on normally after the wrap, so the skip happens only at zero.
    EXPECT_EQ(2u << 16, CreateInstance(context.m_Context, prototype.m_Prototype, 0));
}

// A failed creation returns the invalid handle, logs the capacity with the name of the setting,
// and leaves the callback data with the caller.
TEST(ParticleContext, FullTableGivesZeroAndNamesTheSetting)
{
    PrototypeHolder prototype("one_emitter");
    ContextHolder context(2, 0);
    ASSERT_NE(INVALID_INSTANCE, CreateInstance(context.m_Context, prototype.m_Prototype, 0));
    ASSERT_NE(INVALID_INSTANCE, CreateInstance(context.m_Context, prototype.m_Prototype, 0));
    wytest::LogCapture log;
    std::vector<StateEvent> events;
    EmitterStateChangedData data = RecordInto(&events);
    EXPECT_EQ(INVALID_INSTANCE, CreateInstance(context.m_Context, prototype.m_Prototype, &data));
    EXPECT_EQ((std::vector<std::string>{"ERROR:PARTICLE: Instance could not be created since the buffer is full "
                                        "(2). Tweak \"particle_fx.max_count\" in the config file.\n"}),
              log.Lines());
    // Not adopted: still the caller's.
    free(data.m_UserData);
    // Drops the error checked above, so that only the warning about leftover instances is compared
    // next.
    log.Clear();
    // Destroying the context with instances left warns once with their count.
    DestroyContext(context.m_Context);
    // Gives the holder a live context again; otherwise its destructor would destroy the first one
    // a second time.
    context.m_Context = CreateContext(1, 0);
    EXPECT_EQ((std::vector<std::string>{"WARNING:PARTICLE: Destroyed 2 instances (this might indicate leakage).\n"}),
              log.Lines());
}

// Two cases of a dead handle: while its slot is empty, calls are ignored without a word, but once
// another instance has the slot, the versions differ and each call logs an error.
TEST(ParticleContext, DestroyedHandleIsSilentThenStale)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(1, 0);
    Context* c = context.m_Context;
    HInstance old = CreateInstance(c, prototype.m_Prototype, 0);
    DestroyInstance(c, old);

    wytest::LogCapture log;
    StartInstance(c, old);
    DestroyInstance(c, old);
    // A dead handle counts as sleeping, so code that waits for an effect to finish also stops
    // waiting when it is gone.
    EXPECT_TRUE(IsSleeping(c, old));
    EXPECT_TRUE(log.Lines().empty());

    HInstance current = CreateInstance(c, prototype.m_Prototype, 0);
    ASSERT_NE(old, current);
    // The rest of the test depends on this: the same slot must be taken again under another
    // version, or the old handle would not be stale.
    ASSERT_EQ(HandleIndex(old), HandleIndex(current));
    InstanceStats stats;
    stats.m_StructSize = sizeof(stats);
    // A marker no real play time has. If it is still there after the call, the stats were not
    // written.
    stats.m_PlayTime = -1.0f;
    // Each call through the stale handle logs once and does nothing.
    StartInstance(c, old);
    EXPECT_TRUE(IsSleeping(c, old));
    GetInstanceStats(c, old, &stats);
    EXPECT_EQ((std::vector<std::string>(3, "ERROR:PARTICLE: Stale instance handle\n")), log.Lines());
    EXPECT_EQ(-1.0f, stats.m_PlayTime);
    // The stale start must not have reached the instance that now lives in the slot.
    EXPECT_TRUE(IsSleeping(c, current));
    GetInstanceStats(c, current, &stats);
    EXPECT_EQ(0.0f, stats.m_PlayTime);
}

// Sleeping is the answer for no instance, for one not yet started and for one without emitters,
// and none of these queries logs anything.
TEST(ParticleContext, SleepingQueries)
{
    PrototypeHolder prototype("two_emitters");
    PrototypeHolder empty("no_emitters");
    ContextHolder context(2, 0);
    Context* c = context.m_Context;
    wytest::LogCapture log;
    EXPECT_TRUE(IsSleeping(c, INVALID_INSTANCE));
    // The cast picks the overload that takes a pointer instead of a handle.
    EXPECT_TRUE(IsSleeping((Instance*)0));
    HInstance h = CreateInstance(c, prototype.m_Prototype, 0);
    EXPECT_TRUE(IsSleeping(c, h));
    StartInstance(c, h);
    EXPECT_FALSE(IsSleeping(c, h));
    StopInstance(c, h);
    EXPECT_FALSE(IsSleeping(c, h)); // live particles run out first
    // Stopping ends the spawning but does not put the emitter to sleep, even though no update has
    // run yet.
    EXPECT_EQ(EMITTER_STATE_POSTSPAWN, GetInstance(c, h)->m_Emitters[0].m_State);
    // With no emitters there is nothing a start could wake.
    HInstance none = CreateInstance(c, empty.m_Prototype, 0);
    StartInstance(c, none);
    EXPECT_TRUE(IsSleeping(c, none));
    EXPECT_TRUE(log.Lines().empty());
}

// Setters are checked on the instance record itself, which starts at position defaults, scale 1
// and the identity rotation, whose w is 1.
TEST(ParticleContext, TransformsAndRetireAreStored)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(1, 0);
    Context* c = context.m_Context;
    HInstance h = CreateInstance(c, prototype.m_Prototype, 0);
    Instance* instance = GetInstance(c, h);
    EXPECT_EQ(1.0f, instance->m_Scale);
    EXPECT_EQ(1.0f, instance->m_Rotation.getW());
    EXPECT_FALSE(instance->m_ScaleAlongZ);
    SetPosition(c, h, Point3(1, 2, 3));
    SetRotation(c, h, Quat(0, 0, 1, 0));
    SetScale(c, h, 2.0f);
    SetScaleAlongZ(c, h, true);
    EXPECT_EQ(3.0f, instance->m_Position.getZ());
    EXPECT_EQ(1.0f, instance->m_Rotation.getZ());
    EXPECT_EQ(2.0f, instance->m_Scale);
    EXPECT_TRUE(instance->m_ScaleAlongZ);

    // Retiring only raises a flag on every emitter. The state is left alone, so a sleeping emitter
    // stays asleep.
    RetireInstance(c, h);
    EXPECT_EQ(1u, instance->m_Emitters[0].m_Retire);
    EXPECT_EQ(1u, instance->m_Emitters[1].m_Retire);
    EXPECT_EQ(EMITTER_STATE_SLEEPING, instance->m_Emitters[0].m_State);
    StartInstance(c, h); // a start clears the retire flag
    EXPECT_EQ(0u, instance->m_Emitters[0].m_Retire);
}

// Instances created at the same clock reading must still get different seeds, or two copies of an
// effect would look identical. The seeding counter, which runs on across instances, provides the
// difference.
TEST(ParticleContext, EmittersTakeIdsCapacitiesAndDistinctSeeds)
{
    PrototypeHolder prototype("three_emitters");
    ContextHolder context(2, 0);
    Context* c = context.m_Context;
    // Both instances within one microsecond.
    SetContextClock(c, FixedClock);
    Instance* a = GetInstance(c, CreateInstance(c, prototype.m_Prototype, 0));
    Instance* b = GetInstance(c, CreateInstance(c, prototype.m_Prototype, 0));
    ASSERT_EQ(3u, a->m_Emitters.Size());
    // Expected in the order of the emitters in the fixture, as are the capacities below.
    const uint64 ids[] = {wyHashString64("fire"), wyHashString64("smoke"), wyHashString64("emitter")};
    const uint32 capacities[] = {200, 10, 3};
    for (uint32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ids[i], a->m_Emitters[i].m_Id) << i;
        EXPECT_EQ(capacities[i], a->m_Emitters[i].m_Particles.Capacity()) << i;
        EXPECT_EQ(0u, a->m_Emitters[i].m_Particles.Size()) << i;
        // Nothing has drawn from the seed yet, so the running seed still equals the one kept for a
        // reset.
        EXPECT_EQ(a->m_Emitters[i].m_InitialSeed, a->m_Emitters[i].m_Seed) << i;
        EXPECT_NE(a->m_Emitters[i].m_InitialSeed, b->m_Emitters[i].m_InitialSeed) << i;
        EXPECT_EQ(EMITTER_STATE_SLEEPING, b->m_Emitters[i].m_State) << i;
    }
    // Seeds: the clock's low 32 bits + emitter position + seeding counter.
    EXPECT_EQ(0x23456789u + 2u + 2u, a->m_Emitters[2].m_InitialSeed);
    // The first instance used counter values 0 to 2, so the second starts at 3. Its seeds have
    // offsets 0 + 3, 1 + 4 and 2 + 5 against 0, 2 and 4 for the first, so they differ at each
    // position.
    EXPECT_EQ(0x23456789u + 0u + 3u, b->m_Emitters[0].m_InitialSeed);
    // Three emitters in each of two instances have moved the counter six times.
    EXPECT_EQ(6u, c->m_InstanceSeeding);
}

// The count covers emitters in any state but sleeping. It changes only when an emitter falls
// asleep or wakes, and each report carries the value after the change.
TEST(ParticleContext, AwakeCountFollowsSleepingTransitions)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(1, 0);
    Context* c = context.m_Context;
    std::vector<StateEvent> events;
    EmitterStateChangedData data = RecordInto(&events);
    HInstance h = CreateInstance(c, prototype.m_Prototype, &data);
    Instance* instance = GetInstance(c, h);
    const uint64 fire = wyHashString64("fire"), smoke = wyHashString64("smoke");
    typedef std::vector<StateEvent> Events;

    StartInstance(c, h);
    // The emitters start in order, so the first report already says 1 while the second emitter is
    // still asleep.
    EXPECT_EQ((Events{{1, fire, EMITTER_STATE_PRESPAWN}, {2, smoke, EMITTER_STATE_PRESPAWN}}), events);
    events.clear();
    StartInstance(c, h); // already awake: no change, nothing counted
    EXPECT_TRUE(events.empty());
    StopInstance(c, h);
    // Both reports say 2: an emitter in POSTSPAWN is still awake.
    EXPECT_EQ((Events{{2, fire, EMITTER_STATE_POSTSPAWN}, {2, smoke, EMITTER_STATE_POSTSPAWN}}), events);
    events.clear();
    StartInstance(c, h); // a restart from POSTSPAWN is not a wake-up
    EXPECT_EQ((Events{{2, fire, EMITTER_STATE_PRESPAWN}, {2, smoke, EMITTER_STATE_PRESPAWN}}), events);
    events.clear();
    // A state callback that puts an emitter back to PRESPAWN counts nothing.
    SetEmitterState(instance, &instance->m_Emitters[0], EMITTER_STATE_SPAWNING);
    // Only a change out of SLEEPING counts as waking, so entering PRESPAWN from SPAWNING leaves
    // the count at 2.
    SetEmitterState(instance, &instance->m_Emitters[0], EMITTER_STATE_PRESPAWN);
    EXPECT_EQ(2u, instance->m_NumAwakeEmitters);
    events.clear();

    // A reset puts both to sleep silently and counts them out.
    ResetInstance(c, h);
    EXPECT_TRUE(events.empty());
    // Had the reset left the old count in place, the next start would report 3 and 4 instead of 1
    // and 2.
    EXPECT_EQ(0u, instance->m_NumAwakeEmitters);
    StartInstance(c, h);
    EXPECT_EQ((Events{{1, fire, EMITTER_STATE_PRESPAWN}, {2, smoke, EMITTER_STATE_PRESPAWN}}), events);
    events.clear();

    // The last particle dying: the emitter falls asleep, the count drops.
    SetEmitterState(instance, &instance->m_Emitters[1], EMITTER_STATE_POSTSPAWN);
    // The count drops from 2 to 1 here and to 0 with the next line, the reverse of the start.
    SetEmitterState(instance, &instance->m_Emitters[1], EMITTER_STATE_SLEEPING);
    SetEmitterState(instance, &instance->m_Emitters[0], EMITTER_STATE_SLEEPING);
    EXPECT_EQ((Events{{2, smoke, EMITTER_STATE_POSTSPAWN}, {1, smoke, EMITTER_STATE_SLEEPING},
                      {0, fire, EMITTER_STATE_SLEEPING}}),
              events);
}

namespace
{
    // User data of a state callback that destroys an instance (its own or
    // another) at the first change to m_On, and may make a new one there.
    struct Destroyer
    {
        // Held by value, so the one block the instance frees covers the recorder too. The other
        // pointers lead to variables of the test, which must outlive the instance.
        Recorder m_Recorder;
        Context* m_Context;
        Prototype* m_Prototype;
        EmitterState m_On;
        HInstance* m_Victim;  // cleared once destroyed
        HInstance* m_Made;    // null: nothing made
    };

    // Records first and acts afterwards, so the change that triggers the destruction is itself in
    // the list of events.
    void DestroyOnState(uint32 awake, uint64 id, EmitterState state, void* user_data)
    {
        Destroyer* d = (Destroyer*)user_data;
        RecordState(awake, id, state, &d->m_Recorder);
        // Clearing the victim makes this a one-time action: later changes to the same state find
        // no handle and only record.
        if (state != d->m_On || !*d->m_Victim)
            return;
        // When the victim is the calling instance, d belongs to the instance being destroyed. The
        // lines below still use it, which relies on the record being kept until the walk has
        // ended.
        DestroyInstance(d->m_Context, *d->m_Victim);
        *d->m_Victim = INVALID_INSTANCE;
        // Made while the walk is still running, and without callback data, so the new instance
        // cannot trigger this function again.
        if (d->m_Made)
            *d->m_Made = CreateInstance(d->m_Context, d->m_Prototype, 0);
    }
}

// State callbacks run inside Update, StartInstance and StopInstance, which
// go on walking the instance (and the table) afterwards. An instance
// destroyed there reports nothing more, its handle is dead at once and its
// slot free for a new instance; the other instances go on as before.
TEST(ParticleContext, StateCallbackMayDestroyInstances)
{
    // Names the call during which the callback fires, since each of the three walks the emitters
    // on its own.
    enum Walk { UPDATE, START, STOP };
    struct Case
    {
        Walk m_Walk;
        EmitterState m_On;
        bool m_Self;  // the victim: the calling instance, or the next one in the table
        bool m_Make;
        size_t m_Events; // changes the calling instance reports in the walk
    };
    // An instance that destroys itself reports exactly one change, the one that triggered it,
    // although its second emitter would have changed too. If it destroys its neighbour instead, it
    // carries on and reports all three of its own changes.
    const Case cases[] = {
        {UPDATE, EMITTER_STATE_SPAWNING, true, false, 1},
        {UPDATE, EMITTER_STATE_SPAWNING, true, true, 1},
        {UPDATE, EMITTER_STATE_SPAWNING, false, true, 3},
        {START, EMITTER_STATE_PRESPAWN, true, false, 1},
        {STOP, EMITTER_STATE_POSTSPAWN, true, true, 1},
    };
    PrototypeHolder prototype("two_emitters");
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "walk " << (int)k.m_Walk << " self " << k.m_Self << " make " << k.m_Make);
        // Exactly two slots: a new instance fits only in the freed one.
        ContextHolder context(2, 100);
        Context* c = context.m_Context;
        std::vector<StateEvent> events;
        HInstance victim = INVALID_INSTANCE, made = INVALID_INSTANCE;
        // Allocated with malloc because the instance adopts the block and releases it, as with the
        // recorder above.
        Destroyer* d = (Destroyer*)malloc(sizeof(Destroyer));
        *d = Destroyer{{&events}, c, prototype.m_Prototype, k.m_On, &victim, k.m_Make ? &made : nullptr};
        EmitterStateChangedData data;
        data.m_Callback = DestroyOnState;
        data.m_UserData = d;
        HInstance caller = CreateInstance(c, prototype.m_Prototype, &data);
        // Created second, so it sits in the slot after the caller and the update reaches it only
        // after the callback has run.
        HInstance other = CreateInstance(c, prototype.m_Prototype, 0);
        ASSERT_NE(INVALID_INSTANCE, other);
        // A copy of the handle, since the callback clears victim and the checks below still need
        // it.
        const HInstance doomed = k.m_Self ? caller : other;
        const HInstance survivor = k.m_Self ? other : caller;
        StartInstance(c, other);
        // For START the caller has to be asleep still, so that the start under test is the one
        // that changes its state.
        if (k.m_Walk != START)
            StartInstance(c, caller);
        events.clear();

        // Set only now: the starts above also change states, and with an invalid victim the
        // callback lets them pass.
        victim = doomed;
        // Room for 100 particles, the context's own limit, so the vertex output runs as well while
        // instances disappear.
        std::vector<unsigned char> vertices(GetVertexBufferSize(100));
        if (k.m_Walk == UPDATE)
            Update(c, 0.1f, vertices.data(), (uint32)vertices.size(), nullptr, nullptr);
        else if (k.m_Walk == START)
            StartInstance(c, caller);
        else
            StopInstance(c, caller);

        // Proves that the callback reached its trigger; otherwise the checks that follow would
        // pass without testing anything.
        EXPECT_EQ(INVALID_INSTANCE, victim);
        EXPECT_EQ(k.m_Events, events.size());
        EXPECT_EQ(nullptr, GetInstance(c, doomed));
        InstanceStats stats;
        stats.m_StructSize = sizeof(stats);
        // Overwritten if the survivor's handle still works, even where its expected play time is
        // 0.
        stats.m_PlayTime = -1.0f;
        GetInstanceStats(c, survivor, &stats);
        // The survivor was updated in the same walk.
        EXPECT_FLOAT_EQ(k.m_Walk == UPDATE ? 0.1f : 0.0f, stats.m_PlayTime);
        if (k.m_Make)
        {
            ASSERT_NE(INVALID_INSTANCE, made) << "the destroyed instance's slot is free at once";
            // With two slots and the survivor in one, the new instance must have taken the slot of
            // the destroyed one.
            EXPECT_EQ(HandleIndex(doomed), HandleIndex(made));
            StartInstance(c, made);
            GetInstanceStats(c, survivor, &stats);
            // Remembered because it differs by case: 0.1 after an update walk, 0 after a stop, so
            // the next step should lead to 0.2 or 0.1.
            const float survivor_time = stats.m_PlayTime;
            Update(c, 0.1f, vertices.data(), (uint32)vertices.size(), nullptr, nullptr);
            GetInstanceStats(c, made, &stats);
            // Exactly one step: the new instance starts from a play time of its own and inherits
            // nothing from the one that had the slot before.
            EXPECT_FLOAT_EQ(0.1f, stats.m_PlayTime);
            GetInstanceStats(c, survivor, &stats);
            EXPECT_FLOAT_EQ(survivor_time + 0.1f, stats.m_PlayTime);
            DestroyInstance(c, made);
        }
        DestroyInstance(c, survivor);
        // With both instances gone both slots must be back in the pool, each once. A slot returned
        // late or twice during the walk would show up here.
        EXPECT_EQ(2u, (uint32)c->m_InstanceIndexPool.Remaining());
    }
}

// Callback and user data are adopted together or not at all, and the awake count is kept only for
// instances that have them.
TEST(ParticleContext, WithoutUserDataNoCallbackAndNoCount)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(1, 0);
    Context* c = context.m_Context;
    std::vector<StateEvent> events;
    EmitterStateChangedData data;
    data.m_Callback = RecordState; // a callback without user data is not adopted
    HInstance h = CreateInstance(c, prototype.m_Prototype, &data);
    StartInstance(c, h);
    EXPECT_TRUE(events.empty());
    // Both emitters are awake at this point, so the 0 shows that nothing was counted, not that
    // nothing started.
    EXPECT_EQ(0u, GetInstance(c, h)->m_NumAwakeEmitters);
    EXPECT_EQ(nullptr, GetInstance(c, h)->m_EmitterStateChangedData.m_Callback);
}

// Constants are kept per emitter and found by the hash of their name, so setting a name twice
// replaces the value and does not add an entry.
TEST(ParticleContext, RenderConstantsPerEmitterId)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(1, 0);
    Context* c = context.m_Context;
    HInstance h = CreateInstance(c, prototype.m_Prototype, 0);
    Instance* instance = GetInstance(c, h);
    const uint64 fire = wyHashString64("fire"), tint = wyHashString64("tint");
    SetRenderConstant(c, h, fire, tint, Vector4(1, 2, 3, 4));
    SetRenderConstant(c, h, fire, tint, Vector4(5, 6, 7, 8));
    ASSERT_EQ(1u, instance->m_Emitters[0].m_RenderConstants.Size());
    EXPECT_EQ(8.0f, instance->m_Emitters[0].m_RenderConstants[0].m_Value.getW());
    EXPECT_EQ(0u, instance->m_Emitters[1].m_RenderConstants.Size());

    // More names than the first growth step holds.
    for (uint32 i = 0; i < 6; ++i)
        SetRenderConstant(c, h, fire, wyHashString64(std::to_string(i).c_str()), Vector4((float)i));
    // The tint from before plus the six names "0" to "5".
    EXPECT_EQ(7u, instance->m_Emitters[0].m_RenderConstants.Size());

    ResetRenderConstant(c, h, fire, wyHashString64("unknown"));
    EXPECT_EQ(7u, instance->m_Emitters[0].m_RenderConstants.Size());
    // The name exists, but under the other emitter. Both ids have to match for anything to be
    // removed.
    ResetRenderConstant(c, h, wyHashString64("smoke"), tint); // another emitter's id
    EXPECT_EQ(7u, instance->m_Emitters[0].m_RenderConstants.Size());
    ResetRenderConstant(c, h, fire, tint);
    ASSERT_EQ(6u, instance->m_Emitters[0].m_RenderConstants.Size());
    // Looks through all that remain, without assuming an order, since a removal may move entries.
    for (uint32 i = 0; i < 6; ++i)
        EXPECT_NE(tint, instance->m_Emitters[0].m_RenderConstants[i].m_NameHash);
}

// The whole record is overwritten, the size field included, so the caller's own values do not
// survive the call.
TEST(ParticleContext, StatsCopyTheContextRecordWhole)
{
    ContextHolder context(1, 77);
    Stats stats;
    stats.m_StructSize = sizeof(stats);
    // A value the context does not have, to show that it is replaced and not added to.
    stats.m_ParticleCount = 5;
    GetStats(context.m_Context, &stats);
    EXPECT_EQ(0u, stats.m_ParticleCount);
    EXPECT_EQ(77u, stats.m_MaxParticleCount);
    // The context's own size (0) comes along: set it again before the next call.
    EXPECT_EQ(0u, stats.m_StructSize);
}

// Wrong use of the interface stops the program instead of being ignored. Each EXPECT_DEATH
// statement runs in a child process, so the context here stays usable for the next one.
TEST(ParticleContextDeathTest, ContractViolationsStop)
{
    PrototypeHolder prototype("one_emitter");
    ContextHolder context(2, 0);
    Context* c = context.m_Context;
    HInstance h = CreateInstance(c, prototype.m_Prototype, 0);
    Stats stats;
    // The size field is still at its default of 0, which is what a caller who forgot to set it
    // would pass.
    EXPECT_DEATH(GetStats(c, &stats), "stats->m_StructSize == sizeof\\(\\*stats\\)");
    InstanceStats instance_stats;
    // A size that is set but belongs to the other stats record must be refused as well.
    instance_stats.m_StructSize = sizeof(Stats);
    EXPECT_DEATH(GetInstanceStats(c, h, &instance_stats), "stats->m_StructSize == sizeof\\(\\*stats\\)");
    // A slot beyond the table's capacity.
    EXPECT_DEATH(StartInstance(c, EncodeHandle(1, 2)), "index < context->m_Instances.Size\\(\\)");
}

// After a reset the instance equals a newly created one, except that it keeps its seed and its
// particle storage.
TEST(ParticleContext, ResetRestoresTheCreatedState)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(1, 0);
    Context* c = context.m_Context;
    HInstance h = CreateInstance(c, prototype.m_Prototype, 0);
    Instance* instance = GetInstance(c, h);
    StartInstance(c, h);
    SetRenderConstant(c, h, wyHashString64("fire"), wyHashString64("tint"), Vector4(1));
    Emitter* e = &instance->m_Emitters[0];
    uint32 initial = e->m_InitialSeed;
    // What an update would have left behind.
    e->m_Seed = initial * 3 + 1;
    e->m_Timer = 1.5f;
    e->m_ParticlesToSpawn = 0.5f;
    e->m_LastPositionSet = 1;
    e->m_Retire = 1;
    // Sets the number of live particles directly, without a simulation having spawned them.
    e->m_Particles.SetSize(4);
    instance->m_PlayTime = 9.0f;
    Particle* storage = e->m_Particles.Begin();

    ResetInstance(c, h);
    EXPECT_EQ(0.0f, instance->m_PlayTime);
    EXPECT_EQ(initial, e->m_Seed);
    EXPECT_EQ(initial, e->m_InitialSeed);
    EXPECT_EQ(wyHashString64("fire"), e->m_Id);
    EXPECT_EQ(0.0f, e->m_Timer + e->m_ParticlesToSpawn);
    EXPECT_EQ(0u, e->m_LastPositionSet + e->m_Retire);
    EXPECT_EQ(0u, e->m_Particles.Size());
    EXPECT_EQ(100u, e->m_Particles.Capacity());
    // The same address as before: the reset empties the array and does not allocate it anew.
    EXPECT_EQ(storage, e->m_Particles.Begin());
    EXPECT_EQ(0u, e->m_RenderConstants.Size());
    EXPECT_TRUE(IsSleeping(c, h));
}

// Emitters are matched by position. Those that remain keep their state, seed and as many particles
// as fit, extra ones are created or dropped, and the callback data is let go.
TEST(ParticleContext, ReloadRefitsEmittersAndDropsTheCallback)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(1, 0);
    Context* c = context.m_Context;
    std::vector<StateEvent> events;
    EmitterStateChangedData data = RecordInto(&events);
    HInstance h = CreateInstance(c, prototype.m_Prototype, &data);
    Instance* instance = GetInstance(c, h);
    StartInstance(c, h);
    uint32 fire_seed = instance->m_Emitters[0].m_InitialSeed;
    // Half of the capacity of 100, so that growing to 200 must keep all of them and shrinking to 5
    // must cut them.
    instance->m_Emitters[0].m_Particles.SetSize(50);
    events.clear();

    // More emitters: the new one is created sleeping and seeded.
    ASSERT_TRUE(prototype.Reload("three_emitters"));
    // False means no replay: the instance goes on from where it is.
    ReloadInstance(c, h, false);
    EXPECT_EQ(nullptr, instance->m_EmitterStateChangedData.m_UserData);
    // The awake count belongs to the callback data, so it goes back to 0 although two emitters are
    // still awake.
    EXPECT_EQ(0u, instance->m_NumAwakeEmitters);
    ASSERT_EQ(3u, instance->m_Emitters.Size());
    EXPECT_EQ(200u, instance->m_Emitters[0].m_Particles.Capacity());
    EXPECT_EQ(50u, instance->m_Emitters[0].m_Particles.Size());
    EXPECT_EQ(fire_seed, instance->m_Emitters[0].m_InitialSeed);
    EXPECT_EQ(wyHashString64("emitter"), instance->m_Emitters[2].m_Id);
    EXPECT_EQ(3u, instance->m_Emitters[2].m_Particles.Capacity());
    EXPECT_EQ(EMITTER_STATE_SLEEPING, instance->m_Emitters[2].m_State);
    EXPECT_EQ(EMITTER_STATE_PRESPAWN, instance->m_Emitters[0].m_State);
    // This changes the state of the awake emitters, which would have been reported before the
    // reload. The empty list shows that the callback is really gone.
    StopInstance(c, h);
    EXPECT_TRUE(events.empty());

    // Fewer emitters and a smaller capacity: particles beyond it are lost.
    ASSERT_TRUE(prototype.Reload("one_emitter"));
    ReloadInstance(c, h, false);
    ASSERT_EQ(1u, instance->m_Emitters.Size());
    EXPECT_EQ(5u, instance->m_Emitters[0].m_Particles.Capacity());
    // Of the 50 particles only 5 remain, since the size may not exceed the new capacity.
    EXPECT_EQ(5u, instance->m_Emitters[0].m_Particles.Size());

    // No emitters left: a replay has nothing to play.
    instance->m_PlayTime = 3.0f;
    ASSERT_TRUE(prototype.Reload("no_emitters"));
    ReloadInstance(c, h, true);
    EXPECT_EQ(0u, instance->m_Emitters.Size());
    // The replay finds no emitter that needs any time, so the play time of 3 falls to 0 instead of
    // being kept.
    EXPECT_EQ(0.0f, instance->m_PlayTime);
    EXPECT_TRUE(IsSleeping(c, h));
}

// A long play time need not be replayed in full. Whole cycles are cut away, but the position
// within the cycle stays the same, and enough cycles remain to cover a particle's life.
TEST(ParticleContext, ReplayShortensThePlayTime)
{
    struct Case
    {
        float m_PlayTime, m_Duration, m_StartDelay, m_Life, m_Expected;
    };
    // For the first row the limit is 2 + 1 + 0.5 = 3.5, so 3.0 is kept. In the second it is 2 + 3
    // + 0.5 = 5.5 and 100.5 is beyond it: a life of 3 holds one whole cycle of 2, one more is
    // added, and (100.5 - 0.5) / 2 = 50 has no fraction, which gives 4.5.
    const Case cases[] = {
        {3.0f, 2.0f, 0.5f, 1.0f, 3.0f},     // within d + L + s: kept
        {100.5f, 2.0f, 0.5f, 3.0f, 4.5f},   // 50 whole cycles in: (1 + 1 + 0) * 2 + 0.5
        {101.5f, 2.0f, 0.5f, 3.0f, 5.5f},   // half a cycle more: (1 + 1 + 0.5) * 2 + 0.5
        {100.0f, 0.0f, 0.5f, 3.0f, 100.0f}, // no duration: no cycles to cut to
        {100.0f, -1.0f, 0.0f, 3.0f, 100.0f},
        {100.0f, NAN, 0.0f, 3.0f, 100.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.m_Expected, ReplayPlayTime(c.m_PlayTime, c.m_Duration, c.m_StartDelay, c.m_Life))
            << c.m_PlayTime << " " << c.m_Duration;

    EXPECT_EQ(0u, ReplayStepCount(0.0f));
    EXPECT_EQ(0u, ReplayStepCount(-1.0f));
    // NaN compares false with everything, so it has to end up at no steps, like zero and negative
    // times.
    EXPECT_EQ(0u, ReplayStepCount(NAN));
    // Any positive time takes at least one step, however short it is.
    EXPECT_EQ(1u, ReplayStepCount(0.001f));
    // One step either way is allowed, because 1/60 has no exact float value and the rounding adds
    // up.
    EXPECT_NEAR(60.0, (double)ReplayStepCount(1.0f), 1.0);
    // Far beyond what float steps of 1/60 can reach: still bounded.
    EXPECT_EQ(MAX_REPLAY_STEPS, ReplayStepCount(1e9f));
    EXPECT_EQ(MAX_REPLAY_STEPS, ReplayStepCount(INFINITY));
}

// A replay starts all emitters again and simulates up to the play time. The callback data is
// dropped by the reload, so none of these state changes is reported.
TEST(ParticleContext, ReplayRestartsEveryEmitterSilently)
{
    PrototypeHolder prototype("two_emitters");
    ContextHolder context(1, 0);
    Context* c = context.m_Context;
    std::vector<StateEvent> events;
    EmitterStateChangedData data = RecordInto(&events);
    HInstance h = CreateInstance(c, prototype.m_Prototype, &data);
    Instance* instance = GetInstance(c, h);
    StartInstance(c, h);
    events.clear();
    // Set so that the check below can show that the restart clears it, as an ordinary start does.
    instance->m_Emitters[0].m_Retire = 1;
    // Far beyond the first cycles, so the result depends on whether each emitter allows its time
    // to be cut.
    instance->m_PlayTime = 1000.0f;

    // The same fixture again: the emitters are unchanged, and what the test sees comes from the
    // replay alone.
    ASSERT_TRUE(prototype.Reload("two_emitters"));
    ReloadInstance(c, h, true);
    EXPECT_TRUE(events.empty());
    // "fire" alone would cut to (2 + 1 + 0.75) * 2 + 0.5 = 8; "smoke" has no
    // duration and keeps the whole time; the longest wins.
    EXPECT_FLOAT_EQ(1000.0f, instance->m_PlayTime);
    EXPECT_EQ(0u, instance->m_Emitters[0].m_Retire);
    EXPECT_EQ(nullptr, instance->m_EmitterStateChangedData.m_UserData);
}
