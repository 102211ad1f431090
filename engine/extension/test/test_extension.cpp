// The registry with three records registered from static initialisers, in the
// order A, B, C: A and B have app-level functions, C only an event callback.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <extension/extension.h>
#include <wytest/log_capture.h>

namespace
{
    // The callbacks append here and tests compare the whole vector, which checks the order and the
    // number of calls at once.
    std::vector<std::string> g_Calls;
    // B comes before A in the list, so making B fail shows whether a walk goes on to A.
    wyExtension::Result g_BAppInitResult = wyExtension::RESULT_OK;
    wyExtension::Result g_BAppFinalResult = wyExtension::RESULT_OK;

    wyExtension::Result AppInitA(wyExtension::AppParams*) { g_Calls.push_back("A.app_init"); return wyExtension::RESULT_OK; }
    wyExtension::Result AppFinalA(wyExtension::AppParams*) { g_Calls.push_back("A.app_final"); return wyExtension::RESULT_OK; }
    wyExtension::Result AppInitB(wyExtension::AppParams*) { g_Calls.push_back("B.app_init"); return g_BAppInitResult; }
    wyExtension::Result AppFinalB(wyExtension::AppParams*) { g_Calls.push_back("B.app_final"); return g_BAppFinalResult; }
    wyExtension::Result Init(wyExtension::Params*) { return wyExtension::RESULT_OK; }
    wyExtension::Result Final(wyExtension::Params*) { return wyExtension::RESULT_OK; }
    void EventA(wyExtension::Params*, const wyExtension::Event* e) { g_Calls.push_back("A.event" + std::to_string(e->m_Event)); }
    void EventB(wyExtension::Params*, const wyExtension::Event* e) { g_Calls.push_back("B.event" + std::to_string(e->m_Event)); }
    void EventC(wyExtension::Params*, const wyExtension::Event* e) { g_Calls.push_back("C.event" + std::to_string(e->m_Event)); }
}

// Initialisers within one source file run top to bottom: A is pushed first and C last, giving the
// list C, B, A.
WY_REGISTER_EXTENSION(g_ExtA, "A", AppInitA, AppFinalA, Init, 0, EventA, Final)
WY_REGISTER_EXTENSION(g_ExtB, "B", AppInitB, AppFinalB, Init, 0, EventB, Final)
WY_REGISTER_EXTENSION(g_ExtC, "C", 0, 0, Init, 0, EventC, Final)

class ExtensionTest : public ::testing::Test
{
protected:
    // These globals outlive each test, so results set by one test must be reset before the next.
    void SetUp() override
    {
        g_Calls.clear();
        g_BAppInitResult = wyExtension::RESULT_OK;
        g_BAppFinalResult = wyExtension::RESULT_OK;
    }
    // Clears the flags left on the static records, so the next test starts with none
    // app-initialised. It calls nothing when the test has already finalised.
    void TearDown() override
    {
        wyExtension::AppFinalize(&m_AppParams);
    }
    // Empties g_Calls first, so the returned copy holds the calls of this one event and nothing
    // from earlier steps.
    std::vector<std::string> Dispatch(wyExtension::EventID id)
    {
        g_Calls.clear();
        wyExtension::Params params;
        wyExtension::Event event;
        event.m_Event = id;
        wyExtension::DispatchEvent(&params, &event);
        return g_Calls;
    }
    wyExtension::AppParams m_AppParams;
};

TEST_F(ExtensionTest, RecordsRegisteredLastComeFirst)
{
    std::vector<std::string> names;
    for (wyExtension::Desc* d = wyExtension::GetFirstExtension(); d; d = d->m_Next)
        names.push_back(d->m_Name);
    EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), names);
    // Registering alone does not set the flag; only a successful m_AppInitialize does.
    EXPECT_FALSE(g_ExtA.m_AppInitialized);
}

TEST_F(ExtensionTest, DefaultRecordsAreEmpty)
{
    wyExtension::AppParams app;
    wyExtension::Params params;
    wyExtension::Event event;
    EXPECT_EQ(nullptr, app.m_ConfigFile);
    EXPECT_EQ(nullptr, params.m_ConfigFile);
    EXPECT_EQ(nullptr, params.m_L);
    EXPECT_EQ(wyExtension::EVENT_ID_FOCUS_GAINED, event.m_Event);
}

