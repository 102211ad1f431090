// Mounting an archive file: the whole file mapped read-only into memory and
// wrapped as an archive in memory, so entries are copied or decompressed
// straight from the mapping. Used by the factory's "arc" content source.
//
// Main thread (the factory mounts at creation and unmounts at deletion); the
// mounted archive itself may be read from any thread. Files of at most
// 4 GiB - 1 bytes. A file that is truncated by someone else while mapped
// faults on access: archives are content the program ships, not shared files.
#ifndef WY_RESOURCE_ARCHIVE_MOUNT_H
#define WY_RESOURCE_ARCHIVE_MOUNT_H

#include "resource/resource.h"
#include "resource/resource_archive.h"

namespace wyResource
{
    // Opens the file at path as a file-backed archive (read with pread, so a
    // file changed under it fails reads instead of raising signals);
    // *mount_info is set to null. RESULT_RESOURCE_NOT_FOUND when the file
    // cannot be opened (a missing file logs nothing: the caller reports it);
    // RESULT_IO_ERROR, with its ERROR line, when its size cannot be read or is
    // out of range, or the archive is refused.
    Result MountArchiveInternal(const char* path, wyResourceArchive::Archive** out, void** mount_info);
    // Deletes the archive (mount_info must be null).
    void UnmountArchiveInternal(wyResourceArchive::Archive* archive, void* mount_info);
}

#endif
