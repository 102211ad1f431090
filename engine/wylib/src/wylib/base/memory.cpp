/*
 * Hands out aligned heap blocks through posix_memalign and turns its error numbers into Result
 * values. On failure *out stays untouched; a block goes back through AlignedFree.
 */
#include <errno.h>
#include <stdlib.h>
#include "wylib/memory.h"

namespace wyMemory
{
    Result AlignedMalloc(void** out, uint32 alignment, uint32 size)
    {
        if (alignment == 0 || (alignment & 1) != 0)
            return RESULT_INVAL;
        void* block = 0;
        int ret = posix_memalign(&block, alignment, size);
        if (ret == EINVAL)
            return RESULT_INVAL;
        if (ret == ENOMEM)
            return RESULT_NOMEM;
        if (ret != 0)
            return RESULT_INVAL;
        *out = block;
        return RESULT_OK;
    }

    void AlignedFree(void* block)
    {
        free(block);
    }
}
