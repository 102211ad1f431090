// The X11 backend on the test display (Xvfb with Mesa's software renderer):
// a real window and GL context, pixels read back, and events sent to the
// window through the server. Plus the key map and config choice, headless.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <vector>

#include <X11/Xlib.h>
#include <GL/gl.h>

#include "glfw/glfw.h"
#include "glfw/glfw_backend.h"
#include "glfw/glfw_x11.h"
#include "wytest/gl_driver.h"

namespace
{
    std::vector<std::pair<int, int>> g_Keys, g_Chars, g_Buttons;
    int g_Width, g_Height, g_Focus = -1, g_CloseCalls;

    void OnKey(int k, int a) { g_Keys.push_back({k, a}); }
    void OnChar(int c, int a) { g_Chars.push_back({c, a}); }
    void OnButton(int b, int a) { g_Buttons.push_back({b, a}); }
    void OnSize(int w, int h) { g_Width = w; g_Height = h; }
    void OnFocus(int f) { g_Focus = f; }
    int OnClose() { ++g_CloseCalls; return 1; }
    std::vector<int> g_Wheel;
    void OnWheel(int p) { g_Wheel.push_back(p); }

    Display* Dpy() { return (Display*)wyGlfwX11::GetDisplay(); }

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

    class GlfwX11 : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!getenv("DISPLAY"))
                GTEST_SKIP() << "needs the X display of scripts/test";
            g_Keys.clear(); g_Chars.clear(); g_Buttons.clear(); g_Wheel.clear();
            g_Width = g_Height = 0; g_Focus = -1; g_CloseCalls = 0;
            wyGlfw::SetBackend(wyGlfw::GetX11Backend());
            ASSERT_EQ(1, glfwInit());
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
    EXPECT_EQ(2, wyGlfwX11::ChooseClosestConfig(&want, configs, 4));
    want.m_Samples = 4;
    EXPECT_EQ(1, wyGlfwX11::ChooseClosestConfig(&want, configs, 4));
    D small = {5, 5, 5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, wyGlfwX11::ChooseClosestConfig(&small, configs, 4));
    EXPECT_EQ(-1, wyGlfwX11::ChooseClosestConfig(&small, configs, 0));
}

TEST_F(GlfwX11, ContextClearsAndReadsBackAPixel)
{
    int major = 0, minor = 0;
    glfwGetGLVersion(&major, &minor, 0);
    EXPECT_TRUE(major > 2 || (major == 2 && minor >= 1)) << major << "." << minor;
    EXPECT_GE(glfwGetWindowParam(GLFW_DEPTH_BITS), 24);
    EXPECT_GE(glfwGetWindowParam(GLFW_RED_BITS), 8);
    EXPECT_NE(nullptr, glfwGetProcAddress("glClear"));
    glViewport(0, 0, 64, 48);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(255, px[0]);
    EXPECT_EQ(0, px[1]);
    EXPECT_EQ(0, px[2]);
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
    EXPECT_EQ('a', g_Chars[0].first);
    // Server auto-repeat: release and press with one timestamp stay a held key.
    SendKey(KeyRelease, 38, 200);
    SendKey(KeyPress, 38, 200);
    SendKey(KeyPress, 50, 300); // left shift, as a marker that the rest arrived
    ASSERT_TRUE(PollUntil([] { return glfwGetKey(GLFW_KEY_LSHIFT) == 1; }));
    EXPECT_EQ(1, glfwGetKey('A'));
    EXPECT_EQ(2u, g_Keys.size());
    EXPECT_EQ(1u, g_Chars.size()); // the repeat was dropped
    SendKey(KeyRelease, 38, 400);
    ASSERT_TRUE(PollUntil([] { return glfwGetKey('A') == 0; }));
    // With the super modifier the key is reported but types no character.
    SendKey(KeyPress, 24, 500, Mod4Mask);
    ASSERT_TRUE(PollUntil([] { return glfwGetKey('Q') == 1; }));
    EXPECT_EQ(1u, g_Chars.size());
    // Focus loss releases the held shift.
    XEvent ev = {};
    ev.xfocus.type = FocusOut;
    ev.xfocus.mode = NotifyNormal;
    ev.xfocus.detail = NotifyNonlinear;
    glfwSetWindowFocusCallback(OnFocus);
    Send(&ev, FocusChangeMask);
    ASSERT_TRUE(PollUntil([] { return g_Focus == 0; }));
    EXPECT_EQ(0, glfwGetKey(GLFW_KEY_LSHIFT));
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
    ASSERT_TRUE(PollUntil([] { return g_Wheel.size() == 4; }));
    EXPECT_EQ(1, g_Wheel[2] - g_Wheel[1]);
    EXPECT_EQ(-1, g_Wheel[3] - g_Wheel[2]);
    EXPECT_EQ(g_Wheel[3], glfwGetMouseWheel());
    SendButton(ButtonRelease, Button3, 5, 6);
    ASSERT_TRUE(PollUntil([] { return glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT) == 0; }));
    EXPECT_EQ(2u, g_Buttons.size());

    XWarpPointer(Dpy(), None, wyGlfwX11::GetWindow(), 0, 0, 0, 0, 20, 30);
    XSync(Dpy(), False);
    ASSERT_TRUE(PollUntil([] { int x, y; glfwGetMousePos(&x, &y); return x == 20 && y == 30; }));
}

TEST_F(GlfwX11, ResizeAndCloseRequest)
{
    glfwSetWindowSizeCallback(OnSize);
    EXPECT_EQ(64, g_Width);
    glfwSetWindowSize(80, 60);
    EXPECT_EQ(80, g_Width);
    EXPECT_EQ(60, g_Height);
    XWindowAttributes attr;
    ASSERT_NE(0, XGetWindowAttributes(Dpy(), wyGlfwX11::GetWindow(), &attr));
    EXPECT_EQ(80, attr.width);
    EXPECT_EQ(60, attr.height);

    glfwSetWindowCloseCallback(OnClose);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.message_type = XInternAtom(Dpy(), "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(Dpy(), "WM_DELETE_WINDOW", False);
    Send(&ev, NoEventMask);
    ASSERT_TRUE(PollUntil([] { return glfwGetWindowParam(GLFW_OPENED) == 0; }));
    EXPECT_EQ(1, g_CloseCalls);
    EXPECT_EQ(0ul, wyGlfwX11::GetWindow());
    // The window opens again after a close.
    ASSERT_EQ(1, glfwOpenWindow(32, 32, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
}

TEST_F(GlfwX11, NewerContextThanTheEngineUsesIsRefused)
{
    glfwCloseWindow();
    glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 3);
    glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, 2);
    glfwOpenWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    EXPECT_EQ(0, glfwOpenWindow(32, 32, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
}
