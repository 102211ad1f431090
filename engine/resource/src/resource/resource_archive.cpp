/*
 * Reads archives of named entries, either from memory the caller keeps or from a file held open.
 * WrapArchiveBuffer or LoadArchive checks the header and sets up the string pool and the entry
 * table; FindEntry or GetEntry then fills an EntryInfo, which Read uses to fetch, decipher and
 * decompress the content. Numbers in the archive are big-endian, and offsets and sizes are checked
 * against the real archive or pool size before use. File reads give their own offset to pread, so
 * they share no file position. Delete ends the life of the archive and of names that point into
 * its pool.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wylib/byte_order.h>
#include <wylib/crypt.h>
#include <wylib/log.h>
#include <wylib/lz4.h>
#include <wylib/wyassert.h>

#include "resource/archive_key.h"  // generated from the build setting WY_ARCHIVE_KEY
#include "resource/resource_archive.h"
#include "resource/resource_archive_private.h"

namespace wyResourceArchive
{
    // Header field offsets.
    const uint32 HEADER_VERSION = 0;
    // Eight bytes, 8 to 15, which WrapArchiveBuffer reads as two 32-bit halves.
    const uint32 HEADER_RESERVED = 8;
    const uint32 HEADER_POOL_OFFSET = 16;
    const uint32 HEADER_POOL_SIZE = 20;
    const uint32 HEADER_ENTRY_COUNT = 24;
    const uint32 HEADER_TABLE_OFFSET = 28;

    // Entry record field offsets.
    const uint32 ENTRY_NAME = 0;
    const uint32 ENTRY_OFFSET = 4;
    const uint32 ENTRY_SIZE_FIELD = 8;
    const uint32 ENTRY_COMPRESSED_SIZE = 12;
    const uint32 ENTRY_FLAGS = 16;

    static const char KEY[] = WY_ARCHIVE_KEY;
    // The 17th byte is the string's terminator, which GetKey and Decipher leave out of the length.
    static_assert(sizeof(KEY) == 17, "the archive key is 16 characters");

    // One record serves both kinds of archive: m_Data is set for memory, while m_Fd, m_FileBlock
    // and m_Stamp matter only for a file. Read chooses its path by m_Data.
    struct Archive
    {
        // Memory archive: the caller's bytes. Null for a file-backed one.
        const uint8* m_Data;
        // The real size of the archive (buffer or file), which every offset
        // read from it is checked against.
        uint32 m_Size;
        // String pool and entry table: in place for memory, a heap copy for a
        // file. m_Table is null when the header places the pool or table
        // outside the archive: such an archive finds nothing.
        const uint8* m_Pool;
        uint32 m_PoolSize;
        const uint8* m_Table;
        // The number of entries that may be looked up: 0 if the layout was refused, which keeps
        // FindEntry and GetEntry away from a null table.
        uint32 m_EntryCount;
        // The count as the header states it, reported by GetEntryCount even when m_EntryCount is
        // 0.
        uint32 m_HeaderEntryCount;
        // File-backed: the open file and the block holding pool and table.
        int m_Fd;
        // Owned by the archive and freed by Delete; m_Pool and m_Table point into it.
        uint8* m_FileBlock;
        // The file as it was opened: a read that finds it otherwise (another
        // process truncated or rewrote it in place) fails rather than mix the
        // old table with new bytes.
        struct FileStamp
        {
            uint64 m_Size;
            int64 m_ModifiedSec;
            int64 m_ModifiedNsec;
            int64 m_ChangedSec;
            int64 m_ChangedNsec;
        } m_Stamp;
    };

    EntryInfo::EntryInfo()
    : m_Name(0), m_Offset(0), m_Size(0), m_CompressedSize(STORED), m_Flags(0), m_Entry(0)
    {
    }

    // Subtracts instead of adding, so that a huge offset plus size cannot wrap around. With a
    // total of 100, offset 90 and size 20 fail because 20 > 10, while offset 100 and size 0 pass.
    static bool InRange(uint64 offset, uint64 size, uint64 total)
    {
        return offset <= total && size <= total - offset;
    }

    // Zeroed memory gives null pointers and zero counts, but 0 is a valid file descriptor, so "no
    // file" has to be -1 or Delete would close descriptor 0.
    static Archive* NewArchiveRecord()
    {
        Archive* a = (Archive*)calloc(1, sizeof(Archive));
        if (a)
            a->m_Fd = -1;
        return a;
    }

    // Checks the header's version fields; logs the refusal.
    static Result CheckVersion(const uint8* header)
    {
        uint32 version = wyByteOrder::ReadU32BE(header + HEADER_VERSION);
        if (version != VERSION)
        {
            wyLogError("Archive version %u is not supported (expected %u)", version, VERSION);
            return RESULT_VERSION_MISMATCH;
        }
        return RESULT_OK;
    }

    // Range-checks pool and table against the archive size; logs what is out.
    static bool CheckLayout(const uint8* header, uint32 size)
    {
        uint32 pool_offset = wyByteOrder::ReadU32BE(header + HEADER_POOL_OFFSET);
        uint32 pool_size = wyByteOrder::ReadU32BE(header + HEADER_POOL_SIZE);
        uint32 count = wyByteOrder::ReadU32BE(header + HEADER_ENTRY_COUNT);
        uint32 table_offset = wyByteOrder::ReadU32BE(header + HEADER_TABLE_OFFSET);
        if (!InRange(pool_offset, pool_size, size))
        {
            wyLogError("Archive string pool lies outside the archive (offset %u, size %u, archive %u bytes)",
                       pool_offset, pool_size, size);
            return false;
        }
        if (count & 0x80000000u)
        {
            wyLogError("Archive entry count %u is out of range", count);
            return false;
        }
        // The product is taken in 64 bits: 300,000,000 records of even 20 bytes make
        // 6,000,000,000, which would wrap in 32 bits and could pass the check.
        if (!InRange(table_offset, (uint64)count * ENTRY_SIZE, size))
        {
            wyLogError("Archive entry table lies outside the archive (offset %u, %u entries, archive %u bytes)",
                       table_offset, count, size);
            return false;
        }
        return true;
    }

    // Keeps a pointer to the buffer and copies nothing, so the caller must keep the bytes in place
    // and unchanged until Delete. *out is null unless the result is RESULT_OK.
    Result WrapArchiveBuffer(const void* buffer, uint32 size, Archive** out)
    {
        WY_ASSERT(out != 0);
        WY_ASSERT(buffer != 0 || size == 0);
        *out = 0;
        const uint8* data = (const uint8*)buffer;
        // Comes before any header read, so the fields below lie inside the buffer; a null buffer
        // of size 0 also ends here.
        if (size < HEADER_SIZE)
        {
            wyLogError("Archive of %u bytes is too small for its header", size);
            return RESULT_VERSION_MISMATCH;
        }
        Result r = CheckVersion(data);
        if (r != RESULT_OK)
            return r;
        // The field marks a file-backed reader's state: a memory archive
        // carrying one is not an archive as written.
        if (wyByteOrder::ReadU32BE(data + HEADER_RESERVED) != 0 ||
            wyByteOrder::ReadU32BE(data + HEADER_RESERVED + 4) != 0)
        {
            wyLogError("Archive header's reserved field is not 0");
            return RESULT_VERSION_MISMATCH;
        }
        Archive* a = NewArchiveRecord();
        if (!a)
            return RESULT_OUT_OF_MEMORY;
        a->m_Data = data;
        a->m_Size = size;
        // Taken before the layout check so that the header's count is kept even when the entries
        // turn out to be unusable.
        a->m_HeaderEntryCount = wyByteOrder::ReadU32BE(data + HEADER_ENTRY_COUNT);
        // An untrusted layout still wraps (the header is sound) but finds nothing.
        if (CheckLayout(data, size))
        {
            a->m_Pool = data + wyByteOrder::ReadU32BE(data + HEADER_POOL_OFFSET);
            a->m_PoolSize = wyByteOrder::ReadU32BE(data + HEADER_POOL_SIZE);
            a->m_Table = data + wyByteOrder::ReadU32BE(data + HEADER_TABLE_OFFSET);
            a->m_EntryCount = a->m_HeaderEntryCount;
        }
        *out = a;
        return RESULT_OK;
    }

    // Reads size bytes at offset, retrying short reads; gives the bytes read.
    static uint64 ReadAt(int fd, void* buffer, uint64 size, uint64 offset)
    {
        uint64 done = 0;
        while (done < size)
        {
            ssize_t n = pread(fd, (uint8*)buffer + done, (size_t)(size - done), (off_t)(offset + done));
            // A signal interrupted the call before any byte was read, so the same read is tried
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (uint64)n;
        }
        return done;
    }

    static const char* NameOf(const EntryInfo* entry);

    // Records size, modification time and change time. The change time matters because a program
    // can set the modification time back after writing.
    static bool StampFile(int fd, Archive::FileStamp* out)
    {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return false;
        out->m_Size = (uint64)st.st_size;
        out->m_ModifiedSec = (int64)st.st_mtim.tv_sec;
        out->m_ModifiedNsec = (int64)st.st_mtim.tv_nsec;
        out->m_ChangedSec = (int64)st.st_ctim.tv_sec;
        out->m_ChangedNsec = (int64)st.st_ctim.tv_nsec;
        return true;
    }

    // A failing fstat counts as a change, so the read is refused when the file's state cannot be
    // learned.
    static bool Unchanged(const Archive* archive)
    {
        Archive::FileStamp now;
        return StampFile(archive->m_Fd, &now) && now.m_Size == archive->m_Stamp.m_Size &&
               now.m_ModifiedSec == archive->m_Stamp.m_ModifiedSec &&
               now.m_ModifiedNsec == archive->m_Stamp.m_ModifiedNsec &&
               now.m_ChangedSec == archive->m_Stamp.m_ChangedSec && now.m_ChangedNsec == archive->m_Stamp.m_ChangedNsec;
    }

    // Reads an entry's stored bytes from the file, checking that the file is
    // the one the table was read from both before and after the read.
    static Result ReadStored(Archive* archive, const EntryInfo* entry, void* buffer, uint32 stored)
    {
        if (!Unchanged(archive))
        {
            wyLogError("Archive entry '%s' not read: the archive changed on disk since it was opened", NameOf(entry));
            return RESULT_IO_ERROR;
        }
        const bool whole = ReadAt(archive->m_Fd, buffer, stored, entry->m_Offset) == stored;
        // Looked at before the short-read result, so that a file truncated during the read is
        // reported as changed and not as a plain read failure. On either error the buffer may
        // already hold some bytes.
        if (!Unchanged(archive))
        {
            wyLogError("Archive entry '%s' not read: the archive changed on disk while it was read", NameOf(entry));
            return RESULT_IO_ERROR;
        }
        if (!whole)
        {
            wyLogError("Archive entry '%s' could not be read", NameOf(entry));
            return RESULT_IO_ERROR;
        }
        return RESULT_OK;
    }

    // Takes the pool and table into memory and leaves the entries' content in the file for Read to
    // fetch. Unlike WrapArchiveBuffer, it refuses an archive whose layout is out of range. Every
    // failure after the open closes the descriptor.
    Result LoadArchive(const char* path, Archive** out)
    {
        WY_ASSERT(path != 0 && out != 0);
        *out = 0;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            wyLogError("Unable to open archive '%s' (%s)", path, strerror(errno));
            return RESULT_IO_ERROR;
        }
        struct stat st;
        uint8 header[HEADER_SIZE];
        Archive::FileStamp stamp;
        // The stamp is taken before the header is read, so a rewrite during loading also shows up
        // as a change at the first ReadStored. The size limit lets the file size fit the 32-bit
        // fields used from here on.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64)st.st_size > 0xFFFFFFFFu || !StampFile(fd, &stamp))
        {
            wyLogError("Unable to read archive '%s': not a regular file of at most 4 GiB", path);
            close(fd);
            return RESULT_IO_ERROR;
        }
        uint32 size = (uint32)st.st_size;
        if (size < HEADER_SIZE)
        {
            wyLogError("Archive of %u bytes is too small for its header", size);
            close(fd);
            return RESULT_IO_ERROR;
        }
        // Anything short of the full header is a failure, as the fields after the gap would be
        // read from uninitialised memory.
        if (ReadAt(fd, header, HEADER_SIZE, 0) != HEADER_SIZE)
        {
            wyLogError("Unable to read the header of archive '%s'", path);
            close(fd);
            return RESULT_IO_ERROR;
        }
        Result r = CheckVersion(header);
        if (r != RESULT_OK)
        {
            close(fd);
            return r;
        }
        // A pool or table outside the file is a read that would come up short;
        // refusing it first also keeps a damaged header from sizing the block.
        if (!CheckLayout(header, size))
        {
            wyLogError("Unable to read archive '%s'", path);
            close(fd);
            return RESULT_IO_ERROR;
        }
        uint32 pool_offset = wyByteOrder::ReadU32BE(header + HEADER_POOL_OFFSET);
        uint32 pool_size = wyByteOrder::ReadU32BE(header + HEADER_POOL_SIZE);
        uint32 count = wyByteOrder::ReadU32BE(header + HEADER_ENTRY_COUNT);
        uint32 table_offset = wyByteOrder::ReadU32BE(header + HEADER_TABLE_OFFSET);
        uint64 table_size = (uint64)count * ENTRY_SIZE;

        Archive* a = NewArchiveRecord();
        // Pool and table share one block, the table straight after the pool: with a pool of 100
        // bytes, the table starts at block + 100. The extra byte keeps the request above zero when
        // both are empty, so a null block always means out of memory.
        uint8* block = (uint8*)malloc((size_t)(pool_size + table_size) + 1);
        if (!a || !block)
        {
            // Either allocation may be the one that failed; free accepts null, so both are simply
            // released.
            free(a);
            free(block);
            close(fd);
            return RESULT_OUT_OF_MEMORY;
        }
        if (ReadAt(fd, block, pool_size, pool_offset) != pool_size ||
            ReadAt(fd, block + pool_size, table_size, table_offset) != table_size)
        {
            wyLogError("Unable to read the string pool and entry table of archive '%s'", path);
            free(a);
            free(block);
            close(fd);
            return RESULT_IO_ERROR;
        }
        a->m_Size = size;
        a->m_Pool = block;
        a->m_PoolSize = pool_size;
        a->m_Table = block + pool_size;
        a->m_EntryCount = count;
        a->m_HeaderEntryCount = count;
        // The open descriptor now belongs to the archive, and Delete closes it.
        a->m_Fd = fd;
        a->m_FileBlock = block;
        a->m_Stamp = stamp;
        *out = a;
        return RESULT_OK;
    }

    // Null is ignored. A memory archive has no descriptor and no block, so only its record is
    // freed and the wrapped bytes stay with the caller. Names that GetEntry returned are invalid
    // afterwards.
    void Delete(Archive* archive)
    {
        if (!archive)
            return;
        if (archive->m_Fd >= 0)
            close(archive->m_Fd);
        free(archive->m_FileBlock);
        free(archive);
    }

    // May be more than can be looked up: a wrapped archive with a refused layout reports its
    // header count, yet GetEntry fails for each index.
    uint32 GetEntryCount(Archive* archive)
    {
        WY_ASSERT(archive != 0);
        return archive->m_HeaderEntryCount;
    }

    // Compares name with the pool's name at offset in unsigned byte order.
    // False when that name does not lie, NUL-terminated, inside the pool.
    static bool CompareName(const Archive* a, const char* name, uint32 offset, int* order)
    {
        const uint8* n = (const uint8*)name;
        for (uint64 i = offset; i < a->m_PoolSize; ++i, ++n)
        {
            uint8 p = a->m_Pool[i];
            if (*n != p)
            {
                *order = *n < p ? -1 : 1;
                return true;
            }
            if (p == 0)
            {
                *order = 0;
                return true;
            }
        }
        return false;
    }

    // Takes the numbers as stored; whether they lie inside the archive is checked later by Read.
    static void DecodeEntry(const uint8* record, const char* name, EntryInfo* out)
    {
        out->m_Name = name;
        out->m_Offset = wyByteOrder::ReadU32BE(record + ENTRY_OFFSET);
        out->m_Size = wyByteOrder::ReadU32BE(record + ENTRY_SIZE_FIELD);
        out->m_CompressedSize = wyByteOrder::ReadU32BE(record + ENTRY_COMPRESSED_SIZE);
        out->m_Flags = wyByteOrder::ReadU32BE(record + ENTRY_FLAGS);
        out->m_Entry = record;
    }

    // Binary search, which relies on the table being sorted by name in unsigned byte order; an
    // entry out of place may not be found. On success m_Name is the caller's own pointer, so that
    // string has to outlive the EntryInfo.
    Result FindEntry(Archive* archive, const char* name, EntryInfo* out)
    {
        WY_ASSERT(archive != 0 && name != 0 && out != 0);
        uint32 low = 0, high = archive->m_EntryCount;
        while (low < high)
        {
            // Picks the lower middle of the open-ended range without adding low and high. For "c"
            // among a, b, c, d it tries index 1 (b), moves low to 2, then tries 2 + (4 - 2 - 1) /
            // 2 = 2 and finds it.
            uint32 middle = low + (high - low - 1) / 2;
            const uint8* record = archive->m_Table + (uint64)middle * ENTRY_SIZE;
            int order;
            // Without a readable name there is no telling which half to go on with, so the search
            // gives up.
            if (!CompareName(archive, name, wyByteOrder::ReadU32BE(record + ENTRY_NAME), &order))
            {
                wyLogError("Archive entry %u has its name outside the string pool", middle);
                return RESULT_NOT_FOUND;
            }
            if (order == 0)
            {
                DecodeEntry(record, name, out);
                return RESULT_OK;
            }
            // The middle entry is ruled out in both cases, so the range shrinks each time and the
            // loop ends.
            if (order > 0)
                low = middle + 1;
            else
                high = middle;
        }
        return RESULT_NOT_FOUND;
    }

    // Gives entries in table order. The name points into the archive's pool and is valid until
    // Delete.
    Result GetEntry(Archive* archive, uint32 index, EntryInfo* out)
    {
        WY_ASSERT(archive != 0 && out != 0);
        if (index >= archive->m_EntryCount)
            return RESULT_NOT_FOUND;
        const uint8* record = archive->m_Table + (uint64)index * ENTRY_SIZE;
        uint32 offset = wyByteOrder::ReadU32BE(record + ENTRY_NAME);
        // The offset is tested first, so that the length given to memchr cannot wrap; the name
        // must then end with a NUL inside the pool to be usable as a C string.
        if (offset >= archive->m_PoolSize || !memchr(archive->m_Pool + offset, 0, archive->m_PoolSize - offset))
            return RESULT_NOT_FOUND;
        DecodeEntry(record, (const char*)archive->m_Pool + offset, out);
        return RESULT_OK;
    }

    // The pointer is to static storage, so it stays valid and is not to be freed.
    const uint8* GetKey(uint32* key_length)
    {
        *key_length = (uint32)(sizeof(KEY) - 1);
        return (const uint8*)KEY;
    }

    // Works in place, so the data must be a writable copy and not the wrapped archive's own bytes.
    static void Decipher(uint8* data, uint32 size)
    {
        wyCrypt::Decrypt(wyCrypt::ALGORITHM_XTEA, data, size, (const uint8*)KEY, (uint32)(sizeof(KEY) - 1));
    }

    // An EntryInfo starts with a null name, which must not reach a "%s" in the log calls.
    static const char* NameOf(const EntryInfo* entry)
    {
        return entry->m_Name ? entry->m_Name : "";
    }

    // One LZ4 block that must expand to exactly the entry's size. The
    // bounds-checked decoder reads only the stored bytes.
    static Result Decompress(const EntryInfo* entry, const uint8* in, uint32 in_size, void* buffer)
    {
        int decoded = -1;
        wyLZ4::Result r = wyLZ4::DecompressBuffer(in, in_size, buffer, entry->m_Size, &decoded);
        // A decoder that succeeds with the wrong length is refused too: an entry of 100 bytes that
        // yields 96 gives RESULT_DATA_ERROR.
        if (r != wyLZ4::RESULT_OK || decoded != (int)entry->m_Size)
        {
            wyLogError("Archive entry '%s' does not decompress to its size of %u bytes", NameOf(entry), entry->m_Size);
            return RESULT_DATA_ERROR;
        }
        return RESULT_OK;
    }

    // The buffer must hold entry->m_Size bytes, and the entry must come from this same archive, as
    // its offset means nothing in another. Content is deciphered before it is decompressed, so an
    // archive has to be written the other way round. After a failure the buffer's content is not
    // to be used.
    Result Read(Archive* archive, const EntryInfo* entry, void* buffer)
    {
        WY_ASSERT(archive != 0 && entry != 0);
        WY_ASSERT(buffer != 0 || entry->m_Size == 0);
        bool compressed = entry->m_CompressedSize != STORED;
        bool enciphered = (entry->m_Flags & ENTRY_FLAG_ENCRYPTED) != 0;
        // The number of bytes taken from the archive, not the size delivered: an entry of 1000
        // bytes compressed to 400 is checked and read as 400, then expanded to 1000. An entry
        // marked STORED has its full size in the archive.
        uint32 stored = compressed ? entry->m_CompressedSize : entry->m_Size;
        if (!InRange(entry->m_Offset, stored, archive->m_Size))
        {
            wyLogError("Archive entry '%s' lies outside the archive (offset %u, %u bytes, archive %u bytes)",
                       NameOf(entry), entry->m_Offset, stored, archive->m_Size);
            return RESULT_DATA_ERROR;
        }

        // A memory archive can decompress straight from its own bytes, so it needs a temporary
        // block only when the content is both compressed and enciphered.
        if (archive->m_Data)
        {
            const uint8* source = archive->m_Data + entry->m_Offset;
            if (!compressed)
            {
                if (stored)
                    memcpy(buffer, source, stored);
                if (enciphered)
                    Decipher((uint8*)buffer, stored);
                return RESULT_OK;
            }
            if (!enciphered)
                return Decompress(entry, source, stored, buffer);
            // Deciphering writes in place and the wrapped bytes are read-only here, so it works on
            // a copy. A stored size of 0 still asks for one byte, so that null means out of
            // memory.
            uint8* temp = (uint8*)malloc(stored ? stored : 1);
            if (!temp)
                return RESULT_OUT_OF_MEMORY;
            memcpy(temp, source, stored);
            Decipher(temp, stored);
            Result r = Decompress(entry, temp, stored, buffer);
            free(temp);
            return r;
        }

        // Content that is not compressed has its final size already, so it is read straight into
        // the caller's buffer and deciphered there.
        if (!compressed)
        {
            Result r = ReadStored(archive, entry, buffer, stored);
            if (r != RESULT_OK)
                return r;
            if (enciphered)
                Decipher((uint8*)buffer, stored);
            return RESULT_OK;
        }
        // Compressed content from a file goes through a temporary block whether or not it is
        // enciphered, as the decoder needs the stored bytes in memory apart from its output.
        uint8* temp = (uint8*)malloc(stored ? stored : 1);
        if (!temp)
            return RESULT_OUT_OF_MEMORY;
        Result read = ReadStored(archive, entry, temp, stored);
        if (read != RESULT_OK)
        {
            free(temp);
            return read;
        }
        if (enciphered)
            Decipher(temp, stored);
        Result r = Decompress(entry, temp, stored, buffer);
        free(temp);
        return r;
    }
}
