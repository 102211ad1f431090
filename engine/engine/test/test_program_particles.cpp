// The program playing a particle effect as a game writes it: a script plays
// the effect with a callback and exits when the callback reports the last
// emitter asleep; meanwhile the window shows the built-in blobs where the
// game object is (kept as particles_screen.png in the test's build folder).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_window.h"
#include "run_fixture.h"

using wyEngineTest::Count;

TEST(EngineProgram, AScriptPlaysAnEffectAndExitsWhenItsCallbackReportsTheEnd)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    const int base = 26000 + (int)(getpid() % 14000);
    wyEngineTest::ProgramParams params;
    params.m_Args = {"wyengine", "--engine-service-port=" + std::to_string(base),
                     "--profiler-port=" + std::to_string(base + 1), "particles/game.projectc"};
    wyEngineTest::WindowRun run;
    ASSERT_TRUE(wyEngineTest::StartWindowRun(params, &run));

    // Fifteen frames take a quarter of a second; the bound is many times that.
    bool drawn = false;
    const Window window = wyEngineTest::WindowAfter(&run, "particles drawn", "particles", 30000, &drawn);
    int lit_centre = 0, lit_far = 0;
    wyEngineTest::Frame frame;
    if (wyEngineTest::GrabFrame(run.m_Display, window, 160, 120, &frame))
    {
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
            {
                const uint8_t* c = frame.At(x, y);
                // Blobs 40 pixels wide at the object, (80, 60); the corners stay clear.
                const bool lit = c[0] > 100 && c[1] > 100 && c[2] > 100;
                lit_centre += lit && x >= 70 && x < 90 && y >= 50 && y < 70;
                lit_far += lit && (x < 40 || x >= 120);
            }
        EXPECT_TRUE(wyEngineTest::KeepFrame(frame, "particles_screen.png"));
    }
    // The program ends by itself: its script exits on the last callback.
    const bool exited = wyEngineTest::EndProgram(&run.m_Program, 30000);
    const std::string log = wyEngineTest::ReadLog(run.m_Program);
    ASSERT_TRUE(drawn) << log;
    EXPECT_EQ(20 * 20, lit_centre) << "no blobs at the object:\n" << log;
    EXPECT_EQ(0, lit_far);
    // The script's callback heard every state, the last one asleep, and exited.
    ASSERT_TRUE(exited) << log;
    EXPECT_TRUE(WIFEXITED(run.m_Program.m_Status));
    EXPECT_EQ(5, WEXITSTATUS(run.m_Program.m_Status)) << log;
    const size_t pre = log.find("particles state 1"), spawning = log.find("particles state 2"),
                 post = log.find("particles state 3"), sleeping = log.find("particles state 0");
    EXPECT_TRUE(pre < spawning && spawning < post && post < sleeping && sleeping != std::string::npos) << log;
    EXPECT_EQ(1, Count(log, "particles state 0")) << log;
    EXPECT_EQ(0, Count(log, "ERROR")) << log;
}
