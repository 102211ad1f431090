/*
 * Runs blocking HTTP/1.1 requests over pooled connections, plain or TLS, with a cache for GET. Get
 * first tries to answer from the cache; otherwise DoRequest dials a connection, RunAttempt sends
 * the head and body, ReceiveHead parses the reply's head and HandleResponse passes the body to the
 * callbacks and the cache. Received bytes go through the client's one buffer, where the Response's
 * m_ContentOffset and m_TotalReceived bound what is not yet consumed. A Client lasts over many
 * requests, a Response for one attempt, after which its connection is returned to the pool or
 * closed.
 */
#include "wylib/http_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "wylib/dstrings.h"
#include "wylib/hash.h"
#include "wylib/http_cache.h"
#include "wylib/net/http_client_private.h"
#include "wylib/log.h"
#include "wylib/mutex.h"
#include "wylib/time.h"
#include "wylib/tls.h"
#include "wylib/wyassert.h"

namespace wyHttpClient
{
    // Also the limit for a response head and for a chunk size line, since both must fit in the
    // buffer whole before they are parsed.
    static const int BUFFER_SIZE = 65536;
    static const int URI_SIZE = 1024;
    // One above the 32 connections GetPool allows, which leaves an attempt after 32 stale pooled
    // connections have failed and been closed in turn.
    static const int MAX_ATTEMPTS = 33;
    // Set on the socket for single sends and receives, so that a stalled call comes back and
    // SendRaw and ReceiveRaw can look at the request's own time limit.
    static const uint64 SOCKET_TIMEOUT = 500000;
    // 30 days in seconds, the unit of max-age.
    static const int MAX_MAX_AGE = 2592000;
    static const uint32 SEND_BUFFER_SIZE = 4096;
    static const uint32 HEADER_LINE_SIZE = 1024;
    // 2^31-1, because lengths and buffer positions are held in an int.
    static const int64 MAX_BODY_SIZE = 0x7fffffff;

    // Serves one request at a time: the URI, the flags, the socket result and both buffers belong
    // to the request in progress, so two threads must not share a client.
    struct Client
    {
        char* m_Hostname;
        // The absolute URI of the current request, the cache's key.
        char m_URI[URI_SIZE];
        // False when the URI was cut to fit m_URI: the request then leaves
        // the cache alone, so that two long URIs never share an entry.
        bool m_URIFits;
        // Only a GET uses the cache: it alone is stored and revalidated.
        bool m_CacheableMethod;
        // Set when cached content turned out damaged and was dropped: the
        // request is then made again without revalidating.
        bool m_CacheDamaged;
        // Outcome of the current attempt's socket work, reset by DoRequest. While sending it keeps
        // the first failure, and later sends are then skipped.
        wySocket::Result m_SocketResult;
        void* m_Userdata;
        HttpContent m_HttpContent;
        HttpHeader m_HttpHeader;
        HttpSendContentLength m_HttpSendContentLength;
        HttpWrite m_HttpWrite;
        HttpWriteHeaders m_HttpWriteHeaders;
        // Borrowed from the creator's parameters: Delete leaves it alone, so the cache must
        // outlive the client.
        wyHttpCache::Cache* m_HttpCache;
        // Counts tries of a GET in total, not extra ones: with the default of 1 there is no second
        // try.
        int m_MaxGetRetries;
        // Microseconds for the request, 0 for no limit.
        int m_RequestTimeout;
        uint64 m_RequestStart;
        Statistics m_Statistics;
        bool m_Secure;
        uint16 m_Port;
        // The request head is gathered here and leaves in as few sends (and
        // TLS records) as possible.
        uint32 m_SendSize;
        char m_SendBuffer[SEND_BUFFER_SIZE];
        // Holds the response head, then the body piece by piece, or cached content on its way to
        // the callback. The extra byte leaves room for a NUL even when the buffer is full.
        char m_Buffer[BUFFER_SIZE + 1];
    };

    // State of a single attempt, built on the stack by DoRequest. Get also makes one without a
    // connection, just to have something to pass to the callback when it serves cached content.
    struct Response
    {
        explicit Response(Client* client)
        {
            // Clearing the whole object suits plain members only; a member with a constructor of
            // its own would be wiped here.
            memset(this, 0, sizeof(*this));
            m_Client = client;
            m_ContentOffset = -1;
            m_ContentLength = -1;
        }

        Client* m_Client;
        int m_Major;
        int m_Minor;
        int m_Status;
        // Index in the client's buffer of the first byte not yet consumed; m_TotalReceived is the
        // index just past the last valid one. It is -1 until the parser reports the end of the
        // head.
        int m_ContentOffset;
        int m_TotalReceived;
        // -1 when the response gave no length. Transfer takes the same -1 as a request to read up
        // to the end of the stream.
        int m_ContentLength;
        char m_ETag[64];
        uint32 m_Chunked : 1;
        uint32 m_CloseConnection : 1;
        // A header value that cannot be trusted (a bad Content-Length).
        uint32 m_HeaderError : 1;
        // A refused header line: nothing more may be sent, no retry.
        uint32 m_InvalidRequest : 1;
        // Some response byte arrived during the attempt.
        uint32 m_Received : 1;
        // Seconds, 0 when absent. Without an ETag, 0 keeps the response out of the cache.
        int m_MaxAge;
        // Set while a body is being stored. HandleResponse must finish it with either End or
        // Abort.
        wyHttpCache::CacheCreator* m_CacheCreator;
        wyConnectionPool::ConnectionPool* m_Pool;
        wyConnectionPool::HConnection m_Connection;
        wySocket::Socket m_Socket;
        // Null on a plain connection, which is how the send and receive functions choose between
        // TLS and the bare socket.
        wyTLS::Connection* m_SSLConnection;
    };

    // The shared pool and the mutex that guards its creation.
    static wyConnectionPool::ConnectionPool* g_Pool = 0;

    static wyMutex::Mutex PoolMutex()
    {
        // A function-local static is made on first use, so the mutex exists even for a caller that
        // runs during static initialization.
        static wyMutex::Mutex mutex = wyMutex::New();
        return mutex;
    }

    namespace
    {
        struct PoolOwner
        {
            // Runs at normal program exit, when no request may be using the pool any more.
            ~PoolOwner()
            {
                wyConnectionPool::Delete(g_Pool);
                g_Pool = 0;
            }
        };
        PoolOwner g_PoolOwner;
    }

