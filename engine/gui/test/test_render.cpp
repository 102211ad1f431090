// Render keys, stencil scopes and RenderScene through a recording renderer.
#include <string.h>

#include <string>
#include <vector>

#include <wylib/hash.h>

#include "gui_fixture.h"

using namespace wyGui;
using namespace Vectormath::Aos;

namespace
{
    // Copy of one entry as the render callback received it. Values are copied rather than pointed
    // to, so a test can inspect them after RenderScene has returned.
    struct Draw
    {
        uint64 m_Key;
        HNode m_Node;
        Matrix4 m_Transform;
        float m_Opacity;
        bool m_Scoped;
        StencilScope m_Scope;
        void* m_Texture; // the node's texture while it was drawn
    };

    // Records what the four callbacks saw.
    struct Recorder
    {
        int m_RenderCalls = 0;
        // Holds the last render only, because RecordNodes clears it on entry. m_TextureCalls
        // instead keeps growing until a test clears it.
        std::vector<Draw> m_Draws;
        std::vector<std::string> m_TextureCalls;
        // Made-up handle for the next created texture. It is never dereferenced here and only has
        // to be nonzero and distinct; the first one prints as 256 in the logged calls.
        uintptr_t m_NextTexture = 0x100;
    };

    // Render callback that turns the parallel arrays into Draw records, index i describing the
    // same draw in all of them. It is also called for an empty scene with count 0, which leaves
    // m_Draws empty.
    void RecordNodes(Scene* scene, const RenderEntry* entries, const Matrix4* transforms, const float* opacities,
                     const StencilScope** scopes, uint32 count, void* context)
    {
        Recorder* r = (Recorder*)context;
        r->m_RenderCalls++;
        r->m_Draws.clear();
        for (uint32 i = 0; i < count; ++i)
        {
            Draw d;
            d.m_Key = entries[i].m_RenderKey;
            d.m_Node = entries[i].m_Node;
            d.m_Transform = transforms[i];
            d.m_Opacity = opacities[i];
            d.m_Scoped = scopes[i] != 0;
            // A null scope means the draw is not clipped. m_Scoped keeps that fact, since the
            // default StencilScope stored in its place could not be told apart from a real one.
            d.m_Scope = scopes[i] ? *scopes[i] : StencilScope();
            d.m_Texture = GetNodeTexture(scene, entries[i].m_Node);
            r->m_Draws.push_back(d);
        }
    }

    // Takes the size explicitly because pixel data has no terminator. The callers pass width *
    // height, which is right only for one byte per pixel, as with the luminance textures used
    // below.
    std::string PixelsOf(const void* buffer, uint32 size)
    {
        return std::string((const char*)buffer, size);
    }

    // Logs the upload and hands out the next fake handle, which the scene then passes back to
    // DeleteTexture and SetTextureData. That lets a test match a later "set 256" or "delete 256"
    // to this creation.
    void* NewTexture(Scene*, uint32 width, uint32 height, wyImage::Type, const void* buffer, void* context)
    {
        Recorder* r = (Recorder*)context;
        r->m_TextureCalls.push_back("new " + PixelsOf(buffer, width * height));
        return (void*)r->m_NextTexture++;
    }

    void DeleteTexture(Scene*, void* texture, void* context)
    {
        ((Recorder*)context)->m_TextureCalls.push_back("delete " + std::to_string((uintptr_t)texture));
    }

    void SetTextureData(Scene*, void* texture, uint32 width, uint32 height, wyImage::Type, const void* buffer,
                        void* context)
    {
        ((Recorder*)context)->m_TextureCalls.push_back("set " + std::to_string((uintptr_t)texture) + " " +
                                                       PixelsOf(buffer, width * height));
    }
}

class GuiRenderTest : public GuiTest
{
protected:
    void SetUp() override
    {
        // Must run first, since the base fixture provides the m_Context and m_Scene used on the
        // next lines.
        GuiTest::SetUp();
        // Default and scene resolution are equal, so tests that also set the physical resolution
        // to 640 x 960 can expect node units to come out unscaled.
        SetDefaultResolution(m_Context, 640, 960);
        SetSceneResolution(m_Scene, 640, 960);
        m_Params.m_RenderNodes = RecordNodes;
        m_Params.m_NewTexture = NewTexture;
        m_Params.m_DeleteTexture = DeleteTexture;
        m_Params.m_SetTextureData = SetTextureData;
    }

