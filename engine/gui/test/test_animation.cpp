// Property animations: stepping, replacing, pausing, cancelling, the release
// of what a record holds, and flipbooks over a fake texture set.
#include <math.h>
#include <string.h>

#include <vector>

#include <wylib/hash.h>

#include "gui_fixture.h"

using namespace wyGui;
using namespace Vectormath::Aos;

namespace
{
    // What the callbacks and curve releases of a test saw.
    struct Tally
    {
        std::vector<bool> m_Finished; // one entry per completion call
        int m_CurveReleases = 0;
    };

    // user_data1 has to be a Tally that outlives the animation, since deleting or replacing a
    // running animation calls this too, with finished false.
    void OnComplete(Scene*, HNode, bool finished, void* user_data1, void*)
    {
        ((Tally*)user_data1)->m_Finished.push_back(finished);
    }

    void OnCurveRelease(wyEasing::Curve* curve)
    {
        ((Tally*)curve->userdata1)->m_CurveReleases++;
    }

    // A custom curve whose release is counted in tally; tag tells curves apart.
    wyEasing::Curve CountedCurve(Tally* tally, void* tag)
    {
        // userdata2 plays no part in the release; it only makes two otherwise equal curves differ,
        // which RestartReleasesOnlyWhatItDoesNotCarryOn uses to tell a new curve from one carried
        // on.
        wyEasing::Curve curve;
        curve.release_callback = OnCurveRelease;
        curve.userdata1 = tally;
        curve.userdata2 = tag;
        return curve;
    }

    uint64 Hash(const char* name)
    {
        return wyHashString64(name);
    }
}

class GuiAnimationTest : public GuiTest
{
protected:
    // Goes by property name: "position" starts one record for each of the four lanes, "position.x"
    // a single one.
    void Animate(HNode node, const char* property, const Vector4& to, float duration, float delay = 0.0f,
                 Playback playback = PLAYBACK_ONCE_FORWARD, AnimationComplete callback = 0, void* user_data1 = 0,
                 wyEasing::Curve curve = wyEasing::Curve())
    {
        AnimateNodeHash(m_Scene, node, Hash(property), to, curve, playback, duration, delay, callback, user_data1, 0);
    }

    float X(HNode node) { return GetNodeProperty(m_Scene, node, PROPERTY_POSITION).getX(); }
};

