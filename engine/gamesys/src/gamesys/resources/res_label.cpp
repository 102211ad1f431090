/*
 * Loads label resources by supplying the two label-specific steps, taking the parts and giving
 * them back, to the shared PartsKind template. Preload decodes the description, hints its material
 * and font, and passes it on as preload data. Create, destroy and recreate hand Acquire and
 * ReleaseParts to the template, so what a label holds is decided in those two functions, and a new
 * part has to be added to both.
 */
#include "gamesys/resources/res_label.h"

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::LabelDesc;

    // Each part is tested for null because Acquire may have stopped early. The record is reset at
    // the end, so a repeated call releases nothing twice.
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
        // The same PathText call feeds the preload hint, so both name the same font.
        r = GetResourceOfKind(factory, PathText(desc->m_Font), "fontc", &font);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_FontMap = (wyRender::FontMap*)font;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResLabelPreload(const wyResource::ResourcePreloadParams& params)
    {
        LabelDesc* desc = 0;
        wyResource::Result r = DecodeResourceFile(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_LABEL, desc->m_Material));
        wyResource::PreloadHint(params.m_HintInfo, PathText(desc->m_Font));
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    typedef PartsKind<LabelDesc, LabelResource> LabelParts;

    wyResource::Result ResLabelCreate(const wyResource::ResourceCreateParams& params)
    {
        return LabelParts::Create<Acquire, ReleaseParts>(params);
    }

    wyResource::Result ResLabelDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return LabelParts::Destroy<ReleaseParts>(params);
    }

    wyResource::Result ResLabelRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return LabelParts::Recreate<Acquire, ReleaseParts>(params);
    }
}
