// wyLib: debug mode and the feature mask of this build.
//
// Debug mode (on at start) gates logging, reverse hashing, the log server,
// the profiler and the memory-profiler hook; it is read at each use. The
// feature mask says which optional services this build supports: bits 0..4.
#ifndef WY_WYLIB_H
#define WY_WYLIB_H

#include "wylib/shared_types.h"

namespace wyLib
{
    // Feature bit of the log file, the log server and the profiler's HTTP server.
    const uint32 FEATURE_LOG_AND_PROFILER = 4;
    // Feature bits the engine service needs.
    const uint32 FEATURE_ENGINE_SERVICE = 12;

    void SetDebugMode(bool debug_mode);
    bool IsDebugMode();
    // True when every bit of mask is supported by this build (mask 0 is).
    bool FeaturesSupported(uint32 mask);
}

#endif
