// wyScript's script-kind kit: what every script-driven kind (game object
// scripts, GUI scripts, render scripts, and the kinds that come after them)
// needs from Lua, written once and parameterised by data.
//
// - Object types: the user types of a kind's script and of its instances,
//   whose meta functions ("__gc", "__tostring", "__index"/"__newindex" over
//   a per-instance data table, "__get_url", "__resolve_path",
//   "__is_valid", "__get_user_data") call the kind's callbacks.
// - Objects: a userdata of the kind held by a registry reference, with up
//   to two fresh tables beside it (an instance's data table, say).
// - Loading: a chunk run with the script object current, whose named
//   global functions become registry references; the globals are cleared.
// - Callbacks: one of those functions run with self current, with a
//   message (id, body, sender) or an input action (id, action table) after
//   self when asked, and its results checked.
//
// Objects, loading and callbacks run through CallProtected, so running out
// of memory is one error line ("Out of memory in Lua while <what>.") and a
// failed result, never a panic; RegisterObjectType belongs to a context's
// initialisation and runs as it is called. The kit's other log lines name
// the kind's own domain. Nothing here allocates from the heap.
//
// Not done here: what a kind keeps natively (collections, scenes, command
// buffers), the kind's Lua modules, and the shared-metatable trick of game
// object instances. Threads: the main thread, as the context's Lua state.
// Limits: two tables beside an object, MAX_ACTION_TOUCH_COUNT touches.
#ifndef WY_SCRIPT_KIND_H
#define WY_SCRIPT_KIND_H

#include <lua.hpp>
#include <wylib/message.h>
#include <wylib/shared_types.h>

namespace wyLuaWBX
{
    struct LuaSource;
}

namespace wyScript
{
    // What stays the same across one kind's scripts.
    struct ScriptKind
    {
        ScriptKind();
        const char* m_LogDomain;             // domain of the kind's log lines; default "SCRIPT"
        const char* const* m_FunctionNames;  // the global functions a script may define; default 0
        uint32 m_FunctionCount;              // their number; default 0
        // The chunk did not load; %s is the compiler's message. Default "Error running script: %s".
        const char* m_LoadErrorText;
        // A function name holds another value; %s the name, %s the file.
        // Default "The global name '%s' in '%s' must be a function.".
        const char* m_NotAFunctionText;
        // The value above fails the load (an error line) or is dropped (a
        // warning line). Default true.
        bool m_NotAFunctionFails;
        // on_input returned something else than one boolean or nothing; %s
        // the function's name. Default "Script %s must return a boolean value
        // (true/false), or no value at all.".
        const char* m_InputResultText;
    };

    // ---- Object types ----

    // The meta functions of a user type, as callbacks on the userdata's
    // memory: a constant record each kind writes once per type, as a
    // luaL_Reg table. A member left 0 takes the default noted.
    struct ObjectType
    {
        const char* m_TypeName;       // registry metatable name (contract: set)
        uint32 m_Size;                // "__gc" zeroes this many bytes; 0: no "__gc"
        const char* m_ToStringPrefix; // "__tostring" gives "<prefix>: <address>"; 0: none
        // "__index"/"__newindex" read and write the table this gives (a
        // registry reference), or raise m_DeletedText when it gives
        // LUA_NOREF; 0: neither meta function.
        int (*m_DataReference)(void* object);
        const char* m_DeletedText;    // 0: "The script instance has been deleted."
        // "__get_url": fills the zeroed url; 0: the zero url.
        void (*m_GetURL)(void* object, wyMessage::URL* url);
        // "__resolve_path": the hash of path[0..length); 0: the path's own hash.
        uint64 (*m_ResolvePath)(void* object, const char* path, uint32 length);
        // "__is_valid" of a userdata (never called with 0); 0: every userdata is.
        bool (*m_IsValid)(void* object);
        // "__get_user_data" as a light userdata; 0: no such meta function.
        void* (*m_GetUserData)(void* object);
    };

    // Registers the type (RegisterUserType with no methods) and its meta
    // functions; the record is copied.
    void RegisterObjectType(lua_State* L, const ObjectType& type);

    // ---- Objects ----

    const uint32 MAX_OBJECT_TABLES = 2;

    struct NewObjectParams
    {
        NewObjectParams();
        // The defaults but for the three named.
        NewObjectParams(const char* what, const char* type_name, uint32 size);
        const char* m_What;       // for the error line; default "creating a script object"
        const char* m_TypeName;   // registry metatable given to the userdata; 0 (default): none
        uint32 m_Size;            // bytes of the userdata, zeroed; default 0
        uint32 m_TableCount;      // fresh tables made beside it, 0 to MAX_OBJECT_TABLES; default 0
        // Runs last inside the protected call, the userdata on top (it must
        // leave the stack as found); 0 (default): none.
        void (*m_Prepare)(lua_State* L, void* memory, const int* tables, void* user_data);
        void* m_PrepareUserData;  // default 0
    };

