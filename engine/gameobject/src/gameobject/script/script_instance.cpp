// Game object scripts and their instances: loading a script module into the
// shared Lua state, the "GOScript" and "GOScriptInstance" user types, the
// required modules of a script, and the callbacks that go.animate leaves in
// the animation world.
#include <stdio.h>
#include <string.h>

#include <gameobject/lua_module.wbx.h>
#include <resource/resource.h>
#include <script/script.h>
#include <script/script_kind.h>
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

    // The engine's Lua work here runs protected (through the script-kind
    // kit or wyScript::CallProtected), so running out of memory is an error line.
    const wyScript::ScriptKind SCRIPT_KIND = []() {
        wyScript::ScriptKind kind;
        kind.m_LogDomain = WY_LOG_DOMAIN;
        kind.m_FunctionNames = SCRIPT_FUNCTION_NAMES;
        kind.m_FunctionCount = SCRIPT_FUNCTION_COUNT;
        return kind;
    }();

    // Runs the module's chunk with script current and takes its six
    // functions into references (all NO_REFERENCE on entry, and again on failure).
    static bool LoadScript(Script* script, wyLuaWBX::LuaModule* module, int* references)
    {
        return wyScript::LoadFunctions(script->m_LuaState, SCRIPT_KIND, &module->m_Source, script->m_InstanceReference,
                                       references) == wyScript::LOAD_OK;
    }

    PropertyResult GetPropertyDefault(const Properties* properties, uintptr_t user_data, uint64 id,
                                      PropertyVar& out)
    {
        const Script* script = (const Script*)user_data;
        if (!script || !script->m_LuaModule)
            return PROPERTY_RESULT_NOT_FOUND;
        return GetPropertyFromDeclarations(properties, &script->m_LuaModule->m_Properties, id, out);
    }

    Script* NewScript(lua_State* L, wyLuaWBX::LuaModule* module)
    {
        WY_ASSERT(module != 0);
        wyScript::Object object;
        if (!wyScript::NewObject(L, wyScript::NewObjectParams("creating a script", SCRIPT_TYPE_NAME, sizeof(Script)),
                                 &object))
            return 0;
        Script* script = (Script*)object.m_Memory;
        script->m_LuaState = L;
        wyScript::ClearReferences(script->m_FunctionReferences, SCRIPT_FUNCTION_COUNT);
        script->m_PropertySet.m_GetPropertyCallback = GetPropertyDefault;
        script->m_PropertySet.m_UserData = (uintptr_t)script;
        script->m_LuaModule = module;
        script->m_InstanceReference = object.m_Self;
        if (!LoadScript(script, module, script->m_FunctionReferences))
        {
            DeleteScript(script);
            return 0;
        }
        return script;
    }

    void DeleteScript(Script* script)
    {
        lua_State* L = script->m_LuaState;
        // The userdata may be collected once its reference is gone: last.
        int references[SCRIPT_FUNCTION_COUNT + 1];
        memcpy(references, script->m_FunctionReferences, sizeof(script->m_FunctionReferences));
        references[SCRIPT_FUNCTION_COUNT] = script->m_InstanceReference;
        memset((void*)script, 0, sizeof(Script));
        wyScript::ClearReferences(script->m_FunctionReferences, SCRIPT_FUNCTION_COUNT);
        script->m_InstanceReference = NO_REFERENCE;
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, references, SCRIPT_FUNCTION_COUNT + 1, "deleting a script");
    }

    static uint32 g_ScriptReloads = 0;

    uint32 ScriptReloadCount()
    {
        return g_ScriptReloads;
    }

    bool ReloadScript(Script* script, wyLuaWBX::LuaModule* module)
    {
        WY_ASSERT(module != 0);
        int fresh[SCRIPT_FUNCTION_COUNT];
        wyScript::ClearReferences(fresh, SCRIPT_FUNCTION_COUNT);
        // The old module and functions stay until the new ones loaded, so a
        // failed reload leaves the running script as it was.
        if (!LoadScript(script, module, fresh))
            return false;
        wyScript::ReleaseReferences(script->m_LuaState, LUA_REGISTRYINDEX, script->m_FunctionReferences,
                                    SCRIPT_FUNCTION_COUNT, "reloading a script");
        memcpy(script->m_FunctionReferences, fresh, sizeof(fresh));
        ++g_ScriptReloads;
        script->m_LuaModule = module;
        return true;
    }

    wyLuaWBX::LuaModule* GetScriptModule(Script* script)
    {
        return script->m_LuaModule;
    }

    // ---- Script instances ----

    // Every instance has a metatable of its own whose __index and
    // __newindex are its data table: the virtual machine then reads and
    // writes self's fields without calling a function, interpreted or
    // compiled (the compiler loads the metatable from the userdata, it does
    // not guard its identity), and a key the table refuses raises at the
    // script's line, as a plain table would. The two come first, so that
    // the lookups on every field access find them at the head of their
    // chains; every instance's table has the same size and order, so one
    // compiled lookup serves them all.
    static const int INSTANCE_META_SIZE = 16;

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

    // The new userdata (on top) gets its metatable, reaching the data table.
    static void AttachMeta(lua_State* L, void*, const int* tables, void*)
    {
        lua_createtable(L, 0, INSTANCE_META_SIZE);
        lua_rawgeti(L, LUA_REGISTRYINDEX, tables[0]);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "__index");
        lua_setfield(L, -2, "__newindex");
        CopyInstanceMeta(L);
        lua_setmetatable(L, -2);
    }

    ScriptInstance* NewScriptInstance(Script* script, Instance* instance, uint8 component_index)
    {
        lua_State* L = script->m_LuaState;
        wyScript::NewObjectParams lua("creating a script instance", 0, sizeof(ScriptInstance));
        lua.m_TableCount = 1;
        lua.m_Prepare = AttachMeta;
        wyScript::Object object;
        if (!wyScript::NewObject(L, lua, &object))
            return 0;
        // The native parts come after the Lua ones, which are the ones that can fail.
        ScriptInstance* si = (ScriptInstance*)object.m_Memory;
        si->m_InstanceReference = object.m_Self;
        si->m_ScriptDataReference = object.m_Tables[0];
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

    void DeleteScriptInstance(ScriptInstance* si)
    {
        lua_State* L = si->m_Script->m_LuaState;
        // Callbacks first: they still need the instance's script.
        if (si->m_Instance)
            CancelAnimationCallbacksIfAny(GetCollection(si->m_Instance), si);
        int release[2] = {si->m_ScriptDataReference, si->m_InstanceReference};
        DeleteProperties(si->m_Properties);
        // A self the script still holds keeps its fields through its
        // metatable; self goes last.
        memset((void*)si, 0, sizeof(ScriptInstance));
        si->m_InstanceReference = NO_REFERENCE;
        si->m_ScriptDataReference = NO_REFERENCE;
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, release, 2, "releasing a script instance");
    }

    // ---- Meta functions ----

    static bool Script_IsValid(void* object)
    {
        return ((Script*)object)->m_LuaModule != 0;
    }

    static void ScriptInstance_GetURL(void* object, wyMessage::URL* url)
    {
        ScriptInstance* si = (ScriptInstance*)object;
        if (!si->m_Instance)
            return;
        url->m_Socket = GetMessageSocket(GetCollection(si->m_Instance));
        url->m_Path = GetIdentifier(si->m_Instance);
        uint64 fragment = 0;
        if (GetComponentId(si->m_Instance, si->m_ComponentIndex, &fragment) == RESULT_OK)
            url->m_Fragment = fragment;
    }

    static void* ScriptInstance_GetUserData(void* object)
    {
        return ((ScriptInstance*)object)->m_Instance;
    }

    static uint64 ScriptInstance_ResolvePath(void* object, const char* path, uint32 length)
    {
        ScriptInstance* si = (ScriptInstance*)object;
        if (!si->m_Instance)
            return wyHashBuffer64(path, length);
        if (length > 0)
            return GetAbsoluteIdentifier(si->m_Instance, path, length);
        return GetIdentifier(si->m_Instance);
    }

    static bool ScriptInstance_IsValid(void* object)
    {
        return ((ScriptInstance*)object)->m_Instance != 0;
    }

    void RegisterScriptUserTypes(lua_State* L)
    {
        static const wyScript::ObjectType script_type = {SCRIPT_TYPE_NAME, 0, 0, 0, 0, 0, 0, Script_IsValid, 0};
        // No __index: instances get the shared metatable made from this one.
        static const wyScript::ObjectType instance_type = {
            SCRIPT_INSTANCE_TYPE_NAME, sizeof(ScriptInstance),      "GameObject",
            0,                         0,                           ScriptInstance_GetURL,
            ScriptInstance_ResolvePath, ScriptInstance_IsValid,     ScriptInstance_GetUserData};
        wyScript::RegisterObjectType(L, script_type);
        wyScript::RegisterObjectType(L, instance_type);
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

    struct StoppedArguments
    {
        Instance* m_Instance;
        uint64 m_ComponentId;
        uint64 m_PropertyId;
    };

    // The complete function's url and property after self.
    static int PushStoppedArguments(lua_State* L, void* user_data)
    {
        const StoppedArguments* args = (const StoppedArguments*)user_data;
        wyMessage::URL url;
        memset(&url, 0, sizeof(url));
        url.m_Socket = GetMessageSocket(GetCollection(args->m_Instance));
        url.m_Path = GetIdentifier(args->m_Instance);
        url.m_Fragment = args->m_ComponentId;
        wyScript::PushURL(L, url);
        wyScript::PushHash(L, args->m_PropertyId);
        return 2;
    }

    void LuaAnimationStopped(Instance* instance, uint64 component_id, uint64 property_id, bool finished,
                             void* user_data1, void* user_data2)
    {
        ScriptInstance* si = (ScriptInstance*)user_data1;
        int reference = (int)(intptr_t)user_data2;
        lua_State* L = si->m_Script->m_LuaState;
        if (finished)
        {
            StoppedArguments args = {instance, component_id, property_id};
            wyScript::CallbackParams params;
            params.m_Kind = &SCRIPT_KIND;
            params.m_What = "running an animation callback";
            params.m_Self = si->m_InstanceReference;
            params.m_Function = reference;
            params.m_PushArguments = PushStoppedArguments;
            params.m_PushArgumentsUserData = &args;
            // The instance that was current before the callback is current again.
            params.m_RestoreCurrent = true;
            wyScript::RunCallback(L, params);
        }
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, &reference, 1, "releasing an animation callback");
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
