#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "resource/mount/archive_mount.h"

namespace wyResource
{
    struct MountInfo
    {
        void* m_Address;
        size_t m_Length;
    };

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
        size_t length = (size_t)st.st_size;
        void* address = mmap(0, length, PROT_READ, MAP_SHARED, fd, 0);
        // The mapping stays valid without the descriptor.
        close(fd);
        if (address == MAP_FAILED)
        {
            wyLogError("Unable to map archive '%s' (%s)", path, strerror(errno));
            return RESULT_IO_ERROR;
        }
        MountInfo* info = (MountInfo*)malloc(sizeof(MountInfo));
        wyResourceArchive::Archive* archive = 0;
        wyResourceArchive::Result r = info ? wyResourceArchive::WrapArchiveBuffer(address, (uint32)length, &archive)
                                           : wyResourceArchive::RESULT_OUT_OF_MEMORY;
        if (r != wyResourceArchive::RESULT_OK)
        {
            wyLogError("Unable to mount archive '%s' (%d)", path, (int)r);
            free(info);
            munmap(address, length);
            return RESULT_IO_ERROR;
        }
        info->m_Address = address;
        info->m_Length = length;
        *out = archive;
        *mount_info = info;
        return RESULT_OK;
    }

    void UnmountArchiveInternal(wyResourceArchive::Archive* archive, void* mount_info)
    {
        wyResourceArchive::Delete(archive);
        MountInfo* info = (MountInfo*)mount_info;
        if (!info)
            return;
        munmap(info->m_Address, info->m_Length);
        free(info);
    }
}
