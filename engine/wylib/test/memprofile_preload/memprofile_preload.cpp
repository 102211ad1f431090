// A stand-in memory-profiling library for the hook test: preloaded into the
// test program, it switches the hook on, fills the statistics with known
// values and adds one profiler counter.
#include <wylib/memprofile.h>

extern "C" __attribute__((visibility("default"))) void wyMemProfileInitializeLibrary(wyMemProfile::InitParams* params)
{
    params->m_Stats->m_TotalAllocated = 4096;
    params->m_Stats->m_TotalActive = 1024;
    params->m_Stats->m_AllocationCount = 3;
    *params->m_IsEnabled = true;
    params->m_AddCounter("MemProfilePreload", 7);
}
