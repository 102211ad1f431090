/*
 * Covers the life of a rig instance: creation up to the capacity, missing meshes and animations,
 * disabling, lookups with unknown ids or null handles, and destruction. The tests share a skeleton
 * of two bones with one constraint, one triangle and a clip that raises bone 1 steadily, so the
 * height of that bone tells how much time its instance has played. The test framework constructs
 * the fixture anew for every test, so instances made in one don't use up room in another.
 */
#include <wylib/hash.h>
#include <wytest/log_capture.h>

#include "rig_fixture.h"

using namespace rigtest;

namespace
{
    class RigInstanceTest : public ::testing::Test
    {
    protected:
        // Room for two instances only. The tests below count on the third creation failing.
        RigInstanceTest() : f(2)
        {
            f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f)), MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f))});
            f.SetIKs({MakeIK(42, 0, 1, 1)});
            wyRigWBX::Mesh mesh = MakeMesh(f.m_Arena, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
            f.SetMeshes({mesh});
            RigAnimation animation = MakeAnimation(7, 1.0f, 1.0f);
            wyRigWBX::AnimationTrack track = MakeTrack(1);
            // Two samples of three floats, one second apart: y goes from 0 to 2, so y is twice the
            // cursor. At 0.25 s it is 0.5.
            track.m_Positions = f.m_Arena.Field({0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f});
            animation.m_Tracks = f.m_Arena.Field(track);
            f.SetAnimations({animation});
            f.Build();
        }
        RigFixture f;
    };

    struct PoseCalls
    {
        int m_Count;
        void* m_Second;
    };

    // The first pointer is the counter itself. The second is only stored, so that a test can check
    // that it arrives unchanged and in its own place.
    void CountPose(void* user_data1, void* user_data2)
    {
        PoseCalls* calls = (PoseCalls*)user_data1;
        ++calls->m_Count;
        calls->m_Second = user_data2;
    }
}

TEST_F(RigInstanceTest, CreationBeyondTheCapacityFailsNamingTheSetting)
{
    ASSERT_NE(f.Create(), nullptr);
    ASSERT_NE(f.Create(), nullptr);
    wytest::LogCapture log;
    // Any address that is not null and not an instance will do. It is only compared, never
    // followed, and shows that a failed creation leaves the caller's pointer as it was.
    RigInstance* untouched = (RigInstance*)&log;
    InstanceCreateParams params;
    params.m_Context = f.m_Context;
    params.m_Instance = &untouched;
    params.m_MeshSet = &f.m_MeshSet;
    EXPECT_EQ(InstanceCreate(params), RESULT_ERROR);
    EXPECT_EQ(untouched, (RigInstance*)&log);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "ERROR:RIG: Rig Instance could not be created since the buffer is full (2), "
                              "consider increasing rig.max_instance_count.\n");
    // A freed slot can be used again.
    f.Destroy(f.m_Instances[0]);
    EXPECT_NE(f.Create(), nullptr);
}

TEST_F(RigInstanceTest, NullDefaultAnimationLeavesTheInstanceStill)
{
    RigInstance* instance = f.Create(SKIN, NULL_ANIMATION);
    EXPECT_EQ(NULL_ANIMATION, wyHashString64(""));
    // With nothing to play the instance reports animation 0, not the id it was created with.
    EXPECT_EQ(GetAnimation(instance), 0u);
    EXPECT_FLOAT_EQ(GetPlaybackRate(instance), 1.0f);
    EXPECT_FLOAT_EQ(GetCursor(instance, false), 0.0f);
    EXPECT_EQ(GetBoneCount(instance), 2u);
    EXPECT_EQ(GetMaxBoneCount(instance), 2u);
    // A missing default animation leaves it still too.
    RigInstance* missing = f.Create(SKIN, 12345);
    EXPECT_EQ(GetAnimation(missing), 0u);
    // Animation 7 exists, so the lack of room is the only reason left for the null.
    RigInstance* playing = f.Create(SKIN, 7);
    EXPECT_EQ(playing, nullptr); // capacity 2
}

TEST_F(RigInstanceTest, UnknownMeshDrawsNothingUntilSetMesh)
{
    RigInstance* instance = f.Create(999);
    // An unknown mesh doesn't stop the creation. The instance exists and can be updated, it just
    // has no vertices to give.
    EXPECT_FALSE(IsValid(instance));
    Update(f.m_Context, 0.1f);
    EXPECT_EQ(GetVertexCount(instance), 0u);
    RigSpineVertex buffer[3];
    // The return value points just past the last vertex written: the buffer itself when nothing is
    // drawn, and three further on once the triangle is set.
    EXPECT_EQ(GenerateVertexData(f.m_Context, instance, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f), false,
                                 RIG_VERTEX_FORMAT_SPINE, buffer),
              (void*)buffer);
    EXPECT_EQ(SetMesh(instance, 555), RESULT_ERROR);
    // A failed SetMesh keeps the earlier id, even though that one is unknown too.
    EXPECT_EQ(GetMesh(instance), 999u);
    EXPECT_EQ(SetMesh(instance, SKIN), RESULT_OK);
    EXPECT_TRUE(IsValid(instance));
    EXPECT_EQ(GetMesh(instance), SKIN);
    EXPECT_EQ(GetVertexCount(instance), 3u);
    EXPECT_EQ(GenerateVertexData(f.m_Context, instance, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f), false,
                                 RIG_VERTEX_FORMAT_SPINE, buffer),
              (void*)(buffer + 3));
}

