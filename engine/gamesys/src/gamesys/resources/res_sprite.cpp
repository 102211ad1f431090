/*
 * Builds sprites from a decoded description, the texture set and material it names and the hash of
 * its default animation. Acquire gets the texture set before it checks the animation, which is
 * looked up there, and fails when it is not found; ReleaseParts frees what was already taken.
 * Preload decodes the description and hints the two paths, and the PartsKind template runs create,
 * destroy and recreate with these functions.
 */
#include "gamesys/resources/res_sprite.h"

#include <string.h>

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::SpriteDesc;

    // Each pointer is tested because Acquire can stop partway, for instance when the texture set
    // cannot be got and just the description is held. Zeroing them keeps a second call from
    // releasing anything twice.
    static void ReleaseParts(wyResource::HFactory factory, SpriteResource* resource)
    {
        if (resource->m_SpriteDesc)
            wyWBX::FreeMessage(resource->m_SpriteDesc);
        resource->m_SpriteDesc = 0;
        if (resource->m_TextureSet)
            wyResource::Release(factory, resource->m_TextureSet);
        resource->m_TextureSet = 0;
        if (resource->m_Material)
            wyResource::Release(factory, resource->m_Material);
        resource->m_Material = 0;
    }

    // Fills resource from desc (kept in it, so ReleaseParts frees it on failure).
    static wyResource::Result Acquire(wyResource::HFactory factory, SpriteDesc* desc, SpriteResource* resource)
    {
        resource->m_SpriteDesc = desc;
        // Add-alpha sprites draw as add.
        uint32 blend_mode;
        // Copied out as raw bits: a number read from a file need not be one of the enum's values,
        // and loading such a value through the enum type could be undefined.
        memcpy(&blend_mode, &desc->m_BlendMode, sizeof(blend_mode));
        if (blend_mode == SpriteDesc::BLEND_MODE_ADD_ALPHA)
            desc->m_BlendMode = SpriteDesc::BLEND_MODE_ADD;
        void* texture_set = 0;
        wyResource::Result r = GetResourceOfKind(factory, PathText(desc->m_TileSet), "texturesetc", &texture_set);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_TextureSet = (TextureSetResource*)texture_set;
        r = GetComponentMaterial(factory, MATERIAL_KIND_SPRITE, desc->m_Material, &resource->m_Material);
        if (r != wyResource::RESULT_OK)
            return r;
        const char* animation = PathText(desc->m_DefaultAnimation);
        resource->m_DefaultAnimation = wyHashString64(animation);
        // By now the texture set and the material are both held, so this failure relies on
        // ReleaseParts. An unnamed animation goes through the same lookup; the test of its first
        // character just picks the log message.
        if (!FindAnimation(resource->m_TextureSet, resource->m_DefaultAnimation))
        {
            if (animation[0])
                wyLogError("Default animation '%s' not found", animation);
            else
                wyLogError("No default animation specified");
            return wyResource::RESULT_FORMAT_ERROR;
        }
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSpritePreload(const wyResource::ResourcePreloadParams& params)
    {
        SpriteDesc* desc = 0;
        wyResource::Result r = DecodeResourceFile(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, PathText(desc->m_TileSet));
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_SPRITE, desc->m_Material));
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    typedef PartsKind<SpriteDesc, SpriteResource> SpriteParts;

    wyResource::Result ResSpriteCreate(const wyResource::ResourceCreateParams& params)
    {
        return SpriteParts::Create<Acquire, ReleaseParts>(params);
    }

    wyResource::Result ResSpriteDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return SpriteParts::Destroy<ReleaseParts>(params);
    }

    wyResource::Result ResSpriteRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return SpriteParts::Recreate<Acquire, ReleaseParts>(params);
    }
}
