// Render scripts and their instances: loading, the callbacks, and the
// "@render" socket handler.
#include <new>
#include <string.h>

#include <script/lua_source.wbx.h>
#include <script/script.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include <render/render.wbx.h>
#include <render/text_render.h>

#include "render/script/render_script_private.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    const char* const RENDER_SCRIPT_FUNCTION_NAMES[MAX_RENDER_SCRIPT_FUNCTION_COUNT] = {"init", "update", "on_message", "on_reload"};
    const char* const RENDER_SCRIPT_TYPE_NAME = "RenderScript";
    const char* const RENDER_SCRIPT_INSTANCE_TYPE_NAME = "RenderScriptInstance";

    static Point3 ToPoint3(const wyMath::Point3& p) { return Point3(p.m_X, p.m_Y, p.m_Z); }
    static Vector4 ToVector4(const wyMath::Vector4& v) { return Vector4(v.m_X, v.m_Y, v.m_Z, v.m_W); }

    static lua_State* GetLua(RenderContext* context)
    {
        RenderScriptContext* script_context = GetRenderScriptContext(context);
        return script_context ? script_context->m_LuaState : 0;
    }

    // Meta functions shared by both types: messages a render script posts
    // come from the "@render" socket.
    static void PushRenderURL(lua_State* L, RenderContext* context)
    {
        wyMessage::URL url;
        memset(&url, 0, sizeof(url));
        url.m_Socket = context ? GetRenderSocket(context) : 0;
        wyScript::PushURL(L, url);
    }

    static int RenderScript_GetURL(lua_State* L)
    {
        RenderScript* script = (RenderScript*)lua_touserdata(L, 1);
        PushRenderURL(L, script ? script->m_RenderContext : 0);
        return 1;
    }

    static int RenderScriptInstance_GetURL(lua_State* L)
    {
        RenderScriptInstance* instance = (RenderScriptInstance*)lua_touserdata(L, 1);
        PushRenderURL(L, instance ? instance->m_RenderContext : 0);
        return 1;
    }

    static int ResolvePath(lua_State* L)
    {
        size_t length = 0;
        const char* path = luaL_checklstring(L, 2, &length);
        wyScript::PushHash(L, wyHashBuffer64(path, (uint32_t)length));
        return 1;
    }

    static int RenderScript_IsValid(lua_State* L)
    {
        lua_pushboolean(L, lua_touserdata(L, 1) != 0);
        return 1;
    }

    static int RenderScriptInstance_IsValid(lua_State* L)
    {
        RenderScriptInstance* instance = (RenderScriptInstance*)lua_touserdata(L, 1);
        lua_pushboolean(L, instance != 0 && instance->m_RenderContext != 0);
        return 1;
    }

    static RenderScriptInstance* ToInstance(lua_State* L)
    {
        return (RenderScriptInstance*)wyScript::CheckUserType(L, 1, RENDER_SCRIPT_INSTANCE_TYPE_NAME);
    }

    static int RenderScriptInstance_gc(lua_State* L)
    {
        RenderScriptInstance* instance = ToInstance(L);
        memset((void*)instance, 0, sizeof(*instance));
        return 0;
    }

    static int RenderScriptInstance_tostring(lua_State* L)
    {
        lua_pushfstring(L, "RenderScript: %p", lua_touserdata(L, 1));
        return 1;
    }

    // self.x lives in the instance's own data table.
    static int RenderScriptInstance_index(lua_State* L)
    {
        RenderScriptInstance* instance = ToInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_RenderScriptDataReference);
        if (!lua_istable(L, -1))
            return luaL_error(L, "The render script instance has been deleted.");
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }

    static int RenderScriptInstance_newindex(lua_State* L)
    {
        RenderScriptInstance* instance = ToInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_RenderScriptDataReference);
        if (!lua_istable(L, -1))
            return luaL_error(L, "The render script instance has been deleted.");
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_settable(L, -3);
        lua_pop(L, 1);
        return 0;
    }

    void InitializeRenderScriptContext(RenderScriptContext& context, wyScript::Context* script_context, uint32_t command_buffer_size)
    {
        context.m_ScriptContext = script_context;
        context.m_CommandBufferSize = command_buffer_size;
        context.m_LuaState = 0;
        if (script_context == 0)
            return;
        lua_State* L = wyScript::GetLuaState(script_context);
        context.m_LuaState = L;
        int top = lua_gettop(L);
        (void)top;

        static const luaL_Reg no_methods[] = {{0, 0}};
        static const luaL_Reg script_meta[] = {{"__get_url", RenderScript_GetURL},
                                               {"__resolve_path", ResolvePath},
                                               {"__is_valid", RenderScript_IsValid},
                                               {0, 0}};
        wyScript::RegisterUserType(L, RENDER_SCRIPT_TYPE_NAME, no_methods, script_meta);
        static const luaL_Reg instance_meta[] = {{"__gc", RenderScriptInstance_gc},
                                                 {"__tostring", RenderScriptInstance_tostring},
                                                 {"__index", RenderScriptInstance_index},
                                                 {"__newindex", RenderScriptInstance_newindex},
                                                 {"__get_url", RenderScriptInstance_GetURL},
                                                 {"__resolve_path", ResolvePath},
                                                 {"__is_valid", RenderScriptInstance_IsValid},
                                                 {0, 0}};
        wyScript::RegisterUserType(L, RENDER_SCRIPT_INSTANCE_TYPE_NAME, no_methods, instance_meta);
        RegisterRenderScriptModule(L);
        WY_ASSERT(top == lua_gettop(L));
    }

    void FinalizeRenderScriptContext(RenderScriptContext& context)
    {
        // The scripts' render targets go with the context that named them.
        for (uint32_t i = 0; i < context.m_RenderTargets.Size(); ++i)
            wyGraphics::DeleteRenderTarget(context.m_RenderTargets[i]);
        context.m_RenderTargets.SetSize(0);
        context.m_ScriptContext = 0;
        context.m_LuaState = 0;
    }

    static void ClearFunctionGlobals(lua_State* L)
    {
        for (uint32_t i = 0; i < MAX_RENDER_SCRIPT_FUNCTION_COUNT; ++i)
        {
            lua_pushnil(L);
            lua_setglobal(L, RENDER_SCRIPT_FUNCTION_NAMES[i]);
        }
    }

    // The runtime counts every Unref as a release, so only live references go.
    static void Release(lua_State* L, int& reference)
    {
        if (reference >= 0)
            wyScript::Unref(L, LUA_REGISTRYINDEX, reference);
        reference = LUA_NOREF;
    }

    static void ReleaseFunctions(lua_State* L, RenderScript* script)
    {
        for (uint32_t i = 0; i < MAX_RENDER_SCRIPT_FUNCTION_COUNT; ++i)
            Release(L, script->m_FunctionReferences[i]);
    }

    // Runs the chunk and takes its four callbacks. The callbacks of a failed
    // load are all released, so a failed reload leaves none.
    static bool LoadScript(lua_State* L, RenderScript* script, const wyLuaWBX::LuaSource* source)
    {
        int top = lua_gettop(L);
        (void)top;
        ReleaseFunctions(L, script);
        bool ok = false;
        if (wyScript::LuaLoad(L, const_cast<wyLuaWBX::LuaSource*>(source)) != 0)
        {
            wyLogError("Error running script: %s", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        else
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, script->m_InstanceReference);
            wyScript::SetInstance(L);
            if (wyScript::PCall(L, 0, 0) == 0)
            {
                ok = true;
                for (uint32_t i = 0; i < MAX_RENDER_SCRIPT_FUNCTION_COUNT; ++i)
                {
                    lua_getglobal(L, RENDER_SCRIPT_FUNCTION_NAMES[i]);
                    if (lua_isnil(L, -1))
                    {
                        lua_pop(L, 1);
                    }
                    else if (lua_isfunction(L, -1))
                    {
                        script->m_FunctionReferences[i] = wyScript::Ref(L, LUA_REGISTRYINDEX);
                    }
                    else
                    {
                        lua_pop(L, 1);
                        wyLogError("The global name '%s' in '%s' must be a function.", RENDER_SCRIPT_FUNCTION_NAMES[i],
                                   source->m_Filename ? source->m_Filename : "");
                        ok = false;
                        break;
                    }
                }
            }
            lua_pushnil(L);
            wyScript::SetInstance(L);
        }
        if (!ok)
            ReleaseFunctions(L, script);
        ClearFunctionGlobals(L);
        WY_ASSERT(top == lua_gettop(L));
        return ok;
    }

    RenderScript* NewRenderScript(RenderContext* context, const wyLuaWBX::LuaSource* source)
    {
        lua_State* L = GetLua(context);
        WY_ASSERT(L != 0 && "the render context has no script context");
        int top = lua_gettop(L);
        (void)top;
        RenderScript* script = (RenderScript*)lua_newuserdata(L, sizeof(RenderScript));
        for (uint32_t i = 0; i < MAX_RENDER_SCRIPT_FUNCTION_COUNT; ++i)
            script->m_FunctionReferences[i] = LUA_NOREF;
        script->m_RenderContext = context;
        luaL_getmetatable(L, RENDER_SCRIPT_TYPE_NAME);
        lua_setmetatable(L, -2);
        script->m_InstanceReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        bool ok = LoadScript(L, script, source);
        WY_ASSERT(top == lua_gettop(L));
        if (ok)
            return script;
        DeleteRenderScript(context, script);
        return 0;
    }

    bool ReloadRenderScript(RenderContext* context, RenderScript* script, const wyLuaWBX::LuaSource* source)
    {
        return LoadScript(GetLua(context), script, source);
    }

    void DeleteRenderScript(RenderContext* context, RenderScript* script)
    {
        lua_State* L = GetLua(context);
        ReleaseFunctions(L, script);
        Release(L, script->m_InstanceReference);
    }

    RenderScriptInstance* NewRenderScriptInstance(RenderContext* context, RenderScript* script)
    {
        lua_State* L = GetLua(context);
        int top = lua_gettop(L);
        (void)top;
        RenderScriptInstance* instance = (RenderScriptInstance*)lua_newuserdata(L, sizeof(RenderScriptInstance));
        new (instance) RenderScriptInstance();
        uint32_t size = GetRenderScriptContext(context)->m_CommandBufferSize;
        instance->m_CommandBuffer = NewCommandBuffer(size);
        instance->m_ConstantBufferReferences.SetCapacity(size);
        instance->m_DeletedRenderTargets.SetCapacity(GetMaxRenderTargets(context));
        instance->m_Materials.SetCapacity(16, 8);
        instance->m_PredicateCount = 0;
        instance->m_RenderContext = context;
        instance->m_RenderScript = script;
        luaL_getmetatable(L, RENDER_SCRIPT_INSTANCE_TYPE_NAME);
        lua_setmetatable(L, -2);
        instance->m_InstanceReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        instance->m_RenderScriptDataReference = wyScript::Ref(L, LUA_REGISTRYINDEX);
        WY_ASSERT(top == lua_gettop(L));
        return instance;
    }

    void DeleteRenderScriptInstance(RenderScriptInstance* instance)
    {
        lua_State* L = GetLua(instance->m_RenderContext);
        int top = lua_gettop(L);
        (void)top;
        ClearCommandBuffer(instance->m_CommandBuffer);
        ReleaseRecordedResources(instance);
        Release(L, instance->m_InstanceReference);
        Release(L, instance->m_RenderScriptDataReference);
        for (uint32_t i = 0; i < instance->m_PredicateCount; ++i)
            delete instance->m_Predicates[i];
        DeleteCommandBuffer(instance->m_CommandBuffer);
        instance->~RenderScriptInstance();
        memset((void*)instance, 0, sizeof(*instance));
        instance->m_InstanceReference = LUA_NOREF;
        instance->m_RenderScriptDataReference = LUA_NOREF;
        WY_ASSERT(top == lua_gettop(L));
    }

    void SetRenderScriptInstanceRenderScript(RenderScriptInstance* instance, RenderScript* script) { instance->m_RenderScript = script; }

    void AddRenderScriptInstanceMaterial(RenderScriptInstance* instance, const char* name, Material* material)
    {
        wyHashTable64<Material*>& materials = instance->m_Materials;
        uint64_t key = wyHashString64(name);
        if (Material** existing = materials.Get(key))
        {
            *existing = material;
            return;
        }
        if (materials.Full())
        {
            uint32_t capacity = materials.Capacity() * 2;
            materials.SetCapacity(capacity * 2, capacity);
        }
        materials.Put(key, material);
    }

    void ClearRenderScriptInstanceMaterials(RenderScriptInstance* instance) { instance->m_Materials.Clear(); }

    bool InsertCommand(RenderScriptInstance* instance, const Command& command) { return InsertCommand(instance->m_CommandBuffer, command); }

    CommandBuffer* GetRenderScriptInstanceCommandBuffer(RenderScriptInstance* instance) { return instance->m_CommandBuffer; }

    // Pushes the message as a table. Messages may come from outside the
    // process: their payload is read only within its size.
    static int PushMessageTable(lua_State* L)
    {
        wyMessage::Message* message = (wyMessage::Message*)lua_touserdata(L, 1);
        if (message->m_Descriptor != 0)
            wyScript::PushWBX(L, (const wyWBX::Descriptor*)message->m_Descriptor, (const char*)message->m_Data, message->m_DataSize, true);
        else if (message->m_DataSize > 0)
            wyScript::PushTable(L, (const char*)message->m_Data, message->m_DataSize);
        else
            lua_newtable(L);
        return 1;
    }

    // Runs one callback; message only for on_message.
    static RenderScriptResult RunScript(RenderScriptInstance* instance, RenderScriptFunction function, wyMessage::Message* message)
    {
        RenderScript* script = instance->m_RenderScript;
        int reference = script ? script->m_FunctionReferences[function] : LUA_NOREF;
        if (reference == LUA_NOREF)
            return RENDER_SCRIPT_RESULT_OK;
        lua_State* L = GetLua(instance->m_RenderContext);
        int top = lua_gettop(L);
        (void)top;
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_InstanceReference);
        wyScript::SetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_InstanceReference);
        int argc = 1;
        if (message)
        {
            wyScript::PushHash(L, message->m_Id);
            // A payload that does not decode raises: that happens in a
            // protected call of its own, which logs it.
            lua_pushcfunction(L, PushMessageTable);
            lua_pushlightuserdata(L, message);
            if (wyScript::PCall(L, 1, 1) != 0)
            {
                lua_settop(L, top);
                lua_pushnil(L);
                wyScript::SetInstance(L);
                return RENDER_SCRIPT_RESULT_FAILED;
            }
            wyScript::PushURL(L, message->m_Sender);
            argc = 4;
        }
        int status = wyScript::PCall(L, argc, 0);
        lua_pushnil(L);
        wyScript::SetInstance(L);
        WY_ASSERT(top == lua_gettop(L));
        return status == 0 ? RENDER_SCRIPT_RESULT_OK : RENDER_SCRIPT_RESULT_FAILED;
    }

    RenderScriptResult InitRenderScriptInstance(RenderScriptInstance* instance) { return RunScript(instance, RENDER_SCRIPT_FUNCTION_INIT, 0); }

    RenderScriptResult OnReloadRenderScriptInstance(RenderScriptInstance* instance)
    {
        return RunScript(instance, RENDER_SCRIPT_FUNCTION_ONRELOAD, 0);
    }

    RenderScriptResult UpdateRenderScriptInstance(RenderScriptInstance* instance)
    {
        WY_PROFILE("RenderScript", "UpdateRSI");
        ClearCommandBuffer(instance->m_CommandBuffer);
        // What init or on_message recorded is discarded here, and released
        // with it.
        ReleaseRecordedResources(instance);
        RenderScriptResult result = RunScript(instance, RENDER_SCRIPT_FUNCTION_UPDATE, 0);
        ExecuteCommandBuffer(instance->m_RenderContext, instance->m_CommandBuffer);
        ReleaseRecordedResources(instance);
        return result;
    }

    struct DispatchContext
    {
        RenderScriptInstance* m_Instance;
        RenderScriptResult m_Result;
    };

    static void DrawTextMessage(DispatchContext* dispatch, wyMessage::Message* message);

    static void DispatchCallback(wyMessage::Message* message, void* user_ptr)
    {
        DispatchContext* dispatch = (DispatchContext*)user_ptr;
        RenderScriptInstance* instance = dispatch->m_Instance;
        dispatch->m_Result = RENDER_SCRIPT_RESULT_OK;
        const wyWBX::Descriptor* descriptor = (const wyWBX::Descriptor*)message->m_Descriptor;
        if (descriptor == wyRenderWBX::DrawText::m_WBXDescriptor)
        {
            DrawTextMessage(dispatch, message);
        }
        else if (descriptor == wyRenderWBX::DrawLine::m_WBXDescriptor)
        {
            if (message->m_DataSize < sizeof(wyRenderWBX::DrawLine))
            {
                wyLogError("A draw_line message of %u bytes is too short.", message->m_DataSize);
                dispatch->m_Result = RENDER_SCRIPT_RESULT_FAILED;
                return;
            }
            wyRenderWBX::DrawLine line;
            memcpy(&line, message->m_Data, sizeof(line));
            Line3D(instance->m_RenderContext, ToPoint3(line.m_StartPoint), ToPoint3(line.m_EndPoint), ToVector4(line.m_Color), ToVector4(line.m_Color));
        }
        else
        {
            dispatch->m_Result = RunScript(instance, RENDER_SCRIPT_FUNCTION_ONMESSAGE, message);
        }
    }

    // The text as it lies in a posted draw_text: an offset from the payload's
    // start, whose zero must lie inside the payload too. Null when it does not.
    static const char* DrawTextString(wyMessage::Message* message)
    {
        if (message->m_DataSize < sizeof(wyRenderWBX::DrawText))
            return 0;
        wyRenderWBX::DrawText draw_text;
        memcpy(&draw_text, message->m_Data, sizeof(draw_text));
        uintptr_t offset = (uintptr_t)draw_text.m_Text;
        if (offset >= message->m_DataSize)
            return 0;
        const char* text = (const char*)message->m_Data + offset;
        if (!memchr(text, 0, message->m_DataSize - offset))
            return 0;
        return text;
    }

    static void DrawTextMessage(DispatchContext* dispatch, wyMessage::Message* message)
    {
        RenderContext* context = dispatch->m_Instance->m_RenderContext;
        const char* text = DrawTextString(message);
        if (text == 0)
        {
            wyLogError("A draw_text message of %u bytes holds no text inside it.", message->m_DataSize);
            dispatch->m_Result = RENDER_SCRIPT_RESULT_FAILED;
            return;
        }
        if (GetSystemFontMap(context) == 0)
        {
            wyLogWarning("The text '%s' can not be rendered since the system font is not set.", text);
            dispatch->m_Result = RENDER_SCRIPT_RESULT_FAILED;
            return;
        }
        wyRenderWBX::DrawText draw_text;
        memcpy(&draw_text, message->m_Data, sizeof(draw_text));
        DrawTextParams params;
        params.m_Text = text;
        params.m_WorldTransform.setTranslation(Vector3(ToPoint3(draw_text.m_Position)));
        params.m_FaceColor = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
        DrawText(context, GetSystemFontMap(context), 0, 0, params);
    }

    RenderScriptResult DispatchRenderScriptInstance(RenderScriptInstance* instance)
    {
        WY_PROFILE("RenderScript", "DispatchRSI");
        DispatchContext dispatch;
        dispatch.m_Instance = instance;
        dispatch.m_Result = RENDER_SCRIPT_RESULT_OK;
        wyMessage::Dispatch(GetRenderSocket(instance->m_RenderContext), DispatchCallback, &dispatch);
        return dispatch.m_Result;
    }
}
