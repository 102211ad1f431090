/*
 * Turns decoded rig records into the data an instance needs, and refuses records whose indices
 * would lead outside their arrays. The skeleton check is shared: CreateBindPose runs it before
 * building transforms, and ValidateRigData runs it before relying on the bone count.
 * FillBoneListArrays checks nothing itself. Its influence values stay inside the skin-matrix array
 * only for a skeleton and mesh set that ValidateRigData has accepted together. Nothing is kept
 * between calls; results go into the caller's arrays, and refusals are logged and returned.
 */
#include <wylib/log.h>

#include "rig/rig.h"

namespace wyRig
{
    using wyTransform::Transform;

    static Transform BoneTransform(const wyRigWBX::Bone& bone)
    {
        return Transform(Vector3(bone.m_Position.m_X, bone.m_Position.m_Y, bone.m_Position.m_Z),
                         Quat(bone.m_Rotation.m_X, bone.m_Rotation.m_Y, bone.m_Rotation.m_Z, bone.m_Rotation.m_W),
                         Vector3(bone.m_Scale.m_X, bone.m_Scale.m_Y, bone.m_Scale.m_Z));
    }

    // Bone 0 is the root whatever its parent says; every later bone must
    // name an earlier one, so each walk toward the root ends.
    static bool CheckSkeleton(const Skeleton& skeleton)
    {
        const uint32 count = skeleton.m_Bones.m_ArrayCount;
        // With at most 0xFFFF bones the highest index is 0xFFFE, so INVALID_BONE_PARENT can never
        // be the index of a real bone.
        if (count > MAX_BONE_COUNT)
        {
            wyLogError("Skeleton has %u bones, more than the %u supported.", count, MAX_BONE_COUNT);
            return false;
        }
        for (uint32 i = 1; i < count; ++i)
        {
            const uint32 parent = skeleton.m_Bones[i].m_Parent;
            // Equality catches a bone that is its own parent. INVALID_BONE_PARENT fails here too,
            // since it is above every possible i, so bone 0 is the only root a skeleton can have.
            if (parent >= i)
            {
                wyLogError("Bone %u names bone %u as parent; parents must be earlier bones.", i, parent);
                return false;
            }
        }
        return true;
    }

    // A single forward pass is enough, because the check guarantees that a bone's parent has a
    // lower index and is therefore finished first. A skeleton without bones succeeds and gives an
    // empty pose.
    Result CreateBindPose(const Skeleton& skeleton, wyArray<RigBone>& bind_pose)
    {
        if (!CheckSkeleton(skeleton))
        {
            // Emptied so that a reused array does not keep the bones of an earlier skeleton.
            bind_pose.SetSize(0);
            return RESULT_ERROR;
        }
        const uint32 count = skeleton.m_Bones.m_ArrayCount;
        if (bind_pose.Capacity() < count)
            bind_pose.SetCapacity(count);
        bind_pose.SetSize(count);
        for (uint32 i = 0; i < count; ++i)
        {
            const wyRigWBX::Bone& bone = skeleton.m_Bones[i];
            RigBone& out = bind_pose[i];
            out.m_LocalTransform = BoneTransform(bone);
            if (i == 0)
            {
                out.m_ModelTransform = out.m_LocalTransform;
            }
            else
            {
                // The reference into bind_pose stays good because the array got its final size
                // before the loop.
                const Transform& parent = bind_pose[bone.m_Parent].m_ModelTransform;
                out.m_ModelTransform = wyTransform::Mul(parent, out.m_LocalTransform);
                // Only the scale is replaced; position and rotation still come through the parent.
                // Under a parent scaled by 2, a bone with local scale 0.5 ends at 0.5 whatever the
                // product was. Its children build on this replaced scale.
                if (!bone.m_InheritScale)
                    out.m_ModelTransform.m_Scale = out.m_LocalTransform.m_Scale;
            }
            // Taken after the scale is settled, so that it inverts the same model transform that
            // is stored.
            out.m_InverseModelMatrix = inverse(wyTransform::ToMatrix4(out.m_ModelTransform));
            // Copied as it stands, for bone 0 as well, whose field is not checked and need not be
            // INVALID_BONE_PARENT.
            out.m_Parent = bone.m_Parent;
            out.m_Length = bone.m_Length;
        }
        return RESULT_OK;
    }

