#include "math_expect.h"

using namespace vmtest;

TEST(VectormathQuat, ConstructionsGiveKnownValues)
{
    const float s = sinf(0.3f), c = cosf(0.3f);
    struct Case { const char* name; Quat q, expected; };
    const Case cases[] = {
        {"rotationX", Quat::rotationX(0.6f), Quat(s, 0, 0, c)},
        {"rotationY", Quat::rotationY(0.6f), Quat(0, s, 0, c)},
        {"rotationZ", Quat::rotationZ(0.6f), Quat(0, 0, s, c)},
        {"axis-angle", Quat::rotation(0.6f, Vector3::yAxis()), Quat(0, s, 0, c)},
        // The axis is not normalised.
        {"axis-angle long axis", Quat::rotation(0.6f, Vector3(0, 0, 2)), Quat(0, 0, 2 * s, c)},
        {"90 about z", Quat::rotationZ(PI / 2), Quat(0, 0, SQRT_HALF, SQRT_HALF)},
        {"from x to y", Quat::rotation(Vector3::xAxis(), Vector3::yAxis()), Quat(0, 0, SQRT_HALF, SQRT_HALF)},
        {"from y to z", Quat::rotation(Vector3::yAxis(), Vector3::zAxis()), Quat(SQRT_HALF, 0, 0, SQRT_HALF)},
        {"from a vector to itself", Quat::rotation(Vector3::zAxis(), Vector3::zAxis()), Quat::identity()},
        {"from x to 45 degrees", Quat::rotation(Vector3::xAxis(), normalize(Vector3(1, 1, 0))), Quat::rotationZ(PI / 4)},
        {"from vector4", Quat(Vector4(1, 2, 3, 4)), Quat(1, 2, 3, 4)},
        {"xyz and w", Quat(Vector3(1, 2, 3), 4), Quat(1, 2, 3, 4)},
    };
    for (const Case& k : cases)
        EXPECT_TRUE(Near(k.expected, k.q)) << k.name;
}

TEST(VectormathQuat, FromToTakesFromOntoTo)
{
    const Vector3 pairs[][2] = {
        {Vector3::xAxis(), Vector3::zAxis()},
        {normalize(Vector3(1, 2, 3)), normalize(Vector3(-2, 0.5f, 1))},
        {normalize(Vector3(0.3f, -0.4f, 0.1f)), normalize(Vector3(-0.3f, 0.4f, 0.2f))}, // nearly opposite
    };
    for (const auto& p : pairs)
    {
        const Quat q = Quat::rotation(p[0], p[1]);
        EXPECT_NEAR(1.0f, length(q), 1e-5f);
        EXPECT_TRUE(Near(p[1], rotate(q, p[0]), 1e-5f));
    }
}

TEST(VectormathQuat, ProductRotateAndConjugate)
{
    const Quat a = Quat::rotation(0.7f, normalize(Vector3(1, 2, -1)));
    const Quat b = Quat::rotation(-1.9f, normalize(Vector3(0, 3, 1)));
    const Vector3 v(0.5f, -2, 3);
    // a * b rotates by b first.
    EXPECT_TRUE(Near(rotate(a, rotate(b, v)), rotate(a * b, v), 1e-5f));
    EXPECT_TRUE(Near(Matrix3(a) * (Matrix3(b) * v), Matrix3(a * b) * v, 1e-5f));
    // Known rotations of the axes.
    EXPECT_TRUE(Near(Vector3::yAxis(), rotate(Quat::rotationZ(PI / 2), Vector3::xAxis())));
    EXPECT_TRUE(Near(Vector3::zAxis(), rotate(Quat::rotationX(PI / 2), Vector3::yAxis())));
    EXPECT_TRUE(Near(Vector3::xAxis(), rotate(Quat::rotationY(PI / 2), Vector3::zAxis())));
    // A third of a turn about the diagonal permutes the axes.
    EXPECT_TRUE(Near(Vector3::yAxis(), rotate(Quat::rotation(2 * PI / 3, normalize(Vector3(1, 1, 1))), Vector3::xAxis())));

    EXPECT_TRUE(Near(Quat(-1, -2, -3, 4), conj(Quat(1, 2, 3, 4)), 0));
    EXPECT_TRUE(Near(Quat::identity(), a * conj(a)));
    EXPECT_TRUE(Near(v, rotate(conj(a), rotate(a, v)), 1e-5f));

    // Hamilton product of the basis: i j = k, j i = -k.
    const Quat i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0);
    EXPECT_TRUE(Near(k, i * j, 0));
    EXPECT_TRUE(Near(-k, j * i, 0));
    EXPECT_TRUE(Near(Quat(0, 0, 0, -1), i * i, 0));

    EXPECT_EQ(30.0f, norm(Quat(1, 2, 3, 4)));
    EXPECT_TRUE(Near(Quat(0.5f, 0.5f, 0.5f, 0.5f), normalize(Quat(3, 3, 3, 3))));
    EXPECT_TRUE(Near(Quat(2, 4, 6, 8), Quat(1, 2, 3, 4) * 2.0f, 0));
    EXPECT_TRUE(Near(Quat(2, 4, 6, 8), 2.0f * Quat(1, 2, 3, 4), 0));
    EXPECT_TRUE(Near(Quat(0, 1, 2, 3), Quat(1, 2, 3, 4) - Quat(1.0f), 0));
}

