// Fuzz target of the particle effect kind: the input splits (at a point its
// first byte picks) into an effect file and its reload. The file is loaded
// through a file factory with the real texture, program, material, texture
// set and particle effect kinds on the null device; when it loads, a game
// object plays it twice for a few frames, the reload comes while the plays
// run, the object is deleted (its plays live on), the first file comes back
// by a second reload under the lingering plays, and they run out. A refused
// file or reload must end in a result; afterwards nothing the input named
// stays loaded.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <render/render.h>
#include <resource/resource.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gamesys/components/comp_particlefx.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/registration_private.h"
#include "gamesys/texture_set.wbx.h"
#include <graphics/graphics.wbx.h>
#include <particle/particle.wbx.h>
#include <render/material.wbx.h>

namespace
{
    struct World
    {
        std::string m_Dir;
        wyGraphics::Context* m_Graphics;
        wyRender::RenderContext* m_Render;
        wyResource::HFactory m_Factory;
        wyGameObject::Register* m_Register;
        wyGameSystem::PhysicsContext m_Physics;
        wyGameSystem::ParticleFXContext m_ParticleFX;
    };

    World* g_World = 0;

    const char* const FILES[] = {"/t.texturec", "/m.vpc", "/m.fpc", "/m.materialc", "/t.texturesetc", "/in.particlefxc"};

    bool Save(const void* message, const wyWBX::Descriptor* d, const char* name)
    {
        return wyWBX::SaveMessageToFile(message, d, (g_World->m_Dir + name).c_str()) == wyWBX::RESULT_OK;
    }

