// The context, its instance table and handles, instances and their runtime
// emitters.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/time.h>
#include <wylib/wyassert.h>

#include "particle/particle_private.h"

namespace wyParticle
{
    // Keeps a context's fixed table of instances, hands out handles made of a version and a slot
    // index, and carries out the operations on instances and their emitters. Operations that take
    // a handle resolve it through GetInstance and change nothing when that gives null. Starting
    // and stopping go through SetEmitterState, which counts awake emitters and calls the user
    // back, while reset and replay write the state silently. Since a callback may destroy the very
    // instance being looped over, such loops run between BeginWalk and EndWalk, and records
    // destroyed meanwhile are freed when the outermost walk ends.
    const char* const MAX_INSTANCE_COUNT_KEY = "particle_fx.max_count";
    const char* const MAX_PARTICLE_COUNT_KEY = "particle_fx.max_particle_count";

    namespace
    {
        uint64 DefaultClock() { return wyTime::GetTime(); }

        // Emitter i of a new (or newly grown) instance: zeroed, sleeping,
        // seeded from one clock reading shared by the instance plus its
        // position and the context's seeding counter, so that instances made
        // within one microsecond still differ.
        void InitEmitter(Context* context, Emitter* emitter, const wyParticleWBX::Emitter& schema, uint32 i,
                         uint32 time)
        {
            // Treats the emitter as raw storage, so it must not own arrays yet: their memory would
            // be lost. That is why a reload calls this for added emitters only.
            memset((void*)emitter, 0, sizeof(*emitter));
            uint32 s = context->m_InstanceSeeding++;
            emitter->m_Id = wyHashString64(schema.m_Id);
            emitter->m_Particles.SetCapacity(schema.m_MaxParticleCount);
            // With a counter at 0 and three emitters, the offsets from the clock are 0, 2 and 4; a
            // second such instance at the same reading gets 3, 5 and 7. The sum may wrap, which
            // does no harm to a seed.
            emitter->m_InitialSeed = time + i + s;
            emitter->m_Seed = emitter->m_InitialSeed;
            emitter->m_State = EMITTER_STATE_SLEEPING;
        }

        void ReleaseEmitter(Emitter* emitter)
        {
            emitter->m_Particles.SetCapacity(0);
            emitter->m_RenderConstants.SetCapacity(0);
        }

        // Back to the created state; particle and constant storage, the id
        // and the initial seed are kept, so a replay gives the same particles.
        void ClearEmitter(Emitter* emitter)
        {
            // The arrays are swapped out to locals because the memset would overwrite their
            // pointers and leak the storage. Swapping back leaves the zeroed, empty arrays in the
            // locals.
            wyArray<Particle> particles;
            wyArray<RenderConstant> constants;
            particles.Swap(emitter->m_Particles);
            constants.Swap(emitter->m_RenderConstants);
            uint64 id = emitter->m_Id;
            uint32 seed = emitter->m_InitialSeed;

            memset((void*)emitter, 0, sizeof(*emitter));
            emitter->m_Particles.Swap(particles);
            emitter->m_RenderConstants.Swap(constants);
            // Size 0 drops the contents but not the capacity. Render constants go as well, so
            // whoever set them must set them again after a reset or a replay.
            emitter->m_Particles.SetSize(0);
            emitter->m_RenderConstants.SetSize(0);
            emitter->m_Id = id;
            emitter->m_InitialSeed = seed;
            emitter->m_Seed = seed;
            emitter->m_State = EMITTER_STATE_SLEEPING;
        }

        // The instance owns its user data, which has to come from malloc to match the free here.
        // Nothing calls back from this function, so EndWalk can go through its list without the
        // list growing.
        void FreeInstance(Instance* instance)
        {
            free(instance->m_EmitterStateChangedData.m_UserData);
            instance->m_EmitterStateChangedData.m_UserData = 0;
            for (uint32 i = 0; i < instance->m_Emitters.Size(); ++i)
                ReleaseEmitter(&instance->m_Emitters[i]);
            delete instance;
        }

