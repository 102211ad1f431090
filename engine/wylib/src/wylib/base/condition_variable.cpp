/*
 * Wraps heap-allocated pthread condition variables whose timed waits count on the clock chosen in
 * New, which must stay the one TimedWait reads. A waiter holds the mutex on entry and holds it
 * again on return. Either wait can end without a signal, so callers recheck their condition in a
 * loop.
 */
#include <errno.h>
#include <stdlib.h>
#include <time.h>
#include "wylib/condition_variable.h"
#include "wylib/wyassert.h"

namespace wyConditionVariable
{
    ConditionVariable New()
    {
        ConditionVariable cv = (ConditionVariable)malloc(sizeof(pthread_cond_t));
        WY_ASSERT(cv != 0);
        // Timed waits count on the monotonic clock, not the wall clock.
        pthread_condattr_t attr;
        int ret = pthread_condattr_init(&attr);
        WY_ASSERT(ret == 0);
        ret = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        WY_ASSERT(ret == 0);
        ret = pthread_cond_init(cv, &attr);
        WY_ASSERT(ret == 0);
        pthread_condattr_destroy(&attr);
        return cv;
    }

    void Delete(ConditionVariable cv)
    {
        // No thread may still be waiting on cv here.
        int ret = pthread_cond_destroy(cv);
        free(cv);
        WY_ASSERT(ret == 0);
    }

    void Wait(ConditionVariable cv, wyMutex::Mutex mutex)
    {
        int ret = pthread_cond_wait(cv, mutex);
        WY_ASSERT(ret == 0);
    }

    bool TimedWait(ConditionVariable cv, wyMutex::Mutex mutex, uint64_t timeout_us)
    {
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        // The carry keeps tv_nsec under one second: 1500000 us from tv_nsec 700000000 makes ns
        // 1200000000, so tv_sec grows by 1 + 1 and tv_nsec becomes 200000000.
        uint64_t ns = (uint64_t)deadline.tv_nsec + (timeout_us % 1000000u) * 1000u;
        deadline.tv_sec += (time_t)(timeout_us / 1000000u + ns / 1000000000u);
        deadline.tv_nsec = (long)(ns % 1000000000u);
        int ret = pthread_cond_timedwait(cv, mutex, &deadline);
        WY_ASSERT(ret == 0 || ret == ETIMEDOUT);
        return ret == 0;
    }

    void Signal(ConditionVariable cv)
    {
        int ret = pthread_cond_signal(cv);
        WY_ASSERT(ret == 0);
    }

    void Broadcast(ConditionVariable cv)
    {
        int ret = pthread_cond_broadcast(cv);
        WY_ASSERT(ret == 0);
    }
}
