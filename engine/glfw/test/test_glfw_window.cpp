// Window lifecycle, hints, parameters and window callbacks over the fake backend.
#include <gtest/gtest.h>

#include "glfw/glfw.h"
#include "glfw/glfw_fake.h"

namespace
{
    // What the callbacks saw: how often each ran and its latest arguments. m_CloseAnswer goes the
    // other way, as the value OnClose returns to the layer.
    struct Calls
    {
        int m_SizeCalls, m_Width, m_Height;
        int m_FocusCalls, m_Focused;
        int m_CloseCalls, m_CloseAnswer;
    };
    Calls g_Calls;

    void OnSize(int w, int h) { ++g_Calls.m_SizeCalls; g_Calls.m_Width = w; g_Calls.m_Height = h; }
    void OnFocus(int f) { ++g_Calls.m_FocusCalls; g_Calls.m_Focused = f; }
    int OnClose() { ++g_Calls.m_CloseCalls; return g_Calls.m_CloseAnswer; }

    // Starts the layer on a freshly reset fake backend but opens no window, because many tests
    // must set hints or fake state before the first open.
    class GlfwWindow : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Value-initialising zeroes the record, so OnClose refuses to close until a test sets
            // m_CloseAnswer to 1.
            g_Calls = Calls();
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            ASSERT_EQ(1, glfwInit());
        }
        void TearDown() override { glfwTerminate(); }
    };
}

// There is no glfwInit here on purpose. Only the version query works before a start; the other
// calls return 0.
TEST(GlfwUninitialised, EverythingAnswersZeroAndLeavesOutputsAlone)
{
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    int major = 0, minor = 0, revision = 0;
    glfwGetVersion(&major, &minor, &revision);
    EXPECT_EQ(2, major); EXPECT_EQ(7, minor); EXPECT_EQ(1, revision);
    EXPECT_EQ(0, glfwOpenWindow(100, 100, 8, 8, 8, 8, 24, 8, GLFW_WINDOW));
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
    float pos[2] = {5.0f, 5.0f};
    EXPECT_EQ(0, glfwGetJoystickPos(0, pos, 2));
    // Before a start the array is not written at all. Once running, the layer fills it and zeroes
    // the entries past the last axis.
    EXPECT_EQ(5.0f, pos[0]);
    EXPECT_EQ(0, glfwSetKeyCallback(0));
    EXPECT_EQ(0u, glfwGetDefaultFramebuffer());
}

TEST(GlfwUninitialised, BackendStartFailureLeavesLayerDown)
{
    wyGlfwFake::Reset();
    wyGlfwFake::Get()->m_FailInit = 1;
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    EXPECT_EQ(0, glfwInit());
    EXPECT_EQ(0, glfwOpenWindow(100, 100, 8, 8, 8, 8, 24, 8, GLFW_WINDOW));
    // After a failed start the layer must be able to start again as soon as the backend allows it.
    wyGlfwFake::Get()->m_FailInit = 0;
    EXPECT_EQ(1, glfwInit());
    EXPECT_EQ(1, glfwInit()); // a second start is harmless
    glfwTerminate();
}

