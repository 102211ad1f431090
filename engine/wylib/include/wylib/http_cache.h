// wyHttpCache: bodies of HTTP responses kept on disk, keyed by absolute URI
// and ETag, so that an HTTP client can revalidate them (If-None-Match) and
// serve them on a 304, or serve them unasked while a max-age runs.
//
// A cache is one folder: the file "index" (entry records with a checksum),
// one content file per entry named by its identifier hash
// ("<2 hex digits>/<14 hex digits>"), the temporary files "temp0000" to
// "temp0015" of responses being written, and a "lock" file that keeps a
// second opener (another process on the same folder) out. A damaged index
// costs the cached contents, never the program: the cache starts empty.
// Entries not used for the maximum age are dropped when the cache is opened.
// Not done here: HTTP, freshness rules beyond max-age, size limits.
//
// Threads: any thread; one mutex per cache guards everything except Add,
// which only touches its own writer. Read locks keep an entry's content from
// being replaced while it is read; a write lock keeps others away while it
// is written. Limits: 16 writers at once; URIs of at most 2047 characters;
// ETags are kept to 63 characters. Log lines use the domain "WYLIB".
#ifndef WY_HTTP_CACHE_H
#define WY_HTTP_CACHE_H

#include <stdio.h>
#include "wylib/shared_types.h"

namespace wyHttpCache
{
    struct Cache;
    // One response being written, from Begin to End; owned by one thread.
    struct CacheCreator;

    struct NewParams
    {
        NewParams();
        const char* m_Path;          // the cache folder; default NULL (must be set)
        uint64 m_MaxCacheEntryAge;   // seconds an unused entry is kept; default 432000 (five days)
    };

    enum ConsistencyPolicy
    {
        CONSISTENCY_POLICY_VERIFY = 0,       // revalidate every GET unless a max-age runs (default)
        CONSISTENCY_POLICY_TRUST_CACHE = 1,  // entries verified in this run are served unasked
    };

    // The public view of an entry.
    struct EntryInfo
    {
        char m_ETag[64];           // NUL-terminated, empty when none
        const char* m_URI;         // the absolute URI, valid until Close
        uint64 m_IdentifierHash;   // 64-bit hash of the URI bytes followed by the ETag bytes
        uint64 m_LastAccessed;     // microseconds since 1970
        uint64 m_Expires;          // microseconds since 1970, 0: no max-age
        uint64 m_Checksum;         // 64-bit hash of the content bytes
        uint8 m_Verified : 1;      // the server confirmed the entry during this run
        uint8 m_Valid : 1;         // computed when read: now is before m_Expires
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_ALREADY_CACHED = 1,
        RESULT_NO_ENTRY = 2,
        RESULT_LOCKED = 3,
        RESULT_INVALID_PATH = -1,
        RESULT_IO_ERROR = -2,
        RESULT_OUT_OF_RESOURCES = -3,
        RESULT_NO_ETAG = -4,
        RESULT_INVAL = -5,
    };

    // Sets the defaults (path NULL, five days).
    void SetDefaultParams(NewParams* params);
    // Opens (creating the folder when missing) and reads the index:
    // RESULT_OK, RESULT_INVALID_PATH (not a folder) or RESULT_IO_ERROR
    // (folder not creatable, or in use by another opener).
    Result Open(NewParams* params, Cache** out);
    // Closes unfinished writers (their temporary files stay), flushes the
    // index when it changed and frees the cache; the flush's result.
    Result Close(Cache* cache);
    // Writes the index when it changed; RESULT_OK or RESULT_IO_ERROR.
    Result Flush(Cache* cache);

    // Starts writing the content of a 200 response with an ETag; *out is
    // NULL unless RESULT_OK.
    Result Begin(Cache* cache, const char* uri, const char* etag, CacheCreator** out);
    // Starts writing the content of a 200 response with a max-age in seconds.
    Result Begin(Cache* cache, const char* uri, uint32 max_age, CacheCreator** out);
    // Appends content bytes; RESULT_OK or RESULT_IO_ERROR (also after any earlier error).
    Result Add(Cache* cache, CacheCreator* creator, const void* data, uint32 length);
    // Finishes the entry and frees the writer; RESULT_OK or RESULT_IO_ERROR
    // (the entry is then gone).
    Result End(Cache* cache, CacheCreator* creator);
    // Drops the entry being written (a response that did not arrive whole)
    // with its temporary file, and frees the writer; RESULT_OK.
    Result Abort(Cache* cache, CacheCreator* creator);

    // Copies the entry's ETag, cut to size; RESULT_NO_ENTRY or RESULT_NO_ETAG when empty.
    Result GetETag(Cache* cache, const char* uri, char* etag, uint32 size);
    // Copies the entry's information with m_Valid computed now; RESULT_NO_ENTRY when none.
    Result GetInfo(Cache* cache, const char* uri, EntryInfo* info);
    // Opens the content of the entry of uri and etag (NULL: none) for
    // reading and takes a read lock: RESULT_OK, RESULT_NO_ENTRY or RESULT_LOCKED.
    Result Get(Cache* cache, const char* uri, const char* etag, FILE** file, uint64* checksum);
    // Closes a file from Get and drops its read lock (contract: it was handed out).
    void Release(Cache* cache, const char* uri, const char* etag, FILE* file);
    // As Release, for content found damaged: also drops the entry and its
    // content file (once no other reader holds it), so that it is fetched again.
    void Discard(Cache* cache, const char* uri, const char* etag, FILE* file);
    // Sets or clears m_Verified; RESULT_NO_ENTRY when none.
    Result SetVerified(Cache* cache, const char* uri, bool verified);

    // Number of entries, write-locked ones included.
    uint32 GetEntryCount(Cache* cache);
    void SetConsistencyPolicy(Cache* cache, ConsistencyPolicy policy);
    ConsistencyPolicy GetConsistencyPolicy(Cache* cache);
    // Calls callback for every entry under the cache mutex (it must not call the cache).
    void Iterate(Cache* cache, void* context, void (*callback)(void* context, const EntryInfo* entry_info));
}

#endif
