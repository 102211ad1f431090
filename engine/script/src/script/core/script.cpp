#include "script/script.h"
#include "script/script_binding.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <extension/extension.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"

namespace wyScript
{
    const char* const INSTANCE_NAME = "__wy_script_instance__";
    const char* const META_TABLE_GET_URL = "__get_url";
    const char* const META_TABLE_RESOLVE_PATH = "__resolve_path";
    const char* const META_TABLE_GET_USER_DATA = "__get_user_data";
    const char* const META_TABLE_IS_VALID = "__is_valid";
    const char* const SCRIPT_CONTEXT_NAME = "__script_context";
    const char* const SCRIPT_MAIN_THREAD_NAME = "__script_main_thread";
    const char* const RANDOM_SEED_NAME = "__random_seed";

    // Plain main-thread data shared by every context (see the header).
    static int g_LuaReferenceCount = 0;

    // Globals are read and written raw: engine code must not run a script's
    // __index/__newindex on the globals table outside a protected call.
    static void GetGlobal(lua_State* L, const char* name)
    {
        lua_pushstring(L, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
    }

    static void SetGlobal(lua_State* L, const char* name)
    {
        lua_pushstring(L, name);
        lua_insert(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }

    Context* GetContext(lua_State* L)
    {
        GetGlobal(L, SCRIPT_CONTEXT_NAME);
        Context* context = (Context*)lua_touserdata(L, -1);
        lua_pop(L, 1);
        return context;
    }

    Context* NewContext(wyConfigFile::HConfig config, wyResource::HFactory factory)
    {
        Context* context = new Context;
        context->m_ConfigFile = config;
        context->m_ResourceFactory = factory;
        context->m_Modules.SetCapacity(MODULES_BUCKETS, MODULES_CAPACITY);
        context->m_PathToModule.SetCapacity(MODULES_BUCKETS, MODULES_CAPACITY);
        context->m_HashInstances.SetCapacity(HASH_INSTANCES_BUCKETS, HASH_INSTANCES_CAPACITY);
        context->m_InitializedExtensions = 0;
        context->m_RandomSeed = 0;
        context->m_UsesHttp = false;
        context->m_CallbackWords.SetCapacity(CALLBACK_WORDS_BUCKETS, CALLBACK_WORDS_CAPACITY);
        context->m_NextCallbackWord = 1;
        context->m_LuaState = luaL_newstate();
        WY_ASSERT(context->m_LuaState != 0);
        return context;
    }

    static wyExtension::Params ExtensionParams(Context* context)
    {
        wyExtension::Params params;
        params.m_ConfigFile = context->m_ConfigFile;
        params.m_L = context->m_LuaState;
        return params;
    }

    static void InstallCallHelpers(lua_State* L);

    void Initialize(Context* context)
    {
        WY_ASSERT(context != 0);
        lua_State* L = context->m_LuaState;
        int top = lua_gettop(L);

        luaL_openlibs(L);
        InstallCallHelpers(L);

        // Engine modules, in this order: hash, msg, vmath, sys, the module
        // loader (package.loaders), image, json, http (given the settings),
        // zlib, socket, bit. Each area adds its initialiser at its place.
        InitializeHash(L);
        InitializeMsg(L);
        InitializeVmath(L);
        InitializeSys(L);
        InitializeModule(L);
        InitializeImage(L);
        InitializeJson(L);
        InitializeHttp(L, context->m_ConfigFile);
        context->m_UsesHttp = true;
        InitializeZlib(L);
        InitializeLuasocket(L);
        InitializeBitop(L);

        static const Binding print_functions[] = {
            Bind<LuaPrint>("print"),
            Bind<LuaPPrint>("pprint"),
        };
        SetBindings(L, LUA_GLOBALSINDEX, print_functions);

        GetGlobal(L, "math");
        if (lua_istable(L, -1))
        {
            context->m_RandomSeed = (uint32*)malloc(sizeof(uint32));
            WY_ASSERT(context->m_RandomSeed != 0);
            *context->m_RandomSeed = 0;
            lua_pushlightuserdata(L, context->m_RandomSeed);
            SetGlobal(L, RANDOM_SEED_NAME);
            static const Binding math_functions[] = {
                Bind<Lua_Math_Random>("random"),
                Bind<Lua_Math_Randomseed>("randomseed"),
            };
            SetBindings(L, -1, math_functions);
        }
        else
        {
            wyLogWarning("math library not loaded");
        }
        lua_pop(L, 1);

        lua_pushlightuserdata(L, context);
        SetGlobal(L, SCRIPT_CONTEXT_NAME);
        lua_pushlightuserdata(L, L);
        SetGlobal(L, SCRIPT_MAIN_THREAD_NAME);

        uint32 i = 0;
        for (wyExtension::Desc* d = wyExtension::GetFirstExtension(); d; d = d->m_Next, ++i)
        {
            WY_ASSERT(i < wyExtension::MAX_EXTENSIONS);
            wyExtension::Params params = ExtensionParams(context);
            if (d->m_Initialize(&params) == wyExtension::RESULT_OK)
                context->m_InitializedExtensions |= (uint64)1 << i;
            else
                wyLogError("Failed to initialize extension: %s", d->m_Name);
        }

        // Extensions are code from outside the engine: none may leave values behind.
        CheckStackGrew(L, top, 0);
    }

    void UpdateExtensions(Context* context)
    {
        WY_ASSERT(context != 0);
        lua_State* L = context->m_LuaState;
        int top = lua_gettop(L);
        uint32 i = 0;
        for (wyExtension::Desc* d = wyExtension::GetFirstExtension(); d; d = d->m_Next, ++i)
        {
            if (!d->m_Update || !(context->m_InitializedExtensions & ((uint64)1 << i)))
                continue;
            wyExtension::Params params = ExtensionParams(context);
            if (d->m_Update(&params) != wyExtension::RESULT_OK)
                wyLogError("Failed to update extension: %s", d->m_Name);
        }
        // As in Initialize: an extension's update must leave the stack as it found it.
        CheckStackGrew(L, top, 0);
    }

    void Finalize(Context* context)
    {
        WY_ASSERT(context != 0);
        lua_State* L = context->m_LuaState;
        int top = lua_gettop(L);

        // The HTTP request service releases this context here (http module),
        // once however often the context is finalized.
        if (context->m_UsesHttp)
            FinalizeHttp(L);
        context->m_UsesHttp = false;

        uint32 i = 0;
        for (wyExtension::Desc* d = wyExtension::GetFirstExtension(); d; d = d->m_Next, ++i)
        {
            if (!(context->m_InitializedExtensions & ((uint64)1 << i)))
                continue;
            wyExtension::Params params = ExtensionParams(context);
            if (d->m_Finalize(&params) != wyExtension::RESULT_OK)
                wyLogError("Failed to finalize extension: %s", d->m_Name);
        }
        context->m_InitializedExtensions = 0;

        // The global is cleared with the cell: a late math.random (a __gc
        // finalizer running in lua_close, say) then finds no cell and raises
        // instead of writing freed memory.
        if (context->m_RandomSeed)
        {
            lua_pushnil(L);
            SetGlobal(L, RANDOM_SEED_NAME);
            free(context->m_RandomSeed);
            context->m_RandomSeed = 0;
        }

        // The extensions' finalizers ran here: as in Initialize.
        CheckStackGrew(L, top, 0);
    }

    void DeleteContext(Context* context)
    {
        WY_ASSERT(context != 0);
        ClearModules(context);
        lua_close(context->m_LuaState);
        // Finalize frees the cell; a context deleted without it must not leak.
        free(context->m_RandomSeed);
        // Nor may it keep the HTTP request service running.
        if (context->m_UsesHttp)
            FinalizeHttp(0);
        delete context;
    }

    lua_State* GetLuaState(Context* context)
    {
        return context ? context->m_LuaState : 0;
    }

    // The instance global is read and written around every script callback:
    // its name is kept interned in the registry under a fixed integer key
    // (as the error handler is), so no call hashes the text again.
    static const int INSTANCE_NAME_KEY = -0x5744;

    // The meta function names are looked up on most game object calls.
    static const int GET_URL_NAME_KEY = -0x5745;
    static const int RESOLVE_PATH_NAME_KEY = -0x5746;
    static const int GET_USER_DATA_NAME_KEY = -0x5747;
    static const int IS_VALID_NAME_KEY = -0x5748;

    // Pushes text, interned once and kept in the registry at key.
    static void PushInternedName(lua_State* L, int key, const char* text)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, key);
        if (lua_isstring(L, -1))
            return;
        lua_pop(L, 1);
        lua_pushstring(L, text);
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, key);
    }

    void PushInstanceName(lua_State* L) { PushInternedName(L, INSTANCE_NAME_KEY, INSTANCE_NAME); }

    void GetInstance(lua_State* L)
    {
        PushInstanceName(L);
        lua_rawget(L, LUA_GLOBALSINDEX);
    }

    void SetInstance(lua_State* L)
    {
        WY_ASSERT(lua_gettop(L) >= 1);
        PushInstanceName(L);
        lua_insert(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }

    // Pushes the current instance and, above it, its meta function name
    // (raw lookup); false with nothing pushed when there is none.
    static bool PushMetaFunction(lua_State* L, int name_key, const char* name)
    {
        GetInstance(L);
        if (!lua_getmetatable(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        PushInternedName(L, name_key, name);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 2);
            return false;
        }
        return true;
    }

    bool IsInstanceValid(lua_State* L)
    {
        if (!PushMetaFunction(L, IS_VALID_NAME_KEY, META_TABLE_IS_VALID))
            return false;
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        bool valid = lua_toboolean(L, -1) != 0;
        lua_pop(L, 2);
        return valid;
    }

    bool ResolvePath(lua_State* L, const char* path, uint32 path_length, uint64& out_hash)
    {
        if (!PushMetaFunction(L, RESOLVE_PATH_NAME_KEY, META_TABLE_RESOLVE_PATH))
            return false;
        lua_pushvalue(L, -2);
        lua_pushlstring(L, path, path_length);
        lua_call(L, 2, 1);
        out_hash = CheckHash(L, lua_gettop(L));
        lua_pop(L, 2);
        return true;
    }

    bool GetURL(lua_State* L, wyMessage::URL& out_url)
    {
        if (!PushMetaFunction(L, GET_URL_NAME_KEY, META_TABLE_GET_URL))
            return false;
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        if (!HasKeyedMetatable(L, -1, URL_METATABLE_KEY) && !IsUserType(L, -1, "url"))
            luaL_typerror(L, lua_gettop(L), "url");
        out_url = *(const wyMessage::URL*)lua_touserdata(L, -1);
        lua_pop(L, 2);
        return true;
    }

    bool GetURL(lua_State* L, wyMessage::URL* out_url)
    {
        WY_ASSERT(out_url != 0);
        return GetURL(L, *out_url);
    }

    bool GetUserData(lua_State* L, uintptr_t& out_user_data, const char* type_name)
    {
        GetInstance(L);
        bool of_type = IsUserType(L, -1, type_name);
        lua_pop(L, 1);
        if (!of_type || !PushMetaFunction(L, GET_USER_DATA_NAME_KEY, META_TABLE_GET_USER_DATA))
            return false;
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        out_user_data = (uintptr_t)lua_touserdata(L, -1);
        lua_pop(L, 2);
        return true;
    }

    bool GetUserData(lua_State* L, uintptr_t* out_user_data, const char* type_name)
    {
        WY_ASSERT(out_user_data != 0);
        return GetUserData(L, *out_user_data, type_name);
    }

    lua_State* GetMainThread(lua_State* L)
    {
        GetGlobal(L, SCRIPT_MAIN_THREAD_NAME);
        lua_State* main_thread = (lua_State*)lua_touserdata(L, -1);
        lua_pop(L, 1);
        return main_thread;
    }

    void RegisterUserType(lua_State* L, const char* name, const luaL_Reg* methods, const luaL_Reg* meta)
    {
        static const luaL_Reg empty[] = {{0, 0}};
        luaL_register(L, name, methods ? methods : empty);
        luaL_newmetatable(L, name);
        luaL_register(L, 0, meta ? meta : empty);
        lua_pushliteral(L, "__metatable");
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 2);
    }

    bool HasKeyedMetatable(lua_State* L, int index, int key)
    {
        if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
            return false;
        lua_rawgeti(L, LUA_REGISTRYINDEX, key);
        bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        return same;
    }

    bool IsUserType(lua_State* L, int index, const char* type_name)
    {
        if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
            return false;
        luaL_getmetatable(L, type_name);
        bool same = lua_rawequal(L, -1, -2) != 0;
        if (!same && lua_istable(L, -1))
        {
            // A value may carry a metatable of its own made from the type's
            // (game object instances do): it keeps the type's method table.
            lua_pushliteral(L, "__metatable");
            lua_rawget(L, -2);
            lua_pushliteral(L, "__metatable");
            lua_rawget(L, -4);
            same = lua_istable(L, -1) && lua_rawequal(L, -1, -2) != 0;
            lua_pop(L, 2);
        }
        lua_pop(L, 2);
        return same;
    }

    void* CheckUserType(lua_State* L, int index, const char* type_name)
    {
        luaL_checktype(L, index, LUA_TUSERDATA);
        if (!IsUserType(L, index, type_name))
            luaL_typerror(L, index, type_name);
        return lua_touserdata(L, index);
    }

    int BacktraceErrorHandler(lua_State* L)
    {
        if (!lua_isstring(L, 1))
            return 1;
        GetGlobal(L, "debug");
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return 1;
        }
        lua_pushliteral(L, "traceback");
        lua_rawget(L, -2);
        if (!lua_isfunction(L, -1))
        {
            lua_pop(L, 2);
            return 1;
        }
        lua_newtable(L);
        lua_pushvalue(L, 1);
        lua_setfield(L, -2, "error");
        lua_pushvalue(L, -2);
        lua_pushliteral(L, "");
        lua_pushinteger(L, 2);
        lua_call(L, 2, 1);
        lua_setfield(L, -2, "traceback");
        return 1;
    }

    // The handler lives in the registry under a fixed integer key: pushing a
    // C function makes a new closure each time, and PCall runs for every
    // script callback of every frame. luaL_ref only hands out positive keys,
    // and an integer key is the registry's cheapest lookup.
    static const int BACKTRACE_ERROR_HANDLER_KEY = -0x5743;

    static void PushBacktraceErrorHandler(lua_State* L)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, BACKTRACE_ERROR_HANDLER_KEY);
        if (lua_isfunction(L, -1))
            return;
        lua_pop(L, 1);
        lua_pushcfunction(L, BacktraceErrorHandler);
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, BACKTRACE_ERROR_HANDLER_KEY);
    }

    static void ReportCallError(lua_State* L, int base, bool in_error_handler);

    static int DoPCall(lua_State* L, int nargs, int nresults, bool in_error_handler)
    {
        int top = lua_gettop(L);
        WY_ASSERT(nargs >= 0 && top >= nargs + 1);
        int base = top - nargs;
        PushBacktraceErrorHandler(L);
        lua_insert(L, base);
        int status = lua_pcall(L, nargs, nresults, base);
        // lua_remove moves the results down with memmove; one result or
        // none, the common cases, need no move.
        if (status == 0 && nresults == 1)
            lua_replace(L, base);
        else if (status == 0 && nresults == 0)
            lua_settop(L, base - 1);
        else
            lua_remove(L, base);
        if (status == 0)
        {
            if (nresults != LUA_MULTRET)
                CheckStackGrew(L, base - 1, nresults);
            return 0;
        }
        ReportCallError(L, base, in_error_handler);
        return status;
    }

    void PushCallErrorHandler(lua_State* L)
    {
        PushBacktraceErrorHandler(L);
    }

    int PCallNoResults(lua_State* L, int nargs, int handler)
    {
        const int base = lua_gettop(L) - nargs;
        WY_ASSERT(nargs >= 0 && base >= 1 && handler < base);
        const int status = lua_pcall(L, nargs, 0, handler);
        if (status == 0)
        {
            CheckStackGrew(L, base - 1, 0);
            return 0;
        }
        // ReportCallError reads the error object with base as the first
        // slot of the call, and leaves the stack below it.
        ReportCallError(L, base, false);
        return status;
    }

    // The error object on top of a failed call whose function was at base:
    // logged with its traceback, and the script's error handler called; the
    // stack is left below base.
    static void ReportCallError(lua_State* L, int base, bool in_error_handler)
    {
        // Error object on top. Fields are read raw: a table a script threw
        // may carry metamethods, and nothing here may raise.
        char described[64];
        const char* message = 0;
        const char* traceback = 0;
        if (lua_istable(L, -1))
        {
            lua_pushliteral(L, "error");
            lua_rawget(L, -2);
            lua_pushliteral(L, "traceback");
            lua_rawget(L, -3);
            message = lua_tostring(L, -2);
            traceback = lua_tostring(L, -1);
        }
        else
        {
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            message = lua_tostring(L, -2);
        }
        if (!message)
        {
            snprintf(described, sizeof(described), "(error object is a %s value)", luaL_typename(L, base));
            message = described;
        }
        if (!traceback)
            traceback = "";

        if (in_error_handler)
        {
            wyLogError("In error handler: %s%s", message, traceback);
        }
        else
        {
            wyLogError("%s%s", message, traceback);
            GetGlobal(L, "debug");
            if (lua_istable(L, -1))
            {
                lua_pushliteral(L, "__error_handler");
                lua_rawget(L, -2);
                if (lua_isfunction(L, -1))
                {
                    lua_pushliteral(L, "lua");
                    lua_pushstring(L, message);
                    lua_pushstring(L, traceback);
                    DoPCall(L, 3, 0, true);
                }
                else
                {
                    if (!lua_isnil(L, -1))
                        wyLogError("Registered error handler is not a function");
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
        }

        lua_settop(L, base - 1);
    }

    int PCall(lua_State* L, int nargs, int nresults)
    {
        return DoPCall(L, nargs, nresults, false);
    }

    bool PushFFI(lua_State* L)
    {
        const int top = lua_gettop(L);
        lua_getglobal(L, "jit");
        const bool has_jit = lua_istable(L, -1);
        lua_getglobal(L, "package");
        if (!has_jit || !lua_istable(L, -1))
        {
            lua_settop(L, top);
            return false;
        }
        // Loaded once asked for; preloaded (never a global) before.
        const int package = lua_gettop(L);
        lua_getfield(L, package, "loaded");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "ffi");
            if (lua_istable(L, -1))
            {
                lua_replace(L, top + 1);
                lua_settop(L, top + 1);
                return true;
            }
        }
        lua_settop(L, package);
        lua_getfield(L, package, "preload");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "ffi");
            if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0 && lua_istable(L, -1))
            {
                lua_replace(L, top + 1);
                lua_settop(L, top + 1);
                return true;
            }
        }
        lua_settop(L, top);
        return false;
    }

    // The paths of SetCompiledPath: a list of {table, key, compiled, c}
    // under a fixed registry key, and the switch that wraps jit.on and
    // jit.off. Only the whole compiler's switch changes the paths:
    // jit.on(f) and jit.off(f) name functions.
    static const int COMPILED_PATHS_KEY = -0x5757;
    static const char* const COMPILED_PATHS_SOURCE =
        "local paths, jit, select, status = ...\n"
        "local function follow(on)\n"
        "  for i = 1, #paths do local p = paths[i] p[1][p[2]] = on and p[3] or p[4] end\n"
        "end\n"
        "local on, off = jit.on, jit.off\n"
        "jit.on = function(...) if select('#', ...) == 0 then follow(true) end return on(...) end\n"
        "jit.off = function(...) if select('#', ...) == 0 then follow(false) end return off(...) end\n"
        "return function(t, k, f)\n"
        "  paths[#paths + 1] = {t, k, f, t[k]}\n"
        "  if status() then t[k] = f end\n"
        "end\n";

    // Part of a context's initialisation, as registering a type: it runs
    // as it is called.
    void SetCompiledPath(lua_State* L, int table, const char* key)
    {
        WY_ASSERT(lua_gettop(L) >= 1 && lua_isfunction(L, -1));
        table = table < 0 ? lua_gettop(L) + table + 1 : table;
        lua_rawgeti(L, LUA_REGISTRYINDEX, COMPILED_PATHS_KEY);
        if (!lua_isfunction(L, -1))
        {
            lua_pop(L, 1);
            if (luaL_loadbuffer(L, COMPILED_PATHS_SOURCE, strlen(COMPILED_PATHS_SOURCE), "=jit") != 0)
                lua_error(L);
            lua_newtable(L);
            lua_getglobal(L, "jit");
            lua_getglobal(L, "select");
            lua_getfield(L, -2, "status");
            lua_call(L, 4, 1);
            lua_pushvalue(L, -1);
            lua_rawseti(L, LUA_REGISTRYINDEX, COMPILED_PATHS_KEY);
        }
        lua_pushvalue(L, table);
        lua_pushstring(L, key);
        lua_pushvalue(L, -4);
        lua_call(L, 3, 0);
        lua_pop(L, 1);
    }

    int Ref(lua_State* L, int table)
    {
        // Counted once made: luaL_ref may raise (out of memory), and a
        // reference that was never made must not count.
        int reference = luaL_ref(L, table);
        ++g_LuaReferenceCount;
        return reference;
    }

    void Unref(lua_State* L, int table, int reference)
    {
        --g_LuaReferenceCount;
        luaL_unref(L, table, reference);
    }

    // The trampoline of CallProtected lives in the registry under a fixed
    // integer key (PROTECTED_CALL_KEY), as the error handler does: reading it allocates nothing,
    // where lua_cpcall makes a new closure on every call. The call record
    // reaches it through a thread-local word, not as a light userdata:
    // pushing one may allocate (the virtual machine interns the address
    // range of each new pointer), and that push would be unprotected.
    struct ProtectedCall
    {
        ProtectedFunction m_Function;
        void* m_UserData;
    };

    // Set just before the protected call and taken at once by the trampoline,
    // so a nested CallProtected finds its own record.
    static thread_local ProtectedCall* t_PendingCall = 0;

    static int ProtectedTrampoline(lua_State* L)
    {
        ProtectedCall* call = t_PendingCall;
        t_PendingCall = 0;
        lua_settop(L, 0);
        call->m_Function(L, call->m_UserData);
        return 0;
    }

    // Runs under lua_cpcall the first time: keeps the trampoline, then calls.
    static int InstallTrampoline(lua_State* L)
    {
        lua_pushcfunction(L, ProtectedTrampoline);
        lua_rawseti(L, LUA_REGISTRYINDEX, PROTECTED_CALL_KEY);
        return ProtectedTrampoline(L);
    }

    int CallProtected(lua_State* L, const char* what, ProtectedFunction function, void* user_data)
    {
        const int top = lua_gettop(L);
        ProtectedCall call = {function, user_data};
        int status;
        lua_rawgeti(L, LUA_REGISTRYINDEX, PROTECTED_CALL_KEY);
        t_PendingCall = &call;
        if (lua_iscfunction(L, -1))
        {
            status = lua_pcall(L, 0, 0, 0);
        }
        else
        {
            lua_pop(L, 1);
            status = lua_cpcall(L, InstallTrampoline, 0);
        }
        t_PendingCall = 0;
        if (status != 0)
        {
            // Only a string is read: converting another value could allocate.
            const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : 0;
            if (status == LUA_ERRMEM)
                wyLogError("Out of memory in Lua while %s.", what);
            else
                wyLogError("Lua error while %s: %s", what, message ? message : "(error object is not a string)");
        }
        lua_settop(L, top);
        return status;
    }

    // Made while there is memory, so that protected calls made when there
    // is none find their helpers without allocating.
    static void InstallCallHelpers(lua_State* L)
    {
        lua_pushcfunction(L, ProtectedTrampoline);
        lua_rawseti(L, LUA_REGISTRYINDEX, PROTECTED_CALL_KEY);
        PushBacktraceErrorHandler(L);
        lua_pop(L, 1);
    }

    static void ClearInstance(lua_State* L, void*)
    {
        lua_pushnil(L);
        SetInstance(L);
    }

    void ClearInstanceProtected(lua_State* L)
    {
        CallProtected(L, "clearing the current script instance", ClearInstance, 0);
    }

    int GetLuaRefCount()
    {
        return g_LuaReferenceCount;
    }

    void ClearLuaRefCount()
    {
        g_LuaReferenceCount = 0;
    }

    uint32 NewCallbackWord(lua_State* L)
    {
        Context* context = GetContext(L);
        WY_ASSERT(context != 0);
        wyHashTable32<int>& words = context->m_CallbackWords;
        if (words.Full())
            words.SetCapacity(words.Capacity() * 2 - 1, words.Capacity() * 2);
        // Words count up, so a released word stays unknown for a long time;
        // after a wrap, live ones are stepped over.
        uint32 word = context->m_NextCallbackWord;
        while (word == 0 || words.Get(word) != 0)
            ++word;
        context->m_NextCallbackWord = word + 1;
        words.Put(word, Ref(L, LUA_REGISTRYINDEX));
        return word;
    }

    bool TakeCallbackWord(lua_State* L, uint32 word)
    {
        Context* context = GetContext(L);
        WY_ASSERT(context != 0);
        int* reference = word != 0 ? context->m_CallbackWords.Get(word) : 0;
        if (!reference)
            return false;
        int ref = *reference;
        context->m_CallbackWords.Erase(word);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        Unref(L, LUA_REGISTRYINDEX, ref);
        return true;
    }

    uint32 GetCallbackWordCount(Context* context)
    {
        return context->m_CallbackWords.Size();
    }

    int GetLuaGCCount(lua_State* L)
    {
        return lua_gc(L, LUA_GCCOUNT, 0);
    }
}
