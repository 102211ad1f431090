// The "@system" messages, posted to the socket of a test engine record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <engine/engine.h>
#include <engine/engine.wbx.h>
#include <wylib/wylib.h>

#include "engine_fixture.h"
#include "recording_probe.h"
#include <wytest/files.h>
#include <wytest/log_capture.h>

using wyEngineTest::EngineTest;
using wyEngineTest::Payload;
using wyEngineTest::Trimmed;

namespace
{
    // Posts "@system" messages to an engine record and checks what dispatching them leaves in it.
    // A test builds a Payload from a message's descriptor, sets fields by their offsetof, queues
    // it with Post and then calls DispatchAll, which returns how many messages it took. Results
    // are read from m_Engine, the GLFW fake or the captured log. State carries over between posts
    // within a test, so several tests reset fields by hand before the next step.
    const size_t REBOOT_ARGS[6] = {
        offsetof(wyEngineWBX::Reboot, m_Arg1), offsetof(wyEngineWBX::Reboot, m_Arg2),
        offsetof(wyEngineWBX::Reboot, m_Arg3), offsetof(wyEngineWBX::Reboot, m_Arg4),
        offsetof(wyEngineWBX::Reboot, m_Arg5), offsetof(wyEngineWBX::Reboot, m_Arg6),
    };

    // Takes at most six arguments, since args[i] goes to the field at REBOOT_ARGS[i] and the table
    // has six entries.
    Payload RebootPayload(const std::vector<std::string>& args)
    {
        Payload p(wyEngineWBX::Reboot::m_WBXDescriptor);
        // An empty string leaves its field as the Payload constructor made it. {"a", "", "b"}
        // therefore sets m_Arg1 and m_Arg3 and leaves the gap that the argument count has to stop
        // at.
        for (size_t i = 0; i < args.size(); ++i)
            if (!args[i].empty())
                p.SetText(REBOOT_ARGS[i], args[i]);
        return p;
    }
}

TEST_F(EngineTest, Reboot)
{
    struct Case
    {
        const char* m_Name;
        std::vector<std::string> m_Args; // arg1.. as posted; "" is left unset
        // Counts the program name in slot 0 plus the arguments before the first empty one: a gap
        // after arg1 gives 1 + 1 = 2, all six give 7.
        int32_t m_Argc;
    } cases[] = {
        {"no arguments", {}, 1},
        {"a gap after arg1 ends the list", {"/a/game.projectc", "", "--config=x.y=1"}, 2},
        {"project path and override", {"/a/game.projectc", "--config=resource.uri=file:/b"}, 3},
        {"all six", {"1", "2", "3", "4", "5", "6"}, 7},
    };
    for (const Case& c : cases)
    {
        // The same engine record serves every case and the previous reboot cleared this flag, so
        // without the reset the check below would pass on stale state.
        m_Engine->m_Alive = true;
        Post(wyEngineWBX::Reboot::m_WBXDescriptor, RebootPayload(c.m_Args));
        EXPECT_EQ(1u, DispatchAll());
        const wyEngine::RunResult& r = m_Engine->m_RunResult;
        EXPECT_FALSE(m_Engine->m_Alive) << c.m_Name;
        EXPECT_EQ(wyEngine::RUN_ACTION_REBOOT, r.m_Action) << c.m_Name;
        EXPECT_EQ(c.m_Argc, r.m_Argc) << c.m_Name;
        ASSERT_NE(nullptr, r.m_Argv[0]);
        EXPECT_STREQ("wyengine", r.m_Argv[0]) << c.m_Name;
        // All six are copied, the empty ones and those after a gap too.
        for (size_t i = 0; i < 6; ++i)
        {
            // Slots past the posted arguments must hold an empty string, not null. This also
            // catches leftovers: slot 3 holds "--config=x.y=1" after the second case and must be
            // "" after the third.
            std::string expected = i < c.m_Args.size() ? c.m_Args[i] : "";
            // Has to stop the test on null, because the next line compares a std::string with this
            // pointer and would read through it.
            ASSERT_NE(nullptr, r.m_Argv[i + 1]) << c.m_Name << " slot " << i + 1;
            EXPECT_EQ(expected, r.m_Argv[i + 1]) << c.m_Name << " slot " << i + 1;
        }
        // Slot 0 is the program name and 1 to 6 are the arguments, so everything from 7 up stays
        // null.
        for (uint32_t i = 7; i < wyEngine::MAX_RUN_ARGS; ++i)
            EXPECT_EQ(nullptr, r.m_Argv[i]);
    }
}

