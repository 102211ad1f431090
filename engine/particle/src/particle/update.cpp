// Update: every instance of a context by one time step, the flipbook fetch
// and the vertex output of each emitter.
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "particle/particle_private.h"

namespace wyParticle
{
    namespace
    {
        const char* const PARTICLES_ALIVE = "Particles alive";
        // Hashed once: the counter is added once per instance per frame.
        const uint32 PARTICLES_ALIVE_HASH = wyHashBufferNoReverse32(PARTICLES_ALIVE, 15);

        // The record is reset before anything can return, so with no callback, no tile source or a
        // failed fetch the emitter does not keep the animation of an earlier frame.
        void FetchAnimation(EmitterPrototype* emitter_prototype, Emitter* emitter, FetchAnimationCallback fetch)
        {
            WY_PROFILE("Particle", "FetchAnimation");
            emitter->m_AnimationData = AnimationData();
            if (!fetch || !emitter_prototype->m_TileSource)
                return;
            FetchAnimationResult r =
                fetch(emitter_prototype->m_TileSource, emitter_prototype->m_Animation, &emitter->m_AnimationData);
            if (r != FETCH_ANIMATION_OK)
            {
                // The flag limits a run of failing frames to one warning. A successful fetch
                // clears it below, so an animation that goes missing again later is reported
                // again.
                if (!emitter->m_FetchAnimWarning)
                {
                    emitter->m_FetchAnimWarning = 1;
                    uint32 length = 0;
                    // The reverse lookup can come back null, and a name it does find is printed by
                    // length instead of relying on a terminator.
                    const char* name = wyHashReverse64(emitter_prototype->m_Animation, &length);
                    if (name)
                        wyLogWarning("The animation '%.*s' could not be found", (int)length, name);
                    else
                        wyLogWarning("The animation '%s' could not be found", "<unknown>");
                }
                return;
            }
            WY_ASSERT(emitter->m_AnimationData.m_StructSize == sizeof(AnimationData) &&
                      "AnimationData::m_StructSize has an invalid size");
            emitter->m_FetchAnimWarning = 0;
        }
    }

    void Update(Context* context, float dt, void* vertex_buffer, uint32 vertex_buffer_size, uint32* out_size,
                FetchAnimationCallback fetch)
    {
        WY_PROFILE("Particle", "Update");
        Vertex* vertices = (Vertex*)vertex_buffer;
        // Counted in whole vertices, with a remainder too small for one dropped. A null buffer
        // gives 0, whatever size was passed.
        uint32 capacity = vertices ? vertex_buffer_size / (uint32)sizeof(Vertex) : 0;
        bool write = vertices && vertex_buffer_size != 0;
        uint32 vertex_count = 0;

        // State callbacks may destroy instances, the one being updated
        // included: its record stays until the walk is over.
        BeginWalk(context);
        // A slot can be null. The continue statements matter here: the loop has no return, so
        // EndWalk runs for every BeginWalk.
        for (uint32 slot = 0; slot < context->m_Instances.Size(); ++slot)
        {
            Instance* instance = context->m_Instances[slot];
            if (!instance || instance->m_Emitters.Empty())
                continue;
            Prototype* prototype = instance->m_Prototype;
            const wyParticleWBX::Emitter* schemas = prototype->m_WBX->m_Emitters.m_Data;
            uint32 emitter_count = instance->m_Emitters.Size();

            // An instance asleep still gets its velocity update, but its play time stands still
            // and nothing is simulated, fetched or counted. Zeroing the vertex count keeps the
            // last awake frame's vertices from being attributed to it.
            if (IsSleeping(instance))
            {
                for (uint32 j = 0; j < emitter_count; ++j)
                {
                    Emitter* emitter = &instance->m_Emitters[j];
                    emitter->m_VertexCount = 0;
                    UpdateEmitterVelocity(instance, emitter, &schemas[j], dt);
                }
                continue;
            }

            instance->m_PlayTime += dt;
            uint32 alive = 0;
            for (uint32 j = 0; j < emitter_count; ++j)
            {
                Emitter* emitter = &instance->m_Emitters[j];
                EmitterPrototype* emitter_prototype = &prototype->m_Emitters[j];
                UpdateEmitterVelocity(instance, emitter, &schemas[j], dt);
                UpdateEmitter(prototype, instance, emitter_prototype, emitter, &schemas[j], dt);
                // A state callback inside UpdateEmitter may have destroyed this instance. The rest
                // of its emitters are skipped, and no callback or vertex output follows for it.
                if (instance->m_Destroyed)
                    break;
                FetchAnimation(emitter_prototype, emitter, fetch);
                // Without a buffer the simulation runs all the same and only the vertex output is
                // left out.
                if (write)
                    UpdateRenderData(context, instance, emitter, &schemas[j], dt, vertices, capacity, &vertex_count);
                alive += emitter->m_Particles.Size();
            }
            wyProfile::AddCounterHash(PARTICLES_ALIVE, PARTICLES_ALIVE_HASH, alive);
        }
        EndWalk(context);

        // Six vertices make one particle, so 600 vertices count as 100. This is the number written
        // to the buffer, not the number alive: an update without a buffer sets it to 0.
        context->m_Stats.m_ParticleCount = vertex_count / 6;
        if (out_size)
            *out_size = vertex_count * (uint32)sizeof(Vertex);
    }
}
