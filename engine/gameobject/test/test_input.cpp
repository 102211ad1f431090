// Input focus: the stack's order and limit, the offering of actions from the
// top down, consumption, the skip rule, failures, and focus through the
// built-in messages and deletion.
#include <string.h>

#include <map>
#include <new>

#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject.wbx.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wylib/message.h>

#include "test_kinds.h"

using namespace wyGameObject;

namespace
{
    // Every instance here is built from one prototype: components 0 and 2 take input, component 1
    // does not. The hook set in SetUp writes an event per OnInput call and returns the answer a
    // test has put in m_Answers. A test therefore steers the dispatch through the answers and
    // reads the order of calls back from m_Events.
    struct InputFixture : public ::testing::Test
    {
        // Filled by the input hook. The last test also points m_In.m_Events here, so that other
        // callbacks of that kind would show up too.
        std::vector<std::string> m_Events;
        // Keeps user data, so each call names its component (slot 100 + index).
        gotest::Kind m_In{"in", 1, nullptr, true};
        gotest::Kind m_Quiet{"quiet", 2, nullptr};
        Register* m_Register = nullptr;
        Collection* m_Collection = nullptr;
        gotest::TestPrototype m_Proto;
        // Filled by Make. An instance made in another way would be looked up as an empty name, and
        // its events would read like ".0:7".
        std::map<Instance*, std::string> m_Names;
        // What each instance's components answer, by component index.
        std::map<std::string, InputResult> m_Answers;

        void SetUp() override
        {
            // Done before registration, so the type goes in without an OnInput. This is why the
            // expected events go from "b.0" straight to "b.2".
            m_Quiet.m_Type.m_OnInputFunction = nullptr;
            m_Register = NewRegister();
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_In.m_Type));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_Quiet.m_Type));
            // Room for 32, because one test needs 17 live instances to overfill the focus stack.
            m_Collection = NewCollection("main", nullptr, m_Register, 32);
            ASSERT_NE(nullptr, m_Collection);
            // Two input components around one without OnInput.
            m_Proto.Add(m_Register, m_In, wyHashString64("c0"));
            m_Proto.Add(m_Register, m_Quiet, wyHashString64("c1"));
            m_Proto.Add(m_Register, m_In, wyHashString64("c2"));
            // The user data tells the two components of the same kind apart: 102 minus 100 gives
            // 2, so action 7 on instance b is written as "b.2:7".
            m_In.m_InputHook = [this](const ComponentOnInputParams& p) {
                std::string who = m_Names[p.m_Instance] + "." + std::to_string(*p.m_UserData - 100);
                // Written before the answer is chosen, so a call that consumes or fails is in the
                // list as well.
                m_Events.push_back(who + ":" + std::to_string(p.m_InputAction->m_ActionId));
                // Looked up with find, as operator[] would insert an answer. A component without
                // an entry ignores the action, which lets it travel on down the stack.
                auto it = m_Answers.find(who);
                return it == m_Answers.end() ? INPUT_RESULT_IGNORED : it->second;
            };
        }
        void TearDown() override { DeleteRegister(m_Register); }

        // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        Instance* Make(const char* name)
        {
            Instance* i = NewInstance(m_Collection, &m_Proto.m_Prototype, nullptr);
            EXPECT_NE(nullptr, i);
            EXPECT_TRUE(CreateComponents(m_Collection, i));
            EXPECT_EQ(RESULT_OK, SetIdentifier(m_Collection, i, name));
            m_Names[i] = name;
            return i;
        }

        // Names run from the bottom of the stack to the top: index 0 acquired focus longest ago,
        // and the last name is offered input first.
        std::vector<std::string> Stack()
        {
            std::vector<std::string> names;
            for (uint32 i = 0; i < GetInputFocusCount(m_Collection); ++i)
                names.push_back(m_Names[GetInputFocus(m_Collection, i)]);
            return names;
        }

        // A pressed action with an id. The id should not be 0, since an action without one is
        // offered only if it carries a position or an acceleration.
        static InputAction Action(uint64 id)
        {
            InputAction a;
            a.m_ActionId = id;
            a.m_Value = 1.0f;
            a.m_Pressed = 1;
            return a;
        }

        // Compares raw bytes rather than fields, so a leftover touch or text character is found
        // too, as is non-zero padding.
        static bool AllZero(const InputAction& a)
        {
            const uint8* bytes = (const uint8*)&a;
            for (size_t i = 0; i < sizeof(a); ++i)
                if (bytes[i] != 0)
                    return false;
            return true;
        }

        // Posts to the collection's socket, where the message waits until DispatchMessages. A null
        // fragment becomes 0 and addresses the instance itself instead of a component.
        void PostBuiltIn(const char* path, const char* fragment, const wyWBX::Descriptor* descriptor)
        {
            wyMessage::URL receiver = {GetMessageSocket(m_Collection), 0, wyHashString64(path),
                                       fragment ? wyHashString64(fragment) : 0};
            uint8 payload = 0;
            // The descriptor's address travels as an integer beside its name hash. A failing
            // ASSERT leaves this helper alone; the calling test runs on.
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &receiver, descriptor->m_NameHash, 0,
                                                            (uintptr)descriptor, &payload, 1, 0));
        }
    };
}

