// Window backend on X11 with a GLX context. The context is a compatibility
// profile one (the engine draws with OpenGL 2.x); frame pacing counts display
// refreshes from a monotonic clock, since an X server gives no display link.
#include "glfw/glfw_x11.h"
#include "glfw/glfw.h"
#include "glfw/glfw_backend.h"
#include "glfw/glfw_joystick.h"

#include <wylib/log.h>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <GL/glx.h>

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

namespace
{
    // All state of the one window and its display connection. A zero handle means that the
    // resource is not held; CloseWindow and Terminate rely on this to release only what exists.
    struct X11State
    {
        Display* m_Display;
        int m_Screen;
        Window m_Window;
        Colormap m_Colormap;
        GLXContext m_Context;
        // Kept after OpenWindow because RefreshWindowParams reads the window's real attributes
        // from it.
        GLXFBConfig m_Config;
        Cursor m_BlankCursor;
        Atom m_WmDeleteWindow;
        Atom m_WmProtocols;
        Atom m_NetWmName;
        Atom m_Utf8String;
        XIM m_InputMethod;
        XIC m_InputContext;
        wyGlfw::Pacer m_Pacer;
        double m_RefreshPeriod;     // seconds per display refresh
        int m_RefreshRate;          // Hz, 0 when the display does not say
        bool m_HasRandR;
        bool m_ModeSwitched;        // the desktop mode is to be restored at close
        // Index into XRandR's size list, meaningful only while m_ModeSwitched is set; the same
        // holds for the rotation.
        int m_SavedSizeIndex;
        Rotation m_SavedRotation;
        bool m_CursorHidden;
        bool m_Fullscreen;
        bool m_DetectableRepeat;    // the server repeats held keys as presses alone
        // Characters each key's last press typed, reported again at its release.
        uint32_t m_PressChars[256][4];
        // Number of valid entries in the matching row of m_PressChars, 0 to 4.
        uint8_t m_PressCharCount[256];
    };

    X11State g_X;

    // Evdev key codes 0..199 to the layer's key codes; 0 stands for unmapped.
    short g_KeyMap[200];
    bool g_KeyMapBuilt = false;

    // Fills the table by physical key position as on a US keyboard, with printable keys given as
    // their upper-case ASCII character. The layout in use affects only the typed characters, which
    // HandleKey looks up separately. Entries not set here stay 0 from static initialization.
    void BuildKeyMap()
    {
        // Both Init and MapKeycode call this, so a keycode can be mapped before a display is open.
        if (g_KeyMapBuilt)
            return;
        g_KeyMapBuilt = true;
        short* m = g_KeyMap;
        m[1] = GLFW_KEY_ESC;
        // Codes 2 to 13 run along the digit row, so '1' lands at 2, '0' at 11 and '=' at 13.
        const char* digits = "1234567890-=";
        for (int i = 0; i < 12; ++i)
            m[2 + i] = digits[i];
        m[14] = GLFW_KEY_BACKSPACE;
        m[15] = GLFW_KEY_TAB;
        const char* row1 = "QWERTYUIOP[]";
        for (int i = 0; i < 12; ++i)
            m[16 + i] = row1[i];
        m[28] = GLFW_KEY_ENTER;
        m[29] = GLFW_KEY_LCTRL;
        // The last character lands at 41, the key left of the digit row, which follows the quote
        // key in code order.
        const char* row2 = "ASDFGHJKL;'`";
        for (int i = 0; i < 12; ++i)
            m[30 + i] = row2[i];
        m[42] = GLFW_KEY_LSHIFT;
        // The escaped backslash is one character at 43, so 'Z' lands at 44 and '/' at 53.
        const char* row3 = "\\ZXCVBNM,./";
        for (int i = 0; i < 11; ++i)
            m[43 + i] = row3[i];
        m[54] = GLFW_KEY_RSHIFT;
        m[55] = GLFW_KEY_KP_MULTIPLY;
        m[56] = GLFW_KEY_LALT;
        m[57] = GLFW_KEY_SPACE;
        m[58] = GLFW_KEY_CAPS_LOCK;
        // Needs GLFW_KEY_F1 and the nine values after it to be consecutive. F11 and F12 are set
        // apart, as their codes do not follow F10's.
        for (int i = 0; i < 10; ++i)
            m[59 + i] = (short)(GLFW_KEY_F1 + i);
        m[69] = GLFW_KEY_KP_NUM_LOCK;
        m[70] = GLFW_KEY_SCROLL_LOCK;
        // Codes 71 to 82 cover the keypad row by row. The marks -1 and -2 stand for minus and
        // plus, which sit at the ends of the first two rows: 74 becomes subtract and 78 add, while
        // 82 becomes keypad 0.
        const int keypad[] = {7, 8, 9, -1, 4, 5, 6, -2, 1, 2, 3, 0};
        for (int i = 0; i < 12; ++i)
        {
            int k = keypad[i];
            m[71 + i] = (short)(k == -1 ? GLFW_KEY_KP_SUBTRACT : k == -2 ? GLFW_KEY_KP_ADD : GLFW_KEY_KP_0 + k);
        }
        m[83] = GLFW_KEY_KP_DECIMAL;
        m[87] = GLFW_KEY_F11;
        m[88] = GLFW_KEY_F12;
        m[96] = GLFW_KEY_KP_ENTER;
        m[97] = GLFW_KEY_RCTRL;
        m[98] = GLFW_KEY_KP_DIVIDE;
        m[100] = GLFW_KEY_RALT;
        m[102] = GLFW_KEY_HOME;
        m[103] = GLFW_KEY_UP;
        m[104] = GLFW_KEY_PAGEUP;
        m[105] = GLFW_KEY_LEFT;
        m[106] = GLFW_KEY_RIGHT;
        m[107] = GLFW_KEY_END;
        m[108] = GLFW_KEY_DOWN;
        m[109] = GLFW_KEY_PAGEDOWN;
        m[110] = GLFW_KEY_INSERT;
        m[111] = GLFW_KEY_DEL;
        m[117] = GLFW_KEY_KP_EQUAL;
        m[119] = GLFW_KEY_PAUSE;
        m[125] = GLFW_KEY_LSUPER;
        m[126] = GLFW_KEY_RSUPER;
        m[127] = GLFW_KEY_MENU;
        m[158] = GLFW_KEY_BACK;
        for (int i = 0; i < 8; ++i)
            m[183 + i] = (short)(GLFW_KEY_F13 + i);
    }

