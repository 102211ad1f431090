/*
 * Checks the hand-out order, growth and assertions of the index pools, and how wyObjectPool keeps
 * its objects packed while the indices held by callers stay valid.
 */
#include <gtest/gtest.h>
#include <wylib/index_pool.h>
#include <wylib/object_pool.h>

TEST(wyIndexPool, HandsOutInOrderAndLifo)
{
    wyIndexPool16 pool;
    pool.SetCapacity(3);
    EXPECT_EQ(0, pool.Pop());
    EXPECT_EQ(1, pool.Pop());
    EXPECT_EQ(2, pool.Pop());
    EXPECT_EQ(0, pool.Remaining());
    pool.Push(1);
    EXPECT_EQ(1, pool.Pop());

    // Growing keeps the handed-out state and adds the new positions.
    pool.Push(0);
    // One position was free, and growing from 3 to 5 adds 3 and 4, so three remain. The returned 0
    // comes out before the new ones.
    pool.SetCapacity(5);
    EXPECT_EQ(3, pool.Remaining());
    EXPECT_EQ(0, pool.Pop());
    EXPECT_EQ(3, pool.Pop());
    EXPECT_EQ(4, pool.Pop());
}

TEST(wyIndexPoolDeathTest, ContractViolations)
{
    wyIndexPool32 none;
    EXPECT_DEATH(none.Pop(), "m_Pool");
    wyIndexPool32 pool;
    pool.SetCapacity(1);
    EXPECT_DEATH(pool.Push(0), "m_Size != 0 && m_Size <= m_Capacity");
    // EXPECT_DEATH runs its statement in a child process, so this pool is still untouched and
    // needs a real Pop to become empty.
    pool.Pop();
    EXPECT_DEATH(pool.Pop(), "m_Size < m_Capacity");
    EXPECT_DEATH(pool.SetCapacity(0), "capacity >= m_Capacity");
}

TEST(wyObjectPool, FreeMovesLastIntoGapKeepingLogicalIndex)
{
    wyObjectPool<int> pool;
    pool.SetCapacity(4);
    uint32 a = pool.Alloc(); pool.Get(a) = 100;
    uint32 b = pool.Alloc(); pool.Get(b) = 200;
    uint32 c = pool.Alloc(); pool.Get(c) = 300;
    EXPECT_EQ(3u, pool.Size());

    // Freeing the last object leaves the others in place.
    int* dense = pool.GetRawObjects().Begin();
    pool.Free(c, false);
    EXPECT_EQ(100, dense[0]);
    EXPECT_EQ(200, dense[1]);
    EXPECT_EQ(2u, pool.Size());

    // Freeing another moves the last object into the gap.
    uint32 d = pool.Alloc(); pool.Get(d) = 400;
    EXPECT_EQ(c, d); // the freed logical entry is reused
    // The objects lie as 100, 200, 400. Freeing the first moves 400 into slot 0, and d must still
    // lead to it.
    pool.Free(a, true);
    EXPECT_EQ(2u, pool.Size());
    EXPECT_EQ(400, pool.GetRawObjects()[0]);
    EXPECT_EQ(400, pool.Get(d));
    EXPECT_EQ(200, pool.Get(b));

    uint32 e = pool.Alloc(); pool.Get(e) = 500;
    uint32 f = pool.Alloc(); pool.Get(f) = 600;
    EXPECT_TRUE(pool.Full());
    EXPECT_EQ(200, pool.Get(b));
    EXPECT_EQ(400, pool.Get(d));
    EXPECT_EQ(500, pool.Get(e));
    EXPECT_EQ(600, pool.Get(f));
}

TEST(wyObjectPool, FreeWithClearZeroesBeforeMove)
{
    wyObjectPool<int> pool;
    pool.SetCapacity(2);
    uint32 a = pool.Alloc(); pool.Get(a) = 7;
    pool.Free(a, true);
    // The pool is empty now, so the slot is read through the raw pointer.
    EXPECT_EQ(0, pool.GetRawObjects().Begin()[0]);
}

TEST(wyObjectPoolDeathTest, FullPool)
{
    wyObjectPool<int> pool;
    pool.SetCapacity(1);
    pool.Alloc();
    EXPECT_DEATH(pool.Alloc(), "size <= Capacity\\(\\)");
    // Shrinking is refused.
    EXPECT_DEATH(pool.SetCapacity(0), "capacity >= m_Objects.Capacity\\(\\)");
}
