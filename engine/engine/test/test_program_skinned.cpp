// The program showing skinned models under the test display: a spine model
// playing its walk (the spine_walk fixture project, built-in spine
// material) and a textured model placed and scaled to fit the default
// render script's projection (model_show, built-in model material, depth
// test and culling). Each is drawn where it belongs, and its pose reaches
// the bone objects a script reads. The frames are kept as spine_screen.png
// and model_screen.png in the test's build folder.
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

namespace
{
    struct Shown
    {
        bool m_Shown = false;
        int m_Red = 0, m_Green = 0, m_LitOutside = 0, m_Status = -1;
        std::string m_Log;
    };

    // Runs the program over project until its script has seen ten frames,
    // counts the pixels inside and outside the box (window pixels from the
    // bottom left), keeps the frame as shot, then closes the window as a
    // window manager would and waits for the program to end.
    void Show(const char* project, const char* title, const char* shot, int left, int bottom, int right, int top,
              int port_offset, Shown* out)
    {
        Display* dpy = XOpenDisplay(0);
        ASSERT_NE(nullptr, dpy);
        wytest::TempDir dir("engine");
        const std::string err_path = dir.Path() + "/stderr.txt";
        const int base = 40000 + (int)(getpid() % 16000) + port_offset;
        std::vector<std::string> args = {"wyengine", "--engine-service-port=" + std::to_string(base),
                                         "--profiler-port=" + std::to_string(base + 1), project};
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
        if (spawned != 0)
        {
            XCloseDisplay(dpy);
            FAIL() << "could not start " << WY_ENGINE_PROGRAM;
        }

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
        Window window = drawn ? wyEngineTest::FindWindow(dpy, title) : 0;
        XWindowAttributes attributes = {};
        const bool shown = window && XGetWindowAttributes(dpy, window, &attributes) && attributes.width == 160 &&
                           attributes.height == 120;
        out->m_Shown = shown;
        if (shown)
        {
            XImage* image = XGetImage(dpy, window, 0, 0, 160, 120, AllPlanes, ZPixmap);
            std::vector<uint8_t> rgba(160 * 120 * 4);
            for (int y = 0; image && y < 120; ++y)
                for (int x = 0; x < 160; ++x)
                {
                    unsigned long p = XGetPixel(image, x, y);
                    int r = (int)((p >> 16) & 0xff), g = (int)((p >> 8) & 0xff), b = (int)(p & 0xff);
                    uint8_t* px = &rgba[((size_t)y * 160 + x) * 4];
                    px[0] = (uint8_t)r, px[1] = (uint8_t)g, px[2] = (uint8_t)b, px[3] = 255;
                    const int up = 119 - y;
                    const bool inside = x >= left && x <= right && up >= bottom && up <= top;
                    out->m_Red += inside && r > 150 && g < 60 && b < 60;
                    out->m_Green += inside && g > 150 && r < 60 && b < 60;
                    out->m_LitOutside += !inside && r + g + b > 90;
                }
            if (image)
                XDestroyImage(image);
            const std::string path = std::string(WY_TEST_BUILD_DIR) + "/" + shot;
            EXPECT_NE(0, stbi_write_png(path.c_str(), 160, 120, 4, rgba.data(), 160 * 4));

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
        out->m_Status = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out->m_Log = wytest::ReadFile(err_path);
    }
}

TEST(EngineProgram, SkinnedModelsAreDrawnAndPosed)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    // The triangle's root corner samples the red texel, the corner on bone
    // mid the green one; the box holds every pose.
    struct Case
    {
        const char* m_Project;
        const char* m_Title;
        const char* m_Shot;
        int m_Left, m_Bottom, m_Right, m_Top;
        bool m_MidMoves;
    };
    const Case cases[] = {
        // Skeleton units of 20 pixels from (40, 30); the walk lifts bone mid.
        {"spine_walk/game.projectc", "spine_walk", "spine_screen.png", 38, 28, 82, 72, true},
        // Units of 80 pixels from (40, 20); no animation.
        {"model_show/game.projectc", "model_show", "model_screen.png", 38, 18, 122, 102, false},
    };
    int offset = 0;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Project);
        Shown shown;
        Show(k.m_Project, k.m_Title, k.m_Shot, k.m_Left, k.m_Bottom, k.m_Right, k.m_Top, offset, &shown);
        offset += 2;
        const std::string& log = shown.m_Log;
        ASSERT_TRUE(shown.m_Shown) << log;
        EXPECT_GT(shown.m_Red, 40) << log;
        EXPECT_GT(shown.m_Green, 10) << log;
        EXPECT_EQ(0, shown.m_LitOutside);
        float x = 0, y = 0;
        const size_t at = log.find("mid at ");
        ASSERT_NE(std::string::npos, at) << log;
        ASSERT_EQ(2, sscanf(log.c_str() + at, "mid at %f %f", &x, &y)) << log;
        EXPECT_FLOAT_EQ(1.0f, x);
        if (k.m_MidMoves)
        {
            EXPECT_GT(y, 0.01f) << "ten frames into the walk, bone mid has left its bind place";
        }
        else
        {
            EXPECT_FLOAT_EQ(0.0f, y);
        }
        EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
        EXPECT_EQ(0, shown.m_Status) << log;
    }
}
