/*
 * Pins down the bytes the archive writer produces and the input it refuses. The layout test builds
 * an archive from unsorted items and recomputes each offset from the names and stored lengths,
 * walking from the header through pool and data to the table. The refusal test calls the writer
 * directly, because it needs the result code and the index of the entry at fault.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_fixture.h"

using namespace wytest;
namespace ra = wyResourceArchive;
namespace aw = wyArchiveWriter;

// The layout the build's archives have: pool right after the header, names
// in unsigned byte order, data 4-byte aligned after the pool without overlap,
// the table last.
TEST(wyArchiveWriter, WritesTheBuildLayout)
{
    // Given out of order, with upper case, a prefix pair and a non-ASCII name, so that only a sort
    // by unsigned bytes yields the order in sorted below.
    std::vector<ArchiveItem> items = {
        {"/zz", CompressibleText(999, 1), aw::OPTION_COMPRESS},
        {"/\xc3\xa9", "accented", 0},
        {"/a/b", "ab", aw::OPTION_ENCRYPT},
        {"/A", "", 0},
        {"/a", CompressibleText(5, 2), aw::OPTION_COMPRESS | aw::OPTION_ENCRYPT},
    };
    std::vector<uint8> bytes = BuildArchive(items);
    const char* sorted[] = {"/A", "/a", "/a/b", "/zz", "/\xc3\xa9"};
    const uint32 count = 5;

    EXPECT_EQ(ra::VERSION, GetU32(bytes, 0));
    // The words at 4, 8 and 12 must be 0; the memory reader refuses an archive whose word at 12 is
    // not.
    for (uint32 offset = 4; offset < 16; offset += 4)
        EXPECT_EQ(0u, GetU32(bytes, offset));
    EXPECT_EQ(32u, GetU32(bytes, 16));
    std::string pool;
    for (const char* name : sorted)
        pool.append(name, strlen(name) + 1);
    ASSERT_EQ(pool.size(), GetU32(bytes, 20));
    EXPECT_EQ(pool, std::string(bytes.begin() + 32, bytes.begin() + 32 + pool.size()));
    EXPECT_EQ(count, GetU32(bytes, 24));
    uint32 table = GetU32(bytes, 28);
    EXPECT_EQ(0u, table % 4);
    EXPECT_EQ(bytes.size(), table + count * ra::ENTRY_SIZE);

    // Rounds up to a multiple of 4: the pool takes 19 bytes here, 32 + 19 = 51, so the first data
    // belong at 52.
    uint32 expected_data = (32 + (uint32)pool.size() + 3) & ~3u;
    uint32 name_offset = 0;
    for (uint32 i = 0; i < count; ++i)
    {
        SCOPED_TRACE(sorted[i]);
        EXPECT_EQ(name_offset, GetU32(bytes, RecordField(bytes, i, 0)));
        name_offset += (uint32)strlen(sorted[i]) + 1;
        uint32 offset = GetU32(bytes, RecordField(bytes, i, 4));
        uint32 size = GetU32(bytes, RecordField(bytes, i, 8));
        uint32 compressed = GetU32(bytes, RecordField(bytes, i, 12));
        EXPECT_EQ(expected_data, offset);
        // The next entry starts at the rounded end of this one. "/A" is empty and takes no room,
        // so "/a" is expected at 52 as well; its 5 bytes end at 57 and put "/a/b" at 60.
        expected_data = (offset + (compressed == ra::STORED ? size : compressed) + 3) & ~3u;
    }
    // After the last entry this is where the table must start, with nothing but alignment padding
    // in between.
    EXPECT_EQ(expected_data, table);
    // "/a" is too short to shrink and stays stored; "/zz" is compressed.
    EXPECT_EQ(ra::STORED, GetU32(bytes, RecordField(bytes, 1, 12)));
    // Record numbers follow the sorted order, not the order of items: 1 is "/a", 2 "/a/b", 3 "/zz"
    // and 4 the accented name.
    EXPECT_NE(ra::STORED, GetU32(bytes, RecordField(bytes, 3, 12)));
    EXPECT_EQ(ra::ENTRY_FLAG_ENCRYPTED, GetU32(bytes, RecordField(bytes, 2, 16)));
    EXPECT_EQ(0u, GetU32(bytes, RecordField(bytes, 4, 16)));
}

TEST(wyArchiveWriter, RefusesBadEntries)
{
    // Sixteen characters plus the NUL, so the case with key length 17 still stays inside the
    // array.
    const uint8 key[17] = "0123456789abcdef";
    struct Case
    {
        const char* m_What;
        std::vector<const char*> m_Names;
        uint32 m_Options;
        uint32 m_KeyLength;
        aw::Result m_Result;
        uint32 m_FailedIndex;
    };
    // The index names the offending entry; for a duplicate that is the later one. An overlong key
    // is no single entry's fault, so the entry count, 1, is reported. That key is refused even
    // though no entry asks for enciphering.
    const Case cases[] = {
        {"relative name", {"/a", "b"}, 0, 16, aw::RESULT_INVALID_NAME, 1},
        {"empty name", {""}, 0, 16, aw::RESULT_INVALID_NAME, 0},
        {"null name", {"/a", nullptr}, 0, 16, aw::RESULT_INVALID_NAME, 1},
        {"duplicate", {"/b", "/a", "/b"}, 0, 16, aw::RESULT_DUPLICATE_NAME, 2},
        {"enciphered without a key", {"/a"}, aw::OPTION_ENCRYPT, 0, aw::RESULT_INVALID_KEY, 0},
        {"key over 16 bytes", {"/a"}, 0, 17, aw::RESULT_INVALID_KEY, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        std::vector<aw::Entry> entries(c.m_Names.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            entries[i].m_Name = c.m_Names[i];
            entries[i].m_Options = c.m_Options;
        }
        std::vector<uint8> out;
        // No case expects 99, so the check below fails if the writer leaves the index unset.
        uint32 failed = 99;
        EXPECT_EQ(c.m_Result, aw::Write(entries.data(), (uint32)entries.size(), key, c.m_KeyLength, &out, &failed));
        EXPECT_EQ(c.m_FailedIndex, failed);
    }
}

// Compression is on unless the caller clears it, so an entry meant to be stored as it is must set
// its options explicitly.
TEST(wyArchiveWriter, DefaultEntry)
{
    aw::Entry e;
    EXPECT_EQ(nullptr, e.m_Name);
    EXPECT_EQ(nullptr, e.m_Data);
    EXPECT_EQ(0u, e.m_Size);
    EXPECT_EQ((uint32)aw::OPTION_COMPRESS, e.m_Options);
}
