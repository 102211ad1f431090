/*
 * Checks where the profiler overlay puts its rectangles and texts, without drawing anything. Each
 * layout test writes samples and counters into the current profile frame, takes that frame with
 * Begin and passes it to Layout, whose output goes through a sink into a Recording that the test
 * then searches. The fixture owns the profiler's lifetime: samples can be added only between its
 * Start and Stop, and the profile a test keeps in m_Profile is released before the profiler is
 * finalized. A separate test checks the colour function that the other expectations use.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include <profilerender/profile_render.h>
#include <wylib/profile.h>
#include <wylib/profile_server.h>
#include <wylib/wylib.h>

using Vectormath::Aos::Vector4;

namespace
{
    // One call received from the layout. A rectangle uses both corners; a text has only its
    // position in m_X0 and m_Y0, with m_X1 and m_Y1 left at 0.
    struct Item
    {
        bool m_IsText;
        float m_X0, m_Y0, m_X1, m_Y1;
        float m_Color[4];
        std::string m_Text;
    };

    // Keeps the calls in the order they arrive. The tests rely on that order, both when they index
    // m_Items directly and when they match rows across columns.
    struct Recording
    {
        std::vector<Item> m_Items;

        // Static because the sink holds plain function pointers; the context argument carries the
        // Recording, set in Sink().
        static void Rect(void* context, float x0, float y0, float x1, float y1, const Vector4& c)
        {
            ((Recording*)context)->m_Items.push_back(Item{false, x0, y0, x1, y1, {c.getX(), c.getY(), c.getZ(), c.getW()}, ""});
        }
        // The text goes into a std::string, so the recorded item doesn't depend on the caller's
        // buffer after the call.
        static void Text(void* context, float x, float y, const Vector4& c, const char* text)
        {
            ((Recording*)context)->m_Items.push_back(Item{true, x, y, 0, 0, {c.getX(), c.getY(), c.getZ(), c.getW()}, text});
        }

        // The sink keeps a pointer to this object, so the Recording must stay alive and in place
        // until Layout has returned.
        wyProfileRender::Sink Sink()
        {
            wyProfileRender::Sink sink;
            sink.m_Context = this;
            sink.m_Rectangle = Rect;
            sink.m_Text = Text;
            return sink;
        }

        // Returns the first match, or null. Comparing x exactly works because the expected columns
        // are whole numbers, which a float holds exactly. The pointer goes into m_Items and is
        // valid only until another item is recorded.
        const Item* FindText(const std::string& text, float x) const
        {
            for (const Item& i : m_Items)
                if (i.m_IsText && i.m_Text == text && i.m_X0 == x)
                    return &i;
            return nullptr;
        }

        // Gathers one column of the overlay, in drawing order. Entry i of one column can therefore
        // be compared with entry i of another, entry 0 being the header.
        std::vector<const Item*> TextsAt(float x) const
        {
            std::vector<const Item*> out;
            for (const Item& i : m_Items)
                if (i.m_IsText && i.m_X0 == x)
                    out.push_back(&i);
            return out;
        }

        size_t RectCount() const
        {
            size_t n = 0;
            for (const Item& i : m_Items)
                n += i.m_IsText ? 0 : 1;
            return n;
        }
    };

    void ExpectColor(const Item& item, const Vector4& c)
    {
        EXPECT_NEAR(c.getX(), item.m_Color[0], 1e-5f);
        EXPECT_NEAR(c.getY(), item.m_Color[1], 1e-5f);
        EXPECT_NEAR(c.getZ(), item.m_Color[2], 1e-5f);
        EXPECT_NEAR(c.getW(), item.m_Color[3], 1e-5f);
    }

    // Samples laid into the current frame by hand, so their times are known.
    void AddSample(wyProfile::Scope* scope, const char* name, uint32 start, uint32 elapsed)
    {
        wyProfile::Sample* s = wyProfile::AllocateSample();
        s->m_Name = name;
        s->m_Scope = scope;
        // Times are in microseconds: an elapsed value of 500 is 0.5 ms, as the totals checked
        // below show.
        s->m_Start = start;
        s->m_Elapsed = elapsed;
    }

    class ProfileRenderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp keeps the test body from running.
            ASSERT_TRUE(wyLib::IsDebugMode());
            Start(1024);
        }
        void TearDown() override { Stop(); }

        // The number of samples is a parameter so that a test can restart the profiler with a pool
        // small enough to overflow. The first Begin is released at once; samples added after it
        // belong to the frame that the test's own Begin returns.
        void Start(uint32 samples)
        {
            wyProfile::Initialize(256, samples, 128, 0);
            wyProfile::Release(wyProfile::Begin());
        }
        // Also called from inside a test, to restart with other limits. Clearing m_Profile keeps
        // TearDown from releasing the same profile a second time.
        void Stop()
        {
            if (m_Profile)
                wyProfile::Release(m_Profile);
            m_Profile = nullptr;
            wyProfile::Finalize();
        }

        wyProfile::Profile* m_Profile = nullptr;
    };
}

TEST(ProfileRenderColor, HueStepsOf22AndAHalfDegreesAtLightness065)
{
    // At full saturation and lightness 0.65 the channels run from 0.3 to 1.0. Index 11 gives 247.5
    // degrees, 4.125 sixths of the circle, so red is 0.3 + 0.7 * 0.125 = 0.3875. Indices 16 and 20
    // must repeat 0 and 4, since 16 steps of 22.5 degrees close the circle.
    const struct
    {
        uint32 m_Index;
        Vector4 m_Color;
    } cases[] = {
        {0, Vector4(1.0f, 0.3f, 0.3f, 1.0f)},      // 0 degrees
        {4, Vector4(0.65f, 1.0f, 0.3f, 1.0f)},     // 90
        {8, Vector4(0.3f, 1.0f, 1.0f, 1.0f)},      // 180
        {11, Vector4(0.3875f, 0.3f, 1.0f, 1.0f)},  // 247.5
        {15, Vector4(1.0f, 0.3f, 0.5625f, 1.0f)},  // 337.5
        {16, Vector4(1.0f, 0.3f, 0.3f, 1.0f)},     // wraps to 0
        {20, Vector4(0.65f, 1.0f, 0.3f, 1.0f)},
    };
    for (const auto& c : cases)
    {
        Vector4 got = wyProfileRender::ScopeColor(c.m_Index);
        SCOPED_TRACE(c.m_Index);
        EXPECT_NEAR(c.m_Color.getX(), got.getX(), 1e-5f);
        EXPECT_NEAR(c.m_Color.getY(), got.getY(), 1e-5f);
        EXPECT_NEAR(c.m_Color.getZ(), got.getZ(), 1e-5f);
        EXPECT_EQ(1.0f, got.getW());
    }
}

TEST_F(ProfileRenderTest, TablesTimelineAndCountersAtTheirPlaces)
{
    wyProfile::Scope* a = wyProfile::AllocateScope("OverlayA");
    wyProfile::Scope* b = wyProfile::AllocateScope("OverlayB");
    // "run" recurses once (the second starts inside the first), then runs again.
    AddSample(a, "run", 100, 500);
    // Runs from 200 to 300, inside the first run's 100 to 600; the next one starts at 700, after
    // that run has ended.
    AddSample(a, "run", 200, 100);
    AddSample(a, "run", 700, 100);
    AddSample(b, "step", 1000, 2000);
    AddSample(b, "tiny", 3000, 50); // 0.05 ms: below the totals' threshold
    wyProfile::AddCounter("overlay_draws", 3);
    wyProfile::AddCounter("overlay_idle", 0);
    // Ends the frame that holds the samples and counters above; Layout works on this finished
    // frame.
    m_Profile = wyProfile::Begin();

    Recording r;
    const float w = 1280, h = 720;
    wyProfileRender::Layout(m_Profile, w, h, r.Sink());
    ASSERT_FALSE(r.m_Items.empty());

    // Background first, then the frame line.
    const Item& background = r.m_Items[0];
    EXPECT_FALSE(background.m_IsText);
    EXPECT_EQ(0.0f, background.m_X0);
    EXPECT_EQ(0.0f, background.m_Y0);
    EXPECT_EQ(w, background.m_X1);
    EXPECT_EQ(h, background.m_Y1);
    ExpectColor(background, Vector4(0.1f, 0.1f, 0.1f, 0.4f));
    // The frame line's times aren't known beforehand, so only its fixed wording and its place, 20
    // below the top, are checked.
    ASSERT_TRUE(r.m_Items[1].m_IsText);
    EXPECT_EQ(0u, r.m_Items[1].m_Text.find("Frame: "));
    EXPECT_NE(std::string::npos, r.m_Items[1].m_Text.find(" Max: "));
    EXPECT_EQ(16.0f, r.m_Items[1].m_X0);
    EXPECT_EQ(700.0f, r.m_Items[1].m_Y0);
    // The timeline's panel, from the header line to the top.
    const Item& panel = r.m_Items[2];
    EXPECT_FALSE(panel.m_IsText);
    EXPECT_EQ(635.0f, panel.m_X0);
    EXPECT_EQ(680.0f, panel.m_Y0);
    EXPECT_EQ(w, panel.m_X1);
    EXPECT_EQ(h, panel.m_Y1);
    ExpectColor(panel, Vector4(0.15f, 0.15f, 0.15f, 0.4f));

    const struct
    {
        const char* m_Text;
        float m_X;
    } headers[] = {{"Scopes:", 16}, {"ms", 136}, {"#", 196}, {"Samples:", 250}, {"ms", 510}, {"#", 570}, {"Frame:", 635}};
    for (const auto& header : headers)
    {
        // "ms" and "#" occur in several tables, so a header is identified by its text and its
        // column together.
        const Item* item = r.FindText(header.m_Text, header.m_X);
        ASSERT_NE(nullptr, item) << header.m_Text << " at " << header.m_X;
        EXPECT_EQ(680.0f, item->m_Y0);
        ExpectColor(*item, Vector4(1, 1, 1, 1));
    }

    // One bar per sample: one frame of 1/60 s spans the 645 pixels right of 635.
    EXPECT_EQ(2u + 5u, r.RectCount());
    // The background, the frame line and the panel come first, then the seven headers, which puts
    // the first bar at index 10.
    const Item& first_bar = r.m_Items[3 + 7];
    ASSERT_FALSE(first_bar.m_IsText);
    // Pixels per microsecond: 645 * 60 / 1000000 = 0.0387. The first run therefore starts at 635 +
    // 3.87 = 638.87 and ends 19.35 further right, at 658.22.
    const float scale = (w - 635.0f) * 60.0f / 1000000.0f;
    EXPECT_NEAR(635.0f + 100 * scale, first_bar.m_X0, 1e-3f);
    EXPECT_NEAR(635.0f + 100 * scale + 500 * scale, first_bar.m_X1, 1e-3f);
    // Each scope has its own row, chosen by its index: 20 pixels apart with bars 16 high, which
    // leaves a gap of 4.
    EXPECT_EQ(660.0f - a->m_Index * 20.0f, first_bar.m_Y0);
    EXPECT_EQ(660.0f - a->m_Index * 20.0f + 16.0f, first_bar.m_Y1);
    ExpectColor(first_bar, wyProfileRender::ScopeColor(a->m_Index));

    // Totals: the nested run is counted once (two runs, 0.6 ms); the tiny
    // sample is left out; rows go down from 660 by 20.
    std::vector<const Item*> names = r.TextsAt(250);
    std::vector<const Item*> ms = r.TextsAt(510);
    std::vector<const Item*> counts = r.TextsAt(570);
    ASSERT_EQ(3u, names.size()); // header and two rows
    ASSERT_EQ(3u, ms.size());
    ASSERT_EQ(3u, counts.size());
    // The order of the two rows isn't assumed; each row is recognised by its name, and its time,
    // count and colour are checked to match.
    for (size_t i = 1; i < names.size(); ++i)
    {
        EXPECT_EQ(660.0f - (float)(i - 1) * 20.0f, names[i]->m_Y0);
        EXPECT_EQ(names[i]->m_Y0, ms[i]->m_Y0);
        EXPECT_EQ(names[i]->m_Y0, counts[i]->m_Y0);
        const bool is_run = names[i]->m_Text == "OverlayA.run";
        EXPECT_TRUE(is_run || names[i]->m_Text == "OverlayB.step") << names[i]->m_Text;
        // 500 + 100 microseconds make 0.6 ms; the nested 100 already lies within the first 500.
        EXPECT_EQ(is_run ? "0.6" : "2.0", ms[i]->m_Text);
        EXPECT_EQ(is_run ? "2" : "1", counts[i]->m_Text);
        ExpectColor(*names[i], wyProfileRender::ScopeColor(is_run ? a->m_Index : b->m_Index));
    }

    // Scopes: name, total and count in the scope's colour.
    const Item* scope_row = r.FindText("OverlayB", 16);
    ASSERT_NE(nullptr, scope_row);
    ExpectColor(*scope_row, wyProfileRender::ScopeColor(b->m_Index));
    // The test doesn't fix which row the scope gets, only that it lies at or below the first one.
    // Its total is then looked up by the same height.
    EXPECT_LE(scope_row->m_Y0, 660.0f);
    bool found_total = false;
    for (const Item* t : r.TextsAt(136))
        found_total |= t->m_Y0 == scope_row->m_Y0 && t->m_Text == "2.0";
    EXPECT_TRUE(found_total);

    // Counters: headers at 500, the non-zero counter at 480 in green.
    ASSERT_NE(nullptr, r.FindText("Counters:", 16));
    EXPECT_EQ(500.0f, r.FindText("Counters:", 16)->m_Y0);
    // The counters' "#" stands at 176, the scopes' at 196, so this can't match the wrong header.
    ASSERT_NE(nullptr, r.FindText("#", 176));
    EXPECT_EQ(500.0f, r.FindText("#", 176)->m_Y0);
    const Item* counter = r.FindText("overlay_draws", 16);
    ASSERT_NE(nullptr, counter);
    EXPECT_EQ(480.0f, counter->m_Y0);
    // The same green as ScopeColor(4), at 90 degrees.
    ExpectColor(*counter, Vector4(0.65f, 1.0f, 0.3f, 1.0f));
    const Item* value = r.FindText("3", 176);
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(480.0f, value->m_Y0);
    // A counter that stayed at 0 gets no row.
    EXPECT_EQ(nullptr, r.FindText("overlay_idle", 16));
}

TEST_F(ProfileRenderTest, OutOfSamplesShowsOnlyTheWarningAndTheCounters)
{
    // SetUp has already started the profiler with 1024 samples, so it is stopped and started again
    // with room for 4.
    Stop();
    Start(4);
    wyProfile::Scope* a = wyProfile::AllocateScope("OverlayA");
    // The finished frame holds a valid sample, yet no bar or total is expected for it: the
    // overflow suppresses the tables and the timeline.
    AddSample(a, "run", 100, 500);
    wyProfile::AddCounter("overlay_draws", 7);
    m_Profile = wyProfile::Begin();
    // The frame in progress overflows.
    for (int i = 0; i < 5; ++i)
        wyProfile::AllocateSample();
    ASSERT_TRUE(wyProfile::IsOutOfSamples());

    Recording r;
    wyProfileRender::Layout(m_Profile, 1024, 768, r.Sink());
    ASSERT_EQ(6u, r.m_Items.size());
    EXPECT_FALSE(r.m_Items[0].m_IsText); // the background
    const char* const texts[] = {"Out of samples!", "Counters:", "#", "overlay_draws", "7"};
    const float xs[] = {16, 16, 176, 16, 176};
    // The warning follows the window's height, 768 - 20 = 748, while the counters stay at the 500
    // and 480 they have in a window 720 high.
    const float ys[] = {748, 500, 500, 480, 480};
    for (size_t i = 0; i < 5; ++i)
    {
        const Item& item = r.m_Items[i + 1];
        EXPECT_TRUE(item.m_IsText);
        EXPECT_EQ(texts[i], item.m_Text);
        EXPECT_EQ(xs[i], item.m_X0);
        EXPECT_EQ(ys[i], item.m_Y0);
    }
}

TEST_F(ProfileRenderTest, MoreDistinctSamplesThanTheTotalsTableFirstHolds)
{
    wyProfile::Scope* a = wyProfile::AllocateScope("OverlayA");
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("s" + std::to_string(i));
    // Each sample lasts 0.2 ms, above the totals' threshold. They overlap in time, s1 starting at
    // 10 inside s0's 0 to 200, but as their names differ each must still get a row.
    for (int i = 0; i < 300; ++i)
        AddSample(a, wyProfile::Internalize(names[i].c_str()), (uint32)i * 10, 200);
    m_Profile = wyProfile::Begin();

    Recording r;
    wyProfileRender::Layout(m_Profile, 1280, 720, r.Sink());
    // The header and one row per name.
    EXPECT_EQ(301u, r.TextsAt(250).size());
    EXPECT_EQ(301u, r.TextsAt(570).size());
}

// A null profile is valid input: the frame line, tables and timeline drop out, and the background
// and the two counter headers remain.
TEST_F(ProfileRenderTest, WithoutAProfileOnlyBackgroundAndCounterHeaders)
{
    Recording r;
    wyProfileRender::Layout(nullptr, 800, 600, r.Sink());
    ASSERT_EQ(3u, r.m_Items.size());
    EXPECT_FALSE(r.m_Items[0].m_IsText);
    EXPECT_EQ("Counters:", r.m_Items[1].m_Text);
    EXPECT_EQ("#", r.m_Items[2].m_Text);
}
