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

#include <wbx/wbx_codec.h>
#include <wylib/configfile.h>

#include <graphics/graphics.wbx.h>

#include "run_fixture.h"
#include "x11_window.h"
#include <wytest/log_capture.h>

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

// The logo the logo tool drew at build time: one 256 x 256 RGBA level,
// transparent in the corners and opaque over the disc, and a texture of that
// size through the texture kind.
TEST_F(ConnectRun, TheLogoIsATextureDrawnAtBuildTime)
{
    wytest::LogCapture log;
    ASSERT_TRUE(StartBuiltin());
    const char* path = "/builtins/connect/connect_logo.texturec";
    void* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::GetRaw(m_Engine->m_Factory, path, &bytes, &size));
    void* message = nullptr;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage(bytes, size, wyGraphics::TextureImage::m_WBXDescriptor, &message));
    free(bytes);
    const wyGraphics::TextureImage* texture = (const wyGraphics::TextureImage*)message;
    ASSERT_EQ(1u, texture->m_Alternatives.m_ArrayCount);
    const wyGraphics::TextureImage::Image& image = texture->m_Alternatives[0];
    uint32_t format = 0, type = 0;
    memcpy(&format, &image.m_Format, sizeof(format));
    memcpy(&type, &texture->m_Type, sizeof(type));
    EXPECT_EQ(2u, format) << "RGBA";
    EXPECT_EQ(1u, type) << "2D";
    EXPECT_EQ(256u, image.m_Width);
    EXPECT_EQ(256u, image.m_Height);
    ASSERT_EQ(1u, image.m_MipMapSize.m_ArrayCount);
    EXPECT_EQ(256u * 256u * 4u, image.m_MipMapSize[0]);
    ASSERT_EQ(256u * 256u * 4u, image.m_Data.m_ArrayCount);
    const uint8_t* pixels = image.m_Data.m_Data;
    auto at = [&](uint32_t x, uint32_t y) { return &pixels[(y * 256u + x) * 4u]; };
    EXPECT_EQ(0, at(0, 0)[3]) << "a corner is transparent";
    EXPECT_EQ(255, at(128, 128)[3]) << "the centre is opaque";
    EXPECT_LT(at(128, 128)[0], 64) << "the core is dark";
    EXPECT_GT(at(128, 10)[0], 200) << "the disc's rim is orange";
    EXPECT_LT(at(128, 10)[2], 64) << "the disc's rim is orange";
    wyWBX::FreeMessage(message);

    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::Get(m_Engine->m_Factory, path, &resource));
    EXPECT_EQ(256u, wyGraphics::GetTextureWidth((wyGraphics::Texture*)resource));
    EXPECT_EQ(256u, wyGraphics::GetTextureHeight((wyGraphics::Texture*)resource));
    wyResource::Release(m_Engine->m_Factory, resource);
    EXPECT_FALSE(log.Contains("ERROR:"));
}

namespace
{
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
        window = wyEngineTest::FindWindow(dpy, "Connect");
        if (!window)
            usleep(20000);
    }
    if (!window)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "no Connect window:\n" << wytest::ReadFile(err_path);
    }
    // A few frames in, the screen is the project's white with the logo and
    // the text on it.
    usleep(1500000);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(dpy, window, &attributes));
    EXPECT_EQ(1280, attributes.width);
    EXPECT_EQ(720, attributes.height);
    XImage* image = XGetImage(dpy, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes,
                              ZPixmap);
    ASSERT_NE(nullptr, image);
    std::vector<uint8_t> rgba((size_t)attributes.width * attributes.height * 4);
    // Where connect.gui puts its nodes, in window pixels from the top left:
    // the 192 x 192 logo centred on (640, 200), the title's line on row 340.
    const int logo_left = 544, logo_top = 104, logo_side = 192;
    const int title_left = 440, title_right = 840, title_top = 320, title_bottom = 360;
    int white = 0, ink = 0, logo_orange = 0, logo_dark = 0, title_ink = 0;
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
            bool in_logo = x >= logo_left && x < logo_left + logo_side && y >= logo_top && y < logo_top + logo_side;
            if (in_logo && r > 200 && g > 60 && g < 160 && b < 80)
                ++logo_orange;
            if (in_logo && r < 80 && g < 80 && b < 100)
                ++logo_dark;
            if (x >= title_left && x < title_right && y >= title_top && y < title_bottom && r < 128 && g < 128 &&
                b < 160)
                ++title_ink;
        }
    XDestroyImage(image);
    const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/connect_screen.png";
    EXPECT_NE(0, stbi_write_png(shot.c_str(), attributes.width, attributes.height, 4, rgba.data(),
                                attributes.width * 4));
    EXPECT_GT(white, attributes.width * attributes.height * 9 / 10);
    EXPECT_GT(ink, 500) << "no text on the Connect screen";
    EXPECT_GT(title_ink, 100) << "no GUI title under the logo";
    // The logo's orange disc and dark core, drawn by the GUI from the
    // texture the logo tool made.
    EXPECT_GT(logo_orange, logo_side * logo_side / 5) << "no logo on the Connect screen";
    EXPECT_GT(logo_dark, 1000) << "the logo has no dark core";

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
