// Whole runs: the program wyengine in a child process (reboots, exit codes,
// a window layer that cannot start), and the Escape option over the real
// X11 window layer under the test display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/resource.h>

#include <string>

#include "run_fixture.h"
#include "x11_window.h"
#include <wytest_gl/gl_driver.h>

using wyEngineTest::Count;
using wyEngineTest::RunProgram;

namespace
{
    // Development servers on ports of their own, so that runs in parallel
    // test programs do not contend for the fixed defaults.
    std::vector<std::string> ServicePorts()
    {
        int base = wyEngineTest::FreePorts();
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

TEST(EngineProgram, AFloodOfPostsAndThenLuaOutOfMemoryEndWithTheGamesExitCode)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    // A 4 GB address space, as on a small machine: the child inherits it.
    struct rlimit old_limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &old_limit));
    struct rlimit limit = old_limit;
    const rlim_t four_gb = (rlim_t)4 << 30;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < four_gb)
        GTEST_SKIP() << "the address space is already below 4 GB";
    limit.rlim_cur = four_gb;
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts())
        args.push_back(a);
    args.push_back("flood/game.projectc");
    std::string err;
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &limit));
    int code = RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"});
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &old_limit));
    // Before, the queue grew until the allocator's assertion aborted the
    // program, and the out-of-memory state ended in a Lua panic (exit 1).
    EXPECT_EQ(6, code) << err.substr(0, 4000);
    EXPECT_EQ(1, Count(err, "refused: Could not send message 'flood' to 'main:/main#script': its socket holds ")) << err.substr(0, 4000);
    EXPECT_EQ(1, Count(err, "ERROR:WYLIB: The message socket 'main' holds ")) << err.substr(0, 4000);
    EXPECT_LE(1, Count(err, "not enough memory")) << err.substr(0, 4000);
    EXPECT_EQ(0, Count(err, "PANIC")) << err.substr(0, 4000);
    EXPECT_EQ(0, Count(err, "Assertion")) << err.substr(0, 4000);
#endif
}

