/*
 * Tests the message sockets: named queues to which any thread posts and from which a dispatcher
 * hands messages to a callback. A socket handle carries a slot number in its low 16 bits and a
 * version in the high 16, so an old handle is recognized after its slot is reused. Most tests post
 * through PostText and let Record copy what arrives during Dispatch, then check the copies. Others
 * count destroy callbacks, push against the limits on sockets, pages and queued bytes, or run
 * several threads against one socket. Sockets live in process-wide state, so each test deletes the
 * ones it made.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <sched.h>
#include <string.h>
#include <string>
#include <vector>
#include <wylib/hash.h>
#include <wylib/message.h>
#include <wylib/thread.h>
#include <wytest/log_capture.h>
#include "wylib/base/message_private.h"

namespace
{
    struct Received
    {
        std::vector<wyMessage::Message> m_Headers;
        std::vector<std::string> m_Payloads;
        // Kept as numbers because they serve only the alignment check; the memory behind them is
        // not read after the dispatch.
        std::vector<uintptr> m_PayloadAddresses;
    };

    void Record(wyMessage::Message* m, void* user_ptr)
    {
        Received* r = (Received*)user_ptr;
        r->m_Headers.push_back(*m);
        r->m_Payloads.push_back(std::string((const char*)m->m_Data, m->m_DataSize));
        r->m_PayloadAddresses.push_back((uintptr)m->m_Data);
    }

    // The fixture resets both counters before each of its tests. A plain TEST that uses them has
    // to do so itself.
    std::atomic<int> g_Destroyed(0);
    void CountDestroy(wyMessage::Message*) { ++g_Destroyed; }

    int g_Dispatched = 0;
    void CountDispatch(wyMessage::Message*, void*) { ++g_Dispatched; }

    wyMessage::URL To(wyMessage::HSocket socket, uint64 path = 0, uint64 fragment = 0)
    {
        wyMessage::URL url;
        // Clears the fields that are not set here, m_Function among them, so that two URLs can be
        // compared byte by byte.
        wyMessage::ResetURL(url);
        url.m_Socket = socket;
        url.m_Path = path;
        url.m_Fragment = fragment;
        return url;
    }

    // Posts without a sender. Callers pass temporary strings that are gone before the dispatch, so
    // these tests depend on Post copying the bytes. The size leaves out the terminating zero.
    wyMessage::Result PostText(wyMessage::HSocket socket, const std::string& text, wyMessage::MessageDestroyCallback destroy = 0)
    {
        wyMessage::URL receiver = To(socket);
        return wyMessage::Post(0, &receiver, wyHashString64("text"), 0, 0, text.data(), (uint32)text.size(), destroy);
    }

    // A socket deleted at the end of the test.
    struct wyMessageSocket : ::testing::Test
    {
        void SetUp() override
        {
            // The name is part of the log lines that later tests expect, so changing it here
            // breaks them.
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("fixture", &m_Socket));
            g_Destroyed = 0;
            g_Dispatched = 0;
        }
        void TearDown() override
        {
            // A test that deletes the socket itself sets m_Socket to 0, which prevents a second,
            // failing delete.
            if (m_Socket)
            {
                EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(m_Socket));
            }
        }
        wyMessage::HSocket m_Socket = 0;
    };
}

TEST(wyMessage, ParseURL)
{
    // The table separates a missing piece from an empty one: "main:/go" would have no fragment,
    // while "main:/go#" has one of size 0. The malformed entries repeat a separator or put the
    // colon after the hash.
    struct
    {
        const char* text;
        wyMessage::Result result;
        const char* socket;  // NULL: no socket piece
        const char* path;
        const char* fragment; // NULL: no fragment piece
    } cases[] = {
        {"main:/go#script", wyMessage::RESULT_OK, "main", "/go", "script"},
        {"/go", wyMessage::RESULT_OK, 0, "/go", 0},
        {"#script", wyMessage::RESULT_OK, 0, "", "script"},
        {"main:", wyMessage::RESULT_OK, "main", "", 0},
        {":/go", wyMessage::RESULT_OK, "", "/go", 0},
        {"main:/go#", wyMessage::RESULT_OK, "main", "/go", ""},
        {"", wyMessage::RESULT_OK, 0, "", 0},
        {"a:b:c", wyMessage::RESULT_MALFORMED_URL, 0, 0, 0},
        {"a#b#c", wyMessage::RESULT_MALFORMED_URL, 0, 0, 0},
        {"a#b:c", wyMessage::RESULT_MALFORMED_URL, 0, 0, 0},
        {"#:", wyMessage::RESULT_MALFORMED_URL, 0, 0, 0},
    };
    for (auto& c : cases)
    {
        wyMessage::StringURL url;
        // The pattern makes any field that ParseURL leaves unwritten show up in the checks below.
        memset(&url, 0xab, sizeof(url));
        ASSERT_EQ(c.result, wyMessage::ParseURL(c.text, &url)) << c.text;
        // After a failure the contents of url are not part of what is tested.
        if (c.result != wyMessage::RESULT_OK)
            continue;
        if (c.socket)
        {
            // Compares addresses, not characters. The socket piece comes first, so it must begin
            // exactly where the text begins.
            EXPECT_EQ(c.text, url.m_Socket) << c.text; // points into the text
            EXPECT_EQ(c.socket, std::string(url.m_Socket, url.m_SocketSize)) << c.text;
        }
        else
        {
            EXPECT_EQ(nullptr, url.m_Socket) << c.text;
            EXPECT_EQ(0u, url.m_SocketSize) << c.text;
        }
        // Unlike the other two pieces the path is set even when it is absent. It then has size 0
        // and points into the text, at the latest at its terminating zero.
        ASSERT_NE(nullptr, url.m_Path) << c.text;
        EXPECT_TRUE(url.m_Path >= c.text && url.m_Path <= c.text + strlen(c.text)) << c.text;
        EXPECT_EQ(c.path, std::string(url.m_Path, url.m_PathSize)) << c.text;
        if (c.fragment)
        {
            ASSERT_NE(nullptr, url.m_Fragment) << c.text;
            EXPECT_EQ(c.fragment, std::string(url.m_Fragment, url.m_FragmentSize)) << c.text;
        }
        else
        {
            EXPECT_EQ(nullptr, url.m_Fragment) << c.text;
            EXPECT_EQ(0u, url.m_FragmentSize) << c.text;
        }
    }

    // The socket part may be 63 characters, not 64.
    std::string s63(63, 's'), s64(64, 's');
    wyMessage::StringURL url;
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::ParseURL((s63 + ":/go").c_str(), &url));
    EXPECT_EQ(63u, url.m_SocketSize);
    EXPECT_EQ(wyMessage::RESULT_MALFORMED_URL, wyMessage::ParseURL((s64 + ":/go").c_str(), &url));
    // Without a colon the text has no socket piece, so the limit does not apply and all of it is
    // the path.
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::ParseURL((s64 + "/no/socket").c_str(), &url));

    memset(&url, 0xab, sizeof(url));
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::ParseURL(0, &url));
    wyMessage::StringURL zero;
    memset(&zero, 0, sizeof(zero));
    // A null text is accepted and gives an all-zero result. memcmp looks at the whole struct,
    // which held the pattern before, so each byte of it has to be cleared.
    EXPECT_EQ(0, memcmp(&zero, &url, sizeof(url)));
}

TEST(wyMessage, FirstSocketHasVersionOne)
{
    // Versions are counted for the whole process, so the number can be predicted only if no socket
    // was created before this test.
    if (wyMessage::HasContext())
        GTEST_SKIP() << "another test created a socket first in this process";
    wyMessage::HSocket socket = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("first", &socket));
    EXPECT_EQ(1u, socket >> 16);
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(socket));
}

TEST(wyMessage, SocketNames)
{
    wyMessage::HSocket socket = 0, found = 0;
    // The cast gives the list a common type, which a bare 0 beside string literals would not.
    for (const char* bad : {(const char*)0, "", "a:b", "a#b", ":", "#"})
    {
        EXPECT_EQ(wyMessage::RESULT_INVALID_SOCKET_NAME, wyMessage::NewSocket(bad, &socket)) << (bad ? bad : "NULL");
        EXPECT_EQ(wyMessage::RESULT_INVALID_SOCKET_NAME, wyMessage::GetSocket(bad, &found)) << (bad ? bad : "NULL");
    }
    EXPECT_EQ(wyMessage::RESULT_SOCKET_NOT_FOUND, wyMessage::GetSocket("@names", &found));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("@names", &socket));
    EXPECT_NE(0u, socket >> 16);
    wyMessage::HSocket again = 0;
    EXPECT_EQ(wyMessage::RESULT_SOCKET_EXISTS, wyMessage::NewSocket("@names", &again));
    // A refused creation leaves the caller's handle as it was.
    EXPECT_EQ(0u, again);
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket("@names", &found));
    EXPECT_EQ(socket, found);
    EXPECT_STREQ("@names", wyMessage::GetSocketName(socket));
    EXPECT_TRUE(wyMessage::IsSocketValid(socket));
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(socket));
    EXPECT_EQ(wyMessage::RESULT_SOCKET_NOT_FOUND, wyMessage::GetSocket("@names", &found));
}

TEST(wyMessage, StaleAndZeroHandlesAreRefusedEverywhere)
{
    wyMessage::HSocket old_socket = 0, socket = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("stale", &old_socket));
    // This message is still queued when its socket is deleted. The single message dispatched at
    // the end shows that it did not pass to the next user of the slot.
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(old_socket, "queued"));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(old_socket));
    // The slot is reused (last freed, first taken) with a new version.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("stale", &socket));
    // Same slot in the low half, but a different version in the high half, and only that tells the
    // two handles apart.
    EXPECT_EQ(old_socket & 0xffff, socket & 0xffff);
    EXPECT_NE(old_socket, socket);
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(socket, "live"));

    // Slot 300 lies beyond the 256 available. The version of 1 is there so that the handle gets
    // past the version check and meets the range check.
    const wyMessage::HSocket out_of_range = 300 | (1u << 16);
    g_Destroyed = 0;
    g_Dispatched = 0;
    for (wyMessage::HSocket h : {old_socket, (wyMessage::HSocket)0, out_of_range})
    {
        EXPECT_FALSE(wyMessage::IsSocketValid(h)) << h;
        EXPECT_EQ(nullptr, wyMessage::GetSocketName(h)) << h;
        EXPECT_FALSE(wyMessage::HasMessages(h)) << h;
        EXPECT_EQ(wyMessage::RESULT_SOCKET_NOT_FOUND, PostText(h, "lost", CountDestroy)) << h;
        EXPECT_EQ(0u, wyMessage::Dispatch(h, CountDispatch, 0)) << h;
        // Must return at once: nobody can post to an invalid handle, so waiting would hang the
        // test.
        EXPECT_EQ(0u, wyMessage::DispatchBlocking(h, CountDispatch, 0)) << h;
        EXPECT_EQ(0u, wyMessage::Consume(h)) << h;
        EXPECT_EQ(wyMessage::RESULT_SOCKET_NOT_FOUND, wyMessage::DeleteSocket(h)) << h;
    }
    // A refused post does not run its destroy callback, so whatever the callback would have
    // released stays with the caller.
    EXPECT_EQ(0, g_Destroyed.load());
    EXPECT_EQ(0, g_Dispatched);
    EXPECT_EQ(wyMessage::RESULT_SOCKET_NOT_FOUND, wyMessage::Post(0, 0, 1, 0, 0, 0, 0, 0));

    // The live socket kept its message through all of that.
    EXPECT_TRUE(wyMessage::HasMessages(socket));
    Received r;
    // A count of 1 shows both that the live message survived and that the one queued on the old
    // socket is gone.
    EXPECT_EQ(1u, wyMessage::Dispatch(socket, Record, &r));
    EXPECT_EQ("live", r.m_Payloads.at(0));
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(socket));
}

TEST(wyMessageDeathTest, HandleWithoutVersion)
{
    // Slot 5 with version 0. Handle 0 as a whole means no socket and is refused quietly, but a
    // slot without a version cannot come from NewSocket and trips an assertion. EXPECT_DEATH runs
    // each statement in a child process, so the test goes on after it.
    const wyMessage::HSocket no_version = 5;
    EXPECT_DEATH(wyMessage::IsSocketValid(no_version), "version != 0");
    EXPECT_DEATH(wyMessage::Dispatch(no_version, CountDispatch, 0), "version != 0");
    EXPECT_DEATH(PostText(no_version, "x"), "version != 0");
    EXPECT_DEATH(wyMessage::DeleteSocket(no_version), "version != 0");
    EXPECT_DEATH(wyMessage::GetSocketName(no_version), "version != 0");
}

TEST(wyMessage, SocketLimit)
{
    std::vector<wyMessage::HSocket> sockets;
    wyMessage::Result r = wyMessage::RESULT_OK;
    // Lets the loop go one past MAX_SOCKETS, so that a missing limit ends in a failed check and
    // not in an endless loop.
    while (r == wyMessage::RESULT_OK && sockets.size() <= wyMessage::MAX_SOCKETS)
    {
        wyMessage::HSocket s = 0;
        r = wyMessage::NewSocket(("limit" + std::to_string(sockets.size())).c_str(), &s);
        if (r == wyMessage::RESULT_OK)
            sockets.push_back(s);
    }
    EXPECT_EQ(wyMessage::RESULT_SOCKET_OUT_OF_RESOURCES, r);
    // Holds only if all slots were free at the start. A socket leaked by an earlier test in the
    // same process would lower the number.
    EXPECT_EQ(256u, sockets.size());
    // A free slot makes room again.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(sockets.back()));
    sockets.pop_back();
    wyMessage::HSocket s = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("limit-again", &s));
    sockets.push_back(s);
    for (wyMessage::HSocket h : sockets)
        EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(h));
}

TEST_F(wyMessageSocket, MessagesArriveInOrderWithEveryField)
{
    // The numbers all differ, so a field copied into the wrong place is noticed.
    wyMessage::URL sender = To(m_Socket, 11, 12);
    sender.m_Function = 7;
    wyMessage::URL receiver = To(m_Socket, 21, 22);
    receiver.m_Function = 8;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&sender, &receiver, 100, 0xdead, 0xbeef, "abc", 3, CountDestroy));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &receiver, 101, 1, 2, 0, 0, 0));
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, std::string(1000, 'z')));
    EXPECT_TRUE(wyMessage::HasMessages(m_Socket));

    Received r;
    // One dispatch hands over all three messages. Only the first was posted with a destroy
    // callback, hence the count of 1 below.
    ASSERT_EQ(3u, wyMessage::Dispatch(m_Socket, Record, &r));
    EXPECT_FALSE(wyMessage::HasMessages(m_Socket));
    EXPECT_EQ(1, g_Destroyed.load());

    const wyMessage::Message& first = r.m_Headers[0];
    EXPECT_EQ(0, memcmp(&sender, &first.m_Sender, sizeof(sender)));
    EXPECT_EQ(0, memcmp(&receiver, &first.m_Receiver, sizeof(receiver)));
    EXPECT_EQ(100u, first.m_Id);
    EXPECT_EQ(0xdeadu, first.m_UserData);
    EXPECT_EQ(0xbeefu, first.m_Descriptor);
    EXPECT_EQ(3u, first.m_DataSize);
    EXPECT_EQ("abc", r.m_Payloads[0]);

    // A message posted without a sender carries a URL in its reset state.
    wyMessage::URL zero;
    wyMessage::ResetURL(zero);
    EXPECT_EQ(0, memcmp(&zero, &r.m_Headers[1].m_Sender, sizeof(zero)));
    EXPECT_EQ(101u, r.m_Headers[1].m_Id);
    EXPECT_EQ(0u, r.m_Headers[1].m_DataSize);
    EXPECT_EQ(std::string(1000, 'z'), r.m_Payloads[2]);
    // Payloads must start on 16-byte boundaries. The first one is 3 bytes long, so the next
    // message lands on one only if the space taken is rounded up: 96 + 3 = 99 becomes 112.
    for (uintptr address : r.m_PayloadAddresses)
        EXPECT_EQ(0u, address % 16);

    EXPECT_EQ(0u, wyMessage::Dispatch(m_Socket, Record, &r));
}

namespace
{
    struct Repost
    {
        wyMessage::HSocket m_Socket;
        int m_Seen = 0;
    };

    // Answers each message with a longer one until the text has three characters, so "a" leads to
    // "a+" and then "a++", three messages in all.
    void PostAgain(wyMessage::Message* m, void* user_ptr)
    {
        Repost* p = (Repost*)user_ptr;
        ++p->m_Seen;
        std::string text((const char*)m->m_Data, m->m_DataSize);
        if (text.size() < 3)
        {
            EXPECT_EQ(wyMessage::RESULT_OK, PostText(p->m_Socket, text + "+"));
        }
    }
}

TEST_F(wyMessageSocket, PostFromCallbackWaitsForNextDispatch)
{
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, "a"));
    Repost p;
    p.m_Socket = m_Socket;
    // If a dispatch also took messages posted while it runs, this first call would return 3
    // instead of 1.
    EXPECT_EQ(1u, wyMessage::Dispatch(m_Socket, PostAgain, &p));
    EXPECT_TRUE(wyMessage::HasMessages(m_Socket));
    EXPECT_EQ(1u, wyMessage::Dispatch(m_Socket, PostAgain, &p));
    EXPECT_EQ(1u, wyMessage::Dispatch(m_Socket, PostAgain, &p)); // "a++" posts nothing more
    EXPECT_EQ(0u, wyMessage::Dispatch(m_Socket, PostAgain, &p));
    EXPECT_EQ(3, p.m_Seen);
}

TEST_F(wyMessageSocket, PageSizeLimit)
{
    EXPECT_EQ(96u, sizeof(wyMessage::Message));
    // 4096 - 96 = 4000 bytes. One byte more makes 4097, which rounds up to 4112 and no longer fits
    // a page.
    const uint32 largest = WY_MESSAGE_PAGE_SIZE - (uint32)sizeof(wyMessage::Message);
    EXPECT_EQ(4096u, wyMessage::MessageSpace(largest));
    EXPECT_EQ(4112u, wyMessage::MessageSpace(largest + 1));

    // A small message first, so that the full-page message needs a fresh page.
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, "small"));
    EXPECT_EQ(1u, wyMessage::GetSocketPageCount(m_Socket));
    std::string big(largest, 'b');
    // Distinct first and last characters reveal a payload that was shifted or cut at either end of
    // the page.
    big[0] = 'B';
    big.back() = 'E';
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, big));
    EXPECT_EQ(2u, wyMessage::GetSocketPageCount(m_Socket));
    Received r;
    ASSERT_EQ(2u, wyMessage::Dispatch(m_Socket, Record, &r));
    EXPECT_EQ(big, r.m_Payloads[1]);

    // A message larger than a page is a programming error that stops the process, not a result the
    // caller can handle.
    EXPECT_DEATH(PostText(m_Socket, std::string(largest + 1, 'x')), "size <= WY_MESSAGE_PAGE_SIZE");
}

TEST_F(wyMessageSocket, PagesAreRecycled)
{
    // Many dispatches of two pages' worth each must not keep allocating.
    std::string payload(400, 'p');
    // A message takes 400 + 96 = 496 bytes, so eight fit in a page and 20 need about three.
    // Without reuse the 50 rounds would take 1000 / 8 = 125 pages.
    for (int round = 0; round < 50; ++round)
    {
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, payload));
        EXPECT_EQ(20u, wyMessage::Consume(m_Socket));
    }
    EXPECT_LE(wyMessage::GetSocketPageCount(m_Socket), 4u);
}

TEST_F(wyMessageSocket, DeleteAndConsumeRunDestroyCallbacksOnly)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, "c", CountDestroy));
    // Consume empties the queue without a handler: it returns the number of messages and runs
    // their destroy callbacks.
    EXPECT_EQ(3u, wyMessage::Consume(m_Socket));
    EXPECT_EQ(3, g_Destroyed.load());

    g_Destroyed = 0;
    // 100 + 96 rounds up to 208 bytes, 19 messages to a page, so the 200 spread over about eleven
    // pages that the delete has to walk.
    for (int i = 0; i < 200; ++i) // several pages
        ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, std::string(100, 'd'), CountDestroy));
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, "no callback"));
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(m_Socket));
    // Tells TearDown that the socket is already gone.
    m_Socket = 0;
    EXPECT_EQ(200, g_Destroyed.load());
    EXPECT_EQ(0, g_Dispatched);
}

namespace
{
    // Lines of the capture that contain text.
    int CountLines(wytest::LogCapture& log, const std::string& text)
    {
        int n = 0;
        for (const std::string& line : log.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    // Restores the default bound and the heap when a test ends.
    struct BoundGuard
    {
        // Done in a destructor so that a test left early by a failed ASSERT restores them too.
        // Both settings are process-wide, and 0 selects the default for each.
        ~BoundGuard()
        {
            wyMessage::SetMaxQueuedBytes(0);
            wyMessage::SetPageAllocator(0);
        }
    };

    // Plays a page allocator that has run out of memory.
    void* NoPage(uint32) { return 0; }
}

TEST_F(wyMessageSocket, PostsPastTheQueuedBytesBoundAreRefusedWithOneLinePerStreak)
{
    BoundGuard guard;
    EXPECT_EQ(wyMessage::DEFAULT_MAX_QUEUED_BYTES, wyMessage::GetMaxQueuedBytes());
    const std::string payload(100, 'q');
    const uint32 space = wyMessage::MessageSpace((uint32)payload.size());
    // Each message takes 208 bytes, so the bound is 624: three messages reach it exactly and are
    // accepted, and a fourth would need 832.
    wyMessage::SetMaxQueuedBytes(3 * space);
    EXPECT_EQ(3 * space, wyMessage::GetMaxQueuedBytes());
    const std::string line = "The message socket 'fixture' holds " + std::to_string(3 * space) +
                             " bytes of messages, its bound of " + std::to_string(3 * space) + " bytes";

    wytest::LogCapture log;
    // The second pass shows that the log line is held back only within a streak, and that a
    // dispatch starts a new one.
    for (int streak = 0; streak < 2; ++streak)
    {
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, payload, CountDestroy));
        EXPECT_EQ(3 * space, wyMessage::GetQueuedBytes(m_Socket));
        // Every post of the streak is refused; the first one logs.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(wyMessage::RESULT_SOCKET_FULL, PostText(m_Socket, payload, CountDestroy));
        EXPECT_EQ(streak + 1, CountLines(log, line)) << streak;
        // A dispatch empties the queue, and posting works again.
        EXPECT_EQ(3u, wyMessage::Dispatch(m_Socket, CountDispatch, 0));
        EXPECT_EQ(0u, wyMessage::GetQueuedBytes(m_Socket));
    }
    // Two passes with three accepted messages each. The ten refused posts add to neither counter.
    EXPECT_EQ(6, g_Dispatched);
    EXPECT_EQ(6, g_Destroyed.load()); // no destroy callback for a refused message
    EXPECT_EQ(2u, log.Lines().size());
    EXPECT_TRUE(log.Lines()[0].find("ERROR:WYLIB: ") == 0) << log.Lines()[0];
}

TEST_F(wyMessageSocket, APageThatCannotBeAllocatedRefusesThePost)
{
    BoundGuard guard;
    wytest::LogCapture log;
    // The current page has room for the small message, so only the one that
    // needs a fresh page is refused; the socket keeps what it had.
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, "before"));
    // Set only now, after the first message has obtained its page from the heap.
    wyMessage::SetPageAllocator(NoPage);
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, "fits"));
    const std::string big(WY_MESSAGE_PAGE_SIZE - sizeof(wyMessage::Message), 'b');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(wyMessage::RESULT_OUT_OF_MEMORY, PostText(m_Socket, big, CountDestroy));
    // The failed posts must not leave a half-added page behind.
    EXPECT_EQ(1u, wyMessage::GetSocketPageCount(m_Socket));
    EXPECT_EQ(1, CountLines(log, "ERROR:WYLIB: Out of memory for a message to socket 'fixture'"));

    wyMessage::SetPageAllocator(0);
    ASSERT_EQ(wyMessage::RESULT_OK, PostText(m_Socket, big));
    Received r;
    // The refused posts leave no gap: the big message accepted later follows the two small ones in
    // order.
    ASSERT_EQ(3u, wyMessage::Dispatch(m_Socket, Record, &r));
    EXPECT_EQ("before", r.m_Payloads[0]);
    EXPECT_EQ("fits", r.m_Payloads[1]);
    EXPECT_EQ(big, r.m_Payloads[2]);
    // Only the refused posts carried the destroy callback, so any count here would mean it ran for
    // a message that was not taken.
    EXPECT_EQ(0, g_Destroyed.load());
    EXPECT_EQ(1u, log.Lines().size());
}

namespace
{
    struct BlockingPoster
    {
        wyMessage::HSocket m_Socket;
    };

    void PostOnce(void* arg)
    {
        BlockingPoster* p = (BlockingPoster*)arg;
        EXPECT_EQ(wyMessage::RESULT_OK, PostText(p->m_Socket, "wake"));
    }
}

TEST_F(wyMessageSocket, DispatchBlockingWaitsForAPost)
{
    BlockingPoster poster = {m_Socket};
    // The post may happen before or after the main thread starts to wait, and the message has to
    // arrive in either case. The poster struct lives on this stack, so the thread is joined before
    // the function returns.
    wyThread::Thread thread = wyThread::New(PostOnce, 0, &poster, "poster");
    Received r;
    uint32 count = 0;
    // A wake-up without a message returns 0; the post arrives at the latest on a later call.
    while (count == 0)
        count = wyMessage::DispatchBlocking(m_Socket, Record, &r);
    wyThread::Join(thread);
    EXPECT_EQ(1u, count);
    EXPECT_EQ("wake", r.m_Payloads.at(0));
}

namespace
{
    struct Race
    {
        std::atomic<int> m_Ready{0};
        wyMessage::Result m_Result;
        wyMessage::HSocket m_Socket;
    };

    struct RaceArg
    {
        Race* m_Race;
        int m_Index;
    };

    // One entry per racer. The result and the socket are plain fields, which works because the
    // main thread touches them only while no racer runs.
    Race g_Races[2];

    void CreateRacing(void* arg)
    {
        RaceArg* a = (RaceArg*)arg;
        Race* self = &g_Races[a->m_Index];
        ++self->m_Ready;
        // Each thread raises its own flag and spins until both are up, so that the two NewSocket
        // calls start as close together as possible.
        while (g_Races[0].m_Ready.load() == 0 || g_Races[1].m_Ready.load() == 0)
            ;
        self->m_Result = wyMessage::NewSocket("contested", &self->m_Socket);
    }
}

TEST(wyMessage, TwoThreadsCreatingOneNameOneWins)
{
    // Which thread wins depends on timing, so the race is repeated to hit different interleavings.
    for (int round = 0; round < 200; ++round)
    {
        RaceArg args[2] = {{&g_Races[0], 0}, {&g_Races[1], 1}};
        for (Race& race : g_Races)
        {
            // Has to happen before the threads start. A flag left from the last round would let
            // one racer run ahead without waiting for the other.
            race.m_Ready = 0;
            race.m_Socket = 0;
        }
        wyThread::Thread a = wyThread::New(CreateRacing, 0, &args[0], "racer");
        wyThread::Thread b = wyThread::New(CreateRacing, 0, &args[1], "racer");
        wyThread::Join(a);
        wyThread::Join(b);
        int ok = 0, exists = 0;
        for (Race& race : g_Races)
        {
            if (race.m_Result == wyMessage::RESULT_OK)
            {
                ++ok;
                // Also frees the name. Without the delete both racers of the next round would find
                // it taken.
                EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(race.m_Socket));
            }
            else if (race.m_Result == wyMessage::RESULT_SOCKET_EXISTS)
                ++exists;
        }
        ASSERT_EQ(1, ok) << round;
        ASSERT_EQ(1, exists) << round;
    }
}

namespace
{
    const int POSTERS = 4;
    const int PER_POSTER = 5000;
    const int WINDOW = 64;

    struct Stress
    {
        wyMessage::HSocket m_Socket;
        // Raised by the dispatcher and read by the posters, which use it to keep from running too
        // far ahead.
        std::atomic<int> m_Seen[POSTERS];
        // One counter per message, found at m_Poster * PER_POSTER + m_Seq: sequence 7 of poster 2
        // is entry 10007.
        std::atomic<int> m_Destroyed[POSTERS * PER_POSTER];
        // The sequence number expected next from each poster. Order is checked per poster, since
        // messages of different posters may mix freely.
        int m_Next[POSTERS]; // dispatcher only
        bool m_OrderKept = true;
        uint32 m_MaxPages = 0;
    };

    struct Payload
    {
        int32 m_Poster;
        int32 m_Seq;
    };

    // A global because the destroy callback receives only the message and no user pointer.
    Stress* g_Stress;

    struct PosterArg
    {
        int m_Poster;
    };

    void StressPoster(void* arg)
    {
        int poster = ((PosterArg*)arg)->m_Poster;
        Stress* s = g_Stress;
        wyMessage::URL receiver = To(s->m_Socket);
        for (int seq = 0; seq < PER_POSTER; ++seq)
        {
            // Stay at most WINDOW messages ahead of the dispatcher.
            while (s->m_Seen[poster].load() < seq - WINDOW)
                sched_yield();
            Payload p = {poster, seq};
            // The lambda captures nothing, so it converts to a plain function pointer. It finds
            // its counter through the payload, which must therefore still be readable when the
            // callback runs.
            wyMessage::Post(0, &receiver, 1, 0, 0, &p, sizeof(p), [](wyMessage::Message* m) {
                const Payload* p = (const Payload*)m->m_Data;
                ++g_Stress->m_Destroyed[p->m_Poster * PER_POSTER + p->m_Seq];
            });
        }
    }

    void StressDispatch(wyMessage::Message* m, void*)
    {
        Stress* s = g_Stress;
        const Payload* p = (const Payload*)m->m_Data;
        if (p->m_Seq != s->m_Next[p->m_Poster])
            s->m_OrderKept = false;
        // Continues from the number just seen, so later messages are compared with their direct
        // predecessor.
        s->m_Next[p->m_Poster] = p->m_Seq + 1;
        // Comes last, because raising it may let the poster go on. With a window of 64, sequence
        // 65 is posted only after the first message was seen.
        ++s->m_Seen[p->m_Poster];
    }
}

TEST(wyMessage, StressManyPostersOneDispatcher)
{
    Stress* s = new Stress;
    g_Stress = s;
    for (int i = 0; i < POSTERS; ++i)
    {
        // These and the destroy counters have no initializers, so they must be set before the
        // first thread starts.
        s->m_Seen[i] = 0;
        s->m_Next[i] = 0;
    }
    for (auto& d : s->m_Destroyed)
        d = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("stress", &s->m_Socket));

    PosterArg args[POSTERS];
    wyThread::Thread threads[POSTERS];
    for (int i = 0; i < POSTERS; ++i)
    {
        args[i].m_Poster = i;
        threads[i] = wyThread::New(StressPoster, 0, &args[i], "poster");
    }
    uint32 total = 0;
    // A blocking dispatch returns however many messages it found, possibly 0 after a bare wake-up,
    // so the loop adds up until all 20000 are in.
    while (total < (uint32)(POSTERS * PER_POSTER))
    {
        total += wyMessage::DispatchBlocking(s->m_Socket, StressDispatch, 0);
        // Sampled after each dispatch, so the maximum reflects the size the queue settles at under
        // load.
        uint32 pages = wyMessage::GetSocketPageCount(s->m_Socket);
        s->m_MaxPages = pages > s->m_MaxPages ? pages : s->m_MaxPages;
    }
    // The posters use s through the global, so they must be finished before the checks and the
    // delete below.
    for (wyThread::Thread t : threads)
        wyThread::Join(t);

    EXPECT_EQ((uint32)(POSTERS * PER_POSTER), total);
    EXPECT_TRUE(s->m_OrderKept);
    int wrong = 0;
    // Counts lost callbacks (0) as well as repeated ones (2 or more). A plain sum could hide one
    // of each.
    for (auto& d : s->m_Destroyed)
        wrong += d.load() != 1;
    EXPECT_EQ(0, wrong) << "destroy callbacks not run exactly once";
    // At most 2 * POSTERS * WINDOW messages of 112 bytes are ever in flight:
    // about 14 pages. Without recycling this would be hundreds.
    EXPECT_LE(s->m_MaxPages, 24u);
    EXPECT_FALSE(wyMessage::HasMessages(s->m_Socket));
    EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(s->m_Socket));
    delete s;
}