// A size of zero or less counts as not given. One missing side is worked out from the other at 4:3
// (800 * 3 / 4 = 600, 300 * 4 / 3 = 400), both missing give 640x480, and two given sides are kept
// even when they are not 4:3.
TEST_F(GlfwWindow, SizeDefaultsFollowFourByThree)
{
    struct Case { int w, h, want_w, want_h; };
    const Case cases[] = { {800, 0, 800, 600}, {0, 300, 400, 300}, {0, 0, 640, 480}, {-5, -5, 640, 480}, {320, 200, 320, 200} };
    for (const Case& c : cases)
    {
        ASSERT_EQ(1, glfwOpenWindow(c.w, c.h, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
        int w = 0, h = 0;
        glfwGetWindowSize(&w, &h);
        EXPECT_EQ(c.want_w, w) << c.w << "x" << c.h;
        EXPECT_EQ(c.want_h, h) << c.w << "x" << c.h;
        // Each case needs its own open, and an open is refused while a window exists.
        glfwCloseWindow();
    }
}

TEST_F(GlfwWindow, SecondOpenAndBadModeAreRefused)
{
    // The bad mode is tried before any window exists, so the refusal can only come from the mode.
    EXPECT_EQ(0, glfwOpenWindow(100, 100, 0, 0, 0, 0, 0, 0, 0x10003));
    ASSERT_EQ(1, glfwOpenWindow(100, 100, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    EXPECT_EQ(0, glfwOpenWindow(100, 100, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    // A count of 1 shows that neither refused call reached the backend's open.
    EXPECT_EQ(1, wyGlfwFake::Get()->m_OpenCount);
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_OPENED));
    glfwCloseWindow();
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
}

// Out-of-range requests are corrected and not refused: negative counts become 0, any non-zero flag
// becomes 1, and a major version of 0 becomes 1.
TEST_F(GlfwWindow, HintsReachTheBackendNormalisedAndAreClearedAfterEveryAttempt)
{
    glfwOpenWindowHint(GLFW_FSAA_SAMPLES, -4);
    glfwOpenWindowHint(GLFW_STEREO, 7);
    glfwOpenWindowHint(GLFW_ACCUM_RED_BITS, 16);
    glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 0);
    glfwOpenWindowHint(0x2000A, 99); // not a hint
    ASSERT_EQ(1, glfwOpenWindow(64, 64, -1, 8, 8, 0, 24, 8, GLFW_WINDOW));
    // The pointer is read again after later opens, so wyGlfwFake::Get() must keep returning the
    // same state object.
    const wyGlfwFake::State* s = wyGlfwFake::Get();
    EXPECT_EQ(0, s->m_LastFramebuffer.m_Samples);
    EXPECT_EQ(1, s->m_LastFramebuffer.m_Stereo);
    EXPECT_EQ(16, s->m_LastFramebuffer.m_AccumRedBits);
    EXPECT_EQ(0, s->m_LastFramebuffer.m_RedBits);
    EXPECT_EQ(1, s->m_LastWindow.m_GLMajor);
    glfwCloseWindow();

    // A failed open still clears the hints.
    glfwOpenWindowHint(GLFW_FSAA_SAMPLES, 4);
    wyGlfwFake::Get()->m_FailOpen = 1;
    EXPECT_EQ(0, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    // The fake records the request even when it is told to fail, which shows that the hint did
    // arrive before it was cleared.
    EXPECT_EQ(4, s->m_LastFramebuffer.m_Samples);
    wyGlfwFake::Get()->m_FailOpen = 0;
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    // No hint was set since the failed attempt. A 4 here would mean that the hint had leaked into
    // the next window.
    EXPECT_EQ(0, s->m_LastFramebuffer.m_Samples);
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED + 0x100));
}

// Three kinds of request are refused: versions that do not exist (1.6, 2.2, 3.4), forward
// compatibility asked of 2.1, and a profile asked of a version below 3.2. The last two rows are
// valid and must open, so the check cannot pass by refusing everything.
TEST_F(GlfwWindow, ImpossibleVersionRequestsAreRefusedBeforeTheBackend)
{
    struct Case { int major, minor, profile, forward, opens; };
    const Case cases[] = {
        {1, 6, 0, 0, 0}, {2, 2, 0, 0, 0}, {3, 4, 0, 0, 0}, {2, 1, 0, 1, 0},
        {3, 1, GLFW_OPENGL_CORE_PROFILE, 0, 0}, {2, 1, GLFW_OPENGL_COMPAT_PROFILE, 0, 0},
        {2, 1, 0, 0, 1}, {1, 5, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        // The open count grows by c.opens, so for refused rows it must not move at all.
        int before = wyGlfwFake::Get()->m_OpenCount;
        // Every attempt clears the hints, so all four are set again for each row.
        glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, c.major);
        glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, c.minor);
        glfwOpenWindowHint(GLFW_OPENGL_PROFILE, c.profile);
        glfwOpenWindowHint(GLFW_OPENGL_FORWARD_COMPAT, c.forward);
        EXPECT_EQ(c.opens, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW)) << c.major << "." << c.minor;
        EXPECT_EQ(before + c.opens, wyGlfwFake::Get()->m_OpenCount);
        // This also runs after the refused rows, when there is no window to close.
        glfwCloseWindow();
    }
}

TEST_F(GlfwWindow, ContextVersionIsParsedAndAnOlderContextThanAskedCloses)
{
    struct Case { const char* version; int major, minor, revision; };
    // Parts that are missing count as 0, and parsing stops at the space: "2.1 Mesa 22.3.6" has
    // revision 0, with nothing taken from the Mesa version.
    const Case cases[] = { {"2.1 Mesa 22.3.6", 2, 1, 0}, {"2.1.3", 2, 1, 3}, {"1.4", 1, 4, 0}, {"2", 2, 0, 0} };
    for (const Case& c : cases)
    {
        wyGlfwFake::Get()->m_GLVersion = c.version;
        ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
        // Starting from -1 shows that all three outputs are written, including those that end up
        // 0.
        int major = -1, minor = -1, revision = -1;
        glfwGetGLVersion(&major, &minor, &revision);
        EXPECT_EQ(c.major, major) << c.version;
        EXPECT_EQ(c.minor, minor) << c.version;
        EXPECT_EQ(c.revision, revision) << c.version;
        EXPECT_EQ(major, glfwGetWindowParam(GLFW_OPENGL_VERSION_MAJOR));
        glfwCloseWindow();
    }
    wyGlfwFake::Get()->m_GLVersion = "1.5";
    glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 2);
    int closes = wyGlfwFake::Get()->m_CloseCount;
    EXPECT_EQ(0, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    // The version is known only once a context exists, so the backend does open the window. The
    // layer then has to close it again, which adds one to the count.
    EXPECT_EQ(closes + 1, wyGlfwFake::Get()->m_CloseCount);
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
}

