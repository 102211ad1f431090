// A process holding more than 1024 descriptors (a raised descriptor limit,
// a game with many files open) still runs the polled servers: their sockets
// get descriptors past FD_SETSIZE. Each test runs in its own process, so
// the raised limit and the open files stay inside this one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <wylib/log.h>
#include <wylib/log_server.h>
#include <wylib/socket.h>
#include <wylib/time.h>
#include <wylib/web_server.h>
#include "http_test_client.h"

namespace
{
    // The system hands out the lowest free number, so with 1100 descriptors held, whatever a test
    // opens next gets a number of at least 1100, well past 1024.
    const int HELD_DESCRIPTORS = 1100;

    class ManyDescriptorsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            struct rlimit limit;
            ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
            // 1100 + 256 = 1356. The extra room is for the pipes, sockets and files the test and
            // its servers open themselves.
            rlim_t want = HELD_DESCRIPTORS + 256;
            // An ordinary process cannot raise its hard limit, so a machine with a lower one skips
            // these tests instead of failing them.
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want)
                GTEST_SKIP() << "descriptor limit " << limit.rlim_max << " below " << want;
            if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur < want)
            {
                limit.rlim_cur = want;
                ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
            }
            for (int i = 0; i < HELD_DESCRIPTORS; ++i)
            {
                int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0) << i;
                m_Held.push_back(fd);
            }
            ASSERT_GE(m_Held.back(), 1024);
        }

        // GoogleTest runs this even when SetUp skipped or failed partway, so m_Held may be empty
        // or only partly filled.
        void TearDown() override
        {
            for (int fd : m_Held)
                close(fd);
        }

        std::vector<int> m_Held;
    };

    void Pong(void*, wyWebServer::Request* request)
    {
        // The length leaves out the terminating zero, so the body is exactly the four letters.
        wyWebServer::Send(request, "pong", 4);
    }
}

TEST_F(ManyDescriptorsTest, SelectorWaitsOnADescriptorPast1024)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    EXPECT_GE(fds[0], 1024);
    wySocket::Selector sel;
    wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_READ, fds[0]);
    // Nothing has been written to the pipe yet, so the wait has to run out, and the descriptor's
    // mark must be gone afterwards.
    EXPECT_EQ(wySocket::RESULT_WOULDBLOCK, wySocket::Select(&sel, 1000));
    EXPECT_FALSE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_READ, fds[0]));
    ASSERT_EQ(1, write(fds[1], "x", 1));
    // Select leaves its answer in the selector, so it has to be cleared and filled again before
    // the next wait.
    wySocket::SelectorZero(&sel);
    wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_READ, fds[0]);
    wySocket::SelectorSet(&sel, wySocket::SELECTOR_KIND_WRITE, fds[1]);
    EXPECT_EQ(wySocket::RESULT_OK, wySocket::Select(&sel, 1000000));
    EXPECT_TRUE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_READ, fds[0]));
    EXPECT_TRUE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_WRITE, fds[1]));
    // This end was registered for writing only. A mark under reading would mean that the two kinds
    // are mixed up.
    EXPECT_FALSE(wySocket::SelectorIsSet(&sel, wySocket::SELECTOR_KIND_READ, fds[1]));
    close(fds[0]);
    close(fds[1]);
}

TEST_F(ManyDescriptorsTest, WebServerAndLogServerServeAClientEach)
{
    wyWebServer::NewParams params;
    wyWebServer::HServer server = 0;
    ASSERT_EQ(wyWebServer::RESULT_OK, wyWebServer::New(&params, &server));
    wyWebServer::HandlerParams handler;
    handler.m_Handler = Pong;
    ASSERT_EQ(wyWebServer::RESULT_OK, wyWebServer::AddHandler(server, "/ping", &handler));
    wySocket::Address address;
    uint16 port = 0;
    wyWebServer::GetName(server, &address, &port);
    // The server does its work inside Update on the calling thread, so the exchange is handed a
    // callback that keeps calling it while the client waits for its reply.
    std::vector<wytest::HttpReply> replies = wytest::HttpExchangeWhile(
        [&]() { EXPECT_EQ(wyWebServer::RESULT_OK, wyWebServer::Update(server)); }, wytest::LoopbackAddress(), port,
        {"GET /ping HTTP/1.1\r\n\r\n"});
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ("HTTP/1.1 200 OK", replies[0].m_StatusLine);
    EXPECT_EQ("pong", replies[0].m_Body);
    wyWebServer::Delete(server);

    wyLogInitialize(nullptr);
    uint16 log_port = wyLogGetPort();
    ASSERT_NE(0, log_port);
    wySocket::Socket s = wySocket::INVALID_SOCKET_HANDLE;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s));
    EXPECT_GE(s, 1024);
    wySocket::SetReceiveTimeout(s, 5000000);
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::Connect(s, wytest::LoopbackAddress(), log_port));
    std::string data;
    bool logged = false;
    uint64 start = wyTime::GetTime();
    while (data.find("past 1024") == std::string::npos && wyTime::GetTime() - start < 5000000)
    {
        // A line logged before the greeting could miss this client. The flag limits it to one
        // line, because the greeting stays in data and the first condition would hold in each
        // later round.
        if (!logged && data.find("0 OK\n") != std::string::npos)
        {
            wyLogInternal(WY_LOG_SEVERITY_INFO, "TEST", "a line past 1024");
            logged = true;
        }
        char buf[512];
        int n = 0;
        // A timeout, an error or a closed stream ends the loop, and the final comparison then
        // shows how much had arrived.
        if (wySocket::Receive(s, buf, sizeof(buf), &n) != wySocket::RESULT_OK || n == 0)
            break;
        data.append(buf, (size_t)n);
    }
    wySocket::Delete(s);
    wyLogFinalize();
    // The exact text also shows that the client got nothing besides the greeting and the one line.
    EXPECT_EQ("0 OK\nINFO:TEST: a line past 1024\n", data);
}
