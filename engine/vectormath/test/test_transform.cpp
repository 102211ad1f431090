/*
 * Checks the translation, rotation and scale value of wyTransform against plain matrix arithmetic.
 * The tests build transforms from fixed parts, send them through composition, inversion, point
 * application and matrix conversion, and compare with a matrix product, a matrix inverse or
 * numbers worked out by hand. Several identities hold for uniform scale alone, so the choice of
 * scale in a case decides which property it may assert. A tolerance of 0 marks results expected to
 * be exact, and small tolerances leave room for float rounding. The last test covers a matrix
 * product that leaves the parent's z scale out of the child's offset.
 */
#include <stddef.h>
#include <vectormath/transform.h>
#include "math_expect.h"

using namespace vmtest;
using wyTransform::Transform;

// The layout is fixed at compile time: reordering the members or changing their size stops the
// build here.
static_assert(offsetof(Transform, m_Rotation) == 0, "rotation first");
static_assert(offsetof(Transform, m_Translation) == 16, "translation second");
static_assert(offsetof(Transform, m_Scale) == 32, "scale last");
static_assert(sizeof(Transform) == 48, "three 16-byte values");

// A rotation quaternion needs a unit axis. This one leans on x, y and z by different amounts, so a
// swapped element in a rotation changes the result.
static const Vector3 AXIS(0.26726124f, 0.53452248f, 0.80178373f); // (1, 2, 3) normalised

TEST(wyTransform, DefaultIsIdentity)
{
    Transform t;
    EXPECT_TRUE(Near(Quat::identity(), t.m_Rotation, 0));
    EXPECT_TRUE(Near(Vector3(0, 0, 0), t.m_Translation, 0));
    EXPECT_TRUE(Near(Vector3(1, 1, 1), t.m_Scale, 0));
    EXPECT_TRUE(Near(Matrix4::identity(), wyTransform::ToMatrix4(t), 0));
}

TEST(wyTransform, MatrixIsTranslationRotationScale)
{
    const Transform t(Vector3(1, -2, 3), Quat::rotation(0.8f, AXIS), Vector3(2, 3, 0.5f));
    // The rightmost factor acts first: a point is scaled, then rotated, then moved.
    const Matrix4 expected = Matrix4::translation(t.m_Translation) * Matrix4::rotation(t.m_Rotation) * Matrix4::scale(t.m_Scale);
    const Matrix4 m = wyTransform::ToMatrix4(t);
    EXPECT_TRUE(Near(expected, m, 1e-6f));
    const Point3 p(0.5f, 4, -1);
    // A point enters the product with w = 1 and so picks up the translation.
    EXPECT_TRUE(Near(Vector4(wyTransform::Apply(t, p)), m * p, 1e-5f));
    const Vector3 v(0.5f, 4, -1);
    // The same numbers as a direction have w = 0, so the translation must drop out.
    EXPECT_TRUE(Near(Vector4(wyTransform::Apply(t, v)), m * v, 1e-5f));
}

