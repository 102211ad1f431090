/*
 * Moves an array's storage to a malloc block of another capacity, keeping as many leading elements
 * as fit and rewriting the caller's three pointers, so element addresses taken before a change go
 * stale.
 */
#include <stdlib.h>
#include <string.h>
#include "wylib/array.h"

namespace wyArrayUtil
{
    void SetCapacity(uint32 capacity, uint32 element_size, uintptr* first, uintptr* back, uintptr* end)
    {
        uint32 old_capacity = (uint32)((*back - *first) / element_size);
        if (capacity == old_capacity)
            return;
        uint32 old_size = (uint32)((*end - *first) / element_size);
        uintptr new_first = 0;
        uint32 keep = old_size < capacity ? old_size : capacity;
        if (capacity > 0)
        {
            new_first = (uintptr)malloc((size_t)capacity * element_size);
            WY_ASSERT(new_first != 0);
            // Elements move as raw bytes; no constructor or destructor runs.
            if (keep)
                memcpy((void*)new_first, (const void*)*first, (size_t)keep * element_size);
        }
        if (old_capacity > 0)
            free((void*)*first);
        *first = new_first;
        *end = new_first + (uintptr)keep * element_size;
        *back = new_first + (uintptr)capacity * element_size;
    }
}
