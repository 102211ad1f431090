// The X11 backend on the test display (Xvfb with Mesa's software renderer):
// a real window and GL context, pixels read back, and events sent to the
// window through the server. Plus the key map and config choice, headless.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <GL/gl.h>
#include <string>

#include "glfw/glfw.h"
#include "glfw/glfw_backend.h"
#include "glfw/glfw_x11.h"
#include <wytest_gl/gl_driver.h>

namespace
{
    // Each entry is a (code, action) pair in order of arrival, so tests can check the order of
    // events as well as their number.
    std::vector<std::pair<int, int>> g_Keys, g_Chars, g_Buttons;
    // g_Focus starts at -1, which no focus event reports, so "not called yet" differs from "focus
    // lost" (0).
    int g_Width, g_Height, g_Focus = -1, g_CloseCalls;

    void OnKey(int k, int a) { g_Keys.push_back({k, a}); }
    void OnChar(int c, int a) { g_Chars.push_back({c, a}); }
    void OnButton(int b, int a) { g_Buttons.push_back({b, a}); }
    void OnSize(int w, int h) { g_Width = w; g_Height = h; }
    void OnFocus(int f) { g_Focus = f; }
    int OnClose() { ++g_CloseCalls; return 1; }
    std::vector<int> g_Wheel;
    void OnWheel(int p) { g_Wheel.push_back(p); }

    // The backend's own connection. Events sent here come back through the same queue that
    // glfwPollEvents reads.
    Display* Dpy() { return (Display*)wyGlfwX11::GetDisplay(); }

    // Sends an event through the server to the backend's window. The XSync waits until the server
    // has handled it, so events reach the client in the order of the calls; False keeps the events
    // already queued.
    void Send(XEvent* ev, long mask)
    {
        ev->xany.display = Dpy();
        ev->xany.window = wyGlfwX11::GetWindow();
        ev->xany.send_event = True;
        XSendEvent(Dpy(), wyGlfwX11::GetWindow(), False, mask, ev);
        XSync(Dpy(), False);
    }

    // Polls until pred holds, for at most about two seconds.
    template <typename Pred>
    bool PollUntil(Pred pred)
    {
        // 400 rounds of 5 ms make the two seconds. Polling comes before the check, so events that
        // are already waiting are seen in the first round without a sleep.
        for (int i = 0; i < 400; ++i)
        {
            glfwPollEvents();
            if (pred())
                return true;
            timespec ts = {0, 5000000};
            nanosleep(&ts, 0);
        }
        return false;
    }

    // The caller chooses the timestamp, which lets a test build exact cases such as a release and
    // a press at the same millisecond.
    void SendKey(int type, unsigned keycode, unsigned long time, unsigned state = 0)
    {
        XEvent ev = {};
        ev.xkey.type = type;
        ev.xkey.keycode = keycode;
        ev.xkey.state = state;
        ev.xkey.root = DefaultRootWindow(Dpy());
        ev.xkey.time = time;
        ev.xkey.same_screen = True;
        Send(&ev, type == KeyPress ? KeyPressMask : KeyReleaseMask);
    }

    void SendButton(int type, unsigned button, int x, int y)
    {
        XEvent ev = {};
        ev.xbutton.type = type;
        ev.xbutton.button = button;
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.same_screen = True;
        Send(&ev, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
    }

    // Gives each test a started layer and an open 64x48 window with a GL 2.1 context. Without
    // DISPLAY the test is skipped; gtest then leaves out the body but still runs TearDown, so
    // glfwTerminate is also called on a layer that was never started.
    class GlfwX11 : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!getenv("DISPLAY"))
                GTEST_SKIP() << "needs the X display of scripts/test";
            // The records are globals and would otherwise carry events over from the test before.
            g_Keys.clear(); g_Chars.clear(); g_Buttons.clear(); g_Wheel.clear();
            g_Width = g_Height = 0; g_Focus = -1; g_CloseCalls = 0;
            wyGlfw::SetBackend(wyGlfw::GetX11Backend());
            ASSERT_EQ(1, glfwInit());
            // Hints apply to the next open only, so they are set right before it.
            glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 2);
            glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, 1);
            ASSERT_EQ(1, glfwOpenWindow(64, 48, 8, 8, 8, 8, 24, 8, GLFW_WINDOW));
            wyTest::KeepGLDriverLoaded();
        }
        void TearDown() override
        {
            glfwTerminate();
            wyGlfw::SetBackend(0);
        }
    };
}

