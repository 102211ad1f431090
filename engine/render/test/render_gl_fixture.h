// A render context over a real window and GL context on the test display
// (Xvfb, Mesa's software renderer) with verify mode on, and the frame read
// back as packed pixels.
#ifndef WY_RENDER_GL_FIXTURE_H
#define WY_RENDER_GL_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <render/render.h>
#include <wylib/hash.h>

#include "render/core/render_private.h"
#include <wytest_gl/gl_window.h>

namespace wyRenderTest
{
    const uint32_t GL_SIZE = 32;

    // Red, green and blue of a pixel read back as BGRA.
    struct Rgb
    {
        int m_R, m_G, m_B;
    };

    class RenderGLTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            wyRender::ResetMaterialTagRegistry();
            m_GraphicsContext = wyTest::OpenGLWindow(GL_SIZE, GL_SIZE, "render test");
            ASSERT_NE(nullptr, m_GraphicsContext);
            wyRender::RenderContextParams render_params;
            render_params.m_MaxInstances = 64;
            render_params.m_MaxRenderTargets = 4;
            Configure(render_params);
            m_Context = wyRender::NewRenderContext(m_GraphicsContext, render_params);
        }

        void TearDown() override
        {
            if (m_Context)
                wyRender::DeleteRenderContext(m_Context, 0);
            wyTest::CloseGLWindow(m_GraphicsContext);
        }

        virtual void Configure(wyRender::RenderContextParams&) {}

        // x, y from the bottom left.
        Rgb Pixel(uint32_t x, uint32_t y)
        {
            std::vector<uint8_t> bytes(GL_SIZE * GL_SIZE * 4);
            wyGraphics::ReadPixels(m_GraphicsContext, bytes.data(), (uint32_t)bytes.size());
            const uint8_t* p = &bytes[(y * GL_SIZE + x) * 4];
            return Rgb{p[2], p[1], p[0]};
        }

        wyGraphics::Context* m_GraphicsContext = nullptr;
        wyRender::RenderContext* m_Context = nullptr;
    };
}

#define EXPECT_RGB_NEAR(r, g, b, pixel)         \
    do                                          \
    {                                           \
        wyRenderTest::Rgb p_ = (pixel);         \
        EXPECT_NEAR((r), p_.m_R, 1) << "red";   \
        EXPECT_NEAR((g), p_.m_G, 1) << "green"; \
        EXPECT_NEAR((b), p_.m_B, 1) << "blue";  \
    } while (0)

#endif
