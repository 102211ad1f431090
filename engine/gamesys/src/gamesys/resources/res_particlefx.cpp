/*
 * Builds a particle prototype from a file's bytes and gives each emitter the tile source and
 * material its paths name. Create and Recreate share one route: Load makes the prototype, Acquire
 * gets the parts emitter by emitter, and ReleaseParts undoes as much of that as was done. The
 * references are kept in the emitters themselves, so they have to be read out before the prototype
 * is deleted or reloaded. Recreate does its loading on a temporary prototype and then moves the
 * parts across.
 */
#include "gamesys/resources/res_particlefx.h"

#include <stdlib.h>

#include <particle/particle.h>
#include <wylib/log.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    // Gives back every emitter's material and tile source (the ones set).
    static void ReleaseParts(wyResource::HFactory factory, wyParticle::Prototype* prototype)
    {
        const uint32 count = wyParticle::GetEmitterCount(prototype);
        for (uint32 i = 0; i < count; ++i)
        {
            if (void* tile_source = wyParticle::GetTileSource(prototype, i))
                wyResource::Release(factory, tile_source);
            if (void* material = wyParticle::GetMaterial(prototype, i))
                wyResource::Release(factory, material);
            // Cleared so that a later ReleaseParts on the same prototype finds nulls and releases
            // nothing twice.
            wyParticle::SetTileSource(prototype, i, 0);
            wyParticle::SetMaterial(prototype, i, 0);
        }
    }

    // Gets every emitter's tile source and material; on failure what was got
    // stays set, for ReleaseParts.
    static wyResource::Result Acquire(wyResource::HFactory factory, wyParticle::Prototype* prototype, const char* name)
    {
        // Create passes on what Load gave without testing it, so a prototype that could not be
        // built is caught here.
        if (!prototype)
        {
            wyLogWarning("Particle fx could not be loaded: %s.", name);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        const uint32 count = wyParticle::GetEmitterCount(prototype);
        for (uint32 i = 0; i < count; ++i)
        {
            const char* path = wyParticle::GetTileSourcePath(prototype, i);
            void* tile_source = 0;
            wyResource::Result r = GetResourceOfKind(factory, path, "texturesetc", &tile_source);
            if (r != wyResource::RESULT_OK)
            {
                wyLogError("Could not load texture \"%s\" for particle fx \"%s\".", path, name);
                return r;
            }
            // Stored before the material is tried, so that ReleaseParts finds it if that fails.
            // With the material of emitter 1 missing, both parts of emitter 0 and the tile source
            // of emitter 1 are given back.
            wyParticle::SetTileSource(prototype, i, tile_source);
            // An emitter that names no material draws with the built-in one.
            path = wyParticle::GetMaterialPath(prototype, i);
            wyRender::Material* material = 0;
            r = GetComponentMaterial(factory, MATERIAL_KIND_PARTICLE_FX, path, &material);
            if (r != wyResource::RESULT_OK)
            {
                wyLogError("Could not load material \"%s\" for particle fx \"%s\".", path, name);
                return r;
            }
            wyParticle::SetMaterial(prototype, i, material);
        }
        return wyResource::RESULT_OK;
    }

    // A null buffer is replaced by the address of a static byte with size 0, so NewPrototype is
    // handed a valid pointer even when there is no data.
    static wyParticle::Prototype* Load(const void* buffer, uint32 size)
    {
        static const uint8 EMPTY = 0;
        return wyParticle::NewPrototype(buffer ? buffer : &EMPTY, buffer ? size : 0);
    }

    wyResource::Result ResParticleFXCreate(const wyResource::ResourceCreateParams& params)
    {
        wyParticle::Prototype* prototype = Load(params.m_Buffer, params.m_BufferSize);
        wyResource::Result r = Acquire(params.m_Factory, prototype, params.m_Name);
        if (r != wyResource::RESULT_OK)
        {
            // Acquire also fails on a null prototype, and then there is nothing to release or
            // delete.
            if (prototype)
            {
                ReleaseParts(params.m_Factory, prototype);
                wyParticle::DeletePrototype(prototype);
            }
            return r;
        }
        params.m_Resource->m_Resource = prototype;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResParticleFXDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyParticle::Prototype* prototype = (wyParticle::Prototype*)params.m_Resource->m_Resource;
        // Parts go first: ReleaseParts reads them from the emitters, which are gone once the
        // prototype is deleted.
        ReleaseParts(params.m_Factory, prototype);
        wyParticle::DeletePrototype(prototype);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResParticleFXRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyParticle::Prototype* prototype = (wyParticle::Prototype*)params.m_Resource->m_Resource;
        // The new file's parts are got on a prototype of its own first: a
        // file that does not load, or names a part that is missing, leaves
        // the playing prototype and its parts exactly as they were.
        wyParticle::Prototype* fresh = Load(params.m_Buffer, params.m_BufferSize);
        // Tested before Acquire, so the result here is RESULT_INVALID_DATA, where Create gives
        // RESULT_FORMAT_ERROR for the same case.
        if (!fresh)
            return wyResource::RESULT_INVALID_DATA;
        wyResource::Result r = Acquire(params.m_Factory, fresh, params.m_Name);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, fresh);
            wyParticle::DeletePrototype(fresh);
            return r;
        }
        // The old parts' references, kept aside: ReloadPrototype clears the
        // pointers.
        const uint32 old_count = wyParticle::GetEmitterCount(prototype);
        // Two slots per emitter, the tile source at 2 * i and the material at 2 * i + 1: three
        // emitters take six slots, and emitter 2 uses slots 4 and 5. With no emitters the size is
        // still not zero, since malloc(0) may return null.
        void** old_parts = (void**)malloc(sizeof(void*) * 2 * (old_count ? old_count : 1));
        for (uint32 i = 0; i < old_count; ++i)
        {
            old_parts[2 * i] = wyParticle::GetTileSource(prototype, i);
            old_parts[2 * i + 1] = wyParticle::GetMaterial(prototype, i);
        }
        if (!wyParticle::ReloadPrototype(prototype, params.m_Buffer, params.m_BufferSize))
        {
            // Not expected once the same bytes loaded above.
            free(old_parts);
            ReleaseParts(params.m_Factory, fresh);
            wyParticle::DeletePrototype(fresh);
            return wyResource::RESULT_INVALID_DATA;
        }
        // The old references go only now, while fresh already holds the new ones, so a part that
        // both files name keeps a reference throughout and stays loaded. The bound is the old
        // emitter count, which may differ from the new one.
        for (uint32 i = 0; i < 2 * old_count; ++i)
            if (old_parts[i])
                wyResource::Release(params.m_Factory, old_parts[i]);
        free(old_parts);
        // The new parts move from fresh to the playing prototype.
        const uint32 count = wyParticle::GetEmitterCount(prototype);
        // Both prototypes come from the same bytes, so index i is the same emitter in each. The
        // count was read after the reload: an effect that grew from 3 emitters to 5 gets five
        // pairs.
        for (uint32 i = 0; i < count; ++i)
        {
            wyParticle::SetTileSource(prototype, i, wyParticle::GetTileSource(fresh, i));
            wyParticle::SetMaterial(prototype, i, wyParticle::GetMaterial(fresh, i));
            // No reference is added by the move, so fresh must give up its pointers to leave each
            // reference with one owner.
            wyParticle::SetTileSource(fresh, i, 0);
            wyParticle::SetMaterial(fresh, i, 0);
        }
        wyParticle::DeletePrototype(fresh);
        return wyResource::RESULT_OK;
    }
}
