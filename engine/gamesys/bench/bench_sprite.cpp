// One frame of 10,000 animated sprites sharing one texture set and material
// on the null graphics device: the sprite kind's Update (animation) and
// Render (transforms, render-list entries), then the list drawn (sort, runs,
// six vertices a sprite, the upload). Reported as sprites per second.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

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
#include "gamesys/resources/res_sprite.h"
#include <graphics/graphics.wbx.h>
#include <render/material.wbx.h>

namespace
{

    struct Scene
    {
        std::string m_Dir;
        wyGraphics::Context* m_Graphics = 0;
        wyRender::RenderContext* m_Render = 0;
        wyResource::HFactory m_Factory = 0;
        wyGameObject::Register* m_Register = 0;
        wyGameObject::Collection* m_Collection = 0;
        wyGameSystem::PhysicsContext m_Physics = {};
        wyGameSystem::SpriteContext m_Sprite = {};
        wyGameObject::Prototype m_Prototype;
        void* m_SpriteResource = 0;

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

        // A 2x2 texture, a material, 16 frames animated in a loop.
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
            wyRenderWBX::MaterialDesc material;
            memset(&material, 0, sizeof(material));
            material.m_Name = "m";
            material.m_VertexProgram = "/m.vpc";
            material.m_FragmentProgram = "/m.fpc";
            material.m_Textures = {samplers, 1};

            std::vector<float> uv(16 * 8);
            for (size_t i = 0; i < uv.size(); ++i)
                uv[i] = (float)(i % 9) / 8.0f;
            wyGameSystemWBX::TextureSetAnimation animation;
            memset(&animation, 0, sizeof(animation));
            animation.m_Id = "run";
            animation.m_Width = 32;
            animation.m_Height = 32;
            animation.m_End = 16;
            animation.m_Fps = 24;
            animation.m_Playback = wyGameSystemWBX::PLAYBACK_LOOP_FORWARD;
            wyGameSystemWBX::TextureSet set;
            memset(&set, 0, sizeof(set));
            set.m_Texture = "/t.texturec";
            set.m_Animations = {&animation, 1};
            set.m_TexCoords = {(uint8*)uv.data(), (uint32)(uv.size() * sizeof(float))};

            wyGameSystemWBX::SpriteDesc sprite;
            memset(&sprite, 0, sizeof(sprite));
            sprite.m_TileSet = "/s.texturesetc";
            sprite.m_DefaultAnimation = "run";
            sprite.m_Material = "/m.materialc";

            return Save(&texture, wyGraphics::TextureImage::m_WBXDescriptor, "/t.texturec") && WriteRaw("/m.vpc", "v") &&
                   WriteRaw("/m.fpc", "f") && Save(&material, wyRenderWBX::MaterialDesc::m_WBXDescriptor, "/m.materialc") &&
                   Save(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, "/s.texturesetc") &&
                   Save(&sprite, wyGameSystemWBX::SpriteDesc::m_WBXDescriptor, "/s.spritec");
        }

        bool New(uint32 count)
        {
            wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
            wyWBX::RegisterAllTypes();
            m_Dir = wytest::MakeTempDir("bench_sprite");
            if (m_Dir.empty())
                return false;
            if (!WriteContent())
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
            rp.m_MaxInstances = 64;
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
            m_Sprite.m_RenderContext = m_Render;
            m_Sprite.m_MaxSpriteCount = count;
            m_Sprite.m_Subpixels = 1;
            contexts.m_Sprite = &m_Sprite;
            for (const char* kind : {"texturec", "vpc", "fpc", "materialc", "spritec", "texturesetc"})
                for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
                    if (strcmp(row->m_Extension, kind) == 0)
                    {
                        wyGameSystem::ResourceTypeRow rows[2] = {*row, {}};
                        if (wyGameSystem::RegisterResourceRows(m_Factory, rows, contexts) != wyResource::RESULT_OK)
                            return false;
                    }
            m_Register = wyGameObject::NewRegister();
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "spritec") == 0)
                {
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    if (wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts) != wyGameObject::RESULT_OK)
                        return false;
                }
            if (wyResource::Get(m_Factory, "/s.spritec", &m_SpriteResource) != wyResource::RESULT_OK)
                return false;

            wyResource::ResourceType type = 0;
            uint32 index = 0;
            wyResource::GetTypeFromExtension(m_Factory, "spritec", &type);
            m_Prototype.m_Components.SetCapacity(1);
            wyGameObject::Prototype::Component component;
            component.m_Id = wyHashString64("sprite");
            component.m_Type = wyGameObject::FindComponentType(m_Register, type, &index);
            component.m_TypeIndex = index;
            component.m_Resource = m_SpriteResource;
            m_Prototype.m_Components.Push(component);
            // Without a factory the collection releases no prototype.
            m_Collection = wyGameObject::NewCollection("bench", 0, m_Register, count);
            if (!m_Collection)
                return false;
            for (uint32 i = 0; i < count; ++i)
            {
                wyGameObject::Instance* instance = wyGameObject::NewInstance(m_Collection, &m_Prototype, 0);
                if (!instance || !wyGameObject::CreateComponents(m_Collection, instance))
                    return false;
                wyGameObject::SetPosition(instance, Vectormath::Aos::Point3((float)(i % 100) * 8.0f,
                                                                              (float)(i / 100) * 8.0f, 0.0f));
            }
            return wyGameObject::Init(m_Collection);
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
            if (m_SpriteResource)
                wyResource::Release(m_Factory, m_SpriteResource);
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

static void BM_SpriteUpdateAndRender(benchmark::State& state)
{
    const uint32 count = (uint32)state.range(0);
    Scene scene;
    if (!scene.New(count))
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    wyGameObject::UpdateContext update;
    update.m_DT = 1.0f / 60.0f;
    for (auto _ : state)
    {
        wyRender::RenderListBegin(scene.m_Render);
        wyGameObject::Update(scene.m_Collection, &update);
        wyGameObject::Render(scene.m_Collection);
        wyRender::RenderListEnd(scene.m_Render);
        wyRender::DrawRenderList(scene.m_Render, 0, 0);
        wyRender::ClearRenderObjects(scene.m_Render);
    }
    state.SetItemsProcessed(state.iterations() * count);
    scene.Delete();
}
BENCHMARK(BM_SpriteUpdateAndRender)->Arg(10000)->Unit(benchmark::kMillisecond);
