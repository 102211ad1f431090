// The load queue's state, shared with the library's tests.
#ifndef WY_RESOURCE_LOAD_QUEUE_PRIVATE_H
#define WY_RESOURCE_LOAD_QUEUE_PRIVATE_H

#include <wylib/array.h>
#include <wylib/condition_variable.h>
#include <wylib/mutex.h>
#include <wylib/thread.h>

#include "resource/async/load_queue.h"

namespace wyLoadQueue
{
    // Threads kept for later queues once theirs is deleted.
    const uint32 MAX_PARKED_THREADS = 8;
    // Name of a parked thread.
    extern const char* const PARKED_THREAD_NAME; // "AsyncLoadIdle"

    struct Worker;

    struct Request
    {
        char m_Name[wyResource::RESOURCE_PATH_MAX]; // empty: the slot is free
        wyArray<char> m_Buffer;                     // IDLE_BUFFER_SIZE when idle
        PreloadInfo m_PreloadInfo;
        LoadResult m_Result;
    };

    struct Queue
    {
        wyResource::HFactory m_Factory;
        wyMutex::Mutex m_Mutex;      // guards everything below
        // Wakes the thread: a request begun or freed, or shutdown.
        wyConditionVariable::ConditionVariable m_WorkAdded;
        // Wakes the caller thread: a request finished.
        wyConditionVariable::ConditionVariable m_WorkDone;
        Worker* m_Worker;            // the thread serving the queue
        Request m_Request[MAX_PENDING_REQUESTS]; // a ring
        uint32 m_Back;               // requests begun; the next takes m_Back % 8
        uint32 m_Front;              // leading requests freed; m_Back - m_Front <= 8
        uint32 m_Loaded;             // requests finished; the thread works on m_Loaded % 8
        uint64 m_BytesWaiting;       // buffer capacity of finished requests not yet freed
        bool m_Shutdown;
        bool m_ThreadLeft;           // the thread no longer touches the queue
        bool m_ThreadParked;         // ... and was parked rather than ended
    };
}

#endif
