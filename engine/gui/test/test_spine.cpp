// Spine nodes over the real rig library: rig content built in code, rig
// instances made through the scene's fetch callback, bone nodes following
// the pose, and completion callbacks that run exactly once.
#include <string.h>
#include <memory>
#include <vector>

#include <rig/rig.h>

#include "gui_fixture.h"
#include "gui_rig_data.h"

using namespace wyGui;
using namespace Vectormath::Aos;

using guitest::FetchRigSceneData;
using guitest::RigData;

namespace
{
    // One record per callback call, kept in call order, so a test can check how often a callback
    // ran as well as for which node and with which outcome.
    struct Completion
    {
        HNode m_Node;
        bool m_Finished;
        void* m_Tag;
    };
    // Lives outside the fixture because RecordCompletion is passed as a plain function pointer and
    // has no test object to reach. The stored tags are addresses of test locals, meant for
    // comparing and not for reading through.
    std::vector<Completion> g_Completions;

    // Keeps the first of the two user pointers as the tag and ignores the second. Appending
    // without filtering is what lets a duplicate call show up as a wrong vector size.
    void RecordCompletion(Scene*, HNode node, bool finished, void* tag, void*)
    {
        g_Completions.push_back({node, finished, tag});
    }

    // Animation ids as PlayNodeSpineAnim takes them. The rig data must hold animations under these
    // hashes, since an unknown id is turned down with RESULT_INVALID_REQUEST.
    const uint64 ONCE = wyHashString64("once");
    const uint64 LOOP = wyHashString64("loop");
}

// Gives each test its own rig context, a scene of 512 nodes and a four-bone rig that is not yet
// registered. A test calls UseRig first, builds nodes with Spine and then moves time with Step.
class GuiSpineTest : public GuiTest
{
protected:
    // The order matters: the rig context has to exist and be stored in the gui context before
    // spine nodes ask for rig instances. A fatal assert here makes the test framework skip the
    // test body but still run TearDown.
    void SetUp() override
    {
        GuiTest::SetUp();
        g_Completions.clear();
        wyRig::NewContextParams params;
        params.m_Context = &m_RigContext;
        // Has to cover the test that fills the animation entries: 128 playing spine nodes plus one
        // more need 129 instances at once.
        params.m_MaxRigInstanceCount = 256;
        ASSERT_EQ(wyRig::RESULT_OK, wyRig::NewContext(params));
        m_Context->m_RigContext = m_RigContext;
        // World transforms divide by the reference size.
        SetDefaultResolution(m_Context, 640, 960);
        NewSceneWith(512);
        // Being a fixture member, the rig is destroyed after TearDown has deleted the scene that
        // was given its pointer.
        m_Rig.reset(new RigData(4));
    }

    // Goes in the reverse order of SetUp. Nodes own instances inside the rig context, so the scene
    // must be gone before that context is deleted.
    void TearDown() override
    {
        DeleteScene(m_Scene);
        m_Scene = nullptr;
        wyRig::DeleteContext(m_RigContext);
        GuiTest::TearDown();
    }

    // Replaces the current scene, if there is one. Rigs are registered per scene, so UseRig has to
    // come after this call; one registered earlier is lost with the old scene.
    void NewSceneWith(uint32 max_nodes)
    {
        if (m_Scene)
            DeleteScene(m_Scene);
        NewSceneParams params;
        params.m_MaxNodes = max_nodes;
        params.m_FetchRigSceneDataCallback = FetchRigSceneData;
        m_Scene = NewScene(m_Context, &params);
    }

    // Registers the rig under a name that nodes later look up by hash. Ownership stays with the
    // caller. A failed assert returns from this helper alone, so the calling test carries on.
    void UseRig(RigData* rig, const char* name = "hero")
    {
        ASSERT_EQ(RESULT_OK, AddSpineScene(m_Scene, name, rig));
    }

