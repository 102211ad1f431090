// Content sources: the built-in archive first, then the one root the URI
// names (HTTP content server, mounted archive or folder).
#include <string.h>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/sys.h>
#include <wylib/wyassert.h>

#include "resource/mount/archive_mount.h"
#include "resource/resource_http.h"
#include "resource/resource_private.h"

namespace wyResource
{
    bool OpenContentRoot(HFactory factory, const char* uri)
    {
        const char* scheme = factory->m_UriParts.m_Scheme;
        if (strcmp(scheme, "http") == 0 || strcmp(scheme, "https") == 0)
            return OpenHttpRoot(factory, uri);
        if (strcmp(scheme, "file") == 0)
            return true;
        if (strcmp(scheme, "arc") == 0)
        {
            Result r = MountArchiveInternal(factory->m_UriParts.m_Path, &factory->m_Archive,
                                            &factory->m_ArchiveMountInfo);
            if (r != RESULT_OK)
            {
                wyLogError("Unable to load archive: %s", factory->m_UriParts.m_Path);
                factory->m_Archive = 0;
                factory->m_ArchiveMountInfo = 0;
                return false;
            }
            return true;
        }
        wyLogError("Invalid URI: %s", uri);
        return false;
    }

    void CloseContentRoot(HFactory factory)
    {
        CloseHttpRoot(factory);
        if (factory->m_Archive)
        {
            UnmountArchiveInternal(factory->m_Archive, factory->m_ArchiveMountInfo);
            factory->m_Archive = 0;
            factory->m_ArchiveMountInfo = 0;
        }
    }

    static Result LoadFromArchive(wyResourceArchive::Archive* archive, const char* name, uint32* size,
                                  wyArray<char>* buffer)
    {
        wyResourceArchive::EntryInfo entry;
        wyResourceArchive::Result r = wyResourceArchive::FindEntry(archive, name, &entry);
        if (r == wyResourceArchive::RESULT_NOT_FOUND)
            return RESULT_RESOURCE_NOT_FOUND;
        if (r != wyResourceArchive::RESULT_OK)
            return RESULT_IO_ERROR;
        if (buffer->Capacity() < entry.m_Size)
            buffer->SetCapacity(entry.m_Size);
        buffer->SetSize(0);
        if (wyResourceArchive::Read(archive, &entry, buffer->Begin()) != wyResourceArchive::RESULT_OK)
            return RESULT_IO_ERROR;
        buffer->SetSize(entry.m_Size);
        *size = entry.m_Size;
        return RESULT_OK;
    }

    static Result LoadFromFileSystem(const char* path, uint32* size, wyArray<char>* buffer)
    {
        uint32 file_size = 0;
        wySys::Result sr = wySys::ResourceSize(path, &file_size);
        if (sr == wySys::RESULT_NOENT)
            return RESULT_RESOURCE_NOT_FOUND;
        if (sr != wySys::RESULT_OK)
            return RESULT_IO_ERROR;
        // At least one byte, so that an empty file still reads into storage.
        if (buffer->Capacity() < file_size || buffer->Capacity() == 0)
            buffer->SetCapacity(file_size ? file_size : 1);
        buffer->SetSize(0);
        uint32 read = 0;
        sr = wySys::LoadResource(path, buffer->Begin(), buffer->Capacity(), &read);
        if (sr == wySys::RESULT_NOENT)
            return RESULT_RESOURCE_NOT_FOUND;
        if (sr != wySys::RESULT_OK)
            return RESULT_IO_ERROR;
        buffer->SetSize(read);
        *size = read;
        return RESULT_OK;
    }

    Result DoLoadResourceLocked(HFactory factory, const char* path, const char* name, uint32* size,
                                wyArray<char>* buffer)
    {
        WY_PROFILE("Resource", "LoadResource");
        *size = 0;
        if (factory->m_BuiltinsArchive)
        {
            // Only a first chance: any failure falls through to the root.
            if (LoadFromArchive(factory->m_BuiltinsArchive, name, size, buffer) == RESULT_OK)
                return RESULT_OK;
            *size = 0;
        }

        // Archives look names up and cannot be escaped; the server and the
        // folder would resolve ".." above the content root.
        if (!factory->m_Archive && HasParentComponent(name))
        {
            wyLogError("Resource path leaves the content root (%s)", name);
            return RESULT_RESOURCE_NOT_FOUND;
        }

        if (factory->m_HttpClient)
            return LoadFromHttp(factory, path, size, buffer);
        if (factory->m_Archive)
            return LoadFromArchive(factory->m_Archive, name, size, buffer);
        return LoadFromFileSystem(path, size, buffer);
    }

    Result DoLoadResource(HFactory factory, const char* path, const char* name, uint32* size,
                          wyArray<char>* buffer)
    {
        WY_MUTEX_SCOPED_LOCK(factory->m_LoadMutex);
        return DoLoadResourceLocked(factory, path, name, size, buffer);
    }

    Result LoadResource(HFactory factory, const char* path, const char* name, void** data, uint32* size)
    {
        WY_MUTEX_SCOPED_LOCK(factory->m_LoadMutex);
        WY_ASSERT(!factory->m_BufferInUse);
        *data = 0;
        if (factory->m_Buffer.Capacity() != DEFAULT_BUFFER_SIZE)
            factory->m_Buffer.SetCapacity(DEFAULT_BUFFER_SIZE);
        factory->m_Buffer.SetSize(0);
        Result r = DoLoadResourceLocked(factory, path, name, size, &factory->m_Buffer);
        if (r == RESULT_OK)
            *data = factory->m_Buffer.Begin();
        return r;
    }
}
