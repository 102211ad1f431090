// wyHashTable: chained hash table with a fixed bucket count and a fixed entry
// capacity.
//
// The table never grows by itself: Put on a full table is a contract
// violation, also when the key is already present. Owners test Full() and
// grow with SetCapacity, which rebuilds the table. New entries are appended at
// the tail of their bucket's chain; erased entries go on a free list that is
// used only once the never-used entries run out. A table may be placed over
// caller storage: its capacity is then fixed and it frees nothing. No locks.
// Keys: unsigned integers of 32, 64 or pointer width, or small records with
// == and a conversion to an unsigned integer. Values are moved as raw bytes.
#ifndef WY_HASHTABLE_H
#define WY_HASHTABLE_H

#include <stdlib.h>
#include <string.h>
#include "wylib/shared_types.h"
#include "wylib/wyassert.h"

template <typename KEY, typename T>
class wyHashTable
{
public:
    struct Entry
    {
        KEY m_Key;
        T m_Value;
        uint32 m_Next;
    };

    static const uint32 INVALID_INDEX = 0xffffffff;

    wyHashTable() { Initialize(); }

    // Places the table over caller storage of at least
    // BufferSize(table_size, capacity) bytes, aligned for Entry.
    wyHashTable(void* user_allocated, uint32 table_size, uint32 capacity)
    {
        Initialize();
        WY_ASSERT(user_allocated != 0);
        WY_ASSERT(table_size > 0);
        m_HashTableSize = table_size;
        m_HashTable = (uint32*)user_allocated;
        memset(m_HashTable, 0xff, sizeof(uint32) * table_size);
        m_InitialEntries = (Entry*)((uint8*)user_allocated + EntryOffset(table_size));
        m_InitialEntriesNextFree = m_InitialEntries;
        m_InitialEntriesEnd = m_InitialEntries + capacity;
        m_UserAllocated = 1;
    }

    // Bytes of caller storage that a table of table_size buckets and
    // capacity entries needs.
    static uint32 BufferSize(uint32 table_size, uint32 capacity)
    {
        return EntryOffset(table_size) + (uint32)sizeof(Entry) * capacity;
    }

    ~wyHashTable()
    {
        if (!m_UserAllocated)
            FreeStorage();
    }

    void SetCapacity(uint32 table_size, uint32 capacity)
    {
        WY_ASSERT(!m_UserAllocated && "SetCapacity is not allowed for user-allocated hashtables");
        WY_ASSERT(table_size > 0);
        WY_ASSERT(table_size < 0xffffffff);
        WY_ASSERT(capacity < 0xffffffff);
        WY_ASSERT(capacity >= Capacity());

        if (m_InitialEntries == 0)
        {
            m_HashTableSize = table_size;
            m_HashTable = (uint32*)malloc(sizeof(uint32) * table_size);
            WY_ASSERT(m_HashTable != 0);
            memset(m_HashTable, 0xff, sizeof(uint32) * table_size);
            m_InitialEntries = (Entry*)malloc(sizeof(Entry) * (capacity ? capacity : 1));
            WY_ASSERT(m_InitialEntries != 0);
            m_InitialEntriesNextFree = m_InitialEntries;
            m_InitialEntriesEnd = m_InitialEntries + capacity;
            return;
        }

        // Rebuild: walking buckets in order and chains from their heads keeps
        // the chain order of keys that still share a bucket.
        wyHashTable<KEY, T> fresh;
        fresh.SetCapacity(table_size, capacity);
        for (uint32 i = 0; i < m_HashTableSize; ++i)
        {
            uint32 e = m_HashTable[i];
            while (e != INVALID_INDEX)
            {
                Entry* entry = &m_InitialEntries[e];
                fresh.Put(entry->m_Key, entry->m_Value);
                e = entry->m_Next;
            }
        }
        FreeStorage();
        m_HashTable = fresh.m_HashTable;
        m_HashTableSize = fresh.m_HashTableSize;
        m_InitialEntries = fresh.m_InitialEntries;
        m_InitialEntriesNextFree = fresh.m_InitialEntriesNextFree;
        m_InitialEntriesEnd = fresh.m_InitialEntriesEnd;
        m_FreeEntries = fresh.m_FreeEntries;
        m_Count = fresh.m_Count;
        fresh.Initialize();
    }

    void Clear()
    {
        if (m_HashTableSize)
            memset(m_HashTable, 0xff, sizeof(uint32) * m_HashTableSize);
        m_InitialEntriesNextFree = m_InitialEntries;
        m_FreeEntries = INVALID_INDEX;
        m_Count = 0;
    }

    uint32 Size() const { return m_Count; }
    uint32 Capacity() const { return (uint32)(m_InitialEntriesEnd - m_InitialEntries); }
    bool Full() const { return m_Count == Capacity(); }
    bool Empty() const { return m_Count == 0; }

