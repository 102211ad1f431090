// Prototypes: loading a particle_fx message and sampling its Hermite curves
// into 64-segment tables.
#include <stdlib.h>
#include <string.h>

#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "particle/particle_private.h"

namespace wyParticle
{
    namespace
    {
        // An entry without points leaves the table untouched, so both loops in LoadEmitter clear
        // the Property before calling this. Otherwise an empty entry that follows a filled one
        // with the same key would keep the old curve.
        void SampleInto(const wyWBX::RepeatedField<wyParticleWBX::SplinePoint>& points, Property* property)
        {
            if (points.m_ArrayCount == 0)
                return; // the table stays all zero
            SampleProperty(points.m_Data, points.m_ArrayCount, property->m_Segments);
        }

        // Releases the modifier array held by each emitter. It has to run before the emitter array
        // is resized, cleared or dropped: Load zeroes the emitters with memset, which would
        // overwrite the nested arrays' own bookkeeping and leak their storage.
        void FreeEmitterTables(Prototype* prototype)
        {
            for (uint32 i = 0; i < prototype->m_Emitters.Size(); ++i)
                prototype->m_Emitters[i].m_Modifiers.SetCapacity(0);
        }

        // Upper bound of the life time curve, used by SortParticles as the divisor for its age
        // key. The spread is not part of it. An empty table gives 0.
        float MaxParticleLifeTime(const Property& life)
        {
            float max_life = 0.0f;
            for (uint32 i = 0; i < PROPERTY_SEGMENT_COUNT; ++i)
            {
                // m_K is the rise per whole unit of x, while a segment is only 1/64 wide. A
                // segment with m_Y 2 and m_K 3 counts as 5, although it ends near 2.05. A falling
                // segment is highest at its start, so m_Y alone is enough there.
                const LinearSegment& s = life.m_Segments[i];
                // The whole slope is added, not slope / 64: a generous bound.
                float v = s.m_K >= 0.0f ? s.m_Y + s.m_K : s.m_Y;
                if (v > max_life)
                    max_life = v;
            }
            return max_life;
        }

        // Enumeration members the simulation and the render path switch on:
        // a number an enumeration does not name refuses the file in a
        // required field and reads as the default in an optional one, so
        // that every later reader sees only named values.
        bool KnownEnums(wyParticleWBX::ParticleFX* fx)
        {
            // The message is edited in place, so the replaced optional values are also what
            // UpdateRenderData and the debug drawing read later from m_WBX.
            for (uint32 i = 0; i < fx->m_Emitters.m_ArrayCount; ++i)
            {
                wyParticleWBX::Emitter* e = &fx->m_Emitters.m_Data[i];
                bool known = wyWBX::IsKnownValue(e->m_Mode) && wyWBX::IsKnownValue(e->m_Space) && wyWBX::IsKnownValue(e->m_Type);
                // The loop stops at the first unknown modifier type, and the test on known keeps
                // the modifiers from being looked at when the emitter's own fields already failed.
                for (uint32 m = 0; known && m < e->m_Modifiers.m_ArrayCount; ++m)
                    known = wyWBX::IsKnownValue(e->m_Modifiers.m_Data[m].m_Type);
                if (!known)
                {
                    wyLogError("Emitter %u names a mode, space or type that does not exist.", i);
                    return false;
                }
                e->m_BlendMode = wyWBX::KnownOr(e->m_BlendMode, wyParticleWBX::BLEND_MODE_ALPHA);
                e->m_ParticleOrientation =
                    wyWBX::KnownOr(e->m_ParticleOrientation, wyParticleWBX::PARTICLE_ORIENTATION_DEFAULT);
                e->m_SizeMode = wyWBX::KnownOr(e->m_SizeMode, wyParticleWBX::SIZE_MODE_MANUAL);
            }
            return true;
        }

