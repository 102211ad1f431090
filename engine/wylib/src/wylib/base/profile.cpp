// The sampler of wyProfile. Its HTTP endpoints live in the services layer
// (services/profile_server.cpp), which reaches Begin through the serve hook.
#include <new>
#include <sched.h>
#include <string.h>
#include "wylib/array.h"
#include "wylib/hash.h"
#include "wylib/hashtable.h"
#include "wylib/log.h"
#include "wylib/profile.h"
#include "wylib/stringpool.h"
#include "wylib/time.h"
#include "wylib/wyassert.h"
#include "wylib/wylib.h"
#include "wylib/base/profile_private.h"

namespace wyProfile
{
    using wyProfilePrivate::StringEntry;

    static const uint32 STRING_TABLE_BUCKETS = 1024;
    // Distinct name pointers the string table can number. It fills up over all frames of a
    // session, and a sampled name that finds it full gets no id.
    static const uint32 STRING_TABLE_CAPACITY = 1200;
    static const uint32 MAX_THREADS = 64;
    static const uint32 THREAD_SET_BUCKETS = 16;
    static const uint32 INTERNALIZE_MAX = 4095;

    std::atomic<bool> g_IsInitialized(false);
    std::atomic<uint32> g_BeginTime(0);

    // The sentinel profile while not initialized; never written.
    static Profile g_EmptyProfile;

    // Everything Initialize sets up and Finalize tears down, in one record:
    // Finalize destroys it and constructs it afresh.
    struct Profiler
    {
        Profiler()
        : m_ActiveProfile(&g_EmptyProfile), m_StringPool(0), m_OutOfScopes(false), m_OutOfSamples(false),
          m_OutOfCounters(false), m_FrameTime(0.0f), m_MaxFrameTime(0.0f), m_MaxFrameTimeCounter(0),
          m_Serve(0), m_ServeContext(0)
        {
        }
        ~Profiler()
        {
            if (m_StringPool)
                wyStringPool::Delete(m_StringPool);
        }
        wyArray<Counter> m_Counters;
        wyHashTable32<uint32> m_CountersTable;
        Profile m_AllProfiles[3];
        wyArray<Profile*> m_FreeProfiles;
        // Where samples and counters are recorded. It points to the sentinel while the profiler is
        // down, so readers need no null test.
        Profile* m_ActiveProfile;
        // Keyed by the name's address, not its text: two copies of one text get two ids.
        wyHashTable<uintptr, StringEntry> m_StringTable;
        wyStringPool::Pool* m_StringPool;
        bool m_OutOfScopes;
        bool m_OutOfSamples;
        bool m_OutOfCounters;
        float m_FrameTime;
        float m_MaxFrameTime;
        uint32 m_MaxFrameTimeCounter;
        wyProfilePrivate::ServeHook m_Serve;
        void* m_ServeContext;
    private:
        Profiler(const Profiler&);
        Profiler& operator=(const Profiler&);
    };
    static Profiler g_Profiler;

    // Outside the record, as they outlive Finalize: the scope table (measured
    // blocks keep pointers to their scopes in static slots), the thread
    // numbers (kept per thread), the pause switch (the caller's), and the
    // ids, shared by names, scopes and counters and never reset, so that an
    // id is never reused while the process runs.
    static wyArray<Scope> g_Scopes;
    static uint32 g_ThreadCount = 0;
    static std::atomic<bool> g_Paused(false);
    // Starts at 1, since NameId returns 0 for a name without an id.
    static uint32 g_NextId = 1;

    static Scope g_DummyScope = {"foo", 0, 0, 0};
    static Sample g_DummySample = {"OUT_OF_SAMPLES", &g_DummyScope, 0, 0, 0};

