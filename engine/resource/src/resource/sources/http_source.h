// The HTTP content source ("http(s)://host:port[/path]"): a development
// content server answering GETs of canonical paths, with an optional disk
// cache verified against it. Its state and callbacks are here for tests.
#ifndef WY_RESOURCE_HTTP_SOURCE_H
#define WY_RESOURCE_HTTP_SOURCE_H

#include <wylib/array.h>

#include "resource/sources/content_source.h"

namespace wyHttpClient
{
    struct Client;
    struct Response;
}
namespace wyHttpCache
{
    struct Cache;
}

namespace wyResource
{
    // Largest Content-Length that pre-sizes a transfer's buffer; larger
    // bodies grow the buffer as their data arrive.
    const uint32 HTTP_PRESIZE_LIMIT = 64u * 1024u * 1024u;
    // Largest body an HTTP fetch accepts: the buffer's capacity is 32-bit.
    const uint32 HTTP_MAX_BODY = 0x7fffffffu;

    struct HttpSource
    {
        HttpSource()
        : m_Client(0), m_Cache(0), m_Buffer(0), m_ContentLength(-1), m_TotalBytesStreamed(0), m_Status(-1),
          m_Overflow(false)
        {
        }
        wyHttpClient::Client* m_Client;
        wyHttpCache::Cache* m_Cache;     // 0 without RESOURCE_FACTORY_FLAGS_HTTP_CACHE
        wyArray<char>* m_Buffer;         // target of the current fetch
        int m_ContentLength;             // -1 when no usable Content-Length arrived
        uint32 m_TotalBytesStreamed;
        int m_Status;                    // -1 before the first response callback
        bool m_Overflow;                 // the body outgrew HTTP_MAX_BODY
    };

    // Client callback for every response header (user_data: the HttpSource):
    // keeps the status; a "Content-Length" in 0..2^31-1 becomes
    // m_ContentLength and empties the transfer buffer, pre-sizing it up to
    // HTTP_PRESIZE_LIMIT; a negative or larger one is logged and ignored.
    void HttpHeader(wyHttpClient::Response* response, void* user_data, int status_code, const char* key,
                    const char* value);
    // Client callback for body data: appends to the transfer buffer, growing
    // it by the data plus 1 MiB; a body beyond HTTP_MAX_BODY sets m_Overflow.
    void HttpContent(wyHttpClient::Response* response, void* user_data, int status_code, const void* content_data,
                     uint32 content_data_size);

    // The disk cache of an HTTP source, 0 for any other source or none.
    wyHttpCache::Cache* GetHttpSourceCache(const ContentSource* source);
}

#endif
