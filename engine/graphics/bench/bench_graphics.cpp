// Draw calls per second of a small batch through the device, on the
// display's OpenGL (skipped without one) and on the null device (the front
// end's own cost), and vertex buffer upload bandwidth on OpenGL.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>

namespace
{
    const char VS[] =
        "attribute vec2 position;\n"
        "attribute vec4 color;\n"
        "varying vec4 v_color;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); v_color = color; }\n";
    const char FS[] =
        "varying vec4 v_color;\n"
        "void main() { gl_FragColor = v_color; }\n";

    struct Vertex
    {
        float m_X, m_Y;
        unsigned char m_Color[4];
    };

    wyGraphics::VertexElement g_Elements[] = {{"position", 0, 2, wyGraphics::TYPE_FLOAT, false},
                                              {"color", 0, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true}};

    // One device's context, window, program and triangle, made once per process.
    struct Setup
    {
        wyGraphics::Context* m_Context;
        wyGraphics::HProgram m_Program;
        wyGraphics::VertexDeclaration* m_Declaration;
        wyGraphics::HVertexBuffer m_Triangle;
    };
    Setup g_Setup;
    const wyGraphics::Device* g_Active;

    // Opens the device's window; false when it cannot (no display).
    bool Use(const wyGraphics::Device* device)
    {
        if (g_Active == device)
            return g_Setup.m_Context != 0;
        if (g_Setup.m_Context)
        {
            wyGraphics::CloseWindow(g_Setup.m_Context);
            wyGraphics::DeleteContext(g_Setup.m_Context);
            glfwTerminate();
        }
        g_Setup = Setup();
        g_Active = device;
        bool null_device = device == wyGraphics::GetNullDevice();
        wyGlfw::SetBackend(null_device ? wyGlfw::GetFakeBackend() : wyGlfw::GetX11Backend());
        wyGraphics::SetDevice(device);
        wyGraphics::ContextParams params;
        wyGraphics::Context* context = wyGraphics::NewContext(params);
        if (!context)
            return false;
        wyGraphics::WindowParams window;
        window.m_Width = 64;
        window.m_Height = 64;
        window.m_Title = "graphics bench";
        if (wyGraphics::OpenWindow(context, &window) != wyGraphics::WINDOW_RESULT_OK)
        {
            wyGraphics::DeleteContext(context);
            glfwTerminate();
            return false;
        }
        wyGraphics::SetSwapInterval(context, 0);
        wyGraphics::HVertexProgram vs = wyGraphics::NewVertexProgram(context, VS, sizeof(VS) - 1);
        wyGraphics::HFragmentProgram fs = wyGraphics::NewFragmentProgram(context, FS, sizeof(FS) - 1);
        g_Setup.m_Program = wyGraphics::NewProgram(context, vs, fs);
        g_Setup.m_Declaration = wyGraphics::NewVertexDeclaration(context, g_Elements, 2);
        Vertex v[3] = {{-0.1f, -0.1f, {255, 0, 0, 255}}, {0.1f, -0.1f, {0, 255, 0, 255}}, {0.0f, 0.1f, {0, 0, 255, 255}}};
        g_Setup.m_Triangle = wyGraphics::NewVertexBuffer(context, sizeof(v), v, wyGraphics::BUFFER_USAGE_STATIC_DRAW);
        g_Setup.m_Context = context;
        // The driver builds its draw state at the first draw: keep that out of the timings.
        wyGraphics::EnableProgram(context, g_Setup.m_Program);
        wyGraphics::EnableVertexDeclaration(context, g_Setup.m_Declaration, g_Setup.m_Triangle, g_Setup.m_Program);
        wyGraphics::Draw(context, wyGraphics::PRIMITIVE_TRIANGLES, 0, 3);
        wyGraphics::DisableVertexDeclaration(context, g_Setup.m_Declaration);
        std::vector<unsigned char> pixels(64 * 64 * 4);
        wyGraphics::ReadPixels(context, pixels.data(), (uint32_t)pixels.size());
        return true;
    }

    const wyGraphics::Device* DeviceOf(const benchmark::State& state)
    {
        return state.range(0) ? wyGraphics::GetOpenGLDevice() : wyGraphics::GetNullDevice();
    }

    // A batch of small draws as the renderer issues them: program, declaration,
    // one constant-free draw per object; a read-back waits for the device.
    void BM_DrawBatch(benchmark::State& state)
    {
        if (!Use(DeviceOf(state)))
        {
            state.SkipWithError("no display for an OpenGL context");
            return;
        }
        const int batch = (int)state.range(1);
        wyGraphics::Context* c = g_Setup.m_Context;
        std::vector<unsigned char> pixels(64 * 64 * 4);
        for (auto _ : state)
        {
            wyGraphics::Clear(c, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
            for (int i = 0; i < batch; ++i)
            {
                wyGraphics::EnableProgram(c, g_Setup.m_Program);
                wyGraphics::EnableVertexDeclaration(c, g_Setup.m_Declaration, g_Setup.m_Triangle, g_Setup.m_Program);
                wyGraphics::Draw(c, wyGraphics::PRIMITIVE_TRIANGLES, 0, 3);
                wyGraphics::DisableVertexDeclaration(c, g_Setup.m_Declaration);
            }
            wyGraphics::ReadPixels(c, pixels.data(), (uint32_t)pixels.size());
            benchmark::DoNotOptimize(pixels.data());
        }
        state.SetItemsProcessed(state.iterations() * batch);
        state.SetLabel(state.range(0) ? "opengl" : "null");
    }
    // Real time: the software renderer draws on its own threads.
    BENCHMARK(BM_DrawBatch)->ArgsProduct({{1, 0}, {16, 128}})->ArgNames({"opengl", "batch"})->UseRealTime();

    // Refilling a streamed vertex buffer every frame (OpenGL only: the null
    // device copies nothing).
    void BM_VertexBufferUpload(benchmark::State& state)
    {
        if (!Use(DeviceOf(state)))
        {
            state.SkipWithError("no display for an OpenGL context");
            return;
        }
        const uint32_t size = (uint32_t)state.range(1);
        std::vector<unsigned char> data(size, 0x5A);
        wyGraphics::HVertexBuffer vb = wyGraphics::NewVertexBuffer(g_Setup.m_Context, size, 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        for (auto _ : state)
        {
            wyGraphics::SetVertexBufferData(vb, size, data.data(), wyGraphics::BUFFER_USAGE_STREAM_DRAW);
            benchmark::ClobberMemory();
        }
        wyGraphics::DeleteVertexBuffer(vb);
        state.SetBytesProcessed(state.iterations() * (int64_t)size);
    }
    BENCHMARK(BM_VertexBufferUpload)->ArgsProduct({{1}, {4 << 10, 256 << 10, 4 << 20}})->ArgNames({"opengl", "bytes"})->UseRealTime();
}
