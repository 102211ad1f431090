// Property animation: playback timelines, delays, replacement, vectors,
// cancels, callbacks that start and cancel animations, and the release of
// every curve and callback exactly once on every path.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/animation.h>
#include <gameobject/gameobject.h>
#include <wylib/hash.h>

#include "gameobject/core/gameobject_private.h"
#include "test_kinds.h"

using namespace wyGameObject;

namespace
{
    // Plays property animations on a small collection and checks values, animation counts, stop
    // callbacks and curve releases as frames go by. Animate takes plain function pointers, so
    // Stopped and Release record into static members that SetUp resets and the tests read. A test
    // can set s_Hook to act from inside a stop callback. Frame updates the collection and then has
    // the animation world check itself, so damage to its tables shows in the frame that caused it.
    // The curves are linear, which makes each expected value a plain fraction of the way from
    // start to target.
    uint64 H(const char* s) { return wyHashString64(s); }

    struct Call
    {
        Instance* m_Instance;
        uint64 m_PropertyId;
        bool m_Finished;
    };

    struct AnimationFixture : public ::testing::Test
    {
        Register* m_Register = nullptr;
        Collection* m_Collection = nullptr;
        // Gives the refusal test component properties whose types or access rule out animation.
        gotest::Kind m_Flags{"flags", 2, nullptr};
        gotest::TestPrototype m_Proto;
        UpdateContext m_Context;
        static std::vector<Call> s_Calls;
        static int s_Released;
        static std::function<void(const Call&)> s_Hook;

        static void Stopped(Instance* i, uint64, uint64 p, bool finished, void*, void*)
        {
            // The hook gets this local rather than an element of s_Calls, because a hook that
            // cancels animations causes nested calls, and these may reallocate the vector.
            Call c = {i, p, finished};
            s_Calls.push_back(c);
            if (s_Hook)
                s_Hook(c);
        }
        // Nothing needs freeing for a linear curve; the count alone shows how often ownership
        // ended.
        static void Release(wyEasing::Curve*) { ++s_Released; }
        static wyEasing::Curve Curve()
        {
            wyEasing::Curve c(wyEasing::TYPE_LINEAR);
            // Ties every curve made here to the counter. A plain wyEasing::Curve leaves s_Released
            // alone.
            c.release_callback = Release;
            return c;
        }
        // "flag" is a bool, "name" a hash and "fixed" a read-only number.
        static PropertyResult FlagsGet(const ComponentGetPropertyParams& p, PropertyDesc& out)
        {
            // The values are constants without component storage, since only their type and the
            // read-only flag matter to the tests.
            if (p.m_PropertyId == H("flag"))
                out.m_Variant = PropertyVar(true);
            else if (p.m_PropertyId == H("name"))
                out.m_Variant = PropertyVar((uint64)1);
            else if (p.m_PropertyId == H("fixed"))
            {
                out.m_Variant = PropertyVar(1.0);
                out.m_ReadOnly = true;
            }
            else
                return PROPERTY_RESULT_NOT_FOUND;
            return PROPERTY_RESULT_OK;
        }

