// Render scripts: the Lua program that draws each frame. A RenderScript is
// a loaded source with its four optional callbacks (init, update,
// on_message, on_reload); a RenderScriptInstance runs one with its own self
// table, command buffer, materials by name and predicates. All render
// scripts run in the Lua state of the render context's script context,
// where the "render" module is their interface to the renderer. This is the
// render library's Lua half (target render_script); a context has render
// scripts when it is made with a script context and GetRenderScriptHost().
//
// Threads: main thread only. Every entry point leaves the Lua stack as it
// found it.
#ifndef WY_RENDER_SCRIPT_H
#define WY_RENDER_SCRIPT_H

#include <stdint.h>

#include <render/render.h>
#include <render/render_script_host.h>

namespace wyLuaWBX
{
    struct LuaSource;
}

namespace wyRender
{
    struct RenderScript;
    struct RenderScriptInstance;

    enum RenderScriptFunction
    {
        RENDER_SCRIPT_FUNCTION_INIT = 0,
        RENDER_SCRIPT_FUNCTION_UPDATE = 1,
        RENDER_SCRIPT_FUNCTION_ONMESSAGE = 2,
        RENDER_SCRIPT_FUNCTION_ONRELOAD = 3,
        MAX_RENDER_SCRIPT_FUNCTION_COUNT = 4,
    };

    // "init", "update", "on_message", "on_reload", by RenderScriptFunction.
    extern const char* const RENDER_SCRIPT_FUNCTION_NAMES[MAX_RENDER_SCRIPT_FUNCTION_COUNT];

    enum RenderScriptResult
    {
        RENDER_SCRIPT_RESULT_FAILED = -1,
        RENDER_SCRIPT_RESULT_OK = 1,
    };

    // Predicates one instance may create.
    const uint32_t MAX_PREDICATE_COUNT = 64;

    // The record that gives a render context its render scripts
    // (RenderContextParams::m_ScriptHost, beside m_ScriptContext).
    const RenderScriptHost* GetRenderScriptHost();

    // Loads the source (its chunk runs once; the four callback globals are
    // taken and then cleared); null after a logged failure.
    RenderScript* NewRenderScript(RenderContext* context, const wyLuaWBX::LuaSource* source);
    // Loads a new source into the same object, whose instances keep using it;
    // false after a logged failure, and the object then has no callbacks.
    bool ReloadRenderScript(RenderContext* context, RenderScript* script, const wyLuaWBX::LuaSource* source);
    // Releases the callbacks and the object; Lua collects it.
    void DeleteRenderScript(RenderContext* context, RenderScript* script);

    // A new instance of script; null after a logged failure (Lua out of memory).
    RenderScriptInstance* NewRenderScriptInstance(RenderContext* context, RenderScript* script);
    // Frees the predicates, materials table and command buffer, and the
    // render targets the instance deleted whose commands never ran.
    void DeleteRenderScriptInstance(RenderScriptInstance* instance);
    void SetRenderScriptInstanceRenderScript(RenderScriptInstance* instance, RenderScript* script);
    // The material render.enable_material finds under name.
    void AddRenderScriptInstanceMaterial(RenderScriptInstance* instance, const char* name, Material* material);
    void ClearRenderScriptInstanceMaterials(RenderScriptInstance* instance);

    RenderScriptResult InitRenderScriptInstance(RenderScriptInstance* instance);
    RenderScriptResult OnReloadRenderScriptInstance(RenderScriptInstance* instance);
    // Empties the command buffer, runs update(self) and then the recorded
    // commands, also when update failed; update's result.
    RenderScriptResult UpdateRenderScriptInstance(RenderScriptInstance* instance);
    // Handles the "@render" socket's messages: draw_text and draw_line are
    // drawn, the rest go to on_message. The result of the last message.
    RenderScriptResult DispatchRenderScriptInstance(RenderScriptInstance* instance);

    // Appends to the instance's command buffer; false when it is full.
    bool InsertCommand(RenderScriptInstance* instance, const Command& command);
    // The instance's recorded commands (for tools and tests).
    CommandBuffer* GetRenderScriptInstanceCommandBuffer(RenderScriptInstance* instance);
}

#endif
