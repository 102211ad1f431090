/*
 * Feeds whole HTTP response heads to wyHttpClientPrivate::ParseHeader and checks its result code,
 * what it reports through its callbacks, and where it says the body begins. The callbacks copy
 * their arguments into a Parsed passed as user data, whose starting values of -1 and empty text
 * stand for "never called". One table covers good, incomplete and malformed heads; a second test
 * covers the bytes after the head and null callbacks.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wylib/net/http_client_private.h>

namespace
{
    struct Parsed
    {
        int m_Major = -1, m_Minor = -1, m_Status = -1;
        std::string m_Reason;
        std::string m_Headers;  // "name=value|" per header, in order
        int m_Offset = -1;
    };

    void OnVersion(void* user_data, int major, int minor, int status, const char* status_str)
    {
        Parsed* p = (Parsed*)user_data;
        p->m_Major = major;
        p->m_Minor = minor;
        p->m_Status = status;
        p->m_Reason = status_str;
    }

    // Appending instead of overwriting lets one string comparison check the count, order, names
    // and values of the headers together. A header with an empty name still leaves a trace: ":x"
    // becomes "=x|".
    void OnHeader(void* user_data, const char* key, const char* value)
    {
        Parsed* p = (Parsed*)user_data;
        p->m_Headers += std::string(key) + "=" + value + "|";
    }

    void OnContent(void* user_data, int offset)
    {
        ((Parsed*)user_data)->m_Offset = offset;
    }

    // One input and everything the callbacks should have recorded for it. A row whose callbacks
    // must stay silent repeats Parsed's starting values, -1 and "".
    struct HeadCase
    {
        std::string text;
        wyHttpClientPrivate::ParseResult result;
        int major, minor, status;
        const char* reason;
        const char* headers;
    };
}

TEST(HttpParseHeader, Table)
{
    using namespace wyHttpClientPrivate;
    const HeadCase cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", PARSE_RESULT_OK, 1, 1, 200, "OK", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag:\"x\"\r\n\r\nhello", PARSE_RESULT_OK, 1, 1, 200, "OK",
         "Content-Length=5|ETag=\"x\"|"},
        // The reason word is the first word of the phrase.
        {"HTTP/1.0 404 Not Found\r\nA:  b c \r\n\r\n", PARSE_RESULT_OK, 1, 0, 404, "Not", "A=b c |"},
        // Runs of CR and LF split lines; an empty name is a name.
        {"HTTP/1.1 304 NM\r\nA: 1\n\nB: 2\r\r\n:x\r\n\r\n", PARSE_RESULT_OK, 1, 1, 304, "NM", "A=1|B=2|=x|"},
        {"HTTP/1.1 200 OK\r\nA: 1\r\n", PARSE_RESULT_NEED_MORE_DATA, -1, -1, -1, "", ""},
        {"", PARSE_RESULT_NEED_MORE_DATA, -1, -1, -1, "", ""},
        {"HTTP/1.1 200\r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, -1, -1, -1, "", ""},
        {"HTTP/1.1 200 \r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, -1, -1, -1, "", ""},
        {"HTTP/1 200 OK\r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, -1, -1, -1, "", ""},
        {"HTTX/1.1 200 OK\r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, -1, -1, -1, "", ""},
        {"HTTP/1.1 abc OK\r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, -1, -1, -1, "", ""},
        {"HTTP/1.1 -200 OK\r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, -1, -1, -1, "", ""},
        {"HTTP/1.1 9999999999 OK\r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, -1, -1, -1, "", ""},
        {"NOTIFY * HTTP/1.1\r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, -1, -1, -1, "", ""},
        // A header line without a colon fails after the lines before it.
        {"HTTP/1.1 200 OK\r\nA: 1\r\nbroken\r\n\r\n", PARSE_RESULT_SYNTAX_ERROR, 1, 1, 200, "OK", "A=1|"},
    };
    for (const HeadCase& c : cases)
    {
        // ParseHeader takes a writable, zero-terminated buffer, so each row is copied out of its
        // const string and given a terminator.
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back(0);
        Parsed p;
        EXPECT_EQ(c.result, ParseHeader(buffer.data(), &p, OnVersion, OnHeader, OnContent)) << c.text;
        EXPECT_EQ(c.major, p.m_Major) << c.text;
        EXPECT_EQ(c.minor, p.m_Minor) << c.text;
        EXPECT_EQ(c.status, p.m_Status) << c.text;
        EXPECT_EQ(c.reason, p.m_Reason) << c.text;
        EXPECT_EQ(c.headers, p.m_Headers) << c.text;
        // The body begins just after the first blank line. "HTTP/1.1 200 OK\r\n\r\n" has it at 15,
        // so the offset is 19; without PARSE_RESULT_OK the content callback must not have run and
        // the offset stays -1.
        int offset = c.result == PARSE_RESULT_OK ? (int)c.text.find("\r\n\r\n") + 4 : -1;
        EXPECT_EQ(offset, p.m_Offset) << c.text;
    }
}

TEST(HttpParseHeader, BodyLeftIntactAndNullCallbacksAllowed)
{
    char text[] = "HTTP/1.1 200 OK\r\nX: y\r\n\r\nbody\r\n\r\nmore";
    Parsed p;
    ASSERT_EQ(wyHttpClientPrivate::PARSE_RESULT_OK, wyHttpClientPrivate::ParseHeader(text, &p, 0, 0, OnContent));
    // The body holds a blank line of its own. Comparing up to the terminator shows that parsing
    // stopped at the first one and wrote nothing behind it.
    EXPECT_STREQ("body\r\n\r\nmore", text + p.m_Offset);
    char again[] = "HTTP/1.1 200 OK\r\n\r\n";
    EXPECT_EQ(wyHttpClientPrivate::PARSE_RESULT_OK, wyHttpClientPrivate::ParseHeader(again, 0, 0, 0, 0));
}
