// The frame phases: init, update with messages after each kind, render,
// post-update with its deletion passes, final; and message delivery to
// the components of the receiving instance.
#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject.h>
#include <wylib/hash.h>
#include <wylib/message.h>

#include "test_kinds.h"

using namespace wyGameObject;

namespace
{
    // Builds a collection with three component kinds, of which a and b write their callbacks to
    // m_Events as "kind.callback". Tests usually clear that list just before the phase they
    // examine, so creation and set-up events do not show up in the expected order.
    struct UpdateFixture : public ::testing::Test
    {
        std::vector<std::string> m_Events;
        gotest::Kind m_A{"a", 1, &m_Events, true};
        gotest::Kind m_B{"b", 2, &m_Events};
        // No OnMessage and no Update; its other callbacks are not recorded.
        gotest::Kind m_Silent{"s", 3, nullptr};
        Register* m_Register = nullptr;
        Collection* m_Collection = nullptr;
        gotest::TestPrototype m_AB;
        UpdateContext m_Context;

        void SetUp() override
        {
            // Priorities have to be in place before registration and sorting. The lower value runs
            // first, so the order is a, b, s.
            m_A.m_Type.m_UpdateOrderPrio = 100;
            m_B.m_Type.m_UpdateOrderPrio = 150;
            m_Silent.m_Type.m_OnMessageFunction = nullptr;
            m_Silent.m_Type.m_UpdateFunction = nullptr;
            m_Silent.m_Type.m_UpdateOrderPrio = 200;
            m_Register = NewRegister();
            // Registered out of order; the sort puts a first.
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_B.m_Type));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_A.m_Type));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_Silent.m_Type));
            SortComponentTypes(m_Register);
            // No factory is passed, since the prototypes here are built in memory and owned by the
            // fixture.
            m_Collection = NewCollection("main", nullptr, m_Register, 16);
            ASSERT_NE(nullptr, m_Collection);
            // The hashed names serve as the fragments of message addresses. The silent kind sits
            // between the two recording ones, so messages to "cb" must be matched past it.
            m_AB.Add(m_Register, m_A, wyHashString64("ca"));
            m_AB.Add(m_Register, m_Silent, wyHashString64("cs"));
            m_AB.Add(m_Register, m_B, wyHashString64("cb"));
            m_Context.m_DT = 1.0f / 60.0f;
        }
        void TearDown() override
        {
            // The collection goes before the register that holds its component types, with the
            // register's own post-update in between.
            DeleteCollection(m_Collection);
            PostUpdate(m_Register);
            DeleteRegister(m_Register);
        }

        // Creates the instance and its components but does not initialise them; a test calls Init
        // itself when it needs that. With a null id the instance has no path to post to. The
        // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        Instance* Make(const char* id)
        {
            Instance* i = NewInstance(m_Collection, &m_AB.m_Prototype, nullptr);
            EXPECT_NE(nullptr, i);
            EXPECT_TRUE(CreateComponents(m_Collection, i));
            if (id)
            {
                EXPECT_EQ(RESULT_OK, SetIdentifier(m_Collection, i, id));
            }
            return i;
        }

        // Sends a message without payload. The socket decides when it arrives, since the message
        // socket and the frame socket are drained at different points of the frame. A null
        // fragment becomes 0, which addresses the whole instance. No "/sender" instance is needed,
        // as the address is only reported in log lines.
        void Post(wyMessage::HSocket socket, const char* path, const char* fragment, uint64 id)
        {
            wyMessage::URL sender = {GetMessageSocket(m_Collection), 0, wyHashString64("/sender"), 0};
            wyMessage::URL receiver = {socket, 0, wyHashString64(path), fragment ? wyHashString64(fragment) : 0};
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&sender, &receiver, id, 0, 0, 0, 0, 0));
        }

        size_t Count(const std::string& event)
        {
            size_t n = 0;
            for (const std::string& e : m_Events)
                n += e == event;
            return n;
        }
    };
}

