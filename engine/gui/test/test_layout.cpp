// Local transforms with adjust modes, anchors and pivots; world transforms,
// picking and the layout tables.
#include <math.h>

#include <cmath>
#include <vector>

#include <wylib/hash.h>

#include "gui_fixture.h"

using namespace wyGui;
using namespace Vectormath::Aos;

// The screen ratios are 2 in x and 1 in y. Because they differ, FIT (1, 1), ZOOM (2, 2) and
// STRETCH (2, 1) give different scales and can't be mistaken for one another. Tests that want no
// adjustment set the physical size back to 640 x 960.
class GuiLayoutTest : public GuiTest
{
protected:
    void SetUp() override
    {
        // The base goes first, as the calls below need its m_Context and m_Scene.
        GuiTest::SetUp();
        // Designed for 640 x 960, shown 1280 x 960.
        SetDefaultResolution(m_Context, 640, 960);
        SetSceneResolution(m_Scene, 640, 960);
        SetPhysicalResolution(m_Context, 1280, 960);
    }

    HNode Node(float x, float y, float w = 10.0f, float h = 10.0f)
    {
        return NewNode(m_Scene, Point3(x, y, 0.0f), Vector3(w, h, 0.0f), NODE_TYPE_BOX);
    }

    // With no flags, size and pivot are left out, so the result is where the node's position lands
    // on screen, not a corner of its box.
    Vector3 Translation(HNode node, uint32 flags = 0)
    {
        Matrix4 m;
        CalculateNodeTransform(m_Scene, node, flags, m);
        return m.getTranslation();
    }
};

static void ExpectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-3f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(expected.getElem(i), actual.getElem(i), tolerance) << "lane " << i;
}

