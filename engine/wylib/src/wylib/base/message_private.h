// Internals of wyMessage, visible to its tests.
#ifndef WY_MESSAGE_PRIVATE_H
#define WY_MESSAGE_PRIVATE_H

#include "wylib/message.h"

namespace wyMessage
{
    // Bytes a message of data_size payload bytes takes in its page.
    uint32 MessageSpace(uint32 data_size);
    // Pages a live socket holds (current, full and free), 0 for a stale handle.
    uint32 GetSocketPageCount(HSocket socket);
    // True once the first NewSocket has created the process-wide context.
    bool HasContext();
    // Where message pages come from: size bytes, 16-byte aligned, or 0 when
    // there is no memory; 0 restores the heap. For tests of a failing heap.
    typedef void* (*PageAllocator)(uint32 size);
    void SetPageAllocator(PageAllocator allocator);
    // Bytes of undispatched messages a live socket holds, 0 for a stale handle.
    uint32 GetQueuedBytes(HSocket socket);
}

#endif
