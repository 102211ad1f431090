// Input state machine: keys, characters, mouse buttons, pointer, wheel,
// marked text, focus loss, switches and touches, driven by the fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glfw/glfw.h"
#include "glfw/glfw_fake.h"

namespace
{
    std::vector<std::pair<int, int>> g_Keys, g_Chars, g_Buttons, g_Positions;
    std::vector<int> g_Wheel;
    std::string g_Marked;

    void OnKey(int key, int action) { g_Keys.push_back({key, action}); }
    void OnChar(int c, int action) { g_Chars.push_back({c, action}); }
    void OnButton(int b, int action) { g_Buttons.push_back({b, action}); }
    void OnPos(int x, int y) { g_Positions.push_back({x, y}); }
    void OnWheel(int p) { g_Wheel.push_back(p); }
    void OnMarked(const char* text) { g_Marked = text; }

    class GlfwInput : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            g_Keys.clear(); g_Chars.clear(); g_Buttons.clear(); g_Positions.clear(); g_Wheel.clear(); g_Marked.clear();
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            ASSERT_EQ(1, glfwInit());
            ASSERT_EQ(1, glfwOpenWindow(200, 100, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
            ASSERT_EQ(1, glfwSetKeyCallback(OnKey));
            ASSERT_EQ(1, glfwSetCharCallback(OnChar));
            ASSERT_EQ(1, glfwSetMouseButtonCallback(OnButton));
            ASSERT_EQ(1, glfwSetMarkedTextCallback(OnMarked));
        }
        void TearDown() override { glfwTerminate(); }
    };
}

TEST_F(GlfwInput, KeysPressReleaseAndIgnoreOutOfRange)
{
    wyGlfwFake::QueueKey(GLFW_KEY_LSHIFT, GLFW_PRESS);
    wyGlfwFake::QueueKey(327, GLFW_PRESS);
    wyGlfwFake::QueueKey(-1, GLFW_PRESS);
    wyGlfwFake::QueueKey('Q', GLFW_RELEASE); // release of a key not held: ignored
    glfwPollEvents();
    EXPECT_EQ(1, glfwGetKey(GLFW_KEY_LSHIFT));
    EXPECT_EQ(0, glfwGetKey(327));
    ASSERT_EQ(1u, g_Keys.size());
    wyGlfwFake::QueueKey(GLFW_KEY_LSHIFT, GLFW_RELEASE);
    glfwPollEvents();
    EXPECT_EQ(0, glfwGetKey(GLFW_KEY_LSHIFT));
    ASSERT_EQ(2u, g_Keys.size());
    EXPECT_EQ(std::make_pair(GLFW_KEY_LSHIFT, GLFW_RELEASE), g_Keys[1]);
}

TEST_F(GlfwInput, StickyKeysReadOnceAfterRelease)
{
    glfwEnable(GLFW_STICKY_KEYS);
    wyGlfwFake::QueueKey('A', GLFW_PRESS);
    wyGlfwFake::QueueKey('A', GLFW_RELEASE);
    wyGlfwFake::QueueKey('S', GLFW_PRESS);
    wyGlfwFake::QueueKey('S', GLFW_RELEASE);
    glfwPollEvents();
    EXPECT_EQ(1, glfwGetKey('A'));
    EXPECT_EQ(0, glfwGetKey('A'));
    // Turning stickiness off forgets the pending release.
    glfwDisable(GLFW_STICKY_KEYS);
    EXPECT_EQ(0, glfwGetKey('S'));
    wyGlfwFake::QueueKey('A', GLFW_PRESS);
    wyGlfwFake::QueueKey('A', GLFW_RELEASE);
    glfwPollEvents();
    EXPECT_EQ(0, glfwGetKey('A'));
}

TEST_F(GlfwInput, KeyRepeatSwitchControlsRepeatedPresses)
{
    for (int repeat = 0; repeat < 2; ++repeat)
    {
        g_Keys.clear();
        if (repeat) glfwEnable(GLFW_KEY_REPEAT); else glfwDisable(GLFW_KEY_REPEAT);
        wyGlfwFake::QueueKey('W', GLFW_PRESS);
        wyGlfwFake::QueueKey('W', GLFW_PRESS);
        wyGlfwFake::QueueKey('W', GLFW_RELEASE);
        glfwPollEvents();
        EXPECT_EQ(repeat ? 3u : 2u, g_Keys.size()) << "repeat " << repeat;
    }
}

