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

#include "resource/resource_private.h"
#include "resource/sources/http_source.h"

namespace wyResource
{
    // Fetches files with HTTP GETs and collects each body in the caller's buffer. LoadFromHttp
    // resets the transfer fields of the shared HttpSource and calls the client, which reports back
    // through HttpHeader and HttpContent; these fill the buffer and note status, length and
    // overflow, from which LoadFromHttp then derives the result. Those fields describe one
    // transfer at a time, so fetches must not overlap; the factory's m_LoadMutex sees to that. The
    // optional disk cache is opened before the client, which receives it on creation, and closed
    // after it.
    const char* const APPLICATION_SUPPORT_NAME = "torvex";
    // Entries of the disk cache used within this many seconds are verified.
    static const uint64 CACHE_VERIFY_MAX_AGE = 432000;
    // Extra room a growing transfer buffer takes beyond the data at hand.
    static const uint32 HTTP_GROW_STEP = 1024 * 1024;

    // Client callback for one response header. It notes the status on each call and uses
    // Content-Length to prepare the buffer; a value it refuses leaves m_ContentLength as it was,
    // so the body is still accepted without a known length.
    void HttpHeader(wyHttpClient::Response*, void* user_data, int status_code, const char* key,
                           const char* value)
    {
        HttpSource* http = (HttpSource*)user_data;
        // Stored before the key is tested, so the status is known even for a response without a
        // body or a Content-Length.
        http->m_Status = status_code;
        if (strcmp(key, "Content-Length") != 0)
            return;
        // The server chooses this number: parse it in 64 bits and let it
        // pre-size the buffer only within reason.
        errno = 0;
        char* end = 0;
        long long length = strtoll(value, &end, 10);
        // end equals value when there were no digits. The upper bound keeps the later cast to int
        // exact: 2147483647 passes, 2147483648 is refused.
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
        http->m_ContentLength = (int)length;
        wyArray<char>* buffer = http->m_Buffer;
        // A larger announced length is still remembered in full; only the room reserved up front
        // is capped, and HttpContent grows the buffer as data really arrives.
        uint32 presize = (uint32)length < HTTP_PRESIZE_LIMIT ? (uint32)length : HTTP_PRESIZE_LIMIT;
        if (buffer->Capacity() < presize)
            buffer->SetCapacity(presize);
        // A new body starts: what an earlier attempt streamed is dropped.
        buffer->SetSize(0);
        // Reset together with the buffer size, because LoadFromHttp reports this count as the size
        // of the file.
        http->m_TotalBytesStreamed = 0;
    }

    // Client callback for one piece of the body, appended to what is already there. After an
    // overflow the remaining pieces are dropped, and LoadFromHttp turns the flag into an error
    // once the client returns.
    void HttpContent(wyHttpClient::Response*, void* user_data, int status_code, const void* content_data,
                            uint32 content_data_size)
    {
        HttpSource* http = (HttpSource*)user_data;
        http->m_Status = status_code;
        if (content_data_size == 0 || http->m_Overflow)
            return;
        wyArray<char>* buffer = http->m_Buffer;
        if (buffer->Remaining() < content_data_size)
        {
            // Summed in 64 bits, since 32-bit sizes could wrap. With 1000000 bytes held, room for
            // 1048576 and a piece of 65536, only 48576 are free, so the wish is 1000000 + 65536 +
            // 1048576 = 2114112. The extra step spares a reallocation for every small piece.
            uint64 wanted = (uint64)buffer->Size() + content_data_size + HTTP_GROW_STEP;
            // Tests the data alone, without the growth step, so a body that just fits is not
            // refused; the step is trimmed to the limit below.
            if ((uint64)buffer->Size() + content_data_size > HTTP_MAX_BODY)
            {
                http->m_Overflow = true;
                return;
            }
            buffer->SetCapacity(wanted > HTTP_MAX_BODY ? HTTP_MAX_BODY : (uint32)wanted);
        }
        buffer->PushArray((const char*)content_data, content_data_size);
        http->m_TotalBytesStreamed += content_data_size;
    }

