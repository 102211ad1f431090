// wyParticle: particle effects. A prototype is one loaded "particle_fx"
// message whose curves are sampled into tables of 64 straight segments, so
// that per-frame code reads a curve with one index and one multiply-add. A
// context keeps a fixed table of playing instances of prototypes, each with
// one runtime emitter per emitter of its prototype; callers hold versioned
// 32-bit handles, never instance pointers, so a handle that outlives its
// instance is recognised and refused.
//
// What it does not do: resolve material or tile source paths (the caller
// stores the pointers it resolved), touch the graphics device, or read the
// project settings (it only names the keys in its messages).
//
// Threads: none of its own; every call runs on the caller's thread (the main
// thread in the engine) and a context is not locked.
//
// Per frame the caller sets each instance's transform, calls Update once
// (which advances every emitter, spawns, simulates and writes six 20-byte
// vertices per particle into the caller's buffer) and Render once (which
// reports, per emitter, the vertex range to draw with its material, texture,
// blend mode and constants).
//
// Limits: at most 65535 instances per context, fixed at creation; particle
// capacity per emitter fixed by the file's max_particle_count (at most
// 2^20). Instances, emitters and particle storage are allocated at creation
// or reload only; Update allocates nothing.
#ifndef WY_PARTICLE_H
#define WY_PARTICLE_H

#include <stddef.h>

#include <vectormath/vectormath.h>
#include <wylib/shared_types.h>

namespace wyParticleWBX
{
    struct SplinePoint;
}

namespace wyParticle
{
    using Vectormath::Aos::Matrix4;
    using Vectormath::Aos::Point3;
    using Vectormath::Aos::Quat;
    using Vectormath::Aos::Vector3;
    using Vectormath::Aos::Vector4;

    struct Context;
    struct Prototype;

    // Version in the high 16 bits, slot index in the low 16 bits; 0 is never
    // a live instance.
    typedef uint32 HInstance;
    const HInstance INVALID_INSTANCE = 0;
    static Prototype* const INVALID_PROTOTYPE = 0;

    // Project settings the game systems read; the library only names them.
    extern const char* const MAX_INSTANCE_COUNT_KEY; // "particle_fx.max_count"
    extern const char* const MAX_PARTICLE_COUNT_KEY; // "particle_fx.max_particle_count"

    // Highest instance capacity of a context (slot indices are 16 bits).
    const uint32 MAX_INSTANCE_CAPACITY = 65535;
    // Highest max_particle_count of an emitter a prototype accepts.
    const uint32 MAX_EMITTER_PARTICLE_COUNT = 1u << 20;

    // Values as the script module exposes them.
    enum EmitterState
    {
        EMITTER_STATE_SLEEPING = 0,
        EMITTER_STATE_PRESPAWN = 1,
        EMITTER_STATE_SPAWNING = 2,
        EMITTER_STATE_POSTSPAWN = 3,
    };

    // Called on every state change of an emitter of an instance that has
    // callback data: the instance's number of awake (not sleeping) emitters,
    // the emitter's id hash, its new state and the instance's user data.
    typedef void (*EmitterStateChangedCallback)(uint32 num_awake_emitters, uint64 emitter_id, EmitterState state,
                                                void* user_data);

    struct EmitterStateChangedData
    {
        EmitterStateChangedData() : m_Callback(0), m_UserData(0) {}
        EmitterStateChangedCallback m_Callback; // default null
        // Default null. Allocated with malloc: an instance that adopts it
        // frees it with free().
        void* m_UserData;
    };

    // A named shader constant of one emitter, handed to the render callback.
    struct RenderConstant
    {
        uint64 m_NameHash;
        Vector4 m_Value;
    };

    // The caller sets m_StructSize to sizeof(Stats) before GetStats.
    struct Stats
    {
        Stats() : m_ParticleCount(0), m_MaxParticleCount(0), m_StructSize(0) {}
        uint32 m_ParticleCount;    // particles written by the last Update; default 0
        uint32 m_MaxParticleCount; // the context's particle budget; default 0
        uint32 m_StructSize;       // bytes; default 0
    };

