// Front end of the window layer: library, window and input state over the
// selected backend.
#include "glfw/glfw.h"
#include "glfw/glfw_backend.h"

#include <wylib/wyassert.h>

#include <errno.h>
#include <math.h>
#include <stddef.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace
{
    // Codes run from 0 to 326, so the tables hold 327 entries and a key code is its own index; a
    // range check must come before each use.
    const int KEY_STATE_COUNT = GLFW_KEY_LAST + 1;
    const int BUTTON_COUNT = GLFW_MOUSE_BUTTON_LAST + 1;
    // Changes of one key or button that may wait to be read while sticky (16
    // taps). Past that the newest change cancels the last waiting one, so the
    // state read last is still the real one.
    const int MAX_PENDING = 32;

    // OpenGL values the front end reads back; the layer includes no GL header.
    const unsigned GL_VERSION_ = 0x1F02;
    // From context version 3 on, glfwExtensionSupported reads extensions one by one, with
    // GL_NUM_EXTENSIONS_ as the bound and GL_EXTENSIONS_ as the indexed name; before that
    // GL_EXTENSIONS_ gives one space-separated string.
    const unsigned GL_EXTENSIONS_ = 0x1F03;
    const unsigned GL_NUM_EXTENSIONS_ = 0x821D;
    const unsigned GL_CONTEXT_FLAGS_ = 0x821E;
    const unsigned GL_CONTEXT_PROFILE_MASK_ = 0x9126;

    typedef const unsigned char* (*GetStringFn)(unsigned name);
    typedef const unsigned char* (*GetStringiFn)(unsigned name, unsigned index);
    typedef void (*GetIntegervFn)(unsigned name, int* data);

    // Hints gathered for the next open, one slot for each token from 0x2000B to 0x20019, which
    // makes 15 slots. Slot 0 is GLFW_REFRESH_RATE and the major version sits at slot 9 (0x20014 -
    // 0x2000B).
    struct Hints
    {
        int m_Values[0x20019 - 0x2000B + 1];
        void Clear()
        {
            memset(m_Values, 0, sizeof(m_Values));
            // The requested major version starts at 1, not 0, so an open without hints accepts a
            // context of version 1.0 or later.
            m_Values[GLFW_OPENGL_VERSION_MAJOR - GLFW_REFRESH_RATE] = 1;
        }
        // Does no range check: the token must lie in 0x2000B..0x20019.
        int Get(int token) const { return m_Values[token - GLFW_REFRESH_RATE]; }
    };

    // State that lives from glfwInit to glfwTerminate, independent of any window. m_TimeBase is
    // the monotonic clock value at which glfwGetTime reads 0.
    struct Library
    {
        bool m_Initialized;
        Hints m_Hints;
        double m_TimeBase;
        const wyGlfw::Backend* m_Backend;
    };

    // State of the one window. It is cleared as a block by memset at init, open and close, so it
    // must stay plain data for which all zero bytes mean no window, no callbacks and an unlocked
    // mouse.
    struct Window
    {
        GLFWwindowsizefun m_SizeCallback;
        GLFWwindowclosefun m_CloseCallback;
        GLFWwindowrefreshfun m_RefreshCallback;
        GLFWwindowfocusfun m_FocusCallback;
        GLFWmousebuttonfun m_MouseButtonCallback;
        GLFWmouseposfun m_MousePosCallback;
        GLFWmousewheelfun m_MouseWheelCallback;
        GLFWtouchfun m_TouchCallback;
        GLFWkeyfun m_KeyCallback;
        GLFWcharfun m_CharCallback;
        GLFWmarkedtextfun m_MarkedTextCallback;
        bool m_Opened, m_Active, m_Iconified, m_Fullscreen, m_MouseLock, m_AutoPollEvents, m_SysKeysDisabled;
        int m_Width, m_Height;
        // Filled after open. glfwGetWindowParam reads this record by index, so its field order
        // matters.
        wyGlfw::WindowParams m_Params;
        bool m_HasNPOT, m_HasGenerateMipmap;
        GetStringiFn m_GetStringi;
    };

    // Input state, kept apart from Window because closing does not clear it: stored keys, touches
    // and the wheel total stay until the next successful validation in glfwOpenWindow or the next
    // glfwInit.
    struct Input
    {
        int m_MousePosX, m_MousePosY;
        int m_WheelPos;
        // The exact sum of wheel deltas; m_WheelPos is this sum rounded. Keeping the fraction here
        // lets small deltas add up instead of being lost.
        double m_WheelPosFloating;
        char m_MouseButton[BUTTON_COUNT];
        char m_Key[KEY_STATE_COUNT];
        // Changes not read yet, counted only while sticky.
        unsigned char m_ButtonPending[BUTTON_COUNT];
        unsigned char m_KeyPending[KEY_STATE_COUNT];
        // The last character pressed, 0 after a release; InputChar compares against it to detect a
        // repeat.
        int m_LastChar;
        // All three start false after each open, because ClearInputState zeroes them, so a program
        // has to enable them again for every window.
        bool m_StickyKeys, m_StickyMouseButtons, m_KeyRepeat;
        GLFWTouch m_Touch[GLFW_MAX_TOUCH];
        int m_TouchCount;
    };

    Library g_Lib;
    Window g_Win;
    Input g_Input;
    // Stands outside g_Lib so that the memset in glfwInit does not wipe the choice; it also
    // survives glfwTerminate.
    const wyGlfw::Backend* g_SelectedBackend = 0;

    // Uses the monotonic clock, so setting the system's wall clock does not make glfwGetTime jump.
    double MonotonicSeconds()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
    }

    void ClearWindowState()
    {
        memset(&g_Win, 0, sizeof(g_Win));
    }

    void ClearInputState()
    {
        // The wheel's running total survives, so scrolling continues across windows.
        double total = g_Input.m_WheelPosFloating;
        memset(&g_Input, 0, sizeof(g_Input));
        g_Input.m_WheelPosFloating = total;
    }

    // The running backend, null before glfwInit and after glfwTerminate. Callers test
    // m_Initialized first, since the result is used without a null check.
    const wyGlfw::Backend* B() { return g_Lib.m_Backend; }

    // Decimal digits at *p, advancing it; -1 when there are none.
    int ParseNumber(const char** p)
    {
        if (**p < '0' || **p > '9')
            return -1;
        int v = 0;
        while (**p >= '0' && **p <= '9')
        {
            // Stops adding digits once the value reaches 100000, so it stays below 1000000 and
            // cannot overflow; the remaining digits are still skipped to leave the pointer behind
            // the number.
            if (v < 100000)
                v = v * 10 + (**p - '0');
            ++*p;
        }
        return v;
    }

    // Reads the version the driver really gave, which may differ from the one requested, by
    // parsing the start of the version string. For example, "2.1 Fake" gives 2, 1 and revision 0,
    // because the space ends the parse. A string that does not begin with a digit leaves the
    // version fields unchanged.
    void ReadContextParams()
    {
        GetStringFn get_string = (GetStringFn)B()->m_GetProcAddress("glGetString");
        GetIntegervFn get_integerv = (GetIntegervFn)B()->m_GetProcAddress("glGetIntegerv");
        const char* version = get_string ? (const char*)get_string(GL_VERSION_) : 0;
        if (version)
        {
            const char* p = version;
            int major = ParseNumber(&p), minor = 0, revision = 0;
            if (*p == '.')
            {
                ++p;
                minor = ParseNumber(&p);
                if (minor < 0)
                    minor = 0;
                if (*p == '.')
                {
                    ++p;
                    revision = ParseNumber(&p);
                    if (revision < 0)
                        revision = 0;
                }
            }
            if (major >= 0)
            {
                g_Win.m_Params.m_GLMajor = major;
                g_Win.m_Params.m_GLMinor = minor;
                g_Win.m_Params.m_GLRevision = revision;
            }
        }
        wyGlfw::WindowParams& w = g_Win.m_Params;
        // The flags query exists only from OpenGL 3.0 and the profile query only from 3.2, so
        // older contexts are not asked and no OpenGL error is raised.
        if (w.m_GLMajor >= 3 && get_integerv)
        {
            int flags = 0;
            get_integerv(GL_CONTEXT_FLAGS_, &flags);
            w.m_GLForward = (flags & 1) ? 1 : 0;
            if (w.m_GLMajor > 3 || w.m_GLMinor >= 2)
            {
                int mask = 0;
                get_integerv(GL_CONTEXT_PROFILE_MASK_, &mask);
                // Bit 2 is the compatibility profile and bit 1 the core profile. When neither is
                // set, m_GLProfile keeps its earlier value.
                if (mask & 2)
                    w.m_GLProfile = GLFW_OPENGL_COMPAT_PROFILE;
                else if (mask & 1)
                    w.m_GLProfile = GLFW_OPENGL_CORE_PROFILE;
            }
        }
    }

    void RefreshParams()
    {
        // The backend fills the framebuffer part; the context part was read at open.
        wyGlfw::WindowParams& w = g_Win.m_Params;
        // Saved and put back around the backend call, so whatever it writes to these six fields is
        // discarded and the values read from the context at open survive.
        int major = w.m_GLMajor, minor = w.m_GLMinor, revision = w.m_GLRevision;
        int forward = w.m_GLForward, profile = w.m_GLProfile, debug = w.m_GLDebug;
        B()->m_RefreshWindowParams(&w);
        w.m_GLMajor = major; w.m_GLMinor = minor; w.m_GLRevision = revision;
        w.m_GLForward = forward; w.m_GLProfile = profile; w.m_GLDebug = debug;
    }

    // A key or button changes state. While sticky the change waits to be read,
    // so that a press and release between two reads are both seen.
    void ChangeState(char* state, unsigned char* pending, int value, bool sticky)
    {
        *state = (char)value;
        // Callers must pass only real changes, never the value already stored: ReadState rebuilds
        // past values by assuming that each counted change flipped the state. When not sticky
        // nothing is counted, and reads answer the current state.
        if (!sticky)
            return;
        if (*pending < MAX_PENDING)
            ++*pending;
        else
            --*pending; // keeps the count's parity, and so the real state last
    }

    // The oldest change not read yet, else the state itself.
    int ReadState(char state, unsigned char* pending)
    {
        // With nothing waiting, every read answers the current state, so a held key keeps reading
        // as pressed.
        if (*pending == 0)
            return state;
        // Worked case: a tap leaves state 0 with two changes waiting. The first read lowers the
        // count to 1 and answers 0 ^ 1 = 1, the press; the second lowers it to 0 and answers 0,
        // the release.
        --*pending;
        // Each change still waiting after the one read flipped the state once.
        return state ^ (*pending & 1);
    }
}

