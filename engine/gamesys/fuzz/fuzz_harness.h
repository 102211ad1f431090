// What the game-system fuzz targets share: a temporary folder of fixed
// content beside the fuzzed file, the null graphics device, a file factory
// with hot reload and the kinds a target names registered from the
// registration tables, one game object of one component in a collection of
// its own, and the load-then-reload driving of the targets whose input is a
// file and its reload. Everything made at start goes at exit, so that the
// leak check sees only what the inputs leaked; a set-up that fails aborts.
#ifndef WY_GAMESYS_FUZZ_HARNESS_H
#define WY_GAMESYS_FUZZ_HARNESS_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>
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
#include "gamesys/texture_set.wbx.h"
#include "../test/content_files.h"
#include <graphics/graphics.wbx.h>
#include <render/material.wbx.h>

namespace wyFuzzGameSystem
{
    inline bool WriteFile(const std::string& path, const void* data, size_t size)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(data, 1, size, f) == size;
        return fclose(f) == 0 && ok;
    }

    // A new folder from a mkdtemp template; logs quietened and the schemas
    // registered first.
    inline std::string MakeFolder(const char* pattern)
    {
        wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
        wyWBX::RegisterAllTypes();
        std::string dir = pattern;
        if (!mkdtemp(&dir[0]))
            abort();
        return dir;
    }

    // The folder's files removed, then the folder.
    template <typename Files>
    void RemoveFolderFiles(const std::string& dir, const Files& files)
    {
        for (const char* f : files)
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }

    inline void RemoveFolder(const std::string& dir, std::initializer_list<const char*> files)
    {
        RemoveFolderFiles(dir, files);
    }

    // A factory over the folder, with hot reload.
    inline wyResource::HFactory NewReloadFactory(const std::string& dir)
    {
        wyResource::NewFactoryParams fp;
        fp.m_Flags = wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT;
        wyResource::HFactory factory = wyResource::NewFactory(&fp, ("file:" + dir).c_str());
        if (!factory)
            abort();
        return factory;
    }

    // gstest::RegisterKinds, which a fuzz run cannot do without.
    inline void RegisterKinds(wyResource::HFactory factory, wyGameObject::Register* regist,
                              std::initializer_list<const char*> kinds, const char* component,
                              const wyGameSystem::RegistrationContexts& contexts)
    {
        if (!gstest::RegisterKinds(factory, regist, kinds, component, contexts))
            abort();
    }

    // The fake window backend, the null graphics device and a render context.
    struct NullDevice
    {
        wyGraphics::Context* m_Graphics;
        wyRender::RenderContext* m_Render;
    };

    // max_texture_size 0 keeps the device's own.
    inline NullDevice NewNullDevice(uint32 max_instances, uint32 max_render_targets, uint32 max_texture_size)
    {
        NullDevice device;
        wyGlfwFake::Reset();
        wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
        wyGraphics::SetDevice(wyGraphics::GetNullDevice());
        wyGraphics::ContextParams gp;
        device.m_Graphics = wyGraphics::NewContext(gp);
        if (!device.m_Graphics)
            abort();
        if (max_texture_size)
            device.m_Graphics->m_MaxTextureSize = max_texture_size;
        wyRender::RenderContextParams rp;
        rp.m_MaxInstances = max_instances;
        rp.m_MaxRenderTargets = max_render_targets;
        device.m_Render = wyRender::NewRenderContext(device.m_Graphics, rp);
        return device;
    }

    inline void DeleteNullDevice(const NullDevice& device)
    {
        wyRender::DeleteRenderContext(device.m_Render, 0);
        wyGraphics::DeleteContext(device.m_Graphics);
        glfwTerminate();
    }

    // The fixed content files the targets read in a folder: a 2x2 texture
    // "/t.texturec" and a material "/m.materialc" of one sampler over
    // "/m.vpc" and "/m.fpc".
    struct Folder
    {
        std::string m_Dir;

        std::string Path(const char* name) const { return m_Dir + name; }

        bool Save(const void* message, const wyWBX::Descriptor* d, const char* name) const
        {
            return wyWBX::SaveMessageToFile(message, d, Path(name).c_str()) == wyWBX::RESULT_OK;
        }

        bool WriteRaw(const char* name, const void* data, size_t size) const
        {
            return WriteFile(Path(name), data, size);
        }

        bool WriteTextureAndMaterial() const
        {
            const uint8 pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
            return gstest::WriteTextureAndMaterial(m_Dir, pixels);
        }

        // A texture set "/t.texturesetc" over "/t.texturec" of frames 16x16
        // frames and an animation "a" of them all, ping-pong at 30 frames a
        // second.
        bool WriteTextureSet(uint32 frames) const
        {
            float uv[8 * 8];
            if (frames > 8)
                return false;
            for (uint32 i = 0; i < frames * 8; ++i)
                uv[i] = (float)(i % 2);
            wyGameSystemWBX::TextureSetAnimation animation;
            memset(&animation, 0, sizeof(animation));
            animation.m_Id = "a";
            animation.m_Width = animation.m_Height = 16;
            animation.m_End = frames;
            animation.m_Fps = 30;
            animation.m_Playback = wyGameSystemWBX::PLAYBACK_LOOP_PINGPONG;
            wyGameSystemWBX::TextureSet set;
            memset(&set, 0, sizeof(set));
            set.m_Texture = "/t.texturec";
            set.m_Animations = {&animation, 1};
            set.m_TexCoords = {(uint8*)uv, (uint32)(frames * 8 * sizeof(float))};
            return Save(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, "/t.texturesetc");
        }
    };

    // A folder, the null device and one factory with a register, for the
    // targets that drive a game object.
    struct GameObjectWorld : Folder
    {
        NullDevice m_Device;
        wyResource::HFactory m_Factory;
        wyGameObject::Register* m_Register;
        wyGameSystem::PhysicsContext m_Physics;

        // After the content is written.
        void NewDeviceAndFactory(uint32 max_instances)
        {
            m_Device = NewNullDevice(max_instances, 1, 2048);
            m_Factory = NewReloadFactory(m_Dir);
            m_Register = wyGameObject::NewRegister();
        }

        // The device's contexts and the physics one; the kind's own is the
        // caller's to set.
        wyGameSystem::RegistrationContexts Contexts()
        {
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Device.m_Render;
            contexts.m_GraphicsContext = m_Device.m_Graphics;
            contexts.m_Physics = &m_Physics;
            return contexts;
        }

        void Delete(std::initializer_list<const char*> files)
        {
            wyGameObject::PostUpdate(m_Register);
            wyGameObject::DeleteRegister(m_Register);
            wyResource::DeleteFactory(m_Factory);
            DeleteNullDevice(m_Device);
            RemoveFolder(m_Dir, files);
        }
    };

    // One frame of collection c: Update by dt, Render, the list drawn.
    inline void DrawFrame(wyRender::RenderContext* render, wyGameObject::Collection* c, float dt)
    {
        wyGameObject::UpdateContext update;
        update.m_DT = dt;
        wyRender::RenderListBegin(render);
        wyGameObject::Update(c, &update);
        wyGameObject::Render(c);
        wyRender::RenderListEnd(render);
        wyRender::DrawRenderList(render, 0, 0);
        wyRender::ClearRenderObjects(render);
    }

    // A collection of its own with one game object "/go" of one component
    // (id, of the kind of extension, over the resource at path); run(c,
    // instance) when the object has its components, then the collection is
    // deleted and the register's deletions carried out. Without a factory
    // the collection releases no prototype.
    template <typename Run>
    void WithGameObject(wyResource::HFactory factory, wyGameObject::Register* regist, const char* extension,
                        const char* id, const char* path, void* resource, Run run)
    {
        wyResource::ResourceType type = 0;
        uint32 index = 0;
        wyResource::GetTypeFromExtension(factory, extension, &type);
        wyGameObject::Prototype prototype;
        prototype.m_Components.SetCapacity(1);
        wyGameObject::Prototype::Component component;
        component.m_Id = wyHashString64(id);
        component.m_ResourceId = wyHashString64(path);
        component.m_Type = wyGameObject::FindComponentType(regist, type, &index);
        component.m_TypeIndex = index;
        component.m_Resource = resource;
        prototype.m_Components.Push(component);
        wyGameObject::Collection* c = wyGameObject::NewCollection("fuzz", 0, regist, 4);
        if (!c)
            return;
        wyGameObject::Instance* instance = wyGameObject::NewInstance(c, &prototype, "/go");
        if (instance && wyGameObject::SetIdentifier(c, instance, "/go") == wyGameObject::RESULT_OK &&
            wyGameObject::CreateComponents(c, instance))
        {
            wyGameObject::Init(c);
            run(c, instance);
        }
        else if (instance)
        {
            wyGameObject::ReleaseIdentifier(c, instance);
            wyGameObject::UndoNewInstance(c, instance);
        }
        wyGameObject::DeleteCollection(c);
        wyGameObject::PostUpdate(regist);
    }

    // The input of the targets that fuzz a file and its reload: after the
    // first byte (which picked the kind), the first half is the file at
    // name, loaded, and the second half its reload; then also_reload (when
    // given) is reloaded under it, and it is released.
    inline void LoadThenReload(wyResource::HFactory factory, const std::string& dir, const char* name,
                               const uint8_t* data, size_t size, const char* also_reload)
    {
        const size_t split = 1 + (size - 1) / 2;
        if (!WriteFile(dir + name, data + 1, split - 1))
            abort();
        void* resource = nullptr;
        if (wyResource::Get(factory, name, &resource) == wyResource::RESULT_OK)
        {
            if (!WriteFile(dir + name, data + split, size - split))
                abort();
            wyResource::ReloadResource(factory, name, nullptr);
            if (also_reload)
                wyResource::ReloadResource(factory, also_reload, nullptr);
            wyResource::Release(factory, resource);
        }
    }
}

#endif
