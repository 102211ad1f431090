/*
 * Wraps POSIX threads and thread-local slots, asserting that the calls succeed. New passes the
 * entry function, name and argument to the new thread in a heap record; ThreadStartProxy runs
 * there, names the thread, calls the entry and frees the record.
 */
#include <stdlib.h>
#include <string.h>
#include <limits.h>
#include <unistd.h>
#include "wylib/thread.h"
#include "wylib/wyassert.h"

namespace wyThread
{
    struct ThreadStartRecord
    {
        ThreadStart m_Start;
        // Only the pointer is kept, so the name must stay valid until the new thread has run
        // SetName.
        const char* m_Name;
        void* m_Arg;
    };

    uint32 PlatformStackSize(uint32 stack_size)
    {
        long page = sysconf(_SC_PAGESIZE);
        if (page <= 0)
            page = 4096;
        uint32 size = stack_size > 8192 ? stack_size : 8192;
        // Rounds up to whole pages, and an exact multiple still gains one: with 4096-byte pages,
        // 10000 and 8192 both give 12288.
        return (uint32)page * (size / (uint32)page + 1);
    }

    void SetName(const char* name)
    {
        // The kernel refuses names longer than 15 characters.
        char cut[16];
        strncpy(cut, name, sizeof(cut) - 1);
        // strncpy writes no terminator when the name fills the space it is given.
        cut[sizeof(cut) - 1] = 0;
        int ret = pthread_setname_np(pthread_self(), cut);
        WY_ASSERT(ret == 0);
    }

    static void* ThreadStartProxy(void* arg)
    {
        ThreadStartRecord* record = (ThreadStartRecord*)arg;
        SetName(record->m_Name);
        record->m_Start(record->m_Arg);
        free(record);
        return 0;
    }

    Thread New(ThreadStart entry, uint32 stack_size, void* arg, const char* name)
    {
        pthread_attr_t attr;
        int ret = pthread_attr_init(&attr);
        WY_ASSERT(ret == 0);
        // Linux refuses stacks below PTHREAD_STACK_MIN (16 KiB on x86_64),
        // which small requests would otherwise ask for.
        size_t platform_size = PlatformStackSize(stack_size);
        if (platform_size < (size_t)PTHREAD_STACK_MIN)
            platform_size = (size_t)PTHREAD_STACK_MIN;
        ret = pthread_attr_setstacksize(&attr, platform_size);
        WY_ASSERT(ret == 0);

        // On the heap because New may return before the new thread reads it; from pthread_create
        // on, that thread owns it.
        ThreadStartRecord* record = (ThreadStartRecord*)malloc(sizeof(ThreadStartRecord));
        WY_ASSERT(record != 0);
        record->m_Start = entry;
        record->m_Name = name;
        record->m_Arg = arg;

        pthread_t thread;
        ret = pthread_create(&thread, &attr, ThreadStartProxy, record);
        WY_ASSERT(ret == 0);
        ret = pthread_attr_destroy(&attr);
        WY_ASSERT(ret == 0);
        return thread;
    }

    void Join(Thread thread)
    {
        int ret = pthread_join(thread, 0);
        WY_ASSERT(ret == 0);
    }

    TlsKey AllocTls()
    {
        pthread_key_t key;
        // No destructor is registered, so a value still set when a thread ends is not freed by the
        // key.
        int ret = pthread_key_create(&key, 0);
        WY_ASSERT(ret == 0);
        return key;
    }

    void FreeTls(TlsKey key)
    {
        int ret = pthread_key_delete(key);
        WY_ASSERT(ret == 0);
    }

    void SetTlsValue(TlsKey key, void* value)
    {
        int ret = pthread_setspecific(key, value);
        WY_ASSERT(ret == 0);
    }

    void* GetTlsValue(TlsKey key)
    {
        // Null in a thread that has not set a value for this key.
        return pthread_getspecific(key);
    }
}