    // Uses EXPECT because the fatal ASSERT macros need a void function; the handle is therefore
    // returned even when a check failed. With bones the default rig takes five node slots, one for
    // the spine node and four for its bones, and without them just one.
    HNode Spine(bool bones = true, const char* name = "hero")
    {
        HNode node = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_SPINE);
        EXPECT_NE(0u, node);
        EXPECT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, node, wyHashString64(name), 0, 0, bones));
        return node;
    }

    // Yields 0 when the spine node has no bone node for that index, for example after
    // Spine(false). The id depends on the index alone, so this works for spine nodes of any
    // RigData.
    HNode Bone(HNode spine, uint32 i) { return GetNodeSpineBone(m_Scene, spine, RigData::BoneId(i)); }

    // The result includes the parent chain, unlike GetNodePosition, which gives the node's local
    // position. The tests compare differences between two calls rather than absolute values.
    Vector3 WorldTranslation(HNode node)
    {
        Matrix4 transform;
        CalculateNodeTransform(m_Scene, node, 0, transform);
        return transform.getTranslation();
    }

    // Advances every instance in the context, not one node. Pose and completion callbacks run
    // inside this update, so their effects can be checked as soon as it returns.
    void Step(float dt) { ASSERT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, dt)); }

    wyRig::RigContext* m_RigContext = nullptr;
    std::unique_ptr<RigData> m_Rig;
};

TEST_F(GuiSpineTest, SceneErrorsAreReportedAndLogged)
{
    UseRig(m_Rig.get());
    HNode box = Box();
    // A box is refused because of its type, before the name could matter: "hero" is registered at
    // this point.
    EXPECT_EQ(RESULT_INVALID_REQUEST, SetNodeSpineScene(m_Scene, box, wyHashString64("hero"), 0, 0, true));
    EXPECT_EQ(0u, GetNodeSpineSceneId(m_Scene, box));

    HNode node = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_SPINE);
    EXPECT_EQ(RESULT_DATA_ERROR, SetNodeSpineScene(m_Scene, node, wyHashString64("missing"), 0, 0, true));
    EXPECT_TRUE(m_Log.Contains("ERROR:GUI: Could not create the node, no spine data available."));
    // The name is still registered, so the lookup now succeeds and the fetch itself fails. That is
    // a separate path from the unknown name above, with its own log text.
    m_Rig->m_Refuse = true;
    EXPECT_EQ(RESULT_DATA_ERROR, SetNodeSpineScene(m_Scene, node, wyHashString64("hero"), 0, 0, true));
    EXPECT_TRUE(m_Log.Contains("ERROR:GUI: Could not create the node, failed to get spine data."));
    EXPECT_EQ(nullptr, GetNodeRigInstance(m_Scene, node));
    EXPECT_EQ(2, GetNodeCount(m_Scene)); // only the box and the spine node
}

TEST_F(GuiSpineTest, BoneNodesFollowTheSkeletonOrderAndBindPose)
{
    UseRig(m_Rig.get());
    HNode spine = Spine();
    EXPECT_EQ((void*)0x7e, GetNodeTexture(m_Scene, spine));
    EXPECT_EQ(wyHashString64("hero"), GetNodeSpineScene(m_Scene, spine));
    EXPECT_EQ(5, GetNodeCount(m_Scene));
    // Expected parent of each bone by index: 0 hangs under the spine node, 1 under 0, 2 under 1,
    // and 3 branches off 0 again. The branch shows that parents come from the skeleton and not
    // simply from the previous bone.
    const HNode parents[] = {spine, Bone(spine, 0), Bone(spine, 1), Bone(spine, 0)};
    for (uint32 i = 0; i < 4; ++i)
    {
        HNode bone = Bone(spine, i);
        ASSERT_NE(0u, bone) << i;
        EXPECT_TRUE(GetNodeIsBone(m_Scene, bone));
        EXPECT_EQ(parents[i], GetNodeParent(m_Scene, bone)) << i;
        Vector3 bind = m_Rig->m_BindPose[i].m_LocalTransform.m_Translation;
        EXPECT_EQ(bind.getX(), GetNodePosition(m_Scene, bone).getX()) << i;
        EXPECT_EQ(bind.getY(), GetNodePosition(m_Scene, bone).getY()) << i;
        EXPECT_EQ(0.0f, GetNodeSize(m_Scene, bone).getX());
    }
    EXPECT_EQ(0u, GetNodeSpineBone(m_Scene, spine, wyHashString64("nope")));

    // After an update the bone nodes hold the pose.
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, spine, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, 0, 0, 0));
    Step(0.25f);
    // Pose entries have the same order as the bone indexes, so entry i is compared with bone i.
    // The pose is local to the parent, as node positions are.
    wyArray<wyTransform::Transform>& pose = wyRig::GetPose(GetNodeRigInstance(m_Scene, spine));
    for (uint32 i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(pose[i].m_Translation.getX(), GetNodePosition(m_Scene, Bone(spine, i)).getX(), 1e-4f) << i;
        EXPECT_NEAR(pose[i].m_Translation.getY(), GetNodePosition(m_Scene, Bone(spine, i)).getY(), 1e-4f) << i;
    }
    EXPECT_NEAR(25.0f, GetNodePosition(m_Scene, Bone(spine, 1)).getX(), 1e-3f); // bind 10, track 15
}