namespace wyGlfw
{
    // Zeroing the whole object is valid because it holds nothing but int fields.
    FramebufferRequest::FramebufferRequest() { memset(this, 0, sizeof(*this)); }

    WindowRequest::WindowRequest()
    : m_Mode(GLFW_WINDOW), m_RefreshRate(0), m_NoResize(0), m_GLMajor(1), m_GLMinor(0)
    , m_GLForward(0), m_GLDebug(0), m_GLProfile(0), m_HighDPI(0)
    {
    }

    Pacer::Pacer() : m_Period(1.0 / 60.0), m_LastShown(-1.0), m_Interval(1) {}

    // Returns the wait but does not sleep; the caller has to. With the default period and interval
    // 1, a frame shown at 10.000 makes the next one due at about 10.0167, so now = 10.005 gives a
    // wait of about 0.0117.
    double PaceFrame(Pacer* pacer, double now)
    {
        double wait = 0.0;
        // Interval 0 turns waiting off, and a negative m_LastShown marks the first frame, which
        // has nothing to wait for.
        if (pacer->m_Interval > 0 && pacer->m_LastShown >= 0.0)
        {
            double due = pacer->m_LastShown + pacer->m_Interval * pacer->m_Period;
            if (now < due)
                wait = due - now;
        }
        // Records the real showing time rather than the due time. After a late frame, counting
        // starts again from that frame, so the following ones are not rushed to catch up.
        pacer->m_LastShown = now + wait;
        return wait;
    }

