// Game object scripts and their instances: loading a script module into the
// shared Lua state, the "GOScript" and "GOScriptInstance" user types, the
// required modules of a script, and the callbacks that go.animate leaves in
// the animation world.
#include <stdio.h>
#include <string.h>

#include <gameobject/lua_module.wbx.h>
#include <resource/resource.h>
#include <script/script.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/animation.h"
#include "gameobject/script/gameobject_script_private.h"

namespace wyGameObject
{
    const char* const SCRIPT_TYPE_NAME = "GOScript";
    const char* const SCRIPT_INSTANCE_TYPE_NAME = "GOScriptInstance";
    // Key of the mark in an instance's own metatable: a light userdata, so
    // that the type check of every go.* call hashes no string.
    static const char SCRIPT_INSTANCE_MARK = 0;
    const char* const SCRIPT_FUNCTION_NAMES[SCRIPT_FUNCTION_COUNT] = {
        "init", "final", "update", "on_message", "on_input", "on_reload",
    };
    const char* const TYPE_NAMES[PROPERTY_TYPE_COUNT] = {
        "number", "hash", "msg.url", "vmath.vector3", "vmath.vector4", "vmath.quat", "boolean",
    };

    // Globals are read and written raw: a script may have put metamethods
    // on the globals table. The engine's Lua work here runs through
    // wyScript::CallProtected, so running out of memory is an error line.
    static void RawGetGlobal(lua_State* L, const char* name)
    {
        lua_pushstring(L, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
    }

    static void RawClearGlobal(lua_State* L, const char* name)
    {
        lua_pushstring(L, name);
        lua_pushnil(L);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }

    static void ReleaseReferences(lua_State* L, int* references)
    {
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
        {
            if (references[i] != NO_REFERENCE)
                wyScript::Unref(L, LUA_REGISTRYINDEX, references[i]);
            references[i] = NO_REFERENCE;
        }
    }

    static void ReleaseReferencesBody(lua_State* L, int* references)
    {
        ReleaseReferences(L, references);
    }

    struct LoadArgs
    {
        Script* m_Script;
        wyLuaWBX::LuaModule* m_Module;
        int* m_References;
        bool m_Ok;
    };

    // Runs the module's chunk with script current and takes its six
    // functions into references (all NO_REFERENCE on entry). On failure the
    // references taken are released again. The globals are cleared in every
    // case, so the next script loaded into the shared state does not see them.
    static void LoadScriptBody(lua_State* L, LoadArgs* args)
    {
        Script* script = args->m_Script;
        wyLuaWBX::LuaModule* module = args->m_Module;
        int* references = args->m_References;
        args->m_Ok = false;
        const int top = lua_gettop(L);
        if (wyScript::LuaLoad(L, &module->m_Source) != 0)
        {
            wyLogError("Error running script: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            return;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, script->m_InstanceReference);
        wyScript::SetInstance(L);
        bool ok = wyScript::PCall(L, 0, 0) == 0;
        if (ok)
        {
            for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            {
                RawGetGlobal(L, SCRIPT_FUNCTION_NAMES[i]);
                if (lua_isfunction(L, -1))
                {
                    references[i] = wyScript::Ref(L, LUA_REGISTRYINDEX);
                    continue;
                }
                if (!lua_isnil(L, -1))
                {
                    const char* file = module->m_Source.m_Filename;
                    wyLogError("The global name '%s' in '%s' must be a function.", SCRIPT_FUNCTION_NAMES[i],
                               file ? file : "");
                    ok = false;
                }
                lua_pop(L, 1);
            }
        }
        lua_pushnil(L);
        wyScript::SetInstance(L);
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            RawClearGlobal(L, SCRIPT_FUNCTION_NAMES[i]);
        if (!ok)
            ReleaseReferences(L, references);
        WY_ASSERT(top == lua_gettop(L));
        args->m_Ok = ok;
    }

    // What a load stopped half way (out of memory) may have left: the
    // current instance, the function globals and the references taken.
    static void UndoLoadBody(lua_State* L, LoadArgs* args)
    {
        lua_pushnil(L);
        wyScript::SetInstance(L);
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            RawClearGlobal(L, SCRIPT_FUNCTION_NAMES[i]);
        ReleaseReferences(L, args->m_References);
    }

    static bool LoadScript(Script* script, wyLuaWBX::LuaModule* module, int* references)
    {
        lua_State* L = script->m_LuaState;
        LoadArgs args = {script, module, references, false};
        if (wyScript::CallProtected<LoadArgs, LoadScriptBody>(L, "loading a script", &args) != 0)
        {
            wyScript::CallProtected<LoadArgs, UndoLoadBody>(L, "undoing a script load", &args);
            return false;
        }
        return args.m_Ok;
    }

    PropertyResult GetPropertyDefault(const Properties* properties, uintptr_t user_data, uint64 id,
                                      PropertyVar& out)
    {
        const Script* script = (const Script*)user_data;
        if (!script || !script->m_LuaModule)
            return PROPERTY_RESULT_NOT_FOUND;
        return GetPropertyFromDeclarations(properties, &script->m_LuaModule->m_Properties, id, out);
    }

    struct NewScriptArgs
    {
        wyLuaWBX::LuaModule* m_Module;
        Script* m_Script; // set once referenced, so that nothing after can fail
    };

    static void NewScriptBody(lua_State* L, NewScriptArgs* args)
    {
        Script* script = (Script*)lua_newuserdata(L, sizeof(Script));
        memset((void*)script, 0, sizeof(Script));
        script->m_LuaState = L;
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = NO_REFERENCE;
        script->m_PropertySet.m_GetPropertyCallback = GetPropertyDefault;
        script->m_PropertySet.m_UserData = (uintptr_t)script;
        script->m_LuaModule = args->m_Module;
        luaL_getmetatable(L, SCRIPT_TYPE_NAME);
        lua_setmetatable(L, -2);
        script->m_InstanceReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        args->m_Script = script;
    }

    Script* NewScript(lua_State* L, wyLuaWBX::LuaModule* module)
    {
        WY_ASSERT(module != 0);
        NewScriptArgs args = {module, 0};
        if (wyScript::CallProtected<NewScriptArgs, NewScriptBody>(L, "creating a script", &args) != 0)
            return 0;
        Script* script = args.m_Script;
        if (!LoadScript(script, module, script->m_FunctionReferences))
        {
            DeleteScript(script);
            return 0;
        }
        return script;
    }

    struct ScriptReferences
    {
        int m_Functions[SCRIPT_FUNCTION_COUNT];
        int m_Self;
    };

    static void ReleaseScriptBody(lua_State* L, ScriptReferences* references)
    {
        ReleaseReferences(L, references->m_Functions);
        // The userdata may be collected once its reference is gone: last.
        if (references->m_Self != NO_REFERENCE)
            wyScript::Unref(L, LUA_REGISTRYINDEX, references->m_Self);
        references->m_Self = NO_REFERENCE;
    }

    void DeleteScript(Script* script)
    {
        lua_State* L = script->m_LuaState;
        ScriptReferences references;
        memcpy(references.m_Functions, script->m_FunctionReferences, sizeof(references.m_Functions));
        references.m_Self = script->m_InstanceReference;
        memset((void*)script, 0, sizeof(Script));
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = NO_REFERENCE;
        script->m_InstanceReference = NO_REFERENCE;
        wyScript::CallProtected<ScriptReferences, ReleaseScriptBody>(L, "deleting a script", &references);
    }

    bool ReloadScript(Script* script, wyLuaWBX::LuaModule* module)
    {
        WY_ASSERT(module != 0);
        int fresh[SCRIPT_FUNCTION_COUNT];
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            fresh[i] = NO_REFERENCE;
        // The old module and functions stay until the new ones loaded, so a
        // failed reload leaves the running script as it was.
        if (!LoadScript(script, module, fresh))
            return false;
        wyScript::CallProtected<int, ReleaseReferencesBody>(script->m_LuaState, "reloading a script",
                                                            script->m_FunctionReferences);
        memcpy(script->m_FunctionReferences, fresh, sizeof(fresh));
        script->m_LuaModule = module;
        return true;
    }

    wyLuaWBX::LuaModule* GetScriptModule(Script* script)
    {
        return script->m_LuaModule;
    }

    // ---- Script instances ----

    // Every instance shares one metatable, whose __index and __newindex are
    // Lua functions reaching the instance's data table through a map: the
    // compiler specialises on a userdata's metatable, so a metatable of each
    // instance's own would send every object but the first off the trace.
    // A key the table refuses raises at the script's line, as a table would.
    static const char* const SHARED_INSTANCE_META_SOURCE =
        "local data = ...\n"
        "return function(s, k) return data[s][k] end,\n"
        "  function(s, k, v)\n"
        "    if k == nil then error('table index is nil', 2) elseif k ~= k then error('table index is NaN', 2) end\n"
        "    data[s][k] = v\n"
        "  end\n";
    // Registry key of the shared metatable, and its key of the map from
    // instance to data table.
    static const char SHARED_INSTANCE_META = 0;
    static const char SCRIPT_INSTANCE_DATA = 0;

    // The type's meta functions and the mark, copied into the table on top.
    static void CopyInstanceMeta(lua_State* L)
    {
        luaL_getmetatable(L, SCRIPT_INSTANCE_TYPE_NAME);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -5);
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_MARK);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }

    static void PushSharedInstanceMeta(lua_State* L)
    {
        lua_pushlightuserdata(L, (void*)&SHARED_INSTANCE_META);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1))
            return;
        lua_pop(L, 1);
        lua_newtable(L);
        CopyInstanceMeta(L);
        lua_newtable(L);
        lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_DATA);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        int loaded = luaL_loadbuffer(L, SHARED_INSTANCE_META_SOURCE, strlen(SHARED_INSTANCE_META_SOURCE), "=go");
        WY_ASSERT(loaded == 0);
        (void)loaded;
        lua_insert(L, -2);
        lua_call(L, 1, 2);
        lua_setfield(L, -3, "__newindex");
        lua_setfield(L, -2, "__index");
        lua_pushlightuserdata(L, (void*)&SHARED_INSTANCE_META);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }

    void PushScriptInstance(lua_State* L, ScriptInstance* script_instance)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, script_instance->m_InstanceReference);
    }

    void PushScriptData(lua_State* L, ScriptInstance* script_instance)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, script_instance->m_ScriptDataReference);
    }

    static uint64 ScriptResolvePath(uintptr_t user_data, const char* path, uint32 path_size)
    {
        lua_State* L = (lua_State*)user_data;
        uint64 hash = 0;
        if (wyScript::ResolvePath(L, path, path_size, hash))
            return hash;
        return wyHashBuffer64(path, path_size);
    }

    static void ScriptGetURL(lua_State* L, wyMessage::URL* url)
    {
        wyScript::GetURL(L, url);
    }

    // Removes self from the map of instance data, when there is one;
    // allocates nothing.
    static void UnmapInstance(lua_State* L, int self)
    {
        lua_pushlightuserdata(L, (void*)&SHARED_INSTANCE_META);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_DATA);
            lua_rawget(L, -2);
            if (lua_istable(L, -1))
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, self);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    struct InstanceReferences
    {
        int m_Self;
        int m_Data;
    };

    // Lets go of an instance's references (either may be NO_REFERENCE);
    // the map of instance data forgets self.
    static void ReleaseInstanceBody(lua_State* L, InstanceReferences* references)
    {
        if (references->m_Self != NO_REFERENCE)
            UnmapInstance(L, references->m_Self);
        if (references->m_Data != NO_REFERENCE)
            wyScript::Unref(L, LUA_REGISTRYINDEX, references->m_Data);
        references->m_Data = NO_REFERENCE;
        if (references->m_Self != NO_REFERENCE)
            wyScript::Unref(L, LUA_REGISTRYINDEX, references->m_Self);
        references->m_Self = NO_REFERENCE;
    }

    struct NewInstanceArgs
    {
        ScriptInstance* m_Instance; // set once self is referenced
    };

    static void NewInstanceBody(lua_State* L, NewInstanceArgs* args)
    {
        const int top = lua_gettop(L);
        ScriptInstance* si = (ScriptInstance*)lua_newuserdata(L, sizeof(ScriptInstance));
        memset((void*)si, 0, sizeof(ScriptInstance));
        si->m_InstanceReference = NO_REFERENCE;
        si->m_ScriptDataReference = NO_REFERENCE;
        lua_pushvalue(L, -1);
        si->m_InstanceReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        args->m_Instance = si;
        lua_newtable(L);
        PushSharedInstanceMeta(L);
        lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_DATA);
        lua_rawget(L, -2);
        lua_pushvalue(L, -4);
        lua_pushvalue(L, -4);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        lua_setmetatable(L, -3);
        si->m_ScriptDataReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
        WY_ASSERT(top == lua_gettop(L));
    }

    ScriptInstance* NewScriptInstance(Script* script, Instance* instance, uint8 component_index)
    {
        lua_State* L = script->m_LuaState;
        NewInstanceArgs args = {0};
        if (wyScript::CallProtected<NewInstanceArgs, NewInstanceBody>(L, "creating a script instance", &args) != 0)
        {
            if (args.m_Instance)
            {
                InstanceReferences references = {args.m_Instance->m_InstanceReference,
                                                 args.m_Instance->m_ScriptDataReference};
                wyScript::CallProtected<InstanceReferences, ReleaseInstanceBody>(L, "undoing a script instance",
                                                                                 &references);
            }
            return 0;
        }
        // The native parts come after the Lua ones, which are the ones that can fail.
        ScriptInstance* si = args.m_Instance;
        si->m_Script = script;
        si->m_Instance = instance;
        si->m_ComponentIndex = component_index;
        NewPropertiesParams params;
        params.m_ResolvePathCallback = ScriptResolvePath;
        params.m_ResolvePathUserData = (uintptr_t)L;
        params.m_GetURLCallback = ScriptGetURL;
        si->m_Properties = NewProperties(params);
        SetPropertySet(si->m_Properties, PROPERTY_LAYER_DEFAULT, script->m_PropertySet);
        return si;
    }

    // A self the script still holds keeps its fields: it gets a metatable
    // of its own reaching the data table directly.
    static void DetachSelfBody(lua_State* L, InstanceReferences* references)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, references->m_Self);
        lua_newtable(L);
        CopyInstanceMeta(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, references->m_Data);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "__index");
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }

    void DeleteScriptInstance(ScriptInstance* si)
    {
        lua_State* L = si->m_Script->m_LuaState;
        // Callbacks first: they still need the instance's script.
        if (si->m_Instance)
            CancelAnimationCallbacksIfAny(GetCollection(si->m_Instance), si);
        int self = si->m_InstanceReference;
        int data = si->m_ScriptDataReference;
        DeleteProperties(si->m_Properties);
        InstanceReferences references = {self, data};
        // Out of memory the self keeps the shared metatable and loses its
        // fields; the deletion itself goes on.
        if (data != NO_REFERENCE && self != NO_REFERENCE)
            wyScript::CallProtected<InstanceReferences, DetachSelfBody>(L, "deleting a script instance", &references);
        memset((void*)si, 0, sizeof(ScriptInstance));
        si->m_InstanceReference = NO_REFERENCE;
        si->m_ScriptDataReference = NO_REFERENCE;
        wyScript::CallProtected<InstanceReferences, ReleaseInstanceBody>(L, "releasing a script instance",
                                                                         &references);
    }

    // ---- "GOScript" meta functions ----

    static int Script_GetURL(lua_State* L)
    {
        wyMessage::URL url;
        memset(&url, 0, sizeof(url));
        wyScript::PushURL(L, url);
        return 1;
    }

    static int Script_ResolvePath(lua_State* L)
    {
        size_t length = 0;
        const char* path = luaL_checklstring(L, 2, &length);
        wyScript::PushHash(L, wyHashBuffer64(path, (uint32)length));
        return 1;
    }

    static int Script_IsValid(lua_State* L)
    {
        Script* script = (Script*)lua_touserdata(L, 1);
        lua_pushboolean(L, script != 0 && script->m_LuaModule != 0);
        return 1;
    }

    // ---- "GOScriptInstance" meta functions ----

    // The meta functions are only reachable through an instance's metatable.
    static ScriptInstance* SelfOf(lua_State* L)
    {
        luaL_checktype(L, 1, LUA_TUSERDATA);
        return (ScriptInstance*)lua_touserdata(L, 1);
    }

    static int ScriptInstance_GC(lua_State* L)
    {
        void* memory = lua_touserdata(L, 1);
        if (memory)
            memset(memory, 0, sizeof(ScriptInstance));
        return 0;
    }

    static int ScriptInstance_ToString(lua_State* L)
    {
        lua_pushfstring(L, "GameObject: %p", lua_touserdata(L, 1));
        return 1;
    }

    static int ScriptInstance_GetURL(lua_State* L)
    {
        ScriptInstance* si = SelfOf(L);
        wyMessage::URL url;
        memset(&url, 0, sizeof(url));
        if (si->m_Instance)
        {
            url.m_Socket = GetMessageSocket(GetCollection(si->m_Instance));
            url.m_Path = GetIdentifier(si->m_Instance);
            uint64 fragment = 0;
            if (GetComponentId(si->m_Instance, si->m_ComponentIndex, &fragment) == RESULT_OK)
                url.m_Fragment = fragment;
        }
        wyScript::PushURL(L, url);
        return 1;
    }

    static int ScriptInstance_GetUserData(lua_State* L)
    {
        ScriptInstance* si = SelfOf(L);
        lua_pushlightuserdata(L, si->m_Instance);
        return 1;
    }

    static int ScriptInstance_ResolvePath(lua_State* L)
    {
        ScriptInstance* si = SelfOf(L);
        size_t length = 0;
        const char* path = luaL_checklstring(L, 2, &length);
        if (!si->m_Instance)
            wyScript::PushHash(L, wyHashBuffer64(path, (uint32)length));
        else if (length > 0)
            wyScript::PushHash(L, GetAbsoluteIdentifier(si->m_Instance, path, (uint32)length));
        else
            wyScript::PushHash(L, GetIdentifier(si->m_Instance));
        return 1;
    }

    static int ScriptInstance_IsValid(lua_State* L)
    {
        ScriptInstance* si = (ScriptInstance*)lua_touserdata(L, 1);
        lua_pushboolean(L, si != 0 && si->m_Instance != 0);
        return 1;
    }

    static const luaL_Reg SCRIPT_META[] = {
        {"__get_url", Script_GetURL},
        {"__resolve_path", Script_ResolvePath},
        {"__is_valid", Script_IsValid},
        {0, 0},
    };

    static const luaL_Reg SCRIPT_INSTANCE_META[] = {
        {"__gc", ScriptInstance_GC},
        {"__tostring", ScriptInstance_ToString},
        {"__get_url", ScriptInstance_GetURL},
        {"__get_user_data", ScriptInstance_GetUserData},
        {"__resolve_path", ScriptInstance_ResolvePath},
        {"__is_valid", ScriptInstance_IsValid},
        {0, 0},
    };

    void RegisterScriptUserTypes(lua_State* L)
    {
        wyScript::RegisterUserType(L, SCRIPT_TYPE_NAME, 0, SCRIPT_META);
        wyScript::RegisterUserType(L, SCRIPT_INSTANCE_TYPE_NAME, 0, SCRIPT_INSTANCE_META);
    }

    ScriptInstance* ToScriptInstance(lua_State* L, int index)
    {
        const int top = lua_gettop(L);
        if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
            return 0;
        lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_MARK);
        lua_rawget(L, -2);
        bool same = lua_toboolean(L, -1) != 0;
        lua_settop(L, top);
        return same ? (ScriptInstance*)lua_touserdata(L, index) : 0;
    }

    // ---- Required modules ----

    // The path hashes of the modules being registered, outermost first: a
    // module that requires one of them again (a require cycle) is skipped.
    struct ModuleChain
    {
        uint64 m_Paths[MAX_MODULE_DEPTH];
        uint32 m_Depth;
    };

    static bool InChain(const ModuleChain& chain, uint64 path_hash)
    {
        for (uint32 i = 0; i < chain.m_Depth; ++i)
            if (chain.m_Paths[i] == path_hash)
                return true;
        return false;
    }

    static bool RegisterSubModules(wyResource::HFactory factory, wyScript::Context* context,
                                   wyLuaWBX::LuaModule* module, ModuleChain& chain)
    {
        const uint32 count = module->m_Modules.m_ArrayCount;
        if (count > module->m_Resources.m_ArrayCount)
        {
            wyLogError("The script '%s' names %u modules but only %u module files.",
                       module->m_Source.m_Filename ? module->m_Source.m_Filename : "", count,
                       module->m_Resources.m_ArrayCount);
            return false;
        }
        for (uint32 i = 0; i < count; ++i)
        {
            const char* name = module->m_Modules.m_Data[i];
            const char* path = module->m_Resources.m_Data[i];
            void* resource = 0;
            if (!path || wyResource::Get(factory, path, &resource) != wyResource::RESULT_OK)
                return false;
            wyResource::SResourceDescriptor descriptor;
            uint64 path_hash = 0;
            if (wyResource::GetDescriptor(factory, path, &descriptor) == wyResource::RESULT_OK)
                path_hash = descriptor.m_NameHash;
            if (wyScript::ModuleLoaded(context, path_hash) || InChain(chain, path_hash))
            {
                wyResource::Release(factory, resource);
                continue;
            }
            if (chain.m_Depth == MAX_MODULE_DEPTH)
            {
                wyLogError("The module '%s' is required through more than %u modules.", path, MAX_MODULE_DEPTH);
                wyResource::Release(factory, resource);
                return false;
            }
            LuaModuleResource* sub = (LuaModuleResource*)resource;
            chain.m_Paths[chain.m_Depth++] = path_hash;
            bool ok = RegisterSubModules(factory, context, sub->m_LuaModule, chain);
            --chain.m_Depth;
            if (!ok || wyScript::AddModule(context, &sub->m_LuaModule->m_Source, name ? name : "", resource,
                                           path_hash) != wyScript::RESULT_OK)
            {
                wyResource::Release(factory, resource);
                return false;
            }
        }
        return true;
    }

    bool RegisterSubModules(wyResource::HFactory factory, wyScript::Context* context, wyLuaWBX::LuaModule* module)
    {
        ModuleChain chain;
        chain.m_Depth = 0;
        return RegisterSubModules(factory, context, module, chain);
    }

    // ---- Animation callbacks ----

    void LuaAnimationStopped(Instance* instance, uint64 component_id, uint64 property_id, bool finished,
                             void* user_data1, void* user_data2)
    {
        ScriptInstance* si = (ScriptInstance*)user_data1;
        int reference = (int)(intptr_t)user_data2;
        lua_State* L = si->m_Script->m_LuaState;
        const int top = lua_gettop(L);
        if (finished)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
            wyScript::GetInstance(L);
            const int previous = lua_gettop(L);
            PushScriptInstance(L, si);
            wyScript::SetInstance(L);
            lua_pushvalue(L, previous - 1);
            PushScriptInstance(L, si);
            wyMessage::URL url;
            memset(&url, 0, sizeof(url));
            url.m_Socket = GetMessageSocket(GetCollection(instance));
            url.m_Path = GetIdentifier(instance);
            url.m_Fragment = component_id;
            wyScript::PushURL(L, url);
            wyScript::PushHash(L, property_id);
            wyScript::PCall(L, 3, 0);
            // The instance that was current before the callback is current again.
            wyScript::SetInstance(L);
            lua_pop(L, 1);
        }
        wyScript::Unref(L, LUA_REGISTRYINDEX, reference);
        WY_ASSERT(top == lua_gettop(L));
    }

    void LuaCurveRelease(wyEasing::Curve* curve)
    {
        lua_State* L = (lua_State*)curve->userdata1;
        int reference = (int)(intptr_t)curve->userdata2;
        if (L)
            wyScript::Unref(L, LUA_REGISTRYINDEX, reference);
        curve->vector = 0;
        curve->userdata1 = 0;
        curve->userdata2 = 0;
    }
}