// Starts from seven nodes, the spine node, four bones and two boxes, and must end with five. The
// bones argument is false on the second call, yet the four new bones are made because the node had
// bones before.
TEST_F(GuiSpineTest, SecondSceneDeletesEveryChildAndAlwaysMakesBones)
{
    RigData other(4);
    UseRig(m_Rig.get());
    UseRig(&other, "villain");
    HNode spine = Spine();
    HNode on_spine = Box();
    HNode on_bone = Box();
    SetNodeParent(m_Scene, on_spine, spine);
    // Two levels of bones lie between this box and the spine node, so it dies only if the delete
    // goes down the whole tree.
    SetNodeParent(m_Scene, on_bone, Bone(spine, 2));
    // The handle is taken now because a later Bone(spine, 0) would find the new rig's bone node
    // instead.
    HNode old_bone = Bone(spine, 0);

    EXPECT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, spine, wyHashString64("villain"), 0, 0, false));
    EXPECT_FALSE(IsNodeLive(m_Scene, on_spine));
    EXPECT_FALSE(IsNodeLive(m_Scene, on_bone));
    EXPECT_FALSE(IsNodeLive(m_Scene, old_bone));
    EXPECT_EQ(5, GetNodeCount(m_Scene));
    EXPECT_NE(0u, Bone(spine, 3));
}

TEST_F(GuiSpineTest, ScriptChildOfABoneMovesWithItAndIsPassedOver)
{
    UseRig(m_Rig.get());
    HNode spine = Spine();
    HNode bone = Bone(spine, 1);
    HNode child = Box();
    SetNodePosition(m_Scene, child, Point3(1.0f, 2.0f, 0.0f));
    // The box becomes a sibling of bone 2 under bone 1, right where the pose walk passes. If it
    // were counted as a bone, the poses after it would be shifted by one.
    SetNodeParent(m_Scene, child, bone);
    Vector3 before = WorldTranslation(child);
    Vector3 bone_before = WorldTranslation(bone);

    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, spine, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, 0, 0, 0));
    Step(0.5f);
    // Its own position is untouched, and bone 2 still got bone 2's pose.
    EXPECT_EQ(1.0f, GetNodePosition(m_Scene, child).getX());
    EXPECT_NEAR(20.0f, GetNodePosition(m_Scene, Bone(spine, 2)).getY(), 1e-4f);
    EXPECT_GT(GetNodePosition(m_Scene, bone).getX(), 10.0f);
    Vector3 moved = WorldTranslation(child) - before;
    EXPECT_GT(moved.getX(), 1.0f);
    // Parent and child move by the same amount as long as the bones above the child only
    // translate. A rotating or scaling track would make this comparison invalid.
    EXPECT_NEAR(moved.getX(), (WorldTranslation(bone) - bone_before).getX(), 1e-3f);
}

