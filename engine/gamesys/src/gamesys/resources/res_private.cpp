/*
 * Turns a path from a content file into a loaded resource of the expected kind. A component's
 * material path first goes through ComponentMaterialPath, which swaps an empty or built-in source
 * name for a compiled built-in; GetComponentMaterial passes the result to GetResourceOfKind, which
 * gets the resource and checks its type. On success the caller holds one reference and has to
 * release it; on failure it holds none and out is not written.
 */
#include "gamesys/resources/res_private.h"

#include <string.h>

#include <wylib/log.h>
#include <wylib/wyassert.h>

namespace wyGameSystem
{
    // Per kind, the source name its schema gives as default material and
    // that material's compiled form in the built-in archive, which every
    // content source serves.
    struct BuiltinMaterial
    {
        const char* m_Source;
        const char* m_Compiled;
    };

    // Indexed by MaterialKind, so the rows must stand in the enum's order; a row out of place
    // would give a kind the default of another.
    static const BuiltinMaterial BUILTIN_MATERIALS[MATERIAL_KIND_COUNT] = {
        {"/builtins/materials/sprite.material", "/builtins/materials/sprite.materialc"},
        {"/builtins/materials/gui.material", "/builtins/materials/gui.materialc"},
        {"/builtins/materials/tile_map.material", "/builtins/materials/tile_map.materialc"},
        {"/builtins/materials/particlefx.material", "/builtins/materials/particlefx.materialc"},
        {"/builtins/materials/model.material", "/builtins/materials/model.materialc"},
        {"/builtins/materials/spine.material", "/builtins/materials/spine.materialc"},
        {"/builtins/fonts/label.material", "/builtins/fonts/label.materialc"},
    };

    const char* ComponentMaterialPath(MaterialKind kind, const char* named)
    {
        WY_ASSERT(kind >= 0 && kind < MATERIAL_KIND_COUNT);
        if (!named || !named[0])
            return BUILTIN_MATERIALS[kind].m_Compiled;
        // Searches every row and not just the one of kind: a model file that names the sprite
        // source gets sprite.materialc, not model.materialc.
        for (const BuiltinMaterial& builtin : BUILTIN_MATERIALS)
        {
            if (strcmp(named, builtin.m_Source) == 0)
                return builtin.m_Compiled;
        }
        return named;
    }

    wyResource::Result GetComponentMaterial(wyResource::HFactory factory, MaterialKind kind, const char* named,
                                            wyRender::Material** out)
    {
        void* material = 0;
        wyResource::Result r =
            GetResourceOfKind(factory, ComponentMaterialPath(kind, named), "materialc", &material);
        if (r == wyResource::RESULT_OK)
            *out = (wyRender::Material*)material;
        return r;
    }

    wyResource::Result GetResourceOfKind(wyResource::HFactory factory, const char* path, const char* extension,
                                         void** out)
    {
        void* resource = 0;
        wyResource::Result r = wyResource::Get(factory, path, &resource);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::ResourceType type = 0, expected = 0;
        // The tests stop at the first failure, so the types are compared only when both lookups
        // succeeded. An extension the factory cannot resolve counts as a mismatch.
        if (wyResource::GetType(factory, resource, &type) != wyResource::RESULT_OK ||
            wyResource::GetTypeFromExtension(factory, extension, &expected) != wyResource::RESULT_OK || type != expected)
        {
            wyLogError("%s is not a %s resource.", path, extension);
            // The caller never sees this reference, so it is given back here.
            wyResource::Release(factory, resource);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        *out = resource;
        return wyResource::RESULT_OK;
    }
}
