/*
 * Runs the TLS client layer against a test server on localhost. The fixture makes a context whose
 * only named root file is the generated test CA, and Connect opens a TCP socket, wraps it in a
 * connection and completes the handshake. The socket sits in m_Socket so that TearDown can delete
 * it, while each test ends its own connection with Close or Delete. The plain context tests use no
 * fixture and look only at which roots were loaded.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <wylib/socket.h>
#include <wylib/tls.h>
#include <wytest/log_capture.h>

#include <wytest_net/tls_test_util.h>

namespace
{
    class TlsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const wytest::TestCertificates& certs = wytest::GetTestCertificates();
            ASSERT_TRUE(certs.m_Ok) << "openssl could not make the test certificates";
            m_CAFile = certs.Path("ca.crt");
            wyTLS::NewContextParams params;
            // With no system file named, the test CA is the only root file given, so the result
            // does not depend on the machine's trust store.
            params.m_SystemCAFile = 0;
            params.m_ExtraCAFile = m_CAFile.c_str();
            m_Context = wyTLS::NewContext(&params);
        }
        void TearDown() override
        {
            // A test that deletes the socket itself must set m_Socket back to the invalid handle,
            // or it would be deleted a second time here.
            if (m_Socket != wySocket::INVALID_SOCKET_HANDLE)
                wySocket::Delete(m_Socket);
            wyTLS::DeleteContext(m_Context);
        }

        // A handshaken connection to server, or NULL.
        wyTLS::Connection* Connect(const wytest::TlsServer& server)
        {
            // ASSERT macros need a function returning void, so failures here are recorded with
            // EXPECT and the steps go on; only a null connection returns early.
            wySocket::Address address = wytest::LocalhostAddress();
            EXPECT_EQ(wySocket::RESULT_OK,
                      wySocket::New(address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &m_Socket));
            EXPECT_EQ(wySocket::RESULT_OK, wySocket::Connect(m_Socket, address, server.Port()));
            wyTLS::Connection* c = wyTLS::NewConnection(m_Context, m_Socket, "localhost");
            EXPECT_NE(nullptr, c);
            if (!c)
                return nullptr;
            EXPECT_EQ(wyTLS::RESULT_OK, wyTLS::Handshake(c, 5000000));
            EXPECT_TRUE(wyTLS::IsHandshakeDone(c));
            EXPECT_EQ(0u, wyTLS::GetVerifyFlags(c));
            return c;
        }

        std::string m_CAFile;
        wyTLS::Context* m_Context = nullptr;
        wySocket::Socket m_Socket = wySocket::INVALID_SOCKET_HANDLE;
    };
}

TEST(TlsContext, DefaultParamsAndSystemStore)
{
    wyTLS::NewContextParams params;
    EXPECT_STREQ("/etc/ssl/certs/ca-certificates.crt", params.m_SystemCAFile);
    EXPECT_EQ(nullptr, params.m_ExtraCAFile);
    // The skip comes after the checks of the defaults, so those run even on a machine without the
    // bundle.
    if (access(params.m_SystemCAFile, R_OK) != 0)
        GTEST_SKIP() << "no system trust store";
    wyTLS::Context* context = wyTLS::NewContext(&params);
    EXPECT_GT(wyTLS::GetRootCount(context), 10u);
    wyTLS::DeleteContext(context);
}

TEST(TlsContext, MissingRootFileIsLoggedAndTrustsNothing)
{
    // The capture has to exist before NewContext, which is the call that logs the warning.
    wytest::LogCapture log;
    wyTLS::NewContextParams params;
    params.m_SystemCAFile = "/nonexistent/roots.pem";
    wyTLS::Context* context = wyTLS::NewContext(&params);
    EXPECT_EQ(0u, wyTLS::GetRootCount(context));
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Unable to load trusted root certificates from '/nonexistent/roots.pem'"));
    wyTLS::DeleteContext(context);
}

TEST_F(TlsTest, EchoRoundTripThenPeerClose)
{
    const wytest::TestCertificates& certs = wytest::GetTestCertificates();
    wytest::TlsServer server(certs.Path("good.crt"), certs.Path("leaf.key"), wytest::TlsServer::MODE_ECHO);
    ASSERT_TRUE(server.Ok());
    wyTLS::Connection* c = Connect(server);
    ASSERT_NE(nullptr, c);

    const char message[] = "hello over tls";
    int sent = 0;
    // The size counts the terminating NUL (14 characters + 1 = 15), so the echoed bytes end in a
    // NUL and buf can be compared as a string.
    ASSERT_EQ(wySocket::RESULT_OK, wyTLS::Send(c, message, (int)sizeof(message), &sent));
    EXPECT_EQ((int)sizeof(message), sent);
    char buf[64];
    int got = 0;
    // One Receive may give only part of the message, so the loop appends at got until all 15 bytes
    // are in. A result of 0 means the peer closed, and the assertion on n then stops the loop from
    // spinning.
    while (got < (int)sizeof(message))
    {
        int n = 0;
        ASSERT_EQ(wySocket::RESULT_OK, wyTLS::Receive(c, buf + got, (int)sizeof(buf) - got, &n));
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_STREQ(message, buf);

    // The close alert ends the server's echo loop.
    wyTLS::Close(c);
    // The server is a local and is destroyed before TearDown runs, so the socket is deleted here
    // while the server still exists.
    wySocket::Delete(m_Socket);
    m_Socket = wySocket::INVALID_SOCKET_HANDLE;
}

TEST_F(TlsTest, ReceiveFromClosedPeerGivesZeroAndWriteGivesErrorNotSignal)
{
    const wytest::TestCertificates& certs = wytest::GetTestCertificates();
    wytest::TlsServer server(certs.Path("good.crt"), certs.Path("leaf.key"), wytest::TlsServer::MODE_CLOSE);
    ASSERT_TRUE(server.Ok());
    wyTLS::Connection* c = Connect(server);
    ASSERT_NE(nullptr, c);

    char buf[16];
    // Starts at -1 so that the 0 below must have been written by Receive; an orderly close is
    // RESULT_OK with no bytes, not an error.
    int n = -1;
    EXPECT_EQ(wySocket::RESULT_OK, wyTLS::Receive(c, buf, sizeof(buf), &n));
    EXPECT_EQ(0, n);

    // The first write may still be taken by the kernel; the reset it draws
    // makes a later one fail. A SIGPIPE would end the test program here.
    char block[1024];
    memset(block, 'x', sizeof(block));
    wySocket::Result r = wySocket::RESULT_OK;
    // At most 200 writes with a pause of 1 ms after each success, which gives the reset about 0.2
    // s to arrive.
    for (int i = 0; i < 200 && r == wySocket::RESULT_OK; ++i)
    {
        int sent = 0;
        r = wyTLS::Send(c, block, sizeof(block), &sent);
        if (r == wySocket::RESULT_OK)
            usleep(1000);
    }
    // Which of the two errors appears depends on when the reset is noticed, so both are accepted;
    // the connection must then report the same one.
    EXPECT_TRUE(r == wySocket::RESULT_PIPE || r == wySocket::RESULT_CONNRESET) << wySocket::ResultToString(r);
    EXPECT_EQ(r, wyTLS::GetSocketResult(c));
    wyTLS::Close(c);
}

TEST_F(TlsTest, SendAndReceiveBeforeHandshakeAreRefused)
{
    // No socket is needed, because both calls must be refused before any I/O.
    wyTLS::Connection* c = wyTLS::NewConnection(m_Context, wySocket::INVALID_SOCKET_HANDLE, "localhost");
    ASSERT_NE(nullptr, c);
    EXPECT_FALSE(wyTLS::IsHandshakeDone(c));
    // Starts at 1 so that the 0 checked below shows that a refused Send still clears the count.
    int n = 1;
    char buf[4];
    EXPECT_EQ(wySocket::RESULT_NOTCONN, wyTLS::Send(c, "x", 1, &n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(wySocket::RESULT_NOTCONN, wyTLS::Receive(c, buf, sizeof(buf), &n));
    wyTLS::Delete(c);
}
