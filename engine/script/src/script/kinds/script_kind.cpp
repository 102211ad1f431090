// The script-kind kit: object types, objects, loading and callbacks shared
// by every script-driven kind. Each step's Lua work is a plain body run
// through CallProtected.
#include <stdio.h>
#include <string.h>

#include <script/lua_source.wbx.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "script/core/script_private.h"
#include "script/script.h"
#include "script/script_kind.h"

namespace wyScript
{
    ScriptKind::ScriptKind()
        : m_LogDomain("SCRIPT"), m_FunctionNames(0), m_FunctionCount(0), m_LoadErrorText("Error running script: %s"),
          m_NotAFunctionText("The global name '%s' in '%s' must be a function."), m_NotAFunctionFails(true),
          m_InputResultText("Script %s must return a boolean value (true/false), or no value at all.")
    {
    }

    NewObjectParams::NewObjectParams()
        : m_What("creating a script object"), m_TypeName(0), m_Size(0), m_TableCount(0), m_Prepare(0),
          m_PrepareUserData(0)
    {
    }

    NewObjectParams::NewObjectParams(const char* what, const char* type_name, uint32 size) : NewObjectParams()
    {
        m_What = what;
        m_TypeName = type_name;
        m_Size = size;
    }

    ActionData::ActionData()
    {
        memset((void*)this, 0, sizeof(*this));
    }

    CallbackParams::CallbackParams()
        : m_Kind(0), m_Name(""), m_What("running a script"), m_Self(LUA_NOREF), m_Function(LUA_NOREF),
          m_Table(LUA_REGISTRYINDEX), m_UseCallbackWord(false), m_Message(0), m_Action(0), m_PushArguments(0),
          m_PushArgumentsUserData(0), m_RestoreCurrent(false), m_StrictResults(false)
    {
    }

    CallbackRunParams::CallbackRunParams()
        : m_Kind(0), m_What("running a script"), m_Count(0), m_Entry(0), m_EntryUserData(0), m_PushArguments(0),
          m_PushArgumentsUserData(0), m_List(0), m_Changed(false)
    {
    }

    // ---- Object types ----

    // The meta functions reach the type's params through their one upvalue,
    // a copy kept in a userdata of its own.
    static const ObjectType* TypeOf(lua_State* L)
    {
        return (const ObjectType*)lua_touserdata(L, lua_upvalueindex(1));
    }

    // Meta functions are only reachable through the type's metatable, so a
    // userdata at 1 is one of the type.
    static void* SelfOf(lua_State* L)
    {
        luaL_checktype(L, 1, LUA_TUSERDATA);
        return lua_touserdata(L, 1);
    }

    static int Object_GC(lua_State* L)
    {
        void* memory = lua_touserdata(L, 1);
        if (memory)
            memset(memory, 0, TypeOf(L)->m_Size);
        return 0;
    }

    static int Object_ToString(lua_State* L)
    {
        lua_pushfstring(L, "%s: %p", TypeOf(L)->m_ToStringPrefix, lua_touserdata(L, 1));
        return 1;
    }

    // The data table behind self, pushed; raises once the object is deleted.
    static void PushData(lua_State* L)
    {
        const ObjectType* type = TypeOf(L);
        int reference = type->m_DataReference(SelfOf(L));
        if (reference != LUA_NOREF)
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        if (reference == LUA_NOREF || !lua_istable(L, -1))
            luaL_error(L, "%s", type->m_DeletedText ? type->m_DeletedText : "The script instance has been deleted.");
    }

    static int Object_Index(lua_State* L)
    {
        PushData(L);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }

    static int Object_NewIndex(lua_State* L)
    {
        PushData(L);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_settable(L, -3);
        lua_pop(L, 1);
        return 0;
    }

    static int Object_GetURL(lua_State* L)
    {
        const ObjectType* type = TypeOf(L);
        void* object = SelfOf(L);
        wyMessage::URL url;
        wyMessage::ResetURL(url);
        if (type->m_GetURL)
            type->m_GetURL(object, &url);
        PushURL(L, url);
        return 1;
    }

