// 10,000 Line3D per frame (20,000 vertices), flushed into the render list
// and drawn on the null device.
#include <benchmark/benchmark.h>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <render/debug_shaders.h>
#include <render/render.h>

using namespace wyRender;
using namespace Vectormath::Aos;

// Times the whole path of a debug line, from Line3D through the render list to DrawDebug3d.
// Contexts are made once outside the timed loop, and the backend and device are chosen before
// NewContext so that no real window or GPU is used.
static void BM_DebugLines(benchmark::State& state)
{
    const uint32_t LINES = 10000;
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    wyGraphics::SetDevice(wyGraphics::GetNullDevice());
    wyGraphics::ContextParams graphics_params;
    wyGraphics::Context* gc = wyGraphics::NewContext(graphics_params);
    RenderContextParams params;
    params.m_MaxInstances = 16;
    // The last line arrives at a count of 19,998, and 20,000 is below 20,002; with a limit of
    // exactly 2 * LINES it would be turned away.
    params.m_MaxDebugVertexCount = 2 * LINES + 2; // a batch takes vertices while count + 2 stays below it
    params.m_VertexProgramData = wyRenderDebugVertexProgram;
    params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
    params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
    params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
    RenderContext* context = NewRenderContext(gc, params);
    const Vector4 red(1.0f, 0.0f, 0.0f, 1.0f);

    for (auto _ : state)
    {
        RenderListBegin(context);
        for (uint32_t i = 0; i < LINES; ++i)
        {
            float x = (float)i;
            Line3D(context, Point3(x, 0.0f, 0.0f), Point3(x, 1.0f, -1.0f), red, red);
        }
        RenderListEnd(context);
        DrawDebug3d(context);
        // Without this, render objects would pile up from frame to frame in a context with room
        // for 16.
        ClearRenderObjects(context);
    }
    // The rate counts lines, not vertices.
    state.SetItemsProcessed((int64_t)state.iterations() * LINES);

    DeleteRenderContext(context, 0);
    wyGraphics::DeleteContext(gc);
    glfwTerminate();
    wyGraphics::SetDevice(nullptr);
}
BENCHMARK(BM_DebugLines)->Unit(benchmark::kMicrosecond);