TEST_F(GuiAnimationTest, StepSequences)
{
    // x animates from 0 to 100, linearly, over the dt steps of each case.
    struct Case
    {
        const char* name;
        float duration;
        float delay;
        Playback playback;
        float dt;
        std::vector<float> values;  // x after each step
        int completed_at;           // step (1-based) whose end calls back; 0 never
    };
    // Times are the sum of the dt steps less the delay. Carried delay: 3 x 0.02 - 0.05 leaves 0.01
    // of elapsed time after step 3, so x is 1. Ping-pong goes out and back within one duration, so
    // 0.25 of 1 second is already halfway out, at 50. Loop forward shows 100 at exactly 1 second
    // and wraps on the next step.
    const Case cases[] = {
        {"duration 0 completes in the first step", 0.0f, 0.0f, PLAYBACK_ONCE_FORWARD, 0.016f, {100}, 1},
        {"duration 0 completes when its delay ends", 0.0f, 0.05f, PLAYBACK_ONCE_FORWARD, 0.02f, {0, 0, 100}, 3},
        {"delay carried into elapsed", 1.0f, 0.05f, PLAYBACK_ONCE_FORWARD, 0.02f, {0, 0, 1.0f, 3.0f}, 0},
        {"backward", 1.0f, 0.0f, PLAYBACK_ONCE_BACKWARD, 0.25f, {75, 50, 25, 0}, 4},
        {"once ping-pong", 1.0f, 0.0f, PLAYBACK_ONCE_PINGPONG, 0.25f, {50, 100, 50, 0}, 4},
        {"loop ping-pong never completes", 1.0f, 0.0f, PLAYBACK_LOOP_PINGPONG, 0.25f,
         {50, 100, 50, 0, 50, 100, 50, 0, 50}, 0},
        {"loop forward wraps", 1.0f, 0.0f, PLAYBACK_LOOP_FORWARD, 0.25f, {25, 50, 75, 100, 25, 50}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tally tally;
        HNode node = Box();
        Animate(node, "position.x", Vector4(100.0f), c.duration, c.delay, c.playback, OnComplete, &tally);
        for (size_t step = 0; step < c.values.size(); ++step)
        {
            UpdateAnimations(m_Scene, c.dt);
            EXPECT_NEAR(c.values[step], X(node), 1e-3f) << "step " << step + 1;
            bool done = c.completed_at != 0 && (int)step + 1 >= c.completed_at;
            EXPECT_EQ(done ? 1u : 0u, tally.m_Finished.size()) << "step " << step + 1;
            // The record leaves the table in the same update that calls back, not one later.
            EXPECT_EQ(done ? 0u : 1u, m_Scene->m_Animations.Size()) << "step " << step + 1;
        }
        // Checked before the delete below: a case still running then gets its callback with
        // finished false, and the node has to go while tally is still in scope.
        for (bool finished : tally.m_Finished)
            EXPECT_TRUE(finished);
        DeleteNode(m_Scene, node);
    }
}

TEST_F(GuiAnimationTest, HalfStepSnapLandsOnTheTarget)
{
    Tally tally;
    HNode node = Box();
    Animate(node, "position.x", Vector4(100.0f), 1.0f, 0.0f, PLAYBACK_ONCE_FORWARD, OnComplete, &tally);
    int steps = 0;
    float before = 0.0f;
    // The bound of 100 ends the loop should the callback never come; 1 / 0.016 is 62.5, so the
    // animation needs 63 steps.
    while (tally.m_Finished.empty() && steps < 100)
    {
        before = X(node);
        UpdateAnimations(m_Scene, 0.016f);
        ++steps;
    }
    // From 0.992 a whole step would overshoot: that step lands on the end
    // exactly, without a 1.008 step or a last sliver of 0.008.
    EXPECT_EQ(63, steps);
    // 62 steps x 0.016 = 0.992, thus 99.2 before the last step; the end value is then compared
    // exactly, not within a tolerance.
    EXPECT_NEAR(99.2f, before, 1e-3f);
    EXPECT_EQ(100.0f, X(node));
    EXPECT_EQ(std::vector<bool>{true}, tally.m_Finished);
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
}

TEST_F(GuiAnimationTest, ComponentReplacesOneLaneOfAWholeVectorAnimation)
{
    Tally tally;
    HNode node = Box();
    Animate(node, "position", Vector4(10, 20, 30, 41), 1.0f, 0.0f, PLAYBACK_ONCE_FORWARD, OnComplete, &tally);
    EXPECT_EQ(4u, m_Scene->m_Animations.Size());
    UpdateAnimations(m_Scene, 0.5f);
    // Takes over the x lane's record, so the count stays at 4. OnComplete isn't called for it,
    // because the first start's callback sits on the w lane.
    Animate(node, "position.x", Vector4(105.0f), 1.0f);
    EXPECT_EQ(4u, m_Scene->m_Animations.Size());
    UpdateAnimations(m_Scene, 0.5f);
    Vector4 p = GetNodeProperty(m_Scene, node, PROPERTY_POSITION);
    // x restarted from 5; y, z and w ran on and the w lane called back.
    EXPECT_NEAR(55.0f, p.getX(), 1e-4f);
    EXPECT_EQ(20.0f, p.getY());
    EXPECT_EQ(30.0f, p.getZ());
    EXPECT_EQ(41.0f, p.getW());
    EXPECT_EQ(std::vector<bool>{true}, tally.m_Finished);
    EXPECT_EQ(1u, m_Scene->m_Animations.Size());
}

TEST_F(GuiAnimationTest, DisabledAncestorFreezesAndResumes)
{
    HNode parent = Box(), child = Box();
    SetNodeParent(m_Scene, child, parent);
    Animate(child, "position.x", Vector4(100.0f), 1.0f, 0.1f);
    UpdateAnimations(m_Scene, 0.05f); // delay 0.05 left
    SetNodeEnabled(m_Scene, parent, false);
    // 2.5 seconds pass while the parent is disabled, and none of it may count against the 0.05 of
    // delay left.
    for (int i = 0; i < 10; ++i)
        UpdateAnimations(m_Scene, 0.25f);
    EXPECT_EQ(0.0f, X(child));
    SetNodeEnabled(m_Scene, parent, true);
    UpdateAnimations(m_Scene, 0.3f); // starts with elapsed -0.05
    // -0.05 + 0.3 = 0.25 of the 1 second, so x is 25.
    EXPECT_NEAR(25.0f, X(child), 1e-4f);
    SetNodeEnabled(m_Scene, parent, false);
    UpdateAnimations(m_Scene, 0.25f);
    EXPECT_NEAR(25.0f, X(child), 1e-4f);
    SetNodeEnabled(m_Scene, parent, true);
    // The time spent disabled is not caught up: 0.25 + 0.25 gives 50.
    UpdateAnimations(m_Scene, 0.25f);
    EXPECT_NEAR(50.0f, X(child), 1e-4f);
}

TEST_F(GuiAnimationTest, CancelAndDeleteEndUnfinishedOnce)
{
    Tally tally;
    HNode a = Box(), b = Box();
    wyEasing::Curve curve = CountedCurve(&tally, &tally);
    Animate(a, "color", Vector4(0.0f), 1.0f, 0.0f, PLAYBACK_ONCE_FORWARD, OnComplete, &tally, curve);
    UpdateAnimations(m_Scene, 0.5f);
    CancelAnimationHash(m_Scene, a, Hash("color"));
    // One call for the w lane, one release of the curve the four shared.
    EXPECT_EQ(std::vector<bool>{false}, tally.m_Finished);
    EXPECT_EQ(1, tally.m_CurveReleases);
    // Taken after the cancel: the lane has to keep its halfway value, and two more seconds of
    // updates must neither move it nor call back again.
    float alpha = GetNodeProperty(m_Scene, a, PROPERTY_COLOR).getW();
    for (int i = 0; i < 4; ++i)
        UpdateAnimations(m_Scene, 0.5f);
    EXPECT_EQ(alpha, GetNodeProperty(m_Scene, a, PROPERTY_COLOR).getW());
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
    EXPECT_EQ(1u, tally.m_Finished.size());

    Tally deleted;
    // A looping animation does not end by itself, so both counts below can only come from deleting
    // the node.
    Animate(b, "scale.y", Vector4(3.0f), 1.0f, 0.0f, PLAYBACK_LOOP_FORWARD, OnComplete, &deleted,
            CountedCurve(&deleted, &deleted));
    UpdateAnimations(m_Scene, 0.5f);
    DeleteNode(m_Scene, b);
    EXPECT_EQ(std::vector<bool>{false}, deleted.m_Finished);
    EXPECT_EQ(1, deleted.m_CurveReleases);

    m_Log.Clear();
    CancelAnimationHash(m_Scene, a, Hash("colour"));
    EXPECT_EQ(1u, LogLines("ERROR:GUI: property '").size());
}

// Deleting a scene ends what still runs in it: every callback once with
// finished false, every curve once, while the scene can still be read.
TEST_F(GuiAnimationTest, SceneDeletionReleasesRunningAnimations)
{
    Tally tally;
    HNode a = Box(), b = Box();
    Animate(a, "color", Vector4(0.0f), 1.0f, 0.0f, PLAYBACK_ONCE_FORWARD, OnComplete, &tally,
            CountedCurve(&tally, &tally));
    // Its delay of 0.5 is not over after the 0.25 step, so a start that has not moved anything yet
    // must be ended as well.
    Animate(b, "position.x", Vector4(5.0f), 1.0f, 0.5f, PLAYBACK_LOOP_PINGPONG, OnComplete, &tally);
    UpdateAnimations(m_Scene, 0.25f);
    DeleteScene(m_Scene);
    // TearDown deletes m_Scene if it is set; null keeps it from deleting the scene twice.
    m_Scene = nullptr;
    EXPECT_EQ((std::vector<bool>{false, false}), tally.m_Finished);
    EXPECT_EQ(1, tally.m_CurveReleases);
}

TEST_F(GuiAnimationTest, RestartReleasesOnlyWhatItDoesNotCarryOn)
{
    Tally tally, other;
    HNode node = Box();
    wyEasing::Curve first = CountedCurve(&tally, (void*)1);
    struct Case
    {
        const char* name;
        Tally* user_data;
        wyEasing::Curve curve;
        size_t calls;  // completion calls (all unfinished) after the restart
        int releases; // curve releases after the restart
    };
    // The counts are running totals. Restart 1 carries everything on. Restart 2 changes the user
    // data, so the old callback ends with false. Restart 3 keeps the user data but brings curve 2,
    // so curve 1 is released and the callback is not.
    const Case cases[] = {
        {"same callback, user data and curve", &tally, first, 0, 0},
        {"other user data", &other, first, 1, 0},
        {"other curve", &other, CountedCurve(&tally, (void*)2), 1, 1},
    };
    Animate(node, "size.x", Vector4(50.0f), 1.0f, 0.0f, PLAYBACK_ONCE_FORWARD, OnComplete, &tally, first);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UpdateAnimations(m_Scene, 0.1f);
        Animate(node, "size.x", Vector4(50.0f), 1.0f, 0.0f, PLAYBACK_ONCE_FORWARD, OnComplete, c.user_data,
                c.curve);
        EXPECT_EQ(c.calls, tally.m_Finished.size());
        EXPECT_EQ(c.releases, tally.m_CurveReleases);
        EXPECT_EQ(1u, m_Scene->m_Animations.Size());
    }
    // Its callback was carried from restart 2 to 3, so nothing has ended it yet.
    EXPECT_TRUE(other.m_Finished.empty());
    // Reset ends the last start: its callback once, its curve once.
    ResetNodes(m_Scene);
    EXPECT_EQ(std::vector<bool>{false}, other.m_Finished);
    EXPECT_EQ(2, tally.m_CurveReleases);
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
}