TEST_F(UpdateFixture, InitInitialisesThenJoinsTheUpdateThenDispatches)
{
    Make("/x");
    Make("/y");
    // Posted to the frame socket before Init, which must deliver it as its last step.
    Post(GetFrameMessageSocket(m_Collection), "/x", "cb", 7);
    m_Events.clear();
    EXPECT_TRUE(Init(m_Collection));
    // Two instances with two recording kinds give four Init events, instance by instance. Only
    // when all are initialised do the four AddToUpdate events follow, and then the message.
    EXPECT_EQ((std::vector<std::string>{"a.Init", "b.Init", "a.Init", "b.Init", "a.AddToUpdate", "b.AddToUpdate",
                                        "a.AddToUpdate", "b.AddToUpdate", "b.OnMessage7"}),
              m_Events);
    EXPECT_TRUE(Final(m_Collection));
}

TEST_F(UpdateFixture, MessagesOfAKindsUpdateArriveBeforeTheNextKind)
{
    Make("/x");
    ASSERT_TRUE(Init(m_Collection));
    // a posts one message to each socket during its update. Message 1 must reach b before b
    // updates, while message 2 stays queued until PostUpdate.
    m_A.m_UpdateHook = [this](const ComponentsUpdateParams&) {
        Post(GetMessageSocket(m_Collection), "/x", "cb", 1);
        Post(GetFrameMessageSocket(m_Collection), "/x", "cb", 2);
    };
    m_Events.clear();
    EXPECT_TRUE(Update(m_Collection, &m_Context));
    EXPECT_EQ((std::vector<std::string>{"a.Update", "b.OnMessage1", "b.Update"}), m_Events);
    m_Events.clear();
    m_A.m_UpdateHook = nullptr;
    EXPECT_TRUE(PostUpdate(m_Collection));
    EXPECT_EQ((std::vector<std::string>{"b.OnMessage2"}), m_Events);
    EXPECT_TRUE(Final(m_Collection));
}

TEST_F(UpdateFixture, SelfRepostingMessageStopsAfterTenPassesPerDispatch)
{
    Make("/x");
    // Each delivery posts another copy, so the socket would not run dry by itself.
    m_B.m_MessageHook = [this](const ComponentOnMessageParams&) { Post(GetMessageSocket(m_Collection), "/x", "cb", 3); };
    Post(GetMessageSocket(m_Collection), "/x", "cb", 3);
    wyMessage::HSocket socket = GetMessageSocket(m_Collection);
    m_Events.clear();
    EXPECT_TRUE(DispatchMessages(m_Collection, &socket, 1));
    // One message per pass over ten passes gives 10 deliveries, and the copy posted by the tenth
    // stays in the socket. The second call starts from that copy, and as m_Events is not cleared
    // the total becomes 20.
    EXPECT_EQ(10u, Count("b.OnMessage3"));
    EXPECT_TRUE(wyMessage::HasMessages(socket));
    EXPECT_TRUE(DispatchMessages(m_Collection, &socket, 1));
    EXPECT_EQ(20u, Count("b.OnMessage3"));
    // A copy is still queued here; without the hook its delivery cannot post another.
    m_B.m_MessageHook = nullptr;
}

