// Records of the particle library: prototypes, contexts, instances, runtime
// emitters and particles, shared by the library's sources, tests, benchmark
// and fuzz target.
#ifndef WY_PARTICLE_PRIVATE_H
#define WY_PARTICLE_PRIVATE_H

#include <particle/particle.h>

#include <string.h>

#include <vectormath/vectormath.h>
#include <wylib/versioned_handle.h>
#include <wylib/array.h>
#include <wylib/index_pool.h>
#include <wylib/shared_types.h>

#include "particle/particle.wbx.h"

namespace wyParticle
{
    struct ModifierPrototype
    {
        Property m_Properties[wyParticleWBX::MODIFIER_KEY_COUNT];
    };

    struct EmitterPrototype
    {
        Property m_Properties[wyParticleWBX::EMITTER_KEY_COUNT];
        // Their spread is never read.
        Property m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_COUNT];
        wyArray<ModifierPrototype> m_Modifiers;
        uint64 m_Animation; // wyHashString64 of the flipbook animation name
        void* m_TileSource; // set by the caller, never looked into
        void* m_Material;   // set by the caller, never looked into
        BlendMode m_BlendMode;
        // Longest particle life the life-time curve can give, at least 0.
        float m_MaxParticleLifeTime;
    };

    struct Prototype
    {
        wyArray<EmitterPrototype> m_Emitters;
        wyParticleWBX::ParticleFX* m_WBX; // the loaded message, owned
    };

    // One live particle. Positions, velocities and rotations are in world
    // space for world-space emitters, in instance space otherwise.
    struct Particle
    {
        Point3 m_Position;
        Quat m_SourceRotation; // at spawn
        Quat m_Rotation;       // m_SourceRotation times the spin over life
        Vector3 m_Velocity;    // units per second
        float m_TimeLeft;      // seconds; removed below 0
        float m_MaxLifeTime;
        float m_ooMaxLifeTime;
        float m_SpreadFactor;  // -1 .. 1, scales every modifier's magnitude spread
        float m_SourceSize;    // size at spawn times the spawn scale
        float m_Scale;
        Vector4 m_SourceColor;
        Vector4 m_Color;       // each channel 0 .. 1
        uint32 m_SortKey;
    };

    // Runtime state of one emitter of an instance.
    struct Emitter
    {
        AnimationData m_AnimationData;
        wyArray<Particle> m_Particles; // capacity: the file's max_particle_count
        wyArray<RenderConstant> m_RenderConstants;
        Vector3 m_Velocity;            // world velocity, frame to frame
        Point3 m_LastPosition;
        uint64 m_Id;                   // wyHashString64 of the emitter's id
        uint32 m_VertexIndex;
        uint32 m_VertexCount;
        float m_Timer;                 // seconds into the current cycle
        float m_ParticlesToSpawn;      // fraction carried to the next update
        uint32 m_InitialSeed;
        uint32 m_Seed;
        EmitterState m_State;
        uint32 m_RenderWarning : 1;
        uint32 m_FetchAnimWarning : 1;
        uint32 m_LastPositionSet : 1;
        uint32 m_Retire : 1;
    };

    struct Instance
    {
        wyArray<Emitter> m_Emitters; // one per prototype emitter, in order
        // Emitters not SLEEPING; kept only while there is callback user data.
        uint32 m_NumAwakeEmitters;
        Point3 m_Position;
        float m_Scale;
        Quat m_Rotation;
        Prototype* m_Prototype; // not owned
        EmitterStateChangedData m_EmitterStateChangedData;
        float m_PlayTime;
        uint16 m_VersionNumber;
        bool m_ScaleAlongZ;
        // Destroyed during a walk: out of the table, freed when the walk ends.
        bool m_Destroyed;
    };

    // Microseconds of a clock; only the distinctness of seeds depends on it.
    typedef uint64 (*ClockFunction)();

    struct Context
    {
        wyArray<Instance*> m_Instances; // size fixed to the capacity, null slots free
        wyIndexPool16 m_InstanceIndexPool;
        uint32 m_MaxParticleCount;
        uint16 m_NextVersionNumber;
        uint16 m_InstanceSeeding; // advances once per emitter created
        Stats m_Stats;            // its own m_StructSize stays 0
        ClockFunction m_Clock;    // wyTime::GetTime unless a test sets another
        // Walks that call state callbacks (Update, start, stop) nest; an
        // instance destroyed inside one waits here until the outermost ends.
        uint32 m_WalkDepth;
        wyArray<Instance*> m_Destroyed; // capacity: the table's
    };

    // Handle layout: version << 16 | slot, the engine's one versioned handle.
    inline HInstance EncodeHandle(uint16 version, uint16 index) { return wyVersionedHandle::Make(index, version); }
    inline uint16 HandleIndex(HInstance handle) { return wyVersionedHandle::Index(handle); }
    inline uint16 HandleVersion(HInstance handle) { return wyVersionedHandle::Version(handle); }

    // The clock behind the seeds; null restores wyTime::GetTime.
    void SetContextClock(Context* context, ClockFunction clock);

    // Around a walk that calls state callbacks: destroyed instances are
    // freed when the outermost walk ends.
    void BeginWalk(Context* context);
    void EndWalk(Context* context);

    // The handle rule (see particle.h): the instance or null.
    Instance* GetInstance(Context* context, HInstance handle);

    // The only way emitter states change. With callback user data the awake
    // count follows moves out of and into SLEEPING and the callback is told
    // of every change; without, only the state is stored.
    void SetEmitterState(Instance* instance, Emitter* emitter, EmitterState state);
    // Frees the callback user data, if any, clears it and zeroes the awake count.
    void ResetEmitterStateChangedData(Instance* instance);
    // True for null, an instance without emitters, or all emitters SLEEPING.
    bool IsSleeping(Instance* instance);

    // Advances one emitter of an instance by dt: ages and removes particles,
    // runs the emitter's state machine and spawns, then simulates. The
    // emitter simulation lives in emitter_update.cpp.
    void UpdateEmitter(Prototype* prototype, Instance* instance, EmitterPrototype* emitter_prototype, Emitter* emitter,
                       const wyParticleWBX::Emitter* emitter_schema, float dt);

    // The emitter's random generator: one linear congruential step, 0 ... 32767.
    inline uint32 RandomStep(uint32* seed)
    {
        *seed = *seed * 214013u + 2531011u;
        return (*seed >> 16) & 0x7fff;
    }
    // 0 ... 1 inclusive.
    inline float RandClosed(uint32* seed) { return (float)RandomStep(seed) / 32767.0f; }
    // 0 ... 1, 1 excluded.
    inline float RandOpen(uint32* seed) { return (float)(RandomStep(seed) % 32767) / 32767.0f; }
    // -1 ... 1.
    inline float RandSigned(uint32* seed) { return 2.0f * RandClosed(seed) - 1.0f; }

    // The emitter parameter: m_Timer / duration, 0 without a positive duration.
    float EmitterParameter(const Emitter* emitter, const wyParticleWBX::Emitter* emitter_schema);

    // Measures the emitter's world velocity from its last position (only
    // when dt > 0) and stores the new last position.
    void UpdateEmitterVelocity(Instance* instance, Emitter* emitter, const wyParticleWBX::Emitter* emitter_schema,
                               float dt);

    // Appends one particle at the emitter's shape: twelve curve draws, the
    // spread factor, then the shape's own draws. R, P, S, V: spawn rotation,
    // position, scale and inherited velocity.
    void SpawnParticle(Emitter* emitter, EmitterPrototype* emitter_prototype,
                       const wyParticleWBX::Emitter* emitter_schema, const Quat& R, const Point3& P, float S,
                       const Vector3& V, float emitter_t, float dt);

    // Orders particles by time left (most first), then by array index.
    void SortParticles(wyArray<Particle>& particles, float max_particle_life_time);
    // Life curves: scale, colour (clamped to 0 ... 1) and spin.
    void Simulate(wyArray<Particle>& particles, EmitterPrototype* emitter_prototype);

    // The modifiers; magnitude_table is the modifier's m_Properties
    // (magnitude, then max distance), scale the instance scale.
    void ApplyAcceleration(wyArray<Particle>& particles, const Property* magnitude_table, const Quat& rotation,
                           float scale, float emitter_t, float dt);
    void ApplyDrag(wyArray<Particle>& particles, const Property* magnitude_table,
                   const wyParticleWBX::Modifier* modifier, const Quat& rotation, float emitter_t, float dt);
    void ApplyRadial(wyArray<Particle>& particles, const Property* magnitude_table, const Point3& position,
                     float scale, float emitter_t, float dt);
    void ApplyVortex(wyArray<Particle>& particles, const Property* magnitude_table, const Point3& position,
                     const Quat& rotation, float scale, float emitter_t, float dt);
    // The modifier's position in the particles' space.
    Point3 CalculateModifierPosition(Instance* instance, const wyParticleWBX::Emitter* emitter_schema,
                                     const wyParticleWBX::Modifier* modifier);

    // The emitter's world transform: instance rotation times the emitter's,
    // axes scaled by the instance scale; its position in the instance.
    Matrix4 EmitterWorldTransform(Instance* instance, const wyParticleWBX::Emitter* emitter_schema);

    // Writes the emitter's vertices from *vertex_count on (a count of
    // vertices, advanced), at most capacity vertices in all.
    void UpdateRenderData(Context* context, Instance* instance, Emitter* emitter,
                          const wyParticleWBX::Emitter* emitter_schema, float dt, Vertex* vertices, uint32 capacity,
                          uint32* vertex_count);

    inline Quat ToQuat(const wyMath::Quat& q) { return Quat(q.m_X, q.m_Y, q.m_Z, q.m_W); }
    inline Point3 ToPoint3(const wyMath::Point3& p) { return Point3(p.m_X, p.m_Y, p.m_Z); }

    // The time step of a reload's replay, and the most steps one emitter's
    // replay runs (ten minutes of effect time).
    const float REPLAY_DT = 1.0f / 60.0f;
    const uint32 MAX_REPLAY_STEPS = 60 * 60 * 10;

    // The play time a replay needs for one emitter: play_time, cut down to
    // the last cycles that can still hold living particles when the
    // duration is positive.
    float ReplayPlayTime(float play_time, float duration, float start_delay, float max_particle_life_time);
    // Steps of REPLAY_DT while the step's start time is below play_time,
    // at most MAX_REPLAY_STEPS; 0 for NaN or non-positive times.
    uint32 ReplayStepCount(float play_time);
}

#endif
