/*
 * Creates and destroys rig contexts and their instances, and gives access to an instance's mesh,
 * pose, callbacks and IK targets. The context owns a pool of fixed capacity, and each instance
 * remembers its pool index, which is needed to free it. Destroying takes two routes: at once when
 * the context is idle, or marked during Update and carried out by FreeDestroyedInstances at its
 * end. Instances keep pointers to the skeleton, sets and bind pose they were created with, so that
 * data must outlive them.
 */
#include <new>

#include <wylib/hash.h>
#include <wylib/log.h>

#include "rig/rig_private.h"

namespace wyRig
{
    // Computed without touching the reverse-hash registry, which may not
    // exist yet while statics initialise.
    const uint64 NULL_ANIMATION = wyHashBufferNoReverse64("", 0);
    const char* const MAX_RIG_INSTANCE_COUNT_KEY = "rig.max_instance_count";

    Result NewContext(const NewContextParams& params)
    {
        WY_ASSERT(params.m_Context != 0);
        RigContext* context = new RigContext();
        // The limit for the life of the context: InstanceCreate refuses a new instance when the
        // pool is full instead of growing it.
        context->m_Instances.SetCapacity(params.m_MaxRigInstanceCount);
        *params.m_Context = context;
        return RESULT_OK;
    }

    void DeleteContext(RigContext* context)
    {
        // A null context is accepted, as delete ignores it. Deleting from a callback is not
        // allowed, because Update still uses the context after the callback returns.
        WY_ASSERT(context == 0 || !context->m_Updating);
        delete context;
    }

    // The longest mesh list of the set: entries with 3, 7 and 2 meshes give 7, an empty set 0.
    static uint32 MaxMeshCount(const MeshSet* mesh_set)
    {
        uint32 max_count = 0;
        for (uint32 e = 0; e < mesh_set->m_MeshEntries.m_ArrayCount; ++e)
        {
            const uint32 n = mesh_set->m_MeshEntries[e].m_Meshes.m_ArrayCount;
            max_count = n > max_count ? n : max_count;
        }
        return max_count;
    }

    // The first entry with the id wins. The result points into the mesh set, and instances hold on
    // to it.
    static const wyRigWBX::MeshEntry* FindMeshEntry(const MeshSet* mesh_set, uint64 mesh_id)
    {
        for (uint32 e = 0; e < mesh_set->m_MeshEntries.m_ArrayCount; ++e)
            if (mesh_set->m_MeshEntries[e].m_Id == mesh_id)
                return &mesh_set->m_MeshEntries[e];
        return 0;
    }

