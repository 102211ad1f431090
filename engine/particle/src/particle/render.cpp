// Vertex output (one quad of two triangles per particle, world space,
// premultiplied colour, flipbook frames), the render callbacks and the
// debug drawing of emitter shapes.
#include <math.h>

#include <wylib/log.h>
#include <wylib/profile.h>

#include "particle/particle_private.h"

namespace wyParticle
{
    namespace
    {
        const float PI = 3.14159265358979323846f;

        // Which of a frame's four (u, v) pairs each of the six vertices takes:
        // no flip, horizontal, vertical, both.
        const uint8 TEX_COORD_ORDER[4][6] = {
            {0, 1, 2, 2, 3, 0},
            {3, 2, 1, 1, 0, 3},
            {1, 0, 3, 3, 2, 1},
            {2, 3, 0, 0, 1, 2},
        };

        // The whole texture: lower-left, upper-left, upper-right, lower-right.
        const float UNIT_TEX_COORDS[8] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f};

        // Curves are unguarded (infinities, NaN) and texture coordinates come
        // from the caller: every conversion to an integer is clamped first.
        uint8 ToByte(float v)
        {
            // Truncates rather than rounds: 0.5 becomes 127.5 and then 127. The negated comparison
            // sends NaN to 0 together with the negative values.
            float b = v * 255.0f;
            if (!(b > 0.0f))
                return 0;
            return b >= 255.0f ? 255 : (uint8)b;
        }

        uint16 ToUnorm16(float v)
        {
            // Coordinates outside 0 to 1 stick to the edge, so a texture cannot be repeated
            // through them. 0.5 becomes 32767.
            float u = v * 65535.0f;
            if (!(u > 0.0f))
                return 0;
            return u >= 65535.0f ? 65535 : (uint16)u;
        }

        bool IsOncePlayback(int32 playback)
        {
            // For these modes UpdateRenderData stretches one cycle over the particle's life and
            // ignores the tile source's frame rate.
            return playback == ANIMATION_PLAYBACK_ONCE_FORWARD || playback == ANIMATION_PLAYBACK_ONCE_BACKWARD ||
                   playback == ANIMATION_PLAYBACK_ONCE_PINGPONG;
        }

        bool IsPingPong(int32 playback)
        {
            return playback == ANIMATION_PLAYBACK_LOOP_PINGPONG || playback == ANIMATION_PLAYBACK_ONCE_PINGPONG;
        }

        // The frame of a particle: position p in frames, integer part modulo
        // the cycle c, folded back on the return half of a ping-pong.
        uint32 Frame(double p, uint32 n, uint32 c, int32 playback)
        {
            // Catches NaN and the small negative positions of newborn particles, whose age is
            // taken half a step back.
            if (!(p > 0.0))
                p = 0.0;
            else if (p >= 4294967296.0)
            {
                // A double beyond the range of uint32 must not be cast, so the cycles are removed
                // in floating point first.
                p = fmod(p, (double)c);
                if (!(p >= 0.0)) // an infinite position has no frame
                    p = 0.0;
            }
            // With n 4 a ping-pong has c 6, and f runs 0 1 2 3 4 5. The fold maps 4 to 2 and 5 to
            // 1, which gives 0 1 2 3 2 1 without showing either end twice.
            uint32 f = (uint32)p % c;
            if (f >= n)
                f = 2 * n - 2 - f;
            // Mirrors the frame for backward playback, where c equals n: with 4 frames, 0 becomes
            // 3 and 3 becomes 0.
            if (playback == ANIMATION_PLAYBACK_ONCE_BACKWARD || playback == ANIMATION_PLAYBACK_LOOP_BACKWARD)
                f = c - 1 - f;
            return f;
        }

        // Expects a colour already multiplied by alpha, as four bytes in red, green, blue, alpha
        // order, and one (u, v) pair.
        void WriteVertex(Vertex* v, const Point3& p, const uint8* color, const float* uv)
        {
            v->m_X = p.getX();
            v->m_Y = p.getY();
            v->m_Z = p.getZ();
            v->m_Red = color[0];
            v->m_Green = color[1];
            v->m_Blue = color[2];
            v->m_Alpha = color[3];
            v->m_U = ToUnorm16(uv[0]);
            v->m_V = ToUnorm16(uv[1]);
        }

