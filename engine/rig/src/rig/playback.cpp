/*
 * Runs the two playback slots of a rig instance, where one holds the current animation and the
 * other the one it replaced, so that they can be blended. PlayAnimation switches slots and fills
 * the new one. UpdatePlayer then moves the slot's cursor, posts the keyframes it passed and
 * reports completion, and ApplyAnimation samples the tracks at that cursor into the pose, IK and
 * mesh values, so it has to come second. The cursor counts up from 0 in backward modes too:
 * m_Backwards mirrors it when a position is set, read or sampled.
 */
#include <math.h>

#include "rig/rig_private.h"

namespace wyRig
{
    using wyTransform::Transform;

    // A linear search, so the first of two entries with the same id wins. A null set and an
    // unknown id both give 0. The result points into the set, so the set must outlive a player
    // that holds it.
    static const RigAnimation* FindAnimation(const AnimationSet* animation_set, uint64 animation_id)
    {
        if (animation_set == 0)
            return 0;
        for (uint32 a = 0; a < animation_set->m_Animations.m_ArrayCount; ++a)
            if (animation_set->m_Animations[a].m_Id == animation_id)
                return &animation_set->m_Animations[a];
        return 0;
    }

    // D: the duration the cursor runs over, twice the animation's for a
    // single ping-pong (there and back).
    static float CursorDuration(const RigPlayer* player)
    {
        const float d = player->m_Animation->m_Duration;
        // With a duration of 2 the cursor of a single ping-pong runs to 4. A looping ping-pong
        // keeps 2, because it turns by flipping m_Backwards when it wraps.
        return player->m_Playback == RIG_PLAYBACK_ONCE_PINGPONG ? 2.0f * d : d;
    }

    Result PlayAnimation(RigInstance* instance, uint64 animation_id, RigPlayback playback, float blend_duration,
                         float offset, float playback_rate)
    {
        // Looked up before anything is written, so an unknown id leaves the running animation
        // untouched.
        const RigAnimation* animation = FindAnimation(instance->m_AnimationSet, animation_id);
        if (animation == 0)
            return RESULT_ANIMATION_NOT_FOUND;
        if (blend_duration > 0.0f)
        {
            // Animate advances this timer and uses timer / duration as the weight of the new slot.
            // It has to start at 0, and the test above keeps the divisor above 0.
            instance->m_BlendTimer = 0.0f;
            instance->m_BlendDuration = blend_duration;
            instance->m_Blending = 1;
        }
        else
        {
            // Has to come before the switch below, after which GetCurrentPlayer gives the other
            // slot.
            GetCurrentPlayer(instance)->m_Playing = false;
        }
        // Toggles between 0 and 1. The old slot keeps its animation and cursor, so a blend can go
        // on playing it while it fades out.
        instance->m_CurrentPlayer = 1 - instance->m_CurrentPlayer;
        RigPlayer* player = GetCurrentPlayer(instance);
        player->m_Animation = animation;
        player->m_AnimationId = animation_id;
        // Before the mode is stored: the cursor rules see the mode and
        // direction this slot kept from its previous animation.
        SetCursor(instance, offset, true);
        // The comparison is false for NaN as well, so a negative or NaN rate becomes 0 and the
        // cursor stands still.
        player->m_PlaybackRate = playback_rate > 0.0f ? playback_rate : 0.0f;
        player->m_Playing = true;
        player->m_Playback = playback;
        player->m_Backwards = playback == RIG_PLAYBACK_ONCE_BACKWARD || playback == RIG_PLAYBACK_LOOP_BACKWARD;
        return RESULT_OK;
    }

    Result CancelAnimation(RigInstance* instance)
    {
        // Stops the cursor only. m_Animation stays set, so ApplyAnimation goes on sampling the
        // position where it stopped, and no completed event is posted.
        GetCurrentPlayer(instance)->m_Playing = false;
        return RESULT_OK;
    }

    Result SetCursor(RigInstance* instance, float cursor, bool normalized)
    {
        RigPlayer* player = GetCurrentPlayer(instance);
        if (player->m_Animation == 0)
            return RESULT_OK;
        const float d = player->m_Animation->m_Duration;
        // A looping ping-pong starts again on its forward leg, so the position is stored
        // unmirrored.
        if (player->m_Playback == RIG_PLAYBACK_LOOP_PINGPONG)
            player->m_Backwards = false;
        // fmod by a zero duration is NaN, and a NaN cursor would reach the
        // sampling; an animation without length has one position.
        if (!(d > 0.0f) || !isfinite(cursor))
        {
            player->m_Cursor = 0.0f;
            return RESULT_OK;
        }
        float c = normalized ? cursor * d : cursor;
        // Positions beyond the duration wrap. With d = 2, 5 becomes 1, while 4 leaves a remainder
        // of 0 and becomes 2: a whole multiple means the end, not the start.
        if (fabsf(c) > d)
        {
            c = fmodf(c, d);
            if (fabsf(c) < 0.0001f)
                c = d;
        }
        // Negative positions count back from the end: with d = 2, -0.5 becomes 1.5.
        if (c < 0.0f)
            c = d - fmodf(fabsf(c), d);
        // The cursor is the distance travelled, so position 0.5 of a backward animation of length
        // 2 is stored as 1.5. GetCursor mirrors it back.
        player->m_Cursor = player->m_Backwards ? d - c : c;
        return RESULT_OK;
    }