        // Fills one emitter that the caller has already zeroed: keys that the message does not
        // list keep an all-zero table, and the material and tile source pointers stay null. It may
        // also change the blend mode in the message.
        void LoadEmitter(wyParticleWBX::Emitter* e, EmitterPrototype* out)
        {
            // The render path knows no ADD_ALPHA: the message itself says ADD.
            if (e->m_BlendMode == wyParticleWBX::BLEND_MODE_ADD_ALPHA)
                e->m_BlendMode = wyParticleWBX::BLEND_MODE_ADD;
            // The plain cast relies on KnownEnums having replaced unnamed values and on the
            // ADD_ALPHA mapping just above.
            out->m_BlendMode = (BlendMode)e->m_BlendMode;
            out->m_Animation = wyHashString64(e->m_Animation);

            for (uint32 i = 0; i < e->m_Properties.m_ArrayCount; ++i)
            {
                const wyParticleWBX::Emitter::Property& p = e->m_Properties.m_Data[i];
                int32 key = p.m_Key;
                // The key indexes a fixed table, so this check is what keeps the write inside it.
                // A bad key costs only its own entry; the rest of the emitter still loads.
                if (key < 0 || key >= wyParticleWBX::EMITTER_KEY_COUNT)
                {
                    wyLogWarning("The key %d is not a valid emitter key.", key);
                    continue;
                }
                Property* property = &out->m_Properties[key];
                memset(property, 0, sizeof(*property)); // a later entry with the same key replaces it whole
                SampleInto(p.m_Points, property);
                property->m_Spread = p.m_Spread;
            }
            // Computed after the loop because a repeated life time key replaces the earlier curve,
            // and only the last one counts. Without such a key the result is 0, which
            // SortParticles turns into equal age keys.
            out->m_MaxParticleLifeTime =
                MaxParticleLifeTime(out->m_Properties[wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME]);

            for (uint32 i = 0; i < e->m_ParticleProperties.m_ArrayCount; ++i)
            {
                const wyParticleWBX::Emitter::ParticleProperty& p = e->m_ParticleProperties.m_Data[i];
                int32 key = p.m_Key;
                if (key < 0 || key >= wyParticleWBX::PARTICLE_KEY_COUNT)
                {
                    wyLogWarning("The key %d is not a valid particle key.", key);
                    continue;
                }
                Property* property = &out->m_ParticleProperties[key];
                memset(property, 0, sizeof(*property));
                // Unlike emitter and modifier properties, particle properties take no spread from
                // the message; m_Spread stays 0 from the memset.
                SampleInto(p.m_Points, property);
            }

            uint32 modifier_count = e->m_Modifiers.m_ArrayCount;
            // The modifiers keep the order of the message, so index j means the same modifier in
            // m_Modifiers and in the schema. The memory is cleared by hand because keys without an
            // entry must read as zero curves.
            out->m_Modifiers.SetCapacity(modifier_count);
            out->m_Modifiers.SetSize(modifier_count);
            if (modifier_count)
                memset((void*)out->m_Modifiers.Begin(), 0, sizeof(ModifierPrototype) * modifier_count);
            for (uint32 j = 0; j < modifier_count; ++j)
            {
                const wyParticleWBX::Modifier& m = e->m_Modifiers.m_Data[j];
                for (uint32 i = 0; i < m.m_Properties.m_ArrayCount; ++i)
                {
                    const wyParticleWBX::Modifier::Property& p = m.m_Properties.m_Data[i];
                    int32 key = p.m_Key;
                    if (key < 0 || key >= wyParticleWBX::MODIFIER_KEY_COUNT)
                    {
                        wyLogWarning("The key %d is not a valid modifier key.", key);
                        continue;
                    }
                    Property* property = &out->m_Modifiers[j].m_Properties[key];
                    memset(property, 0, sizeof(*property));
                    SampleInto(p.m_Points, property);
                    property->m_Spread = p.m_Spread;
                }
            }
        }

