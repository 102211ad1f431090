/*
 * Drives the connection pool end to end against local test listeners and TLS servers. A test
 * builds a pool, dials for a handle, looks at the socket or TLS connection behind it, then gives
 * it back with Return, which keeps a healthy connection for reuse, or Close, which frees the slot.
 * The slot counts from GetStats show where the connections went. Where a test presets the socket
 * result to UNTOUCHED, an unchanged value proves that the dial was refused before any network
 * step. The TLS tests run on a pool that is also given the test CA file.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <wylib/connection_pool.h>
#include <wylib/socket.h>
#include <wylib/time.h>
#include <wylib/tls.h>
#include <wytest/log_capture.h>

#include <wytest_net/tls_test_util.h>

using namespace wyConnectionPool;

namespace
{
    // A pool over a loopback listener that never accepts: plain connects
    // complete in the kernel, which is all the plain pool needs.
    class PoolTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_Listener.Ok());
            m_Port = m_Listener.Port();
        }
        // Runs after every test body, even one cut short by a failed ASSERT. A test that deletes
        // the pool itself must set m_Pool to null, or the same pool would be deleted twice.
        void TearDown() override { Delete(m_Pool); }

        // Clears the system CA file, so the only certificates a pool can verify against are those
        // in extra_ca. The ASSERT returns from this helper alone; the calling test carries on
        // after a failure here.
        void MakePool(uint32 max_connections, uint32 keep_alive, const char* extra_ca = 0)
        {
            Params params;
            params.m_MaxConnections = max_connections;
            params.m_MaxKeepAlive = keep_alive;
            params.m_SystemCAFile = 0;
            params.m_ExtraCAFile = extra_ca;
            ASSERT_EQ(RESULT_OK, New(&params, &m_Pool));
        }

        Stats GetPoolStats()
        {
            Stats s;
            GetStats(m_Pool, &s);
            return s;
        }

        wytest::SilentListener m_Listener{false};
        uint16 m_Port = 0;
        ConnectionPool* m_Pool = nullptr;
    };

    // No step of a dial stores this result.
    const wySocket::Result UNTOUCHED = wySocket::RESULT_NO_RECOVERY;
}

TEST(PoolParams, Defaults)
{
    Params params;
    EXPECT_EQ(32u, params.m_MaxConnections);
    EXPECT_EQ(10u, params.m_MaxKeepAlive);
    EXPECT_STREQ("/etc/ssl/certs/ca-certificates.crt", params.m_SystemCAFile);
    EXPECT_EQ(nullptr, params.m_ExtraCAFile);
}

TEST_F(PoolTest, ReturnedConnectionIsReusedWithNewVersion)
{
    MakePool(4, 10);
    HConnection a = 0, b = 0;
    wySocket::Result sr = UNTOUCHED;
    // The zero after the TLS flag is the time limit, and zero means no limit.
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &a, &sr));
    EXPECT_EQ(wySocket::RESULT_OK, sr);
    EXPECT_NE(0u, a);
    EXPECT_EQ(0u, GetReuseCount(m_Pool, a));
    EXPECT_EQ(nullptr, GetSSLConnection(m_Pool, a));
    wySocket::Socket socket = GetSocket(m_Pool, a);
    Return(m_Pool, a);
    // Return leaves the socket open in its slot: it still counts as connected although nobody
    // holds it.
    EXPECT_EQ(1u, GetPoolStats().m_Connected);

    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &b, &sr));
    // The low 16 bits of a handle pick the slot and the high 16 bits carry its version. The second
    // dial gets the same slot and socket with a higher version, so the old handle a no longer
    // matches.
    EXPECT_EQ(a & 0xffff, b & 0xffff);
    EXPECT_GT(b >> 16, a >> 16);
    EXPECT_EQ(1u, GetReuseCount(m_Pool, b));
    EXPECT_EQ(socket, GetSocket(m_Pool, b));

    // Another port is another server: a second slot.
    wytest::SilentListener other(false);
    HConnection c = 0;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", other.Port(), false, 0, &c, &sr));
    EXPECT_NE(b & 0xffff, c & 0xffff);
    Stats s = GetPoolStats();
    // Handles b and c hold two of the four slots, which leaves two free. Closing them, unlike
    // returning them, empties their slots at once, so all four are free at the end.
    EXPECT_EQ(2u, s.m_InUse);
    EXPECT_EQ(2u, s.m_Free);
    Close(m_Pool, b);
    Close(m_Pool, c);
    EXPECT_EQ(4u, GetPoolStats().m_Free);
}

// Misusing a handle ends the process through an assertion instead of returning an error. Each
// EXPECT_DEATH statement runs in a child process, so the pool in this process is unchanged and the
// test can go on using it.
TEST_F(PoolTest, StaleHandlesStopTheProgram)
{
    MakePool(2, 10);
    HConnection a = 0;
    wySocket::Result sr;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &a, &sr));
    Return(m_Pool, a);
    EXPECT_DEATH(Return(m_Pool, a), "c->m_State == STATE_INUSE");
    HConnection b = 0;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &b, &sr));
    // The new dial has put the slot back in use, so the state check alone would let the old handle
    // through; the version is what tells a from b.
    EXPECT_DEATH(Close(m_Pool, a), "ret->m_Version == v");
    // Setting the low 15 bits keeps the version of b but makes the slot index at least 32767, far
    // beyond the two slots. The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(GetSocket(m_Pool, b | 0x7fff), "index < pool->m_Connections.Size\\(\\)");
    Close(m_Pool, b);
}

TEST_F(PoolTest, AllSlotsInUseIsOutOfResources)
{
    MakePool(2, 10);
    HConnection h[2];
    wySocket::Result sr;
    for (HConnection& c : h)
        ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &c, &sr));
    HConnection extra = 0;
    sr = UNTOUCHED;
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, Dial(m_Pool, "localhost", m_Port, false, 0, &extra, &sr));
    // With no slot to be had, the dial ends before any socket work: neither the socket result nor
    // the handle is written.
    EXPECT_EQ(UNTOUCHED, sr);
    EXPECT_EQ(0u, extra);
    for (HConnection c : h)
        Close(m_Pool, c);
}

TEST_F(PoolTest, ExpiryClosesIdleConnectionsAtNextDial)
{
    // Each case sets a keep-alive, then gives the reuse count expected of the last dial and the
    // number of idle connections left after the dial to the other server.
    struct Case { uint32 keep_alive; uint32 reuse_count; uint32 connected_after_first; };
    const Case cases[] = {
        {10, 1, 1}, // still fresh: reused
        {0, 0, 0},  // expired: closed by the next dial, a new one is made
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.keep_alive);
        MakePool(4, 10);
        // The limit is changed on a live pool, so this also covers a new keep-alive applying to
        // connections returned later.
        SetMaxKeepAlive(m_Pool, k.keep_alive);
        HConnection a = 0, b = 0;
        wySocket::Result sr;
        ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &a, &sr));
        Return(m_Pool, a);
        // A dial to another server runs the expiry too.
        wytest::SilentListener other(false);
        HConnection c = 0;
        ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", other.Port(), false, 0, &c, &sr));
        // Connection c is in use and is not counted here; the figure is about a alone. With
        // keep-alive 10 it is still idle, giving 1, and with 0 the dial for c has already closed
        // it, giving 0.
        EXPECT_EQ(k.connected_after_first, GetPoolStats().m_Connected);
        Close(m_Pool, c);
        ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &b, &sr));
        EXPECT_EQ(k.reuse_count, GetReuseCount(m_Pool, b));
        Close(m_Pool, b);
        // The next round's MakePool overwrites m_Pool, so this pool has to go first. The null
        // keeps TearDown from deleting the last one again.
        Delete(m_Pool);
        m_Pool = nullptr;
    }
}

TEST_F(PoolTest, ShutdownWakesUsersRefusesDialsUntilReopen)
{
    MakePool(4, 10);
    HConnection a = 0, b = 0;
    wySocket::Result sr;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &a, &sr));
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &b, &sr));
    HConnection idle = 0;
    wytest::SilentListener other(false);
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", other.Port(), false, 0, &idle, &sr));
    Return(m_Pool, idle);

    // A user blocked in a receive (the listener never answers) is woken.
    wySocket::Socket socket = GetSocket(m_Pool, a);
    // Starts at -1 so that the 0 expected later can only come from a receive that ended with no
    // data.
    std::atomic<int> received{-1};
    std::thread user([&] {
        char buf[16];
        int n = -1;
        wySocket::Receive(socket, buf, sizeof(buf), &n);
        received = n;
    });
    // Gives the thread time to block in Receive before the shutdown comes.
    usleep(20000);
    EXPECT_EQ(2u, Shutdown(m_Pool, wySocket::SHUTDOWNTYPE_READWRITE));
    user.join();
    EXPECT_EQ(0, received.load());
    // The count covers connections in use, a and b, and not the idle one. Connections already shut
    // down still count while their users hold them, so a second call gives 2 again.
    EXPECT_EQ(2u, Shutdown(m_Pool, wySocket::SHUTDOWNTYPE_READWRITE));

    HConnection c = 0;
    sr = UNTOUCHED;
    EXPECT_EQ(RESULT_SHUTDOWN, Dial(m_Pool, "localhost", m_Port, false, 0, &c, &sr));
    EXPECT_EQ(UNTOUCHED, sr);

    // A shut-down socket is not put back for reuse.
    Return(m_Pool, a);
    Close(m_Pool, b);
    Stats s = GetPoolStats();
    EXPECT_EQ(0u, s.m_InUse);
    // The one connection left is the idle one to the other listener, which the shutdown did not
    // touch. Had a been kept on Return, this would be 2.
    EXPECT_EQ(1u, s.m_Connected);

    Reopen(m_Pool);
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &c, &sr));
    // A reuse count of 0 proves that this is a new connection and not the socket that was shut
    // down earlier.
    EXPECT_EQ(0u, GetReuseCount(m_Pool, c));
    Close(m_Pool, c);
}

TEST_F(PoolTest, ConnectTimeLimitAgainstFullAcceptQueue)
{
    // The argument true asks for a listener whose accept queue is already full, so a connect to it
    // stays pending until something else ends it.
    wytest::SilentListener full(true);
    ASSERT_TRUE(full.Ok());
    MakePool(2, 10);
    HConnection c = 0;
    wySocket::Result sr = UNTOUCHED;
    uint64 start = wyTime::GetTime();
    EXPECT_EQ(RESULT_SOCKET_ERROR, Dial(m_Pool, "localhost", full.Port(), false, 1000, &c, &sr));
    EXPECT_EQ(wySocket::RESULT_WOULDBLOCK, sr);
    // The bound is a thousand times the limit given to the dial, which leaves room for a slow
    // machine and still catches a dial that ignores its limit.
    EXPECT_LT(wyTime::GetTime() - start, 1000000u);
    EXPECT_EQ(2u, GetPoolStats().m_Free);
}

TEST_F(PoolTest, ShutdownWhileAnotherThreadDials)
{
    wytest::SilentListener full(true);
    ASSERT_TRUE(full.Ok());
    MakePool(2, 10);
    // The value 1 stands for a dial that has not finished. The wait loop below needs it to stop if
    // the dial ends before its slot is ever seen in use.
    std::atomic<int> result{1};
    std::thread dialler([&] {
        HConnection c = 0;
        wySocket::Result sr;
        // The limit only bounds the test if the wake-up were missed.
        result = Dial(m_Pool, "localhost", full.Port(), false, 3000000, &c, &sr);
    });
    while (GetPoolStats().m_InUse == 0 && result.load() == 1)
        usleep(1000);
    uint64 start = wyTime::GetTime();
    // The shutdown may land at different points of the dial, so the connection may or may not be
    // counted. Whichever happens, the dial must report the shutdown and give its slot back.
    EXPECT_LE(Shutdown(m_Pool, wySocket::SHUTDOWNTYPE_READWRITE), 1u);
    dialler.join();
    EXPECT_EQ(RESULT_SHUTDOWN, result.load());
    // Below the dial's own limit of 3000000, so a dial that merely ran out of time would not pass.
    EXPECT_LT(wyTime::GetTime() - start, 2500000u);
    EXPECT_EQ(2u, GetPoolStats().m_Free);

    Reopen(m_Pool);
    HConnection c = 0;
    wySocket::Result sr;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &c, &sr));
    Close(m_Pool, c);
}

TEST_F(PoolTest, DeleteLogsLeakedConnections)
{
    MakePool(2, 10);
    HConnection a = 0;
    wySocket::Result sr;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", m_Port, false, 0, &a, &sr));
    // Fetched while the pool still exists, because the handle means nothing without it. Deleting
    // the pool only reports the leaked connection, so the test deletes the socket itself.
    wySocket::Socket socket = GetSocket(m_Pool, a);
    wytest::LogCapture log;
    Delete(m_Pool);
    m_Pool = nullptr;
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Leaking 1 connections from connection pool"));
    wySocket::Delete(socket);
}

namespace
{
    class PoolTlsTest : public PoolTest
    {
    protected:
        void SetUp() override
        {
            // The base SetUp has to run first: it checks the listener and fills in m_Port, which
            // some TLS tests dial.
            PoolTest::SetUp();
            const wytest::TestCertificates& certs = wytest::GetTestCertificates();
            ASSERT_TRUE(certs.m_Ok) << "openssl could not make the test certificates";
            m_CAFile = certs.Path("ca.crt");
            MakePool(4, 10, m_CAFile.c_str());
        }
        std::string m_CAFile;
    };
}

TEST_F(PoolTlsTest, VerifiedConnectionRoundTripAndReuse)
{
    const wytest::TestCertificates& certs = wytest::GetTestCertificates();
    wytest::TlsServer server(certs.Path("good.crt"), certs.Path("leaf.key"), wytest::TlsServer::MODE_ECHO);
    ASSERT_TRUE(server.Ok());
    HConnection a = 0;
    wySocket::Result sr = UNTOUCHED;
    wytest::LogCapture log;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", server.Port(), true, 5000000, &a, &sr));
    EXPECT_EQ(wySocket::RESULT_OK, sr);
    wyTLS::Connection* tls = GetSSLConnection(m_Pool, a);
    ASSERT_NE(nullptr, tls);
    EXPECT_TRUE(wyTLS::IsHandshakeDone(tls));
    int n = 0;
    ASSERT_EQ(wySocket::RESULT_OK, wyTLS::Send(tls, "ping", 4, &n));
    char buf[8] = {0};
    int got = 0;
    // A stream may hand back the echo in pieces, say 1 byte and then 3, so the loop asks only for
    // what is missing. The check for n above 0 keeps a closed connection from looping forever. The
    // zeros in buf terminate the four bytes for the string comparison.
    while (got < 4)
    {
        ASSERT_EQ(wySocket::RESULT_OK, wyTLS::Receive(tls, buf + got, 4 - got, &n));
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_STREQ("ping", buf);
    Return(m_Pool, a);

    // Reuse costs no new connection and no handshake; a plain dial to the
    // same port is another kind of connection.
    HConnection b = 0;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", server.Port(), true, 5000000, &b, &sr));
    EXPECT_EQ(1u, GetReuseCount(m_Pool, b));
    EXPECT_EQ(tls, GetSSLConnection(m_Pool, b));
    HConnection plain = 0;
    ASSERT_EQ(RESULT_OK, Dial(m_Pool, "localhost", server.Port(), false, 0, &plain, &sr));
    EXPECT_EQ(nullptr, GetSSLConnection(m_Pool, plain));
    Close(m_Pool, plain);
    Close(m_Pool, b);
    // Three dials reached this server, but only the first made a handshake: the second reused its
    // connection and the third was plain.
    EXPECT_EQ(1, server.Handshakes());
    EXPECT_FALSE(log.Contains("WARNING"));
}

TEST_F(PoolTlsTest, UntrustedCertificatesFailTheHandshake)
{
    const char* bad[] = {"self.crt", "expired.crt", "other.crt"};
    const wytest::TestCertificates& certs = wytest::GetTestCertificates();
    for (const char* cert : bad)
    {
        SCOPED_TRACE(cert);
        wytest::TlsServer server(certs.Path(cert), certs.Path("leaf.key"), wytest::TlsServer::MODE_ECHO);
        ASSERT_TRUE(server.Ok());
        wytest::LogCapture log;
        HConnection c = 0;
        wySocket::Result sr = UNTOUCHED;
        EXPECT_EQ(RESULT_HANDSHAKE_FAILED, Dial(m_Pool, "localhost", server.Port(), true, 5000000, &c, &sr));
        // A rejected certificate is not a socket failure, so the socket result is the unknown one,
        // unlike the would-block result of a handshake that runs out of time.
        EXPECT_EQ(wySocket::RESULT_UNKNOWN, sr);
        int warnings = 0;
        for (const std::string& line : log.Lines())
            if (line.find("WARNING:") == 0)
                ++warnings;
        EXPECT_EQ(1, warnings);
        EXPECT_TRUE(log.Contains("WARNING:WYLIB: SSL handshake failed (-9984)")); // certificate verification failed
        // A failed handshake must give its slot back; otherwise these three rounds would use up
        // most of the pool.
        EXPECT_EQ(4u, GetPoolStats().m_Free);
        EXPECT_EQ(0, server.Handshakes());
    }
}

TEST_F(PoolTlsTest, WithoutTheTestCATheGoodCertificateFailsToo)
{
    // SetUp has already made a pool with the test CA. It is replaced by one with no CA file at
    // all, which shows that the good certificate is accepted elsewhere only because of that file.
    Delete(m_Pool);
    m_Pool = nullptr;
    MakePool(2, 10, nullptr);
    const wytest::TestCertificates& certs = wytest::GetTestCertificates();
    wytest::TlsServer server(certs.Path("good.crt"), certs.Path("leaf.key"), wytest::TlsServer::MODE_ECHO);
    HConnection c = 0;
    wySocket::Result sr;
    wytest::LogCapture log;
    EXPECT_EQ(RESULT_HANDSHAKE_FAILED, Dial(m_Pool, "localhost", server.Port(), true, 5000000, &c, &sr));
    EXPECT_TRUE(log.Contains("SSL handshake failed"));
}

TEST_F(PoolTlsTest, SilentServerTripsTheHandshakeTimeLimit)
{
    HConnection c = 0;
    wySocket::Result sr = UNTOUCHED;
    wytest::LogCapture log;
    uint64 start = wyTime::GetTime();
    EXPECT_EQ(RESULT_HANDSHAKE_FAILED, Dial(m_Pool, "localhost", m_Port, true, 200000, &c, &sr));
    uint64 elapsed = wyTime::GetTime() - start;
    EXPECT_EQ(wySocket::RESULT_WOULDBLOCK, sr);
    // The lower bound lies a little under the limit of 200000 to allow for timer slack, and the
    // upper one is ten times the limit. Together they show that the limit, and not an early error,
    // ended the handshake.
    EXPECT_GE(elapsed, 150000u);
    EXPECT_LT(elapsed, 2000000u);
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: SSL handshake failed ("));
    EXPECT_EQ(4u, GetPoolStats().m_Free);
}

TEST_F(PoolTlsTest, ShutdownDuringHandshakeEndsTheDial)
{
    std::atomic<int> result{1};
    wySocket::Result sr = UNTOUCHED;
    wytest::LogCapture log;
    std::thread dialler([&] {
        HConnection c = 0;
        // No limit: only the shutdown can end this handshake.
        result = Dial(m_Pool, "localhost", m_Port, true, 0, &c, &sr);
    });
    // Once the listener has the connection, the dial is past its connect
    // and into the handshake, which the server never answers.
    ASSERT_TRUE(m_Listener.AcceptOne(5000));
    // Exactly one here, because the connect is known to be complete and the dial holds a live
    // socket.
    EXPECT_EQ(1u, Shutdown(m_Pool, wySocket::SHUTDOWNTYPE_READWRITE));
    dialler.join();
    EXPECT_EQ(RESULT_SHUTDOWN, result.load());
    // A handshake ended by a shutdown is an expected outcome and must not be logged as a failure.
    EXPECT_FALSE(log.Contains("WARNING"));
    EXPECT_EQ(4u, GetPoolStats().m_Free);
}