    float GetCursor(RigInstance* instance, bool normalized)
    {
        RigPlayer* player = GetCurrentPlayer(instance);
        if (player->m_Animation == 0)
            return 0.0f;
        const float d = player->m_Animation->m_Duration;
        // Also keeps the normalized result below from dividing by zero.
        if (d == 0.0f)
            return 0.0f;
        float c = player->m_Cursor;
        // On the way back of a single ping-pong the cursor lies above d: with d = 2, a cursor of 3
        // is position 1.
        if (player->m_Playback == RIG_PLAYBACK_ONCE_PINGPONG && c > d)
            c = 2.0f * d - c;
        if (player->m_Backwards)
            c = d - c;
        return normalized ? c / d : c;
    }

    Result SetPlaybackRate(RigInstance* instance, float playback_rate)
    {
        // Clamped as in PlayAnimation, since UpdatePlayer has no test for a cursor that falls
        // below 0.
        GetCurrentPlayer(instance)->m_PlaybackRate = playback_rate > 0.0f ? playback_rate : 0.0f;
        return RESULT_OK;
    }

    float GetPlaybackRate(RigInstance* instance)
    {
        RigPlayer* player = GetCurrentPlayer(instance);
        return player->m_Animation ? player->m_PlaybackRate : 1.0f;
    }

    uint64 GetAnimation(RigInstance* instance)
    {
        RigPlayer* player = GetCurrentPlayer(instance);
        return player->m_Animation ? player->m_AnimationId : 0;
    }

    // Wraps a cursor at or past D back into [0, D); returns the number of
    // whole periods removed modulo 2 (the direction flips of a ping-pong).
    // One subtraction is the common case; a huge step divides instead, so a
    // tiny duration cannot make the loop run for ever.
    static bool WrapCursor(float* cursor, float duration)
    {
        // Callers have checked that the cursor has reached the duration, so the subtraction can't
        // go below 0.
        if (*cursor < 2.0f * duration)
        {
            *cursor -= duration;
            return true;
        }
        // Taken before the cursor is overwritten, and kept as a float because a huge quotient may
        // not fit an integer. With duration 0.5, a cursor of 1.75 holds 3 periods: 0.25 remains
        // and the odd count returns true.
        const float periods = floorf(*cursor / duration);
        *cursor = fmodf(*cursor, duration);
        return fmodf(periods, 2.0f) != 0.0f;
    }

