// The records behind the wyGameObject handles, shared by the runtime's units.
#ifndef WY_GAMEOBJECT_PRIVATE_H
#define WY_GAMEOBJECT_PRIVATE_H

#include <wylib/array.h>
#include <wylib/hash.h>
#include <wylib/hashtable.h>
#include <wylib/index_pool.h>
#include <wylib/mutex.h>

#include "gameobject/gameobject.h"
#include "gameobject/seams.h"

namespace wyGameObject
{
    struct Register
    {
        uint32 m_ComponentTypeCount;
        ComponentType m_ComponentTypes[MAX_COMPONENT_TYPES];
        uint16 m_ComponentTypesOrder[MAX_COMPONENT_TYPES];
        wyMutex::Mutex m_Mutex;              // guards m_Collections
        wyArray<Collection*> m_Collections;
        uint32 m_DefaultCollectionCapacity;
    };

    // What the transform update reads of an instance comes first, within
    // its first 96 bytes: the walk over many instances then touches two or
    // three cache lines of each, not four.
    struct Instance
    {
        Quat m_Rotation;
        Point3 m_Position;
        Vector3 m_Scale;
        Vector3 m_EulerRotation;
        Vector3 m_PrevEulerRotation;
        uint32 m_Depth : 8;
        uint32 m_Initialized : 1;
        uint32 m_ScaleAlongZ : 1;
        uint32 m_NoInheritScale : 1;
        uint32 m_Bone : 1;
        uint32 m_Parent : 16;
        uint32 m_Index : 15;
        uint32 m_ToBeDeleted : 1;
        uint32 m_LevelIndex : 15;
        uint32 m_SiblingIndex : 15;
        uint32 m_ToBeAdded : 1;
        uint32 m_FirstChildIndex : 15;
        uint16 m_NextToDelete;
        uint16 m_NextToAdd;
        uint64 m_Identifier;
        Collection* m_Collection;
        Prototype* m_Prototype;
        uint32 m_SpawnIndex;
        HashState64 m_CollectionPathHashState;
        uint32 m_ComponentInstanceUserDataCount;
        uintptr_t m_ComponentInstanceUserData[1]; // m_ComponentInstanceUserDataCount slots (at least one allocated)
    };

    struct Collection
    {
        wyResource::HFactory m_Factory;
        Register* m_Register;
        void* m_ComponentWorlds[MAX_COMPONENT_TYPES];
        uint32 m_ComponentInstanceCount[MAX_COMPONENT_TYPES];
        uint32 m_MaxInstances;
        wyArray<Instance*> m_Instances;
        wyIndexPool16 m_InstanceIndices;
        wyArray<uint16> m_LevelIndices[MAX_HIERARCHICAL_DEPTH];
        wyArray<Matrix4> m_WorldTransforms;
        wyHashTable64<Instance*> m_IDToInstance;
        // Index of the instance an id last named (main thread): scripts walk
        // the game objects they keep mostly in the order they were made, so
        // the one after it is tried before the table.
        uint32 m_LastFoundIndex;
        wyArray<Instance*> m_InputFocusStack;
        wyMessage::HSocket m_ComponentSocket;
        wyMessage::HSocket m_FrameSocket;
        wyMutex::Mutex m_Mutex;              // guards m_InstanceIdPool and the counter
        uint32 m_GenCollectionInstanceCounter;
        wyIndexPool32 m_InstanceIdPool;
        uint16 m_InstancesToDeleteHead;
        uint16 m_InstancesToDeleteTail;
        uint16 m_InstancesToAddHead;
        uint16 m_InstancesToAddTail;
        uint32 m_InUpdate : 1;
        uint32 m_ToBeDeleted : 1;
        uint32 m_ScaleAlongZ : 1;
        uint32 m_DirtyTransforms : 1;
    };

    // Level index of the hierarchy.
    void InsertInstanceInLevelIndex(Collection* collection, Instance* instance);
    void EraseSwapLevelIndex(Collection* collection, Instance* instance);
    // Removes the instance from its parent's child chain; depth and level stay.
    void Unlink(Collection* collection, Instance* instance);
    // Moves the subtree below instance up (or down) one level, deepest first.
    void MoveAllUp(Collection* collection, Instance* instance);
    void MoveAllDown(Collection* collection, Instance* instance);

    // The world matrix of one instance from its parent's current one (or its
    // local matrix for a root).
    Matrix4 ComputeWorldMatrix(Collection* collection, Instance* instance);

    // Puts a live, initialised instance in the queue that joins the next
    // Update (contract: it is not in it already).
    void AddToAddQueue(Collection* collection, Instance* instance);

    // Destroys a collection at once (register post-update and DeleteRegister).
    void DoDeleteCollection(Collection* collection);

    // Takes instance out of the hierarchy: its children go to its parent
    // (appended after the parent's last child) or become roots, their
    // subtrees move up one level, and the instance leaves its parent's chain
    // and its level. Deletion and undo both use it, so no child is left
    // pointing at a freed instance.
    void DetachFromHierarchy(Collection* collection, Instance* instance);

    // The seams record (seams.h) behind GetSeams.
    extern Seams g_Seams;

    // The deletion seam's animation step; nothing when the kind is not registered.
    void CancelAnimationsOfDeletedInstance(Collection* collection, Instance* instance);
    // Whether world is the property animations' world of type and holds no
    // animation: its Update then neither reads nor writes a transform.
    bool IsIdleAnimationWorld(const ComponentType& type, void* world);

    // Component callbacks' user-data slot of component i, counting slots as
    // the prototype order gives them; null when its kind keeps none.
    inline uintptr_t* NextUserDataSlot(Instance* instance, const Prototype::Component& component, uint32* next_slot)
    {
        if (!component.m_Type->m_InstanceHasUserData)
            return 0;
        WY_ASSERT(*next_slot < instance->m_ComponentInstanceUserDataCount);
        return &instance->m_ComponentInstanceUserData[(*next_slot)++];
    }
}

#endif
