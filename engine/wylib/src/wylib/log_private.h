// Internals of the log shared with the log server.
#ifndef WY_LOG_PRIVATE_H
#define WY_LOG_PRIVATE_H

#include "wylib/log.h"

namespace wyLogPrivate
{
    // Called with every written line while set; the log server posts it to
    // its message socket. Must not log.
    typedef void (*LineSink)(const char* line, int length);
    void SetServerSink(LineSink sink);

    // Starts the log server (log_server.cpp); main thread.
    void StartServer(const wyLogParams* params);
    // Stops it when it runs; main thread.
    void StopServer();
    // Clients the log thread holds now (for tests).
    uint32 GetServerClientCount();
}

#endif
