/*
 * Checks the 32-bit and 64-bit hashes and the reverse lookup that turns a hash back into its text.
 * Values are compared with a reference table, in one call and through states fed piece by piece,
 * since the split must not change the result. The reverse tests then follow what gets recorded:
 * texts of up to 1024 bytes, and only while debug mode and the enable flag are both on. The
 * recorded tables are shared by the whole process, so tests use texts of their own and the fixture
 * turns recording back on.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string.h>
#include <string>
#include <thread>
#include <vector>
#include <wylib/hash.h>
#include <wylib/base/hash_private.h>
#include <wylib/wylib.h>

namespace
{
    // Made by hash_values.py, an implementation that shares no code with
    // the library.
    struct Reference
    {
        const char* m_Text;
        // The length is stored because some texts contain zero bytes, where strlen would stop too
        // early.
        uint32 m_Length;
        uint32 m_Hash32;
        uint64 m_Hash64;
    };

    // Bytes outside plain text are written as three-digit octal escapes, which cannot swallow the
    // character that follows. The last row has the byte values 0 to 255 in order.
    const Reference REFERENCES[] = {
        {"", 0, 0x00000000u, 0x0000000000000000ull},
        {"a", 1, 0x0803888bu, 0xe2758033e4b942c2ull},
        {"ab", 2, 0x618515afu, 0x4a57e65dafbaededull},
        {"abc", 3, 0x11589f67u, 0xa6a0c9c608477507ull},
        {"abcd", 4, 0x5c193c47u, 0xf700135e47f2840full},
        {"abcde", 5, 0x3254454du, 0x6a4708c2e76051b3ull},
        {"abcdefg", 7, 0x362d0a55u, 0xa261422e78b482aeull},
        {"abcdefgh", 8, 0x70a13d30u, 0x41ae9a29d4cb9ad4ull},
        {"abcdefghi", 9, 0xc6578446u, 0xd0182041dfcc1afbull},
        {"/main/go", 8, 0x0a06a65au, 0xd25a167645037129ull},
        {"/main/go#script", 15, 0x6e9a1be8u, 0xa60e4139aab33449ull},
        {"position.x", 10, 0x2a0367d2u, 0xc692aeacbc4f24a4ull},
        {"collection_proxy", 16, 0xe0919873u, 0x036e48005aea0880ull},
        {"\000", 1, 0xb2408361u, 0x1ec03157998c3a86ull},
        {"\000\000\000\000", 4, 0x24a83904u, 0xae2ac6640ee558beull},
        {"\377", 1, 0x71abb13eu, 0x3c4b34283cf50f7full},
        {"\200\377\376\177\001", 5, 0x3dc0a1b3u, 0x08a10c6326f66e36ull},
        {"\342\202\254\303\251 utf-8", 11, 0xb9316b0cu, 0x5f2095bfc65742b5ull},
        {"The quick brown fox jumps over the lazy dog", 43, 0x53e1b5e5u, 0x9a2ded59ad0169d4ull},
        {"\000\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037 !\042#$%&'()*+,-./0123456789:;<=>\077@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\134]^_`abcdefghijklmnopqrstuvwxyz{|}~\177\200\201\202\203\204\205\206\207\210\211\212\213\214\215\216\217\220\221\222\223\224\225\226\227\230\231\232\233\234\235\236\237\240\241\242\243\244\245\246\247\250\251\252\253\254\255\256\257\260\261\262\263\264\265\266\267\270\271\272\273\274\275\276\277\300\301\302\303\304\305\306\307\310\311\312\313\314\315\316\317\320\321\322\323\324\325\326\327\330\331\332\333\334\335\336\337\340\341\342\343\344\345\346\347\350\351\352\353\354\355\356\357\360\361\362\363\364\365\366\367\370\371\372\373\374\375\376\377", 256, 0x0aa4139cu, 0xd18ba2483b72e6bbull},
    };

    // Feeds the text in pieces that end at the given offsets, then the rest. The cuts must be in
    // ascending order and within the text, because cut - at is unsigned and would wrap. Equal cuts
    // give empty pieces: "abcde" with cuts 2, 2, 4 is fed as "ab", "", "cd", "e". The reverse flag
    // decides only whether the state remembers its text, not the hash.
    uint32 Incremental32(const std::string& text, const std::vector<uint32>& cuts, bool reverse)
    {
        HashState32 s;
        wyHashInit32(&s, reverse);
        uint32 at = 0;
        for (uint32 cut : cuts)
        {
            wyHashUpdateBuffer32(&s, text.data() + at, cut - at);
            at = cut;
        }
        wyHashUpdateBuffer32(&s, text.data() + at, (uint32)text.size() - at);
        return wyHashFinal32(&s);
    }

    uint64 Incremental64(const std::string& text, const std::vector<uint32>& cuts, bool reverse)
    {
        HashState64 s;
        wyHashInit64(&s, reverse);
        uint32 at = 0;
        for (uint32 cut : cuts)
        {
            wyHashUpdateBuffer64(&s, text.data() + at, cut - at);
            at = cut;
        }
        wyHashUpdateBuffer64(&s, text.data() + at, (uint32)text.size() - at);
        return wyHashFinal64(&s);
    }

    // Restores debug mode and the enable flag whatever a test did.
    class HashReverse : public ::testing::Test
    {
    protected:
        // Both switches are global, and this runs even when an ASSERT has ended the test early, so
        // the next test starts with recording on.
        void TearDown() override
        {
            wyLib::SetDebugMode(true);
            wyHashEnableReverseHash(true);
        }
    };
}

TEST(wyHash, ReferenceValuesOneShotAndEverySplit)
{
    for (const Reference& r : REFERENCES)
    {
        std::string text(r.m_Text, r.m_Length);
        SCOPED_TRACE(testing::Message() << "length " << r.m_Length);
        EXPECT_EQ(r.m_Hash32, wyHashBuffer32(text.data(), r.m_Length));
        EXPECT_EQ(r.m_Hash32, wyHashBufferNoReverse32(text.data(), r.m_Length));
        EXPECT_EQ(r.m_Hash64, wyHashBuffer64(text.data(), r.m_Length));
        EXPECT_EQ(r.m_Hash64, wyHashBufferNoReverse64(text.data(), r.m_Length));
        // The string functions stop at the first zero byte, so rows that contain one are left to
        // the buffer functions.
        if (strlen(r.m_Text) == r.m_Length)
        {
            EXPECT_EQ(r.m_Hash32, wyHashString32(r.m_Text));
            EXPECT_EQ(r.m_Hash64, wyHashString64(r.m_Text));
        }
        // One piece, two pieces at every point, and byte by byte.
        std::vector<uint32> bytes;
        // Both ends are included, so an empty first piece and an empty last piece are tried as
        // well.
        for (uint32 cut = 0; cut <= r.m_Length; ++cut)
        {
            EXPECT_EQ(r.m_Hash32, Incremental32(text, {cut}, true)) << "cut " << cut;
            EXPECT_EQ(r.m_Hash64, Incremental64(text, {cut}, true)) << "cut " << cut;
            bytes.push_back(cut);
        }
        // The list now holds every offset from 0 to the length, which feeds single bytes with an
        // empty piece at either end. These states do not remember their text, and the hash must be
        // the same.
        EXPECT_EQ(r.m_Hash32, Incremental32(text, bytes, false));
        EXPECT_EQ(r.m_Hash64, Incremental64(text, bytes, false));
    }
}

TEST(wyHash, EmptyBufferAtNullAndFinalLeavesValueInState)
{
    EXPECT_EQ(0u, wyHashBuffer32(nullptr, 0));
    EXPECT_EQ(0u, wyHashBuffer64(nullptr, 0));
    HashState64 s;
    wyHashInit64(&s, true);
    wyHashUpdateBuffer64(&s, "ab", 2);
    // An empty piece at null in the middle must change nothing: the result is the table's value
    // for "abcdefghi".
    wyHashUpdateBuffer64(&s, nullptr, 0);
    wyHashUpdateBuffer64(&s, "cdefghi", 7);
    EXPECT_EQ(0xd0182041dfcc1afbull, wyHashFinal64(&s));
    EXPECT_EQ(0xd0182041dfcc1afbull, s.m_Hash);

    HashState32 s32;
    wyHashInit32(&s32, false);
    // A state that does not remember its text is marked by this length, which cannot be mistaken
    // for a remembered text of length 0.
    EXPECT_EQ(0xffffffffu, s32.m_ReverseLength);
    EXPECT_EQ(0u, wyHashFinal32(&s32));
}

TEST(wyHash, RandomSplitsEqualOneShot)
{
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    for (int round = 0; round < 500; ++round)
    {
        uint32 length = rng() % 300;
        std::string text(length, '\0');
        for (char& c : text)
            c = (char)(rng() & 0xff);
        std::vector<uint32> cuts;
        uint32 pieces = rng() % 8;
        for (uint32 i = 0; i < pieces; ++i)
            cuts.push_back(length ? rng() % (length + 1) : 0);
        // Incremental32 and Incremental64 need ascending cuts. Duplicates may remain and become
        // empty pieces.
        std::sort(cuts.begin(), cuts.end());
        // Odd rounds use states that remember their text and even rounds do not; the hashes must
        // agree with the one-shot values in both.
        bool reverse = (round & 1) != 0;
        SCOPED_TRACE(testing::Message() << "round " << round);
        EXPECT_EQ(wyHashBufferNoReverse32(text.data(), length), Incremental32(text, cuts, reverse));
        EXPECT_EQ(wyHashBufferNoReverse64(text.data(), length), Incremental64(text, cuts, reverse));
    }
}

TEST_F(HashReverse, RemembersUpTo1024Bytes)
{
    std::string exact(1024, 'r');
    // Replaces ten characters with ten, so the length stays at 1024 while the text becomes unique
    // to this test.
    exact.replace(0, 10, "exact1024:");
    std::string over(1025, 'r');
    over.replace(0, 9, "over1025:");

    uint32 length = 0;
    uint64 h = wyHashBuffer64(exact.data(), 1024);
    const char* text = wyHashReverse64(h, &length);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(exact, std::string(text, length));
    // The stored text is terminated beyond its length, so even a text of the full 1024 bytes can
    // be used as a C string.
    EXPECT_EQ('\0', text[length]);
    EXPECT_EQ(text, wyHashReverse64(h, nullptr));

    uint32 h32 = wyHashBuffer32(exact.data(), 1024);
    ASSERT_NE(nullptr, wyHashReverse32(h32, &length));
    EXPECT_EQ(1024u, length);

    // An arbitrary value that shows whether a failed lookup writes the length.
    length = 77;
    EXPECT_EQ(nullptr, wyHashReverse64(wyHashBuffer64(over.data(), 1025), &length));
    EXPECT_EQ(nullptr, wyHashReverse32(wyHashBuffer32(over.data(), 1025), &length));
    EXPECT_EQ(77u, length); // untouched when absent

    EXPECT_STREQ("abc", wyHashReverse32(wyHashString32("abc"), nullptr));
    EXPECT_STREQ("abc", wyHashReverse64(wyHashString64("abc"), nullptr));
}

TEST_F(HashReverse, DebugModeOrFlagOffRecordsAndAnswersNothing)
{
    uint64 recorded = wyHashString64("recorded-before-off");
    ASSERT_NE(nullptr, wyHashReverse64(recorded, nullptr));

    // Texts of 1024 bytes, which would be remembered with recording on.
    struct { bool m_Debug; bool m_Enable; std::string m_Text; } cases[] = {
        {false, true, "hashed-debug-off" + std::string(1008, '.')},
        {true, false, "hashed-flag-off" + std::string(1009, '.')},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.m_Text.substr(0, 16));
        ASSERT_EQ(1024u, c.m_Text.size());
        wyLib::SetDebugMode(c.m_Debug);
        wyHashEnableReverseHash(c.m_Enable);
        // Lookups are switched off along with recording: even a text recorded earlier is not found
        // now.
        EXPECT_EQ(nullptr, wyHashReverse64(recorded, nullptr));
        uint64 h64 = wyHashString64(c.m_Text.c_str());
        uint32 h32 = wyHashString32(c.m_Text.c_str());
        HashState64 s;
        wyHashInit64(&s, true);
        // 1000 bytes and the 12 of the suffix make 1012, below the limit, so length cannot be the
        // reason it is not recorded.
        std::string inc = c.m_Text.substr(0, 1000) + "-incremental";
        wyHashUpdateBuffer64(&s, inc.data(), (uint32)inc.size());
        uint64 hinc = wyHashFinal64(&s);

        // Recording goes back on before the lookups. Otherwise they would return null just because
        // lookups are off, and would not show that nothing was stored.
        wyLib::SetDebugMode(true);
        wyHashEnableReverseHash(true);
        EXPECT_EQ(nullptr, wyHashReverse64(h64, nullptr));
        EXPECT_EQ(nullptr, wyHashReverse32(h32, nullptr));
        EXPECT_EQ(nullptr, wyHashReverse64(hinc, nullptr));
    }
    // Switching off hides the entries but does not delete them.
    EXPECT_STREQ("recorded-before-off", wyHashReverse64(recorded, nullptr));
}

TEST_F(HashReverse, NoReverseAndNonRememberingStatesRecordNothing)
{
    // These texts must not be hashed by a recording call elsewhere in the process, since the
    // shared tables would then know them.
    const char* text = "never-recorded-32";
    uint32 h = wyHashBufferNoReverse32(text, (uint32)strlen(text));
    EXPECT_EQ(nullptr, wyHashReverse32(h, nullptr));

    HashState32 s32;
    wyHashInit32(&s32, false);
    wyHashUpdateBuffer32(&s32, "never-", 6);
    wyHashUpdateBuffer32(&s32, "recorded-state", 14);
    // A state that does not remember never gets a text pointer, however many pieces it is fed.
    EXPECT_EQ(nullptr, s32.m_ReverseText);
    EXPECT_EQ(nullptr, wyHashReverse32(wyHashFinal32(&s32), nullptr));

    HashState64 s64;
    wyHashInit64(&s64, false);
    wyHashUpdateBuffer64(&s64, "never-recorded-state64", 22);
    EXPECT_EQ(nullptr, wyHashReverse64(wyHashFinal64(&s64), nullptr));
}

TEST_F(HashReverse, IncrementalPrefixesShareOneText)
{
    // Two states fed the same prefix in the same pieces end on one text.
    HashState64 a, b;
    wyHashInit64(&a, true);
    wyHashInit64(&b, true);
    for (HashState64* s : {&a, &b})
    {
        wyHashUpdateBuffer64(s, "/level", 6);
        wyHashUpdateBuffer64(s, "/enemies/", 9);
    }
    ASSERT_NE(nullptr, a.m_ReverseText);
    // The pointers are compared, not just the characters: the same pieces in the same order lead
    // both states to one stored text.
    EXPECT_EQ(a.m_ReverseText, b.m_ReverseText);
    EXPECT_EQ(std::string("/level/enemies/"), std::string(a.m_ReverseText, a.m_ReverseLength));

    // A copy continues the prefix with another suffix; the final entry
    // points at the state's text, not at a copy.
    HashState64 prefix = a;
    wyHashUpdateBuffer64(&a, "orc", 3);
    // Taken from the state before the final call, to be compared with what the lookup returns
    // afterwards.
    const char* orc_text = a.m_ReverseText;
    uint64 orc = wyHashFinal64(&a);
    wyHashUpdateBuffer64(&b, "troll", 5);
    uint64 troll = wyHashFinal64(&b);
    EXPECT_EQ(wyHashString64("/level/enemies/orc"), orc);
    // The one-shot hash above has just offered the same text for the same value. The lookup still
    // returns the state's pointer, so the first entry was kept and not replaced.
    EXPECT_EQ(orc_text, wyHashReverse64(orc, nullptr));
    EXPECT_STREQ("/level/enemies/troll", wyHashReverse64(troll, nullptr));

    // This copy was made before "orc" was added to a. Adding the same suffix now finds the text
    // that a produced instead of storing a second one.
    wyHashUpdateBuffer64(&prefix, "orc", 3);
    EXPECT_EQ(orc_text, prefix.m_ReverseText);
    EXPECT_EQ(orc, wyHashFinal64(&prefix));

    HashState32 s32;
    wyHashInit32(&s32, true);
    wyHashUpdateBuffer32(&s32, "pad/", 4);
    wyHashUpdateBuffer32(&s32, "xbox", 4);
    uint32 len = 0;
    EXPECT_STREQ("pad/xbox", wyHashReverse32(wyHashFinal32(&s32), &len));
    EXPECT_EQ(8u, len);
}

TEST_F(HashReverse, IncrementalStopsRememberingPast1024Bytes)
{
    std::string head(1000, 'i');
    // Nine characters replace nine, so the head stays at 1000 bytes.
    head.replace(0, 9, "incr1024:");
    HashState64 fits, over;
    wyHashInit64(&fits, true);
    wyHashInit64(&over, true);
    wyHashUpdateBuffer64(&fits, head.data(), 1000);
    // 1000 + 24 is exactly 1024 and is still remembered; the other state reaches 1025 and gives up
    // its text. Both share the same head, so one state passing the limit must not harm the text of
    // the other.
    wyHashUpdateBuffer64(&fits, std::string(24, 'f').data(), 24);
    uint64 hf = wyHashFinal64(&fits);
    wyHashUpdateBuffer64(&over, head.data(), 1000);
    wyHashUpdateBuffer64(&over, std::string(25, 'o').data(), 25);
    uint64 ho = wyHashFinal64(&over);
    uint32 len = 0;
    ASSERT_NE(nullptr, wyHashReverse64(hf, &len));
    EXPECT_EQ(1024u, len);
    EXPECT_EQ(nullptr, wyHashReverse64(ho, nullptr));
}

TEST_F(HashReverse, StateFedWhileRecordingOffNeverRecordsACutText)
{
    HashState64 s;
    wyHashInit64(&s, true);
    wyHashUpdateBuffer64(&s, "gap-", 4);
    wyLib::SetDebugMode(false);
    // These 7 bytes enter the hash but not the remembered text. Once recording is back on, the
    // state has to notice that its text no longer covers all it has hashed.
    wyHashUpdateBuffer64(&s, "unseen-", 7);
    wyLib::SetDebugMode(true);
    wyHashUpdateBuffer64(&s, "tail", 4);
    uint64 h = wyHashFinal64(&s);
    // The hash itself does not depend on recording: 4 + 7 + 4 = 15 bytes are all counted.
    EXPECT_EQ(wyHashBufferNoReverse64("gap-unseen-tail", 15), h);
    // Recording "gap-tail" for this value would be a wrong answer.
    EXPECT_EQ(nullptr, wyHashReverse64(h, nullptr));
}

TEST_F(HashReverse, TablesGrowBy512EntriesKeeping1024Buckets)
{
    wyHashPrivate::TableSizes before;
    // Makes sure that both value tables have at least one entry, and so a size, before they are
    // measured.
    wyHashString64("table-growth-first");
    wyHashString32("table-growth-first");
    wyHashPrivate::GetTableSizes(&before);
    // The 64-bit state table is still empty: it is sized at its first entry.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(before.m_Capacity[t] ? 1024u : 0u, before.m_Buckets[t]) << t;
    // The 32-bit tables start with 256 entries, the 64-bit ones with 512.
    EXPECT_EQ(256u, before.m_Capacity[wyHashPrivate::TABLE_32] % 512);
    // Taken modulo 512, the check holds however often earlier tests made the tables grow: 256, 768
    // and 1280 all leave 256, while 512 and 1024 leave 0.
    EXPECT_EQ(256u, before.m_Capacity[wyHashPrivate::TABLE_STATE_32] % 512);
    EXPECT_EQ(0u, before.m_Capacity[wyHashPrivate::TABLE_64] % 512);

    // Fill both value tables to the brim, then one more.
    uint32 room64 = before.m_Capacity[wyHashPrivate::TABLE_64] - before.m_Count[wyHashPrivate::TABLE_64];
    uint32 room32 = before.m_Capacity[wyHashPrivate::TABLE_32] - before.m_Count[wyHashPrivate::TABLE_32];
    // Running up to and including the room adds one text more than fits. With capacity 512 and one
    // entry the room is 511, so 512 texts are added and the last one forces the growth to 1024.
    for (uint32 i = 0; i <= room64 || i <= room32; ++i)
    {
        std::string text = "table-growth-" + std::to_string(i);
        if (i <= room64)
            wyHashString64(text.c_str());
        if (i <= room32)
            wyHashString32(text.c_str());
    }
    wyHashPrivate::TableSizes after;
    wyHashPrivate::GetTableSizes(&after);
    EXPECT_EQ(before.m_Capacity[wyHashPrivate::TABLE_64] + 512, after.m_Capacity[wyHashPrivate::TABLE_64]);
    EXPECT_EQ(before.m_Capacity[wyHashPrivate::TABLE_32] + 512, after.m_Capacity[wyHashPrivate::TABLE_32]);
    // Equal to the old capacity plus one. It holds only because each numbered text is new to the
    // table; a repeated text would add no entry.
    EXPECT_EQ(before.m_Count[wyHashPrivate::TABLE_64] + room64 + 1, after.m_Count[wyHashPrivate::TABLE_64]);
    EXPECT_EQ(1024u, after.m_Buckets[wyHashPrivate::TABLE_64]);
    // Everything stays findable across the rebuild.
    EXPECT_STREQ("table-growth-first", wyHashReverse64(wyHashString64("table-growth-first"), nullptr));
    EXPECT_STREQ("table-growth-0", wyHashReverse32(wyHashString32("table-growth-0"), nullptr));
}

TEST_F(HashReverse, ThreadsHashAndLookUpAtOnce)
{
    // Many threads record and answer through the one mutex; each must see
    // its own texts, whatever the others make the tables do.
    std::vector<std::thread> threads;
    // One counter per thread, each written by its own thread alone, so the counting needs no lock.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run.
        threads.emplace_back([t, &wrong] {
            // Four threads with 400 texts each give 1600 entries, more than one growth step of
            // 512, so tables are rebuilt while other threads look things up.
            for (int i = 0; i < 400; ++i)
            {
                std::string text = "thread-" + std::to_string(t) + "-" + std::to_string(i);
                uint64 h = wyHashString64(text.c_str());
                HashState32 s;
                wyHashInit32(&s, true);
                // The first 7 bytes are "thread-", the same for all threads, so they compete for
                // one shared prefix text before their own endings split them.
                wyHashUpdateBuffer32(&s, text.data(), 7);
                wyHashUpdateBuffer32(&s, text.data() + 7, (uint32)text.size() - 7);
                uint32 h32 = wyHashFinal32(&s);
                const char* back = wyHashReverse64(h, nullptr);
                const char* back32 = wyHashReverse32(h32, nullptr);
                // The null checks come first, since a std::string must not be compared with a null
                // pointer.
                if (!back || text != back || !back32 || text != back32)
                    ++wrong[t];
            }
        });
    }
    // All threads are joined before the counters are read.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(std::vector<int>(4, 0), wrong);
}
