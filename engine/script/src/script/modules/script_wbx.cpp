// Lua tables to WBX message blocks and back, and the registry of custom
// message decoders.
//
// The block is the generated structure at the buffer start followed by a
// data area. Members are written at the descriptor's offsets with this
// platform's sizes: a string member or string element is one pointer-sized
// slot, a repeated member a wyWBX::RepeatedField whose m_Data slot holds the
// element array's offset and whose m_ArrayCount holds the count. Offsets are
// stored where the generated structure has addresses, so every slot is
// written whole (the structure is zeroed first).
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <wbx/wbx.h>
#include <wylib/hashtable.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"
#include "script/script_binding.h"
#include "script/script_vmath.h"

namespace wyScript
{
    // Element arrays start at multiples of this offset.
    static const uint32 ARRAY_ALIGNMENT = 16;
    // Room the decoder table gains when it is full.
    static const uint32 DECODERS_GROWTH = 128;
    // Lua stack slots one nesting level of either conversion uses.
    static const int STACK_PER_LEVEL = 4;

    // Process-wide: filled while contexts initialise, read afterwards.
    static wyHashTable64<WBXDecoder> g_Decoders;

    // The element type changes nothing but what m_Data points at, so a repeated member of any
    // element type can be copied in and out through this one instantiation.
    typedef wyWBX::RepeatedField<char> AnyRepeated;

    // The math message types that convert from and to vmath values.
    enum MathKind
    {
        MATH_NONE,
        MATH_VECTOR3,  // also point3
        MATH_VECTOR4,
        MATH_QUAT,
        MATH_MATRIX4,
    };

    // Goes by the descriptor's name alone, so a message type named "quat" is handled as a math
    // value whatever its fields are. Writer and reader both ask here, which keeps the two
    // directions in step; MATH_NONE sends them on to the field-by-field conversion.
    static MathKind GetMathKind(const wyWBX::Descriptor* descriptor)
    {
        const char* name = descriptor->m_Name;
        if (strcmp(name, "vector3") == 0 || strcmp(name, "point3") == 0)
            return MATH_VECTOR3;
        if (strcmp(name, "vector4") == 0)
            return MATH_VECTOR4;
        if (strcmp(name, "quat") == 0)
            return MATH_QUAT;
        if (strcmp(name, "matrix4") == 0)
            return MATH_MATRIX4;
        return MATH_NONE;
    }

    static int RaiseUnsupported(lua_State* L, const wyWBX::FieldDescriptor* field)
    {
        return luaL_error(L, "Unsupported type %d in field %s", (int)field->m_Type, field->m_Name);
    }

    // Bytes of one element of a field, for the types a table converts.
    static uint32 ElementSize(lua_State* L, const wyWBX::FieldDescriptor* field)
    {
        switch (field->m_Type)
        {
        case wyWBX::TYPE_FLOAT:
        case wyWBX::TYPE_INT32:
        case wyWBX::TYPE_UINT32:
        case wyWBX::TYPE_ENUM:
            return 4;
        case wyWBX::TYPE_UINT64:
            return 8;
        case wyWBX::TYPE_BOOL:
            return 1;
        case wyWBX::TYPE_STRING:
            return sizeof(const char*);
        case wyWBX::TYPE_MESSAGE:
            // A math message counts with its full structure size too: a vector3 element advances
            // by m_Size although three floats, 12 bytes, are converted.
            WY_ASSERT(field->m_MessageDescriptor != 0);
            return field->m_MessageDescriptor->m_Size;
        default:
            return (uint32)RaiseUnsupported(L, field);
        }
    }

    // Table to block

    struct Writer
    {
        lua_State* m_L;
        char* m_Buffer;
        uint32 m_Size;  // bytes of the buffer
        // Starts at the top descriptor's m_Size and grows as texts and arrays are added. It stays
        // at or below the buffer's size, so m_Size - m_Used can't wrap.
        uint32 m_Used;  // end of the data area
    };