TEST_F(ExtensionTest, AppInitializeRunsInListOrderAndOnlyAppLevelRecordsGetEvents)
{
    EXPECT_EQ(wyExtension::RESULT_OK, wyExtension::AppInitialize(&m_AppParams));
    // C is the head but has no m_AppInitialize, so the walk passes over it and B is called first.
    EXPECT_EQ((std::vector<std::string>{"B.app_init", "A.app_init"}), g_Calls);
    EXPECT_TRUE(g_ExtA.m_AppInitialized);
    EXPECT_TRUE(g_ExtB.m_AppInitialized);
    EXPECT_FALSE(g_ExtC.m_AppInitialized);
    // The digit is the EventID value, so EVENT_ID_FOCUS_LOST gives "B.event1". C has an event
    // callback, but its flag was never set, so no "C.event1" appears.
    EXPECT_EQ((std::vector<std::string>{"B.event1", "A.event1"}), Dispatch(wyExtension::EVENT_ID_FOCUS_LOST));
    EXPECT_EQ((std::vector<std::string>{"B.event0", "A.event0"}), Dispatch(wyExtension::EVENT_ID_FOCUS_GAINED));
}

TEST_F(ExtensionTest, FailingAppInitializeStopsTheWalk)
{
    wytest::LogCapture log;
    // Any nonzero value counts as a failure; this one must come back from AppInitialize unchanged.
    g_BAppInitResult = 7;
    EXPECT_EQ(7, wyExtension::AppInitialize(&m_AppParams));
    EXPECT_EQ((std::vector<std::string>{"B.app_init"}), g_Calls);
    EXPECT_EQ((std::vector<std::string>{"ERROR:EXTENSION: Failed to initialize (app-level) extension: B\n"}), log.Lines());
    // A stays false because the walk returned before reaching it, B because its flag is set only
    // after a success.
    EXPECT_FALSE(g_ExtA.m_AppInitialized);
    EXPECT_FALSE(g_ExtB.m_AppInitialized);
    EXPECT_TRUE(Dispatch(wyExtension::EVENT_ID_FOCUS_LOST).empty());

    // Nothing was app-initialised, so nothing is finalised.
    g_Calls.clear();
    EXPECT_EQ(wyExtension::RESULT_OK, wyExtension::AppFinalize(&m_AppParams));
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(ExtensionTest, AppFinalizeCallsEachRecordOnceAndGoesOnAfterAFailure)
{
    ASSERT_EQ(wyExtension::RESULT_OK, wyExtension::AppInitialize(&m_AppParams));
    g_Calls.clear();
    // B is finalised before A, so "A.app_final" in the calls proves that the walk went on. The
    // failure shows only in the log, not in the returned result.
    g_BAppFinalResult = -1;
    wytest::LogCapture log;
    EXPECT_EQ(wyExtension::RESULT_OK, wyExtension::AppFinalize(&m_AppParams));
    // The first call cleared both flags, so this one calls nothing: B is not retried although it
    // failed, and the log keeps its single line.
    EXPECT_EQ(wyExtension::RESULT_OK, wyExtension::AppFinalize(&m_AppParams));
    EXPECT_EQ((std::vector<std::string>{"B.app_final", "A.app_final"}), g_Calls);
    EXPECT_EQ((std::vector<std::string>{"ERROR:EXTENSION: Failed to finalize (app-level) extension: B\n"}), log.Lines());
    EXPECT_FALSE(g_ExtA.m_AppInitialized);
    EXPECT_FALSE(g_ExtB.m_AppInitialized);
    EXPECT_TRUE(Dispatch(wyExtension::EVENT_ID_FOCUS_LOST).empty());

    // A new run initialises them again.
    g_Calls.clear();
    // B's failed finalize does not bar it from starting again, since its flag was cleared before
    // the callback ran.
    EXPECT_EQ(wyExtension::RESULT_OK, wyExtension::AppInitialize(&m_AppParams));
    EXPECT_EQ((std::vector<std::string>{"B.app_init", "A.app_init"}), g_Calls);
}

TEST(ExtensionDeathTest, RegisteringARecordTwiceIsAContractViolation)
{
    // B is second in the list C, B, A, so the duplicate scan has to look past the head to find it.
    // The death test runs the call in a child process, which leaves this process's registry
    // unchanged.
    EXPECT_DEATH(wyExtension::Register(&g_ExtB), "extension registered twice");
}
