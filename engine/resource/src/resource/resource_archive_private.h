// Internals of the archive reader shared with its tests, fuzz target and the
// archive writer: entry access by table position and the archive key.
#ifndef WY_RESOURCE_ARCHIVE_PRIVATE_H
#define WY_RESOURCE_ARCHIVE_PRIVATE_H

#include "resource/resource_archive.h"

namespace wyResourceArchive
{
    // The entry at table position index, its m_Name pointing into the string
    // pool; RESULT_NOT_FOUND past the table, or when the table or that name
    // cannot be trusted.
    Result GetEntry(Archive* archive, uint32 index, EntryInfo* out);

    // The archive key the reader deciphers with (16 bytes, not NUL-terminated
    // in use). Never log it.
    const uint8* GetKey(uint32* key_length);
}

#endif
