/*
 * Checks the matrix types from storage layout up to cameras and projections. Most tests build
 * tables of named cases, or compare two routes to the same matrix, and pass the results to the
 * Near overloads, whose tolerance is 0 where the floats must be equal. Vectors are columns, so a
 * product applies its right operand first, and element access takes the column before the row.
 * Rows() lets a matrix be typed as it is read on paper, and the dense matrix made with it serves
 * the product, determinant and inverse tests alike. The tests share constants only, so they can
 * run in any order.
 */
#include <string.h>
#include "math_expect.h"

using namespace vmtest;

// A matrix written row by row, as on paper.
static Matrix4 Rows(const float r[4][4])
{
    Matrix4 m;
    // Each of the four rows is set, so nothing of the default-constructed matrix remains.
    for (int i = 0; i < 4; ++i)
        m.setRow(i, Vector4(r[i][0], r[i][1], r[i][2], r[i][3]));
    return m;
}

// Indexed row first, the reverse of getElem: DENSE_ROWS[0][3], the 3, is read back as getElem(3,
// 0).
static const float DENSE_ROWS[4][4] = {{2, 0, 1, 3}, {1, 3, 0, 2}, {0, 1, 4, 1}, {3, 2, 1, 5}}; // determinant 5

TEST(VectormathMatrix, ColumnMajorStorageAndElementOrder)
{
    Matrix4 m = Matrix4::translation(Vector3(7, 8, 9));
    float f[16];
    // Copies the raw bytes to see the storage itself, not what the accessors make of it. This
    // needs the sixteen floats packed from the start of the object.
    memcpy(f, &m, sizeof(f));
    // Translation in floats 12..14: the layout a GL mat4 uniform expects.
    EXPECT_EQ(7.0f, f[12]);
    EXPECT_EQ(8.0f, f[13]);
    EXPECT_EQ(9.0f, f[14]);
    EXPECT_EQ(1.0f, f[15]);

    // getElem(column, row).
    m.setElem(2, 1, 5.0f);
    EXPECT_EQ(5.0f, m.getCol2().getY());
    EXPECT_EQ(5.0f, m.getRow(1).getZ());
    // Indexing picks the column first as well, so m[2][1] is the y of column 2.
    EXPECT_EQ(5.0f, m[2][1]);
    m.setCol(0, Vector4(1, 2, 3, 4));
    EXPECT_TRUE(Near(Vector4(1, 2, 3, 4), m.getCol(0), 0));
    // Row 1 collects the y of each column: 2 from the new column 0, 1 from the identity, 5 from
    // setElem, 8 from the translation.
    EXPECT_TRUE(Near(Vector4(2, 1, 5, 8), m.getRow(1), 0));

    Matrix3 m3(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    EXPECT_EQ(8.0f, m3.getElem(2, 1));
    EXPECT_TRUE(Near(Vector3(2, 5, 8), m3.getRow(1), 0));
    m3.setRow(0, Vector3(-1, -2, -3));
    // Only the x of column 1 changes, from 4 to -2; 5 and 6 stay.
    EXPECT_TRUE(Near(Vector3(-2, 5, 6), m3.getCol1(), 0));

    EXPECT_TRUE(Near(Matrix4::identity(), Matrix4(Matrix3::identity(), Vector3()), 0));
    EXPECT_TRUE(Near(Matrix4(), Matrix4(0.0f), 0));
    EXPECT_TRUE(Near(Vector3(7, 8, 9), Matrix4::translation(Vector3(7, 8, 9)).getTranslation(), 0));
}

TEST(VectormathMatrixDeathTest, IndexOutOfRangeAsserts)
{
    Matrix4 m;
    // The pattern is the text of the asserted condition, so the test needs asserts compiled in and
    // fails if that condition is reworded.
    EXPECT_DEATH((void)m.getCol(4), "i >= 0 && i < 4");
    // Column 0 is valid, so it is the row index that has to trip the assert.
    EXPECT_DEATH((void)m.getElem(0, 4), "i >= 0 && i < 4");
}

TEST(VectormathMatrix, KnownRotations)
{
    // m must take in to out.
    struct Case { const char* name; Matrix3 m; Vector3 in, out; };
    const Case cases[] = {
        {"x quarter turn", Matrix3::rotationX(PI / 2), Vector3::yAxis(), Vector3::zAxis()},
        {"y quarter turn", Matrix3::rotationY(PI / 2), Vector3::zAxis(), Vector3::xAxis()},
        {"z quarter turn", Matrix3::rotationZ(PI / 2), Vector3::xAxis(), Vector3::yAxis()},
        {"axis z", Matrix3::rotation(PI / 2, Vector3::zAxis()), Vector3::xAxis(), Vector3::yAxis()},
        {"axis -x", Matrix3::rotation(PI / 2, -Vector3::xAxis()), Vector3::yAxis(), -Vector3::zAxis()},
        {"diagonal third", Matrix3::rotation(2 * PI / 3, normalize(Vector3(1, 1, 1))), Vector3::xAxis(), Vector3::yAxis()},
        {"quat", Matrix3(Quat::rotationZ(PI / 2)), Vector3::xAxis(), Vector3::yAxis()},
        // Z * Y * X: x is applied first (y -> z), then y (z -> x).
        {"zyx order", Matrix3::rotationZYX(Vector3(PI / 2, PI / 2, 0)), Vector3::yAxis(), Vector3::xAxis()},
        {"scale", Matrix3::scale(Vector3(2, 3, 4)), Vector3(1, 1, 1), Vector3(2, 3, 4)},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Near(c.out, c.m * c.in)) << c.name;
        const Matrix4 m4(c.m, Vector3(1, 2, 3));
        // The same 3x3 part with a translation added: a Vector3 counts as w = 0 and is not moved,
        // while a Point3 counts as w = 1 and is.
        EXPECT_TRUE(Near(Vector4(c.out, 0), m4 * c.in)) << c.name;
        EXPECT_TRUE(Near(Vector4(c.out + Vector3(1, 2, 3), 1), m4 * Point3(c.in))) << c.name;
    }
    // The 4x4 constructors agree with the 3x3 ones.
    const Vector3 axis = normalize(Vector3(-1, 2, 0.5f));
    // Tolerance 0: both constructors must yield equal floats, while the routes compared below may
    // differ by rounding.
    EXPECT_TRUE(Near(Matrix4(Matrix3::rotation(0.8f, axis), Vector3()), Matrix4::rotation(0.8f, axis), 0));
    EXPECT_TRUE(Near(Matrix4::rotation(0.8f, axis), Matrix4::rotation(Quat::rotation(0.8f, axis)), 1e-6f));
    EXPECT_TRUE(Near(Matrix4::rotation(0.8f, Vector3::xAxis()), Matrix4::rotationX(0.8f), 1e-6f));
    EXPECT_TRUE(Near(Matrix4::rotation(0.8f, Vector3::yAxis()), Matrix4::rotationY(0.8f), 1e-6f));
    EXPECT_TRUE(Near(Matrix4::rotation(0.8f, Vector3::zAxis()), Matrix4::rotationZ(0.8f), 1e-6f));
    // The vector holds the angles in x, y, z order, although the product is written z, y, x.
    EXPECT_TRUE(Near(Matrix4::rotationZ(0.3f) * Matrix4::rotationY(0.2f) * Matrix4::rotationX(0.1f),
                     Matrix4::rotationZYX(Vector3(0.1f, 0.2f, 0.3f)), 1e-6f));
    // The rotation comes first, then the move, so the translation itself is not rotated.
    EXPECT_TRUE(Near(Matrix4(Quat::rotationY(0.4f), Vector3(1, 2, 3)),
                     Matrix4::translation(Vector3(1, 2, 3)) * Matrix4::rotationY(0.4f), 1e-6f));
}