TEST_F(GuiLayoutTest, RootNodesByModeAndAnchor)
{
    struct Case
    {
        const char* name;
        AdjustMode mode;
        XAnchor x_anchor;
        YAnchor y_anchor;
        Vector3 position;
        Vector3 placed;
        float adjust_x, adjust_y;
    };
    // ZOOM makes the 960 high project 1920 high, and centring shifts it by (960 - 1920) / 2 =
    // -480, so y 480 lands on 480 * 2 - 480 = 480. An anchored axis skips the centring and scales
    // the distance to its edge by the screen ratio, whatever the mode: x 600 is 40 from the right
    // edge, which gives 1280 - 40 * 2 = 1200 even under FIT, and y 40 from the bottom stays 40 * 1
    // under ZOOM.
    const Case cases[] = {
        // ratios (2, 1): FIT scales by 1 and centres 640 wide in 1280.
        {"fit", ADJUST_MODE_FIT, XANCHOR_NONE, YANCHOR_NONE, Vector3(320, 480, 0), Vector3(640, 480, 0), 1, 1},
        {"zoom", ADJUST_MODE_ZOOM, XANCHOR_NONE, YANCHOR_NONE, Vector3(0, 0, 3), Vector3(0, -480, 3), 2, 2},
        {"zoom centre", ADJUST_MODE_ZOOM, XANCHOR_NONE, YANCHOR_NONE, Vector3(320, 480, 0), Vector3(640, 480, 0), 2,
         2},
        {"stretch", ADJUST_MODE_STRETCH, XANCHOR_NONE, YANCHOR_NONE, Vector3(100, 100, 0), Vector3(200, 100, 0), 2,
         1},
        {"right anchor", ADJUST_MODE_FIT, XANCHOR_RIGHT, YANCHOR_NONE, Vector3(600, 0, 0), Vector3(1200, 0, 0), 1, 1},
        {"left anchor", ADJUST_MODE_FIT, XANCHOR_LEFT, YANCHOR_NONE, Vector3(30, 0, 0), Vector3(60, 0, 0), 1, 1},
        {"top anchor", ADJUST_MODE_FIT, XANCHOR_NONE, YANCHOR_TOP, Vector3(0, 900, 0), Vector3(320, 900, 0), 1, 1},
        {"bottom anchor", ADJUST_MODE_ZOOM, XANCHOR_NONE, YANCHOR_BOTTOM, Vector3(0, 40, 0), Vector3(0, 40, 0), 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HNode node = NewNode(m_Scene, Point3(c.position), Vector3(10, 10, 0), NODE_TYPE_BOX);
        SetNodeAdjustMode(m_Scene, node, c.mode);
        SetNodeXAnchor(m_Scene, node, c.x_anchor);
        SetNodeYAnchor(m_Scene, node, c.y_anchor);
        ExpectNear(c.placed, Translation(node));
        EXPECT_EQ(c.adjust_x, Slot(node)->m_Node.m_LocalAdjustScale.getX());
        EXPECT_EQ(c.adjust_y, Slot(node)->m_Node.m_LocalAdjustScale.getY());
        DeleteNode(m_Scene, node);
    }
}

TEST_F(GuiLayoutTest, ChildrenUnderLegacyParentAndDisabled)
{
    struct Case
    {
        AdjustReference reference;
        AdjustMode child_mode;
        Vector3 child_world; // parent stretched at (640, 480), scale (2, 1)
        float world_scale_x, world_scale_y;
    };
    // With the child at (10, 10), legacy gives 640 + 10 * 2 = 660 and 480 + 10 * 1 = 490. Under
    // the parent reference, FIT uses 1 on both axes and gives (650, 490), and ZOOM uses 2 on both
    // and gives (660, 500).
    const Case cases[] = {
        // Legacy: the child is never adjusted and inherits the stretch.
        {ADJUST_REFERENCE_LEGACY, ADJUST_MODE_FIT, Vector3(660, 490, 0), 2, 1},
        // Parent: the parent's stretch is undone and the child adjusted
        // against it instead.
        {ADJUST_REFERENCE_PARENT, ADJUST_MODE_FIT, Vector3(650, 490, 0), 1, 1},
        {ADJUST_REFERENCE_PARENT, ADJUST_MODE_STRETCH, Vector3(660, 490, 0), 2, 1},
        {ADJUST_REFERENCE_PARENT, ADJUST_MODE_ZOOM, Vector3(660, 500, 0), 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reference * 10 + c.child_mode);
        SetSceneAdjustReference(m_Scene, c.reference);
        HNode parent = Node(320, 480, 200, 100);
        SetNodeAdjustMode(m_Scene, parent, ADJUST_MODE_STRETCH);
        HNode child = Node(10, 10);
        SetNodeAdjustMode(m_Scene, child, c.child_mode);
        SetNodeParent(m_Scene, child, parent);
        Matrix4 world;
        CalculateNodeTransform(m_Scene, child, 0, world);
        ExpectNear(c.child_world, world.getTranslation());
        EXPECT_NEAR(c.world_scale_x, world.getCol0().getX(), 1e-5f);
        EXPECT_NEAR(c.world_scale_y, world.getCol1().getY(), 1e-5f);
        // Takes the child with it, so the next case starts without nodes from this one.
        DeleteNode(m_Scene, parent);
    }

    SetSceneAdjustReference(m_Scene, ADJUST_REFERENCE_DISABLED);
    HNode node = Node(320, 480);
    ExpectNear(Vector3(320, 480, 0), Translation(node));
}

// Setting an anchor does not mark the local transform dirty, so a node that has been placed stays
// there until something else forces a recomputation.
TEST_F(GuiLayoutTest, AnchorChangeWaitsForTheNextRecomputation)
{
    HNode node = Node(600, 0);
    // FIT without an anchor: 600 * 1 + (1280 - 640) / 2 = 920.
    ExpectNear(Vector3(920, 0, 0), Translation(node));
    SetNodeXAnchor(m_Scene, node, XANCHOR_RIGHT);
    // A pending resolution change would recompute the transform here and hide the delay.
    m_Scene->m_ResChanged = 0;
    ExpectNear(Vector3(920, 0, 0), Translation(node));
    // The size is the one already set; the call alone is enough to have the transform recomputed,
    // and the anchor now gives 1280 - 40 * 2 = 1200.
    SetPhysicalResolution(m_Context, 1280, 960);
    ExpectNear(Vector3(1200, 0, 0), Translation(node));
}

TEST_F(GuiLayoutTest, PivotAndSizeExtents)
{
    SetPhysicalResolution(m_Context, 640, 960);
    struct Case
    {
        Pivot pivot;
        Vector3 corner; // lower-left corner of a 40 x 20 node at (100, 100)
    };
    // The pivot names the point of the box that sits on the node's position. PIVOT_CENTER puts the
    // corner at (100 - 40 / 2, 100 - 20 / 2) = (80, 90), PIVOT_NE at (100 - 40, 100 - 20) = (60,
    // 80). The value 12 lies outside the named pivots and gets no offset, the same as PIVOT_SW.
    const Case cases[] = {
        {PIVOT_CENTER, Vector3(80, 90, 0)}, {PIVOT_N, Vector3(80, 80, 0)},   {PIVOT_NE, Vector3(60, 80, 0)},
        {PIVOT_E, Vector3(60, 90, 0)},      {PIVOT_SE, Vector3(60, 100, 0)}, {PIVOT_S, Vector3(80, 100, 0)},
        {PIVOT_SW, Vector3(100, 100, 0)},   {PIVOT_W, Vector3(100, 90, 0)},  {PIVOT_NW, Vector3(100, 80, 0)},
        {(Pivot)12, Vector3(100, 100, 0)},
    };
    HNode node = Node(100, 100, 40, 20);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pivot);
        SetNodePivot(m_Scene, node, c.pivot);
        Matrix4 m;
        // The size flag scales the axes to 40 and 20, which the column checks read; the pivot flag
        // moves the translation to the corner.
        CalculateNodeTransform(m_Scene, node, CALCULATE_NODE_INCLUDE_SIZE | CALCULATE_NODE_APPLY_PIVOT, m);
        ExpectNear(c.corner, m.getTranslation());
        EXPECT_EQ(40.0f, m.getCol0().getX());
        EXPECT_EQ(20.0f, m.getCol1().getY());
    }
    // Text keeps its own scale unless the boundary is asked for.
    HNode text = NewNode(m_Scene, Point3(0, 0, 0), Vector3(40, 20, 0), NODE_TYPE_TEXT);
    Matrix4 m;
    CalculateNodeTransform(m_Scene, text, CALCULATE_NODE_INCLUDE_SIZE, m);
    EXPECT_EQ(1.0f, m.getCol0().getX());
    CalculateNodeTransform(m_Scene, text, CALCULATE_NODE_INCLUDE_SIZE | CALCULATE_NODE_BOUNDARY, m);
    EXPECT_EQ(40.0f, m.getCol0().getX());
}

