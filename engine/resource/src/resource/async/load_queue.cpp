#include <string.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "resource/async/load_queue_private.h"
#include "resource/resource_private.h"

namespace wyLoadQueue
{
    const char* const THREAD_NAME = "AsyncLoad";
    const char* const PARKED_THREAD_NAME = "AsyncLoadIdle";

    // Loading threads outlive their queues. Starting a thread takes up to
    // milliseconds on a busy machine, against microseconds for a small file,
    // and loading a collection makes one preloader after another: a deleted
    // queue leaves its thread parked, under another name, for the next queue
    // to take over. A queue still has a thread to itself while it lives.
    struct Worker
    {
        wyThread::Thread m_Thread;
        Queue* m_Queue; // the queue served; 0 while parked
    };

    struct Park
    {
        Park() : m_Mutex(wyMutex::New()), m_Assigned(wyConditionVariable::New()), m_Count(0) {}
        wyMutex::Mutex m_Mutex;
        // Wakes parked workers: one of them was given a queue.
        wyConditionVariable::ConditionVariable m_Assigned;
        Worker* m_Parked[MAX_PARKED_THREADS];
        uint32 m_Count;
    };

    // Never destroyed: parked threads wait on it until the process ends.
    static Park& GetPark()
    {
        static Park* park = new Park();
        return *park;
    }

    PreloadInfo::PreloadInfo()
    {
        m_PreloadFunction = 0;
        m_HintInfo.m_Preloader = 0;
        m_HintInfo.m_Parent = -1;
        m_Context = 0;
    }

    // Fetches one request's file and runs its preload function; no lock of
    // the queue is held, the factory's load mutex only inside the fetch.
    static void LoadOne(Queue* queue, Request* request, LoadResult* outcome)
    {
        char path[wyResource::RESOURCE_PATH_MAX];
        wyResource::GetCanonicalPath(queue->m_Factory, request->m_Name, path);
        request->m_Buffer.SetSize(0);
        uint32 size = 0;
        outcome->m_LoadResult =
            wyResource::DoLoadResource(queue->m_Factory, path, request->m_Name, &size, &request->m_Buffer);
        outcome->m_PreloadResult = wyResource::RESULT_OK;
        outcome->m_PreloadData = 0;
        if (outcome->m_LoadResult != wyResource::RESULT_OK)
            return;
        WY_ASSERT(size == request->m_Buffer.Size());

        const PreloadInfo& info = request->m_PreloadInfo;
        if (info.m_PreloadFunction)
        {
            wyResource::ResourcePreloadParams params;
            params.m_Factory = queue->m_Factory;
            params.m_Context = info.m_Context;
            params.m_Name = request->m_Name;
            params.m_Buffer = request->m_Buffer.Begin();
            params.m_BufferSize = size;
            params.m_HintInfo = &request->m_PreloadInfo.m_HintInfo;
            params.m_PreloadData = &outcome->m_PreloadData;
            outcome->m_PreloadResult = info.m_PreloadFunction(params);
        }
    }

    // Serves queue until it shuts down.
    static void ServeQueue(Queue* queue)
    {
        LoadResult outcome;
        wyMutex::Lock(queue->m_Mutex);
        for (;;)
        {
            if (queue->m_Shutdown)
                break;
            if (queue->m_BytesWaiting >= MAX_BYTES_WAITING || queue->m_Loaded == queue->m_Back)
            {
                // Woken by BeginLoad, FreeLoad or DeleteQueue.
                wyConditionVariable::Wait(queue->m_WorkAdded, queue->m_Mutex);
                continue;
            }
            Request* next = &queue->m_Request[queue->m_Loaded % MAX_PENDING_REQUESTS];
            wyMutex::Unlock(queue->m_Mutex);
            LoadOne(queue, next, &outcome);
            wyMutex::Lock(queue->m_Mutex);
            // Published only now, after the preload function returned.
            queue->m_BytesWaiting += next->m_Buffer.Capacity();
            queue->m_Loaded++;
            next->m_Result = outcome;
            wyConditionVariable::Broadcast(queue->m_WorkDone);
        }
        wyMutex::Unlock(queue->m_Mutex);
    }

