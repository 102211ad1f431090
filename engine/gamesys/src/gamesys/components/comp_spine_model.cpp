/*
 * Adapts the shared skinned model code to spine models: the component callbacks unpack their
 * parameters and hand the work to the RigModel functions, while SPINE_MODEL_KIND carries what is
 * particular to spine. The world gets that table in CompSpineModelNewWorld, and through its two
 * function pointers the shared code reaches back here: GetParts reads a resource, OnEvent turns
 * rig events into messages. A play request comes in through CompSpineModelOnMessage, and its
 * completion goes out through OnEvent to the component's listener.
 */
#include "gamesys/components/comp_spine_model.h"

#include <string.h>

#include <gamesys/gamesys.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include <gameobject/gameobject.wbx.h>

#include "gamesys/resources/res_spine_model.h"
#include "gamesys/resources/res_textureset.h"
#include "gamesys/spine.wbx.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    using namespace wyGameSystemWBX;

    // Payload casts raw message bytes to these structs and checks the length against sizeof, so a
    // changed field would shift what is read or reject messages that were long enough before.
    static_assert(sizeof(SpinePlayAnimation) == 24, "spine_play_animation is 24 bytes");
    static_assert(sizeof(SpineAnimationDone) == 16, "spine_animation_done is 16 bytes");
    static_assert(sizeof(SpineEvent) == 40, "spine_event is 40 bytes");
    static_assert(sizeof(SetConstantSpineModel) == 24 && offsetof(SetConstantSpineModel, m_Value) == 8,
                  "set_constant_spine_model: name hash, then the value at 8");
    static_assert(sizeof(ResetConstantSpineModel) == 8, "reset_constant_spine_model is 8 bytes");
    // OnEvent copies a keyframe event over a SpineEvent in one memcpy of 40 bytes, which works
    // only while both structs have the same layout.
    static_assert(sizeof(SpineEvent) == sizeof(wyRig::RigKeyframeEventData) &&
                      offsetof(SpineEvent, m_String) == offsetof(wyRig::RigKeyframeEventData, m_String),
                  "spine_event carries the keyframe event's bytes");

    // Fills the shared code's view of a spine resource. The pointers in out are borrowed:
    // m_Textures points into the texture set itself, so it is good only while that texture set
    // exists.
    static void GetParts(void* resource, RigModelParts* out)
    {
        const SpineModelResource* r = (const SpineModelResource*)resource;
        out->m_Scene = r->m_RigScene;
        out->m_Material = r->m_Material;
        // Either name may be null in the model; it is then hashed as empty text, so the hash
        // function gets a real string.
        out->m_MeshId = wyHashString64(r->m_Model->m_Skin ? r->m_Model->m_Skin : "");
        out->m_DefaultAnimation = wyHashString64(r->m_Model->m_DefaultAnimation ? r->m_Model->m_DefaultAnimation : "");
        uint32 blend_mode;
        memcpy(&blend_mode, &r->m_Model->m_BlendMode, sizeof(blend_mode));
        out->m_BlendMode = blend_mode;
        // The scene may be absent or have no texture set, which gives a null texture pointer with
        // a count of 0. The set's address doubles as the batch identity, so models of different
        // texture sets get different identities.
        const TextureSetResource* texture_set = r->m_RigScene ? r->m_RigScene->m_TextureSet : 0;
        out->m_BatchIdentity = texture_set;
        out->m_Textures = texture_set ? &texture_set->m_Texture : 0;
        out->m_TextureCount = texture_set ? 1 : 0;
    }

    // Expects event_data to point at the struct that belongs to type. Both handled types return
    // from inside their case, so the log line at the end is reached for other types only.
    static void OnEvent(RigModelComponent* c, wyRig::RigEventType type, void* event_data)
    {
        wyMessage::URL sender;
        switch (type)
        {
        case wyRig::RIG_EVENT_TYPE_COMPLETED:
        {
            if (!RigModelOwnURL(c, &sender))
            {
                wyLogError("Could not send animation_done to listener because of incomplete component.");
                return;
            }
            const wyRig::RigCompletedEventData* e = (const wyRig::RigCompletedEventData*)event_data;
            SpineAnimationDone done;
            // Clears padding as well as fields, so no stray stack bytes go out with the message.
            memset(&done, 0, sizeof(done));
            done.m_AnimationId = e->m_AnimationId;
            done.m_Playback = e->m_Playback;
            const wyMessage::URL receiver = c->m_Listener;
            wyMessage::Result r = RigModelPostToListener(c, sender, receiver, SpineAnimationDone::m_WBXDescriptor,
                                                         &done, sizeof(done));
            // Runs whether or not the post worked. Keyframe events below do not do this, as more
            // of them can follow during the same animation.
            RigModelClearListener(c);
            if (r != wyMessage::RESULT_OK)
                wyLogError("Could not send animation_done to listener.");
            return;
        }
        case wyRig::RIG_EVENT_TYPE_KEYFRAME:
        {
            if (!RigModelOwnURL(c, &sender))
                return;
            wyMessage::URL receiver = c->m_Listener;
            if (!wyMessage::IsSocketValid(receiver.m_Socket))
            {
                // Nobody listens: every component of the game object hears it.
                memset(&receiver, 0, sizeof(receiver));
                // The fragment stays 0 from the memset, which addresses the game object as a whole
                // and not one of its components.
                receiver.m_Socket = sender.m_Socket;
                receiver.m_Path = sender.m_Path;
            }
            SpineEvent e;
            memcpy(&e, event_data, sizeof(e));
            if (RigModelPostToListener(c, sender, receiver, SpineEvent::m_WBXDescriptor, &e, sizeof(e)) !=
                wyMessage::RESULT_OK)
                wyLogError("Could not send spine_event to listener.");
            return;
        }
        }
        wyLogError("Unknown rig event received (%d).", (int)type);
    }

    // Three position floats, two texture floats and four colour bytes make 12 + 8 + 4 = 24 bytes
    // of attributes. Order and types have to follow wyRig::RigSpineVertex, whose size goes into
    // the table below.
    static const wyGraphics::VertexElement SPINE_VERTEX_ELEMENTS[] = {
        {"position", 0, 3, wyGraphics::TYPE_FLOAT, false},
        {"texcoord0", 1, 2, wyGraphics::TYPE_FLOAT, true},
        {"color", 2, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true},
    };

    // Initialised by position, so the entries must stay in the order of RigModelKind's fields; two
    // neighbouring flags swapped would still compile. The texts are printf formats, so their
    // placeholders must fit the arguments the shared code passes. The header's extern declaration
    // gives this const object external linkage.
    const RigModelKind SPINE_MODEL_KIND = {
        "SpineModel",
        "SpineVertexBuffer",
        wyRig::RIG_VERTEX_FORMAT_SPINE,
        sizeof(wyRig::RigSpineVertex),
        SPINE_VERTEX_ELEMENTS,
        sizeof(SPINE_VERTEX_ELEMENTS) / sizeof(SPINE_VERTEX_ELEMENTS[0]),
        "Spine Model could not be created since the buffer is full (%d).",
        "Failed to create a rig instance needed by spine model: %d.",
        "Failed to create game objects for bones in spine model. Consider removing unneeded gameobjects elsewhere "
        "or increasing collection max instances.",
        "Failed to create game objects during reload for bones in spine model. Consider removing unneeded "
        "gameobjects elsewhere or increasing collection max instances.",
        "Could not find skin '%s' on the spine model.",
        "Could not set cursor %f on the spine model.",
        "Could not set playback rate %f on the spine model.",
        true,  // blend factors
        true,  // needs the texture set's texture
        false, // identity normal matrix
        false, // the render object at the model's place
        false, // a rebuild makes new bone objects
        false, // its own resource through OnReload
        GetParts,
        OnEvent,
    };

    static RigModelComponent* Component(void* world, uintptr_t* user_data)
    {
        return GetRigModelComponent((RigModelWorld*)world, *user_data);
    }

    wyGameObject::CreateResult CompSpineModelNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        SpineModelContext* context = (SpineModelContext*)params.m_Context;
        WY_ASSERT(context);
        RigModelWorldParams p;
        // Points at the constant table, which has static storage and so outlives the world; p
        // itself is a local.
        p.m_Kind = &SPINE_MODEL_KIND;
        p.m_RigContext = context->m_RigContext;
        p.m_Factory = context->m_Factory;
        p.m_RenderContext = context->m_RenderContext;
        p.m_MaxCount = context->m_MaxSpineModelCount;
        *params.m_World = NewRigModelWorld(p);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSpineModelDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        DeleteRigModelWorld((RigModelWorld*)params.m_World);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSpineModelCreate(const wyGameObject::ComponentCreateParams& params)
    {
        return RigModelCreate((RigModelWorld*)params.m_World, params);
    }

    wyGameObject::CreateResult CompSpineModelDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        RigModelDestroy((RigModelWorld*)params.m_World, *params.m_UserData);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSpineModelAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        Component(params.m_World, params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompSpineModelUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        RigModelUpdate((RigModelWorld*)params.m_World);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompSpineModelRender(const wyGameObject::ComponentsRenderParams& params)
    {
        RigModelRender((RigModelWorld*)params.m_World);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // The payload of a message of schema T, or null when the message is not
    // one (another id, no descriptor, or too few bytes).
    template <typename T>
    static const T* Payload(const wyMessage::Message* message)
    {
        if (message->m_Id != T::m_WBXDescriptor->m_NameHash || message->m_Descriptor == 0 ||
            message->m_DataSize < sizeof(T))
            return 0;
        return (const T*)message->m_Data;
    }

    // Enable and disable are matched by id alone, ahead of the descriptor test, so they work
    // without a descriptor. Cancel has no payload that is read, so its size is not checked. A
    // message that is unknown or too short for its schema fails every test and still returns OK.
    wyGameObject::UpdateResult CompSpineModelOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        RigModelComponent* c = Component(params.m_World, params.m_UserData);
        const wyMessage::Message* message = params.m_Message;
        if (message->m_Id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash)
            RigModelSetEnabled(c, true);
        else if (message->m_Id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
            RigModelSetEnabled(c, false);
        else if (message->m_Descriptor == 0)
            return wyGameObject::UPDATE_RESULT_OK;
        else if (const SpinePlayAnimation* play = Payload<SpinePlayAnimation>(message))
            RigModelPlay(c, message, play->m_AnimationId, play->m_Playback, play->m_BlendDuration, play->m_Offset,
                         play->m_PlaybackRate);
        else if (message->m_Id == SpineCancelAnimation::m_WBXDescriptor->m_NameHash)
            RigModelCancel(c);
        else if (const SetConstantSpineModel* sc = Payload<SetConstantSpineModel>(message))
            RigModelSetConstantMessage(c, message, sc->m_NameHash,
                                       Vector4(sc->m_Value.m_X, sc->m_Value.m_Y, sc->m_Value.m_Z, sc->m_Value.m_W));
        else if (const ResetConstantSpineModel* rc = Payload<ResetConstantSpineModel>(message))
            RigModelResetConstant(c, rc->m_NameHash);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    void CompSpineModelOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        RigModelOnReload(Component(params.m_World, params.m_UserData), params.m_Resource);
    }

    wyGameObject::PropertyResult CompSpineModelGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                           wyGameObject::PropertyDesc& out)
    {
        return RigModelGetProperty(Component(params.m_World, params.m_UserData), params.m_PropertyId, out);
    }

    wyGameObject::PropertyResult CompSpineModelSetProperty(const wyGameObject::ComponentSetPropertyParams& params)
    {
        return RigModelSetProperty(Component(params.m_World, params.m_UserData), params.m_PropertyId, params.m_Value);
    }

    // Both IK functions take the component itself instead of a world and user data, so the caller
    // must have resolved it and must not use it after the component is destroyed.
    bool CompSpineModelSetIKTargetInstance(RigModelComponent* c, uint64 constraint_id, float mix, uint64 instance_id)
    {
        return RigModelSetIKTargetInstance(c, constraint_id, mix, instance_id);
    }

    bool CompSpineModelSetIKTargetPosition(RigModelComponent* c, uint64 constraint_id, float mix, const Point3& position)
    {
        return RigModelSetIKTargetPosition(c, constraint_id, mix, position);
    }
}