// Eight steps of 0.4 make 3.2 seconds, twice the 1.6 seconds that other tests use to get past the
// end of ONCE. That leaves time for a wrong second completion, or one from the loop, to show up.
TEST_F(GuiSpineTest, OnceCompletesOnceAndLoopNever)
{
    UseRig(m_Rig.get());
    HNode once = Spine(false);
    HNode loop = Spine(false);
    int tag = 0;
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, once, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, RecordCompletion,
                                           &tag, 0));
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, loop, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, RecordCompletion,
                                           &tag, 0));
    for (int i = 0; i < 8; ++i)
        Step(0.4f);
    ASSERT_EQ(1u, g_Completions.size());
    EXPECT_EQ(once, g_Completions[0].m_Node);
    EXPECT_TRUE(g_Completions[0].m_Finished);

    // A later ONCE played without callback completes into nothing.
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, once, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, 0, 0, 0));
    for (int i = 0; i < 4; ++i)
        Step(0.4f);
    EXPECT_EQ(1u, g_Completions.size());
    // The loop's pending callback goes with its node, unfinished.
    DeleteNode(m_Scene, loop);
    // DeleteNode reports the pending callback before it returns; no step is needed.
    ASSERT_EQ(2u, g_Completions.size());
    EXPECT_FALSE(g_Completions[1].m_Finished);
}

// Each case starts ONCE with the tag first, then disturbs it. The old callback must come at once
// as unfinished, and must not come again when time runs past the end.
TEST_F(GuiSpineTest, PendingCallbackEndsOnceWhateverTakesItsPlace)
{
    UseRig(m_Rig.get());
    int first = 1, second = 2;
    struct Case
    {
        const char* m_Name;
        // Lambdas without captures convert to this plain function pointer, so all a case needs has
        // to arrive through the parameters.
        void (*m_Replace)(Scene* scene, HNode node, void* tag);
        // Includes the unfinished call for first. It is 2 where the replacement brings its own
        // callback, which then finishes, and 1 where nothing is left to report.
        size_t m_Calls; // completions after the step past the end
    } cases[] = {
        {"replaced by a play",
         [](Scene* scene, HNode node, void* tag) {
             PlayNodeSpineAnim(scene, node, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, RecordCompletion, tag, 0);
         },
         2},
        {"dropped by a play without callback",
         [](Scene* scene, HNode node, void*) {
             PlayNodeSpineAnim(scene, node, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, 0, 0, 0);
         },
         1},
        {"orphaned by a new spine scene",
         [](Scene* scene, HNode node, void*) {
             // Setting the same rig scene again still counts as a replacement: the old instance
             // goes and takes its playing animation with it.
             SetNodeSpineScene(scene, node, wyHashString64("hero"), 0, 0, false);
         },
         1},
        {"orphaned by deleting the node", [](Scene* scene, HNode node, void*) { DeleteNode(scene, node); }, 1},
    };
    for (const Case& c : cases)
    {
        g_Completions.clear();
        HNode node = Spine(false);
        ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, node, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1,
                                               RecordCompletion, &first, 0));
        c.m_Replace(m_Scene, node, &second);
        // Checked before any step, so the call must have come from inside m_Replace. The tag below
        // shows that the old callback kept its own data and did not pick up the new one's.
        ASSERT_EQ(1u, g_Completions.size()) << c.m_Name;
        EXPECT_FALSE(g_Completions[0].m_Finished) << c.m_Name;
        EXPECT_EQ(&first, g_Completions[0].m_Tag) << c.m_Name;
        for (int i = 0; i < 4; ++i)
            Step(0.4f);
        ASSERT_EQ(c.m_Calls, g_Completions.size()) << c.m_Name;
        if (c.m_Calls == 2)
        {
            EXPECT_TRUE(g_Completions[1].m_Finished);
            EXPECT_EQ(&second, g_Completions[1].m_Tag);
        }
        // The deleting case has already removed its node; the others must do so here so that the
        // next case starts without leftovers.
        if (IsNodeLive(m_Scene, node))
            DeleteNode(m_Scene, node);
    }
}

