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

    // The time source of the repeat window, in microseconds; null (the
    // default) is the monotonic clock. For tests.
    typedef uint64 (*Clock)();
    void SetClock(Clock clock);
    // Writes the count of the repeats not yet reported (wyLogFinalize).
    void FlushRepeats();

    // Zeroes the bytes-logged counter (wyLogInitialize).
    void ResetBytesLogged();
    // Closes the log file when one is open (wyLogFinalize).
    void CloseLogFile();
}

#endif
