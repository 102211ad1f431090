// Fixtures of the graphics tests: a real window and GL context on the test
// display (Xvfb, Mesa's software renderer) with verify mode on, and a
// headless context over the window layer's fake backend and the null device.
#ifndef WY_GRAPHICS_TEST_FIXTURE_H
#define WY_GRAPHICS_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>

#include <wytest_gl/gl_window.h>

namespace wyGraphicsTest
{
    const uint32_t SIZE = 32;

    // BGRA bytes of one pixel, packed as 0xAARRGGBB.
    inline uint32_t Pack(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }
    inline uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return ((uint32_t)a << 24) | ((uint32_t)r << 16) | ((uint32_t)g << 8) | b; }

    class GLTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Context = wyTest::OpenGLWindow(SIZE, SIZE, "graphics test");
            ASSERT_NE(nullptr, m_Context);
        }
        void TearDown() override
        {
            wyTest::CloseGLWindow(m_Context);
        }

        // The frame as packed pixels, bottom row first.
        std::vector<uint32_t> Frame() { return wyTest::ReadFrame(m_Context, SIZE, SIZE); }
        uint32_t Pixel(uint32_t x, uint32_t y) { return Frame()[y * SIZE + x]; }

        void ClearBlack() { wyGraphics::Clear(m_Context, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0); }

        wyGraphics::Context* m_Context = nullptr;
    };

    // A device that starts as the null twin; tests replace members.
    class HeadlessTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            m_Device = *wyGraphics::GetNullDevice();
        }
        void TearDown() override
        {
            if (m_Context)
            {
                wyGraphics::CloseWindow(m_Context);
                wyGraphics::DeleteContext(m_Context);
            }
            glfwTerminate();
            wyGraphics::SetDevice(nullptr);
        }
        // Selects m_Device and creates the context.
        wyGraphics::Context* Start(bool verify = false)
        {
            wyGraphics::SetDevice(&m_Device);
            wyGraphics::ContextParams params;
            params.m_VerifyGraphicsCalls = verify;
            m_Context = wyGraphics::NewContext(params);
            return m_Context;
        }

        wyGraphics::Device m_Device;
        wyGraphics::Context* m_Context = nullptr;
    };

    // Shader texts shared by the GL tests (GLSL 1.10, compatibility context).
    const char VS_COLOR[] =
        "attribute vec2 position;\n"
        "attribute vec4 color;\n"
        "varying vec4 v_color;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); v_color = color; }\n";
    const char FS_COLOR[] =
        "varying vec4 v_color;\n"
        "void main() { gl_FragColor = v_color; }\n";
}

#endif
