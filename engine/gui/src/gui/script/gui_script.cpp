// The Lua side of the GUI: compiled scripts, the scene as script instance,
// node proxies, and the callbacks init, final, update, on_message, on_input
// and on_reload, run for the core through its seams. All scripts share the
// context's Lua state.
#include <stdio.h>
#include <string.h>

#include <lua.hpp>
#include <script/lua_source.wbx.h>
#include <script/script.h>
#include <script/script_kind.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include <gui/seams.h>

#include "gui/script/gui_script_private.h"
#include "gui/script/script_gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // A constant at namespace scope is private to its unit by default. The extern declarations in
    // gui_script_private.h, included above, give these three names external linkage, which
    // script_gui_compiled.cpp needs to find the same metatables.
    const char* const SCRIPT_TYPE_NAME = "GuiScript";
    const char* const SCRIPT_INSTANCE_TYPE_NAME = "GuiScriptInstance";
    const char* const NODE_PROXY_TYPE_NAME = "NodeProxy";
    // Indexed by ScriptFunction: Run takes a callback's name from here and RunSceneCallback its
    // reference from the script's array with the same index. The order must follow the enum, or a
    // function runs under another one's name.
    const char* const SCRIPT_FUNCTION_NAMES[MAX_SCRIPT_FUNCTION_COUNT] = {
        "init", "final", "update", "on_message", "on_input", "on_reload",
    };

    // Shared by loading (SetScript) and running (Run, LuaAnimationComplete), so both go by the
    // same names and texts. CallbackParams holds only a pointer to it, which is valid at any time
    // during a run because the object is static.
    static const wyScript::ScriptKind GUI_SCRIPT_KIND = []() {
        wyScript::ScriptKind kind;
        kind.m_LogDomain = WY_LOG_DOMAIN;
        kind.m_FunctionNames = SCRIPT_FUNCTION_NAMES;
        kind.m_FunctionCount = MAX_SCRIPT_FUNCTION_COUNT;
        kind.m_LoadErrorText = "Error compiling script: %s";
        // A stray value under a callback name is dropped, not fatal.
        kind.m_NotAFunctionText = "'%s' is not a function (%s)";
        kind.m_NotAFunctionFails = false;
        kind.m_InputResultText = "The function %s must either return true/false, or no value at all.";
        return kind;
    }();

    // ---- Scripts ---------------------------------------------------------

    // Runs before main in every program that links this unit, and every
    // program that uses the script half links it: NewScript and GetLuaState live here.
    static bool InstallSeams();
    // The initializer is there for its side effect; the flag itself is read only by the assertion
    // in NewScript. GetSeams is called during static initialization here, so what it returns must
    // be usable before main.
    static const bool s_SeamsInstalled = InstallSeams();

    // The slot is filled by NewScriptContext. Everything here that takes a context reaches Lua
    // through it, so that hook has to run first.
    lua_State* GetLuaState(Context* context)
    {
        return GetContextScriptSlot(context)->m_LuaState;
    }

    // The script lives in userdata memory and is kept from collection by the reference stored in
    // m_InstanceReference. It starts without functions; SetScript supplies them. Returns null if
    // the Lua object can't be made.
    Script* NewScript(Context* context)
    {
        WY_ASSERT(s_SeamsInstalled);
        wyScript::Object object;
        if (!wyScript::NewObject(GetLuaState(context),
                                 wyScript::NewObjectParams("creating a GUI script", SCRIPT_TYPE_NAME, sizeof(Script)),
                                 &object))
            return 0;
        Script* script = (Script*)object.m_Memory;
        // The empty value is NO_REFERENCE (-2), not 0. SetScript and DeleteScript release whatever
        // these slots hold, so they must be marked empty before either can run.
        wyScript::ClearReferences(script->m_FunctionReferences, MAX_SCRIPT_FUNCTION_COUNT);
        script->m_Context = context;
        script->m_InstanceReference = object.m_Self;
        return script;
    }

    void DeleteScript(Script* script)
    {
        // Fetched before the memset below, which wipes the m_Context it is reached through.
        lua_State* L = GetLuaState(script->m_Context);
        int references[MAX_SCRIPT_FUNCTION_COUNT + 1];
        // The references move to a local array because the script's own memory is wiped next and
        // may be collected once its self reference is released. After the memset, this copy is the
        // only record of what to release.
        memcpy(references, script->m_FunctionReferences, sizeof(script->m_FunctionReferences));
        references[MAX_SCRIPT_FUNCTION_COUNT] = script->m_InstanceReference;
        // Zeroed before the last reference goes: the memory is Lua's.
        memset((void*)script, 0, sizeof(*script));
        wyScript::ClearReferences(script->m_FunctionReferences, MAX_SCRIPT_FUNCTION_COUNT);
        script->m_InstanceReference = NO_REFERENCE;
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, references, MAX_SCRIPT_FUNCTION_COUNT + 1,
                                    "deleting a GUI script");
    }

    Context* GetScriptContext(Script* script)
    {
        return script->m_Context;
    }

    // Replaces all functions or none. A source that fails to compile gives RESULT_SYNTAX_ERROR,
    // any other load failure RESULT_SCRIPT_ERROR, and in both cases the script goes on with its
    // previous functions. Scenes look references up through the script at each call, so they use
    // the new functions from their next callback on.
    Result SetScript(Script* script, wyLuaWBX::LuaSource* source)
    {
        lua_State* L = GetLuaState(script->m_Context);
        int fresh[MAX_SCRIPT_FUNCTION_COUNT];
        wyScript::ClearReferences(fresh, MAX_SCRIPT_FUNCTION_COUNT);
        // The old functions stay until the new ones loaded.
        wyScript::LoadResult loaded =
            wyScript::LoadFunctions(L, GUI_SCRIPT_KIND, source, script->m_InstanceReference, fresh);
        if (loaded == wyScript::LOAD_SYNTAX_ERROR)
            return RESULT_SYNTAX_ERROR;
        if (loaded != wyScript::LOAD_OK)
            return RESULT_SCRIPT_ERROR;
        // The old references go before the memcpy overwrites them. Without this their numbers
        // would be lost, and the registry would keep the old functions for as long as the Lua
        // state lives.
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, script->m_FunctionReferences, MAX_SCRIPT_FUNCTION_COUNT,
                                    "setting a GUI script");
        memcpy(script->m_FunctionReferences, fresh, sizeof(fresh));
        return RESULT_OK;
    }

    // Stores the bare pointer and takes no Lua reference, so the scene doesn't keep the script
    // alive. Null is allowed and means no script: then only messages still go through Run.
    void SetSceneScript(Scene* scene, Script* script)
    {
        GetSceneScriptSlot(scene)->m_Script = script;
    }

    Script* GetSceneScript(Scene* scene)
    {
        return GetSceneScriptSlot(scene)->m_Script;
    }

    // Returns a registry reference, not a stack index: the table is pushed with lua_rawgeti on
    // LUA_REGISTRYINDEX. LuaAnimationComplete expects its function and node references to be made
    // in this table.
    int GetSceneContextTable(Scene* scene)
    {
        return GetSceneScriptSlot(scene)->m_ContextTableReference;
    }

    // Answers null when the running instance is not a GUI scene, where LuaCheckScene raises a Lua
    // error. The userdata's address is the scene pointer itself, as the record lives at the start
    // of that memory.
    Scene* GetSceneFromLua(lua_State* L)
    {
        wyScript::GetInstance(L);
        Scene* scene = 0;
        if (wyScript::IsUserType(L, -1, SCRIPT_INSTANCE_TYPE_NAME))
            scene = (Scene*)lua_touserdata(L, -1);
        lua_pop(L, 1);
        return scene;
    }

    // ---- Running callbacks -----------------------------------------------

    static int PushDT(lua_State* L, void* user_data)
    {
        lua_pushnumber(L, *(const float*)user_data);
        return 1;
    }

    // Runs function of the scene's script (the one at reference, or the
    // receiver's callback word of a message) with what args hold for it.
    static Result Run(Scene* scene, ScriptFunction function, int reference, const ScriptCallbackArgs& args,
                      bool use_word, bool* out_consumed)
    {
        // Reached with a null m_Script only for messages, since RunSceneCallback returns early for
        // every other function.
        const SceneScriptSlot* slot = GetSceneScriptSlot(scene);
        wyScript::CallbackParams params;
        params.m_Kind = &GUI_SCRIPT_KIND;
        params.m_Name = SCRIPT_FUNCTION_NAMES[function];
        // Without a script nothing runs, but a callback word is still let go.
        params.m_Self = slot->m_Script ? slot->m_InstanceReference : NO_REFERENCE;
        params.m_Function = reference;
        params.m_StrictResults = true;
        // Declared outside the switch because params keeps its address until RunCallback is done.
        wyScript::ActionData action;
        switch (function)
        {
        case SCRIPT_FUNCTION_UPDATE:
            params.m_PushArguments = PushDT;
            // Points into the caller's args, which outlive the call. The cast drops const only to
            // fit the void pointer; PushDT reads it back as a const float.
            params.m_PushArgumentsUserData = (void*)&args.m_DT;
            break;
        case SCRIPT_FUNCTION_ONMESSAGE:
            params.m_What = "delivering a message to a GUI script";
            params.m_Message = args.m_Message;
            params.m_UseCallbackWord = use_word;
            break;
        case SCRIPT_FUNCTION_ONINPUT:
            params.m_What = "delivering input to a GUI script";
            wyScript::ReadAction(*args.m_Action, &action);
            // Set after ReadAction has filled the action, so that the gamepad values given here
            // are the ones that stand.
            action.m_HasGamepad = args.m_Action->m_IsGamepad;
            action.m_GamepadIndex = args.m_Action->m_GamepadIndex;
            params.m_Action = &action;
            break;
        // The remaining functions, init, final and on_reload, add nothing to params.
        default:
            break;
        }
        wyScript::CallbackResult result = wyScript::RunCallback(GetLuaState(GetSceneContext(scene)), params);
        // An error counts as not consumed. It shows only in the result below, where consumed input
        // in turn is plain RESULT_OK.
        if (out_consumed)
            *out_consumed = result == wyScript::CALLBACK_CONSUMED;
        return result == wyScript::CALLBACK_ERROR ? RESULT_SCRIPT_ERROR : RESULT_OK;
    }

    // The core's callback seam. A message runs also without a script, so
    // that a callback word in its receiver is let go.
    static Result RunSceneCallback(Scene* scene, ScriptFunction function, const ScriptCallbackArgs& args,
                                   bool* out_consumed)
    {
        Script* script = GetSceneScriptSlot(scene)->m_Script;
        if (function == SCRIPT_FUNCTION_ONMESSAGE)
        {
            int reference = script ? script->m_FunctionReferences[SCRIPT_FUNCTION_ONMESSAGE] : NO_REFERENCE;
            return Run(scene, function, reference, args, true, out_consumed);
        }
        // out_consumed is not written on this path, so the value the caller gave it stands.
        if (!script)
            return RESULT_OK;
        return Run(scene, function, script->m_FunctionReferences[function], args, false, out_consumed);
    }

    // ---- Animation callbacks ---------------------------------------------

    struct NodeArgument
    {
        // A reference into the registry, whereas m_Node is a reference into the table found there.
        // The same number means different things in the two, so they must not be swapped.
        int m_ContextTable;
        int m_Node;
    };

    static int PushNode(lua_State* L, void* user_data)
    {
        const NodeArgument* node = (const NodeArgument*)user_data;
        // The stack goes from [table] to [table, node] to [node]: the table is needed only for the
        // lookup, and one argument must be left to match the returned 1.
        lua_rawgeti(L, LUA_REGISTRYINDEX, node->m_ContextTable);
        lua_rawgeti(L, -1, node->m_Node);
        lua_remove(L, -2);
        return 1;
    }

    // Ends an animation that was given a Lua function. The function runs only if the animation
    // finished, but both references are released either way, so a cancelled animation leaves
    // nothing behind in the context table.
    void LuaAnimationComplete(Scene* scene, HNode node, bool finished, void* function_reference,
                              void* node_reference)
    {
        (void)node;
        lua_State* L = GetLuaState(GetSceneContext(scene));
        const SceneScriptSlot* slot = GetSceneScriptSlot(scene);
        // The two pointers are integers in disguise and are never dereferenced: reference 5
        // arrives as the pointer value 5.
        int references[2] = {(int)(intptr_t)function_reference, (int)(intptr_t)node_reference};
        if (finished)
        {
            NodeArgument argument = {slot->m_ContextTableReference, references[1]};
            wyScript::CallbackParams params;
            params.m_Kind = &GUI_SCRIPT_KIND;
            params.m_What = "running a GUI animation callback";
            params.m_Self = slot->m_InstanceReference;
            params.m_Function = references[0];
            // The function's reference was made in this table, not in the registry, so the lookup
            // has to be told where to find it.
            params.m_Table = slot->m_ContextTableReference;
            params.m_PushArguments = PushNode;
            params.m_PushArgumentsUserData = &argument;
            // A callback may fire inside another script's callback (a play
            // that replaces a pending one): that script's instance comes back after.
            params.m_RestoreCurrent = true;
            wyScript::RunCallback(L, params);
        }
        // Released only after the run, because PushNode reads the node's reference during it.
        wyScript::ReleaseReferences(L, slot->m_ContextTableReference, references, 2,
                                    "releasing a GUI animation callback");
    }

    // ---- Node proxies ----------------------------------------------------

    void LuaPushNode(lua_State* L, Scene* scene, HNode node)
    {
        // Each call makes a new userdata, so one node can have several proxies; __eq compares
        // their handles for that reason. The proxy holds a bare scene pointer and keeps neither
        // scene nor node alive, hence the checks in LuaCheckNode.
        NodeProxy* proxy = (NodeProxy*)lua_newuserdata(L, sizeof(NodeProxy));
        proxy->m_Scene = scene;
        proxy->m_Node = node;
        luaL_getmetatable(L, NODE_PROXY_TYPE_NAME);
        lua_setmetatable(L, -2);
    }

    // Registry keys of the two metatables every node function checks: by
    // identity first, so the common case interns no type name. Metatables
    // made from a type's fall back to the full check. Integer keys: a light
    // userdata key costs an interning of its address on every push.
    static const int SCRIPT_INSTANCE_META_KEY = -0x6775;
    // Both keys are negative because luaL_ref hands out positive integers in the same registry: no
    // reference can overwrite them.
    static const int NODE_PROXY_META_KEY = -0x6776;

    // Must run after the type is registered. Before that luaL_getmetatable pushes nil, nothing is
    // kept, and each check of the type takes the slow path by name.
    static void KeepMetatable(lua_State* L, int key, const char* type_name)
    {
        luaL_getmetatable(L, type_name);
        lua_rawseti(L, LUA_REGISTRYINDEX, key);
    }

    // CheckUserType of type_name, known first by its metatable at key;
    // index may be relative (the texts name it as given).
    static void* CheckKeyedType(lua_State* L, int index, int key, const char* type_name)
    {
        luaL_checktype(L, index, LUA_TUSERDATA);
        bool same = false;
        if (lua_getmetatable(L, index))
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, key);
            same = lua_rawequal(L, -1, -2) != 0;
            // Both metatables must be off the stack before index is used again. With index -1 the
            // object sits at -3 while they are there, and only the pop brings it back to -1 for
            // the lines below.
            lua_pop(L, 2);
        }
        if (!same && !wyScript::IsUserType(L, index, type_name))
            luaL_typerror(L, index, type_name);
        return lua_touserdata(L, index);
    }

    // Raises a Lua error unless a GUI scene is running. The pointer outlives the pop because the
    // scene's m_InstanceReference holds the userdata until DeleteSceneInstance.
    static Scene* CheckCurrentScene(lua_State* L)
    {
        wyScript::GetInstance(L);
        Scene* scene = (Scene*)CheckKeyedType(L, -1, SCRIPT_INSTANCE_META_KEY, SCRIPT_INSTANCE_TYPE_NAME);
        lua_pop(L, 1);
        return scene;
    }

    Scene* LuaCheckScene(lua_State* L)
    {
        return CheckCurrentScene(L);
    }

    // Checks in a fixed order: the value is a proxy, a GUI scene is running, the proxy belongs to
    // it, the node still exists. The proxy's scene pointer is only compared, never followed;
    // liveness is asked of the running scene. Each failure raises a Lua error and doesn't return.
    HNode LuaCheckNode(lua_State* L, int index, Scene** out_scene)
    {
        NodeProxy* proxy = (NodeProxy*)CheckKeyedType(L, index, NODE_PROXY_META_KEY, NODE_PROXY_TYPE_NAME);
        Scene* scene = CheckCurrentScene(L);
        if (proxy->m_Scene != scene)
            luaL_error(L, "Node used in the wrong scene");
        if (!IsNodeLive(scene, proxy->m_Node))
            luaL_error(L, "Deleted node");
        if (out_scene)
            *out_scene = scene;
        return proxy->m_Node;
    }

    // A proxy owns nothing, so collecting one leaves its node in the scene.
    static int NodeProxy_gc(lua_State*)
    {
        return 0;
    }

    static int NodeProxy_tostring(lua_State* L)
    {
        NodeProxy* proxy = (NodeProxy*)wyScript::CheckUserType(L, 1, NODE_PROXY_TYPE_NAME);
        // Read through a stale proxy only after the check, never past it.
        Scene* scene = proxy->m_Scene;
        if (!scene || !GetSceneContext(scene) || !IsNodeLive(scene, proxy->m_Node))
            return luaL_error(L, "Deleted node");
        const Point3 p = GetNodePosition(scene, proxy->m_Node);
        const float x = p.getX(), y = p.getY(), z = p.getZ();
        const char* text = GetNodeText(scene, proxy->m_Node);
        // Lua's own formatting has no %f.
        char buffer[128];
        switch (GetNodeType(scene, proxy->m_Node))
        {
        case NODE_TYPE_BOX:
            // The size limit matters: a float near the type's maximum prints as 46 characters with
            // %f, so three of them exceed the 128 bytes and the text is cut off instead of
            // overrunning the buffer.
            snprintf(buffer, sizeof(buffer), "box@(%f, %f, %f)", x, y, z);
            break;
        case NODE_TYPE_TEXT:
            // The text goes whole, beside the position.
            lua_pushstring(L, text ? text : "");
            // A text node reading OK at (1, 2, 3) becomes "OK@(1.000000, 2.000000, 3.000000)". Lua
            // joins the two parts, so a text of any length fits, which the fixed buffer could not
            // offer.
            snprintf(buffer, sizeof(buffer), "@(%f, %f, %f)", x, y, z);
            lua_pushstring(L, buffer);
            lua_concat(L, 2);
            return 1;
        case NODE_TYPE_SPINE:
            snprintf(buffer, sizeof(buffer), "spine@(%f, %f, %f)", x, y, z);
            break;
        default:
            snprintf(buffer, sizeof(buffer), "unknown@(%f, %f, %f)", x, y, z);
            break;
        }
        lua_pushstring(L, buffer);
        return 1;
    }

    // Fields can't be read from a proxy; the error names the function to use instead. Reading
    // node.position suggests gui.get_position(<node>). A key that is neither string nor number
    // fails in luaL_checkstring first.
    static int NodeProxy_index(lua_State* L)
    {
        const char* key = luaL_checkstring(L, 2);
        return luaL_error(L, "Illegal operation, try %s.get_%s(<node>)", "gui", key);
    }

    static int NodeProxy_newindex(lua_State* L)
    {
        const char* key = luaL_checkstring(L, 2);
        return luaL_error(L, "Illegal operation, try %s.set_%s(<node>, <value>)", "gui", key);
    }

    // A value of another type compares as false, but a deleted node or one of another scene raises
    // an error through LuaCheckNode. Lua calls this only for two distinct userdata, so a proxy
    // compared with itself is equal without any check.
    static int NodeProxy_eq(lua_State* L)
    {
        if (!wyScript::IsUserType(L, 1, NODE_PROXY_TYPE_NAME) || !wyScript::IsUserType(L, 2, NODE_PROXY_TYPE_NAME))
        {
            lua_pushboolean(L, 0);
            return 1;
        }
        HNode a = LuaCheckNode(L, 1);
        HNode b = LuaCheckNode(L, 2);
        lua_pushboolean(L, a == b);
        return 1;
    }

    // ---- Meta functions of the script types ------------------------------

    static bool GuiScript_IsValid(void* object)
    {
        // DeleteScript zeroes m_Context, so a script userdata that Lua code still holds is
        // reported as invalid from then on.
        return ((Script*)object)->m_Context != 0;
    }

    static int GuiScriptInstance_Data(void* object)
    {
        Scene* scene = (Scene*)object;
        // The context is tested before the slot is read: a record without a context has no data
        // table to offer.
        return GetSceneContext(scene) ? GetSceneScriptSlot(scene)->m_DataReference : NO_REFERENCE;
    }

    static void GuiScriptInstance_GetURL(void* object, wyMessage::URL* url)
    {
        Scene* scene = (Scene*)object;
        Context* context = GetSceneContext(scene);
        GetURLCallback callback = context ? GetContextURLCallback(context) : 0;
        // Without a callback the URL is left as the caller passed it.
        if (callback)
            callback(scene, url);
    }

    static uint64 GuiScriptInstance_ResolvePath(void* object, const char* path, uint32 length)
    {
        Scene* scene = (Scene*)object;
        Context* context = GetSceneContext(scene);
        ResolvePathCallback callback = context ? GetContextResolvePathCallback(context) : 0;
        if (callback)
            return callback(scene, path, length);
        // Without a resolver the path is hashed as written, over exactly length bytes, so it need
        // not end in a null.
        return wyHashBuffer64(path, length);
    }

    static bool GuiScriptInstance_IsValid(void* object)
    {
        return GetSceneContext((Scene*)object) != 0;
    }

    static const luaL_Reg NODE_PROXY_META[] = {
        {"__gc", NodeProxy_gc},
        {"__tostring", NodeProxy_tostring},
        {"__index", NodeProxy_index},
        {"__newindex", NodeProxy_newindex},
        {"__eq", NodeProxy_eq},
        {0, 0},
    };

    // The order matters: the types are registered first, then their metatables are kept under the
    // integer keys, then the module is filled. luaL_register leaves the gui table on top of the
    // stack, where the calls after it expect it until the final pop.
    void InitializeScript(Context* context)
    {
        lua_State* L = GetLuaState(context);
        static const luaL_Reg no_functions[] = {{0, 0}};
        static const wyScript::ObjectType script_type = {SCRIPT_TYPE_NAME, 0, 0, 0, 0, 0, 0, GuiScript_IsValid, 0};
        const wyScript::ObjectType instance_type = {
            SCRIPT_INSTANCE_TYPE_NAME,     GetSceneRecordSize(),    "GuiScript",
            GuiScriptInstance_Data,        "The GUI scene has been deleted",
            GuiScriptInstance_GetURL,      GuiScriptInstance_ResolvePath,
            GuiScriptInstance_IsValid,     0};
        wyScript::RegisterObjectType(L, script_type);
        wyScript::RegisterObjectType(L, instance_type);
        wyScript::RegisterUserType(L, NODE_PROXY_TYPE_NAME, no_functions, NODE_PROXY_META);
        KeepMetatable(L, SCRIPT_INSTANCE_META_KEY, SCRIPT_INSTANCE_TYPE_NAME);
        KeepMetatable(L, NODE_PROXY_META_KEY, NODE_PROXY_TYPE_NAME);
        // The module's functions and constants are added to this table.
        luaL_register(L, "gui", no_functions);
        RegisterNodeFunctions(L);
        RegisterSceneFunctions(L);
        // Comes after both registrations because it fetches the C bindings from the table by name,
        // asserts that each is a C function, and puts a Lua function in front of it.
        InstallCompiledNodePaths(L);
        lua_pop(L, 1);
    }

    void FinalizeScript(Context* context)
    {
        (void)context;
    }

    static void NewScriptContext(Context* context, wyScript::Context* script_context)
    {
        WY_ASSERT(script_context != 0);
        // Stored before InitializeScript, which gets its Lua state from this slot.
        GetContextScriptSlot(context)->m_LuaState = wyScript::GetLuaState(script_context);
        InitializeScript(context);
    }

    static void DeleteScriptContext(Context* context)
    {
        FinalizeScript(context);
    }

    // The Lua parts of a scene: the userdata its record lives in, a table
    // for the scene's callbacks and one behind `self`.
    static void* NewSceneInstance(Context* context, uint32 size, SceneScriptSlot* out_slot)
    {
        // The size comes from the core, which gets the memory back to hold its scene record. The
        // references therefore go to out_slot and not into the scene. On failure the result is
        // null and out_slot is untouched.
        wyScript::NewObjectParams lua("creating a GUI scene", SCRIPT_INSTANCE_TYPE_NAME, size);
        lua.m_TableCount = 2;
        wyScript::Object object;
        if (!wyScript::NewObject(GetLuaState(context), lua, &object))
            return 0;
        out_slot->m_InstanceReference = object.m_Self;
        out_slot->m_ContextTableReference = object.m_Tables[0];
        out_slot->m_DataReference = object.m_Tables[1];
        out_slot->m_Script = 0;
        return object.m_Memory;
    }

    // The memory itself stays with Lua until the userdata is collected.
    static void DeleteSceneInstance(Context* context, Scene* scene, const SceneScriptSlot& slot)
    {
        // The slot parameter must be a copy of the scene's slot. If it referred to the slot
        // cleared here, the references would be gone before they are gathered for release below.
        SceneScriptSlot* cleared = GetSceneScriptSlot(scene);
        cleared->m_InstanceReference = NO_REFERENCE;
        cleared->m_DataReference = NO_REFERENCE;
        cleared->m_ContextTableReference = NO_REFERENCE;
        int references[3] = {slot.m_ContextTableReference, slot.m_DataReference, slot.m_InstanceReference};
        // Last: the userdata may be collected once its reference is gone.
        wyScript::ReleaseReferences(GetLuaState(context), LUA_REGISTRYINDEX, references, 3, "deleting a GUI scene");
    }

    // From here on the core reaches Lua only through these five pointers. Returns true just so
    // that the call can initialize s_SeamsInstalled.
    static bool InstallSeams()
    {
        Seams* seams = GetSeams();
        seams->m_NewContext = NewScriptContext;
        seams->m_DeleteContext = DeleteScriptContext;
        seams->m_NewScene = NewSceneInstance;
        seams->m_DeleteScene = DeleteSceneInstance;
        seams->m_RunCallback = RunSceneCallback;
        return true;
    }
}
