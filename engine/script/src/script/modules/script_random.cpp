// math.random and math.randomseed: one linear congruential generator per
// context, so that every context gives the same sequence until seeded.
#include <math.h>

#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    // The context's seed cell; raises once Finalize has freed it.
    static uint32* CheckSeedCell(lua_State* L, const char* function)
    {
        lua_pushstring(L, RANDOM_SEED_NAME);
        // The raw read bypasses any metatable on the globals table, so no script metamethod runs
        // here.
        lua_rawget(L, LUA_GLOBALSINDEX);
        uint32* cell = lua_islightuserdata(L, -1) ? (uint32*)lua_touserdata(L, -1) : 0;
        lua_pop(L, 1);
        if (cell == 0)
            luaL_error(L, "%s: the script context is finalized", function);
        return cell;
    }

    int Lua_Math_Random(lua_State* L)
    {
        const int args = lua_gettop(L);
        // The state advances before the arguments are checked, so a call that raises below still
        // uses up one step of the sequence.
        uint32* seed = CheckSeedCell(L, "math.random");
        *seed = *seed * 214013u + 2531011u;
        // Bits 16 to 30 of the state give 0 to 32767, so r is at least 0 and stays below 1.
        double r = (double)((*seed >> 16) & 0x7FFF) / 32768.0;
        switch (args)
        {
        case 0:
            lua_pushnumber(L, r);
            break;
        case 1:
        {
            lua_Integer m = luaL_checkinteger(L, 1);
            luaL_argcheck(L, m >= 1, 1, "interval is empty");
            // As r is below 1, the result never exceeds m: for m = 6, r = 0.5 gives 4 and the
            // largest r gives 6.
            lua_pushnumber(L, floor(r * (double)m) + 1.0);
            break;
        }
        case 2:
        {
            lua_Integer m = luaL_checkinteger(L, 1);
            lua_Integer n = luaL_checkinteger(L, 2);
            luaL_argcheck(L, m <= n, 2, "interval is empty");
            // The bounds become doubles before the subtraction, so a wide interval cannot overflow
            // lua_Integer. For -2 and 2, r = 0.5 gives -2 + floor(2.5) = 0.
            lua_pushnumber(L, (double)m + floor(r * ((double)n - (double)m + 1.0)));
            break;
        }
        default:
            return luaL_error(L, "wrong number of arguments");
        }
        return 1;
    }

    int Lua_Math_Randomseed(lua_State* L)
    {
        // Only the low 32 bits become the state, so -1 seeds with 4294967295.
        lua_Integer x = luaL_checkinteger(L, 1);
        uint32* seed = CheckSeedCell(L, "math.randomseed");
        *seed = (uint32)x;
        return 0;
    }
}
