/*
 * Sends raw HTTP requests to a web server on loopback and checks its routing, header lookup,
 * limits and error replies. Add registers OnRequest under a prefix, with a context that names the
 * handler. Exchange sends the requests and supplies the callback that runs Update, through which
 * the server reaches OnRequest. That handler appends what it saw to m_Seen and replies with its
 * own name, so a test can check both the reply and the record. Handlers and m_AskHeaders must be
 * set before the exchange starts.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <string.h>
#include <map>
#include <string>
#include <vector>
#include <wylib/web_server.h>
#include <wytest/log_capture.h>
#include "http_test_client.h"

namespace
{
    // A web server on loopback, port 0; handlers record what they saw and
    // answer with their own name.
    class WebServerTest : public ::testing::Test
    {
    protected:
        // What one handler call saw, copied into strings so that tests can read it after the
        // request is over.
        struct Seen
        {
            std::string m_Handler;
            std::string m_Method;
            std::string m_Resource;
            std::string m_Body;
            std::map<std::string, std::string> m_Headers; // asked name -> value ("<null>" when absent)
        };

        void SetUp() override
        {
            wyWebServer::NewParams params;
            ASSERT_EQ(wyWebServer::RESULT_OK, wyWebServer::New(&params, &m_Server));
            wySocket::Address address;
            // Port 0 lets the system choose a free port, so the real number has to be asked for
            // before a client can connect.
            wyWebServer::GetName(m_Server, &address, &m_Port);
            ASSERT_NE(0, m_Port);
        }

        void TearDown() override
        {
            // The handle is still 0 when SetUp failed to create a server.
            if (m_Server)
                wyWebServer::Delete(m_Server);
        }

        // OnRequest is static, so the user pointer has to carry both the test object and the
        // handler's name.
        struct HandlerContext
        {
            WebServerTest* m_Test;
            std::string m_Name;
        };

        static void OnRequest(void* user, wyWebServer::Request* request)
        {
            HandlerContext* ctx = (HandlerContext*)user;
            Seen seen;
            seen.m_Handler = ctx->m_Name;
            seen.m_Method = request->m_Method;
            seen.m_Resource = request->m_Resource;
            for (const std::string& name : ctx->m_Test->m_AskHeaders)
            {
                const char* v = wyWebServer::GetHeader(request, name.c_str());
                // The marker keeps an absent header apart from one sent with an empty value.
                seen.m_Headers[name] = v ? v : "<null>";
            }
            // Only bodies of 1 to 4095 bytes are read, which fit the stack buffer; for other
            // lengths m_Body stays empty.
            if (request->m_ContentLength > 0 && request->m_ContentLength < 4096)
            {
                char body[4096];
                uint32 received = 0;
                wyWebServer::Receive(request, body, request->m_ContentLength, &received);
                // The buffer has no terminating NUL, so the received count sets the length.
                seen.m_Body.assign(body, received);
            }
            ctx->m_Test->m_Seen.push_back(seen);
            wyWebServer::Send(request, ctx->m_Name.data(), (uint32)ctx->m_Name.size());
        }

        wyWebServer::Result Add(const char* prefix)
        {
            // The name is the full prefix passed in, even where the server stores a shorter one.
            // The context is kept when AddHandler refuses the prefix too, and the destructor frees
            // it.
            m_Contexts.push_back(new HandlerContext{this, prefix});
            wyWebServer::HandlerParams params;
            params.m_Userdata = m_Contexts.back();
            params.m_Handler = OnRequest;
            return wyWebServer::AddHandler(m_Server, prefix, &params);
        }

        std::vector<wytest::HttpReply> Exchange(const std::vector<std::string>& requests)
        {
            // The server does its work only inside Update, so it has to be called while the client
            // waits for its replies.
            return wytest::HttpExchangeWhile([this]() { EXPECT_EQ(wyWebServer::RESULT_OK, wyWebServer::Update(m_Server)); },
                                             wytest::LoopbackAddress(), m_Port, requests);
        }

        // The handler name that served a GET of path.
        std::string Route(const std::string& path)
        {
            // Any outcome other than a complete 200 reply comes back as a marker or as the status
            // line, so a failed comparison shows what happened instead.
            std::vector<wytest::HttpReply> r = Exchange({"GET " + path + " HTTP/1.1\r\n\r\n"});
            if (r.size() != 1 || !r[0].m_Complete)
                return "<no reply>";
            if (r[0].m_StatusLine != "HTTP/1.1 200 OK")
                return r[0].m_StatusLine;
            return r[0].m_Body;
        }

        // Runs after TearDown, so the contexts outlive the server that holds pointers to them.
        ~WebServerTest() override
        {
            for (HandlerContext* c : m_Contexts)
                delete c;
        }

        wyWebServer::HServer m_Server = 0;
        uint16 m_Port = 0;
        // Holds pointers, not objects, so that the address given to the server as user data stays
        // valid when the vector grows.
        std::vector<HandlerContext*> m_Contexts;
        // Header names that OnRequest looks up in every request.
        std::vector<std::string> m_AskHeaders;
        // One entry per handler call, in the order served; a request answered with 404 adds none.
        std::vector<Seen> m_Seen;
    };
}

TEST(WebServer, DefaultsListenOnLoopback)
{
    wyWebServer::NewParams params;
    EXPECT_EQ(0, params.m_Port);
    EXPECT_EQ(16, params.m_MaxConnections);
    EXPECT_EQ(60, params.m_ConnectionTimeout);
    EXPECT_EQ(wySocket::DOMAIN_IPV4, params.m_Address.m_family);
    // The IPv4 address is in the last word of m_address, in network byte order.
    EXPECT_EQ(htonl(INADDR_LOOPBACK), params.m_Address.m_address[3]);

    // A zeroed record still listens on loopback; "0.0.0.0" opens it.
    struct Case
    {
        wySocket::Address m_Address;
        uint32 m_Expected;
    };
    wySocket::Address any;
    // Setting the family is what tells this address from the default one in the other case: with
    // it, zero means every interface; without it, the server falls back to loopback.
    any.m_family = wySocket::DOMAIN_IPV4;
    Case cases[] = {{wySocket::Address(), htonl(INADDR_LOOPBACK)}, {any, htonl(INADDR_ANY)}};
    for (const Case& c : cases)
    {
        // Wipes the defaults set by the constructor, so the connection limit has to be given again
        // below.
        memset((void*)&params, 0, sizeof(params));
        params.m_MaxConnections = 4;
        params.m_Address = c.m_Address;
        wyWebServer::HServer server = 0;
        ASSERT_EQ(wyWebServer::RESULT_OK, wyWebServer::New(&params, &server));
        wySocket::Address address;
        uint16 port = 0;
        wyWebServer::GetName(server, &address, &port);
        EXPECT_NE(0, port);
        EXPECT_EQ(wySocket::DOMAIN_IPV4, address.m_family);
        EXPECT_EQ(c.m_Expected, address.m_address[3]);
        wyWebServer::Delete(server);
    }
}

TEST(WebServer, BusyPortFailsWithoutServer)
{
    wyWebServer::NewParams params;
    // second starts as a non-null value so that the check below proves a failed New clears the
    // handle.
    wyWebServer::HServer first = 0, second = (wyWebServer::HServer)1;
    ASSERT_EQ(wyWebServer::RESULT_OK, wyWebServer::New(&params, &first));
    wySocket::Address address;
    // Writes the port that first was given straight into params, so the next New asks for a port
    // already in use.
    wyWebServer::GetName(first, &address, &params.m_Port);
    EXPECT_EQ(wyWebServer::RESULT_SOCKET_ERROR, wyWebServer::New(&params, &second));
    EXPECT_EQ(nullptr, second);
    wyWebServer::Delete(first);
}

TEST_F(WebServerTest, FirstRegisteredPrefixWinsAndRemoveMovesTheLast)
{
    ASSERT_EQ(wyWebServer::RESULT_OK, Add("/"));
    ASSERT_EQ(wyWebServer::RESULT_OK, Add("/post"));
    // Only an identical prefix is refused; "/" and "/post" overlap and may both be registered.
    EXPECT_EQ(wyWebServer::RESULT_HANDLER_ALREADY_REGISTERED, Add("/post"));
    // Both prefixes match this path, and "/" is asked first although "/post" is longer.
    EXPECT_EQ("/", Route("/post"));

    EXPECT_EQ(wyWebServer::RESULT_OK, wyWebServer::RemoveHandler(m_Server, "/"));
    EXPECT_EQ(wyWebServer::RESULT_HANDLER_NOT_REGISTERED, wyWebServer::RemoveHandler(m_Server, "/"));
    EXPECT_EQ(wyWebServer::RESULT_HANDLER_NOT_REGISTERED, wyWebServer::RemoveHandler(m_Server, "/never"));
    EXPECT_EQ("/post", Route("/post/data"));
    // "/post" is not a prefix of "/", so with the "/" handler gone nothing matches.
    EXPECT_EQ("HTTP/1.1 404 Not Found", Route("/"));

    // Three handlers that all match "/xyz": removing the first puts the
    // third in its place, so the third is now asked before the second.
    ASSERT_EQ(wyWebServer::RESULT_OK, wyWebServer::RemoveHandler(m_Server, "/post"));
    ASSERT_EQ(wyWebServer::RESULT_OK, Add("/x"));
    ASSERT_EQ(wyWebServer::RESULT_OK, Add("/"));
    ASSERT_EQ(wyWebServer::RESULT_OK, Add("/xy"));
    // The order is now "/x", "/", "/xy", and the first match wins.
    EXPECT_EQ("/x", Route("/xyz"));
    ASSERT_EQ(wyWebServer::RESULT_OK, wyWebServer::RemoveHandler(m_Server, "/x"));
    EXPECT_EQ("/xy", Route("/xyz"));
    // The order is now "/xy", "/": this path fails the first and falls through to the second.
    EXPECT_EQ("/", Route("/abc"));
}

TEST_F(WebServerTest, LongPrefixesAreCutTo63Characters)
{
    // 81 characters with the slash, so the last 18 are cut.
    std::string long_prefix = "/" + std::string(80, 'p');
    ASSERT_EQ(wyWebServer::RESULT_OK, Add(long_prefix.c_str()));
    // The stored prefix is the first 63 characters, so any text that begins
    // with them is the same prefix.
    EXPECT_EQ(wyWebServer::RESULT_HANDLER_ALREADY_REGISTERED, Add((long_prefix.substr(0, 63) + "zz").c_str()));
    // A path of just the 63 stored characters is enough to match. The reply is still the full 81
    // characters, because it comes from the context and not from the server's table.
    EXPECT_EQ(long_prefix, Route(long_prefix.substr(0, 63)));
    EXPECT_EQ(wyWebServer::RESULT_OK, wyWebServer::RemoveHandler(m_Server, long_prefix.substr(0, 63).c_str()));
}

TEST_F(WebServerTest, UnmatchedPathIs404WithItsName)
{
    ASSERT_EQ(wyWebServer::RESULT_OK, Add("/post"));
    std::vector<wytest::HttpReply> r = Exchange({"GET /nothing HTTP/1.1\r\n\r\n"});
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("HTTP/1.1 404 Not Found", r[0].m_StatusLine);
    EXPECT_EQ("Resource '/nothing' not found", r[0].m_Body);
    // The server writes the 404 itself, without calling a handler.
    EXPECT_TRUE(m_Seen.empty());
}

TEST_F(WebServerTest, HeadersInAnyCaseOfTheRequestBeingServed)
{
    ASSERT_EQ(wyWebServer::RESULT_OK, Add("/"));
    // OnRequest records each spelling under its own key, so every lookup is checked separately.
    // The same list is asked of both requests.
    m_AskHeaders = {"Content-Length", "content-length", "CONTENT-LENGTH", "X-Twice", "X-Only-First", "x-only-first"};
    std::vector<wytest::HttpReply> r = Exchange({
        "POST /post HTTP/1.1\r\nContent-Length: 5\r\nX-Twice: one\r\nx-twice: two\r\nX-Only-First: yes\r\n\r\nhello",
        "GET /again HTTP/1.1\r\n\r\n",
    });
    ASSERT_EQ(2u, r.size());
    ASSERT_EQ(2u, m_Seen.size());
    EXPECT_EQ("POST", m_Seen[0].m_Method);
    EXPECT_EQ("/post", m_Seen[0].m_Resource);
    EXPECT_EQ("hello", m_Seen[0].m_Body);
    EXPECT_EQ("5", m_Seen[0].m_Headers["Content-Length"]);
    // Header names have no case: any spelling finds the value, and a name
    // sent twice in two spellings keeps the later value.
    EXPECT_EQ("5", m_Seen[0].m_Headers["content-length"]);
    EXPECT_EQ("5", m_Seen[0].m_Headers["CONTENT-LENGTH"]);
    EXPECT_EQ("two", m_Seen[0].m_Headers["X-Twice"]);
    EXPECT_EQ("yes", m_Seen[0].m_Headers["X-Only-First"]);
    EXPECT_EQ("yes", m_Seen[0].m_Headers["x-only-first"]);
    // The second request on the same connection sees none of the first's headers.
    EXPECT_EQ("<null>", m_Seen[1].m_Headers["X-Only-First"]);
    EXPECT_EQ("<null>", m_Seen[1].m_Headers["Content-Length"]);
}

TEST_F(WebServerTest, HeaderStoreOverflowDropsWhatNoLongerFits)
{
    ASSERT_EQ(wyWebServer::RESULT_OK, Add("/"));
    // 40 small headers (more than the table's first 32 entries) and then
    // three 400-byte values: with their NULs the store holds two of those.
    std::string request = "GET / HTTP/1.1\r\n";
    // Each value is the header's own number, so a mix-up shows. H1 and H10 begin alike, so
    // matching only part of a name would also be caught.
    for (int i = 0; i < 40; ++i)
    {
        std::string name = "H" + std::to_string(i);
        m_AskHeaders.push_back(name);
        request += name + ": " + std::to_string(i) + "\r\n";
    }
    for (int i = 0; i < 3; ++i)
    {
        std::string name = "Big" + std::to_string(i);
        m_AskHeaders.push_back(name);
        request += name + ": " + std::string(400, (char)('a' + i)) + "\r\n";
    }
    request += "\r\n";

    // Has to exist before the exchange, during which the warning is logged.
    wytest::LogCapture log;
    std::vector<wytest::HttpReply> r = Exchange({request});
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("HTTP/1.1 200 OK", r[0].m_StatusLine);
    ASSERT_EQ(1u, m_Seen.size());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(std::to_string(i), m_Seen[0].m_Headers["H" + std::to_string(i)]);
    EXPECT_EQ(std::string(400, 'a'), m_Seen[0].m_Headers["Big0"]);
    EXPECT_EQ(std::string(400, 'b'), m_Seen[0].m_Headers["Big1"]);
    // The header that does not fit is dropped and reads as absent, while the request is still
    // served with 200 and the earlier headers stay intact.
    EXPECT_EQ("<null>", m_Seen[0].m_Headers["Big2"]);
    int warnings = 0;
    // Compares whole lines, newline included; one dropped header must give exactly one warning.
    for (const std::string& line : log.Lines())
        warnings += line == "WARNING:WYLIB: Unable to store http-header. Out of resources\n";
    EXPECT_EQ(1, warnings);
}
