// The sprite resource ("spritec"): a texture set, the animation a sprite
// starts with, a material and a blend mode. A reload rebuilds it in place.
#ifndef WY_GAMESYS_RES_SPRITE_H
#define WY_GAMESYS_RES_SPRITE_H

#include <render/render.h>
#include <resource/resource.h>

#include "gamesys/resources/res_textureset.h"
#include "gamesys/sprite.wbx.h"

namespace wyGameSystem
{
    struct SpriteResource
    {
        uint64 m_DefaultAnimation;                // hash of default_animation
        TextureSetResource* m_TextureSet;         // one reference
        wyGameSystemWBX::SpriteDesc* m_SpriteDesc; // the decoded file, owned; blend mode 2 reads as 1
        wyRender::Material* m_Material;           // one reference
    };

    wyResource::Result ResSpritePreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResSpriteCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResSpriteDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResSpriteRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
