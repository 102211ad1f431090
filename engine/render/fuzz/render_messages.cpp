// Fuzz target of "@render" traffic from outside the process: the first byte
// picks the message type (or none), the rest is its payload with strings as
// offsets. Each is dispatched into a render script whose on_message reads
// every field of what arrives; draw_text and draw_line take their own paths.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <render/render.h>
#include <render/render.wbx.h>
#include <render/render_script.h>
#include <script/lua_source.wbx.h>
#include <script/script.h>
#include <wylib/hash.h>
#include <wylib/log.h>

namespace
{
    const char SCRIPT[] =
        "local function walk(v, depth)\n"
        "  if type(v) == 'table' and depth < 8 then for k, x in pairs(v) do walk(k, depth + 1) walk(x, depth + 1) end\n"
        "  else local _ = tostring(v) end\n"
        "end\n"
        "function on_message(self, id, message, sender) walk(message, 0) end\n";

    wyGraphics::Context* g_GraphicsContext;
    wyScript::Context* g_ScriptContext;
    wyRender::RenderContext* g_Context;
    wyRender::RenderScript* g_Script;
    wyRender::RenderScriptInstance* g_Instance;

    // The instance lives in Lua's heap, which the leak checker does not
    // scan: everything is deleted at exit so only real leaks are reported.
    void Teardown()
    {
        wyRender::DeleteRenderScriptInstance(g_Instance);
        wyRender::DeleteRenderScript(g_Context, g_Script);
        wyRender::DeleteRenderContext(g_Context, g_ScriptContext);
        wyScript::Finalize(g_ScriptContext);
        wyScript::DeleteContext(g_ScriptContext);
        wyGraphics::DeleteContext(g_GraphicsContext);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    wyGraphics::SetDevice(wyGraphics::GetNullDevice());
    wyGraphics::ContextParams graphics_params;
    wyGraphics::Context* gc = wyGraphics::NewContext(graphics_params);
    g_GraphicsContext = gc;
    wyScript::Context* script_context = wyScript::NewContext(0, 0);
    wyScript::Initialize(script_context);
    g_ScriptContext = script_context;
    wyRender::RenderContextParams params;
    params.m_ScriptContext = script_context;
    params.m_ScriptHost = wyRender::GetRenderScriptHost();
    params.m_MaxInstances = 16;
    params.m_MaxDebugVertexCount = 64;
    g_Context = wyRender::NewRenderContext(gc, params);
    wyLuaWBX::LuaSource source;
    memset(&source, 0, sizeof(source));
    source.m_Script.m_Data = (uint8_t*)SCRIPT;
    source.m_Script.m_ArrayCount = sizeof(SCRIPT) - 1;
    source.m_Filename = "fuzz.render_script";
    g_Script = wyRender::NewRenderScript(g_Context, &source);
    g_Instance = wyRender::NewRenderScriptInstance(g_Context, g_Script);
    atexit(Teardown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A posted message and its header fit in one message page.
    if (size < 1 || size > 1025)
        return 0;
    static const wyWBX::Descriptor* const DESCRIPTORS[] = {
        0,
        wyRenderWBX::DrawText::m_WBXDescriptor,
        wyRenderWBX::DrawLine::m_WBXDescriptor,
        wyRenderWBX::WindowResized::m_WBXDescriptor,
        wyRenderWBX::ClearColor::m_WBXDescriptor,
        wyRenderWBX::RenderPrototypeDesc::m_WBXDescriptor,
    };
    const wyWBX::Descriptor* descriptor = DESCRIPTORS[data[0] % (sizeof(DESCRIPTORS) / sizeof(DESCRIPTORS[0]))];
    wyMessage::URL receiver;
    memset(&receiver, 0, sizeof(receiver));
    receiver.m_Socket = wyRender::GetRenderSocket(g_Context);
    wyMessage::Post(0, &receiver, wyHashString64("fuzz"), 0, (uintptr_t)descriptor, data + 1, (uint32_t)(size - 1), 0);
    wyRender::RenderListBegin(g_Context);
    wyRender::DispatchRenderScriptInstance(g_Instance);
    wyRender::RenderListEnd(g_Context);
    wyRender::ClearRenderObjects(g_Context);
    return 0;
}