    // The spin lock. Not recursive, but a thread that already holds it and
    // re-enters (a log line written inside Begin that posts a counted
    // message, a measured block first reached while serving HTTP) goes
    // through instead of spinning on itself.
    static std::atomic_flag g_ProfileLock = ATOMIC_FLAG_INIT;
    static thread_local bool t_HoldsLock = false;
    // 0: the thread has never sampled; else its number + 1.
    static thread_local int t_ThreadNumber = 0;

    // Holds the lock for a scope. m_Taken records whether this object is the one that took it: a
    // nested SpinLock finds t_HoldsLock set, takes nothing, and its Unlock leaves the outer hold
    // alone.
    struct SpinLock
    {
        SpinLock() : m_Taken(false) { Lock(); }
        ~SpinLock() { Unlock(); }
        void Lock()
        {
            if (t_HoldsLock)
                return;
            uint32 spins = 0;
            while (g_ProfileLock.test_and_set(std::memory_order_acquire))
            {
                if (++spins > 64)
                    sched_yield();
                else
                    __builtin_ia32_pause();
            }
            t_HoldsLock = true;
            m_Taken = true;
        }
        void Unlock()
        {
            // Also covers a second Unlock: Begin unlocks early, and the destructor then does
            // nothing.
            if (!m_Taken)
                return;
            m_Taken = false;
            t_HoldsLock = false;
            g_ProfileLock.clear(std::memory_order_release);
        }
        bool m_Taken;
    };

    // Callers hold the spin lock; the counter itself is not atomic.
    static uint32 NewId()
    {
        return g_NextId++;
    }

    bool IsInitialized()
    {
        return g_IsInitialized.load(std::memory_order_relaxed);
    }

    // Empties a profile for a new frame and links its entries to the scopes and counters known so
    // far. Those registered during the frame get their entry from AllocateScope and
    // AddCounterHash.
    static void ResetProfile(Profile* profile)
    {
        profile->m_Samples.SetSize(0);
        for (uint32 i = 0; i < g_Scopes.Size(); ++i)
        {
            ScopeData& d = profile->m_ScopesData[i];
            d.m_Scope = &g_Scopes[i];
            d.m_Elapsed = 0;
            d.m_Count = 0;
        }
        for (uint32 i = 0; i < g_Profiler.m_Counters.Size(); ++i)
        {
            CounterData& d = profile->m_CountersData[i];
            d.m_Counter = &g_Profiler.m_Counters[i];
            d.m_Value = 0;
        }
        profile->m_ScopeCount = 0;
        profile->m_CounterCount = 0;
    }

    static Profile* TakeFreeProfile()
    {
        Profile* p = g_Profiler.m_FreeProfiles[0];
        g_Profiler.m_FreeProfiles.EraseSwap(0);
        return p;
    }

    // Gives a profile returned by Begin back for reuse, once per Begin; its data must not be read
    // afterwards. The sentinel is ignored, so a caller can pair Begin with Release even while the
    // profiler is down.
    void Release(Profile* profile)
    {
        if (!profile || profile == &g_EmptyProfile || !g_IsInitialized.load())
            return;
        SpinLock lock;
        g_Profiler.m_FreeProfiles.Push(profile);
    }

    // While paused, new blocks get the dummy sample and counter amounts are dropped. Samples
    // already begun are still ended.
    void Pause(bool pause)
    {
        g_Paused.store(pause);
    }