    // Inserts key or overwrites its value.
    void Put(KEY key, const T& value)
    {
        WY_ASSERT(!Full());
        Entry* entry = FindEntry(key);
        if (entry)
        {
            memcpy((void*)&entry->m_Value, (const void*)&value, sizeof(T));
            return;
        }
        uint32 index;
        if (m_InitialEntriesNextFree != m_InitialEntriesEnd)
        {
            index = (uint32)(m_InitialEntriesNextFree - m_InitialEntries);
            ++m_InitialEntriesNextFree;
        }
        else
        {
            WY_ASSERT(m_FreeEntries != 0xffffffff && "No free entries in hashtable");
            index = m_FreeEntries;
            m_FreeEntries = m_InitialEntries[index].m_Next;
        }
        entry = &m_InitialEntries[index];
        memcpy((void*)&entry->m_Key, (const void*)&key, sizeof(KEY));
        memcpy((void*)&entry->m_Value, (const void*)&value, sizeof(T));
        entry->m_Next = INVALID_INDEX;

        uint32 bucket = BucketIndex(key);
        uint32 e = m_HashTable[bucket];
        if (e == INVALID_INDEX)
        {
            m_HashTable[bucket] = index;
        }
        else
        {
            while (m_InitialEntries[e].m_Next != INVALID_INDEX)
                e = m_InitialEntries[e].m_Next;
            m_InitialEntries[e].m_Next = index;
        }
        ++m_Count;
    }

    // The stored value of key, or 0 when absent.
    T* Get(KEY key)
    {
        Entry* entry = FindEntry(key);
        return entry ? &entry->m_Value : 0;
    }

    const T* Get(KEY key) const
    {
        return const_cast<wyHashTable<KEY, T>*>(this)->Get(key);
    }

    // Removes key; a missing key is a contract violation.
    void Erase(KEY key)
    {
        WY_ASSERT(m_HashTableSize != 0);
        uint32 bucket = BucketIndex(key);
        uint32 entry_ptr = m_HashTable[bucket];
        WY_ASSERT(entry_ptr != 0xffffffff);
        uint32 prev = INVALID_INDEX;
        while (entry_ptr != INVALID_INDEX)
        {
            Entry* entry = &m_InitialEntries[entry_ptr];
            if (entry->m_Key == key)
            {
                if (prev == INVALID_INDEX)
                    m_HashTable[bucket] = entry->m_Next;
                else
                    m_InitialEntries[prev].m_Next = entry->m_Next;
                entry->m_Next = m_FreeEntries;
                m_FreeEntries = entry_ptr;
                --m_Count;
                return;
            }
            prev = entry_ptr;
            entry_ptr = entry->m_Next;
        }
        WY_ASSERT(false && "Key not found (erase)");
    }

    // Calls callback(context, &key, &value) for every entry: buckets in
    // index order, each chain from its head.
    template <typename CONTEXT>
    void Iterate(void (*callback)(CONTEXT* context, const KEY* key, T* value), CONTEXT* context)
    {
        for (uint32 i = 0; i < m_HashTableSize; ++i)
        {
            uint32 e = m_HashTable[i];
            while (e != INVALID_INDEX)
            {
                Entry* entry = &m_InitialEntries[e];
                uint32 next = entry->m_Next;
                callback(context, &entry->m_Key, &entry->m_Value);
                e = next;
            }
        }
    }

    uint32* m_HashTable;
    uint32 m_HashTableSize;
    Entry* m_InitialEntries;
    Entry* m_InitialEntriesNextFree;
    Entry* m_InitialEntriesEnd;
    uint32 m_FreeEntries;
    uint32 m_Count;
    uint16 m_UserAllocated : 1;

private:
    wyHashTable(const wyHashTable<KEY, T>&);
    wyHashTable& operator=(const wyHashTable<KEY, T>&);

    void Initialize()
    {
        m_HashTable = 0;
        m_HashTableSize = 0;
        m_InitialEntries = 0;
        m_InitialEntriesNextFree = 0;
        m_InitialEntriesEnd = 0;
        m_FreeEntries = INVALID_INDEX;
        m_Count = 0;
        m_UserAllocated = 0;
    }

    void FreeStorage()
    {
        free(m_HashTable);
        free(m_InitialEntries);
        m_HashTable = 0;
        m_InitialEntries = 0;
    }

    static uint32 EntryOffset(uint32 table_size)
    {
        uint32 a = (uint32)alignof(Entry);
        return ((uint32)sizeof(uint32) * table_size + a - 1) / a * a;
    }

    // The key's width decides the division: 64-bit keys divide in 64 bits.
    uint32 BucketIndex(const KEY& key) const { return (uint32)(key % m_HashTableSize); }

    Entry* FindEntry(const KEY& key)
    {
        if (m_HashTableSize == 0)
            return 0;
        uint32 e = m_HashTable[BucketIndex(key)];
        while (e != INVALID_INDEX)
        {
            Entry* entry = &m_InitialEntries[e];
            if (entry->m_Key == key)
                return entry;
            e = entry->m_Next;
        }
        return 0;
    }
};

template <typename T> using wyHashTable32 = wyHashTable<uint32, T>;
template <typename T> using wyHashTable64 = wyHashTable<uint64, T>;

#endif
