// The "http" script module: http.request(url, method, callback [, headers
// [, post_data [, options]]]) sends a request through the HTTP request
// service (script/http_service.h) without blocking; the service's
// http_response comes back to the calling script instance's URL, whose
// function field holds the callback's word (NewCallbackWord). The
// receiver of that message (the script component) takes the callback
// with TakeCallbackWord and calls it with the response table {status,
// response, headers}, which PushWBX builds through the decoder this module
// registers for http_response.
//
// Not here: delivering the answer (the receiver's message handling does
// that). Threads: main thread only; the service pointer and its reference
// count are plain process-wide data. Limits: URLs of at most 2048
// characters, methods of at most 15 (longer ones are cut).
#ifndef WY_SCRIPT_HTTP_H
#define WY_SCRIPT_HTTP_H

#include <lua.hpp>
#include <wylib/configfile.h>
#include <wylib/shared_types.h>

namespace wyHttpService
{
    struct HttpService;
}

namespace wyScript
{
    // Sets the default time limit of requests, in microseconds (0: none).
    void SetHttpRequestTimeout(uint64 microseconds);
    // The shared service, 0 while no context uses the module.
    wyHttpService::HttpService* GetHttpService();
}

#endif
