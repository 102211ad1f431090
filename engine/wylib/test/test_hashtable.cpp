/*
 * Checks the chained hash table through its calls and through fields such as m_FreeEntries and
 * m_InitialEntries, so the tests pin the storage layout as well as the results. Each test builds
 * its own table and sizes it with SetCapacity, unless an empty table or caller storage is the
 * subject. Iteration order is compared exactly by copying the pairs out through Contents.
 */
#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include <wylib/hashtable.h>

namespace
{
    typedef std::vector<std::pair<uint32, int>> Pairs;

    void Collect(Pairs* out, const uint32* key, int* value)
    {
        out->push_back(std::make_pair(*key, *value));
    }

    // Iterate passes p to Collect as context, so the pairs land in the order visited and comparing
    // two results compares order too.
    Pairs Contents(wyHashTable32<int>& t)
    {
        Pairs p;
        t.Iterate(Collect, &p);
        return p;
    }
}

TEST(wyHashTable, EmptyTable)
{
    wyHashTable64<int> t;
    EXPECT_EQ(nullptr, t.Get(1));
    EXPECT_EQ(0u, t.Capacity());
    EXPECT_TRUE(t.Full());
    EXPECT_EQ(0xffffffffu, t.m_FreeEntries);
}

TEST(wyHashTable, PutGetOverwriteErase)
{
    wyHashTable64<int> t;
    t.SetCapacity(7, 4);
    t.Put(1, 10);
    t.Put(0x100000000ull + 1, 20); // differs from 1 only above 32 bits
    EXPECT_EQ(10, *t.Get(1));
    EXPECT_EQ(20, *t.Get(0x100000000ull + 1));
    t.Put(1, 11);
    EXPECT_EQ(11, *t.Get(1));
    EXPECT_EQ(2u, t.Size());
    t.Erase(1);
    EXPECT_EQ(nullptr, t.Get(1));
    EXPECT_EQ(1u, t.Size());
    t.Clear();
    EXPECT_EQ(0u, t.Size());
    EXPECT_EQ(4u, t.Capacity());
    EXPECT_EQ(nullptr, t.Get(0x100000000ull + 1));
}

TEST(wyHashTable, CollidingKeysIterateInInsertionOrder)
{
    wyHashTable32<int> t;
    t.SetCapacity(4, 8);
    // 9, 1, 5 share bucket 1; 2 sits alone in bucket 2.
    t.Put(9, 90);
    t.Put(2, 20);
    t.Put(1, 10);
    t.Put(5, 50);
    // Buckets are walked from low to high and each chain from its oldest key, so 2 comes last
    // although it was put second.
    Pairs expected = {{9, 90}, {1, 10}, {5, 50}, {2, 20}};
    EXPECT_EQ(expected, Contents(t));

    // Erasing the middle of a chain keeps the others in order.
    t.Erase(1);
    expected = {{9, 90}, {5, 50}, {2, 20}};
    EXPECT_EQ(expected, Contents(t));
}

TEST(wyHashTable, ErasedEntriesReusedOnlyAfterNeverUsed)
{
    wyHashTable32<int> t;
    t.SetCapacity(3, 3);
    t.Put(1, 1);
    t.Erase(1); // entry 0 goes on the free list
    t.Put(2, 2);
    // The address of the value tells which entry was used: index 1 is the next never-used one,
    // taken while erased entry 0 was waiting.
    EXPECT_EQ(&t.m_InitialEntries[1].m_Value, t.Get(2));
    t.Put(3, 3);
    EXPECT_EQ(&t.m_InitialEntries[2].m_Value, t.Get(3));
    t.Put(4, 4); // never-used entries are gone: the erased one comes back
    EXPECT_EQ(&t.m_InitialEntries[0].m_Value, t.Get(4));
    EXPECT_TRUE(t.Full());
}

TEST(wyHashTable, SetCapacityKeepsEveryKeyAndValue)
{
    wyHashTable32<int> t;
    t.SetCapacity(5, 20);
    for (uint32 k = 0; k < 20; ++k)
        t.Put(k * 7, (int)k);
    for (uint32 k = 0; k < 20; k += 3)
        t.Erase(k * 7);
    uint32 size = t.Size();

    t.SetCapacity(11, 40);
    EXPECT_EQ(size, t.Size());
    EXPECT_EQ(40u, t.Capacity());
    for (uint32 k = 0; k < 20; ++k)
    {
        if (k % 3 == 0)
            EXPECT_EQ(nullptr, t.Get(k * 7));
        else
            EXPECT_EQ((int)k, *t.Get(k * 7));
    }
    // Entries lie densely after a rebuild and the free list is empty.
    EXPECT_EQ(0xffffffffu, t.m_FreeEntries);
    EXPECT_EQ(t.m_InitialEntries + size, t.m_InitialEntriesNextFree);

    // Rebuilding with unchanged sizes keeps chain order.
    Pairs before = Contents(t);
    t.SetCapacity(11, 40);
    EXPECT_EQ(before, Contents(t));
}

struct PairKey
{
    uint32 a, b;
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
    // Turns the record into a number for the hash: {1, 2} gives 1 ^ 62 = 63. Equal keys must give
    // equal numbers, or Get would search the wrong chain.
    operator uint32() const { return a ^ (b * 31); }
};

TEST(wyHashTable, RecordKeysAndCallerStorage)
{
    typedef wyHashTable<PairKey, int> Table;
    alignas(8) uint8 storage[256];
    ASSERT_LE(Table::BufferSize(3, 6), sizeof(storage));
    {
        Table t(storage, 3, 6);
        EXPECT_EQ(6u, t.Capacity());
        t.Put(PairKey{1, 2}, 12);
        t.Put(PairKey{2, 1}, 21);
        EXPECT_EQ(12, *t.Get(PairKey{1, 2}));
        EXPECT_EQ(21, *t.Get(PairKey{2, 1}));
        EXPECT_EQ(nullptr, t.Get(PairKey{3, 3}));
        EXPECT_DEATH(t.SetCapacity(3, 8), "user-allocated");
    } // destructor frees nothing (ASan would catch a free of stack storage)
}

TEST(wyHashTableDeathTest, ContractViolations)
{
    wyHashTable32<int> never;
    // EXPECT_DEATH runs its statement in a child process, so the table here stays as it was.
    EXPECT_DEATH(never.Put(1, 1), "!Full\\(\\)");
    EXPECT_DEATH(never.Erase(1), "m_HashTableSize != 0");

    wyHashTable32<int> t;
    t.SetCapacity(2, 1);
    t.Put(1, 1);
    EXPECT_DEATH(t.Put(1, 2), "!Full\\(\\)"); // overwriting in a full table
    EXPECT_DEATH(t.Erase(2), "entry_ptr != 0xffffffff");
    // Key 2 above falls in empty bucket 0 and fails at once; key 3 shares bucket 1 with key 1 and
    // fails after the chain is walked.
    EXPECT_DEATH(t.Erase(3), "Key not found \\(erase\\)");
    EXPECT_DEATH(t.SetCapacity(0, 4), "table_size > 0");
    EXPECT_DEATH(t.SetCapacity(2, 0), "capacity >= Capacity\\(\\)");
}
