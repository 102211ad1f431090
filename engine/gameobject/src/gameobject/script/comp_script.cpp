// The script component: one script instance per component, whose callbacks
// call the script's init, update, on_message, on_input, on_reload and final
// with `self`, and whose declared properties other scripts and property
// animation read and write by id.
#include <string.h>

#include <gameobject/lua_module.wbx.h>
#include <gameobject/properties.wbx.h>
#include <script/script.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/animation.h"
#include "gameobject/script/gameobject_script_private.h"

namespace wyGameObject
{
    using namespace Vectormath::Aos;

    struct RunArgs
    {
        Script* m_Script;
        ScriptFunction m_Function;
        ScriptInstance* m_Instance;
        const RunScriptParams* m_Params;
        int m_Status;
    };

    static void RunScriptBody(lua_State* L, RunArgs* args)
    {
        const RunScriptParams& params = *args->m_Params;
        const ScriptFunction function = args->m_Function;
        ScriptInstance* si = args->m_Instance;
        const int reference = args->m_Script->m_FunctionReferences[function];
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        PushScriptInstance(L, si);
        lua_pushvalue(L, -1);
        wyScript::SetInstance(L);
        int nargs = 1;
        if (function == SCRIPT_FUNCTION_UPDATE)
        {
            lua_pushnumber(L, params.m_UpdateContext ? params.m_UpdateContext->m_DT : 0.0f);
            nargs = 2;
        }
        else if (function == SCRIPT_FUNCTION_INIT)
        {
            lua_pushvalue(L, -1);
            nargs = 2;
        }
        args->m_Status = wyScript::PCall(L, nargs, 0);
        lua_pushnil(L);
        wyScript::SetInstance(L);
        WY_ASSERT(top == lua_gettop(L));
    }

    int RunScript(lua_State* L, Script* script, ScriptFunction function, ScriptInstance* si,
                  const RunScriptParams& params)
    {
        WY_PROFILE("Script", "RunScript");
        if (script->m_FunctionReferences[function] == NO_REFERENCE)
            return 1;
        RunArgs args = {script, function, si, &params, -1};
        if (wyScript::CallProtected<RunArgs, RunScriptBody>(L, "running a script", &args) != 0)
        {
            wyScript::ClearInstanceProtected(L);
            return -1;
        }
        return args.m_Status == 0 ? 1 : -1;
    }

    // ---- Declared properties ----

    typedef wyWBX::RepeatedField<wyPropertiesWBX::PropertyDeclarationEntry> EntryList;

    static const wyPropertiesWBX::PropertyDeclarationEntry* Find(const EntryList& list, uint64 id)
    {
        for (uint32 i = 0; i < list.m_ArrayCount; ++i)
            if (list.m_Data[i].m_Id == id)
                return &list.m_Data[i];
        return 0;
    }

    static bool Found(const wyPropertiesWBX::PropertyDeclarationEntry* e, PropertyType t, const char** name,
                      PropertyType* type, const uint64** element_ids, bool* is_element)
    {
        *name = e->m_Key;
        *type = t;
        *element_ids = e->m_ElementIds.m_Data;
        *is_element = false;
        return true;
    }

