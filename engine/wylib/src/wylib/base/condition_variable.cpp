#include <stdlib.h>
#include "wylib/condition_variable.h"
#include "wylib/wyassert.h"

namespace wyConditionVariable
{
    ConditionVariable New()
    {
        ConditionVariable cv = (ConditionVariable)malloc(sizeof(pthread_cond_t));
        WY_ASSERT(cv != 0);
        int ret = pthread_cond_init(cv, 0);
        WY_ASSERT(ret == 0);
        return cv;
    }

    void Delete(ConditionVariable cv)
    {
        int ret = pthread_cond_destroy(cv);
        free(cv);
        WY_ASSERT(ret == 0);
    }

    void Wait(ConditionVariable cv, wyMutex::Mutex mutex)
    {
        int ret = pthread_cond_wait(cv, mutex);
        WY_ASSERT(ret == 0);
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
