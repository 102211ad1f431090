// Start-up and the frame step over a fixture project, headless, on the
// driven clock.
#include <gtest/gtest.h>

#include <engine/engine.wbx.h>
#include <engineservice/engine_service.h>
#include <gameobject/gameobject.h>
#include <wylib/hash.h>
#include <wylib/message.h>

#include "engine_fixture.h"
#include "recording_probe.h"
#include "run_fixture.h"
#include <wytest/log_capture.h>

using wyEngineTest::DrivenClock;
using wyEngineTest::EngineRun;

// No step is taken here, so the values checked are what start-up alone leaves in the engine and in
// the GLFW fake.
TEST_F(EngineRun, InitCreatesEveryContextFromTheSettings)
{
    wytest::LogCapture log;
    ASSERT_TRUE(Start("frames", {"--config=display.update_frequency=25", "--config=physics.type=3d"}));
    wyEngine::Engine* e = m_Engine;
    EXPECT_NE(nullptr, e->m_Config);
    EXPECT_NE(nullptr, e->m_GraphicsContext);
    EXPECT_NE(nullptr, e->m_RenderContext);
    EXPECT_NE(nullptr, e->m_Factory);
    EXPECT_NE(nullptr, e->m_HidContext);
    EXPECT_NE(nullptr, e->m_InputContext);
    EXPECT_NE(nullptr, e->m_RigContext);
    EXPECT_NE(nullptr, e->m_GuiContext.m_GuiContext);
    EXPECT_NE(nullptr, e->m_MainCollection);
    EXPECT_NE(0u, e->m_SystemSocket);
    EXPECT_TRUE(e->m_PhysicsContext.m_3D);
    EXPECT_NE(nullptr, e->m_PhysicsContext.m_Context);
    // Three script contexts unless the project shares one.
    EXPECT_EQ(nullptr, e->m_SharedScriptContext);
    EXPECT_NE(e->m_GOScriptContext, e->m_GuiScriptContext);
    // One entry per distinct context; the shared-state test below expects one here instead of
    // three.
    EXPECT_EQ(3u, e->m_ModuleContext.m_ScriptContexts.Size());
    EXPECT_EQ(64u, e->m_Width);
    EXPECT_EQ(48u, e->m_Height);
    EXPECT_FLOAT_EQ(1.0f / 64.0f, e->m_InvPhysicalWidth);
    EXPECT_EQ(25u, e->m_UpdateFrequency);
    EXPECT_EQ(2, wyGlfwFake::Get()->m_SwapInterval);
    EXPECT_STREQ("frames", wyGlfwFake::Get()->m_Title);
    // The driven clock counts microseconds, so this is a reading of one second. The first step
    // measures its elapsed time from here.
    EXPECT_EQ(1000000u, e->m_PreviousFrameTime);
    EXPECT_EQ(96u, wyGraphics::GetDisplayDpi(e->m_GraphicsContext));
    // The content root is the project's folder.
    EXPECT_TRUE(log.Contains("INFO:ENGINE: Loading data from: " + std::string(WY_ENGINE_FIXTURES) + "/frames"));
}

TEST_F(EngineRun, SharedScriptStateServesEveryContext)
{
    ASSERT_TRUE(Start("frames", {"--config=script.shared_state=1"}));
    wyEngine::Engine* e = m_Engine;
    ASSERT_NE(nullptr, e->m_SharedScriptContext);
    EXPECT_EQ(e->m_SharedScriptContext, e->m_GOScriptContext);
    EXPECT_EQ(e->m_SharedScriptContext, e->m_RenderScriptContext);
    EXPECT_EQ(e->m_SharedScriptContext, e->m_GuiScriptContext);
    // The shared context is listed once although three roles point at it.
    EXPECT_EQ(1u, e->m_ModuleContext.m_ScriptContexts.Size());
    // One whole step shows that the roles can run a frame together on a single context.
    wyEngine::Step(e);
    EXPECT_EQ(1u, e->m_FrameCount);
}

