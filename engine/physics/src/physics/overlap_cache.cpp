// Trigger overlap cache; see overlap_cache.h.
#include "physics/overlap_cache.h"

#include <wylib/log.h>

namespace wyPhysics
{
    // Keeps, per object, a small array of the objects it overlaps, and derives enter and exit
    // events by comparing steps. A reset zeroes the counts but leaves the pairs in place; that is
    // how an add can tell a continuing pair from a new one, and how a prune finds the pairs that
    // ended. The order within a step must therefore be reset, adds, prune. Both sides of a pair
    // are changed together, since one event per pair depends on it.
    static const uint32_t INITIAL_CAPACITY = 128;
    static const uint32_t INITIAL_BUCKETS = 96;
    static const uint32_t GROWTH = 16;

    OverlapCacheAddData::OverlapCacheAddData()
        : m_TriggerEnteredCallback(0), m_TriggerEnteredUserData(0), m_ObjectA(0), m_UserDataA(0), m_ObjectB(0),
          m_UserDataB(0), m_GroupA(0), m_GroupB(0)
    {
    }

    OverlapCachePruneData::OverlapCachePruneData() : m_TriggerExitedCallback(0), m_TriggerExitedUserData(0)
    {
    }

    void OverlapCacheInit(OverlapCache* cache)
    {
        cache->SetCapacity(INITIAL_BUCKETS, INITIAL_CAPACITY);
    }

    static void ResetEntry(void*, const uintptr_t*, OverlapEntry* entry)
    {
        // Only the counts are cleared; dropping the pairs here would make each one enter again in
        // the next add.
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
            entry->m_Overlaps[i].m_Count = 0;
    }

    void OverlapCacheReset(OverlapCache* cache)
    {
        cache->Iterate<void>(ResetEntry, 0);
    }

    static int32_t FindOverlap(const OverlapEntry* entry, void* object)
    {
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
            if (entry->m_Overlaps[i].m_Object == object)
                return (int32_t)i;
        return -1;
    }

    // The freed slot takes the last one.
    static void RemoveOverlap(OverlapEntry* entry, void* object)
    {
        // An object that is not listed is ignored, so callers need not check first. Removal does
        // not keep the order of the array, so indexes held across it are stale.
        int32_t i = FindOverlap(entry, object);
        if (i < 0)
            return;
        entry->m_Overlaps[i] = entry->m_Overlaps[entry->m_OverlapCount - 1];
        --entry->m_OverlapCount;
    }

    static void LogFull()
    {
        wyLogError("Trigger overlap capacity reached, overlap will not be stored for enter/exit callbacks.");
    }

    static void InsertEntry(OverlapCache* cache, void* object, void* user_data, void* partner, uint16_t group)
    {
        // Grown before it fills: by 16 entries, buckets three quarters of the capacity.
        if (cache->Size() > cache->Capacity() * 3 / 4 || cache->Full())
        {
            // At a capacity of 128 the test first passes with 97 entries stored; the table then
            // goes to 144 entries and 108 buckets.
            uint32_t capacity = cache->Capacity() + GROWTH;
            cache->SetCapacity(capacity * 3 / 4, capacity);
        }
        OverlapEntry entry;
        // User data and group are recorded only when the entry is created. Later adds do not
        // refresh them, so an exit reports these values.
        entry.m_UserData = user_data;
        entry.m_Overlaps[0].m_Object = partner;
        entry.m_Overlaps[0].m_Count = 1;
        // The other slots stay uninitialised, so readers must stop at m_OverlapCount.
        entry.m_OverlapCount = 1;
        entry.m_Group = group;
        cache->Put((uintptr_t)object, entry);
    }

