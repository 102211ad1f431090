// The HTTP content source: a development content server answering GETs of
// canonical paths, with an optional disk cache verified against it.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <wylib/dstrings.h>
#include <wylib/http_cache.h>
#include <wylib/http_cache_verify.h>
#include <wylib/http_client.h>
#include <wylib/log.h>
#include <wylib/sys.h>

#include "resource/resource_http.h"

namespace wyResource
{
    // Fetches one resource per client Get, with the factory object as the shared state between the
    // caller and the transfer callbacks. OpenHttpRoot must succeed first: it registers HttpHeader
    // and HttpContent and hands over the cache, if one opened. LoadFromHttp then resets the m_Http
    // transfer fields, lends its buffer to the callbacks for the duration of Get, and turns the
    // status, overflow flag and byte count they leave behind into a result. CloseHttpRoot ends
    // this and also cleans up after a failed open.
    const char* const APPLICATION_SUPPORT_NAME = "torvex";
    // Entries of the disk cache used within this many seconds are verified.
    static const uint64 CACHE_VERIFY_MAX_AGE = 432000;
    // Extra room a growing transfer buffer takes beyond the data at hand.
    static const uint32 HTTP_GROW_STEP = 1024 * 1024;

    void HttpHeader(wyHttpClient::Response*, void* user_data, int status_code, const char* key,
                           const char* value)
    {
        HFactory factory = (HFactory)user_data;
        // Stored before the header name is looked at, so a response without a Content-Length still
        // leaves its status for LoadFromHttp.
        factory->m_HttpStatus = status_code;
        if (strcmp(key, "Content-Length") != 0)
            return;
        // The server chooses this number: parse it in 64 bits and let it
        // pre-size the buffer only within reason.
        errno = 0;
        // strtoll leaves end at value when it finds no digits, which tells "abc" from a genuine 0.
        // It reports overflow only through errno, hence the reset just before.
        char* end = 0;
        long long length = strtoll(value, &end, 10);
        if (end == value || errno == ERANGE || length > 0x7fffffffLL)
        {
            wyLogError("Content-Length out of range (%.32s)", value);
            return;
        }
        if (length < 0)
        {
            wyLogError("Content-Length negative (%d)", (int)length);
            return;
        }
        factory->m_HttpContentLength = (int)length;
        wyArray<char>* buffer = factory->m_HttpBuffer;
        // The cast relies on the negative check above: -1 would become 4294967295 and always ask
        // for the full limit.
        uint32 presize = (uint32)length < HTTP_PRESIZE_LIMIT ? (uint32)length : HTTP_PRESIZE_LIMIT;
        // Capacity is only ever raised here, so a buffer reused between loads keeps the room it
        // already has.
        if (buffer->Capacity() < presize)
            buffer->SetCapacity(presize);
        // A new body starts: what an earlier attempt streamed is dropped.
        buffer->SetSize(0);
        factory->m_HttpTotalBytesStreamed = 0;
    }

    void HttpContent(wyHttpClient::Response*, void* user_data, int status_code, const void* content_data,
                            uint32 content_data_size)
    {
        HFactory factory = (HFactory)user_data;
        factory->m_HttpStatus = status_code;
        // Once set, the overflow flag makes every later chunk a no-op until LoadFromHttp clears
        // it, so nothing is appended after a gap.
        if (content_data_size == 0 || factory->m_HttpOverflow)
            return;
        wyArray<char>* buffer = factory->m_HttpBuffer;
        if (buffer->Remaining() < content_data_size)
        {
            // Summed in 64 bits because a 32-bit sum could wrap and pass the limit check. An empty
            // buffer without room that receives 100 bytes grows to 100 + 1048576 = 1048676; near
            // the limit the spare room is cut so that capacity stops at HTTP_MAX_BODY.
            uint64 wanted = (uint64)buffer->Size() + content_data_size + HTTP_GROW_STEP;
            if ((uint64)buffer->Size() + content_data_size > HTTP_MAX_BODY)
            {
                factory->m_HttpOverflow = true;
                return;
            }
            buffer->SetCapacity(wanted > HTTP_MAX_BODY ? HTTP_MAX_BODY : (uint32)wanted);
        }
        buffer->PushArray((const char*)content_data, content_data_size);
        factory->m_HttpTotalBytesStreamed += content_data_size;
    }