    // Seconds on a clock that does not jump when the system time is set. The starting point is
    // arbitrary, so only differences between two readings mean anything.
    double Now()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
    }

    // Sleeps for at least the given time; zero or a negative time returns at once, so SwapBuffers
    // can pass on the pacer's answer as it is.
    void SleepSeconds(double seconds)
    {
        if (seconds <= 0.0)
            return;
        timespec ts;
        ts.tv_sec = (time_t)seconds;
        // The whole seconds are taken off first, as tv_nsec must stay below one billion: 0.005
        // becomes 0 seconds and 5000000 nanoseconds.
        ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
        // An interrupted nanosleep writes the time left back into ts, so the next round sleeps
        // only the rest. Other errors end the loop.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
        {
        }
    }


    // An X error inside a RandR or IM call must not end the process (Xlib's
    // default handler exits): such calls run under this handler instead.
    int g_XErrors = 0;
    // Install this only around the calls that may fail, and call XSync before the old handler
    // returns: Xlib sends requests asynchronously, so an error could otherwise arrive under the
    // default handler.
    int CountXError(Display*, XErrorEvent*)
    {
        ++g_XErrors;
        return 0;
    }

    // Leaves a rate of 0 with a 60 Hz period when the display gives no usable rate, so the pacer
    // still has a period to count with. A reported 144 gives a period of about 6.94 ms.
    void ReadRefreshRate()
    {
        g_X.m_RefreshRate = 0;
        g_X.m_RefreshPeriod = 1.0 / 60.0;
        if (!g_X.m_HasRandR)
            return;
        XRRScreenConfiguration* conf = XRRGetScreenInfo(g_X.m_Display, RootWindow(g_X.m_Display, g_X.m_Screen));
        if (!conf)
            return;
        short rate = XRRConfigCurrentRate(conf);
        XRRFreeScreenConfigInfo(conf);
        // The range check keeps zero and negative rates out of the division and ignores
        // implausibly high ones.
        if (rate > 0 && rate <= 1000)
        {
            g_X.m_RefreshRate = rate;
            g_X.m_RefreshPeriod = 1.0 / rate;
        }
    }

    // Text above U+00FF needs an input method opened under a UTF-8 character
    // type. Only LC_CTYPE changes, and only while the method opens, so the
    // program's own locale stays as it was. Without a method, keys type
    // Latin-1 through XLookupString.
    void OpenInputMethod()
    {
        g_X.m_InputMethod = 0;
        const char* current = setlocale(LC_CTYPE, 0);
        char saved[64];
        // Copied because a later setlocale call may overwrite the string that the query returned.
        snprintf(saved, sizeof(saved), "%s", current ? current : "C");
        // The plain UTF-8 locale is tried first, and the one from the user's environment only when
        // the system lacks it.
        const char* utf8 = setlocale(LC_CTYPE, "C.UTF-8");
        if (!utf8)
            utf8 = setlocale(LC_CTYPE, "");
        if (utf8 && XSupportsLocale())
        {
            // Asks for no external input method server, so XOpenIM uses the one built into Xlib.
            XSetLocaleModifiers("@im=none");
            g_X.m_InputMethod = XOpenIM(g_X.m_Display, 0, 0, 0);
        }
        // Put back on success and failure alike, since the locale belongs to the whole process.
        setlocale(LC_CTYPE, saved);
    }

    // Decodes UTF-8 into code points; malformed bytes are skipped. Returns the count.
    int DecodeUtf8(const char* text, int length, uint32_t* out, int max)
    {
        int n = 0;
        const unsigned char* p = (const unsigned char*)text;
        const unsigned char* end = p + length;
        while (p < end && n < max)
        {
            uint32_t c = *p;
            // The lead byte's high bits tell how many bytes follow: none below 0x80, then 1, 2 or
            // 3. A stray continuation byte or an invalid lead gives -1.
            int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
            // A sequence cut off by the end of the text is skipped like a bad byte, so the loop
            // below never reads past the end.
            if (extra < 0 || end - p <= extra)
            {
                ++p;
                continue;
            }
            // Strips the length bits from the lead byte, leaving 5, 4 or 3 bits of value. For E2
            // 82 AC the lead gives 2, the next byte makes 0x82 and the last makes 0x20AC, the euro
            // sign.
            if (extra)
                c &= 0x3Fu >> extra;
            bool ok = true;
            for (int i = 1; i <= extra; ++i)
            {
                if ((p[i] & 0xC0) != 0x80)
                    ok = false;
                c = (c << 6) | (p[i] & 0x3F);
            }
            // A broken sequence gives up only its first byte, so that a valid character starting
            // inside it is still found.
            p += ok ? extra + 1 : 1;
            if (ok)
                out[n++] = c;
        }
        return n;
    }

    // Opens the display, lists the joysticks and then queries the server. On failure the display
    // is closed and left null, the state that CloseWindow and Terminate test for.
    int Init()
    {
        BuildKeyMap();
        // Starts from zeroed state, so no handle or flag survives from an earlier session.
        g_X = X11State();
        g_X.m_Display = XOpenDisplay(0);
        if (!g_X.m_Display)
        {
            wyLogError("Could not open the X display \"%s\".", XDisplayName(0));
            return 0;
        }
        if (!wyGlfwJoy::Init(wyGlfwJoy::GetEvdevSource()))
        {
            wyLogError("glfwInit failing because it initiate joysticks");
            // Terminate is called even though joystick Init failed, because that also happens when
            // a device list was already open, and this closes it.
            wyGlfwJoy::Terminate();
            XCloseDisplay(g_X.m_Display);
            g_X.m_Display = 0;
            return 0;
        }
        g_X.m_Screen = DefaultScreen(g_X.m_Display);
        // False asks the server to create the atom when no client has named it yet, so the
        // comparisons in HandleEvent have a real value.
        g_X.m_WmDeleteWindow = XInternAtom(g_X.m_Display, "WM_DELETE_WINDOW", False);
        g_X.m_WmProtocols = XInternAtom(g_X.m_Display, "WM_PROTOCOLS", False);
        g_X.m_NetWmName = XInternAtom(g_X.m_Display, "_NET_WM_NAME", False);
        g_X.m_Utf8String = XInternAtom(g_X.m_Display, "UTF8_STRING", False);
        // Without it the server's auto-repeat sends a release and a press of one
        // timestamp, which only a guess can tell from two quick taps.
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(g_X.m_Display, True, &detectable);
        // HandleKey trusts releases only when the server confirms this mode; otherwise it compares
        // timestamps itself.
        g_X.m_DetectableRepeat = detectable == True;
        int event_base, error_base;
        // Must come before ReadRefreshRate, which skips RandR when this flag is not set.
        g_X.m_HasRandR = XRRQueryExtension(g_X.m_Display, &event_base, &error_base) != 0;
        ReadRefreshRate();
        OpenInputMethod();
        return 1;
    }

    // The input method is closed before the display connection it uses. Call CloseWindow first: it
    // returns early once the display is gone, and only it restores the desktop mode.
    void Terminate()
    {
        wyGlfwJoy::Terminate();
        if (g_X.m_InputMethod)
            XCloseIM(g_X.m_InputMethod);
        g_X.m_InputMethod = 0;
        if (g_X.m_Display)
            XCloseDisplay(g_X.m_Display);
        g_X.m_Display = 0;
    }

    int ConfigAttrib(GLXFBConfig config, int attrib)
    {
        // Starts at 0, so an attribute the call does not fill in reads as absent.
        int value = 0;
        glXGetFBConfigAttrib(g_X.m_Display, config, attrib, &value);
        return value;
    }

    // Puts a config into the form that ChooseClosestConfig scores. The four accumulation sizes are
    // added up, as OpenWindow does for the request, so only their total is compared.
    wyGlfwX11::ConfigDesc Describe(GLXFBConfig c)
    {
        wyGlfwX11::ConfigDesc d;
        d.m_Red = ConfigAttrib(c, GLX_RED_SIZE);
        d.m_Green = ConfigAttrib(c, GLX_GREEN_SIZE);
        d.m_Blue = ConfigAttrib(c, GLX_BLUE_SIZE);
        d.m_Alpha = ConfigAttrib(c, GLX_ALPHA_SIZE);
        d.m_Depth = ConfigAttrib(c, GLX_DEPTH_SIZE);
        d.m_Stencil = ConfigAttrib(c, GLX_STENCIL_SIZE);
        d.m_Accum = ConfigAttrib(c, GLX_ACCUM_RED_SIZE) + ConfigAttrib(c, GLX_ACCUM_GREEN_SIZE) +
                    ConfigAttrib(c, GLX_ACCUM_BLUE_SIZE) + ConfigAttrib(c, GLX_ACCUM_ALPHA_SIZE);
        d.m_Aux = ConfigAttrib(c, GLX_AUX_BUFFERS);
        d.m_Stereo = ConfigAttrib(c, GLX_STEREO) ? 1 : 0;
        // A sample count only matters when the config has a sample buffer; without one it is
        // reported as 0.
        d.m_Samples = ConfigAttrib(c, GLX_SAMPLE_BUFFERS) ? ConfigAttrib(c, GLX_SAMPLES) : 0;
        return d;
    }


    // Chooses the display mode nearest the asked size (over XRandR's sizes, else
    // the screen's size) and switches the display to it when it differs from the
    // current one. The saved desktop mode is restored at close.
    void EnterFullscreenMode(int* width, int* height)
    {
        Display* dpy = g_X.m_Display;
        // The current screen size is the answer when RandR is missing or offers no sizes.
        int chosen_w = DisplayWidth(dpy, g_X.m_Screen), chosen_h = DisplayHeight(dpy, g_X.m_Screen);
        g_X.m_ModeSwitched = false;
        XRRScreenConfiguration* conf = g_X.m_HasRandR ? XRRGetScreenInfo(dpy, RootWindow(dpy, g_X.m_Screen)) : 0;
        if (conf)
        {
            int count = 0;
            XRRScreenSize* sizes = XRRConfigSizes(conf, &count);
            const int MAX_MODES = 128;
            int widths[MAX_MODES], heights[MAX_MODES];
            // Further modes are ignored, which keeps the copies inside the fixed arrays.
            if (count > MAX_MODES)
                count = MAX_MODES;
            for (int i = 0; i < count; ++i)
            {
                widths[i] = sizes[i].width;
                heights[i] = sizes[i].height;
            }
            int best = wyGlfwX11::ChooseMode(widths, heights, count, *width, *height);
            if (best >= 0)
            {
                chosen_w = widths[best];
                chosen_h = heights[best];
                Rotation rotation;
                int current = XRRConfigCurrentConfiguration(conf, &rotation);
                // Switching to the mode already in use is skipped, so nothing needs restoring at
                // close.
                if (best != current)
                {
                    g_XErrors = 0;
                    XErrorHandler old = XSetErrorHandler(CountXError);
                    Status st = XRRSetScreenConfig(dpy, conf, RootWindow(dpy, g_X.m_Screen), best, rotation, CurrentTime);
                    // Waits until the server has handled the request, so that g_XErrors is final
                    // before the old handler goes back and the result is judged.
                    XSync(dpy, False);
                    XSetErrorHandler(old);
                    if (st == Success && g_XErrors == 0)
                    {
                        // Only a confirmed switch is recorded, along with the size and rotation
                        // that were in use before it.
                        g_X.m_ModeSwitched = true;
                        g_X.m_SavedSizeIndex = current;
                        g_X.m_SavedRotation = rotation;
                    }
                }
            }
            XRRFreeScreenConfigInfo(conf);
        }
        *width = chosen_w;
        *height = chosen_h;
    }

    // Goes back to the size and rotation saved by EnterFullscreenMode, and does nothing if no
    // switch took place.
    void LeaveFullscreenMode()
    {
        if (!g_X.m_ModeSwitched)
            return;
        // Cleared first, so a second call does not switch again.
        g_X.m_ModeSwitched = false;
        Display* dpy = g_X.m_Display;
        // The screen information used on entry has been freed, so it is fetched anew for this
        // request.
        XRRScreenConfiguration* conf = XRRGetScreenInfo(dpy, RootWindow(dpy, g_X.m_Screen));
        if (!conf)
            return;
        XErrorHandler old = XSetErrorHandler(CountXError);
        XRRSetScreenConfig(dpy, conf, RootWindow(dpy, g_X.m_Screen), g_X.m_SavedSizeIndex, g_X.m_SavedRotation,
                           CurrentTime);
        XSync(dpy, False);
        XSetErrorHandler(old);
        XRRFreeScreenConfigInfo(conf);
    }

    // Project titles are UTF-8: _NET_WM_NAME carries them as they are, WM_NAME
    // in the nearest legacy encoding for window managers that read only it.
    void StoreTitle(const char* title)
    {
        // Needs an existing window and the atoms interned by Init.
        Display* dpy = g_X.m_Display;
        XChangeProperty(dpy, g_X.m_Window, g_X.m_NetWmName, g_X.m_Utf8String, 8, PropModeReplace,
                        (const unsigned char*)title, (int)strlen(title));
        XTextProperty prop;
        char* list[1] = {(char*)title};
        // A negative result is an error, while a positive one counts characters that had no
        // equivalent. The property is usable in the second case, hence the comparison with >=.
        if (Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &prop) >= Success)
        {
            XSetWMName(dpy, g_X.m_Window, &prop);
            XFree(prop.value);
        }
        else
            XStoreName(dpy, g_X.m_Window, title);
    }

    // Width and height carry the asked size in and the real size out. Returns 0 on failure, and
    // whatever was created by then stays in g_X, where CloseWindow finds it by its nonzero handle.
    int OpenWindow(int* width, int* height, const wyGlfw::WindowRequest* wr, const wyGlfw::FramebufferRequest* fb)
    {
        Display* dpy = g_X.m_Display;
        g_X.m_Pacer = wyGlfw::Pacer();
        g_X.m_Pacer.m_Period = g_X.m_RefreshPeriod;
        // The engine draws with OpenGL 2.x: a newer core context is not offered.
        if (wr->m_GLMajor >= 3)
            return 0;

        int colour = fb->m_RedBits + fb->m_GreenBits + fb->m_BlueBits;
        // No colour bits asked means 8 per channel, and a total under 15 means 5 per channel. A
        // request for 3, 3 and 2 bits thus becomes 5, 5 and 5, while 8, 8 and 8 is used as given.
        int channel = colour == 0 ? 8 : (colour < 15 ? 5 : 0);
        wyGlfwX11::ConfigDesc wanted;
        wanted.m_Red = channel ? channel : fb->m_RedBits;
        wanted.m_Green = channel ? channel : fb->m_GreenBits;
        wanted.m_Blue = channel ? channel : fb->m_BlueBits;
        wanted.m_Alpha = fb->m_AlphaBits;
        wanted.m_Depth = fb->m_DepthBits;
        wanted.m_Stencil = fb->m_StencilBits;
        wanted.m_Accum = fb->m_AccumRedBits + fb->m_AccumGreenBits + fb->m_AccumBlueBits + fb->m_AccumAlphaBits;
        wanted.m_Aux = fb->m_AuxBuffers;
        wanted.m_Stereo = fb->m_Stereo;
        wanted.m_Samples = fb->m_Samples;

        // Only what the window cannot do without is demanded here. Colour, depth, samples and the
        // rest are left to the scoring, so an unusual request still finds the nearest config
        // instead of none.
        const int attribs[] = {
            GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
            GLX_DOUBLEBUFFER, True, None,
        };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(dpy, g_X.m_Screen, attribs, &count);
        if (!configs || count <= 0)
        {
            wyLogError("No double-buffered RGBA framebuffer config on this display.");
            if (configs)
                XFree(configs);
            return 0;
        }
        const int MAX_CONFIGS = 512;
        if (count > MAX_CONFIGS)
            count = MAX_CONFIGS;
        // Static keeps the large array off the stack, which also means that two calls must not run
        // at once.
        static wyGlfwX11::ConfigDesc descs[MAX_CONFIGS];
        for (int i = 0; i < count; ++i)
            descs[i] = Describe(configs[i]);
        // The count is at least 1 here, so the result is a valid index.
        int best = wyGlfwX11::ChooseClosestConfig(&wanted, descs, count);
        // The chosen handle is copied out before the list is freed; XFree releases the list, not
        // the configs it names.
        g_X.m_Config = configs[best];
        XFree(configs);

        // The window must be created with the visual of the context's config, or the two cannot be
        // used together.
        XVisualInfo* visual = glXGetVisualFromFBConfig(dpy, g_X.m_Config);
        if (!visual)
        {
            wyLogError("The chosen framebuffer config has no X visual.");
            return 0;
        }
        Window root = RootWindow(dpy, g_X.m_Screen);
        g_X.m_Fullscreen = wr->m_Mode == GLFW_FULLSCREEN;
        // Runs before the window is created, because it replaces the size with that of the chosen
        // mode.
        if (g_X.m_Fullscreen)
            EnterFullscreenMode(width, height);
        // The window gets a colormap made for its own visual, since the root window's may belong
        // to another one.
        g_X.m_Colormap = XCreateColormap(dpy, root, visual->visual, AllocNone);
        XSetWindowAttributes wa;
        memset(&wa, 0, sizeof(wa));
        wa.colormap = g_X.m_Colormap;
        // StructureNotifyMask brings the map, unmap and resize events that HandleEvent and the
        // wait for mapping below depend on.
        wa.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                        StructureNotifyMask | FocusChangeMask | ExposureMask;
        g_X.m_Window = XCreateWindow(dpy, root, 0, 0, (unsigned)*width, (unsigned)*height, 0, visual->depth,
                                     InputOutput, visual->visual, CWColormap | CWEventMask, &wa);
        XFree(visual);
        if (!g_X.m_Window)
            return 0;
        // With this the window manager sends a message when the user closes the window, which
        // HandleEvent passes on as a close request, instead of cutting the connection.
        XSetWMProtocols(dpy, g_X.m_Window, &g_X.m_WmDeleteWindow, 1);
        if (wr->m_NoResize || g_X.m_Fullscreen)
        {
            XSizeHints* hints = XAllocSizeHints();
            hints->flags = PMinSize | PMaxSize;
            // Equal minimum and maximum sizes tell the window manager that the window cannot be
            // resized.
            hints->min_width = hints->max_width = *width;
            hints->min_height = hints->max_height = *height;
            XSetWMNormalHints(dpy, g_X.m_Window, hints);
            XFree(hints);
        }
        if (g_X.m_Fullscreen)
        {
            // Borderless and covering the screen: no decorations, and the desktop's
            // window manager asked for its full-screen state.
            struct { unsigned long flags, functions, decorations; long input_mode; unsigned long status; } motif = {2, 0, 0, 0, 0};
            Atom hints_atom = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
            // Format 32 properties are passed to Xlib as arrays of long, which is why the struct
            // is built from long fields and its length is given as 5. The flag value 2 marks only
            // the decorations field as set, and its 0 turns them off.
            XChangeProperty(dpy, g_X.m_Window, hints_atom, hints_atom, 32, PropModeReplace, (unsigned char*)&motif, 5);
            Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
            Atom full = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
            // Written before the window is mapped: a window manager reads the initial state from
            // this property at that moment, while a later change has to be asked for by message.
            XChangeProperty(dpy, g_X.m_Window, state, XA_ATOM, 32, PropModeReplace, (unsigned char*)&full, 1);
        }
        StoreTitle("Wyvren");
        // No composition or status display is asked of the input method. Without a method the
        // context stays 0 and HandleKey falls back to XLookupString.
        if (g_X.m_InputMethod)
            g_X.m_InputContext = XCreateIC(g_X.m_InputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                           XNClientWindow, g_X.m_Window, XNFocusWindow, g_X.m_Window, (char*)0);
        // Keys still held when an earlier window closed must not report their characters again in
        // this one.
        memset(g_X.m_PressCharCount, 0, sizeof(g_X.m_PressCharCount));

        // Shares no objects with another context and asks for direct rendering.
        g_X.m_Context = glXCreateNewContext(dpy, g_X.m_Config, GLX_RGBA_TYPE, 0, True);
        if (!g_X.m_Context)
        {
            wyLogError("Could not create an OpenGL context.");
            return 0;
        }
        XMapRaised(dpy, g_X.m_Window);
        // Wait (bounded) for the map, so that the first frame has somewhere to go.
        for (int i = 0; i < 200; ++i)
        {
            XEvent ev;
            // Takes only the map event out of the queue and leaves the others for PollEvents. With
            // 200 rounds of 5 ms the wait ends after about one second even if no event comes.
            if (XCheckTypedWindowEvent(dpy, g_X.m_Window, MapNotify, &ev))
                break;
            XFlush(dpy);
            SleepSeconds(0.005);
        }
        if (!glXMakeCurrent(dpy, g_X.m_Window, g_X.m_Context))
        {
            wyLogError("Could not make the OpenGL context current.");
            return 0;
        }
        XWindowAttributes attr;
        // The window manager may have given the window another size than asked, so the real one is
        // returned.
        if (XGetWindowAttributes(dpy, g_X.m_Window, &attr))
        {
            *width = attr.width;
            *height = attr.height;
        }
        Window root_ret, child;
        int rx, ry, wx, wy;
        unsigned mask;
        // Gives the input layer a starting position before the first motion event. The last
        // argument false marks a position in the window, as opposed to an offset from its centre.
        if (XQueryPointer(dpy, g_X.m_Window, &root_ret, &child, &rx, &ry, &wx, &wy, &mask))
            wyGlfw::InputMousePos(wx, wy, false);
        return 1;
    }

    // Declared early because CloseWindow needs it before its definition.
    void ShowMouseCursor();

    // Releases resources in the reverse order of their use and zeroes each handle, so it also
    // cleans up after a partly failed OpenWindow and may be called twice.
    void CloseWindow()
    {
        Display* dpy = g_X.m_Display;
        if (!dpy)
            return;
        // Comes first, as removing the cursor needs the window to exist.
        if (g_X.m_CursorHidden)
            ShowMouseCursor();
        if (g_X.m_InputContext)
        {
            // The input context refers to the window, so it goes before the window does.
            XDestroyIC(g_X.m_InputContext);
            g_X.m_InputContext = 0;
        }
        if (g_X.m_Fullscreen)
            LeaveFullscreenMode();
        if (g_X.m_Context)
        {
            // The context is detached first, because GLX puts off destroying one that is still
            // current.
            glXMakeCurrent(dpy, None, 0);
            glXDestroyContext(dpy, g_X.m_Context);
            g_X.m_Context = 0;
        }
        if (g_X.m_Window)
        {
            XDestroyWindow(dpy, g_X.m_Window);
            g_X.m_Window = 0;
        }
        if (g_X.m_Colormap)
        {
            XFreeColormap(dpy, g_X.m_Colormap);
            g_X.m_Colormap = 0;
        }
        if (g_X.m_BlankCursor)
        {
            XFreeCursor(dpy, g_X.m_BlankCursor);
            g_X.m_BlankCursor = 0;
        }
        XSync(dpy, True); // drop the closed window's events
    }

    void SetWindowTitle(const char* title)
    {
        // StoreTitle only queues the requests; the flush in the next step sends them even if no
        // events are polled for a while.
        StoreTitle(title);
        XFlush(g_X.m_Display);
    }

    // Sizes of zero or less are ignored, as X does not allow them and the casts would turn
    // negative ones into huge values.
    void SetWindowSize(int width, int height)
    {
        if (width <= 0 || height <= 0)
            return;
        XResizeWindow(g_X.m_Display, g_X.m_Window, (unsigned)width, (unsigned)height);
        XSync(g_X.m_Display, False);
        // Reported at once rather than on the ConfigureNotify that follows. HandleEvent reports
        // that event only if its size differs from wyGlfw::GetSize.
        wyGlfw::InputResize(width, height);
    }

    void SetWindowPos(int x, int y)
    {
        XMoveWindow(g_X.m_Display, g_X.m_Window, x, y);
        XFlush(g_X.m_Display);
    }

    // The input layer is not told here; it learns of the change from the UnmapNotify event.
    void IconifyWindow()
    {
        XIconifyWindow(g_X.m_Display, g_X.m_Window, g_X.m_Screen);
        XFlush(g_X.m_Display);
    }

    // Mapping the window again brings a MapNotify event, which HandleEvent reports as no longer
    // iconified.
    void RestoreWindow()
    {
        XMapRaised(g_X.m_Display, g_X.m_Window);
        XFlush(g_X.m_Display);
    }

    // Sleeps for as long as the pacer says before the swap, so that intervals longer than one
    // refresh are kept here and not by GLX.
    void SwapBuffers()
    {
        SleepSeconds(wyGlfw::PaceFrame(&g_X.m_Pacer, Now()));
        glXSwapBuffers(g_X.m_Display, g_X.m_Window);
    }

    // The context itself syncs at most once per refresh (interval 0 or 1);
    // longer intervals are counted by the pacer.
    void SetContextSwapInterval(int interval)
    {
        Display* dpy = g_X.m_Display;
        const char* ext = glXQueryExtensionsString(dpy, g_X.m_Screen);
        // Without a window there is no drawable to set an interval on.
        if (!ext || !g_X.m_Window)
            return;
        // The EXT form sets the interval on the window, the MESA form on the current context, so
        // the latter needs OpenWindow to have made its context current. If neither extension is
        // listed, the driver's setting stays.
        if (wyGlfw::ExtensionInList(ext, "GLX_EXT_swap_control"))
        {
            typedef void (*SwapEXT)(Display*, GLXDrawable, int);
            SwapEXT fn = (SwapEXT)glXGetProcAddressARB((const GLubyte*)"glXSwapIntervalEXT");
            if (fn)
                fn(dpy, g_X.m_Window, interval);
        }
        else if (wyGlfw::ExtensionInList(ext, "GLX_MESA_swap_control"))
        {
            typedef int (*SwapMESA)(unsigned);
            SwapMESA fn = (SwapMESA)glXGetProcAddressARB((const GLubyte*)"glXSwapIntervalMESA");
            if (fn)
                fn((unsigned)interval);
        }
    }

    // An interval of 2 sets the pacer to 2 and the context to 1, while 0 turns syncing off in
    // both.
    void SwapInterval(int interval)
    {
        g_X.m_Pacer.m_Interval = interval;
        // Now() does not return a negative time, so -1.0 cannot be mistaken for the time of a real
        // frame.
        g_X.m_Pacer.m_LastShown = -1.0;
        SetContextSwapInterval(interval == 0 ? 0 : 1);
    }

    // Reports what the chosen config really provides, which may differ from what OpenWindow was
    // asked for.
    void RefreshWindowParams(wyGlfw::WindowParams* p)
    {
        GLXFBConfig c = g_X.m_Config;
        // Anything not marked slow counts as accelerated, including a config with another caveat.
        p->m_Accelerated = ConfigAttrib(c, GLX_CONFIG_CAVEAT) != GLX_SLOW_CONFIG ? 1 : 0;
        p->m_RedBits = ConfigAttrib(c, GLX_RED_SIZE);
        p->m_GreenBits = ConfigAttrib(c, GLX_GREEN_SIZE);
        p->m_BlueBits = ConfigAttrib(c, GLX_BLUE_SIZE);
        p->m_AlphaBits = ConfigAttrib(c, GLX_ALPHA_SIZE);
        p->m_DepthBits = ConfigAttrib(c, GLX_DEPTH_SIZE);
        p->m_StencilBits = ConfigAttrib(c, GLX_STENCIL_SIZE);
        p->m_AccumRedBits = ConfigAttrib(c, GLX_ACCUM_RED_SIZE);
        p->m_AccumGreenBits = ConfigAttrib(c, GLX_ACCUM_GREEN_SIZE);
        p->m_AccumBlueBits = ConfigAttrib(c, GLX_ACCUM_BLUE_SIZE);
        p->m_AccumAlphaBits = ConfigAttrib(c, GLX_ACCUM_ALPHA_SIZE);
        p->m_AuxBuffers = ConfigAttrib(c, GLX_AUX_BUFFERS);
        p->m_Stereo = ConfigAttrib(c, GLX_STEREO) ? 1 : 0;
        p->m_Samples = ConfigAttrib(c, GLX_SAMPLE_BUFFERS) ? ConfigAttrib(c, GLX_SAMPLES) : 0;
        p->m_RefreshRate = g_X.m_RefreshRate;
        p->m_NoResize = 0;
        p->m_HighDPI = 0;
    }

    // X numbers the middle button 2 and the right one 3. Extra buttons start at 8, after the wheel
    // numbers, and are moved down to follow the first three: 8 gives 3 and 9 gives 4.
    int MouseButton(unsigned x_button)
    {
        switch (x_button)
        {
        case Button1: return GLFW_MOUSE_BUTTON_LEFT;
        case Button2: return GLFW_MOUSE_BUTTON_MIDDLE;
        case Button3: return GLFW_MOUSE_BUTTON_RIGHT;
        default: return x_button >= 8 ? (int)x_button - 5 : -1; // 4..7 are wheels
        }
    }

    // Reports the key first and then the characters it types. Unmapped keys stop before the text
    // step, so they type nothing.
    void HandleKey(XEvent* ev)
    {
        int key = wyGlfwX11::MapKeycode(ev->xkey.keycode);
        int action = ev->type == KeyPress ? GLFW_PRESS : GLFW_RELEASE;
        // XPending is tested because XPeekEvent blocks on an empty queue. The press that follows a
        // swallowed release then arrives as a repeat of a key still held.
        if (action == GLFW_RELEASE && !g_X.m_DetectableRepeat && XPending(g_X.m_Display))
        {
            // The server's auto-repeat sends release + press at the same time: keep it a held key.
            XEvent next;
            XPeekEvent(g_X.m_Display, &next);
            if (next.type == KeyPress && next.xkey.keycode == ev->xkey.keycode && next.xkey.time == ev->xkey.time)
                return;
        }
        if (key < 0)
            return;
        wyGlfw::InputKey(key, action);
        // Keeps the index inside the 256 rows of the character tables.
        unsigned code = ev->xkey.keycode & 0xFF;
        if (action == GLFW_RELEASE)
        {
            // A release types what its press typed, which clears repeat detection.
            for (int i = 0; i < g_X.m_PressCharCount[code]; ++i)
                wyGlfw::InputChar((int)g_X.m_PressChars[code][i], GLFW_RELEASE);
            // Cleared so that the same characters are not released twice.
            g_X.m_PressCharCount[code] = 0;
            return;
        }
        // With the super modifier the key belongs to the desktop, not to text input.
        if (ev->xkey.state & Mod4Mask)
            return;
        // Four characters at most, the same limit as a row of m_PressChars.
        uint32_t chars[4];
        int count = 0;
        char text[32];
        KeySym sym;
        if (g_X.m_InputContext)
        {
            Status status;
            int n = Xutf8LookupString(g_X.m_InputContext, &ev->xkey, text, (int)sizeof(text), &sym, &status);
            // Other status values mean that the buffer holds no text, so the count stays 0.
            if (status == XLookupChars || status == XLookupBoth)
                count = DecodeUtf8(text, n, chars, 4);
        }
        else
        {
            int n = XLookupString(&ev->xkey, text, (int)sizeof(text), &sym, 0);
            // XLookupString gives Latin-1, where each byte equals its code point: 0xE9 is U+00E9.
            // The unsigned cast keeps bytes from 0x80 up from turning negative.
            for (int i = 0; i < n && count < 4; ++i)
                chars[count++] = (unsigned char)text[i];
        }
        for (int i = 0; i < count; ++i)
        {
            // Remembered for the release, because looking the key up again then could give other
            // text, for example if shift was let go first.
            g_X.m_PressChars[code][i] = chars[i];
            wyGlfw::InputChar((int)chars[i], GLFW_PRESS);
        }
        g_X.m_PressCharCount[code] = (uint8_t)count;
    }

    // Turns one X event of the window into calls on the input layer. PollEvents has already
    // filtered out events for other windows and those taken by the input method.
    void HandleEvent(XEvent* ev)
    {
        switch (ev->type)
        {
        case KeyPress:
        case KeyRelease:
            HandleKey(ev);
            break;
        case ButtonPress:
        case ButtonRelease:
            if (ev->xbutton.button == Button4 || ev->xbutton.button == Button5)
            {
                // A wheel notch arrives as a press and a release, so only the press is counted.
                if (ev->type == ButtonPress)
                    wyGlfw::InputWheel(ev->xbutton.button == Button4 ? 1.0 : -1.0);
                break;
            }
            wyGlfw::InputMouseClick(MouseButton(ev->xbutton.button), ev->type == ButtonPress ? GLFW_PRESS : GLFW_RELEASE);
            break;
        case MotionNotify:
            if (wyGlfw::IsMouseLocked())
            {
                int w, h;
                wyGlfw::GetSize(&w, &h);
                // While the mouse is locked, motion is measured from the window's centre. In an
                // 800 by 600 window a pointer at 410, 295 gives 10 and -5.
                int dx = ev->xmotion.x - w / 2, dy = ev->xmotion.y - h / 2;
                // Moving the pointer back causes a motion event of its own, at the centre. Its
                // offset of 0, 0 is dropped here; otherwise each warp would set off the next.
                if (dx || dy)
                {
                    wyGlfw::InputMousePos(dx, dy, true);
                    // Back to the centre, so that the next motion is relative to it again.
                    XWarpPointer(g_X.m_Display, None, g_X.m_Window, 0, 0, 0, 0, w / 2, h / 2);
                }
            }
            else
                wyGlfw::InputMousePos(ev->xmotion.x, ev->xmotion.y, false);
            break;
        case ConfigureNotify:
        {
            int w, h;
            wyGlfw::GetSize(&w, &h);
            // This event also comes when the window only moves, so a resize is reported only for a
            // new size.
            if (ev->xconfigure.width != w || ev->xconfigure.height != h)
                wyGlfw::InputResize(ev->xconfigure.width, ev->xconfigure.height);
            break;
        }
        case ClientMessage:
            // Other protocol messages share the same message type, so the first data item has to
            // name the close request.
            if (ev->xclient.message_type == g_X.m_WmProtocols && (Atom)ev->xclient.data.l[0] == g_X.m_WmDeleteWindow)
                wyGlfw::InputCloseRequest();
            break;
        case FocusIn:
        case FocusOut:
            // Focus events caused by the start or end of a keyboard grab are passed over, since
            // the user has not moved to another window.
            if (ev->xfocus.mode == NotifyGrab || ev->xfocus.mode == NotifyUngrab)
                break;
            wyGlfw::InputFocusChange(ev->type == FocusIn ? 1 : 0);
            break;
        case MapNotify:
            wyGlfw::InputIconify(0);
            break;
        case UnmapNotify:
            wyGlfw::InputIconify(1);
            break;
        default:
            break;
        }
    }

    void PollEvents()
    {
        Display* dpy = g_X.m_Display;
        // The window is tested on each round, so the loop ends if handling an event closes it.
        // XPending also sends any queued requests.
        while (g_X.m_Window && XPending(dpy))
        {
            XEvent ev;
            XNextEvent(dpy, &ev);
            // The input method may take key events (composition) for itself.
            if (XFilterEvent(&ev, None))
                continue;
            // A changed keyboard map must reach Xlib's own copy, or keys keep typing the old symbols.
            if (ev.type == MappingNotify)
            {
                XRefreshKeyboardMapping(&ev.xmapping);
                continue;
            }
            // Dropped because the handlers assume that coordinates and sizes belong to the one
            // window.
            if (ev.xany.window != g_X.m_Window)
                continue;
            HandleEvent(&ev);
        }
    }

    // Blocks until there is an event but leaves it in the queue, so PollEvents handles it together
    // with any that follow. An event that is filtered out also ends the wait.
    void WaitEvents()
    {
        XEvent ev;
        XPeekEvent(g_X.m_Display, &ev);
        PollEvents();
    }

    void HideMouseCursor()
    {
        Display* dpy = g_X.m_Display;
        // The blank cursor is made once and reused until CloseWindow frees it.
        if (!g_X.m_BlankCursor)
        {
            char none[8] = {0};
            // The same all-zero bitmap serves as shape and mask, and a mask bit of 0 leaves its
            // pixel undrawn, so nothing shows.
            Pixmap bitmap = XCreateBitmapFromData(dpy, g_X.m_Window, none, 8, 8);
            XColor black;
            memset(&black, 0, sizeof(black));
            g_X.m_BlankCursor = XCreatePixmapCursor(dpy, bitmap, bitmap, &black, &black, 0, 0);
            // The cursor does not need its source bitmap once it is created.
            XFreePixmap(dpy, bitmap);
        }
        XDefineCursor(dpy, g_X.m_Window, g_X.m_BlankCursor);
        // The grab names the window as the area to confine the pointer to, so a hidden pointer
        // cannot wander out and click elsewhere.
        XGrabPointer(dpy, g_X.m_Window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, g_X.m_Window, None, CurrentTime);
        // CloseWindow tests this to end the grab before the window goes away.
        g_X.m_CursorHidden = true;
        XFlush(dpy);
    }

    // Undoes both parts of HideMouseCursor: the pointer grab and the window's cursor, which falls
    // back to its parent's. The blank cursor is kept for the next time.
    void ShowMouseCursor()
    {
        XUngrabPointer(g_X.m_Display, CurrentTime);
        XUndefineCursor(g_X.m_Display, g_X.m_Window);
        g_X.m_CursorHidden = false;
        XFlush(g_X.m_Display);
    }

    // Coordinates are relative to the window's top left corner. The move also produces an ordinary
    // motion event.
    void SetMouseCursorPos(int x, int y)
    {
        XWarpPointer(g_X.m_Display, None, g_X.m_Window, 0, 0, 0, 0, x, y);
        XFlush(g_X.m_Display);
    }

    void* GetProcAddress(const char* name)
    {
        // Exported entry points first; the GLX lookup answers for extension functions.
        void* p = dlsym(RTLD_DEFAULT, name);
        // A pointer from this lookup does not prove that the function is supported, as GLX may
        // return one for names it does not know. Check the extension list before calling it.
        if (!p)
            p = (void*)glXGetProcAddressARB((const GLubyte*)name);
        return p;
    }

    // From the screen's size in pixels and millimetres, as the server reports them.
    int GetDisplayDpi()
    {
        Display* dpy = g_X.m_Display;
        if (!dpy)
            return 0;
        // Some servers report no physical size, and 0 then means that the density is unknown.
        int mm = DisplayWidthMM(dpy, g_X.m_Screen);
        if (mm <= 0)
            return 0;
        // There are 25.4 mm to an inch, and adding 0.5 rounds to the nearest whole number: 1920
        // pixels over 508 mm give 96.
        return (int)(DisplayWidth(dpy, g_X.m_Screen) * 25.4 / mm + 0.5);
    }

    // Entries are matched by position, so their order has to follow the fields of wyGlfw::Backend.
    // The joystick calls go straight to the joystick table.
    const wyGlfw::Backend g_X11Backend = {
        "x11", Init, Terminate, OpenWindow, CloseWindow, SetWindowTitle, SetWindowSize, SetWindowPos,
        IconifyWindow, RestoreWindow, SwapBuffers, SwapInterval, RefreshWindowParams, PollEvents, WaitEvents,
        HideMouseCursor, ShowMouseCursor, SetMouseCursorPos, GetProcAddress,
        wyGlfwJoy::GetParam, wyGlfwJoy::GetPos, wyGlfwJoy::GetButtons, wyGlfwJoy::GetDeviceId, GetDisplayDpi,
    };
}