    void SetBackend(const Backend* backend)
    {
        // The running backend was fixed by glfwInit, so a new choice could only take effect at the
        // next start.
        WY_ASSERT(!g_Lib.m_Initialized);
        g_SelectedBackend = backend;
    }

    void InputKey(int key, int action)
    {
        if (key < 0 || key > GLFW_KEY_LAST)
            return;
        bool repeat = false;
        if (action == GLFW_RELEASE)
        {
            // A release of a key that is not held is dropped without a callback. This keeps
            // ChangeState to real flips, and hides a late release that arrives after
            // InputDeactivation has already released the key.
            if (g_Input.m_Key[key] != GLFW_PRESS)
                return;
            ChangeState(&g_Input.m_Key[key], &g_Input.m_KeyPending[key], GLFW_RELEASE, g_Input.m_StickyKeys);
        }
        else
        {
            // A press of a key already held is a repeat: it leaves state and waiting changes alone
            // and reaches the callback only while GLFW_KEY_REPEAT is on.
            repeat = g_Input.m_Key[key] == GLFW_PRESS;
            if (!repeat)
                ChangeState(&g_Input.m_Key[key], &g_Input.m_KeyPending[key], GLFW_PRESS, g_Input.m_StickyKeys);
        }
        if (g_Win.m_KeyCallback && (g_Input.m_KeyRepeat || !repeat))
            g_Win.m_KeyCallback(key, action);
    }

    void InputChar(int character, int action)
    {
        // Shuts out control characters: 0..31 and 127..159, and negative values too.
        if (!((character >= 32 && character <= 126) || character > 159))
            return;
        bool repeat = false;
        if (action == GLFW_PRESS)
        {
            // Repeat detection knows only the last character. Pressing a, b, a without a release
            // reports all three, while a, a reports the second only with key repeat on.
            repeat = g_Input.m_LastChar == character;
            g_Input.m_LastChar = character;
        }
        else
        {
            // A release just ends the repeat run and is not reported, so the character callback
            // sees nothing but presses.
            g_Input.m_LastChar = 0;
            return;
        }
        if (g_Win.m_CharCallback && (g_Input.m_KeyRepeat || !repeat))
            g_Win.m_CharCallback(character, GLFW_PRESS);
    }

    void InputMouseClick(int button, int action)
    {
        if (button < 0 || button > GLFW_MOUSE_BUTTON_LAST)
            return;
        int state = action == GLFW_PRESS ? GLFW_PRESS : GLFW_RELEASE;
        // Only a real flip is stored and counted, as ChangeState requires, yet the callback below
        // also runs for an event that repeats the current state.
        if (g_Input.m_MouseButton[button] != state)
            ChangeState(&g_Input.m_MouseButton[button], &g_Input.m_ButtonPending[button], state,
                        g_Input.m_StickyMouseButtons);
        if (g_Win.m_MouseButtonCallback)
            g_Win.m_MouseButtonCallback(button, action);
    }

    void InputTouches(const GLFWTouch* touches, int count)
    {
        if (count < 0)
            count = 0;
        // Limits the copy to the fixed size of m_Touch; touches past the eleventh are dropped.
        if (count > GLFW_MAX_TOUCH)
            count = GLFW_MAX_TOUCH;
        for (int i = 0; i < count; ++i)
            g_Input.m_Touch[i] = touches[i];
        g_Input.m_TouchCount = count;
        // The callback receives the stored array itself, not a copy. Its contents change with the
        // next touch report or glfwGetTouch, so a callback that needs them later must copy them.
        if (g_Win.m_TouchCallback)
            g_Win.m_TouchCallback(g_Input.m_Touch, g_Input.m_TouchCount);
    }

    void InputMarkedText(const char* text)
    {
        if (g_Win.m_MarkedTextCallback)
            g_Win.m_MarkedTextCallback(text);
    }

    void InputDeactivation()
    {
        for (int key = 0; key < KEY_STATE_COUNT; ++key)
        {
            // Goes through InputKey instead of clearing the table, so the key callback hears of
            // each release and sticky reads still see it.
            if (g_Input.m_Key[key] == GLFW_PRESS)
                InputKey(key, GLFW_RELEASE);
        }
        for (int b = 0; b < BUTTON_COUNT; ++b)
        {
            if (g_Input.m_MouseButton[b] == GLFW_PRESS)
                InputMouseClick(b, GLFW_RELEASE);
        }
    }

