/*
 * Checks URI parsing, percent-encoding, decoding and scheme validation, mostly through tables of
 * inputs and expected outputs. The parser cases cover default ports, missing parts and text at and
 * just beyond the length limits. The encoder and decoder cases also check buffer bounds,
 * incomplete escapes and decoding in place.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <wylib/uri.h>

namespace
{
    struct ParseCase
    {
        std::string uri;
        wyURI::Result result;
        const char* scheme;
        std::string location;
        std::string host;
        // 80 or 443 when http or https names no port, and -1 for other schemes. Text that is not a
        // number gives 0, and a number too large gives 0x7fffffff.
        int port;
        std::string path;
    };
}

TEST(URI, ParseTable)
{
    // The longest location kept is 63 characters and the longest path 511; the second string of
    // each pair is one character longer.
    const std::string host63(63, 'h');
    const std::string host64(64, 'h');
    const std::string path511 = "/" + std::string(510, 'p');
    const std::string path512 = "/" + std::string(511, 'p');
    // The location is cut before the port is read: 60 host characters plus ":8080" make 65, the 63
    // kept end in ":80", and so the port comes out as 80.
    const ParseCase cases[] = {
        {"http://host:8080/a/b?c=1", wyURI::RESULT_OK, "http", "host:8080", "host", 8080, "/a/b?c=1"},
        {"https://host", wyURI::RESULT_OK, "https", "host", "host", 443, ""},
        {"/data/game.projectc", wyURI::RESULT_OK, "file", "", "", -1, "/data/game.projectc"},
        {"./a:b", wyURI::RESULT_OK, "file", "", "", -1, "./a:b"},
        {"ftp://h/x", wyURI::RESULT_OK, "ftp", "h", "h", -1, "/x"},
        {"http://h:abc/", wyURI::RESULT_OK, "http", "h:abc", "h", 0, "/"},
        {"http:/local", wyURI::RESULT_OK, "http", "", "", 80, "/local"},
        {"file:/x", wyURI::RESULT_OK, "file", "", "", -1, "/x"},
        {"HTTP://h/", wyURI::RESULT_OK, "HTTP", "h", "h", -1, "/"},
        {":x", wyURI::RESULT_OK, "", "", "", -1, "x"},
        {"", wyURI::RESULT_OK, "file", "", "", -1, ""},
        {"http://127.0.0.1:99999999999/", wyURI::RESULT_OK, "http", "127.0.0.1:99999999999", "127.0.0.1", 0x7fffffff, "/"},
        // A cut scheme stays silent.
        {"abcdefghij://h/p", wyURI::RESULT_OK, "abcdefg", "h", "h", -1, "/p"},
        // Exactly at the limits.
        {"http://" + host63 + path511, wyURI::RESULT_OK, "http", host63, host63, 80, path511},
        // One beyond: still filled, but reported.
        {"http://" + host64 + "/x", wyURI::RESULT_TOO_LONG, "http", host63, host63, 80, "/x"},
        {"http://" + host63.substr(0, 60) + ":8080/x", wyURI::RESULT_TOO_LONG, "http", host63.substr(0, 60) + ":80",
         host63.substr(0, 60), 80, "/x"},
        {"http://h" + path512, wyURI::RESULT_TOO_LONG, "http", "h", "h", 80, path512.substr(0, 511)},
        {path512, wyURI::RESULT_TOO_LONG, "file", "", "", -1, path512.substr(0, 511)},
        {"file:" + path512, wyURI::RESULT_TOO_LONG, "file", "", "", -1, path512.substr(0, 511)},
    };
    for (const ParseCase& c : cases)
    {
        wyURI::Parts parts;
        EXPECT_EQ(c.result, wyURI::Parse(c.uri.c_str(), &parts)) << c.uri;
        EXPECT_STREQ(c.scheme, parts.m_Scheme) << c.uri;
        EXPECT_EQ(c.location, parts.m_Location) << c.uri;
        EXPECT_EQ(c.host, parts.m_Hostname) << c.uri;
        EXPECT_EQ(c.port, parts.m_Port) << c.uri;
        EXPECT_EQ(c.path, parts.m_Path) << c.uri;
    }
}

TEST(URI, ParseClearsPreviousParts)
{
    wyURI::Parts parts;
    wyURI::Parse("http://a:1/b", &parts);
    // This URI has no location, so a host or port left over from the first call would show up
    // below.
    wyURI::Parse("ftp:x", &parts);
    EXPECT_STREQ("", parts.m_Location);
    EXPECT_STREQ("", parts.m_Hostname);
    EXPECT_EQ(-1, parts.m_Port);
    EXPECT_STREQ("x", parts.m_Path);
}

TEST(URI, EncodeTable)
{
    struct Case
    {
        const char* src;
        // Counts the terminating NUL. An escape is written whole or not at all: "a%20" needs 5
        // bytes, so with 4 the output stops after "a".
        uint32 dst_len;
        const char* out;
    } cases[] = {
        {"a b/\xc3\xbc", 64, "a%20b/%C3%BC"},
        {"a b/\xc3\xbc", 4, "a"},
        {"a b/\xc3\xbc", 5, "a%20"},
        {"-._~/Az09", 64, "-._~/Az09"},
        {"abc", 1, ""},
        {"abc", 3, "ab"},
        {"?&=#%", 64, "%3F%26%3D%23%25"},
    };
    for (const Case& c : cases)
    {
        char dst[64];
        // The filler makes a write beyond dst_len visible, as the byte at that index must still be
        // 'z'.
        memset(dst, 'z', sizeof(dst));
        wyURI::Encode(c.src, dst, c.dst_len);
        EXPECT_STREQ(c.out, dst) << c.src << " " << c.dst_len;
        // With dst_len 64 the index would lie outside dst, so that case is left out.
        if (c.dst_len < sizeof(dst))
        {
            EXPECT_EQ('z', dst[c.dst_len]) << "wrote past dst_len";
        }
    }
}

TEST(URI, DecodeTable)
{
    struct Case
    {
        const char* src;
        const char* out;
    } cases[] = {
        {"a+b%41%4", "a bA%4"},
        {"%zz", "%zz"},
        {"%", "%"},
        {"%4a%4A", "JJ"},
        {"a%20b/%C3%BC", "a b/\xc3\xbc"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        char dst[64];
        wyURI::Decode(c.src, dst);
        EXPECT_STREQ(c.out, dst) << c.src;
        // Source and destination may be the same buffer: three characters of an escape become one
        // byte, so writing never overtakes reading.
        char in_place[64];
        strcpy(in_place, c.src);
        wyURI::Decode(in_place, in_place);
        EXPECT_STREQ(c.out, in_place) << c.src;
    }
}

TEST(URI, ValidScheme)
{
    // The end pointer is exclusive: s + 4 covers "http", and s + 5 takes in the '+' that is
    // refused. An empty range is valid, which agrees with ":x" parsing to an empty scheme.
    const char* s = "http+x";
    EXPECT_TRUE(wyURI::IsValidScheme(s, s + 4));
    EXPECT_FALSE(wyURI::IsValidScheme(s, s + 5));
    EXPECT_TRUE(wyURI::IsValidScheme(s, s));
}
