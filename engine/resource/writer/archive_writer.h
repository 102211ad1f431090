// wyArchiveWriter: packs entries into a resource archive (version 4), the
// format wyResourceArchive reads.
//
// Layout as the content build writes it: the 32-byte header, the string pool
// right after it (names in table order), the entries' data after the pool,
// each at a 4-byte aligned offset, and the entry table last (4-byte aligned),
// sorted by name in unsigned byte order. Entries may be LZ4 HC compressed
// (kept only when smaller) and/or enciphered under a key of at most 16 bytes,
// which obscures content and protects nothing. A host-side library for the
// archive tool and tests; allocates freely, any thread, no state.
#ifndef WY_ARCHIVE_WRITER_H
#define WY_ARCHIVE_WRITER_H

#include <vector>
#include <wylib/shared_types.h>

namespace wyArchiveWriter
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_NAME = -1,        // a name that does not start with '/'
        RESULT_DUPLICATE_NAME = -2,      // two entries with one name
        RESULT_TOO_LARGE = -3,           // the archive would pass 4 GiB - 1, or a compressed entry 1 GiB
        RESULT_COMPRESSION_FAILED = -4,  // LZ4 refused an entry
        RESULT_INVALID_KEY = -5,         // an enciphered entry with no key, or a key over 16 bytes
    };

    enum EntryOption
    {
        OPTION_COMPRESS = 1,  // LZ4 HC, level 9, when that makes the entry smaller
        OPTION_ENCRYPT = 2,   // XTEA counter mode under the key, after compression
    };

    // One file to pack. The writer reads m_Data during Write only.
    struct Entry
    {
        Entry();
        const char* m_Name;  // absolute resource name ("/builtins/..."); null by default
        const void* m_Data;  // content bytes; null by default (allowed when m_Size is 0)
        uint32 m_Size;       // content size in bytes; 0
        uint32 m_Options;    // EntryOption bits; OPTION_COMPRESS
    };

    // Writes count entries, in any order, as one archive into *out (replaced).
    // On failure *failed_index (when given) names the entry at fault, or count
    // for a fault of the whole archive.
    Result Write(const Entry* entries, uint32 count, const uint8* key, uint32 key_length,
                 std::vector<uint8>* out, uint32* failed_index);
}

#endif
