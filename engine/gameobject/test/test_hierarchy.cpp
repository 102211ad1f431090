// The hierarchy and world transforms: re-parenting limits, levels, the
// transform update with its scale rules, Euler angles and bones.
#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject.h>

using namespace wyGameObject;

namespace
{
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
    EXPECT_NEAR(3.0f, GetWorldUniformScale(i), 1e-5f);
    wyTransform::Transform t = GetWorldTransform(i);
    ExpectNear(Vector3(1, 2, 3), t.m_Scale);

    SetScale(i, Vector3(1, 0, 1));
    UpdateTransforms(m_Collection);
    t = GetWorldTransform(i);
    ExpectNear(Vector3(1, 1, 1), t.m_Scale);
}

TEST_F(HierarchyFixture, EulerAnglesTurnIntoTheRotationAtTheUpdate)
{
    Instance* i = Make();
    SetEulerRotation(i, Vector3(0, 0, 90));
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

    wyTransform::Transform t[4];
    for (int k = 0; k < 4; ++k)
        t[k].m_Translation = Vector3((float)k + 1, 0, 0);
    EXPECT_EQ(2u, SetBoneTransforms(b1, t, 2));
    EXPECT_EQ(1.0f, GetPosition(b1).getX());
    EXPECT_EQ(2.0f, GetPosition(b2).getX());
    EXPECT_EQ(0.0f, GetPosition(b4).getX());
    // More transforms than bones: b1, b2, b4 (b3 lies below a non-bone).
    EXPECT_EQ(3u, SetBoneTransforms(b1, t, 4));
    EXPECT_EQ(3.0f, GetPosition(b4).getX());
    EXPECT_EQ(0.0f, GetPosition(b3).getX());
    EXPECT_EQ(0u, SetBoneTransforms(b1, t, 0));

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
    UpdateTransforms(m_Collection);
    SetPosition(child, Point3(0, 1, 0));
    ASSERT_TRUE(Init(m_Collection, child));
    ExpectNear(Vector3(5, 1, 0), Vector3(GetWorldPosition(child)));
    wytest::LogCapture log;
    ASSERT_TRUE(Init(m_Collection, child));
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Instance is initialized twice, this may lead to undefined behaviour."));
}
