/*
 * Records timed samples and counters frame by frame and serves the finished frame over HTTP.
 * Measured code gets a Scope from AllocateScope and a Sample from AllocateSample, which land in
 * the active profile. Begin closes that profile, totals it, lets the HTTP server send it, puts a
 * free one in its place and returns the closed one, which the caller reads through the Iterate
 * functions and hands back with Release. Three profiles circulate this way under one spin lock.
 * Before Initialize and after Finalize samples go to a dummy and counters are dropped.
 */
#include <arpa/inet.h>
#include <sched.h>
#include <string.h>
#include "wylib/array.h"
#include "wylib/hash.h"
#include "wylib/hashtable.h"
#include "wylib/http_server.h"
#include "wylib/log.h"
#include "wylib/profile.h"
#include "wylib/stringpool.h"
#include "wylib/time.h"
#include "wylib/wyassert.h"
#include "wylib/wylib.h"

// The profiler page, embedded at build time.
extern const unsigned char WY_PROFILE_PAGE[];
extern const unsigned int WY_PROFILE_PAGE_SIZE;

namespace wyProfile
{
    // One frame's data. m_ScopesData and m_CountersData are indexed like g_Scopes and g_Counters
    // and sized to the maximum; m_ScopeCount and m_CounterCount tell how many entries are in use,
    // and stay 0 until Begin closes the profile.
    struct Profile
    {
        wyArray<Sample> m_Samples;
        wyArray<CounterData> m_CountersData;
        wyArray<ScopeData> m_ScopesData;
        uint32 m_ScopeCount;
        uint32 m_CounterCount;
    };

    // A name in the string table: its text and its id.
    struct StringEntry
    {
        const char* m_Text;
        uint32 m_Id;
    };

    static const uint32 STRING_TABLE_BUCKETS = 1024;
    static const uint32 STRING_TABLE_CAPACITY = 1200;
    static const uint32 MAX_THREADS = 64;
    static const uint32 THREAD_SET_BUCKETS = 16;
    static const uint32 INTERNALIZE_MAX = 4095;

    std::atomic<bool> g_IsInitialized(false);
    std::atomic<uint32> g_BeginTime(0);

    // Scopes outlive Finalize, since callers may keep the pointers that AllocateScope returned.
    // The array therefore gets its capacity once and must not move afterwards.
    static wyArray<Scope> g_Scopes;
    static wyArray<Counter> g_Counters;
    static wyHashTable32<uint32> g_CountersTable;
    static Profile g_AllProfiles[3];
    // The profiles that are neither being recorded nor held by a caller of Begin.
    static wyArray<Profile*> g_FreeProfiles;
    // The active profile while there is no real one. Its arrays have no room, so AllocateSample
    // finds it full and returns the dummy sample.
    static Profile g_EmptyProfile;
    static Profile* g_ActiveProfile = &g_EmptyProfile;
    // The finished profile that the HTTP endpoints send, set inside Begin.
    static Profile* g_HttpProfile = 0;
    static wyHashTable<uintptr, StringEntry> g_StringTable;
    static wyStringPool::Pool* g_StringPool = 0;
    static bool g_OutOfScopes = false;
    static bool g_OutOfSamples = false;
    static bool g_OutOfCounters = false;
    static std::atomic<bool> g_Paused(false);
    static float g_FrameTime = 0.0f;
    static float g_MaxFrameTime = 0.0f;
    static uint32 g_MaxFrameTimeCounter = 0;
    static uint32 g_ThreadCount = 0;
    static wyHttpServer::HServer g_HttpServer = 0;
    static uint16 g_HttpPort = 0;
    // Ids of our own, shared by names, scopes and counters; never reset, so
    // an id is never reused while the process runs.
    static uint32 g_NextId = 1;

    static Scope g_DummyScope = {"foo", 0, 0, 0};
    // Belongs to no profile, so whatever callers write into it is never reported. It spares them a
    // null check when a sample cannot be had.
    static Sample g_DummySample = {"OUT_OF_SAMPLES", &g_DummyScope, 0, 0, 0};

    // The spin lock. Not recursive, but a thread that already holds it and
    // re-enters (a log line written inside Begin that posts a counted
    // message, a measured block first reached while serving HTTP) goes
    // through instead of spinning on itself.
    static std::atomic_flag g_ProfileLock = ATOMIC_FLAG_INIT;
    static thread_local bool t_HoldsLock = false;
    // 0: the thread has never sampled; else its number + 1.
    static thread_local int t_ThreadNumber = 0;

