#include "wytest_gl/gl_window.h"

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>

#include "wytest_gl/gl_driver.h"

namespace wyTest
{
    wyGraphics::Context* OpenGLWindow(const GLWindowParams& params)
    {
        wyGlfw::SetBackend(wyGlfw::GetX11Backend());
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
        if (!context)
            return;
        wyGraphics::CloseWindow(context);
        wyGraphics::DeleteContext(context);
        glfwTerminate();
        wyGraphics::SetDevice(0);
    }

    std::vector<uint32_t> ReadFrame(wyGraphics::Context* context, uint32_t width, uint32_t height)
    {
        std::vector<uint8_t> bytes((size_t)width * height * 4);
        wyGraphics::ReadPixels(context, bytes.data(), (uint32_t)bytes.size());
        std::vector<uint32_t> pixels((size_t)width * height);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            const uint8_t* p = &bytes[i * 4];
            pixels[i] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        }
        return pixels;
    }
}