TEST(VectormathMatrix, ProductAppliesRightOperandFirst)
{
    const Matrix4 t = Matrix4::translation(Vector3(10, 0, 0));
    const Matrix4 r = Matrix4::rotationZ(PI / 2);
    // t * r: rotate x onto y, then move by 10 along x.
    EXPECT_TRUE(Near(Vector4(10, 1, 0, 1), t * r * Point3(1, 0, 0)));
    // The other way round: the move gives (11, 0, 0), and the quarter turn carries that onto y as
    // (0, 11, 0).
    EXPECT_TRUE(Near(Vector4(0, 11, 0, 1), r * t * Point3(1, 0, 0)));
    const Matrix4 d = Rows(DENSE_ROWS);
    // The entries are small whole numbers, which floats hold exactly, so grouping the products
    // differently must give equal results.
    EXPECT_TRUE(Near(d * (d * Vector4(1, -1, 2, 3)), (d * d) * Vector4(1, -1, 2, 3), 0));
    // Row 0 of DENSE times (1, -1, 2, 3) = 2 + 0 + 2 + 9.
    EXPECT_TRUE(Near(Vector4(13, 4, 10, 18), d * Vector4(1, -1, 2, 3), 0));
    EXPECT_TRUE(Near(d * 2.0f, d + d, 0));
    EXPECT_TRUE(Near(Matrix4(0.0f), d - d, 0));
    EXPECT_TRUE(Near(d * 2.0f, 2.0f * d, 0));
    EXPECT_TRUE(Near(-d, d * -1.0f, 0));

    const Matrix3 m3 = Matrix3::rotationX(0.5f) * Matrix3::scale(Vector3(1, 2, 3));
    // The scale acts first and turns (1, 1, 1) into (1, 2, 3).
    EXPECT_TRUE(Near(m3 * Vector3(1, 1, 1), Matrix3::rotationX(0.5f) * Vector3(1, 2, 3)));
}

