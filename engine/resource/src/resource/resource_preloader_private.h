// The preloader's state, shared with the library's tests.
#ifndef WY_RESOURCE_PRELOADER_PRIVATE_H
#define WY_RESOURCE_PRELOADER_PRIVATE_H

#include <wylib/hashtable.h>
#include <wylib/mutex.h>

#include "resource/async/load_queue.h"
#include "resource/resource_preloader.h"
#include "resource/resource_private.h"

namespace wyResource
{
    // Bytes of small files kept while their children load.
    const uint32 PRELOADER_SCRATCH_SIZE = 64 * 1024;
    // Files below this size are kept in the scratch area when they fit.
    const uint32 PRELOADER_SCRATCH_FILE_LIMIT = 4096;

    struct PreloadRequest
    {
        char m_Path[RESOURCE_PATH_MAX];   // the name as hinted (cut at 1023)
        uint64 m_PathHash;                // of m_Path; one child per hash and parent
        uint64 m_CanonicalPathHash;       // 0 until first processed
        int32 m_Parent;                   // slot indices, -1 for none
        int32 m_FirstChild;
        int32 m_NextSibling;
        wyLoadQueue::HRequest m_LoadRequest; // while the file is in the queue
        void* m_Buffer;                   // bytes kept while children load
        uint32 m_BufferSize;
        SResourceType* m_ResourceType;    // from the extension; cleared after creation
        void* m_PreloadData;              // what the preload function stored
        Result m_LoadResult;              // RESULT_PENDING until done
        void* m_Resource;                 // when done successfully; one reference held
    };

    struct ResourcePreloader
    {
        wyMutex::Mutex m_Mutex;           // guards the whole tree
        PreloadRequest m_Request[MAX_PRELOADER_REQUESTS]; // slot 0 is the root
        int32 m_Freelist[MAX_PRELOADER_REQUESTS - 1];
        uint32 m_FreelistSize;
        wyLoadQueue::HQueue m_LoadQueue;
        HFactory m_Factory;
        // Canonical hash to the request loading that file; the root also
        // under key 0 for the preloader's whole life.
        wyHashTable64<int32> m_InProgress;
        uint32 m_LoadsInFlight;           // requests holding a queue request
        char* m_ScratchBuffer;            // PRELOADER_SCRATCH_SIZE, 16-byte aligned
        uint32 m_ScratchBufferPos;
    };
}

#endif