namespace
{
    // Re-animates its own property with a new curve when it finishes.
    struct Chain
    {
        Scene* m_Scene;
        Tally m_Tally;
        int m_Restarts;
    };

    void Rechain(Scene* scene, HNode node, bool finished, void* user_data1, void*)
    {
        Chain* chain = (Chain*)user_data1;
        chain->m_Tally.m_Finished.push_back(finished);
        // The count drops only on finished calls, and an unfinished end starts nothing, so
        // deleting the node does not start a new animation. From 1, the test passes and leaves 0;
        // the next finished call fails it.
        if (finished && chain->m_Restarts-- > 0)
        {
            // Tagged with the already lowered count: 0 + 10 = 10, the value the test looks for.
            wyEasing::Curve next = CountedCurve(&chain->m_Tally, (void*)(uintptr_t)(chain->m_Restarts + 10));
            AnimateNodeHash(scene, node, wyHashString64("position.y"), Vector4(0.0f), next, PLAYBACK_ONCE_FORWARD,
                            1.0f, 0.0f, Rechain, chain, 0);
        }
    }
}

TEST_F(GuiAnimationTest, CallbackReanimatingItsPropertyKeepsItsNewCurve)
{
    Chain chain{m_Scene, Tally(), 1};
    HNode node = Box();
    AnimateNodeHash(m_Scene, node, Hash("position.y"), Vector4(8.0f), CountedCurve(&chain.m_Tally, (void*)1),
                    PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, Rechain, &chain, 0);
    // One step of the whole duration finishes the first start, so Rechain runs inside this update
    // and starts anew on the record being finished.
    UpdateAnimations(m_Scene, 1.0f);
    // The first curve went; the record now runs the callback's new start.
    EXPECT_EQ(std::vector<bool>{true}, chain.m_Tally.m_Finished);
    EXPECT_EQ(1, chain.m_Tally.m_CurveReleases);
    ASSERT_EQ(1u, m_Scene->m_Animations.Size());
    EXPECT_EQ((void*)10, m_Scene->m_Animations[0].m_Easing.userdata2);
    EXPECT_EQ(0u, m_Scene->m_Animations[0].m_AnimationCompleteCalled);
    UpdateAnimations(m_Scene, 0.5f);
    // The second start runs from 8 to 0, so half of it gives 4.
    EXPECT_EQ(4.0f, GetNodeProperty(m_Scene, node, PROPERTY_POSITION).getY());
    UpdateAnimations(m_Scene, 0.5f);
    EXPECT_EQ((std::vector<bool>{true, true}), chain.m_Tally.m_Finished);
    EXPECT_EQ(2, chain.m_Tally.m_CurveReleases);
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
}

