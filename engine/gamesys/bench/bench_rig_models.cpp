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

#include <vector>

#include <rig/rig.h>

#include "bench_fixture.h"
#include "gamesys/components/comp_rig_model.h"
#include "gamesys/model.wbx.h"
#include "gamesys/spine.wbx.h"
#include "gamesys/texture_set.wbx.h"

namespace
{
    // These three sizes fix the whole workload. A strip of 240 vertices has 238 triangles, so 714
    // corners a model and 71,400 a frame; 100 models of 30 bones need 100 * 31 = 3,100 game
    // objects. The rig instance limit, the component limits and the output buffer below are
    // derived from them, so change them only here.
    const uint32 MODELS = 100;
    const uint32 BONES = 30;
    const uint32 VERTICES = 240;

    // Wraps a vector as a message field without copying: the field borrows the vector's memory.
    // The vector must outlive every message that holds the field, and must not grow after the
    // call, as growth can move the data and leave the pointer dangling.
    template <typename T>
    wyWBX::RepeatedField<T> Field(std::vector<T>& storage)
    {
        wyWBX::RepeatedField<T> field;
        field.m_Data = storage.data();
        field.m_ArrayCount = (uint32)storage.size();
        return field;
    }

    // The world both benchmarks run in. Call New once, use the scene, then call Delete, also after
    // a New that returned false, since New stops at the first failure and leaves what it had made
    // to Delete.
    struct SpineScene : wyBenchGameSystem::BenchScene
    {
        bool m_Model = false; // "modelc" rather than "spinemodelc"
        wyRig::RigContext* m_Rig = 0;
        // Registration receives pointers to these two contexts, so they live in the scene and not
        // on New's stack.
        wyGameSystem::SpineModelContext m_Spine = {};
        wyGameSystem::ModelContext m_ModelContext = {};

