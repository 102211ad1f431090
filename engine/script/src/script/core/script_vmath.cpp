// The "vmath" module: the userdata types vector, vector3, vector4, quat and
// matrix4 with their meta functions, and the functions of the global table
// vmath. Thin bindings: every argument is checked first, then Vectormath
// computes. Errors raise (longjmp), so no function keeps anything that needs
// freeing across a check; the only heap record (a vector's) is handed to its
// userdata before anything else can raise.
#include <new>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"
#include "script/script_vmath.h"

namespace wyScript
{
    using Vectormath::Aos::Matrix3;
    using Vectormath::Aos::Matrix4;
    using Vectormath::Aos::Point3;
    using Vectormath::Aos::Quat;
    using Vectormath::Aos::Vector3;
    using Vectormath::Aos::Vector4;

    static const char* const LIB_NAME = "vmath";
    // These names serve three uses: the registry name a metatable is found under, the type shown
    // in error texts, and, through the address of the pointer, a template argument of ElementKind,
    // which a string literal could not be.
    static const char* const TYPE_NAME_VECTOR = "vector";
    static const char* const TYPE_NAME_VECTOR3 = "vector3";
    static const char* const TYPE_NAME_VECTOR4 = "vector4";
    static const char* const TYPE_NAME_QUAT = "quat";
    static const char* const TYPE_NAME_MATRIX4 = "matrix4";

    // Room beyond the left text of a concatenation; longer results are cut.
    static const size_t CONCAT_MARGIN_VECTOR3 = 48;
    // Brackets, separators and the closing zero take 9 of the 64 bytes, which leaves 55 for four
    // numbers, about 13 each. A %f text such as -99999.000000 is exactly 13 characters long.
    static const size_t CONCAT_MARGIN_VECTOR4 = 64;
    static const size_t CONCAT_MARGIN_QUAT = 64;
    // Sixteen numbers with their brackets, commas and bars use 33 bytes, so 223 remain, again at
    // least 13 characters for each number.
    static const size_t CONCAT_MARGIN_MATRIX4 = 256;

    // ---- Payloads ---------------------------------------------------------

    // Lua gives userdata 8-byte alignment; the math types want 16. Each value
    // is allocated 15 bytes larger and lives at the first 16-byte boundary.
    template <typename T>
    static T* AlignedPayload(void* memory)
    {
        // An address ending in 0x8, say 0x1008, becomes 0x1017 and is masked down to 0x1010;
        // 0x1010 itself stays where it is. The step is at most 15 bytes, which is why the
        // allocation is that much larger. The result is recomputed on each access, which works
        // because Lua does not move userdata.
        return (T*)(((uintptr_t)memory + 15) & ~(uintptr_t)15);
    }

    // The types' metatables are also kept in the registry under fixed integer
    // keys: every element access checks its userdata, and looking a
    // metatable up by name interns the name each time.
    enum MetatableKey
    {
        // luaL_ref hands out positive integers, so negative keys cannot meet its references in the
        // registry. The other keys count up from this one, and each must stay paired with the same
        // type name in InitializeVmath and in the To and Check functions.
        KEY_VECTOR3 = -0x5760,
        KEY_VECTOR4,
        KEY_QUAT,
        KEY_MATRIX4,
    };

    // Copies value into a new userdata, left on top of the stack, and returns the address of the
    // copy. The metatable comes from the registry key, so InitializeVmath has to run first: an
    // unset key would yield nil, and the userdata would end up with no metatable.
    template <typename T>
    static T* PushValue(lua_State* L, int key, const T& value)
    {
        void* memory = lua_newuserdata(L, sizeof(T) + 15);
        // The value is constructed before the metatable is attached, so no metamethod can meet an
        // unfinished payload.
        T* payload = new (AlignedPayload<T>(memory)) T(value);
        lua_rawgeti(L, LUA_REGISTRYINDEX, key);
        lua_setmetatable(L, -2);
        return payload;
    }

    // Returns the payload, or null when the value is of another type, and leaves the stack as it
    // was. The quick identity test against the keyed metatable answers the common case; the check
    // by name runs only when that test fails.
    template <typename T>
    static T* ToValue(lua_State* L, int index, const char* type_name, int key)
    {
        // lua_getmetatable pushes nothing when it returns 0, so this early return has nothing to
        // pop.
        if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
            return 0;
        lua_rawgeti(L, LUA_REGISTRYINDEX, key);
        bool same = lua_rawequal(L, -1, -2) != 0;
        // Both metatables go before index is used again; a negative index would otherwise name a
        // different value below.
        lua_pop(L, 2);
        // The full check knows the metatables made from a type's.
        if (!same && !IsUserType(L, index, type_name))
            return 0;
        return AlignedPayload<T>(lua_touserdata(L, index));
    }

    // Like ToValue, but raises a type error naming the argument. luaL_typerror does not return, so
    // callers can use the result without a null test.
    template <typename T>
    static T* CheckValue(lua_State* L, int index, const char* type_name, int key)
    {
        T* payload = ToValue<T>(L, index, type_name, key);
        if (!payload)
            luaL_typerror(L, index, type_name);
        return payload;
    }

    bool IsVector(lua_State* L, int index) { return IsUserType(L, index, TYPE_NAME_VECTOR); }
    bool IsVector3(lua_State* L, int index) { return IsUserType(L, index, TYPE_NAME_VECTOR3); }
    bool IsVector4(lua_State* L, int index) { return IsUserType(L, index, TYPE_NAME_VECTOR4); }
    bool IsQuat(lua_State* L, int index) { return IsUserType(L, index, TYPE_NAME_QUAT); }
    bool IsMatrix4(lua_State* L, int index) { return IsUserType(L, index, TYPE_NAME_MATRIX4); }

    // These return null for a value of another type. Several functions below dereference the
    // result directly after the matching Is function said yes, so the two must keep agreeing on
    // what belongs to a type.
    Vector3* ToVector3(lua_State* L, int index) { return ToValue<Vector3>(L, index, TYPE_NAME_VECTOR3, KEY_VECTOR3); }
    Vector4* ToVector4(lua_State* L, int index) { return ToValue<Vector4>(L, index, TYPE_NAME_VECTOR4, KEY_VECTOR4); }
    Quat* ToQuat(lua_State* L, int index) { return ToValue<Quat>(L, index, TYPE_NAME_QUAT, KEY_QUAT); }
    Matrix4* ToMatrix4(lua_State* L, int index) { return ToValue<Matrix4>(L, index, TYPE_NAME_MATRIX4, KEY_MATRIX4); }

