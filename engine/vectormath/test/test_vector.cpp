/*
 * Pins down the arithmetic and memory layout of the vector, point and quaternion types with small
 * inputs whose answers can be checked by hand. The layout tests read values as raw bytes, which
 * the trivially-copyable assertions make legitimate. The others call the element-wise, geometric
 * and interpolation functions and compare with literal results, often for the three- and
 * four-element forms side by side. Comparisons without a tolerance argument use the default of
 * Near, and a 0 asks for an exact match. Out-of-range indices and zero vectors are covered as
 * defined behaviour too.
 */
#include <string.h>
#include <type_traits>
#include "math_expect.h"

using namespace vmtest;

static_assert(std::is_trivially_copyable<Vector3>::value, "copied as bytes");
static_assert(std::is_trivially_copyable<Vector4>::value, "copied as bytes");
static_assert(std::is_trivially_copyable<Point3>::value, "copied as bytes");
static_assert(std::is_trivially_copyable<Quat>::value, "copied as bytes");
static_assert(std::is_trivially_copyable<Matrix4>::value, "copied as bytes");

// Bytes 12..15 of a 16-byte three-element value.
static bool PaddingIsZero(const void* v)
{
    // Offset 12 follows three 4-byte floats. Comparing bytes is stricter than comparing floats: a
    // padding of -0.0 would fail because its sign bit is set.
    static const unsigned char zero[4] = {0, 0, 0, 0};
    return memcmp((const unsigned char*)v + 12, zero, 4) == 0;
}

TEST(VectormathLayout, FourFloatsWithZeroPadding)
{
    Vector4 v4(1, 2, 3, 4);
    Quat q(5, 6, 7, 8);
    // Each value comes from a different constructor or operation. A fourth element could leak
    // through in several of them: the 4 of v4, the 8 of q, or the 7 spread across all elements.
    Vector3 values[] = {Vector3(), Vector3(1, 2, 3), Vector3(7.0f), Vector3(Point3(1, 2, 3)), v4.getXYZ(), q.getXYZ(),
                        Vector3(1, 2, 3) + Vector3(4, 5, 6), cross(Vector3(1, 2, 3), Vector3(4, 5, 6)),
                        normalize(Vector3(1, 2, 3)), Point3(4, 5, 6) - Point3(1, 1, 1)};
    for (const Vector3& v : values)
        EXPECT_TRUE(PaddingIsZero(&v));
    // A point's padding is zero too. The w = 1 it has as a Vector4 is supplied by the conversion
    // and is not stored in the point.
    Point3 points[] = {Point3(), Point3(1, 2, 3), Point3(Vector3(1, 2, 3)), Point3(1, 2, 3) + Vector3(1, 1, 1)};
    for (const Point3& p : points)
        EXPECT_TRUE(PaddingIsZero(&p));

    float f[4];
    // Copying the bytes out reads the stored order without going through the accessors, which
    // could hide a reordering.
    memcpy(f, &v4, sizeof(f));
    EXPECT_EQ(1.0f, f[0]);
    EXPECT_EQ(4.0f, f[3]);
    memcpy(f, &q, sizeof(f));
    EXPECT_EQ(5.0f, f[0]); // x first, w (the scalar part) last
    EXPECT_EQ(8.0f, f[3]);
}

TEST(VectormathLayout, DefaultsAndAxes)
{
    EXPECT_TRUE(Near(Vector3(0, 0, 0), Vector3(), 0));
    EXPECT_TRUE(Near(Vector4(0, 0, 0, 0), Vector4(), 0));
    EXPECT_TRUE(Near(Vector3(1, 0, 0), Vector3::xAxis(), 0));
    EXPECT_TRUE(Near(Vector3(0, 1, 0), Vector3::yAxis(), 0));
    EXPECT_TRUE(Near(Vector3(0, 0, 1), Vector3::zAxis(), 0));
    EXPECT_TRUE(Near(Vector4(0, 0, 0, 1), Vector4::wAxis(), 0));
    EXPECT_TRUE(Near(Quat(0, 0, 0, 1), Quat::identity(), 0));
    // A position is w = 1, a direction w = 0.
    EXPECT_TRUE(Near(Vector4(1, 2, 3, 1), Vector4(Point3(1, 2, 3)), 0));
    EXPECT_TRUE(Near(Vector4(1, 2, 3, 0), Vector4(Vector3(1, 2, 3)), 0));
    // An explicit w replaces the default of 0 for a direction.
    EXPECT_TRUE(Near(Vector4(1, 2, 3, 9), Vector4(Vector3(1, 2, 3), 9), 0));
}

