// The string pool's record, for its own tests.
#ifndef WY_STRINGPOOL_PRIVATE_H
#define WY_STRINGPOOL_PRIVATE_H

#include "wylib/hashtable.h"
#include "wylib/stringpool.h"

namespace wyStringPool
{
    static const uint32 PAGE_SIZE = 4096;

    struct Page
    {
        char m_Data[PAGE_SIZE];
        uint32 m_Used;  // bytes of m_Data in use
        Page* m_Prev;   // older page, or NULL
    };

    struct Pool
    {
        wyHashTable64<const char*> m_Table; // text hash -> pooled copy
        Page* m_Head;                       // newest page
    };
}

#endif
