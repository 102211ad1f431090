// The built-in project "Connect": what runs without a project, in this
// process and as the program under the test display (its screen is kept as
// connect_screen.png in the test's build folder).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include <wylib/configfile.h>

#include "run_fixture.h"
#include "wytest/log_capture.h"

using wyEngineTest::EngineRun;

namespace
{
    // Runs the test inside an empty working folder, so no project is found.
    class ConnectRun : public EngineRun
    {
    protected:
        void SetUp() override
        {
            EngineRun::SetUp();
            ASSERT_NE(nullptr, getcwd(m_Cwd, sizeof(m_Cwd)));
            ASSERT_EQ(0, chdir(m_Dir.Path().c_str()));
        }
        void TearDown() override
        {
            EngineRun::TearDown();
            ASSERT_EQ(0, chdir(m_Cwd));
        }

        bool StartBuiltin()
        {
            char arg0[] = "wyengine";
            char* argv[] = {arg0};
            m_Engine = wyEngine::New(nullptr);
            return wyEngine::Init(m_Engine, 1, argv);
        }

        wytest::TempDir m_Dir{"engine"};
        char m_Cwd[1024];
    };
}

TEST(EngineConnect, TheLinkedSettingsAreTheProjectFile)
{
    EXPECT_EQ(289u, wyEngine::BUILTIN_PROJECT_SIZE);
    EXPECT_EQ(wyEngine::BUILTIN_PROJECT_SIZE, strlen(wyEngine::BUILTIN_PROJECT));
    wyConfigFile::HConfig config = nullptr;
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::LoadFromBuffer(wyEngine::BUILTIN_PROJECT,
                                                                     wyEngine::BUILTIN_PROJECT_SIZE, 0, nullptr, &config));
    EXPECT_STREQ("Connect", wyConfigFile::GetString(config, "project.title", ""));
    EXPECT_STREQ("/builtins/connect/connect.collectionc", wyConfigFile::GetString(config, "bootstrap.main_collection", ""));
    EXPECT_STREQ("/builtins/connect/game.input_bindingc", wyConfigFile::GetString(config, "input.game_binding", ""));
    EXPECT_EQ(1280, wyConfigFile::GetInt(config, "display.width", 0));
    EXPECT_EQ(720, wyConfigFile::GetInt(config, "display.height", 0));
    EXPECT_EQ(1, wyConfigFile::GetInt(config, "render.clear_color_red", 0));
    EXPECT_EQ(1, wyConfigFile::GetInt(config, "render.clear_color_green", 0));
    EXPECT_EQ(1, wyConfigFile::GetInt(config, "render.clear_color_blue", 0));
    EXPECT_EQ(0, wyConfigFile::GetInt(config, "render.clear_color_alpha", 1));
    wyConfigFile::Delete(config);
}

TEST_F(ConnectRun, WithoutAProjectTheBuiltinProjectRuns)
{
    wytest::LogCapture log;
    ASSERT_TRUE(StartBuiltin());
    EXPECT_TRUE(log.Contains("INFO:ENGINE: Loading data from: ."));
    EXPECT_STREQ("Connect", wyGlfwFake::Get()->m_Title);
    EXPECT_EQ(1280u, m_Engine->m_Width);
    EXPECT_EQ(720u, m_Engine->m_Height);
    // Every bootstrap item comes from the built-in archive.
    EXPECT_NE(nullptr, m_Engine->m_SystemFontMap);
    EXPECT_NE(nullptr, m_Engine->m_GameInputBinding);
    EXPECT_NE(nullptr, m_Engine->m_RenderScriptPrototype);
    EXPECT_NE(nullptr, m_Engine->m_DisplayProfiles);
    ASSERT_NE(nullptr, m_Engine->m_MainCollection);
    EXPECT_EQ(1u, wyGameObject::GetInstanceCount(m_Engine->m_MainCollection));
    for (int i = 0; i < 3; ++i)
        wyEngine::Step(m_Engine);
    EXPECT_EQ(3u, m_Engine->m_FrameCount);
    EXPECT_FALSE(log.Contains("ERROR:"));
}

namespace
{
    Window FindWindow(Display* dpy, const char* title)
    {
        Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(dpy, root, &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count && !found; ++i)
            {
                char* name = nullptr;
                if (XFetchName(dpy, children[i], &name) && name)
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
}

// As a new user starts it: the program with no project shows the Connect
// screen, and closing the window (WM_DELETE_WINDOW, as a window manager
// sends it) ends the process with 0.
TEST(EngineConnect, TheProgramShowsConnectAndEndsWhenTheWindowCloses)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    Display* dpy = XOpenDisplay(0);
    ASSERT_NE(nullptr, dpy);
    wytest::TempDir cwd("engine");
    std::string err_path = cwd.Path() + "/stderr.txt";
    int base = 20000 + (int)(getpid() % 20000);
    std::vector<std::string> args = {"wyengine", "--engine-service-port=" + std::to_string(base + 2),
                                     "--profiler-port=" + std::to_string(base + 3)};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.Path().c_str());
    setenv("ALSOFT_DRIVERS", "null", 1);
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, WY_ENGINE_PROGRAM, &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);

    Window window = 0;
    for (int i = 0; i < 300 && !window; ++i)
    {
        window = FindWindow(dpy, "Connect");
        if (!window)
            usleep(20000);
    }
    if (!window)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "no Connect window:\n" << wytest::ReadFile(err_path);
    }
    // A few frames in, the screen is the project's white with the text on it.
    usleep(1500000);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(dpy, window, &attributes));
    EXPECT_EQ(1280, attributes.width);
    EXPECT_EQ(720, attributes.height);
    XImage* image = XGetImage(dpy, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes,
                              ZPixmap);
    ASSERT_NE(nullptr, image);
    std::vector<uint8_t> rgba((size_t)attributes.width * attributes.height * 4);
    int white = 0, ink = 0;
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            unsigned long p = XGetPixel(image, x, y);
            uint8_t r = (uint8_t)((p >> 16) & 0xff), g = (uint8_t)((p >> 8) & 0xff), b = (uint8_t)(p & 0xff);
            uint8_t* out = &rgba[((size_t)y * attributes.width + x) * 4];
            out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
            if (r == 255 && g == 255 && b == 255)
                ++white;
            else if (b > r + 64)
                ++ink;
        }
    XDestroyImage(image);
    const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/connect_screen.png";
    EXPECT_NE(0, stbi_write_png(shot.c_str(), attributes.width, attributes.height, 4, rgba.data(),
                                attributes.width * 4));
    EXPECT_GT(white, attributes.width * attributes.height * 9 / 10);
    EXPECT_GT(ink, 500) << "no text on the Connect screen";

    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XSync(dpy, False);
    XCloseDisplay(dpy);

    int status = 0;
    for (int i = 0; i < 500; ++i)
    {
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            pid = 0;
            break;
        }
        usleep(20000);
    }
    std::string err = wytest::ReadFile(err_path);
    if (pid)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the engine did not end on WM_DELETE_WINDOW:\n" << err;
    }
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(0, WEXITSTATUS(status)) << err;
    EXPECT_EQ(std::string::npos, err.find("ERROR:")) << err;
}