    // A new object; its references are counted (Ref).
    struct Object
    {
        void* m_Memory;                     // the userdata's bytes, Lua's memory
        int m_Self;                         // registry reference of the userdata
        int m_Tables[MAX_OBJECT_TABLES];    // registry references of the tables, LUA_NOREF past m_TableCount
    };

    // Sets references[0..count) to LUA_NOREF; no Lua.
    void ClearReferences(int* references, uint32 count);
    // Makes the object; false (one error line, nothing kept) when Lua ran
    // out of memory or m_Prepare raised.
    bool NewObject(lua_State* L, const NewObjectParams& params, Object* out);
    // Releases the live references of references[0..count) in table
    // (LUA_REGISTRYINDEX, or the registry reference of a table), in that
    // order, and sets each to LUA_NOREF; protected (one error line naming what).
    void ReleaseReferences(lua_State* L, int table, int* references, uint32 count, const char* what);

    // ---- Loading ----

    enum LoadResult
    {
        LOAD_OK = 0,
        LOAD_SYNTAX_ERROR = -1,  // the chunk did not load (logged)
        LOAD_SCRIPT_ERROR = -2,  // its run raised, or a name held no function (logged)
        LOAD_OUT_OF_MEMORY = -3, // Lua ran out of memory (logged)
    };

    // Loads the chunk of source and runs it with the object at registry
    // reference self current; each of the kind's function names then
    // holding a function is taken into out_references (all LUA_NOREF on
    // entry; all LUA_NOREF again unless LOAD_OK). The function globals are
    // cleared, raw, in every case: the state is shared, and one script's
    // functions must not pass to the next.
    LoadResult LoadFunctions(lua_State* L, const ScriptKind& kind, wyLuaWBX::LuaSource* source, int self,
                             int* out_references);

    // ---- Callbacks ----

    // The touches and text of an input action, as the kit pushes them.
    struct ActionTouch
    {
        int32 m_TapCount;
        int32 m_Phase; // 0 began, 3 ended, 4 cancelled
        int32 m_X, m_Y, m_DX, m_DY;
    };
    const uint32 MAX_ACTION_TOUCH_COUNT = 16;

    // An input action as the script's action table holds it; see ReadAction.
    struct ActionData
    {
        ActionData();
        uint64 m_ActionId;       // hash of the action; 0: none (a pointer move)
        float m_Value;
        float m_X, m_Y, m_DX, m_DY;
        float m_ScreenX, m_ScreenY, m_ScreenDX, m_ScreenDY;
        float m_AccX, m_AccY, m_AccZ;
        uint32 m_GamepadIndex;
        ActionTouch m_Touch[MAX_ACTION_TOUCH_COUNT];
        uint32 m_TouchCount;     // entries of m_Touch in use
        const char* m_Text;      // not owned; 0 or m_TextCount bytes
        uint32 m_TextCount;
        uint8 m_HasGamepad : 1;
        uint8 m_HasText : 1;     // a text action (the text may be empty)
        uint8 m_Pressed : 1;
        uint8 m_Released : 1;
        uint8 m_Repeated : 1;
        uint8 m_PositionSet : 1;
        uint8 m_AccelerationSet : 1;
    };

    // Fills out from an action record with the usual member names (the
    // trigger, pointer, touch and text fields; touch and text counts cut to
    // what the record's arrays and the kit hold). The gamepad and
    // acceleration fields, named differently per kind, are the caller's.
    template <typename Action>
    void ReadAction(const Action& a, ActionData* out)
    {
        out->m_ActionId = a.m_ActionId;
        out->m_Value = a.m_Value;
        out->m_X = a.m_X, out->m_Y = a.m_Y, out->m_DX = a.m_DX, out->m_DY = a.m_DY;
        out->m_ScreenX = a.m_ScreenX, out->m_ScreenY = a.m_ScreenY;
        out->m_ScreenDX = a.m_ScreenDX, out->m_ScreenDY = a.m_ScreenDY;
        out->m_Pressed = a.m_Pressed, out->m_Released = a.m_Released, out->m_Repeated = a.m_Repeated;
        out->m_PositionSet = a.m_PositionSet;
        const int64 touch_cap = (int64)(sizeof(a.m_Touch) / sizeof(a.m_Touch[0]));
        int64 touches = (int64)a.m_TouchCount;
        touches = touches < 0 ? 0 : (touches > touch_cap ? touch_cap : touches);
        touches = touches > (int64)MAX_ACTION_TOUCH_COUNT ? (int64)MAX_ACTION_TOUCH_COUNT : touches;
        for (int64 i = 0; i < touches; ++i)
        {
            ActionTouch& t = out->m_Touch[i];
            t.m_TapCount = a.m_Touch[i].m_TapCount, t.m_Phase = a.m_Touch[i].m_Phase;
            t.m_X = a.m_Touch[i].m_X, t.m_Y = a.m_Touch[i].m_Y;
            t.m_DX = a.m_Touch[i].m_DX, t.m_DY = a.m_Touch[i].m_DY;
        }
        out->m_TouchCount = (uint32)touches;
        int64 text = (int64)a.m_TextCount;
        text = text < 0 ? 0 : (text > (int64)sizeof(a.m_Text) ? (int64)sizeof(a.m_Text) : text);
        out->m_Text = a.m_Text;
        out->m_TextCount = (uint32)text;
        out->m_HasText = a.m_HasText;
    }