    // Returns the scope of that name, creating it on first use, or the dummy when the table is
    // full. The name pointer is kept, not copied, and scopes are not removed, so the text must
    // stay valid for the rest of the process.
    Scope* AllocateScope(const char* name)
    {
        SpinLock lock;
        if (g_Scopes.Full())
        {
            g_Profiler.m_OutOfScopes = true;
            return &g_DummyScope;
        }
        for (uint32 i = 0; i < g_Scopes.Size(); ++i)
            if (strcmp(g_Scopes[i].m_Name, name) == 0)
                return &g_Scopes[i];
        Scope s;
        s.m_Name = name;
        s.m_Id = NewId();
        s.m_Index = (uint16)g_Scopes.Size();
        s.m_Internal = 0;
        g_Scopes.Push(s);
        Scope* scope = &g_Scopes.Back();
        // The active profile was reset before this scope existed, so its entry is set up here. The
        // sentinel has no scope entries and fails the size test.
        if (g_Profiler.m_ActiveProfile->m_ScopesData.Size() > scope->m_Index)
        {
            ScopeData& d = g_Profiler.m_ActiveProfile->m_ScopesData[scope->m_Index];
            d.m_Scope = scope;
            d.m_Elapsed = 0;
            d.m_Count = 0;
        }
        return scope;
    }

    Sample* AllocateSample()
    {
        if (g_Paused.load(std::memory_order_relaxed))
            return &g_DummySample;
        SpinLock lock;
        Profile* profile = g_Profiler.m_ActiveProfile;
        if (profile->m_Samples.Full())
        {
            g_Profiler.m_OutOfSamples = true;
            return &g_DummySample;
        }
        // A thread gets its number on its first sample and keeps it. The first thread to sample
        // gets 1 and thus m_ThreadId 0, which ThreadPass uses for the frame time.
        if (t_ThreadNumber == 0)
            t_ThreadNumber = (int)++g_ThreadCount;
        WY_ASSERT(t_ThreadNumber > 0);
        // Filled with harmless values: Begin may read the sample before its
        // block has filled it.
        Sample s;
        s.m_Name = "";
        s.m_Scope = &g_DummyScope;
        s.m_Start = 0;
        s.m_Elapsed = 0;
        s.m_ThreadId = (uint16)(t_ThreadNumber - 1);
        profile->m_Samples.Push(s);
        return &profile->m_Samples.Back();
    }

    Sample* BeginSample(const char* name, Scope* scope, uint32 start)
    {
        if (g_Paused.load(std::memory_order_relaxed))
            return &g_DummySample;
        // Held over the allocation and the writes, so Begin cannot see the sample half filled; the
        // lock inside AllocateSample passes through.
        SpinLock lock;
        Sample* s = AllocateSample();
        // Every block that finds the profile full shares the dummy sample:
        // nothing of it is ever read, so nothing is written to it.
        if (s == &g_DummySample)
            return s;
        s->m_Name = name;
        s->m_Scope = scope;
        s->m_Start = start;
        return s;
    }

    void EndSample(Sample* sample, uint32 end)
    {
        if (sample == &g_DummySample)
            return;
        SpinLock lock;
        // Unsigned subtraction, so a clock that wraps in between does no harm: start 0xfffffff0
        // and end 0x10 give 0x20.
        sample->m_Elapsed = end - sample->m_Start;
    }

    // Puts a text into the string pool, so a sample can use a name whose owner may go away. The
    // result lasts until FinalizeSampler deletes the pool. Texts over 4095 bytes are cut.
    const char* Internalize(const char* text)
    {
        SpinLock lock;
        if (!g_Profiler.m_StringPool)
            return "PROFILER NOT INITIALIZED";
        size_t length = strlen(text);
        if (length <= INTERNALIZE_MAX)
            return wyStringPool::Add(g_Profiler.m_StringPool, text);
        char cut[INTERNALIZE_MAX + 1];
        memcpy(cut, text, INTERNALIZE_MAX);
        cut[INTERNALIZE_MAX] = 0;
        return wyStringPool::Add(g_Profiler.m_StringPool, cut);
    }

    void AddCounter(const char* name, uint32 amount)
    {
        AddCounterHash(name, wyHashBufferNoReverse32(name, (uint32)strlen(name)), amount);
    }

