/*
 * Turns the players of each rig instance into a finished pose on every Update. Animate resets the
 * pose, advances and samples one or two players, adds the bind pose and lets SolveIK overwrite the
 * rotations of constrained bones. The pose holds transforms relative to the parent bone, and
 * GetPoseTransform walks up the parents where a position in the space of the whole rig is needed.
 * Callbacks run in the middle of this and may create or destroy instances, so m_Updating puts off
 * each free until the loops are over, and Animate checks m_Destroyed after each player update.
 */
#include <math.h>

#include <wylib/profile.h>
#include <wylib/trig_lookup.h>

#include "rig/rig_private.h"

namespace wyRig
{
    using wyTransform::Transform;

    // The span includes its start but not its end, so a key on the border of two successive spans
    // is posted once. Backwards mirrors the keys into cursor time: with duration 2, a key at 1.5
    // is met at 0.5. Keys go out track by track, not sorted by time across tracks.
    void PostEventsInterval(RigInstance* instance, const RigAnimation* animation, float start, float end,
                            float duration, bool backwards, float blend_weight)
    {
        for (uint32 e = 0; e < animation->m_EventTracks.m_ArrayCount; ++e)
        {
            const wyRigWBX::EventTrack& track = animation->m_EventTracks[e];
            for (uint32 k = 0; k < track.m_Keys.m_ArrayCount; ++k)
            {
                const wyRigWBX::EventKey& key = track.m_Keys[k];
                const float h = backwards ? duration - key.m_T : key.m_T;
                // Read per key: a callback may clear it or destroy the instance.
                if (start <= h && h < end && instance->m_EventCallback)
                {
                    RigKeyframeEventData data;
                    data.m_EventId = track.m_EventId;
                    data.m_AnimationId = animation->m_Id;
                    // The key's own time, not the mirrored h.
                    data.m_T = key.m_T;
                    data.m_BlendWeight = blend_weight;
                    data.m_Integer = key.m_Integer;
                    data.m_Float = key.m_Float;
                    data.m_String = key.m_String;
                    instance->m_EventCallback(RIG_EVENT_TYPE_KEYFRAME, &data, instance->m_EventCBUserData1,
                                              instance->m_EventCBUserData2);
                }
            }
        }
    }

    // The parent of a bone, or INVALID_BONE_PARENT: bone 0 is the root
    // whatever its field says, and only earlier bones count as parents, so
    // every walk toward the root ends.
    static inline uint32 ParentOf(const wyArray<RigBone>& bind_pose, uint32 bone)
    {
        if (bone == 0)
            return INVALID_BONE_PARENT;
        const uint32 parent = bind_pose[bone].m_Parent;
        return parent < bone ? parent : INVALID_BONE_PARENT;
    }

    // Carries a transform given in the space of the bone's parent up through the ancestors to the
    // root. Pass pose[bone] as local to get the bone itself. Both arrays are indexed by the same
    // bone, so they must match in size, which Update checks before it animates.
    Transform GetPoseTransform(const wyArray<RigBone>& bind_pose, const wyArray<Transform>& pose, Transform local,
                               uint32 bone)
    {
        for (uint32 q = ParentOf(bind_pose, bone); q != INVALID_BONE_PARENT; q = ParentOf(bind_pose, q))
            local = wyTransform::Mul(pose[q], local);
        return local;
    }

    static float BindAngle(const Quat& rotation)
    {
        const float s = rotation.getX() * rotation.getW() + rotation.getY() * rotation.getZ();
        // asinf accepts only [-1, 1], and rounding can push 2 * s past that. Beyond 0.4999 on
        // either side the angle is fixed at a quarter turn.
        if (s > 0.4999f)
            return 1.57079632679f;
        if (s < -0.4999f)
            return -1.57079632679f;
        return asinf(2.0f * s);
    }

    static inline Quat RotationZ(float angle)
    {
        // A unit quaternion holds the sine and cosine of half its angle.
        const float half = angle * 0.5f;
        return Quat(0.0f, 0.0f, wyTrigLookup::Sin(half), wyTrigLookup::Cos(half));
    }