TEST_F(EngineRun, FailuresStopInitWithTheirLine)
{
    struct Case
    {
        const char* m_Name;
        std::vector<std::string> m_Args;
        // Null means no log line is checked, and the loop also uses it to decide whether the
        // window may open.
        const char* m_Line;
    } cases[] = {
        {"a missing main collection", {"--config=bootstrap.main_collection=/missing.collectionc"}, nullptr},
        {"a window that does not open", {}, "FATAL:ENGINE: Could not open window (-2)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wyGlfwFake::Reset();
        // A case with an expected line gets a window that fails to open; the null case gets a
        // working one, so its failure has to come from the missing collection. A new case with a
        // line for some other cause would need its own switch here.
        wyGlfwFake::Get()->m_FailOpen = c.m_Line ? 1 : 0;
        wytest::LogCapture log;
        EXPECT_FALSE(Start("frames", c.m_Args));
        if (c.m_Line)
        {
            EXPECT_TRUE(log.Contains(c.m_Line));
        }
        // Both calls belong inside the loop: the next case has to start without this case's engine
        // and with GLFW shut down.
        Finish();
        glfwTerminate();
    }
}

TEST_F(EngineRun, AMissingProjectFileIsFatal)
{
    wytest::LogCapture log;
    m_Engine = wyEngine::New(nullptr);
    // Writable arrays, because argv is an array of char* and a string literal does not convert to
    // that in C++.
    char arg0[] = "wyengine", arg1[] = "/nowhere/game.projectc";
    char* argv[] = {arg0, arg1};
    EXPECT_FALSE(wyEngine::Init(m_Engine, 2, argv));
    EXPECT_TRUE(log.Contains("FATAL:ENGINE: Unable to load project file: '/nowhere/game.projectc'"));
}

TEST_F(EngineRun, VariableTimeStepIsCappedAtTwentyFiveFixedSteps)
{
    ASSERT_TRUE(Start("frames", {"--config=display.variable_dt=1"}));
    // A clock that did not move gives the fixed step.
    wyEngine::Step(m_Engine);
    EXPECT_FLOAT_EQ(1.0f / 60.0f, (float)Global("last_dt"));
    // 10000 microseconds is 0.01 s, below the cap, so it reaches the script unchanged.
    DrivenClock::Now() += 10000;
    wyEngine::Step(m_Engine);
    EXPECT_FLOAT_EQ(0.01f, (float)Global("last_dt"));
    // A pause of two seconds at 60 Hz.
    DrivenClock::Now() += 2000000;
    wyEngine::Step(m_Engine);
    // Two seconds would be 120 fixed steps; the cap leaves 25 / 60, about 0.417 s.
    EXPECT_FLOAT_EQ(25.0f / 60.0f, (float)Global("last_dt"));
    // Three steps gave three updates: the time cut off by the cap is dropped, not made up with
    // extra updates.
    EXPECT_EQ(3.0, Global("frames_updated"));
    EXPECT_EQ(3u, m_Engine->m_FrameCount);
}

TEST_F(EngineRun, FixedTimeStepIgnoresTheClock)
{
    ASSERT_TRUE(Start("frames", {"--config=display.update_frequency=25"}));
    // The same pause that hits the cap in the variable-step test; here the step stays 1 / 25 =
    // 0.04 s.
    DrivenClock::Now() += 2000000;
    wyEngine::Step(m_Engine);
    EXPECT_FLOAT_EQ(1.0f / 25.0f, (float)Global("last_dt"));
}

TEST_F(EngineRun, IconifiedStepsOnlyPollAndTheFirstStepAfterIsOneFixedStep)
{
    // With a variable step, time spent iconified would show up in last_dt if it were counted.
    ASSERT_TRUE(Start("frames", {"--config=display.variable_dt=1"}));
    wyEngine::Step(m_Engine);
    EXPECT_FALSE(m_Engine->m_WasIconified);
    int swaps = wyGlfwFake::Get()->m_SwapCount;

    wyGraphics::IconifyWindow(m_Engine->m_GraphicsContext);
    DrivenClock::Now() += 3000000;
    wyEngine::Step(m_Engine);
    wyEngine::Step(m_Engine);
    // 0.2 s over the two iconified steps, an average of 100 ms each, which keeps a hidden window
    // from spinning.
    EXPECT_EQ(200000u, DrivenClock::Slept());
    EXPECT_TRUE(m_Engine->m_WasIconified);
    // Still the one frame from before iconifying; the swap count and the script's counter below
    // must stand still too.
    EXPECT_EQ(1u, m_Engine->m_FrameCount);
    EXPECT_EQ(swaps, wyGlfwFake::Get()->m_SwapCount);
    EXPECT_EQ(1.0, Global("frames_updated"));

    glfwRestoreWindow();
    wyEngine::Step(m_Engine);
    // Had the three seconds away been counted, this would be the capped 25 / 60, about 0.417, and
    // not 0.0167.
    EXPECT_NEAR(1.0 / 60.0, Global("last_dt"), 1e-6);
    EXPECT_EQ(2u, m_Engine->m_FrameCount);
    EXPECT_FALSE(m_Engine->m_WasIconified);
}

TEST_F(EngineRun, AFrameThatPostsExitStillSwapsAndCounts)
{
    ASSERT_TRUE(Start("frames"));
    wyEngine::Step(m_Engine);
    int swaps = wyGlfwFake::Get()->m_SwapCount;

    // The script posts "exit" from its on_message during the frame.
    wyMessage::URL receiver;
    // Clears the whole URL first, since the lines below fill it in field by field.
    wyMessage::ResetURL(receiver);
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket("main", &receiver.m_Socket));
    receiver.m_Path = wyHashString64("/main");
    receiver.m_Fragment = wyHashString64("script");
    ASSERT_EQ(wyMessage::RESULT_OK,
              wyMessage::Post(nullptr, &receiver, wyHashString64("post_exit"), 0, 0, nullptr, 0, nullptr));
    // Post only queues the message, so this one step both delivers it and acts on the exit it
    // causes.
    wyEngine::Step(m_Engine);
    EXPECT_FALSE(m_Engine->m_Alive);
    EXPECT_FALSE(wyEngine::IsRunning(m_Engine));
    // A non-zero code tells the script's exit apart from a closed window, which ends with 0.
    EXPECT_EQ(7, m_Engine->m_RunResult.m_ExitCode);
    EXPECT_EQ(wyEngine::RUN_ACTION_NONE, m_Engine->m_RunResult.m_Action);
    EXPECT_EQ(swaps + 1, wyGlfwFake::Get()->m_SwapCount);
    EXPECT_EQ(2u, m_Engine->m_FrameCount);
}