    bool WriteRaw(const char* name, const void* data, size_t size)
    {
        FILE* f = fopen((g_World->m_Dir + name).c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(data, 1, size, f) == size;
        return fclose(f) == 0 && ok;
    }

    void Teardown()
    {
        World* w = g_World;
        wyGameObject::PostUpdate(w->m_Register);
        wyGameObject::DeleteRegister(w->m_Register);
        wyResource::DeleteFactory(w->m_Factory);
        wyRender::DeleteRenderContext(w->m_Render, 0);
        wyGraphics::DeleteContext(w->m_Graphics);
        glfwTerminate();
        for (const char* f : FILES)
            unlink((w->m_Dir + f).c_str());
        rmdir(w->m_Dir.c_str());
        delete w;
        g_World = 0;
    }

    // The fixed content: a 2x2 texture, a material and a texture set of two
    // frames with an animation "a" (files name it "/t.texturesetc").
    bool WriteContent()
    {
        uint8 pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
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
        wyRenderWBX::MaterialDesc material;
        memset(&material, 0, sizeof(material));
        material.m_Name = "m";
        material.m_VertexProgram = "/m.vpc";
        material.m_FragmentProgram = "/m.fpc";
        material.m_Textures = {samplers, 1};
        float uv[2 * 8];
        for (int i = 0; i < 16; ++i)
            uv[i] = (float)(i % 2);
        wyGameSystemWBX::TextureSetAnimation animation;
        memset(&animation, 0, sizeof(animation));
        animation.m_Id = "a";
        animation.m_Width = animation.m_Height = 16;
        animation.m_End = 2;
        animation.m_Fps = 30;
        animation.m_Playback = wyGameSystemWBX::PLAYBACK_LOOP_PINGPONG;
        wyGameSystemWBX::TextureSet set;
        memset(&set, 0, sizeof(set));
        set.m_Texture = "/t.texturec";
        set.m_Animations = {&animation, 1};
        set.m_TexCoords = {(uint8*)uv, sizeof(uv)};
        return Save(&texture, wyGraphics::TextureImage::m_WBXDescriptor, "/t.texturec") && WriteRaw("/m.vpc", "v", 1) &&
               WriteRaw("/m.fpc", "f", 1) && Save(&material, wyRenderWBX::MaterialDesc::m_WBXDescriptor, "/m.materialc") &&
               Save(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, "/t.texturesetc");
    }

    World* Setup()
    {
        if (g_World)
            return g_World;
        wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
        wyWBX::RegisterAllTypes();
        World* w = g_World = new World();
        char dir[] = "/tmp/wyfuzz_particlefx_XXXXXX";
        if (!mkdtemp(dir))
            abort();
        w->m_Dir = dir;
        if (!WriteContent())
            abort();
        wyGlfwFake::Reset();
        wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
        wyGraphics::SetDevice(wyGraphics::GetNullDevice());
        wyGraphics::ContextParams gp;
        w->m_Graphics = wyGraphics::NewContext(gp);
        if (!w->m_Graphics)
            abort();
        w->m_Graphics->m_MaxTextureSize = 2048;
        wyRender::RenderContextParams rp;
        rp.m_MaxInstances = 64;
        rp.m_MaxRenderTargets = 1;
        w->m_Render = wyRender::NewRenderContext(w->m_Graphics, rp);
        wyResource::NewFactoryParams fp;
        fp.m_Flags = wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT;
        w->m_Factory = wyResource::NewFactory(&fp, ("file:" + w->m_Dir).c_str());
        if (!w->m_Factory)
            abort();
        wyGameSystem::RegistrationContexts contexts;
        contexts.m_RenderContext = w->m_Render;
        contexts.m_GraphicsContext = w->m_Graphics;
        contexts.m_Physics = &w->m_Physics;
        w->m_ParticleFX.m_Factory = w->m_Factory;
        w->m_ParticleFX.m_RenderContext = w->m_Render;
        w->m_ParticleFX.m_MaxParticleFXCount = 4;
        w->m_ParticleFX.m_MaxParticleCount = 512;
        w->m_ParticleFX.m_Debug = true;
        contexts.m_ParticleFX = &w->m_ParticleFX;
        for (const char* kind : {"texturec", "vpc", "fpc", "materialc", "texturesetc", "particlefxc"})
            for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, kind) == 0)
                {
                    wyGameSystem::ResourceTypeRow rows[2] = {*row, {}};
                    if (wyGameSystem::RegisterResourceRows(w->m_Factory, rows, contexts) != wyResource::RESULT_OK)
                        abort();
                }
        w->m_Register = wyGameObject::NewRegister();
        for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
            if (strcmp(row->m_Extension, "particlefxc") == 0)
            {
                wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                if (wyGameSystem::RegisterComponentRows(w->m_Factory, w->m_Register, rows, contexts) !=
                    wyGameObject::RESULT_OK)
                    abort();
            }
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
        wyGameObject::UpdateContext update;
        update.m_DT = dt;
        wyRender::RenderListBegin(w->m_Render);
        wyGameObject::Update(c, &update);
        wyGameObject::Render(c);
        wyRender::RenderListEnd(w->m_Render);
        wyRender::DrawRenderList(w->m_Render, 0, 0);
        wyRender::ClearRenderObjects(w->m_Render);
        wyGameObject::PostUpdate(c);
        wyGameObject::PostUpdate(w->m_Register);
    }

    void Play(World* w, void* effect, const uint8_t* first, size_t first_size, const uint8_t* second,
              size_t second_size)
    {
        wyResource::ResourceType type = 0;
        uint32 index = 0;
        wyResource::GetTypeFromExtension(w->m_Factory, "particlefxc", &type);
        wyGameObject::Prototype prototype;
        prototype.m_Components.SetCapacity(1);
        wyGameObject::Prototype::Component component;
        component.m_Id = wyHashString64("fx");
        component.m_ResourceId = wyHashString64("/in.particlefxc");
        component.m_Type = wyGameObject::FindComponentType(w->m_Register, type, &index);
        component.m_TypeIndex = index;
        component.m_Resource = effect;
        prototype.m_Components.Push(component);
        // Without a factory the collection releases no prototype.
        wyGameObject::Collection* c = wyGameObject::NewCollection("fuzz", 0, w->m_Register, 4);
        if (!c)
            return;
        wyGameObject::Instance* instance = wyGameObject::NewInstance(c, &prototype, "/go");
        if (instance && wyGameObject::SetIdentifier(c, instance, "/go") == wyGameObject::RESULT_OK &&
            wyGameObject::CreateComponents(c, instance))
        {
            wyGameObject::Init(c);
            wyMessage::URL url = {};
            url.m_Socket = wyGameObject::GetMessageSocket(c);
            url.m_Path = wyHashString64("/go");
            url.m_Fragment = component.m_Id;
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
        }
        else if (instance)
        {
            wyGameObject::ReleaseIdentifier(c, instance);
            wyGameObject::UndoNewInstance(c, instance);
        }
        wyGameObject::DeleteCollection(c);
        wyGameObject::PostUpdate(w->m_Register);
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
