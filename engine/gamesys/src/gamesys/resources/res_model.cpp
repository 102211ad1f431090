/*
 * Turns a decoded model file into a record that holds the file and a reference to each resource it
 * names. Preload decodes the file and hints its dependencies, and the message then travels as
 * preload data to Create, where Acquire fills the record from it. Create, Destroy and Recreate run
 * through the PartsKind templates, with Acquire and ReleaseParts as the steps specific to models.
 * ReleaseParts copes with a half-filled record, so Acquire can return at the first missing scene
 * or material without cleaning up.
 */
#include "gamesys/resources/res_model.h"

#include <string.h>

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyModelWBX::Model;

    // Both the hint loop and the fetch loop take their bound from here, so neither runs past
    // m_Textures: a file with 40 textures gives 32, one with 5 gives 5.
    static uint32 TextureCount(const Model* model)
    {
        return model->m_Textures.m_ArrayCount < MAX_MODEL_TEXTURES ? model->m_Textures.m_ArrayCount
                                                                     : MAX_MODEL_TEXTURES;
    }

    static void ReleaseParts(wyResource::HFactory factory, ModelResource* resource)
    {
        if (resource->m_Model)
            wyWBX::FreeMessage(resource->m_Model);
        if (resource->m_RigScene)
            wyResource::Release(factory, resource->m_RigScene);
        if (resource->m_Material)
            wyResource::Release(factory, resource->m_Material);
        // The null test covers gaps: with textures 0 and 2 loaded and 1 missing, slots 0 and 2 are
        // released and slot 1 is skipped.
        for (uint32 i = 0; i < MAX_MODEL_TEXTURES; ++i)
            if (resource->m_Textures[i])
                wyResource::Release(factory, resource->m_Textures[i]);
        memset(resource, 0, sizeof(*resource));
    }

    // Fills resource from model (kept in it, so ReleaseParts frees it on failure).
    static wyResource::Result Acquire(wyResource::HFactory factory, Model* model, ModelResource* resource)
    {
        resource->m_Model = model;
        void* scene = 0;
        wyResource::Result r = GetResourceOfKind(factory, PathText(model->m_RigScene), "rigscenec", &scene);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_RigScene = (RigSceneResource*)scene;
        r = GetComponentMaterial(factory, MATERIAL_KIND_MODEL, model->m_Material, &resource->m_Material);
        if (r != wyResource::RESULT_OK)
            return r;
        // Every texture is tried, so that one load reports every missing file.
        const uint32 count = TextureCount(model);
        // Keeps the earliest failure only. If textures 1 and 3 fail, the result is that of 1,
        // while 0 and 2 stay in their slots until ReleaseParts.
        wyResource::Result first = wyResource::RESULT_OK;
        for (uint32 i = 0; i < count; ++i)
        {
            void* texture = 0;
            wyResource::Result t = GetResourceOfKind(factory, PathText(model->m_Textures[i]), "texturec", &texture);
            if (t == wyResource::RESULT_OK)
                resource->m_Textures[i] = (wyGraphics::Texture*)texture;
            else if (first == wyResource::RESULT_OK)
                first = t;
        }
        resource->m_TextureCount = count;
        return first;
    }

    wyResource::Result ResModelPreload(const wyResource::ResourcePreloadParams& params)
    {
        Model* model = 0;
        wyResource::Result r = DecodeResourceFile(params.m_Buffer, params.m_BufferSize, &model);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_MODEL, model->m_Material));
        for (uint32 i = 0; i < TextureCount(model); ++i)
            wyResource::PreloadHint(params.m_HintInfo, PathText(model->m_Textures[i]));
        wyResource::PreloadHint(params.m_HintInfo, PathText(model->m_RigScene));
        *params.m_PreloadData = model;
        // The message is not freed here: Create takes it over and its record then owns it.
        return wyResource::RESULT_OK;
    }

    typedef PartsKind<Model, ModelResource> ModelParts;

    wyResource::Result ResModelCreate(const wyResource::ResourceCreateParams& params)
    {
        return ModelParts::Create<Acquire, ReleaseParts>(params);
    }

    wyResource::Result ResModelDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return ModelParts::Destroy<ReleaseParts>(params);
    }

    wyResource::Result ResModelRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return ModelParts::Recreate<Acquire, ReleaseParts>(params);
    }
}