    // The caller sets m_StructSize to sizeof(InstanceStats) before GetInstanceStats.
    struct InstanceStats
    {
        InstanceStats() : m_PlayTime(0.0f), m_StructSize(0) {}
        float m_PlayTime;    // seconds updated while awake; default 0
        uint32 m_StructSize; // bytes; default 0
    };

    // Blend mode of an emitter as the render callback receives it; a file's
    // BLEND_MODE_ADD_ALPHA is loaded as BLEND_MODE_ADD. Other values of a
    // file pass through unchanged.
    enum BlendMode : int32
    {
        BLEND_MODE_ALPHA = 0,
        BLEND_MODE_ADD = 1,
        BLEND_MODE_ADD_ALPHA = 2,
        BLEND_MODE_MULT = 3,
    };

    // Flipbook playback, numbered like the texture set's playback.
    enum AnimationPlayback : int32
    {
        ANIMATION_PLAYBACK_NONE = 0,
        ANIMATION_PLAYBACK_ONCE_FORWARD = 1,
        ANIMATION_PLAYBACK_ONCE_BACKWARD = 2,
        ANIMATION_PLAYBACK_LOOP_FORWARD = 3,
        ANIMATION_PLAYBACK_LOOP_BACKWARD = 4,
        ANIMATION_PLAYBACK_LOOP_PINGPONG = 5,
        ANIMATION_PLAYBACK_ONCE_PINGPONG = 6,
    };

    // The current flipbook of an emitter, filled by the caller's fetch
    // callback; every field defaults to 0 or null.
    struct AnimationData
    {
        AnimationData()
            : m_Texture(0), m_TexCoords(0), m_TexDims(0), m_Playback(ANIMATION_PLAYBACK_NONE), m_TileWidth(0),
              m_TileHeight(0), m_StartTile(0), m_EndTile(0), m_FPS(0), m_HFlip(0), m_VFlip(0), m_StructSize(0)
        {
        }
        void* m_Texture;              // handed back in the render callback
        const float* m_TexCoords;     // per frame 4 (u, v) pairs, or null
        const float* m_TexDims;       // per frame (width, height) in texels, or null
        AnimationPlayback m_Playback;
        uint32 m_TileWidth;           // texels
        uint32 m_TileHeight;          // texels
        uint32 m_StartTile;           // first frame
        uint32 m_EndTile;             // one past the last frame
        uint32 m_FPS;                 // frames per second
        uint32 m_HFlip;               // non-zero mirrors horizontally
        uint32 m_VFlip;               // non-zero mirrors vertically
        uint32 m_StructSize;          // set by the filler to sizeof(AnimationData)
    };

    // What a fetch callback answers; anything but FETCH_ANIMATION_OK counts
    // as not found.
    enum FetchAnimationResult
    {
        FETCH_ANIMATION_OK = 0,
        FETCH_ANIMATION_NOT_FOUND = -1,
        FETCH_ANIMATION_UNKNOWN_ERROR = -1000,
    };

    // Fills *out (cleared before the call) with the flipbook animation_id of
    // tile_source, out->m_StructSize = sizeof(AnimationData) included.
    typedef FetchAnimationResult (*FetchAnimationCallback)(void* tile_source, uint64 animation_id,
                                                           AnimationData* out);

    // One vertex of the buffer Update writes: world position, colour with
    // r, g and b premultiplied by alpha, texture coordinates 0 ... 65535 for
    // 0 ... 1. Six per particle (two triangles).
#pragma pack(push, 1)
    struct Vertex
    {
        float m_X, m_Y, m_Z;
        uint8 m_Red, m_Green, m_Blue, m_Alpha;
        uint16 m_U, m_V;
    };
#pragma pack(pop)
    static_assert(sizeof(Vertex) == 20, "a particle vertex is 20 bytes");
    static_assert(offsetof(Vertex, m_Red) == 12 && offsetof(Vertex, m_U) == 16, "position, colour, uv");

