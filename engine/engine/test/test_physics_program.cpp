// The program over a small physics game: a box dropped on a static floor
// reports its first collision to its script, which ends the run; with
// "physics.debug" on, the world's outlines are drawn by the project's render
// script and read back from the window (kept as physics_screen.png in the
// test's build folder).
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
using wyEngineTest::RunProgram;

namespace
{
    std::vector<std::string> ServicePorts(int offset)
    {
        int base = 26000 + (int)(getpid() % 16000) + offset;
        return {"--engine-service-port=" + std::to_string(base), "--profiler-port=" + std::to_string(base + 1)};
    }
}

TEST(EngineProgram, ABoxDroppedOnAFloorReportsItsFirstCollision)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts(0))
        args.push_back(a);
    args.push_back("physics_drop/game.projectc");
    std::string err;
    // 5: the box's script heard the collision; 9: no collision in 600 frames.
    EXPECT_EQ(5, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;
    EXPECT_EQ(1, Count(err, "first collision with hash: [/floor] in group hash: [floor]")) << err;
    EXPECT_EQ(0, Count(err, "ERROR")) << err;
}

TEST(EngineProgram, PhysicsDebugDrawsTheOutlinesOfTheWorld)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    Display* dpy = XOpenDisplay(0);
    ASSERT_NE(nullptr, dpy);
    wytest::TempDir dir("engine");
    std::string err_path = dir.Path() + "/stderr.txt";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts(2))
        args.push_back(a);
    args.push_back("--config=physics.debug=1");
    args.push_back("physics_drop/game.projectc");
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

    // The box lands within half a second; the bound is many times that.
    bool drawn = false, exited = false;
    int status = 0;
    for (int i = 0; i < 1500 && !drawn && !exited; ++i)
    {
        drawn = wytest::ReadFile(err_path).find("outlines drawn") != std::string::npos;
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!drawn && !exited)
            usleep(20000);
    }
    // Lit pixels on the floor slab (x 10 to 150, y 5 to 15 in the project's
    // pixels, rows 105 to 115 of the window), on the resting box (x 70 to 90,
    // y 15 to 35) and in the empty band above both (rows 0 to 60).
    int floor_lit = 0, box_lit = 0, empty_lit = 0;
    Window window = drawn ? wyEngineTest::FindWindow(dpy, "physics_drop") : 0;
    XWindowAttributes attributes = {};
    if (window && XGetWindowAttributes(dpy, window, &attributes) && attributes.width == 160 &&
        attributes.height == 120)
    {
        XImage* image = XGetImage(dpy, window, 0, 0, 160, 120, AllPlanes, ZPixmap);
        std::vector<uint8_t> rgba(160 * 120 * 4);
        for (int y = 0; image && y < 120; ++y)
            for (int x = 0; x < 160; ++x)
            {
                unsigned long p = XGetPixel(image, x, y);
                uint8_t r = (uint8_t)((p >> 16) & 0xff), g = (uint8_t)((p >> 8) & 0xff), b = (uint8_t)(p & 0xff);
                uint8_t* out = &rgba[((size_t)y * 160 + x) * 4];
                out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
                const bool lit = r > 40 || g > 40 || b > 40;
                floor_lit += lit && x >= 10 && x < 150 && y >= 105 && y < 115;
                box_lit += lit && x >= 70 && x < 90 && y >= 85 && y < 105;
                empty_lit += lit && y < 60;
            }
        if (image)
        {
            XDestroyImage(image);
            const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/physics_screen.png";
            EXPECT_NE(0, stbi_write_png(shot.c_str(), 160, 120, 4, rgba.data(), 160 * 4));
        }

        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, window, False, NoEventMask, &ev);
        XFlush(dpy);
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
    const std::string err = wytest::ReadFile(err_path);
    EXPECT_TRUE(drawn) << err;
    EXPECT_EQ(1, Count(err, "first collision with hash: [/floor]")) << err;
    EXPECT_GT(floor_lit, 140) << "no floor outline:\n" << err;
    EXPECT_GT(box_lit, 40) << "no box outline on the floor";
    EXPECT_EQ(0, empty_lit) << "outlines where the world is empty";
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
}