        void SetUp() override
        {
            // Static members outlive the fixture object, so the results of the previous test have
            // to be cleared.
            s_Calls.clear();
            s_Released = 0;
            s_Hook = nullptr;
            m_Flags.m_Type.m_NewWorldFunction = nullptr;
            m_Flags.m_Type.m_DeleteWorldFunction = nullptr;
            m_Flags.m_Type.m_GetPropertyFunction = FlagsGet;
            m_Register = NewRegister();
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, GetAnimationComponentType(100)));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_Flags.m_Type));
            // Both kinds must be registered before the sort, and the collection is created from
            // the sorted register.
            SortComponentTypes(m_Register);
            m_Collection = NewCollection("main", nullptr, m_Register, 16);
            ASSERT_NE(nullptr, m_Collection);
            m_Proto.Add(m_Register, m_Flags, H("flags"));
            m_Context.m_DT = 0.25f;
        }
        void TearDown() override
        {
            // Deleting the collection stops running animations and so calls Stopped. The hook may
            // capture locals of a test body that has already returned, so it has to go first.
            s_Hook = nullptr;
            DeleteCollection(m_Collection);
            PostUpdate(m_Register);
            DeleteRegister(m_Register);
        }

        Instance* Make() { return New(m_Collection, nullptr); }
        Instance* MakeWithFlags()
        {
            Instance* i = NewInstance(m_Collection, &m_Proto.m_Prototype, nullptr);
            EXPECT_TRUE(CreateComponents(m_Collection, i));
            return i;
        }
        // Runs Update without PostUpdate, so a test that deletes an instance calls PostUpdate
        // itself. A failed assertion here leaves only this helper, not the calling test.
        void Frame(float dt)
        {
            m_Context.m_DT = dt;
            ASSERT_TRUE(Update(m_Collection, &m_Context));
            ASSERT_TRUE(CheckAnimationWorld(m_Collection));
        }
        // Component 0 addresses the instance's own properties. The instance also serves as the
        // listener, and each call makes a fresh curve, so releases can be counted per animation.
        PropertyResult AnimateX(Instance* i, Playback playback, float to, float duration, float delay = 0.0f,
                                AnimationStopped cb = Stopped)
        {
            return Animate(m_Collection, i, 0, PROP_POSITION_X, playback, PropertyVar(to), Curve(), duration, delay,
                           cb, (void*)i, nullptr);
        }
    };
    std::vector<Call> AnimationFixture::s_Calls;
    int AnimationFixture::s_Released = 0;
    std::function<void(const Call&)> AnimationFixture::s_Hook;
}

TEST_F(AnimationFixture, EveryPlaybackModeFollowsItsTimeline)
{
    // The duration covers a whole ping-pong, out and back, so 0.25 s is already half of the way
    // out: 5, 10, 5, 0. Forward and backward loops show the start of the next round at the one
    // second mark, 0 and 10, not the end of the old one. PLAYBACK_NONE neither moves nor ends, so
    // it counts as running until its instance is deleted.
    struct Case
    {
        Playback m_Playback;
        float m_Values[5]; // position.x after each 0.25 s frame, 0 -> 10 over 1 s
        bool m_Ends;       // after frame 4, with a finished callback
    } cases[] = {
        {PLAYBACK_NONE, {0, 0, 0, 0, 0}, false},
        {PLAYBACK_ONCE_FORWARD, {2.5f, 5, 7.5f, 10, 10}, true},
        {PLAYBACK_ONCE_BACKWARD, {7.5f, 5, 2.5f, 0, 0}, true},
        {PLAYBACK_ONCE_PINGPONG, {5, 10, 5, 0, 0}, true},
        {PLAYBACK_LOOP_FORWARD, {2.5f, 5, 7.5f, 0, 2.5f}, false},
        {PLAYBACK_LOOP_BACKWARD, {7.5f, 5, 2.5f, 10, 7.5f}, false},
        {PLAYBACK_LOOP_PINGPONG, {5, 10, 5, 0, 5}, false},
    };
    for (const Case& c : cases)
    {
        // The cases share the static records, so each one starts from empty.
        s_Calls.clear();
        s_Released = 0;
        Instance* i = Make();
        ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(i, c.m_Playback, 10, 1));
        // The fifth frame goes past the duration: ended animations must hold their value while
        // loops carry on.
        for (int f = 0; f < 5; ++f)
        {
            Frame(0.25f);
            EXPECT_NEAR(c.m_Values[f], GetPosition(i).getX(), 1e-4) << c.m_Playback << " frame " << f;
            // Index 3 is the fourth frame, when exactly 1 s has passed.
            if (c.m_Ends && f == 3)
            {
                ASSERT_EQ(1u, s_Calls.size()) << c.m_Playback;
                EXPECT_TRUE(s_Calls[0].m_Finished);
                EXPECT_EQ(PROP_POSITION_X, s_Calls[0].m_PropertyId);
                EXPECT_EQ(0u, GetAnimationCount(m_Collection)); // removed in the same frame
                EXPECT_EQ(1, s_Released);
            }
        }
        if (!c.m_Ends)
        {
            EXPECT_TRUE(s_Calls.empty()) << c.m_Playback;
            EXPECT_EQ(1u, GetAnimationCount(m_Collection));
        }
        Delete(m_Collection, i);
        // The checks on deletion come after PostUpdate, which completes the Delete.
        PostUpdate(m_Collection);
        EXPECT_EQ(0u, GetAnimationCount(m_Collection));
        EXPECT_EQ(1u, s_Calls.size()) << c.m_Playback; // deletion stops a running one, not finished
        if (!c.m_Ends)
        {
            EXPECT_FALSE(s_Calls[0].m_Finished);
        }
        // One release either way: at the end for a finished animation, at deletion for a running
        // one.
        EXPECT_EQ(1, s_Released) << c.m_Playback;
    }
}

