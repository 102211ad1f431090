/*
 * Turns a list of entries into one archive held in memory. Write first checks names and keys, then
 * sorts indices instead of the entries, so a failure can still name the caller's own index. Each
 * entry is next compressed and enciphered into a Packed buffer, and only when all stored sizes are
 * known are data offsets assigned. The output is resized and filled last, after every check, so a
 * failed call leaves *out untouched.
 */
#include <algorithm>
#include <string.h>

#include <wylib/byte_order.h>
#include <wylib/crypt.h>
#include <wylib/lz4.h>
#include <wylib/wyassert.h>

#include "archive_writer.h"

namespace wyArchiveWriter
{
    // Offsets in the file are 32 bits wide, so sums are kept in 64 bits and compared with this
    // before being narrowed.
    static const uint64 MAX_ARCHIVE_SIZE = 0xFFFFFFFFu;
    static const uint32 VERSION = 4;
    static const uint32 HEADER_SIZE = 32;
    static const uint32 ENTRY_SIZE = 20;
    // Stands in the compressed size field for data kept as is. A real compressed size is smaller
    // than the entry's size, so it can't equal this.
    static const uint32 STORED = 0xFFFFFFFFu;
    static const uint32 FLAG_ENCRYPTED = 1;

    Entry::Entry() : m_Name(0), m_Data(0), m_Size(0), m_Options(OPTION_COMPRESS) {}

    // Rounds up to a multiple of 4: 39 becomes 40, and 40 stays 40.
    static uint64 Align4(uint64 v) { return (v + 3) & ~(uint64)3; }

    static Result Fail(Result r, uint32 index, uint32* failed_index)
    {
        if (failed_index)
            *failed_index = index;
        return r;
    }

    // Held in sorted table order, so packed[k] belongs to entries[order[k]].
    struct Packed
    {
        std::vector<uint8> m_Stored;
        // Counted from the start of the string pool, while m_DataOffset counts from the start of
        // the archive.
        uint32 m_NameOffset;
        uint32 m_DataOffset;
        uint32 m_CompressedSize;
        uint32 m_Flags;
    };