    static void OpenHttpCache(HFactory factory)
    {
        char support[RESOURCE_PATH_MAX];
        // Failures in this function only cost the cache: m_HttpCache stays null and OpenHttpRoot
        // goes on to create the client without one.
        wySys::Result sr = wySys::GetApplicationSupportPath(APPLICATION_SUPPORT_NAME, support, sizeof(support));
        if (sr != wySys::RESULT_OK)
        {
            wyLogWarning("Unable to locate application support path (%d)", (int)sr);
            return;
        }
        char path[RESOURCE_PATH_MAX];
        wySNPrintf(path, sizeof(path), "%s/cache", support);
        wyHttpCache::NewParams params;
        params.m_Path = path;
        wyHttpCache::Result cr = wyHttpCache::Open(&params, &factory->m_HttpCache);
        if (cr != wyHttpCache::RESULT_OK)
        {
            wyLogWarning("Unable to open http cache (%d)", (int)cr);
            factory->m_HttpCache = 0;
            return;
        }
        // Runs before the trust policy below is set, so recent entries are checked against the
        // server first. The age limit of 432000 seconds is five days. A server without
        // verification support is not worth a warning.
        wyHttpCacheVerify::Result vr =
            wyHttpCacheVerify::VerifyCache(factory->m_HttpCache, &factory->m_UriParts, CACHE_VERIFY_MAX_AGE);
        if (vr != wyHttpCacheVerify::RESULT_OK && vr != wyHttpCacheVerify::RESULT_VERIFY_NOT_SUPPORTED)
            wyLogWarning("Cache validation failed (%d)", (int)vr);
        wyHttpCache::SetConsistencyPolicy(factory->m_HttpCache, wyHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
    }

    bool OpenHttpRoot(HFactory factory, const char* uri)
    {
        const wyURI::Parts& parts = factory->m_UriParts;
        if (factory->m_Flags & RESOURCE_FACTORY_FLAGS_HTTP_CACHE)
            OpenHttpCache(factory);

        wyHttpClient::NewParams params;
        params.m_Userdata = factory;
        params.m_HttpHeader = HttpHeader;
        params.m_HttpContent = HttpContent;
        params.m_HttpCache = factory->m_HttpCache;
        bool secure = strcmp(parts.m_Scheme, "https") == 0;
        // A port outside 1..65535 would be truncated by the uint16 cast, so no client is created
        // and the null check below reports the URI.
        if (parts.m_Port > 0 && parts.m_Port <= 0xffff)
            factory->m_HttpClient = wyHttpClient::New(&params, parts.m_Hostname, (uint16)parts.m_Port, secure);
        if (!factory->m_HttpClient)
        {
            wyLogError("Invalid URI: %s", uri);
            // The cache may already be open at this point, so the failure path has to close it
            // too.
            CloseHttpRoot(factory);
            return false;
        }
        // A server that accepts and never answers, or trickles, must not
        // hold a fetch for good.
        wyHttpClient::SetOptionInt(factory->m_HttpClient, wyHttpClient::OPTION_REQUEST_TIMEOUT,
                                   factory->m_HttpRequestTimeout);
        return true;
    }

    void CloseHttpRoot(HFactory factory)
    {
        // The client goes first because it was created with a pointer to the cache. Clearing both
        // handles makes a second call harmless.
        if (factory->m_HttpClient)
            wyHttpClient::Delete(factory->m_HttpClient);
        factory->m_HttpClient = 0;
        if (factory->m_HttpCache)
            wyHttpCache::Close(factory->m_HttpCache);
        factory->m_HttpCache = 0;
    }

    void SetHttpCachePolicyVerify(HFactory factory, bool verify)
    {
        if (!factory->m_HttpCache)
            return;
        wyHttpCache::SetConsistencyPolicy(factory->m_HttpCache, verify ? wyHttpCache::CONSISTENCY_POLICY_VERIFY
                                                                       : wyHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
    }

    Result LoadFromHttp(HFactory factory, const char* path, uint32* size, wyArray<char>* buffer)
    {
        *size = 0;
        buffer->SetSize(0);
        // The callbacks write through this pointer, so it must be set before Get; it is cleared
        // right afterwards because the buffer belongs to the caller.
        factory->m_HttpBuffer = buffer;
        factory->m_HttpContentLength = -1;
        factory->m_HttpTotalBytesStreamed = 0;
        // Stays -1 when no callback runs, which matches none of the status checks below.
        factory->m_HttpStatus = -1;
        factory->m_HttpOverflow = false;

        // Room for every character of the longest canonical path escaped.
        char escaped[3 * RESOURCE_PATH_MAX];
        wyURI::Encode(path, escaped, sizeof(escaped));
        wyHttpClient::Result hr = wyHttpClient::Get(factory->m_HttpClient, escaped);
        factory->m_HttpBuffer = 0;

        int status = factory->m_HttpStatus;
        // Tested before the client's result, since HttpContent cannot stop the transfer and Get
        // may succeed although the body was cut short.
        if (factory->m_HttpOverflow)
        {
            wyLogError("Resource %s is larger than %u bytes", path, HTTP_MAX_BODY);
            return RESULT_IO_ERROR;
        }
        // The client reports 304 as not 200, yet it means the cached copy is current, so it counts
        // as success.
        if (hr == wyHttpClient::RESULT_OK || (hr == wyHttpClient::RESULT_NOT_200_OK && status == 304))
        {
            uint32 streamed = factory->m_HttpTotalBytesStreamed;
            // A 304 is exempt because its header need not describe the bytes delivered, and -1
            // means no usable length was received.
            if (status != 304 && factory->m_HttpContentLength != -1 &&
                (uint32)factory->m_HttpContentLength != streamed)
            {
                wyLogError("Expected content length differs from actually streamed for resource %s (%d != %d)", path,
                           factory->m_HttpContentLength, (int)streamed);
            }
            *size = streamed;
            return RESULT_OK;
        }
        // Kept apart from the I/O errors so that callers can tell a missing resource from a failed
        // transfer.
        if (status == 404)
            return RESULT_RESOURCE_NOT_FOUND;
        if (hr == wyHttpClient::RESULT_NOT_200_OK)
        {
            wyLogWarning("Unexpected http status code: %d", status);
            return RESULT_IO_ERROR;
        }
        // Reached when the request failed without a usable HTTP answer, for example when no
        // connection was made.
        return RESULT_IO_ERROR;
    }
}
