// Scriptable fake backend: no window, scripted answers, queued events.
#include "glfw/glfw_fake.h"
#include "glfw/glfw.h"
#include "glfw/glfw_joystick.h"

#include <wylib/wyassert.h>

#include <math.h>
#include <string.h>

namespace
{
    enum EventKind
    {
        EV_KEY, EV_CHAR, EV_BUTTON, EV_POS, EV_MOVE, EV_WHEEL, EV_MARKED, EV_RESIZE, EV_CLOSE, EV_FOCUS, EV_ICONIFY,
        EV_TOUCH
    };

    // The meaning of the fields depends on the kind: m_D is used by wheel events and m_Text by
    // marked text, while the others use m_A and m_B. The text pointer is borrowed, not copied.
    struct Event
    {
        EventKind m_Kind;
        int m_A, m_B;
        double m_D;
        const char* m_Text;
    };

    const int MAX_EVENTS = 64;

    wyGlfwFake::State g_State;
    Event g_Events[MAX_EVENTS];
    // Touch sets of queued touch events; an event's m_A indexes them.
    GLFWTouch g_TouchSets[MAX_EVENTS][GLFW_MAX_TOUCH];
    int g_EventCount = 0;
    // Stays false until the first Reset, which lets EnsureDefaults fill in the defaults once
    // without wiping values scripted later.
    bool g_Reset = false;

    // Asserts that a slot is free: a 65th event without a poll in between trips it.
    void Push(EventKind kind, int a, int b, double d = 0.0, const char* text = 0)
    {
        WY_ASSERT(g_EventCount < MAX_EVENTS);
        Event& e = g_Events[g_EventCount++];
        e.m_Kind = kind;
        e.m_A = a;
        e.m_B = b;
        e.m_D = d;
        e.m_Text = text;
    }

    void EnsureDefaults()
    {
        if (!g_Reset)
            wyGlfwFake::Reset();
    }

    int Init()
    {
        EnsureDefaults();
        // With m_FailInit set, the joystick layer is not started at all, yet the failure path
        // still calls its Terminate.
        if (g_State.m_FailInit || !wyGlfwJoy::Init(wyGlfwJoy::GetNullSource()))
        {
            wyGlfwJoy::Terminate();
            return 0;
        }
        return 1;
    }
    void Terminate() { wyGlfwJoy::Terminate(); }
    int GetDisplayDpi() { return g_State.m_Dpi; }

    // The request is recorded before the scripted failure is checked, so a refused open can be
    // inspected too. The size is scaled in place: 640x480 at pixel scale 2 hands back 1280x960,
    // while m_LastOpenWidth keeps 640.
    int OpenWindow(int* width, int* height, const wyGlfw::WindowRequest* wr, const wyGlfw::FramebufferRequest* fb)
    {
        EnsureDefaults();
        g_State.m_LastOpenWidth = *width;
        g_State.m_LastOpenHeight = *height;
        g_State.m_LastWindow = *wr;
        g_State.m_LastFramebuffer = *fb;
        if (g_State.m_FailOpen)
            return 0;
        // Counts successful opens only.
        ++g_State.m_OpenCount;
        *width *= g_State.m_PixelScale;
        *height *= g_State.m_PixelScale;
        g_State.m_Iconified = 0;
        return 1;
    }

    // Events still queued are discarded, so they cannot reach a window opened later.
    void CloseWindow() { ++g_State.m_CloseCount; g_EventCount = 0; }

    void SetWindowTitle(const char* title)
    {
        // strncpy adds no terminator when the title fills the buffer, hence the explicit one on
        // the next line.
        strncpy(g_State.m_Title, title, sizeof(g_State.m_Title) - 1);
        g_State.m_Title[sizeof(g_State.m_Title) - 1] = 0;
    }

    void SetWindowSize(int width, int height)
    {
        // The window system answers with a resize event, as a real one does.
        wyGlfw::InputResize(width * g_State.m_PixelScale, height * g_State.m_PixelScale);
    }