        // Decodes first and touches the prototype only on success, so a
        // failed reload leaves every table and pointer as it was.
        bool Load(Prototype* prototype, const void* buffer, uint32 size)
        {
            WY_ASSERT(buffer != 0);
            void* message = 0;
            // The decoded message is a separate block owned by this function until it is stored in
            // m_WBX. Each refusal before that point has to free it.
            wyWBX::Result r =
                wyWBX::LoadMessage(buffer, size, wyParticleWBX::ParticleFX::m_WBXDescriptor, &message);
            if (r != wyWBX::RESULT_OK)
                return false;
            // Instances reserve every emitter's capacity up front: a file
            // must not be able to ask for more memory than any effect needs.
            wyParticleWBX::ParticleFX* fx = (wyParticleWBX::ParticleFX*)message;
            if (!KnownEnums(fx))
            {
                wyWBX::FreeMessage(message);
                return false;
            }
            // Runs over all emitters before anything is replaced, so one oversized emitter refuses
            // the whole file and the previous data stays in use.
            for (uint32 i = 0; i < fx->m_Emitters.m_ArrayCount; ++i)
            {
                uint32 count = fx->m_Emitters.m_Data[i].m_MaxParticleCount;
                if (count > MAX_EMITTER_PARTICLE_COUNT)
                {
                    wyLogError("Emitter %u asks for %u particles, more than the %u an emitter can hold.", i, count,
                               MAX_EMITTER_PARTICLE_COUNT);
                    wyWBX::FreeMessage(message);
                    return false;
                }
            }

            // From here on nothing can refuse the file. Freeing the old message ends the life of
            // the strings handed out by GetMaterialPath and GetTileSourcePath, so callers must
            // fetch them again after a reload.
            if (prototype->m_WBX)
                wyWBX::FreeMessage(prototype->m_WBX);
            prototype->m_WBX = (wyParticleWBX::ParticleFX*)message;

            // Must come before the resize and the memset below, while the old emitters still hold
            // their modifier arrays.
            FreeEmitterTables(prototype);
            uint32 emitter_count = prototype->m_WBX->m_Emitters.m_ArrayCount;
            prototype->m_Emitters.SetCapacity(emitter_count);
            prototype->m_Emitters.SetSize(emitter_count);
            // Clearing also drops the pointers set through SetMaterial and SetTileSource; after a
            // successful reload the caller has to set them again.
            if (emitter_count)
                memset((void*)prototype->m_Emitters.Begin(), 0, sizeof(EmitterPrototype) * emitter_count);
            for (uint32 i = 0; i < emitter_count; ++i)
                LoadEmitter(&prototype->m_WBX->m_Emitters.m_Data[i], &prototype->m_Emitters[i]);
            return true;
        }

        // Common entry for the accessors below. The range is checked by assertion only, so callers
        // must pass an index below GetEmitterCount.
        EmitterPrototype* GetEmitter(Prototype* prototype, uint32 i)
        {
            WY_ASSERT(prototype != 0);
            WY_ASSERT(i < prototype->m_Emitters.Size());
            return &prototype->m_Emitters[i];
        }
    }

    float Hermite(float y0, float y1, float m0, float m1, float u)
    {
        // Cubic Hermite basis: u 0 gives y0 and u 1 gives y1, with m0 and m1 as slopes per unit of
        // u. At u 0.5 the result is 0.5 * y0 + 0.5 * y1 + 0.125 * m0 - 0.125 * m1.
        float u2 = u * u;
        float u3 = u2 * u;
        return (2.0f * u3 - 3.0f * u2 + 1.0f) * y0 + (u3 - 2.0f * u2 + u) * m0 + (-2.0f * u3 + 3.0f * u2) * y1 +
               (u3 - u2) * m1;
    }

    // Reads points i and i + 1, so i may be at most count - 2.
    float GetValue(const wyParticleWBX::SplinePoint* points, int i, float u)
    {
        const wyParticleWBX::SplinePoint& p0 = points[i];
        const wyParticleWBX::SplinePoint& p1 = points[i + 1];
        // The slopes are per unit of x but Hermite wants them per unit of u, hence the factor d.
        // Points at x 0.25 and 0.75 with a tangent of (1, 2) give a slope of 2 and an m0 of 1.
        float d = p1.m_X - p0.m_X;
        // Tangents are directions; t_x 0 gives an infinite slope, unguarded.
        float m0 = p0.m_TY / p0.m_TX * d;
        float m1 = p1.m_TY / p1.m_TX * d;
        return Hermite(p0.m_Y, p1.m_Y, m0, m1, u);
    }

