// The Lua side of the GUI: compiled scripts, the scene as script instance,
// node proxies, and the callbacks init, final, update, on_message, on_input
// and on_reload. All scripts share the context's Lua state.
#include <stdio.h>
#include <string.h>

#include <lua.hpp>
#include <script/lua_source.wbx.h>
#include <script/script.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    const char* const SCRIPT_TYPE_NAME = "GuiScript";
    const char* const SCRIPT_INSTANCE_TYPE_NAME = "GuiScriptInstance";
    const char* const NODE_PROXY_TYPE_NAME = "NodeProxy";
    const char* const SCRIPT_FUNCTION_NAMES[MAX_SCRIPT_FUNCTION_COUNT] = {
        "init", "final", "update", "on_message", "on_input", "on_reload",
    };

    InputAction::InputAction()
    {
        memset((void*)this, 0, sizeof(*this));
    }

    // ---- Scripts ---------------------------------------------------------

    Script* NewScript(Context* context)
    {
        lua_State* L = context->m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        Script* script = (Script*)lua_newuserdata(L, sizeof(Script));
        memset((void*)script, 0, sizeof(*script));
        for (uint32 i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = NO_REFERENCE;
        script->m_InstanceReference = NO_REFERENCE;
        script->m_Context = context;
        luaL_getmetatable(L, SCRIPT_TYPE_NAME);
        lua_setmetatable(L, -2);
        script->m_InstanceReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        WY_ASSERT(top == lua_gettop(L));
        return script;
    }

    static void ReleaseFunctions(lua_State* L, Script* script)
    {
        for (uint32 i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
        {
            if (script->m_FunctionReferences[i] != NO_REFERENCE)
                wyScript::Unref(L, LUA_REGISTRYINDEX, script->m_FunctionReferences[i]);
            script->m_FunctionReferences[i] = NO_REFERENCE;
        }
    }

    void DeleteScript(Script* script)
    {
        lua_State* L = script->m_Context->m_LuaState;
        ReleaseFunctions(L, script);
        int self = script->m_InstanceReference;
        // Zeroed before the last reference goes: the memory is Lua's.
        memset((void*)script, 0, sizeof(*script));
        for (uint32 i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = NO_REFERENCE;
        script->m_InstanceReference = NO_REFERENCE;
        wyScript::Unref(L, LUA_REGISTRYINDEX, self);
    }

    Context* GetScriptContext(Script* script)
    {
        return script->m_Context;
    }

    // The globals the chunk set are removed whether it ran or not: the Lua
    // state is shared, and a failed script's init must not pass to the next
    // script that has none.
    static void ClearFunctionGlobals(lua_State* L)
    {
        for (uint32 i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
        {
            lua_pushnil(L);
            lua_setglobal(L, SCRIPT_FUNCTION_NAMES[i]);
        }
    }

    Result SetScript(Script* script, wyLuaWBX::LuaSource* source)
    {
        lua_State* L = script->m_Context->m_LuaState;
        int top = lua_gettop(L);
        if (wyScript::LuaLoad(L, source) != 0)
        {
            wyLogError("Error compiling script: %s", lua_tostring(L, -1));
            lua_pop(L, 1);
            WY_ASSERT(top == lua_gettop(L));
            return RESULT_SYNTAX_ERROR;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, script->m_InstanceReference);
        wyScript::SetInstance(L);
        int status = wyScript::PCall(L, 0, 0);
        lua_pushnil(L);
        wyScript::SetInstance(L);
        if (status != 0)
        {
            ClearFunctionGlobals(L);
            WY_ASSERT(top == lua_gettop(L));
            return RESULT_SCRIPT_ERROR;
        }

        const char* file_name = source->m_Filename ? source->m_Filename : "";
        for (uint32 i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
        {
            if (script->m_FunctionReferences[i] != NO_REFERENCE)
                wyScript::Unref(L, LUA_REGISTRYINDEX, script->m_FunctionReferences[i]);
            script->m_FunctionReferences[i] = NO_REFERENCE;
            lua_getglobal(L, SCRIPT_FUNCTION_NAMES[i]);
            if (lua_isfunction(L, -1))
            {
                script->m_FunctionReferences[i] = wyScript::Ref(L, LUA_REGISTRYINDEX);
            }
            else
            {
                if (!lua_isnil(L, -1))
                    wyLogWarning("'%s' is not a function (%s)", SCRIPT_FUNCTION_NAMES[i], file_name);
                lua_pop(L, 1);
            }
            lua_pushnil(L);
            lua_setglobal(L, SCRIPT_FUNCTION_NAMES[i]);
        }
        WY_ASSERT(top == lua_gettop(L));
        return RESULT_OK;
    }

    void SetSceneScript(Scene* scene, Script* script)
    {
        scene->m_Script = script;
    }

    Script* GetSceneScript(Scene* scene)
    {
        return scene->m_Script;
    }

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

    static void SetNumber(lua_State* L, const char* key, lua_Number value)
    {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, key);
    }

    static void SetInteger(lua_State* L, const char* key, lua_Integer value)
    {
        lua_pushinteger(L, value);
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
        if (a->m_IsGamepad)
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
        if (a->m_TouchCount > 0)
        {
            // The count comes with the action: never read past the records.
            int32 count = a->m_TouchCount < (int32)MAX_TOUCH_COUNT ? a->m_TouchCount : (int32)MAX_TOUCH_COUNT;
            lua_createtable(L, count, 0);
            for (int32 i = 0; i < count; ++i)
            {
                const InputTouch& t = a->m_Touch[i];
                lua_createtable(L, 0, 7);
                SetInteger(L, "tap_count", t.m_TapCount);
                SetBoolean(L, "pressed", t.m_Phase == 0);
                SetBoolean(L, "released", t.m_Phase == 3 || t.m_Phase == 4);
                SetInteger(L, "x", t.m_X);
                SetInteger(L, "y", t.m_Y);
                SetInteger(L, "dx", t.m_DX);
                SetInteger(L, "dy", t.m_DY);
                lua_rawseti(L, -2, i + 1);
            }
            lua_setfield(L, -2, "touch");
        }
        if (a->m_TextCount > 0 || a->m_HasText)
        {
            uint32 count = a->m_TextCount < MAX_TEXT_COUNT ? a->m_TextCount : MAX_TEXT_COUNT;
            lua_pushlstring(L, a->m_Text, count);
            lua_setfield(L, -2, "text");
        }
    }

    // PushWBX and PushTable raise on data they cannot read: run protected.
    static int PushMessageProtected(lua_State* L)
    {
        const wyMessage::Message* message = (const wyMessage::Message*)lua_touserdata(L, 1);
        lua_pop(L, 1);
        if (message->m_Descriptor)
            wyScript::PushWBX(L, (const wyWBX::Descriptor*)message->m_Descriptor, (const char*)message->m_Data,
                              message->m_DataSize, true);
        else if (message->m_DataSize > 0)
            wyScript::PushTable(L, (const char*)message->m_Data, message->m_DataSize);
        else
            lua_newtable(L);
        return 1;
    }

    // The function to run is on top of the stack; it is consumed.
    static Result RunPushed(Scene* scene, ScriptFunction function, const RunScriptArgs& args, bool* out_consumed)
    {
        lua_State* L = scene->m_Context->m_LuaState;
        const int base = lua_gettop(L) - 1; // below the function
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
        wyScript::SetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
        int nargs = 1;
        Result result = RESULT_OK;
        switch (function)
        {
        case SCRIPT_FUNCTION_UPDATE:
            lua_pushnumber(L, args.m_DT);
            nargs = 2;
            break;
        case SCRIPT_FUNCTION_ONMESSAGE:
        {
            const wyMessage::Message* message = args.m_Message;
            wyScript::PushHash(L, message->m_Id);
            lua_pushcfunction(L, PushMessageProtected);
            lua_pushlightuserdata(L, (void*)message);
            if (lua_pcall(L, 1, 1, 0) != 0)
            {
                wyLogError("The message could not be read: %s", lua_tostring(L, -1));
                result = RESULT_SCRIPT_ERROR;
                break;
            }
            wyScript::PushURL(L, message->m_Sender);
            nargs = 4;
            break;
        }
        case SCRIPT_FUNCTION_ONINPUT:
            if (args.m_Action->m_ActionId != 0)
                wyScript::PushHash(L, args.m_Action->m_ActionId);
            else
                lua_pushnil(L);
            PushAction(L, args.m_Action);
            nargs = 3;
            break;
        default:
            break;
        }

        if (result == RESULT_OK)
        {
            if (wyScript::PCall(L, nargs, LUA_MULTRET) != 0)
            {
                result = RESULT_SCRIPT_ERROR;
            }
            else
            {
                const int count = lua_gettop(L) - base;
                if (function == SCRIPT_FUNCTION_ONINPUT)
                {
                    if (count == 1 && lua_isboolean(L, -1))
                    {
                        if (out_consumed)
                            *out_consumed = lua_toboolean(L, -1) != 0;
                    }
                    else if (count != 0)
                    {
                        wyLogError("The function %s must either return true/false, or no value at all.",
                                   SCRIPT_FUNCTION_NAMES[function]);
                        result = RESULT_SCRIPT_ERROR;
                    }
                }
                else if (count != 0)
                {
                    wyLogError("The function %s must have exactly %d return values.",
                               SCRIPT_FUNCTION_NAMES[function], 0);
                    result = RESULT_SCRIPT_ERROR;
                }
            }
        }
        lua_settop(L, base);
        lua_pushnil(L);
        wyScript::SetInstance(L);
        return result;
    }

    Result RunScript(Scene* scene, ScriptFunction function, int custom_reference, const RunScriptArgs& args,
                     bool* out_consumed)
    {
        if (out_consumed)
            *out_consumed = false;
        Script* script = scene->m_Script;
        if (!script)
            return RESULT_OK;
        int reference = custom_reference != NO_REFERENCE ? custom_reference : script->m_FunctionReferences[function];
        if (reference == NO_REFERENCE)
            return RESULT_OK;
        lua_State* L = scene->m_Context->m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        Result result = RunPushed(scene, function, args, out_consumed);
        WY_ASSERT(top == lua_gettop(L));
        return result;
    }

    // ---- Scene operations ------------------------------------------------

    Result InitScene(Scene* scene)
    {
        return RunScript(scene, SCRIPT_FUNCTION_INIT, NO_REFERENCE, RunScriptArgs());
    }

    Result ReloadScene(Scene* scene)
    {
        return RunScript(scene, SCRIPT_FUNCTION_ONRELOAD, NO_REFERENCE, RunScriptArgs());
    }

    Result FinalScene(Scene* scene)
    {
        Result result = RunScript(scene, SCRIPT_FUNCTION_FINAL, NO_REFERENCE, RunScriptArgs());
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index == INVALID_INDEX)
                continue;
            if (n->m_Deleted || n->m_Node.m_StateFields.m_NodeType == NODE_TYPE_SPINE)
                DeleteNode(scene, GetNodeHandle(n));
        }
        ClearLayouts(scene);
        return result;
    }

    Result UpdateScene(Scene* scene, float dt)
    {
        RunScriptArgs args;
        args.m_DT = dt;
        Result result = RunScript(scene, SCRIPT_FUNCTION_UPDATE, NO_REFERENCE, args);
        UpdateAnimations(scene, dt);

        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index != INVALID_INDEX && n->m_Deleted)
                DeleteNode(scene, GetNodeHandle(n));
        }
        uint32 total = 0;
        uint32 active = 0;
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            const InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index == INVALID_INDEX)
                continue;
            ++total;
            if (n->m_Node.m_StateFields.m_Enabled)
                ++active;
        }
        uint32 static_textures = scene->m_TextureMap.Size();
        uint32 dynamic_textures = scene->m_DynamicTextures.Size();
        wyProfile::AddCounter("Gui.Nodes", total);
        wyProfile::AddCounter("Gui.ActiveNodes", active);
        wyProfile::AddCounter("Gui.StaticTextures", static_textures);
        wyProfile::AddCounter("Gui.DynamicTextures", dynamic_textures);
        wyProfile::AddCounter("Gui.Textures", static_textures + dynamic_textures);
        return result;
    }

    Result DispatchMessage(Scene* scene, wyMessage::Message* message)
    {
        RunScriptArgs args;
        args.m_Message = message;
        const uint32 word = message->m_Receiver.m_Function;
        if (word == 0)
            return RunScript(scene, SCRIPT_FUNCTION_ONMESSAGE, NO_REFERENCE, args);
        lua_State* L = scene->m_Context->m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        // Taken as it is pushed: a second delivery of the message finds nothing.
        if (!wyScript::TakeCallbackWord(L, word))
        {
            const char* id = wyHashReverse64(message->m_Id, 0);
            wyLogWarning("The callback of message '%s' has already been called; the message is dropped.",
                         id ? id : "<unknown>");
            return RESULT_OK;
        }
        // Without a script nothing runs, but the word is still let go.
        if (!scene->m_Script)
        {
            lua_pop(L, 1);
            return RESULT_OK;
        }
        Result result = RunPushed(scene, SCRIPT_FUNCTION_ONMESSAGE, args, 0);
        WY_ASSERT(top == lua_gettop(L));
        return result;
    }

    Result DispatchInput(Scene* scene, const InputAction* actions, uint32 action_count, bool* out_consumed)
    {
        for (uint32 i = 0; i < action_count; ++i)
        {
            RunScriptArgs args;
            args.m_Action = &actions[i];
            Result result = RunScript(scene, SCRIPT_FUNCTION_ONINPUT, NO_REFERENCE, args, &out_consumed[i]);
            if (result != RESULT_OK)
                return result;
        }
        return RESULT_OK;
    }

    // ---- Animation callbacks ---------------------------------------------

    void LuaAnimationComplete(Scene* scene, HNode node, bool finished, void* function_reference,
                              void* node_reference)
    {
        (void)node;
        lua_State* L = scene->m_Context->m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        int function_ref = (int)(intptr_t)function_reference;
        int node_ref = (int)(intptr_t)node_reference;
        // A callback may fire inside another script's callback (a play that
        // replaces a pending one): that script's instance comes back after.
        wyScript::GetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
        if (finished)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
            wyScript::SetInstance(L);
            lua_rawgeti(L, -1, function_ref);
            lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
            lua_rawgeti(L, -3, node_ref);
            wyScript::PCall(L, 2, 0);
        }
        wyScript::Unref(L, -1, function_ref);
        wyScript::Unref(L, -1, node_ref);
        lua_pop(L, 1);
        wyScript::SetInstance(L);
        WY_ASSERT(top == lua_gettop(L));
    }

    // ---- Node proxies ----------------------------------------------------

    void LuaPushNode(lua_State* L, Scene* scene, HNode node)
    {
        NodeProxy* proxy = (NodeProxy*)lua_newuserdata(L, sizeof(NodeProxy));
        proxy->m_Scene = scene;
        proxy->m_Node = node;
        luaL_getmetatable(L, NODE_PROXY_TYPE_NAME);
        lua_setmetatable(L, -2);
    }

    static Scene* CheckCurrentScene(lua_State* L)
    {
        wyScript::GetInstance(L);
        Scene* scene = (Scene*)wyScript::CheckUserType(L, -1, SCRIPT_INSTANCE_TYPE_NAME);
        lua_pop(L, 1);
        return scene;
    }

    HNode LuaCheckNode(lua_State* L, int index, InternalNode** out_node)
    {
        NodeProxy* proxy = (NodeProxy*)wyScript::CheckUserType(L, index, NODE_PROXY_TYPE_NAME);
        Scene* scene = CheckCurrentScene(L);
        if (proxy->m_Scene != scene)
            luaL_error(L, "Node used in the wrong scene");
        if (!IsNodeLive(scene, proxy->m_Node))
            luaL_error(L, "Deleted node");
        if (out_node)
            *out_node = GetNode(scene, proxy->m_Node);
        return proxy->m_Node;
    }

    static int NodeProxy_gc(lua_State*)
    {
        return 0;
    }

    static int NodeProxy_tostring(lua_State* L)
    {
        NodeProxy* proxy = (NodeProxy*)wyScript::CheckUserType(L, 1, NODE_PROXY_TYPE_NAME);
        // Read through a stale proxy only after the check, never past it.
        Scene* scene = proxy->m_Scene;
        if (!scene || !scene->m_Context || !IsNodeLive(scene, proxy->m_Node))
            return luaL_error(L, "Deleted node");
        const Node& n = GetNode(scene, proxy->m_Node)->m_Node;
        const Vector4& p = n.m_Properties[PROPERTY_POSITION];
        const float x = p.getX(), y = p.getY(), z = p.getZ();
        // Lua's own formatting has no %f.
        char buffer[128];
        switch (n.m_StateFields.m_NodeType)
        {
        case NODE_TYPE_BOX:
            snprintf(buffer, sizeof(buffer), "box@(%f, %f, %f)", x, y, z);
            break;
        case NODE_TYPE_TEXT:
            // The text goes whole, beside the position.
            lua_pushstring(L, n.m_Text ? n.m_Text : "");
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

    static int NodeProxy_eq(lua_State* L)
    {
        if (!wyScript::IsUserType(L, 1, NODE_PROXY_TYPE_NAME) || !wyScript::IsUserType(L, 2, NODE_PROXY_TYPE_NAME))
        {
            lua_pushboolean(L, 0);
            return 1;
        }
        HNode a = LuaCheckNode(L, 1, 0);
        HNode b = LuaCheckNode(L, 2, 0);
        lua_pushboolean(L, a == b);
        return 1;
    }

    // ---- Meta functions of the script types ------------------------------

    static int GuiScript_get_url(lua_State* L)
    {
        wyMessage::URL url;
        wyMessage::ResetURL(url);
        wyScript::PushURL(L, url);
        return 1;
    }

    static int GuiScript_resolve_path(lua_State* L)
    {
        size_t length = 0;
        const char* path = luaL_checklstring(L, 2, &length);
        wyScript::PushHash(L, wyHashBuffer64(path, (uint32)length));
        return 1;
    }

    static int GuiScript_is_valid(lua_State* L)
    {
        Script* script = (Script*)lua_touserdata(L, 1);
        lua_pushboolean(L, script != 0 && script->m_Context != 0);
        return 1;
    }

    static Scene* CheckScene(lua_State* L)
    {
        return (Scene*)wyScript::CheckUserType(L, 1, SCRIPT_INSTANCE_TYPE_NAME);
    }

    static int GuiScriptInstance_gc(lua_State* L)
    {
        Scene* scene = CheckScene(L);
        memset((void*)scene, 0, sizeof(*scene));
        return 0;
    }

    static int GuiScriptInstance_tostring(lua_State* L)
    {
        lua_pushfstring(L, "GuiScript: %p", lua_touserdata(L, 1));
        return 1;
    }

    static int GuiScriptInstance_index(lua_State* L)
    {
        Scene* scene = CheckScene(L);
        if (!scene->m_Context)
            return luaL_error(L, "The GUI scene has been deleted");
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_DataReference);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }

    static int GuiScriptInstance_newindex(lua_State* L)
    {
        Scene* scene = CheckScene(L);
        if (!scene->m_Context)
            return luaL_error(L, "The GUI scene has been deleted");
        lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_DataReference);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_settable(L, -3);
        lua_pop(L, 1);
        return 0;
    }

    static int GuiScriptInstance_get_url(lua_State* L)
    {
        Scene* scene = CheckScene(L);
        wyMessage::URL url;
        wyMessage::ResetURL(url);
        if (scene->m_Context && scene->m_Context->m_GetURLCallback)
            scene->m_Context->m_GetURLCallback(scene, &url);
        wyScript::PushURL(L, url);
        return 1;
    }

    static int GuiScriptInstance_resolve_path(lua_State* L)
    {
        Scene* scene = CheckScene(L);
        size_t length = 0;
        const char* path = luaL_checklstring(L, 2, &length);
        uint64 hash = 0;
        if (scene->m_Context && scene->m_Context->m_ResolvePathCallback)
            hash = scene->m_Context->m_ResolvePathCallback(scene, path, (uint32)length);
        else
            hash = wyHashBuffer64(path, (uint32)length);
        wyScript::PushHash(L, hash);
        return 1;
    }

    static int GuiScriptInstance_is_valid(lua_State* L)
    {
        Scene* scene = (Scene*)lua_touserdata(L, 1);
        lua_pushboolean(L, scene != 0 && scene->m_Context != 0);
        return 1;
    }

    static const luaL_Reg SCRIPT_META[] = {
        {"__get_url", GuiScript_get_url},
        {"__resolve_path", GuiScript_resolve_path},
        {"__is_valid", GuiScript_is_valid},
        {0, 0},
    };

    static const luaL_Reg SCRIPT_INSTANCE_META[] = {
        {"__gc", GuiScriptInstance_gc},
        {"__tostring", GuiScriptInstance_tostring},
        {"__index", GuiScriptInstance_index},
        {"__newindex", GuiScriptInstance_newindex},
        {"__get_url", GuiScriptInstance_get_url},
        {"__resolve_path", GuiScriptInstance_resolve_path},
        {"__is_valid", GuiScriptInstance_is_valid},
        {0, 0},
    };

    static const luaL_Reg NODE_PROXY_META[] = {
        {"__gc", NodeProxy_gc},
        {"__tostring", NodeProxy_tostring},
        {"__index", NodeProxy_index},
        {"__newindex", NodeProxy_newindex},
        {"__eq", NodeProxy_eq},
        {0, 0},
    };

    void InitializeScript(Context* context)
    {
        lua_State* L = context->m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        static const luaL_Reg no_functions[] = {{0, 0}};
        wyScript::RegisterUserType(L, SCRIPT_TYPE_NAME, no_functions, SCRIPT_META);
        wyScript::RegisterUserType(L, SCRIPT_INSTANCE_TYPE_NAME, no_functions, SCRIPT_INSTANCE_META);
        wyScript::RegisterUserType(L, NODE_PROXY_TYPE_NAME, no_functions, NODE_PROXY_META);
        // The module's functions and constants are added to this table.
        luaL_register(L, "gui", no_functions);
        RegisterNodeFunctions(L);
        RegisterSceneFunctions(L);
        lua_pop(L, 1);
        WY_ASSERT(top == lua_gettop(L));
    }

    void FinalizeScript(Context* context)
    {
        (void)context;
    }
}