TEST_F(GlfwWindow, ExtensionsMatchWholeTokensOnly)
{
    // The long name comes first, so a search for GL_ARB_fake hits a token it only partly matches.
    // The list also ends without a space, so the last token must match at the end of the string.
    wyGlfwFake::Get()->m_Extensions = "GL_ARB_fake_long GL_EXT_one GL_EXT_two";
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    struct Case { const char* name; int want; };
    const Case cases[] = { {"GL_EXT_one", 1}, {"GL_EXT_two", 1}, {"GL_ARB_fake_long", 1}, {"GL_ARB_fake", 0},
                           {"EXT_one", 0}, {"", 0}, {"GL_EXT_one GL_EXT_two", 0}, {"GL_EXT_tw", 0} };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, glfwExtensionSupported(c.name)) << c.name;
}

TEST_F(GlfwWindow, SizeCallbackIsCalledAtOnceAndOnResizeInDevicePixels)
{
    // Two device pixels per window unit. Window sizes go in as units (100x50) and are reported as
    // pixels (200x100).
    wyGlfwFake::Get()->m_PixelScale = 2;
    ASSERT_EQ(1, glfwOpenWindow(100, 50, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    glfwSetWindowSizeCallback(OnSize);
    // Setting the callback reports the current size straight away, without an event or a poll.
    EXPECT_EQ(1, g_Calls.m_SizeCalls);
    EXPECT_EQ(200, g_Calls.m_Width);
    EXPECT_EQ(100, g_Calls.m_Height);
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_WINDOW_HIGH_DPI));
    // The queued size is in window units, so 300x120 arrives as 600x240.
    wyGlfwFake::QueueResize(300, 120);
    glfwPollEvents();
    EXPECT_EQ(2, g_Calls.m_SizeCalls);
    EXPECT_EQ(600, g_Calls.m_Width);
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    EXPECT_EQ(600, w);
    EXPECT_EQ(240, h);
    glfwSetWindowSize(600, 240); // same size: nothing
    EXPECT_EQ(2, g_Calls.m_SizeCalls);
}

// The callback decides: 0 keeps the window open and 1 lets it close.
TEST_F(GlfwWindow, CloseRequestAsksTheCallback)
{
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    glfwSetWindowCloseCallback(OnClose);
    g_Calls.m_CloseAnswer = 0;
    wyGlfwFake::QueueClose();
    glfwPollEvents();
    EXPECT_EQ(1, g_Calls.m_CloseCalls);
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_OPENED));
    g_Calls.m_CloseAnswer = 1;
    wyGlfwFake::QueueClose();
    // Both events are queued before one poll. The close is handled first, and the key must not
    // turn up as held in the next window.
    wyGlfwFake::QueueKey('A', GLFW_PRESS); // after the close: dropped with the window
    glfwPollEvents();
    EXPECT_EQ(2, g_Calls.m_CloseCalls);
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
    // Without a callback the window closes at once.
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    EXPECT_EQ(0, glfwGetKey('A'));
    // No close callback has been set since the window was reopened.
    wyGlfwFake::QueueClose();
    glfwPollEvents();
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
}

TEST_F(GlfwWindow, FocusAndIconifyUpdateParametersAndFocusCallbackSurvivesOpen)
{
    // Set before any window exists and still called after the open. The open itself makes the
    // window active without a focus call, so the first count comes from the queued event.
    glfwSetWindowFocusCallback(OnFocus);
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_ACTIVE));
    wyGlfwFake::QueueFocus(0);
    glfwPollEvents();
    EXPECT_EQ(1, g_Calls.m_FocusCalls);
    EXPECT_EQ(0, g_Calls.m_Focused);
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_ACTIVE));
    wyGlfwFake::QueueFocus(1);
    wyGlfwFake::QueueIconify(1);
    glfwPollEvents();
    EXPECT_EQ(1, g_Calls.m_Focused);
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_ICONIFIED));
    glfwSetWindowSize(10, 10); // ignored while iconified
    int w = 0;
    // The height pointer may be null when only the width is wanted.
    glfwGetWindowSize(&w, 0);
    EXPECT_EQ(64, w);
    glfwRestoreWindow();
    // Restoring and iconifying change the parameter at once, with no poll in between.
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_ICONIFIED));
    glfwIconifyWindow();
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_ICONIFIED));
}

