// How a text box's pivot anchors its text: a pivot on the box's north edge
// hangs the text from the top, one on its east edge right-aligns it, and so
// on round the compass. Shared by the components that draw text boxes with a
// pivot (GUI text nodes, labels), whose pivots count in the same order:
// center, then N, NE, E, SE, S, SW, W, NW. Plain data, no allocation.
#ifndef WY_GAMESYS_PIVOT_ALIGNMENT_H
#define WY_GAMESYS_PIVOT_ALIGNMENT_H

#include <render/text_render.h>

namespace wyGameSystem
{
    struct PivotAlignment
    {
        wyRender::TextAlign m_Align;
        wyRender::TextVAlign m_VAlign;
    };

    // Pivots there are; a pivot past the last reads as the center.
    const uint32 PIVOT_ALIGNMENT_COUNT = 9;

    // Indexed by pivot, in the order above.
    const PivotAlignment PIVOT_ALIGNMENTS[PIVOT_ALIGNMENT_COUNT] = {
        {wyRender::TEXT_ALIGN_CENTER, wyRender::TEXT_VALIGN_MIDDLE}, // center
        {wyRender::TEXT_ALIGN_CENTER, wyRender::TEXT_VALIGN_TOP},    // N
        {wyRender::TEXT_ALIGN_RIGHT, wyRender::TEXT_VALIGN_TOP},     // NE
        {wyRender::TEXT_ALIGN_RIGHT, wyRender::TEXT_VALIGN_MIDDLE},  // E
        {wyRender::TEXT_ALIGN_RIGHT, wyRender::TEXT_VALIGN_BOTTOM},  // SE
        {wyRender::TEXT_ALIGN_CENTER, wyRender::TEXT_VALIGN_BOTTOM}, // S
        {wyRender::TEXT_ALIGN_LEFT, wyRender::TEXT_VALIGN_BOTTOM},   // SW
        {wyRender::TEXT_ALIGN_LEFT, wyRender::TEXT_VALIGN_MIDDLE},   // W
        {wyRender::TEXT_ALIGN_LEFT, wyRender::TEXT_VALIGN_TOP},      // NW
    };

    // The alignment of pivot; the center's for a pivot out of range.
    inline PivotAlignment GetPivotAlignment(uint32 pivot)
    {
        return PIVOT_ALIGNMENTS[pivot < PIVOT_ALIGNMENT_COUNT ? pivot : 0];
    }
}

#endif
