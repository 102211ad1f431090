// Fuzzes the HTTP cache's index reader: the header and checksum check, and
// every record of an accepted image. The first input byte chooses whether the
// header is repaired first (magic, version, checksum), so that mutated
// records get past the checksum and are decoded; decoded records must encode
// back to bytes that decode to the same record.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "wylib/hash.h"
#include "wylib/net/http_cache_private.h"
#include "wylib/wyassert.h"

using namespace wyHttpCache;

static bool SameRecord(const IndexRecord& a, const IndexRecord& b)
{
    return a.m_UriHash == b.m_UriHash && strcmp(a.m_ETag, b.m_ETag) == 0 && strcmp(a.m_URI, b.m_URI) == 0 &&
           a.m_IdentifierHash == b.m_IdentifierHash && a.m_LastAccessed == b.m_LastAccessed &&
           a.m_Expires == b.m_Expires && a.m_Checksum == b.m_Checksum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    bool repair = data[0] & 1;
    ++data;
    --size;
    // An exact-size copy, so that any overread past the image is caught.
    uint8_t* image = (uint8_t*)malloc(size ? size : 1);
    if (!image)
        return 0;
    memcpy(image, data, size);
    if (repair && size >= INDEX_HEADER_SIZE)
        EncodeHeader(wyHashBufferNoReverse64(image + INDEX_HEADER_SIZE, (uint32)(size - INDEX_HEADER_SIZE)), image);

    uint32 count = 0;
    IndexStatus status = CheckIndex(image, size, &count);
    if (status == INDEX_STATUS_OK)
    {
        WY_ASSERT((uint64)count * INDEX_RECORD_SIZE + INDEX_HEADER_SIZE <= size);
        static IndexRecord record, again;
        static uint8 bytes[INDEX_HEADER_SIZE + INDEX_RECORD_SIZE];
        for (uint32 i = 0; i < count; ++i)
        {
            DecodeRecord(image, i, &record);
            WY_ASSERT(strlen(record.m_ETag) < sizeof(record.m_ETag));
            WY_ASSERT(strlen(record.m_URI) < sizeof(record.m_URI));
            EncodeRecord(&record, bytes + INDEX_HEADER_SIZE);
            DecodeRecord(bytes, 0, &again);
            WY_ASSERT(SameRecord(record, again));
        }
    }
    free(image);
    return 0;
}
