// wyHttpClient: a blocking HTTP/1.1 client bound to one server (host, port,
// plain or TLS).
//
// A request sends its head (and a POST body) and streams the response body
// to callbacks instead of collecting it. Connections come from one shared
// connection pool (32 connections, 10 s keep-alive) and are kept alive
// between requests; a request that fails on a kept-alive connection the
// server had closed is repeated on a new one. With a disk cache, GETs are
// revalidated with If-None-Match and served from the cache on 304, or served
// without asking while a max-age runs. An optional time limit bounds a
// request (checked at least every half second).
// Not done here: redirects, authentication, compression, proxies, trailers,
// request bodies for methods other than POST, pipelining.
//
// Refused before anything is sent: a method or path holding control
// characters (CR, LF, ...). A WriteHeader line holding them, or longer than
// 1023 bytes, is not sent and ends the request with RESULT_INVAL_ERROR; the
// connection is dropped. An absolute URI that does not fit m_URI (1023
// characters) is fetched without the cache.
//
// Threads: a client is used by one thread at a time; clients on different
// threads share only the pool. Limits: a response head of at most 65536
// bytes; Content-Length and chunk sizes of at most 2^31-1 bytes.
// Log lines use the domain "WYLIB".
#ifndef WY_HTTP_CLIENT_H
#define WY_HTTP_CLIENT_H

#include "wylib/shared_types.h"
#include "wylib/connection_pool.h"
#include "wylib/socket.h"

namespace wyHttpCache
{
    struct Cache;
}

namespace wyHttpClient
{
    struct Client;
    // The state of one request attempt, opaque to callbacks.
    struct Response;

    // Body bytes as they arrive; 0-byte calls carry nothing. After every head
    // that is not 304 it is called once with (NULL, 0); a body served from
    // the cache comes with status 304 and ends with a 0-byte call.
    typedef void (*HttpContent)(Response* response, void* user_data, int status_code, const void* content_data,
                                uint32 content_data_size);
    // Every response header, in the order received.
    typedef void (*HttpHeader)(Response* response, void* user_data, int status_code, const char* key,
                               const char* value);
    // The body length of a POST.
    typedef uint32 (*HttpSendContentLength)(Response* response, void* user_data);
    // Writes the body of a POST with Write; the result is ignored.
    typedef int (*HttpWrite)(Response* response, void* user_data);
    // Writes extra request headers with WriteHeader; non-zero ends the
    // request text there (no cache or length header, no blank line).
    typedef int (*HttpWriteHeaders)(Response* response, void* user_data);

    struct NewParams
    {
        NewParams();
        void* m_Userdata;                              // handed to every callback; default NULL
        HttpContent m_HttpContent;                     // default: does nothing
        HttpHeader m_HttpHeader;                       // default NULL
        HttpSendContentLength m_HttpSendContentLength; // default NULL (POST needs it)
        HttpWrite m_HttpWrite;                         // default NULL (POST needs it)
        HttpWriteHeaders m_HttpWriteHeaders;           // default NULL
        wyHttpCache::Cache* m_HttpCache;               // default NULL: no cache
    };

    struct Statistics
    {
        uint32 m_Responses;       // request attempts started
        uint32 m_CachedVerified;  // 304 answers received
        uint32 m_DirectFromCache; // GETs answered from the cache without the server
        uint32 m_Reconnections;   // attempts repeated after a failure
    };

    enum Option
    {
        OPTION_MAX_GET_RETRIES = 0, // attempts of a GET, at least 1 (default 1)
        OPTION_REQUEST_TIMEOUT = 1, // microseconds per attempt, 0 = none (default)
    };

    enum Result
    {
        RESULT_OK = 0,                  // status 200
        RESULT_NOT_200_OK = 1,          // another status, or a GET answered from the cache (304)
        RESULT_SOCKET_ERROR = -1,       // GetLastSocketResult may tell more
        RESULT_HTTP_HEADERS_ERROR = -2, // malformed or over-long head, bad length or chunk size
        RESULT_INVALID_RESPONSE = -3,   // a 304 with a non-zero Content-Length
        RESULT_PARTIAL_CONTENT = -4,    // the stream ended before the announced body
        RESULT_INVAL_ERROR = -6,        // bad option, method, path or header line
        RESULT_UNEXPECTED_EOF = -7,     // the stream ended before a complete head
        RESULT_IO_ERROR = -8,           // a 304 that cannot be served from the cache
        RESULT_UNKNOWN = -1000,
    };

    // Sets m_HttpContent to a callback that does nothing and the other
    // callbacks and the cache to NULL; m_Userdata is left as it is.
    void SetDefaultParams(NewParams* params);
    // A client for hostname:port (TLS when secure); NULL when the host does
    // not resolve. The name is looked up again by every connection.
    Client* New(const NewParams* params, const char* hostname, uint16 port, bool secure);
    // The plain-HTTP form of New.
    Client* New(const NewParams* params, const char* hostname, uint16 port);
    // Frees the client (no request may be running on it).
    void Delete(Client* client);

    // OPTION_MAX_GET_RETRIES takes values of at least 1, OPTION_REQUEST_TIMEOUT
    // microseconds (0: none); anything else gives RESULT_INVAL_ERROR.
    Result SetOptionInt(Client* client, Option option, int64 value);
    // The socket result of the last failed socket step of the last request (0: none).
    wySocket::Result GetLastSocketResult(Client* client);

    // GET of path (sent as given after the method), with the cache and retries.
    Result Get(Client* client, const char* path);
    // Request(client, "POST", path).
    Result Post(Client* client, const char* path);
    // A request with any method; "GET" is handed to Get. Only POST sends a body.
    Result Request(Client* client, const char* method, const char* path);

    // Sends body bytes from the write callback; 0, or -1 after a failure.
    int Write(Response* response, const void* data, uint32 length);
    // Sends "name: value\r\n" from the header callback; 0, or -1 after a
    // failure or for a refused line (which also ends the request).
    int WriteHeader(Response* response, const char* name, const char* value);

    // Copies the four counters.
    void GetStatistics(Client* client, Statistics* statistics);
    // The cache of the parameters (may be NULL).
    wyHttpCache::Cache* GetHttpCache(Client* client);

    // Shuts down the sockets of in-use pool connections so that blocked
    // requests return, and refuses new ones; the number of in-use ones.
    uint32 ShutdownConnectionPool();
    // Creates the shared pool when missing and lets it accept connections.
    void ReopenConnectionPool();
    // Replaces the shared pool by one made with params (for example with the
    // extra CA file of a private server); no request may be running.
    void SetConnectionPoolParams(const wyConnectionPool::Params* params);
}

#endif
