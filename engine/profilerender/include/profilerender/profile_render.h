// wyProfileRender: the profiler overlay, the frame profiler's data drawn
// over the game in window pixels (origin at the bottom left).
//
// Shows the frame time, a table of scopes, a timeline of the frame's samples
// (one frame of 1/60 s spans the width right of x = 635), a table of sample
// totals per scope and sample name (a sample nested in one of the same name
// is counted once), and the frame's non-zero counters. When the profiler ran
// out of scopes or samples only the warning and the counters are shown.
//
// Layout walks the profile and hands each rectangle and text to a sink, so
// what the overlay shows can be checked without a renderer; Draw is Layout
// into the render context's 2D debug shapes and texts.
//
// Threads: main thread, with the profiler paused. Allocates the totals
// table per call (64 buckets, 256 entries, doubled when full).
#ifndef WY_PROFILE_RENDER_H
#define WY_PROFILE_RENDER_H

#include <wylib/profile.h>
#include <wylib/shared_types.h>
#include <vectormath/vectormath.h>

namespace wyRender
{
    struct RenderContext;
    struct FontMap;
}

namespace wyProfileRender
{
    // Left edge of the timeline, pixels.
    const float TIMELINE_LEFT = 635.0f;
    const float BAR_HEIGHT = 16.0f;
    const float BAR_SPACING = 4.0f;
    const float ROW_HEIGHT = 20.0f;

    // Receives what the overlay draws, in drawing order.
    struct Sink
    {
        Sink() : m_Context(0), m_Rectangle(0), m_Text(0) {}
        void* m_Context;
        void (*m_Rectangle)(void* context, float x0, float y0, float x1, float y1,
                            const Vectormath::Aos::Vector4& color);
        // text is valid during the call only.
        void (*m_Text)(void* context, float x, float y, const Vectormath::Aos::Vector4& color, const char* text);
    };

    // The colour of the scope with this index: hue (index & 15) x 22.5
    // degrees, saturation 1, lightness 0.65, alpha 1.
    Vectormath::Aos::Vector4 ScopeColor(uint32 scope_index);

    // Lays the overlay of profile out for a window of width x height pixels.
    void Layout(wyProfile::Profile* profile, float width, float height, const Sink& sink);

    // Draws the overlay of profile into the render context's 2D debug shapes
    // and, with font_map, its texts; call between the render list's begin
    // and end. Without a font map only the rectangles are drawn.
    void Draw(wyProfile::Profile* profile, wyRender::RenderContext* render_context, wyRender::FontMap* font_map);
}

#endif