    // Takes the constraints in skeleton order. Each one computes its positions from the pose anew
    // and so builds on the rotations written by those before it. Only x and y of the target count.
    static void SolveIK(RigInstance* instance)
    {
        const Skeleton* skeleton = instance->m_Skeleton;
        const wyArray<RigBone>& bind_pose = *instance->m_BindPose;
        wyArray<Transform>& pose = instance->m_Pose;
        const uint32 bone_count = pose.Size();
        const uint32 count = skeleton->m_Iks.m_ArrayCount;
        for (uint32 k = 0; k < count && k < instance->m_IKTargets.Size(); ++k)
        {
            const wyRigWBX::IK& ik = skeleton->m_Iks[k];
            const uint32 p = ik.m_Parent, c = ik.m_Child, t = ik.m_Target;
            // A constraint that names a bone outside the pose is skipped whole, its target
            // callback included.
            if (p >= bone_count || c >= bone_count || t >= bone_count)
                continue;

            // The rotation of p is relative to its parent g, so the joint and the target are
            // brought into the space of g. Without a parent they are already in the right space.
            const uint32 g = ParentOf(bind_pose, p);
            Transform space;
            if (g != INVALID_BONE_PARENT)
            {
                space = GetPoseTransform(bind_pose, pose, pose[g], g);
                const Vector3& scale = space.m_Scale;
                // InvApply has to undo this scale, and a scale of 0 can't be undone.
                if (scale.getX() == 0.0f || scale.getY() == 0.0f || scale.getZ() == 0.0f)
                    continue;
            }
            Point3 P(GetPoseTransform(bind_pose, pose, pose[p], p).m_Translation);
            Point3 T(GetPoseTransform(bind_pose, pose, pose[t], t).m_Translation);
            if (g != INVALID_BONE_PARENT)
            {
                P = wyTransform::InvApply(space, P);
                T = wyTransform::InvApply(space, T);
            }

            IKTarget& target = instance->m_IKTargets[k];
            if (target.m_Mix != 0.0f)
            {
                // A mix without a callback is reset, so later updates follow the target bone
                // without coming here.
                if (target.m_Callback == 0)
                {
                    target.m_Mix = 0.0f;
                    target.m_CallbackHash = 0;
                }
                else
                {
                    // The callback's point is in the space of the whole rig, like T before its
                    // conversion, so it needs the same InvApply. A mix of 0.25 moves T a quarter
                    // of the way: from x = 2 toward x = 6 gives 3.
                    Point3 U(target.m_Callback(&target));
                    if (g != INVALID_BONE_PARENT)
                        U = wyTransform::InvApply(space, U);
                    // The callback may change the mix: read it afterwards.
                    T = target.m_Mix == 1.0f ? U : T + (U - T) * target.m_Mix;
                }
            }

            // Tested after the callback, which therefore runs even when the animated mix is 0. The
            // pose then stays as the tracks left it.
            const float m = instance->m_IKAnimation[k].m_Mix;
            if (m == 0.0f)
                continue;
            const float dx = T.getX() - P.getX();
            const float dy = T.getY() - P.getY();
            const float beta_p = BindAngle(bind_pose[p].m_LocalTransform.m_Rotation);
            // Parent and child being the same bone means a constraint of one bone: it is turned
            // from its bind angle toward the target by the share m.
            if (c == p)
            {
                pose[p].m_Rotation = RotationZ(beta_p + m * (atan2f(dy, dx) - beta_p));
                continue;
            }
            // The two links come from the bind pose, not the animated one: l1 is the distance
            // between the joints, phi its direction and l2 the length of the child.
            const Vector3& child_offset = bind_pose[c].m_LocalTransform.m_Translation;
            const float cx = child_offset.getX(), cy = child_offset.getY();
            const float l1 = sqrtf(cx * cx + cy * cy);
            const float phi = atan2f(cy, cx);
            const float l2 = bind_pose[c].m_Length;
            const float beta_c = BindAngle(bind_pose[c].m_LocalTransform.m_Rotation);
            const float denominator = 2.0f * l1 * l2;
            // With a link of almost no length there is no triangle to solve and the division would
            // blow up, so only the child is turned.
            if (denominator >= 0.0001f)
            {
                // Law of cosines: q is the cosine of the bend at the child. With both links 1 and
                // the target at (1, 1), q is (2 - 1 - 1) / 2 = 0, a right angle.
                float q = (dx * dx + dy * dy - l1 * l1 - l2 * l2) / denominator;
                // A target out of reach gives more than 1 and stretches the chain straight; one
                // too close gives less than -1 and folds it. acosf would return NaN for either.
                q = q < -1.0f ? -1.0f : (q > 1.0f ? 1.0f : q);
                // NaN fails both comparisons above and comes through the clamp, so it is caught
                // separately.
                if (q != q)
                    q = 1.0f;
                float theta2 = acosf(q);
                // The same point can be reached with the joint bent to either side; the sign of
                // theta2 chooses which.
                if (!instance->m_IKAnimation[k].m_Positive)
                    theta2 = -theta2;
                // (a, b) is where the chain ends when its first link lies along x, and theta1
                // turns that point into the direction of the target. In the example above a = b =
                // 1 and theta1 = 0: one link along x, the next straight up to (1, 1).
                const float a = l1 + q * l2;
                const float b = l2 * sinf(theta2);
                const float theta1 = atan2f(dy * a - dx * b, dx * a + dy * b);
                pose[p].m_Rotation = RotationZ(m * (theta1 - phi - beta_p));
                pose[c].m_Rotation = RotationZ(m * (theta2 + phi - beta_c));
            }
            else
            {
                pose[c].m_Rotation = RotationZ(beta_c + m * (atan2f(dy, dx) - beta_p - beta_c));
            }
        }
    }

