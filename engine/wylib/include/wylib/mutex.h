// wyMutex: recursive mutexes. The same thread may lock again and must unlock
// as often. A failing platform call is a contract violation ("ret == 0").
#ifndef WY_MUTEX_H
#define WY_MUTEX_H

#include <pthread.h>

namespace wyMutex
{
    typedef pthread_mutex_t* Mutex;

    // A new recursive mutex.
    Mutex New();
    void Delete(Mutex mutex);
    void Lock(Mutex mutex);
    void Unlock(Mutex mutex);

    // Holds a mutex for the lifetime of a scope.
    struct ScopedLock
    {
        explicit ScopedLock(Mutex mutex) : m_Mutex(mutex) { Lock(m_Mutex); }
        ~ScopedLock() { Unlock(m_Mutex); }
        Mutex m_Mutex;
    private:
        ScopedLock(const ScopedLock&);
        ScopedLock& operator=(const ScopedLock&);
    };
}

#define WY_MUTEX_SCOPED_LOCK_PASTE2(a, b) a##b
#define WY_MUTEX_SCOPED_LOCK_PASTE(a, b) WY_MUTEX_SCOPED_LOCK_PASTE2(a, b)
#define WY_MUTEX_SCOPED_LOCK(mutex) \
    wyMutex::ScopedLock WY_MUTEX_SCOPED_LOCK_PASTE(_wy_scoped_lock_, __LINE__)(mutex)

#endif