    // Creates the pool on first use, with default limits unless SetConnectionPoolParams came
    // first. The mutex covers the pointer and the creation, not the caller's later use of the
    // pool.
    static wyConnectionPool::ConnectionPool* GetPool()
    {
        WY_MUTEX_SCOPED_LOCK(PoolMutex());
        if (!g_Pool)
        {
            wyConnectionPool::Params params;
            params.m_MaxConnections = 32;
            params.m_MaxKeepAlive = 10;
            wyConnectionPool::Result r = wyConnectionPool::New(&params, &g_Pool);
            WY_ASSERT(r == wyConnectionPool::RESULT_OK);
        }
        return g_Pool;
    }

    // The content callback is called without a null test, so it defaults to this empty function;
    // the optional callbacks default to 0 and are tested before use.
    static void DefaultHttpContent(Response*, void*, int, const void*, uint32)
    {
    }

    NewParams::NewParams()
    {
        m_Userdata = 0;
        // SetDefaultParams leaves m_Userdata as it is, which is why the constructor clears it
        // separately.
        SetDefaultParams(this);
    }

    void SetDefaultParams(NewParams* params)
    {
        params->m_HttpContent = DefaultHttpContent;
        params->m_HttpHeader = 0;
        params->m_HttpSendContentLength = 0;
        params->m_HttpWrite = 0;
        params->m_HttpWriteHeaders = 0;
        params->m_HttpCache = 0;
    }

    // Copies the host name and the callbacks, so params and hostname need not outlive the call.
    // Connects to nothing yet. Returns 0 when the host name does not resolve; the caller frees the
    // client with Delete.
    Client* New(const NewParams* params, const char* hostname, uint16 port, bool secure)
    {
        WY_ASSERT(params && hostname);
        wySocket::Address address;
        // Tests the name early, and the address is then dropped: DialAttempt gives the pool the
        // host name, not this address.
        if (wySocket::GetHostByName(hostname, &address, true, true) != wySocket::RESULT_OK)
            return 0;
        Client* client = new Client;
        memset(client, 0, sizeof(*client));
        client->m_Hostname = strdup(hostname);
        WY_ASSERT(client->m_Hostname);
        client->m_Userdata = params->m_Userdata;
        client->m_HttpContent = params->m_HttpContent;
        client->m_HttpHeader = params->m_HttpHeader;
        client->m_HttpSendContentLength = params->m_HttpSendContentLength;
        client->m_HttpWrite = params->m_HttpWrite;
        client->m_HttpWriteHeaders = params->m_HttpWriteHeaders;
        client->m_HttpCache = params->m_HttpCache;
        client->m_MaxGetRetries = 1;
        client->m_RequestTimeout = 0;
        client->m_Secure = secure;
        client->m_Port = port;
        return client;
    }

    Client* New(const NewParams* params, const char* hostname, uint16 port)
    {
        return New(params, hostname, port, false);
    }

    void Delete(Client* client)
    {
        if (!client)
            return;
        free(client->m_Hostname);
        delete client;
    }

    // A value out of range or an unknown option gives RESULT_INVAL_ERROR and leaves the client as
    // it was.
    Result SetOptionInt(Client* client, Option option, int64 value)
    {
        WY_ASSERT(client);
        switch (option)
        {
        case OPTION_MAX_GET_RETRIES:
            if (value < 1 || value > 0x7fffffff)
                return RESULT_INVAL_ERROR;
            client->m_MaxGetRetries = (int)value;
            return RESULT_OK;
        case OPTION_REQUEST_TIMEOUT:
            if (value < 0 || value > 0x7fffffff)
                return RESULT_INVAL_ERROR;
            client->m_RequestTimeout = (int)value;
            return RESULT_OK;
        default:
            return RESULT_INVAL_ERROR;
        }
    }

    // Tells about the last attempt made. A GET answered straight from the cache dials nothing, so
    // the value is then still that of an earlier request.
    wySocket::Result GetLastSocketResult(Client* client)
    {
        return client->m_SocketResult;
    }

    void GetStatistics(Client* client, Statistics* statistics)
    {
        *statistics = client->m_Statistics;
    }

    wyHttpCache::Cache* GetHttpCache(Client* client)
    {
        return client->m_HttpCache;
    }

    // The cache, when this request may use it.
    static wyHttpCache::Cache* RequestCache(Client* client)
    {
        // Get and Request must have set both flags before this is asked. Code that touches the
        // cache for a request goes through here, so that a cut URI or a method other than GET
        // bypasses it.
        return client->m_URIFits && client->m_CacheableMethod ? client->m_HttpCache : 0;
    }

    // Measured from m_RequestStart, which Get sets anew for each of its tries. The limit itself
    // counts as over: with 250000, an elapsed time of 250000 is a timeout.
    static bool TimedOut(Client* client)
    {
        if (client->m_RequestTimeout == 0)
            return false;
        int64 elapsed = (int64)(wyTime::GetTime() - client->m_RequestStart);
        return elapsed >= client->m_RequestTimeout;
    }

    // Printable text only: a control character (CR, LF, ...) would split or
    // forge the request line or a header.
    static bool IsPrintable(const char* text)
    {
        // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 text, pass; as signed
        // values they would be below 0x20. A tab is refused like the other control characters.
        for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
            if (*p < 0x20 || *p == 0x7f)
                return false;
        return true;
    }

    static void FormURI(Client* client, const char* path)
    {
        int n = wySNPrintf(client->m_URI, sizeof(client->m_URI), "%s://%s:%d/%s", client->m_Secure ? "https" : "http",
                           client->m_Hostname, (int)client->m_Port, path);
        // The length excludes the NUL: 1023 still fits, 1024 means that the last character was
        // cut.
        client->m_URIFits = n >= 0 && n < URI_SIZE;
    }

    // ---- Sending and receiving with the request time limit ----

    static wySocket::Result MapTLSResult(Response* r, wySocket::Result result)
    {
        // Both mean that the peer is gone. With a single code for them, Transfer can treat a TLS
        // connection that ends this way like a reset socket.
        if (result == wySocket::RESULT_PIPE || result == wySocket::RESULT_CONNRESET)
            return wySocket::RESULT_CONNRESET;
        if (result == wySocket::RESULT_UNKNOWN)
            wyLogWarning("Unhandled ssl status code: %d", wyTLS::GetLastError(r->m_SSLConnection));
        return result;
    }

