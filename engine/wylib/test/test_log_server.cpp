/*
 * Exercises the log server over real TCP connections on this machine. A test starts the server
 * with wyLogInitialize, asks wyLogGetPort where it listens, connects blocking clients and compares
 * the bytes they collected with the lines that were logged. Standard error is the log's other
 * output, so some tests point descriptor 2 at a temporary file, either to compare the two outputs
 * or to keep a flood out of the test report. A client has to be known to the server before lines
 * are logged, which tests establish by reading the greeting or by polling the client count. Server
 * and level are process-wide, so the fixture finalizes the log after each test.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <wylib/log.h>
#include <wylib/log_server.h>
#include <wytest/files.h>
#include <wylib/socket.h>
#include <wylib/time.h>
#include "wylib/base/log_private.h"
#include "wylib/services/log_server_private.h"

namespace
{
    wySocket::Address Ipv4(const char* text)
    {
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        // An IPv4 address sits in the last word of the address array, in network byte order as
        // inet_pton writes it. The first test relies on this when it compares the word with
        // htonl(INADDR_LOOPBACK).
        inet_pton(AF_INET, text, &a.m_address[3]);
        return a;
    }

    // A blocking TCP client with a receive limit, so a broken server fails
    // the test instead of hanging it.
    struct Client
    {
        explicit Client(int receive_buffer = 0)
        {
            wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &m_Socket);
            wySocket::SetReceiveTimeout(m_Socket, 3000000);
            // Zero keeps the system's default buffer. Another size has to be set before Connect,
            // because TCP settles its window during the handshake.
            if (receive_buffer)
                setsockopt(m_Socket, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
        }
        ~Client() { wySocket::Delete(m_Socket); }

        bool Connect(const char* address, uint16 port)
        {
            return wySocket::Connect(m_Socket, Ipv4(address), port) == wySocket::RESULT_OK;
        }

        // Reads until text has arrived, the stream ends or the limit passes.
        bool ReadUntil(const std::string& text)
        {
            // The whole of m_Data is searched after each receive, so a text split over two
            // receives is still found, and one that arrived earlier returns true without reading.
            while (m_Data.find(text) == std::string::npos)
            {
                if (!ReadSome())
                    return false;
            }
            return true;
        }

        // Reads until the server closes the stream.
        bool ReadToEnd()
        {
            // ReadSome also returns false on a timeout or an error. The returned m_Closed tells a
            // stream the server ended from one that merely went quiet.
            while (ReadSome())
            {
            }
            return m_Closed;
        }

        bool ReadSome()
        {
            char buf[65536];
            int n = 0;
            wySocket::Result r = wySocket::Receive(m_Socket, buf, sizeof(buf), &n);
            if (r != wySocket::RESULT_OK || n == 0)
            {
                // A successful receive of zero bytes is the orderly end of a TCP stream, and a
                // reset counts as closed too. A timeout leaves the flag false.
                m_Closed = (r == wySocket::RESULT_OK && n == 0) || r == wySocket::RESULT_CONNRESET;
                return false;
            }
            m_Data.append(buf, (size_t)n);
            return true;
        }

        wySocket::Socket m_Socket = wySocket::INVALID_SOCKET_HANDLE;
        std::string m_Data;
        bool m_Closed = false;
    };

    // Sends standard error into a pipe-backed file while alive, so floods
    // stay out of the test output and texts written there can be checked.
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            std::string path = wytest::MakeTempFile("log_server_stderr");
            m_Fd = open(path.c_str(), O_RDWR);
            // The name goes at once while the open descriptor keeps the file alive, so no file is
            // left behind even if the process dies during the test.
            unlink(path.c_str());
            // The copy of the real standard error must be taken before dup2 replaces descriptor 2,
            // or there would be nothing to go back to.
            m_Saved = dup(2);
            dup2(m_Fd, 2);
        }
        ~StderrCapture() { Restore(); close(m_Fd); }
        std::string Text()
        {
            // Capturing ends with the first call. Descriptor 2 and m_Fd share one file offset
            // after dup2, so lines logged while the file is rewound and read would land in the
            // middle of it.
            Restore();
            std::string out;
            char buf[65536];
            ssize_t n;
            lseek(m_Fd, 0, SEEK_SET);
            while ((n = read(m_Fd, buf, sizeof(buf))) > 0)
                out.append(buf, (size_t)n);
            return out;
        }

    private:
        void Restore()
        {
            // Both Text and the destructor come here. The -1 makes the second call do nothing
            // instead of using a descriptor number that is already closed.
            if (m_Saved >= 0)
            {
                dup2(m_Saved, 2);
                close(m_Saved);
                m_Saved = -1;
            }
        }
        int m_Fd;
        int m_Saved;
    };

    // Polls the condition every 2 ms. It is tested before the clock, so a condition that already
    // holds returns true without a sleep, and the result is false only after it failed once past
    // the limit.
    bool WaitFor(std::function<bool()> condition, uint64 timeout_us = 3000000)
    {
        uint64 start = wyTime::GetTime();
        while (!condition())
        {
            if (wyTime::GetTime() - start > timeout_us)
                return false;
            wyTime::Sleep(2000);
        }
        return true;
    }

    class LogServerTest : public ::testing::Test
    {
    protected:
        void SetUp() override { wyLogSetlevel(WY_LOG_SEVERITY_USER_DEBUG); }
        // Runs also when a failed ASSERT leaves the test early, so a running server does not leak
        // into the next test. Tests that finalized the log themselves cause a second call here.
        void TearDown() override { wyLogFinalize(); }
    };
}

TEST_F(LogServerTest, PortOnlyWhileRunningAndLoopbackByDefault)
{
    wyLogParams defaults;
    EXPECT_EQ(wySocket::DOMAIN_IPV4, defaults.m_Address.m_family);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), defaults.m_Address.m_address[3]);

    // Default record, a zeroed record, no record: loopback only, so
    // 127.0.0.2 (local too, but not the bound address) is refused. An
    // explicit 0.0.0.0 takes both.
    wyLogParams zeroed;
    // Overwrites the defaults the constructor has just set, address and family included. The cast
    // tells the compiler that clearing a type with a constructor is intended.
    memset((void*)&zeroed, 0, sizeof(zeroed));
    wyLogParams any;
    any.m_Address = Ipv4("0.0.0.0");
    struct Case
    {
        const wyLogParams* m_Params;
        bool m_OtherAddressAccepted;
    };
    // Each round is a full start and stop in the same process, so the list also checks that the
    // server can be started again after wyLogFinalize.
    Case cases[] = {{&defaults, false}, {&zeroed, false}, {nullptr, false}, {&any, true}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(0, wyLogGetPort());
        wyLogInitialize(c.m_Params);
        uint16 port = wyLogGetPort();
        ASSERT_NE(0, port);
        Client local;
        ASSERT_TRUE(local.Connect("127.0.0.1", port));
        EXPECT_TRUE(local.ReadUntil("0 OK\n"));
        Client other;
        EXPECT_EQ(c.m_OtherAddressAccepted, other.Connect("127.0.0.2", port));
        wyLogFinalize();
        EXPECT_EQ(0, wyLogGetPort());
    }
}

TEST_F(LogServerTest, StartFailuresAreReportedAndLoggingGoesOn)
{
    StderrCapture err;
    wyLogParams params;
    // The address comes from a block reserved for documentation, so binding to it fails on an
    // ordinary machine.
    params.m_Address = Ipv4("192.0.2.1"); // not an address of this machine
    wyLogInitialize(&params);
    EXPECT_EQ(0, wyLogGetPort());
    wyLogInternal(WY_LOG_SEVERITY_INFO, "WYLIB", "still logging");

    // The failed start does not count as initialized: this call succeeds without a wyLogFinalize
    // in between. The next one meets a running server and only logs an error.
    wyLogInitialize(nullptr);
    ASSERT_NE(0, wyLogGetPort());
    wyLogInitialize(nullptr);
    std::string text = err.Text();
    EXPECT_NE(std::string::npos, text.find("ERROR:WYLIB: Unable to bind to log socket (-28): ADDRNOTAVAIL\n")) << text;
    EXPECT_NE(std::string::npos, text.find("INFO:WYLIB: still logging\n"));
    EXPECT_NE(std::string::npos, text.find("ERROR:WYLIB: wyLog already initialized\n"));
}

TEST_F(LogServerTest, SixteenClientsGetEveryLineAndTheSeventeenthIsRefused)
{
    wyLogInitialize(nullptr);
    uint16 port = wyLogGetPort();
    ASSERT_NE(0, port);
    std::vector<Client*> clients;
    for (int i = 0; i < 16; ++i)
    {
        // Held by pointer because a Client owns its socket. If the vector copied clients while
        // growing, the destructor of the old copy would delete the socket still in use.
        clients.push_back(new Client());
        ASSERT_TRUE(clients.back()->Connect("127.0.0.1", port));
        // The greeting shows that the server has taken this client in. Without waiting for it, the
        // connection made below might not be the seventeenth the server handles.
        ASSERT_TRUE(clients.back()->ReadUntil("0 OK\n")) << i;
    }
    {
        StderrCapture err;
        Client refused;
        // Connecting succeeds even for a client over the limit, since the system completes the
        // handshake on its own. The refusal is a line the server sends before it closes the
        // stream.
        ASSERT_TRUE(refused.Connect("127.0.0.1", port));
        EXPECT_TRUE(refused.ReadToEnd());
        EXPECT_EQ("1 Too many log connections opened\n", refused.m_Data);
        EXPECT_NE(std::string::npos, err.Text().find("ERROR:WYLIB: Too many log connections opened\n"));
    }

    wyLogInternal(WY_LOG_SEVERITY_WARNING, "WYLIB", "line %d", 1);
    wyLogInternal(WY_LOG_SEVERITY_INFO, "TEST", "line %d", 2);
    // Posted right before the stop: still delivered.
    wyLogInternal(WY_LOG_SEVERITY_INFO, "TEST", "last line");
    wyLogFinalize();
    for (Client* c : clients)
    {
        EXPECT_TRUE(c->ReadToEnd());
        // The comparison covers the complete stream, so a line that is missing, doubled or out of
        // order fails for the client concerned.
        EXPECT_EQ("0 OK\nWARNING:WYLIB: line 1\nINFO:TEST: line 2\nINFO:TEST: last line\n", c->m_Data);
        delete c;
    }
}

// Clients get the lines standard error gets: a flood of one line arrives as
// that line and its counts, the count of the streak's end included.
TEST_F(LogServerTest, ClientsGetRepeatsCollapsedAsStandardErrorDoes)
{
    wyLogInitialize(nullptr);
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", wyLogGetPort()));
    ASSERT_TRUE(client.ReadUntil("0 OK\n"));
    // Logging starts only once the server counts the client. Otherwise standard error could hold
    // lines the client was too late for, and the two texts would differ.
    ASSERT_TRUE(WaitFor([]() { return wyLogPrivate::GetServerClientCount() == 1; }));
    std::string written;
    {
        StderrCapture err;
        for (int i = 0; i < 20000; ++i)
            wyLogInternal(WY_LOG_SEVERITY_ERROR, "TEST", "again");
        // Finalizing inside the capture matters: the count that closes the streak must reach the
        // file before Text reads it.
        wyLogFinalize();
        written = err.Text();
    }
    EXPECT_TRUE(client.ReadToEnd());
    EXPECT_EQ("0 OK\n" + written, client.m_Data);
    // Position 0 means the capture begins with the line itself, directly followed by a count. The
    // check below requires the 20000 calls to shrink to fewer than 100 lines.
    EXPECT_EQ(0u, written.find("ERROR:TEST: again\nERROR:TEST: Repeated ")) << written;
    EXPECT_GT(100u, (size_t)std::count(written.begin(), written.end(), '\n'));
}

TEST_F(LogServerTest, ClientThatNeverReadsIsDroppedWithoutStallingOthers)
{
    wyLogInitialize(nullptr);
    uint16 port = wyLogGetPort();
    // The small receive buffer fills after little data, so the server's sends to this client block
    // early.
    Client stuck(4096);
    ASSERT_TRUE(stuck.Connect("127.0.0.1", port));
    Client reader;
    ASSERT_TRUE(reader.Connect("127.0.0.1", port));
    ASSERT_TRUE(WaitFor([]() { return wyLogPrivate::GetServerClientCount() == 2; }));

    std::atomic<bool> stop(false);
    std::atomic<bool> marker_seen(false);
    // Drains the second client all the time, or it would fill up and be dropped like the first.
    // Only this thread touches the reader until the join. A timed-out ReadSome just leads to
    // another look at the stop flag.
    std::thread read_thread([&]() {
        while (!stop && !marker_seen)
        {
            reader.ReadSome();
            if (reader.m_Data.find("MARKER") != std::string::npos)
                marker_seen = true;
        }
    });

    {
        // Long lines until the stuck client's buffers are full and its send
        // time limit drops it.
        StderrCapture err;
        // Numbered: equal lines would be collapsed into a few.
        std::string filler(1500, 'x');
        uint64 start = wyTime::GetTime();
        // Ends as soon as the server drops a client. The time limit keeps the test finite if that
        // does not happen, and the count check below then fails.
        for (unsigned i = 0; wyLogPrivate::GetServerClientCount() == 2 && wyTime::GetTime() - start < 8000000; ++i)
            wyLogInternal(WY_LOG_SEVERITY_INFO, "TEST", "%u %s", i, filler.c_str());
        EXPECT_EQ(1u, wyLogPrivate::GetServerClientCount());
        // The reader still receives what is logged now.
        start = wyTime::GetTime();
        while (!marker_seen && wyTime::GetTime() - start < 3000000)
        {
            wyLogInternal(WY_LOG_SEVERITY_INFO, "TEST", "MARKER");
            wyTime::Sleep(50000);
        }
    }
    // Needed when the marker did not arrive, as the thread would otherwise loop on and the join
    // would hang.
    stop = true;
    read_thread.join();
    EXPECT_TRUE(marker_seen);

    uint64 before = wyTime::GetTime();
    wyLogFinalize();
    // One second at most: a stop must not wait long on account of the client that stopped reading.
    EXPECT_LT(wyTime::GetTime() - before, 1000000u);
}
