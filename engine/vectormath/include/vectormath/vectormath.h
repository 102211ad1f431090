// Vectormath: the engine's scalar vector, point, quaternion and matrix types.
//
// What it is: header-only single-precision math in the array-of-structures
// style every subsystem shares: Vector3, Vector4, Point3, Quat, Matrix3 and
// Matrix4 in namespace Vectormath::Aos, with the usual conventions of that
// library family:
//   - right-handed coordinates, angles in radians;
//   - column vectors: a matrix transforms a vector as M * v, and A * B applies
//     B first; matrices are stored column-major (column 0 first), so a
//     Matrix4's 16 floats can go to glUniformMatrix4fv untransposed;
//   - Vector3, Point3, Vector4 and Quat are four floats, 16 bytes, 16-byte
//     aligned; the fourth float of Vector3 and Point3 is padding, kept 0 by
//     every constructor of this header;
//   - a Quat is (x, y, z, w) with w the scalar part; rotations are q v q*.
// What it does not do: no SIMD, no double precision, no checks for degenerate
// input: normalising a zero vector, inverting a singular matrix or slerping
// non-unit quaternions gives whatever the arithmetic gives (inf/NaN), exactly
// as callers of this family expect. Element indices are checked (WY_ASSERT).
// Threads: plain values, no shared state. Allocates nothing.
//
// Storage of these types in memory that is only 8-byte aligned (Lua userdata,
// packed messages) must go through memcpy, or the storage must be aligned
// first: the types declare 16-byte alignment.
#ifndef WY_VECTORMATH_H
#define WY_VECTORMATH_H

#include <math.h>
#include <wylib/wyassert.h>

namespace Vectormath
{
namespace Aos
{
    // Below this cosine slerp uses the spherical weights; at or above it the
    // two inputs are so close that plain linear weights are more accurate.
    static const float SLERP_TOLERANCE = 0.999f;

    // The weights of a and b in a spherical interpolation of unit vectors whose
    // dot product is c: linear ones when they are nearly equal.
    inline void SlerpWeights(float c, float t, float* wa, float* wb)
    {
        if (c < SLERP_TOLERANCE)
        {
            const float angle = acosf(c);
            const float recip_sin = 1.0f / sinf(angle);
            *wa = sinf((1.0f - t) * angle) * recip_sin;
            *wb = sinf(t * angle) * recip_sin;
        }
        else
        {
            *wa = 1.0f - t;
            *wb = t;
        }
    }

    class Vector3;
    class Vector4;
    class Point3;
    class Quat;
    class Matrix3;
    class Matrix4;

    // A direction or offset: x, y, z and one float of padding.
    class alignas(16) Vector3
    {
    public:
        // The zero vector.
        Vector3() : m_V{0.0f, 0.0f, 0.0f, 0.0f} {}
        Vector3(float x, float y, float z) : m_V{x, y, z, 0.0f} {}
        // (s, s, s).
        explicit Vector3(float s) : m_V{s, s, s, 0.0f} {}
        // The offset of a point from the origin.
        explicit inline Vector3(const Point3& p);

        static Vector3 xAxis() { return Vector3(1.0f, 0.0f, 0.0f); }
        static Vector3 yAxis() { return Vector3(0.0f, 1.0f, 0.0f); }
        static Vector3 zAxis() { return Vector3(0.0f, 0.0f, 1.0f); }

        float getX() const { return m_V[0]; }
        float getY() const { return m_V[1]; }
        float getZ() const { return m_V[2]; }
        Vector3& setX(float v) { m_V[0] = v; return *this; }
        Vector3& setY(float v) { m_V[1] = v; return *this; }
        Vector3& setZ(float v) { m_V[2] = v; return *this; }
        // Element i, 0 <= i < 3.
        float getElem(int i) const { WY_ASSERT(i >= 0 && i < 3); return m_V[i]; }
        Vector3& setElem(int i, float v) { WY_ASSERT(i >= 0 && i < 3); m_V[i] = v; return *this; }
        float& operator[](int i) { WY_ASSERT(i >= 0 && i < 3); return m_V[i]; }
        float operator[](int i) const { WY_ASSERT(i >= 0 && i < 3); return m_V[i]; }

        Vector3 operator+(const Vector3& v) const { return Vector3(m_V[0] + v.m_V[0], m_V[1] + v.m_V[1], m_V[2] + v.m_V[2]); }
        Vector3 operator-(const Vector3& v) const { return Vector3(m_V[0] - v.m_V[0], m_V[1] - v.m_V[1], m_V[2] - v.m_V[2]); }
        inline Point3 operator+(const Point3& p) const;
        Vector3 operator*(float s) const { return Vector3(m_V[0] * s, m_V[1] * s, m_V[2] * s); }
        Vector3 operator/(float s) const { return Vector3(m_V[0] / s, m_V[1] / s, m_V[2] / s); }
        Vector3 operator-() const { return Vector3(-m_V[0], -m_V[1], -m_V[2]); }
        Vector3& operator+=(const Vector3& v) { return *this = *this + v; }
        Vector3& operator-=(const Vector3& v) { return *this = *this - v; }
        Vector3& operator*=(float s) { return *this = *this * s; }
        Vector3& operator/=(float s) { return *this = *this / s; }

    private:
        float m_V[4];
    };

    // A four-element vector: homogeneous coordinates, colours, plane equations.
    class alignas(16) Vector4
    {
    public:
        // The zero vector.
        Vector4() : m_V{0.0f, 0.0f, 0.0f, 0.0f} {}
        Vector4(float x, float y, float z, float w) : m_V{x, y, z, w} {}
        Vector4(const Vector3& xyz, float w) : m_V{xyz.getX(), xyz.getY(), xyz.getZ(), w} {}
        // (s, s, s, s).
        explicit Vector4(float s) : m_V{s, s, s, s} {}
        // A direction: w = 0.
        explicit Vector4(const Vector3& v) : m_V{v.getX(), v.getY(), v.getZ(), 0.0f} {}
        // A position: w = 1.
        explicit inline Vector4(const Point3& p);
        // The quaternion's x, y, z, w.
        explicit inline Vector4(const Quat& q);

        static Vector4 xAxis() { return Vector4(1.0f, 0.0f, 0.0f, 0.0f); }
        static Vector4 yAxis() { return Vector4(0.0f, 1.0f, 0.0f, 0.0f); }
        static Vector4 zAxis() { return Vector4(0.0f, 0.0f, 1.0f, 0.0f); }
        static Vector4 wAxis() { return Vector4(0.0f, 0.0f, 0.0f, 1.0f); }

        float getX() const { return m_V[0]; }
        float getY() const { return m_V[1]; }
        float getZ() const { return m_V[2]; }
        float getW() const { return m_V[3]; }
        Vector3 getXYZ() const { return Vector3(m_V[0], m_V[1], m_V[2]); }
        Vector4& setX(float v) { m_V[0] = v; return *this; }
        Vector4& setY(float v) { m_V[1] = v; return *this; }
        Vector4& setZ(float v) { m_V[2] = v; return *this; }
        Vector4& setW(float v) { m_V[3] = v; return *this; }
        Vector4& setXYZ(const Vector3& v) { m_V[0] = v.getX(); m_V[1] = v.getY(); m_V[2] = v.getZ(); return *this; }
        // Element i, 0 <= i < 4.
        float getElem(int i) const { WY_ASSERT(i >= 0 && i < 4); return m_V[i]; }
        Vector4& setElem(int i, float v) { WY_ASSERT(i >= 0 && i < 4); m_V[i] = v; return *this; }
        float& operator[](int i) { WY_ASSERT(i >= 0 && i < 4); return m_V[i]; }
        float operator[](int i) const { WY_ASSERT(i >= 0 && i < 4); return m_V[i]; }

