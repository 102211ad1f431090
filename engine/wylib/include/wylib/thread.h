// wyThread: threads with names and stack sizes, join, thread-local keys.
//
// Thin wrappers over pthreads, callable from any thread. A failing platform
// call is a contract violation (assertion "ret == 0"); nothing returns an
// error. Linux takes thread names of at most 15 characters: longer names are
// cut to their first 15 for the kernel.
#ifndef WY_THREAD_H
#define WY_THREAD_H

#include <pthread.h>
#include "wylib/shared_types.h"

namespace wyThread
{
    typedef pthread_t Thread;
    typedef pthread_key_t TlsKey;
    typedef void (*ThreadStart)(void* arg);

    // Stack bytes asked of the platform for a request: always one whole page
    // above max(stack_size, 8192); New raises it to the platform's minimum
    // (PTHREAD_STACK_MIN) where that is larger.
    uint32 PlatformStackSize(uint32 stack_size);

    // Starts a thread that names itself name (which must stay valid until
    // the thread has started), runs entry(arg) and ends.
    Thread New(ThreadStart entry, uint32 stack_size, void* arg, const char* name);
    // Waits until thread has ended.
    void Join(Thread thread);
    // Renames the calling thread (cut to 15 characters like New's names).
    void SetName(const char* name);

    // A new thread-local key with no destructor.
    TlsKey AllocTls();
    void FreeTls(TlsKey key);
    void SetTlsValue(TlsKey key, void* value);
    // The calling thread's value of key, 0 when never set.
    void* GetTlsValue(TlsKey key);
}

#endif
