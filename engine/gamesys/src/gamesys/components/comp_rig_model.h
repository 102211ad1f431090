// The skinned model components' one implementation: a rig instance per
// component on a rig scene, bone game objects under the component's game
// object that receive the pose after every rig update, playback with a
// listener, material constant overrides, IK targets, and drawing through one
// CPU vertex array and one device buffer per collection with a render
// object per run of components that share scene textures, material, blend
// mode and constants. A kind record (RigModelKind) gives what the spine
// model and the model differ in: their resource, vertex format, texts and
// the messages they post.
//
// Rebuilds: a component builds its instance through a RigSceneUser, whose
// callback runs once per recreate of the scene or of its files and rebuilds
// the instance and the bones; a component whose rebuild fails is left
// disabled without instance or bones. Only this component's bone objects are
// ever deleted (bone object 0 and its bone subtree).
//
// Listener callback words: a play whose sender URL carries a callback word
// (m_Function) is posted with the main Lua state that made the word as its
// user data. The word travels with the first message posted to the listener
// and is cleared then; a word that will never be posted (the listener
// replaced, the component destroyed) is taken back without a call.
//
// Threads: main thread only. Per frame nothing is allocated once the vertex
// array has grown to the largest frame.
#ifndef WY_GAMESYS_COMP_RIG_MODEL_H
#define WY_GAMESYS_COMP_RIG_MODEL_H

#include <gameobject/gameobject.h>
#include <graphics/graphics.h>
#include <render/render.h>
#include <rig/rig.h>
#include <vectormath/transform.h>
#include <vectormath/vectormath.h>
#include <wylib/array.h>
#include <wylib/message.h>
#include <wylib/object_pool.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_rig.h"

struct lua_State;

namespace wyGameSystem
{
    struct RigModelComponent;

    // What a component's resource names.
    struct RigModelParts
    {
        RigSceneResource* m_Scene;
        wyRender::Material* m_Material;
        uint64 m_MeshId;           // skin
        uint64 m_DefaultAnimation; // wyRig::NULL_ANIMATION: nothing plays
        uint32 m_BlendMode;        // numbered as the particle schema's blend modes
        const void* m_BatchIdentity;          // what else tells batches apart (a texture set); may be null
        wyGraphics::Texture* const* m_Textures; // bound to units 0, 1, ...; null entries leave a unit unused
        uint32 m_TextureCount;                // at most wyRender::MAX_TEXTURE_COUNT
    };

    // One kind of skinned model component.
    struct RigModelKind
    {
        const char* m_ProfileScope;           // "SpineModel"
        const char* m_VertexCounter;          // profile counter of the uploaded bytes
        wyRig::RigVertexFormat m_VertexFormat;
        uint32 m_VertexSize;                  // bytes of one vertex of the format
        const wyGraphics::VertexElement* m_VertexElements;
        uint32 m_VertexElementCount;
        const char* m_FullText;               // %d: the capacity
        const char* m_InstanceFailedText;     // %d: the rig's result
        const char* m_BonesFailedText;
        const char* m_ReloadBonesFailedText;
        const char* m_SkinFailedText;         // %s: the skin
        const char* m_CursorFailedText;       // %f
        const char* m_PlaybackRateFailedText; // %f
        bool m_BlendFactors;        // blend_mode sets the render object's factors (and feeds the key)
        bool m_NeedsTexture;        // nothing is drawn without a first texture
        bool m_NormalMatrix;        // normals through the inverse transpose of the model matrix
        bool m_IdentityObjectWorld; // the render object's world transform is identity (vertices are in world space)
        bool m_ReuseBones;          // a rebuild keeps the bone objects of the bones that remain
        bool m_WatchOwnResource;    // a recreate of the component's own resource rebuilds it (no OnReload row)
        void (*m_GetParts)(void* resource, RigModelParts* out);
        // Posts what a completion or keyframe event means to the kind.
        void (*m_OnEvent)(RigModelComponent* c, wyRig::RigEventType type, void* event_data);
    };

    // A target point remembered with its last result in model space.
    struct RigModelIKTarget
    {
        wyRig::IKTarget* m_Target;
        Vectormath::Aos::Vector3 m_Last;
    };

    struct RigModelWorld;

    struct RigModelComponent
    {
        RigModelWorld* m_ModelWorld;
        wyGameObject::Instance* m_Instance;
        wyTransform::Transform m_Transform;   // local, within the game object; unit scale
        Vectormath::Aos::Matrix4 m_World;     // model to world, refreshed before drawing
        void* m_Resource;                     // the kind's resource
        RigSceneResource* m_Scene;            // the scene m_User holds
        RigSceneUser* m_User;                 // null while the component has no instance
        wyRig::RigInstance* m_RigInstance;    // null after a failed rebuild
        uint32 m_MixedHash;                   // batch key
        wyMessage::URL m_Listener;            // who started the animation; zero: none
        lua_State* m_ListenerState;           // the Lua state of m_Listener.m_Function
        wyArray<wyRender::Constant> m_RenderConstants; // overrides, grown 4 at a time
        wyArray<Vectormath::Aos::Vector4> m_PrevRenderConstants; // values at the last hashing
        wyArray<wyGameObject::Instance*> m_NodeInstances; // bone objects in skeleton order
        wyArray<uint64> m_NodeIds;            // their identifiers, to find them still alive
        wyArray<RigModelIKTarget> m_IKTargets;
        uint8 m_ComponentIndex;
        uint8 m_Enabled : 1;
        uint8 m_DoRender : 1;
        uint8 m_AddedToUpdate : 1;
    };

