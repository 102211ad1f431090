// One frame of 100 skinned models of a 30-bone chain skinning a 240-vertex
// strip, on the null graphics device, for each of the two kinds (spine
// models, models): the kind's Update, the rig update (with the pose written
// into 3,000 bone objects), Render and the list drawn (batching into one
// render object, skinning into the world's vertex array, the upload).
// Beside each, as many instances of the same rig scene through the rig
// library alone (rig update and skinning in the kind's vertex layout into a
// buffer), so that the difference is the component's own cost.
#include <benchmark/benchmark.h>

#include <math.h>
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
#include <render/render.h>
#include <resource/resource.h>
#include <rig/rig.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wytest/temp.h>

#include "gamesys/components/comp_rig_model.h"
#include "gamesys/model.wbx.h"
#include "gamesys/registration_private.h"
#include "gamesys/spine.wbx.h"
#include "gamesys/texture_set.wbx.h"
#include <graphics/graphics.wbx.h>
#include <render/material.wbx.h>

namespace
{
    const uint32 MODELS = 100;
    const uint32 BONES = 30;
    const uint32 VERTICES = 240;

    template <typename T>
    wyWBX::RepeatedField<T> Field(std::vector<T>& storage)
    {
        wyWBX::RepeatedField<T> field;
        field.m_Data = storage.data();
        field.m_ArrayCount = (uint32)storage.size();
        return field;
    }

    struct SpineScene
    {
        bool m_Model = false; // "modelc" rather than "spinemodelc"
        std::string m_Dir;
        wyGraphics::Context* m_Graphics = 0;
        wyRender::RenderContext* m_Render = 0;
        wyRig::RigContext* m_Rig = 0;
        wyResource::HFactory m_Factory = 0;
        wyGameObject::Register* m_Register = 0;
        wyGameObject::Collection* m_Collection = 0;
        wyGameSystem::PhysicsContext m_Physics = {};
        wyGameSystem::SpineModelContext m_Spine = {};
        wyGameSystem::ModelContext m_ModelContext = {};
        wyGameObject::Prototype m_Prototype;
        void* m_ModelResource = 0;
        uint32 m_ComponentType = 0;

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

