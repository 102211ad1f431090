// Tolerance comparisons of math values for the vectormath tests, with
// messages that print both values.
#ifndef VECTORMATH_TEST_MATH_EXPECT_H
#define VECTORMATH_TEST_MATH_EXPECT_H

#include <gtest/gtest.h>
#include <math.h>
#include <sstream>
#include <vectormath/vectormath.h>

namespace vmtest
{
    using namespace Vectormath::Aos;

    // Joins n floats as "(1, 2, 3)"; a count of 0 gives "()". The stream keeps its default of six
    // significant digits, so two values that differ by very little can print alike in a failure
    // message.
    inline std::string Str(const float* v, int n)
    {
        std::ostringstream s;
        s << "(";
        for (int i = 0; i < n; ++i)
            s << (i ? ", " : "") << v[i];
        s << ")";
        return s.str();
    }

    // Stops at the first element out of tolerance and names its flat index, so later differences
    // go unreported.
    inline ::testing::AssertionResult NearN(const float* a, const float* b, int n, float tol)
    {
        for (int i = 0; i < n; ++i)
        {
            // The negated <= makes a NaN fail, because every comparison with NaN is false; a plain
            // > would let it pass. The bound is inclusive, so a tolerance of 0 asks for equal
            // floats.
            if (!(fabsf(a[i] - b[i]) <= tol))
                return ::testing::AssertionFailure() << Str(a, n) << " vs " << Str(b, n) << " differ at " << i << " (tolerance " << tol << ")";
        }
        return ::testing::AssertionSuccess();
    }

    inline ::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tol = 1e-5f)
    {
        float fa[3] = {a.getX(), a.getY(), a.getZ()}, fb[3] = {b.getX(), b.getY(), b.getZ()};
        return NearN(fa, fb, 3, tol);
    }
    inline ::testing::AssertionResult Near(const Point3& a, const Point3& b, float tol = 1e-5f)
    {
        return Near(Vector3(a), Vector3(b), tol);
    }
    inline ::testing::AssertionResult Near(const Vector4& a, const Vector4& b, float tol = 1e-5f)
    {
        float fa[4] = {a.getX(), a.getY(), a.getZ(), a.getW()}, fb[4] = {b.getX(), b.getY(), b.getZ(), b.getW()};
        return NearN(fa, fb, 4, tol);
    }
    inline ::testing::AssertionResult Near(const Quat& a, const Quat& b, float tol = 1e-5f)
    {
        // The sign counts here: q and -q differ, though they turn a vector the same way.
        return Near(Vector4(a), Vector4(b), tol);
    }
    // Equal as rotations: q or -q.
    inline ::testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float tol = 1e-5f)
    {
        if (Near(a, b, tol) || Near(a, -b, tol))
            return ::testing::AssertionSuccess();
        // The message shows the distance to b only, not to -b.
        return ::testing::AssertionFailure() << "neither q nor -q: " << Near(a, b, tol).message();
    }
    inline ::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float tol = 1e-5f)
    {
        float fa[9], fb[9];
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
            {
                // Flattened column by column, so "differ at 5" means column 1, row 2.
                fa[c * 3 + r] = a.getElem(c, r);
                fb[c * 3 + r] = b.getElem(c, r);
            }
        return NearN(fa, fb, 9, tol);
    }
    inline ::testing::AssertionResult Near(const Matrix4& a, const Matrix4& b, float tol = 1e-5f)
    {
        float fa[16], fb[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
            {
                // Also column by column: index 14 is column 3, row 2, the z of the translation.
                fa[c * 4 + r] = a.getElem(c, r);
                fb[c * 4 + r] = b.getElem(c, r);
            }
        return NearN(fa, fb, 16, tol);
    }

    static const float PI = 3.14159265358979323846f;
    static const float SQRT_HALF = 0.70710678118654752f;
}

#endif