// A game object without components compiles to an empty file; the project
// loads it from its folder and, packed, from its game.darc.
TEST(EngineProgram, AnEmptyGameObjectLoadsFromTheFolderAndFromTheArchive)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    struct Case
    {
        const char* m_Project;
        const char* m_Root;
    } cases[] = {
        {"empty_go/game.projectc", "Loading data from: empty_go"},
        {"empty_go_darc/game.projectc", "Loading data from: arc:empty_go_darc/game.darc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Project);
        std::vector<std::string> args = {"wyengine"};
        for (const std::string& a : ServicePorts())
            args.push_back(a);
        args.push_back(c.m_Project);
        std::string err;
        EXPECT_EQ(5, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;
        EXPECT_EQ(1, Count(err, c.m_Root)) << err;
        EXPECT_EQ(1, Count(err, "empty object at 3 4")) << err;
    }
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

TEST(EngineProgram, NoLineOfTheSoundLibrariesOwnOnAMachineWithoutASoundCard)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    // The test display's machine has no sound card; the second case makes
    // sure of a failing ALSA device on any machine.
    std::string conf = wytest::MakeTempFile("alsoft_conf", "[alsa]\ndevice = wy_no_such_pcm\n");
    struct Case
    {
        const char* name;
        std::vector<std::string> env;
        bool falls_back; // the engine's own lines of the fallback to "null" are known
    } cases[] = {
        {"the machine's own drivers", {"ALSOFT_DRIVERS=", "ALSOFT_CONF=", "ALSOFT_LOGFILE="}, false},
        {"an ALSA device that does not exist", {"ALSOFT_DRIVERS=alsa", "ALSOFT_CONF=" + conf, "ALSOFT_LOGFILE="}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_THREAD__)
        // The machine's own drivers may be PulseAudio's, whose own threads
        // are not instrumented: ThreadSanitizer reports their locks as races.
        if (!c.falls_back)
            continue;
#endif
        std::vector<std::string> args = {"wyengine"};
        for (const std::string& a : ServicePorts())
            args.push_back(a);
        args.push_back("exit4/game.projectc");
        std::string err, out;
        EXPECT_EQ(4, RunProgram(args, WY_ENGINE_FIXTURES, &err, c.env, &out)) << err;
        for (const std::string* stream : {&err, &out})
        {
            EXPECT_EQ(0, Count(*stream, "ALSA lib")) << *stream;
            EXPECT_EQ(0, Count(*stream, "AL lib")) << *stream;
        }
        EXPECT_EQ(1, Count(err, "INFO:ENGINE: Initialised sound device '")) << err;
        if (c.falls_back)
        {
            EXPECT_EQ(1, Count(err, "ERROR:SOUND: Failed to create OpenAL device\n")) << err;
            EXPECT_EQ(1, Count(err, "ERROR:SOUND: Failed to Open device 'default'\n")) << err;
            EXPECT_EQ(1, Count(err, "INFO:ENGINE: Initialised sound device 'null'")) << err;
        }
    }
    unlink(conf.c_str());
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
        Window FindWindow(const char* title) { return wyEngineTest::FindWindow(m_Driver, title); }

        void Key(KeySym sym, bool down)
        {
            XTestFakeKeyEvent(m_Driver, XKeysymToKeycode(m_Driver, sym), down ? True : False, CurrentTime);
            XSync(m_Driver, False);
        }

        // Starts the project and puts keyboard focus and pointer on its window.
        bool StartFocused(const char* project)
        {
            if (!Start(project))
                return false;
            wyTest::KeepGLDriverLoaded();
            wyEngine::Step(m_Engine); // init asks for input focus
            Window window = FindWindow(project);
            if (window == 0)
                return false;
            XSetInputFocus(m_Driver, window, RevertToPointerRoot, CurrentTime);
            XWarpPointer(m_Driver, None, window, 0, 0, 0, 0, 32, 24);
            XSync(m_Driver, False);
            return true;
        }

        // A string global of the game object scripts' Lua state.
        std::string StringGlobal(const char* name)
        {
            lua_State* L = wyScript::GetLuaState(m_Engine->m_GOScriptContext);
            lua_getglobal(L, name);
            const char* value = lua_tostring(L, -1);
            std::string out = value ? value : "";
            lua_pop(L, 1);
            return out;
        }

        // Steps until the string global holds length letters, or ends in last
        // when one is given, for at most 100 frames.
        std::string StepUntil(const char* global, size_t length, char last = 0)
        {
            auto done = [&] {
                std::string log = StringGlobal(global);
                return log.size() >= length && (last == 0 || log.back() == last);
            };
            for (int i = 0; i < 100 && !done(); ++i)
            {
                wyEngine::Step(m_Engine);
                usleep(2000);
            }
            return StringGlobal(global);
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

// Taps whose press and release reach the window between two frames, one tap
// a frame or all ten in one burst: each reaches on_input pressed in one frame
// and released in the next.
TEST_F(EngineX11, QuickTapsReachOnInputAsPressedThenReleased)
{
    ASSERT_TRUE(StartFocused("taps"));
    struct Device
    {
        const char* m_Name;
        const char* m_Log;
        void (*m_Tap)(Display* display);
    };
    const Device devices[] = {
        {"key", "key_log",
         [](Display* d) {
             KeyCode space = XKeysymToKeycode(d, XK_space);
             XTestFakeKeyEvent(d, space, True, CurrentTime);
             XTestFakeKeyEvent(d, space, False, CurrentTime);
         }},
        {"mouse button", "mouse_log",
         [](Display* d) {
             XTestFakeButtonEvent(d, 1, True, CurrentTime);
             XTestFakeButtonEvent(d, 1, False, CurrentTime);
         }},
    };
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "PR";
    for (const Device& d : devices)
    {
        std::string log;
        for (int i = 0; i < 10; ++i)
        {
            d.m_Tap(m_Driver);
            XSync(m_Driver, False);
            log = StepUntil(d.m_Log, 2 * (size_t)(i + 1));
        }
        EXPECT_EQ(ten, log) << d.m_Name << ", a tap a frame";

        size_t before = log.size();
        for (int i = 0; i < 10; ++i)
            d.m_Tap(m_Driver);
        XSync(m_Driver, False);
        log = StepUntil(d.m_Log, before + 20);
        EXPECT_EQ(ten, log.substr(before)) << d.m_Name << ", ten taps in one burst";
    }
}

// A held key is pressed once, then held and repeated (after 0.26 s, then
// every 0.1 s, at the fixed 1/60 s step), then released once.
TEST_F(EngineX11, AHeldKeyIsPressedOnceRepeatedThenReleased)
{
    ASSERT_TRUE(StartFocused("taps"));
    Key(XK_space, true);
    ASSERT_EQ("P", StepUntil("key_log", 1));
    for (int i = 0; i < 30; ++i)
        wyEngine::Step(m_Engine);
    Key(XK_space, false);
    std::string log = StepUntil("key_log", 32, 'R');
    // Frames held after the 30 stepped ones wait only for the release to arrive.
    std::string want = "P";
    for (size_t f = 1; f + 1 < log.size(); ++f)
        want += (f == 16 || f == 22 || f == 28 || f == 34) ? 'r' : 'h';
    want += 'R';
    EXPECT_EQ(want, log);
    EXPECT_GE(log.size(), 32u);
}
