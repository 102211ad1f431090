/*
 * Turns an instance's pose and meshes into a flat vertex list for drawing. UpdateMeshProperties
 * takes each mesh's colour, order and visibility from the mesh entry and switches rendering on or
 * off; GetVertexCount then tells how many vertices to make room for, and GenerateVertexData writes
 * that many. Before its mesh loop, GenerateVertexData has ComputeSkinMatrices and ComputeDrawOrder
 * fill scratch arrays that live in the RigContext. Instances of one context share that scratch, so
 * their vertex data must be generated one after another, not in parallel.
 */
#include <math.h>
#include <string.h>

#include "rig/rig_private.h"

namespace wyRig
{
    using wyTransform::Transform;

    // Overwrites m_MeshProperties with the values stored in the mesh entry, dropping whatever an
    // animation wrote there. It has to run again when m_MeshEntry changes, because the functions
    // below use one index for both the properties and the entry's meshes.
    void UpdateMeshProperties(RigInstance* instance)
    {
        // Stays 0 on the early return and becomes 1 only after each mesh has its properties.
        instance->m_DoRender = 0;
        const wyRigWBX::MeshEntry* entry = instance->m_MeshEntry;
        if (entry == 0)
        {
            instance->m_MeshProperties.SetSize(0);
            return;
        }
        const uint32 count = entry->m_Meshes.m_ArrayCount;
        instance->m_MeshProperties.SetSize(count);
        for (uint32 m = 0; m < count; ++m)
        {
            const wyRigWBX::Mesh& mesh = entry->m_Meshes[m];
            MeshProperties& properties = instance->m_MeshProperties[m];
            // A colour list shorter than four values is padded with 1.
            for (uint32 c = 0; c < 4; ++c)
                properties.m_Color[c] = c < mesh.m_Color.m_ArrayCount ? mesh.m_Color.m_Data[c] : 1.0f;
            properties.m_Order = mesh.m_DrawOrder;
            properties.m_Visible = mesh.m_Visible;
        }
        instance->m_DoRender = 1;
    }

    // Counts indices, not positions, since GenerateVertexData writes one unshared vertex per
    // index. A visible quad of 4 positions and 6 indices adds 6, a hidden mesh adds 0.
    uint32 GetVertexCount(RigInstance* instance)
    {
        if (instance->m_MeshEntry == 0 || !instance->m_DoRender)
            return 0;
        uint32 count = 0;
        const uint32 n = instance->m_MeshProperties.Size();
        for (uint32 m = 0; m < n; ++m)
            if (instance->m_MeshProperties[m].m_Visible)
                count += instance->m_MeshEntry->m_Meshes[m].m_Indices.m_ArrayCount;
        return count;
    }

    // Moved meshes, those whose m_Order differs from their own index, claim their slots first; the
    // others then fill the free slots in mesh order. With m_Order {2, 1, 2}, mesh 0 claims slot 2,
    // then meshes 1 and 2 take slots 0 and 1, giving {1, 2, 0}. Both order and seen need room for
    // one entry per mesh.
    void ComputeDrawOrder(const wyArray<MeshProperties>& properties, uint32* order, uint32* seen)
    {
        const uint32 n = properties.Size();
        for (uint32 i = 0; i < n; ++i)
            order[i] = i;
        if (n <= 1)
            return;
        bool valid = true;
        for (uint32 i = 0; i < n && valid; ++i)
        {
            const uint32 slot = properties[i].m_Order;
            if (slot == i)
                continue;
            if (slot >= n)
                valid = false;
            else
                order[slot] = i;
        }
        // A slot is free while it still holds its own number: a moved mesh never writes its own
        // index into the slot of that number. k only moves forward, so a slot filled here is not
        // looked at again.
        uint32 k = 0;
        for (uint32 i = 0; i < n && valid; ++i)
        {
            if (properties[i].m_Order != i)
                continue;
            while (k < n && order[k] != k)
                ++k;
            if (k >= n)
            {
                valid = false;
                break;
            }
            order[k++] = i;
        }
        // Moved meshes landing on one slot leave another mesh drawn twice and
        // more vertices than counted: such orders draw in mesh order instead.
        if (valid)
        {
            // With m_Order {2, 2, 2}, meshes 0 and 1 both claim slot 2 and order ends as {2, 1,
            // 1}; the second 1 is found here and the identity is restored. Clearing seen first
            // lets the caller pass an uninitialised array.
            memset(seen, 0, n * sizeof(uint32));
            for (uint32 j = 0; j < n && valid; ++j)
            {
                if (seen[order[j]])
                    valid = false;
                seen[order[j]] = 1;
            }
        }
        if (!valid)
            for (uint32 i = 0; i < n; ++i)
                order[i] = i;
    }

