/*
 * Checks how animation players move their cursors, report keys and completion, fade into one
 * another and turn samples into poses. Most tests start a clip with PlayAnimation, place its
 * cursor, run Update and then read the player, the pose and the events that RecordEvent gathered
 * on the way. Events pile up over the whole test, so a test empties them just before the Update it
 * wants to look at. Later tests destroy and create instances from inside an event callback, and
 * the last one feeds sample lists shorter than the clip calls for.
 */
#include <string>
#include <vector>

#include "rig_fixture.h"

using namespace rigtest;

namespace
{
    // Filled in pairs: m_Keys and m_Weights grow together, and so do m_Completed and m_Playbacks,
    // so one index describes the same event in both lists of a pair.
    struct Events
    {
        std::vector<float> m_Keys;       // key times reported, in order
        std::vector<uint64> m_Completed; // animation ids
        std::vector<uint32> m_Playbacks;
        std::vector<float> m_Weights;
    };

    // The type decides what data points to, so it must be looked at before the cast. Anything that
    // is not a key is read as a completion.
    void RecordEvent(RigEventType type, void* data, void* user_data1, void*)
    {
        Events* events = (Events*)user_data1;
        if (type == RIG_EVENT_TYPE_KEYFRAME)
        {
            const RigKeyframeEventData* key = (const RigKeyframeEventData*)data;
            events->m_Keys.push_back(key->m_T);
            events->m_Weights.push_back(key->m_BlendWeight);
            // Every key of the clip carries the same id and integer, so they can be checked here
            // for all tests at once.
            EXPECT_EQ(key->m_EventId, 300u);
            EXPECT_EQ(key->m_Integer, 4);
        }
        else
        {
            const RigCompletedEventData* done = (const RigCompletedEventData*)data;
            events->m_Completed.push_back(done->m_AnimationId);
            events->m_Playbacks.push_back(done->m_Playback);
        }
    }

    const uint64 CLIP = 1;       // one second, keys every 0.1 s from 0.05
    const uint64 FAR_CLIP = 2;   // one second, bone 0 held at x = 10
    const uint64 EMPTY_CLIP = 3; // no length

    class RigPlaybackTest : public ::testing::Test
    {
    protected:
        RigPlaybackTest()
        {
            f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f))});
            f.SetMeshes({MakeMesh(f.m_Arena, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2})});
            std::vector<wyRigWBX::EventKey> keys;
            for (int k = 0; k < 10; ++k)
            {
                wyRigWBX::EventKey key;
                // Clears the fields that are not set below.
                memset(&key, 0, sizeof(key));
                // From 0.05 to 0.95. No key sits at 0, at 1 or at a tenth, where the cursors of
                // these tests start and stop, so rounding there can't decide whether a key is
                // passed.
                key.m_T = 0.05f + 0.1f * k;
                key.m_Integer = 4;
                keys.push_back(key);
            }
            wyRigWBX::EventTrack event_track;
            event_track.m_EventId = 300;
            event_track.m_Keys = f.m_Arena.Field(keys);
            RigAnimation clip = MakeAnimation(CLIP, 1.0f, 1.0f);
            clip.m_EventTracks = f.m_Arena.Field(event_track);
            wyRigWBX::AnimationTrack track = MakeTrack(0);
            // A single sample for the whole second: the bone is held at x = 0, and any other x
            // must come from another clip.
            track.m_Positions = f.m_Arena.Field({0.0f, 0.0f, 0.0f});
            clip.m_Tracks = f.m_Arena.Field(track);
            RigAnimation far_clip = MakeAnimation(FAR_CLIP, 1.0f, 1.0f);
            wyRigWBX::AnimationTrack far_track = MakeTrack(0);
            far_track.m_Positions = f.m_Arena.Field({10.0f, 0.0f, 0.0f});
            far_clip.m_Tracks = f.m_Arena.Field(far_track);
            RigAnimation empty = MakeAnimation(EMPTY_CLIP, 0.0f, 30.0f);
            // The clip has no length but still has a track, so sampling it is visible as x = 10.
            empty.m_Tracks = f.m_Arena.Field(far_track);
            f.SetAnimations({clip, far_clip, empty});
            f.Build();
            // Starts with nothing playing. The callback keeps the address of the events member,
            // which stays the same when a test assigns a fresh Events to it.
            instance = f.Create(SKIN, NULL_ANIMATION, RecordEvent, &events);
        }

        RigFixture f;
        Events events;
        RigInstance* instance;
    };
}