namespace
{
    // Starts, cancels and deletes from inside callbacks.
    struct Havoc
    {
        HNode m_Others[3];
        int m_Calls;
    };

    // A finished call starts rotations on the live others, cancels the first one's and deletes its
    // own node. The cancel calls Wreak again before it returns, this time with finished false, and
    // that nested call deletes the third node.
    void Wreak(Scene* scene, HNode node, bool finished, void* user_data1, void*)
    {
        Havoc* havoc = (Havoc*)user_data1;
        havoc->m_Calls++;
        wyEasing::Curve linear;
        if (finished)
        {
            // Any of these may have been deleted by an earlier call, so each handle is checked
            // before use.
            for (HNode other : havoc->m_Others)
                if (IsNodeLive(scene, other))
                    AnimateNodeHash(scene, other, wyHashString64("rotation"), Vector4(90.0f), linear,
                                PLAYBACK_ONCE_FORWARD, 0.5f, 0.0f, Wreak, havoc, 0);
            if (IsNodeLive(scene, havoc->m_Others[0]))
                CancelAnimationHash(scene, havoc->m_Others[0], wyHashString64("rotation"));
            DeleteNode(scene, node);
        }
        else if (IsNodeLive(scene, havoc->m_Others[2]) && node != havoc->m_Others[2])
        {
            // Ends the third node's rotation, which calls Wreak once more; the test against node
            // above keeps that call from deleting the same node again.
            DeleteNode(scene, havoc->m_Others[2]);
        }
    }
}