        Vector4 operator+(const Vector4& v) const { return Vector4(m_V[0] + v.m_V[0], m_V[1] + v.m_V[1], m_V[2] + v.m_V[2], m_V[3] + v.m_V[3]); }
        Vector4 operator-(const Vector4& v) const { return Vector4(m_V[0] - v.m_V[0], m_V[1] - v.m_V[1], m_V[2] - v.m_V[2], m_V[3] - v.m_V[3]); }
        Vector4 operator*(float s) const { return Vector4(m_V[0] * s, m_V[1] * s, m_V[2] * s, m_V[3] * s); }
        Vector4 operator/(float s) const { return Vector4(m_V[0] / s, m_V[1] / s, m_V[2] / s, m_V[3] / s); }
        Vector4 operator-() const { return Vector4(-m_V[0], -m_V[1], -m_V[2], -m_V[3]); }
        Vector4& operator+=(const Vector4& v) { return *this = *this + v; }
        Vector4& operator-=(const Vector4& v) { return *this = *this - v; }
        Vector4& operator*=(float s) { return *this = *this * s; }
        Vector4& operator/=(float s) { return *this = *this / s; }

    private:
        float m_V[4];
    };

    // A position: differences of points are vectors, point + vector is a point.
    class alignas(16) Point3
    {
    public:
        // The origin.
        Point3() : m_V{0.0f, 0.0f, 0.0f, 0.0f} {}
        Point3(float x, float y, float z) : m_V{x, y, z, 0.0f} {}
        // (s, s, s).
        explicit Point3(float s) : m_V{s, s, s, 0.0f} {}
        // The point at that offset from the origin.
        explicit Point3(const Vector3& v) : m_V{v.getX(), v.getY(), v.getZ(), 0.0f} {}

        float getX() const { return m_V[0]; }
        float getY() const { return m_V[1]; }
        float getZ() const { return m_V[2]; }
        Point3& setX(float v) { m_V[0] = v; return *this; }
        Point3& setY(float v) { m_V[1] = v; return *this; }
        Point3& setZ(float v) { m_V[2] = v; return *this; }
        // Element i, 0 <= i < 3.
        float getElem(int i) const { WY_ASSERT(i >= 0 && i < 3); return m_V[i]; }
        Point3& setElem(int i, float v) { WY_ASSERT(i >= 0 && i < 3); m_V[i] = v; return *this; }
        float& operator[](int i) { WY_ASSERT(i >= 0 && i < 3); return m_V[i]; }
        float operator[](int i) const { WY_ASSERT(i >= 0 && i < 3); return m_V[i]; }

        Vector3 operator-(const Point3& p) const { return Vector3(m_V[0] - p.m_V[0], m_V[1] - p.m_V[1], m_V[2] - p.m_V[2]); }
        Point3 operator+(const Vector3& v) const { return Point3(m_V[0] + v.getX(), m_V[1] + v.getY(), m_V[2] + v.getZ()); }
        Point3 operator-(const Vector3& v) const { return Point3(m_V[0] - v.getX(), m_V[1] - v.getY(), m_V[2] - v.getZ()); }
        Point3& operator+=(const Vector3& v) { return *this = *this + v; }
        Point3& operator-=(const Vector3& v) { return *this = *this - v; }

    private:
        float m_V[4];
    };

    // A quaternion (x, y, z, w), w the scalar part. Rotations are unit
    // quaternions; nothing here normalises behind the caller's back.
    class alignas(16) Quat
    {
    public:
        // The zero quaternion (0, 0, 0, 0); the identity rotation is identity().
        Quat() : m_V{0.0f, 0.0f, 0.0f, 0.0f} {}
        Quat(float x, float y, float z, float w) : m_V{x, y, z, w} {}
        Quat(const Vector3& xyz, float w) : m_V{xyz.getX(), xyz.getY(), xyz.getZ(), w} {}
        // (s, s, s, s).
        explicit Quat(float s) : m_V{s, s, s, s} {}
        // The vector's x, y, z, w.
        explicit Quat(const Vector4& v) : m_V{v.getX(), v.getY(), v.getZ(), v.getW()} {}
        // The rotation of a rotation matrix (columns are the rotated axes).
        // Scaled axes are not normalised first: the result is then not a unit
        // quaternion.
        explicit inline Quat(const Matrix3& m);

        static Quat identity() { return Quat(0.0f, 0.0f, 0.0f, 1.0f); }
        // The shortest rotation taking unit vector from onto unit vector to.
        // Antiparallel vectors have no unique answer (division by zero).
        static inline Quat rotation(const Vector3& from, const Vector3& to);
        // The rotation of radians about axis; the axis is not normalised.
        static inline Quat rotation(float radians, const Vector3& axis);
        static Quat rotationX(float radians) { return Quat(sinf(radians * 0.5f), 0.0f, 0.0f, cosf(radians * 0.5f)); }
        static Quat rotationY(float radians) { return Quat(0.0f, sinf(radians * 0.5f), 0.0f, cosf(radians * 0.5f)); }
        static Quat rotationZ(float radians) { return Quat(0.0f, 0.0f, sinf(radians * 0.5f), cosf(radians * 0.5f)); }

        float getX() const { return m_V[0]; }
        float getY() const { return m_V[1]; }
        float getZ() const { return m_V[2]; }
        float getW() const { return m_V[3]; }
        Vector3 getXYZ() const { return Vector3(m_V[0], m_V[1], m_V[2]); }
        Quat& setX(float v) { m_V[0] = v; return *this; }
        Quat& setY(float v) { m_V[1] = v; return *this; }
        Quat& setZ(float v) { m_V[2] = v; return *this; }
        Quat& setW(float v) { m_V[3] = v; return *this; }
        Quat& setXYZ(const Vector3& v) { m_V[0] = v.getX(); m_V[1] = v.getY(); m_V[2] = v.getZ(); return *this; }
        // Element i, 0 <= i < 4 (x, y, z, w).
        float getElem(int i) const { WY_ASSERT(i >= 0 && i < 4); return m_V[i]; }
        Quat& setElem(int i, float v) { WY_ASSERT(i >= 0 && i < 4); m_V[i] = v; return *this; }
        float& operator[](int i) { WY_ASSERT(i >= 0 && i < 4); return m_V[i]; }
        float operator[](int i) const { WY_ASSERT(i >= 0 && i < 4); return m_V[i]; }

