/*
 * Turns one frame's profile into rectangles and strings at fixed columns, and passes them to a
 * pair of callbacks. Layout walks the profile several times; each walk hands its state to a
 * callback through a void pointer, and each table starts again at the same top row. The walk over
 * the samples must come before the sample table is printed, because it draws the timeline bars and
 * also fills the hash table of totals that the sample table reads. Draw supplies callbacks that
 * forward to the renderer, with the size of the window.
 */
#include "profilerender/profile_render.h"

#include <math.h>
#include <string.h>

#include <render/render.h>
#include <render/text_render.h>
#include <graphics/graphics.h>
#include <wylib/dstrings.h>
#include <wylib/hash.h>
#include <wylib/hashtable.h>

using Vectormath::Aos::Vector4;

namespace wyProfileRender
{
    // Text and header positions of the tables, pixels.
    static const float TEXT_X = 16.0f;
    // The columns run from left to right without overlap: scopes from 16 to 196, samples from 250
    // to 570, then the timeline at 635. Long names are not clipped to their column.
    static const float SCOPE_MS_X = 136.0f;
    static const float SCOPE_COUNT_X = 196.0f;
    static const float SAMPLE_NAME_X = 250.0f;
    static const float SAMPLE_MS_X = 510.0f;
    static const float SAMPLE_COUNT_X = 570.0f;
    static const float COUNTER_VALUE_X = 176.0f;
    // Measured from the bottom of the window, while the tables hang from the top, so the room for
    // scope rows depends on the height. At 720 the first scope row is at 660 and the eighth at
    // 520.
    static const float COUNTERS_HEADER_Y = 500.0f;
    // Totals shorter than this many seconds are left out of the table.
    static const float MIN_TOTAL_SECONDS = 0.0001f;

    // The bucket count stays the same when the table grows; only the capacity doubles, so a larger
    // table has longer chains.
    static const uint32 TOTALS_BUCKETS = 64;
    static const uint32 TOTALS_INITIAL_CAPACITY = 256;

    Vector4 ScopeColor(uint32 scope_index)
    {
        // HSL to RGB with S = 1 and L = 0.65: chroma 0.7, offset 0.3.
        const float chroma = 0.7f;
        // The offset is lightness minus half the chroma, 0.65 - 0.35 = 0.3, which keeps every
        // channel between 0.3 and 1.0.
        const float offset = 0.3f;
        // The hue is in sixths of the circle. Index 15 gives 5.625, so the switch sees 0 to 5, and
        // index 16 has the colour of index 0 again.
        float h = (float)(scope_index & 15) * 22.5f / 60.0f;
        // The middle channel rises and falls within each pair of sixths. For index 3, h is 1.125
        // and x is 0.7 x 0.875 = 0.6125, which gives the colour (0.9125, 1.0, 0.3).
        float x = chroma * (1.0f - fabsf(fmodf(h, 2.0f) - 1.0f));
        float r = 0, g = 0, b = 0;
        switch ((int)h)
        {
        case 0: r = chroma; g = x; break;
        case 1: r = x; g = chroma; break;
        case 2: g = chroma; b = x; break;
        case 3: g = x; b = chroma; break;
        case 4: r = x; b = chroma; break;
        default: r = chroma; b = x; break;
        }
        return Vector4(r + offset, g + offset, b + offset, 1.0f);
    }

    namespace
    {
        // The running total of one scope and sample name. It keeps a pointer to the first sample
        // seen instead of copying names, so the table may only be used while the profile is held.
        struct SampleTotal
        {
            uint32 m_LastStart;    // the last sample counted for this key
            uint32 m_LastElapsed;
            uint32 m_Elapsed;      // ticks
            uint16 m_Count;
            const wyProfile::Sample* m_Sample; // names of the row
        };

        typedef wyHashTable64<SampleTotal> TotalsTable;

        // The state of one walk. The scope and total rows use m_Row as the next free line, counted
        // down from m_Y; the sample walk places its bars by scope index instead, and is the only
        // one to use m_Totals.
        struct Table
        {
            float m_Y;
            float m_BarHeight;
            float m_BarSpacing;
            uint32 m_Row;
            float m_TicksPerSecond;
            float m_TimelineLeft;
            float m_Width;
            const Sink* m_Sink;
            TotalsTable* m_Totals;
        };