TEST_F(AnimationFixture, DelayedAnimationsStartWhenTheFrameCoversTheDelay)
{
    Instance* i = Make();
    ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(i, PLAYBACK_ONCE_FORWARD, 10, 1, 0.5f));
    // Moved after Animate but before the start, which shows that the start value is read when the
    // delay has passed, not when the animation is requested.
    SetPosition(i, Point3(3, 0, 0));
    Frame(0.2f);
    Frame(0.2f);
    // After 0.4 s of a 0.5 s delay nothing has been written, so the comparison can be exact.
    EXPECT_EQ(3.0f, GetPosition(i).getX());
    Frame(0.2f); // 0.6 s: starts from 3 and advances 0.1 s
    // The time beyond the delay counts: 3 + (10 - 3) * 0.1 = 3.7.
    EXPECT_NEAR(3.7f, GetPosition(i).getX(), 1e-4);
}

TEST_F(AnimationFixture, ANewerAnimationReplacesTheOlderWhenItStarts)
{
    Instance* i = Make();
    ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(i, PLAYBACK_ONCE_FORWARD, 10, 1));
    Frame(0.25f);
    // Same property, but with a delay of two frames, so the request alone does not stop the first
    // animation.
    ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(i, PLAYBACK_ONCE_FORWARD, 20, 1, 0.5f));
    Frame(0.25f); // the second is still waiting: both run
    EXPECT_TRUE(s_Calls.empty());
    // The delay is used up exactly here. The second animation starts with no time to advance and
    // stops the first before it can write 7.5.
    Frame(0.25f);
    ASSERT_EQ(1u, s_Calls.size());
    EXPECT_FALSE(s_Calls[0].m_Finished);
    EXPECT_EQ(1u, GetAnimationCount(m_Collection));
    // Only the replaced animation's curve is released; the newer one is still running.
    EXPECT_EQ(1, s_Released);
    float start = 5.0f; // where the first one left it
    // The first animation wrote 2.5 and then 5. The second takes 5 as its start, so x has not
    // moved in this frame.
    EXPECT_NEAR(start, GetPosition(i).getX(), 1e-4);
}

TEST_F(AnimationFixture, VectorsAnimatePerElementAndCancelByElementOrWhole)
{
    Instance* i = Make();
    ASSERT_EQ(PROPERTY_RESULT_OK, Animate(m_Collection, i, 0, PROP_POSITION, PLAYBACK_LOOP_FORWARD,
                                          PropertyVar(Vector3(4, 8, 12)), Curve(), 1, 0, Stopped, i, nullptr));
    // One composite record plus one for each of x, y and z.
    EXPECT_EQ(4u, GetAnimationCount(m_Collection));
    Frame(0.25f);
    // A quarter of the way from 0 to 4, 8 and 12 gives 1, 2 and 3.
    EXPECT_NEAR(1, GetPosition(i).getX(), 1e-4);
    EXPECT_NEAR(2, GetPosition(i).getY(), 1e-4);
    EXPECT_NEAR(3, GetPosition(i).getZ(), 1e-4);
    ASSERT_EQ(PROPERTY_RESULT_OK, CancelAnimations(m_Collection, i, 0, PROP_POSITION_Y));
    // The count is read after another frame, so the test does not depend on whether a cancel
    // removes the record at once.
    Frame(0.25f);
    EXPECT_EQ(3u, GetAnimationCount(m_Collection));
    EXPECT_TRUE(s_Calls.empty()); // element records carry no callback
    EXPECT_NEAR(2, GetPosition(i).getX(), 1e-4);
    // y stays where the cancel left it, while x has moved on from 1 to 2.
    EXPECT_NEAR(2, GetPosition(i).getY(), 1e-4);
    // Naming the whole vector stops the composite and the two elements still running, and that
    // brings its one callback.
    ASSERT_EQ(PROPERTY_RESULT_OK, CancelAnimations(m_Collection, i, 0, PROP_POSITION));
    Frame(0.25f);
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
    ASSERT_EQ(1u, s_Calls.size());
    EXPECT_EQ(PROP_POSITION, s_Calls[0].m_PropertyId);
    EXPECT_FALSE(s_Calls[0].m_Finished);
    EXPECT_EQ(1, s_Released); // the composite record owns the curve
}

