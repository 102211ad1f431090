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

    static const char* Text(const char* text) { return text ? text : ""; }

    static wyResource::Result Decode(const void* buffer, uint32 size, SpriteDesc** out)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, SpriteDesc::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        *out = (SpriteDesc*)message;
        return wyResource::RESULT_OK;
    }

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
        memcpy(&blend_mode, &desc->m_BlendMode, sizeof(blend_mode));
        if (blend_mode == SpriteDesc::BLEND_MODE_ADD_ALPHA)
            desc->m_BlendMode = SpriteDesc::BLEND_MODE_ADD;
        void* texture_set = 0;
        wyResource::Result r = GetResourceOfKind(factory, Text(desc->m_TileSet), "texturesetc", &texture_set);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_TextureSet = (TextureSetResource*)texture_set;
        r = GetComponentMaterial(factory, MATERIAL_KIND_SPRITE, desc->m_Material, &resource->m_Material);
        if (r != wyResource::RESULT_OK)
            return r;
        const char* animation = Text(desc->m_DefaultAnimation);
        resource->m_DefaultAnimation = wyHashString64(animation);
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
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, Text(desc->m_TileSet));
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_SPRITE, desc->m_Material));
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSpriteCreate(const wyResource::ResourceCreateParams& params)
    {
        SpriteDesc* desc = (SpriteDesc*)params.m_PreloadData;
        if (!desc)
        {
            wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
            if (r != wyResource::RESULT_OK)
                return r;
        }
        SpriteResource* resource = new SpriteResource();
        wyResource::Result r = Acquire(params.m_Factory, desc, resource);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSpriteDestroy(const wyResource::ResourceDestroyParams& params)
    {
        SpriteResource* resource = (SpriteResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        delete resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSpriteRecreate(const wyResource::ResourceRecreateParams& params)
    {
        SpriteDesc* desc = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        SpriteResource fresh = SpriteResource();
        r = Acquire(params.m_Factory, desc, &fresh);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, &fresh);
            return r;
        }
        // Components hold the object: its parts change, its address stays.
        SpriteResource* resource = (SpriteResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        *resource = fresh;
        return wyResource::RESULT_OK;
    }
}