TEST(InputAction, ConstructorZeroesEveryByte)
{
    // Constructed over garbage, every byte must still read zero.
    alignas(InputAction) uint8 storage[sizeof(InputAction)];
    memset(storage, 0xab, sizeof(storage));
    // No parentheses after the type: with them, the language could zero the storage itself and
    // hide a constructor that leaves bytes untouched.
    InputAction* a = new (storage) InputAction;
    for (size_t i = 0; i < sizeof(storage); ++i)
        ASSERT_EQ(0, storage[i]) << i;
    EXPECT_EQ(11u, sizeof(a->m_Touch) / sizeof(a->m_Touch[0]));
    EXPECT_EQ(256u, sizeof(a->m_Text));
}

TEST_F(InputFixture, TopInstanceFirstAndAConsumedActionGoesNoLower)
{
    Instance* a = Make("a");
    Instance* b = Make("b");
    AcquireInputFocus(m_Collection, a);
    AcquireInputFocus(m_Collection, b);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Stack());

    InputAction actions[2] = {Action(7), Action(8)};
    EXPECT_EQ(UPDATE_RESULT_OK, DispatchInput(m_Collection, actions, 2));
    // The outer loop is over actions and the inner one over the stack: action 7 passes through b
    // and a before action 8 starts.
    EXPECT_EQ((std::vector<std::string>{"b.0:7", "b.2:7", "a.0:7", "a.2:7", "b.0:8", "b.2:8", "a.0:8", "a.2:8"}),
              m_Events);
    // An action that everyone ignored is left as the caller passed it.
    EXPECT_EQ(7u, actions[0].m_ActionId);

    // b's first component consumes: its second still sees it, a does not,
    // and the caller's record is zeroed; the next action is offered as usual.
    m_Answers["b.0"] = INPUT_RESULT_CONSUMED;
    m_Events.clear();
    actions[0] = Action(7);
    actions[1] = Action(8);
    // Gives the zero check something to find beyond the fields that Action fills.
    actions[0].m_TouchCount = 2;
    actions[0].m_Text[0] = 'x';
    EXPECT_EQ(UPDATE_RESULT_OK, DispatchInput(m_Collection, actions, 2));
    // The answer for b.0 stays in force, so action 8 is consumed as well and a sees neither.
    EXPECT_EQ((std::vector<std::string>{"b.0:7", "b.2:7", "b.0:8", "b.2:8"}), m_Events);
    EXPECT_TRUE(AllZero(actions[0]));
    EXPECT_TRUE(AllZero(actions[1]));
}

TEST_F(InputFixture, AcquiringAgainMovesToTheTopAndReleaseRemoves)
{
    Instance* a = Make("a");
    Instance* b = Make("b");
    Instance* c = Make("c");
    AcquireInputFocus(m_Collection, a);
    AcquireInputFocus(m_Collection, b);
    AcquireInputFocus(m_Collection, c);
    // Moves a from the bottom instead of adding it twice: a, b, c becomes b, c, a.
    AcquireInputFocus(m_Collection, a);
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), Stack());
    ReleaseInputFocus(m_Collection, c);
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), Stack());
    // Releasing an instance without focus changes nothing.
    ReleaseInputFocus(m_Collection, c);
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), Stack());
}

TEST_F(InputFixture, SeventeenthInstanceIsRefusedButAMemberCanStillMoveUp)
{
    std::vector<Instance*> all;
    for (int i = 0; i < 17; ++i)
        all.push_back(Make(("i" + std::to_string(i)).c_str()));
    for (int i = 0; i < 16; ++i)
        AcquireInputFocus(m_Collection, all[i]);
    // Started after the sixteen successful calls, so it holds just what the refused one writes.
    wytest::LogCapture log;
    AcquireInputFocus(m_Collection, all[16]);
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Input focus could not be acquired since the buffer is full (16)."));
    EXPECT_EQ(16u, GetInputFocusCount(m_Collection));
    EXPECT_EQ(all[15], GetInputFocus(m_Collection, 15));

    log.Clear();
    // A member needs no free slot. i3 leaves index 3 and goes to 15, and those above it move down
    // by one, which puts i4 at index 3.
    AcquireInputFocus(m_Collection, all[3]);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(16u, GetInputFocusCount(m_Collection));
    EXPECT_EQ(all[3], GetInputFocus(m_Collection, 15));
    EXPECT_EQ(all[4], GetInputFocus(m_Collection, 3));
}

