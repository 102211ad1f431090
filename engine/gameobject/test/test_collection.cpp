// Collections: capacity, sockets, two-stage destruction, worlds and reloads.
#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject.h>
#include <wylib/message.h>

#include "test_kinds.h"

using namespace wyGameObject;

namespace
{
    // Both kinds log into the one event list, so a test can check the order of calls across them.
    // m_Events stands before the kinds because they are built with its address; it is made first
    // and destroyed last.
    struct CollectionFixture : public ::testing::Test
    {
        std::vector<std::string> m_Events;
        gotest::Kind m_A{"a", 1, &m_Events, true};
        gotest::Kind m_B{"b", 2, &m_Events};
        Register* m_Register = nullptr;

        void SetUp() override
        {
            m_Register = NewRegister();
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_A.m_Type));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_B.m_Type));
        }
        void TearDown() override
        {
            // Collections a test left behind go with the register, so the world counts are read
            // only after this call.
            DeleteRegister(m_Register);
            EXPECT_EQ(0, m_A.m_Worlds);
            EXPECT_EQ(0, m_B.m_Worlds);
        }
    };
}

TEST_F(CollectionFixture, CapacityAbove32767IsRefused)
{
    wytest::LogCapture log;
    // One past the limit. The refusal leaves no world behind, while 32767 itself is accepted
    // below.
    EXPECT_EQ(nullptr, NewCollection("big", nullptr, m_Register, 32768));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: max_instances must be less or equal to 32767"));
    EXPECT_EQ(0, m_A.m_Worlds);
    Collection* c = NewCollection("max", nullptr, m_Register, 32767);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1, m_A.m_Worlds);
    // This only marks the collection; its world stays until the register's post-update, so the
    // count of 0 is checked after both calls.
    DeleteCollection(c);
    PostUpdate(m_Register);
    EXPECT_EQ(0, m_A.m_Worlds);
}

TEST_F(CollectionFixture, NamesTheSocketsAndWorldsOfEachKind)
{
    Collection* c = NewCollection("level", nullptr, m_Register, 8);
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("level", wyMessage::GetSocketName(GetMessageSocket(c)));
    EXPECT_STREQ("level_frame", wyMessage::GetSocketName(GetFrameMessageSocket(c)));
    EXPECT_EQ(&m_A.m_World, GetWorld(c, 0));
    EXPECT_EQ(&m_B.m_World, GetWorld(c, 1));
    // Two types are registered, so 2 is the first index without a world; both it and 255 must give
    // null.
    EXPECT_EQ(nullptr, GetWorld(c, 2));
    EXPECT_EQ(nullptr, GetWorld(c, 255));
    EXPECT_EQ(m_Register, GetRegister(c));
    EXPECT_EQ(nullptr, GetRegister(nullptr));
    EXPECT_EQ(0u, GetMessageSocket(nullptr));
    EXPECT_EQ((std::vector<std::string>{"a.NewWorld", "b.NewWorld"}), m_Events);
}

TEST_F(CollectionFixture, SocketFailuresNameTheCollection)
{
    struct Case { const char* m_Name; const char* m_Line; };
    const Case cases[] = {
        {"dup", "ERROR:GAMEOBJECT: The collection 'dup' could not be created since there is already a socket with the same name."},
        {"bad#name", "ERROR:GAMEOBJECT: The collection 'bad#name' could not be created since the name is invalid for sockets."},
        {"bad:name", "ERROR:GAMEOBJECT: The collection 'bad:name' could not be created since the name is invalid for sockets."},
    };
    // Holds the socket name 'dup', which makes the first case fail; the other two fail on the '#'
    // and ':' in their names.
    Collection* first = NewCollection("dup", nullptr, m_Register, 4);
    ASSERT_NE(nullptr, first);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        wytest::LogCapture log;
        EXPECT_EQ(nullptr, NewCollection(c.m_Name, nullptr, m_Register, 4));
        EXPECT_TRUE(log.Contains(c.m_Line));
    }
    // The half-made ones go at the next post-update; the first keeps working.
    EXPECT_EQ(4, m_A.m_Worlds);
    // The four worlds are one for the first collection and one for each of the three failed
    // attempts, whose worlds were made before the socket step failed. The post-update leaves 1.
    PostUpdate(m_Register);
    EXPECT_EQ(1, m_A.m_Worlds);
    EXPECT_TRUE(wyMessage::IsSocketValid(GetMessageSocket(first)));
    EXPECT_STREQ("dup", wyMessage::GetSocketName(GetMessageSocket(first)));
}

