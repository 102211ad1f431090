/*
 * Pins down how wyArray handles size and capacity. Capacity changes only through SetCapacity and
 * OffsetCapacity, and pushing into a full array asserts instead of growing. The tests go from the
 * empty state through element moves and capacity changes to storage owned by the caller, and end
 * with the assertion texts of broken preconditions.
 */
#include <gtest/gtest.h>
#include <wylib/array.h>

TEST(wyArray, DefaultIsEmptyWithNullPointers)
{
    wyArray<int> a;
    EXPECT_EQ(nullptr, a.m_Front);
    EXPECT_EQ(nullptr, a.m_End);
    EXPECT_EQ(nullptr, a.m_Back);
    EXPECT_EQ(0u, a.Size());
    EXPECT_EQ(0u, a.Capacity());
    // With no capacity, size and capacity are both 0, so the array is full and empty at once.
    EXPECT_TRUE(a.Full());
    EXPECT_TRUE(a.Empty());
}

TEST(wyArray, PushPopEraseSwap)
{
    wyArray<int> a;
    a.SetCapacity(4);
    for (int i = 0; i < 4; ++i)
        a.Push(i * 10);
    EXPECT_TRUE(a.Full());
    EXPECT_EQ(0u, a.Remaining());
    EXPECT_EQ(0, a.Front());
    EXPECT_EQ(30, a.Back());

    // 0, 10, 20, 30 becomes 0, 30, 20: order is not kept.
    a.EraseSwap(1); // last moves into the gap
    ASSERT_EQ(3u, a.Size());
    EXPECT_EQ(0, a[0]);
    EXPECT_EQ(30, a[1]);
    EXPECT_EQ(20, a[2]);

    a.EraseSwap(2); // erasing the last keeps the rest
    ASSERT_EQ(2u, a.Size());
    EXPECT_EQ(30, a[1]);

    a.Pop();
    EXPECT_EQ(1u, a.Size());

    int more[] = {7, 8, 9};
    // Size 1 plus 3 elements fills the capacity of 4 exactly, the largest push allowed here.
    a.PushArray(more, 3);
    EXPECT_EQ(4u, a.Size());
    EXPECT_EQ(9, a.Back());
}

TEST(wyArray, SetCapacityKeepsCutsAndFrees)
{
    wyArray<int> a;
    a.SetCapacity(4);
    a.Push(1); a.Push(2); a.Push(3);
    int* before = a.Begin();
    a.SetCapacity(4); // same capacity: nothing changes
    EXPECT_EQ(before, a.Begin());
    EXPECT_EQ(3u, a.Size());

    // The argument is added to the capacity: 4 + 4 = 8.
    a.OffsetCapacity(4);
    EXPECT_EQ(8u, a.Capacity());
    EXPECT_EQ(3u, a.Size());
    EXPECT_EQ(3, a[2]);

    a.SetCapacity(2); // below the size: the size is cut
    EXPECT_EQ(2u, a.Size());
    EXPECT_EQ(2, a[1]);

    a.SetCapacity(0);
    EXPECT_EQ(nullptr, a.m_Front);
    EXPECT_EQ(nullptr, a.m_End);
    EXPECT_EQ(nullptr, a.m_Back);
}

TEST(wyArray, SetSizeLeavesBytes)
{
    wyArray<int> a;
    a.SetCapacity(3);
    a.Push(5);
    // Shrinking moves only the size. Growing back to 1 uncovers the old 5, since nothing is
    // cleared.
    a.SetSize(0);
    a.SetSize(1);
    EXPECT_EQ(5, a[0]);
}

TEST(wyArray, UserAllocatedFreesNothing)
{
    int storage[4] = {1, 2, 0, 0};
    {
        wyArray<int> a(storage, 2, 4);
        a.Push(3);
        EXPECT_EQ(3u, a.Size());
    }
    // The push wrote straight into the caller's storage, which is still usable after the array is
    // gone.
    EXPECT_EQ(3, storage[2]);
}

TEST(wyArrayDeathTest, ContractViolations)
{
    wyArray<int> a;
    a.SetCapacity(1);
    a.Push(1);
    // Each death statement runs in a child process, so the array here keeps its single element
    // throughout. The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(a.Push(2), "Capacity\\(\\) - Size\\(\\) > 0");
    EXPECT_DEATH(a[1], "i < Size\\(\\)");
    EXPECT_DEATH(a.EraseSwap(1), "index < Size\\(\\)");
    EXPECT_DEATH(a.SetSize(2), "size <= Capacity\\(\\)");
    EXPECT_DEATH(a.PushArray(&a[0], 1), "Capacity\\(\\) - Size\\(\\) >= count");
    wyArray<int> empty;
    EXPECT_DEATH(empty.Pop(), "Size\\(\\) > 0");
    EXPECT_DEATH(empty.Front(), "Size\\(\\) > 0");
    int storage[2];
    wyArray<int> user(storage, 0, 2);
    EXPECT_DEATH(user.SetCapacity(4), "SetCapacity is not allowed for user-allocated arrays");
}
