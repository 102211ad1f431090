// The "bit" module: LuaJIT's built-in Lua BitOp (tobit, bnot, band, bor,
// bxor, lshift, rshift, arshift, rol, ror, bswap, tohex).
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    void InitializeBitop(lua_State* L)
    {
        // The standard libraries opened it already; opening it again puts
        // back the global and package.loaded entry as they came.
        lua_pushcfunction(L, luaopen_bit);
        lua_pushstring(L, LUA_BITLIBNAME);
        lua_call(L, 1, 0);
    }
}
