// The overlay drawn over a game frame in a real window (Xvfb, Mesa's
// software renderer), the way the frame step draws it: blending on, identity
// view and a window-sized orthographic projection. The frame is kept as
// profile_overlay.png in the test's build folder.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <profilerender/profile_render.h>
#include <render/debug_shaders.h>
#include <render/render.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>

#include "wytest/gl_driver.h"

using namespace Vectormath::Aos;

namespace
{
    const uint32 WIDTH = 1024;
    const uint32 HEIGHT = 640;

    class ProfileRenderGL : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            wyGlfw::SetBackend(wyGlfw::GetX11Backend());
            wyGraphics::SetDevice(wyGraphics::GetOpenGLDevice());
            wyGraphics::ContextParams params;
            params.m_VerifyGraphicsCalls = true;
            m_GraphicsContext = wyGraphics::NewContext(params);
            ASSERT_NE(nullptr, m_GraphicsContext);
            wyGraphics::WindowParams window;
            window.m_Width = WIDTH;
            window.m_Height = HEIGHT;
            window.m_Title = "profiler overlay";
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
            wyTest::KeepGLDriverLoaded();
            wyGraphics::SetViewport(m_GraphicsContext, 0, 0, WIDTH, HEIGHT);
            wyRender::RenderContextParams render_params;
            render_params.m_MaxInstances = 64;
            render_params.m_MaxDebugVertexCount = 4096;
            render_params.m_VertexProgramData = wyRenderDebugVertexProgram;
            render_params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
            render_params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
            render_params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
            m_Context = wyRender::NewRenderContext(m_GraphicsContext, render_params);
            ASSERT_NE(nullptr, m_Context);
            wyProfile::Initialize(256, 1024, 128, 0);
            wyProfile::Release(wyProfile::Begin());
        }

        void TearDown() override
        {
            wyProfile::Finalize();
            if (m_Context)
                wyRender::DeleteRenderContext(m_Context, 0);
            if (m_GraphicsContext)
            {
                wyGraphics::CloseWindow(m_GraphicsContext);
                wyGraphics::DeleteContext(m_GraphicsContext);
            }
            glfwTerminate();
            wyGraphics::SetDevice(nullptr);
        }

        // Red, green, blue of the pixel at x, y from the bottom left.
        std::vector<int> Pixel(const std::vector<uint8>& bgra, uint32 x, uint32 y)
        {
            const uint8* p = &bgra[(y * WIDTH + x) * 4];
            return {p[2], p[1], p[0]};
        }

        wyGraphics::Context* m_GraphicsContext = nullptr;
        wyRender::RenderContext* m_Context = nullptr;
    };

    void AddSample(wyProfile::Scope* scope, const char* name, uint32 start, uint32 elapsed)
    {
        wyProfile::Sample* s = wyProfile::AllocateSample();
        s->m_Name = name;
        s->m_Scope = scope;
        s->m_Start = start;
        s->m_Elapsed = elapsed;
    }
}

TEST_F(ProfileRenderGL, OverlayOverAGameFrame)
{
    wyProfile::Scope* scope = wyProfile::AllocateScope("OverlayGL");
    // A bar across the middle of the timeline: from 1/4 to 3/4 of a frame.
    AddSample(scope, "update", 4167, 8333);
    wyProfile::AddCounter("overlay_gl_draws", 12);
    wyProfile::Profile* profile = wyProfile::Begin();

    // The game's frame: a blue clear and an orange square.
    wyGraphics::Clear(m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 128, 255, 255, 1.0f, 0);
    wyRender::SetViewMatrix(m_Context, Matrix4::identity());
    wyRender::SetProjectionMatrix(m_Context, Matrix4::orthographic(0.0f, (float)WIDTH, 0.0f, (float)HEIGHT, -1.0f, 1.0f));
    wyRender::Square2d(m_Context, 100.0f, 100.0f, 300.0f, 300.0f, Vector4(1.0f, 0.5f, 0.0f, 1.0f));
    wyRender::RenderListBegin(m_Context);
    wyRender::RenderListEnd(m_Context);
    ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawDebug2d(m_Context));
    wyRender::ClearRenderObjects(m_Context);

    // The overlay, as the step draws it.
    wyProfile::Pause(true);
    wyGraphics::EnableState(m_GraphicsContext, wyGraphics::STATE_BLEND);
    wyGraphics::SetBlendFunc(m_GraphicsContext, wyGraphics::BLEND_FACTOR_SRC_ALPHA,
                             wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    wyRender::RenderListBegin(m_Context);
    wyProfileRender::Draw(profile, m_Context, wyRender::GetSystemFontMap(m_Context));
    wyRender::RenderListEnd(m_Context);
    ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_Context, 0, 0));
    wyRender::ClearRenderObjects(m_Context);
    wyProfile::Pause(false);
    wyProfile::Release(profile);

    std::vector<uint8> bgra(WIDTH * HEIGHT * 4);
    wyGraphics::ReadPixels(m_GraphicsContext, bgra.data(), (uint32)bgra.size());
    std::vector<uint8> rgba(bgra.size());
    for (uint32 y = 0; y < HEIGHT; ++y)
        for (uint32 x = 0; x < WIDTH; ++x)
        {
            const uint8* s = &bgra[(y * WIDTH + x) * 4];
            uint8* d = &rgba[((HEIGHT - 1 - y) * WIDTH + x) * 4];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
    const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/profile_overlay.png";
    EXPECT_NE(0, stbi_write_png(shot.c_str(), WIDTH, HEIGHT, 4, rgba.data(), WIDTH * 4));

    // The game shows through the 40 % dark background: c * 0.6 + 0.1 * 0.4.
    const struct
    {
        uint32 m_X, m_Y;
        int m_R, m_G, m_B;
        const char* m_What;
    } cases[] = {
        {50, 50, 10, 87, 163, "clear colour under the background"},
        {200, 200, 163, 87, 10, "the game's square under the background"},
    };
    for (const auto& c : cases)
    {
        std::vector<int> p = Pixel(bgra, c.m_X, c.m_Y);
        EXPECT_NEAR(c.m_R, p[0], 3) << c.m_What;
        EXPECT_NEAR(c.m_G, p[1], 3) << c.m_What;
        EXPECT_NEAR(c.m_B, p[2], 3) << c.m_What;
    }
    // The bar, opaque in its scope's colour: x from 635 + 389 / 4 to
    // 635 + 3 * 389 / 4, its row 20 pixels per scope index below 580.
    Vector4 color = wyProfileRender::ScopeColor(scope->m_Index);
    uint32 bar_y = (uint32)(580.0f - 20.0f * scope->m_Index + 8.0f);
    std::vector<int> bar = Pixel(bgra, 830, bar_y);
    EXPECT_NEAR((int)(color.getX() * 255.0f + 0.5f), bar[0], 2);
    EXPECT_NEAR((int)(color.getY() * 255.0f + 0.5f), bar[1], 2);
    EXPECT_NEAR((int)(color.getZ() * 255.0f + 0.5f), bar[2], 2);
}
