// A small rig built in code for spine-node tests: four bones, an empty mesh
// set, a ONCE and a LOOP animation, and the scene's fetch callback over it.
#ifndef GUI_TEST_RIG_DATA_H
#define GUI_TEST_RIG_DATA_H

#include <string.h>
#include <vector>

#include <gtest/gtest.h>
#include <gui/gui.h>
#include <rig/rig.h>
#include <rig/rig.wbx.h>
#include <wylib/hash.h>

namespace guitest
{
    // One rig: skeleton, an empty mesh set, a ONCE and a LOOP animation that
    // move bone 1 along x, and what the rig derives from them.
    struct RigData
    {
        // The track drives bone 1, so bone_count has to be at least 2 for it to have a target. The
        // skeleton and animation set point into this object's own vectors, so it must not be
        // copied, nor those vectors resized, once built.
        explicit RigData(uint32 bone_count)
        {
            memset((void*)&m_Skeleton, 0, sizeof(m_Skeleton));
            memset((void*)&m_MeshSet, 0, sizeof(m_MeshSet));
            memset((void*)&m_AnimationSet, 0, sizeof(m_AnimationSet));
            m_Bones.resize(bone_count);
            for (uint32 i = 0; i < bone_count; ++i)
            {
                wyRigWBX::Bone& bone = m_Bones[i];
                memset((void*)&bone, 0, sizeof(bone));
                // 0 root; 1 and 3 under 0; 2 under 1; a chain past 3.
                bone.m_Parent = i == 0 ? wyRig::INVALID_BONE_PARENT : (i == 3 ? 0 : i - 1);
                bone.m_Id = BoneId(i);
                // Offsets by index: bone 0 at (0, 0), 1 at (10, 0), 2 at (10, 20), 3 at (-5, 0);
                // from bone 4 on, (10, 0).
                bone.m_Position = {i == 3 ? -5.0f : 10.0f * (float)(i > 0), i == 2 ? 20.0f : 0.0f, 0.0f, 0.0f};
                bone.m_Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
                bone.m_Scale = {1.0f, 1.0f, 1.0f, 0.0f};
                bone.m_InheritScale = true;
            }
            // Shares storage with m_Bones, so an id changed there later, as the script fixture
            // does, shows in the skeleton too.
            m_Skeleton.m_Bones.m_Data = m_Bones.data();
            m_Skeleton.m_Bones.m_ArrayCount = bone_count;

            // Three x, y, z keys, at x 10, 20 and 30: 1 second at 2 samples a second needs samples
            // at 0, 0.5 and 1. The array count below is in floats, so 9.
            m_Positions = {10.0f, 0.0f, 0.0f, 20.0f, 0.0f, 0.0f, 30.0f, 0.0f, 0.0f};
            memset((void*)&m_Track, 0, sizeof(m_Track));
            m_Track.m_BoneIndex = 1;
            m_Track.m_Positions.m_Data = m_Positions.data();
            m_Track.m_Positions.m_ArrayCount = (uint32)m_Positions.size();
            m_Animations.resize(2);
            const uint64 ids[] = {wyHashString64("once"), wyHashString64("loop")};
            for (uint32 a = 0; a < 2; ++a)
            {
                // Both animations share the one track and the same timing and differ only in id;
                // no playback mode is stored here.
                wyRig::RigAnimation& animation = m_Animations[a];
                memset((void*)&animation, 0, sizeof(animation));
                animation.m_Id = ids[a];
                animation.m_Duration = 1.0f;
                animation.m_SampleRate = 2.0f;
                animation.m_Tracks.m_Data = &m_Track;
                animation.m_Tracks.m_ArrayCount = 1;
            }
            m_AnimationSet.m_Animations.m_Data = m_Animations.data();
            m_AnimationSet.m_Animations.m_ArrayCount = 2;

            // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function
            // and cannot be used in a constructor. These calls need the skeleton and the
            // animations filled in first.
            EXPECT_EQ(wyRig::RESULT_OK, wyRig::ValidateRigData(&m_Skeleton, &m_MeshSet, &m_AnimationSet));
            EXPECT_EQ(wyRig::RESULT_OK, wyRig::CreateBindPose(m_Skeleton, m_BindPose));
            wyRig::FillBoneListArrays(m_MeshSet, m_AnimationSet, m_Skeleton, m_TrackMap, m_InfluenceMap);
        }

        static uint64 BoneId(uint32 i) { return 1000 + i; }

        std::vector<wyRigWBX::Bone> m_Bones;
        std::vector<float> m_Positions;
        wyRigWBX::AnimationTrack m_Track;
        std::vector<wyRig::RigAnimation> m_Animations;
        wyRigWBX::Skeleton m_Skeleton;
        wyRigWBX::MeshSet m_MeshSet;
        wyRigWBX::AnimationSet m_AnimationSet;
        wyArray<wyRig::RigBone> m_BindPose;
        wyArray<uint32> m_TrackMap;
        wyArray<uint32> m_InfluenceMap;
        bool m_Refuse = false;
    };

    inline bool FetchRigSceneData(void* spine_scene, uint64, wyGui::RigSceneDataDesc* out)
    {
        RigData* data = (RigData*)spine_scene;
        // Setting m_Refuse makes the fetch fail with out left untouched.
        if (data->m_Refuse)
            return false;
        out->m_BindPose = &data->m_BindPose;
        out->m_Skeleton = &data->m_Skeleton;
        out->m_MeshSet = &data->m_MeshSet;
        out->m_AnimationSet = &data->m_AnimationSet;
        out->m_PoseIdxToInfluence = &data->m_InfluenceMap;
        out->m_TrackIdxToPose = &data->m_TrackMap;
        // A made-up address that marks the texture; there is no object behind it to read.
        out->m_Texture = (void*)0x7e;
        return true;
    }
}

#endif