    void InputMousePos(int x, int y, bool relative)
    {
        // Relative movement adds up without being limited to the window: from (100, 50), a move of
        // (5, -3) gives (105, 47), and a locked pointer may run far outside the content area or
        // below zero.
        if (relative)
        {
            g_Input.m_MousePosX += x;
            g_Input.m_MousePosY += y;
        }
        else
        {
            g_Input.m_MousePosX = x;
            g_Input.m_MousePosY = y;
        }
        if (g_Win.m_MousePosCallback)
            g_Win.m_MousePosCallback(g_Input.m_MousePosX, g_Input.m_MousePosY);
    }

    void InputWheel(double delta)
    {
        g_Input.m_WheelPosFloating += delta;
        // Rounds the total, not the single delta: two steps of 0.4 give positions 0 and then 1.
        // Since the position is computed anew from the total, a value set by glfwSetMouseWheel
        // lasts only until the next wheel event.
        g_Input.m_WheelPos = (int)lround(g_Input.m_WheelPosFloating);
        if (g_Win.m_MouseWheelCallback)
            g_Win.m_MouseWheelCallback(g_Input.m_WheelPos);
    }

    void InputResize(int width, int height)
    {
        // The new size is stored before the callback runs, so glfwGetWindowSize called inside it
        // already answers the new values.
        g_Win.m_Width = width;
        g_Win.m_Height = height;
        if (g_Win.m_SizeCallback)
            g_Win.m_SizeCallback(width, height);
    }

    void InputCloseRequest()
    {
        if (!g_Win.m_Opened)
            return;
        // Without a close callback the request is granted. Closing happens right here, often
        // inside event polling, so callers must expect the window to be gone when glfwPollEvents
        // or glfwSwapBuffers returns.
        if (!g_Win.m_CloseCallback || g_Win.m_CloseCallback())
            glfwCloseWindow();
    }

    void InputFocusChange(int focused)
    {
        g_Win.m_Active = focused != 0;
        // Held keys and buttons are released before the focus callback runs, so that callback sees
        // no input still pressed.
        if (!focused)
            InputDeactivation();
        if (g_Win.m_FocusCallback)
            g_Win.m_FocusCallback(focused ? 1 : 0);
    }

    void InputIconify(int iconified)
    {
        // The flag follows the backend's report; glfwIconifyWindow and glfwRestoreWindow test it
        // but do not set it themselves.
        g_Win.m_Iconified = iconified != 0;
    }

    bool IsMouseLocked() { return g_Win.m_MouseLock; }

    void GetSize(int* width, int* height)
    {
        *width = g_Win.m_Width;
        *height = g_Win.m_Height;
    }
}

int glfwInit()
{
    if (g_Lib.m_Initialized)
        return 1;
    const wyGlfw::Backend* backend = g_SelectedBackend ? g_SelectedBackend : wyGlfw::GetDefaultBackend();
    // Carried over the memset below so that the wheel total continues across a terminate and a new
    // start.
    double wheel_total = g_Input.m_WheelPosFloating;
    memset(&g_Lib, 0, sizeof(g_Lib));
    ClearWindowState();
    memset(&g_Input, 0, sizeof(g_Input));
    g_Input.m_WheelPosFloating = wheel_total;
    g_Lib.m_Hints.Clear();
    g_Lib.m_Backend = backend;
    // On failure the backend pointer is taken back and m_Initialized stays false, so glfwInit may
    // be called again.
    if (!backend->m_Init())
    {
        g_Lib.m_Backend = 0;
        return 0;
    }
    // Taken after the backend has started, so its start-up time does not count in glfwGetTime.
    g_Lib.m_TimeBase = MonotonicSeconds();
    g_Lib.m_Initialized = true;
    // Registers the exit handler once per process, however often the layer is started. The handler
    // does nothing if the program has already called glfwTerminate.
    static bool at_exit = false;
    if (!at_exit)
    {
        at_exit = true;
        atexit(glfwTerminate);
    }
    return 1;
}

void glfwTerminate()
{
    if (!g_Lib.m_Initialized)
        return;
    // Must come first: closing the window needs both the running backend and m_Initialized still
    // set.
    glfwCloseWindow();
    B()->m_Terminate();
    g_Lib.m_Initialized = false;
    g_Lib.m_Backend = 0;
}

void glfwGetVersion(int* major, int* minor, int* revision)
{
    if (major) *major = 2;
    if (minor) *minor = 7;
    if (revision) *revision = 1;
}

void glfwOpenWindowHint(int token, int value)
{
    // The range check protects the array write below; hints given before glfwInit are dropped.
    if (!g_Lib.m_Initialized || token < GLFW_REFRESH_RATE || token > GLFW_WINDOW_HIGH_DPI)
        return;
    g_Lib.m_Hints.m_Values[token - GLFW_REFRESH_RATE] = value;
}

