// wyProfile: the per-frame profiler.
//
// Measured blocks (WY_PROFILE) record timed samples grouped under named
// scopes; counters sum per-frame values. Once per frame the engine calls
// Begin, which closes the finished frame's profile (per-scope totals, frame
// time), lets the profiler's HTTP endpoints serve it and opens a fresh
// profile.
// Three profiles circulate: the active one, the finished one the caller
// holds until Release, and a spare. Works in debug mode only; before
// Initialize and after Finalize blocks record nothing.
//
// Initialize, Finalize and the HTTP endpoints are in wylib/profile_server.h.
//
// Threads: samples, scopes and counters may be recorded from any thread;
// shared state is guarded by one spin lock held for short table updates.
// Begin serves HTTP with the lock held and sampling paused; a thread that
// holds the lock and re-enters the profiler (a log line posting a message
// that counts itself) does not wait on itself. Diagnostics of Begin are
// logged after the lock is released.
// Limits: scopes, samples per frame and counters are fixed at Initialize;
// running out hands out a dummy scope or sample, or drops a counter, and
// sets the frame's out-of flag. The string table holds 1200 names. Scope
// names and counter names are kept by pointer, not copied. Per-frame paths
// allocate nothing except the first time a new sample name is seen.
#ifndef WY_PROFILE_H
#define WY_PROFILE_H

#include <atomic>
#include "wylib/shared_types.h"
#include "wylib/time.h"

namespace wyProfile
{
    struct Sample;

    // A named group of samples; never removed.
    struct Scope
    {
        const char* m_Name;   // not copied
        uint32 m_Id;          // the profiler's own id, unique across kinds
        uint16 m_Index;       // position in the scope table
        Sample* m_Internal;   // working pointer of Begin
    };

    // One timed execution of a measured block (ticks are microseconds).
    struct Sample
    {
        const char* m_Name;
        Scope* m_Scope;
        uint32 m_Start;       // ticks from the frame start
        uint32 m_Elapsed;     // ticks
        uint16 m_ThreadId;    // 0-based, in the order threads first sample
    };

    // A scope's total in one frame.
    struct ScopeData
    {
        Scope* m_Scope;
        uint32 m_Elapsed;     // total ticks
        uint32 m_Count;       // samples counted (recursion counts once)
    };

    struct Counter
    {
        const char* m_Name;   // not copied
        uint32 m_NameHash;    // wyHashBufferNoReverse32 of the name
        uint32 m_Id;          // the profiler's own id, unique across kinds
    };

    struct CounterData
    {
        Counter* m_Counter;
        uint32 m_Value;       // sum of the frame's additions
    };

    // One frame's samples, scope totals and counter values.
    struct Profile;

    // True between Initialize and Finalize.
    bool IsInitialized();
    // Closes the frame and returns its profile (the caller Releases it);
    // waits while no profile is free.
    Profile* Begin();
    // Returns a profile from Begin (0, or not initialized: nothing).
    void Release(Profile* profile);
    // While paused, samples are dummies and counters do not count.
    void Pause(bool pause);

    // The scope of name (looked up by text); the dummy scope when full.
    Scope* AllocateScope(const char* name);
    // A sample of the active frame for the calling thread to fill; the
    // dummy sample when paused or full.
    Sample* AllocateSample();
    // A sample of the active profile filled under the profiler's lock, so a
    // frame closed on another thread never reads it half written.
    Sample* BeginSample(const char* name, Scope* scope, uint32 start);
    // Sets a sample's elapsed ticks under the profiler's lock.
    void EndSample(Sample* sample, uint32 end);
    // A pooled copy of text that lives until Finalize ("PROFILER NOT
    // INITIALIZED" without a pool); texts are cut to 4095 bytes.
    const char* Internalize(const char* text);
    // Adds amount to the counter of name.
    void AddCounter(const char* name, uint32 amount);
    // Same, with name's wyHashBufferNoReverse32 given by a hot caller.
    void AddCounterHash(const char* name, uint32 name_hash, uint32 amount);

    // The last frame's time in milliseconds (longest scope total of thread 0).
    float GetFrameTime();
    // The largest frame time of about the last 60 frames, milliseconds.
    float GetMaxFrameTime();
    // 1000000: ticks are microseconds.
    uint64 GetTicksPerSecond();
    // Whether the current frame ran out of scopes.
    bool IsOutOfScopes();
    // Whether the current frame ran out of samples.
    bool IsOutOfSamples();
    // Whether the current frame dropped a new counter.
    bool IsOutOfCounters();

    // Calls back for the scopes that existed when the frame closed.
    void IterateScopes(Profile* profile, void* context, void (*call_back)(void* context, const ScopeData* scope_data));
    // Calls back for every sample, in allocation order.
    void IterateSamples(Profile* profile, void* context, void (*call_back)(void* context, const Sample* sample));
    // Calls back for the counters that existed when the frame closed.
    void IterateCounters(Profile* profile, void* context, void (*call_back)(void* context, const CounterData* counter));

    // For measured blocks; read without the lock.
    extern std::atomic<bool> g_IsInitialized;
    extern std::atomic<uint32> g_BeginTime;

    // A measured block: a sample from construction to destruction. Use
    // WY_PROFILE; scope_slot is the block's static scope pointer.
    struct ProfileScope
    {
        ProfileScope(std::atomic<Scope*>* scope_slot, const char* scope_name, const char* name)
        {
            m_Sample = 0;
            if (!g_IsInitialized.load(std::memory_order_relaxed))
                return;
            Scope* scope = scope_slot->load(std::memory_order_acquire);
            if (!scope)
            {
                scope = AllocateScope(scope_name);
                scope_slot->store(scope, std::memory_order_release);
            }
            uint32 now = (uint32)wyTime::GetTime();
            m_Sample = BeginSample(name, scope, now - g_BeginTime.load(std::memory_order_relaxed));
        }
        ~ProfileScope()
        {
            if (m_Sample)
            {
                uint32 now = (uint32)wyTime::GetTime();
                EndSample(m_Sample, now - g_BeginTime.load(std::memory_order_relaxed));
            }
        }
        Sample* m_Sample;
    private:
        ProfileScope(const ProfileScope&);
        ProfileScope& operator=(const ProfileScope&);
    };
}

#define WY_PROFILE_PASTE2(a, b) a##b
#define WY_PROFILE_PASTE(a, b) WY_PROFILE_PASTE2(a, b)
// Measures the rest of the enclosing block as a sample named name (a static
// or interned text) in the scope scope_name.
#define WY_PROFILE(scope_name, name)                                                                  \
    static std::atomic<wyProfile::Scope*> WY_PROFILE_PASTE(_wy_profile_scope_, __LINE__)(nullptr);   \
    wyProfile::ProfileScope WY_PROFILE_PASTE(_wy_profile_, __LINE__)(                                 \
        &WY_PROFILE_PASTE(_wy_profile_scope_, __LINE__), scope_name, name)

#endif