namespace wyGlfwX11
{
    // X keycodes are evdev codes plus 8, so keycode 24 is evdev 16, the 'Q' position. Returns -1
    // for unmapped keys and for codes outside the table.
    int MapKeycode(unsigned keycode)
    {
        BuildKeyMap();
        // The test for less than 8 comes first, because the unsigned subtraction would wrap
        // around.
        if (keycode < 8 || keycode - 8 >= WY_ARRAY_SIZE(g_KeyMap))
            return -1;
        int key = g_KeyMap[keycode - 8];
        return key ? key : -1;
    }

    // Returns the index of the config with the lowest penalty, or -1 for an empty list. Among
    // equals the first one wins, so the order given by GLX decides ties.
    int ChooseClosestConfig(const ConfigDesc* wanted, const ConfigDesc* configs, int count)
    {
        int best = -1;
        long best_score = LONG_MAX;
        for (int i = 0; i < count; ++i)
        {
            const int want[] = {wanted->m_Red, wanted->m_Green, wanted->m_Blue, wanted->m_Alpha, wanted->m_Depth,
                                wanted->m_Stencil, wanted->m_Accum, wanted->m_Aux, wanted->m_Stereo, wanted->m_Samples};
            const ConfigDesc& c = configs[i];
            const int have[] = {c.m_Red, c.m_Green, c.m_Blue, c.m_Alpha, c.m_Depth,
                                c.m_Stencil, c.m_Accum, c.m_Aux, c.m_Stereo, c.m_Samples};
            long score = 0;
            for (unsigned f = 0; f < WY_ARRAY_SIZE(want); ++f)
            {
                int d = have[f] - want[f];
                // Each unit missing costs 1000 and each unit too many costs 1, so having too much
                // is preferred to having too little. For a wanted depth of 24, a depth of 16 costs
                // 8000 and one of 32 costs 8.
                score += d < 0 ? -d * 1000L : d;
            }
            if (score < best_score)
            {
                best_score = score;
                best = i;
            }
        }
        return best;
    }

