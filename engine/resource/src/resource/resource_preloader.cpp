#include <stdlib.h>
#include <string.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/memory.h>
#include <wylib/profile.h>
#include <wylib/time.h>
#include <wylib/wyassert.h>

#include "resource/resource_preloader_private.h"

namespace wyResource
{
    // Buckets of the in-progress table.
    static const uint32 IN_PROGRESS_BUCKETS = 7;
    // Consecutive idle steps after which an update gives up for this frame.
    static const uint32 MAX_IDLE_STEPS = 11;
    // Longest wait of an idle step for the loading thread to finish a file.
    static const uint32 IDLE_WAIT_US = 1000;
    // Budget of each update DeletePreloader makes while finishing the tree.
    static const uint32 DELETE_UPDATE_LIMIT_US = 1000000;
    static const uint32 SCRATCH_ALIGNMENT = 16;

    static void ClearRequest(PreloadRequest* request, const char* name)
    {
        size_t length = strlen(name);
        if (length > RESOURCE_PATH_MAX - 1)
            length = RESOURCE_PATH_MAX - 1;
        memcpy(request->m_Path, name, length);
        request->m_Path[length] = 0;
        request->m_PathHash = wyHashBuffer64(request->m_Path, (uint32)length);
        request->m_CanonicalPathHash = 0;
        request->m_Parent = -1;
        request->m_FirstChild = -1;
        request->m_NextSibling = -1;
        request->m_LoadRequest = 0;
        request->m_Buffer = 0;
        request->m_BufferSize = 0;
        request->m_ResourceType = 0;
        request->m_PreloadData = 0;
        request->m_LoadResult = RESULT_PENDING;
        request->m_Resource = 0;
    }

    HPreloader NewPreloader(HFactory factory, const char* name)
    {
        WY_ASSERT(factory != 0 && name != 0);
        ResourcePreloader* preloader = new ResourcePreloader();
        preloader->m_Factory = factory;
        // Free slots are taken from the end, so that slot 1 is used first.
        preloader->m_FreelistSize = MAX_PRELOADER_REQUESTS - 1;
        for (uint32 i = 0; i < MAX_PRELOADER_REQUESTS - 1; ++i)
            preloader->m_Freelist[i] = (int32)(MAX_PRELOADER_REQUESTS - 1 - i);
        // One entry more than requests: the root sits under key 0 and, while
        // it loads, under its own hash as well.
        preloader->m_InProgress.SetCapacity(IN_PROGRESS_BUCKETS, MAX_PRELOADER_REQUESTS + 1);
        preloader->m_LoadsInFlight = 0;
        void* scratch = 0;
        wyMemory::Result mr = wyMemory::AlignedMalloc(&scratch, SCRATCH_ALIGNMENT, PRELOADER_SCRATCH_SIZE);
        WY_ASSERT(mr == wyMemory::RESULT_OK);
        preloader->m_ScratchBuffer = (char*)scratch;
        preloader->m_ScratchBufferPos = 0;

        PreloadRequest* root = &preloader->m_Request[0];
        ClearRequest(root, name);
        preloader->m_InProgress.Put(0, 0);
        if (CheckSuppliedResourcePath(name) != RESULT_OK)
            root->m_LoadResult = RESULT_RESOURCE_NOT_FOUND;

        preloader->m_Mutex = wyMutex::New();
        preloader->m_LoadQueue = wyLoadQueue::CreateQueue(factory);
        return preloader;
    }

