// The camera and light resources ("camerac", "lightc"): each a record that
// owns its decoded description. A reload replaces the description inside
// the same record, so components keep their resource and read the new
// values (a camera in its OnReload, a light at its next frame).
#ifndef WY_GAMESYS_RES_CAMERA_LIGHT_H
#define WY_GAMESYS_RES_CAMERA_LIGHT_H

#include <resource/resource.h>

#include "gamesys/camera.wbx.h"
#include "gamesys/gamesys.wbx.h"

namespace wyGameSystem
{
    struct CameraResource
    {
        wyGamesysWBX::CameraDesc* m_Desc; // owned
    };

    struct LightResource
    {
        wyGameSystemWBX::LightDesc* m_Desc; // owned
    };

    // A file that does not decode is RESULT_FORMAT_ERROR; a failed reload keeps the old settings.
    wyResource::Result ResCameraCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResCameraDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResCameraRecreate(const wyResource::ResourceRecreateParams& params);

    wyResource::Result ResLightCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResLightDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResLightRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