    Result Write(const Entry* entries, uint32 count, const uint8* key, uint32 key_length,
                 std::vector<uint8>* out, uint32* failed_index)
    {
        WY_ASSERT(out != 0);
        WY_ASSERT(entries != 0 || count == 0);
        if (count & 0x80000000u)
            return Fail(RESULT_TOO_LARGE, count, failed_index);
        if (key_length > 16)
            return Fail(RESULT_INVALID_KEY, count, failed_index);

        std::vector<uint32> order(count);
        for (uint32 i = 0; i < count; ++i)
        {
            const char* name = entries[i].m_Name;
            if (!name || name[0] != '/')
                return Fail(RESULT_INVALID_NAME, i, failed_index);
            if ((entries[i].m_Options & OPTION_ENCRYPT) && (!key || key_length == 0))
                return Fail(RESULT_INVALID_KEY, i, failed_index);
            order[i] = i;
        }
        // strcmp orders by unsigned bytes, as the reader's binary search does.
        std::sort(order.begin(), order.end(), [entries](uint32 a, uint32 b) {
            return strcmp(entries[a].m_Name, entries[b].m_Name) < 0;
        });
        // Sorting puts equal names side by side, so comparing neighbours finds every duplicate.
        for (uint32 i = 1; i < count; ++i)
            if (strcmp(entries[order[i - 1]].m_Name, entries[order[i]].m_Name) == 0)
                return Fail(RESULT_DUPLICATE_NAME, order[i], failed_index);

        std::vector<Packed> packed(count);
        uint64 pool_size = 0;
        for (uint32 k = 0; k < count; ++k)
        {
            uint32 i = order[k];
            const Entry& e = entries[i];
            Packed& p = packed[k];
            // Names "/a" and "/bc" get offsets 0 and 3. The clamp only matters for a pool that is
            // too large, which the cursor or total check below rejects.
            p.m_NameOffset = (uint32)std::min<uint64>(pool_size, MAX_ARCHIVE_SIZE);
            pool_size += strlen(e.m_Name) + 1;
            p.m_CompressedSize = STORED;
            p.m_Flags = 0;
            const uint8* data = (const uint8*)e.m_Data;
            if ((e.m_Options & OPTION_COMPRESS) && e.m_Size > 0)
            {
                // Must come before the size is cast to int for LZ4.
                if (e.m_Size > wyLZ4::MAX_OUTPUT_SIZE)
                    return Fail(RESULT_TOO_LARGE, i, failed_index);
                int bound = 0;
                if (wyLZ4::MaxCompressedSize((int)e.m_Size, &bound) != wyLZ4::RESULT_OK)
                    return Fail(RESULT_COMPRESSION_FAILED, i, failed_index);
                p.m_Stored.resize((size_t)bound);
                int compressed = 0;
                if (wyLZ4::CompressBuffer(data, e.m_Size, p.m_Stored.data(), &compressed) != wyLZ4::RESULT_OK)
                    return Fail(RESULT_COMPRESSION_FAILED, i, failed_index);
                if ((uint32)compressed < e.m_Size)
                {
                    p.m_Stored.resize((size_t)compressed);
                    p.m_CompressedSize = (uint32)compressed;
                }
            }
            // Also replaces compressed bytes that came out no smaller, and covers empty entries.
            if (p.m_CompressedSize == STORED)
                p.m_Stored.assign(data, data + e.m_Size);
            // Enciphering comes after compression because enciphered bytes would hardly shrink.
            if (e.m_Options & OPTION_ENCRYPT)
            {
                wyCrypt::Encrypt(wyCrypt::ALGORITHM_XTEA, p.m_Stored.data(), (uint32)p.m_Stored.size(), key, key_length);
                p.m_Flags |= FLAG_ENCRYPTED;
            }
        }

        uint64 pool_offset = HEADER_SIZE;
        // With a 7-byte pool the data starts at 32 + 7 = 39, aligned to 40; a 5-byte entry then
        // moves the cursor to 48.
        uint64 cursor = Align4(pool_offset + pool_size);
        for (uint32 k = 0; k < count; ++k)
        {
            if (cursor > MAX_ARCHIVE_SIZE)
                return Fail(RESULT_TOO_LARGE, order[k], failed_index);
            packed[k].m_DataOffset = (uint32)cursor;
            cursor = Align4(cursor + packed[k].m_Stored.size());
        }
        uint64 table_offset = cursor;
        uint64 total = table_offset + (uint64)count * ENTRY_SIZE;
        if (total > MAX_ARCHIVE_SIZE)
            return Fail(RESULT_TOO_LARGE, count, failed_index);

        // The zero fill supplies the alignment gaps and header bytes 4 to 15, which are not
        // written below.
        out->assign((size_t)total, 0);
        uint8* base = out->data();
        wyByteOrder::WriteU32BE(base + 0, VERSION);
        wyByteOrder::WriteU32BE(base + 16, (uint32)pool_offset);
        wyByteOrder::WriteU32BE(base + 20, (uint32)pool_size);
        wyByteOrder::WriteU32BE(base + 24, count);
        wyByteOrder::WriteU32BE(base + 28, (uint32)table_offset);
        for (uint32 k = 0; k < count; ++k)
        {
            const Entry& e = entries[order[k]];
            const Packed& p = packed[k];
            memcpy(base + pool_offset + p.m_NameOffset, e.m_Name, strlen(e.m_Name) + 1);
            // An empty vector may return a null pointer, which memcpy must not be given.
            if (!p.m_Stored.empty())
                memcpy(base + p.m_DataOffset, p.m_Stored.data(), p.m_Stored.size());
            uint8* record = base + table_offset + (uint64)k * ENTRY_SIZE;
            wyByteOrder::WriteU32BE(record + 0, p.m_NameOffset);
            wyByteOrder::WriteU32BE(record + 4, p.m_DataOffset);
            // The size before compression, which can differ from the number of bytes stored.
            wyByteOrder::WriteU32BE(record + 8, e.m_Size);
            wyByteOrder::WriteU32BE(record + 12, p.m_CompressedSize);
            wyByteOrder::WriteU32BE(record + 16, p.m_Flags);
        }
        return RESULT_OK;
    }
}