        // The rig files, a 2x2 texture and its set, a material, the model.
        bool WriteContent()
        {
            std::vector<wyRigWBX::Bone> bones;
            std::vector<uint64> bone_list;
            for (uint32 b = 0; b < BONES; ++b)
            {
                wyRigWBX::Bone bone;
                memset(&bone, 0, sizeof(bone));
                bone.m_Parent = b == 0 ? 0xFFFF : b - 1;
                bone.m_Id = b + 1;
                bone.m_Position.m_X = b == 0 ? 0.0f : 1.0f;
                bone.m_Rotation.m_W = 1.0f;
                bone.m_Scale = {1.0f, 1.0f, 1.0f, 0.0f};
                bone.m_InheritScale = true;
                bone.m_Length = 1.0f;
                bones.push_back(bone);
                bone_list.push_back(b + 1);
            }
            wyRigWBX::Skeleton skeleton;
            memset(&skeleton, 0, sizeof(skeleton));
            skeleton.m_Bones = Field(bones);

            std::vector<float> positions, texcoords, weights, colour = {1.0f, 1.0f, 1.0f, 1.0f};
            std::vector<uint32> indices, bone_indices;
            for (uint32 v = 0; v < VERTICES; ++v)
            {
                const uint32 bone = v * BONES / VERTICES;
                const float x = (float)v * BONES / VERTICES;
                positions.insert(positions.end(), {x, (v & 1) ? 0.5f : -0.5f, 0.0f});
                texcoords.insert(texcoords.end(), {x / BONES, (v & 1) ? 1.0f : 0.0f});
                weights.insert(weights.end(), {0.6f, 0.4f, 0.0f, 0.0f});
                bone_indices.insert(bone_indices.end(), {bone, bone + 1 < BONES ? bone + 1 : bone, 0u, 0u});
            }
            for (uint32 v = 0; v + 2 < VERTICES; ++v)
                indices.insert(indices.end(), {v, v + 1, v + 2});
            std::vector<float> normals = {0.0f, 0.0f, 1.0f};
            std::vector<uint32> normal_indices(indices.size(), 0);
            wyRigWBX::Mesh mesh;
            memset(&mesh, 0, sizeof(mesh));
            mesh.m_Positions = Field(positions);
            mesh.m_Texcoord0 = Field(texcoords);
            mesh.m_Color = Field(colour);
            mesh.m_Indices = Field(indices);
            mesh.m_Weights = Field(weights);
            mesh.m_BoneIndices = Field(bone_indices);
            mesh.m_Normals = Field(normals);
            mesh.m_NormalsIndices = Field(normal_indices);
            mesh.m_Visible = true;
            std::vector<wyRigWBX::Mesh> meshes = {mesh};
            // The spine model's skin "skin" and the model's mesh 0.
            wyRigWBX::MeshEntry entry;
            memset(&entry, 0, sizeof(entry));
            entry.m_Id = wyHashString64("skin");
            entry.m_Meshes = Field(meshes);
            std::vector<wyRigWBX::MeshEntry> entries = {entry, entry};
            entries[1].m_Id = 0;
            wyRigWBX::MeshSet mesh_set;
            memset(&mesh_set, 0, sizeof(mesh_set));
            mesh_set.m_MeshEntries = Field(entries);
            mesh_set.m_BoneList = Field(bone_list);
            mesh_set.m_MaxBoneCount = BONES;

            // A wave along the chain, 31 samples a second.
            std::vector<std::vector<float>> rotations(BONES);
            std::vector<wyRigWBX::AnimationTrack> tracks;
            for (uint32 b = 0; b < BONES; ++b)
            {
                for (uint32 s = 0; s < 31; ++s)
                {
                    const float angle = 0.1f * sinf((float)s * 0.2f + (float)b * 0.3f);
                    rotations[b].insert(rotations[b].end(), {0.0f, 0.0f, sinf(angle * 0.5f), cosf(angle * 0.5f)});
                }
                wyRigWBX::AnimationTrack track;
                memset(&track, 0, sizeof(track));
                track.m_BoneIndex = b;
                track.m_Rotations = Field(rotations[b]);
                tracks.push_back(track);
            }
            wyRigWBX::RigAnimation animation;
            memset(&animation, 0, sizeof(animation));
            animation.m_Id = wyHashString64("wave");
            animation.m_Duration = 1.0f;
            animation.m_SampleRate = 30.0f;
            animation.m_Tracks = Field(tracks);
            std::vector<wyRigWBX::RigAnimation> animations = {animation};
            wyRigWBX::AnimationSet animation_set;
            memset(&animation_set, 0, sizeof(animation_set));
            animation_set.m_Animations = Field(animations);
            animation_set.m_BoneList = Field(bone_list);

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
            std::vector<float> uv = {0, 0, 0, 1, 1, 1, 1, 0};
            wyGameSystemWBX::TextureSetAnimation frame;
            memset(&frame, 0, sizeof(frame));
            frame.m_Id = "all";
            frame.m_Width = frame.m_Height = 2;
            frame.m_End = 1;
            wyGameSystemWBX::TextureSet set;
            memset(&set, 0, sizeof(set));
            set.m_Texture = "/t.texturec";
            set.m_Animations = {&frame, 1};
            set.m_TexCoords = {(uint8*)uv.data(), (uint32)(uv.size() * sizeof(float))};

            const char* samplers[] = {"texture_sampler"};
            wyRenderWBX::MaterialDesc material;
            memset(&material, 0, sizeof(material));
            material.m_Name = "m";
            material.m_VertexProgram = "/m.vpc";
            material.m_FragmentProgram = "/m.fpc";
            material.m_Textures = {samplers, 1};

            wyRigWBX::RigScene scene;
            memset(&scene, 0, sizeof(scene));
            scene.m_Skeleton = "/r.skeletonc";
            scene.m_MeshSet = "/r.meshsetc";
            scene.m_AnimationSet = "/r.animationsetc";
            scene.m_TextureSet = "/t.texturesetc";
            wyGameSystemWBX::SpineModelDesc model;
            memset(&model, 0, sizeof(model));
            model.m_SpineScene = "/r.rigscenec";
            model.m_DefaultAnimation = "wave";
            model.m_Skin = "skin";
            model.m_Material = "/m.materialc";
            const char* textures[] = {"/t.texturec"};
            wyModelWBX::Model plain;
            memset(&plain, 0, sizeof(plain));
            plain.m_RigScene = "/r.rigscenec";
            plain.m_Material = "/m.materialc";
            plain.m_Textures = {textures, 1};
            plain.m_DefaultAnimation = "wave";

            return Save(&skeleton, wyRigWBX::Skeleton::m_WBXDescriptor, "/r.skeletonc") &&
                   Save(&mesh_set, wyRigWBX::MeshSet::m_WBXDescriptor, "/r.meshsetc") &&
                   Save(&animation_set, wyRigWBX::AnimationSet::m_WBXDescriptor, "/r.animationsetc") &&
                   Save(&texture, wyGraphics::TextureImage::m_WBXDescriptor, "/t.texturec") &&
                   Save(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, "/t.texturesetc") &&
                   WriteRaw("/m.vpc", "v") && WriteRaw("/m.fpc", "f") &&
                   Save(&material, wyRenderWBX::MaterialDesc::m_WBXDescriptor, "/m.materialc") &&
                   Save(&scene, wyRigWBX::RigScene::m_WBXDescriptor, "/r.rigscenec") &&
                   Save(&model, wyGameSystemWBX::SpineModelDesc::m_WBXDescriptor, "/s.spinemodelc") &&
                   Save(&plain, wyModelWBX::Model::m_WBXDescriptor, "/s.modelc");
        }