// The two messages share one run result but own different parts of it: exit writes the code,
// reboot writes the action and the arguments. Whichever comes first, neither may wipe what the
// other wrote.
TEST_F(EngineTest, ExitAndRebootInOneFrame)
{
    Payload exit(wyEngineWBX::Exit::m_WBXDescriptor);
    exit.SetInt(offsetof(wyEngineWBX::Exit, m_Code), 7);

    // Exit alone leaves the process with its code.
    Post(wyEngineWBX::Exit::m_WBXDescriptor, exit);
    DispatchAll();
    EXPECT_FALSE(m_Engine->m_Alive);
    EXPECT_EQ(7, m_Engine->m_RunResult.m_ExitCode);
    EXPECT_EQ(wyEngine::RUN_ACTION_NONE, m_Engine->m_RunResult.m_Action);

    // An exit after a reboot keeps the reboot, with the exit's code.
    m_Engine->m_Alive = true;
    // Clears the 7 left by the first part, so that the 3 expected below can only come from the
    // second exit.
    m_Engine->m_RunResult.m_ExitCode = 0;
    Post(wyEngineWBX::Reboot::m_WBXDescriptor, RebootPayload({"/p/game.projectc"}));
    exit.SetInt(offsetof(wyEngineWBX::Exit, m_Code), 3);
    Post(wyEngineWBX::Exit::m_WBXDescriptor, exit);
    // Both messages are taken in one call: the reboot clears m_Alive, yet the exit queued behind
    // it is still handled.
    EXPECT_EQ(2u, DispatchAll());
    EXPECT_FALSE(m_Engine->m_Alive);
    EXPECT_EQ(wyEngine::RUN_ACTION_REBOOT, m_Engine->m_RunResult.m_Action);
    EXPECT_EQ(3, m_Engine->m_RunResult.m_ExitCode);
    EXPECT_EQ(2, m_Engine->m_RunResult.m_Argc);

    // A reboot after an exit decides the action; the exit's code stays.
    m_Engine->m_RunResult.m_Action = wyEngine::RUN_ACTION_NONE;
    // A code different from the 3 already stored, so the check below shows that this exit was
    // handled and that the reboot after it left the code alone.
    exit.SetInt(offsetof(wyEngineWBX::Exit, m_Code), 5);
    Post(wyEngineWBX::Exit::m_WBXDescriptor, exit);
    Post(wyEngineWBX::Reboot::m_WBXDescriptor, RebootPayload({}));
    DispatchAll();
    EXPECT_EQ(wyEngine::RUN_ACTION_REBOOT, m_Engine->m_RunResult.m_Action);
    EXPECT_EQ(5, m_Engine->m_RunResult.m_ExitCode);
    // A reboot without arguments replaces the earlier list, so the count falls from 2 to 1, the
    // program name alone.
    EXPECT_EQ(1, m_Engine->m_RunResult.m_Argc);

    // Two reboots: the later one's arguments, the earlier copies freed (the
    // sanitizer build sees a leak otherwise).
    Post(wyEngineWBX::Reboot::m_WBXDescriptor, RebootPayload({"x", "y"}));
    Post(wyEngineWBX::Reboot::m_WBXDescriptor, RebootPayload({"z"}));
    DispatchAll();
    // Had the lists been merged the count would be 3. Slot 2 held "y" from the first reboot and
    // must now be empty.
    EXPECT_EQ(2, m_Engine->m_RunResult.m_Argc);
    EXPECT_STREQ("z", m_Engine->m_RunResult.m_Argv[1]);
    EXPECT_STREQ("", m_Engine->m_RunResult.m_Argv[2]);
}