// Works in stages: build the requests from arguments and hints, reject impossible combinations,
// clear the old state, open through the backend, then check the context that came back. A failure
// after the clearing goes through glfwCloseWindow, which resets the window state; the earlier
// rejections leave window and input state as they were.
int glfwOpenWindow(int width, int height, int red, int green, int blue, int alpha, int depth, int stencil, int mode)
{
    if (!g_Lib.m_Initialized || g_Win.m_Opened)
        return 0;
    const Hints& h = g_Lib.m_Hints;
    auto pos = [](int v) { return v < 0 ? 0 : v; };
    wyGlfw::FramebufferRequest fb;
    fb.m_RedBits = pos(red); fb.m_GreenBits = pos(green); fb.m_BlueBits = pos(blue);
    fb.m_AlphaBits = pos(alpha); fb.m_DepthBits = pos(depth); fb.m_StencilBits = pos(stencil);
    fb.m_AccumRedBits = pos(h.Get(GLFW_ACCUM_RED_BITS));
    fb.m_AccumGreenBits = pos(h.Get(GLFW_ACCUM_GREEN_BITS));
    fb.m_AccumBlueBits = pos(h.Get(GLFW_ACCUM_BLUE_BITS));
    fb.m_AccumAlphaBits = pos(h.Get(GLFW_ACCUM_ALPHA_BITS));
    fb.m_AuxBuffers = pos(h.Get(GLFW_AUX_BUFFERS));
    fb.m_Stereo = h.Get(GLFW_STEREO) ? 1 : 0;
    fb.m_Samples = pos(h.Get(GLFW_FSAA_SAMPLES));

    wyGlfw::WindowRequest wr;
    wr.m_Mode = mode;
    wr.m_RefreshRate = pos(h.Get(GLFW_REFRESH_RATE));
    wr.m_NoResize = h.Get(GLFW_WINDOW_NO_RESIZE) ? 1 : 0;
    // A major version below 1 is raised to 1, which keeps the promise made to backends in
    // WindowRequest.
    wr.m_GLMajor = h.Get(GLFW_OPENGL_VERSION_MAJOR) < 1 ? 1 : h.Get(GLFW_OPENGL_VERSION_MAJOR);
    wr.m_GLMinor = pos(h.Get(GLFW_OPENGL_VERSION_MINOR));
    wr.m_GLForward = h.Get(GLFW_OPENGL_FORWARD_COMPAT) ? 1 : 0;
    wr.m_GLDebug = h.Get(GLFW_OPENGL_DEBUG_CONTEXT) ? 1 : 0;
    wr.m_GLProfile = h.Get(GLFW_OPENGL_PROFILE);
    wr.m_HighDPI = h.Get(GLFW_WINDOW_HIGH_DPI);

    // Hints hold for one open attempt only.
    g_Lib.m_Hints.Clear();

    // Refuses versions that do not exist: 1.5, 2.1 and 3.3 are the last of their lines, so a
    // request for 2.2 or 3.4 fails here. From major version 4 on, any minor version goes on to the
    // backend.
    if ((wr.m_GLMajor == 1 && wr.m_GLMinor > 5) || (wr.m_GLMajor == 2 && wr.m_GLMinor > 1) ||
        (wr.m_GLMajor == 3 && wr.m_GLMinor > 3))
        return 0;
    // Profiles were introduced with OpenGL 3.2, so asking for one with 3.1 or lower fails.
    if (wr.m_GLProfile && (wr.m_GLMajor < 3 || (wr.m_GLMajor == 3 && wr.m_GLMinor < 2)))
        return 0;
    // Forward-compatible contexts begin with OpenGL 3.0.
    if (wr.m_GLForward && wr.m_GLMajor < 3)
        return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN)
        return 0;

    // The focus callback is the only one that can be set while no window is open, so it must be
    // saved over the clearing or it would be lost before its first use.
    GLFWwindowfocusfun focus = g_Win.m_FocusCallback;
    ClearWindowState();
    g_Win.m_FocusCallback = focus;
    g_Win.m_Active = true;
    g_Win.m_AutoPollEvents = true;
    ClearInputState();

    // A single missing dimension is derived for a 4:3 shape: width 800 alone gives height 600, and
    // height 768 alone gives width 1024.
    if (width > 0 && height <= 0)
        height = width * 3 / 4;
    else if (height > 0 && width <= 0)
        width = height * 4 / 3;
    else if (width <= 0 && height <= 0)
    {
        width = 640;
        height = 480;
    }
    g_Win.m_Fullscreen = mode == GLFW_FULLSCREEN;

    if (!B()->m_OpenWindow(&width, &height, &wr, &fb))
    {
        glfwCloseWindow();
        return 0;
    }
    // The backend may have changed both values to the real content size in pixels, so the
    // requested size is not kept.
    g_Win.m_Width = width;
    g_Win.m_Height = height;
    // Has to be set before the calls below: glfwExtensionSupported and glfwDisable do nothing
    // while no window counts as open, and glfwCloseWindow would skip showing the cursor.
    g_Win.m_Opened = true;
    B()->m_RefreshWindowParams(&g_Win.m_Params);
    // The debug flag is taken from the request, since ReadContextParams does not query it.
    g_Win.m_Params.m_GLDebug = wr.m_GLDebug;
    ReadContextParams();

    const wyGlfw::WindowParams& p = g_Win.m_Params;
    // A newer context than requested is accepted, an older one is not: asking for 3.2 passes with
    // 3.3 or 4.1 and fails with 3.1.
    if (p.m_GLMajor < wr.m_GLMajor || (p.m_GLMajor == wr.m_GLMajor && p.m_GLMinor < wr.m_GLMinor))
    {
        glfwCloseWindow();
        return 0;
    }
    // m_GetStringi is not loaded yet, but the extension is looked up only for versions below 2,
    // which use the single string anyway.
    g_Win.m_HasNPOT = p.m_GLMajor >= 2 || glfwExtensionSupported("GL_ARB_texture_non_power_of_two");
    g_Win.m_HasGenerateMipmap = p.m_GLMajor >= 2 || (p.m_GLMajor == 1 && p.m_GLMinor >= 4) ||
                                glfwExtensionSupported("GL_SGIS_generate_mipmap");
    if (p.m_GLMajor >= 3)
    {
        g_Win.m_GetStringi = (GetStringiFn)B()->m_GetProcAddress("glGetStringi");
        // A version 3 context is refused only when both ways of listing extensions are absent;
        // with glGetString alone, glfwExtensionSupported falls back to the single string.
        if (!g_Win.m_GetStringi && !B()->m_GetProcAddress("glGetString"))
        {
            glfwCloseWindow();
            return 0;
        }
    }
    if (g_Win.m_Fullscreen)
        glfwDisable(GLFW_MOUSE_CURSOR);
    return 1;
}

