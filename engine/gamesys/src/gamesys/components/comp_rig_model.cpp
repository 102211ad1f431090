/*
 * Runs the rig-driven models of one world: each component pairs a rig instance with one game
 * object per bone and emits its triangles into a vertex buffer the world shares. What differs
 * between model kinds comes from the kind table, which is asked for a component's parts at each
 * use, so a reloaded resource takes effect without cached copies. RigModelUpdate marks what may
 * draw, RigModelRender computes world matrices and submits list entries, and the dispatch later
 * turns those into vertices and render objects; the steps depend on that order. Reloads rebuild
 * instance and bones in place, keeping the component's index. Constant overrides feed the batch
 * key, so any change to them has to end in ReHash.
 */
#include "gamesys/components/comp_rig_model.h"

#include <math.h>
#include <string.h>

#include <script/script.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>


using namespace Vectormath::Aos;

namespace wyGameSystem
{
    // The rig properties' ids, hashed once.
    struct RigPropertyIds
    {
        uint64 m_Skin, m_Animation, m_Cursor, m_PlaybackRate;
    };

    // A function static is filled on the first call, so the ids do not depend on the order in
    // which static objects are constructed at program start.
    static const RigPropertyIds& Ids()
    {
        static const RigPropertyIds ids = {wyHashString64("skin"), wyHashString64("animation"),
                                           wyHashString64("cursor"), wyHashString64("playback_rate")};
        return ids;
    }

    // m_Kind has to be set by the caller; NewRigModelWorld asserts on it. The contexts and the
    // factory may stay null: no factory means no reload notices for the kind's own resource, no
    // render context means nothing is drawn, and no rig context makes CreateInstance, and with it
    // each RigModelCreate, fail.
    RigModelWorldParams::RigModelWorldParams()
        : m_Kind(0), m_RigContext(0), m_Factory(0), m_RenderContext(0), m_MaxCount(128)
    {
    }

    // Asks the kind what the component's resource holds right now. The result is a snapshot: take
    // a new one after m_Resource changes or a reload, rather than keeping it.
    static RigModelParts Parts(const RigModelComponent* c)
    {
        RigModelParts parts;
        // Whatever a kind does not fill in reads as null or zero, which the callers test for: no
        // material, no textures, blend mode 0.
        memset(&parts, 0, sizeof(parts));
        c->m_ModelWorld->m_Kind->m_GetParts(c->m_Resource, &parts);
        return parts;
    }

    // Socket names and reverse hashes can be null when the text is not known, and a null pointer
    // for %s is undefined in printf formats.
    static const char* Text(const char* text) { return text ? text : "(null)"; }

    static void ResourceReloaded(const wyResource::ResourceReloadedParams& params);

    RigModelWorld* NewRigModelWorld(const RigModelWorldParams& params)
    {
        WY_ASSERT(params.m_Kind);
        RigModelWorld* world = new RigModelWorld();
        world->m_Kind = params.m_Kind;
        world->m_RigContext = params.m_RigContext;
        world->m_Factory = params.m_Factory;
        world->m_RenderContext = params.m_RenderContext;
        world->m_Components.SetCapacity(params.m_MaxCount);
        world->m_RenderObjects.SetCapacity(params.m_MaxCount);
        // A starting size of four vertices per component, not a limit: with 128 components and
        // 24-byte vertices it is 4 * 128 * 24 = 12288 bytes. RenderBatch grows it when a batch
        // needs more. The render object array above, in contrast, keeps its capacity.
        world->m_VertexBufferData.SetCapacity(4 * params.m_MaxCount * params.m_Kind->m_VertexSize);
        // The world itself is the callback's user data, so DeleteRigModelWorld has to unregister
        // under the same condition before the memory goes.
        if (params.m_Kind->m_WatchOwnResource && params.m_Factory)
            wyResource::RegisterResourceReloadedCallback(params.m_Factory, ResourceReloaded, world);
        // Without a render context (a program that draws nothing) the
        // components animate and keep bones, and nothing is drawn.
        if (!params.m_RenderContext)
            return world;
        wyGraphics::Context* gc = wyRender::GetGraphicsContext(params.m_RenderContext);
        // The device takes a writable list; the kind's stays shared.
        const uint32 element_count = params.m_Kind->m_VertexElementCount;
        // The copy below goes into a local array of 8 elements; a kind with a longer vertex layout
        // needs that array enlarged along with this check.
        WY_ASSERT(element_count <= 8);
        wyGraphics::VertexElement elements[8];
        memcpy(elements, params.m_Kind->m_VertexElements, element_count * sizeof(elements[0]));
        world->m_VertexDeclaration = wyGraphics::NewVertexDeclaration(gc, elements, element_count);
        world->m_VertexBuffer = wyGraphics::NewVertexBuffer(gc, 0, 0, wyGraphics::BUFFER_USAGE_DYNAMIC_DRAW);
        return world;
    }

    // The factory's notice of a recreated resource: components of the kind
    // whose own resource it is rebuild (kinds without an OnReload row).
    static void ResourceReloaded(const wyResource::ResourceReloadedParams& params)
    {
        RigModelWorld* world = (RigModelWorld*)params.m_UserData;
        void* resource = params.m_Resource->m_Resource;
        // RigModelOnReload neither allocates nor frees pool slots, even when the rebuild fails, so
        // walking the raw list stays valid while components are rebuilt.
        wyArray<RigModelComponent*>& components = world->m_Components.GetRawObjects();
        for (uint32 i = 0; i < components.Size(); ++i)
            if (components[i]->m_Resource == resource)
                RigModelOnReload(components[i], resource);
    }

    void DeleteRigModelWorld(RigModelWorld* world)
    {
        // Unregistering comes first: a notice arriving later would use a deleted world. No
        // component is destroyed in this body; that is RigModelDestroy's work, and it needs the
        // world alive.
        if (world->m_Kind->m_WatchOwnResource && world->m_Factory)
            wyResource::UnregisterResourceReloadedCallback(world->m_Factory, ResourceReloaded, world);
        // Declaration and buffer are null in a world made without a render context.
        if (world->m_VertexDeclaration)
            wyGraphics::DeleteVertexDeclaration(world->m_VertexDeclaration);
        if (world->m_VertexBuffer)
            wyGraphics::DeleteVertexBuffer(world->m_VertexBuffer);
        delete world;
    }

    RigModelComponent* GetRigModelComponent(RigModelWorld* world, uintptr_t user_data)
    {
        // user_data is the pool index RigModelCreate stored. It is valid from a successful create
        // until RigModelDestroy and is not checked here.
        return world->m_Components.Get((uint32)user_data);
    }

    // ---- Batch key -------------------------------------------------------

