// wyIndexPool: a stack of free slot indices (wyIndexPool16, wyIndexPool32).
//
// A fresh pool hands out 0, 1, 2, ...; an index given back is the next one
// handed out (last in, first out). Popping an empty pool is a contract
// violation: owners test Remaining() first. Allocates only in SetCapacity.
#ifndef WY_INDEX_POOL_H
#define WY_INDEX_POOL_H

#include <stdlib.h>
#include <string.h>
#include "wylib/shared_types.h"
#include "wylib/wyassert.h"

template <typename T>
class wyIndexPool
{
public:
    wyIndexPool() : m_Pool(0), m_Capacity(0), m_Size(0) {}
    ~wyIndexPool() { free(m_Pool); }

    // Grows the pool; the new positions hold their own position numbers.
    void SetCapacity(T capacity)
    {
        WY_ASSERT(capacity >= m_Capacity);
        T* pool = (T*)malloc(sizeof(T) * (capacity ? capacity : 1));
        WY_ASSERT(pool != 0);
        if (m_Pool && m_Capacity)
            memcpy(pool, m_Pool, sizeof(T) * m_Capacity);
        for (uint64 i = m_Capacity; i < (uint64)capacity; ++i)
            pool[i] = (T)i;
        free(m_Pool);
        m_Pool = pool;
        m_Capacity = capacity;
    }

    T Pop()
    {
        WY_ASSERT(m_Pool);
        WY_ASSERT(m_Size < m_Capacity);
        return m_Pool[m_Size++];
    }

    void Push(T index)
    {
        WY_ASSERT(m_Pool);
        WY_ASSERT(m_Size != 0 && m_Size <= m_Capacity);
        m_Pool[--m_Size] = index;
    }

    T Remaining() const { return (T)(m_Capacity - m_Size); }
    T Size() const { return m_Size; }
    T Capacity() const { return m_Capacity; }

    T* m_Pool;
    T m_Capacity;
    T m_Size;

private:
    wyIndexPool(const wyIndexPool<T>&);
    wyIndexPool& operator=(const wyIndexPool<T>&);
};

typedef wyIndexPool<uint16> wyIndexPool16;
typedef wyIndexPool<uint32> wyIndexPool32;

#endif
