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
#include <render/font_map.h>
#include <render/text_render.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>

#include <render/font.wbx.h>

#include <wytest_gl/gl_window.h>

using namespace Vectormath::Aos;

namespace
{
    // The window, the projection and the pixel reads all use this size, and the positions checked
    // below follow from it: the timeline is 1024 - 635 = 389 pixels wide and its first row lies at
    // 640 - 60 = 580.
    const uint32 WIDTH = 1024;
    const uint32 HEIGHT = 640;

    // Owns everything the overlay needs to reach the screen: the window, the render context, a
    // font with its text material, and a running profiler. The pixel helpers read a captured frame
    // in the window's own coordinates, with the origin at the bottom left.
    class ProfileRenderGL : public ::testing::Test
    {
    protected:
        // The order matters: the window's graphics context comes first because the render context,
        // the programs and the font map are created from it, and the material needs both programs.
        void SetUp() override
        {
            m_GraphicsContext = wyTest::OpenGLWindow(WIDTH, HEIGHT, "profiler overlay");
            ASSERT_NE(nullptr, m_GraphicsContext);
            wyRender::RenderContextParams render_params;
            render_params.m_MaxInstances = 64;
            render_params.m_MaxDebugVertexCount = 4096;
            render_params.m_MaxCharacters = 4096;
            render_params.m_VertexProgramData = wyRenderDebugVertexProgram;
            render_params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
            render_params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
            render_params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
            m_Context = wyRender::NewRenderContext(m_GraphicsContext, render_params);
            ASSERT_NE(nullptr, m_Context);

            // Texts blend premultiplied (one, one minus source alpha).
            const std::string vs = wyTest::TextVertexProgram(WIDTH, HEIGHT);
            const std::string fs = wyTest::TextFragmentProgram(true);
            m_VertexProgram = wyGraphics::NewVertexProgram(m_GraphicsContext, vs.c_str(), (uint32)vs.size());
            m_FragmentProgram = wyGraphics::NewFragmentProgram(m_GraphicsContext, fs.c_str(), (uint32)fs.size());
            ASSERT_NE(0u, m_VertexProgram);
            ASSERT_NE(0u, m_FragmentProgram);
            m_Material = wyRender::NewMaterial(m_Context, m_VertexProgram, m_FragmentProgram);
            // The descriptor types are registered before the font file is loaded through one of
            // them.
            wyWBX::RegisterAllTypes();
            void* message = 0;
            ASSERT_EQ(wyWBX::RESULT_OK,
                      wyWBX::LoadMessageFromFile(WY_OVERLAY_FONT, wyRenderWBX::FontMap::m_WBXDescriptor, &message));
            wyRender::FontMapParams font_params;
            ASSERT_TRUE(wyRender::GetFontMapParams((wyRenderWBX::FontMap*)message, &font_params));
            // The message is freed before the font map is made, so font_params has to stand on its
            // own from here on.
            wyWBX::FreeMessage(message);
            m_Font = wyRender::NewFontMap(m_GraphicsContext, font_params);
            ASSERT_NE(nullptr, m_Font);
            // The font map carries its material, which is why Draw needs only the render context
            // and the font.
            wyRender::SetFontMapMaterial(m_Font, m_Material);

            wyProfile::Initialize(256, 1024, 128, 0);
            // Opens a frame, so that the samples a test adds land in the profile its own Begin
            // returns.
            wyProfile::Release(wyProfile::Begin());
        }

        // Takes things down in the reverse of their dependence: the font map before the material
        // it refers to, the material before its context and programs, and the window last, as the
        // graphics objects live in its context.
        void TearDown() override
        {
            wyProfile::Finalize();
            wyRender::DeleteFontMap(m_Font);
            if (m_Material)
                wyRender::DeleteMaterial(m_Context, m_Material);
            if (m_Context)
                wyRender::DeleteRenderContext(m_Context, 0);
            if (m_VertexProgram)
                wyGraphics::DeleteVertexProgram(m_VertexProgram);
            if (m_FragmentProgram)
                wyGraphics::DeleteFragmentProgram(m_FragmentProgram);
            wyTest::CloseGLWindow(m_GraphicsContext);
        }

        // Red, green, blue of the pixel at x, y from the bottom left.
        std::vector<int> Pixel(const std::vector<uint8>& bgra, uint32 x, uint32 y)
        {
            // Four bytes per pixel, rows from the bottom up: the pixel at 50, 50 starts at byte
            // (50 * 1024 + 50) * 4 = 205000.
            const uint8* p = &bgra[(y * WIDTH + x) * 4];
            return {p[2], p[1], p[0]};
        }

        // Null or zero until SetUp makes them; TearDown tests the material, the render context and
        // the programs against that, as SetUp can stop halfway.
        wyGraphics::Context* m_GraphicsContext = nullptr;
        wyRender::RenderContext* m_Context = nullptr;
        wyGraphics::HVertexProgram m_VertexProgram = 0;
        wyGraphics::HFragmentProgram m_FragmentProgram = 0;
        wyRender::Material* m_Material = nullptr;
        wyRender::FontMap* m_Font = nullptr;