    static void ReHash(RigModelComponent* c)
    {
        // Computes the key by which the render list groups components. It has to run after any
        // change of parts or overrides; a stale key would group the component by what it used to
        // look like. Equal keys are only a hint, and SameBatch has the final word.
        const RigModelParts parts = Parts(c);
        // Whole addresses: keys of different resources differ wherever the addresses do.
        const void* identity = parts.m_BatchIdentity;
        const wyRender::Material* material = parts.m_Material;
        const uint32 blend_mode = parts.m_BlendMode;
        HashState32 state;
        wyHashInit32(&state, false);
        wyHashUpdateBuffer32(&state, &identity, sizeof(identity));
        // Every bound texture: models differing in any unit never share a draw.
        if (parts.m_TextureCount)
            wyHashUpdateBuffer32(&state, parts.m_Textures, parts.m_TextureCount * sizeof(parts.m_Textures[0]));
        wyHashUpdateBuffer32(&state, &material, sizeof(material));
        // A kind that does not draw by blend mode leaves it out of the key, so a differing value
        // there does not change the grouping.
        if (c->m_ModelWorld->m_Kind->m_BlendFactors)
            wyHashUpdateBuffer32(&state, &blend_mode, sizeof(blend_mode));
        // Overrides are hashed in table order. Two components with the same overrides in a
        // different order get different keys, which costs them a shared draw but does not change
        // the picture.
        for (uint32 i = 0; i < c->m_RenderConstants.Size(); ++i)
        {
            const wyRender::Constant& k = c->m_RenderConstants[i];
            // Copied out so that exactly the four element values are hashed, whatever the layout
            // of the vector type.
            float value[4] = {k.m_Value.getX(), k.m_Value.getY(), k.m_Value.getZ(), k.m_Value.getW()};
            wyHashUpdateBuffer32(&state, &k.m_NameHash, sizeof(k.m_NameHash));
            wyHashUpdateBuffer32(&state, value, sizeof(value));
            // Remembers what the key was built from; ConstantsChanged compares against this, so it
            // reports nothing until a value moves again.
            c->m_PrevRenderConstants[i] = k.m_Value;
        }
        c->m_MixedHash = wyHashFinal32(&state);
    }

    // Compares values only, by index. Added or removed overrides go through SetConstantCallback
    // and RigModelResetConstant, which keep both arrays the same length and rehash themselves.
    static bool ConstantsChanged(const RigModelComponent* c)
    {
        for (uint32 i = 0; i < c->m_RenderConstants.Size(); ++i)
            if (lengthSqr(c->m_RenderConstants[i].m_Value - c->m_PrevRenderConstants[i]) > 0.0f)
                return true;
        return false;
    }

    // ---- Listener --------------------------------------------------------

    // Takes back a word that no message carries and drops its function.
    static void GiveBackWord(lua_State* L, uint32 word)
    {
        // Word 0 means the listener has no function. Without a Lua state there is no place to take
        // the word from.
        if (word == 0 || L == 0)
            return;
        // A successful take leaves the function on the Lua stack; popping it keeps the stack
        // balanced and drops that reference.
        if (wyScript::TakeCallbackWord(L, word))
            lua_pop(L, 1);
    }

    // Gives back the function word if it is still held, then forgets the address. After
    // RigModelPostToListener has handed the word to a message, m_Function is 0 and only the
    // address is cleared, so the word is not taken twice.
    void RigModelClearListener(RigModelComponent* c)
    {
        GiveBackWord(c->m_ListenerState, c->m_Listener.m_Function);
        memset(&c->m_Listener, 0, sizeof(c->m_Listener));
        c->m_ListenerState = 0;
    }

    bool RigModelOwnURL(RigModelComponent* c, wyMessage::URL* out)
    {
        // Cleared first, so that a false return leaves no stale fields: with an invalid socket,
        // path and fragment are still zero.
        memset(out, 0, sizeof(*out));
        wyGameObject::Collection* collection = wyGameObject::GetCollection(c->m_Instance);
        out->m_Socket = wyGameObject::GetMessageSocket(collection);
        if (!wyMessage::IsSocketValid(out->m_Socket))
            return false;
        out->m_Path = wyGameObject::GetIdentifier(c->m_Instance);
        return wyGameObject::GetComponentId(c->m_Instance, c->m_ComponentIndex, &out->m_Fragment) ==
               wyGameObject::RESULT_OK;
    }

    wyMessage::Result RigModelPostToListener(RigModelComponent* c, const wyMessage::URL& sender,
                                             const wyMessage::URL& receiver, const wyWBX::Descriptor* d,
                                             const void* data, uint32 size)
    {
        // The descriptor's address travels with the message, and its name hash serves as the
        // message id.
        wyMessage::Result r = wyMessage::Post(&sender, &receiver, d->m_NameHash, 0, (uintptr)d, data, size, 0);
        // Posted, the word is the message's: it runs once, on that message.
        if (r == wyMessage::RESULT_OK && receiver.m_Function != 0 && receiver.m_Function == c->m_Listener.m_Function)
        {
            // Only the function and its state are cleared; socket, path and fragment stay, so the
            // listener can still be addressed afterwards. If the post failed, the word remains
            // here and RigModelClearListener gives it back later.
            c->m_Listener.m_Function = 0;
            c->m_ListenerState = 0;
        }
        return r;
    }

    // ---- Bones -----------------------------------------------------------

    // Bone i's object when it is still the one made for it.
    static wyGameObject::Instance* LiveBone(RigModelComponent* c, uint32 i)
    {
        // m_NodeInstances and m_NodeIds run in parallel, so one bound check covers both.
        if (i >= c->m_NodeInstances.Size() || c->m_NodeIds[i] == 0)
            return 0;
        wyGameObject::Collection* collection = wyGameObject::GetCollection(c->m_Instance);
        wyGameObject::Instance* bone = wyGameObject::GetInstanceFromIdentifier(collection, c->m_NodeIds[i]);
        // The stored pointer is compared before anything is read through it, since the object may
        // have been deleted by others. An id now carried by a different object fails the
        // comparison too, and an object already queued for deletion counts as gone.
        if (bone != c->m_NodeInstances[i] || wyGameObject::IsToBeDeleted(bone))
            return 0;
        return bone;
    }

    // Queues this component's bone objects for deletion: bone object 0 and
    // the bones below it, never another component's bones on the game object.
    static void DeleteOwnBones(RigModelComponent* c)
    {
        // When the root is already gone, nothing is queued and only the lists are emptied.
        wyGameObject::Instance* root = LiveBone(c, 0);
        if (root)
        {
            wyGameObject::DeleteBones(root);
            wyGameObject::Delete(wyGameObject::GetCollection(c->m_Instance), root);
        }
        c->m_NodeInstances.SetSize(0);
        c->m_NodeIds.SetSize(0);
    }

