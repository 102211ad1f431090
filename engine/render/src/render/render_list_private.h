// The render list's key step, apart from drawing so that tests can read
// the keys and the order it gives.
#ifndef WY_RENDER_LIST_PRIVATE_H
#define WY_RENDER_LIST_PRIVATE_H

#include <stdint.h>

namespace wyRender
{
    struct RenderContext;

    // Fills m_RenderListSortKeys (per entry index) and m_RenderListOrdered
    // (the indices whose tag mask holds tag_mask, in key order).
    void BuildRenderListKeys(RenderContext* context, uint32_t tag_mask);
}

#endif
