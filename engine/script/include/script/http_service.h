// wyHttpService: the HTTP request service that runs the requests of scripts
// on background threads, so that a script never waits for the network.
//
// A request is an http_request message (wyHttpWBX::HttpRequest) posted to
// the socket "@http" with the requester's URL as sender. The dispatcher
// thread "http_balance" hands requests strictly in turn to four worker
// threads "http" (sockets "@__http_worker_0" to "@__http_worker_3"); a worker
// runs the request with its own HTTP client, which it keeps while requests go
// to the same scheme, host and port, and posts an http_response message
// (wyHttpWBX::HttpResponse) to the requester's URL. GET answers are cached on
// disk in "http-cache" in the application-support folder.
//
// Ownership: the header block and body of a request are malloc'd by the
// poster and freed by the service, also when the request is never run (the
// service stopping); the header block and body of a response are freed by the
// message's destroy callback after it was dispatched or dropped.
//
// In-process only: http_request and http_response carry native pointers that
// the receivers follow and free. Nothing here can tell who posted a message,
// so code that posts messages on behalf of anything outside the process (the
// engine service, say) must refuse these message types and these sockets:
// IsInProcessOnlySocket and IsInProcessOnlyType say which.
//
// Not done here: retries beyond the client's own, redirects, request bodies
// for methods other than POST. Threads: New, Delete and GetSocket on the
// owner's thread (the main thread); any thread may post requests. Limits: one
// service per process; a response body is collected up to 2^31-1 bytes.
// Log lines use the domain "SCRIPT".
#ifndef WY_HTTP_SERVICE_H
#define WY_HTTP_SERVICE_H

#include <wbx/wbx.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>

#include "script/http.wbx.h"

namespace wyHttpService
{
    struct HttpService;

    // Number of worker threads.
    const uint32 WORKER_COUNT = 4;
    // Stack bytes of the dispatcher and of each worker.
    const uint32 THREAD_STACK_SIZE = 131072;
    // Longest URL a request carries, in characters.
    const uint32 MAX_URL_LENGTH = 2048;
    // Bytes of the method text slot; a longer method is cut to 15 characters.
    const uint32 METHOD_SLOT_SIZE = 16;
    // Name of the service socket.
    extern const char* const SOCKET_NAME;        // "@http"
    // Prefix of the worker sockets' names (followed by the worker number).
    extern const char* const WORKER_SOCKET_PREFIX; // "@__http_worker_"

    // Opens the cache, creates the sockets and starts the five threads.
    HttpService* New();
    // Stops the threads and frees everything; requests still queued are
    // freed without an answer. Shut the shared connection pool down first
    // (wyHttpClient::ShutdownConnectionPool) so that blocked transfers return.
    void Delete(HttpService* service);
    // The "@http" socket, to which requests are posted.
    wyMessage::HSocket GetSocket(HttpService* service);

    // Posts an http_request for requester (the answer's receiver) to the
    // service. headers (lines "name:value\n") and body are malloc'd blocks (or
    // 0) whose ownership passes with the call, also when it fails (they are
    // freed then). timeout in microseconds, 0 for none. False when url is
    // longer than MAX_URL_LENGTH or the post fails.
    bool PostRequest(HttpService* service, const wyMessage::URL* requester, const char* method, const char* url,
                     void* headers, uint32 headers_length, void* body, uint32 body_length, uint64 timeout);

    // True for the names of the sockets that only in-process code may post to.
    bool IsInProcessOnlySocket(const char* socket_name);
    // True for the message types that carry native pointers (in-process only).
    bool IsInProcessOnlyType(const wyWBX::Descriptor* descriptor);
}

#endif
