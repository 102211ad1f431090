// One frame of 64 plays of the fountain effect (1,000 live particles each)
// through the particle effect component on the null graphics device: the
// kind's Update (placement, simulation, vertices, render objects, upload)
// and Render (render-list entries), then the list drawn. Reported as
// particles per second; particle_bench's BM_UpdateWithVertices runs the
// same effect through the particle library alone.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <particle/particle.h>
#include <render/render.h>
#include <resource/resource.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wytest/temp.h>

#include "gamesys/components/comp_particlefx.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/registration_private.h"
#include "gamesys/texture_set.wbx.h"
#include <graphics/graphics.wbx.h>
#include <particle/particle.wbx.h>
#include <render/material.wbx.h>

namespace
{
    const uint32 PLAYS = 64;
    const uint32 PARTICLES_PER_PLAY = 1000;

    struct Scene
    {
        std::string m_Dir;
        wyGraphics::Context* m_Graphics = 0;
        wyRender::RenderContext* m_Render = 0;
        wyResource::HFactory m_Factory = 0;
        wyGameObject::Register* m_Register = 0;
        wyGameObject::Collection* m_Collection = 0;
        wyGameSystem::PhysicsContext m_Physics = {};
        wyGameSystem::ParticleFXContext m_ParticleFX = {};
        wyGameObject::Prototype m_Prototype;
        void* m_EffectResource = 0;

        bool Save(const void* message, const wyWBX::Descriptor* d, const char* name)
        {
            return wyWBX::SaveMessageToFile(message, d, (m_Dir + name).c_str()) == wyWBX::RESULT_OK;
        }

        bool WriteRaw(const char* name, const char* text)
        {
            FILE* f = fopen((m_Dir + name).c_str(), "wb");
            if (!f)
                return false;
            bool ok = fputs(text, f) >= 0;
            return fclose(f) == 0 && ok;
        }

        // A 2x2 texture, a material, a one-frame texture set and the
        // fountain effect drawing with them.
        bool WriteContent()
        {
            uint8 pixels[16] = {};
            uint32 offset = 0, level = sizeof(pixels);
            wyGraphics::TextureImage::Image image;
            memset(&image, 0, sizeof(image));
            image.m_Width = image.m_Height = image.m_OriginalWidth = image.m_OriginalHeight = 2;
            image.m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA;
            image.m_MipMapOffset = {&offset, 1};
            image.m_MipMapSize = {&level, 1};
            image.m_Data = {pixels, sizeof(pixels)};
            wyGraphics::TextureImage texture;
            memset(&texture, 0, sizeof(texture));
            texture.m_Alternatives = {&image, 1};
            texture.m_Type = wyGraphics::TextureImage::TYPE_2D;
            texture.m_Count = 1;

            const char* samplers[] = {"texture_sampler"};
            const char* tags[] = {"particle"};
            wyRenderWBX::MaterialDesc material;
            memset(&material, 0, sizeof(material));
            material.m_Name = "m";
            material.m_Tags = {tags, 1};
            material.m_VertexProgram = "/m.vpc";
            material.m_FragmentProgram = "/m.fpc";
            material.m_Textures = {samplers, 1};

            float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
            wyGameSystemWBX::TextureSetAnimation animation;
            memset(&animation, 0, sizeof(animation));
            animation.m_Id = "blob";
            animation.m_Width = 2;
            animation.m_Height = 2;
            animation.m_End = 1;
            animation.m_Fps = 30;
            wyGameSystemWBX::TextureSet set;
            memset(&set, 0, sizeof(set));
            set.m_Texture = "/t.texturec";
            set.m_Animations = {&animation, 1};
            set.m_TexCoords = {(uint8*)uv, (uint32)sizeof(uv)};

            // The particle library's benchmark effect, given this scene's parts.
            std::vector<unsigned char> bytes;
            FILE* f = fopen(WY_BENCH_FOUNTAIN, "rb");
            if (!f)
                return false;
            unsigned char chunk[4096];
            size_t n;
            while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
            fclose(f);
            void* message = 0;
            if (wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(), wyParticleWBX::ParticleFX::m_WBXDescriptor,
                                   &message) != wyWBX::RESULT_OK)
                return false;
            wyParticleWBX::ParticleFX* fx = (wyParticleWBX::ParticleFX*)message;
            for (uint32 i = 0; i < fx->m_Emitters.m_ArrayCount; ++i)
            {
                fx->m_Emitters[i].m_TileSource = "/s.texturesetc";
                fx->m_Emitters[i].m_Animation = "blob";
                fx->m_Emitters[i].m_Material = "/m.materialc";
            }
            bool saved = Save(fx, wyParticleWBX::ParticleFX::m_WBXDescriptor, "/fountain.particlefxc");
            wyWBX::FreeMessage(message);

            return saved && Save(&texture, wyGraphics::TextureImage::m_WBXDescriptor, "/t.texturec") &&
                   WriteRaw("/m.vpc", "v") && WriteRaw("/m.fpc", "f") &&
                   Save(&material, wyRenderWBX::MaterialDesc::m_WBXDescriptor, "/m.materialc") &&
                   Save(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, "/s.texturesetc");
        }