        Quat operator+(const Quat& q) const { return Quat(m_V[0] + q.m_V[0], m_V[1] + q.m_V[1], m_V[2] + q.m_V[2], m_V[3] + q.m_V[3]); }
        Quat operator-(const Quat& q) const { return Quat(m_V[0] - q.m_V[0], m_V[1] - q.m_V[1], m_V[2] - q.m_V[2], m_V[3] - q.m_V[3]); }
        // The Hamilton product: (*this * q) rotates by q first, then by *this.
        Quat operator*(const Quat& q) const
        {
            const float ax = m_V[0], ay = m_V[1], az = m_V[2], aw = m_V[3];
            const float bx = q.m_V[0], by = q.m_V[1], bz = q.m_V[2], bw = q.m_V[3];
            return Quat(aw * bx + ax * bw + ay * bz - az * by,
                        aw * by + ay * bw + az * bx - ax * bz,
                        aw * bz + az * bw + ax * by - ay * bx,
                        aw * bw - ax * bx - ay * by - az * bz);
        }
        Quat operator*(float s) const { return Quat(m_V[0] * s, m_V[1] * s, m_V[2] * s, m_V[3] * s); }
        Quat operator/(float s) const { return Quat(m_V[0] / s, m_V[1] / s, m_V[2] / s, m_V[3] / s); }
        Quat operator-() const { return Quat(-m_V[0], -m_V[1], -m_V[2], -m_V[3]); }
        Quat& operator+=(const Quat& q) { return *this = *this + q; }
        Quat& operator-=(const Quat& q) { return *this = *this - q; }
        Quat& operator*=(const Quat& q) { return *this = *this * q; }
        Quat& operator*=(float s) { return *this = *this * s; }
        Quat& operator/=(float s) { return *this = *this / s; }

    private:
        float m_V[4];
    };

    // A 3x3 matrix of three column vectors.
    class Matrix3
    {
    public:
        // The zero matrix; the identity is identity().
        Matrix3() {}
        Matrix3(const Vector3& col0, const Vector3& col1, const Vector3& col2) : m_Col{col0, col1, col2} {}
        // Every element s.
        explicit Matrix3(float s) : m_Col{Vector3(s), Vector3(s), Vector3(s)} {}
        // The rotation matrix of a quaternion (not normalised first: a non-unit
        // quaternion gives a scaled, sheared matrix).
        explicit inline Matrix3(const Quat& q);

        static Matrix3 identity() { return Matrix3(Vector3::xAxis(), Vector3::yAxis(), Vector3::zAxis()); }
        static inline Matrix3 rotationX(float radians);
        static inline Matrix3 rotationY(float radians);
        static inline Matrix3 rotationZ(float radians);
        // Rz * Ry * Rx: rotates about x first, then y, then z.
        static inline Matrix3 rotationZYX(const Vector3& radians_xyz);
        // The rotation of radians about a unit axis.
        static inline Matrix3 rotation(float radians, const Vector3& unit_axis);
        static Matrix3 rotation(const Quat& q) { return Matrix3(q); }
        static Matrix3 scale(const Vector3& s) { return Matrix3(Vector3(s.getX(), 0.0f, 0.0f), Vector3(0.0f, s.getY(), 0.0f), Vector3(0.0f, 0.0f, s.getZ())); }

        // Column i, 0 <= i < 3.
        const Vector3& getCol(int i) const { WY_ASSERT(i >= 0 && i < 3); return m_Col[i]; }
        Matrix3& setCol(int i, const Vector3& v) { WY_ASSERT(i >= 0 && i < 3); m_Col[i] = v; return *this; }
        const Vector3& getCol0() const { return m_Col[0]; }
        const Vector3& getCol1() const { return m_Col[1]; }
        const Vector3& getCol2() const { return m_Col[2]; }
        Matrix3& setCol0(const Vector3& v) { m_Col[0] = v; return *this; }
        Matrix3& setCol1(const Vector3& v) { m_Col[1] = v; return *this; }
        Matrix3& setCol2(const Vector3& v) { m_Col[2] = v; return *this; }
        // Row i, 0 <= i < 3.
        Vector3 getRow(int i) const { return Vector3(m_Col[0].getElem(i), m_Col[1].getElem(i), m_Col[2].getElem(i)); }
        Matrix3& setRow(int i, const Vector3& v)
        {
            m_Col[0].setElem(i, v.getX());
            m_Col[1].setElem(i, v.getY());
            m_Col[2].setElem(i, v.getZ());
            return *this;
        }
        // The element in column col and row row.
        float getElem(int col, int row) const { return getCol(col).getElem(row); }
        Matrix3& setElem(int col, int row, float v) { WY_ASSERT(col >= 0 && col < 3); m_Col[col].setElem(row, v); return *this; }
        // Column i.
        Vector3& operator[](int i) { WY_ASSERT(i >= 0 && i < 3); return m_Col[i]; }
        const Vector3& operator[](int i) const { WY_ASSERT(i >= 0 && i < 3); return m_Col[i]; }

        Matrix3 operator+(const Matrix3& m) const { return Matrix3(m_Col[0] + m.m_Col[0], m_Col[1] + m.m_Col[1], m_Col[2] + m.m_Col[2]); }
        Matrix3 operator-(const Matrix3& m) const { return Matrix3(m_Col[0] - m.m_Col[0], m_Col[1] - m.m_Col[1], m_Col[2] - m.m_Col[2]); }
        Matrix3 operator-() const { return Matrix3(-m_Col[0], -m_Col[1], -m_Col[2]); }
        Matrix3 operator*(float s) const { return Matrix3(m_Col[0] * s, m_Col[1] * s, m_Col[2] * s); }
        Vector3 operator*(const Vector3& v) const { return m_Col[0] * v.getX() + m_Col[1] * v.getY() + m_Col[2] * v.getZ(); }
        Matrix3 operator*(const Matrix3& m) const { return Matrix3(*this * m.m_Col[0], *this * m.m_Col[1], *this * m.m_Col[2]); }
        Matrix3& operator+=(const Matrix3& m) { return *this = *this + m; }
        Matrix3& operator-=(const Matrix3& m) { return *this = *this - m; }
        Matrix3& operator*=(float s) { return *this = *this * s; }
        Matrix3& operator*=(const Matrix3& m) { return *this = *this * m; }

    private:
        Vector3 m_Col[3];
    };

    // A 4x4 matrix of four column vectors; an affine transform keeps its
    // translation in column 3 and (0, 0, 0, 1) in row 3.
    class Matrix4
    {
    public:
        // The zero matrix; the identity is identity().
        Matrix4() {}
        Matrix4(const Vector4& col0, const Vector4& col1, const Vector4& col2, const Vector4& col3) : m_Col{col0, col1, col2, col3} {}
        // Every element s.
        explicit Matrix4(float s) : m_Col{Vector4(s), Vector4(s), Vector4(s), Vector4(s)} {}
        // Upper 3x3 from m, translation t, row 3 (0, 0, 0, 1).
        Matrix4(const Matrix3& m, const Vector3& t)
            : m_Col{Vector4(m.getCol0(), 0.0f), Vector4(m.getCol1(), 0.0f), Vector4(m.getCol2(), 0.0f), Vector4(t, 1.0f)} {}
        // Rotation of q, translation t.
        Matrix4(const Quat& q, const Vector3& t) : Matrix4(Matrix3(q), t) {}