// An X keycode here is the evdev key code plus 8, so A (30) is 38 and Esc (1) is 9. The result
// depends on where the key sits and not on the keyboard layout.
TEST(GlfwX11Map, KeycodesMapByPositionAndUnknownCodesAreDropped)
{
    struct Case { unsigned keycode; int key; };
    const Case cases[] = {
        {9, GLFW_KEY_ESC}, {38, 'A'}, {24, 'Q'}, {10, '1'}, {19, '0'}, {50, GLFW_KEY_LSHIFT}, {62, GLFW_KEY_RSHIFT},
        {66, GLFW_KEY_CAPS_LOCK}, {36, GLFW_KEY_ENTER}, {65, GLFW_KEY_SPACE}, {67, GLFW_KEY_F1}, {96, GLFW_KEY_F12},
        {111, GLFW_KEY_UP}, {116, GLFW_KEY_DOWN}, {90, GLFW_KEY_KP_0}, {81, GLFW_KEY_KP_0 + 9}, {104, GLFW_KEY_KP_ENTER},
        {133, GLFW_KEY_LSUPER}, {191, GLFW_KEY_F13}, {59, ','}, {49, '`'},
        {0, -1}, {7, -1}, {94, -1}, {255, -1}, {100000, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, wyGlfwX11::MapKeycode(c.keycode)) << c.keycode;
}

TEST(GlfwX11Map, ClosestConfigPrefersEnoughBitsThenFewestExtra)
{
    typedef wyGlfwX11::ConfigDesc D;
    const D configs[] = {
        {8, 8, 8, 0, 16, 0, 0, 0, 0, 0},  // too little depth
        {8, 8, 8, 8, 24, 8, 64, 0, 0, 4}, // everything, with extras
        {8, 8, 8, 8, 24, 8, 0, 0, 0, 0},  // exactly
        {10, 10, 10, 2, 24, 8, 0, 0, 0, 0},
    };
    D want = {8, 8, 8, 8, 24, 8, 0, 0, 0, 0};
    // Configs 1 and 2 both have enough of everything and 2 has nothing to spare. Config 3 has more
    // colour but only 2 of the 8 alpha bits.
    EXPECT_EQ(2, wyGlfwX11::ChooseClosestConfig(&want, configs, 4));
    want.m_Samples = 4;
    // With four samples wanted, config 1 is the only one that has enough, so its extras no longer
    // count against it.
    EXPECT_EQ(1, wyGlfwX11::ChooseClosestConfig(&want, configs, 4));
    D small = {5, 5, 5, 0, 0, 0, 0, 0, 0, 0};
    // All four satisfy the small request; config 0 goes least beyond it.
    EXPECT_EQ(0, wyGlfwX11::ChooseClosestConfig(&small, configs, 4));
    // With no configs to choose from the result is -1, so callers must check before using it as an
    // index.
    EXPECT_EQ(-1, wyGlfwX11::ChooseClosestConfig(&small, configs, 0));
}

TEST_F(GlfwX11, ContextClearsAndReadsBackAPixel)
{
    int major = 0, minor = 0;
    // The revision pointer may be null when it is not wanted.
    glfwGetGLVersion(&major, &minor, 0);
    EXPECT_TRUE(major > 2 || (major == 2 && minor >= 1)) << major << "." << minor;
    // The bits asked for are minimums, so a config with more is accepted.
    EXPECT_GE(glfwGetWindowParam(GLFW_DEPTH_BITS), 24);
    EXPECT_GE(glfwGetWindowParam(GLFW_RED_BITS), 8);
    EXPECT_NE(nullptr, glfwGetProcAddress("glClear"));
    glViewport(0, 0, 64, 48);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {0, 0, 0, 0};
    // The pixel is read before the swap, since the contents of the back buffer are undefined
    // afterwards.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(255, px[0]);
    EXPECT_EQ(0, px[1]);
    EXPECT_EQ(0, px[2]);
    // GL keeps an error until it is asked for, so this one check covers all the calls above.
    EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
    glfwSwapInterval(0);
    glfwSwapBuffers();
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    EXPECT_EQ(64, w);
    EXPECT_EQ(48, h);
}

TEST_F(GlfwX11, KeyEventsReachStateAndCallbacks)
{
    ASSERT_EQ(1, glfwSetKeyCallback(OnKey));
    ASSERT_EQ(1, glfwSetCharCallback(OnChar));
    SendKey(KeyPress, 38, 100); // the A key
    ASSERT_TRUE(PollUntil([] { return glfwGetKey('A') == 1; }));
    ASSERT_EQ(1u, g_Keys.size());
    EXPECT_EQ(std::make_pair((int)'A', 1), g_Keys[0]);
    ASSERT_EQ(1u, g_Chars.size());
    // The key is reported as 'A' for its position, while the character is a lower-case 'a' because
    // no shift was in the event's state.
    EXPECT_EQ('a', g_Chars[0].first);
    // Server auto-repeat, made detectable: presses alone keep it a held key.
    SendKey(KeyPress, 38, 200);
    SendKey(KeyPress, 38, 250);
    // Events arrive in order, so once the shift shows as held, both repeats before it have been
    // handled.
    SendKey(KeyPress, 50, 300); // left shift, as a marker that the rest arrived
    ASSERT_TRUE(PollUntil([] { return glfwGetKey(GLFW_KEY_LSHIFT) == 1; }));
    EXPECT_EQ(1, glfwGetKey('A'));
    // One press of A and one of shift.
    EXPECT_EQ(2u, g_Keys.size());
    EXPECT_EQ(1u, g_Chars.size()); // the repeats were dropped
    // So a release and a press of one timestamp are two quick taps' own.
    SendKey(KeyRelease, 38, 400);
    // The same time as the release before it. Both events must count and must not be merged as an
    // auto-repeat.
    SendKey(KeyPress, 38, 400);
    SendKey(KeyRelease, 38, 450);
    ASSERT_TRUE(PollUntil([] { return glfwGetKey('A') == 0; }));
    // The first two, then release, press and release from the two taps.
    ASSERT_EQ(5u, g_Keys.size());
    EXPECT_EQ(std::make_pair((int)'A', 0), g_Keys[2]);
    EXPECT_EQ(std::make_pair((int)'A', 1), g_Keys[3]);
    EXPECT_EQ(std::make_pair((int)'A', 0), g_Keys[4]);
    EXPECT_EQ(2u, g_Chars.size()); // the second tap types again
    // With the super modifier the key is reported but types no character.
    SendKey(KeyPress, 24, 500, Mod4Mask);
    // Mod4 is the modifier bit usually tied to the super key. The key state changes, but the
    // character count below stays at 2.
    ASSERT_TRUE(PollUntil([] { return glfwGetKey('Q') == 1; }));
    EXPECT_EQ(2u, g_Chars.size());
    // Focus loss releases the held shift.
    XEvent ev = {};
    // An ordinary loss of focus to another window, not one caused by a grab.
    ev.xfocus.type = FocusOut;
    ev.xfocus.mode = NotifyNormal;
    ev.xfocus.detail = NotifyNonlinear;
    glfwSetWindowFocusCallback(OnFocus);
    Send(&ev, FocusChangeMask);
    ASSERT_TRUE(PollUntil([] { return g_Focus == 0; }));
    EXPECT_EQ(0, glfwGetKey(GLFW_KEY_LSHIFT));
    // Q is still held here as well, so this check depends on the shift's release being the last
    // one reported.
    EXPECT_EQ(std::make_pair(GLFW_KEY_LSHIFT, 0), g_Keys.back());
}

TEST_F(GlfwX11, MouseButtonsWheelAndPointer)
{
    ASSERT_EQ(1, glfwSetMouseButtonCallback(OnButton));
    SendButton(ButtonPress, Button3, 5, 6);
    ASSERT_TRUE(PollUntil([] { return glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT) == 1; }));
    // The wheel's running total carries over from earlier windows: compare steps.
    ASSERT_EQ(1, glfwSetMouseWheelCallback(OnWheel));
    SendButton(ButtonPress, Button4, 5, 6);
    SendButton(ButtonRelease, Button4, 5, 6);
    SendButton(ButtonPress, Button4, 5, 6);
    SendButton(ButtonPress, Button5, 5, 6);
    // Four entries from three steps: setting the callback reports the current total at once, then
    // come up, up and down. The release of Button4 adds nothing.
    ASSERT_TRUE(PollUntil([] { return g_Wheel.size() == 4; }));
    EXPECT_EQ(1, g_Wheel[2] - g_Wheel[1]);
    EXPECT_EQ(-1, g_Wheel[3] - g_Wheel[2]);
    EXPECT_EQ(g_Wheel[3], glfwGetMouseWheel());
    SendButton(ButtonRelease, Button3, 5, 6);
    ASSERT_TRUE(PollUntil([] { return glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT) == 0; }));
    // Only the right button's press and release are in the list. Wheel steps arrive from X as
    // buttons 4 and 5 but are not reported as buttons.
    EXPECT_EQ(2u, g_Buttons.size());

    // With no source window given, the pointer is moved to (20, 30) relative to the target
    // window's corner.
    XWarpPointer(Dpy(), None, wyGlfwX11::GetWindow(), 0, 0, 0, 0, 20, 30);
    XSync(Dpy(), False);
    ASSERT_TRUE(PollUntil([] { int x, y; glfwGetMousePos(&x, &y); return x == 20 && y == 30; }));
}

