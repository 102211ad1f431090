// The pivot-to-alignment table text boxes are drawn with: each GUI pivot
// anchors its text on the matching edge or corner, and a pivot out of range
// draws as the center.
#include <gtest/gtest.h>

#include <gui/gui.h>

#include "gamesys/components/pivot_alignment.h"

namespace
{
    using namespace wyRender;

    struct PivotCase
    {
        const char* m_Name;
        uint32 m_Pivot;
        TextAlign m_Align;
        TextVAlign m_VAlign;
    };

    TEST(PivotAlignmentTest, EachPivotAnchorsItsEdge)
    {
        const PivotCase cases[] = {
            {"center", wyGui::PIVOT_CENTER, TEXT_ALIGN_CENTER, TEXT_VALIGN_MIDDLE},
            {"N", wyGui::PIVOT_N, TEXT_ALIGN_CENTER, TEXT_VALIGN_TOP},
            {"NE", wyGui::PIVOT_NE, TEXT_ALIGN_RIGHT, TEXT_VALIGN_TOP},
            {"E", wyGui::PIVOT_E, TEXT_ALIGN_RIGHT, TEXT_VALIGN_MIDDLE},
            {"SE", wyGui::PIVOT_SE, TEXT_ALIGN_RIGHT, TEXT_VALIGN_BOTTOM},
            {"S", wyGui::PIVOT_S, TEXT_ALIGN_CENTER, TEXT_VALIGN_BOTTOM},
            {"SW", wyGui::PIVOT_SW, TEXT_ALIGN_LEFT, TEXT_VALIGN_BOTTOM},
            {"W", wyGui::PIVOT_W, TEXT_ALIGN_LEFT, TEXT_VALIGN_MIDDLE},
            {"NW", wyGui::PIVOT_NW, TEXT_ALIGN_LEFT, TEXT_VALIGN_TOP},
            {"past NW", wyGui::PIVOT_NW + 1, TEXT_ALIGN_CENTER, TEXT_VALIGN_MIDDLE},
            {"far out", 0xFFFFFFFFu, TEXT_ALIGN_CENTER, TEXT_VALIGN_MIDDLE},
        };
        for (const PivotCase& c : cases)
        {
            const wyGameSystem::PivotAlignment a = wyGameSystem::GetPivotAlignment(c.m_Pivot);
            EXPECT_EQ(c.m_Align, a.m_Align) << c.m_Name;
            EXPECT_EQ(c.m_VAlign, a.m_VAlign) << c.m_Name;
        }
    }
}
