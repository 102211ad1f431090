// Node handles, creation and deletion, the tree, ids and properties.
#include <string.h>

#include <wylib/hash.h>

#include "gui_fixture.h"

using namespace wyGui;
using namespace Vectormath::Aos;

// A handle holds the version in its high 16 bits and the slot in its low 16, so slot 0 with
// version 1 is 1 << 16 = 65536. Versions start at 1, which keeps 0 free to mean no node.
TEST_F(GuiTest, FirstNodeHasSlotZeroVersionOneAndDefaults)
{
    HNode node = NewNode(m_Scene, Point3(1, 2, 3), Vector3(4, 5, 6), NODE_TYPE_TEXT);
    EXPECT_EQ(65536u, node);
    EXPECT_EQ(1u, GetNodeCount(m_Scene));
    EXPECT_EQ(NODE_TYPE_TEXT, GetNodeType(m_Scene, node));

    struct Case
    {
        Property property;
        Vector4 value;
    };
    // Apart from the position and size passed in, these are the values a new node starts with. A
    // full pie is 360 in the second lane, and a leading of 1 is the first lane of the text
    // parameters.
    const Case cases[] = {
        {PROPERTY_POSITION, Vector4(1, 2, 3, 1)}, {PROPERTY_ROTATION, Vector4(0, 0, 0, 0)},
        {PROPERTY_SCALE, Vector4(1, 1, 1, 0)},    {PROPERTY_COLOR, Vector4(1, 1, 1, 1)},
        {PROPERTY_SIZE, Vector4(4, 5, 6, 0)},     {PROPERTY_OUTLINE, Vector4(0, 0, 0, 1)},
        {PROPERTY_SHADOW, Vector4(0, 0, 0, 1)},   {PROPERTY_SLICE9, Vector4(0, 0, 0, 0)},
        {PROPERTY_PIE_PARAMS, Vector4(0, 360, 0, 0)}, {PROPERTY_TEXT_PARAMS, Vector4(1, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Vector4 v = GetNodeProperty(m_Scene, node, c.property);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.value.getElem(i), v.getElem(i)) << "property " << c.property << " lane " << i;
    }

    InternalNode* n = Slot(node);
    // Type in bits 4-7; enabled, dirty and clipping-visible set.
    EXPECT_EQ((1u << 4) | (1u << 20) | (1u << 21) | (1u << 25), n->m_Node.m_State);
    EXPECT_EQ(32u, n->m_Node.m_PerimeterVertices);
    EXPECT_EQ(PIEBOUNDS_ELLIPSE, n->m_Node.m_OuterBounds);
    EXPECT_EQ(DEFAULT_LAYER, n->m_Node.m_LayerHash);
    EXPECT_EQ(0u, n->m_NameHash);
    // INVALID_INDEX, not 0, marks a missing link, because 0 is a real slot.
    const uint16 links[] = {n->m_PrevIndex, n->m_NextIndex, n->m_ParentIndex, n->m_ChildHead, n->m_ChildTail,
                            n->m_SceneTraversalCacheIndex, n->m_SceneTraversalCacheVersion, n->m_ClipperIndex};
    for (uint16 link : links)
        EXPECT_EQ(INVALID_INDEX, link);
    EXPECT_EQ(std::vector<HNode>{node}, List(0));
}

TEST_F(GuiTest, FullSceneRefusesAndLogsItsCapacity)
{
    for (int i = 0; i < 512; ++i)
        ASSERT_NE(0u, Box()) << i;
    EXPECT_EQ(512u, GetNodeCount(m_Scene));
    m_Log.Clear();
    EXPECT_EQ(0u, Box());
    // Starts at a value other than 0, so the check shows that a failed clone leaves the output
    // alone instead of clearing it.
    HNode clone = 1;
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, CloneNode(m_Scene, 65536, &clone));
    EXPECT_EQ(1u, clone);
    std::vector<std::string> lines = LogLines("ERROR:GUI: ");
    ASSERT_EQ(2u, lines.size());
    // A match at position 0 checks the start of the line and leaves open what follows it.
    for (const std::string& line : lines)
        EXPECT_EQ(0u, line.find("ERROR:GUI: Could not create the node since the buffer is full (512).")) << line;
    EXPECT_EQ(512u, List(0).size());
}