TEST_F(GuiAnimationTest, CallbacksMayStartCancelAndDelete)
{
    Havoc havoc{{Box(), Box(), Box()}, 0};
    HNode first = Box(), second = Box();
    wyEasing::Curve linear;
    // Duration 0 makes both starts finish in the first update, so the second finishes in a table
    // the first one's callback has already changed.
    AnimateNodeHash(m_Scene, first, Hash("scale.x"), Vector4(2.0f), linear, PLAYBACK_ONCE_FORWARD, 0.0f, 0.0f,
                    Wreak, &havoc, 0);
    AnimateNodeHash(m_Scene, second, Hash("scale"), Vector4(2.0f), linear, PLAYBACK_ONCE_FORWARD, 0.0f, 0.0f,
                    Wreak, &havoc, 0);
    // first finishes: starts three, cancels one (which deletes the third
    // node) and deletes itself; second does the same on what is left.
    UpdateAnimations(m_Scene, 0.1f);
    EXPECT_FALSE(IsNodeLive(m_Scene, first));
    EXPECT_FALSE(IsNodeLive(m_Scene, havoc.m_Others[2]));
    for (int i = 0; i < 4; ++i)
        UpdateAnimations(m_Scene, 0.25f);
    EXPECT_FALSE(IsNodeLive(m_Scene, second));
    for (uint32 i = 0; i < m_Scene->m_Animations.Size(); ++i)
        EXPECT_TRUE(IsNodeLive(m_Scene, m_Scene->m_Animations[i].m_Node));
    ClearNodes(m_Scene);
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
    // A lower bound: the finish of first, the cancel, the end of the third node's rotation and the
    // finish of second already make 4.
    EXPECT_GE(havoc.m_Calls, 4);
}

