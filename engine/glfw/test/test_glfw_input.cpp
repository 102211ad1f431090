// Input state machine: keys, characters, mouse buttons, pointer, wheel,
// marked text, focus loss, switches and touches, driven by the fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glfw/glfw.h"
#include "glfw/glfw_fake.h"

namespace
{
    // Records of what the callbacks received, kept at namespace scope because the callbacks are
    // plain function pointers with no user argument. A test queues events on the fake backend,
    // calls glfwPollEvents, which runs the callbacks, and then compares these lists or reads the
    // state back through the getters. Pairs hold key, character or button first and the action
    // second; positions hold x and y.
    std::vector<std::pair<int, int>> g_Keys, g_Chars, g_Buttons, g_Positions;
    std::vector<int> g_Wheel;
    std::string g_Marked;

    void OnKey(int key, int action) { g_Keys.push_back({key, action}); }
    void OnChar(int c, int action) { g_Chars.push_back({c, action}); }
    void OnButton(int b, int action) { g_Buttons.push_back({b, action}); }
    void OnPos(int x, int y) { g_Positions.push_back({x, y}); }
    void OnWheel(int p) { g_Wheel.push_back(p); }
    // Copies the characters, so a check made after the poll does not depend on how long the
    // pointer stays valid.
    void OnMarked(const char* text) { g_Marked = text; }

    // Gives each test a fresh fake backend and an open 200 by 100 window. The order in SetUp
    // matters: the backend is reset and chosen before glfwInit, and callbacks are set after the
    // window opens, since setting one without a window returns 0. Position, wheel and touch
    // callbacks are left to the tests that need them, because setting one calls it at once.
    class GlfwInput : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The lists outlive a test, so entries from the one before would upset the size
            // checks.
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
    // Four events were queued but only the shift press got through: 327 and -1 are outside the key
    // range, and Q was not down.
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
    // Both taps are complete before the first read, so without stickiness they would leave no
    // trace in glfwGetKey. The tap of S stays unread on purpose, to give the switch something to
    // forget.
    glfwPollEvents();
    EXPECT_EQ(1, glfwGetKey('A'));
    EXPECT_EQ(0, glfwGetKey('A'));
    // Turning stickiness off forgets the pending release.
    glfwDisable(GLFW_STICKY_KEYS);
    EXPECT_EQ(0, glfwGetKey('S'));
    wyGlfwFake::QueueKey('A', GLFW_PRESS);
    wyGlfwFake::QueueKey('A', GLFW_RELEASE);
    glfwPollEvents();
    // With the switch off, a press and release in one poll read as the final state, up.
    EXPECT_EQ(0, glfwGetKey('A'));
}

