// Scriptable fake window backend, for tests without a display.
//
// It opens no window: it records what the front end asked, answers with the
// scripted OpenGL version and extensions, and delivers queued events inside
// glfwPollEvents, as a real window system would. Up to 64 events wait at
// once (more asserts). Joysticks come from the device source selected with
// wyGlfwJoy::SetDeviceSource (none by default). Main thread only.
#ifndef WY_GLFW_FAKE_H
#define WY_GLFW_FAKE_H

#include "glfw/glfw.h"
#include "glfw/glfw_backend.h"

namespace wyGlfwFake
{
    // Scripted answers and the record of calls; Reset restores these defaults.
    struct State
    {
        int m_FailInit;            // 0: glfwInit's backend start fails when 1
        int m_FailOpen;            // 0: the open fails when 1
        const char* m_GLVersion;   // "2.1 Fake": glGetString(GL_VERSION), null for none
        const char* m_Extensions;  // "GL_ARB_fake GL_EXT_fake_two"
        int m_PixelScale;          // 1: device pixels per point, applied to opened sizes
        // Record
        int m_OpenCount, m_CloseCount, m_SwapCount, m_SwapInterval;
        int m_LastOpenWidth, m_LastOpenHeight;
        wyGlfw::WindowRequest m_LastWindow;
        wyGlfw::FramebufferRequest m_LastFramebuffer;
        char m_Title[128];
        int m_CursorHidden;
        int m_CursorX, m_CursorY, m_CursorMoves;
        int m_Iconified;
        int m_WindowX, m_WindowY;
        int m_Dpi;                 // 96: what glfwGetDisplayDpi answers
    };

    // The fake's state, to script it and read the record.
    State* Get();
    // Restores every field to its default and drops queued events.
    void Reset();

    // Queued events, delivered in order by the next glfwPollEvents.
    void QueueKey(int key, int action);
    void QueueChar(int character, int action);
    void QueueMouseButton(int button, int action);
    void QueueMousePos(int x, int y);
    void QueueMouseMove(int dx, int dy); // relative: only meaningful while locked
    void QueueWheel(double delta);
    void QueueMarkedText(const char* text); // text must outlive the poll
    void QueueResize(int width, int height); // in points; scaled by m_PixelScale
    void QueueClose();
    void QueueFocus(int focused);
    void QueueIconify(int iconified);
    // The touches down (0..11), copied; delivered as the window system's touch set.
    void QueueTouches(const GLFWTouch* touches, int count);
    // Number of events waiting.
    int PendingEvents();
}

#endif
