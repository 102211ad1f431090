// The script component: one script instance per component, whose callbacks
// call the script's init, update, on_message, on_input, on_reload and final
// with `self`, and whose declared properties other scripts and property
// animation read and write by id.
#include <string.h>

#include <gameobject/lua_module.wbx.h>
#include <gameobject/properties.wbx.h>
#include <script/script.h>
#include <script/script_kind.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/animation.h"
#include "gameobject/script/gameobject_script_private.h"

namespace wyGameObject
{
    using namespace Vectormath::Aos;

    // init gets self twice; update gets self and the frame's dt.
    static int PushSelfAgain(lua_State* L, void*)
    {
        // Copies whatever is on top of the stack, so it yields self only while self is the topmost
        // value when the arguments are pushed.
        lua_pushvalue(L, -1);
        return 1;
    }

    // Needs user_data to be the UpdateContext that RunScript or Update stored beside it. A null
    // context gives a dt of 0 rather than a crash.
    static int PushDT(lua_State* L, void* user_data)
    {
        const UpdateContext* update = (const UpdateContext*)user_data;
        lua_pushnumber(L, update ? update->m_DT : 0.0f);
        return 1;
    }

    // The function value indexes both the name table and the script's reference table, so the two
    // must keep the ScriptFunction order. Every result other than CALLBACK_ERROR becomes 1.
    int RunScript(lua_State* L, Script* script, ScriptFunction function, ScriptInstance* si,
                  const RunScriptParams& params)
    {
        WY_PROFILE("Script", "RunScript");
        wyScript::CallbackParams run;
        run.m_Kind = &SCRIPT_KIND;
        run.m_Name = SCRIPT_FUNCTION_NAMES[function];
        run.m_Self = si->m_InstanceReference;
        run.m_Function = script->m_FunctionReferences[function];
        // Update and init are the two with extra arguments; for any other function the argument
        // callback keeps the default it has in CallbackParams.
        if (function == SCRIPT_FUNCTION_UPDATE)
        {
            run.m_PushArguments = PushDT;
            // The user data slot takes a plain void pointer, so const is cast away here and PushDT
            // puts it back before reading.
            run.m_PushArgumentsUserData = (void*)params.m_UpdateContext;
        }
        else if (function == SCRIPT_FUNCTION_INIT)
            run.m_PushArguments = PushSelfAgain;
        return wyScript::RunCallback(L, run) == wyScript::CALLBACK_ERROR ? -1 : 1;
    }

    // ---- Declared properties ----

    typedef wyWBX::RepeatedField<wyPropertiesWBX::PropertyDeclarationEntry> EntryList;

    // A linear search that returns the first entry with the id, or null. The pointer refers into
    // the list itself, so it is valid no longer than the declarations are.
    static const wyPropertiesWBX::PropertyDeclarationEntry* Find(const EntryList& list, uint64 id)
    {
        for (uint32 i = 0; i < list.m_ArrayCount; ++i)
            if (list.m_Data[i].m_Id == id)
                return &list.m_Data[i];
        return 0;
    }

    // Fills the outputs for a whole property and returns true so that callers can return its
    // result directly. The element index is not among them: FindPropertyName writes that one
    // itself.
    static bool Found(const wyPropertiesWBX::PropertyDeclarationEntry* e, PropertyType t, const char** name,
                      PropertyType* type, const uint64** element_ids, bool* is_element)
    {
        *name = e->m_Key;
        *type = t;
        *element_ids = e->m_ElementIds.m_Data;
        *is_element = false;
        return true;
    }

