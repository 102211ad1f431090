// The model resource ("modelc"): a rig scene, a material, up to 32 textures
// (a longer list is cut there) and the animation a model starts with. A
// reload rebuilds it in place, so components keep their pointer to it.
#ifndef WY_GAMESYS_RES_MODEL_H
#define WY_GAMESYS_RES_MODEL_H

#include <graphics/graphics.h>
#include <render/render.h>
#include <resource/resource.h>

#include "gamesys/model.wbx.h"
#include "gamesys/resources/res_rig.h"

namespace wyGameSystem
{
    const uint32 MAX_MODEL_TEXTURES = 32;

    struct ModelResource
    {
        wyModelWBX::Model* m_Model;     // the decoded file, owned
        RigSceneResource* m_RigScene;   // one reference
        wyRender::Material* m_Material; // one reference
        // One reference each; null beyond the file's textures.
        wyGraphics::Texture* m_Textures[MAX_MODEL_TEXTURES];
        uint32 m_TextureCount;          // entries used, at most MAX_MODEL_TEXTURES
    };

    // Preload and recreate give -2 for a file that does not decode. Create
    // and recreate get the scene ("rigscenec"), the material ("materialc")
    // and then every texture ("texturec"), each texture tried after a
    // failure; the first failing result is returned with everything taken
    // given back (a failed recreate leaves the resource as it was).
    wyResource::Result ResModelPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResModelCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResModelDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResModelRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