    // Picks the mode nearest the asked size by squared distance. For 1280x720 among 1920x1080,
    // 1366x768 and 1024x768, the first scores 539200, the second wins with 9700 and the third is
    // skipped as too narrow.
    int ChooseMode(const int* widths, const int* heights, int count, int width, int height)
    {
        if (count <= 0)
            return -1;
        // The first mode is the starting choice whatever its size, so a list that is not empty
        // always gives an index.
        int best = 0;
        long dw = widths[0] - width, dh = heights[0] - height;
        long best_distance = dw * dw + dh * dh;
        for (int i = 1; i < count; ++i)
        {
            // Later modes count only if they cover the asked size in both directions.
            if (widths[i] < width || heights[i] < height)
                continue;
            dw = widths[i] - width;
            dh = heights[i] - height;
            long distance = dw * dw + dh * dh;
            if (distance < best_distance)
            {
                best = i;
                best_distance = distance;
            }
        }
        return best;
    }

    // Gives 0 when the display reported no usable rate at Init.
    int GetRefreshRate() { return g_X.m_RefreshRate; }

    // Null before Init and after Terminate. The connection stays owned by this backend, so callers
    // must not close it.
    void* GetDisplay() { return g_X.m_Display; }
    unsigned long GetWindow() { return g_X.m_Window; }
}

namespace wyGlfw
{
    // The table is constant and lives as long as the program, so the pointer can be kept.
    const Backend* GetX11Backend() { return &g_X11Backend; }
    const Backend* GetDefaultBackend() { return &g_X11Backend; }
}