        bool New(bool model)
        {
            m_Model = model;
            wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
            wyWBX::RegisterAllTypes();
            m_Dir = wytest::MakeTempDir("bench_spine");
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
            rp.m_MaxInstances = 64;
            rp.m_MaxRenderTargets = 1;
            m_Render = wyRender::NewRenderContext(m_Graphics, rp);
            wyRig::NewContextParams rig;
            rig.m_Context = &m_Rig;
            rig.m_MaxRigInstanceCount = 2 * MODELS; // the components' and the library-alone run's
            if (wyRig::NewContext(rig) != wyRig::RESULT_OK)
                return false;
            wyResource::NewFactoryParams fp;
            m_Factory = wyResource::NewFactory(&fp, ("file:" + m_Dir).c_str());
            if (!m_Factory)
                return false;
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render;
            contexts.m_GraphicsContext = m_Graphics;
            contexts.m_Physics = &m_Physics;
            m_Spine.m_RenderContext = m_Render;
            m_Spine.m_RigContext = m_Rig;
            m_Spine.m_Factory = m_Factory;
            m_Spine.m_MaxSpineModelCount = MODELS;
            contexts.m_SpineModel = &m_Spine;
            m_ModelContext.m_RenderContext = m_Render;
            m_ModelContext.m_RigContext = m_Rig;
            m_ModelContext.m_Factory = m_Factory;
            m_ModelContext.m_MaxModelCount = MODELS;
            contexts.m_Model = &m_ModelContext;
            const char* extension = m_Model ? "modelc" : "spinemodelc";
            for (const char* kind : {"texturec", "vpc", "fpc", "materialc", "texturesetc", "animationsetc", "meshsetc",
                                     "skeletonc", "rigscenec", extension})
                for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
                    if (strcmp(row->m_Extension, kind) == 0)
                    {
                        wyGameSystem::ResourceTypeRow rows[2] = {*row, {}};
                        if (wyGameSystem::RegisterResourceRows(m_Factory, rows, contexts) != wyResource::RESULT_OK)
                            return false;
                    }
            m_Register = wyGameObject::NewRegister();
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, extension) == 0)
                {
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    if (wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts) != wyGameObject::RESULT_OK)
                        return false;
                }
            if (wyResource::Get(m_Factory, m_Model ? "/s.modelc" : "/s.spinemodelc", &m_ModelResource) !=
                wyResource::RESULT_OK)
                return false;
            wyResource::ResourceType type = 0;
            wyResource::GetTypeFromExtension(m_Factory, extension, &type);
            m_Prototype.m_Components.SetCapacity(1);
            wyGameObject::Prototype::Component component;
            component.m_Id = wyHashString64("model");
            component.m_Type = wyGameObject::FindComponentType(m_Register, type, &m_ComponentType);
            component.m_TypeIndex = m_ComponentType;
            component.m_Resource = m_ModelResource;
            m_Prototype.m_Components.Push(component);
            // Room for every model and its bone objects. Without a factory
            // the collection releases no prototype.
            m_Collection = wyGameObject::NewCollection("bench", 0, m_Register, MODELS * (BONES + 1));
            if (!m_Collection)
                return false;
            for (uint32 i = 0; i < MODELS; ++i)
            {
                wyGameObject::Instance* instance = wyGameObject::NewInstance(m_Collection, &m_Prototype, 0);
                if (!instance || !wyGameObject::CreateComponents(m_Collection, instance))
                    return false;
                wyGameObject::SetPosition(instance, Vectormath::Aos::Point3((float)(i % 10) * 40.0f,
                                                                              (float)(i / 10) * 40.0f, 0.0f));
            }
            return wyGameObject::Init(m_Collection);
        }

        wyGameSystem::RigModelWorld* World()
        {
            return (wyGameSystem::RigModelWorld*)wyGameObject::GetWorld(m_Collection, m_ComponentType);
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
            if (m_ModelResource)
                wyResource::Release(m_Factory, m_ModelResource);
            if (m_Factory)
                wyResource::DeleteFactory(m_Factory);
            if (m_Rig)
                wyRig::DeleteContext(m_Rig);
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

// The component: update, rig update with the pose write, render, draw.
static void RigModelFrame(benchmark::State& state, bool model)
{
    SpineScene scene;
    if (!scene.New(model))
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
        wyRig::Update(scene.m_Rig, update.m_DT);
        wyGameObject::Render(scene.m_Collection);
        wyRender::RenderListEnd(scene.m_Render);
        wyRender::DrawRenderList(scene.m_Render, 0, 0);
        wyRender::ClearRenderObjects(scene.m_Render);
    }
    if (scene.World()->m_RenderObjects.Size() != 1)
        state.SkipWithError("the models did not share one render object");
    state.SetItemsProcessed(state.iterations() * MODELS);
    scene.Delete();
}