TEST_F(UpdateFixture, DeletedInstanceIsFinalisedThenItsMessagesDeliveredThenDestroyed)
{
    Instance* x = Make("/x");
    Make("/y");
    ASSERT_TRUE(Init(m_Collection));
    // The message goes to /y, which outlives /x and can still receive it.
    m_A.m_FinalHook = [this](const ComponentFinalParams&) { Post(GetMessageSocket(m_Collection), "/y", "cb", 9); };
    m_A.m_UpdateHook = [this, x](const ComponentsUpdateParams&) { Delete(m_Collection, x); };
    ASSERT_TRUE(Update(m_Collection, &m_Context));
    m_A.m_UpdateHook = nullptr;
    // Delete during the update only queues /x, so it is still counted until PostUpdate.
    EXPECT_EQ(2u, GetInstanceCount(m_Collection));
    m_Events.clear();
    EXPECT_TRUE(PostUpdate(m_Collection));
    // Final below also finalises /y, which would otherwise post again.
    m_A.m_FinalHook = nullptr;
    EXPECT_EQ((std::vector<std::string>{"a.Final", "b.Final", "b.OnMessage9", "a.Destroy0", "b.Destroy"}), m_Events);
    EXPECT_EQ(1u, GetInstanceCount(m_Collection));
    EXPECT_TRUE(Final(m_Collection));
}

TEST_F(UpdateFixture, UninitialisedInstanceIsDestroyedWithoutFinal)
{
    // Components are created but Init is not called, so deletion must run Destroy without a
    // matching Final.
    Instance* x = Make(nullptr);
    Delete(m_Collection, x);
    m_Events.clear();
    EXPECT_TRUE(PostUpdate(m_Collection));
    EXPECT_EQ((std::vector<std::string>{"a.Destroy0", "b.Destroy"}), m_Events);
}

TEST_F(UpdateFixture, EndlessDeletionChainsStopAfterTenPasses)
{
    // Every finalised instance queues a fresh one for deletion.
    m_A.m_FinalHook = [this](const ComponentFinalParams&) {
        Instance* next = NewInstance(m_Collection, &m_AB.m_Prototype, nullptr);
        CreateComponents(m_Collection, next);
        // The new instance has to be initialised, because deleting an uninitialised one runs no
        // Final and the chain would end there.
        Init(m_Collection, next);
        Delete(m_Collection, next);
    };
    // The first link of the chain; the hook supplies the rest.
    Instance* x = Make(nullptr);
    Init(m_Collection, x);
    Delete(m_Collection, x);
    wytest::LogCapture log;
    m_Events.clear();
    EXPECT_TRUE(PostUpdate(m_Collection));
    EXPECT_TRUE(log.Contains(
        "WARNING:GAMEOBJECT: Creation/deletion cycles encountered, postponing to next frame to avoid infinite hang."));
    // Each pass finalises and destroys one instance, then finds the one its hook queued. After ten
    // passes the eleventh instance is left.
    EXPECT_EQ(10u, Count("a.Final"));
    EXPECT_EQ(10u, Count("a.Destroy0"));
    // The one queued by the tenth pass waits for the next post-update.
    EXPECT_EQ(1u, GetInstanceCount(m_Collection));
    // With the hook gone the leftover instance queues no successor, so one more post-update
    // empties the collection.
    m_A.m_FinalHook = nullptr;
    EXPECT_TRUE(PostUpdate(m_Collection));
    EXPECT_EQ(0u, GetInstanceCount(m_Collection));
}

TEST_F(UpdateFixture, FailingUpdateReportsButTheOtherKindsRun)
{
    // No instance is made: a kind's Update runs once per collection update even when it has no
    // components. The failure of a shows only in the return value, after b has run as well.
    m_A.m_FailUpdate = true;
    m_Events.clear();
    EXPECT_FALSE(Update(m_Collection, &m_Context));
    EXPECT_EQ((std::vector<std::string>{"a.Update", "b.Update"}), m_Events);
}

TEST_F(UpdateFixture, NestedUpdateLogsAndLeavesTheQueue)
{
    // Limits the nesting to one level. It is cleared before the inner Update, whose own call of
    // this hook then returns at once.
    bool nested = true;
    m_A.m_UpdateHook = [this, &nested](const ComponentsUpdateParams&) {
        if (!nested)
            return;
        nested = false;
        wytest::LogCapture log;
        Update(m_Collection, &m_Context);
        EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Instances can not be added to update during the update."));
    };
    m_Events.clear();
    // The outer update still succeeds, although the nested one logged an error.
    EXPECT_TRUE(Update(m_Collection, &m_Context));
    // Outer a, nested a and b, outer b.
    EXPECT_EQ((std::vector<std::string>{"a.Update", "a.Update", "b.Update", "b.Update"}), m_Events);
    // The hook refers to a local variable, so it is removed before that goes out of scope.
    m_A.m_UpdateHook = nullptr;
}