TEST(VectormathVector, ElementAccessAndSetters)
{
    Vector4 v;
    // The setters can be chained, so each must hand back the vector itself and not a copy;
    // otherwise the later elements would stay 0.
    v.setX(1).setY(2).setZ(3).setW(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((float)(i + 1), v[i]);
    // Indexing a non-const vector gives access to the stored element, so the getter sees the new
    // value.
    v[2] = 9;
    EXPECT_EQ(9.0f, v.getZ());
    v.setXYZ(Vector3(5, 6, 7));
    // Setting the first three elements leaves w at the 4 set earlier.
    EXPECT_TRUE(Near(Vector4(5, 6, 7, 4), v, 0));

    Vector3 u(1, 2, 3);
    u.setElem(1, 8);
    EXPECT_EQ(8.0f, u.getElem(1));
    EXPECT_EQ(8.0f, u.getY());
}

TEST(VectormathVectorDeathTest, IndexOutOfRangeAsserts)
{
    Vector3 v;
    Vector4 w;
    // The expected text is matched against the error output of the dying process, so rewording the
    // assertion condition breaks this test. Index 3 is the first one past a Vector3, even though
    // the padding float lies there.
    EXPECT_DEATH((void)v.getElem(3), "i >= 0 && i < 3");
    // A negative index must be caught by the lower bound.
    EXPECT_DEATH((void)w[-1], "i >= 0 && i < 4");
}

// Each element-wise function over a and b where every element differs, so a
// slip from one element to another shows.
TEST(VectormathVector, PerElementFunctions)
{
    // The signs are mixed so that functions that depend on sign are exercised as well.
    const Vector3 a(1, -4, 9), b(2, 5, -3);
    EXPECT_TRUE(Near(Vector3(2, -20, -27), mulPerElem(a, b)));
    EXPECT_TRUE(Near(Vector3(0.5f, -0.8f, -3), divPerElem(a, b)));
    EXPECT_TRUE(Near(Vector3(1, -0.25f, 1.0f / 9), recipPerElem(a)));
    EXPECT_TRUE(Near(Vector3(1, 4, 9), absPerElem(a)));
    // The absolute value comes first because a square root needs non-negative input: 1, 4, 9 give
    // 1, 2, 3.
    EXPECT_TRUE(Near(Vector3(1, 2, 3), sqrtPerElem(absPerElem(a))));
    EXPECT_TRUE(Near(Vector3(1, 0.5f, 1.0f / 3), rsqrtPerElem(absPerElem(a))));
    // The magnitude comes from the first argument and the sign from the second: 9 with the sign of
    // -3 is -9, and -4 with the sign of 5 is 4.
    EXPECT_TRUE(Near(Vector3(1, 4, -9), copySignPerElem(a, b)));
    EXPECT_TRUE(Near(Vector3(2, 5, 9), maxPerElem(a, b)));
    EXPECT_TRUE(Near(Vector3(1, -4, -3), minPerElem(a, b)));
    EXPECT_EQ(9.0f, maxElem(a));
    EXPECT_EQ(-4.0f, minElem(a));
    EXPECT_EQ(6.0f, sum(a));

    // The fourth pair, 16 and -1, makes w decide some results: it is the largest element of c and
    // brings its sum to 1 - 4 + 9 + 16 = 22.
    const Vector4 c(1, -4, 9, 16), d(2, 5, -3, -1);
    EXPECT_TRUE(Near(Vector4(2, -20, -27, -16), mulPerElem(c, d)));
    EXPECT_TRUE(Near(Vector4(0.5f, -0.8f, -3, -16), divPerElem(c, d)));
    EXPECT_TRUE(Near(Vector4(1, -0.25f, 1.0f / 9, 1.0f / 16), recipPerElem(c)));
    EXPECT_TRUE(Near(Vector4(1, 2, 3, 4), sqrtPerElem(absPerElem(c))));
    EXPECT_TRUE(Near(Vector4(1, 4, -9, -16), copySignPerElem(c, d)));
    EXPECT_TRUE(Near(Vector4(2, 5, 9, 16), maxPerElem(c, d)));
    EXPECT_TRUE(Near(Vector4(1, -4, -3, -1), minPerElem(c, d)));
    EXPECT_EQ(16.0f, maxElem(c));
    EXPECT_EQ(-3.0f, minElem(d));
    EXPECT_EQ(22.0f, sum(c));
}

TEST(VectormathVector, ArithmeticDotLengthCross)
{
    const Vector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_TRUE(Near(Vector3(5, -3, 9), a + b));
    EXPECT_TRUE(Near(Vector3(-3, 7, -3), a - b));
    EXPECT_TRUE(Near(Vector3(2, 4, 6), a * 2.0f));
    EXPECT_TRUE(Near(Vector3(2, 4, 6), 2.0f * a));
    EXPECT_TRUE(Near(Vector3(0.5f, 1, 1.5f), a / 2.0f));
    EXPECT_TRUE(Near(Vector3(-1, -2, -3), -a));
    // The steps leave a + b, then b, then 2b, then b / 2, so one comparison covers all four
    // compound operators.
    Vector3 c = a;
    c += b;
    c -= a;
    c *= 2;
    c /= 4;
    EXPECT_TRUE(Near(b * 0.5f, c));
    // 4 - 10 + 18 = 12. Small whole numbers are exact in float, so plain equality is enough here.
    EXPECT_EQ(12.0f, dot(a, b));
    EXPECT_EQ(14.0f, lengthSqr(a));
    EXPECT_FLOAT_EQ(sqrtf(14.0f), length(a));
    EXPECT_EQ(30.0f, dot(Vector4(1, 2, 3, 4), Vector4(1, 2, 3, 4)));
    // The squares 1 + 4 + 4 + 16 add up to 25.
    EXPECT_FLOAT_EQ(5.0f, length(Vector4(1, 2, 2, 4)));

    // Right-handed: x cross y = z, and the cross product is perpendicular.
    EXPECT_TRUE(Near(Vector3::zAxis(), cross(Vector3::xAxis(), Vector3::yAxis()), 0));
    EXPECT_TRUE(Near(Vector3::xAxis(), cross(Vector3::yAxis(), Vector3::zAxis()), 0));
    EXPECT_TRUE(Near(Vector3::yAxis(), cross(Vector3::zAxis(), Vector3::xAxis()), 0));
    // x is 2 * 6 - 3 * -5 = 27, y is 3 * 4 - 1 * 6 = 6, and z is 1 * -5 - 2 * 4 = -13.
    EXPECT_TRUE(Near(Vector3(27, 6, -13), cross(a, b)));
    EXPECT_EQ(0.0f, dot(cross(a, b), a));
    // crossMatrix turns the cross product with a fixed left operand into a matrix product, so both
    // routes must agree.
    EXPECT_TRUE(Near(cross(a, b), crossMatrix(a) * b));
}

TEST(VectormathVector, NormalizeAndItsZeroCase)
{
    // The length is 5, so the elements become 3 / 5 and -4 / 5.
    EXPECT_TRUE(Near(Vector3(0.6f, 0, -0.8f), normalize(Vector3(3, 0, -4))));
    EXPECT_TRUE(Near(Vector4(0.5f, 0.5f, 0.5f, 0.5f), normalize(Vector4(2, 2, 2, 2))));
    // No test for zero: a zero vector gives non-numbers, by contract.
    Vector3 n = normalize(Vector3());
    // NaN compares unequal even to itself, so it has to be detected with isnan.
    EXPECT_TRUE(isnan(n.getX()) && isnan(n.getY()) && isnan(n.getZ()));
    Vector4 n4 = normalize(Vector4());
    EXPECT_TRUE(isnan(n4.getW()));
}

TEST(VectormathVector, LerpIsNotClamped)
{
    struct Case { float t; Vector3 expected; };
    // The ends differ by (2, 4, -4). At t = 2 this gives (1 + 4, 2 + 8, 3 - 8) = (5, 10, -5), and
    // t = -1 goes as far the other way.
    const Case cases[] = {
        {0.0f, Vector3(1, 2, 3)}, {1.0f, Vector3(3, 6, -1)}, {0.5f, Vector3(2, 4, 1)},
        {2.0f, Vector3(5, 10, -5)}, {-1.0f, Vector3(-1, -2, 7)},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Near(c.expected, lerp(c.t, Vector3(1, 2, 3), Vector3(3, 6, -1)))) << c.t;
        // Both ends have w = 1, so w must stay 1 even when t lies outside 0 to 1.
        EXPECT_TRUE(Near(Vector4(c.expected, 1), lerp(c.t, Vector4(1, 2, 3, 1), Vector4(3, 6, -1, 1)))) << c.t;
        EXPECT_TRUE(Near(Point3(c.expected), lerp(c.t, Point3(1, 2, 3), Point3(3, 6, -1)))) << c.t;
    }
}

