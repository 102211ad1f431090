// The scene the game-system benchmarks share: content files in a temporary
// folder, the null graphics device with a render context, a file factory
// with the kinds a benchmark names registered from the registration tables,
// a register and one collection of instances of a one-component prototype.
// A benchmark's scene derives from BenchScene, writes its own content and
// sets its kind's context, and lets go in the order Delete follows.
#ifndef WY_GAMESYS_BENCH_FIXTURE_H
#define WY_GAMESYS_BENCH_FIXTURE_H

#include <stdio.h>
#include <string.h>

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
#include <wytest/temp.h>

#include "gamesys/registration_private.h"
#include "gamesys/texture_set.wbx.h"
#include "../test/content_files.h"
#include <graphics/graphics.wbx.h>
#include <render/material.wbx.h>

namespace wyBenchGameSystem
{
    using gstest::RegisterKinds;

    // The component of the kind of extension in prototype, drawing on
    // resource; its type index in *type_index. False when the register has
    // no such kind.
    inline bool AddPrototypeComponent(wyResource::HFactory factory, wyGameObject::Register* regist,
                                      wyGameObject::Prototype* prototype, const char* extension, const char* id,
                                      void* resource, uint32* type_index)
    {
        wyResource::ResourceType type = 0;
        wyResource::GetTypeFromExtension(factory, extension, &type);
        wyGameObject::Prototype::Component component;
        component.m_Id = wyHashString64(id);
        component.m_Type = wyGameObject::FindComponentType(regist, type, type_index);
        component.m_TypeIndex = *type_index;
        component.m_Resource = resource;
        prototype->m_Components.SetCapacity(1);
        prototype->m_Components.Push(component);
        return component.m_Type != 0;
    }

    struct BenchScene
    {
        std::string m_Dir;
        wyGraphics::Context* m_Graphics = 0;
        wyRender::RenderContext* m_Render = 0;
        wyResource::HFactory m_Factory = 0;
        wyGameObject::Register* m_Register = 0;
        wyGameObject::Collection* m_Collection = 0;
        wyGameSystem::PhysicsContext m_Physics = {};
        wyGameObject::Prototype m_Prototype;
        void* m_Resource = 0; // the prototype's component's, one reference
        uint32 m_ComponentType = 0;

        bool Save(const void* message, const wyWBX::Descriptor* d, const char* name)
        {
            return wyWBX::SaveMessageToFile(message, d, (m_Dir + name).c_str()) == wyWBX::RESULT_OK;
        }

        bool WriteRaw(const char* name, const char* text) { return gstest::WriteTextFile(m_Dir, name, text); }

        // A 2x2 texture "/t.texturec" and a material "/m.materialc" of one
        // sampler over the programs "/m.vpc" and "/m.fpc", with tags.
        bool WriteTextureAndMaterial(std::initializer_list<const char*> tags = {})
        {
            const uint8 pixels[16] = {};
            return gstest::WriteTextureAndMaterial(m_Dir, pixels, tags);
        }

        // A texture set at name over "/t.texturec" with the one animation;
        // uv holds 8 coordinates a frame.
        bool SaveTextureSet(const char* name, const wyGameSystemWBX::TextureSetAnimation& animation, const float* uv,
                            uint32 uv_count)
        {
            wyGameSystemWBX::TextureSet set;
            memset(&set, 0, sizeof(set));
            set.m_Texture = "/t.texturec";
            set.m_Animations = {(wyGameSystemWBX::TextureSetAnimation*)&animation, 1};
            set.m_TexCoords = {(uint8*)uv, (uint32)(uv_count * sizeof(float))};
            return Save(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, name);
        }

        // The temporary folder (its content is the caller's to write next).
        bool NewDir(const char* name)
        {
            wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
            wyWBX::RegisterAllTypes();
            m_Dir = wytest::MakeTempDir(name);
            return !m_Dir.empty();
        }

        // The null device's graphics context and a render context over it,
        // then a file factory over the folder.
        bool NewDevice(uint32 max_instances)
        {
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            wyGraphics::ContextParams gp;
            m_Graphics = wyGraphics::NewContext(gp);
            if (!m_Graphics)
                return false;
            m_Graphics->m_MaxTextureSize = 2048;
            wyRender::RenderContextParams rp;
            rp.m_MaxInstances = max_instances;
            rp.m_MaxRenderTargets = 1;
            m_Render = wyRender::NewRenderContext(m_Graphics, rp);
            wyResource::NewFactoryParams fp;
            m_Factory = wyResource::NewFactory(&fp, ("file:" + m_Dir).c_str());
            return m_Factory != 0;
        }

        // Contexts with the device's render and graphics contexts and the
        // scene's physics context; the kind's own is the caller's to set.
        wyGameSystem::RegistrationContexts Contexts()
        {
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render;
            contexts.m_GraphicsContext = m_Graphics;
            contexts.m_Physics = &m_Physics;
            return contexts;
        }

        // The kinds registered, the register made, the resource at path got
        // and made the prototype's component id, and a collection of room
        // for capacity instances (without a factory the collection releases
        // no prototype).
        bool NewCollection(std::initializer_list<const char*> kinds, const char* component,
                           const wyGameSystem::RegistrationContexts& contexts, const char* path, const char* id,
                           uint32 capacity)
        {
            m_Register = wyGameObject::NewRegister();
            if (!RegisterKinds(m_Factory, m_Register, kinds, component, contexts))
                return false;
            if (wyResource::Get(m_Factory, path, &m_Resource) != wyResource::RESULT_OK)
                return false;
            AddPrototypeComponent(m_Factory, m_Register, &m_Prototype, component, id, m_Resource, &m_ComponentType);
            m_Collection = wyGameObject::NewCollection("bench", 0, m_Register, capacity);
            return m_Collection != 0;
        }

        // An instance of the prototype with its components, at position.
        wyGameObject::Instance* NewInstance(const Vectormath::Aos::Point3& position)
        {
            wyGameObject::Instance* instance = wyGameObject::NewInstance(m_Collection, &m_Prototype, 0);
            if (!instance || !wyGameObject::CreateComponents(m_Collection, instance))
                return 0;
            wyGameObject::SetPosition(instance, position);
            return instance;
        }

        // One frame: Update (unless update is null), Render, the list drawn.
        void Frame(const wyGameObject::UpdateContext* update)
        {
            wyRender::RenderListBegin(m_Render);
            if (update)
                wyGameObject::Update(m_Collection, update);
            wyGameObject::Render(m_Collection);
            wyRender::RenderListEnd(m_Render);
            wyRender::DrawRenderList(m_Render, 0, 0);
            wyRender::ClearRenderObjects(m_Render);
        }

        // The collection, the register, the resource and the factory.
        void DeleteScene()
        {
            if (m_Collection)
                wyGameObject::DeleteCollection(m_Collection);
            if (m_Register)
            {
                wyGameObject::PostUpdate(m_Register);
                wyGameObject::DeleteRegister(m_Register);
            }
            if (m_Resource)
                wyResource::Release(m_Factory, m_Resource);
            if (m_Factory)
                wyResource::DeleteFactory(m_Factory);
        }

        // The device and the folder.
        void DeleteDevice()
        {
            if (m_Render)
                wyRender::DeleteRenderContext(m_Render, 0);
            if (m_Graphics)
                wyGraphics::DeleteContext(m_Graphics);
            glfwTerminate();
            if (!m_Dir.empty())
                wytest::RemoveTree(m_Dir);
        }

        void Delete()
        {
            DeleteScene();
            DeleteDevice();
        }
    };
}

#endif
