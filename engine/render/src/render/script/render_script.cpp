// Render scripts and their instances: loading, the callbacks, and the
// "@render" socket handler.
#include <new>
#include <string.h>

#include <script/lua_source.wbx.h>
#include <script/script.h>
#include <script/script_kind.h>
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

    // Scripts and instances live in memory that Lua owns, held alive by registry references: a
    // script holds references to its callbacks, an instance holds its data table, command buffer,
    // materials and predicates. InitializeRenderScriptContext has to register both types before
    // either is created. An update clears the old commands, runs the Lua callback that records new
    // ones, executes them and then frees what they held. Messages enter through
    // DispatchRenderScriptInstance, which draws lines and text natively and hands the rest to
    // on_message. Every callback goes through RunScript, which reads the script's references at
    // the moment of the call.
    const char* const RENDER_SCRIPT_FUNCTION_NAMES[MAX_RENDER_SCRIPT_FUNCTION_COUNT] = {"init", "update", "on_message", "on_reload"};
    const char* const RENDER_SCRIPT_TYPE_NAME = "RenderScript";
    const char* const RENDER_SCRIPT_INSTANCE_TYPE_NAME = "RenderScriptInstance";

    static Point3 ToPoint3(const wyMath::Point3& p) { return Point3(p.m_X, p.m_Y, p.m_Z); }
    static Vector4 ToVector4(const wyMath::Vector4& v) { return Vector4(v.m_X, v.m_Y, v.m_Z, v.m_W); }

    // Null in two cases: the render context has no script record, or the record was initialized
    // without a script context. Creation asserts on this; the other callers rely on creation
    // having succeeded.
    static lua_State* GetLua(RenderContext* context)
    {
        RenderScriptContext* script_context = GetRenderScriptContext(context);
        return script_context ? script_context->m_LuaState : 0;
    }

    // Filled by a lambda so that the fields not named here keep the defaults of ScriptKind.
    // Loading and running both use this one description, so they agree on the callback names and
    // their count.
    static const wyScript::ScriptKind RENDER_SCRIPT_KIND = []() {
        wyScript::ScriptKind kind;
        kind.m_LogDomain = WY_LOG_DOMAIN;
        kind.m_FunctionNames = RENDER_SCRIPT_FUNCTION_NAMES;
        kind.m_FunctionCount = MAX_RENDER_SCRIPT_FUNCTION_COUNT;
        return kind;
    }();

    // Messages a render script posts come from the "@render" socket.
    static void SetRenderSocket(RenderContext* context, wyMessage::URL* url)
    {
        // Only the socket is written; the caller's other URL fields stay as they were. Without a
        // context the socket is 0.
        url->m_Socket = context ? GetRenderSocket(context) : 0;
    }

    static void RenderScript_GetURL(void* object, wyMessage::URL* url)
    {
        SetRenderSocket(((RenderScript*)object)->m_RenderContext, url);
    }

    static void RenderScriptInstance_GetURL(void* object, wyMessage::URL* url)
    {
        SetRenderSocket(((RenderScriptInstance*)object)->m_RenderContext, url);
    }

    static bool RenderScriptInstance_IsValid(void* object)
    {
        // DeleteRenderScriptInstance zeroes the whole struct, so a null context marks an instance
        // whose userdata a script still holds after the native side has deleted it.
        return ((RenderScriptInstance*)object)->m_RenderContext != 0;
    }

    // self.x lives in the instance's own data table.
    static int RenderScriptInstance_Data(void* object)
    {
        return ((RenderScriptInstance*)object)->m_RenderScriptDataReference;
    }

    void InitializeRenderScriptContext(RenderScriptContext& context, wyScript::Context* script_context, uint32_t command_buffer_size)
    {
        context.m_ScriptContext = script_context;
        context.m_CommandBufferSize = command_buffer_size;
        // Cleared before the early return, so that GetLua answers null for a context without
        // scripting. The render target list is left without capacity here; render.render_target
        // sizes it on first use.
        context.m_LuaState = 0;
        if (script_context == 0)
            return;
        lua_State* L = wyScript::GetLuaState(script_context);
        context.m_LuaState = L;
        // The script type offers just a URL. The instance type also gives its size, its data table
        // and a validity test, since scripts receive it as self and may keep it past its deletion.
        static const wyScript::ObjectType script_type = {RENDER_SCRIPT_TYPE_NAME, 0, 0, 0, 0, RenderScript_GetURL, 0, 0, 0};
        static const wyScript::ObjectType instance_type = {
            RENDER_SCRIPT_INSTANCE_TYPE_NAME, sizeof(RenderScriptInstance), "RenderScript", RenderScriptInstance_Data,
            "The render script instance has been deleted.", RenderScriptInstance_GetURL, 0, RenderScriptInstance_IsValid, 0};
        wyScript::RegisterObjectType(L, script_type);
        wyScript::RegisterObjectType(L, instance_type);
        RegisterRenderScriptModule(L);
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

    // The callbacks of a failed load are all released, so a failed reload
    // leaves none.
    static bool LoadScript(lua_State* L, RenderScript* script, const wyLuaWBX::LuaSource* source)
    {
        // The old callbacks go before the new source is loaded, so a callback that the new source
        // no longer defines does not survive a reload.
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, script->m_FunctionReferences, MAX_RENDER_SCRIPT_FUNCTION_COUNT,
                                    "loading a render script");
        return wyScript::LoadFunctions(L, RENDER_SCRIPT_KIND, const_cast<wyLuaWBX::LuaSource*>(source),
                                       script->m_InstanceReference, script->m_FunctionReferences) == wyScript::LOAD_OK;
    }

    RenderScript* NewRenderScript(RenderContext* context, const wyLuaWBX::LuaSource* source)
    {
        lua_State* L = GetLua(context);
        WY_ASSERT(L != 0 && "the render context has no script context");
        wyScript::Object object;
        // If this fails nothing has been made yet, so there is nothing to undo.
        if (!wyScript::NewObject(L, wyScript::NewObjectParams("creating a render script", RENDER_SCRIPT_TYPE_NAME, sizeof(RenderScript)), &object))
            return 0;
        RenderScript* script = (RenderScript*)object.m_Memory;
        // The memory is raw and LoadScript begins by releasing these references, so they must hold
        // the no-reference value first; otherwise arbitrary registry slots would be released.
        wyScript::ClearReferences(script->m_FunctionReferences, MAX_RENDER_SCRIPT_FUNCTION_COUNT);
        script->m_RenderContext = context;
        script->m_InstanceReference = object.m_Self;
        if (LoadScript(L, script, source))
            return script;
        // The references are valid by now, so the ordinary delete can undo a half-made script,
        // including the reference that keeps its memory alive.
        DeleteRenderScript(context, script);
        return 0;
    }

    bool ReloadRenderScript(RenderContext* context, RenderScript* script, const wyLuaWBX::LuaSource* source)
    {
        // Instances point at the script and look up its callbacks on every call, so they pick up
        // the new ones without being touched. The script's address and self reference do not
        // change.
        return LoadScript(GetLua(context), script, source);
    }

    void DeleteRenderScript(RenderContext* context, RenderScript* script)
    {
        lua_State* L = GetLua(context);
        // The callbacks are released first because their references are stored inside the
        // userdata, which may be collected once the self reference below is gone.
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, script->m_FunctionReferences, MAX_RENDER_SCRIPT_FUNCTION_COUNT,
                                    "deleting a render script");
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, &script->m_InstanceReference, 1, "deleting a render script");
    }

    RenderScriptInstance* NewRenderScriptInstance(RenderContext* context, RenderScript* script)
    {
        lua_State* L = GetLua(context);
        wyScript::NewObjectParams params("creating a render script instance", RENDER_SCRIPT_INSTANCE_TYPE_NAME, sizeof(RenderScriptInstance));
        // One extra Lua table is created along with the object; it becomes the store behind self.
        params.m_TableCount = 1;
        wyScript::Object object;
        if (!wyScript::NewObject(L, params, &object))
            return 0;
        // The native parts come after the Lua ones, which are the ones that can fail.
        RenderScriptInstance* instance = new (object.m_Memory) RenderScriptInstance();
        // One size serves both the command buffer and the list of constant buffer references,
        // because a DRAW adds at most one reference and takes one command.
        uint32_t size = GetRenderScriptContext(context)->m_CommandBufferSize;
        instance->m_CommandBuffer = NewCommandBuffer(size);
        instance->m_ConstantBufferReferences.SetCapacity(size);
        instance->m_DeletedRenderTargets.SetCapacity(GetMaxRenderTargets(context));
        instance->m_Materials.SetCapacity(16, 8);
        instance->m_PredicateCount = 0;
        instance->m_RenderContext = context;
        // The script is borrowed. It must outlive the instance's callbacks or be replaced through
        // SetRenderScriptInstanceRenderScript, since RunScript reads through this pointer.
        instance->m_RenderScript = script;
        instance->m_InstanceReference = object.m_Self;
        instance->m_RenderScriptDataReference = object.m_Tables[0];
        return instance;
    }

    void DeleteRenderScriptInstance(RenderScriptInstance* instance)
    {
        // Fetched first, because the context pointer it comes from is zeroed further down.
        lua_State* L = GetLua(instance->m_RenderContext);
        // The commands are dropped before the constant buffers and render targets they point at
        // are released, so the buffer never holds commands with dangling operands.
        ClearCommandBuffer(instance->m_CommandBuffer);
        ReleaseRecordedResources(instance);
        // Copied to the stack: the fields are overwritten below, and the references are still
        // needed for the final release.
        int references[2] = {instance->m_InstanceReference, instance->m_RenderScriptDataReference};
        for (uint32_t i = 0; i < instance->m_PredicateCount; ++i)
            delete instance->m_Predicates[i];
        DeleteCommandBuffer(instance->m_CommandBuffer);
        instance->~RenderScriptInstance();
        // The destructor is called by hand because Lua owns the memory and will not run it.
        // Zeroing afterwards makes RenderScriptInstance_IsValid answer false for any self a script
        // has kept.
        memset((void*)instance, 0, sizeof(*instance));
        // Zero is not the no-reference value, so both fields are set explicitly after the memset.
        instance->m_InstanceReference = LUA_NOREF;
        instance->m_RenderScriptDataReference = LUA_NOREF;
        // Last: the userdata may be collected once its reference is gone.
        wyScript::ReleaseReferences(L, LUA_REGISTRYINDEX, references, 2, "deleting a render script instance");
    }

    // Null is accepted: RunScript then passes LUA_NOREF as the function.
    void SetRenderScriptInstanceRenderScript(RenderScriptInstance* instance, RenderScript* script) { instance->m_RenderScript = script; }

    // Adding a name twice replaces the material instead of adding an entry. The instance stores
    // the pointer but does not own the material; clearing the table or deleting the instance
    // leaves it alone.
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
            // Capacity doubles, and the first argument stays at twice the second as at creation:
            // from (16, 8) the first growth asks for (32, 16).
            uint32_t capacity = materials.Capacity() * 2;
            materials.SetCapacity(capacity * 2, capacity);
        }
        materials.Put(key, material);
    }

    void ClearRenderScriptInstanceMaterials(RenderScriptInstance* instance) { instance->m_Materials.Clear(); }

    bool InsertCommand(RenderScriptInstance* instance, const Command& command) { return InsertCommand(instance->m_CommandBuffer, command); }

    CommandBuffer* GetRenderScriptInstanceCommandBuffer(RenderScriptInstance* instance) { return instance->m_CommandBuffer; }

    // Runs one callback; message only for on_message (read within its
    // payload: messages may come from outside the process).
    static RenderScriptResult RunScript(RenderScriptInstance* instance, RenderScriptFunction function, wyMessage::Message* message)
    {
        RenderScript* script = instance->m_RenderScript;
        wyScript::CallbackParams params;
        params.m_Kind = &RENDER_SCRIPT_KIND;
        // The enumeration value indexes both the name table and the script's references, so
        // RENDER_SCRIPT_FUNCTION_NAMES must stay in the order of RenderScriptFunction.
        params.m_Name = RENDER_SCRIPT_FUNCTION_NAMES[function];
        params.m_What = message ? "delivering a message to a render script" : "running a render script";
        params.m_Self = instance->m_InstanceReference;
        params.m_Function = script ? script->m_FunctionReferences[function] : LUA_NOREF;
        params.m_Message = message;
        wyScript::CallbackResult result = wyScript::RunCallback(GetLua(instance->m_RenderContext), params);
        // CALLBACK_ERROR alone counts as failure; any other result is reported as OK.
        return result == wyScript::CALLBACK_ERROR ? RENDER_SCRIPT_RESULT_FAILED : RENDER_SCRIPT_RESULT_OK;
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
        // Runs even when the callback failed, so commands recorded before the error still take
        // effect. The release must follow, since the commands use the constant buffers and deleted
        // targets it frees.
        ExecuteCommandBuffer(instance->m_RenderContext, instance->m_CommandBuffer);
        ReleaseRecordedResources(instance);
        return result;
    }

    // Carries the instance into the message callback and the result back out. It lives on the
    // stack of DispatchRenderScriptInstance.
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
        // The descriptor pointer identifies the message type, so drawing messages are told apart
        // without comparing names. A message with another descriptor or none falls through to the
        // script.
        const wyWBX::Descriptor* descriptor = (const wyWBX::Descriptor*)message->m_Descriptor;
        if (descriptor == wyRenderWBX::DrawText::m_WBXDescriptor)
        {
            DrawTextMessage(dispatch, message);
        }
        else if (descriptor == wyRenderWBX::DrawLine::m_WBXDescriptor)
        {
            // The size is checked before the copy, because the payload may be shorter than its
            // descriptor promises. Longer payloads are accepted and the rest is ignored.
            if (message->m_DataSize < sizeof(wyRenderWBX::DrawLine))
            {
                wyLogError("A draw_line message of %u bytes is too short.", message->m_DataSize);
                dispatch->m_Result = RENDER_SCRIPT_RESULT_FAILED;
                return;
            }
            wyRenderWBX::DrawLine line;
            // Copied out instead of cast, so the payload needs no particular alignment.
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
        // The pointer field carries an offset in a posted message. With a payload of 64 bytes and
        // an offset of 48, the terminating zero must be among the last 16 bytes; an offset of 64
        // is refused.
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
        // The text is validated before the font check, because the warning below prints it.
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
        // This copy needs no size check of its own: DrawTextString has returned null for a payload
        // shorter than the struct.
        memcpy(&draw_text, message->m_Data, sizeof(draw_text));
        DrawTextParams params;
        params.m_Text = text;
        params.m_WorldTransform.setTranslation(Vector3(ToPoint3(draw_text.m_Position)));
        // Opaque blue, as the message's colour is not consulted here.
        params.m_FaceColor = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
        DrawText(context, GetSystemFontMap(context), 0, 0, params);
    }

    RenderScriptResult DispatchRenderScriptInstance(RenderScriptInstance* instance)
    {
        WY_PROFILE("RenderScript", "DispatchRSI");
        DispatchContext dispatch;
        dispatch.m_Instance = instance;
        dispatch.m_Result = RENDER_SCRIPT_RESULT_OK;
        // The result is read straight after this call, and the callback writes to a local, so the
        // code relies on the messages being handled before Dispatch returns.
        wyMessage::Dispatch(GetRenderSocket(instance->m_RenderContext), DispatchCallback, &dispatch);
        return dispatch.m_Result;
    }
}