        // The rig files, a 2x2 texture and its set, a material, the model.
        bool WriteContent()
        {
            // The vectors from here on are the storage behind the message fields. They are locals
            // of this method, which is enough because the files are all written before it returns.
            std::vector<wyRigWBX::Bone> bones;
            std::vector<uint64> bone_list;
            for (uint32 b = 0; b < BONES; ++b)
            {
                wyRigWBX::Bone bone;
                memset(&bone, 0, sizeof(bone));
                // The root has no parent, written as 0xFFFF; any other bone hangs on the one
                // before it, so bone 5 has parent 4 and the skeleton is a single chain.
                bone.m_Parent = b == 0 ? 0xFFFF : b - 1;
                // Ids start at 1 while indices start at 0. The same ids in the same order go into
                // bone_list, which the mesh set and the animation set share, so that index b means
                // the same bone in the skeleton, the weights and the tracks.
                bone.m_Id = b + 1;
                bone.m_Position.m_X = b == 0 ? 0.0f : 1.0f;
                // The memset left a zero quaternion, which is no rotation at all; w = 1 makes it
                // the identity.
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
                // Integer division gives each bone 240 / 30 = 8 vertices: 0 to 7 belong to bone 0,
                // 8 to 15 to bone 1, and 239 gives 7170 / 240 = 29, the last bone.
                const uint32 bone = v * BONES / VERTICES;
                // The same ratio in floating point keeps the fraction, so vertices lie 0.125
                // apart: vertex 4 is at x = 0.5, halfway along bone 0. Odd vertices lie on the
                // upper edge and even ones on the lower.
                const float x = (float)v * BONES / VERTICES;
                positions.insert(positions.end(), {x, (v & 1) ? 0.5f : -0.5f, 0.0f});
                texcoords.insert(texcoords.end(), {x / BONES, (v & 1) ? 1.0f : 0.0f});
                // The weights of a vertex sum to 1. Two bones have a share in it, so skinning has
                // to blend and can't just copy one transform.
                weights.insert(weights.end(), {0.6f, 0.4f, 0.0f, 0.0f});
                // The second influence is the next bone. Bone 29 has none, so it is named twice
                // and gets 0.6 + 0.4 = 1; an index of 30 would point past the skeleton.
                bone_indices.insert(bone_indices.end(), {bone, bone + 1 < BONES ? bone + 1 : bone, 0u, 0u});
            }
            // Each vertex that has two more after it starts a triangle, the last being (237, 238,
            // 239). The test adds to v and does not subtract from the unsigned VERTICES.
            for (uint32 v = 0; v + 2 < VERTICES; ++v)
                indices.insert(indices.end(), {v, v + 1, v + 2});
            std::vector<float> normals = {0.0f, 0.0f, 1.0f};
            // One index per triangle corner, all 0, so every corner takes the single normal. It is
            // sized from indices and so has to come after the loop that fills them.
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
            // Both entries point at the same mesh list and differ only in the id, so the two kinds
            // skin identical geometry.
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
                // Samples 0 to 30 at 30 a second: the last one falls at 30 / 30 = 1 s, the end of
                // the animation's duration.
                for (uint32 s = 0; s < 31; ++s)
                {
                    // The angle stays within 0.1 radians either way. Each bone is 0.3 radians of
                    // phase ahead of its parent, so the bones bend differently and no two tracks
                    // are equal.
                    const float angle = 0.1f * sinf((float)s * 0.2f + (float)b * 0.3f);
                    // A rotation about z as a quaternion (x, y, z, w), which takes half the angle.
                    // At s = 0 and b = 0 the angle is 0 and the result is the identity (0, 0, 0,
                    // 1).
                    rotations[b].insert(rotations[b].end(), {0.0f, 0.0f, sinf(angle * 0.5f), cosf(angle * 0.5f)});
                }
                wyRigWBX::AnimationTrack track;
                memset(&track, 0, sizeof(track));
                track.m_BoneIndex = b;
                // Taken once all 31 samples are in, as inserting more could move them.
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

            // The four corners of the one frame as u, v pairs, covering the whole texture.
            std::vector<float> uv = {0, 0, 0, 1, 1, 1, 1, 0};
            wyGameSystemWBX::TextureSetAnimation frame;
            memset(&frame, 0, sizeof(frame));
            frame.m_Id = "all";
            frame.m_Width = frame.m_Height = 2;
            frame.m_End = 1;

            wyRigWBX::RigScene scene;
            memset(&scene, 0, sizeof(scene));
            scene.m_Skeleton = "/r.skeletonc";
            scene.m_MeshSet = "/r.meshsetc";
            scene.m_AnimationSet = "/r.animationsetc";
            scene.m_TextureSet = "/t.texturesetc";
            wyGameSystemWBX::SpineModelDesc model;
            memset(&model, 0, sizeof(model));
            model.m_SpineScene = "/r.rigscenec";
            // The animation and the skin are given by name here, while the sets above store
            // hashes. The strings must stay equal to the ones hashed there, and to those the
            // library-alone run asks for.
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

            // The chain stops at the first file that can't be written. The order among the files
            // is free, since nothing loads them until NewCollection.
            return Save(&skeleton, wyRigWBX::Skeleton::m_WBXDescriptor, "/r.skeletonc") &&
                   Save(&mesh_set, wyRigWBX::MeshSet::m_WBXDescriptor, "/r.meshsetc") &&
                   Save(&animation_set, wyRigWBX::AnimationSet::m_WBXDescriptor, "/r.animationsetc") &&
                   WriteTextureAndMaterial() &&
                   SaveTextureSet("/t.texturesetc", frame, uv.data(), (uint32)uv.size()) &&
                   Save(&scene, wyRigWBX::RigScene::m_WBXDescriptor, "/r.rigscenec") &&
                   Save(&model, wyGameSystemWBX::SpineModelDesc::m_WBXDescriptor, "/s.spinemodelc") &&
                   Save(&plain, wyModelWBX::Model::m_WBXDescriptor, "/s.modelc");
        }

