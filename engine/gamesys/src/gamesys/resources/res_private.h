// The resource kinds of the game systems that the registration table names:
// shader programs, materials, render prototypes and the small kinds that
// wrap objects of other libraries; and what every kind uses to get the
// resources its files name (of the right kind, and a component's material
// with its kind's built-in one when the file names none), and the create,
// destroy and recreate of the kinds whose record holds its file and the
// parts the file names.
#ifndef WY_GAMESYS_RES_PRIVATE_H
#define WY_GAMESYS_RES_PRIVATE_H

#include <graphics/graphics.h>
#include <resource/resource.h>
#include <wbx/wbx_codec.h>

namespace wyRender
{
    struct Material;
}

namespace wyGameSystem
{
    // The kinds of component that draw with a material their file names.
    enum MaterialKind
    {
        MATERIAL_KIND_SPRITE,
        MATERIAL_KIND_GUI,
        MATERIAL_KIND_TILE_MAP,
        MATERIAL_KIND_PARTICLE_FX,
        MATERIAL_KIND_MODEL,
        MATERIAL_KIND_SPINE,
        MATERIAL_KIND_LABEL,
        MATERIAL_KIND_COUNT,
    };

    // The material path a component file of kind means by named. A file that
    // names no material (empty, or the schema default, which names the
    // source file of a built-in material that no content source holds)
    // means the built-in compiled material of its kind; the source name of
    // another kind's built-in means that one's compiled material; any other
    // path is the file's own. The result is named or a static text.
    const char* ComponentMaterialPath(MaterialKind kind, const char* named);

    // Gets the material a component file of kind names (ComponentMaterialPath),
    // as GetResourceOfKind does.
    wyResource::Result GetComponentMaterial(wyResource::HFactory factory, MaterialKind kind, const char* named,
                                            wyRender::Material** out);

    // Gets the resource at path and checks that it is of the kind of
    // extension: content names its dependencies by path, and a path of
    // another kind must not be used as this one. A mismatch is released,
    // logged and RESULT_FORMAT_ERROR; other failures are the factory's.
    wyResource::Result GetResourceOfKind(wyResource::HFactory factory, const char* path, const char* extension,
                                         void** out);

    // A path a file leaves out reads as "".
    inline const char* PathText(const char* text) { return text ? text : ""; }

    // Decodes a file of message Desc; RESULT_FORMAT_ERROR when it does not.
    template <typename Desc>
    wyResource::Result DecodeResourceFile(const void* buffer, uint32 size, Desc** out)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, Desc::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        *out = (Desc*)message;
        return wyResource::RESULT_OK;
    }

    // A kind whose record (Resource) holds its decoded file (Desc) and a
    // reference to each part the file names, e.g. a material and a texture
    // set. Acquire fills a value-initialised record from the file, keeping
    // the file in it first, so that ReleaseParts (which gives back whatever
    // a record holds, whole or half-filled, and empties it) frees it on
    // failure. Create takes the preloaded file when there is one.
    template <typename Desc, typename Resource>
    struct PartsKind
    {
        typedef wyResource::Result (*AcquireFn)(wyResource::HFactory factory, Desc* desc, Resource* resource);
        typedef void (*ReleasePartsFn)(wyResource::HFactory factory, Resource* resource);

        template <AcquireFn Acquire, ReleasePartsFn ReleaseParts>
        static wyResource::Result Create(const wyResource::ResourceCreateParams& params)
        {
            Desc* desc = (Desc*)params.m_PreloadData;
            if (!desc)
            {
                wyResource::Result r = DecodeResourceFile(params.m_Buffer, params.m_BufferSize, &desc);
                if (r != wyResource::RESULT_OK)
                    return r;
            }
            Resource* resource = new Resource();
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

        template <ReleasePartsFn ReleaseParts>
        static wyResource::Result Destroy(const wyResource::ResourceDestroyParams& params)
        {
            Resource* resource = (Resource*)params.m_Resource->m_Resource;
            ReleaseParts(params.m_Factory, resource);
            delete resource;
            return wyResource::RESULT_OK;
        }

        // The new parts are taken before the old are let go: unchanged ones
        // stay loaded, and a failure changes nothing. Components hold the
        // record: its parts change, its address stays.
        template <AcquireFn Acquire, ReleasePartsFn ReleaseParts>
        static wyResource::Result Recreate(const wyResource::ResourceRecreateParams& params)
        {
            Desc* desc = 0;
            wyResource::Result r = DecodeResourceFile(params.m_Buffer, params.m_BufferSize, &desc);
            if (r != wyResource::RESULT_OK)
                return r;
            Resource fresh = Resource();
            r = Acquire(params.m_Factory, desc, &fresh);
            if (r != wyResource::RESULT_OK)
            {
                ReleaseParts(params.m_Factory, &fresh);
                return r;
            }
            Resource* resource = (Resource*)params.m_Resource->m_Resource;
            ReleaseParts(params.m_Factory, resource);
            *resource = fresh;
            return wyResource::RESULT_OK;
        }
    };

    // "vpc" and "fpc": GLSL source, compiled into a device program; a reload
    // recompiles in place so the handle stays. Context: the graphics context.
    wyResource::Result ResVertexProgramCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResVertexProgramDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResVertexProgramRecreate(const wyResource::ResourceRecreateParams& params);
    wyResource::Result ResFragmentProgramCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResFragmentProgramDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResFragmentProgramRecreate(const wyResource::ResourceRecreateParams& params);

    // "materialc": a material_desc linked into a wyRender::Material that
    // holds one reference to each of its two programs. Context: the render
    // context.
    wyResource::Result ResMaterialCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResMaterialDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResMaterialRecreate(const wyResource::ResourceRecreateParams& params);

    // Graphics values of a sampler's wrap and filters; values beyond the
    // tables (which no valid file has) clamp to the last entry.
    wyGraphics::TextureWrap MaterialWrap(int32_t value);
    wyGraphics::TextureFilter MaterialMinFilter(int32_t value);
    wyGraphics::TextureFilter MaterialMagFilter(int32_t value);

    // "renderc": a render prototype (RenderScriptPrototype). Context: the
    // render context.
    wyResource::Result ResRenderPrototypeCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResRenderPrototypeDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResRenderPrototypeRecreate(const wyResource::ResourceRecreateParams& params);

    // "render_scriptc": a wyRender::RenderScript. Context: the render context.
    wyResource::Result ResRenderScriptCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResRenderScriptDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResRenderScriptRecreate(const wyResource::ResourceRecreateParams& params);

    // "input_bindingc": a wyInput::Binding. Context: the input context.
    wyResource::Result ResInputBindingCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResInputBindingDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResInputBindingRecreate(const wyResource::ResourceRecreateParams& params);

    // "gamepadsc": the decoded gamepad_maps message itself; no reload.
    wyResource::Result ResGamepadMapsCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResGamepadMapsDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResGamepadMapsRecreate(const wyResource::ResourceRecreateParams& params);

    // "display_profilesc": a wyRender::DisplayProfiles set named by the hash
    // of the resource name. Context: the render context.
    wyResource::Result ResDisplayProfilesCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResDisplayProfilesDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResDisplayProfilesRecreate(const wyResource::ResourceRecreateParams& params);

    // "emitterc": deprecated; a warning and a placeholder object.
    wyResource::Result ResEmitterCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResEmitterDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResEmitterRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