        static Matrix4 identity() { return Matrix4(Vector4::xAxis(), Vector4::yAxis(), Vector4::zAxis(), Vector4::wAxis()); }
        static Matrix4 rotationX(float radians) { return Matrix4(Matrix3::rotationX(radians), Vector3()); }
        static Matrix4 rotationY(float radians) { return Matrix4(Matrix3::rotationY(radians), Vector3()); }
        static Matrix4 rotationZ(float radians) { return Matrix4(Matrix3::rotationZ(radians), Vector3()); }
        // Rz * Ry * Rx: rotates about x first, then y, then z.
        static Matrix4 rotationZYX(const Vector3& radians_xyz) { return Matrix4(Matrix3::rotationZYX(radians_xyz), Vector3()); }
        // The rotation of radians about a unit axis.
        static Matrix4 rotation(float radians, const Vector3& unit_axis) { return Matrix4(Matrix3::rotation(radians, unit_axis), Vector3()); }
        static Matrix4 rotation(const Quat& q) { return Matrix4(Matrix3(q), Vector3()); }
        static Matrix4 scale(const Vector3& s) { return Matrix4(Matrix3::scale(s), Vector3()); }
        static Matrix4 translation(const Vector3& t) { return Matrix4(Matrix3::identity(), t); }
        // The view matrix of a camera at eye looking at target with up roughly
        // up: the inverse of the camera's frame (x right, y up, z backwards).
        static inline Matrix4 lookAt(const Point3& eye, const Point3& target, const Vector3& up);
        // OpenGL perspective projection: vertical field of view in radians,
        // width / height, distances to the near and far planes (clip z -w..w).
        static inline Matrix4 perspective(float fovy_radians, float aspect, float z_near, float z_far);
        // OpenGL perspective projection of an off-centre view volume given by
        // the near-plane rectangle.
        static inline Matrix4 frustum(float left, float right, float bottom, float top, float z_near, float z_far);
        // OpenGL orthographic projection of the box left..right, bottom..top,
        // -z_near..-z_far.
        static inline Matrix4 orthographic(float left, float right, float bottom, float top, float z_near, float z_far);

        // Column i, 0 <= i < 4.
        const Vector4& getCol(int i) const { WY_ASSERT(i >= 0 && i < 4); return m_Col[i]; }
        Matrix4& setCol(int i, const Vector4& v) { WY_ASSERT(i >= 0 && i < 4); m_Col[i] = v; return *this; }
        const Vector4& getCol0() const { return m_Col[0]; }
        const Vector4& getCol1() const { return m_Col[1]; }
        const Vector4& getCol2() const { return m_Col[2]; }
        const Vector4& getCol3() const { return m_Col[3]; }
        Matrix4& setCol0(const Vector4& v) { m_Col[0] = v; return *this; }
        Matrix4& setCol1(const Vector4& v) { m_Col[1] = v; return *this; }
        Matrix4& setCol2(const Vector4& v) { m_Col[2] = v; return *this; }
        Matrix4& setCol3(const Vector4& v) { m_Col[3] = v; return *this; }
        // Row i, 0 <= i < 4.
        Vector4 getRow(int i) const { return Vector4(m_Col[0].getElem(i), m_Col[1].getElem(i), m_Col[2].getElem(i), m_Col[3].getElem(i)); }
        Matrix4& setRow(int i, const Vector4& v)
        {
            m_Col[0].setElem(i, v.getX());
            m_Col[1].setElem(i, v.getY());
            m_Col[2].setElem(i, v.getZ());
            m_Col[3].setElem(i, v.getW());
            return *this;
        }
        // The element in column col and row row.
        float getElem(int col, int row) const { return getCol(col).getElem(row); }
        Matrix4& setElem(int col, int row, float v) { WY_ASSERT(col >= 0 && col < 4); m_Col[col].setElem(row, v); return *this; }
        // Column i.
        Vector4& operator[](int i) { WY_ASSERT(i >= 0 && i < 4); return m_Col[i]; }
        const Vector4& operator[](int i) const { WY_ASSERT(i >= 0 && i < 4); return m_Col[i]; }

        // The upper-left 3x3 part (rotation and scale of an affine transform).
        Matrix3 getUpper3x3() const { return Matrix3(m_Col[0].getXYZ(), m_Col[1].getXYZ(), m_Col[2].getXYZ()); }
        // Replaces the upper-left 3x3 part; row 3 and column 3 stay.
        Matrix4& setUpper3x3(const Matrix3& m)
        {
            m_Col[0].setXYZ(m.getCol0());
            m_Col[1].setXYZ(m.getCol1());
            m_Col[2].setXYZ(m.getCol2());
            return *this;
        }
        // x, y, z of column 3.
        Vector3 getTranslation() const { return m_Col[3].getXYZ(); }
        // Replaces x, y, z of column 3; its w stays.
        Matrix4& setTranslation(const Vector3& t) { m_Col[3].setXYZ(t); return *this; }

        Matrix4 operator+(const Matrix4& m) const { return Matrix4(m_Col[0] + m.m_Col[0], m_Col[1] + m.m_Col[1], m_Col[2] + m.m_Col[2], m_Col[3] + m.m_Col[3]); }
        Matrix4 operator-(const Matrix4& m) const { return Matrix4(m_Col[0] - m.m_Col[0], m_Col[1] - m.m_Col[1], m_Col[2] - m.m_Col[2], m_Col[3] - m.m_Col[3]); }
        Matrix4 operator-() const { return Matrix4(-m_Col[0], -m_Col[1], -m_Col[2], -m_Col[3]); }
        Matrix4 operator*(float s) const { return Matrix4(m_Col[0] * s, m_Col[1] * s, m_Col[2] * s, m_Col[3] * s); }
        Vector4 operator*(const Vector4& v) const
        {
            return m_Col[0] * v.getX() + m_Col[1] * v.getY() + m_Col[2] * v.getZ() + m_Col[3] * v.getW();
        }
        // A direction: w taken as 0 (translation ignored).
        Vector4 operator*(const Vector3& v) const { return m_Col[0] * v.getX() + m_Col[1] * v.getY() + m_Col[2] * v.getZ(); }
        // A position: w taken as 1.
        Vector4 operator*(const Point3& p) const { return m_Col[0] * p.getX() + m_Col[1] * p.getY() + m_Col[2] * p.getZ() + m_Col[3]; }
        Matrix4 operator*(const Matrix4& m) const { return Matrix4(*this * m.m_Col[0], *this * m.m_Col[1], *this * m.m_Col[2], *this * m.m_Col[3]); }
        Matrix4& operator+=(const Matrix4& m) { return *this = *this + m; }
        Matrix4& operator-=(const Matrix4& m) { return *this = *this - m; }
        Matrix4& operator*=(float s) { return *this = *this * s; }
        Matrix4& operator*=(const Matrix4& m) { return *this = *this * m; }

    private:
        Vector4 m_Col[4];
    };

    static_assert(sizeof(Vector3) == 16 && alignof(Vector3) == 16, "Vector3 is four floats");
    static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 16, "Vector4 is four floats");
    static_assert(sizeof(Point3) == 16 && alignof(Point3) == 16, "Point3 is four floats");
    static_assert(sizeof(Quat) == 16 && alignof(Quat) == 16, "Quat is four floats");
    static_assert(sizeof(Matrix3) == 48, "Matrix3 is three Vector3 columns");
    static_assert(sizeof(Matrix4) == 64, "Matrix4 is four Vector4 columns");