        // Hands one emitter's vertex range to the callback. The range is the one recorded by the
        // last UpdateRenderData, so that has to run first. The same index is used for the
        // instance, the prototype and the message, so the three arrays must be in the same order.
        void RenderOne(Instance* instance, uint32 index, void* user_context, RenderInstanceCallback callback)
        {
            Emitter* emitter = &instance->m_Emitters[index];
            // Emitters without vertices cause no callback, so the user never sees an empty draw.
            if (emitter->m_VertexCount == 0)
                return;
            Prototype* prototype = instance->m_Prototype;
            EmitterPrototype* emitter_prototype = &prototype->m_Emitters[index];
            Matrix4 world = EmitterWorldTransform(instance, &prototype->m_WBX->m_Emitters.m_Data[index]);
            callback(user_context, emitter_prototype->m_Material, emitter->m_AnimationData.m_Texture, world,
                     emitter_prototype->m_BlendMode, emitter->m_VertexIndex, emitter->m_VertexCount,
                     emitter->m_RenderConstants.Begin(), emitter->m_RenderConstants.Size());
        }

        // Carries what each debug line needs, so the shape code can work in the emitter's local
        // space. m_World points to the matrix of the caller, which has to outlive the sink.
        struct LineSink
        {
            const Matrix4* m_World;
            void* m_UserContext;
            RenderLineCallback m_Callback;
            Vector4 m_Color;
            void Line(const Vector3& a, const Vector3& b) const
            {
                // The ends are converted to Point3 so that the translation applies; a Vector3
                // would only be rotated and scaled.
                Vector4 wa = *m_World * Point3(a);
                Vector4 wb = *m_World * Point3(b);
                m_Callback(m_UserContext, Point3(wa.getXYZ()), Point3(wb.getXYZ()), m_Color);
            }
        };

        const uint32 CIRCLE_SEGMENTS = 16;

        // A circle of radius r in the plane of axes a and b, centred at o.
        void Circle(const LineSink& sink, const Vector3& o, const Vector3& a, const Vector3& b, float r)
        {
            for (uint32 i = 0; i < CIRCLE_SEGMENTS; ++i)
            {
                // Each step covers 22.5 degrees. The last one ends at a full turn, which closes
                // the circle.
                float a0 = 2.0f * PI * (float)i / (float)CIRCLE_SEGMENTS;
                float a1 = 2.0f * PI * (float)(i + 1) / (float)CIRCLE_SEGMENTS;
                sink.Line(o + (a * cosf(a0) + b * sinf(a0)) * r, o + (a * cosf(a1) + b * sinf(a1)) * r);
            }
        }

        // The first spline point's y of properties entry i, by position.
        bool SizeAt(const wyParticleWBX::Emitter* schema, uint32 i, float* out)
        {
            // Leaves *out unset when it returns false, so callers must give up on the shape then.
            if (i >= schema->m_Properties.m_ArrayCount || schema->m_Properties.m_Data[i].m_Points.m_ArrayCount == 0)
                return false;
            *out = schema->m_Properties.m_Data[i].m_Points.m_Data[0].m_Y;
            return true;
        }

