/*
 * Sets up and tears down a GL window for drawing tests, and supplies the shaders and pixel
 * readback they use. Opening goes from backend to device, context, window, driver pin and
 * viewport, and a failure undoes the steps in reverse. The device and the window layer are
 * process-wide state, so each successful open should be paired with a close before the next one.
 * The shader text is built for one window size, which must match the window drawn to.
 */
#include "wytest_gl/gl_window.h"

#include <stdio.h>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>

#include "wytest_gl/gl_driver.h"

namespace wyTest
{
    wyGraphics::Context* OpenGLWindow(const GLWindowParams& params)
    {
        wyGlfw::SetBackend(wyGlfw::GetX11Backend());
        // Selected before NewContext, which is not passed a device.
        wyGraphics::SetDevice(params.m_Device ? params.m_Device : wyGraphics::GetOpenGLDevice());
        wyGraphics::ContextParams context_params;
        context_params.m_VerifyGraphicsCalls = params.m_VerifyGraphicsCalls;
        wyGraphics::Context* context = wyGraphics::NewContext(context_params);
        if (!context)
        {
            wyGraphics::SetDevice(0);
            return 0;
        }
        wyGraphics::WindowParams window;
        window.m_Width = params.m_Width;
        window.m_Height = params.m_Height;
        window.m_Title = params.m_Title;
        if (wyGraphics::OpenWindow(context, &window) != wyGraphics::WINDOW_RESULT_OK)
        {
            wyGraphics::DeleteContext(context);
            glfwTerminate();
            wyGraphics::SetDevice(0);
            return 0;
        }
        // Only modules already mapped can be pinned, so this waits until the window has opened.
        KeepGLDriverLoaded();
        wyGraphics::SetViewport(context, 0, 0, (int32_t)params.m_Width, (int32_t)params.m_Height);
        return context;
    }

    wyGraphics::Context* OpenGLWindow(uint32_t width, uint32_t height, const char* title)
    {
        GLWindowParams params;
        params.m_Width = width;
        params.m_Height = height;
        params.m_Title = title;
        return OpenGLWindow(params);
    }

    void CloseGLWindow(wyGraphics::Context* context)
    {
        // With no context the global device and the window layer are left untouched.
        if (!context)
            return;
        wyGraphics::CloseWindow(context);
        wyGraphics::DeleteContext(context);
        glfwTerminate();
        wyGraphics::SetDevice(0);
    }

    std::string TextVertexProgram(uint32_t width, uint32_t height)
    {
        char position[128];
        // Maps pixels to clip space: at width 32 the divisor is 16.0, so x 0 gives -1, 16 gives 0
        // and 32 gives 1. Halves print exactly with one decimal, so odd sizes lose nothing. Y is
        // not flipped: 0 is the bottom edge.
        snprintf(position, sizeof(position),
                 "    gl_Position = vec4(position.x / %.1f - 1.0, position.y / %.1f - 1.0, 0.0, 1.0);\n", width / 2.0,
                 height / 2.0);
        return std::string("attribute vec4 position;\n"
                           "attribute vec2 texcoord0;\n"
                           "attribute vec4 face_color;\n"
                           "varying vec2 v_uv;\n"
                           "varying vec4 v_color;\n"
                           "void main()\n"
                           "{\n"
                           "    v_uv = texcoord0;\n"
                           "    v_color = face_color;\n") +
               position + "}\n";
    }

    std::string TextFragmentProgram(bool premultiplied)
    {
        std::string head = "uniform sampler2D texture_sampler;\n"
                           "varying vec2 v_uv;\n"
                           "varying vec4 v_color;\n";
        // Face alpha counts only in this variant: alpha 0.5 at coverage 0.5 gives a = 0.25, which
        // scales the colour too. The opaque one ignores it.
        if (premultiplied)
            return head + "void main()\n"
                          "{\n"
                          "    float a = v_color.a * texture2D(texture_sampler, v_uv).r;\n"
                          "    gl_FragColor = vec4(v_color.rgb * a, a);\n"
                          "}\n";
        return head + "void main() { gl_FragColor = vec4(v_color.rgb * texture2D(texture_sampler, v_uv).r, 1.0); }\n";
    }

    std::vector<uint32_t> ReadFrame(wyGraphics::Context* context, uint32_t width, uint32_t height)
    {
        // Widening first keeps the product from wrapping at 32 bits.
        std::vector<uint8_t> bytes((size_t)width * height * 4);
        wyGraphics::ReadPixels(context, bytes.data(), (uint32_t)bytes.size());
        std::vector<uint32_t> pixels((size_t)width * height);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            const uint8_t* p = &bytes[i * 4];
            // Shifts make the result independent of host byte order: bytes 10 20 30 FF (hex)
            // become 0xFF302010.
            pixels[i] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        }
        return pixels;
    }
}