    // Widens the 32-bit offset to pointer size, so that all bytes of the slot are set and the
    // reader can load it whole. memcpy asks no alignment of the slot.
    static void WriteOffset(char* slot, uint32 offset)
    {
        uintptr value = offset;
        memcpy(slot, &value, sizeof(value));
    }

    // Copies text and its zero byte into the data area; returns its offset.
    static uint32 AppendText(Writer* w, const char* text, size_t length)
    {
        // Equal is refused too, because the zero byte needs room: with 10 bytes left, a text of 9
        // fits and uses all 10, while one of 10 doesn't.
        if (length >= (size_t)(w->m_Size - w->m_Used))
            return (uint32)luaL_error(w->m_L, "Message data doesn't fit");
        uint32 offset = w->m_Used;
        memcpy(w->m_Buffer + offset, text, length);
        w->m_Buffer[offset + length] = 0;
        w->m_Used += (uint32)length + 1;
        return offset;
    }

    // Reserves a zeroed element array at the next aligned offset.
    static uint32 ReserveArray(Writer* w, uint64 bytes)
    {
        // Rounds up to the next multiple of 16: 52 becomes 64, and 64 stays 64. The 64-bit sum
        // can't wrap when m_Used is close to the 32-bit limit.
        uint64 offset = ((uint64)w->m_Used + ARRAY_ALIGNMENT - 1) & ~(uint64)(ARRAY_ALIGNMENT - 1);
        // The offset test must come first: it guarantees that m_Size - offset in the second test
        // doesn't go below zero.
        if (offset > w->m_Size || bytes > w->m_Size - offset)
            return (uint32)luaL_error(w->m_L, "Message too large.");
        // Clears from the old end, so the alignment gap is zeroed along with the array. CheckWBX
        // clears just the top structure, and WriteTable relies on zero bytes for message elements.
        memset(w->m_Buffer + w->m_Used, 0, (size_t)(offset + bytes - w->m_Used));
        w->m_Used = (uint32)(offset + bytes);
        return (uint32)offset;
    }

    static void WriteFloats(char* member, const float* values, int count)
    {
        memcpy(member, values, sizeof(float) * count);
    }

    static void WriteMath(lua_State* L, MathKind kind, char* member, int index)
    {
        float values[16];
        switch (kind)
        {
        case MATH_VECTOR3:
        {
            // The fourth float (d) is padding and stays as it is.
            const Vectormath::Aos::Vector3* v = CheckVector3(L, index);
            values[0] = v->getX();
            values[1] = v->getY();
            values[2] = v->getZ();
            WriteFloats(member, values, 3);
            break;
        }
        case MATH_VECTOR4:
        {
            const Vectormath::Aos::Vector4* v = CheckVector4(L, index);
            for (int i = 0; i < 4; ++i)
                values[i] = v->getElem(i);
            WriteFloats(member, values, 4);
            break;
        }
        case MATH_QUAT:
        {
            const Vectormath::Aos::Quat* q = CheckQuat(L, index);
            for (int i = 0; i < 4; ++i)
                values[i] = q->getElem(i);
            WriteFloats(member, values, 4);
            break;
        }
        case MATH_MATRIX4:
        {
            const Vectormath::Aos::Matrix4* m = CheckMatrix4(L, index);
            // Stored column by column: column 1, row 2 goes to index 6. PushMath rebuilds the
            // columns in the same order.
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    values[c * 4 + r] = m->getElem(c, r);
            WriteFloats(member, values, 16);
            break;
        }
        case MATH_NONE:
            WY_ASSERT(false && "not a math type");
            break;
        }
    }

    static void WriteTable(Writer* w, const wyWBX::Descriptor* descriptor, char* structure, int index, uint32 depth);