    // Adds to a counter of the active frame, creating the counter on first use. Taking the hash
    // lets a caller such as wyMessage::Post compute it once for a constant name. The name pointer
    // is kept, so the text must outlive the session.
    void AddCounterHash(const char* name, uint32 name_hash, uint32 amount)
    {
        if (!g_IsInitialized.load(std::memory_order_relaxed) || g_Paused.load(std::memory_order_relaxed))
            return;
        SpinLock lock;
        // Tested again under the lock, because FinalizeSampler may have run since the first test,
        // which only keeps the idle path cheap.
        if (!g_IsInitialized.load(std::memory_order_relaxed))
            return;
        uint32* index = g_Profiler.m_CountersTable.Get(name_hash);
        uint32 i;
        if (!index)
        {
            if (g_Profiler.m_Counters.Full())
            {
                g_Profiler.m_OutOfCounters = true;
                return;
            }
            Counter c;
            c.m_Name = name;
            c.m_NameHash = wyHashBufferNoReverse32(name, (uint32)strlen(name));
            c.m_Id = NewId();
            i = g_Profiler.m_Counters.Size();
            g_Profiler.m_Counters.Push(c);
            CounterData& d = g_Profiler.m_ActiveProfile->m_CountersData[i];
            d.m_Counter = &g_Profiler.m_Counters[i];
            // ResetProfile covered only the counters that existed then, so a new one starts its
            // value here.
            d.m_Value = 0;
            g_Profiler.m_CountersTable.Put(name_hash, i);
        }
        else
        {
            i = *index;
        }
        g_Profiler.m_ActiveProfile->m_CountersData[i].m_Value += amount;
    }

    // Totals of one thread's samples, in allocation order.
    struct ThreadPassContext
    {
        Profile* m_Profile;
    };

    // Books the pending sample as one run of its scope and empties the slot. The scope must have a
    // pending sample.
    static void AddPending(Profile* profile, Scope* scope)
    {
        Sample* pending = scope->m_Internal;
        ScopeData& d = profile->m_ScopesData[scope->m_Index];
        d.m_Elapsed += pending->m_Elapsed;
        d.m_Count += 1;
        scope->m_Internal = 0;
    }

    // Totals one thread's samples per scope; Begin runs it for each thread in its set. m_Internal
    // holds the scope's outermost sample not yet booked, which works because a thread's samples
    // are stored in the order its blocks began. With (start 100, elapsed 50), (120, 10) and (200,
    // 5) the second lies inside the first and is skipped, the third books 50 and becomes pending,
    // and the end books 5: elapsed 55, count 2.
    static void ThreadPass(ThreadPassContext* context, const uint32* thread_id, uint32*)
    {
        Profile* profile = context->m_Profile;
        uint32 scope_count = g_Scopes.Size();
        for (uint32 i = 0; i < scope_count; ++i)
            g_Scopes[i].m_Internal = 0;
        g_DummyScope.m_Internal = 0;

        uint32 n = profile->m_Samples.Size();
        for (uint32 i = 0; i < n; ++i)
        {
            Sample* s = &profile->m_Samples[i];
            if (s->m_ThreadId != *thread_id)
                continue;
            Scope* scope = s->m_Scope;
            // Samples of the dummy scope are what did not fit: the dummy's
            // index 0 is a real scope's, so they must not count there.
            if (!scope || scope == &g_DummyScope)
                continue;
            Sample* pending = scope->m_Internal;
            if (!pending)
            {
                scope->m_Internal = s;
            }
            else if ((uint32)(s->m_Start - pending->m_Start) >= pending->m_Elapsed)
            {
                // Starts outside the pending sample: a new run of the scope.
                AddPending(profile, scope);
                scope->m_Internal = s;
            }
            // else: the scope entered again while it runs; counted once.
        }
        // The last run of each scope has no successor to book it.
        for (uint32 i = 0; i < scope_count; ++i)
            if (g_Scopes[i].m_Internal)
                AddPending(profile, &g_Scopes[i]);

        // The pass of thread 0, the first that ever sampled, sets the frame time from the largest
        // scope total, in milliseconds. A total of 16000 ticks gives 16000 * 1000 / 1000000 = 16.
        if (*thread_id == 0)
        {
            float frame_time = 0.0f;
            if (scope_count > 0)
            {
                uint32 max_elapsed = 0;
                for (uint32 i = 0; i < scope_count; ++i)
                    if (profile->m_ScopesData[i].m_Elapsed > max_elapsed)
                        max_elapsed = profile->m_ScopesData[i].m_Elapsed;
                frame_time = (float)max_elapsed * 1000.0f / (float)GetTicksPerSecond();
            }
            g_Profiler.m_FrameTime = frame_time;
            g_Profiler.m_MaxFrameTimeCounter += 1;
            // The peak is replaced by a longer frame, or by whatever frame comes 61 passes after
            // it was set, so an old spike fades.
            if (g_Profiler.m_MaxFrameTimeCounter > 60 || frame_time > g_Profiler.m_MaxFrameTime)
            {
                g_Profiler.m_MaxFrameTime = frame_time;
                g_Profiler.m_MaxFrameTimeCounter = 0;
            }
        }
    }

