// The program over a small tile map: a three-layer map (a ground row, blue
// cells behind it, a hidden row), a script that empties one ground cell and
// a ball sliding along the ground that drops through that cell. The frame is
// read back from the window one second in (kept as tilemap_screen.png in the
// test's build folder) where the cells should be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_window.h"
#include "run_fixture.h"

using wyEngineTest::Count;

namespace
{
    struct Rgb
    {
        int m_R, m_G, m_B;
    };
}

TEST(EngineProgram, TileMapWithABallDroppingThroughAnEmptiedCell)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    wyEngineTest::WindowRun run;
    ASSERT_TRUE(wyEngineTest::StartWindowRun(
        wyEngineTest::ProgramParams(
            wyEngineTest::ProgramArgs(wyEngineTest::FreePorts() + 8, {"tilemap_roll/game.projectc"})),
        &run));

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
    // The lines come within seconds; the bound is many times that.
    if (wyEngineTest::GrabAfter(&run, "frame shown", "tilemap_roll", 160, 120, 30000))
    {
        wyEngineTest::ForEachPixel(run.m_Frame, [&](int x, int y, const uint8_t* p) {
            const Rgb c = {p[0], p[1], p[2]};
            for (size_t i = 0; i < seen.size(); ++i)
                if (x == points[i].m_X && 119 - y == points[i].m_Y)
                    seen[i] = points[i].m_Is(c);
            // The white ball on the ground (y 12 to 24), short of the gap.
            ball_lit += c.m_R > 200 && c.m_G > 200 && c.m_B > 200 && 119 - y >= 12 && 119 - y < 24 && x < 80;
        });
        EXPECT_TRUE(wyEngineTest::KeepFrame(run.m_Frame, "tilemap_screen.png"));
    }
    const bool fell =
        wyEngineTest::WaitForText(&run.m_Program, "the ball fell through the emptied cell", 30000);
    wyEngineTest::CloseAndEnd(&run, run.m_Window, 30000);
    const std::string err = wyEngineTest::ReadLog(run.m_Program);
    EXPECT_TRUE(run.m_Seen) << err;
    EXPECT_EQ(1, Count(err, "emptied cell 11, 2: true, tile now 0, flipped: true")) << err;
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << points[i].m_What;
    EXPECT_GT(ball_lit, 20) << "the ball on the ground";
    EXPECT_TRUE(fell) << err;
    EXPECT_NE(std::string::npos, err.find("the ball fell through the emptied cell at x 8")) << "at the gap, x 80 to 88";
    EXPECT_EQ(0, Count(err, "ERROR")) << err;
    EXPECT_EQ(0, wyEngineTest::ExitCode(run.m_Program)) << err;
}