    // The pointer leads into the userdata's own memory: writing through it changes the script's
    // value, and it is valid only while Lua keeps that userdata alive. Values on the stack of the
    // running function are kept.
    Vector3* CheckVector3(lua_State* L, int index) { return CheckValue<Vector3>(L, index, TYPE_NAME_VECTOR3, KEY_VECTOR3); }
    Vector4* CheckVector4(lua_State* L, int index) { return CheckValue<Vector4>(L, index, TYPE_NAME_VECTOR4, KEY_VECTOR4); }
    Quat* CheckQuat(lua_State* L, int index) { return CheckValue<Quat>(L, index, TYPE_NAME_QUAT, KEY_QUAT); }
    Matrix4* CheckMatrix4(lua_State* L, int index) { return CheckValue<Matrix4>(L, index, TYPE_NAME_MATRIX4, KEY_MATRIX4); }

    // The vector's slot: one pointer, naturally aligned in userdata memory.
    static wyVMath::FloatVector** CheckVectorSlot(lua_State* L, int index)
    {
        // Vectors have no registry key, so their check goes by name. The slot is not moved to a
        // 16-byte boundary either, as it holds only a pointer.
        if (!IsVector(L, index))
            luaL_typerror(L, index, TYPE_NAME_VECTOR);
        return (wyVMath::FloatVector**)lua_touserdata(L, index);
    }

    // The record still belongs to the userdata, so the caller may read and write it but must not
    // delete it.
    wyVMath::FloatVector* CheckVector(lua_State* L, int index)
    {
        return *CheckVectorSlot(L, index);
    }

    void PushVector3(lua_State* L, const Vector3& value)
    {
        // Only x, y, z are the script's: the padding float is always 0.
        PushValue(L, KEY_VECTOR3, Vector3(value.getX(), value.getY(), value.getZ()));
    }

    void PushVector4(lua_State* L, const Vector4& value)
    {
        PushValue(L, KEY_VECTOR4, value);
    }

    void PushQuat(lua_State* L, const Quat& value)
    {
        PushValue(L, KEY_QUAT, value);
    }

    void PushMatrix4(lua_State* L, const Matrix4& value)
    {
        PushValue(L, KEY_MATRIX4, value);
    }

    // A new "vector" userdata with an empty slot; the caller fills it
    // before anything else can raise.
    static wyVMath::FloatVector** PushVectorSlot(lua_State* L)
    {
        // The slot is cleared before the metatable brings in __gc, so a collection finds either
        // null or a real record there, not leftover memory.
        wyVMath::FloatVector** slot = (wyVMath::FloatVector**)lua_newuserdata(L, sizeof(wyVMath::FloatVector*));
        *slot = 0;
        luaL_getmetatable(L, TYPE_NAME_VECTOR);
        lua_setmetatable(L, -2);
        return slot;
    }

    // Takes over the record: from here the userdata owns it and Vector_gc deletes it, so the
    // caller must not free it afterwards.
    void PushVector(lua_State* L, wyVMath::FloatVector* vector)
    {
        WY_ASSERT(vector != 0);
        *PushVectorSlot(L) = vector;
    }

    // ---- Texts --------------------------------------------------------------