TEST_F(CollectionFixture, FrameSocketTakenFailsAndFreesTheFirstSocket)
{
    wyMessage::HSocket taken = 0;
    // With 'x_frame' taken, the collection gets its first socket 'x' and fails on the second,
    // which is why the log names 'x_frame' and not 'x'.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("x_frame", &taken));
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, NewCollection("x", nullptr, m_Register, 4));
    EXPECT_TRUE(log.Contains("The collection 'x_frame' could not be created since there is already a socket"));
    PostUpdate(m_Register);
    wyMessage::HSocket again = 0;
    // Succeeds only if the failed collection gave the name 'x' back.
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("x", &again));
    wyMessage::DeleteSocket(again);
    wyMessage::DeleteSocket(taken);
}

TEST_F(CollectionFixture, DestructionFinalisesThenDestroysThenDeletesWorlds)
{
    Collection* c = NewCollection("main", nullptr, m_Register, 4);
    ASSERT_NE(nullptr, c);
    gotest::TestPrototype proto;
    proto.Add(m_Register, m_A, 11);
    Instance* i = NewInstance(c, &proto.m_Prototype, nullptr);
    ASSERT_TRUE(CreateComponents(c, i));
    ASSERT_TRUE(Init(c, i));
    // A message with path 0 is left queued, so the collection is destroyed with mail pending; the
    // expected events below hold no OnMessage for it.
    wyMessage::URL receiver = {GetMessageSocket(c), 0, 0, 0};
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &receiver, 1, 0, 0, 0, 0, 0));

    DeleteCollection(c);
    EXPECT_TRUE(IsMarkedForDeletion(c));
    // Drops the events of creation and init, so the list compared below holds destruction alone.
    m_Events.clear();
    // Still alive until the register's post-update.
    EXPECT_EQ(1u, GetInstanceCount(c));
    PostUpdate(m_Register);
    // Kind b has no component here, yet its world is deleted too, after a's.
    EXPECT_EQ((std::vector<std::string>{"a.Final", "a.Destroy0", "a.DeleteWorld", "b.DeleteWorld"}), m_Events);
}

TEST_F(CollectionFixture, DeleteRegisterDestroysEveryCollection)
{
    ASSERT_NE(nullptr, NewCollection("one", nullptr, m_Register, 4));
    ASSERT_NE(nullptr, NewCollection("two", nullptr, m_Register, 4));
    EXPECT_EQ(2, m_A.m_Worlds);
    // TearDown deletes the register and checks that every world went.
}

TEST_F(CollectionFixture, ReloadReachesOnlyComponentsOfTheReloadedResource)
{
    Collection* c = NewCollection("main", nullptr, m_Register, 8);
    gotest::TestPrototype shared;
    shared.Add(m_Register, m_A, 1, 0xabc);
    shared.Add(m_Register, m_B, 2, 0xdef);
    Instance* x = NewInstance(c, &shared.m_Prototype, nullptr);
    Instance* y = NewInstance(c, &shared.m_Prototype, nullptr);
    ASSERT_TRUE(CreateComponents(c, x));
    ASSERT_TRUE(CreateComponents(c, y));
    ASSERT_EQ(RESULT_OK, SetParent(y, x));
    m_Events.clear();

    wyResource::SResourceDescriptor descriptor = {};
    // Only the hash is filled in. It equals that of the a component, so the callback reaches a
    // once on x and once on y, and b not at all; y being a child of x adds no second call.
    descriptor.m_NameHash = 0xabc;
    wyResource::ResourceReloadedParams params = {c, &descriptor, "/a.scriptc"};
    ResourceReloadedCallback(params);
    EXPECT_EQ((std::vector<std::string>{"a.OnReload", "a.OnReload"}), m_Events);
    DeleteCollection(c); // before the prototype goes
    PostUpdate(m_Register);
}
