// The program over a camera looking at a labelled game object: the
// camera's view and projection reach the default render script, which
// draws the label's text with the world; the frame is read back on the
// test display and kept as label_camera_screen.png in the test's build
// folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "program_window.h"

TEST(EngineProgram, ACameraShowsALabelledObjectInsideTheLabelsBox)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    wyEngineTest::WindowRun run;
    ASSERT_TRUE(wyEngineTest::StartWindowRun(
        wyEngineTest::ProgramParams(
            wyEngineTest::ProgramArgs(wyEngineTest::FreePorts(), {"label_camera/game.projectc"})),
        &run));

    // The label's 100 x 30 box centred in the window (rows from the top).
    const int left = 30, right = 130, top = 45, bottom = 75;
    int inside = 0, outside = 0;
    // Ten frames take a sixth of a second; the bound is many times that.
    const bool shown = wyEngineTest::GrabAfter(&run, "ten frames", "label_camera", 160, 120, 30000);
    if (shown)
    {
        wyEngineTest::ForEachPixel(run.m_Frame, [&](int x, int y, const uint8_t* c) {
            // The white text over the dark clear colour.
            if (c[0] > 128 && c[1] > 128 && c[2] > 128)
            {
                if (x >= left && x < right && y >= top && y < bottom)
                    ++inside;
                else
                    ++outside;
            }
        });
        EXPECT_TRUE(wyEngineTest::KeepFrame(run.m_Frame, "label_camera_screen.png"));
    }
    wyEngineTest::CloseAndEnd(&run, shown ? run.m_Window : 0, 30000);
    const std::string log = wyEngineTest::ReadLog(run.m_Program);
    ASSERT_TRUE(shown) << "no 160 x 120 window after ten frames:\n" << log;
    EXPECT_GT(inside, 40) << "no text inside the label's box:\n" << log;
    EXPECT_EQ(0, outside) << "text pixels outside the label's box";
    EXPECT_EQ(0, wyEngineTest::ExitCode(run.m_Program)) << log;
    EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
}
