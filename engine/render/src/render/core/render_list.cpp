// The render list: entries and dispatches of the frame, the 64-bit sort
// key, runs and the three dispatch operations.
#include <math.h>

#include <algorithm>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "render/core/render_private.h"
#include "render/core/render_list_private.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    // Depth bits of the nearest entry, and of every depth entry when the
    // range is empty (fewer than two depths, or all equal) or its depth is
    // not finite.
    static const uint32_t NEAREST_DEPTH_KEY = 0xfffff8;
    static const double DEPTH_KEY_SPAN = 16777200.0; // 0xfffff0
    static const uint32_t DEBUG_ORDER = 0xfffffe;
    static const uint32_t LAST_TEXT_ORDER = 0xffffff;

    // Every entry pointer and dispatch number handed out earlier is void after this. The key,
    // depth and ordered arrays need no reset, since BuildRenderListKeys sizes them anew.
    void RenderListBegin(RenderContext* context)
    {
        context->m_RenderList.SetSize(0);
        context->m_RenderListSortIndices.SetSize(0);
        context->m_RenderListDispatch.SetSize(0);
        context->m_RenderListTagMaskCount = 0;
    }

    uint8_t RenderListMakeDispatch(RenderContext* context, RenderListDispatchFn fn, void* user_data)
    {
        if (context->m_RenderListDispatch.Full())
        {
            wyLogError("Exhausted number of render dispatches. Too many collections?");
            // Entries may still be submitted with this value: DispatchRun skips their runs.
            return INVALID_DISPATCH;
        }
        RenderListDispatch dispatch = {fn, user_data};
        context->m_RenderListDispatch.Push(dispatch);
        return (uint8_t)(context->m_RenderListDispatch.Size() - 1);
    }

    // Returns n consecutive entries for the caller to fill and then pass to RenderListSubmit.
    // Growing may move the array, so finish with one block before asking for the next. With n = 0
    // the block is empty.
    RenderListEntry* RenderListAlloc(RenderContext* context, uint32_t n)
    {
        wyArray<RenderListEntry>& entries = context->m_RenderList;
        if (entries.Remaining() < n)
        {
            uint32_t missing = n - entries.Remaining();
            // Grows by at least 256: with capacity 100 and 90 in use, n = 20 misses 10 and gives
            // 356, while n = 300 misses 290 and gives 390.
            uint32_t capacity = entries.Capacity() + (missing > 256 ? missing : 256);
            entries.SetCapacity(capacity);
            // Everything indexed by entry follows, so a draw never allocates.
            context->m_RenderListSortIndices.SetCapacity(capacity);
            context->m_RenderListSortKeys.SetCapacity(capacity);
            context->m_RenderListDepths.SetCapacity(capacity);
            context->m_RenderListOrdered.SetCapacity(capacity);
        }
        uint32_t first = entries.Size();
        entries.SetSize(first + n);
        return entries.Begin() + first;
    }

    // The range is half-open and lies in the current entry array. Tag masks must be filled in by
    // now, as they are read here; the sort fields are read at the draw.
    void RenderListSubmit(RenderContext* context, RenderListEntry* begin, RenderListEntry* end)
    {
        WY_ASSERT(begin <= end);
        WY_ASSERT(begin >= context->m_RenderList.Begin() && end <= context->m_RenderList.End());
        WY_ASSERT((uint32_t)(end - begin) <= context->m_RenderListSortIndices.Remaining());
        uint32_t first = (uint32_t)(begin - context->m_RenderList.Begin());
        uint32_t count = (uint32_t)(end - begin);
        uint32_t* masks = context->m_RenderListTagMasks;
        uint32_t& mask_count = context->m_RenderListTagMaskCount;
        for (uint32_t i = 0; i < count; ++i)
        {
            // Indices, unlike pointers, stay right when a later RenderListAlloc moves the entries.
            context->m_RenderListSortIndices.Push(first + i);
            // Runs of one mask are the rule: compare with the last one seen first.
            const uint32_t mask = begin[i].m_TagMask;
            // The overflow test has to come first: once the count is 17, masks[mask_count - 1]
            // would read past the 16 slots.
            if (mask_count > RENDER_LIST_TAG_MASK_SLOTS || (mask_count > 0 && masks[mask_count - 1] == mask))
                continue;
            uint32_t k = 0;
            while (k < mask_count && masks[k] != mask)
                ++k;
            if (k < mask_count)
                continue;
            // A 17th distinct mask is counted but not stored. The count then stays at 17 until
            // RenderListBegin and makes AnyTagMaskMatches answer true.
            if (mask_count < RENDER_LIST_TAG_MASK_SLOTS)
                masks[mask_count] = mask;
            ++mask_count;
        }
    }

    // Whether an entry submitted this frame may carry every tag of tag_mask.
    static bool AnyTagMaskMatches(const RenderContext* context, uint32_t tag_mask)
    {
        const uint32_t count = context->m_RenderListTagMaskCount;
        if (count > RENDER_LIST_TAG_MASK_SLOTS)
            return true;
        // An entry may carry more tags than asked for: mask 5 satisfies tag_mask 4 but not 2. A
        // tag_mask of 0 is met by any recorded mask, yet not by an empty list.
        for (uint32_t i = 0; i < count; ++i)
            if ((context->m_RenderListTagMasks[i] & tag_mask) == tag_mask)
                return true;
        return false;
    }

    void RenderListEnd(RenderContext* context)
    {
        FlushTexts(context, MAJOR_ORDER_POST, LAST_TEXT_ORDER, true);
    }

    // The first pass finds the depth range of the matching entries, which the second needs to
    // scale each depth into 24 bits. m_ViewProj must already be that of the draw. Keys of entries
    // that do not match are not written, so read keys only through the ordered indices.
    void BuildRenderListKeys(RenderContext* context, uint32_t tag_mask)
    {
        const wyArray<RenderListEntry>& entries = context->m_RenderList;
        const wyArray<uint32_t>& submitted = context->m_RenderListSortIndices;
        wyArray<uint64_t>& keys = context->m_RenderListSortKeys;
        wyArray<float>& depths = context->m_RenderListDepths;
        wyArray<uint32_t>& ordered = context->m_RenderListOrdered;
        // Keys are indexed by entry, and allocated entries need not be submitted.
        keys.SetSize(entries.Size());
        depths.SetSize(entries.Size());
        // Emptied before the early return, so a draw that matches nothing does not see the
        // previous draw's entries.
        ordered.SetSize(0);
        // Each draw of a frame walks the whole list: one whose predicate no
        // submitted kind matches has nothing to find.
        if (!AnyTagMaskMatches(context, tag_mask))
            return;

        const Matrix4& view_proj = context->m_ViewProj;
        float min_depth = 3.4028235e38f;
        float max_depth = -3.4028235e38f;
        uint32_t depth_count = 0;
        for (uint32_t i = 0; i < submitted.Size(); ++i)
        {
            uint32_t index = submitted[i];
            const RenderListEntry& entry = entries[index];
            if ((entry.m_TagMask & tag_mask) != tag_mask || entry.m_MajorOrder != MAJOR_ORDER_DEPTH)
                continue;
            Vector4 clip = view_proj * entry.m_WorldPosition;
            float depth = clip.getZ() / clip.getW();
            depths[index] = depth;
            // On the camera plane (w = 0) or beyond reason: no place in the range.
            if (!isfinite(depth))
                continue;
            min_depth = depth < min_depth ? depth : min_depth;
            max_depth = depth > max_depth ? depth : max_depth;
            ++depth_count;
        }
        bool has_range = depth_count >= 2 && max_depth != min_depth;
        // In double, because the difference of two large floats of opposite sign could overflow a
        // float. Without a range the value is not used.
        double range = (double)max_depth - (double)min_depth;

        for (uint32_t i = 0; i < submitted.Size(); ++i)
        {
            uint32_t index = submitted[i];
            const RenderListEntry& entry = entries[index];
            if ((entry.m_TagMask & tag_mask) != tag_mask)
                continue;
            uint32_t order;
            if (entry.m_MajorOrder == MAJOR_ORDER_DEPTH)
            {
                float depth = depths[index];
                if (has_range && isfinite(depth))
                {
                    // Divided first, so the ends of the range land exactly on
                    // 0xfffff8 (nearest) and 8 (farthest).
                    double t = ((double)depth - (double)min_depth) / range;
                    // Greater depth gives a smaller order, so far entries come first. Depths 0.25,
                    // 0.5 and 0.75 give t of 0, 0.5 and 1, and orders 0xfffff8, 0x800000 and 8.
                    order = (uint32_t)((double)NEAREST_DEPTH_KEY - t * DEPTH_KEY_SPAN) & 0xffffff;
                }
                else
                    order = NEAREST_DEPTH_KEY;
            }
            else
                order = entry.m_Order & 0xffffff;
            // Major order 1, order 0xfffffe, dispatch 2 and batch key 3 give the key
            // 0x01fffffe02000003. Dispatch and batch key sit lowest, so they group entries into
            // runs only within one order and never override it.
            uint32_t high = ((uint32_t)entry.m_MajorOrder << 24) | order;
            uint32_t low = ((uint32_t)entry.m_Dispatch << 24) | (entry.m_BatchKey & 0xffffff);
            keys[index] = ((uint64_t)high << 32) | low;
            ordered.Push(index);
        }

        // Entries mostly arrive in key order already (one kind, one depth,
        // submitted together): the check is one pass, the sort many.
        RenderListSorter sorter = {keys.Begin()};
        if (!std::is_sorted(ordered.Begin(), ordered.End(), sorter))
            std::sort(ordered.Begin(), ordered.End(), sorter);
    }

    // Reaches every registered dispatch, even one with no entry in this draw. Buffer and range are
    // null, so a callback must look at m_Operation before touching them.
    static void DispatchAll(RenderContext* context, RenderListOperation operation)
    {
        for (uint32_t i = 0; i < context->m_RenderListDispatch.Size(); ++i)
        {
            const RenderListDispatch& d = context->m_RenderListDispatch[i];
            RenderListDispatchParams params;
            params.m_Context = context;
            params.m_UserData = d.m_UserData;
            params.m_Operation = operation;
            params.m_Buf = 0;
            params.m_Begin = 0;
            params.m_End = 0;
            d.m_Fn(params);
        }
    }

    // The range must hold at least one index; its first entry speaks for the rest, as
    // DrawRenderList cuts runs by dispatch and batch key.
    static void DispatchRun(RenderContext* context, const uint32_t* begin, const uint32_t* end)
    {
        const RenderListEntry* last_entry = &context->m_RenderList[*begin];
        if (last_entry->m_Dispatch == INVALID_DISPATCH)
            return;
        WY_ASSERT(last_entry->m_Dispatch < context->m_RenderListDispatch.Size());
        const RenderListDispatch& d = context->m_RenderListDispatch[last_entry->m_Dispatch];
        RenderListDispatchParams params;
        params.m_Context = context;
        params.m_UserData = d.m_UserData;
        params.m_Operation = RENDER_LIST_OPERATION_BATCH;
        // The callback reads entries as m_Buf[*i]. It must not allocate list entries: growth could
        // move both this array and the ordered indices being walked.
        params.m_Buf = context->m_RenderList.Begin();
        params.m_Begin = begin;
        params.m_End = end;
        d.m_Fn(params);
    }

    Result DrawRenderList(RenderContext* context, Predicate* predicate, NamedConstantBuffer* constant_buffer)
    {
        WY_PROFILE("Render", "DrawRenderList");
        // Has to run before the keys are built, or the new debug entries would miss this draw.
        FlushDebug(context, DEBUG_ORDER);
        uint32_t tag_mask = PredicateTagMask(predicate);
        BuildRenderListKeys(context, tag_mask);

        context->m_RenderObjects.SetSize(0);
        DispatchAll(context, RENDER_LIST_OPERATION_BEGIN);

        const wyArray<RenderListEntry>& entries = context->m_RenderList;
        const uint32_t* ordered = context->m_RenderListOrdered.Begin();
        uint32_t count = context->m_RenderListOrdered.Size();
        uint32_t run_start = 0;
        // Going up to count closes the last run without reading past the end. For batches A, A, B,
        // i = 2 hands out [0, 2) and i = 3 hands out [2, 3).
        for (uint32_t i = 1; i <= count; ++i)
        {
            if (i < count)
            {
                const RenderListEntry& first = entries[ordered[run_start]];
                const RenderListEntry& entry = entries[ordered[i]];
                if (entry.m_Dispatch == first.m_Dispatch && entry.m_BatchKey == first.m_BatchKey)
                    continue;
            }
            DispatchRun(context, ordered + run_start, ordered + i);
            run_start = i;
        }

        DispatchAll(context, RENDER_LIST_OPERATION_END);
        return Draw(context, predicate, constant_buffer);
    }
}