        // The slot is free and the handle dead at once. Inside a walk the
        // record waits: the walk may be in this instance's own state
        // callback, which may still read its user data.
        void DestroyAt(Context* context, uint16 index)
        {
            Instance* instance = context->m_Instances[index];
            // From here CreateInstance may hand out the slot again, even within the same walk; the
            // version in the handle tells the new instance from the old one.
            context->m_InstanceIndexPool.Push(index);
            context->m_Instances[index] = 0;
            if (context->m_WalkDepth == 0)
            {
                FreeInstance(instance);
                return;
            }
            // The loops in StartInstance and StopInstance test this flag after each callback and
            // leave the remaining emitters alone.
            instance->m_Destroyed = true;
            instance->m_EmitterStateChangedData.m_Callback = 0;
            // More than the table holds only when freed slots are refilled
            // and destroyed again within one walk.
            if (context->m_Destroyed.Full())
                context->m_Destroyed.OffsetCapacity(context->m_Destroyed.Capacity() + 1);
            context->m_Destroyed.Push(instance);
        }
    }

    Context* CreateContext(uint32 max_instance_count, uint32 max_particle_count)
    {
        // Slot indices are 16 bits wide, in the index pool and in the handles, so the table has to
        // stay within that range.
        WY_ASSERT(max_instance_count <= MAX_INSTANCE_CAPACITY);
        Context* context = new Context();
        context->m_Instances.SetCapacity(max_instance_count);
        // All slots exist from the start and a null pointer marks a free one. GetInstance and
        // DestroyContext both depend on this.
        context->m_Instances.SetSize(max_instance_count);
        for (uint32 i = 0; i < max_instance_count; ++i)
            context->m_Instances[i] = 0;
        context->m_InstanceIndexPool.SetCapacity((uint16)max_instance_count);
        context->m_MaxParticleCount = max_particle_count;
        context->m_NextVersionNumber = 1;
        context->m_InstanceSeeding = 0;
        context->m_Clock = DefaultClock;
        context->m_WalkDepth = 0;
        // Room for a full table of waiting records, so that DestroyAt seldom has to allocate
        // during a walk.
        context->m_Destroyed.SetCapacity(max_instance_count);
        return context;
    }

    void BeginWalk(Context* context)
    {
        ++context->m_WalkDepth;
    }

    void EndWalk(Context* context)
    {
        WY_ASSERT(context->m_WalkDepth > 0);
        // Walks nest when a state callback starts or stops an instance itself. The inner EndWalk
        // takes the depth from 2 to 1 and frees nothing, because the outer loop may still hold a
        // pointer to a destroyed record.
        if (--context->m_WalkDepth != 0)
            return;
        for (uint32 i = 0; i < context->m_Destroyed.Size(); ++i)
            FreeInstance(context->m_Destroyed[i]);
        context->m_Destroyed.SetSize(0);
    }

    void DestroyContext(Context* context)
    {
        // At depth 0 DestroyAt frees each record at once. Within a walk the records would only be
        // queued, and the context holding the queue would be deleted under the running loop.
        WY_ASSERT(context != 0 && context->m_WalkDepth == 0);
        uint32 count = 0;
        for (uint32 i = 0; i < context->m_Instances.Size(); ++i)
        {
            if (context->m_Instances[i])
            {
                DestroyAt(context, (uint16)i);
                ++count;
            }
        }
        if (count != 0)
            wyLogWarning("Destroyed %d instances (this might indicate leakage).", (int)count);
        delete context;
    }

    uint32 GetContextMaxParticleCount(Context* context) { return context->m_MaxParticleCount; }
    // Only stores the number; no particle storage changes here. GetStats reports the new value
    // from its next call on.
    void SetContextMaxParticleCount(Context* context, uint32 max_particle_count)
    {
        context->m_MaxParticleCount = max_particle_count;
    }

