// The core's resource kinds: prototypes ("goc"), collections ("collectionc")
// and the type the property animation kind is registered under ("animc").
// Scripts and Lua modules are the script half's (script/res_script.cpp).
#include <stdlib.h>
#include <string.h>

#include <gameobject/gameobject.wbx.h>
#include <resource/resource.h>
#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/core/gameobject_private.h"

namespace wyGameObject
{
    using namespace Vectormath::Aos;

    // The message a preload stored, or the buffer decoded now; null (logged)
    // when it does not decode.
    template <typename T>
    static T* TakeMessage(void* preload_data, const void* buffer, uint32 size, const char* name)
    {
        // A message stored by the preload is used as it is, so the buffer is decoded once. Either
        // way the caller ends up owning the message and must free it.
        if (preload_data)
            return (T*)preload_data;
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, T::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
        {
            wyLogError("The file %s could not be read.", name ? name : "");
            return 0;
        }
        return (T*)message;
    }

    // Passing 0 as preload data forces a fresh decode here. The message is then parked in
    // m_PreloadData, where TakeMessage finds it when the create function runs. On failure *out is
    // null and m_PreloadData is left untouched.
    template <typename T>
    static wyResource::Result Decode(const wyResource::ResourcePreloadParams& params, T** out)
    {
        *out = TakeMessage<T>(0, params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!*out)
            return wyResource::RESULT_FORMAT_ERROR;
        *params.m_PreloadData = *out;
        return wyResource::RESULT_OK;
    }

    static Point3 ToPoint3(const wyMath::Point3& p) { return Point3(p.m_X, p.m_Y, p.m_Z); }
    static Quat ToQuat(const wyMath::Quat& q) { return Quat(q.m_X, q.m_Y, q.m_Z, q.m_W); }
    // The uniform scale applies only when the three-axis scale is exactly zero on x, y and z. With
    // scale3 (0, 0, 0) and scale 2 the result is (2, 2, 2); with scale3 (1, 0, 0) the vector is
    // taken as it stands, zeros included.
    static Vector3 ToScale(const wyMath::Vector3& scale3, float scale)
    {
        if (scale3.m_X == 0.0f && scale3.m_Y == 0.0f && scale3.m_Z == 0.0f)
            return Vector3(scale);
        return Vector3(scale3.m_X, scale3.m_Y, scale3.m_Z);
    }

    // ---- Prototypes ----

    static void DestroyPrototype(Prototype* prototype, wyResource::HFactory factory)
    {
        // Gives back what PrototypeCreate took for each stored component: one resource reference
        // and one property set. It also works on a half-built prototype, since only completed
        // components are in the array.
        for (uint32 i = 0; i < prototype->m_Components.Size(); ++i)
        {
            Prototype::Component& c = prototype->m_Components[i];
            wyResource::Release(factory, c.m_Resource);
            DestroyPropertySetUserData(c.m_PropertySet.m_UserData);
        }
        delete prototype;
    }

