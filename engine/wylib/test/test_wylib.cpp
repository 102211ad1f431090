/*
 * Checks which feature masks are accepted and how debug mode starts and switches.
 */
#include <gtest/gtest.h>
#include <wylib/wylib.h>

TEST(wyLib, FeaturesSupported)
{
    // One unsupported bit refuses the whole mask: 0x21 fails because of 0x20.
    struct { uint32 mask; bool supported; } cases[] = {
        {0, true}, {4, true}, {12, true}, {0x1f, true}, {0x20, false}, {0x21, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.supported, wyLib::FeaturesSupported(c.mask)) << c.mask;
}

TEST(wyLib, DebugModeOnAtStartAndSwitchable)
{
    EXPECT_TRUE(wyLib::IsDebugMode());
    wyLib::SetDebugMode(false);
    EXPECT_FALSE(wyLib::IsDebugMode());
    // Leaves the mode on, as it was at the start.
    wyLib::SetDebugMode(true);
    EXPECT_TRUE(wyLib::IsDebugMode());
}