    void Render() { RenderScene(m_Scene, m_Params, &m_Recorder); }

    HNode Child(HNode parent)
    {
        HNode node = Box();
        SetNodeParent(m_Scene, node, parent);
        return node;
    }

    // Makes a stencil clipper, at the root when parent is 0. Creation order matters to the tests,
    // because stencil references and walk order are expected to follow it.
    HNode Clipper(HNode parent = 0, bool inverted = false)
    {
        HNode node = parent ? Child(parent) : Box();
        SetNodeClippingMode(m_Scene, node, CLIPPING_MODE_STENCIL);
        SetNodeClippingInverted(m_Scene, node, inverted);
        return node;
    }

    // The recorded draws as (node, key), in draw order.
    std::vector<std::pair<HNode, uint64>> Keys()
    {
        std::vector<std::pair<HNode, uint64>> keys;
        for (const Draw& d : m_Recorder.m_Draws)
            keys.push_back({d.m_Node, d.m_Key});
        return keys;
    }

    // Draws of node in draw order.
    std::vector<Draw> DrawsOf(HNode node)
    {
        std::vector<Draw> out;
        for (const Draw& d : m_Recorder.m_Draws)
            if (d.m_Node == node)
                out.push_back(d);
        return out;
    }

    RenderSceneParams m_Params;
    Recorder m_Recorder;
};

// Expected key of a draw outside any clipper: layer from bit 32 up, walk order from bit 22. Layer
// therefore outweighs order: Outside(1, 4) is 0x101000000, above any layer 0 key.
static uint64 Outside(uint64 layer, uint64 order)
{
    return (layer << 32) | (order << 22);
}

// Expected key of a draw under a root clipper. The root's walk order sits at bit 22, as in
// Outside, so the whole group sorts at the place of its root. Below it come scope (8 bits), layer
// (4 bits) and inner order (10 bits). Inside(1, 1, 0, 2) is 0x404002, between Outside(0, 1) =
// 0x400000 and Outside(0, 2) = 0x800000. Nothing is masked, so arguments must fit their fields.
static uint64 Inside(uint64 root_order, uint64 scope, uint64 layer, uint64 order)
{
    return (root_order << 22) | (scope << 14) | (layer << 10) | order;
}

TEST_F(GuiRenderTest, KeysWithoutClippersOrderByLayerThenWalk)
{
    ASSERT_EQ(RESULT_OK, AddLayer(m_Scene, "one"));
    ASSERT_EQ(RESULT_OK, AddLayer(m_Scene, "two"));
    ASSERT_EQ(RESULT_OK, AddLayer(m_Scene, "three"));
    HNode a = Box(), b = Box();
    HNode c = Child(b);     // default layer under layer 3
    HNode d = Box();
    HNode e = Child(d);     // own layer 1 under layer 2
    HNode f = Child(e);     // default under 1
    SetNodeLayer(m_Scene, b, "three");
    SetNodeLayer(m_Scene, d, "two");
    SetNodeLayer(m_Scene, e, "one");
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, SetNodeLayer(m_Scene, a, "four"));
    EXPECT_EQ(DEFAULT_LAYER, GetNodeLayerId(m_Scene, a));
    Render();
    // The walk is depth first and numbers a to f as 0 to 5. Sorting by layer then moves e and f
    // ahead of their parent d. The children c and f have no layer of their own and take the
    // parent's, while e's own layer wins over d's.
    std::vector<std::pair<HNode, uint64>> expected = {
        {a, Outside(0, 0)}, {e, Outside(1, 4)}, {f, Outside(1, 5)},
        {d, Outside(2, 3)}, {b, Outside(3, 1)}, {c, Outside(3, 2)},
    };
    EXPECT_EQ(expected, Keys());
    for (const Draw& draw : m_Recorder.m_Draws)
        EXPECT_FALSE(draw.m_Scoped);
}

