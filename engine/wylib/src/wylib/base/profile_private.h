// Internals of the profiler shared with its HTTP endpoints (services layer,
// services/profile_server.cpp): the profile record, the name table and the
// hook through which Begin lets the endpoints serve.
#ifndef WY_PROFILE_PRIVATE_H
#define WY_PROFILE_PRIVATE_H

#include "wylib/array.h"
#include "wylib/profile.h"

namespace wyProfile
{
    struct Profile
    {
        wyArray<Sample> m_Samples;
        wyArray<CounterData> m_CountersData;
        wyArray<ScopeData> m_ScopesData;
        uint32 m_ScopeCount;
        uint32 m_CounterCount;
    };
}

namespace wyProfilePrivate
{
    // A name in the string table: its text and its id.
    struct StringEntry
    {
        const char* m_Text;
        uint32 m_Id;
    };

    // Sizes the sampler and starts recording; false (nothing done) outside
    // debug mode or when it already runs. Main thread.
    bool InitializeSampler(uint32 max_scopes, uint32 max_samples, uint32 max_counters);
    // Stops recording and frees everything but the scope table; clears the
    // serve hook.
    void FinalizeSampler();

    // Called by Begin with the finished profile, the profiler lock held by
    // the calling thread and sampling paused. Must not wait on other threads
    // that sample.
    typedef void (*ServeHook)(void* context, wyProfile::Profile* finished);
    // Sets the hook (0: none) until FinalizeSampler.
    void SetServeHook(ServeHook hook, void* context);

    // Inside the serve hook only: the id of a sample name, 0 when unnamed.
    uint32 NameId(const char* name);
    // Inside the serve hook only: how many names IterateNames visits.
    uint32 GetNameCount();
    // Inside the serve hook only: every sample name, scope and counter with
    // its id.
    void IterateNames(void* context, void (*call_back)(void* context, uint32 id, const char* text));
}

#endif
