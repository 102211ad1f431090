// The emitter update: ageing particles, the emitter's state machine,
// spawning and the particle simulation. Update and the reload replay of
// ReloadInstance both advance emitters through UpdateEmitter.
#include <math.h>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/trig_lookup.h>

#include "particle/particle_private.h"

namespace wyParticle
{
    namespace
    {
        // Advances one emitter by a time step and builds the particles it emits. UpdateEmitter
        // drives the order: old particles age out first, the state machine then moves on and may
        // spawn, and sorting, life curves, modifiers and finally the position step run over the
        // survivors and newcomers alike. The steps share the Emitter record: m_Timer gives the
        // curve parameter, m_ParticlesToSpawn carries fractions between updates, and m_Seed feeds
        // the random draws, whose order decides the result for a given seed. World-space
        // inheritance reads m_Velocity, which UpdateEmitterVelocity must have measured beforehand.
        const float PI = 3.14159265358979323846f;

        // The shortest rotation turning +Y onto d; straight down has no
        // single answer, a half turn about Z is as good as any.
        Quat InitialDirection(const Vector3& d)
        {
            // Half-angle form: s is twice the cosine of half the angle between +Y and d, so no
            // trigonometry is needed. For d = (1, 0, 0), s2 is 2 and the result is about (0, 0,
            // -0.707, 0.707), a quarter turn from +Y to +X. Expects d to have unit length.
            float s2 = 2.0f * (1.0f + d.getY());
            if (!(s2 > 1e-12f))
                return Quat(0.0f, 0.0f, 1.0f, 0.0f);
            float s = sqrtf(s2);
            return Quat(d.getZ() / s, 0.0f, -d.getX() / s, s * 0.5f);
        }

        // Gives the cone shapes a usable direction when the drawn point is the apex itself, where
        // the length is 0 and a division would yield NaN.
        Vector3 NormalizedOrUp(const Vector3& v)
        {
            float l2 = lengthSqr(v);
            if (l2 > 0.0f)
                return v / sqrtf(l2);
            return Vector3(0.0f, 1.0f, 0.0f);
        }

        // A particle with exactly 0 seconds left survives this step. EraseSwap disturbs the order
        // of the array, which is harmless because UpdateEmitter sorts after this.
        void UpdateParticles(wyArray<Particle>& particles, float dt)
        {
            WY_PROFILE("Particle", "UpdateParticles");
            uint32 i = 0;
            while (i < particles.Size())
            {
                Particle& p = particles[i];
                p.m_TimeLeft -= dt;
                // An undefined life (a NaN curve) ends too, or the emitter
                // could never fall asleep.
                if (!(p.m_TimeLeft >= 0.0f))
                    particles.EraseSwap(i); // the moved particle is examined next
                else
                    ++i;
            }
        }

