// wyProfile's start and stop, with its HTTP endpoints (services layer).
//
// HTTP (loopback only, port chosen at Initialize, default 8002): "/" the
// profiler page (text/html), "/profile" the finished frame as a PROF blob,
// "/strings" the names as a STRS blob, both readable by pages on any origin
// (Access-Control-Allow-Origin: *); anything else is 404 text/plain. Only
// GET and HEAD are answered (405 otherwise), and only for a Host naming
// this server (403 otherwise).
// Blobs are little-endian with 4-byte ids: every sample name, scope and
// counter has an id of the profiler's own, stable while the profiler runs
// and unique across the three kinds (never a cut pointer).
#ifndef WY_PROFILE_SERVER_H
#define WY_PROFILE_SERVER_H

#include "wylib/profile.h"
#include <wylib/profile_server.h>

namespace wyProfile
{
    const uint16 DEFAULT_HTTP_PORT = 8002;

    // Sizes the profiler and starts its HTTP server on 127.0.0.1:http_port
    // (0: the system picks; read it back with GetHttpPort). Nothing outside
    // debug mode. max_scopes must not change across Initialize calls
    // (assertion). The engine passes 256, 16384 and 128.
    void Initialize(uint32 max_scopes, uint32 max_samples, uint32 max_counters, uint16 http_port = DEFAULT_HTTP_PORT);
    // Frees everything but the scope table; stops the HTTP server.
    void Finalize();
    // The bound HTTP port, 0 when there is no server.
    uint16 GetHttpPort();
}

#endif
