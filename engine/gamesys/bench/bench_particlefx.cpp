// One frame of 64 plays of the fountain effect (1,000 live particles each)
// through the particle effect component on the null graphics device: the
// kind's Update (placement, simulation, vertices, render objects, upload)
// and Render (render-list entries), then the list drawn. Reported as
// particles per second; particle_bench's BM_UpdateWithVertices runs the
// same effect through the particle library alone.
#include <benchmark/benchmark.h>

#include <vector>

#include <particle/particle.h>

#include "bench_fixture.h"
#include "gamesys/components/comp_particlefx.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/texture_set.wbx.h"
#include <particle/particle.wbx.h>

namespace
{
    // Sets the number of instances, the collection's capacity and the component's limit on plays
    // alike.
    const uint32 PLAYS = 64;
    const uint32 PARTICLES_PER_PLAY = 1000;

    struct Scene : wyBenchGameSystem::BenchScene
    {
        // Handed to the registration by address, so it lives in the scene, next to the register
        // that uses it.
        wyGameSystem::ParticleFXContext m_ParticleFX = {};

        // A 2x2 texture, a material, a one-frame texture set and the
        // fountain effect drawing with them.
        bool WriteContent()
        {
            // The four corners (0,0), (0,1), (1,1) and (1,0): 8 numbers for one frame that covers
            // the whole texture.
            float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
            wyGameSystemWBX::TextureSetAnimation animation;
            // Fields not set below stay zero. An end of 1 then gives the single frame described by
            // uv.
            memset(&animation, 0, sizeof(animation));
            animation.m_Id = "blob";
            animation.m_Width = 2;
            animation.m_Height = 2;
            animation.m_End = 1;
            animation.m_Fps = 30;

            // The particle library's benchmark effect, given this scene's parts.
            std::vector<unsigned char> bytes;
            FILE* f = fopen(WY_BENCH_FOUNTAIN, "rb");
            if (!f)
                return false;
            unsigned char chunk[4096];
            size_t n;
            // Ends when fread returns 0. A file of 10,000 bytes arrives as 4096, 4096 and 1808.
            while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
            fclose(f);
            void* message = 0;
            if (wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(), wyParticleWBX::ParticleFX::m_WBXDescriptor,
                                   &message) != wyWBX::RESULT_OK)
                return false;
            wyParticleWBX::ParticleFX* fx = (wyParticleWBX::ParticleFX*)message;
            // Points all emitters at the files written below. These names must match the ones
            // passed to SaveTextureSet, the animation's id and the material that
            // WriteTextureAndMaterial makes.
            for (uint32 i = 0; i < fx->m_Emitters.m_ArrayCount; ++i)
            {
                fx->m_Emitters[i].m_TileSource = "/s.texturesetc";
                fx->m_Emitters[i].m_Animation = "blob";
                fx->m_Emitters[i].m_Material = "/m.materialc";
            }
            // The result is kept rather than returned at once, so that the message is freed
            // whether or not the save worked. fx is the message itself, so it cannot be used after
            // that.
            bool saved = Save(fx, wyParticleWBX::ParticleFX::m_WBXDescriptor, "/fountain.particlefxc");
            wyWBX::FreeMessage(message);

            return saved && WriteTextureAndMaterial({"particle"}) &&
                   SaveTextureSet("/s.texturesetc", animation, uv, 8);
        }

