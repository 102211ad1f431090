// The seam between the render context and its Lua half (the render_script
// library, render/render_script.h). The core builds without Lua: a context
// made with a script context calls the host record it was given to make the
// Lua half's state, keeps that state as an opaque pointer, and calls the
// host again first thing when it is deleted.
//
// Threads: main thread only, as the render context.
#ifndef WY_RENDER_SCRIPT_HOST_H
#define WY_RENDER_SCRIPT_HOST_H

#include <stdint.h>

namespace wyScript
{
    struct Context;
}

namespace wyRender
{
    struct RenderContext;
    // Defined by the Lua half; the core never looks inside.
    struct RenderScriptContext;

    struct RenderScriptHost
    {
        // Makes the Lua half's state of a context being made, which runs its
        // render scripts in script_context's Lua state with command buffers
        // of command_buffer_size commands; never null.
        RenderScriptContext* (*m_New)(RenderContext* context, wyScript::Context* script_context, uint32_t command_buffer_size);
        // Frees what m_New made and what the scripts left behind.
        void (*m_Delete)(RenderContext* context, RenderScriptContext* script_context);
    };

    // The Lua half's state of the context, or null when it was made without
    // a script context.
    RenderScriptContext* GetRenderScriptContext(RenderContext* context);
}

#endif