TEST_F(GlfwX11, ResizeAndCloseRequest)
{
    glfwSetWindowSizeCallback(OnSize);
    EXPECT_EQ(64, g_Width);
    glfwSetWindowSize(80, 60);
    // The new size is already reported when glfwSetWindowSize returns, without a poll.
    EXPECT_EQ(80, g_Width);
    EXPECT_EQ(60, g_Height);
    XWindowAttributes attr;
    // Asks the server itself, so the resize is shown to be real and not just noted in the layer.
    ASSERT_NE(0, XGetWindowAttributes(Dpy(), wyGlfwX11::GetWindow(), &attr));
    EXPECT_EQ(80, attr.width);
    EXPECT_EQ(60, attr.height);

    glfwSetWindowCloseCallback(OnClose);
    // The message a window manager sends when the user presses the close button: WM_PROTOCOLS as
    // the type, WM_DELETE_WINDOW as the first value.
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.message_type = XInternAtom(Dpy(), "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(Dpy(), "WM_DELETE_WINDOW", False);
    // With an empty mask the server delivers the event to the client that created the window.
    Send(&ev, NoEventMask);
    ASSERT_TRUE(PollUntil([] { return glfwGetWindowParam(GLFW_OPENED) == 0; }));
    EXPECT_EQ(1, g_CloseCalls);
    EXPECT_EQ(0ul, wyGlfwX11::GetWindow());
    // The window opens again after a close.
    ASSERT_EQ(1, glfwOpenWindow(32, 32, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
}

TEST_F(GlfwX11, NewerContextThanTheEngineUsesIsRefused)
{
    // The fixture's window has to go first, or the open below would be refused just because a
    // window exists.
    glfwCloseWindow();
    // A core profile is a valid request from 3.2 on, so this differs from the impossible versions
    // in the window tests.
    glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 3);
    glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, 2);
    glfwOpenWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    EXPECT_EQ(0, glfwOpenWindow(32, 32, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
}

// The search starts with the first mode and moves to a later one only if that is large enough and
// nearer to the request. The first mode is therefore also the answer when nothing fits, as with
// 640x480 for 4000x3000. An empty list gives -1.
TEST(GlfwX11Map, FullscreenModeIsTheNearestAtLeastAsLargeAfterTheFirst)
{
    struct Case
    {
        // Widths and heights are parallel lists: the first case holds the modes 1280x800 and
        // 1024x768.
        std::vector<int> m_W, m_H;
        int m_AskW, m_AskH, m_Want;
    };
    const Case cases[] = {
        {{1280, 1024}, {800, 768}, 1000, 700, 1},            // the first mode is only the start
        {{1024, 1280}, {768, 800}, 1000, 700, 0},
        {{1280, 800}, {800, 600}, 1000, 700, 0},             // nothing later is large enough
        {{640, 1920, 1280}, {480, 1080, 720}, 1280, 720, 2}, // an exact fit
        {{640}, {480}, 4000, 3000, 0},
        {{}, {}, 640, 480, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Want, wyGlfwX11::ChooseMode(c.m_W.data(), c.m_H.data(), (int)c.m_W.size(), c.m_AskW, c.m_AskH))
            << c.m_AskW << "x" << c.m_AskH;
}

namespace
{
    // Drives the test display from its own connection, as another program
    // (a user at the keyboard, the desktop) would: real input through XTest.
    class GlfwX11Driven : public GlfwX11
    {
    protected:
        void SetUp() override
        {
            GlfwX11::SetUp();
            // A skip or failed assertion in the base SetUp only returns from that function, so it
            // has to be checked here before the window is used.
            if (IsSkipped() || HasFatalFailure())
                return;
            m_Driver = XOpenDisplay(0);
            ASSERT_NE(nullptr, m_Driver);
            int ev, err, major, minor;
            ASSERT_TRUE(XTestQueryExtension(m_Driver, &ev, &err, &major, &minor));
            glfwSetKeyCallback(OnKey);
            glfwSetCharCallback(OnChar);
            // Keys faked through XTest go to the window that has the input focus, so the test
            // window is given it first.
            XSetInputFocus(m_Driver, wyGlfwX11::GetWindow(), RevertToPointerRoot, CurrentTime);
            XSync(m_Driver, False);
        }
        void TearDown() override
        {
            // Null when SetUp was skipped or stopped early.
            if (m_Driver)
            {
                if (m_Remapped)
                {
                    // The keyboard map belongs to the server, so it must be restored before the
                    // connection closes or later tests would get the changed key.
                    XChangeKeyboardMapping(m_Driver, m_RemapCode, m_SymsPerCode, m_SavedSyms.data(), 1);
                    XSync(m_Driver, False);
                }
                XCloseDisplay(m_Driver);
            }
            GlfwX11::TearDown();
        }

        void Key(unsigned code, bool down)
        {
            XTestFakeKeyEvent(m_Driver, code, down ? True : False, CurrentTime);
            XSync(m_Driver, False);
        }

        // Makes keycode type the given keysym until the test ends.
        void Remap(unsigned code, KeySym sym)
        {
            int min_code, max_code;
            XDisplayKeycodes(m_Driver, &min_code, &max_code);
            // The display outlives the test: keep the first mapping to put back.
            KeySym* map = XGetKeyboardMapping(m_Driver, (KeyCode)code, 1, &m_SymsPerCode);
            // Only the first call saves the mapping; a second one would save the symbol this test
            // put there. There is one saved row and one m_RemapCode, so a test may remap only a
            // single keycode.
            if (!m_Remapped)
                m_SavedSyms.assign(map, map + m_SymsPerCode);
            XFree(map);
            // Fills every column, so the key types the same symbol whatever modifier is active.
            std::vector<KeySym> syms((size_t)m_SymsPerCode, sym);
            XChangeKeyboardMapping(m_Driver, (int)code, m_SymsPerCode, syms.data(), 1);
            XSync(m_Driver, False);
            m_Remapped = true;
            m_RemapCode = (int)code;
        }

        Display* m_Driver = nullptr;
        bool m_Remapped = false;
        int m_RemapCode = 0, m_SymsPerCode = 0;
        std::vector<KeySym> m_SavedSyms;
    };

    // Lets a test choose the callback's answer. The fixture does not reset it, so a test that
    // changes it must put back 1.
    int g_CloseAnswer = 1;
    int OnCloseAnswer() { ++g_CloseCalls; return g_CloseAnswer; }
}

TEST_F(GlfwX11Driven, RealKeysTypeOneCharacterPerPressAndReleaseIt)
{
    glfwDisable(GLFW_KEY_REPEAT);
    // Looks the key up in the display's own map. A result of 0 would mean that no key types this
    // symbol.
    unsigned a = XKeysymToKeycode(m_Driver, XK_a);
    ASSERT_NE(0u, a);
    Key(a, true);
    ASSERT_TRUE(PollUntil([] { return glfwGetKey('A') == 1; }));
    ASSERT_EQ(1u, g_Chars.size());
    EXPECT_EQ(std::make_pair((int)'a', 1), g_Chars[0]);
    Key(a, false);
    ASSERT_TRUE(PollUntil([] { return glfwGetKey('A') == 0; }));
    // The release ends the key but adds no entry to the character list.
    EXPECT_EQ(1u, g_Chars.size());
    // "aa" with key repeat off: the character release each key release sends
    // clears the repeat detection, so the second 'a' is typed too.
    Key(a, true);
    Key(a, false);
    Key(a, true);
    Key(a, false);
    ASSERT_TRUE(PollUntil([] { return g_Chars.size() == 3; }));
    for (auto& c : g_Chars)
        EXPECT_EQ(std::make_pair((int)'a', 1), c);
    EXPECT_EQ(std::make_pair((int)'A', 0), g_Keys.back());
    // Three taps in all, each with a press and a release.
    EXPECT_EQ(6u, g_Keys.size());
}

// Taps sent in one burst share the server's millisecond, as a fast typist's
// or a tool's do: each still reaches the callbacks, and sticky reads give
// every one pressed, then released.
TEST_F(GlfwX11Driven, TenTapsInOneBurstAreTenPressesAndReleases)
{
    glfwEnable(GLFW_STICKY_KEYS);
    glfwEnable(GLFW_STICKY_MOUSE_BUTTONS);
    glfwSetMouseButtonCallback(OnButton);
    // Button events go to the window under the pointer, so it is moved inside first.
    XWarpPointer(m_Driver, None, wyGlfwX11::GetWindow(), 0, 0, 0, 0, 10, 10);
    XSync(m_Driver, False);
    unsigned space = XKeysymToKeycode(m_Driver, XK_space);
    ASSERT_NE(0u, space);
    // No sync between the taps: they stay buffered in the connection and go out together.
    for (int i = 0; i < 10; ++i)
    {
        XTestFakeKeyEvent(m_Driver, space, True, CurrentTime);
        XTestFakeKeyEvent(m_Driver, space, False, CurrentTime);
    }
    for (int i = 0; i < 10; ++i)
    {
        XTestFakeButtonEvent(m_Driver, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_Driver, 1, False, CurrentTime);
    }
    XSync(m_Driver, False);
    // Waits on the callback lists and not on glfwGetKey, because in sticky mode a read uses up a
    // stored press and would spoil the count below.
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() >= 20 && g_Buttons.size() >= 20; }))
        << g_Keys.size() << " key and " << g_Buttons.size() << " button events";
    std::vector<std::pair<int, int>> keys, buttons;
    std::vector<int> key_reads, button_reads;
    for (int i = 0; i < 10; ++i)
    {
        keys.push_back({GLFW_KEY_SPACE, 1});
        keys.push_back({GLFW_KEY_SPACE, 0});
        buttons.push_back({GLFW_MOUSE_BUTTON_LEFT, 1});
        buttons.push_back({GLFW_MOUSE_BUTTON_LEFT, 0});
    }
    EXPECT_EQ(keys, g_Keys);
    EXPECT_EQ(buttons, g_Buttons);
    // Ten taps need 20 reads, alternating 1 and 0. The 21st must be 0, which shows that nothing is
    // left over.
    for (int i = 0; i < 21; ++i)
    {
        key_reads.push_back(glfwGetKey(GLFW_KEY_SPACE));
        button_reads.push_back(glfwGetMouseButton(GLFW_MOUSE_BUTTON_LEFT));
    }
    std::vector<int> want;
    for (int i = 0; i < 10; ++i)
    {
        want.push_back(1);
        want.push_back(0);
    }
    want.push_back(0);
    EXPECT_EQ(want, key_reads);
    EXPECT_EQ(want, button_reads);
}

TEST_F(GlfwX11Driven, CharactersAboveLatin1ArriveWhole)
{
    unsigned a = XKeysymToKeycode(m_Driver, XK_a);
    const unsigned long code_points[] = {0x263A, 0x20AC, 0x1F600};
    for (unsigned long cp : code_points)
    {
        // X writes a Unicode character as a keysym by adding 0x01000000: 0x20AC becomes
        // 0x010020AC, and the callback must get 0x20AC back. 0x1F600 does not fit in 16 bits and
        // must still arrive as one value.
        Remap(a, (KeySym)(0x01000000 + cp));
        g_Chars.clear();
        Key(a, true);
        Key(a, false);
        // Also waits for the release, so the next remap starts with the key up. The key still
        // counts as 'A', because its position has not changed.
        ASSERT_TRUE(PollUntil([] { return g_Chars.size() >= 1 && glfwGetKey('A') == 0; })) << std::hex << cp;
        ASSERT_EQ(1u, g_Chars.size()) << std::hex << cp;
        EXPECT_EQ(std::make_pair((int)cp, 1), g_Chars[0]) << std::hex << cp;
    }
}

TEST_F(GlfwX11Driven, CloseCallbackAnsweringZeroKeepsTheWindowOpen)
{
    g_CloseAnswer = 0;
    glfwSetWindowCloseCallback(OnCloseAnswer);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.message_type = XInternAtom(Dpy(), "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(Dpy(), "WM_DELETE_WINDOW", False);
    // Send would fill in the window, but this event goes out over the driver's connection and
    // needs it set by hand.
    ev.xclient.window = wyGlfwX11::GetWindow();
    XSendEvent(m_Driver, wyGlfwX11::GetWindow(), False, NoEventMask, &ev);
    XSync(m_Driver, False);
    ASSERT_TRUE(PollUntil([] { return g_CloseCalls == 1; }));
    // A few more polls, so that a close that was merely delayed would show up below.
    for (int i = 0; i < 5; ++i)
        glfwPollEvents();
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_OPENED));
    EXPECT_NE(0ul, wyGlfwX11::GetWindow());
    g_CloseAnswer = 1;
}

