// A window with a real GL context on the test display (Xvfb, Mesa's software
// renderer) for the test programs and benchmarks that draw: the X11 backend,
// the OpenGL device (or one made from it), verify mode on, the driver pinned
// (gl_driver.h) and the viewport over the whole window. Main thread only.
#ifndef WYTEST_GL_WINDOW_H
#define WYTEST_GL_WINDOW_H

#include <stdint.h>
#include <string>
#include <vector>

#include <graphics/graphics.h>
#include <graphics/graphics_device.h>

namespace wyTest
{
    struct GLWindowParams
    {
        GLWindowParams()
        : m_Width(32)
        , m_Height(32)
        , m_Title("test")
        , m_Device(0)
        , m_VerifyGraphicsCalls(true)
        {
        }
        uint32_t m_Width;                 // pixels; default 32
        uint32_t m_Height;                // pixels; default 32
        const char* m_Title;              // default "test"
        const wyGraphics::Device* m_Device; // default 0: the OpenGL device
        bool m_VerifyGraphicsCalls;       // default true
    };

    // Opens the window; 0 when the context or the window cannot be made,
    // with everything it made undone.
    wyGraphics::Context* OpenGLWindow(const GLWindowParams& params);
    // The same with the default parameters but for the window's size and title.
    wyGraphics::Context* OpenGLWindow(uint32_t width, uint32_t height, const char* title);

    // Closes the window, deletes the context, ends the window layer and
    // unselects the device. Accepts 0.
    void CloseGLWindow(wyGraphics::Context* context);

    // GLSL programs for text quads given in window pixels (a window of width
    // by height), the glyph coverage in the texture's first channel: the
    // face colour times the coverage, opaque, or premultiplied as texts blend.
    std::string TextVertexProgram(uint32_t width, uint32_t height);
    std::string TextFragmentProgram(bool premultiplied);

    // The window's pixels as BGRA bytes packed 0xAARRGGBB, bottom row first.
    std::vector<uint32_t> ReadFrame(wyGraphics::Context* context, uint32_t width, uint32_t height);
}

#endif