TEST(VectormathMatrix, TransposeDeterminantOuter)
{
    const Matrix4 d = Rows(DENSE_ROWS);
    const Matrix4 dt = transpose(d);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(d.getElem(c, r), dt.getElem(r, c));
    EXPECT_NEAR(5.0f, determinant(d), 1e-5f);
    EXPECT_NEAR(5.0f, determinant(dt), 1e-5f);
    // The fourth diagonal element is 1, so the determinant is 2 * 3 * 4.
    EXPECT_NEAR(24.0f, determinant(Matrix4::scale(Vector3(2, 3, 4))), 1e-6f);
    EXPECT_NEAR(1.0f, determinant(Matrix4::rotation(1.1f, normalize(Vector3(1, 2, 3)))), 1e-6f);
    // One negative factor mirrors the space and makes the determinant negative.
    EXPECT_NEAR(-24.0f, determinant(Matrix3::scale(Vector3(-2, 3, 4))), 1e-6f);
    // The second column is twice the first, so the matrix is singular and the determinant must be
    // exactly 0.
    EXPECT_NEAR(0.0f, determinant(Matrix3(Vector3(1, 2, 3), Vector3(2, 4, 6), Vector3(0, 1, 0))), 0);

    const Matrix3 o = outer(Vector3(1, 2, 3), Vector3(4, 5, 6));
    EXPECT_EQ(10.0f, o.getElem(1, 1)); // row 1 column 1: 2 * 5
    EXPECT_EQ(12.0f, o.getElem(0, 2)); // row 2 column 0: 3 * 4
    const Matrix4 o4 = outer(Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8));
    // Column 2, row 3: the fourth element of the left vector times the third of the right.
    EXPECT_EQ(4.0f * 7.0f, o4.getElem(2, 3));
    // This is the outer product of (1, 2, 3) with itself, which is symmetric and so equals its
    // transpose.
    EXPECT_TRUE(Near(Matrix3(Vector3(1, 2, 3), Vector3(2, 4, 6), Vector3(3, 6, 9)), transpose(Matrix3(Vector3(1, 2, 3), Vector3(2, 4, 6), Vector3(3, 6, 9))), 0));
}

