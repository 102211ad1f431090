// wyRig: skeletal animation of skinned meshes.
//
// What it is: a rig context holds every rig instance of the engine. An
// instance binds one skeleton, one mesh set, one animation set and one skin
// (mesh entry), owns its current pose and plays animations on two players so
// that it can cross-fade. Update rebuilds every enabled instance's pose once
// per frame (players, bind pose, 2D IK in the XY plane) and reports keyframe
// and completion events; GenerateVertexData skins the visible meshes of the
// current skin on the CPU into a caller-owned buffer.
//
// The rig data (decoded wyRigWBX messages, the bind pose and the two bone
// maps) belongs to the caller and must outlive the instances that point at
// it. Content is checked once at load with ValidateRigData; the per-frame
// paths then trust the indices it checked and only clamp what is cheap.
//
// Threads: main thread only, nothing locked; callbacks run synchronously
// inside Update. Allocation: instance creation sizes the per-instance
// arrays; Update allocates nothing; the context's skinning scratch only
// grows. A callback may destroy instances, its own included: inside Update
// a destroyed instance reports nothing more and is freed, with its pool
// place, when Update returns.
#ifndef WY_RIG_H
#define WY_RIG_H

#include <wylib/array.h>
#include <wylib/shared_types.h>
#include <vectormath/transform.h>
#include <rig/rig.wbx.h>
#include <rig/vertex_format.h>

namespace wyRig
{
    using Vectormath::Aos::Matrix3;
    using Vectormath::Aos::Matrix4;
    using Vectormath::Aos::Point3;
    using Vectormath::Aos::Quat;
    using Vectormath::Aos::Vector3;
    using Vectormath::Aos::Vector4;

    typedef wyRigWBX::Skeleton Skeleton;
    typedef wyRigWBX::MeshSet MeshSet;
    typedef wyRigWBX::AnimationSet AnimationSet;
    typedef wyRigWBX::RigAnimation RigAnimation;