    // A null clock brings back the default one, so m_Clock can be called without a check when
    // seeds are made.
    void SetContextClock(Context* context, ClockFunction clock) { context->m_Clock = clock ? clock : DefaultClock; }

    // Null for INVALID_INSTANCE and for an empty slot, both without a message; only a slot in use
    // by another instance is logged as stale. Say slot 3 held version 7, was destroyed and
    // refilled as version 8: the old handle still points at slot 3, but 7 differs from 8 and the
    // caller gets null.
    Instance* GetInstance(Context* context, HInstance handle)
    {
        if (handle == INVALID_INSTANCE)
            return 0;
        uint16 index = HandleIndex(handle);
        WY_ASSERT(index < context->m_Instances.Size());
        Instance* instance = context->m_Instances[index];
        if (!instance)
            return 0;
        if (instance->m_VersionNumber != HandleVersion(handle))
        {
            wyLogError("Stale instance handle");
            return 0;
        }
        return instance;
    }

    // The table never grows: when no index is left the call fails before anything is allocated,
    // and data is not touched. The prototype is kept by pointer, not copied. New emitters are
    // asleep until StartInstance.
    HInstance CreateInstance(Context* context, Prototype* prototype, EmitterStateChangedData* data)
    {
        WY_ASSERT(prototype != 0);
        if (context->m_InstanceIndexPool.Remaining() == 0)
        {
            wyLogError("Instance could not be created since the buffer is full (%d). Tweak \"%s\" in the config file.",
                       (int)context->m_Instances.Capacity(), MAX_INSTANCE_COUNT_KEY);
            return INVALID_INSTANCE;
        }

        Instance* instance = new Instance();
        instance->m_NumAwakeEmitters = 0;
        instance->m_Position = Point3(0.0f, 0.0f, 0.0f);
        instance->m_Scale = 1.0f;
        instance->m_Rotation = Quat::identity();
        instance->m_Prototype = prototype;
        instance->m_PlayTime = 0.0f;
        instance->m_ScaleAlongZ = false;
        instance->m_Destroyed = false;

        uint16 index = context->m_InstanceIndexPool.Pop();
        // Version 0 never names a live instance: the counter skips it.
        uint16 version = context->m_NextVersionNumber ? context->m_NextVersionNumber : 1;
        // The cast wraps: after version 65535 the counter holds 0, and the next instance gets
        // version 1.
        context->m_NextVersionNumber = (uint16)(version + 1);
        instance->m_VersionNumber = version;
        context->m_Instances[index] = instance;

        // User data is what switches reporting on. A record with a callback but no user data is
        // ignored, and such an instance neither counts awake emitters nor calls anyone.
        if (data && data->m_UserData)
            instance->m_EmitterStateChangedData = *data;

        uint32 emitter_count = prototype->m_Emitters.Size();
        instance->m_Emitters.SetCapacity(emitter_count);
        instance->m_Emitters.SetSize(emitter_count);
        // Read once, before the loop, so that the emitters of one instance share the reading and
        // differ only by position and counter.
        uint32 time = (uint32)context->m_Clock();
        for (uint32 i = 0; i < emitter_count; ++i)
            InitEmitter(context, &instance->m_Emitters[i], prototype->m_WBX->m_Emitters.m_Data[i], i, time);

        return EncodeHandle(version, index);
    }

    void DestroyInstance(Context* context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        DestroyAt(context, HandleIndex(handle));
    }

