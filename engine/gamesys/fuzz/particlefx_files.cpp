// Fuzz target of the particle effect kind: the input splits (at a point its
// first byte picks) into an effect file and its reload. The file is loaded
// through a file factory with the real texture, program, material, texture
// set and particle effect kinds on the null device; when it loads, a game
// object plays it twice for a few frames, the reload comes while the plays
// run, the object is deleted (its plays live on), the first file comes back
// by a second reload under the lingering plays, and they run out. A refused
// file or reload must end in a result; afterwards nothing the input named
// stays loaded.
#include "fuzz_harness.h"
#include "gamesys/components/comp_particlefx.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/texture_set.wbx.h"
#include <particle/particle.wbx.h>

namespace
{
    struct World : wyFuzzGameSystem::GameObjectWorld
    {
        wyGameSystem::ParticleFXContext m_ParticleFX;
    };

    World* g_World = 0;

    bool WriteRaw(const char* name, const void* data, size_t size) { return g_World->WriteRaw(name, data, size); }

    void Teardown()
    {
        World* w = g_World;
        w->Delete({"/t.texturec", "/m.vpc", "/m.fpc", "/m.materialc", "/t.texturesetc", "/in.particlefxc"});
        delete w;
        g_World = 0;
    }

    // The fixed content: a 2x2 texture, a material and a texture set of two
    // frames with an animation "a" (files name it "/t.texturesetc").
    bool WriteContent(World* w)
    {
        return w->WriteTextureAndMaterial() && w->WriteTextureSet(2);
    }

    World* Setup()
    {
        if (g_World)
            return g_World;
        World* w = g_World = new World();
        w->m_Dir = wyFuzzGameSystem::MakeFolder("/tmp/wyfuzz_particlefx_XXXXXX");
        if (!WriteContent(w))
            abort();
        w->NewDeviceAndFactory(64);
        wyGameSystem::RegistrationContexts contexts = w->Contexts();
        w->m_ParticleFX.m_Factory = w->m_Factory;
        w->m_ParticleFX.m_RenderContext = w->m_Device.m_Render;
        w->m_ParticleFX.m_MaxParticleFXCount = 4;
        w->m_ParticleFX.m_MaxParticleCount = 512;
        w->m_ParticleFX.m_Debug = true;
        contexts.m_ParticleFX = &w->m_ParticleFX;
        wyFuzzGameSystem::RegisterKinds(w->m_Factory, w->m_Register,
                                        {"texturec", "vpc", "fpc", "materialc", "texturesetc", "particlefxc"},
                                        "particlefxc", contexts);
        atexit(Teardown);
        return w;
    }

    // Files whose emitters ask for many particles are skipped, so that one
    // input stays fast and small (the particle library bounds them itself).
    bool Playable(const uint8_t* data, size_t size)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(data, (uint32)size, wyParticleWBX::ParticleFX::m_WBXDescriptor, &message) !=
            wyWBX::RESULT_OK)
            return true; // refused by the kind as well
        const wyParticleWBX::ParticleFX* fx = (const wyParticleWBX::ParticleFX*)message;
        uint64 particles = 0;
        for (uint32 i = 0; i < fx->m_Emitters.m_ArrayCount; ++i)
            particles += fx->m_Emitters[i].m_MaxParticleCount;
        const bool ok = fx->m_Emitters.m_ArrayCount <= 8 && particles <= 4096;
        wyWBX::FreeMessage(message);
        return ok;
    }

    void Frame(World* w, wyGameObject::Collection* c, float dt)
    {
        wyFuzzGameSystem::DrawFrame(w->m_Device.m_Render, c, dt);
        wyGameObject::PostUpdate(c);
        wyGameObject::PostUpdate(w->m_Register);
    }

    void Play(World* w, void* effect, const uint8_t* first, size_t first_size, const uint8_t* second,
              size_t second_size)
    {
        wyFuzzGameSystem::WithGameObject(
            w->m_Factory, w->m_Register, "particlefxc", "fx", "/in.particlefxc", effect,
            [&](wyGameObject::Collection* c, wyGameObject::Instance* instance) {
                wyMessage::URL url = {};
                url.m_Socket = wyGameObject::GetMessageSocket(c);
                url.m_Path = wyHashString64("/go");
                url.m_Fragment = wyHashString64("fx");
                wyGameSystemWBX::PlayParticleFX play = {};
                const wyWBX::Descriptor* d = wyGameSystemWBX::PlayParticleFX::m_WBXDescriptor;
                for (int i = 0; i < 2; ++i)
                    wyMessage::Post(&url, &url, d->m_NameHash, 0, (uintptr)d, &play, sizeof(play), 0);
                for (int f = 0; f < 4; ++f)
                    Frame(w, c, 0.07f);
                if (WriteRaw("/in.particlefxc", second, second_size))
                    wyResource::ReloadResource(w->m_Factory, "/in.particlefxc", 0);
                for (int f = 0; f < 4; ++f)
                    Frame(w, c, 0.07f);
                wyGameObject::Delete(c, instance);
                Frame(w, c, 0.07f);
                if (WriteRaw("/in.particlefxc", first, first_size))
                    wyResource::ReloadResource(w->m_Factory, "/in.particlefxc", 0);
                for (int f = 0; f < 8; ++f)
                    Frame(w, c, 0.5f);
            });
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 16)
        return 0;
    World* w = Setup();
    const size_t split = 1 + (size - 1) * data[0] / 256;
    const uint8_t* first = data + 1;
    const size_t first_size = split - 1;
    const uint8_t* second = data + split;
    const size_t second_size = size - split;
    if (!Playable(first, first_size) || !Playable(second, second_size))
        return 0;
    if (!WriteRaw("/in.particlefxc", first, first_size))
        abort();
    void* effect = 0;
    if (wyResource::Get(w->m_Factory, "/in.particlefxc", &effect) == wyResource::RESULT_OK)
    {
        Play(w, effect, first, first_size, second, second_size);
        wyResource::Release(w->m_Factory, effect);
    }
    // Every part the input named was given back.
    wyResource::SResourceDescriptor d;
    for (const char* name : {"/t.texturesetc", "/m.materialc", "/in.particlefxc"})
        if (wyResource::GetDescriptor(w->m_Factory, name, &d) == wyResource::RESULT_OK)
            abort();
    return 0;
}