        // Sets up either kind from the same content, so that only the component differs between
        // runs. The steps build on each other: files, device, rig context, component contexts,
        // collection, instances.
        bool New(bool model)
        {
            m_Model = model;
            if (!NewDir("bench_spine") || !WriteContent() || !NewDevice(64))
                return false;
            wyRig::NewContextParams rig;
            rig.m_Context = &m_Rig;
            rig.m_MaxRigInstanceCount = 2 * MODELS; // the components' and the library-alone run's
            if (wyRig::NewContext(rig) != wyRig::RESULT_OK)
                return false;
            // Both kinds' contexts are filled in whatever the kind; the extension chosen below
            // decides which of them is registered and which model file is used.
            wyGameSystem::RegistrationContexts contexts = Contexts();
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
            // Room for every model and its bone objects.
            if (!NewCollection({"texturec", "vpc", "fpc", "materialc", "texturesetc", "animationsetc", "meshsetc",
                                "skeletonc", "rigscenec", extension},
                               extension, contexts, m_Model ? "/s.modelc" : "/s.spinemodelc", "model",
                               MODELS * (BONES + 1)))
                return false;
            // A grid of ten columns spaced 40 units apart: i = 37 lands at (280, 120).
            for (uint32 i = 0; i < MODELS; ++i)
                if (!NewInstance(Vectormath::Aos::Point3((float)(i % 10) * 40.0f, (float)(i / 10) * 40.0f, 0.0f)))
                    return false;
            return wyGameObject::Init(m_Collection);
        }

        // The cast holds for both kinds, as both are read through the same world type. It needs a
        // New that succeeded, for the collection and the component type.
        wyGameSystem::RigModelWorld* World()
        {
            return (wyGameSystem::RigModelWorld*)wyGameObject::GetWorld(m_Collection, m_ComponentType);
        }

        // The scene goes first because its components hold rig instances from m_Rig; the context
        // can go only after them, and the device last. m_Rig is still null when New failed before
        // making it.
        void Delete()
        {
            DeleteScene();
            if (m_Rig)
                wyRig::DeleteContext(m_Rig);
            DeleteDevice();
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
        // Between the collection's update and its Render: the components start the frame first,
        // then the pose is computed, then Render works from this frame's pose and not the previous
        // one.
        wyRig::Update(scene.m_Rig, update.m_DT);
        wyGameObject::Render(scene.m_Collection);
        wyRender::RenderListEnd(scene.m_Render);
        wyRender::DrawRenderList(scene.m_Render, 0, 0);
        // Empties the render context's list, so that an iteration doesn't draw what earlier ones
        // submitted.
        wyRender::ClearRenderObjects(scene.m_Render);
    }
    // The figures only mean something if the 100 models were batched, so a run that ended with
    // another number of render objects is reported as an error. It is checked outside the timed
    // loop.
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
    // Sized up front, because InstanceCreate is given the address of a slot. A component's index
    // is also its slot, which fits as the component limit is MODELS.
    std::vector<wyRig::RigInstance*> instances(MODELS, nullptr);
    for (uint32 i = 0; i < components.Size(); ++i)
    {
        wyRig::SetEnabled(components[i]->m_RigInstance, false);
        wyRig::InstanceCreateParams params;
        // Takes the skeleton, mesh and animation data from the component's own scene, so both runs
        // work on the same resources; the lines after it fill in what belongs to this instance.
        wyGameSystem::FillInstanceCreateParams(components[i]->m_Scene, &params);
        params.m_Context = scene.m_Rig;
        params.m_Instance = &instances[i];
        // Picks one of the two mesh entries WriteContent wrote: id 0 for models, "skin" for spine
        // models.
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
    // Room for 100 * 238 * 3 = 71,400 vertices. The element type is the model's vertex for both
    // formats, so a spine vertex must not be larger than that.
    std::vector<wyRig::RigModelVertex> buffer(MODELS * (VERTICES - 2) * 3);
    const Vectormath::Aos::Matrix4 identity = Vectormath::Aos::Matrix4::identity();
    for (auto _ : state)
    {
        wyRig::Update(scene.m_Rig, 1.0f / 60.0f);
        // Each iteration starts over at the front of the buffer. GenerateVertexData returns the
        // position after what it wrote, which is where the next instance goes on.
        void* write = buffer.data();
        for (wyRig::RigInstance* instance : instances)
            write = wyRig::GenerateVertexData(scene.m_Rig, instance, identity, identity, Vectormath::Aos::Vector4(1.0f),
                                              false, format, write);
        benchmark::DoNotOptimize(write);
    }
    state.SetItemsProcessed(state.iterations() * MODELS);
    // These instances belong to this function and not to a component, so they are destroyed here,
    // while the rig context still exists.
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
