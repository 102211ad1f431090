/*
 * Exercises the wySocket layer against the real kernel over loopback, and its interface listing
 * against a hand-built address list as well. Tests that need TCP share a fixture that opens a
 * listener before each one, hands out connected pairs and deletes whatever is still tracked
 * afterwards, so a test that deletes a tracked socket itself must also untrack it. The remaining
 * tests stand alone and cover datagrams, name lookup, address text, result codes, errno mapping
 * and the selector's limits. Where a log line is part of the expected behaviour, a LogCapture has
 * to be constructed before the call that writes it.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>
#include <wylib/socket.h>
#include <wylib/os/socket_private.h>
#include <wylib/time.h>
#include <wytest/log_capture.h>

namespace
{
    // An IPv4 address sits in the last of the four address words, in network byte order, hence the
    // htonl around the host-order constant.
    wySocket::Address Loopback()
    {
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        a.m_address[3] = htonl(INADDR_LOOPBACK);
        return a;
    }

    // A listener on 127.0.0.1 and an ephemeral port, plus helpers to connect
    // to it and accept from it.
    class SocketTest : public ::testing::Test
    {
    protected:
        // The order matters: address reuse has to be set before Bind to affect it, and the port
        // can be read only after Bind. A failed ASSERT here makes gtest skip the test body but
        // still run TearDown.
        void SetUp() override
        {
            ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &m_Listener));
            ASSERT_EQ(wySocket::RESULT_OK, wySocket::SetReuseAddress(m_Listener, true));
            ASSERT_EQ(wySocket::RESULT_OK, wySocket::Bind(m_Listener, Loopback(), 0));
            ASSERT_EQ(wySocket::RESULT_OK, wySocket::Listen(m_Listener, 8));
            wySocket::Address a;
            // Binding to port 0 lets the kernel pick a free port, so parallel runs don't collide;
            // the number has to be read back before a client can connect.
            ASSERT_EQ(wySocket::RESULT_OK, wySocket::GetName(m_Listener, &a, &m_Port));
            ASSERT_NE(0, m_Port);
            EXPECT_EQ(htonl(INADDR_LOOPBACK), a.m_address[3]);
        }

        // Runs after failed tests too, so sockets opened before an early ASSERT exit are still
        // released.
        void TearDown() override
        {
            for (wySocket::Socket s : m_Open)
                wySocket::Delete(s);
            wySocket::Delete(m_Listener);
        }

        // Leaves deletion of the handle to TearDown. Call it as soon as New or Accept has
        // succeeded, before the next ASSERT can leave the function.
        wySocket::Socket Track(wySocket::Socket s)
        {
            m_Open.push_back(s);
            return s;
        }

        // Needed after a test deletes a tracked socket itself; otherwise TearDown would delete the
        // same descriptor number again, and by then it may belong to another socket.
        void Untrack(wySocket::Socket s)
        {
            // The post-decrement makes the loop look again at the slot that the erase has just
            // refilled. With {5, 7, 5} and s = 5, erasing at index 0 wraps i around, ++i brings it
            // back to 0, 7 is kept, and the last 5 goes at index 1.
            for (size_t i = 0; i < m_Open.size(); ++i)
                if (m_Open[i] == s)
                    m_Open.erase(m_Open.begin() + (long)i--);
        }

        // A connected client and its accepted peer.
        void Pair(wySocket::Socket* client, wySocket::Socket* server)
        {
            ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, client));
            Track(*client);
            // A blocking connect finishes before Accept is called because the kernel completes the
            // handshake into the listen queue. That is why one thread can play both sides.
            ASSERT_EQ(wySocket::RESULT_OK, wySocket::Connect(*client, Loopback(), m_Port));
            wySocket::Address peer;
            ASSERT_EQ(wySocket::RESULT_OK, wySocket::Accept(m_Listener, &peer, server));
            Track(*server);
            EXPECT_EQ(wySocket::DOMAIN_IPV4, peer.m_family);
            EXPECT_EQ(htonl(INADDR_LOOPBACK), peer.m_address[3]);
        }

        wySocket::Socket m_Listener = wySocket::INVALID_SOCKET_HANDLE;
        // Kept just as GetName gives it and passed on unchanged to Connect and Bind.
        uint16 m_Port = 0;
        // Sockets that TearDown deletes. The listener is not among them, as it is deleted
        // separately.
        std::vector<wySocket::Socket> m_Open;
    };
}

TEST_F(SocketTest, SelectPollTimeoutAndWait)
{
    wySocket::Socket client, server;
    Pair(&client, &server);

    wySocket::Selector sel;
    wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_READ, server);
    // A zero limit is a pure poll: finding nothing ready still counts as OK, so the caller must
    // look at the set. The positive limit further down reports WOULDBLOCK when it runs out.
    EXPECT_EQ(wySocket::RESULT_OK, wySocket::Select(&sel, 0));
    EXPECT_FALSE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_READ, server));

    // Select has taken the idle descriptor out of the set, so the selector must be cleared and
    // filled again before each wait.
    wySocket::SelectorZero(&sel);
    wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_READ, server);
    EXPECT_EQ(wySocket::RESULT_WOULDBLOCK, wySocket::Select(&sel, 1000));
    EXPECT_FALSE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_READ, server));

    // No limit: returns once the other side has written.
    std::thread writer([client]() {
        // The delay gives the main thread time to enter Select, so that the unlimited wait really
        // blocks instead of finding the byte already there.
        wyTime::Sleep(20000);
        int sent;
        wySocket::Send(client, "x", 1, &sent);
    });
    wySocket::SelectorZero(&sel);
    wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_READ, server);
    EXPECT_EQ(wySocket::RESULT_OK, wySocket::Select(&sel, -1));
    EXPECT_TRUE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_READ, server));
    // The join must come before the thread object is destroyed, since destroying a joinable
    // std::thread terminates the process. It also keeps the client open until the send is done.
    writer.join();

    // Clear removes the descriptor but keeps the count.
    wySocket::SelectorClear(&sel, wySocket::SELECTOR_KIND_READ, server);
    EXPECT_FALSE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_READ, server));
    // m_Nfds equals the descriptor itself, not one past it as the nfds argument of POSIX select()
    // would be.
    EXPECT_EQ(server, sel.m_Nfds);
}

TEST_F(SocketTest, NonBlockingConnectBecomesWritable)
{
    wySocket::Socket client;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &client));
    Track(client);
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::SetBlocking(client, false));
    // On a non-blocking socket a connect still under way is reported as OK, not IN_PROGRESS.
    // Completion shows up as the socket becoming writable, and no Accept is needed for that.
    EXPECT_EQ(wySocket::RESULT_OK, wySocket::Connect(client, Loopback(), m_Port));
    wySocket::Selector sel;
    wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_WRITE, client);
    EXPECT_EQ(wySocket::RESULT_OK, wySocket::Select(&sel, 2000000));
    EXPECT_TRUE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_WRITE, client));

    // Non-blocking receive with nothing there would block.
    char c;
    // Starts at -1 so that the 0 checked below proves Receive wrote the count even though it
    // failed.
    int received = -1;
    EXPECT_EQ(wySocket::RESULT_WOULDBLOCK, wySocket::Receive(client, &c, 1, &received));
    EXPECT_EQ(0, received);
}

TEST_F(SocketTest, ConnectToClosedPortIsRefused)
{
    uint16 port = m_Port;
    // Closing the listener frees its port while the saved number still names it, so nothing is
    // listening when the client connects.
    wySocket::Delete(m_Listener);
    // A fresh, unbound socket takes the listener's place so that TearDown has a valid handle to
    // delete; it does not occupy the old port.
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &m_Listener));
    wySocket::Socket client;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &client));
    Track(client);
    EXPECT_EQ(wySocket::RESULT_CONNREFUSED, wySocket::Connect(client, Loopback(), port));
}

TEST_F(SocketTest, ReceiveGivesZeroWhenPeerCloses)
{
    wySocket::Socket client, server;
    Pair(&client, &server);
    int sent, received;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::Send(client, "hello", 5, &sent));
    EXPECT_EQ(5, sent);
    // Bytes sent before the close stay queued at the receiver, so the server reads all five before
    // it sees the end of the stream.
    wySocket::Delete(client);
    Untrack(client);

    char buf[16];
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::Receive(server, buf, sizeof(buf), &received));
    EXPECT_EQ(std::string("hello"), std::string(buf, (size_t)received));
    // End of stream is RESULT_OK with a count of 0. An idle socket also gives 0 but with
    // WOULDBLOCK, so callers need both values to tell the two apart.
    EXPECT_EQ(wySocket::RESULT_OK, wySocket::Receive(server, buf, sizeof(buf), &received));
    EXPECT_EQ(0, received);
}

TEST_F(SocketTest, SendToClosedPeerGivesPipeWithoutSignal)
{
    wySocket::Socket client, server;
    Pair(&client, &server);
    wySocket::Delete(server);
    Untrack(server);

    // The first sends may still be accepted locally; once the peer's reset
    // arrives the stream is broken. The process must live through it.
    wySocket::Result r = wySocket::RESULT_OK;
    int sent = 0;
    for (int i = 0; i < 100 && r == wySocket::RESULT_OK; ++i)
    {
        // Each accepted send is followed by a short sleep to let the reset come back; 100 tries
        // bound the loop if it never does.
        r = wySocket::Send(client, "data", 4, &sent);
        if (r == wySocket::RESULT_OK)
            wyTime::Sleep(1000);
    }
    EXPECT_TRUE(r == wySocket::RESULT_PIPE || r == wySocket::RESULT_CONNRESET) << wySocket::ResultToString(r);
    // The failing call must set the count to 0 itself instead of leaving the value from the last
    // accepted send.
    EXPECT_EQ(0, sent);
    // Once reset, a broken stream keeps answering PIPE.
    EXPECT_EQ(wySocket::RESULT_PIPE, wySocket::Send(client, "data", 4, &sent));

    // Writing after our own shutdown is the same broken pipe.
    wySocket::Socket c2, s2;
    Pair(&c2, &s2);
    // Shutting down our own write side takes effect locally at once, so the very first send fails
    // and no retry loop is needed.
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::Shutdown(c2, wySocket::SHUTDOWNTYPE_WRITE));
    EXPECT_EQ(wySocket::RESULT_PIPE, wySocket::Send(c2, "x", 1, &sent));
}

TEST_F(SocketTest, TimeLimitsGiveWouldBlock)
{
    wySocket::Socket client, server;
    Pair(&client, &server);

    ASSERT_EQ(wySocket::RESULT_OK, wySocket::SetReceiveTimeout(server, 50000));
    char buf[64];
    int received = -1;
    uint64 start = wyTime::GetTime();
    EXPECT_EQ(wySocket::RESULT_WOULDBLOCK, wySocket::Receive(server, buf, sizeof(buf), &received));
    // The bound is 40000 for a limit of 50000, which leaves room for timer and clock rounding.
    EXPECT_GE(wyTime::GetTime() - start, 40000u);
    EXPECT_EQ(0, received);

    // Fill the send path while the peer reads nothing.
    int small = 4096;
    // Small buffers on both ends make the path fill after little data, so the send limit is
    // reached early in the loop.
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::SetSendTimeout(client, 50000));
    std::vector<char> block(65536, 'a');
    wySocket::Result r = wySocket::RESULT_OK;
    int sent = 0;
    // Only the result is looked at: a send that times out after moving part of a block can still
    // succeed with a short count, and the next one then reports WOULDBLOCK. At most 1000 blocks of
    // 65536 bytes are offered.
    for (int i = 0; i < 1000 && r == wySocket::RESULT_OK; ++i)
        r = wySocket::Send(client, block.data(), (int)block.size(), &sent);
    EXPECT_EQ(wySocket::RESULT_WOULDBLOCK, r);
}

TEST_F(SocketTest, SecondListenerOnBoundPortFails)
{
    // Address reuse must not share a port that another socket listens on.
    wySocket::Socket other;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &other));
    Track(other);
    // Reuse is now on for both sockets, the most permissive case, and the bind must still fail
    // because the first one is listening.
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::SetReuseAddress(other, true));
    EXPECT_EQ(wySocket::RESULT_ADDRINUSE, wySocket::Bind(other, Loopback(), m_Port));
}

TEST(Socket, DatagramRoundTrip)
{
    wySocket::Socket a, b;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_DGRAM, wySocket::PROTOCOL_UDP, &a));
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_DGRAM, wySocket::PROTOCOL_UDP, &b));
    // Both ends are bound up front so each has a port to read back: port_b is where the datagram
    // goes, and port_a is what the receiver must see as its source.
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::Bind(a, Loopback(), 0));
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::Bind(b, Loopback(), 0));
    wySocket::Address addr;
    uint16 port_a, port_b;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::GetName(a, &addr, &port_a));
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::GetName(b, &addr, &port_b));

    int sent;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::SendTo(a, "ping", 4, &sent, Loopback(), port_b));
    EXPECT_EQ(4, sent);
    char buf[16];
    int received;
    wySocket::Address from;
    uint16 from_port = 0;
    // Datagrams carry no delivery guarantee, so a limit turns a lost one into a test failure
    // instead of a hang.
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::SetReceiveTimeout(b, 2000000));
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::ReceiveFrom(b, buf, sizeof(buf), &received, &from, &from_port));
    EXPECT_EQ(std::string("ping"), std::string(buf, (size_t)received));
    EXPECT_EQ(port_a, from_port);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), from.m_address[3]);
    EXPECT_TRUE(wySocket::IsSocketIPv4(a));
    EXPECT_FALSE(wySocket::IsSocketIPv6(a));
    wySocket::Delete(a);
    wySocket::Delete(b);
}

TEST(Socket, FamilyOfClosedSocketIsLogged)
{
    wytest::LogCapture log;
    // An invalid handle gives a plain false plus a log line, so false alone does not mean that the
    // socket has another family.
    EXPECT_FALSE(wySocket::IsSocketIPv4(wySocket::INVALID_SOCKET_HANDLE));
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Failed to retrieve address family (-4): BADF"));
}

TEST(Socket, LocalhostResolution)
{
    wySocket::Address a;
    // Leftover data that the lookup must overwrite: an IPv4 result has its first three words
    // zeroed.
    a.m_address[0] = 7;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::GetHostByName("localhost", &a, true, false));
    EXPECT_EQ(wySocket::DOMAIN_IPV4, a.m_family);
    EXPECT_EQ(0u, a.m_address[0]);
    EXPECT_EQ(0u, a.m_address[1]);
    EXPECT_EQ(0u, a.m_address[2]);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), a.m_address[3]);
    EXPECT_EQ(wySocket::RESULT_HOST_NOT_FOUND, wySocket::GetHostByName("localhost", &a, false, false));
    EXPECT_TRUE(wySocket::Empty(a));

    char* text = wySocket::AddressToIPString(wySocket::AddressFromIPString("127.0.0.1"));
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("127.0.0.1", text);
    // The returned text is allocated for the caller, who releases it with free.
    free(text);
    text = wySocket::AddressToIPString(wySocket::AddressFromIPString("::1"));
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("::1", text);
    free(text);

    // Capturing starts only here so that the count of one line covers just the calls below. That
    // line comes from converting an address of family 0 to text, which gives null.
    wytest::LogCapture log;
    wySocket::Address none = wySocket::AddressFromIPString("");
    EXPECT_TRUE(wySocket::Empty(none));
    EXPECT_EQ(0, (int)none.m_family);
    EXPECT_EQ(nullptr, wySocket::AddressToIPString(none));
    EXPECT_EQ(1u, log.Lines().size());
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Failed to convert address from binary, unsupported address family!"));

    char host[4];
    // The filler shows that the last byte is really written: a name too long for four bytes must
    // be cut and still end in a zero.
    memset(host, 'x', sizeof(host));
    wySocket::GetHostname(host, sizeof(host));
    EXPECT_EQ('\0', host[3]);
    wySocket::Address local;
    EXPECT_EQ(wySocket::RESULT_OK, wySocket::GetLocalAddress(&local));
    EXPECT_TRUE(local.m_family == wySocket::DOMAIN_IPV4 || local.m_family == wySocket::DOMAIN_IPV6);
}

TEST(Socket, BitDifference)
{
    wySocket::Address a = wySocket::AddressFromIPString("192.168.1.10");
    wySocket::Address b = wySocket::AddressFromIPString("192.168.1.11");
    // 10 is 1010 and 11 is 1011 in binary, so just the lowest bit of the last octet differs.
    EXPECT_EQ(1u, wySocket::BitDifference(a, b));
    EXPECT_EQ(0u, wySocket::BitDifference(a, a));
    wySocket::Address c = wySocket::AddressFromIPString("63.87.254.245"); // a's complement
    EXPECT_EQ(32u, wySocket::BitDifference(a, c));
    // IPv4() gives access to the word in network order, so the difference in the last octet
    // appears as htonl(1), not 1.
    EXPECT_EQ(*wySocket::IPv4(&a) ^ *wySocket::IPv4(&b), htonl(1));
}

TEST(Socket, ResultTexts)
{
    // Plain numbers instead of enumerators, so renumbering a result code fails here as well as
    // changing its text.
    struct Case
    {
        int value;
        const char* text;
    } cases[] = {
        {0, "OK"}, {-1, "ACCES"}, {-3, "WOULDBLOCK"}, {-24, "PIPE"}, {-27, "TIMEDOUT"},
        {-31, "CONNABORTED"}, {-100, "HOST_NOT_FOUND"}, {-103, "NO_DATA"}, {-1000, "UNKNOWN"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.text, wySocket::ResultToString((wySocket::Result)c.value)) << c.value;

    // Gaps in the negative range, and a positive value. Each gets a fresh capture, so the
    // single-line check applies to that value alone.
    for (int undefined : {-16, -18, -19, -21, -32, 1})
    {
        wytest::LogCapture log;
        EXPECT_STREQ("RESULT_UNDEFINED", wySocket::ResultToString((wySocket::Result)undefined));
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_EQ("ERROR:WYLIB: Unable to convert result " + std::to_string(undefined) + " to string\n", log.Lines()[0]);
    }
}

TEST(Socket, ErrorMapping)
{
    // Each errno goes through both mappings. They part only at ETIMEDOUT, where the second one
    // gives WOULDBLOCK, so that a transfer that ran out of time looks like one that had nothing to
    // do.
    struct Case
    {
        int error;
        wySocket::Result general;
        wySocket::Result transfer;
    } cases[] = {
        {EAGAIN, wySocket::RESULT_WOULDBLOCK, wySocket::RESULT_WOULDBLOCK},
        {ETIMEDOUT, wySocket::RESULT_TIMEDOUT, wySocket::RESULT_WOULDBLOCK},
        {EPIPE, wySocket::RESULT_PIPE, wySocket::RESULT_PIPE},
        {ECONNRESET, wySocket::RESULT_CONNRESET, wySocket::RESULT_CONNRESET},
        {ENOBUFS, wySocket::RESULT_NOBUFS, wySocket::RESULT_NOBUFS},
        {EADDRINUSE, wySocket::RESULT_ADDRINUSE, wySocket::RESULT_ADDRINUSE},
        {EINPROGRESS, wySocket::RESULT_IN_PROGRESS, wySocket::RESULT_IN_PROGRESS},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.general, wySocket::NativeToResult("f.cpp", 1, c.error)) << c.error;
        EXPECT_EQ(c.transfer, wySocket::NativeToResultCompat("f.cpp", 1, c.error)) << c.error;
    }
    wytest::LogCapture log;
    // ENOENT has no socket result of its own, so it becomes UNKNOWN, and the log line carries the
    // file and line passed in along with the raw errno.
    EXPECT_EQ(wySocket::RESULT_UNKNOWN, wySocket::NativeToResult("f.cpp", 12, ENOENT));
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: f.cpp( 12 ): SOCKET: Unknown result code " + std::to_string(ENOENT)));
}

namespace
{
    // A made-up getifaddrs list: nodes with their socket addresses.
    struct FakeIf
    {
        // The node points at m_Addr and m_Name of the same object, so a FakeIf must stay where it
        // was created; copying or moving it would leave those pointers aimed at the old one.
        struct ifaddrs m_Node;
        struct sockaddr_storage m_Addr;
        std::string m_Name;
    };

    // Owns a chain in the shape getifaddrs returns, in the order of the Add calls. Pointers from
    // Head() are valid only while the list lives.
    struct FakeIfList
    {
        // Holds pointers so that growth of the vector moves only these and not the nodes, which
        // are linked by address.
        std::vector<FakeIf*> m_Nodes;
        ~FakeIfList()
        {
            for (FakeIf* n : m_Nodes)
                delete n;
        }
        FakeIf* Add(const char* name, unsigned flags)
        {
            FakeIf* n = new FakeIf();
            memset(&n->m_Node, 0, sizeof(n->m_Node));
            // Zeroed so that fields a helper does not set, such as the rest of an IPv6 or hardware
            // address, are known to be 0.
            memset(&n->m_Addr, 0, sizeof(n->m_Addr));
            n->m_Name = name;
            n->m_Node.ifa_name = (char*)n->m_Name.c_str();
            n->m_Node.ifa_flags = flags;
            n->m_Node.ifa_addr = (struct sockaddr*)&n->m_Addr;
            // Must run before the push_back, while back() is still the previous node.
            if (!m_Nodes.empty())
                m_Nodes.back()->m_Node.ifa_next = &n->m_Node;
            m_Nodes.push_back(n);
            return n;
        }
        void Inet(const char* name, unsigned flags, const char* ip)
        {
            struct sockaddr_in* in = (struct sockaddr_in*)&Add(name, flags)->m_Addr;
            in->sin_family = AF_INET;
            inet_pton(AF_INET, ip, &in->sin_addr);
        }
        void Inet6(const char* name, unsigned flags)
        {
            struct sockaddr_in6* in6 = (struct sockaddr_in6*)&Add(name, flags)->m_Addr;
            in6->sin6_family = AF_INET6;
            in6->sin6_addr.s6_addr[15] = 1;
        }
        void Link(const char* name, unsigned flags, uint8 last_byte)
        {
            struct sockaddr_ll* ll = (struct sockaddr_ll*)&Add(name, flags)->m_Addr;
            ll->sll_family = AF_PACKET;
            ll->sll_halen = 6;
            // A last_byte of 0 gives an all-zero hardware address, as loopback has; 0x11 gives
            // 02:00:00:00:00:11.
            ll->sll_addr[0] = last_byte ? 0x02 : 0;
            ll->sll_addr[5] = last_byte;
        }
        void NoAddress(const char* name)
        {
            // getifaddrs may return entries with a null address, so the walk has to cope with one
            // in the middle of the list.
            Add(name, IFF_UP)->m_Node.ifa_addr = 0;
        }
        const struct ifaddrs* Head() const { return m_Nodes.empty() ? 0 : &m_Nodes[0]->m_Node; }
    };
}

TEST(Socket, InterfaceWalkOverMadeUpList)
{
    // Of the five names only eth0 and wlan0 survive: lo is loopback, tun0 has no address at all
    // and dummy0 has no link entry. The entries for eth0 are spread out and must merge into one
    // result.
    FakeIfList list;
    list.Link("lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, 0);
    list.Inet("lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, "127.0.0.1");
    list.NoAddress("tun0");
    list.Inet("eth0", IFF_UP, "10.0.0.5");
    list.Inet6("eth0", IFF_UP | IFF_RUNNING);
    list.Link("eth0", IFF_UP | IFF_RUNNING, 0x11);
    list.Inet("eth0", IFF_UP | IFF_RUNNING, "10.0.0.6");
    list.Link("wlan0", 0, 0x22);
    list.Inet("dummy0", IFF_UP, "10.9.9.9"); // no hardware address

    wySocket::IfAddr addrs[8];
    // A wrong starting value, so the check proves that the walk sets the count itself.
    uint32 count = 99;
    wySocket::GetIfAddressesFromList(list.Head(), addrs, 8, &count);
    ASSERT_EQ(2u, count);

    EXPECT_STREQ("eth0", addrs[0].m_Name);
    // The first eth0 entry lacks IFF_RUNNING, yet the merged result has it from the later ones.
    // The IPv6 entry adds no flag of its own.
    EXPECT_EQ((uint32)(wySocket::IfAddr::FLAGS_UP | wySocket::IfAddr::FLAGS_RUNNING | wySocket::IfAddr::FLAGS_INET |
                       wySocket::IfAddr::FLAGS_LINK), addrs[0].m_Flags);
    char* ip = wySocket::AddressToIPString(addrs[0].m_Address);
    EXPECT_STREQ("10.0.0.6", ip); // the last IPv4 entry wins
    free(ip);
    EXPECT_EQ(0x02, addrs[0].m_MacAddress[0]);
    EXPECT_EQ(0x11, addrs[0].m_MacAddress[5]);

    EXPECT_STREQ("wlan0", addrs[1].m_Name);
    // An interface that is down and has no IP is still reported, because its hardware address is
    // what qualifies it.
    EXPECT_EQ((uint32)wySocket::IfAddr::FLAGS_LINK, addrs[1].m_Flags);
    EXPECT_TRUE(wySocket::Empty(addrs[1].m_Address));

    // With room for one entry the result is cut to the first interface, and the count gives what
    // was stored, not what was found.
    wySocket::GetIfAddressesFromList(list.Head(), addrs, 1, &count);
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("eth0", addrs[0].m_Name);

    // A long name is cut to 127 characters.
    FakeIfList longer;
    std::string name(200, 'n');
    longer.Link(name.c_str(), IFF_UP, 1);
    wySocket::GetIfAddressesFromList(longer.Head(), addrs, 8, &count);
    ASSERT_EQ(1u, count);
    EXPECT_EQ(127u, strlen(addrs[0].m_Name));
}

TEST(Socket, LoopbackInterfaceIsNeverReported)
{
    wySocket::IfAddr addrs[16];
    uint32 count = 0;
    // Reads the machine's real interfaces, so the count may be 0 and the loop then checks nothing.
    wySocket::GetIfAddresses(addrs, 16, &count);
    for (uint32 i = 0; i < count; ++i)
        EXPECT_STRNE("lo", addrs[i].m_Name);
}

TEST(SocketDeathTest, SelectorRefusesMoreThanItsCapacity)
{
    // Any descriptor value goes in (also 1024 and past it); only the count is bounded.
    wySocket::Selector sel;
    // Fills the selector exactly to its limit with distinct descriptors from 1000 upwards.
    for (uint32 i = 0; i < wySocket::SELECTOR_CAPACITY; ++i)
        wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_READ, (wySocket::Socket)(1000 + i));
    EXPECT_EQ((int)(1000 + wySocket::SELECTOR_CAPACITY - 1), sel.m_Nfds);
    // The same descriptor in another set takes no new entry.
    wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_WRITE, 1000);
    EXPECT_TRUE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_WRITE, 1000));
    // 5000 must be a descriptor not yet in the selector, which holds while the capacity is at most
    // 4000. The call that aborts runs in a child process, so the test itself carries on.
    EXPECT_DEATH(wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_READ, 5000), "m_Count < SELECTOR_CAPACITY");
    wySocket::Address v4 = Loopback();
    EXPECT_DEATH(wySocket::IPv6(&v4), "address->m_family == DOMAIN_IPV6");
}
