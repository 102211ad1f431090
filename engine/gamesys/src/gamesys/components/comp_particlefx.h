// The particle effect component ("particlefxc"): plays particle prototypes
// on game objects. Every "play_particle_fx" makes one particle instance that
// follows its game object; plays overlap, and a play outlives a stop or its
// component's destruction until its last particle has died (its prototype
// stays referenced until then). One particle context per collection
// simulates every play into one vertex buffer; each emitter drawn is one
// render object. Arrays and buffers are sized once per collection from
// "particle_fx.max_count" and "particle_fx.max_particle_count"; nothing is
// allocated per frame but the 4-byte record of a play with a callback.
//
// Emitter-state callbacks: native code (the "particlefx" script module)
// keeps what a callback needs in this kind's table of callback records and
// posts only a versioned handle to one. The component takes a record only
// from a play message posted with ParticleFXPlayMessageDestroy, and only
// while the record waits for its play; anything else (an unknown, used or
// made-up handle) plays without a callback. A record is released exactly
// once: when its play's last emitter falls asleep, when its play is
// destroyed, or by the message's destroy callback when no play took it.
#ifndef WY_GAMESYS_COMP_PARTICLEFX_H
#define WY_GAMESYS_COMP_PARTICLEFX_H

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <graphics/graphics.h>
#include <particle/particle.h>
#include <render/render.h>
#include <vectormath/vectormath.h>
#include <wylib/array.h>
#include <wylib/index_pool.h>
#include <wylib/message.h>

namespace wyGameSystem
{
    struct ParticleFXWorld;

    // One particle effect component of a game object; its user data is its slot.
    struct ParticleFXComponent
    {
        Vectormath::Aos::Point3 m_Position; // local, within the game object
        Vectormath::Aos::Quat m_Rotation;
        wyParticle::Prototype* m_Prototype; // the component's resource
        uint8 m_AddedToUpdate : 1;
    };

    // One play.
    struct ParticleFXInstance
    {
        wyGameObject::Instance* m_Instance;      // the game object; null once its component is destroyed
        wyParticle::HInstance m_ParticleInstance;
        wyParticle::Prototype* m_ParticlePrototype; // one factory reference held by the play
        ParticleFXWorld* m_World;
        uint32 m_ComponentIndex;                 // slot of the component that played it
        uint32 m_CallbackHandle;                 // its callback record, 0 for none
        uint8 m_Started : 1;
    };

    struct ParticleFXWorld
    {
        wyArray<ParticleFXInstance> m_Instances;        // plays in progress; capacity max_count
        wyArray<wyRender::RenderObject> m_RenderObjects; // this frame's, one per emitter drawn
        wyArray<ParticleFXComponent> m_Components;      // max_count slots, all present
        wyIndexPool32 m_ComponentIndices;               // free slots of m_Components
        ParticleFXContext m_Context;
        wyParticle::Context* m_ParticleContext;
        wyGraphics::HVertexBuffer m_VertexBuffer;
        void* m_ClientBuffer;                           // GetVertexBufferSize(max_particle_count) bytes
        wyGraphics::VertexDeclaration* m_VertexDeclaration;
        uint32 m_VertexBufferSize;                      // bytes of both buffers
        uint32 m_WarnOutOfROs : 1;                      // the render-objects-full line was logged
    };

    wyGameObject::CreateResult CompParticleFXNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompParticleFXDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompParticleFXCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompParticleFXDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompParticleFXAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompParticleFXUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompParticleFXRender(const wyGameObject::ComponentsRenderParams& params);
    wyGameObject::UpdateResult CompParticleFXOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    void CompParticleFXOnReload(const wyGameObject::ComponentOnReloadParams& params);

    // The particle library's callbacks as the component gives them: exposed
    // for tests. tile_source is a TextureSetResource; user_context a world.
    wyParticle::FetchAnimationResult ParticleFXFetchAnimation(void* tile_source, uint64 animation_id,
                                                              wyParticle::AnimationData* out);
    void ParticleFXRenderInstance(void* user_context, void* material, void* texture,
                                  const Vectormath::Aos::Matrix4& world, wyParticle::BlendMode blend_mode,
                                  uint32 vertex_index, uint32 vertex_count, wyParticle::RenderConstant* constants,
                                  uint32 constant_count);

    // Callback records.
    struct ParticleFXCallbackRecord;
    // Every state change of an emitter of the play, as the particle library reports it.
    typedef void (*ParticleFXStateFunction)(const ParticleFXCallbackRecord* record, uint32 awake_emitters,
                                            uint64 emitter_id, wyParticle::EmitterState state);
    // Gives back what the record holds; called once, the record then free.
    typedef void (*ParticleFXReleaseFunction)(const ParticleFXCallbackRecord* record);

    // What the module keeps per play; the words are the module's own.
    struct ParticleFXCallbackRecord
    {
        ParticleFXStateFunction m_OnState;   // not null
        ParticleFXReleaseFunction m_OnRelease; // not null
        void* m_Context;                     // the module's (its Lua state)
        uint64 m_ComponentId;                // the receiver's component id
        int32 m_Words[2];                    // the module's (its two registry references)
    };

    // Records the table holds at most.
    const uint32 MAX_PARTICLEFX_CALLBACKS = 1024;

    // Copies record into a free slot; its handle (never 0), or 0 when all
    // MAX_PARTICLEFX_CALLBACKS are live. The record then waits for its play.
    uint32 NewParticleFXCallback(const ParticleFXCallbackRecord& record);
    // Releases the record of handle (m_OnRelease, then the slot is free and
    // the handle dead) when it is live; a dead or unknown handle does nothing.
    void ReleaseParticleFXCallback(uint32 handle);
    // Live records, waiting or taken.
    uint32 GetParticleFXCallbackCount();
    // The destroy callback a "play_particle_fx" carrying a handle is posted
    // with: releases the record when no play took it.
    void ParticleFXPlayMessageDestroy(wyMessage::Message* message);
}

#endif