TEST_F(AnimationFixture, ScaleWritesThroughSetPropertyAndZeroLengthLoopsDoNotStall)
{
    Instance* i = Make();
    // The target is a single number although scale is read back as a vector, so one value must
    // reach all three axes: halfway from 1 to 3 is 2.
    ASSERT_EQ(PROPERTY_RESULT_OK, Animate(m_Collection, i, 0, PROP_SCALE, PLAYBACK_ONCE_FORWARD, PropertyVar(3.0),
                                          Curve(), 1, 0, nullptr, nullptr, nullptr));
    Frame(0.5f);
    Vector3 s = GetScale(i);
    EXPECT_NEAR(2, s.getX(), 1e-4);
    EXPECT_NEAR(2, s.getY(), 1e-4);
    EXPECT_NEAR(2, s.getZ(), 1e-4);
    Frame(0.5f);
    EXPECT_EQ(1, s_Released); // no callback, still released
    // With a duration of 0, wrapping the time by repeated subtraction would never finish. The test
    // passes if both frames return and the loop is still stored.
    ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(i, PLAYBACK_LOOP_PINGPONG, 10, 0));
    Frame(0.25f);
    Frame(0.25f);
    EXPECT_EQ(1u, GetAnimationCount(m_Collection));
}

TEST_F(AnimationFixture, UnsupportedTargetsStoreNothing)
{
    Instance* i = MakeWithFlags();
    // Each row is refused for a different reason or type: bool and hash targets, a read-only
    // property, an unknown property, an unknown component, and a vector given for a single
    // element.
    struct Case
    {
        uint64 m_Component;
        uint64 m_Property;
        PropertyVar m_To;
        PropertyResult m_Result;
    } cases[] = {
        {H("flags"), H("flag"), PropertyVar(false), PROPERTY_RESULT_UNSUPPORTED_TYPE},
        {H("flags"), H("name"), PropertyVar((uint64)2), PROPERTY_RESULT_UNSUPPORTED_TYPE},
        {H("flags"), H("fixed"), PropertyVar(2.0), PROPERTY_RESULT_UNSUPPORTED_OPERATION},
        {H("flags"), H("nothing"), PropertyVar(2.0), PROPERTY_RESULT_NOT_FOUND},
        {H("other"), H("flag"), PropertyVar(2.0), PROPERTY_RESULT_COMPONENT_NOT_FOUND},
        {0, PROP_POSITION_X, PropertyVar(Vector3(1, 2, 3)), PROPERTY_RESULT_TYPE_MISMATCH},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Result, Animate(m_Collection, i, c.m_Component, c.m_Property, PLAYBACK_ONCE_FORWARD, c.m_To,
                                      Curve(), 1, 0, Stopped, i, nullptr));
    EXPECT_EQ(PROPERTY_RESULT_INVALID_INSTANCE, AnimateX(nullptr, PLAYBACK_ONCE_FORWARD, 1, 1));
    // Cancel checks the property type as well, even though nothing is running on it.
    EXPECT_EQ(PROPERTY_RESULT_UNSUPPORTED_TYPE, CancelAnimations(m_Collection, i, H("flags"), H("flag")));
    EXPECT_EQ(PROPERTY_RESULT_INVALID_INSTANCE, CancelAnimations(m_Collection, nullptr, 0, PROP_POSITION));
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
    EXPECT_EQ(0, s_Released); // refused curves stay the caller's
}