    Result InstanceCreate(const InstanceCreateParams& params)
    {
        RigContext* context = params.m_Context;
        WY_ASSERT(context != 0 && params.m_Instance != 0 && params.m_MeshSet != 0);
        // Checked before anything is allocated, so on failure the caller's instance pointer is
        // left unwritten.
        if (context->m_Instances.Full())
        {
            wyLogError("Rig Instance could not be created since the buffer is full (%d), consider increasing %s.",
                       (int)context->m_Instances.Capacity(), MAX_RIG_INSTANCE_COUNT_KEY);
            return RESULT_ERROR;
        }
        RigInstance* instance = new RigInstance();
        *params.m_Instance = instance;
        instance->m_Index = context->m_Instances.Alloc();
        context->m_Instances.Get(instance->m_Index) = instance;

        instance->m_MeshId = params.m_MeshId;
        instance->m_BindPose = params.m_BindPose;
        instance->m_Skeleton = params.m_Skeleton;
        instance->m_MeshSet = params.m_MeshSet;
        instance->m_AnimationSet = params.m_AnimationSet;
        instance->m_PoseIdxToInfluence = params.m_PoseIdxToInfluence;
        instance->m_TrackIdxToPose = params.m_TrackIdxToPose;
        instance->m_PoseCallback = params.m_PoseCallback;
        instance->m_PoseCBUserData1 = params.m_PoseCBUserData1;
        instance->m_PoseCBUserData2 = params.m_PoseCBUserData2;
        instance->m_EventCallback = params.m_EventCallback;
        instance->m_EventCBUserData1 = params.m_EventCBUserData1;
        instance->m_EventCBUserData2 = params.m_EventCBUserData2;
        instance->m_Enabled = 1;
        for (uint32 p = 0; p < 2; ++p)
        {
            // Has to precede the default animation at the end, which sets these again for the slot
            // it starts.
            instance->m_Players[p].m_PlaybackRate = 1.0f;
            instance->m_Players[p].m_Playback = RIG_PLAYBACK_NONE;
        }

        // Reserved for the largest entry rather than the chosen one, since SetMesh can later
        // switch to another entry of the set.
        instance->m_MeshProperties.SetCapacity(MaxMeshCount(params.m_MeshSet));
        // An unknown mesh id doesn't fail the creation; the entry is then 0 and IsValid returns
        // false.
        instance->m_MeshEntry = FindMeshEntry(params.m_MeshSet, params.m_MeshId);

        const Skeleton* skeleton = params.m_Skeleton;
        if (skeleton)
        {
            const uint32 bone_count = skeleton->m_Bones.m_ArrayCount;
            const uint32 max_bones = params.m_MeshSet->m_MaxBoneCount;
            // The larger of the two counts: a skeleton of 40 bones with a mesh set that needs 64
            // gives 64.
            instance->m_MaxBoneCount = bone_count > max_bones ? bone_count : max_bones;
            instance->m_Pose.SetCapacity(bone_count);
            instance->m_Pose.SetSize(bone_count);
            for (uint32 i = 0; i < bone_count; ++i)
                instance->m_Pose[i] = wyTransform::Transform();
            const uint32 ik_count = skeleton->m_Iks.m_ArrayCount;
            // Both arrays run parallel to the skeleton's IK list. SolveIK, Animate and GetIKTarget
            // use the same index k for all three.
            instance->m_IKTargets.SetCapacity(ik_count);
            instance->m_IKTargets.SetSize(ik_count);
            instance->m_IKAnimation.SetCapacity(ik_count);
            instance->m_IKAnimation.SetSize(ik_count);
            for (uint32 k = 0; k < ik_count; ++k)
            {
                IKTarget& target = instance->m_IKTargets[k];
                // With a mix of 0 SolveIK follows the target bone and leaves the callback alone.
                target.m_Mix = 0.0f;
                target.m_Position = Vector3(0.0f);
                target.m_Callback = 0;
                target.m_CallbackData = 0;
                target.m_CallbackHash = 0;
                instance->m_IKAnimation[k].m_Mix = skeleton->m_Iks[k].m_Mix;
                instance->m_IKAnimation[k].m_Positive = skeleton->m_Iks[k].m_Positive;
            }
        }
        else
        {
            // No pose is set up without a skeleton, and Update skips instances whose pose is
            // empty.
            instance->m_MaxBoneCount = params.m_MeshSet->m_MaxBoneCount;
        }

        // The result is not passed on: with an id that isn't in the set the instance is still
        // created, just without a running animation.
        if (params.m_DefaultAnimation != NULL_ANIMATION)
            PlayAnimation(instance, params.m_DefaultAnimation, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.0f, 1.0f);
        return RESULT_OK;
    }

    Result InstanceDestroy(const InstanceDestroyParams& params)
    {
        if (params.m_Context == 0 || params.m_Instance == 0)
            return RESULT_ERROR;
        RigContext* context = params.m_Context;
        RigInstance* instance = params.m_Instance;
        // Catches a second destroy of an instance that is already marked and waiting to be freed.
        WY_ASSERT(!instance->m_Destroyed);
        if (context->m_Updating)
        {
            // Called from a callback: Update may still be inside this
            // instance, and freeing its pool place would move another one
            // under the walk. Silenced now, freed when Update returns.
            instance->m_Destroyed = 1;
            instance->m_Enabled = 0;
            instance->m_EventCallback = 0;
            instance->m_PoseCallback = 0;
            ++context->m_DestroyedCount;
            return RESULT_OK;
        }
        // The index is read from the instance, so the pool place goes first and the memory after
        // it.
        context->m_Instances.Free(instance->m_Index, true);
        delete instance;
        return RESULT_OK;
    }