    void PreloadHint(PreloadHintInfo* info, const char* name)
    {
        if (!info || !name || !info->m_Preloader)
            return;
        if (CheckSuppliedResourcePath(name) != RESULT_OK)
            return;
        ResourcePreloader* preloader = info->m_Preloader;
        WY_ASSERT(info->m_Parent >= 0 && info->m_Parent < (int32)MAX_PRELOADER_REQUESTS);

        WY_MUTEX_SCOPED_LOCK(preloader->m_Mutex);
        if (preloader->m_FreelistSize == 0)
            return;
        int32 slot = preloader->m_Freelist[--preloader->m_FreelistSize];
        PreloadRequest* request = &preloader->m_Request[slot];
        ClearRequest(request, name);

        PreloadRequest* parent = &preloader->m_Request[info->m_Parent];
        for (int32 c = parent->m_FirstChild; c >= 0; c = preloader->m_Request[c].m_NextSibling)
        {
            if (preloader->m_Request[c].m_PathHash == request->m_PathHash)
            {
                preloader->m_Freelist[preloader->m_FreelistSize++] = slot;
                return;
            }
        }
        request->m_Parent = info->m_Parent;
        request->m_NextSibling = parent->m_FirstChild;
        parent->m_FirstChild = slot;
    }

    // Gives a leaf's slot back, releasing the reference it holds. It is
    // always its parent's first child.
    static void RemoveLeaf(ResourcePreloader* preloader, int32 index)
    {
        PreloadRequest* request = &preloader->m_Request[index];
        WY_ASSERT(request->m_FirstChild == -1);
        WY_ASSERT(request->m_LoadRequest == 0);
        if (request->m_Resource)
        {
            Release(preloader->m_Factory, request->m_Resource);
            request->m_Resource = 0;
        }
        PreloadRequest* parent = &preloader->m_Request[request->m_Parent];
        WY_ASSERT(parent->m_FirstChild == index);
        parent->m_FirstChild = request->m_NextSibling;
        request->m_Parent = -1;
        request->m_NextSibling = -1;
        preloader->m_Freelist[preloader->m_FreelistSize++] = index;
    }

    static void RemoveChildren(ResourcePreloader* preloader, int32 index)
    {
        while (preloader->m_Request[index].m_FirstChild >= 0)
            RemoveLeaf(preloader, preloader->m_Request[index].m_FirstChild);
    }

    static bool HasPendingChild(ResourcePreloader* preloader, int32 index)
    {
        for (int32 c = preloader->m_Request[index].m_FirstChild; c >= 0; c = preloader->m_Request[c].m_NextSibling)
            if (preloader->m_Request[c].m_LoadResult == RESULT_PENDING)
                return true;
        return false;
    }

    static bool InScratch(ResourcePreloader* preloader, const void* buffer)
    {
        return (const char*)buffer >= preloader->m_ScratchBuffer &&
               (const char*)buffer < preloader->m_ScratchBuffer + PRELOADER_SCRATCH_SIZE;
    }