    bool FindPropertyName(const wyPropertiesWBX::PropertyDeclarations* decls, uint64 id, const char** name,
                          PropertyType* type, const uint64** element_ids, bool* is_element, uint32* element_index)
    {
        const wyPropertiesWBX::PropertyDeclarationEntry* e;
        if ((e = Find(decls->m_BoolEntries, id)))
            return Found(e, PROPERTY_TYPE_BOOLEAN, name, type, element_ids, is_element);
        if ((e = Find(decls->m_NumberEntries, id)))
            return Found(e, PROPERTY_TYPE_NUMBER, name, type, element_ids, is_element);
        if ((e = Find(decls->m_HashEntries, id)))
            return Found(e, PROPERTY_TYPE_HASH, name, type, element_ids, is_element);
        if ((e = Find(decls->m_UrlEntries, id)))
            return Found(e, PROPERTY_TYPE_URL, name, type, element_ids, is_element);
        struct VectorList
        {
            const EntryList* m_List;
            PropertyType m_Type;
        } vectors[] = {
            {&decls->m_Vector3Entries, PROPERTY_TYPE_VECTOR3},
            {&decls->m_Vector4Entries, PROPERTY_TYPE_VECTOR4},
            {&decls->m_QuatEntries, PROPERTY_TYPE_QUAT},
        };
        for (const VectorList& v : vectors)
        {
            if ((e = Find(*v.m_List, id)))
                return Found(e, v.m_Type, name, type, element_ids, is_element);
            for (uint32 i = 0; i < v.m_List->m_ArrayCount; ++i)
            {
                const wyPropertiesWBX::PropertyDeclarationEntry& entry = v.m_List->m_Data[i];
                for (uint32 k = 0; k < entry.m_ElementIds.m_ArrayCount && k < 4; ++k)
                {
                    if (entry.m_ElementIds.m_Data[k] != id)
                        continue;
                    Found(&entry, v.m_Type, name, type, element_ids, is_element);
                    *is_element = true;
                    *element_index = k;
                    return true;
                }
            }
        }
        return false;
    }

    PropertyResult PropertiesToLuaTable(Instance*, Script* script, const Properties* properties, lua_State* L,
                                        int table_index)
    {
        const wyPropertiesWBX::PropertyDeclarations& decls = script->m_LuaModule->m_Properties;
        table_index = table_index < 0 ? lua_gettop(L) + table_index + 1 : table_index;
        const struct
        {
            const EntryList* m_List;
            PropertyType m_Type;
        } lists[] = {
            {&decls.m_NumberEntries, PROPERTY_TYPE_NUMBER}, {&decls.m_HashEntries, PROPERTY_TYPE_HASH},
            {&decls.m_UrlEntries, PROPERTY_TYPE_URL},       {&decls.m_Vector3Entries, PROPERTY_TYPE_VECTOR3},
            {&decls.m_Vector4Entries, PROPERTY_TYPE_VECTOR4}, {&decls.m_QuatEntries, PROPERTY_TYPE_QUAT},
            {&decls.m_BoolEntries, PROPERTY_TYPE_BOOLEAN},
        };
        for (const auto& list : lists)
        {
            for (uint32 i = 0; i < list.m_List->m_ArrayCount; ++i)
            {
                const wyPropertiesWBX::PropertyDeclarationEntry& entry = list.m_List->m_Data[i];
                PropertyVar var;
                PropertyResult r = GetProperty(properties, entry.m_Id, var);
                if (r != PROPERTY_RESULT_OK)
                    return r;
                const char* key = entry.m_Key ? entry.m_Key : "";
                if (var.m_Type != list.m_Type)
                {
                    wyLogError("The property '%s' must be of type '%s'.", key, TYPE_NAMES[list.m_Type]);
                    return PROPERTY_RESULT_TYPE_MISMATCH;
                }
                lua_pushstring(L, key);
                LuaPushVar(L, var);
                lua_rawset(L, table_index);
            }
        }
        return PROPERTY_RESULT_OK;
    }

    // ---- The kind's callbacks ----

    static lua_State* StateOf(void* context)
    {
        return wyScript::GetLuaState((wyScript::Context*)context);
    }