TEST_F(InputFixture, ActionsWithoutIdAreOfferedOnlyWithPointerOrAcceleration)
{
    AcquireInputFocus(m_Collection, Make("a"));
    struct Case { const char* m_Name; uint64 m_Id; bool m_Position; bool m_Acceleration; bool m_Offered; };
    const Case cases[] = {
        {"named action", 5, false, false, true},
        {"pointer move", 0, true, false, true},
        {"acceleration", 0, false, true, true},
        {"nothing at all", 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Built anew for each case, so the flags of the case before cannot leak in.
        InputAction action;
        action.m_ActionId = c.m_Id;
        action.m_PositionSet = c.m_Position;
        action.m_AccelerationSet = c.m_Acceleration;
        m_Events.clear();
        EXPECT_EQ(UPDATE_RESULT_OK, DispatchInput(m_Collection, &action, 1));
        // Two events, because the focused instance has two components that take input.
        EXPECT_EQ(c.m_Offered ? 2u : 0u, m_Events.size());
    }
}

TEST_F(InputFixture, EmptyStackOffersNothing)
{
    // The instance exists but has not acquired focus, so its components are not asked.
    Make("a");
    InputAction action = Action(3);
    EXPECT_EQ(UPDATE_RESULT_OK, DispatchInput(m_Collection, &action, 1));
    EXPECT_TRUE(m_Events.empty());
    EXPECT_EQ(3u, action.m_ActionId);
}

TEST_F(InputFixture, FailingOnInputStopsTheWholeDispatch)
{
    Instance* a = Make("a");
    Instance* b = Make("b");
    AcquireInputFocus(m_Collection, a);
    AcquireInputFocus(m_Collection, b);
    m_Answers["b.0"] = INPUT_RESULT_UNKNOWN_ERROR;
    InputAction actions[2] = {Action(1), Action(2)};
    EXPECT_EQ(UPDATE_RESULT_UNKNOWN_ERROR, DispatchInput(m_Collection, actions, 2));
    // The error ends the dispatch on the spot: b's second component, instance a and action 2 are
    // not reached.
    EXPECT_EQ((std::vector<std::string>{"b.0:1"}), m_Events);
    // Unlike a consumed action, the failed one keeps its contents.
    EXPECT_EQ(1u, actions[0].m_ActionId);
}

TEST_F(InputFixture, DeletingAFocusedInstanceTakesItOffTheStack)
{
    Instance* a = Make("a");
    Instance* b = Make("b");
    Instance* c = Make("c");
    AcquireInputFocus(m_Collection, a);
    AcquireInputFocus(m_Collection, b);
    AcquireInputFocus(m_Collection, c);
    Delete(m_Collection, b);
    // Delete has only queued b; the post-update destroys it, and the stack closes the gap without
    // reordering a and c.
    EXPECT_TRUE(PostUpdate(m_Collection));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), Stack());
    InputAction action = Action(4);
    EXPECT_EQ(UPDATE_RESULT_OK, DispatchInput(m_Collection, &action, 1));
    EXPECT_EQ((std::vector<std::string>{"c.0:4", "c.2:4", "a.0:4", "a.2:4"}), m_Events);
}

TEST_F(InputFixture, FocusMessagesAreHandledByTheInstanceWhateverTheFragment)
{
    Make("/a");
    Make("/b");
    wyWBX::RegisterAllTypes();
    const wyWBX::Descriptor* acquire = wyGameObjectWBX::AcquireInputFocus::m_WBXDescriptor;
    const wyWBX::Descriptor* release = wyGameObjectWBX::ReleaseInputFocus::m_WBXDescriptor;
    // Handled in posting order: a enters, b goes above it, then a moves to the top. The fragments
    // are none, an unknown one and a real component, and all three work alike.
    PostBuiltIn("/a", nullptr, acquire);
    PostBuiltIn("/b", "no_such_component", acquire);
    PostBuiltIn("/a", "c0", acquire);
    wytest::LogCapture log;
    // Set after Make, so that creating the components leaves no events and the list can be checked
    // for emptiness.
    m_In.m_Events = &m_Events;
    wyMessage::HSocket socket = GetMessageSocket(m_Collection);
    EXPECT_TRUE(DispatchMessages(m_Collection, &socket, 1));
    EXPECT_EQ((std::vector<std::string>{"/b", "/a"}), Stack());
    PostBuiltIn("/a", "c2", release);
    EXPECT_TRUE(DispatchMessages(m_Collection, &socket, 1));
    EXPECT_EQ((std::vector<std::string>{"/b"}), Stack());
    // No component saw them and nothing was logged.
    EXPECT_TRUE(m_Events.empty());
    EXPECT_TRUE(log.Lines().empty());
}