    // Looks through the single-value types first, then the vector types with their elements; the
    // first match wins. element_index is written on an element match and otherwise left alone, so
    // the caller has to give it a starting value, as FindDeclared does. The name and element ids
    // point into the declarations and are not copied.
    bool FindPropertyName(const wyPropertiesWBX::PropertyDeclarations* decls, uint64 id, const char** name,
                          PropertyType* type, const uint64** element_ids, bool* is_element, uint32* element_index)
    {
        const wyPropertiesWBX::PropertyDeclarationEntry* e;
        // The assignment inside the condition is intended: e holds the entry when the test passes.
        if ((e = Find(decls->m_BoolEntries, id)))
            return Found(e, PROPERTY_TYPE_BOOLEAN, name, type, element_ids, is_element);
        if ((e = Find(decls->m_NumberEntries, id)))
            return Found(e, PROPERTY_TYPE_NUMBER, name, type, element_ids, is_element);
        if ((e = Find(decls->m_HashEntries, id)))
            return Found(e, PROPERTY_TYPE_HASH, name, type, element_ids, is_element);
        if ((e = Find(decls->m_UrlEntries, id)))
            return Found(e, PROPERTY_TYPE_URL, name, type, element_ids, is_element);
        // Vector types are kept in a table because they need a second search, through the ids of
        // their single elements, that the types above do not have.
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
            // Whole entries of one type are tried before any element of that type, but elements of
            // vector3 entries still come before whole vector4 entries.
            if ((e = Find(*v.m_List, id)))
                return Found(e, v.m_Type, name, type, element_ids, is_element);
            for (uint32 i = 0; i < v.m_List->m_ArrayCount; ++i)
            {
                const wyPropertiesWBX::PropertyDeclarationEntry& entry = v.m_List->m_Data[i];
                // The bound of 4 keeps the index within 0 to 3, since the get and set code uses it
                // directly as an index into m_V4. If the third element id of a quat entry matches,
                // the outputs are that quat's name and type with index 2.
                for (uint32 k = 0; k < entry.m_ElementIds.m_ArrayCount && k < 4; ++k)
                {
                    if (entry.m_ElementIds.m_Data[k] != id)
                        continue;
                    // Found resets is_element to false, so the flag has to be set after this call
                    // and not before.
                    Found(&entry, v.m_Type, name, type, element_ids, is_element);
                    *is_element = true;
                    *element_index = k;
                    return true;
                }
            }
        }
        return false;
    }

    // Stops at the first property that cannot be read or has the wrong type. Values already
    // written stay in the table, and the Lua stack is back at its starting height on every return.
    PropertyResult PropertiesToLuaTable(Instance*, Script* script, const Properties* properties, lua_State* L,
                                        int table_index)
    {
        const wyPropertiesWBX::PropertyDeclarations& decls = script->m_LuaModule->m_Properties;
        // A relative index would point at something else once the key and value are pushed, so it
        // is made absolute first. With 5 values on the stack, -1 becomes 5 + -1 + 1 = 5.
        table_index = table_index < 0 ? lua_gettop(L) + table_index + 1 : table_index;
        // Pairs each declaration list with the type its values must have. A new property type
        // needs a row here as well as a search in FindPropertyName.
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
                // lua_pushstring turns a null pointer into nil, which lua_rawset refuses as a key,
                // so a missing key becomes an empty string.
                const char* key = entry.m_Key ? entry.m_Key : "";
                // The value comes from the property layers and not from the declaration, so its
                // type can differ from the declared one and is checked before it reaches the
                // script's table.
                if (var.m_Type != list.m_Type)
                {
                    wyLogError("The property '%s' must be of type '%s'.", key, TYPE_NAMES[list.m_Type]);
                    return PROPERTY_RESULT_TYPE_MISMATCH;
                }
                lua_pushstring(L, key);
                LuaPushVar(L, var);
                // A raw write stores straight into the table without running any __newindex
                // metamethod, and it pops both the key and the value.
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

    // Starts with no update list and the changed flag set, so the first Update asks for a fresh
    // list. The capacity set here is a hard limit: Create refuses a new instance once the array is
    // full.
    static CreateResult NewWorld(const ComponentNewWorldParams& params)
    {
        if (!params.m_World)
            return CREATE_RESULT_UNKNOWN_ERROR;
        ScriptWorld* world = new ScriptWorld;
        world->m_Instances.SetCapacity(SCRIPT_WORLD_CAPACITY);
        world->m_UpdateList = NO_REFERENCE;
        world->m_UpdateListReloads = 0;
        world->m_UpdateListChanged = 1;
        world->m_Updating = 0;
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    static CreateResult DeleteWorld(const ComponentDeleteWorldParams& params)
    {
        if (!params.m_World)
            return CREATE_RESULT_UNKNOWN_ERROR;
        ScriptWorld* world = (ScriptWorld*)params.m_World;
        // The reference is stored inside the world, so it has to be released before the world is
        // deleted.
        wyScript::ReleaseReferences(StateOf(params.m_Context), LUA_REGISTRYINDEX, &world->m_UpdateList, 1,
                                    "deleting a script world");
        delete world;
        return CREATE_RESULT_OK;
    }

    // Tests for room before making the instance, so a full world leaves nothing to undo. The new
    // instance gets no update calls until AddToUpdate marks it.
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
        // The position in m_Instances is also the entry index the update list is built from, so a
        // change to the array has to mark that list as out of date.
        world->m_UpdateListChanged = 1;
        *params.m_UserData = (uintptr_t)si;
        return CREATE_RESULT_OK;
    }

    // Unlinks the instance from the world before deleting it, so that neither a running update nor
    // a later one finds a dangling pointer in m_Instances.
    static CreateResult Destroy(const ComponentDestroyParams& params)
    {
        ScriptWorld* world = (ScriptWorld*)params.m_World;
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
        {
            if (world->m_Instances[i] == si)
            {
                // A run under way must not reach it; any other run makes
                // its copy anew first.
                if (world->m_Updating)
                    wyScript::DropCallbackEntry(StateOf(params.m_Context), world->m_UpdateList, i,
                                                si->m_InstanceReference);
                // The running list must be told first, while i still names this instance. After
                // the erase the same index can belong to another instance or lie past the end.
                world->m_Instances.EraseSwap(i);
                world->m_UpdateListChanged = 1;
                break;
            }
        }
        DeleteScriptInstance(si);
        return CREATE_RESULT_OK;
    }

    // Shared by Init and Final, whose parameter types must therefore stay usable as
    // ComponentDestroyParams. The default RunScriptParams carries no update context, which is
    // right since neither function takes a dt.
    static CreateResult RunOne(const ComponentDestroyParams& params, ScriptFunction function)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        RunScriptParams run;
        int r = RunScript(StateOf(params.m_Context), si->m_Script, function, si, run);
        return r < 0 ? CREATE_RESULT_UNKNOWN_ERROR : CREATE_RESULT_OK;
    }

    static CreateResult Init(const ComponentInitParams& params) { return RunOne(params, SCRIPT_FUNCTION_INIT); }
    static CreateResult Final(const ComponentFinalParams& params) { return RunOne(params, SCRIPT_FUNCTION_FINAL); }

    // Until this flag is set, UpdateEntry turns the instance down. The list is marked as changed
    // because an instance already in the array now counts as an entry.
    static CreateResult AddToUpdate(const ComponentAddToUpdateParams& params)
    {
        ((ScriptInstance*)*params.m_UserData)->m_Update = 1;
        ((ScriptWorld*)params.m_World)->m_UpdateListChanged = 1;
        return CREATE_RESULT_OK;
    }

    // An instance deleted during the pass shortens the list: past its end
    // there is nothing left to run.
    static bool UpdateEntry(void* user_data, uint32 index, int* self, int* function)
    {
        // Returning false leaves the index without a callback. The size is read anew on every
        // call, since the array can be shorter than the m_Count given at the start of the run.
        const ScriptWorld* world = (const ScriptWorld*)user_data;
        if (index >= world->m_Instances.Size())
            return false;
        const ScriptInstance* si = world->m_Instances[index];
        if (!si->m_Update)
            return false;
        *self = si->m_InstanceReference;
        *function = si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_UPDATE];
        return true;
    }

    // Hands all instances to the script kit in one run instead of calling RunScript for each. The
    // kit keeps its copy of the entries in m_UpdateList between frames, and m_Changed tells it
    // when that copy no longer holds.
    static UpdateResult Update(const ComponentsUpdateParams& params)
    {
        WY_PROFILE("Script", "RunScript");
        ScriptWorld* world = (ScriptWorld*)params.m_World;
        wyScript::CallbackRunParams run;
        run.m_Kind = &SCRIPT_KIND;
        // Instances created during the pass wait for the next frame.
        run.m_Count = world->m_Instances.Size();
        run.m_Entry = UpdateEntry;
        run.m_EntryUserData = world;
        run.m_PushArguments = PushDT;
        run.m_PushArgumentsUserData = (void*)params.m_UpdateContext;
        run.m_List = &world->m_UpdateList;
        // Two things make the copy stale: a change in this world's instances, and a reload of any
        // script. If the copy was made at reload count 3 and the count is now 4, the function
        // references in it are out of date even though no instance changed.
        run.m_Changed = world->m_UpdateListChanged || world->m_UpdateListReloads != ScriptReloadCount();
        // Flag and reload count are settled before the run. A script that creates or deletes
        // instances during the pass sets the flag again, and the next Update sees it; clearing it
        // afterwards would lose that change.
        world->m_UpdateListChanged = 0;
        world->m_UpdateListReloads = ScriptReloadCount();
        // A counter and not a flag, because updates can nest. An inner run takes it from 1 to 2
        // and back to 1, so Destroy still knows that the outer run is under way.
        ++world->m_Updating;
        const uint32 failures = wyScript::RunCallbacks(StateOf(params.m_Context), run);
        --world->m_Updating;
        return failures != 0 ? UPDATE_RESULT_UNKNOWN_ERROR : UPDATE_RESULT_OK;
    }

    // A message has no consumed state to report: any result but CALLBACK_ERROR counts as OK.
    static UpdateResult OnMessage(const ComponentOnMessageParams& params)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        wyScript::CallbackParams run;
        run.m_Kind = &SCRIPT_KIND;
        run.m_Name = SCRIPT_FUNCTION_NAMES[SCRIPT_FUNCTION_ONMESSAGE];
        run.m_What = "delivering a message to a script";
        run.m_Self = si->m_InstanceReference;
        run.m_Function = si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_ONMESSAGE];
        run.m_Message = params.m_Message;
        run.m_UseCallbackWord = true;
        wyScript::CallbackResult result = wyScript::RunCallback(StateOf(params.m_Context), run);
        return result == wyScript::CALLBACK_ERROR ? UPDATE_RESULT_UNKNOWN_ERROR : UPDATE_RESULT_OK;
    }

    // The action is built on this function's stack and passed by address, so it is good for the
    // length of the RunCallback call and must not be kept.
    static InputResult OnInput(const ComponentOnInputParams& params)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        const InputAction* a = params.m_InputAction;
        wyScript::ActionData action;
        wyScript::ReadAction(*a, &action);
        // Gamepad and acceleration fields are set after ReadAction, so the values given here are
        // the ones that stand.
        action.m_HasGamepad = a->m_HasGamepadIndex;
        action.m_GamepadIndex = a->m_GamepadIndex;
        action.m_AccelerationSet = a->m_AccelerationSet;
        action.m_AccX = a->m_AccX, action.m_AccY = a->m_AccY, action.m_AccZ = a->m_AccZ;
        wyScript::CallbackParams run;
        run.m_Kind = &SCRIPT_KIND;
        run.m_Name = SCRIPT_FUNCTION_NAMES[SCRIPT_FUNCTION_ONINPUT];
        run.m_What = "delivering input to a script";
        run.m_Self = si->m_InstanceReference;
        run.m_Function = si->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_ONINPUT];
        run.m_Action = &action;
        // Consumed and ignored have to stay apart, so the three-way result is mapped here and not
        // reduced to success or failure. Anything unexpected counts as an error.
        switch (wyScript::RunCallback(StateOf(params.m_Context), run))
        {
        case wyScript::CALLBACK_CONSUMED:
            return INPUT_RESULT_CONSUMED;
        case wyScript::CALLBACK_OK:
            return INPUT_RESULT_IGNORED;
        default:
            return INPUT_RESULT_UNKNOWN_ERROR;
        }
    }

    // Carries the input and the result through the protected call, whose body returns nothing.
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
        // Leaves the old instance at the bottom of this function's stack values. Each SetInstance
        // pops one value: the first takes si, and the last takes the old instance once the data
        // table has been popped.
        wyScript::GetInstance(L);
        PushScriptInstance(L, si);
        wyScript::SetInstance(L);
        PushScriptData(L, si);
        args->m_Result = PropertiesToLuaTable(si->m_Instance, si->m_Script, si->m_Properties, L, -1);
        lua_pop(L, 1);
        wyScript::SetInstance(L);
    }

    // Writes the merged property layers into the data table behind self. The starting result is a
    // failure, so nothing reads as success unless the body has stored its own result.
    static PropertyResult PropertiesToData(lua_State* L, ScriptInstance* si)
    {
        PropertiesArgs args = {si, PROPERTY_RESULT_UNSUPPORTED_OPERATION};
        if (wyScript::CallProtected<PropertiesArgs, PropertiesToDataBody>(L, "setting script properties", &args) != 0)
        {
            // An error in the body skips its last SetInstance, which could leave si current after
            // this call, so the current instance is cleared.
            wyScript::ClearInstanceProtected(L);
            return PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        }
        return args.m_Result;
    }

    // Properties are written first so that on_reload already sees them in self. This puts the
    // layers' values over whatever the script had assigned to its declared properties. on_reload
    // runs whatever the result of that write.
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
        // Has to run before SetPropertySet, because old refers to the very slot that is about to
        // be overwritten. A set without a callback has nothing to free.
        if (old.m_FreeUserDataCallback)
            old.m_FreeUserDataCallback(old.m_UserData);
        SetPropertySet(si->m_Properties, PROPERTY_LAYER_INSTANCE, params.m_PropertySet);
        // The new layer stays in place even when this write fails; the result tells the caller
        // that self may not match it.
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
        // The result has to be handed to LeaveInstance. True means si was made current here and
        // must be cleared again; false means a running script's instance was found and left as it
        // was.
        return none;
    }

    static void LeaveInstance(lua_State* L, bool entered)
    {
        if (!entered)
            return;
        // Nil is the right value to go back to, since EnterInstance sets si only when no instance
        // was current.
        lua_pushnil(L);
        wyScript::SetInstance(L);
    }

    // The declared property of a script instance that id names.
    struct DeclaredProperty
    {
        // Points into the script module's declarations and can be null, so the get and set
        // functions use an empty string in its place.
        const char* m_Name;
        PropertyType m_Type;
        const uint64* m_ElementIds;
        bool m_IsElement;
        // Has a meaning only when m_IsElement is true: the position, 0 to 3, within the vector or
        // quaternion.
        uint32 m_ElementIndex;
    };

    // A property read or written by other scripts runs its Lua work
    // protected, with si current unless a script instance already is: out
    // of memory is an error line, and the current instance is cleared again.
    template <typename Args, void (*Body)(lua_State*, Args*)>
    static bool RunPropertyBody(ScriptInstance* si, const char* what, Args* args)
    {
        lua_State* L = si->m_Script->m_LuaState;
        if (wyScript::CallProtected<Args, Body>(L, what, args) == 0)
            return true;
        // The bodies set m_Entered on entry and reset it after LeaveInstance. If it is still true
        // after a failure, the error struck in between and si is still current. Args must
        // therefore have this member, and it must start as false.
        if (args->m_Entered)
            wyScript::ClearInstanceProtected(L);
        return false;
    }

    // m_Result starts as not found and keeps that value when the field is nil in the script's
    // table.
    struct GetPropertyArgs
    {
        ScriptInstance* m_Instance;
        const char* m_Name;
        PropertyVar m_Var;
        PropertyResult m_Result;
        bool m_Entered;
    };

    // Reads the live value from the table behind self, not from the property layers, so changes
    // the script has made are seen. The pop of 2 removes the field and the table.
    static void GetPropertyBody(lua_State* L, GetPropertyArgs* a)
    {
        a->m_Entered = EnterInstance(L, a->m_Instance);
        PushScriptData(L, a->m_Instance);
        lua_getfield(L, -1, a->m_Name);
        if (!lua_isnil(L, -1))
            a->m_Result = LuaToVar(L, -1, a->m_Var);
        lua_pop(L, 2);
        LeaveInstance(L, a->m_Entered);
        a->m_Entered = false;
    }

    struct SetPropertyArgs
    {
        ScriptInstance* m_Instance;
        const char* m_Name;
        const DeclaredProperty* m_Property;
        const PropertyVar* m_Value;
        bool m_Entered;
    };

    static void SetPropertyBody(lua_State* L, SetPropertyArgs* a)
    {
        a->m_Entered = EnterInstance(L, a->m_Instance);
        PushScriptData(L, a->m_Instance);
        // An absolute index, because the key and the value pushed next would shift a relative one.
        const int data = lua_gettop(L);
        // The key goes on the stack before any branch, so that each branch only has to add the
        // value for lua_rawset to find the pair.
        lua_pushstring(L, a->m_Name);
        if (a->m_Property->m_IsElement)
        {
            // Vectors are stored whole, so one element is changed by reading the vector, replacing
            // the component and writing it all back. With (1, 2, 3) in the table, element index 1
            // and the value 7, the result is (1, 7, 3).
            lua_getfield(L, data, a->m_Name);
            PropertyVar current;
            bool vector = lua_type(L, -1) == LUA_TUSERDATA && LuaToVar(L, -1, current) == PROPERTY_RESULT_OK &&
                          (current.m_Type == PROPERTY_TYPE_VECTOR3 || current.m_Type == PROPERTY_TYPE_VECTOR4 ||
                           current.m_Type == PROPERTY_TYPE_QUAT);
            lua_pop(L, 1);
            if (vector)
            {
                current.m_V4[a->m_Property->m_ElementIndex] = (float)a->m_Value->m_Number;
                LuaPushVar(L, current);
            }
            else
                LuaPushVar(L, *a->m_Value);
        }
        else
            LuaPushVar(L, *a->m_Value);
        lua_rawset(L, data);
        lua_pop(L, 1);
        LeaveInstance(L, a->m_Entered);
        a->m_Entered = false;
    }

    // Sets defaults before the search, since FindPropertyName leaves the element index unwritten
    // for a whole property and writes nothing at all when the id is unknown.
    static bool FindDeclared(ScriptInstance* si, uint64 id, DeclaredProperty* out)
    {
        out->m_Name = 0;
        out->m_Type = PROPERTY_TYPE_NUMBER;
        out->m_ElementIds = 0;
        out->m_IsElement = false;
        out->m_ElementIndex = 0;
        return FindPropertyName(&si->m_Script->m_LuaModule->m_Properties, id, &out->m_Name, &out->m_Type,
                                &out->m_ElementIds, &out->m_IsElement, &out->m_ElementIndex);
    }

    // The id may name a whole property or one element of it. Either way the whole value is read
    // from Lua, and the element is picked out afterwards.
    static PropertyResult ScriptGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        DeclaredProperty p;
        if (!FindDeclared(si, params.m_PropertyId, &p))
            return PROPERTY_RESULT_NOT_FOUND;
        const char* name = p.m_Name;
        // How many element ids to copy into the description: 3 for a vector3, 4 for a vector4 or
        // quaternion, 0 for the rest.
        const uint32 elements =
            p.m_Type == PROPERTY_TYPE_VECTOR3 ? 3 : (p.m_Type == PROPERTY_TYPE_VECTOR4 || p.m_Type == PROPERTY_TYPE_QUAT ? 4 : 0);
        GetPropertyArgs args = {si, name ? name : "", PropertyVar(), PROPERTY_RESULT_NOT_FOUND, false};
        if (!RunPropertyBody<GetPropertyArgs, GetPropertyBody>(si, "reading a script property", &args))
            return PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        PropertyResult r = args.m_Result;
        PropertyVar var = args.m_Var;
        if (r != PROPERTY_RESULT_OK)
            return r;
        // Built in a local and copied to out at the end, so a failing read leaves the caller's
        // description untouched.
        PropertyDesc desc;
        for (uint32 i = 0; i < elements && p.m_ElementIds; ++i)
            desc.m_ElementIds[i] = p.m_ElementIds[i];
        if (p.m_IsElement)
        {
            // The script can have put another type in this field since it was declared, and then
            // m_V4 would not hold the element asked for.
            if (var.m_Type != PROPERTY_TYPE_VECTOR3 && var.m_Type != PROPERTY_TYPE_VECTOR4 &&
                var.m_Type != PROPERTY_TYPE_QUAT)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            // An element is returned as a plain number: index 2 of (1, 2, 3) gives 3.
            var = PropertyVar((double)var.m_V4[p.m_ElementIndex]);
        }
        desc.m_Variant = var;
        out = desc;
        return PROPERTY_RESULT_OK;
    }

    // The arguments hold the addresses of a local and of the caller's value, which works because
    // the protected body has finished by the time this returns.
    static PropertyResult ScriptSetProperty(const ComponentSetPropertyParams& params)
    {
        ScriptInstance* si = (ScriptInstance*)*params.m_UserData;
        DeclaredProperty p;
        if (!FindDeclared(si, params.m_PropertyId, &p))
            return PROPERTY_RESULT_NOT_FOUND;
        const char* name = p.m_Name;
        SetPropertyArgs args = {si, name ? name : "", &p, &params.m_Value, false};
        if (!RunPropertyBody<SetPropertyArgs, SetPropertyBody>(si, "setting a script property", &args))
            return PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        return PROPERTY_RESULT_OK;
    }

    // The context given here comes back as params.m_Context in the callbacks, where StateOf casts
    // it without a check, so it must be a wyScript::Context.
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
        // Create stores the ScriptInstance pointer in this per-instance word, and the callbacks
        // that work on one instance read it from there.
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
        // A failed script registration ends here, before the animation type is tried, and its
        // result is what the caller gets.
        if (r != RESULT_OK)
            return r;
        // Cleared so that the script's resource type cannot be carried over to the animation
        // component if the lookup does not write a new one.
        type = 0;
        wyResource::GetTypeFromExtension(factory, "animc", &type);
        return RegisterComponentType(reg, GetAnimationComponentType(type));
    }

    // InitializeScript gives no result to pass on, so this reports success whenever it returns.
    Result InitializeScriptAPI(wyScript::Context* script_context)
    {
        InitializeScript(script_context);
        return RESULT_OK;
    }
}