    // Pushes the printf-style text of a concatenation, cut to
    // left_length + margin - 1 characters. The buffer is Lua memory, so a
    // failing allocation leaks nothing.
    static void PushConcatText(lua_State* L, size_t left_length, size_t margin, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    static void PushConcatText(lua_State* L, size_t left_length, size_t margin, const char* format, ...)
    {
        // For a left text of 5 characters and a margin of 48 the buffer has 53 bytes, room for 52
        // characters and the closing zero that vsnprintf writes even when it cuts.
        size_t size = left_length + margin;
        char* text = (char*)lua_newuserdata(L, size);
        va_list args;
        va_start(args, format);
        vsnprintf(text, size, format, args);
        // The argument list is closed before lua_pushstring, which can raise when memory runs out
        // and would then skip this call.
        va_end(args);
        lua_pushstring(L, text);
        // lua_pushstring made its own copy, so the buffer beneath it can go. That leaves the
        // string alone on top, as the one result of the caller.
        lua_remove(L, -2);
    }

    // ---- vector -------------------------------------------------------------

    // The 0-based index of the integer key at 2, raising when it is outside 1..size.
    static int CheckVectorIndex(lua_State* L, const wyVMath::FloatVector* v)
    {
        // With size 3, key 3 gives 2 and key 4 raises. A key that is not a number raises here,
        // before the size is looked at. An empty vector has its own message, since the range text
        // would read "between 1 and 0".
        int key = (int)luaL_checkinteger(L, 2);
        if (v->size == 0)
            luaL_error(L, "%s.%s has no addressable indices, size is 0.", LIB_NAME, TYPE_NAME_VECTOR);
        if (key < 1 || key > v->size)
            luaL_error(L, "%s.%s only has valid indices between 1 and %d.", LIB_NAME, TYPE_NAME_VECTOR, v->size);
        return key - 1;
    }

    // Runs when Lua collects the userdata and frees the heap record that Lua itself knows nothing
    // about. Clearing the slot afterwards means a second run would hand over null and not a
    // pointer already freed.
    static int Vector_gc(lua_State* L)
    {
        wyVMath::FloatVector** slot = CheckVectorSlot(L, 1);
        wyVMath::DeleteFloatVector(*slot);
        *slot = 0;
        return 0;
    }

    static int Vector_tostring(lua_State* L)
    {
        const wyVMath::FloatVector* v = CheckVector(L, 1);
        // Shows the size and not the values, for example "vmath.vector (size: 3)".
        lua_pushfstring(L, "%s.%s (size: %d)", LIB_NAME, TYPE_NAME_VECTOR, v->size);
        return 1;
    }

    // Answers the # operator. Together with the indices from 1 this lets a script loop over a
    // vector as over an array.
    static int Vector_len(lua_State* L)
    {
        const wyVMath::FloatVector* v = CheckVector(L, 1);
        lua_pushinteger(L, v->size);
        return 1;
    }

    // Only integer keys are understood here; a name such as v.x fails in CheckVectorIndex because
    // it is not a number.
    static int Vector_index(lua_State* L)
    {
        const wyVMath::FloatVector* v = CheckVector(L, 1);
        int i = CheckVectorIndex(L, v);
        lua_pushnumber(L, v->values[i]);
        return 1;
    }

    static int Vector_newindex(lua_State* L)
    {
        wyVMath::FloatVector* v = CheckVector(L, 1);
        int i = CheckVectorIndex(L, v);
        // The value is checked before the write, so a failing assignment leaves the vector
        // unchanged. Elements are floats: 0.1 written reads back as about 0.10000000149.
        float value = (float)luaL_checknumber(L, 3);
        v->values[i] = value;
        return 0;
    }

    // ---- vector3 ------------------------------------------------------------

    // The element named by the first character of the key at 2 (x, y, z and,
    // with four elements, w); raises for any other key.
    static int CheckElementKey(lua_State* L, int elements, const char* type_name)
    {
        // Since only the first character counts, "xa" selects the same element as "x". An empty
        // key starts with the closing zero and falls to the default case, and a number key is
        // turned into text first and fails there as well.
        const char* key = luaL_checkstring(L, 2);
        switch (key[0])
        {
        case 'x': return 0;
        case 'y': return 1;
        case 'z': return 2;
        case 'w':
            if (elements == 4)
                return 3;
            break;
        default:
            break;
        }
        // luaL_error does not return; the return in front of it only satisfies the function's int
        // result.
        if (elements == 4)
            return luaL_error(L, "%s.%s only has fields x, y, z, w.", LIB_NAME, type_name);
        return luaL_error(L, "%s.%s only has fields x, y, z.", LIB_NAME, type_name);
    }

    // vector3 and vector4 share their metamethods, and the quat the element
    // access, texts and equality (its own multiplication is the rotation
    // product); only the element count, the type name and the concatenation
    // margin differ.
    template <typename T, int N, T* (*CHECK)(lua_State*, int), void (*PUSH)(lua_State*, const T&),
              const char* const* NAME, size_t MARGIN>
    struct ElementKind
    {
        // A set of compile-time constants that the metamethod templates below take as K. Through
        // it, one template body reaches the right payload type, checker, push function and name
        // with no choice left for run time.
        typedef T Type;
        // Read only as a plain value, never bound to a reference, so it needs no definition
        // outside the class.
        static const int COUNT = N;
        static Type* Check(lua_State* L, int i) { return CHECK(L, i); }
        static void Push(lua_State* L, const Type& v) { PUSH(L, v); }
        static const char* Name() { return *NAME; }
        static size_t ConcatMargin() { return MARGIN; }
    };
    // Each line must name matching parts: the count decides how many elements are read, compared
    // and printed, and the check function decides which userdata are accepted.
    typedef ElementKind<Vector3, 3, CheckVector3, PushVector3, &TYPE_NAME_VECTOR3, CONCAT_MARGIN_VECTOR3> Vector3Kind;
    typedef ElementKind<Vector4, 4, CheckVector4, PushVector4, &TYPE_NAME_VECTOR4, CONCAT_MARGIN_VECTOR4> Vector4Kind;
    typedef ElementKind<Quat, 4, CheckQuat, PushQuat, &TYPE_NAME_QUAT, CONCAT_MARGIN_QUAT> QuatKind;

    // The payload owns nothing, so there is nothing to free and Lua releases the memory itself.
    // Zeroing covers the whole type, including the padding of a vector3.
    template <typename K>
    static int VectorGc(lua_State* L)
    {
        memset((void*)K::Check(L, 1), 0, sizeof(typename K::Type));
        return 0;
    }

    // lua_pushfstring formats %f the way Lua prints numbers, so vector3(1, 2.5, 3) reads
    // "vmath.vector3(1, 2.5, 3)", unlike the six decimals of a concatenation. Both branches are
    // compiled for each K, but a vector3 never runs the one that reads element 3.
    template <typename K>
    static int VectorToString(lua_State* L)
    {
        const typename K::Type* v = K::Check(L, 1);
        if (K::COUNT == 3)
            lua_pushfstring(L, "%s.%s(%f, %f, %f)", LIB_NAME, K::Name(),
                            (lua_Number)v->getElem(0), (lua_Number)v->getElem(1), (lua_Number)v->getElem(2));
        else
            lua_pushfstring(L, "%s.%s(%f, %f, %f, %f)", LIB_NAME, K::Name(),
                            (lua_Number)v->getElem(0), (lua_Number)v->getElem(1), (lua_Number)v->getElem(2),
                            (lua_Number)v->getElem(3));
        return 1;
    }

    // Also the fallback of the compiled reader below, which passes on whatever it does not handle
    // itself, so the errors scripts see for wrong keys come from here.
    template <typename K>
    static int VectorIndex(lua_State* L)
    {
        const typename K::Type* v = K::Check(L, 1);
        int i = CheckElementKey(L, K::COUNT, K::Name());
        lua_pushnumber(L, v->getElem(i));
        return 1;
    }

    // Userdata, key and value are all checked before setElem, so a failing assignment changes
    // nothing.
    template <typename K>
    static int VectorNewIndex(lua_State* L)
    {
        typename K::Type* v = K::Check(L, 1);
        int i = CheckElementKey(L, K::COUNT, K::Name());
        float value = (float)luaL_checknumber(L, 3);
        v->setElem(i, value);
        return 0;
    }

    // Both operands must be of the same kind. A vector3 plus a vector4 raises on argument 2, and a
    // number plus a vector raises on argument 1, because Lua passes the operands in the order
    // written.
    template <typename K>
    static int VectorAdd(lua_State* L)
    {
        const typename K::Type a = *K::Check(L, 1);
        const typename K::Type b = *K::Check(L, 2);
        K::Push(L, a + b);
        return 1;
    }

    template <typename K>
    static int VectorSub(lua_State* L)
    {
        const typename K::Type a = *K::Check(L, 1);
        const typename K::Type b = *K::Check(L, 2);
        K::Push(L, a - b);
        return 1;
    }

    // The number may stand on either side: 2 * vector3(1, 2, 3) and vector3(1, 2, 3) * 2 both give
    // (2, 4, 6). Two vectors raise, because argument 2 must then be a number; the products of
    // vectors are the functions dot and cross.
    template <typename K>
    static int VectorMul(lua_State* L)
    {
        typename K::Type v;
        float s;
        // lua_isnumber also accepts a string that reads as a number, so "2" * v scales too.
        if (lua_isnumber(L, 1))
        {
            s = (float)lua_tonumber(L, 1);
            v = *K::Check(L, 2);
        }
        else
        {
            v = *K::Check(L, 1);
            s = (float)luaL_checknumber(L, 2);
        }
        K::Push(L, v * s);
        return 1;
    }

    template <typename K>
    static int VectorUnm(lua_State* L)
    {
        // Lua passes the operand of a unary minus twice; only the first is needed.
        const typename K::Type v = *K::Check(L, 1);
        K::Push(L, -v);
        return 1;
    }

    // The text has to be on the left: "pos" .. vector3(1, 2, 3) gives "pos[1.000000, 2.000000,
    // 3.000000]", while a vector on the left raises because argument 1 must be a string or number.
    template <typename K>
    static int VectorConcat(lua_State* L)
    {
        size_t length = 0;
        const char* left = luaL_checklstring(L, 1, &length);
        const typename K::Type v = *K::Check(L, 2);
        if (K::COUNT == 3)
            PushConcatText(L, length, K::ConcatMargin(), "%s[%f, %f, %f]", left,
                           (double)v.getElem(0), (double)v.getElem(1), (double)v.getElem(2));
        else
            PushConcatText(L, length, K::ConcatMargin(), "%s[%f, %f, %f, %f]", left,
                           (double)v.getElem(0), (double)v.getElem(1), (double)v.getElem(2), (double)v.getElem(3));
        return 1;
    }

    // Compares the elements exactly, with no tolerance, and leaves out the padding of a vector3. A
    // NaN element makes two values unequal. For quats, q and -q are the same rotation yet count as
    // different. Lua does not call this when both sides are the same userdata; it answers true by
    // itself.
    template <typename K>
    static int VectorEq(lua_State* L)
    {
        const typename K::Type a = *K::Check(L, 1);
        const typename K::Type b = *K::Check(L, 2);
        bool equal = true;
        for (int i = 0; i < K::COUNT; ++i)
            equal = equal && a.getElem(i) == b.getElem(i);
        lua_pushboolean(L, equal);
        return 1;
    }

    // ---- quat ---------------------------------------------------------------

    static int Quat_mul(lua_State* L)
    {
        // The order matters: a * b is the rotation that applies b first and a second. A quat takes
        // no number here, so scaling one raises.
        const Quat a = *CheckQuat(L, 1);
        const Quat b = *CheckQuat(L, 2);
        PushQuat(L, a * b);
        return 1;
    }

    // ---- Elements the compiler can follow ------------------------------------

    // With LuaJIT's compiler on, the element reads and writes of vector3,
    // vector4 and quat (x, y, z, w by their exact names, numbers written)
    // are Lua functions that reach the payload through the FFI: the
    // compiler keeps them inside the trace, where a C meta function would
    // end it. Anything else (other keys, values, types), and every access
    // with the compiler off (where the FFI is slower than a C call), goes
    // to the C meta functions, so the values and errors are theirs. The
    // type check is the metatable's identity, as IsUserType's: getmetatable
    // answers the type's method table.
    static const char* const COMPILED_ELEMENTS_SOURCE =
        "local ffi, methods, slots, c_index, c_newindex = ...\n"
        "local cast, typeof, getmetatable, rawequal, type = ffi.cast, ffi.typeof, getmetatable, rawequal, type\n"
        "local bytes, address, floats = typeof('uint8_t*'), typeof('uintptr_t'), typeof('float*')\n"
        "-- The payload sits at the first 16-byte boundary of the userdata.\n"
        "local function payload(v)\n"
        "  local p = cast(bytes, v)\n"
        "  return cast(floats, p + (-tonumber(cast(address, p) % 16) % 16))\n"
        "end\n"
        "return function(v, k)\n"
        "  local i = slots[k]\n"
        "  if i and rawequal(getmetatable(v), methods) then return payload(v)[i] end\n"
        "  return c_index(v, k)\n"
        "end,\n"
        "function(v, k, x)\n"
        "  local i = slots[k]\n"
        "  if i and type(x) == 'number' and rawequal(getmetatable(v), methods) then payload(v)[i] = x return end\n"
        "  return c_newindex(v, k, x)\n"
        "end\n";

    // Pushes {x = 0, y = 1, ...} for the first count element names.
    static void PushSlots(lua_State* L, int count)
    {
        // The table doubles as the key filter of the Lua functions. A name missing from it, such
        // as w on a vector3 or the longer "xa", looks up as nil, and the access goes on to the C
        // metamethod.
        static const char* const NAMES[4] = {"x", "y", "z", "w"};
        lua_createtable(L, 0, count);
        for (int i = 0; i < count; ++i)
        {
            lua_pushinteger(L, i);
            lua_setfield(L, -2, NAMES[i]);
        }
    }

    // Replaces the element access of the three small types with the Lua functions above. Their
    // payload step must agree with AlignedPayload: for an address with remainder 8, -8 % 16 is 8
    // in Lua, so the floats start 8 bytes further on. A change to the layout in one place needs
    // the same change in the other.
    static void InstallCompiledElements(lua_State* L)
    {
        const int top = lua_gettop(L);
        // Without the FFI nothing is installed, and the C metamethods already registered keep
        // doing all the work.
        if (!PushFFI(L))
            return;
        const int ffi = lua_gettop(L);
        static const struct
        {
            int m_Key;
            int m_Count;
        } types[] = {{KEY_VECTOR3, 3}, {KEY_VECTOR4, 4}, {KEY_QUAT, 4}};
        // The chunk is loaded and called once for each type, because its functions hold that
        // type's method table, slots and C metamethods as their own upvalues.
        for (const auto& t : types)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, t.m_Key);
            const int meta = lua_gettop(L);
            // On failure the loader leaves its message on the stack, which is just what lua_error
            // raises.
            if (luaL_loadbuffer(L, COMPILED_ELEMENTS_SOURCE, strlen(COMPILED_ELEMENTS_SOURCE), "=vmath") != 0)
                lua_error(L);
            // The five pushes from here must follow the order of the chunk's parameters: ffi,
            // methods, slots, c_index, c_newindex.
            lua_pushvalue(L, ffi);
            // This field is what getmetatable(v) returns to Lua code, so it is the value the type
            // test in the chunk has to compare with.
            lua_getfield(L, meta, "__metatable");
            PushSlots(L, t.m_Count);
            // The C functions are fetched before SetCompiledPath is called for these fields, so
            // the fallbacks in the Lua functions are the C ones.
            lua_getfield(L, meta, "__index");
            lua_getfield(L, meta, "__newindex");
            lua_call(L, 5, 2);
            // The chunk returns the reader and then the writer, so the writer lies on top and its
            // field is dealt with first.
            SetCompiledPath(L, meta, "__newindex");
            SetCompiledPath(L, meta, "__index");
            // Drops everything of this type but keeps the ffi library below it for the next round.
            lua_settop(L, ffi);
        }
        lua_settop(L, top);
    }

    // ---- matrix4 ------------------------------------------------------------

    static bool IsMatrixDigit(char c)
    {
        // Admits only the four valid rows and columns, so a key that passes gives indices getElem
        // and getCol can take.
        return c >= '0' && c <= '3';
    }

    // A matrix4 key at 2: "?i" names column i (out_row -1), "?rc" the element
    // in row r and column c; the first character is not examined.
    static void CheckMatrixKey(lua_State* L, int* out_row, int* out_column)
    {
        // "c2" gives row -1 and column 2; "m12" gives row 1 and column 2. The length tells the two
        // forms apart, and "c4", "m44" or an empty key end in the error.
        size_t length = 0;
        const char* key = luaL_checklstring(L, 2, &length);
        if (length == 2 && IsMatrixDigit(key[1]))
        {
            *out_row = -1;
            *out_column = key[1] - '0';
            return;
        }
        if (length == 3 && IsMatrixDigit(key[1]) && IsMatrixDigit(key[2]))
        {
            *out_row = key[1] - '0';
            *out_column = key[2] - '0';
            return;
        }
        luaL_error(L, "%s.%s only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33.", LIB_NAME, TYPE_NAME_MATRIX4);
    }

    // As with the vectors, a matrix owns no other memory; its bytes are only cleared.
    static int Matrix4_gc(lua_State* L)
    {
        memset((void*)CheckMatrix4(L, 1), 0, sizeof(Matrix4));
        return 0;
    }

    static int Matrix4_tostring(lua_State* L)
    {
        // The reference into the userdata holds for the whole function, because the matrix stays
        // on the stack as argument 1. A translation lives in column 3, so it shows up as the 4th,
        // 8th and 12th number.
        const Matrix4& m = *CheckMatrix4(L, 1);
        // Row by row: row r is element r of every column.
        lua_pushfstring(L, "%s.%s(%f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f)", LIB_NAME, TYPE_NAME_MATRIX4,
                        (lua_Number)m.getElem(0, 0), (lua_Number)m.getElem(1, 0), (lua_Number)m.getElem(2, 0), (lua_Number)m.getElem(3, 0),
                        (lua_Number)m.getElem(0, 1), (lua_Number)m.getElem(1, 1), (lua_Number)m.getElem(2, 1), (lua_Number)m.getElem(3, 1),
                        (lua_Number)m.getElem(0, 2), (lua_Number)m.getElem(1, 2), (lua_Number)m.getElem(2, 2), (lua_Number)m.getElem(3, 2),
                        (lua_Number)m.getElem(0, 3), (lua_Number)m.getElem(1, 3), (lua_Number)m.getElem(2, 3), (lua_Number)m.getElem(3, 3));
        return 1;
    }

    // A column comes back as a new vector4, a copy: m.c0.x = 1 changes only that copy, and writing
    // to the matrix takes m.c0 = v or m.m00 = 1. getElem wants the column first, the reverse of
    // the order in the key.
    static int Matrix4_index(lua_State* L)
    {
        const Matrix4* m = CheckMatrix4(L, 1);
        int row, column;
        CheckMatrixKey(L, &row, &column);
        if (row < 0)
            PushVector4(L, m->getCol(column));
        else
            lua_pushnumber(L, m->getElem(column, row));
        return 1;
    }

    static int Matrix4_newindex(lua_State* L)
    {
        Matrix4* m = CheckMatrix4(L, 1);
        int row, column;
        CheckMatrixKey(L, &row, &column);
        if (row < 0)
        {
            // The type of the value depends on the key: a whole column needs a vector4, a single
            // element a number. Either is checked before the matrix is touched.
            const Vector4 v = *CheckVector4(L, 3);
            m->setCol(column, v);
        }
        else
        {
            float value = (float)luaL_checknumber(L, 3);
            m->setElem(column, row, value);
        }
        return 0;
    }

    // Accepts number * matrix, matrix * matrix, matrix * vector4 and matrix * number. A vector4 on
    // the left does not come here, since Lua asks the left operand's __mul first and that one
    // wants a number on its right.
    static int Matrix4_mul(lua_State* L)
    {
        if (lua_isnumber(L, 1))
        {
            float s = (float)lua_tonumber(L, 1);
            const Matrix4 m = *CheckMatrix4(L, 2);
            PushMatrix4(L, m * s);
        }
        else
        {
            const Matrix4 m = *CheckMatrix4(L, 1);
            // For matrices, m * n transforms by n first and by m second. The vector4 case treats
            // the vector as a column, so its w decides how much of the translation is added: 1 for
            // a point, 0 for a direction.
            if (IsMatrix4(L, 2))
                PushMatrix4(L, m * *ToMatrix4(L, 2));
            else if (IsVector4(L, 2))
                PushVector4(L, m * *ToVector4(L, 2));
            else if (lua_isnumber(L, 2))
                PushMatrix4(L, m * (float)lua_tonumber(L, 2));
            else
                return luaL_error(L, "%s.%s can only be multiplied with a number, another %s or a %s.",
                                  LIB_NAME, TYPE_NAME_MATRIX4, TYPE_NAME_MATRIX4, TYPE_NAME_VECTOR4);
        }
        return 1;
    }

    // Writes the same row order as Matrix4_tostring, with a bar between rows, and also needs the
    // text on the left.
    static int Matrix4_concat(lua_State* L)
    {
        size_t length = 0;
        const char* left = luaL_checklstring(L, 1, &length);
        const Matrix4 m = *CheckMatrix4(L, 2);
        PushConcatText(L, length, CONCAT_MARGIN_MATRIX4,
                       "%s[%f, %f, %f, %f| %f, %f, %f, %f| %f, %f, %f, %f| %f, %f, %f, %f]", left,
                       (double)m.getElem(0, 0), (double)m.getElem(1, 0), (double)m.getElem(2, 0), (double)m.getElem(3, 0),
                       (double)m.getElem(0, 1), (double)m.getElem(1, 1), (double)m.getElem(2, 1), (double)m.getElem(3, 1),
                       (double)m.getElem(0, 2), (double)m.getElem(1, 2), (double)m.getElem(2, 2), (double)m.getElem(3, 2),
                       (double)m.getElem(0, 3), (double)m.getElem(1, 3), (double)m.getElem(2, 3), (double)m.getElem(3, 3));
        return 1;
    }

    static int Matrix4_eq(lua_State* L)
    {
        // All 16 elements must match exactly; matrices that differ only by rounding are unequal.
        const Matrix4 a = *CheckMatrix4(L, 1);
        const Matrix4 b = *CheckMatrix4(L, 2);
        bool equal = true;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                equal = equal && a.getElem(c, r) == b.getElem(c, r);
        lua_pushboolean(L, equal);
        return 1;
    }

    // ---- Constructors -------------------------------------------------------

    static int Vmath_vector(lua_State* L)
    {
        // With no argument the vector is empty, and its element access then raises. Otherwise the
        // table's length fixes the size, which stays the same for the vector's whole life in this
        // module.
        const int args = lua_gettop(L);
        int size = 0;
        if (args >= 1)
        {
            luaL_checktype(L, 1, LUA_TTABLE);
            size_t length = lua_objlen(L, 1);
            // The length is a size_t but the record counts in int, so the range is asserted before
            // the conversion.
            WY_ASSERT(length <= 0x7fffffff);
            size = (int)length;
        }
        // The record belongs to the userdata from here on; the reads below
        // are raw and cannot raise.
        wyVMath::FloatVector** slot = PushVectorSlot(L);
        wyVMath::FloatVector* v = wyVMath::NewFloatVector(size);
        *slot = v;
        // {1, "2", "x"} becomes 1, 2, 0: lua_tonumber converts texts that read as numbers. Popping
        // each element keeps the stack at one height however long the table is.
        for (int i = 0; i < size; ++i)
        {
            lua_rawgeti(L, 1, i + 1);
            v->values[i] = (float)lua_tonumber(L, -1); // 0 when not a number
            lua_pop(L, 1);
        }
        return 1;
    }

    static int Vmath_vector3(lua_State* L)
    {
        const int args = lua_gettop(L);
        Vector3 v;
        if (args == 1)
        {
            // The type is tested first, since the number check would reject a vector3. A single
            // number fills all three elements, so vector3(2) is (2, 2, 2); any other single
            // argument gets the number error.
            if (IsVector3(L, 1))
                v = *ToVector3(L, 1);
            else
                v = Vector3((float)luaL_checknumber(L, 1));
        }
        else if (args > 1)
        {
            // With two arguments the missing third one raises. Arguments after the third are
            // ignored.
            v = Vector3((float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2), (float)luaL_checknumber(L, 3));
        }
        PushVector3(L, v);
        return 1;
    }

    static int Vmath_vector4(lua_State* L)
    {
        // Follows the same pattern as vector3: a copy, one number for all four elements, or the
        // four numbers. Two or three arguments raise for the missing ones.
        const int args = lua_gettop(L);
        Vector4 v;
        if (args == 1)
        {
            if (IsVector4(L, 1))
                v = *ToVector4(L, 1);
            else
                v = Vector4((float)luaL_checknumber(L, 1));
        }
        else if (args > 1)
        {
            v = Vector4((float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2),
                        (float)luaL_checknumber(L, 3), (float)luaL_checknumber(L, 4));
        }
        PushVector4(L, v);
        return 1;
    }

    static int Vmath_quat(lua_State* L)
    {
        const int args = lua_gettop(L);
        // With no arguments the result is the identity rotation (0, 0, 0, 1). Unlike the vectors,
        // a single argument must be a quat to copy, because a number repeated four times is no
        // useful rotation.
        Quat q = Quat::identity();
        if (args == 1)
        {
            q = *CheckQuat(L, 1);
        }
        else if (args > 1)
        {
            // The four numbers are stored as given, in the order x, y, z, w, and are not
            // normalized.
            q = Quat((float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2),
                     (float)luaL_checknumber(L, 3), (float)luaL_checknumber(L, 4));
        }
        PushQuat(L, q);
        return 1;
    }

    static int Vmath_matrix4(lua_State* L)
    {
        const int args = lua_gettop(L);
        // Two or more arguments raise, as there is no form that takes elements. A script sets them
        // one by one or by column afterwards.
        Matrix4 m = Matrix4::identity();
        if (args == 1)
            m = *CheckMatrix4(L, 1);
        else if (args > 1)
            return luaL_error(L, "A %s.%s can only be constructed with empty argument list or from another %s.",
                              LIB_NAME, TYPE_NAME_MATRIX4, TYPE_NAME_MATRIX4);
        PushMatrix4(L, m);
        return 1;
    }

    // ---- Quaternions ----------------------------------------------------------

    static int Vmath_quat_from_to(lua_State* L)
    {
        // The library expects both vectors to have unit length, and nothing here normalizes them.
        const Vector3 from = *CheckVector3(L, 1);
        const Vector3 to = *CheckVector3(L, 2);
        PushQuat(L, Quat::rotation(from, to));
        return 1;
    }

    static int Vmath_quat_axis_angle(lua_State* L)
    {
        const Vector3 axis = *CheckVector3(L, 1);
        float angle = (float)luaL_checknumber(L, 2);
        // The script gives the axis first, the library takes the angle first. The angle is in
        // radians and the axis must have unit length.
        PushQuat(L, Quat::rotation(angle, axis));
        return 1;
    }

    static int Vmath_quat_basis(lua_State* L)
    {
        const Vector3 x = *CheckVector3(L, 1);
        const Vector3 y = *CheckVector3(L, 2);
        const Vector3 z = *CheckVector3(L, 3);
        // The three vectors become the columns of a rotation matrix, so they should be of unit
        // length and at right angles to each other for the quat to describe the same rotation.
        PushQuat(L, Quat(Matrix3(x, y, z)));
        return 1;
    }

    // The rotations about one axis by an angle: quat and matrix4, x, y, z.
    template <typename T, T (*ROTATION)(float), void (*PUSH)(lua_State*, const T&)>
    static int AxisRotation(lua_State* L)
    {
        // The angle is in radians. The library function and the push function are template
        // arguments, so six entries of the module table share this one body.
        float angle = (float)luaL_checknumber(L, 1);
        PUSH(L, ROTATION(angle));
        return 1;
    }

    // ---- Matrices -----------------------------------------------------------

    // A projection with its near plane at 0 maps every depth to the same
    // value; the script still gets its matrix, with a pointer to the call.
    static void WarnZNearZero(lua_State* L)
    {
        // Level 1 is the function that called the vmath function, so the text pushed is the
        // script's position, which already ends in a colon and a space when it is known. It must
        // stay on the stack until the log call is done with it.
        luaL_where(L, 1);
        wyLogWarning("%sperspective projection invalid, znear = 0", lua_tostring(L, -1));
        lua_pop(L, 1);
    }

    static int Vmath_matrix4_frustum(lua_State* L)
    {
        float left = (float)luaL_checknumber(L, 1);
        float right = (float)luaL_checknumber(L, 2);
        float bottom = (float)luaL_checknumber(L, 3);
        float top_plane = (float)luaL_checknumber(L, 4);
        float z_near = (float)luaL_checknumber(L, 5);
        float z_far = (float)luaL_checknumber(L, 6);
        // Tested after all arguments have passed, so a call that raises does not also warn. The
        // comparison sees the float: a tiny number such as 1e-50 has become 0 by now and warns
        // too.
        if (z_near == 0.0f)
            WarnZNearZero(L);
        PushMatrix4(L, Matrix4::frustum(left, right, bottom, top_plane, z_near, z_far));
        return 1;
    }

    static int Vmath_matrix4_look_at(lua_State* L)
    {
        // Eye and target are positions and are passed as points, while up is a direction. The
        // result is a view matrix, from world to camera space; up must not run parallel to the
        // line of sight, or no sideways axis can be found.
        const Vector3 eye = *CheckVector3(L, 1);
        const Vector3 target = *CheckVector3(L, 2);
        const Vector3 up = *CheckVector3(L, 3);
        PushMatrix4(L, Matrix4::lookAt(Point3(eye), Point3(target), up));
        return 1;
    }

    // No warning about the near plane here: the depth is scaled by the distance between the planes
    // and not by the near value, so 0 is a valid choice. Opposite planes must differ, since their
    // difference is divided by.
    static int Vmath_matrix4_orthographic(lua_State* L)
    {
        float left = (float)luaL_checknumber(L, 1);
        float right = (float)luaL_checknumber(L, 2);
        float bottom = (float)luaL_checknumber(L, 3);
        float top_plane = (float)luaL_checknumber(L, 4);
        float z_near = (float)luaL_checknumber(L, 5);
        float z_far = (float)luaL_checknumber(L, 6);
        PushMatrix4(L, Matrix4::orthographic(left, right, bottom, top_plane, z_near, z_far));
        return 1;
    }

    static int Vmath_matrix4_perspective(lua_State* L)
    {
        // The vertical field of view in radians, followed by the aspect ratio as width over
        // height.
        float fov = (float)luaL_checknumber(L, 1);
        float aspect = (float)luaL_checknumber(L, 2);
        float z_near = (float)luaL_checknumber(L, 3);
        float z_far = (float)luaL_checknumber(L, 4);
        if (z_near == 0.0f)
            WarnZNearZero(L);
        PushMatrix4(L, Matrix4::perspective(fov, aspect, z_near, z_far));
        return 1;
    }

    static int Vmath_matrix4_from_quat(lua_State* L)
    {
        // The quat should have unit length; otherwise the matrix is not a pure rotation.
        const Quat q = *CheckQuat(L, 1);
        PushMatrix4(L, Matrix4::rotation(q));
        return 1;
    }

    static int Vmath_matrix4_axis_angle(lua_State* L)
    {
        const Vector3 axis = *CheckVector3(L, 1);
        float angle = (float)luaL_checknumber(L, 2);
        // The arguments swap places as in Vmath_quat_axis_angle, again with radians and a unit
        // axis.
        PushMatrix4(L, Matrix4::rotation(angle, axis));
        return 1;
    }

    // ---- Vector functions -----------------------------------------------------
    // Functions over several kinds try vector4 first, then vector3, whose
    // type error is the one a wrong argument gets.

    static int Vmath_dot(lua_State* L)
    {
        // The first argument picks the kind and the second must match it, so a vector4 with a
        // vector3 raises on argument 2. The library's dot is found through the type of its
        // arguments, as only the types are named in the using lines above.
        float result;
        if (IsVector4(L, 1))
        {
            const Vector4 a = *ToVector4(L, 1);
            const Vector4 b = *CheckVector4(L, 2);
            result = dot(a, b);
        }
        else
        {
            const Vector3 a = *CheckVector3(L, 1);
            const Vector3 b = *CheckVector3(L, 2);
            result = dot(a, b);
        }
        lua_pushnumber(L, result);
        return 1;
    }

    // Needs no square root, which makes it the cheaper choice for comparing lengths: vector3(3, 4,
    // 0) gives 25 here and 5 from length.
    static int Vmath_length_sqr(lua_State* L)
    {
        float result;
        if (IsVector4(L, 1))
            result = lengthSqr(*ToVector4(L, 1));
        else
            result = lengthSqr(*CheckVector3(L, 1));
        lua_pushnumber(L, result);
        return 1;
    }

    static int Vmath_length(lua_State* L)
    {
        float result;
        if (IsVector4(L, 1))
            result = length(*ToVector4(L, 1));
        else
            result = length(*CheckVector3(L, 1));
        lua_pushnumber(L, result);
        return 1;
    }

    // Divides by the length, so the argument must be longer than 0.
    static int Vmath_normalize(lua_State* L)
    {
        if (IsVector4(L, 1))
        {
            const Vector4 v = *ToVector4(L, 1);
            PushVector4(L, normalize(v));
        }
        else
        {
            const Vector3 v = *CheckVector3(L, 1);
            PushVector3(L, normalize(v));
        }
        return 1;
    }

    // Defined for vector3 only. The order of the arguments sets the sign: x cross y is z, and y
    // cross x is -z.
    static int Vmath_cross(lua_State* L)
    {
        const Vector3 a = *CheckVector3(L, 1);
        const Vector3 b = *CheckVector3(L, 2);
        PushVector3(L, cross(a, b));
        return 1;
    }

    // t comes first and is not clamped: lerp(0.25, 10, 20) is 12.5 and lerp(2, 0, 10) is 20. Both
    // values must be of one kind; a mixed pair matches no branch and ends in the error.
    // Interpolated quats are not normalized again.
    static int Vmath_lerp(lua_State* L)
    {
        float t = (float)luaL_checknumber(L, 1);
        if (IsVector4(L, 2) && IsVector4(L, 3))
        {
            PushVector4(L, lerp(t, *ToVector4(L, 2), *ToVector4(L, 3)));
        }
        else if (IsVector3(L, 2) && IsVector3(L, 3))
        {
            PushVector3(L, lerp(t, *ToVector3(L, 2), *ToVector3(L, 3)));
        }
        else if (IsQuat(L, 2) && IsQuat(L, 3))
        {
            PushQuat(L, lerp(t, *ToQuat(L, 2), *ToQuat(L, 3)));
        }
        else if (lua_isnumber(L, 2) && lua_isnumber(L, 3))
        {
            float a = (float)lua_tonumber(L, 2);
            float b = (float)lua_tonumber(L, 3);
            lua_pushnumber(L, a + (b - a) * t);
        }
        else
        {
            return luaL_error(L, "%s.%s takes one number and a pair of either %s.%ss, %s.%ss, %s.%ss or numbers as arguments.",
                              LIB_NAME, "lerp", LIB_NAME, TYPE_NAME_VECTOR3, LIB_NAME, TYPE_NAME_VECTOR4, LIB_NAME, TYPE_NAME_QUAT);
        }
        return 1;
    }

    // Interpolates along the arc, so the library expects values of unit length. Pairs that are
    // neither two vector4 nor two vector3 fall to the quat checks, so a mixed pair gets an error
    // asking for a quat.
    static int Vmath_slerp(lua_State* L)
    {
        float t = (float)luaL_checknumber(L, 1);
        if (IsVector4(L, 2) && IsVector4(L, 3))
        {
            PushVector4(L, slerp(t, *ToVector4(L, 2), *ToVector4(L, 3)));
        }
        else if (IsVector3(L, 2) && IsVector3(L, 3))
        {
            PushVector3(L, slerp(t, *ToVector3(L, 2), *ToVector3(L, 3)));
        }
        else
        {
            const Quat a = *CheckQuat(L, 2);
            const Quat b = *CheckQuat(L, 3);
            PushQuat(L, slerp(t, a, b));
        }
        return 1;
    }

    // Negates x, y and z and keeps w. For a quat of unit length this is the inverse rotation.
    static int Vmath_conj(lua_State* L)
    {
        const Quat q = *CheckQuat(L, 1);
        PushQuat(L, conj(q));
        return 1;
    }

    // The quat should have unit length, or the vector is scaled as well as turned.
    static int Vmath_rotate(lua_State* L)
    {
        const Quat q = *CheckQuat(L, 1);
        const Vector3 v = *CheckVector3(L, 2);
        PushVector3(L, rotate(q, v));
        return 1;
    }

    // Returns a number, the factor along the second vector, and not a vector. For (2, 3, 0) onto
    // (4, 0, 0) it is 8 / 16 = 0.5, and 0.5 times the second vector is the projected point (2, 0,
    // 0).
    static int Vmath_project(lua_State* L)
    {
        const Vector3 v = *CheckVector3(L, 1);
        const Vector3 onto = *CheckVector3(L, 2);
        float onto_sqr = lengthSqr(onto);
        // The squared length is the divisor below, so a zero vector is refused before the
        // division.
        if (onto_sqr == 0.0f)
            return luaL_error(L, "The second %s.%s to %s.%s must have a length bigger than 0.",
                              LIB_NAME, TYPE_NAME_VECTOR3, LIB_NAME, "project");
        lua_pushnumber(L, dot(v, onto) / onto_sqr);
        return 1;
    }

    // The general inverse, for any matrix that has one. It divides by the determinant, so a matrix
    // with determinant 0, such as one that scales an axis to 0, has no inverse to return.
    static int Vmath_inv(lua_State* L)
    {
        const Matrix4 m = *CheckMatrix4(L, 1);
        PushMatrix4(L, inverse(m));
        return 1;
    }

    // Cheaper than inv, but the right inverse only for a rotation with a translation: the rotation
    // part is transposed, not inverted, so a matrix with scaling or a projection needs inv.
    static int Vmath_ortho_inv(lua_State* L)
    {
        const Matrix4 m = *CheckMatrix4(L, 1);
        PushMatrix4(L, orthoInverse(m));
        return 1;
    }

    // ---- Registration -----------------------------------------------------------

    // The metamethods of vector3 and vector4.
    template <typename K>
    static BindingList VectorMeta()
    {
        // One array for each K. Being static it outlives the call, so a BindingList that refers to
        // it stays valid after the return.
        static const Binding meta[] = {
            Bind<VectorGc<K>>("__gc"),
            Bind<VectorToString<K>>("__tostring"),
            Bind<VectorIndex<K>>("__index"),
            Bind<VectorNewIndex<K>>("__newindex"),
            Bind<VectorAdd<K>>("__add"),
            Bind<VectorSub<K>>("__sub"),
            Bind<VectorMul<K>>("__mul"),
            Bind<VectorUnm<K>>("__unm"),
            Bind<VectorConcat<K>>("__concat"),
            Bind<VectorEq<K>>("__eq"),
        };
        return meta;
    }

    // Sets up everything the functions above rely on, and so has to run on a Lua state before any
    // value of these types is pushed there. The steps depend on each other: types first, then
    // their registry keys, then the compiled element access.
    void InitializeVmath(lua_State* L)
    {

        // Without __eq, two vectors are equal only when they are the same userdata, whatever their
        // elements hold.
        static const Binding vector_meta[] = {
            Bind<Vector_gc>("__gc"),
            Bind<Vector_tostring>("__tostring"),
            Bind<Vector_len>("__len"),
            Bind<Vector_index>("__index"),
            Bind<Vector_newindex>("__newindex"),
        };
        // Has no __add, __sub or __unm, so these operators on quats raise Lua's own arithmetic
        // error, and __mul is the rotation product in place of the scaling one.
        static const Binding quat_meta[] = {
            Bind<VectorGc<QuatKind>>("__gc"),
            Bind<VectorToString<QuatKind>>("__tostring"),
            Bind<VectorIndex<QuatKind>>("__index"),
            Bind<VectorNewIndex<QuatKind>>("__newindex"),
            Bind<Quat_mul>("__mul"),
            Bind<VectorConcat<QuatKind>>("__concat"),
            Bind<VectorEq<QuatKind>>("__eq"),
        };
        static const Binding matrix4_meta[] = {
            Bind<Matrix4_gc>("__gc"),
            Bind<Matrix4_tostring>("__tostring"),
            Bind<Matrix4_index>("__index"),
            Bind<Matrix4_newindex>("__newindex"),
            Bind<Matrix4_mul>("__mul"),
            Bind<Matrix4_concat>("__concat"),
            Bind<Matrix4_eq>("__eq"),
        };
        // The strings are the names scripts call; the C++ names matter only in this file.
        static const Binding functions[] = {
            Bind<Vmath_vector>("vector"),
            Bind<Vmath_vector3>("vector3"),
            Bind<Vmath_vector4>("vector4"),
            Bind<Vmath_quat>("quat"),
            Bind<Vmath_matrix4>("matrix4"),
            Bind<Vmath_quat_from_to>("quat_from_to"),
            Bind<Vmath_quat_axis_angle>("quat_axis_angle"),
            Bind<Vmath_quat_basis>("quat_basis"),
            Bind<AxisRotation<Quat, &Quat::rotationX, &PushQuat>>("quat_rotation_x"),
            Bind<AxisRotation<Quat, &Quat::rotationY, &PushQuat>>("quat_rotation_y"),
            Bind<AxisRotation<Quat, &Quat::rotationZ, &PushQuat>>("quat_rotation_z"),
            Bind<Vmath_matrix4_frustum>("matrix4_frustum"),
            Bind<Vmath_matrix4_look_at>("matrix4_look_at"),
            Bind<Vmath_matrix4_orthographic>("matrix4_orthographic"),
            Bind<Vmath_matrix4_perspective>("matrix4_perspective"),
            Bind<Vmath_matrix4_from_quat>("matrix4_from_quat"),
            Bind<Vmath_matrix4_axis_angle>("matrix4_axis_angle"),
            Bind<AxisRotation<Matrix4, &Matrix4::rotationX, &PushMatrix4>>("matrix4_rotation_x"),
            Bind<AxisRotation<Matrix4, &Matrix4::rotationY, &PushMatrix4>>("matrix4_rotation_y"),
            Bind<AxisRotation<Matrix4, &Matrix4::rotationZ, &PushMatrix4>>("matrix4_rotation_z"),
            Bind<Vmath_dot>("dot"),
            Bind<Vmath_length_sqr>("length_sqr"),
            Bind<Vmath_length>("length"),
            Bind<Vmath_normalize>("normalize"),
            Bind<Vmath_cross>("cross"),
            Bind<Vmath_lerp>("lerp"),
            Bind<Vmath_slerp>("slerp"),
            Bind<Vmath_conj>("conj"),
            Bind<Vmath_rotate>("rotate"),
            Bind<Vmath_project>("project"),
            Bind<Vmath_inv>("inv"),
            Bind<Vmath_ortho_inv>("ortho_inv"),
        };

        RegisterType(L, TYPE_NAME_VECTOR, BindingList(), vector_meta);
        RegisterType(L, TYPE_NAME_VECTOR3, BindingList(), VectorMeta<Vector3Kind>());
        RegisterType(L, TYPE_NAME_VECTOR4, BindingList(), VectorMeta<Vector4Kind>());
        RegisterType(L, TYPE_NAME_QUAT, BindingList(), quat_meta);
        RegisterType(L, TYPE_NAME_MATRIX4, BindingList(), matrix4_meta);
        // The plain vector is left out on purpose: its check and its creation go by name and use
        // no key.
        static const struct
        {
            const char* m_Name;
            int m_Key;
        } keyed[] = {
            {TYPE_NAME_VECTOR3, KEY_VECTOR3},
            {TYPE_NAME_VECTOR4, KEY_VECTOR4},
            {TYPE_NAME_QUAT, KEY_QUAT},
            {TYPE_NAME_MATRIX4, KEY_MATRIX4},
        };
        // RegisterType has to come first, as this loop looks each metatable up by its name.
        // lua_rawseti pops it again, so the loop leaves the stack level.
        for (const auto& k : keyed)
        {
            luaL_getmetatable(L, k.m_Name);
            lua_rawseti(L, LUA_REGISTRYINDEX, k.m_Key);
        }

        RegisterModule(L, LIB_NAME, functions);
        // Comes last because it finds the metatables through the keys stored just above and takes
        // their C metamethods as fallbacks.
        InstallCompiledElements(L);
    }
}
