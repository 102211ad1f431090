// The instance hierarchy (parent links, child chains, the level index) and
// the world transforms computed level by level from the roots down.
#include <math.h>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/trig_lookup.h>
#include <wylib/wyassert.h>

#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    using Vectormath::Aos::Matrix3;
    using Vectormath::Aos::Vector4;

    // Keeps the parent and sibling links, m_Depth and the per-level index arrays in step, and
    // computes world matrices from them. SetParent checks a move first, then relinks the child and
    // shifts its subtree between levels. UpdateTransforms depends on that bookkeeping: it walks
    // the levels from 0 down, so a parent's entry in m_WorldTransforms is finished before a child
    // reads it. The setters write local values only, so the world getters return the last computed
    // matrix until the next computation.
    static inline Instance* At(Collection* c, uint32 index)
    {
        return c->m_Instances[index];
    }

    // Files the instance under its current m_Depth, so the depth must be set before the call. The
    // position is stored in m_LevelIndex, which lets EraseSwapLevelIndex find the entry without a
    // search.
    void InsertInstanceInLevelIndex(Collection* collection, Instance* instance)
    {
        wyArray<uint16>& level = collection->m_LevelIndices[instance->m_Depth];
        if (level.Full())
        {
            uint32 capacity = level.Capacity();
            // Grows by 10 while small and by half later: 0, 10, 20, 30, 45 and so on, cut to
            // m_MaxInstances.
            uint32 grow = capacity < 20 ? 10 : capacity / 2;
            uint32 next = capacity + grow;
            if (next > collection->m_MaxInstances)
                next = collection->m_MaxInstances;
            WY_ASSERT(next > capacity); // a level never holds more than the capacity
            level.SetCapacity(next);
        }
        instance->m_LevelIndex = level.Size();
        level.Push((uint16)instance->m_Index);
    }

    // Must run while m_Depth still names the level that holds the instance. The last entry fills
    // the gap, so order within a level is not kept: erasing 4 from 4, 7, 9 leaves 9, 7.
    void EraseSwapLevelIndex(Collection* collection, Instance* instance)
    {
        wyArray<uint16>& level = collection->m_LevelIndices[instance->m_Depth];
        uint32 pos = instance->m_LevelIndex;
        WY_ASSERT(pos < level.Size() && level[pos] == instance->m_Index);
        uint16 moved = level.Back();
        level[pos] = moved;
        // The moved instance has to learn its new position, or its own later removal would hit the
        // wrong entry. When the erased entry is itself the last, this rewrites the same value and
        // Pop removes it.
        At(collection, moved)->m_LevelIndex = pos;
        level.Pop();
    }

    void Unlink(Collection* collection, Instance* instance)
    {
        if (instance->m_Parent != INVALID_INSTANCE_INDEX)
        {
            Instance* parent = At(collection, instance->m_Parent);
            if (parent->m_FirstChildIndex == instance->m_Index)
                parent->m_FirstChildIndex = instance->m_SiblingIndex;
            else
            {
                // Siblings are linked forwards only, so the predecessor has to be searched for
                // from the first child.
                Instance* prev = At(collection, parent->m_FirstChildIndex);
                while (prev->m_SiblingIndex != instance->m_Index)
                {
                    // The chain ended without the instance, which means that its m_Parent and the
                    // parent's chain disagree.
                    WY_ASSERT(prev->m_SiblingIndex != INVALID_INSTANCE_INDEX);
                    prev = At(collection, prev->m_SiblingIndex);
                }
                prev->m_SiblingIndex = instance->m_SiblingIndex;
            }
        }
        // Cleared only now, because the code above still needs the sibling link to close the gap
        // in the chain.
        instance->m_SiblingIndex = INVALID_INSTANCE_INDEX;
        instance->m_Parent = INVALID_INSTANCE_INDEX;
    }

    // Shifts all descendants of instance by delta levels, but not instance itself, whose depth the
    // caller handles. The parent and sibling links stay as they are.
    static void MoveAll(Collection* collection, Instance* instance, int delta)
    {
        uint32 child = instance->m_FirstChildIndex;
        while (child != INVALID_INSTANCE_INDEX)
        {
            Instance* c = At(collection, child);
            MoveAll(collection, c, delta);
            // The order matters: the erase needs the old depth and the insert needs the new one.
            EraseSwapLevelIndex(collection, c);
            // A descendant is at depth 1 or more, so a step of -1 does not go below 0.
            c->m_Depth = (uint32)((int)c->m_Depth + delta);
            InsertInstanceInLevelIndex(collection, c);
            child = c->m_SiblingIndex;
        }
    }

    void MoveAllUp(Collection* collection, Instance* instance)
    {
        MoveAll(collection, instance, -1);
    }

    void MoveAllDown(Collection* collection, Instance* instance)
    {
        MoveAll(collection, instance, 1);
    }

    // Levels below instance in its subtree (0 for a leaf).
    static uint32 SubtreeHeight(Collection* collection, Instance* instance)
    {
        uint32 height = 0;
        for (uint32 child = instance->m_FirstChildIndex; child != INVALID_INSTANCE_INDEX;)
        {
            Instance* c = At(collection, child);
            // The 1 counts the child's own level: a child without children gives 1, and one with a
            // grandchild gives 2.
            uint32 h = 1 + SubtreeHeight(collection, c);
            if (h > height)
                height = h;
            child = c->m_SiblingIndex;
        }
        return height;
    }

    // Makes child the first in parent's chain, or a root when parent is null. Every refusal comes
    // before the first change, so a failed call leaves the hierarchy as it was. World matrices are
    // not touched; the caller or the next update brings them up to date.
    Result SetParent(Instance* child, Instance* parent)
    {
        Collection* collection = child->m_Collection;
        const uint32 max_depth = MAX_HIERARCHICAL_DEPTH - 1;
        if (parent)
        {
            WY_ASSERT(parent->m_Collection == collection); // one collection
            if (parent->m_Depth >= max_depth)
            {
                wyLogError("Unable to set parent to child. Parent at maximum depth %d", max_depth);
                return RESULT_MAXIMUM_HIERARCHICAL_DEPTH;
            }
            // Climbs from parent to its root. Starting at parent itself also refuses making an
            // instance its own parent; a cycle would keep walks like this one from ending.
            for (Instance* p = parent;;)
            {
                if (p == child)
                {
                    wyLogError("Unable to set parent to child. Child is present in tree above parent. Unsupported");
                    return RESULT_INVALID_OPERATION;
                }
                if (p->m_Parent == INVALID_INSTANCE_INDEX)
                    break;
                p = At(collection, p->m_Parent);
            }
            // The moved subtree must stay within the deepest level too.
            if (parent->m_Depth + 1 + SubtreeHeight(collection, child) > max_depth)
            {
                wyLogError("Unable to set parent to child. The child's subtree would reach below the maximum depth %d",
                           max_depth);
                return RESULT_MAXIMUM_HIERARCHICAL_DEPTH;
            }
        }
        else if (child->m_Parent == INVALID_INSTANCE_INDEX)
        {
            // A root that is to become a root is already in place.
            return RESULT_OK;
        }

        if (child->m_Parent != INVALID_INSTANCE_INDEX)
            Unlink(collection, child);
        // Done before m_Depth is overwritten below, since the depth selects the level array to
        // erase from.
        EraseSwapLevelIndex(collection, child);

        int old_depth = (int)child->m_Depth;
        if (parent)
        {
            // The old first child becomes the sibling of the new one, so it must be read before
            // m_FirstChildIndex is replaced.
            child->m_SiblingIndex = parent->m_FirstChildIndex;
            parent->m_FirstChildIndex = child->m_Index;
            child->m_Parent = parent->m_Index;
            child->m_Depth = parent->m_Depth + 1;
        }
        else
        {
            child->m_Parent = INVALID_INSTANCE_INDEX;
            child->m_Depth = 0;
        }
        InsertInstanceInLevelIndex(collection, child);
        // The subtree follows one level per pass: a root put under a parent at depth 2 goes from 0
        // to 3, so MoveAllDown runs three times. At most one of the two loops does anything.
        int change = (int)child->m_Depth - old_depth;
        for (; change > 0; --change)
            MoveAllDown(collection, child);
        for (; change < 0; ++change)
            MoveAllUp(collection, child);
        return RESULT_OK;
    }

    Instance* GetParent(Instance* instance)
    {
        if (instance->m_Parent == INVALID_INSTANCE_INDEX)
            return 0;
        return At(instance->m_Collection, instance->m_Parent);
    }

    uint32 GetDepth(Instance* instance)
    {
        return instance->m_Depth;
    }

    // Walks the chain on each call, so the cost grows with the number of children. Grandchildren
    // are not counted.
    uint32 GetChildCount(Instance* instance)
    {
        Collection* collection = instance->m_Collection;
        uint32 count = 0;
        for (uint32 child = instance->m_FirstChildIndex; child != INVALID_INSTANCE_INDEX;
             child = At(collection, child)->m_SiblingIndex)
            ++count;
        return count;
    }

    // True for the direct parent only, not for a more distant ancestor. It compares indices, so
    // both instances must belong to the same collection.
    bool IsChildOf(Instance* child, Instance* parent)
    {
        return child->m_Parent != INVALID_INSTANCE_INDEX && child->m_Parent == parent->m_Index;
    }

    void SetPosition(Instance* instance, const Point3& position) { instance->m_Position = position; }
    void SetRotation(Instance* instance, const Quat& rotation) { instance->m_Rotation = rotation; }
    void SetScale(Instance* instance, float scale) { instance->m_Scale = Vector3(scale); }
    void SetScale(Instance* instance, const Vector3& scale) { instance->m_Scale = scale; }
    // Stored in degrees; the rotation follows when RefreshEuler sees the change in the next
    // UpdateTransforms.
    void SetEulerRotation(Instance* instance, const Vector3& degrees) { instance->m_EulerRotation = degrees; }
    Point3 GetPosition(Instance* instance) { return instance->m_Position; }
    Quat GetRotation(Instance* instance) { return instance->m_Rotation; }
    Vector3 GetScale(Instance* instance) { return instance->m_Scale; }
    Vector3 GetEulerRotation(Instance* instance) { return instance->m_EulerRotation; }

    // Reduces the three local factors to the smallest: (1, 2, 3) gives 1. GetWorldUniformScale
    // takes the largest instead.
    float GetUniformScale(Instance* instance)
    {
        const Vector3& s = instance->m_Scale;
        return fminf(s.getX(), fminf(s.getY(), s.getZ()));
    }

    // Refers to the collection's own array, so the value seen through the reference changes when
    // the matrix is recomputed.
    const Matrix4& GetWorldMatrix(Instance* instance)
    {
        return instance->m_Collection->m_WorldTransforms[instance->m_Index];
    }

    Point3 GetWorldPosition(Instance* instance)
    {
        return Point3(GetWorldMatrix(instance).getTranslation());
    }

    // Measures the lengths of the matrix axes, so the result is never negative: a root scaled by
    // -2 along x reports 2.
    Vector3 GetWorldScale(Instance* instance)
    {
        const Matrix4& m = GetWorldMatrix(instance);
        return Vector3(length(m.getCol0().getXYZ()), length(m.getCol1().getXYZ()), length(m.getCol2().getXYZ()));
    }

    float GetWorldUniformScale(Instance* instance)
    {
        Vector3 s = GetWorldScale(instance);
        return fmaxf(s.getX(), fmaxf(s.getY(), s.getZ()));
    }

    Quat GetWorldRotation(Instance* instance)
    {
        return Quat(GetWorldMatrix(instance).getUpper3x3());
    }

    wyTransform::Transform GetWorldTransform(Instance* instance)
    {
        return wyTransform::ToTransform(GetWorldMatrix(instance));
    }

    bool ScaleAlongZ(Instance* instance) { return instance->m_ScaleAlongZ != 0; }
    void SetScaleAlongZ(Instance* instance, bool scale_along_z) { instance->m_ScaleAlongZ = scale_along_z ? 1 : 0; }
    // Stored inverted, so a cleared bit means that the scale is inherited.
    void SetInheritScale(Instance* instance, bool inherit) { instance->m_NoInheritScale = inherit ? 0 : 1; }
    void SetBone(Instance* instance, bool bone) { instance->m_Bone = bone ? 1 : 0; }
    bool IsBone(Instance* instance) { return instance->m_Bone != 0; }

    // Walks the chain from first through its siblings, skipping non-bones
    // with their subtrees, descending into each bone while transforms remain.
    static uint32 SetBoneTransformsChain(Collection* c, uint32 first, const wyTransform::Transform* transforms,
                                         uint32 count)
    {
        uint32 used = 0;
        // Stops at the end of the chain or when the transforms run out, whichever comes first;
        // bones not reached keep their transforms.
        for (uint32 index = first; index != INVALID_INSTANCE_INDEX && used < count;)
        {
            Instance* instance = At(c, index);
            if (instance->m_Bone)
            {
                // A bone takes its transform before its children do, and they before its next
                // sibling. For bone A with child B and sibling C, the transforms go to A, B, C.
                const wyTransform::Transform& t = transforms[used++];
                instance->m_Rotation = t.m_Rotation;
                instance->m_Position = Point3(t.m_Translation);
                instance->m_Scale = t.m_Scale;
                // The recursion gets only the unused rest and returns how many it took, so the
                // sibling continues after them.
                if (used < count)
                    used += SetBoneTransformsChain(c, instance->m_FirstChildIndex, transforms + used, count - used);
            }
            index = instance->m_SiblingIndex;
        }
        return used;
    }

    // Starts at first and goes on through its later siblings. Returns the number of transforms
    // used, which is below count when there are fewer bones.
    uint32 SetBoneTransforms(Instance* first, const wyTransform::Transform* transforms, uint32 count)
    {
        if (count == 0)
            return 0;
        return SetBoneTransformsChain(first->m_Collection, first->m_Index, transforms, count);
    }

    // Deletes the bones below instance, children before their parent, and leaves instance itself
    // alone. A child that is no bone, or is already marked for deletion, is passed over with its
    // whole subtree.
    void DeleteBones(Instance* instance)
    {
        Collection* c = instance->m_Collection;
        for (uint32 child = instance->m_FirstChildIndex; child != INVALID_INSTANCE_INDEX;)
        {
            Instance* ci = At(c, child);
            // Read before the recursion and Delete, so the walk does not depend on what they do to
            // the links of ci.
            child = ci->m_SiblingIndex;
            if (ci->m_Bone && !ci->m_ToBeDeleted)
            {
                DeleteBones(ci);
                Delete(c, ci);
            }
        }
    }

    // Combines the three axis rotations so that x is applied first, then z, then y. Changing a
    // sign or a product below changes that order.
    Quat EulerToQuat(const Vector3& degrees)
    {
        // Turns degrees into half angles in radians, as a quaternion needs: 90 degrees about z
        // gives pi/4, so z and w are both about 0.707 and x and y are 0.
        const float half = (float)(M_PI / 360.0);
        float hx = degrees.getX() * half, hy = degrees.getY() * half, hz = degrees.getZ() * half;
        // The table cosine gives every platform the same bits.
        float cx = wyTrigLookup::Cos(hx), sx = wyTrigLookup::Sin(hx);
        float cy = wyTrigLookup::Cos(hy), sy = wyTrigLookup::Sin(hy);
        float cz = wyTrigLookup::Cos(hz), sz = wyTrigLookup::Sin(hz);
        return Quat(sx * cy * cz + cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                    cx * cy * cz - sx * sy * sz);
    }

    // Rebuilds the rotation only when the Euler angles differ from those last applied. A rotation
    // set directly therefore survives until the angles are changed.
    static inline void RefreshEuler(Instance* instance)
    {
        float d = lengthSqr(instance->m_EulerRotation - instance->m_PrevEulerRotation);
        if (d != 0.0f) // also taken when d is not a number
        {
            instance->m_PrevEulerRotation = instance->m_EulerRotation;
            instance->m_Rotation = EulerToQuat(instance->m_EulerRotation);
        }
    }

    // Scales the columns of the rotation, so scale acts along the instance's own axes before it is
    // rotated and then moved.
    static inline Matrix4 LocalMatrix(const Instance* instance)
    {
        Matrix3 r(instance->m_Rotation);
        const Vector3& s = instance->m_Scale;
        return Matrix4(Matrix3(r.getCol0() * s.getX(), r.getCol1() * s.getY(), r.getCol2() * s.getZ()),
                       Vector3(instance->m_Position));
    }

    static inline float Reciprocal(float length)
    {
        return length > 0.0f ? 1.0f / length : 0.0f;
    }

    // Combines the local matrix with the parent's world matrix in one of three ways.
    // m_NoInheritScale is tested first, so m_ScaleAlongZ has no effect when both are set.
    static inline Matrix4 ChildWorld(const Instance* instance, const Matrix4& parent)
    {
        Matrix4 local = LocalMatrix(instance);
        if (instance->m_NoInheritScale)
        {
            // Undo the parent's axis scales on the child's rotation-scale
            // rows. A collapsed axis (scale 0 hides things) has nothing to
            // undo: its reciprocal counts as 0, so no NaN reaches the child.
            Vector3 inv(Reciprocal(length(parent.getCol0())), Reciprocal(length(parent.getCol1())),
                        Reciprocal(length(parent.getCol2())));
            Matrix3 u = local.getUpper3x3();
            // Each column is multiplied element by element, which scales the rows. Under a parent
            // scaled by 2 the rows are halved, and the product below doubles them again, leaving
            // the child's own size.
            u.setCol0(mulPerElem(u.getCol0(), inv));
            u.setCol1(mulPerElem(u.getCol1(), inv));
            u.setCol2(mulPerElem(u.getCol2(), inv));
            local.setUpper3x3(u);
            // The translation was not compensated, so the child's offset is still scaled by the
            // parent: an offset of 1 under scale 2 ends up 2 away.
            return parent * local;
        }
        if (instance->m_ScaleAlongZ)
            return parent * local;
        // By default the parent's z scale is kept out of the child's z offset.
        return wyTransform::MulNoScaleZ(parent, local);
    }

    // Relies on the parent's matrix being current, and does not apply pending Euler angles as
    // UpdateTransforms does.
    Matrix4 ComputeWorldMatrix(Collection* collection, Instance* instance)
    {
        if (instance->m_Parent == INVALID_INSTANCE_INDEX)
            return LocalMatrix(instance);
        return ChildWorld(instance, collection->m_WorldTransforms[instance->m_Parent]);
    }

    // Instances live apart on the heap: fetching the ones a few steps ahead
    // overlaps their cache misses, where the walk would wait for each.
    static const uint32 PREFETCH_AHEAD = 8;

    // g++ 12 drops __builtin_prefetch from this walk as dead code; the
    // instruction itself stays.
    static inline void Prefetch(const char* p)
    {
#if defined(__x86_64__) || defined(__i386__)
        // The memory operand only supplies the address; a prefetch is a hint and loads no value
        // into the program.
        __asm__ volatile("prefetcht0 %0" : : "m"(*p));
#else
        __builtin_prefetch(p);
#endif
    }

    static inline void PrefetchInstance(Instance* const* instances, const uint16* indices, uint32 i, uint32 count)
    {
        // Keeps the look-ahead inside the index array: with 20 entries, i = 11 fetches entry 19
        // and i = 12 fetches nothing.
        if (i + PREFETCH_AHEAD < count)
        {
            const char* p = (const char*)instances[indices[i + PREFETCH_AHEAD]];
            Prefetch(p);
            // The fields that the walk reads span 96 bytes, so a fetch at the start alone would
            // not cover them.
            Prefetch(p + 64);
        }
    }

    // Recomputes every instance in the level index, whether or not m_DirtyTransforms is set;
    // testing the flag is up to the caller.
    void UpdateTransforms(Collection* collection)
    {
        WY_PROFILE("GameObject", "UpdateTransforms");
        Matrix4* world = collection->m_WorldTransforms.Begin();
        Instance** instances = collection->m_Instances.Begin();
        {
            const wyArray<uint16>& roots = collection->m_LevelIndices[0];
            const uint32 count = roots.Size();
            for (uint32 i = 0; i < count; ++i)
            {
                PrefetchInstance(instances, roots.Begin(), i, count);
                Instance* instance = instances[roots[i]];
                WY_ASSERT(instance->m_Parent == INVALID_INSTANCE_INDEX); // level 0 holds roots
                // Must come before the matrix is built, or new Euler angles would show up one
                // update late.
                RefreshEuler(instance);
                world[instance->m_Index] = LocalMatrix(instance);
            }
        }
        for (uint32 level = 1; level < MAX_HIERARCHICAL_DEPTH; ++level)
        {
            const wyArray<uint16>& indices = collection->m_LevelIndices[level];
            // An instance at one level has its parent at the level above, so below an empty level
            // there can be no others.
            if (indices.Empty())
                break;
            const uint32 count = indices.Size();
            for (uint32 i = 0; i < count; ++i)
            {
                PrefetchInstance(instances, indices.Begin(), i, count);
                Instance* instance = instances[indices[i]];
                RefreshEuler(instance);
                // The parent's matrix was written in the previous pass of the outer loop, so the
                // order within a level does not matter.
                world[instance->m_Index] = ChildWorld(instance, world[instance->m_Parent]);
            }
        }
        collection->m_DirtyTransforms = 0;
    }

    // The setters above do not raise this flag themselves.
    void SetDirtyTransforms(Collection* collection)
    {
        collection->m_DirtyTransforms = 1;
    }
}