    // Sends all of length, in as many calls as it takes. A RESULT_WOULDBLOCK from here means that
    // the request's time limit has passed, since one from the socket alone is tried again.
    static wySocket::Result SendRaw(Response* r, const void* data, int length)
    {
        const char* p = (const char*)data;
        while (length > 0)
        {
            int sent = 0;
            wySocket::Result result;
            if (r->m_SSLConnection)
            {
                result = wyTLS::Send(r->m_SSLConnection, p, length, &sent);
                if (result != wySocket::RESULT_OK && result != wySocket::RESULT_WOULDBLOCK)
                    return MapTLSResult(r, result);
            }
            else
            {
                result = wySocket::Send(r->m_Socket, p, length, &sent);
                if (result != wySocket::RESULT_OK && result != wySocket::RESULT_WOULDBLOCK)
                    return result;
            }
            // Tested after successful sends too, so a peer that accepts a few bytes at a time
            // cannot stretch the request beyond its limit.
            if (TimedOut(r->m_Client))
                return wySocket::RESULT_WOULDBLOCK;
            if (result == wySocket::RESULT_OK)
            {
                p += sent;
                length -= sent;
            }
        }
        return wySocket::RESULT_OK;
    }

    // One receive; 0 bytes with RESULT_OK is the end of the stream.
    static wySocket::Result ReceiveRaw(Response* r, void* buffer, int length, int* received)
    {
        for (;;)
        {
            *received = 0;
            wySocket::Result result;
            if (r->m_SSLConnection)
            {
                result = wyTLS::Receive(r->m_SSLConnection, buffer, length, received);
                if (result != wySocket::RESULT_OK && result != wySocket::RESULT_WOULDBLOCK)
                    return MapTLSResult(r, result);
            }
            else
            {
                result = wySocket::Receive(r->m_Socket, buffer, length, received);
                if (result != wySocket::RESULT_OK && result != wySocket::RESULT_WOULDBLOCK)
                    return result;
            }
            // Bytes that came in with the expired limit are dropped, and the caller sees a
            // timeout.
            if (TimedOut(r->m_Client))
            {
                *received = 0;
                return wySocket::RESULT_WOULDBLOCK;
            }
            if (result == wySocket::RESULT_OK)
            {
                // From here on DoRequest will not silently repeat the request, because the server
                // has begun to answer it.
                if (*received > 0)
                    r->m_Received = 1;
                return result;
            }
        }
    }

    // Whether the request may still send: RESULT_OK, the first send failure
    // so far, or RESULT_INVAL for a request refused before it was sent.
    static wySocket::Result SendState(Response* r)
    {
        // The socket failure is looked at first, so it is the one reported when both are set.
        if (r->m_Client->m_SocketResult != wySocket::RESULT_OK)
            return r->m_Client->m_SocketResult;
        if (r->m_InvalidRequest)
            return wySocket::RESULT_INVAL;
        return wySocket::RESULT_OK;
    }

    // Keeps a send failure as the request's first one, which ends the
    // attempt; a refused request keeps its own flag instead. Returns result.
    static wySocket::Result KeepSendResult(Response* r, wySocket::Result result)
    {
        Client* c = r->m_Client;
        if (result != wySocket::RESULT_OK && !r->m_InvalidRequest && c->m_SocketResult == wySocket::RESULT_OK)
            c->m_SocketResult = result;
        return result;
    }

    // Empties the gathered bytes onto the connection. Does not record a failure itself; callers
    // wrap it in KeepSendResult.
    static wySocket::Result FlushSend(Response* r)
    {
        Client* c = r->m_Client;
        wySocket::Result state = SendState(r);
        if (state != wySocket::RESULT_OK)
            return state;
        if (c->m_SendSize == 0)
            return wySocket::RESULT_OK;
        wySocket::Result result = SendRaw(r, c->m_SendBuffer, (int)c->m_SendSize);
        // Cleared on failure as well, so that bytes of a broken request are not sent a second
        // time.
        c->m_SendSize = 0;
        return result;
    }

    // Gathers bytes into the send buffer, sending what does not fit.
    static wySocket::Result SendBytes(Response* r, const void* data, uint32 length)
    {
        Client* c = r->m_Client;
        wySocket::Result state = SendState(r);
        if (state != wySocket::RESULT_OK)
            return state;
        // With 4000 bytes gathered, a text of 200 would make 4200, over 4096: the 4000 are sent
        // first and the 200 then start a new batch.
        if (c->m_SendSize + length > SEND_BUFFER_SIZE)
        {
            wySocket::Result flushed = FlushSend(r);
            if (flushed != wySocket::RESULT_OK)
                return flushed;
        }
        // A text longer than the whole buffer has made the test above true, so the buffer is
        // already flushed and the order of the bytes is kept.
        if (length > SEND_BUFFER_SIZE)
            return SendRaw(r, data, (int)length);
        memcpy(c->m_SendBuffer + c->m_SendSize, data, length);
        c->m_SendSize += length;
        return wySocket::RESULT_OK;
    }

    // Sends the texts in turn, stopping at the first failure.
    static wySocket::Result SendStrings(Response* r, const char* const* texts, uint32 count)
    {
        for (uint32 i = 0; i < count; ++i)
        {
            wySocket::Result result = SendBytes(r, texts[i], (uint32)strlen(texts[i]));
            if (result != wySocket::RESULT_OK)
                return result;
        }
        return wySocket::RESULT_OK;
    }

    // Called from the HttpWrite callback to send body bytes. Gathered head bytes are flushed first
    // so that the body follows them. Returns 0, or -1 on failure; after one, further calls send
    // nothing and return -1 too.
    int Write(Response* r, const void* data, uint32 length)
    {
        WY_ASSERT(r && (data || length == 0));
        wySocket::Result result = KeepSendResult(r, FlushSend(r));
        if (result == wySocket::RESULT_OK && length > 0)
            result = KeepSendResult(r, SendRaw(r, data, (int)length));
        return result == wySocket::RESULT_OK ? 0 : -1;
    }

