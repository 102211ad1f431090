// One instance of the "sim" fixture with its curve tables set to constants,
// for the emitter, simulation and vertex tests.
#ifndef PARTICLE_TEST_SIM_FIXTURE_H
#define PARTICLE_TEST_SIM_FIXTURE_H

#include <vector>

#include "fixtures.h"
#include "particle/particle_private.h"

namespace particle_test
{
    // A curve that reads value everywhere, with the given spread.
    inline void SetCurve(wyParticle::Property* property, float value, float spread = 0.0f)
    {
        // The segments start at even steps of i / PROPERTY_SEGMENT_COUNT, from 0 up to just below
        // 1. With m_K at 0 in each of them the curve stays flat at value.
        for (uint32 i = 0; i < wyParticle::PROPERTY_SEGMENT_COUNT; ++i)
        {
            property->m_Segments[i].m_X = (float)i / (float)wyParticle::PROPERTY_SEGMENT_COUNT;
            property->m_Segments[i].m_Y = value;
            property->m_Segments[i].m_K = 0.0f;
        }
        property->m_Spread = spread;
    }

    // The raw pointers reach into the holder's prototype and the context's instance, so tests can
    // read and set internals directly. They are taken once in the constructor and are not
    // refreshed after a reload.
    struct Sim
    {
        // Sizes 2, 4, 6, life 1 s, size 1, opaque white, no speed, no
        // spawning; particle curves all 1 but rotation 0; seed 12345.
        explicit Sim(const char* fixture = "sim", uint32 instances = 2, uint32 particles = 64)
            : m_Holder(fixture), m_Context(wyParticle::CreateContext(instances, particles))
        {
            m_Prototype = m_Holder.m_Prototype;
            m_Handle = wyParticle::CreateInstance(m_Context, m_Prototype, 0);
            m_Instance = wyParticle::GetInstance(m_Context, m_Handle);
            // Only the first emitter is set up, so the fixture needs at least one.
            m_Emitter = &m_Instance->m_Emitters[0];
            m_EmitterPrototype = &m_Prototype->m_Emitters[0];
            m_Schema = &m_Prototype->m_WBX->m_Emitters.m_Data[0];
            // Indexed by emitter key, so the order of the values must follow the enum.
            const float values[wyParticleWBX::EMITTER_KEY_COUNT] = {0, 2, 4, 6, 1, 0, 1, 1, 1, 1, 1, 0};
            for (uint32 k = 0; k < wyParticleWBX::EMITTER_KEY_COUNT; ++k)
                SetCurve(&m_EmitterPrototype->m_Properties[k], values[k]);
            for (uint32 k = 0; k < wyParticleWBX::PARTICLE_KEY_COUNT; ++k)
                SetCurve(&m_EmitterPrototype->m_ParticleProperties[k],
                         k == wyParticleWBX::PARTICLE_KEY_ROTATION ? 0.0f : 1.0f);
            // Set by hand to agree with the life of 1 s written into the curves above, which were
            // changed after the prototype was loaded.
            m_EmitterPrototype->m_MaxParticleLifeTime = 1.0f;
            Seed(12345);
        }
        ~Sim()
        {
            wyParticle::DestroyInstance(m_Context, m_Handle);
            wyParticle::DestroyContext(m_Context);
        }
        // Both seeds are set because a reset copies the initial one back into the running one; a
        // test that resets then repeats the same sequence.
        void Seed(uint32 seed)
        {
            m_Emitter->m_InitialSeed = seed;
            m_Emitter->m_Seed = seed;
        }
        wyParticle::Property* Curve(wyParticleWBX::EmitterKey key) { return &m_EmitterPrototype->m_Properties[key]; }
        // Passes no buffer and no fetch callback: the particles are simulated, but no vertices are
        // written.
        void Update(float dt) { wyParticle::Update(m_Context, dt, 0, 0, 0, 0); }
        uint32 Count() const { return m_Emitter->m_Particles.Size(); }

        // Declared before the context, so it is built first and destroyed last: the prototype
        // outlives the instance and context that the destructor body takes down.
        PrototypeHolder m_Holder;
        wyParticle::Context* m_Context;
        wyParticle::Prototype* m_Prototype;
        wyParticle::HInstance m_Handle;
        wyParticle::Instance* m_Instance;
        wyParticle::Emitter* m_Emitter;
        wyParticle::EmitterPrototype* m_EmitterPrototype;
        wyParticleWBX::Emitter* m_Schema;
    };
}

#endif
