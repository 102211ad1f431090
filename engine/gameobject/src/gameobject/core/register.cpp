// The register of component kinds and its list of live collections.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    // Keeps the table of component types and the list of live collections that the frame functions
    // work from. Types are appended and keep their index, while a separate order array holds the
    // sequence in which to visit them. Registering a type or changing its priority does not sort,
    // so SortComponentTypes has to run afterwards. PostUpdate destroys the collections marked for
    // deletion, and DeleteRegister destroys the rest before it frees the register.
    const uint32 DEFAULT_COLLECTION_CAPACITY = 1024;

    ComponentType::ComponentType()
    {
        // Zero leaves each callback pointer null, which the frame functions read as a phase the
        // type does not take part in.
        memset((void*)this, 0, sizeof(*this));
    }

    Register* NewRegister()
    {
        Register* reg = new Register;
        reg->m_ComponentTypeCount = 0;
        memset(reg->m_ComponentTypesOrder, 0, sizeof(reg->m_ComponentTypesOrder));
        reg->m_Mutex = wyMutex::New();
        reg->m_DefaultCollectionCapacity = DEFAULT_COLLECTION_CAPACITY;
        return reg;
    }

    void DeleteRegister(Register* reg)
    {
        // The loop ends only because DoDeleteCollection takes the collection out of this list.
        while (!reg->m_Collections.Empty())
            DoDeleteCollection(reg->m_Collections[0]);
        wyMutex::Delete(reg->m_Mutex);
        delete reg;
    }

    Result SetCollectionDefaultCapacity(Register* reg, uint32 capacity)
    {
        if (capacity > MAX_DEFAULT_COLLECTION_CAPACITY)
            return RESULT_INVALID_OPERATION;
        reg->m_DefaultCollectionCapacity = capacity;
        return RESULT_OK;
    }

    uint32 GetCollectionDefaultCapacity(Register* reg)
    {
        return reg->m_DefaultCollectionCapacity;
    }

    Result RegisterComponentType(Register* reg, const ComponentType& type)
    {
        if (reg->m_ComponentTypeCount == MAX_COMPONENT_TYPES)
            return RESULT_OUT_OF_RESOURCES;
        // The resource type is the key of the table, so a second registration is refused and the
        // first stays as it was.
        if (FindComponentType(reg, type.m_ResourceType, 0) != 0)
            return RESULT_ALREADY_REGISTERED;
        // Checked before a slot is taken, so a refused type leaves the register unchanged.
        if (type.m_UpdateFunction != 0 && type.m_AddToUpdateFunction == 0)
        {
            wyLogWarning("Registering an Update function for '%s' requires the registration of an AddToUpdate function.",
                         type.m_Name ? type.m_Name : "");
            return RESULT_INVALID_OPERATION;
        }
        // This index stays with the type for good, and collections use it to find the type's
        // world. Sorting moves only the entries of the order array.
        uint32 index = reg->m_ComponentTypeCount++;
        reg->m_ComponentTypes[index] = type;
        reg->m_ComponentTypesOrder[index] = (uint16)index;
        return RESULT_OK;
    }

    // Returns a pointer into the table, or null. On a miss index_out keeps its old value.
    ComponentType* FindComponentType(Register* reg, wyResource::ResourceType resource_type, uint32* index_out)
    {
        for (uint32 i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            if (reg->m_ComponentTypes[i].m_ResourceType == resource_type)
            {
                if (index_out)
                    *index_out = i;
                return &reg->m_ComponentTypes[i];
            }
        }
        return 0;
    }

    Result SetUpdateOrderPrio(Register* reg, wyResource::ResourceType resource_type, uint16 priority)
    {
        ComponentType* type = FindComponentType(reg, resource_type, 0);
        if (!type)
            return RESULT_RESOURCE_TYPE_NOT_FOUND;
        type->m_UpdateOrderPrio = priority;
        return RESULT_OK;
    }

    void SortComponentTypes(Register* reg)
    {
        const ComponentType* types = reg->m_ComponentTypes;
        // Lower priorities come first: priorities 300, 100 and 200 at indices 0, 1 and 2 give the
        // order 1, 2, 0. std::sort is not stable, so types with equal priority may end up in
        // either order.
        std::sort(reg->m_ComponentTypesOrder, reg->m_ComponentTypesOrder + reg->m_ComponentTypeCount,
                  [types](uint16 a, uint16 b) { return types[a].m_UpdateOrderPrio < types[b].m_UpdateOrderPrio; });
    }

    uint32 GetComponentTypeCount(Register* reg)
    {
        return reg->m_ComponentTypeCount;
    }

    // Here i is a position in the update order, not a type index.
    const ComponentType* GetComponentTypeInUpdateOrder(Register* reg, uint32 i)
    {
        WY_ASSERT(i < reg->m_ComponentTypeCount);
        return &reg->m_ComponentTypes[reg->m_ComponentTypesOrder[i]];
    }

    bool PostUpdate(Register* reg)
    {
        WY_PROFILE("GameObject", "PostUpdateRegister");
        // Destruction removes the collection from the list, so the index
        // only advances past survivors.
        uint32 i = 0;
        while (i < reg->m_Collections.Size())
        {
            Collection* collection = reg->m_Collections[i];
            if (collection->m_ToBeDeleted)
                DoDeleteCollection(collection);
            else
                ++i;
        }
        return true;
    }
}

namespace wyGameObject
{
    // The animation step is the core's own; the script half fills the rest.
    Seams g_Seams = {0, 0, 0, 0, CancelAnimationsOfDeletedInstance, 0};

    // Hands out the shared table itself, so an entry filled in through it takes effect at the next
    // use. Entries may be zero and need a test before a call.
    Seams* GetSeams()
    {
        return &g_Seams;
    }
}
