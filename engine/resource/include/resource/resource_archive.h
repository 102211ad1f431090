// wyResourceArchive: reading resource archives (".darc", version 4).
//
// An archive packs many compiled resource files, looked up by their absolute
// resource name ("/builtins/fonts/system_font.fontc"). Entries may be stored,
// LZ4-compressed (one raw block) and/or enciphered with XTEA in counter mode
// under the archive key, a build setting (WY_ARCHIVE_KEY) shared with the
// content build. The enciphering only obscures content: anyone holding the
// program holds the key, so it protects nothing.
//
// The reader never writes archives (tools/archive_writer does) and trusts no
// byte of one: every offset and size is checked against the archive's real
// size; a lookup whose table or name lies outside finds nothing, a read whose
// data lie outside, or whose LZ4 block does not decode to exactly the entry's
// size, fails with RESULT_DATA_ERROR. Refusals are logged (domain
// "RESOURCE"); the key never is.
//
// A file-backed archive notes the file's size and change times when opened
// and checks them before and after each read: a file truncated or rewritten
// in place since fails the read with RESULT_IO_ERROR and a log line, never
// handing out bytes of one version under the table of another.
//
// Threads: an archive is read-only once opened and may be read from any
// thread (a file-backed one reads with pread). Limits: archives of at most 4 GiB - 1 bytes, entries of at most 1 GiB.
#ifndef WY_RESOURCE_ARCHIVE_H
#define WY_RESOURCE_ARCHIVE_H

#include <wylib/shared_types.h>

namespace wyResourceArchive
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_NOT_FOUND = 1,
        RESULT_VERSION_MISMATCH = -1,
        RESULT_IO_ERROR = -2,
        RESULT_OUT_OF_MEMORY = -3,
        RESULT_DATA_ERROR = -4,
    };

    // The format's fixed values.
    const uint32 VERSION = 4;
    const uint32 HEADER_SIZE = 32;
    const uint32 ENTRY_SIZE = 20;
    // Compressed size of an entry stored uncompressed.
    const uint32 STORED = 0xFFFFFFFFu;
    // Entry flag: the stored bytes are enciphered.
    const uint32 ENTRY_FLAG_ENCRYPTED = 1;

    // An open archive: a record holding where its bytes are (memory base and
    // size, or the open file) and its decoded header.
    struct Archive;

    // One entry found by FindEntry; valid while its archive is open.
    struct EntryInfo
    {
        EntryInfo();
        const char* m_Name;       // the name looked up (the caller's pointer); null by default
        uint32 m_Offset;          // offset of the stored bytes from the archive start; 0
        uint32 m_Size;            // content size in bytes (uncompressed); 0
        uint32 m_CompressedSize;  // stored size in bytes when compressed, else STORED; STORED
        uint32 m_Flags;           // ENTRY_FLAG_*; 0
        const void* m_Entry;      // the raw 20-byte record (big-endian); null
    };

    // Wraps size bytes of memory that stay owned by the caller and must outlive
    // the archive; RESULT_VERSION_MISMATCH for a version other than 4, a
    // non-zero reserved field or fewer than 32 bytes. Free with Delete.
    Result WrapArchiveBuffer(const void* buffer, uint32 size, Archive** out);
    // Opens a file-backed archive: header, string pool and entry table read
    // into memory, the file kept open. RESULT_IO_ERROR when the file cannot be
    // opened or read, or its pool or table lie outside it.
    Result LoadArchive(const char* path, Archive** out);
    // Frees an archive from either call (closing its file); null does nothing.
    void Delete(Archive* archive);

    // The number of entries the header states.
    uint32 GetEntryCount(Archive* archive);
    // Binary search by name (unsigned byte order); RESULT_NOT_FOUND also for an
    // archive whose table or names cannot be trusted.
    Result FindEntry(Archive* archive, const char* name, EntryInfo* out);
    // Writes the entry's m_Size content bytes into buffer (at least that
    // large): deciphers first, decompresses second. RESULT_IO_ERROR when a
    // file-backed archive's file changed or cannot be read.
    Result Read(Archive* archive, const EntryInfo* entry, void* buffer);
}

#endif