// The tree is a over b and d, and b over c, so deleting a has to reach a grandchild as well; e is
// the survivor.
TEST_F(GuiTest, DeletingANodeDeletesItsSubtree)
{
    HNode a = Box(), b = Box(), c = Box(), d = Box();
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, b, a));
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, c, b));
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, d, a));
    // The node owns its text and frees it when it is deleted, so it needs a heap copy; a literal
    // here would break the delete.
    Slot(c)->m_Node.m_Text = strdup("owned");
    HNode e = Box();
    DeleteNode(m_Scene, a);
    EXPECT_EQ(1u, GetNodeCount(m_Scene));
    EXPECT_EQ(std::vector<HNode>{e}, List(0));
    // A free slot is known by INVALID_INDEX in m_Index; the slot number is the low half of the
    // handle.
    for (HNode gone : {a, b, c, d})
        EXPECT_EQ(INVALID_INDEX, m_Scene->m_Nodes[gone & 0xFFFF].m_Index);

    // The slot returned last (a's, after its children) is handed out first,
    // with a new version.
    HNode f = Box();
    EXPECT_EQ(a & 0xFFFF, f & 0xFFFF);
    EXPECT_NE(a >> 16, f >> 16);
}

// EXPECT_DEATH runs its call in a child process, so the failed assertion ends the child and the
// test itself carries on with its own scene.
TEST_F(GuiTest, StaleAndForeignHandlesStopTheProgram)
{
    // The script context runs threads; re-execute instead of forking mid-run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HNode a = Box();
    DeleteNode(m_Scene, a);
    // Reuses the slot under a new version, so the old handle now points at a live node that is not
    // its own.
    HNode b = Box();
    ASSERT_EQ(a & 0xFFFF, b & 0xFFFF);
    EXPECT_DEATH(GetNodeType(m_Scene, a), "n->m_Version == version");
    EXPECT_DEATH(DeleteNode(m_Scene, a), "n->m_Version == version");
    EXPECT_DEATH(SetNodeParent(m_Scene, b, a), "n->m_Version == version");
    // A free slot with a matching version still is no node.
    HNode free_slot = (1u << 16) | 7;
    m_Scene->m_Nodes[7].m_Version = 1;
    EXPECT_DEATH(GetNodeType(m_Scene, free_slot), "n->m_Index == index");
    m_Scene->m_Nodes[7].m_Version = 0;
    // Slot 600 lies beyond the 512 of the scene, so the range has to be checked before the slot is
    // read.
    EXPECT_DEATH(GetNodeType(m_Scene, (1u << 16) | 600), "index < scene->m_Nodes.Size()");
    EXPECT_DEATH(GetNodeProperty(m_Scene, b, PROPERTY_COUNT), "property < PROPERTY_COUNT");
}

TEST_F(GuiTest, VersionsRunFromOneTo65534AndWrap)
{
    uint32 last = 0;
    for (uint32 i = 1; i <= 65534; ++i)
    {
        // Deleting before the next create keeps handing out the same slot, while the version goes
        // up by one each time.
        HNode node = Box();
        last = node >> 16;
        ASSERT_EQ(i, last);
        DeleteNode(m_Scene, node);
    }
    EXPECT_EQ(65534u, last);
    // After 65534 the count goes back to 1. Version 0 has to be skipped: with slot 0 it would give
    // handle 0, which means no node.
    HNode wrapped = Box();
    EXPECT_EQ(1u, wrapped >> 16);
    // This box takes another slot, as the last one is still alive, and yet gets the next version:
    // the counter is shared by the slots, not kept for each.
    EXPECT_EQ(2u, Box() >> 16);
}