    // The maps run in opposite directions: one is indexed by list position, the other by skeleton
    // bone. For bones A, B, C and both lists holding C, A, track_idx_to_pose becomes 2, 0, NO_BONE
    // and pose_idx_to_influence becomes 1, 2, 0.
    void FillBoneListArrays(const MeshSet& mesh_set, const AnimationSet& animation_set, const Skeleton& skeleton,
                            wyArray<uint32>& track_idx_to_pose, wyArray<uint32>& pose_idx_to_influence)
    {
        const uint32 count = skeleton.m_Bones.m_ArrayCount;
        if (track_idx_to_pose.Capacity() < count)
            track_idx_to_pose.SetCapacity(count);
        if (pose_idx_to_influence.Capacity() < count)
            pose_idx_to_influence.SetCapacity(count);
        track_idx_to_pose.SetSize(count);
        pose_idx_to_influence.SetSize(count);
        // A track position whose bone the skeleton lacks must drive nothing,
        // not the root.
        for (uint32 i = 0; i < count; ++i)
            track_idx_to_pose[i] = NO_BONE;

        const uint32 track_bones = animation_set.m_BoneList.m_ArrayCount;
        const uint32 mesh_bones = mesh_set.m_BoneList.m_ArrayCount;
        for (uint32 i = 0; i < count; ++i)
        {
            const uint64 id = skeleton.m_Bones[i].m_Id;
            if (track_bones == 0)
            {
                track_idx_to_pose[i] = i;
            }
            else
            {
                for (uint32 j = 0; j < track_bones; ++j)
                {
                    // The first match ends the search, so an id repeated in the list fills only
                    // its earliest position.
                    if (animation_set.m_BoneList[j] == id)
                    {
                        // The map has one entry per skeleton bone: later
                        // positions are not entered and their tracks skipped.
                        if (j < count)
                            track_idx_to_pose[j] = i;
                        break;
                    }
                }
            }
            if (mesh_bones == 0)
            {
                pose_idx_to_influence[i] = i;
            }
            else
            {
                // A bone missing from the mesh list falls back to the last skeleton index, which
                // is within the matrix count because that count is never below the bone count. The
                // loop runs only when count is at least 1, so the subtraction cannot wrap.
                uint32 influence = count - 1;
                for (uint32 j = 0; j < mesh_bones; ++j)
                {
                    if (mesh_set.m_BoneList[j] == id)
                    {
                        influence = j;
                        break;
                    }
                }
                pose_idx_to_influence[i] = influence;
            }
        }
    }

    // The limit is exclusive: a limit of 0 refuses any index, while an empty index array passes.
    static bool CheckIndices(const wyWBX::RepeatedField<uint32>& indices, uint32 limit, const char* what, uint32 mesh)
    {
        for (uint32 k = 0; k < indices.m_ArrayCount; ++k)
        {
            if (indices.m_Data[k] >= limit)
            {
                wyLogError("Mesh %u: %s[%u] = %u is out of range (%u).", mesh, what, k, indices.m_Data[k], limit);
                return false;
            }
        }
        return true;
    }

    static bool CheckMesh(const wyRigWBX::Mesh& mesh, uint32 mesh_index, uint32 max_bone_count)
    {
        // Three floats make a vertex and a remainder is dropped: 7 values count as 2 vertices, so
        // index 2 is refused.
        const uint32 vertex_count = mesh.m_Positions.m_ArrayCount / 3;
        const uint32 index_count = mesh.m_Indices.m_ArrayCount;
        if (!CheckIndices(mesh.m_Indices, vertex_count, "indices", mesh_index))
            return false;
        // Weights are looked at only when there are bone indices; a mesh without them passes as
        // unskinned.
        if (mesh.m_BoneIndices.m_ArrayCount != 0)
        {
            if (mesh.m_BoneIndices.m_ArrayCount < 4 * vertex_count || mesh.m_Weights.m_ArrayCount < 4 * vertex_count)
            {
                wyLogError("Mesh %u: %u vertices need 4 weights and 4 bone indices each.", mesh_index, vertex_count);
                return false;
            }
            if (!CheckIndices(mesh.m_BoneIndices, max_bone_count, "bone_indices", mesh_index))
                return false;
        }
        // With their own indices, texture coordinates are counted per index and may be fewer than
        // the vertices. Otherwise they are per vertex and must cover all of them; having none at
        // all is accepted.
        if (mesh.m_Texcoord0Indices.m_ArrayCount != 0)
        {
            if (mesh.m_Texcoord0Indices.m_ArrayCount != index_count)
            {
                wyLogError("Mesh %u: texcoord0_indices must have one entry per index.", mesh_index);
                return false;
            }
            if (!CheckIndices(mesh.m_Texcoord0Indices, mesh.m_Texcoord0.m_ArrayCount / 2, "texcoord0_indices", mesh_index))
                return false;
        }
        else if (mesh.m_Texcoord0.m_ArrayCount != 0 && mesh.m_Texcoord0.m_ArrayCount < 2 * vertex_count)
        {
            wyLogError("Mesh %u: texcoord0 must have 2 values per vertex.", mesh_index);
            return false;
        }
        if (mesh.m_NormalsIndices.m_ArrayCount != 0)
        {
            if (mesh.m_NormalsIndices.m_ArrayCount != index_count)
            {
                wyLogError("Mesh %u: normals_indices must have one entry per index.", mesh_index);
                return false;
            }
            if (!CheckIndices(mesh.m_NormalsIndices, mesh.m_Normals.m_ArrayCount / 3, "normals_indices", mesh_index))
                return false;
        }
        return true;
    }