    void OverlapCacheAdd(OverlapCache* cache, const OverlapCacheAddData& data)
    {
        // Stays false only for a new pair. If three contacts of a new pair arrive in one step, the
        // first stores it and reports the enter, and the other two only raise the count to 3.
        bool known = false;
        OverlapEntry* a = cache->Get((uintptr_t)data.m_ObjectA);
        if (a)
        {
            int32_t i = FindOverlap(a, data.m_ObjectB);
            if (i >= 0)
            {
                ++a->m_Overlaps[i].m_Count;
                known = true;
            }
            else if (a->m_OverlapCount == MAX_OVERLAP_COUNT)
            {
                // Nothing has been changed yet, so returning here leaves no half-stored pair.
                LogFull();
                return;
            }
            else
            {
                a->m_Overlaps[a->m_OverlapCount].m_Object = data.m_ObjectB;
                a->m_Overlaps[a->m_OverlapCount].m_Count = 1;
                ++a->m_OverlapCount;
            }
        }
        OverlapEntry* b = cache->Get((uintptr_t)data.m_ObjectB);
        if (b)
        {
            int32_t i = FindOverlap(b, data.m_ObjectA);
            if (i >= 0)
            {
                ++b->m_Overlaps[i].m_Count;
                known = true;
            }
            else if (b->m_OverlapCount == MAX_OVERLAP_COUNT)
            {
                LogFull();
                // A's side may already hold B from the block above; it is taken back so that the
                // pair is not left on one side only. If A had no entry, none has been made yet.
                if (a)
                    RemoveOverlap(a, data.m_ObjectB);
                return;
            }
            else
            {
                b->m_Overlaps[b->m_OverlapCount].m_Object = data.m_ObjectA;
                b->m_Overlaps[b->m_OverlapCount].m_Count = 1;
                ++b->m_OverlapCount;
                known = false;
            }
        }
        // Missing entries are inserted last because growing the table may move its entries: from
        // here on a and b are only tested for null, never dereferenced.
        if (!a)
            InsertEntry(cache, data.m_ObjectA, data.m_UserDataA, data.m_ObjectB, data.m_GroupA);
        if (!b)
            InsertEntry(cache, data.m_ObjectB, data.m_UserDataB, data.m_ObjectA, data.m_GroupB);
        if (!known && data.m_TriggerEnteredCallback)
        {
            TriggerEnter enter;
            enter.m_UserDataA = data.m_UserDataA;
            enter.m_UserDataB = data.m_UserDataB;
            enter.m_GroupA = data.m_GroupA;
            enter.m_GroupB = data.m_GroupB;
            data.m_TriggerEnteredCallback(enter, data.m_TriggerEnteredUserData);
        }
    }

    // Entries are keyed by the object's address, so an object should be removed before that
    // address is reused; otherwise the new object would inherit the old pairs.
    void OverlapCacheRemove(OverlapCache* cache, void* object)
    {
        OverlapEntry* entry = cache->Get((uintptr_t)object);
        if (!entry)
            return;
        for (uint32_t i = 0; i < entry->m_OverlapCount; ++i)
        {
            OverlapEntry* partner = cache->Get((uintptr_t)entry->m_Overlaps[i].m_Object);
            if (partner)
                RemoveOverlap(partner, object);
        }
        // Erased only after the loop, which still reads the partners from this entry.
        cache->Erase((uintptr_t)object);
    }

    struct PruneContext
    {
        OverlapCache* m_Cache;
        const OverlapCachePruneData* m_Data;
    };

    // Handles one entry during the iteration. It edits entries in place and erases none, so an
    // object whose pairs have all ended keeps an empty entry until OverlapCacheRemove.
    static void PruneEntry(PruneContext* context, const uintptr_t* key, OverlapEntry* entry)
    {
        uint32_t i = 0;
        // With counts X:0, Y:2, Z:0, X exits and Z takes slot 0, then Z exits and Y takes it; Y is
        // kept and the loop ends with one overlap.
        while (i < entry->m_OverlapCount)
        {
            Overlap& overlap = entry->m_Overlaps[i];
            if (overlap.m_Count > 0)
            {
                ++i;
                continue;
            }
            OverlapEntry* partner = context->m_Cache->Get((uintptr_t)overlap.m_Object);
            if (context->m_Data->m_TriggerExitedCallback)
            {
                // The callback runs while entry and partner are still in use below, so it must not
                // add to or remove from this cache.
                TriggerExit exit;
                exit.m_UserDataA = entry->m_UserData;
                exit.m_UserDataB = partner ? partner->m_UserData : 0;
                exit.m_GroupA = entry->m_Group;
                exit.m_GroupB = partner ? partner->m_Group : 0;
                context->m_Data->m_TriggerExitedCallback(exit, context->m_Data->m_TriggerExitedUserData);
            }
            if (partner)
                RemoveOverlap(partner, (void*)*key);
            // The last slot moves into this one and is examined next.
            entry->m_Overlaps[i] = entry->m_Overlaps[entry->m_OverlapCount - 1];
            --entry->m_OverlapCount;
        }
    }

    void OverlapCachePrune(OverlapCache* cache, const OverlapCachePruneData& data)
    {
        PruneContext context = {cache, &data};
        cache->Iterate<PruneContext>(PruneEntry, &context);
    }
}