// (playback, cursor before, rate, dt) -> (cursor after as stored and as
// reported, keys reported in order, completed?). Keys sit at 0.05 + 0.1 k of a
// one-second animation; backwards players report a key t where their cursor
// passes 1 - t (2 - t on the way back of a single ping-pong).
TEST_F(RigPlaybackTest, CursorEventsAndCompletionForEveryPlayback)
{
    struct Case
    {
        const char* name;
        RigPlayback playback;
        float cursor;
        float rate;
        float dt;
        float stored;
        float reported;
        float keys[6]; // up to the first 0
        bool completed;
        bool backwards_after;
    };
    // On a backward leg the keys still come in rising order of key time, not in the order the
    // cursor meets them. In "once ping-pong turns" the cursor goes from 0.8 to 1.2: it passes 0.85
    // and 0.95 going out, then meets 0.95 at 1.05 and 0.85 at 1.15, yet the second pair is
    // reported as 0.85, 0.95. A step that wraps is split at the end, and the leg before the end
    // reports first: "loop backward wraps" gives 0.05 and then 0.85, 0.95.
    const Case cases[] = {
        {"none never advances", RIG_PLAYBACK_NONE, 0.3f, 1.0f, 0.3f, 0.3f, 0.3f, {}, false, false},
        {"once forward", RIG_PLAYBACK_ONCE_FORWARD, 0.1f, 1.0f, 0.3f, 0.4f, 0.4f, {0.15f, 0.25f, 0.35f}, false, false},
        {"once forward completes", RIG_PLAYBACK_ONCE_FORWARD, 0.8f, 1.0f, 0.3f, 1.0f, 1.0f, {0.85f, 0.95f}, true, false},
        {"once backward", RIG_PLAYBACK_ONCE_BACKWARD, 0.0f, 1.0f, 0.3f, 0.3f, 0.7f, {0.75f, 0.85f, 0.95f}, false, true},
        {"once backward completes", RIG_PLAYBACK_ONCE_BACKWARD, 0.9f, 1.0f, 0.2f, 1.0f, 0.0f, {0.05f}, true, true},
        {"once ping-pong turns", RIG_PLAYBACK_ONCE_PINGPONG, 0.8f, 1.0f, 0.4f, 1.2f, 0.8f,
         {0.85f, 0.95f, 0.85f, 0.95f}, false, false},
        {"once ping-pong completes", RIG_PLAYBACK_ONCE_PINGPONG, 1.8f, 1.0f, 0.3f, 2.0f, 0.0f, {0.05f, 0.15f}, true, false},
        {"loop forward wraps", RIG_PLAYBACK_LOOP_FORWARD, 0.9f, 1.0f, 0.3f, 0.2f, 0.2f, {0.95f, 0.05f, 0.15f}, false, false},
        {"loop forward at double rate", RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 2.0f, 0.2f, 0.4f, 0.4f,
         {0.05f, 0.15f, 0.25f, 0.35f}, false, false},
        {"loop backward wraps", RIG_PLAYBACK_LOOP_BACKWARD, 0.9f, 1.0f, 0.3f, 0.2f, 0.8f, {0.05f, 0.85f, 0.95f}, false, true},
        {"loop ping-pong turns back", RIG_PLAYBACK_LOOP_PINGPONG, 0.9f, 1.0f, 0.3f, 0.2f, 0.8f, {0.95f, 0.85f, 0.95f}, false, true},
        {"rate 0 stands", RIG_PLAYBACK_LOOP_FORWARD, 0.5f, 0.0f, 0.3f, 0.5f, 0.5f, {}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PlayAnimation(instance, CLIP, c.playback, 0.0f, 0.0f, c.rate), RESULT_OK);
        // Fetched anew for each case, since PlayAnimation may make the other player the current
        // one.
        RigPlayer* player = GetCurrentPlayer(instance);
        // Written straight into the player because SetCursor wraps into the duration and could not
        // reach 1.8, a point on the way back of a single ping-pong.
        player->m_Cursor = c.cursor;
        events = Events();
        Update(f.m_Context, c.dt);
        EXPECT_NEAR(player->m_Cursor, c.stored, 1e-5f);
        EXPECT_NEAR(GetCursor(instance, false), c.reported, 1e-5f);
        size_t key_count = 0;
        // Zero can end the list because no key has time 0.
        while (key_count < 6 && c.keys[key_count] != 0.0f)
            ++key_count;
        // Must stop the test on a mismatch, as the loop below indexes the events by the expected
        // count.
        ASSERT_EQ(events.m_Keys.size(), key_count);
        for (size_t k = 0; k < key_count; ++k)
            EXPECT_NEAR(events.m_Keys[k], c.keys[k], 1e-6f) << k;
        // A single ping-pong keeps this false on its way back too, as its cursor runs on to twice
        // the duration instead. A looping one starts again from 0 and sets the flag: from 0.9 a
        // step of 0.3 stores 0.2 with the flag set, and reports 0.8.
        EXPECT_EQ(player->m_Backwards, c.backwards_after);
        // Only completion stops a player. One with RIG_PLAYBACK_NONE stands still but still counts
        // as playing.
        EXPECT_EQ(player->m_Playing, !c.completed);
        if (c.completed)
        {
            ASSERT_EQ(events.m_Completed.size(), 1u);
            EXPECT_EQ(events.m_Completed[0], CLIP);
            EXPECT_EQ(events.m_Playbacks[0], (uint32)c.playback);
        }
        else
        {
            EXPECT_TRUE(events.m_Completed.empty());
        }
    }
}

