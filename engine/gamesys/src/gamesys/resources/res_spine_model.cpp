/*
 * Builds spine models from a decoded description plus references to the rig scene and the material
 * it names. Preload decodes the description and hints both paths; Acquire takes over the
 * description and gets the two resources, and ReleaseParts undoes whatever part of that was
 * reached. Create, destroy and recreate run through the PartsKind template, which is given these
 * functions.
 */
#include "gamesys/resources/res_spine_model.h"

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::SpineModelDesc;

    // Also serves a resource that Acquire left half filled, so each pointer is tested, and a part
    // not yet got has to be null. Zeroing them makes a second call do nothing.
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
        // The scene comes back as a void pointer, so asking for the kind "rigscenec" is what
        // justifies the cast below.
        wyResource::Result r = GetResourceOfKind(factory, PathText(desc->m_SpineScene), "rigscenec", &scene);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_RigScene = (RigSceneResource*)scene;
        return GetComponentMaterial(factory, MATERIAL_KIND_SPINE, desc->m_Material, &resource->m_Material);
    }

    wyResource::Result ResSpineModelPreload(const wyResource::ResourcePreloadParams& params)
    {
        SpineModelDesc* desc = 0;
        wyResource::Result r = DecodeResourceFile(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, PathText(desc->m_SpineScene));
        // Takes the same kind and material name as Acquire does, so that the hint matches what
        // create will get.
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_SPINE, desc->m_Material));
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    typedef PartsKind<SpineModelDesc, SpineModelResource> SpineModelParts;

    wyResource::Result ResSpineModelCreate(const wyResource::ResourceCreateParams& params)
    {
        return SpineModelParts::Create<Acquire, ReleaseParts>(params);
    }

    wyResource::Result ResSpineModelDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return SpineModelParts::Destroy<ReleaseParts>(params);
    }

    wyResource::Result ResSpineModelRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return SpineModelParts::Recreate<Acquire, ReleaseParts>(params);
    }
}