// The same rig data and instance count through the rig library alone: rig
// update and skinning in the kind's layout into one buffer.
static void RigModelRigAlone(benchmark::State& state, bool model)
{
    SpineScene scene;
    if (!scene.New(model))
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    // Instances on the components' rig scene, without callbacks; the
    // components' own are paused so that the rig update skips them.
    wyArray<wyGameSystem::RigModelComponent*>& components = scene.World()->m_Components.GetRawObjects();
    std::vector<wyRig::RigInstance*> instances(MODELS, nullptr);
    for (uint32 i = 0; i < components.Size(); ++i)
    {
        wyRig::SetEnabled(components[i]->m_RigInstance, false);
        wyRig::InstanceCreateParams params;
        wyGameSystem::FillInstanceCreateParams(components[i]->m_Scene, &params);
        params.m_Context = scene.m_Rig;
        params.m_Instance = &instances[i];
        params.m_MeshId = model ? 0 : wyHashString64("skin");
        params.m_DefaultAnimation = wyHashString64("wave");
        if (wyRig::InstanceCreate(params) != wyRig::RESULT_OK)
        {
            state.SkipWithError("rig instance set-up failed");
            scene.Delete();
            return;
        }
    }
    const wyRig::RigVertexFormat format = model ? wyRig::RIG_VERTEX_FORMAT_MODEL : wyRig::RIG_VERTEX_FORMAT_SPINE;
    std::vector<wyRig::RigModelVertex> buffer(MODELS * (VERTICES - 2) * 3);
    const Vectormath::Aos::Matrix4 identity = Vectormath::Aos::Matrix4::identity();
    for (auto _ : state)
    {
        wyRig::Update(scene.m_Rig, 1.0f / 60.0f);
        void* write = buffer.data();
        for (wyRig::RigInstance* instance : instances)
            write = wyRig::GenerateVertexData(scene.m_Rig, instance, identity, identity, Vectormath::Aos::Vector4(1.0f),
                                              false, format, write);
        benchmark::DoNotOptimize(write);
    }
    state.SetItemsProcessed(state.iterations() * MODELS);
    for (wyRig::RigInstance* instance : instances)
    {
        wyRig::InstanceDestroyParams params;
        params.m_Context = scene.m_Rig;
        params.m_Instance = instance;
        wyRig::InstanceDestroy(params);
    }
    scene.Delete();
}

static void BM_SpineModelFrame(benchmark::State& state) { RigModelFrame(state, false); }
static void BM_SpineModelRigAlone(benchmark::State& state) { RigModelRigAlone(state, false); }
static void BM_ModelFrame(benchmark::State& state) { RigModelFrame(state, true); }
static void BM_ModelRigAlone(benchmark::State& state) { RigModelRigAlone(state, true); }
BENCHMARK(BM_SpineModelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpineModelRigAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelRigAlone)->Unit(benchmark::kMillisecond);
