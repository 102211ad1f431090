// The built-in project "Connect": what runs without a project, in this
// process and as the program under the test display (its screen is kept as
// connect_screen.png in the test's build folder).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wbx/wbx_codec.h>
#include <wylib/configfile.h>

#include <graphics/graphics.wbx.h>

#include "program_window.h"
#include "run_fixture.h"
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

// As a new user starts it: the program with no project shows the Connect
// screen, and closing the window (WM_DELETE_WINDOW, as a window manager
// sends it) ends the process with 0.
TEST(EngineConnect, TheProgramShowsConnectAndEndsWhenTheWindowCloses)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    int base = wyEngineTest::FreePorts();
    wyEngineTest::ProgramParams params;
    params.m_Args = {"wyengine", "--engine-service-port=" + std::to_string(base + 2),
                     "--profiler-port=" + std::to_string(base + 3)};
    wyEngineTest::WindowRun run;
    // No project: the working folder is an empty one.
    params.m_Cwd = run.m_Dir.Path();
    ASSERT_TRUE(wyEngineTest::StartWindowRun(params, &run));

    const Window window = wyEngineTest::WaitForWindow(&run, "Connect", 6000);
    if (!window)
        FAIL() << "no Connect window:\n" << wyEngineTest::ReadLog(run.m_Program);
    // A few frames in, the screen is the project's white with the logo and
    // the text on it.
    usleep(1500000);
    wyEngineTest::Frame frame;
    ASSERT_TRUE(wyEngineTest::GrabFrame(run.m_Display, window, 0, 0, &frame));
    EXPECT_EQ(1280, frame.m_Width);
    EXPECT_EQ(720, frame.m_Height);
    // Where connect.gui puts its nodes, in window pixels from the top left:
    // the 192 x 192 logo centred on (640, 200), the title's line on row 340.
    const int logo_left = 544, logo_top = 104, logo_side = 192;
    const int title_left = 440, title_right = 840, title_top = 320, title_bottom = 360;
    int white = 0, ink = 0, logo_orange = 0, logo_dark = 0, title_ink = 0;
    wyEngineTest::ForEachPixel(frame, [&](int x, int y, const uint8_t* c) {
        const uint8_t r = c[0], g = c[1], b = c[2];
        if (r == 255 && g == 255 && b == 255)
            ++white;
        else if (b > r + 64)
            ++ink;
        bool in_logo = x >= logo_left && x < logo_left + logo_side && y >= logo_top && y < logo_top + logo_side;
        if (in_logo && r > 200 && g > 60 && g < 160 && b < 80)
            ++logo_orange;
        if (in_logo && r < 80 && g < 80 && b < 100)
            ++logo_dark;
        if (x >= title_left && x < title_right && y >= title_top && y < title_bottom && r < 128 && g < 128 && b < 160)
            ++title_ink;
    });
    EXPECT_TRUE(wyEngineTest::KeepFrame(frame, "connect_screen.png"));
    EXPECT_GT(white, frame.m_Width * frame.m_Height * 9 / 10);
    EXPECT_GT(ink, 500) << "no text on the Connect screen";
    EXPECT_GT(title_ink, 100) << "no GUI title under the logo";
    // The logo's orange disc and dark core, drawn by the GUI from the
    // texture the logo tool made.
    EXPECT_GT(logo_orange, logo_side * logo_side / 5) << "no logo on the Connect screen";
    EXPECT_GT(logo_dark, 1000) << "the logo has no dark core";

    const bool ended = wyEngineTest::CloseAndEnd(&run, window, 10000);
    std::string err = wyEngineTest::ReadLog(run.m_Program);
    if (!ended)
        FAIL() << "the engine did not end on WM_DELETE_WINDOW:\n" << err;
    ASSERT_TRUE(WIFEXITED(run.m_Program.m_Status)) << err;
    EXPECT_EQ(0, WEXITSTATUS(run.m_Program.m_Status)) << err;
    EXPECT_EQ(std::string::npos, err.find("ERROR:")) << err;
}
