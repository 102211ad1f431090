/*
 * Drives the profiler frame by frame: a test leaves samples, scopes and counters behind, Begin
 * closes the frame and hands it out as a profile, the iterators copy its data into standard
 * containers for comparison, and Release gives it back. Most tests share a fixture that starts the
 * profiler with tables small enough to overflow, which is where the shared dummy records come in.
 * Some read the data over a loopback HTTP connection instead; since requests are served inside
 * Begin, frames must keep running while a client waits.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/message.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>
#include <wylib/time.h>
#include <wytest/log_capture.h>
#include "profile_client.h"

namespace
{
    // The scope table keeps its capacity for the life of the process.
    const uint32 MAX_SCOPES = 32;
    const uint32 MAX_SAMPLES = 64;
    // Small enough to fill: Draws, Messages and c2 to c7 take all eight places in the Counters
    // test, and c8 finds none.
    const uint32 MAX_COUNTERS = 8;

    // What one scope adds up to in a frame, with the time in ticks of a microsecond.
    struct Total
    {
        uint32 m_Elapsed = 0;
        uint32 m_Count = 0;
    };

    void CollectScope(void* context, const wyProfile::ScopeData* d)
    {
        // The context must be the map that ScopeTotals passes. The values are assigned and not
        // added, because the profiler has already summed them for each scope.
        Total& t = (*(std::map<std::string, Total>*)context)[d->m_Scope->m_Name];
        t.m_Elapsed = d->m_Elapsed;
        t.m_Count = d->m_Count;
    }

    // The result holds copies of names and numbers, so it can still be read after the profile is
    // released.
    std::map<std::string, Total> ScopeTotals(wyProfile::Profile* p)
    {
        std::map<std::string, Total> totals;
        wyProfile::IterateScopes(p, &totals, CollectScope);
        return totals;
    }

    void CollectCounter(void* context, const wyProfile::CounterData* d)
    {
        (*(std::map<std::string, uint32>*)context)[d->m_Counter->m_Name] = d->m_Value;
    }

    std::map<std::string, uint32> Counters(wyProfile::Profile* p)
    {
        std::map<std::string, uint32> values;
        wyProfile::IterateCounters(p, &values, CollectCounter);
        return values;
    }

    // Copies the record, but its m_Name and m_Scope remain pointers to text and scope data held
    // elsewhere.
    void CollectSample(void* context, const wyProfile::Sample* s)
    {
        ((std::vector<wyProfile::Sample>*)context)->push_back(*s);
    }

    std::vector<wyProfile::Sample> Samples(wyProfile::Profile* p)
    {
        std::vector<wyProfile::Sample> samples;
        wyProfile::IterateSamples(p, &samples, CollectSample);
        return samples;
    }

    // A sample with chosen times, as a measured block would leave it.
    wyProfile::Sample* Add(const char* scope, const char* name, uint32 start, uint32 elapsed)
    {
        // The thread id is not set here: AllocateSample has filled it in for the calling thread,
        // and TwoThreadsInOneScope reads it back. The name is stored as a bare pointer, so its
        // text must outlive the frame.
        wyProfile::Sample* s = wyProfile::AllocateSample();
        s->m_Name = name;
        s->m_Scope = wyProfile::AllocateScope(scope);
        s->m_Start = start;
        s->m_Elapsed = elapsed;
        return s;
    }

    // Gives each test a running profiler with an empty frame, and finalizes it afterwards.
    class ProfileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            wyProfile::Initialize(MAX_SCOPES, MAX_SAMPLES, MAX_COUNTERS, 0);
            ASSERT_TRUE(wyProfile::IsInitialized());
            // The port is not fixed in advance, so clients ask GetHttpPort for the one to connect
            // to.
            ASSERT_NE(0, wyProfile::GetHttpPort());
            // The test's own thread samples first, so it is thread 0.
            wyProfile::AllocateSample();
            // Closes the frame that holds the warm-up sample. Without this, the exact sample
            // counts in the tests would be one too high.
            wyProfile::Release(wyProfile::Begin());
        }
        void TearDown() override
        {
            // Lifts a pause that a test may have left on, so that it cannot reach the next one.
            wyProfile::Pause(false);
            wyProfile::Finalize();
        }
    };

    // Leaves one sample per level, so Recurse(3) makes four: for depths 3, 2, 1 and 0. The samples
    // nest, as each block ends only when its call returns.
    void Recurse(int depth)
    {
        WY_PROFILE("Recursion", "recurse");
        if (depth > 0)
        {
            Recurse(depth - 1);
            return;
        }
        // The innermost call takes measurable time, so the outer samples
        // visibly enclose the inner ones.
        uint64 start = wyTime::GetTime();
        // Spins for 20 microseconds, so each outermost sample lasts at least that long.
        while (wyTime::GetTime() - start < 20)
        {
        }
    }
}

TEST_F(ProfileTest, NestedAndRecursiveScopes)
{
    Add("Update", "update", 100, 50);
    Add("Update", "update_again", 110, 20); // re-entered while running: not counted
    Add("Physics", "step", 120, 5);          // nested, another scope
    Add("Update", "update", 150, 10);        // starts where the first ended: counted
    Add("Update", "update", 200, 10);
    wyProfile::Profile* p = wyProfile::Begin();
    std::map<std::string, Total> totals = ScopeTotals(p);
    // Update runs from 100 to 150, 150 to 160 and 200 to 210, which makes 50 + 10 + 10 = 70 in
    // three calls. The sample from 110 to 130 lies inside the first and would otherwise count its
    // 20 twice. Physics is nested as well, but in another scope, so it keeps its own total.
    EXPECT_EQ(70u, totals["Update"].m_Elapsed);
    EXPECT_EQ(3u, totals["Update"].m_Count);
    EXPECT_EQ(5u, totals["Physics"].m_Elapsed);
    EXPECT_EQ(1u, totals["Physics"].m_Count);
    EXPECT_EQ(5u, Samples(p).size());
    EXPECT_EQ(0u, Samples(p)[0].m_ThreadId);
    // The frame time is the largest scope total of thread 0, in milliseconds.
    EXPECT_FLOAT_EQ(0.07f, wyProfile::GetFrameTime());
    // Only a lower bound is checked, since an earlier frame may have been longer.
    EXPECT_GE(wyProfile::GetMaxFrameTime(), 0.07f);
    EXPECT_EQ(1000000u, wyProfile::GetTicksPerSecond());
    wyProfile::Release(p);

    // Measured blocks: two top-level calls recursing three levels deep.
    Recurse(3);
    Recurse(3);
    p = wyProfile::Begin();
    totals = ScopeTotals(p);
    // Two calls with four samples each. Only the outermost of each call counts towards the scope,
    // hence a count of 2 and at least 2 * 20 microseconds.
    EXPECT_EQ(8u, Samples(p).size());
    EXPECT_EQ(2u, totals["Recursion"].m_Count);
    EXPECT_GE(totals["Recursion"].m_Elapsed, 40u);
    // Indexing the map yields zeros for a missing name, so this holds whether the idle scope is
    // reported with zeros or not at all.
    EXPECT_EQ(0u, totals["Update"].m_Count); // a fresh frame
    wyProfile::Release(p);
}

TEST_F(ProfileTest, TwoThreadsInOneScope)
{
    Add("Shared", "main", 0, 30);
    uint16 other_thread = 0;
    std::thread t([&]() { other_thread = Add("Shared", "worker", 0, 40)->m_ThreadId; });
    // The join comes before other_thread is read, and ensures that the worker's sample is in the
    // frame before Begin closes it.
    t.join();
    EXPECT_NE(0, other_thread);

    // Concurrent measured blocks from two threads all land in the frame.
    auto work = []() {
        for (int i = 0; i < 25; ++i)
        {
            WY_PROFILE("Busy", "busy");
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();

    wyProfile::Profile* p = wyProfile::Begin();
    std::map<std::string, Total> totals = ScopeTotals(p);
    // The two samples overlap in time, from 0 to 30 and from 0 to 40, yet both count in full.
    // Re-entry is judged for each thread on its own, so running in parallel is not mistaken for
    // nesting.
    EXPECT_EQ(70u, totals["Shared"].m_Elapsed);
    EXPECT_EQ(2u, totals["Shared"].m_Count);
    std::vector<wyProfile::Sample> samples = Samples(p);
    // Two samples added by hand plus 25 from each of the two workers.
    ASSERT_EQ(52u, samples.size());
    std::set<uint16> busy_threads;
    for (const wyProfile::Sample& s : samples)
        if (std::string(s.m_Name) == "busy")
            busy_threads.insert(s.m_ThreadId);
    EXPECT_EQ(2u, busy_threads.size());
    // Id 0 belongs to the test's own thread, which sampled first in SetUp.
    EXPECT_EQ(0u, busy_threads.count(0));
    // Blocks this short may begin and end on the same tick, and each of them must still be
    // counted.
    EXPECT_EQ(50u, totals["Busy"].m_Count);
    wyProfile::Release(p);
}

TEST_F(ProfileTest, Counters)
{
    wyProfile::AddCounter("Draws", 2);
    wyProfile::AddCounter("Draws", 3);
    // This variant takes the hash from the caller, computed here over the eight characters of the
    // name.
    wyProfile::AddCounterHash("Messages", wyHashBufferNoReverse32("Messages", 8), 7);
    wyProfile::Profile* p = wyProfile::Begin();
    std::map<std::string, uint32> values = Counters(p);
    EXPECT_EQ(2u, values.size());
    EXPECT_EQ(5u, values["Draws"]);
    EXPECT_EQ(7u, values["Messages"]);
    wyProfile::Release(p);

    // Counters stay, values restart; a full table drops new counters.
    const char* names[] = {"c2", "c3", "c4", "c5", "c6", "c7", "c8"};
    for (const char* n : names)
        wyProfile::AddCounter(n, 1);
    EXPECT_TRUE(wyProfile::IsOutOfCounters());
    // Draws is already in the table, so it still counts while new names are dropped. It ends at 1
    // and not 6, because the Begin above restarted its value.
    wyProfile::AddCounter("Draws", 1);
    p = wyProfile::Begin();
    values = Counters(p);
    EXPECT_EQ(MAX_COUNTERS, values.size());
    EXPECT_EQ(1u, values["Draws"]);
    EXPECT_EQ(0u, values["Messages"]);
    // Uses count, since indexing would insert the very name that must be missing.
    EXPECT_EQ(0u, values.count("c8"));
    // The flag describes a single frame: Begin clears it although the table is still full.
    EXPECT_FALSE(wyProfile::IsOutOfCounters());
    wyProfile::Release(p);
}

TEST_F(ProfileTest, PauseHandsOutTheDummy)
{
    wyProfile::AddCounter("Paused", 1);
    wyProfile::Pause(true);
    // The dummy is one shared record that callers write into harmlessly.
    wyProfile::Sample* s = wyProfile::AllocateSample();
    EXPECT_EQ(s, wyProfile::AllocateSample());
    wyProfile::AddCounter("Paused", 5);
    {
        // A measured block must work while paused too. Its times go to the dummy, so the frame
        // stays empty.
        WY_PROFILE("WhilePaused", "paused");
    }
    wyProfile::Pause(false);
    wyProfile::Profile* p = wyProfile::Begin();
    // Only the 1 from before the pause is left; the 5 added during it was dropped.
    EXPECT_EQ(1u, Counters(p)["Paused"]);
    EXPECT_TRUE(Samples(p).empty());
    wyProfile::Release(p);
}

TEST_F(ProfileTest, OutOfSamples)
{
    std::set<wyProfile::Sample*> real;
    // Each sample starts where the one before it ended, at i with a length of 1, so none is nested
    // and all 64 count towards the scope. Collecting the pointers in a set proves that each call
    // got a record of its own.
    for (uint32 i = 0; i < MAX_SAMPLES; ++i)
        real.insert(Add("Many", "many", i, 1));
    EXPECT_EQ(MAX_SAMPLES, real.size());
    // Filling the last place is not an overflow yet. The flag is raised only by the next request,
    // which gets the dummy.
    EXPECT_FALSE(wyProfile::IsOutOfSamples());
    wyProfile::Sample* extra = wyProfile::AllocateSample();
    EXPECT_EQ(0u, real.count(extra));
    EXPECT_EQ(extra, wyProfile::AllocateSample());
    // Callers fill in whatever record they are given, so the dummy has to accept writes, and they
    // must not show up in the frame.
    extra->m_Name = "written by a caller";
    EXPECT_TRUE(wyProfile::IsOutOfSamples());
    wyProfile::Profile* p = wyProfile::Begin();
    EXPECT_EQ(MAX_SAMPLES, Samples(p).size());
    EXPECT_EQ(MAX_SAMPLES, ScopeTotals(p)["Many"].m_Count);
    EXPECT_FALSE(wyProfile::IsOutOfSamples());
    wyProfile::Release(p);
}

// Registers 33 names in a table of 32, so the last one is sure to get the dummy scope, named "foo"
// with index 0. Begin then clears the flag, while the table stays full. The child collects its
// checks in one bool and reports them through the exit code, because a failed EXPECT inside it
// would not reach the parent process.
TEST_F(ProfileTest, OutOfScopes)
{
    // Filling the scope table is for good, so it happens in a child process.
    EXPECT_EXIT(
        {
            bool ok = true;
            wyProfile::Scope* first = wyProfile::AllocateScope("scope_0");
            static char names[MAX_SCOPES + 1][16];
            for (uint32 i = 0; i <= MAX_SCOPES; ++i)
                snprintf(names[i], sizeof(names[i]), "scope_%u", i);
            wyProfile::Scope* last = 0;
            for (uint32 i = 0; i <= MAX_SCOPES; ++i)
                last = wyProfile::AllocateScope(names[i]);
            ok = ok && first != last && std::string(last->m_Name) == "foo" && last->m_Index == 0;
            ok = ok && wyProfile::IsOutOfScopes();
            // Once full, even a known name gives the dummy.
            ok = ok && std::string(wyProfile::AllocateScope("scope_0")->m_Name) == "foo";
            wyProfile::Release(wyProfile::Begin());
            ok = ok && !wyProfile::IsOutOfScopes();
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProfileTest, ThreeProfilesCirculate)
{
    wyProfile::Profile* a = wyProfile::Begin();
    wyProfile::Profile* b = wyProfile::Begin();
    EXPECT_NE(a, b);
    wyProfile::Release(a);
    wyProfile::Profile* c = wyProfile::Begin();
    // By now a is released, so c may be the same record again. It must only differ from b, which
    // is still held.
    EXPECT_NE(b, c);
    wyProfile::Release(b);
    wyProfile::Release(c);
}

TEST_F(ProfileTest, InternalizePoolsTexts)
{
    char text[] = "socket_name";
    const char* a = wyProfile::Internalize(text);
    // Changing the caller's buffer shows that the returned text is a copy. Samples keep only a
    // pointer to their name, so a name built in a temporary buffer has to go through Internalize
    // first.
    text[0] = 'S';
    EXPECT_STREQ("socket_name", a);
    // Equal texts share one pooled copy, so the pointers themselves are equal.
    EXPECT_EQ(a, wyProfile::Internalize("socket_name"));
    std::string huge(5000, 'h');
    // Of the 5000 characters 4095 are kept; longer texts are cut, not refused.
    EXPECT_EQ(4095u, strlen(wyProfile::Internalize(huge.c_str())));
}

TEST(Profile, NotInitialized)
{
    // Ensures that no profiler is running, and must itself work when there is none to finalize.
    wyProfile::Finalize();
    wytest::LogCapture log;
    // Begin reports the error but still returns a profile that can be iterated and released, so a
    // frame loop needs no special case.
    wyProfile::Profile* p = wyProfile::Begin();
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: wyProfile is not initialized"));
    EXPECT_TRUE(Samples(p).empty());
    wyProfile::Release(p);
    wyProfile::Sample* dummy = wyProfile::AllocateSample();
    EXPECT_EQ(dummy, wyProfile::AllocateSample());
    EXPECT_STREQ("PROFILER NOT INITIALIZED", wyProfile::Internalize("x"));
    wyProfile::AddCounter("nothing", 1);
    EXPECT_EQ(0, wyProfile::GetHttpPort());
    {
        // Measured blocks stay in engine code whether or not a profiler runs, so entering and
        // leaving one must work here too.
        WY_PROFILE("Never", "never");
    }
}

TEST_F(ProfileTest, ProfileAndStringsOverHttp)
{
    Add("Render", "draw", 10, 30);
    Add("Render", "Render", 50, 5); // the name is the scope's own text
    wyProfile::AddCounter("Draws", 3);
    wytest::HttpReply reply = wytest::ProfilerFetch("/profile");
    ASSERT_TRUE(reply.m_Ok);
    // A find result of 0 means that the head begins with this status line.
    EXPECT_EQ(0u, reply.m_Head.find("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(std::string::npos, reply.m_Head.find("\r\nAccess-Control-Allow-Origin:*\r\n"));
    EXPECT_NE(std::string::npos, reply.m_Head.find("\r\nContent-Type:application/octet-stream\r\n"));
    wytest::ProfBlob prof = wytest::DecodeProf(reply.m_Body);
    ASSERT_TRUE(prof.m_Ok);
    ASSERT_EQ(2u, prof.m_Samples.size());
    EXPECT_EQ(10u, prof.m_Samples[0].m_Start);
    EXPECT_EQ(30u, prof.m_Samples[0].m_Elapsed);
    EXPECT_EQ(0u, prof.m_Samples[0].m_Thread);
    EXPECT_EQ(5u, prof.m_Samples[1].m_Elapsed);

    reply = wytest::ProfilerFetch("/strings");
    ASSERT_TRUE(reply.m_Ok);
    EXPECT_NE(std::string::npos, reply.m_Head.find("\r\nAccess-Control-Allow-Origin:*\r\n"));
    EXPECT_NE(std::string::npos, reply.m_Head.find("\r\nContent-Type:application/octet-stream\r\n"));
    wytest::StrsBlob strs = wytest::DecodeStrs(reply.m_Body);
    ASSERT_TRUE(strs.m_Ok);
    // Ids are unique across names, scopes and counters.
    EXPECT_EQ(strs.m_Entries.size(), strs.m_ById.size());
    EXPECT_EQ("draw", strs.m_ById[prof.m_Samples[0].m_NameId]);
    EXPECT_EQ("Render", strs.m_ById[prof.m_Samples[1].m_NameId]);
    EXPECT_EQ("Render", strs.m_ById[prof.m_Samples[0].m_ScopeId]);
    // Both ids stand for "Render", once as a sample name and once as a scope. They must differ, so
    // the string list may hold the same text twice under separate ids.
    EXPECT_NE(prof.m_Samples[1].m_NameId, prof.m_Samples[1].m_ScopeId);

    bool found_scope = false;
    for (const std::vector<uint32>& s : prof.m_Scopes)
    {
        // Stops at an unknown id, which the lookup on the next line would otherwise insert as an
        // empty text.
        ASSERT_EQ(1u, strs.m_ById.count(s[0]));
        if (strs.m_ById[s[0]] == "Render")
        {
            found_scope = true;
            // A scope entry holds the name's id, the elapsed time and the count. The samples run
            // from 10 to 40 and from 50 to 55 without overlap, so 30 + 5 = 35 in two calls.
            EXPECT_EQ(35u, s[1]);
            EXPECT_EQ(2u, s[2]);
        }
    }
    EXPECT_TRUE(found_scope);
    ASSERT_EQ(1u, prof.m_Counters.size());
    EXPECT_EQ("Draws", strs.m_ById[prof.m_Counters[0].first]);
    EXPECT_EQ(3u, prof.m_Counters[0].second);

    // A frame without samples: the header, then the scope and counter sections.
    reply = wytest::ProfilerFetch("/profile");
    prof = wytest::DecodeProf(reply.m_Body);
    ASSERT_TRUE(prof.m_Ok);
    EXPECT_EQ(0u, prof.m_Samples.size());
    // The length is passed explicitly because the text contains zero bytes, and the constructor
    // would otherwise stop at the first one.
    EXPECT_EQ(std::string("PROF\x04\x00\x00\x00\x00\x00", 10), reply.m_Body.substr(0, 10));
    EXPECT_EQ(1u, prof.m_Counters.size());
    // The counter is still listed in the new frame, with its value back at zero.
    EXPECT_EQ(0u, prof.m_Counters[0].second);
}

TEST_F(ProfileTest, PageAndNotFound)
{
    wytest::HttpReply reply = wytest::ProfilerFetch("/");
    ASSERT_TRUE(reply.m_Ok);
    EXPECT_NE(std::string::npos, reply.m_Head.find("\r\nContent-Type:text/html\r\n"));
    std::string page;
    // Opened in binary mode, so that no newline is translated and the page can be compared byte
    // for byte.
    FILE* f = fopen(WY_PROFILE_PAGE_SOURCE, "rb");
    ASSERT_NE(nullptr, f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        page.append(buf, n);
    fclose(f);
    // Compared with == inside EXPECT_TRUE, so a mismatch prints the short message and not two
    // whole pages.
    EXPECT_TRUE(reply.m_Body == page) << "the served page is not the embedded file";
    EXPECT_NE(std::string::npos, reply.m_Body.find("<title>Wyvren Profiler</title>"));

    reply = wytest::ProfilerFetch("/nothing");
    ASSERT_TRUE(reply.m_Ok);
    EXPECT_EQ(0u, reply.m_Head.find("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_NE(std::string::npos, reply.m_Head.find("\r\nContent-Type:text/plain\r\n"));
    // The body repeats the requested path on its second line.
    EXPECT_EQ("Resource not found\n/nothing", reply.m_Body);
}

namespace
{
    // A blocking loopback client of the profiler's port, for a thread of
    // its own while the test's thread runs frames.
    struct ProfilerClient
    {
        ProfilerClient()
        {
            wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &m_Socket);
            // Bounds the wait for an answer, so a server that never replies makes a test fail and
            // not hang.
            wySocket::SetReceiveTimeout(m_Socket, 5000000);
            wySocket::Address a;
            a.m_family = wySocket::DOMAIN_IPV4;
            // An IPv4 address sits in the last of the address words, in network byte order.
            a.m_address[3] = htonl(INADDR_LOOPBACK);
            // A constructor cannot return a failure, so it is kept here. Send then returns false,
            // and the test sees an empty reply.
            m_Connected = wySocket::Connect(m_Socket, a, wyProfile::GetHttpPort()) == wySocket::RESULT_OK;
        }
        ~ProfilerClient() { wySocket::Delete(m_Socket); }
        // Succeeds only if the whole text went out in a single call; a partial send counts as a
        // failure.
        bool Send(const std::string& text)
        {
            int sent = 0;
            return m_Connected && wySocket::Send(m_Socket, text.data(), (int)text.size(), &sent) == wySocket::RESULT_OK &&
                   sent == (int)text.size();
        }
        // Everything until the server closes.
        std::string ReadAll()
        {
            std::string raw;
            char buf[16384];
            int n = 0;
            // Ends when the server closes (n is 0), on an error or at the timeout, and returns
            // what has arrived until then. Requests therefore ask for "Connection: close"; on a
            // connection kept open, the loop would only end at the timeout.
            while (wySocket::Receive(m_Socket, buf, sizeof(buf), &n) == wySocket::RESULT_OK && n > 0)
                raw.append(buf, (size_t)n);
            return raw;
        }
        wySocket::Socket m_Socket = wySocket::INVALID_SOCKET_HANDLE;
        bool m_Connected = false;
    };
}

// The endpoints are served inside Begin, inside the engine's frame: a client
// trickling its request a byte every 200 ms must hold no frame, and others
// are served meanwhile.
TEST_F(ProfileTest, TrickledRequestHoldsNoFrame)
{
    // Atomic because the client thread sets it while the test's thread polls it. The reply strings
    // need no such care, as they are read only after the join.
    std::atomic<bool> done(false);
    std::string slow_reply, other_reply;
    std::thread slow([&]() {
        ProfilerClient c;
        const std::string request = "GET /strings HTTP/1.1\r\nConnection: close\r\n\r\n";
        // Sends all but the last six bytes. The loop adds those one at a time with 200 ms before
        // each, so the request stays incomplete for over a second.
        c.Send(request.substr(0, request.size() - 6));
        for (size_t i = request.size() - 6; i < request.size(); ++i)
        {
            wyTime::Sleep(200000);
            // Here the slow request still lacks its final four bytes, the two line ends that
            // complete it. The second client must get its whole answer before the first sends
            // another byte.
            if (i == request.size() - 4)
            {
                ProfilerClient other;
                other.Send("GET /nothing HTTP/1.1\r\nConnection: close\r\n\r\n");
                other_reply = other.ReadAll();
            }
            c.Send(request.substr(i, 1));
        }
        slow_reply = c.ReadAll();
        done = true;
    });
    uint64 longest = 0;
    uint64 start = wyTime::GetTime();
    // Requests advance only while frames run, so this thread keeps calling Begin until the client
    // is finished. The limit of ten seconds keeps a stuck exchange from looping forever.
    while (!done && wyTime::GetTime() - start < 10000000)
    {
        uint64 t = wyTime::GetTime();
        wyProfile::Release(wyProfile::Begin());
        // Covers Begin and Release but not the sleep below, so it is the time a frame loses to the
        // profiler.
        uint64 took = wyTime::GetTime() - t;
        if (took > longest)
            longest = took;
        wyTime::Sleep(1000);
    }
    slow.join();
    // The limit lies below the 200 ms between two bytes: a Begin that waited for even one of them
    // would exceed it.
    EXPECT_LT(longest, 150000u);
    EXPECT_EQ(0u, other_reply.find("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_EQ(0u, slow_reply.find("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(std::string::npos, slow_reply.find("STRS"));
}

namespace
{
    // A log hook that, like the log server posting to "@log", counts into
    // the profiler for every line: it must never find the lock held by its
    // own thread.
    struct ReentrantLogHook
    {
        // Static, as the log takes a plain function with a context pointer; the context brings
        // back the object.
        static void Hook(void* context, wyLogSeverity, const char*, const char* line)
        {
            ReentrantLogHook* self = (ReentrantLogHook*)context;
            wyProfile::AddCounter("LogLines", 1);
            wyProfile::AllocateScope("LogScope");
            // Stored as a std::string, so the kept line does not depend on the logger's buffer.
            self->m_Lines.push_back(line);
        }
        bool Contains(const std::string& text)
        {
            for (const std::string& l : m_Lines)
                if (l.find(text) != std::string::npos)
                    return true;
            return false;
        }
        std::vector<std::string> m_Lines;
    };
}

TEST(Profile, DiagnosticsOfBeginDoNotDeadlock)
{
    // Needs more samples than the fixture provides: 1250 names and 65 threads make 1315, which
    // fits into 1400. An overflow would drop samples before Begin could meet the limits under
    // test. Without the fixture, the test has to call Finalize itself.
    wyProfile::Initialize(MAX_SCOPES, 1400, MAX_COUNTERS, 0);
    ReentrantLogHook hook;
    wyLogSetCaptureHook(&ReentrantLogHook::Hook, &hook);

    // More distinct sample names than the string table holds.
    for (int i = 0; i < 1250; ++i)
    {
        char name[16];
        snprintf(name, sizeof(name), "n%d", i);
        // The buffer is reused on every pass, so the sample needs the pooled copy of the name.
        Add("Names", wyProfile::Internalize(name), (uint32)i, 1);
    }
    // More threads than one frame keeps apart.
    for (int i = 0; i < 65; ++i)
    {
        std::thread t([]() { Add("Threads", "t", 0, 1); });
        // Each thread ends before the next one starts, yet all of them count as different threads
        // of this frame.
        t.join();
    }
    // Begin meets both limits while processing this frame, and each log line calls back into the
    // profiler through the hook. A deadlock would show as a test that never returns from here.
    wyProfile::Release(wyProfile::Begin());
    EXPECT_TRUE(hook.Contains("WARNING:WYLIB: String table full in profiler"));
    EXPECT_TRUE(hook.Contains("ERROR:WYLIB: Thread set exceeded in profiler!"));

    // A line logged while Begin serves HTTP, the lock held by this thread.
    wySocket::Socket s;
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s));
    wySocket::Address a;
    a.m_family = wySocket::DOMAIN_IPV4;
    a.m_address[3] = htonl(INADDR_LOOPBACK);
    // Connecting and sending succeed before any Begin runs, because the system completes
    // connections to a listening port and buffers their data.
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::Connect(s, a, wyProfile::GetHttpPort()));
    int sent;
    // Seven bytes: three letters and two line ends. The blank line completes the request head, so
    // the server judges it at once and does not wait for more.
    ASSERT_EQ(wySocket::RESULT_OK, wySocket::Send(s, "BAD\r\n\r\n", 7, &sent));
    wyProfile::Release(wyProfile::Begin());
    EXPECT_TRUE(hook.Contains("WARNING:WYLIB: Invalid http request"));
    wySocket::Delete(s);

    // The log holds a pointer to the local hook object, so it is detached before that object goes
    // out of scope.
    wyLogSetCaptureHook(nullptr, nullptr);
    wyProfile::Finalize();
}

namespace
{
    // Dispatch needs a callback, but this test is only about what the profiler records.
    void IgnoreMessage(wyMessage::Message*, void*) {}
}

TEST_F(ProfileTest, MessageSocketsCountAndSample)
{
    wyMessage::HSocket socket = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("profiled_socket", &socket));
    wyMessage::HSocket found = 0;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket("profiled_socket", &found));
    wyMessage::URL receiver;
    wyMessage::ResetURL(receiver);
    receiver.m_Socket = socket;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(nullptr, &receiver, 1, 0, 0, nullptr, 0, nullptr));
    // One Dispatch call handles all three messages, so it leaves a single sample, named after the
    // socket, while each Post leaves its own.
    EXPECT_EQ(3u, wyMessage::Dispatch(socket, IgnoreMessage, nullptr));
    // The sample keeps its name after the socket is gone.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(socket));

    wyProfile::Profile* p = wyProfile::Begin();
    EXPECT_EQ(3u, Counters(p)["Messages"]);
    std::map<std::string, int> names;
    for (const wyProfile::Sample& s : Samples(p))
        if (std::string(s.m_Scope->m_Name) == "Message")
            ++names[s.m_Name];
    EXPECT_EQ(3, names["Post"]);
    EXPECT_EQ(1, names["GetSocket"]);
    EXPECT_EQ(1, names["profiled_socket"]);
    wyProfile::Release(p);
}
