// The program playing a spine model (the spine_walk fixture project) under
// the test display: the model drawn with the built-in spine material, its
// pose reaching the bone objects a script reads. The frame is kept as
// spine_screen.png in the test's build folder.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include <wytest/files.h>

#include "x11_window.h"

extern char** environ;

TEST(EngineProgram, ASpineModelPlaysAndIsDrawn)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    Display* dpy = XOpenDisplay(0);
    ASSERT_NE(nullptr, dpy);
    wytest::TempDir dir("engine");
    const std::string err_path = dir.Path() + "/stderr.txt";
    const int base = 40000 + (int)(getpid() % 16000);
    std::vector<std::string> args = {"wyengine", "--engine-service-port=" + std::to_string(base),
                                     "--profiler-port=" + std::to_string(base + 1), "spine_walk/game.projectc"};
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
    const int spawned = posix_spawn(&pid, WY_ENGINE_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(0, spawned) << WY_ENGINE_PROGRAM;

    // Ten frames take a sixth of a second; the bound is many times that.
    bool drawn = false, exited = false;
    int status = 0;
    for (int i = 0; i < 1500 && !drawn && !exited; ++i)
    {
        drawn = wytest::ReadFile(err_path).find("ten frames") != std::string::npos;
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!drawn && !exited)
            usleep(20000);
    }
    Window window = drawn ? wyEngineTest::FindWindow(dpy, "spine_walk") : 0;
    XWindowAttributes attributes = {};
    const bool shown = window && XGetWindowAttributes(dpy, window, &attributes) && attributes.width == 160 &&
                       attributes.height == 120;
    // The triangle's root corner samples the red texel, the corner on bone
    // mid the green one; rows from the top of the window.
    int red = 0, green = 0, lit_outside = 0;
    if (shown)
    {
        XImage* image = XGetImage(dpy, window, 0, 0, 160, 120, AllPlanes, ZPixmap);
        std::vector<uint8_t> rgba(160 * 120 * 4);
        for (int y = 0; image && y < 120; ++y)
            for (int x = 0; x < 160; ++x)
            {
                unsigned long p = XGetPixel(image, x, y);
                int r = (int)((p >> 16) & 0xff), g = (int)((p >> 8) & 0xff), b = (int)(p & 0xff);
                uint8_t* out = &rgba[((size_t)y * 160 + x) * 4];
                out[0] = (uint8_t)r, out[1] = (uint8_t)g, out[2] = (uint8_t)b, out[3] = 255;
                // The model stays within x 40..80, y 30..70 from the bottom.
                const int up = 119 - y;
                const bool inside = x >= 38 && x <= 82 && up >= 28 && up <= 72;
                red += inside && r > 200 && g < 50 && b < 50;
                green += inside && g > 200 && r < 50 && b < 50;
                lit_outside += !inside && r + g + b > 90;
            }
        if (image)
            XDestroyImage(image);
        const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/spine_screen.png";
        EXPECT_NE(0, stbi_write_png(shot.c_str(), 160, 120, 4, rgba.data(), 160 * 4));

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
    const std::string log = wytest::ReadFile(err_path);
    ASSERT_TRUE(shown) << log;
    EXPECT_GT(red, 40) << log;
    EXPECT_GT(green, 10) << log;
    EXPECT_EQ(0, lit_outside);
    // Ten frames into the walk, bone mid has left its bind place (1, 0).
    float x = 0, y = 0;
    const size_t at = log.find("mid at ");
    ASSERT_NE(std::string::npos, at) << log;
    ASSERT_EQ(2, sscanf(log.c_str() + at, "mid at %f %f", &x, &y)) << log;
    EXPECT_FLOAT_EQ(1.0f, x);
    EXPECT_GT(y, 0.01f);
    EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
}