    // Called from the HttpWriteHeaders callback to add a line to the head, which is gathered
    // rather than sent at once. Name, value, colon, space and CRLF together may take 1023 bytes.
    int WriteHeader(Response* r, const char* name, const char* value)
    {
        WY_ASSERT(r && name && value);
        Client* c = r->m_Client;
        if (c->m_SocketResult != wySocket::RESULT_OK || r->m_InvalidRequest)
            return -1;
        char line[HEADER_LINE_SIZE];
        // Stays -1 when the text is not printable, so that both kinds of refusal end in the same
        // branch.
        int n = -1;
        if (IsPrintable(name) && IsPrintable(value))
            n = wySNPrintf(line, sizeof(line), "%s: %s\r\n", name, value);
        if (n < 0 || n >= (int)sizeof(line))
        {
            // Not sent at all: whatever of the head is still gathered is
            // dropped too, and the request ends without retries.
            r->m_InvalidRequest = 1;
            c->m_SendSize = 0;
            wyLogWarning("HTTP request header refused: control characters or longer than %u bytes",
                         HEADER_LINE_SIZE - 1);
            return -1;
        }
        return KeepSendResult(r, SendBytes(r, line, (uint32)n)) == wySocket::RESULT_OK ? 0 : -1;
    }

    // ---- The response head ----

    static void OnVersion(void* user_data, int major, int minor, int status, const char*)
    {
        Response* r = (Response*)user_data;
        r->m_Major = major;
        r->m_Minor = minor;
        r->m_Status = status;
        // Persistent connections are the default from HTTP/1.1 on. Version 1.0 gives 65536 and
        // closes, 1.1 gives 65537 and stays open unless a Connection header says close.
        if ((int64)major * 65536 + minor <= 65536)
            r->m_CloseConnection = 1;
    }

    // A decimal in 0..2^31-1, optionally followed by blanks.
    static bool ParseLength(const char* value, int* out)
    {
        // "12 " gives 12, while an empty value, "-1", "+5" and "12a" are refused and leave *out
        // alone. A length of -1 can therefore not come from the server.
        const char* p = value;
        int64 n = 0;
        if (*p < '0' || *p > '9')
            return false;
        while (*p >= '0' && *p <= '9')
        {
            n = n * 10 + (*p++ - '0');
            // Testing after each digit stops n long before an int64 could overflow.
            if (n > MAX_BODY_SIZE)
                return false;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != 0)
            return false;
        *out = (int)n;
        return true;
    }

    // Reads the digits after "max-age=" and ignores what follows them: "3600, public" gives 3600.
    // A negative value or a missing number gives 0.
    static int ParseMaxAge(const char* p)
    {
        bool negative = false;
        if (*p == '-')
        {
            negative = true;
            ++p;
        }
        int64 n = 0;
        // Stops at the first value over the limit, so a long row of digits cannot overflow:
        // 9999999999 ends after seven digits as 9999999 and is then cut to 2592000.
        while (*p >= '0' && *p <= '9' && n <= MAX_MAX_AGE)
            n = n * 10 + (*p++ - '0');
        if (negative)
            return 0;
        return n > MAX_MAX_AGE ? MAX_MAX_AGE : (int)n;
    }

    // Picks out the headers that decide how the body is read and whether it is cached. Header
    // names are compared without regard to case, as HTTP requires.
    static void OnHeader(void* user_data, const char* key, const char* value)
    {
        Response* r = (Response*)user_data;
        Client* c = r->m_Client;
        if (strcasecmp(key, "Content-Length") == 0)
        {
            // The parser callback returns nothing, so the error is noted in a flag that
            // ReceiveHead turns into RESULT_HTTP_HEADERS_ERROR.
            if (!ParseLength(value, &r->m_ContentLength))
            {
                wyLogWarning("Invalid Content-Length: '%.32s'", value);
                r->m_HeaderError = 1;
            }
        }
        else if (strcasecmp(key, "Transfer-Encoding") == 0)
        {
            if (strcasecmp(value, "chunked") == 0)
                r->m_Chunked = 1;
        }
        else if (strcasecmp(key, "Connection") == 0)
        {
            if (strcasecmp(value, "close") == 0)
                r->m_CloseConnection = 1;
        }
        else if (strcasecmp(key, "ETag") == 0)
        {
            wyStrlCpy(r->m_ETag, value, sizeof(r->m_ETag));
        }
        else if (strcasecmp(key, "Cache-Control") == 0)
        {
            const char* max_age = strstr(value, "max-age=");
            // 8 is the length of "max-age=".
            if (max_age)
                r->m_MaxAge = ParseMaxAge(max_age + 8);
        }
        // The application sees the headers handled above as well, after the client has taken its
        // own values from them.
        if (c->m_HttpHeader)
            c->m_HttpHeader(r, c->m_Userdata, r->m_Status, key, value);
    }

    static void OnContent(void* user_data, int offset)
    {
        ((Response*)user_data)->m_ContentOffset = offset;
    }

    // Reads until ParseHeader finds a whole head, passing it the buffer from its start after each
    // receive. Body bytes that arrive with the head stay in the buffer, and m_ContentOffset tells
    // where they begin. A failure marks the connection for closing.
    static Result ReceiveHead(Response* r)
    {
        Client* c = r->m_Client;
        r->m_TotalReceived = 0;
        for (;;)
        {
            int received = 0;
            wySocket::Result result =
                ReceiveRaw(r, c->m_Buffer + r->m_TotalReceived, BUFFER_SIZE - r->m_TotalReceived, &received);
            if (result != wySocket::RESULT_OK)
            {
                c->m_SocketResult = result;
                r->m_CloseConnection = 1;
                return RESULT_SOCKET_ERROR;
            }
            r->m_TotalReceived += received;
            // The parser works on NUL-terminated text. With a full buffer this writes to the extra
            // last byte.
            c->m_Buffer[r->m_TotalReceived] = 0;
            wyHttpClientPrivate::ParseResult parsed =
                wyHttpClientPrivate::ParseHeader(c->m_Buffer, r, OnVersion, OnHeader, OnContent);
            if (parsed == wyHttpClientPrivate::PARSE_RESULT_NEED_MORE_DATA)
            {
                // The end of the stream is an error only after parsing, and only if the head is
                // still incomplete.
                if (received == 0)
                {
                    wyLogWarning("Unexpected eof for socket connection.");
                    r->m_CloseConnection = 1;
                    return RESULT_UNEXPECTED_EOF;
                }
                // Another round would ask for 0 bytes, and the empty result would look like the
                // end of the stream.
                if (r->m_TotalReceived == BUFFER_SIZE)
                {
                    r->m_CloseConnection = 1;
                    return RESULT_HTTP_HEADERS_ERROR;
                }
                continue;
            }
            if (parsed != wyHttpClientPrivate::PARSE_RESULT_OK || r->m_HeaderError)
            {
                r->m_CloseConnection = 1;
                return RESULT_HTTP_HEADERS_ERROR;
            }
            return RESULT_OK;
        }
    }

    // ---- The response body ----

