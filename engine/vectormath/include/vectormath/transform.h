// wyTransform: the rotation-translation-scale record and the matrix products
// that game objects, bones and components share.
//
// What it is: a Transform applies scale first, then rotation, then
// translation: p' = rotate(rotation, scale * p) + translation. Its matrix is
// translation(t) * rotation(r) * scale(s). Header-only, over Vectormath.
// What it does not do: a TRS record cannot hold shear, so composing with a
// non-uniformly scaled parent, or inverting a non-uniformly scaled transform,
// is the usual TRS approximation (exact for uniform scale). Nothing checks
// for zero scale: callers test before Inv/InvApply, as the contract says.
// Threads: plain values, no shared state. Allocates nothing.
#ifndef WY_TRANSFORM_H
#define WY_TRANSFORM_H

#include "vectormath/vectormath.h"

namespace wyTransform
{
    using Vectormath::Aos::Matrix3;
    using Vectormath::Aos::Matrix4;
    using Vectormath::Aos::Point3;
    using Vectormath::Aos::Quat;
    using Vectormath::Aos::Vector3;
    using Vectormath::Aos::Vector4;

    // Rotation, translation and scale, in that order in memory.
    struct Transform
    {
        // The identity: rotation (0, 0, 0, 1), translation 0, scale (1, 1, 1).
        Transform() : m_Rotation(Quat::identity()), m_Translation(0.0f), m_Scale(1.0f) {}
        Transform(const Vector3& translation, const Quat& rotation, const Vector3& scale)
            : m_Rotation(rotation), m_Translation(translation), m_Scale(scale) {}

        Quat m_Rotation;       // unit quaternion
        Vector3 m_Translation; // applied last
        Vector3 m_Scale;       // per axis, applied first
    };

    // a after b (b is the child, a the parent): rotation a.r * b.r,
    // translation a.t + rotate(a.r, a.s * b.t), scale a.s * b.s.
    inline Transform Mul(const Transform& a, const Transform& b)
    {
        return Transform(a.m_Translation + rotate(a.m_Rotation, mulPerElem(a.m_Scale, b.m_Translation)),
                         a.m_Rotation * b.m_Rotation, mulPerElem(a.m_Scale, b.m_Scale));
    }

    // The inverse: Mul(t, Inv(t)) is the identity for any scale, and Inv(t)
    // undoes t exactly when the scale is uniform. Every scale component must be
    // non-zero (the caller's check).
    inline Transform Inv(const Transform& t)
    {
        const Quat r = conj(t.m_Rotation);
        const Vector3 s = recipPerElem(t.m_Scale);
        return Transform(mulPerElem(s, rotate(r, -t.m_Translation)), r, s);
    }

    // p transformed: rotate(r, s * p) + t.
    inline Point3 Apply(const Transform& t, const Point3& p)
    {
        return Point3(rotate(t.m_Rotation, mulPerElem(t.m_Scale, Vector3(p))) + t.m_Translation);
    }

    // A direction transformed: rotate(r, s * v), no translation.
    inline Vector3 Apply(const Transform& t, const Vector3& v)
    {
        return rotate(t.m_Rotation, mulPerElem(t.m_Scale, v));
    }

    // The point that t takes to p, exact for any non-zero scale:
    // (rotate(r*, p - t)) / s.
    inline Point3 InvApply(const Transform& t, const Point3& p)
    {
        return Point3(divPerElem(rotate(conj(t.m_Rotation), Vector3(p) - t.m_Translation), t.m_Scale));
    }

    // translation(t) * rotation(r) * scale(s): the rotation's columns times
    // the scale, translation in column 3.
    inline Matrix4 ToMatrix4(const Transform& t)
    {
        return appendScale(Matrix4(t.m_Rotation, t.m_Translation), t.m_Scale);
    }

    // Decomposes an affine matrix: translation from column 3, scale = lengths
    // of the three axis columns, rotation = the quaternion of the axes divided
    // by their lengths. When any axis has zero length the scale is (1, 1, 1)
    // and the rotation is the quaternion of the raw axes.
    inline Transform ToTransform(const Matrix4& m)
    {
        const Vector3 c0 = m.getCol0().getXYZ(), c1 = m.getCol1().getXYZ(), c2 = m.getCol2().getXYZ();
        const Vector3 s(length(c0), length(c1), length(c2));
        if (s.getX() == 0.0f || s.getY() == 0.0f || s.getZ() == 0.0f)
            return Transform(m.getTranslation(), Quat(Matrix3(c0, c1, c2)), Vector3(1.0f));
        return Transform(m.getTranslation(), Quat(Matrix3(c0 / s.getX(), c1 / s.getY(), c2 / s.getZ())), s);
    }

    // The product a * b, except that the translation column uses a's third
    // column normalised, so a's scale along z does not stretch b's z offset:
    // columns 0-2 are a * b.col(i); column 3 is
    // a.col0 * b.tx + a.col1 * b.ty + n(a.col2) * b.tz + a.col3 * b.tw with
    // n(v) = v / length(v) when that length is above zero, else v.
    inline Matrix4 MulNoScaleZ(const Matrix4& a, const Matrix4& b)
    {
        Matrix4 result = a * b;
        Vector4 z = a.getCol2();
        const float len = length(z);
        if (len > 0.0f)
            z = z / len;
        const Vector4& t = b.getCol3();
        result.setCol3(a.getCol0() * t.getX() + a.getCol1() * t.getY() + z * t.getZ() + a.getCol3() * t.getW());
        return result;
    }
}

#endif