        // A sink without a text callback drops the text here, so the layout code never has to ask
        // whether texts are wanted.
        void Text(const Sink& sink, float x, float y, const Vector4& color, const char* text)
        {
            if (sink.m_Text)
                sink.m_Text(sink.m_Context, x, y, color, text);
        }

        void Rectangle(const Sink& sink, float x0, float y0, float x1, float y1, const Vector4& color)
        {
            if (sink.m_Rectangle)
                sink.m_Rectangle(sink.m_Context, x0, y0, x1, y1, color);
        }

        // The key is made from the characters of both names, not from their addresses, so equal
        // names share a row wherever their strings are stored.
        uint64 TotalKey(const wyProfile::Sample* sample)
        {
            HashState64 state;
            wyHashInit64(&state, false);
            const char* scope_name = sample->m_Scope->m_Name;
            wyHashUpdateBuffer64(&state, scope_name, (uint32)strlen(scope_name));
            wyHashUpdateBuffer64(&state, sample->m_Name, (uint32)strlen(sample->m_Name));
            return wyHashFinal64(&state);
        }

        void SampleCallback(void* context, const wyProfile::Sample* sample)
        {
            Table* table = (Table*)context;
            // The lane, the colour and the key all need both pointers, so a sample lacking either
            // is neither drawn nor counted.
            if (!sample->m_Scope || !sample->m_Name)
                return;
            const float span = table->m_Width - table->m_TimelineLeft;
            // Converts ticks to a fraction of a 1/60 s frame. With 1,000,000 ticks per second and
            // a width of 1280, the span is 645; a start of 5000 is 0.3 of it, so the bar begins at
            // 635 + 193.5 = 828.5. Later samples run past the right edge, as nothing is clipped
            // here.
            const float frame_scale = 60.0f / table->m_TicksPerSecond;
            float x0 = table->m_TimelineLeft + span * (float)sample->m_Start * frame_scale;
            float x1 = x0 + span * (float)sample->m_Elapsed * frame_scale;
            // One lane per scope, going down 20 pixels with each index, so the samples of a scope
            // share a line and nested ones are drawn over each other.
            float y0 = table->m_Y - (float)sample->m_Scope->m_Index * (table->m_BarHeight + table->m_BarSpacing);
            Rectangle(*table->m_Sink, x0, y0, x1, y0 + table->m_BarHeight, ScopeColor(sample->m_Scope->m_Index));

            TotalsTable* totals = table->m_Totals;
            uint64 key = TotalKey(sample);
            SampleTotal* total = totals->Get(key);
            if (total)
            {
                // Started inside the last one counted: a nested (recursive)
                // run of the same block, already inside that one's time.
                bool nested = sample->m_Start >= total->m_LastStart &&
                              sample->m_Start < total->m_LastStart + total->m_LastElapsed;
                // With a counted sample starting at 100 and lasting 50, a start of 120 is nested
                // and one of 150 is not, as the end is excluded. Only counted samples move the
                // remembered interval, so deeper levels are still compared with the outermost one.
                // This needs the outer sample to arrive before the inner ones.
                if (!nested)
                {
                    total->m_Count++;
                    total->m_Elapsed += sample->m_Elapsed;
                    total->m_LastStart = sample->m_Start;
                    total->m_LastElapsed = sample->m_Elapsed;
                }
                return;
            }
            // Room is made before the insert. No pointer into the table is held at this point,
            // since the lookup found nothing, so growing it can not leave one dangling.
            if (totals->Full())
                totals->SetCapacity(TOTALS_BUCKETS, totals->Capacity() * 2);
            SampleTotal fresh;
            fresh.m_LastStart = sample->m_Start;
            fresh.m_LastElapsed = sample->m_Elapsed;
            fresh.m_Elapsed = sample->m_Elapsed;
            fresh.m_Count = 1;
            fresh.m_Sample = sample;
            totals->Put(key, fresh);
        }

        void ScopeCallback(void* context, const wyProfile::ScopeData* scope_data)
        {
            Table* table = (Table*)context;
            const wyProfile::Scope* scope = scope_data->m_Scope;
            Vector4 color = ScopeColor(scope->m_Index);
            char text[32];
            // Rows go down because y counts up from the bottom of the window.
            float y = table->m_Y - (float)table->m_Row * ROW_HEIGHT;
            Text(*table->m_Sink, TEXT_X, y, color, scope->m_Name);
            WY_SNPRINTF(text, sizeof(text), "%.1f", (float)scope_data->m_Elapsed * 1000.0f / table->m_TicksPerSecond);
            Text(*table->m_Sink, SCOPE_MS_X, y, color, text);
            WY_SNPRINTF(text, sizeof(text), "%d", (int)scope_data->m_Count);
            Text(*table->m_Sink, SCOPE_COUNT_X, y, color, text);
            table->m_Row++;
        }