    typedef void (*ContentSink)(Response* r, void* user_data, int status, const void* data, uint32 size);

    // Sink for the CRLF behind a chunk, which is not part of the content.
    static void IgnoreContent(Response*, void*, int, const void*, uint32)
    {
    }

    // Moves the unconsumed bytes to the start of the buffer.
    static void Compact(Response* r)
    {
        Client* c = r->m_Client;
        int left = r->m_TotalReceived - r->m_ContentOffset;
        // The two ranges can overlap, hence memmove. With offset 300 and 1000 bytes in total, 700
        // move to the front and the total becomes 700.
        if (r->m_ContentOffset > 0 && left > 0)
            memmove(c->m_Buffer, c->m_Buffer + r->m_ContentOffset, (size_t)left);
        r->m_TotalReceived = left;
        r->m_ContentOffset = 0;
    }

    // Hands to_transfer bytes (-1: up to the end of the stream) to sink, and
    // into the cache entry when to_cache.
    static Result Transfer(Response* r, int64 to_transfer, ContentSink sink, bool to_cache)
    {
        Client* c = r->m_Client;
        // For 100000 bytes with 1000 already buffered, the first round hands over 1000 and leaves
        // 99000 due. A due of -1 is not counted down, so the loop then runs until the stream ends.
        int64 due = to_transfer;
        for (;;)
        {
            int available = r->m_TotalReceived - r->m_ContentOffset;
            int n = (due < 0 || due > available) ? available : (int)due;
            const char* data = c->m_Buffer + r->m_ContentOffset;
            // Called even when n is 0, for instance when the head filled the data received so far
            // exactly. A size of 0 here is thus no sign of the end of the body.
            sink(r, c->m_Userdata, r->m_Status, data, (uint32)n);
            if (to_cache && r->m_CacheCreator && n > 0)
                wyHttpCache::Add(c->m_HttpCache, r->m_CacheCreator, data, (uint32)n);
            r->m_ContentOffset += n;
            if (due > 0)
                due -= n;
            if (due == 0)
            {
                // Bytes past the requested ones stay, moved to the front, where TransferChunked
                // looks for the next line or HandleResponse finds an excess.
                Compact(r);
                return RESULT_OK;
            }
            // The sink has taken all that was buffered, as something is still due, so the next
            // receive may overwrite it.
            r->m_ContentOffset = 0;
            r->m_TotalReceived = 0;
            int received = 0;
            wySocket::Result result = ReceiveRaw(r, c->m_Buffer, BUFFER_SIZE, &received);
            // An end or a reset completes a body of unknown length, but means that a counted one
            // was cut short.
            if ((result == wySocket::RESULT_OK && received == 0) || result == wySocket::RESULT_CONNRESET)
                return to_transfer < 0 ? RESULT_OK : RESULT_PARTIAL_CONTENT;
            if (result != wySocket::RESULT_OK)
                return RESULT_SOCKET_ERROR;
            r->m_TotalReceived = received;
            c->m_Buffer[received] = 0;
        }
    }

    static const char* FindLineEnd(const char* p, int size)
    {
        // Looks at pairs within size, so a CR at the very end does not count until its LF has
        // arrived.
        for (int i = 0; i + 1 < size; ++i)
            if (p[i] == '\r' && p[i + 1] == '\n')
                return p + i;
        return 0;
    }

