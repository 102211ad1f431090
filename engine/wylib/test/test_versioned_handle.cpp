#include <gtest/gtest.h>
#include <wylib/versioned_handle.h>

// Make, Index, Version and Next over the edges of both halves: the handle
// must round-trip, never carry version 0, and the version must wrap past 0.
TEST(wyVersionedHandle, MakeSplitAndNext)
{
    struct Case
    {
        uint16 m_Index;
        uint16 m_Version;
        uint32 m_Handle;
        uint16 m_Next;
    } cases[] = {
        {0, 1, 0x00010000u, 2},
        {1, 1, 0x00010001u, 2},
        {0xffff, 1, 0x0001ffffu, 2},
        {7, 0x1234, 0x12340007u, 0x1235},
        {0, 0xfffe, 0xfffe0000u, 0xffff},
        {0xffff, 0xffff, 0xffffffffu, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Handle);
        uint32 h = wyVersionedHandle::Make(c.m_Index, c.m_Version);
        EXPECT_EQ(c.m_Handle, h);
        EXPECT_NE(0u, h);
        EXPECT_EQ(c.m_Index, wyVersionedHandle::Index(h));
        EXPECT_EQ(c.m_Version, wyVersionedHandle::Version(h));
        EXPECT_EQ(c.m_Next, wyVersionedHandle::Next(c.m_Version));
    }
    // The first version a fresh table hands out, and the null handle.
    EXPECT_EQ(1, wyVersionedHandle::Next(0));
    EXPECT_EQ(0, wyVersionedHandle::Version(0));
}

TEST(wyVersionedHandleDeathTest, VersionZeroIsAContractViolation)
{
    EXPECT_DEATH(wyVersionedHandle::Make(3, 0), "version != 0");
}
