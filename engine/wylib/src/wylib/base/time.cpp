/*
 * Sleeps and tells the time in microseconds; GetTime reads the wall clock, so its value can jump
 * when the system time is changed.
 */
#include <errno.h>
#include <sys/time.h>
#include <time.h>
#include "wylib/time.h"

namespace wyTime
{
    void Sleep(uint32 microseconds)
    {
        struct timespec req;
        req.tv_sec = microseconds / 1000000;
        // 2500000 leaves 500000000 ns beside 2 s.
        req.tv_nsec = (long)(microseconds % 1000000) * 1000;
        // Signals must not shorten the sleep.
        while (nanosleep(&req, &req) == -1 && errno == EINTR)
        {
        }
    }

    uint64 GetTime()
    {
        struct timeval tv;
        gettimeofday(&tv, 0);
        return (uint64)tv.tv_sec * 1000000U + (uint64)tv.tv_usec;
    }
}