TEST_F(GuiTest, ParentLoopsAreRefused)
{
    // a > b > c, and d at the root.
    HNode a = Box(), b = Box(), c = Box(), d = Box();
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, b, a));
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, c, b));
    struct Case
    {
        HNode node, parent;
        wyGui::Result result;
    };
    // The cases run in order on one tree. a can't go under itself, its child b or its grandchild
    // c, since a walk up from the new parent would meet a. The last row really moves d, leaving a
    // > b > c > d.
    const Case cases[] = {
        {a, a, RESULT_PARENT_LOOP}, {a, b, RESULT_PARENT_LOOP}, {a, c, RESULT_PARENT_LOOP},
        {b, c, RESULT_PARENT_LOOP}, {b, a, RESULT_OK} /* already its parent */, {d, c, RESULT_OK},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.result, SetNodeParent(m_Scene, k.node, k.parent)) << k.node << " under " << k.parent;
    EXPECT_EQ((std::vector<HNode>{a}), List(0));
    EXPECT_EQ((std::vector<HNode>{b}), List(a));
    EXPECT_EQ((std::vector<HNode>{d}), List(c));
    EXPECT_EQ(c, GetNodeParent(m_Scene, d));

    // Back to the root list: appended on top.
    HNode e = Box();
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, b, 0));
    EXPECT_EQ((std::vector<HNode>{a, e, b}), List(0));
    EXPECT_TRUE(List(a).empty());
    EXPECT_EQ(0u, GetNodeParent(m_Scene, b));
}

// The lists run from bottom to top, so above means later in the list. A move also takes over the
// reference's parent, and handle 0 as the reference means the root list, where above gives the
// last place and below the first.
TEST_F(GuiTest, MoveAboveAndBelow)
{
    enum Op
    {
        ABOVE,
        BELOW
    };
    // Nodes: 0..3 at the root, 4 and 5 children of 0. -1 is handle 0.
    struct Case
    {
        const char* name;
        Op op;
        int node, reference;
        std::vector<int> root, children;
    };
    // For example, ABOVE with 2 and 4 takes node 2 out of the root list and puts it after 4 under
    // node 0, giving {4, 2, 5}. Moving a node beside itself, moving handle 0 or moving a node
    // beside its own child changes neither list.
    const Case cases[] = {
        {"above self", ABOVE, 1, 1, {0, 1, 2, 3}, {4, 5}},
        {"below self", BELOW, 1, 1, {0, 1, 2, 3}, {4, 5}},
        {"node 0", ABOVE, -1, 1, {0, 1, 2, 3}, {4, 5}},
        {"above root", ABOVE, 1, -1, {0, 2, 3, 1}, {4, 5}},
        {"below root", BELOW, 2, -1, {2, 0, 1, 3}, {4, 5}},
        {"above tail", ABOVE, 0, 3, {1, 2, 3, 0}, {4, 5}},
        {"above middle", ABOVE, 3, 0, {0, 3, 1, 2}, {4, 5}},
        {"below head", BELOW, 3, 0, {3, 0, 1, 2}, {4, 5}},
        {"below next", BELOW, 1, 2, {0, 1, 2, 3}, {4, 5}},
        {"below middle", BELOW, 0, 3, {1, 2, 0, 3}, {4, 5}},
        {"child out to root top", ABOVE, 4, -1, {0, 1, 2, 3, 4}, {5}},
        {"child to root bottom", BELOW, 5, -1, {5, 0, 1, 2, 3}, {4}},
        {"root into children", ABOVE, 2, 4, {0, 1, 3}, {4, 2, 5}},
        {"root below child", BELOW, 3, 4, {0, 1, 2}, {3, 4, 5}},
        {"child beside root node", ABOVE, 5, 1, {0, 1, 5, 2, 3}, {4}},
        // A node beside its own child would become its own ancestor.
        {"above own child", ABOVE, 0, 4, {0, 1, 2, 3}, {4, 5}},
        {"below own child", BELOW, 0, 5, {0, 1, 2, 3}, {4, 5}},
    };
    for (const Case& c : cases)
    {
        // Each case starts again from the same tree. The table holds indexes, since the handles
        // are known only once the boxes exist.
        ClearNodes(m_Scene);
        HNode nodes[6];
        for (HNode& node : nodes)
            node = Box();
        SetNodeParent(m_Scene, nodes[4], nodes[0]);
        SetNodeParent(m_Scene, nodes[5], nodes[0]);
        HNode node = c.node < 0 ? 0 : nodes[c.node];
        HNode reference = c.reference < 0 ? 0 : nodes[c.reference];
        if (c.op == ABOVE)
            MoveNodeAbove(m_Scene, node, reference);
        else
            MoveNodeBelow(m_Scene, node, reference);
        std::vector<HNode> root, children;
        for (int i : c.root)
            root.push_back(nodes[i]);
        for (int i : c.children)
            children.push_back(nodes[i]);
        EXPECT_EQ(root, List(0)) << c.name;
        EXPECT_EQ(children, List(nodes[0])) << c.name;
        // A moved node could sit in the right list with a wrong parent link, so the parents are
        // checked apart from the lists.
        for (HNode child : List(nodes[0]))
            EXPECT_EQ(nodes[0], GetNodeParent(m_Scene, child)) << c.name;
        for (HNode top : List(0))
            EXPECT_EQ(0u, GetNodeParent(m_Scene, top)) << c.name;
    }
}