    static CreateResult NewWorld(const ComponentNewWorldParams& params)
    {
        if (!params.m_World)
            return CREATE_RESULT_UNKNOWN_ERROR;
        ScriptWorld* world = new ScriptWorld;
        world->m_Instances.SetCapacity(SCRIPT_WORLD_CAPACITY);
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    static CreateResult DeleteWorld(const ComponentDeleteWorldParams& params)
    {
        if (!params.m_World)
            return CREATE_RESULT_UNKNOWN_ERROR;
        delete (ScriptWorld*)params.m_World;
        return CREATE_RESULT_OK;
    }

    static CreateResult Create(const ComponentCreateParams& params)
    {
        ScriptWorld* world = (ScriptWorld*)params.m_World;
        if (world->m_Instances.Full())
        {
            wyLogError("Could not create script component, out of resources.");
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        ScriptInstance* si = NewScriptInstance((Script*)params.m_Resource, params.m_Instance, params.m_ComponentIndex);
        if (!si)
        {
            wyLogError("Could not create script component, out of memory.");
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        SetPropertySet(si->m_Properties, PROPERTY_LAYER_PROTOTYPE, params.m_PropertySet);
        world->m_Instances.Push(si);
        *params.m_UserData = (uintptr_t)si;
        return CREATE_RESULT_OK;
    }

    static CreateResult Destroy(const ComponentDestroyParams& params)
    {
        ScriptWorld* world = (ScriptWorld*)params.m_World;
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
        {
            if (world->m_Instances[i] == si)
            {
                world->m_Instances.EraseSwap(i);
                break;
            }
        }
        DeleteScriptInstance(si);
        return CREATE_RESULT_OK;
    }

    static CreateResult RunOne(const ComponentDestroyParams& params, ScriptFunction function)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        RunScriptParams run;
        int r = RunScript(StateOf(params.m_Context), si->m_Script, function, si, run);
        return r < 0 ? CREATE_RESULT_UNKNOWN_ERROR : CREATE_RESULT_OK;
    }

    static CreateResult Init(const ComponentInitParams& params) { return RunOne(params, SCRIPT_FUNCTION_INIT); }
    static CreateResult Final(const ComponentFinalParams& params) { return RunOne(params, SCRIPT_FUNCTION_FINAL); }

    static CreateResult AddToUpdate(const ComponentAddToUpdateParams& params)
    {
        ((ScriptInstance*)*params.m_UserData)->m_Update = 1;
        return CREATE_RESULT_OK;
    }

    static UpdateResult Update(const ComponentsUpdateParams& params)
    {
        ScriptWorld* world = (ScriptWorld*)params.m_World;
        lua_State* L = StateOf(params.m_Context);
        RunScriptParams run;
        run.m_UpdateContext = params.m_UpdateContext;
        UpdateResult result = UPDATE_RESULT_OK;
        // Instances created during the pass wait for the next frame.
        const uint32 count = world->m_Instances.Size();
        for (uint32 i = 0; i < count && i < world->m_Instances.Size(); ++i)
        {
            ScriptInstance* si = world->m_Instances[i];
            if (si->m_Update && RunScript(L, si->m_Script, SCRIPT_FUNCTION_UPDATE, si, run) < 0)
                result = UPDATE_RESULT_UNKNOWN_ERROR;
        }
        return result;
    }

    struct PushMessageArgs
    {
        const wyMessage::Message* m_Message;
    };

    // Decoding raises on damaged data, so it runs protected.
    static int PushMessageProtected(lua_State* L)
    {
        PushMessageArgs* args = (PushMessageArgs*)lua_touserdata(L, 1);
        lua_pop(L, 1);
        const wyMessage::Message* message = args->m_Message;
        if (message->m_Descriptor)
            wyScript::PushWBX(L, (const wyWBX::Descriptor*)message->m_Descriptor, (const char*)message->m_Data,
                              message->m_DataSize, true);
        else if (message->m_DataSize > 0)
            wyScript::PushTable(L, (const char*)message->m_Data, message->m_DataSize);
        else
            lua_newtable(L);
        return 1;
    }

    static UpdateResult OnMessageUnprotected(lua_State* L, ScriptInstance* si, wyMessage::Message* message);

    struct OnMessageArgs
    {
        ScriptInstance* m_Instance;
        wyMessage::Message* m_Message;
        UpdateResult m_Result;
    };

    static void OnMessageBody(lua_State* L, OnMessageArgs* args)
    {
        args->m_Result = OnMessageUnprotected(L, args->m_Instance, args->m_Message);
    }

    static UpdateResult OnMessage(const ComponentOnMessageParams& params)
    {
        OnMessageArgs args = {(ScriptInstance*)*params.m_UserData, params.m_Message, UPDATE_RESULT_UNKNOWN_ERROR};
        lua_State* L = StateOf(params.m_Context);
        if (wyScript::CallProtected<OnMessageArgs, OnMessageBody>(L, "delivering a message to a script", &args) != 0)
        {
            wyScript::ClearInstanceProtected(L);
            return UPDATE_RESULT_UNKNOWN_ERROR;
        }
        return args.m_Result;
    }

    static UpdateResult OnMessageUnprotected(lua_State* L, ScriptInstance* si, wyMessage::Message* message)
    {
        const int top = lua_gettop(L);
        const uint32 word = message->m_Receiver.m_Function;
        if (word != 0)
        {
            // The word is released as it is taken: a second delivery of the
            // same message finds nothing and is dropped.
            if (!wyScript::TakeCallbackWord(L, word))
            {
                const char* id = wyHashReverse64(message->m_Id, 0);
                wyLogWarning("The callback of message '%s' has already been called; the message is dropped.",
                             id ? id : "<unknown>");
                return UPDATE_RESULT_OK;
            }
        }
        else
        {
            int reference = si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_ONMESSAGE];
            if (reference == NO_REFERENCE)
                return UPDATE_RESULT_OK;
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        }
        PushScriptInstance(L, si);
        wyScript::SetInstance(L);
        PushScriptInstance(L, si);
        wyScript::PushHash(L, message->m_Id);
        PushMessageArgs args = {message};
        lua_pushcfunction(L, PushMessageProtected);
        lua_pushlightuserdata(L, &args);
        if (lua_pcall(L, 1, 1, 0) != 0)
        {
            wyLogError("The message could not be read: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            lua_pushnil(L);
            wyScript::SetInstance(L);
            return UPDATE_RESULT_UNKNOWN_ERROR;
        }
        wyScript::PushURL(L, message->m_Sender);
        int status = wyScript::PCall(L, 4, 0);
        lua_pushnil(L);
        wyScript::SetInstance(L);
        WY_ASSERT(top == lua_gettop(L));
        return status == 0 ? UPDATE_RESULT_OK : UPDATE_RESULT_UNKNOWN_ERROR;
    }

    static void SetNumber(lua_State* L, const char* key, lua_Number value)
    {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, key);
    }

    static void SetBoolean(lua_State* L, const char* key, bool value)
    {
        lua_pushboolean(L, value);
        lua_setfield(L, -2, key);
    }

    static void PushAction(lua_State* L, const InputAction* a)
    {
        lua_newtable(L);
        if (a->m_HasGamepadIndex)
            SetNumber(L, "gamepad", a->m_GamepadIndex);
        if (a->m_ActionId != 0)
        {
            SetNumber(L, "value", a->m_Value);
            SetBoolean(L, "pressed", a->m_Pressed);
            SetBoolean(L, "released", a->m_Released);
            SetBoolean(L, "repeated", a->m_Repeated);
        }
        if (a->m_PositionSet)
        {
            SetNumber(L, "x", a->m_X);
            SetNumber(L, "y", a->m_Y);
            SetNumber(L, "dx", a->m_DX);
            SetNumber(L, "dy", a->m_DY);
            SetNumber(L, "screen_x", a->m_ScreenX);
            SetNumber(L, "screen_y", a->m_ScreenY);
            SetNumber(L, "screen_dx", a->m_ScreenDX);
            SetNumber(L, "screen_dy", a->m_ScreenDY);
        }
        if (a->m_AccelerationSet)
        {
            SetNumber(L, "acc_x", a->m_AccX);
            SetNumber(L, "acc_y", a->m_AccY);
            SetNumber(L, "acc_z", a->m_AccZ);
        }
        if (a->m_TouchCount > 0)
        {
            lua_newtable(L);
            int count = a->m_TouchCount < (int32)MAX_INPUT_TOUCH_COUNT ? a->m_TouchCount : (int32)MAX_INPUT_TOUCH_COUNT;
            for (int i = 0; i < count; ++i)
            {
                const wyHID::Touch& t = a->m_Touch[i];
                lua_newtable(L);
                SetNumber(L, "tap_count", t.m_TapCount);
                SetBoolean(L, "pressed", t.m_Phase == 0);
                SetBoolean(L, "released", t.m_Phase == 3 || t.m_Phase == 4);
                SetNumber(L, "x", t.m_X);
                SetNumber(L, "y", t.m_Y);
                SetNumber(L, "dx", t.m_DX);
                SetNumber(L, "dy", t.m_DY);
                lua_rawseti(L, -2, i + 1);
            }
            lua_setfield(L, -2, "touch");
        }
        if (a->m_TextCount > 0)
        {
            int count = a->m_TextCount < (int32)MAX_INPUT_TEXT_COUNT ? a->m_TextCount : (int32)MAX_INPUT_TEXT_COUNT;
            lua_pushlstring(L, a->m_Text, (size_t)count);
            lua_setfield(L, -2, "text");
        }
        else if (a->m_HasText)
        {
            lua_pushliteral(L, "");
            lua_setfield(L, -2, "text");
        }
    }

    struct OnInputArgs
    {
        ScriptInstance* m_Instance;
        const InputAction* m_Action;
        InputResult m_Result;
    };

    static void OnInputBody(lua_State* L, OnInputArgs* args)
    {
        ScriptInstance* si = args->m_Instance;
        const int reference = si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_ONINPUT];
        const int top = lua_gettop(L);
        const InputAction* action = args->m_Action;
        PushScriptInstance(L, si);
        wyScript::SetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        PushScriptInstance(L, si);
        if (action->m_ActionId != 0)
            wyScript::PushHash(L, action->m_ActionId);
        else
            lua_pushnil(L);
        PushAction(L, action);
        int status = wyScript::PCall(L, 3, LUA_MULTRET);
        InputResult result = INPUT_RESULT_IGNORED;
        if (status != 0)
            result = INPUT_RESULT_UNKNOWN_ERROR;
        else if (lua_gettop(L) == top + 1)
        {
            if (lua_isboolean(L, -1))
                result = lua_toboolean(L, -1) ? INPUT_RESULT_CONSUMED : INPUT_RESULT_IGNORED;
            else
            {
                wyLogError("Script %s must return a boolean value (true/false), or no value at all.", "on_input");
                result = INPUT_RESULT_UNKNOWN_ERROR;
            }
        }
        lua_settop(L, top);
        lua_pushnil(L);
        wyScript::SetInstance(L);
        WY_ASSERT(top == lua_gettop(L));
        args->m_Result = result;
    }