    static void WorkerThread(void* arg)
    {
        Worker* worker = (Worker*)arg;
        Park& park = GetPark();
        for (;;)
        {
            Queue* queue = worker->m_Queue;
            ServeQueue(queue);
            // Parked (and renamed) before the queue learns that the thread
            // let go of it, so that no "AsyncLoad" thread outlives its queue.
            wyMutex::Lock(park.m_Mutex);
            bool parked = park.m_Count < MAX_PARKED_THREADS;
            if (parked)
            {
                worker->m_Queue = 0;
                park.m_Parked[park.m_Count++] = worker;
                wyThread::SetName(PARKED_THREAD_NAME);
            }
            wyMutex::Unlock(park.m_Mutex);

            wyMutex::Lock(queue->m_Mutex);
            queue->m_ThreadParked = parked;
            queue->m_ThreadLeft = true;
            wyConditionVariable::Broadcast(queue->m_WorkDone);
            wyMutex::Unlock(queue->m_Mutex);
            // The queue may be gone from here on.
            if (!parked)
                return; // joined by DeleteQueue

            wyMutex::Lock(park.m_Mutex);
            while (!worker->m_Queue)
                wyConditionVariable::Wait(park.m_Assigned, park.m_Mutex);
            wyMutex::Unlock(park.m_Mutex);
            wyThread::SetName(THREAD_NAME);
        }
    }

    // A parked worker for queue, or a new thread.
    static void StartWorker(Queue* queue)
    {
        Park& park = GetPark();
        wyMutex::Lock(park.m_Mutex);
        if (park.m_Count > 0)
        {
            Worker* worker = park.m_Parked[--park.m_Count];
            worker->m_Queue = queue;
            queue->m_Worker = worker;
            wyConditionVariable::Broadcast(park.m_Assigned);
            wyMutex::Unlock(park.m_Mutex);
            return;
        }
        wyMutex::Unlock(park.m_Mutex);
        Worker* worker = new Worker();
        worker->m_Queue = queue;
        queue->m_Worker = worker;
        worker->m_Thread = wyThread::New(WorkerThread, THREAD_STACK_SIZE, worker, THREAD_NAME);
    }

    HQueue CreateQueue(wyResource::HFactory factory)
    {
        WY_ASSERT(factory != 0);
        Queue* queue = new Queue();
        queue->m_Factory = factory;
        for (uint32 i = 0; i < MAX_PENDING_REQUESTS; ++i)
        {
            Request& request = queue->m_Request[i];
            request.m_Name[0] = 0;
            request.m_PreloadInfo = PreloadInfo();
            request.m_Result.m_LoadResult = wyResource::RESULT_PENDING;
            request.m_Result.m_PreloadResult = wyResource::RESULT_OK;
            request.m_Result.m_PreloadData = 0;
        }
        queue->m_Back = 0;
        queue->m_Front = 0;
        queue->m_Loaded = 0;
        queue->m_BytesWaiting = 0;
        queue->m_Shutdown = false;
        queue->m_ThreadLeft = false;
        queue->m_ThreadParked = false;
        queue->m_Mutex = wyMutex::New();
        queue->m_WorkAdded = wyConditionVariable::New();
        queue->m_WorkDone = wyConditionVariable::New();
        StartWorker(queue);
        return queue;
    }

    void DeleteQueue(HQueue queue)
    {
        if (!queue)
            return;
        wyMutex::Lock(queue->m_Mutex);
        queue->m_Shutdown = true;
        wyConditionVariable::Signal(queue->m_WorkAdded);
        while (!queue->m_ThreadLeft)
            wyConditionVariable::Wait(queue->m_WorkDone, queue->m_Mutex);
        bool parked = queue->m_ThreadParked;
        wyMutex::Unlock(queue->m_Mutex);
        if (!parked)
        {
            wyThread::Join(queue->m_Worker->m_Thread);
            delete queue->m_Worker;
        }
        wyConditionVariable::Delete(queue->m_WorkAdded);
        wyConditionVariable::Delete(queue->m_WorkDone);
        wyMutex::Delete(queue->m_Mutex);
        delete queue;
    }

