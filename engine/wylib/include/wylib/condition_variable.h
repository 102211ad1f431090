// wyConditionVariable: condition variables used with a wyMutex::Mutex.
// Wait only with a mutex that the caller holds exactly once; a return does
// not promise that the awaited condition holds. Failing platform calls are
// contract violations ("ret == 0").
#ifndef WY_CONDITION_VARIABLE_H
#define WY_CONDITION_VARIABLE_H

#include <pthread.h>
#include <stdint.h>
#include "wylib/mutex.h"

namespace wyConditionVariable
{
    typedef pthread_cond_t* ConditionVariable;

    ConditionVariable New();
    void Delete(ConditionVariable cv);
    // Releases mutex while waiting and holds it again on return.
    void Wait(ConditionVariable cv, wyMutex::Mutex mutex);
    // Like Wait, but returns after at most timeout_us microseconds; false
    // when it timed out.
    bool TimedWait(ConditionVariable cv, wyMutex::Mutex mutex, uint64_t timeout_us);
    // Wakes one waiter.
    void Signal(ConditionVariable cv);
    // Wakes all waiters.
    void Broadcast(ConditionVariable cv);
}

#endif
