// The program over small games as a new user writes them: a GUI script that
// talks to the game world (its own URL, a post to a game object's script and
// the answer, text metrics from its font).
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "run_fixture.h"

using wyEngineTest::Count;
using wyEngineTest::RunProgram;

namespace
{
    std::vector<std::string> ServicePorts(int offset)
    {
        int base = 24000 + (int)(getpid() % 16000) + offset;
        return {"--engine-service-port=" + std::to_string(base), "--profiler-port=" + std::to_string(base + 1)};
    }

    // The text after prefix on its line of log, "" when there is none.
    std::string LineAfter(const std::string& log, const std::string& prefix)
    {
        size_t at = log.find(prefix);
        if (at == std::string::npos)
            return "";
        at += prefix.size();
        return log.substr(at, log.find('\n', at) - at);
    }
}

TEST(EngineProgram, AGuiScriptKnowsItsURLTalksToAGameObjectAndMeasuresText)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts(0))
        args.push_back(a);
    args.push_back("gui_talk/game.projectc");
    std::string err;
    // 3: the controller's answer reached the GUI script; 9: nothing came.
    EXPECT_EQ(3, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;

    // The scene's address is its game object's, in its collection's socket.
    EXPECT_EQ(1, Count(err, "gui url url: [main:/hud#gui]")) << err;
    EXPECT_EQ(1, Count(err, "gui target url: [main:/controller#script]")) << err;
    EXPECT_EQ(1, Count(err, "controller got 5 from url: [main:/hud#gui]")) << err;
    EXPECT_EQ(1, Count(err, "gui got reply from url: [main:/controller#script]")) << err;
    EXPECT_EQ(0, Count(err, "Could not send message")) << err;

    // The system font measures the text, and a text node made of it takes
    // that width and one line's height.
    float width = 0, height = 0, ascent = 0, descent = 0, x = 0, y = 0, z = 0;
    ASSERT_EQ(4, sscanf(LineAfter(err, "metrics ").c_str(), "%f %f %f %f", &width, &height, &ascent, &descent))
        << err;
    ASSERT_EQ(3, sscanf(LineAfter(err, "text node ").c_str(), "%f %f %f", &x, &y, &z)) << err;
    EXPECT_GT(width, 20.0f);
    EXPECT_GT(ascent, 5.0f);
    EXPECT_GT(height, 5.0f);
    EXPECT_FLOAT_EQ(width, x);
    EXPECT_FLOAT_EQ(ascent + descent, y);
    EXPECT_FLOAT_EQ(1.0f, z);
}