TEST_F(GuiAnimationTest, FullTableAndUnknownNamesDropTheStart)
{
    // 32 nodes x 4 lanes fill the 128 records; each start has a node of its own, so none replaces
    // another.
    for (int i = 0; i < 32; ++i)
        Animate(Box(), "position", Vector4(1.0f), 1.0f);
    HNode node = Box();
    ASSERT_EQ(128u, m_Scene->m_Animations.Size());
    m_Log.Clear();
    Tally tally;
    Animate(node, "color.x", Vector4(0.0f), 1.0f, 0.0f, PLAYBACK_ONCE_FORWARD, OnComplete, &tally,
            CountedCurve(&tally, 0));
    EXPECT_EQ(1u, LogLines("WARNING:GUI: Out of animation resources (128)").size());
    // Nothing will run it, so nothing of it is kept.
    EXPECT_EQ(std::vector<bool>{false}, tally.m_Finished);
    EXPECT_EQ(1, tally.m_CurveReleases);

    m_Log.Clear();
    // The name is unknown, so the log gets the property error and the table keeps its 128 records.
    Animate(node, "position.v", Vector4(0.0f), 1.0f);
    EXPECT_EQ(1u, LogLines("ERROR:GUI: property '").size());
    EXPECT_EQ(128u, m_Scene->m_Animations.Size());
}

TEST_F(GuiAnimationTest, PropertyHashCoversTheFirstSevenProperties)
{
    EXPECT_EQ(Hash("position"), GetPropertyHash(PROPERTY_POSITION));
    EXPECT_EQ(Hash("shadow"), GetPropertyHash(PROPERTY_SHADOW));
    // Slice9 has no name hash and gives 0, but it can still be animated through AnimateNode, which
    // takes the property itself.
    EXPECT_EQ(0u, GetPropertyHash(PROPERTY_SLICE9));
    HNode node = Box();
    wyEasing::Curve linear;
    AnimateNode(m_Scene, node, PROPERTY_SLICE9, Vector4(4.0f), linear, PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, 0, 0, 0);
    UpdateAnimations(m_Scene, 1.0f);
    EXPECT_EQ(4.0f, GetNodeSlice9(m_Scene, node).getZ());
}

// ---- Flipbooks ------------------------------------------------------------

namespace
{
    // Four frames of a 100 x 50 texture, 8 coordinates each; frame 3 is
    // stored a quarter turn round.
    const float FRAMES[4 * 8] = {
        0.0f, 0.0f, 0.0f, 0.2f, 0.1f, 0.2f, 0.1f, 0.0f, // 10 x 10
        0.1f, 0.0f, 0.1f, 0.4f, 0.3f, 0.4f, 0.3f, 0.0f, // 20 x 20
        0.3f, 0.0f, 0.3f, 0.6f, 0.6f, 0.6f, 0.6f, 0.0f, // 30 x 30
        0.6f, 0.8f, 0.9f, 0.8f, 0.9f, 0.0f, 0.6f, 0.0f, // turned: 40 x 30
    };

    // Its address is given to AddTexture as the texture set and comes back to Fetch as
    // texture_set, so a test steers the next fetch by changing these fields.
    struct FakeTextureSet
    {
        int m_Result;
        uint32 m_Start, m_End, m_Fps;
        Playback m_Playback;
        int m_Fetches;
    };

    FetchTextureSetAnimResult Fetch(void* texture_set, uint64, TextureSetAnimDesc* out)
    {
        FakeTextureSet* set = (FakeTextureSet*)texture_set;
        set->m_Fetches++;
        if (set->m_Result != 0)
            return (FetchTextureSetAnimResult)set->m_Result;
        out->m_Start = set->m_Start;
        out->m_End = set->m_End;
        out->m_OriginalTextureWidth = 100;
        out->m_OriginalTextureHeight = 50;
        out->m_FPS = set->m_Fps;
        out->m_Playback = set->m_Playback;
        out->m_TexCoords = FRAMES;
        out->m_FlipHorizontal = 1;
        return FETCH_ANIMATION_OK;
    }
}

class GuiFlipbookTest : public GuiAnimationTest
{
protected:
    void SetUp() override
    {
        GuiAnimationTest::SetUp();
        m_Scene->m_FetchTextureSetAnimCallback = Fetch;
        ASSERT_EQ(RESULT_OK, AddTexture(m_Scene, "atlas", (void*)0x1, &m_Set, 100, 50));
        m_Node = Box();
        ASSERT_EQ(RESULT_OK, SetNodeTexture(m_Scene, m_Node, "atlas"));
        // With auto size the node takes its size from the frame shown, which the size checks rely
        // on.
        SetNodeSizeMode(m_Scene, m_Node, SIZE_MODE_AUTO);
    }

