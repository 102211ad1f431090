// Collections: creation, two-stage destruction, accessors and the reaction
// to reloaded resources.
#include <stdio.h>
#include <string.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    // Sizes a collection's tables once for max_instances, lets each component type with a world
    // hook create its world, then lists the collection in its Register and opens two message
    // sockets. Creation and deletion meet in m_ToBeDeleted: a collection whose sockets could not
    // be opened stays listed and flagged, just like one passed to DeleteCollection, and
    // DoDeleteCollection does the freeing. The world pointers stored at creation, indexed by
    // component type, are what GetWorld, the reload callback and the teardown read later.
    const uint32 INPUT_FOCUS_STACK_CAPACITY = 16;

    // Puts the two results that concern the name into words. Any other result logs nothing here,
    // although NewCollection fails on it all the same.
    static void LogSocketFailure(wyMessage::Result r, const char* name)
    {
        if (r == wyMessage::RESULT_SOCKET_EXISTS)
            wyLogError("The collection '%s' could not be created since there is already a socket with the same name.", name);
        else if (r == wyMessage::RESULT_INVALID_SOCKET_NAME)
            wyLogError("The collection '%s' could not be created since the name is invalid for sockets.", name);
    }

    // Needs a valid reg, while factory may be null. Returns null when max_instances is too large
    // or when either socket cannot be opened.
    Collection* NewCollection(const char* name, wyResource::HFactory factory, Register* reg, uint32 max_instances)
    {
        // Tested before anything is allocated or listed, so this refusal has nothing to undo.
        if (max_instances > MAX_INSTANCES)
        {
            wyLogError("max_instances must be less or equal to %d", MAX_INSTANCES);
            return 0;
        }

        Collection* c = new Collection;
        c->m_Factory = factory;
        c->m_Register = reg;
        // A type without a world hook keeps this null, and GetWorld then returns null for it.
        memset(c->m_ComponentWorlds, 0, sizeof(c->m_ComponentWorlds));
        memset(c->m_ComponentInstanceCount, 0, sizeof(c->m_ComponentInstanceCount));
        c->m_MaxInstances = max_instances;
        c->m_Instances.SetCapacity(max_instances);
        // Sized in full at once because instances are reached by index, not pushed; the memset
        // below makes the unused slots null.
        c->m_Instances.SetSize(max_instances);
        if (max_instances > 0)
            memset(c->m_Instances.Begin(), 0, sizeof(Instance*) * max_instances);
        // The pool hands out instance indices, and GetInstanceCount works out the live count from
        // what remains in it. The cast relies on MAX_INSTANCES fitting in 16 bits.
        c->m_InstanceIndices.SetCapacity((uint16)max_instances);
        c->m_WorldTransforms.SetCapacity(max_instances);
        c->m_WorldTransforms.SetSize(max_instances);
        // Never-computed world matrices read as the identity.
        for (uint32 i = 0; i < max_instances; ++i)
            c->m_WorldTransforms[i] = Matrix4::identity();
        // A bucket per instance: go.set_position of a game object named by
        // id looks it up each call, and chains of one stay in few cache lines.
        uint32 buckets = max_instances < 1 ? 1 : max_instances;
        c->m_IDToInstance.SetCapacity(buckets, max_instances);
        c->m_LastFoundIndex = 0;
        c->m_InputFocusStack.SetCapacity(INPUT_FOCUS_STACK_CAPACITY);
        c->m_ComponentSocket = 0;
        c->m_FrameSocket = 0;
        c->m_GenCollectionInstanceCounter = 0;
        c->m_InstanceIdPool.SetCapacity(max_instances);
        // Both queues are chained by index through the instances, so empty needs a value that is
        // no index; 0 would name the first instance.
        c->m_InstancesToDeleteHead = INVALID_INSTANCE_INDEX;
        c->m_InstancesToDeleteTail = INVALID_INSTANCE_INDEX;
        c->m_InstancesToAddHead = INVALID_INSTANCE_INDEX;
        c->m_InstancesToAddTail = INVALID_INSTANCE_INDEX;
        c->m_InUpdate = 0;
        c->m_ToBeDeleted = 0;
        c->m_ScaleAlongZ = 0;
        // Starts dirty, as no world matrix has been computed from a local transform yet.
        c->m_DirtyTransforms = 1;

        for (uint32 i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            const ComponentType& type = reg->m_ComponentTypes[i];
            if (!type.m_NewWorldFunction)
                continue;
            ComponentNewWorldParams params;
            params.m_Context = type.m_Context;
            params.m_ComponentIndex = (uint8)i;
            params.m_MaxInstances = max_instances;
            // The hook gets the address of the slot and stores its world there. Slot i must stay
            // paired with type i, because teardown and message delivery look the world up by that
            // index.
            params.m_World = &c->m_ComponentWorlds[i];
            type.m_NewWorldFunction(params);
        }

        {
            // The lock covers just the shared list and is released at the end of this block,
            // before the sockets are opened.
            wyMutex::ScopedLock lock(reg->m_Mutex);
            if (reg->m_Collections.Full())
                reg->m_Collections.OffsetCapacity(4);
            // Listed before the sockets are tried, so a collection that fails below can still be
            // found through the Register and destroyed.
            reg->m_Collections.Push(c);
        }

        c->m_Mutex = wyMutex::New();
        // The callback gets c back as its user data. Teardown has to unregister with the same
        // function and pointer.
        if (factory)
            wyResource::RegisterResourceReloadedCallback(factory, ResourceReloadedCallback, c);

        wyMessage::Result r = wyMessage::NewSocket(name, &c->m_ComponentSocket);
        if (r != wyMessage::RESULT_OK)
        {
            // Teardown skips a socket that is 0, so it does not consume or delete one that this
            // collection never opened.
            c->m_ComponentSocket = 0;
            LogSocketFailure(r, name);
            // Flagged instead of freed on the spot: the worlds, the list entry and the reload
            // callback already exist, and DoDeleteCollection undoes them together.
            c->m_ToBeDeleted = 1;
            return 0;
        }
        char frame_name[128];
        snprintf(frame_name, sizeof(frame_name), "%s_frame", name);
        r = wyMessage::NewSocket(frame_name, &c->m_FrameSocket);
        if (r != wyMessage::RESULT_OK)
        {
            // The component socket is open by now and stays recorded, so teardown closes that one
            // and skips this one.
            c->m_FrameSocket = 0;
            LogSocketFailure(r, frame_name);
            c->m_ToBeDeleted = 1;
            return 0;
        }
        return c;
    }

    // Only marks the collection, so the pointer and everything in it stay usable until
    // DoDeleteCollection runs.
    void DeleteCollection(Collection* collection)
    {
        collection->m_ToBeDeleted = 1;
    }

    // Frees c at once; no pointer to it, its instances or its worlds may be used afterwards.
    void DoDeleteCollection(Collection* c)
    {
        Register* reg = c->m_Register;
        // Instances are finalised and deleted while the component worlds still exist; the loop
        // below then takes the worlds away.
        Final(c);
        DoDeleteAll(c);
        for (uint32 i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            const ComponentType& type = reg->m_ComponentTypes[i];
            if (!type.m_DeleteWorldFunction)
                continue;
            ComponentDeleteWorldParams params;
            params.m_Context = type.m_Context;
            params.m_World = c->m_ComponentWorlds[i];
            type.m_DeleteWorldFunction(params);
        }

        {
            wyMutex::ScopedLock lock(reg->m_Mutex);
            uint32 n = reg->m_Collections.Size();
            uint32 i = 0;
            while (i < n && reg->m_Collections[i] != c)
                ++i;
            // Without a match, the shift and Pop below would drop some other collection from the
            // list.
            WY_ASSERT(i < n); // every live collection is in the list
            // Closes the gap and keeps the order: removing B from A, B, C, D gives A, C, D, D, and
            // Pop drops the last copy.
            for (uint32 j = i + 1; j < n; ++j)
                reg->m_Collections[j - 1] = reg->m_Collections[j];
            reg->m_Collections.Pop();
        }

        wyMutex::Delete(c->m_Mutex);
        // Has to come before the delete, or a later reload would call back with a freed
        // collection.
        if (c->m_Factory)
            wyResource::UnregisterResourceReloadedCallback(c->m_Factory, ResourceReloadedCallback, c);
        // The sockets outlast the instances and worlds, so a message posted during their teardown
        // still has a socket to go to; Consume then discards whatever is queued.
        wyMessage::HSocket sockets[2] = {c->m_ComponentSocket, c->m_FrameSocket};
        for (wyMessage::HSocket s : sockets)
        {
            if (s)
            {
                wyMessage::Consume(s);
                wyMessage::DeleteSocket(s);
            }
        }
        delete c;
    }

    // An index out of range gives null, as does a type that has no world. The collection itself
    // must not be null.
    void* GetWorld(Collection* collection, uint32 component_type_index)
    {
        if (component_type_index >= MAX_COMPONENT_TYPES)
            return 0;
        return collection->m_ComponentWorlds[component_type_index];
    }

    wyResource::HFactory GetFactory(Collection* collection)
    {
        return collection ? collection->m_Factory : 0;
    }

    Register* GetRegister(Collection* collection)
    {
        return collection ? collection->m_Register : 0;
    }

    wyMessage::HSocket GetMessageSocket(Collection* collection)
    {
        return collection ? collection->m_ComponentSocket : 0;
    }

    wyMessage::HSocket GetFrameMessageSocket(Collection* collection)
    {
        return collection ? collection->m_FrameSocket : 0;
    }

    // Unlike GetWorld, this treats an index out of range as a caller's error and asserts.
    uint32 GetComponentInstanceCount(Collection* collection, uint32 component_type_index)
    {
        WY_ASSERT(component_type_index < MAX_COMPONENT_TYPES);
        return collection->m_ComponentInstanceCount[component_type_index];
    }

    // Counts the indices taken from the pool: with 1024 instances at most and 1000 indices
    // remaining, the result is 24.
    uint32 GetInstanceCount(Collection* collection)
    {
        return collection->m_MaxInstances - collection->m_InstanceIndices.Remaining();
    }

    bool IsMarkedForDeletion(Collection* collection)
    {
        return collection->m_ToBeDeleted != 0;
    }

    // Sets the collection's flag alone. The transform code reads each instance's own
    // m_ScaleAlongZ, which stays as it is.
    void SetScaleAlongZ(Collection* collection, bool scale_along_z)
    {
        collection->m_ScaleAlongZ = scale_along_z ? 1 : 0;
    }

    // Visits the instances through the level index and calls the reload hook for each component
    // whose resource id equals the name hash of the reloaded resource. A resource used twice in
    // one prototype gives two calls per instance.
    void ResourceReloadedCallback(const wyResource::ResourceReloadedParams& params)
    {
        Collection* c = (Collection*)params.m_UserData;
        uint64 name_hash = params.m_Resource->m_NameHash;
        for (uint32 level = 0; level < MAX_HIERARCHICAL_DEPTH; ++level)
        {
            const wyArray<uint16>& indices = c->m_LevelIndices[level];
            for (uint32 i = 0; i < indices.Size(); ++i)
            {
                Instance* instance = c->m_Instances[indices[i]];
                uint32 next_slot = 0;
                wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
                for (uint32 k = 0; k < components.Size(); ++k)
                {
                    const Prototype::Component& component = components[k];
                    // Taken before the test below, since slots are counted in prototype order. If
                    // B and C both keep user data and only C matches, skipping B's slot would hand
                    // B's data to C.
                    uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
                    const ComponentType* type = component.m_Type;
                    if (component.m_ResourceId != name_hash || !type->m_OnReloadFunction)
                        continue;
                    ComponentOnReloadParams p;
                    p.m_Instance = instance;
                    p.m_Resource = params.m_Resource->m_Resource;
                    p.m_World = c->m_ComponentWorlds[component.m_TypeIndex];
                    p.m_Context = type->m_Context;
                    p.m_UserData = slot;
                    type->m_OnReloadFunction(p);
                }
            }
        }
    }
}