        bool New()
        {
            wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
            wyWBX::RegisterAllTypes();
            m_Dir = wytest::MakeTempDir("bench_particlefx");
            if (m_Dir.empty() || !WriteContent())
                return false;
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            wyGraphics::ContextParams gp;
            m_Graphics = wyGraphics::NewContext(gp);
            if (!m_Graphics)
                return false;
            m_Graphics->m_MaxTextureSize = 2048;
            wyRender::RenderContextParams rp;
            rp.m_MaxInstances = 128;
            rp.m_MaxRenderTargets = 1;
            m_Render = wyRender::NewRenderContext(m_Graphics, rp);
            wyResource::NewFactoryParams fp;
            m_Factory = wyResource::NewFactory(&fp, ("file:" + m_Dir).c_str());
            if (!m_Factory)
                return false;
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render;
            contexts.m_GraphicsContext = m_Graphics;
            contexts.m_Physics = &m_Physics;
            m_ParticleFX.m_Factory = m_Factory;
            m_ParticleFX.m_RenderContext = m_Render;
            m_ParticleFX.m_MaxParticleFXCount = PLAYS;
            m_ParticleFX.m_MaxParticleCount = PLAYS * PARTICLES_PER_PLAY;
            contexts.m_ParticleFX = &m_ParticleFX;
            for (const char* kind : {"texturec", "vpc", "fpc", "materialc", "texturesetc", "particlefxc"})
                for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
                    if (strcmp(row->m_Extension, kind) == 0)
                    {
                        wyGameSystem::ResourceTypeRow rows[2] = {*row, {}};
                        if (wyGameSystem::RegisterResourceRows(m_Factory, rows, contexts) != wyResource::RESULT_OK)
                            return false;
                    }
            m_Register = wyGameObject::NewRegister();
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "particlefxc") == 0)
                {
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    if (wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts) != wyGameObject::RESULT_OK)
                        return false;
                }
            if (wyResource::Get(m_Factory, "/fountain.particlefxc", &m_EffectResource) != wyResource::RESULT_OK)
                return false;

            wyResource::ResourceType type = 0;
            uint32 index = 0;
            wyResource::GetTypeFromExtension(m_Factory, "particlefxc", &type);
            m_Prototype.m_Components.SetCapacity(1);
            wyGameObject::Prototype::Component component;
            component.m_Id = wyHashString64("fx");
            component.m_Type = wyGameObject::FindComponentType(m_Register, type, &index);
            component.m_TypeIndex = index;
            component.m_Resource = m_EffectResource;
            m_Prototype.m_Components.Push(component);
            m_Collection = wyGameObject::NewCollection("bench", 0, m_Register, PLAYS);
            if (!m_Collection)
                return false;
            wyMessage::HSocket socket = wyGameObject::GetMessageSocket(m_Collection);
            for (uint32 i = 0; i < PLAYS; ++i)
            {
                wyGameObject::Instance* instance = wyGameObject::NewInstance(m_Collection, &m_Prototype, 0);
                if (!instance || !wyGameObject::CreateComponents(m_Collection, instance))
                    return false;
                char id[16];
                snprintf(id, sizeof(id), "/p%u", i);
                wyGameObject::SetIdentifier(m_Collection, instance, id);
                wyGameObject::SetPosition(instance, Vectormath::Aos::Point3((float)(i % 8) * 100.0f,
                                                                              (float)(i / 8) * 100.0f, 0.0f));
                wyMessage::URL receiver = {};
                receiver.m_Socket = socket;
                receiver.m_Path = wyHashString64(id);
                receiver.m_Fragment = component.m_Id;
                wyGameSystemWBX::PlayParticleFX play = {};
                const wyWBX::Descriptor* d = wyGameSystemWBX::PlayParticleFX::m_WBXDescriptor;
                if (wyMessage::Post(0, &receiver, d->m_NameHash, 0, (uintptr)d, &play, sizeof(play), 0) !=
                    wyMessage::RESULT_OK)
                    return false;
            }
            return wyGameObject::Init(m_Collection);
        }

        void Frame(const wyGameObject::UpdateContext& update)
        {
            wyRender::RenderListBegin(m_Render);
            wyGameObject::Update(m_Collection, &update);
            wyGameObject::Render(m_Collection);
            wyRender::RenderListEnd(m_Render);
            wyRender::DrawRenderList(m_Render, 0, 0);
            wyRender::ClearRenderObjects(m_Render);
        }

        void Delete()
        {
            if (m_Collection)
                wyGameObject::DeleteCollection(m_Collection);
            if (m_Register)
            {
                wyGameObject::PostUpdate(m_Register);
                wyGameObject::DeleteRegister(m_Register);
            }
            if (m_EffectResource)
                wyResource::Release(m_Factory, m_EffectResource);
            if (m_Factory)
                wyResource::DeleteFactory(m_Factory);
            if (m_Render)
                wyRender::DeleteRenderContext(m_Render, 0);
            if (m_Graphics)
                wyGraphics::DeleteContext(m_Graphics);
            glfwTerminate();
            if (!m_Dir.empty())
                wytest::RemoveTree(m_Dir);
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
    update.m_DT = 1.0f / 60.0f;
    // Until every emitter holds its full 1,000 particles.
    for (int frame = 0; frame < 120; ++frame)
        scene.Frame(update);
    wyGameSystem::ParticleFXWorld* world = 0;
    wyResource::ResourceType type = 0;
    uint32 index = 0;
    wyResource::GetTypeFromExtension(scene.m_Factory, "particlefxc", &type);
    if (wyGameObject::FindComponentType(scene.m_Register, type, &index))
        world = (wyGameSystem::ParticleFXWorld*)wyGameObject::GetWorld(scene.m_Collection, index);
    for (auto _ : state)
        scene.Frame(update);
    wyParticle::Stats stats;
    stats.m_StructSize = sizeof(stats);
    if (world)
        wyParticle::GetStats(world->m_ParticleContext, &stats);
    state.counters["particles"] = (double)stats.m_ParticleCount;
    state.counters["plays"] = world ? (double)world->m_Instances.Size() : 0.0;
    state.SetItemsProcessed((int64_t)state.iterations() * stats.m_ParticleCount);
    scene.Delete();
}
BENCHMARK(BM_ParticleFXUpdateAndRender)->Unit(benchmark::kMillisecond);
