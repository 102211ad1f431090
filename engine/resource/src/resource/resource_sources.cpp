// Content sources: the built-in archive first, then the one root the URI
// names (HTTP content server, mounted archive or folder).
#include <string.h>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "resource/resource_private.h"

namespace wyResource
{
    bool OpenContentRoot(HFactory factory, const char* uri)
    {
        const char* scheme = factory->m_UriParts.m_Scheme;
        if (strcmp(scheme, "http") == 0 || strcmp(scheme, "https") == 0)
            return OpenHttpSource(factory, uri, &factory->m_Source);
        if (strcmp(scheme, "file") == 0)
            return OpenFolderSource(factory, &factory->m_Source);
        if (strcmp(scheme, "arc") == 0)
            return OpenArchiveSource(factory, &factory->m_Source);
        wyLogError("Invalid URI: %s", uri);
        return false;
    }

    void CloseContentRoot(HFactory factory)
    {
        if (factory->m_Source.m_Close)
            factory->m_Source.m_Close(&factory->m_Source);
        factory->m_Source = ContentSource();
    }

    void SetHttpCachePolicyVerify(HFactory factory, bool verify)
    {
        if (factory->m_Source.m_SetCacheVerify)
            factory->m_Source.m_SetCacheVerify(&factory->m_Source, verify);
    }

    static Result LoadFromSources(HFactory factory, const char* path, const char* name, uint32* size,
                                  wyArray<char>* buffer)
    {
        *size = 0;
        if (factory->m_BuiltinsArchive)
        {
            // Only a first chance: any failure falls through to the root.
            if (LoadArchiveEntry(factory->m_BuiltinsArchive, name, size, buffer) == RESULT_OK)
                return RESULT_OK;
            *size = 0;
        }

        // Archives look names up and cannot be escaped; the server and the
        // folder would resolve ".." above the content root.
        ContentSource* source = &factory->m_Source;
        if (source->m_NamesCanEscape && HasParentComponent(name))
        {
            wyLogError("Resource path leaves the content root (%s)", name);
            return RESULT_RESOURCE_NOT_FOUND;
        }
        return source->m_Load(source, path, name, size, buffer);
    }

    Result DoLoadResourceLocked(HFactory factory, const char* path, const char* name, uint32* size,
                                wyArray<char>* buffer)
    {
        WY_PROFILE("Resource", "LoadResource");
        Result r = LoadFromSources(factory, path, name, size, buffer);
        // An empty file is an empty message, and decoders take a buffer that
        // is never null: a buffer that never needed storage (a nested load's
        // own one, an empty archive entry or HTTP body) gets a byte of it.
        if (r == RESULT_OK && buffer->Begin() == 0)
            buffer->SetCapacity(1);
        return r;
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
