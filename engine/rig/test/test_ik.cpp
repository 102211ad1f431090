/*
 * Drives inverse kinematics through Update and reads the result back from the bone poses. A test
 * describes a short bone chain and its constraint, builds the fixture, creates an instance and
 * then, where the caller steers, fills in the IKTarget that GetIKTarget returns. The order
 * matters: the bones, constraints and meshes go in before Build, the instance comes after it, and
 * the target must be set before the Update that is to use it. Targets are compared with bone tips
 * carried up to the space of the whole skeleton, so a chain under a moved root is held to the same
 * standard as one at the origin.
 */
#include "rig_fixture.h"

using namespace rigtest;

namespace
{
    // The position lives in the target itself, so a test moves the goal by writing m_Position
    // before the next Update.
    Vector3 TargetPosition(IKTarget* target)
    {
        return target->m_Position;
    }

    const uint64 IK_ID = 9;

    // The tip of a bone: its length along its own x axis.
    Point3 Tip(RigInstance* instance, const wyArray<RigBone>& bind_pose, uint32 bone)
    {
        // A pose entry is relative to its parent, so it has to be carried up the chain before its
        // tip can be compared with a target.
        const Transform t = GetPoseTransform(bind_pose, GetPose(instance), GetPose(instance)[bone], bone);
        return wyTransform::Apply(t, Point3(bind_pose[bone].m_Length, 0.0f, 0.0f));
    }

    Point3 Origin(RigInstance* instance, const wyArray<RigBone>& bind_pose, uint32 bone)
    {
        return Point3(GetPoseTransform(bind_pose, GetPose(instance), GetPose(instance)[bone], bone).m_Translation);
    }

    float AngleZ(const Quat& q)
    {
        // A turn by a about z has z = sin(a/2) and w = cos(a/2), so twice the arctangent gives a
        // back. This holds only for turns about z. The result spans two full turns: q and -q are
        // the same rotation but give angles a full turn apart.
        return 2.0f * atan2f(q.getZ(), q.getW());
    }
}

// Two unit bones (a root and a child one unit along x), or the same chain
// hanging under a turned and moved root so that IK works in that root's space.
TEST(RigIK, ReachableTargetIsMetByTheTipForBothBendSigns)
{
    struct Case { const char* name; bool nested; bool positive; Vector3 target; float child_turn; };
    // The targets are 1 to 1.54 units from where their chain starts, inside the reach of two unit
    // bones. "Bound bent" starts with the child turned 0.6 to the left but asks for a right bend,
    // so the sign must come from the constraint and not from the bind pose.
    const Case cases[] = {
        {"root chain, positive", false, true, Vector3(1.2f, 0.9f, 0.0f), 0.0f},
        {"root chain, negative", false, false, Vector3(1.2f, 0.9f, 0.0f), 0.0f},
        {"root chain, behind", false, true, Vector3(-0.8f, -1.1f, 0.0f), 0.0f},
        {"bound bent", false, false, Vector3(0.3f, 1.5f, 0.0f), 0.6f},
        {"nested, positive", true, true, Vector3(3.6f, 2.5f, 0.0f), 0.0f},
        {"nested, negative", true, false, Vector3(2.4f, 2.3f, 0.0f), 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigFixture f;
        const Quat child_rotation = Quat::rotationZ(c.child_turn);
        if (c.nested)
        {
            // The root's quarter turn carries the offset (0.5, 0) to (0, 0.5), so the chain starts
            // at (3, 1.5). The first nested target is then (0.6, 1) away, about 1.17 units.
            f.SetBones({MakeBone(0xFFFF, 1, Vector3(3.0f, 1.0f, 0.0f), Quat::rotationZ(1.5707963f)),
                        MakeBone(0, 2, Vector3(0.5f, 0.0f, 0.0f), Quat::identity(), Vector3(1.0f), true, 1.0f),
                        MakeBone(1, 3, Vector3(1.0f, 0.0f, 0.0f), child_rotation, Vector3(1.0f), true, 1.0f)});
            f.SetIKs({MakeIK(IK_ID, 1, 2, 2, c.positive)});
        }
        else
        {
            f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f), Quat::identity(), Vector3(1.0f), true, 1.0f),
                        MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f), child_rotation, Vector3(1.0f), true, 1.0f)});
            f.SetIKs({MakeIK(IK_ID, 0, 1, 1, c.positive)});
        }
        f.SetMeshes({});
        f.Build();
        RigInstance* instance = f.Create();
        IKTarget* target = GetIKTarget(instance, IK_ID);
        // A new target has mix 0, which would leave the target bone in charge.
        target->m_Mix = 1.0f;
        target->m_Callback = TargetPosition;
        target->m_Position = c.target;
        Update(f.m_Context, 0.016f);
        const uint32 child = c.nested ? 2 : 1;
        const Point3 tip = Tip(instance, f.m_BindPose, child);
        ExpectNear(Vector3(tip), c.target, 3e-3f);
        // The bend sign picks the elbow: the child turns left or right.
        const float bend = AngleZ(GetPose(instance)[child].m_Rotation);
        // Both elbows put the tip on the same point, so the tip check can't tell them apart. For a
        // target 1.5 away the child turns by acos((2.25 - 2) / 2), about 1.45 either way.
        EXPECT_EQ(bend > 0.0f, c.positive);
    }
}