    // Creates request index from buffer (the queue's bytes, or null for the
    // kept copy). False when a child is still pending.
    static bool CreateRequest(ResourcePreloader* preloader, int32 index, const void* buffer, uint32 size)
    {
        PreloadRequest* request = &preloader->m_Request[index];
        WY_ASSERT(request->m_LoadResult == RESULT_PENDING);
        WY_ASSERT(request->m_ResourceType != 0);
        if (HasPendingChild(preloader, index))
            return false;

        if (preloader->m_InProgress.Get(request->m_CanonicalPathHash))
            preloader->m_InProgress.Erase(request->m_CanonicalPathHash);

        bool kept = buffer == 0;
        if (kept)
        {
            WY_ASSERT(request->m_Buffer != 0);
            buffer = request->m_Buffer;
            size = request->m_BufferSize;
        }

        HFactory factory = preloader->m_Factory;
        SResourceType* type = request->m_ResourceType;
        SResourceDescriptor descriptor;
        memset(&descriptor, 0, sizeof(descriptor));
        descriptor.m_NameHash = request->m_CanonicalPathHash;
        descriptor.m_ReferenceCount = 1;
        descriptor.m_ResourceType = type;

        ResourceCreateParams params;
        params.m_Factory = factory;
        params.m_Context = type->m_Context;
        params.m_Name = request->m_Path;
        params.m_Buffer = buffer;
        params.m_BufferSize = size;
        params.m_PreloadData = request->m_PreloadData;
        params.m_Resource = &descriptor;
        Result r = type->m_CreateFunction(params);

        if (kept)
        {
            if (!InScratch(preloader, request->m_Buffer))
                free(request->m_Buffer);
            request->m_Buffer = 0;
            request->m_BufferSize = 0;
        }
        request->m_PreloadData = 0;
        request->m_ResourceType = 0;

        // The created parent took its own references with Get; the
        // children's are given back.
        RemoveChildren(preloader, index);

        if (r == RESULT_OK)
        {
            WY_ASSERT(descriptor.m_Resource != 0);
            SResourceDescriptor* existing = GetByHash(factory, descriptor.m_NameHash);
            if (existing)
            {
                // A create function got this resource meanwhile: share that one.
                existing->m_ReferenceCount++;
                request->m_Resource = existing->m_Resource;
            }
            else
            {
                char canonical_path[RESOURCE_PATH_MAX];
                GetCanonicalPath(factory, request->m_Path, canonical_path);
                r = InsertResource(factory, canonical_path, descriptor.m_NameHash, &descriptor);
                if (r == RESULT_OK)
                    request->m_Resource = descriptor.m_Resource;
            }
            if (existing || r != RESULT_OK)
            {
                ResourceDestroyParams dp;
                dp.m_Factory = factory;
                dp.m_Context = type->m_Context;
                dp.m_Resource = &descriptor;
                type->m_DestroyFunction(dp);
            }
        }
        request->m_LoadResult = r;
        return true;
    }

    // Creates the ancestors of index from its parent upward, stopping at the
    // first that still has a pending child.
    static void CreateAncestors(ResourcePreloader* preloader, int32 index)
    {
        for (int32 a = preloader->m_Request[index].m_Parent; a >= 0; a = preloader->m_Request[a].m_Parent)
            if (!CreateRequest(preloader, a, 0, 0))
                return;
    }

    // Keeps a copy of a loaded file while its children load; false when no
    // memory is left.
    static bool KeepBuffer(ResourcePreloader* preloader, PreloadRequest* request, const void* buffer, uint32 size)
    {
        uint32 pos = (preloader->m_ScratchBufferPos + SCRATCH_ALIGNMENT - 1) & ~(SCRATCH_ALIGNMENT - 1);
        void* copy = 0;
        // Strictly inside the area, so that even an empty copy is told apart
        // from a heap block when it is freed.
        if (size < PRELOADER_SCRATCH_FILE_LIMIT && pos < PRELOADER_SCRATCH_SIZE &&
            size <= PRELOADER_SCRATCH_SIZE - pos)
        {
            copy = preloader->m_ScratchBuffer + pos;
            preloader->m_ScratchBufferPos = pos + size;
        }
        else
        {
            copy = malloc(size ? size : 1);
            if (!copy)
                return false;
        }
        if (size)
            memcpy(copy, buffer, size);
        request->m_Buffer = copy;
        request->m_BufferSize = size;
        return true;
    }

    enum StartOutcome
    {
        START_DONE,     // something changed
        START_WAITING,  // another request loads the same file
        START_QUEUE_FULL,
    };