TEST_F(RigPlaybackTest, LoopPingPongFlipsAtEachEnd)
{
    PlayAnimation(instance, CLIP, RIG_PLAYBACK_LOOP_PINGPONG, 0.0f, 0.0f, 1.0f);
    Update(f.m_Context, 0.75f);
    EXPECT_NEAR(GetCursor(instance, false), 0.75f, 1e-5f);
    struct Step { bool backwards; float reported; };
    // From 0.75 a step of 0.5 passes the end by 0.25: the stored cursor is 0.25, the flag turns on
    // and 1 - 0.25 is reported. The next step stores 0.75 and reports 0.25. The third turns the
    // flag off again.
    const Step steps[] = {{true, 0.75f}, {true, 0.25f}, {false, 0.25f}, {false, 0.75f}};
    for (const Step& step : steps)
    {
        Update(f.m_Context, 0.5f);
        EXPECT_EQ(GetCurrentPlayer(instance)->m_Backwards, step.backwards);
        EXPECT_NEAR(GetCursor(instance, false), step.reported, 1e-5f);
    }
}

// A step of any size, on any duration, ends and keeps the cursor in range.
TEST_F(RigPlaybackTest, HugeStepsAndEmptyDurationsStayFinite)
{
    const RigPlayback loops[] = {RIG_PLAYBACK_LOOP_FORWARD, RIG_PLAYBACK_LOOP_BACKWARD, RIG_PLAYBACK_LOOP_PINGPONG};
    for (RigPlayback playback : loops)
    {
        // The step is 1e9 seconds on a clip of one. Floats of that size are 64 apart, so taking
        // off one duration at a time would change nothing and never end.
        PlayAnimation(instance, CLIP, playback, 0.0f, 0.0f, 1e6f);
        Update(f.m_Context, 1e3f);
        const float cursor = GetCurrentPlayer(instance)->m_Cursor;
        EXPECT_TRUE(cursor >= 0.0f && cursor < 1.0f) << playback << " " << cursor;
    }
    PlayAnimation(instance, CLIP, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.0f, INFINITY);
    Update(f.m_Context, 0.1f);
    // An infinite step has no remainder to wrap to, so the cursor must go back to the start rather
    // than become NaN.
    EXPECT_EQ(GetCurrentPlayer(instance)->m_Cursor, 0.0f);

    ASSERT_EQ(PlayAnimation(instance, EMPTY_CLIP, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.5f, 1.0f), RESULT_OK);
    // Asks for the cursor as a share of the duration, which would be 0 / 0 here. The starting
    // offset of 0.5 has no length to apply to either.
    EXPECT_EQ(GetCursor(instance, true), 0.0f);
    EXPECT_EQ(SetCursor(instance, 0.7f, false), RESULT_OK);
    EXPECT_EQ(GetCurrentPlayer(instance)->m_Cursor, 0.0f);
    // Stops the player but leaves its clip on it, so the Update below still takes the pose from
    // that clip.
    CancelAnimation(instance);
    Update(f.m_Context, 0.1f);
    // A stopped player of an empty animation is still sampled: no NaN reaches it.
    EXPECT_FLOAT_EQ(GetPose(instance)[0].m_Translation.getX(), 10.0f);
}