    // ---- Conversions declared above -------------------------------------

    inline Vector3::Vector3(const Point3& p) : m_V{p.getX(), p.getY(), p.getZ(), 0.0f} {}
    inline Point3 Vector3::operator+(const Point3& p) const { return p + *this; }
    inline Vector4::Vector4(const Point3& p) : m_V{p.getX(), p.getY(), p.getZ(), 1.0f} {}
    inline Vector4::Vector4(const Quat& q) : m_V{q.getX(), q.getY(), q.getZ(), q.getW()} {}

    // ---- Scalar on the left ---------------------------------------------

    inline Vector3 operator*(float s, const Vector3& v) { return v * s; }
    inline Vector4 operator*(float s, const Vector4& v) { return v * s; }
    inline Quat operator*(float s, const Quat& q) { return q * s; }
    inline Matrix3 operator*(float s, const Matrix3& m) { return m * s; }
    inline Matrix4 operator*(float s, const Matrix4& m) { return m * s; }

    // ---- Vector3 ---------------------------------------------------------

    // Element-wise product, quotient, reciprocal, square root, 1/sqrt, |x|.
    inline Vector3 mulPerElem(const Vector3& a, const Vector3& b) { return Vector3(a.getX() * b.getX(), a.getY() * b.getY(), a.getZ() * b.getZ()); }
    inline Vector3 divPerElem(const Vector3& a, const Vector3& b) { return Vector3(a.getX() / b.getX(), a.getY() / b.getY(), a.getZ() / b.getZ()); }
    inline Vector3 recipPerElem(const Vector3& v) { return Vector3(1.0f / v.getX(), 1.0f / v.getY(), 1.0f / v.getZ()); }
    inline Vector3 sqrtPerElem(const Vector3& v) { return Vector3(sqrtf(v.getX()), sqrtf(v.getY()), sqrtf(v.getZ())); }
    inline Vector3 rsqrtPerElem(const Vector3& v) { return Vector3(1.0f / sqrtf(v.getX()), 1.0f / sqrtf(v.getY()), 1.0f / sqrtf(v.getZ())); }
    inline Vector3 absPerElem(const Vector3& v) { return Vector3(fabsf(v.getX()), fabsf(v.getY()), fabsf(v.getZ())); }
    // |a| with the sign of b, per element.
    inline Vector3 copySignPerElem(const Vector3& a, const Vector3& b) { return Vector3(copysignf(a.getX(), b.getX()), copysignf(a.getY(), b.getY()), copysignf(a.getZ(), b.getZ())); }
    inline Vector3 maxPerElem(const Vector3& a, const Vector3& b) { return Vector3(fmaxf(a.getX(), b.getX()), fmaxf(a.getY(), b.getY()), fmaxf(a.getZ(), b.getZ())); }
    inline Vector3 minPerElem(const Vector3& a, const Vector3& b) { return Vector3(fminf(a.getX(), b.getX()), fminf(a.getY(), b.getY()), fminf(a.getZ(), b.getZ())); }
    // Largest / smallest element, sum of elements.
    inline float maxElem(const Vector3& v) { return fmaxf(fmaxf(v.getX(), v.getY()), v.getZ()); }
    inline float minElem(const Vector3& v) { return fminf(fminf(v.getX(), v.getY()), v.getZ()); }
    inline float sum(const Vector3& v) { return v.getX() + v.getY() + v.getZ(); }
    inline float dot(const Vector3& a, const Vector3& b) { return a.getX() * b.getX() + a.getY() * b.getY() + a.getZ() * b.getZ(); }
    inline float lengthSqr(const Vector3& v) { return dot(v, v); }
    inline float length(const Vector3& v) { return sqrtf(lengthSqr(v)); }
    // v / length(v); the zero vector gives NaNs.
    inline Vector3 normalize(const Vector3& v) { return v * (1.0f / length(v)); }
    // The right-handed cross product.
    inline Vector3 cross(const Vector3& a, const Vector3& b)
    {
        return Vector3(a.getY() * b.getZ() - a.getZ() * b.getY(),
                       a.getZ() * b.getX() - a.getX() * b.getZ(),
                       a.getX() * b.getY() - a.getY() * b.getX());
    }
    // a + (b - a) * t; t is not clamped.
    inline Vector3 lerp(float t, const Vector3& a, const Vector3& b) { return a + (b - a) * t; }
    // Spherical interpolation of unit vectors (linear weights when they are
    // nearly equal); t is not clamped.
    inline Vector3 slerp(float t, const Vector3& unit_a, const Vector3& unit_b)
    {
        float wa, wb;
        SlerpWeights(dot(unit_a, unit_b), t, &wa, &wb);
        return unit_a * wa + unit_b * wb;
    }
    // b when select_b, else a.
    inline Vector3 select(const Vector3& a, const Vector3& b, bool select_b) { return select_b ? b : a; }

    // ---- Vector4 ---------------------------------------------------------

    inline Vector4 mulPerElem(const Vector4& a, const Vector4& b) { return Vector4(a.getX() * b.getX(), a.getY() * b.getY(), a.getZ() * b.getZ(), a.getW() * b.getW()); }
    inline Vector4 divPerElem(const Vector4& a, const Vector4& b) { return Vector4(a.getX() / b.getX(), a.getY() / b.getY(), a.getZ() / b.getZ(), a.getW() / b.getW()); }
    inline Vector4 recipPerElem(const Vector4& v) { return Vector4(1.0f / v.getX(), 1.0f / v.getY(), 1.0f / v.getZ(), 1.0f / v.getW()); }
    inline Vector4 sqrtPerElem(const Vector4& v) { return Vector4(sqrtf(v.getX()), sqrtf(v.getY()), sqrtf(v.getZ()), sqrtf(v.getW())); }
    inline Vector4 rsqrtPerElem(const Vector4& v) { return Vector4(1.0f / sqrtf(v.getX()), 1.0f / sqrtf(v.getY()), 1.0f / sqrtf(v.getZ()), 1.0f / sqrtf(v.getW())); }
    inline Vector4 absPerElem(const Vector4& v) { return Vector4(fabsf(v.getX()), fabsf(v.getY()), fabsf(v.getZ()), fabsf(v.getW())); }
    inline Vector4 copySignPerElem(const Vector4& a, const Vector4& b) { return Vector4(copysignf(a.getX(), b.getX()), copysignf(a.getY(), b.getY()), copysignf(a.getZ(), b.getZ()), copysignf(a.getW(), b.getW())); }
    inline Vector4 maxPerElem(const Vector4& a, const Vector4& b) { return Vector4(fmaxf(a.getX(), b.getX()), fmaxf(a.getY(), b.getY()), fmaxf(a.getZ(), b.getZ()), fmaxf(a.getW(), b.getW())); }
    inline Vector4 minPerElem(const Vector4& a, const Vector4& b) { return Vector4(fminf(a.getX(), b.getX()), fminf(a.getY(), b.getY()), fminf(a.getZ(), b.getZ()), fminf(a.getW(), b.getW())); }
    inline float maxElem(const Vector4& v) { return fmaxf(fmaxf(v.getX(), v.getY()), fmaxf(v.getZ(), v.getW())); }
    inline float minElem(const Vector4& v) { return fminf(fminf(v.getX(), v.getY()), fminf(v.getZ(), v.getW())); }
    inline float sum(const Vector4& v) { return v.getX() + v.getY() + v.getZ() + v.getW(); }
    inline float dot(const Vector4& a, const Vector4& b) { return a.getX() * b.getX() + a.getY() * b.getY() + a.getZ() * b.getZ() + a.getW() * b.getW(); }
    inline float lengthSqr(const Vector4& v) { return dot(v, v); }
    inline float length(const Vector4& v) { return sqrtf(lengthSqr(v)); }
    // v / length(v); the zero vector gives NaNs.
    inline Vector4 normalize(const Vector4& v) { return v * (1.0f / length(v)); }
    // a + (b - a) * t; t is not clamped.
    inline Vector4 lerp(float t, const Vector4& a, const Vector4& b) { return a + (b - a) * t; }
    // Spherical interpolation of unit vectors, as for Vector3.
    inline Vector4 slerp(float t, const Vector4& unit_a, const Vector4& unit_b)
    {
        float wa, wb;
        SlerpWeights(dot(unit_a, unit_b), t, &wa, &wb);
        return unit_a * wa + unit_b * wb;
    }
    inline Vector4 select(const Vector4& a, const Vector4& b, bool select_b) { return select_b ? b : a; }