TEST(VectormathVector, SlerpOfUnitVectors)
{
    // The x and y axes are 90 degrees apart, so t = 1/3 lands at 30 degrees, and t = 2 runs on to
    // 180 degrees, which is -x.
    const float c30 = cosf(PI / 6), s30 = sinf(PI / 6);
    struct Case { float t; Vector3 a, b, expected; };
    const Case cases[] = {
        // Spherical branch: constant angular speed along the arc.
        {0.0f, Vector3::xAxis(), Vector3::yAxis(), Vector3::xAxis()},
        {1.0f, Vector3::xAxis(), Vector3::yAxis(), Vector3::yAxis()},
        {0.5f, Vector3::xAxis(), Vector3::yAxis(), Vector3(SQRT_HALF, SQRT_HALF, 0)},
        {1.0f / 3, Vector3::xAxis(), Vector3::yAxis(), Vector3(c30, s30, 0)},
        {2.0f, Vector3::xAxis(), Vector3::yAxis(), Vector3(-1, 0, 0)}, // not clamped
        // Linear branch: equal vectors (dot 1) stay put for any t.
        {0.5f, Vector3::zAxis(), Vector3::zAxis(), Vector3::zAxis()},
        {3.0f, Vector3::zAxis(), Vector3::zAxis(), Vector3::zAxis()},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Near(c.expected, slerp(c.t, c.a, c.b))) << c.t;
        // Widening the vectors adds w = 0 to both ends, so the four-element form must give the
        // same arc.
        EXPECT_TRUE(Near(Vector4(c.expected), slerp(c.t, Vector4(c.a), Vector4(c.b)))) << c.t;
    }
    // Nearly equal inputs (dot >= 0.999) use the weights 1 - t and t.
    const Vector3 a = Vector3::xAxis(), b = normalize(Vector3(1, 0.02f, 0));
    // The dot product is about 0.9998. Stopping here if it were lower keeps the next check from
    // testing the wrong branch.
    ASSERT_GE(dot(a, b), 0.999f);
    // The exact match also shows that the blend is not normalised again: its length is slightly
    // below 1.
    EXPECT_TRUE(Near(a * 0.75f + b * 0.25f, slerp(0.25f, a, b), 0));
}