// The clone takes the properties and a copy of the text, but goes on top of the root list without
// id, parent or children, whatever place the source had.
TEST_F(GuiTest, CloneCopiesTheNodeButNotItsPlace)
{
    HNode parent = Box(), source = Box(5.0f), child = Box();
    SetNodeParent(m_Scene, source, parent);
    SetNodeParent(m_Scene, child, source);
    SetNodeId(m_Scene, source, "button");
    SetNodeProperty(m_Scene, source, PROPERTY_COLOR, Vector4(0.5f, 0.25f, 1, 0.75f));
    Slot(source)->m_Node.m_Text = strdup("label");
    // As after a render: cached at render 0, clipped by slot 0.
    Slot(source)->m_SceneTraversalCacheIndex = 0;
    Slot(source)->m_SceneTraversalCacheVersion = 0;
    Slot(source)->m_ClipperIndex = 0;

    HNode clone = 0;
    ASSERT_EQ(RESULT_OK, CloneNode(m_Scene, source, &clone));
    ASSERT_NE(0u, clone);
    InternalNode* n = Slot(clone);
    EXPECT_EQ(0u, n->m_NameHash);
    EXPECT_EQ(source, GetNodeById(m_Scene, "button"));
    EXPECT_EQ(0.75f, GetNodeProperty(m_Scene, clone, PROPERTY_COLOR).getW());
    EXPECT_EQ(5.0f, GetNodePosition(m_Scene, clone).getX());
    ASSERT_NE(nullptr, n->m_Node.m_Text);
    // The pointers must differ while the text is equal: a shared buffer would be freed twice once
    // both nodes are deleted.
    EXPECT_NE(Slot(source)->m_Node.m_Text, n->m_Node.m_Text);
    EXPECT_STREQ("label", n->m_Node.m_Text);
    // m_PrevIndex is left out because the clone does have a neighbour there: it follows parent in
    // the root list.
    const uint16 fields[] = {n->m_NextIndex, n->m_ParentIndex, n->m_ChildHead, n->m_ChildTail, n->m_SceneTraversalCacheIndex,
                             n->m_SceneTraversalCacheVersion, n->m_ClipperIndex};
    for (uint16 field : fields)
        EXPECT_EQ(INVALID_INDEX, field);
    EXPECT_EQ((std::vector<HNode>{parent, clone}), List(0));
    EXPECT_TRUE(List(clone).empty());
    EXPECT_EQ(std::vector<HNode>{child}, List(source));

    // Deleting the source frees its text, never the clone's.
    DeleteNode(m_Scene, parent);
    EXPECT_STREQ("label", Slot(clone)->m_Node.m_Text);
}

// When two nodes share an id, the lower slot wins, whichever was named first: b got x before a,
// but a is in slot 0. The id can be given as text or as its 64-bit hash.
TEST_F(GuiTest, IdLookupIsBySlotOrder)
{
    HNode a = Box(), b = Box();
    EXPECT_EQ(0u, GetNodeById(m_Scene, "x"));
    SetNodeId(m_Scene, b, "x");
    SetNodeId(m_Scene, a, wyHashString64("x"));
    EXPECT_EQ(a, GetNodeById(m_Scene, "x"));
    DeleteNode(m_Scene, a);
    EXPECT_EQ(b, GetNodeById(m_Scene, wyHashString64("x")));
    // No id is no match, though free slots and unnamed nodes carry 0.
    Box();
    // The cast picks the hash overload; a plain 0 could also be a null string pointer, and the
    // call would be ambiguous.
    EXPECT_EQ(0u, GetNodeById(m_Scene, (uint64)0));
}

