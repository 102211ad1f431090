// The render list: sort keys, order and runs from a golden table; growth,
// dispatch registration, the three operations and the profile sample.
#include <math.h>

#include <wylib/profile.h>
#include <wylib/profile_server.h>

#include "render_fixture.h"
#include "render/core/render_list_private.h"

#include <wytest/log_capture.h>

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

namespace
{
    // What the dispatches saw, one line per call: "BEGIN A", "BATCH B 2,0", "END A".
    struct DispatchLog
    {
        // Several logs share one m_Lines, so the lines also show the order of calls between
        // dispatches.
        const char* m_Name;
        std::vector<std::string>* m_Lines;
    };

    void RecordDispatch(const RenderListDispatchParams& params)
    {
        DispatchLog* log = (DispatchLog*)params.m_UserData;
        // Indexed by the operation itself, so the names must stay in the order of the enum values.
        static const char* const OPERATIONS[] = {"BEGIN", "BATCH", "END"};
        std::string line = std::string(OPERATIONS[params.m_Operation]) + " " + log->m_Name;
        // A batch is logged by entry indices, the values in the range, not by user data. BEGIN and
        // END are expected to have null pointers; otherwise the line gets a suffix that matches no
        // expected line.
        if (params.m_Operation == RENDER_LIST_OPERATION_BATCH)
        {
            line += " ";
            for (const uint32_t* i = params.m_Begin; i != params.m_End; ++i)
                line += (i == params.m_Begin ? "" : ",") + std::to_string(*i);
        }
        else if (params.m_Buf || params.m_Begin || params.m_End)
            line += " with a range";
        log->m_Lines->push_back(line);
    }

    // One row of the table, copied into a RenderListEntry. With the projection the test sets, m_X
    // becomes clip w and m_Z clip z, so m_X = 1 makes m_Z the depth itself.
    struct EntrySpec
    {
        uint32_t m_Major;
        uint32_t m_Order;
        uint32_t m_BatchKey;
        uint32_t m_Dispatch;
        float m_X, m_Z;
        bool m_Tagged;   // carries the tag the predicate names
    };

    const uint32_t PRE = MAJOR_ORDER_PRE, DEPTH = MAJOR_ORDER_DEPTH, POST = MAJOR_ORDER_POST;
    // Cannot be mistaken for an expected key, since the top byte of those is the major order, 0 to
    // 2.
    const uint64_t UNSORTED = ~0ull; // an entry that takes no part
}

typedef RenderTest RenderListTest;

