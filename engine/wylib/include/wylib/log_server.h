// The log server (debug mode with the log feature): between wyLogInitialize and
// wyLogFinalize a thread named "log" accepts up to 16 TCP clients on
// wyLogParams::m_Address (loopback by default) and sends each of them every
// line written while it is connected (repeats collapsed as in wylib/log.h), after a greeting "0 OK\n"; a 17th gets
// "1 Too many log connections opened\n" and is closed. Nothing is read from
// clients. A client that takes more than a second to take one line is
// dropped, so it cannot hold the others up, and at most 1024 lines wait for
// the log thread: beyond that lines are not sent to clients (standard error
// and the file still get them).
#ifndef WY_LOG_SERVER_H
#define WY_LOG_SERVER_H

#include "wylib/log.h"
#include <wylib/log_server.h>
#include "wylib/socket.h"

// Parameters of wyLogInitialize (a null record means the defaults).
struct wyLogParams
{
    wyLogParams();
    // Log server listening address; default 127.0.0.1, and an all-zero
    // record (family 0) also means loopback; "0.0.0.0" opens it to the network.
    wySocket::Address m_Address;
};

// Resets the bytes-logged counter and, in debug mode with the log feature,
// starts the log server (failures go to standard error; logging goes on).
void wyLogInitialize(const wyLogParams* params);
// Stops the log server (lines logged before still reach its clients), then
// closes the log file.
void wyLogFinalize();
// The log server's port, 0 while it is not running.
uint16 wyLogGetPort();

#endif