        void Spawn(Instance* instance, EmitterPrototype* emitter_prototype, Emitter* emitter,
                   const wyParticleWBX::Emitter* schema, float dt)
        {
            WY_PROFILE("Particle", "Spawn");
            // One parameter serves the whole batch, so particles spawned in the same update read
            // the curves at the same point and differ only through their random draws.
            float t = EmitterParameter(emitter, schema);
            float rate = ReadProperty(emitter_prototype->m_Properties[wyParticleWBX::EMITTER_KEY_SPAWN_RATE], t);

            // A negative (or undefined) sum spawns nothing and carries
            // nothing; huge sums are cut to the free capacity before any
            // conversion to an integer.
            float f = rate * dt + emitter->m_ParticlesToSpawn;
            uint32 free_count = emitter->m_Particles.Remaining();
            uint32 count = 0;
            if (!(f > 0.0f))
            {
                emitter->m_ParticlesToSpawn = 0.0f;
            }
            else
            {
                // A rate of 90 per second at dt = 1/60 gives 1.5: one particle now and 0.5
                // carried. The next update reaches 2.0 and spawns two, so low or uneven rates
                // still average out.
                float whole = floorf(f);
                float carry = f - whole;
                // An infinite f makes the subtraction NaN, which would otherwise stay in the carry
                // and stop all later spawning.
                emitter->m_ParticlesToSpawn = isfinite(carry) ? carry : 0.0f;
                // Particles beyond the free capacity are dropped, not carried over, so a full
                // emitter does not burst once room appears. The cast is reached only for values
                // below free_count and therefore fits.
                count = whole >= (float)free_count ? free_count : (uint32)whole;
            }
            if (count == 0)
                return;

            Quat R;
            Point3 P;
            float S;
            Vector3 V;
            if (schema->m_Space == wyParticleWBX::EMISSION_SPACE_WORLD)
            {
                Point3 local = ToPoint3(schema->m_Position);
                // Without m_ScaleAlongZ the instance scale leaves the emitter's Z offset alone,
                // while X and Y are still scaled.
                float sz = instance->m_ScaleAlongZ ? instance->m_Scale : 1.0f;
                Vector3 offset(local.getX() * instance->m_Scale, local.getY() * instance->m_Scale, local.getZ() * sz);
                R = instance->m_Rotation * ToQuat(schema->m_Rotation);
                P = instance->m_Position + rotate(instance->m_Rotation, offset);
                S = instance->m_Scale;
                V = emitter->m_Velocity * schema->m_InheritVelocity;
            }
            else
            {
                // Instance-space particles stay relative to the instance, so its position,
                // rotation and scale are left out here, and no emitter velocity is inherited.
                R = ToQuat(schema->m_Rotation);
                P = ToPoint3(schema->m_Position);
                S = 1.0f;
                V = Vector3(0.0f);
            }
            for (uint32 i = 0; i < count; ++i)
                SpawnParticle(emitter, emitter_prototype, schema, R, P, S, V, t, dt);
        }

        void UpdateEmitterState(Instance* instance, EmitterPrototype* emitter_prototype, Emitter* emitter,
                                const wyParticleWBX::Emitter* schema, float dt)
        {
            WY_PROFILE("Particle", "UpdateEmitterState");
            float d = schema->m_Duration;
            float s = schema->m_StartDelay;
            if (emitter->m_State == EMITTER_STATE_PRESPAWN)
            {
                // The delay is tested before dt is added, and the overshoot flows into the first
                // cycle. With a delay of 0.1 and dt = 0.04 the timer reads 0, 0.04, 0.08, then
                // 0.12; the fourth call starts spawning with the timer at 0.02 + 0.04 = 0.06.
                if (emitter->m_Timer >= s)
                {
                    SetEmitterState(instance, emitter, EMITTER_STATE_SPAWNING);
                    emitter->m_Timer = emitter->m_Timer - s + dt;
                    // The callback may have started the emitter again.
                    if (emitter->m_State == EMITTER_STATE_PRESPAWN)
                        return;
                }
                else
                {
                    emitter->m_Timer += dt; // not limited while waiting
                    return;
                }
            }
            else
            {
                emitter->m_Timer += dt;
            }
            // Keeps the curve parameter from passing 1. It also drops the overshoot of a looping
            // cycle: with a duration of 1, a timer of 1.01 becomes 1 and then wraps to exactly 0.
            if (emitter->m_Timer > d)
                emitter->m_Timer = d;

            bool loop = schema->m_Mode == wyParticleWBX::PLAY_MODE_LOOP;
            if (emitter->m_State == EMITTER_STATE_SPAWNING)
            {
                // Wrapping comes before Spawn, so the step that ends a cycle already reads the
                // curves at their start. A retiring emitter does not wrap and runs its cycle to
                // the end.
                if (!emitter->m_Retire && emitter->m_Timer >= d && loop)
                    emitter->m_Timer -= d;
                // The final step of a cycle that does not wrap still spawns, at parameter 1. A
                // non-looping emitter with duration 0 thus gets exactly one spawning step, at
                // parameter 0.
                Spawn(instance, emitter_prototype, emitter, schema, dt);
                if ((emitter->m_Retire || !loop) && emitter->m_Timer >= d)
                {
                    if (emitter->m_State != EMITTER_STATE_SLEEPING)
                        SetEmitterState(instance, emitter, EMITTER_STATE_POSTSPAWN);
                    // The request to retire has been met, so it must not cut short a later run.
                    emitter->m_Retire = 0;
                }
            }
            // Deliberately not an else branch: an emitter that has just stopped spawning and holds
            // no particles falls asleep in the same update, passing through both states.
            if (emitter->m_State == EMITTER_STATE_POSTSPAWN && emitter->m_Particles.Empty())
                SetEmitterState(instance, emitter, EMITTER_STATE_SLEEPING);
        }