    static wyResource::Result PrototypePreload(const wyResource::ResourcePreloadParams& params)
    {
        wyGameObjectWBX::PrototypeDesc* desc;
        wyResource::Result r = Decode(params, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        // Hints the component resources to the factory ahead of the Get calls that PrototypeCreate
        // makes for the same paths.
        for (uint32 i = 0; i < desc->m_Components.m_ArrayCount; ++i)
            wyResource::PreloadHint(params.m_HintInfo, desc->m_Components.m_Data[i].m_Component);
        return wyResource::RESULT_OK;
    }

    // Builds the prototype one component at a time and stops at the first failure. A component
    // enters the array only once its resource, type, descriptor and property set are all in hand,
    // so cleanup has two cases: the current component is released in the loop, the earlier ones by
    // DestroyPrototype.
    static wyResource::Result PrototypeCreate(const wyResource::ResourceCreateParams& params)
    {
        Register* reg = (Register*)params.m_Context;
        wyResource::HFactory factory = params.m_Factory;
        wyGameObjectWBX::PrototypeDesc* desc = TakeMessage<wyGameObjectWBX::PrototypeDesc>(
            params.m_PreloadData, params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        Prototype* prototype = new Prototype;
        const uint32 count = desc->m_Components.m_ArrayCount;
        prototype->m_Components.SetCapacity(count);
        wyResource::Result result = wyResource::RESULT_OK;
        for (uint32 i = 0; i < count && result == wyResource::RESULT_OK; ++i)
        {
            const wyGameObjectWBX::ComponentDesc& cd = desc->m_Components.m_Data[i];
            const char* path = cd.m_Component ? cd.m_Component : "";
            void* resource = 0;
            result = wyResource::Get(factory, path, &resource);
            if (result != wyResource::RESULT_OK)
                break;
            Prototype::Component c;
            // A missing id hashes as the empty text, so two components without an id count as
            // duplicates and fail the prototype.
            c.m_Id = wyHashString64(cd.m_Id ? cd.m_Id : "");
            bool duplicate = false;
            for (uint32 k = 0; k < prototype->m_Components.Size(); ++k)
            {
                if (prototype->m_Components[k].m_Id == c.m_Id)
                {
                    wyLogError("The id '%s' has already been used in the prototype %s.", cd.m_Id ? cd.m_Id : "",
                               params.m_Name);
                    duplicate = true;
                }
            }
            wyResource::ResourceType type = 0;
            uint32 index = 0;
            wyResource::GetType(factory, resource, &type);
            // A duplicate is given a null type so that it falls into the shared failure branch
            // below, which releases the resource. The extra test on the next line keeps it from
            // also being logged as an unknown kind.
            c.m_Type = duplicate ? 0 : FindComponentType(reg, type, &index);
            if (!duplicate && !c.m_Type)
                wyLogError("The component '%s' in the prototype %s is a %s, which no component kind runs.",
                           cd.m_Id ? cd.m_Id : "", params.m_Name, path);
            wyResource::SResourceDescriptor descriptor;
            uintptr_t user_data = 0;
            // The tests run left to right and the property set is created last, so a missing type
            // or descriptor fails before there is user data to free.
            if (!c.m_Type || wyResource::GetDescriptor(factory, path, &descriptor) != wyResource::RESULT_OK ||
                !CreatePropertySetUserData(&cd.m_PropertyDecls, &user_data))
            {
                // This component has not been pushed yet, so DestroyPrototype would not see it and
                // its reference must be dropped here.
                wyResource::Release(factory, resource);
                result = wyResource::RESULT_FORMAT_ERROR;
                break;
            }
            c.m_ResourceId = descriptor.m_NameHash;
            c.m_TypeIndex = index;
            c.m_Resource = resource;
            c.m_Position = ToPoint3(cd.m_Position);
            c.m_Rotation = ToQuat(cd.m_Rotation);
            c.m_PropertySet.m_GetPropertyCallback = GetPropertyCallbackWBX;
            c.m_PropertySet.m_UserData = user_data;
            // From here on the prototype owns the resource reference and the property set, and
            // DestroyPrototype gives them back.
            prototype->m_Components.Push(c);
        }
        // Frees the message on success and failure alike, whether it came from the preload or was
        // decoded in this call.
        wyWBX::FreeMessage(desc);
        if (result != wyResource::RESULT_OK)
        {
            DestroyPrototype(prototype, factory);
            return result;
        }
        params.m_Resource->m_Resource = prototype;
        return wyResource::RESULT_OK;
    }

    static wyResource::Result PrototypeDestroy(const wyResource::ResourceDestroyParams& params)
    {
        DestroyPrototype((Prototype*)params.m_Resource->m_Resource, params.m_Factory);
        return wyResource::RESULT_OK;
    }

    // ---- Collections ----

    static wyResource::Result CollectionPreload(const wyResource::ResourcePreloadParams& params)
    {
        wyGameObjectWBX::CollectionDesc* desc;
        wyResource::Result r = Decode(params, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        for (uint32 i = 0; i < desc->m_Instances.m_ArrayCount; ++i)
        {
            const char* prototype = desc->m_Instances.m_Data[i].m_Prototype;
            // An instance without a prototype path gets no hint. It is CollectionCreate that
            // reports it and fails the load.
            if (prototype && prototype[0])
                wyResource::PreloadHint(params.m_HintInfo, prototype);
        }
        return wyResource::RESULT_OK;
    }

    // The length of id up to and including its last "/", or -1 without one.
    static int PathPrefixLength(const char* id)
    {
        const char* last = strrchr(id, '/');
        // The slash itself is counted: for "/a/b" the last slash is at offset 2, so the result is
        // 3, covering "/a/". For "b" the result is -1.
        return last ? (int)(last - id) + 1 : -1;
    }

    // Walks the prototype's components in order and hands each one whose type has a set-properties
    // function the values the description gives for it. It stops at the first failure with earlier
    // components already set, so the caller has to tear the instance down. collection_name only
    // shapes the log line and may be null, as it is for a spawn.
    static bool SetComponentProperties(Instance* instance, const wyGameObjectWBX::InstanceDesc& desc,
                                       const char* collection_name)
    {
        const wyArray<Prototype::Component>& components = instance->m_Prototype->m_Components;
        uint32 next_slot = 0;
        for (uint32 k = 0; k < components.Size(); ++k)
        {
            const Prototype::Component& component = components[k];
            // The slot is fetched before the skip below because next_slot is carried from
            // component to component. Moving this call after the continue would put later
            // components out of step with their slots.
            uintptr_t* slot = NextUserDataSlot(instance, component, &next_slot);
            const ComponentType* type = component.m_Type;
            if (!type->m_SetPropertiesFunction)
                continue;
            // A type that takes properties but has no slot fails here even when the description
            // holds no properties for that component.
            if (!slot)
            {
                const char* id = wyHashReverse64(component.m_Id, 0);
                wyLogError("Unable to set properties for the component '%s' in game object '%s' since it has no "
                           "ability to store them.",
                           id ? id : "<unknown>", desc.m_Id);
                return false;
            }
            PropertySet set;
            // Entries are matched by id hash and the first match wins, as the loop breaks after
            // it. Without a match the set stays as constructed and the set-properties function is
            // still called with it.
            for (uint32 p = 0; p < desc.m_ComponentProperties.m_ArrayCount; ++p)
            {
                const wyGameObjectWBX::ComponentPropertyDesc& cp = desc.m_ComponentProperties.m_Data[p];
                if (wyHashString64(cp.m_Id ? cp.m_Id : "") != component.m_Id)
                    continue;
                uintptr_t user_data = 0;
                if (!CreatePropertySetUserData(&cp.m_PropertyDecls, &user_data))
                {
                    if (collection_name)
                        wyLogError("Could not read properties of game object '%s' in collection %s.", desc.m_Id,
                                   collection_name);
                    else
                        wyLogError("Could not read properties of game object '%s' in collection.", desc.m_Id);
                    return false;
                }
                set.m_GetPropertyCallback = GetPropertyCallbackWBX;
                // The set carries its own free function because nothing here frees the user data
                // after the set is handed over.
                set.m_FreeUserDataCallback = DestroyPropertySetUserData;
                set.m_UserData = user_data;
                break;
            }
            ComponentSetPropertiesParams sp;
            sp.m_Instance = instance;
            sp.m_PropertySet = set;
            sp.m_UserData = slot;
            type->m_SetPropertiesFunction(sp);
        }
        return true;
    }

    // Loads in passes over the same descriptions: make and name the instances, link children to
    // parents, update the transforms, then create components and set their properties. Links are
    // looked up by identifier, so they need the first pass finished; a child may be listed after
    // its parent.
    static wyResource::Result CollectionCreate(const wyResource::ResourceCreateParams& params)
    {
        Register* reg = (Register*)params.m_Context;
        wyResource::HFactory factory = params.m_Factory;
        wyGameObjectWBX::CollectionDesc* desc = TakeMessage<wyGameObjectWBX::CollectionDesc>(
            params.m_PreloadData, params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        // Held until the function returns, so it also covers the prototype loads and component
        // creation below.
        wyMutex::ScopedLock lock(reg->m_Mutex);
        Collection* collection =
            NewCollection(desc->m_Name ? desc->m_Name : "", factory, reg, GetCollectionDefaultCapacity(reg));
        if (!collection)
        {
            wyWBX::FreeMessage(desc);
            return wyResource::RESULT_OUT_OF_RESOURCES;
        }
        // Only the lowest bit of the description's value is kept: 1 stays 1, while 2 would become
        // 0.
        collection->m_ScaleAlongZ = desc->m_ScaleAlongZ & 1;
        wyResource::Result result = wyResource::RESULT_OK;

        // The instances made, by description index (null where none was made).
        const uint32 count = desc->m_Instances.m_ArrayCount;
        wyArray<Instance*> made;
        made.SetCapacity(count > 0 ? count : 1);
        for (uint32 i = 0; i < count; ++i)
        {
            const wyGameObjectWBX::InstanceDesc& id = desc->m_Instances.m_Data[i];
            const char* prototype_path = id.m_Prototype ? id.m_Prototype : "";
            void* prototype = 0;
            Instance* instance = 0;
            // An empty path fails without asking the factory. The reference taken by Get is
            // released here only when no instance was made from the prototype.
            if (prototype_path[0] && wyResource::Get(factory, prototype_path, &prototype) == wyResource::RESULT_OK)
            {
                instance = NewInstance(collection, (Prototype*)prototype, prototype_path);
                if (!instance)
                    wyResource::Release(factory, prototype);
            }
            if (!instance)
            {
                wyLogError("Could not instantiate game object from prototype %s.", prototype_path);
                result = wyResource::RESULT_FORMAT_ERROR;
                break;
            }
            instance->m_ScaleAlongZ = desc->m_ScaleAlongZ & 1;
            instance->m_Position = ToPoint3(id.m_Position);
            instance->m_Rotation = ToQuat(id.m_Rotation);
            instance->m_Scale = ToScale(id.m_Scale3, id.m_Scale);
            const char* text = id.m_Id ? id.m_Id : "";
            int prefix = PathPrefixLength(text);
            // Holds the hash of the id's path part, so that a relative name can be resolved by
            // continuing from it. For "/a/b" the state covers "/a/", and adding "c" gives the hash
            // of "/a/c".
            wyHashInit64(&instance->m_CollectionPathHashState, true);
            if (prefix < 0)
                wyLogError("The id of %s has an incorrect format, missing path specifier.", text);
            else
                wyHashUpdateBuffer64(&instance->m_CollectionPathHashState, text, (uint32)prefix);
            // A clash is only logged here and the instance stays in the collection without that
            // identifier, whereas the same clash in SpawnFromCollection fails the spawn.
            if (SetIdentifier(collection, instance, text) != RESULT_OK)
                wyLogError("Unable to set identifier %s. Name clash?", text);
            made.Push(instance);
        }

        // The first loop stops at its first failure, so made has no gaps and made[i] always
        // belongs to description i. The later loops rely on that shared index.
        for (uint32 i = 0; i < made.Size(); ++i)
        {
            const wyGameObjectWBX::InstanceDesc& id = desc->m_Instances.m_Data[i];
            Instance* parent = GetInstanceFromIdentifier(collection, wyHashString64(id.m_Id ? id.m_Id : ""));
            if (!parent)
                continue;
            for (uint32 c = 0; c < id.m_Children.m_ArrayCount; ++c)
            {
                const char* child_text = id.m_Children.m_Data[c] ? id.m_Children.m_Data[c] : "";
                Instance* child = GetInstanceFromIdentifier(
                    collection, GetAbsoluteIdentifier(parent, child_text, (uint32)strlen(child_text)));
                if (!child)
                {
                    wyLogError("Child not found: %s", child_text);
                    continue;
                }
                // A missing child or a refused parent is logged and the load carries on, with that
                // child left unlinked.
                Result r = SetParent(child, parent);
                if (r != RESULT_OK)
                    wyLogError("Unable to set %s as parent to %s (%d)", id.m_Id, child_text, (int)r);
            }
        }
        // Must come after the links are set and before components are created, so that component
        // creation finds transforms that already reflect the hierarchy.
        UpdateTransforms(collection);

        for (uint32 i = 0; i < made.Size(); ++i)
        {
            Instance* instance = made[i];
            if (!CreateComponents(collection, instance))
            {
                // Undoing hands the instance's children on, so none keeps a freed parent.
                ReleaseIdentifier(collection, instance);
                UndoNewInstance(collection, instance);
                result = wyResource::RESULT_FORMAT_ERROR;
                // The failure is remembered in result and the loop goes on to the remaining
                // instances. The collection is deleted after the loop.
                continue;
            }
            if (!SetComponentProperties(instance, desc->m_Instances.m_Data[i], params.m_Name))
            {
                // This return skips the shared cleanup below, so the message and the collection
                // are released here.
                wyWBX::FreeMessage(desc);
                DeleteCollection(collection);
                return wyResource::RESULT_FORMAT_ERROR;
            }
        }
        // Nested collections are reported but not loaded. The result is unchanged, so the
        // collection still loads with its own instances.
        if (desc->m_CollectionInstances.m_ArrayCount > 0)
            wyLogError("Sub collections must be merged before loading.");
        wyWBX::FreeMessage(desc);
        if (result != wyResource::RESULT_OK)
        {
            DeleteCollection(collection);
            return result;
        }
        params.m_Resource->m_Resource = collection;
        return wyResource::RESULT_OK;
    }

    static wyResource::Result CollectionDestroy(const wyResource::ResourceDestroyParams& params)
    {
        DeleteCollection((Collection*)params.m_Resource->m_Resource);
        return wyResource::RESULT_OK;
    }

    // ---- Spawning a collection file into a running collection ----

    static void UndoAll(Collection* collection, wyArray<Instance*>& instances)
    {
        for (uint32 i = 0; i < instances.Size(); ++i)
        {
            // The identifier is released first, while the instance still exists to be looked at.
            ReleaseIdentifier(collection, instances[i]);
            UndoNewInstance(collection, instances[i]);
        }
        // The pointers are no longer valid after the undo, so the list is emptied for the caller.
        instances.SetSize(0);
    }

    // Makes the instances under a fresh id prefix, links them, places the roots, creates
    // components, then initialises them and queues them for adding. On success instances maps the
    // hash of each id in the file to the id it has in the running collection; on failure it is
    // empty. Failures before component creation are undone with UndoAll, later ones with Delete.
    bool SpawnFromCollection(Collection* collection, const char* path,
                             wyHashTable64<InstancePropertyBuffer>* property_buffers, const Point3& position,
                             const Quat& rotation, const Vector3& scale, wyHashTable64<uint64>* instances)
    {
        WY_ASSERT(collection != 0 && path != 0 && instances != 0);
        instances->Clear();
        wyResource::HFactory factory = collection->m_Factory;
        void* buffer = 0;
        uint32 size = 0;
        if (!factory || wyResource::GetRaw(factory, path, &buffer, &size) != wyResource::RESULT_OK)
        {
            wyLogError("failed to load collection [%s]", path);
            return false;
        }
        void* message = 0;
        wyWBX::Result decoded =
            wyWBX::LoadMessage(buffer, size, wyGameObjectWBX::CollectionDesc::m_WBXDescriptor, &message);
        // The message has been decoded by now, so the raw buffer is freed before the result is
        // checked, which covers both outcomes.
        free(buffer);
        if (decoded != wyWBX::RESULT_OK)
        {
            wyLogError("Failed to parse collection [%s]", path);
            return false;
        }
        const wyGameObjectWBX::CollectionDesc* desc = (const wyGameObjectWBX::CollectionDesc*)message;

        char prefix[32];
        GenerateUniqueCollectionInstanceId(collection, prefix, sizeof(prefix));
        // The hash state after the prefix is kept so that it can be copied and continued for each
        // id, without hashing the prefix again.
        HashState64 prefix_state;
        wyHashInit64(&prefix_state, true);
        wyHashUpdateBuffer64(&prefix_state, prefix, (uint32)strlen(prefix));

        const uint32 count = desc->m_Instances.m_ArrayCount;
        // Room for one entry per described instance is made before the Put calls below.
        if (instances->Capacity() < count)
            instances->SetCapacity(32, count);
        wyArray<Instance*> made;
        made.SetCapacity(count > 0 ? count : 1);
        bool success = true;

        for (uint32 i = 0; i < count && success; ++i)
        {
            const wyGameObjectWBX::InstanceDesc& id = desc->m_Instances.m_Data[i];
            const char* prototype_path = id.m_Prototype ? id.m_Prototype : "";
            void* prototype = 0;
            Instance* instance = 0;
            if (prototype_path[0] && wyResource::Get(factory, prototype_path, &prototype) == wyResource::RESULT_OK)
            {
                instance = NewInstance(collection, (Prototype*)prototype, prototype_path);
                if (!instance)
                    wyResource::Release(factory, prototype);
            }
            if (!instance)
            {
                success = false;
                break;
            }
            instance->m_ScaleAlongZ = desc->m_ScaleAlongZ & 1;
            instance->m_Position = ToPoint3(id.m_Position);
            instance->m_Rotation = ToQuat(id.m_Rotation);
            instance->m_Scale = ToScale(id.m_Scale3, id.m_Scale);
            const char* text = id.m_Id ? id.m_Id : "";
            const uint32 length = (uint32)strlen(text);
            int path_length = PathPrefixLength(text);
            instance->m_CollectionPathHashState = prefix_state;
            if (path_length < 0)
            {
                wyLogError("The id of %s has an incorrect format, missing path specifier.", text);
                // The loop condition ends the pass after this instance, but the rest of the body
                // still runs, so the instance reaches made and is undone with the others.
                success = false;
            }
            else
                wyHashUpdateBuffer64(&instance->m_CollectionPathHashState, text, (uint32)path_length);
            // Continues a copy of the prefix state, so an instance "/a/b" spawned under prefix P
            // is identified by the hash of P followed by "/a/b". The table key is the hash of
            // "/a/b" alone, which is how the file's own references name it.
            HashState64 state = prefix_state;
            wyHashUpdateBuffer64(&state, text, length);
            uint64 absolute = wyHashFinal64(&state);
            instances->Put(wyHashBuffer64(text, length), absolute);
            // Pushed before the identifier is set, so that an instance whose identifier is refused
            // is undone too.
            made.Push(instance);
            if (SetIdentifier(collection, instance, absolute) != RESULT_OK)
            {
                wyLogError("Unable to set identifier for %s%s. Name clash?", prefix, text);
                success = false;
            }
        }

        for (uint32 i = 0; i < made.Size() && success; ++i)
        {
            const wyGameObjectWBX::InstanceDesc& id = desc->m_Instances.m_Data[i];
            const char* text = id.m_Id ? id.m_Id : "";
            const uint64* parent_id = instances->Get(wyHashString64(text));
            Instance* parent = parent_id ? GetInstanceFromIdentifier(collection, *parent_id) : 0;
            if (!parent)
                continue;
            for (uint32 c = 0; c < id.m_Children.m_ArrayCount; ++c)
            {
                const char* child_text = id.m_Children.m_Data[c] ? id.m_Children.m_Data[c] : "";
                const uint32 child_length = (uint32)strlen(child_text);
                uint64 child_id;
                // The two forms meet at the same instance. Under prefix P with parent "/a/b", the
                // child "c" continues the state for P and "/a/", giving the hash of P followed by
                // "/a/c". The child "/a/c" hashes without the prefix and is translated by the
                // table lookup below.
                if (child_text[0] == '/')
                    child_id = wyHashBuffer64(child_text, child_length);
                else
                {
                    HashState64 state = parent->m_CollectionPathHashState;
                    wyHashUpdateBuffer64(&state, child_text, child_length);
                    child_id = wyHashFinal64(&state);
                }
                // An absolute id that is not in the table is kept as it is, so it can name an
                // instance that was already in the collection, which is then adopted as a child.
                if (const uint64* mapped = instances->Get(child_id))
                    child_id = *mapped;
                Instance* child = GetInstanceFromIdentifier(collection, child_id);
                if (!child)
                {
                    wyLogError("Child not found: %s", child_text);
                    success = false;
                    // The remaining children of this parent are still tried, so their errors are
                    // logged too. The outer loop then stops.
                    continue;
                }
                Result r = SetParent(child, parent);
                if (r != RESULT_OK)
                {
                    const char* parent_text = wyHashReverse64(GetIdentifier(parent), 0);
                    wyLogError("Unable to set %s as parent to %s (%d)", parent_text ? parent_text : "<unknown>",
                               child_text, (int)r);
                    success = false;
                }
            }
        }

        if (!success)
        {
            // Undoing hands each instance's children on (an adopted instance
            // of the collection included), so none keeps a freed parent.
            UndoAll(collection, made);
            instances->Clear();
            wyWBX::FreeMessage(message);
            return false;
        }

        for (uint32 i = 0; i < made.Size(); ++i)
        {
            Instance* instance = made[i];
            // Only instances without a parent take the spawn transform; applying it to children as
            // well would count it twice through their parent. With position (10, 0, 0), no
            // rotation and scale 2, a root at (1, 0, 0) moves to (12, 0, 0) and its own scale
            // doubles.
            if (GetParent(instance) == 0)
            {
                instance->m_Rotation = rotation * instance->m_Rotation;
                Vector3 local = mulPerElem(Vector3(instance->m_Position), scale);
                instance->m_Position = position + rotate(rotation, local);
                instance->m_Scale = mulPerElem(instance->m_Scale, scale);
            }
            Matrix4 world(instance->m_Rotation, Vector3(instance->m_Position));
            // Scaling the first three columns applies the scale before the rotation and leaves the
            // translation column alone.
            world.setCol0(world.getCol0() * instance->m_Scale.getX());
            world.setCol1(world.getCol1() * instance->m_Scale.getY());
            world.setCol2(world.getCol2() * instance->m_Scale.getZ());
            collection->m_WorldTransforms[instance->m_Index] = world;
        }

        // Kept apart from made, because an instance whose components fail is undone in the loop
        // and its pointer in made must not be used again.
        wyArray<Instance*> created;
        created.SetCapacity(made.Size() > 0 ? made.Size() : 1);
        for (uint32 i = 0; i < made.Size(); ++i)
        {
            Instance* instance = made[i];
            const wyGameObjectWBX::InstanceDesc& id = desc->m_Instances.m_Data[i];
            if (!CreateComponents(collection, instance))
            {
                ReleaseIdentifier(collection, instance);
                UndoNewInstance(collection, instance);
                success = false;
                continue;
            }
            // Pushed before its properties are set, so that a failure there still gets the
            // instance deleted below.
            created.Push(instance);
            if (!SetComponentProperties(instance, id, 0))
                success = false;
            const char* text = id.m_Id ? id.m_Id : "";
            // The caller's buffers are keyed by the hash of the id as written in the file, without
            // the spawn prefix.
            const InstancePropertyBuffer* buffer_entry =
                property_buffers ? property_buffers->Get(wyHashString64(text)) : 0;
            if (buffer_entry && g_Seams.m_SetScriptPropertiesFromBuffer)
                g_Seams.m_SetScriptPropertiesFromBuffer(instance, path, buffer_entry->m_PropertyBuffer,
                                              buffer_entry->m_PropertyBufferSize);
        }

        // Runs only after the whole group has its components and properties, so an instance being
        // initialised can find its siblings already built. The first failure stops the loop.
        for (uint32 i = 0; i < created.Size() && success; ++i)
        {
            if (!Init(collection, created[i]))
                success = false;
        }
        if (success)
        {
            for (uint32 i = 0; i < created.Size(); ++i)
            {
                // An instance can already be marked for deletion by the time the group has been
                // initialised, and such an instance is not queued.
                if (!created[i]->m_ToBeDeleted)
                    AddToAddQueue(collection, created[i]);
            }
        }
        else
        {
            // These instances have components, so they go through Delete rather than
            // UndoNewInstance, including those whose Init was not reached.
            for (uint32 i = 0; i < created.Size(); ++i)
                Delete(collection, created[i]);
            instances->Clear();
        }
        // Freed last, since the id texts read in the loops above belong to the message.
        wyWBX::FreeMessage(message);
        return success;
    }

    // ---- The animation kind's type ----

    static wyResource::Result AnimCreate(const wyResource::ResourceCreateParams&)
    {
        // The type exists only to be registered, so an attempt to load a file of this kind is
        // refused.
        return wyResource::RESULT_NOT_SUPPORTED;
    }

    static wyResource::Result AnimDestroy(const wyResource::ResourceDestroyParams&)
    {
        return wyResource::RESULT_NOT_SUPPORTED;
    }

    // Stops at the first type that fails to register and returns its error; types registered
    // before it are left in place. reg is passed as the context, which is where PrototypeCreate
    // and CollectionCreate read it back from.
    wyResource::Result RegisterCoreResourceTypes(wyResource::HFactory factory, Register* reg)
    {
        wyResource::Result r;
        if ((r = wyResource::RegisterType(factory, "goc", reg, PrototypePreload, PrototypeCreate, PrototypeDestroy,
                                          0)) != wyResource::RESULT_OK)
            return r;
        if ((r = wyResource::RegisterType(factory, "collectionc", reg, CollectionPreload, CollectionCreate,
                                          CollectionDestroy, 0)) != wyResource::RESULT_OK)
            return r;
        // No context and no preload function are given, since the create function refuses without
        // looking at its parameters.
        return wyResource::RegisterType(factory, "animc", 0, 0, AnimCreate, AnimDestroy, 0);
    }
}
