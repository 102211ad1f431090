// One update of a typical render script on the null device: clear, view,
// projection, four predicated draws of an empty list and both debug draws,
// recorded by the script and then run.
#include <string.h>

#include <benchmark/benchmark.h>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <render/debug_shaders.h>
#include <render/render.h>
#include <render/render_script.h>
#include <script/lua_source.wbx.h>
#include <script/script.h>

using namespace wyRender;

// The predicates, clear values and matrices are built in init and kept in self, so update measures
// the recording and running of commands and not the making of those objects.
static const char SCRIPT[] =
    "function init(self)\n"
    "  self.tile = render.predicate({'tile'}) self.gui = render.predicate({'gui'})\n"
    "  self.text = render.predicate({'text'}) self.particle = render.predicate({'particle'})\n"
    "  self.clear = {[render.BUFFER_COLOR_BIT] = vmath.vector4(0, 0, 0, 1), [render.BUFFER_DEPTH_BIT] = 1}\n"
    "  self.view = vmath.matrix4() self.projection = vmath.matrix4_orthographic(0, 960, 0, 640, -1, 1)\n"
    "end\n"
    "function update(self)\n"
    "  render.clear(self.clear)\n"
    "  render.set_viewport(0, 0, render.get_window_width(), render.get_window_height())\n"
    "  render.set_view(self.view)\n"
    "  render.set_projection(self.projection)\n"
    "  render.enable_state(render.STATE_BLEND)\n"
    "  render.set_blend_func(render.BLEND_SRC_ALPHA, render.BLEND_ONE_MINUS_SRC_ALPHA)\n"
    "  render.draw(self.tile) render.draw(self.particle)\n"
    "  render.draw_debug3d()\n"
    "  render.draw(self.gui) render.draw(self.text)\n"
    "  render.draw_debug2d()\n"
    "end\n";

// The script context is created and initialized before the render context, which takes it through
// its parameters together with the script host. Loading the script and running init stay outside
// the timed loop.
static void BM_RenderScriptUpdate(benchmark::State& state)
{
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    wyGraphics::SetDevice(wyGraphics::GetNullDevice());
    wyGraphics::ContextParams graphics_params;
    wyGraphics::Context* gc = wyGraphics::NewContext(graphics_params);
    wyScript::Context* script_context = wyScript::NewContext(0, 0);
    wyScript::Initialize(script_context);
    RenderContextParams params;
    params.m_ScriptContext = script_context;
    params.m_ScriptHost = GetRenderScriptHost();
    // Small limits are enough, as the script draws an empty list and no debug lines are added.
    params.m_MaxInstances = 16;
    params.m_MaxDebugVertexCount = 64;
    params.m_VertexProgramData = wyRenderDebugVertexProgram;
    params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
    params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
    params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
    RenderContext* context = NewRenderContext(gc, params);

    wyLuaWBX::LuaSource source;
    // Fields not set below then read as zero or null instead of stack garbage.
    memset(&source, 0, sizeof(source));
    source.m_Script.m_Data = (uint8_t*)SCRIPT;
    // The terminating zero of the array is left out, since it is not part of the script text.
    source.m_Script.m_ArrayCount = sizeof(SCRIPT) - 1;
    source.m_Filename = "bench.render_script";
    RenderScript* script = NewRenderScript(context, &source);
    RenderScriptInstance* instance = NewRenderScriptInstance(context, script);
    // Must come before the first update, which reads self.clear, self.view and the predicates that
    // init stores.
    InitRenderScriptInstance(instance);

    for (auto _ : state)
    {
        // An empty list is still begun and ended, so that the draws in the script work on a
        // finished list for this frame.
        RenderListBegin(context);
        RenderListEnd(context);
        if (UpdateRenderScriptInstance(instance) != RENDER_SCRIPT_RESULT_OK)
        {
            // SkipWithError marks the run as failed but does not leave the loop, hence the break.
            state.SkipWithError("update failed");
            break;
        }
        ClearRenderObjects(context);
    }

    // Teardown goes from the dependent to what it depends on: instance, script, render context,
    // and then the script context that the render context was using.
    DeleteRenderScriptInstance(instance);
    DeleteRenderScript(context, script);
    DeleteRenderContext(context, 0);
    wyScript::Finalize(script_context);
    wyScript::DeleteContext(script_context);
    wyGraphics::DeleteContext(gc);
    glfwTerminate();
}
BENCHMARK(BM_RenderScriptUpdate);