    void FreeDestroyedInstances(RigContext* context)
    {
        // The count spares the usual update, in which nothing was destroyed, a walk over the pool.
        if (context->m_DestroyedCount == 0)
            return;
        wyArray<RigInstance*>& instances = context->m_Instances.GetRawObjects();
        // From the end: a free moves the last instance, already looked at,
        // into the freed place.
        for (uint32 i = instances.Size(); i > 0; --i)
        {
            // With A, B, C, D in the pool and B and D marked, D is freed first, C is kept, and
            // freeing B moves C into its place; only A is left to look at.
            RigInstance* instance = instances[i - 1];
            if (!instance->m_Destroyed)
                continue;
            context->m_Instances.Free(instance->m_Index, true);
            delete instance;
        }
        context->m_DestroyedCount = 0;
    }

    uint64 GetMesh(RigInstance* instance)
    {
        return instance->m_MeshId;
    }

    Result SetMesh(RigInstance* instance, uint64 mesh_id)
    {
        const wyRigWBX::MeshEntry* entry = FindMeshEntry(instance->m_MeshSet, mesh_id);
        // An unknown id changes nothing: the instance keeps its old mesh.
        if (entry == 0)
            return RESULT_ERROR;
        instance->m_MeshEntry = entry;
        instance->m_MeshId = mesh_id;
        // Done at once, so the properties don't describe the old mesh until the next Update.
        UpdateMeshProperties(instance);
        return RESULT_OK;
    }

    void SetEnabled(RigInstance* instance, bool enabled)
    {
        // A disabled instance isn't animated: its cursors and blend timer stand still and no
        // keyframes are posted, so it resumes where it stopped.
        instance->m_Enabled = enabled;
    }

    bool GetEnabled(RigInstance* instance)
    {
        return instance->m_Enabled;
    }

    bool IsValid(RigInstance* instance)
    {
        // Says only that the mesh id was found in the mesh set, nothing about skeleton or
        // animation.
        return instance->m_MeshEntry != 0;
    }

    uint32 GetBoneCount(RigInstance* instance)
    {
        if (instance == 0 || instance->m_Skeleton == 0)
            return 0;
        return instance->m_Skeleton->m_Bones.m_ArrayCount;
    }

    uint32 GetMaxBoneCount(RigInstance* instance)
    {
        return instance ? instance->m_MaxBoneCount : 0;
    }

    wyArray<wyTransform::Transform>& GetPose(RigInstance* instance)
    {
        // The live array, not a copy. Its transforms are relative to the parent bone, and Update
        // rewrites them while the instance is enabled.
        return instance->m_Pose;
    }

    void SetEventCallback(RigInstance* instance, RigEventCallback event_callback, void* user_data1, void* user_data2)
    {
        if (instance == 0)
            return;
        // May be called from inside an event callback, since the callback is read again for each
        // key.
        instance->m_EventCallback = event_callback;
        instance->m_EventCBUserData1 = user_data1;
        instance->m_EventCBUserData2 = user_data2;
    }

    IKTarget* GetIKTarget(RigInstance* instance, uint64 ik_id)
    {
        if (instance == 0)
            return 0;
        if (instance->m_Skeleton)
        {
            const uint32 count = instance->m_Skeleton->m_Iks.m_ArrayCount;
            // Returns a pointer into the instance's own array, so it must not be used once the
            // instance is gone. Setting a mix and a callback on it steers the target in SolveIK.
            for (uint32 k = 0; k < count && k < instance->m_IKTargets.Size(); ++k)
                if (instance->m_Skeleton->m_Iks[k].m_Id == ik_id)
                    return &instance->m_IKTargets[k];
        }
        // Reached without a skeleton as well; a null instance has already returned without a
        // message.
        wyLogError("Could not find IK constraint (%llu)", (unsigned long long)ik_id);
        return 0;
    }
}
