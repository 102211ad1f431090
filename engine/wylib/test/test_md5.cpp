/*
 * Checks wyMD5 against published digests, against inputs around the block size and against itself
 * with the input cut into pieces. Each digest goes through the same order of calls, Init, any
 * number of Updates, then Final, and is compared as lowercase hexadecimal text.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <wylib/md5.h>

namespace
{
    std::string Hex(const wyMD5::Digest& d)
    {
        // 16 bytes give 32 digits plus a terminating zero. Each snprintf writes two digits and a
        // zero that the next one overwrites; the last starts at 30 and ends at index 32.
        char text[33];
        for (int i = 0; i < 16; ++i)
            snprintf(text + 2 * i, 3, "%02x", d.m_Digest[i]);
        return text;
    }

    std::string Md5(const std::string& s)
    {
        wyMD5::State state;
        wyMD5::Init(&state);
        wyMD5::Update(&state, s.data(), (uint32)s.size());
        wyMD5::Digest d;
        wyMD5::Final(&state, &d);
        return Hex(d);
    }

    // The test suite of RFC 1321, appendix A.5.
    const struct { const char* text; const char* digest; } RFC1321[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
}

TEST(wyMD5, Rfc1321Suite)
{
    for (auto& c : RFC1321)
        EXPECT_EQ(c.digest, Md5(c.text)) << '"' << c.text << '"';
}

// Lengths around the padding boundary (55, 56, 63, 64, 65 bytes) need one or
// two final blocks.
TEST(wyMD5, PaddingBoundaries)
{
    // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 just fills a block, while
    // 56 spills into a second one.
    struct { uint32 length; const char* digest; } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.digest, Md5(std::string(c.length, 'a'))) << c.length;
}

TEST(wyMD5, AnySplitOfUpdatesGivesOneDigest)
{
    std::string text;
    // The pattern repeats every 26 bytes, which does not divide the 64-byte block, so blocks that
    // are swapped or read from a wrong offset change the digest.
    for (int i = 0; i < 300; ++i)
        text += (char)('a' + (i * 7) % 26);
    std::string whole = Md5(text);
    for (uint32 step : {1u, 3u, 63u, 64u, 65u, 129u})
    {
        wyMD5::State state;
        wyMD5::Init(&state);
        for (uint32 at = 0; at < text.size(); at += step)
        {
            // The last piece may be shorter: with a step of 129 the 300 bytes go in as 129, 129
            // and 42.
            uint32 n = (uint32)std::min<size_t>(step, text.size() - at);
            wyMD5::Update(&state, text.data() + at, n);
            // An empty update with a null pointer is allowed between any two pieces and must not
            // change the state.
            wyMD5::Update(&state, 0, 0);
        }
        wyMD5::Digest d;
        wyMD5::Final(&state, &d);
        EXPECT_EQ(whole, Hex(d)) << step;
    }
}
