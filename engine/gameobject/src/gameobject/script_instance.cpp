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
#include "gameobject_private.h"
#include "gameobject_script_private.h"

namespace wyGameObject
{
    // Both names are registry keys. RegisterScriptUserTypes passes them to the user type
    // registration, and luaL_getmetatable looks the metatables up by the same strings, so the two
    // sides must agree.
    const char* const SCRIPT_TYPE_NAME = "GOScript";
    const char* const SCRIPT_INSTANCE_TYPE_NAME = "GOScriptInstance";
    // Key of the mark in an instance's own metatable: a light userdata, so
    // that the type check of every go.* call hashes no string.
    static const char SCRIPT_INSTANCE_MARK = 0;
    // Indexed in step with a script's function references: entry i is the global that LoadScript
    // reads into references[i], so with this order "update" lands in slot 2. Code that uses the
    // slots depends on the order.
    const char* const SCRIPT_FUNCTION_NAMES[SCRIPT_FUNCTION_COUNT] = {
        "init", "final", "update", "on_message", "on_input", "on_reload",
    };
    const char* const TYPE_NAMES[PROPERTY_TYPE_COUNT] = {
        "number", "hash", "msg.url", "vmath.vector3", "vmath.vector4", "vmath.quat", "boolean",
    };

    // Globals are read and written raw: a script may have put metamethods
    // on the globals table, and nothing here runs protected.
    static void RawGetGlobal(lua_State* L, const char* name)
    {
        lua_pushstring(L, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
    }

    // Assigns nil with a raw set, so a __newindex that a script put on the globals table does not
    // run.
    static void RawClearGlobal(lua_State* L, const char* name)
    {
        lua_pushstring(L, name);
        lua_pushnil(L);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }

    // Gives back the registry references held in an array of SCRIPT_FUNCTION_COUNT entries.
    // Released entries are set to NO_REFERENCE, so a second call on the same array does nothing
    // and a partly filled array is fine.
    static void ReleaseReferences(lua_State* L, int* references)
    {
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
        {
            if (references[i] != NO_REFERENCE)
                wyScript::Unref(L, LUA_REGISTRYINDEX, references[i]);
            references[i] = NO_REFERENCE;
        }
    }

    // Runs the module's chunk with script current and takes its six
    // functions into references (all NO_REFERENCE on entry). On failure the
    // references taken are released again. The globals are cleared in every
    // case, so the next script loaded into the shared state does not see them.
    static bool LoadScript(Script* script, wyLuaWBX::LuaModule* module, int* references)
    {
        // The stack height is taken first because each way out must leave the shared state's stack
        // as it was found; the assert at the end checks this for the path that ran the chunk.
        lua_State* L = script->m_LuaState;
        const int top = lua_gettop(L);
        if (wyScript::LuaLoad(L, &module->m_Source) != 0)
        {
            wyLogError("Error running script: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            return false;
        }
        // The chunk runs with the script's own userdata as the current instance, so the caller
        // must already have taken m_InstanceReference. SetInstance pops the value it installs.
        lua_rawgeti(L, LUA_REGISTRYINDEX, script->m_InstanceReference);
        wyScript::SetInstance(L);
        bool ok = wyScript::PCall(L, 0, 0) == 0;
        if (ok)
        {
            // A global that is not a function marks the load as failed, but the loop goes on, so
            // one load reports each wrongly typed name. A missing global is nil and simply leaves
            // its slot at NO_REFERENCE.
            for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            {
                RawGetGlobal(L, SCRIPT_FUNCTION_NAMES[i]);
                if (lua_isfunction(L, -1))
                {
                    // Ref pops the function it stores, which is why this branch skips the lua_pop
                    // at the end of the loop body.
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
        // The current instance is set back to nil whether or not the chunk succeeded, so later
        // code in the shared state does not see this script as current.
        lua_pushnil(L);
        wyScript::SetInstance(L);
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            RawClearGlobal(L, SCRIPT_FUNCTION_NAMES[i]);
        if (!ok)
            ReleaseReferences(L, references);
        WY_ASSERT(top == lua_gettop(L));
        return ok;
    }

    // Lookup behind the default layer of a script's instances. user_data is the Script itself and
    // the declarations are read through its m_LuaModule at call time, so after ReloadScript
    // existing instances get the new module's defaults without their property sets being touched.
    // A deleted script has no module and answers NOT_FOUND.
    PropertyResult GetPropertyDefault(const Properties* properties, uintptr_t user_data, uint64 id,
                                      PropertyVar& out)
    {
        const Script* script = (const Script*)user_data;
        if (!script || !script->m_LuaModule)
            return PROPERTY_RESULT_NOT_FOUND;
        return GetPropertyFromDeclarations(properties, &script->m_LuaModule->m_Properties, id, out);
    }

    // Creates the script as a Lua userdata kept alive by a registry reference, then runs its
    // module through LoadScript. Returns 0 when loading fails, with the userdata already let go.
    // The module is stored as a pointer and not copied, so it must outlive the script or be
    // replaced through ReloadScript.
    Script* NewScript(lua_State* L, wyLuaWBX::LuaModule* module)
    {
        WY_ASSERT(module != 0);
        const int top = lua_gettop(L);
        Script* script = (Script*)lua_newuserdata(L, sizeof(Script));
        memset((void*)script, 0, sizeof(Script));
        script->m_LuaState = L;
        // NO_REFERENCE has to be written explicitly after the memset, because ReleaseReferences
        // compares against it and LoadScript expects empty slots on entry.
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = NO_REFERENCE;
        script->m_PropertySet.m_GetPropertyCallback = GetPropertyDefault;
        script->m_PropertySet.m_UserData = (uintptr_t)script;
        script->m_LuaModule = module;
        luaL_getmetatable(L, SCRIPT_TYPE_NAME);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        // The reference must exist before LoadScript, which fetches the userdata through it. It is
        // also what keeps the memory behind the returned pointer alive once the stack copy is
        // popped.
        script->m_InstanceReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
        if (!LoadScript(script, module, script->m_FunctionReferences))
        {
            DeleteScript(script);
            WY_ASSERT(top == lua_gettop(L));
            return 0;
        }
        WY_ASSERT(top == lua_gettop(L));
        return script;
    }

    // Releases the functions, blanks the struct and drops the registry reference. Lua code that
    // still holds the userdata then finds m_LuaModule null, so Script_IsValid reports false for
    // it.
    void DeleteScript(Script* script)
    {
        // The Lua state and the self reference are copied to locals because the memset below wipes
        // the fields they come from.
        lua_State* L = script->m_LuaState;
        ReleaseReferences(L, script->m_FunctionReferences);
        int self = script->m_InstanceReference;
        memset((void*)script, 0, sizeof(Script));
        for (uint32 i = 0; i < SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = NO_REFERENCE;
        script->m_InstanceReference = NO_REFERENCE;
        // The userdata may be collected once its reference is gone: last.
        if (self != NO_REFERENCE)
            wyScript::Unref(L, LUA_REGISTRYINDEX, self);
    }

    // Swaps in the functions and module of a newly loaded chunk while keeping the same Script and
    // userdata, so pointers held by script instances stay valid. The chunk runs again, so its
    // top-level side effects happen again too, even when the reload then fails.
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
        // The old references go before the array is overwritten; otherwise their registry slots
        // would leak. The memcpy then hands ownership of the fresh references to the script, so
        // they must not be released here.
        ReleaseReferences(script->m_LuaState, script->m_FunctionReferences);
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
    // Only the addresses of these statics serve as keys, their value is not read. Light userdata
    // keys made from distinct objects cannot clash with each other or with string keys.
    static const char SCRIPT_INSTANCE_DATA = 0;

    // The type's meta functions and the mark, copied into the table on top.
    static void CopyInstanceMeta(lua_State* L)
    {
        // Expects the target table on top and leaves it there. The type's metatable sits above it
        // during the copy, with raw sets reaching the target at index -5.
        luaL_getmetatable(L, SCRIPT_INSTANCE_TYPE_NAME);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            // lua_next needs the original key to continue, so a copy of the key is slid under the
            // value and the raw set consumes that pair: key, value becomes key, key, value, then
            // key.
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -5);
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_MARK);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }

    // Pushes the shared metatable, building it on first use and caching it in the registry.
    // Exactly one value is left on the stack in either case.
    static void PushSharedInstanceMeta(lua_State* L)
    {
        lua_pushlightuserdata(L, (void*)&SHARED_INSTANCE_META);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1))
            return;
        lua_pop(L, 1);
        lua_newtable(L);
        CopyInstanceMeta(L);
        // The map holds strong references to instances and their data tables. An entry therefore
        // keeps both alive until DeleteScriptInstance removes it.
        lua_newtable(L);
        lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_DATA);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        int loaded = luaL_loadbuffer(L, SHARED_INSTANCE_META_SOURCE, strlen(SHARED_INSTANCE_META_SOURCE), "=go");
        WY_ASSERT(loaded == 0);
        (void)loaded;
        // Puts the chunk below the map so that the map becomes its single argument, the "..." in
        // the source. The two closures come back with __newindex's function on top, hence the
        // order of the setfield calls, which replace any copied entries of those names.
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

    // Property path resolver: tries the script library's resolver for the Lua state passed as user
    // data, and falls back to hashing the path text as given.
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

    // Builds the userdata, its data table and its property layers. Two registry references, to the
    // userdata and to the data table, are held until DeleteScriptInstance. The script must outlive
    // the instance, since deletion reads the Lua state through m_Script.
    ScriptInstance* NewScriptInstance(Script* script, Instance* instance, uint8 component_index)
    {
        lua_State* L = script->m_LuaState;
        const int top = lua_gettop(L);
        ScriptInstance* si = (ScriptInstance*)lua_newuserdata(L, sizeof(ScriptInstance));
        memset((void*)si, 0, sizeof(ScriptInstance));
        si->m_InstanceReference = NO_REFERENCE;
        si->m_ScriptDataReference = NO_REFERENCE;
        si->m_Script = script;
        lua_pushvalue(L, -1);
        si->m_InstanceReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        PushSharedInstanceMeta(L);
        lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_DATA);
        lua_rawget(L, -2);
        // The stack is userdata, data, metatable, map. Each push shifts the offsets by one, so the
        // first -4 picks the userdata and the second picks the data table, giving map[userdata] =
        // data.
        lua_pushvalue(L, -4);
        lua_pushvalue(L, -4);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        lua_setmetatable(L, -3);
        si->m_ScriptDataReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        si->m_Instance = instance;
        si->m_ComponentIndex = component_index;
        NewPropertiesParams params;
        params.m_ResolvePathCallback = ScriptResolvePath;
        params.m_ResolvePathUserData = (uintptr_t)L;
        params.m_GetURLCallback = ScriptGetURL;
        si->m_Properties = NewProperties(params);
        // The set carries the Script pointer as its user data, so defaults come from
        // GetPropertyDefault and are shared by the script's instances, not copied into each one.
        SetPropertySet(si->m_Properties, PROPERTY_LAYER_DEFAULT, script->m_PropertySet);
        lua_pop(L, 1);
        WY_ASSERT(top == lua_gettop(L));
        return si;
    }

    // Cancels pending animation callbacks, detaches the userdata from the shared map and then
    // releases both references. The userdata may live on in Lua variables, but with m_Instance
    // null it counts as invalid.
    void DeleteScriptInstance(ScriptInstance* si)
    {
        lua_State* L = si->m_Script->m_LuaState;
        // Callbacks first: they still need the instance's script.
        if (si->m_Instance)
            CancelAnimationCallbacksIfAny(si->m_Instance->m_Collection, si);
        // Copied out before the memset, which would otherwise lose the reference numbers needed to
        // release the registry slots.
        int self = si->m_InstanceReference;
        int data = si->m_ScriptDataReference;
        DeleteProperties(si->m_Properties);
        // A self the script still holds keeps its fields: it gets a
        // metatable of its own, and the shared map lets go of it.
        if (data != NO_REFERENCE && self != NO_REFERENCE)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, self);
            // The private metatable gets the same meta functions and mark, so ToScriptInstance
            // still recognises the object. Its __index and __newindex are the data table itself,
            // which needs no map lookup.
            lua_newtable(L);
            CopyInstanceMeta(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, data);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, "__index");
            lua_setfield(L, -2, "__newindex");
            lua_setmetatable(L, -2);
            PushSharedInstanceMeta(L);
            lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_DATA);
            lua_rawget(L, -2);
            // Setting the entry to nil removes it from the map. Without this the map's strong key
            // would keep the userdata and its data from being collected, even after both
            // references are gone.
            lua_pushvalue(L, -3);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 3);
        }
        // The registry reference still pins the userdata at this point, so writing to it is valid.
        // The references are released afterwards, the userdata's last.
        memset((void*)si, 0, sizeof(ScriptInstance));
        si->m_InstanceReference = NO_REFERENCE;
        si->m_ScriptDataReference = NO_REFERENCE;
        if (data != NO_REFERENCE)
            wyScript::Unref(L, LUA_REGISTRYINDEX, data);
        if (self != NO_REFERENCE)
            wyScript::Unref(L, LUA_REGISTRYINDEX, self);
    }

    // ---- "GOScript" meta functions ----

    static int Script_GetURL(lua_State* L)
    {
        // A script chunk being loaded belongs to no game object, so its URL is the zeroed one.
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

    // Reports validity from m_LuaModule, which NewScript sets and DeleteScript clears.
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

    // Wipes the memory on collection. It releases no references or properties; that is
    // DeleteScriptInstance's work, and the registry reference keeps a live instance from being
    // collected before it.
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
        // A deleted instance has a null m_Instance and yields the empty URL. For a live one the
        // fragment stays 0 when the component has no id to be found.
        if (si->m_Instance)
        {
            url.m_Socket = GetMessageSocket(si->m_Instance->m_Collection);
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

    // Three cases: a deleted instance hashes the path as plain text, a non-empty path is resolved
    // relative to the game object, and an empty path gives the object's own identifier.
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

    // Must run on a Lua state before the first NewScript or NewScriptInstance there, as both look
    // up the metatables registered here by name.
    void RegisterScriptUserTypes(lua_State* L)
    {
        wyScript::RegisterUserType(L, SCRIPT_TYPE_NAME, 0, SCRIPT_META);
        wyScript::RegisterUserType(L, SCRIPT_INSTANCE_TYPE_NAME, 0, SCRIPT_INSTANCE_META);
    }

    // Returns the instance at index, or 0 for a value of another kind, without raising an error.
    // It tests for the mark, not for one particular metatable, because a deleted instance has its
    // own. The result can therefore be an instance whose m_Instance is null.
    ScriptInstance* ToScriptInstance(lua_State* L, int index)
    {
        const int top = lua_gettop(L);
        if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
            return 0;
        lua_pushlightuserdata(L, (void*)&SCRIPT_INSTANCE_MARK);
        lua_rawget(L, -2);
        bool same = lua_toboolean(L, -1) != 0;
        // The stack is restored before index is used again: a negative index would otherwise count
        // from the pushed metatable and mark.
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

    // Walks the modules depth first and adds a module after those it requires. Names and resource
    // paths are parallel arrays, so three names with two files is an error, while extra resources
    // are ignored.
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
            // Get took a reference on the resource, so a skipped module must give it back. If A
            // requires B and B requires A, the chain is A, B when A comes up again, and that
            // second A is skipped.
            if (wyScript::ModuleLoaded(context, path_hash) || InChain(chain, path_hash))
            {
                wyResource::Release(factory, resource);
                continue;
            }
            // Checked before the push, so m_Depth stays within m_Paths and the deepest index
            // written is MAX_MODULE_DEPTH - 1.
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
            // On success the resource is handed to the script context along with the module and is
            // not released here. On failure this level releases its own; modules added earlier
            // stay registered.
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
        // user_data1 is the script instance and user_data2 the registry reference of the Lua
        // callback, stored as an integer in a pointer.
        ScriptInstance* si = (ScriptInstance*)user_data1;
        int reference = (int)(intptr_t)user_data2;
        lua_State* L = si->m_Script->m_LuaState;
        const int top = lua_gettop(L);
        // A stopped but unfinished animation skips the call, yet its reference is still released
        // below, so it must be handled once per animation.
        if (finished)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
            wyScript::GetInstance(L);
            const int previous = lua_gettop(L);
            PushScriptInstance(L, si);
            wyScript::SetInstance(L);
            // The stack holds the callback at previous - 1 and the formerly current instance at
            // previous. With an empty stack on entry these are 1 and 2, so the callback is copied
            // from 1 and the instance stays at 2 for restoring.
            lua_pushvalue(L, previous - 1);
            PushScriptInstance(L, si);
            wyMessage::URL url;
            memset(&url, 0, sizeof(url));
            url.m_Socket = GetMessageSocket(instance->m_Collection);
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

    // Releases the Lua reference behind a custom easing curve. Clearing the fields makes a second
    // call harmless, since a null state skips the Unref.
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
