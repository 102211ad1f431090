// Spine nodes: a rig instance per node made from a spine scene of the
// scene's table, bone nodes that follow its pose, and playback with
// completion callbacks.
//
// Completion entries live in m_SpineAnimations, one per node that ever
// played with a callback. A rig instance holds its entry's address, so an
// entry is never moved: a deleted node's entry is marked free (node 0) and
// taken again in place. An entry's callback runs exactly once (finished
// true when the rig reports completion, false when the entry is refilled,
// dropped or orphaned first) and is cleared before it runs.
#include <math.h>

#include <rig/rig.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/versioned_handle.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // GUI playback to rig playback: every playback up to PLAYBACK_NONE,
    // the range the script bindings accept.
    static_assert(SPINE_PLAYBACK_COUNT == PLAYBACK_NONE + 1, "one rig playback per GUI playback");
    // Indexed by the Playback value itself, so the rows must stay in the order of that enum. The
    // assert above checks only how many there are, not their order.
    const uint32 wbx_playback_map[SPINE_PLAYBACK_COUNT] = {
        wyRig::RIG_PLAYBACK_ONCE_FORWARD, wyRig::RIG_PLAYBACK_ONCE_BACKWARD, wyRig::RIG_PLAYBACK_ONCE_PINGPONG,
        wyRig::RIG_PLAYBACK_LOOP_FORWARD, wyRig::RIG_PLAYBACK_LOOP_BACKWARD, wyRig::RIG_PLAYBACK_LOOP_PINGPONG,
        wyRig::RIG_PLAYBACK_NONE,
    };

    // Tests the type alone. A spine node whose scene failed to load passes here with a null
    // m_RigInstance, so code that goes on to the rig checks both.
    static bool IsSpine(const InternalNode* n)
    {
        return n->m_Node.m_StateFields.m_NodeType == NODE_TYPE_SPINE;
    }

    // Linear search by handle. Since freed entries carry node 0, FindEntry(scene, 0) finds one to
    // take again. The returned address points into the array and is what the rig is given.
    static SpineAnimationCallback* FindEntry(Scene* scene, HNode node)
    {
        wyArray<SpineAnimationCallback>& entries = scene->m_SpineAnimations;
        for (uint32 i = 0; i < entries.Size(); ++i)
        {
            if (entries[i].m_Node == node)
                return &entries[i];
        }
        return 0;
    }

    // Runs a pending callback with finished false; the entry is cleared first
    // so that whatever the callback does cannot run it twice.
    static void DropPending(Scene* scene, SpineAnimationCallback* entry)
    {
        // Copied out first, because the callback may play again on this node and refill the entry
        // in place. m_Node is left set: the entry still belongs to the node, and the caller
        // decides whether to free it.
        AnimationComplete callback = entry->m_AnimationComplete;
        void* user_data1 = entry->m_Userdata1;
        void* user_data2 = entry->m_Userdata2;
        HNode node = entry->m_Node;
        entry->m_AnimationComplete = 0;
        entry->m_Userdata1 = 0;
        entry->m_Userdata2 = 0;
        if (callback)
            callback(scene, node, false, user_data1, user_data2);
    }

    // Works in three steps: run what is pending, free the entry, then detach the rig from it. A
    // node that never played with a callback has no entry and nothing to undo.
    void ReleaseSpineAnimation(Scene* scene, HNode node)
    {
        SpineAnimationCallback* entry = FindEntry(scene, node);
        if (!entry)
            return;
        DropPending(scene, entry);
        // The callback may have freed or refilled it; only this node's goes.
        if (entry->m_Node == node)
            entry->m_Node = 0;
        // The callback may have deleted the node, and GetNode stops the program on a stale handle,
        // so liveness is asked again. The rig must forget the entry's address: once another node
        // takes the entry, a late completion here would run that node's callback.
        if (IsNodeLive(scene, node) && GetNode(scene, node)->m_Node.m_RigInstance)
            wyRig::SetEventCallback(GetNode(scene, node)->m_Node.m_RigInstance, 0, 0, 0);
    }

    void ReleaseAllSpineAnimations(Scene* scene)
    {
        wyArray<SpineAnimationCallback>& entries = scene->m_SpineAnimations;
        // Size is read afresh on each round, so an entry that a callback appends is reached as
        // well.
        for (uint32 i = 0; i < entries.Size(); ++i)
        {
            DropPending(scene, &entries[i]);
            entries[i].m_Node = 0;
        }
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            wyRig::RigInstance* instance = scene->m_Nodes[i].m_Node.m_RigInstance;
            // A slot with INVALID_INDEX holds no live node, so its instance pointer is not used.
            if (scene->m_Nodes[i].m_Index != INVALID_INDEX && instance)
                wyRig::SetEventCallback(instance, 0, 0, 0);
        }
        // Emptied only after the instances have let go of their entry addresses; the other way
        // round, a completion could reach a slot that a later play has filled for a different
        // node.
        entries.SetSize(0);
    }

    // The rig hands back what SetEventCallback was given: the scene and the entry, or a null entry
    // when the animation was played without a callback. Events other than completion are ignored.
    static void RigEventCallback(wyRig::RigEventType event_type, void* event_data, void* user_data1,
                                 void* user_data2)
    {
        (void)event_data;
        Scene* scene = (Scene*)user_data1;
        SpineAnimationCallback* entry = (SpineAnimationCallback*)user_data2;
        if (event_type != wyRig::RIG_EVENT_TYPE_COMPLETED || !entry || !entry->m_AnimationComplete)
            return;
        // Cleared before the call: a later completion of another ONCE
        // animation played without callback must find nothing to run.
        AnimationComplete callback = entry->m_AnimationComplete;
        void* data1 = entry->m_Userdata1;
        void* data2 = entry->m_Userdata2;
        entry->m_AnimationComplete = 0;
        entry->m_Userdata1 = 0;
        entry->m_Userdata2 = 0;
        // The entry keeps its m_Node, so the next play on this node finds it again instead of
        // taking a second one.
        callback(scene, entry->m_Node, true, data1, data2);
    }

    // Quaternion to Euler degrees, the inverse of the transform's rotation order.
    static Vector3 QuatToEuler(const Quat& q)
    {
        const float x = q.getX(), y = q.getY(), z = q.getZ(), w = q.getW();
        const float to_degrees = 57.29578f;
        // For a unit quaternion this is half the sine of the z angle. A turn of 30 degrees about z
        // has z = 0.2588 and w = 0.9659, so test is 0.25 and asinf(0.5) below gives 30 degrees
        // back, with x and y 0.
        const float test = x * y + z * w;
        // Near 90 degrees about z, the x and y turns share one axis and cannot be told apart, so x
        // is set to 0 and y takes the whole turn. The limit is met at about 88.9 degrees, which is
        // then given as 90. It also keeps the asinf argument below 1, past which the result would
        // be NaN.
        if (test > 0.4999f)
            return Vector3(0.0f, 2.0f * atan2f(x, w) * to_degrees, 90.0f);
        if (test < -0.4999f)
            return Vector3(0.0f, -2.0f * atan2f(x, w) * to_degrees, -90.0f);
        float rx = atan2f(2.0f * x * w - 2.0f * y * z, 1.0f - 2.0f * x * x - 2.0f * z * z);
        float ry = atan2f(2.0f * y * w - 2.0f * x * z, 1.0f - 2.0f * y * y - 2.0f * z * z);
        float rz = asinf(2.0f * test);
        return Vector3(rx, ry, rz) * to_degrees;
    }

    // Depth first over the bone children of index; returns the next bone
    // index. Bone nodes past the pose (clones of bone nodes) are passed over.
    static uint32 SetBoneTransforms(Scene* scene, uint16 index, uint32 bone_index,
                                    const wyArray<wyTransform::Transform>& pose)
    {
        // Bones are matched to the pose by visiting order alone. If bone 0 has children 1 and 3,
        // and 1 has child 2, the walk must meet them as 0, 1, 2, 3; child lists in another order
        // would put poses on the wrong nodes. The node the walk starts from is not written itself.
        for (uint16 i = scene->m_Nodes[index].m_ChildHead; i != INVALID_INDEX; i = scene->m_Nodes[i].m_NextIndex)
        {
            InternalNode* child = &scene->m_Nodes[i];
            // A node that is not a bone uses up no pose index, and its subtree is not entered.
            // Ordinary nodes can thus hang under bones without shifting the bones after them.
            if (!child->m_Node.m_StateFields.m_IsBone)
                continue;
            if (bone_index < pose.Size())
            {
                const wyTransform::Transform& t = pose[bone_index];
                Node& n = child->m_Node;
                n.m_Properties[PROPERTY_POSITION] = Vector4(t.m_Translation, 1.0f);
                n.m_Properties[PROPERTY_ROTATION] = Vector4(QuatToEuler(t.m_Rotation), 0.0f);
                n.m_Properties[PROPERTY_SCALE] = Vector4(t.m_Scale, 0.0f);
                // Without this the node would keep the local transform made from its previous
                // pose.
                n.m_StateFields.m_DirtyLocal = 1;
            }
            // The child has used bone_index, so its own children start one later. The result is
            // the first index after its whole subtree, where the next sibling goes on.
            bone_index = SetBoneTransforms(scene, i, bone_index + 1, pose);
        }
        return bone_index;
    }

    static void SpinePoseCallback(void* user_data1, void* user_data2)
    {
        Scene* scene = (Scene*)user_data1;
        // The handle itself travels in the pointer's bits, as SetNodeSpineScene packed it; nothing
        // is dereferenced. Its version lets a deleted node be noticed even when the slot is in use
        // again.
        HNode node = (HNode)(uintptr_t)user_data2;
        if (!IsNodeLive(scene, node))
            return;
        InternalNode* n = GetNode(scene, node);
        // Pose index 0 belongs to the first bone child, not to the spine node, whose own position
        // stays under the caller's control.
        SetBoneTransforms(scene, n->m_Index, 0, wyRig::GetPose(n->m_Node.m_RigInstance));
    }

    // Frees the rig instance only. Bone nodes and the completion entry are left to the caller,
    // which must deal with them itself. Does nothing when there is no instance.
    static void DestroyInstance(Scene* scene, InternalNode* n)
    {
        if (!n->m_Node.m_RigInstance)
            return;
        wyRig::InstanceDestroyParams params;
        params.m_Context = scene->m_Context->m_RigContext;
        params.m_Instance = n->m_Node.m_RigInstance;
        wyRig::InstanceDestroy(params);
        // Cleared at once: a later failure must not leave DeleteNode a
        // destroyed instance to destroy again.
        n->m_Node.m_RigInstance = 0;
    }

    // Asks for the rig data again by the stored hash, since the node does not keep the
    // description. False when there is no fetch callback, the hash is not in the scene's table or
    // the callback fails; desc is to be read only after true.
    static bool FetchData(Scene* scene, InternalNode* n, RigSceneDataDesc* desc)
    {
        void** spine_scene = scene->m_SpineSceneMap.Get(n->m_Node.m_SpineSceneHash);
        if (!scene->m_FetchRigSceneDataCallback || !spine_scene)
            return false;
        return scene->m_FetchRigSceneDataCallback(*spine_scene, n->m_Node.m_SpineSceneHash, desc);
    }

    // Takes down the old instance and its children if there is one, then fetches the data, creates
    // the instance and builds one box node per bone. generate_bones counts only for a node without
    // an instance, as a replacement sets it to true.
    Result SetNodeSpineScene(Scene* scene, HNode node, uint64 spine_scene_id, uint64 skin_id,
                             uint64 default_animation_id, bool generate_bones)
    {
        InternalNode* n = GetNode(scene, node);
        if (!IsSpine(n))
            return RESULT_INVALID_REQUEST;
        // Stored before anything can fail, so GetNodeSpineScene reports the requested id even
        // after RESULT_DATA_ERROR.
        n->m_Node.m_SpineSceneHash = spine_scene_id;

        if (n->m_Node.m_RigInstance)
        {
            // The old instance's pending completion never comes now.
            SpineAnimationCallback* entry = FindEntry(scene, node);
            if (entry)
                DropPending(scene, entry);
            // The dropped callback is free to delete this node, and GetNode below would stop the
            // program on the stale handle.
            if (!IsNodeLive(scene, node))
                return RESULT_INVALID_REQUEST;
            // Deletes the first child until none is left, which takes every direct child and not
            // just the bones. The handle is looked up on each round, so a node that dies on the
            // way ends the loop and gives RESULT_INVALID_REQUEST.
            while (IsNodeLive(scene, node) && GetNode(scene, node)->m_ChildHead != INVALID_INDEX)
                DeleteNode(scene, GetNodeHandle(&scene->m_Nodes[GetNode(scene, node)->m_ChildHead]));
            if (!IsNodeLive(scene, node))
                return RESULT_INVALID_REQUEST;
            n = GetNode(scene, node);
            DestroyInstance(scene, n);
            // The old bones went with the children, so the new skeleton needs its own whatever the
            // caller asked for.
            generate_bones = true;
        }

        void** spine_scene = scene->m_SpineSceneMap.Get(spine_scene_id);
        n->m_Node.m_SpineScene = spine_scene ? *spine_scene : 0;
        // A failure from here on leaves a spine node without an instance: playing on it then gives
        // RESULT_INVALID_REQUEST until a later call succeeds.
        if (!scene->m_FetchRigSceneDataCallback || !spine_scene)
        {
            wyLogError("Could not create the node, no spine data available.");
            return RESULT_DATA_ERROR;
        }
        RigSceneDataDesc desc;
        if (!scene->m_FetchRigSceneDataCallback(*spine_scene, spine_scene_id, &desc))
        {
            wyLogError("Could not create the node, failed to get spine data.");
            return RESULT_DATA_ERROR;
        }

        // The description holds untyped pointers and these casts are unchecked, so the fetch
        // callback must supply exactly these types.
        const wyArray<wyRig::RigBone>* bind_pose = (const wyArray<wyRig::RigBone>*)desc.m_BindPose;
        const wyRigWBX::Skeleton* skeleton = (const wyRigWBX::Skeleton*)desc.m_Skeleton;
        wyRig::InstanceCreateParams params;
        params.m_Context = scene->m_Context->m_RigContext;
        // The rig writes the new instance straight into the node.
        params.m_Instance = &n->m_Node.m_RigInstance;
        params.m_MeshId = skin_id;
        params.m_DefaultAnimation = default_animation_id;
        params.m_BindPose = bind_pose;
        params.m_Skeleton = skeleton;
        params.m_MeshSet = (const wyRigWBX::MeshSet*)desc.m_MeshSet;
        params.m_AnimationSet = (const wyRigWBX::AnimationSet*)desc.m_AnimationSet;
        params.m_PoseIdxToInfluence = (const wyArray<uint32>*)desc.m_PoseIdxToInfluence;
        params.m_TrackIdxToPose = (const wyArray<uint32>*)desc.m_TrackIdxToPose;
        params.m_PoseCallback = SpinePoseCallback;
        params.m_PoseCBUserData1 = scene;
        params.m_PoseCBUserData2 = (void*)(uintptr_t)node;
        params.m_EventCallback = RigEventCallback;
        params.m_EventCBUserData1 = scene;
        // No entry yet: a default animation that completes finds null in RigEventCallback and runs
        // nothing. PlayNodeSpineAnim supplies the entry later.
        params.m_EventCBUserData2 = 0;
        wyRig::Result rig_result = wyRig::InstanceCreate(params);
        if (rig_result != wyRig::RESULT_OK)
        {
            // Reset by hand, so that later null checks hold whatever the failed call left there.
            n->m_Node.m_RigInstance = 0;
            wyLogError("Could not create the node, failed to create rig instance: %d.", (int)rig_result);
            return RESULT_DATA_ERROR;
        }

        n->m_Node.m_Texture = desc.m_Texture;
        n->m_Node.m_TextureSet = desc.m_TextureSet;

        // Missing bone data is no error here: the node keeps its instance and simply gets no bone
        // nodes.
        if (!generate_bones || !skeleton || !bind_pose)
            return RESULT_OK;

        // The smaller count keeps both arrays in range: 12 skeleton bones with 10 bind pose
        // entries make 10 bone nodes.
        const uint32 bone_count = skeleton->m_Bones.m_ArrayCount < bind_pose->Size() ? skeleton->m_Bones.m_ArrayCount
                                                                                     : bind_pose->Size();
        // Scratch list shared through the context. It maps a bone's index to its node while
        // parents are looked up, and is left empty on the way out.
        wyArray<HNode>& bones = scene->m_Context->m_SpineBoneNodes;
        // Grown to the skeleton: a fixed list would refuse common rigs.
        if (bones.Capacity() < bone_count)
            bones.SetCapacity(bone_count);
        bones.SetSize(0);
        const uint32 adjust_mode = n->m_Node.m_StateFields.m_AdjustMode;
        for (uint32 i = 0; i < bone_count; ++i)
        {
            const wyRig::RigBone& bone = (*bind_pose)[i];
            HNode bone_node = NewNode(scene, Point3(bone.m_LocalTransform.m_Translation), Vector3(0.0f),
                                      NODE_TYPE_BOX);
            if (!bone_node)
            {
                // Undone whole: no half skeleton, and no instance whose bones are missing.
                for (uint32 k = bones.Size(); k > 0; --k)
                {
                    // Newest first, so a bone goes before its parent, which has a lower index. The
                    // check passes over one that is already gone.
                    if (IsNodeLive(scene, bones[k - 1]))
                        DeleteNode(scene, bones[k - 1]);
                }
                bones.SetSize(0);
                DestroyInstance(scene, GetNode(scene, node));
                return RESULT_OUT_OF_RESOURCES;
            }
            bones.Push(bone_node);
            InternalNode* b = GetNode(scene, bone_node);
            b->m_Node.m_StateFields.m_AdjustMode = adjust_mode;
            HNode parent = node;
            // Only a bone made earlier can be a parent. Bone 3 with m_Parent 1 goes under
            // bones[1]; bone 0, or a bone whose m_Parent is not below its own index, goes straight
            // under the spine node.
            if (i > 0 && bone.m_Parent < i)
                parent = bones[bone.m_Parent];
            SetNodeParent(scene, bone_node, parent);
            // This flag is what makes the pose walk and the bone lookup see the node; without it
            // both would skip it and count the following bones wrongly.
            b->m_Node.m_StateFields.m_IsBone = 1;
        }
        bones.SetSize(0);
        return RESULT_OK;
    }

    uint64 GetNodeSpineScene(Scene* scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        return IsSpine(n) ? n->m_Node.m_SpineSceneHash : 0;
    }

    // Unlike GetNodeSpineScene, gives the stored hash without looking at the node's type.
    uint64 GetNodeSpineSceneId(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_SpineSceneHash;
    }

    // Null when the node has no instance. The node keeps ownership, so the pointer is no longer
    // good once a new spine scene is set.
    wyRig::RigInstance* GetNodeRigInstance(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_RigInstance;
    }

    // Walks the slots in index order, not in drawing or tree order. Start with 0, then pass the
    // last result: a handle with index 4 resumes at slot 5. Only the index of after is read, so
    // that node may have been deleted meanwhile.
    HNode GetNextSpineNode(Scene* scene, HNode after)
    {
        uint32 i = after ? (uint32)wyVersionedHandle::Index(after) + 1 : 0;
        for (; i < scene->m_Nodes.Size(); ++i)
        {
            const InternalNode* n = &scene->m_Nodes[i];
            // A slot in use holds its own index, which tells it from a free one. Nodes without an
            // instance are returned too.
            if (n->m_Index == i && IsSpine(n))
                return GetNodeHandle(n);
        }
        return 0;
    }

    // A spine node that has an instance to act on.
    static wyRig::RigInstance* SpineInstance(Scene* scene, HNode node, Result* out_result)
    {
        // Keeps two failures apart for the callers: a node of another type gives
        // RESULT_WRONG_NODE_TYPE, a spine node without an instance RESULT_INVALID_REQUEST.
        InternalNode* n = GetNode(scene, node);
        if (!IsSpine(n))
        {
            *out_result = RESULT_WRONG_NODE_TYPE;
            return 0;
        }
        if (!n->m_Node.m_RigInstance)
        {
            *out_result = RESULT_INVALID_REQUEST;
            return 0;
        }
        *out_result = RESULT_OK;
        return n->m_Node.m_RigInstance;
    }

    Result PlayNodeSpineAnim(Scene* scene, HNode node, uint64 animation_id, Playback playback,
                             float blend_duration, float offset, float playback_rate, AnimationComplete callback,
                             void* user_data1, void* user_data2)
    {
        Result result;
        wyRig::RigInstance* instance = SpineInstance(scene, node, &result);
        if (!instance)
            return result;
        // Guards the table lookup below, which has one row per value up to PLAYBACK_NONE.
        WY_ASSERT((uint32)playback <= (uint32)PLAYBACK_NONE);
        // Tried before the entry is touched: if the rig refuses the animation, the previous
        // callback stays pending.
        if (wyRig::PlayAnimation(instance, animation_id, (wyRig::RigPlayback)wbx_playback_map[playback], blend_duration, offset,
                                 playback_rate) != wyRig::RESULT_OK)
            return RESULT_INVALID_REQUEST;

        SpineAnimationCallback* entry = FindEntry(scene, node);
        if (!callback)
        {
            // The new animation has no callback: the previous one's never comes.
            wyRig::SetEventCallback(instance, RigEventCallback, scene, 0);
            // Dropped only after the rig has let go of the entry. If the callback plays again on
            // this node, the event callback it sets is then not overwritten here.
            if (entry)
                DropPending(scene, entry);
            return RESULT_OK;
        }
        if (!entry)
        {
            // A freed entry is preferred to a new one, so the array grows only when all its
            // entries belong to nodes.
            entry = FindEntry(scene, 0);
            if (!entry)
            {
                wyArray<SpineAnimationCallback>& entries = scene->m_SpineAnimations;
                // Pushing past the capacity would move the entries while rig instances hold their
                // addresses. The capacity is therefore a hard limit, and a full array refuses the
                // callback.
                if (entries.Full())
                {
                    wyLogWarning("Out of animation resources (%d)", (int)entries.Size());
                    wyRig::SetEventCallback(instance, RigEventCallback, scene, 0);
                    return RESULT_INVALID_REQUEST;
                }
                SpineAnimationCallback fresh = {0, 0, 0, 0};
                entries.Push(fresh);
                entry = &entries.Back();
            }
            entry->m_Node = node;
            entry->m_AnimationComplete = 0;
        }
        else
        {
            // The previous callback hears finished false before the new one takes its place in the
            // same entry.
            DropPending(scene, entry);
            // The dropped callback may have deleted the node.
            if (!IsNodeLive(scene, node) || entry->m_Node != node)
                return RESULT_INVALID_REQUEST;
        }
        entry->m_AnimationComplete = callback;
        entry->m_Userdata1 = user_data1;
        entry->m_Userdata2 = user_data2;
        // Registered last, when the entry is completely filled.
        wyRig::SetEventCallback(instance, RigEventCallback, scene, entry);
        return RESULT_OK;
    }

    Result CancelNodeSpineAnim(Scene* scene, HNode node)
    {
        Result result;
        wyRig::RigInstance* instance = SpineInstance(scene, node, &result);
        if (!instance)
            return result;
        // The completion entry is not touched here. A callback still pending is dropped by the
        // next play, a new spine scene or the node's release.
        return wyRig::CancelAnimation(instance) == wyRig::RESULT_OK ? RESULT_OK : RESULT_INVALID_REQUEST;
    }

    Result SetNodeSpineCursor(Scene* scene, HNode node, float cursor)
    {
        Result result;
        wyRig::RigInstance* instance = SpineInstance(scene, node, &result);
        if (!instance)
            return result;
        // The true flag must match the one in GetNodeSpineCursor, so that a cursor read there can
        // be set here in the same unit.
        return wyRig::SetCursor(instance, cursor, true) == wyRig::RESULT_OK ? RESULT_OK : RESULT_INVALID_REQUEST;
    }

    float GetNodeSpineCursor(Scene* scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (!IsSpine(n) || !n->m_Node.m_RigInstance)
        {
            // There is no result code to return, so the log line is what tells this 0 from a
            // cursor that really stands at 0.
            wyLogError("Can only get cursor for spine node");
            return 0.0f;
        }
        return wyRig::GetCursor(n->m_Node.m_RigInstance, true);
    }

    Result SetNodeSpinePlaybackRate(Scene* scene, HNode node, float playback_rate)
    {
        Result result;
        wyRig::RigInstance* instance = SpineInstance(scene, node, &result);
        if (!instance)
            return result;
        return wyRig::SetPlaybackRate(instance, playback_rate) == wyRig::RESULT_OK ? RESULT_OK
                                                                                  : RESULT_INVALID_REQUEST;
    }

    float GetNodeSpinePlaybackRate(Scene* scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (!IsSpine(n) || !n->m_Node.m_RigInstance)
        {
            wyLogError("Can only get playback_rate for spine node");
            return 0.0f;
        }
        return wyRig::GetPlaybackRate(n->m_Node.m_RigInstance);
    }

    Result SetNodeSpineSkin(Scene* scene, HNode node, uint64 skin_id)
    {
        Result result;
        wyRig::RigInstance* instance = SpineInstance(scene, node, &result);
        if (!instance)
            return result;
        // The skin is the rig's mesh id, the same value that SetNodeSpineScene passes as m_MeshId.
        return wyRig::SetMesh(instance, skin_id) == wyRig::RESULT_OK ? RESULT_OK : RESULT_INVALID_REQUEST;
    }

    uint64 GetNodeSpineSkin(Scene* scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        // Gives 0 without logging, unlike the cursor and playback rate getters.
        if (!IsSpine(n) || !n->m_Node.m_RigInstance)
            return 0;
        return wyRig::GetMesh(n->m_Node.m_RigInstance);
    }

    // Depth first over the bone children of index, counting bones as the
    // pose walk does; the handle of bone target or 0.
    static HNode FindBoneChildNode(Scene* scene, uint16 index, uint32 target, uint32* bone_index)
    {
        // Must skip and count exactly as SetBoneTransforms does, or an index would name one bone
        // here and another in the pose.
        for (uint16 i = scene->m_Nodes[index].m_ChildHead; i != INVALID_INDEX; i = scene->m_Nodes[i].m_NextIndex)
        {
            InternalNode* child = &scene->m_Nodes[i];
            if (!child->m_Node.m_StateFields.m_IsBone)
                continue;
            if (*bone_index == target)
                return GetNodeHandle(child);
            // The counter is shared by the whole recursion. With bone 1 under bone 0 and target 1,
            // bone 0 raises it to 1 before the descent, and its first bone child then matches.
            ++*bone_index;
            HNode found = FindBoneChildNode(scene, i, target, bone_index);
            if (found)
                return found;
        }
        return 0;
    }

    // Goes from id to node in two steps: the id's place in the skeleton, then the bone node at
    // that place in the walk. 0 when the node is no spine, its data cannot be fetched or the id is
    // unknown.
    HNode GetNodeSpineBone(Scene* scene, HNode node, uint64 bone_id)
    {
        InternalNode* n = GetNode(scene, node);
        if (!IsSpine(n))
            return 0;
        RigSceneDataDesc desc;
        if (!FetchData(scene, n, &desc) || !desc.m_Skeleton)
            return 0;
        const wyRigWBX::Skeleton* skeleton = (const wyRigWBX::Skeleton*)desc.m_Skeleton;
        for (uint32 i = 0; i < skeleton->m_Bones.m_ArrayCount; ++i)
        {
            if (skeleton->m_Bones.m_Data[i].m_Id != bone_id)
                continue;
            uint32 bone_index = 0;
            // The first match settles it. The answer is still 0 when the node has fewer bone nodes
            // than that index needs, as when it was made without bones.
            return FindBoneChildNode(scene, GetNode(scene, node)->m_Index, i, &bone_index);
        }
        return 0;
    }

    void SetNodeIsBone(Scene* scene, HNode node, bool is_bone)
    {
        // Changing the flag on a node below a spine node changes the count of both bone walks, so
        // the bones after it shift by one or more places. It also decides whether
        // TryWriteNodeVector refuses the node under REFUSE_BONE_NODE.
        GetNode(scene, node)->m_Node.m_StateFields.m_IsBone = is_bone ? 1 : 0;
    }

    bool GetNodeIsBone(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_StateFields.m_IsBone != 0;
    }
}
