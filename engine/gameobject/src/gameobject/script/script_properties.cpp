// Property values in Lua, and property layers over serialised Lua tables
// (the property table of a spawn call).
#include <stdlib.h>
#include <string.h>

#include <script/script.h>
#include <script/script_vmath.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/properties.h"

namespace wyGameObject
{
    using namespace Vectormath::Aos;

    // Converts without popping: the value stays at index, and out is written only when the result
    // is OK. lua_type gives the real type, so the string "12" is not taken as a number but refused
    // like any other string.
    PropertyResult LuaToVar(lua_State* L, int index, PropertyVar& out)
    {
        int type = lua_type(L, index);
        switch (type)
        {
        case LUA_TBOOLEAN:
            out = PropertyVar((bool)lua_toboolean(L, index));
            return PROPERTY_RESULT_OK;
        case LUA_TNUMBER:
            out = PropertyVar((double)lua_tonumber(L, index));
            return PROPERTY_RESULT_OK;
        case LUA_TUSERDATA:
        {
            // The type tests come first, so CheckHash and CheckURL only see a value already known
            // to match.
            if (wyScript::IsHash(L, index))
            {
                out = PropertyVar((uint64)wyScript::CheckHash(L, index));
                return PROPERTY_RESULT_OK;
            }
            if (wyScript::IsURL(L, index))
            {
                out = PropertyVar(*wyScript::CheckURL(L, index));
                return PROPERTY_RESULT_OK;
            }
            if (Vector3* v = wyScript::ToVector3(L, index))
            {
                out = PropertyVar(*v);
                return PROPERTY_RESULT_OK;
            }
            if (Vector4* v = wyScript::ToVector4(L, index))
            {
                out = PropertyVar(*v);
                return PROPERTY_RESULT_OK;
            }
            if (Quat* q = wyScript::ToQuat(L, index))
            {
                out = PropertyVar(*q);
                return PROPERTY_RESULT_OK;
            }
            // Other userdata is refused without a log line, unlike the types in the default case;
            // the result code is the only sign.
            return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        }
        default:
            wyLogError("Properties can not be of type '%s'.", lua_typename(L, type));
            return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        }
    }

    // The reverse of LuaToVar: each known type pushes one value.
    void LuaPushVar(lua_State* L, const PropertyVar& var)
    {
        switch (var.m_Type)
        {
        case PROPERTY_TYPE_NUMBER: lua_pushnumber(L, (lua_Number)var.m_Number); break;
        case PROPERTY_TYPE_HASH: wyScript::PushHash(L, var.m_Hash); break;
        case PROPERTY_TYPE_URL: wyScript::PushURL(L, var.m_URL); break;
        // Vectors and quaternions share m_V4; a vector3 uses its first three components.
        case PROPERTY_TYPE_VECTOR3: wyScript::PushVector3(L, Vector3(var.m_V4[0], var.m_V4[1], var.m_V4[2])); break;
        case PROPERTY_TYPE_VECTOR4:
            wyScript::PushVector4(L, Vector4(var.m_V4[0], var.m_V4[1], var.m_V4[2], var.m_V4[3]));
            break;
        case PROPERTY_TYPE_QUAT: wyScript::PushQuat(L, Quat(var.m_V4[0], var.m_V4[1], var.m_V4[2], var.m_V4[3])); break;
        case PROPERTY_TYPE_BOOLEAN: lua_pushboolean(L, var.m_Bool); break;
        default: WY_ASSERT(false && "unknown property type"); break;
        }
    }

    // One table pair, with the key kept only as the hash of its text.
    struct LuaEntry
    {
        uint64 m_Id;
        PropertyVar m_Value;
    };

    // Heap block that owns m_Entries. It is created only for a table that gave at least one entry.
    struct LuaPropertySet
    {
        LuaEntry* m_Entries;
        uint32 m_Count;
    };

    struct PushTableArgs
    {
        const uint8* m_Buffer;
        uint32 m_Size;
    };

    // PushTable raises on damaged data; run it protected and leave the table.
    static int PushTableProtected(lua_State* L)
    {
        // Popping the argument empties the stack, so the table from PushTable is the single
        // result.
        PushTableArgs* args = (PushTableArgs*)lua_touserdata(L, 1);
        lua_pop(L, 1);
        wyScript::PushTable(L, (const char*)args->m_Buffer, args->m_Size);
        return 1;
    }