    // The state is stored before the callback runs, so a callback that asks IsSleeping sees the
    // new one. The callback comes last because it may destroy the instance; callers must hold a
    // walk open if they touch the record afterwards. With two emitters, a start reports counts 1
    // and 2, a stop leaves 2, and falling asleep reports 1 and then 0.
    void SetEmitterState(Instance* instance, Emitter* emitter, EmitterState state)
    {
        EmitterState old = emitter->m_State;
        emitter->m_State = state;
        if (old == state)
            return;
        EmitterStateChangedData& data = instance->m_EmitterStateChangedData;
        if (!data.m_UserData)
            return;
        // Counted on the way out of and into SLEEPING only, so a start on an
        // awake emitter or a move back to PRESPAWN counts nothing twice.
        if (old == EMITTER_STATE_SLEEPING)
            ++instance->m_NumAwakeEmitters;
        else if (state == EMITTER_STATE_SLEEPING && instance->m_NumAwakeEmitters > 0)
            --instance->m_NumAwakeEmitters;
        if (data.m_Callback)
            data.m_Callback(instance->m_NumAwakeEmitters, emitter->m_Id, state, data.m_UserData);
    }

    // Clearing the pointer turns off both counting and callbacks in SetEmitterState, and keeps
    // FreeInstance from freeing the same memory again.
    void ResetEmitterStateChangedData(Instance* instance)
    {
        EmitterStateChangedData& data = instance->m_EmitterStateChangedData;
        if (!data.m_UserData)
            return;
        free(data.m_UserData);
        data.m_UserData = 0;
        instance->m_NumAwakeEmitters = 0;
    }

    // A null instance counts as asleep, which is how the handle version below answers for a dead
    // handle.
    bool IsSleeping(Instance* instance)
    {
        if (!instance)
            return true;
        for (uint32 i = 0; i < instance->m_Emitters.Size(); ++i)
            if (instance->m_Emitters[i].m_State != EMITTER_STATE_SLEEPING)
                return false;
        return true;
    }

    bool IsSleeping(Context* context, HInstance handle) { return IsSleeping(GetInstance(context, handle)); }

    // Wakes sleeping emitters and sends awake ones back to PRESPAWN. Particles, seeds and play
    // time are left alone; ResetInstance is the call that clears them.
    void StartInstance(Context* context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        BeginWalk(context);
        for (uint32 i = 0; i < instance->m_Emitters.Size() && !instance->m_Destroyed; ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            SetEmitterState(instance, emitter, EMITTER_STATE_PRESPAWN);
            // Runs even if the callback just destroyed the instance; the open walk keeps the
            // record valid until EndWalk.
            emitter->m_Retire = 0;
        }
        EndWalk(context);
    }

    void StopInstance(Context* context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        BeginWalk(context);
        for (uint32 i = 0; i < instance->m_Emitters.Size() && !instance->m_Destroyed; ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            // A sleeping emitter is skipped: POSTSPAWN would wake it and count it as awake, though
            // it was never started.
            if (emitter->m_State != EMITTER_STATE_SLEEPING)
                SetEmitterState(instance, emitter, EMITTER_STATE_POSTSPAWN);
            emitter->m_Retire = 0;
        }
        EndWalk(context);
    }