TEST_F(RigPlaybackTest, SetCursorWrapsIntoTheDuration)
{
    struct Case { float cursor; bool normalized; float expected; };
    // Whole durations are added or taken off: 1.5 becomes 0.5 and -1.5 becomes 0.5 too. A positive
    // whole multiple lands on the end and not on the start, so 1 stays 1 and 2 becomes 1.
    const Case cases[] = {
        {1.5f, true, 0.5f}, {-0.25f, true, 0.75f}, {0.4f, false, 0.4f}, {2.0f, false, 1.0f}, {1.0f, true, 1.0f},
        {-1.5f, false, 0.5f},
    };
    PlayAnimation(instance, CLIP, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.0f, 1.0f);
    for (const Case& c : cases)
    {
        EXPECT_EQ(SetCursor(instance, c.cursor, c.normalized), RESULT_OK);
        EXPECT_NEAR(GetCursor(instance, false), c.expected, 1e-6f) << c.cursor;
    }
    // Backwards players store the mirrored cursor.
    PlayAnimation(instance, CLIP, RIG_PLAYBACK_LOOP_BACKWARD, 0.0f, 0.0f, 1.0f);
    SetCursor(instance, 0.25f, false);
    EXPECT_NEAR(GetCurrentPlayer(instance)->m_Cursor, 0.75f, 1e-6f);
    EXPECT_NEAR(GetCursor(instance, true), 0.25f, 1e-6f);
}

TEST_F(RigPlaybackTest, PlayerOperations)
{
    EXPECT_EQ(PlayAnimation(instance, 99, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.0f, 1.0f), RESULT_ANIMATION_NOT_FOUND);
    EXPECT_EQ(GetAnimation(instance), 0u);
    // A failed call must not switch players, or the one that was current would be pushed aside for
    // nothing.
    EXPECT_EQ((int)instance->m_CurrentPlayer, 0);
    // A negative rate is raised to 0, here and in SetPlaybackRate. The 0.25 is the starting offset
    // as a share of the duration.
    ASSERT_EQ(PlayAnimation(instance, CLIP, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.25f, -3.0f), RESULT_OK);
    EXPECT_EQ(GetAnimation(instance), CLIP);
    EXPECT_FLOAT_EQ(GetPlaybackRate(instance), 0.0f);
    EXPECT_FLOAT_EQ(GetCursor(instance, true), 0.25f);
    EXPECT_EQ(SetPlaybackRate(instance, -2.0f), RESULT_OK);
    EXPECT_FLOAT_EQ(GetPlaybackRate(instance), 0.0f);
    SetPlaybackRate(instance, 2.0f);
    EXPECT_FLOAT_EQ(GetPlaybackRate(instance), 2.0f);
    EXPECT_EQ(CancelAnimation(instance), RESULT_OK);
    Update(f.m_Context, 0.1f);
    // The rate is 2 by now, so an unchanged cursor can only mean that the cancelled player no
    // longer advances.
    EXPECT_FLOAT_EQ(GetCursor(instance, true), 0.25f);

    // Without an animation set nothing can play.
    RigFixture bare;
    bare.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f))});
    bare.SetMeshes({});
    bare.Build(true, false);
    RigInstance* still = bare.Create();
    EXPECT_EQ(PlayAnimation(still, CLIP, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.0f, 1.0f), RESULT_ANIMATION_NOT_FOUND);
}