    // Sets the size to exactly what this call needs but reallocates only when the capacity is too
    // small. Old contents are not cleared, so callers must write an element before reading it.
    template <typename T>
    static void GrowScratch(wyArray<T>& scratch, uint32 size)
    {
        if (scratch.Capacity() < size)
            scratch.SetCapacity(size);
        scratch.SetSize(size);
    }

    // Column i of m's upper 3x3 divided by its length (a zero column stays).
    static Matrix4 WithoutScale(Matrix4 m)
    {
        for (uint32 i = 0; i < 3; ++i)
        {
            // The length comes from x, y and z alone; the translation column is outside the loop
            // and keeps its value.
            Vector4 column = m.getCol(i);
            const float len = length(column.getXYZ());
            if (len > 0.0f)
                m.setCol(i, column / len);
        }
        return m;
    }

    // Skin matrices of the pose into the context's scratch; false when the
    // instance has nothing to skin with.
    static bool ComputeSkinMatrices(RigContext* context, RigInstance* instance)
    {
        const Skeleton* skeleton = instance->m_Skeleton;
        const wyArray<Transform>& pose = instance->m_Pose;
        const uint32 bone_count = pose.Size();
        // The bind pose is indexed with pose indices below, so both must have the same number of
        // bones.
        if (skeleton == 0 || bone_count == 0 || instance->m_BindPose == 0 || instance->m_BindPose->Size() != bone_count)
            return false;
        const wyArray<RigBone>& bind_pose = *instance->m_BindPose;

        wyArray<Matrix4>& skin = context->m_ScratchSkinMatrices;
        // Mesh bone indices may run past the skeleton's own bones, up to m_MaxBoneCount, so the
        // larger of the two counts sizes the array.
        const uint32 skin_count = instance->m_MaxBoneCount > bone_count ? instance->m_MaxBoneCount : bone_count;
        const uint32 old_size = skin.Size();
        if (old_size < skin_count)
        {
            GrowScratch(skin, skin_count);
            // The last loop writes only the slots that bones map to, so the slots added by this
            // growth need a defined value first.
            for (uint32 i = old_size; i < skin_count; ++i)
                skin[i] = Matrix4::identity();
        }
        wyArray<Matrix4>& bones = context->m_ScratchBoneMatrices;
        GrowScratch(bones, bone_count);

        if (!skeleton->m_LocalBoneScaling)
        {
            // Bones are composed in one forward pass, which works only because a parent comes
            // before its children and its model matrix is already final.
            for (uint32 i = 0; i < bone_count; ++i)
            {
                const Matrix4 local = wyTransform::ToMatrix4(pose[i]);
                const uint32 q = bind_pose[i].m_Parent;
                // Bone 0, or a parent index not below i such as the 0xFFFF of a root, means there
                // is no parent to compose with.
                if (i == 0 || q >= i)
                {
                    bones[i] = local;
                    continue;
                }
                // Without inherited scale the parent's axes are unit length;
                // its translation still carries the parent's scale.
                const Matrix4 parent = skeleton->m_Bones[i].m_InheritScale ? bones[q] : WithoutScale(bones[q]);
                bones[i] = parent * local;
            }
        }
        else
        {
            // Here whole transforms are composed instead of matrices, and the conversion to a
            // matrix comes last.
            wyArray<Transform>& transforms = context->m_ScratchBoneTransforms;
            GrowScratch(transforms, bone_count);
            for (uint32 i = 0; i < bone_count; ++i)
            {
                const uint32 q = bind_pose[i].m_Parent;
                if (i == 0 || q >= i)
                {
                    transforms[i] = pose[i];
                }
                else
                {
                    transforms[i] = wyTransform::Mul(transforms[q], pose[i]);
                    // Only the scale is replaced by the bone's own; the rotation and translation
                    // composed with the parent remain.
                    if (!skeleton->m_Bones[i].m_InheritScale)
                        transforms[i].m_Scale = pose[i].m_Scale;
                }
                bones[i] = wyTransform::ToMatrix4(transforms[i]);
            }
        }

        // No influence map (a skeleton without animations) is the identity.
        const wyArray<uint32>* influence = instance->m_PoseIdxToInfluence;
        const bool identity = influence == 0 || influence->Size() == 0;
        for (uint32 i = 0; i < bone_count; ++i)
        {
            // A bone beyond the end of the map gets skin_count, which the next test rejects, so it
            // writes no matrix.
            const uint32 index = identity ? i : (i < influence->Size() ? (*influence)[i] : skin_count);
            // The inverse bind matrix takes a vertex from model space to the bone's space, and the
            // posed bone takes it back. A bone still in its bind pose therefore yields about the
            // identity and leaves its vertices in place.
            if (index < skin_count)
                skin[index] = bones[i] * bind_pose[i].m_InverseModelMatrix;
        }
        return true;
    }

