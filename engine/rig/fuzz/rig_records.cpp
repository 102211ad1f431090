// Fuzz target of rig content: the bytes are a skeleton, a mesh set and an
// animation set, each decoded as its rig record. Records that pass the load
// check are then animated (with IK aimed at a point, a cross-fade and
// events), and skinned in both vertex formats; nothing may read outside the
// records or write past the counted vertices.
//
// Layout: u16 skeleton size, u16 mesh set size (little-endian), the skeleton
// bytes, the mesh set bytes, the animation set bytes (the rest). An empty
// skeleton part means no skeleton.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <wbx/wbx_codec.h>
#include <wylib/log.h>

#include "rig/rig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    return 0;
}

static void* Decode(const uint8_t* data, uint32 size, const wyWBX::Descriptor* descriptor)
{
    // An exact-size heap copy, so that an overread is caught.
    uint8* copy = (uint8*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    void* message = 0;
    wyWBX::Result r = wyWBX::LoadMessage(copy, size, descriptor, &message);
    free(copy);
    return r == wyWBX::RESULT_OK ? message : 0;
}

static Vectormath::Aos::Vector3 Aim(wyRig::IKTarget* target)
{
    return target->m_Position;
}

static void OnEvent(wyRig::RigEventType, void*, void* user_data1, void*)
{
    ++*(uint32*)user_data1;
}

static void Animate(const wyRig::Skeleton* skeleton, const wyRig::MeshSet* mesh_set,
                    const wyRig::AnimationSet* animation_set)
{
    using namespace wyRig;
    wyArray<RigBone> bind_pose;
    wyArray<uint32> track_map, influence_map;
    if (skeleton)
    {
        if (CreateBindPose(*skeleton, bind_pose) != RESULT_OK)
            abort(); // the load check accepted it
        static AnimationSet empty_set;
        FillBoneListArrays(*mesh_set, animation_set ? *animation_set : empty_set, *skeleton, track_map, influence_map);
    }

    RigContext* context = 0;
    NewContextParams context_params;
    context_params.m_Context = &context;
    context_params.m_MaxRigInstanceCount = 2;
    NewContext(context_params);

    uint32 events = 0;
    InstanceCreateParams params;
    RigInstance* instance = 0;
    params.m_Context = context;
    params.m_Instance = &instance;
    params.m_MeshId = mesh_set->m_MeshEntries.m_ArrayCount ? mesh_set->m_MeshEntries[0].m_Id : 0;
    const uint32 animation_count = animation_set ? animation_set->m_Animations.m_ArrayCount : 0;
    params.m_DefaultAnimation = animation_count ? animation_set->m_Animations[0].m_Id : NULL_ANIMATION;
    params.m_BindPose = &bind_pose;
    params.m_Skeleton = skeleton;
    params.m_MeshSet = mesh_set;
    params.m_AnimationSet = animation_set;
    params.m_PoseIdxToInfluence = &influence_map;
    params.m_TrackIdxToPose = &track_map;
    params.m_EventCallback = OnEvent;
    params.m_EventCBUserData1 = &events;
    if (InstanceCreate(params) != RESULT_OK)
        abort();

    if (skeleton)
    {
        for (uint32 k = 0; k < skeleton->m_Iks.m_ArrayCount; ++k)
        {
            IKTarget* target = GetIKTarget(instance, skeleton->m_Iks[k].m_Id);
            if (target && (k & 1))
            {
                target->m_Mix = 0.5f;
                target->m_Callback = Aim;
                target->m_Position = Vectormath::Aos::Vector3(1.0f, 2.0f, 0.0f);
            }
        }
    }
    const float steps[] = {0.0f, 0.016f, 0.25f, 3.0f};
    for (uint32 s = 0; s < sizeof(steps) / sizeof(steps[0]); ++s)
    {
        if (s == 2 && animation_count > 1)
            PlayAnimation(instance, animation_set->m_Animations[1].m_Id, RIG_PLAYBACK_ONCE_PINGPONG, 0.5f, 0.3f, 1.5f);
        Update(context, steps[s]);
        const uint32 count = GetVertexCount(instance);
        // Room for the larger layout, exactly: a vertex too many is caught.
        const size_t size = (size_t)count * sizeof(RigModelVertex);
        uint8* buffer = (uint8*)malloc(size ? size : 1);
        const Matrix4 identity = Matrix4::identity();
        const RigVertexFormat format = (s & 1) ? RIG_VERTEX_FORMAT_MODEL : RIG_VERTEX_FORMAT_SPINE;
        uint8* end = (uint8*)GenerateVertexData(context, instance, identity, identity, Vector4(1.0f), s == 3, format, buffer);
        const size_t vertex_size = format == RIG_VERTEX_FORMAT_MODEL ? sizeof(RigModelVertex) : sizeof(RigSpineVertex);
        if ((size_t)(end - buffer) != count * vertex_size)
            abort();
        free(buffer);
    }

    InstanceDestroyParams destroy;
    destroy.m_Context = context;
    destroy.m_Instance = instance;
    InstanceDestroy(destroy);
    DeleteContext(context);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 1u << 20)
        return 0;
    const uint32 skeleton_size = data[0] | (data[1] << 8);
    const uint32 mesh_size = data[2] | (data[3] << 8);
    if (4 + (size_t)skeleton_size + mesh_size > size)
        return 0;
    const uint8_t* skeleton_bytes = data + 4;
    const uint8_t* mesh_bytes = skeleton_bytes + skeleton_size;
    const uint8_t* animation_bytes = mesh_bytes + mesh_size;
    const uint32 animation_size = (uint32)(size - 4 - skeleton_size - mesh_size);

    void* skeleton = skeleton_size ? Decode(skeleton_bytes, skeleton_size, wyRigWBX::Skeleton::m_WBXDescriptor) : 0;
    void* mesh_set = Decode(mesh_bytes, mesh_size, wyRigWBX::MeshSet::m_WBXDescriptor);
    void* animation_set = animation_size ? Decode(animation_bytes, animation_size, wyRigWBX::AnimationSet::m_WBXDescriptor) : 0;
    const bool decoded = mesh_set && (skeleton_size == 0 || skeleton) && (animation_size == 0 || animation_set);
    if (decoded && wyRig::ValidateRigData((const wyRig::Skeleton*)skeleton, (const wyRig::MeshSet*)mesh_set,
                                          (const wyRig::AnimationSet*)animation_set) == wyRig::RESULT_OK)
        Animate((const wyRig::Skeleton*)skeleton, (const wyRig::MeshSet*)mesh_set,
                (const wyRig::AnimationSet*)animation_set);
    if (skeleton)
        wyWBX::FreeMessage(skeleton);
    if (mesh_set)
        wyWBX::FreeMessage(mesh_set);
    if (animation_set)
        wyWBX::FreeMessage(animation_set);
    return 0;
}