    // The hexadecimal size at the start of a chunk line (extensions after
    // it are ignored); false when it is missing or beyond 2^31-1.
    static bool ParseChunkSize(const char* p, const char* end, int64* out)
    {
        // Reads up to the first character that is not a hexadecimal digit: "1a;name=x" gives 1 *
        // 16 + 10 = 26.
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        uint64 n = 0;
        int digits = 0;
        for (; p < end; ++p)
        {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (*p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            n = n * 16 + (uint64)d;
            ++digits;
            // Ends the loop as soon as the limit is passed, well before n could wrap round.
            if (n > (uint64)MAX_BODY_SIZE)
                return false;
        }
        if (digits == 0)
            return false;
        *out = (int64)n;
        return true;
    }

    // Repeats three steps: find a size line, pass on that many bytes, skip the CRLF behind them.
    // For "5", "hello", "0" and an empty line, each ended by CRLF, the callback gets the 5 bytes,
    // then an empty piece for the last chunk.
    static Result TransferChunked(Response* r)
    {
        Client* c = r->m_Client;
        Compact(r);
        for (;;)
        {
            const char* line_end;
            // A size line may be split over several receives. What has come so far is moved to the
            // front to make room, and the search starts over with the new bytes added.
            while (!(line_end = FindLineEnd(c->m_Buffer + r->m_ContentOffset, r->m_TotalReceived - r->m_ContentOffset)))
            {
                Compact(r);
                // 65536 bytes without a CRLF cannot be a size line, and there is no room left to
                // read on.
                if (r->m_TotalReceived == BUFFER_SIZE)
                    return RESULT_HTTP_HEADERS_ERROR;
                int received = 0;
                wySocket::Result result =
                    ReceiveRaw(r, c->m_Buffer + r->m_TotalReceived, BUFFER_SIZE - r->m_TotalReceived, &received);
                if ((result == wySocket::RESULT_OK && received == 0) || result == wySocket::RESULT_CONNRESET)
                    return RESULT_PARTIAL_CONTENT;
                if (result != wySocket::RESULT_OK)
                    return RESULT_SOCKET_ERROR;
                r->m_TotalReceived += received;
                c->m_Buffer[r->m_TotalReceived] = 0;
            }
            int64 size = 0;
            if (!ParseChunkSize(c->m_Buffer + r->m_ContentOffset, line_end, &size))
            {
                wyLogWarning("Invalid chunk size");
                return RESULT_HTTP_HEADERS_ERROR;
            }
            // Steps over the CRLF. It must be done before Transfer, which may refill the buffer
            // and so make line_end meaningless.
            r->m_ContentOffset = (int)(line_end + 2 - c->m_Buffer);
            Result result = Transfer(r, size, c->m_HttpContent, true);
            if (result != RESULT_OK)
                return result;
            // The CRLF may not have arrived yet; Transfer waits for it. It goes neither to the
            // callback nor into the cache.
            result = Transfer(r, 2, IgnoreContent, false);
            if (result != RESULT_OK)
                return result;
            // A size of 0 marks the last chunk. The test comes after the two bytes above so that
            // the closing CRLF does not stay behind for the next response.
            if (size == 0)
                return RESULT_OK;
        }
    }

    // Reads the whole of file into *out (malloc'd, *size bytes) and checks it
    // against checksum; false when it cannot be read or does not match.
    static bool ReadVerified(FILE* file, uint64 checksum, char** out, size_t* size)
    {
        // Hashes the content while reading it. On success the caller must free *out, which is
        // non-null even for an empty file; on failure nothing is handed over. The file stays open
        // either way.
        HashState64 state;
        wyHashInit64(&state, false);
        size_t capacity = 0;
        size_t used = 0;
        char* data = 0;
        for (;;)
        {
            if (used == capacity)
            {
                // Starts with 65536 bytes and doubles, so a large file needs few reallocations.
                size_t grown = capacity ? capacity * 2 : BUFFER_SIZE;
                char* p = (char*)realloc(data, grown);
                if (!p)
                {
                    // A failed realloc leaves the old block allocated.
                    free(data);
                    return false;
                }
                data = p;
                capacity = grown;
            }
            size_t n = fread(data + used, 1, capacity - used, file);
            if (n == 0)
                break;
            wyHashUpdateBuffer64(&state, data + used, (uint32)n);
            used += n;
        }
        // fread returns 0 for the end of the file and for an error alike; ferror tells them apart.
        if (ferror(file) || wyHashFinal64(&state) != checksum)
        {
            free(data);
            return false;
        }
        *out = data;
        *size = used;
        return true;
    }

    // Streams the cached content of m_URI with etag to the content callback
    // under status 304; false when it cannot be opened. The content is read
    // and checked whole before any of it is handed out: damaged content is
    // dropped from the cache (m_CacheDamaged) and never served.
    static bool ServeFromCache(Client* c, Response* r, const char* etag)
    {
        wyHttpCache::Cache* cache = c->m_HttpCache;
        FILE* file = 0;
        uint64 checksum = 0;
        // A successful Get hands out an open file that has to go back to the cache once, through
        // Discard when damaged or Release when whole.
        wyHttpCache::Result cr = wyHttpCache::Get(cache, c->m_URI, etag, &file, &checksum);
        if (cr != wyHttpCache::RESULT_OK)
        {
            // The entry went with its missing content file.
            if (cr == wyHttpCache::RESULT_NO_ENTRY)
                c->m_CacheDamaged = true;
            return false;
        }
        char* data = 0;
        size_t size = 0;
        if (!ReadVerified(file, checksum, &data, &size))
        {
            wyLogWarning("Cached content of '%s' is damaged, fetching it again", c->m_URI);
            wyHttpCache::Discard(cache, c->m_URI, etag, file);
            c->m_CacheDamaged = true;
            return false;
        }
        // The content is in memory by now, so the file is given back before the callbacks start.
        wyHttpCache::Release(cache, c->m_URI, etag, file);
        // 150000 bytes go out as 65536, 65536 and 18928, followed by an empty piece that marks the
        // end. Empty content gives just that last call.
        for (size_t offset = 0;;)
        {
            size_t n = size - offset < (size_t)BUFFER_SIZE ? size - offset : (size_t)BUFFER_SIZE;
            memcpy(c->m_Buffer, data + offset, n);
            c->m_Buffer[n] = 0;
            c->m_HttpContent(r, c->m_Userdata, 304, c->m_Buffer, (uint32)n);
            offset += n;
            if (n == 0)
                break;
        }
        free(data);
        return true;
    }

    static Result HandleNotModified(Response* r)
    {
        Client* c = r->m_Client;
        // Bytes after a 304 belong to no response that the client asked for. Left on a reused
        // connection they would be read as the start of the next one.
        if (r->m_TotalReceived > r->m_ContentOffset)
            r->m_CloseConnection = 1;
        if (r->m_ContentLength > 0)
        {
            wyLogWarning("Unexpected Content-Length: %d for NOT MODIFIED response (304)", r->m_ContentLength);
            r->m_CloseConnection = 1;
            return RESULT_INVALID_RESPONSE;
        }
        // Counts 304 answers as they arrive, even if the cached content then fails to be served.
        c->m_Statistics.m_CachedVerified++;
        wyHttpCache::Cache* cache = RequestCache(c);
        if (!cache)
        {
            wyLogFatal("Got HTTP response NOT MODIFIED (304) but no cache present. Server error?");
            return RESULT_IO_ERROR;
        }
        char etag[64];
        if (wyHttpCache::GetETag(cache, c->m_URI, etag, sizeof(etag)) != wyHttpCache::RESULT_OK)
        {
            wyLogFatal("Got HTTP response NOT MODIFIED (304) but no ETag present. Server error?");
            return RESULT_IO_ERROR;
        }
        // A 304 may leave out the ETag; the comparison is made when there is one. A different ETag
        // means that the server confirmed other content than the cache holds.
        if (r->m_ETag[0] && strcmp(etag, r->m_ETag) != 0)
        {
            wyLogFatal("ETag mismatch (%s vs %s)", etag, r->m_ETag);
            return RESULT_IO_ERROR;
        }
        // If the content turned out damaged, m_CacheDamaged is now set, and Get makes the request
        // once more without revalidation.
        if (!ServeFromCache(c, r, etag))
            return RESULT_IO_ERROR;
        wyHttpCache::SetVerified(cache, c->m_URI, true);
        // Success for a GET answered from the cache; the callback has seen the content under
        // status 304.
        return RESULT_NOT_200_OK;
    }

    static Result HandleResponse(Response* r)
    {
        Client* c = r->m_Client;
        // With neither chunks nor a length, the body ends where the stream ends, so the connection
        // cannot carry another response.
        if (!r->m_Chunked && r->m_ContentLength < 0 && r->m_Status != 304)
            r->m_CloseConnection = 1;
        // Comes before the content callback below, because ServeFromCache does the calling for
        // cached content.
        if (r->m_Status == 304 && c->m_CacheableMethod)
            return HandleNotModified(r);
        // A 304 has no body, even one answering a request that did not ask for it.
        if (r->m_Status == 304 && !r->m_Chunked && r->m_ContentLength < 0)
            r->m_ContentLength = 0;

        wyHttpCache::Cache* cache = RequestCache(c);
        if (r->m_Status == 200 && cache)
        {
            // An ETag takes precedence over max-age: such an entry can be revalidated later. With
            // neither, m_CacheCreator stays null and nothing is stored.
            if (r->m_ETag[0])
                wyHttpCache::Begin(cache, c->m_URI, r->m_ETag, &r->m_CacheCreator);
            else if (r->m_MaxAge != 0)
                wyHttpCache::Begin(cache, c->m_URI, (uint32)r->m_MaxAge, &r->m_CacheCreator);
        }
        // Announces the response and its status before the body. Receivers may use this call with
        // null data to reset their state, as the one in http_cache_verify.cpp does.
        c->m_HttpContent(r, c->m_Userdata, r->m_Status, 0, 0);

        Result result;
        // Chunked coding wins over a Content-Length sent along with it, as HTTP/1.1 prescribes.
        if (r->m_Chunked)
            result = TransferChunked(r);
        else
            result = Transfer(r, r->m_ContentLength, c->m_HttpContent, true);

        if (r->m_CacheCreator)
        {
            // A body that did not arrive whole must not be stored.
            if (result != RESULT_OK)
                wyHttpCache::Abort(cache, r->m_CacheCreator);
            else
                wyHttpCache::End(cache, r->m_CacheCreator);
            r->m_CacheCreator = 0;
        }
        if (result != RESULT_OK)
            return result;
        // More bytes than the body accounts for would be taken for the start of the next response.
        if (r->m_TotalReceived > r->m_ContentOffset)
            r->m_CloseConnection = 1;
        return r->m_Status == 200 ? RESULT_OK : RESULT_NOT_200_OK;
    }

    // ---- Attempts ----

    static Result DialAttempt(Response* r)
    {
        Client* c = r->m_Client;
        r->m_Pool = GetPool();
        wyConnectionPool::Result pr = wyConnectionPool::Dial(r->m_Pool, c->m_Hostname, c->m_Port, c->m_Secure,
                                                             c->m_RequestTimeout, &r->m_Connection, &c->m_SocketResult);
        if (pr != wyConnectionPool::RESULT_OK)
        {
            // A failed dial leaves no connection, and DoRequest returns without closing or
            // returning one.
            r->m_Connection = 0;
            return RESULT_SOCKET_ERROR;
        }
        r->m_Socket = wyConnectionPool::GetSocket(r->m_Pool, r->m_Connection);
        r->m_SSLConnection = wyConnectionPool::GetSSLConnection(r->m_Pool, r->m_Connection);
        wySocket::SetSendTimeout(r->m_Socket, SOCKET_TIMEOUT);
        wySocket::SetReceiveTimeout(r->m_Socket, SOCKET_TIMEOUT);
        // The head and a POST body leave in separate sends; without this the
        // body would wait for the server's delayed acknowledgement.
        wySocket::SetNoDelay(r->m_Socket, true);
        return RESULT_OK;
    }

    // Sends the request and reads its response on the connection dialled before. Send failures are
    // collected in m_SocketResult rather than tested after each step, since later sends do nothing
    // once one has failed. DoRequest decides what becomes of the connection.
    static Result RunAttempt(Response* r, const char* method, const char* path)
    {
        Client* c = r->m_Client;
        // Dialling may have used up the time already. RESULT_WOULDBLOCK stands for a timeout here,
        // and Get counts it among the failures worth another try.
        if (TimedOut(c))
        {
            c->m_SocketResult = wySocket::RESULT_WOULDBLOCK;
            return RESULT_SOCKET_ERROR;
        }
        // Drops what a failed earlier attempt may have left gathered.
        c->m_SendSize = 0;
        bool post = strcmp(method, "POST") == 0;
        // The path follows the method and a space as given, so it has to bring its own leading
        // slash.
        const char* const request_line[] = {method, " ", path, " HTTP/1.1\r\nHost: ", c->m_Hostname, "\r\n"};
        KeepSendResult(r, SendStrings(r, request_line, 6));
        int stop = 0;
        if (c->m_HttpWriteHeaders)
        {
            stop = c->m_HttpWriteHeaders(r, c->m_Userdata);
            // Tested before the socket result, so that a refused header is reported as the
            // caller's error and not as a network failure.
            if (r->m_InvalidRequest)
                return RESULT_INVAL_ERROR;
            if (c->m_SocketResult != wySocket::RESULT_OK)
                return RESULT_SOCKET_ERROR;
        }
        // A nonzero value from the callback leaves out the headers below, the blank line that ends
        // the head, and the body.
        if (stop == 0)
        {
            wyHttpCache::Cache* cache = RequestCache(c);
            char etag[64];
            // Asks the server to answer 304 if the cached content is still current.
            // HandleNotModified then serves it from the cache.
            if (cache && wyHttpCache::GetETag(cache, c->m_URI, etag, sizeof(etag)) == wyHttpCache::RESULT_OK)
            {
                const char* const if_none_match[] = {"If-None-Match: ", etag, "\r\n"};
                KeepSendResult(r, SendStrings(r, if_none_match, 3));
            }
            if (post)
            {
                // Asked again for each attempt, before the body is written. HttpWrite has to send
                // exactly this many bytes, or the server cannot tell where the request ends.
                uint32 length = c->m_HttpSendContentLength ? c->m_HttpSendContentLength(r, c->m_Userdata) : 0;
                // Long enough for the largest value: 16 characters of name, 10 digits, CRLF and
                // the NUL make 29.
                char line[48];
                wySNPrintf(line, sizeof(line), "Content-Length: %u\r\n", length);
                const char* const content_length[] = {line};
                KeepSendResult(r, SendStrings(r, content_length, 1));
            }
            const char* const end_of_head[] = {"\r\n"};
            KeepSendResult(r, SendStrings(r, end_of_head, 1));
            if (post && c->m_HttpWrite)
            {
                KeepSendResult(r, FlushSend(r));
                // The return value is not used: a failed Write has already left its result in
                // m_SocketResult.
                c->m_HttpWrite(r, c->m_Userdata);
            }
        }
        // For a request without a body, this is where the gathered head normally leaves.
        KeepSendResult(r, FlushSend(r));
        if (r->m_InvalidRequest)
            return RESULT_INVAL_ERROR;
        if (c->m_SocketResult != wySocket::RESULT_OK)
            return RESULT_SOCKET_ERROR;

        Result result = ReceiveHead(r);
        if (result != RESULT_OK)
            return result;
        return HandleResponse(r);
    }

    // Makes the request, and makes it again on another connection when a pooled one proves dead.
    // Such repeats share the time limit of the request, as m_RequestStart is not touched here.
    static Result DoRequest(Client* c, const char* method, const char* path)
    {
        for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt)
        {
            Response r(c);
            c->m_Statistics.m_Responses++;
            c->m_SocketResult = wySocket::RESULT_OK;
            Result result = DialAttempt(&r);
            if (result != RESULT_OK)
                return result;
            result = RunAttempt(&r, method, path);
            bool repeat = false;
            if (result < 0)
            {
                // Whatever is left of a failed response (unread body bytes,
                // a half-sent request) must never reach the next request.
                r.m_CloseConnection = 1;
                // The server may have closed a kept connection while it was idle, so a failure on
                // a reused one without a single response byte is tried again. On a fresh
                // connection (reuse count 0) the failure goes to the caller. This holds for a POST
                // too.
                repeat = !r.m_InvalidRequest && !TimedOut(c) && !r.m_Received &&
                         wyConnectionPool::GetReuseCount(r.m_Pool, r.m_Connection) > 0;
            }
            // The connection is given up by exactly one of these two calls; r must not use it
            // afterwards.
            if (r.m_CloseConnection || c->m_SocketResult != wySocket::RESULT_OK)
                wyConnectionPool::Close(r.m_Pool, r.m_Connection);
            else
                wyConnectionPool::Return(r.m_Pool, r.m_Connection);
            if (!repeat)
                return result;
            c->m_Statistics.m_Reconnections++;
        }
        wyLogWarning("All connection attempts to remote host are prematurely closed. This error is very unlikely.");
        return RESULT_UNKNOWN;
    }

