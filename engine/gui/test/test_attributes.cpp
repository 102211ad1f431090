// Node attributes: textures and the automatic size, fonts, text and the
// masked mode fields.
#include <string.h>

#include <wylib/hash.h>

#include "gui_fixture.h"

using namespace wyGui;
using namespace Vectormath::Aos;

// A failed SetNodeTexture clears the node's texture and set but leaves the id of the last name
// that resolved, and adding a texture under that id binds it again. The addresses of the locals
// serve as opaque texture pointers that the test only compares.
TEST_F(GuiTest, MissingTextureKeepsItsIdUntilItsNameIsAdded)
{
    int texture_a = 0, texture_b = 0, set = 0;
    ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "a", &texture_a, &set, 8, 8));
    HNode node = Box();
    ASSERT_EQ(RESULT_OK, SetNodeTexture(m_Scene, node, "a"));
    EXPECT_EQ(&set, GetNodeTextureSet(m_Scene, node));

    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, SetNodeTexture(m_Scene, node, "b"));
    EXPECT_EQ(nullptr, GetNodeTexture(m_Scene, node));
    EXPECT_EQ(nullptr, GetNodeTextureSet(m_Scene, node));
    EXPECT_EQ(wyHashString64("a"), GetNodeTextureId(m_Scene, node));

    // The unregistered name does not reach the node; the kept one does.
    ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "b", &texture_b, 0, 8, 8));
    EXPECT_EQ(nullptr, GetNodeTexture(m_Scene, node));
    RemoveTexture(m_Scene, "a");
    // The old name comes back with another pointer, so a match proves that the node was bound
    // afresh and not left with &texture_a.
    ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "a", &texture_b, 0, 8, 8));
    EXPECT_EQ(&texture_b, GetNodeTexture(m_Scene, node));
}

TEST_F(GuiTest, AutoSizeFollowsTheTextureButNeverOnSpineNodes)
{
    int texture = 0;
    ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "wide", &texture, 0, 64, 32));
    // Registered with a size but with a null texture pointer: the node keeps its 10 x 10 instead
    // of taking 16 x 16.
    ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "unloaded", 0, 0, 16, 16));
    // One luminance byte per pixel, so 2 x 3 pixels need exactly the 6 bytes passed.
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, "dyn", 2, 3, wyImage::TYPE_LUMINANCE, false, "abcdef", 6));

    struct Case
    {
        const char* name;
        NodeType type;
        bool auto_first; // size mode set before the texture
        const char* texture;
        // x and y come from the texture where the automatic size applies; z stays at the 5 given
        // to NewNode.
        Vector4 size;
    };
    const Case cases[] = {
        {"box, texture then auto", NODE_TYPE_BOX, false, "wide", Vector4(64, 32, 5, 0)},
        {"box, auto then texture", NODE_TYPE_BOX, true, "wide", Vector4(64, 32, 5, 0)},
        {"texture not loaded yet", NODE_TYPE_BOX, true, "unloaded", Vector4(10, 10, 5, 0)},
        {"dynamic texture", NODE_TYPE_PIE, true, "dyn", Vector4(2, 3, 5, 0)},
        {"spine", NODE_TYPE_SPINE, true, "wide", Vector4(10, 10, 5, 0)},
        {"spine, texture then auto", NODE_TYPE_SPINE, false, "wide", Vector4(10, 10, 5, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HNode node = NewNode(m_Scene, Point3(0, 0, 0), Vector3(10, 10, 5), c.type);
        if (c.auto_first)
            SetNodeSizeMode(m_Scene, node, SIZE_MODE_AUTO);
        SetNodeTexture(m_Scene, node, c.texture);
        // Repeats the call where auto_first already made it, so setting the mode twice must give
        // the same size.
        SetNodeSizeMode(m_Scene, node, SIZE_MODE_AUTO);
        Vector4 size = GetNodeProperty(m_Scene, node, PROPERTY_SIZE);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.size.getElem(i), size.getElem(i)) << "lane " << i;
    }
}

