// wyHttpServer: a small polled HTTP/1.1 server.
//
// The owner calls Update from its own loop; each call accepts at most one new
// connection, closes connections older than the connection time-out (counted
// from acceptance) and serves every connection with data waiting, one whole
// request each. Requests go to a response callback; responses always use
// chunked transfer coding and carry "Server: Wyvren 1.0". Keep-alive for
// HTTP/1.1 unless "Connection: close"; HTTP/1.0 is closed after one request.
// Not offered: TLS, request bodies in chunked coding, pipelining, threads.
//
// Threads: single-threaded; all calls and callbacks run on the thread that
// calls Update. Starts no threads.
// Limits: one 64 KiB buffer per server for both directions: a request head
// is at most 65535 bytes; a response callback reads the body (Receive)
// before it sends. Accepted sockets get send and receive time limits equal
// to the connection time-out, so a silent or stuck peer loses its connection
// instead of holding the thread. Nothing is allocated per request.
// Listens on NewParams::m_Address: the default is every interface
// ("0.0.0.0"); development services pass loopback. Log domain "WYLIB".
#ifndef WY_HTTP_SERVER_H
#define WY_HTTP_SERVER_H

#include "wylib/shared_types.h"
#include "wylib/socket.h"

namespace wyHttpServer
{
    typedef struct Server* HServer;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SOCKET_ERROR = -1,
        RESULT_INVAL = -3,
    };

    // What the response callback sees of a request.
    struct Request
    {
        const char* m_Method;     // at most 15 characters
        const char* m_Resource;   // at most 127 characters
        int m_Major;              // HTTP version
        int m_Minor;
        uint32 m_ContentLength;   // "Content-Length", 0 without one
        void* m_Internal;         // the server's per-request state
    };

    // Called for every header line of a request: name and value (the value
    // without the spaces after the ':').
    typedef void (*HttpHeader)(void* user_data, const char* name, const char* value);
    // Called once per request, after its head; may Receive, then send.
    typedef void (*HttpResponse)(void* user_data, const Request* request);

    struct NewParams
    {
        // Same defaults as SetDefaultParams.
        NewParams();
        void* m_Userdata;              // handed to both callbacks; default 0
        HttpHeader m_HttpHeader;       // may be 0; default 0
        HttpResponse m_HttpResponse;   // required; default 0
        uint16 m_MaxConnections;       // open connections at most; default 16
        uint16 m_ConnectionTimeout;    // seconds a connection lives; default 60
        wySocket::Address m_Address;   // listening address; default 0.0.0.0 (IPv4, every interface)
    };

    // Clears params and sets the defaults above.
    void SetDefaultParams(NewParams* params);

    // A server listening on params->m_Address and port (0: the system picks).
    // *server is 0 on failure: RESULT_INVAL without a response callback,
    // RESULT_SOCKET_ERROR when the socket cannot listen.
    Result New(const NewParams* params, uint16 port, HServer* server);
    // Closes the listening socket and every open connection, frees the server.
    void Delete(HServer server);
    // The address and port actually listened on.
    void GetName(HServer server, wySocket::Address* address, uint16* port);
    // One pass of polling (never waits, except inside a request being
    // served); RESULT_SOCKET_ERROR when polling the sockets fails.
    Result Update(HServer server);

    // Inside the response callback only:
    // Sets the status (default 200); RESULT_INVAL once the status line went out.
    Result SetStatusCode(const Request* request, int status_code);
    // Sends "name:value\r\n"; RESULT_INVAL once the header block went out.
    Result SendAttribute(const Request* request, const char* name, const char* value);
    // Appends body bytes; they leave in chunks of at most 65536 bytes.
    Result Send(const Request* request, const void* data, uint32 length);
    // Reads body bytes until length are had; *received is what was
    // delivered. RESULT_SOCKET_ERROR when the peer closes, fails or stays
    // silent beyond the time limit.
    Result Receive(const Request* request, void* buffer, uint32 length, uint32* received);

    // The request-head parser of the server, for other users of HTTP heads
    // (SSDP). The head must be NUL-terminated at length.
    enum ParseResult
    {
        PARSE_RESULT_OK = 0,          // a complete head; *head_size set
        PARSE_RESULT_INCOMPLETE = 1,  // no blank line yet: read more
        PARSE_RESULT_INVALID = -1,    // bad request line or a header without ':'
    };
    typedef void (*RequestLineCallback)(void* user_data, const char* method, const char* resource, int major, int minor);

    // Parses head[0, length): the request line ("METHOD RESOURCE HTTP/x.y")
    // and header lines up to the blank line. Complete heads are parsed in
    // place (NULs written into head). Header values start after the ':' and
    // any spaces; an empty value is "". *head_size is the byte count up to
    // and including the blank line. Callbacks may be 0.
    ParseResult ParseRequestHead(char* head, uint32 length, void* user_data, RequestLineCallback request_line,
                                 HttpHeader header, uint32* head_size);
}

#endif
