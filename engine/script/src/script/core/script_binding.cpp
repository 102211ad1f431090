/*
 * Fills Lua tables with C functions taken from lists of names and functions. Opening a module
 * creates or reuses the global table of that name and leaves it on the stack; registering it also
 * pops it. A type gets such a table for its methods and a registry metatable of the same name.
 */
#include "script/script_binding.h"

namespace wyScript
{
    static const luaL_Reg NO_FUNCTIONS[] = {{0, 0}};

    void SetBindings(lua_State* L, int index, BindingList list, int upvalues)
    {
        WY_ASSERT(upvalues >= 0 && lua_gettop(L) >= upvalues);
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = lua_gettop(L) + index + 1;
        for (uint32 i = 0; i < list.m_Count; ++i)
        {
            // The offset stays the same as the stack grows: with two upvalues, a b becomes a b a,
            // then a b a b.
            for (int u = 0; u < upvalues; ++u)
                lua_pushvalue(L, -upvalues);
            lua_pushcclosure(L, list.m_Rows[i].m_Function, upvalues);
            lua_setfield(L, index, list.m_Rows[i].m_Name);
        }
        lua_pop(L, upvalues);
    }

    void OpenModule(lua_State* L, const char* name, BindingList functions, int upvalues)
    {
        WY_ASSERT(name != 0);
        luaL_register(L, name, NO_FUNCTIONS);
        lua_insert(L, -(upvalues + 1));
        SetBindings(L, -(upvalues + 1), functions, upvalues);
    }

    void RegisterModule(lua_State* L, const char* name, BindingList functions, int upvalues)
    {
        OpenModule(L, name, functions, upvalues);
        lua_pop(L, 1);
    }

    void RegisterType(lua_State* L, const char* name, BindingList methods, BindingList meta)
    {
        OpenModule(L, name, methods);
        luaL_newmetatable(L, name);
        SetBindings(L, -1, meta);
        // getmetatable in a script then returns the methods table, and setmetatable refuses to
        // replace the metatable.
        lua_pushliteral(L, "__metatable");
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 2);
    }
}
