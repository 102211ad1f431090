// The Lua side of the GUI: compiled scripts, the scene as script instance,
// node proxies, and the callbacks init, final, update, on_message, on_input
// and on_reload. All scripts share the context's Lua state.
#include <stdio.h>
#include <string.h>

#include <lua.hpp>
#include <script/lua_source.wbx.h>
#include <script/script.h>
#include <script/script_kind.h>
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

    Script* NewScript(Context* context)
    {
        wyScript::Object object;
        if (!wyScript::NewObject(context->m_LuaState,
                                 wyScript::NewObjectParams("creating a GUI script", SCRIPT_TYPE_NAME, sizeof(Script)),
                                 &object))
            return 0;
        Script* script = (Script*)object.m_Memory;
        wyScript::ClearReferences(script->m_FunctionReferences, MAX_SCRIPT_FUNCTION_COUNT);
        script->m_Context = context;
        script->m_InstanceReference = object.m_Self;
        return script;
    }

    void DeleteScript(Script* script)
    {
        lua_State* L = script->m_Context->m_LuaState;
        int references[MAX_SCRIPT_FUNCTION_COUNT + 1];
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

    Result SetScript(Script* script, wyLuaWBX::LuaSource* source)
    {
        lua_State* L = script->m_Context->m_LuaState;
        int fresh[MAX_SCRIPT_FUNCTION_COUNT];
        wyScript::ClearReferences(fresh, MAX_SCRIPT_FUNCTION_COUNT);
        // The old functions stay until the new ones loaded.
        wyScript::LoadResult loaded =
            wyScript::LoadFunctions(L, GUI_SCRIPT_KIND, source, script->m_InstanceReference, fresh);
        if (loaded == wyScript::LOAD_SYNTAX_ERROR)
            return RESULT_SYNTAX_ERROR;
        if (loaded != wyScript::LOAD_OK)
            return RESULT_SCRIPT_ERROR;
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, script->m_FunctionReferences, MAX_SCRIPT_FUNCTION_COUNT,
                                    "setting a GUI script");
        memcpy(script->m_FunctionReferences, fresh, sizeof(fresh));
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

    static int PushDT(lua_State* L, void* user_data)
    {
        lua_pushnumber(L, *(const float*)user_data);
        return 1;
    }

    // Runs function of the scene's script (the one at reference, or the
    // receiver's callback word of a message) with what args hold for it.
    static Result Run(Scene* scene, ScriptFunction function, int reference, const RunScriptArgs& args,
                      bool use_word, bool* out_consumed)
    {
        wyScript::CallbackParams params;
        params.m_Kind = &GUI_SCRIPT_KIND;
        params.m_Name = SCRIPT_FUNCTION_NAMES[function];
        // Without a script nothing runs, but a callback word is still let go.
        params.m_Self = scene->m_Script ? scene->m_InstanceReference : NO_REFERENCE;
        params.m_Function = reference;
        params.m_StrictResults = true;
        wyScript::ActionData action;
        switch (function)
        {
        case SCRIPT_FUNCTION_UPDATE:
            params.m_PushArguments = PushDT;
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
            action.m_HasGamepad = args.m_Action->m_IsGamepad;
            action.m_GamepadIndex = args.m_Action->m_GamepadIndex;
            params.m_Action = &action;
            break;
        default:
            break;
        }
        wyScript::CallbackResult result = wyScript::RunCallback(scene->m_Context->m_LuaState, params);
        if (out_consumed)
            *out_consumed = result == wyScript::CALLBACK_CONSUMED;
        return result == wyScript::CALLBACK_ERROR ? RESULT_SCRIPT_ERROR : RESULT_OK;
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
        return Run(scene, function, reference, args, false, out_consumed);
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
        int reference = scene->m_Script ? scene->m_Script->m_FunctionReferences[SCRIPT_FUNCTION_ONMESSAGE] : NO_REFERENCE;
        return Run(scene, SCRIPT_FUNCTION_ONMESSAGE, reference, args, true, 0);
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

    struct NodeArgument
    {
        int m_ContextTable;
        int m_Node;
    };

    static int PushNode(lua_State* L, void* user_data)
    {
        const NodeArgument* node = (const NodeArgument*)user_data;
        lua_rawgeti(L, LUA_REGISTRYINDEX, node->m_ContextTable);
        lua_rawgeti(L, -1, node->m_Node);
        lua_remove(L, -2);
        return 1;
    }

    void LuaAnimationComplete(Scene* scene, HNode node, bool finished, void* function_reference,
                              void* node_reference)
    {
        (void)node;
        lua_State* L = scene->m_Context->m_LuaState;
        int references[2] = {(int)(intptr_t)function_reference, (int)(intptr_t)node_reference};
        if (finished)
        {
            NodeArgument argument = {scene->m_ContextTableReference, references[1]};
            wyScript::CallbackParams params;
            params.m_Kind = &GUI_SCRIPT_KIND;
            params.m_What = "running a GUI animation callback";
            params.m_Self = scene->m_InstanceReference;
            params.m_Function = references[0];
            params.m_Table = scene->m_ContextTableReference;
            params.m_PushArguments = PushNode;
            params.m_PushArgumentsUserData = &argument;
            // A callback may fire inside another script's callback (a play
            // that replaces a pending one): that script's instance comes back after.
            params.m_RestoreCurrent = true;
            wyScript::RunCallback(L, params);
        }
        wyScript::ReleaseReferences(L, scene->m_ContextTableReference, references, 2,
                                    "releasing a GUI animation callback");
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

    static bool GuiScript_IsValid(void* object)
    {
        return ((Script*)object)->m_Context != 0;
    }

    static int GuiScriptInstance_Data(void* object)
    {
        Scene* scene = (Scene*)object;
        return scene->m_Context ? scene->m_DataReference : NO_REFERENCE;
    }

    static void GuiScriptInstance_GetURL(void* object, wyMessage::URL* url)
    {
        Scene* scene = (Scene*)object;
        if (scene->m_Context && scene->m_Context->m_GetURLCallback)
            scene->m_Context->m_GetURLCallback(scene, url);
    }

    static uint64 GuiScriptInstance_ResolvePath(void* object, const char* path, uint32 length)
    {
        Scene* scene = (Scene*)object;
        if (scene->m_Context && scene->m_Context->m_ResolvePathCallback)
            return scene->m_Context->m_ResolvePathCallback(scene, path, length);
        return wyHashBuffer64(path, length);
    }

    static bool GuiScriptInstance_IsValid(void* object)
    {
        return ((Scene*)object)->m_Context != 0;
    }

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
        static const luaL_Reg no_functions[] = {{0, 0}};
        static const wyScript::ObjectType script_type = {SCRIPT_TYPE_NAME, 0, 0, 0, 0, 0, 0, GuiScript_IsValid, 0};
        static const wyScript::ObjectType instance_type = {
            SCRIPT_INSTANCE_TYPE_NAME,     sizeof(Scene),           "GuiScript",
            GuiScriptInstance_Data,        "The GUI scene has been deleted",
            GuiScriptInstance_GetURL,      GuiScriptInstance_ResolvePath,
            GuiScriptInstance_IsValid,     0};
        wyScript::RegisterObjectType(L, script_type);
        wyScript::RegisterObjectType(L, instance_type);
        wyScript::RegisterUserType(L, NODE_PROXY_TYPE_NAME, no_functions, NODE_PROXY_META);
        // The module's functions and constants are added to this table.
        luaL_register(L, "gui", no_functions);
        RegisterNodeFunctions(L);
        RegisterSceneFunctions(L);
        lua_pop(L, 1);
    }

    void FinalizeScript(Context* context)
    {
        (void)context;
    }
}