// The script form of the same: the function never runs and both references
// in the scene's context table are released (the fixture checks the count).
TEST_F(GuiSpineTest, ScriptCallbacksReleaseTheirReferences)
{
    UseRig(m_Rig.get());
    ASSERT_EQ(0, Run("ran = 0 function done(self, node) ran = ran + 1 end"));
    // Pushes the scene's context table, then stores the function and the node in it. Each value
    // sits on top with the table at -2 when it is referenced and is taken off by that, so the
    // final pop removes the table and leaves the stack balanced.
    auto refs = [&](HNode node, void** function_ref, void** node_ref) {
        lua_rawgeti(L(), LUA_REGISTRYINDEX, m_Scene->m_ContextTableReference);
        lua_getglobal(L(), "done");
        *function_ref = (void*)(intptr_t)wyScript::Ref(L(), -2);
        LuaPushNode(L(), m_Scene, node);
        *node_ref = (void*)(intptr_t)wyScript::Ref(L(), -2);
        lua_pop(L(), 1);
    };
    HNode a = Spine(false);
    HNode b = Spine(false);
    void* f;
    void* n;
    refs(a, &f, &n);
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, a, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, LuaAnimationComplete, f, n));
    // Overwrites f and n, so the first pair is now known only to the pending animation. The play
    // that replaces it must release that pair, or it stays in the table.
    refs(a, &f, &n);
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, a, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, LuaAnimationComplete, f, n));
    // Drops the second pair in a play without a callback, and deleting b below drops a third. All
    // three end unfinished, which is why ran is still 0 after the steps.
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, a, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, 0, 0, 0));
    refs(b, &f, &n);
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, b, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, LuaAnimationComplete, f, n));
    DeleteNode(m_Scene, b);
    for (int i = 0; i < 4; ++i)
        Step(0.4f);
    EXPECT_EQ("0", Result("return tostring(ran)"));

    // One that finishes runs its function once with the node.
    refs(a, &f, &n);
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, a, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, LuaAnimationComplete, f, n));
    for (int i = 0; i < 4; ++i)
        Step(0.4f);
    EXPECT_EQ("1", Result("return tostring(ran)"));
}

// Records must be a first, unfinished from the delete, and then b, finished by the steps. c loops
// and adds none. If b's entry had been moved or overwritten, the second record would carry the
// wrong node or tag.
TEST_F(GuiSpineTest, DeletingOnePlayingNodeLeavesTheOthersCompletion)
{
    UseRig(m_Rig.get());
    HNode a = Spine(false);
    HNode b = Spine(false);
    int tag_a = 0, tag_b = 0;
    PlayNodeSpineAnim(m_Scene, a, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, RecordCompletion, &tag_a, 0);
    PlayNodeSpineAnim(m_Scene, b, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, RecordCompletion, &tag_b, 0);
    DeleteNode(m_Scene, a);
    // A new node takes the freed entry in place; b's stays where its rig points.
    HNode c = Spine(false);
    int tag_c = 0;
    PlayNodeSpineAnim(m_Scene, c, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, RecordCompletion, &tag_c, 0);
    for (int i = 0; i < 4; ++i)
        Step(0.4f);
    ASSERT_EQ(2u, g_Completions.size());
    EXPECT_EQ(&tag_a, g_Completions[0].m_Tag);
    EXPECT_FALSE(g_Completions[0].m_Finished);
    EXPECT_EQ(b, g_Completions[1].m_Node);
    EXPECT_EQ(&tag_b, g_Completions[1].m_Tag);
    EXPECT_TRUE(g_Completions[1].m_Finished);
}

// Looping animations do not complete, so every entry stays taken until its node is deleted. The
// count is read from the scene, but the expected log text spells out 128 and must change together
// with the capacity.
TEST_F(GuiSpineTest, EntriesRunOutAndDeletedNodesFreeThem)
{
    UseRig(m_Rig.get());
    const uint32 entries = m_Scene->m_SpineAnimations.Capacity();
    std::vector<HNode> nodes;
    for (uint32 i = 0; i < entries; ++i)
    {
        nodes.push_back(Spine(false));
        ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, nodes.back(), LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1,
                                               RecordCompletion, 0, 0));
    }
    // Playing again on a node reuses its entry.
    EXPECT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, nodes[0], LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1,
                                           RecordCompletion, 0, 0));
    // Making the node still works when the entries are used up, since an entry is needed for
    // playing and not for having a rig instance.
    HNode last = Spine(false);
    EXPECT_EQ(RESULT_INVALID_REQUEST,
              PlayNodeSpineAnim(m_Scene, last, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, RecordCompletion, 0, 0));
    EXPECT_TRUE(m_Log.Contains("WARNING:GUI: Out of animation resources (128)"));
    DeleteNode(m_Scene, nodes[5]);
    EXPECT_EQ(RESULT_OK,
              PlayNodeSpineAnim(m_Scene, last, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, RecordCompletion, 0, 0));
    // One entry was freed and one taken, 128 - 1 + 1, so the array is full again and has not
    // grown.
    EXPECT_EQ(entries, m_Scene->m_SpineAnimations.Size());
}