    struct RigContext;
    struct RigInstance;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_ERROR = 1,
        RESULT_ANIMATION_NOT_FOUND = 2,
    };

    // The rig's own numbering; other playback enumerations are converted by
    // their users.
    enum RigPlayback
    {
        RIG_PLAYBACK_NONE = 0,
        RIG_PLAYBACK_ONCE_FORWARD = 1,
        RIG_PLAYBACK_ONCE_BACKWARD = 2,
        RIG_PLAYBACK_ONCE_PINGPONG = 3,
        RIG_PLAYBACK_LOOP_FORWARD = 4,
        RIG_PLAYBACK_LOOP_BACKWARD = 5,
        RIG_PLAYBACK_LOOP_PINGPONG = 6,
    };

    enum RigEventType
    {
        RIG_EVENT_TYPE_COMPLETED = 0, // RigCompletedEventData
        RIG_EVENT_TYPE_KEYFRAME = 1,  // RigKeyframeEventData
    };

    // A parent field naming no bone.
    const uint32 INVALID_BONE_PARENT = 0xFFFF;
    // A bone-map position whose bone the skeleton lacks: its tracks are skipped.
    const uint32 NO_BONE = 0xFFFFFFFF;
    // Bone counts above this are refused at load (parents are 16-bit).
    const uint32 MAX_BONE_COUNT = 0xFFFF;

    // wyHashString64(""): as a default animation, nothing plays.
    extern const uint64 NULL_ANIMATION;
    extern const char* const MAX_RIG_INSTANCE_COUNT_KEY; // "rig.max_instance_count"

    // One bone of the bind pose.
    struct RigBone
    {
        wyTransform::Transform m_LocalTransform; // relative to the parent
        wyTransform::Transform m_ModelTransform; // in skeleton space
        Matrix4 m_InverseModelMatrix;
        uint32 m_Parent; // the bone's parent field, INVALID_BONE_PARENT for none
        float m_Length;
    };

    struct RigCompletedEventData
    {
        uint64 m_AnimationId;
        uint32 m_Playback;
    };

    struct RigKeyframeEventData
    {
        uint64 m_EventId;
        uint64 m_AnimationId;
        float m_T;
        float m_BlendWeight;
        int32 m_Integer;
        float m_Float;
        uint64 m_String;
    };

    struct IKTarget;
    // The target point in the instance's skeleton space.
    typedef Vector3 (*RigIKTargetCallback)(IKTarget* target);
    typedef void (*RigEventCallback)(RigEventType event_type, void* event_data, void* user_data1, void* user_data2);
    typedef void (*RigPoseCallback)(void* user_data1, void* user_data2);

    // The caller aims an IK constraint at a point by setting m_Mix and
    // m_Callback; the other fields are the caller's own.
    struct IKTarget
    {
        float m_Mix;
        Vector3 m_Position;
        RigIKTargetCallback m_Callback;
        void* m_CallbackData;
        uint64 m_CallbackHash;
    };

    struct IKAnimation
    {
        float m_Mix;
        bool m_Positive;
    };

    struct MeshProperties
    {
        float m_Color[4];
        uint32 m_Order;
        bool m_Visible;
    };

    struct RigPlayer
    {
        const RigAnimation* m_Animation;
        uint64 m_AnimationId;
        float m_Cursor;
        float m_PlaybackRate;
        RigPlayback m_Playback;
        bool m_Playing;
        bool m_Backwards;
    };

    struct NewContextParams
    {
        NewContextParams() : m_Context(0), m_MaxRigInstanceCount(0) {}
        RigContext** m_Context;
        uint32 m_MaxRigInstanceCount;
    };

    struct InstanceCreateParams
    {
        InstanceCreateParams()
            : m_Context(0), m_Instance(0), m_MeshId(0), m_DefaultAnimation(NULL_ANIMATION), m_BindPose(0),
              m_Skeleton(0), m_MeshSet(0), m_AnimationSet(0), m_PoseIdxToInfluence(0), m_TrackIdxToPose(0),
              m_PoseCallback(0), m_PoseCBUserData1(0), m_PoseCBUserData2(0), m_EventCallback(0),
              m_EventCBUserData1(0), m_EventCBUserData2(0)
        {
        }
        RigContext* m_Context;
        RigInstance** m_Instance;
        uint64 m_MeshId;           // mesh entry id used as skin
        uint64 m_DefaultAnimation; // played looping at creation unless NULL_ANIMATION
        const wyArray<RigBone>* m_BindPose;
        const Skeleton* m_Skeleton; // may be null
        const MeshSet* m_MeshSet;   // required
        const AnimationSet* m_AnimationSet; // may be null
        const wyArray<uint32>* m_PoseIdxToInfluence;
        const wyArray<uint32>* m_TrackIdxToPose;
        RigPoseCallback m_PoseCallback;
        void* m_PoseCBUserData1;
        void* m_PoseCBUserData2;
        RigEventCallback m_EventCallback;
        void* m_EventCBUserData1;
        void* m_EventCBUserData2;
    };

    struct InstanceDestroyParams
    {
        InstanceDestroyParams() : m_Context(0), m_Instance(0) {}
        RigContext* m_Context;
        RigInstance* m_Instance;
    };

    // ---- Bind pose and content checks ------------------------------------

    // Fills bind_pose with one bone per skeleton bone. A skeleton whose bones
    // (bone 0 aside) do not name an earlier bone as parent is refused:
    // RESULT_ERROR with an ERROR line and bind_pose emptied.
    Result CreateBindPose(const Skeleton& skeleton, wyArray<RigBone>& bind_pose);
    // The two maps an instance carries, one entry per skeleton bone:
    // track_idx_to_pose from animation bone_list positions to skeleton bones
    // (NO_BONE where the skeleton lacks the bone), pose_idx_to_influence from
    // skeleton bones to skin-matrix indices. Empty bone lists give identity maps.
    void FillBoneListArrays(const MeshSet& mesh_set, const AnimationSet& animation_set, const Skeleton& skeleton,
                            wyArray<uint32>& track_idx_to_pose, wyArray<uint32>& pose_idx_to_influence);
    // The check the rig resources run at load: every index of the records
    // against its array, the bone lists and every bone_indices value against
    // the skin-matrix count (max(bone count, max_bone_count)). skeleton and
    // animation_set may be null. RESULT_ERROR with one ERROR line naming the
    // first fault.
    Result ValidateRigData(const Skeleton* skeleton, const MeshSet* mesh_set, const AnimationSet* animation_set);

    // ---- Context and instances -----------------------------------------

    Result NewContext(const NewContextParams& params);
    void DeleteContext(RigContext* context);

    Result InstanceCreate(const InstanceCreateParams& params);
    // The instance is gone for the caller at once; inside Update (from a
    // callback) it keeps its pool place until Update returns.
    Result InstanceDestroy(const InstanceDestroyParams& params);

    // ---- Players ---------------------------------------------------------

    // offset is a fraction of the duration; blend_duration > 0 cross-fades.
    Result PlayAnimation(RigInstance* instance, uint64 animation_id, RigPlayback playback, float blend_duration,
                         float offset, float playback_rate);
    Result CancelAnimation(RigInstance* instance);
    Result SetCursor(RigInstance* instance, float cursor, bool normalized);
    float GetCursor(RigInstance* instance, bool normalized);
    Result SetPlaybackRate(RigInstance* instance, float playback_rate);
    float GetPlaybackRate(RigInstance* instance);
    uint64 GetAnimation(RigInstance* instance);

    // ---- Small instance operations --------------------------------------

    uint64 GetMesh(RigInstance* instance);
    Result SetMesh(RigInstance* instance, uint64 mesh_id);
    void SetEnabled(RigInstance* instance, bool enabled);
    bool GetEnabled(RigInstance* instance);
    bool IsValid(RigInstance* instance);
    uint32 GetBoneCount(RigInstance* instance);
    uint32 GetMaxBoneCount(RigInstance* instance);
    wyArray<wyTransform::Transform>& GetPose(RigInstance* instance);
    void SetEventCallback(RigInstance* instance, RigEventCallback event_callback, void* user_data1, void* user_data2);
    IKTarget* GetIKTarget(RigInstance* instance, uint64 ik_id);

    // ---- Frame step ------------------------------------------------------

    Result Update(RigContext* context, float dt);
    // local combined with its ancestors' pose transforms, up to the root.
    wyTransform::Transform GetPoseTransform(const wyArray<RigBone>& bind_pose,
                                            const wyArray<wyTransform::Transform>& pose,
                                            wyTransform::Transform local, uint32 bone);
    void PostEventsInterval(RigInstance* instance, const RigAnimation* animation, float start, float end,
                            float duration, bool backwards, float blend_weight);

    // ---- Vertices --------------------------------------------------------

    void UpdateMeshProperties(RigInstance* instance);
    uint32 GetVertexCount(RigInstance* instance);
    // Writes GetVertexCount vertices of the format into buffer; returns the
    // end of the written data (buffer when nothing was written).
    void* GenerateVertexData(RigContext* context, RigInstance* instance, const Matrix4& model_matrix,
                             const Matrix4& normal_matrix, Vector4 color, bool premultiply_alpha,
                             RigVertexFormat vertex_format, void* buffer);
}

#endif