// Static and shared by the tests, so a test that checks these records clears them first; entries
// of an earlier test would still be there.
static std::vector<std::pair<HNode, bool>> g_Completed;
static int g_Released;
static void OnComplete(Scene*, HNode node, bool finished, void*, void*)
{
    g_Completed.push_back({node, finished});
}
static void OnRelease(wyEasing::Curve*)
{
    ++g_Released;
}

// A record that has completed already holds nothing any more.
static void AddAnimation(Scene* scene, HNode node, float* value, bool called)
{
    Animation a;
    // Zeroing leaves the callbacks and user data that are not set below null, so ending the record
    // never calls through an uninitialised pointer.
    memset((void*)&a, 0, sizeof(a));
    a.m_Node = node;
    a.m_Value = value;
    a.m_AnimationComplete = OnComplete;
    if (!called)
    {
        a.m_Easing.release_callback = OnRelease;
        a.m_Easing.userdata1 = value; // a curve of its own
    }
    a.m_AnimationCompleteCalled = called ? 1 : 0;
    // Pushes a copy straight into the scene, so a test can set up the state it wants without
    // running an animation.
    scene->m_Animations.Push(a);
}

TEST_F(GuiTest, DeletedNodesEndTheirAnimationsUnfinished)
{
    g_Completed.clear();
    g_Released = 0;
    HNode a = Box(), b = Box(), c = Box();
    SetNodeParent(m_Scene, b, a);
    AddAnimation(m_Scene, a, &Slot(a)->m_Node.m_Properties[0][0], false);
    AddAnimation(m_Scene, c, &Slot(c)->m_Node.m_Properties[0][0], false);
    AddAnimation(m_Scene, b, &Slot(b)->m_Node.m_Properties[0][0], false);
    AddAnimation(m_Scene, a, &Slot(a)->m_Node.m_Properties[0][1], true);
    // b's animation ends before a's, though a's was added first, as the child goes before its
    // parent. The record marked as called gives no second completion, so the four records yield
    // two callbacks and two releases, and c's stays in the scene.
    DeleteNode(m_Scene, a);
    ASSERT_EQ(2u, g_Completed.size());
    EXPECT_EQ(b, g_Completed[0].first);
    EXPECT_EQ(a, g_Completed[1].first);
    EXPECT_FALSE(g_Completed[0].second);
    EXPECT_FALSE(g_Completed[1].second);
    EXPECT_EQ(2, g_Released);
    ASSERT_EQ(1u, m_Scene->m_Animations.Size());
    EXPECT_EQ(c, m_Scene->m_Animations[0].m_Node);

    // ClearNodes ends the animations unfinished too, releasing each once,
    // and starts at slot 0.
    AddAnimation(m_Scene, c, &Slot(c)->m_Node.m_Properties[0][1], false);
    Slot(c)->m_Node.m_Text = strdup("freed");
    ClearNodes(m_Scene);
    // Two from the delete above and two from ClearNodes: c's first animation and the one just
    // added.
    ASSERT_EQ(4u, g_Completed.size());
    EXPECT_EQ(c, g_Completed[2].first);
    EXPECT_FALSE(g_Completed[2].second || g_Completed[3].second);
    EXPECT_EQ(4, g_Released);
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
    EXPECT_EQ(0u, GetNodeCount(m_Scene));
    EXPECT_TRUE(List(0).empty());
    EXPECT_EQ(0u, Box() & 0xFFFF);
    EXPECT_EQ(1u, Box() & 0xFFFF);
}

