// The harness itself: fixtures encoded at build time are found in the
// factory's folder, a posted message reaches a script in Update, and what the
// script posts to "@render" is read back from the capture.
#include "gamesys_fixture.h"

namespace
{
    struct HarnessTest : public gstest::GameSystemTest
    {
        bool WantsRender() const override { return true; }
    };
}

TEST_F(HarnessTest, PostedMessageIsEchoedToTheRenderSocket)
{
    wyGameObject::Collection* c = Collection("/echo.collectionc");
    ASSERT_NE(nullptr, c);
    Capture("@render");
    // This frame runs before anything is posted, so the empty capture proves that the message
    // found later comes from the Post and not from loading the collection.
    ASSERT_TRUE(Frame(c));
    EXPECT_TRUE(Captures("@render").empty());

    Post(c, "/echo", "script", "echo_me");
    ASSERT_TRUE(Frame(c));
    std::vector<gstest::Captured> captured = Captures("@render");
    ASSERT_EQ(1u, captured.size());
    EXPECT_EQ(wyHashString64("echo_me"), captured[0].m_Id);
    EXPECT_EQ(wyHashString64("/echo"), captured[0].m_Sender.m_Path);
    EXPECT_FALSE(captured[0].m_Data.empty()) << "the table travels as its serialised bytes";
    EXPECT_TRUE(Captures("@render").empty()) << "reading drains the queue";
}

TEST_F(HarnessTest, SocketsMadeForATestAreNamedAndDrained)
{
    Capture("@harness_probe");
    wyMessage::HSocket socket = 0;
    // Capture has to come first: the lookup by name succeeds because the capture has already made
    // the socket.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket("@harness_probe", &socket));
    wyMessage::URL to = {};
    to.m_Socket = socket;
    const char payload[] = "abc";
    // The array holds four bytes, but a size of 3 leaves out its terminating zero, so the captured
    // data equals "abc" exactly.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &to, wyHashString64("probe"), 0, 0, payload, 3, 0));
    std::vector<gstest::Captured> captured = Captures("@harness_probe");
    ASSERT_EQ(1u, captured.size());
    EXPECT_EQ("abc", captured[0].m_Data);
}

TEST_F(HarnessTest, ReleasedCollectionIsDeletedByTheNextFrame)
{
    wyGameObject::Collection* c = Collection("/echo.collectionc");
    ASSERT_NE(nullptr, c);
    Release(c);
    // Release alone does not finish the deletion; the next frame does, even when it is given no
    // collection to update. The descriptor lookup must therefore come after this call.
    EXPECT_TRUE(Frame(nullptr));
    wyResource::SResourceDescriptor d;
    EXPECT_EQ(wyResource::RESULT_NOT_LOADED, wyResource::GetDescriptor(m_Factory, "/echo.collectionc", &d));
}
