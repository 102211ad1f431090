// Internals of the X11 + GLX window backend that tests reach: the key map,
// the framebuffer-config choice and the backend's display and window.
#ifndef WY_GLFW_X11_H
#define WY_GLFW_X11_H

#include <stdint.h>

namespace wyGlfwX11
{
    // The layer's key code for an X keycode (evdev code + 8), -1 when unmapped.
    int MapKeycode(unsigned keycode);

    // What one framebuffer config offers, or what is asked of one.
    struct ConfigDesc
    {
        int m_Red, m_Green, m_Blue, m_Alpha, m_Depth, m_Stencil;
        int m_Accum, m_Aux, m_Stereo, m_Samples;
    };
    // Index of the config closest to the request (missing bits weigh far more
    // than extra ones), -1 when count is 0.
    int ChooseClosestConfig(const ConfigDesc* wanted, const ConfigDesc* configs, int count);

    // Index of the full-screen mode for an asked size: starting from the first
    // mode, any later mode at least as wide and high as asked that is nearer
    // (squared distance) replaces it. -1 when count is 0.
    int ChooseMode(const int* widths, const int* heights, int count, int width, int height);
    // The display's refresh rate in Hz as XRandR gives it, 0 when unknown.
    int GetRefreshRate();

    // The open display (an X Display*), null before start-up.
    void* GetDisplay();
    // The window (an X Window id), 0 when none is open.
    unsigned long GetWindow();
}

#endif
