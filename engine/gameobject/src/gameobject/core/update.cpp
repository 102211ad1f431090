// The frame phases of a collection: init, update, render, post-update and final.
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    // Most dispatch passes per call, and most deletion passes per post-update.
    const uint32 MAX_DISPATCH_PASSES = 10;
    // Fills the per-instance callback record of component k.
    static inline ComponentDestroyParams InstanceParams(Collection* c, Instance* instance,
                                                        const Prototype::Component& component, uintptr_t* slot)
    {
        ComponentDestroyParams params;
        params.m_Collection = c;
        params.m_Instance = instance;
        params.m_World = c->m_ComponentWorlds[component.m_TypeIndex];
        params.m_Context = component.m_Type->m_Context;
        // The callback gets the address of the slot, so it can store a value there as well as read
        // it.
        params.m_UserData = slot;
        return params;
    }

    // A null instance counts as success. A second call warns but still runs the init functions
    // again. The first component that fails ends the loop, and the instance stays marked as
    // initialized, so it is still finalized later; a final function can therefore meet a component
    // whose init failed or did not run.
    bool Init(Collection* collection, Instance* instance)
    {
        if (!instance)
            return true;
        if (instance->m_Initialized)
            wyLogWarning("Instance is initialized twice, this may lead to undefined behaviour.");
        else
            instance->m_Initialized = 1;

        // Set before the components run, so that their init functions find a current world
        // transform for this instance.
        collection->m_WorldTransforms[instance->m_Index] = ComputeWorldMatrix(collection, instance);

        wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            const Prototype::Component& component = components[i];
            // The slot is fetched before the test for a callback because next_slot has to step
            // past this component too. If a component without an init function skipped the call,
            // the next one would be handed the wrong slot.
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            if (!component.m_Type->m_InitFunction)
                continue;
            if (component.m_Type->m_InitFunction(InstanceParams(collection, instance, component, slot)) != CREATE_RESULT_OK)
                return false;
        }
        return true;
    }

    // Clears the mark before the components run, so the sweep over the collection will not
    // finalize the instance again. The first component that fails ends the loop, and those after
    // it are not finalized.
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

    bool Final(Collection* collection)
    {
        WY_PROFILE("GameObject", "Final");
        WY_ASSERT(!collection->m_InUpdate && "Finalizing instances during Update(.) is not permitted");
        bool result = true;
        // Walks the whole instance table, since used entries can have empty ones between them.
        for (uint32 i = 0; i < collection->m_MaxInstances; ++i)
        {
            Instance* instance = collection->m_Instances[i];
            // Final stands to the left of && so that it runs even after an earlier instance has
            // failed.
            if (instance && instance->m_Initialized)
                result = Final(collection, instance) && result;
        }
        return result;
    }

    bool DoAddToUpdate(Collection* collection, Instance* instance)
    {
        // Cleared before the test for deletion, so an instance that is about to go also stops
        // counting as waiting, though none of its components are added.
        instance->m_ToBeAdded = 0;
        if (instance->m_ToBeDeleted)
            return true;
        wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            const Prototype::Component& component = components[i];
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            if (!component.m_Type->m_AddToUpdateFunction)
                continue;
            if (component.m_Type->m_AddToUpdateFunction(InstanceParams(collection, instance, component, slot)) !=
                CREATE_RESULT_OK)
                return false;
        }
        return true;
    }

    // Delivers what is queued on the given sockets, in repeated passes because a handler may post
    // further messages. It ends at the first pass that delivers nothing, or after
    // MAX_DISPATCH_PASSES, so two components that answer each other forever cannot hold up the
    // frame.
    bool DispatchMessages(Collection* collection, const wyMessage::HSocket* sockets, uint32 count)
    {
        WY_PROFILE("GameObject", "DispatchMessages");
        DispatchMessagesContext context;
        context.m_Collection = collection;
        context.m_Success = true;
        for (uint32 pass = 0; pass < MAX_DISPATCH_PASSES; ++pass)
        {
            bool dispatched = false;
            for (uint32 i = 0; i < count; ++i)
            {
                wyMessage::HSocket socket = sockets[i];
                if (!wyMessage::IsSocketValid(socket))
                    continue;
                // Handlers should see current world transforms, but the walk is made only when a
                // message is waiting and something may have moved.
                if (wyMessage::HasMessages(socket) && collection->m_DirtyTransforms)
                    UpdateTransforms(collection);
                if (wyMessage::Dispatch(socket, DispatchMessagesFunction, &context) > 0)
                {
                    // Handlers may have moved instances.
                    collection->m_DirtyTransforms = 1;
                    dispatched = true;
                }
            }
            if (!dispatched)
                break;
        }
        // DispatchMessagesFunction clears this flag for a failed message and nothing sets it
        // again, so one failure in any pass makes the call return false.
        return context.m_Success;
    }

    // Takes the component socket before the frame socket in each pass. Update drains only the
    // component socket, so messages on the frame socket wait for PostUpdate.
    static bool DispatchBoth(Collection* collection)
    {
        wyMessage::HSocket sockets[2] = {collection->m_ComponentSocket, collection->m_FrameSocket};
        return DispatchMessages(collection, sockets, 2);
    }

    bool Init(Collection* collection)
    {
        WY_PROFILE("GameObject", "Init");
        WY_ASSERT(!collection->m_InUpdate && "Initializing instances during Update(.) is not permitted");
        UpdateTransforms(collection);
        // Read once, so both loops cover the same indices even if an init function creates
        // instances meanwhile.
        uint32 n = GetInstanceCount(collection);
        bool result = true;
        for (uint32 i = 0; i < n; ++i)
        {
            Instance* instance = collection->m_Instances[i];
            if (instance)
                result = Init(collection, instance) && result;
        }
        // A separate loop, so that components join the update only after the init loop has gone
        // through all its instances.
        for (uint32 i = 0; i < n; ++i)
        {
            Instance* instance = collection->m_Instances[i];
            if (instance)
                result = DoAddToUpdate(collection, instance) && result;
        }
        result = DispatchBoth(collection) && result;
        return result;
    }

    // Adds the waiting instances, then takes each component type in update order through
    // transforms, update and message dispatch. A failing type makes the result false, but the
    // types after it still run.
    bool Update(Collection* collection, const UpdateContext* update_context)
    {
        WY_PROFILE("GameObject", "Update");
        WY_ASSERT(collection != 0);
        Register* reg = collection->m_Register;
        wyProfile::AddCounter("Instances", GetInstanceCount(collection));

        if (collection->m_InUpdate)
        {
            wyLogError("Instances can not be added to update during the update.");
        }
        else
        {
            // The waiting instances form a list linked by index: with head 4, whose next is 7,
            // whose next is INVALID_INSTANCE_INDEX, instances 4 and 7 are added in that order.
            uint16 index = collection->m_InstancesToAddHead;
            while (index != INVALID_INSTANCE_INDEX)
            {
                Instance* instance = collection->m_Instances[index];
                index = instance->m_NextToAdd;
                DoAddToUpdate(collection, instance);
                instance->m_NextToAdd = INVALID_INSTANCE_INDEX;
            }
            collection->m_InstancesToAddHead = INVALID_INSTANCE_INDEX;
            collection->m_InstancesToAddTail = INVALID_INSTANCE_INDEX;
        }

        // A nested update must not clear the outer one's flag.
        uint32 was_in_update = collection->m_InUpdate;
        // While this is set, the asserts in the collection-wide Init and Final stop a component
        // from calling them.
        collection->m_InUpdate = 1;
        bool result = true;
        for (uint32 i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            // Worlds and instance counts are stored by type index and not by position. With the
            // order 2, 0, 1 the first round uses type 2 and m_ComponentWorlds[2].
            uint16 type_index = reg->m_ComponentTypesOrder[i];
            const ComponentType& type = reg->m_ComponentTypes[type_index];
            wyProfile::AddCounter(type.m_Name ? type.m_Name : "", collection->m_ComponentInstanceCount[type_index]);
            // Property animation with nothing playing needs no walk of the
            // hierarchy before it and leaves none to do after it.
            const bool idle = IsIdleAnimationWorld(type, collection->m_ComponentWorlds[type_index]);
            // The walk is put off until a type reads transforms, so several writers in a row cost
            // one walk, unless messages waiting between them need it sooner.
            if (type.m_ReadsTransforms && collection->m_DirtyTransforms && !idle)
                UpdateTransforms(collection);
            if (type.m_UpdateFunction)
            {
                ComponentsUpdateParams params;
                params.m_Collection = collection;
                params.m_UpdateContext = update_context;
                params.m_World = collection->m_ComponentWorlds[type_index];
                params.m_Context = type.m_Context;
                WY_PROFILE("GameObject", type.m_Name ? type.m_Name : "");
                if (type.m_UpdateFunction(params) != UPDATE_RESULT_OK)
                    result = false;
            }
            // The flag is set without checking whether anything moved. The next reader, a waiting
            // message or the end of Update then does the walk.
            if (type.m_WritesTransforms && !idle)
                collection->m_DirtyTransforms = 1;
            // Dispatching after each type lets its messages arrive before the next type updates,
            // so the update order also decides who sees a message in the same frame.
            if (!DispatchMessages(collection, &collection->m_ComponentSocket, 1))
                result = false;
        }
        collection->m_InUpdate = was_in_update;
        // Render does not refresh transforms itself, so they are brought up to date here.
        if (collection->m_DirtyTransforms)
            UpdateTransforms(collection);
        return result;
    }

    // Calls the render functions in update order. It neither updates transforms nor dispatches
    // messages, so it relies on Update having run before it.
    bool Render(Collection* collection)
    {
        WY_PROFILE("GameObject", "Render");
        Register* reg = collection->m_Register;
        bool result = true;
        for (uint32 i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            uint16 type_index = reg->m_ComponentTypesOrder[i];
            const ComponentType& type = reg->m_ComponentTypes[type_index];
            if (!type.m_RenderFunction)
                continue;
            ComponentsRenderParams params;
            params.m_Collection = collection;
            params.m_World = collection->m_ComponentWorlds[type_index];
            params.m_Context = type.m_Context;
            WY_PROFILE("GameObject", type.m_Name ? type.m_Name : "");
            if (type.m_RenderFunction(params) != UPDATE_RESULT_OK)
                result = false;
        }
        return result;
    }

    // Runs the post-update functions, then empties the deletion queue in passes. Each pass
    // finalizes all its instances, dispatches messages, and only then deletes them.
    bool PostUpdate(Collection* collection)
    {
        WY_PROFILE("GameObject", "PostUpdate");
        Register* reg = collection->m_Register;
        bool result = true;
        for (uint32 i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            uint16 type_index = reg->m_ComponentTypesOrder[i];
            const ComponentType& type = reg->m_ComponentTypes[type_index];
            if (!type.m_PostUpdateFunction)
                continue;
            ComponentsPostUpdateParams params;
            params.m_Collection = collection;
            params.m_World = collection->m_ComponentWorlds[type_index];
            params.m_Context = type.m_Context;
            WY_PROFILE("GameObject", type.m_Name ? type.m_Name : "");
            if (type.m_PostUpdateFunction(params) != UPDATE_RESULT_OK)
                result = false;
        }

        // With nothing to delete, the messages still have to go out. An instance that a handler
        // queues for deletion here waits for the next post-update.
        if (collection->m_InstancesToDeleteHead == INVALID_INSTANCE_INDEX)
            return DispatchBoth(collection) && result;

        uint32 deleted = 0;
        uint32 pass = 0;
        while (collection->m_InstancesToDeleteHead != INVALID_INSTANCE_INDEX && pass < MAX_DISPATCH_PASSES)
        {
            ++pass;
            // Instances queued during this pass form the next one.
            uint16 head = collection->m_InstancesToDeleteHead;
            // Detaches the list, which this pass follows from head. If head leads to 3 and 5, and
            // finalizing 5 queues 8, then 8 starts a new list and the second pass deletes it.
            collection->m_InstancesToDeleteHead = INVALID_INSTANCE_INDEX;
            collection->m_InstancesToDeleteTail = INVALID_INSTANCE_INDEX;

            for (uint16 index = head; index != INVALID_INSTANCE_INDEX;)
            {
                Instance* instance = collection->m_Instances[index];
                WY_ASSERT(instance != 0 && instance->m_ToBeDeleted && instance->m_Index == index);
                // An instance that was never initialized skips Final, which would only warn about
                // it and run final functions without a matching init.
                if (instance->m_Initialized && !Final(collection, instance))
                    result = false;
                index = instance->m_NextToDelete;
            }
            // Messages posted by the finalising components still find their instances.
            if (!DispatchBoth(collection))
                result = false;
            for (uint16 index = head; index != INVALID_INSTANCE_INDEX;)
            {
                Instance* instance = collection->m_Instances[index];
                // The link is read before DoDelete, since the instance must not be touched after
                // that.
                index = instance->m_NextToDelete;
                DoDelete(collection, instance);
                ++deleted;
            }
        }
        // What is still queued is deleted by the next post-update.
        if (pass == MAX_DISPATCH_PASSES)
            wyLogWarning("Creation/deletion cycles encountered, postponing to next frame to avoid infinite hang.");
        wyProfile::AddCounter("InstancesDeleted", deleted);
        return result;
    }
}
