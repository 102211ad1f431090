/*
 * Checks that archives built in memory read back exactly, and that patched or cut ones fail in a
 * defined way, through a memory buffer, a file and a mount. BuildArchive turns a list of items
 * into bytes; a damage test then overwrites a field or cuts a copy, OpenArchive hands the copy to
 * one reader, and FindEntry, GetEntry or a read shows what can still be reached. A LogCapture has
 * to exist before the call whose log line is looked for. The patched offsets assume a 32-byte
 * header and 20-byte records, so a change of the layout must be carried into the case tables.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include <wytest/log_capture.h>
#include "archive_fixture.h"

using namespace wytest;
namespace ra = wyResourceArchive;

namespace
{
    // No option set: the writer neither compresses nor enciphers, so the content lies in the
    // archive as given.
    const uint32 STORE = 0;
    const uint32 LZ4 = wyArchiveWriter::OPTION_COMPRESS;
    const uint32 CIPHER = wyArchiveWriter::OPTION_ENCRYPT;

    // A mount reports a wyResource result and the other two readers an archive result. Loops over
    // all three therefore compare success with 0 instead of one enum's RESULT_OK.
    const ReaderKind READERS[] = {READER_MEMORY, READER_FILE, READER_MOUNT};

    // One entry to write, with the form it should take in the archive. The expected form is kept
    // apart from the options because asking for LZ4 does not ensure a compressed entry.
    struct KindCase
    {
        const char* m_Name;
        std::string m_Content;
        uint32 m_Options;
        // False where LZ4 is asked for but cannot make the content smaller, as with the noise, the
        // empty entry and the single byte.
        bool m_ExpectCompressed;
        // Equals the CIPHER option in every row, even for the empty entry, which carries the flag
        // without having a byte to encipher.
        bool m_ExpectEnciphered;
    };

    // Keep "/b/big.bin" last: TruncatedArchivesAreRefusedWithoutOverread drops it with pop_back.
    // The rows are not in name order, so building from them also exercises the writer's sorting.
    std::vector<KindCase> KindCases()
    {
        return {
            {"/a/stored.bin", CompressibleText(3000, 1), STORE, false, false},
            {"/a/lz4.bin", CompressibleText(5000, 2), LZ4, true, false},
            {"/a/enciphered.bin", CompressibleText(1003, 3), CIPHER, false, true},
            {"/a/lz4_enciphered.bin", CompressibleText(70001, 4), LZ4 | CIPHER, true, true},
            // LZ4 would not shrink noise: the writer stores it as it is.
            {"/a/noise.bin", NoiseBytes(777, 5), LZ4 | CIPHER, false, true},
            {"/a/empty.bin", "", LZ4 | CIPHER, false, true},
            {"/a/one.bin", "x", LZ4, false, false},
            {"/b/big.bin", CompressibleText(300000, 6), LZ4, true, false},
        };
    }

    std::vector<ArchiveItem> Items(const std::vector<KindCase>& cases)
    {
        std::vector<ArchiveItem> items;
        for (const KindCase& c : cases)
            items.push_back({c.m_Name, c.m_Content, c.m_Options});
        return items;
    }

    // Searches with memmem rather than a string function because archive bytes contain NULs, at
    // which strstr would stop.
    bool Contains(const std::vector<uint8>& haystack, const std::string& needle)
    {
        return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != 0;
    }
}

// Every kind of entry reads back byte-exact through every reader, with the
// stored form the writer chose.
TEST(wyResourceArchive, EntriesReadBackExactThroughEveryReader)
{
    std::vector<KindCase> cases = KindCases();
    std::vector<uint8> bytes = BuildArchive(Items(cases));
    for (ReaderKind kind : READERS)
    {
        SCOPED_TRACE(ReaderName(kind));
        OpenArchive archive(kind, bytes);
        ASSERT_EQ(0, archive.Result());
        EXPECT_EQ(cases.size(), ra::GetEntryCount(archive.Get()));
        for (const KindCase& c : cases)
        {
            SCOPED_TRACE(c.m_Name);
            ra::EntryInfo info;
            ASSERT_EQ(ra::RESULT_OK, ra::FindEntry(archive.Get(), c.m_Name, &info));
            // Both sides are char pointers, and EXPECT_EQ compares addresses, not text: FindEntry
            // must hand back the very name pointer it was given.
            EXPECT_EQ(c.m_Name, info.m_Name);
            EXPECT_EQ(c.m_Content.size(), info.m_Size);
            // ra::STORED in the compressed size marks an entry kept uncompressed; any other value
            // is the length of its LZ4 block.
            EXPECT_EQ(c.m_ExpectCompressed, info.m_CompressedSize != ra::STORED);
            EXPECT_EQ(c.m_ExpectEnciphered, (info.m_Flags & ra::ENTRY_FLAG_ENCRYPTED) != 0);
            EXPECT_EQ(0u, info.m_Offset % 4);
            int r;
            EXPECT_EQ(c.m_Content, ReadEntry(archive.Get(), c.m_Name, &r));
            EXPECT_EQ(ra::RESULT_OK, r);
        }
    }
}

// Enciphering really hides the bytes in the file, and a stored plain entry
// lies in the file as it is.
TEST(wyResourceArchive, EncipheredEntriesDoNotShowTheirContent)
{
    // Both archives leave LZ4 off, so if the text is missing from the second one, enciphering
    // alone has removed it.
    std::string text = "function init(self) print('a plain script text') end";
    std::vector<uint8> plain = BuildArchive({{"/s.luac", text, STORE}});
    std::vector<uint8> hidden = BuildArchive({{"/s.luac", text, CIPHER}});
    EXPECT_TRUE(Contains(plain, text));
    // Looks for just "function", the first 8 bytes. A search for the whole text would already miss
    // if a single byte had changed, and so would prove little.
    EXPECT_FALSE(Contains(hidden, text.substr(0, 8)));
}

// Binary search over names in unsigned byte order: present names are found,
// names before, between and after them and the empty name are not.
TEST(wyResourceArchive, LookupsFindExactlyThePresentNames)
{
    // Listed in table order. The last name starts with byte 0xC3 after the slash, which sorts
    // behind 'z' only when bytes compare as unsigned; as signed chars it would come first and the
    // search would go the wrong way.
    const char* present[] = {"/a", "/b/c.goc", "/b/d", "/m", "/z", "/\xc3\xa9t\xc3\xa9"};
    // Near misses on purpose: "/b/c" is a prefix of a present name, "/b/c.goc.x" extends one,
    // "/\xc3" cuts a UTF-8 character in half, and "/\xff" sorts after the last entry. A comparison
    // that stops at the shorter length would wrongly match some of them.
    const char* absent[] = {"", "/", "/0", "/b", "/b/c", "/b/c.goc.x", "/c", "/za", "/\xc3", "/\xff"};
    std::vector<ArchiveItem> items;
    // The name is part of the content, so a lookup that lands on a neighbouring record shows up as
    // wrong text.
    for (const char* name : present)
        items.push_back({name, std::string("content of ") + name, LZ4});
    std::vector<uint8> bytes = BuildArchive(items);
    for (ReaderKind kind : READERS)
    {
        SCOPED_TRACE(ReaderName(kind));
        OpenArchive archive(kind, bytes);
        ASSERT_EQ(0, archive.Result());
        for (const char* name : present)
        {
            int r;
            EXPECT_EQ(std::string("content of ") + name, ReadEntry(archive.Get(), name, &r)) << name;
            EXPECT_EQ(ra::RESULT_OK, r);
        }
        for (const char* name : absent)
        {
            ra::EntryInfo info;
            EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::FindEntry(archive.Get(), name, &info)) << "'" << name << "'";
        }
    }
}

// With no entries the pool and the table take no bytes, and the archive is its header alone.
// Readers must accept that as a valid archive with a count of 0, not as a damaged one.
TEST(wyResourceArchive, EmptyArchiveFindsNothing)
{
    std::vector<uint8> bytes = BuildArchive({});
    EXPECT_EQ(ra::HEADER_SIZE, bytes.size());
    for (ReaderKind kind : READERS)
    {
        OpenArchive archive(kind, bytes);
        ASSERT_EQ(0, archive.Result()) << ReaderName(kind);
        ra::EntryInfo info;
        EXPECT_EQ(0u, ra::GetEntryCount(archive.Get()));
        EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::FindEntry(archive.Get(), "/a", &info));
    }
}

// A header that is not version 4 as written is refused by every reader.
TEST(wyResourceArchive, WrongVersionIsRefused)
{
    std::vector<uint8> good = BuildArchive({{"/a", "abc", STORE}});
    // m_FileRefuses covers the file reader and the mount; the memory reader is expected to refuse
    // every case. m_Line is looked for in the memory reader's log.
    struct Case { const char* m_What; uint32 m_Offset; uint32 m_Value; const char* m_Line; bool m_FileRefuses; };
    // 0x04000000 is version 4 with its four bytes reversed, 67108864 in decimal, which is what a
    // reader using the wrong byte order would see.
    const Case cases[] = {
        {"version 3", 0, 3, "ERROR:RESOURCE: Archive version 3 is not supported (expected 4)", true},
        {"version 5", 0, 5, "Archive version 5 is not supported", true},
        {"big-endian misread", 0, 0x04000000, "Archive version 67108864 is not supported", true},
        // Only a memory archive must have the reserved field clear (a mount
        // reads the file as the file reader does).
        {"reserved field", 12, 1, "Archive header's reserved field is not 0", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        std::vector<uint8> bytes = good;
        PutU32(&bytes, c.m_Offset, c.m_Value);
        {
            LogCapture log;
            OpenArchive archive(READER_MEMORY, bytes);
            EXPECT_EQ(ra::RESULT_VERSION_MISMATCH, archive.Result());
            // A refused archive must leave no handle behind, so a caller has nothing to use or
            // free.
            EXPECT_EQ(nullptr, archive.Get());
            EXPECT_TRUE(log.Contains(c.m_Line));
        }
        {
            OpenArchive archive(READER_FILE, bytes);
            EXPECT_EQ(c.m_FileRefuses ? ra::RESULT_VERSION_MISMATCH : ra::RESULT_OK, archive.Result());
        }
        {
            // a mount reads the file as the file reader does
            OpenArchive archive(READER_MOUNT, bytes);
            // The mount does not pass the archive's own code on: a version mismatch arrives as the
            // general RESULT_IO_ERROR.
            EXPECT_EQ(c.m_FileRefuses ? wyResource::RESULT_IO_ERROR : wyResource::RESULT_OK, archive.Result());
        }
    }
}

TEST(wyResourceArchive, BufferShorterThanHeaderIsRefused)
{
    std::vector<uint8> bytes = BuildArchive({});
    // Nothing at all, the version word alone, and one byte less than the 32-byte header. The
    // vector holds a complete valid header each time, so only the size passed in can cause the
    // refusal.
    for (uint32 size : {0u, 4u, 31u})
    {
        LogCapture log;
        ra::Archive* a = 0;
        EXPECT_EQ(ra::RESULT_VERSION_MISMATCH, ra::WrapArchiveBuffer(bytes.data(), size, &a));
        EXPECT_EQ(nullptr, a);
        EXPECT_TRUE(log.Contains("is too small for its header")) << size;
    }
}

// Every cut of an archive is handled by every reader without reading past
// the cut (the memory copy is exactly sized): refused, or nothing found, or a
// failed read; never wrong content.
TEST(wyResourceArchive, TruncatedArchivesAreRefusedWithoutOverread)
{
    std::vector<KindCase> cases = KindCases();
    cases.pop_back();  // the big entry makes every cut slow to no purpose
    std::vector<uint8> bytes = BuildArchive(Items(cases));
    for (ReaderKind kind : {READER_MEMORY, READER_FILE})
    {
        // Tries each length from 0 to 64, which covers the whole header and the start of the pool,
        // then moves on in steps of 97 bytes to keep the run short. The full length is left out,
        // since nothing would be missing.
        for (uint32 cut = 0; cut < bytes.size(); cut += (cut < 64 ? 1 : 97))
        {
            // A copy of exactly the cut length, so that the missing bytes do not sit readable just
            // behind the end.
            std::vector<uint8> cut_bytes(bytes.begin(), bytes.begin() + cut);
            OpenArchive archive(kind, cut_bytes);
            if (archive.Result() != ra::RESULT_OK)
            {
                EXPECT_TRUE(archive.Result() == ra::RESULT_VERSION_MISMATCH || archive.Result() == ra::RESULT_IO_ERROR);
                continue;
            }
            for (const KindCase& c : cases)
            {
                int r;
                std::string got = ReadEntry(archive.Get(), c.m_Name, &r);
                // The table is the last part of an archive, so even the smallest cut takes some of
                // it away. An archive that still opens then finds no name, including entries whose
                // data are complete.
                EXPECT_EQ(ra::RESULT_NOT_FOUND, r) << ReaderName(kind) << " cut " << cut << " " << c.m_Name;
            }
        }
    }
}

// Pool, table and names placed outside the archive make lookups find nothing,
// with a log line, in the memory reader; the file reader refuses to load.
TEST(wyResourceArchive, LayoutOutsideTheArchiveFindsNothing)
{
    std::vector<uint8> good = BuildArchive({{"/a", "abc", STORE}, {"/b", "def", LZ4}});
    // Two entries: the pool is "/a" and "/b" with their NULs, 6 bytes, and the table is the last
    // 40 bytes of the file.
    uint32 size = (uint32)good.size();
    struct Case { const char* m_What; uint32 m_Offset; uint32 m_Value; const char* m_Line; };
    // The sums are chosen around the limits. A table at size - 39 ends one byte past the file. At
    // 0xFFFFFFFC, adding 40 wraps in 32 bits to 36, which looks valid. A count of 0x0CCCCCCD times
    // 20 wraps to 4, and 0x80000002 times 20 wraps to 40, the true table size. Range checks
    // therefore need wider arithmetic or a comparison by subtraction or division.
    const Case cases[] = {
        {"pool offset", 16, size, "Archive string pool lies outside the archive"},
        {"pool size", 20, size, "Archive string pool lies outside the archive"},
        {"pool offset wraps", 16, 0xFFFFFFF0u, "Archive string pool lies outside the archive"},
        {"table offset", 28, size - 39, "Archive entry table lies outside the archive"},
        {"table offset wraps", 28, 0xFFFFFFFCu, "Archive entry table lies outside the archive"},
        {"entry count", 24, 3, "Archive entry table lies outside the archive"},
        {"entry count times 20 wraps", 24, 0x0CCCCCCDu, "Archive entry table lies outside the archive"},
        {"entry count top bit", 24, 0x80000002u, "Archive entry count 2147483650 is out of range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        std::vector<uint8> bytes = good;
        PutU32(&bytes, c.m_Offset, c.m_Value);
        {
            LogCapture log;
            OpenArchive archive(READER_MEMORY, bytes);
            ASSERT_EQ(ra::RESULT_OK, archive.Result());
            // Checked before the first lookup, so the line has to come from opening the archive.
            // The memory reader complains there but still returns a usable handle.
            EXPECT_TRUE(log.Contains(c.m_Line));
            ra::EntryInfo info;
            EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::FindEntry(archive.Get(), "/a", &info));
            EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::FindEntry(archive.Get(), "/b", &info));
        }
        {
            LogCapture log;
            OpenArchive archive(READER_FILE, bytes);
            EXPECT_EQ(ra::RESULT_IO_ERROR, archive.Result());
            EXPECT_TRUE(log.Contains(c.m_Line));
        }
    }
}

// A record whose name lies outside the pool, or runs off its end without a
// NUL, ends the lookup with nothing found.
TEST(wyResourceArchive, NameOutsideThePoolFindsNothing)
{
    // The pool is "/only" and its NUL, 6 bytes at offsets 0 to 5.
    std::vector<uint8> good = BuildArchive({{"/only", "abc", STORE}});
    struct Case { const char* m_What; uint32 m_Offset; uint32 m_Value; };
    // Offset 6 is the first one past the pool. Cutting the pool size to 5 keeps all the letters
    // but leaves the NUL outside, so a plain strcmp would read beyond the pool while seeming to
    // match.
    const Case cases[] = {
        {"name offset past the pool", RecordField(good, 0, 0), 6},
        {"name offset far away", RecordField(good, 0, 0), 0xFFFFFFFFu},
        {"pool cut before the NUL", 20, 5},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8> bytes = good;
        PutU32(&bytes, c.m_Offset, c.m_Value);
        for (ReaderKind kind : {READER_MEMORY, READER_FILE})
        {
            SCOPED_TRACE(std::string(c.m_What) + " " + ReaderName(kind));
            OpenArchive archive(kind, bytes);
            // Names are not checked on opening: the damage comes to light when a lookup reaches
            // the record.
            ASSERT_EQ(ra::RESULT_OK, archive.Result());
            // Started after opening, so the line checked below can only come from FindEntry.
            LogCapture log;
            ra::EntryInfo info;
            EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::FindEntry(archive.Get(), "/only", &info));
            EXPECT_TRUE(log.Contains("ERROR:RESOURCE: Archive entry 0 has its name outside the string pool"));
            // Access by index applies the same name check, so it gives no way round it to a record
            // with an unusable name.
            EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::GetEntry(archive.Get(), 0, &info));
        }
    }
}

// Entry records that lie about where or how large their data are, and LZ4
// blocks that are cut or do not expand to the stated size, fail the read
// with RESULT_DATA_ERROR and a log line, writing nothing past the buffer.
TEST(wyResourceArchive, DamagedEntriesFailTheRead)
{
    std::string text = CompressibleText(4000, 9);
    for (uint32 options : {LZ4, LZ4 | CIPHER, STORE, CIPHER})
    {
        // "/e" sorts first and so is record 0, the one patched below. "/f" stays intact to show
        // that damage to one entry does not spread.
        std::vector<uint8> good = BuildArchive({{"/e", text, options}, {"/f", "tail", STORE}});
        uint32 size = (uint32)good.size();
        bool compressed = GetU32(good, RecordField(good, 0, 12)) != ra::STORED;
        // Guards the choice of cases: if the text stopped shrinking, the compressed cases would be
        // skipped without notice.
        ASSERT_EQ((options & LZ4) != 0, compressed);
        uint32 compressed_size = GetU32(good, RecordField(good, 0, 12));
        // The size field means different things in the two forms. In a stored entry it is the
        // length in the file, so a bad value breaks the range check; in a compressed one it is the
        // length after expanding, so a bad value breaks decompression.
        enum Applies { BOTH, ONLY_COMPRESSED, ONLY_STORED };
        struct Case { const char* m_What; uint32 m_Field; uint32 m_Value; Applies m_Applies; const char* m_Line; };
        // In the stored archive the data of "/e" start at 40, after the 32-byte header and the
        // 6-byte pool rounded up. A size of size - 8 thus ends 32 bytes past the file. Offset
        // 0xFFFFFFF0 plus 4000 wraps to 3984, inside the 4084-byte file, so a 32-bit sum would let
        // it through.
        const Case cases[] = {
            {"offset past the end", 4, size, BOTH, "lies outside the archive"},
            {"offset wraps", 4, 0xFFFFFFF0u, BOTH, "lies outside the archive"},
            {"stored size past the end", 8, size - 8, ONLY_STORED, "lies outside the archive"},
            {"stored size over 1 GiB", 8, 0x40000001u, ONLY_STORED, "lies outside the archive"},
            {"compressed size past the end", 12, size, ONLY_COMPRESSED, "lies outside the archive"},
            {"LZ4 block cut short", 12, compressed_size / 2, ONLY_COMPRESSED, "does not decompress to its size of 4000 bytes"},
            {"LZ4 block one byte short", 12, compressed_size - 1, ONLY_COMPRESSED, "does not decompress"},
            {"content size too large", 8, 4001, ONLY_COMPRESSED, "does not decompress to its size of 4001 bytes"},
            {"content size too small", 8, 3999, ONLY_COMPRESSED, "does not decompress to its size of 3999 bytes"},
            {"content size over 1 GiB", 8, 0x40000001u, ONLY_COMPRESSED, "does not decompress"},
        };
        for (const Case& c : cases)
        {
            if ((c.m_Applies == ONLY_COMPRESSED && !compressed) || (c.m_Applies == ONLY_STORED && compressed))
                continue;
            std::vector<uint8> bytes = good;
            PutU32(&bytes, RecordField(good, 0, c.m_Field), c.m_Value);
            for (ReaderKind kind : READERS)
            {
                SCOPED_TRACE(std::string(c.m_What) + " " + ReaderName(kind) + " options " + std::to_string(options));
                OpenArchive archive(kind, bytes);
                ASSERT_EQ(0, archive.Result());
                ra::EntryInfo info;
                // Finding the entry still succeeds: the record's name is intact, and its offset
                // and sizes are judged only when the data are read.
                ASSERT_EQ(ra::RESULT_OK, ra::FindEntry(archive.Get(), "/e", &info));
                // Large claimed sizes get a small buffer: the read must fail
                // before writing, so ASan sees any write past 4001 bytes.
                std::vector<uint8> buffer(info.m_Size > 4001 ? 4001 : info.m_Size);
                LogCapture log;
                EXPECT_EQ(ra::RESULT_DATA_ERROR, ra::Read(archive.Get(), &info, buffer.data()));
                EXPECT_TRUE(log.Contains(c.m_Line));
                int r;
                EXPECT_EQ("tail", ReadEntry(archive.Get(), "/f", &r));
            }
        }
    }
}

TEST(wyResourceArchive, MissingFileIsAnIoError)
{
    LogCapture log;
    ra::Archive* a = 0;
    EXPECT_EQ(ra::RESULT_IO_ERROR, ra::LoadArchive("/nonexistent/folder/game.darc", &a));
    EXPECT_EQ(nullptr, a);
    EXPECT_TRUE(log.Contains("Unable to open archive '/nonexistent/folder/game.darc'"));
}

// The items go in as z, a, m and must come out sorted. Index 3 equals the entry count and is the
// first one out of range.
TEST(wyResourceArchive, GetEntryWalksTheTableInOrder)
{
    std::vector<uint8> bytes = BuildArchive({{"/z", "1", STORE}, {"/a", "2", STORE}, {"/m", "3", LZ4}});
    OpenArchive archive(READER_MEMORY, bytes);
    const char* order[] = {"/a", "/m", "/z"};
    ra::EntryInfo info;
    for (uint32 i = 0; i < 3; ++i)
    {
        ASSERT_EQ(ra::RESULT_OK, ra::GetEntry(archive.Get(), i, &info));
        EXPECT_STREQ(order[i], info.m_Name);
    }
    EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::GetEntry(archive.Get(), 3, &info));
}

// The compressed size defaults to STORED, not 0, so an untouched info describes an uncompressed
// entry instead of an LZ4 block of no bytes.
TEST(wyResourceArchive, DefaultEntryInfo)
{
    ra::EntryInfo info;
    EXPECT_EQ(nullptr, info.m_Name);
    EXPECT_EQ(0u, info.m_Offset);
    EXPECT_EQ(0u, info.m_Size);
    EXPECT_EQ(ra::STORED, info.m_CompressedSize);
    EXPECT_EQ(0u, info.m_Flags);
    EXPECT_EQ(nullptr, info.m_Entry);
}
