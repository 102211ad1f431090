#include "gamesys/resources/res_spine_model.h"

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::SpineModelDesc;

    static const char* Text(const char* text) { return text ? text : ""; }

    static wyResource::Result Decode(const void* buffer, uint32 size, SpineModelDesc** out)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, SpineModelDesc::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        *out = (SpineModelDesc*)message;
        return wyResource::RESULT_OK;
    }

    static void ReleaseParts(wyResource::HFactory factory, SpineModelResource* resource)
    {
        if (resource->m_Model)
            wyWBX::FreeMessage(resource->m_Model);
        resource->m_Model = 0;
        if (resource->m_RigScene)
            wyResource::Release(factory, resource->m_RigScene);
        resource->m_RigScene = 0;
        if (resource->m_Material)
            wyResource::Release(factory, resource->m_Material);
        resource->m_Material = 0;
    }

    // Fills resource from desc (kept in it, so ReleaseParts frees it on failure).
    static wyResource::Result Acquire(wyResource::HFactory factory, SpineModelDesc* desc, SpineModelResource* resource)
    {
        resource->m_Model = desc;
        void* scene = 0;
        wyResource::Result r = GetResourceOfKind(factory, Text(desc->m_SpineScene), "rigscenec", &scene);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_RigScene = (RigSceneResource*)scene;
        return GetComponentMaterial(factory, MATERIAL_KIND_SPINE, desc->m_Material, &resource->m_Material);
    }

    wyResource::Result ResSpineModelPreload(const wyResource::ResourcePreloadParams& params)
    {
        SpineModelDesc* desc = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, Text(desc->m_SpineScene));
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_SPINE, desc->m_Material));
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSpineModelCreate(const wyResource::ResourceCreateParams& params)
    {
        SpineModelDesc* desc = (SpineModelDesc*)params.m_PreloadData;
        if (!desc)
        {
            wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
            if (r != wyResource::RESULT_OK)
                return r;
        }
        SpineModelResource* resource = new SpineModelResource();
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

    wyResource::Result ResSpineModelDestroy(const wyResource::ResourceDestroyParams& params)
    {
        SpineModelResource* resource = (SpineModelResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        delete resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResSpineModelRecreate(const wyResource::ResourceRecreateParams& params)
    {
        SpineModelDesc* desc = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        // The new parts are taken before the old are let go, so an
        // unchanged scene or material stays loaded across the swap.
        SpineModelResource fresh = SpineModelResource();
        r = Acquire(params.m_Factory, desc, &fresh);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, &fresh);
            return r;
        }
        SpineModelResource* resource = (SpineModelResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        *resource = fresh;
        return wyResource::RESULT_OK;
    }
}