TEST(wyTransform, CompositionFollowsTheParentChildRule)
{
    // rotation a.r * b.r; translation a.t + a.r applied to (a.s * b.t); scale a.s * b.s.
    const Transform parent(Vector3(1, 2, 3), Quat::rotationZ(PI / 2), Vector3(2, 3, 4));
    const Transform child(Vector3(1, 1, 1), Quat::rotationX(PI / 2), Vector3(1, 0.5f, 2));
    const Transform c = wyTransform::Mul(parent, child);
    // The child offset (1, 1, 1) is scaled to (2, 3, 4), turned a quarter about z to (-3, 2, 4),
    // then moved by (1, 2, 3) to (-2, 4, 7).
    EXPECT_TRUE(Near(Vector3(-2, 4, 7), c.m_Translation));
    EXPECT_TRUE(Near(Quat::rotationZ(PI / 2) * Quat::rotationX(PI / 2), c.m_Rotation));
    EXPECT_TRUE(Near(Vector3(2, 1.5f, 8), c.m_Scale));

    // With a uniformly scaled parent it is exactly the matrix product.
    struct Case { Transform a, b; };
    // The parents have scale 2, 1 and 0.25 on all axes, while the children may be non-uniform. A
    // non-uniform parent over a rotated child would give shear, which separate rotation and scale
    // values cannot hold.
    const Case cases[] = {
        {Transform(Vector3(1, 2, 3), Quat::rotation(0.4f, AXIS), Vector3(2)), Transform(Vector3(-1, 0, 5), Quat::rotationY(1.2f), Vector3(1, 3, 0.5f))},
        {Transform(), Transform(Vector3(4, 4, 4), Quat::rotationZ(-0.7f), Vector3(2, 2, 1))},
        {Transform(Vector3(0, -3, 1), Quat::rotationX(2.5f), Vector3(0.25f)), Transform()},
    };
    for (const Case& k : cases)
        EXPECT_TRUE(Near(wyTransform::ToMatrix4(k.a) * wyTransform::ToMatrix4(k.b), wyTransform::ToMatrix4(wyTransform::Mul(k.a, k.b)), 1e-5f));
}

TEST(wyTransform, InverseUndoesTheTransform)
{
    const Transform nonuniform(Vector3(3, -1, 2), Quat::rotation(1.3f, AXIS), Vector3(2, 0.5f, 4));
    const Transform uniform(Vector3(3, -1, 2), Quat::rotation(1.3f, AXIS), Vector3(2.5f));

    // t after its inverse is the identity for any scale.
    const Transform i = wyTransform::Mul(nonuniform, wyTransform::Inv(nonuniform));
    EXPECT_TRUE(SameRotation(Quat::identity(), i.m_Rotation));
    EXPECT_TRUE(Near(Vector3(0, 0, 0), i.m_Translation, 1e-5f));
    EXPECT_TRUE(Near(Vector3(1, 1, 1), i.m_Scale, 1e-6f));

    // With uniform scale the inverse's matrix is the matrix inverse.
    EXPECT_TRUE(Near(inverse(wyTransform::ToMatrix4(uniform)), wyTransform::ToMatrix4(wyTransform::Inv(uniform)), 1e-5f));
    // The other order needs uniform scale: the inverse would apply its rotation after its scale,
    // and the two swap freely only when the scale is the same on all axes.
    const Transform j = wyTransform::Mul(wyTransform::Inv(uniform), uniform);
    EXPECT_TRUE(Near(Vector3(0, 0, 0), j.m_Translation, 1e-5f));

    // InvApply is exact for any non-zero scale.
    const Point3 points[] = {Point3(0, 0, 0), Point3(1, 2, 3), Point3(-7, 0.5f, 4)};
    for (const Point3& p : points)
    {
        EXPECT_TRUE(Near(p, wyTransform::InvApply(nonuniform, wyTransform::Apply(nonuniform, p)), 1e-5f));
        // The matrix inverse unscales after unrotating. InvApply must match it even for the scale
        // (2, 0.5, 4), where no single Transform can represent that inverse.
        EXPECT_TRUE(Near(Vector4(wyTransform::InvApply(nonuniform, p)), inverse(wyTransform::ToMatrix4(nonuniform)) * p, 1e-5f));
    }
}

