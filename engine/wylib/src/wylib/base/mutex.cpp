/*
 * Wraps heap-allocated pthread mutexes and asserts that each call succeeds. New and Delete pair
 * up, as do Lock and Unlock.
 */
#include <stdlib.h>
#include "wylib/mutex.h"
#include "wylib/wyassert.h"

namespace wyMutex
{
    Mutex New()
    {
        pthread_mutexattr_t attr;
        int ret = pthread_mutexattr_init(&attr);
        WY_ASSERT(ret == 0);
        // Recursive, so a destroy callback run by wyMessage::DeleteSocket under its locks can take
        // them again; each Lock needs its own Unlock.
        ret = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        WY_ASSERT(ret == 0);
        Mutex mutex = (Mutex)malloc(sizeof(pthread_mutex_t));
        WY_ASSERT(mutex != 0);
        ret = pthread_mutex_init(mutex, &attr);
        WY_ASSERT(ret == 0);
        ret = pthread_mutexattr_destroy(&attr);
        WY_ASSERT(ret == 0);
        return mutex;
    }

    void Delete(Mutex mutex)
    {
        // The mutex must be unlocked by now.
        int ret = pthread_mutex_destroy(mutex);
        WY_ASSERT(ret == 0);
        free(mutex);
    }

    void Lock(Mutex mutex)
    {
        int ret = pthread_mutex_lock(mutex);
        WY_ASSERT(ret == 0);
    }

    void Unlock(Mutex mutex)
    {
        int ret = pthread_mutex_unlock(mutex);
        WY_ASSERT(ret == 0);
    }
}