// inverse(M) * M and M * inverse(M) are the identity for matrices of every
// kind the engine inverts.
TEST(VectormathMatrix, InverseTimesMatrixIsIdentity)
{
    const Vector3 axis = normalize(Vector3(1, -2, 0.5f));
    // The last row is 0, 0, 0, 1, which is what makes the matrix affine and lets affineInverse be
    // tried on it below.
    const float shear_rows[4][4] = {{1, 0.5f, 0, 4}, {0, 1, 0.25f, -3}, {0.1f, 0, 1, 2}, {0, 0, 0, 1}};
    struct Case { const char* name; Matrix4 m; float tol; };
    // Cases 2, 3 and 4 are picked by index after the loop, so a new case belongs at the end.
    const Case cases[] = {
        {"identity", Matrix4::identity(), 0},
        {"dense", Rows(DENSE_ROWS), 1e-5f},
        {"sheared affine", Rows(shear_rows), 1e-5f},
        {"trs", Matrix4::translation(Vector3(3, -4, 5)) * Matrix4::rotation(0.9f, axis) * Matrix4::scale(Vector3(2, 0.5f, 3)), 1e-5f},
        {"rigid", Matrix4(Quat::rotation(-2.2f, axis), Vector3(-1, 7, 0.5f)), 1e-5f},
        {"perspective", Matrix4::perspective(1.0f, 1.5f, 0.1f, 100.0f), 1e-5f},
        {"frustum", Matrix4::frustum(-1, 3, -2, 2, 1, 5), 1e-5f},
        {"orthographic", Matrix4::orthographic(-2, 2, -1, 3, 1, 9), 1e-5f},
        {"look at", Matrix4::lookAt(Point3(1, 2, 3), Point3(-4, 0, 1), Vector3::yAxis()), 1e-5f},
    };
    for (const Case& c : cases)
    {
        const Matrix4 inv = inverse(c.m);
        EXPECT_TRUE(Near(Matrix4::identity(), inv * c.m, c.tol)) << c.name;
        EXPECT_TRUE(Near(Matrix4::identity(), c.m * inv, c.tol)) << c.name;
        // The determinant of a product is the product of the determinants, so these two must
        // multiply to 1.
        EXPECT_NEAR(1.0f, determinant(c.m) * determinant(inv), 1e-4f) << c.name;
    }
    // Affine and rigid fast paths match the general inverse where they apply.
    const Matrix4 trs = cases[3].m, rigid = cases[4].m, sheared = cases[2].m;
    EXPECT_TRUE(Near(inverse(trs), affineInverse(trs), 1e-5f));
    EXPECT_TRUE(Near(inverse(sheared), affineInverse(sheared), 1e-5f));
    EXPECT_TRUE(Near(inverse(rigid), orthoInverse(rigid), 1e-5f));
    EXPECT_TRUE(Near(inverse(rigid), affineInverse(rigid), 1e-5f));
    // orthoInverse: transposed rotation, translation -R't.
    const Matrix4 oi = orthoInverse(Matrix4(Matrix3::rotationZ(PI / 2), Vector3(1, 2, 3)));
    // The inverse turn takes (1, 2, 3) to (2, -1, 3), and negating that gives the translation (-2,
    // 1, -3).
    EXPECT_TRUE(Near(Matrix4(Matrix3::rotationZ(-PI / 2), Vector3(-2, 1, -3)), oi));

    // The factor -3 makes the determinant -6, so a mirroring matrix is inverted too.
    const Matrix3 m3 = Matrix3::rotation(0.4f, axis) * Matrix3::scale(Vector3(1, 2, -3));
    EXPECT_TRUE(Near(Matrix3::identity(), inverse(m3) * m3, 1e-5f));
    EXPECT_TRUE(Near(Matrix3::identity(), m3 * inverse(m3), 1e-5f));
}