TEST_F(GuiTest, PropertiesByName)
{
    HNode node = Box();
    SetNodeProperty(m_Scene, node, PROPERTY_COLOR, Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    SetNodeProperty(m_Scene, node, PROPERTY_PIE_PARAMS, Vector4(7, 90, 0, 0));
    struct Case
    {
        const char* name;
        Vector4 value;
    };
    // A name for one lane returns its value in all four lanes, which is what Vector4(0.4f) builds.
    // Names of single values such as fill_angle do the same, while a bare property name returns
    // the four lanes as they are.
    const Case cases[] = {
        {"color.w", Vector4(0.4f)},
        {"color", Vector4(0.1f, 0.2f, 0.3f, 0.4f)},
        {"position.w", Vector4(1.0f)},
        {"scale.x", Vector4(1.0f)},
        {"inner_radius", Vector4(7.0f)},
        {"fill_angle", Vector4(90.0f)},
        {"leading", Vector4(1.0f)},
        {"tracking", Vector4(0.0f)},
        {"slice9.z", Vector4(0.0f)},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(HasPropertyHash(m_Scene, node, wyHashString64(c.name))) << c.name;
        Vector4 v = GetNodePropertyHash(m_Scene, node, wyHashString64(c.name));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.value.getElem(i), v.getElem(i)) << c.name << " lane " << i;
    }

    m_Log.Clear();
    EXPECT_FALSE(HasPropertyHash(m_Scene, node, wyHashString64("colour")));
    Vector4 none = GetNodePropertyHash(m_Scene, node, wyHashString64("colour"));
    EXPECT_EQ(0.0f, none.getX());
    EXPECT_EQ(0.0f, none.getW());
    // The two failed lookups write one line between them, so only one of them reports the miss.
    std::vector<std::string> lines = LogLines("ERROR:GUI: ");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("ERROR:GUI: Property colour not found"));

    // 44 names, all distinct.
    for (uint32 i = 0; i < PROPERTY_NAME_COUNT; ++i)
        for (uint32 j = i + 1; j < PROPERTY_NAME_COUNT; ++j)
            EXPECT_NE(g_Properties[i].m_Hash, g_Properties[j].m_Hash);
    // These pin the order of the table. The count fits eight properties with five names each, the
    // whole and four lanes, followed by four single names: slice9 starts at 7 * 5 = 35 and
    // tracking is last at 43. 255 is no lane number and marks the whole vector.
    EXPECT_EQ(wyHashString64("tracking"), g_Properties[43].m_Hash);
    EXPECT_EQ(PROPERTY_SLICE9, g_Properties[35].m_Property);
    EXPECT_EQ(255, g_Properties[35].m_Component);
}

TEST_F(GuiTest, PropertyOfAName)
{
    struct Case
    {
        const char* name;
        bool found;
        Property property;
    };
    // A lane suffix is dropped, so color.w gives PROPERTY_COLOR, and a single-value name gives the
    // property that holds it. position.v fails because v is no lane.
    const Case cases[] = {
        {"position", true, PROPERTY_POSITION},   {"color.w", true, PROPERTY_COLOR},
        {"slice9.z", true, PROPERTY_SLICE9},     {"inner_radius", true, PROPERTY_PIE_PARAMS},
        {"fill_angle", true, PROPERTY_PIE_PARAMS}, {"tracking", true, PROPERTY_TEXT_PARAMS},
        {"colour", false, PROPERTY_SHADOW},      {"position.v", false, PROPERTY_SHADOW},
    };
    for (const Case& c : cases)
    {
        // Left as it was for a name that is no property.
        Property property = PROPERTY_SHADOW;
        EXPECT_EQ(c.found, GetPropertyFromHash(wyHashString64(c.name), property)) << c.name;
        EXPECT_EQ(c.property, property) << c.name;
    }
}

TEST_F(GuiTest, SiblingWalkFollowsTheLists)
{
    HNode a = Box(), b = Box(), c = Box(), d = Box();
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, c, a));
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, d, a));
    // Puts d first, so the list order d, c differs from the slot order and a walk by slots would
    // be caught.
    MoveNodeBelow(m_Scene, d, c);
    // The root, a node with children and a node without, where the walk has to end at once. Handle
    // 0 ends the inner loop.
    for (HNode parent : {(HNode)0, a, b})
    {
        std::vector<HNode> walked;
        for (HNode i = GetNodeFirstChild(m_Scene, parent); i; i = GetNodeNextSibling(m_Scene, i))
            walked.push_back(i);
        EXPECT_EQ(List(parent), walked) << "parent " << parent;
    }
    EXPECT_EQ((std::vector<HNode>{d, c}), List(a));
}

