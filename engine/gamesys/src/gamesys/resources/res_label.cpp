#include "gamesys/resources/res_label.h"

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::LabelDesc;

    static const char* Text(const char* text) { return text ? text : ""; }

    static wyResource::Result Decode(const void* buffer, uint32 size, LabelDesc** out)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, LabelDesc::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        *out = (LabelDesc*)message;
        return wyResource::RESULT_OK;
    }

    static void ReleaseParts(wyResource::HFactory factory, LabelResource* resource)
    {
        if (resource->m_LabelDesc)
            wyWBX::FreeMessage(resource->m_LabelDesc);
        if (resource->m_Material)
            wyResource::Release(factory, resource->m_Material);
        if (resource->m_FontMap)
            wyResource::Release(factory, resource->m_FontMap);
        *resource = LabelResource();
    }

    // Fills resource from desc (kept in it, so ReleaseParts frees it on failure).
    static wyResource::Result Acquire(wyResource::HFactory factory, LabelDesc* desc, LabelResource* resource)
    {
        resource->m_LabelDesc = desc;
        wyResource::Result r = GetComponentMaterial(factory, MATERIAL_KIND_LABEL, desc->m_Material, &resource->m_Material);
        if (r != wyResource::RESULT_OK)
            return r;
        void* font = 0;
        r = GetResourceOfKind(factory, Text(desc->m_Font), "fontc", &font);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_FontMap = (wyRender::FontMap*)font;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResLabelPreload(const wyResource::ResourcePreloadParams& params)
    {
        LabelDesc* desc = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_LABEL, desc->m_Material));
        wyResource::PreloadHint(params.m_HintInfo, Text(desc->m_Font));
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResLabelCreate(const wyResource::ResourceCreateParams& params)
    {
        LabelDesc* desc = (LabelDesc*)params.m_PreloadData;
        if (!desc)
        {
            wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
            if (r != wyResource::RESULT_OK)
                return r;
        }
        LabelResource* resource = new LabelResource();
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

    wyResource::Result ResLabelDestroy(const wyResource::ResourceDestroyParams& params)
    {
        LabelResource* resource = (LabelResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        delete resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResLabelRecreate(const wyResource::ResourceRecreateParams& params)
    {
        LabelDesc* desc = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        LabelResource fresh = LabelResource();
        r = Acquire(params.m_Factory, desc, &fresh);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, &fresh);
            return r;
        }
        // Components hold the record: its parts change, its address stays.
        LabelResource* resource = (LabelResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        *resource = fresh;
        return wyResource::RESULT_OK;
    }
}