TEST_F(GuiTest, FontsMustBeInTheScene)
{
    int font = 0;
    ASSERT_EQ(RESULT_OK, AddFont(m_Scene, "big", &font));
    HNode node = Box();
    EXPECT_EQ(RESULT_OK, SetNodeFont(m_Scene, node, "big"));
    EXPECT_EQ(&font, GetNodeFont(m_Scene, node));
    // Unlike a failed texture lookup, which clears the texture pointer, a failed font lookup
    // leaves both the font and its id as they were.
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, SetNodeFont(m_Scene, node, "small"));
    EXPECT_EQ(&font, GetNodeFont(m_Scene, node));
    EXPECT_EQ(wyHashString64("big"), GetNodeFontId(m_Scene, node));
}

TEST_F(GuiTest, TextIsAPrivateCopy)
{
    HNode node = Box();
    char text[] = "hello";
    SetNodeText(m_Scene, node, text);
    text[0] = 'j';
    EXPECT_STREQ("hello", GetNodeText(m_Scene, node));
    // Passes the node its own buffer, so the setter has to copy the text before it frees the old
    // one.
    SetNodeText(m_Scene, node, GetNodeText(m_Scene, node));
    EXPECT_STREQ("hello", GetNodeText(m_Scene, node));
    SetNodeText(m_Scene, node, 0);
    EXPECT_EQ(nullptr, GetNodeText(m_Scene, node));

    // Leading and tracking are x and y of PROPERTY_TEXT_PARAMS; inner radius and fill angle are x
    // and y of PROPERTY_PIE_PARAMS.
    SetNodeTextLeading(m_Scene, node, 1.5f);
    SetNodeTextTracking(m_Scene, node, 0.25f);
    SetNodeInnerRadius(m_Scene, node, 3.0f);
    SetNodePieFillAngle(m_Scene, node, 90.0f);
    EXPECT_EQ(Vector4(1.5f, 0.25f, 0, 0).getY(), GetNodeProperty(m_Scene, node, PROPERTY_TEXT_PARAMS).getY());
    EXPECT_EQ(1.5f, GetNodeTextLeading(m_Scene, node));
    EXPECT_EQ(3.0f, GetNodeProperty(m_Scene, node, PROPERTY_PIE_PARAMS).getX());
    EXPECT_EQ(90.0f, GetNodePieFillAngle(m_Scene, node));
}

TEST_F(GuiTest, ModeSettersMaskToTheirFieldAndLeaveTheRestAlone)
{
    HNode node = Box();
    InternalNode* n = Slot(node);
    // A new node starts dirty; clearing the bit lets the check at the end show that no mode setter
    // raises it.
    n->m_Node.m_StateFields.m_DirtyLocal = 0;
    uint32 before = n->m_Node.m_State;
    // 17 is 0x11, and its low four bits give 1, the blend mode expected back. In the same way 0x1F
    // is cut to 0xF, 6 to 2, 5 to 1 and 7 to 3, so a value too wide for its field can't spill into
    // the neighbouring bits.
    SetNodeBlendMode(m_Scene, node, (BlendMode)17);
    EXPECT_EQ(BLEND_MODE_ADD, GetNodeBlendMode(m_Scene, node));
    SetNodePivot(m_Scene, node, (Pivot)0x1F);
    EXPECT_EQ(0xFu, (uint32)GetNodePivot(m_Scene, node));
    SetNodeXAnchor(m_Scene, node, (XAnchor)6);
    EXPECT_EQ(XANCHOR_RIGHT, GetNodeXAnchor(m_Scene, node));
    SetNodeYAnchor(m_Scene, node, (YAnchor)5);
    EXPECT_EQ(YANCHOR_TOP, GetNodeYAnchor(m_Scene, node));
    SetNodeAdjustMode(m_Scene, node, (AdjustMode)7);
    EXPECT_EQ(3u, (uint32)GetNodeAdjustMode(m_Scene, node));
    // Only the written fields moved; the type and the dirty bit stayed.
    uint32 fields = 0xFu | (0xFu << 8) | (0xFu << 12) | (0x3u << 16);
    EXPECT_EQ(before & ~fields, n->m_Node.m_State & ~fields);
    EXPECT_EQ(0u, n->m_Node.m_StateFields.m_DirtyLocal);
    EXPECT_EQ(NODE_TYPE_BOX, GetNodeType(m_Scene, node));
}