    HRequest BeginLoad(HQueue queue, const char* name, const PreloadInfo* info)
    {
        WY_ASSERT(name != 0 && name[0] != 0);
        size_t length = strlen(name);
        if (length >= wyResource::RESOURCE_PATH_MAX)
        {
            wyLogWarning("Passed too long path into wyQueue::BeginLoad");
            return 0;
        }

        WY_MUTEX_SCOPED_LOCK(queue->m_Mutex);
        if (queue->m_Back - queue->m_Front == MAX_PENDING_REQUESTS)
            return 0;
        Request* request = &queue->m_Request[queue->m_Back % MAX_PENDING_REQUESTS];
        queue->m_Back++;
        memcpy(request->m_Name, name, length + 1);
        request->m_PreloadInfo = info ? *info : PreloadInfo();
        request->m_Result.m_LoadResult = wyResource::RESULT_PENDING;
        request->m_Result.m_PreloadResult = wyResource::RESULT_OK;
        request->m_Result.m_PreloadData = 0;
        if (request->m_Buffer.Capacity() != IDLE_BUFFER_SIZE)
            request->m_Buffer.SetCapacity(IDLE_BUFFER_SIZE);
        request->m_Buffer.SetSize(0);
        wyConditionVariable::Signal(queue->m_WorkAdded);
        return request;
    }

    static void CheckRequest(HQueue queue, HRequest request)
    {
        WY_ASSERT(request >= queue->m_Request && request < queue->m_Request + MAX_PENDING_REQUESTS);
        WY_ASSERT(request->m_Name[0] != 0);
    }

    int EndLoad(HQueue queue, HRequest request, void** buffer, uint32* size, LoadResult* result)
    {
        WY_MUTEX_SCOPED_LOCK(queue->m_Mutex);
        CheckRequest(queue, request);
        if (request->m_Result.m_LoadResult == wyResource::RESULT_PENDING)
            return -1;
        *buffer = request->m_Buffer.Begin();
        *size = request->m_Buffer.Size();
        *result = request->m_Result;
        return 0;
    }

    void FreeLoad(HQueue queue, HRequest request)
    {
        WY_MUTEX_SCOPED_LOCK(queue->m_Mutex);
        CheckRequest(queue, request);
        // The thread may still be writing a pending request's buffer.
        WY_ASSERT(request->m_Result.m_LoadResult != wyResource::RESULT_PENDING);
        queue->m_BytesWaiting -= request->m_Buffer.Capacity();
        if (request->m_Buffer.Capacity() > IDLE_BUFFER_SIZE)
            request->m_Buffer.SetCapacity(IDLE_BUFFER_SIZE);
        request->m_Buffer.SetSize(0);
        request->m_Name[0] = 0;
        while (queue->m_Front != queue->m_Back &&
               queue->m_Request[queue->m_Front % MAX_PENDING_REQUESTS].m_Name[0] == 0)
            queue->m_Front++;
        // The bytes given back may let the thread go on.
        wyConditionVariable::Signal(queue->m_WorkAdded);
    }

    uint32 GetLoadedCount(HQueue queue)
    {
        WY_MUTEX_SCOPED_LOCK(queue->m_Mutex);
        return queue->m_Loaded;
    }

    void WaitForLoad(HQueue queue, uint32 loaded_count, uint32 timeout_us)
    {
        WY_MUTEX_SCOPED_LOCK(queue->m_Mutex);
        if (queue->m_Loaded != loaded_count)
            return;
        // One wait: a spurious wake-up only ends this idle step early.
        wyConditionVariable::TimedWait(queue->m_WorkDone, queue->m_Mutex, timeout_us);
    }
}