    static inline float Clamp01(float v)
    {
        // NaN falls to 0: the byte conversion below must stay defined.
        return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    }

    // Writes the visible meshes in draw order and returns the position just past the last byte
    // written, or buffer itself when nothing is drawn. The buffer must hold GetVertexCount
    // vertices of the chosen format, because no bound is checked here.
    void* GenerateVertexData(RigContext* context, RigInstance* instance, const Matrix4& model_matrix,
                             const Matrix4& normal_matrix, Vector4 color, bool premultiply_alpha,
                             RigVertexFormat vertex_format, void* buffer)
    {
        const wyRigWBX::MeshEntry* entry = instance->m_MeshEntry;
        if (entry == 0 || !instance->m_DoRender)
            return buffer;
        const wyArray<MeshProperties>& properties = instance->m_MeshProperties;
        const uint32 n = properties.Size();
        if (n == 0 || (n == 1 && !properties[0].m_Visible))
            return buffer;

        const bool skinning = ComputeSkinMatrices(context, instance);
        const wyArray<Matrix4>& skin = context->m_ScratchSkinMatrices;
        // When skinning is impossible the meshes are still drawn, at their unskinned positions.
        const uint32 skin_count = skinning ? skin.Size() : 0;

        GrowScratch(context->m_ScratchDrawOrder, n);
        GrowScratch(context->m_ScratchDrawOrderSeen, n);
        uint32* order = context->m_ScratchDrawOrder.Begin();
        ComputeDrawOrder(properties, order, context->m_ScratchDrawOrderSeen.Begin());

        uint8* out = (uint8*)buffer;
        for (uint32 j = 0; j < n; ++j)
        {
            const uint32 m = order[j];
            const MeshProperties& mesh_properties = properties[m];
            if (!mesh_properties.m_Visible)
                continue;
            const wyRigWBX::Mesh& mesh = entry->m_Meshes[m];
            const uint32 vertex_count = mesh.m_Positions.m_ArrayCount / 3;
            // Each vertex owns four consecutive weights and bone indices, so both arrays must
            // cover all vertices before the loops below may index them.
            const bool skinned = skinning && mesh.m_BoneIndices.m_ArrayCount >= 4 * vertex_count &&
                                 mesh.m_Weights.m_ArrayCount >= 4 * vertex_count && mesh.m_BoneIndices.m_ArrayCount > 0;

            // Positions, skinned and in world space, once per vertex.
            GrowScratch(context->m_ScratchPositions, vertex_count);
            Vector4* positions = context->m_ScratchPositions.Begin();
            const float* p = mesh.m_Positions.m_Data;
            for (uint32 v = 0; v < vertex_count; ++v)
            {
                const Point3 position(p[3 * v], p[3 * v + 1], p[3 * v + 2]);
                Point3 skinned_position = position;
                if (skinned)
                {
                    Vector4 sum(0.0f);
                    for (uint32 w = 0; w < 4; ++w)
                    {
                        const float weight = mesh.m_Weights.m_Data[4 * v + w];
                        // The first zero weight ends the list: weights {0.5, 0, 0.5, 0} would use
                        // only the first. A vertex whose first weight is 0 ends up at the model
                        // origin.
                        if (weight == 0.0f)
                            break;
                        const uint32 bone = mesh.m_BoneIndices.m_Data[4 * v + w];
                        if (bone < skin_count)
                            sum += (skin[bone] * position) * weight;
                    }
                    skinned_position = Point3(sum.getXYZ());
                }
                positions[v] = model_matrix * skinned_position;
            }

            float tint[4];
            for (uint32 c = 0; c < 4; ++c)
                tint[c] = mesh_properties.m_Color[c];
            // A mesh colour of (1, 0.5, 0, 0.5) becomes a tint of (0.5, 0.25, 0, 0.5) before it is
            // multiplied by color.
            if (premultiply_alpha)
                for (uint32 c = 0; c < 3; ++c)
                    tint[c] *= mesh_properties.m_Color[3];
            uint8 rgba[4];
            // The conversion truncates: 0.5 gives 127.5 and is stored as 127. Clamping comes first
            // because a product above 1 would not fit in a byte.
            for (uint32 c = 0; c < 4; ++c)
                rgba[c] = (uint8)(Clamp01(tint[c] * color[c]) * 255.0f);

            const bool normals = vertex_format == RIG_VERTEX_FORMAT_MODEL && mesh.m_NormalsIndices.m_ArrayCount > 0;
            const uint32 index_count = mesh.m_Indices.m_ArrayCount;
            const uint32 texcoord_count = mesh.m_Texcoord0.m_ArrayCount / 2;
            const bool texcoord_indices = mesh.m_Texcoord0Indices.m_ArrayCount > 0;
            for (uint32 k = 0; k < index_count; ++k)
            {
                // An index at or past vertex_count takes the translation column of model_matrix,
                // which is where the model's origin lands.
                uint32 vi = mesh.m_Indices.m_Data[k];
                // Checked at load; a stray index reads vertex 0's slot, never past it.
                const Vector4 position = vi < vertex_count ? positions[vi] : model_matrix.getCol3();
                // Without separate texcoord indices the position index is used; a texcoord index
                // list that is too short falls back to entry 0.
                uint32 ti = texcoord_indices ? (k < mesh.m_Texcoord0Indices.m_ArrayCount ? mesh.m_Texcoord0Indices.m_Data[k] : 0) : vi;
                float u = 0.0f, v = 0.0f;
                if (ti < texcoord_count)
                {
                    u = mesh.m_Texcoord0.m_Data[2 * ti];
                    v = mesh.m_Texcoord0.m_Data[2 * ti + 1];
                }
                if (vertex_format == RIG_VERTEX_FORMAT_SPINE)
                {
                    RigSpineVertex vertex;
                    vertex.x = position.getX();
                    vertex.y = position.getY();
                    vertex.z = position.getZ();
                    vertex.u = u;
                    vertex.v = v;
                    vertex.r = rgba[0];
                    vertex.g = rgba[1];
                    vertex.b = rgba[2];
                    vertex.a = rgba[3];
                    // Copying bytes keeps the write valid whatever the alignment of buffer.
                    memcpy(out, &vertex, sizeof(vertex));
                    out += sizeof(vertex);
                }
                else
                {
                    // A mesh without normals keeps this constant, which normal_matrix does not
                    // touch.
                    Vector3 normal(0.0f, 0.0f, 1.0f);
                    if (normals)
                    {
                        const uint32 ni = k < mesh.m_NormalsIndices.m_ArrayCount ? mesh.m_NormalsIndices.m_Data[k] : 0;
                        Vector3 source(0.0f);
                        if (ni < mesh.m_Normals.m_ArrayCount / 3)
                            source = Vector3(mesh.m_Normals.m_Data[3 * ni], mesh.m_Normals.m_Data[3 * ni + 1],
                                             mesh.m_Normals.m_Data[3 * ni + 2]);
                        // The normal is looked up by index position k, but its weights belong to
                        // the vertex vi, whose range has to be checked again here.
                        if (skinned && vi < vertex_count)
                        {
                            Vector3 sum(0.0f);
                            for (uint32 w = 0; w < 4; ++w)
                            {
                                const float weight = mesh.m_Weights.m_Data[4 * vi + w];
                                if (weight == 0.0f)
                                    break;
                                const uint32 bone = mesh.m_BoneIndices.m_Data[4 * vi + w];
                                if (bone < skin_count)
                                    sum += (skin[bone] * source).getXYZ() * weight; // direction: w = 0
                            }
                            source = sum;
                        }
                        normal = (normal_matrix * source).getXYZ();
                    }
                    RigModelVertex vertex;
                    vertex.x = position.getX();
                    vertex.y = position.getY();
                    vertex.z = position.getZ();
                    // Texture coordinates are stored as 16-bit fractions, so 0.5 becomes 32767 and
                    // values outside 0 to 1 are cut to the nearest end.
                    vertex.u = (uint16)(Clamp01(u) * 65535.0f);
                    vertex.v = (uint16)(Clamp01(v) * 65535.0f);
                    vertex.nx = normal.getX();
                    vertex.ny = normal.getY();
                    vertex.nz = normal.getZ();
                    memcpy(out, &vertex, sizeof(vertex));
                    out += sizeof(vertex);
                }
            }
        }
        return out;
    }
}
