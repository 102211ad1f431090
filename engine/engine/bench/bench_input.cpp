// One frame's input pass on a full buffer: 64 active actions (pointer moves,
// key presses, touches and typed text) converted to project units and sorted
// with text last, as the step does before dispatching them.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <engine/engine.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <input/input.h>

#include "engine/engine_callbacks.h"

// The engine record is filled by hand instead of by Init: no project is loaded, and it gets only a
// graphics context and a window. All of this setup stays outside the timed loop.
static void BM_ConvertAndSortActions(benchmark::State& state)
{
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    wyGraphics::SetDevice(wyGraphics::GetNullDevice());
    wyEngine::Engine* engine = wyEngine::New(nullptr);
    wyGraphics::ContextParams context_params;
    engine->m_GraphicsContext = wyGraphics::NewContext(context_params);
    wyGraphics::WindowParams window;
    window.m_Width = 480;
    window.m_Height = 320;
    wyGraphics::OpenWindow(engine->m_GraphicsContext, &window);
    // New leaves these at 1/960 and 1/640, so they are set here to match the 480 x 320 window.
    engine->m_InvPhysicalWidth = 1.0f / 480.0f;
    engine->m_InvPhysicalHeight = 1.0f / 320.0f;

    const uint32_t count = wyEngine::INPUT_BUFFER_CAPACITY;
    static wyInput::Action actions[wyEngine::INPUT_BUFFER_CAPACITY];
    for (uint32_t i = 0; i < count; ++i)
    {
        wyInput::Action& a = actions[i];
        memset((void*)&a, 0, sizeof(a));
        a.m_Value = 1.0f;
        // With 64 actions the largest products are 63 * 7 = 441 and 63 * 5 = 315, so neither
        // remainder wraps and every action has its own position.
        a.m_X = (int32_t)(i * 7 % 480);
        a.m_Y = (int32_t)(i * 5 % 320);
        a.m_DX = 1;
        a.m_DY = -1;
        a.m_PositionSet = 1;
        // The four kinds alternate, 16 of each, so the sort meets text mixed in among other input.
        switch (i % 4)
        {
        case 0: a.m_Pressed = 1; break;
        case 1:
            a.m_TouchCount = 2;
            a.m_Touch[0] = {1, 0, a.m_X, a.m_Y, 1, 1};
            a.m_Touch[1] = {1, 1, a.m_Y, a.m_X, -1, 2};
            break;
        case 2:
            a.m_TextCount = 4;
            memcpy(a.m_Text, "text", 4);
            break;
        default: a.m_HasText = 1; break;
        }
    }

    for (auto _ : state)
    {
        // Each pass must refill an empty buffer; the 64 actions of the pass before would otherwise
        // still occupy it.
        engine->m_InputBuffer.SetSize(0);
        for (uint32_t i = 0; i < count; ++i)
            wyEngine::GOActionCallback(i + 1, &actions[i], engine);
        qsort(engine->m_InputBuffer.Begin(), engine->m_InputBuffer.Size(), sizeof(wyGameObject::InputAction),
              wyEngine::InputBufferOrderSort);
        benchmark::DoNotOptimize(engine->m_InputBuffer.Begin());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);

    // The engine goes first, since it still holds the context made on the null device.
    wyEngine::Delete(engine);
    glfwTerminate();
    wyGraphics::SetDevice(nullptr);
}
BENCHMARK(BM_ConvertAndSortActions);