// While sticky, every press and release between two reads is read once, in
// order, for keys and mouse buttons alike; the state read last is the real one.
TEST_F(GlfwInput, StickyReadsKeepEveryTapBetweenTwoReads)
{
    const int P = GLFW_PRESS, R = GLFW_RELEASE;
    // Lets one table of cases run against keys and mouse buttons. The lambdas capture nothing, so
    // they convert to these function pointers.
    struct Device
    {
        const char* m_Name;
        int m_Switch;
        void (*m_Queue)(int action);
        int (*m_Read)();
    };
    const Device devices[] = {
        {"key", GLFW_STICKY_KEYS, [](int a) { wyGlfwFake::QueueKey('A', a); }, [] { return glfwGetKey('A'); }},
        {"button", GLFW_STICKY_MOUSE_BUTTONS, [](int a) { wyGlfwFake::QueueMouseButton(2, a); },
         [] { return glfwGetMouseButton(2); }},
    };
    // Builds n press and release pairs, with an optional last press: taps(2, false) gives P, R, P,
    // R.
    auto taps = [](int n, bool then_press) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
        {
            v.push_back(GLFW_PRESS);
            v.push_back(GLFW_RELEASE);
        }
        if (then_press)
            v.push_back(GLFW_PRESS);
        return v;
    };
    // Builds the expected reads, a 1 and a 0 for each tap, followed by the tail: reads(2, {0})
    // gives 1, 0, 1, 0, 0.
    auto reads = [](int taps, std::vector<int> tail) {
        std::vector<int> v;
        for (int i = 0; i < taps; ++i)
        {
            v.push_back(1);
            v.push_back(0);
        }
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    struct Case
    {
        const char* m_Name;
        bool m_Held;              // pressed and read before the events
        std::vector<int> m_Events; // in one poll
        std::vector<int> m_Reads;
    };
    // A repeated press of something already down adds no tap, so P, P, P reads 1, 1, and a held
    // key given P, R reads 0, 0. When held and then given R, P, the reads are 0 for the gap, 1 for
    // the new press and 1 for the real state. Seventeen taps and a press give fifteen whole taps,
    // then 1 and 1: the newest changes merge into the press that is still down.
    const Case cases[] = {
        {"one tap", false, {P, R}, {1, 0, 0}},
        {"two taps", false, {P, R, P, R}, {1, 0, 1, 0, 0}},
        {"a press and its repeats", false, {P, P, P}, {1, 1}},
        {"a release of nothing held", false, {R}, {0}},
        {"a held key let go and pressed again", true, {R, P}, {0, 1, 1}},
        {"a held key let go", true, {P, R}, {0, 0}},
        {"ten taps", false, taps(10, false), reads(10, {0})},
        // Past 16 waiting taps the newest merge away; the real state stays last.
        {"eighteen taps", false, taps(18, false), reads(16, {0, 0})},
        {"seventeen taps and a press", false, taps(17, true), reads(15, {1, 1})},
    };
    for (const Device& d : devices)
    {
        glfwEnable(d.m_Switch);
        for (const Case& c : cases)
        {
            // Reading the press here uses it up, so the case starts with the button or key down
            // and nothing waiting.
            if (c.m_Held)
            {
                d.m_Queue(P);
                glfwPollEvents();
                ASSERT_EQ(1, d.m_Read()) << d.m_Name << ", " << c.m_Name;
            }
            for (int action : c.m_Events)
                d.m_Queue(action);
            glfwPollEvents();
            std::vector<int> got;
            // The expected list also sets how many reads are made, so its trailing entries check
            // that the last state stays put.
            for (size_t i = 0; i < c.m_Reads.size(); ++i)
                got.push_back(d.m_Read());
            EXPECT_EQ(c.m_Reads, got) << d.m_Name << ", " << c.m_Name;
            // Back to up with nothing waiting.
            d.m_Queue(R);
            glfwPollEvents();
            // Forty reads are more than the 32 that sixteen waiting taps can fill, so nothing
            // carries over into the next case.
            for (int i = 0; i < 40; ++i)
                d.m_Read();
            ASSERT_EQ(0, d.m_Read()) << d.m_Name << ", " << c.m_Name;
        }
    }
}

