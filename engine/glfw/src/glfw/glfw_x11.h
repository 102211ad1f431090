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

    // The open display (an X Display*), null before start-up.
    void* GetDisplay();
    // The window (an X Window id), 0 when none is open.
    unsigned long GetWindow();
}

#endif
