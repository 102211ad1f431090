// The script host: the render scripts' state of a render context, made and
// freed by the context through the record it was given.
#include <render/render_script.h>
#include <render/render_script_host.h>

#include "render/script/render_script_private.h"

namespace wyRender
{
    static RenderScriptContext* NewScriptState(RenderContext*, wyScript::Context* script_context, uint32_t command_buffer_size)
    {
        RenderScriptContext* state = new RenderScriptContext;
        InitializeRenderScriptContext(*state, script_context, command_buffer_size);
        return state;
    }

    static void DeleteScriptState(RenderContext*, RenderScriptContext* state)
    {
        FinalizeRenderScriptContext(*state);
        delete state;
    }

    const RenderScriptHost* GetRenderScriptHost()
    {
        static const RenderScriptHost host = {NewScriptState, DeleteScriptState};
        return &host;
    }
}
