/*
 * Keeps the factories of a collection in numbered slots and turns "create" messages into spawned
 * objects. Creating a component takes a slot from the pool and stores its resource there; the slot
 * number is the component's user data, and OnMessage uses it to find the prototype. A spawn index
 * sent along with a message is tied to its slot in m_PendingSlot, from FactoryHandOutIndex until
 * the message arrives, the post fails or the factory is destroyed. Whichever comes first clears
 * the entry, and the index is then assigned to the new instance or released.
 */
#include "gamesys/components/comp_factory.h"

#include <stdlib.h>
#include <string.h>

#include <gamesys/gamesys.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gamesys/components/comp_private.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::Create;

    // Stands for "no index" both in a create record and as the result of AcquireInstanceIndex when
    // the collection has none left.
    const uint32 NO_INDEX = 0xffffffff;

    void FactoryHandOutIndex(FactoryWorld* world, uint32 slot, uint32 index)
    {
        WY_ASSERT(index < world->m_IndexCount && slot < world->m_SlotCount);
        WY_ASSERT(world->m_PendingSlot[index] == 0); // an index the collection just gave out
        // Stored one higher so that the zeros from calloc mean "not handed out": slot 0 is kept as
        // 1, slot 4 as 5.
        world->m_PendingSlot[index] = slot + 1;
    }

    void FactoryTakeBackIndex(FactoryWorld* world, uint32 index)
    {
        WY_ASSERT(index < world->m_IndexCount && world->m_PendingSlot[index] != 0);
        // Cleared before the release: once the collection can give the index out again,
        // FactoryHandOutIndex expects to find 0 here.
        world->m_PendingSlot[index] = 0;
        wyGameObject::ReleaseInstanceIndex(index, world->m_Collection);
    }

    wyGameObject::CreateResult CompFactoryNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        FactoryContext* context = (FactoryContext*)params.m_Context;
        FactoryWorld* world = new FactoryWorld();
        world->m_SlotCount = context->m_MaxFactoryCount;
        // At least one element is allocated even for a count of 0; the empty pool then makes
        // CompFactoryCreate refuse every factory.
        world->m_Slots = (FactoryResource**)calloc(world->m_SlotCount ? world->m_SlotCount : 1, sizeof(FactoryResource*));
        world->m_Pool.SetCapacity(world->m_SlotCount);
        world->m_IndexCount = params.m_MaxInstances;
        world->m_PendingSlot = (uint32*)calloc(world->m_IndexCount ? world->m_IndexCount : 1, sizeof(uint32));
        world->m_Collection = 0;
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompFactoryDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        FactoryWorld* world = (FactoryWorld*)params.m_World;
        // Handed-out indices die with the collection's pool.
        free(world->m_Slots);
        free(world->m_PendingSlot);
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompFactoryCreate(const wyGameObject::ComponentCreateParams& params)
    {
        FactoryWorld* world = (FactoryWorld*)params.m_World;
        if (world->m_Pool.Remaining() == 0)
        {
            wyLogError("Can not create more factory components since the buffer is full (%d).", (int)world->m_SlotCount);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        // FactoryTakeBackIndex releases into this collection, so it has to be known before an
        // index can be tied to a slot.
        world->m_Collection = params.m_Collection;
        uint32 slot = world->m_Pool.Pop();
        world->m_Slots[slot] = (FactoryResource*)params.m_Resource;
        *params.m_UserData = (uintptr_t)slot;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompFactoryDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        FactoryWorld* world = (FactoryWorld*)params.m_World;
        uint32 slot = FactorySlot(*params.m_UserData);
        // A "create" still on its way to this factory can no longer be
        // handled by it: its index goes back now.
        for (uint32 i = 0; i < world->m_IndexCount; ++i)
            if (world->m_PendingSlot[i] == slot + 1)
                FactoryTakeBackIndex(world, i);
        // The slot is freed only after its pending indices are gone: a later factory given the
        // same number would otherwise match those old entries.
        world->m_Slots[slot] = 0;
        world->m_Pool.Push(slot);
        return wyGameObject::CREATE_RESULT_OK;
    }

    // The spawn of one "create" message; see CompFactoryOnMessage.
    static void HandleCreate(const wyGameObject::ComponentOnMessageParams& params, FactoryWorld* world, uint32 slot)
    {
        const wyMessage::Message* message = params.m_Message;
        // By its id alone a posted table would be read as the record.
        if (message->m_Descriptor != (uintptr)Create::m_WBXDescriptor || message->m_DataSize < sizeof(Create))
        {
            LogMessageError(message, "The create message does not hold a create record.");
            return;
        }
        Create create;
        memcpy(&create, message->m_Data, sizeof(create));
        wyGameObject::Collection* collection = wyGameObject::GetCollection(params.m_Instance);
        uint32 index = create.m_Index;
        if (index != NO_INDEX)
        {
            // Only an index the factory module handed out for a create to
            // this factory, not yet used: any other would give one index to
            // two objects, or push a foreign one into the pool.
            if (index >= world->m_IndexCount || world->m_PendingSlot[index] != slot + 1)
            {
                LogMessageError(message, "The spawn index %u of the create message was not handed out for this factory.",
                                (unsigned)index);
                return;
            }
            // From here on this call owns the index and must assign or release it before it
            // returns.
            world->m_PendingSlot[index] = 0;
        }
        uint64 id = create.m_Id;
        if (id == 0)
        {
            // An id of 0 asks for a generated one, built from the index that came along or from
            // one acquired here. A given id without an index spawns under that id, and no index is
            // assigned or released afterwards.
            if (index == NO_INDEX)
            {
                index = wyGameObject::AcquireInstanceIndex(collection);
                if (index == NO_INDEX)
                {
                    wyLogError("Can not create gameobject since the buffer is full.");
                    return;
                }
            }
            id = wyGameObject::ConstructInstanceId(index);
        }
        wyGameObject::Vector3 scale(create.m_Scale3.m_X, create.m_Scale3.m_Y, create.m_Scale3.m_Z);
        // An all-zero m_Scale3 means the uniform m_Scale applies: (0, 0, 0) with m_Scale 2 gives
        // (2, 2, 2), while (0, 1, 1) is taken as it is.
        if (create.m_Scale3.m_X == 0.0f && create.m_Scale3.m_Y == 0.0f && create.m_Scale3.m_Z == 0.0f)
            scale = wyGameObject::Vector3(create.m_Scale, create.m_Scale, create.m_Scale);
        // Whatever follows the fixed record in the message is the serialized properties; the size
        // check above keeps this subtraction from wrapping below zero.
        uint32 property_size = message->m_DataSize - (uint32)sizeof(Create);
        uint8* properties = property_size ? (uint8*)message->m_Data + sizeof(Create) : 0;
        wyGameObject::Point3 position(create.m_Position.m_X, create.m_Position.m_Y, create.m_Position.m_Z);
        wyGameObject::Quat rotation(create.m_Rotation.m_X, create.m_Rotation.m_Y, create.m_Rotation.m_Z,
                                    create.m_Rotation.m_W);
        FactoryResource* resource = world->m_Slots[slot];
        wyGameObject::Instance* instance =
            wyGameObject::Spawn(collection, resource->m_FactoryDesc->m_Prototype, id, properties, property_size,
                                position, rotation, scale);
        // Settles the index: a spawned instance takes it over, a failed spawn returns it to the
        // collection's pool.
        if (index != NO_INDEX)
        {
            if (instance)
                wyGameObject::AssignInstanceIndex(index, instance);
            else
                wyGameObject::ReleaseInstanceIndex(index, collection);
        }
    }

    wyGameObject::UpdateResult CompFactoryOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        if (params.m_Message->m_Id == Create::m_WBXDescriptor->m_NameHash)
            HandleCreate(params, (FactoryWorld*)params.m_World, FactorySlot(*params.m_UserData));
        return wyGameObject::UPDATE_RESULT_OK;
    }
}
