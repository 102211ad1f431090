// The render list's key step, apart from drawing so that tests can read
// the keys and the order it gives.
#ifndef WY_RENDER_LIST_PRIVATE_H
#define WY_RENDER_LIST_PRIVATE_H

#include <stdint.h>

namespace wyRender
{
    struct RenderContext;

    // The order of the sort step: by key as an unsigned 64-bit number, equal
    // keys by the smaller entry index. Total, so any sort gives one result.
    struct RenderListSorter
    {
        const uint64_t* m_Keys; // per entry index
        bool operator()(uint32_t a, uint32_t b) const { return m_Keys[a] != m_Keys[b] ? m_Keys[a] < m_Keys[b] : a < b; }
    };

    // Fills m_RenderListSortKeys (per entry index) and m_RenderListOrdered
    // (the indices whose tag mask holds tag_mask, in key order).
    void BuildRenderListKeys(RenderContext* context, uint32_t tag_mask);
}

#endif