    static bool CheckRequestText(const char* method, const char* path)
    {
        // Refuses the request before anything is dialled or sent. Get and Request both pass
        // through here before they form the URI.
        if (!IsPrintable(method) || !IsPrintable(path))
        {
            wyLogWarning("HTTP request refused: control characters in the method or path");
            return false;
        }
        return true;
    }

    Result Get(Client* c, const char* path)
    {
        WY_ASSERT(c && path);
        if (!CheckRequestText("GET", path))
            return RESULT_INVAL_ERROR;
        // RequestCache and the cache lookups depend on the URI and the flags, so these are set
        // first.
        FormURI(c, path);
        c->m_RequestStart = wyTime::GetTime();
        c->m_CacheableMethod = true;
        c->m_CacheDamaged = false;

        wyHttpCache::Cache* cache = RequestCache(c);
        if (cache)
        {
            wyHttpCache::EntryInfo info;
            // Answers without any network traffic when the entry is valid, or when it has been
            // verified and the policy is to trust the cache. Otherwise the request goes out and a
            // stored ETag is revalidated.
            if (wyHttpCache::GetInfo(cache, c->m_URI, &info) == wyHttpCache::RESULT_OK &&
                (info.m_Valid ||
                 (info.m_Verified &&
                  wyHttpCache::GetConsistencyPolicy(cache) == wyHttpCache::CONSISTENCY_POLICY_TRUST_CACHE)))
            {
                Response r(c);
                // An entry without an ETag is asked for with a null one, not with an empty text.
                if (ServeFromCache(c, &r, info.m_ETag[0] ? info.m_ETag : 0))
                {
                    c->m_Statistics.m_DirectFromCache++;
                    return RESULT_NOT_200_OK;
                }
            }
        }

        // Damage found above was dealt with by dropping the entry.
        c->m_CacheDamaged = false;
        // With m_MaxGetRetries at 3, i runs through 0, 1 and 2, and the result of the third try is
        // returned whatever it is.
        for (int i = 0;; ++i)
        {
            Result result = DoRequest(c, "GET", path);
            // The 304 found the cached content gone or damaged, and it was
            // dropped: ask again, this time without If-None-Match.
            if (result == RESULT_IO_ERROR && c->m_CacheDamaged)
            {
                c->m_CacheDamaged = false;
                result = DoRequest(c, "GET", path);
            }
            wySocket::Result sr = c->m_SocketResult;
            // Lost connections and timeouts are worth another try. Other errors, such as a
            // malformed head or a body cut short, are returned at once.
            bool retry = result == RESULT_UNEXPECTED_EOF ||
                         (result == RESULT_SOCKET_ERROR && (sr == wySocket::RESULT_PIPE || sr == wySocket::RESULT_CONNRESET ||
                                                            sr == wySocket::RESULT_WOULDBLOCK));
            if (!retry || i + 1 >= c->m_MaxGetRetries)
                return result;
            c->m_Statistics.m_Reconnections++;
            // Gives the next try the full time limit again, so the whole call can last several
            // times m_RequestTimeout.
            c->m_RequestStart = wyTime::GetTime();
            wyLogInfo("HTTPCLIENT: Connection lost, reconnecting. (%d/%d)", i + 1, c->m_MaxGetRetries - 1);
        }
    }

