// wyGameObject scripts: the loaded game object script (Script, the object of
// a "scriptc" resource), the per-component script instance that scripts see
// as `self` (ScriptInstance), the Lua user types "GOScript" and
// "GOScriptInstance", the "go" module, and the script component kind that
// runs init, update, on_message, on_input, on_reload and final.
//
// What it does not do: decode script files (the "scriptc" resource kind does)
// or own the script context (the engine does). All scripts of the game object
// world share the Lua state of one script context.
//
// Threads: main thread only. Limits: a collection holds at most 1024 script
// components (SCRIPT_WORLD_CAPACITY); required modules nest at most 64 deep.
#ifndef WY_GAMEOBJECT_SCRIPT_H
#define WY_GAMEOBJECT_SCRIPT_H

#include <stdint.h>

#include <wylib/array.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>

#include "gameobject/gameobject.h"

struct lua_State;

namespace wyScript
{
    struct Context;
}

namespace wyLuaWBX
{
    struct LuaModule;
}

namespace wyGameObject
{
    struct Script;
    struct ScriptInstance;

    enum ScriptFunction
    {
        SCRIPT_FUNCTION_INIT = 0,
        SCRIPT_FUNCTION_FINAL = 1,
        SCRIPT_FUNCTION_UPDATE = 2,
        SCRIPT_FUNCTION_ONMESSAGE = 3,
        SCRIPT_FUNCTION_ONINPUT = 4,
        SCRIPT_FUNCTION_ONRELOAD = 5,
        SCRIPT_FUNCTION_COUNT = 6,
    };

    // The global names of the script functions, by ScriptFunction.
    extern const char* const SCRIPT_FUNCTION_NAMES[SCRIPT_FUNCTION_COUNT];
    // Script-side names of the property types, by PropertyType.
    extern const char* const TYPE_NAMES[PROPERTY_TYPE_COUNT];

    // The object of a "luac" resource.
    struct LuaModuleResource
    {
        wyLuaWBX::LuaModule* m_LuaModule; // owned
    };

    // Script components one collection holds.
    const uint32 SCRIPT_WORLD_CAPACITY = 1024;
    // Deepest chain of required modules RegisterSubModules follows.
    const uint32 MAX_MODULE_DEPTH = 64;

    // The context of the "luac" resource kind: every script context that
    // loads Lua modules.
    struct ModuleContext
    {
        wyArray<wyScript::Context*> m_ScriptContexts;
    };

    // Registers the game object resource kinds ("goc", "scriptc", "luac",
    // "collectionc", "animc") with the factory; the first non-zero result, else 0.
    wyResource::Result RegisterResourceTypes(wyResource::HFactory factory, Register* reg,
                                             wyScript::Context* script_context, ModuleContext* module_context);
    // Registers the built-in component kinds (script component, property
    // animation); RegisterResourceTypes must have run. The first failure, else RESULT_OK.
    Result RegisterComponentTypes(wyResource::HFactory factory, Register* reg, wyScript::Context* script_context);
    // Installs the game object script API in a script context; RESULT_OK or the failure.
    Result Initialize(wyScript::Context* script_context);

    // Gives every script component ("scriptc") of the instance its own layer
    // built from a serialised property table; false (logged, naming name) on
    // the first failure.
    bool SetScriptPropertiesFromBuffer(Instance* instance, const char* name, const uint8* buffer, uint32 size);

    // Layers over a serialised Lua table (size 0 leaves *user_data as it is).
    PropertyResult CreatePropertySetUserDataLua(wyScript::Context* context, const uint8* buffer, uint32 size,
                                                uintptr_t* user_data);
    void DestroyPropertySetUserDataLua(uintptr_t user_data);
    PropertyResult GetPropertyCallbackLua(const Properties* properties, uintptr_t user_data, uint64 id,
                                          PropertyVar& out);

    // Lua values and property values.
    PropertyResult LuaToVar(lua_State* L, int index, PropertyVar& out);
    void LuaPushVar(lua_State* L, const PropertyVar& var);

    // Registers the user types and the module "go" in the context's Lua
    // state; the stack is unchanged. Once per script context.
    void InitializeScript(wyScript::Context* context);

    // Loads module (kept, not owned) as a new script: its chunk runs once
    // with the script current, and its six global functions are taken and
    // cleared. Null when it does not load or run, or a global of those names
    // is no function (logged). The stack is unchanged.
    Script* NewScript(lua_State* L, wyLuaWBX::LuaModule* module);
    // Releases the script's references (the module is the caller's to free).
    void DeleteScript(Script* script);
    // Loads module in place of the script's own. On success the script runs
    // the new functions and holds module; on failure it keeps its old module
    // and functions unchanged. True on success.
    bool ReloadScript(Script* script, wyLuaWBX::LuaModule* module);
    // The module the script was last loaded from.
    wyLuaWBX::LuaModule* GetScriptModule(Script* script);

    // A new `self` of component component_index of instance, running script.
    ScriptInstance* NewScriptInstance(Script* script, Instance* instance, uint8 component_index);
    // Drops its animation callbacks and its references; the Lua collector
    // frees the userdata later, which then answers "__is_valid" with false.
    void DeleteScriptInstance(ScriptInstance* script_instance);

    // Adds every module that module requires (depth first, the ones the
    // context knows skipped, a cycle's repeat skipped) to the context;
    // false when one could not be loaded (logged by the factory).
    bool RegisterSubModules(wyResource::HFactory factory, wyScript::Context* context, wyLuaWBX::LuaModule* module);

    // For script modules of component kinds: resolves the URL argument at
    // index against the calling script, finds its component in collection
    // and writes its user data (0 when its kind keeps none), and when given,
    // the resolved URL and the kind's world. With extension, the component
    // must be of that resource type. Raises a Lua error on any failure.
    void GetComponentUserDataFromLua(lua_State* L, int index, Collection* collection, const char* extension,
                                     uintptr_t* user_data, wyMessage::URL* url, void** world);
    // The game object of the calling script, or null when the current
    // script instance is no "GOScriptInstance".
    Instance* GetInstanceFromLua(lua_State* L);

    // The script component kind "scriptc" (priority 200, user data, reads
    // and writes transforms) over the script context, keyed by resource_type.
    ComponentType GetScriptComponentType(wyResource::ResourceType resource_type, wyScript::Context* context);
}

#endif
