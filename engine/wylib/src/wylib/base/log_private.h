// Internals of the log shared with the log server (services layer).
#ifndef WY_LOG_PRIVATE_H
#define WY_LOG_PRIVATE_H

#include "wylib/log.h"

namespace wyLogPrivate
{
    // Called with every written line while set; the log server posts it to
    // its message socket. Must not log.
    typedef void (*LineSink)(const char* line, int length);
    void SetServerSink(LineSink sink);

    // Zeroes the bytes-logged counter (wyLogInitialize).
    void ResetBytesLogged();
    // Closes the log file when one is open (wyLogFinalize).
    void CloseLogFile();
}

#endif
