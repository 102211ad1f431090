// The records behind Script and ScriptInstance, shared by the script units
// (instances and user types, the "go" module, the script component).
#ifndef WY_GAMEOBJECT_SCRIPT_PRIVATE_H
#define WY_GAMEOBJECT_SCRIPT_PRIVATE_H

#include <script/script.h>
#include <script/script_kind.h>
#include <wylib/array.h>
#include <vectormath/easing.h>

#include "gameobject/gameobject_script.h"
#include "gameobject/properties.h"

namespace wyPropertiesWBX
{
    struct PropertyDeclarations;
}

namespace wyGameObject
{
    extern const char* const SCRIPT_TYPE_NAME;          // "GOScript"
    extern const char* const SCRIPT_INSTANCE_TYPE_NAME; // "GOScriptInstance"
    // A reference that holds nothing.
    const int NO_REFERENCE = LUA_NOREF;
    // Game object scripts' function names and texts for the script-kind kit.
    extern const wyScript::ScriptKind SCRIPT_KIND;

    struct Script
    {
        lua_State* m_LuaState;
        int m_FunctionReferences[SCRIPT_FUNCTION_COUNT];
        PropertySet m_PropertySet;          // the default layer of its instances
        wyLuaWBX::LuaModule* m_LuaModule;
        int m_InstanceReference;            // keeps its own userdata alive
    };

    struct ScriptInstance
    {
        Script* m_Script;
        Instance* m_Instance;
        int m_InstanceReference;
        int m_ScriptDataReference;          // the table behind the fields of `self`
        Properties* m_Properties;
        uint8 m_ComponentIndex;
        uint8 m_Update : 1;
    };

    struct ScriptWorld
    {
        wyArray<ScriptInstance*> m_Instances;
        int m_UpdateList;             // the script kit's copy of the update entries, or LUA_NOREF
        uint32 m_UpdateListReloads;   // ScriptReloadCount() when the copy was made
        uint8 m_UpdateListChanged : 1; // an instance came, went or joined the update since
        uint8 m_Updating;              // runs of the copy under way (one, or more when nested)
    };

    // Reloads of any script so far: a changed count means kept references
    // to script functions are stale.
    uint32 ScriptReloadCount();

    struct RunScriptParams
    {
        RunScriptParams() : m_UpdateContext(0) {}
        const UpdateContext* m_UpdateContext; // the frame's, or null outside update
    };

    // The script half's fillings of the register's seams: the script
    // component and property animation kinds, and the "go" module.
    Result RegisterBuiltInComponentTypes(wyResource::HFactory factory, Register* reg, wyScript::Context* script_context);
    Result InitializeScriptAPI(wyScript::Context* script_context);
    // The "scriptc" and "luac" resource kinds.
    wyResource::Result RegisterScriptResourceTypes(wyResource::HFactory factory, wyScript::Context* script_context,
                                                   ModuleContext* module_context);

    // Registers "GOScript" and "GOScriptInstance" with their meta functions.
    void RegisterScriptUserTypes(lua_State* L);

    // Runs one of init, final, update, on_reload: -1 when it raised, else 1
    // (also when the script lacks it).
    int RunScript(lua_State* L, Script* script, ScriptFunction function, ScriptInstance* script_instance,
                  const RunScriptParams& params);

    // The script instance at index, or null when it is none. Each instance
    // has a metatable of its own, so wyScript::IsUserType does not know it.
    ScriptInstance* ToScriptInstance(lua_State* L, int index);
    // Pushes a script instance's userdata, or its data table.
    void PushScriptInstance(lua_State* L, ScriptInstance* script_instance);
    void PushScriptData(lua_State* L, ScriptInstance* script_instance);

    // The declared property of id (an entry id or one of its element ids).
    bool FindPropertyName(const wyPropertiesWBX::PropertyDeclarations* decls, uint64 id, const char** name,
                          PropertyType* type, const uint64** element_ids, bool* is_element, uint32* element_index);
    // Writes the values of every declared property into the table at table_index.
    PropertyResult PropertiesToLuaTable(Instance* instance, Script* script, const Properties* properties,
                                        lua_State* L, int table_index);
    // The default layer's get callback: the script module's declarations.
    PropertyResult GetPropertyDefault(const Properties* properties, uintptr_t user_data, uint64 id,
                                      PropertyVar& out);

    // Stop callback of go.animate: words are the calling ScriptInstance and
    // the complete_function's reference, released in every case.
    void LuaAnimationStopped(Instance* instance, uint64 component_id, uint64 property_id, bool finished,
                             void* user_data1, void* user_data2);
    // Release callback of a vmath.vector curve: words are the Lua state and
    // the vector's reference (the instance that started it may be gone).
    void LuaCurveRelease(wyEasing::Curve* curve);
}

#endif