TEST_F(GlfwInput, CharactersFilterControlCodesAndDropRepeats)
{
    // Typed twice: two characters. Held (two presses, one release): one.
    wyGlfwFake::QueueChar('a', GLFW_PRESS);
    wyGlfwFake::QueueChar('a', GLFW_RELEASE);
    wyGlfwFake::QueueChar('a', GLFW_PRESS);
    wyGlfwFake::QueueChar('a', GLFW_RELEASE);
    wyGlfwFake::QueueChar('b', GLFW_PRESS);
    wyGlfwFake::QueueChar('b', GLFW_PRESS);
    wyGlfwFake::QueueChar('b', GLFW_RELEASE);
    const int dropped[] = {9, 127, 31, 150, 159};
    for (int c : dropped)
        wyGlfwFake::QueueChar(c, GLFW_PRESS);
    wyGlfwFake::QueueChar(233, GLFW_PRESS);
    glfwPollEvents();
    std::vector<std::pair<int, int>> want = {{'a', 1}, {'a', 1}, {'b', 1}, {233, 1}};
    EXPECT_EQ(want, g_Chars);
    g_Chars.clear();
    glfwEnable(GLFW_KEY_REPEAT);
    wyGlfwFake::QueueChar('c', GLFW_PRESS);
    wyGlfwFake::QueueChar('c', GLFW_PRESS);
    glfwPollEvents();
    EXPECT_EQ(2u, g_Chars.size());
}

