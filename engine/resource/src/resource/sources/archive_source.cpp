// The archive content source ("arc:<archive file>"): entries of an archive
// file mapped into memory, looked up by name.
#include <wylib/log.h>

#include "resource/mount/archive_mount.h"
#include "resource/resource_private.h"
#include "resource/sources/content_source.h"

namespace wyResource
{
    // Serves files out of a mounted archive. Opening mounts the archive and keeps its handle and
    // mount data in this state, loading looks an entry up by name and copies it into the caller's
    // buffer, and closing unmounts before the state is freed. LoadArchiveEntry needs only an
    // archive handle, so the built-in archive is read through it as well.
    struct ArchiveSource
    {
        wyResourceArchive::Archive* m_Archive;
        void* m_MountInfo;
    };

    Result LoadArchiveEntry(wyResourceArchive::Archive* archive, const char* name, uint32* size,
                            wyArray<char>* buffer)
    {
        wyResourceArchive::EntryInfo entry;
        wyResourceArchive::Result r = wyResourceArchive::FindEntry(archive, name, &entry);
        // Kept apart from other lookup failures, so that callers can tell a missing file from an
        // unreadable archive.
        if (r == wyResourceArchive::RESULT_NOT_FOUND)
            return RESULT_RESOURCE_NOT_FOUND;
        if (r != wyResourceArchive::RESULT_OK)
            return RESULT_IO_ERROR;
        // Grows only, so a small entry leaves a larger buffer as it is. Read is not told the
        // capacity, so this is what guarantees room for the whole entry.
        if (buffer->Capacity() < entry.m_Size)
            buffer->SetCapacity(entry.m_Size);
        // Emptied first, so a failed read leaves a buffer of size 0; the size is set once the
        // bytes are there.
        buffer->SetSize(0);
        if (wyResourceArchive::Read(archive, &entry, buffer->Begin()) != wyResourceArchive::RESULT_OK)
            return RESULT_IO_ERROR;
        buffer->SetSize(entry.m_Size);
        *size = entry.m_Size;
        return RESULT_OK;
    }

    static Result LoadFromArchive(ContentSource* source, const char*, const char* name, uint32* size,
                                  wyArray<char>* buffer)
    {
        // The canonical path is ignored: entries are looked up by the name as requested, without
        // the root prefix.
        return LoadArchiveEntry(((ArchiveSource*)source->m_State)->m_Archive, name, size, buffer);
    }

    static void CloseArchive(ContentSource* source)
    {
        ArchiveSource* state = (ArchiveSource*)source->m_State;
        // Needs both values from the state, so it comes before the delete.
        UnmountArchiveInternal(state->m_Archive, state->m_MountInfo);
        delete state;
        source->m_State = 0;
    }

    bool OpenArchiveSource(HFactory factory, ContentSource* source)
    {
        const char* path = factory->m_UriParts.m_Path;
        wyResourceArchive::Archive* archive = 0;
        void* mount_info = 0;
        Result r = MountArchiveInternal(path, &archive, &mount_info);
        if (r != RESULT_OK)
        {
            // The one line of a failed mount; its cause is the result.
            wyLogError("Unable to load archive: %s", path);
            return false;
        }
        ArchiveSource* state = new ArchiveSource;
        state->m_Archive = archive;
        state->m_MountInfo = mount_info;
        *source = ContentSource();
        // The record is filled only after the mount succeeded, which leaves the caller's source
        // untouched on failure.
        source->m_Load = LoadFromArchive;
        source->m_Close = CloseArchive;
        source->m_NamesCanEscape = false;
        source->m_State = state;
        return true;
    }
}
