// The factory component kind ("factoryc", priority 900): one slot per
// factory of a collection, and the "create" message that spawns an object
// from the factory's prototype. The "factory" module spawns at once from
// game object scripts and posts "create" from the others; the spawn indices
// it hands out with a posted "create" are kept here until that message uses
// them or can no longer arrive, so each is assigned or given back once.
#ifndef WY_GAMESYS_COMP_FACTORY_H
#define WY_GAMESYS_COMP_FACTORY_H

#include <wylib/index_pool.h>
#include <gameobject/gameobject.h>

#include "gamesys/resources/res_factory.h"

namespace wyGameSystem
{
    // One per collection.
    struct FactoryWorld
    {
        FactoryResource** m_Slots;   // the resource of each live factory, null when free
        wyIndexPool<uint32> m_Pool;  // free slots
        uint32 m_SlotCount;          // "factory.max_count"
        // Per spawn index of the collection: 0, or 1 + the slot of the factory
        // a posted "create" was handed the index for.
        uint32* m_PendingSlot;
        uint32 m_IndexCount;         // the collection's instance capacity
        wyGameObject::Collection* m_Collection;
    };

    // Remembers that index travels in a "create" posted to the factory of slot.
    void FactoryHandOutIndex(FactoryWorld* world, uint32 slot, uint32 index);
    // Forgets a handed-out index whose post failed and gives it back.
    void FactoryTakeBackIndex(FactoryWorld* world, uint32 index);
    // The slot user data names.
    inline uint32 FactorySlot(uintptr_t user_data) { return (uint32)user_data; }

    wyGameObject::CreateResult CompFactoryNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompFactoryDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompFactoryCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompFactoryDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::UpdateResult CompFactoryOnMessage(const wyGameObject::ComponentOnMessageParams& params);
}

#endif