    // Makes, names and parents one bone object per bind-pose bone. With
    // reuse the objects of the bones that remain are kept (their ids stay)
    // and those of bones the skeleton lost are deleted. On a failure the
    // objects made here are deleted and false returned.
    static bool CreateBones(RigModelComponent* c, bool reuse)
    {
        RigModelWorld* world = c->m_ModelWorld;
        const wyArray<wyRig::RigBone>& bind_pose = c->m_Scene->m_BindPose;
        const uint32 n = bind_pose.Size();
        wyGameObject::Collection* collection = wyGameObject::GetCollection(c->m_Instance);
        const uint32 old = c->m_NodeInstances.Size();
        // Example with reuse: 5 old bones and 7 in the new skeleton give keep = 5. If bone 2 turns
        // out dead, the loop below lowers keep to 2 and thereby ends; bones 3 and 4 are then
        // deleted and 2 to 6 are made anew. Without reuse, keep is 0 and everything is made anew.
        uint32 keep = reuse ? (old < n ? old : n) : 0;
        for (uint32 i = 0; i < keep; ++i)
            if (!LiveBone(c, i))
                keep = i;
        // Has to run before the lists shrink, because LiveBone finds the objects through them.
        for (uint32 i = keep; i < old; ++i)
            if (wyGameObject::Instance* bone = LiveBone(c, i))
                wyGameObject::Delete(collection, bone);
        c->m_NodeInstances.SetSize(keep);
        c->m_NodeIds.SetSize(keep);
        if (c->m_NodeInstances.Capacity() < n)
        {
            c->m_NodeInstances.SetCapacity(n);
            c->m_NodeIds.SetCapacity(n);
        }
        // Collects the objects made in this call, so that a failure deletes exactly those and
        // leaves the kept ones alone.
        wyArray<wyGameObject::Instance*>& scratch = world->m_ScratchInstances;
        if (scratch.Capacity() < n)
            scratch.SetCapacity(n);
        scratch.SetSize(0);
        bool ok = true;
        for (uint32 i = 0; i < n && ok; ++i)
        {
            wyGameObject::Instance* bone = i < keep ? c->m_NodeInstances[i] : 0;
            if (!bone)
            {
                bone = wyGameObject::New(collection, 0);
                if (!bone)
                {
                    ok = false;
                    break;
                }
                // Recorded right after creation, before the steps that can fail, so that an object
                // without index or id is cleaned up as well.
                scratch.Push(bone);
                const uint32 index = wyGameObject::AcquireInstanceIndex(collection);
                // The value for no free index left in the collection.
                if (index == 0xffffffff)
                {
                    ok = false;
                    break;
                }
                wyGameObject::AssignInstanceIndex(index, bone);
                const uint64 id = wyGameObject::ConstructInstanceId(index);
                if (wyGameObject::SetIdentifier(collection, bone, id) != wyGameObject::RESULT_OK)
                {
                    ok = false;
                    break;
                }
                wyGameObject::SetBone(bone, true);
                // The component's lists receive a bone only after its identifier has been
                // accepted, so each stored id belongs to a named object.
                c->m_NodeInstances.Push(bone);
                c->m_NodeIds.Push(id);
            }
            // Kept bones go back to the bind pose too, so old and new ones start from the same
            // skeleton. Bone 0 also takes in the component's own offset within the game object,
            // since its parent is that game object.
            wyTransform::Transform t = bind_pose[i].m_LocalTransform;
            if (i == 0)
                t = wyTransform::Mul(c->m_Transform, t);
            wyGameObject::SetPosition(bone, Point3(t.m_Translation));
            wyGameObject::SetRotation(bone, t.m_Rotation);
            wyGameObject::SetScale(bone, t.m_Scale);
        }
        // Children become first children: parenting from the last bone down
        // leaves every children list in skeleton order for the pose write.
        for (uint32 i = n; ok && i-- > 0;)
        {
            // Bone 0 hangs on the component's game object. Any other bone needs a parent with a
            // lower index; a skeleton that breaks this yields a null parent and fails the whole
            // call. Example of the order: with bones 1, 2 and 3 under bone 0, attaching 3, then 2,
            // then 1 leaves the list as 1, 2, 3.
            const uint32 parent = bind_pose[i].m_Parent;
            wyGameObject::Instance* p =
                i == 0 ? c->m_Instance : (parent < i ? c->m_NodeInstances[parent] : 0);
            if (!p || wyGameObject::SetParent(c->m_NodeInstances[i], p) != wyGameObject::RESULT_OK)
                ok = false;
        }
        // Kept bones stay in the lists here. Rebuild removes them with DeleteOwnBones, while
        // RigModelCreate passes no reuse and has none left.
        if (!ok)
        {
            for (uint32 i = 0; i < scratch.Size(); ++i)
                wyGameObject::Delete(collection, scratch[i]);
            c->m_NodeInstances.SetSize(keep);
            c->m_NodeIds.SetSize(keep);
        }
        scratch.SetSize(0);
        return ok;
    }

    // ---- Rig instance ----------------------------------------------------

    static void PoseCallback(void* user_data1, void*)
    {
        RigModelComponent* c = (RigModelComponent*)user_data1;
        if (!c->m_RigInstance)
            return;
        wyArray<wyTransform::Transform>& pose = wyRig::GetPose(c->m_RigInstance);
        // The whole pose is written through bone 0, so once that object is gone, the remaining
        // bones are no longer moved either.
        wyGameObject::Instance* root = LiveBone(c, 0);
        if (pose.Size() == 0 || !root)
            return;
        wyGameObject::SetBoneTransforms(root, pose.Begin(), pose.Size());
        // Bone 0 sits where the component does within the game object, as
        // when it was made, so that objects on bones follow what is drawn.
        const wyTransform::Transform t = wyTransform::Mul(c->m_Transform, pose[0]);
        // These writes come after the bulk write, so the root ends up with the composed transform
        // and not the bare pose[0].
        wyGameObject::SetPosition(root, Point3(t.m_Translation));
        wyGameObject::SetRotation(root, t.m_Rotation);
        wyGameObject::SetScale(root, t.m_Scale);
    }

    static void EventCallback(wyRig::RigEventType type, void* event_data, void* user_data1, void*)
    {
        RigModelComponent* c = (RigModelComponent*)user_data1;
        // What an event means, and whether the listener hears of it, is up to the kind.
        c->m_ModelWorld->m_Kind->m_OnEvent(c, type, event_data);
    }

