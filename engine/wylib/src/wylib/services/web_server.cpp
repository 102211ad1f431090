/*
 * Routes requests from an HTTP server to handlers registered by path prefix. The HTTP server is
 * given two callbacks, one that stores each request header and one that picks a handler and passes
 * it a Request. Handlers answer through that same Request, whose calls are forwarded to the
 * underlying HTTP request. Headers sit in one fixed store per server, emptied before each update
 * and after each response, so a Request and its header values are usable only while the handler
 * runs.
 */
#include <stdio.h>
#include <string.h>
#include "wylib/array.h"
#include "wylib/dstrings.h"
#include "wylib/hash.h"
#include "wylib/hashtable.h"
#include "wylib/http_server.h"
#include "wylib/os/listen_address_private.h"
#include "wylib/log.h"
#include "wylib/web_server.h"
#include "wylib/wyassert.h"

namespace wyWebServer
{
    static const uint32 MAX_PREFIX_LENGTH = 63;
    static const uint32 HANDLER_GROWTH = 16;
    static const uint32 HEADER_BUCKETS = 63;
    static const uint32 HEADER_GROWTH = 32;
    static const uint32 HEADER_STORE_SIZE = 1024;
    static const uint32 MAX_NOT_FOUND_PATH = 255;

    // One registration. The prefix is held inline, so the caller's string need not outlive
    // AddHandler.
    struct HandlerEntry
    {
        void* m_Userdata;
        Handler m_Handler;
        char m_Prefix[MAX_PREFIX_LENGTH + 1];
    };

    struct Server
    {
        wyHttpServer::HServer m_HttpServer;
        wyArray<HandlerEntry> m_Handlers;
        // Header name hash -> offset of the value in m_HeaderStore.
        wyHashTable<uint32, uint32> m_Headers;
        // NUL-terminated header values packed end to end. The table holds offsets into this block,
        // so both must be cleared together.
        char m_HeaderStore[HEADER_STORE_SIZE];
        // First free byte of m_HeaderStore; never exceeds HEADER_STORE_SIZE, which the unsigned
        // room check in OnHttpHeader depends on.
        uint32 m_HeaderStorePos;
    };

    // What Request::m_Internal points to: the link from the public request back to the server and
    // its HTTP request. It lives on the stack of OnHttpResponse.
    struct InternalRequest
    {
        Server* m_Server;
        const wyHttpServer::Request* m_HttpRequest;
    };

    NewParams::NewParams()
    {
        SetDefaultParams(this);
    }

    void SetDefaultParams(NewParams* params)
    {
        params->m_Port = 0;
        params->m_MaxConnections = 16;
        params->m_ConnectionTimeout = 60;
        params->m_Address = wyListenAddress::Loopback();
        params->m_RequestTimeout = 5000;
    }

    // Passes the number through untranslated, so the HTTP server's codes must have the same values
    // as the ones listed here. Any other code becomes RESULT_UNKNOWN.
    static Result MapResult(int r)
    {
        switch (r)
        {
        case RESULT_OK:
        case RESULT_SOCKET_ERROR:
        case RESULT_INVAL:
        case RESULT_UNKNOWN:
            return (Result)r;
        default:
            return RESULT_UNKNOWN;
        }
    }

