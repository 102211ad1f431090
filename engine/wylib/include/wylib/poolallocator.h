// wyPoolAllocator: a bump allocator over fixed-size pages for many small
// texts that are all released together.
//
// Allocations are packed byte after byte without alignment; a request larger
// than the page size is a contract violation. Nothing is freed before
// Delete. No locks: the owner serialises access.
#ifndef WY_POOLALLOCATOR_H
#define WY_POOLALLOCATOR_H

#include "wylib/shared_types.h"

namespace wyPoolAllocator
{
    struct Pool;

    // A pool with one empty page of page_size bytes.
    Pool* New(uint32 page_size);
    // Frees every page and the pool.
    void Delete(Pool* pool);
    // size bytes (size <= the page size), unaligned, valid until Delete.
    void* Alloc(Pool* pool, uint32 size);
    // A copy of text with its NUL (strlen(text) < the page size).
    char* Duplicate(Pool* pool, const char* text);
}

#endif
