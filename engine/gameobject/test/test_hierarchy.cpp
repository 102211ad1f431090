// The hierarchy and world transforms: re-parenting limits, levels, the
// transform update with its scale rules, Euler angles and bones.
#include <math.h>

#include <random>
#include <string>

#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject.h>
#include <wylib/trig_lookup.h>

#include "gameobject/core/gameobject_private.h"

using namespace wyGameObject;

namespace
{
    // Gives a test one collection with room for 256 instances and no component types. The largest
    // tests here build about 130 instances, so the capacity is not what stops them.
    struct HierarchyFixture : public ::testing::Test
    {
        Register* m_Register = nullptr;
        Collection* m_Collection = nullptr;

        void SetUp() override
        {
            m_Register = NewRegister();
            m_Collection = NewCollection("main", nullptr, m_Register, 256);
            ASSERT_NE(nullptr, m_Collection);
        }
        void TearDown() override { DeleteRegister(m_Register); }

        Instance* Make() { return New(m_Collection, nullptr); }

        // A chain of n instances, each the child of the one before; returns the last.
        Instance* Chain(uint32 n, Instance** first = nullptr)
        {
            // One instance is made even when n is 0. The last of n sits at depth n - 1, so
            // Chain(127) ends at depth 126; first, when given, receives the root.
            Instance* prev = Make();
            if (first)
                *first = prev;
            for (uint32 i = 1; i < n; ++i)
            {
                Instance* next = Make();
                EXPECT_EQ(RESULT_OK, SetParent(next, prev));
                prev = next;
            }
            return prev;
        }
    };

    void ExpectNear(const Vector3& expected, const Vector3& actual, float eps = 1e-4f)
    {
        EXPECT_NEAR(expected.getX(), actual.getX(), eps);
        EXPECT_NEAR(expected.getY(), actual.getY(), eps);
        EXPECT_NEAR(expected.getZ(), actual.getZ(), eps);
    }
}

TEST_F(HierarchyFixture, DepthLimitIs127)
{
    Instance* at126 = Chain(127);
    ASSERT_EQ(126u, GetDepth(at126));
    Instance* x = Make();
    // Depth 127 is the deepest allowed: the child of depth 126 is accepted and the child of that
    // one, at 128, is refused.
    EXPECT_EQ(RESULT_OK, SetParent(x, at126));
    EXPECT_EQ(127u, GetDepth(x));

    wytest::LogCapture log;
    Instance* y = Make();
    EXPECT_EQ(RESULT_MAXIMUM_HIERARCHICAL_DEPTH, SetParent(y, x));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Unable to set parent to child. Parent at maximum depth 127"));
    EXPECT_EQ(nullptr, GetParent(y));
    EXPECT_EQ(0u, GetDepth(y));
}

TEST_F(HierarchyFixture, SubtreeThatWouldGoTooDeepIsRefusedUnchanged)
{
    Instance* at100 = Chain(101);
    Instance* top = nullptr;
    Instance* bottom = Chain(30, &top); // depths 0..29
    wytest::LogCapture log;
    // top itself would fit at depth 101, but its subtree reaches 29 further, to 130, past the
    // limit of 127. The depth of the whole subtree counts, and a refusal must leave both trees as
    // they were.
    EXPECT_EQ(RESULT_MAXIMUM_HIERARCHICAL_DEPTH, SetParent(top, at100));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Unable to set parent to child."));
    EXPECT_EQ(nullptr, GetParent(top));
    EXPECT_EQ(29u, GetDepth(bottom));
    EXPECT_EQ(0u, GetChildCount(at100));
    UpdateTransforms(m_Collection);
}

TEST_F(HierarchyFixture, ParentInsideTheChildsSubtreeIsRefused)
{
    Instance* a = Make();
    Instance* b = Make();
    Instance* c = Make();
    ASSERT_EQ(RESULT_OK, SetParent(b, a));
    ASSERT_EQ(RESULT_OK, SetParent(c, b));
    wytest::LogCapture log;
    // c lies two steps below a, so the link would close a loop. An instance as its own parent is
    // refused for the same reason.
    EXPECT_EQ(RESULT_INVALID_OPERATION, SetParent(a, c));
    EXPECT_TRUE(log.Contains(
        "ERROR:GAMEOBJECT: Unable to set parent to child. Child is present in tree above parent. Unsupported"));
    EXPECT_EQ(RESULT_INVALID_OPERATION, SetParent(a, a));
    EXPECT_EQ(nullptr, GetParent(a));
    EXPECT_EQ(b, GetParent(c));
    EXPECT_EQ(2u, GetDepth(c));
}