TEST_F(AnimationFixture, CallbacksMayStartAndCancelAnimations)
{
    Instance* a = Make();
    Instance* b = Make();
    // Lasts a single frame, so the first callback arrives in the first Frame and starts the chain.
    ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(a, PLAYBACK_ONCE_FORWARD, 10, 0.25f));
    ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(b, PLAYBACK_LOOP_FORWARD, 10, 1));
    int started = 0;
    s_Hook = [&](const Call& c) {
        // Cancelling b's animations runs this hook again from within itself. The test on a lets
        // those nested calls pass, and the limit of three ends the chain at the fourth leg.
        if (c.m_Instance == a && c.m_Finished && started < 3)
        {
            ++started;
            // Chain the next leg, cancel b's loop and cancel every animation of b at once.
            EXPECT_EQ(PROPERTY_RESULT_OK, AnimateX(a, PLAYBACK_ONCE_FORWARD, 0, 0.25f));
            // Must succeed even in later rounds, when the loop that b began with is long gone.
            EXPECT_EQ(PROPERTY_RESULT_OK, CancelAnimations(m_Collection, b, 0, PROP_POSITION_X));
            // Follows directly on the cancel above, so animations already cancelled are cancelled
            // again; the totals at the end show that this brings no second callback.
            CancelAnimations(m_Collection, b);
            EXPECT_EQ(PROPERTY_RESULT_OK, Animate(m_Collection, b, 0, PROP_POSITION, PLAYBACK_ONCE_FORWARD,
                                                  PropertyVar(Vector3(1, 1, 1)), Curve(), 0.25f, 0, Stopped, b,
                                                  nullptr));
        }
    };
    // Four legs of one frame each leave several frames spare, so the last vector animation of b
    // ends too.
    for (int f = 0; f < 8; ++f)
        Frame(0.25f);
    EXPECT_EQ(3, started);
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
    // 4 legs of a, b's loop, and 3 vector animations of b: each released once, each callback once.
    EXPECT_EQ(8, s_Released);
    // Equal to the number of releases, since each of the eight animations was given both a curve
    // and a callback. A vector animation counts once, not once per element.
    EXPECT_EQ(8u, s_Calls.size());
}

TEST_F(AnimationFixture, DeletingAnInstanceStopsItsAnimationsOnce)
{
    Instance* i = Make();
    Instance* other = Make();
    ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(i, PLAYBACK_LOOP_FORWARD, 10, 1));
    // A rotation is made of several element records but must report only once, so i accounts for
    // two callbacks in total.
    ASSERT_EQ(PROPERTY_RESULT_OK, Animate(m_Collection, i, 0, PROP_ROTATION, PLAYBACK_LOOP_FORWARD,
                                          PropertyVar(Quat(0, 0, 1, 0)), Curve(), 1, 0, Stopped, i, nullptr));
    ASSERT_EQ(PROPERTY_RESULT_OK, AnimateX(other, PLAYBACK_LOOP_FORWARD, 10, 1));
    Frame(0.25f);
    Delete(m_Collection, i);
    PostUpdate(m_Collection);
    ASSERT_TRUE(CheckAnimationWorld(m_Collection));
    // What remains is the loop of the other instance, which the deletion must not touch.
    EXPECT_EQ(1u, GetAnimationCount(m_Collection));
    ASSERT_EQ(2u, s_Calls.size());
    for (const Call& c : s_Calls)
        EXPECT_FALSE(c.m_Finished);
    EXPECT_EQ(2, s_Released);
    // One more frame shows that the stopped animations do not report a second time.
    Frame(0.25f);
    EXPECT_EQ(2u, s_Calls.size());
}