    static InputResult OnInput(const ComponentOnInputParams& params)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        if (si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_ONINPUT] == NO_REFERENCE)
            return INPUT_RESULT_IGNORED;
        lua_State* L = StateOf(params.m_Context);
        OnInputArgs args = {si, params.m_InputAction, INPUT_RESULT_UNKNOWN_ERROR};
        if (wyScript::CallProtected<OnInputArgs, OnInputBody>(L, "delivering input to a script", &args) != 0)
        {
            wyScript::ClearInstanceProtected(L);
            return INPUT_RESULT_UNKNOWN_ERROR;
        }
        return args.m_Result;
    }

    struct PropertiesArgs
    {
        ScriptInstance* m_Instance;
        PropertyResult m_Result;
    };

    // The instance's properties into its data table, with the instance
    // current; the instance current before is current again after.
    static void PropertiesToDataBody(lua_State* L, PropertiesArgs* args)
    {
        ScriptInstance* si = args->m_Instance;
        const int top = lua_gettop(L);
        wyScript::GetInstance(L);
        PushScriptInstance(L, si);
        wyScript::SetInstance(L);
        PushScriptData(L, si);
        args->m_Result = PropertiesToLuaTable(si->m_Instance, si->m_Script, si->m_Properties, L, -1);
        lua_pop(L, 1);
        wyScript::SetInstance(L);
        WY_ASSERT(top == lua_gettop(L));
    }

    static PropertyResult PropertiesToData(lua_State* L, ScriptInstance* si)
    {
        PropertiesArgs args = {si, PROPERTY_RESULT_UNSUPPORTED_OPERATION};
        if (wyScript::CallProtected<PropertiesArgs, PropertiesToDataBody>(L, "setting script properties", &args) != 0)
        {
            wyScript::ClearInstanceProtected(L);
            return PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        }
        return args.m_Result;
    }

    static void OnReload(const ComponentOnReloadParams& params)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        lua_State* L = StateOf(params.m_Context);
        PropertiesToData(L, si);
        RunScriptParams run;
        RunScript(L, si->m_Script, SCRIPT_FUNCTION_ONRELOAD, si, run);
    }

    static PropertyResult SetProperties(const ComponentSetPropertiesParams& params)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        // The layer replaced is the instance's own: freed here, or nobody would.
        PropertySet& old = si->m_Properties->m_Sets[PROPERTY_LAYER_INSTANCE];
        if (old.m_FreeUserDataCallback)
            old.m_FreeUserDataCallback(old.m_UserData);
        SetPropertySet(si->m_Properties, PROPERTY_LAYER_INSTANCE, params.m_PropertySet);
        return PropertiesToData(si->m_Script->m_LuaState, si);
    }

    // Makes si current unless a script instance is: the value of a URL
    // property resolves against the running script.
    static bool EnterInstance(lua_State* L, ScriptInstance* si)
    {
        wyScript::GetInstance(L);
        bool none = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (none)
        {
            PushScriptInstance(L, si);
            wyScript::SetInstance(L);
        }
        return none;
    }

    static void LeaveInstance(lua_State* L, bool entered)
    {
        if (!entered)
            return;
        lua_pushnil(L);
        wyScript::SetInstance(L);
    }

    static PropertyResult ScriptGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        const char* name = 0;
        PropertyType type = PROPERTY_TYPE_NUMBER;
        const uint64* element_ids = 0;
        bool is_element = false;
        uint32 element_index = 0;
        if (!FindPropertyName(&si->m_Script->m_LuaModule->m_Properties, params.m_PropertyId, &name, &type,
                              &element_ids, &is_element, &element_index))
            return PROPERTY_RESULT_NOT_FOUND;
        const uint32 elements =
            type == PROPERTY_TYPE_VECTOR3 ? 3 : (type == PROPERTY_TYPE_VECTOR4 || type == PROPERTY_TYPE_QUAT ? 4 : 0);
        lua_State* L = si->m_Script->m_LuaState;
        const int top = lua_gettop(L);
        bool entered = EnterInstance(L, si);
        PushScriptData(L, si);
        lua_getfield(L, -1, name ? name : "");
        PropertyResult r = PROPERTY_RESULT_NOT_FOUND;
        PropertyVar var;
        if (!lua_isnil(L, -1))
            r = LuaToVar(L, -1, var);
        lua_settop(L, top);
        LeaveInstance(L, entered);
        if (r != PROPERTY_RESULT_OK)
            return r;
        PropertyDesc desc;
        for (uint32 i = 0; i < elements && element_ids; ++i)
            desc.m_ElementIds[i] = element_ids[i];
        if (is_element)
        {
            if (var.m_Type != PROPERTY_TYPE_VECTOR3 && var.m_Type != PROPERTY_TYPE_VECTOR4 &&
                var.m_Type != PROPERTY_TYPE_QUAT)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            var = PropertyVar((double)var.m_V4[element_index]);
        }
        desc.m_Variant = var;
        out = desc;
        return PROPERTY_RESULT_OK;
    }

    static PropertyResult ScriptSetProperty(const ComponentSetPropertyParams& params)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        const char* name = 0;
        PropertyType type = PROPERTY_TYPE_NUMBER;
        const uint64* element_ids = 0;
        bool is_element = false;
        uint32 element_index = 0;
        if (!FindPropertyName(&si->m_Script->m_LuaModule->m_Properties, params.m_PropertyId, &name, &type,
                              &element_ids, &is_element, &element_index))
            return PROPERTY_RESULT_NOT_FOUND;
        lua_State* L = si->m_Script->m_LuaState;
        const int top = lua_gettop(L);
        bool entered = EnterInstance(L, si);
        PushScriptData(L, si);
        const int data = lua_gettop(L);
        lua_pushstring(L, name ? name : "");
        if (is_element)
        {
            lua_getfield(L, data, name ? name : "");
            PropertyVar current;
            bool vector = lua_type(L, -1) == LUA_TUSERDATA && LuaToVar(L, -1, current) == PROPERTY_RESULT_OK &&
                          (current.m_Type == PROPERTY_TYPE_VECTOR3 || current.m_Type == PROPERTY_TYPE_VECTOR4 ||
                           current.m_Type == PROPERTY_TYPE_QUAT);
            lua_pop(L, 1);
            if (vector)
            {
                current.m_V4[element_index] = (float)params.m_Value.m_Number;
                LuaPushVar(L, current);
            }
            else
                LuaPushVar(L, params.m_Value);
        }
        else
            LuaPushVar(L, params.m_Value);
        lua_rawset(L, data);
        lua_settop(L, top);
        LeaveInstance(L, entered);
        return PROPERTY_RESULT_OK;
    }

    ComponentType GetScriptComponentType(wyResource::ResourceType resource_type, wyScript::Context* context)
    {
        ComponentType type;
        type.m_ResourceType = resource_type;
        type.m_Name = "scriptc";
        type.m_Context = context;
        type.m_NewWorldFunction = NewWorld;
        type.m_DeleteWorldFunction = DeleteWorld;
        type.m_CreateFunction = Create;
        type.m_DestroyFunction = Destroy;
        type.m_InitFunction = Init;
        type.m_FinalFunction = Final;
        type.m_AddToUpdateFunction = AddToUpdate;
        type.m_UpdateFunction = Update;
        type.m_OnMessageFunction = OnMessage;
        type.m_OnInputFunction = OnInput;
        type.m_OnReloadFunction = OnReload;
        type.m_SetPropertiesFunction = SetProperties;
        type.m_GetPropertyFunction = ScriptGetProperty;
        type.m_SetPropertyFunction = ScriptSetProperty;
        type.m_InstanceHasUserData = 1;
        type.m_ReadsTransforms = 1;
        type.m_WritesTransforms = 1;
        type.m_UpdateOrderPrio = 200;
        return type;
    }
}

namespace wyGameObject
{
    Result RegisterBuiltInComponentTypes(wyResource::HFactory factory, Register* reg, wyScript::Context* script_context)
    {
        wyResource::ResourceType type = 0;
        wyResource::GetTypeFromExtension(factory, "scriptc", &type);
        Result r = RegisterComponentType(reg, GetScriptComponentType(type, script_context));
        if (r != RESULT_OK)
            return r;
        type = 0;
        wyResource::GetTypeFromExtension(factory, "animc", &type);
        return RegisterComponentType(reg, GetAnimationComponentType(type));
    }

    Result InitializeScriptAPI(wyScript::Context* script_context)
    {
        InitializeScript(script_context);
        return RESULT_OK;
    }
}
