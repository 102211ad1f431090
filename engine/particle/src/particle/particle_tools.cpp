// The tools interface: the library's operations under plain C names.
#include <particle/particle_tools.h>

#include <wylib/hash.h>

using namespace wyParticle;

// Exposes the particle library to tools through functions with C linkage, which can be looked up
// by their plain, unmangled names. Each function hands its arguments to the library call and
// returns that call's result; no state is kept and no argument is checked here. Tools create a
// context and a prototype first, make instances from the two, and then address an instance by
// context and handle. C linkage rules out overloading, so every entry needs a name of its own, and
// changing a name or parameter list breaks tools that bind to it.
extern "C"
{
    Context* Particle_CreateContext(uint32 max_instance_count, uint32 max_particle_count)
    {
        return CreateContext(max_instance_count, max_particle_count);
    }
    void Particle_DestroyContext(Context* context) { DestroyContext(context); }
    uint32 Particle_GetContextMaxParticleCount(Context* context) { return GetContextMaxParticleCount(context); }
    void Particle_SetContextMaxParticleCount(Context* context, uint32 max_particle_count)
    {
        SetContextMaxParticleCount(context, max_particle_count);
    }
    // The handle is a plain number holding version and slot, not a pointer: version 3 in slot 5 is
    // 3 * 65536 + 5 = 196613.
    HInstance Particle_CreateInstance(Context* context, Prototype* prototype, EmitterStateChangedData* data)
    {
        return CreateInstance(context, prototype, data);
    }
    void Particle_DestroyInstance(Context* context, HInstance instance) { DestroyInstance(context, instance); }
    // A replay advances emitters in steps of 1/60 s, at most 36000 per emitter, so a reload with
    // replay can cost far more than a single update.
    void Particle_ReloadInstance(Context* context, HInstance instance, bool replay)
    {
        ReloadInstance(context, instance, replay);
    }
    void Particle_StartInstance(Context* context, HInstance instance) { StartInstance(context, instance); }
    void Particle_StopInstance(Context* context, HInstance instance) { StopInstance(context, instance); }
    void Particle_ResetInstance(Context* context, HInstance instance) { ResetInstance(context, instance); }
    // Vectors and rotations come in by pointer, since C has no references. The pointer is read
    // before the library is called, so it must not be null, even when the handle no longer names
    // an instance.
    void Particle_SetPosition(Context* context, HInstance instance, const Point3* position)
    {
        SetPosition(context, instance, *position);
    }
    void Particle_SetRotation(Context* context, HInstance instance, const Quat* rotation)
    {
        SetRotation(context, instance, *rotation);
    }
    void Particle_SetScale(Context* context, HInstance instance, float scale) { SetScale(context, instance, scale); }
    void Particle_SetScaleAlongZ(Context* context, HInstance instance, bool scale_along_z)
    {
        SetScaleAlongZ(context, instance, scale_along_z);
    }
    // The call resolves to the overload taking a context and a handle, not the internal one that
    // takes an Instance pointer.
    bool Particle_IsSleeping(Context* context, HInstance instance) { return IsSleeping(context, instance); }
    void Particle_Update(Context* context, float dt, void* vertex_buffer, uint32 vertex_buffer_size,
                         uint32* out_size, FetchAnimationCallback fetch)
    {
        Update(context, dt, vertex_buffer, vertex_buffer_size, out_size, fetch);
    }
    void Particle_Render(Context* context, void* user_context, RenderInstanceCallback callback)
    {
        Render(context, user_context, callback);
    }
    Prototype* Particle_NewPrototype(const void* buffer, uint32 size) { return NewPrototype(buffer, size); }
    // Instances hold a plain, non-owning pointer to their prototype, so destroy them before
    // deleting it.
    void Particle_DeletePrototype(Prototype* prototype) { DeletePrototype(prototype); }
    bool Particle_ReloadPrototype(Prototype* prototype, const void* buffer, uint32 size)
    {
        return ReloadPrototype(prototype, buffer, size);
    }
    uint32 Particle_GetEmitterCount(Prototype* prototype) { return GetEmitterCount(prototype); }
    void Particle_RenderEmitter(Context* context, HInstance instance, uint32 emitter_index, void* user_context,
                                RenderInstanceCallback callback)
    {
        RenderEmitter(context, instance, emitter_index, user_context, callback);
    }
    const char* Particle_GetMaterialPath(Prototype* prototype, uint32 emitter_index)
    {
        return GetMaterialPath(prototype, emitter_index);
    }
    const char* Particle_GetTileSourcePath(Prototype* prototype, uint32 emitter_index)
    {
        return GetTileSourcePath(prototype, emitter_index);
    }
    void* Particle_GetMaterial(Prototype* prototype, uint32 emitter_index)
    {
        return GetMaterial(prototype, emitter_index);
    }
    void* Particle_GetTileSource(Prototype* prototype, uint32 emitter_index)
    {
        return GetTileSource(prototype, emitter_index);
    }
    // The material is an opaque pointer that the library stores without looking into it, so
    // keeping the object alive is up to the tool.
    void Particle_SetMaterial(Prototype* prototype, uint32 emitter_index, void* material)
    {
        SetMaterial(prototype, emitter_index, material);
    }
    void Particle_SetTileSource(Prototype* prototype, uint32 emitter_index, void* tile_source)
    {
        SetTileSource(prototype, emitter_index, tile_source);
    }
    void Particle_SetRenderConstant(Context* context, HInstance instance, uint64 emitter_id, uint64 name_hash,
                                    const Vector4* value)
    {
        // As with the position, value is read right here and must not be null.
        SetRenderConstant(context, instance, emitter_id, name_hash, *value);
    }
    void Particle_ResetRenderConstant(Context* context, HInstance instance, uint64 emitter_id, uint64 name_hash)
    {
        ResetRenderConstant(context, instance, emitter_id, name_hash);
    }
    void Particle_GetStats(Context* context, Stats* stats) { GetStats(context, stats); }
    void Particle_GetInstanceStats(Context* context, HInstance instance, InstanceStats* stats)
    {
        GetInstanceStats(context, instance, stats);
    }
    uint32 Particle_GetVertexBufferSize(uint32 particle_count) { return GetVertexBufferSize(particle_count); }
    // Emitters are identified by this same hash of their id, so a tool can turn an id string into
    // the emitter_id that the render constant calls expect.
    uint64 Particle_Hash(const char* text) { return wyHashString64(text); }
}