void glfwCloseWindow()
{
    if (!g_Lib.m_Initialized)
        return;
    // Must run before the state is cleared, since it needs the open and lock flags to know that
    // the cursor is hidden. With a locked mouse it may also call the pointer callback while the
    // window is closing.
    glfwEnable(GLFW_MOUSE_CURSOR);
    B()->m_CloseWindow();
    // Drops all callbacks and the opened flag together, so a second close finds nothing left to
    // unlock and later events find no callback to call.
    ClearWindowState();
}

void glfwSetWindowTitle(const char* title)
{
    if (g_Lib.m_Initialized && g_Win.m_Opened && title)
        B()->m_SetWindowTitle(title);
}

void glfwGetWindowSize(int* width, int* height)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    if (width) *width = g_Win.m_Width;
    if (height) *height = g_Win.m_Height;
}

void glfwSetWindowSize(int width, int height)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened || g_Win.m_Iconified)
        return;
    if (width == g_Win.m_Width && height == g_Win.m_Height)
        return;
    // The stored width and height are not touched here; they change when the backend reports the
    // new size through InputResize.
    B()->m_SetWindowSize(width, height);
    RefreshParams();
}

void glfwSetWindowPos(int x, int y)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened || g_Win.m_Fullscreen || g_Win.m_Iconified)
        return;
    B()->m_SetWindowPos(x, y);
}

void glfwIconifyWindow()
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened || g_Win.m_Iconified)
        return;
    B()->m_IconifyWindow();
}

void glfwRestoreWindow()
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened || !g_Win.m_Iconified)
        return;
    B()->m_RestoreWindow();
    RefreshParams();
}

void glfwSwapBuffers()
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    B()->m_SwapBuffers();
    // Polling comes last because an event may close the window, and nothing after it uses the
    // window.
    if (g_Win.m_AutoPollEvents)
        glfwPollEvents();
}

void glfwSwapInterval(int interval)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    B()->m_SwapInterval(interval < 0 ? 0 : interval);
}

void glfwPollEvents()
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    B()->m_PollEvents();
}

void glfwWaitEvents()
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    B()->m_WaitEvents();
}

int glfwGetWindowParam(int token)
{
    if (!g_Lib.m_Initialized)
        return 0;
    // Answered before the check for an open window, so it can be used to find out whether one
    // exists.
    if (token == GLFW_OPENED)
        return g_Win.m_Opened ? 1 : 0;
    if (!g_Win.m_Opened)
        return 0;
    if (token == GLFW_ACTIVE)
        return g_Win.m_Active ? 1 : 0;
    if (token == GLFW_ICONIFIED)
        return g_Win.m_Iconified ? 1 : 0;
    if (token >= GLFW_ACCELERATED && token <= GLFW_WINDOW_HIGH_DPI)
    {
        // Ties the record to the tokens at compile time: the distance from first to last field
        // must equal the distance between their tokens. GLFW_STENCIL_BITS, for example, is 0x2000A
        // - 0x20004 = 6, and m_StencilBits is the seventh int. Swapping two fields in between
        // would not be noticed by this check.
        static_assert(offsetof(wyGlfw::WindowParams, m_HighDPI) ==
                          sizeof(int) * (GLFW_WINDOW_HIGH_DPI - GLFW_ACCELERATED), "token order");
        const int* values = &g_Win.m_Params.m_Accelerated;
        return values[token - GLFW_ACCELERATED];
    }
    return 0;
}

uint32_t glfwGetDefaultFramebuffer()
{
    return 0;
}

void glfwSetWindowSizeCallback(GLFWwindowsizefun fn)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    g_Win.m_SizeCallback = fn;
    if (fn)
        fn(g_Win.m_Width, g_Win.m_Height);
}

void glfwSetWindowCloseCallback(GLFWwindowclosefun fn)
{
    if (g_Lib.m_Initialized && g_Win.m_Opened)
        g_Win.m_CloseCallback = fn;
}

void glfwSetWindowRefreshCallback(GLFWwindowrefreshfun fn)
{
    if (g_Lib.m_Initialized && g_Win.m_Opened)
        g_Win.m_RefreshCallback = fn;
}

void glfwSetWindowFocusCallback(GLFWwindowfocusfun fn)
{
    // Kept across opens, so it may be set before the window exists.
    if (g_Lib.m_Initialized)
        g_Win.m_FocusCallback = fn;
}

int glfwGetKey(int key)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened || key < 0 || key > GLFW_KEY_LAST)
        return GLFW_RELEASE;
    // With sticky keys a read uses up a waiting change, so two reads in the same frame may give
    // different answers.
    return ReadState(g_Input.m_Key[key], &g_Input.m_KeyPending[key]);
}

int glfwGetMouseButton(int button)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened || button < 0 || button > GLFW_MOUSE_BUTTON_LAST)
        return GLFW_RELEASE;
    return ReadState(g_Input.m_MouseButton[button], &g_Input.m_ButtonPending[button]);
}

void glfwGetMousePos(int* x, int* y)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    if (x) *x = g_Input.m_MousePosX;
    if (y) *y = g_Input.m_MousePosY;
}

void glfwSetMousePos(int x, int y)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    // Compares with the stored position, so a repeated call does not move the cursor again. The
    // pointer callback is not called for positions set here.
    if (x == g_Input.m_MousePosX && y == g_Input.m_MousePosY)
        return;
    g_Input.m_MousePosX = x;
    g_Input.m_MousePosY = y;
    if (!g_Win.m_MouseLock)
        B()->m_SetMouseCursorPos(x, y);
}