TEST_F(GlfwInput, MouseButtonsAreStickyLikeKeys)
{
    wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    wyGlfwFake::QueueMouseButton(8, GLFW_PRESS);
    glfwPollEvents();
    EXPECT_EQ(1, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(0, glfwGetMouseButton(8));
    EXPECT_EQ(1u, g_Buttons.size());
    glfwEnable(GLFW_STICKY_MOUSE_BUTTONS);
    wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
    glfwPollEvents();
    EXPECT_EQ(1, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(0, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(2u, g_Buttons.size());
}

TEST_F(GlfwInput, LosingFocusReleasesHeldKeysAndButtons)
{
    glfwEnable(GLFW_STICKY_KEYS);
    wyGlfwFake::QueueKey('D', GLFW_PRESS);
    wyGlfwFake::QueueKey(GLFW_KEY_UP, GLFW_PRESS);
    wyGlfwFake::QueueMouseButton(0, GLFW_PRESS);
    wyGlfwFake::QueueFocus(0);
    glfwPollEvents();
    std::vector<std::pair<int, int>> want = {{'D', 1}, {GLFW_KEY_UP, 1}, {'D', 0}, {GLFW_KEY_UP, 0}};
    EXPECT_EQ(want, g_Keys);
    ASSERT_EQ(2u, g_Buttons.size());
    EXPECT_EQ(std::make_pair(0, 0), g_Buttons[1]);
    EXPECT_EQ(1, glfwGetKey('D')); // sticky: read once
    EXPECT_EQ(0, glfwGetKey('D'));
}

TEST_F(GlfwInput, PointerAbsoluteRelativeAndLockedCursor)
{
    ASSERT_EQ(1, glfwSetMousePosCallback(OnPos));
    ASSERT_EQ(1u, g_Positions.size()); // called at once
    wyGlfwFake::QueueMousePos(10, 20);
    glfwPollEvents();
    int x = 0, y = 0;
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(10, x);
    EXPECT_EQ(20, y);

    const wyGlfwFake::State* s = wyGlfwFake::Get();
    int moves = s->m_CursorMoves;
    glfwSetMousePos(10, 20); // unchanged: no system call
    EXPECT_EQ(moves, s->m_CursorMoves);
    glfwSetMousePos(30, 40);
    EXPECT_EQ(moves + 1, s->m_CursorMoves);
    EXPECT_EQ(30, s->m_CursorX);

    glfwDisable(GLFW_MOUSE_CURSOR);
    EXPECT_EQ(1, s->m_CursorHidden);
    EXPECT_EQ(100, s->m_CursorX);
    EXPECT_EQ(50, s->m_CursorY);
    moves = s->m_CursorMoves;
    glfwSetMousePos(1, 1); // locked: stored only
    EXPECT_EQ(moves, s->m_CursorMoves);
    wyGlfwFake::QueueMouseMove(5, -2);
    glfwPollEvents();
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(6, x);
    EXPECT_EQ(-1, y);

    g_Positions.clear();
    glfwEnable(GLFW_MOUSE_CURSOR);
    EXPECT_EQ(0, s->m_CursorHidden);
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(100, x);
    EXPECT_EQ(50, y);
    ASSERT_EQ(1u, g_Positions.size());
    EXPECT_EQ(std::make_pair(100, 50), g_Positions[0]);
    // Relative movement without the lock is not the window system's way: ignored.
    wyGlfwFake::QueueMouseMove(5, 5);
    glfwPollEvents();
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(100, x);
}

TEST_F(GlfwInput, WheelRoundsTheRunningTotalWhichSurvivesSetAndReopen)
{
    ASSERT_EQ(1, glfwSetMouseWheelCallback(OnWheel));
    wyGlfwFake::QueueWheel(0.4);
    wyGlfwFake::QueueWheel(0.4);
    wyGlfwFake::QueueWheel(-3.0);
    glfwPollEvents();
    // The immediate call (0), then the total 0.4, 0.8, -2.2 rounded.
    EXPECT_EQ((std::vector<int>{0, 0, 1, -2}), g_Wheel);
    glfwSetMouseWheel(10);
    EXPECT_EQ(10, glfwGetMouseWheel());
    wyGlfwFake::QueueWheel(1.0);
    glfwPollEvents();
    EXPECT_EQ(-1, glfwGetMouseWheel()); // from the total -2.2 + 1
    glfwCloseWindow();
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    EXPECT_EQ(0, glfwGetMouseWheel());
    wyGlfwFake::QueueWheel(0.0);
    glfwPollEvents();
    EXPECT_EQ(-1, glfwGetMouseWheel());
}

TEST_F(GlfwInput, MarkedTextReachesItsCallback)
{
    wyGlfwFake::QueueMarkedText("ka");
    glfwPollEvents();
    EXPECT_EQ("ka", g_Marked);
}

TEST_F(GlfwInput, OpeningClearsInputStateAndCallbacks)
{
    wyGlfwFake::QueueKey('Z', GLFW_PRESS);
    glfwPollEvents();
    glfwCloseWindow();
    EXPECT_EQ(0, glfwSetKeyCallback(OnKey)); // no window
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    EXPECT_EQ(0, glfwGetKey('Z'));
    g_Keys.clear();
    wyGlfwFake::QueueKey('Z', GLFW_PRESS);
    glfwPollEvents();
    EXPECT_TRUE(g_Keys.empty());
}

TEST_F(GlfwInput, DesktopHasNoTouchesOrAcceleration)
{
    GLFWTouch touches[GLFW_MAX_TOUCH];
    int count = -1;
    EXPECT_EQ(1, glfwGetTouch(touches, GLFW_MAX_TOUCH, &count));
    EXPECT_EQ(0, count);
    float ax = 7.0f;
    EXPECT_EQ(0, glfwGetAcceleration(&ax, &ax, &ax));
    EXPECT_EQ(7.0f, ax);
}

namespace
{
    int g_TouchCalls, g_TouchCallCount;
    void OnTouch(GLFWTouch*, int count) { ++g_TouchCalls; g_TouchCallCount = count; }
}

TEST_F(GlfwInput, TouchesAreStoredThenEndedOnesRetiredAndNewOnesAged)
{
    // phase: 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled
    const GLFWTouch set[] = {
        {1, 0, 10, 11, 0, 0, 0}, {1, 1, 20, 21, 1, 1, 0}, {2, 3, 30, 31, 0, 0, 0}, {1, 4, 40, 41, 0, 0, 0},
        {1, 2, 50, 51, 0, 0, 0},
    };
    ASSERT_EQ(1, glfwSetTouchCallback(OnTouch));
    EXPECT_EQ(1, g_TouchCalls); // called at once with what is stored
    EXPECT_EQ(0, g_TouchCallCount);
    wyGlfwFake::QueueTouches(set, 5);
    glfwPollEvents();
    EXPECT_EQ(2, g_TouchCalls);
    EXPECT_EQ(5, g_TouchCallCount);

    GLFWTouch out[GLFW_MAX_TOUCH];
    int count = 0;
    ASSERT_EQ(1, glfwGetTouch(out, 2, &count)); // fewer than stored: the rest still retire
    EXPECT_EQ(2, count);
    EXPECT_EQ(10, out[0].m_X);
    EXPECT_EQ(0, out[0].m_Phase);
    ASSERT_EQ(1, glfwGetTouch(out, GLFW_MAX_TOUCH, &count));
    ASSERT_EQ(3, count); // ended and cancelled gone, order kept
    const int phases[] = {2, 1, 2}, xs[] = {10, 20, 50};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(phases[i], out[i].m_Phase) << i;
        EXPECT_EQ(xs[i], out[i].m_X) << i;
    }

    // A set larger than the layer holds keeps the first eleven.
    GLFWTouch many[GLFW_MAX_TOUCH];
    for (int i = 0; i < GLFW_MAX_TOUCH; ++i)
        many[i] = GLFWTouch{1, 2, i, i, 0, 0, 0};
    wyGlfwFake::QueueTouches(many, GLFW_MAX_TOUCH);
    glfwPollEvents();
    ASSERT_EQ(1, glfwGetTouch(out, GLFW_MAX_TOUCH, &count));
    EXPECT_EQ(GLFW_MAX_TOUCH, count);
    EXPECT_EQ(GLFW_MAX_TOUCH - 1, out[GLFW_MAX_TOUCH - 1].m_X);
}