    void UpdatePlayer(RigInstance* instance, RigPlayer* player, float dt, float blend_weight)
    {
        // A stopped player keeps its cursor and posts nothing, but ApplyAnimation can still sample
        // it.
        if (player->m_Animation == 0 || !player->m_Playing)
            return;
        const RigAnimation* animation = player->m_Animation;
        const float D = CursorDuration(player);
        // Both are kept from before the step, because the event spans below start at the old
        // cursor and may need the old direction.
        const float previous = player->m_Cursor;
        const bool previous_backwards = player->m_Backwards;
        // RIG_PLAYBACK_NONE holds the cursor where it is.
        if (player->m_Playback != RIG_PLAYBACK_NONE)
            player->m_Cursor += player->m_PlaybackRate * dt;
        if (!(D > 0.0f) || !isfinite(player->m_Cursor))
            player->m_Cursor = 0.0f;

        bool completed = false;
        switch (player->m_Playback)
        {
        case RIG_PLAYBACK_ONCE_FORWARD:
        case RIG_PLAYBACK_ONCE_BACKWARD:
        case RIG_PLAYBACK_ONCE_PINGPONG:
            if (D > 0.0f && player->m_Cursor >= D)
            {
                player->m_Cursor = D;
                completed = true;
            }
            break;
        case RIG_PLAYBACK_LOOP_FORWARD:
        case RIG_PLAYBACK_LOOP_BACKWARD:
            if (D > 0.0f && player->m_Cursor >= D)
                WrapCursor(&player->m_Cursor, D);
            break;
        case RIG_PLAYBACK_LOOP_PINGPONG:
            // Only an odd number of wraps changes the direction; after two the cursor is on a leg
            // of the same direction again. D > 0 is tested first because WrapCursor may divide by
            // it.
            if (D > 0.0f && player->m_Cursor >= D && WrapCursor(&player->m_Cursor, D))
                player->m_Backwards = !player->m_Backwards;
            break;
        default:
            break;
        }

        if (player->m_Cursor != previous && instance->m_EventCallback)
        {
            const float p = previous;
            // PostEventsInterval leaves out the end of its span. On completion the cursor sits
            // exactly at D, and adding a positive dt moves the end past it, so a key at D is
            // posted too.
            const float n = player->m_Cursor + (completed ? dt : 0.0f);
            if (n >= p)
            {
                const float half = D * 0.5f;
                // A single ping-pong is split at the turn. With half = 2, p = 1.5 and n = 2.5, it
                // posts [1.5, 2) forward and [2, 2.5) mirrored, so a key at 1.75 is met twice, the
                // second time at 4 - 1.75 = 2.25.
                if (player->m_Playback == RIG_PLAYBACK_ONCE_PINGPONG && n > half)
                {
                    if (p < half)
                        PostEventsInterval(instance, animation, p, half, D, false, blend_weight);
                    PostEventsInterval(instance, animation, p > half ? p : half, n, D, true, blend_weight);
                }
                else
                {
                    PostEventsInterval(instance, animation, p, n, D, player->m_Backwards, blend_weight);
                }
            }
            else
            {
                // A new cursor below the old one has wrapped. A looping ping-pong flipped its
                // direction at that wrap, so the part before it ran opposite to the present one.
                const bool before = player->m_Playback == RIG_PLAYBACK_LOOP_PINGPONG ? !player->m_Backwards
                                                                                     : previous_backwards;
                // With D = 2, a step from 1.9 to 0.1 posts [1.9, 2) and then [0, 0.1).
                PostEventsInterval(instance, animation, p, D, D, before, blend_weight);
                PostEventsInterval(instance, animation, 0.0f, n, D, player->m_Backwards, blend_weight);
            }
        }

        if (completed)
        {
            // Cleared before the callback, so an animation started from inside it isn't stopped
            // again afterwards.
            player->m_Playing = false;
            // A player that is fading out finishes silently. The callback is tested again because
            // a keyframe callback above may have cleared it, as destroying the instance does.
            if (player == GetCurrentPlayer(instance) && instance->m_EventCallback)
            {
                // Lives on the stack, so the callback must copy what it wants to keep.
                RigCompletedEventData data;
                data.m_AnimationId = player->m_AnimationId;
                data.m_Playback = (uint32)player->m_Playback;
                instance->m_EventCallback(RIG_EVENT_TYPE_COMPLETED, &data, instance->m_EventCBUserData1,
                                          instance->m_EventCBUserData2);
            }
        }
    }

    // Samples i and i + 1 of a track holding `width` values per sample, both
    // clamped to its last sample: content whose lists are shorter than its
    // duration says still reads inside them.
    static inline bool SamplePair(uint32 value_count, uint32 width, uint32 i, uint32* i0, uint32* i1)
    {
        // 12 values of width 4 are 3 samples: i = 1 gives offsets 4 and 8, and i = 2 or more gives
        // 8 twice. With no full sample the outputs stay unset, so callers must test the result
        // before using them.
        const uint32 samples = value_count / width;
        if (samples == 0)
            return false;
        *i0 = (i < samples ? i : samples - 1) * width;
        *i1 = (i + 1 < samples ? i + 1 : samples - 1) * width;
        return true;
    }