    // Turns the serialised table into a LuaPropertySet that DestroyPropertySetUserDataLua must
    // free. user_data is written only when there is an entry: an empty buffer or table returns OK
    // and leaves it as the caller set it. Each return leaves the Lua stack at its starting height.
    PropertyResult CreatePropertySetUserDataLua(wyScript::Context* context, const uint8* buffer, uint32 size,
                                                uintptr_t* user_data)
    {
        WY_ASSERT(user_data != 0);
        if (size == 0)
            return PROPERTY_RESULT_OK;
        WY_ASSERT(context != 0 && buffer != 0);
        lua_State* L = wyScript::GetLuaState(context);
        const int top = lua_gettop(L);

        // The reader wants 4-byte aligned data.
        void* aligned = 0;
        // An address ending in 6 gives 6 & 3 = 2, so the data is copied to malloc memory, which is
        // aligned.
        if (((uintptr_t)buffer & 3) != 0)
        {
            aligned = malloc(size);
            WY_ASSERT(aligned != 0);
            memcpy(aligned, buffer, size);
            buffer = (const uint8*)aligned;
        }
        PushTableArgs args = {buffer, size};
        lua_pushcfunction(L, PushTableProtected);
        lua_pushlightuserdata(L, &args);
        int status = lua_pcall(L, 1, 1, 0);
        // The protected call returns on errors too, so the copy is freed on both paths; without a
        // copy this frees null.
        free(aligned);
        if (status != 0)
        {
            // The message is on the stack, so it is logged before lua_settop drops it.
            wyLogError("The property table could not be read: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            return PROPERTY_RESULT_INVALID_FORMAT;
        }

        LuaEntry* entries = 0;
        uint32 count = 0, capacity = 0;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            int key_type = lua_type(L, -2);
            // Other keys are skipped. Only the value is popped, as lua_next needs the key to go
            // on.
            if (key_type != LUA_TSTRING && key_type != LUA_TNUMBER)
            {
                lua_pop(L, 1);
                continue;
            }
            PropertyVar var;
            PropertyResult result = LuaToVar(L, -1, var);
            // One unsupported value rejects the whole table; the entries gathered so far are
            // freed.
            if (result != PROPERTY_RESULT_OK)
            {
                free(entries);
                lua_settop(L, top);
                return result;
            }
            // The key's text without turning a number key in place (that would break lua_next).
            lua_pushvalue(L, -2);
            const char* key = lua_tostring(L, -1);
            // Key 1 and key "1" give the same text and so the same id. Both entries are kept. The
            // hash is taken while the string is still on the stack.
            uint64 id = wyHashString64(key);
            // Drops the key copy and the value, leaving the original key for lua_next.
            lua_pop(L, 2);
            if (count == capacity)
            {
                // Grows by four: the first entry allocates 4 places, the fifth makes it 8.
                capacity += 4;
                entries = (LuaEntry*)realloc(entries, capacity * sizeof(LuaEntry));
                WY_ASSERT(entries != 0);
            }
            entries[count].m_Id = id;
            entries[count].m_Value = var;
            ++count;
        }
        lua_pop(L, 1);
        if (count > 0)
        {
            LuaPropertySet* set = (LuaPropertySet*)malloc(sizeof(LuaPropertySet));
            WY_ASSERT(set != 0);
            set->m_Entries = entries;
            set->m_Count = count;
            *user_data = (uintptr_t)set;
        }
        return PROPERTY_RESULT_OK;
    }

    // Zero is accepted, which is what a caller that started with zero holds after an empty table.
    void DestroyPropertySetUserDataLua(uintptr_t user_data)
    {
        if (!user_data)
            return;
        LuaPropertySet* set = (LuaPropertySet*)user_data;
        free(set->m_Entries);
        free(set);
    }

    // Linear search in the order lua_next gave, so the first of two equal ids wins. out is
    // untouched when nothing is found.
    PropertyResult GetPropertyCallbackLua(const Properties*, uintptr_t user_data, uint64 id, PropertyVar& out)
    {
        if (!user_data)
            return PROPERTY_RESULT_NOT_FOUND;
        const LuaPropertySet* set = (const LuaPropertySet*)user_data;
        for (uint32 i = 0; i < set->m_Count; ++i)
        {
            if (set->m_Entries[i].m_Id == id)
            {
                out = set->m_Entries[i].m_Value;
                return PROPERTY_RESULT_OK;
            }
        }
        return PROPERTY_RESULT_NOT_FOUND;
    }
}
