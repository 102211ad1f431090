// wyHttpServer: a small polled HTTP/1.1 server.
//
// The owner calls Update from its own loop; each call accepts a few new
// connections, closes connections older than the connection time-out (counted
// from acceptance) or whose request outlived its deadline, reads what has
// arrived on every connection and serves each request whose head and body
// are complete. Requests go to a response callback; responses always use
// chunked transfer coding and carry "Server: Wyvren 1.0". Keep-alive for
// HTTP/1.1 unless "Connection: close"; HTTP/1.0 is closed after one request.
// Not offered: TLS, request bodies in chunked coding, threads.
//
// Update never waits on a client: sockets are non-blocking, a partial head
// is kept per connection across calls, the callback runs only once the whole
// body has arrived (Receive then never waits) and an answer the client does
// not take at once is kept per connection and sent over later calls. A
// request (from its first byte until its answer is sent) gets
// m_RequestTimeout; a connection over it is closed.
// Up to 4 connections are accepted per Update. When every slot is taken, a
// newcomer replaces, in this order: a connection reading away a refused
// request, the connection silent for longest once idle 1 s, or the
// unfinished request (or silent new connection) with the least progress,
// bytes for its time, once 50 ms old. With none of these it waits queued
// while a request under 50 ms old may still become one; otherwise it is
// closed with a warning. Unfinished requests older than 250 ms hold at most
// half the slots: beyond that the slowest are closed.
//
// Refused without reaching the callback, the connection closing after the
// answer (the rest of the request is read away for up to 1 s first): a
// method other than GET, POST, HEAD and OPTIONS (405), a body in a transfer
// coding (411 for chunked, 501 for others), a head over 8192 bytes or 100
// header lines (431), and with m_CheckHost or m_CheckOrigin a request from
// elsewhere (403): see NewParams. A HEAD request is answered with the
// header block alone.
//
// Threads: single-threaded; all calls and callbacks run on the thread that
// calls Update. Starts no threads.
// Limits: per connection, a head of at most 8192 bytes and 100 header
// lines (431 beyond), a body of at most 4 MiB (413 beyond) and an answer of at most
// 64 MiB waiting; a method over 15 characters is answered 400 and a
// resource over 127 characters 414, both closing the connection.
// Listens on NewParams::m_Address: loopback by default; opening it to the
// network is an explicit setting ("0.0.0.0"). Log domain "WYLIB".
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
        wySocket::Address m_Address;   // listening address; default 127.0.0.1
        uint32 m_RequestTimeout;       // milliseconds from a request's first byte until
                                       // its answer is sent; 0: no limit; default 5000
        bool m_CheckHost;              // 403 unless Host names this server with its port:
                                       // "localhost" or a loopback address, and when
                                       // listening beyond loopback also the machine's
                                       // addresses and host name; no Host only from a
                                       // loopback peer; default true
        bool m_CheckOrigin;            // 403 for an Origin that is not this server (as
                                       // m_CheckHost, scheme http) and for a browser's
                                       // Sec-Fetch-Site other than same-origin or none;
                                       // requests without either pass; default true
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
    // One pass of polling; never waits. RESULT_SOCKET_ERROR when polling
    // the sockets fails.
    Result Update(HServer server);

    // Inside the response callback only:
    // Sets the status (default 200); RESULT_INVAL once the status line went out.
    Result SetStatusCode(const Request* request, int status_code);
    // Sends "name:value\r\n"; RESULT_INVAL once the header block went out.
    Result SendAttribute(const Request* request, const char* name, const char* value);
    // Appends body bytes; they leave in chunks of at most 65536 bytes.
    Result Send(const Request* request, const void* data, uint32 length);
    // Copies the next body bytes (all arrived before the callback) until
    // length are had; *received is what was delivered. RESULT_SOCKET_ERROR
    // when fewer remain: past the announced length, or when the body stopped
    // short (the peer closed, or the deadline or age ran out), in which case
    // the callback sees what came and its answer is not sent.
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
