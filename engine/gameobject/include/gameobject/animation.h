// wyGameObject property animation: numeric properties of instances and of
// their components moved towards a target over time along an easing curve,
// with playback modes, a start delay and a stop callback. It runs as the
// component kind "animc" (one animation world per collection).
//
// Ownership: a curve's release_callback runs exactly once, when the record
// that owns it (a number animation, or the composite record of a vector)
// leaves the world by any path. A stop callback runs exactly once: when its
// animation is removed (finished or not), or with finished false when its
// listener's callbacks are dropped.
// Threads: main thread only. Callbacks may start and cancel animations.
#ifndef WY_GAMEOBJECT_ANIMATION_H
#define WY_GAMEOBJECT_ANIMATION_H

#include <vectormath/easing.h>

#include "gameobject/gameobject.h"

namespace wyGameObject
{
    enum Playback
    {
        PLAYBACK_NONE = 0,
        PLAYBACK_ONCE_FORWARD = 1,
        PLAYBACK_ONCE_BACKWARD = 2,
        PLAYBACK_ONCE_PINGPONG = 3,
        PLAYBACK_LOOP_FORWARD = 4,
        PLAYBACK_LOOP_BACKWARD = 5,
        PLAYBACK_LOOP_PINGPONG = 6,
    };

    typedef void (*AnimationStopped)(Instance* instance, uint64 component_id, uint64 property_id, bool finished,
                                     void* user_data1, void* user_data2);

    struct AnimWorld;

    // Most animations one world stores.
    static const uint32 MAX_ANIMATIONS = 65000;

    // The kind "animc" (priority 250, reads and writes transforms, no
    // per-instance data), keyed by resource_type.
    ComponentType GetAnimationComponentType(wyResource::ResourceType resource_type);

    // Starts an animation of a number, or of every element of a vector3,
    // vector4 or quat (one composite record carrying the callback and the
    // curve, plus one record per element).
    PropertyResult Animate(Collection* collection, Instance* instance, uint64 component_id, uint64 property_id,
                           Playback playback, const PropertyVar& to, wyEasing::Curve easing, float duration,
                           float delay, AnimationStopped callback, void* user_data1, void* user_data2);
    // Stops the animations of one property (and of its elements); the next
    // update removes them and calls their callbacks with finished false.
    PropertyResult CancelAnimations(Collection* collection, Instance* instance, uint64 component_id,
                                    uint64 property_id);
    // Removes every animation of an instance (at once outside the update).
    void CancelAnimations(Collection* collection, Instance* instance);
    // Drops the callbacks a listener registered, calling each once with
    // finished false; the animations keep running.
    void CancelAnimationCallbacks(Collection* collection, void* listener);

    // As CancelAnimationCallbacks; nothing when the collection has no animation world.
    void CancelAnimationCallbacksIfAny(Collection* collection, void* listener);

    // Live animation records of the collection's world.
    uint32 GetAnimationCount(Collection* collection);
    // Checks the world's tables against its records; false on the first mismatch.
    bool CheckAnimationWorld(Collection* collection);
}

#endif
