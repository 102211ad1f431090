// wyObjectPool: a dense array of objects addressed through stable logical
// indices.
//
// Live objects lie contiguously (GetRawObjects) so per-frame updates walk one
// array; freeing an object moves the last one into its place while its
// logical index keeps naming it. Allocating from a full pool is a contract
// violation: owners test Full() first. Objects are raw bytes; no constructor
// or destructor runs. Allocates only in SetCapacity.
#ifndef WY_OBJECT_POOL_H
#define WY_OBJECT_POOL_H

#include <string.h>
#include "wylib/array.h"

template <typename T>
class wyObjectPool
{
public:
    struct Entry
    {
        uint32 m_Physical;
        uint32 m_Next;
    };

    wyObjectPool() : m_FirstFree(0xffffffff) {}

    void SetCapacity(uint32 capacity)
    {
        WY_ASSERT(capacity >= m_Objects.Capacity());
        m_Entries.SetCapacity(capacity);
        m_Objects.SetCapacity(capacity);
        m_ToLogical.SetCapacity(capacity);
        m_ToLogical.SetSize(capacity);
    }

    // Places a new object (bytes not cleared) at the end of the dense array
    // and returns its logical index.
    uint32 Alloc()
    {
        uint32 j = m_Objects.Size();
        uint32 index;
        if (m_FirstFree == 0xffffffff)
        {
            index = m_Entries.Size();
            m_Entries.SetSize(index + 1);
        }
        else
        {
            index = m_FirstFree;
            m_FirstFree = m_Entries[index].m_Next;
        }
        Entry* e = &m_Entries[index];
        e->m_Next = 0xffffffff;
        e->m_Physical = j;
        m_Objects.SetSize(j + 1);
        m_ToLogical[j] = index;
        return index;
    }

    // Frees logical index; with clear the object's bytes are zeroed first.
    void Free(uint32 index, bool clear)
    {
        Entry* e = &m_Entries[index];
        uint32 size = m_Objects.Size();
        uint32 last = m_ToLogical[size - 1];
        WY_ASSERT(e->m_Physical < size);
        if (clear)
            memset((void*)&m_Objects[e->m_Physical], 0, sizeof(T));
        m_Entries[last].m_Physical = e->m_Physical;
        m_ToLogical[e->m_Physical] = last;
        m_Objects.EraseSwap(e->m_Physical);
        e->m_Next = m_FirstFree;
        m_FirstFree = index;
    }

    T& Get(uint32 index) { return m_Objects[m_Entries[index].m_Physical]; }
    const T& Get(uint32 index) const { return m_Objects[m_Entries[index].m_Physical]; }

    wyArray<T>& GetRawObjects() { return m_Objects; }
    const wyArray<T>& GetRawObjects() const { return m_Objects; }

    uint32 Size() const { return m_Objects.Size(); }
    uint32 Capacity() const { return m_Objects.Capacity(); }
    bool Full() const { return m_Objects.Size() == m_Objects.Capacity(); }

    wyArray<T> m_Objects;
    wyArray<Entry> m_Entries;
    uint32 m_FirstFree;
    wyArray<uint32> m_ToLogical;
};

#endif