    struct RigModelWorld
    {
        const RigModelKind* m_Kind;
        wyRig::RigContext* m_RigContext;
        wyResource::HFactory m_Factory;
        wyRender::RenderContext* m_RenderContext;
        wyObjectPool<RigModelComponent*> m_Components; // user data: the pool index
        wyArray<wyRender::RenderObject> m_RenderObjects;
        wyGraphics::VertexDeclaration* m_VertexDeclaration;
        wyGraphics::HVertexBuffer m_VertexBuffer;
        wyArray<uint8> m_VertexBufferData;     // this frame's vertices, of the kind's size
        wyArray<wyGameObject::Instance*> m_ScratchInstances;
    };

    struct RigModelWorldParams
    {
        RigModelWorldParams();
        const RigModelKind* m_Kind;             // required
        wyRig::RigContext* m_RigContext;        // null: every create fails (logged)
        wyResource::HFactory m_Factory;         // default null
        wyRender::RenderContext* m_RenderContext; // null: nothing is drawn
        uint32 m_MaxCount;                      // components of a collection; default 128
    };

    RigModelWorld* NewRigModelWorld(const RigModelWorldParams& params);
    void DeleteRigModelWorld(RigModelWorld* world);

    RigModelComponent* GetRigModelComponent(RigModelWorld* world, uintptr_t user_data);

    // Create: -1000 (CREATE_RESULT_UNKNOWN_ERROR) and the kind's line when
    // the pool is full or the instance or bones cannot be made.
    wyGameObject::CreateResult RigModelCreate(RigModelWorld* world, const wyGameObject::ComponentCreateParams& params);
    void RigModelDestroy(RigModelWorld* world, uintptr_t user_data);
    void RigModelUpdate(RigModelWorld* world);
    void RigModelRender(RigModelWorld* world);
    // The component's own resource was recreated: rebuild on its scene.
    void RigModelOnReload(RigModelComponent* c, void* resource);

    // Messages shared by the kinds. A play (the rig's playback numbering)
    // that the rig accepts makes sender the listener.
    void RigModelSetEnabled(RigModelComponent* c, bool enabled);
    bool RigModelPlay(RigModelComponent* c, const wyMessage::Message* message, uint64 animation_id, uint32 playback,
                      float blend_duration, float offset, float playback_rate);
    void RigModelCancel(RigModelComponent* c);
    // -1 (PROPERTY_RESULT_NOT_FOUND) logged against the message's receiver.
    void RigModelSetConstantMessage(RigModelComponent* c, const wyMessage::Message* message, uint64 name_hash,
                                    const Vectormath::Aos::Vector4& value);
    void RigModelResetConstant(RigModelComponent* c, uint64 name_hash);

    wyGameObject::PropertyResult RigModelGetProperty(RigModelComponent* c, uint64 id, wyGameObject::PropertyDesc& out);
    wyGameObject::PropertyResult RigModelSetProperty(RigModelComponent* c, uint64 id,
                                                     const wyGameObject::PropertyVar& value);

    // The component's own URL; false when its collection's socket is gone or
    // its id is not found.
    bool RigModelOwnURL(RigModelComponent* c, wyMessage::URL* out);
    // Posts a message to the listener (or to receiver when given) from url,
    // handing over the listener's callback word; the message result.
    wyMessage::Result RigModelPostToListener(RigModelComponent* c, const wyMessage::URL& sender,
                                             const wyMessage::URL& receiver, const wyWBX::Descriptor* d,
                                             const void* data, uint32 size);
    // Empties the listener, giving back a callback word not yet posted.
    void RigModelClearListener(RigModelComponent* c);

    // The identifier of the bone object of bone index, 0 when it has none.
    uint64 RigModelGetBoneId(RigModelComponent* c, uint32 index);

    // IK: false when the instance has no such constraint.
    bool RigModelSetIKTargetPosition(RigModelComponent* c, uint64 constraint_id, float mix,
                                     const Vectormath::Aos::Point3& position);
    bool RigModelSetIKTargetInstance(RigModelComponent* c, uint64 constraint_id, float mix, uint64 instance_id);

    // The vertex draw of the render list (user data: the world).
    void RigModelRenderListDispatch(const wyRender::RenderListDispatchParams& params);
}

#endif