    // ---- Point3 ----------------------------------------------------------

    inline Point3 mulPerElem(const Point3& a, const Point3& b) { return Point3(mulPerElem(Vector3(a), Vector3(b))); }
    inline Point3 divPerElem(const Point3& a, const Point3& b) { return Point3(divPerElem(Vector3(a), Vector3(b))); }
    inline Point3 absPerElem(const Point3& p) { return Point3(absPerElem(Vector3(p))); }
    inline Point3 maxPerElem(const Point3& a, const Point3& b) { return Point3(maxPerElem(Vector3(a), Vector3(b))); }
    inline Point3 minPerElem(const Point3& a, const Point3& b) { return Point3(minPerElem(Vector3(a), Vector3(b))); }
    inline float maxElem(const Point3& p) { return maxElem(Vector3(p)); }
    inline float minElem(const Point3& p) { return minElem(Vector3(p)); }
    inline float sum(const Point3& p) { return sum(Vector3(p)); }
    // The point scaled about the origin.
    inline Point3 scale(const Point3& p, float s) { return Point3(Vector3(p) * s); }
    inline Point3 scale(const Point3& p, const Vector3& s) { return Point3(mulPerElem(Vector3(p), s)); }
    // The signed distance of the point's projection along a unit vector.
    inline float projection(const Point3& p, const Vector3& unit_vec) { return dot(Vector3(p), unit_vec); }
    inline float distSqrFromOrigin(const Point3& p) { return lengthSqr(Vector3(p)); }
    inline float distFromOrigin(const Point3& p) { return length(Vector3(p)); }
    inline float distSqr(const Point3& a, const Point3& b) { return lengthSqr(b - a); }
    inline float dist(const Point3& a, const Point3& b) { return length(b - a); }
    // a + (b - a) * t; t is not clamped.
    inline Point3 lerp(float t, const Point3& a, const Point3& b) { return a + (b - a) * t; }
    inline Point3 select(const Point3& a, const Point3& b, bool select_b) { return select_b ? b : a; }

    // ---- Quat ------------------------------------------------------------

    inline float dot(const Quat& a, const Quat& b) { return dot(Vector4(a), Vector4(b)); }
    // The squared length.
    inline float norm(const Quat& q) { return dot(q, q); }
    inline float length(const Quat& q) { return sqrtf(norm(q)); }
    // q / length(q); the zero quaternion gives NaNs.
    inline Quat normalize(const Quat& q) { return q * (1.0f / length(q)); }
    // (-x, -y, -z, w): the inverse rotation of a unit quaternion.
    inline Quat conj(const Quat& q) { return Quat(-q.getX(), -q.getY(), -q.getZ(), q.getW()); }
    // v rotated by q: the vector part of q (v, 0) q*.
    inline Vector3 rotate(const Quat& q, const Vector3& v)
    {
        const Quat r = q * Quat(v, 0.0f) * conj(q);
        return r.getXYZ();
    }
    // a + (b - a) * t per component, not normalised; t is not clamped.
    inline Quat lerp(float t, const Quat& a, const Quat& b) { return a + (b - a) * t; }
    // Spherical interpolation of unit quaternions along the shorter arc: a
    // negative dot product flips the start first. t is not clamped.
    inline Quat slerp(float t, const Quat& unit_a, const Quat& unit_b)
    {
        float c = dot(unit_a, unit_b);
        Quat start = unit_a;
        if (c < 0.0f)
        {
            c = -c;
            start = -unit_a;
        }
        float wa, wb;
        SlerpWeights(c, t, &wa, &wb);
        return start * wa + unit_b * wb;
    }
    inline Quat select(const Quat& a, const Quat& b, bool select_b) { return select_b ? b : a; }

    inline Quat Quat::rotation(const Vector3& from, const Vector3& to)
    {
        // 2 cos(angle/2), from 1 + cos(angle) = 2 cos^2(angle/2).
        const float cos_half_x2 = sqrtf(2.0f * (1.0f + dot(from, to)));
        const float recip = 1.0f / cos_half_x2;
        return Quat(cross(from, to) * recip, cos_half_x2 * 0.5f);
    }

    inline Quat Quat::rotation(float radians, const Vector3& axis)
    {
        const float half = radians * 0.5f;
        return Quat(axis * sinf(half), cosf(half));
    }

    inline Quat::Quat(const Matrix3& m)
    {
        // Shoemake: take the square root of the largest of 4w^2, 4x^2, 4y^2,
        // 4z^2 (the most accurate) and get the others from the off-diagonals.
        // The chosen component comes out positive.
        const float m00 = m.getElem(0, 0), m11 = m.getElem(1, 1), m22 = m.getElem(2, 2);
        const float m10 = m.getElem(0, 1), m01 = m.getElem(1, 0); // row, column
        const float m20 = m.getElem(0, 2), m02 = m.getElem(2, 0);
        const float m21 = m.getElem(1, 2), m12 = m.getElem(2, 1);
        const float trace = m00 + m11 + m22;
        if (trace >= 0.0f)
        {
            const float r = sqrtf(trace + 1.0f);
            const float s = 0.5f / r;
            m_V[0] = (m21 - m12) * s;
            m_V[1] = (m02 - m20) * s;
            m_V[2] = (m10 - m01) * s;
            m_V[3] = 0.5f * r;
        }
        else if (m00 >= m11 && m00 >= m22)
        {
            const float r = sqrtf(m00 - m11 - m22 + 1.0f);
            const float s = 0.5f / r;
            m_V[0] = 0.5f * r;
            m_V[1] = (m01 + m10) * s;
            m_V[2] = (m02 + m20) * s;
            m_V[3] = (m21 - m12) * s;
        }
        else if (m11 >= m22)
        {
            const float r = sqrtf(m11 - m00 - m22 + 1.0f);
            const float s = 0.5f / r;
            m_V[0] = (m01 + m10) * s;
            m_V[1] = 0.5f * r;
            m_V[2] = (m12 + m21) * s;
            m_V[3] = (m02 - m20) * s;
        }
        else
        {
            const float r = sqrtf(m22 - m00 - m11 + 1.0f);
            const float s = 0.5f / r;
            m_V[0] = (m02 + m20) * s;
            m_V[1] = (m12 + m21) * s;
            m_V[2] = 0.5f * r;
            m_V[3] = (m10 - m01) * s;
        }
    }

