/*
 * Connects the program to a memory profiling library, if one exporting INITIALIZE_LIBRARY_SYMBOL
 * is loaded. Initialize passes it the addresses of g_Stats and g_IsEnabled, which GetStats and
 * IsEnabled read back.
 */
#include <dlfcn.h>
#include "wylib/memprofile.h"
#include "wylib/profile.h"
#include "wylib/wylib.h"

namespace wyMemProfile
{
    Stats g_Stats = {0, 0, 0};
    bool g_IsEnabled = false;

    static bool g_LibraryCalled = false;
    static InitParams g_Params;

    void Initialize()
    {
        if (!wyLib::IsDebugMode() || g_LibraryCalled)
            return;
        // RTLD_DEFAULT: the default search order over every loaded image.
        void* symbol = dlsym(RTLD_DEFAULT, INITIALIZE_LIBRARY_SYMBOL);
        // g_LibraryCalled stays false here, so a later Initialize searches again.
        if (!symbol)
            return;
        g_LibraryCalled = true;
        g_Params.m_Stats = &g_Stats;
        g_Params.m_IsEnabled = &g_IsEnabled;
        g_Params.m_AddCounter = wyProfile::AddCounter;
        InitializeLibraryFunction entry = (InitializeLibraryFunction)symbol;
        entry(&g_Params);
    }

    void Finalize()
    {
    }

    bool IsEnabled()
    {
        return g_IsEnabled;
    }

    void GetStats(Stats* stats)
    {
        *stats = g_Stats;
    }
}