    // Index of the frame whose coordinates the node shows, -1 for none.
    int Frame()
    {
        // The node's pointer goes straight into FRAMES, so the distance gives the index: 16 floats
        // in is frame 2.
        const float* uv = GetNodeFlipbookAnimUV(m_Scene, m_Node);
        return uv ? (int)((uv - FRAMES) / 8) : -1;
    }

    // Frames 0 to 3, as the end is exclusive, at 4 frames per second.
    FakeTextureSet m_Set{0, 0, 4, 4, PLAYBACK_ONCE_FORWARD, 0};
    HNode m_Node = 0;
};

TEST_F(GuiFlipbookTest, PlaysFramesWithTheirSizeAndCallsBackOnce)
{
    Tally tally;
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "run", OnComplete, &tally, 0));
    EXPECT_EQ(Hash("run"), GetNodeFlipbookAnimId(m_Scene, m_Node));
    // Both start at the opposite of what is expected, so the getter has to write them.
    bool flip_h = false, flip_v = true;
    GetNodeFlipbookAnimUVFlip(m_Scene, m_Node, flip_h, flip_v);
    EXPECT_TRUE(flip_h);
    EXPECT_FALSE(flip_v);
    // Four frames at 4 fps: one second; the size follows at once.
    EXPECT_EQ(0, Frame());
    EXPECT_NEAR(10.0f, GetNodeSize(m_Scene, m_Node).getX(), 1e-4f);
    // Frame after 0.25, 0.5, 0.75 and 1 second: time 1 x 4 would be frame 4, past the end, so the
    // last frame stays.
    const int frames[] = {1, 2, 3, 3};
    for (int expected : frames)
    {
        UpdateAnimations(m_Scene, 0.25f);
        EXPECT_EQ(expected, Frame());
    }
    // Brings the size in line with the frame now shown before it is read; 0.8 x 50 = 40 and 0.3 x
    // 100 = 30.
    UpdateFlipbookSize(Slot(m_Node)->m_Node);
    Vector3 size = GetNodeSize(m_Scene, m_Node);
    EXPECT_NEAR(40.0f, size.getX(), 1e-4f); // quarter-turned: (t1 - t5) x H
    EXPECT_NEAR(30.0f, size.getY(), 1e-4f); // (t2 - t0) x W
    EXPECT_EQ(std::vector<bool>{true}, tally.m_Finished);
}

TEST_F(GuiFlipbookTest, NoneStopsTheCursorAndReleasesTheCallback)
{
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "run", 0, 0, 0));
    EXPECT_EQ(1u, m_Scene->m_Animations.Size());
    // The next fetch reports no playback, so the play shows frame 0 but ends its callback at once
    // with false.
    m_Set.m_Playback = PLAYBACK_NONE;
    Tally tally;
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "still", OnComplete, &tally, 0));
    EXPECT_EQ(std::vector<bool>{false}, tally.m_Finished);
    UpdateAnimations(m_Scene, 0.25f);
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
    EXPECT_EQ(0, Frame());
}