    // Draws count vertices from index of the last Update's buffer. world is
    // the emitter's transform (vertices are already in world space: it serves
    // for sorting and the like); constants are the emitter's render constants.
    typedef void (*RenderInstanceCallback)(void* user_context, void* material, void* texture, const Matrix4& world,
                                           BlendMode blend_mode, uint32 vertex_index, uint32 vertex_count,
                                           RenderConstant* constants, uint32 constant_count);
    // One debug line in world space.
    typedef void (*RenderLineCallback)(void* user_context, const Point3& start, const Point3& end,
                                       const Vector4& color);

    // One straight piece of a sampled curve: value m_Y at parameter m_X,
    // slope m_K (value change per unit of parameter).
    struct LinearSegment
    {
        float m_X;
        float m_Y;
        float m_K;
    };

    const uint32 PROPERTY_SEGMENT_COUNT = 64;

    // A sampled curve: segment i covers parameter i/64 to (i+1)/64.
    struct Property
    {
        LinearSegment m_Segments[PROPERTY_SEGMENT_COUNT];
        float m_Spread;
    };

    // The curve's value at t. Segment floor(64 t), limited to 63: the index
    // is converted only when it lies in (-1, 64); anything else (negative,
    // too large, NaN) reads segment 63, whose line then continues beyond 1.
    inline float ReadProperty(const Property& property, float t)
    {
        float f = t * (float)PROPERTY_SEGMENT_COUNT;
        uint32 i = PROPERTY_SEGMENT_COUNT - 1;
        if (f > -1.0f && f < (float)PROPERTY_SEGMENT_COUNT)
            i = (uint32)(int32)f;
        const LinearSegment& s = property.m_Segments[i];
        return s.m_Y + s.m_K * (t - s.m_X);
    }

    // Curves, usable on their own.
    // Cubic Hermite blend of y0 to y1 with tangents m0, m1 at u in [0, 1].
    float Hermite(float y0, float y1, float m0, float m1, float u);
    // Hermite on segment i (points i and i + 1) at u.
    float GetValue(const wyParticleWBX::SplinePoint* points, int i, float u);
    // The curve's value at x; 0 without points; one point gives its tangent line.
    float GetY(const wyParticleWBX::SplinePoint* points, uint32 count, float x);
    // Fills 64 segments from the curve at 0, 1/64, ..., 1; no points gives all zero.
    void SampleProperty(const wyParticleWBX::SplinePoint* points, uint32 count, LinearSegment* out);

    // Prototypes.
    // Loads a particle_fx message; INVALID_PROTOTYPE and an ERROR line when
    // the buffer does not decode or an emitter asks for more than
    // MAX_EMITTER_PARTICLE_COUNT particles. buffer must not be null.
    Prototype* NewPrototype(const void* buffer, uint32 size);
    // Frees a prototype; instances that play it must be destroyed first.
    void DeletePrototype(Prototype* prototype);
    // Rebuilds the prototype in place (same address). False when the buffer
    // does not load (as NewPrototype), the prototype then unchanged. After a reload the
    // material and tile source pointers are null again: the caller sets them
    // and calls ReloadInstance on every instance of the prototype.
    bool ReloadPrototype(Prototype* prototype, const void* buffer, uint32 size);
    uint32 GetEmitterCount(Prototype* prototype);
    // The material and tile_source paths of emitter i as stored in the file.
    const char* GetMaterialPath(Prototype* prototype, uint32 i);
    const char* GetTileSourcePath(Prototype* prototype, uint32 i);
    // Opaque pointers the caller resolved; i below the emitter count (contract).
    void* GetMaterial(Prototype* prototype, uint32 i);
    void* GetTileSource(Prototype* prototype, uint32 i);
    void SetMaterial(Prototype* prototype, uint32 i, void* material);
    void SetTileSource(Prototype* prototype, uint32 i, void* tile_source);

    // Contexts. Every call taking a handle resolves it first: 0 or an empty
    // slot is no instance, silently; a slot holding another version logs
    // ERROR "Stale instance handle" and is no instance. With no instance the
    // call does nothing. A slot index beyond the capacity is a contract
    // violation.
    // max_instance_count at most MAX_INSTANCE_CAPACITY (contract).
    Context* CreateContext(uint32 max_instance_count, uint32 max_particle_count);
    // Destroys the instances left (WARNING naming their count), then the context.
    void DestroyContext(Context* context);
    uint32 GetContextMaxParticleCount(Context* context);
    void SetContextMaxParticleCount(Context* context, uint32 max_particle_count);

