// Argument readers and context-table references shared by the "gui"
// module's binding files.
#include <lua.hpp>
#include <script/script.h>
#include <script/script_vmath.h>
#include <wylib/hash.h>

#include "gui/script/script_gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // Strings are hashed over their full byte length, so an embedded zero counts. For a string,
    // out_name points into Lua's own memory and holds only while that string is reachable; for a
    // hash it is whatever the reverse lookup gives.
    uint64 LuaCheckHashOrString(lua_State* L, int index, const char** out_name)
    {
        const char* name = 0;
        uint64 hash = 0;
        if (lua_type(L, index) == LUA_TSTRING)
        {
            size_t length = 0;
            name = lua_tolstring(L, index, &length);
            hash = wyHashBuffer64(name, (uint32)length);
        }
        else
        {
            // Numbers are refused, not taken as hashes.
            if (!wyScript::IsHash(L, index))
                luaL_typerror(L, index, "hash or string");
            hash = wyScript::CheckHash(L, index);
            name = wyHashReverse64(hash, 0);
        }
        if (out_name)
            *out_name = name;
        return hash;
    }

    // A vector3 takes its w from current, so (1, 2, 3) over a current w of 4 gives (1, 2, 3, 4); a
    // vector4 replaces all four lanes.
    Vector4 LuaCheckVector34(lua_State* L, int index, const Vector4& current)
    {
        // To* knows a value by its kept metatable first: no type name is looked up.
        if (const Vector3* v = wyScript::ToVector3(L, index))
            return Vector4(*v, current.getW());
        if (const Vector4* v = wyScript::ToVector4(L, index))
            return *v;
        luaL_typerror(L, index, "vector3 or vector4");
        // luaL_typerror raises a Lua error and does not come back; this return only gives every
        // path a value.
        return current;
    }

    int LuaRefInScene(lua_State* L, Scene* scene, int index)
    {
        // The value is copied before the table is pushed, so a relative index such as -1 still
        // names the caller's value; the insert then puts the table below it.
        lua_pushvalue(L, index);
        lua_rawgeti(L, LUA_REGISTRYINDEX, GetSceneContextTable(scene));
        lua_insert(L, -2);
        int reference = wyScript::Ref(L, -2);
        lua_pop(L, 1);
        return reference;
    }

    void LuaUnrefInScene(lua_State* L, Scene* scene, int reference)
    {
        if (reference == LUA_NOREF)
            return;
        lua_rawgeti(L, LUA_REGISTRYINDEX, GetSceneContextTable(scene));
        wyScript::Unref(L, -1, reference);
        lua_pop(L, 1);
    }

    void PushTextMetrics(lua_State* L, const TextMetrics& metrics)
    {
        lua_createtable(L, 0, 4);
        lua_pushnumber(L, metrics.m_Width);
        lua_setfield(L, -2, "width");
        lua_pushnumber(L, metrics.m_Height);
        lua_setfield(L, -2, "height");
        lua_pushnumber(L, metrics.m_MaxAscent);
        lua_setfield(L, -2, "max_ascent");
        lua_pushnumber(L, metrics.m_MaxDescent);
        lua_setfield(L, -2, "max_descent");
    }

    HNode CheckNode(lua_State* L, int index, Scene** out_scene)
    {
        return LuaCheckNode(L, index, out_scene);
    }

    int CheckInt(lua_State* L, int index)
    {
        lua_Number value = luaL_checknumber(L, index);
        // Clamped before the cast, since converting a double outside int's range is undefined: 3e9
        // gives 2147483647, while 3.7 is cut to 3.
        if (value > 2147483647.0)
            return 2147483647;
        if (value < -2147483648.0)
            return (-2147483647 - 1);
        return (int)value;
    }
}
