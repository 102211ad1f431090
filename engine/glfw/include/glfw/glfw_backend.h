// Window layer backends: the record of function pointers behind glfw.h, the
// events a backend reports to the front end, and the choice of backend.
//
// Two backends always build: X11 + GLX (the default) and a scriptable fake
// (glfw_fake.h) for tests without a display. Choose one before glfwInit.
// Main thread only.
#ifndef WY_GLFW_BACKEND_H
#define WY_GLFW_BACKEND_H

#include <stdint.h>

struct GLFWTouch;

namespace wyGlfw
{
    // What the front end asks of the framebuffer; counts are never negative.
    struct FramebufferRequest
    {
        FramebufferRequest();
        int m_RedBits, m_GreenBits, m_BlueBits, m_AlphaBits; // 0
        int m_DepthBits, m_StencilBits;                      // 0
        int m_AccumRedBits, m_AccumGreenBits, m_AccumBlueBits, m_AccumAlphaBits; // 0
        int m_AuxBuffers; // 0
        int m_Stereo;     // 0 or 1
        int m_Samples;    // 0
    };

    // What the front end asks of the window and context.
    struct WindowRequest
    {
        WindowRequest();
        int m_Mode;          // GLFW_WINDOW
        int m_RefreshRate;   // 0
        int m_NoResize;      // 0 or 1
        int m_GLMajor;       // 1, at least 1
        int m_GLMinor;       // 0
        int m_GLForward;     // 0 or 1
        int m_GLDebug;       // 0 or 1
        int m_GLProfile;     // 0
        int m_HighDPI;       // 0
    };

    // Window parameters read back after open. The fields up to m_HighDPI are in
    // token order (0x20004 to 0x20019): glfwGetWindowParam indexes them.
    struct WindowParams
    {
        int m_Accelerated, m_RedBits, m_GreenBits, m_BlueBits, m_AlphaBits, m_DepthBits, m_StencilBits;
        int m_RefreshRate, m_AccumRedBits, m_AccumGreenBits, m_AccumBlueBits, m_AccumAlphaBits;
        int m_AuxBuffers, m_Stereo, m_NoResize, m_Samples;
        int m_GLMajor, m_GLMinor, m_GLForward, m_GLDebug, m_GLProfile, m_HighDPI;
        int m_GLRevision;
    };

    // A backend. Every member is set; the front end checks state before calling.
    struct Backend
    {
        const char* m_Name;
        // Start-up; 0 on failure (the layer stays uninitialised).
        int (*m_Init)();
        void (*m_Terminate)();
        // Opens window and context, current on this thread; may change *width/*height
        // to the content size in pixels. 0 on failure.
        int (*m_OpenWindow)(int* width, int* height, const WindowRequest* window, const FramebufferRequest* fb);
        void (*m_CloseWindow)();
        void (*m_SetWindowTitle)(const char* title);
        void (*m_SetWindowSize)(int width, int height);
        void (*m_SetWindowPos)(int x, int y);
        void (*m_IconifyWindow)();
        void (*m_RestoreWindow)();
        void (*m_SwapBuffers)();
        void (*m_SwapInterval)(int interval);
        // Fills the framebuffer fields (GL fields are read by the front end afterwards).
        void (*m_RefreshWindowParams)(WindowParams* params);
        void (*m_PollEvents)();
        void (*m_WaitEvents)();
        void (*m_HideMouseCursor)();
        void (*m_ShowMouseCursor)();
        void (*m_SetMouseCursorPos)(int x, int y);
        // OpenGL entry points by name (also glGetString, glGetIntegerv), null when absent.
        void* (*m_GetProcAddress)(const char* name);
        // Joysticks: see glfwGetJoystick*; joy is 0..15.
        int (*m_GetJoystickParam)(int joy, int param);
        int (*m_GetJoystickPos)(int joy, float* pos, int count);
        int (*m_GetJoystickButtons)(int joy, unsigned char* buttons, int count);
        int (*m_GetJoystickDeviceId)(int joy, const char** name);
        // Dots per inch of the display the window is on, 0 when unknown.
        int (*m_GetDisplayDpi)();
    };

    // Selects the backend of the next glfwInit (null: the default one); asserts while initialised.
    void SetBackend(const Backend* backend);
    // The backend glfwInit uses when none was selected: X11.
    const Backend* GetDefaultBackend();
    // The X11 + GLX backend.
    const Backend* GetX11Backend();
    // The scriptable fake backend (glfw_fake.h).
    const Backend* GetFakeBackend();

    // Events a backend reports, on the main thread, usually inside m_PollEvents.
    // A key press (action 1) or release (0); codes above 326 ignored.
    void InputKey(int key, int action);
    // A character press or release; only 32..126 and above 159 count.
    void InputChar(int character, int action);
    // A mouse button press or release; buttons above 7 ignored.
    void InputMouseClick(int button, int action);
    // The touches now down (up to 11 kept, in order), replacing the stored ones;
    // calls the touch callback. glfwGetTouch retires ended and cancelled ones.
    void InputTouches(const struct ::GLFWTouch* touches, int count);
    // Marked (composed, uncommitted) text.
    void InputMarkedText(const char* text);
    // The window lost focus: releases held keys and buttons, reporting each.
    void InputDeactivation();
    // Pointer moved to (x, y) in pixels, or by (x, y) while the mouse is locked (relative = true).
    void InputMousePos(int x, int y, bool relative);
    // Wheel moved by delta (added to the running total).
    void InputWheel(double delta);
    // The content area now has this size in pixels; calls the size callback.
    void InputResize(int width, int height);
    // The window system asks to close: asks the close callback, then closes.
    void InputCloseRequest();
    // Focus gained (1) or lost (0): sets the active flag, calls the focus callback.
    void InputFocusChange(int focused);
    // Iconified (1) or restored (0).
    void InputIconify(int iconified);
    // The mouse is locked (cursor hidden and captured).
    bool IsMouseLocked();
    // Current content size in pixels.
    void GetSize(int* width, int* height);
    // Whether name is a whole token of the space-separated list.
    bool ExtensionInList(const char* list, const char* name);

    // Display-link pacing from a monotonic clock: a frame is shown no earlier than
    // interval refreshes after the previous one; a late frame is shown at once.
    struct Pacer
    {
        Pacer();
        double m_Period;    // seconds per refresh, 1/60
        double m_LastShown; // clock of the last shown frame, -1 before the first
        int m_Interval;     // refreshes per frame, 1
    };
    // Seconds to wait before showing a frame at time now (0: show at once); then
    // records the frame as shown at now + the wait.
    double PaceFrame(Pacer* pacer, double now);
}

#endif
