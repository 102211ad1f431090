/*
 * Keeps the records in a singly linked list threaded through m_Next. Registration pushes at the
 * head, so walks run from the last registered record to the first. AppInitialize sets
 * m_AppInitialized where a callback succeeds, and that flag decides which records DispatchEvent
 * and AppFinalize reach.
 */
#include "extension/extension.h"

#include <wylib/log.h>
#include <wylib/wyassert.h>

namespace wyExtension
{
    // Plain pointers with constant initialisation: safe to use from other
    // translation units' static initialisers, whatever their order.
    static Desc* g_FirstExtension = 0;
    static uint32 g_ExtensionCount = 0;

    void Register(Desc* desc)
    {
        WY_ASSERT(desc != 0);
        WY_ASSERT(desc->m_Name != 0);
        WY_ASSERT(desc->m_Initialize != 0);
        WY_ASSERT(desc->m_Finalize != 0);
        WY_ASSERT(g_ExtensionCount < MAX_EXTENSIONS);
        // Must run before the relinking: pushing the current head again would point its m_Next at
        // itself, and later walks would never end.
        for (Desc* d = g_FirstExtension; d; d = d->m_Next)
            WY_ASSERT(d != desc && "extension registered twice");
        desc->m_Next = g_FirstExtension;
        g_FirstExtension = desc;
        ++g_ExtensionCount;
    }

    Desc* GetFirstExtension()
    {
        return g_FirstExtension;
    }

    Result AppInitialize(AppParams* params)
    {
        for (Desc* d = g_FirstExtension; d; d = d->m_Next)
        {
            // Such a record keeps m_AppInitialized false, so it gets no events either.
            if (!d->m_AppInitialize)
                continue;
            Result r = d->m_AppInitialize(params);
            if (r != RESULT_OK)
            {
                wyLogError("Failed to initialize (app-level) extension: %s", d->m_Name);
                // Records that succeeded earlier in the walk keep their flag, so AppFinalize still
                // reaches them.
                return r;
            }
            d->m_AppInitialized = true;
        }
        return RESULT_OK;
    }

    Result AppFinalize(AppParams* params)
    {
        for (Desc* d = g_FirstExtension; d; d = d->m_Next)
        {
            if (!d->m_AppFinalize || !d->m_AppInitialized)
                continue;
            d->m_AppInitialized = false;
            if (d->m_AppFinalize(params) != RESULT_OK)
                wyLogError("Failed to finalize (app-level) extension: %s", d->m_Name);
        }
        return RESULT_OK;
    }

    void DispatchEvent(Params* params, const Event* event)
    {
        for (Desc* d = g_FirstExtension; d; d = d->m_Next)
        {
            if (d->m_OnEvent && d->m_AppInitialized)
                d->m_OnEvent(params, event);
        }
    }
}