    // The order of the steps matters: the players blend into a reset pose, the bind pose is added
    // to their result, and IK needs the finished local transforms.
    static void Animate(RigInstance* instance, float dt)
    {
        const Skeleton* skeleton = instance->m_Skeleton;
        wyArray<Transform>& pose = instance->m_Pose;
        const uint32 bone_count = pose.Size();
        // ApplyAnimation starts from what the pose holds, so without this reset the finished pose
        // of the last update would be mixed in again.
        for (uint32 b = 0; b < bone_count; ++b)
            pose[b] = Transform();
        const uint32 ik_count = instance->m_IKAnimation.Size();
        for (uint32 k = 0; k < ik_count; ++k)
        {
            // Reloaded for the same reason: a constraint without a track keeps the skeleton's
            // values.
            instance->m_IKAnimation[k].m_Mix = skeleton->m_Iks[k].m_Mix;
            instance->m_IKAnimation[k].m_Positive = skeleton->m_Iks[k].m_Positive;
        }

        // An instance without a map gets an empty one, with which ApplyAnimation skips each bone
        // track.
        static const wyArray<uint32> no_map;
        const wyArray<uint32>& track_map = instance->m_TrackIdxToPose ? *instance->m_TrackIdxToPose : no_map;
        if (instance->m_Blending)
        {
            // Advanced before the weights are computed. On reaching the duration the blend ends in
            // this same update, so the branch with two players sees a weight below 1.
            instance->m_BlendTimer += dt;
            if (instance->m_BlendTimer >= instance->m_BlendDuration)
            {
                instance->m_Blending = 0;
                GetSecondaryPlayer(instance)->m_Playing = false;
            }
        }
        if (!instance->m_Blending)
        {
            RigPlayer* player = GetCurrentPlayer(instance);
            UpdatePlayer(instance, player, dt, 1.0f);
            // A callback may have destroyed the instance. Its memory stays until the end of
            // Update, but there is no use in posing it.
            if (instance->m_Destroyed)
                return;
            ApplyAnimation(player, pose, track_map, instance->m_IKAnimation, instance->m_MeshProperties, 1.0f,
                           instance->m_MeshId, true);
        }
        else
        {
            // The current player fades in: 0.25 into a blend of length 1 it weighs 0.25 and the
            // other 0.75.
            const float f = instance->m_BlendTimer / instance->m_BlendDuration;
            const uint32 current = instance->m_CurrentPlayer;
            float weights[2];
            weights[current] = f;
            weights[1 - current] = 1.0f - f;
            UpdatePlayer(instance, &instance->m_Players[0], dt, weights[0]);
            if (instance->m_Destroyed)
                return;
            UpdatePlayer(instance, &instance->m_Players[1], dt, weights[1]);
            if (instance->m_Destroyed)
                return;
            // Player 0's pose moved toward player 1's by player 1's weight;
            // draw order follows whichever player weighs more.
            for (uint32 p = 0; p < 2; ++p)
            {
                // True for exactly one of the two players, so order offsets aren't added twice.
                const bool draw_order = (p == current) ? f >= 0.5f : f < 0.5f;
                ApplyAnimation(&instance->m_Players[p], pose, track_map, instance->m_IKAnimation,
                               instance->m_MeshProperties, p == 0 ? 1.0f : weights[1], instance->m_MeshId, draw_order);
            }
        }

        // Tracks hold changes relative to the bind pose.
        const wyArray<RigBone>& bind_pose = *instance->m_BindPose;
        const bool blending = instance->m_Blending;
        for (uint32 b = 0; b < bone_count && b < bind_pose.Size(); ++b)
        {
            Transform& transform = pose[b];
            const Transform& bind = bind_pose[b].m_LocalTransform;
            // Weighted sums of quaternions lose their unit length. One near zero has no usable
            // direction and is left as it is.
            if (blending && norm(transform.m_Rotation) > 0.001f)
                transform.m_Rotation = normalize(transform.m_Rotation);
            // Translations add up, scales multiply, and the sampled rotation is applied inside the
            // bone's bind orientation.
            transform.m_Translation += bind.m_Translation;
            transform.m_Rotation = bind.m_Rotation * transform.m_Rotation;
            transform.m_Scale = mulPerElem(transform.m_Scale, bind.m_Scale);
        }

        if (ik_count > 0)
        {
            WY_PROFILE("Rig", "IK");
            SolveIK(instance);
        }
    }

