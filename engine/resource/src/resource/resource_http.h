// The factory's HTTP content source: the client for the content server, the
// optional disk cache and the transfer callbacks. Used under m_LoadMutex.
#ifndef WY_RESOURCE_HTTP_H
#define WY_RESOURCE_HTTP_H

#include "resource/resource_private.h"

namespace wyResource
{
    // Sets up the client (and, with RESOURCE_FACTORY_FLAGS_HTTP_CACHE, the
    // verified disk cache) for the factory's http or https URI; false after
    // the ERROR line.
    bool OpenHttpRoot(HFactory factory, const char* uri);
    // Deletes the client and closes the cache; nothing when there is none.
    void CloseHttpRoot(HFactory factory);
    // GETs the canonical path into buffer and maps the outcome to a result.
    Result LoadFromHttp(HFactory factory, const char* path, uint32* size, wyArray<char>* buffer);
    // With a disk cache: verify (true) makes fetches ask the server, else
    // entries verified in this run are trusted. Nothing without a cache.
    void SetHttpCachePolicyVerify(HFactory factory, bool verify);
}

#endif