// The frequency is held between 1 and 60, and the swap interval is 60 divided by it in whole
// numbers: 25 gives 60 / 25 = 2, and 0 becomes 1, which gives 60.
TEST_F(EngineTest, SetUpdateFrequency)
{
    OpenWindow(64, 32);
    struct Case
    {
        int32_t m_Frequency;
        uint32_t m_Expected, m_SwapInterval;
    } cases[] = {
        {0, 1, 60}, {120, 60, 1}, {30, 30, 2}, {25, 25, 2}, {60, 60, 1}, {1, 1, 60},
        // Compared unsigned: a negative frequency is above 60.
        {-5, 60, 1},
    };
    for (const auto& c : cases)
    {
        Payload p(wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor);
        p.SetInt(offsetof(wyEngineWBX::SetUpdateFrequency, m_Frequency), c.m_Frequency);
        Post(wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor, p);
        DispatchAll();
        EXPECT_EQ(c.m_Expected, m_Engine->m_UpdateFrequency) << c.m_Frequency;
        EXPECT_EQ((int)c.m_SwapInterval, wyGlfwFake::Get()->m_SwapInterval) << c.m_Frequency;
    }
}

// A project that turned pacing off (for measuring) stays unpaced: a new
// update frequency changes the step, never the swap interval.
TEST_F(EngineTest, SetUpdateFrequencyKeepsAnUnpacedEngineUnpaced)
{
    OpenWindow(64, 32);
    m_Engine->m_Unpaced = true;
    // With pacing on, these frequencies would give swap intervals of 2, 1 and 60, so an interval
    // that stays 0 shows that none of them was applied.
    for (int32_t frequency : {30, 60, 1})
    {
        Payload p(wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor);
        p.SetInt(offsetof(wyEngineWBX::SetUpdateFrequency, m_Frequency), frequency);
        Post(wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor, p);
        DispatchAll();
        EXPECT_EQ((uint32_t)frequency, m_Engine->m_UpdateFrequency);
        EXPECT_EQ(0, wyGlfwFake::Get()->m_SwapInterval) << frequency;
    }
}

TEST_F(EngineTest, Toggles)
{
    Post(wyEngineWBX::ToggleProfile::m_WBXDescriptor);
    DispatchAll();
    EXPECT_TRUE(m_Engine->m_ShowProfile);
    Post(wyEngineWBX::ToggleProfile::m_WBXDescriptor);
    DispatchAll();
    EXPECT_FALSE(m_Engine->m_ShowProfile);

    // Posted once and left on, so that the ignored toggle further down has a value it would
    // visibly change.
    Post(wyEngineWBX::TogglePhysicsDebug::m_WBXDescriptor);
    DispatchAll();
    EXPECT_TRUE(m_Engine->m_PhysicsContext.m_Debug);

    // Outside debug mode physics debug drawing stays as it is.
    wyLib::SetDebugMode(false);
    // Debug mode has to be off while the message is dispatched, not just while it is posted, so it
    // is restored only after DispatchAll. A toggle that got through would turn the flag back to
    // false.
    Post(wyEngineWBX::TogglePhysicsDebug::m_WBXDescriptor);
    DispatchAll();
    wyLib::SetDebugMode(true);
    EXPECT_TRUE(m_Engine->m_PhysicsContext.m_Debug);
}

TEST_F(EngineTest, HideAppIconifiesTheWindow)
{
    OpenWindow(64, 32);
    Post(wyEngineWBX::HideApp::m_WBXDescriptor);
    DispatchAll();
    EXPECT_EQ(1, wyGlfwFake::Get()->m_Iconified);
}