    // Header names are case-insensitive: the table is keyed by the hash of
    // the lower-cased name, fed in pieces so any length works.
    static uint32 HeaderKey(const char* name)
    {
        HashState32 state;
        wyHashInit32(&state, false);
        char lower[64];
        uint32 n = 0;
        for (const char* c = name; *c; ++c)
        {
            char ch = *c;
            lower[n++] = (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch;
            // A full buffer is hashed and reused: a 70-character name goes in as 64 bytes, then 6
            // after the loop.
            if (n == sizeof(lower))
            {
                wyHashUpdateBuffer32(&state, lower, n);
                n = 0;
            }
        }
        wyHashUpdateBuffer32(&state, lower, n);
        return wyHashFinal32(&state);
    }

    static void ClearHeaders(Server* server)
    {
        server->m_Headers.Clear();
        server->m_HeaderStorePos = 0;
    }

    static void OnHttpHeader(void* user_data, const char* name, const char* value)
    {
        Server* server = (Server*)user_data;
        // Grow before Put, which needs a free entry: the capacity goes from 32 to 64, then 96,
        // while the bucket count stays the same.
        if (server->m_Headers.Full())
        {
            uint32 capacity = server->m_Headers.Capacity() + HEADER_GROWTH;
            server->m_Headers.SetCapacity(HEADER_BUCKETS, capacity);
        }
        uint32 size = (uint32)strlen(value) + 1;
        // Compares with the room left rather than adding to the position, so a huge size cannot
        // wrap. With 1000 bytes used, a 23-character value (24 with its NUL) just fits, while a
        // 24-character one is dropped and GetHeader won't find it.
        if (size > HEADER_STORE_SIZE - server->m_HeaderStorePos)
        {
            wyLogWarning("Unable to store http-header. Out of resources");
            return;
        }
        memcpy(server->m_HeaderStore + server->m_HeaderStorePos, value, size);
        server->m_Headers.Put(HeaderKey(name), server->m_HeaderStorePos);
        // Space is only reclaimed by ClearHeaders, so a repeated header name uses up room for each
        // of its values.
        server->m_HeaderStorePos += size;
    }

    static void OnHttpResponse(void* user_data, const wyHttpServer::Request* http_request)
    {
        Server* server = (Server*)user_data;
        const char* path = http_request->m_Resource;
        HandlerEntry* found = 0;
        for (uint32 i = 0; i < server->m_Handlers.Size(); ++i)
        {
            HandlerEntry* h = &server->m_Handlers[i];
            // The first match in array order wins, not the longest: with "/a" ahead of "/a/b", a
            // request for "/a/b" goes to "/a". The test is on plain characters, so "/a" also
            // matches "/abc", and an empty prefix matches every path.
            if (strncmp(path, h->m_Prefix, strlen(h->m_Prefix)) == 0)
            {
                found = h;
                break;
            }
        }

        if (found)
        {
            InternalRequest internal;
            internal.m_Server = server;
            internal.m_HttpRequest = http_request;
            Request request;
            request.m_Method = http_request->m_Method;
            request.m_Resource = http_request->m_Resource;
            request.m_ContentLength = http_request->m_ContentLength;
            request.m_Internal = &internal;
            found->m_Handler(found->m_Userdata, &request);
        }
        else
        {
            char body[300];
            // The path is cut to 255 characters, so the text is at most 10 + 255 + 11 = 276 bytes.
            // It always fits in body, and n is therefore the exact length to send.
            int n = snprintf(body, sizeof(body), "Resource '%.*s' not found", (int)MAX_NOT_FOUND_PATH, path);
            wyHttpServer::SetStatusCode(http_request, 404);
            // The body echoes the path: plain text, never sniffed as a page.
            wyHttpServer::SendAttribute(http_request, "Content-Type", "text/plain");
            wyHttpServer::SendAttribute(http_request, "X-Content-Type-Options", "nosniff");
            wyHttpServer::Send(http_request, body, (uint32)n);
        }
        // Must come after the handler, which may still be reading header values from the store.
        ClearHeaders(server);
    }

    Result New(const NewParams* params, HServer* server_out)
    {
        *server_out = 0;
        Server* server = new Server;
        server->m_HttpServer = 0;
        server->m_HeaderStorePos = 0;
        server->m_Headers.SetCapacity(HEADER_BUCKETS, HEADER_GROWTH);

        wyHttpServer::NewParams http_params;
        // Both callbacks get the server back through this pointer, so it must stay allocated until
        // the HTTP server is deleted.
        http_params.m_Userdata = server;
        http_params.m_HttpHeader = OnHttpHeader;
        http_params.m_HttpResponse = OnHttpResponse;
        http_params.m_MaxConnections = params->m_MaxConnections;
        http_params.m_ConnectionTimeout = params->m_ConnectionTimeout;
        http_params.m_Address = wyListenAddress::Effective(params->m_Address);
        http_params.m_RequestTimeout = params->m_RequestTimeout;
        wyHttpServer::Result r = wyHttpServer::New(&http_params, params->m_Port, &server->m_HttpServer);
        if (r != wyHttpServer::RESULT_OK)
        {
            // The caller's handle is still 0 here, so a failed New leaves nothing to delete.
            delete server;
            return MapResult(r);
        }
        *server_out = server;
        return RESULT_OK;
    }

    void Delete(HServer server)
    {
        // The HTTP server goes first because it holds a pointer to this server for its callbacks.
        wyHttpServer::Delete(server->m_HttpServer);
        delete server;
    }

    // Looks for an identical prefix, unlike the request matching, so "/a" and "/a/b" can both be
    // registered. Expects a prefix already cut to the stored length; *index is written only on a
    // match.
    static HandlerEntry* FindHandler(Server* server, const char* stored_prefix, uint32* index)
    {
        for (uint32 i = 0; i < server->m_Handlers.Size(); ++i)
        {
            if (strcmp(server->m_Handlers[i].m_Prefix, stored_prefix) == 0)
            {
                *index = i;
                return &server->m_Handlers[i];
            }
        }
        return 0;
    }

    Result AddHandler(HServer server, const char* prefix, const HandlerParams* params)
    {
        WY_ASSERT(params->m_Handler != 0);
        char stored[MAX_PREFIX_LENGTH + 1];
        // Cut before the lookup, so prefixes that share their first 63 characters count as the
        // same registration. RemoveHandler cuts the same way and so finds long prefixes again.
        wyStrlCpy(stored, prefix, sizeof(stored));
        uint32 index;
        if (FindHandler(server, stored, &index))
            return RESULT_HANDLER_ALREADY_REGISTERED;
        if (server->m_Handlers.Full())
            server->m_Handlers.OffsetCapacity((int32)HANDLER_GROWTH);
        HandlerEntry entry;
        entry.m_Userdata = params->m_Userdata;
        entry.m_Handler = params->m_Handler;
        memcpy(entry.m_Prefix, stored, sizeof(stored));
        server->m_Handlers.Push(entry);
        return RESULT_OK;
    }

    Result RemoveHandler(HServer server, const char* prefix)
    {
        char stored[MAX_PREFIX_LENGTH + 1];
        wyStrlCpy(stored, prefix, sizeof(stored));
        uint32 index;
        if (!FindHandler(server, stored, &index))
            return RESULT_HANDLER_NOT_REGISTERED;
        server->m_Handlers.EraseSwap(index);
        return RESULT_OK;
    }

    Result Update(HServer server)
    {
        // Headers of a request whose head turned out invalid never reach a
        // response callback; start each pass empty so they cannot leak into
        // a later request.
        ClearHeaders(server);
        return MapResult(wyHttpServer::Update(server->m_HttpServer));
    }

    void GetName(HServer server, wySocket::Address* address, uint16* port)
    {
        wyHttpServer::GetName(server->m_HttpServer, address, port);
    }

    static const wyHttpServer::Request* HttpRequest(Request* request)
    {
        return ((InternalRequest*)request->m_Internal)->m_HttpRequest;
    }

    Result SetStatusCode(Request* request, int status_code)
    {
        return MapResult(wyHttpServer::SetStatusCode(HttpRequest(request), status_code));
    }

    Result SendAttribute(Request* request, const char* name, const char* value)
    {
        return MapResult(wyHttpServer::SendAttribute(HttpRequest(request), name, value));
    }

    Result Send(Request* request, const void* data, uint32 length)
    {
        return MapResult(wyHttpServer::Send(HttpRequest(request), data, length));
    }

    Result Receive(Request* request, void* buffer, uint32 length, uint32* received)
    {
        return MapResult(wyHttpServer::Receive(HttpRequest(request), buffer, length, received));
    }

    // Finds the value by the hash of the name alone, in any letter case. Returns 0 when the header
    // was not sent or did not fit. The pointer leads into the server's store, so a handler must
    // copy the text to keep it after returning.
    const char* GetHeader(Request* request, const char* name)
    {
        Server* server = ((InternalRequest*)request->m_Internal)->m_Server;
        const uint32* offset = server->m_Headers.Get(HeaderKey(name));
        return offset ? server->m_HeaderStore + *offset : 0;
    }
}
