/*
 * Keeps a fixed table of slots for each collection, where a live component holds one slot that
 * points at its collection factory resource. The component's user data is the slot's index, so
 * code that has the world and the user data reaches the resource without a search. An index leaves
 * the pool at creation and returns to it at destruction.
 */
#include "gamesys/components/comp_collection_factory.h"

#include <stdlib.h>

#include <gamesys/gamesys.h>
#include <wylib/log.h>

namespace wyGameSystem
{
    wyGameObject::CreateResult CompCollectionFactoryNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        CollectionFactoryContext* context = (CollectionFactoryContext*)params.m_Context;
        CollectionFactoryWorld* world = new CollectionFactoryWorld();
        world->m_SlotCount = context->m_MaxCollectionFactoryCount;
        // With a maximum of 0 one entry is still allocated, so the result does not hinge on how
        // calloc treats a size of 0; the pool stays empty and each creation is refused.
        world->m_Slots = (CollectionFactoryResource**)calloc(world->m_SlotCount ? world->m_SlotCount : 1,
                                                             sizeof(CollectionFactoryResource*));
        world->m_Pool.SetCapacity(world->m_SlotCount);
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCollectionFactoryDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        CollectionFactoryWorld* world = (CollectionFactoryWorld*)params.m_World;
        free(world->m_Slots);
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCollectionFactoryCreate(const wyGameObject::ComponentCreateParams& params)
    {
        CollectionFactoryWorld* world = (CollectionFactoryWorld*)params.m_World;
        if (world->m_Pool.Remaining() == 0)
        {
            wyLogError("Can not create more collection factory components since the buffer is full (%d).",
                       (int)world->m_SlotCount);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        uint32 slot = world->m_Pool.Pop();
        // Borrowed: the slot keeps the pointer only, and Destroy just forgets it.
        world->m_Slots[slot] = (CollectionFactoryResource*)params.m_Resource;
        *params.m_UserData = (uintptr_t)slot;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCollectionFactoryDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        CollectionFactoryWorld* world = (CollectionFactoryWorld*)params.m_World;
        uint32 slot = (uint32)*params.m_UserData;
        // Emptied before its index can be handed out again.
        world->m_Slots[slot] = 0;
        world->m_Pool.Push(slot);
        return wyGameObject::CREATE_RESULT_OK;
    }
}
