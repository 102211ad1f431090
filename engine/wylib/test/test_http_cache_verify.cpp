/*
 * Runs wyHttpCacheVerify::VerifyCache against a scripted local server and checks which cache
 * entries end up marked verified. The fixture fills a new cache with three entries, Verify()
 * points the call at the test's server, and Verified() reads the mark back from the cache. The
 * server keeps the requests it saw, so both the list that was sent and the effect of the answer
 * can be checked. The fixture's tests run over plain HTTP and over TLS; the last test needs no
 * server and opens a cache of its own.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <wylib/http_cache.h>
#include <wylib/http_cache_verify.h>
#include <wylib/http_client.h>
#include <wylib/uri.h>
#include <wytest/log_capture.h>

#include <wytest_net/http_test_server.h>
#include <wytest_net/tls_test_util.h>

using wytest::HttpResponse;
using wytest::ScriptReply;
using wytest::ScriptServer;
using wytest::SeenRequest;

namespace
{
    // Sorting makes the comparison independent of the order in which the cache lists its entries.
    // A final newline in the text adds no empty line, because getline stops at the end of the
    // input.
    std::vector<std::string> SortedLines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The parameter chooses the transport: true is TLS, false is plain HTTP.
    class HttpCacheVerifyTest : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            const wytest::TestCertificates& certs = wytest::GetTestCertificates();
            ASSERT_TRUE(certs.m_Ok);
            m_CA = certs.Path("ca.crt");
            wyConnectionPool::Params pool_params;
            pool_params.m_ExtraCAFile = m_CA.c_str();
            // Has to come before the first connection: the TLS server is accepted through the test
            // CA named here.
            wyHttpClient::SetConnectionPoolParams(&pool_params);
            m_Dir = wytest::MakeTempDir("verify");
            wyHttpCache::NewParams params;
            params.m_Path = m_Dir.c_str();
            ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::Open(&params, &m_Cache));
            // Two entries carry an ETag. The third has an empty one and a max-age of 60 instead,
            // so both kinds of entry are in the cache.
            Put("http://h:80//a", "\"1\"", 0);
            Put("http://h:80//b", "\"2\"", 0);
            Put("http://h:80//c", "", 60);
        }

        void TearDown() override
        {
            wyHttpCache::Close(m_Cache);
            wytest::RemoveTree(m_Dir);
        }

        // Stores a one-byte entry through Begin, Add and End, in that order. A non-empty etag
        // picks the Begin overload that takes an ETag and max_age is ignored; an empty one picks
        // the max-age overload.
        void Put(const char* uri, const char* etag, uint32 max_age)
        {
            wyHttpCache::CacheCreator* creator = nullptr;
            if (etag[0])
                ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::Begin(m_Cache, uri, etag, &creator));
            else
                ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::Begin(m_Cache, uri, max_age, &creator));
            ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::Add(m_Cache, creator, "x", 1));
            ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::End(m_Cache, creator));
        }

        bool Verified(const char* uri)
        {
            wyHttpCache::EntryInfo info;
            // EXPECT, since gtest's ASSERT macros can't be used in a function that returns a
            // value.
            EXPECT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::GetInfo(m_Cache, uri, &info));
            return info.m_Verified;
        }

        wyHttpCacheVerify::Result Verify(ScriptServer& server, uint64 max_age = 432000)
        {
            EXPECT_TRUE(server.Ok());
            std::string root =
                std::string(GetParam() ? "https" : "http") + "://localhost:" + std::to_string(server.Port());
            wyURI::Parts parts;
            EXPECT_EQ(wyURI::RESULT_OK, wyURI::Parse(root.c_str(), &parts));
            return wyHttpCacheVerify::VerifyCache(m_Cache, &parts, max_age);
        }

        std::string m_CA;
        std::string m_Dir;
        wyHttpCache::Cache* m_Cache = nullptr;
    };
}

TEST_P(HttpCacheVerifyTest, ListedEntriesAreMarkedVerified)
{
    // The answer lists a and c, leaves out b, and adds two lines that match no entry: one of 600
    // characters and one for an unknown URI.
    ScriptServer server(GetParam(), [](const SeenRequest&) {
        return ScriptReply(HttpResponse("200 OK", "http://h:80//a\n" + std::string(600, 'u') +
                                                      "\nhttp://h:80//unknown\nhttp://h:80//c\n"));
    });
    wytest::LogCapture log;
    EXPECT_EQ(wyHttpCacheVerify::RESULT_OK, Verify(server));
    std::vector<SeenRequest> seen = server.Requests();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(0u, seen[0].m_Head.find("POST /__verify_etags__ HTTP/1.1\r\n"));
    EXPECT_EQ(std::to_string(seen[0].m_Body.size()), seen[0].Header("Content-Length"));
    // A line is the URI, a space and the ETag. Entry c has no ETag, so its line ends with the
    // space.
    EXPECT_EQ((std::vector<std::string>{"http://h:80//a \"1\"", "http://h:80//b \"2\"", "http://h:80//c "}),
              SortedLines(seen[0].m_Body));
    // The lines around the bad ones still count: a comes before the long line, and c after both it
    // and the unknown URI.
    EXPECT_TRUE(Verified("http://h:80//a"));
    EXPECT_FALSE(Verified("http://h:80//b"));
    EXPECT_TRUE(Verified("http://h:80//c"));
    // One line for the over-long entry, not one per character.
    std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "ERROR:WYLIB: Http cache verification uri entry too long\n"));
}

TEST_P(HttpCacheVerifyTest, OtherAnswersMarkNothing)
{
    struct Case
    {
        const char* status;
        wyHttpCacheVerify::Result result;
    };
    const Case cases[] = {
        {"404 Not Found", wyHttpCacheVerify::RESULT_VERIFY_NOT_SUPPORTED},
        {"500 Internal Server Error", wyHttpCacheVerify::RESULT_UNKNOWN},
    };
    // The bodies name a and b just as a good answer would, so an entry marked here would mean that
    // the status had been ignored.
    for (const Case& c : cases)
    {
        ScriptServer server(GetParam(), [&c](const SeenRequest&) {
            return ScriptReply(HttpResponse(c.status, "http://h:80//a\nhttp://h:80//b\n"));
        });
        EXPECT_EQ(c.result, Verify(server)) << c.status;
        EXPECT_FALSE(Verified("http://h:80//a")) << c.status;
        EXPECT_FALSE(Verified("http://h:80//b")) << c.status;
    }
}

TEST_P(HttpCacheVerifyTest, EntriesNotUsedWithinTheMaximumAgeAreNotSent)
{
    ScriptServer server(GetParam(), [](const SeenRequest&) { return ScriptReply(HttpResponse("200 OK", "")); });
    // With a maximum age of 0 even the entries stored a moment ago are left out. The request is
    // still made, with an empty body and a Content-Length of 0.
    EXPECT_EQ(wyHttpCacheVerify::RESULT_OK, Verify(server, 0));
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ("0", server.Requests()[0].Header("Content-Length"));
    EXPECT_EQ("", server.Requests()[0].m_Body);
}

// Bool() yields false and true, so the fixture's tests run once as Plain and once as Tls.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpCacheVerifyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

TEST(HttpCacheVerify, HostsThatCannotBeReached)
{
    std::string dir = wytest::MakeTempDir("verify");
    wyHttpCache::NewParams params;
    params.m_Path = dir.c_str();
    wyHttpCache::Cache* cache = nullptr;
    ASSERT_EQ(wyHttpCache::RESULT_OK, wyHttpCache::Open(&params, &cache));
    wyURI::Parts parts;
    // The .invalid top-level domain is reserved and never resolves, so this fails at the name
    // lookup. That is a client error, while the refused connection below is a network error.
    wyURI::Parse("http://no-such-host.invalid:8000", &parts);
    EXPECT_EQ(wyHttpCacheVerify::RESULT_CLIENT_ERROR, wyHttpCacheVerify::VerifyCache(cache, &parts, 432000));
    // Port 1 on loopback: nothing listens there.
    wyURI::Parse("http://localhost:1", &parts);
    EXPECT_EQ(wyHttpCacheVerify::RESULT_NETWORK_ERROR, wyHttpCacheVerify::VerifyCache(cache, &parts, 432000));
    wyHttpCache::Close(cache);
    wytest::RemoveTree(dir);
}
