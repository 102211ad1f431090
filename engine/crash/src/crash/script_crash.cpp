// The "Crash" extension: the "crash" script module in every script context.
// Thin bindings: every argument is checked first, then wyCrash does the work.
// Numbers from scripts are range-checked before they become handles or
// indices, so a negative or huge number never reaches an array.
#include <stdio.h>

#include <lua.hpp>

#include <extension/extension.h>
#include <script/script_binding.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "crash/crash.h"

namespace wyCrash
{
    static const char* const MODULE_NAME = "crash";

    // The handle at index i, raising "Provided handle is invalid" unless
    // wyCrash accepts it.
    static HDump CheckHandle(lua_State* L, int i)
    {
        lua_Integer value = luaL_checkinteger(L, i);
        HDump handle = value == (lua_Integer)HDUMP_LOADED ? HDUMP_LOADED : 0;
        if (!Check(handle))
            luaL_error(L, "Provided handle is invalid");
        return handle;
    }

    // The user field index at index i, raising the range error outside 0..31.
    static int32 CheckUserIndex(lua_State* L, int i)
    {
        lua_Integer index = luaL_checkinteger(L, i);
        if (index < 0 || index >= (lua_Integer)USERDATA_SLOTS)
            luaL_error(L, "User data slot index out of range. Max elements is %d", (int)USERDATA_SLOTS);
        return (int32)index;
    }

    // Addresses as scripts see them: "%p" text.
    static void PushAddress(lua_State* L, uint64 addr)
    {
        char text[32];
        snprintf(text, sizeof(text), "%p", (void*)(uintptr)addr);
        lua_pushstring(L, text);
    }

    // crash.set_file_path(path): where dumps are written from now on.
    static int Crash_SetFilePath(lua_State* L)
    {
        const char* path = luaL_checkstring(L, 1);
        SetFilePath(path);
        return 0;
    }

    // crash.load_previous(): the handle of the previous run's dump, or nil.
    // A loaded dump is deleted at once, so it is reported only once.
    static int Crash_LoadPrevious(lua_State* L)
    {
        HDump handle = LoadPrevious();
        if (handle == 0)
        {
            lua_pushnil(L);
            return 1;
        }
        Purge();
        lua_pushinteger(L, handle);
        return 1;
    }

    // crash.get_user_field(handle, index): the text, or nil.
    static int Crash_GetUserField(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        int32 index = CheckUserIndex(L, 2);
        const char* text = GetUserField(handle, index);
        if (text)
            lua_pushstring(L, text);
        else
            lua_pushnil(L);
        return 1;
    }

    // crash.get_sys_field(handle, field): the text, or nil.
    static int Crash_GetSysField(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        lua_Integer field = luaL_checkinteger(L, 2);
        if (field < 0 || field >= (lua_Integer)SYSFIELD_MAX)
            return luaL_error(L, "Unknown system field provided");
        const char* text = GetSysField(handle, (SysField)field);
        if (text)
            lua_pushstring(L, text);
        else
            lua_pushnil(L);
        return 1;
    }

    // crash.get_backtrace(handle): {address text, ...}.
    static int Crash_GetBacktrace(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        uint32 count = GetBacktraceAddrCount(handle);
        lua_createtable(L, (int)count, 0);
        for (uint32 i = 0; i < count; ++i)
        {
            PushAddress(L, GetBacktraceAddr(handle, (int32)i));
            lua_rawseti(L, -2, (int)i + 1);
        }
        return 1;
    }

    // crash.get_modules(handle): {{name = ..., address = ...}, ...} up to the
    // first slot that lacks a name or an address.
    static int Crash_GetModules(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        lua_newtable(L);
        for (uint32 i = 0; i < MODULES_MAX; ++i)
        {
            const char* name = GetModuleName(handle, (int32)i);
            uint64 addr = GetModuleAddr(handle, (int32)i);
            if (!name || addr == 0)
                break;
            lua_createtable(L, 0, 2);
            lua_pushstring(L, name);
            lua_setfield(L, -2, "name");
            PushAddress(L, addr);
            lua_setfield(L, -2, "address");
            lua_rawseti(L, -2, (int)i + 1);
        }
        return 1;
    }