TEST_F(GlfwWindow, SwapPollsEventsOnlyWithAutomaticPolling)
{
    ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
    glfwSwapInterval(2);
    EXPECT_EQ(2, wyGlfwFake::Get()->m_SwapInterval);
    wyGlfwFake::QueueKey('B', GLFW_PRESS);
    glfwDisable(GLFW_AUTO_POLL_EVENTS);
    glfwSwapBuffers();
    // The swap left the key event in the queue, because automatic polling was off.
    EXPECT_EQ(1, wyGlfwFake::PendingEvents());
    glfwEnable(GLFW_AUTO_POLL_EVENTS);
    glfwSwapBuffers();
    EXPECT_EQ(0, wyGlfwFake::PendingEvents());
    EXPECT_EQ(1, glfwGetKey('B'));
    // Both swaps reached the backend; the setting affects only the polling.
    EXPECT_EQ(2, wyGlfwFake::Get()->m_SwapCount);
    glfwSetWindowTitle("Wyvren");
    EXPECT_STREQ("Wyvren", wyGlfwFake::Get()->m_Title);
}

TEST_F(GlfwWindow, FullscreenLocksTheMouseAndCloseShowsItAgain)
{
    ASSERT_EQ(1, glfwOpenWindow(200, 100, 0, 0, 0, 0, 0, 0, GLFW_FULLSCREEN));
    const wyGlfwFake::State* s = wyGlfwFake::Get();
    EXPECT_EQ(1, s->m_CursorHidden);
    // The hidden cursor is placed in the middle of the window: 200 / 2 and 100 / 2.
    EXPECT_EQ(100, s->m_CursorX);
    EXPECT_EQ(50, s->m_CursorY);
    glfwSetWindowPos(5, 5); // not in full-screen
    EXPECT_EQ(0, s->m_WindowX);
    glfwCloseWindow();
    EXPECT_EQ(0, s->m_CursorHidden);
}

TEST(GlfwTime, TimeIsMonotonicAndSettable)
{
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    ASSERT_EQ(1, glfwInit());
    glfwSetTime(100.0);
    double t0 = glfwGetTime();
    EXPECT_GE(t0, 100.0);
    glfwSleep(0.002);
    // Only the lower limit is checked, since the system may wake the thread later than asked.
    EXPECT_GE(glfwGetTime() - t0, 0.002);
    glfwTerminate();
}

// PaceFrame returns how long to wait and keeps the time the frame will be shown in m_LastShown.
// The clock is passed in, so the test needs no real waiting.
TEST(GlfwPacing, FramesWaitForTheirIntervalAndLateFramesShowAtOnce)
{
    wyGlfw::Pacer p;
    p.m_Period = 0.01;
    p.m_Interval = 2;
    EXPECT_EQ(0.0, wyGlfw::PaceFrame(&p, 1.0)); // first frame
    // The frame is due at 1.0 + 2 * 0.01 = 1.02 and now is 1.005, so it waits 0.015.
    EXPECT_NEAR(0.015, wyGlfw::PaceFrame(&p, 1.005), 1e-9); // quick frame waits for two refreshes
    EXPECT_NEAR(1.02, p.m_LastShown, 1e-9);
    // Due at 1.04 but only ready at 1.05, so it does not wait for another interval.
    EXPECT_EQ(0.0, wyGlfw::PaceFrame(&p, 1.02 + 0.03)); // three refreshes late: at once
    p.m_Interval = 0;
    // Only 0.0001 after the last frame, yet interval 0 means no waiting.
    EXPECT_EQ(0.0, wyGlfw::PaceFrame(&p, 1.0501));
}

TEST(GlfwRecords, DefaultRequestsAskForTheSmallestWindowedContext)
{
    wyGlfw::FramebufferRequest fb;
    // Walks the whole record as an array of ints. This works only while every member is an int and
    // m_RedBits comes first.
    const int* f = &fb.m_RedBits;
    for (size_t i = 0; i < sizeof(fb) / sizeof(int); ++i)
        EXPECT_EQ(0, f[i]) << i;
    wyGlfw::WindowRequest wr;
    EXPECT_EQ(GLFW_WINDOW, wr.m_Mode);
    EXPECT_EQ(1, wr.m_GLMajor);
    EXPECT_EQ(0, wr.m_GLMinor);
    EXPECT_EQ(0, wr.m_RefreshRate + wr.m_NoResize + wr.m_GLForward + wr.m_GLDebug + wr.m_GLProfile + wr.m_HighDPI);
    wyGlfw::Pacer p;
    EXPECT_EQ(1, p.m_Interval);
    EXPECT_DOUBLE_EQ(1.0 / 60.0, p.m_Period);
    // A negative time marks that no frame has been shown yet, so the first one does not wait.
    EXPECT_LT(p.m_LastShown, 0.0);
}