    float GetY(const wyParticleWBX::SplinePoint* points, uint32 count, float x)
    {
        if (count == 0)
            return 0.0f;
        // A single point describes a straight line through it along its tangent.
        if (count == 1)
            return (x - points[0].m_X) * points[0].m_TY / points[0].m_TX + points[0].m_Y;

        // The segment holding x; past either end (or NaN) the last segment
        // extends its curve.
        uint32 last = count - 2;
        uint32 a = last;
        for (uint32 i = 0; i < last; ++i)
        {
            // The interval is half open, so a point shared by two segments belongs to the right
            // one. With points at 0, 0.5 and 1, x 0.5 takes segment 1 with u 0, and x 1 matches
            // nothing and takes the last segment with u 1.
            if (x >= points[i].m_X && x < points[i + 1].m_X)
            {
                a = i;
                break;
            }
        }
        float u = (x - points[a].m_X) / (points[a + 1].m_X - points[a].m_X);
        return GetValue(points, (int)a, u);
    }

    // Writes PROPERTY_SEGMENT_COUNT entries to out. Each end value becomes the next start value,
    // so neighbouring segments meet and the curve is evaluated 65 times rather than 128.
    void SampleProperty(const wyParticleWBX::SplinePoint* points, uint32 count, LinearSegment* out)
    {
        const float step = 1.0f / (float)PROPERTY_SEGMENT_COUNT;
        float y = GetY(points, count, 0.0f);
        for (uint32 i = 0; i < PROPERTY_SEGMENT_COUNT; ++i)
        {
            float x = (float)i * step;
            float next = GetY(points, count, x + step);
            out[i].m_X = x;
            out[i].m_Y = y;
            // Dividing the rise by the width 1/64 gives the slope per unit of x. A line from 0 to
            // 1 rises 1/64 per segment and stores m_K 1.
            out[i].m_K = (next - y) * (float)PROPERTY_SEGMENT_COUNT;
            y = next;
        }
    }

    Prototype* NewPrototype(const void* buffer, uint32 size)
    {
        Prototype* prototype = new Prototype();
        // Load frees any message it finds in m_WBX, so the pointer must be null before the first
        // call.
        prototype->m_WBX = 0;
        if (!Load(prototype, buffer, size))
        {
            wyLogError("Failed to load particle data");
            // A plain delete is enough: a failed Load has stored neither a message nor emitters.
            delete prototype;
            return INVALID_PROTOTYPE;
        }
        return prototype;
    }

    // Frees the modifier arrays, the emitters and the message. Materials and tile sources are only
    // stored here and are left to whoever set them.
    void DeletePrototype(Prototype* prototype)
    {
        WY_ASSERT(prototype != 0);
        FreeEmitterTables(prototype);
        prototype->m_Emitters.SetCapacity(0);
        if (prototype->m_WBX)
            wyWBX::FreeMessage(prototype->m_WBX);
        delete prototype;
    }

    // On false the prototype is unchanged and still usable. On true the emitter count may differ,
    // and the material and tile source pointers are null again.
    bool ReloadPrototype(Prototype* prototype, const void* buffer, uint32 size)
    {
        WY_ASSERT(prototype != 0);
        return Load(prototype, buffer, size);
    }

    uint32 GetEmitterCount(Prototype* prototype)
    {
        WY_ASSERT(prototype != 0);
        return prototype->m_Emitters.Size();
    }

    const char* GetMaterialPath(Prototype* prototype, uint32 i)
    {
        // Called only for its assertions. The string itself lives in the message and is valid
        // until the next successful reload or the delete.
        GetEmitter(prototype, i);
        return prototype->m_WBX->m_Emitters.m_Data[i].m_Material;
    }

    const char* GetTileSourcePath(Prototype* prototype, uint32 i)
    {
        GetEmitter(prototype, i);
        return prototype->m_WBX->m_Emitters.m_Data[i].m_TileSource;
    }

    // The pointers are opaque to this code: they are kept per emitter, and RenderOne hands the
    // material on to the callback.
    void* GetMaterial(Prototype* prototype, uint32 i) { return GetEmitter(prototype, i)->m_Material; }
    void* GetTileSource(Prototype* prototype, uint32 i) { return GetEmitter(prototype, i)->m_TileSource; }
    void SetMaterial(Prototype* prototype, uint32 i, void* material) { GetEmitter(prototype, i)->m_Material = material; }

    void SetTileSource(Prototype* prototype, uint32 i, void* tile_source)
    {
        GetEmitter(prototype, i)->m_TileSource = tile_source;
    }
}