TEST_F(AnimationFixture, DroppedCallbacksRunOnceAndTheAnimationsGoOn)
{
    Instance* i = Make();
    // Only the address matters: it identifies the listener when its callbacks are dropped.
    int listener = 0;
    ASSERT_EQ(PROPERTY_RESULT_OK, Animate(m_Collection, i, 0, PROP_POSITION_X, PLAYBACK_ONCE_FORWARD,
                                          PropertyVar(10.0), Curve(), 1, 0, Stopped, &listener, nullptr));
    ASSERT_EQ(PROPERTY_RESULT_OK, Animate(m_Collection, i, 0, PROP_POSITION_Y, PLAYBACK_ONCE_FORWARD,
                                          PropertyVar(10.0), Curve(), 1, 0, Stopped, &listener, nullptr));
    Frame(0.25f);
    // A dropped callback that registers a new one for the same listener keeps it.
    s_Hook = [&](const Call& c) {
        // Starts an animation for the same listener while that listener's callbacks are being
        // dropped. The new callback must not be caught by the drop in progress, which would give a
        // third call here.
        if (c.m_PropertyId == PROP_POSITION_Y)
            Animate(m_Collection, i, 0, PROP_POSITION_Z, PLAYBACK_ONCE_FORWARD, PropertyVar(1.0), Curve(), 0.5f, 0,
                    Stopped, &listener, nullptr);
    };
    CancelAnimationCallbacks(m_Collection, &listener);
    s_Hook = nullptr;
    ASSERT_TRUE(CheckAnimationWorld(m_Collection));
    ASSERT_EQ(2u, s_Calls.size());
    EXPECT_FALSE(s_Calls[0].m_Finished);
    EXPECT_FALSE(s_Calls[1].m_Finished);
    // Dropping a callback does not stop its animation, so both curves are still in use.
    EXPECT_EQ(0, s_Released);
    // x and y have run for 0.25 s, so three frames bring them to exactly 1 s. z needs only 0.5 s
    // and ends on the way.
    for (int f = 0; f < 3; ++f)
        Frame(0.25f);
    EXPECT_NEAR(10, GetPosition(i).getX(), 1e-4);
    EXPECT_EQ(3u, s_Calls.size()); // only z's callback, finished
    EXPECT_TRUE(s_Calls[2].m_Finished);
    // The curves of x, y and z; the first two are released at their end although their callbacks
    // are gone.
    EXPECT_EQ(3, s_Released);
}

TEST_F(AnimationFixture, FullTablesRefuseWithTheirLogLines)
{
    Instance* i = Make();
    // The listener table holds as many listeners as the collection holds instances (16).
    static int listeners[17];
    // All of them target the same property. An older animation is replaced only when a newer one
    // starts, and no frame runs here, so the 16 stay side by side.
    for (int l = 0; l < 16; ++l)
        ASSERT_EQ(PROPERTY_RESULT_OK, Animate(m_Collection, i, 0, PROP_POSITION_X, PLAYBACK_LOOP_FORWARD,
                                              PropertyVar(1.0), Curve(), 1, 0, Stopped, &listeners[l], nullptr));
    wytest::LogCapture log;
    EXPECT_EQ(PROPERTY_RESULT_BUFFER_OVERFLOW,
              Animate(m_Collection, i, 0, PROP_POSITION_X, PLAYBACK_LOOP_FORWARD, PropertyVar(1.0), Curve(), 1, 0,
                      Stopped, &listeners[16], nullptr));
    EXPECT_TRUE(log.Contains("Animation listener could not be stored since the buffer is full (16)."));
    // The refused animation left no record behind.
    EXPECT_EQ(16u, GetAnimationCount(m_Collection));
    ASSERT_TRUE(CheckAnimationWorld(m_Collection));

    // The record array stops at 65000.
    while (GetAnimationCount(m_Collection) < MAX_ANIMATIONS)
        ASSERT_EQ(PROPERTY_RESULT_OK, Animate(m_Collection, i, 0, PROP_SCALE, PLAYBACK_LOOP_FORWARD,
                                              PropertyVar(1.0), wyEasing::Curve(), 1, 0, nullptr, nullptr, nullptr));
    log.Clear();
    // AnimateX passes i as the listener, which would not fit in the full listener table either,
    // yet the log line expected is the one for the record array.
    EXPECT_EQ(PROPERTY_RESULT_BUFFER_OVERFLOW, AnimateX(i, PLAYBACK_ONCE_FORWARD, 1, 1));
    EXPECT_TRUE(log.Contains("Animation could not be stored since the buffer is full (65000)."));
    // The two refused curves are not released by the animation world, and the stored ones are
    // still in use.
    EXPECT_EQ(0, s_Released);
    Delete(m_Collection, i);
    PostUpdate(m_Collection);
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
    // Deleting the instance releases the 16 counted curves and calls the 16 listeners, once each.
    EXPECT_EQ(16, s_Released);
    EXPECT_EQ(16u, s_Calls.size());
}