    Result Post(Client* client, const char* path)
    {
        return Request(client, "POST", path);
    }

    // GET is passed on to Get for the cache and the retries. The comparison is exact, so "get" is
    // sent as it stands, without either. Other methods go through DoRequest once, as repeating
    // them could have an effect twice.
    Result Request(Client* c, const char* method, const char* path)
    {
        WY_ASSERT(c && method && path);
        if (strcmp(method, "GET") == 0)
            return Get(c, path);
        if (!CheckRequestText(method, path))
            return RESULT_INVAL_ERROR;
        FormURI(c, path);
        c->m_RequestStart = wyTime::GetTime();
        c->m_CacheableMethod = false;
        return DoRequest(c, method, path);
    }

    uint32 ShutdownConnectionPool()
    {
        WY_MUTEX_SCOPED_LOCK(PoolMutex());
        // No request has needed a pool yet, so there is nothing to shut down, and none is created
        // for it.
        if (!g_Pool)
            return 0;
        return wyConnectionPool::Shutdown(g_Pool, wySocket::SHUTDOWNTYPE_READWRITE);
    }

    void ReopenConnectionPool()
    {
        // Creates the pool if there is none. GetPool takes the mutex itself, so it is not held
        // here.
        wyConnectionPool::ConnectionPool* pool = GetPool();
        wyConnectionPool::Reopen(pool);
    }

    // Replaces the pool, with its connections, by a new one. A running request keeps a pointer to
    // the old pool, so this must be called while no request is in progress, best before the first.
    void SetConnectionPoolParams(const wyConnectionPool::Params* params)
    {
        WY_ASSERT(params);
        WY_MUTEX_SCOPED_LOCK(PoolMutex());
        wyConnectionPool::Delete(g_Pool);
        g_Pool = 0;
        wyConnectionPool::Result r = wyConnectionPool::New(params, &g_Pool);
        WY_ASSERT(r == wyConnectionPool::RESULT_OK);
    }
}
