// Internals of the resource factory shared by its sources, hot reload, the
// preloader and the load queue, and the library's tests.
#ifndef WY_RESOURCE_PRIVATE_H
#define WY_RESOURCE_PRIVATE_H

#include <wylib/array.h>
#include <wylib/hashtable.h>
#include <wylib/message.h>
#include <wylib/mutex.h>
#include <wylib/uri.h>

#include "resource/resource.h"
#include "resource/resource_archive.h"
#include "resource/sources/content_source.h"

namespace wyResource
{
    // The application-support folder that holds the HTTP disk cache folder.
    extern const char* const APPLICATION_SUPPORT_NAME; // "torvex"

    struct ReloadCallbackPair
    {
        ResourceReloadedCallback m_Callback;
        void* m_UserData;
    };

    struct SResourceFactory
    {
        wyHashTable64<SResourceDescriptor> m_Resources;
        wyHashTable<uintptr, uint64> m_ResourceToHash;
        wyHashTable64<char*> m_HashToFilename;          // reload support only
        wyArray<ReloadCallbackPair> m_ReloadedCallbacks; // reload support only
        SResourceType m_ResourceTypes[MAX_RESOURCE_TYPES];
        uint32 m_ResourceTypeCount;
        uint32 m_Flags;

        // Held while a file is fetched and for the whole of Get, GetRaw and
        // ReloadResource; recursive, since create functions Get their
        // dependencies.
        wyMutex::Mutex m_LoadMutex;
        wyArray<const char*> m_LoadStack; // names being got, outermost first
        uint32 m_LoadDepth;

        wyMessage::HSocket m_Socket;       // "@resource"
        wyURI::Parts m_UriParts;           // m_Path prefixes every canonical path

        // Receives each top-level file; 1 MiB between loads. While a type
        // function reads it (m_BufferInUse), nested fetches use their own.
        wyArray<char> m_Buffer;
        bool m_BufferInUse;
        // NewFactoryParams::m_HttpRequestTimeout, for an HTTP root.
        uint32 m_HttpRequestTimeout;

        // Content sources: the built-in archive first, then the root.
        wyResourceArchive::Archive* m_BuiltinsArchive;
        ContentSource m_Source;
    };

    // Formats "%s/%s" of the root path and name into buffer (cut at
    // RESOURCE_PATH_MAX - 1), then collapses runs of '/'.
    void GetCanonicalPath(HFactory factory, const char* name, char buffer[RESOURCE_PATH_MAX]);
    // RESULT_OK for a name starting with '/'; else an ERROR line and
    // RESULT_RESOURCE_NOT_FOUND.
    Result CheckSuppliedResourcePath(const char* name);
    // The type entry for extension (exact comparison), or null.
    SResourceType* FindResourceType(HFactory factory, const char* extension);
    // Logs the ERROR "Unknown resource type: <extension>", naming the compiled
    // kind and path when a registered kind is the compiled one of extension
    // (".script" given where ".scriptc" was meant).
    void LogUnknownResourceType(HFactory factory, const char* path, const char* extension);
    // The descriptor of the loaded resource with that canonical hash, or null.
    SResourceDescriptor* GetByHash(HFactory factory, uint64 hash);
    // Records a created resource as Get does (descriptor by hash, object to
    // hash, canonical path with reload support); RESULT_OUT_OF_RESOURCES with
    // its ERROR line when the tables are full (the caller destroys the object).
    Result InsertResource(HFactory factory, const char* canonical_path, uint64 canonical_hash,
                          const SResourceDescriptor* descriptor);

    // True when name has a path component that is exactly "..".
    bool HasParentComponent(const char* name);

    // Fetches one file into buffer (its size set to the file's) and gives its
    // size: built-in archive by name, then the root (path: canonical, name: as
    // requested). The caller holds m_LoadMutex.
    Result DoLoadResourceLocked(HFactory factory, const char* path, const char* name, uint32* size,
                                wyArray<char>* buffer);
    // DoLoadResourceLocked with m_LoadMutex taken around it (loading threads).
    Result DoLoadResource(HFactory factory, const char* path, const char* name, uint32* size,
                          wyArray<char>* buffer);
    // Fetches into m_Buffer (1 MiB first) and gives its start in *data, null
    // on failure. Contract: not called while a type function reads m_Buffer.
    Result LoadResource(HFactory factory, const char* path, const char* name, void** data, uint32* size);

    // Sets up the root named by the factory's m_UriParts (the raw uri for log
    // lines); false after its ERROR line.
    bool OpenContentRoot(HFactory factory, const char* uri);
    // Undoes OpenContentRoot (HTTP client, cache, mounted archive).
    void CloseContentRoot(HFactory factory);
    // With an HTTP disk cache: verify (true) makes fetches ask the server,
    // else entries verified in this run are trusted. Nothing without one.
    void SetHttpCachePolicyVerify(HFactory factory, bool verify);

    // Frees preload data that no create function took over (null: nothing).
    void FreePreloadData(void* preload_data);

    // Dispatch callback of "@resource".
    void DispatchResourceMessage(wyMessage::Message* message, void* user_ptr);
}

#endif