        // Draws the emitter's shape as lines in world space. Blue means sleeping and green a
        // running loop; an emitter that will end fades from green to blue.
        void DebugRenderEmitter(Instance* instance, Emitter* emitter, const wyParticleWBX::Emitter* schema,
                                void* user_context, RenderLineCallback callback)
        {
            Vector4 color(0.0f, 1.0f, 0.0f, 1.0f);
            if (emitter->m_State == EMITTER_STATE_SLEEPING)
                color = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
            else if (emitter->m_Retire || schema->m_Mode != wyParticleWBX::PLAY_MODE_LOOP)
            {
                // With a duration of 4 and a timer of 1, x is 0.25 and the colour is (0, 0.75,
                // 0.25). The test avoids dividing by a zero duration.
                float x = schema->m_Duration > 0.0f ? emitter->m_Timer / schema->m_Duration : 0.0f;
                color = Vector4(0.0f, 1.0f - x, x, 1.0f);
            }
            // The same transform that the render callback receives, so the drawn shape follows the
            // instance's position, rotation and scale.
            Matrix4 world = EmitterWorldTransform(instance, schema);
            LineSink sink = {&world, user_context, callback, color};
            const Vector3 X(1.0f, 0.0f, 0.0f), Y(0.0f, 1.0f, 0.0f), Z(0.0f, 0.0f, 1.0f);
            const Vector3 O(0.0f);
            float sx, sy, sz;
            switch ((int32)schema->m_Type)
            {
            case wyParticleWBX::EMITTER_TYPE_BOX:
            {
                if (!SizeAt(schema, 1, &sx) || !SizeAt(schema, 2, &sy) || !SizeAt(schema, 3, &sz))
                    return;
                // The sizes are full edge lengths, and the box is centred on the emitter, hence
                // the halves.
                Vector3 h(sx * 0.5f, sy * 0.5f, sz * 0.5f);
                Vector3 c[8];
                // Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5 is (+x, -y,
                // +z). Drawing only from the corner whose bit is clear gives each of the 12 edges
                // once.
                for (uint32 i = 0; i < 8; ++i)
                    c[i] = Vector3(i & 1 ? h.getX() : -h.getX(), i & 2 ? h.getY() : -h.getY(),
                                   i & 4 ? h.getZ() : -h.getZ());
                // Corners differing in one bit share an edge.
                for (uint32 i = 0; i < 8; ++i)
                    for (uint32 bit = 1; bit < 8; bit <<= 1)
                        if (!(i & bit))
                            sink.Line(c[i], c[i | bit]);
                break;
            }
            case wyParticleWBX::EMITTER_TYPE_SPHERE:
            {
                if (!SizeAt(schema, 1, &sx))
                    return;
                // The size is a diameter. Three circles, one in each pair of axes, stand for the
                // sphere.
                float r = sx * 0.5f;
                Circle(sink, O, X, Y, r);
                Circle(sink, O, Y, Z, r);
                Circle(sink, O, X, Z, r);
                break;
            }
            case wyParticleWBX::EMITTER_TYPE_CONE:
            {
                if (!SizeAt(schema, 1, &sx) || !SizeAt(schema, 2, &sy))
                    return;
                // The tip sits at the origin and the cone opens along +z. The first size is the
                // diameter of the base, the second its distance from the tip.
                float r = sx * 0.5f;
                sink.Line(O, Vector3(r, 0.0f, sy));
                sink.Line(O, Vector3(-r, 0.0f, sy));
                sink.Line(O, Vector3(0.0f, r, sy));
                sink.Line(O, Vector3(0.0f, -r, sy));
                Circle(sink, Vector3(0.0f, 0.0f, sy), X, Y, r);
                break;
            }
            // Other emitter types have no debug shape and draw nothing.
            default:
                break;
            }
        }
    }

    // Emitter space to world space: the emitter's rotation is applied first, then the instance's,
    // with the uniform scale folded into the matrix. The result goes to the render callback and to
    // the debug drawing.
    Matrix4 EmitterWorldTransform(Instance* instance, const wyParticleWBX::Emitter* emitter_schema)
    {
        float s = instance->m_Scale;
        Vectormath::Aos::Matrix3 rotation(instance->m_Rotation * ToQuat(emitter_schema->m_Rotation));
        rotation = rotation * s;
        Point3 local = ToPoint3(emitter_schema->m_Position);
        // The emitter's offset scales with the instance, but its z only when m_ScaleAlongZ is set.
        // With scale 2 and the flag off, (1, 2, 3) becomes (2, 4, 3). The offset is turned by the
        // instance's rotation alone.
        Vector3 offset(local.getX() * s, local.getY() * s, local.getZ() * (instance->m_ScaleAlongZ ? s : 1.0f));
        Point3 translation = instance->m_Position + rotate(instance->m_Rotation, offset);
        return Matrix4(rotation, Vector3(translation));
    }

    // Appends one emitter's quads to a vertex buffer shared by several emitters. *vertex_count is
    // the first free vertex on entry and is moved past the new ones on return; capacity counts
    // vertices, not particles.
    void UpdateRenderData(Context* context, Instance* instance, Emitter* emitter,
                          const wyParticleWBX::Emitter* emitter_schema, float dt, Vertex* vertices, uint32 capacity,
                          uint32* vertex_count)
    {
        WY_PROFILE("Particle", "UpdateRenderData");
        uint32 v = *vertex_count;
        // Set before any particle is written, so an emitter that finds the buffer full ends with a
        // valid empty range, which RenderOne skips.
        emitter->m_VertexIndex = v;
        emitter->m_VertexCount = 0;

        const AnimationData& anim = emitter->m_AnimationData;
        int32 playback = (int32)anim.m_Playback;
        // The end tile is exclusive: tiles 2 to 6 give n 4. A ping-pong then has 6 positions per
        // cycle, since the two end tiles are not repeated.
        uint32 n = anim.m_EndTile - anim.m_StartTile;
        bool animated = n > 1 && playback != ANIMATION_PLAYBACK_NONE;
        uint32 c = IsPingPong(playback) ? 2 * n - 2 : n;
        // A ping-pong over a single tile would give 2 * 1 - 2 = 0, and c serves as a divisor and a
        // modulus.
        if (c == 0)
            c = 1;
        const float* tex_coords = anim.m_TexCoords;
        uint32 start = anim.m_StartTile;
        if (!tex_coords)
        {
            // The fallback table holds a single frame. A start of 0 and a cycle of 1 force the
            // frame to 0, so the lookup cannot run past it.
            tex_coords = UNIT_TEX_COORDS;
            start = 0;
            c = 1;
        }
        bool auto_size = anim.m_TexDims && emitter_schema->m_SizeMode == wyParticleWBX::SIZE_MODE_AUTO &&
                         animated;

        // Keeps the tile's aspect ratio with the longer side at 1: a tile of 64 by 32 gives half
        // extents of 0.5 and 0.25. A height of 0 keeps the square and avoids the division.
        float half_w = 0.5f, half_h = 0.5f;
        float w = (float)anim.m_TileWidth, h = (float)anim.m_TileHeight;
        if (h != 0.0f)
        {
            if (w > h)
                half_h = 0.5f * h / w;
            else
                half_w = 0.5f * w / h;
        }

        // Particles in emitter space are stored relative to the instance, so the instance's
        // transform is applied here. For world space the identity leaves them as they are, since
        // their positions already contain it.
        Point3 space_position(0.0f);
        Quat space_rotation = Quat::identity();
        float space_scale = 1.0f;
        if (emitter_schema->m_Space == wyParticleWBX::EMISSION_SPACE_EMITTER)
        {
            space_position = instance->m_Position;
            space_rotation = instance->m_Rotation;
            space_scale = instance->m_Scale;
        }

        // Horizontal flip adds 1 and vertical flip adds 2, matching the row order of
        // TEX_COORD_ORDER.
        const uint8* order = TEX_COORD_ORDER[(anim.m_HFlip ? 1 : 0) + (anim.m_VFlip ? 2 : 0)];
        bool once = IsOncePlayback(playback);

        wyArray<Particle>& particles = emitter->m_Particles;
        for (uint32 i = 0; i < particles.Size(); ++i)
        {
            const Particle& p = particles[i];
            // Only whole quads are written. With a capacity of 10 the first particle takes
            // vertices 0 to 5 and the second would need 12, so the loop ends. The particles left
            // out are those at the end of the array.
            if (v + 6 > capacity)
            {
                // The flag keeps the warning from being logged again on each update while it stays
                // set.
                if (!emitter->m_RenderWarning)
                {
                    emitter->m_RenderWarning = 1;
                    wyLogWarning("Maximum number of particles (%d) exceeded, particles will not be rendered. Change "
                                 "\"%s\" in the config file.",
                                 (int)context->m_MaxParticleCount, MAX_PARTICLE_COUNT_KEY);
                }
                break;
            }

            uint32 f = 0;
            if (animated)
            {
                // The rate is in cycles per second: one cycle per life for the once modes,
                // otherwise the frame rate divided by the cycle length. At 30 frames per second an
                // age of 0.5 gives position 15, before the half step is taken off.
                double rate = once ? (double)p.m_ooMaxLifeTime : (double)anim.m_FPS / (double)c;
                double age = (double)p.m_MaxLifeTime - (double)p.m_TimeLeft;
                f = Frame((age - dt * 0.5) * rate * (double)c, n, c, playback);
            }
            uint32 frame = start + f;

            float hw, hh;
            if (auto_size)
            {
                // Automatic size takes the width and height of the current frame, so the quad can
                // change from frame to frame. The particle's source size is ignored here, but its
                // scale still applies.
                hw = anim.m_TexDims[frame * 2] * 0.5f * p.m_Scale;
                hh = anim.m_TexDims[frame * 2 + 1] * 0.5f * p.m_Scale;
            }
            else
            {
                hw = half_w * p.m_SourceSize * p.m_Scale;
                hh = half_h * p.m_SourceSize * p.m_Scale;
            }
            hw *= space_scale;
            hh *= space_scale;

            // Scale first, then rotate, then translate. The other order would scale the instance's
            // position as well.
            Point3 c0 = space_position + rotate(space_rotation, Vector3(p.m_Position) * space_scale);
            Quat q = space_rotation * p.m_Rotation;
            Vector3 W = rotate(q, Vector3(hw, 0.0f, 0.0f));
            Vector3 H = rotate(q, Vector3(0.0f, hh, 0.0f));
            Point3 corners[6];
            // Two triangles, (0, 1, 2) and (3, 4, 5), that share a diagonal. The order lower-left,
            // upper-left, upper-right, upper-right, lower-right, lower-left must match the first
            // row of TEX_COORD_ORDER, or the texture would be twisted.
            corners[0] = c0 - W - H;
            corners[1] = c0 - W + H;
            corners[2] = c0 + W + H;
            corners[3] = corners[2];
            corners[4] = c0 + W - H;
            corners[5] = corners[0];

            // Colour is multiplied by alpha before the conversion to bytes: (1, 0.5, 0) with alpha
            // 0.5 becomes 127, 63, 0, 127.
            float alpha = p.m_Color.getW();
            uint8 color[4] = {ToByte(p.m_Color.getX() * alpha), ToByte(p.m_Color.getY() * alpha),
                              ToByte(p.m_Color.getZ() * alpha), ToByte(alpha)};
            // Each frame has four (u, v) pairs, so 8 floats. The cast widens the index before the
            // multiplication.
            const float* uvs = tex_coords + (size_t)frame * 8;
            for (uint32 k = 0; k < 6; ++k)
                WriteVertex(&vertices[v + k], corners[k], color, uvs + order[k] * 2);
            v += 6;
        }
        // Publishes the range for RenderOne, also when the loop stopped early.
        emitter->m_VertexCount = v - emitter->m_VertexIndex;
        *vertex_count = v;
    }

    // Calls back once for each emitter with vertices, in slot order and then emitter order. It
    // only reads ranges that UpdateRenderData recorded.
    void Render(Context* context, void* user_context, RenderInstanceCallback callback)
    {
        WY_PROFILE("Particle", "Render");
        if (!callback)
            return;
        for (uint32 slot = 0; slot < context->m_Instances.Size(); ++slot)
        {
            Instance* instance = context->m_Instances[slot];
            // Free slots in the instance table are null.
            if (!instance)
                continue;
            for (uint32 j = 0; j < instance->m_Emitters.Size(); ++j)
                RenderOne(instance, j, user_context, callback);
        }
    }

    // Draws a single emitter, for callers that choose the order themselves. A bad handle or index
    // is logged and skipped; a null callback does nothing.
    void RenderEmitter(Context* context, HInstance handle, uint32 emitter_index, void* user_context,
                       RenderInstanceCallback callback)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
        {
            wyLogError("The particlefx instance could not be found when rendering.");
            return;
        }
        if (emitter_index >= instance->m_Emitters.Size())
        {
            wyLogError("The particlefx emitter could not be found when rendering.");
            return;
        }
        if (callback)
            RenderOne(instance, emitter_index, user_context, callback);
    }

    void DebugRender(Context* context, void* user_context, RenderLineCallback callback)
    {
        if (!callback)
            return;
        for (uint32 slot = 0; slot < context->m_Instances.Size(); ++slot)
        {
            Instance* instance = context->m_Instances[slot];
            if (!instance)
                continue;
            // The schemas lie in the same order as the instance's emitters, so j serves for both.
            const wyParticleWBX::Emitter* schemas = instance->m_Prototype->m_WBX->m_Emitters.m_Data;
            for (uint32 j = 0; j < instance->m_Emitters.Size(); ++j)
                DebugRenderEmitter(instance, &instance->m_Emitters[j], &schemas[j], user_context, callback);
        }
    }
}
