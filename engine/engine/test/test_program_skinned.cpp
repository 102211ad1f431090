// The program showing skinned models under the test display: a spine model
// playing its walk (the spine_walk fixture project, built-in spine
// material) and a textured model placed and scaled to fit the default
// render script's projection (model_show, built-in model material, depth
// test and culling). Each is drawn where it belongs, and its pose reaches
// the bone objects a script reads. The frames are kept as spine_screen.png
// and model_screen.png in the test's build folder.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_window.h"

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
        wyEngineTest::WindowRun run;
        ASSERT_TRUE(wyEngineTest::StartWindowRun(
            wyEngineTest::ProgramParams(
                wyEngineTest::ProgramArgs(wyEngineTest::FreePorts() + port_offset, {project})),
            &run));

        // Ten frames take a sixth of a second; the bound is many times that.
        out->m_Shown = wyEngineTest::GrabAfter(&run, "ten frames", title, 160, 120, 30000);
        if (out->m_Shown)
        {
            wyEngineTest::ForEachPixel(run.m_Frame, [&](int x, int y, const uint8_t* c) {
                const int r = c[0], g = c[1], b = c[2];
                const int up = 119 - y;
                const bool inside = x >= left && x <= right && up >= bottom && up <= top;
                out->m_Red += inside && r > 150 && g < 60 && b < 60;
                out->m_Green += inside && g > 150 && r < 60 && b < 60;
                out->m_LitOutside += !inside && r + g + b > 90;
            });
            EXPECT_TRUE(wyEngineTest::KeepFrame(run.m_Frame, shot));
        }
        wyEngineTest::CloseAndEnd(&run, out->m_Shown ? run.m_Window : 0, 30000);
        out->m_Status = wyEngineTest::ExitCode(run.m_Program);
        out->m_Log = wyEngineTest::ReadLog(run.m_Program);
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
