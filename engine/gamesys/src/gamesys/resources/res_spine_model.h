// The spine model resource ("spinemodelc"): a rig scene, the skin and the
// animation a spine model starts with, a material and a blend mode. A reload
// rebuilds it in place, so components keep their pointer to it.
#ifndef WY_GAMESYS_RES_SPINE_MODEL_H
#define WY_GAMESYS_RES_SPINE_MODEL_H

#include <render/render.h>
#include <resource/resource.h>

#include "gamesys/resources/res_rig.h"
#include "gamesys/spine.wbx.h"

namespace wyGameSystem
{
    struct SpineModelResource
    {
        wyGameSystemWBX::SpineModelDesc* m_Model; // the decoded file, owned
        RigSceneResource* m_RigScene;             // one reference
        wyRender::Material* m_Material;           // one reference
    };

    // Preload and recreate give -2 for a file that does not decode; create
    // and recreate give the first failing result of getting the scene
    // ("rigscenec") and the material ("materialc"), holding nothing then.
    wyResource::Result ResSpineModelPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResSpineModelCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResSpineModelDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResSpineModelRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
