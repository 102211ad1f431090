// wyGameObject: the game object runtime's core: the process-wide register of
// component kinds, collections of game object instances, instance creation,
// identifiers and deletion, the instance hierarchy with its world transforms,
// the frame phases (init, update, render, post-update, final), message
// delivery with the built-in game object messages, and input focus.
//
// What it does not do: load prototype or collection files (the resource
// kinds build Prototype and Collection records and call in here), or serve
// properties, or run scripts. The script half (gameobject_script.h, its own
// target) adds the script kinds and API on top and plugs into the core
// through the seams (seams.h).
//
// Threads: main thread only. The register's mutex guards its collection
// list; a collection's mutex guards its spawn-index pool and its generated
// collection-id counter, which factories may take from other threads.
//
// Limits: 255 component kinds per register; a collection holds at most 32767
// instances (its capacity is fixed at creation); hierarchies are at most 128
// levels deep (depth 0 to 127); 16 instances hold input focus at once.
// Running out is logged and the operation fails.
#ifndef WY_GAMEOBJECT_H
#define WY_GAMEOBJECT_H

#include <stdint.h>

#include <hid/hid.h>
#include <vectormath/transform.h>
#include <vectormath/vectormath.h>
#include <wylib/array.h>
#include <wylib/hashtable.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>
#include <resource/resource.h>

#include "gameobject/properties.h"

namespace wyGameObject
{
    using Vectormath::Aos::Matrix4;
    using Vectormath::Aos::Point3;
    using Vectormath::Aos::Quat;
    using Vectormath::Aos::Vector3;