    // Closes the active frame and starts the next: gives ids to new names, totals the samples,
    // calls the serve hook and swaps in a free profile. The closed profile goes to the caller, who
    // must Release it: with three profiles, two unreleased ones make the third call wait. While
    // uninitialized it returns the sentinel.
    Profile* Begin()
    {
        if (!g_IsInitialized.load())
        {
            wyLogError("wyProfile is not initialized");
            return g_Profiler.m_ActiveProfile;
        }

        bool thread_set_exceeded = false;
        bool string_table_full = false;
        SpinLock lock;
        Profile* profile = g_Profiler.m_ActiveProfile;

        // The distinct threads of the frame, over local storage.
        uint64 storage[160];
        typedef wyHashTable<uint32, uint32> ThreadSet;
        WY_ASSERT(ThreadSet::BufferSize(THREAD_SET_BUCKETS, MAX_THREADS) <= sizeof(storage));
        ThreadSet threads(storage, THREAD_SET_BUCKETS, MAX_THREADS);
        uint32 n = profile->m_Samples.Size();
        for (uint32 i = 0; i < n; ++i)
        {
            uint32 tid = profile->m_Samples[i].m_ThreadId;
            if (threads.Get(tid))
                continue;
            if (threads.Full())
            {
                // A 65th thread ends the search. Samples of threads left out stay in the profile
                // but add nothing to the scope totals.
                thread_set_exceeded = true;
                break;
            }
            threads.Put(tid, tid);
        }

        // Name every sample in the string table (once per name pointer).
        for (uint32 i = 0; i < n; ++i)
        {
            const char* name = profile->m_Samples[i].m_Name;
            if (g_Profiler.m_StringTable.Get((uintptr)name))
                continue;
            if (g_Profiler.m_StringTable.Full())
            {
                string_table_full = true;
                continue;
            }
            StringEntry e;
            e.m_Text = name;
            e.m_Id = NewId();
            g_Profiler.m_StringTable.Put((uintptr)name, e);
        }

        ThreadPassContext context;
        context.m_Profile = profile;
        threads.Iterate(ThreadPass, &context);

        // Fixes how many entries the Iterate functions visit: the arrays are longer, and scopes or
        // counters added later stay out.
        profile->m_ScopeCount = g_Scopes.Size();
        profile->m_CounterCount = g_Profiler.m_Counters.Size();

        bool paused = g_Paused.load();
        // Serving the profile must not record samples and counters into it. The lock stays held
        // too, so the hook must not wait for a thread that needs the profiler.
        g_Paused.store(true);
        if (g_Profiler.m_Serve)
            g_Profiler.m_Serve(g_Profiler.m_ServeContext, profile);
        g_Paused.store(paused);

        uint32 waits = 0;
        while (g_Profiler.m_FreeProfiles.Empty())
        {
            // The lock is dropped for the sleep, since Release needs it to push the profile this
            // loop waits for.
            lock.Unlock();
            wyTime::Sleep(4000);
            if (++waits % 100 == 0)
                wyLogError("Waiting for a free profile...");
            lock.Lock();
        }

        Profile* next = TakeFreeProfile();
        ResetProfile(next);
        g_Profiler.m_ActiveProfile = next;
        g_BeginTime.store((uint32)wyTime::GetTime());
        g_Profiler.m_OutOfScopes = g_Profiler.m_OutOfSamples = g_Profiler.m_OutOfCounters = false;
        lock.Unlock();

        // Logged with the lock released: a log line may post a message,
        // and posting counts into the profiler.
        if (thread_set_exceeded)
            wyLogError("Thread set exceeded in profiler!");
        if (string_table_full)
            wyLogWarning("String table full in profiler");
        return profile;
    }

