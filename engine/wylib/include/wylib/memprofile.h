// wyMemProfile: the hook of an optional memory-profiling library.
//
// A memory-profiling library loaded into the process from outside (for
// example with LD_PRELOAD) makes itself known by exporting the C symbol
// "wyMemProfileInitializeLibrary" of type InitializeLibraryFunction. In
// debug mode Initialize looks the symbol up over every image loaded in the
// process and calls it once with the statistics record, the enabled flag
// and the profiler's counter function. This side gives the statistics no
// meaning of its own: it only hands them out. Without the library nothing
// changes.
//
// Threads: Initialize and Finalize on the main thread; the library owns
// what it writes into the record and may add profiler counters from any
// thread at any time after Initialize.
#ifndef WY_MEMPROFILE_H
#define WY_MEMPROFILE_H

#include "wylib/shared_types.h"

namespace wyMemProfile
{
    // Filled by the memory-profiling library; copied whole.
    struct Stats
    {
        uint64 m_TotalAllocated;  // bytes allocated in all
        uint64 m_TotalActive;     // bytes allocated and not yet freed
        uint32 m_AllocationCount; // allocations made
    };

    // What the library's entry receives.
    struct InitParams
    {
        Stats* m_Stats;
        bool* m_IsEnabled;
        void (*m_AddCounter)(const char* name, uint32 amount);
    };

    // The library's entry, exported with C linkage under the name below.
    typedef void (*InitializeLibraryFunction)(InitParams* params);
    const char* const INITIALIZE_LIBRARY_SYMBOL = "wyMemProfileInitializeLibrary";

    extern Stats g_Stats;
    extern bool g_IsEnabled;

    // In debug mode, calls the library's entry when some loaded image
    // exports it; the entry is called at most once per process.
    void Initialize();
    // Does nothing.
    void Finalize();
    // Whether the library has switched itself on.
    bool IsEnabled();
    // Copies the library's current statistics into *stats.
    void GetStats(Stats* stats);
}

#endif
