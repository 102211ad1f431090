#include "gamesys/resources/res_model.h"

#include <string.h>

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyModelWBX::Model;

    static const char* Text(const char* text) { return text ? text : ""; }

    static uint32 TextureCount(const Model* model)
    {
        return model->m_Textures.m_ArrayCount < MAX_MODEL_TEXTURES ? model->m_Textures.m_ArrayCount
                                                                     : MAX_MODEL_TEXTURES;
    }

    static wyResource::Result Decode(const void* buffer, uint32 size, Model** out)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, Model::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        *out = (Model*)message;
        return wyResource::RESULT_OK;
    }

    static void ReleaseParts(wyResource::HFactory factory, ModelResource* resource)
    {
        if (resource->m_Model)
            wyWBX::FreeMessage(resource->m_Model);
        if (resource->m_RigScene)
            wyResource::Release(factory, resource->m_RigScene);
        if (resource->m_Material)
            wyResource::Release(factory, resource->m_Material);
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
        wyResource::Result r = GetResourceOfKind(factory, Text(model->m_RigScene), "rigscenec", &scene);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_RigScene = (RigSceneResource*)scene;
        r = GetComponentMaterial(factory, MATERIAL_KIND_MODEL, model->m_Material, &resource->m_Material);
        if (r != wyResource::RESULT_OK)
            return r;
        // Every texture is tried, so that one load reports every missing file.
        const uint32 count = TextureCount(model);
        wyResource::Result first = wyResource::RESULT_OK;
        for (uint32 i = 0; i < count; ++i)
        {
            void* texture = 0;
            wyResource::Result t = GetResourceOfKind(factory, Text(model->m_Textures[i]), "texturec", &texture);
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
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &model);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_MODEL, model->m_Material));
        for (uint32 i = 0; i < TextureCount(model); ++i)
            wyResource::PreloadHint(params.m_HintInfo, Text(model->m_Textures[i]));
        wyResource::PreloadHint(params.m_HintInfo, Text(model->m_RigScene));
        *params.m_PreloadData = model;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResModelCreate(const wyResource::ResourceCreateParams& params)
    {
        Model* model = (Model*)params.m_PreloadData;
        if (!model)
        {
            wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &model);
            if (r != wyResource::RESULT_OK)
                return r;
        }
        ModelResource* resource = new ModelResource();
        memset(resource, 0, sizeof(*resource));
        wyResource::Result r = Acquire(params.m_Factory, model, resource);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResModelDestroy(const wyResource::ResourceDestroyParams& params)
    {
        ModelResource* resource = (ModelResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        delete resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResModelRecreate(const wyResource::ResourceRecreateParams& params)
    {
        Model* model = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &model);
        if (r != wyResource::RESULT_OK)
            return r;
        // The new parts are taken before the old are let go: unchanged ones
        // stay loaded, and a failure changes nothing.
        ModelResource fresh;
        memset(&fresh, 0, sizeof(fresh));
        r = Acquire(params.m_Factory, model, &fresh);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, &fresh);
            return r;
        }
        ModelResource* resource = (ModelResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        *resource = fresh;
        return wyResource::RESULT_OK;
    }
}