    static StartOutcome StartRequest(ResourcePreloader* preloader, int32 index)
    {
        PreloadRequest* request = &preloader->m_Request[index];
        HFactory factory = preloader->m_Factory;
        if (request->m_CanonicalPathHash == 0)
        {
            char canonical_path[RESOURCE_PATH_MAX];
            GetCanonicalPath(factory, request->m_Path, canonical_path);
            request->m_CanonicalPathHash = wyHashBuffer64(canonical_path, (uint32)strlen(canonical_path));
        }
        uint64 hash = request->m_CanonicalPathHash;

        if (preloader->m_InProgress.Get(hash))
        {
            for (int32 a = request->m_Parent; a >= 0; a = preloader->m_Request[a].m_Parent)
            {
                if (preloader->m_Request[a].m_CanonicalPathHash == hash)
                {
                    request->m_LoadResult = RESULT_RESOURCE_LOOP;
                    CreateAncestors(preloader, index);
                    return START_DONE;
                }
            }
            return START_WAITING;
        }

        SResourceDescriptor* loaded = GetByHash(factory, hash);
        if (loaded)
        {
            loaded->m_ReferenceCount++;
            request->m_Resource = loaded->m_Resource;
            request->m_LoadResult = RESULT_OK;
            CreateAncestors(preloader, index);
            return START_DONE;
        }

        const char* dot = strrchr(request->m_Path, '.');
        SResourceType* type = dot ? FindResourceType(factory, dot + 1) : 0;
        if (!type)
        {
            if (!dot)
            {
                wyLogWarning("Unable to load resource: '%s'. Missing file extension.", request->m_Path);
                request->m_LoadResult = RESULT_MISSING_FILE_EXTENSION;
            }
            else
            {
                LogUnknownResourceType(factory, request->m_Path, dot);
                request->m_LoadResult = RESULT_UNKNOWN_RESOURCE_TYPE;
            }
            CreateAncestors(preloader, index);
            return START_DONE;
        }

        wyLoadQueue::PreloadInfo info;
        info.m_PreloadFunction = type->m_PreloadFunction;
        info.m_HintInfo.m_Preloader = preloader;
        info.m_HintInfo.m_Parent = index;
        info.m_Context = type->m_Context;
        wyLoadQueue::HRequest load = wyLoadQueue::BeginLoad(preloader->m_LoadQueue, request->m_Path, &info);
        if (!load)
            return START_QUEUE_FULL;
        request->m_ResourceType = type;
        request->m_LoadRequest = load;
        preloader->m_LoadsInFlight++;
        preloader->m_InProgress.Put(hash, index);
        return START_DONE;
    }

    // Takes the outcome of a finished load; false while it still loads.
    static bool FinishLoad(ResourcePreloader* preloader, int32 index)
    {
        PreloadRequest* request = &preloader->m_Request[index];
        void* buffer = 0;
        uint32 size = 0;
        wyLoadQueue::LoadResult outcome;
        if (wyLoadQueue::EndLoad(preloader->m_LoadQueue, request->m_LoadRequest, &buffer, &size, &outcome) != 0)
            return false;

        Result r = outcome.m_LoadResult;
        if (r == RESULT_OK)
            r = outcome.m_PreloadResult;
        request->m_PreloadData = outcome.m_PreloadData;
        bool created = false;
        if (r == RESULT_OK)
        {
            if (request->m_FirstChild < 0)
                created = CreateRequest(preloader, index, buffer, size);
            else if (!KeepBuffer(preloader, request, buffer, size))
                r = RESULT_OUT_OF_MEMORY;
        }
        // The queue's bytes are no longer needed; the request must not hold
        // the queue's slot once its parent may remove it.
        wyLoadQueue::FreeLoad(preloader->m_LoadQueue, request->m_LoadRequest);
        request->m_LoadRequest = 0;
        preloader->m_LoadsInFlight--;
        if (r != RESULT_OK)
        {
            request->m_LoadResult = r;
            // No create takes the preload data over.
            FreePreloadData(request->m_PreloadData);
            request->m_PreloadData = 0;
            // Children were only hinted; none has started.
            RemoveChildren(preloader, index);
            preloader->m_InProgress.Erase(request->m_CanonicalPathHash);
        }
        if (created || r != RESULT_OK)
            CreateAncestors(preloader, index);
        return true;
    }