TEST_F(HierarchyFixture, ReparentingMovesTheWholeSubtree)
{
    Instance* a = Make();
    Instance* b = Make();
    Instance* c = Make();
    Instance* d = Make();
    ASSERT_EQ(RESULT_OK, SetParent(b, a));
    ASSERT_EQ(RESULT_OK, SetParent(c, b));
    ASSERT_EQ(RESULT_OK, SetParent(d, b));
    // The newest child comes first.
    EXPECT_EQ(2u, GetChildCount(b));
    EXPECT_TRUE(IsChildOf(d, b));
    // Only a direct parent counts: d is a grandchild of a.
    EXPECT_FALSE(IsChildOf(d, a));

    EXPECT_EQ(RESULT_OK, SetParent(b, nullptr));
    EXPECT_EQ(0u, GetDepth(b));
    EXPECT_EQ(1u, GetDepth(c));
    EXPECT_EQ(0u, GetChildCount(a));
    EXPECT_EQ(RESULT_OK, SetParent(a, nullptr)); // a root stays a root

    Instance* deep = Chain(5);
    EXPECT_EQ(RESULT_OK, SetParent(b, deep));
    EXPECT_EQ(5u, GetDepth(b));
    EXPECT_EQ(6u, GetDepth(d));

    // World matrices follow at the next update, computed parent first.
    SetPosition(deep, Point3(1, 0, 0));
    SetPosition(b, Point3(0, 1, 0));
    SetPosition(d, Point3(0, 0, 1));
    UpdateTransforms(m_Collection);
    EXPECT_EQ(Point3(0, 0, 0).getX(), GetWorldPosition(a).getX());
    // The rest of the chain lies at the origin, so the world position of d is the sum of three
    // offsets: deep (1, 0, 0), b (0, 1, 0) and d's own (0, 0, 1).
    ExpectNear(Vector3(1, 1, 1), Vector3(GetWorldPosition(d)));
}

TEST_F(HierarchyFixture, ParentScaleAlongZDoesNotStretchChildOffsets)
{
    Instance* parent = Make();
    Instance* child = Make();
    ASSERT_EQ(RESULT_OK, SetParent(child, parent));
    SetScale(parent, 2.0f);
    SetPosition(child, Point3(1, 0, 1));
    UpdateTransforms(m_Collection);
    // By default the parent's scale of 2 widens the x offset to 2 but leaves z at 1. The flag that
    // changes this sits on the child, not on the parent.
    ExpectNear(Vector3(2, 0, 1), Vector3(GetWorldPosition(child)));

    SetScaleAlongZ(child, true);
    UpdateTransforms(m_Collection);
    ExpectNear(Vector3(2, 0, 2), Vector3(GetWorldPosition(child)));
}

TEST_F(HierarchyFixture, NoInheritScaleKeepsTheChildsOwnScale)
{
    Instance* parent = Make();
    Instance* child = Make();
    ASSERT_EQ(RESULT_OK, SetParent(child, parent));
    SetScale(parent, Vector3(2, 3, 4));
    SetScale(child, Vector3(1, 1, 5));
    SetInheritScale(child, false);
    UpdateTransforms(m_Collection);
    ExpectNear(Vector3(1, 1, 5), GetWorldScale(child));
    SetInheritScale(child, true);
    UpdateTransforms(m_Collection);
    ExpectNear(Vector3(2, 3, 20), GetWorldScale(child));
}

TEST_F(HierarchyFixture, ScaleReadings)
{
    Instance* i = Make();
    SetScale(i, Vector3(1, 2, 3));
    EXPECT_EQ(1.0f, GetUniformScale(i));
    UpdateTransforms(m_Collection);
    // The same scale (1, 2, 3) reads as 1 locally and 3 in the world, the smallest part against
    // the largest.
    EXPECT_NEAR(3.0f, GetWorldUniformScale(i), 1e-5f);
    wyTransform::Transform t = GetWorldTransform(i);
    ExpectNear(Vector3(1, 2, 3), t.m_Scale);

    // An axis scaled to 0 has no length left to read, and the transform reports 1 for it instead
    // of 0.
    SetScale(i, Vector3(1, 0, 1));
    UpdateTransforms(m_Collection);
    t = GetWorldTransform(i);
    ExpectNear(Vector3(1, 1, 1), t.m_Scale);
}