// Uses a skeleton ten times the default size: 40 bones and the spine node give 41 nodes. The three
// clones added later bring it to 44 while the pose keeps 40 entries.
TEST_F(GuiSpineTest, LargeSkeletonAndClonedBoneNodes)
{
    RigData big(40);
    UseRig(&big, "big");
    HNode spine = Spine(true, "big");
    EXPECT_EQ(41, GetNodeCount(m_Scene));
    EXPECT_NE(0u, Bone(spine, 39));
    EXPECT_EQ(Bone(spine, 38), GetNodeParent(m_Scene, Bone(spine, 39)));

    // Clones of bone nodes stay bone nodes; under the spine node they lie
    // past the pose and must be passed over.
    for (uint32 i : {0u, 20u, 39u})
    {
        HNode clone = 0;
        ASSERT_EQ(RESULT_OK, CloneNode(m_Scene, Bone(spine, i), &clone));
        EXPECT_TRUE(GetNodeIsBone(m_Scene, clone));
        // The clone of the last bone goes below that bone and the other two directly under the
        // spine node, which covers extra bone nodes at both the deep and the top end of the tree.
        SetNodeParent(m_Scene, clone, i == 39 ? Bone(spine, 39) : spine);
    }
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, spine, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, 0, 0, 0));
    Step(0.25f);
    EXPECT_NEAR(25.0f, GetNodePosition(m_Scene, Bone(spine, 1)).getX(), 1e-3f); // bind 10, track 15
}

TEST_F(GuiSpineTest, ClonedSpineNodeHasItsOwnInstanceAndNoBones)
{
    UseRig(m_Rig.get());
    HNode spine = Spine();
    HNode clone = 0;
    ASSERT_EQ(RESULT_OK, CloneNode(m_Scene, spine, &clone));
    ASSERT_NE(nullptr, GetNodeRigInstance(m_Scene, clone));
    EXPECT_NE(GetNodeRigInstance(m_Scene, spine), GetNodeRigInstance(m_Scene, clone));
    // The clone has no children at all, so its bone lookup gives 0 even though the source was made
    // with bones.
    EXPECT_EQ(wyGui::INVALID_INDEX, GetNode(m_Scene, clone)->m_ChildHead);
    EXPECT_EQ(0u, Bone(clone, 0));
    // Its pose callback names the clone: an update must not touch the source's bones.
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, clone, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, 0, 0, 0));
    Step(0.25f);
    // Exactly the bind value. Had the clone's update written to the source, this would read 25 as
    // in the bone test above.
    EXPECT_EQ(10.0f, GetNodePosition(m_Scene, Bone(spine, 1)).getX());
}

TEST_F(GuiSpineTest, RunningOutOfSlotsUndoesTheBonesAndTheInstance)
{
    // Three slots hold the spine node and two of its four bones, so creation fails halfway. Both
    // bones and the new instance must be undone, which brings the count back to 1.
    NewSceneWith(3);
    UseRig(m_Rig.get());
    HNode node = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_SPINE);
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, SetNodeSpineScene(m_Scene, node, wyHashString64("hero"), 0, 0, true));
    EXPECT_EQ(1, GetNodeCount(m_Scene));
    EXPECT_EQ(nullptr, GetNodeRigInstance(m_Scene, node));
    // The node stays usable after the failure: without bones the same rig needs no further slots.
    EXPECT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, node, wyHashString64("hero"), 0, 0, false));

    // A replace that fails leaves no destroyed instance behind for DeleteNode.
    EXPECT_EQ(RESULT_DATA_ERROR, SetNodeSpineScene(m_Scene, node, wyHashString64("gone"), 0, 0, false));
    // The old instance is given up even though the replacement failed, so the node ends with none
    // and does not keep its previous rig.
    EXPECT_EQ(nullptr, GetNodeRigInstance(m_Scene, node));
    DeleteNode(m_Scene, node);
}

