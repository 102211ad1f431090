// Internals of render scripts shared by the script and instance code and
// the "render" module. They reach the renderer through its public headers
// only; their own state hangs off the render context through the script
// host (render/render_script_host.h).
#ifndef WY_RENDER_SCRIPT_PRIVATE_H
#define WY_RENDER_SCRIPT_PRIVATE_H

#include <stdint.h>

#include <script/script.h>
#include <wylib/array.h>
#include <wylib/hashtable.h>

#include <render/render.h>
#include <render/render_script.h>
#include <render/render_script_host.h>

namespace wyRender
{
    extern const char* const RENDER_SCRIPT_TYPE_NAME;          // "RenderScript"
    extern const char* const RENDER_SCRIPT_INSTANCE_TYPE_NAME; // "RenderScriptInstance"
    extern const char* const RENDER_SCRIPT_CONSTANT_BUFFER_TYPE_NAME; // "RenderScriptConstantBuffer"
    extern const char* const RENDER_SCRIPT_LIB_NAME;           // "render"

    // What the render scripts need of the context: the script context whose
    // Lua state runs them, the size of each instance's command buffer, and
    // the render targets the "render" module made and has not deleted, which
    // it accepts back from scripts (they reach scripts as light userdata, so
    // anything else is refused).
    struct RenderScriptContext
    {
        wyScript::Context* m_ScriptContext;
        lua_State* m_LuaState;
        wyArray<wyGraphics::RenderTarget*> m_RenderTargets; // capacity: the context's render-target table
        uint32_t m_CommandBufferSize;
    };

    // Remember the script context and the command buffer size, and register
    // the script types and the "render" module in its Lua state.
    void InitializeRenderScriptContext(RenderScriptContext& context, wyScript::Context* script_context, uint32_t command_buffer_size);
    // Deletes the render targets the scripts made and did not delete.
    void FinalizeRenderScriptContext(RenderScriptContext& context);

    struct RenderScript
    {
        int m_FunctionReferences[MAX_RENDER_SCRIPT_FUNCTION_COUNT]; // LUA_NOREF: not defined
        RenderContext* m_RenderContext;
        int m_InstanceReference;
    };

    struct RenderScriptInstance
    {
        CommandBuffer* m_CommandBuffer;
        wyHashTable64<Material*> m_Materials;
        Predicate* m_Predicates[MAX_PREDICATE_COUNT];
        uint32_t m_PredicateCount;
        RenderContext* m_RenderContext;
        RenderScript* m_RenderScript;
        int m_InstanceReference;
        int m_RenderScriptDataReference;
        // Registry references to the constant buffers of the recorded DRAWs,
        // so that Lua cannot collect one before its command has run; one slot
        // per command.
        wyArray<int> m_ConstantBufferReferences;
        // Targets render.delete_render_target took off the name table, freed
        // once the recorded commands that may use them have run.
        wyArray<wyGraphics::RenderTarget*> m_DeletedRenderTargets;
    };

    // The "render" module, its constants and the constant-buffer type.
    void RegisterRenderScriptModule(lua_State* L);

    // Releases what the recorded commands held: constant buffer references,
    // and the deleted render targets (with every texture override on them).
    void ReleaseRecordedResources(RenderScriptInstance* instance);
}

#endif