TEST(VectormathMatrix, ScaleAppendAndPrepend)
{
    const Matrix4 m = Matrix4(Quat::rotation(0.7f, normalize(Vector3(1, 1, 0))), Vector3(1, 2, 3));
    const Vector3 s(2, -3, 0.5f);
    // Scaling on the right stretches the first three columns and leaves the translation alone.
    EXPECT_TRUE(Near(m * Matrix4::scale(s), appendScale(m, s), 1e-6f));
    // Scaling on the left stretches the rows, translation included: (1, 2, 3) becomes (2, -6,
    // 1.5).
    EXPECT_TRUE(Near(Matrix4::scale(s) * m, prependScale(s, m), 1e-6f));
    const Matrix3 m3 = m.getUpper3x3();
    EXPECT_TRUE(Near(m3 * Matrix3::scale(s), appendScale(m3, s), 1e-6f));
    EXPECT_TRUE(Near(Matrix3::scale(s) * m3, prependScale(s, m3), 1e-6f));

    Matrix4 u = m;
    u.setUpper3x3(Matrix3::scale(s));
    // Replacing the 3x3 part must leave the translation as it was.
    EXPECT_TRUE(Near(Matrix4::translation(Vector3(1, 2, 3)) * Matrix4::scale(s), u, 0));
    u.setTranslation(Vector3(4, 5, 6));
    // Setting the translation must keep the w of that column at 1.
    EXPECT_TRUE(Near(Vector4(4, 5, 6, 1), u.getCol3(), 0));
}

// Projections against values worked out by hand from the OpenGL formulas.
TEST(VectormathMatrix, ProjectionsMatchHandComputedMatrices)
{
    struct Case { const char* name; Matrix4 m, expected; };
    // The expected matrices are given as columns. In the first, the depth terms are (far + near) /
    // (near - far) = 4 / -2 = -2 and 2 * far * near / (near - far) = 6 / -2 = -3, and the -1 puts
    // -z into w for the divide.
    const Case cases[] = {
        // fovy 90 degrees: f = 1; aspect 2; near 1, far 3.
        {"perspective", Matrix4::perspective(PI / 2, 2.0f, 1.0f, 3.0f),
         Matrix4(Vector4(0.5f, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, -2, -1), Vector4(0, 0, -3, 0))},
        // fovy 60 degrees: f = cot(30) = sqrt(3).
        {"perspective 60", Matrix4::perspective(PI / 3, 1.0f, 2.0f, 6.0f),
         Matrix4(Vector4(sqrtf(3), 0, 0, 0), Vector4(0, sqrtf(3), 0, 0), Vector4(0, 0, -2, -1), Vector4(0, 0, -6, 0))},
        // l -1, r 3, b -2, t 2, n 1, f 5.
        {"frustum", Matrix4::frustum(-1, 3, -2, 2, 1, 5),
         Matrix4(Vector4(0.5f, 0, 0, 0), Vector4(0, 0.5f, 0, 0), Vector4(0.5f, 0, -1.5f, -1), Vector4(0, 0, -2.5f, 0))},
        // l -2, r 2, b -1, t 3, n 1, f 9.
        {"orthographic", Matrix4::orthographic(-2, 2, -1, 3, 1, 9),
         Matrix4(Vector4(0.5f, 0, 0, 0), Vector4(0, 0.5f, 0, 0), Vector4(0, 0, -0.25f, 0), Vector4(0, -0.5f, -1.25f, 1))},
        // A 2D screen projection as render scripts make it.
        {"screen", Matrix4::orthographic(0, 960, 0, 640, -1, 1),
         Matrix4(Vector4(2.0f / 960, 0, 0, 0), Vector4(0, 2.0f / 640, 0, 0), Vector4(0, 0, -1, 0), Vector4(-1, -1, 0, 1))},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(c.expected, c.m, 1e-6f)) << c.name;

    // Near and far planes land on clip depth -1 and 1.
    const Matrix4 p = Matrix4::perspective(1.2f, 1.6f, 0.5f, 50.0f);
    // The camera looks down -z, so the planes lie at z = -0.5 and z = -50. The far point is off
    // the axis because depth must not depend on x or y.
    const Vector4 n = p * Point3(0, 0, -0.5f), f = p * Point3(3, -2, -50);
    EXPECT_NEAR(-1.0f, n.getZ() / n.getW(), 1e-5f);
    EXPECT_NEAR(1.0f, f.getZ() / f.getW(), 1e-5f);
    const Matrix4 fr = Matrix4::frustum(-1, 3, -2, 2, 1, 5);
    const Vector4 corner = fr * Point3(3, 2, -1); // right-top corner of the near plane
    // x is 0.5 * 3 + 0.5 * -1 = 1, where the second term comes from the off-centre frustum; w is 1
    // here.
    EXPECT_TRUE(Near(Vector4(1, 1, -1, 1), corner / corner.getW(), 1e-6f));
    // A zero near plane still gives a matrix (a degenerate one).
    const Matrix4 z = Matrix4::perspective(1.0f, 1.0f, 0.0f, 10.0f);
    // With near 0 the last column is all zero, so the matrix has no inverse, and clip z equals w
    // for points in front of the camera: they all land on depth 1.
    EXPECT_EQ(0.0f, z.getElem(3, 2));
    EXPECT_EQ(-1.0f, z.getElem(2, 2));
}