TEST_F(UpdateFixture, ReadingKindSeesTransformsWrittenBeforeIt)
{
    Instance* x = Make("/x");
    ASSERT_TRUE(Init(m_Collection));
    // The flags are set before the kinds are registered with the second register, which this test
    // uses for its own collection.
    m_A.m_Type.m_WritesTransforms = 1;
    m_B.m_Type.m_ReadsTransforms = 1;
    Register* reg = NewRegister();
    ASSERT_EQ(RESULT_OK, RegisterComponentType(reg, m_A.m_Type));
    ASSERT_EQ(RESULT_OK, RegisterComponentType(reg, m_B.m_Type));
    Collection* c = NewCollection("other", nullptr, reg, 4);
    gotest::TestPrototype proto;
    // Only a has a component in this collection; the update of b is still called and can look at
    // y.
    proto.Add(reg, m_A, 1);
    Instance* y = NewInstance(c, &proto.m_Prototype, nullptr);
    ASSERT_TRUE(CreateComponents(c, y));
    // A value that no expected position has, so a hook that did not run is noticed.
    float seen = -1.0f;
    m_A.m_UpdateHook = [y](const ComponentsUpdateParams&) { SetPosition(y, Point3(4, 0, 0)); };
    // Reads the world position, which must already reflect the local position a has just set to 4
    // in the same update.
    m_B.m_UpdateHook = [y, &seen](const ComponentsUpdateParams&) { seen = GetWorldPosition(y).getX(); };
    ASSERT_TRUE(Init(c));
    EXPECT_TRUE(Update(c, &m_Context));
    EXPECT_EQ(4.0f, seen);
    m_A.m_UpdateHook = nullptr;
    m_B.m_UpdateHook = nullptr;
    DeleteRegister(reg);
    (void)x;
}

TEST_F(UpdateFixture, RenderAndPostUpdateCallEveryKindThatHasThem)
{
    EXPECT_TRUE(Render(m_Collection));
    EXPECT_TRUE(PostUpdate(m_Collection));
    m_Events.clear();
    Register* reg = NewRegister();
    // Each kind gets one of the two callbacks, so the two expected events also show that a kind
    // without the callback is passed over.
    m_A.m_Type.m_RenderFunction = gotest::Kind::Render;
    m_B.m_Type.m_PostUpdateFunction = gotest::Kind::PostUpdate;
    RegisterComponentType(reg, m_A.m_Type);
    RegisterComponentType(reg, m_B.m_Type);
    Collection* c = NewCollection("other", nullptr, reg, 4);
    m_Events.clear();
    EXPECT_TRUE(Render(c));
    EXPECT_TRUE(PostUpdate(c));
    EXPECT_EQ((std::vector<std::string>{"a.Render", "b.PostUpdate"}), m_Events);
    DeleteRegister(reg);
}

