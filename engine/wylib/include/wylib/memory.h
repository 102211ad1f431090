// wyMemory: aligned allocation with result codes. Any thread.
#ifndef WY_MEMORY_H
#define WY_MEMORY_H

#include "wylib/shared_types.h"

namespace wyMemory
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVAL = -1,
        RESULT_NOMEM = -2,
    };

    // Allocates size bytes aligned to alignment into *out. Alignment 0 or odd,
    // or one the platform refuses, gives RESULT_INVAL (out untouched);
    // exhausted memory gives RESULT_NOMEM.
    Result AlignedMalloc(void** out, uint32 alignment, uint32 size);
    // Releases a block from AlignedMalloc.
    void AlignedFree(void* block);
}

#endif