TEST_F(GuiRenderTest, LayerTableIsFixedAndLaterAddsWin)
{
    // Fifteen named layers plus the default one fill the table of 16, so the next add has to fail.
    for (int i = 1; i < 16; ++i)
        ASSERT_EQ(RESULT_OK, AddLayer(m_Scene, ("layer" + std::to_string(i)).c_str()));
    m_Log.Clear();
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddLayer(m_Scene, "extra"));
    EXPECT_EQ(1u, LogLines("ERROR:GUI: Max number of layers exhausted (max 16 total)").size());

    NewSceneParams params;
    Scene* scene = NewScene(m_Context, &params);
    HNode node = NewNode(scene, Point3(0, 0, 0), Vector3(1, 1, 0), NODE_TYPE_BOX);
    AddLayer(scene, "x");
    SetNodeLayer(scene, node, "x");
    // The default layer holds index 0, so the first added layer gets 1.
    EXPECT_EQ(1u, GetNode(scene, node)->m_Node.m_LayerIndex);
    AddLayer(scene, "y");
    AddLayer(scene, "x");
    // Adding "x" again gives it the new index 3, after "y" at 2. The node was assigned by name and
    // follows to the new index without another SetNodeLayer.
    EXPECT_EQ(3u, GetNode(scene, node)->m_Node.m_LayerIndex);
    DeleteScene(scene);
}

TEST_F(GuiRenderTest, RootClipperKeysItsStencilVisibleDrawAndContents)
{
    HNode first = Box();
    HNode a = Clipper();
    HNode x = Child(a), y = Child(a);
    HNode next = Box();
    Render();
    // Walk order of the clipper a, after first at 0. Its children count in the inner order field
    // and use up no outer numbers, so next gets 2 and not 4.
    const uint64 o = 1;
    std::vector<std::pair<HNode, uint64>> expected = {
        {first, Outside(0, 0)},        {a, Inside(o, 1, 0, 0)},       {a, Inside(o, 1, 0, 1)},
        {x, Inside(o, 1, 0, 2)},       {y, Inside(o, 1, 0, 3)},       {next, Outside(0, o + 1)},
    };
    EXPECT_EQ(expected, Keys());
    // Stencil draw: write 0xFF, ref 1, no colour. Visible draw: unclipped.
    // Contents: test against 1.
    std::vector<Draw> draws = DrawsOf(a);
    ASSERT_EQ(2u, draws.size());
    ASSERT_TRUE(draws[0].m_Scoped);
    EXPECT_EQ(1, draws[0].m_Scope.m_RefVal);
    EXPECT_EQ(0xFF, draws[0].m_Scope.m_WriteMask);
    EXPECT_EQ(0, draws[0].m_Scope.m_ColorMask);
    EXPECT_FALSE(draws[1].m_Scoped);
    Draw content = DrawsOf(x)[0];
    ASSERT_TRUE(content.m_Scoped);
    EXPECT_EQ(1, content.m_Scope.m_RefVal);
    EXPECT_EQ(1, content.m_Scope.m_TestMask);
    EXPECT_EQ(0, content.m_Scope.m_WriteMask);
    EXPECT_EQ(0xF, content.m_Scope.m_ColorMask);
    EXPECT_FALSE(DrawsOf(next)[0].m_Scoped);
}