    // ---- Matrix3 ---------------------------------------------------------

    inline Matrix3::Matrix3(const Quat& q)
    {
        const float x = q.getX(), y = q.getY(), z = q.getZ(), w = q.getW();
        const float x2 = x + x, y2 = y + y, z2 = z + z;
        const float xx = x * x2, yy = y * y2, zz = z * z2;
        const float xy = x * y2, xz = x * z2, yz = y * z2;
        const float wx = w * x2, wy = w * y2, wz = w * z2;
        m_Col[0] = Vector3(1.0f - yy - zz, xy + wz, xz - wy);
        m_Col[1] = Vector3(xy - wz, 1.0f - xx - zz, yz + wx);
        m_Col[2] = Vector3(xz + wy, yz - wx, 1.0f - xx - yy);
    }

    inline Matrix3 Matrix3::rotationX(float radians)
    {
        const float s = sinf(radians), c = cosf(radians);
        return Matrix3(Vector3::xAxis(), Vector3(0.0f, c, s), Vector3(0.0f, -s, c));
    }

    inline Matrix3 Matrix3::rotationY(float radians)
    {
        const float s = sinf(radians), c = cosf(radians);
        return Matrix3(Vector3(c, 0.0f, -s), Vector3::yAxis(), Vector3(s, 0.0f, c));
    }

    inline Matrix3 Matrix3::rotationZ(float radians)
    {
        const float s = sinf(radians), c = cosf(radians);
        return Matrix3(Vector3(c, s, 0.0f), Vector3(-s, c, 0.0f), Vector3::zAxis());
    }

    inline Matrix3 Matrix3::rotationZYX(const Vector3& r)
    {
        return rotationZ(r.getZ()) * rotationY(r.getY()) * rotationX(r.getX());
    }

    inline Matrix3 Matrix3::rotation(float radians, const Vector3& a)
    {
        const float s = sinf(radians), c = cosf(radians), t = 1.0f - c;
        const float x = a.getX(), y = a.getY(), z = a.getZ();
        return Matrix3(Vector3(x * x * t + c, x * y * t + z * s, x * z * t - y * s),
                       Vector3(x * y * t - z * s, y * y * t + c, y * z * t + x * s),
                       Vector3(x * z * t + y * s, y * z * t - x * s, z * z * t + c));
    }

    inline Matrix3 transpose(const Matrix3& m) { return Matrix3(m.getRow(0), m.getRow(1), m.getRow(2)); }
    inline float determinant(const Matrix3& m) { return dot(m.getCol2(), cross(m.getCol0(), m.getCol1())); }
    // The general inverse; a singular matrix gives inf/NaN.
    inline Matrix3 inverse(const Matrix3& m)
    {
        // Rows of the inverse are the cross products of column pairs over the
        // determinant.
        const Vector3 r0 = cross(m.getCol1(), m.getCol2());
        const Vector3 r1 = cross(m.getCol2(), m.getCol0());
        const Vector3 r2 = cross(m.getCol0(), m.getCol1());
        const float recip_det = 1.0f / dot(m.getCol2(), r2);
        return transpose(Matrix3(r0, r1, r2)) * recip_det;
    }
    // m * scale(s): column i multiplied by s[i].
    inline Matrix3 appendScale(const Matrix3& m, const Vector3& s) { return Matrix3(m.getCol0() * s.getX(), m.getCol1() * s.getY(), m.getCol2() * s.getZ()); }
    // scale(s) * m: row i multiplied by s[i].
    inline Matrix3 prependScale(const Vector3& s, const Matrix3& m) { return Matrix3(mulPerElem(s, m.getCol0()), mulPerElem(s, m.getCol1()), mulPerElem(s, m.getCol2())); }
    inline Matrix3 mulPerElem(const Matrix3& a, const Matrix3& b) { return Matrix3(mulPerElem(a.getCol0(), b.getCol0()), mulPerElem(a.getCol1(), b.getCol1()), mulPerElem(a.getCol2(), b.getCol2())); }
    inline Matrix3 absPerElem(const Matrix3& m) { return Matrix3(absPerElem(m.getCol0()), absPerElem(m.getCol1()), absPerElem(m.getCol2())); }
    // The matrix C with C * u == cross(v, u).
    inline Matrix3 crossMatrix(const Vector3& v)
    {
        return Matrix3(Vector3(0.0f, v.getZ(), -v.getY()), Vector3(-v.getZ(), 0.0f, v.getX()), Vector3(v.getY(), -v.getX(), 0.0f));
    }
    // a * transpose(b).
    inline Matrix3 outer(const Vector3& a, const Vector3& b) { return Matrix3(a * b.getX(), a * b.getY(), a * b.getZ()); }
    inline Matrix3 select(const Matrix3& a, const Matrix3& b, bool select_b) { return select_b ? b : a; }

    // ---- Matrix4 ---------------------------------------------------------

    inline Matrix4 transpose(const Matrix4& m) { return Matrix4(m.getRow(0), m.getRow(1), m.getRow(2), m.getRow(3)); }