        // Pixels of the rectangle [x0, x1) x [y0, y1) that pass test.
        template <typename F>
        uint32 Count(const std::vector<uint8>& bgra, uint32 x0, uint32 y0, uint32 x1, uint32 y1, F test)
        {
            uint32 n = 0;
            for (uint32 y = y0; y < y1; ++y)
                for (uint32 x = x0; x < x1; ++x)
                {
                    std::vector<int> p = Pixel(bgra, x, y);
                    // The test receives red, green and blue in that order, already swapped by
                    // Pixel.
                    n += test(p[0], p[1], p[2]) ? 1 : 0;
                }
            return n;
        }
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

// Draws a game frame and then the overlay on top, reads the window back, saves it as a picture and
// checks single pixels and text areas. Exact layout positions aren't the point here; blending,
// colours and visible text are.
TEST_F(ProfileRenderGL, OverlayOverAGameFrame)
{
    wyProfile::Scope* scope = wyProfile::AllocateScope("OverlayGL");
    // A bar across the middle of the timeline: from 1/4 to 3/4 of a frame.
    AddSample(scope, "update", 4167, 8333);
    // Not zero, because a counter at zero gets no row and there would be no green text to look
    // for.
    wyProfile::AddCounter("overlay_gl_draws", 12);
    wyProfile::Profile* profile = wyProfile::Begin();

    // The game's frame: a blue clear and an orange square.
    wyGraphics::Clear(m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 128, 255, 255, 1.0f, 0);
    wyRender::SetViewMatrix(m_Context, Matrix4::identity());
    // One unit is one pixel with the origin at the bottom left, so drawing coordinates and the
    // coordinates given to Pixel are the same.
    wyRender::SetProjectionMatrix(m_Context, Matrix4::orthographic(0.0f, (float)WIDTH, 0.0f, (float)HEIGHT, -1.0f, 1.0f));
    wyRender::Square2d(m_Context, 100.0f, 100.0f, 300.0f, 300.0f, Vector4(1.0f, 0.5f, 0.0f, 1.0f));
    wyRender::RenderListBegin(m_Context);
    wyRender::RenderListEnd(m_Context);
    ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawDebug2d(m_Context));
    // Empties the first pass, so that the overlay's render list starts without the game's objects.
    wyRender::ClearRenderObjects(m_Context);

    // The overlay, as the step draws it.
    wyProfile::Pause(true);
    wyGraphics::EnableState(m_GraphicsContext, wyGraphics::STATE_BLEND);
    // The overlay's alpha weighs it against what is already in the window, which the expected
    // colours below depend on.
    wyGraphics::SetBlendFunc(m_GraphicsContext, wyGraphics::BLEND_FACTOR_SRC_ALPHA,
                             wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    wyRender::RenderListBegin(m_Context);
    // Only adds the overlay to the open render list; DrawRenderList below puts it on the screen,
    // and the profile is released after that.
    wyProfileRender::Draw(profile, m_Context, m_Font);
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
            // A PNG is stored from the top row down, so row 0 of the capture goes to row 639. Red
            // and blue are swapped, and alpha is set to 255 so the picture is opaque whatever
            // alpha the window holds.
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
        // With the background at 0.1 * 255 = 25.5, a channel of 128 becomes 128 * 0.6 + 25.5 * 0.4
        // = 87, one of 255 becomes 163 and one of 0 becomes 10. The tolerance of 3 takes up
        // rounding.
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
    // Aims 8 pixels up into a bar 16 high, its middle: 588 for scope index 0, 568 for index 1.
    uint32 bar_y = (uint32)(580.0f - 20.0f * scope->m_Index + 8.0f);
    // The bar runs from 732.25 to 926.75, so 830 is close to its centre and well clear of its
    // ends.
    std::vector<int> bar = Pixel(bgra, 830, bar_y);
    EXPECT_NEAR((int)(color.getX() * 255.0f + 0.5f), bar[0], 2);
    EXPECT_NEAR((int)(color.getY() * 255.0f + 0.5f), bar[1], 2);
    EXPECT_NEAR((int)(color.getZ() * 255.0f + 0.5f), bar[2], 2);

    // White text ("Counters:") by the counters' header line at y 500, green
    // text (the counter) by its row at 480; none in an empty stretch.
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    // The counter's green is about 166, 255, 77. The limits leave room for blended glyph edges,
    // and white fails on its blue.
    auto green = [](int r, int g, int b) { return g > 200 && r > 120 && b < 140 && g > r; };
    // A minimum number of pixels, not an exact one, because the count depends on the shapes of the
    // glyphs.
    EXPECT_GT(Count(bgra, 16, 470, 110, 520, white), 30u);
    EXPECT_GT(Count(bgra, 16, 450, 160, 500, green), 30u);
    // This area lies right of the counters, below their rows and left of the timeline at 635.
    EXPECT_EQ(0u, Count(bgra, 300, 100, 600, 400, white));
}