TEST_F(RigPlaybackTest, KeyIsReportedOnceEachWayAsTheCursorPassesIt)
{
    // Forwards over [0.4, 0.5) only the key at 0.45; backwards from 0.6 to 0.5 only 0.55.
    PlayAnimation(instance, CLIP, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.4f, 1.0f);
    events = Events();
    Update(f.m_Context, 0.1f);
    ASSERT_EQ(events.m_Keys.size(), 1u);
    EXPECT_NEAR(events.m_Keys[0], 0.45f, 1e-6f);
    // Goes from 0.5 to 0.54, just short of the key at 0.55. The count stays at 1, so the key at
    // 0.45 was not reported a second time.
    Update(f.m_Context, 0.04f);
    EXPECT_EQ(events.m_Keys.size(), 1u);

    PlayAnimation(instance, CLIP, RIG_PLAYBACK_LOOP_BACKWARD, 0.0f, 0.0f, 1.0f);
    SetCursor(instance, 0.6f, true);
    events = Events();
    Update(f.m_Context, 0.1f);
    ASSERT_EQ(events.m_Keys.size(), 1u);
    EXPECT_NEAR(events.m_Keys[0], 0.55f, 1e-6f);
    // With no fade running, the only player has the full weight.
    EXPECT_FLOAT_EQ(events.m_Weights[0], 1.0f);
}

TEST_F(RigPlaybackTest, CrossFadeReachesTheNewPoseAtItsDuration)
{
    PlayAnimation(instance, CLIP, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.0f, 1.0f);
    Update(f.m_Context, 0.1f);
    EXPECT_FLOAT_EQ(GetPose(instance)[0].m_Translation.getX(), 0.0f);
    ASSERT_EQ(PlayAnimation(instance, FAR_CLIP, RIG_PLAYBACK_LOOP_FORWARD, 0.5f, 0.0f, 1.0f), RESULT_OK);
    // Must be fetched after the second PlayAnimation, which makes the player of the first clip the
    // secondary one.
    RigPlayer* old_player = GetSecondaryPlayer(instance);
    // The fade lasts 0.5 s, so each step of 0.125 s adds a quarter to the new clip's weight. The
    // old clip holds x = 0 and the new one x = 10, so x is ten times that weight.
    const float expected[] = {2.5f, 5.0f, 7.5f, 10.0f};
    events = Events();
    for (int step = 0; step < 4; ++step)
    {
        Update(f.m_Context, 0.125f);
        EXPECT_NEAR(GetPose(instance)[0].m_Translation.getX(), expected[step], 1e-5f) << step;
        // The old player runs on during the fade and is stopped by the step that ends it.
        EXPECT_EQ(old_player->m_Playing, step < 3) << step;
    }
    EXPECT_FALSE(instance->m_Blending);
    // The old player kept reporting its keys, each with its own weight.
    ASSERT_FALSE(events.m_Weights.empty());
    // The first step takes the old cursor from 0.1 to 0.225, past the key at 0.15. Its weight is 1
    // - 0.25: the fade has already moved on by this step when the key is reported.
    EXPECT_NEAR(events.m_Weights[0], 0.75f, 1e-6f);
}

// A player that is not current completes without an event.
TEST_F(RigPlaybackTest, OnlyTheCurrentPlayerReportsCompletion)
{
    PlayAnimation(instance, CLIP, RIG_PLAYBACK_ONCE_FORWARD, 0.0f, 0.9f, 1.0f);
    // The fade of 1 s is far from over after 0.2 s, so the old player stops because its own clip
    // ran out at 1.0 and not because the fade ended.
    PlayAnimation(instance, FAR_CLIP, RIG_PLAYBACK_LOOP_FORWARD, 1.0f, 0.0f, 1.0f);
    events = Events();
    Update(f.m_Context, 0.2f);
    EXPECT_FALSE(GetSecondaryPlayer(instance)->m_Playing);
    EXPECT_TRUE(events.m_Completed.empty());
}

namespace
{
    // An event callback that destroys an instance (its own or another) at
    // the first event of one type, and may make a new one straight after.
    struct Doom
    {
        RigFixture* m_Fixture;
        RigEventType m_On;
        // Also says whether the callback still has something to do: it is null until the test arms
        // it and again after the destruction, so only one instance is destroyed.
        RigInstance* m_Victim;
        bool m_MakeAnother;
        RigInstance* m_Made;
        int m_Keys;
        int m_Completions;
    };