TEST(VectormathPoint, PointsAndOffsets)
{
    // The points differ by (3, 4, 0), which makes the distance 5 and its square 25.
    const Point3 p(1, 2, 3), q(4, 6, 3);
    EXPECT_TRUE(Near(Vector3(3, 4, 0), q - p));
    EXPECT_TRUE(Near(q, p + Vector3(3, 4, 0)));
    EXPECT_TRUE(Near(q, Vector3(3, 4, 0) + p));
    EXPECT_TRUE(Near(p, q - Vector3(3, 4, 0)));
    Point3 r = p;
    r += Vector3(1, 1, 1);
    r -= Vector3(0, 0, 2);
    // (1, 2, 3) moves to (2, 3, 4), then z drops by 2.
    EXPECT_TRUE(Near(Point3(2, 3, 2), r));
    EXPECT_EQ(25.0f, distSqr(p, q));
    EXPECT_EQ(5.0f, dist(p, q));
    EXPECT_EQ(14.0f, distSqrFromOrigin(p));
    // The projection onto a unit axis is the point's coordinate along it, here z.
    EXPECT_EQ(3.0f, projection(p, Vector3::zAxis()));
    EXPECT_TRUE(Near(Point3(2, 4, 6), scale(p, 2.0f)));
    EXPECT_TRUE(Near(Point3(4, 12, 9), mulPerElem(p, q)));
    EXPECT_TRUE(Near(Point3(1, 2, 3), minPerElem(p, q)));
    EXPECT_TRUE(Near(Point3(-1, 4, 9), scale(p, Vector3(-1, 2, 3))));
    EXPECT_EQ(3.0f, maxElem(p));
    EXPECT_EQ(6.0f, sum(p));
}
