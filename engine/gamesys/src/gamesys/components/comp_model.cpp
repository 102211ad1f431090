/*
 * Adapts the shared skinned-model code to the model component. MODEL_KIND describes what sets
 * models apart (vertex layout, log texts, switches) and carries two hooks: GetParts translates a
 * model resource into the shared form, and OnEvent turns a completed animation into a message to
 * the listener. The world is created with a pointer to that kind, after which the CompModel
 * functions mostly unpack engine parameters and forward them. OnMessage does the most work here:
 * it matches messages by id and checks payload sizes before passing their fields on.
 */
#include "gamesys/components/comp_model.h"

#include <string.h>

#include <gamesys/gamesys.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include <gameobject/gameobject.wbx.h>

#include "gamesys/model.wbx.h"
#include "gamesys/resources/res_model.h"
#include "gamesys/sprite.wbx.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    using namespace wyModelWBX;

    // Payload below casts message bytes straight to these structs, so a changed layout has to stop
    // the build instead of misreading fields at run time.
    static_assert(sizeof(ModelPlayAnimation) == 24, "model_play_animation is 24 bytes");
    static_assert(sizeof(ModelAnimationDone) == 16, "model_animation_done is 16 bytes");
    // OnMessage reads reset_constant through the wyGameSystemWBX struct alone, so the model's own
    // declaration has to keep the same size.
    static_assert(sizeof(wyModelWBX::ResetConstant) == sizeof(wyGameSystemWBX::ResetConstant),
                  "the two reset_constant messages are one");

    // Hook called through MODEL_KIND with an untyped resource, which has to be a ModelResource. It
    // copies handles out and takes no reference on them.
    static void GetParts(void* resource, RigModelParts* out)
    {
        const ModelResource* r = (const ModelResource*)resource;
        out->m_Scene = r->m_RigScene;
        out->m_Material = r->m_Material;
        out->m_MeshId = 0;
        // A model without a default animation gets the hash of the empty string, as a null pointer
        // can't be hashed.
        out->m_DefaultAnimation = wyHashString64(r->m_Model->m_DefaultAnimation ? r->m_Model->m_DefaultAnimation : "");
        // Models draw with the material's own blending, as MODEL_KIND says, so there is no mode to
        // pass on.
        out->m_BlendMode = 0;
        out->m_BatchIdentity = 0;
        out->m_Textures = r->m_Textures;
        out->m_TextureCount = r->m_TextureCount;
    }

    // Hook for rig events. A completed animation is posted to the listener and the listener is
    // then cleared, so one play reports its end once. If the component's own URL can't be built,
    // it returns early and the listener stays set.
    static void OnEvent(RigModelComponent* c, wyRig::RigEventType type, void* event_data)
    {
        if (type != wyRig::RIG_EVENT_TYPE_COMPLETED)
        {
            wyLogError("Unknown rig event received (%d).", (int)type);
            return;
        }
        wyMessage::URL sender;
        if (!RigModelOwnURL(c, &sender))
        {
            wyLogError("Could not send animation_done to listener because of incomplete component.");
            return;
        }
        const wyRig::RigCompletedEventData* e = (const wyRig::RigCompletedEventData*)event_data;
        ModelAnimationDone done;
        // Two fields are set below, but sizeof(done) bytes are posted, so any other byte goes out
        // as zero and not as stack content.
        memset(&done, 0, sizeof(done));
        done.m_AnimationId = e->m_AnimationId;
        done.m_Playback = e->m_Playback;
        // Copied by value, so the receiver doesn't depend on the component's field, which is
        // cleared below.
        const wyMessage::URL receiver = c->m_Listener;
        wyMessage::Result r =
            RigModelPostToListener(c, sender, receiver, ModelAnimationDone::m_WBXDescriptor, &done, sizeof(done));
        // Cleared whatever the post returned: a failed post is logged and not tried again.
        RigModelClearListener(c);
        if (r != wyMessage::RESULT_OK)
            wyLogError("Could not send animation_done to listener.");
    }

    // The elements add up to 28 bytes: 12 for the position, 4 for two 16-bit coordinates, 12 for
    // the normal. They have to follow the field order of wyRig::RigModelVertex, whose size is the
    // stride given in MODEL_KIND.
    static const wyGraphics::VertexElement MODEL_VERTEX_ELEMENTS[] = {
        {"position", 0, 3, wyGraphics::TYPE_FLOAT, false},
        {"texcoord0", 1, 2, wyGraphics::TYPE_UNSIGNED_SHORT, true},
        {"normal", 2, 3, wyGraphics::TYPE_FLOAT, false},
    };

    // Filled by position, so the entries have to keep the order of RigModelKind's fields. The
    // format specifiers in the texts have to match the arguments the shared code passes. The
    // extern declaration in the header gives this const external linkage; without it the name
    // would be local to this unit.
    const RigModelKind MODEL_KIND = {
        "Model",
        "ModelVertexBuffer",
        wyRig::RIG_VERTEX_FORMAT_MODEL,
        sizeof(wyRig::RigModelVertex),
        MODEL_VERTEX_ELEMENTS,
        sizeof(MODEL_VERTEX_ELEMENTS) / sizeof(MODEL_VERTEX_ELEMENTS[0]),
        "Model could not be created since the buffer is full (%d).",
        "Failed to create a rig instance needed by model: %d.",
        "Failed to create game objects for bones in model. Consider removing unneeded gameobjects elsewhere or "
        "increasing collection max instances.",
        "Failed to create game objects during reload for bones in model. Consider removing unneeded gameobjects "
        "elsewhere or increasing collection max instances.",
        "Could not find skin '%s' on the model.",
        "Could not set cursor %f on the model.",
        "Could not set playback rate %f on the model.",
        false, // the material's and device's blending
        false, // draws without textures too
        true,  // normals through the inverse transpose
        true,  // vertices in world space, the render object at the origin
        true,  // bone objects kept across rebuilds
        true,  // its own resource through the factory's notice
        GetParts,
        OnEvent,
    };

    // The user data holds a handle that the shared world resolves, not a component pointer.
    static RigModelComponent* Component(void* world, uintptr_t* user_data)
    {
        return GetRigModelComponent((RigModelWorld*)world, *user_data);
    }

    // Hands the shared code the limits and contexts of the model context. The world gets the
    // address of MODEL_KIND, which has static storage and so outlives it.
    wyGameObject::CreateResult CompModelNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        ModelContext* context = (ModelContext*)params.m_Context;
        WY_ASSERT(context);
        RigModelWorldParams p;
        p.m_Kind = &MODEL_KIND;
        p.m_RigContext = context->m_RigContext;
        p.m_Factory = context->m_Factory;
        p.m_RenderContext = context->m_RenderContext;
        p.m_MaxCount = context->m_MaxModelCount;
        *params.m_World = NewRigModelWorld(p);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompModelDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        DeleteRigModelWorld((RigModelWorld*)params.m_World);
        return wyGameObject::CREATE_RESULT_OK;
    }

    // The whole parameter block is passed on, because the shared code also fills in the user data
    // that Component later resolves.
    wyGameObject::CreateResult CompModelCreate(const wyGameObject::ComponentCreateParams& params)
    {
        return RigModelCreate((RigModelWorld*)params.m_World, params);
    }

    // Passes the handle itself, since the shared code needs it to free the component's place in
    // the world.
    wyGameObject::CreateResult CompModelDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        RigModelDestroy((RigModelWorld*)params.m_World, *params.m_UserData);
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Sets a flag and nothing else; the shared code reads it later.
    wyGameObject::CreateResult CompModelAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        Component(params.m_World, params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompModelUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        RigModelUpdate((RigModelWorld*)params.m_World);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompModelRender(const wyGameObject::ComponentsRenderParams& params)
    {
        RigModelRender((RigModelWorld*)params.m_World);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Returns the payload in place, valid while the message lives, or null if the id differs,
    // there is no descriptor or the data is shorter than T.
    template <typename T>
    static const T* Payload(const wyMessage::Message* message)
    {
        if (message->m_Id != T::m_WBXDescriptor->m_NameHash || message->m_Descriptor == 0 ||
            message->m_DataSize < sizeof(T))
            return 0;
        return (const T*)message->m_Data;
    }

    // Enable and disable are matched by id before the descriptor test, so they work without a
    // payload. Cancelling also needs no payload fields, but comes after that test and so needs a
    // descriptor. A message that is too short or unknown falls through and still returns OK.
    wyGameObject::UpdateResult CompModelOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        RigModelComponent* c = Component(params.m_World, params.m_UserData);
        const wyMessage::Message* message = params.m_Message;
        if (message->m_Id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash)
            RigModelSetEnabled(c, true);
        else if (message->m_Id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
            RigModelSetEnabled(c, false);
        else if (message->m_Descriptor == 0)
            return wyGameObject::UPDATE_RESULT_OK;
        else if (const ModelPlayAnimation* play = Payload<ModelPlayAnimation>(message))
            RigModelPlay(c, message, play->m_AnimationId, play->m_Playback, play->m_BlendDuration, play->m_Offset,
                         play->m_PlaybackRate);
        else if (message->m_Id == ModelCancelAnimation::m_WBXDescriptor->m_NameHash)
            RigModelCancel(c);
        else if (const wyGameSystemWBX::SetConstant* sc = Payload<wyGameSystemWBX::SetConstant>(message))
            RigModelSetConstantMessage(c, message, sc->m_NameHash,
                                       Vector4(sc->m_Value.m_X, sc->m_Value.m_Y, sc->m_Value.m_Z, sc->m_Value.m_W));
        else if (const wyGameSystemWBX::ResetConstant* rc = Payload<wyGameSystemWBX::ResetConstant>(message))
            RigModelResetConstant(c, rc->m_NameHash);
        // "set_texture" is not for models.
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Property ids are resolved by the shared code; this and the setter below just find the
    // component.
    wyGameObject::PropertyResult CompModelGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                      wyGameObject::PropertyDesc& out)
    {
        return RigModelGetProperty(Component(params.m_World, params.m_UserData), params.m_PropertyId, out);
    }

    wyGameObject::PropertyResult CompModelSetProperty(const wyGameObject::ComponentSetPropertyParams& params)
    {
        return RigModelSetProperty(Component(params.m_World, params.m_UserData), params.m_PropertyId, params.m_Value);
    }
}
