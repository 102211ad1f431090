// The collision object component ("collisionobjectc"): one physics object
// per component in its collection's physics world, kept in step with its
// game object through the world's transform callbacks. Its Update and
// PostUpdate drain the physics socket's ray requests, step the world and
// turn what the step reports into messages to the game objects involved.
//
// Ray requests carry no pointer the component follows: the requester is
// found again from the request's sender URL (collection socket, instance
// id, component fragment), the queued request holds the instance id only,
// and the answer looks that id up again in the world's collection, so a
// requester deleted meanwhile is simply not found.
//
// A collection whose physics world could not be made (more collections than
// "physics.world_count", or no physics context) keeps a world record
// without one: it loads, refuses collision objects and never steps.
#ifndef WY_GAMESYS_COMP_COLLISION_OBJECT_H
#define WY_GAMESYS_COMP_COLLISION_OBJECT_H

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <physics/physics.h>

namespace wyGameSystem
{
    struct CollisionObjectResource;

    // Distinct group names one collection's world maps to group bits.
    const uint32 COLLISION_GROUP_COUNT = 16;

    struct CollisionWorld
    {
        uint64 m_Groups[COLLISION_GROUP_COUNT]; // slot i owns bit 1 << i; 0 is free
        void* m_PhysicsWorld;                    // World2D or World3D; null when none could be made
        void* m_PhysicsContext;                  // the context the world belongs to
        wyGameObject::Collection* m_Collection;  // learnt from the first Create, Update or ray cast
        CollisionWorld* m_Next;                  // the live worlds, to find a requester's collection
        uint8 m_ComponentIndex;
        uint8 m_3D : 1;
    };

    struct CollisionComponent
    {
        CollisionObjectResource* m_Resource;
        wyGameObject::Instance* m_Instance;
        wyPhysics::HCollisionObject m_Object; // null until created
        uint16 m_Mask;
        uint8 m_ComponentIndex;
        uint8 m_3D : 1;
        uint8 m_AddedToUpdate : 1;
        uint8 m_StartAsEnabled : 1;
    };

    wyGameObject::CreateResult CompCollisionObjectNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompCollisionObjectDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompCollisionObjectCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompCollisionObjectDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompCollisionObjectFinal(const wyGameObject::ComponentFinalParams& params);
    wyGameObject::CreateResult CompCollisionObjectAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompCollisionObjectUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompCollisionObjectPostUpdate(const wyGameObject::ComponentsPostUpdateParams& params);
    wyGameObject::UpdateResult CompCollisionObjectOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    void CompCollisionObjectOnReload(const wyGameObject::ComponentOnReloadParams& params);
    wyGameObject::PropertyResult CompCollisionObjectGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                                wyGameObject::PropertyDesc& out);
    wyGameObject::PropertyResult CompCollisionObjectSetProperty(const wyGameObject::ComponentSetPropertyParams& params);

    // The group bit of group_hash in a collision world, taking a free slot
    // for a new name; 0 for hash 0 or when all 16 slots hold other names
    // (with a WARNING).
    uint16 CompCollisionGetGroupBitIndex(void* world, uint64 group_hash);
    // Tells the world which collection it belongs to (the physics module
    // does, for a collection whose first ray cast comes before any object).
    void CompCollisionSetCollection(void* world, wyGameObject::Collection* collection);
}

#endif
