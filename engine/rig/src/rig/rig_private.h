// The context and instance records behind the rig's opaque handles, shared
// by the library's sources and its tests.
#ifndef WY_RIG_PRIVATE_H
#define WY_RIG_PRIVATE_H

#include <wylib/object_pool.h>

#include "rig/rig.h"

namespace wyRig
{
    struct RigInstance
    {
        RigPlayer m_Players[2];
        uint32 m_Index;
        const wyArray<RigBone>* m_BindPose;
        const Skeleton* m_Skeleton;
        const MeshSet* m_MeshSet;
        const AnimationSet* m_AnimationSet;
        const wyArray<uint32>* m_PoseIdxToInfluence;
        const wyArray<uint32>* m_TrackIdxToPose;
        RigPoseCallback m_PoseCallback;
        void* m_PoseCBUserData1;
        void* m_PoseCBUserData2;
        RigEventCallback m_EventCallback;
        void* m_EventCBUserData1;
        void* m_EventCBUserData2;
        wyArray<wyTransform::Transform> m_Pose;
        wyArray<IKAnimation> m_IKAnimation;
        wyArray<IKTarget> m_IKTargets;
        wyArray<MeshProperties> m_MeshProperties;
        const wyRigWBX::MeshEntry* m_MeshEntry;
        uint64 m_MeshId;
        float m_BlendDuration;
        float m_BlendTimer;
        uint32 m_MaxBoneCount;
        uint8 m_CurrentPlayer : 1;
        uint8 m_Blending : 1;
        uint8 m_Enabled : 1;
        uint8 m_DoRender : 1;
        // Destroyed inside Update: skipped, and freed when Update returns.
        uint8 m_Destroyed : 1;
    };

    struct RigContext
    {
        wyObjectPool<RigInstance*> m_Instances;
        // Skinning scratch, grown by GenerateVertexData and never shrunk.
        wyArray<wyTransform::Transform> m_ScratchBoneTransforms;
        wyArray<Matrix4> m_ScratchBoneMatrices;
        wyArray<Matrix4> m_ScratchSkinMatrices;
        wyArray<uint32> m_ScratchDrawOrder;
        wyArray<uint32> m_ScratchDrawOrderSeen;
        wyArray<Vector4> m_ScratchPositions;
        // Update is walking m_Instances: destruction waits for the walk.
        bool m_Updating;
        uint32 m_DestroyedCount;
    };

    // The player driven this frame and its partner.
    inline RigPlayer* GetCurrentPlayer(RigInstance* instance) { return &instance->m_Players[instance->m_CurrentPlayer]; }
    inline RigPlayer* GetSecondaryPlayer(RigInstance* instance) { return &instance->m_Players[1 - instance->m_CurrentPlayer]; }

    // Frees the instances destroyed during Update (rig.cpp).
    void FreeDestroyedInstances(RigContext* context);
    // Advances one player's cursor by dt and reports its events (playback.cpp).
    void UpdatePlayer(RigInstance* instance, RigPlayer* player, float dt, float blend_weight);
    // Samples the player's animation into pose, IK animation and mesh properties.
    void ApplyAnimation(RigPlayer* player, wyArray<wyTransform::Transform>& pose,
                        const wyArray<uint32>& track_idx_to_pose, wyArray<IKAnimation>& ik_animation,
                        wyArray<MeshProperties>& mesh_properties, float blend_weight, uint64 mesh_id, bool draw_order);
    // The draw order of the meshes (vertex.cpp): order[j] is the mesh drawn j-th.
    // Falls back to the identity when the orders are out of range or do not
    // form a permutation.
    void ComputeDrawOrder(const wyArray<MeshProperties>& properties, uint32* order, uint32* seen);
}

#endif
