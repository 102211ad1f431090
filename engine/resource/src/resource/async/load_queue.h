// wyLoadQueue: the loading thread behind a resource preloader.
//
// A queue fetches resource files through its factory's content sources and
// runs their types' preload functions on a thread of its own ("AsyncLoad",
// 64 KiB stack), so that the main thread only creates resources. Requests
// are loaded one at a time in the order they were begun; the outcome of a
// request becomes visible only once its preload function has returned.
// A deleted queue's thread is kept, renamed, for the next queue created
// (at most eight are kept): starting a thread costs far more than loading a
// small file.
//
// Not done here: creating resources, sharing them, or deciding what to load
// next (the preloader does that).
//
// Threads: BeginLoad, EndLoad and FreeLoad belong to one caller thread (the
// preloader's, normally the main thread); the loading thread runs the loop.
// The queue's mutex guards slots and counters and is never held while a file
// is fetched or a preload function runs; the factory's load mutex is held for
// each fetch only. Preload functions therefore run with no lock held and may
// only use thread-safe services (WBX decoding, wyResource::PreloadHint, their
// own memory).
// Limits: 8 requests in flight; names of at most 1023 characters; while the
// bytes loaded and not yet freed exceed 4 MiB no further load starts (a
// single larger file still loads). Slot buffers keep 8 KiB between uses.
#ifndef WY_RESOURCE_LOAD_QUEUE_H
#define WY_RESOURCE_LOAD_QUEUE_H

#include <wylib/shared_types.h>

#include "resource/resource.h"
#include "resource/resource_preloader.h"

namespace wyLoadQueue
{
    // Requests a queue holds at once.
    const uint32 MAX_PENDING_REQUESTS = 8;
    // Loaded, unclaimed bytes above which the thread starts nothing new.
    const uint64 MAX_BYTES_WAITING = 4u * 1024u * 1024u;
    // Capacity a slot's buffer keeps between uses, in bytes.
    const uint32 IDLE_BUFFER_SIZE = 8 * 1024;
    // Stack of the loading thread, in bytes.
    const uint32 THREAD_STACK_SIZE = 64 * 1024;
    // Name of the loading thread.
    extern const char* const THREAD_NAME; // "AsyncLoad"

    struct Queue;
    struct Request;
    typedef Queue* HQueue;
    typedef Request* HRequest;

    // What the loading thread runs after a successful fetch.
    struct PreloadInfo
    {
        PreloadInfo(); // all null
        wyResource::ResourcePreloadFunction m_PreloadFunction; // the type's, or null
        wyResource::PreloadHintInfo m_HintInfo;                // handed to it as m_HintInfo
        void* m_Context;                                       // the type's context
    };

    // The outcome of a finished request.
    struct LoadResult
    {
        wyResource::Result m_LoadResult;    // RESULT_PENDING until finished, then the fetch result
        wyResource::Result m_PreloadResult; // RESULT_OK without a preload function; unset when the fetch failed
        void* m_PreloadData;                // what the preload function stored, else null
    };

    // A queue over factory with its loading thread started.
    HQueue CreateQueue(wyResource::HFactory factory);
    // Stops the thread (after the fetch or preload in progress), joins it and
    // frees the queue; requests not freed are dropped.
    void DeleteQueue(HQueue queue);

    // A request to load name (copied), or null when 8 requests are in use or
    // name has 1024 characters or more (WARNING). name must not be empty;
    // info may be null (no preload function).
    HRequest BeginLoad(HQueue queue, const char* name, const PreloadInfo* info);
    // -1 while request is pending; else 0 with its bytes (valid until
    // FreeLoad), their size and the outcome.
    int EndLoad(HQueue queue, HRequest request, void** buffer, uint32* size, LoadResult* result);
    // Gives a finished request's slot back (contract: finished, not freed).
    void FreeLoad(HQueue queue, HRequest request);

    // Requests finished so far; pass it to WaitForLoad.
    uint32 GetLoadedCount(HQueue queue);
    // Waits until more than loaded_count requests have finished, or
    // timeout_us microseconds have passed.
    void WaitForLoad(HQueue queue, uint32 loaded_count, uint32 timeout_us);
}

#endif
