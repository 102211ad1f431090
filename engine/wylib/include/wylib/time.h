// wyTime: wall-clock time in microseconds and sleeping. Any thread.
#ifndef WY_TIME_H
#define WY_TIME_H

#include "wylib/shared_types.h"

namespace wyTime
{
    // Suspends the calling thread for at least microseconds.
    void Sleep(uint32 microseconds);
    // Microseconds since the Unix epoch (wall clock).
    uint64 GetTime();
}

#endif
