// A frame of a crowd: Update plus GenerateVertexData for 100 instances of a
// 40-bone chain skinning a 2,000-vertex mesh, every instance cross-fading
// between two animations.
#include <math.h>
#include <string.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "rig/rig.h"

namespace
{
    using namespace wyRig;

    const uint32 BONES = 40;
    // Spread evenly along the chain, this gives 2000 / 40 = 50 vertices per bone.
    const uint32 VERTICES = 2000;
    const uint32 INSTANCES = 100;
    // Links the mesh entry to the instances, which ask for their mesh by this id.
    const uint64 SKIN = 1;

    // Borrows the vector's memory without copying. Call it once the vector is filled, since later
    // growth could move the elements and leave the field pointing at freed memory.
    template <typename T>
    wyWBX::RepeatedField<T> Field(std::vector<T>& storage)
    {
        wyWBX::RepeatedField<T> field;
        field.m_Data = storage.data();
        field.m_ArrayCount = (uint32)storage.size();
        return field;
    }

    // Owns the storage that the skeleton, mesh and animation structures point into. Copying a
    // Crowd would leave the copy's fields pointing into the original, so it is built once and used
    // in place.
    struct Crowd
    {
        std::vector<wyRigWBX::Bone> m_Bones;
        std::vector<float> m_Positions, m_Texcoords, m_Colour, m_Weights, m_Normals;
        std::vector<uint32> m_Indices, m_BoneIndices, m_NormalIndices;
        std::vector<wyRigWBX::Mesh> m_Meshes;
        std::vector<wyRigWBX::MeshEntry> m_Entries;
        std::vector<std::vector<float>> m_Rotations;
        std::vector<std::vector<wyRigWBX::AnimationTrack>> m_Tracks;
        std::vector<RigAnimation> m_Animations;
        Skeleton m_Skeleton;
        MeshSet m_MeshSet;
        AnimationSet m_AnimationSet;
        wyArray<RigBone> m_BindPose;
        wyArray<uint32> m_TrackMap, m_InfluenceMap;
        RigContext* m_Context;
        std::vector<RigInstance*> m_Instances;
        std::vector<uint8> m_Buffer;