TEST_F(GuiRenderTest, StencilReferencesAndMasks)
{
    // Two top-level clippers, one nested in the first, two inverted ones
    // and an inverted one inside the second.
    HNode first = Clipper(), second = Clipper();
    // Only first and second share the top non-inverted level. References 1 and 2 need two bits,
    // hence test mask 3 for contents. The nested clipper is alone on its level and needs one more
    // bit, at shift 2: reference (1 << 2) | 1 = 5 and content mask 7.
    HNode nested = Clipper(first);
    // Inverted clippers take single bits from the top of the stencil byte downwards, 0x80 and then
    // 0x40, apart from the bits counted up from the bottom. Their contents test for reference 0
    // under that bit, so they show where the clipper did not draw.
    HNode inv1 = Clipper(0, true), inv2 = Clipper(0, true);
    HNode inside = Child(second);
    HNode nested_content = Child(nested);
    HNode inv_content = Child(inv1);
    // Invisible drops the colour writes but not the stencil write, which is why inv2 is expected
    // with colour mask 0 where inv1 has 0xF.
    SetNodeClippingVisible(m_Scene, inv2, false);
    Render();

    struct Case
    {
        const char* name;
        HNode node;
        // Index into DrawsOf: 0 is the draw that writes the stencil for a clipper, 1 its visible
        // draw.
        int draw; // which of the node's draws
        uint8 ref, test, write, colour;
    };
    const Case cases[] = {
        {"first", first, 0, 1, 0, 0xFF, 0},
        {"second", second, 0, 2, 0, 0xFF, 0},
        {"inside second", inside, 0, 2, 3, 0, 0xF},
        {"nested", nested, 0, (1 << 2) | 1, 3, 0xFF, 0},
        {"nested visible draw", nested, 1, 1, 3, 0, 0xF},
        {"in nested", nested_content, 0, (1 << 2) | 1, 7, 0, 0xF},
        {"inverted", inv1, 0, 0x80, 0, 0xFF, 0xF},
        {"in inverted", inv_content, 0, 0, 0x80, 0, 0xF},
        {"second inverted, invisible", inv2, 0, 0x40, 0, 0xFF, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Draw> draws = DrawsOf(c.node);
        // Stops the test before indexing past the end when a node was drawn fewer times than the
        // case expects.
        ASSERT_LT((size_t)c.draw, draws.size());
        const Draw& d = draws[c.draw];
        ASSERT_TRUE(d.m_Scoped);
        EXPECT_EQ(c.ref, d.m_Scope.m_RefVal);
        EXPECT_EQ(c.test, d.m_Scope.m_TestMask);
        EXPECT_EQ(c.write, d.m_Scope.m_WriteMask);
        EXPECT_EQ(c.colour, d.m_Scope.m_ColorMask);
    }
    EXPECT_EQ(1u, DrawsOf(inv2).size()) << "an invisible clipper only writes the stencil";
    // The nested clipper takes the next scope index and no walk order.
    std::vector<Draw> nested_draws = DrawsOf(nested);
    // The root order is 0 because first is walked first, and scope 2 follows first's own scope 1.
    // Inner orders 0 and 1 go to the clipper's two draws, so its content starts at 2.
    EXPECT_EQ(Inside(0, 2, 0, 0), nested_draws[0].m_Key);
    EXPECT_EQ(Inside(0, 2, 0, 2), DrawsOf(nested_content)[0].m_Key);
}

TEST_F(GuiRenderTest, StencilOverflowWarnsOncePerClipperAndRender)
{
    // Each level holds one clipper: level k uses bits 0..k, so the ninth
    // and tenth levels (k = 8, 9) run past the eight bits.
    HNode clipper = Clipper();
    for (int level = 1; level < 10; ++level)
        clipper = Clipper(clipper);
    m_Log.Clear();
    Render();
    EXPECT_EQ(2u, LogLines("WARNING:GUI: Stencil buffer exceeded, clipping will not work as expected.").size());
    // Rendering again with a cleared log shows that the warning is repeated in a later render
    // rather than given once per scene.
    m_Log.Clear();
    Render();
    EXPECT_EQ(2u, LogLines("WARNING:GUI: Stencil buffer exceeded").size());
}

TEST_F(GuiRenderTest, DisabledClipperHidesItsSubtreeAndTakesNoBits)
{
    HNode off = Clipper(), on = Clipper();
    HNode hidden = Child(off);
    HNode shown = Child(on);
    SetNodeEnabled(m_Scene, off, false);
    Render();
    EXPECT_TRUE(DrawsOf(off).empty());
    EXPECT_TRUE(DrawsOf(hidden).empty());
    ASSERT_EQ(2u, DrawsOf(on).size());
    // If the disabled clipper still counted, on would get reference 2 and its child test mask 3.
    // Both stay at 1 because only one clipper remains on the level.
    EXPECT_EQ(1, DrawsOf(on)[0].m_Scope.m_RefVal);
    EXPECT_EQ(1, DrawsOf(shown)[0].m_Scope.m_TestMask);
}

TEST_F(GuiRenderTest, UnnamedClippingModesDoNotClip)
{
    HNode node = Clipper();
    HNode child = Child(node);
    // This render gives the node real clipping state, so that leftovers from it would show up once
    // the mode is changed below.
    Render();
    ASSERT_TRUE(DrawsOf(child)[0].m_Scoped);
    // 3 is masked in as is; 1 likewise: neither is a mode, and the clipper
    // index of the last render must not be read.
    for (int mode : {3, 1})
    {
        SetNodeClippingMode(m_Scene, node, (ClippingMode)mode);
        EXPECT_EQ(mode, (int)GetNodeClippingMode(m_Scene, node));
        Render();
        ASSERT_EQ(1u, DrawsOf(node).size());
        EXPECT_FALSE(DrawsOf(node)[0].m_Scoped);
        EXPECT_FALSE(DrawsOf(child)[0].m_Scoped);
        // With clipping off the child returns to the plain walk: node takes order 0 and the child
        // order 1.
        EXPECT_EQ(Outside(0, 1), DrawsOf(child)[0].m_Key);
    }
}

TEST_F(GuiRenderTest, EmptySceneStillRenders)
{
    RenderSceneParams defaults;
    EXPECT_TRUE(!defaults.m_RenderNodes && !defaults.m_NewTexture && !defaults.m_DeleteTexture &&
                !defaults.m_SetTextureData);
    // This overload takes only the node callback, so no texture callbacks are needed. The callback
    // must still run with no nodes, since a renderer may do per-frame work in it.
    RenderScene(m_Scene, RecordNodes, &m_Recorder);
    EXPECT_EQ(1, m_Recorder.m_RenderCalls);
    HNode node = Box();
    SetNodeEnabled(m_Scene, node, false);
    Render();
    EXPECT_EQ(2, m_Recorder.m_RenderCalls);
    EXPECT_TRUE(m_Recorder.m_Draws.empty());
}

TEST_F(GuiRenderTest, DynamicTextureWork)
{
    struct Step
    {
        const char* action; // "new", "set", "delete" or "" (only render)
        const char* pixels;
        bool render;
        std::vector<std::string> calls; // of that render
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // Creation, update and deletion are only queued by the API calls; the callbacks run in the
    // next render. What is expected thus depends on whether a render fell between two steps. A
    // texture that never reached a render causes no calls at all.
    const Case cases[] = {
        {"create, update, delete",
         {{"new", "ab", true, {"new ab"}},
          {"set", "cd", true, {"set 256 cd"}},
          {"", "", true, {}},
          {"delete", "", true, {"delete 256"}}}},
        {"created and deleted between renders", {{"new", "ab", false, {}}, {"delete", "", true, {}}}},
        {"deleted and created again after its upload: the old texture stays",
         {{"new", "ab", true, {"new ab"}}, {"delete", "", false, {}}, {"new", "cd", true, {}}}},
        {"deleted and created again before its upload: the new pixels",
         {{"new", "ab", false, {}}, {"delete", "", false, {}}, {"new", "cd", true, {"new cd"}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Restarts the handles so that the first texture of each case is 256, as the expected
        // strings assume.
        m_Recorder.m_NextTexture = 0x100;
        for (const Step& s : c.steps)
        {
            std::string action = s.action;
            SCOPED_TRACE(action);
            wyGui::Result result = RESULT_OK;
            if (action == "new")
                result = NewDynamicTexture(m_Scene, "dyn", 2, 1, wyImage::TYPE_LUMINANCE, false, s.pixels, 2);
            else if (action == "set")
                result = SetDynamicTextureData(m_Scene, "dyn", 2, 1, wyImage::TYPE_LUMINANCE, false, s.pixels, 2);
            else if (action == "delete")
                result = DeleteDynamicTexture(m_Scene, "dyn");
            ASSERT_EQ(RESULT_OK, result);
            if (!s.render)
                continue;
            // Cleared just before rendering, so the comparison covers the calls of this render
            // alone.
            m_Recorder.m_TextureCalls.clear();
            Render();
            EXPECT_EQ(s.calls, m_Recorder.m_TextureCalls);
        }
        // Leave the table empty for the next case.
        if (m_Scene->m_DynamicTextures.Get(wyHashString64("dyn")))
        {
            DeleteDynamicTexture(m_Scene, "dyn");
            Render();
        }
        EXPECT_EQ(0u, m_Scene->m_DynamicTextures.Size());
    }
}

TEST_F(GuiRenderTest, NodesGetANewDynamicTextureInTheRenderThatCreatesIt)
{
    ASSERT_EQ(RESULT_OK, NewDynamicTexture(m_Scene, "dyn", 2, 1, wyImage::TYPE_LUMINANCE, false, "ab", 2));
    HNode node = Box();
    ASSERT_EQ(RESULT_OK, SetNodeTexture(m_Scene, node, "dyn"));
    // The name is already accepted by SetNodeTexture, but there is no handle until a render has
    // called NewTexture.
    EXPECT_EQ(nullptr, GetNodeTexture(m_Scene, node));
    Render();
    // RecordNodes reads the handle during the callback, so this proves that textures are created
    // before nodes are drawn, not merely by the end of the render.
    EXPECT_EQ((void*)0x100, m_Recorder.m_Draws[0].m_Texture);
    DeleteDynamicTexture(m_Scene, "dyn");
    Render();
    EXPECT_EQ(nullptr, m_Recorder.m_Draws[0].m_Texture);
    // The handle is gone but the node keeps the name's hash, so its reference to the texture
    // outlives the texture itself.
    EXPECT_EQ(wyHashString64("dyn"), GetNodeTextureId(m_Scene, node));
}

TEST_F(GuiRenderTest, TransformsAndOpacities)
{
    SetPhysicalResolution(m_Context, 640, 960);
    HNode parent = Box(100.0f), child = Child(parent), plain = Child(parent);
    SetNodePosition(m_Scene, child, Point3(5, 6, 0));
    SetNodeProperty(m_Scene, parent, PROPERTY_COLOR, Vector4(1, 1, 1, 0.5f));
    SetNodeProperty(m_Scene, child, PROPERTY_COLOR, Vector4(1, 1, 1, 0.5f));
    SetNodeInheritAlpha(m_Scene, child, true);
    SetNodePivot(m_Scene, child, PIVOT_SW);
    Render();
    Draw c = DrawsOf(child)[0];
    // The child inherits alpha: 0.5 * 0.5 = 0.25. Its sibling plain does not, and stays at 1 under
    // the same half-transparent parent.
    EXPECT_EQ(0.25f, c.m_Opacity);
    EXPECT_EQ(1.0f, DrawsOf(plain)[0].m_Opacity);
    // Parent at x 100 (centre pivot of its own draw does not reach the
    // child); the child's rectangle starts at its position, 10 x 10.
    EXPECT_EQ(105.0f, c.m_Transform.getTranslation().getX());
    EXPECT_EQ(6.0f, c.m_Transform.getTranslation().getY());
    EXPECT_EQ(10.0f, c.m_Transform.getCol0().getX());
    // The parent's centre pivot moves its own 10 wide rectangle left by half: 100 - 5 = 95. The
    // child is placed from the parent's position, 100 + 5 = 105, and its PIVOT_SW adds no shift.
    EXPECT_EQ(95.0f, DrawsOf(parent)[0].m_Transform.getTranslation().getX());
}

TEST_F(GuiRenderTest, SiblingsShareTheirParentsCacheEntry)
{
    SetPhysicalResolution(m_Context, 640, 960);
    HNode parent = Box(), a = Child(parent), b = Child(parent);
    (void)a;
    (void)b;
    Render();
    Context* c = m_Context;
    // One entry for two children: the first computes the parent's transform and the second reuses
    // it.
    EXPECT_EQ(1u, c->m_SceneTraversalCache.m_NodeIndex);
    // Nothing dirty and the resolution settled: no recomputation.
    c->m_LocalTransformUpdates = 0;
    Render();
    EXPECT_EQ(0u, c->m_LocalTransformUpdates);
    // A resize recomputes each node once, then the flag is gone.
    SetPhysicalResolution(m_Context, 1280, 960);
    // The resize only raises a flag. The transforms are recomputed in the next render, which also
    // clears it.
    EXPECT_EQ(1u, m_Scene->m_ResChanged);
    Render();
    // Parent and two children give 3. The counter is not reset before the last render, so finding
    // 3 again means nothing more was computed.
    EXPECT_EQ(3u, c->m_LocalTransformUpdates);
    EXPECT_EQ(0u, m_Scene->m_ResChanged);
    Render();
    EXPECT_EQ(3u, c->m_LocalTransformUpdates);
}

TEST_F(GuiRenderTest, CacheStampsSurviveTheVersionWrap)
{
    SetPhysicalResolution(m_Context, 640, 960);
    HNode hidden = Box(100.0f), hidden_child = Child(hidden);
    HNode other = Box(300.0f), other_child = Child(other);
    (void)other_child;
    Render();
    EXPECT_EQ(95.0f, DrawsOf(hidden_child)[0].m_Transform.getTranslation().getX());
    SetNodeEnabled(m_Scene, hidden, false);
    // A full cycle of render numbers with the parent unvisited: its stamp
    // comes round again while its entry holds the other parent's transform.
    for (int i = 0; i < 65534; ++i)
        RenderScene(m_Scene, RecordNodes, &m_Recorder);
    SetNodeEnabled(m_Scene, hidden, true);
    // The low 16 bits of a node handle index m_Nodes. The dirty flag is cleared by hand so that a
    // forced recomputation cannot hide a stale cache entry.
    m_Scene->m_Nodes[hidden & 0xFFFF].m_Node.m_StateFields.m_DirtyLocal = 0;
    Render();
    // Parent at 100 less half the child's width of 10. Had the entry of the other parent been
    // taken as valid, the child would be drawn at 300 - 5 = 295.
    EXPECT_EQ(95.0f, DrawsOf(hidden_child)[0].m_Transform.getTranslation().getX());
}

// ---- Flipbooks while rendering -------------------------------------------

namespace
{
    // Four (u, v) corners per frame, scaled by the 100 x 50 texture that FetchAnim reports. Frame
    // 0 spans 0.1 * 100 = 10 by 0.5 * 50 = 25. In the last frame the first edge runs along u
    // instead of v, which marks it as turned: its 40 x 50 area is drawn as 50 x 40.
    const float FRAMES[3 * 8] = {
        0.0f, 0.0f, 0.0f, 0.5f, 0.1f, 0.5f, 0.1f, 0.0f, // 10 x 25
        0.1f, 0.0f, 0.1f, 0.5f, 0.3f, 0.5f, 0.3f, 0.0f, // 20 x 25
        0.5f, 1.0f, 0.9f, 1.0f, 0.9f, 0.0f, 0.5f, 0.0f, // turned: 50 x 40
    };

    // Stands in for a texture set. Tests change it between renders to imitate a reload; a nonzero
    // m_Result makes the fetch fail with that code.
    struct AnimSet
    {
        int m_Result = 0;
        uint32 m_End = 3;
        Playback m_Playback = PLAYBACK_ONCE_FORWARD;
    };

    // Ignores the animation id, so any name plays the same frames. On failure it returns before
    // writing to out.
    FetchTextureSetAnimResult FetchAnim(void* texture_set, uint64, TextureSetAnimDesc* out)
    {
        AnimSet* set = (AnimSet*)texture_set;
        if (set->m_Result)
            return (FetchTextureSetAnimResult)set->m_Result;
        out->m_Start = 0;
        // The end is exclusive, as 3 covers frames 0 to 2. At 3 frames per second that lasts 1 s,
        // and an end of 2 lasts 2/3 s.
        out->m_End = set->m_End;
        out->m_OriginalTextureWidth = 100;
        out->m_OriginalTextureHeight = 50;
        out->m_FPS = 3;
        out->m_Playback = set->m_Playback;
        out->m_TexCoords = FRAMES;
        return FETCH_ANIMATION_OK;
    }

    struct Calls
    {
        std::vector<bool> m_Finished;
    };

    // Appends to the Calls object passed as user_data1, which therefore has to outlive the
    // animation. Keeping a list rather than a flag lets tests catch a callback that fires twice.
    void Completed(Scene*, HNode, bool finished, void* user_data1, void*)
    {
        ((Calls*)user_data1)->m_Finished.push_back(finished);
    }
}

class GuiRenderFlipbookTest : public GuiRenderTest
{
protected:
    void SetUp() override
    {
        GuiRenderTest::SetUp();
        SetPhysicalResolution(m_Context, 640, 960);
        m_Scene->m_FetchTextureSetAnimCallback = FetchAnim;
        // The address of m_Set is registered as the texture set and comes back as FetchAnim's
        // first argument, so later edits to m_Set are seen by the next fetch.
        ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "atlas", (void*)0x1, &m_Set, 100, 50));
        m_Node = Box();
        SetNodeTexture(m_Scene, m_Node, "atlas");
        SetNodeSizeMode(m_Scene, m_Node, SIZE_MODE_AUTO);
    }

    // Reads width and height from the diagonal of the drawn transform, which equals the size only
    // while the node is unrotated. Needs a render in which m_Node was drawn.
    Vector3 DrawnSize()
    {
        Draw d = DrawsOf(m_Node)[0];
        return Vector3(d.m_Transform.getCol0().getX(), d.m_Transform.getCol1().getY(), 0);
    }

    AnimSet m_Set;
    HNode m_Node = 0;
};

TEST_F(GuiRenderFlipbookTest, SizeFollowsTheFrameAtEveryRender)
{
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "run", 0, 0, 0));
    const float sizes[][2] = {{10, 25}, {20, 25}, {50, 40}};
    for (const float* size : sizes)
    {
        Render();
        EXPECT_NEAR(size[0], DrawnSize().getX(), 1e-4f);
        EXPECT_NEAR(size[1], DrawnSize().getY(), 1e-4f);
        // One third of a second is one frame at 3 frames per second. Advancing after the checks
        // lets the first pass see frame 0.
        UpdateAnimations(m_Scene, 1.0f / 3.0f);
    }
}

TEST_F(GuiRenderFlipbookTest, ChangedDescriptionRestartsKeepingTheCallback)
{
    Calls calls;
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "run", Completed, &calls, 0));
    UpdateAnimations(m_Scene, 0.5f);
    Render();
    EXPECT_NEAR(0.5f, Slot(m_Node)->m_Node.m_FlipbookAnimPosition, 1e-5f);
    // The texture set was reloaded with two frames: the cursor starts over,
    // over 2/3 s, with the same callback, which fires once at the end.
    m_Set.m_End = 2;
    Render();
    EXPECT_EQ(0.0f, Slot(m_Node)->m_Node.m_FlipbookAnimPosition);
    EXPECT_TRUE(calls.m_Finished.empty());
    // Each quarter second now advances 0.25 / (2/3) = 0.375. Two steps give 0.75, and the third
    // would give 1.125, so the animation ends there and reports true. The renders in between must
    // not restart it, as the description has stopped changing.
    UpdateAnimations(m_Scene, 0.25f);
    Render();
    UpdateAnimations(m_Scene, 0.25f);
    EXPECT_TRUE(calls.m_Finished.empty());
    EXPECT_NEAR(0.75f, Slot(m_Node)->m_Node.m_FlipbookAnimPosition, 1e-5f);
    UpdateAnimations(m_Scene, 0.25f);
    EXPECT_EQ(std::vector<bool>{true}, calls.m_Finished);
    Render();
    // One more update after the end checks that neither it nor the render before it calls the
    // callback again.
    UpdateAnimations(m_Scene, 0.25f);
    EXPECT_EQ(std::vector<bool>{true}, calls.m_Finished);
}