        void ApplyModifiers(Instance* instance, EmitterPrototype* emitter_prototype, Emitter* emitter,
                            const wyParticleWBX::Emitter* schema, float dt)
        {
            float t = EmitterParameter(emitter, schema);
            // Modifier curves and modifier settings are matched by index, so the loop stops at the
            // shorter list to keep both lookups in range.
            uint32 count = emitter_prototype->m_Modifiers.Size();
            if (count > schema->m_Modifiers.m_ArrayCount)
                count = schema->m_Modifiers.m_ArrayCount;
            Quat emitter_rotation = ToQuat(schema->m_Rotation);
            for (uint32 j = 0; j < count; ++j)
            {
                const wyParticleWBX::Modifier* modifier = &schema->m_Modifiers.m_Data[j];
                const Property* table = emitter_prototype->m_Modifiers[j].m_Properties;
                Quat rotation = emitter_rotation * ToQuat(modifier->m_Rotation);
                float scale = instance->m_Scale;
                switch ((int32)modifier->m_Type)
                {
                case wyParticleWBX::MODIFIER_TYPE_ACCELERATION:
                    ApplyAcceleration(emitter->m_Particles, table, rotation, scale, t, dt);
                    break;
                case wyParticleWBX::MODIFIER_TYPE_DRAG:
                    ApplyDrag(emitter->m_Particles, table, modifier, rotation, t, dt);
                    break;
                case wyParticleWBX::MODIFIER_TYPE_RADIAL:
                    ApplyRadial(emitter->m_Particles, table, CalculateModifierPosition(instance, schema, modifier),
                                scale, t, dt);
                    break;
                case wyParticleWBX::MODIFIER_TYPE_VORTEX:
                    ApplyVortex(emitter->m_Particles, table, CalculateModifierPosition(instance, schema, modifier),
                                rotation, scale, t, dt);
                    break;
                // An unknown modifier type leaves the particles untouched.
                default:
                    break;
                }
            }
        }
    }

    float EmitterParameter(const Emitter* emitter, const wyParticleWBX::Emitter* emitter_schema)
    {
        // A duration of 0, a negative one or NaN gives 0, which avoids dividing by zero and reads
        // the curves at their start.
        float d = emitter_schema->m_Duration;
        return d > 0.0f ? emitter->m_Timer / d : 0.0f;
    }

    void UpdateEmitterVelocity(Instance* instance, Emitter* emitter, const wyParticleWBX::Emitter* emitter_schema,
                               float dt)
    {
        Point3 local = ToPoint3(emitter_schema->m_Position);
        Point3 p = instance->m_Position + rotate(instance->m_Rotation, Vector3(local) * instance->m_Scale);
        // The first call only records the position, since there is nothing to measure against.
        // Later, a move of 0.5 units in 0.25 s gives 2 units per second. With dt at 0 the old
        // velocity is kept while the position still updates.
        if (!emitter->m_LastPositionSet)
            emitter->m_LastPositionSet = 1;
        else if (dt > 0.0f)
            emitter->m_Velocity = (p - emitter->m_LastPosition) / dt;
        emitter->m_LastPosition = p;
    }

