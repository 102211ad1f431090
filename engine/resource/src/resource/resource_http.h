// The factory's HTTP content source: the client for the content server, the
// optional disk cache and the transfer callbacks. Used under m_LoadMutex.
#ifndef WY_RESOURCE_HTTP_H
#define WY_RESOURCE_HTTP_H

#include "resource/resource_private.h"

namespace wyHttpClient
{
    struct Response;
}

namespace wyResource
{
    // Client callback for every response header: keeps the status; a
    // "Content-Length" in 0..2^31-1 becomes m_HttpContentLength and empties
    // the transfer buffer, pre-sizing it up to HTTP_PRESIZE_LIMIT; a negative
    // or larger one is logged and ignored.
    void HttpHeader(wyHttpClient::Response* response, void* user_data, int status_code, const char* key,
                    const char* value);
    // Client callback for body data: appends to the transfer buffer, growing
    // it by the data plus 1 MiB; a body beyond HTTP_MAX_BODY sets m_HttpOverflow.
    void HttpContent(wyHttpClient::Response* response, void* user_data, int status_code, const void* content_data,
                     uint32 content_data_size);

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