    void DoomEvent(RigEventType type, void*, void* user_data1, void*)
    {
        Doom* doom = (Doom*)user_data1;
        // Counted before anything is destroyed, so the event that triggers the destruction is part
        // of the totals.
        ++(type == RIG_EVENT_TYPE_KEYFRAME ? doom->m_Keys : doom->m_Completions);
        if (type != doom->m_On || !doom->m_Victim)
            return;
        // This may be the very instance whose event is being reported, so nothing below may use
        // it.
        doom->m_Fixture->Destroy(doom->m_Victim);
        doom->m_Victim = 0;
        if (doom->m_MakeAnother)
            doom->m_Made = doom->m_Fixture->Create(SKIN, FAR_CLIP);
    }
}

// Update walks the instances while their callbacks run: an instance
// destroyed inside one (its own or a neighbour) reports nothing more, every
// other instance is still animated in that Update, and one made there joins
// from the next.
TEST_F(RigPlaybackTest, EventCallbacksMayDestroyInstancesInsideUpdate)
{
    struct Case
    {
        RigEventType m_On;
        bool m_Self;        // the victim: the calling instance, or its neighbour
        bool m_MakeAnother;
        int m_Keys;         // events the calling instance reports
        int m_Completions;
    };
    // The step of 1.5 s passes all ten keys of the caller's clip and then its end. A caller
    // destroyed at its first key therefore reports 1 key and no completion, one destroyed at its
    // completion has reported all ten keys, and one that destroys its neighbour loses nothing.
    const Case cases[] = {
        {RIG_EVENT_TYPE_KEYFRAME, true, false, 1, 0},
        {RIG_EVENT_TYPE_COMPLETED, true, false, 10, 1},
        {RIG_EVENT_TYPE_COMPLETED, true, true, 10, 1},
        {RIG_EVENT_TYPE_KEYFRAME, false, true, 10, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "on " << (int)c.m_On << " self " << c.m_Self << " make "
                                        << c.m_MakeAnother);
        Doom doom = {&f, c.m_On, 0, c.m_MakeAnother, 0, 0, 0};
        RigInstance* caller = f.Create(SKIN, NULL_ANIMATION, DoomEvent, &doom);
        RigInstance* neighbour = f.Create(SKIN, FAR_CLIP);
        RigInstance* last = f.Create(SKIN, FAR_CLIP);
        ASSERT_TRUE(caller && neighbour && last);
        ASSERT_EQ(RESULT_OK, PlayAnimation(caller, CLIP, RIG_PLAYBACK_ONCE_FORWARD, 0.0f, 0.0f, 1.0f));
        RigInstance* victim = c.m_Self ? caller : neighbour;
        // Set only now because the caller is created with the address of doom, so doom has to
        // exist before there is a victim to name.
        doom.m_Victim = victim;
        // Counts the fixture's own instance as well as the three made here.
        const uint32 before = f.m_Context->m_Instances.Size();

        Update(f.m_Context, 1.5f);
        EXPECT_EQ(c.m_Keys, doom.m_Keys);
        EXPECT_EQ(c.m_Completions, doom.m_Completions);
        EXPECT_EQ(nullptr, doom.m_Victim);
        EXPECT_EQ(before - 1 + (c.m_MakeAnother ? 1 : 0), f.m_Context->m_Instances.Size());
        RigInstance* survivors[] = {c.m_Self ? neighbour : caller, last};
        // The last instance moves into a freed dense slot: it must not be passed over.
        for (RigInstance* playing : {neighbour, last})
        {
            // The victim's handle is dead by now, so it is only compared here and its pose is not
            // read.
            if (playing != victim)
            {
                EXPECT_FLOAT_EQ(10.0f, GetPose(playing)[0].m_Translation.getX());
            }
        }
        if (c.m_MakeAnother)
        {
            ASSERT_NE(nullptr, doom.m_Made);
            // Still at its bind position: the instance was made during the Update and did not take
            // part in it. The next Update brings it to x = 10.
            EXPECT_FLOAT_EQ(0.0f, GetPose(doom.m_Made)[0].m_Translation.getX());
            Update(f.m_Context, 0.1f);
            EXPECT_FLOAT_EQ(10.0f, GetPose(doom.m_Made)[0].m_Translation.getX());
        }
        // Takes the count back to the fixture's own instance, so the next case starts from the
        // same state.
        for (RigInstance* survivor : survivors)
            f.Destroy(survivor);
        if (doom.m_Made)
            f.Destroy(doom.m_Made);
        EXPECT_EQ(1u, f.m_Context->m_Instances.Size()) << "only the fixture's own instance is left";
    }
}