        // Rows come out in the order of the hash table, not sorted by time or name.
        void TotalCallback(Table* table, const uint64* key, SampleTotal* total)
        {
            (void)key;
            float seconds = (float)total->m_Elapsed / table->m_TicksPerSecond;
            // Returns before m_Row is advanced, so a total that is left out makes no gap. The
            // limit of 0.1 ms is also the smallest step the one-decimal text can show.
            if (seconds < MIN_TOTAL_SECONDS)
                return;
            const wyProfile::Sample* sample = total->m_Sample;
            Vector4 color = ScopeColor(sample->m_Scope->m_Index);
            float y = table->m_Y - (float)table->m_Row * ROW_HEIGHT;
            char text[256];
            WY_SNPRINTF(text, sizeof(text), "%s.%s", sample->m_Scope->m_Name, sample->m_Name);
            Text(*table->m_Sink, SAMPLE_NAME_X, y, color, text);
            WY_SNPRINTF(text, sizeof(text), "%.1f", seconds * 1000.0f);
            Text(*table->m_Sink, SAMPLE_MS_X, y, color, text);
            WY_SNPRINTF(text, sizeof(text), "%d", (int)total->m_Count);
            Text(*table->m_Sink, SAMPLE_COUNT_X, y, color, text);
            table->m_Row++;
        }

        struct CounterRows
        {
            const Sink* m_Sink;
            float m_Y;
        };

        // A counter at zero returns before y is moved, so the visible counters stay on consecutive
        // lines.
        void CounterCallback(void* context, const wyProfile::CounterData* counter)
        {
            CounterRows* rows = (CounterRows*)context;
            if (counter->m_Value == 0)
                return;
            const Vector4 color(0.65f, 1.0f, 0.3f, 1.0f);
            // An unsigned 32-bit value has at most 10 digits, so 16 bytes hold it with its
            // terminator.
            char text[16];
            Text(*rows->m_Sink, TEXT_X, rows->m_Y, color, counter->m_Counter->m_Name);
            WY_SNPRINTF(text, sizeof(text), "%u", (unsigned)counter->m_Value);
            Text(*rows->m_Sink, COUNTER_VALUE_X, rows->m_Y, color, text);
            rows->m_Y -= ROW_HEIGHT;
        }

        Table NewTable(float y, float width, const Sink* sink)
        {
            Table table;
            table.m_Y = y;
            table.m_BarHeight = BAR_HEIGHT;
            table.m_BarSpacing = BAR_SPACING;
            table.m_Row = 0;
            table.m_TicksPerSecond = (float)wyProfile::GetTicksPerSecond();
            table.m_TimelineLeft = TIMELINE_LEFT;
            table.m_Width = width;
            table.m_Sink = sink;
            // Left null because only the walk over the samples needs it; the caller must set it
            // before passing SampleCallback.
            table.m_Totals = 0;
            return table;
        }
    }