    struct Register;
    struct Collection;
    struct Instance;
    struct Prototype;
    struct InputAction;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_OUT_OF_RESOURCES = -1,
        RESULT_ALREADY_REGISTERED = -2,
        RESULT_IDENTIFIER_IN_USE = -3,
        RESULT_IDENTIFIER_ALREADY_SET = -4,
        RESULT_COMPONENT_NOT_FOUND = -5,
        RESULT_MAXIMUM_HIERARCHICAL_DEPTH = -6,
        RESULT_INVALID_OPERATION = -7,
        RESULT_RESOURCE_TYPE_NOT_FOUND = -8,
        RESULT_UNKNOWN_ERROR = -1000,
    };

    // Result of NewWorld, DeleteWorld, Create, Destroy, Init, Final, AddToUpdate.
    enum CreateResult
    {
        CREATE_RESULT_OK = 0,
        CREATE_RESULT_UNKNOWN_ERROR = -1000,
    };

    // Result of Update, Render, PostUpdate, OnMessage.
    enum UpdateResult
    {
        UPDATE_RESULT_OK = 0,
        UPDATE_RESULT_UNKNOWN_ERROR = -1000,
    };

    enum InputResult
    {
        INPUT_RESULT_IGNORED = 0,
        INPUT_RESULT_CONSUMED = 1,
        INPUT_RESULT_UNKNOWN_ERROR = -1000,
    };

    const uint32 MAX_COMPONENT_TYPES = 255;
    // Levels 0 to 127.
    const uint32 MAX_HIERARCHICAL_DEPTH = 128;
    // Highest instance capacity of a collection.
    const uint32 MAX_INSTANCES = 32767;
    // Highest default capacity the register accepts.
    const uint32 MAX_DEFAULT_COLLECTION_CAPACITY = 32765;
    const uint16 INVALID_INSTANCE_INDEX = 0x7fff;
    // The hash of "__unnamed__": the identifier of an instance without one.
    extern const uint64 UNNAMED_IDENTIFIER;
    extern const char* const ID_SEPARATOR; // "/"

    // Most instances on a collection's input focus stack.
    const uint32 MAX_INPUT_FOCUS = 16;
    // Touch points and text bytes one input action carries.
    const uint32 MAX_INPUT_TOUCH_COUNT = wyHID::MAX_TOUCH_COUNT;
    const uint32 MAX_INPUT_TEXT_COUNT = wyHID::MAX_CHAR_COUNT;

    // One input action offered to the focused instances; the constructor
    // zeroes every byte. Positions are in project coordinates, origin bottom
    // left, unless named screen (window pixels).
    struct InputAction
    {
        InputAction();

        uint64 m_ActionId;            // hash of the action name; 0: a pure pointer or acceleration update
        float m_Value;                // value of the trigger
        float m_X, m_Y;               // pointer position
        float m_DX, m_DY;             // pointer movement since the last frame
        float m_ScreenX, m_ScreenY;   // pointer position in window pixels
        float m_ScreenDX, m_ScreenDY; // pointer movement in window pixels
        float m_AccX, m_AccY, m_AccZ; // acceleration
        wyHID::Touch m_Touch[MAX_INPUT_TOUCH_COUNT]; // touch points, project coordinates
        int32 m_TouchCount;           // entries of m_Touch in use, 0 to 11
        char m_Text[MAX_INPUT_TEXT_COUNT]; // text input bytes
        int32 m_TextCount;            // bytes of m_Text in use
        uint32 m_GamepadIndex;        // the gamepad the action came from
        uint8 m_HasGamepadIndex : 1;  // m_GamepadIndex is valid
        uint8 m_HasText : 1;          // a text action (the text may be empty)
        uint8 m_Pressed : 1;          // the trigger went down this frame
        uint8 m_Released : 1;         // the trigger went up this frame
        uint8 m_Repeated : 1;         // a key-repeat of a held trigger this frame
        uint8 m_PositionSet : 1;      // the pointer fields are valid
        uint8 m_AccelerationSet : 1;  // the acceleration fields are valid
    };

    // The time step of a frame, handed unchanged to every kind's Update.
    struct UpdateContext
    {
        UpdateContext() : m_DT(0.0f) {}
        float m_DT;
    };

    struct ComponentNewWorldParams
    {
        void* m_Context;
        uint8 m_ComponentIndex;   // the kind's component type index
        uint32 m_MaxInstances;    // the collection's instance capacity
        void** m_World;           // receives the new world
    };

    struct ComponentDeleteWorldParams
    {
        void* m_Context;
        void* m_World;
    };

    struct ComponentCreateParams
    {
        Collection* m_Collection;
        Instance* m_Instance;
        Point3 m_Position;          // the component's local position in the prototype
        Quat m_Rotation;            // its local rotation
        PropertySet m_PropertySet;  // its properties in the prototype
        void* m_Resource;
        void* m_World;
        void* m_Context;
        uintptr_t* m_UserData;      // the instance's slot, or null when the kind keeps none
        uint8 m_ComponentIndex;     // index of the component in the prototype
    };

    // Destroy, Init, Final and AddToUpdate share this record.
    struct ComponentDestroyParams
    {
        Collection* m_Collection;
        Instance* m_Instance;
        void* m_World;
        void* m_Context;
        uintptr_t* m_UserData;
    };
    typedef ComponentDestroyParams ComponentInitParams;
    typedef ComponentDestroyParams ComponentFinalParams;
    typedef ComponentDestroyParams ComponentAddToUpdateParams;

    struct ComponentsUpdateParams
    {
        Collection* m_Collection;
        const UpdateContext* m_UpdateContext;
        void* m_World;
        void* m_Context;
    };

    // Render and PostUpdate share this record.
    struct ComponentsRenderParams
    {
        Collection* m_Collection;
        void* m_World;
        void* m_Context;
    };
    typedef ComponentsRenderParams ComponentsPostUpdateParams;

    struct ComponentOnMessageParams
    {
        Instance* m_Instance;
        void* m_World;
        void* m_Context;
        uintptr_t* m_UserData;
        wyMessage::Message* m_Message;
    };

    struct ComponentOnInputParams
    {
        Instance* m_Instance;
        const InputAction* m_InputAction;
        void* m_Context;
        uintptr_t* m_UserData;
    };

    struct ComponentOnReloadParams
    {
        Instance* m_Instance;
        void* m_Resource;     // the reloaded resource object
        void* m_World;
        void* m_Context;
        uintptr_t* m_UserData;
    };

    // The kind takes over the set's user data, whatever SetProperties answers.
    struct ComponentSetPropertiesParams
    {
        Instance* m_Instance;
        PropertySet m_PropertySet;
        uintptr_t* m_UserData;
    };

    struct ComponentGetPropertyParams
    {
        void* m_Context;
        void* m_World;
        Instance* m_Instance;
        uint64 m_PropertyId;
        uintptr_t* m_UserData;
    };

    struct ComponentSetPropertyParams
    {
        void* m_Context;
        void* m_World;
        Instance* m_Instance;
        uint64 m_PropertyId;
        uintptr_t* m_UserData;
        PropertyVar m_Value;
    };

    typedef CreateResult (*ComponentNewWorld)(const ComponentNewWorldParams& params);
    typedef CreateResult (*ComponentDeleteWorld)(const ComponentDeleteWorldParams& params);
    typedef CreateResult (*ComponentCreate)(const ComponentCreateParams& params);
    typedef CreateResult (*ComponentDestroy)(const ComponentDestroyParams& params);
    typedef CreateResult (*ComponentInit)(const ComponentInitParams& params);
    typedef CreateResult (*ComponentFinal)(const ComponentFinalParams& params);
    typedef CreateResult (*ComponentAddToUpdate)(const ComponentAddToUpdateParams& params);
    typedef UpdateResult (*ComponentsUpdate)(const ComponentsUpdateParams& params);
    typedef UpdateResult (*ComponentsRender)(const ComponentsRenderParams& params);
    typedef UpdateResult (*ComponentsPostUpdate)(const ComponentsPostUpdateParams& params);
    typedef UpdateResult (*ComponentOnMessage)(const ComponentOnMessageParams& params);
    typedef InputResult (*ComponentOnInput)(const ComponentOnInputParams& params);
    typedef void (*ComponentOnReload)(const ComponentOnReloadParams& params);
    typedef PropertyResult (*ComponentSetProperties)(const ComponentSetPropertiesParams& params);
    typedef PropertyResult (*ComponentGetProperty)(const ComponentGetPropertyParams& params, PropertyDesc& out);
    typedef PropertyResult (*ComponentSetProperty)(const ComponentSetPropertyParams& params);

    // The registration record of one component kind; the constructor zeroes
    // every field. A kind with Update must also have AddToUpdate.
    struct ComponentType
    {
        ComponentType();

        wyResource::ResourceType m_ResourceType; // the key of the register
        const char* m_Name;                      // resource extension without the dot
        void* m_Context;                         // handed to every callback
        ComponentNewWorld m_NewWorldFunction;
        ComponentDeleteWorld m_DeleteWorldFunction;
        ComponentCreate m_CreateFunction;
        ComponentDestroy m_DestroyFunction;
        ComponentInit m_InitFunction;
        ComponentFinal m_FinalFunction;
        ComponentAddToUpdate m_AddToUpdateFunction;
        ComponentsUpdate m_UpdateFunction;
        ComponentsRender m_RenderFunction;
        ComponentsPostUpdate m_PostUpdateFunction;
        ComponentOnMessage m_OnMessageFunction;
        ComponentOnInput m_OnInputFunction;
        ComponentOnReload m_OnReloadFunction;
        ComponentSetProperties m_SetPropertiesFunction;
        ComponentGetProperty m_GetPropertyFunction;
        ComponentSetProperty m_SetPropertyFunction;
        uint32 m_InstanceHasUserData : 1; // one pointer-sized slot per component in each instance
        uint32 m_ReadsTransforms : 1;     // world transforms are brought up to date before its Update
        uint32 m_WritesTransforms : 1;    // after its Update the world transforms are out of date
        uint16 m_UpdateOrderPrio;         // lower runs first
    };

    // A game object prototype: its components in file order. Built by the
    // prototype resource kind, or by hand for instances made in code.
    struct Prototype
    {
        struct Component
        {
            Component();
            uint64 m_Id;               // hash of the component's id
            uint64 m_ResourceId;       // path hash of its resource; matched on reload
            ComponentType* m_Type;     // the kind registered for the resource's type
            uint32 m_TypeIndex;        // that kind's component type index
            void* m_Resource;          // the component resource
            Point3 m_Position;
            Quat m_Rotation;
            PropertySet m_PropertySet;
        };

        wyArray<Component> m_Components;
    };

    // The prototype without components; never released to a factory.
    extern Prototype EMPTY_PROTOTYPE;

    // ---- Register ----

    // A register with no kinds, no collections and default capacity 1024.
    Register* NewRegister();
    // Destroys every collection still alive, then the register.
    void DeleteRegister(Register* reg);
    // RESULT_INVALID_OPERATION (nothing changed) above 32765, else stores it.
    Result SetCollectionDefaultCapacity(Register* reg, uint32 capacity);
    // The instance capacity of collections made by the collection resource kind.
    uint32 GetCollectionDefaultCapacity(Register* reg);
    // Adds a kind: RESULT_OUT_OF_RESOURCES (255 held), RESULT_ALREADY_REGISTERED
    // (same resource type), RESULT_INVALID_OPERATION (Update without AddToUpdate, logged).
    Result RegisterComponentType(Register* reg, const ComponentType& type);
    // The kind of resource_type (registration order) and its index in
    // *index_out (when not null), or null with index_out untouched.
    ComponentType* FindComponentType(Register* reg, wyResource::ResourceType resource_type, uint32* index_out);
    // Sets the kind's priority (no reordering); RESULT_RESOURCE_TYPE_NOT_FOUND when none has it.
    Result SetUpdateOrderPrio(Register* reg, wyResource::ResourceType resource_type, uint16 priority);
    // Orders the kinds' update by ascending priority (equal priorities in any order).
    void SortComponentTypes(Register* reg);
    // Number of registered kinds.
    uint32 GetComponentTypeCount(Register* reg);
    // The kind at update-order position i (contract: i below the count).
    const ComponentType* GetComponentTypeInUpdateOrder(Register* reg, uint32 i);
    // Destroys every collection marked for deletion, in list order; true.
    bool PostUpdate(Register* reg);

    // Registers the resource kinds of the core ("goc", "collectionc", and
    // "animc" for the animation kind) with the factory; the first non-zero
    // result, else 0. The script half adds "scriptc" and "luac".
    wyResource::Result RegisterCoreResourceTypes(wyResource::HFactory factory, Register* reg);

    // ---- Collections ----

    // A collection of capacity max_instances (at most 32767) with sockets
    // name and name + "_frame"; null with an ERROR line on failure (a
    // half-made collection is destroyed by the register's next PostUpdate).
    Collection* NewCollection(const char* name, wyResource::HFactory factory, Register* reg, uint32 max_instances);
    // Marks the collection; the register's next PostUpdate destroys it.
    void DeleteCollection(Collection* collection);
    // The world of kind component_type_index, or null (none, or index above 254).
    void* GetWorld(Collection* collection, uint32 component_type_index);
    // The fields, or null (0 for sockets) for a null collection.
    wyResource::HFactory GetFactory(Collection* collection);
    Register* GetRegister(Collection* collection);
    wyMessage::HSocket GetMessageSocket(Collection* collection);
    wyMessage::HSocket GetFrameMessageSocket(Collection* collection);
    // Live components of a kind in the collection.
    uint32 GetComponentInstanceCount(Collection* collection, uint32 component_type_index);
    // Live instances of the collection.
    uint32 GetInstanceCount(Collection* collection);
    // Whether the collection is marked for destruction.
    bool IsMarkedForDeletion(Collection* collection);
    // Sets whether new instances scale along z (copied into each at creation).
    void SetScaleAlongZ(Collection* collection, bool scale_along_z);
    // Calls OnReload of every component whose resource is the reloaded one.
    void ResourceReloadedCallback(const wyResource::ResourceReloadedParams& params);

    // ---- Instances ----

    // The collection that owns the instance.
    Collection* GetCollection(Instance* instance);
    // A new instance without components at depth 0, or null when the
    // collection is full (logged). It takes over the prototype reference.
    Instance* NewInstance(Collection* collection, Prototype* prototype, const char* name);
    // Creates the prototype's components in order; on a failure the ones
    // made are destroyed and false is returned.
    bool CreateComponents(Collection* collection, Instance* instance);
    // Takes a made but never initialised instance apart (no Destroy calls;
    // the caller has removed the identifier).
    void UndoNewInstance(Collection* collection, Instance* instance);
    // An instance of prototype_path (null: no components) with its
    // components; no identifier, not initialised, not updating. Null on failure.
    Instance* New(Collection* collection, const char* prototype_path);
    // A live, initialised instance with identifier id, joining the update at
    // the next Update; null on failure (logged).
    Instance* Spawn(Collection* collection, const char* prototype_path, uint64 id, uint8* property_buffer,
                    uint32 property_buffer_size, const Point3& position, const Quat& rotation, const Vector3& scale);
    // A spawned instance's serialised script property table.
    struct InstancePropertyBuffer
    {
        uint8* m_PropertyBuffer;
        uint32 m_PropertyBufferSize;
    };
    // Instantiates the collection file at path under a fresh prefix
    // ("/collection<n>"), placed by the root transform, with property_buffers
    // (may be null) keyed by the hash of an id as the file writes it; the
    // instances are initialised and join the next Update. instances receives
    // file id hash -> new id. False (instances emptied) when anything failed:
    // nothing of the file is left then but instances queued for deletion.
    bool SpawnFromCollection(Collection* collection, const char* path,
                             wyHashTable64<InstancePropertyBuffer>* property_buffers, const Point3& position,
                             const Quat& rotation, const Vector3& scale, wyHashTable64<uint64>* instances);
    // RESULT_IDENTIFIER_IN_USE, RESULT_IDENTIFIER_ALREADY_SET, else stores id.
    Result SetIdentifier(Collection* collection, Instance* instance, uint64 id);
    // As above with the hash of the whole text.
    Result SetIdentifier(Collection* collection, Instance* instance, const char* id);
    // The identifier hash (UNNAMED_IDENTIFIER when none).
    uint64 GetIdentifier(Instance* instance);
    // The hash of id: itself when it starts with "/", else continued from
    // the instance's path prefix.
    uint64 GetAbsoluteIdentifier(Instance* instance, const char* id, uint32 length);
    // Starts the path prefix afresh and feeds it length bytes of prefix.
    void SetPathPrefix(Instance* instance, const char* prefix, uint32 length);
    // Removes the identifier; nothing when it has none.
    void ReleaseIdentifier(Collection* collection, Instance* instance);
    // The hash of "/instance<index>".
    uint64 ConstructInstanceId(uint32 index);
    // Writes "/collection<n>" with the collection's next counter value;
    // returns the formatter's result.
    int GenerateUniqueCollectionInstanceId(Collection* collection, char* buffer, uint32 size);
    // A free spawn index, or 0xffffffff when none is left.
    uint32 AcquireInstanceIndex(Collection* collection);
    // Gives a spawn index back.
    void ReleaseInstanceIndex(uint32 index, Collection* collection);
    // Stores the spawn index in the instance (null ignored); deletion gives it back.
    void AssignInstanceIndex(uint32 index, Instance* instance);
    // Queues the instance for deletion at the next PostUpdate (once; nothing
    // in a collection marked for deletion).
    void Delete(Collection* collection, Instance* instance);
    // Queues every instance, in index order.
    void DeleteAll(Collection* collection);
    // Destroys every instance at once, in index order, without Final.
    void DoDeleteAll(Collection* collection);
    // Destroys the instance at once (no Final).
    void DoDelete(Collection* collection, Instance* instance);
    // The instance with identifier id, or null.
    Instance* GetInstanceFromIdentifier(Collection* collection, uint64 id);
    // RESULT_OK and the component's position in the prototype, or RESULT_COMPONENT_NOT_FOUND.
    Result GetComponentIndex(Instance* instance, uint64 component_id, uint8* index_out);
    // RESULT_OK and the id of component index, or RESULT_COMPONENT_NOT_FOUND.
    Result GetComponentId(Instance* instance, uint8 index, uint64* id_out);
    // RESULT_OK with the prototype record of component index and its
    // instance's user-data slot (null when its kind keeps none), or
    // RESULT_COMPONENT_NOT_FOUND with both outputs untouched.
    Result GetComponent(Instance* instance, uint8 index, const Prototype::Component** component_out,
                        uintptr_t** user_data_out);
    // The instance's index (its slot in the collection).
    uint16 GetInstanceIndex(Instance* instance);
    // Whether the instance waits for deletion.
    bool IsToBeDeleted(Instance* instance);

    // ---- Phases ----

    // Initialises one instance: computes its world matrix, then Init of each
    // component; false at the first failing one. Null is true.
    bool Init(Collection* collection, Instance* instance);
    // Final of each component of one instance; false at the first failing one. Null is true.
    bool Final(Collection* collection, Instance* instance);
    // Final of every initialised instance, in index order (contract: not during Update).
    bool Final(Collection* collection);

    // Runs every queued instance's Init, lets them join the update and
    // dispatches both sockets; true when all of it succeeded (contract: not during Update).
    bool Init(Collection* collection);
    // Kinds' Update in update order, messages dispatched after each; false
    // when a kind's Update or a dispatch failed.
    bool Update(Collection* collection, const UpdateContext* update_context);
    // Kinds' Render in update order; false when one failed.
    bool Render(Collection* collection);
    // Kinds' PostUpdate, then the queued deletions (Final, dispatch, destroy)
    // in at most ten passes; false when something failed.
    bool PostUpdate(Collection* collection);
    // Lets an instance's components join the update.
    bool DoAddToUpdate(Collection* collection, Instance* instance);
    // Dispatches the given sockets of the collection in up to ten passes;
    // false when a message could not be delivered or a component failed.
    bool DispatchMessages(Collection* collection, const wyMessage::HSocket* sockets, uint32 count);

    // The user pointer of a collection's message dispatch.
    struct DispatchMessagesContext
    {
        Collection* m_Collection;
        bool m_Success; // cleared by the dispatch on failure
    };
    // Delivers one message of a collection socket: the built-in messages
    // (acquire_input_focus, release_input_focus, request_transform,
    // set_parent, known by their descriptors) are handled by the receiving
    // instance itself; any other goes to its components (the fragment's, or
    // every one when it is empty).
    void DispatchMessagesFunction(wyMessage::Message* message, void* user_ptr);

    // ---- Input focus ----

    // Moves the instance to the top of the focus stack, adding it when absent
    // (a full stack of 16 logs a warning and adds nothing).
    void AcquireInputFocus(Collection* collection, Instance* instance);
    // Removes the instance from the focus stack; nothing when absent.
    void ReleaseInputFocus(Collection* collection, Instance* instance);
    // Offers each action to the focused instances from the top down; an
    // action consumed by an instance is zeroed in the array and goes no
    // lower. UPDATE_RESULT_UNKNOWN_ERROR at once when an OnInput fails with
    // -1000, else UPDATE_RESULT_OK.
    UpdateResult DispatchInput(Collection* collection, InputAction* actions, uint32 count);
    // The number of instances holding input focus.
    uint32 GetInputFocusCount(Collection* collection);
    // The focused instance at stack position i, 0 the bottom (contract: i below the count).
    Instance* GetInputFocus(Collection* collection, uint32 i);

    // ---- Hierarchy and transforms ----

    // Makes child the first child of parent (null: a root). RESULT_MAXIMUM_HIERARCHICAL_DEPTH
    // when the subtree would reach below depth 127, RESULT_INVALID_OPERATION when
    // parent lies in child's subtree; nothing changes then.
    Result SetParent(Instance* child, Instance* parent);
    // The parent, or null for a root.
    Instance* GetParent(Instance* instance);
    // 0 for a root.
    uint32 GetDepth(Instance* instance);
    // Number of direct children.
    uint32 GetChildCount(Instance* instance);
    // Whether child is a direct child of parent.
    bool IsChildOf(Instance* child, Instance* parent);

    // Local transform setters; the world matrix follows at the next transform update.
    void SetPosition(Instance* instance, const Point3& position);
    void SetRotation(Instance* instance, const Quat& rotation);
    void SetScale(Instance* instance, float scale);
    void SetScale(Instance* instance, const Vector3& scale);
    // Euler angles in degrees; turned into the rotation at the next transform update.
    void SetEulerRotation(Instance* instance, const Vector3& degrees);
    Point3 GetPosition(Instance* instance);
    Quat GetRotation(Instance* instance);
    Vector3 GetScale(Instance* instance);
    Vector3 GetEulerRotation(Instance* instance);
    // The smallest of the three scale components.
    float GetUniformScale(Instance* instance);
    // The instance's world matrix in the collection; the reference stays
    // valid (and follows the updates) for the instance's life.
    const Matrix4& GetWorldMatrix(Instance* instance);
    // Translation column of the world matrix.
    Point3 GetWorldPosition(Instance* instance);
    // Lengths of the world matrix's axis columns.
    Vector3 GetWorldScale(Instance* instance);
    // The largest world scale component.
    float GetWorldUniformScale(Instance* instance);
    // Quaternion of the world matrix's upper 3x3, axes not normalised.
    Quat GetWorldRotation(Instance* instance);
    // Translation, axis lengths, and the rotation of the normalised axes
    // (unit scale and the raw axes when an axis has zero length).
    wyTransform::Transform GetWorldTransform(Instance* instance);
    bool ScaleAlongZ(Instance* instance);
    // Sets the instance's own scale-along-z flag.
    void SetScaleAlongZ(Instance* instance, bool scale_along_z);
    // inherit false: the parent's scale does not reach the instance.
    void SetInheritScale(Instance* instance, bool inherit);
    void SetBone(Instance* instance, bool bone);
    bool IsBone(Instance* instance);
    // Writes local transforms to the bone chain from first, depth first;
    // returns how many were used.
    uint32 SetBoneTransforms(Instance* first, const wyTransform::Transform* transforms, uint32 count);
    // Queues the bone descendants of instance for deletion.
    void DeleteBones(Instance* instance);
    // Recomputes every world matrix, level by level, and clears the dirty flag.
    void UpdateTransforms(Collection* collection);
    // Marks the world matrices as out of date.
    void SetDirtyTransforms(Collection* collection);
    // The rotation of Euler angles in degrees (x, then y, then z).
    Quat EulerToQuat(const Vector3& degrees);
    // Euler angles in degrees (x bank, y heading, z attitude) of a rotation;
    // within 0.4999 of a pole the attitude is +-90 and the bank 0.
    Vector3 QuatToEuler(const Quat& rotation);

    // ---- Properties of instances ----

    // Hashes of the built-in property names.
    extern const uint64 PROP_POSITION;
    extern const uint64 PROP_POSITION_X;
    extern const uint64 PROP_POSITION_Y;
    extern const uint64 PROP_POSITION_Z;
    extern const uint64 PROP_ROTATION;
    extern const uint64 PROP_ROTATION_X;
    extern const uint64 PROP_ROTATION_Y;
    extern const uint64 PROP_ROTATION_Z;
    extern const uint64 PROP_ROTATION_W;
    extern const uint64 PROP_EULER;
    extern const uint64 PROP_EULER_X;
    extern const uint64 PROP_EULER_Y;
    extern const uint64 PROP_EULER_Z;
    extern const uint64 PROP_SCALE;

    // Reads a property: with component id 0 a built-in transform property,
    // else the property the component's kind publishes. out is written only
    // on success (its value pointer is cleared for built-in reads).
    PropertyResult GetProperty(Instance* instance, uint64 component_id, uint64 property_id, PropertyDesc& out);
    // Writes a property; a value of the wrong type answers
    // PROPERTY_RESULT_TYPE_MISMATCH and changes nothing.
    PropertyResult SetProperty(Instance* instance, uint64 component_id, uint64 property_id, const PropertyVar& value);
}

#endif
