// In-memory rig content for the tests: skeletons, mesh sets and animation
// sets built as the decoder would leave them, without any file.
#ifndef WY_RIG_TEST_FIXTURE_H
#define WY_RIG_TEST_FIXTURE_H

#include <math.h>
#include <string.h>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "rig/rig_private.h"

namespace rigtest
{
    using namespace wyRig;
    using wyTransform::Transform;

    // Owns the element arrays that repeated fields point at.
    class Arena
    {
    public:
        // Float literals deduce T by themselves, but integer lists need it spelled out, as in
        // Field<uint64>({99, 30}), since plain literals would make a field of int.
        template <typename T>
        wyWBX::RepeatedField<T> Field(std::initializer_list<T> values)
        {
            return Field(std::vector<T>(values));
        }

        // Copies the values into a block of the arena, so the vector may be a temporary. The copy
        // is shallow: a Mesh or RigAnimation stored this way still points at the arrays its own
        // fields were given. An empty vector gives a null pointer and a count of 0.
        template <typename T>
        wyWBX::RepeatedField<T> Field(const std::vector<T>& values)
        {
            wyWBX::RepeatedField<T> field;
            field.m_ArrayCount = (uint32)values.size();
            field.m_Data = 0;
            if (!values.empty())
            {
                // Exact-size heap blocks, so the sanitizer build catches any overread.
                T* data = (T*)Alloc(sizeof(T) * values.size());
                // The elements are assigned into raw memory and their destructors never run, so T
                // has to be plain data.
                for (size_t i = 0; i < values.size(); ++i)
                    data[i] = values[i];
                field.m_Data = data;
            }
            return field;
        }

        // Makes a field of one element, for content with a single track or mesh entry.
        template <typename T>
        wyWBX::RepeatedField<T> Field(const T& one)
        {
            return Field(std::vector<T>(1, one));
        }

        // Returns uninitialised memory that lives as long as the arena. The pointer stays good
        // when m_Blocks grows, because only the owning pointers move, not the blocks.
        void* Alloc(size_t size)
        {
            m_Blocks.emplace_back(new char[size]);
            return m_Blocks.back().get();
        }

    private:
        std::vector<std::unique_ptr<char[]>> m_Blocks;
    };

    // A parent of 0xFFFF makes a root. The position, rotation and scale are meant relative to the
    // parent.
    inline wyRigWBX::Bone MakeBone(uint32 parent, uint64 id, Vector3 position, Quat rotation = Quat::identity(),
                                   Vector3 scale = Vector3(1.0f), bool inherit_scale = true, float length = 0.0f)
    {
        wyRigWBX::Bone bone;
        // Zeroing first gives a defined value to whatever the parameters do not cover; the other
        // Make functions do the same.
        memset(&bone, 0, sizeof(bone));
        bone.m_Parent = parent;
        bone.m_Id = id;
        bone.m_Position = {position.getX(), position.getY(), position.getZ(), 0.0f};
        bone.m_Rotation = {rotation.getX(), rotation.getY(), rotation.getZ(), rotation.getW()};
        bone.m_Scale = {scale.getX(), scale.getY(), scale.getZ(), 0.0f};
        bone.m_InheritScale = inherit_scale;
        bone.m_Length = length;
        return bone;
    }

    // The parent, child and target are indices into the skeleton's bones, not bone ids.
    inline wyRigWBX::IK MakeIK(uint64 id, uint32 parent, uint32 child, uint32 target, bool positive = true,
                               float mix = 1.0f)
    {
        wyRigWBX::IK ik;
        memset(&ik, 0, sizeof(ik));
        ik.m_Id = id;
        ik.m_Parent = parent;
        ik.m_Child = child;
        ik.m_Target = target;
        ik.m_Positive = positive;
        ik.m_Mix = mix;
        return ik;
    }

    // A mesh as decoded: visible, white, draw order 0.
    inline wyRigWBX::Mesh MakeMesh(Arena& arena, std::vector<float> positions, std::vector<uint32> indices)
    {
        wyRigWBX::Mesh mesh;
        memset(&mesh, 0, sizeof(mesh));
        // Three floats make one vertex. The weights, bone indices, texcoords and normals stay
        // empty, so the mesh is unskinned until a test fills them in.
        mesh.m_Positions = arena.Field(positions);
        mesh.m_Indices = arena.Field(indices);
        mesh.m_Color = arena.Field({1.0f, 1.0f, 1.0f, 1.0f});
        mesh.m_Visible = true;
        return mesh;
    }

    // The animation starts without tracks; a test assigns them before handing it to SetAnimations,
    // which copies the struct.
    inline RigAnimation MakeAnimation(uint64 id, float duration, float sample_rate)
    {
        RigAnimation animation;
        memset(&animation, 0, sizeof(animation));
        animation.m_Id = id;
        animation.m_Duration = duration;
        animation.m_SampleRate = sample_rate;
        return animation;
    }

    // The bone index is a position in the animation set's bone list when there is one, and a
    // skeleton bone index only when that list is empty.
    inline wyRigWBX::AnimationTrack MakeTrack(uint32 bone_index)
    {
        wyRigWBX::AnimationTrack track;
        memset(&track, 0, sizeof(track));
        track.m_BoneIndex = bone_index;
        return track;
    }

    // The default mesh id of both SetMeshes and Create, so that a test naming no id gets an
    // instance showing its meshes.
    const uint64 SKIN = 1000;