TEST_F(EngineRun, ClosingTheWindowEndsTheRunWithCodeZero)
{
    ASSERT_TRUE(Start("frames"));
    // The window system asks to close: the close callback ends the run
    // after this frame, and the window stays until the engine goes.
    wyGlfwFake::QueueClose();
    wyEngine::Step(m_Engine);
    EXPECT_FALSE(wyEngine::IsRunning(m_Engine));
    EXPECT_EQ(1u, m_Engine->m_FrameCount);
    EXPECT_EQ(0, m_Engine->m_RunResult.m_ExitCode);
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_OPENED));
}

TEST_F(EngineRun, AWindowThatIsGoneEndsTheRunWithoutAFrame)
{
    ASSERT_TRUE(Start("frames"));
    glfwCloseWindow();
    wyEngine::Step(m_Engine);
    EXPECT_FALSE(m_Engine->m_Alive);
    // Unlike a close request, which still lets its frame finish, a missing window ends the step
    // before anything is updated or counted.
    EXPECT_EQ(0u, m_Engine->m_FrameCount);
    EXPECT_EQ(0.0, Global("frames_updated"));
}

TEST_F(EngineRun, RecordingWithPeriodTwoCapturesEveryOtherFrame)
{
    wytest::TempDir dir("engine");
    std::string path = dir.Path() + "/run.ivf";
    ASSERT_TRUE(Start("frames"));

    wyEngineTest::Payload p(wyEngineWBX::StartRecord::m_WBXDescriptor);
    // Fields are set by their offset in the generated struct, so the payload follows its layout.
    p.SetText(offsetof(wyEngineWBX::StartRecord, m_FileName), path);
    p.SetInt(offsetof(wyEngineWBX::StartRecord, m_FramePeriod), 2);
    p.SetInt(offsetof(wyEngineWBX::StartRecord, m_Fps), 30);
    wyMessage::URL receiver;
    wyMessage::ResetURL(receiver);
    // Only the socket is set: the message is for the engine itself, not for a game object, so path
    // and fragment stay empty.
    receiver.m_Socket = m_Engine->m_SystemSocket;
    ASSERT_EQ(wyMessage::RESULT_OK,
              wyMessage::Post(nullptr, &receiver, wyEngineWBX::StartRecord::m_WBXDescriptor->m_NameHash, 0,
                              (uintptr)wyEngineWBX::StartRecord::m_WBXDescriptor, p.m_Bytes.data(),
                              (uint32_t)p.m_Bytes.size(), nullptr));
    // The message is taken before this frame's swap, so it is frame 0.
    wyEngine::Step(m_Engine);
    ASSERT_NE(nullptr, m_Engine->m_Recorder);
    // The index counts frames since recording began, skipped ones included, so it reaches 5 below
    // while only 3 are written.
    EXPECT_EQ(1u, m_Engine->m_RecordFrameIndex);
    for (int i = 0; i < 4; ++i)
        wyEngine::Step(m_Engine);
    EXPECT_EQ(5u, m_Engine->m_RecordFrameIndex);
    // No stop message was sent, so ending the engine is what ends the recording; the file must not
    // be parsed before this.
    Finish();
    // Frames 0, 2 and 4 of the recording.
    wyRecordTest::IVFFile file = wyRecordTest::ParseIVF(path);
    EXPECT_TRUE(file.m_Valid);
    EXPECT_EQ(3u, file.m_FrameCount);
}