    float GetFrameTime()
    {
        return g_Profiler.m_FrameTime;
    }

    float GetMaxFrameTime()
    {
        return g_Profiler.m_MaxFrameTime;
    }

    uint64 GetTicksPerSecond()
    {
        return 1000000;
    }

    bool IsOutOfScopes()
    {
        return g_Profiler.m_OutOfScopes;
    }

    bool IsOutOfSamples()
    {
        return g_Profiler.m_OutOfSamples;
    }

    bool IsOutOfCounters()
    {
        return g_Profiler.m_OutOfCounters;
    }

    // Visits the scopes that existed when Begin closed the profile. For a profile still being
    // recorded the count is 0 and nothing is visited.
    void IterateScopes(Profile* profile, void* context, void (*call_back)(void* context, const ScopeData* scope_data))
    {
        for (uint32 i = 0; i < profile->m_ScopeCount; ++i)
            call_back(context, &profile->m_ScopesData[i]);
    }

    void IterateSamples(Profile* profile, void* context, void (*call_back)(void* context, const Sample* sample))
    {
        for (uint32 i = 0; i < profile->m_Samples.Size(); ++i)
            call_back(context, &profile->m_Samples[i]);
    }

    void IterateCounters(Profile* profile, void* context, void (*call_back)(void* context, const CounterData* counter))
    {
        for (uint32 i = 0; i < profile->m_CounterCount; ++i)
            call_back(context, &profile->m_CountersData[i]);
    }
}

namespace wyProfilePrivate
{
    using namespace wyProfile;

