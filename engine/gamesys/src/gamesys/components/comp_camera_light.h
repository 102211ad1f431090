// The camera component ("camerac") and the light component ("lightc").
//
// Cameras: a fixed set of 64 per collection whose records keep their place
// for their lifetime, and a focus stack of 8; each frame the camera on top
// (once added to the update) sets the render context's view and projection
// and posts them to the render script as "set_view_projection" on
// "@render". Lights: every frame each light posts "set_light" to
// "@render" with its game object's local transform and its settings; the
// engine does no lighting itself. Neither allocates per frame.
#ifndef WY_GAMESYS_COMP_CAMERA_LIGHT_H
#define WY_GAMESYS_COMP_CAMERA_LIGHT_H

#include <gameobject/gameobject.h>
#include <render/render.h>
#include <vectormath/vectormath.h>
#include <wylib/array.h>

#include "gamesys/resources/res_camera_light.h"

namespace wyGameSystem
{
    const uint32 MAX_CAMERA_COUNT = 64;
    const uint32 CAMERA_FOCUS_STACK_SIZE = 8;

    struct CameraWorld;

    struct CameraComponent
    {
        wyGameObject::Instance* m_Instance; // null: the slot is free
        CameraWorld* m_World;
        float m_AspectRatio;
        float m_Fov;   // vertical, radians
        float m_NearZ;
        float m_FarZ;
        uint32 m_AutoAspectRatio : 1; // follow the window
        uint32 m_AddedToUpdate : 1;
    };

    struct CameraWorld
    {
        CameraComponent m_Cameras[MAX_CAMERA_COUNT];
        CameraComponent* m_FocusStack[CAMERA_FOCUS_STACK_SIZE]; // last is the active camera
        uint32 m_CameraCount;
        uint32 m_FocusCount;
        float m_LastAspectRatio; // the window's, kept while the window has no height
    };

    // The OpenGL perspective projection of a vertical field of view (radians).
    Vectormath::Aos::Matrix4 CameraProjection(float fov, float aspect, float near_z, float far_z);

    wyGameObject::CreateResult CompCameraNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompCameraDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompCameraCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompCameraDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompCameraAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompCameraUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompCameraOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    void CompCameraOnReload(const wyGameObject::ComponentOnReloadParams& params);

    struct LightComponent
    {
        wyGameObject::Instance* m_Instance;
        LightResource* m_Resource;
        uint32 m_AddedToUpdate : 1;
    };

    // Lights in creation order until one is destroyed (the last takes its place).
    struct LightWorld
    {
        wyArray<LightComponent*> m_Lights;
    };

    wyGameObject::CreateResult CompLightNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompLightDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompLightCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompLightDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompLightAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompLightUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompLightOnMessage(const wyGameObject::ComponentOnMessageParams& params);
}

#endif