    void SpawnParticle(Emitter* emitter, EmitterPrototype* emitter_prototype,
                       const wyParticleWBX::Emitter* emitter_schema, const Quat& R, const Point3& P, float S,
                       const Vector3& V, float emitter_t, float dt)
    {
        uint32* seed = &emitter->m_Seed;
        float values[wyParticleWBX::EMITTER_KEY_COUNT];
        // Each key consumes one draw even when its spread is 0, so changing a spread does not
        // shift the random numbers that follow. A curve value of 10 with spread 2 lands between 8
        // and 12.
        for (uint32 k = 0; k < wyParticleWBX::EMITTER_KEY_COUNT; ++k)
        {
            const Property& property = emitter_prototype->m_Properties[k];
            values[k] = ReadProperty(property, emitter_t) + property.m_Spread * RandSigned(seed);
        }
        const float sx = values[wyParticleWBX::EMITTER_KEY_SIZE_X];
        const float sy = values[wyParticleWBX::EMITTER_KEY_SIZE_Y];
        const float sz = values[wyParticleWBX::EMITTER_KEY_SIZE_Z];
        const float life = values[wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME];

        Particle particle;
        // Clears the fields not set below, such as m_Scale, m_Color and m_SortKey, so no undefined
        // values reach the array.
        memset((void*)&particle, 0, sizeof(particle));
        particle.m_MaxLifeTime = life;
        particle.m_ooMaxLifeTime = 1.0f / life;
        // Ageing has already run in this update, so the birth step is charged here. A life shorter
        // than dt goes negative, and the particle is removed at the next update.
        particle.m_TimeLeft = life - dt;
        particle.m_SpreadFactor = RandSigned(seed);
        particle.m_SourceSize = values[wyParticleWBX::EMITTER_KEY_PARTICLE_SIZE] * S;
        particle.m_SourceColor = Vector4(values[wyParticleWBX::EMITTER_KEY_PARTICLE_RED],
                                         values[wyParticleWBX::EMITTER_KEY_PARTICLE_GREEN],
                                         values[wyParticleWBX::EMITTER_KEY_PARTICLE_BLUE],
                                         values[wyParticleWBX::EMITTER_KEY_PARTICLE_ALPHA]);

        Vector3 L(0.0f);
        Vector3 D(0.0f);
        int32 type = (int32)emitter_schema->m_Type;
        switch (type)
        {
        case wyParticleWBX::EMITTER_TYPE_CIRCLE:
        {
            float a = 2.0f * PI * RandOpen(seed);
            float u = RandOpen(seed);
            // The square root spreads points evenly over the disc, as area grows with the radius
            // squared. With sx = 4, a u of 0.25 gives r = 1, so a quarter of the points fall
            // within half the radius. sx is the diameter.
            float r = sx * 0.5f * sqrtf(u);
            L = Vector3(r * cosf(a), r * sinf(a), 0.0f);
            D = Vector3(cosf(a), sinf(a), 0.0f);
            break;
        }
        case wyParticleWBX::EMITTER_TYPE_2DCONE:
        {
            float p = RandClosed(seed);
            float q = RandClosed(seed);
            float x = 0.5f * sx * (q - p);
            // The two draws fill a triangle with its apex at the origin and width sx at height sy;
            // the upper half of the square is folded back. With sx = 2, sy = 4, p = 0.5 and q = 1,
            // x is 0.5 and y goes from 6 to 2, right on the edge.
            float y = (p + q) * sy;
            if (y > sy)
                y = (2.0f - p - q) * sy;
            L = Vector3(x, y, 0.0f);
            D = NormalizedOrUp(L);
            break;
        }
        case wyParticleWBX::EMITTER_TYPE_BOX:
        {
            float x, y, z;
            do
            {
                x = RandSigned(seed);
                y = RandSigned(seed);
                z = RandSigned(seed);
            } while (x == 0.0f && y == 0.0f && z == 0.0f);
            L = Vector3(x * sx * 0.5f, y * sy * 0.5f, z * sz * 0.5f);
            D = Vector3(0.0f, 1.0f, 0.0f);
            break;
        }
        case wyParticleWBX::EMITTER_TYPE_SPHERE:
        {
            // An evenly drawn height c on the unit sphere together with an even angle gives
            // directions without bunching at the poles. c stays within -1 .. 1, so the root below
            // is defined.
            float c = RandSigned(seed);
            float a = 2.0f * PI * RandOpen(seed);
            float u = RandOpen(seed);
            float ring = sqrtf(1.0f - c * c);
            D = Vector3(ring * cosf(a), ring * sinf(a), c);
            L = D * (sx * 0.5f * sqrtf(u));
            break;
        }
        case wyParticleWBX::EMITTER_TYPE_CONE:
        {
            float a = 2.0f * PI * RandOpen(seed);
            float p = RandClosed(seed);
            float q = RandClosed(seed);
            float h = sqrtf(RandClosed(seed));
            // Folds the sum into 0 .. 1 with more weight toward the rim, which evens out each
            // cross-section. A sum of 1.4 becomes 0.6; with h = 0.5 and sx = 2 the radius is 0.3.
            // The apex is at the origin and the axis is +Y.
            float w = p + q < 1.0f ? p + q : 2.0f - (p + q);
            float r = w * h * 0.5f * sx;
            L = Vector3(r * cosf(a), h * sy, r * sinf(a));
            D = NormalizedOrUp(L);
            break;
        }
        default:
            wyLogWarning("Unknown emitter type (%d), particle is spawned at emitter.", (int)type);
            break;
        }

        Quat O = Quat::identity();
        if (emitter_schema->m_ParticleOrientation == wyParticleWBX::PARTICLE_ORIENTATION_INITIAL_DIRECTION)
            O = InitialDirection(D);

        particle.m_Position = P + rotate(R, L * S);
        // Degrees to radians, then halved because a quaternion holds the half angle: 90 degrees
        // gives PI / 4.
        float h = values[wyParticleWBX::EMITTER_KEY_PARTICLE_ROTATION] * (PI / 180.0f) * 0.5f;
        Quat spin(0.0f, 0.0f, wyTrigLookup::Sin(h), wyTrigLookup::Cos(h));
        // Read from right to left: spin about the particle's own Z, then the turn onto its
        // direction, then the spawn rotation. Another order would spin about a different axis.
        particle.m_SourceRotation = R * O * spin;
        particle.m_Rotation = particle.m_SourceRotation;
        // V is added after rotating and scaling because it is already a velocity in world space.
        particle.m_Velocity = rotate(R, D * (values[wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED] * S)) + V;
        // Spawn limits its count to the remaining capacity; any other caller must leave room for
        // one particle too.
        emitter->m_Particles.Push(particle);
    }