// Matrix -> quaternion must take every branch (w, x, y or z largest) and
// give back the rotation it came from.
TEST(VectormathQuat, MatrixRoundTripOverEveryBranch)
{
    struct Case { float angle; Vector3 axis; };
    const Case cases[] = {
        {0.0f, Vector3::xAxis()},                      // identity, trace 3
        {1.0f, normalize(Vector3(1, 2, 3))},           // positive trace
        {2.0f * PI / 3, normalize(Vector3(1, 1, 1))},  // trace 0
        {PI, Vector3::xAxis()},                        // x largest, w 0
        {PI, Vector3::yAxis()},                        // y largest
        {PI, Vector3::zAxis()},                        // z largest
        {3.0f, normalize(Vector3(1, -2, 0.5f))},       // negative trace, y largest
        {2.8f, normalize(Vector3(-3, 1, 0.5f))},       // negative trace, x largest (negative axis)
        {2.9f, normalize(Vector3(0.2f, 0.1f, -1))},    // negative trace, z largest
        {-2.5f, normalize(Vector3(1, 1, 0))},          // x and y tie
    };
    for (const Case& c : cases)
    {
        const Quat q = Quat::rotation(c.angle, c.axis);
        const Matrix3 m(q);
        EXPECT_TRUE(Near(Matrix3::rotation(c.angle, c.axis), m, 1e-5f)) << c.angle;
        const Quat back(m);
        EXPECT_TRUE(SameRotation(q, back, 1e-5f)) << c.angle;
        EXPECT_NEAR(1.0f, length(back), 1e-5f) << c.angle;
        EXPECT_TRUE(Near(m, Matrix3(back), 1e-5f)) << c.angle;
    }
    // The w branch keeps w positive: 90 degrees about z reads back exactly as
    // (0, 0, sqrt(1/2), sqrt(1/2)), which game objects report to scripts.
    EXPECT_TRUE(Near(Quat(0, 0, SQRT_HALF, SQRT_HALF), Quat(Matrix3::rotationZ(PI / 2))));
    // The matrix of quat_basis-style columns.
    EXPECT_TRUE(Near(Quat::rotationZ(PI / 2), Quat(Matrix3(Vector3::yAxis(), -Vector3::xAxis(), Vector3::zAxis()))));
}

TEST(VectormathQuat, SlerpEndsMidpointAndBothBranches)
{
    const Quat a = Quat::identity();
    const Quat b = Quat::rotationZ(PI / 2);
    struct Case { const char* name; float t; Quat from, to, expected; };
    const Case cases[] = {
        {"start", 0.0f, a, b, a},
        {"end", 1.0f, a, b, b},
        {"midpoint", 0.5f, a, b, Quat::rotationZ(PI / 4)},
        {"a third", 1.0f / 3, a, b, Quat::rotationZ(PI / 6)},
        {"extrapolated", 2.0f, a, b, Quat::rotationZ(PI)},
        {"backwards", -1.0f, a, b, Quat::rotationZ(-PI / 2)},
        // Negative dot product: the start is negated, so the short arc is
        // taken and the results carry the start's flipped sign.
        {"short arc start", 0.0f, a, -b, -a},
        {"short arc end", 1.0f, a, -b, -b},
        {"short arc midpoint", 0.5f, a, -b, -Quat::rotationZ(PI / 4)},
        // Linear branch: dot 1.
        {"equal quats", 0.5f, b, b, b},
        {"equal quats extrapolated", 4.0f, b, b, b},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(c.expected, slerp(c.t, c.from, c.to), 1e-5f)) << c.name;

    // Nearly equal (dot >= 0.999): the weights are 1 - t and t.
    const Quat n = Quat::rotationZ(0.05f);
    ASSERT_GE(dot(a, n), 0.999f);
    EXPECT_TRUE(Near(a * 0.75f + n * 0.25f, slerp(0.25f, a, n), 0));
    // The same, through the flipped start.
    EXPECT_TRUE(Near(-a * 0.75f + -n * 0.25f, slerp(0.25f, a, -n), 0));
}

TEST(VectormathQuat, LerpIsComponentwiseAndNotNormalised)
{
    const Quat a(0, 0, 0, 1), b(0, 0, 1, 0);
    EXPECT_TRUE(Near(Quat(0, 0, 0.5f, 0.5f), lerp(0.5f, a, b), 0));
    EXPECT_TRUE(Near(Quat(0, 0, 2, -1), lerp(2.0f, a, b), 0));
}