    // Works in three passes over all instances. Pose callbacks come last, so a callback that looks
    // at another instance finds its pose already updated.
    Result Update(RigContext* context, float dt)
    {
        WY_PROFILE("Rig", "Update");
        wyArray<RigInstance*>& instances = context->m_Instances.GetRawObjects();
        // Instances made by callbacks join at the end of the array and wait
        // for the next Update; destroyed ones (disabled, without callbacks)
        // keep their places until the end.
        const uint32 count = instances.Size();
        // While this is set, InstanceDestroy only marks an instance, so the pointers in the array
        // stay valid and in place.
        context->m_Updating = true;
        for (uint32 i = 0; i < count; ++i)
            UpdateMeshProperties(instances[i]);
        {
            WY_PROFILE("Rig", "Animate");
            for (uint32 i = 0; i < count; ++i)
            {
                RigInstance* instance = instances[i];
                // A pose needs a skeleton and a bind pose that matches it.
                if (instance->m_Enabled && instance->m_Pose.Size() > 0 && instance->m_BindPose &&
                    instance->m_BindPose->Size() == instance->m_Pose.Size())
                    Animate(instance, dt);
            }
        }
        for (uint32 i = 0; i < count; ++i)
        {
            RigInstance* instance = instances[i];
            // Disabled instances get this call too, with the pose they had before. Destroyed ones
            // don't, as their callback has been cleared.
            if (instance->m_Pose.Size() > 0 && instance->m_PoseCallback)
                instance->m_PoseCallback(instance->m_PoseCBUserData1, instance->m_PoseCBUserData2);
        }
        context->m_Updating = false;
        // Has to wait until here, because a free moves another instance into the gap.
        FreeDestroyedInstances(context);
        return RESULT_OK;
    }
}
