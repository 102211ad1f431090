// Creation steps of the render context whose parts are not built yet. Each
// group goes when its part lands in its own sources.
#include "render/render_private.h"

namespace wyRender
{
    // Render scripts: only what the context needs to hand on.
    void InitializeRenderScriptContext(RenderScriptContext& context, wyScript::Context* script_context, uint32_t command_buffer_size)
    {
        context.m_ScriptContext = script_context;
        context.m_CommandBufferSize = command_buffer_size;
    }

    void FinalizeRenderScriptContext(RenderScriptContext& context) { context.m_ScriptContext = 0; }
}