    // The cache is optional: when it cannot be located or opened, a warning is logged, m_Cache
    // stays null and the source works without it.
    static void OpenHttpCache(HFactory factory, HttpSource* http)
    {
        char support[RESOURCE_PATH_MAX];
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
        wyHttpCache::Result cr = wyHttpCache::Open(&params, &http->m_Cache);
        if (cr != wyHttpCache::RESULT_OK)
        {
            wyLogWarning("Unable to open http cache (%d)", (int)cr);
            http->m_Cache = 0;
            return;
        }
        // Done before the trust policy is set, as that policy relies on entries verified in this
        // run. A server without support for verification is no cause for a warning.
        wyHttpCacheVerify::Result vr =
            wyHttpCacheVerify::VerifyCache(http->m_Cache, &factory->m_UriParts, CACHE_VERIFY_MAX_AGE);
        if (vr != wyHttpCacheVerify::RESULT_OK && vr != wyHttpCacheVerify::RESULT_VERIFY_NOT_SUPPORTED)
            wyLogWarning("Cache validation failed (%d)", (int)vr);
        wyHttpCache::SetConsistencyPolicy(http->m_Cache, wyHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
    }

    // Also cleans up after a failed open, when there is no client yet. The client goes first
    // because it was created with the cache.
    static void CloseHttp(ContentSource* source)
    {
        HttpSource* http = (HttpSource*)source->m_State;
        if (http->m_Client)
            wyHttpClient::Delete(http->m_Client);
        if (http->m_Cache)
            wyHttpCache::Close(http->m_Cache);
        delete http;
        source->m_State = 0;
    }

    static void SetCacheVerify(ContentSource* source, bool verify)
    {
        HttpSource* http = (HttpSource*)source->m_State;
        if (!http->m_Cache)
            return;
        wyHttpCache::SetConsistencyPolicy(http->m_Cache, verify ? wyHttpCache::CONSISTENCY_POLICY_VERIFY
                                                                 : wyHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
    }

    // Runs one blocking GET and maps its outcome to a factory result. Overflow is judged first,
    // then success, then 404; other failures become RESULT_IO_ERROR.
    static Result LoadFromHttp(ContentSource* source, const char* path, const char*, uint32* size,
                               wyArray<char>* buffer)
    {
        HttpSource* http = (HttpSource*)source->m_State;
        *size = 0;
        buffer->SetSize(0);
        http->m_Buffer = buffer;
        // -1 stands for "not announced" here and for "no response seen" in m_Status; both are
        // overwritten by the callbacks.
        http->m_ContentLength = -1;
        http->m_TotalBytesStreamed = 0;
        http->m_Status = -1;
        http->m_Overflow = false;

        // Room for every character of the longest canonical path escaped.
        char escaped[3 * RESOURCE_PATH_MAX];
        wyURI::Encode(path, escaped, sizeof(escaped));
        wyHttpClient::Result hr = wyHttpClient::Get(http->m_Client, escaped);
        // The buffer belongs to the caller, so the pointer is kept only while the client may call
        // back.
        http->m_Buffer = 0;

        int status = http->m_Status;
        // Comes before the success test: the callback cannot report failure to the client, which
        // may therefore call a cut body a success.
        if (http->m_Overflow)
        {
            wyLogError("Resource %s is larger than %u bytes", path, HTTP_MAX_BODY);
            return RESULT_IO_ERROR;
        }
        // The client reports 304 as not 200, but here it means the cached copy is still current,
        // so it counts as success.
        if (hr == wyHttpClient::RESULT_OK || (hr == wyHttpClient::RESULT_NOT_200_OK && status == 304))
        {
            uint32 streamed = http->m_TotalBytesStreamed;
            // The -1 test must precede the cast, which would turn it into 4294967295.
            if (status != 304 && http->m_ContentLength != -1 && (uint32)http->m_ContentLength != streamed)
            {
                wyLogError("Expected content length differs from actually streamed for resource %s (%d != %d)", path,
                           http->m_ContentLength, (int)streamed);
            }
            *size = streamed;
            return RESULT_OK;
        }
        if (status == 404)
            return RESULT_RESOURCE_NOT_FOUND;
        if (hr == wyHttpClient::RESULT_NOT_200_OK)
        {
            wyLogWarning("Unexpected http status code: %d", status);
            return RESULT_IO_ERROR;
        }
        return RESULT_IO_ERROR;
    }

    // Builds the whole source in a local record and copies it to the caller only once there is a
    // client, so a failure leaves *source untouched.
    bool OpenHttpSource(HFactory factory, const char* uri, ContentSource* source)
    {
        const wyURI::Parts& parts = factory->m_UriParts;
        HttpSource* http = new HttpSource;
        if (factory->m_Flags & RESOURCE_FACTORY_FLAGS_HTTP_CACHE)
            OpenHttpCache(factory, http);

        wyHttpClient::NewParams params;
        params.m_Userdata = http;
        params.m_HttpHeader = HttpHeader;
        params.m_HttpContent = HttpContent;
        params.m_HttpCache = http->m_Cache;
        bool secure = strcmp(parts.m_Scheme, "https") == 0;
        // Checked before the port is narrowed to 16 bits, where 70000 would turn into 4464. A port
        // out of range leaves the client null and ends in the error branch below.
        if (parts.m_Port > 0 && parts.m_Port <= 0xffff)
            http->m_Client = wyHttpClient::New(&params, parts.m_Hostname, (uint16)parts.m_Port, secure);
        ContentSource opened;
        opened.m_Load = LoadFromHttp;
        opened.m_Close = CloseHttp;
        opened.m_SetCacheVerify = SetCacheVerify;
        opened.m_NamesCanEscape = true;
        opened.m_State = http;
        if (!http->m_Client)
        {
            wyLogError("Invalid URI: %s", uri);
            // Frees the state and closes the cache that may already be open.
            CloseHttp(&opened);
            return false;
        }
        // A server that accepts and never answers, or trickles, must not
        // hold a fetch for good.
        wyHttpClient::SetOptionInt(http->m_Client, wyHttpClient::OPTION_REQUEST_TIMEOUT,
                                   factory->m_HttpRequestTimeout);
        *source = opened;
        return true;
    }

    // The load function identifies the kind of source. m_State may be cast to HttpSource only
    // after that test, since other sources keep another type there or none; for them the result is
    // null, as it is for an HTTP source without a cache.
    wyHttpCache::Cache* GetHttpSourceCache(const ContentSource* source)
    {
        if (source->m_Load != LoadFromHttp)
            return 0;
        return ((const HttpSource*)source->m_State)->m_Cache;
    }
}
