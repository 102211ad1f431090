/*
 * Asks a server which cached entries are still current, in one POST. VerifyCache makes the client
 * walk the cache twice through Iterate: the first pass adds up the body length for the
 * Content-Length header, the second sends a line of URI, space and ETag for an entry accessed
 * recently enough. The reply is a list of URIs, one to a line, which Content puts together from
 * pieces of arbitrary size and EndLine marks as verified. Both passes, the reply and its status
 * share one VerifyContext on the stack, handed to the callbacks as user data.
 */
#include "wylib/http_cache_verify.h"

#include <string.h>

#include "wylib/http_cache.h"
#include "wylib/http_client.h"
#include "wylib/log.h"
#include "wylib/time.h"
#include "wylib/wyassert.h"

namespace wyHttpCacheVerify
{
    // Longest reply line that is kept: 512 characters fit, the 513th sets m_LineTooLong. m_Line
    // has one more byte for the NUL.
    static const uint32 MAX_LINE_LENGTH = 512;

    struct VerifyContext
    {
        wyHttpCache::Cache* m_Cache;
        wyHttpClient::Response* m_Response;
        uint64 m_Oldest;        // entries accessed before this are not sent (microseconds)
        uint32 m_ContentLength; // counted in the first pass
        uint32 m_Written;       // sent in the second pass, never beyond the count
        bool m_WriteFailed;
        int m_Status;
        char m_Line[MAX_LINE_LENGTH + 1];
        uint32 m_LineLength;
        bool m_LineTooLong;
    };

    static bool IsSent(VerifyContext* ctx, const wyHttpCache::EntryInfo* info)
    {
        return info->m_LastAccessed >= ctx->m_Oldest;
    }

    // Counts a line as WriteEntry sends it, so the two must change together: a 10-character URI
    // with a 3-character ETag gives 10 + 1 + 3 + 1 = 15 bytes.
    static uint32 LineLength(const wyHttpCache::EntryInfo* info)
    {
        return (uint32)(strlen(info->m_URI) + 1 + strlen(info->m_ETag) + 1);
    }

    static void CountEntry(void* context, const wyHttpCache::EntryInfo* info)
    {
        VerifyContext* ctx = (VerifyContext*)context;
        if (IsSent(ctx, info))
            ctx->m_ContentLength += LineLength(info);
    }

    static void WriteEntry(void* context, const wyHttpCache::EntryInfo* info)
    {
        VerifyContext* ctx = (VerifyContext*)context;
        if (ctx->m_WriteFailed || !IsSent(ctx, info))
            return;
        // The body must match the length announced.
        if (ctx->m_Written + LineLength(info) > ctx->m_ContentLength)
            return;
        wyHttpClient::Response* r = ctx->m_Response;
        if (wyHttpClient::Write(r, info->m_URI, (uint32)strlen(info->m_URI)) != 0 ||
            wyHttpClient::Write(r, " ", 1) != 0 ||
            wyHttpClient::Write(r, info->m_ETag, (uint32)strlen(info->m_ETag)) != 0 ||
            wyHttpClient::Write(r, "\n", 1) != 0)
        {
            ctx->m_WriteFailed = true;
            return;
        }
        ctx->m_Written += LineLength(info);
    }

    static uint32 SendContentLength(wyHttpClient::Response*, void* user_data)
    {
        VerifyContext* ctx = (VerifyContext*)user_data;
        // A repeated attempt asks for the length again, so the count has to start from zero.
        ctx->m_ContentLength = 0;
        wyHttpCache::Iterate(ctx->m_Cache, ctx, CountEntry);
        return ctx->m_ContentLength;
    }

    static int Write(wyHttpClient::Response* response, void* user_data)
    {
        VerifyContext* ctx = (VerifyContext*)user_data;
        ctx->m_Response = response;
        ctx->m_Written = 0;
        ctx->m_WriteFailed = false;
        wyHttpCache::Iterate(ctx->m_Cache, ctx, WriteEntry);
        return ctx->m_WriteFailed ? -1 : 0;
    }

    static void EndLine(VerifyContext* ctx)
    {
        if (ctx->m_LineTooLong)
        {
            // A cut URI could name another entry: the line is dropped.
            wyLogError("Http cache verification uri entry too long");
        }
        else
        {
            ctx->m_Line[ctx->m_LineLength] = 0;
            // URIs the cache does not hold are ignored.
            wyHttpCache::SetVerified(ctx->m_Cache, ctx->m_Line, true);
        }
        ctx->m_LineLength = 0;
        ctx->m_LineTooLong = false;
    }

    static void Content(wyHttpClient::Response*, void* user_data, int status_code, const void* data, uint32 size)
    {
        VerifyContext* ctx = (VerifyContext*)user_data;
        // The call with null data opens a response and brings its status, which VerifyCache reads
        // afterwards. An empty piece with a non-null pointer can arrive too; it falls through to
        // the loop, which then does nothing.
        if (!data && size == 0)
        {
            ctx->m_Status = status_code;
            ctx->m_LineLength = 0;
            ctx->m_LineTooLong = false;
            return;
        }
        if (status_code != 200)
            return;
        const char* p = (const char*)data;
        for (uint32 i = 0; i < size; ++i)
        {
            if (p[i] == '\n')
                EndLine(ctx);
            else if (ctx->m_LineLength < MAX_LINE_LENGTH)
                ctx->m_Line[ctx->m_LineLength++] = p[i];
            else
                ctx->m_LineTooLong = true;
        }
    }

    Result VerifyCache(wyHttpCache::Cache* cache, wyURI::Parts* uri, uint64 max_age)
    {
        WY_ASSERT(cache && uri);
        // The port is narrowed to uint16 below, where 65616 would turn into 80.
        if (uri->m_Port < 0 || uri->m_Port > 0xffff)
            return RESULT_CLIENT_ERROR;
        VerifyContext ctx;
        memset(&ctx, 0, sizeof(ctx));
        ctx.m_Cache = cache;
        uint64 now = wyTime::GetTime();
        // max_age is in seconds. The product can wrap for a huge max_age, but then the comparison
        // in seconds picks 0, which lets every entry through. With now at 5000000, a max_age of 3
        // gives 2000000 and one of 6 gives 0.
        uint64 age = max_age * 1000000u;
        ctx.m_Oldest = (max_age > now / 1000000u) ? 0 : now - age;

        wyHttpClient::NewParams params;
        params.m_Userdata = &ctx;
        params.m_HttpContent = Content;
        params.m_HttpSendContentLength = SendContentLength;
        params.m_HttpWrite = Write;
        // The list of cached URIs and ETags goes over TLS to https roots.
        bool secure = strcmp(uri->m_Scheme, "https") == 0;
        wyHttpClient::Client* client = wyHttpClient::New(&params, uri->m_Hostname, (uint16)uri->m_Port, secure);
        if (!client)
            return RESULT_CLIENT_ERROR;
        wyHttpClient::Result r = wyHttpClient::Post(client, "/__verify_etags__");
        wyHttpClient::Delete(client);
        if (r == wyHttpClient::RESULT_OK)
            return RESULT_OK;
        // Content has stored the status by now; a 404 is taken as a server without this service.
        if (r == wyHttpClient::RESULT_NOT_200_OK)
            return ctx.m_Status == 404 ? RESULT_VERIFY_NOT_SUPPORTED : RESULT_UNKNOWN;
        return RESULT_NETWORK_ERROR;
    }
}