TEST_F(GuiLayoutTest, TableRotationTracksTheCosine)
{
    SetPhysicalResolution(m_Context, 640, 960);
    HNode node = Node(0, 0);
    // 7.5 and its multiples here are exact in float, so the steps don't drift and the loop does
    // reach 720. Two turns either way also cover angles outside 0 to 360, which the lookup has to
    // wrap.
    for (float degrees = -720.0f; degrees <= 720.0f; degrees += 7.5f)
    {
        SetNodeProperty(m_Scene, node, PROPERTY_ROTATION, Vector4(0, 0, degrees, 0));
        Matrix4 m;
        CalculateNodeTransform(m_Scene, node, 0, m);
        double radians = degrees * M_PI / 180.0;
        // The first column is the rotated x axis, (cos, sin); the tolerance leaves room for the
        // steps of the table.
        EXPECT_NEAR(std::cos(radians), m.getCol0().getX(), 2e-3) << degrees;
        EXPECT_NEAR(std::sin(radians), m.getCol0().getY(), 2e-3) << degrees;
    }
    // Quarter turns land on table entries.
    const float exact[][3] = {{90, 0, 1}, {180, -1, 0}, {-90, 0, -1}, {0, 1, 0}};
    for (const float* e : exact)
    {
        SetNodeProperty(m_Scene, node, PROPERTY_ROTATION, Vector4(0, 0, e[0], 0));
        Matrix4 m;
        CalculateNodeTransform(m_Scene, node, 0, m);
        EXPECT_NEAR(e[1], m.getCol0().getX(), 1e-6f) << e[0];
        EXPECT_NEAR(e[2], m.getCol0().getY(), 1e-6f) << e[0];
    }
}

