// The script side of the math types: the userdata types "vector" (a
// wyVMath::FloatVector of any length), "vector3", "vector4", "quat" and
// "matrix4", and the functions every script module uses to read and write
// them. The global table `vmath` (constructors and math functions) is set up
// by the script context's Initialize; the mathematics is Vectormath's.
//
// Payloads: vector3, vector4 and quat hold a Vectormath::Aos value (four
// floats), matrix4 a Matrix4 (four columns, column 0 first). Lua userdata is
// only 8-byte aligned and these types are 16-byte aligned, so the value sits
// at the first 16-byte boundary inside its userdata: always reach it through
// Check*/To* below, never through lua_touserdata. A "vector" holds one pointer
// to a heap FloatVector that it owns (freed when collected).
//
// Matrix4 element names in scripts: m<r><c> is the element in row r and
// column c (m03 is the x translation of an affine matrix), and c<i> is
// column i as a vector4. Storage stays column-major, so m<r><c> is
// getElem(c, r) and float c * 4 + r of the payload. Text forms list the
// elements row by row.
//
// Not here: conversions to and from messages and saved tables (their own
// modules call these functions). Threads: main thread only, as the Lua state.
// Every function leaves the stack as promised (an assertion otherwise).
#ifndef WY_SCRIPT_VMATH_H
#define WY_SCRIPT_VMATH_H

#include <lua.hpp>
#include <vectormath/float_vector.h>
#include <vectormath/vectormath.h>

namespace wyScript
{
    // The value at index is a userdata of that type; never raise.
    bool IsVector(lua_State* L, int index);
    bool IsVector3(lua_State* L, int index);
    bool IsVector4(lua_State* L, int index);
    bool IsQuat(lua_State* L, int index);
    bool IsMatrix4(lua_State* L, int index);

    // The payload of the userdata of that type at index (writes change the
    // script value), or 0 when the value is of another kind; never raise.
    Vectormath::Aos::Vector3* ToVector3(lua_State* L, int index);
    Vectormath::Aos::Vector4* ToVector4(lua_State* L, int index);
    Vectormath::Aos::Quat* ToQuat(lua_State* L, int index);
    Vectormath::Aos::Matrix4* ToMatrix4(lua_State* L, int index);

    // As To*, but anything else raises the type error naming the type.
    Vectormath::Aos::Vector3* CheckVector3(lua_State* L, int index);
    Vectormath::Aos::Vector4* CheckVector4(lua_State* L, int index);
    Vectormath::Aos::Quat* CheckQuat(lua_State* L, int index);
    Vectormath::Aos::Matrix4* CheckMatrix4(lua_State* L, int index);
    // The record a "vector" userdata at index owns; the type error naming "vector" otherwise.
    wyVMath::FloatVector* CheckVector(lua_State* L, int index);

    // Push a new userdata holding a copy of value (one more on the stack).
    void PushVector3(lua_State* L, const Vectormath::Aos::Vector3& value);
    void PushVector4(lua_State* L, const Vectormath::Aos::Vector4& value);
    void PushQuat(lua_State* L, const Vectormath::Aos::Quat& value);
    void PushMatrix4(lua_State* L, const Vectormath::Aos::Matrix4& value);
    // Pushes a new "vector" userdata that owns vector (made with
    // wyVMath::NewFloatVector; freed when the userdata is collected).
    void PushVector(lua_State* L, wyVMath::FloatVector* vector);
}

#endif
