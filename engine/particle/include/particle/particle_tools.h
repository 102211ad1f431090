// The particle library under plain C names for code outside the engine
// (editors, previewers): each Particle_ function does exactly what the
// wyParticle operation of the same name does, with the same handles,
// records, callbacks and messages. Transforms and constant values come by
// pointer. Any program linking the library exports these names, and only
// these, from its dynamic symbol table (see particle_tools.dynlist).
#ifndef WY_PARTICLE_TOOLS_H
#define WY_PARTICLE_TOOLS_H

#include <particle/particle.h>

// Flat functions with C linkage over the contexts, prototypes and instances of the particle
// library. The names are not mangled, so none can be overloaded, yet the signatures still use
// wyParticle types and a caller has to compile particle/particle.h. A context and a prototype go
// into Particle_CreateInstance, and the handle it returns then goes, with that same context, into
// the calls that start, move, query and destroy the instance. The instance keeps a pointer to its
// prototype and reads it again on reload, so the prototype must outlive that use.
extern "C"
{
    wyParticle::Context* Particle_CreateContext(uint32 max_instance_count, uint32 max_particle_count);
    // Instances still alive are destroyed too, with a warning that gives their number. Must not be
    // called from inside a state callback.
    void Particle_DestroyContext(wyParticle::Context* context);
    uint32 Particle_GetContextMaxParticleCount(wyParticle::Context* context);
    void Particle_SetContextMaxParticleCount(wyParticle::Context* context, uint32 max_particle_count);
    // Gives INVALID_INSTANCE when the table is full; the user data then stays with the caller. On
    // success the instance owns it and releases it with free(), so it must come from malloc.
    // Without user data the callback is dropped too.
    wyParticle::HInstance Particle_CreateInstance(wyParticle::Context* context, wyParticle::Prototype* prototype,
                                                  wyParticle::EmitterStateChangedData* data);
    void Particle_DestroyInstance(wyParticle::Context* context, wyParticle::HInstance instance);
    // Frees the user data and ends the state messages, with or without replay.
    void Particle_ReloadInstance(wyParticle::Context* context, wyParticle::HInstance instance, bool replay);
    void Particle_StartInstance(wyParticle::Context* context, wyParticle::HInstance instance);
    void Particle_StopInstance(wyParticle::Context* context, wyParticle::HInstance instance);
    void Particle_ResetInstance(wyParticle::Context* context, wyParticle::HInstance instance);
    void Particle_SetPosition(wyParticle::Context* context, wyParticle::HInstance instance,
                              const wyParticle::Point3* position);
    void Particle_SetRotation(wyParticle::Context* context, wyParticle::HInstance instance,
                              const wyParticle::Quat* rotation);
    void Particle_SetScale(wyParticle::Context* context, wyParticle::HInstance instance, float scale);
    void Particle_SetScaleAlongZ(wyParticle::Context* context, wyParticle::HInstance instance, bool scale_along_z);
    // Also true for a handle whose instance is gone, so a loop waiting for sleep ends.
    bool Particle_IsSleeping(wyParticle::Context* context, wyParticle::HInstance instance);
    void Particle_Update(wyParticle::Context* context, float dt, void* vertex_buffer, uint32 vertex_buffer_size,
                         uint32* out_size, wyParticle::FetchAnimationCallback fetch);
    void Particle_Render(wyParticle::Context* context, void* user_context,
                         wyParticle::RenderInstanceCallback callback);
    wyParticle::Prototype* Particle_NewPrototype(const void* buffer, uint32 size);
    void Particle_DeletePrototype(wyParticle::Prototype* prototype);
    bool Particle_ReloadPrototype(wyParticle::Prototype* prototype, const void* buffer, uint32 size);
    uint32 Particle_GetEmitterCount(wyParticle::Prototype* prototype);
    void Particle_RenderEmitter(wyParticle::Context* context, wyParticle::HInstance instance, uint32 emitter_index,
                                void* user_context, wyParticle::RenderInstanceCallback callback);
    const char* Particle_GetMaterialPath(wyParticle::Prototype* prototype, uint32 emitter_index);
    const char* Particle_GetTileSourcePath(wyParticle::Prototype* prototype, uint32 emitter_index);
    void* Particle_GetMaterial(wyParticle::Prototype* prototype, uint32 emitter_index);
    void* Particle_GetTileSource(wyParticle::Prototype* prototype, uint32 emitter_index);
    void Particle_SetMaterial(wyParticle::Prototype* prototype, uint32 emitter_index, void* material);
    void Particle_SetTileSource(wyParticle::Prototype* prototype, uint32 emitter_index, void* tile_source);
    // Reaches every emitter of the instance whose id matches; an unknown id changes nothing.
    void Particle_SetRenderConstant(wyParticle::Context* context, wyParticle::HInstance instance, uint64 emitter_id,
                                    uint64 name_hash, const wyParticle::Vector4* value);
    void Particle_ResetRenderConstant(wyParticle::Context* context, wyParticle::HInstance instance,
                                      uint64 emitter_id, uint64 name_hash);
    void Particle_GetStats(wyParticle::Context* context, wyParticle::Stats* stats);
    // The caller sets m_StructSize first. A dead handle leaves the record as it was.
    void Particle_GetInstanceStats(wyParticle::Context* context, wyParticle::HInstance instance,
                                   wyParticle::InstanceStats* stats);
    uint32 Particle_GetVertexBufferSize(uint32 particle_count);
    // wyHashString64 of a NUL-terminated text: how emitter ids, animation ids
    // and constant names are given.
    uint64 Particle_Hash(const char* text);
}

#endif