// A kind that reads transforms after property animation sees this frame's
// world positions: the animated one while an animation plays (with no other
// kind writing transforms), and, once nothing animates, the one a writing
// kind before animation set.
TEST_F(AnimationFixture, AKindReadingTransformsAfterItSeesThisFramesPositions)
{
    for (bool with_writer : {false, true})
    {
        gotest::Kind writer{"writer", 3, nullptr};
        gotest::Kind reader{"reader", 4, nullptr};
        // Without the writer, no kind but animation itself can cause the world positions to be
        // brought up to date before the reader runs.
        writer.m_Type.m_WritesTransforms = with_writer ? 1 : 0;
        // The two priorities place the writer in front of the animation kind and the reader behind
        // it once the register is sorted.
        writer.m_Type.m_UpdateOrderPrio = 100;
        reader.m_Type.m_ReadsTransforms = 1;
        reader.m_Type.m_UpdateOrderPrio = 300;
        Register* reg = NewRegister();
        ASSERT_EQ(RESULT_OK, RegisterComponentType(reg, GetAnimationComponentType(100)));
        ASSERT_EQ(RESULT_OK, RegisterComponentType(reg, writer.m_Type));
        ASSERT_EQ(RESULT_OK, RegisterComponentType(reg, reader.m_Type));
        SortComponentTypes(reg);
        Collection* c = NewCollection("other", nullptr, reg, 4);
        ASSERT_NE(nullptr, c);
        Instance* i = New(c, nullptr);
        ASSERT_NE(nullptr, i);
        // No pass can produce this value, so a reader that never ran is noticed.
        float seen = -1.0f;
        writer.m_UpdateHook = [&](const ComponentsUpdateParams&) {
            if (with_writer)
                SetPosition(i, Point3(7, 0, 0));
        };
        // Reads the world position, which is derived from the local one and would be a frame old
        // if it were not refreshed before this kind's update.
        reader.m_UpdateHook = [&](const ComponentsUpdateParams&) { seen = GetWorldPosition(i).getX(); };
        ASSERT_TRUE(Init(c));
        m_Context.m_DT = 0.25f;
        if (!with_writer)
        {
            ASSERT_EQ(PROPERTY_RESULT_OK, Animate(c, i, 0, PROP_POSITION_X, PLAYBACK_ONCE_FORWARD, PropertyVar(10.0f),
                                                  Curve(), 0.5f, 0.0f, nullptr, nullptr, nullptr));
            // A 0.5 s animation in 0.25 s frames gives 5 and then 10, so the frame in which it
            // ends is covered too.
            for (float e : {5.0f, 10.0f})
            {
                ASSERT_TRUE(Update(c, &m_Context));
                EXPECT_EQ(e, seen);
            }
        }
        // From here on neither pass has an animation playing, so only a writing kind can still
        // call for a refresh.
        ASSERT_EQ(0u, GetAnimationCount(c));
        ASSERT_TRUE(Update(c, &m_Context));
        // The writer sets 7 in this same update and the reader must already see it. Without a
        // writer the position stays at the animation's end value, 10.
        EXPECT_EQ(with_writer ? 7.0f : 10.0f, seen) << with_writer;
        // The collection goes before the register it was made from, and both go while the kinds
        // and the captured locals are still in scope.
        DeleteCollection(c);
        PostUpdate(reg);
        DeleteRegister(reg);
    }
}