TEST_F(RenderListTest, KeysOrderAndRuns)
{
    // clip z = z and clip w = x: depth z / x, and x = 0 puts an entry on the camera plane.
    Matrix4 depth_by_x(Vector4(1.0f, 0.0f, 0.0f, 1.0f), Vector4(0.0f, 1.0f, 0.0f, 0.0f), Vector4(0.0f, 0.0f, 1.0f, 0.0f),
                       Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    // A key reads, from the top: 8 bits major order, 24 bits order or depth, 8 bits dispatch, 24
    // bits batch key. For example 0x0200000701000005 is POST, order 7, dispatch 1, batch key 5.
    struct Case
    {
        const char* m_Name;
        std::vector<EntrySpec> m_Entries;
        std::vector<uint32_t> m_Submit; // entry indices in submission order
        bool m_Predicate;
        // Indexed by entry, not by place in the drawing order. UNSORTED skips the comparison, as
        // an entry that was not selected has no key to check.
        std::vector<uint64_t> m_Keys;   // per entry
        std::vector<uint32_t> m_Order;
        // Only the BATCH lines; the loop below adds the BEGIN and END lines around them.
        std::vector<std::string> m_Batches;
    };
    // For DEPTH entries the 24 bits come from the depth range of the selected entries: the
    // farthest gets 0x000008 and the nearest 0xfffff8, so ascending keys draw far to near. In the
    // first case depths 0.5 and -0.5 get these two values. In the 24-bit case order 0x1000005 is
    // cut to 5 and batch key 0x01000001 to 1, so both keys are equal, yet the full batch keys
    // differ and two runs come out. In the predicate case the unselected -0.9 must not widen the
    // range, or entry 1 would no longer get 0xfffff8.
    const Case cases[] = {
        {"PRE before DEPTH far to near before POST",
         {{POST, 0, 1, 0, 1, 0.0f, false}, {DEPTH, 0, 2, 0, 1, 0.5f, false}, {PRE, 0xffffff, 3, 0, 1, 0.0f, false},
          {DEPTH, 0, 2, 0, 1, -0.5f, false}},
         {0, 1, 2, 3}, false,
         {0x0200000000000001ull, 0x0100000800000002ull, 0x00ffffff00000003ull, 0x01fffff800000002ull},
         {2, 1, 3, 0},
         {"BATCH A 2", "BATCH A 1,3", "BATCH A 0"}},
        {"a single depth entry gets the nearest key",
         {{DEPTH, 0, 5, 1, 1, 0.3f, false}, {POST, 7, 5, 1, 1, 0.0f, false}},
         {0, 1}, false,
         {0x01fffff801000005ull, 0x0200000701000005ull},
         {0, 1},
         {"BATCH B 0,1"}},
        {"one depth for all: dispatch, batch key and index decide",
         {{DEPTH, 0, 1, 1, 1, 0.2f, false}, {DEPTH, 0, 7, 0, 1, 0.2f, false}, {DEPTH, 0, 7, 0, 1, 0.2f, false}},
         {0, 1, 2}, false,
         {0x01fffff801000001ull, 0x01fffff800000007ull, 0x01fffff800000007ull},
         {1, 2, 0},
         {"BATCH A 1,2", "BATCH B 0"}},
        {"ties keep the entry index, whatever the submission order",
         {{POST, 4, 9, 0, 1, 0.0f, false}, {POST, 4, 9, 0, 1, 0.0f, false}, {POST, 4, 9, 0, 1, 0.0f, false}},
         {2, 0, 1}, false,
         {0x0200000400000009ull, 0x0200000400000009ull, 0x0200000400000009ull},
         {0, 1, 2},
         {"BATCH A 0,1,2"}},
        {"24 bits reach the key, runs split on all 32",
         {{POST, 0x1000005, 0x01000001, 0, 1, 0.0f, false}, {POST, 5, 0x00000001, 0, 1, 0.0f, false}},
         {0, 1}, false,
         {0x0200000500000001ull, 0x0200000500000001ull},
         {0, 1},
         {"BATCH A 0", "BATCH A 1"}},
        {"adjacent entries of different major orders form one run",
         {{PRE, 0xffffff, 4, 0, 1, 0.0f, false}, {DEPTH, 0, 4, 0, 1, 0.0f, false}, {POST, 0, 4, 1, 1, 0.0f, false}},
         {0, 1, 2}, false,
         {0x00ffffff00000004ull, 0x01fffff800000004ull, 0x0200000001000004ull},
         {0, 1, 2},
         {"BATCH A 0,1", "BATCH B 2"}},
        {"an entry allocated and never submitted is never drawn",
         {{POST, 1, 1, 0, 1, 0.0f, false}, {POST, 0, 1, 0, 1, 0.0f, false}, {POST, 2, 1, 0, 1, 0.0f, false}},
         {0, 2}, false,
         {0x0200000100000001ull, UNSORTED, 0x0200000200000001ull},
         {0, 2},
         {"BATCH A 0,2"}},
        {"w = 0 stays out of the range and gets the nearest key",
         {{DEPTH, 0, 1, 0, 1, 0.25f, false}, {DEPTH, 0, 1, 0, 1, 0.75f, false}, {DEPTH, 0, 2, 0, 0, 0.5f, false}},
         {0, 1, 2}, false,
         {0x01fffff800000001ull, 0x0100000800000001ull, 0x01fffff800000002ull},
         {1, 0, 2},
         {"BATCH A 1,0", "BATCH A 2"}},
        {"entries the predicate leaves out take no part in the range",
         {{DEPTH, 0, 1, 0, 1, -0.9f, false}, {DEPTH, 0, 1, 0, 1, 0.0f, true}, {DEPTH, 0, 1, 0, 1, 0.5f, true},
          {POST, 0, 1, 0, 1, 0.0f, false}},
         {0, 1, 2, 3}, true,
         {UNSORTED, 0x01fffff800000001ull, 0x0100000800000001ull, UNSORTED},
         {2, 1},
         {"BATCH A 2,1"}},
        {"dispatch 255 is sorted but never called",
         {{POST, 1, 1, INVALID_DISPATCH, 1, 0.0f, false}, {POST, 2, 1, 0, 1, 0.0f, false}},
         {0, 1}, false,
         {0x02000001ff000001ull, 0x0200000200000001ull},
         {0, 1},
         {"BATCH A 1"}},
    };

    const uint64_t tag = wyHashString64("tagged");
    // The material is never drawn; it only supplies the tag mask for the entries marked m_Tagged.
    Material* tagged = NewMaterial({});
    AddMaterialTag(tagged, tag);
    SetProjectionMatrix(m_Context, depth_by_x);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::vector<std::string> lines;
        DispatchLog a = {"A", &lines}, b = {"B", &lines};
        RenderListBegin(m_Context);
        // The table refers to A and B by the numbers 0 and 1, so this holds only if registration
        // starts again from 0 in every case.
        ASSERT_EQ(0, RenderListMakeDispatch(m_Context, RecordDispatch, &a));
        ASSERT_EQ(1, RenderListMakeDispatch(m_Context, RecordDispatch, &b));
        // RenderListBegin has emptied the list, so entry i of the case is also entry i of the
        // list. The expected orders and batches rely on that.
        RenderListEntry* entries = RenderListAlloc(m_Context, (uint32_t)c.m_Entries.size());
        for (size_t i = 0; i < c.m_Entries.size(); ++i)
        {
            const EntrySpec& s = c.m_Entries[i];
            RenderListEntry& e = entries[i];
            e.m_WorldPosition = Point3(s.m_X, 0.0f, s.m_Z);
            e.m_Order = s.m_Order;
            e.m_BatchKey = s.m_BatchKey;
            // A mask of 0 holds no tag, so the predicate leaves such an entry out.
            e.m_TagMask = s.m_Tagged ? GetMaterialTagMask(tagged) : 0;
            e.m_UserData = i;
            e.m_MajorOrder = s.m_Major;
            e.m_Dispatch = s.m_Dispatch;
        }
        // Submitting entries one at a time lets a case choose any order, or leave an entry
        // allocated but not submitted.
        for (uint32_t i : c.m_Submit)
            RenderListSubmit(m_Context, entries + i, entries + i + 1);

        Predicate predicate;
        predicate.m_Tags[predicate.m_TagCount++] = tag;
        // Called directly so that keys and order can be examined before the draw. A mask of 0
        // selects every submitted entry, as a draw without a predicate does.
        BuildRenderListKeys(m_Context, c.m_Predicate ? ConvertTagToBitfield(tag) : 0);
        const wyArray<uint32_t>& ordered = m_Context->m_RenderListOrdered;
        EXPECT_EQ(c.m_Order, std::vector<uint32_t>(ordered.Begin(), ordered.End()));
        // The sort keys are looked up by entry index, while m_RenderListOrdered holds entry
        // indices in drawing order.
        for (size_t i = 0; i < c.m_Keys.size(); ++i)
        {
            if (c.m_Keys[i] != UNSORTED)
            {
                EXPECT_EQ(c.m_Keys[i], m_Context->m_RenderListSortKeys[(uint32_t)i]) << "entry " << i;
            }
        }

        ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, c.m_Predicate ? &predicate : 0, 0));
        // Each registered dispatch gets its BEGIN before the first batch and its END after the
        // last, in order of registration, even when it has no batch in the case.
        std::vector<std::string> expected = {"BEGIN A", "BEGIN B"};
        expected.insert(expected.end(), c.m_Batches.begin(), c.m_Batches.end());
        expected.push_back("END A");
        expected.push_back("END B");
        EXPECT_EQ(expected, lines);
    }
}

