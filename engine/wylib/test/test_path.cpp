/*
 * Runs wyPath's Normalize, Dirname and Concat over tables of inputs and expected texts, including
 * results cut to the output buffer, and checks that an output size of zero ends the process with
 * an assertion.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <wylib/path.h>

TEST(wyPath, Normalize)
{
    // m_Size counts the terminating zero: size 2 leaves room for one character, so "abc" gives
    // "a", and size 1 gives an empty text.
    struct { const char* m_In; uint32 m_Size; const char* m_Out; } cases[] = {
        {"\\\\a//b\\", 64, "/a/b"},
        {"abc", 2, "a"},
        {"abc", 3, "ab"},
        {"abc", 1, ""},
        {"/", 64, "/"},
        {"////", 64, "/"},
        {"a/b/", 64, "a/b"},
        {"ab/", 3, "ab"},
        {"", 64, ""},
        {"a/./../b", 64, "a/./../b"}, // not resolved: that is no job of Normalize
    };
    for (auto& c : cases)
    {
        char out[64];
        // With no zero byte in the buffer beforehand, the comparison succeeds only if Normalize
        // writes the terminator itself.
        memset(out, 'z', sizeof(out));
        wyPath::Normalize(c.m_In, out, c.m_Size);
        EXPECT_STREQ(c.m_Out, out) << c.m_In << " size " << c.m_Size;
    }
}

TEST(wyPath, DirnameAndConcat)
{
    struct { const char* m_In; const char* m_Out; } dirs[] = {
        {"a/b/c.txt", "a/b"},
        {"a\\b\\", "a"},
        {"file", ""},
        {".", "."},
        {"/", "/"},
        {"/file", "/"},
        {"//a//b", "/a"},
    };
    for (auto& c : dirs)
    {
        char out[64];
        wyPath::Dirname(c.m_In, out, sizeof(out));
        EXPECT_STREQ(c.m_Out, out) << c.m_In;
    }
    char small[3];
    wyPath::Dirname("abcd/e", small, sizeof(small));
    EXPECT_STREQ("ab", small);

    struct { const char* m_A; const char* m_B; const char* m_Out; } joins[] = {
        {"", "x/", "x"},
        {"a/", "/b", "a/b"},
        {"a", "b", "a/b"},
        {"/root", "", "/root"},
        {"c:\\games", "save\\slot1", "c:/games/save/slot1"},
    };
    for (auto& c : joins)
    {
        char out[64];
        wyPath::Concat(c.m_A, c.m_B, out, sizeof(out));
        EXPECT_STREQ(c.m_Out, out) << c.m_A << " + " << c.m_B;
    }

    // Longer input is cut to 1023 characters before normalizing.
    std::string longer(2000, 'p');
    // The buffer could hold all 2000 characters, so the 1023 below is Concat's own limit and not
    // the output size.
    char big[2048];
    wyPath::Concat(longer.c_str(), "tail", big, sizeof(big));
    EXPECT_EQ(1023u, strlen(big));
}

TEST(wyPathDeathTest, ZeroOutSize)
{
    char out[4];
    EXPECT_DEATH(wyPath::Normalize("a", out, 0), "wylib/base/path.*out_size > 0");
    EXPECT_DEATH(wyPath::Concat("a", "b", out, 0), "wylib/base/path.*out_size > 0");
}
