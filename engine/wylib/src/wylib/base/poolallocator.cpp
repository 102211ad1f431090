/*
 * Serves small allocations from a chain of equally sized pages, newest first, and frees them only
 * all together in Delete. Alloc moves an offset through the head page, and Duplicate uses it to
 * copy strings.
 */
#include <stdlib.h>
#include <string.h>
#include "wylib/poolallocator.h"
#include "wylib/base/poolallocator_private.h"
#include "wylib/wyassert.h"

namespace wyPoolAllocator
{
    static Page* NewPage(Page* prev, uint32 page_size)
    {
        Page* page = (Page*)malloc(sizeof(Page) + page_size);
        WY_ASSERT(page != 0);
        page->m_Used = 0;
        page->m_Prev = prev;
        return page;
    }

    Pool* New(uint32 page_size)
    {
        Pool* pool = new Pool;
        pool->m_PageSize = page_size;
        pool->m_Head = NewPage(0, page_size);
        return pool;
    }

    void Delete(Pool* pool)
    {
        Page* page = pool->m_Head;
        while (page)
        {
            Page* prev = page->m_Prev;
            free(page);
            page = prev;
        }
        delete pool;
    }

    void* Alloc(Pool* pool, uint32 size)
    {
        WY_ASSERT(size <= pool->m_PageSize);
        // With a page size of 100, 90 used and 20 asked, a new page becomes the head; the 10 bytes
        // left over are not used again. Older pages stay linked through m_Prev so that Delete
        // finds them.
        if (pool->m_PageSize - pool->m_Head->m_Used < size)
            pool->m_Head = NewPage(pool->m_Head, pool->m_PageSize);
        Page* page = pool->m_Head;
        void* p = page->Data() + page->m_Used;
        page->m_Used += size;
        return p;
    }

    char* Duplicate(Pool* pool, const char* text)
    {
        size_t size = strlen(text) + 1;
        // Checked before narrowing, so a huge text never wraps the 32-bit size.
        WY_ASSERT(size <= pool->m_PageSize);
        char* copy = (char*)Alloc(pool, (uint32)size);
        memcpy(copy, text, size);
        return copy;
    }
}
