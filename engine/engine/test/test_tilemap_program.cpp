// The program over a small tile map: a three-layer map (a ground row, blue
// cells behind it, a hidden row), a script that empties one ground cell and
// a ball sliding along the ground that drops through that cell. The frame is
// read back from the window one second in (kept as tilemap_screen.png in the
// test's build folder) where the cells should be.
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

namespace
{
    struct Rgb
    {
        int m_R, m_G, m_B;
    };

    // Waits for text in the file at path or the child's exit; false on the bound.
    bool WaitFor(const std::string& path, const char* text, pid_t pid, bool* exited, int* status)
    {
        // The lines come within seconds; the bound is many times that.
        for (int i = 0; i < 1500 && !*exited; ++i)
        {
            if (wytest::ReadFile(path).find(text) != std::string::npos)
                return true;
            *exited = waitpid(pid, status, WNOHANG) == pid;
            if (!*exited)
                usleep(20000);
        }
        return wytest::ReadFile(path).find(text) != std::string::npos;
    }
}

TEST(EngineProgram, TileMapWithABallDroppingThroughAnEmptiedCell)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    Display* dpy = XOpenDisplay(0);
    ASSERT_NE(nullptr, dpy);
    wytest::TempDir dir("engine");
    std::string err_path = dir.Path() + "/stderr.txt";
    const int base = 26000 + (int)(getpid() % 16000) + 8;
    std::vector<std::string> args = {"wyengine", "--engine-service-port=" + std::to_string(base),
                                     "--profiler-port=" + std::to_string(base + 1), "tilemap_roll/game.projectc"};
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

    bool exited = false;
    int status = 0;
    const bool shown = WaitFor(err_path, "frame shown", pid, &exited, &status);
    // Cells by their centres in the project's pixels (y up), 8 x 8 each.
    const struct
    {
        int m_X, m_Y;
        const char* m_What;
        bool (*m_Is)(const Rgb&);
    } points[] = {
        {20, 12, "ground cell (2, 1), green", [](const Rgb& c) { return c.m_G > 200 && c.m_R < 60 && c.m_B < 60; }},
        {156, 12, "ground cell (19, 1), green", [](const Rgb& c) { return c.m_G > 200 && c.m_R < 60 && c.m_B < 60; }},
        {20, 4, "ground cell (2, 0), red", [](const Rgb& c) { return c.m_R > 200 && c.m_G < 60 && c.m_B < 60; }},
        {84, 12, "the emptied cell (10, 1)", [](const Rgb& c) { return c.m_R < 40 && c.m_G < 40 && c.m_B < 40; }},
        {28, 84, "back cell (3, 10), blue", [](const Rgb& c) { return c.m_B > 200 && c.m_R < 60 && c.m_G < 60; }},
        {84, 44, "hidden cell (10, 5)", [](const Rgb& c) { return c.m_R < 40 && c.m_G < 40 && c.m_B < 40; }},
    };
    std::vector<bool> seen(sizeof(points) / sizeof(points[0]), false);
    int ball_lit = 0;
    Window window = shown ? wyEngineTest::FindWindow(dpy, "tilemap_roll") : 0;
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
                const Rgb c = {(int)((p >> 16) & 0xff), (int)((p >> 8) & 0xff), (int)(p & 0xff)};
                uint8_t* out = &rgba[((size_t)y * 160 + x) * 4];
                out[0] = (uint8_t)c.m_R, out[1] = (uint8_t)c.m_G, out[2] = (uint8_t)c.m_B, out[3] = 255;
                for (size_t i = 0; i < seen.size(); ++i)
                    if (x == points[i].m_X && 119 - y == points[i].m_Y)
                        seen[i] = points[i].m_Is(c);
                // The white ball on the ground (y 12 to 24), short of the gap.
                ball_lit += c.m_R > 200 && c.m_G > 200 && c.m_B > 200 && 119 - y >= 12 && 119 - y < 24 && x < 80;
            }
        if (image)
        {
            XDestroyImage(image);
            const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/tilemap_screen.png";
            EXPECT_NE(0, stbi_write_png(shot.c_str(), 160, 120, 4, rgba.data(), 160 * 4));
        }
    }
    const bool fell = WaitFor(err_path, "the ball fell through the emptied cell", pid, &exited, &status);
    if (window && !exited)
    {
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
    EXPECT_TRUE(shown) << err;
    EXPECT_EQ(1, Count(err, "emptied cell 11, 2: true, tile now 0, flipped: true")) << err;
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << points[i].m_What;
    EXPECT_GT(ball_lit, 20) << "the ball on the ground";
    EXPECT_TRUE(fell) << err;
    EXPECT_NE(std::string::npos, err.find("the ball fell through the emptied cell at x 8")) << "at the gap, x 80 to 88";
    EXPECT_EQ(0, Count(err, "ERROR")) << err;
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
}