namespace
{
    struct RunLog
    {
        // Both callbacks append here through the context pointer, so the order of entries is the
        // order of calls.
        std::vector<std::string> m_Calls;
    };

    void PreRun(wyEngine::Engine* engine, void* context)
    {
        ((RunLog*)context)->m_Calls.push_back(std::string("pre ") + wyGlfwFake::Get()->m_Title);
        // Holds for the second run too: a reboot starts counting frames from zero.
        EXPECT_EQ(0u, engine->m_FrameCount);
    }

    void PostRun(wyEngine::Engine* engine, void* context)
    {
        ((RunLog*)context)->m_Calls.push_back("post " + std::to_string(engine->m_FrameCount));
    }
}

// The launcher in this process: a run that reboots into a second project,
// which exits with 4 on its third frame; the callbacks frame each run, and
// the engine service (on a port the system picks) outlives both.
TEST_F(EngineRun, LaunchRunsUntilNoRunAsksForAReboot)
{
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // The project path below is relative, so the working directory has to be the fixtures folder
    // while Launch runs.
    ASSERT_EQ(0, chdir(WY_ENGINE_FIXTURES));
    wyEngineService::ServiceArgs service_args;
    service_args.m_ServicePort = 0;
    char arg0[] = "wyengine", arg1[] = "reboot/game.projectc";
    char* argv[] = {arg0, arg1};
    RunLog log;
    wytest::LogCapture capture;
    int code = wyEngine::Launch(2, argv, &service_args, PreRun, PostRun, &log);
    // Restored before the results are checked, so a failed check cannot leave later tests in the
    // wrong folder.
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(4, code);
    // The first run reboots after one frame and the second exits after three; Launch returns the
    // code of the last run.
    EXPECT_EQ((std::vector<std::string>{"pre reboot", "post 1", "pre exit4", "post 3"}), log.m_Calls);
    EXPECT_TRUE(capture.Contains("INFO:ENGINE: Loading data from: exit4"));
}