int glfwGetMouseWheel()
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return 0;
    return g_Input.m_WheelPos;
}

void glfwSetMouseWheel(int position)
{
    if (g_Lib.m_Initialized && g_Win.m_Opened)
        g_Input.m_WheelPos = position;
}

// Expands to several statements and relies on a parameter named fn and an int return type, so it
// fits only as the opening of such a setter's body, not under an if without braces.
#define WY_GLFW_SET_CALLBACK(member) \
    if (!g_Lib.m_Initialized || !g_Win.m_Opened) \
        return 0; \
    g_Win.member = fn;

int glfwSetKeyCallback(GLFWkeyfun fn) { WY_GLFW_SET_CALLBACK(m_KeyCallback) return 1; }
int glfwSetCharCallback(GLFWcharfun fn) { WY_GLFW_SET_CALLBACK(m_CharCallback) return 1; }
int glfwSetMarkedTextCallback(GLFWmarkedtextfun fn) { WY_GLFW_SET_CALLBACK(m_MarkedTextCallback) return 1; }
int glfwSetMouseButtonCallback(GLFWmousebuttonfun fn) { WY_GLFW_SET_CALLBACK(m_MouseButtonCallback) return 1; }

// The macro has already returned when no window is open, so the immediate call below happens only
// with a window.
int glfwSetMousePosCallback(GLFWmouseposfun fn)
{
    WY_GLFW_SET_CALLBACK(m_MousePosCallback)
    if (fn)
        fn(g_Input.m_MousePosX, g_Input.m_MousePosY);
    return 1;
}

int glfwSetMouseWheelCallback(GLFWmousewheelfun fn)
{
    WY_GLFW_SET_CALLBACK(m_MouseWheelCallback)
    if (fn)
        fn(g_Input.m_WheelPos);
    return 1;
}

int glfwSetTouchCallback(GLFWtouchfun fn)
{
    WY_GLFW_SET_CALLBACK(m_TouchCallback)
    if (fn)
        fn(g_Input.m_Touch, g_Input.m_TouchCount);
    return 1;
}

int glfwGetTouch(GLFWTouch* touches, int max, int* count)
{
    int n = g_Input.m_TouchCount < max ? g_Input.m_TouchCount : max;
    if (n < 0)
        n = 0;
    for (int i = 0; i < n; ++i)
        touches[i] = g_Input.m_Touch[i];
    if (count)
        *count = n;
    // Goes over all stored touches, including those beyond max, and packs the survivors to the
    // front in their order. With phases 0, 3, 1 the caller gets all three, and afterwards the
    // store holds 2, 1: the ended touch is gone and the new one has become stationary.
    int kept = 0;
    for (int i = 0; i < g_Input.m_TouchCount; ++i)
    {
        GLFWTouch t = g_Input.m_Touch[i];
        if (t.m_Phase == 3 || t.m_Phase == 4)
            continue;
        if (t.m_Phase == 0)
            t.m_Phase = 2;
        g_Input.m_Touch[kept++] = t;
    }
    g_Input.m_TouchCount = kept;
    return 1;
}

int glfwGetAcceleration(float*, float*, float*)
{
    return 0;
}

void glfwShowKeyboard(int, int, int) {}
void glfwResetKeyboard() {}

void glfwEnable(int token)
{
    if (!g_Lib.m_Initialized)
        return;
    switch (token)
    {
    case GLFW_MOUSE_CURSOR:
    {
        if (!g_Win.m_Opened || !g_Win.m_MouseLock)
            return;
        B()->m_ShowMouseCursor();
        // The position gathered while locked may lie anywhere, so the pointer restarts at the
        // centre of the window and the callback is told if that changes the stored position.
        int cx = g_Win.m_Width / 2, cy = g_Win.m_Height / 2;
        if (g_Input.m_MousePosX != cx || g_Input.m_MousePosY != cy)
        {
            B()->m_SetMouseCursorPos(cx, cy);
            g_Input.m_MousePosX = cx;
            g_Input.m_MousePosY = cy;
            if (g_Win.m_MousePosCallback)
                g_Win.m_MousePosCallback(cx, cy);
        }
        // Cleared only after the pointer callback, so IsMouseLocked still answers true while that
        // callback runs.
        g_Win.m_MouseLock = false;
        break;
    }
    case GLFW_STICKY_KEYS: g_Input.m_StickyKeys = true; break;
    case GLFW_STICKY_MOUSE_BUTTONS: g_Input.m_StickyMouseButtons = true; break;
    case GLFW_SYSTEM_KEYS: g_Win.m_SysKeysDisabled = false; break;
    case GLFW_KEY_REPEAT: g_Input.m_KeyRepeat = true; break;
    case GLFW_AUTO_POLL_EVENTS: g_Win.m_AutoPollEvents = true; break;
    default: break;
    }
}

void glfwDisable(int token)
{
    if (!g_Lib.m_Initialized)
        return;
    switch (token)
    {
    case GLFW_MOUSE_CURSOR:
        // A second disable returns early, so the cursor is hidden and centred once per lock.
        if (!g_Win.m_Opened || g_Win.m_MouseLock)
            return;
        B()->m_HideMouseCursor();
        B()->m_SetMouseCursorPos(g_Win.m_Width / 2, g_Win.m_Height / 2);
        g_Win.m_MouseLock = true;
        break;
    case GLFW_STICKY_KEYS:
        g_Input.m_StickyKeys = false;
        // Changes still waiting must go as well: ReadState uses them up whether or not sticky is
        // on, so later reads would otherwise replay old taps.
        memset(g_Input.m_KeyPending, 0, sizeof(g_Input.m_KeyPending));
        break;
    case GLFW_STICKY_MOUSE_BUTTONS:
        g_Input.m_StickyMouseButtons = false;
        memset(g_Input.m_ButtonPending, 0, sizeof(g_Input.m_ButtonPending));
        break;
    case GLFW_SYSTEM_KEYS: g_Win.m_SysKeysDisabled = true; break;
    case GLFW_KEY_REPEAT: g_Input.m_KeyRepeat = false; break;
    case GLFW_AUTO_POLL_EVENTS: g_Win.m_AutoPollEvents = false; break;
    default: break;
    }
}

