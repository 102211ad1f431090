// Whole runs: the program wyengine in a child process (reboots, exit codes,
// a window layer that cannot start), and the Escape option over the real
// X11 window layer under the test display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

#include "run_fixture.h"
#include "wytest/gl_driver.h"

using wyEngineTest::Count;
using wyEngineTest::RunProgram;

namespace
{
    // Development servers on ports of their own, so that runs in parallel
    // test programs do not contend for the fixed defaults.
    std::vector<std::string> ServicePorts()
    {
        int base = 20000 + (int)(getpid() % 20000);
        return {"--engine-service-port=" + std::to_string(base), "--profiler-port=" + std::to_string(base + 1)};
    }
}

TEST(EngineProgram, RebootIntoASecondProjectThatExitsWithFour)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts())
        args.push_back(a);
    args.push_back("reboot/game.projectc");
    std::string err;
    // The first project reboots with "exit4/game.projectc", "" and "ignored":
    // the empty argument ends the list, so the second run's project is the
    // first argument. Under the sanitizer build a leak across the reboot
    // would change the exit code.
    int code = RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"});
    EXPECT_EQ(4, code) << err;
    EXPECT_EQ(2, Count(err, "INFO:ENGINE: Torvex Engine 1.2.96 (" + std::string(wyEngine::ENGINE_SHA1).substr(0, 7) + ")"))
        << err;
    EXPECT_EQ(1, Count(err, "first run")) << err;
    EXPECT_EQ(1, Count(err, "second run, frame 3")) << err;
    EXPECT_EQ(1, Count(err, "Loading data from: reboot")) << err;
    EXPECT_EQ(1, Count(err, "Loading data from: exit4")) << err;
}

TEST(EngineProgram, AWindowLayerThatCannotStartExitsWithOne)
{
    std::string err;
    int code = RunProgram({"wyengine", "frames/game.projectc"}, WY_ENGINE_FIXTURES, &err, {"DISPLAY="});
    EXPECT_EQ(1, code) << err;
    EXPECT_EQ(1, Count(err, "ERROR:ENGINE: Could not initialize glfw.")) << err;
}

TEST(EngineProgram, AProjectThatDoesNotLoadExitsWithOne)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts())
        args.push_back(a);
    args.push_back("missing/game.projectc");
    std::string err;
    EXPECT_EQ(1, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;
    EXPECT_EQ(1, Count(err, "FATAL:ENGINE: Unable to load project file: 'missing/game.projectc'")) << err;
}

// A script that errors on every frame: its first error is written whole with
// its traceback, the rest as a few lines that count them, about one a
// second, the last one before the line that ends the streak.
TEST(EngineProgram, AScriptErroringEveryFrameIsLoggedWholeOnceThenCounted)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts())
        args.push_back(a);
    args.push_back("errors/game.projectc");
    std::string err;
    ASSERT_EQ(5, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;
    size_t at = err.find("DEBUG:SCRIPT: updates ");
    ASSERT_NE(std::string::npos, at) << err;
    const long updates = strtol(err.c_str() + at + 22, nullptr, 10);
    // Two and a half seconds of frames (by the wall clock): many more errors than lines.
    ASSERT_LE(20, updates) << err;

    EXPECT_EQ(1, Count(err, "boom every frame\nstack traceback:\n")) << err;
    EXPECT_EQ(1, Count(err, "stack traceback")) << err;
    long counted = 0;
    int reports = 0;
    for (size_t line = err.find("ERROR:SCRIPT: Repeated "); line != std::string::npos;
         line = err.find("ERROR:SCRIPT: Repeated ", line + 1))
    {
        ++reports;
        counted += strtol(err.c_str() + line + 23, nullptr, 10);
        EXPECT_EQ(err.find('\n', line), err.find("boom every frame\n", line) + 16) << err.substr(line, 200);
    }
    EXPECT_EQ(updates - 1, counted) << err;
    // One a second while it lasts (at 1 s and at 2 s at least) and one at its end.
    EXPECT_LE(3, reports) << err;
    EXPECT_GE(60, reports) << err;
    EXPECT_EQ(reports + 1, Count(err, "boom every frame")) << err;
    // The streak's last count comes before the line that ended it.
    EXPECT_LT(err.rfind("ERROR:SCRIPT: Repeated "), at) << err;
}