    // The general inverse (cofactors over the determinant, by 2x2 minors of
    // the upper and lower row pairs); a singular matrix gives inf/NaN.
    inline Matrix4 inverse(const Matrix4& m)
    {
        // aRC: row R, column C.
        const float a00 = m.getElem(0, 0), a01 = m.getElem(1, 0), a02 = m.getElem(2, 0), a03 = m.getElem(3, 0);
        const float a10 = m.getElem(0, 1), a11 = m.getElem(1, 1), a12 = m.getElem(2, 1), a13 = m.getElem(3, 1);
        const float a20 = m.getElem(0, 2), a21 = m.getElem(1, 2), a22 = m.getElem(2, 2), a23 = m.getElem(3, 2);
        const float a30 = m.getElem(0, 3), a31 = m.getElem(1, 3), a32 = m.getElem(2, 3), a33 = m.getElem(3, 3);
        const float s0 = a00 * a11 - a10 * a01;
        const float s1 = a00 * a12 - a10 * a02;
        const float s2 = a00 * a13 - a10 * a03;
        const float s3 = a01 * a12 - a11 * a02;
        const float s4 = a01 * a13 - a11 * a03;
        const float s5 = a02 * a13 - a12 * a03;
        const float c5 = a22 * a33 - a32 * a23;
        const float c4 = a21 * a33 - a31 * a23;
        const float c3 = a21 * a32 - a31 * a22;
        const float c2 = a20 * a33 - a30 * a23;
        const float c1 = a20 * a32 - a30 * a22;
        const float c0 = a20 * a31 - a30 * a21;
        const float r = 1.0f / (s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
        // Inverse element (row R, column C) goes to column C of the result.
        return Matrix4(
            Vector4((a11 * c5 - a12 * c4 + a13 * c3) * r,
                    (-a10 * c5 + a12 * c2 - a13 * c1) * r,
                    (a10 * c4 - a11 * c2 + a13 * c0) * r,
                    (-a10 * c3 + a11 * c1 - a12 * c0) * r),
            Vector4((-a01 * c5 + a02 * c4 - a03 * c3) * r,
                    (a00 * c5 - a02 * c2 + a03 * c1) * r,
                    (-a00 * c4 + a01 * c2 - a03 * c0) * r,
                    (a00 * c3 - a01 * c1 + a02 * c0) * r),
            Vector4((a31 * s5 - a32 * s4 + a33 * s3) * r,
                    (-a30 * s5 + a32 * s2 - a33 * s1) * r,
                    (a30 * s4 - a31 * s2 + a33 * s0) * r,
                    (-a30 * s3 + a31 * s1 - a32 * s0) * r),
            Vector4((-a21 * s5 + a22 * s4 - a23 * s3) * r,
                    (a20 * s5 - a22 * s2 + a23 * s1) * r,
                    (-a20 * s4 + a21 * s2 - a23 * s0) * r,
                    (a20 * s3 - a21 * s1 + a22 * s0) * r));
    }

    inline float determinant(const Matrix4& m)
    {
        const float a00 = m.getElem(0, 0), a01 = m.getElem(1, 0), a02 = m.getElem(2, 0), a03 = m.getElem(3, 0);
        const float a10 = m.getElem(0, 1), a11 = m.getElem(1, 1), a12 = m.getElem(2, 1), a13 = m.getElem(3, 1);
        const float a20 = m.getElem(0, 2), a21 = m.getElem(1, 2), a22 = m.getElem(2, 2), a23 = m.getElem(3, 2);
        const float a30 = m.getElem(0, 3), a31 = m.getElem(1, 3), a32 = m.getElem(2, 3), a33 = m.getElem(3, 3);
        return (a00 * a11 - a10 * a01) * (a22 * a33 - a32 * a23) - (a00 * a12 - a10 * a02) * (a21 * a33 - a31 * a23) +
               (a00 * a13 - a10 * a03) * (a21 * a32 - a31 * a22) + (a01 * a12 - a11 * a02) * (a20 * a33 - a30 * a23) -
               (a01 * a13 - a11 * a03) * (a20 * a32 - a30 * a22) + (a02 * a13 - a12 * a03) * (a20 * a31 - a30 * a21);
    }

    // Inverse of an affine matrix (row 3 taken as 0, 0, 0, 1): inverse upper
    // 3x3 A' and translation -A' t.
    inline Matrix4 affineInverse(const Matrix4& m)
    {
        const Matrix3 inv = inverse(m.getUpper3x3());
        return Matrix4(inv, -(inv * m.getTranslation()));
    }

    // Inverse of a rotation-and-translation matrix: transposed 3x3 R' and
    // translation -R' t. Wrong for matrices with scale or shear.
    inline Matrix4 orthoInverse(const Matrix4& m)
    {
        const Matrix3 inv = transpose(m.getUpper3x3());
        return Matrix4(inv, -(inv * m.getTranslation()));
    }

    // m * scale(s): columns 0-2 multiplied by s.
    inline Matrix4 appendScale(const Matrix4& m, const Vector3& s)
    {
        return Matrix4(m.getCol0() * s.getX(), m.getCol1() * s.getY(), m.getCol2() * s.getZ(), m.getCol3());
    }
    // scale(s) * m: rows 0-2 multiplied by s.
    inline Matrix4 prependScale(const Vector3& s, const Matrix4& m)
    {
        const Vector4 s4(s, 1.0f);
        return Matrix4(mulPerElem(s4, m.getCol0()), mulPerElem(s4, m.getCol1()), mulPerElem(s4, m.getCol2()), mulPerElem(s4, m.getCol3()));
    }
    inline Matrix4 mulPerElem(const Matrix4& a, const Matrix4& b)
    {
        return Matrix4(mulPerElem(a.getCol0(), b.getCol0()), mulPerElem(a.getCol1(), b.getCol1()), mulPerElem(a.getCol2(), b.getCol2()), mulPerElem(a.getCol3(), b.getCol3()));
    }
    inline Matrix4 absPerElem(const Matrix4& m) { return Matrix4(absPerElem(m.getCol0()), absPerElem(m.getCol1()), absPerElem(m.getCol2()), absPerElem(m.getCol3())); }
    // a * transpose(b).
    inline Matrix4 outer(const Vector4& a, const Vector4& b) { return Matrix4(a * b.getX(), a * b.getY(), a * b.getZ(), a * b.getW()); }
    inline Matrix4 select(const Matrix4& a, const Matrix4& b, bool select_b) { return select_b ? b : a; }

    inline Matrix4 Matrix4::lookAt(const Point3& eye, const Point3& target, const Vector3& up)
    {
        const Vector3 z = normalize(eye - target);
        const Vector3 x = normalize(cross(normalize(up), z));
        const Vector3 y = cross(z, x);
        return orthoInverse(Matrix4(Matrix3(x, y, z), Vector3(eye)));
    }

    inline Matrix4 Matrix4::perspective(float fovy_radians, float aspect, float z_near, float z_far)
    {
        // f = cot(fovy / 2).
        const float f = tanf(1.57079632679489661923f - 0.5f * fovy_radians);
        const float range_inv = 1.0f / (z_near - z_far);
        return Matrix4(Vector4(f / aspect, 0.0f, 0.0f, 0.0f),
                       Vector4(0.0f, f, 0.0f, 0.0f),
                       Vector4(0.0f, 0.0f, (z_near + z_far) * range_inv, -1.0f),
                       Vector4(0.0f, 0.0f, z_near * z_far * range_inv * 2.0f, 0.0f));
    }

    inline Matrix4 Matrix4::frustum(float left, float right, float bottom, float top, float z_near, float z_far)
    {
        const float inv_w = 1.0f / (right - left);
        const float inv_h = 1.0f / (top - bottom);
        const float inv_d = 1.0f / (z_near - z_far);
        const float n2 = z_near + z_near;
        return Matrix4(Vector4(n2 * inv_w, 0.0f, 0.0f, 0.0f),
                       Vector4(0.0f, n2 * inv_h, 0.0f, 0.0f),
                       Vector4((right + left) * inv_w, (top + bottom) * inv_h, (z_far + z_near) * inv_d, -1.0f),
                       Vector4(0.0f, 0.0f, n2 * z_far * inv_d, 0.0f));
    }

    inline Matrix4 Matrix4::orthographic(float left, float right, float bottom, float top, float z_near, float z_far)
    {
        const float inv_w = 1.0f / (right - left);
        const float inv_h = 1.0f / (top - bottom);
        const float inv_d = 1.0f / (z_near - z_far);
        return Matrix4(Vector4(2.0f * inv_w, 0.0f, 0.0f, 0.0f),
                       Vector4(0.0f, 2.0f * inv_h, 0.0f, 0.0f),
                       Vector4(0.0f, 0.0f, 2.0f * inv_d, 0.0f),
                       Vector4(-(right + left) * inv_w, -(top + bottom) * inv_h, (z_far + z_near) * inv_d, 1.0f));
    }

} // namespace Aos
} // namespace Vectormath

#endif