// A draw selects the entries whose tag mask holds the predicate's, also
// when the frame submitted more kinds of mask than the list keeps apart.
TEST_F(RenderListTest, TagMasksSelectEntriesWhateverTheirVariety)
{
    std::vector<uint32_t> twenty; // masks 1 << k, k = 0..19, then a mask of two tags
    for (uint32_t k = 0; k < 20; ++k)
        twenty.push_back(1u << k);
    // Entry 20 has the tags of entries 0 and 1 together, and comes after twenty other kinds of
    // mask.
    twenty.push_back(0x3u);
    struct Case
    {
        const char* m_Name;
        std::vector<uint32_t> m_Masks; // per entry, submitted in order
        uint32_t m_Predicate;
        std::vector<uint32_t> m_Order;
    };
    // m_Order lists the entries expected for the predicate. With the twenty masks, 0x1 is held by
    // entry 0 and by entry 20, whose mask is 0x3, while 1 << 19 is held by entry 19 alone and 1 <<
    // 25 by none.
    const Case cases[] = {
        {"no entry carries the tag", {0x1, 0x1, 0x2}, 0x4, {}},
        {"one mask among runs of others", {0x1, 0x1, 0x2, 0x1}, 0x2, {2}},
        {"a mask of two tags holds either", {0x1, 0x3, 0x2}, 0x2, {1, 2}},
        {"the first of many kinds", twenty, 0x1, {0, 20}},
        {"a kind past those kept apart", twenty, 1u << 19, {19}},
        {"a tag no kind carries among many", twenty, 1u << 25, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        RenderListBegin(m_Context);
        const uint32_t n = (uint32_t)c.m_Masks.size();
        RenderListEntry* entries = RenderListAlloc(m_Context, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            RenderListEntry& e = entries[i];
            e.m_WorldPosition = Point3(0.0f, 0.0f, 0.0f);
            // Order, batch key, major order and dispatch are the same for all entries, so the keys
            // tie and the selected ones come out by index.
            e.m_Order = 0;
            e.m_BatchKey = 1;
            e.m_TagMask = c.m_Masks[i];
            e.m_UserData = i;
            e.m_MajorOrder = MAJOR_ORDER_POST;
            // No dispatch is registered in this test. That is enough here because the keys are
            // built but nothing is drawn.
            e.m_Dispatch = 0;
        }
        for (uint32_t i = 0; i < n; ++i)
            RenderListSubmit(m_Context, entries + i, entries + i + 1);
        BuildRenderListKeys(m_Context, c.m_Predicate);
        const wyArray<uint32_t>& ordered = m_Context->m_RenderListOrdered;
        EXPECT_EQ(c.m_Order, std::vector<uint32_t>(ordered.Begin(), ordered.End()));
    }
}

TEST_F(RenderListTest, EmptyListStillBeginsAndEndsEveryDispatch)
{
    std::vector<std::string> lines;
    DispatchLog a = {"A", &lines}, b = {"B", &lines};
    RenderListBegin(m_Context);
    RenderListMakeDispatch(m_Context, RecordDispatch, &a);
    RenderListMakeDispatch(m_Context, RecordDispatch, &b);
    RenderListEnd(m_Context);
    // Drops the calls recorded so far, so the last expectation covers this draw alone.
    wyGraphics::ClearRecordedCalls();
    EXPECT_EQ(RESULT_OK, DrawRenderList(m_Context, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"BEGIN A", "BEGIN B", "END A", "END B"}), lines);
    EXPECT_TRUE(Calls({"UseProgram", "DrawArrays", "DrawElements"}).empty());
}