TEST_F(GuiTest, MarkedNodesStayUntilTheNextUpdate)
{
    HNode parent = Box(), child = Box(), other = Box();
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, child, parent));
    MarkNodeDeleted(m_Scene, parent);
    // Still there and usable, ids and all.
    SetNodeId(m_Scene, parent, "going");
    EXPECT_EQ(parent, GetNodeById(m_Scene, "going"));
    EXPECT_EQ(3u, GetNodeCount(m_Scene));
    // The update carries out the delayed delete even with a time step of 0, and takes the unmarked
    // child along with its parent.
    EXPECT_EQ(RESULT_OK, UpdateScene(m_Scene, 0.0f));
    EXPECT_EQ(1u, GetNodeCount(m_Scene));
    EXPECT_EQ(std::vector<HNode>{other}, List(0));
    // Unlike the getters, IsNodeLive accepts a stale handle and answers false instead of
    // asserting.
    EXPECT_FALSE(IsNodeLive(m_Scene, parent));
    EXPECT_FALSE(IsNodeLive(m_Scene, child));
}

// A fake measurement whose widths tell the fonts apart: 10 a character for the font at 0x10 and 20
// for another. abcd gives 40 or 80, and the node's height is ascent plus descent, 3 + 1 = 4.
static void FixedMetrics(const void* font, const char* text, float width, bool line_break, float leading,
                         float tracking, TextMetrics* out_metrics)
{
    // One line, no wrapping: what a new text node is measured with.
    EXPECT_EQ(0.0f, width);
    EXPECT_FALSE(line_break);
    EXPECT_EQ(1.0f, leading);
    EXPECT_EQ(0.0f, tracking);
    out_metrics->m_Width = (float)strlen(text) * (font == (void*)0x10 ? 10.0f : 20.0f);
    out_metrics->m_MaxAscent = 3.0f;
    out_metrics->m_MaxDescent = 1.0f;
}

TEST_F(GuiTest, TextNodesTakeTheDefaultFontWithoutId)
{
    // Made-up addresses: fonts are passed around as opaque pointers here and must not be read
    // through.
    void* context_font = (void*)0x10;
    void* scene_font = (void*)0x20;
    HNode plain = NewTextNode(m_Scene, Point3(1, 2, 3), "abc");
    ASSERT_NE(0u, plain);
    EXPECT_EQ(NODE_TYPE_TEXT, GetNodeType(m_Scene, plain));
    EXPECT_STREQ("abc", GetNodeText(m_Scene, plain));
    EXPECT_EQ(0, GetNodeFont(m_Scene, plain));
    EXPECT_EQ(1.0f, GetNodeSize(m_Scene, plain).getX());
    EXPECT_EQ(1.0f, GetNodeSize(m_Scene, plain).getY());
    EXPECT_EQ(3.0f, GetNodePosition(m_Scene, plain).getZ());

    SetDefaultFont(m_Context, context_font);
    // Without a metrics callback the size stays 1 x 1, font or not.
    HNode unmeasured = NewTextNode(m_Scene, Point3(0, 0, 0), "abc");
    EXPECT_EQ(context_font, GetNodeFont(m_Scene, unmeasured));
    EXPECT_EQ(1.0f, GetNodeSize(m_Scene, unmeasured).getX());

    m_Context->m_GetTextMetricsCallback = FixedMetrics;
    HNode from_context = NewTextNode(m_Scene, Point3(0, 0, 0), "abcd");
    EXPECT_EQ(context_font, GetNodeFont(m_Scene, from_context));
    // The id belongs to fonts set by name; one taken by default leaves it at 0.
    EXPECT_EQ(0u, GetNodeFontId(m_Scene, from_context));
    EXPECT_EQ(40.0f, GetNodeSize(m_Scene, from_context).getX());
    EXPECT_EQ(4.0f, GetNodeSize(m_Scene, from_context).getY());

    // The scene's first font wins over the context's.
    ASSERT_EQ(RESULT_OK, AddFont(m_Scene, "body", scene_font));
    HNode from_scene = NewTextNode(m_Scene, Point3(0, 0, 0), "abcd");
    EXPECT_EQ(scene_font, GetNodeFont(m_Scene, from_scene));
    EXPECT_EQ(0u, GetNodeFontId(m_Scene, from_scene));
    EXPECT_EQ(80.0f, GetNodeSize(m_Scene, from_scene).getX());
}

