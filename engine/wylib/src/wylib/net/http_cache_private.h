// The byte layout of the HTTP cache's index file, shared by the cache, its
// tests and the fuzz target. All integers are little-endian.
//   header: magic u32, version u32, checksum u64 (64-bit hash of every byte
//           from offset 16 to the end of the file)
//   record (2152 bytes, zero-filled): URI hash u64 | ETag char[64] |
//           URI char[2048] | identifier hash u64 | last accessed u64 (us) |
//           expires u64 (us, 0 none) | content checksum u64
#ifndef WY_HTTP_CACHE_PRIVATE_H
#define WY_HTTP_CACHE_PRIVATE_H

#include "wylib/shared_types.h"

namespace wyHttpCache
{
    const uint32 INDEX_MAGIC = 0xCAAAAAACu;
    const uint32 INDEX_VERSION = 6;
    const uint32 INDEX_HEADER_SIZE = 16;
    const uint32 INDEX_RECORD_SIZE = 2152;
    const uint32 RECORD_ETAG_OFFSET = 8;
    const uint32 RECORD_ETAG_SIZE = 64;
    const uint32 RECORD_URI_OFFSET = 72;
    const uint32 RECORD_URI_SIZE = 2048;
    const uint32 RECORD_IDENTIFIER_OFFSET = 2120;
    const uint32 RECORD_LAST_ACCESSED_OFFSET = 2128;
    const uint32 RECORD_EXPIRES_OFFSET = 2136;
    const uint32 RECORD_CHECKSUM_OFFSET = 2144;

    struct IndexRecord
    {
        uint64 m_UriHash;
        char m_ETag[64];      // always NUL-terminated
        char m_URI[2048];     // always NUL-terminated
        uint64 m_IdentifierHash;
        uint64 m_LastAccessed;
        uint64 m_Expires;
        uint64 m_Checksum;
    };

    enum IndexStatus
    {
        INDEX_STATUS_OK = 0,
        INDEX_STATUS_INVALID = 1,   // shorter than the header, or a wrong magic
        INDEX_STATUS_VERSION = 2,   // another version
        INDEX_STATUS_CORRUPT = 3,   // the checksum does not match
    };

    // Checks the header and checksum of an index image of size bytes; on
    // INDEX_STATUS_OK *count is the number of whole records (bytes after the
    // last whole record are ignored).
    IndexStatus CheckIndex(const void* data, uint64 size, uint32* count);
    // Decodes record index of a checked image (contract: index < count);
    // texts are cut inside their fields so that they always end in a NUL.
    void DecodeRecord(const void* data, uint32 index, IndexRecord* out);
    // Encodes a record into INDEX_RECORD_SIZE bytes, zero-filled; texts are
    // cut to their field sizes minus one.
    void EncodeRecord(const IndexRecord* record, uint8* out);
    // Encodes the 16-byte header with the given checksum.
    void EncodeHeader(uint64 checksum, uint8* out);
}

#endif
