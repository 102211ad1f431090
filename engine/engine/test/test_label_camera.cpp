// The program over a camera looking at a labelled game object: the
// camera's view and projection reach the default render script, which
// draws the label's text with the world; the frame is read back on the
// test display and kept as label_camera_screen.png in the test's build
// folder.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wytest/files.h>
#include <wytest/temp.h>

#include "run_fixture.h"
#include "x11_window.h"

extern char** environ;

TEST(EngineProgram, ACameraShowsALabelledObjectInsideTheLabelsBox)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    Display* dpy = XOpenDisplay(0);
    ASSERT_NE(nullptr, dpy);
    wytest::TempDir dir("engine");
    const std::string err_path = dir.Path() + "/stderr.txt";
    const int base = 26000 + (int)(getpid() % 14000);
    std::vector<std::string> args = {"wyengine", "--engine-service-port=" + std::to_string(base),
                                     "--profiler-port=" + std::to_string(base + 1), "label_camera/game.projectc"};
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
    const Window window = drawn ? wyEngineTest::FindWindow(dpy, "label_camera") : 0;
    XWindowAttributes attributes = {};
    const bool shown = window && XGetWindowAttributes(dpy, window, &attributes) && attributes.width == 160 &&
                       attributes.height == 120;
    // The label's 100 x 30 box centred in the window (rows from the top).
    const int left = 30, right = 130, top = 45, bottom = 75;
    int inside = 0, outside = 0;
    if (shown)
    {
        XImage* image = XGetImage(dpy, window, 0, 0, 160, 120, AllPlanes, ZPixmap);
        std::vector<uint8_t> rgba(160 * 120 * 4);
        for (int y = 0; image && y < 120; ++y)
            for (int x = 0; x < 160; ++x)
            {
                const unsigned long p = XGetPixel(image, x, y);
                uint8_t* out = &rgba[(size_t)(y * 160 + x) * 4];
                out[0] = (uint8_t)((p >> 16) & 0xff), out[1] = (uint8_t)((p >> 8) & 0xff), out[2] = (uint8_t)(p & 0xff);
                out[3] = 255;
                // The white text over the dark clear colour.
                if (out[0] > 128 && out[1] > 128 && out[2] > 128)
                {
                    if (x >= left && x < right && y >= top && y < bottom)
                        ++inside;
                    else
                        ++outside;
                }
            }
        if (image)
            XDestroyImage(image);
        const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/label_camera_screen.png";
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
    ASSERT_TRUE(shown) << "no 160 x 120 window after ten frames:\n" << log;
    EXPECT_GT(inside, 40) << "no text inside the label's box:\n" << log;
    EXPECT_EQ(0, outside) << "text pixels outside the label's box";
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
}
