/*
 * Interns texts: Add hashes a text and returns the copy already stored under that hash, or appends
 * it to the newest page and records it in the table. Stored copies never move, because a full page
 * stays linked behind its successor, so the returned pointers hold until Delete frees the pages.
 */
#include <stdlib.h>
#include <string.h>
#include "wylib/hash.h"
#include "wylib/stringpool.h"
#include "wylib/base/stringpool_private.h"
#include "wylib/wyassert.h"

namespace wyStringPool
{
    static const char EMPTY[] = "";

    static Page* NewPage(Page* prev)
    {
        Page* page = (Page*)malloc(sizeof(Page));
        WY_ASSERT(page != 0);
        page->m_Used = 0;
        page->m_Prev = prev;
        return page;
    }

    Pool* New()
    {
        Pool* pool = new Pool;
        pool->m_Head = NewPage(0);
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

    const char* Add(Pool* pool, const char* text)
    {
        if (text[0] == 0)
            return EMPTY;
        uint32 length = (uint32)strlen(text);
        uint64 h = wyHashBuffer64(text, length);
        uint32 n = length + 1;
        // Text and terminator must share one page, so 4095 bytes is the longest text.
        WY_ASSERT(n <= PAGE_SIZE);

        const char** found = pool->m_Table.Get(h);
        if (found)
            return *found;

        // The rest of a page too small for the text stays empty for good.
        if (PAGE_SIZE - pool->m_Head->m_Used < n)
            pool->m_Head = NewPage(pool->m_Head);
        Page* page = pool->m_Head;
        char* copy = page->m_Data + page->m_Used;
        memcpy(copy, text, n);
        page->m_Used += n;

        wyHashTable64<const char*>& table = pool->m_Table;
        if (table.Full())
        {
            uint32 count = table.Size();
            // The first value is two thirds of the second: a count of 1000 gives 1008 and 1512.
            table.SetCapacity((count * 2 + 1024) / 3, count + 512);
        }
        table.Put(h, copy);
        return copy;
    }
}
