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
    wyEngineTest::WindowRun run;
    ASSERT_TRUE(wyEngineTest::StartWindowRun(
        wyEngineTest::ProgramParams(
            wyEngineTest::ProgramArgs(wyEngineTest::FreePorts(), {"particles/game.projectc"})),
        &run));

    int lit_centre = 0, lit_far = 0;
    // Fifteen frames take a quarter of a second; the bound is many times that.
    if (wyEngineTest::GrabAfter(&run, "particles drawn", "particles", 160, 120, 30000))
    {
        wyEngineTest::ForEachPixel(run.m_Frame, [&](int x, int y, const uint8_t* c) {
            // Blobs 40 pixels wide at the object, (80, 60); the corners stay clear.
            const bool lit = c[0] > 100 && c[1] > 100 && c[2] > 100;
            lit_centre += lit && x >= 70 && x < 90 && y >= 50 && y < 70;
            lit_far += lit && (x < 40 || x >= 120);
        });
        EXPECT_TRUE(wyEngineTest::KeepFrame(run.m_Frame, "particles_screen.png"));
    }
    // The program ends by itself: its script exits on the last callback.
    const bool exited = wyEngineTest::EndProgram(&run.m_Program, 30000);
    const std::string log = wyEngineTest::ReadLog(run.m_Program);
    ASSERT_TRUE(run.m_Seen) << log;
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
