// The HTTP content source against a loopback content server: statuses,
// lengths, a server that goes away, and the verified disk cache.
#include <stdlib.h>

#include <chrono>

#include <string>
#include <vector>

#include "content_server.h"
#include "factory_fixture.h"
#include "resource/sources/http_source.h"

using namespace wyResource;
using wytest::ContentOf;
using wytest::ContentServer;
using wytest::FactoryTest;
using wytest::LogCapture;

namespace
{
    class HttpFactoryTest : public FactoryTest
    {
    protected:
        void SetUp() override
        {
            FactoryTest::SetUp();
            ASSERT_TRUE(m_Server.Start());
            // The disk cache lives in the application-support folder.
            const char* old = getenv("XDG_DATA_HOME");
            m_OldDataHome = old ? old : "";
            m_HadDataHome = old != 0;
            setenv("XDG_DATA_HOME", m_DataHome.Path().c_str(), 1);
        }
        void TearDown() override
        {
            FactoryTest::TearDown();
            m_Server.Stop();
            if (m_HadDataHome)
                setenv("XDG_DATA_HOME", m_OldDataHome.c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
        }

        ContentServer m_Server;
        wytest::TempDir m_DataHome;
        std::string m_OldDataHome;
        bool m_HadDataHome;
    };
}

TEST_F(HttpFactoryTest, Statuses)
{
    m_Server.SetBody("/ok.txt", "served");
    m_Server.SetBody("/with%20space.txt", "escaped");
    ContentServer::Response error;
    error.m_Status = 500;
    error.m_Body = "oops";
    m_Server.Set("/err.txt", error);
    // A chunked body with a smaller Content-Length is delivered whole.
    ContentServer::Response longer;
    longer.m_Body = std::string(3000, 'l');
    longer.m_Chunked = true;
    longer.m_ContentLength = 5;
    m_Server.Set("/longer.txt", longer);
    // A length beyond int: the client refuses the head.
    ContentServer::Response huge;
    huge.m_Body = "x";
    huge.m_RawContentLength = "3000000000";
    m_Server.Set("/huge.txt", huge);
    ASSERT_TRUE(Make(m_Server.Uri()));

    struct Case
    {
        const char* m_Name;
        Result m_Result;
        const char* m_Content;
        const char* m_Line;
    } cases[] = {
        {"/ok.txt", RESULT_OK, "served", 0},
        {"/with space.txt", RESULT_OK, "escaped", 0},
        {"/none.txt", RESULT_RESOURCE_NOT_FOUND, 0, "WARNING:RESOURCE: Resource not found: /none.txt"},
        {"/err.txt", RESULT_IO_ERROR, 0, "WARNING:RESOURCE: Unexpected http status code: 500"},
        {"/longer.txt", RESULT_OK, 0,
         "ERROR:RESOURCE: Expected content length differs from actually streamed for resource /longer.txt "
         "(5 != 3000)"},
        {"/huge.txt", RESULT_IO_ERROR, 0, "ERROR:RESOURCE: Content-Length out of range (3000000000)"},
        {"/a/../ok.txt", RESULT_RESOURCE_NOT_FOUND, 0,
         "ERROR:RESOURCE: Resource path leaves the content root (/a/../ok.txt)"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        void* r = 0;
        EXPECT_EQ(c.m_Result, Get(m_Factory, c.m_Name, &r)) << c.m_Name;
        if (c.m_Line)
        {
            EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Name;
        }
        if (r)
        {
            if (c.m_Content)
                EXPECT_EQ(c.m_Content, ContentOf(r));
            else
                EXPECT_EQ(std::string(3000, 'l'), ContentOf(r));
            Release(m_Factory, r);
        }
    }
    // ".." never reached the server.
    EXPECT_EQ(0u, m_Server.CountRequests("/a/../ok.txt"));
    EXPECT_EQ(0u, m_Server.CountRequests("/a/%2E%2E/ok.txt"));
}

TEST_F(HttpFactoryTest, RootPathAndRefusedConnection)
{
    m_Server.SetBody("/content/x.txt", "under a prefix");
    ASSERT_TRUE(Make(m_Server.Uri() + "/content"));
    void* r = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/x.txt", &r));
    EXPECT_EQ("under a prefix", ContentOf(r));
    Release(m_Factory, r);
    DeleteFactory(m_Factory);

    uint16_t port = m_Server.Port();
    m_Server.Stop();
    ASSERT_TRUE(Make("http://127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(RESULT_IO_ERROR, Get(m_Factory, "/x.txt", &r));
    DeleteFactory(m_Factory);

    LogCapture log;
    EXPECT_EQ(nullptr, Make("http://127.0.0.1:0"));
    EXPECT_TRUE(log.Contains("ERROR:RESOURCE: Invalid URI: http://127.0.0.1:0"));
}

TEST_F(HttpFactoryTest, ServerGoesAwayMidLoad)
{
    ContentServer::Response cut;
    cut.m_Body = std::string(5000, 'c');
    cut.m_CutAfter = 1000;
    cut.m_StopAfterCut = true;
    m_Server.Set("/file.txt", cut);
    ASSERT_TRUE(Make(m_Server.Uri()));
    void* r = 0;
    EXPECT_EQ(RESULT_IO_ERROR, Get(m_Factory, "/file.txt", &r));
    EXPECT_EQ(nullptr, r);
    SResourceDescriptor d;
    EXPECT_EQ(RESULT_NOT_LOADED, GetDescriptor(m_Factory, "/file.txt", &d));
    EXPECT_EQ(0, m_Txt.m_Creates);
    // Still away.
    EXPECT_EQ(RESULT_IO_ERROR, Get(m_Factory, "/file.txt", &r));

    // Back on the same port, whole.
    uint16_t port = m_Server.Port();
    m_Server.Stop();
    m_Server.SetBody("/file.txt", std::string(5000, 'w'));
    ASSERT_TRUE(m_Server.Start(port));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/file.txt", &r));
    EXPECT_EQ(std::string(5000, 'w'), ContentOf(r));
    Release(m_Factory, r);
}

// Create functions that Get dependencies over HTTP keep their own bytes.
TEST_F(HttpFactoryTest, NestedFetchesKeepTheBuffer)
{
    std::string parent = "@/child.txt\n";
    parent.resize((3u << 20) + 3, 'p');
    m_Server.SetBody("/parent.dep", parent);
    ContentServer::Response child;
    child.m_Body = std::string(2u << 20, 'c');
    child.m_Chunked = true;
    m_Server.Set("/child.txt", child);
    ASSERT_TRUE(Make(m_Server.Uri()));
    void* p = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/parent.dep", &p));
    EXPECT_TRUE(m_Dep.m_BufferIntact);
    EXPECT_EQ(parent, ContentOf(p));
    EXPECT_EQ(DEFAULT_BUFFER_SIZE, m_Factory->m_Buffer.Capacity());
    Release(m_Factory, p);
}

// Empty bodies, plain and chunked, are empty files to a resource that
// depends on them: their create gets a buffer, never a null pointer.
TEST_F(HttpFactoryTest, EmptyBodyOfANestedFetch)
{
    m_Server.SetBody("/outer.dep", "@/empty.txt\n@/chunked.txt\n");
    m_Server.SetBody("/empty.txt", "");
    ContentServer::Response chunked;
    chunked.m_Chunked = true;
    m_Server.Set("/chunked.txt", chunked);
    ASSERT_TRUE(Make(m_Server.Uri()));
    void* outer = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/outer.dep", &outer));
    EXPECT_EQ(2, m_Txt.m_Creates);
    EXPECT_EQ(0, m_Txt.m_NullBuffers);
    Release(m_Factory, outer);
}

TEST_F(HttpFactoryTest, DiskCache)
{
    m_Server.SetBody("/a.txt", "version 1", "\"v1\"");
    ASSERT_TRUE(Make(m_Server.Uri(), RESOURCE_FACTORY_FLAGS_HTTP_CACHE | RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT));
    ASSERT_TRUE(GetHttpSourceCache(&m_Factory->m_Source) != 0);
    // Verification was asked for at creation (404: not offered, no warning).
    EXPECT_EQ(1u, m_Server.CountRequests("/__verify_etags__"));
    std::string cache_index = m_DataHome.Path() + "/torvex/cache";

    void* r = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a.txt", &r));
    Release(m_Factory, r);
    // Revalidated: 304, served from the cache.
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a.txt", &r));
    EXPECT_EQ("version 1", ContentOf(r));
    std::vector<ContentServer::Request> requests = m_Server.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("\"v1\"", requests[2].m_IfNoneMatch);
    Release(m_Factory, r);
    // Verified in this run: trusted without asking.
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a.txt", &r));
    EXPECT_EQ("version 1", ContentOf(r));
    EXPECT_EQ(2u, m_Server.CountRequests("/a.txt"));

    // A reload asks the server even so.
    m_Server.SetBody("/a.txt", "version 2", "\"v2\"");
    ASSERT_EQ(RESULT_OK, ReloadResource(m_Factory, "/a.txt", 0));
    EXPECT_EQ("version 2", ContentOf(r));
    EXPECT_EQ(3u, m_Server.CountRequests("/a.txt"));
    Release(m_Factory, r);
    DeleteFactory(m_Factory);
    m_Factory = 0;

    // The next run: the server confirms every entry it is sent, so the first
    // Get is answered by the cache alone.
    ContentServer::Response verify;
    verify.m_Status = 200;
    m_Server.ClearRequests();
    verify.m_EchoUris = true;
    m_Server.Set("/__verify_etags__", verify);
    ASSERT_TRUE(Make(m_Server.Uri(), RESOURCE_FACTORY_FLAGS_HTTP_CACHE));
    requests = m_Server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].m_Method);
    const std::string line = "/a.txt \"v2\"\n";
    EXPECT_EQ(0u, requests[0].m_Body.find(m_Server.Uri())) << requests[0].m_Body;
    EXPECT_EQ(requests[0].m_Body.size() - line.size(), requests[0].m_Body.find(line)) << requests[0].m_Body;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a.txt", &r));
    EXPECT_EQ("version 2", ContentOf(r));
    EXPECT_EQ(0u, m_Server.CountRequests("/a.txt"));
    Release(m_Factory, r);
    DeleteFactory(m_Factory);
    m_Factory = 0;

    // A failing verification is only a warning.
    verify.m_Status = 500;
    m_Server.Set("/__verify_etags__", verify);
    LogCapture log;
    ASSERT_TRUE(Make(m_Server.Uri(), RESOURCE_FACTORY_FLAGS_HTTP_CACHE));
    EXPECT_TRUE(log.Contains("WARNING:RESOURCE: Cache validation failed (-1000)"));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a.txt", &r));
    Release(m_Factory, r);
}

// The header callback on its own: what a server's Content-Length may do to
// the transfer buffer.
// A content server that accepts and then says nothing, or trickles its
// answer a byte at a time, fails the fetch with an I/O error once the
// factory's request time limit passes (0.3 s here; a release build returns
// within a few milliseconds of it, the bound is ten times that).
TEST(HttpSourceTimeLimit, SilentAndTricklingServersFailWithinTheLimit)
{
    ContentServer::Response silent;
    silent.m_Body = "never";
    silent.m_SilentMs = 3000;
    ContentServer::Response trickle;
    trickle.m_Body = std::string(200, 't');
    trickle.m_TrickleMs = 20;
    struct Case { const char* m_What; const ContentServer::Response* m_Response; } cases[] = {
        {"silent", &silent},
        {"trickling", &trickle},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        ContentServer server;
        ASSERT_TRUE(server.Start());
        server.Set("/slow.txt", *c.m_Response);
        NewFactoryParams params;
        params.m_HttpRequestTimeout = 300000;
        HFactory factory = NewFactory(&params, server.Uri().c_str());
        ASSERT_NE(nullptr, factory);
        LogCapture log;
        void* buffer = 0;
        uint32 size = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RESULT_IO_ERROR, GetRaw(factory, "/slow.txt", &buffer, &size));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(250));
        EXPECT_LT(elapsed, std::chrono::seconds(3));
        EXPECT_EQ(nullptr, buffer);
        DeleteFactory(factory);
        server.Stop();
    }
}

