/*
 * Drives wyHttpClient against scripted local servers that record the requests they receive and
 * send canned answers, cut into pieces, stalled or closed early where a test needs it. The fixture
 * makes the clients, and their callbacks log into one Collected object that the tests compare with
 * what the script sent. It also opens a disk cache on demand, so a test can look at the entries
 * and files a request leaves behind. Connections come from a pool shared by the whole process,
 * which SetUp replaces before each fixture test; the connection counts show whether one was reused
 * or dropped. The later tests feed in malformed answers and requests that must not be sent.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include <wylib/http_cache.h>
#include <wylib/http_client.h>
#include <wylib/time.h>
#include <wytest/files.h>
#include <wytest/log_capture.h>

#include <wytest_net/http_test_server.h>
#include <wytest_net/tls_test_util.h>

using wytest::HttpResponse;
using wytest::ScriptReply;
using wytest::ScriptServer;
using wytest::SeenRequest;

namespace
{
    // What the callbacks saw: "<null>" for the (NULL, 0) call after a head,
    // "" for a 0-byte call, else the bytes of the piece.
    struct Collected
    {
        // Grows over all requests of a test, so tests clear it before a request whose body they
        // compare.
        std::vector<std::string> m_Events;
        // One status for each event, pushed in step with m_Events. A test that clears only the
        // events still has the older statuses in front, so front() needs a clear of its own first.
        std::vector<int> m_Statuses;
        // Holds "key=value|" for each header in the order of arrival, over all requests so far.
        std::string m_Headers;
        std::string m_PostBody;
        // Written into the head of each request by OnWriteHeaders until a test clears them.
        std::vector<std::pair<std::string, std::string>> m_ExtraHeaders;
        // What OnWriteHeaders returns: 0 lets the client go on with its own header lines. The test
        // that ends the head itself returns 1.
        int m_WriteHeadersReturn = 0;
        bool m_WriteBlankLine = false;
        // What WriteHeader returned for each line, in order: 0 for a line that was taken, -1 for a
        // refused one.
        std::vector<int> m_WriteHeaderResults;

        // Joins the pieces and leaves out the "<null>" markers. Pieces of 0 bytes add nothing, so
        // how the body was split doesn't matter.
        std::string Body() const
        {
            std::string body;
            for (const std::string& e : m_Events)
                if (e != "<null>")
                    body += e;
            return body;
        }
    };

    void OnContent(wyHttpClient::Response*, void* user_data, int status, const void* data, uint32 size)
    {
        Collected* c = (Collected*)user_data;
        // Both kinds of empty call have size 0, so the pointer tells them apart: NULL follows a
        // head, and a non-null pointer with 0 bytes marks the end of the body.
        if (!data && size == 0)
            c->m_Events.push_back("<null>");
        else
            c->m_Events.push_back(std::string((const char*)data, size));
        c->m_Statuses.push_back(status);
    }

    void OnHeader(wyHttpClient::Response*, void* user_data, int, const char* key, const char* value)
    {
        ((Collected*)user_data)->m_Headers += std::string(key) + "=" + value + "|";
    }

    // Takes the length from the same string that OnWrite sends, so the announced Content-Length
    // and the body agree.
    uint32 OnLength(wyHttpClient::Response*, void* user_data)
    {
        return (uint32)((Collected*)user_data)->m_PostBody.size();
    }

    int OnWrite(wyHttpClient::Response* r, void* user_data)
    {
        const std::string& body = ((Collected*)user_data)->m_PostBody;
        return wyHttpClient::Write(r, body.data(), (uint32)body.size());
    }

    // Goes on to the next line even after a refused one, so that m_WriteHeaderResults shows what
    // happens to the lines that follow. The optional blank line ends the request head, after which
    // no further header can be added.
    int OnWriteHeaders(wyHttpClient::Response* r, void* user_data)
    {
        Collected* c = (Collected*)user_data;
        for (const auto& h : c->m_ExtraHeaders)
            c->m_WriteHeaderResults.push_back(wyHttpClient::WriteHeader(r, h.first.c_str(), h.second.c_str()));
        if (c->m_WriteBlankLine)
            wyHttpClient::Write(r, "\r\n", 2);
        return c->m_WriteHeadersReturn;
    }

    // A fresh shared pool that also trusts the test CA.
    void ResetPool()
    {
        wyConnectionPool::Params params;
        std::string ca = wytest::GetTestCertificates().Path("ca.crt");
        // Static, so that the pointer given to the pool remains valid after this function returns.
        static std::string s_CA;
        s_CA = ca;
        params.m_ExtraCAFile = s_CA.c_str();
        wyHttpClient::SetConnectionPoolParams(&params);
    }

    // The parameter picks TLS (true) or plain HTTP (false) for server, client and cache key alike.
    // Clients of one test share m_Collected and, where they use one, the cache.
    class HttpClientTest : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(wytest::GetTestCertificates().m_Ok);
            ResetPool();
            m_CacheDir = wytest::MakeTempDir("httpcache");
            ASSERT_FALSE(m_CacheDir.empty());
        }

        // Clients go first, because they were given the cache pointer; then the cache is closed,
        // and only then is its directory removed. The servers are locals of the test body and are
        // already gone by now.
        void TearDown() override
        {
            for (wyHttpClient::Client* c : m_Clients)
                wyHttpClient::Delete(c);
            if (m_Cache)
                wyHttpCache::Close(m_Cache);
            wytest::RemoveTree(m_CacheDir);
        }

        // Opens the cache on the first call and returns the same handle from then on. A test can
        // therefore inspect the cache that its clients are using, and a test that never asks for
        // one leaves m_Cache null.
        wyHttpCache::Cache* Cache()
        {
            if (!m_Cache)
            {
                wyHttpCache::NewParams params;
                params.m_Path = m_CacheDir.c_str();
                EXPECT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::Open(&params, &m_Cache));
            }
            return m_Cache;
        }

        // Wires the callbacks to m_Collected and connects to the port the server got. The fixture
        // keeps the client and deletes it in TearDown, so tests must not delete it themselves.
        wyHttpClient::Client* MakeClient(ScriptServer& server, bool with_cache = false)
        {
            EXPECT_TRUE(server.Ok());
            wyHttpClient::NewParams params;
            params.m_Userdata = &m_Collected;
            params.m_HttpContent = OnContent;
            params.m_HttpHeader = OnHeader;
            params.m_HttpSendContentLength = OnLength;
            params.m_HttpWrite = OnWrite;
            params.m_HttpWriteHeaders = OnWriteHeaders;
            params.m_HttpCache = with_cache ? Cache() : 0;
            wyHttpClient::Client* c = wyHttpClient::New(&params, "localhost", server.Port(), GetParam());
            EXPECT_NE(nullptr, c);
            m_Clients.push_back(c);
            return c;
        }

        std::string Uri(ScriptServer& server, const char* path)
        {
            return std::string(GetParam() ? "https" : "http") + "://localhost:" + std::to_string(server.Port()) + "/" +
                   path;
        }

        // The counters add up over the client's lifetime, so the expected values include the
        // earlier requests of the same test.
        wyHttpClient::Statistics Stats(wyHttpClient::Client* c)
        {
            wyHttpClient::Statistics s;
            wyHttpClient::GetStatistics(c, &s);
            return s;
        }

        Collected m_Collected;
        std::string m_CacheDir;
        wyHttpCache::Cache* m_Cache = nullptr;
        std::vector<wyHttpClient::Client*> m_Clients;
    };
}

TEST(HttpClientParams, Defaults)
{
    wyHttpClient::NewParams params;
    EXPECT_EQ(nullptr, params.m_Userdata);
    EXPECT_NE(nullptr, params.m_HttpContent);
    EXPECT_EQ(nullptr, params.m_HttpHeader);
    EXPECT_EQ(nullptr, params.m_HttpSendContentLength);
    EXPECT_EQ(nullptr, params.m_HttpWrite);
    EXPECT_EQ(nullptr, params.m_HttpWriteHeaders);
    EXPECT_EQ(nullptr, params.m_HttpCache);
    int user = 0;
    params.m_Userdata = &user;
    // Setting the defaults must leave the user data the caller has already stored.
    wyHttpClient::SetDefaultParams(&params);
    EXPECT_EQ(&user, params.m_Userdata);
}

TEST(HttpClientParams, OptionsAndUnknownHost)
{
    wyHttpClient::NewParams params;
    // An unknown host already fails in New. A client for port 1 is created all the same, so a
    // non-null client doesn't mean that a server is there.
    EXPECT_EQ(nullptr, wyHttpClient::New(&params, "no-such-host.invalid", 80));
    wyHttpClient::Client* c = wyHttpClient::New(&params, "localhost", 1);
    ASSERT_NE(nullptr, c);
    // At least one attempt is needed, so 0 is refused, as is an option number the client doesn't
    // know.
    EXPECT_EQ(wyHttpClient::RESULT_INVAL_ERROR, wyHttpClient::SetOptionInt(c, wyHttpClient::OPTION_MAX_GET_RETRIES, 0));
    EXPECT_EQ(wyHttpClient::RESULT_INVAL_ERROR, wyHttpClient::SetOptionInt(c, (wyHttpClient::Option)7, 1));
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::SetOptionInt(c, wyHttpClient::OPTION_MAX_GET_RETRIES, 3));
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::SetOptionInt(c, wyHttpClient::OPTION_REQUEST_TIMEOUT, 1000));
    EXPECT_EQ(nullptr, wyHttpClient::GetHttpCache(c));
    wyHttpClient::Delete(c);
}

TEST_P(HttpClientTest, LengthBodiesKeepTheConnectionAlive)
{
    ScriptServer server(GetParam(), [](const SeenRequest& req) {
        if (req.Path() == "/empty")
            return ScriptReply(HttpResponse("200 OK", ""));
        return ScriptReply(HttpResponse("200 OK", "hello", "X-A: 1\r\n"));
    });
    wyHttpClient::Client* c = MakeClient(server);
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/empty"));
    // An empty body still makes two calls: one with NULL after the head, then one with 0 bytes for
    // the end.
    EXPECT_EQ((std::vector<std::string>{"<null>", ""}), m_Collected.m_Events);
    m_Collected.m_Events.clear();
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/x"));
    EXPECT_EQ("hello", m_Collected.Body());
    EXPECT_EQ("<null>", m_Collected.m_Events.front());
    // The log covers both requests: the first Content-Length=0 belongs to /empty, and the rest to
    // /x.
    EXPECT_EQ("Content-Length=0|X-A=1|Content-Length=5|", m_Collected.m_Headers);
    EXPECT_EQ(1, server.Connections());
    // The request head: the method line, Host and nothing else.
    std::vector<SeenRequest> seen = server.Requests();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("GET /x HTTP/1.1\r\nHost: localhost\r\n\r\n", seen[1].m_Head);
    EXPECT_EQ(2u, Stats(c).m_Responses);
}

TEST_P(HttpClientTest, ChunkedBodySplitAcrossReads)
{
    ScriptServer server(GetParam(), [](const SeenRequest&) {
        ScriptReply reply;
        // The first chunk, "hello", is cut after "hel". The second has size 6 for " world", with
        // the space counted, carries an extension that must be ignored, and is cut after " wor".
        // The chunk of size 0 ends the body.
        reply.m_Pieces = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6;ext=1\r\n wor",
                          "ld\r\n0\r\n\r\n"};
        return reply;
    });
    wyHttpClient::Client* c = MakeClient(server);
    // The second round would go wrong if a byte of the first answer, such as the final blank line,
    // were left unread on the connection.
    for (int i = 0; i < 2; ++i)
    {
        m_Collected.m_Events.clear();
        EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/c"));
        EXPECT_EQ("hello world", m_Collected.Body());
        EXPECT_EQ("", m_Collected.m_Events.back());
    }
    // The whole body was consumed, so the connection was reused.
    EXPECT_EQ(1, server.Connections());
}

TEST_P(HttpClientTest, Http10WithoutLengthReadsToCloseAndDropsTheConnection)
{
    ScriptServer server(GetParam(), [](const SeenRequest&) {
        // With neither a length nor chunks, only the close marks the end of the body, so both
        // pieces have to be joined until then.
        ScriptReply reply("HTTP/1.0 200 OK\r\n\r\nuntil ", ScriptReply::THEN_CLOSE);
        reply.m_Pieces.push_back("the end");
        return reply;
    });
    wyHttpClient::Client* c = MakeClient(server);
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/a"));
    EXPECT_EQ("until the end", m_Collected.Body());
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/a"));
    EXPECT_EQ(2, server.Connections());
    // The first connection was dropped after use, so the second request simply dials a new one. A
    // reconnection is counted when a kept connection turns out to be dead, which isn't the case
    // here.
    EXPECT_EQ(0u, Stats(c).m_Reconnections);
}

TEST_P(HttpClientTest, OtherStatusesAndShortBodies)
{
    ScriptServer server(GetParam(), [](const SeenRequest& req) {
        if (req.Path() == "/missing")
            return ScriptReply(HttpResponse("404 Not Found", "nope"));
        if (req.Path() == "/short")
            return ScriptReply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", ScriptReply::THEN_CLOSE);
        if (req.Path() == "/304len")
            return ScriptReply("HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\nabc");
        return ScriptReply("HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n");
    });
    wyHttpClient::Client* c = MakeClient(server);
    wytest::LogCapture log;
    EXPECT_EQ(wyHttpClient::RESULT_NOT_200_OK, wyHttpClient::Get(c, "/missing"));
    // The body and status of an error answer still reach the callback, though the result is not
    // RESULT_OK.
    EXPECT_EQ("nope", m_Collected.Body());
    EXPECT_EQ(404, m_Collected.m_Statuses.back());
    // The head promises 10 bytes and the server closes after 5.
    EXPECT_EQ(wyHttpClient::RESULT_PARTIAL_CONTENT, wyHttpClient::Get(c, "/short"));
    // A 304 has no body, so a length of 3 contradicts the status and the answer is refused.
    EXPECT_EQ(wyHttpClient::RESULT_INVALID_RESPONSE, wyHttpClient::Get(c, "/304len"));
    EXPECT_TRUE(log.Contains("Unexpected Content-Length: 3 for NOT MODIFIED response (304)"));
    // A status line without a reason word.
    EXPECT_EQ(wyHttpClient::RESULT_HTTP_HEADERS_ERROR, wyHttpClient::Get(c, "/noreason"));
}

TEST_P(HttpClientTest, HeadLargerThanTheBufferIsRefused)
{
    ScriptServer server(GetParam(), [](const SeenRequest&) {
        // The answer is well formed apart from its size: the X-Big value alone has 70000
        // characters.
        return ScriptReply("HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'b') + "\r\n\r\n");
    });
    wyHttpClient::Client* c = MakeClient(server);
    EXPECT_EQ(wyHttpClient::RESULT_HTTP_HEADERS_ERROR, wyHttpClient::Get(c, "/"));
}

TEST_P(HttpClientTest, EndOfStreamBeforeTheHead)
{
    ScriptServer server(GetParam(),
                        [](const SeenRequest&) { return ScriptReply("HTTP/1.1 200 OK\r\n", ScriptReply::THEN_CLOSE); });
    wyHttpClient::Client* c = MakeClient(server);
    wytest::LogCapture log;
    EXPECT_EQ(wyHttpClient::RESULT_UNEXPECTED_EOF, wyHttpClient::Get(c, "/"));
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Unexpected eof for socket connection."));
}

TEST_P(HttpClientTest, StaleKeptAliveConnectionIsRedialledOnce)
{
    // Every answer claims keep-alive, then the server closes.
    ScriptServer server(GetParam(), [](const SeenRequest&) {
        return ScriptReply(HttpResponse("200 OK", "fresh"), ScriptReply::THEN_CLOSE);
    });
    wyHttpClient::Client* c = MakeClient(server);
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/a"));
    // Gives the server's close time to arrive, so that the next request starts on a kept
    // connection that is already dead.
    wyTime::Sleep(50000);
    m_Collected.m_Events.clear();
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/a"));
    EXPECT_EQ("fresh", m_Collected.Body());
    wyHttpClient::Statistics s = Stats(c);
    EXPECT_EQ(1u, s.m_Reconnections);
    // Two Gets, yet three responses: the attempt on the dead connection is counted along with the
    // two that were answered.
    EXPECT_EQ(3u, s.m_Responses);
    EXPECT_EQ(2, server.Connections());
}

TEST_P(HttpClientTest, StallMidBodyTimesOutAndTheNextRequestGetsAFreshConnection)
{
    ScriptServer server(GetParam(), [](const SeenRequest& req) {
        // Only the first connection stalls, after 10 of the 100 bytes. Its ETag makes the answer
        // one that would be cached if it were complete.
        if (req.m_Connection == 0)
            return ScriptReply("HTTP/1.1 200 OK\r\nETag: \"s\"\r\nContent-Length: 100\r\n\r\n0123456789",
                               ScriptReply::THEN_STALL);
        return ScriptReply(HttpResponse("200 OK", "right body"));
    });
    wyHttpClient::Client* c = MakeClient(server, true);
    ASSERT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::SetOptionInt(c, wyHttpClient::OPTION_REQUEST_TIMEOUT, 200000));
    uint64 start = wyTime::GetTime();
    EXPECT_EQ(wyHttpClient::RESULT_SOCKET_ERROR, wyHttpClient::Get(c, "/s"));
    // Times are in microseconds. The bound of 3 seconds is far above the limit of 200000, so a
    // slow machine passes while a request that ignores its limit does not.
    EXPECT_LT(wyTime::GetTime() - start, 3000000u);
    // The part of the body that arrived is not kept as the cached content.
    wyHttpCache::EntryInfo info;
    EXPECT_EQ(wyHttpCache::RESULT_NO_ENTRY, wyHttpCache::GetInfo(Cache(), Uri(server, "/s").c_str(), &info));
    struct stat st;
    // A stat that fails means that no temporary file is left in the cache directory.
    EXPECT_NE(0, stat((m_CacheDir + "/temp0000").c_str(), &st));
    m_Collected.m_Events.clear();
    // The fresh connection's TLS handshake can take longer than the short limit
    // under ThreadSanitizer on a busy machine.
    ASSERT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::SetOptionInt(c, wyHttpClient::OPTION_REQUEST_TIMEOUT, 10000000));
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/s"));
    EXPECT_EQ("right body", m_Collected.Body());
    // A second connection shows that the stalled one wasn't used again. On that one, the missing
    // 90 bytes of the old body could have been taken for the start of the next answer.
    EXPECT_EQ(2, server.Connections());
    // Had the partial answer left an entry, its ETag "s" would have been sent here.
    EXPECT_EQ("", server.Requests().back().Header("If-None-Match"));
}

TEST_P(HttpClientTest, PostSendsLengthAndBodyPutSendsNeither)
{
    ScriptServer server(GetParam(), [](const SeenRequest&) { return ScriptReply(HttpResponse("200 OK", "ok")); });
    wyHttpClient::Client* c = MakeClient(server);
    m_Collected.m_PostBody = "a=1&b=2";
    m_Collected.m_ExtraHeaders = {{"X-Token", "t"}};
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Post(c, "/p"));
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Request(c, "PUT", "/p"));
    std::vector<SeenRequest> seen = server.Requests();
    ASSERT_EQ(2u, seen.size());
    // The lines from the callback come after Host and before the Content-Length, which is 7 for
    // "a=1&b=2".
    EXPECT_EQ("POST /p HTTP/1.1\r\nHost: localhost\r\nX-Token: t\r\nContent-Length: 7\r\n\r\n", seen[0].m_Head);
    EXPECT_EQ("a=1&b=2", seen[0].m_Body);
    // The length and write callbacks are set for this request too, but they are used for the POST
    // and not for the PUT.
    EXPECT_EQ("PUT /p HTTP/1.1\r\nHost: localhost\r\nX-Token: t\r\n\r\n", seen[1].m_Head);
    EXPECT_EQ(1, server.Connections());
}

TEST_P(HttpClientTest, RevalidationServesTheCacheOn304)
{
    std::string etag = "\"v1\"";
    // The tag is captured by reference, so the test can change what the server considers current
    // between two requests.
    ScriptServer server(GetParam(), [&etag](const SeenRequest& req) {
        if (req.Header("If-None-Match") == etag)
            return ScriptReply("HTTP/1.1 304 Not Modified\r\n\r\n");
        // No space after the colon: the whole value is the ETag.
        return ScriptReply(HttpResponse("200 OK", "content of " + etag, "ETag:" + etag + "\r\n"));
    });
    wyHttpClient::Client* c = MakeClient(server, true);
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/r"));
    m_Collected.m_Events.clear();
    m_Collected.m_Statuses.clear();
    // RESULT_NOT_200_OK is the expected result when the content comes from the cache, so callers
    // can't treat it as a failure without looking at the status. The callback gets the stored body
    // with status 304.
    EXPECT_EQ(wyHttpClient::RESULT_NOT_200_OK, wyHttpClient::Get(c, "/r"));
    EXPECT_EQ("\"v1\"", server.Requests().back().Header("If-None-Match"));
    EXPECT_EQ("content of \"v1\"", m_Collected.Body());
    EXPECT_EQ("", m_Collected.m_Events.back());
    EXPECT_EQ(304, m_Collected.m_Statuses.front());
    // Counts the answers that were served from the cache after the server confirmed them.
    EXPECT_EQ(1u, Stats(c).m_CachedVerified);
    wyHttpCache::EntryInfo info;
    ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::GetInfo(Cache(), Uri(server, "/r").c_str(), &info));
    EXPECT_TRUE(info.m_Verified);

    // A changed ETag replaces the content.
    etag = "\"v2\"";
    m_Collected.m_Events.clear();
    // The client still sends "v1", which no longer matches, so it gets a 200 with the new body.
    // That body takes the old entry's place, as the next request shows by sending "v2".
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/r"));
    EXPECT_EQ("content of \"v2\"", m_Collected.Body());
    m_Collected.m_Events.clear();
    EXPECT_EQ(wyHttpClient::RESULT_NOT_200_OK, wyHttpClient::Get(c, "/r"));
    EXPECT_EQ("\"v2\"", server.Requests().back().Header("If-None-Match"));
    EXPECT_EQ("content of \"v2\"", m_Collected.Body());

}

TEST_P(HttpClientTest, NotModifiedWithoutAnEntryOrWithAnotherETag)
{
    ScriptServer server(GetParam(), [](const SeenRequest& req) {
        // The first request gets tag "a" and is cached. The revalidation is answered with a 304
        // that names tag "b", so it can't be about the stored content.
        if (req.Header("If-None-Match").empty())
            return ScriptReply(HttpResponse("200 OK", "x", "ETag: \"a\"\r\n"));
        return ScriptReply("HTTP/1.1 304 Not Modified\r\nETag: \"b\"\r\n\r\n");
    });
    wytest::LogCapture log;
    ScriptServer always304(GetParam(), [](const SeenRequest&) {
        return ScriptReply("HTTP/1.1 304 Not Modified\r\n\r\n");
    });
    // A 304 is an error whenever there is nothing it can refer to: first for a client without a
    // cache, then for one whose cache has no entry for the URI.
    wyHttpClient::Client* no_cache = MakeClient(always304, false);
    EXPECT_EQ(wyHttpClient::RESULT_IO_ERROR, wyHttpClient::Get(no_cache, "/n"));
    EXPECT_TRUE(log.Contains("FATAL:WYLIB: Got HTTP response NOT MODIFIED (304) but no cache present. Server error?"));
    wyHttpClient::Client* cached = MakeClient(always304, true);
    EXPECT_EQ(wyHttpClient::RESULT_IO_ERROR, wyHttpClient::Get(cached, "/n"));
    EXPECT_TRUE(log.Contains("FATAL:WYLIB: Got HTTP response NOT MODIFIED (304) but no ETag present. Server error?"));

    wyHttpClient::Client* c = MakeClient(server, true);
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/m"));
    EXPECT_EQ(wyHttpClient::RESULT_IO_ERROR, wyHttpClient::Get(c, "/m"));
    EXPECT_TRUE(log.Contains("FATAL:WYLIB: ETag mismatch (\"a\" vs \"b\")"));
}

namespace
{
    // The content file of an entry: "<2 hex digits>/<14 hex digits>" of its identifier.
    std::string ContentFile(const std::string& dir, uint64 identifier)
    {
        // Sixteen digits and the terminating null. The zero padding keeps the split fixed:
        // 0x0123456789abcdef gives dir/01/23456789abcdef.
        char hex[17];
        snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)identifier);
        return dir + "/" + std::string(hex, 2) + "/" + std::string(hex + 2);
    }

    // A flipped bit and a replaced file keep the size, so checking the length alone would not
    // notice them. The truncated, empty and longer files change it, and the missing one leaves
    // nothing to read.
    enum Damage
    {
        DAMAGE_FLIPPED_BIT,
        DAMAGE_TRUNCATED,
        DAMAGE_EMPTY,
        DAMAGE_LONGER,
        DAMAGE_REPLACED,
        DAMAGE_MISSING,
    };
}

// Cached content is checked whole before any of it is served: damaged or
// missing content is dropped and fetched again, whether it was to be served
// on a 304 (ETag) or unasked (max-age), and no damaged byte reaches the
// content callback.
TEST_P(HttpClientTest, DamagedCacheContentIsFetchedAgain)
{
    ScriptServer server(GetParam(), [](const SeenRequest& req) {
        const std::string body = "the content of " + req.Path() + std::string(3000, '.');
        // Paths under /e/ carry an ETag and are revalidated; the others carry a max-age and are
        // served without asking. The body contains the path, so one entry's content can't pass for
        // another's.
        if (req.Path().compare(0, 3, "/e/") == 0)
        {
            if (req.Header("If-None-Match") == "\"t\"")
                return ScriptReply("HTTP/1.1 304 Not Modified\r\n\r\n");
            return ScriptReply(HttpResponse("200 OK", body, "ETag: \"t\"\r\n"));
        }
        return ScriptReply(HttpResponse("200 OK", body, "Cache-Control: max-age=60\r\n"));
    });
    wyHttpClient::Client* c = MakeClient(server, true);
    struct Case
    {
        const char* name;
        Damage damage;
    } cases[] = {
        {"flipped", DAMAGE_FLIPPED_BIT}, {"truncated", DAMAGE_TRUNCATED}, {"empty", DAMAGE_EMPTY},
        {"longer", DAMAGE_LONGER},       {"replaced", DAMAGE_REPLACED},   {"missing", DAMAGE_MISSING},
    };
    // Six kinds of damage for each of the two ways of serving give twelve paths, each with an
    // entry of its own.
    for (const char* kind : {"e", "m"})
    {
        for (const Case& k : cases)
        {
            const std::string path = std::string("/") + kind + "/" + k.name;
            SCOPED_TRACE(path);
            const std::string body = "the content of " + path + std::string(3000, '.');
            ASSERT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, path.c_str()));
            wyHttpCache::EntryInfo info;
            ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::GetInfo(Cache(), Uri(server, path.c_str()).c_str(), &info));
            const std::string file = ContentFile(m_CacheDir, info.m_IdentifierHash);
            std::string content = wytest::ReadFile(file);
            // The file holds the body exactly as it was sent. Checking this first proves that the
            // right file is about to be damaged.
            ASSERT_EQ(body, content);
            switch (k.damage)
            {
            // Index 100 lies among the dots after the path, so '.' (0x2e) becomes '>' (0x3e).
            case DAMAGE_FLIPPED_BIT: content[100] ^= 0x10; break;
            // For /e/truncated the body has 15 + 12 + 3000 = 3027 bytes, of which 1513 remain.
            case DAMAGE_TRUNCATED: content.resize(content.size() / 2); break;
            case DAMAGE_EMPTY: content.clear(); break;
            case DAMAGE_LONGER: content += "!"; break;
            case DAMAGE_REPLACED: content = std::string(content.size(), 'X'); break;
            case DAMAGE_MISSING: break;
            }
            if (k.damage == DAMAGE_MISSING)
                ASSERT_EQ(0, unlink(file.c_str()));
            else
                ASSERT_TRUE(wytest::WriteFile(file, content));

            wytest::LogCapture log;
            m_Collected.m_Events.clear();
            m_Collected.m_Statuses.clear();
            const size_t requests = server.Requests().size();
            // RESULT_OK, and not the RESULT_NOT_200_OK of a cache hit, shows that the content came
            // with a fresh 200.
            EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, path.c_str()));
            EXPECT_EQ(body, m_Collected.Body());
            // A 304 among the statuses would mean that the callback had been called for the cached
            // answer before the damage was found.
            for (int status : m_Collected.m_Statuses)
                EXPECT_EQ(200, status);
            // the fresh request asks for the whole content
            EXPECT_EQ("", server.Requests().back().Header("If-None-Match"));
            // An ETag entry can take two requests, one answered by a 304 and one for the full
            // content. More would mean that the client is going round in circles.
            EXPECT_LE(server.Requests().size(), requests + 2);
            // The log line is required for damaged content; for a missing file it is not asked
            // for.
            if (k.damage != DAMAGE_MISSING)
            {
                EXPECT_TRUE(log.Contains("is damaged, fetching it again"));
            }
            // and it is cached right again
            EXPECT_EQ(body, wytest::ReadFile(file));
        }
    }
}

// Only a GET is stored and revalidated: a POST's 200 is not cached, a POST
// never sends If-None-Match, and a 304 answering a POST is handed on as it
// came, never served from the cache.
TEST_P(HttpClientTest, PostAnswersAreNotCached)
{
    // Captured by reference, so that the server can switch to answering POST with a 304 in the
    // middle of the test.
    bool post_gets_304 = false;
    ScriptServer server(GetParam(), [&post_gets_304](const SeenRequest& req) {
        const std::string method = req.m_Head.substr(0, req.m_Head.find(' '));
        if (method == "POST" && post_gets_304)
            return ScriptReply("HTTP/1.1 304 Not Modified\r\n\r\n");
        if (req.Header("If-None-Match") == "\"p\"")
            return ScriptReply("HTTP/1.1 304 Not Modified\r\n\r\n");
        // The POST answer has an ETag too, so a missing entry can't be put down to a missing tag.
        // The method in the body tells which request the content came from.
        return ScriptReply(HttpResponse("200 OK", method + " answer", "ETag: \"p\"\r\n"));
    });
    wyHttpClient::Client* c = MakeClient(server, true);
    m_Collected.m_PostBody = "x=1";
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Post(c, "/p"));
    EXPECT_EQ("POST answer", m_Collected.Body());
    wyHttpCache::EntryInfo info;
    EXPECT_EQ(wyHttpCache::RESULT_NO_ENTRY, wyHttpCache::GetInfo(Cache(), Uri(server, "/p").c_str(), &info));

    m_Collected.m_Events.clear();
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/p"));
    EXPECT_EQ("GET answer", m_Collected.Body());
    // The POST left no tag behind, so the first GET is a plain request whose answer is stored.
    EXPECT_EQ("", server.Requests().back().Header("If-None-Match"));
    ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::GetInfo(Cache(), Uri(server, "/p").c_str(), &info));

    post_gets_304 = true;
    m_Collected.m_Events.clear();
    m_Collected.m_Statuses.clear();
    EXPECT_EQ(wyHttpClient::RESULT_NOT_200_OK, wyHttpClient::Post(c, "/p"));
    EXPECT_EQ("", server.Requests().back().Header("If-None-Match"));
    // The cache now holds "GET answer" for this URI, so an empty body shows that the 304 to a POST
    // did not bring it out.
    EXPECT_EQ("", m_Collected.Body());
    ASSERT_FALSE(m_Collected.m_Statuses.empty());
    EXPECT_EQ(304, m_Collected.m_Statuses.front());
    // the GET's entry is still there and still served on its 304
    m_Collected.m_Events.clear();
    EXPECT_EQ(wyHttpClient::RESULT_NOT_200_OK, wyHttpClient::Get(c, "/p"));
    EXPECT_EQ("GET answer", m_Collected.Body());
}

TEST_P(HttpClientTest, MaxAgeAndTrustedEntriesAreServedWithoutTheServer)
{
    ScriptServer server(GetParam(), [](const SeenRequest& req) {
        if (req.Path() == "/long")
            return ScriptReply(HttpResponse("200 OK", "L", "Cache-Control: public, max-age=99999999999\r\n"));
        if (req.Path() == "/neg")
            return ScriptReply(HttpResponse("200 OK", "N", "Cache-Control: max-age=-5\r\n"));
        if (req.Path() == "/etag")
            return ScriptReply(HttpResponse("200 OK", "E", "ETag: \"e\"\r\n"));
        return ScriptReply(HttpResponse("200 OK", "fresh body", "Cache-Control: max-age=60\r\n"));
    });
    wyHttpClient::Client* c = MakeClient(server, true);
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/m"));
    m_Collected.m_Events.clear();
    // A direct hit also returns RESULT_NOT_200_OK, and the server's request count stays at 1.
    EXPECT_EQ(wyHttpClient::RESULT_NOT_200_OK, wyHttpClient::Get(c, "/m"));
    EXPECT_EQ("fresh body", m_Collected.Body());
    EXPECT_EQ(1u, server.Requests().size());
    EXPECT_EQ(1u, Stats(c).m_DirectFromCache);

    // max-age is clamped to 30 days; a negative one stores nothing.
    uint64 now = wyTime::GetTime();
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/long"));
    wyHttpCache::EntryInfo info;
    ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::GetInfo(Cache(), Uri(server, "/long").c_str(), &info));
    // The difference is in microseconds, so dividing by 1e6 gives seconds, and 30 days are
    // 2592000. The 5 seconds allow for the time the request takes.
    EXPECT_NEAR((double)(info.m_Expires - now) / 1e6, 2592000.0, 5.0);
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/neg"));
    EXPECT_EQ(wyHttpCache::RESULT_NO_ENTRY, wyHttpCache::GetInfo(Cache(), Uri(server, "/neg").c_str(), &info));

    // An ETag entry verified in this run is trusted only under the trust policy.
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/etag"));
    // Sets the mark by hand, as a revalidation or a cache verification would. The mark doesn't
    // replace the policy below; the entry needs both to be served unasked.
    ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::SetVerified(Cache(), Uri(server, "/etag").c_str(), true));
    size_t asked = server.Requests().size();
    // The policy belongs to the cache and stays in force, which is why this part comes last.
    wyHttpCache::SetConsistencyPolicy(Cache(), wyHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
    m_Collected.m_Events.clear();
    EXPECT_EQ(wyHttpClient::RESULT_NOT_200_OK, wyHttpClient::Get(c, "/etag"));
    EXPECT_EQ("E", m_Collected.Body());
    EXPECT_EQ(asked, server.Requests().size());
}

TEST_P(HttpClientTest, ShutdownOfThePoolWakesABlockedRequest)
{
    ScriptServer server(GetParam(), [](const SeenRequest& req) {
        // The head breaks off in the middle of a header name, so the client is left waiting for
        // the rest of it.
        if (req.Path() == "/stall")
            return ScriptReply("HTTP/1.1 200 OK\r\nContent-Len", ScriptReply::THEN_STALL);
        return ScriptReply(HttpResponse("200 OK", "after"));
    });
    wyHttpClient::Client* c = MakeClient(server);
    // No time limit: only the shutdown can end this request.
    wyHttpClient::Result blocked = wyHttpClient::RESULT_OK;
    std::thread t([&] { blocked = wyHttpClient::Get(c, "/stall"); });
    // Waits up to 2 seconds (200 times 10 ms) until the server has seen the request. Without this
    // the shutdown could come before the thread has a connection to be woken from.
    for (int i = 0; i < 200 && server.Requests().empty(); ++i)
        wyTime::Sleep(10000);
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ(1u, wyHttpClient::ShutdownConnectionPool());
    // The thread writes its result to blocked, so the value may be read only after the join.
    t.join();
    EXPECT_LT(blocked, 0);
    // A pool that has been shut down refuses new requests until it is opened again.
    EXPECT_EQ(wyHttpClient::RESULT_SOCKET_ERROR, wyHttpClient::Get(c, "/next"));
    // The pool is shared by the whole process, so it must not stay shut.
    wyHttpClient::ReopenConnectionPool();
    m_Collected.m_Events.clear();
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/next"));
    EXPECT_EQ("after", m_Collected.Body());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpClientTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

// ---- Refused inputs ----

namespace
{
    // Adds nothing to the fixture. It puts the tests below into a suite of their own, which needs
    // its own instantiation at the end.
    class HttpClientRefusedTest : public HttpClientTest
    {
    };

    // One malformed answer: the raw bytes to send, whether the server then keeps or closes the
    // connection, and the result the client must return. The name labels a failed check.
    struct RefusedResponse
    {
        const char* name;
        std::string response;
        wyHttpClient::Result result;
        ScriptReply::Then then;
    };
}

TEST_P(HttpClientRefusedTest, MalformedSizesFailAndCloseTheConnection)
{
    // Sizes must fit a signed 32-bit int: 2147483648 and hexadecimal 80000000 are both 2^31, one
    // more than the largest. The chunk size with 17 digits doesn't even fit 64 bits, so it must
    // not wrap round to a small number. In chunk_cut the size is valid, but the stream ends after
    // 2 of 5 bytes.
    const RefusedResponse cases[] = {
        {"length_word", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", wyHttpClient::RESULT_HTTP_HEADERS_ERROR, ScriptReply::THEN_KEEP},
        {"length_negative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nxyz", wyHttpClient::RESULT_HTTP_HEADERS_ERROR, ScriptReply::THEN_KEEP},
        {"length_huge", "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n", wyHttpClient::RESULT_HTTP_HEADERS_ERROR, ScriptReply::THEN_KEEP},
        {"length_int_max_plus_one", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n",
         wyHttpClient::RESULT_HTTP_HEADERS_ERROR, ScriptReply::THEN_KEEP},
        {"length_trailing_word", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello",
         wyHttpClient::RESULT_HTTP_HEADERS_ERROR, ScriptReply::THEN_KEEP},
        {"chunk_overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff1\r\nab",
         wyHttpClient::RESULT_HTTP_HEADERS_ERROR, ScriptReply::THEN_KEEP},
        {"chunk_over_int", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000000\r\nab",
         wyHttpClient::RESULT_HTTP_HEADERS_ERROR, ScriptReply::THEN_KEEP},
        {"chunk_no_digits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab",
         wyHttpClient::RESULT_HTTP_HEADERS_ERROR, ScriptReply::THEN_KEEP},
        {"chunk_cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
         wyHttpClient::RESULT_PARTIAL_CONTENT, ScriptReply::THEN_CLOSE},
    };
    for (const RefusedResponse& rc : cases)
    {
        // The server keeps the connection open: were it handed back to the
        // pool, the next request would run on it (one connection in all).
        ScriptServer server(GetParam(), [&rc](const SeenRequest& req) {
            // Only the first connection gets the bad answer, so /next can succeed only on a new
            // one.
            if (req.m_Connection == 0)
                return ScriptReply(rc.response, rc.then);
            return ScriptReply(HttpResponse("200 OK", "next"));
        });
        wyHttpClient::Client* c = MakeClient(server);
        EXPECT_EQ(rc.result, wyHttpClient::Get(c, "/bad")) << rc.name;
        m_Collected.m_Events.clear();
        EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/next")) << rc.name;
        EXPECT_EQ("next", m_Collected.Body()) << rc.name;
        EXPECT_EQ(2, server.Connections()) << rc.name;
    }
}

namespace
{
    // One request that must be refused. header_results holds the expected return of each
    // WriteHeader call and is empty when the case adds no headers.
    struct RefusedRequest
    {
        const char* name;
        const char* method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<int> header_results;
    };
}

TEST_P(HttpClientRefusedTest, ControlCharactersAndLongHeaderLinesAreNeverSent)
{
    // The name, the colon, the space and the line end make 10 characters. A value of 1013
    // therefore gives a line of 1023, the longest that fits, and this one gives 1024.
    const std::string long_value(1023 - strlen("X-Long: \r\n") + 1, 'v');
    const std::string fitting_value(1023 - strlen("X-Long: \r\n"), 'v');
    const RefusedRequest cases[] = {
        {"path_crlf", "GET", "/a\r\nX-Injected: 1", {}, {}},
        {"path_lf", "GET", "/a\nb", {}, {}},
        {"path_tab", "GET", "/a\tb", {}, {}},
        {"path_del", "GET", "/a\x7f", {}, {}},
        {"method_crlf", "PO\r\nST", "/a", {}, {}},
        {"method_nul_like", "DELETE\x01", "/a", {}, {}},
        {"header_value_crlf", "GET", "/a", {{"X-A", "1\r\nX-Injected: 2"}}, {-1}},
        {"header_name_lf", "PUT", "/a", {{"X\nA", "1"}}, {-1}},
        {"header_too_long", "GET", "/a", {{"X-Long", long_value}}, {-1}},
        // Once one line is refused, nothing more is written.
        {"header_after_refused", "GET", "/a", {{"X-A", "\r"}, {"X-B", "2"}}, {-1, -1}},
    };
    for (const RefusedRequest& rc : cases)
    {
        ScriptServer server(GetParam(), [](const SeenRequest&) { return ScriptReply(HttpResponse("200 OK", "ok")); });
        wyHttpClient::Client* c = MakeClient(server);
        // Retries are allowed on purpose: the checks below expect a single log line and no
        // reconnection, so a refused request must not be tried again.
        ASSERT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::SetOptionInt(c, wyHttpClient::OPTION_MAX_GET_RETRIES, 3));
        m_Collected.m_ExtraHeaders = rc.headers;
        m_Collected.m_WriteHeaderResults.clear();
        wytest::LogCapture log;
        EXPECT_EQ(wyHttpClient::RESULT_INVAL_ERROR, wyHttpClient::Request(c, rc.method, rc.path.c_str())) << rc.name;
        EXPECT_EQ(rc.header_results, m_Collected.m_WriteHeaderResults) << rc.name;
        EXPECT_EQ(1u, log.Lines().size()) << rc.name;
        EXPECT_EQ(0u, Stats(c).m_Reconnections) << rc.name;
        // The client is fine afterwards.
        m_Collected.m_ExtraHeaders.clear();
        EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/after")) << rc.name;
        // Everything the server received on the wire. It has to start with the /after request,
        // which proves that not a single byte of the refused one went out before it.
        std::string received = server.Received();
        EXPECT_EQ(0u, received.find("GET /after HTTP/1.1\r\n")) << rc.name << ": " << received;
        EXPECT_EQ(std::string::npos, received.find("Injected")) << rc.name;
    }

    // The longest line that fits is sent.
    ScriptServer server(GetParam(), [](const SeenRequest&) { return ScriptReply(HttpResponse("200 OK", "ok")); });
    wyHttpClient::Client* c = MakeClient(server);
    m_Collected.m_ExtraHeaders = {{"X-Long", fitting_value}};
    m_Collected.m_WriteHeaderResults.clear();
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/fits"));
    EXPECT_EQ(std::vector<int>{0}, m_Collected.m_WriteHeaderResults);
    EXPECT_EQ(fitting_value, server.Requests().back().Header("X-Long"));
}

TEST_P(HttpClientRefusedTest, WriteHeadersCanEndTheRequestText)
{
    ScriptServer server(GetParam(),
                        [](const SeenRequest&) { return ScriptReply(HttpResponse("200 OK", "raw", "ETag: \"r\"\r\n")); });
    wyHttpClient::Client* c = MakeClient(server, true);
    // Stores an entry with tag "r", so the client has an If-None-Match it would normally add to
    // the next request.
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/w"));
    // The callback ends the head itself: no If-None-Match from the client.
    m_Collected.m_ExtraHeaders = {{"X-A", "1"}};
    m_Collected.m_WriteHeadersReturn = 1;
    m_Collected.m_WriteBlankLine = true;
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/w"));
    // After the blank line the head is complete. Another header line from the client would reach
    // the server as stray bytes behind the request.
    EXPECT_EQ("GET /w HTTP/1.1\r\nHost: localhost\r\nX-A: 1\r\n\r\n", server.Requests().back().m_Head);
}

TEST_P(HttpClientRefusedTest, UriTooLongForTheCacheKeyBypassesTheCache)
{
    ScriptServer server(GetParam(), [](const SeenRequest& req) {
        // The body ends with the last character of the path, so "v:1" and "v:2" tell the two long
        // URIs apart.
        return ScriptReply(HttpResponse("200 OK", "v:" + req.Path().substr(req.Path().size() - 1), "ETag: \"t\"\r\n"));
    });
    wyHttpClient::Client* c = MakeClient(server, true);
    // Two URIs that share their first 1100 characters.
    std::string base = "/q?" + std::string(1100, 'k');
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, (base + "1").c_str()));
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, (base + "2").c_str()));
    m_Collected.m_Events.clear();
    // Repeats the second URI. With keys cut to a common length, the answer to the first URI could
    // turn up here as "v:1".
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, (base + "2").c_str()));
    EXPECT_EQ("v:2", m_Collected.Body());
    EXPECT_EQ(0u, wyHttpCache::GetEntryCount(Cache()));
    // No tag is sent for a URI that can't be stored, so all three requests get the full answer.
    for (const SeenRequest& req : server.Requests())
        EXPECT_EQ("", req.Header("If-None-Match"));
    // A URI that fits is cached as usual.
    EXPECT_EQ(wyHttpClient::RESULT_OK, wyHttpClient::Get(c, "/short"));
    EXPECT_EQ(1u, wyHttpCache::GetEntryCount(Cache()));
}

// Parameters given to the base fixture's suite don't carry over to a derived one, so this suite is
// set up separately.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpClientRefusedTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });
