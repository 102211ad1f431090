#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "resource/mount/archive_mount.h"

namespace wyResource
{
    Result MountArchiveInternal(const char* path, wyResourceArchive::Archive** out, void** mount_info)
    {
        WY_ASSERT(path != 0 && out != 0 && mount_info != 0);
        *out = 0;
        *mount_info = 0;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            // A missing file is the caller's to report: its result says so.
            if (errno != ENOENT)
                wyLogError("Unable to open archive '%s' (%s)", path, strerror(errno));
            return RESULT_RESOURCE_NOT_FOUND;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || (uint64)st.st_size > 0xFFFFFFFFu)
        {
            wyLogError("Unable to map archive '%s': not a regular file of 1 byte to 4 GiB", path);
            close(fd);
            return RESULT_IO_ERROR;
        }
        // Read with pread rather than mapped: a file truncated or rewritten
        // in place by another process then fails a read with an I/O error
        // instead of raising SIGBUS, and the reader notices the change.
        close(fd);
        wyResourceArchive::Archive* archive = 0;
        wyResourceArchive::Result r = wyResourceArchive::LoadArchive(path, &archive);
        if (r != wyResourceArchive::RESULT_OK)
        {
            wyLogError("Unable to mount archive '%s' (%d)", path, (int)r);
            return RESULT_IO_ERROR;
        }
        *out = archive;
        return RESULT_OK;
    }

    void UnmountArchiveInternal(wyResourceArchive::Archive* archive, void* mount_info)
    {
        // Nothing is kept beside the archive.
        WY_ASSERT(mount_info == 0);
        (void)mount_info;
        wyResourceArchive::Delete(archive);
    }
}
