// Draw calls per second of a small batch through the device, on the
// display's OpenGL (skipped without one) and on the null device (the front
// end's own cost); vertex buffer and texture upload bandwidth on OpenGL;
// texture binds and render-target switches per second on both.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>

namespace
{
    // Positions reach gl_Position unchanged, so vertices are given directly in clip space and the
    // program needs no uniforms. The attribute names must match those in g_Elements, because the
    // declaration is bound to the program by name.
    const char VS[] =
        "attribute vec2 position;\n"
        "attribute vec4 color;\n"
        "varying vec4 v_color;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); v_color = color; }\n";
    const char FS[] =
        "varying vec4 v_color;\n"
        "void main() { gl_FragColor = v_color; }\n";

    // Must match g_Elements byte for byte: two floats at offset 0, four colour bytes at offset 8,
    // stride 12 with no padding.
    struct Vertex
    {
        float m_X, m_Y;
        unsigned char m_Color[4];
    };

    // The final true normalizes the colour bytes, so 255 reaches the shader as 1.0. The
    // declaration keeps the name pointers, which string literals satisfy.
    wyGraphics::VertexElement g_Elements[] = {{"position", 0, 2, wyGraphics::TYPE_FLOAT, false},
                                              {"color", 0, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true}};

    // One device's context, window, program and triangle, made once per process.
    struct Setup
    {
        // Non-null only once Use has opened the window and made every object; the other fields
        // have meaning only then.
        wyGraphics::Context* m_Context;
        wyGraphics::HProgram m_Program;
        wyGraphics::VertexDeclaration* m_Declaration;
        wyGraphics::HVertexBuffer m_Triangle;
    };
    Setup g_Setup;
    // The device last asked for, recorded even when its window could not be opened.
    const wyGraphics::Device* g_Active;