TEST_F(RenderListTest, DispatchesAreLimitedTo255PerFrame)
{
    wytest::LogCapture log;
    std::vector<std::string> lines;
    DispatchLog a = {"A", &lines};
    // The second frame shows that RenderListBegin frees all the indices again; without that its
    // first registration would already fail.
    for (int frame = 0; frame < 2; ++frame)
    {
        RenderListBegin(m_Context);
        // The valid indices are 0 to 254, as 255 is INVALID_DISPATCH and could not be told apart
        // from a failure.
        for (uint32_t i = 0; i < 255; ++i)
            ASSERT_EQ(i, RenderListMakeDispatch(m_Context, RecordDispatch, &a));
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(INVALID_DISPATCH, RenderListMakeDispatch(m_Context, RecordDispatch, &a));
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_EQ("ERROR:RENDER: Exhausted number of render dispatches. Too many collections?\n", log.Lines()[0]);
        // The next frame expects an empty log until its own 256th registration.
        log.Clear();
    }
}

TEST_F(RenderListTest, EntryArrayGrowsByAtLeast256)
{
    // The exact capacities below depend on starting from nothing.
    EXPECT_EQ(0u, m_Context->m_RenderList.Capacity());
    RenderListEntry* first = RenderListAlloc(m_Context, 300);
    // The request of 300 is above the minimum step of 256, so the array grows by just 300.
    EXPECT_EQ(300u, m_Context->m_RenderList.Capacity()) << "one step of the whole request";
    EXPECT_EQ(300u, m_Context->m_RenderListSortIndices.Capacity());
    RenderListSubmit(m_Context, first, first + 300);
    RenderListAlloc(m_Context, 10);
    // 310 entries no longer fit in 300. The 10 asked for are below the minimum step, so the
    // capacity grows by 256 to 556.
    EXPECT_EQ(556u, m_Context->m_RenderList.Capacity());
    EXPECT_EQ(556u, m_Context->m_RenderListSortIndices.Capacity());
    EXPECT_EQ(310u, m_Context->m_RenderList.Size());
    RenderListBegin(m_Context);
    EXPECT_EQ(0u, m_Context->m_RenderList.Size());
    EXPECT_EQ(556u, m_Context->m_RenderList.Capacity()) << "capacity is kept across frames";
    // Exactly fills the kept capacity, the largest request that needs no growth.
    RenderListAlloc(m_Context, 556);
    EXPECT_EQ(556u, m_Context->m_RenderList.Capacity());
}

