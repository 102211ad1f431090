// Particle simulation: the age sort, the life curves and the four modifiers.
#include <math.h>

#include <algorithm>

#include <wylib/profile.h>
#include <wylib/trig_lookup.h>

#include "particle/particle_private.h"

namespace wyParticle
{
    namespace
    {
        const float PI = 3.14159265358979323846f;

        struct SortPred
        {
            // Ascending keys put the particles with the largest share of time left first.
            bool operator()(const Particle& a, const Particle& b) const { return a.m_SortKey < b.m_SortKey; }
        };

        float Clamp01(float v) { return fminf(fmaxf(v, 0.0f), 1.0f); } // NaN gives 0

        // m at the emitter parameter plus the particle's share of the spread.
        float Magnitude(const Property* table, const Particle& p, float emitter_t)
        {
            // The spread factor belongs to the particle, so its deviation stays the same along the
            // curve. A curve value of 10, a spread of 4 and a factor of -0.5 give 8.
            const Property& m = table[wyParticleWBX::MODIFIER_KEY_MAGNITUDE];
            return ReadProperty(m, emitter_t) + p.m_SpreadFactor * m.m_Spread;
        }

        // The range: the max-distance curve's value at its start.
        float MaxDistance(const Property* table)
        {
            // Neither the emitter's time nor the spread affects the range.
            return table[wyParticleWBX::MODIFIER_KEY_MAX_DISTANCE].m_Segments[0].m_Y;
        }
    }

    // Reorders the array itself, so indices and pointers to particles do not keep their meaning
    // across the call.
    void SortParticles(wyArray<Particle>& particles, float max_particle_life_time)
    {
        WY_PROFILE("Particle", "Sort");
        float l = max_particle_life_time;
        uint32 count = particles.Size();
        for (uint32 i = 0; i < count; ++i)
        {
            Particle& p = particles[i];
            // The elapsed share of the longest life fills the upper 16 bits. With 1 second left of
            // 4, v is 49151.25 and the key part 49151. More time left than the maximum gives a
            // negative v, and so key part 0.
            float v = (1.0f - p.m_TimeLeft / l) * 65535.0f;
            // Negative and NaN give 0; the comparison also keeps the
            // conversion in range.
            uint32 high = 0;
            if (v > 0.0f)
                high = v >= 65535.0f ? 65535u : (uint32)v;
            // Indices beyond 16 bits only break ties among their own.
            p.m_SortKey = (high << 16) | (i & 0xffff);
        }
        // std::sort is not stable. The index in the low bits keeps particles of equal age in their
        // previous order, which could otherwise change from one call to the next.
        std::sort(particles.Begin(), particles.End(), SortPred());
    }

    // Derives scale, colour and rotation from the particle's source values and its age. Nothing
    // builds up over calls, and position and velocity are not touched.
    void Simulate(wyArray<Particle>& particles, EmitterPrototype* emitter_prototype)
    {
        WY_PROFILE("Particle", "Simulate");
        const Property* curves = emitter_prototype->m_ParticleProperties;
        uint32 count = particles.Size();
        for (uint32 i = 0; i < count; ++i)
        {
            Particle& p = particles[i];
            // t runs from 0 at birth to 1 when no time is left. A particle without a life time
            // stays at the start of the curves.
            float t = p.m_MaxLifeTime > 0.0f ? 1.0f - p.m_TimeLeft * p.m_ooMaxLifeTime : 0.0f;
            p.m_Scale = ReadProperty(curves[wyParticleWBX::PARTICLE_KEY_SCALE], t);
            p.m_Color = Vector4(
                Clamp01(p.m_SourceColor.getX() * ReadProperty(curves[wyParticleWBX::PARTICLE_KEY_RED], t)),
                Clamp01(p.m_SourceColor.getY() * ReadProperty(curves[wyParticleWBX::PARTICLE_KEY_GREEN], t)),
                Clamp01(p.m_SourceColor.getZ() * ReadProperty(curves[wyParticleWBX::PARTICLE_KEY_BLUE], t)),
                Clamp01(p.m_SourceColor.getW() * ReadProperty(curves[wyParticleWBX::PARTICLE_KEY_ALPHA], t)));
            // The curve is in degrees and a quaternion needs half the angle: 90 degrees gives h =
            // PI / 4. The turn is about z and comes after the source rotation in the product, so
            // it acts in the particle's own frame.
            float h = ReadProperty(curves[wyParticleWBX::PARTICLE_KEY_ROTATION], t) * (PI / 180.0f) * 0.5f;
            p.m_Rotation = p.m_SourceRotation * Quat(0.0f, 0.0f, wyTrigLookup::Sin(h), wyTrigLookup::Cos(h));
        }
    }

