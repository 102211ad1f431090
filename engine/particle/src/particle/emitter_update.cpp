// The emitter update: ageing particles, the emitter's state machine,
// spawning and the particle simulation. Update and the reload replay of
// ReloadInstance both advance emitters through UpdateEmitter.
#include "particle/particle_private.h"

namespace wyParticle
{
    void UpdateEmitter(Prototype* prototype, Instance* instance, EmitterPrototype* emitter_prototype, Emitter* emitter,
                       const wyParticleWBX::Emitter* emitter_schema, float dt)
    {
        // The emitter simulation is not built yet: emitters hold their state.
        (void)prototype;
        (void)instance;
        (void)emitter_prototype;
        (void)emitter;
        (void)emitter_schema;
        (void)dt;
    }
}