        Crowd()
        {
            // These are plain structures, so clearing them leaves the fields not set below empty.
            memset(&m_Skeleton, 0, sizeof(m_Skeleton));
            memset(&m_MeshSet, 0, sizeof(m_MeshSet));
            memset(&m_AnimationSet, 0, sizeof(m_AnimationSet));
            for (uint32 b = 0; b < BONES; ++b)
            {
                wyRigWBX::Bone bone;
                memset(&bone, 0, sizeof(bone));
                // 0xFFFF marks the root as having no parent; every other bone hangs from the one
                // before it.
                bone.m_Parent = b == 0 ? 0xFFFF : b - 1;
                bone.m_Id = b + 1;
                // Positions are relative to the parent, so steps of 1 put bone b at x = b in the
                // bind pose.
                bone.m_Position.m_X = b == 0 ? 0.0f : 1.0f;
                bone.m_Rotation.m_W = 1.0f;
                bone.m_Scale = {1.0f, 1.0f, 1.0f, 0.0f};
                bone.m_InheritScale = true;
                bone.m_Length = 1.0f;
                m_Bones.push_back(bone);
            }
            m_Skeleton.m_Bones = Field(m_Bones);

            for (uint32 v = 0; v < VERTICES; ++v)
            {
                // Vertex 75 lies at x = 75 * 40 / 2000 = 1.5, and the integer division on the next
                // line assigns it to bone 1.
                const float x = (float)v * BONES / VERTICES;
                const uint32 bone = v * BONES / VERTICES;
                // Odd and even vertices take opposite edges, which makes the mesh a ribbon along
                // the chain.
                const float y = (v & 1) ? 0.5f : -0.5f;
                m_Positions.insert(m_Positions.end(), {x, y, 0.0f});
                m_Texcoords.insert(m_Texcoords.end(), {x / BONES, (v & 1) ? 1.0f : 0.0f});
                // The weights add up to 1, and two non-zero influences make each vertex blend two
                // bone slots.
                m_Weights.insert(m_Weights.end(), {0.6f, 0.4f, 0.0f, 0.0f});
                // The last bone has no successor, so it fills both slots itself and the index
                // stays below BONES.
                m_BoneIndices.insert(m_BoneIndices.end(), {bone, bone + 1 < BONES ? bone + 1 : bone, 0u, 0u});
            }
            // Each vertex starts a triangle with the next two, giving 1998 triangles and 5994
            // indices.
            for (uint32 v = 0; v + 2 < VERTICES; ++v)
                m_Indices.insert(m_Indices.end(), {v, v + 1, v + 2});
            m_Normals = {0.0f, 0.0f, 1.0f};
            // Every corner uses the one shared normal at index 0, so this needs as many entries as
            // there are indices.
            m_NormalIndices.assign(m_Indices.size(), 0);
            m_Colour = {1.0f, 1.0f, 1.0f, 1.0f};
            wyRigWBX::Mesh mesh;
            memset(&mesh, 0, sizeof(mesh));
            mesh.m_Positions = Field(m_Positions);
            mesh.m_Texcoord0 = Field(m_Texcoords);
            mesh.m_Color = Field(m_Colour);
            mesh.m_Indices = Field(m_Indices);
            mesh.m_Weights = Field(m_Weights);
            mesh.m_BoneIndices = Field(m_BoneIndices);
            mesh.m_Normals = Field(m_Normals);
            mesh.m_NormalsIndices = Field(m_NormalIndices);
            mesh.m_Visible = true;
            m_Meshes.push_back(mesh);
            wyRigWBX::MeshEntry entry;
            entry.m_Id = SKIN;
            entry.m_Meshes = Field(m_Meshes);
            m_Entries.push_back(entry);
            m_MeshSet.m_MeshEntries = Field(m_Entries);

            // Two waves of different speed along the chain, 30 samples each.
            m_Rotations.resize(2 * BONES);
            // Sized before the loop because the fields taken inside it point into these vectors.
            m_Tracks.resize(2);
            for (uint32 a = 0; a < 2; ++a)
            {
                for (uint32 b = 0; b < BONES; ++b)
                {
                    std::vector<float>& samples = m_Rotations[a * BONES + b];
                    // One second at 30 samples per second has 30 intervals, and so 31 points
                    // counting both ends.
                    for (uint32 s = 0; s < 31; ++s)
                    {
                        // The factor a + 1 makes the second wave run twice as fast, and b shifts
                        // the phase from bone to bone. No bone turns more than 0.1 radians.
                        const float angle = 0.1f * sinf((float)(s * (a + 1)) * 0.2f + (float)b * 0.3f);
                        // A quaternion for a turn about z, which takes the sine and cosine of half
                        // the angle.
                        samples.insert(samples.end(), {0.0f, 0.0f, sinf(angle * 0.5f), cosf(angle * 0.5f)});
                    }
                    wyRigWBX::AnimationTrack track;
                    memset(&track, 0, sizeof(track));
                    track.m_BoneIndex = b;
                    track.m_Rotations = Field(samples);
                    m_Tracks[a].push_back(track);
                }
                RigAnimation animation;
                memset(&animation, 0, sizeof(animation));
                // Gives ids 100 and 101: the default animation of each instance and the one it
                // fades to.
                animation.m_Id = 100 + a;
                animation.m_Duration = 1.0f;
                animation.m_SampleRate = 30.0f;
                // Taken only now, when all of this animation's tracks have been added.
                animation.m_Tracks = Field(m_Tracks[a]);
                m_Animations.push_back(animation);
            }
            m_AnimationSet.m_Animations = Field(m_Animations);

            // The bind pose and both index maps must be ready before the instances are created
            // with pointers to them.
            CreateBindPose(m_Skeleton, m_BindPose);
            FillBoneListArrays(m_MeshSet, m_AnimationSet, m_Skeleton, m_TrackMap, m_InfluenceMap);
            NewContextParams context_params;
            context_params.m_Context = &m_Context;
            // Must cover every instance created in the loop below.
            context_params.m_MaxRigInstanceCount = INSTANCES;
            NewContext(context_params);
            for (uint32 i = 0; i < INSTANCES; ++i)
            {
                InstanceCreateParams params;
                RigInstance* instance = 0;
                params.m_Context = m_Context;
                params.m_Instance = &instance;
                params.m_MeshId = SKIN;
                params.m_DefaultAnimation = 100;
                params.m_BindPose = &m_BindPose;
                params.m_Skeleton = &m_Skeleton;
                params.m_MeshSet = &m_MeshSet;
                params.m_AnimationSet = &m_AnimationSet;
                params.m_PoseIdxToInfluence = &m_InfluenceMap;
                params.m_TrackIdxToPose = &m_TrackMap;
                InstanceCreate(params);
                // A long fade, so every frame measured blends both players.
                PlayAnimation(instance, 101, RIG_PLAYBACK_LOOP_FORWARD, 1000.0f, (float)i / INSTANCES, 1.0f);
                // Kept for the frame loop and for the destructor, which has to hand each one back.
                m_Instances.push_back(instance);
            }
            // Every index is a vertex; the mesh properties only exist after an Update.
            m_Buffer.resize(m_Indices.size() * sizeof(RigModelVertex));
        }

        // Instances go before the context because destroying them needs it.
        ~Crowd()
        {
            for (RigInstance* instance : m_Instances)
            {
                InstanceDestroyParams params;
                params.m_Context = m_Context;
                params.m_Instance = instance;
                InstanceDestroy(params);
            }
            DeleteContext(m_Context);
        }
    };

    void BM_UpdateAndSkin(benchmark::State& state)
    {
        // Built outside the timed loop, so setup is not part of the measured time.
        Crowd crowd;
        const RigVertexFormat format = (RigVertexFormat)state.range(0);
        for (auto _ : state)
        {
            // One call advances all instances, and it has to run before the vertices are
            // generated. At 1/60 second a step, the 1000 second fade lasts 60,000 updates.
            Update(crowd.m_Context, 1.0f / 60.0f);
            for (RigInstance* instance : crowd.m_Instances)
            {
                // All instances write to the same buffer in turn, so only the last one's vertices
                // remain after a frame.
                void* end = GenerateVertexData(crowd.m_Context, instance, Matrix4::identity(), Matrix4::identity(),
                                               Vector4(1.0f), true, format, crowd.m_Buffer.data());
                // Using the returned pointer keeps the compiler from dropping the call as unused
                // work.
                benchmark::DoNotOptimize(end);
            }
        }
        // Counts instances and not frames, so the item rate is per character while the reported
        // time is for the whole crowd.
        state.SetItemsProcessed(state.iterations() * INSTANCES);
    }
}

// Runs once per vertex format; the Arg value is what state.range(0) returns.
BENCHMARK(BM_UpdateAndSkin)->Arg(RIG_VERTEX_FORMAT_SPINE)->Arg(RIG_VERTEX_FORMAT_MODEL)->Unit(benchmark::kMillisecond);