    // crash.get_extra_data(handle): the symbolised backtrace.
    static int Crash_GetExtraData(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        lua_pushstring(L, GetExtraData(handle));
        return 1;
    }

    // crash.get_signum(handle): the signal number.
    static int Crash_GetSignum(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        lua_pushinteger(L, GetSignum(handle));
        return 1;
    }

    // crash.release(handle): forgets the loaded dump.
    static int Crash_Release(lua_State* L)
    {
        HDump handle = CheckHandle(L, 1);
        Release(handle);
        return 0;
    }

    // crash.set_user_field(index, value): stores at most 255 characters.
    static int Crash_SetUserField(lua_State* L)
    {
        int32 index = CheckUserIndex(L, 1);
        size_t length = 0;
        const char* value = luaL_checklstring(L, 2, &length);
        if (length >= USERDATA_SIZE)
            wyLogWarning("Userdata value will be truncated to max length %d", (int)(USERDATA_SIZE - 1));
        SetUserField(index, value);
        return 0;
    }

    // crash.write_dump(): writes the current state now.
    static int Crash_WriteDump(lua_State* L)
    {
        (void)L;
        WriteDump();
        return 0;
    }

    static const wyScript::Binding MODULE_FUNCTIONS[] = {
        wyScript::Bind<Crash_SetFilePath>("set_file_path"),
        wyScript::Bind<Crash_LoadPrevious>("load_previous"),
        wyScript::Bind<Crash_GetUserField>("get_user_field"),
        wyScript::Bind<Crash_GetSysField>("get_sys_field"),
        wyScript::Bind<Crash_GetBacktrace>("get_backtrace"),
        wyScript::Bind<Crash_GetModules>("get_modules"),
        wyScript::Bind<Crash_GetExtraData>("get_extra_data"),
        wyScript::Bind<Crash_GetSignum>("get_signum"),
        wyScript::Bind<Crash_Release>("release"),
        wyScript::Bind<Crash_SetUserField>("set_user_field"),
        wyScript::Bind<Crash_WriteDump>("write_dump"),
    };

    static wyExtension::Result InitializeCrashModule(wyExtension::Params* params)
    {
        // Without crash reporting there is no state to report on; the script
        // context logs the failure and runs on without the module.
        if (!IsInitialized())
            return -1;
        lua_State* L = params->m_L;
        wyScript::OpenModule(L, MODULE_NAME, MODULE_FUNCTIONS);
        static const struct
        {
            const char* m_Name;
            SysField m_Value;
        } constants[] = {
            {"SYSFIELD_ENGINE_VERSION", SYSFIELD_ENGINE_VERSION},
            {"SYSFIELD_ENGINE_HASH", SYSFIELD_ENGINE_HASH},
            {"SYSFIELD_DEVICE_MODEL", SYSFIELD_DEVICE_MODEL},
            {"SYSFIELD_MANUFACTURER", SYSFIELD_MANUFACTURER},
            {"SYSFIELD_SYSTEM_NAME", SYSFIELD_SYSTEM_NAME},
            {"SYSFIELD_SYSTEM_VERSION", SYSFIELD_SYSTEM_VERSION},
            {"SYSFIELD_LANGUAGE", SYSFIELD_LANGUAGE},
            {"SYSFIELD_DEVICE_LANGUAGE", SYSFIELD_DEVICE_LANGUAGE},
            {"SYSFIELD_TERRITORY", SYSFIELD_TERRITORY},
            {"SYSFIELD_ANDROID_BUILD_FINGERPRINT", SYSFIELD_ANDROID_BUILD_FINGERPRINT},
        };
        for (const auto& c : constants)
        {
            lua_pushinteger(L, c.m_Value);
            lua_setfield(L, -2, c.m_Name);
        }
        lua_pop(L, 1);
        return wyExtension::RESULT_OK;
    }

    static wyExtension::Result FinalizeCrashModule(wyExtension::Params* params)
    {
        (void)params;
        return wyExtension::RESULT_OK;
    }
}

WY_REGISTER_EXTENSION(g_CrashExtension, "Crash", 0, 0, wyCrash::InitializeCrashModule, 0, 0,
                      wyCrash::FinalizeCrashModule)
