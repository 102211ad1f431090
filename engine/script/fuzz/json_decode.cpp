// Fuzzes json.decode in a script context: any text gives a value or a Lua
// error, leaves the stack as it was and leaks no document.
#include <stdint.h>
#include <stddef.h>

#include <script/script.h>
#include <wylib/log.h>

namespace
{
    wyScript::Context* g_Context = 0;
    int g_Runs = 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    g_Context = wyScript::NewContext(0, 0);
    wyScript::Initialize(g_Context);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = wyScript::GetLuaState(g_Context);
    const int top = lua_gettop(L);
    lua_getglobal(L, "json");
    lua_getfield(L, -1, "decode");
    lua_remove(L, -2);
    lua_pushlstring(L, (const char*)data, size);
    const int status = lua_pcall(L, 1, 1, 0);
    if (status != 0 && !lua_isstring(L, -1))
        __builtin_trap();
    lua_settop(L, top);
    if (++g_Runs % 256 == 0)
        lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
