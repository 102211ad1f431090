// The program playing a particle effect as a game writes it: a script plays
// the effect with a callback and exits when the callback reports the last
// emitter asleep; meanwhile the window shows the built-in blobs where the
// game object is (kept as particles_screen.png in the test's build folder).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "run_fixture.h"
#include "x11_window.h"

using wyEngineTest::Count;

TEST(EngineProgram, AScriptPlaysAnEffectAndExitsWhenItsCallbackReportsTheEnd)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    Display* dpy = XOpenDisplay(0);
    ASSERT_NE(nullptr, dpy);
    wytest::TempDir dir("engine");
    const std::string err_path = dir.Path() + "/stderr.txt";
    const int base = 26000 + (int)(getpid() % 14000);
    std::vector<std::string> args = {"wyengine", "--engine-service-port=" + std::to_string(base),
                                     "--profiler-port=" + std::to_string(base + 1), "particles/game.projectc"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, WY_ENGINE_FIXTURES);
    setenv("ALSOFT_DRIVERS", "null", 1);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, WY_ENGINE_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        XCloseDisplay(dpy);
        FAIL() << "could not start " << WY_ENGINE_PROGRAM;
    }

    // Fifteen frames take a quarter of a second; the bound is many times that.
    bool drawn = false, exited = false;
    int status = 0;
    for (int i = 0; i < 1500 && !drawn && !exited; ++i)
    {
        drawn = wytest::ReadFile(err_path).find("particles drawn") != std::string::npos;
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!drawn && !exited)
            usleep(20000);
    }
    Window window = drawn ? wyEngineTest::FindWindow(dpy, "particles") : 0;
    XWindowAttributes attributes = {};
    int lit_centre = 0, lit_far = 0;
    if (window && XGetWindowAttributes(dpy, window, &attributes) && attributes.width == 160 &&
        attributes.height == 120)
    {
        XImage* image = XGetImage(dpy, window, 0, 0, 160, 120, AllPlanes, ZPixmap);
        ASSERT_NE(nullptr, image);
        std::vector<uint8_t> rgba(160 * 120 * 4);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
            {
                unsigned long p = XGetPixel(image, x, y);
                uint8_t r = (uint8_t)((p >> 16) & 0xff), g = (uint8_t)((p >> 8) & 0xff), b = (uint8_t)(p & 0xff);
                uint8_t* out = &rgba[((size_t)y * 160 + x) * 4];
                out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
                // Blobs 40 pixels wide at the object, (80, 60); the corners stay clear.
                const bool lit = r > 100 && g > 100 && b > 100;
                lit_centre += lit && x >= 70 && x < 90 && y >= 50 && y < 70;
                lit_far += lit && (x < 40 || x >= 120);
            }
        XDestroyImage(image);
        const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/particles_screen.png";
        EXPECT_NE(0, stbi_write_png(shot.c_str(), 160, 120, 4, rgba.data(), 160 * 4));
    }
    for (int i = 0; i < 1500 && !exited; ++i)
    {
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited)
            usleep(20000);
    }
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    XCloseDisplay(dpy);
    const std::string log = wytest::ReadFile(err_path);
    ASSERT_TRUE(drawn) << log;
    EXPECT_EQ(20 * 20, lit_centre) << "no blobs at the object:\n" << log;
    EXPECT_EQ(0, lit_far);
    // The script's callback heard every state, the last one asleep, and exited.
    ASSERT_TRUE(exited) << log;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(5, WEXITSTATUS(status)) << log;
    const size_t pre = log.find("particles state 1"), spawning = log.find("particles state 2"),
                 post = log.find("particles state 3"), sleeping = log.find("particles state 0");
    EXPECT_TRUE(pre < spawning && spawning < post && post < sleeping && sleeping != std::string::npos) << log;
    EXPECT_EQ(1, Count(log, "particles state 0")) << log;
    EXPECT_EQ(0, Count(log, "ERROR")) << log;
}
