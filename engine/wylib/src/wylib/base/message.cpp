/*
 * Delivers messages between named sockets through per-socket queues. NewSocket creates the shared
 * context on first use and returns a handle that pairs a slot index with a version; other calls
 * resolve it under the context lock and then take the socket lock, always in that order. Post
 * copies header and payload into the socket's pages and links the message at the tail. A dispatch
 * detaches the whole queue under the lock, runs the callbacks without it and returns the filled
 * pages for reuse.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <atomic>
#include "wylib/message.h"
#include "wylib/base/message_private.h"
#include "wylib/array.h"
#include "wylib/condition_variable.h"
#include "wylib/hash.h"
#include "wylib/index_pool.h"
#include "wylib/log.h"
#include "wylib/memory.h"
#include "wylib/mutex.h"
#include "wylib/profile.h"
#include "wylib/versioned_handle.h"
#include "wylib/wyassert.h"

namespace wyMessage
{
    // A block that messages are packed into one after the other. m_Data comes first and is 16-byte
    // aligned, and Post rounds sizes to 16, so each message starts aligned.
    struct MessagePage
    {
        uint8 m_Data[WY_MESSAGE_PAGE_SIZE] __attribute__((aligned(16)));
        uint32 m_Used;
        MessagePage* m_Next;
    };

    // One slot of the context's table. A non-zero m_Version marks it live, and a reused slot gets
    // a new version so that old handles stop matching.
    struct Socket
    {
        uint64 m_NameHash;
        Message* m_Head;
        Message* m_Tail;
        char* m_Name;
        wyMutex::Mutex m_Mutex;
        wyConditionVariable::ConditionVariable m_Condition;
        // The page being filled. When the next message does not fit, it moves to m_FullPages, from
        // where a dispatch passes it on to m_FreePages.
        MessagePage* m_CurrentPage;
        MessagePage* m_FreePages;
        MessagePage* m_FullPages;
        // Bytes of the messages in the queue, as placed in their pages.
        uint32 m_QueuedBytes;
        // A post was refused and none has succeeded since: the streak's
        // line has been logged.
        bool m_Refusing;
        // Written under the context lock, read without it by IsSocketValid.
        uint16 m_Version;
    };

    // The process-wide socket table. CreateContext fixes its size at MAX_SOCKETS, so a Socket
    // pointer keeps its address while the context lives.
    struct Context
    {
        // The last version handed out; written under m_Mutex.
        uint16 m_LastVersion;
        wyArray<Socket> m_Sockets;
        wyIndexPool16 m_Pool;
        wyMutex::Mutex m_Mutex;
    };

    static std::atomic<Context*> g_Context(0);
    static std::atomic<uint32> g_MaxQueuedBytes(DEFAULT_MAX_QUEUED_BYTES);

    static void* HeapPage(uint32 size)
    {
        void* block = 0;
        return wyMemory::AlignedMalloc(&block, 16, size) == wyMemory::RESULT_OK ? block : 0;
    }
    static std::atomic<PageAllocator> g_PageAllocator(HeapPage);
    // Set while this thread logs a refusal: a log sink that posts (the log
    // server does) must not log again from inside the line.
    static thread_local bool t_LoggingRefusal = false;
    static pthread_once_t g_ContextOnce = PTHREAD_ONCE_INIT;

    static_assert(sizeof(Message) % 16 == 0, "payload must start 16-byte aligned after the header");
    static_assert(offsetof(Message, m_Data) == sizeof(Message), "payload directly after the header");

    static void DeleteContext()
    {
        Context* context = g_Context.exchange(0);
        if (!context)
            return;
        wyMutex::Delete(context->m_Mutex);
        delete context;
    }

    static void CreateContext()
    {
        Context* context = new Context;
        context->m_LastVersion = 0;
        context->m_Sockets.SetCapacity(MAX_SOCKETS);
        context->m_Sockets.SetSize(MAX_SOCKETS);
        // All versions become 0, so every slot starts out free.
        memset(context->m_Sockets.Begin(), 0, sizeof(Socket) * MAX_SOCKETS);
        context->m_Pool.SetCapacity((uint16)MAX_SOCKETS);
        context->m_Mutex = wyMutex::New();
        // Published last, with release order: a thread that loads the pointer with acquire sees
        // the finished context.
        g_Context.store(context, std::memory_order_release);
        atexit(DeleteContext);
    }

    static inline uint16 LoadVersion(const Socket* s) { return __atomic_load_n(&s->m_Version, __ATOMIC_ACQUIRE); }
    static inline void StoreVersion(Socket* s, uint16 v) { __atomic_store_n(&s->m_Version, v, __ATOMIC_RELEASE); }

    // A non-zero handle always carries a version.
    static inline void CheckVersion(HSocket socket)
    {
        if (socket != 0)
        {
            uint16 version = wyVersionedHandle::Version(socket);
            WY_ASSERT(version != 0);
        }
    }

    // The live socket of a handle, or 0. The caller holds the context lock,
    // except for IsSocketValid.
    static Socket* LookupSocket(Context* context, HSocket socket)
    {
        CheckVersion(socket);
        if (socket == 0 || !context)
            return 0;
        uint32 index = wyVersionedHandle::Index(socket);
        if (index >= context->m_Sockets.Size())
            return 0;
        Socket* s = &context->m_Sockets[index];
        // A free slot holds version 0, which a checked handle does not carry, and a reused slot
        // holds its new socket's version: a handle with version 5 fails once the slot carries 6.
        return LoadVersion(s) == wyVersionedHandle::Version(socket) ? s : 0;
    }

    // The live socket of a handle with its socket lock taken, or 0. The
    // context lock is held only for the check and the take.
    static Socket* LockSocket(HSocket socket)
    {
        CheckVersion(socket);
        Context* context = g_Context.load(std::memory_order_acquire);
        if (socket == 0 || !context)
            return 0;
        // The two holds overlap for a moment: DeleteSocket needs the context lock, so the socket
        // cannot vanish between the check and the take.
        wyMutex::Lock(context->m_Mutex);
        Socket* s = LookupSocket(context, socket);
        if (s)
            wyMutex::Lock(s->m_Mutex);
        wyMutex::Unlock(context->m_Mutex);
        return s;
    }

    // Zeroes a slot's fields except the version, which IsSocketValid reads
    // without a lock and which is written only through StoreVersion.
    static void ClearSocket(Socket* s)
    {
        s->m_NameHash = 0;
        s->m_Head = 0;
        s->m_Tail = 0;
        s->m_Name = 0;
        s->m_Mutex = 0;
        s->m_Condition = 0;
        s->m_CurrentPage = 0;
        s->m_FreePages = 0;
        s->m_FullPages = 0;
        s->m_QueuedBytes = 0;
        s->m_Refusing = false;
    }

    static bool IsValidName(const char* name)
    {
        // Both characters are separators for ParseURL: a socket called 'a:b' could not be written
        // in a URL. Null and empty names fail as well.
        return name && name[0] && !strchr(name, '#') && !strchr(name, ':');
    }

    // Finds a live socket by name hash; the caller holds the context lock.
    static int32 FindSocket(Context* context, uint64 name_hash)
    {
        for (uint32 i = 0; i < context->m_Sockets.Size(); ++i)
        {
            Socket* s = &context->m_Sockets[i];
            if (s->m_Version != 0 && s->m_NameHash == name_hash)
                return (int32)i;
        }
        return -1;
    }

    // Creates a socket and writes its handle to out, which stays untouched on failure. The slot is
    // popped only after all checks, so the early returns have nothing to undo.
    Result NewSocket(const char* name, HSocket* out)
    {
        pthread_once(&g_ContextOnce, CreateContext);
        Context* context = g_Context.load(std::memory_order_acquire);
        if (!IsValidName(name))
            return RESULT_INVALID_SOCKET_NAME;
        uint64 name_hash = wyHashString64(name);

        // The name check and the creation share one hold of the context lock,
        // so two threads cannot both create one name.
        WY_MUTEX_SCOPED_LOCK(context->m_Mutex);
        if (FindSocket(context, name_hash) >= 0)
            return RESULT_SOCKET_EXISTS;
        if (context->m_Pool.Remaining() == 0)
            return RESULT_SOCKET_OUT_OF_RESOURCES;

        uint16 index = context->m_Pool.Pop();
        // Versions come from one counter shared by all slots, so recreating a socket in the same
        // slot yields a different handle. Next must not yield 0, which marks a free slot.
        uint16 version = wyVersionedHandle::Next(context->m_LastVersion);
        context->m_LastVersion = version;

        Socket* s = &context->m_Sockets[index];
        ClearSocket(s);
        s->m_NameHash = name_hash;
        s->m_Name = strdup(name);
        WY_ASSERT(s->m_Name != 0);
        s->m_Mutex = wyMutex::New();
        s->m_Condition = wyConditionVariable::New();
        // Stored last: from here on IsSocketValid, which takes no lock, reports the handle as
        // live, so the other fields must be set.
        StoreVersion(s, version);
        *out = wyVersionedHandle::Make(index, version);
        return RESULT_OK;
    }

    Result GetSocket(const char* name, HSocket* out)
    {
        WY_PROFILE("Message", "GetSocket");
        if (!IsValidName(name))
            return RESULT_INVALID_SOCKET_NAME;
        Context* context = g_Context.load(std::memory_order_acquire);
        if (!context)
            return RESULT_SOCKET_NOT_FOUND;
        uint64 name_hash = wyHashString64(name);
        WY_MUTEX_SCOPED_LOCK(context->m_Mutex);
        int32 index = FindSocket(context, name_hash);
        if (index < 0)
            return RESULT_SOCKET_NOT_FOUND;
        *out = wyVersionedHandle::Make((uint16)index, context->m_Sockets[index].m_Version);
        return RESULT_OK;
    }

    static void FreePages(MessagePage* page)
    {
        while (page)
        {
            MessagePage* next = page->m_Next;
            wyMemory::AlignedFree(page);
            page = next;
        }
    }

    // Destroys the socket and the messages still queued without dispatching them: their destroy
    // callbacks run here with both locks held. The handle goes stale, and a second delete returns
    // RESULT_SOCKET_NOT_FOUND.
    Result DeleteSocket(HSocket socket)
    {
        CheckVersion(socket);
        Context* context = g_Context.load(std::memory_order_acquire);
        if (!context)
            return RESULT_SOCKET_NOT_FOUND;
        WY_MUTEX_SCOPED_LOCK(context->m_Mutex);
        Socket* s = LookupSocket(context, socket);
        if (!s)
            return RESULT_SOCKET_NOT_FOUND;
        // Kept in a local because ClearSocket zeroes the field, while the mutex must still be
        // unlocked and deleted afterwards.
        wyMutex::Mutex mutex = s->m_Mutex;
        wyMutex::Lock(mutex);

        for (Message* m = s->m_Head; m; )
        {
            Message* next = m->m_Next;
            if (m->m_DestroyCallback)
                m->m_DestroyCallback(m);
            m = next;
        }
        free(s->m_Name);
        // The messages live in these pages, so the pages go only after the callbacks have run.
        FreePages(s->m_FreePages);
        FreePages(s->m_FullPages);
        FreePages(s->m_CurrentPage);
        wyConditionVariable::Delete(s->m_Condition);
        StoreVersion(s, 0);
        ClearSocket(s);
        wyMutex::Unlock(mutex);
        wyMutex::Delete(mutex);

        // Returned last, still under the context lock, so NewSocket cannot pop the slot while it
        // is being cleared.
        context->m_Pool.Push(wyVersionedHandle::Index(socket));
        return RESULT_OK;
    }

    // Returns the socket's own string, not a copy: it lasts until DeleteSocket frees it. A stale
    // handle gives 0.
    const char* GetSocketName(HSocket socket)
    {
        Socket* s = LockSocket(socket);
        if (!s)
            return 0;
        const char* name = s->m_Name;
        wyMutex::Unlock(s->m_Mutex);
        return name;
    }

    bool IsSocketValid(HSocket socket)
    {
        return LookupSocket(g_Context.load(std::memory_order_acquire), socket) != 0;
    }

    bool HasMessages(HSocket socket)
    {
        Socket* s = LockSocket(socket);
        if (!s)
            return false;
        bool has = s->m_Head != 0;
        wyMutex::Unlock(s->m_Mutex);
        return has;
    }

    void ResetURL(URL& url)
    {
        memset(&url, 0, sizeof(url));
    }

    uint32 MessageSpace(uint32 data_size)
    {
        // Computed in 64 bits and capped at 0xffffffff, so a payload near 4 GB does not wrap to a
        // small size. A 10-byte payload takes the header plus 16 bytes.
        uint64 size = (uint64)sizeof(Message) + data_size;
        size = (size + 15) & ~(uint64)15;
        return size > 0xffffffffull ? 0xffffffffu : (uint32)size;
    }

    // One bound serves all sockets and applies from the next post on; 0 restores the default.
    void SetMaxQueuedBytes(uint32 bytes)
    {
        g_MaxQueuedBytes.store(bytes ? bytes : DEFAULT_MAX_QUEUED_BYTES, std::memory_order_relaxed);
    }

    uint32 GetMaxQueuedBytes()
    {
        return g_MaxQueuedBytes.load(std::memory_order_relaxed);
    }

    // Changes only where later pages come from. FreePages uses wyMemory::AlignedFree for all
    // pages, so an allocator must return blocks which that call can free.
    void SetPageAllocator(PageAllocator allocator)
    {
        g_PageAllocator.store(allocator ? allocator : HeapPage);
    }

    // Room for a message of size bytes (header, payload, rounding) in the
    // socket's current page, or 0 when a new page is needed and none can be
    // allocated (the socket is then unchanged); the caller holds the socket lock.
    static Message* AllocateMessage(Socket* s, uint64 size)
    {
        WY_ASSERT(size <= WY_MESSAGE_PAGE_SIZE);
        MessagePage* page = s->m_CurrentPage;
        // With 64 bytes left and 80 needed, the page is changed and the 64 bytes stay unused. A
        // null page means that nothing has been placed yet.
        if (!page || WY_MESSAGE_PAGE_SIZE - page->m_Used < size)
        {
            MessagePage* fresh = s->m_FreePages;
            if (fresh)
                s->m_FreePages = fresh->m_Next;
            else
                fresh = (MessagePage*)g_PageAllocator.load()((uint32)sizeof(MessagePage));
            // Checked before the current page is moved, which is what leaves the socket unchanged
            // on failure.
            if (!fresh)
                return 0;
            if (page)
            {
                page->m_Next = s->m_FullPages;
                s->m_FullPages = page;
            }
            page = fresh;
            // A recycled page still carries the count of its last use.
            page->m_Used = 0;
            page->m_Next = 0;
            s->m_CurrentPage = page;
        }
        Message* message = (Message*)(page->m_Data + page->m_Used);
        page->m_Used += (uint32)size;
        return message;
    }

    // Copies a message into the receiver's queue and wakes a waiting dispatch. The caller may
    // reuse data after the call, and data is not read when data_size is 0. On a refusal nothing is
    // queued and destroy is not called, so whatever it would release stays with the caller.
    Result Post(const URL* sender, const URL* receiver, uint64 message_id, uintptr user_data,
                uintptr descriptor, const void* data, uint32 data_size, MessageDestroyCallback destroy)
    {
        static const uint32 messages_hash = wyHashBufferNoReverse32("Messages", 8);
        wyProfile::AddCounterHash("Messages", messages_hash, 1);
        WY_PROFILE("Message", "Post");
        if (!receiver)
            return RESULT_SOCKET_NOT_FOUND;
        Socket* s = LockSocket(receiver->m_Socket);
        if (!s)
            return RESULT_SOCKET_NOT_FOUND;

        // Kept in 64 bits, as is the sum with m_QueuedBytes below, so neither can wrap and slip
        // under the bound.
        uint64 size = ((uint64)sizeof(Message) + data_size + 15) & ~(uint64)15;
        const uint32 bound = g_MaxQueuedBytes.load(std::memory_order_relaxed);
        Message* m = 0;
        Result refused = RESULT_OK;
        if ((uint64)s->m_QueuedBytes + size > bound)
            refused = RESULT_SOCKET_FULL;
        else if (!(m = AllocateMessage(s, size)))
            refused = RESULT_OUT_OF_MEMORY;
        if (refused != RESULT_OK)
        {
            // Only the first refusal of a streak is logged: after refuse, refuse, accept, refuse,
            // the first and the last refusal write a line.
            const bool first = !s->m_Refusing;
            s->m_Refusing = true;
            const uint32 queued = s->m_QueuedBytes;
            // The name is copied: the lock goes before the log line is written.
            char name[MAX_SOCKET_NAME_LENGTH + 1];
            strncpy(name, s->m_Name, sizeof(name) - 1);
            name[sizeof(name) - 1] = 0;
            wyMutex::Unlock(s->m_Mutex);
            if (first && !t_LoggingRefusal)
            {
                t_LoggingRefusal = true;
                if (refused == RESULT_SOCKET_FULL)
                    wyLogError("The message socket '%s' holds %u bytes of messages, its bound of %u bytes; "
                               "posts to it are refused until it is dispatched.", name, queued, bound);
                else
                    wyLogError("Out of memory for a message to socket '%s'; posts to it are refused.", name);
                t_LoggingRefusal = false;
            }
            return refused;
        }
        s->m_Refusing = false;
        s->m_QueuedBytes += (uint32)size;
        if (sender)
            m->m_Sender = *sender;
        else
            ResetURL(m->m_Sender);
        m->m_Receiver = *receiver;
        m->m_Id = message_id;
        m->m_UserData = user_data;
        m->m_Descriptor = descriptor;
        m->m_DataSize = data_size;
        m->m_Next = 0;
        m->m_DestroyCallback = destroy;
        if (data_size)
            memcpy(m->m_Data, data, data_size);

        if (s->m_Tail)
            s->m_Tail->m_Next = m;
        else
            s->m_Head = m;
        s->m_Tail = m;
        wyConditionVariable::Signal(s->m_Condition);
        wyMutex::Unlock(s->m_Mutex);
        return RESULT_OK;
    }

    static void NoDispatch(Message*, void*) {}

    // Handles the messages queued at the time of the call and returns their number. Messages
    // posted by the callbacks wait for the next dispatch, so a callback that posts to its own
    // socket cannot keep this loop running.
    static uint32 InternalDispatch(HSocket socket, DispatchCallback callback, void* user_ptr, bool blocking)
    {
        Socket* s = LockSocket(socket);
        if (!s)
            return 0;
        if (!s->m_Head)
        {
            if (!blocking)
            {
                wyMutex::Unlock(s->m_Mutex);
                return 0;
            }
            // Wait gives up the socket lock while it sleeps, so that Post can get in, and holds it
            // again on return.
            wyConditionVariable::Wait(s->m_Condition, s->m_Mutex);
        }

        Message* m = s->m_Head;
        // The current page stays with the socket: its m_Used is not reset, so a post during the
        // callbacks lands behind the messages being read.
        MessagePage* full = s->m_FullPages;
        s->m_Head = 0;
        s->m_Tail = 0;
        s->m_FullPages = 0;
        // Detached messages stop counting at once, so the callbacks can post up to the full bound
        // again.
        s->m_QueuedBytes = 0;
        wyMutex::Unlock(s->m_Mutex);

        // One sample per dispatch, named after the socket; the name is pooled
        // by the profiler because the socket may be deleted before the frame
        // is read.
        static std::atomic<wyProfile::Scope*> dispatch_scope(nullptr);
        const char* sample_name = wyProfile::IsInitialized() ? wyProfile::Internalize(s->m_Name) : "";
        wyProfile::ProfileScope dispatch_sample(&dispatch_scope, "Message", sample_name);

        // Callbacks run with no lock held: they may post, also to this socket.
        uint32 count = 0;
        while (m)
        {
            Message* next = m->m_Next;
            callback(m, user_ptr);
            if (m->m_DestroyCallback)
                m->m_DestroyCallback(m);
            ++count;
            m = next;
        }

        if (full)
        {
            // The list is spliced in whole, so its last page is needed. This comes after the loop
            // because the pages hold the messages being walked.
            MessagePage* last = full;
            while (last->m_Next)
                last = last->m_Next;
            wyMutex::Lock(s->m_Mutex);
            last->m_Next = s->m_FreePages;
            s->m_FreePages = full;
            wyMutex::Unlock(s->m_Mutex);
        }
        return count;
    }

    uint32 Dispatch(HSocket socket, DispatchCallback callback, void* user_ptr)
    {
        return InternalDispatch(socket, callback, user_ptr, false);
    }

    uint32 DispatchBlocking(HSocket socket, DispatchCallback callback, void* user_ptr)
    {
        return InternalDispatch(socket, callback, user_ptr, true);
    }

    // Drops the queued messages unseen; their destroy callbacks still run.
    uint32 Consume(HSocket socket)
    {
        return InternalDispatch(socket, NoDispatch, 0, false);
    }

    // Splits 'socket:path#fragment' into pointers into text with sizes; nothing is copied or
    // terminated, so text must outlive out. For 'main:/go#sprite' the sizes are 4, 3 and 6. A null
    // text succeeds with all fields zero, and a malformed one also leaves them zero.
    Result ParseURL(const char* text, StringURL* out)
    {
        memset(out, 0, sizeof(*out));
        if (!text)
            return RESULT_OK;
        const char* colon = strchr(text, ':');
        const char* hash = strchr(text, '#');
        // Refuses a second '#' and a '#' before the ':', as in 'a#b:c'.
        if (hash && (strchr(hash + 1, '#') || (colon && hash < colon)))
            return RESULT_MALFORMED_URL;
        if (colon && strchr(colon + 1, ':'))
            return RESULT_MALFORMED_URL;
        if (colon && (size_t)(colon - text) > MAX_SOCKET_NAME_LENGTH)
            return RESULT_MALFORMED_URL;

        const char* path = text;
        // Without a colon m_Socket stays null and the path starts the text; with a leading colon
        // m_Socket is set and its size is 0.
        if (colon)
        {
            out->m_Socket = text;
            out->m_SocketSize = (uint32)(colon - text);
            path = colon + 1;
        }
        out->m_Path = path;
        if (hash)
        {
            out->m_PathSize = (uint32)(hash - path);
            out->m_Fragment = hash + 1;
            out->m_FragmentSize = (uint32)strlen(hash + 1);
        }
        else
        {
            out->m_PathSize = (uint32)strlen(path);
        }
        return RESULT_OK;
    }

    // Counts by walking the lists. Pages that a running dispatch has detached are in none of them
    // and are missed until it returns them.
    uint32 GetSocketPageCount(HSocket socket)
    {
        Socket* s = LockSocket(socket);
        if (!s)
            return 0;
        uint32 count = s->m_CurrentPage ? 1 : 0;
        for (MessagePage* p = s->m_FullPages; p; p = p->m_Next)
            ++count;
        for (MessagePage* p = s->m_FreePages; p; p = p->m_Next)
            ++count;
        wyMutex::Unlock(s->m_Mutex);
        return count;
    }

    uint32 GetQueuedBytes(HSocket socket)
    {
        Socket* s = LockSocket(socket);
        if (!s)
            return 0;
        uint32 bytes = s->m_QueuedBytes;
        wyMutex::Unlock(s->m_Mutex);
        return bytes;
    }

    bool HasContext()
    {
        return g_Context.load(std::memory_order_acquire) != 0;
    }
}