TEST_F(HierarchyFixture, EulerAnglesTurnIntoTheRotationAtTheUpdate)
{
    Instance* i = Make();
    SetEulerRotation(i, Vector3(0, 0, 90));
    // The setter stores the angles only; the rotation stays as it was until the next update
    // converts them.
    EXPECT_EQ(0.0f, GetRotation(i).getZ());
    UpdateTransforms(m_Collection);
    Quat q = GetRotation(i);
    EXPECT_NEAR(0.0f, q.getX(), 1e-3f);
    EXPECT_NEAR(0.0f, q.getY(), 1e-3f);
    EXPECT_NEAR(0.7071f, q.getZ(), 1e-3f);
    EXPECT_NEAR(0.7071f, q.getW(), 1e-3f);

    // Setting the rotation directly leaves the Euler angles as they were,
    // and unchanged angles do not overwrite it.
    SetRotation(i, Quat::identity());
    UpdateTransforms(m_Collection);
    EXPECT_EQ(1.0f, GetRotation(i).getW());
    EXPECT_EQ(90.0f, GetEulerRotation(i).getZ());
}

TEST_F(HierarchyFixture, EulerMatchesTheRotationOfEachAxis)
{
    struct Case { Vector3 m_Degrees; Quat m_Expected; };
    // Sine and cosine of 45 degrees, half of the 90 used below, since a quaternion holds half
    // angles.
    const float h = 0.70710678f;
    const Case cases[] = {
        {Vector3(90, 0, 0), Quat(h, 0, 0, h)},
        {Vector3(0, 90, 0), Quat(0, h, 0, h)},
        {Vector3(0, 0, -90), Quat(0, 0, -h, h)},
        {Vector3(0, 0, 0), Quat(0, 0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        Quat q = EulerToQuat(c.m_Degrees);
        EXPECT_NEAR(c.m_Expected.getX(), q.getX(), 2e-3f);
        EXPECT_NEAR(c.m_Expected.getY(), q.getY(), 2e-3f);
        EXPECT_NEAR(c.m_Expected.getZ(), q.getZ(), 2e-3f);
        EXPECT_NEAR(c.m_Expected.getW(), q.getW(), 2e-3f);
    }
}

TEST_F(HierarchyFixture, BoneTransformsFillBonesDepthFirst)
{
    // root -> {b1 -> {b2}, n (not a bone) -> {b3}}, b4 sibling of b1.
    Instance* root = Make();
    Instance* b1 = Make();
    Instance* b2 = Make();
    Instance* n = Make();
    Instance* b3 = Make();
    Instance* b4 = Make();
    ASSERT_EQ(RESULT_OK, SetParent(b4, root));
    ASSERT_EQ(RESULT_OK, SetParent(n, root));
    ASSERT_EQ(RESULT_OK, SetParent(b1, root)); // chain: b1, n, b4
    ASSERT_EQ(RESULT_OK, SetParent(b2, b1));
    ASSERT_EQ(RESULT_OK, SetParent(b3, n));
    for (Instance* b : {b1, b2, b3, b4})
        SetBone(b, true);

    // Transform k moves to x = k + 1, so the x of a bone tells which transform it got, and 0 that
    // it got none.
    wyTransform::Transform t[4];
    for (int k = 0; k < 4; ++k)
        t[k].m_Translation = Vector3((float)k + 1, 0, 0);
    // The walk takes b1, then its child b2, and stops as the two transforms are used up, before it
    // reaches the sibling b4. The return value is the number of bones set.
    EXPECT_EQ(2u, SetBoneTransforms(b1, t, 2));
    EXPECT_EQ(1.0f, GetPosition(b1).getX());
    EXPECT_EQ(2.0f, GetPosition(b2).getX());
    EXPECT_EQ(0.0f, GetPosition(b4).getX());
    // More transforms than bones: b1, b2, b4 (b3 lies below a non-bone).
    EXPECT_EQ(3u, SetBoneTransforms(b1, t, 4));
    EXPECT_EQ(3.0f, GetPosition(b4).getX());
    EXPECT_EQ(0.0f, GetPosition(b3).getX());
    EXPECT_EQ(0u, SetBoneTransforms(b1, t, 0));

    // Marks the bones below root by the same rule: n stops the walk, so b3 stays although it is a
    // bone. root is not a bone itself; it only gives the place to start from.
    DeleteBones(root);
    EXPECT_TRUE(IsToBeDeleted(b1));
    EXPECT_TRUE(IsToBeDeleted(b2));
    EXPECT_TRUE(IsToBeDeleted(b4));
    EXPECT_FALSE(IsToBeDeleted(n));
    EXPECT_FALSE(IsToBeDeleted(b3));
}

TEST_F(HierarchyFixture, InitComputesTheWorldMatrixFromTheParent)
{
    Instance* parent = Make();
    Instance* child = Make();
    ASSERT_EQ(RESULT_OK, SetParent(child, parent));
    SetPosition(parent, Point3(5, 0, 0));
    // Brings the parent's world matrix to x 5 before the child moves. The child's own position is
    // set after it, so the world y of 1 can come only from Init.
    UpdateTransforms(m_Collection);
    SetPosition(child, Point3(0, 1, 0));
    ASSERT_TRUE(Init(m_Collection, child));
    ExpectNear(Vector3(5, 1, 0), Vector3(GetWorldPosition(child)));
    wytest::LogCapture log;
    ASSERT_TRUE(Init(m_Collection, child));
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Instance is initialized twice, this may lead to undefined behaviour."));
}

// Goldens computed outside the engine by transform_values.py (run it to
// see where each number comes from); the engine must land within rounding.
TEST(TransformGoldens, TableCosineAndSineBetweenSamples)
{
    struct Case { float m_Angle, m_Cos, m_Sin; };
    // The goldens are those of an interpolated table, not of exact functions: for 0.5 the cosine
    // is 0.877432 where the true one is 0.877583. Replacing the table by exact functions would
    // break them at a tolerance of 1e-6. Angles below 0 and far beyond a full turn check the
    // wrapping.
    const Case cases[] = {
        {0.0f, 1.0f, -1.83697015e-16f},
        {0.0299999993f, 0.999265977f, 0.0299964504f},
        {0.5f, 0.877432413f, 0.479404122f},
        {1.0f, 0.540181919f, 0.841265435f},
        {2.0f, -0.41598661f, 0.909117254f},
        {-0.699999988f, 0.764682526f, -0.644047646f},
        {3.5f, -0.93623089f, -0.350663708f},
        {10.0f, -0.838906228f, -0.543826523f},
        {-100.0f, 0.862122976f, 0.50634561f},
        {1000.25f, 0.340378045f, 0.940198514f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Angle);
        EXPECT_NEAR(c.m_Cos, wyTrigLookup::Cos(c.m_Angle), 1e-6f);
        EXPECT_NEAR(c.m_Sin, wyTrigLookup::Sin(c.m_Angle), 1e-6f);
    }
}

TEST(TransformGoldens, EulerAnglesThroughTheTableCosine)
{
    struct Case { float m_X, m_Y, m_Z, m_QX, m_QY, m_QZ, m_QW; };
    // The case (-90, 10, 0) also fixes the order of the axes. With the x turn applied first and y
    // after it, z is -sin(-45) * sin(5), about 0.0616; the other order would make it negative.
    const Case cases[] = {
        {0.0f, 0.0f, 90.0f, -2.59786805e-16f, -2.59786805e-16f, 0.707106769f, 0.707106769f},
        {30.0f, 45.0f, 60.0f, 0.391745473f, 0.439482845f, 0.360278017f, 0.722946254f},
        {-90.0f, 10.0f, 0.0f, -0.704270331f, 0.0616694975f, 0.0616694975f, 0.704270331f},
        {180.0f, 0.0f, 0.0f, 1.0f, -1.83697015e-16f, 1.83697015e-16f, 6.12323426e-17f},
        {12.5f, -33.0f, 270.0f, -0.273339439f, 0.273327686f, 0.651951407f, -0.651886381f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_X << "," << c.m_Y << "," << c.m_Z);
        Quat q = EulerToQuat(Vector3(c.m_X, c.m_Y, c.m_Z));
        EXPECT_NEAR(c.m_QX, q.getX(), 2e-6f);
        EXPECT_NEAR(c.m_QY, q.getY(), 2e-6f);
        EXPECT_NEAR(c.m_QZ, q.getZ(), 2e-6f);
        EXPECT_NEAR(c.m_QW, q.getW(), 2e-6f);
    }
}

// Parent world T(1,2,3) R(z, 30 deg) S(2,3,4); child local
// T(0.5,-1,2) R(x, 45 deg) S(1,0.5,2); each matrix column by column.
TEST_F(HierarchyFixture, ChildWorldMatricesMatchTheGoldens)
{
    const Quat parent_rotation(0.0f, 0.0f, 0.258819045f, 0.965925826f);
    const Quat child_rotation(0.382683432f, 0.0f, 0.0f, 0.923879533f);
    // m_World lists the matrix by columns, so an element is found at col * 4 + row, and entries 12
    // to 14 are the translation.
    struct Case { const char* m_Name; bool m_ScaleAlongZ; bool m_NoInheritScale; float m_ParentScaleX; float m_World[16]; };
    // The parent scales the child's offset (0.5, -1, 2) to (1, -3, 8), or z 2 without scaling
    // along z. Turned by 30 degrees, x is 0.866 + 1.5 = 2.366 and y is 0.5 - 2.598 = -2.098;
    // adding (1, 2, 3) gives (3.366, -0.098, 11), or z 5. The first two cases differ in that z
    // alone.
    const Case cases[] = {
        {"MulNoScaleZ", false, false, 2.0f, {1.73205081f, 1.0f, 0.0f, 0.0f, -0.530330086f, 0.918558654f, 1.41421356f, 0.0f, 2.12132034f, -3.67423461f, 5.65685425f, 0.0f, 3.3660254f, -0.0980762114f, 5.0f, 1.0f}},
        {"scale along z", true, false, 2.0f, {1.73205081f, 1.0f, 0.0f, 0.0f, -0.530330086f, 0.918558654f, 1.41421356f, 0.0f, 2.12132034f, -3.67423461f, 5.65685425f, 0.0f, 3.3660254f, -0.0980762114f, 11.0f, 1.0f}},
        {"no inherited scale", false, true, 2.0f, {0.866025404f, 0.5f, 0.0f, 0.0f, -0.176776695f, 0.306186218f, 0.353553391f, 0.0f, 0.707106781f, -1.22474487f, 1.41421356f, 0.0f, 3.3660254f, -0.0980762114f, 11.0f, 1.0f}},
        {"no inherited scale, parent x scale 0", false, true, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f, -0.176776695f, 0.306186218f, 0.353553391f, 0.0f, 0.707106781f, -1.22474487f, 1.41421356f, 0.0f, 2.5f, -0.598076211f, 11.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Instance* parent = Make();
        Instance* child = Make();
        ASSERT_EQ(RESULT_OK, SetParent(child, parent));
        SetPosition(parent, Point3(1.0f, 2.0f, 3.0f));
        SetRotation(parent, parent_rotation);
        SetScale(parent, Vector3(c.m_ParentScaleX, 3.0f, 4.0f));
        SetPosition(child, Point3(0.5f, -1.0f, 2.0f));
        SetRotation(child, child_rotation);
        SetScale(child, Vector3(1.0f, 0.5f, 2.0f));
        SetScaleAlongZ(child, c.m_ScaleAlongZ);
        // Without inherited scale the axes keep the child's own lengths, as in the first column
        // (0.866, 0.5, 0) of length 1, but the offset is still scaled, z included. With a parent x
        // scale of 0 that column has no direction left and stays zero.
        SetInheritScale(child, !c.m_NoInheritScale);
        UpdateTransforms(m_Collection);
        const Matrix4& world = GetWorldMatrix(child);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                EXPECT_NEAR(c.m_World[col * 4 + row], world.getElem(col, row), 2e-5f) << col << "," << row;
        if (!c.m_NoInheritScale)
        {
            // The same product straight from the two matrices.
            const Matrix4 p = GetWorldMatrix(parent);
            Matrix4 l = Matrix4(child_rotation, Vector3(0.5f, -1.0f, 2.0f));
            l = appendScale(l, Vector3(1.0f, 0.5f, 2.0f));
            const Matrix4 direct = c.m_ScaleAlongZ ? p * l : wyTransform::MulNoScaleZ(p, l);
            for (int col = 0; col < 4; ++col)
                for (int row = 0; row < 4; ++row)
                    EXPECT_NEAR(c.m_World[col * 4 + row], direct.getElem(col, row), 2e-5f);
        }
    }
}

namespace
{
    // Everything the hierarchy links promise, checked over the whole
    // collection; the first broken rule, or "" when all hold.
    std::string BrokenInvariant(Collection* c)
    {
        uint32 live = 0;
        for (uint32 i = 0; i < c->m_MaxInstances; ++i)
        {
            Instance* in = c->m_Instances[i];
            if (!in)
                continue;
            ++live;
            std::string who = "instance " + std::to_string(i) + ": ";
            if (in->m_Index != i)
                return who + "index differs from its slot";
            // Tested before the depth is used as an index into m_LevelIndices below.
            if (in->m_Depth >= MAX_HIERARCHICAL_DEPTH)
                return who + "too deep";
            // Each level lists the slots of the instances at that depth, and m_LevelIndex is the
            // place in that list. Both directions have to agree: the entry at that place must be
            // this very slot.
            const wyArray<uint16>& level = c->m_LevelIndices[in->m_Depth];
            if (in->m_LevelIndex >= level.Size() || level[in->m_LevelIndex] != i)
                return who + "not at its place in its level";
            if (in->m_Parent == INVALID_INSTANCE_INDEX)
            {
                if (in->m_Depth != 0)
                    return who + "root below depth 0";
                // Roots are not chained to one another, so a sibling on a root is a leftover of an
                // earlier parent.
                if (in->m_SiblingIndex != INVALID_INSTANCE_INDEX)
                    return who + "root linked as a sibling";
            }
            else
            {
                Instance* parent = in->m_Parent < c->m_MaxInstances ? c->m_Instances[in->m_Parent] : 0;
                if (!parent)
                    return who + "dangling parent " + std::to_string(in->m_Parent);
                if (in->m_Depth != parent->m_Depth + 1)
                    return who + "depth is not the parent's plus one";
                uint32 seen = 0;
                // Walks the parent's children and counts how often this instance turns up: 0 means
                // it was not linked, 2 that it was linked twice. A chain cannot be longer than the
                // number of slots, so the step count ends a walk that loops.
                for (uint32 k = parent->m_FirstChildIndex, steps = 0; k != INVALID_INSTANCE_INDEX;
                     k = c->m_Instances[k]->m_SiblingIndex)
                {
                    if (++steps > c->m_MaxInstances || !c->m_Instances[k])
                        return who + "parent's child chain broken";
                    seen += k == i;
                }
                if (seen != 1)
                    return who + "in its parent's chain " + std::to_string(seen) + " times";
            }
            // The same links seen from above: the children in this instance's chain must name it
            // as their parent. Together with the walk before it, this catches a link changed on
            // one side only.
            for (uint32 k = in->m_FirstChildIndex, steps = 0; k != INVALID_INSTANCE_INDEX;
                 k = c->m_Instances[k]->m_SiblingIndex)
            {
                if (++steps > c->m_MaxInstances)
                    return who + "child chain loops";
                if (k >= c->m_MaxInstances || !c->m_Instances[k])
                    return who + "dangling child " + std::to_string(k);
                if (c->m_Instances[k]->m_Parent != i)
                    return who + "child names another parent";
            }
        }
        uint32 in_levels = 0;
        for (uint32 d = 0; d < MAX_HIERARCHICAL_DEPTH; ++d)
            in_levels += c->m_LevelIndices[d].Size();
        // Each live instance was found at its own place in a level, so a surplus here is a
        // repeated entry or one left by an instance that is gone.
        if (in_levels != live)
            return "levels hold " + std::to_string(in_levels) + " entries for " + std::to_string(live) + " instances";
        return "";
    }

    // A snapshot in slot order. Its pointers hold only until the next deletion, so the test takes
    // a new one at each step.
    std::vector<Instance*> Live(Collection* c)
    {
        std::vector<Instance*> all;
        for (uint32 i = 0; i < c->m_MaxInstances; ++i)
            if (c->m_Instances[i])
                all.push_back(c->m_Instances[i]);
        return all;
    }
}

// Seeded random runs of create, parent, unparent, delete (at once and
// queued) and undo of a new instance that already has children.
TEST(HierarchyInvariants, HoldAfterEveryStepOfRandomSequences)
{
    wytest::LogCapture quiet; // refused re-parentings log errors
    for (uint32 seed = 1; seed <= 24; ++seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // The number sequence of this generator is fixed by the C++ standard, so a seed draws the
        // same numbers everywhere. Taking % of its output keeps it so; the standard distributions
        // may differ between libraries.
        std::mt19937 rng(seed);
        Register* reg = NewRegister();
        Collection* c = NewCollection("random", nullptr, reg, 48);
        ASSERT_NE(nullptr, c);
        auto pick = [&](const std::vector<Instance*>& v) { return v[rng() % v.size()]; };
        for (uint32 step = 0; step < 400; ++step)
        {
            std::vector<Instance*> live = Live(c);
            uint32 op = rng() % 7;
            std::string what;
            // Fewer than two live instances force a create, so the branches below can pick from a
            // list that is not empty.
            if (live.size() < 2 || op == 0)
            {
                what = "create";
                if (live.size() < c->m_MaxInstances)
                    New(c, nullptr);
            }
            else if (op <= 2)
            {
                what = "parent";
                // The two picks may be the same instance or form a loop. The result is ignored,
                // since a refusal too must leave the links whole.
                SetParent(pick(live), pick(live));
            }
            else if (op == 3)
            {
                what = "unparent";
                SetParent(pick(live), nullptr);
            }
            else if (op == 4)
            {
                what = "delete";
                // Only the post-update destroys what is queued.
                Instance* victim = pick(live);
                if (!IsToBeDeleted(victim))
                    DoDelete(c, victim);
            }
            else if (op == 5)
            {
                what = "queued delete";
                Delete(c, pick(live));
                // Skipped about half the time, so deletions pile up and later steps work on
                // instances that are already queued.
                if (rng() % 2)
                    PostUpdate(c);
            }
            else if (live.size() < c->m_MaxInstances)
            {
                what = "undo";
                Instance* u = NewInstance(c, &EMPTY_PROTOTYPE, nullptr);
                if (rng() % 2)
                    SetParent(u, pick(live));
                // live was taken before u was made, so u is not among the picks. One of them can
                // be an ancestor of u, and that link is then refused.
                for (uint32 k = rng() % 3; k > 0; --k)
                    SetParent(pick(live), u);
                // Up to two children and perhaps a parent hang on u at this point, and the undo
                // has to unlink them all.
                UndoNewInstance(c, u);
            }
            std::string broken = BrokenInvariant(c);
            ASSERT_EQ("", broken) << "after step " << step << " (" << what << ")";
            if (step % 50 == 0)
            {
                // The transform update walks every level without tripping.
                for (Instance* i : Live(c))
                    SetPosition(i, Point3(1.0f, 0.0f, 0.0f));
                UpdateTransforms(c);
            }
        }
        DeleteRegister(reg);
    }
}

TEST_F(HierarchyFixture, NoInheritScaleUnderACollapsedParentStaysFinite)
{
    // Three ways to collapse the parent: all axes, y alone, and z alone. Taking the parent's scale
    // out by dividing by the length of an axis would give NaN where that length is 0.
    for (const Vector3& scale : {Vector3(0.0f), Vector3(1.0f, 0.0f, 2.0f), Vector3(3.0f, 3.0f, 0.0f)})
    {
        Instance* parent = Make();
        Instance* child = Make();
        Instance* grandchild = Make();
        ASSERT_EQ(RESULT_OK, SetParent(child, parent));
        ASSERT_EQ(RESULT_OK, SetParent(grandchild, child));
        SetScale(parent, scale);
        SetInheritScale(child, false);
        SetInheritScale(grandchild, false);
        SetPosition(child, Point3(1.0f, 2.0f, 3.0f));
        SetRotation(child, Quat::rotationY(0.3f));
        UpdateTransforms(m_Collection);
        for (Instance* i : {child, grandchild})
        {
            const Matrix4& m = GetWorldMatrix(i);
            for (int col = 0; col < 4; ++col)
                for (int row = 0; row < 4; ++row)
                    EXPECT_TRUE(isfinite(m.getElem(col, row))) << col << "," << row;
        }
    }
}
