// The pool allocator's record, for its own tests.
#ifndef WY_POOLALLOCATOR_PRIVATE_H
#define WY_POOLALLOCATOR_PRIVATE_H

#include "wylib/poolallocator.h"

namespace wyPoolAllocator
{
    // One block: this header, then m_PageSize bytes of data.
    struct Page
    {
        uint32 m_Used; // bytes of data in use
        Page* m_Prev;  // older page, or NULL
        char* Data() { return (char*)(this + 1); }
    };

    struct Pool
    {
        Page* m_Head;      // newest page
        uint32 m_PageSize; // data bytes per page
    };
}

#endif