TEST(HttpHeaderCallback, ContentLengthBounds)
{
    struct Case
    {
        const char* m_Key;
        const char* m_Value;
        int m_Length;            // m_ContentLength afterwards
        uint32 m_MinCapacity;    // the buffer holds at least this
        uint32 m_MaxCapacity;    // and at most this
        const char* m_Line;
    } cases[] = {
        {"Content-Length", "100", 100, 100, 1u << 20, 0},
        {"Content-Length", "0", 0, 0, 1u << 20, 0},
        {"Content-Length", "-5", -1, 0, 1u << 20, "ERROR:RESOURCE: Content-Length negative (-5)"},
        {"Content-Length", "2147483648", -1, 0, 1u << 20, "ERROR:RESOURCE: Content-Length out of range (2147483648)"},
        {"Content-Length", "99999999999999999999999", -1, 0, 1u << 20, "ERROR:RESOURCE: Content-Length out of range"},
        {"Content-Length", "junk", -1, 0, 1u << 20, "ERROR:RESOURCE: Content-Length out of range (junk)"},
        {"Content-Length", "2147483647", 2147483647, HTTP_PRESIZE_LIMIT, HTTP_PRESIZE_LIMIT, 0},
        {"Content-Length", "104857600", 104857600, HTTP_PRESIZE_LIMIT, HTTP_PRESIZE_LIMIT, 0},
        {"content-length", "100", -1, 0, 1u << 20, 0},
    };
    for (const Case& c : cases)
    {
        HttpSource http;
        wyArray<char> buffer;
        buffer.SetCapacity(16);
        buffer.PushArray("earlier", 7);
        http.m_Buffer = &buffer;
        http.m_TotalBytesStreamed = 7;
        LogCapture log;
        HttpHeader(0, &http, 200, c.m_Key, c.m_Value);
        EXPECT_EQ(200, http.m_Status);
        EXPECT_EQ(c.m_Length, http.m_ContentLength) << c.m_Value;
        EXPECT_GE(buffer.Capacity(), c.m_MinCapacity) << c.m_Value;
        EXPECT_LE(buffer.Capacity(), c.m_MaxCapacity) << c.m_Value;
        // A usable length starts the body anew; anything else keeps it.
        EXPECT_EQ(c.m_Length >= 0 ? 0u : 7u, buffer.Size()) << c.m_Value;
        EXPECT_EQ(buffer.Size(), http.m_TotalBytesStreamed) << c.m_Value;
        if (c.m_Line)
        {
            EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Value;
        }
        else
        {
            EXPECT_TRUE(log.Lines().empty()) << c.m_Value;
        }

        // Body data then grow the buffer past any pre-size.
        HttpContent(0, &http, 200, "0123456789", 10);
        EXPECT_EQ(buffer.Size(), http.m_TotalBytesStreamed);
        EXPECT_EQ(0, memcmp(buffer.End() - 10, "0123456789", 10));
    }
}