    void SetWindowPos(int x, int y) { g_State.m_WindowX = x; g_State.m_WindowY = y; }
    // Unlike QueueIconify, this notifies at once, inside the call. The state is updated first so
    // that a callback already sees the new value.
    void IconifyWindow() { g_State.m_Iconified = 1; wyGlfw::InputIconify(1); }
    void RestoreWindow() { g_State.m_Iconified = 0; wyGlfw::InputIconify(0); }
    void SwapBuffers() { ++g_State.m_SwapCount; }
    void SwapInterval(int interval) { g_State.m_SwapInterval = interval; }

    // A colour depth of zero is reported as 8 bits and any other request is echoed, so 5 stays 5.
    // Alpha, depth, stencil and samples are returned exactly as requested, zero included.
    void RefreshWindowParams(wyGlfw::WindowParams* p)
    {
        const wyGlfw::FramebufferRequest& fb = g_State.m_LastFramebuffer;
        p->m_Accelerated = 1;
        p->m_RedBits = fb.m_RedBits ? fb.m_RedBits : 8;
        p->m_GreenBits = fb.m_GreenBits ? fb.m_GreenBits : 8;
        p->m_BlueBits = fb.m_BlueBits ? fb.m_BlueBits : 8;
        p->m_AlphaBits = fb.m_AlphaBits;
        p->m_DepthBits = fb.m_DepthBits;
        p->m_StencilBits = fb.m_StencilBits;
        p->m_Samples = fb.m_Samples;
        p->m_HighDPI = g_State.m_PixelScale > 1 ? 1 : 0;
    }

    void PollEvents()
    {
        // Events queued by callbacks during delivery wait for the next poll.
        static Event events[MAX_EVENTS];
        static GLFWTouch touches[MAX_EVENTS][GLFW_MAX_TOUCH];
        int count = g_EventCount;
        memcpy(events, g_Events, sizeof(Event) * (size_t)count);
        // All sets are copied, because a touch event's slot is its queue position and callbacks
        // may overwrite the live sets during delivery.
        memcpy(touches, g_TouchSets, sizeof(touches));
        // Must be cleared before the loop: callbacks then queue from slot 0, and their events
        // survive until the next poll.
        g_EventCount = 0;
        for (int i = 0; i < count; ++i)
        {
            const Event& e = events[i];
            switch (e.m_Kind)
            {
            case EV_KEY: wyGlfw::InputKey(e.m_A, e.m_B); break;
            case EV_CHAR: wyGlfw::InputChar(e.m_A, e.m_B); break;
            case EV_BUTTON: wyGlfw::InputMouseClick(e.m_A, e.m_B); break;
            case EV_POS: wyGlfw::InputMousePos(e.m_A, e.m_B, false); break;
            case EV_MOVE:
                // Relative motion is dropped unless the mouse is locked at the moment of delivery.
                if (wyGlfw::IsMouseLocked())
                    wyGlfw::InputMousePos(e.m_A, e.m_B, true);
                break;
            case EV_WHEEL: wyGlfw::InputWheel(e.m_D); break;
            case EV_MARKED: wyGlfw::InputMarkedText(e.m_Text); break;
            // Queued sizes are unscaled. The scale in force at delivery applies, so 320x200 at
            // scale 2 arrives as 640x400.
            case EV_RESIZE: wyGlfw::InputResize(e.m_A * g_State.m_PixelScale, e.m_B * g_State.m_PixelScale); break;
            case EV_CLOSE: wyGlfw::InputCloseRequest(); break;
            case EV_FOCUS: wyGlfw::InputFocusChange(e.m_A); break;
            case EV_ICONIFY: g_State.m_Iconified = e.m_A; wyGlfw::InputIconify(e.m_A); break;
            case EV_TOUCH: wyGlfw::InputTouches(touches[e.m_A], e.m_B); break;
            }
            // A close inside delivery ends the window: later events have nowhere to go.
            if (glfwGetWindowParam(GLFW_OPENED) == 0)
                break;
        }
    }

    void HideMouseCursor() { g_State.m_CursorHidden = 1; }
    void ShowMouseCursor() { g_State.m_CursorHidden = 0; }
    void SetMouseCursorPos(int x, int y) { g_State.m_CursorX = x; g_State.m_CursorY = y; ++g_State.m_CursorMoves; }

    // Reads the scripted strings on each call, so changes to the state show up immediately. Other
    // names yield null.
    const unsigned char* FakeGetString(unsigned name)
    {
        if (name == 0x1F02)
            return (const unsigned char*)g_State.m_GLVersion;
        if (name == 0x1F03)
            return (const unsigned char*)g_State.m_Extensions;
        return 0;
    }

    // Writes a single zero whatever is asked for.
    void FakeGetIntegerv(unsigned, int* data) { *data = 0; }

    // Only these two exact names resolve; null for the rest makes every other function look
    // absent.
    void* GetProcAddress(const char* name)
    {
        if (strcmp(name, "glGetString") == 0)
            return (void*)&FakeGetString;
        if (strcmp(name, "glGetIntegerv") == 0)
            return (void*)&FakeGetIntegerv;
        return 0;
    }

    // Initialised by position, so the entries must follow the member order of wyGlfw::Backend.
    // PollEvents fills two neighbouring slots, so both behave the same and neither blocks.
    const wyGlfw::Backend g_FakeBackend = {
        "fake", Init, Terminate, OpenWindow, CloseWindow, SetWindowTitle, SetWindowSize, SetWindowPos,
        IconifyWindow, RestoreWindow, SwapBuffers, SwapInterval, RefreshWindowParams, PollEvents, PollEvents,
        HideMouseCursor, ShowMouseCursor, SetMouseCursorPos, GetProcAddress,
        wyGlfwJoy::GetParam, wyGlfwJoy::GetPos, wyGlfwJoy::GetButtons, wyGlfwJoy::GetDeviceId, GetDisplayDpi,
    };
}

namespace wyGlfw
{
    const Backend* GetFakeBackend() { return &g_FakeBackend; }
}

namespace wyGlfwFake
{
    // Returns the live state, not a copy. Reset assigns in place, so the pointer remains valid
    // across it.
    State* Get()
    {
        EnsureDefaults();
        return &g_State;
    }

    // Replaces everything scripted or recorded so far, so a script has to be set up after this
    // call.
    void Reset()
    {
        g_State = State();
        g_State.m_GLVersion = "2.1 Fake";
        g_State.m_Extensions = "GL_ARB_fake GL_EXT_fake_two";
        g_State.m_PixelScale = 1;
        g_State.m_SwapInterval = 1;
        g_State.m_Dpi = 96;
        // Events queued before the very first Reset are lost here, including when Get, Init or
        // OpenWindow triggers it.
        g_EventCount = 0;
        g_Reset = true;
    }

    void QueueKey(int key, int action) { Push(EV_KEY, key, action); }
    void QueueChar(int character, int action) { Push(EV_CHAR, character, action); }
    void QueueMouseButton(int button, int action) { Push(EV_BUTTON, button, action); }
    void QueueMousePos(int x, int y) { Push(EV_POS, x, y); }
    void QueueMouseMove(int dx, int dy) { Push(EV_MOVE, dx, dy); }
    void QueueWheel(double delta) { Push(EV_WHEEL, 0, 0, delta); }
    // The text has to stay alive until the event is delivered, as only the pointer is queued.
    void QueueMarkedText(const char* text) { Push(EV_MARKED, 0, 0, 0.0, text); }
    void QueueResize(int width, int height) { Push(EV_RESIZE, width, height); }
    void QueueClose() { Push(EV_CLOSE, 0, 0); }
    void QueueFocus(int focused) { Push(EV_FOCUS, focused, 0); }
    void QueueIconify(int iconified) { Push(EV_ICONIFY, iconified, 0); }
    void QueueTouches(const GLFWTouch* touches, int count)
    {
        WY_ASSERT(count >= 0 && count <= GLFW_MAX_TOUCH);
        // Taken before Push advances the count, so it equals the index the event is about to get:
        // with three events queued, both use slot 3.
        int slot = g_EventCount;
        Push(EV_TOUCH, slot, count);
        // An empty set is allowed and delivers a count of 0; touches is not read then.
        if (count > 0)
            memcpy(g_TouchSets[slot], touches, sizeof(GLFWTouch) * (size_t)count);
    }
    // During delivery this counts only what callbacks have added, since the batch being delivered
    // has already left the queue.
    int PendingEvents() { return g_EventCount; }
}