TEST_F(GuiFlipbookTest, FailuresLogClearAndLeaveNoCursor)
{
    struct Case
    {
        const char* name;
        uint64 id;
        bool texture_set;
        bool fetch_callback;
        int fetch_result;
        wyGui::Result result;
        const char* line;
    };
    const Case cases[] = {
        {"id 0", 0, true, true, 0, RESULT_INVALID_REQUEST,
         "ERROR:GUI: PlayNodeFlipbookAnim called with invalid anim name."},
        {"no texture set", Hash("run"), false, true, 0, RESULT_INVALID_REQUEST,
         "ERROR:GUI: PlayNodeFlipbookAnim called with node not containing animation."},
        {"no fetch callback", Hash("run"), true, false, 0, RESULT_RESOURCE_NOT_FOUND,
         "WARNING:GUI: Error playing animation 'run' (result -2)."},
        {"not found", Hash("run"), true, true, FETCH_ANIMATION_NOT_FOUND, RESULT_RESOURCE_NOT_FOUND,
         "WARNING:GUI: The animation 'run' could not be found."},
        {"invalid playback", Hash("run"), true, true, FETCH_ANIMATION_INVALID_PLAYBACK, RESULT_RESOURCE_NOT_FOUND,
         "WARNING:GUI: Error playing animation 'run' (result -3)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case first has to play well, so that the failure has a running flipbook to clear;
        // the texture is set again because an earlier case may have removed its texture set.
        m_Set.m_Result = 0;
        ASSERT_EQ(RESULT_OK, SetNodeTexture(m_Scene, m_Node, "atlas"));
        ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "run", 0, 0, 0));
        if (!c.texture_set)
            Slot(m_Node)->m_Node.m_TextureSet = 0;
        m_Scene->m_FetchTextureSetAnimCallback = c.fetch_callback ? Fetch : 0;
        m_Set.m_Result = c.fetch_result;
        Tally tally;
        // Cleared after the setup, so the line count covers only the failing call.
        m_Log.Clear();
        EXPECT_EQ(c.result, PlayNodeFlipbookAnim(m_Scene, m_Node, c.id, OnComplete, &tally, 0));
        EXPECT_EQ(1u, LogLines(c.line).size());
        EXPECT_EQ(0u, Slot(m_Node)->m_Node.m_FlipbookAnimHash);
        EXPECT_EQ(std::vector<bool>{false}, tally.m_Finished);
        UpdateAnimations(m_Scene, 0.1f);
        // Only for these results are the cursor and the frame checked; the two invalid requests
        // are checked for the cleared id and the callback.
        if (c.result == RESULT_RESOURCE_NOT_FOUND)
        {
            EXPECT_EQ(0u, m_Scene->m_Animations.Size());
            EXPECT_EQ(-1, Frame());
            EXPECT_EQ(nullptr, Slot(m_Node)->m_Node.m_TextureSetAnimDesc.m_TexCoords);
        }
        // Puts back the callback and ends what is left, so the next case starts afresh.
        m_Scene->m_FetchTextureSetAnimCallback = Fetch;
        CancelNodeFlipbookAnim(m_Scene, m_Node);
        UpdateAnimations(m_Scene, 0.1f);
    }
}

TEST_F(GuiFlipbookTest, AnimationWithoutFramesShowsNone)
{
    SetNodeProperty(m_Scene, m_Node, PROPERTY_SIZE, Vector4(7, 9, 1, 0));
    // Start equal to end means no frames, so the size set by hand stays at 7 even in auto mode.
    m_Set.m_Start = 2;
    m_Set.m_End = 2;
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "empty", 0, 0, 0));
    EXPECT_EQ(nullptr, GetNodeFlipbookAnimUV(m_Scene, m_Node));
    EXPECT_EQ(7.0f, GetNodeSize(m_Scene, m_Node).getX());
    UpdateAnimations(m_Scene, 0.1f);
    EXPECT_EQ(nullptr, GetNodeFlipbookAnimUV(m_Scene, m_Node));
}

TEST_F(GuiFlipbookTest, CancelKeepsTheFrameAndTextureChangeCancels)
{
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "run", 0, 0, 0));
    // 0.5 seconds x 4 fps = frame 2, which must still show after the cancel and another 0.5
    // seconds.
    UpdateAnimations(m_Scene, 0.5f);
    CancelNodeFlipbookAnim(m_Scene, m_Node);
    UpdateAnimations(m_Scene, 0.5f);
    EXPECT_EQ(2, Frame());
    EXPECT_EQ(0u, GetNodeFlipbookAnimId(m_Scene, m_Node));

    Tally tally;
    ASSERT_EQ(RESULT_OK, PlayNodeFlipbookAnim(m_Scene, m_Node, "run", OnComplete, &tally, 0));
    // Setting even the same texture again ends the flipbook at once; its record is gone after the
    // next update.
    SetNodeTexture(m_Scene, m_Node, "atlas");
    EXPECT_EQ(std::vector<bool>{false}, tally.m_Finished);
    UpdateAnimations(m_Scene, 0.1f);
    EXPECT_EQ(0u, m_Scene->m_Animations.Size());
}
