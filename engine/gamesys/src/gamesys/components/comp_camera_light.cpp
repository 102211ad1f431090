/*
 * Turns camera and light components into input for the renderer, through messages to the "@render"
 * socket. A camera world is a fixed slot array plus a focus stack. Messages to a camera push it on
 * that stack or take it off, and the update publishes the view and projection of the top camera
 * alone, both as a message and directly on the render context. A light world is a growing list of
 * separately allocated lights, and its update posts one message per light that is added to update.
 * In both kinds the component's user data holds the pointer that create stored, so create must
 * succeed before the other callbacks use it.
 */
#include "gamesys/components/comp_camera_light.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <graphics/graphics.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/message.h>
#include <wylib/wyassert.h>

#include "gamesys/components/comp_private.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    static const char* const RENDER_SOCKET = "@render";

    // Builds an OpenGL-style perspective matrix, column by column; fov is the full vertical angle
    // in radians. With near 1 and far 3 the depth terms are -2 and -3, so z = -1 gives -1 / 1 = -1
    // and z = -3 gives 3 / 3 = 1. A zero aspect or equal near and far values would divide by zero.
    Matrix4 CameraProjection(float fov, float aspect, float near_z, float far_z)
    {
        // The tangent of the complement is the cotangent of half the angle: a fov of pi/2 gives f
        // = 1, and an aspect of 2 then scales x by 0.5.
        const float f = tanf((float)M_PI_2 - fov * 0.5f);
        const float n = near_z, r = far_z;
        return Matrix4(Vector4(f / aspect, 0.0f, 0.0f, 0.0f), Vector4(0.0f, f, 0.0f, 0.0f),
                       Vector4(0.0f, 0.0f, (n + r) / (n - r), -1.0f), Vector4(0.0f, 0.0f, 2.0f * n * r / (n - r), 0.0f));
    }

    // Flattens column by column, so the translation lands in v[12] to v[14]. The 64 bytes copied
    // must match the size of the message's matrix type, which the layout checks at the end of the
    // file pin down.
    static void ToMessage(const Matrix4& m, wyMath::Matrix4* out)
    {
        float v[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                v[c * 4 + r] = m.getElem(c, r);
        memcpy((void*)out, v, sizeof(v));
    }

    // Shared by create and reload. It leaves the instance, the update flag and the focus stack
    // alone, so a reloaded camera keeps its place, but values set earlier by a message are
    // overwritten.
    static void TakeSettings(CameraComponent* c, const wyGamesysWBX::CameraDesc* d)
    {
        c->m_AspectRatio = d->m_AspectRatio;
        c->m_Fov = d->m_Fov;
        c->m_NearZ = d->m_NearZ;
        c->m_FarZ = d->m_FarZ;
        c->m_AutoAspectRatio = d->m_AutoAspectRatio != 0;
    }

    // Takes c off the focus stack when it is there; the others keep their order.
    static void RemoveFocus(CameraWorld* world, CameraComponent* c)
    {
        // Compacts in place: w never passes i, so no unread entry is overwritten. Removing B from
        // [A, B, C] leaves [A, C] with a count of 2; when c is absent the count is unchanged.
        uint32 w = 0;
        for (uint32 i = 0; i < world->m_FocusCount; ++i)
            if (world->m_FocusStack[i] != c)
                world->m_FocusStack[w++] = world->m_FocusStack[i];
        world->m_FocusCount = w;
    }

    wyGameObject::CreateResult CompCameraNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        CameraWorld* world = new CameraWorld();
        // Zeroing marks each slot free, since a null instance is what create looks for, and
        // empties the focus stack.
        memset((void*)world, 0, sizeof(*world));
        // The ratio used by automatic cameras until the window first reports a height above zero.
        world->m_LastAspectRatio = 1.0f;
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCameraDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        delete (CameraWorld*)params.m_World;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Takes the first free slot. Slots never move, so the pointer can be kept both in the user
    // data and on the focus stack. When all slots are taken the user data is left unwritten.
    wyGameObject::CreateResult CompCameraCreate(const wyGameObject::ComponentCreateParams& params)
    {
        CameraWorld* world = (CameraWorld*)params.m_World;
        CameraComponent* c = 0;
        for (uint32 i = 0; i < MAX_CAMERA_COUNT && !c; ++i)
            if (!world->m_Cameras[i].m_Instance)
                c = &world->m_Cameras[i];
        if (!c)
        {
            wyLogError("Camera buffer is full (%d), component disregarded.", (int)MAX_CAMERA_COUNT);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        memset((void*)c, 0, sizeof(*c));
        c->m_Instance = params.m_Instance;
        c->m_World = world;
        TakeSettings(c, ((CameraResource*)params.m_Resource)->m_Desc);
        ++world->m_CameraCount;
        *params.m_UserData = (uintptr_t)c;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Frees the slot only if the pointer lies inside this world's array and the slot belongs to
    // the same, non-null instance. The range is tested first, so a foreign pointer is not
    // dereferenced.
    wyGameObject::CreateResult CompCameraDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        CameraWorld* world = (CameraWorld*)params.m_World;
        CameraComponent* c = (CameraComponent*)*params.m_UserData;
        const bool ours = c >= world->m_Cameras && c < world->m_Cameras + MAX_CAMERA_COUNT &&
                          c->m_Instance == params.m_Instance && params.m_Instance != 0;
        if (!ours)
        {
            wyLogError("Destroyed camera could not be found, something is fishy.");
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        // Must come before the slot is reused: a stale stack entry would hand the focus to the
        // next camera created in it.
        RemoveFocus(world, c);
        memset((void*)c, 0, sizeof(*c));
        --world->m_CameraCount;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Create leaves this flag at zero, so a camera that already has focus yields no view until
    // this has run.
    wyGameObject::CreateResult CompCameraAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        ((CameraComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Only the top of the focus stack counts. If that camera is not yet added to update, nothing
    // is published, even when a camera below it is ready.
    wyGameObject::UpdateResult CompCameraUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        CameraWorld* world = (CameraWorld*)params.m_World;
        wyRender::RenderContext* rc = (wyRender::RenderContext*)params.m_Context;
        if (world->m_FocusCount == 0)
            return wyGameObject::UPDATE_RESULT_OK;
        const CameraComponent* c = world->m_FocusStack[world->m_FocusCount - 1];
        if (!c->m_AddedToUpdate)
            return wyGameObject::UPDATE_RESULT_OK;

        float aspect = c->m_AspectRatio;
        if (c->m_AutoAspectRatio)
        {
            wyGraphics::Context* gc = wyRender::GetGraphicsContext(rc);
            const uint32 width = wyGraphics::GetWindowWidth(gc), height = wyGraphics::GetWindowHeight(gc);
            // A minimised window has no height: keep the last ratio rather than divide by zero.
            if (height > 0)
                world->m_LastAspectRatio = (float)width / (float)height;
            // The remembered ratio belongs to the world, so it carries over when the focus moves
            // to another automatic camera. A 1280 by 720 window gives about 1.78.
            aspect = world->m_LastAspectRatio;
        }
        const Matrix4 projection = CameraProjection(c->m_Fov, aspect, c->m_NearZ, c->m_FarZ);
        const Point3 eye = wyGameObject::GetWorldPosition(c->m_Instance);
        const Quat rotation = wyGameObject::GetWorldRotation(c->m_Instance);
        // An unrotated camera looks down negative z with y up. Turning both axes by the same
        // rotation keeps them perpendicular, which lookAt needs for a valid basis.
        const Vector3 forward = rotate(rotation, Vector3(0.0f, 0.0f, -1.0f));
        const Vector3 up = rotate(rotation, Vector3(0.0f, 1.0f, 0.0f));
        const Matrix4 view = Matrix4::lookAt(eye, eye + forward, up);

        // The socket is looked up before anything is published, so a failure here leaves the
        // render context's matrices as they were.
        wyMessage::HSocket socket = 0;
        if (wyMessage::GetSocket(RENDER_SOCKET, &socket) != wyMessage::RESULT_OK)
        {
            wyLogError("The socket '%s' could not be found.", RENDER_SOCKET);
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        wyGameSystemWBX::SetViewProjection message;
        memset((void*)&message, 0, sizeof(message));
        message.m_Id = wyHashString64("game");
        ToMessage(view, &message.m_View);
        ToMessage(projection, &message.m_Projection);
        wyMessage::URL receiver = {};
        receiver.m_Socket = socket;
        const wyWBX::Descriptor* d = wyGameSystemWBX::SetViewProjection::m_WBXDescriptor;
        (void)wyMessage::Post(0, &receiver, d->m_NameHash, 0, (uintptr)d, &message, sizeof(message), 0);
        wyRender::SetProjectionMatrix(rc, projection);
        wyRender::SetViewMatrix(rc, view);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Handles new settings, taking the focus and giving it up; other messages are ignored with an
    // OK result. Releasing the focus hands the view to the camera that is then on top, if there is
    // one.
    wyGameObject::UpdateResult CompCameraOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        CameraComponent* c = (CameraComponent*)*params.m_UserData;
        CameraWorld* world = c->m_World;
        const wyMessage::Message* message = params.m_Message;
        if (message->m_Id == wyGamesysWBX::SetCamera::m_WBXDescriptor->m_NameHash)
        {
            // Guards the copy below, which reads a full record; a shorter payload is dropped
            // without an error.
            if (message->m_DataSize < sizeof(wyGamesysWBX::SetCamera))
                return wyGameObject::UPDATE_RESULT_OK;
            wyGamesysWBX::SetCamera set;
            memcpy(&set, message->m_Data, sizeof(set));
            // The automatic ratio flag is not part of this message, so a camera with it set goes
            // on using the window's ratio instead of this one.
            c->m_AspectRatio = set.m_AspectRatio;
            c->m_Fov = set.m_Fov;
            c->m_NearZ = set.m_NearZ;
            c->m_FarZ = set.m_FarZ;
        }
        else if (message->m_Id == wyGamesysWBX::AcquireCameraFocus::m_WBXDescriptor->m_NameHash)
        {
            // Removing first keeps a camera on the stack at most once and moves it to the top. It
            // also lets a camera that is already on a full stack take the focus again, because its
            // own entry is freed.
            RemoveFocus(world, c);
            if (world->m_FocusCount == CAMERA_FOCUS_STACK_SIZE)
                LogMessageError(message, "Could not acquire camera focus since the buffer is full (%d).",
                                (int)CAMERA_FOCUS_STACK_SIZE);
            else
                world->m_FocusStack[world->m_FocusCount++] = c;
        }
        else if (message->m_Id == wyGamesysWBX::ReleaseCameraFocus::m_WBXDescriptor->m_NameHash)
            RemoveFocus(world, c);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    void CompCameraOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        TakeSettings((CameraComponent*)*params.m_UserData, ((CameraResource*)params.m_Resource)->m_Desc);
    }

    wyGameObject::CreateResult CompLightNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        *params.m_World = new LightWorld();
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Also frees the lights that were not destroyed one by one, as the world owns them.
    wyGameObject::CreateResult CompLightDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        LightWorld* world = (LightWorld*)params.m_World;
        for (uint32 i = 0; i < world->m_Lights.Size(); ++i)
            delete world->m_Lights[i];
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Each light is its own allocation, so growing the pointer array does not invalidate the
    // address kept in the user data.
    wyGameObject::CreateResult CompLightCreate(const wyGameObject::ComponentCreateParams& params)
    {
        LightWorld* world = (LightWorld*)params.m_World;
        if (world->m_Lights.Full())
            world->m_Lights.OffsetCapacity(16);
        LightComponent* light = new LightComponent();
        light->m_Instance = params.m_Instance;
        light->m_Resource = (LightResource*)params.m_Resource;
        light->m_AddedToUpdate = 1;
        world->m_Lights.Push(light);
        *params.m_UserData = (uintptr_t)light;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Searches by address without reading through the pointer, so a light unknown to this world
    // gives an error and nothing is freed.
    wyGameObject::CreateResult CompLightDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        LightWorld* world = (LightWorld*)params.m_World;
        LightComponent* light = (LightComponent*)*params.m_UserData;
        for (uint32 i = 0; i < world->m_Lights.Size(); ++i)
            if (world->m_Lights[i] == light)
            {
                world->m_Lights.EraseSwap(i);
                delete light;
                return wyGameObject::CREATE_RESULT_OK;
            }
        return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
    }

    wyGameObject::CreateResult CompLightAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        ((LightComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // The record and, behind it, the id's 9 bytes; the record's string
    // field holds the offset of those bytes from the payload's start.
    struct SetLightPayload
    {
        wyGameSystemWBX::SetLight m_Message;
        // Room for the eight hex digits of a 32-bit hash and the terminator.
        char m_Id[9];
    };

    // Posts the lights one at a time. The first failed post ends the loop, so the lights after it
    // are not sent in that update.
    wyGameObject::UpdateResult CompLightUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        LightWorld* world = (LightWorld*)params.m_World;
        wyMessage::HSocket socket = 0;
        if (wyMessage::GetSocket(RENDER_SOCKET, &socket) != wyMessage::RESULT_OK)
        {
            wyLogError("Could not find the socket '%s'.", RENDER_SOCKET);
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        wyMessage::URL receiver = {};
        receiver.m_Socket = socket;
        const wyWBX::Descriptor* d = wyGameSystemWBX::SetLight::m_WBXDescriptor;
        // 88 + 9 = 97 bytes, leaving out any tail padding that sizeof the whole struct would
        // include.
        const uint32 size = (uint32)(offsetof(SetLightPayload, m_Id) + sizeof(((SetLightPayload*)0)->m_Id));
        for (uint32 i = 0; i < world->m_Lights.Size(); ++i)
        {
            const LightComponent* light = world->m_Lights[i];
            if (!light->m_AddedToUpdate)
                continue;
            SetLightPayload payload;
            memset((void*)&payload, 0, sizeof(payload));
            const Point3 position = wyGameObject::GetPosition(light->m_Instance);
            const Quat rotation = wyGameObject::GetRotation(light->m_Instance);
            wyGameSystemWBX::SetLight& m = payload.m_Message;
            m.m_Position.m_X = position.getX();
            m.m_Position.m_Y = position.getY();
            m.m_Position.m_Z = position.getZ();
            m.m_Rotation.m_X = rotation.getX();
            m.m_Rotation.m_Y = rotation.getY();
            m.m_Rotation.m_Z = rotation.getZ();
            m.m_Rotation.m_W = rotation.getW();
            // A copy of the record, so replacing the id below changes the payload and not the
            // shared resource.
            m.m_Light = *light->m_Resource->m_Desc;
            const char* id = m.m_Light.m_Id ? m.m_Light.m_Id : "";
            // Sends the hash as text without leading zeros: a hash of 0xAB12 becomes "AB12". A
            // null id is hashed as an empty string.
            snprintf(payload.m_Id, sizeof(payload.m_Id), "%X", (unsigned)wyHashString32(id));
            // An offset, here 88, instead of an address, because a pointer into this local payload
            // would dangle once the loop moves on.
            m.m_Light.m_Id = (const char*)(uintptr_t)offsetof(SetLightPayload, m_Id);
            if (wyMessage::Post(0, &receiver, d->m_NameHash, 0, (uintptr)d, &payload, size, 0) != wyMessage::RESULT_OK)
            {
                wyLogError("Could not send 'set_light' message to '%s'.", RENDER_SOCKET);
                return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompLightOnMessage(const wyGameObject::ComponentOnMessageParams&)
    {
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // These records travel as raw bytes, so a moved field would be misread by the receiver. Here
    // 136 is the 8 bytes before the view plus two matrices of 64.
    static_assert(sizeof(wyGameSystemWBX::SetViewProjection) == 136, "set_view_projection layout");
    static_assert(offsetof(wyGameSystemWBX::SetViewProjection, m_View) == 8, "set_view_projection layout");
    static_assert(offsetof(wyGameSystemWBX::SetViewProjection, m_Projection) == 72, "set_view_projection layout");
    static_assert(sizeof(wyGamesysWBX::SetCamera) == 16, "set_camera layout");
    static_assert(sizeof(wyGameSystemWBX::LightDesc) == 56, "light_desc layout");
    static_assert(offsetof(wyGameSystemWBX::SetLight, m_Light) == 32, "set_light layout");
    static_assert(sizeof(wyGameSystemWBX::SetLight) == 88, "set_light layout");
    static_assert(offsetof(SetLightPayload, m_Id) == 88, "the id follows the record");
}