    static int Object_ResolvePath(lua_State* L)
    {
        const ObjectType* type = TypeOf(L);
        void* object = SelfOf(L);
        size_t length = 0;
        const char* path = luaL_checklstring(L, 2, &length);
        PushHash(L, type->m_ResolvePath ? type->m_ResolvePath(object, path, (uint32)length)
                                        : wyHashBuffer64(path, (uint32)length));
        return 1;
    }

    static int Object_IsValid(lua_State* L)
    {
        const ObjectType* type = TypeOf(L);
        void* object = lua_touserdata(L, 1);
        lua_pushboolean(L, object != 0 && (!type->m_IsValid || type->m_IsValid(object)));
        return 1;
    }

    static int Object_GetUserData(lua_State* L)
    {
        const ObjectType* type = TypeOf(L);
        lua_pushlightuserdata(L, type->m_GetUserData(SelfOf(L)));
        return 1;
    }

    // Sets metatable[name] = function closed over the params copy at -2.
    static void SetMeta(lua_State* L, const char* name, lua_CFunction function)
    {
        lua_pushvalue(L, -2);
        lua_pushcclosure(L, function, 1);
        lua_setfield(L, -2, name);
    }

    void RegisterObjectType(lua_State* L, const ObjectType& type)
    {
        WY_ASSERT(type.m_TypeName != 0);
        const int top = lua_gettop(L);
        RegisterUserType(L, type.m_TypeName, 0, 0);
        ObjectType* copy = (ObjectType*)lua_newuserdata(L, sizeof(ObjectType));
        *copy = type;
        luaL_getmetatable(L, type.m_TypeName);
        if (type.m_Size > 0)
            SetMeta(L, "__gc", Object_GC);
        if (type.m_ToStringPrefix)
            SetMeta(L, "__tostring", Object_ToString);
        if (type.m_DataReference)
        {
            SetMeta(L, "__index", Object_Index);
            SetMeta(L, "__newindex", Object_NewIndex);
        }
        SetMeta(L, META_TABLE_GET_URL, Object_GetURL);
        SetMeta(L, META_TABLE_RESOLVE_PATH, Object_ResolvePath);
        SetMeta(L, META_TABLE_IS_VALID, Object_IsValid);
        if (type.m_GetUserData)
            SetMeta(L, META_TABLE_GET_USER_DATA, Object_GetUserData);
        lua_settop(L, top);
    }

    // ---- Objects ----

    struct NewObjectCall
    {
        const NewObjectParams* m_Params;
        Object* m_Object;
    };

    static void NewObjectBody(lua_State* L, NewObjectCall* call)
    {
        const NewObjectParams& params = *call->m_Params;
        Object* object = call->m_Object;
        void* memory = lua_newuserdata(L, params.m_Size);
        memset(memory, 0, params.m_Size);
        if (params.m_TypeName)
        {
            luaL_getmetatable(L, params.m_TypeName);
            lua_setmetatable(L, -2);
        }
        lua_pushvalue(L, -1);
        object->m_Self = Ref(L, LUA_REGISTRYINDEX);
        for (uint32 i = 0; i < params.m_TableCount; ++i)
        {
            lua_newtable(L);
            object->m_Tables[i] = Ref(L, LUA_REGISTRYINDEX);
        }
        if (params.m_Prepare)
            params.m_Prepare(L, memory, object->m_Tables, params.m_PrepareUserData);
        object->m_Memory = memory;
    }

    struct ReleaseCall
    {
        int m_Table;
        int* m_References;
        uint32 m_Count;
    };

