// The frame phases of a collection: init, update, render, post-update and final.
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/gameobject_private.h"

namespace wyGameObject
{
    // Fills the per-instance callback record of component k.
    static inline ComponentDestroyParams InstanceParams(Collection* c, Instance* instance,
                                                        const Prototype::Component& component, uintptr_t* slot)
    {
        // Init and final callbacks both receive this record. The world is picked by the
        // component's type index, so components of the same type in a collection share one world.
        ComponentDestroyParams params;
        params.m_Collection = c;
        params.m_Instance = instance;
        params.m_World = c->m_ComponentWorlds[component.m_TypeIndex];
        params.m_Context = component.m_Type->m_Context;
        params.m_UserData = slot;
        return params;
    }

    // Marks the instance initialized and calls its components' init functions in prototype order.
    // A null instance counts as success. The first failing component ends the walk, with the
    // instance still marked.
    bool Init(Collection* collection, Instance* instance)
    {
        if (!instance)
            return true;
        if (instance->m_Initialized)
            wyLogWarning("Instance is initialized twice, this may lead to undefined behaviour.");
        else
            instance->m_Initialized = 1;

        // Computed before the component callbacks so that they find a current world transform for
        // this instance.
        collection->m_WorldTransforms[instance->m_Index] = ComputeWorldMatrix(collection, instance);

        wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            const Prototype::Component& component = components[i];
            // Fetched even for a component without an init function, because the call advances
            // next_slot; skipping it could give later components the wrong slot.
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            if (!component.m_Type->m_InitFunction)
                continue;
            if (component.m_Type->m_InitFunction(InstanceParams(collection, instance, component, slot)) != CREATE_RESULT_OK)
                return false;
        }
        return true;
    }

    // Counterpart of Init, walking the components in the same order so that the slots line up. It
    // clears the initialized flag first and stops at the first component that fails.
    bool Final(Collection* collection, Instance* instance)
    {
        if (!instance)
            return true;
        if (instance->m_Initialized)
            instance->m_Initialized = 0;
        else
            wyLogWarning("Instance is finalized without being initialized, this may lead to undefined behaviour.");

        wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            const Prototype::Component& component = components[i];
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            if (!component.m_Type->m_FinalFunction)
                continue;
            if (component.m_Type->m_FinalFunction(InstanceParams(collection, instance, component, slot)) != CREATE_RESULT_OK)
                return false;
        }
        return true;
    }

    // Finalizes the initialized instances of the collection, passing over empty entries in the
    // instance array.
    bool Final(Collection* collection)
    {
        WY_PROFILE("GameObject", "Final");
        WY_ASSERT(!collection->m_InUpdate && "Finalizing instances during Update(.) is not permitted");
        bool result = true;
        for (uint32 i = 0; i < collection->m_MaxInstances; ++i)
        {
            Instance* instance = collection->m_Instances[i];
            // The call stands left of the && on purpose: with result first, one failure would
            // short-circuit and leave the remaining instances unfinalized.
            if (instance && instance->m_Initialized)
                result = Final(collection, instance) && result;
        }
        return result;
    }
}