int glfwGetJoystickParam(int joy, int param)
{
    if (!g_Lib.m_Initialized || joy < 0 || joy >= GLFW_MAX_JOYSTICKS)
        return 0;
    return B()->m_GetJoystickParam(joy, param);
}

int glfwGetJoystickPos(int joy, float* pos, int count)
{
    if (!g_Lib.m_Initialized || joy < 0 || joy >= GLFW_MAX_JOYSTICKS || !pos || count <= 0)
        return 0;
    // Clears the whole array first, so entries past the device's axis count read as centred rather
    // than holding old data.
    for (int i = 0; i < count; ++i)
        pos[i] = 0.0f;
    return B()->m_GetJoystickPos(joy, pos, count);
}

int glfwGetJoystickButtons(int joy, unsigned char* buttons, int count)
{
    if (!g_Lib.m_Initialized || joy < 0 || joy >= GLFW_MAX_JOYSTICKS || !buttons || count <= 0)
        return 0;
    memset(buttons, 0, (size_t)count);
    return B()->m_GetJoystickButtons(joy, buttons, count);
}

int glfwGetJoystickDeviceId(int joy, const char** name)
{
    if (!g_Lib.m_Initialized || joy < 0 || joy >= GLFW_MAX_JOYSTICKS || !name)
        return 0;
    return B()->m_GetJoystickDeviceId(joy, name);
}

int glfwGetDisplayDpi()
{
    if (!g_Lib.m_Initialized)
        return 0;
    return B()->m_GetDisplayDpi();
}

double glfwGetTime()
{
    if (!g_Lib.m_Initialized)
        return 0.0;
    return MonotonicSeconds() - g_Lib.m_TimeBase;
}

void glfwSetTime(double t)
{
    // Shifts the base instead of the clock: setting 5 at clock 100 makes the base 95, and one
    // second later glfwGetTime answers 101 - 95 = 6.
    if (g_Lib.m_Initialized)
        g_Lib.m_TimeBase = MonotonicSeconds() - t;
}

void glfwSleep(double seconds)
{
    if (seconds <= 0.0)
    {
        sched_yield();
        return;
    }
    timespec ts;
    // Splits the time into whole seconds and the rest in nanoseconds: 1.25 becomes 1 s and
    // 250000000 ns.
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    // When a signal interrupts the sleep, nanosleep writes the remaining time back into ts, so the
    // loop sleeps just the rest; any other error ends it.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

void glfwGetGLVersion(int* major, int* minor, int* revision)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened)
        return;
    if (major) *major = g_Win.m_Params.m_GLMajor;
    if (minor) *minor = g_Win.m_Params.m_GLMinor;
    if (revision) *revision = g_Win.m_Params.m_GLRevision;
}

int glfwExtensionSupported(const char* name)
{
    // A name with a space is refused because it could match two neighbouring entries of the
    // extension string as if they were one.
    if (!g_Lib.m_Initialized || !g_Win.m_Opened || !name || !*name || strchr(name, ' '))
        return 0;
    if (g_Win.m_Params.m_GLMajor >= 3 && g_Win.m_GetStringi)
    {
        GetIntegervFn get_integerv = (GetIntegervFn)B()->m_GetProcAddress("glGetIntegerv");
        int count = 0;
        // If glGetIntegerv is absent the count stays 0 and the answer is 0.
        if (get_integerv)
            get_integerv(GL_NUM_EXTENSIONS_, &count);
        for (int i = 0; i < count; ++i)
        {
            const char* ext = (const char*)g_Win.m_GetStringi(GL_EXTENSIONS_, (unsigned)i);
            if (ext && strcmp(ext, name) == 0)
                return 1;
        }
        return 0;
    }
    GetStringFn get_string = (GetStringFn)B()->m_GetProcAddress("glGetString");
    const char* all = get_string ? (const char*)get_string(GL_EXTENSIONS_) : 0;
    if (!all)
        return 0;
    return wyGlfw::ExtensionInList(all, name) ? 1 : 0;
}

namespace wyGlfw
{
    bool ExtensionInList(const char* list, const char* name)
    {
        if (!list || !name || !*name)
            return false;
        size_t len = strlen(name);
        // strstr also finds names inside longer ones, so each hit is checked at both ends. In
        // "GL_ARB_fake GL_EXT_fake_two" the name GL_EXT_fake is found but followed by an
        // underscore, so it does not count, and the search goes on one character later.
        for (const char* p = strstr(list, name); p; p = strstr(p + 1, name))
        {
            // The test for the start of the list comes first, so p[-1] is never read in front of
            // the string.
            bool starts = p == list || p[-1] == ' ';
            bool ends = p[len] == ' ' || p[len] == '\0';
            if (starts && ends)
                return true;
        }
        return false;
    }
}

void* glfwGetProcAddress(const char* name)
{
    if (!g_Lib.m_Initialized || !g_Win.m_Opened || !name)
        return 0;
    return B()->m_GetProcAddress(name);
}