    // Opens the device's window; false when it cannot (no display).
    bool Use(const wyGraphics::Device* device)
    {
        // The library may call a benchmark function several times, so repeat calls reuse the
        // setup. A failure is remembered too: the same device is not tried again until another one
        // has been selected.
        if (g_Active == device)
            return g_Setup.m_Context != 0;
        if (g_Setup.m_Context)
        {
            // Teardown runs while the old device and window backend are still selected.
            // DeleteContext neither closes the window nor stops the window layer, hence the three
            // separate steps, and NewContext answers null while a context still exists.
            wyGraphics::CloseWindow(g_Setup.m_Context);
            wyGraphics::DeleteContext(g_Setup.m_Context);
            glfwTerminate();
        }
        // Cleared before anything can fail, so each early return below leaves m_Context null and
        // later calls answer false.
        g_Setup = Setup();
        g_Active = device;
        bool null_device = device == wyGraphics::GetNullDevice();
        // The backend has to be in place before NewContext starts the window layer. The null
        // device gets the fake one, which needs no display.
        wyGlfw::SetBackend(null_device ? wyGlfw::GetFakeBackend() : wyGlfw::GetX11Backend());
        wyGraphics::SetDevice(device);
        wyGraphics::ContextParams params;
        wyGraphics::Context* context = wyGraphics::NewContext(params);
        if (!context)
            return false;
        wyGraphics::WindowParams window;
        // ReadPixels reads this asked size at 4 bytes a pixel, so the 64 * 64 * 4 = 16384 byte
        // buffers here and in BM_DrawBatch must change along with it.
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
        // The size passed leaves out the string's terminating zero.
        wyGraphics::HVertexProgram vs = wyGraphics::NewVertexProgram(context, VS, sizeof(VS) - 1);
        wyGraphics::HFragmentProgram fs = wyGraphics::NewFragmentProgram(context, FS, sizeof(FS) - 1);
        g_Setup.m_Program = wyGraphics::NewProgram(context, vs, fs);
        g_Setup.m_Declaration = wyGraphics::NewVertexDeclaration(context, g_Elements, 2);
        // The triangle spans 0.2 of the 2.0 wide clip space, about 6.4 of 64 pixels each way, so
        // filling pixels costs little next to issuing the draw.
        Vertex v[3] = {{-0.1f, -0.1f, {255, 0, 0, 255}}, {0.1f, -0.1f, {0, 255, 0, 255}}, {0.0f, 0.1f, {0, 0, 255, 255}}};
        g_Setup.m_Triangle = wyGraphics::NewVertexBuffer(context, sizeof(v), v, wyGraphics::BUFFER_USAGE_STATIC_DRAW);
        g_Setup.m_Context = context;
        // The driver builds its draw state at the first draw: keep that out of the timings.
        wyGraphics::EnableProgram(context, g_Setup.m_Program);
        wyGraphics::EnableVertexDeclaration(context, g_Setup.m_Declaration, g_Setup.m_Triangle, g_Setup.m_Program);
        wyGraphics::Draw(context, wyGraphics::PRIMITIVE_TRIANGLES, 0, 3);
        wyGraphics::DisableVertexDeclaration(context, g_Setup.m_Declaration);
        std::vector<unsigned char> pixels(64 * 64 * 4);
        // Reading back makes the warm-up draw finish here instead of inside the first timed loop.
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
            // SkipWithError only marks the run as failed; the return is what keeps the code below
            // from using a null context.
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
                // The device layer filters no redundant calls, so setting the same program and
                // declaration again costs its full price for each object.
                wyGraphics::EnableProgram(c, g_Setup.m_Program);
                wyGraphics::EnableVertexDeclaration(c, g_Setup.m_Declaration, g_Setup.m_Triangle, g_Setup.m_Program);
                wyGraphics::Draw(c, wyGraphics::PRIMITIVE_TRIANGLES, 0, 3);
                wyGraphics::DisableVertexDeclaration(c, g_Setup.m_Declaration);
            }
            // One clear and one read-back are shared by the whole batch, so they weigh more on
            // each draw at 16 than at 128.
            wyGraphics::ReadPixels(c, pixels.data(), (uint32_t)pixels.size());
            benchmark::DoNotOptimize(pixels.data());
        }
        // An item is one draw: 100 iterations of a 128 batch count as 12800.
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
        // Created without contents outside the loop, so only the refills are timed.
        wyGraphics::HVertexBuffer vb = wyGraphics::NewVertexBuffer(g_Setup.m_Context, size, 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        for (auto _ : state)
        {
            wyGraphics::SetVertexBufferData(vb, size, data.data(), wyGraphics::BUFFER_USAGE_STREAM_DRAW);
            // This is a barrier for the compiler, not the GPU: the loop times the upload calls
            // without waiting for the device to finish.
            benchmark::ClobberMemory();
        }
        wyGraphics::DeleteVertexBuffer(vb);
        state.SetBytesProcessed(state.iterations() * (int64_t)size);
    }
    BENCHMARK(BM_VertexBufferUpload)->ArgsProduct({{1}, {4 << 10, 256 << 10, 4 << 20}})->ArgNames({"opengl", "bytes"})->UseRealTime();

    // Sub-rectangle updates of a 1024 x 1024 texture, as the glyph cache
    // writes glyphs (LUMINANCE) or a GUI scene its dynamic texture (RGBA).
    void BM_TextureSubUpdate(benchmark::State& state)
    {
        if (!Use(DeviceOf(state)))
        {
            state.SkipWithError("no display for an OpenGL context");
            return;
        }
        const bool luminance = state.range(1) == 0;
        const uint16_t side = (uint16_t)state.range(2);
        const uint32_t bpp = luminance ? 1 : 4;
        wyGraphics::TextureCreationParams creation;
        creation.m_Width = 1024;
        creation.m_Height = 1024;
        wyGraphics::Texture* texture = wyGraphics::NewTexture(g_Setup.m_Context, creation);
        wyGraphics::TextureParams params;
        params.m_Format = luminance ? wyGraphics::TEXTURE_FORMAT_LUMINANCE : wyGraphics::TEXTURE_FORMAT_RGBA;
        params.m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
        params.m_Width = 1024;
        params.m_Height = 1024;
        // With m_Data still null this allocates level 0 without contents; the sub-updates below
        // need an existing level to write into.
        wyGraphics::SetTexture(texture, params);
        std::vector<unsigned char> data((size_t)side * side * bpp, 0x3C);
        params.m_SubUpdate = true;
        params.m_Data = data.data();
        params.m_DataSize = (uint32_t)data.size();
        // From here width and height mean the sub-rectangle, while format and filters carry over
        // from the allocation.
        params.m_Width = side;
        params.m_Height = side;
        uint32_t slot = 0;
        // Gives 32 tiles a row for side 32 and 4 for side 256. A side above 1024 would make this 0
        // and the modulo below would divide by zero.
        const uint32_t per_row = 1024 / side;
        for (auto _ : state)
        {
            // Walks the tiles row by row and starts over after per_row * per_row of them. With
            // side 256, slot 5 lands at x = 256, y = 256, and slot 16 is back at (0, 0).
            params.m_X = (slot % per_row) * side;
            params.m_Y = ((slot / per_row) % per_row) * side;
            ++slot;
            wyGraphics::SetTexture(texture, params);
        }
        wyGraphics::DeleteTexture(texture);
        state.SetItemsProcessed(state.iterations());
        // The null device copies nothing: only its call rate means something.
        if (state.range(0))
            state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
        state.SetLabel(state.range(0) ? "opengl" : "null");
    }
    BENCHMARK(BM_TextureSubUpdate)
        ->ArgsProduct({{1, 0}, {0, 1}, {32, 256}})
        ->ArgNames({"opengl", "rgba", "side"})
        ->UseRealTime();

    // A frame's texture binds and one render-target pass: each bind applies
    // the texture's filters and wraps again (four device calls).
    void BM_TextureBindAndRenderTarget(benchmark::State& state)
    {
        if (!Use(DeviceOf(state)))
        {
            state.SkipWithError("no display for an OpenGL context");
            return;
        }
        wyGraphics::Context* c = g_Setup.m_Context;
        wyGraphics::TextureCreationParams creation[3];
        wyGraphics::TextureParams params[3];
        for (int i = 0; i < 3; ++i)
        {
            creation[i].m_Width = 64;
            creation[i].m_Height = 64;
            params[i].m_Width = 64;
            params[i].m_Height = 64;
            // The colour texture has only level 0, and the default mipmapped filter would leave it
            // incomplete for sampling.
            params[i].m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
        }
        wyGraphics::RenderTarget* rt = wyGraphics::NewRenderTarget(c, wyGraphics::BUFFER_TYPE_COLOR_BIT | wyGraphics::BUFFER_TYPE_DEPTH_BIT, creation, params);
        if (!rt)
        {
            state.SkipWithError("render target incomplete");
            return;
        }
        // The texture belongs to the render target and is deleted with it, so it gets no
        // DeleteTexture of its own.
        wyGraphics::Texture* texture = wyGraphics::GetRenderTargetTexture(rt, wyGraphics::BUFFER_TYPE_COLOR_BIT);
        const int binds = 16;
        for (auto _ : state)
        {
            // Nothing is drawn between the two calls, so this times the switch alone. It also puts
            // the window's framebuffer back before the target's own texture is bound.
            wyGraphics::EnableRenderTarget(c, rt);
            wyGraphics::DisableRenderTarget(c, rt);
            for (int i = 0; i < binds; ++i)
            {
                // The mask cycles through units 0 to 7, so 16 binds visit each unit twice.
                wyGraphics::EnableTexture(c, (uint32_t)(i & 7), texture);
                wyGraphics::DisableTexture(c, (uint32_t)(i & 7), texture);
            }
        }
        wyGraphics::DeleteRenderTarget(rt);
        // Items count the binds only; the one target switch per iteration is in the measured time
        // but not in the count.
        state.SetItemsProcessed(state.iterations() * binds);
        state.SetLabel(state.range(0) ? "opengl" : "null");
    }
    BENCHMARK(BM_TextureBindAndRenderTarget)->ArgsProduct({{1, 0}})->ArgNames({"opengl"})->UseRealTime();
}