// Lists shorter than duration × sample rate (or than one sample) are read
// at their last whole sample, never past their end.
TEST(RigSampling, ShortSampleListsAreClampedToTheirLastSample)
{
    RigFixture f;
    f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f))});
    // The constraint has mix 1 and a positive bend while the track below says 0 and false, so the
    // values read at the end show that the track was applied.
    f.SetIKs({MakeIK(5, 0, 0, 0, true, 1.0f)});
    wyRigWBX::Mesh mesh = MakeMesh(f.m_Arena, {0, 0, 0}, {0});
    mesh.m_DrawOrder = 0;
    f.SetMeshes({mesh});
    // Ten seconds at 30 samples a second call for about 300 samples. The lists below hold two at
    // most.
    RigAnimation animation = MakeAnimation(1, 10.0f, 30.0f);
    wyRigWBX::AnimationTrack track = MakeTrack(0);
    // Five floats make one whole sample of three, so (1, 2, 3) must be used and the two nines left
    // alone.
    track.m_Positions = f.m_Arena.Field({1.0f, 2.0f, 3.0f, 9.0f, 9.0f}); // one sample and a stray pair
    // A rotation takes four floats, so there is nothing to read and the bone keeps its identity
    // rotation with w = 1.
    track.m_Rotations = f.m_Arena.Field({0.0f, 0.0f, 0.0f});             // not one sample
    track.m_Scale = f.m_Arena.Field({2.0f, 2.0f, 2.0f, 4.0f, 4.0f, 4.0f});
    animation.m_Tracks = f.m_Arena.Field(track);
    wyRigWBX::IKAnimationTrack ik;
    memset(&ik, 0, sizeof(ik));
    ik.m_Mix = f.m_Arena.Field({0.0f});
    ik.m_Positive = f.m_Arena.Field(std::vector<bool>{false});
    animation.m_IkTracks = f.m_Arena.Field(ik);
    wyRigWBX::MeshAnimationTrack mesh_track;
    memset(&mesh_track, 0, sizeof(mesh_track));
    mesh_track.m_MeshId = SKIN;
    // A colour takes four floats. The fifth begins a sample that isn't complete and must not show
    // up.
    mesh_track.m_Colors = f.m_Arena.Field({0.5f, 0.5f, 0.5f, 0.5f, 0.25f});
    // Hidden, and below an order of 3: both differ from what the instance starts with, so reading
    // them by mistake would be seen.
    mesh_track.m_Visible = f.m_Arena.Field(std::vector<bool>{false});
    mesh_track.m_OrderOffset = f.m_Arena.Field<int32>({3});
    animation.m_MeshTracks = f.m_Arena.Field(mesh_track);
    f.SetAnimations({animation});
    f.Build();
    RigInstance* instance = f.Create(SKIN, 1);
    SetCursor(instance, 9.9f, false);
    // At 9.9 s the sample index is about 297, far past the end of every list. A step of 0 samples
    // the pose there without moving the cursor.
    Update(f.m_Context, 0.0f);
    const Transform& pose = GetPose(instance)[0];
    ExpectNear(pose.m_Translation, Vector3(1.0f, 2.0f, 3.0f), 0.0f);
    // The last of two whole samples, exactly: no blending with the first one or with anything past
    // the end.
    ExpectNear(pose.m_Scale, Vector3(4.0f), 0.0f);
    EXPECT_FLOAT_EQ(pose.m_Rotation.getW(), 1.0f);
    EXPECT_FLOAT_EQ(instance->m_IKAnimation[0].m_Mix, 0.0f);
    EXPECT_TRUE(instance->m_IKAnimation[0].m_Positive == false);
    // Visibility and order need sample r itself: a short list leaves them.
    EXPECT_TRUE(instance->m_MeshProperties[0].m_Visible);
    EXPECT_EQ(instance->m_MeshProperties[0].m_Order, 0u);
    EXPECT_FLOAT_EQ(instance->m_MeshProperties[0].m_Color[0], 0.5f);
    // The mesh was not hidden, so its one vertex is still counted.
    EXPECT_EQ(GetVertexCount(instance), 1u);
}