    // One context, the content of one rig and the instances made from it.
    class RigFixture
    {
    public:
        RigFixture(uint32 capacity = 8) : m_Context(0)
        {
            // All-zero content means empty lists, so a test sets only the parts it is about.
            memset(&m_Skeleton, 0, sizeof(m_Skeleton));
            memset(&m_MeshSet, 0, sizeof(m_MeshSet));
            memset(&m_AnimationSet, 0, sizeof(m_AnimationSet));
            NewContextParams params;
            params.m_Context = &m_Context;
            params.m_MaxRigInstanceCount = capacity;
            NewContext(params);
        }

        // Instances go before the context they were created in. Destroy is not used here because
        // it erases from m_Instances, which this loop is walking.
        ~RigFixture()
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

        void SetBones(const std::vector<wyRigWBX::Bone>& bones) { m_Skeleton.m_Bones = m_Arena.Field(bones); }
        void SetIKs(const std::vector<wyRigWBX::IK>& iks) { m_Skeleton.m_Iks = m_Arena.Field(iks); }
        void SetMeshes(const std::vector<wyRigWBX::Mesh>& meshes, uint64 id = SKIN)
        {
            // The mesh set holds a single entry: a second call replaces the first one's meshes
            // instead of adding to them.
            wyRigWBX::MeshEntry entry;
            entry.m_Id = id;
            entry.m_Meshes = m_Arena.Field(meshes);
            m_MeshSet.m_MeshEntries = m_Arena.Field(entry);
        }
        void SetAnimations(const std::vector<RigAnimation>& animations)
        {
            m_AnimationSet.m_Animations = m_Arena.Field(animations);
        }

        // Bind pose, maps and the load check, as the rig resources do it.
        void Build(bool with_skeleton = true, bool with_animations = true)
        {
            // Remembered for Create, which passes a null skeleton or animation set to match.
            m_WithSkeleton = with_skeleton;
            m_WithAnimations = with_animations;
            // A failed ASSERT leaves only Build, not the test that called it. The content must be
            // set before this call, since the bind pose and maps are derived from it.
            ASSERT_EQ(RESULT_OK, ValidateRigData(with_skeleton ? &m_Skeleton : 0, &m_MeshSet,
                                                 with_animations ? &m_AnimationSet : 0));
            if (with_skeleton)
            {
                // Without a skeleton this is skipped, and the bind pose and both maps stay empty.
                ASSERT_EQ(RESULT_OK, CreateBindPose(m_Skeleton, m_BindPose));
                FillBoneListArrays(m_MeshSet, m_AnimationSet, m_Skeleton, m_TrackMap, m_InfluenceMap);
            }
        }

        // Call Build first. The instance is handed pointers to the fixture's own members, so the
        // fixture has to outlive it. A failed creation returns null and is not recorded for
        // cleanup.
        RigInstance* Create(uint64 mesh_id = SKIN, uint64 default_animation = NULL_ANIMATION,
                            RigEventCallback event_callback = 0, void* user_data = 0)
        {
            InstanceCreateParams params;
            params.m_Context = m_Context;
            RigInstance* instance = 0;
            params.m_Instance = &instance;
            params.m_MeshId = mesh_id;
            params.m_DefaultAnimation = default_animation;
            params.m_BindPose = &m_BindPose;
            params.m_Skeleton = m_WithSkeleton ? &m_Skeleton : 0;
            params.m_MeshSet = &m_MeshSet;
            params.m_AnimationSet = m_WithAnimations ? &m_AnimationSet : 0;
            params.m_PoseIdxToInfluence = &m_InfluenceMap;
            params.m_TrackIdxToPose = &m_TrackMap;
            params.m_EventCallback = event_callback;
            params.m_EventCBUserData1 = user_data;
            if (InstanceCreate(params) != RESULT_OK)
                return 0;
            m_Instances.push_back(instance);
            return instance;
        }

        // Destroys an instance before the end of the test and forgets it, so that the destructor
        // does not destroy it a second time.
        void Destroy(RigInstance* instance)
        {
            InstanceDestroyParams params;
            params.m_Context = m_Context;
            params.m_Instance = instance;
            EXPECT_EQ(RESULT_OK, InstanceDestroy(params));
            for (size_t i = 0; i < m_Instances.size(); ++i)
                if (m_Instances[i] == instance)
                    m_Instances.erase(m_Instances.begin() + i);
        }

        // The destructor's body runs before the members are destroyed, so the arena and the
        // content still exist while the instances and the context are torn down.
        Arena m_Arena;
        Skeleton m_Skeleton;
        MeshSet m_MeshSet;
        AnimationSet m_AnimationSet;
        wyArray<RigBone> m_BindPose;
        wyArray<uint32> m_TrackMap;
        wyArray<uint32> m_InfluenceMap;
        RigContext* m_Context;
        std::vector<RigInstance*> m_Instances;
        bool m_WithSkeleton = true;
        bool m_WithAnimations = true;
    };

    // The tolerance is inclusive, so passing 0 demands equal components.
    inline void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance)
    {
        EXPECT_NEAR(actual.getX(), expected.getX(), tolerance);
        EXPECT_NEAR(actual.getY(), expected.getY(), tolerance);
        EXPECT_NEAR(actual.getZ(), expected.getZ(), tolerance);
    }
}

#endif