    // Sets up the profiler; false means it did nothing, as outside debug mode or when already
    // initialized. Scopes from an earlier session are kept and linked into the new profiles.
    bool InitializeSampler(uint32 max_scopes, uint32 max_samples, uint32 max_counters)
    {
        if (!wyLib::IsDebugMode())
            return false;
        if (g_IsInitialized.load())
            return false;
        // g_Scopes is allocated once, as static slots point into it, and a scope's index must fit
        // m_ScopesData, which is sized by max_scopes.
        if (g_Scopes.Capacity() != 0 && g_Scopes.Capacity() != max_scopes)
        {
            wyLogError("Failed to initialize profiler. It's not valid change number of scopes.");
            WY_ASSERT(0);
        }

        SpinLock lock;
        if (g_Profiler.m_StringTable.Capacity() == 0)
            g_Profiler.m_StringTable.SetCapacity(STRING_TABLE_BUCKETS, STRING_TABLE_CAPACITY);
        g_Profiler.m_StringTable.Clear();
        g_Profiler.m_StringPool = wyStringPool::New();

        if (g_Scopes.Capacity() == 0)
            g_Scopes.SetCapacity(max_scopes);
        g_Profiler.m_FreeProfiles.SetCapacity(3);
        g_Profiler.m_FreeProfiles.SetSize(0);
        for (uint32 i = 0; i < 3; ++i)
        {
            Profile* p = &g_Profiler.m_AllProfiles[i];
            p->m_Samples.SetCapacity(max_samples);
            p->m_Samples.SetSize(0);
            p->m_CountersData.SetCapacity(max_counters);
            // Counter and scope entries are written by index and need their full size now, while
            // samples are pushed one by one.
            p->m_CountersData.SetSize(max_counters);
            p->m_ScopesData.SetCapacity(max_scopes);
            p->m_ScopesData.SetSize(max_scopes);
            p->m_ScopeCount = 0;
            p->m_CounterCount = 0;
            g_Profiler.m_FreeProfiles.Push(p);
        }

        // Two buckets for three counters, at least 16: 300 counters give 200 buckets, 12 give 8
        // and so 16.
        uint32 buckets = (2 * max_counters) / 3;
        if (buckets < 16)
            buckets = 16;
        g_Profiler.m_CountersTable.SetCapacity(buckets, max_counters);
        g_Profiler.m_CountersTable.Clear();
        g_Profiler.m_Counters.SetCapacity(max_counters);
        g_Profiler.m_Counters.SetSize(0);

        g_Profiler.m_ActiveProfile = TakeFreeProfile();
        ResetProfile(g_Profiler.m_ActiveProfile);
        g_BeginTime.store((uint32)wyTime::GetTime());
        g_Profiler.m_OutOfScopes = g_Profiler.m_OutOfSamples = g_Profiler.m_OutOfCounters = false;
        // Set last, so that the unlocked tests pass only once everything is in place.
        g_IsInitialized.store(true);
        return true;
    }

    // Ends the session. The flag falls under the lock before the record is destroyed, so
    // AddCounterHash's second test keeps counters out. Profiles and pooled names handed out
    // earlier become invalid, and the serve hook must be set again.
    void FinalizeSampler()
    {
        SpinLock lock;
        g_IsInitialized.store(false);
        g_Profiler.~Profiler();
        // Constructed again in place because the static object stays in use and is destroyed once
        // more at exit.
        new (&g_Profiler) Profiler();
    }

    // Begin calls the hook with each closed frame, with the lock held and recording paused; 0
    // switches it off.
    void SetServeHook(ServeHook hook, void* context)
    {
        SpinLock lock;
        g_Profiler.m_Serve = hook;
        g_Profiler.m_ServeContext = context;
    }

    // Looks up the id Begin gave to a sampled name. It must be the same pointer; a name not in the
    // table gives 0.
    uint32 NameId(const char* name)
    {
        const StringEntry* e = g_Profiler.m_StringTable.Get((uintptr)name);
        return e ? e->m_Id : 0;
    }

    uint32 GetNameCount()
    {
        return g_Profiler.m_StringTable.Size() + g_Scopes.Size() + g_Profiler.m_Counters.Size();
    }

    struct NameVisit
    {
        void* m_Context;
        void (*m_CallBack)(void* context, uint32 id, const char* text);
    };

    static void VisitStringEntry(NameVisit* visit, const uintptr*, StringEntry* e)
    {
        visit->m_CallBack(visit->m_Context, e->m_Id, e->m_Text);
    }

    // Visits as many names as GetNameCount counts. Ids do not repeat across the three sources
    // because they share NewId, but one text may appear under several ids.
    void IterateNames(void* context, void (*call_back)(void* context, uint32 id, const char* text))
    {
        NameVisit visit = {context, call_back};
        g_Profiler.m_StringTable.Iterate(VisitStringEntry, &visit);
        for (uint32 i = 0; i < g_Scopes.Size(); ++i)
            call_back(context, g_Scopes[i].m_Id, g_Scopes[i].m_Name);
        for (uint32 i = 0; i < g_Profiler.m_Counters.Size(); ++i)
            call_back(context, g_Profiler.m_Counters[i].m_Id, g_Profiler.m_Counters[i].m_Name);
    }
}