    static inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }

    // Moves each blended value from what the arrays hold toward the sample by blend_weight: 1
    // replaces it, 0.25 goes a quarter of the way. Animate mixes two players by calling this
    // twice, and has to reset the pose and IK values beforehand.
    void ApplyAnimation(RigPlayer* player, wyArray<Transform>& pose, const wyArray<uint32>& track_idx_to_pose,
                        wyArray<IKAnimation>& ik_animation, wyArray<MeshProperties>& mesh_properties,
                        float blend_weight, uint64 mesh_id, bool draw_order)
    {
        const RigAnimation* animation = player->m_Animation;
        if (animation == 0)
            return;
        const float D = CursorDuration(player);
        float t = player->m_Cursor;
        if (player->m_Backwards)
            t = D - t;
        // Folds the way back onto the animation: with a duration of 2, D is 4 and a cursor of 3
        // samples time 1.
        if (player->m_Playback == RIG_PLAYBACK_ONCE_PINGPONG && t > D * 0.5f)
            t = D - t;
        float s = t * animation->m_SampleRate;
        // Integer conversion of a negative, huge or NaN value is undefined.
        if (!(s >= 0.0f))
            s = 0.0f;
        if (s > 4194304.0f)
            s = 4194304.0f;
        // i and a serve the interpolated tracks, r the ones that take the nearest sample. At t =
        // 0.75 and 30 samples per unit of time, s is 22.5, so i = 22, a = 0.5 and r = 23.
        const uint32 i = (uint32)s;
        const float a = s - (float)i;
        const uint32 r = (uint32)(s + 0.5f);
        const float w = blend_weight;

        for (uint32 k = 0; k < animation->m_Tracks.m_ArrayCount; ++k)
        {
            const wyRigWBX::AnimationTrack& track = animation->m_Tracks[k];
            if (track.m_BoneIndex >= track_idx_to_pose.Size())
                continue;
            // Tracks name bones by their own index, and the map turns it into a pose index. A
            // track that falls outside the map or the pose is skipped, so an empty map leaves the
            // pose as it was.
            const uint32 b = track_idx_to_pose[track.m_BoneIndex];
            if (b >= pose.Size())
                continue;
            Transform& transform = pose[b];
            uint32 i0, i1;
            if (SamplePair(track.m_Positions.m_ArrayCount, 3, i, &i0, &i1))
            {
                const float* v = track.m_Positions.m_Data;
                const Vector3 sampled(Lerp(v[i0], v[i1], a), Lerp(v[i0 + 1], v[i1 + 1], a), Lerp(v[i0 + 2], v[i1 + 2], a));
                transform.m_Translation += (sampled - transform.m_Translation) * w;
            }
            if (SamplePair(track.m_Rotations.m_ArrayCount, 4, i, &i0, &i1))
            {
                const float* v = track.m_Rotations.m_Data;
                // Mixing the components one by one can leave the quaternion shorter than unit
                // length. Animate normalizes the result while a blend is running.
                const Quat sampled(Lerp(v[i0], v[i1], a), Lerp(v[i0 + 1], v[i1 + 1], a), Lerp(v[i0 + 2], v[i1 + 2], a),
                                   Lerp(v[i0 + 3], v[i1 + 3], a));
                transform.m_Rotation += (sampled - transform.m_Rotation) * w;
            }
            if (SamplePair(track.m_Scale.m_ArrayCount, 3, i, &i0, &i1))
            {
                const float* v = track.m_Scale.m_Data;
                const Vector3 sampled(Lerp(v[i0], v[i1], a), Lerp(v[i0 + 1], v[i1 + 1], a), Lerp(v[i0 + 2], v[i1 + 2], a));
                transform.m_Scale += (sampled - transform.m_Scale) * w;
            }
        }

        for (uint32 k = 0; k < animation->m_IkTracks.m_ArrayCount; ++k)
        {
            const wyRigWBX::IKAnimationTrack& track = animation->m_IkTracks[k];
            if (track.m_IkIndex >= ik_animation.Size())
                continue;
            IKAnimation& ik = ik_animation[track.m_IkIndex];
            uint32 i0, i1;
            if (SamplePair(track.m_Mix.m_ArrayCount, 1, i, &i0, &i1))
                ik.m_Mix += (Lerp(track.m_Mix.m_Data[i0], track.m_Mix.m_Data[i1], a) - ik.m_Mix) * w;
            // A flag can't be mixed, so it is taken only at a weight of at least one half, and
            // from the earlier sample rather than an interpolated one.
            if (w >= 0.5f && SamplePair(track.m_Positive.m_ArrayCount, 1, i, &i0, &i1))
                ik.m_Positive = track.m_Positive.m_Data[i0];
        }

        for (uint32 k = 0; k < animation->m_MeshTracks.m_ArrayCount; ++k)
        {
            const wyRigWBX::MeshAnimationTrack& track = animation->m_MeshTracks[k];
            // One animation may carry tracks for several meshes; those for another mesh id don't
            // apply to the properties passed in.
            if (track.m_MeshId != mesh_id || track.m_MeshIndex >= mesh_properties.Size())
                continue;
            MeshProperties& properties = mesh_properties[track.m_MeshIndex];
            uint32 i0, i1;
            if (SamplePair(track.m_Colors.m_ArrayCount, 4, i, &i0, &i1))
            {
                const float* v = track.m_Colors.m_Data;
                for (uint32 c = 0; c < 4; ++c)
                    properties.m_Color[c] += (Lerp(v[i0 + c], v[i1 + c], a) - properties.m_Color[c]) * w;
            }
            // Takes the nearest sample. Past the end of the list the property is left alone, where
            // SamplePair would repeat the last sample.
            if (w >= 0.5f && r < track.m_Visible.m_ArrayCount)
                properties.m_Visible = track.m_Visible.m_Data[r];
            // Added rather than assigned, so during a blend Animate sets draw_order for just one
            // of the two players. The sum is modulo 2^32, so an offset of -1 takes an order of 5
            // to 4.
            if (draw_order && r < track.m_OrderOffset.m_ArrayCount)
                properties.m_Order += (uint32)track.m_OrderOffset.m_Data[r];
        }
    }
}