TEST_F(GuiRenderFlipbookTest, RefreshToNoneOrFailureStopsTheCursor)
{
    struct Case
    {
        const char* name;
        Playback playback;
        int result;
        const char* line; // logged, or null
    };
    const Case cases[] = {
        {"none", PLAYBACK_NONE, 0, nullptr},
        {"gone", PLAYBACK_ONCE_FORWARD, FETCH_ANIMATION_NOT_FOUND, "WARNING:GUI: Failed to update animation 'run'."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Set = AnimSet();
        Calls calls;
        ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "run", Completed, &calls, 0));
        UpdateAnimations(m_Scene, 0.5f);
        m_Set.m_End = 2;
        m_Set.m_Playback = c.playback;
        // The changes take effect only when the next render fetches the description again, so the
        // animation is still running up to that point.
        m_Set.m_Result = c.result;
        m_Log.Clear();
        Render();
        // A stopped animation still reports to its owner, with false because it did not reach its
        // end.
        EXPECT_EQ(std::vector<bool>{false}, calls.m_Finished);
        // With no expected line, the search is for any GUI warning at all, and none may be found.
        EXPECT_EQ(c.line ? 1u : 0u, LogLines(c.line ? c.line : "WARNING:GUI: ").size());
        UpdateAnimations(m_Scene, 0.5f);
        // The render stops the animation, and this update is what must have removed it from the
        // list.
        EXPECT_EQ(0u, m_Scene->m_Animations.Size());
        m_Set.m_Result = 0;
        CancelNodeFlipbookAnim(m_Scene, m_Node);
    }
}