    // One unit of work on index, its subtree or its later siblings; false
    // when nothing could be done there.
    static bool UpdateOneItem(ResourcePreloader* preloader, int32 index)
    {
        for (; index >= 0; index = preloader->m_Request[index].m_NextSibling)
        {
            PreloadRequest* request = &preloader->m_Request[index];
            if (request->m_LoadResult != RESULT_PENDING)
                continue;
            WY_PROFILE("Resource", "PreloaderUpdateOneItem");
            if (request->m_LoadRequest)
            {
                if (FinishLoad(preloader, index))
                    return true;
                continue;
            }
            if (!request->m_Buffer)
            {
                // A request that waits for another's file, or for room in the
                // queue, lets its later siblings go on.
                if (StartRequest(preloader, index) == START_DONE)
                    return true;
                continue;
            }
            if (UpdateOneItem(preloader, request->m_FirstChild))
                return true;
        }
        return false;
    }

    // The first request, in tree order, that waits for a file another
    // request loads; -1 when none does.
    static int32 FindWaiting(ResourcePreloader* preloader, int32 index)
    {
        for (; index >= 0; index = preloader->m_Request[index].m_NextSibling)
        {
            PreloadRequest* request = &preloader->m_Request[index];
            if (request->m_LoadResult != RESULT_PENDING)
                continue;
            if (request->m_Buffer)
            {
                int32 found = FindWaiting(preloader, request->m_FirstChild);
                if (found >= 0)
                    return found;
            }
            else if (!request->m_LoadRequest && request->m_CanonicalPathHash != 0 &&
                     preloader->m_InProgress.Get(request->m_CanonicalPathHash))
            {
                return index;
            }
        }
        return -1;
    }

    // With nothing in the queue, a step that did nothing means requests wait
    // on each other's files in a ring (resources in different branches that
    // refer to each other): one of them ends as a loop so the rest can go on.
    static bool BreakWaitCycle(ResourcePreloader* preloader)
    {
        if (preloader->m_LoadsInFlight != 0)
            return false;
        int32 waiting = FindWaiting(preloader, 0);
        if (waiting < 0)
            return false;
        preloader->m_Request[waiting].m_LoadResult = RESULT_RESOURCE_LOOP;
        CreateAncestors(preloader, waiting);
        return true;
    }

    Result UpdatePreloader(HPreloader preloader, uint32 soft_time_limit)
    {
        WY_PROFILE("Resource", "UpdatePreloader");
        wyMutex::Lock(preloader->m_Mutex);
        PreloadRequest* root = &preloader->m_Request[0];
        uint64 start = wyTime::GetTime();
        uint32 idle = 0;
        while (root->m_LoadResult == RESULT_PENDING)
        {
            // Read before the step, so that a file finishing during it ends
            // the wait below at once.
            uint32 loaded = wyLoadQueue::GetLoadedCount(preloader->m_LoadQueue);
            bool did = UpdateOneItem(preloader, 0) || BreakWaitCycle(preloader);
            if (did)
            {
                idle = 0;
            }
            else if (++idle == MAX_IDLE_STEPS)
            {
                break;
            }
            else
            {
                // Let the loading thread hint while this thread waits for
                // its next finished file.
                wyMutex::Unlock(preloader->m_Mutex);
                wyLoadQueue::WaitForLoad(preloader->m_LoadQueue, loaded, IDLE_WAIT_US);
                wyMutex::Lock(preloader->m_Mutex);
            }
            if (wyTime::GetTime() - start > soft_time_limit)
                break;
        }
        Result r = root->m_LoadResult;
        wyMutex::Unlock(preloader->m_Mutex);
        return r;
    }

    void DeletePreloader(HPreloader preloader)
    {
        if (!preloader)
            return;
        while (UpdatePreloader(preloader, DELETE_UPDATE_LIMIT_US) == RESULT_PENDING)
        {
        }
        PreloadRequest* root = &preloader->m_Request[0];
        WY_ASSERT(root->m_FirstChild == -1);
        if (root->m_Resource)
            Release(preloader->m_Factory, root->m_Resource);
        wyLoadQueue::DeleteQueue(preloader->m_LoadQueue);
        wyMutex::Delete(preloader->m_Mutex);
        wyMemory::AlignedFree(preloader->m_ScratchBuffer);
        delete preloader;
    }
}