    Result ValidateRigData(const Skeleton* skeleton, const MeshSet* mesh_set, const AnimationSet* animation_set)
    {
        if (mesh_set == 0)
        {
            wyLogError("A rig needs a mesh set.");
            return RESULT_ERROR;
        }
        // Stays 0 without a skeleton, which leaves the mesh set's own maximum as the matrix count.
        uint32 bone_count = 0;
        if (skeleton)
        {
            if (!CheckSkeleton(*skeleton))
                return RESULT_ERROR;
            bone_count = skeleton->m_Bones.m_ArrayCount;
            for (uint32 k = 0; k < skeleton->m_Iks.m_ArrayCount; ++k)
            {
                const wyRigWBX::IK& ik = skeleton->m_Iks[k];
                if (ik.m_Parent >= bone_count || ik.m_Child >= bone_count || ik.m_Target >= bone_count)
                {
                    wyLogError("IK constraint %u names a bone out of range (%u bones).", k, bone_count);
                    return RESULT_ERROR;
                }
            }
        }
        if (mesh_set->m_MaxBoneCount > MAX_BONE_COUNT)
        {
            wyLogError("Mesh set max_bone_count %u is above the %u supported.", mesh_set->m_MaxBoneCount, MAX_BONE_COUNT);
            return RESULT_ERROR;
        }
        // The skin-matrix array's size: every influence must land inside it.
        const uint32 max_bone_count = bone_count > mesh_set->m_MaxBoneCount ? bone_count : mesh_set->m_MaxBoneCount;
        // FillBoneListArrays hands out positions in this list as skin-matrix indices, so the list
        // may not be longer than the matrix array.
        if (mesh_set->m_BoneList.m_ArrayCount > max_bone_count)
        {
            wyLogError("Mesh set bone_list has %u bones, more than its %u skin matrices.",
                       mesh_set->m_BoneList.m_ArrayCount, max_bone_count);
            return RESULT_ERROR;
        }
        for (uint32 e = 0; e < mesh_set->m_MeshEntries.m_ArrayCount; ++e)
        {
            const wyRigWBX::MeshEntry& entry = mesh_set->m_MeshEntries[e];
            for (uint32 m = 0; m < entry.m_Meshes.m_ArrayCount; ++m)
                if (!CheckMesh(entry.m_Meshes[m], m, max_bone_count))
                    return RESULT_ERROR;
        }
        if (animation_set)
        {
            // Bone tracks index the animation set's bone list (the skeleton's
            // bones when the list is empty); IK tracks the skeleton's constraints.
            const uint32 track_bones = animation_set->m_BoneList.m_ArrayCount ? animation_set->m_BoneList.m_ArrayCount
                                                                               : bone_count;
            // Without a skeleton any IK track is refused, and so is any bone track when the
            // animation set's bone list is empty as well, because both limits are then 0.
            const uint32 ik_count = skeleton ? skeleton->m_Iks.m_ArrayCount : 0;
            for (uint32 a = 0; a < animation_set->m_Animations.m_ArrayCount; ++a)
            {
                const RigAnimation& animation = animation_set->m_Animations[a];
                for (uint32 t = 0; t < animation.m_Tracks.m_ArrayCount; ++t)
                {
                    if (animation.m_Tracks[t].m_BoneIndex >= track_bones)
                    {
                        wyLogError("Animation %u, track %u: bone_index %u is out of range (%u).", a, t,
                                   animation.m_Tracks[t].m_BoneIndex, track_bones);
                        return RESULT_ERROR;
                    }
                }
                for (uint32 t = 0; t < animation.m_IkTracks.m_ArrayCount; ++t)
                {
                    if (animation.m_IkTracks[t].m_IkIndex >= ik_count)
                    {
                        wyLogError("Animation %u, IK track %u: ik_index %u is out of range (%u).", a, t,
                                   animation.m_IkTracks[t].m_IkIndex, ik_count);
                        return RESULT_ERROR;
                    }
                }
            }
        }
        return RESULT_OK;
    }
}
