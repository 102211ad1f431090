// Instances: creation with their components, identifiers, spawn indices and
// deletion (queued, then carried out by the post-update).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    // The mark of an instance without a name. It is never entered in m_IDToInstance by
    // NewInstance, so many instances can carry it at once; 11 is the length of the text.
    const uint64 UNNAMED_IDENTIFIER = wyHashBufferNoReverse64("__unnamed__", 11);
    const char* const ID_SEPARATOR = "/";
    // Stands in when New gets no path. It does not come from the factory and is recognised by its
    // address, so it must not be copied into an instance's prototype or released as a resource.
    Prototype EMPTY_PROTOTYPE;

    Prototype::Component::Component()
        : m_Id(0), m_ResourceId(0), m_Type(0), m_TypeIndex(0), m_Resource(0), m_Position(0.0f),
          m_Rotation(Quat::identity()), m_PropertySet()
    {
    }

    // Gives back one reference, the one held by an instance or by a caller whose NewInstance
    // failed. The empty prototype has no reference to give back.
    static void ReleasePrototype(Collection* collection, Prototype* prototype)
    {
        if (prototype != &EMPTY_PROTOTYPE && collection->m_Factory)
            wyResource::Release(collection->m_Factory, prototype);
    }

    Collection* GetCollection(Instance* instance)
    {
        return instance->m_Collection;
    }

    // Builds a bare instance at depth 0 with no parent, name or created components. On success the
    // caller's prototype reference passes to the instance; on a null return it stays with the
    // caller, who must release it. No reference is added here.
    Instance* NewInstance(Collection* collection, Prototype* prototype, const char* name)
    {
        (void)name;
        if (collection->m_InstanceIndices.Remaining() == 0)
        {
            wyLogError("The game object instance could not be created since the buffer is full (%d).",
                       collection->m_MaxInstances);
            return 0;
        }

        uint32 slots = 0;
        for (uint32 i = 0; i < prototype->m_Components.Size(); ++i)
        {
            const ComponentType* type = prototype->m_Components[i].m_Type;
            WY_ASSERT(type != 0); // the prototype kind gives every component a kind
            if (type->m_InstanceHasUserData)
                ++slots;
        }

        // Instance already has room for one slot, so just the slots beyond the first are added:
        // three slots need two more uintptr_t. The test for more than one keeps the unsigned
        // subtraction from wrapping when there are none.
        size_t size = sizeof(Instance) + (slots > 1 ? slots - 1 : 0) * sizeof(uintptr_t);
        void* memory = malloc(size);
        WY_ASSERT(memory != 0);
        // Covers the extra slots behind the object too, so they start at zero.
        memset(memory, 0, size);
        Instance* instance = new (memory) Instance;
        instance->m_Rotation = Quat::identity();
        instance->m_Position = Point3(0.0f);
        instance->m_Scale = Vector3(1.0f);
        instance->m_EulerRotation = Vector3(0.0f);
        instance->m_PrevEulerRotation = Vector3(0.0f);
        instance->m_Collection = collection;
        instance->m_Prototype = prototype;
        // Means no spawn index is held. DoDelete compares it with m_MaxInstances and so gives
        // nothing back to the pool for such an instance.
        instance->m_SpawnIndex = 0xffffffff;
        instance->m_Identifier = UNNAMED_IDENTIFIER;
        wyHashInit64(&instance->m_CollectionPathHashState, true);
        instance->m_Depth = 0;
        instance->m_Initialized = 0;
        instance->m_ScaleAlongZ = collection->m_ScaleAlongZ;
        instance->m_NoInheritScale = 0;
        instance->m_Bone = 0;
        instance->m_Parent = INVALID_INSTANCE_INDEX;
        instance->m_ToBeDeleted = 0;
        instance->m_NextToDelete = INVALID_INSTANCE_INDEX;
        instance->m_NextToAdd = INVALID_INSTANCE_INDEX;
        instance->m_SiblingIndex = INVALID_INSTANCE_INDEX;
        instance->m_ToBeAdded = 0;
        instance->m_FirstChildIndex = INVALID_INSTANCE_INDEX;
        instance->m_ComponentInstanceUserDataCount = slots;

        // Taken after the last failure exit, so no path has to return it. The slot must be empty,
        // since FreeInstance clears it before it pushes the index back.
        uint16 index = collection->m_InstanceIndices.Pop();
        instance->m_Index = index;
        WY_ASSERT(collection->m_Instances[index] == 0);
        collection->m_Instances[index] = instance;
        // Comes last because the instance needs its index and its depth of 0 before it can be
        // entered in a level.
        InsertInstanceInLevelIndex(collection, instance);
        return instance;
    }

    // Destroys the first count components in creation order. CreateComponents passes the number
    // that succeeded, DoDelete passes the full number. The prototype must still be held, because
    // the component list belongs to it.
    static void DestroyComponents(Collection* collection, Instance* instance, uint32 count)
    {
        wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        for (uint32 i = 0; i < count; ++i)
        {
            const Prototype::Component& component = components[i];
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            const ComponentType* type = component.m_Type;
            // Counted down before the test for a destroy function, since CreateComponents also
            // counts components whose kind has no create function.
            --collection->m_ComponentInstanceCount[component.m_TypeIndex];
            if (!type->m_DestroyFunction)
                continue;
            ComponentDestroyParams params;
            params.m_Collection = collection;
            params.m_Instance = instance;
            params.m_World = collection->m_ComponentWorlds[component.m_TypeIndex];
            params.m_Context = type->m_Context;
            params.m_UserData = slot;
            type->m_DestroyFunction(params);
        }
    }

    // Creates the components in prototype order, and either all of them exist afterwards or none.
    // On failure the instance itself remains, and the caller must undo it.
    bool CreateComponents(Collection* collection, Instance* instance)
    {
        wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            Prototype::Component& component = components[i];
            const ComponentType* type = component.m_Type;
            // Taken for each component, with or without a create function, so that next_slot stays
            // in step with DestroyComponents, DispatchInput and GetComponent, which count the same
            // way.
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            if (slot)
                *slot = 0;
            if (type->m_CreateFunction)
            {
                ComponentCreateParams params;
                params.m_Collection = collection;
                params.m_Instance = instance;
                params.m_Position = component.m_Position;
                params.m_Rotation = component.m_Rotation;
                params.m_PropertySet = component.m_PropertySet;
                params.m_Resource = component.m_Resource;
                params.m_World = collection->m_ComponentWorlds[component.m_TypeIndex];
                params.m_Context = type->m_Context;
                params.m_UserData = slot;
                params.m_ComponentIndex = (uint8)i;
                if (type->m_CreateFunction(params) != CREATE_RESULT_OK)
                {
                    // Undoes just the components before this one. If the third of four fails, i is
                    // 2 and components 0 and 1 are destroyed; the failed one was not counted and
                    // gets no destroy call.
                    DestroyComponents(collection, instance, i);
                    return false;
                }
            }
            ++collection->m_ComponentInstanceCount[component.m_TypeIndex];
        }
        return true;
    }

    // The last step of removal: the index can be handed out again straight away, so nothing may
    // still refer to the instance by index or pointer. The destructor is called by hand because
    // the object was built with placement new in malloc memory.
    static void FreeInstance(Collection* collection, Instance* instance)
    {
        uint16 index = (uint16)instance->m_Index;
        collection->m_Instances[index] = 0;
        collection->m_InstanceIndices.Push(index);
        instance->~Instance();
        free(instance);
    }

    // Removes an instance that has no live components, releasing the prototype reference it holds.
    // It leaves the identifier alone, so a caller that may have set one calls ReleaseIdentifier
    // first, or the table would keep a pointer to freed memory.
    void UndoNewInstance(Collection* collection, Instance* instance)
    {
        ReleasePrototype(collection, instance->m_Prototype);
        // A loader may already have linked children to it.
        DetachFromHierarchy(collection, instance);
        FreeInstance(collection, instance);
    }

    // Makes an instance with its components but does not name it, initialize it or put it in the
    // add queue; those steps are left to the caller. The reference from Get becomes the instance's
    // own.
    Instance* New(Collection* collection, const char* prototype_path)
    {
        Prototype* prototype = &EMPTY_PROTOTYPE;
        if (prototype_path)
        {
            void* resource = 0;
            if (!collection->m_Factory ||
                wyResource::Get(collection->m_Factory, prototype_path, &resource) != wyResource::RESULT_OK)
                return 0;
            prototype = (Prototype*)resource;
        }
        Instance* instance = NewInstance(collection, prototype, prototype_path);
        if (!instance)
        {
            ReleasePrototype(collection, prototype);
            return 0;
        }
        if (!CreateComponents(collection, instance))
        {
            // A no-op while the instance is unnamed; it covers an identifier given while the
            // components were being created.
            ReleaseIdentifier(collection, instance);
            UndoNewInstance(collection, instance);
            return 0;
        }
        return instance;
    }

    // Appends to a singly linked list threaded through m_NextToAdd by instance index. With 3 as
    // head and 5 as tail, adding 9 sets the next of 5 to 9 and the tail to 9, so instances keep
    // the order in which they were added.
    void AddToAddQueue(Collection* collection, Instance* instance)
    {
        WY_ASSERT(!instance->m_ToBeAdded); // an instance waits in the queue once
        instance->m_ToBeAdded = 1;
        instance->m_NextToAdd = INVALID_INSTANCE_INDEX;
        uint16 index = (uint16)instance->m_Index;
        if (collection->m_InstancesToAddTail == INVALID_INSTANCE_INDEX)
            collection->m_InstancesToAddHead = index;
        else
            collection->m_Instances[collection->m_InstancesToAddTail]->m_NextToAdd = index;
        collection->m_InstancesToAddTail = index;
    }

    // Runs in a fixed order: transform, identifier, components, script properties, Init, add
    // queue. Before the components exist a failure is undone on the spot; once they do, the
    // instance goes through Delete and is still in the collection when null is returned. The spawn
    // index is not handled here.
    Instance* Spawn(Collection* collection, const char* prototype_path, uint64 id, uint8* property_buffer,
                    uint32 property_buffer_size, const Point3& position, const Quat& rotation, const Vector3& scale)
    {
        if (!prototype_path)
        {
            wyLogError("No prototype to spawn from.");
            return 0;
        }
        void* resource = 0;
        if (!collection->m_Factory ||
            wyResource::Get(collection->m_Factory, prototype_path, &resource) != wyResource::RESULT_OK)
            return 0;
        Prototype* prototype = (Prototype*)resource;
        // Declared ahead of the first goto, because C++ does not allow a jump to skip an
        // initialized variable that is still in scope at the label.
        Instance* instance = 0;

        if (collection->m_ToBeDeleted)
        {
            wyLogWarning("Spawning is not allowed when the collection is being deleted.");
            goto fail;
        }
        instance = NewInstance(collection, prototype, prototype_path);
        if (!instance)
            goto fail;
        // Two references are in play from here: the one from Get protects the prototype until this
        // function returns, and this one belongs to the instance. Both exits release the first;
        // UndoNewInstance or DoDelete releases the second.
        wyResource::IncRef(collection->m_Factory, prototype);
        instance->m_Position = position;
        instance->m_Rotation = rotation;
        instance->m_Scale = scale;
        {
            // With no parent, the local transform is also the world transform, and it is stored
            // before component creation so that it can be read there. Scaling the rotation's
            // columns applies scale before rotation: without rotation, scale (2, 1, 1) takes (1,
            // 0, 0) to (2, 0, 0) plus the position. The block keeps the matrix out of scope at the
            // label.
            Matrix4 world(rotation, Vector3(0.0f));
            world.setCol0(world.getCol0() * scale.getX());
            world.setCol1(world.getCol1() * scale.getY());
            world.setCol2(world.getCol2() * scale.getZ());
            world.setTranslation(Vector3(position));
            collection->m_WorldTransforms[instance->m_Index] = world;
        }
        wyHashInit64(&instance->m_CollectionPathHashState, true);
        // Makes the root the prefix, so GetAbsoluteIdentifier resolves "a" on a spawned instance
        // as "/a".
        wyHashUpdateBuffer64(&instance->m_CollectionPathHashState, ID_SEPARATOR, 1);

        if (SetIdentifier(collection, instance, id) != RESULT_OK)
        {
            const char* text = wyHashReverse64(id, 0);
            if (text)
                wyLogError("The identifier '%s' is already in use.", text);
            else
                wyLogError("The identifier '%llu' is already in use.", (unsigned long long)id);
            // The identifier was not set, so there is none to release, and no component exists
            // yet.
            UndoNewInstance(collection, instance);
            goto fail;
        }
        if (!CreateComponents(collection, instance))
        {
            ReleaseIdentifier(collection, instance);
            UndoNewInstance(collection, instance);
            goto fail;
        }
        if (g_Seams.m_SetScriptPropertiesFromBuffer &&
            !g_Seams.m_SetScriptPropertiesFromBuffer(instance, prototype_path, property_buffer, property_buffer_size))
        {
            // The components exist: the post-update destroys them.
            Delete(collection, instance);
            goto fail;
        }
        if (!Init(collection, instance))
        {
            wyLogError("Could not initialize when spawning %s.", prototype_path);
            Delete(collection, instance);
            goto fail;
        }
        // Init may have deleted the instance, which then waits for deletion and is not queued for
        // adding as well. It is still returned, so callers can receive an instance for which
        // IsToBeDeleted is true.
        if (!instance->m_ToBeDeleted)
            AddToAddQueue(collection, instance);
        wyResource::Release(collection->m_Factory, prototype);
        return instance;

    fail:
        wyLogError("Could not spawn an instance of prototype %s.", prototype_path);
        wyResource::Release(collection->m_Factory, prototype);
        return 0;
    }

    // Names an instance once. The table is asked first, so repeating an instance's own identifier
    // gives RESULT_IDENTIFIER_IN_USE, while a different free one gives
    // RESULT_IDENTIFIER_ALREADY_SET. Neither failure changes anything. An instance waiting for
    // deletion keeps its identifier in use until DoDelete.
    Result SetIdentifier(Collection* collection, Instance* instance, uint64 id)
    {
        if (collection->m_IDToInstance.Get(id) != 0)
            return RESULT_IDENTIFIER_IN_USE;
        if (instance->m_Identifier != UNNAMED_IDENTIFIER)
            return RESULT_IDENTIFIER_ALREADY_SET;
        instance->m_Identifier = id;
        collection->m_IDToInstance.Put(id, instance);
        return RESULT_OK;
    }

    Result SetIdentifier(Collection* collection, Instance* instance, const char* id)
    {
        return SetIdentifier(collection, instance, wyHashBuffer64(id, (uint32)strlen(id)));
    }

    uint64 GetIdentifier(Instance* instance)
    {
        return instance->m_Identifier;
    }

    // An id that starts with the separator is hashed as it stands. Any other continues from the
    // instance's path prefix: with prefix "/level/", "door" gives the hash of "/level/door". The
    // length test comes first so that an empty id is not read; it yields the hash of the prefix
    // alone.
    uint64 GetAbsoluteIdentifier(Instance* instance, const char* id, uint32 length)
    {
        if (length > 0 && id[0] == ID_SEPARATOR[0])
            return wyHashBuffer64(id, length);
        HashState64 state = instance->m_CollectionPathHashState;
        wyHashUpdateBuffer64(&state, id, length);
        return wyHashFinal64(&state);
    }

    // Replaces the prefix instead of extending it. No separator is added, so the prefix must bring
    // its own at the end if relative ids are to be set apart from it.
    void SetPathPrefix(Instance* instance, const char* prefix, uint32 length)
    {
        wyHashInit64(&instance->m_CollectionPathHashState, true);
        wyHashUpdateBuffer64(&instance->m_CollectionPathHashState, prefix, length);
    }

    // Resets the identifier as well as the table entry, so a second call does nothing and the
    // instance can be named again.
    void ReleaseIdentifier(Collection* collection, Instance* instance)
    {
        if (instance->m_Identifier == UNNAMED_IDENTIFIER)
            return;
        collection->m_IDToInstance.Erase(instance->m_Identifier);
        instance->m_Identifier = UNNAMED_IDENTIFIER;
    }

    uint64 ConstructInstanceId(uint32 index)
    {
        char buffer[16];
        int n = snprintf(buffer, sizeof(buffer), "%sinstance%u", ID_SEPARATOR, index);
        // The buffer takes the nine characters of "/instance", six digits and the terminator.
        // snprintf returns the length it wanted to write, not what fitted, and a negative value on
        // error, so the length is clamped before the hash reads the buffer.
        uint32 length = n < 0 ? 0 : ((uint32)n < sizeof(buffer) ? (uint32)n : (uint32)sizeof(buffer) - 1);
        return wyHashBuffer64(buffer, length);
    }

    // Gives "/collection7" when the counter is 7, which needs 13 bytes with the terminator. The
    // return value is that of snprintf, so a result of size or more means the text was cut.
    int GenerateUniqueCollectionInstanceId(Collection* collection, char* buffer, uint32 size)
    {
        uint32 n;
        {
            // Just the counter needs the lock: each caller leaves with its own number and formats
            // it outside.
            wyMutex::ScopedLock lock(collection->m_Mutex);
            n = collection->m_GenCollectionInstanceCounter++;
        }
        return snprintf(buffer, size, "%scollection%u", ID_SEPARATOR, n);
    }

    // Spawn indices come from their own pool, apart from the slots in m_Instances. When it is
    // empty the result is 0xffffffff, the same value that marks an instance without one.
    uint32 AcquireInstanceIndex(Collection* collection)
    {
        wyMutex::ScopedLock lock(collection->m_Mutex);
        if (collection->m_InstanceIdPool.Remaining() == 0)
            return 0xffffffff;
        return collection->m_InstanceIdPool.Pop();
    }

    // Pushes without a check, so an index must be given back once by its holder; a second push
    // would let two instances share it.
    void ReleaseInstanceIndex(uint32 index, Collection* collection)
    {
        wyMutex::ScopedLock lock(collection->m_Mutex);
        collection->m_InstanceIdPool.Push(index);
    }

    // Hands the index over to the instance, whose DoDelete returns it to the pool. With a null
    // instance nothing is taken over and the index stays with the caller.
    void AssignInstanceIndex(uint32 index, Instance* instance)
    {
        if (instance)
            instance->m_SpawnIndex = index;
    }

    // Marks the instance and appends it to the delete queue; its components, name and slot stay in
    // place until DoDelete. A repeated call is ignored, which keeps the queue from linking an
    // instance twice. Nothing is queued once the collection itself is being deleted.
    void Delete(Collection* collection, Instance* instance)
    {
        WY_ASSERT(instance->m_Collection == collection); // deleted through its own collection
        if (instance->m_ToBeDeleted || collection->m_ToBeDeleted)
            return;
        instance->m_ToBeDeleted = 1;
        instance->m_NextToDelete = INVALID_INSTANCE_INDEX;
        uint16 index = (uint16)instance->m_Index;
        if (collection->m_InstancesToDeleteTail == INVALID_INSTANCE_INDEX)
            collection->m_InstancesToDeleteHead = index;
        else
            collection->m_Instances[collection->m_InstancesToDeleteTail]->m_NextToDelete = index;
        collection->m_InstancesToDeleteTail = index;
    }

    void DeleteAll(Collection* collection)
    {
        for (uint32 i = 0; i < collection->m_MaxInstances; ++i)
        {
            Instance* instance = collection->m_Instances[i];
            if (instance)
                Delete(collection, instance);
        }
    }

    // Destroys at once and ignores the queue flags. Children need no special order, because
    // DetachFromHierarchy hands them to the parent before their own turn comes.
    void DoDeleteAll(Collection* collection)
    {
        for (uint32 i = 0; i < collection->m_MaxInstances; ++i)
        {
            Instance* instance = collection->m_Instances[i];
            if (instance)
                DoDelete(collection, instance);
        }
    }

    // Walks from the head, since the links run one way. Removing 9 from 3, 5, 9 ends the list at 5
    // and makes 5 the tail; removing a lone entry leaves both head and tail invalid.
    static void RemoveFromAddQueue(Collection* collection, Instance* instance)
    {
        uint16 index = (uint16)instance->m_Index;
        uint16 prev = INVALID_INSTANCE_INDEX;
        uint16 cur = collection->m_InstancesToAddHead;
        while (cur != INVALID_INSTANCE_INDEX && cur != index)
        {
            prev = cur;
            cur = collection->m_Instances[cur]->m_NextToAdd;
        }
        WY_ASSERT(cur == index); // a waiting instance is in the queue
        if (prev == INVALID_INSTANCE_INDEX)
            collection->m_InstancesToAddHead = instance->m_NextToAdd;
        else
            collection->m_Instances[prev]->m_NextToAdd = instance->m_NextToAdd;
        if (collection->m_InstancesToAddTail == index)
            collection->m_InstancesToAddTail = prev;
        instance->m_NextToAdd = INVALID_INSTANCE_INDEX;
        instance->m_ToBeAdded = 0;
    }

    // Takes the instance out of the tree and lets its children move up to its parent. If P has
    // children A, X, B and X has C, D, detaching X leaves P with A, B, C, D. Without a parent the
    // children become roots.
    void DetachFromHierarchy(Collection* collection, Instance* instance)
    {
        // The subtrees are lifted while the chain below the instance is intact.
        MoveAllUp(collection, instance);
        uint16 parent_index = (uint16)instance->m_Parent;
        Instance* parent = parent_index != INVALID_INSTANCE_INDEX ? collection->m_Instances[parent_index] : 0;
        uint16 first_child = (uint16)instance->m_FirstChildIndex;
        for (uint16 child = first_child; child != INVALID_INSTANCE_INDEX;)
        {
            Instance* c = collection->m_Instances[child];
            c->m_Parent = parent_index;
            // Read before the link is cleared below, or the walk would end at the first child.
            // Under a parent the links are kept, so the children can be appended as one chain.
            child = (uint16)c->m_SiblingIndex;
            if (!parent)
                c->m_SiblingIndex = INVALID_INSTANCE_INDEX; // roots are never linked as siblings
        }
        // Has to precede the append: if the instance was the parent's sole child, the parent's
        // list is now empty and the chain becomes its start.
        Unlink(collection, instance);
        if (parent && first_child != INVALID_INSTANCE_INDEX)
        {
            if (parent->m_FirstChildIndex == INVALID_INSTANCE_INDEX)
                parent->m_FirstChildIndex = first_child;
            else
            {
                Instance* last = collection->m_Instances[parent->m_FirstChildIndex];
                while (last->m_SiblingIndex != INVALID_INSTANCE_INDEX)
                    last = collection->m_Instances[last->m_SiblingIndex];
                last->m_SiblingIndex = first_child;
            }
        }
        instance->m_FirstChildIndex = INVALID_INSTANCE_INDEX;
        EraseSwapLevelIndex(collection, instance);
    }

    // Tears the instance down for good, and the pointer is invalid afterwards. The delete queue is
    // not touched, so code walking it must read m_NextToDelete before calling this.
    void DoDelete(Collection* collection, Instance* instance)
    {
        if (g_Seams.m_CancelAnimations)
            g_Seams.m_CancelAnimations(collection, instance);
        // The add queue finds its entries through m_Instances, so leaving the instance in it would
        // make a later walk reach an empty or reused slot.
        if (instance->m_ToBeAdded)
            RemoveFromAddQueue(collection, instance);

        // Must run before the prototype is released, because the component list is read from the
        // prototype.
        DestroyComponents(collection, instance, instance->m_Prototype->m_Components.Size());

        if (instance->m_SpawnIndex < collection->m_MaxInstances)
            ReleaseInstanceIndex(instance->m_SpawnIndex, collection);
        ReleaseIdentifier(collection, instance);
        DetachFromHierarchy(collection, instance);
        ReleasePrototype(collection, instance->m_Prototype);
        // The focus stack holds plain pointers, and DispatchInput would follow this one after the
        // memory is freed.
        ReleaseInputFocus(collection, instance);
        FreeInstance(collection, instance);
    }

    // Returns null for an unknown identifier. After a hit at index 4, the slot at 5 is tried
    // first, and the table is used if it does not match. Each hit moves m_LastFoundIndex, so a
    // lookup writes to the collection.
    Instance* GetInstanceFromIdentifier(Collection* collection, uint64 id)
    {
        // A named instance is in the table under its identifier and nowhere
        // else, so an instance that carries id is the one the table holds;
        // trying the next index first spares a walk of the table (a bucket
        // far from the last) when ids come in the order of their instances.
        const uint32 next = collection->m_LastFoundIndex + 1;
        // Unnamed instances share one identifier that does not lead to a particular instance, so
        // the shortcut must not match on it.
        if (next < collection->m_MaxInstances && id != UNNAMED_IDENTIFIER)
        {
            Instance* guess = collection->m_Instances[next];
            if (guess && guess->m_Identifier == id)
            {
                collection->m_LastFoundIndex = next;
                return guess;
            }
        }
        Instance** instance = collection->m_IDToInstance.Get(id);
        if (!instance)
            return 0;
        collection->m_LastFoundIndex = (*instance)->m_Index;
        return *instance;
    }

    // Returns the first component with the id. The output is left unwritten when there is none.
    Result GetComponentIndex(Instance* instance, uint64 component_id, uint8* index_out)
    {
        WY_ASSERT(instance != 0);
        const wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            if (components[i].m_Id == component_id)
            {
                *index_out = (uint8)i;
                return RESULT_OK;
            }
        }
        return RESULT_COMPONENT_NOT_FOUND;
    }

    // Both outputs are written on success and neither on failure. The component pointer leads into
    // the prototype's array, so it must not outlive the prototype.
    Result GetComponent(Instance* instance, uint8 index, const Prototype::Component** component_out,
                        uintptr_t** user_data_out)
    {
        WY_ASSERT(instance != 0);
        const wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        if (index >= components.Size())
            return RESULT_COMPONENT_NOT_FOUND;
        // Slots are counted over the components before it whose kinds keep one.
        uint32 next_slot = 0;
        uintptr_t* slot = 0;
        // Runs up to and including the index, so the last call yields this component's own slot,
        // null if its kind keeps none. The counter is wider than the index, so the loop also ends
        // for index 255.
        for (uint32 i = 0; i <= index; ++i)
            slot = NextUserDataSlot(instance, components[i], &next_slot);
        *component_out = &components[index];
        *user_data_out = slot;
        return RESULT_OK;
    }

    Result GetComponentId(Instance* instance, uint8 index, uint64* id_out)
    {
        WY_ASSERT(instance != 0);
        const wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        if (index >= components.Size())
            return RESULT_COMPONENT_NOT_FOUND;
        *id_out = components[index].m_Id;
        return RESULT_OK;
    }

    uint16 GetInstanceIndex(Instance* instance)
    {
        return (uint16)instance->m_Index;
    }

    // Reports the mark set by Delete. It stays false when the collection is being deleted, since
    // Delete then returns before setting it.
    bool IsToBeDeleted(Instance* instance)
    {
        return instance->m_ToBeDeleted != 0;
    }
}