    // Only sets a flag on each emitter: no state changes here and no callback runs, so no walk is
    // needed. A later start, stop or reset clears the flag.
    void RetireInstance(Context* context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32 i = 0; i < instance->m_Emitters.Size(); ++i)
            instance->m_Emitters[i].m_Retire = 1;
    }

    // Emitters go straight to sleep with their particles and constants dropped, and no callback is
    // made. The seed returns to its initial value, so the next start repeats the same random
    // sequence.
    void ResetInstance(Context* context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        instance->m_PlayTime = 0.0f;
        for (uint32 i = 0; i < instance->m_Emitters.Size(); ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            // Silent, but the awake count must still see the emitter go to
            // sleep, or a reset and restart leaves it above 0 for ever.
            if (emitter->m_State != EMITTER_STATE_SLEEPING && instance->m_EmitterStateChangedData.m_UserData &&
                instance->m_NumAwakeEmitters > 0)
                --instance->m_NumAwakeEmitters;
            ClearEmitter(emitter);
        }
    }

    // Shortens a long play time by whole cycles, keeping the position within the cycle and enough
    // time to cover the longest particle life. With duration 2, delay 0.5, life 3 and play time
    // 11.5, the limit is 5.5; cycles is 5.5 and its fraction 0.5, so the result is (1 + 1 + 0.5) *
    // 2 + 0.5 = 5.5. A play time within the limit comes back unchanged.
    float ReplayPlayTime(float play_time, float duration, float start_delay, float max_particle_life_time)
    {
        float d = duration;
        float s = start_delay;
        float l = max_particle_life_time;
        float p = play_time;
        // A duration of 0 (absent) has no cycles to cut down to; the step
        // bound of the replay keeps it finite.
        if (!(d > 0.0f))
            return p;
        if (p > d + l + s)
        {
            float cycles = (p - s) / d;
            float fraction = cycles - truncf(cycles);
            p = (truncf(l / d) + 1.0f + fraction) * d + s;
        }
        return p;
    }

    // Rounds up: a play time of two and a half times REPLAY_DT takes 3 steps. Zero or less takes
    // none, and MAX_REPLAY_STEPS cuts off very long times.
    uint32 ReplayStepCount(float play_time)
    {
        uint32 steps = 0;
        for (float t = 0.0f; t < play_time && steps < MAX_REPLAY_STEPS; t += REPLAY_DT)
            ++steps;
        return steps;
    }

    // Brings an instance in line with its prototype after the prototype's data changed. The
    // handle, transform and slot stay as they are. Without replay the kept emitters go on from
    // their present state, and added ones sleep.
    void ReloadInstance(Context* context, HInstance handle, bool replay)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        Prototype* prototype = instance->m_Prototype;

        // A reloaded instance reports no more state changes.
        ResetEmitterStateChangedData(instance);

        uint32 n = prototype->m_Emitters.Size();
        uint32 o = instance->m_Emitters.Size();
        // Emitters past the new count must give up their storage while they are still within the
        // array; after SetSize they are out of reach.
        for (uint32 i = n; i < o; ++i)
            ReleaseEmitter(&instance->m_Emitters[i]);
        // The size goes down before the capacity does, so the capacity is never set below the
        // number of elements in use.
        if (n < o)
            instance->m_Emitters.SetSize(n);
        instance->m_Emitters.SetCapacity(n);
        instance->m_Emitters.SetSize(n);
        if (n > o)
        {
            uint32 time = (uint32)context->m_Clock();
            for (uint32 i = o; i < n; ++i)
                InitEmitter(context, &instance->m_Emitters[i], prototype->m_WBX->m_Emitters.m_Data[i], i, time);
        }
        // Old and new emitters are matched by index, not by id. If the new data swaps the first
        // two, each slot takes the other's id but keeps its own seed.
        uint32 kept = n < o ? n : o;
        for (uint32 i = 0; i < kept; ++i)
        {
            const wyParticleWBX::Emitter& schema = prototype->m_WBX->m_Emitters.m_Data[i];
            Emitter* emitter = &instance->m_Emitters[i];
            emitter->m_Id = wyHashString64(schema.m_Id);
            emitter->m_Particles.SetCapacity(schema.m_MaxParticleCount);
        }

        if (!replay)
            return;
        if (n == 0)
        {
            instance->m_PlayTime = 0.0f;
            return;
        }

        // Only the last cycles that can still hold living particles are
        // simulated again.
        float r = 0.0f;
        // The longest time wins: if one emitter needs 5.5 seconds and another 8, all of them are
        // replayed for 8.
        for (uint32 i = 0; i < n; ++i)
        {
            const wyParticleWBX::Emitter& schema = prototype->m_WBX->m_Emitters.m_Data[i];
            float p = ReplayPlayTime(instance->m_PlayTime, schema.m_Duration, schema.m_StartDelay,
                                     prototype->m_Emitters[i].m_MaxParticleLifeTime);
            if (p > r)
                r = p;
        }
        instance->m_PlayTime = r;

        uint32 steps = ReplayStepCount(instance->m_PlayTime);
        for (uint32 i = 0; i < n; ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            // Must come before the steps: it empties the particles and rewinds the seed, so the
            // replay starts from the same point as a first run.
            ClearEmitter(emitter);
            // Directly: the callback data is gone, nobody is told.
            emitter->m_State = EMITTER_STATE_PRESPAWN;
            emitter->m_Retire = 0;
            for (uint32 step = 0; step < steps; ++step)
                UpdateEmitter(prototype, instance, &prototype->m_Emitters[i], emitter,
                              &prototype->m_WBX->m_Emitters.m_Data[i], REPLAY_DT);
        }
    }

    void SetPosition(Context* context, HInstance handle, const Point3& position)
    {
        if (Instance* instance = GetInstance(context, handle))
            instance->m_Position = position;
    }

    void SetRotation(Context* context, HInstance handle, const Quat& rotation)
    {
        if (Instance* instance = GetInstance(context, handle))
            instance->m_Rotation = rotation;
    }

    void SetScale(Context* context, HInstance handle, float scale)
    {
        if (Instance* instance = GetInstance(context, handle))
            instance->m_Scale = scale;
    }

    void SetScaleAlongZ(Context* context, HInstance handle, bool scale_along_z)
    {
        if (Instance* instance = GetInstance(context, handle))
            instance->m_ScaleAlongZ = scale_along_z;
    }

    // Overwrites a value already stored under the name and adds one otherwise, so a name occurs at
    // most once per emitter. The loop goes on after a match because several emitters may share an
    // id.
    void SetRenderConstant(Context* context, HInstance handle, uint64 emitter_id, uint64 name_hash,
                           const Vector4& value)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32 i = 0; i < instance->m_Emitters.Size(); ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            if (emitter->m_Id != emitter_id)
                continue;
            wyArray<RenderConstant>& constants = emitter->m_RenderConstants;
            bool found = false;
            for (uint32 c = 0; c < constants.Size(); ++c)
            {
                if (constants[c].m_NameHash == name_hash)
                {
                    constants[c].m_Value = value;
                    found = true;
                    break;
                }
            }
            if (found)
                continue;
            if (constants.Full())
                constants.OffsetCapacity(4);
            RenderConstant constant;
            constant.m_NameHash = name_hash;
            constant.m_Value = value;
            constants.Push(constant);
        }
    }

    void ResetRenderConstant(Context* context, HInstance handle, uint64 emitter_id, uint64 name_hash)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32 i = 0; i < instance->m_Emitters.Size(); ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            if (emitter->m_Id != emitter_id)
                continue;
            wyArray<RenderConstant>& constants = emitter->m_RenderConstants;
            for (uint32 c = 0; c < constants.Size(); ++c)
            {
                if (constants[c].m_NameHash == name_hash)
                {
                    // The last constant moves into the gap, so order is not kept; lookups go by
                    // name hash and do not need it. Names are unique within an emitter, hence the
                    // break.
                    constants.EraseSwap(c);
                    break;
                }
            }
        }
    }

    void GetStats(Context* context, Stats* stats)
    {
        // The caller's size must equal this library's, which catches a program built with a
        // different Stats layout before the whole record is copied over it.
        WY_ASSERT(stats->m_StructSize == sizeof(*stats));
        // Whole, the context's own m_StructSize (0) included: callers give
        // the size again before every call.
        *stats = context->m_Stats;
        // Taken from the context itself, where SetContextMaxParticleCount writes it, and not from
        // m_Stats.
        stats->m_MaxParticleCount = context->m_MaxParticleCount;
    }

    void GetInstanceStats(Context* context, HInstance handle, InstanceStats* stats)
    {
        WY_ASSERT(stats->m_StructSize == sizeof(*stats));
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        stats->m_PlayTime = instance->m_PlayTime;
    }

    // 120 per particle, so 1000 particles need 120000. The result fits in 32 bits up to 35791394
    // particles.
    uint32 GetVertexBufferSize(uint32 particle_count) { return particle_count * 6 * 20; }
}