TEST_F(GuiTest, FullSceneGivesNoTextNode)
{
    EXPECT_EQ(512u, GetMaxNodeCount(m_Scene));
    for (int i = 0; i < 512; ++i)
        ASSERT_NE(0u, Box()) << i;
    m_Log.Clear();
    // Room in the scene is the first thing a text node needs, so a full one gives handle 0 and the
    // same single line as a box.
    EXPECT_EQ(0u, NewTextNode(m_Scene, Point3(0, 0, 0), "abc"));
    std::vector<std::string> lines = LogLines("ERROR:GUI: ");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("ERROR:GUI: Could not create the node since the buffer is full (512)."));
}

TEST_F(GuiTest, SettersMarkTheLocalTransformDirty)
{
    HNode node = Box();
    InternalNode* n = Slot(node);
    n->m_Node.m_StateFields.m_DirtyLocal = 0;
    SetNodePosition(m_Scene, node, Point3(3, 4, 5));
    EXPECT_EQ(1u, n->m_Node.m_StateFields.m_DirtyLocal);
    // Point3 carries no w, and the setter has to keep that lane at 1.
    EXPECT_EQ(1.0f, GetNodeProperty(m_Scene, node, PROPERTY_POSITION).getW());
    EXPECT_EQ(4.0f, GetNodePosition(m_Scene, node).getY());

    n->m_Node.m_StateFields.m_DirtyLocal = 0;
    SetNodeEnabled(m_Scene, node, false);
    EXPECT_FALSE(IsNodeEnabled(m_Scene, node));
    // Disabling leaves the transform as it is, while enabling marks it dirty, so it is computed
    // again before its next use.
    EXPECT_EQ(0u, n->m_Node.m_StateFields.m_DirtyLocal);
    SetNodeEnabled(m_Scene, node, true);
    EXPECT_TRUE(IsNodeEnabled(m_Scene, node));
    EXPECT_EQ(1u, n->m_Node.m_StateFields.m_DirtyLocal);
    EXPECT_EQ(10.0f, GetNodeSize(m_Scene, node).getX());
}

TEST_F(GuiTest, ResetPointsRestorePropertiesAndState)
{
    HNode saved = Box(), unsaved = Box(1.0f);
    SetNodeProperty(m_Scene, saved, PROPERTY_SCALE, Vector4(2, 2, 2, 0));
    // Stores the scale of 2 and the enabled state; the changes after it are what the reset undoes.
    SetNodeResetPoint(m_Scene, saved);
    SetNodeProperty(m_Scene, saved, PROPERTY_SCALE, Vector4(9, 9, 9, 0));
    SetNodeEnabled(m_Scene, saved, false);
    SetNodePosition(m_Scene, unsaved, Point3(8, 0, 0));
    // The animation drives the scale, row 2 of m_Properties, and could overwrite the restored
    // value if the reset kept it.
    AddAnimation(m_Scene, saved, &Slot(saved)->m_Node.m_Properties[2][0], false);
    g_Completed.clear();

    ResetNodes(m_Scene);
    EXPECT_EQ(2.0f, GetNodeProperty(m_Scene, saved, PROPERTY_SCALE).getX());
    EXPECT_TRUE(IsNodeEnabled(m_Scene, saved));
    // Without a reset point a node keeps what it has: 8, not the 1 it was made with.
    EXPECT_EQ(8.0f, GetNodePosition(m_Scene, unsaved).getX());
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
    // Dropped animations end unfinished, so what they hold is released.
    EXPECT_EQ((std::vector<std::pair<HNode, bool>>{{saved, false}}), g_Completed);
}