TEST_F(GlfwInput, KeyRepeatSwitchControlsRepeatedPresses)
{
    // The release at the end of each round leaves W up, so the second round starts with a real
    // press. With the switch off the second press is dropped, leaving two calls; with it on there
    // are three.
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
    // Codes below 32 and from 127 to 159 are filtered out; 233, queued after them, gets through.
    const int dropped[] = {9, 127, 31, 150, 159};
    for (int c : dropped)
        wyGlfwFake::QueueChar(c, GLFW_PRESS);
    wyGlfwFake::QueueChar(233, GLFW_PRESS);
    glfwPollEvents();
    // Character releases never reach the callback, though they matter: the release between the two
    // presses of 'a' makes the second one count as new.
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
    // Button 8 is out of range, so it reads as 0 and makes no call.
    EXPECT_EQ(1u, g_Buttons.size());
    glfwEnable(GLFW_STICKY_MOUSE_BUTTONS);
    // The press was read already: its release reads at once, not one read late.
    wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
    glfwPollEvents();
    EXPECT_EQ(0, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(2u, g_Buttons.size());
    // A click between two reads reads pressed once.
    wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
    glfwPollEvents();
    EXPECT_EQ(1, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(0, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    // Stickiness only affects reads. The callback had one call for each of the four changes of the
    // right button.
    EXPECT_EQ(4u, g_Buttons.size());
}

TEST_F(GlfwInput, LosingFocusReleasesHeldKeysAndButtons)
{
    glfwEnable(GLFW_STICKY_KEYS);
    wyGlfwFake::QueueKey('D', GLFW_PRESS);
    wyGlfwFake::QueueKey(GLFW_KEY_UP, GLFW_PRESS);
    wyGlfwFake::QueueMouseButton(0, GLFW_PRESS);
    wyGlfwFake::QueueFocus(0);
    glfwPollEvents();
    // The two releases were never queued; losing focus makes them, and they reach the callbacks
    // like real ones.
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

    // Points at the fake's live state, so the same pointer shows the later changes.
    const wyGlfwFake::State* s = wyGlfwFake::Get();
    int moves = s->m_CursorMoves;
    glfwSetMousePos(10, 20); // unchanged: no system call
    EXPECT_EQ(moves, s->m_CursorMoves);
    glfwSetMousePos(30, 40);
    EXPECT_EQ(moves + 1, s->m_CursorMoves);
    EXPECT_EQ(30, s->m_CursorX);

    // Hiding the cursor locks it and moves the system cursor to the middle of the 200 by 100
    // window, which is (100, 50).
    glfwDisable(GLFW_MOUSE_CURSOR);
    EXPECT_EQ(1, s->m_CursorHidden);
    EXPECT_EQ(100, s->m_CursorX);
    EXPECT_EQ(50, s->m_CursorY);
    moves = s->m_CursorMoves;
    glfwSetMousePos(1, 1); // locked: stored only
    EXPECT_EQ(moves, s->m_CursorMoves);
    // While locked, movement adds to the stored position: (1, 1) plus (5, -2) gives (6, -1). The
    // result is not held inside the window, so it may be negative.
    wyGlfwFake::QueueMouseMove(5, -2);
    glfwPollEvents();
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(6, x);
    EXPECT_EQ(-1, y);

    g_Positions.clear();
    // Unlocking puts the position back at the window's centre and reports it through the callback
    // without a poll.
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
    // Sets only the value that is read back. The running total stays at -2.2, so the next event
    // gives -1.2, which rounds to -1, and the 10 is lost.
    glfwSetMouseWheel(10);
    EXPECT_EQ(10, glfwGetMouseWheel());
    wyGlfwFake::QueueWheel(1.0);
    glfwPollEvents();
    EXPECT_EQ(-1, glfwGetMouseWheel()); // from the total -2.2 + 1
    glfwCloseWindow();
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    // Opening a window zeroes the reported value but not the running total. A wheel event of 0.0
    // is enough to bring the old -1.2 back as -1.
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
    // Drops the press recorded before the close, so the check below sees only what the new window
    // reports.
    g_Keys.clear();
    wyGlfwFake::QueueKey('Z', GLFW_PRESS);
    glfwPollEvents();
    // The callback from the first window is gone after reopening, so this press has nowhere to go.
    EXPECT_TRUE(g_Keys.empty());
}

TEST_F(GlfwInput, DesktopHasNoTouchesOrAcceleration)
{
    GLFWTouch touches[GLFW_MAX_TOUCH];
    // Starts at -1 to show that the call writes the count: having no touches is a success with 0.
    // Acceleration instead returns 0 and leaves its outputs alone, hence the 7.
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

// In the touch initialisers the second number is the phase and the third is x, which the checks
// use to tell touches apart. Each read first copies out touches and then updates the whole stored
// set: began becomes stationary, moved and stationary stay, ended and cancelled are removed.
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
    // The copy still says began, because the change to stationary happens after copying.
    EXPECT_EQ(0, out[0].m_Phase);
    ASSERT_EQ(1, glfwGetTouch(out, GLFW_MAX_TOUCH, &count));
    ASSERT_EQ(3, count); // ended and cancelled gone, order kept
    // From the five stored, x 30 (ended) and x 40 (cancelled) are gone although the short read
    // never returned them. The touch at x 10 has turned from 0 to 2.
    const int phases[] = {2, 1, 2}, xs[] = {10, 20, 50};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(phases[i], out[i].m_Phase) << i;
        EXPECT_EQ(xs[i], out[i].m_X) << i;
    }

    // A set larger than the layer holds keeps the first eleven.
    GLFWTouch many[GLFW_MAX_TOUCH];
    // All are stationary, so reading neither changes nor removes them, and x equals the index.
    for (int i = 0; i < GLFW_MAX_TOUCH; ++i)
        many[i] = GLFWTouch{1, 2, i, i, 0, 0, 0};
    wyGlfwFake::QueueTouches(many, GLFW_MAX_TOUCH);
    glfwPollEvents();
    ASSERT_EQ(1, glfwGetTouch(out, GLFW_MAX_TOUCH, &count));
    EXPECT_EQ(GLFW_MAX_TOUCH, count);
    // The last slot holding the last index shows that the new set replaced the three older touches
    // rather than following them.
    EXPECT_EQ(GLFW_MAX_TOUCH - 1, out[GLFW_MAX_TOUCH - 1].m_X);
}