TEST(EngineProgram, VersionAndCommit)
{
    EXPECT_STREQ("1.2.96", wyEngine::ENGINE_VERSION);
    std::string sha1 = wyEngine::ENGINE_SHA1;
    ASSERT_EQ(40u, sha1.size());
    EXPECT_EQ(std::string::npos, sha1.find_first_not_of("0123456789abcdef")) << sha1;
}

namespace
{
    // The engine over the real window layer and GL device of the test display.
    class EngineX11 : public wyEngineTest::EngineRun
    {
    protected:
        void SetUp() override
        {
            if (!getenv("DISPLAY"))
                GTEST_SKIP() << "needs the X display of scripts/test";
            wyWBX::RegisterAllTypes();
            setenv("ALSOFT_DRIVERS", "null", 1);
            // Whatever an earlier test left started, this one runs on X11 and GL.
            glfwTerminate();
            wyGlfw::SetBackend(wyGlfw::GetX11Backend());
            wyGraphics::SetDevice(nullptr);
            wyEngineTest::DrivenClock::Install();
            m_Driver = XOpenDisplay(0);
            ASSERT_NE(nullptr, m_Driver);
            int ev, err, major, minor;
            ASSERT_TRUE(XTestQueryExtension(m_Driver, &ev, &err, &major, &minor));
        }
        void TearDown() override
        {
            if (m_Driver)
                XCloseDisplay(m_Driver);
            unsetenv("WY_QUIT_ON_ESC");
            EngineRun::TearDown();
        }

        // The top-level window with this title, 0 when there is none.
        Window FindWindow(const char* title)
        {
            Window root = DefaultRootWindow(m_Driver), parent, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(m_Driver, root, &root, &parent, &children, &count))
            {
                for (unsigned i = 0; i < count && !found; ++i)
                {
                    char* name = nullptr;
                    if (XFetchName(m_Driver, children[i], &name) && name)
                    {
                        if (strcmp(name, title) == 0)
                            found = children[i];
                        XFree(name);
                    }
                }
                XFree(children);
            }
            return found;
        }

        void Key(KeySym sym, bool down)
        {
            XTestFakeKeyEvent(m_Driver, XKeysymToKeycode(m_Driver, sym), down ? True : False, CurrentTime);
            XSync(m_Driver, False);
        }

        Display* m_Driver = nullptr;
    };
}

TEST_F(EngineX11, EscapeEndsTheRunBeforeInputReachesTheGame)
{
    setenv("WY_QUIT_ON_ESC", "1", 1);
    ASSERT_TRUE(Start("frames"));
    wyTest::KeepGLDriverLoaded();
    EXPECT_TRUE(m_Engine->m_QuitOnEsc);
    EXPECT_GT(wyGraphics::GetDisplayDpi(m_Engine->m_GraphicsContext), 0u);
    wyEngine::Step(m_Engine);
    ASSERT_EQ(1.0, Global("frames_updated"));

    Window window = FindWindow("frames");
    ASSERT_NE(0u, window);
    XSetInputFocus(m_Driver, window, RevertToPointerRoot, CurrentTime);
    XSync(m_Driver, False);
    // Events from our own connection reach the engine's at its next poll.
    Key(XK_Escape, true);
    for (int i = 0; i < 50 && m_Engine->m_Alive; ++i)
    {
        uint32_t frames = m_Engine->m_FrameCount;
        wyEngine::Step(m_Engine);
        if (m_Engine->m_Alive)
        {
            ASSERT_EQ(frames + 1, m_Engine->m_FrameCount);
        }
        usleep(2000);
    }
    Key(XK_Escape, false);
    EXPECT_FALSE(m_Engine->m_Alive);
    EXPECT_EQ(0, m_Engine->m_RunResult.m_ExitCode);
    // The frame that saw Escape neither updated the game nor counted.
    EXPECT_EQ((double)m_Engine->m_FrameCount, Global("frames_updated"));
}