    void UpdateEmitter(Prototype* prototype, Instance* instance, EmitterPrototype* emitter_prototype, Emitter* emitter,
                       const wyParticleWBX::Emitter* emitter_schema, float dt)
    {
        (void)prototype;
        // The negated test also turns away a NaN dt, which would otherwise end up in timers and
        // positions.
        if (!(dt > 0.0f) || emitter->m_State == EMITTER_STATE_SLEEPING)
            return;
        // Ageing comes first so that expired particles free capacity for Spawn and the state
        // machine sees whether the array has run empty.
        UpdateParticles(emitter->m_Particles, dt);
        UpdateEmitterState(instance, emitter_prototype, emitter, emitter_schema, dt);
        SortParticles(emitter->m_Particles, emitter_prototype->m_MaxParticleLifeTime);
        Simulate(emitter->m_Particles, emitter_prototype);
        ApplyModifiers(instance, emitter_prototype, emitter, emitter_schema, dt);
        // Positions move last, with velocities the modifiers have already changed. Particles born
        // in this update move by a full dt as well, matching the dt taken off their life.
        for (uint32 i = 0; i < emitter->m_Particles.Size(); ++i)
        {
            Particle& p = emitter->m_Particles[i];
            p.m_Position += p.m_Velocity * dt;
        }
    }
}
