/*
 * Drives wyHttpServer over real loopback sockets and checks the bytes, log lines and timing of its
 * answers. HttpServerTest opens a server on a free port and has a thread call Update until
 * TearDown, while RawClient sends handwritten requests from the test's side. A request passes
 * through Update to OnHeader and OnResponse, which record it and call m_Handler; the answer comes
 * back through ReadResponse and is split by Decode. Handlers run on the server thread, so what
 * they leave for a test is read after an answer or a close, or goes through m_Mutex or an atomic.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <wylib/http_server.h>
#include <wylib/socket.h>
#include <wylib/time.h>
#include <wytest/log_capture.h>

namespace
{
    // The IPv4 address sits in element 3 of m_address in network byte order, hence htonl. Clients
    // connect to the same address that Start binds.
    wySocket::Address Loopback()
    {
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        a.m_address[3] = htonl(INADDR_LOOPBACK);
        return a;
    }

    // A blocking raw TCP client with a receive limit, so a broken server
    // fails the test instead of hanging it.
    class RawClient
    {
    public:
        RawClient() {}
        ~RawClient() { Close(); }

        bool Connect(uint16 port)
        {
            if (wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &m_Socket) != wySocket::RESULT_OK)
                return false;
            wySocket::SetReceiveTimeout(m_Socket, 5000000);
            return wySocket::Connect(m_Socket, Loopback(), port) == wySocket::RESULT_OK;
        }

        // Resetting the handle makes a second call harmless, so a test may close early and the
        // destructor can still run.
        void Close()
        {
            if (m_Socket != wySocket::INVALID_SOCKET_HANDLE)
                wySocket::Delete(m_Socket);
            m_Socket = wySocket::INVALID_SOCKET_HANDLE;
        }

        bool Send(const std::string& data)
        {
            // One socket send may take only part of the data. The offset moves on by what was
            // accepted, and the loop ends when everything is handed over or a send fails.
            size_t off = 0;
            while (off < data.size())
            {
                int sent = 0;
                if (wySocket::Send(m_Socket, data.data() + off, (int)(data.size() - off), &sent) != wySocket::RESULT_OK)
                    return false;
                off += (size_t)sent;
            }
            return true;
        }

        // Reads until the chunked response is complete (its closing chunk)
        // or the stream ends; m_Closed tells which. Raw bytes are returned.
        std::string ReadResponse()
        {
            std::string data;
            m_Closed = false;
            for (;;)
            {
                // The test for completeness comes before each receive, so a finished answer
                // returns at once instead of waiting out the receive limit on a connection that
                // stays open. Bytes of a following answer that came in the same receive are
                // returned with it, since nothing is kept between calls.
                size_t head_end = data.find("\r\n\r\n");
                if (head_end != std::string::npos && ChunksComplete(data, head_end + 4))
                    return data;
                char buf[8192];
                int n = 0;
                wySocket::Result r = wySocket::Receive(m_Socket, buf, sizeof(buf), &n);
                if (r != wySocket::RESULT_OK || n == 0)
                {
                    // An orderly end (RESULT_OK with 0 bytes) and a reset both count as closed.
                    // Another failure, such as the receive limit running out, leaves m_Closed
                    // false, which is how a hung server is told from one that hung up.
                    m_Closed = r == wySocket::RESULT_OK || r == wySocket::RESULT_CONNRESET;
                    m_ReceiveResult = r;
                    return data;
                }
                data.append(buf, (size_t)n);
            }
        }

        // True when the server closes the stream (no further bytes).
        bool WaitClosed()
        {
            // Bytes that arrive before the close make this false, so it also proves that the
            // server sent no answer, or nothing more after the one already read.
            std::string rest = ReadResponse();
            return m_Closed && rest.empty();
        }

        // Walks the chunks from pos, the first byte after the head, without decoding them. For
        // "5\r\nhello\r\n0\r\n\r\n" at pos 0 the size line ends at 1, so the next chunk is at 1 +
        // 2 + 5 + 2 = 10; its size 0 ends at 11, and the answer is complete once 15 bytes are
        // there.
        static bool ChunksComplete(const std::string& data, size_t pos)
        {
            for (;;)
            {
                size_t eol = data.find("\r\n", pos);
                if (eol == std::string::npos)
                    return false;
                // Chunk sizes are hexadecimal. Text that does not start with a hex digit also
                // yields 0 and is taken for the closing chunk, which matters when a bodiless
                // answer is followed directly by another status line.
                unsigned long size = strtoul(data.substr(pos, eol - pos).c_str(), 0, 16);
                if (size == 0)
                    return data.size() >= eol + 4;
                pos = eol + 2 + size + 2;
                if (pos > data.size())
                    return false;
            }
        }

        wySocket::Socket m_Socket = wySocket::INVALID_SOCKET_HANDLE;
        bool m_Closed = false;
        // Written only when a read ends without a complete answer, so after a complete one it
        // still holds the earlier value.
        wySocket::Result m_ReceiveResult = wySocket::RESULT_OK;
    };

    // Splits a raw response into its head and its decoded chunked body.
    struct Response
    {
        std::string m_Head;
        std::string m_Body;
        std::vector<size_t> m_ChunkSizes;
        bool m_Complete = false;
    };

    // Keeps the blank line as part of m_Head, so a search for "\r\nName: value\r\n" also finds the
    // last header. Without a blank line the whole input becomes the head, and m_Complete stays
    // false.
    Response Decode(const std::string& raw)
    {
        Response r;
        size_t head_end = raw.find("\r\n\r\n");
        if (head_end == std::string::npos)
        {
            r.m_Head = raw;
            return r;
        }
        r.m_Head = raw.substr(0, head_end + 4);
        size_t pos = head_end + 4;
        for (;;)
        {
            size_t eol = raw.find("\r\n", pos);
            if (eol == std::string::npos)
                return r;
            size_t size = strtoul(raw.substr(pos, eol - pos).c_str(), 0, 16);
            if (size == 0)
            {
                // The size line of the closing chunk must be followed directly by an empty line.
                // An answer cut off before that, or one with anything between, is not complete.
                r.m_Complete = raw.compare(eol, 4, "\r\n\r\n") == 0;
                return r;
            }
            r.m_ChunkSizes.push_back(size);
            // For a chunk that was cut short, substr gives the bytes that exist and pos lands
            // beyond the end. The next find then fails and the result is returned as incomplete,
            // with the partial body kept.
            r.m_Body += raw.substr(eol + 2, size);
            pos = eol + 2 + size + 2;
        }
    }

    // A server on loopback, port 0, polled by its own thread while the test
    // talks to it; every server call and callback runs on that thread.
    class HttpServerTest : public ::testing::Test
    {
    protected:
        // Opens the server and starts the polling thread. The connection timeout is in seconds and
        // the request timeout in milliseconds, so Start(16, 1) means a connection limit of 1 s
        // with the 5 s request deadline left as it is.
        void Start(uint16 max_connections = 16, uint16 timeout = 60, uint32 request_timeout_ms = 5000)
        {
            wyHttpServer::NewParams params;
            params.m_RequestTimeout = request_timeout_ms;
            params.m_Userdata = this;
            params.m_HttpHeader = &HttpServerTest::OnHeader;
            params.m_HttpResponse = &HttpServerTest::OnResponse;
            params.m_MaxConnections = max_connections;
            params.m_ConnectionTimeout = timeout;
            params.m_Address = Loopback();
            // Port 0 lets the system choose a free port, so tests do not collide with each other
            // or with other programs. GetName then tells the real port, which clients and Host
            // headers need.
            ASSERT_EQ(wyHttpServer::RESULT_OK, wyHttpServer::New(&params, 0, &m_Server));
            wySocket::Address address;
            wyHttpServer::GetName(m_Server, &address, &m_Port);
            ASSERT_NE(0, m_Port);
            EXPECT_EQ(htonl(INADDR_LOOPBACK), address.m_address[3]);
            // Must be set before the thread exists, since the thread leaves its loop as soon as it
            // sees false.
            m_Run = true;
            m_Thread = std::thread([this]() {
                while (m_Run)
                {
                    uint64 start = wyTime::GetTime();
                    EXPECT_EQ(wyHttpServer::RESULT_OK, wyHttpServer::Update(m_Server));
                    uint64 took = wyTime::GetTime() - start;
                    // The longest time is stored before m_UpdateCount goes up. A test that has
                    // seen the count rise therefore knows that the time of that Update is already
                    // recorded.
                    if (took > m_LongestUpdate)
                        m_LongestUpdate = took;
                    ++m_UpdateCount;
                    // A pause of 0.5 ms keeps the polling from taking a whole core and is short
                    // beside the limits tested here, the smallest of which is 150 ms.
                    wyTime::Sleep(500);
                }
            });
        }

        // The order matters: the thread must be stopped and joined before Delete, or the server
        // could vanish under a running Update. Both checks cover a Start that failed or was never
        // called.
        void TearDown() override
        {
            m_Run = false;
            if (m_Thread.joinable())
                m_Thread.join();
            if (m_Server)
                wyHttpServer::Delete(m_Server);
        }

        // Copies name and value into strings under the lock, because the list is read from the
        // test's thread while the server thread may be adding to it.
        static void OnHeader(void* user, const char* name, const char* value)
        {
            HttpServerTest* self = (HttpServerTest*)user;
            std::lock_guard<std::mutex> lock(self->m_Mutex);
            self->m_Headers.push_back(std::make_pair(std::string(name), std::string(value)));
        }

        static void OnResponse(void* user, const wyHttpServer::Request* request)
        {
            HttpServerTest* self = (HttpServerTest*)user;
            {
                // The lock ends before the handler is called. Handlers may take m_Mutex
                // themselves, as in TrickledBodyDoesNotHoldUpdate, and std::mutex cannot be locked
                // twice by the same thread.
                std::lock_guard<std::mutex> lock(self->m_Mutex);
                self->m_Resources.push_back(request->m_Resource);
                self->m_Methods.push_back(request->m_Method);
            }
            // Without a handler the answer is the resource itself, so a client can tell from the
            // body which request was answered.
            if (self->m_Handler)
                self->m_Handler(request);
            else
                wyHttpServer::Send(request, request->m_Resource, (uint32)strlen(request->m_Resource));
        }

        // Returns a copy made under the lock; a reference would be read after the lock is gone.
        std::vector<std::pair<std::string, std::string>> Headers()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Headers;
        }

        wyHttpServer::HServer m_Server = 0;
        uint16 m_Port = 0;
        std::atomic<bool> m_Run{false};
        std::atomic<uint64> m_LongestUpdate{0}; // microseconds, of any Update so far
        std::atomic<uint64> m_UpdateCount{0};   // Updates finished
        std::thread m_Thread;
        std::mutex m_Mutex;
        std::vector<std::pair<std::string, std::string>> m_Headers;
        std::vector<std::string> m_Resources;
        std::vector<std::string> m_Methods;
        // Has no lock of its own and is called from the server thread. Set it before Start, or
        // between reading one answer and sending the next request, as FramingAndKeepAlive does.
        std::function<void(const wyHttpServer::Request*)> m_Handler;
    };
}

TEST(HttpServer, DefaultParams)
{
    wyHttpServer::NewParams params;
    EXPECT_EQ(nullptr, params.m_Userdata);
    EXPECT_EQ(nullptr, params.m_HttpHeader);
    EXPECT_EQ(nullptr, params.m_HttpResponse);
    EXPECT_EQ(16, params.m_MaxConnections);
    EXPECT_EQ(60, params.m_ConnectionTimeout);
    // Loopback unless the owner opens it wider.
    EXPECT_EQ(wySocket::DOMAIN_IPV4, params.m_Address.m_family);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), params.m_Address.m_address[3]);
    EXPECT_EQ(5000u, params.m_RequestTimeout);
    // Closed to other hosts' names and other origins unless turned off.
    EXPECT_TRUE(params.m_CheckHost);
    EXPECT_TRUE(params.m_CheckOrigin);

    // The handle starts as a non-null dummy so that the null check proves New overwrites it on
    // failure. What New objects to is the missing response callback: BusyPortFailsCleanly sets one
    // and gets a server from otherwise equal parameters.
    wyHttpServer::HServer server = (wyHttpServer::HServer)1;
    EXPECT_EQ(wyHttpServer::RESULT_INVAL, wyHttpServer::New(&params, 0, &server));
    EXPECT_EQ(nullptr, server);
}

TEST(HttpServer, BusyPortFailsCleanly)
{
    wyHttpServer::NewParams params;
    params.m_HttpResponse = [](void*, const wyHttpServer::Request*) {};
    params.m_Address = Loopback();
    wyHttpServer::HServer first, second = (wyHttpServer::HServer)1;
    ASSERT_EQ(wyHttpServer::RESULT_OK, wyHttpServer::New(&params, 0, &first));
    wySocket::Address a;
    uint16 port;
    // The second server asks for the port the first one still holds. It must fail with a socket
    // error and a null handle, and only the first server is left to delete.
    wyHttpServer::GetName(first, &a, &port);
    EXPECT_EQ(wyHttpServer::RESULT_SOCKET_ERROR, wyHttpServer::New(&params, port, &second));
    EXPECT_EQ(nullptr, second);
    wyHttpServer::Delete(first);
}

// Compares whole answers byte for byte, which fixes the order of the header block: status line,
// the handler's attributes, then Server and Transfer-Encoding. Three requests on one connection
// show that an HTTP/1.1 client is kept without asking.
TEST_F(HttpServerTest, FramingAndKeepAlive)
{
    m_Handler = [](const wyHttpServer::Request* r) {
        EXPECT_EQ(wyHttpServer::RESULT_OK, wyHttpServer::SendAttribute(r, "X-Test", "yes"));
        wyHttpServer::Send(r, "hello", 5);
    };
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("GET /a HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_Port) + "\r\n\r\n"));
    EXPECT_EQ("HTTP/1.1 200 OK\r\nX-Test:yes\r\nServer: Wyvren 1.0\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5\r\nhello\r\n0\r\n\r\n",
              c.ReadResponse());
    // Same connection, second request.
    ASSERT_TRUE(c.Send("GET /b HTTP/1.1\r\n\r\n"));
    Response r = Decode(c.ReadResponse());
    EXPECT_TRUE(r.m_Complete);
    EXPECT_EQ("hello", r.m_Body);

    // An empty response is the header block and the closing chunk.
    m_Handler = [](const wyHttpServer::Request*) {};
    ASSERT_TRUE(c.Send("GET /c HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("HTTP/1.1 200 OK\r\nServer: Wyvren 1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", c.ReadResponse());
    // The server thread is still polling and OnResponse writes these lists, so they are read under
    // the lock.
    std::lock_guard<std::mutex> lock(m_Mutex);
    EXPECT_EQ((std::vector<std::string>{"/a", "/b", "/c"}), m_Resources);
    EXPECT_EQ("GET", m_Methods[0]);
}

// HTTP/1.0 closes by default, and a Connection header is matched without regard to the case of its
// name or value, or to a missing space after the colon. When the server is going to close it says
// so in the head; otherwise a second request on the same connection must work.
TEST_F(HttpServerTest, CloseRequests)
{
    Start();
    struct Case
    {
        const char* request;
        bool closes;
    } cases[] = {
        {"GET /x HTTP/1.0\r\n\r\n", true},
        {"GET /x HTTP/1.1\r\nConnection: close\r\n\r\n", true},
        {"GET /x HTTP/1.1\r\nconnection:CLOSE\r\n\r\n", true},
        {"GET /x HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false},
    };
    for (const Case& cs : cases)
    {
        RawClient c;
        ASSERT_TRUE(c.Connect(m_Port));
        ASSERT_TRUE(c.Send(cs.request));
        Response r = Decode(c.ReadResponse());
        EXPECT_TRUE(r.m_Complete) << cs.request;
        EXPECT_EQ("/x", r.m_Body);
        EXPECT_EQ(cs.closes, r.m_Head.find("\r\nConnection: close\r\n") != std::string::npos) << cs.request;
        if (cs.closes)
        {
            EXPECT_TRUE(c.WaitClosed()) << cs.request;
        }
        else
        {
            ASSERT_TRUE(c.Send("GET /y HTTP/1.1\r\n\r\n"));
            EXPECT_EQ("/y", Decode(c.ReadResponse()).m_Body);
        }
    }
}

// Spaces around a value are dropped, and a header with nothing but spaces is reported with an
// empty value, not left out. Headers arrive in the order sent, including those the server uses
// itself, such as Content-Length.
TEST_F(HttpServerTest, HeaderValues)
{
    std::string body;
    uint32 length = 0;
    m_Handler = [&](const wyHttpServer::Request* r) {
        length = r->m_ContentLength;
        char buf[16] = {0};
        uint32 got = 0;
        EXPECT_EQ(wyHttpServer::RESULT_OK, wyHttpServer::Receive(r, buf, r->m_ContentLength, &got));
        body.assign(buf, got);
        wyHttpServer::Send(r, "ok", 2);
    };
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("POST /p HTTP/1.1\r\nA:1\r\nB: 2\r\nEmpty:\r\nSpaces:   \r\nContent-Length:3\r\n"
                       "Connection:close\r\nLast: v\r\n\r\nabc"));
    Response r = Decode(c.ReadResponse());
    EXPECT_TRUE(r.m_Complete);
    // The handler fills length and body before the connection is closed, so the values are looked
    // at only after the close has been seen.
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(3u, length);
    EXPECT_EQ("abc", body);
    typedef std::pair<std::string, std::string> H;
    EXPECT_EQ((std::vector<H>{H("A", "1"), H("B", "2"), H("Empty", ""), H("Spaces", ""), H("Content-Length", "3"),
                              H("Connection", "close"), H("Last", "v")}),
              Headers());
}

// The first 10 bytes of the body travel with the head and the other 99,990 follow 20 ms later. One
// Receive call must join both parts; the single 'z' at the end shows that the last byte arrived in
// its place.
TEST_F(HttpServerTest, BodyReadFromSocketAfterHead)
{
    std::string body;
    m_Handler = [&](const wyHttpServer::Request* r) {
        std::vector<char> buf(r->m_ContentLength);
        uint32 got = 0;
        EXPECT_EQ(wyHttpServer::RESULT_OK, wyHttpServer::Receive(r, buf.data(), (uint32)buf.size(), &got));
        body.assign(buf.data(), got);
    };
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    std::string payload(100000, 'q');
    payload[99999] = 'z';
    ASSERT_TRUE(c.Send("POST /p HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + payload.substr(0, 10)));
    wyTime::Sleep(20000);
    ASSERT_TRUE(c.Send(payload.substr(10)));
    EXPECT_TRUE(Decode(c.ReadResponse()).m_Complete);
    EXPECT_EQ(payload, body);
}

// The handler takes 4 of the 10 announced bytes. The server answers such a request by closing
// without sending anything, which WaitClosed proves because it fails on any byte received. The
// warning names the count read first, then the count announced.
TEST_F(HttpServerTest, ContentLengthMismatchClosesWithoutClosingChunk)
{
    m_Handler = [](const wyHttpServer::Request* r) {
        char buf[4];
        uint32 got;
        wyHttpServer::Receive(r, buf, 4, &got);
    };
    wytest::LogCapture log;
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789"));
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Actual content differs from expected content-length (4 != 10)"));
}

// The server cuts chunks by its own measure, not by the handler's calls: pieces of 1000 and 69,000
// bytes come out as 65,536 and 70,000 - 65,536 = 4464. On the wire the sizes are hexadecimal,
// 10000 and 1170.
TEST_F(HttpServerTest, LargeResponseInChunks)
{
    std::string payload(70000, 0);
    // A running alphabet, unlike one repeated letter, makes a lost, doubled or misplaced piece
    // show up in the comparison.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = (char)('a' + i % 26);
    m_Handler = [&](const wyHttpServer::Request* r) {
        // In uneven pieces, as callers write.
        wyHttpServer::Send(r, payload.data(), 1000);
        wyHttpServer::Send(r, payload.data() + 1000, 69000);
    };
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("GET /big HTTP/1.1\r\n\r\n"));
    std::string raw = c.ReadResponse();
    Response r = Decode(raw);
    EXPECT_TRUE(r.m_Complete);
    EXPECT_EQ((std::vector<size_t>{65536, 4464}), r.m_ChunkSizes);
    EXPECT_NE(std::string::npos, raw.find("\r\n10000\r\n"));
    EXPECT_NE(std::string::npos, raw.find("\r\n1170\r\n"));
    EXPECT_TRUE(r.m_Body == payload);
}

// A find result of 0 means that the answer starts with the text. An unsupported code such as 302
// is still sent, with an empty reason after the space, and leaves a warning.
TEST_F(HttpServerTest, StatusCodes)
{
    wyHttpServer::Result late_status = wyHttpServer::RESULT_OK, late_attribute = wyHttpServer::RESULT_OK;
    m_Handler = [&](const wyHttpServer::Request* r) {
        std::string res = r->m_Resource;
        if (res == "/302")
        {
            wyHttpServer::SetStatusCode(r, 302);
            wyHttpServer::SendAttribute(r, "Location", "/x");
        }
        else if (res == "/404")
        {
            wyHttpServer::SetStatusCode(r, 404);
            wyHttpServer::Send(r, "no", 2);
        }
        else
        {
            // One byte of body is enough to fix the head. Both later calls must fail with
            // RESULT_INVAL, and the client still gets status 200.
            wyHttpServer::Send(r, "x", 1);
            late_status = wyHttpServer::SetStatusCode(r, 500);
            late_attribute = wyHttpServer::SendAttribute(r, "A", "b");
        }
    };
    wytest::LogCapture log;
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("GET /302 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(0u, c.ReadResponse().find("HTTP/1.1 302 \r\nLocation:/x\r\nServer: Wyvren 1.0\r\n"));
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Unsupported status code: 302"));
    ASSERT_TRUE(c.Send("GET /404 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(0u, c.ReadResponse().find("HTTP/1.1 404 Not Found\r\n"));
    ASSERT_TRUE(c.Send("GET /late HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(0u, c.ReadResponse().find("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(wyHttpServer::RESULT_INVAL, late_status);
    EXPECT_EQ(wyHttpServer::RESULT_INVAL, late_attribute);
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Set status code is only valid before any data is sent"));
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: SendAttribute is only valid before any data is sent"));
}

// Each malformed head ends in a close without an answer, since WaitClosed accepts no bytes. All
// cases run against one server, and a normal request at the end shows that none of them stopped
// it.
TEST_F(HttpServerTest, BadHeadsCloseTheConnection)
{
    Start();
    struct Case
    {
        std::string request;
        const char* line;
    } cases[] = {
        {"GET /x\r\n\r\n", "WARNING:WYLIB: Invalid http request"},
        {"GET\r\n\r\n", "WARNING:WYLIB: Invalid http request"},
        {"GET /x FTP/1.1\r\n\r\n", "WARNING:WYLIB: Invalid http request"},
        {"GET /x HTTP/1.1\r\nA: 1\r\nno colon here\r\n\r\n", "WARNING:WYLIB: Invalid http request"},
        {"GET /x HTTP/1.1\r\nHost: y\r\n", "WARNING:WYLIB: Client socket in http server was unexpectedly closed"},
    };
    for (const Case& cs : cases)
    {
        wytest::LogCapture log;
        RawClient c;
        ASSERT_TRUE(c.Connect(m_Port));
        ASSERT_TRUE(c.Send(cs.request));
        // This head has no blank line, so the server would go on waiting for the rest. Closing
        // only the sending side shows it the end of the stream, while the client can still watch
        // for the server's close.
        if (cs.request.find("\r\n\r\n") == std::string::npos)
            wySocket::Shutdown(c.m_Socket, wySocket::SHUTDOWNTYPE_WRITE);
        EXPECT_TRUE(c.WaitClosed()) << cs.line;
        // The close can reach the client before the server thread has written its line, so the log
        // is polled for up to 200 rounds of 1 ms.
        for (int i = 0; i < 200 && !log.Contains(cs.line); ++i)
            wyTime::Sleep(1000);
        EXPECT_TRUE(log.Contains(cs.line)) << cs.line;
    }
    // The server still serves.
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("GET /ok HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("/ok", Decode(c.ReadResponse()).m_Body);
}

// Sixteen clients fill the table. Client 16 arrives while the others are fresh and is turned away;
// client 17 arrives after they have gone quiet and takes the place of the one idle longest.
TEST_F(HttpServerTest, ConnectionLimitEvictsTheLongestIdle)
{
    wytest::LogCapture log;
    Start();
    RawClient clients[18];
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(clients[i].Connect(m_Port));
        ASSERT_TRUE(clients[i].Send("GET /k HTTP/1.1\r\n\r\n"));
        EXPECT_EQ("/k", Decode(clients[i].ReadResponse()).m_Body) << i;
    }
    // Every connection was busy within the last second: the newcomer goes.
    ASSERT_TRUE(clients[16].Connect(m_Port));
    EXPECT_TRUE(clients[16].WaitClosed());
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Out of client connections in http server (max: 16)"));
    // Starts at 1 on purpose: client 0 is left alone, so its last activity stays the oldest. The
    // others show that turning the newcomer away did not disturb them.
    for (int i = 1; i < 16; ++i)
    {
        ASSERT_TRUE(clients[i].Send("GET /still HTTP/1.1\r\n\r\n"));
        EXPECT_EQ("/still", Decode(clients[i].ReadResponse()).m_Body) << i;
    }

    // Once idle past 1 s, the one silent for longest (client 0) makes room.
    wyTime::Sleep(1200000);
    ASSERT_TRUE(clients[1].Send("GET /busy HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("/busy", Decode(clients[1].ReadResponse()).m_Body);
    ASSERT_TRUE(clients[17].Connect(m_Port));
    ASSERT_TRUE(clients[17].Send("GET /new HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("/new", Decode(clients[17].ReadResponse()).m_Body);
    EXPECT_TRUE(clients[0].WaitClosed());
    ASSERT_TRUE(clients[2].Send("GET /kept HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("/kept", Decode(clients[2].ReadResponse()).m_Body);
}

// With a connection timeout of 1 s, a client that sends a request about every 100 ms is still
// closed: activity does not extend the age. The loop could run for 40 rounds, some 4 s, so it is
// the server that ends it.
TEST_F(HttpServerTest, ConnectionAgeCountsFromAcceptance)
{
    Start(16, 1);
    RawClient c;
    // Taken before Connect, so elapsed covers at least the connection's whole life and the lower
    // bound of 1 s cannot fail because of a late start.
    uint64 start = wyTime::GetTime();
    ASSERT_TRUE(c.Connect(m_Port));
    int served = 0;
    // Keep using the connection; it is closed once it is older than 1 s.
    for (int i = 0; i < 40; ++i)
    {
        if (!c.Send("GET /age HTTP/1.1\r\n\r\n"))
            break;
        Response r = Decode(c.ReadResponse());
        if (!r.m_Complete)
            break;
        ++served;
        wyTime::Sleep(100000);
    }
    uint64 elapsed = wyTime::GetTime() - start;
    // About ten requests fit into one second; asking for five leaves room for a slow machine while
    // still showing that the connection was in use.
    EXPECT_GE(served, 5);
    EXPECT_GE(elapsed, 1000000u);
    EXPECT_LT(elapsed, 3000000u);
}

// The head never gets its blank line. The request deadline is left at 5 s, so a close in under 3 s
// must come from the connection timeout of 1 s, which the warning also names.
TEST_F(HttpServerTest, SilentClientIsDropped)
{
    wytest::LogCapture log;
    Start(16, 1);
    RawClient silent;
    ASSERT_TRUE(silent.Connect(m_Port));
    ASSERT_TRUE(silent.Send("GET /partial HTTP/1.1\r\n"));
    uint64 start = wyTime::GetTime();
    EXPECT_TRUE(silent.WaitClosed());
    uint64 elapsed = wyTime::GetTime() - start;
    EXPECT_LT(elapsed, 3000000u);
    for (int i = 0; i < 200 && !log.Contains("sent no complete request"); ++i)
        wyTime::Sleep(1000);
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Client in http server sent no complete request within 1 seconds"));

    // The thread is free again.
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("GET /after HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("/after", Decode(c.ReadResponse()).m_Body);
}

// Three of ten body bytes arrive and then nothing. The handler is still called, and Receive
// reports a socket error together with the 3 bytes it has.
TEST_F(HttpServerTest, SilentBodyEndsReceive)
{
    // Written on the server thread; the socket close orders it before the
    // reads, which ThreadSanitizer cannot see.
    std::atomic<wyHttpServer::Result> result(wyHttpServer::RESULT_OK);
    // Starts at a value that Receive cannot return here, so a handler that never ran fails the
    // test.
    std::atomic<uint32> got(99);
    m_Handler = [&](const wyHttpServer::Request* r) {
        char buf[10];
        uint32 n = 0;
        result = wyHttpServer::Receive(r, buf, 10, &n);
        got = n;
    };
    Start(16, 1);
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n123"));
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(wyHttpServer::RESULT_SOCKET_ERROR, result.load());
    EXPECT_EQ(3u, got.load());
}

namespace
{
    struct ParsedHead
    {
        std::string m_Method, m_Resource;
        int m_Major = -1, m_Minor = -1;
        std::vector<std::pair<std::string, std::string>> m_Headers;
    };

    void OnLine(void* user, const char* method, const char* resource, int major, int minor)
    {
        ParsedHead* p = (ParsedHead*)user;
        p->m_Method = method;
        p->m_Resource = resource;
        p->m_Major = major;
        p->m_Minor = minor;
    }

    void OnHeaderLine(void* user, const char* name, const char* value)
    {
        ((ParsedHead*)user)->m_Headers.push_back(std::make_pair(std::string(name), std::string(value)));
    }
}

// Tests the head parser by itself, without a server. The size it returns covers the head with its
// blank line, so it equals the input less the 8 bytes of "trailing". A name ends at the first
// colon, which is why the HOST value keeps the colon before its port.
TEST(HttpServer, RequestHeadParser)
{
    std::string text = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX:3\r\n"
                       "ST:\r\n\r\ntrailing";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    ParsedHead p;
    uint32 size = 0;
    ASSERT_EQ(wyHttpServer::PARSE_RESULT_OK,
              wyHttpServer::ParseRequestHead(buf.data(), (uint32)text.size(), &p, OnLine, OnHeaderLine, &size));
    EXPECT_EQ(text.size() - strlen("trailing"), size);
    EXPECT_EQ("M-SEARCH", p.m_Method);
    EXPECT_EQ("*", p.m_Resource);
    EXPECT_EQ(1, p.m_Major);
    EXPECT_EQ(1, p.m_Minor);
    typedef std::pair<std::string, std::string> H;
    EXPECT_EQ((std::vector<H>{H("HOST", "239.255.255.250:1900"), H("MAN", "\"ssdp:discover\""), H("MX", "3"), H("ST", "")}),
              p.m_Headers);

    // An empty value on the last line must not run into the blank line.
    std::string last = "GET / HTTP/1.1\r\nX:\r\n\r\n";
    std::vector<char> b2(last.begin(), last.end());
    b2.push_back(0);
    ParsedHead p2;
    // The line callback is null here: a caller may leave out what it does not need.
    ASSERT_EQ(wyHttpServer::PARSE_RESULT_OK, wyHttpServer::ParseRequestHead(b2.data(), (uint32)last.size(), &p2, 0, OnHeaderLine, &size));
    EXPECT_EQ((std::vector<H>{H("X", "")}), p2.m_Headers);

    std::string partial = "GET / HTTP/1.1\r\nX: y\r\n";
    std::vector<char> b3(partial.begin(), partial.end());
    b3.push_back(0);
    EXPECT_EQ(wyHttpServer::PARSE_RESULT_INCOMPLETE, wyHttpServer::ParseRequestHead(b3.data(), (uint32)partial.size(), 0, 0, 0, &size));
    // The variable was last used by the successful call above, so 0 shows that an incomplete head
    // resets it.
    EXPECT_EQ(0u, size);
    // Building the string from the bare pointer stops at the first zero byte. Had the parser
    // already cut the text into pieces with terminators, the string would come out shorter than
    // partial.
    EXPECT_EQ(partial, std::string(b3.data())); // untouched until complete
}

// Slow, silent and greedy clients: Update never waits on any of them. The
// bounds are generous (a trickled byte every 200 ms, Updates under 150 ms)
// so sanitizer builds on a loaded machine pass.
TEST_F(HttpServerTest, TrickledHeadDoesNotHoldUpdateOrOthers)
{
    Start();
    RawClient slow;
    ASSERT_TRUE(slow.Connect(m_Port));
    ASSERT_TRUE(slow.Send("GET /slow HTTP/1.1\r\nHo"));
    const std::string rest = "st: localhost:" + std::to_string(m_Port) + "\r\n\r\n";
    bool other_answered = false;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        wyTime::Sleep(200000);
        // By now two bytes of the remainder are out and the head is still open. A second client
        // must get its full answer in between.
        if (i == 2)
        {
            RawClient other;
            ASSERT_TRUE(other.Connect(m_Port));
            ASSERT_TRUE(other.Send("GET /other HTTP/1.1\r\n\r\n"));
            other_answered = Decode(other.ReadResponse()).m_Body == "/other";
        }
        ASSERT_TRUE(slow.Send(rest.substr(i, 1)));
    }
    EXPECT_TRUE(other_answered);
    EXPECT_EQ("/slow", Decode(slow.ReadResponse()).m_Body);
    EXPECT_LT(m_LongestUpdate.load(), 150000u);
}

// The connection timeout is 60 s, so only the request deadline of 300 ms can end these. It covers
// a head without its end as well as a body that was announced but never completed.
TEST_F(HttpServerTest, RequestPastItsDeadlineIsClosed)
{
    wytest::LogCapture log;
    Start(16, 60, 300);
    struct Case
    {
        const char* what;
        std::string sent;
    } cases[] = {
        {"partial head", "GET /never HTTP/1.1\r\nHost: x"},
        {"announced body never sent", "POST /p HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123"},
    };
    for (const Case& cs : cases)
    {
        RawClient c;
        ASSERT_TRUE(c.Connect(m_Port));
        // Measured from just before the first byte is sent, so the lower bound expects the full
        // 300 ms after the request began.
        uint64 start = wyTime::GetTime();
        ASSERT_TRUE(c.Send(cs.sent));
        EXPECT_TRUE(c.WaitClosed()) << cs.what;
        uint64 elapsed = wyTime::GetTime() - start;
        EXPECT_GE(elapsed, 300000u) << cs.what;
        EXPECT_LT(elapsed, 3000000u) << cs.what;
    }
    for (int i = 0; i < 200 && !log.Contains("not completed"); ++i)
        wyTime::Sleep(1000);
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Request in http server not completed within 300 ms"));
    EXPECT_LT(m_LongestUpdate.load(), 150000u);
}

TEST_F(HttpServerTest, TrickledBodyDoesNotHoldUpdate)
{
    std::string body = "<not yet>"; // under m_Mutex: the server thread writes it
    m_Handler = [&](const wyHttpServer::Request* r) {
        char buf[16];
        uint32 got = 0;
        EXPECT_EQ(wyHttpServer::RESULT_OK, wyHttpServer::Receive(r, buf, r->m_ContentLength, &got));
        // The request to /other runs through the same handler. It has no body and must not
        // overwrite the text that tells whether /p has been handled.
        if (strcmp(r->m_Resource, "/p") == 0)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            body.assign(buf, got);
        }
        wyHttpServer::Send(r, "done", 4);
    };
    auto Body = [&]() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return body;
    };
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("POST /p HTTP/1.1\r\nContent-Length: 6\r\n\r\n"));
    const std::string payload = "abcdef";
    for (size_t i = 0; i < payload.size(); ++i)
    {
        wyTime::Sleep(200000);
        // Three of the six body bytes have been sent. The other client is answered now, and body
        // must still hold its first value: the callback for /p waits until the whole body is
        // there.
        if (i == 3)
        {
            RawClient other;
            ASSERT_TRUE(other.Connect(m_Port));
            ASSERT_TRUE(other.Send("GET /other HTTP/1.1\r\n\r\n"));
            EXPECT_EQ("done", Decode(other.ReadResponse()).m_Body);
            EXPECT_EQ("<not yet>", Body()) << "the callback ran before the body was complete";
        }
        ASSERT_TRUE(c.Send(payload.substr(i, 1)));
    }
    EXPECT_EQ("done", Decode(c.ReadResponse()).m_Body);
    EXPECT_EQ("abcdef", Body());
    EXPECT_LT(m_LongestUpdate.load(), 150000u);
}

// The handler's Send must return although the client reads nothing, so the answer has to wait
// inside the server and be passed on bit by bit. The request deadline of 1 s then ends the
// connection.
TEST_F(HttpServerTest, ClientThatNeverReadsALargeAnswerDoesNotHoldUpdate)
{
    std::string big(16u << 20, 'b');
    std::atomic<bool> produced(false);
    m_Handler = [&](const wyHttpServer::Request* r) {
        if (strcmp(r->m_Resource, "/big") == 0)
        {
            wyHttpServer::Send(r, big.data(), (uint32)big.size());
            produced = true;
        }
        else
        {
            wyHttpServer::Send(r, "small", 5);
        }
    };
    Start(16, 60, 1000);
    RawClient greedy;
    ASSERT_TRUE(greedy.Connect(m_Port));
    ASSERT_TRUE(greedy.Send("GET /big HTTP/1.1\r\n\r\n"));
    // Making a 16 MiB answer takes the time it takes (long under the
    // sanitizers); what counts is every Update after it, while the client
    // does not read.
    for (int i = 0; i < 5000 && !produced; ++i)
        wyTime::Sleep(1000);
    ASSERT_TRUE(produced.load());
    // The Update that ran the handler may still be going on when produced turns true. It accounts
    // for the first step of the count; the second is a further Update, so the slow one has
    // certainly been recorded before the reset below.
    uint64 after = m_UpdateCount + 2;
    while (m_UpdateCount < after)
        wyTime::Sleep(1000);
    // Drops the time spent making the answer. From here on the longest time covers only Updates
    // that have the unread answer waiting.
    m_LongestUpdate = 0;
    RawClient other;
    ASSERT_TRUE(other.Connect(m_Port));
    ASSERT_TRUE(other.Send("GET /other HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("small", Decode(other.ReadResponse()).m_Body);
    // The answer never fits the socket buffers: the deadline ends it.
    wyTime::Sleep(1500000);
    std::string got = greedy.ReadResponse();
    EXPECT_TRUE(greedy.m_Closed);
    EXPECT_LT(got.size(), big.size());
    EXPECT_LT(m_LongestUpdate.load(), 150000u);
}

// These clients connect and never send a byte, yet they fill all 16 places. After more than a
// second of idling, one of them must give way to the newcomer.
TEST_F(HttpServerTest, SixteenIdleConnectionsDoNotLockOthersOut)
{
    Start();
    RawClient idle[16];
    for (RawClient& c : idle)
        ASSERT_TRUE(c.Connect(m_Port));
    // Let the server take them all, then let them idle past a second.
    wyTime::Sleep(1200000);
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    ASSERT_TRUE(c.Send("GET /in HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("/in", Decode(c.ReadResponse()).m_Body);
}

// Sorts every client into answered, refused or hung, and only the last is a failure: with 200
// clients for 16 places the server may turn some away, but it must not leave any waiting.
TEST_F(HttpServerTest, TwoHundredClientsAreAnsweredOrRefused)
{
    Start();
    const int CLIENTS = 200;
    std::atomic<int> answered(0), refused(0), hung(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < CLIENTS; ++i)
    {
        // The index is captured by value because the loop moves on while the thread runs. The
        // counters are captured by reference, and the joins below keep them alive long enough.
        threads.emplace_back([&, i]() {
            RawClient c;
            if (!c.Connect(m_Port))
            {
                ++refused;
                return;
            }
            // Replaces the shorter limit set in Connect, since a client among 200 may wait much
            // longer for its turn.
            wySocket::SetReceiveTimeout(c.m_Socket, 20000000);
            std::string path = "/c" + std::to_string(i);
            c.Send("GET " + path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
            Response r = Decode(c.ReadResponse());
            // The path is unique for each client, so an answer meant for another one does not
            // count. A complete answer with the wrong body leaves m_Closed false and ends up in
            // hung.
            if (r.m_Complete && r.m_Body == path)
                ++answered;
            else if (c.m_Closed || c.m_ReceiveResult == wySocket::RESULT_CONNRESET)
                ++refused;
            else
                ++hung;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, hung.load());
    EXPECT_EQ(CLIENTS, answered.load() + refused.load());
    EXPECT_GE(answered.load(), 16);
}

// Pins each limit from both sides. A resource of 127 characters, the slash included, is served and
// one of 128 gets 414; an unknown method of 15 letters gets 405 and one of 16 gets 400. 4194305 is
// 4 MiB plus one, refused on the announced length alone, as no body is sent.
TEST_F(HttpServerTest, OverlongNamesAreRefusedNotCut)
{
    wytest::LogCapture log;
    Start();
    struct Case
    {
        std::string request;
        // Null means that the request is within the limits and must be served with status 200.
        const char* status_line;
    } cases[] = {
        {"GET /" + std::string(126, 'r') + " HTTP/1.1\r\n\r\n", 0},
        {"GET /" + std::string(127, 'r') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 URI Too Long\r\n"},
        {"OPTIONS /" + std::string(126, 'r') + " HTTP/1.1\r\n\r\n", 0},
        // Not cut to a known method: an unknown one of 15 is refused as such.
        {std::string(15, 'M') + " /m HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"},
        {std::string(16, 'M') + " /m HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"POST /p HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", "HTTP/1.1 413 Payload Too Large\r\n"},
    };
    for (const Case& cs : cases)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // One server handles all rows, so the list is emptied before each; whatever it holds
            // afterwards came from this row.
            m_Resources.clear();
        }
        RawClient c;
        ASSERT_TRUE(c.Connect(m_Port));
        ASSERT_TRUE(c.Send(cs.request));
        std::string raw = c.ReadResponse();
        if (!cs.status_line)
        {
            EXPECT_EQ(0u, raw.find("HTTP/1.1 200 OK\r\n")) << cs.request;
            continue;
        }
        EXPECT_EQ(0u, raw.find(cs.status_line)) << cs.request;
        EXPECT_NE(std::string::npos, raw.find("\r\nContent-Type:text/plain\r\n")) << cs.request;
        EXPECT_NE(std::string::npos, raw.find("\r\nConnection: close\r\n")) << cs.request;
        EXPECT_TRUE(c.WaitClosed()) << cs.request;
        std::lock_guard<std::mutex> lock(m_Mutex);
        EXPECT_TRUE(m_Resources.empty()) << "a refused request reached the callback";
    }
    // The refusals use codes such as 413 and 414, and none of them may set off the warning that
    // StatusCodes sees for 302.
    EXPECT_FALSE(log.Contains("Unsupported status code"));
}

namespace
{
    // Names are numbered from 0, so each line is different. A hundred lines take 10 * 8 + 90 * 9 =
    // 890 bytes, far below the 8192-byte limit, so 101 lines test the count and not the size.
    std::string HeaderLines(int count)
    {
        std::string h;
        for (int i = 0; i < count; ++i)
            h += "X-" + std::to_string(i) + ": v\r\n";
        return h;
    }

    // A GET of /x with extra header lines.
    std::string GetWith(const std::string& headers)
    {
        return "GET /x HTTP/1.1\r\n" + headers + "\r\n";
    }
}

// What the server answers itself, before any callback: each gets its status
// and one log line, reaches no callback (not even the request hidden in a
// chunked body), and closes the connection after an answer that arrives
// whole even while the client is still sending.
TEST_F(HttpServerTest, MalformedAndForeignRequestsAreRefusedBeforeTheCallback)
{
    Start();
    const std::string port = std::to_string(m_Port);
    // The next port number, or 1 when the server has 65535, because 65536 would not be a port at
    // all and would test something else.
    const std::string other = std::to_string(m_Port == 65535 ? 1 : m_Port + 1);
    const std::string host = "Host: localhost:" + port + "\r\n";
    const char* const METHOD = "WARNING:WYLIB: Http request method is none of GET, POST, HEAD and OPTIONS";
    const char* const CHUNKED = "WARNING:WYLIB: Http request body in a transfer coding (chunked)";
    const char* const FOREIGN_HOST = "WARNING:WYLIB: Http request refused: a Host that is not this server";
    const char* const FOREIGN_ORIGIN = "WARNING:WYLIB: Http request refused: a foreign Origin";
    const char* const CROSS_SITE = "WARNING:WYLIB: Http request refused: a cross-site request";
    // The first text only labels the row in failure messages; line is the one log entry expected
    // for it.
    struct Case
    {
        const char* what;
        std::string request;
        const char* status_line;
        const char* line;
    } cases[] = {
        {"unknown method", "BREW /x HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n", METHOD},
        {"PUT", "PUT /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 405 Method Not Allowed\r\n", METHOD},
        {"methods have case", "get /x HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n", METHOD},
        {"chunked body holding a request",
         "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1b\r\nGET /smuggled HTTP/1.1\r\n\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required\r\n", CHUNKED},
        {"chunked among codings, with a length",
         "POST /p HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: gzip , Chunked\r\n\r\nhello",
         "HTTP/1.1 411 Length Required\r\n", CHUNKED},
        {"another coding", "POST /p HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\n",
         "WARNING:WYLIB: Http request body in a transfer coding (other)"},
        {"101 header lines", GetWith(HeaderLines(101)), "HTTP/1.1 431 Request Header Fields Too Large\r\n",
         "WARNING:WYLIB: Http request with more than 100 header lines"},
        {"10,000 header lines", GetWith(HeaderLines(10000)), "HTTP/1.1 431 Request Header Fields Too Large\r\n",
         "WARNING:WYLIB: Http request head larger than 8192 bytes"},
        {"a head of 8193 bytes", GetWith("X: " + std::string(8193 - 24, 'v') + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large\r\n", "WARNING:WYLIB: Http request head larger than 8192 bytes"},
        {"a foreign host", GetWith("Host: evil.example:" + port + "\r\n"), "HTTP/1.1 403 Forbidden\r\n", FOREIGN_HOST},
        {"a name under localhost", GetWith("Host: evil.localhost:" + port + "\r\n"), "HTTP/1.1 403 Forbidden\r\n",
         FOREIGN_HOST},
        {"loopback, another port", GetWith("Host: 127.0.0.1:" + other + "\r\n"), "HTTP/1.1 403 Forbidden\r\n",
         FOREIGN_HOST},
        {"no port is port 80", GetWith("Host: localhost\r\n"), "HTTP/1.1 403 Forbidden\r\n", FOREIGN_HOST},
        {"IPv6 without brackets", GetWith("Host: ::1:" + port + "\r\n"), "HTTP/1.1 403 Forbidden\r\n", FOREIGN_HOST},
        {"a port with a sign", GetWith("Host: localhost:+" + port + "\r\n"), "HTTP/1.1 403 Forbidden\r\n", FOREIGN_HOST},
        {"two hosts", GetWith(host + "Host: evil.example:" + port + "\r\n"), "HTTP/1.1 403 Forbidden\r\n",
         "WARNING:WYLIB: Http request refused: more than one Host"},
        {"a foreign origin", GetWith(host + "Origin: http://evil.example\r\n"), "HTTP/1.1 403 Forbidden\r\n",
         FOREIGN_ORIGIN},
        {"another loopback origin", GetWith(host + "Origin: http://127.0.0.1:" + other + "\r\n"),
         "HTTP/1.1 403 Forbidden\r\n", FOREIGN_ORIGIN},
        {"the null origin", GetWith(host + "Origin: null\r\n"), "HTTP/1.1 403 Forbidden\r\n", FOREIGN_ORIGIN},
        {"https origin", GetWith(host + "Origin: https://localhost:" + port + "\r\n"), "HTTP/1.1 403 Forbidden\r\n",
         FOREIGN_ORIGIN},
        {"a preflight", "OPTIONS /x HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n"
                        "Access-Control-Request-Method: POST\r\n\r\n",
         "HTTP/1.1 403 Forbidden\r\n", FOREIGN_ORIGIN},
        {"cross-site without origin", GetWith("Sec-Fetch-Site: cross-site\r\n"), "HTTP/1.1 403 Forbidden\r\n",
         CROSS_SITE},
        {"same-site is another origin", GetWith("Sec-Fetch-Site: same-site\r\n"), "HTTP/1.1 403 Forbidden\r\n",
         CROSS_SITE},
    };
    // All rows share one server but each has its own connection and its own log capture, so a line
    // or a recorded request cannot be blamed on the wrong row.
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.what);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Resources.clear();
        }
        wytest::LogCapture log;
        RawClient c;
        ASSERT_TRUE(c.Connect(m_Port));
        ASSERT_TRUE(c.Send(cs.request));
        std::string raw = c.ReadResponse();
        EXPECT_EQ(0u, raw.find(cs.status_line)) << raw.substr(0, 200);
        EXPECT_NE(std::string::npos, raw.find("\r\nConnection: close\r\n"));
        // The server refuses some rows before reading all they sent, yet its answer must still
        // reach the client down to the closing chunk.
        EXPECT_TRUE(Decode(raw).m_Complete);
        EXPECT_TRUE(c.WaitClosed());
        if (std::string(cs.status_line).find(" 405 ") != std::string::npos)
        {
            EXPECT_NE(std::string::npos, raw.find("\r\nAllow:GET, POST, HEAD, OPTIONS\r\n"));
        }
        std::vector<std::string> lines = log.Lines();
        std::string all_lines;
        for (const std::string& l : lines)
            all_lines += l;
        // Exactly one line is allowed, so a refusal that is logged twice fails too. As an ASSERT
        // it also guards the access to lines[0] below.
        ASSERT_EQ(1u, lines.size()) << all_lines;
        EXPECT_NE(std::string::npos, lines[0].find(cs.line)) << lines[0];
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The message is built only when the check fails, and then the list is not empty, so
        // reading its first element is fine.
        EXPECT_TRUE(m_Resources.empty()) << "a refused request reached the callback: " << m_Resources[0];
    }
}

// The forms a local tool or the server's own page sends are served.
TEST_F(HttpServerTest, LoopbackHostsAndOwnOriginsAreServed)
{
    Start();
    const std::string port = std::to_string(m_Port);
    const std::string cases[] = {
        GetWith(""),
        GetWith("Host: localhost:" + port + "\r\n"),
        GetWith("Host: LocalHost.:" + port + "\r\n"),
        GetWith("Host: 127.0.0.1:" + port + "\r\n"),
        GetWith("Host: 127.9.8.7:" + port + "\r\n"),
        GetWith("Host: [::1]:" + port + "\r\n"),
        GetWith("Host: localhost:" + port + " \t\r\n"),
        GetWith("Host: localhost:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n"),
        GetWith("Host: localhost:" + port + "\r\nOrigin: http://[::1]:" + port + "\r\n"),
        GetWith("Sec-Fetch-Site: same-origin\r\n"),
        GetWith("Sec-Fetch-Site: none\r\n"),
        "POST /x HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=b",
        "OPTIONS /x HTTP/1.1\r\n\r\n",
        GetWith(HeaderLines(100)),
        GetWith("X: " + std::string(8192 - 24, 'v') + "\r\n"),
    };
    // The fixed text is 17 + 3 + 2 + 2 = 24 bytes: request line, "X: ", its line end and the blank
    // line. 8192 - 24 letters thus fill the limit exactly, one byte less than the refused head in
    // the test above.
    ASSERT_EQ(8192u, cases[sizeof(cases) / sizeof(cases[0]) - 1].size());
    m_Handler = [](const wyHttpServer::Request* r) {
        char body[8];
        uint32 got = 0;
        // Reads the body so that the POST row gets its answer; a body left partly unread closes
        // the connection without one, as ContentLengthMismatchClosesWithoutClosingChunk shows. The
        // largest body here is 3 bytes, which fits the buffer of 8.
        wyHttpServer::Receive(r, body, r->m_ContentLength, &got);
        wyHttpServer::Send(r, r->m_Resource, (uint32)strlen(r->m_Resource));
    };
    for (const std::string& request : cases)
    {
        RawClient c;
        ASSERT_TRUE(c.Connect(m_Port));
        ASSERT_TRUE(c.Send(request));
        std::string raw = c.ReadResponse();
        EXPECT_EQ(0u, raw.find("HTTP/1.1 200 OK\r\n")) << request.substr(0, 200);
        EXPECT_EQ("/x", Decode(raw).m_Body) << request.substr(0, 200);
    }
}

// HEAD gets the header block alone: the next answer on the connection is
// not mistaken for a body.
TEST_F(HttpServerTest, HeadIsAnsweredWithoutABody)
{
    Start();
    RawClient c;
    ASSERT_TRUE(c.Connect(m_Port));
    // Both requests go out in one piece, so the second is already waiting while the first is
    // answered. Connection: close on the second gives the loop below an end to wait for.
    ASSERT_TRUE(c.Send("HEAD /h HTTP/1.1\r\n\r\nGET /g HTTP/1.1\r\nConnection: close\r\n\r\n"));
    std::string all;
    // ReadResponse expects a chunk after each head and so misjudges where the HEAD answer ends.
    // Gathering everything until the close makes the result independent of how the reads were
    // split.
    for (;;)
    {
        std::string more = c.ReadResponse();
        all += more;
        if (more.empty() || c.m_Closed)
            break;
    }
    // The second status line must follow the first head's blank line directly; even a lone closing
    // chunk between them would fail. The HEAD answer still carries the headers that a GET would
    // get.
    EXPECT_EQ(0u, all.find("HTTP/1.1 200 OK\r\nServer: Wyvren 1.0\r\nTransfer-Encoding: chunked\r\n\r\nHTTP/1.1 200 OK\r\n"))
        << all;
    // Searching from 1 skips the status line at the start and finds the second answer, whose body
    // is then decoded as usual.
    EXPECT_EQ("/g", Decode(all.substr(all.find("HTTP/1.1", 1))).m_Body);
}

// Fifty clients each trickle a byte every 0.5 s and reconnect whenever they
// are closed; the table has 16 slots. Health checks beside them are all
// answered, and the trickling clients are what made room.
TEST_F(HttpServerTest, HealthChecksAreAnsweredBesideFiftySlowClients)
{
    wytest::LogCapture log;
    Start();
    const int SLOW = 50;
    std::atomic<bool> run(true);
    std::atomic<int> reconnects(0);
    // One thread plays all fifty clients with non-blocking sockets. Each pass sends one byte per
    // client and reconnects those that were closed, then sleeps for 0.5 s.
    std::thread slow([&]() {
        std::vector<wySocket::Socket> sockets(SLOW, wySocket::INVALID_SOCKET_HANDLE);
        const std::string head = "GET /slow HTTP/1.1\r\nX-Slow: ";
        std::vector<size_t> sent(SLOW, 0);
        while (run)
        {
            for (int i = 0; i < SLOW; ++i)
            {
                // A reference into the vector, so that New and the resets below change the stored
                // handle and the cleanup at the end sees it.
                wySocket::Socket& s = sockets[i];
                if (s != wySocket::INVALID_SOCKET_HANDLE)
                {
                    // Closed by the server: nothing to read but the end.
                    char b[64];
                    int n = 0;
                    wySocket::Result r = wySocket::Receive(s, b, sizeof(b), &n);
                    int out = 0;
                    // Spells out the start of a valid head and then lengthens the X-Slow value
                    // with 'a'. The line never ends, so the request stays incomplete for as long
                    // as the connection lives.
                    char byte = sent[i] < head.size() ? head[sent[i]] : 'a';
                    // RESULT_WOULDBLOCK means that the connection is open with nothing to read.
                    // The end of the stream, another error or a failed send counts as closed by
                    // the server.
                    if ((r == wySocket::RESULT_OK && n == 0) || (r != wySocket::RESULT_OK && r != wySocket::RESULT_WOULDBLOCK) ||
                        wySocket::Send(s, &byte, 1, &out) != wySocket::RESULT_OK)
                    {
                        wySocket::Delete(s);
                        s = wySocket::INVALID_SOCKET_HANDLE;
                        ++reconnects;
                    }
                    else
                    {
                        ++sent[i];
                    }
                }
                // Not an else branch: a client closed a moment ago connects again in the same
                // pass, which keeps the pressure on the table. If that fails, the handle stays
                // invalid and the next pass tries again.
                if (s == wySocket::INVALID_SOCKET_HANDLE)
                {
                    sent[i] = 0;
                    if (wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s) !=
                        wySocket::RESULT_OK)
                        continue;
                    if (wySocket::Connect(s, Loopback(), m_Port) != wySocket::RESULT_OK)
                    {
                        wySocket::Delete(s);
                        s = wySocket::INVALID_SOCKET_HANDLE;
                        continue;
                    }
                    // Switched only after Connect, which is thus still a blocking call. From here
                    // on a receive must not wait, or one quiet client would hold up the other 49.
                    wySocket::SetBlocking(s, false);
                }
            }
            wyTime::Sleep(500000);
        }
        // The thread closes its own sockets after the loop, so the test only has to clear run and
        // join, which can take up to one sleep of 0.5 s.
        for (wySocket::Socket s : sockets)
            if (s != wySocket::INVALID_SOCKET_HANDLE)
                wySocket::Delete(s);
    });
    // Let the slow clients fill the table first.
    wyTime::Sleep(1000000);
    int checks = 0, answered = 0;
    uint64 start = wyTime::GetTime();
    // Past the 5 s request deadline, so the slow clients go round.
    while (wyTime::GetTime() - start < 7000000)
    {
        RawClient c;
        ++checks;
        if (c.Connect(m_Port) && c.Send("GET /health HTTP/1.1\r\nConnection: close\r\n\r\n") &&
            Decode(c.ReadResponse()).m_Body == "/health")
            ++answered;
        wyTime::Sleep(200000);
    }
    run = false;
    slow.join();
    EXPECT_EQ(checks, answered);
    EXPECT_GE(checks, 10);
    // More reconnects than there are slow clients means that at least one was closed twice, so
    // places were given up again and again.
    EXPECT_GT(reconnects.load(), SLOW);
    // This warning is what a refused newcomer causes in ConnectionLimitEvictsTheLongestIdle. Its
    // absence shows that room was made for each arrival instead.
    EXPECT_FALSE(log.Contains("Out of client connections"));
}