TEST_F(RigInstanceTest, DisabledInstanceKeepsItsPoseAndStillGetsItsPoseCallback)
{
    PoseCalls calls = {0, 0};
    InstanceCreateParams params;
    RigInstance* instance = 0;
    params.m_Context = f.m_Context;
    params.m_Instance = &instance;
    params.m_MeshId = SKIN;
    params.m_DefaultAnimation = 7;
    params.m_BindPose = &f.m_BindPose;
    params.m_Skeleton = &f.m_Skeleton;
    params.m_MeshSet = &f.m_MeshSet;
    params.m_AnimationSet = &f.m_AnimationSet;
    params.m_PoseIdxToInfluence = &f.m_InfluenceMap;
    params.m_TrackIdxToPose = &f.m_TrackMap;
    params.m_PoseCallback = CountPose;
    params.m_PoseCBUserData1 = &calls;
    params.m_PoseCBUserData2 = &f;
    ASSERT_EQ(InstanceCreate(params), RESULT_OK);
    // Made without the fixture's Create, so it has to be entered in the fixture's list by hand.
    f.m_Instances.push_back(instance);

    Update(f.m_Context, 0.25f);
    EXPECT_EQ(calls.m_Count, 1);
    EXPECT_EQ(calls.m_Second, (void*)&f);
    const float y = GetPose(instance)[1].m_Translation.getY();
    EXPECT_NEAR(y, 0.5f, 1e-5f);
    SetEnabled(instance, false);
    EXPECT_FALSE(GetEnabled(instance));
    Update(f.m_Context, 0.25f);
    EXPECT_EQ(calls.m_Count, 2);
    EXPECT_FLOAT_EQ(GetPose(instance)[1].m_Translation.getY(), y);
    // Neither the cursor nor the pose moved, yet the callback count above went up: disabling stops
    // the animation but not the callback.
    EXPECT_FLOAT_EQ(GetCursor(instance, false), 0.25f);
    SetEnabled(instance, true);
    Update(f.m_Context, 0.25f);
    // Playing goes on from 0.25 to 0.5, which gives y = 1. Had the disabled time been caught up,
    // the cursor would be at 0.75 and y at 1.5.
    EXPECT_NEAR(GetPose(instance)[1].m_Translation.getY(), 1.0f, 1e-5f);
}

TEST_F(RigInstanceTest, IKTargetLookupAndNullHandles)
{
    RigInstance* instance = f.Create();
    IKTarget* target = GetIKTarget(instance, 42);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_Mix, 0.0f);
    wytest::LogCapture log;
    EXPECT_EQ(GetIKTarget(instance, 43), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "ERROR:RIG: Could not find IK constraint (43)\n");

    // The params start without a context or an instance. The first call fails for lack of both,
    // the second for lack of the instance alone.
    InstanceDestroyParams params;
    EXPECT_EQ(InstanceDestroy(params), RESULT_ERROR);
    params.m_Context = f.m_Context;
    EXPECT_EQ(InstanceDestroy(params), RESULT_ERROR);
    EXPECT_EQ(GetBoneCount(0), 0u);
    EXPECT_EQ(GetMaxBoneCount(0), 0u);
    // These two have no result to check. The test passes if they return.
    SetEventCallback(0, 0, 0, 0);
    DeleteContext(0);
}

// Destroying an instance moves another into its dense slot: both the moved
// one and later ones must still be animated.
TEST_F(RigInstanceTest, InstancesSurviveTheirNeighboursDestruction)
{
    RigInstance* first = f.Create(SKIN, 7);
    RigInstance* second = f.Create(SKIN, 7);
    f.Destroy(first);
    Update(f.m_Context, 0.5f);
    EXPECT_NEAR(GetPose(second)[1].m_Translation.getY(), 1.0f, 1e-5f);
    // Takes the room the first one left but starts from cursor 0, which is why it ends at 0.5
    // while the second, with 0.75 s played, is at 1.5.
    RigInstance* third = f.Create(SKIN, 7);
    Update(f.m_Context, 0.25f);
    EXPECT_NEAR(GetPose(second)[1].m_Translation.getY(), 1.5f, 1e-5f);
    EXPECT_NEAR(GetPose(third)[1].m_Translation.getY(), 0.5f, 1e-5f);
}