TEST_F(UpdateFixture, EmptyFragmentReachesEveryComponentWithOnMessage)
{
    Make("/x");
    Post(GetMessageSocket(m_Collection), "/x", nullptr, 4);
    wytest::LogCapture log;
    m_Events.clear();
    wyMessage::HSocket socket = GetMessageSocket(m_Collection);
    EXPECT_TRUE(DispatchMessages(m_Collection, &socket, 1));
    // The silent kind is skipped without a warning when the whole instance is addressed. Only a
    // message aimed at its component logs one, as the next test shows.
    EXPECT_EQ((std::vector<std::string>{"a.OnMessage4", "b.OnMessage4"}), m_Events);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(UpdateFixture, UndeliverableMessagesAreLoggedAndTheRestDelivered)
{
    Make("/x");
    wyMessage::HSocket socket = GetMessageSocket(m_Collection);
    // A hashed name instead of a bare number, because the expected log lines spell the message
    // out.
    uint64 ping = wyHashString64("ping");
    // In turn: an unknown instance, an unknown component, a component whose kind has no OnMessage,
    // and a valid receiver. The valid one comes last, so its delivery proves that the earlier
    // failures did not stop the dispatch.
    Post(socket, "/nobody", nullptr, ping);
    Post(socket, "/x", "nothing", ping);
    Post(socket, "/x", "cs", ping);
    Post(socket, "/x", "cb", 5);
    wytest::LogCapture log;
    m_Events.clear();
    // The result reports the failures even though message 5 was delivered.
    EXPECT_FALSE(DispatchMessages(m_Collection, &socket, 1));
    EXPECT_TRUE(log.Contains(
        "ERROR:GAMEOBJECT: Instance '/nobody' could not be found when dispatching message 'ping' sent from main:/sender#"));
    EXPECT_TRUE(log.Contains(
        "ERROR:GAMEOBJECT: Component '/x#nothing' could not be found when dispatching message 'ping' sent from main:/sender#"));
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Component type is missing OnMessage function"));
    EXPECT_EQ((std::vector<std::string>{"b.OnMessage5"}), m_Events);
}

TEST_F(UpdateFixture, SpawnedInstanceJoinsTheUpdateAtTheNextUpdate)
{
    Instance* x = Make("/x");
    // Initialises this one instance only; joining the update is a separate step, made below by
    // DoAddToUpdate.
    ASSERT_TRUE(Init(m_Collection, x));
    // Collection Init covers instances present at load; this one joins by itself.
    m_Events.clear();
    EXPECT_TRUE(DoAddToUpdate(m_Collection, x));
    EXPECT_EQ((std::vector<std::string>{"a.AddToUpdate", "b.AddToUpdate"}), m_Events);
    Delete(m_Collection, x);
    m_Events.clear();
    // For an instance already queued for deletion the call succeeds but reaches no kind.
    EXPECT_TRUE(DoAddToUpdate(m_Collection, x));
    EXPECT_TRUE(m_Events.empty());
}

TEST_F(UpdateFixture, NestedUpdateLeavesTheOuterGuardInPlace)
{
    // a nests one update; b, later in the outer update, tries again: the
    // guard must still be up, so the queue is left alone and the error logged.
    bool nested_done = false, inside_nested = false, b_tried = false;
    // The log capture lives only inside the hook, so its finding is carried out to the final check
    // here.
    bool b_saw_error = false;
    // The first call runs the nested update. Within it this hook returns because inside_nested is
    // set, and the hook of b returns because nested_done is still false. Only then is nested_done
    // set, which lets the outer b make its attempt.
    m_A.m_UpdateHook = [&](const ComponentsUpdateParams&) {
        if (nested_done || inside_nested)
            return;
        inside_nested = true;
        Update(m_Collection, &m_Context);
        inside_nested = false;
        nested_done = true;
    };
    m_B.m_UpdateHook = [&](const ComponentsUpdateParams&) {
        if (!nested_done || b_tried)
            return; // only the outer b, after the nested update
        // Set before the call, since the inner update reaches this hook again and would otherwise
        // recurse.
        b_tried = true;
        wytest::LogCapture log;
        Update(m_Collection, &m_Context);
        b_saw_error = log.Contains("ERROR:GAMEOBJECT: Instances can not be added to update during the update.");
    };
    EXPECT_TRUE(Update(m_Collection, &m_Context));
    EXPECT_TRUE(b_saw_error);
    m_A.m_UpdateHook = nullptr;
    m_B.m_UpdateHook = nullptr;
}
