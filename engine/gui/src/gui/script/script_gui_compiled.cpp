// The vector getters and setters of the "gui" module as LuaJIT's compiler
// can follow them. A node function is a C binding, where a compiled trace
// ends; with the compiler on, each of these names holds a Lua function
// instead that checks the node, the running scene and the vector by their
// metatables, asks a C function called through the FFI whether the binding
// would do nothing but the plain read or write, and then does it there.
// Everything else goes to the C binding, so the values, warnings and error
// texts stay its own; with the compiler off (where the FFI is slower than
// a C call) the C bindings are the module's again (wyScript::SetCompiledPath).
#include <string.h>

#include <lua.hpp>
#include <script/script.h>
#include <wylib/wyassert.h>

// The one reach past the public header: reads and writes that check the
// handle once, where the public accessors check it at every step.
#include "gui/scene/gui_node_access.h"
#include "gui/script/gui_script_private.h"
#include "gui/script/script_gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // The chunk returns two makers: setter(property, vector4_only, c) and
    // getter(property, four, c) (four: it answers a vector4), each giving the compiled path of one
    // function over its C binding c. The varargs pass the arguments on as
    // they came, so that a missing one stays "no value" to the binding.
    static const char* const COMPILED_NODE_PATHS_SOURCE =
        "local ffi, globals, name, instance_methods, proxy_methods, vector3_methods, vector4_methods,\n"
        "  vector3, vector4, read_address, write_address = ...\n"
        "local cast, typeof, getmetatable, rawequal, rawget, type =\n"
        "  ffi.cast, ffi.typeof, getmetatable, rawequal, rawget, type\n"
        "local bytes, address, floats = typeof('uint8_t*'), typeof('uintptr_t'), typeof('float*')\n"
        "local read = cast(typeof('int(*)(const void*, const void*, uint32_t, float*)'), read_address)\n"
        "local write =\n"
        "  cast(typeof('int(*)(const void*, const void*, uint32_t, const float*, uint32_t)'), write_address)\n"
        "-- Filled by read and taken at once: nothing runs in between.\n"
        "local out = ffi.new('float[4]')\n"
        "-- A vector's payload sits at the first 16-byte boundary of its userdata.\n"
        "local function payload(v)\n"
        "  local p = cast(bytes, v)\n"
        "  return cast(floats, p + (-tonumber(cast(address, p) % 16) % 16))\n"
        "end\n"
        "-- The running scene's instance, or nil.\n"
        "local function scene()\n"
        "  local s = rawget(globals, name)\n"
        "  if type(s) == 'userdata' and rawequal(getmetatable(s), instance_methods) then return s end\n"
        "end\n"
        "local function setter(property, vector4_only, c)\n"
        "  return function(...)\n"
        "    local n, v = ...\n"
        "    if type(n) == 'userdata' and type(v) == 'userdata' and rawequal(getmetatable(n), proxy_methods) then\n"
        "      local m, count = getmetatable(v), 0\n"
        "      if rawequal(m, vector4_methods) then count = 4\n"
        "      elseif not vector4_only and rawequal(m, vector3_methods) then count = 3 end\n"
        "      if count ~= 0 then\n"
        "        local s = scene()\n"
        "        if s and write(s, n, property, payload(v), count) ~= 0 then return end\n"
        "      end\n"
        "    end\n"
        "    return c(...)\n"
        "  end\n"
        "end\n"
        "local function getter(property, four, c)\n"
        "  return function(...)\n"
        "    local n = ...\n"
        "    if type(n) == 'userdata' and rawequal(getmetatable(n), proxy_methods) then\n"
        "      local s = scene()\n"
        "      if s and read(s, n, property, out) ~= 0 then\n"
        "        if four then return vector4(out[0], out[1], out[2], out[3]) end\n"
        "        return vector3(out[0], out[1], out[2])\n"
        "      end\n"
        "    end\n"
        "    return c(...)\n"
        "  end\n"
        "end\n"
        "return setter, getter\n";

    // Called through the FFI with the memory of the running scene's
    // instance and of a node proxy, both checked by their metatables: 1 with
    // the node's property in out when the getter would answer it, else 0
    // (another scene's node, a deleted one) for the getter to raise.
    static int ReadNodeVector(Scene* current, const NodeProxy* proxy, uint32 property, float* out)
    {
        return proxy->m_Scene == current && TryReadNodeVector(current, proxy->m_Node, (Property)property, out);
    }

    // As ReadNodeVector, for a setter given the count floats of a vector3
    // (the property keeps its w) or a vector4: 1 once written, 0 with
    // nothing done wherever the setter would do anything but this write
    // (raise for another scene's node or a deleted one, leave a bone node
    // to the pose, warn of an auto-sized node's size).
    static int WriteNodeVector(Scene* current, const NodeProxy* proxy, uint32 property, const float* value,
                               uint32 count)
    {
        if (proxy->m_Scene != current)
            return 0;
        // slice9 is no part of the pose.
        uint32 refuse = property == PROPERTY_SLICE9 ? 0 : REFUSE_BONE_NODE;
        if (property == PROPERTY_SIZE)
            refuse |= REFUSE_AUTO_SIZED_NODE;
        return TryWriteNodeVector(current, proxy->m_Node, (Property)property, value, count, refuse);
    }

    enum PathKind
    {
        SETTER_VECTOR34, // takes a vector3 (keeping w) or a vector4
        SETTER_VECTOR4,  // takes a vector4 only
        GETTER_VECTOR3,
        GETTER_VECTOR4,
    };

    struct CompiledPath
    {
        const char* m_Name;
        Property m_Property;
        PathKind m_Kind;
    };

    static const CompiledPath COMPILED_PATHS[] = {
        {"set_position", PROPERTY_POSITION, SETTER_VECTOR34}, {"get_position", PROPERTY_POSITION, GETTER_VECTOR3},
        {"set_rotation", PROPERTY_ROTATION, SETTER_VECTOR34}, {"get_rotation", PROPERTY_ROTATION, GETTER_VECTOR3},
        {"set_scale", PROPERTY_SCALE, SETTER_VECTOR34},       {"get_scale", PROPERTY_SCALE, GETTER_VECTOR3},
        {"set_size", PROPERTY_SIZE, SETTER_VECTOR34},         {"get_size", PROPERTY_SIZE, GETTER_VECTOR3},
        {"set_color", PROPERTY_COLOR, SETTER_VECTOR34},       {"get_color", PROPERTY_COLOR, GETTER_VECTOR4},
        {"set_outline", PROPERTY_OUTLINE, SETTER_VECTOR34},   {"get_outline", PROPERTY_OUTLINE, GETTER_VECTOR4},
        {"set_shadow", PROPERTY_SHADOW, SETTER_VECTOR34},     {"get_shadow", PROPERTY_SHADOW, GETTER_VECTOR4},
        {"set_slice9", PROPERTY_SLICE9, SETTER_VECTOR4},      {"get_slice9", PROPERTY_SLICE9, GETTER_VECTOR4},
    };

    // Pushes the method table that getmetatable answers for type_name's values.
    static void PushMethods(lua_State* L, const char* type_name)
    {
        luaL_getmetatable(L, type_name);
        lua_getfield(L, -1, "__metatable");
        lua_replace(L, -2);
        WY_ASSERT(lua_istable(L, -1));
    }

    void InstallCompiledNodePaths(lua_State* L)
    {
        const int gui = lua_gettop(L);
        if (!wyScript::PushFFI(L))
            return;
        const int ffi = lua_gettop(L);
        if (luaL_loadbuffer(L, COMPILED_NODE_PATHS_SOURCE, strlen(COMPILED_NODE_PATHS_SOURCE), "=gui") != 0)
            lua_error(L);
        lua_pushvalue(L, ffi);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_pushstring(L, wyScript::INSTANCE_NAME);
        PushMethods(L, SCRIPT_INSTANCE_TYPE_NAME);
        PushMethods(L, NODE_PROXY_TYPE_NAME);
        PushMethods(L, "vector3");
        PushMethods(L, "vector4");
        // The constructors as they are now: a script's own vmath.vector3 is not the getters'.
        lua_getglobal(L, "vmath");
        lua_getfield(L, -1, "vector3");
        lua_getfield(L, -2, "vector4");
        lua_remove(L, -3);
        WY_ASSERT(lua_isfunction(L, -1) && lua_isfunction(L, -2));
        lua_pushlightuserdata(L, (void*)&ReadNodeVector);
        lua_pushlightuserdata(L, (void*)&WriteNodeVector);
        lua_call(L, 11, 2);
        const int setter = gui + 2, getter = gui + 3;
        for (const CompiledPath& path : COMPILED_PATHS)
        {
            const bool is_setter = path.m_Kind == SETTER_VECTOR34 || path.m_Kind == SETTER_VECTOR4;
            lua_pushvalue(L, is_setter ? setter : getter);
            lua_pushinteger(L, path.m_Property);
            lua_pushboolean(L, path.m_Kind == SETTER_VECTOR4 || path.m_Kind == GETTER_VECTOR4);
            lua_getfield(L, gui, path.m_Name);
            WY_ASSERT(lua_iscfunction(L, -1));
            lua_call(L, 3, 1);
            wyScript::SetCompiledPath(L, gui, path.m_Name);
        }
        lua_settop(L, gui);
    }
}