    // A new sleeping instance of prototype, or INVALID_INSTANCE with an ERROR
    // line when the table is full. With data and data->m_UserData non-null
    // the instance adopts both fields and owns the user data.
    HInstance CreateInstance(Context* context, Prototype* prototype, EmitterStateChangedData* data);
    // The handle is dead and the slot free at once. From a state callback
    // (inside Update, StartInstance or StopInstance, its own instance
    // included) the instance reports nothing more and its record and user
    // data are freed when that call returns.
    void DestroyInstance(Context* context, HInstance instance);
    // Every emitter to PRESPAWN; timers, particles and seeds kept.
    void StartInstance(Context* context, HInstance instance);
    // Every awake emitter to POSTSPAWN: spawning stops, particles run out.
    void StopInstance(Context* context, HInstance instance);
    // Looping emitters end at the close of their current cycle.
    void RetireInstance(Context* context, HInstance instance);
    // Back to the created state with the initial seeds, silently sleeping.
    void ResetInstance(Context* context, HInstance instance);
    // Refits the instance to its reloaded prototype; with replay, simulates
    // again the last cycles that can still hold living particles.
    void ReloadInstance(Context* context, HInstance instance, bool replay);

    // The instance's world transform, read at the next update.
    void SetPosition(Context* context, HInstance instance, const Point3& position);
    void SetRotation(Context* context, HInstance instance, const Quat& rotation);
    void SetScale(Context* context, HInstance instance, float scale);
    void SetScaleAlongZ(Context* context, HInstance instance, bool scale_along_z);

    // True when every emitter sleeps, and for a handle that is no instance.
    bool IsSleeping(Context* context, HInstance instance);

    // Sets (or adds) the constant name_hash on every emitter with id emitter_id.
    void SetRenderConstant(Context* context, HInstance instance, uint64 emitter_id, uint64 name_hash,
                           const Vector4& value);
    // Removes the constant from every emitter with id emitter_id, if set.
    void ResetRenderConstant(Context* context, HInstance instance, uint64 emitter_id, uint64 name_hash);

    // Copies the context's statistics whole, m_StructSize included (so it
    // reads 0 afterwards), then sets m_MaxParticleCount to the budget.
    // stats->m_StructSize must be sizeof(Stats) (contract).
    void GetStats(Context* context, Stats* stats);
    // The instance's play time; nothing written for no instance.
    // stats->m_StructSize must be sizeof(InstanceStats) (contract).
    void GetInstanceStats(Context* context, HInstance instance, InstanceStats* stats);

    // Advances every instance by dt seconds (0 changes nothing but the
    // emitters' last positions). vertex_buffer may be null (no vertices are
    // written, Render keeps the last ranges); out_size, when given, receives
    // the bytes written; fetch may be null (whole-texture quads). Particles
    // beyond the buffer are not drawn, with one WARNING per emitter.
    void Update(Context* context, float dt, void* vertex_buffer, uint32 vertex_buffer_size, uint32* out_size,
                FetchAnimationCallback fetch);
    // Calls back for every emitter that wrote vertices in the last Update
    // with a buffer, instances in slot order. A null callback does nothing.
    void Render(Context* context, void* user_context, RenderInstanceCallback callback);
    // The same for one emitter; an unknown instance or emitter logs ERROR
    // and draws nothing.
    void RenderEmitter(Context* context, HInstance instance, uint32 emitter_index, void* user_context,
                       RenderInstanceCallback callback);
    // Emitter shapes (box, sphere, cone) as lines, coloured by state.
    void DebugRender(Context* context, void* user_context, RenderLineCallback callback);

    // Bytes of vertex buffer for particle_count particles (six 20-byte vertices each).
    uint32 GetVertexBufferSize(uint32 particle_count);
}

#endif
