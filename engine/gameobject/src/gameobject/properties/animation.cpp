// Property animation: the "animc" component kind and its animation world.
// Records are dense in one array, addressed by stable 16-bit indices through
// m_AnimMap, so removal moves the last record into the hole. Each instance's
// animations form a list in start order, each listener's a doubly linked
// list, newest first.
#include <stdlib.h>
#include <string.h>

#include <wylib/array.h>
#include <wylib/hashtable.h>
#include <wylib/index_pool.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/animation.h"
#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    // Plays timed changes of instance properties and reports to listeners when they end. Animate
    // turns a request into records, one for a number, or one composite plus one per element for a
    // vector or quaternion; PlayAnimation stores them and links them to their instance and
    // listener. UpdateWorld then starts, advances and sweeps the records, writing values through a
    // pointer or through SetProperty. Cancelling by property just clears m_Playing and leaves
    // removal to the sweep. Removal is RemoveAt followed by RunStopped, in that order, because
    // callbacks may come back in and start or cancel animations.
    static const uint16 INVALID = 0xffff;
    // Room for records in a new world; PlayAnimation enlarges the array when it is full.
    static const uint32 INITIAL_CAPACITY = 512;

    // One animated number, or a composite that writes no value and carries the callback and curve
    // ownership for a whole vector or quaternion. Records move in memory on removal and growth, so
    // links between them are indices into m_AnimMap, not pointers or positions.
    struct Animation
    {
        Instance* m_Instance;
        uint64 m_ComponentId;
        uint64 m_PropertyId;
        Playback m_Playback;
        wyEasing::Curve m_Easing;
        // Where the value is written directly; null sends reads and writes through GetProperty and
        // SetProperty. The target must stay in place for as long as the record plays.
        float* m_Value;
        // Holds the value at the time of the request until the first update replaces it with the
        // value found then.
        float m_From;
        float m_To;
        // Time still to wait; Advance counts it down to exactly zero, which StopOthers uses as the
        // sign of a running record.
        float m_Delay;
        float m_Elapsed;
        float m_Duration;
        // Zero when m_Duration is zero, so no division by zero takes place; Advance does not use
        // it in that case.
        float m_InvDuration;
        AnimationStopped m_AnimationStopped;
        // Also the key of the listener list when there is a callback.
        void* m_Userdata1;
        void* m_Userdata2;
        uint16 m_PreviousListener;
        uint16 m_NextListener;
        // The record's own stable index, needed to repair m_AnimMap after the record has been
        // moved.
        uint16 m_Index;
        uint16 m_Next;
        // Cleared to request removal; the record stays linked until it is swept.
        uint8 m_Playing : 1;
        uint8 m_Finished : 1;
        uint8 m_Composite : 1;
        uint8 m_Backwards : 1;
        // Set until the record has started, that is, until its delay ends within an update.
        uint8 m_FirstUpdate : 1;
        uint8 m_Dropping : 1; // its callback is being dropped
    };

    // An instance's animations; the last is kept so that appending is constant time.
    struct InstanceList
    {
        uint16 m_First;
        uint16 m_Last;
    };

    struct AnimWorld
    {
        wyArray<Animation> m_Animations;
        // Maps a stable index to the current position in m_Animations. Entries of free indices are
        // stale and must not be followed.
        uint16* m_AnimMap;
        wyIndexPool16 m_AnimMapIndexPool;
        // An instance has an entry only while it has at least one record; UnlinkInstance erases
        // the entry with the last one.
        wyHashTable64<InstanceList> m_InstanceToIndex;
        // Maps a listener to the index of its newest record that still has a callback.
        wyHashTable64<uint16> m_ListenerToIndex;
        // Set while UpdateWorld runs, callbacks included, so that cancelling a whole instance
        // marks records instead of removing them under the loops.
        uint32 m_InUpdate : 1;
    };

    // The pointer holds only until the next PlayAnimation or RemoveAt, which may reallocate the
    // array or move records.
    static inline Animation* Get(AnimWorld* world, uint16 index) { return &world->m_Animations[world->m_AnimMap[index]]; }

    // Searches the register by kind name; worlds are stored at the same position as their type.
    // Returns null if the kind is not registered.
    static AnimWorld* FindAnimWorld(Collection* collection)
    {
        WY_ASSERT(collection != 0);
        Register* reg = collection->m_Register;
        for (uint32 i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            const ComponentType& type = reg->m_ComponentTypes[i];
            if (type.m_Name && strcmp(type.m_Name, "animc") == 0)
                return (AnimWorld*)collection->m_ComponentWorlds[i];
        }
        return 0;
    }

    static AnimWorld* GetAnimWorld(Collection* collection)
    {
        AnimWorld* world = FindAnimWorld(collection);
        WY_ASSERT(world != 0 && "the animc component kind must be registered");
        return world;
    }

    // ---- Lists ----

    static void DetachListener(AnimWorld* world, Animation* a)
    {
        // Records without a callback were never put on a listener list, or have already left it,
        // so their links mean nothing.
        if (!a->m_AnimationStopped)
            return;
        uint16 prev = a->m_PreviousListener, next = a->m_NextListener;
        uint64 key = (uint64)(uintptr_t)a->m_Userdata1;
        // No predecessor means this record is the head, so the table entry must change: it is
        // erased when the list becomes empty, and otherwise points to the next record.
        if (prev == INVALID)
        {
            if (next == INVALID)
                world->m_ListenerToIndex.Erase(key);
            else
                *world->m_ListenerToIndex.Get(key) = next;
        }
        else
            Get(world, prev)->m_NextListener = next;
        if (next != INVALID)
            Get(world, next)->m_PreviousListener = prev;
        a->m_PreviousListener = INVALID;
        a->m_NextListener = INVALID;
    }

    // Takes the record off its instance's singly linked list. Removing the head is constant time;
    // any other record needs a walk from the head to find its predecessor.
    static void UnlinkInstance(AnimWorld* world, Animation* a)
    {
        uint64 key = (uint64)(uintptr_t)a->m_Instance;
        InstanceList* list = world->m_InstanceToIndex.Get(key);
        WY_ASSERT(list != 0);
        if (list->m_First == a->m_Index)
        {
            // With a successor left, m_Last stays right, since the head was not the last record.
            if (a->m_Next == INVALID)
                world->m_InstanceToIndex.Erase(key);
            else
                list->m_First = a->m_Next;
            return;
        }
        Animation* prev = Get(world, list->m_First);
        while (prev->m_Next != a->m_Index)
        {
            WY_ASSERT(prev->m_Next != INVALID);
            prev = Get(world, prev->m_Next);
        }
        prev->m_Next = a->m_Next;
        // Without this the next PlayAnimation would append behind a record that is gone.
        if (list->m_Last == a->m_Index)
            list->m_Last = prev->m_Index;
    }

    // A copy of what outlives a removed record, so callbacks need no pointer into the array.
    struct Stopped
    {
        AnimationStopped m_Callback;
        Instance* m_Instance;
        uint64 m_ComponentId;
        uint64 m_PropertyId;
        bool m_Finished;
        void* m_Userdata1;
        void* m_Userdata2;
        wyEasing::Curve m_Easing;
    };

    // Takes the record at pos out of the world; what must still run (its
    // stop callback and its curve's release) is returned, so that it runs
    // once the world is consistent again.
    static Stopped RemoveAt(AnimWorld* world, uint32 pos)
    {
        Animation* a = &world->m_Animations[pos];
        Stopped s;
        s.m_Callback = a->m_AnimationStopped;
        s.m_Instance = a->m_Instance;
        s.m_ComponentId = a->m_ComponentId;
        s.m_PropertyId = a->m_PropertyId;
        s.m_Finished = a->m_Finished;
        s.m_Userdata1 = a->m_Userdata1;
        s.m_Userdata2 = a->m_Userdata2;
        s.m_Easing = a->m_Easing;
        // Both unlinking steps read the record and reach its neighbours through m_AnimMap, so they
        // must come before the index is freed and the array is changed.
        DetachListener(world, a);
        UnlinkInstance(world, a);
        world->m_AnimMapIndexPool.Push(a->m_Index);
        world->m_Animations.EraseSwap(pos);
        // If the last record was removed, nothing moved and there is nothing to repair. With 5
        // records, removing position 1 brings position 4 to 1, and the moved record's map entry
        // becomes 1; removing position 4 leaves size 4 and skips this.
        if (pos < world->m_Animations.Size())
            world->m_AnimMap[world->m_Animations[pos].m_Index] = (uint16)pos;
        return s;
    }

    // Runs after RemoveAt. The callback comes first and the curve is released after it; the
    // release gets a pointer to this copy, not to a stored record.
    static void RunStopped(Stopped& s)
    {
        if (s.m_Callback)
            s.m_Callback(s.m_Instance, s.m_ComponentId, s.m_PropertyId, s.m_Finished, s.m_Userdata1, s.m_Userdata2);
        if (s.m_Easing.release_callback)
            s.m_Easing.release_callback(&s.m_Easing);
    }

    // ---- Storing ----

    static bool PlayAnimation(AnimWorld* world, const Animation& in)
    {
        wyArray<Animation>& anims = world->m_Animations;
        // The checks for room all come before the first change, so a refused record leaves lists,
        // tables and the index pool as they were.
        if (anims.Size() >= MAX_ANIMATIONS || world->m_AnimMapIndexPool.Remaining() == 0)
        {
            wyLogError("Animation could not be stored since the buffer is full (%d).", (int)MAX_ANIMATIONS);
            return false;
        }
        uint64 instance_key = (uint64)(uintptr_t)in.m_Instance;
        InstanceList* list = world->m_InstanceToIndex.Get(instance_key);
        // A full table matters only if this instance needs a new entry; one that already has
        // records can take more.
        if (!list && world->m_InstanceToIndex.Full())
        {
            wyLogError("Animation could not be stored since the instance buffer is full (%d).",
                       (int)world->m_InstanceToIndex.Size());
            return false;
        }
        uint64 listener_key = (uint64)(uintptr_t)in.m_Userdata1;
        // Looked up only with a callback; records without one are on no listener list.
        uint16* listener = in.m_AnimationStopped ? world->m_ListenerToIndex.Get(listener_key) : 0;
        if (in.m_AnimationStopped && !listener && world->m_ListenerToIndex.Full())
        {
            wyLogError("Animation listener could not be stored since the buffer is full (%d).",
                       (int)world->m_ListenerToIndex.Size());
            return false;
        }
        if (anims.Full())
        {
            uint32 capacity = anims.Capacity();
            // The step grows with the array but is capped at 2048. From 512 it is (256 + 2048) / 2
            // = 1152, giving 1664 before the limit of MAX_ANIMATIONS is applied.
            uint32 grow = (capacity / 2 + 2048) / 2;
            if (grow > 2048)
                grow = 2048;
            capacity += grow;
            if (capacity > MAX_ANIMATIONS)
                capacity = MAX_ANIMATIONS;
            anims.SetCapacity(capacity);
        }
        uint16 index = world->m_AnimMapIndexPool.Pop();
        if (list)
        {
            // Appending at the tail keeps start order; growth has already happened, so this
            // pointer refers to the current storage.
            Get(world, list->m_Last)->m_Next = index;
            list->m_Last = index;
        }
        else
        {
            InstanceList fresh = {index, index};
            world->m_InstanceToIndex.Put(instance_key, fresh);
        }

        Animation a = in;
        a.m_Index = index;
        a.m_Next = INVALID;
        // NewRecord leaves the links zero, and zero is a valid index, so they must be set to
        // INVALID before use.
        a.m_PreviousListener = INVALID;
        a.m_NextListener = INVALID;
        if (a.m_AnimationStopped)
        {
            if (listener)
            {
                // The new record becomes the head: it points to the old head, the old head points
                // back, and the table entry is changed last because its old value is needed first.
                a.m_NextListener = *listener;
                Get(world, *listener)->m_PreviousListener = index;
                *listener = index;
            }
            else
                world->m_ListenerToIndex.Put(listener_key, index);
        }
        // The position the record is about to take, so this must be read before the push.
        world->m_AnimMap[index] = (uint16)anims.Size();
        anims.Push(a);
        return true;
    }

    // Fills a record but does not link it; PlayAnimation sets the index and the list links. The
    // memset also clears the flags that are not set below, such as m_Finished and m_Dropping.
    static Animation NewRecord(Instance* instance, uint64 component_id, uint64 property_id, Playback playback,
                               wyEasing::Curve easing, float* value, float from, float to, float duration, float delay,
                               bool composite, AnimationStopped callback, void* user_data1, void* user_data2)
    {
        Animation a;
        memset((void*)&a, 0, sizeof(a));
        a.m_Instance = instance;
        a.m_ComponentId = component_id;
        a.m_PropertyId = property_id;
        a.m_Playback = playback;
        a.m_Easing = easing;
        a.m_Value = value;
        a.m_From = from;
        a.m_To = to;
        // Negative delays and durations become zero. The comparison is false for NaN too, so that
        // also ends as zero.
        a.m_Delay = delay > 0.0f ? delay : 0.0f;
        a.m_Duration = duration > 0.0f ? duration : 0.0f;
        a.m_InvDuration = a.m_Duration > 0.0f ? 1.0f / a.m_Duration : 0.0f;
        a.m_AnimationStopped = callback;
        a.m_Userdata1 = callback ? user_data1 : 0;
        a.m_Userdata2 = callback ? user_data2 : 0;
        a.m_Playing = 1;
        a.m_FirstUpdate = 1;
        a.m_Composite = composite ? 1 : 0;
        a.m_Backwards = (playback == PLAYBACK_ONCE_BACKWARD || playback == PLAYBACK_LOOP_BACKWARD) ? 1 : 0;
        return a;
    }

    // Number of floats that make up a value of this type; zero marks a type that cannot be
    // animated.
    static uint32 ElementCount(PropertyType type)
    {
        switch (type)
        {
        case PROPERTY_TYPE_NUMBER: return 1;
        case PROPERTY_TYPE_VECTOR3: return 3;
        case PROPERTY_TYPE_VECTOR4:
        case PROPERTY_TYPE_QUAT: return 4;
        default: return 0;
        }
    }

    // Validates the request against the property's current description and stores the records. The
    // target must have the same type as the property. Nothing is written to the property here; the
    // first change comes from a later UpdateWorld.
    PropertyResult Animate(Collection* collection, Instance* instance, uint64 component_id, uint64 property_id,
                           Playback playback, const PropertyVar& to, wyEasing::Curve easing, float duration,
                           float delay, AnimationStopped callback, void* user_data1, void* user_data2)
    {
        if (!instance)
            return PROPERTY_RESULT_INVALID_INSTANCE;
        AnimWorld* world = GetAnimWorld(collection);
        PropertyDesc desc;
        PropertyResult result = GetProperty(instance, component_id, property_id, desc);
        if (result != PROPERTY_RESULT_OK)
            return result;
        if (desc.m_ReadOnly)
            return PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        if (to.m_Type != desc.m_Variant.m_Type)
            return PROPERTY_RESULT_TYPE_MISMATCH;
        uint32 elements = ElementCount(to.m_Type);
        if (elements == 0)
            return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        if (elements == 1)
        {
            // A number needs no composite: this one record holds the value, the callback and the
            // curve.
            Animation a = NewRecord(instance, component_id, property_id, playback, easing, desc.m_ValuePtr,
                                    (float)desc.m_Variant.m_Number, (float)to.m_Number, duration, delay, false,
                                    callback, user_data1, user_data2);
            return PlayAnimation(world, a) ? PROPERTY_RESULT_OK : PROPERTY_RESULT_BUFFER_OVERFLOW;
        }
        // The composite record owns the curve; element records only read it.
        Animation composite = NewRecord(instance, component_id, property_id, playback, easing, 0, 0, 0, duration,
                                        delay, true, callback, user_data1, user_data2);
        if (!PlayAnimation(world, composite))
            return PROPERTY_RESULT_BUFFER_OVERFLOW;
        // The elements get a copy of the curve without its release callback; otherwise one curve
        // would be released once per element and once more by the composite.
        wyEasing::Curve shared = easing;
        shared.release_callback = 0;
        for (uint32 i = 0; i < elements; ++i)
        {
            float* value = desc.m_ValuePtr ? desc.m_ValuePtr + i : 0;
            // Each element is an ordinary number animation under its own id, so a later animation
            // of a single element, such as position.x, can replace it without ending its siblings.
            Animation a = NewRecord(instance, component_id, desc.m_ElementIds[i], playback, shared, value,
                                    desc.m_Variant.m_V4[i], to.m_V4[i], duration, delay, false, 0, 0, 0);
            if (!PlayAnimation(world, a))
                return PROPERTY_RESULT_BUFFER_OVERFLOW;
        }
        return PROPERTY_RESULT_OK;
    }

    // ---- Update ----

    static float ReadValue(Animation* a)
    {
        // Reads the value at the moment the animation starts. Without a pointer it asks
        // GetProperty, and if that fails or gives no number the value from the request is kept.
        if (a->m_Value)
            return *a->m_Value;
        PropertyDesc desc;
        if (GetProperty(a->m_Instance, a->m_ComponentId, a->m_PropertyId, desc) == PROPERTY_RESULT_OK &&
            desc.m_Variant.m_Type == PROPERTY_TYPE_NUMBER)
            return (float)desc.m_Variant.m_Number;
        return a->m_From;
    }

    // Stops records for the same property that already run; those not yet started are left alone.
    // If two undelayed records for one property start in the same update, the first one reached
    // clears its m_FirstUpdate and the second then stops it, so the one later in the array wins.
    static void StopOthers(AnimWorld* world, Animation* a)
    {
        InstanceList* list = world->m_InstanceToIndex.Get((uint64)(uintptr_t)a->m_Instance);
        for (uint16 i = list ? list->m_First : INVALID; i != INVALID;)
        {
            Animation* other = Get(world, i);
            if (other != a && other->m_ComponentId == a->m_ComponentId && other->m_PropertyId == a->m_PropertyId &&
                !other->m_FirstUpdate && other->m_Delay == 0.0f)
            {
                other->m_Playing = 0;
                // Makes the callback report an interrupted animation rather than a completed one.
                other->m_Finished = 0;
            }
            i = other->m_Next;
        }
    }

    // Moves one record on by dt and writes its value. It never removes anything; a finished record
    // is only flagged for the sweep.
    static void Advance(Animation* a, float dt)
    {
        if (dt < a->m_Delay)
        {
            a->m_Delay -= dt;
            return;
        }
        // The part of dt spent waiting does not count as playing time: with 0.25 of delay left and
        // a dt of 1.0, the animation starts 0.75 in.
        float left = a->m_Delay;
        a->m_Delay = 0.0f;
        // With PLAYBACK_NONE the clock stands still, so such a record never finishes by itself.
        if (a->m_Playback != PLAYBACK_NONE)
            a->m_Elapsed += dt - left;
        bool done = false;
        switch (a->m_Playback)
        {
        case PLAYBACK_ONCE_FORWARD:
        case PLAYBACK_ONCE_BACKWARD:
        case PLAYBACK_ONCE_PINGPONG:
            if (a->m_Elapsed >= a->m_Duration)
            {
                // Clamped so that the last value written is the exact end of the curve, however
                // far dt overshot.
                a->m_Elapsed = a->m_Duration;
                done = true;
            }
            break;
        case PLAYBACK_LOOP_FORWARD:
        case PLAYBACK_LOOP_BACKWARD:
        case PLAYBACK_LOOP_PINGPONG:
            // A loop without length would never leave the wrapping loop below, as subtracting zero
            // changes nothing.
            if (a->m_Duration == 0.0f)
                a->m_Elapsed = 0.0f;
            else
                while (a->m_Elapsed >= a->m_Duration)
                {
                    // Wraps while keeping the remainder, so loops do not drift: with duration 1.0,
                    // an elapsed 2.25 becomes 1.25 and then 0.25.
                    a->m_Elapsed -= a->m_Duration;
                    if (a->m_Playback == PLAYBACK_LOOP_PINGPONG)
                        a->m_Backwards ^= 1;
                }
            break;
        default: break;
        }
        if (!a->m_Composite)
        {
            // The default covers a finished record and one of zero duration, which go straight to
            // the end.
            float t = 1.0f;
            if (a->m_Elapsed < a->m_Duration)
            {
                t = a->m_Elapsed * a->m_InvDuration;
                t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            }
            if (a->m_Backwards)
                t = 1.0f - t;
            if (a->m_Playback == PLAYBACK_ONCE_PINGPONG || a->m_Playback == PLAYBACK_LOOP_PINGPONG)
            {
                // Folds the progress so that it goes there and back within one duration: 0.25
                // gives 0.5, 0.5 gives 1.0, and 0.75 gives 1.5, folded to 0.5. At the end it is
                // back at 0.
                t *= 2.0f;
                if (t > 1.0f)
                    t = 2.0f - t;
            }
            float v = a->m_From + (a->m_To - a->m_From) * wyEasing::GetValue(a->m_Easing, t);
            if (a->m_Value)
                *a->m_Value = v;
            else
                SetProperty(a->m_Instance, a->m_ComponentId, a->m_PropertyId, PropertyVar(v));
        }
        if (done)
        {
            a->m_Playing = 0;
            a->m_Finished = 1;
        }
    }

    // Works in three passes: start the records whose delay ends now, advance those playing, then
    // remove the stopped ones and run their callbacks. Starting comes first so that start values
    // are read before this update writes any.
    static UpdateResult UpdateWorld(const ComponentsUpdateParams& params)
    {
        AnimWorld* world = (AnimWorld*)params.m_World;
        const float dt = params.m_UpdateContext ? params.m_UpdateContext->m_DT : 0.0f;
        world->m_InUpdate = 1;
        wyArray<Animation>& anims = world->m_Animations;
        wyProfile::AddCounter("animc", anims.Size());
        const uint32 count = anims.Size();
        for (uint32 i = 0; i < count; ++i)
        {
            Animation* a = &anims[i];
            // A delay equal to dt starts now, which matches the test in Advance that ends the
            // wait.
            if (!a->m_Playing || !a->m_FirstUpdate || a->m_Delay > dt)
                continue;
            a->m_FirstUpdate = 0;
            // Picks up where the property stands now, for instance halfway through the animation
            // that StopOthers is about to end, so the value does not jump.
            if (!a->m_Composite)
                a->m_From = ReadValue(a);
            StopOthers(world, a);
        }
        for (uint32 i = 0; i < count; ++i)
        {
            // Records stopped by the first pass are skipped and write nothing more.
            if (anims[i].m_Playing)
                Advance(&anims[i], dt);
        }
        // Callbacks run after their record has left the world, so what they
        // start or cancel meets consistent tables; new records are appended
        // and examined by this same pass.
        uint32 i = 0;
        // The size is read again each round, as callbacks may add records.
        while (i < anims.Size())
        {
            if (anims[i].m_Playing)
            {
                ++i;
                continue;
            }
            // The position is not advanced after a removal, because the former last record now
            // sits here and must be examined too.
            Stopped s = RemoveAt(world, i);
            RunStopped(s);
        }
        world->m_InUpdate = 0;
        return UPDATE_RESULT_OK;
    }

    // ---- Cancelling ----

    PropertyResult CancelAnimations(Collection* collection, Instance* instance, uint64 component_id,
                                    uint64 property_id)
    {
        if (!instance)
            return PROPERTY_RESULT_INVALID_INSTANCE;
        AnimWorld* world = GetAnimWorld(collection);
        PropertyDesc desc;
        PropertyResult result = GetProperty(instance, component_id, property_id, desc);
        if (result != PROPERTY_RESULT_OK)
            return result;
        uint32 elements = ElementCount(desc.m_Variant.m_Type);
        if (elements == 0)
            return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        InstanceList* list = world->m_InstanceToIndex.Get((uint64)(uintptr_t)instance);
        for (uint16 i = list ? list->m_First : INVALID; i != INVALID;)
        {
            Animation* a = Get(world, i);
            bool match = a->m_PropertyId == property_id;
            // A vector or quaternion also matches by its element ids, so cancelling position ends
            // position.x as well. Cancelling position.x ends only that element. For a number the
            // element ids are not read, since GetProperty need not fill them.
            for (uint32 e = 0; elements > 1 && e < elements && !match; ++e)
                match = a->m_PropertyId == desc.m_ElementIds[e];
            if (match && a->m_ComponentId == component_id)
            {
                // Only marked: the sweep in UpdateWorld removes the record and then runs its
                // callback with finished set to false.
                a->m_Playing = 0;
                a->m_Finished = 0;
            }
            i = a->m_Next;
        }
        return PROPERTY_RESULT_OK;
    }

    // Cancels whatever runs on the instance. Outside an update the records are removed and their
    // callbacks run before this returns; during an update they are marked for the sweep.
    void CancelAnimations(Collection* collection, Instance* instance)
    {
        AnimWorld* world = GetAnimWorld(collection);
        uint64 key = (uint64)(uintptr_t)instance;
        // The update loops go through the array by position with a count taken beforehand, so
        // removing records here would shift them under the loop.
        if (world->m_InUpdate)
        {
            InstanceList* list = world->m_InstanceToIndex.Get(key);
            for (uint16 i = list ? list->m_First : INVALID; i != INVALID;)
            {
                Animation* a = Get(world, i);
                a->m_Playing = 0;
                a->m_Finished = 0;
                i = a->m_Next;
            }
            return;
        }
        // The instance is going away: whatever its callbacks start on it goes too.
        while (InstanceList* list = world->m_InstanceToIndex.Get(key))
        {
            // The list is looked up again each round and its head is taken, since the callback may
            // have changed both the list and the table.
            uint16 first = list->m_First;
            Animation* a = Get(world, first);
            a->m_Playing = 0;
            a->m_Finished = 0;
            Stopped s = RemoveAt(world, world->m_AnimMap[first]);
            RunStopped(s);
        }
    }

    // Instance deletion in a register without the animation kind has nothing to cancel.
    void CancelAnimationsOfDeletedInstance(Collection* collection, Instance* instance)
    {
        if (FindAnimWorld(collection))
            CancelAnimations(collection, instance);
    }

    void CancelAnimationCallbacksIfAny(Collection* collection, void* listener)
    {
        if (FindAnimWorld(collection))
            CancelAnimationCallbacks(collection, listener);
    }

    // Calls the listener's pending callbacks now, with finished set to false, and detaches them.
    // The animations themselves play on and later end without a callback.
    void CancelAnimationCallbacks(Collection* collection, void* listener)
    {
        AnimWorld* world = GetAnimWorld(collection);
        uint64 key = (uint64)(uintptr_t)listener;
        // Mark first: callbacks may register new ones for the same listener,
        // which are not dropped by this call.
        uint16* head = world->m_ListenerToIndex.Get(key);
        for (uint16 i = head ? *head : INVALID; i != INVALID;)
        {
            Animation* a = Get(world, i);
            a->m_Dropping = 1;
            i = a->m_NextListener;
        }
        for (;;)
        {
            // Starts again from the head after each callback, because the callback may have added,
            // removed or moved records.
            head = world->m_ListenerToIndex.Get(key);
            Animation* found = 0;
            for (uint16 i = head ? *head : INVALID; i != INVALID && !found;)
            {
                Animation* a = Get(world, i);
                if (a->m_Dropping)
                    found = a;
                i = a->m_NextListener;
            }
            if (!found)
                break;
            // Must come before m_AnimationStopped is cleared, since DetachListener does nothing
            // for a record without a callback.
            DetachListener(world, found);
            found->m_Dropping = 0;
            // Copied out first: the callback may grow or shrink the array, after which found no
            // longer points to this record.
            AnimationStopped callback = found->m_AnimationStopped;
            Instance* instance = found->m_Instance;
            uint64 component_id = found->m_ComponentId, property_id = found->m_PropertyId;
            void* w1 = found->m_Userdata1;
            void* w2 = found->m_Userdata2;
            // Cleared before the call so that the callback cannot be run a second time when the
            // record is removed.
            found->m_AnimationStopped = 0;
            found->m_Userdata1 = 0;
            found->m_Userdata2 = 0;
            callback(instance, component_id, property_id, false, w1, w2);
        }
    }

    // ---- The kind ----

    static CreateResult NewWorld(const ComponentNewWorldParams& params)
    {
        if (!params.m_World)
            return CREATE_RESULT_UNKNOWN_ERROR;
        AnimWorld* world = new AnimWorld;
        world->m_Animations.SetCapacity(INITIAL_CAPACITY);
        // Sized for the maximum at once, so only the record array has to grow.
        world->m_AnimMap = (uint16*)malloc(MAX_ANIMATIONS * sizeof(uint16));
        WY_ASSERT(world->m_AnimMap != 0);
        // Indices run below MAX_ANIMATIONS, which must fit in 16 bits so that INVALID is never
        // handed out.
        world->m_AnimMapIndexPool.SetCapacity((uint16)MAX_ANIMATIONS);
        uint32 capacity = params.m_MaxInstances > 0 ? params.m_MaxInstances : 1;
        // About three entries per bucket, and at least one bucket: a capacity of 1024 gives 341, a
        // capacity of 2 gives 1.
        uint32 table_size = capacity / 3 > 1 ? capacity / 3 : 1;
        world->m_InstanceToIndex.SetCapacity(table_size, capacity);
        world->m_ListenerToIndex.SetCapacity(table_size, capacity);
        world->m_InUpdate = 0;
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    static CreateResult DeleteWorld(const ComponentDeleteWorldParams& params)
    {
        AnimWorld* world = (AnimWorld*)params.m_World;
        if (!world)
            return CREATE_RESULT_UNKNOWN_ERROR;
        // Records still held own curves; their owners are told they are released.
        while (world->m_Animations.Size() > 0)
        {
            // Taking the last record each time means that no other record has to be moved.
            Stopped s = RemoveAt(world, world->m_Animations.Size() - 1);
            // Listeners are not called while the world is being torn down; only the curve's
            // release runs.
            s.m_Callback = 0;
            RunStopped(s);
        }
        free(world->m_AnimMap);
        delete world;
        return CREATE_RESULT_OK;
    }

    // Nothing to register per component, as records enter the world through Animate.
    static CreateResult AddToUpdate(const ComponentAddToUpdateParams&) { return CREATE_RESULT_OK; }

    ComponentType GetAnimationComponentType(wyResource::ResourceType resource_type)
    {
        ComponentType type;
        type.m_ResourceType = resource_type;
        // FindAnimWorld looks for exactly this name, so the two must change together.
        type.m_Name = "animc";
        type.m_NewWorldFunction = NewWorld;
        type.m_DeleteWorldFunction = DeleteWorld;
        type.m_AddToUpdateFunction = AddToUpdate;
        type.m_UpdateFunction = UpdateWorld;
        type.m_ReadsTransforms = 1;
        type.m_WritesTransforms = 1;
        type.m_UpdateOrderPrio = 250;
        return type;
    }

    // Recognises the kind by its update function before casting, so a world of another kind is
    // never read as an AnimWorld.
    bool IsIdleAnimationWorld(const ComponentType& type, void* world)
    {
        return type.m_UpdateFunction == UpdateWorld && world && ((AnimWorld*)world)->m_Animations.Empty();
    }

    uint32 GetAnimationCount(Collection* collection) { return GetAnimWorld(collection)->m_Animations.Size(); }

    // State carried through the table iteration: how many records were reached and whether each
    // list was sound.
    struct ListCheck
    {
        AnimWorld* m_World;
        uint32 m_Reached;
        bool m_Ok;
    };

    // Walks one instance's list and checks that its records belong to the key and that m_Last is
    // the final one.
    static void CheckInstanceList(ListCheck* check, const uint64* key, InstanceList* list)
    {
        uint16 last = INVALID;
        // The bound on m_Reached ends the walk even if a broken list runs in a circle.
        for (uint16 i = list->m_First; i != INVALID && check->m_Reached <= MAX_ANIMATIONS;)
        {
            Animation* a = Get(check->m_World, i);
            if ((uint64)(uintptr_t)a->m_Instance != *key)
                check->m_Ok = false;
            ++check->m_Reached;
            last = i;
            i = a->m_Next;
        }
        if (last != list->m_Last)
            check->m_Ok = false;
    }

    // Tests the world's invariants without changing it: used and free indices add up, the map
    // agrees with the positions, neighbours on listener lists point back, and instance lists are
    // complete.
    bool CheckAnimationWorld(Collection* collection)
    {
        AnimWorld* world = GetAnimWorld(collection);
        const wyArray<Animation>& anims = world->m_Animations;
        if (anims.Size() + world->m_AnimMapIndexPool.Remaining() != MAX_ANIMATIONS)
            return false;
        for (uint32 pos = 0; pos < anims.Size(); ++pos)
        {
            const Animation& a = anims[pos];
            if (world->m_AnimMap[a.m_Index] != pos)
                return false;
            if (a.m_AnimationStopped && a.m_NextListener != INVALID &&
                Get(world, a.m_NextListener)->m_PreviousListener != a.m_Index)
                return false;
            InstanceList* list = world->m_InstanceToIndex.Get((uint64)(uintptr_t)a.m_Instance);
            if (!list)
                return false;
            if (a.m_Next == INVALID && list->m_Last != a.m_Index)
                return false;
        }
        // Every record is on exactly its own instance's list.
        ListCheck check = {world, 0, true};
        world->m_InstanceToIndex.Iterate(CheckInstanceList, &check);
        // Together with the owner check, an equal count shows that no record is missing from the
        // lists.
        return check.m_Ok && check.m_Reached == anims.Size();
    }
}