        bool New()
        {
            // The order matters: the content goes into the folder NewDir makes, and NewDevice
            // opens its factory over that same folder.
            if (!NewDir("bench_particlefx") || !WriteContent() || !NewDevice(128))
                return false;
            wyGameSystem::RegistrationContexts contexts = Contexts();
            // The factory and the render context exist only once NewDevice has succeeded.
            m_ParticleFX.m_Factory = m_Factory;
            m_ParticleFX.m_RenderContext = m_Render;
            m_ParticleFX.m_MaxParticleFXCount = PLAYS;
            // 64 plays of 1,000 particles need room for 64,000, so that no play is held back by
            // another.
            m_ParticleFX.m_MaxParticleCount = PLAYS * PARTICLES_PER_PLAY;
            contexts.m_ParticleFX = &m_ParticleFX;
            // Names the effect's kind and those of the files it leads to: texture set, material,
            // the two programs and the texture.
            if (!NewCollection({"texturec", "vpc", "fpc", "materialc", "texturesetc", "particlefxc"}, "particlefxc",
                               contexts, "/fountain.particlefxc", "fx", PLAYS))
                return false;
            wyMessage::HSocket socket = wyGameObject::GetMessageSocket(m_Collection);
            // Makes one instance per play and posts it a play message. The receiver's path is the
            // hash of the identifier just set, and its fragment is the "fx" component id given to
            // NewCollection; if either differed, the message would not reach the component.
            for (uint32 i = 0; i < PLAYS; ++i)
            {
                wyGameObject::Instance* instance = wyGameObject::NewInstance(m_Collection, &m_Prototype, 0);
                if (!instance || !wyGameObject::CreateComponents(m_Collection, instance))
                    return false;
                char id[16];
                snprintf(id, sizeof(id), "/p%u", i);
                wyGameObject::SetIdentifier(m_Collection, instance, id);
                // An 8 x 8 grid 100 apart: play 63 stands at (700, 700).
                wyGameObject::SetPosition(instance, Vectormath::Aos::Point3((float)(i % 8) * 100.0f,
                                                                              (float)(i / 8) * 100.0f, 0.0f));
                wyMessage::URL receiver = {};
                receiver.m_Socket = socket;
                receiver.m_Path = wyHashString64(id);
                receiver.m_Fragment = wyHashString64("fx");
                wyGameSystemWBX::PlayParticleFX play = {};
                const wyWBX::Descriptor* d = wyGameSystemWBX::PlayParticleFX::m_WBXDescriptor;
                // The descriptor supplies the message's name hash and is also passed along itself,
                // which lets the receiver tell what the bytes of play are.
                if (wyMessage::Post(0, &receiver, d->m_NameHash, 0, (uintptr)d, &play, sizeof(play), 0) !=
                    wyMessage::RESULT_OK)
                    return false;
            }
            return wyGameObject::Init(m_Collection);
        }
    };
}

static void BM_ParticleFXUpdateAndRender(benchmark::State& state)
{
    Scene scene;
    if (!scene.New())
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    wyGameObject::UpdateContext update;
    // A fixed step of a sixtieth of a second, so the 120 frames before the timed loop simulate two
    // seconds.
    update.m_DT = 1.0f / 60.0f;
    // Until every emitter holds its full 1,000 particles.
    for (int frame = 0; frame < 120; ++frame)
        scene.Frame(&update);
    // Looked up outside the timed loop and used only for the figures reported after it. It stays
    // null if the kind is not found.
    wyGameSystem::ParticleFXWorld* world = 0;
    wyResource::ResourceType type = 0;
    uint32 index = 0;
    wyResource::GetTypeFromExtension(scene.m_Factory, "particlefxc", &type);
    if (wyGameObject::FindComponentType(scene.m_Register, type, &index))
        world = (wyGameSystem::ParticleFXWorld*)wyGameObject::GetWorld(scene.m_Collection, index);
    for (auto _ : state)
        scene.Frame(&update);
    wyParticle::Stats stats;
    // The struct carries its own size, filled in before GetStats receives it.
    stats.m_StructSize = sizeof(stats);
    if (world)
        wyParticle::GetStats(world->m_ParticleContext, &stats);
    state.counters["particles"] = (double)stats.m_ParticleCount;
    state.counters["plays"] = world ? (double)world->m_Instances.Size() : 0.0;
    // Counts the particles alive after the last frame as the number for each iteration, which
    // relies on the warm-up having reached a steady count. The cast makes the product 64-bit:
    // 64,000 particles over 40,000 iterations is 2.56 billion, more than a signed 32-bit number
    // holds.
    state.SetItemsProcessed((int64_t)state.iterations() * stats.m_ParticleCount);
    // Comes last because the figures above are read from the world it destroys.
    scene.Delete();
}
BENCHMARK(BM_ParticleFXUpdateAndRender)->Unit(benchmark::kMillisecond);