TEST_F(RenderListTest, SubmittingPastTheIndexCapacityIsAContractViolation)
{
    RenderListEntry* entries = RenderListAlloc(m_Context, 256);
    // The index array has one place per allocated entry, so submitting each entry once always
    // fits.
    ASSERT_EQ(256u, m_Context->m_RenderListSortIndices.Capacity());
    RenderListSubmit(m_Context, entries, entries + 256);
    // All 256 places are taken, so submitting the first entry a second time has nowhere to go. The
    // pattern matches the text of the failed assertion.
    EXPECT_DEATH(RenderListSubmit(m_Context, entries, entries + 1), "Remaining");
}

TEST_F(RenderListTest, DispatchIndexBeyondTheRegisteredIsAContractViolation)
{
    RenderListBegin(m_Context);
    RenderListEntry* e = RenderListAlloc(m_Context, 1);
    *e = RenderListEntry();
    // No dispatch is registered in this frame, so any index but INVALID_DISPATCH is out of range.
    // Submitting accepts it; the assertion fires in the draw.
    e->m_Dispatch = 3;
    RenderListSubmit(m_Context, e, e + 1);
    EXPECT_DEATH(DrawRenderList(m_Context, 0, 0), "m_Dispatch < context->m_RenderListDispatch.Size\\(\\)");
}

namespace
{
    // Called for each sample; context is the uint32_t counter handed to IterateSamples. The scope
    // is compared too, so a sample of the same name in another scope is not counted.
    void CountDrawRenderListSamples(void* context, const wyProfile::Sample* sample)
    {
        if (strcmp(sample->m_Name, "DrawRenderList") == 0 && strcmp(sample->m_Scope->m_Name, "Render") == 0)
            ++*(uint32_t*)context;
    }
}

TEST_F(RenderListTest, EachDrawIsOneProfileSample)
{
    wyProfile::Initialize(16, 64, 4, 0);
    // Starts a fresh profile and gives back the one before it, so the next Begin returns a profile
    // holding just the two draws.
    wyProfile::Release(wyProfile::Begin());
    DrawRenderList(m_Context, 0, 0);
    DrawRenderList(m_Context, 0, 0);
    wyProfile::Profile* p = wyProfile::Begin();
    uint32_t count = 0;
    // The samples belong to p, so they are counted before it is released.
    wyProfile::IterateSamples(p, &count, CountDrawRenderListSamples);
    wyProfile::Release(p);
    wyProfile::Finalize();
    EXPECT_EQ(2u, count);
}
