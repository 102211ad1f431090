// Content sources: where the factory reads its files. A source is a small
// record of functions over a state of its own; the factory holds the one
// its URI names ("file:<folder>", "arc:<archive>", "http(s)://host:port/path")
// and asks the built-in archive first. Used under the factory's m_LoadMutex.
#ifndef WY_RESOURCE_CONTENT_SOURCE_H
#define WY_RESOURCE_CONTENT_SOURCE_H

#include <wylib/array.h>

#include "resource/resource.h"
#include "resource/resource_archive.h"

namespace wyResource
{
    struct ContentSource
    {
        ContentSource() : m_Load(0), m_Close(0), m_SetCacheVerify(0), m_NamesCanEscape(true), m_State(0) {}

        // Fetches one file into buffer (its size set to the file's) and gives
        // its size; path is the canonical path (folder, server), name the name
        // as requested (archive).
        Result (*m_Load)(ContentSource* source, const char* path, const char* name, uint32* size,
                         wyArray<char>* buffer);
        // Frees the state.
        void (*m_Close)(ContentSource* source);
        // With a disk cache, whether fetches ask the server (true) or trust
        // entries verified in this run; 0 for sources without one.
        void (*m_SetCacheVerify)(ContentSource* source, bool verify);
        // Whether a name with a ".." component could leave the root: a folder
        // or a server would resolve it, an archive looks names up.
        bool m_NamesCanEscape;
        void* m_State;
    };

    // Each fills *source for the factory's m_UriParts; false after its ERROR
    // line (*source untouched).
    bool OpenFolderSource(HFactory factory, ContentSource* source);
    bool OpenArchiveSource(HFactory factory, ContentSource* source);
    bool OpenHttpSource(HFactory factory, const char* uri, ContentSource* source);

    // One archive entry by name into buffer: RESULT_RESOURCE_NOT_FOUND when
    // the archive has no such entry, RESULT_IO_ERROR when it cannot be read.
    Result LoadArchiveEntry(wyResourceArchive::Archive* archive, const char* name, uint32* size,
                            wyArray<char>* buffer);
}

#endif
