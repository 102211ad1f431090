// wyWebServer: handlers chosen by path prefix over the HTTP server.
//
// A request goes to the first registered handler whose prefix begins its
// path (registration order, not the longest prefix); with none it is
// answered 404 "Resource '<path>' not found". While a handler runs, the
// request's headers can be read with GetHeader. Header names are compared
// without case, as HTTP has them ("content-length" finds "Content-Length").
// Not offered: routing by method, the longest-prefix match, TLS, threads.
//
// Threads: single-threaded; every call and callback runs on the thread that
// calls Update. Starts no threads.
// Limits: prefixes are cut to 63 characters; the header values of one
// request share a 1024-byte store (values that no longer fit are dropped
// with a warning); see wyHttpServer for the request and connection limits.
// Listens on NewParams::m_Address, loopback by default (also in a zeroed
// record); "0.0.0.0" opens it to the network. Log domain "WYLIB".
#ifndef WY_WEB_SERVER_H
#define WY_WEB_SERVER_H

#include "wylib/shared_types.h"
#include "wylib/socket.h"

namespace wyWebServer
{
    typedef struct Server* HServer;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SOCKET_ERROR = -1,
        RESULT_INVAL = -3,
        RESULT_HANDLER_ALREADY_REGISTERED = -4,
        RESULT_HANDLER_NOT_REGISTERED = -5,
        RESULT_UNKNOWN = -1000,
    };

    struct NewParams
    {
        // Same defaults as SetDefaultParams.
        NewParams();
        uint16 m_Port;               // listening port; default 0 (the system picks)
        uint16 m_MaxConnections;     // open connections at most; default 16
        uint16 m_ConnectionTimeout;  // seconds a connection lives; default 60
        wySocket::Address m_Address; // listening address; default 127.0.0.1, an
                                     // all-zero record (family 0) also means loopback
        uint32 m_RequestTimeout;     // milliseconds a request may take, from its first
                                     // byte until its answer is sent; 0: no limit; default 5000
    };

    // What a handler sees of a request; valid during the handler call only.
    struct Request
    {
        const char* m_Method;
        const char* m_Resource;
        uint32 m_ContentLength;
        void* m_Internal;            // the server and the HTTP request
    };

    // Serves one request.
    typedef void (*Handler)(void* user_data, Request* request);

    struct HandlerParams
    {
        HandlerParams() : m_Userdata(0), m_Handler(0) {}
        void* m_Userdata;            // handed to the handler; default 0
        Handler m_Handler;           // required; default 0
    };

    // Sets port 0, 16 connections, 60 seconds, loopback and 5000 ms a request.
    void SetDefaultParams(NewParams* params);

    // A server listening on m_Address:m_Port; *server is 0 on failure
    // (RESULT_SOCKET_ERROR when the port cannot be listened on).
    Result New(const NewParams* params, HServer* server);
    // Closes every connection and frees the server and its handlers.
    void Delete(HServer server);
    // Appends a handler for prefix (cut to 63 characters);
    // RESULT_HANDLER_ALREADY_REGISTERED for a stored prefix already present.
    Result AddHandler(HServer server, const char* prefix, const HandlerParams* params);
    // Removes the handler of prefix, the last handler taking its place;
    // RESULT_HANDLER_NOT_REGISTERED when there is none.
    Result RemoveHandler(HServer server, const char* prefix);
    // One pass of the HTTP server; handlers run inside it.
    Result Update(HServer server);
    // The address and port actually listened on.
    void GetName(HServer server, wySocket::Address* address, uint16* port);

    // Inside a handler only:
    // Sets the status (default 200) before any body byte is sent.
    Result SetStatusCode(Request* request, int status_code);
    // Sends the header "name:value" before any body byte.
    Result SendAttribute(Request* request, const char* name, const char* value);
    // Appends body bytes.
    Result Send(Request* request, const void* data, uint32 length);
    // Reads body bytes until length are had; *received is what was delivered.
    Result Receive(Request* request, void* buffer, uint32 length, uint32* received);
    // The value of the request header name (any case), or 0.
    const char* GetHeader(Request* request, const char* name);
}

#endif