    void ApplyAcceleration(wyArray<Particle>& particles, const Property* magnitude_table, const Quat& rotation,
                           float scale, float emitter_t, float dt)
    {
        // The push goes along the modifier's y axis and changes only the velocity.
        Vector3 up = rotate(rotation, Vector3(0.0f, 1.0f, 0.0f));
        for (uint32 i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            p.m_Velocity += up * (Magnitude(magnitude_table, p, emitter_t) * scale * dt);
        }
    }

    void ApplyDrag(wyArray<Particle>& particles, const Property* magnitude_table,
                   const wyParticleWBX::Modifier* modifier, const Quat& rotation, float emitter_t, float dt)
    {
        Vector3 axis = rotate(rotation, Vector3(1.0f, 0.0f, 0.0f));
        bool use_direction = modifier->m_UseDirection != 0;
        for (uint32 i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            // The cap at 1 lets drag stop a particle but not reverse it: a magnitude of 30 with a
            // dt of 0.05 would give 1.5.
            float k = fminf(Magnitude(magnitude_table, p, emitter_t) * dt, 1.0f);
            // With a direction, only the part of the velocity along the modifier's x axis is
            // slowed; motion across it is kept.
            if (use_direction)
                p.m_Velocity -= axis * (dot(axis, p.m_Velocity) * k);
            else
                p.m_Velocity -= p.m_Velocity * k;
        }
    }

    // A positive magnitude pushes particles away from position and a negative one pulls them in.
    // The strength does not fall off with distance inside the range.
    void ApplyRadial(wyArray<Particle>& particles, const Property* magnitude_table, const Point3& position,
                     float scale, float emitter_t, float dt)
    {
        float range = MaxDistance(magnitude_table) * scale;
        float range2 = range * range;
        for (uint32 i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            Vector3 d = p.m_Position - position;
            float d2 = lengthSqr(d);
            // Squared lengths save the root. The negated form also skips the particle when either
            // side is NaN.
            if (!(range2 >= d2))
                continue;
            // A particle exactly at the centre has no direction, and normalizing a zero vector
            // would give NaN, so its own y axis is used.
            Vector3 direction = d2 > 0.0f ? d : rotate(p.m_Rotation, Vector3(0.0f, 1.0f, 0.0f));
            p.m_Velocity += normalize(direction) * (Magnitude(magnitude_table, p, emitter_t) * scale * dt);
        }
    }

    void ApplyVortex(wyArray<Particle>& particles, const Property* magnitude_table, const Point3& position,
                     const Quat& rotation, float scale, float emitter_t, float dt)
    {
        float range = MaxDistance(magnitude_table) * scale;
        float range2 = range * range;
        Vector3 axis = rotate(rotation, Vector3(0.0f, 0.0f, 1.0f));
        Vector3 fallback = -rotate(rotation, Vector3(1.0f, 0.0f, 0.0f));
        for (uint32 i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            Vector3 d = p.m_Position - position;
            // Removing the part along the axis leaves the distance from the axis, so the range is
            // a cylinder without ends rather than a sphere.
            Vector3 radial = d - axis * dot(axis, d);
            if (!(range2 >= lengthSqr(radial)))
                continue;
            // The push is at right angles to axis and radius: an axis of +z and a radial of +x
            // give +y. On the axis the cross product is zero, and the fallback, the modifier's -x,
            // takes over.
            Vector3 c = cross(axis, radial);
            Vector3 direction = lengthSqr(c) > 0.0f ? normalize(c) : fallback;
            p.m_Velocity += direction * (Magnitude(magnitude_table, p, emitter_t) * scale * dt);
        }
    }

    // Gives the modifier's position in the space its emitter's particles are stored in, so that
    // ApplyRadial and ApplyVortex can subtract the two.
    Point3 CalculateModifierPosition(Instance* instance, const wyParticleWBX::Emitter* emitter_schema,
                                     const wyParticleWBX::Modifier* modifier)
    {
        Point3 p = ToPoint3(emitter_schema->m_Position) +
                   rotate(ToQuat(emitter_schema->m_Rotation), Vector3(ToPoint3(modifier->m_Position)));
        // Only world space needs the instance's transform here. In emitter space UpdateRenderData
        // applies it to the particles when drawing, and using it here too would count it twice.
        if (emitter_schema->m_Space == wyParticleWBX::EMISSION_SPACE_WORLD)
        {
            float s = instance->m_Scale;
            // Follows the same rule for z as EmitterWorldTransform, so the modifier stays in place
            // relative to the emitter.
            Vector3 scaled(p.getX() * s, p.getY() * s, p.getZ() * (instance->m_ScaleAlongZ ? s : 1.0f));
            p = instance->m_Position + rotate(instance->m_Rotation, scaled);
        }
        return p;
    }
}
