#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include <wylib/utf8.h>

namespace
{
    std::vector<uint32> Decode(const char* text, size_t* consumed)
    {
        std::vector<uint32> out;
        const char* cursor = text;
        while (uint32 cp = wyUtf8::NextChar(&cursor))
            out.push_back(cp);
        EXPECT_EQ(0u, wyUtf8::NextChar(&cursor)); // the cursor stays at the NUL
        *consumed = (size_t)(cursor - text);
        return out;
    }
}

TEST(wyUtf8, NextCharDecodesByFormula)
{
    struct { const char* m_Bytes; std::vector<uint32> m_Code; } cases[] = {
        {"\xC3\xA9\xE2\x82\xAC", {0xE9, 0x20AC}},
        {"A\xF0\x9F\x98\x80", {0x41, 0x1F600}},
        {"", {}},
        // Malformed input is not rejected; each case is what the arithmetic gives.
        {"\x80", {0x80}},                          // stray continuation byte on its own
        {"\xBF\x80", {(uint32)(0xBF * 64 + 0x80 - 0x3080)}}, // a continuation byte as lead
        {"\xE2\x82", {0xE2 * 64 + 0x82 - 0x3080}}, // cut three-byte sequence
        {"\xC3", {0xC3}},                          // lead byte right before the NUL
        {"\xE2" "A", {0xE2, 0x41}},                // lead byte followed by ASCII
        // Five continuation bytes at most: the sixth starts a new character.
        {"\xFD\x80\x80\x80\x80\x80\x80", {0x40000000u, 0x80}},
    };
    for (auto& c : cases)
    {
        size_t consumed = 0;
        EXPECT_EQ(c.m_Code, Decode(c.m_Bytes, &consumed)) << testing::PrintToString(c.m_Bytes);
        EXPECT_EQ(strlen(c.m_Bytes), consumed);
    }

    // Nothing past the NUL is read: the byte after it is a continuation byte.
    const char cut[] = {(char)0xE2, 0, (char)0x82, (char)0xAC, 0};
    const char* cursor = cut;
    EXPECT_EQ(0xE2u, wyUtf8::NextChar(&cursor));
    EXPECT_EQ(cut + 1, cursor);
}

TEST(wyUtf8, ToUtf8RoundTripsAndStrLen)
{
    struct { uint16 m_Code; const char* m_Bytes; } cases[] = {
        {0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"}, {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (auto& c : cases)
    {
        char out[4] = {0, 0, 0, 0};
        EXPECT_EQ(strlen(c.m_Bytes), wyUtf8::ToUtf8(c.m_Code, out)) << c.m_Code;
        EXPECT_STREQ(c.m_Bytes, out);
        const char* cursor = out;
        EXPECT_EQ(c.m_Code, wyUtf8::NextChar(&cursor));
    }
    EXPECT_EQ(0u, wyUtf8::StrLen(""));
    EXPECT_EQ(3u, wyUtf8::StrLen("a\xC3\xA9\xE2\x82\xAC"));
    EXPECT_EQ(1u, wyUtf8::StrLen("\xE2\x82\xAC\x80")); // continuation bytes never count
}

TEST(wyUtf8, CodePointToUtf8WritesFourBytesAndRefusesNonCharacters)
{
    struct { uint32 m_Code; const char* m_Bytes; } cases[] = {
        {0x41, "A"}, {0xE9, "\xC3\xA9"}, {0xD7FF, "\xED\x9F\xBF"}, {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Surrogates and values past Unicode write nothing.
        {0xD800, ""}, {0xDBFF, ""}, {0xDC00, ""}, {0xDFFF, ""}, {0x110000, ""}, {0xFFFFFFFFu, ""},
    };
    for (auto& c : cases)
    {
        char out[5] = {0, 0, 0, 0, 0};
        EXPECT_EQ(strlen(c.m_Bytes), wyUtf8::CodePointToUtf8(c.m_Code, out)) << std::hex << c.m_Code;
        EXPECT_STREQ(c.m_Bytes, out) << std::hex << c.m_Code;
        if (c.m_Bytes[0])
        {
            const char* cursor = out;
            EXPECT_EQ(c.m_Code, wyUtf8::NextChar(&cursor)) << std::hex << c.m_Code;
            EXPECT_EQ(out + strlen(c.m_Bytes), cursor);
        }
    }
}
