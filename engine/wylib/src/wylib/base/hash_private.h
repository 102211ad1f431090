// Internals of the hash module that its tests look at.
#ifndef WY_HASH_PRIVATE_H
#define WY_HASH_PRIVATE_H

#include "wylib/hashtable.h"
#include "wylib/shared_types.h"

// One remembered text: a heap copy with a terminating NUL.
struct wyReverseHashEntry
{
    char* m_Text;
    uint32 m_Length; // without the NUL
};

// An intermediate state of an incremental 32-bit hash.
struct wyHashIncrementalStateKey32
{
    uint32 m_Hash;
    uint32 m_Tail;
    bool operator==(const wyHashIncrementalStateKey32& o) const { return m_Hash == o.m_Hash && m_Tail == o.m_Tail; }
    // Bucket selection counts the key as (hash << 32) | tail.
    operator uint64() const { return ((uint64)m_Hash << 32) | m_Tail; }
};

// An intermediate state of an incremental 64-bit hash.
struct wyHashIncrementalStateKey64
{
    uint64 m_Hash;
    uint64 m_Tail;
    bool operator==(const wyHashIncrementalStateKey64& o) const { return m_Hash == o.m_Hash && m_Tail == o.m_Tail; }
    // Bucket selection counts the key as hash + tail (mod 2^64).
    operator uint64() const { return m_Hash + m_Tail; }
};

namespace wyHashPrivate
{
    // Bucket counts and entry capacities of the four reverse tables.
    struct TableSizes
    {
        uint32 m_Buckets[4];
        uint32 m_Capacity[4];
        uint32 m_Count[4];
    };
    enum { TABLE_32 = 0, TABLE_64 = 1, TABLE_STATE_32 = 2, TABLE_STATE_64 = 3 };

    // Reads the tables' sizes under the module's mutex.
    void GetTableSizes(TableSizes* sizes);
}

#endif