// On a node of the wrong type the setters return an error code, while the cursor and playback rate
// getters, having no code to return, give 0 and log an error.
TEST_F(GuiSpineTest, AccessorsOnSpineAndOtherNodes)
{
    UseRig(m_Rig.get());
    HNode spine = Spine(false);
    HNode box = Box();
    EXPECT_EQ(RESULT_WRONG_NODE_TYPE, PlayNodeSpineAnim(m_Scene, box, ONCE, PLAYBACK_ONCE_FORWARD, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(RESULT_WRONG_NODE_TYPE, CancelNodeSpineAnim(m_Scene, box));
    EXPECT_EQ(RESULT_WRONG_NODE_TYPE, SetNodeSpineCursor(m_Scene, box, 0.5f));
    EXPECT_EQ(RESULT_WRONG_NODE_TYPE, SetNodeSpinePlaybackRate(m_Scene, box, 2.0f));
    EXPECT_EQ(RESULT_WRONG_NODE_TYPE, SetNodeSpineSkin(m_Scene, box, 1));
    EXPECT_EQ(0.0f, GetNodeSpineCursor(m_Scene, box));
    EXPECT_TRUE(m_Log.Contains("ERROR:GUI: Can only get cursor for spine node"));
    EXPECT_EQ(0.0f, GetNodeSpinePlaybackRate(m_Scene, box));
    EXPECT_TRUE(m_Log.Contains("ERROR:GUI: Can only get playback_rate for spine node"));
    EXPECT_EQ(0u, GetNodeSpineScene(m_Scene, box));

    // The node type is right here, so an unknown animation gives a different code from the box
    // calls above.
    EXPECT_EQ(RESULT_INVALID_REQUEST,
              PlayNodeSpineAnim(m_Scene, spine, wyHashString64("nope"), PLAYBACK_ONCE_FORWARD, 0, 0, 1, 0, 0, 0));
    ASSERT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, spine, LOOP, PLAYBACK_LOOP_FORWARD, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(RESULT_OK, SetNodeSpineCursor(m_Scene, spine, 0.25f));
    // Read back without a step in between, so the cursor is still where it was set. The tolerance
    // allows for rounding on the way through the animation's own time.
    EXPECT_NEAR(0.25f, GetNodeSpineCursor(m_Scene, spine), 1e-5f);
    EXPECT_EQ(RESULT_OK, SetNodeSpinePlaybackRate(m_Scene, spine, 2.0f));
    EXPECT_EQ(2.0f, GetNodeSpinePlaybackRate(m_Scene, spine));
    EXPECT_EQ(RESULT_INVALID_REQUEST, SetNodeSpineSkin(m_Scene, spine, wyHashString64("no skin")));
    EXPECT_EQ(RESULT_OK, CancelNodeSpineAnim(m_Scene, spine));
}

// The spine-node walk of a rig-scene reload: only spine nodes, in slot
// order, and it goes on from a node that was rebuilt or deleted meanwhile.
TEST_F(GuiSpineTest, SpineNodeWalkGoesOnPastRebuiltAndDeletedNodes)
{
    UseRig(m_Rig.get());
    HNode first = Spine();
    // Takes a slot between two spine nodes, which the walk has to skip along with the bone nodes.
    Box();
    HNode second = Spine(false);
    HNode third = Spine();
    std::vector<HNode> seen;
    // Passing 0 starts the walk and getting 0 ends it. The next call uses the handle just handled,
    // even after second was deleted, so the walk must go on from the slot in the handle without
    // needing a live node.
    for (HNode node = GetNextSpineNode(m_Scene, 0); node; node = GetNextSpineNode(m_Scene, node))
    {
        seen.push_back(node);
        if (node == first)
            EXPECT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, node, wyHashString64("hero"), 0, 0, false));
        else if (node == second)
            DeleteNode(m_Scene, node);
    }
    EXPECT_EQ((std::vector<HNode>{first, second, third}), seen);
    EXPECT_EQ(0u, GetNextSpineNode(m_Scene, third));
}