    static void ReleaseBody(lua_State* L, ReleaseCall* call)
    {
        int table = LUA_REGISTRYINDEX;
        if (call->m_Table != LUA_REGISTRYINDEX)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, call->m_Table);
            table = lua_gettop(L);
        }
        for (uint32 i = 0; i < call->m_Count; ++i)
        {
            if (call->m_References[i] >= 0)
                Unref(L, table, call->m_References[i]);
            call->m_References[i] = LUA_NOREF;
        }
    }

    void ClearReferences(int* references, uint32 count)
    {
        for (uint32 i = 0; i < count; ++i)
            references[i] = LUA_NOREF;
    }

    bool NewObject(lua_State* L, const NewObjectParams& params, Object* out)
    {
        WY_ASSERT(params.m_TableCount <= MAX_OBJECT_TABLES);
        out->m_Memory = 0;
        out->m_Self = LUA_NOREF;
        ClearReferences(out->m_Tables, MAX_OBJECT_TABLES);
        NewObjectCall call = {&params, out};
        if (CallProtected<NewObjectCall, NewObjectBody>(L, params.m_What, &call) == 0)
            return true;
        // The tables go first: the userdata may be collected once its reference is gone.
        int references[MAX_OBJECT_TABLES + 1] = {out->m_Tables[0], out->m_Tables[1], out->m_Self};
        ReleaseReferences(L, LUA_REGISTRYINDEX, references, MAX_OBJECT_TABLES + 1, params.m_What);
        out->m_Memory = 0;
        out->m_Self = LUA_NOREF;
        ClearReferences(out->m_Tables, MAX_OBJECT_TABLES);
        return false;
    }

    void ReleaseReferences(lua_State* L, int table, int* references, uint32 count, const char* what)
    {
        ReleaseCall call = {table, references, count};
        CallProtected<ReleaseCall, ReleaseBody>(L, what, &call);
    }

    // ---- Loading ----

    // Globals are read and written raw: a script may have put metamethods
    // on the globals table.
    static void ClearFunctionGlobals(lua_State* L, const ScriptKind& kind)
    {
        for (uint32 i = 0; i < kind.m_FunctionCount; ++i)
        {
            lua_pushstring(L, kind.m_FunctionNames[i]);
            lua_pushnil(L);
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
    }

    struct LoadCall
    {
        const ScriptKind* m_Kind;
        wyLuaWBX::LuaSource* m_Source;
        int m_Self;
        int* m_References;
        LoadResult m_Result;
    };

    static void LoadBody(lua_State* L, LoadCall* call)
    {
        const ScriptKind& kind = *call->m_Kind;
        call->m_Result = LOAD_SCRIPT_ERROR;
        const int loaded = LuaLoad(L, call->m_Source);
        if (loaded == LUA_ERRMEM)
        {
            // The same line CallProtected gives for running out of memory.
            wyLogError("Out of memory in Lua while loading a script.");
            lua_pop(L, 1);
            call->m_Result = LOAD_OUT_OF_MEMORY;
            return;
        }
        if (loaded != 0)
        {
            wyLogInternal(WY_LOG_SEVERITY_ERROR, kind.m_LogDomain, kind.m_LoadErrorText, lua_tostring(L, -1));
            lua_pop(L, 1);
            call->m_Result = LOAD_SYNTAX_ERROR;
            return;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, call->m_Self);
        SetInstance(L);
        LoadResult result = PCall(L, 0, 0) == 0 ? LOAD_OK : LOAD_SCRIPT_ERROR;
        const char* file = call->m_Source->m_Filename ? call->m_Source->m_Filename : "";
        for (uint32 i = 0; result == LOAD_OK && i < kind.m_FunctionCount; ++i)
        {
            lua_pushstring(L, kind.m_FunctionNames[i]);
            lua_rawget(L, LUA_GLOBALSINDEX);
            if (lua_isfunction(L, -1))
            {
                call->m_References[i] = Ref(L, LUA_REGISTRYINDEX);
                continue;
            }
            if (!lua_isnil(L, -1))
            {
                wyLogInternal(kind.m_NotAFunctionFails ? WY_LOG_SEVERITY_ERROR : WY_LOG_SEVERITY_WARNING,
                              kind.m_LogDomain, kind.m_NotAFunctionText, kind.m_FunctionNames[i], file);
                if (kind.m_NotAFunctionFails)
                    result = LOAD_SCRIPT_ERROR;
            }
            lua_pop(L, 1);
        }
        lua_pushnil(L);
        SetInstance(L);
        ClearFunctionGlobals(L, kind);
        if (result != LOAD_OK)
        {
            ReleaseCall release = {LUA_REGISTRYINDEX, call->m_References, kind.m_FunctionCount};
            ReleaseBody(L, &release);
        }
        call->m_Result = result;
    }

    // What a load stopped half way may have left: the current instance,
    // the function globals and the references taken.
    static void UndoLoadBody(lua_State* L, LoadCall* call)
    {
        lua_pushnil(L);
        SetInstance(L);
        ClearFunctionGlobals(L, *call->m_Kind);
        ReleaseCall release = {LUA_REGISTRYINDEX, call->m_References, call->m_Kind->m_FunctionCount};
        ReleaseBody(L, &release);
    }

    LoadResult LoadFunctions(lua_State* L, const ScriptKind& kind, wyLuaWBX::LuaSource* source, int self,
                             int* out_references)
    {
        LoadCall call = {&kind, source, self, out_references, LOAD_SCRIPT_ERROR};
        if (CallProtected<LoadCall, LoadBody>(L, "loading a script", &call) != 0)
        {
            CallProtected<LoadCall, UndoLoadBody>(L, "undoing a script load", &call);
            return LOAD_OUT_OF_MEMORY;
        }
        return call.m_Result;
    }

    // ---- Callbacks ----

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

    // The number fields of an action table, each read from its member.
    template <typename Record, typename Member>
    struct NumberField
    {
        const char* m_Key;
        Member Record::*m_Member;
    };

    static const NumberField<ActionData, float> POSITION_FIELDS[] = {
        {"x", &ActionData::m_X},
        {"y", &ActionData::m_Y},
        {"dx", &ActionData::m_DX},
        {"dy", &ActionData::m_DY},
        {"screen_x", &ActionData::m_ScreenX},
        {"screen_y", &ActionData::m_ScreenY},
        {"screen_dx", &ActionData::m_ScreenDX},
        {"screen_dy", &ActionData::m_ScreenDY},
    };
    static const NumberField<ActionData, float> ACCELERATION_FIELDS[] = {
        {"acc_x", &ActionData::m_AccX},
        {"acc_y", &ActionData::m_AccY},
        {"acc_z", &ActionData::m_AccZ},
    };
    static const NumberField<ActionTouch, int32> TOUCH_FIELDS[] = {
        {"x", &ActionTouch::m_X},
        {"y", &ActionTouch::m_Y},
        {"dx", &ActionTouch::m_DX},
        {"dy", &ActionTouch::m_DY},
    };

    // Sets each field of the table on top from record.
    template <typename Record, typename Member, size_t N>
    static void SetNumbers(lua_State* L, const Record& record, const NumberField<Record, Member> (&fields)[N])
    {
        for (size_t i = 0; i < N; ++i)
        {
            lua_pushnumber(L, (lua_Number)(record.*fields[i].m_Member));
            lua_setfield(L, -2, fields[i].m_Key);
        }
    }

    void PushAction(lua_State* L, const ActionData& a)
    {
        lua_newtable(L);
        if (a.m_HasGamepad)
            SetNumber(L, "gamepad", a.m_GamepadIndex);
        if (a.m_ActionId != 0)
        {
            SetNumber(L, "value", a.m_Value);
            SetBoolean(L, "pressed", a.m_Pressed);
            SetBoolean(L, "released", a.m_Released);
            SetBoolean(L, "repeated", a.m_Repeated);
        }
        if (a.m_PositionSet)
            SetNumbers(L, a, POSITION_FIELDS);
        if (a.m_AccelerationSet)
            SetNumbers(L, a, ACCELERATION_FIELDS);
        if (a.m_TouchCount > 0)
        {
            const uint32 count = a.m_TouchCount < MAX_ACTION_TOUCH_COUNT ? a.m_TouchCount : MAX_ACTION_TOUCH_COUNT;
            lua_createtable(L, (int)count, 0);
            for (uint32 i = 0; i < count; ++i)
            {
                const ActionTouch& t = a.m_Touch[i];
                lua_createtable(L, 0, 7);
                SetNumber(L, "tap_count", t.m_TapCount);
                SetBoolean(L, "pressed", t.m_Phase == 0);
                SetBoolean(L, "released", t.m_Phase == 3 || t.m_Phase == 4);
                SetNumbers(L, t, TOUCH_FIELDS);
                lua_rawseti(L, -2, (int)i + 1);
            }
            lua_setfield(L, -2, "touch");
        }
        if (a.m_TextCount > 0 || a.m_HasText)
        {
            lua_pushlstring(L, a.m_Text ? a.m_Text : "", a.m_Text ? a.m_TextCount : 0);
            lua_setfield(L, -2, "text");
        }
    }

    void PushMessageBody(lua_State* L, const wyMessage::Message* message)
    {
        if (message->m_Descriptor)
            PushWBX(L, (const wyWBX::Descriptor*)message->m_Descriptor, (const char*)message->m_Data,
                    message->m_DataSize, true);
        else if (message->m_DataSize > 0)
            PushTable(L, (const char*)message->m_Data, message->m_DataSize);
        else
            lua_newtable(L);
    }

    // The body decoder raises on damaged data: it runs in a protected call
    // of its own, so that a bad body fails the delivery with a line.
    static int PushMessageBodyProtected(lua_State* L)
    {
        const wyMessage::Message* message = (const wyMessage::Message*)lua_touserdata(L, 1);
        lua_pop(L, 1);
        PushMessageBody(L, message);
        return 1;
    }

    struct CallbackCall
    {
        const CallbackParams* m_Params;
        CallbackResult m_Result;
    };

    // Pushes the function to run; false when there is none (nothing pushed).
    static bool PushFunction(lua_State* L, const CallbackParams& p, int table)
    {
        const uint32 word = p.m_UseCallbackWord && p.m_Message ? p.m_Message->m_Receiver.m_Function : 0;
        if (word != 0)
        {
            // Taken as it is pushed: a second delivery of the message finds nothing.
            if (TakeCallbackWord(L, word))
                return true;
            const char* id = wyHashReverse64(p.m_Message->m_Id, 0);
            wyLogInternal(WY_LOG_SEVERITY_WARNING, p.m_Kind->m_LogDomain,
                          "The callback of message '%s' has already been called; the message is dropped.",
                          id ? id : "<unknown>");
            return false;
        }
        if (p.m_Function == LUA_NOREF)
            return false;
        lua_rawgeti(L, table, p.m_Function);
        return true;
    }

    // The results above base of a call that returned: what they mean.
    static CallbackResult CheckResults(lua_State* L, const CallbackParams& p, int base)
    {
        const int count = lua_gettop(L) - base;
        const char* domain = p.m_Kind->m_LogDomain;
        if (p.m_Action)
        {
            if (count == 1 && lua_isboolean(L, -1))
                return lua_toboolean(L, -1) ? CALLBACK_CONSUMED : CALLBACK_OK;
            if (count == 0 || (count > 1 && !p.m_StrictResults))
                return CALLBACK_OK;
            wyLogInternal(WY_LOG_SEVERITY_ERROR, domain, p.m_Kind->m_InputResultText, p.m_Name);
            return CALLBACK_ERROR;
        }
        if (count != 0 && p.m_StrictResults)
        {
            wyLogInternal(WY_LOG_SEVERITY_ERROR, domain, "The function %s must have exactly %d return values.",
                          p.m_Name, 0);
            return CALLBACK_ERROR;
        }
        return CALLBACK_OK;
    }

    // Self current, the function called with self and its arguments.
    static CallbackResult CallPushed(lua_State* L, const CallbackParams& p)
    {
        const int base = lua_gettop(L) - 1; // below the function
        lua_rawgeti(L, LUA_REGISTRYINDEX, p.m_Self);
        SetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, p.m_Self);
        int nargs = 1;
        if (p.m_Message)
        {
            PushHash(L, p.m_Message->m_Id);
            lua_pushcfunction(L, PushMessageBodyProtected);
            lua_pushlightuserdata(L, (void*)p.m_Message);
            if (lua_pcall(L, 1, 1, 0) != 0)
            {
                wyLogInternal(WY_LOG_SEVERITY_ERROR, p.m_Kind->m_LogDomain, "The message could not be read: %s",
                              lua_tostring(L, -1));
                return CALLBACK_ERROR;
            }
            PushURL(L, p.m_Message->m_Sender);
            nargs += 3;
        }
        if (p.m_Action)
        {
            if (p.m_Action->m_ActionId != 0)
                PushHash(L, p.m_Action->m_ActionId);
            else
                lua_pushnil(L);
            PushAction(L, *p.m_Action);
            nargs += 2;
        }
        if (p.m_PushArguments)
            nargs += p.m_PushArguments(L, p.m_PushArgumentsUserData);
        const bool counted = p.m_StrictResults || p.m_Action;
        if (PCall(L, nargs, counted ? LUA_MULTRET : 0) != 0)
            return CALLBACK_ERROR;
        return CheckResults(L, p, base);
    }

    static void CallbackBody(lua_State* L, CallbackCall* call)
    {
        const CallbackParams& p = *call->m_Params;
        call->m_Result = CALLBACK_OK;
        int table = LUA_REGISTRYINDEX;
        if (p.m_Table != LUA_REGISTRYINDEX)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, p.m_Table);
            table = lua_gettop(L);
        }
        if (p.m_RestoreCurrent)
            GetInstance(L);
        const int top = lua_gettop(L);
        if (PushFunction(L, p, table))
        {
            if (p.m_Self != LUA_NOREF)
            {
                call->m_Result = CallPushed(L, p);
                if (!p.m_RestoreCurrent)
                {
                    lua_pushnil(L);
                    SetInstance(L);
                }
            }
            lua_settop(L, top);
        }
        if (p.m_RestoreCurrent)
            SetInstance(L);
        WY_ASSERT(lua_gettop(L) == (table == LUA_REGISTRYINDEX ? 0 : 1));
    }

    CallbackResult RunCallback(lua_State* L, const CallbackParams& params)
    {
        WY_ASSERT(params.m_Kind != 0);
        // Nothing to run needs no Lua at all.
        const bool word = params.m_UseCallbackWord && params.m_Message && params.m_Message->m_Receiver.m_Function;
        if (!word && params.m_Function == LUA_NOREF)
            return CALLBACK_OK;
        CallbackCall call = {&params, CALLBACK_ERROR};
        if (CallProtected<CallbackCall, CallbackBody>(L, params.m_What, &call) != 0)
        {
            // The instance that was current is lost with the call's stack:
            // none is better than a wrong one.
            ClearInstanceProtected(L);
            return CALLBACK_ERROR;
        }
        return call.m_Result;
    }

    struct CallbackRun
    {
        const CallbackRunParams* m_Params;
        uint32 m_Next;     // the entry to run next; past the last when done
        uint32 m_Failures;
    };

    // The message handler and the current instance's name are pushed once
    // for the run; each entry then costs its own call and little else.
    static void CallbackRunBody(lua_State* L, CallbackRun* run)
    {
        const CallbackRunParams& p = *run->m_Params;
        const int HANDLER = 1, NAME = 2;
        PushCallErrorHandler(L);
        PushInstanceName(L);
        while (run->m_Next < p.m_Count)
        {
            int self = LUA_NOREF, function = LUA_NOREF;
            // Taken before the call: should the call fail outside its own
            // protection, the run goes on after this entry.
            const uint32 index = run->m_Next++;
            if (!p.m_Entry(p.m_EntryUserData, index, &self, &function) || self == LUA_NOREF ||
                function == LUA_NOREF)
                continue;
            lua_pushvalue(L, NAME);
            lua_rawgeti(L, LUA_REGISTRYINDEX, self);
            lua_rawset(L, LUA_GLOBALSINDEX);
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            lua_rawgeti(L, LUA_REGISTRYINDEX, self);
            int nargs = 1;
            if (p.m_PushArguments)
                nargs += p.m_PushArguments(L, p.m_PushArgumentsUserData);
            if (PCallNoResults(L, nargs, HANDLER) != 0)
                ++run->m_Failures;
            WY_ASSERT(lua_gettop(L) == NAME);
        }
        lua_pushnil(L);
        SetInstance(L);
    }

    // ---- Runs over a kept list ----

    // The list is one table: function or false at 2i - 1 and self at 2i for
    // entry i (from 1), the count at "n", and the entry running at "at".
    // The loop is Lua so that the compiler sees the whole run (and inlines
    // each callback); a raise leaves the loop, and the run goes on after
    // the entry "at" names. The current instance is written raw, as the
    // engine writes it everywhere; when the globals have no metatable
    // ("plain", asked before each call of the loop) a plain write is the
    // same write without a function call, and a metatable given during the
    // loop is not asked either, since the name keeps a value. The arguments after
    // self are named, one loop per count: the compiler does not follow a
    // vararg call.
    static const uint32 MAX_RUN_ARGUMENTS = 3;
    static const char* const DISPATCH_ARGUMENTS[MAX_RUN_ARGUMENTS + 1] = {"", ", a", ", a, b", ", a, b, c"};
    static const char* const DISPATCH_FORMAT =
        "local rawset, globals, name = rawset, ...\n"
        "return function(list, first, plain%s)\n"
        "  for i = first, list.n do\n"
        "    local f = list[i + i - 1]\n"
        "    if f then\n"
        "      local s = list[i + i]\n"
        "      list.at = i\n"
        "      if plain then globals[name] = s else rawset(globals, name, s) end\n"
        "      f(s%s)\n"
        "    end\n"
        "  end\n"
        "  rawset(globals, name, nil)\n"
        "end\n";

    // Registry keys of the loops, by argument count (-0x5753 to -0x5756);
    // the script library's other fixed keys are -0x5743 to -0x5752 and -0x5757.
    static const int DISPATCH_KEY = -0x5753;

    // Pushes the loop for nargs arguments after self.
    static void PushDispatch(lua_State* L, uint32 nargs)
    {
        WY_ASSERT(nargs <= MAX_RUN_ARGUMENTS);
        const int key = DISPATCH_KEY - (int)nargs;
        lua_rawgeti(L, LUA_REGISTRYINDEX, key);
        if (lua_isfunction(L, -1))
            return;
        lua_pop(L, 1);
        const char* names = DISPATCH_ARGUMENTS[nargs];
        char source[512];
        const int length = snprintf(source, sizeof(source), DISPATCH_FORMAT, names, names);
        WY_ASSERT(length > 0 && length < (int)sizeof(source));
        if (luaL_loadbuffer(L, source, (size_t)length, "=callbacks") != 0)
            lua_error(L);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        PushInstanceName(L);
        lua_call(L, 2, 1);
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, key);
    }

    static const char LIST_COUNT[] = "n";
    static const char LIST_AT[] = "at";

    // A fresh copy of the entries, in place of the one at *m_List.
    static void MakeList(lua_State* L, const CallbackRunParams& p)
    {
        lua_createtable(L, (int)(p.m_Count * 2), 2);
        for (uint32 i = 0; i < p.m_Count; ++i)
        {
            int self = LUA_NOREF, function = LUA_NOREF;
            const bool live = p.m_Entry(p.m_EntryUserData, i, &self, &function) && self != LUA_NOREF &&
                              function != LUA_NOREF;
            if (live)
                lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            else
                lua_pushboolean(L, 0);
            lua_rawseti(L, -2, (int)(2 * i + 1));
            if (live)
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, self);
                lua_rawseti(L, -2, (int)(2 * i + 2));
            }
        }
        lua_pushnumber(L, (lua_Number)p.m_Count);
        lua_setfield(L, -2, LIST_COUNT);
        // The new list is referenced before the old one goes, so that a
        // failure leaves one of them in place.
        const int reference = Ref(L, LUA_REGISTRYINDEX);
        if (*p.m_List != LUA_NOREF)
            Unref(L, LUA_REGISTRYINDEX, *p.m_List);
        *p.m_List = reference;
    }

    struct ListRun
    {
        const CallbackRunParams* m_Params;
        uint32 m_First;    // the entry to run first, from 1
        uint32 m_Count;    // the list's entries; known once the list is made
        bool m_Made;       // the list is the entries' copy
        uint32 m_Failures;
    };

    static void ListRunBody(lua_State* L, ListRun* run)
    {
        const CallbackRunParams& p = *run->m_Params;
        if (!run->m_Made)
        {
            MakeList(L, p);
            run->m_Made = true;
        }
        const int HANDLER = 1;
        PushCallErrorHandler(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, *p.m_List);
        const int list = lua_gettop(L);
        lua_getfield(L, list, LIST_COUNT);
        run->m_Count = (uint32)lua_tonumber(L, -1);
        lua_pop(L, 1);
        while (run->m_First <= run->m_Count)
        {
            const int function = lua_gettop(L) + 1;
            lua_pushnil(L); // the loop, once the arguments are counted
            lua_pushvalue(L, list);
            lua_pushnumber(L, (lua_Number)run->m_First);
            // A callback may give the globals a metatable: asked each time.
            const bool plain = !lua_getmetatable(L, LUA_GLOBALSINDEX);
            if (!plain)
                lua_pop(L, 1);
            lua_pushboolean(L, plain);
            const int pushed = p.m_PushArguments ? p.m_PushArguments(L, p.m_PushArgumentsUserData) : 0;
            PushDispatch(L, (uint32)pushed);
            lua_replace(L, function);
            if (PCallNoResults(L, 3 + pushed, HANDLER) == 0)
                break;
            ++run->m_Failures;
            // The raise came from the entry at "at": the run goes on after it.
            lua_getfield(L, list, LIST_AT);
            const uint32 at = (uint32)lua_tonumber(L, -1);
            lua_pop(L, 1);
            run->m_First = at >= run->m_First ? at + 1 : run->m_Count + 1;
        }
        lua_pushnil(L);
        SetInstance(L);
    }

    uint32 RunCallbacks(lua_State* L, const CallbackRunParams& params)
    {
        WY_ASSERT(params.m_Kind != 0);
        WY_ASSERT(params.m_Count == 0 || params.m_Entry != 0);
        if (params.m_List)
        {
            ListRun run = {&params, 1, 0, !params.m_Changed && *params.m_List != LUA_NOREF, 0};
            // Only running out of memory ends the protected call early, and
            // this run is over.
            if (CallProtected<ListRun, ListRunBody>(L, params.m_What, &run) != 0)
            {
                ClearInstanceProtected(L);
                // A copy that could not be made anew is stale: none is
                // better, so that the next run makes it.
                if (!run.m_Made)
                    ReleaseReferences(L, LUA_REGISTRYINDEX, params.m_List, 1, params.m_What);
                return run.m_Failures + 1;
            }
            return run.m_Failures;
        }
        CallbackRun run = {&params, 0, 0};
        while (run.m_Next < params.m_Count)
        {
            if (CallProtected<CallbackRun, CallbackRunBody>(L, params.m_What, &run) != 0)
            {
                ++run.m_Failures;
                ClearInstanceProtected(L);
            }
        }
        return run.m_Failures;
    }

    struct DropEntry
    {
        int m_List;
        uint32 m_Index;
        int m_Self;
    };

    // The entry is looked for at its index first; entries dropped before
    // in the same run may have moved it.
    static void DropEntryBody(lua_State* L, DropEntry* drop)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, drop->m_List);
        if (!lua_istable(L, -1))
            return;
        const int list = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, drop->m_Self);
        const int self = lua_gettop(L);
        lua_getfield(L, list, LIST_COUNT);
        const uint32 count = (uint32)lua_tonumber(L, -1);
        for (uint32 k = 0; k <= count; ++k)
        {
            const uint32 entry = k == 0 ? drop->m_Index : k - 1;
            if (entry >= count)
                continue;
            const int slot = (int)(2 * entry + 2);
            lua_rawgeti(L, list, slot);
            const bool same = lua_rawequal(L, -1, self) != 0;
            lua_pop(L, 1);
            if (same)
            {
                lua_pushboolean(L, 0);
                lua_rawseti(L, list, slot - 1);
                return;
            }
        }
    }

    void DropCallbackEntry(lua_State* L, int list, uint32 index, int self)
    {
        if (list == LUA_NOREF || self == LUA_NOREF)
            return;
        DropEntry drop = {list, index, self};
        CallProtected<DropEntry, DropEntryBody>(L, "dropping a script callback", &drop);
    }
}
