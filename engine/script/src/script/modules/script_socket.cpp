// The "socket" module: the LuaSocket core (TCP and UDP objects, name
// resolution, select, gettime and sleep), linked from the distribution's
// static Lua 5.1 build, which needs nothing beyond the Lua 5.1 interface
// that LuaJIT provides. Only the core: the Lua parts of LuaSocket (socket.lua,
// socket.http, ltn12, mime) are not offered.
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

// The packaged luasocket.h includes a compat.h that is not installed, so the
// one entry point is declared here.
extern "C" int luaopen_socket_core(lua_State* L);

namespace wyScript
{
    void InitializeLuasocket(lua_State* L)
    {
        lua_pushcfunction(L, luaopen_socket_core);
        lua_call(L, 0, 1);
        // LuaSocket 3.1 returns its table without publishing it; scripts
        // expect the global "socket", and require("socket") to give the same
        // table, as the core set both itself in earlier releases over Lua 5.1.
        luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "socket");
        lua_pop(L, 1);
        lua_setglobal(L, "socket");
    }
}