    // Can be called without an instance. It has to run while the scene data and the component
    // still exist, since the instance uses the one and its callbacks point to the other.
    static void DestroyInstance(RigModelComponent* c)
    {
        if (!c->m_RigInstance)
            return;
        wyRig::InstanceDestroyParams params;
        params.m_Context = c->m_ModelWorld->m_RigContext;
        params.m_Instance = c->m_RigInstance;
        wyRig::InstanceDestroy(params);
        c->m_RigInstance = 0;
        // The targets lived in the instance.
        c->m_IKTargets.SetSize(0);
    }

    // Requires m_Scene and m_Resource to be set and no instance to be held, because a pointer
    // still in m_RigInstance would be overwritten. Without a rig context it reports an error
    // before anything is touched.
    static wyRig::Result CreateInstance(RigModelComponent* c)
    {
        if (!c->m_ModelWorld->m_RigContext)
            return wyRig::RESULT_ERROR;
        const RigModelParts parts = Parts(c);
        wyRig::InstanceCreateParams params;
        // Fills in the scene's share first; the fields assigned below then take the component's
        // own values.
        FillInstanceCreateParams(c->m_Scene, &params);
        params.m_Context = c->m_ModelWorld->m_RigContext;
        params.m_Instance = &c->m_RigInstance;
        params.m_MeshId = parts.m_MeshId;
        params.m_DefaultAnimation = parts.m_DefaultAnimation;
        params.m_PoseCallback = PoseCallback;
        // The instance keeps the raw component pointer, so it must be destroyed before the
        // component is deleted, as FreeComponent does.
        params.m_PoseCBUserData1 = c;
        params.m_EventCallback = EventCallback;
        params.m_EventCBUserData1 = c;
        wyRig::Result r = wyRig::InstanceCreate(params);
        // InstanceCreate was given the address of this field; setting it to null lets the null
        // checks elsewhere rely on it after a failure.
        if (r != wyRig::RESULT_OK)
            c->m_RigInstance = 0;
        return r;
    }

    // Builds instance and bones anew on m_Scene's current data. A failure
    // leaves the component disabled, without instance or bones.
    static bool Rebuild(RigModelComponent* c)
    {
        const RigModelKind* kind = c->m_ModelWorld->m_Kind;
        // IK targets go with the old instance and are not carried over: after a rebuild they have
        // to be set again.
        DestroyInstance(c);
        // A kind that reuses bones keeps its objects here, so bone ids handed out earlier remain
        // valid for the bones that survive.
        if (!kind->m_ReuseBones)
            DeleteOwnBones(c);
        wyRig::Result r = CreateInstance(c);
        if (r != wyRig::RESULT_OK)
        {
            wyLogError(kind->m_InstanceFailedText, (int)r);
            DeleteOwnBones(c);
            c->m_Enabled = 0;
            return false;
        }
        // The reload may have brought other textures, another material or another blend mode.
        ReHash(c);
        if (!CreateBones(c, kind->m_ReuseBones))
        {
            wyLogError("%s", kind->m_ReloadBonesFailedText);
            DeleteOwnBones(c);
            DestroyInstance(c);
            c->m_Enabled = 0;
            return false;
        }
        // Carries the component's disabled state over to the new instance. This includes a
        // component switched off by an earlier failed rebuild: it stays off until
        // RigModelSetEnabled turns it on.
        if (!c->m_Enabled)
            wyRig::SetEnabled(c->m_RigInstance, false);
        return true;
    }

    static void SceneReloaded(RigSceneResource*, void* user_data)
    {
        Rebuild((RigModelComponent*)user_data);
    }

    static void FreeComponent(RigModelWorld* world, RigModelComponent* c, uint32 index)
    {
        // Teardown order matters. The listener's word is given back while its state is known, the
        // instance goes before the scene user that holds its data, and the component goes last
        // because callbacks and the scene user refer to it. Bones are not handled here; callers
        // see to them first.
        RigModelClearListener(c);
        DestroyInstance(c);
        DeleteRigSceneUser(c->m_User);
        delete c;
        world->m_Components.Free(index, true);
    }

