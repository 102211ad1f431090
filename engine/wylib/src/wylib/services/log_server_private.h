// Internals of the log server that the library's tests reach.
#ifndef WY_LOG_SERVER_PRIVATE_H
#define WY_LOG_SERVER_PRIVATE_H

#include "wylib/log_server.h"

namespace wyLogPrivate
{
    // Starts the log server; main thread.
    void StartServer(const wyLogParams* params);
    // Stops it when it runs; main thread.
    void StopServer();
    // Clients the log thread holds now (for tests).
    uint32 GetServerClientCount();
}

#endif
