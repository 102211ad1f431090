/*
 * Holds the process-wide debug flag, on at start, and tests feature masks against the five low
 * bits.
 */
#include <atomic>
#include "wylib/wylib.h"

namespace wyLib
{
    static const uint32 SUPPORTED_FEATURES = 0x1f;

    // Read from every thread that logs or hashes.
    static std::atomic<bool> g_DebugMode(true);

    void SetDebugMode(bool debug_mode)
    {
        g_DebugMode.store(debug_mode, std::memory_order_relaxed);
    }

    bool IsDebugMode()
    {
        return g_DebugMode.load(std::memory_order_relaxed);
    }

    bool FeaturesSupported(uint32 mask)
    {
        // 0x21 has bit 5 outside 0x1f and gives false; 0 gives true.
        return (mask & ~SUPPORTED_FEATURES) == 0;
    }
}