    wyGameObject::CreateResult RigModelCreate(RigModelWorld* world, const wyGameObject::ComponentCreateParams& params)
    {
        const RigModelKind* kind = world->m_Kind;
        // The pool does not grow, so a full one is an error reported with its capacity.
        if (world->m_Components.Full())
        {
            wyLogError(kind->m_FullText, (int)world->m_Components.Capacity());
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        const uint32 index = world->m_Components.Alloc();
        RigModelComponent* c = new RigModelComponent();
        world->m_Components.Get(index) = c;
        c->m_ModelWorld = world;
        c->m_Instance = params.m_Instance;
        // The component brings position and rotation only; its local scale is one.
        c->m_Transform = wyTransform::Transform(Vector3(params.m_Position), params.m_Rotation, Vector3(1.0f));
        c->m_World = Matrix4::identity();
        c->m_Resource = params.m_Resource;
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;
        // Parts reads through m_ModelWorld and m_Resource, so both must be set by now. The scene
        // user is made before the instance, and from then on FreeComponent can undo a partly built
        // component.
        c->m_Scene = Parts(c).m_Scene;
        c->m_User = NewRigSceneUser(world->m_Factory, c->m_Scene, SceneReloaded, c);
        wyRig::Result r = CreateInstance(c);
        if (r != wyRig::RESULT_OK)
        {
            wyLogError(kind->m_InstanceFailedText, (int)r);
            FreeComponent(world, c, index);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        ReHash(c);
        if (!CreateBones(c, false))
        {
            // CreateBones has already deleted the objects it made, so FreeComponent is enough
            // here.
            wyLogError("%s", kind->m_BonesFailedText);
            FreeComponent(world, c, index);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        *params.m_UserData = index;
        return wyGameObject::CREATE_RESULT_OK;
    }

    void RigModelDestroy(RigModelWorld* world, uintptr_t user_data)
    {
        RigModelComponent* c = GetRigModelComponent(world, user_data);
        // Bones are found through the component's lists and its game object, so they are queued
        // for deletion before the component is freed.
        DeleteOwnBones(c);
        FreeComponent(world, c, (uint32)user_data);
    }

    void RigModelOnReload(RigModelComponent* c, void* resource)
    {
        // Has to come first: Parts looks up the new scene through this field.
        c->m_Resource = resource;
        RigSceneResource* scene = Parts(c).m_Scene;
        if (scene != c->m_Scene)
        {
            // The instance reads the old scene's data: it goes before the user.
            DestroyInstance(c);
            DeleteRigSceneUser(c->m_User);
            c->m_Scene = scene;
            // Reload notices now follow the new scene. When the scene is unchanged, the existing
            // user is kept and only the rebuild below runs.
            c->m_User = NewRigSceneUser(c->m_ModelWorld->m_Factory, scene, SceneReloaded, c);
        }
        Rebuild(c);
    }

    // ---- Frame -----------------------------------------------------------

    void RigModelUpdate(RigModelWorld* world)
    {
        wyArray<RigModelComponent*>& components = world->m_Components.GetRawObjects();
        for (uint32 i = 0; i < components.Size(); ++i)
        {
            RigModelComponent* c = components[i];
            // Cleared for every component first, so one that is disabled or not yet added to
            // update cannot keep last frame's flag and be drawn.
            c->m_DoRender = 0;
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // Property animation writes constant values in place.
            if (ConstantsChanged(c))
                ReHash(c);
            c->m_DoRender = 1;
        }
    }

    static bool CanDraw(RigModelComponent* c)
    {
        // RenderBatch reads m_RigInstance without a check of its own, so this test is what keeps
        // components without an instance, for example after a failed rebuild, out of the list.
        if (!c->m_Enabled || !c->m_DoRender || !c->m_RigInstance)
            return false;
        const RigModelParts parts = Parts(c);
        // Kinds that need a texture need it in unit 0; further units may be empty.
        if (!parts.m_Material || (c->m_ModelWorld->m_Kind->m_NeedsTexture && (!parts.m_TextureCount || !parts.m_Textures[0])))
            return false;
        return true;
    }

    void RigModelRender(RigModelWorld* world)
    {
        wyArray<RigModelComponent*>& components = world->m_Components.GetRawObjects();
        const uint32 count = components.Size();
        {
            // Matrices are computed before the list is filled, because the sort position below is
            // taken from m_World. This part also runs in a world without a render context.
            WY_PROFILE(world->m_Kind->m_ProfileScope, "UpdateTransforms");
            for (uint32 i = 0; i < count; ++i)
            {
                RigModelComponent* c = components[i];
                if (!c->m_Enabled || !c->m_AddedToUpdate || !c->m_RigInstance || !wyRig::IsValid(c->m_RigInstance))
                    continue;
                const Matrix4 local = wyTransform::ToMatrix4(c->m_Transform);
                const Matrix4& go = wyGameObject::GetWorldMatrix(c->m_Instance);
                // Depending on the game object's setting, its scale either applies to z positions
                // or leaves them alone.
                c->m_World = wyGameObject::ScaleAlongZ(c->m_Instance) ? go * local : wyTransform::MulNoScaleZ(go, local);
            }
        }
        if (count == 0 || !world->m_RenderContext)
            return;
        wyRender::RenderContext* rc = world->m_RenderContext;
        const uint8 dispatch = wyRender::RenderListMakeDispatch(rc, RigModelRenderListDispatch, world);
        if (dispatch == wyRender::INVALID_DISPATCH)
            return;
        // Room for every component is reserved, but only the part up to write is submitted. With
        // 10 components of which 3 cannot draw, 7 entries go in.
        wyRender::RenderListEntry* entries = wyRender::RenderListAlloc(rc, count);
        wyRender::RenderListEntry* write = entries;
        for (uint32 i = 0; i < count; ++i)
        {
            RigModelComponent* c = components[i];
            if (!CanDraw(c))
                continue;
            write->m_WorldPosition = Point3(c->m_World.getTranslation());
            write->m_Order = 0;
            // The entry holds a raw pointer that the dispatch reads later, so the component must
            // stay alive until the list has been dispatched.
            write->m_UserData = (uintptr_t)c;
            write->m_BatchKey = c->m_MixedHash;
            write->m_TagMask = wyRender::GetMaterialTagMask(Parts(c).m_Material);
            write->m_MajorOrder = wyRender::MAJOR_ORDER_DEPTH;
            write->m_Dispatch = dispatch;
            ++write;
        }
        wyRender::RenderListSubmit(rc, entries, write);
    }

    // Whether b draws with the render object started for a: equal keys may
    // still come from different parts or constants.
    static bool SameBatch(const RigModelComponent* a, const RigModelComponent* b)
    {
        // The list groups by a 32-bit hash, in which different inputs can collide, so what was
        // hashed is compared here in full.
        const RigModelParts pa = Parts(a), pb = Parts(b);
        if (pa.m_BatchIdentity != pb.m_BatchIdentity || pa.m_Material != pb.m_Material ||
            pa.m_BlendMode != pb.m_BlendMode || pa.m_TextureCount != pb.m_TextureCount ||
            a->m_RenderConstants.Size() != b->m_RenderConstants.Size())
            return false;
        for (uint32 i = 0; i < pa.m_TextureCount; ++i)
            if (pa.m_Textures[i] != pb.m_Textures[i])
                return false;
        // Looked up by name because table order may differ. Names are distinct within a component,
        // so equal sizes plus a match for each entry of a means both sets are the same.
        for (uint32 i = 0; i < a->m_RenderConstants.Size(); ++i)
        {
            const wyRender::Constant& ka = a->m_RenderConstants[i];
            const wyRender::Constant* kb = 0;
            for (uint32 k = 0; k < b->m_RenderConstants.Size() && !kb; ++k)
                if (b->m_RenderConstants[k].m_NameHash == ka.m_NameHash)
                    kb = &b->m_RenderConstants[k];
            if (!kb || lengthSqr(ka.m_Value - kb->m_Value) > 0.0f)
                return false;
        }
        return true;
    }

    static void SetBlendFactors(wyRender::RenderObject* ro, uint32 blend_mode)
    {
        // Add-alpha and values from newer content: said once per draw, drawn as add.
        if (blend_mode == 2 || !SetBlendModeFactors(blend_mode, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor))
        {
            wyLogError("Unknown blend mode: %d\n", (int)blend_mode);
            SetBlendModeFactors(1, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor);
        }
        ro->m_SetBlendFactors = 1;
    }

    static uint32 VertexCountSoFar(const RigModelWorld* world)
    {
        // The data is packed without gaps, so bytes divide evenly: 7200 bytes of 24-byte vertices
        // are 300 vertices.
        return world->m_VertexBufferData.Size() / world->m_Kind->m_VertexSize;
    }

    static wyRender::RenderObject* BeginRenderObject(RigModelWorld* world, const RigModelComponent* c)
    {
        // The array must not grow during a frame: objects already passed to AddToRender are
        // addressed inside it, and growing would move them. A null return tells the caller that
        // the frame's objects are used up.
        if (world->m_RenderObjects.Full())
            return 0;
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        wyRender::RenderObject* ro = &world->m_RenderObjects[world->m_RenderObjects.Size() - 1];
        ro->Init();
        const RigModelParts parts = Parts(c);
        ro->m_VertexDeclaration = world->m_VertexDeclaration;
        ro->m_VertexBuffer = world->m_VertexBuffer;
        ro->m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
        // The object's vertices start where the data ends now, so it has to be begun before its
        // first vertices are generated.
        ro->m_VertexStart = VertexCountSoFar(world);
        ro->m_Material = parts.m_Material;
        for (uint32 i = 0; i < parts.m_TextureCount && i < wyRender::MAX_TEXTURE_COUNT; ++i)
            ro->m_Textures[i] = parts.m_Textures[i];
        const RigModelKind* kind = world->m_Kind;
        ro->m_WorldTransform = kind->m_IdentityObjectWorld ? Matrix4::identity() : c->m_World;
        for (uint32 i = 0; i < c->m_RenderConstants.Size(); ++i)
            wyRender::EnableRenderObjectConstant(ro, c->m_RenderConstants[i].m_NameHash, c->m_RenderConstants[i].m_Value);
        if (kind->m_BlendFactors)
            SetBlendFactors(ro, parts.m_BlendMode);
        return ro;
    }

    static void EndRenderObject(RigModelWorld* world, wyRender::RenderObject* ro)
    {
        // Covers everything generated since the object was begun. With a start at 300 and 372
        // vertices now, it draws 72.
        ro->m_VertexCount = VertexCountSoFar(world) - ro->m_VertexStart;
        wyRender::AddToRender(world->m_RenderContext, ro);
    }

    // The inverse transpose of the model matrix's linear part, which keeps
    // normals perpendicular under non-uniform scale; identity when singular.
    static Matrix4 NormalMatrix(const Matrix4& world)
    {
        const Matrix3 m = world.getUpper3x3();
        // Example: a scale of (2, 1, 1) gives (0.5, 1, 1) for normals. A uniform scale of 1e-7 has
        // a determinant of 1e-21 and falls back to identity, while 1e-6 with 1e-18 is still
        // inverted. The absolute value lets mirrored models, whose determinant is negative,
        // through.
        if (fabsf(determinant(m)) < 1e-20f)
            return Matrix4::identity();
        return Matrix4(transpose(inverse(m)), Vector3(0.0f));
    }

    static void RenderBatch(RigModelWorld* world, const wyRender::RenderListDispatchParams& params)
    {
        WY_PROFILE(world->m_Kind->m_ProfileScope, "RenderBatch");
        const RigModelKind* kind = world->m_Kind;
        // The first pass only counts, so that the buffer can be enlarged once before raw pointers
        // into it are used.
        uint32 vertices = 0;
        for (const uint32* i = params.m_Begin; i != params.m_End; ++i)
            vertices += wyRig::GetVertexCount(((RigModelComponent*)params.m_Buf[*i].m_UserData)->m_RigInstance);
        // Nothing to draw: no render object.
        if (vertices == 0)
            return;
        wyArray<uint8>& data = world->m_VertexBufferData;
        const uint32 bytes = vertices * kind->m_VertexSize;
        // GenerateVertexData writes past the array's current size, so the room must exist
        // beforehand. If 7200 bytes are needed and 5000 remain, the capacity grows by 2200.
        if (data.Remaining() < bytes)
            data.OffsetCapacity((int32)(bytes - data.Remaining()));
        wyRender::RenderObject* ro = 0;
        const RigModelComponent* ro_first = 0;
        for (const uint32* i = params.m_Begin; i != params.m_End; ++i)
        {
            RigModelComponent* c = (RigModelComponent*)params.m_Buf[*i].m_UserData;
            const Matrix4 normal = kind->m_NormalMatrix ? NormalMatrix(c->m_World) : Matrix4::identity();
            // A new object starts with the first component and wherever the parts or constants
            // differ from those of the component that started the current one.
            if (!ro || !SameBatch(ro_first, c))
            {
                if (ro)
                    EndRenderObject(world, ro);
                ro = BeginRenderObject(world, c);
                ro_first = c;
                // The previous object was ended just above, so stopping here loses only the
                // components that have not been generated yet.
                if (!ro)
                    return;
            }
            uint8* begin = data.End();
            uint8* end = (uint8*)wyRig::GenerateVertexData(world->m_RigContext, c->m_RigInstance, c->m_World, normal,
                                                            Vector4(1.0f), false, kind->m_VertexFormat, begin);
            // The array learns of the written bytes only here. The next component's start and both
            // vertex counts depend on this size.
            data.SetSize(data.Size() + (uint32)(end - begin));
        }
        EndRenderObject(world, ro);
    }

    void RigModelRenderListDispatch(const wyRender::RenderListDispatchParams& params)
    {
        RigModelWorld* world = (RigModelWorld*)params.m_UserData;
        switch (params.m_Operation)
        {
        case wyRender::RENDER_LIST_OPERATION_BEGIN:
            // Begins a list: the device buffer is emptied and the world's objects and vertices
            // restart at zero, so vertex starts count from the beginning of this list.
            wyGraphics::SetVertexBufferData(world->m_VertexBuffer, 0, 0, wyGraphics::BUFFER_USAGE_STATIC_DRAW);
            world->m_RenderObjects.SetSize(0);
            world->m_VertexBufferData.SetSize(0);
            break;
        case wyRender::RENDER_LIST_OPERATION_BATCH:
            RenderBatch(world, params);
            break;
        case wyRender::RENDER_LIST_OPERATION_END:
        {
            // All batches share one upload, made after the last of them. The render objects hold
            // only offsets and counts, so they do not mind that the data moved while it grew. The
            // counter is fed bytes, not vertices.
            const uint32 bytes = world->m_VertexBufferData.Size();
            wyGraphics::SetVertexBufferData(world->m_VertexBuffer, bytes, world->m_VertexBufferData.Begin(),
                                            wyGraphics::BUFFER_USAGE_STATIC_DRAW);
            wyProfile::AddCounter(world->m_Kind->m_VertexCounter, bytes);
            break;
        }
        }
    }

    // ---- Messages --------------------------------------------------------

    void RigModelSetEnabled(RigModelComponent* c, bool enabled)
    {
        // The flag is kept even without an instance, and Rebuild later applies it to a new one.
        c->m_Enabled = enabled ? 1 : 0;
        if (c->m_RigInstance)
            wyRig::SetEnabled(c->m_RigInstance, enabled);
    }

    // Starts an animation and makes the message's sender the listener. The sender's function word
    // has one owner at any time: on success the component takes it over, on failure it is given
    // back here, so callers must not release it themselves.
    bool RigModelPlay(RigModelComponent* c, const wyMessage::Message* message, uint64 animation_id, uint32 playback,
                      float blend_duration, float offset, float playback_rate)
    {
        const wyMessage::URL& sender = message->m_Sender;
        // The message's user data is read as a Lua state only when the sender carries a function
        // word; otherwise the state stays null.
        lua_State* state = sender.m_Function ? (lua_State*)message->m_UserData : 0;
        // Playback values pass as they are: they are the rig's numbering.
        const bool ok = c->m_RigInstance && playback <= wyRig::RIG_PLAYBACK_LOOP_PINGPONG &&
                        wyRig::PlayAnimation(c->m_RigInstance, animation_id, (wyRig::RigPlayback)playback,
                                             blend_duration, offset, playback_rate) == wyRig::RESULT_OK;
        if (!ok)
        {
            // This sender will hear nothing: its function is not kept.
            GiveBackWord(state, sender.m_Function);
            return false;
        }
        // The former listener is replaced only after the new animation has started; a refused play
        // leaves it as it was.
        RigModelClearListener(c);
        c->m_Listener = sender;
        c->m_ListenerState = state;
        return true;
    }

    void RigModelCancel(RigModelComponent* c)
    {
        // The listener is left in place; a later successful play or the component's destruction
        // clears it.
        if (c->m_RigInstance)
            wyRig::CancelAnimation(c->m_RigInstance);
    }

    static bool GetConstantCallback(void* user_data, uint64 name_hash, wyRender::Constant** out_constant)
    {
        // The pointer handed out lies inside the override table and holds only until an override
        // is added or removed.
        RigModelComponent* c = (RigModelComponent*)user_data;
        for (uint32 i = 0; i < c->m_RenderConstants.Size(); ++i)
            if (c->m_RenderConstants[i].m_NameHash == name_hash)
            {
                *out_constant = &c->m_RenderConstants[i];
                return true;
            }
        return false;
    }

    static void SetConstantCallback(void* user_data, uint64 name_hash, uint32* element_index,
                                    const wyGameObject::PropertyVar& value)
    {
        RigModelComponent* c = (RigModelComponent*)user_data;
        wyRender::Constant* constant = 0;
        if (!GetConstantCallback(c, name_hash, &constant))
        {
            if (c->m_RenderConstants.Full())
            {
                // Both arrays grow by the same step, so an entry's value and its remembered value
                // keep sharing one index.
                c->m_RenderConstants.OffsetCapacity(4);
                c->m_PrevRenderConstants.OffsetCapacity(4);
            }
            wyRender::Constant k;
            // A new override starts from the material's value, so setting a single element leaves
            // the other three as they were: a material tint of (1, 1, 1, 1) with "tint.x" set to
            // 0.5 becomes (0.5, 1, 1, 1).
            wyRender::GetMaterialProgramConstant(Parts(c).m_Material, name_hash, k);
            // The asked name, so that the override is found and reset again.
            k.m_NameHash = name_hash;
            c->m_RenderConstants.Push(k);
            c->m_PrevRenderConstants.Push(k.m_Value);
            constant = &c->m_RenderConstants[c->m_RenderConstants.Size() - 1];
        }
        // SetMaterialConstant has checked the type by now: a number comes with an element index, a
        // four-element value without one.
        if (element_index)
            constant->m_Value.setElem((int)*element_index, (float)value.m_Number);
        else
            constant->m_Value = Vector4(value.m_V4[0], value.m_V4[1], value.m_V4[2], value.m_V4[3]);
        ReHash(c);
    }

    void RigModelSetConstantMessage(RigModelComponent* c, const wyMessage::Message* message, uint64 name_hash,
                                    const Vector4& value)
    {
        // The value is wrapped as a property, so messages and properties store overrides by the
        // same path.
        wyGameObject::PropertyResult r = SetMaterialConstant(Parts(c).m_Material, name_hash,
                                                             wyGameObject::PropertyVar(value), SetConstantCallback, c);
        if (r == wyGameObject::PROPERTY_RESULT_NOT_FOUND)
        {
            const wyMessage::URL& receiver = message->m_Receiver;
            wyLogError("'%s:%s#%s' has no constant named '%s'", Text(wyMessage::GetSocketName(receiver.m_Socket)),
                       Text(wyHashReverse64(receiver.m_Path, 0)), Text(wyHashReverse64(receiver.m_Fragment, 0)),
                       Text(wyHashReverse64(name_hash, 0)));
        }
    }

    void RigModelResetConstant(RigModelComponent* c, uint64 name_hash)
    {
        for (uint32 i = 0; i < c->m_RenderConstants.Size(); ++i)
            if (c->m_RenderConstants[i].m_NameHash == name_hash)
            {
                // The last entry moves into the gap, in both arrays alike: A, B, C without A
                // becomes C, B. The key is then rebuilt from the new order, and the material's own
                // value applies again. A name without an override changes nothing.
                c->m_RenderConstants.EraseSwap(i);
                c->m_PrevRenderConstants.EraseSwap(i);
                ReHash(c);
                return;
            }
    }

    // ---- Properties ------------------------------------------------------

    wyGameObject::PropertyResult RigModelGetProperty(RigModelComponent* c, uint64 id, wyGameObject::PropertyDesc& out)
    {
        wyRig::RigInstance* instance = c->m_RigInstance;
        const uint64 PROP_SKIN = Ids().m_Skin, PROP_ANIMATION = Ids().m_Animation, PROP_CURSOR = Ids().m_Cursor,
                     PROP_PLAYBACK_RATE = Ids().m_PlaybackRate;
        // Checked once for all four ids, so the branches below can use the instance without
        // testing it again.
        const bool rig_property = id == PROP_SKIN || id == PROP_ANIMATION || id == PROP_CURSOR || id == PROP_PLAYBACK_RATE;
        if (rig_property && !instance)
            return wyGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE;
        if (id == PROP_SKIN)
            out.m_Variant = wyGameObject::PropertyVar(wyRig::GetMesh(instance));
        else if (id == PROP_ANIMATION)
            out.m_Variant = wyGameObject::PropertyVar(wyRig::GetAnimation(instance));
        else if (id == PROP_CURSOR)
            out.m_Variant = wyGameObject::PropertyVar(wyRig::GetCursor(instance, true));
        else if (id == PROP_PLAYBACK_RATE)
            out.m_Variant = wyGameObject::PropertyVar(wyRig::GetPlaybackRate(instance));
        else
        {
            // Any other id is tried as a material constant or one of its elements, and an unknown
            // id comes back as not found from there.
            wyGameObject::PropertyResult r = GetMaterialConstant(Parts(c).m_Material, id, out, GetConstantCallback, c);
            // The override table moves when it grows: no pointer into it may
            // outlive this call (property animation then sets the value).
            out.m_ValuePtr = 0;
            return r;
        }
        return wyGameObject::PROPERTY_RESULT_OK;
    }

    wyGameObject::PropertyResult RigModelSetProperty(RigModelComponent* c, uint64 id,
                                                     const wyGameObject::PropertyVar& value)
    {
        const RigModelKind* kind = c->m_ModelWorld->m_Kind;
        wyRig::RigInstance* instance = c->m_RigInstance;
        const uint64 PROP_SKIN = Ids().m_Skin, PROP_CURSOR = Ids().m_Cursor, PROP_PLAYBACK_RATE = Ids().m_PlaybackRate;
        if (id == PROP_SKIN)
        {
            if (value.m_Type != wyGameObject::PROPERTY_TYPE_HASH)
                return wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            // A missing instance and a skin the rig refuses end the same way: logged with the
            // skin's name and reported as an unsupported value.
            if (!instance || wyRig::SetMesh(instance, value.m_Hash) != wyRig::RESULT_OK)
            {
                wyLogError(kind->m_SkinFailedText, Text(wyHashReverse64(value.m_Hash, 0)));
                return wyGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE;
            }
            return wyGameObject::PROPERTY_RESULT_OK;
        }
        if (id == PROP_CURSOR || id == PROP_PLAYBACK_RATE)
        {
            if (value.m_Type != wyGameObject::PROPERTY_TYPE_NUMBER)
                return wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            // Cursor and rate differ only in the rig call and the error text. The cursor is set
            // with the same flag RigModelGetProperty reads it with, so a value read can be written
            // back in the same unit.
            const float v = (float)value.m_Number;
            const bool cursor = id == PROP_CURSOR;
            const wyRig::Result r = !instance ? wyRig::RESULT_ERROR
                                    : cursor  ? wyRig::SetCursor(instance, v, true)
                                              : wyRig::SetPlaybackRate(instance, v);
            if (r != wyRig::RESULT_OK)
            {
                wyLogError(cursor ? kind->m_CursorFailedText : kind->m_PlaybackRateFailedText, v);
                return wyGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE;
            }
            return wyGameObject::PROPERTY_RESULT_OK;
        }
        // "animation" is not settable: as a constant id it is not found.
        return SetMaterialConstant(Parts(c).m_Material, id, value, SetConstantCallback, c);
    }

    // ---- Bones and IK for the modules -----------------------------------

    uint64 RigModelGetBoneId(RigModelComponent* c, uint32 index)
    {
        // 0 stands for no bone: an index past the skeleton, or a bone object that has since been
        // deleted.
        return LiveBone(c, index) ? c->m_NodeIds[index] : 0;
    }

    // Finds or adds the entry that keeps a target's last model-space point. Entries are matched by
    // the target's address, which holds only as long as the instance, so DestroyInstance empties
    // the list. The returned pointer is valid until an entry is added.
    static RigModelIKTarget* Remembered(RigModelComponent* c, wyRig::IKTarget* target)
    {
        for (uint32 i = 0; i < c->m_IKTargets.Size(); ++i)
            if (c->m_IKTargets[i].m_Target == target)
                return &c->m_IKTargets[i];
        if (c->m_IKTargets.Full())
            c->m_IKTargets.OffsetCapacity(4);
        RigModelIKTarget entry;
        entry.m_Target = target;
        // A target whose model has had a zero scale from the start therefore resolves to the
        // model's origin.
        entry.m_Last = Vector3(0.0f);
        c->m_IKTargets.Push(entry);
        return &c->m_IKTargets[c->m_IKTargets.Size() - 1];
    }

    // A world position in the model's space (the game object's world
    // transform composed with the component's local one, inverted). A zero
    // scale cannot be inverted: the target keeps its last point then.
    static Vector3 ToModelSpace(RigModelComponent* c, wyRig::IKTarget* target, const Point3& world)
    {
        RigModelIKTarget* memo = Remembered(c, target);
        // The world transform reports a unit scale for a zero axis: ask the matrix.
        const Vector3 s = wyGameObject::GetWorldScale(c->m_Instance);
        if (s.getX() == 0.0f || s.getY() == 0.0f || s.getZ() == 0.0f)
            return memo->m_Last;
        // Example: a game object at (10, 0, 0) with scale 2 and no component offset turns the
        // world point (14, 0, 0) into (2, 0, 0).
        const wyTransform::Transform model =
            wyTransform::Mul(wyGameObject::GetWorldTransform(c->m_Instance), c->m_Transform);
        memo->m_Last = Vector3(wyTransform::InvApply(model, world));
        return memo->m_Last;
    }

    static Vector3 PositionCallback(wyRig::IKTarget* target)
    {
        RigModelComponent* c = (RigModelComponent*)target->m_CallbackData;
        // Converted at each call rather than once when set, so the target stays at its world
        // position while the game object moves.
        return ToModelSpace(c, target, Point3(target->m_Position));
    }

    static Vector3 InstanceCallback(wyRig::IKTarget* target)
    {
        RigModelComponent* c = (RigModelComponent*)target->m_CallbackData;
        wyGameObject::Collection* collection = wyGameObject::GetCollection(c->m_Instance);
        // Looked up by id at each call, because the object may have been deleted since the target
        // was set.
        wyGameObject::Instance* other = wyGameObject::GetInstanceFromIdentifier(collection, target->m_CallbackHash);
        if (!other)
        {
            wyLogError("Could not get IK position for target %s, removed?",
                       Text(wyHashReverse64(target->m_CallbackHash, 0)));
            // With the callback removed, the message is not repeated for this target. Setting the
            // target again restores both callback and mix.
            target->m_Callback = 0;
            target->m_Mix = 0.0f;
            return Vector3(0.0f);
        }
        return ToModelSpace(c, target, wyGameObject::GetWorldPosition(other));
    }

    // Takes a world position. False means there is no instance or no constraint of that id, and
    // nothing has been changed.
    bool RigModelSetIKTargetPosition(RigModelComponent* c, uint64 constraint_id, float mix, const Point3& position)
    {
        wyRig::IKTarget* target = c->m_RigInstance ? wyRig::GetIKTarget(c->m_RigInstance, constraint_id) : 0;
        if (!target)
            return false;
        target->m_Mix = mix;
        target->m_Callback = PositionCallback;
        target->m_CallbackData = c;
        target->m_CallbackHash = 0;
        target->m_Position = Vector3(position);
        // Creates the memo entry now, so the callback finds it instead of growing the list.
        Remembered(c, target);
        return true;
    }

    // The object's id is stored without checking that it exists: true only says that the
    // constraint was found. A missing object is noticed, logged and dropped by InstanceCallback.
    bool RigModelSetIKTargetInstance(RigModelComponent* c, uint64 constraint_id, float mix, uint64 instance_id)
    {
        wyRig::IKTarget* target = c->m_RigInstance ? wyRig::GetIKTarget(c->m_RigInstance, constraint_id) : 0;
        if (!target)
            return false;
        target->m_Mix = mix;
        target->m_Callback = InstanceCallback;
        target->m_CallbackData = c;
        target->m_CallbackHash = instance_id;
        Remembered(c, target);
        return true;
    }
}