TEST_F(EngineTest, StopWithoutARecording)
{
    // Has to exist before the dispatch, since the error line is the only sign that the message was
    // handled: both pointers are null before and after.
    wytest::LogCapture log;
    Post(wyEngineWBX::StopRecord::m_WBXDescriptor);
    DispatchAll();
    EXPECT_EQ(std::vector<std::string>{"ERROR:ENGINE: No recording in progress"}, Trimmed(log.Lines()));
    EXPECT_EQ(nullptr, m_Engine->m_Recorder);
    EXPECT_EQ(nullptr, m_Engine->m_RecordBuffer);
}

TEST_F(EngineTest, StartAndStopRecording)
{
    wytest::TempDir dir("engine");
    std::string first = dir.Path() + "/first.ivf";
    std::string second = dir.Path() + "/second.ivf";
    OpenWindow(64, 32);

    // The arguments after the path are the frame period and the frame rate; they show up below as
    // m_RecordFramePeriod 3 and as 24 in the file.
    PostStartRecord(first, 3, 24);
    DispatchAll();
    ASSERT_NE(nullptr, m_Engine->m_Recorder);
    ASSERT_NE(nullptr, m_Engine->m_RecordBuffer);
    EXPECT_EQ(3u, m_Engine->m_RecordFramePeriod);
    EXPECT_EQ(0u, m_Engine->m_RecordFrameIndex);
    RecordFrames(3);
    // A value other than 0, so that the second start has to reset the index for the check below to
    // hold.
    m_Engine->m_RecordFrameIndex = 9;

    // A second start completes the first file before it opens its own; a
    // period below 1 is raised to 1, since the step divides by it.
    PostStartRecord(second, 0);
    DispatchAll();
    ASSERT_NE(nullptr, m_Engine->m_Recorder);
    EXPECT_EQ(1u, m_Engine->m_RecordFramePeriod);
    EXPECT_EQ(0u, m_Engine->m_RecordFrameIndex);
    // No stop message was posted, so a readable file with all three frames proves that the second
    // start finished it.
    EXPECT_EQ("vp8,64,32,3", wyRecordTest::Probe(first));
    EXPECT_EQ(24u, wyRecordTest::ParseIVF(first).m_Fps);
    RecordFrames(2);

    Post(wyEngineWBX::StopRecord::m_WBXDescriptor);
    DispatchAll();
    EXPECT_EQ(nullptr, m_Engine->m_Recorder);
    EXPECT_EQ(nullptr, m_Engine->m_RecordBuffer);
    wyRecordTest::IVFFile file = wyRecordTest::ParseIVF(second);
    EXPECT_TRUE(file.m_Valid);
    // The second start gave no frame rate, so the file carries the default of 30.
    EXPECT_EQ(30u, file.m_Fps);
    EXPECT_EQ(2u, file.m_FrameCount);
    EXPECT_EQ("vp8,64,32,2", wyRecordTest::Probe(second));

    // A negative period is raised too.
    PostStartRecord(first, -4);
    DispatchAll();
    EXPECT_EQ(1u, m_Engine->m_RecordFramePeriod);
}

TEST_F(EngineTest, StartRecordFailures)
{
    wytest::TempDir dir("engine");
    wytest::LogCapture log;

    // 1366 is not a multiple of 8.
    OpenWindow(1366, 768);
    // 1366 / 8 = 170.75, so the width alone is at fault; the height, 768 = 96 x 8, would pass.
    PostStartRecord(dir.Path() + "/wide.ivf");
    DispatchAll();
    EXPECT_EQ(std::vector<std::string>{"ERROR:ENGINE: Unable to start recording (-2)"}, Trimmed(log.Lines()));
    EXPECT_EQ(nullptr, m_Engine->m_Recorder);
    EXPECT_EQ(nullptr, m_Engine->m_RecordBuffer);
    // A refused size must not leave a file behind; access returns nonzero when the path does not
    // exist.
    EXPECT_NE(0, access((dir.Path() + "/wide.ivf").c_str(), F_OK));
}