TEST(wyTransform, DecomposingAMatrix)
{
    // The last case turns by 2.9 radians, so its trace is 1 + 2cos(2.9), about -0.94. Quaternion
    // extraction needs a different path there, as the usual square root of 1 + trace loses
    // accuracy near or below zero.
    const Transform cases[] = {
        Transform(),
        Transform(Vector3(1, 2, 3), Quat::rotation(0.9f, AXIS), Vector3(2, 3, 4)),
        Transform(Vector3(-5, 0, 1), Quat::rotationZ(PI / 2), Vector3(0.5f, 0.5f, 0.5f)),
        Transform(Vector3(0, 0, 0), Quat::rotation(2.9f, AXIS), Vector3(1, 7, 1)), // negative-trace rotation
    };
    for (const Transform& t : cases)
    {
        const Transform d = wyTransform::ToTransform(wyTransform::ToMatrix4(t));
        EXPECT_TRUE(Near(t.m_Translation, d.m_Translation, 1e-6f));
        EXPECT_TRUE(Near(t.m_Scale, d.m_Scale, 1e-5f));
        // A quaternion and its negation are the same rotation, and a matrix does not record which
        // of them it came from.
        EXPECT_TRUE(SameRotation(t.m_Rotation, d.m_Rotation, 1e-5f));
    }
    // A zero-length axis: unit scale and the quaternion of the raw axes.
    const Matrix4 flat = appendScale(Matrix4(Quat::rotationY(0.5f), Vector3(1, 2, 3)), Vector3(2, 0, 3));
    const Transform d = wyTransform::ToTransform(flat);
    EXPECT_TRUE(Near(Vector3(1, 1, 1), d.m_Scale, 0));
    EXPECT_TRUE(Near(Vector3(1, 2, 3), d.m_Translation, 0));
    EXPECT_TRUE(Near(Quat(flat.getUpper3x3()), d.m_Rotation, 0));
}

TEST(wyTransform, MulNoScaleZKeepsTheChildZOffset)
{
    // A parent stretched along z does not stretch the child's z offset.
    const Matrix4 parent = Matrix4::translation(Vector3(1, 2, 3)) * Matrix4::scale(Vector3(2, 2, 5));
    const Matrix4 child = Matrix4::translation(Vector3(1, 1, 4)) * Matrix4::rotationX(0.2f);
    const Matrix4 m = wyTransform::MulNoScaleZ(parent, child);
    // The plain product is the reference: the first three columns must equal it exactly, and only
    // the translation column may differ.
    const Matrix4 plain = parent * child;
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(Near(plain.getCol(c), m.getCol(c), 0)) << c;
    // The child z offset 4 is added to the parent's 3 unscaled, giving 7. The plain product below
    // scales it by 5 first: 3 + 5 * 4 = 23. In x and y the scale 2 still counts, as in 1 + 2 * 1 =
    // 3.
    EXPECT_TRUE(Near(Vector4(3, 4, 7, 1), m.getCol3()));
    EXPECT_TRUE(Near(Vector4(3, 4, 23, 1), plain.getCol3()));

    // The normalised third column under a rotated parent.
    const Matrix4 rotated = Matrix4(Quat::rotation(0.6f, AXIS), Vector3(-1, 0, 2)) * Matrix4::scale(Vector3(1, 3, 2));
    // The third column has length 2, the z scale, so halving it leaves the unit direction along
    // which the child's offset of 4 is laid.
    const Vector4 z = rotated.getCol2() / 2.0f;
    EXPECT_TRUE(Near(rotated.getCol0() * 1 + rotated.getCol1() * 1 + z * 4 + rotated.getCol3(),
                     wyTransform::MulNoScaleZ(rotated, child).getCol3(), 1e-5f));

    // Unit z scale: the plain product.
    const Matrix4 unit_z = Matrix4(Quat::rotationZ(0.5f), Vector3(1, 2, 3)) * Matrix4::scale(Vector3(3, 2, 1));
    EXPECT_TRUE(Near(unit_z * child, wyTransform::MulNoScaleZ(unit_z, child), 1e-6f));

    // A zero third column is used as it is: the z offset vanishes, no NaN.
    const Matrix4 flat = Matrix4::scale(Vector3(1, 1, 0));
    // The child offset is (1, 1, 4), and its z part becomes 4 * 0 = 0. Dividing the column by its
    // zero length would give NaN instead.
    EXPECT_TRUE(Near(Vector4(1, 1, 0, 1), wyTransform::MulNoScaleZ(flat, child).getCol3(), 0));
}
