// Fuzz target of the texture set and sprite kinds: the first byte picks what
// the rest is, a texture set file (drawn by a fixed sprite) or a sprite file
// (over a fixed texture set). The file is loaded through a file factory with
// the real texture, program, material, texture set and sprite kinds on the
// null device; when it loads, a game object with that sprite plays every
// animation of its set, flipped, for a few frames drawn through the render
// list, then everything is released. A refused file must end in a result and
// an accepted one must never make the sprite read a frame outside its data.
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

#include "gamesys/registration_private.h"
#include "gamesys/resources/res_sprite.h"
#include <graphics/graphics.wbx.h>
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
        wyGameSystem::SpriteContext m_Sprite;
    };

    World* g_World = 0;

    const char* const FILES[] = {"/t.texturec", "/m.vpc", "/m.fpc", "/m.materialc", "/t.texturesetc",
                                 "/f.spritec",  "/f.texturesetc", "/g.spritec"};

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

    // The fixed content: a 2x2 texture, a material, a texture set of four
    // frames with an animation "a", and a sprite over the fuzzed set.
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

        float uv[4 * 8];
        for (int i = 0; i < 32; ++i)
            uv[i] = (float)(i % 2);
        wyGameSystemWBX::TextureSetAnimation animation;
        memset(&animation, 0, sizeof(animation));
        animation.m_Id = "a";
        animation.m_Width = animation.m_Height = 16;
        animation.m_End = 4;
        animation.m_Fps = 30;
        animation.m_Playback = wyGameSystemWBX::PLAYBACK_LOOP_PINGPONG;
        wyGameSystemWBX::TextureSet set;
        memset(&set, 0, sizeof(set));
        set.m_Texture = "/t.texturec";
        set.m_Animations = {&animation, 1};
        set.m_TexCoords = {(uint8*)uv, sizeof(uv)};

        wyGameSystemWBX::SpriteDesc sprite;
        memset(&sprite, 0, sizeof(sprite));
        sprite.m_TileSet = "/f.texturesetc";
        sprite.m_DefaultAnimation = "a";
        sprite.m_Material = "/m.materialc";

        return Save(&texture, wyGraphics::TextureImage::m_WBXDescriptor, "/t.texturec") && WriteRaw("/m.vpc", "v", 1) &&
               WriteRaw("/m.fpc", "f", 1) && Save(&material, wyRenderWBX::MaterialDesc::m_WBXDescriptor, "/m.materialc") &&
               Save(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, "/t.texturesetc") &&
               Save(&sprite, wyGameSystemWBX::SpriteDesc::m_WBXDescriptor, "/f.spritec");
    }

    World* Setup()
    {
        if (g_World)
            return g_World;
        wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
        wyWBX::RegisterAllTypes();
        World* w = g_World = new World();
        char dir[] = "/tmp/wyfuzz_sprite_XXXXXX";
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
        w->m_Sprite.m_RenderContext = w->m_Render;
        w->m_Sprite.m_MaxSpriteCount = 4;
        w->m_Sprite.m_Subpixels = 1;
        contexts.m_Sprite = &w->m_Sprite;
        for (const char* kind : {"texturec", "vpc", "fpc", "materialc", "spritec", "texturesetc"})
            for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, kind) == 0)
                {
                    wyGameSystem::ResourceTypeRow rows[2] = {*row, {}};
                    if (wyGameSystem::RegisterResourceRows(w->m_Factory, rows, contexts) != wyResource::RESULT_OK)
                        abort();
                }
        w->m_Register = wyGameObject::NewRegister();
        for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
            if (strcmp(row->m_Extension, "spritec") == 0)
            {
                wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                if (wyGameSystem::RegisterComponentRows(w->m_Factory, w->m_Register, rows, contexts) !=
                    wyGameObject::RESULT_OK)
                    abort();
            }
        atexit(Teardown);
        return w;
    }

    template <typename T>
    void Send(wyGameObject::Collection* c, const T& payload)
    {
        wyMessage::URL url = {};
        url.m_Socket = wyGameObject::GetMessageSocket(c);
        url.m_Path = wyHashString64("/go");
        url.m_Fragment = wyHashString64("sprite");
        const wyWBX::Descriptor* d = T::m_WBXDescriptor;
        wyMessage::Post(&url, &url, d->m_NameHash, 0, (uintptr)d, &payload, sizeof(payload), 0);
        wyMessage::HSocket socket = url.m_Socket;
        wyGameObject::DispatchMessages(c, &socket, 1);
    }

    void Frame(World* w, wyGameObject::Collection* c)
    {
        wyGameObject::UpdateContext update;
        update.m_DT = 0.07f;
        wyRender::RenderListBegin(w->m_Render);
        wyGameObject::Update(c, &update);
        wyGameObject::Render(c);
        wyRender::RenderListEnd(w->m_Render);
        wyRender::DrawRenderList(w->m_Render, 0, 0);
        wyRender::ClearRenderObjects(w->m_Render);
    }

    // A game object with the sprite plays each animation of its set, flipped.
    void Play(World* w, const char* path, wyGameSystem::SpriteResource* sprite)
    {
        wyResource::ResourceType type = 0;
        uint32 index = 0;
        wyResource::GetTypeFromExtension(w->m_Factory, "spritec", &type);
        wyGameObject::Prototype prototype;
        prototype.m_Components.SetCapacity(1);
        wyGameObject::Prototype::Component component;
        component.m_Id = wyHashString64("sprite");
        component.m_ResourceId = wyHashString64(path);
        component.m_Type = wyGameObject::FindComponentType(w->m_Register, type, &index);
        component.m_TypeIndex = index;
        component.m_Resource = sprite;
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
            const wyGameSystemWBX::TextureSet* set = sprite->m_TextureSet->m_TextureSet;
            const uint32 n = set->m_Animations.m_ArrayCount < 8 ? set->m_Animations.m_ArrayCount : 8;
            for (uint32 i = 0; i <= n; ++i)
            {
                wyGameSystemWBX::PlayAnimation play = {i < n ? wyHashString64(set->m_Animations[i].m_Id) : 0};
                Send(c, play);
                wyGameSystemWBX::SetFlipHorizontal h = {i & 1};
                wyGameSystemWBX::SetFlipVertical v = {(i >> 1) & 1};
                Send(c, h);
                Send(c, v);
                for (int f = 0; f < 4; ++f)
                    Frame(w, c);
            }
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
    if (size < 1 || size > (1u << 16))
        return 0;
    World* w = Setup();
    // Even: a texture set drawn by /f.spritec; odd: a sprite file.
    const bool sprite_file = data[0] & 1;
    const char* file = sprite_file ? "/g.spritec" : "/f.texturesetc";
    const char* sprite_path = sprite_file ? "/g.spritec" : "/f.spritec";
    if (!WriteRaw(file, data + 1, size - 1))
        abort();
    void* sprite = 0;
    if (wyResource::Get(w->m_Factory, sprite_path, &sprite) == wyResource::RESULT_OK)
    {
        Play(w, sprite_path, (wyGameSystem::SpriteResource*)sprite);
        wyResource::Release(w->m_Factory, sprite);
    }
    return 0;
}