    // The profile may be null: the background, any warnings and the counter header are still
    // drawn, and the walks are skipped.
    void Layout(wyProfile::Profile* profile, float width, float height, const Sink& sink)
    {
        const Vector4 white(1.0f, 1.0f, 1.0f, 1.0f);
        Rectangle(sink, 0.0f, 0.0f, width, height, Vector4(0.1f, 0.1f, 0.1f, 0.4f));
        float y = height - 20.0f;

        bool out_of_scopes = wyProfile::IsOutOfScopes();
        bool out_of_samples = wyProfile::IsOutOfSamples();
        if (out_of_scopes)
        {
            Text(sink, TEXT_X, y, white, "Out of scopes!");
            // Moves the next line down so that both warnings can be shown together. When only the
            // samples ran out, their warning takes the top line.
            y = height - 40.0f;
        }
        if (out_of_samples)
            Text(sink, TEXT_X, y, white, "Out of samples!");

        if (!out_of_scopes && !out_of_samples && profile)
        {
            char text[64];
            WY_SNPRINTF(text, sizeof(text), "Frame: %.3f Max: %.3f", wyProfile::GetFrameTime(),
                        wyProfile::GetMaxFrameTime());
            Text(sink, TEXT_X, y, white, text);

            // For a height of 720 the frame line is at 700, the headers at 680 and the first row
            // of each table at 660.
            float t = y - 20.0f;
            Rectangle(sink, TIMELINE_LEFT, t, width, height, Vector4(0.15f, 0.15f, 0.15f, 0.4f));
            Text(sink, TEXT_X, t, white, "Scopes:");
            Text(sink, SCOPE_MS_X, t, white, "ms");
            Text(sink, SCOPE_COUNT_X, t, white, "#");
            Text(sink, SAMPLE_NAME_X, t, white, "Samples:");
            Text(sink, SAMPLE_MS_X, t, white, "ms");
            Text(sink, SAMPLE_COUNT_X, t, white, "#");
            Text(sink, TIMELINE_LEFT, t, white, "Frame:");

            TotalsTable totals;
            totals.SetCapacity(TOTALS_BUCKETS, TOTALS_INITIAL_CAPACITY);
            Table timeline = NewTable(t - 20.0f, width, &sink);
            timeline.m_Totals = &totals;
            // Has to run before the totals are iterated below, as this walk is what fills them.
            wyProfile::IterateSamples(profile, &timeline, SampleCallback);

            // A fresh Table puts the row counter back to 0, so the scopes and the sample totals
            // both start at the top, side by side.
            Table scopes = NewTable(t - 20.0f, width, &sink);
            wyProfile::IterateScopes(profile, &scopes, ScopeCallback);

            Table samples = NewTable(t - 20.0f, width, &sink);
            totals.Iterate(TotalCallback, &samples);
            // The totals table goes with this scope.
        }

        // Outside the condition above, so the counters are listed even when the tables were
        // replaced by a warning.
        Text(sink, TEXT_X, COUNTERS_HEADER_Y, white, "Counters:");
        Text(sink, COUNTER_VALUE_X, COUNTERS_HEADER_Y, white, "#");
        if (profile)
        {
            CounterRows rows;
            rows.m_Sink = &sink;
            rows.m_Y = COUNTERS_HEADER_Y - ROW_HEIGHT;
            wyProfile::IterateCounters(profile, &rows, CounterCallback);
        }
    }

    namespace
    {
        // The context behind both render callbacks. It owns neither pointer and lives on the stack
        // of Draw for the length of one layout.
        struct RenderSink
        {
            wyRender::RenderContext* m_RenderContext;
            wyRender::FontMap* m_FontMap;
        };

        void RenderRectangle(void* context, float x0, float y0, float x1, float y1, const Vector4& color)
        {
            RenderSink* sink = (RenderSink*)context;
            wyRender::Square2d(sink->m_RenderContext, x0, y0, x1, y1, color);
        }

        void RenderText(void* context, float x, float y, const Vector4& color, const char* text)
        {
            RenderSink* sink = (RenderSink*)context;
            wyRender::DrawTextParams params;
            // The layout's pixel position is used directly as the text's translation, with z at 0.
            params.m_WorldTransform.setTranslation(Vectormath::Aos::Vector3(x, y, 0.0f));
            params.m_FaceColor = color;
            params.m_ShadowColor = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
            params.m_Text = text;
            wyRender::DrawText(sink->m_RenderContext, sink->m_FontMap, 0, 0, params);
        }
    }

    void Draw(wyProfile::Profile* profile, wyRender::RenderContext* render_context, wyRender::FontMap* font_map)
    {
        wyGraphics::Context* graphics_context = wyRender::GetGraphicsContext(render_context);
        float width = (float)wyGraphics::GetWindowWidth(graphics_context);
        float height = (float)wyGraphics::GetWindowHeight(graphics_context);
        RenderSink render_sink;
        render_sink.m_RenderContext = render_context;
        render_sink.m_FontMap = font_map;
        Sink sink;
        // Pointing at a local is enough, because Layout makes all its callbacks before it returns
        // and does not keep the sink.
        sink.m_Context = &render_sink;
        sink.m_Rectangle = RenderRectangle;
        // Without a font map the callback is null and Layout's texts are dropped, so RenderText is
        // never reached with a null font map.
        sink.m_Text = font_map ? RenderText : 0;
        Layout(profile, width, height, sink);
    }
}