TEST(RigIK, TargetsOutOfReachStretchOrFoldTheChain)
{
    RigFixture f;
    // Lengths 1 and 0.5 let the tip reach distances from 0.5 to 1.5.
    f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f), Quat::identity(), Vector3(1.0f), true, 1.0f),
                MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f), Quat::identity(), Vector3(1.0f), true, 0.5f)});
    f.SetIKs({MakeIK(IK_ID, 0, 1, 1, true)});
    f.SetMeshes({});
    f.Build();
    RigInstance* instance = f.Create();
    IKTarget* target = GetIKTarget(instance, IK_ID);
    target->m_Mix = 1.0f;
    target->m_Callback = TargetPosition;

    // Too far: straight, pointing at the target.
    target->m_Position = Vector3(5.0f, 5.0f, 0.0f);
    Update(f.m_Context, 0.016f);
    EXPECT_NEAR(AngleZ(GetPose(instance)[0].m_Rotation), 0.7853982f, 2e-3f);
    EXPECT_NEAR(AngleZ(GetPose(instance)[1].m_Rotation), 0.0f, 2e-3f);

    // Too near (closer than 1 - 0.5): folded back, a half turn.
    target->m_Position = Vector3(0.1f, 0.0f, 0.0f);
    Update(f.m_Context, 0.016f);
    // A half turn has z = 1 or z = -1 depending on the quaternion's sign, and both are the same
    // rotation, hence the absolute value.
    EXPECT_NEAR(fabsf(GetPose(instance)[1].m_Rotation.getZ()), 1.0f, 2e-3f);
}

TEST(RigIK, OneBoneTurnsTowardTheTarget)
{
    RigFixture f;
    f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f), Quat::identity(), Vector3(1.0f), true, 1.0f),
                MakeBone(0, 2, Vector3(0.0f, 3.0f, 0.0f))});
    // The target bone sits straight above the constrained bone.
    f.SetIKs({MakeIK(IK_ID, 0, 0, 1)});
    f.SetMeshes({});
    f.Build();
    RigInstance* instance = f.Create();
    Update(f.m_Context, 0.016f);
    const Quat& q = GetPose(instance)[0].m_Rotation;
    EXPECT_NEAR(q.getZ(), 0.70710678f, 3e-4f);
    EXPECT_NEAR(q.getW(), 0.70710678f, 3e-4f);
}

TEST(RigIK, ZeroMixAndMissingCallbackLeaveThePoseToTheTargetBone)
{
    struct Case { const char* name; float constraint_mix; bool callback; float expected_angle; };
    // The caller's target lies straight below the bone and the target bone straight above, so the
    // sign of the angle shows which of them won, and 0 shows that neither did.
    const Case cases[] = {
        {"mix 0", 0.0f, true, 0.0f},
        // Without a callback the caller's target is dropped: the target bone
        // (straight above) wins.
        {"no callback", 1.0f, false, 1.5707963f},
        {"callback", 1.0f, true, -1.5707963f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigFixture f;
        f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f), Quat::identity(), Vector3(1.0f), true, 1.0f),
                    MakeBone(0, 2, Vector3(0.0f, 3.0f, 0.0f))});
        f.SetIKs({MakeIK(IK_ID, 0, 0, 1, true, c.constraint_mix)});
        f.SetMeshes({});
        f.Build();
        RigInstance* instance = f.Create();
        IKTarget* target = GetIKTarget(instance, IK_ID);
        target->m_Mix = 1.0f;
        // A nonzero marker, so that the zero expected below proves Update cleared it.
        target->m_CallbackHash = 77;
        target->m_Callback = c.callback ? TargetPosition : 0;
        target->m_Position = Vector3(0.0f, -2.0f, 0.0f);
        Update(f.m_Context, 0.016f);
        EXPECT_NEAR(AngleZ(GetPose(instance)[0].m_Rotation), c.expected_angle, 2e-3f);
        if (!c.callback)
        {
            EXPECT_EQ(target->m_Mix, 0.0f);
            EXPECT_EQ(target->m_CallbackHash, 0u);
        }
    }
}

// Bone 0 naming a parent (itself, or a later bone) is still the root: the
// walk toward the root and the IK space end there.
TEST(RigIK, RootNamingAParentStaysTheRoot)
{
    // Parent 1 would make a loop with the child, and 7 is past the end of a list of two bones. A
    // walk that followed them would not end, or would read outside the list.
    const uint32 parents[] = {0, 1, 7};
    for (uint32 parent : parents)
    {
        RigFixture f;
        f.SetBones({MakeBone(parent, 1, Vector3(0.0f), Quat::identity(), Vector3(1.0f), true, 1.0f),
                    MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f), Quat::identity(), Vector3(1.0f), true, 1.0f)});
        f.SetIKs({MakeIK(IK_ID, 0, 1, 1)});
        f.SetMeshes({});
        f.Build();
        RigInstance* instance = f.Create();
        IKTarget* target = GetIKTarget(instance, IK_ID);
        target->m_Mix = 1.0f;
        target->m_Callback = TargetPosition;
        target->m_Position = Vector3(1.0f, 1.0f, 0.0f);
        Update(f.m_Context, 0.016f);
        ExpectNear(Vector3(Tip(instance, f.m_BindPose, 1)), Vector3(1.0f, 1.0f, 0.0f), 3e-3f);
        // No tolerance: the root may turn to reach the target, but its origin must not move at
        // all.
        ExpectNear(Vector3(Origin(instance, f.m_BindPose, 0)), Vector3(0.0f), 0.0f);
    }
}
