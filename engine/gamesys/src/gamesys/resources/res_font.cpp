// The font map kind (see res_font.h).
#include "gamesys/resources/res_font.h"

#include <render/font.wbx.h>
#include <render/font_map.h>
#include <render/render.h>
#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>

#include "gamesys/resources/res_textureset.h"

namespace wyGameSystem
{
    // The caller owns the returned message. A failure is logged here with the file name, so
    // callers only pass on the result code; a null name is replaced because printing null with %s
    // is undefined.
    static wyRenderWBX::FontMap* DecodeFontMap(const void* buffer, uint32 size, const char* name)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, wyRenderWBX::FontMap::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
        {
            wyLogError("The file %s could not be read.", name ? name : "");
            return 0;
        }
        return (wyRenderWBX::FontMap*)message;
    }

    // Builds the font map from message (freed here whatever happens): a new
    // one into *out, or the contents of existing replaced in place. On
    // failure existing and its material stay as they were.
    static wyResource::Result Acquire(wyResource::HFactory factory, wyRender::RenderContext* render_context,
                                      wyRenderWBX::FontMap* message, wyRender::FontMap* existing,
                                      wyRender::FontMap** out)
    {
        // The material is got first, while the message that holds its path is still alive. From
        // here each failure exit must release this reference.
        void* material = 0;
        // Stored as a material: a path of another kind is refused.
        wyResource::Result r = GetResourceOfKind(factory, message->m_Material, "materialc", &material);
        if (r != wyResource::RESULT_OK)
        {
            wyWBX::FreeMessage(message);
            return r;
        }
        // The glyph data copy passes to the font map, or is freed by the
        // renderer when it refuses the font.
        wyRender::FontMapParams params;
        // The message can be freed before the result is tested, since params does not need it any
        // longer; one call then covers both success and failure.
        bool filled = wyRender::GetFontMapParams(message, &params);
        wyWBX::FreeMessage(message);
        if (!filled)
        {
            wyResource::Release(factory, material);
            return wyResource::RESULT_OUT_OF_MEMORY;
        }
        wyRender::FontMap* font_map = existing;
        if (existing)
        {
            // A refused font returns before the old material is touched, so only the new reference
            // has to be given back.
            if (!wyRender::SetFontMap(existing, params))
            {
                wyResource::Release(factory, material);
                return wyResource::RESULT_FORMAT_ERROR;
            }
            // The old material must be read before SetFontMapMaterial below overwrites it, or its
            // reference would be lost. The new one is already held, so a reload with the same
            // material moves its count from, say, 1 to 2 and back to 1 without unloading it.
            wyRender::Material* old = wyRender::GetFontMapMaterial(existing);
            if (old)
                wyResource::Release(factory, old);
        }
        else
        {
            font_map = wyRender::NewFontMap(wyRender::GetGraphicsContext(render_context), params);
            if (!font_map)
            {
                wyResource::Release(factory, material);
                return wyResource::RESULT_FORMAT_ERROR;
            }
        }
        // The reference got at the top passes to the font map here, for both new and reloaded
        // ones; ResFontMapDestroy or a later reload releases it.
        wyRender::SetFontMapMaterial(font_map, (wyRender::Material*)material);
        *out = font_map;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResFontMapPreload(const wyResource::ResourcePreloadParams& params)
    {
        wyRenderWBX::FontMap* message = DecodeFontMap(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!message)
            return wyResource::RESULT_FORMAT_ERROR;
        // The path is read from the message before create takes the message over and Acquire frees
        // it.
        wyResource::PreloadHint(params.m_HintInfo, message->m_Material);
        *params.m_PreloadData = message;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResFontMapCreate(const wyResource::ResourceCreateParams& params)
    {
        // A preloaded message is used up here: Acquire frees it on success and on failure, so it
        // must not be used after that call.
        wyRenderWBX::FontMap* message = (wyRenderWBX::FontMap*)params.m_PreloadData;
        if (!message)
            message = DecodeFontMap(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!message)
            return wyResource::RESULT_FORMAT_ERROR;
        wyRender::FontMap* font_map = 0;
        wyResource::Result r =
            Acquire(params.m_Factory, (wyRender::RenderContext*)params.m_Context, message, 0, &font_map);
        // m_Resource is set only on success; after a failure font_map is still null and there is
        // nothing to clean up.
        if (r == wyResource::RESULT_OK)
            params.m_Resource->m_Resource = font_map;
        return r;
    }

    wyResource::Result ResFontMapDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyRender::FontMap* font_map = (wyRender::FontMap*)params.m_Resource->m_Resource;
        // The font map is the only record of its material, so the pointer has to be fetched before
        // DeleteFontMap.
        wyRender::Material* material = wyRender::GetFontMapMaterial(font_map);
        if (material)
            wyResource::Release(params.m_Factory, material);
        wyRender::DeleteFontMap(font_map);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResFontMapRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyRenderWBX::FontMap* message = DecodeFontMap(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!message)
            return wyResource::RESULT_FORMAT_ERROR;
        wyRender::FontMap* font_map = (wyRender::FontMap*)params.m_Resource->m_Resource;
        // Passing the existing font map selects the in-place path. Acquire writes the same pointer
        // back to the local variable, so m_Resource needs no update.
        return Acquire(params.m_Factory, (wyRender::RenderContext*)params.m_Context, message, font_map, &font_map);
    }
}