    // Pushes the action table of action: gamepad, value and the trigger
    // flags (with an action id), the pointer, the acceleration, touch and
    // text, each only when set.
    void PushAction(lua_State* L, const ActionData& action);

    // Pushes the body of a message as a table (a WBX structure read within
    // its payload, a serialised table, or an empty table); damaged data raises.
    void PushMessageBody(lua_State* L, const wyMessage::Message* message);

    // Pushes what a callback gets after self; returns how many values.
    typedef int (*PushArgumentsFunction)(lua_State* L, void* user_data);

    struct CallbackParams
    {
        CallbackParams();
        const ScriptKind* m_Kind;      // its domain and texts (contract: set); default 0
        const char* m_Name;            // the function's name in result errors; default ""
        const char* m_What;            // for the out-of-memory line; default "running a script"
        int m_Self;                    // registry reference of self; LUA_NOREF (default): nothing runs
        int m_Function;                // reference of the function in m_Table; LUA_NOREF (default): none
        // Where m_Function lives: LUA_REGISTRYINDEX (default), or the
        // registry reference of a table.
        int m_Table;
        // The function of this callback word of the message's receiver is
        // taken instead of m_Function (also when nothing runs); a word not
        // live drops the message with a warning. false (default): m_Function.
        bool m_UseCallbackWord;
        const wyMessage::Message* m_Message; // id, body and sender follow self; default 0
        const ActionData* m_Action;    // action id (or nil) and action table follow self; default 0
        PushArgumentsFunction m_PushArguments; // the others that follow self; default 0
        void* m_PushArgumentsUserData; // default 0
        // The instance current before comes back after (a callback fired
        // inside another script's); else none is current after, as after
        // any failed protected call. Default false.
        bool m_RestoreCurrent;
        // Returning any value is an error (with m_Action: more than one);
        // else extra values are dropped. Default false.
        bool m_StrictResults;
    };

    enum CallbackResult
    {
        CALLBACK_OK = 0,        // ran, or there was nothing to run
        CALLBACK_CONSUMED = 1,  // on_input returned true
        CALLBACK_ERROR = -1,    // raised, returned what it must not, a body that did not read, or out of memory (logged)
    };

    // Runs the callback: self is made current, the function gets self and
    // the arguments asked for, and the current instance is set back.
    CallbackResult RunCallback(lua_State* L, const CallbackParams& params);

    // One callback run over many instances (a collection's update, say):
    // the per-frame path, so the protected call and the kind's lookups are
    // paid once for the run, not once per instance.
    // The self and function references of entry index; false skips it.
    typedef bool (*CallbackEntryFunction)(void* user_data, uint32 index, int* self, int* function);

    struct CallbackRunParams
    {
        CallbackRunParams();
        const ScriptKind* m_Kind;      // its domain (contract: set); default 0
        const char* m_What;            // for the out-of-memory line; default "running a script"
        uint32 m_Count;                // entries 0..m_Count are asked for, in order; default 0
        CallbackEntryFunction m_Entry; // contract: set when m_Count > 0; default 0
        void* m_EntryUserData;         // default 0
        // The arguments after self (at most 3 with m_List), pushed once for
        // the run and given to every entry; default 0
        PushArgumentsFunction m_PushArguments;
        void* m_PushArgumentsUserData; // default 0
        // Where the kit keeps its own copy of the entries between runs: a
        // registry reference (LUA_NOREF at first; the caller releases it
        // with ReleaseReferences). The entries are then asked for only when
        // m_Changed, and the run is one Lua loop over the copy. 0 (default):
        // no copy, the entries are asked for on every run.
        int* m_List;
        // The entries (their number, order, selves or functions) differ
        // from the copy's; default false.
        bool m_Changed;
    };

    // Runs each entry's function (LUA_NOREF: none) with self current, as
    // RunCallback with extra results dropped; an entry that raises (logged)
    // does not stop the ones after it. None is current after. Returns the
    // number of entries that failed.
    uint32 RunCallbacks(lua_State* L, const CallbackRunParams& params);
    // Drops entry index from the copy at list (a registry reference made by
    // RunCallbacks, or LUA_NOREF) when it runs that entry's self: the way to
    // take out an instance deleted while a run may be under way. Protected.
    void DropCallbackEntry(lua_State* L, int list, uint32 index, int self);
}

#endif