TEST(VectormathMatrix, LookAtIsTheInverseCameraFrame)
{
    // From (0, 0, 5) at the origin: just a move by -5 along z.
    EXPECT_TRUE(Near(Matrix4::translation(Vector3(0, 0, -5)),
                     Matrix4::lookAt(Point3(0, 0, 5), Point3(0, 0, 0), Vector3::yAxis())));
    // Looking down +x from (1, 2, 3): camera x is world z, camera z is world -x.
    const Matrix4 v = Matrix4::lookAt(Point3(1, 2, 3), Point3(2, 2, 3), Vector3(0, 3, 0));
    // The up vector has length 3, so lookAt must not need a unit one. The last column is minus the
    // eye measured along the camera axes: -3, -2 and, as camera z is world -x, 1.
    EXPECT_TRUE(Near(Matrix4(Vector4(0, 0, -1, 0), Vector4(0, 1, 0, 0), Vector4(1, 0, 0, 0), Vector4(-3, -2, 1, 1)), v));
    // In general: the eye goes to the origin, the target onto -z, up onto the
    // y-z plane with positive y.
    const Point3 eye(4, -1, 2), target(-3, 5, 0);
    const Vector3 up = normalize(Vector3(0.2f, 1, 0.1f));
    const Matrix4 w = Matrix4::lookAt(eye, target, up);
    EXPECT_TRUE(Near(Vector4(0, 0, 0, 1), w * eye, 1e-5f));
    // The distance from eye to target is kept, so the view matrix does not scale.
    EXPECT_TRUE(Near(Vector4(0, 0, -dist(eye, target), 1), w * target, 1e-5f));
    const Vector4 u = w * up;
    // Up is not perpendicular to the view direction here, so it may keep a z part, but it must not
    // lean sideways.
    EXPECT_NEAR(0.0f, u.getX(), 1e-6f);
    EXPECT_GT(u.getY(), 0.0f);
    // A determinant of 1 rules out mirrored axes.
    EXPECT_NEAR(1.0f, determinant(w), 1e-5f);
}