// The stretch doubles the child's 50 to 100 before the quarter turn. Pivoted by its lower-left
// corner on the parent's (640, 480), the turned box runs 20 to the left and 100 up.
TEST_F(GuiLayoutTest, PicksCornersOfARotatedParentAdjustedNode)
{
    SetSceneAdjustReference(m_Scene, ADJUST_REFERENCE_PARENT);
    HNode parent = Node(320, 480, 200, 100);
    SetNodeAdjustMode(m_Scene, parent, ADJUST_MODE_STRETCH);
    HNode child = Node(0, 0, 50, 20);
    SetNodeParent(m_Scene, child, parent);
    SetNodeAdjustMode(m_Scene, child, ADJUST_MODE_STRETCH);
    SetNodePivot(m_Scene, child, PIVOT_SW);
    SetNodeProperty(m_Scene, child, PROPERTY_ROTATION, Vector4(0, 0, 90, 0));
    // On screen 20 wide (x 620..640) and 100 high (y 480..580); picks are in
    // project units, x halved.
    struct Case
    {
        float x, y;
        bool hit;
    };
    // A pick is scaled to the screen before it is compared: 310.01 becomes 620.02, just inside the
    // left edge at 620, and 309.9 becomes 619.8, outside it.
    const Case cases[] = {
        {310.01f, 480.01f, true}, {319.99f, 480.01f, true}, {310.01f, 579.99f, true}, {319.99f, 579.99f, true},
        {309.9f, 500.0f, false},  {320.1f, 500.0f, false},  {315.0f, 479.9f, false},  {315.0f, 580.1f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hit, PickNode(m_Scene, child, c.x, c.y)) << c.x << ", " << c.y;

    // Unrotated and unscaled: the exact origin corner is inside (the far
    // one goes through a rounded 1 / size).
    SetPhysicalResolution(m_Context, 640, 960);
    HNode plain = Node(100, 100, 40, 20);
    SetNodePivot(m_Scene, plain, PIVOT_SW);
    EXPECT_TRUE(PickNode(m_Scene, plain, 100.0f, 100.0f));
    EXPECT_TRUE(PickNode(m_Scene, plain, 139.99f, 119.99f));
    EXPECT_FALSE(PickNode(m_Scene, plain, 99.99f, 100.0f));
    EXPECT_FALSE(PickNode(m_Scene, plain, 100.0f, 120.01f));
}

// Static because Apply gets no user data to collect into; clear it before a SetLayout whose calls
// are to be counted.
static std::vector<std::pair<HNode, const void*>> g_Applied;
static void Apply(const Scene*, HNode node, const void* desc)
{
    g_Applied.push_back({node, desc});
}

TEST_F(GuiLayoutTest, LayoutTables)
{
    int desc[3];
    // Room for the descriptors of two nodes and for two layouts besides the default one at index
    // 0, which is why the full buffer reports 3.
    AllocateLayouts(m_Scene, 2, 2);
    ASSERT_EQ(RESULT_OK, AddLayout(m_Scene, "landscape"));
    ASSERT_EQ(RESULT_OK, AddLayout(m_Scene, "portrait"));
    m_Log.Clear();
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddLayout(m_Scene, "square"));
    EXPECT_EQ(1u, LogLines("ERROR:GUI: Could not add layout to scene since the buffer is full (3).").size());
    EXPECT_EQ(3u, GetLayoutCount(m_Scene));
    uint64 id = 0;
    EXPECT_EQ(RESULT_OK, GetLayoutId(m_Scene, 2, id));
    EXPECT_EQ(wyHashString64("portrait"), id);
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, GetLayoutId(m_Scene, 3, id));

    HNode a = Node(0, 0), b = Node(0, 0), c = Node(0, 0);
    // The last two arguments are an inclusive range of layout indexes. Node a first gets desc[0]
    // for 0 to 2, then desc[2] replaces index 2, while b is left with nothing at index 2.
    ASSERT_EQ(RESULT_OK, SetNodeLayoutDesc(m_Scene, a, &desc[0], 0, 2));
    ASSERT_EQ(RESULT_OK, SetNodeLayoutDesc(m_Scene, a, &desc[2], 2, 2));
    ASSERT_EQ(RESULT_OK, SetNodeLayoutDesc(m_Scene, b, &desc[1], 0, 1));
    // Two nodes' worth of slots: the third gets none.
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, SetNodeLayoutDesc(m_Scene, c, &desc[1], 0, 0));

    struct Case
    {
        const char* layout;
        const void* a_desc;
        const void* b_desc;
        bool logged;
    };
    // portrait is index 2, where b's entry is null, yet the callback still runs for b. An id that
    // is not in the list is still what GetLayout returns afterwards.
    const Case cases[] = {
        {"portrait", &desc[2], nullptr, false},
        {"landscape", &desc[0], &desc[1], false},
        {"square", &desc[0], &desc[1], true}, // not in the list: layout 0
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.layout);
        g_Applied.clear();
        m_Log.Clear();
        // Cleared so that the check after SetLayout proves that a layout change marks the node
        // dirty.
        Slot(a)->m_Node.m_StateFields.m_DirtyLocal = 0;
        EXPECT_EQ(RESULT_OK, SetLayout(m_Scene, wyHashString64(k.layout), Apply));
        EXPECT_EQ(wyHashString64(k.layout), GetLayout(m_Scene));
        // Node c never got a table, so it is not passed to the callback.
        ASSERT_EQ(2u, g_Applied.size());
        EXPECT_EQ(std::make_pair(a, k.a_desc), g_Applied[0]);
        EXPECT_EQ(std::make_pair(b, k.b_desc), g_Applied[1]);
        EXPECT_EQ(1u, Slot(a)->m_Node.m_StateFields.m_DirtyLocal);
        EXPECT_EQ(k.logged ? 1u : 0u, LogLines("ERROR:GUI: Could not get index for layout square").size());
    }

    // Also resets the table pointer of a node, since the table it pointed into goes with the
    // layouts.
    ClearLayouts(m_Scene);
    EXPECT_EQ(1u, GetLayoutCount(m_Scene));
    EXPECT_EQ(DEFAULT_LAYOUT, GetLayout(m_Scene));
    EXPECT_EQ(nullptr, Slot(a)->m_Node.m_NodeDescTable);
}
