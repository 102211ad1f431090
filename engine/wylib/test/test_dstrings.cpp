/*
 * Pins down the edge cases of the string helpers: what they return when the output does not fit,
 * how much they write, and how the tokenizer keeps its place between calls. Most tests run a table
 * of inputs through one function and compare both the text and the return value. Broken
 * preconditions of the tokenizer are expected to stop the program.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include <wylib/dstrings.h>

TEST(wyStrings, SnprintfReportsTruncationAsMinusOne)
{
    char buffer[4];
    // Four characters and the terminator need 5 bytes. The buffer still gets a terminated prefix,
    // but the result is -1 and not the length that was needed. Three characters fit exactly.
    EXPECT_EQ(-1, WY_SNPRINTF(buffer, sizeof(buffer), "%s", "abcd"));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(3, WY_SNPRINTF(buffer, sizeof(buffer), "%s", "abc"));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(0, WY_SNPRINTF(buffer, sizeof(buffer), "%s", ""));
    EXPECT_EQ(2, WY_SNPRINTF(buffer, sizeof(buffer), "%d", 42));

    // The volatile pointer keeps the compiler from seeing a constant null format.
    const char* volatile no_format = nullptr;
    EXPECT_EQ(-1, WY_SNPRINTF(nullptr, 4, "x"));
    EXPECT_EQ(-1, WY_SNPRINTF(buffer, 0, "x"));
    // A null format on purpose: the contract under test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    EXPECT_EQ(-1, wySNPrintf(buffer, sizeof(buffer), no_format));
#pragma GCC diagnostic pop
}

TEST(wyStrings, StrlCpyAndStrlCat)
{
    // The result is the full source length whatever was copied, so a result not below the size
    // means truncation: "hello" with size 3 leaves "he" and returns 5.
    struct { const char* m_Src; size_t m_Size; const char* m_Out; size_t m_Result; } copies[] = {
        {"hello", 3, "he", 5},
        {"hello", 6, "hello", 5},
        {"hello", 1, "", 5},
        {"", 4, "", 0},
    };
    for (auto& c : copies)
    {
        char out[8];
        memset(out, 'z', sizeof(out));
        EXPECT_EQ(c.m_Result, wyStrlCpy(out, c.m_Src, c.m_Size)) << c.m_Src << " " << c.m_Size;
        EXPECT_STREQ(c.m_Out, out);
        EXPECT_EQ('z', out[c.m_Size]); // nothing written past size
    }
    char untouched[2] = {'q', 0};
    // With size 0 there is no room even for a terminator, so nothing is written.
    EXPECT_EQ(5u, wyStrlCpy(untouched, "hello", 0));
    EXPECT_EQ('q', untouched[0]);

    // The size is that of the whole destination, not the room left. "ab" and "cdef" with size 5
    // give "abcd" and return 2 + 4 = 6.
    struct { const char* m_Dst; const char* m_Src; size_t m_Size; const char* m_Out; size_t m_Result; } cats[] = {
        {"ab", "cd", 8, "abcd", 4},
        {"ab", "cdef", 5, "abcd", 6},
        {"ab", "cd", 3, "ab", 4},
        {"", "xyz", 3, "xy", 3},
        // dst fills the whole size: nothing is written, its length counts as size.
        {"abcd", "ef", 4, "abcd", 6},
    };
    for (auto& c : cats)
    {
        char out[8];
        memset(out, 'z', sizeof(out));
        strcpy(out, c.m_Dst);
        size_t result = wyStrlCat(out, c.m_Src, c.m_Size);
        EXPECT_EQ(c.m_Result, result) << c.m_Dst << "+" << c.m_Src;
        EXPECT_STREQ(c.m_Out, out);
    }
}

TEST(wyStrings, StrTokIsStrtokR)
{
    struct { const char* m_Text; const char* m_Delim; std::vector<std::string> m_Tokens; } cases[] = {
        {"a,b,,c", ",", {"a", "b", "c"}},
        {",,lead and trail,,", ",", {"lead and trail"}},
        {"one two\tthree", " \t", {"one", "two", "three"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"whole", "", {"whole"}},
    };
    for (auto& c : cases)
    {
        // The tokenizer writes into its input, so each case works on a copy, terminator included.
        std::vector<char> text(c.m_Text, c.m_Text + strlen(c.m_Text) + 1);
        std::vector<std::string> tokens;
        // A junk value, because the first call passes the text and must not depend on what lasts
        // held before.
        char* lasts = (char*)0x1;
        for (char* t = wyStrTok(text.data(), c.m_Delim, &lasts); t; t = wyStrTok(nullptr, c.m_Delim, &lasts))
            tokens.push_back(t);
        EXPECT_EQ(c.m_Tokens, tokens) << c.m_Text;
        EXPECT_EQ(nullptr, lasts);
        EXPECT_EQ(nullptr, wyStrTok(nullptr, c.m_Delim, &lasts)); // exhausted stays exhausted
    }

    // A delimiter that ends a token is overwritten; *lasts points after it.
    char text[] = "key=value";
    char* lasts = nullptr;
    EXPECT_STREQ("key", wyStrTok(text, "=", &lasts));
    // The separator at index 3 became the terminator of "key", and lasts points at the "v" of
    // "value".
    EXPECT_EQ(text + 4, lasts);
    EXPECT_EQ('\0', text[3]);
}

TEST(wyStringsDeathTest, StrTokContract)
{
    char text[] = "a b";
    char* lasts = nullptr;
    // The pattern names the source path as well as the condition, so an assertion from some other
    // place would not match.
    EXPECT_DEATH(wyStrTok(text, nullptr, &lasts), "wylib/base/dstrings.*delim != NULL");
    EXPECT_DEATH(wyStrTok(text, " ", nullptr), "wylib/base/dstrings.*lasts != NULL");
}

TEST(wyStrings, StrCaseCmp)
{
    EXPECT_EQ(0, wyStrCaseCmp("Content-Length", "content-length"));
    // Only the sign of the result is checked. A longer text sorts after its own prefix.
    EXPECT_LT(wyStrCaseCmp("abc", "ABD"), 0);
    EXPECT_GT(wyStrCaseCmp("abcd", "ABC"), 0);
}
