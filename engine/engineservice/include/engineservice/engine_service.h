// wyEngineService: the development service of a running engine.
//
// A small web server that development tools use to drive the engine:
// "/ping" answers "PONG\n", "/info" the engine version as JSON, and
// "/post/<socket>/<message type>" decodes the body as a WBX message of that
// type and posts it to the named socket. Opened to the network, the engine
// is also announced over SSDP as a root device whose description carries the
// web server's and the log server's ports.
//
// Safe by default: the service listens on loopback only and registers no
// SSDP device unless the process was started with the switch
// SWITCH_OPEN_NETWORK (see ParseArgs). "/post" refuses the message types
// that carry native pointers and the sockets that only in-process code posts
// to ("@http" and its workers, "@physics", "@tracking"), so a remote peer
// cannot make the engine follow an address of its choosing.
// Closed to web pages: a request whose Host does not name the service
// ("localhost" or a loopback address with the service's port; opened to the
// network also the machine's addresses and host name) or whose Origin is
// another origin is answered 403 and acts on nothing, and "/post" acts only
// on POST (405 otherwise). Tools outside a browser (curl, scripts) send no
// Origin and are served as before.
//
// One per process: made before the first run, kept across reboots, polled
// once per frame by the step. Threads: main thread only; starts no threads.
// Limits: message bodies of 1024 bytes, "/post" paths of 255 characters.
// Log domain "ENGINE".
#ifndef WY_ENGINE_SERVICE_H
#define WY_ENGINE_SERVICE_H

#include <wylib/shared_types.h>
#include <wylib/socket.h>

namespace wyEngineService
{
    struct EngineService;

    const uint16 DEFAULT_PORT = 8001;
    // Largest "/post" body; larger ones are refused after being read.
    const uint32 MAX_MESSAGE_SIZE = 1024;
    // Longest "/post" path in characters; longer ones are refused.
    const uint32 MAX_POST_PATH = 255;
    // Pieces in which a refused body is read and thrown away.
    const uint32 DRAIN_PIECE_SIZE = 256;
    // SSDP max-age and announcement interval, seconds.
    const uint32 SSDP_MAX_AGE = 60;
    const uint32 SSDP_ANNOUNCE_INTERVAL = 30;

    extern const char* const ENGINE_VERSION;   // "1.2.96"
    extern const char* const DEVICE_ID;        // "torvex"
    extern const char* const DEVICE_TYPE;      // "upnp:rootdevice"

    // Command-line switches of the development servers, read at the process
    // entry: these servers start before any project loads and live across
    // reboots, so a project setting cannot open them. The open switch opens
    // the engine service and the log server (ListenAddress); the profiler
    // server stays on loopback.
    extern const char* const SWITCH_OPEN_NETWORK;  // "--dev-services-on-network"
    extern const char* const SWITCH_SERVICE_PORT;  // "--engine-service-port=" followed by 1..65535
    extern const char* const SWITCH_PROFILER_PORT; // "--profiler-port=" followed by 1..65535

    struct ServiceArgs
    {
        ServiceArgs();
        bool m_OpenToNetwork;  // listen on every address and announce; default false
        uint16 m_ServicePort;  // default DEFAULT_PORT
        uint16 m_ProfilerPort; // default 8002
    };

    // Reads the switches from argv (other arguments are left alone). A port
    // that is no number in 1..65535 keeps its default with a WARNING.
    void ParseArgs(int argc, const char* const* argv, ServiceArgs* args);
    // The address the development servers listen on for these arguments:
    // 127.0.0.1, or 0.0.0.0 when opened to the network.
    wySocket::Address ListenAddress(const ServiceArgs* args);

    struct NewParams
    {
        NewParams();
        uint16 m_Port;         // requested port, 0 lets the system pick; default DEFAULT_PORT
        bool m_OpenToNetwork;  // listen on 0.0.0.0 and register the SSDP device; default false
    };

    // A started service, or null after the logged failure.
    EngineService* New(const NewParams* params);
    // New on port, listening on loopback only.
    EngineService* New(uint16 port);
    // Deregisters the device, deletes SSDP and the web server, frees the record.
    void Delete(EngineService* service);
    // One poll of the web server, then of SSDP (no search).
    void Update(EngineService* service);

    // The port the web server actually listens on.
    uint16 GetPort(EngineService* service);
}

#endif