    // Converts the Lua value at index into one member or element.
    static void WriteValue(Writer* w, const wyWBX::FieldDescriptor* field, char* member, int index, uint32 depth)
    {
        lua_State* L = w->m_L;
        switch (field->m_Type)
        {
        case wyWBX::TYPE_FLOAT:
        {
            float value = (float)luaL_checknumber(L, index);
            memcpy(member, &value, sizeof(value));
            break;
        }
        case wyWBX::TYPE_UINT64:
        {
            // Hashes don't go through Lua numbers: a double holds integers exactly up to 2^53,
            // which is too little for 64 bits. PushHash is the way back.
            uint64 value = CheckHash(L, index);
            memcpy(member, &value, sizeof(value));
            break;
        }
        case wyWBX::TYPE_INT32:
        case wyWBX::TYPE_UINT32:
        case wyWBX::TYPE_ENUM:
        {
            // The cast keeps the low 32 bits, so -1 is stored as 0xffffffff, which are the bytes
            // of an int32 -1 as well. That lets the signed and unsigned types share one path.
            uint32 value = (uint32)luaL_checkinteger(L, index);
            memcpy(member, &value, sizeof(value));
            break;
        }
        // Follows Lua's idea of truth: a number 0 or an empty string is stored as 1, and false or
        // nil as 0.
        case wyWBX::TYPE_BOOL:
            *member = lua_toboolean(L, index) ? 1 : 0;
            break;
        case wyWBX::TYPE_STRING:
        {
            size_t length = 0;
            const char* text = luaL_checklstring(L, index, &length);
            WriteOffset(member, AppendText(w, text, length));
            break;
        }
        case wyWBX::TYPE_MESSAGE:
        {
            // The nested structure sits inside its parent's bytes, so no space is reserved here;
            // its strings and arrays still go to the data area. Math values don't count as a
            // nesting level.
            MathKind kind = GetMathKind(field->m_MessageDescriptor);
            if (kind != MATH_NONE)
                WriteMath(L, kind, member, index);
            else
                WriteTable(w, field->m_MessageDescriptor, member, index, depth + 1);
            break;
        }
        default:
            RaiseUnsupported(L, field);
        }
    }

    // An absent optional field with a default: the default.
    static void WriteDefault(Writer* w, const wyWBX::FieldDescriptor* field, char* member)
    {
        switch (field->m_Type)
        {
        case wyWBX::TYPE_FLOAT:
        case wyWBX::TYPE_INT32:
        case wyWBX::TYPE_UINT32:
        case wyWBX::TYPE_ENUM:
            memcpy(member, field->m_DefaultValue, 4);
            break;
        case wyWBX::TYPE_UINT64:
            memcpy(member, field->m_DefaultValue, 8);
            break;
        case wyWBX::TYPE_BOOL:
            memcpy(member, field->m_DefaultValue, 1);
            break;
        case wyWBX::TYPE_STRING:
        {
            const char* text = (const char*)field->m_DefaultValue;
            WriteOffset(member, AppendText(w, text, strlen(text)));
            break;
        }
        default:
            luaL_error(w->m_L, "Unsupported type %d for default value in field %s", (int)field->m_Type,
                       field->m_Name);
        }
    }

    // An absent optional field without a default: zero, the empty text, or
    // a sub-structure holding its fields' defaults.
    static void WriteUnity(Writer* w, const wyWBX::FieldDescriptor* field, char* member)
    {
        switch (field->m_Type)
        {
        case wyWBX::TYPE_FLOAT:
        case wyWBX::TYPE_INT32:
        case wyWBX::TYPE_UINT32:
        case wyWBX::TYPE_ENUM:
        case wyWBX::TYPE_UINT64:
        case wyWBX::TYPE_BOOL:
            // The structure was zeroed.
            break;
        case wyWBX::TYPE_STRING:
            // One zero byte is appended even for the empty text, so the slot gets a real offset
            // and not 0, which would stand for a null string.
            WriteOffset(member, AppendText(w, "", 0));
            break;
        case wyWBX::TYPE_MESSAGE:
        {
            // Goes one level deep. Fields of sub without a default, and repeated ones, keep their
            // zero bytes, which the reader takes as 0, false, empty text or an empty array.
            const wyWBX::Descriptor* sub = field->m_MessageDescriptor;
            for (uint32 i = 0; i < sub->m_FieldCount; ++i)
            {
                const wyWBX::FieldDescriptor* f = &sub->m_Fields[i];
                if (f->m_DefaultValue && f->m_Label != wyWBX::LABEL_REPEATED)
                    WriteDefault(w, f, member + f->m_Offset);
            }
            break;
        }
        default:
            luaL_error(w->m_L, "Unsupported type %d for unity value in field %s", (int)field->m_Type, field->m_Name);
        }
    }