TEST_F(EngineTest, StartRecordWithoutAUsableFile)
{
    wytest::TempDir dir("engine");
    wytest::LogCapture log;
    OpenWindow(64, 32);
    PostStartRecord("");
    PostStartRecord(dir.Path() + "/missing/x.ivf");
    DispatchAll();
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces. The two lines follow the order of posting: -2 for the empty name,
    // -1 for the folder that does not exist.
    EXPECT_EQ((std::vector<std::string>{"ERROR:ENGINE: Unable to start recording (-2)",
                                        "ERROR:ENGINE: Unable to start recording (-1)"}),
              Trimmed(log.Lines()));
    EXPECT_EQ(nullptr, m_Engine->m_Recorder);
}

TEST_F(EngineTest, MessagesThatAreNotSystemMessages)
{
    wytest::LogCapture log;
    static const wyWBX::Descriptor other = {1, 0, "set_parent", wyHashString64("set_parent"), 1, nullptr, 0, nullptr};
    Post(&other, Payload(&other));
    // A Lua table posted without a schema.
    Post(nullptr, Payload(wyEngineWBX::HideApp::m_WBXDescriptor));
    // Refused messages count as dispatched too, so the number alone does not tell whether a
    // message had any effect.
    EXPECT_EQ(2u, DispatchAll());
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR:ENGINE: Unknown system message 'set_parent' sent to socket '@system' from test_sender:/go#script.",
                  "ERROR:ENGINE: Only system messages can be sent to the '@system' socket. Message sent from: "
                  "test_sender:/go#script"}),
              Trimmed(log.Lines()));
    EXPECT_TRUE(m_Engine->m_Alive);
}

TEST_F(EngineTest, MalformedPayloadsAreRefused)
{
    // Payloads can arrive from outside the process: an offset that leaves the
    // payload, a text without its end, or a record cut short does nothing.
    wytest::LogCapture log;
    // Recording works at 64 x 32, so a refusal below comes from the payload and not from the
    // window size.
    OpenWindow(64, 32);
    const wyWBX::Descriptor* start = wyEngineWBX::StartRecord::m_WBXDescriptor;
    const size_t name = offsetof(wyEngineWBX::StartRecord, m_FileName);

    Payload outside(start);
    // 1u << 20 is 1048576, far past the end of this small payload.
    outside.SetOffset(name, 1u << 20);
    Post(start, outside);

    Payload inside_fields(start);
    inside_fields.SetText(name, "x.ivf");
    // Offset 4 lies within the payload but points back into the record's own fields rather than at
    // the text after them, so a bounds check against the total size alone would let it through.
    inside_fields.SetOffset(name, 4);
    Post(start, inside_fields);

    Payload unterminated(start);
    unterminated.SetText(name, "x.ivf");
    // Drops the text's terminator, so reading the name as a C string would run past the payload.
    unterminated.m_Bytes.pop_back();
    Post(start, unterminated);

    Payload short_exit(wyEngineWBX::Exit::m_WBXDescriptor);
    // Two bytes are too few to hold the exit code.
    short_exit.m_Bytes.resize(2);
    Post(wyEngineWBX::Exit::m_WBXDescriptor, short_exit);

    EXPECT_EQ(4u, DispatchAll());
    std::vector<std::string> lines = Trimmed(log.Lines());
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("ERROR:ENGINE: Malformed system message 'start_record' sent to socket '@system' from test_sender:/go#script.",
              lines[0]);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[0], lines[2]);
    EXPECT_EQ("ERROR:ENGINE: Malformed system message 'exit' sent to socket '@system' from test_sender:/go#script.",
              lines[3]);
    EXPECT_EQ(nullptr, m_Engine->m_Recorder);
    EXPECT_TRUE(m_Engine->m_Alive);
}