TEST_F(GlfwX11Driven, ResizeFromOutsideReachesTheSizeCallback)
{
    glfwSetWindowSizeCallback(OnSize);
    // The layer did not ask for this resize and learns of it only from the server's event, so the
    // callback needs polling.
    XResizeWindow(m_Driver, wyGlfwX11::GetWindow(), 120, 90);
    XSync(m_Driver, False);
    ASSERT_TRUE(PollUntil([] { return g_Width == 120 && g_Height == 90; }));
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    EXPECT_EQ(120, w);
    EXPECT_EQ(90, h);
}

TEST_F(GlfwX11Driven, Utf8TitleReadsBackFromNetWmName)
{
    // One character each of two, three and four UTF-8 bytes, which a conversion to Latin-1 could
    // not keep.
    const char* title = "Dragon \xC3\xBC \xE2\x98\xBA \xF0\x9F\x98\x80";
    glfwSetWindowTitle(title);
    Atom net_wm_name = XInternAtom(m_Driver, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(m_Driver, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length is counted in units of 32 bits, so 1024 allows 4096 bytes. Xlib hands over the
    // data only if the stored type is the one asked for.
    ASSERT_EQ(Success, XGetWindowProperty(m_Driver, wyGlfwX11::GetWindow(), net_wm_name, 0, 1024, False, utf8, &type,
                                          &format, &count, &after, &data));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(utf8, type);
    EXPECT_EQ(std::string(title), std::string((char*)data, count));
    XFree(data);
    // WM_NAME is set too, for window managers that read only it.
    XTextProperty wm_name;
    ASSERT_NE(0, XGetWMName(m_Driver, wyGlfwX11::GetWindow(), &wm_name));
    // Makes sure that there are enough bytes for the comparison that follows.
    ASSERT_GT(wm_name.nitems, 7u);
    // Only the ASCII start is compared, since the rest depends on the encoding used for WM_NAME.
    EXPECT_EQ(0, memcmp(wm_name.value, "Dragon ", 7));
    XFree(wm_name.value);
}

TEST_F(GlfwX11, DisplayDpiComesFromTheScreenSize)
{
    Display* dpy = Dpy();
    int screen = DefaultScreen(dpy);
    // The width in millimetres is the divisor below.
    ASSERT_GT(DisplayWidthMM(dpy, screen), 0);
    // Pixels per inch at 25.4 mm to the inch, rounded to the nearest whole number: 1280 pixels
    // over 325 mm give 100.04, so 100.
    int expected = (int)(DisplayWidth(dpy, screen) * 25.4 / DisplayWidthMM(dpy, screen) + 0.5);
    EXPECT_EQ(expected, glfwGetDisplayDpi());
    EXPECT_GT(glfwGetDisplayDpi(), 0);
}

TEST_F(GlfwX11, OpensAndClosesThreeTimesInOneProcess)
{
    for (int i = 0; i < 3; ++i)
    {
        // In the first round this closes the fixture's window, later the one from the round
        // before.
        glfwCloseWindow();
        EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
        EXPECT_EQ(0ul, wyGlfwX11::GetWindow());
        // The width differs each time, so a size left over from an earlier window would be
        // noticed.
        ASSERT_EQ(1, glfwOpenWindow(40 + i, 30, 8, 8, 8, 8, 24, 8, GLFW_WINDOW)) << i;
        int w = 0, h = 0;
        glfwGetWindowSize(&w, &h);
        EXPECT_EQ(40 + i, w);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        unsigned char px[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // Green read back shows that the new window's context is current and draws, not just that
        // the open returned 1.
        EXPECT_EQ(255, px[1]) << i;
        EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
    }
}
