// The program over a small physics game: a box dropped on a static floor
// reports its first collision to its script, which ends the run; with
// "physics.debug" on, the world's outlines are drawn by the project's render
// script and read back from the window (kept as physics_screen.png in the
// test's build folder).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_window.h"
#include "run_fixture.h"

using wyEngineTest::Count;
using wyEngineTest::RunProgram;

namespace
{
    std::vector<std::string> ServicePorts(int offset)
    {
        int base = wyEngineTest::FreePorts() + offset;
        return {"--engine-service-port=" + std::to_string(base), "--profiler-port=" + std::to_string(base + 1)};
    }
}

TEST(EngineProgram, ABoxDroppedOnAFloorReportsItsFirstCollision)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts(0))
        args.push_back(a);
    args.push_back("physics_drop/game.projectc");
    std::string err;
    // 5: the box's script heard the collision; 9: no collision in 600 frames.
    EXPECT_EQ(5, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;
    EXPECT_EQ(1, Count(err, "first collision with hash: [/floor] in group hash: [floor]")) << err;
    EXPECT_EQ(0, Count(err, "ERROR")) << err;
}

TEST(EngineProgram, PhysicsDebugDrawsTheOutlinesOfTheWorld)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    wyEngineTest::ProgramParams params;
    for (const std::string& a : ServicePorts(2))
        params.m_Args.push_back(a);
    params.m_Args.push_back("--config=physics.debug=1");
    params.m_Args.push_back("physics_drop/game.projectc");
    wyEngineTest::WindowRun run;
    ASSERT_TRUE(wyEngineTest::StartWindowRun(params, &run));

    // The box lands within half a second; the bound is many times that.
    // Lit pixels on the floor slab (x 10 to 150, y 5 to 15 in the project's
    // pixels, rows 105 to 115 of the window), on the resting box (x 70 to 90,
    // y 15 to 35) and in the empty band above both (rows 0 to 60).
    int floor_lit = 0, box_lit = 0, empty_lit = 0;
    if (wyEngineTest::GrabAfter(&run, "outlines drawn", "physics_drop", 160, 120, 30000))
    {
        wyEngineTest::ForEachPixel(run.m_Frame, [&](int x, int y, const uint8_t* c) {
            const bool lit = c[0] > 40 || c[1] > 40 || c[2] > 40;
            floor_lit += lit && x >= 10 && x < 150 && y >= 105 && y < 115;
            box_lit += lit && x >= 70 && x < 90 && y >= 85 && y < 105;
            empty_lit += lit && y < 60;
        });
        EXPECT_TRUE(wyEngineTest::KeepFrame(run.m_Frame, "physics_screen.png"));
    }
    wyEngineTest::CloseAndEnd(&run, run.m_Window, 30000);
    const std::string err = wyEngineTest::ReadLog(run.m_Program);
    EXPECT_TRUE(run.m_Seen) << err;
    EXPECT_EQ(1, Count(err, "first collision with hash: [/floor]")) << err;
    EXPECT_GT(floor_lit, 140) << "no floor outline:\n" << err;
    EXPECT_GT(box_lit, 40) << "no box outline on the floor";
    EXPECT_EQ(0, empty_lit) << "outlines where the world is empty";
    EXPECT_EQ(0, wyEngineTest::ExitCode(run.m_Program)) << err;
}