    // m_Taken separates the guard that took the lock from one that found it held by its own
    // thread. Only the former releases it, so an inner guard that ends leaves the outer one in
    // force. Begin also unlocks by hand; the destructor then does nothing.
    struct SpinLock
    {
        SpinLock() : m_Taken(false) { Lock(); }
        ~SpinLock() { Unlock(); }
        void Lock()
        {
            if (t_HoldsLock)
                return;
            // The first 64 failed tries just pause; after that each one yields, so that a holder
            // that has lost its CPU can run and release the lock.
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
            if (!m_Taken)
                return;
            m_Taken = false;
            t_HoldsLock = false;
            g_ProfileLock.clear(std::memory_order_release);
        }
        bool m_Taken;
    };

    static uint32 NewId()
    {
        return g_NextId++;
    }

    bool IsInitialized()
    {
        return g_IsInitialized.load(std::memory_order_relaxed);
    }

    uint16 GetHttpPort()
    {
        return g_HttpServer ? g_HttpPort : 0;
    }

    // Readies a profile for a new frame with the scopes and counters known now; those added during
    // the frame are set up by AllocateScope and AddCounterHash. Entries are written by index, so
    // the arrays must already have their full size.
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
        for (uint32 i = 0; i < g_Counters.Size(); ++i)
        {
            CounterData& d = profile->m_CountersData[i];
            d.m_Counter = &g_Counters[i];
            d.m_Value = 0;
        }
        profile->m_ScopeCount = 0;
        profile->m_CounterCount = 0;
    }

    // The list must not be empty: Initialize has just filled it, and Begin waits until it holds
    // something.
    static Profile* TakeFreeProfile()
    {
        Profile* p = g_FreeProfiles[0];
        g_FreeProfiles.EraseSwap(0);
        return p;
    }

    static void HttpResponse(void* user_data, const wyHttpServer::Request* request);

    // Does nothing outside debug mode or when already initialized. It may run again after
    // Finalize, but with the max_scopes of the first time, because g_Scopes keeps its storage.
    void Initialize(uint32 max_scopes, uint32 max_samples, uint32 max_counters, uint16 http_port)
    {
        if (!wyLib::IsDebugMode())
            return;
        if (g_IsInitialized.load())
            return;
        if (g_Scopes.Capacity() != 0 && g_Scopes.Capacity() != max_scopes)
        {
            wyLogError("Failed to initialize profiler. It's not valid change number of scopes.");
            WY_ASSERT(0);
        }

        SpinLock lock;
        if (g_StringTable.Capacity() == 0)
            g_StringTable.SetCapacity(STRING_TABLE_BUCKETS, STRING_TABLE_CAPACITY);
        g_StringTable.Clear();
        g_StringPool = wyStringPool::New();

        if (wyLib::FeaturesSupported(wyLib::FEATURE_LOG_AND_PROFILER))
        {
            wyHttpServer::NewParams params;
            params.m_HttpHeader = [](void*, const char*, const char*) {};
            params.m_HttpResponse = HttpResponse;
            // A development service: loopback only.
            params.m_Address.m_family = wySocket::DOMAIN_IPV4;
            // The IPv4 address goes into the last element, in network byte order, hence htonl.
            params.m_Address.m_address[3] = htonl(INADDR_LOOPBACK);
            wyHttpServer::Result r = wyHttpServer::New(&params, http_port, &g_HttpServer);
            // A server that fails to start costs only the HTTP endpoints: g_HttpServer is 0, Begin
            // skips the update and sampling works as usual.
            if (r != wyHttpServer::RESULT_OK)
            {
                // Logging here cannot re-enter: the profiler is not yet
                // initialized, so counters do nothing.
                wyLogWarning("Unable to start profile http-server (%d)", r);
                g_HttpServer = 0;
            }
            else
            {
                wySocket::Address address;
                // Stores the port the server reports, not the one asked for; GetHttpPort returns
                // this.
                wyHttpServer::GetName(g_HttpServer, &address, &g_HttpPort);
            }
        }

        if (g_Scopes.Capacity() == 0)
            g_Scopes.SetCapacity(max_scopes);
        g_FreeProfiles.SetCapacity(3);
        g_FreeProfiles.SetSize(0);
        for (uint32 i = 0; i < 3; ++i)
        {
            Profile* p = &g_AllProfiles[i];
            p->m_Samples.SetCapacity(max_samples);
            p->m_Samples.SetSize(0);
            p->m_CountersData.SetCapacity(max_counters);
            // Given its full size at once, so that entries can be written by index during a frame
            // without the array growing. The samples start at size 0 instead and are pushed one by
            // one.
            p->m_CountersData.SetSize(max_counters);
            p->m_ScopesData.SetCapacity(max_scopes);
            p->m_ScopesData.SetSize(max_scopes);
            p->m_ScopeCount = 0;
            p->m_CounterCount = 0;
            g_FreeProfiles.Push(p);
        }

        // Two buckets for every three counters, but at least 16: max_counters 128 gives 256 / 3 =
        // 85, while 12 gives 8 and is raised to 16.
        uint32 buckets = (2 * max_counters) / 3;
        if (buckets < 16)
            buckets = 16;
        g_CountersTable.SetCapacity(buckets, max_counters);
        g_CountersTable.Clear();
        g_Counters.SetCapacity(max_counters);
        g_Counters.SetSize(0);

        g_ActiveProfile = TakeFreeProfile();
        ResetProfile(g_ActiveProfile);
        g_BeginTime.store((uint32)wyTime::GetTime());
        g_OutOfScopes = g_OutOfSamples = g_OutOfCounters = false;
        // Set last: until then AddCounterHash returns early and Begin refuses to run, so neither
        // meets half-built tables.
        g_IsInitialized.store(true);
    }

    // The flag falls first, under the lock, so an AddCounterHash waiting for the lock sees it in
    // its second test and leaves. The string table is emptied before the pool is deleted, as its
    // entries may point into the pool. With g_EmptyProfile active again, later samples get the
    // dummy.
    void Finalize()
    {
        SpinLock lock;
        g_IsInitialized.store(false);
        for (uint32 i = 0; i < 3; ++i)
        {
            g_AllProfiles[i].m_Samples.SetCapacity(0);
            g_AllProfiles[i].m_CountersData.SetCapacity(0);
        }
        g_Counters.SetCapacity(0);
        g_CountersTable.Clear();
        if (g_HttpServer)
            wyHttpServer::Delete(g_HttpServer);
        g_HttpServer = 0;
        g_HttpPort = 0;
        g_StringTable.Clear();
        if (g_StringPool)
            wyStringPool::Delete(g_StringPool);
        g_StringPool = 0;
        g_ActiveProfile = &g_EmptyProfile;
        g_HttpProfile = 0;
    }

    // Gives back a profile from Begin, once: a second push would list it twice, and it could be
    // taken while in use. Its contents may be reset any time afterwards. The empty profile is not
    // one of the three and is ignored, and after Finalize nothing is pushed, since Initialize
    // rebuilds the list.
    void Release(Profile* profile)
    {
        if (!profile || profile == &g_EmptyProfile || !g_IsInitialized.load())
            return;
        SpinLock lock;
        g_FreeProfiles.Push(profile);
    }

    void Pause(bool pause)
    {
        g_Paused.store(pause);
    }

    // While there is room, finds the scope with this text or adds it. Only the name pointer is
    // stored, and scopes outlast Finalize, so the text must stay valid for the rest of the
    // process.
    Scope* AllocateScope(const char* name)
    {
        SpinLock lock;
        if (g_Scopes.Full())
        {
            g_OutOfScopes = true;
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
        // The active profile was reset before this scope existed, so its entry is set up here;
        // other profiles get theirs from ResetProfile. The size test leaves out the empty profile,
        // which has no entries.
        if (g_ActiveProfile->m_ScopesData.Size() > scope->m_Index)
        {
            ScopeData& d = g_ActiveProfile->m_ScopesData[scope->m_Index];
            d.m_Scope = scope;
            d.m_Elapsed = 0;
            d.m_Count = 0;
        }
        return scope;
    }

    // Takes the next slot of the active profile. The caller fills it in after the lock is
    // released, which works because the array stays within the capacity set by Initialize and so
    // does not move.
    Sample* AllocateSample()
    {
        if (g_Paused.load(std::memory_order_relaxed))
            return &g_DummySample;
        SpinLock lock;
        Profile* profile = g_ActiveProfile;
        if (profile->m_Samples.Full())
        {
            g_OutOfSamples = true;
            return &g_DummySample;
        }
        // Numbers are given in the order of first samples: the first thread gets 1 and stores
        // m_ThreadId 0. Finalize does not reset the count, so a thread keeps its number across a
        // new Initialize.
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

    // Puts a name built at run time into the string pool, since samples keep only a pointer to
    // their name. The returned text must not be used after Finalize, which deletes the pool.
    const char* Internalize(const char* text)
    {
        SpinLock lock;
        if (!g_StringPool)
            return "PROFILER NOT INITIALIZED";
        size_t length = strlen(text);
        if (length <= INTERNALIZE_MAX)
            return wyStringPool::Add(g_StringPool, text);
        // A longer text is cut to its first 4095 bytes, in a local copy because the caller's text
        // is const.
        char cut[INTERNALIZE_MAX + 1];
        memcpy(cut, text, INTERNALIZE_MAX);
        cut[INTERNALIZE_MAX] = 0;
        return wyStringPool::Add(g_StringPool, cut);
    }

    // Hashes the name on every call; a caller that counts often can keep the hash and use
    // AddCounterHash.
    void AddCounter(const char* name, uint32 amount)
    {
        AddCounterHash(name, wyHashBufferNoReverse32(name, (uint32)strlen(name)), amount);
    }

    // name_hash must be the hash that AddCounter computes, since the lookup goes by hash alone and
    // never compares texts. The name pointer is stored with a new counter, so it must stay valid
    // until Finalize.
    void AddCounterHash(const char* name, uint32 name_hash, uint32 amount)
    {
        if (!g_IsInitialized.load(std::memory_order_relaxed) || g_Paused.load(std::memory_order_relaxed))
            return;
        SpinLock lock;
        // Tested again because Finalize may have run while this thread waited for the lock,
        // leaving the tables empty.
        if (!g_IsInitialized.load(std::memory_order_relaxed))
            return;
        uint32* index = g_CountersTable.Get(name_hash);
        uint32 i;
        if (!index)
        {
            // Reached for new names only: when the array is full, known counters still add up.
            if (g_Counters.Full())
            {
                g_OutOfCounters = true;
                return;
            }
            Counter c;
            c.m_Name = name;
            c.m_NameHash = wyHashBufferNoReverse32(name, (uint32)strlen(name));
            c.m_Id = NewId();
            i = g_Counters.Size();
            g_Counters.Push(c);
            CounterData& d = g_ActiveProfile->m_CountersData[i];
            d.m_Counter = &g_Counters[i];
            d.m_Value = 0;
            g_CountersTable.Put(name_hash, i);
        }
        else
        {
            i = *index;
        }
        g_ActiveProfile->m_CountersData[i].m_Value += amount;
    }

    // Totals of one thread's samples, in allocation order.
    struct ThreadPassContext
    {
        Profile* m_Profile;
    };

    // Books a finished run and empties the slot. scope->m_Internal must be set.
    static void AddPending(Profile* profile, Scope* scope)
    {
        Sample* pending = scope->m_Internal;
        ScopeData& d = profile->m_ScopesData[scope->m_Index];
        d.m_Elapsed += pending->m_Elapsed;
        d.m_Count += 1;
        scope->m_Internal = 0;
    }

    // Begin calls this for each thread in its set. While it runs, m_Internal of a scope holds the
    // sample whose run is being counted, and it starts at 0 so that runs of different threads
    // never merge. An outer sample must come before those nested in it, so that it becomes the
    // pending one.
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
            // With a pending run from 100 lasting 50, a start at 120 is 20 ticks in, below 50:
            // nested, so skipped. A start at 150 gives 50: the old run is booked and the new
            // sample becomes pending. The unsigned difference also holds when the clock wraps:
            // from 4294967280 to 16 is 32 ticks.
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
        // The last run of each scope has no later sample to close it, so it is booked here.
        for (uint32 i = 0; i < scope_count; ++i)
            if (g_Scopes[i].m_Internal)
                AddPending(profile, &g_Scopes[i]);

        if (*thread_id == 0)
        {
            float frame_time = 0.0f;
            if (scope_count > 0)
            {
                uint32 max_elapsed = 0;
                for (uint32 i = 0; i < scope_count; ++i)
                    if (profile->m_ScopesData[i].m_Elapsed > max_elapsed)
                        max_elapsed = profile->m_ScopesData[i].m_Elapsed;
                // Ticks to milliseconds: 16000 ticks at a million per second give 16.
                frame_time = (float)max_elapsed * 1000.0f / (float)GetTicksPerSecond();
            }
            g_FrameTime = frame_time;
            g_MaxFrameTimeCounter += 1;
            // A larger frame time replaces the maximum at once. Otherwise the 61st pass since the
            // last change takes the current value, even a smaller one, so that an old peak does
            // not stay for good.
            if (g_MaxFrameTimeCounter > 60 || frame_time > g_MaxFrameTime)
            {
                g_MaxFrameTime = frame_time;
                g_MaxFrameTimeCounter = 0;
            }
        }
    }

    // Ends the frame and returns its profile, which the caller must pass to Release. One of the
    // three profiles is always active, so a caller can hold two; the next Begin then waits until
    // another thread releases one.
    Profile* Begin()
    {
        if (!g_IsInitialized.load())
        {
            // The active profile is the empty one here, so callers can iterate it and pass it to
            // Release like any other.
            wyLogError("wyProfile is not initialized");
            return g_ActiveProfile;
        }

        bool thread_set_exceeded = false;
        bool string_table_full = false;
        SpinLock lock;
        Profile* profile = g_ActiveProfile;

        // The distinct threads of the frame, over local storage.
        uint64 storage[160];
        typedef wyHashTable<uint32, uint32> ThreadSet;
        // The set lies on the stack, in 160 * 8 = 1280 bytes. Raising MAX_THREADS or
        // THREAD_SET_BUCKETS may need a larger storage array, which this checks.
        WY_ASSERT(ThreadSet::BufferSize(THREAD_SET_BUCKETS, MAX_THREADS) <= sizeof(storage));
        ThreadSet threads(storage, THREAD_SET_BUCKETS, MAX_THREADS);
        uint32 n = profile->m_Samples.Size();
        for (uint32 i = 0; i < n; ++i)
        {
            uint32 tid = profile->m_Samples[i].m_ThreadId;
            if (threads.Get(tid))
                continue;
            // The scan ends at the first thread that no longer fits. Samples of threads outside
            // the set stay in the profile but are missing from the scope totals, as ThreadPass is
            // not run for them.
            if (threads.Full())
            {
                thread_set_exceeded = true;
                break;
            }
            threads.Put(tid, tid);
        }

        // Name every sample in the string table (once per name pointer).
        for (uint32 i = 0; i < n; ++i)
        {
            const char* name = profile->m_Samples[i].m_Name;
            // Keyed by address, not by text: the same name at two addresses gets two entries with
            // different ids. The entry keeps the pointer, so the text must stay valid until
            // Finalize clears the table.
            if (g_StringTable.Get((uintptr)name))
                continue;
            if (g_StringTable.Full())
            {
                string_table_full = true;
                continue;
            }
            StringEntry e;
            e.m_Text = name;
            e.m_Id = NewId();
            g_StringTable.Put((uintptr)name, e);
        }

        ThreadPassContext context;
        context.m_Profile = profile;
        threads.Iterate(ThreadPass, &context);

        // Fixes how many entries the Iterate functions and SendProfile go through; scopes added
        // later belong to later frames.
        profile->m_ScopeCount = g_Scopes.Size();
        profile->m_CounterCount = g_Counters.Size();

        // While paused, AllocateSample and AddCounterHash return at once on every thread, so
        // serving the profile adds nothing to it. The earlier state is put back afterwards.
        bool paused = g_Paused.load();
        g_Paused.store(true);
        if (g_HttpServer)
        {
            g_HttpProfile = profile;
            wyHttpServer::Update(g_HttpServer);
            g_HttpProfile = 0;
        }
        g_Paused.store(paused);

        uint32 waits = 0;
        // The lock is released during the sleep because Release needs it to push a profile;
        // holding it would make this wait endless. Every hundredth round logs an error.
        while (g_FreeProfiles.Empty())
        {
            lock.Unlock();
            wyTime::Sleep(4000);
            if (++waits % 100 == 0)
                wyLogError("Waiting for a free profile...");
            lock.Lock();
        }

        Profile* next = TakeFreeProfile();
        ResetProfile(next);
        // New samples go to next from here on. A block still open keeps its pointer into the
        // returned profile and writes its values there when it ends.
        g_ActiveProfile = next;
        g_BeginTime.store((uint32)wyTime::GetTime());
        // These flags describe the frame being recorded, so a caller has to read them before its
        // next Begin.
        g_OutOfScopes = g_OutOfSamples = g_OutOfCounters = false;
        lock.Unlock();

        // Logged with the lock released: a log line may post a message,
        // and posting counts into the profiler.
        if (thread_set_exceeded)
            wyLogError("Thread set exceeded in profiler!");
        if (string_table_full)
            wyLogWarning("String table full in profiler");
        return profile;
    }

    // In milliseconds, from the last frame that Begin closed, not the one being recorded.
    float GetFrameTime()
    {
        return g_FrameTime;
    }

    float GetMaxFrameTime()
    {
        return g_MaxFrameTime;
    }

    // One tick is a microsecond; divide m_Elapsed by this to get seconds.
    uint64 GetTicksPerSecond()
    {
        return 1000000;
    }

    bool IsOutOfScopes()
    {
        return g_OutOfScopes;
    }

    bool IsOutOfSamples()
    {
        return g_OutOfSamples;
    }

    bool IsOutOfCounters()
    {
        return g_OutOfCounters;
    }

    // Takes no lock, so the profile should be one that Begin returned and that is not yet
    // released. Scopes without a sample in the frame are passed too, with m_Count 0.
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

    // Buffers little-endian fields into a response; the first failure is
    // kept and later writes are dropped.
    struct BlobWriter
    {
        BlobWriter(const wyHttpServer::Request* request) : m_Request(request), m_Size(0), m_Result(wyHttpServer::RESULT_OK) {}
        // Sends the buffer each time it fills: 5000 bytes into an empty one send 4096 and leave
        // 904 behind. That rest goes out only with Flush, which the caller must call at the end.
        void Bytes(const void* data, uint32 length)
        {
            const uint8* p = (const uint8*)data;
            while (length > 0 && m_Result == wyHttpServer::RESULT_OK)
            {
                uint32 room = sizeof(m_Buffer) - m_Size;
                uint32 n = length < room ? length : room;
                memcpy(m_Buffer + m_Size, p, n);
                m_Size += n;
                p += n;
                length -= n;
                if (m_Size == sizeof(m_Buffer))
                    Flush();
            }
        }
        void U16(uint16 v)
        {
            uint8 b[2] = {(uint8)v, (uint8)(v >> 8)};
            Bytes(b, 2);
        }
        void U32(uint32 v)
        {
            // Built with shifts, so the order does not depend on the machine: 0x01020304 goes out
            // as 04 03 02 01.
            uint8 b[4] = {(uint8)v, (uint8)(v >> 8), (uint8)(v >> 16), (uint8)(v >> 24)};
            Bytes(b, 4);
        }
        void Flush()
        {
            if (m_Size > 0 && m_Result == wyHttpServer::RESULT_OK)
                m_Result = wyHttpServer::Send(m_Request, m_Buffer, m_Size);
            m_Size = 0;
        }
        const wyHttpServer::Request* m_Request;
        uint8 m_Buffer[4096];
        uint32 m_Size;
        wyHttpServer::Result m_Result;
    };

    // Returns 0 for a name that found no room in the string table. Ids from NewId start at 1, so 0
    // is never mistaken for another name.
    static uint32 NameId(const char* name)
    {
        const StringEntry* e = g_StringTable.Get((uintptr)name);
        return e ? e->m_Id : 0;
    }


    static void WriteString(BlobWriter* w, uint32 id, const char* text)
    {
        // The length field has 16 bits, so the text is cut to 65535 bytes. No terminator is sent:
        // a reader must go by the length.
        size_t length = strlen(text);
        if (length > 0xffff)
            length = 0xffff;
        w->U32(id);
        w->U16((uint16)length);
        w->Bytes(text, (uint32)length);
    }

    // Writes a 10-byte head ending in the sample count, the samples, then scopes and counters,
    // each list led by its own count. A sample takes 4 * 4 + 2 + 6 = 24 bytes, a scope 12 and a
    // counter 8, so with 2 samples the scope count is at offset 58. Readers depend on this layout;
    // names go as ids that /strings resolves.
    static void SendProfile(BlobWriter* w, Profile* profile)
    {
        w->Bytes("PROF", 4);
        w->U16(4);
        uint32 n = profile->m_Samples.Size();
        w->U32(n);
        static const uint8 RESERVED[6] = {0, 0, 0, 0, 0, 0};
        for (uint32 i = 0; i < n; ++i)
        {
            const Sample& s = profile->m_Samples[i];
            w->U32(NameId(s.m_Name));
            w->U32(s.m_Scope ? s.m_Scope->m_Id : 0);
            w->U32(s.m_Start);
            w->U32(s.m_Elapsed);
            w->U16(s.m_ThreadId);
            w->Bytes(RESERVED, sizeof(RESERVED));
        }
        uint32 scopes = profile->m_ScopeCount;
        w->U32(scopes);
        for (uint32 i = 0; i < scopes; ++i)
        {
            const ScopeData& d = profile->m_ScopesData[i];
            w->U32(d.m_Scope->m_Id);
            w->U32(d.m_Elapsed);
            w->U32(d.m_Count);
        }
        uint32 counters = profile->m_CounterCount;
        w->U32(counters);
        for (uint32 i = 0; i < counters; ++i)
        {
            const CounterData& d = profile->m_CountersData[i];
            w->U32(d.m_Counter->m_Id);
            w->U32(d.m_Value);
        }
    }

    static void WriteStringEntry(BlobWriter* w, const uintptr*, StringEntry* e)
    {
        WriteString(w, e->m_Id, e->m_Text);
    }

    // Sends the text for the ids used in SendProfile. The string table is not cleared between
    // frames, so names from earlier frames are included.
    static void SendStrings(BlobWriter* w)
    {
        w->Bytes("STRS", 4);
        w->U16(4);
        uint32 scopes = g_Scopes.Size();
        uint32 counters = g_Counters.Size();
        // Must equal the number of records that follow, or a reader loses its place. Names, scopes
        // and counters draw their ids from the same sequence, so they can share one list.
        w->U32(g_StringTable.Size() + scopes + counters);
        g_StringTable.Iterate(WriteStringEntry, w);
        for (uint32 i = 0; i < scopes; ++i)
            WriteString(w, g_Scopes[i].m_Id, g_Scopes[i].m_Name);
        for (uint32 i = 0; i < counters; ++i)
            WriteString(w, g_Counters[i].m_Id, g_Counters[i].m_Name);
    }

    // Runs inside Begin, this thread holding the profile lock, sampling paused.
    static void HttpResponse(void*, const wyHttpServer::Request* request)
    {
        BlobWriter w(request);
        wyHttpServer::Result r = wyHttpServer::RESULT_OK;
        // A /profile request while g_HttpProfile is 0 matches no branch of its own and gets the
        // 404 answer.
        const char* resource = request->m_Resource;
        if (strcmp(resource, "/") == 0)
        {
            r = wyHttpServer::SendAttribute(request, "Content-Type", "text/html");
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::Send(request, WY_PROFILE_PAGE, WY_PROFILE_PAGE_SIZE);
        }
        else if (strcmp(resource, "/profile") == 0 && g_HttpProfile)
        {
            // Lets a page from another origin read the data in a browser.
            r = wyHttpServer::SendAttribute(request, "Access-Control-Allow-Origin", "*");
            if (r == wyHttpServer::RESULT_OK)
            {
                SendProfile(&w, g_HttpProfile);
                // Needed before m_Result is read: the rest of the data is sent only here, and that
                // send can fail as well.
                w.Flush();
                r = w.m_Result;
            }
        }
        else if (strcmp(resource, "/strings") == 0)
        {
            r = wyHttpServer::SendAttribute(request, "Access-Control-Allow-Origin", "*");
            if (r == wyHttpServer::RESULT_OK)
            {
                SendStrings(&w);
                w.Flush();
                r = w.m_Result;
            }
        }
        else
        {
            // The body echoes the path: plain text, never sniffed as a page.
            wyHttpServer::SetStatusCode(request, 404);
            r = wyHttpServer::SendAttribute(request, "Content-Type", "text/plain");
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::SendAttribute(request, "X-Content-Type-Options", "nosniff");
            static const char NOT_FOUND[] = "Resource not found\n";
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::Send(request, NOT_FOUND, sizeof(NOT_FOUND) - 1);
            if (r == wyHttpServer::RESULT_OK)
                r = wyHttpServer::Send(request, resource, (uint32)strlen(resource));
        }
        // Part of the answer may already be sent, so the failure is only logged and the frame goes
        // on.
        if (r != wyHttpServer::RESULT_OK)
            wyLogWarning("Unexpected http-server when transmitting profile data (%d)", r);
    }
}