    // Converts the table at index (absolute) into structure, whose bytes
    // are zero.
    static void WriteTable(Writer* w, const wyWBX::Descriptor* descriptor, char* structure, int index, uint32 depth)
    {
        lua_State* L = w->m_L;
        luaL_checktype(L, index, LUA_TTABLE);
        // CheckWBX starts at depth 1, so exactly WBX_MAX_NESTING levels are accepted. Without the
        // limit, a message type with repeated elements of its own type, given a table that
        // contains itself, would recurse until the C stack ran out.
        if (depth > WBX_MAX_NESTING)
            luaL_error(L, "Message nesting deeper than %d in %s", (int)WBX_MAX_NESTING, descriptor->m_Name);
        luaL_checkstack(L, STACK_PER_LEVEL, "message nesting");
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const wyWBX::FieldDescriptor* field = &descriptor->m_Fields[i];
            char* member = structure + field->m_Offset;
            lua_pushstring(L, field->m_Name);
            // A raw read runs no metamethods, so reading a field can't call back into script.
            // Fields that come through __index count as absent, and keys the descriptor doesn't
            // name are passed over silently.
            lua_rawget(L, index);
            int value = lua_gettop(L);
            if (lua_isnil(L, value))
            {
                // An empty array has to be given as {}: nil is refused for a repeated field, as
                // for a required one. luaL_error doesn't return, so the pop below isn't missed.
                if (field->m_Label == wyWBX::LABEL_REQUIRED || field->m_Label == wyWBX::LABEL_REPEATED)
                    luaL_error(L, "Field %s not specified in table", field->m_Name);
                else if (field->m_DefaultValue)
                    WriteDefault(w, field, member);
                else
                    WriteUnity(w, field, member);
            }
            else if (field->m_Label == wyWBX::LABEL_REPEATED)
            {
                luaL_checktype(L, value, LUA_TTABLE);
                uint32 element_size = ElementSize(L, field);
                // For a table with holes the length is one of its borders. A hole below it reaches
                // WriteValue as nil, which number and string types refuse and a bool stores as 0.
                uint32 count = (uint32)lua_objlen(L, value);
                // An empty array takes no room (its m_Data is never read).
                uint32 offset = count ? ReserveArray(w, (uint64)count * element_size) : 0;
                // Reading the member, changing two fields and writing it back leaves the rest of
                // it as it was, and the memcpy calls need no alignment. The offset is stored in
                // m_Data as if it were an address.
                AnyRepeated repeated;
                memcpy(&repeated, member, sizeof(repeated));
                repeated.m_Data = (char*)(uintptr)offset;
                repeated.m_ArrayCount = count;
                memcpy(member, &repeated, sizeof(repeated));
                for (uint32 e = 0; e < count; ++e)
                {
                    lua_rawgeti(L, value, (int)e + 1);
                    // The array was reserved whole before this loop, so texts and arrays appended
                    // by an element land behind it. With offset 64 and 4-byte elements, Lua
                    // indices 1, 2, 3 go to 64, 68, 72.
                    WriteValue(w, field, w->m_Buffer + offset + e * element_size, lua_gettop(L), depth);
                    lua_pop(L, 1);
                }
            }
            else
            {
                WriteValue(w, field, member, value, depth);
            }
            lua_pop(L, 1);
        }
    }

    // Returns the number of bytes used, structure and data area together. A 16-byte structure
    // whose one string is "abc" puts the text at offset 16 and returns 20. Misfits and wrong types
    // raise a Lua error, and the buffer may be partly filled by then.
    uint32 CheckWBX(lua_State* L, const wyWBX::Descriptor* descriptor, char* buffer, uint32 buffer_size, int index)
    {
        WY_ASSERT(descriptor != 0 && buffer != 0);
        // Made absolute because WriteTable pushes values: with three values on the stack, -1
        // becomes 3.
        if (index < 0)
            index = lua_gettop(L) + index + 1;
        if (descriptor->m_Size > buffer_size)
            return (uint32)luaL_error(L, "sizeof(%s) > %d", descriptor->m_Name, (int)buffer_size);
        memset(buffer, 0, descriptor->m_Size);
        Writer w;
        w.m_L = L;
        w.m_Buffer = buffer;
        w.m_Size = buffer_size;
        // Data begins behind the structure, so no text or array has offset 0, and 0 is free to
        // mean null.
        w.m_Used = descriptor->m_Size;
        WriteTable(&w, descriptor, buffer, index, 1);
        return w.m_Used;
    }

    // Block to table

    struct Reader
    {
        lua_State* m_L;
        const char* m_Base;  // what offsets count from
        bool m_Offsets;      // pointer-sized members hold offsets from m_Base
        uint32 m_Size;       // with offsets and m_Bounded: bytes from m_Base an offset may reach
        // False when the caller gave no size; m_Size is then 0 and offsets are followed without a
        // range check.
        bool m_Bounded;
    };

    // An offset outside the payload (posted data may come from another
    // process) would read past it: refused, with the string's end in range too.
    static void CheckOffset(const Reader* r, uintptr value, uint32 bytes)
    {
        if (!r->m_Offsets || !r->m_Bounded || value == 0)
            return;
        // Once value is known to be below m_Size the subtraction can't wrap. In a payload of 100
        // bytes, offset 96 passes with 4 bytes and fails with 5.
        if (value >= r->m_Size || bytes > r->m_Size - value)
        {
            // Lua's own formatting has no 64-bit or unsigned integers.
            char text[96];
            snprintf(text, sizeof(text), "Offset %llu lies outside the message payload (%u bytes)", (unsigned long long)value, r->m_Size);
            luaL_error(r->m_L, "%s", text);
        }
    }

    static void CheckStringOffset(const Reader* r, const char* slot)
    {
        if (!r->m_Offsets || !r->m_Bounded)
            return;
        uintptr value = 0;
        memcpy(&value, slot, sizeof(value));
        if (value == 0)
            return;
        CheckOffset(r, value, 1);
        // CheckOffset has made sure that at least one byte remains. The search covers the rest of
        // the payload and no more, so lua_pushstring later finds its zero byte in range.
        if (!memchr(r->m_Base + value, 0, r->m_Size - value))
        {
            char text[112];
            snprintf(text, sizeof(text), "String at offset %llu is not terminated inside the message payload (%u bytes)",
                     (unsigned long long)value, r->m_Size);
            luaL_error(r->m_L, "%s", text);
        }
    }

    // Gives a usable address from a slot in either form: an offset is added to m_Base, an address
    // is returned as it is. A zero slot gives null in both forms, and PushValue has to allow for
    // that.
    static const char* ReadPointer(const Reader* r, const char* slot)
    {
        uintptr value = 0;
        memcpy(&value, slot, sizeof(value));
        if (r->m_Offsets)
        {
            // An empty repeated field's offset is never checked or read, but
            // forming a pointer past the payload is already undefined.
            if (value == 0 || (r->m_Bounded && value >= r->m_Size))
                return 0;
            return r->m_Base + value;
        }
        return (const char*)value;
    }

    static void PushMath(lua_State* L, MathKind kind, const char* member)
    {
        float v[16];
        switch (kind)
        {
        case MATH_VECTOR3:
            memcpy(v, member, sizeof(float) * 3);
            PushVector3(L, Vectormath::Aos::Vector3(v[0], v[1], v[2]));
            break;
        case MATH_VECTOR4:
            memcpy(v, member, sizeof(float) * 4);
            PushVector4(L, Vectormath::Aos::Vector4(v[0], v[1], v[2], v[3]));
            break;
        case MATH_QUAT:
            memcpy(v, member, sizeof(float) * 4);
            PushQuat(L, Vectormath::Aos::Quat(v[0], v[1], v[2], v[3]));
            break;
        case MATH_MATRIX4:
        {
            memcpy(v, member, sizeof(float) * 16);
            Vectormath::Aos::Matrix4 m;
            for (int c = 0; c < 4; ++c)
                m.setCol(c, Vectormath::Aos::Vector4(v[c * 4], v[c * 4 + 1], v[c * 4 + 2], v[c * 4 + 3]));
            PushMatrix4(L, m);
            break;
        }
        case MATH_NONE:
            WY_ASSERT(false && "not a math type");
            break;
        }
    }

    static void PushStructure(const Reader* r, const wyWBX::Descriptor* descriptor, const char* structure,
                              uint32 depth);

    // Pushes the Lua value of one member or element.
    static void PushValue(const Reader* r, const wyWBX::FieldDescriptor* field, const char* member, uint32 depth)
    {
        lua_State* L = r->m_L;
        switch (field->m_Type)
        {
        case wyWBX::TYPE_FLOAT:
        {
            float value;
            memcpy(&value, member, sizeof(value));
            lua_pushnumber(L, value);
            break;
        }
        case wyWBX::TYPE_UINT64:
        {
            uint64 value;
            memcpy(&value, member, sizeof(value));
            PushHash(L, value);
            break;
        }
        case wyWBX::TYPE_INT32:
        case wyWBX::TYPE_UINT32:
        case wyWBX::TYPE_ENUM:
        {
            int32 value;
            memcpy(&value, member, sizeof(value));
            lua_pushinteger(L, value);
            break;
        }
        case wyWBX::TYPE_BOOL:
            lua_pushboolean(L, *member != 0);
            break;
        case wyWBX::TYPE_STRING:
        {
            // A null string (zero slot) reads as the empty text.
            CheckStringOffset(r, member);
            // Must follow the check above, since ReadPointer doesn't look for the terminator.
            // lua_pushstring copies the text up to its first zero byte, so a string written with a
            // zero inside comes back shortened, and the Lua value doesn't depend on the block
            // afterwards.
            const char* text = ReadPointer(r, member);
            lua_pushstring(L, text ? text : "");
            break;
        }
        case wyWBX::TYPE_MESSAGE:
        {
            MathKind kind = GetMathKind(field->m_MessageDescriptor);
            if (kind != MATH_NONE)
                PushMath(L, kind, member);
            else
                PushStructure(r, field->m_MessageDescriptor, member, depth + 1);
            break;
        }
        default:
            RaiseUnsupported(L, field);
        }
    }

    static void PushStructure(const Reader* r, const wyWBX::Descriptor* descriptor, const char* structure,
                              uint32 depth)
    {
        lua_State* L = r->m_L;
        if (depth > WBX_MAX_NESTING)
            luaL_error(L, "Message nesting deeper than %d in %s", (int)WBX_MAX_NESTING, descriptor->m_Name);
        // At its fullest a level holds the result table, a field name, an array table and one
        // element: the four slots asked for.
        luaL_checkstack(L, STACK_PER_LEVEL, "message nesting");
        lua_createtable(L, 0, descriptor->m_FieldCount);
        for (uint32 i = 0; i < descriptor->m_FieldCount; ++i)
        {
            const wyWBX::FieldDescriptor* field = &descriptor->m_Fields[i];
            const char* member = structure + field->m_Offset;
            lua_pushstring(L, field->m_Name);
            if (field->m_Label == wyWBX::LABEL_REPEATED)
            {
                uint32 element_size = ElementSize(L, field);
                AnyRepeated repeated;
                memcpy(&repeated, member, sizeof(repeated));
                if (r->m_Offsets && r->m_Bounded && repeated.m_ArrayCount > 0)
                {
                    uintptr value = 0;
                    memcpy(&value, member + offsetof(AnyRepeated, m_Data), sizeof(value));
                    // A zero offset reads as no array at all.
                    if (value == 0 || (uint64)repeated.m_ArrayCount * element_size > r->m_Size)
                        luaL_error(L, "Repeated field %s is larger than the message payload", field->m_Name);
                    // The 32-bit product is exact here, because the 64-bit one was just compared
                    // with m_Size. Without that, 0x40000001 elements of 4 bytes would wrap to 4
                    // bytes and pass.
                    CheckOffset(r, value, repeated.m_ArrayCount * element_size);
                }
                const char* elements = ReadPointer(r, member + offsetof(AnyRepeated, m_Data));
                lua_createtable(L, (int)repeated.m_ArrayCount, 0);
                for (uint32 e = 0; e < repeated.m_ArrayCount; ++e)
                {
                    PushValue(r, field, elements + (size_t)e * element_size, depth);
                    lua_rawseti(L, -2, (int)e + 1);
                }
            }
            else
            {
                PushValue(r, field, member, depth);
            }
            lua_rawset(L, -3);
        }
    }

    static void PushWBX(lua_State* L, const wyWBX::Descriptor* descriptor, const char* data, bool pointers_are_offsets,
                        uint32 size, bool bounded)
    {
        WY_ASSERT(descriptor != 0 && data != 0);
        int top = lua_gettop(L);
        // Looked up by the descriptor's address, so two descriptors with the same name are
        // separate entries. A registered decoder replaces the generic conversion altogether,
        // nested fields included.
        WBXDecoder* decoder = g_Decoders.Empty() ? 0 : g_Decoders.Get((uint64)(uintptr)descriptor);
        if (decoder)
        {
            Result result = (*decoder)(L, descriptor, data);
            if (result != RESULT_OK)
            {
                lua_settop(L, top);
                luaL_error(L, "Failed to decode %s message (%d)", descriptor->m_Name, (int)result);
            }
        }
        else
        {
            Reader r;
            r.m_L = L;
            r.m_Base = data;
            r.m_Offsets = pointers_are_offsets;
            r.m_Size = size;
            r.m_Bounded = bounded;
            // With this passed, members at the descriptor's offsets can be read without checks of
            // their own; strings and arrays, which lie elsewhere in the payload, are checked one
            // by one.
            if (bounded && size < descriptor->m_Size)
                luaL_error(L, "Message %s of %d bytes is shorter than its %d-byte structure", descriptor->m_Name, (int)size, (int)descriptor->m_Size);
            PushStructure(&r, descriptor, data, 1);
        }
        // A registered decoder is another library's code: it must push the one table.
        CheckStackGrew(L, top, 1);
    }

    void PushWBX(lua_State* L, const wyWBX::Descriptor* descriptor, const char* data, bool pointers_are_offsets)
    {
        PushWBX(L, descriptor, data, pointers_are_offsets, 0, false);
    }

    // The size comes before the flag here, while the internal function takes the flag first. size
    // is the whole payload, structure and data area together.
    void PushWBX(lua_State* L, const wyWBX::Descriptor* descriptor, const char* data, uint32 size, bool pointers_are_offsets)
    {
        PushWBX(L, descriptor, data, pointers_are_offsets, size, true);
    }

    void PushWBX(lua_State* L, const wyWBX::Descriptor* descriptor, const char* data)
    {
        PushWBX(L, descriptor, data, false);
    }

    void RegisterWBXDecoder(const wyWBX::Descriptor* descriptor, WBXDecoder decoder)
    {
        WY_ASSERT(descriptor != 0 && decoder != 0);
        uint64 key = (uint64)(uintptr)descriptor;
        // Points into the table, so it is used before anything can resize it. A second
        // registration for the same descriptor replaces the decoder in place.
        WBXDecoder* existing = g_Decoders.Empty() ? 0 : g_Decoders.Get(key);
        if (existing)
        {
            *existing = decoder;
            return;
        }
        if (g_Decoders.Full())
        {
            // With a capacity of 128 the first argument is 160, so the entries fill at most 80
            // percent of it. Growth must come before Put, as a full table has no room.
            uint32 capacity = g_Decoders.Capacity() + DECODERS_GROWTH;
            g_Decoders.SetCapacity(capacity * 100 / 80, capacity);
        }
        g_Decoders.Put(key, decoder);
    }
}
