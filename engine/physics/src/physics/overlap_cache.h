// The trigger overlap cache of a world, shared by the 2D and 3D steps: which
// pairs of objects overlapped in the previous step, so that each pair is
// reported once when it starts and once when it ends.
//
// A pair (A, B) is held twice, B in A's entry and A in B's. Each step resets
// the counts, adds every overlapping pair seen (new pairs are reported as
// entering) and prunes the pairs not seen (reported as exiting). An object
// takes part in at most 16 pairs; further pairs are logged and never reported.
#ifndef WY_PHYSICS_OVERLAP_CACHE_H
#define WY_PHYSICS_OVERLAP_CACHE_H

#include <stdint.h>

#include <physics/physics.h>
#include <wylib/hashtable.h>

namespace wyPhysics
{
    const uint32_t MAX_OVERLAP_COUNT = 16;

    struct Overlap
    {
        void* m_Object;
        uint32_t m_Count; // times the pair was seen in the current step
    };

    struct OverlapEntry
    {
        void* m_UserData;
        Overlap m_Overlaps[MAX_OVERLAP_COUNT];
        uint32_t m_OverlapCount;
        uint16_t m_Group;
    };

    typedef wyHashTable<uintptr_t, OverlapEntry> OverlapCache;

    struct OverlapCacheAddData
    {
        OverlapCacheAddData();

        TriggerEnteredCallback m_TriggerEnteredCallback;
        void* m_TriggerEnteredUserData;
        void* m_ObjectA;
        void* m_UserDataA;
        void* m_ObjectB;
        void* m_UserDataB;
        uint16_t m_GroupA;
        uint16_t m_GroupB;
    };

    struct OverlapCachePruneData
    {
        OverlapCachePruneData();

        TriggerExitedCallback m_TriggerExitedCallback;
        void* m_TriggerExitedUserData;
    };

    // 128 entries over 96 buckets.
    void OverlapCacheInit(OverlapCache* cache);
    // Every count of every entry becomes 0.
    void OverlapCacheReset(OverlapCache* cache);
    // Counts the pair as seen this step; a new pair is reported as entering.
    void OverlapCacheAdd(OverlapCache* cache, const OverlapCacheAddData& data);
    // Forgets the object's pairs without reporting them.
    void OverlapCacheRemove(OverlapCache* cache, void* object);
    // Reports and forgets every pair not seen since the last reset.
    void OverlapCachePrune(OverlapCache* cache, const OverlapCachePruneData& data);
}

#endif
