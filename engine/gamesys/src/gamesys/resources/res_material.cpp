// "materialc": a material_desc linked into a wyRender::Material. The
// material owns one reference to each of the two programs it links, and its
// two user values are the name hashes of their paths, so that the reload
// callback can relink it when either program is recompiled.
#include <render/material.wbx.h>
#include <render/render.h>
#include <resource/resource.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using Vectormath::Aos::Vector4;

    // What applying a material file holds until the material takes it over.
    struct MaterialResources
    {
        // Null means not held, which is what ReleaseResources tests. There is no destructor:
        // leaving scope releases nothing, and create relies on that when it hands the programs to
        // the material.
        MaterialResources() : m_Desc(nullptr), m_VertexProgram(nullptr), m_FragmentProgram(nullptr) {}
        wyRenderWBX::MaterialDesc* m_Desc;
        void* m_VertexProgram;
        void* m_FragmentProgram;
    };

    // In this table and the two filter tables, the position is the number stored in the material
    // file, so entries must not be reordered.
    static const wyGraphics::TextureWrap WRAPS[] = {
        wyGraphics::TEXTURE_WRAP_REPEAT,
        wyGraphics::TEXTURE_WRAP_MIRRORED_REPEAT,
        wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE,
    };
    static const wyGraphics::TextureFilter MIN_FILTERS[] = {
        wyGraphics::TEXTURE_FILTER_NEAREST,
        wyGraphics::TEXTURE_FILTER_LINEAR,
        wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST,
        wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR,
        wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST,
        wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR,
    };
    static const wyGraphics::TextureFilter MAG_FILTERS[] = {
        wyGraphics::TEXTURE_FILTER_NEAREST,
        wyGraphics::TEXTURE_FILTER_LINEAR,
    };

    // Clamps instead of failing, so a file with an out-of-range number still loads. With the three
    // wraps, -1 gives REPEAT, 1 gives MIRRORED_REPEAT and 5 gives CLAMP_TO_EDGE. N is deduced from
    // the table, so a longer table needs no change here.
    template <typename T, uint32_t N>
    static T Lookup(const T (&table)[N], int32_t value)
    {
        // Tested before the cast below: as an unsigned number -1 would be huge and would pick the
        // last entry instead of the first.
        if (value < 0)
            return table[0];
        if ((uint32_t)value >= N)
            return table[N - 1];
        return table[value];
    }

    wyGraphics::TextureWrap MaterialWrap(int32_t value) { return Lookup(WRAPS, value); }
    wyGraphics::TextureFilter MaterialMinFilter(int32_t value) { return Lookup(MIN_FILTERS, value); }
    wyGraphics::TextureFilter MaterialMagFilter(int32_t value) { return Lookup(MAG_FILTERS, value); }

    // Used on the failure paths, where any mix of the three may be held. The reset at the end
    // leaves nulls, so the caller's copy has no stale pointers.
    static void ReleaseResources(wyResource::HFactory factory, MaterialResources& r)
    {
        if (r.m_FragmentProgram)
            wyResource::Release(factory, r.m_FragmentProgram);
        if (r.m_VertexProgram)
            wyResource::Release(factory, r.m_VertexProgram);
        if (r.m_Desc)
            wyWBX::FreeMessage(r.m_Desc);
        r = MaterialResources();
    }

    // Decodes and checks the file and gets its two programs; on failure
    // everything fetched is given back.
    static wyResource::Result AcquireResources(wyResource::HFactory factory, const void* buffer, uint32 size,
                                               const char* name, MaterialResources& out)
    {
        // If decoding fails, out is still empty and there is nothing to give back; from the next
        // assignment on, each failure goes through ReleaseResources.
        void* message = nullptr;
        if (wyWBX::LoadMessage(buffer, size, wyRenderWBX::MaterialDesc::m_WBXDescriptor, &message) !=
            wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        out.m_Desc = (wyRenderWBX::MaterialDesc*)message;
        if (!out.m_Desc->m_Name || !out.m_Desc->m_Name[0])
        {
            wyLogError("The material %s has no name.", name ? name : "");
            ReleaseResources(factory, out);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        // Both paths are required, and they are tested before either program is fetched, so a file
        // lacking one costs no load.
        if (!out.m_Desc->m_VertexProgram || !out.m_Desc->m_FragmentProgram)
        {
            ReleaseResources(factory, out);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        // The fragment program is asked for only when the vertex program was got. If it then
        // fails, r holds its result and the vertex program is given back along with the
        // description.
        wyResource::Result r = GetResourceOfKind(factory, out.m_Desc->m_VertexProgram, "vpc", &out.m_VertexProgram);
        if (r == wyResource::RESULT_OK)
            r = GetResourceOfKind(factory, out.m_Desc->m_FragmentProgram, "fpc", &out.m_FragmentProgram);
        if (r != wyResource::RESULT_OK)
            ReleaseResources(factory, out);
        return r;
    }

    // Gives the hash the factory itself uses for a path, the same m_NameHash that MaterialReloaded
    // compares with. A path without a descriptor gives 0.
    static uint64 PathHash(wyResource::HFactory factory, const char* path)
    {
        wyResource::SResourceDescriptor descriptor;
        if (wyResource::GetDescriptor(factory, path, &descriptor) != wyResource::RESULT_OK)
            return 0;
        return descriptor.m_NameHash;
    }

    static void SetConstants(wyRender::Material* material,
                             const wyWBX::RepeatedField<wyRenderWBX::MaterialDesc::Constant>& constants)
    {
        for (uint32 i = 0; i < constants.m_ArrayCount; ++i)
        {
            const wyRenderWBX::MaterialDesc::Constant& c = constants.m_Data[i];
            // A missing name is hashed as an empty string, so no null reaches the hash function;
            // tags, textures and samplers are treated the same way.
            uint64 name_hash = wyHashString64(c.m_Name ? c.m_Name : "");
            wyRender::SetMaterialProgramConstantType(material, name_hash, c.m_Type);
            wyRender::SetMaterialProgramConstant(material, name_hash,
                                                 Vector4(c.m_Value.m_X, c.m_Value.m_Y, c.m_Value.m_Z, c.m_Value.m_W));
        }
    }

    // Tags, constants and samplers from the file (the material's tags are empty).
    static void Configure(wyRender::Material* material, const wyRenderWBX::MaterialDesc* desc)
    {
        for (uint32 i = 0; i < desc->m_Tags.m_ArrayCount; ++i)
            wyRender::AddMaterialTag(material, wyHashString64(desc->m_Tags.m_Data[i] ? desc->m_Tags.m_Data[i] : ""));
        // Vertex entries come last, so a name in both lists ends with the vertex value.
        SetConstants(material, desc->m_FragmentConstants);
        // For example, if "tint" is in both lists, the fragment value is set by the call above and
        // then replaced by this one.
        SetConstants(material, desc->m_VertexConstants);
        // Filters 0 leave the texture's own filtering alone when applied.
        for (uint32 k = 0; k < desc->m_Textures.m_ArrayCount; ++k)
            wyRender::SetMaterialSampler(material, wyHashString64(desc->m_Textures.m_Data[k] ? desc->m_Textures.m_Data[k] : ""),
                                         (int16_t)k, wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE,
                                         wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE, (wyGraphics::TextureFilter)0,
                                         (wyGraphics::TextureFilter)0);
        // The index starts again at 0, so sampler k is set with the same index as texture k, after
        // it. With two textures and three samplers, indices 0 and 1 are set twice and index 2
        // once. Unlike the textures above, samplers bring their own wraps and filters, clamped by
        // the lookup tables.
        for (uint32 k = 0; k < desc->m_Samplers.m_ArrayCount; ++k)
        {
            const wyRenderWBX::MaterialDesc::Sampler& s = desc->m_Samplers.m_Data[k];
            wyRender::SetMaterialSampler(material, wyHashString64(s.m_Name ? s.m_Name : ""), (int16_t)k,
                                         MaterialWrap(s.m_WrapU), MaterialWrap(s.m_WrapV),
                                         MaterialMinFilter(s.m_FilterMin), MaterialMagFilter(s.m_FilterMag));
        }
    }

    // Each material registers this function with itself as user data, so one reload can reach many
    // materials. The two user values pick out those built from the reloaded program; the others
    // return at once.
    static void MaterialReloaded(const wyResource::ResourceReloadedParams& params)
    {
        wyRender::Material* material = (wyRender::Material*)params.m_UserData;
        uint64 name_hash = params.m_Resource->m_NameHash;
        if (name_hash != wyRender::GetMaterialUserData1(material) && name_hash != wyRender::GetMaterialUserData2(material))
            return;
        // A material whose programs never linked has nothing to relink.
        wyGraphics::HProgram program = wyRender::GetMaterialProgram(material);
        if (!program)
            return;
        wyRender::RenderContext* render_context = wyRender::GetMaterialRenderContext(material);
        // The existing program handle is relinked, so the material does not need a new one. The
        // graphics context is reached through the render context the material was made with.
        wyGraphics::ReloadProgram(wyRender::GetGraphicsContext(render_context), program);
    }

    // Acquires everything first and makes the material last, so a bad file fails before any
    // material exists. The context of this kind is the render context.
    wyResource::Result ResMaterialCreate(const wyResource::ResourceCreateParams& params)
    {
        wyRender::RenderContext* render_context = (wyRender::RenderContext*)params.m_Context;
        MaterialResources resources;
        wyResource::Result r =
            AcquireResources(params.m_Factory, params.m_Buffer, params.m_BufferSize, params.m_Name, resources);
        if (r != wyResource::RESULT_OK)
            return r;
        wyRender::Material* material = wyRender::NewMaterial(
            render_context, (wyGraphics::HVertexProgram)(uintptr_t)resources.m_VertexProgram,
            (wyGraphics::HFragmentProgram)(uintptr_t)resources.m_FragmentProgram);
        // Stored now because MaterialReloaded knows a changed program by its name hash alone. The
        // paths belong to the description, so this must come before it is freed.
        wyRender::SetMaterialUserData1(material, PathHash(params.m_Factory, resources.m_Desc->m_VertexProgram));
        wyRender::SetMaterialUserData2(material, PathHash(params.m_Factory, resources.m_Desc->m_FragmentProgram));
        Configure(material, resources.m_Desc);
        // Just the description is freed. Calling ReleaseResources here would also drop the two
        // program references that the material has taken over.
        wyWBX::FreeMessage(resources.m_Desc);
        // The material now owns the two program references.
        params.m_Resource->m_Resource = material;
        // Registered last, when the user values the callback reads are in place.
        // ResMaterialDestroy must unregister the same function and material pair.
        wyResource::RegisterResourceReloadedCallback(params.m_Factory, MaterialReloaded, material);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResMaterialDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyRender::Material* material = (wyRender::Material*)params.m_Resource->m_Resource;
        // Unregistered first, so that no later program reload can call back with a deleted
        // material.
        wyResource::UnregisterResourceReloadedCallback(params.m_Factory, MaterialReloaded, material);
        // The program handles are the resource pointers got at creation, cast back. They are read
        // from the material, so both releases come before DeleteMaterial.
        wyResource::Release(params.m_Factory, (void*)(uintptr_t)wyRender::GetMaterialFragmentProgram(material));
        wyResource::Release(params.m_Factory, (void*)(uintptr_t)wyRender::GetMaterialVertexProgram(material));
        wyRender::DeleteMaterial((wyRender::RenderContext*)params.m_Context, material);
        return wyResource::RESULT_OK;
    }

    // Applies the new file to the existing Material object, so whoever holds its pointer keeps it.
    // A file that fails in AcquireResources returns before the material is changed.
    wyResource::Result ResMaterialRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyRender::Material* material = (wyRender::Material*)params.m_Resource->m_Resource;
        MaterialResources resources;
        wyResource::Result r =
            AcquireResources(params.m_Factory, params.m_Buffer, params.m_BufferSize, params.m_Name, resources);
        if (r != wyResource::RESULT_OK)
            return r;
        // The material stays linked to the programs it was made with, so it
        // keeps their references (and the user values naming them) and gives
        // back the ones the new file took: releasing the old ones instead
        // could delete shaders the linked program still uses. For a file
        // naming the same programs both ways come to the same.
        if (resources.m_VertexProgram != (void*)(uintptr_t)wyRender::GetMaterialVertexProgram(material) ||
            resources.m_FragmentProgram != (void*)(uintptr_t)wyRender::GetMaterialFragmentProgram(material))
            wyLogWarning("The reloaded material %s names other programs; it keeps the programs it was loaded with.",
                         params.m_Name ? params.m_Name : "");
        // AcquireResources took one new reference to each program. With the same programs named,
        // each count goes up by one and back down here, leaving the material's own reference.
        wyResource::Release(params.m_Factory, resources.m_FragmentProgram);
        wyResource::Release(params.m_Factory, resources.m_VertexProgram);
        // Configure adds tags to those already there, so without this the tags of the old file
        // would stay beside the new ones.
        wyRender::ClearMaterialTags(material);
        Configure(material, resources.m_Desc);
        // The last piece still held by resources; its programs were given back above, so
        // ReleaseResources must not be called on it as well.
        wyWBX::FreeMessage(resources.m_Desc);
        return wyResource::RESULT_OK;
    }
}
