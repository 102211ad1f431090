// Property animations of nodes and flipbook playback over a node's cursor.
//
// Callbacks run from here may start, cancel and delete animations and nodes,
// so nothing keeps a pointer into m_Animations across a call: records are
// looked up by index again, and what a callback or curve release needs is
// copied out of the record (and cleared in it) before the call.
#include <math.h>
#include <string.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/versioned_handle.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // Marks a property description that covers all four lanes of a vector. Other descriptions
    // carry a lane number from 0 to 3, so this value has to stay outside that range.
    static const uint8 WHOLE_VECTOR = 255;

    // Indexed directly by Property, so the names must stay in the order of the enum values. The
    // strings are hashed to find the property description; changing one changes which property is
    // found.
    static const char* const g_PropTable[] = {"position", "rotation", "scale", "color",
                                              "size",     "outline",  "shadow", "slice9"};

    // For log messages: a hash whose text cannot be recovered still gives a printable string, so
    // the result can go straight into a %s.
    static const char* NameOf(uint64 hash)
    {
        const char* name = wyHashReverse64(hash, 0);
        return name ? name : "<unknown>";
    }

    // Two curves count as one when every compared field matches, the release callback included. A
    // record whose release_callback was cleared by TakeHoldings therefore no longer matches the
    // curve it handed over, and CurveHeld does not count it as a holder.
    static bool SameCurve(const wyEasing::Curve& a, const wyEasing::Curve& b)
    {
        return a.type == b.type && a.vector == b.vector && a.release_callback == b.release_callback &&
               a.userdata1 == b.userdata1 && a.userdata2 == b.userdata2;
    }

    // A whole-vector animation hands one curve to four records: it is
    // released when the last of them lets go.
    static bool CurveHeld(Scene* scene, const wyEasing::Curve& curve)
    {
        for (uint32 i = 0; i < scene->m_Animations.Size(); ++i)
        {
            if (SameCurve(scene->m_Animations[i].m_Easing, curve))
                return true;
        }
        return false;
    }

    // The completion callback runs first and is told false, meaning the run did not finish. The
    // curve is checked afterwards because that callback may have started an animation with the
    // same curve, which then keeps it alive. The curve arrives by value, so the address passed to
    // its release callback stays valid even if the record it came from has moved.
    void ReleaseAnimationHoldings(Scene* scene, HNode node, bool callback_pending, AnimationComplete callback,
                                  void* user_data1, void* user_data2, wyEasing::Curve curve)
    {
        if (callback_pending && callback)
            callback(scene, node, false, user_data1, user_data2);
        if (curve.release_callback && !CurveHeld(scene, curve))
            curve.release_callback(&curve);
    }

    // Copy of what the record at index holds, cleared in the record.
    struct Holdings
    {
        HNode m_Node;
        // True while a completion callback is set and has not been told the outcome yet.
        bool m_Pending;
        AnimationComplete m_Callback;
        void* m_Userdata1;
        void* m_Userdata2;
        // A copy. Its release_callback is set to 0 when a new run carries the same curve on, which
        // turns its release into a no-op.
        wyEasing::Curve m_Curve;
    };

    // Tells whether releasing the record would still call anything. It turns false once
    // TakeHoldings has run, and that is what lets the rescanning in ReleaseCancelled come to an
    // end.
    static bool HasHoldings(const Animation& a)
    {
        return (a.m_AnimationComplete && !a.m_AnimationCompleteCalled) || a.m_Easing.release_callback;
    }

    // Moves the duty to call back from the record to the returned copy, so each callback is owed
    // by one place at a time. m_Pending has to be worked out before the fields below are cleared.
    // The record itself stays in the array with its target, timing and flags.
    static Holdings TakeHoldings(Animation& a)
    {
        Holdings h;
        h.m_Node = a.m_Node;
        h.m_Pending = a.m_AnimationComplete && !a.m_AnimationCompleteCalled;
        h.m_Callback = a.m_AnimationComplete;
        h.m_Userdata1 = a.m_Userdata1;
        h.m_Userdata2 = a.m_Userdata2;
        h.m_Curve = a.m_Easing;
        a.m_AnimationComplete = 0;
        a.m_AnimationCompleteCalled = 1;
        a.m_Easing.release_callback = 0;
        return h;
    }

    // Ends a run that was replaced, cancelled or swept. A run that reaches its end is reported in
    // UpdateAnimations instead, since this path passes false to the callback.
    static void Release(Scene* scene, const Holdings& h)
    {
        ReleaseAnimationHoldings(scene, h.m_Node, h.m_Pending, h.m_Callback, h.m_Userdata1, h.m_Userdata2,
                                 h.m_Curve);
    }

    // Releases every cancelled record that still holds something. Restarts
    // after each call: the callback may have moved records around.
    static void ReleaseCancelled(Scene* scene)
    {
        wyArray<Animation>& animations = scene->m_Animations;
        for (uint32 i = 0; i < animations.Size(); ++i)
        {
            Animation& a = animations[i];
            // Released records stay in the array, still marked as cancelled; the sweep at the end
            // of UpdateAnimations removes them. Not erasing here lets a cancel be made from a
            // callback while a step is walking the array.
            if (!a.m_Cancelled || !HasHoldings(a))
                continue;
            Holdings h = TakeHoldings(a);
            Release(scene, h);
            // The loop's ++i wraps this to 0, so the scan starts over from the first record.
            i = (uint32)-1;
        }
    }

    // Empties the array from the back. The size is read again on each round, so an animation that
    // a callback starts meanwhile is released too.
    void ReleaseAllAnimations(Scene* scene)
    {
        wyArray<Animation>& animations = scene->m_Animations;
        while (!animations.Empty())
        {
            Holdings h = TakeHoldings(animations[animations.Size() - 1]);
            // The record leaves the array before its callbacks run, so they can neither find it
            // nor count it as a holder of the curve.
            animations.Pop();
            Release(scene, h);
        }
    }

    // Starts or restarts the animation of one float. The address of the float is the key: a second
    // start on the same address takes over the existing record, so two records never write the
    // same value. The callback and the curve belong to the record from here on, and are released
    // at once if no record is free.
    void AnimateComponent(Scene* scene, HNode node, float* value, float to, const wyEasing::Curve& easing,
                          Playback playback, float duration, float delay, AnimationComplete callback,
                          void* user_data1, void* user_data2)
    {
        GetNode(scene, node);
        wyArray<Animation>& animations = scene->m_Animations;
        uint32 index = animations.Size();
        for (uint32 i = 0; i < animations.Size(); ++i)
        {
            if (animations[i].m_Value == value)
            {
                index = i;
                break;
            }
        }

        Holdings old;
        memset((void*)&old, 0, sizeof(old));
        if (index == animations.Size())
        {
            // The array is not grown here: its capacity is the limit on simultaneous animations. A
            // restart needs no free slot and so still works when the array is full.
            if (animations.Full())
            {
                wyLogWarning("Out of animation resources (%d)", (int)animations.Size());
                // Nothing will run this start: let go of what it brought.
                ReleaseAnimationHoldings(scene, node, true, callback, user_data1, user_data2, easing);
                return;
            }
            Animation fresh;
            memset((void*)&fresh, 0, sizeof(fresh));
            // Push appends, so the new record sits at index, which was set to the size before the
            // push.
            animations.Push(fresh);
        }
        else
        {
            // A restart keeps what it carries on; the rest is released.
            Animation& a = animations[index];
            // Emptied before the fields are overwritten, so the earlier run's callback and curve
            // survive in old until the new run is in place.
            old = TakeHoldings(a);
            // The same callback with the same user data carries over to the new run and is told
            // once, when that run ends. With different user data the earlier run is reported as
            // unfinished.
            if (old.m_Callback == callback && old.m_Userdata1 == user_data1 && old.m_Userdata2 == user_data2)
                old.m_Pending = false;
            // The new run uses the same curve, so releasing it here would leave the record with a
            // curve already let go.
            if (SameCurve(old.m_Curve, easing))
                old.m_Curve.release_callback = 0;
        }

        Animation& a = animations[index];
        a.m_Node = node;
        a.m_Value = value;
        // A placeholder: the real start value is read in the first step after the delay.
        a.m_From = 0.0f;
        a.m_To = to;
        a.m_Delay = delay;
        a.m_Elapsed = 0.0f;
        a.m_Duration = duration;
        a.m_Easing = easing;
        a.m_Playback = playback;
        a.m_AnimationComplete = callback;
        a.m_Userdata1 = user_data1;
        a.m_Userdata2 = user_data2;
        a.m_FirstUpdate = 1;
        a.m_AnimationCompleteCalled = 0;
        a.m_Cancelled = 0;
        a.m_Backwards = 0;

        // The record is complete before anything outside runs.
        if (old.m_Pending || old.m_Curve.release_callback)
            Release(scene, old);
    }

    // Resolves the property and animates either one lane or all four. The target is always a full
    // vector, of which a single-lane property uses just its own element: one described with
    // component 1 goes to the y of to.
    void AnimateNodeHash(Scene* scene, HNode node, uint64 property_hash, const Vector4& to,
                         const wyEasing::Curve& easing, Playback playback, float duration, float delay,
                         AnimationComplete callback, void* user_data1, void* user_data2)
    {
        InternalNode* n = GetNode(scene, node);
        const PropDesc* desc = GetPropertyDesc(property_hash);
        if (!desc)
        {
            wyLogError("property '%s' not found", NameOf(property_hash));
            ReleaseAnimationHoldings(scene, node, true, callback, user_data1, user_data2, easing);
            return;
        }
        // The slot number is kept rather than the pointer, because the node's address is worked
        // out again for each lane after callbacks may have run.
        uint16 index = n->m_Index;
        if (desc->m_Component == WHOLE_VECTOR)
        {
            for (int c = 0; c < 4; ++c)
            {
                // Restarting a lane releases what it held, and that callback
                // may have deleted the node: the w lane's holdings then go too.
                if (!IsNodeLive(scene, node))
                {
                    ReleaseAnimationHoldings(scene, node, true, callback, user_data1, user_data2, easing);
                    return;
                }
                float* value = &scene->m_Nodes[index].m_Node.m_Properties[desc->m_Property][c];
                // The completion callback travels with the w lane alone, so a whole-vector
                // animation reports once instead of four times. All four lanes get the same
                // timing, and w is last in the array when all four records are new.
                bool last = c == 3;
                AnimateComponent(scene, node, value, to.getElem(c), easing, playback, duration, delay,
                                 last ? callback : 0, last ? user_data1 : 0, last ? user_data2 : 0);
            }
            return;
        }
        float* value = &n->m_Node.m_Properties[desc->m_Property][desc->m_Component];
        AnimateComponent(scene, node, value, to.getElem(desc->m_Component), easing, playback, duration, delay,
                         callback, user_data1, user_data2);
    }

    void AnimateNode(Scene* scene, HNode node, Property property, const Vector4& to, const wyEasing::Curve& easing,
                     Playback playback, float duration, float delay, AnimationComplete callback, void* user_data1,
                     void* user_data2)
    {
        // Guards the table lookup below, which has no bounds check of its own.
        WY_ASSERT(property < PROPERTY_PIE_PARAMS);
        const char* name = g_PropTable[property];
        AnimateNodeHash(scene, node, wyHashBufferNoReverse64(name, (uint32)strlen(name)), to, easing, playback,
                        duration, delay, callback, user_data1, user_data2);
    }

    // Gives the hash that AnimateNodeHash and CancelAnimationHash accept. Values above
    // PROPERTY_SHADOW give 0, so a caller has to treat 0 as having no hash.
    uint64 GetPropertyHash(Property property)
    {
        if (property > PROPERTY_SHADOW)
            return 0;
        const char* name = g_PropTable[property];
        return wyHashBufferNoReverse64(name, (uint32)strlen(name));
    }

    // Cancels the node's animations on the property without touching the value, which stays where
    // the last step left it. Pending callbacks are told false before this returns.
    void CancelAnimationHash(Scene* scene, HNode node, uint64 property_hash)
    {
        InternalNode* n = GetNode(scene, node);
        const PropDesc* desc = GetPropertyDesc(property_hash);
        if (!desc)
        {
            wyLogError("property '%s' not found", NameOf(property_hash));
            return;
        }
        float* first = &n->m_Node.m_Properties[desc->m_Property][0];
        wyArray<Animation>& animations = scene->m_Animations;
        for (uint32 i = 0; i < animations.Size(); ++i)
        {
            Animation& a = animations[i];
            // Checked before the pointer distance is taken, so that both addresses lie within the
            // same node's data.
            if (a.m_Node != node)
                continue;
            ptrdiff_t c = a.m_Value - first;
            // The distance in floats is the lane: 0 for x up to 3 for w. Anything else is another
            // property of this node, or its flipbook cursor.
            if (c < 0 || c > 3)
                continue;
            if (desc->m_Component == WHOLE_VECTOR || c == desc->m_Component)
                a.m_Cancelled = 1;
        }
        // Runs after every match is marked. Callbacks released one by one inside the loop could
        // change the array, or delete the node that first points into.
        ReleaseCancelled(scene);
    }

    // Stops the flipbook run of a node by the address of its cursor. The node pointer is used
    // before the release and not after, since a released callback may delete the node; callers
    // must look it up again.
    void CancelCursorAnimation(Scene* scene, InternalNode* n)
    {
        float* cursor = &n->m_Node.m_FlipbookAnimPosition;
        wyArray<Animation>& animations = scene->m_Animations;
        for (uint32 i = 0; i < animations.Size(); ++i)
        {
            if (animations[i].m_Value == cursor)
                animations[i].m_Cancelled = 1;
        }
        ReleaseCancelled(scene);
    }

    // A node is paused when it or any of its ancestors is disabled. The walk follows the parent
    // indices up to the root, where the parent is INVALID_INDEX.
    static bool Paused(Scene* scene, uint16 index)
    {
        for (uint16 i = index; i != INVALID_INDEX; i = scene->m_Nodes[i].m_ParentIndex)
        {
            if (!scene->m_Nodes[i].m_Node.m_StateFields.m_Enabled)
                return true;
        }
        return false;
    }

    static bool IsLooping(Playback playback)
    {
        return playback == PLAYBACK_LOOP_FORWARD || playback == PLAYBACK_LOOP_BACKWARD ||
               playback == PLAYBACK_LOOP_PINGPONG;
    }

    // Done: removed after the step. A record that has not run yet is not
    // done even at duration 0: it still has to write its target.
    static bool Done(const Animation& a)
    {
        return a.m_Cancelled || (!a.m_FirstUpdate && a.m_Elapsed >= a.m_Duration);
    }

    // Advances the animations by dt in two passes. The first computes and writes values and
    // reports finished runs; the second removes finished and cancelled records. Removal waits
    // because erasing moves the last record into the gap, which would make the first pass skip it.
    void UpdateAnimations(Scene* scene, float dt)
    {
        wyArray<Animation>& animations = scene->m_Animations;
        uint32 active = 0;
        // Animations started by callbacks in this step first run in the next.
        uint32 count = animations.Size();
        // Both limits are needed: count keeps out records added by callbacks, and the current size
        // guards against a callback that shrinks the array.
        for (uint32 i = 0; i < count && i < animations.Size(); ++i)
        {
            Animation* a = &animations[i];
            if (Done(*a))
                continue;
            uint16 node_index = wyVersionedHandle::Index(a->m_Node);
            // Neither the delay nor the elapsed time moves while paused, so the animation resumes
            // where it stopped.
            if (Paused(scene, node_index))
                continue;
            // Records still waiting for their delay count as active; paused and done ones do not.
            ++active;
            // A step that exactly uses up the delay still only waits, and the value is first
            // written in the next one. With no delay, a step of dt 0 changes nothing either.
            if (dt <= a->m_Delay)
            {
                a->m_Delay -= dt;
                continue;
            }
            if (a->m_FirstUpdate)
            {
                // Read now and not at the start call, so a delayed animation begins from whatever
                // the value has become by then.
                a->m_From = *a->m_Value;
                a->m_FirstUpdate = 0;
                // Credits the part of the step that lies past the delay: with 0.125 of the delay
                // left and dt 0.25, elapsed goes from -0.125 to 0.125. Further steps of 0.25 give
                // 0.375 and 0.625; with duration 1.0 the next one lands on 1.0, as 0.625 + 0.25 +
                // 0.125 reaches it.
                a->m_Elapsed = -a->m_Delay;
            }
            // Less than half a step left: land on the end now rather than
            // overshoot it in the next step.
            if (a->m_Elapsed + dt + dt * 0.5f >= a->m_Duration)
                a->m_Elapsed = a->m_Duration;
            else
                a->m_Elapsed += dt;
            // The comparison comes first so that duration 0 gives 1 instead of dividing by zero.
            // An infinite duration gives 0 forever, which holds the value at its start.
            float t = a->m_Elapsed >= a->m_Duration ? 1.0f : a->m_Elapsed / a->m_Duration;

            Playback playback = a->m_Playback;
            float x = t;
            // Backward playback mirrors time before easing: at t 0.25 the curve is read at 0.75,
            // so the value starts near m_To and ends at m_From.
            if (playback == PLAYBACK_ONCE_BACKWARD || playback == PLAYBACK_LOOP_BACKWARD || a->m_Backwards)
                x = 1.0f - t;
            if (playback == PLAYBACK_ONCE_PINGPONG || playback == PLAYBACK_LOOP_PINGPONG)
            {
                // Folds one run into a way there and back: t 0.25 gives 0.5, t 0.5 gives 1, t 0.75
                // gives 0.5 again and t 1 gives 0. A single pingpong therefore ends on m_From, not
                // on m_To.
                x *= 2.0f;
                if (x > 1.0f)
                    x = 2.0f - x;
            }
            float e = wyEasing::GetValue(a->m_Easing, x);
            *a->m_Value = a->m_From * (1.0f - e) + a->m_To * e;
            // Set after every write, whichever property was animated, including the flipbook
            // cursor.
            scene->m_Nodes[node_index].m_Node.m_StateFields.m_DirtyLocal = 1;

            if (t < 1.0f)
                continue;
            if (IsLooping(playback))
            {
                // Elapsed was set to the duration above, so each lap starts again from 0.
                a->m_Elapsed -= a->m_Duration;
                if (playback == PLAYBACK_LOOP_PINGPONG)
                    a->m_Backwards ^= 1;
                continue;
            }
            if (a->m_AnimationCompleteCalled)
                continue;
            // A callback that animates this property again reuses this very
            // record: it must find nothing of the finished run left in it.
            Holdings h = TakeHoldings(*a);
            // The record may move or vanish during the calls below, so nothing may go through this
            // pointer again.
            a = 0;
            if (h.m_Callback)
                h.m_Callback(scene, h.m_Node, true, h.m_Userdata1, h.m_Userdata2);
            // The record has already given up its curve, so a match here means that another lane
            // or an animation started by the callback still uses it.
            if (h.m_Curve.release_callback && !CurveHeld(scene, h.m_Curve))
                h.m_Curve.release_callback(&h.m_Curve);
        }

        // Sweeps out the done records. One that was restarted from its own callback has
        // m_FirstUpdate set again, so it is not done and stays.
        for (uint32 i = 0; i < animations.Size();)
        {
            if (!Done(animations[i]))
            {
                ++i;
                continue;
            }
            Holdings h = TakeHoldings(animations[i]);
            // The last record moves into slot i, so i is not advanced and that record is tested
            // next. Erasing comes before the release, which may change the array itself.
            animations.EraseSwap(i);
            if (h.m_Pending || h.m_Curve.release_callback)
                Release(scene, h);
        }

        wyProfile::AddCounter("Gui.Animations", animations.Size());
        wyProfile::AddCounter("Gui.ActiveAnimations", active);
    }

    // ---- Flipbooks -------------------------------------------------------

    float FlipbookDuration(const TextureSetAnimDesc& desc)
    {
        // No frame rate: the cursor stays on the first frame (and 0 / 0 must
        // not make the duration NaN).
        if (desc.m_FPS == 0)
            return INFINITY;
        return (float)((int)desc.m_End - (int)desc.m_Start) / (float)desc.m_FPS;
    }

    // Maps the cursor to an absolute frame number. With start 4 and end 12, a cursor of 0.5 gives
    // offset 4 and frame 8, while 1.0 would give offset 8 and is held at the last frame, 11. When
    // there are no frames it returns false and leaves out_frame alone.
    bool GetCurrentFrame(const Node& node, uint32* out_frame)
    {
        const TextureSetAnimDesc& desc = node.m_TextureSetAnimDesc;
        // An animation without frames shows none (rather than frame start - 1).
        if (desc.m_End <= desc.m_Start)
            return false;
        uint32 frames = (uint32)(desc.m_End - desc.m_Start);
        float position = (float)frames * node.m_FlipbookAnimPosition;
        // Compare before truncating: a cursor outside 0..1 must not overflow.
        uint32 offset = 0;
        if (position >= (float)frames)
            offset = frames - 1;
        else if (position > 0.0f)
            offset = (uint32)position;
        *out_frame = (uint32)desc.m_Start + offset;
        return true;
    }

    // Sets the node's width and height to the pixel size of its current frame. Without coordinates
    // or frames the size is left as it was; z and w are never changed.
    void UpdateFlipbookSize(Node& node)
    {
        const TextureSetAnimDesc& desc = node.m_TextureSetAnimDesc;
        uint32 frame = 0;
        if (!desc.m_TexCoords || !GetCurrentFrame(node, &frame))
            return;
        // Each frame takes eight floats, four corners of u and v. Frame numbers are absolute, so
        // the offset counts from the start of the table and not from m_Start.
        const float* t = desc.m_TexCoords + frame * 8;
        float w = (float)desc.m_OriginalTextureWidth;
        float h = (float)desc.m_OriginalTextureHeight;
        Vector4& size = node.m_Properties[PROPERTY_SIZE];
        // A frame stored turned a quarter: u runs along the node's height.
        if (t[0] != t[2] && t[3] != t[5])
        {
            size.setX((t[1] - t[5]) * h);
            size.setY((t[2] - t[0]) * w);
        }
        else
        {
            // A difference in texture coordinates times the texture size gives pixels: u from 0.25
            // to 0.5 on a texture 256 wide gives 64.
            size.setX((t[4] - t[0]) * w);
            size.setY((t[3] - t[1]) * h);
        }
    }

    // Replaces the whole description, so nothing that a failed fetch wrote and nothing of the
    // previous animation remains in the node.
    static void ClearAnimDesc(Node& node)
    {
        node.m_TextureSetAnimDesc = TextureSetAnimDesc();
    }

    // Fetches the animation's description from the node's texture set and animates the cursor from
    // 0 to 1; the frame shown is derived from the cursor. The callback is not lost on failure: it
    // is told false before an error is returned.
    Result PlayNodeFlipbookAnim(Scene* scene, HNode node, uint64 animation_id, AnimationComplete callback,
                                void* user_data1, void* user_data2)
    {
        InternalNode* n = GetNode(scene, node);
        n->m_Node.m_FlipbookAnimPosition = 0.0f;
        n->m_Node.m_FlipbookAnimHash = 0;
        const wyEasing::Curve linear;
        if (animation_id == 0 || !n->m_Node.m_TextureSet)
        {
            if (animation_id == 0)
                wyLogError("PlayNodeFlipbookAnim called with invalid anim name.");
            else
                wyLogError("PlayNodeFlipbookAnim called with node not containing animation.");
            ReleaseAnimationHoldings(scene, node, true, callback, user_data1, user_data2, linear);
            return RESULT_INVALID_REQUEST;
        }
        n->m_Node.m_FlipbookAnimHash = animation_id;

        int result = FETCH_ANIMATION_CALLBACK_ERROR;
        if (!scene->m_FetchTextureSetAnimCallback)
            wyLogError("PlayNodeFlipbookAnim called with node in scene with no FetchTextureSetAnimCallback set.");
        else
            result = scene->m_FetchTextureSetAnimCallback(n->m_Node.m_TextureSet, animation_id,
                                                          &n->m_Node.m_TextureSetAnimDesc);
        if (result != FETCH_ANIMATION_OK)
        {
            // The node must not report an animation it could not load. Its state is settled before
            // the releases below, whose callbacks may look at the node or delete it.
            n->m_Node.m_FlipbookAnimHash = 0;
            ClearAnimDesc(n->m_Node);
            if (result == FETCH_ANIMATION_NOT_FOUND)
                wyLogWarning("The animation '%s' could not be found.", NameOf(animation_id));
            else
                wyLogWarning("Error playing animation '%s' (result %d).", NameOf(animation_id), result);
            CancelCursorAnimation(scene, n);
            ReleaseAnimationHoldings(scene, node, true, callback, user_data1, user_data2, linear);
            return RESULT_RESOURCE_NOT_FOUND;
        }

        const TextureSetAnimDesc& desc = n->m_Node.m_TextureSetAnimDesc;
        // Without playback the node shows a still frame: an earlier run on the cursor is stopped,
        // and the new callback is told false although the result is RESULT_OK.
        if (desc.m_Playback != PLAYBACK_NONE)
        {
            // The description lives inside the node, so it is read for the arguments here and not
            // after the call, which may release callbacks of an earlier run.
            AnimateComponent(scene, node, &n->m_Node.m_FlipbookAnimPosition, 1.0f, linear,
                             (Playback)desc.m_Playback, FlipbookDuration(desc), 0.0f, callback, user_data1,
                             user_data2);
        }
        else
        {
            CancelCursorAnimation(scene, n);
            ReleaseAnimationHoldings(scene, node, true, callback, user_data1, user_data2, linear);
        }
        // Callbacks released above may have deleted the node.
        if (!IsNodeLive(scene, node))
            return RESULT_OK;
        n = GetNode(scene, node);
        // The size follows the frame at the current cursor, so this needs the fetched description
        // and has to come after it.
        if (n->m_Node.m_StateFields.m_SizeMode == SIZE_MODE_AUTO &&
            n->m_Node.m_StateFields.m_NodeType != NODE_TYPE_SPINE)
            UpdateFlipbookSize(n->m_Node);
        return RESULT_OK;
    }

    Result PlayNodeFlipbookAnim(Scene* scene, HNode node, const char* animation_name, AnimationComplete callback,
                                void* user_data1, void* user_data2)
    {
        return PlayNodeFlipbookAnim(scene, node, wyHashString64(animation_name), callback, user_data1, user_data2);
    }

    // Stops playback but leaves the cursor and the description, so the node keeps showing the
    // frame it stopped on.
    void CancelNodeFlipbookAnim(Scene* scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        CancelCursorAnimation(scene, n);
        // The cancel may have released a callback that deleted the node, so the handle is tested
        // and resolved again.
        if (IsNodeLive(scene, node))
            GetNode(scene, node)->m_Node.m_FlipbookAnimHash = 0;
    }

    // A node without a texture set reports 0, even if an animation id is still stored in it.
    uint64 GetNodeFlipbookAnimId(Scene* scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        return n->m_Node.m_TextureSet ? n->m_Node.m_FlipbookAnimHash : 0;
    }

    // Returns the eight floats of the current frame, or 0 when there is nothing to show. The
    // pointer leads into the table that the description refers to, so the caller must not free it
    // or keep it past a change of animation or texture.
    const float* GetNodeFlipbookAnimUV(Scene* scene, HNode node)
    {
        const Node& n = GetNode(scene, node)->m_Node;
        uint32 frame = 0;
        if (!n.m_TextureSet || !n.m_TextureSetAnimDesc.m_TexCoords || !GetCurrentFrame(n, &frame))
            return 0;
        return n.m_TextureSetAnimDesc.m_TexCoords + frame * 8;
    }

    // Reports the flags of the last fetched description; the coordinates from
    // GetNodeFlipbookAnimUV are not flipped by this code.
    void GetNodeFlipbookAnimUVFlip(Scene* scene, HNode node, bool& flip_horizontal, bool& flip_vertical)
    {
        const Node& n = GetNode(scene, node)->m_Node;
        flip_horizontal = n.m_TextureSetAnimDesc.m_FlipHorizontal != 0;
        flip_vertical = n.m_TextureSetAnimDesc.m_FlipVertical != 0;
    }
}
