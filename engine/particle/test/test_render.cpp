// Vertex output, flipbook frames, the vertex budget, the render callbacks
// and the debug drawing of emitter shapes.
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include <wylib/hash.h>
#include <wytest/log_capture.h>

#include "sim_fixture.h"

using namespace wyParticle;
using particle_test::SetCurve;
using particle_test::Sim;

namespace
{
    // Puts a finished particle straight into the emitter's array, with no spawning or simulation,
    // so that UpdateRenderData can be tested on known values.
    void AddParticle(Emitter* e, float source_size, const Vector4& color)
    {
        Particle p;
        // Zeroing leaves the position at the origin. It has to come before the quaternions are
        // set, because an all-zero quaternion is not a rotation.
        memset((void*)&p, 0, sizeof(p));
        p.m_Rotation = Quat::identity();
        p.m_SourceRotation = Quat::identity();
        p.m_SourceSize = source_size;
        p.m_Scale = 1.0f;
        p.m_Color = color;
        p.m_MaxLifeTime = 1.0f;
        // This is the reciprocal of m_MaxLifeTime. A test that changes one has to change the
        // other, as the flipbook test does.
        p.m_ooMaxLifeTime = 1.0f;
        p.m_TimeLeft = 1.0f;
        e->m_Particles.Push(p);
    }

    // Writes the little-endian bytes of one vertex.
    void PutVertex(std::vector<uint8>* out, float x, float y, float z, uint8 c, uint16 u, uint16 v)
    {
        // A vertex is 12 bytes of position, 4 of colour and 2 + 2 of texture coordinates, 20 in
        // all, so a particle of six vertices takes 120.
        const float xyz[3] = {x, y, z};
        const uint8* f = (const uint8*)xyz;
        out->insert(out->end(), f, f + 12);
        for (int i = 0; i < 4; ++i)
            out->push_back(c);
        // The low byte goes first: 65535 gives ff ff, and 0x1234 would give 34 12.
        out->push_back((uint8)(u & 0xff));
        out->push_back((uint8)(u >> 8));
        out->push_back((uint8)(v & 0xff));
        out->push_back((uint8)(v >> 8));
    }

    // A copy of the arguments of one render callback, kept so that they can be checked after
    // Render has returned. Of the world matrix only the translation is kept, and of the constants
    // only their number.
    struct Call
    {
        void* m_Material;
        void* m_Texture;
        BlendMode m_BlendMode;
        uint32 m_Index, m_Count, m_Constants;
        Vector3 m_Translation;
    };

    // The user pointer must be the std::vector<Call> handed to Render or RenderEmitter, since the
    // cast is not checked. The braced values follow the field order of Call, so reordering the
    // fields would mix them up.
    void RecordCall(void* user, void* material, void* texture, const Matrix4& world, BlendMode blend_mode,
                    uint32 index, uint32 count, RenderConstant*, uint32 constant_count)
    {
        ((std::vector<Call>*)user)
            ->push_back(Call{material, texture, blend_mode, index, count, constant_count, world.getTranslation()});
    }

    // The count adds up over all calls made with the same object, while the colour is that of the
    // last line only.
    struct Lines
    {
        uint32 m_Count = 0;
        Vector4 m_Color;
    };

    void CountLine(void* user, const Point3&, const Point3&, const Vector4& color)
    {
        ((Lines*)user)->m_Count++;
        ((Lines*)user)->m_Color = color;
    }

    // Four frames, frame i with u from i/4 to (i+1)/4 (pairs: lower-left,
    // upper-left, upper-right, lower-right).
    struct Flipbook
    {
        Flipbook()
        {
            for (uint32 i = 0; i < 4; ++i)
            {
                // Frame 1, for example, gets u from 0.25 to 0.5. v is 1 at the lower corners and 0
                // at the upper ones.
                float u0 = (float)i / 4.0f, u1 = (float)(i + 1) / 4.0f;
                const float pairs[8] = {u0, 1.0f, u0, 0.0f, u1, 0.0f, u1, 1.0f};
                // A frame is four u, v pairs, so frame i starts at float i * 8 and four frames
                // fill the 32 floats.
                memcpy(&m_TexCoords[i * 8], pairs, sizeof(pairs));
            }
        }
        float m_TexCoords[32];
    };

    // Lives for the whole run, because FetchFlipbook hands out a pointer into it that is still
    // used after the callback has returned.
    const Flipbook FLIPBOOK;
    // Only compared as an address by these tests, never read through.
    void* const TEXTURE = (void*)0x1234;

    // Stands in for a game's animation lookup: whatever is asked for, it answers with the same
    // four-frame flipbook at 10 frames per second.
    FetchAnimationResult FetchFlipbook(void*, uint64, AnimationData* out)
    {
        out->m_Texture = TEXTURE;
        out->m_TexCoords = FLIPBOOK.m_TexCoords;
        out->m_Playback = ANIMATION_PLAYBACK_LOOP_FORWARD;
        out->m_StartTile = 0;
        // The end tile is exclusive: 0 to 4 plays frames 0, 1, 2 and 3.
        out->m_EndTile = 4;
        out->m_FPS = 10;
        // The filler has to report the size of the record it wrote. Update stops the program on a
        // wrong one, as the death test below expects.
        out->m_StructSize = sizeof(AnimationData);
        return FETCH_ANIMATION_OK;
    }

    // Leaves the record untouched, so a test can see what Update itself put there before the
    // fetch.
    FetchAnimationResult FetchNothing(void*, uint64, AnimationData*) { return FETCH_ANIMATION_NOT_FOUND; }

    // A filler that wrote the size of a record with 4-byte pointers.
    FetchAnimationResult FetchWrongSize(void*, uint64, AnimationData* out)
    {
        // Success is returned together with the wrong size, so it is the size check and not the
        // result code that has to stop the update.
        out->m_StructSize = 48;
        return FETCH_ANIMATION_OK;
    }
}

TEST(ParticleVertex, OneParticleByteExact)
{
    Sim sim;
    // Size 2 at scale 1 gives half extents of 1, which puts the corners at -1 and 1.
    AddParticle(sim.m_Emitter, 2.0f, Vector4(1.0f));
    Vertex vertices[6];
    uint32 count = 0;
    UpdateRenderData(sim.m_Context, sim.m_Instance, sim.m_Emitter, sim.m_Schema, 0.0f, vertices, 6, &count);
    EXPECT_EQ(6u, count);
    EXPECT_EQ(0u, sim.m_Emitter->m_VertexIndex);
    EXPECT_EQ(6u, sim.m_Emitter->m_VertexCount);
    // Lower-left, upper-left, upper-right twice, lower-right, lower-left.
    std::vector<uint8> expected;
    // No texture coordinates are set, so the quad shows the whole image, with v running from 65535
    // at the bottom to 0 at the top. The quad is two triangles that share a diagonal, which is why
    // the upper-right and lower-left corners come twice.
    PutVertex(&expected, -1, -1, 0, 255, 0, 65535);
    PutVertex(&expected, -1, 1, 0, 255, 0, 0);
    PutVertex(&expected, 1, 1, 0, 255, 65535, 0);
    PutVertex(&expected, 1, 1, 0, 255, 65535, 0);
    PutVertex(&expected, 1, -1, 0, 255, 65535, 65535);
    PutVertex(&expected, -1, -1, 0, 255, 0, 65535);
    // Has to be fatal, since the memcmp below reads 120 bytes from the expected data.
    ASSERT_EQ(120u, expected.size());
    EXPECT_EQ(0, memcmp(expected.data(), vertices, 120));
}

TEST(ParticleVertex, ColourIsPremultipliedAndClamped)
{
    struct Case
    {
        Vector4 m_Color;
        uint8 m_Bytes[4];
    };
    // Bytes are truncated, not rounded: 1 x alpha 0.5 x 255 = 127.5 gives 127. Positive infinity
    // ends at 255, while negative infinity and NaN end at 0. An alpha of 2 counts as 1, so it does
    // not brighten the colour.
    const Case cases[] = {
        {Vector4(1.0f, 1.0f, 1.0f, 0.5f), {127, 127, 127, 127}},
        {Vector4(0.5f, 0.0f, 1.0f, 1.0f), {127, 0, 255, 255}},
        {Vector4(INFINITY, -INFINITY, NAN, 1.0f), {255, 0, 0, 255}},
        {Vector4(1.0f, 1.0f, 1.0f, 2.0f), {255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        // A new Sim for each case keeps the particle array at one entry, so vertex 0 belongs to
        // this case's colour.
        Sim sim;
        AddParticle(sim.m_Emitter, 1.0f, c.m_Color);
        Vertex vertices[6];
        uint32 count = 0;
        UpdateRenderData(sim.m_Context, sim.m_Instance, sim.m_Emitter, sim.m_Schema, 0.0f, vertices, 6, &count);
        // Gathered in red, green, blue, alpha order, so the comparison does not depend on how
        // Vertex lays out its colour fields.
        const uint8 actual[4] = {vertices[0].m_Red, vertices[0].m_Green, vertices[0].m_Blue, vertices[0].m_Alpha};
        EXPECT_EQ(0, memcmp(c.m_Bytes, actual, 4)) << (int)actual[0] << " " << (int)actual[1] << " "
                                                   << (int)actual[2] << " " << (int)actual[3];
    }
}

TEST(ParticleVertex, TileAspectAndEmitterSpace)
{
    Sim sim;
    AddParticle(sim.m_Emitter, 4.0f, Vector4(1.0f));
    // A tile twice as wide as high keeps the full size in x and halves it in y: size 4 gives a
    // quad of 4 by 2.
    sim.m_Emitter->m_AnimationData.m_TileWidth = 2;
    sim.m_Emitter->m_AnimationData.m_TileHeight = 1;
    Vertex v[6];
    uint32 count = 0;
    UpdateRenderData(sim.m_Context, sim.m_Instance, sim.m_Emitter, sim.m_Schema, 0.0f, v, 6, &count);
    // Half extents size x 0.5 and size x 0.25.
    EXPECT_FLOAT_EQ(-2.0f, v[0].m_X);
    EXPECT_FLOAT_EQ(-1.0f, v[0].m_Y);
    EXPECT_FLOAT_EQ(2.0f, v[2].m_X);
    EXPECT_FLOAT_EQ(1.0f, v[2].m_Y);

    // Emitter space: moved, turned and scaled by the instance when written.
    sim.m_Schema->m_Space = wyParticleWBX::EMISSION_SPACE_EMITTER;
    // Drops the 2 : 1 tile, so the quad is square again for the second half.
    sim.m_Emitter->m_AnimationData = AnimationData();
    // The instance scales this to (2, 0, 0), a quarter turn about Z makes it (0, 2, 0), and the
    // instance position moves it to (10, 2, 0).
    sim.m_Emitter->m_Particles[0].m_Position = Point3(1.0f, 0.0f, 0.0f);
    SetPosition(sim.m_Context, sim.m_Handle, Point3(10.0f, 0.0f, 0.0f));
    SetRotation(sim.m_Context, sim.m_Handle, Quat::rotationZ(1.5707963f));
    SetScale(sim.m_Context, sim.m_Handle, 2.0f);
    count = 0;
    UpdateRenderData(sim.m_Context, sim.m_Instance, sim.m_Emitter, sim.m_Schema, 0.0f, v, 6, &count);
    // Centre (10, 2, 0); half extents 2 x 2 = 4, turned a quarter: the
    // lower-left corner (-4, -4) becomes (4, -4).
    EXPECT_NEAR(14.0f, v[0].m_X, 1e-5f);
    EXPECT_NEAR(-2.0f, v[0].m_Y, 1e-5f);
}

TEST(ParticleVertex, FlipbookFramesPerPlayback)
{
    // One playback mode with the frames expected in successive steps. Only the first m_Count
    // entries of m_Frames are checked.
    struct Case
    {
        AnimationPlayback m_Playback;
        float m_Life;
        uint32 m_Frames[7];
        uint32 m_Count;
    };
    // The looping modes get a life of 10 s so that the particle outlasts the seven steps. The ONCE
    // modes get exactly one pass: 0.4 s is four frames at 10 per second, and 0.6 s is the six of a
    // ping-pong. A ping-pong does not repeat its end frames, so it runs 0 1 2 3 2 1 and then
    // starts over at 0.
    const Case cases[] = {
        {ANIMATION_PLAYBACK_LOOP_FORWARD, 10.0f, {0, 1, 2, 3, 0, 1, 2}, 7},
        {ANIMATION_PLAYBACK_LOOP_BACKWARD, 10.0f, {3, 2, 1, 0, 3, 2, 1}, 7},
        {ANIMATION_PLAYBACK_LOOP_PINGPONG, 10.0f, {0, 1, 2, 3, 2, 1, 0}, 7},
        {ANIMATION_PLAYBACK_ONCE_FORWARD, 0.4f, {0, 1, 2, 3}, 4},
        {ANIMATION_PLAYBACK_ONCE_BACKWARD, 0.4f, {3, 2, 1, 0}, 4},
        {ANIMATION_PLAYBACK_ONCE_PINGPONG, 0.6f, {0, 1, 2, 3, 2, 1}, 6},
        {ANIMATION_PLAYBACK_NONE, 10.0f, {0, 0, 0}, 3},
    };
    // One step lasts exactly one frame at 10 frames per second, so each step should advance the
    // flipbook by one. It is also passed to UpdateRenderData: at age 0.1 after a step of 0.1 the
    // first frame is still expected.
    const float dt = 0.1f;
    for (const Case& c : cases)
    {
        Sim sim;
        AnimationData& anim = sim.m_Emitter->m_AnimationData;
        anim.m_TexCoords = FLIPBOOK.m_TexCoords;
        anim.m_Playback = c.m_Playback;
        anim.m_StartTile = 0;
        anim.m_EndTile = 4;
        anim.m_FPS = 10;
        AddParticle(sim.m_Emitter, 1.0f, Vector4(1.0f));
        // The reference stays good through the loop below, because nothing is pushed to the array
        // after this.
        Particle& p = sim.m_Emitter->m_Particles[0];
        p.m_MaxLifeTime = c.m_Life;
        p.m_ooMaxLifeTime = 1.0f / c.m_Life;
        for (uint32 k = 0; k < c.m_Count; ++k)
        {
            // Ages 0.1, 0.2, ...: one step of 0.1 s each.
            p.m_TimeLeft = c.m_Life - dt * (float)(k + 1);
            Vertex v[6];
            uint32 count = 0;
            // The expected u is truncated: frame 1 gives 65535 / 4 = 16383, frame 3 gives 49151.
            UpdateRenderData(sim.m_Context, sim.m_Instance, sim.m_Emitter, sim.m_Schema, dt, v, 6, &count);
            // Vertex 0 takes the frame's lower-left u = frame / 4.
            EXPECT_EQ((uint16)(c.m_Frames[k] * 65535u / 4u), v[0].m_U)
                << "playback " << c.m_Playback << " step " << k;
        }
    }
}

TEST(ParticleVertex, FlipTablesAndUndefinedCoordinates)
{
    struct Case
    {
        uint32 m_HFlip, m_VFlip;
        uint16 m_U0, m_V0; // vertex 0 (lower-left corner)
    };
    // Vertex 0 is normally at u 0, v 65535. A horizontal flip exchanges only u and a vertical one
    // only v, so with both it shows the image's upper-right corner.
    const Case cases[] = {
        {0, 0, 0, 65535},
        {1, 0, 65535, 65535},
        {0, 1, 0, 0},
        {1, 1, 65535, 0},
    };
    // One tile over the whole image, in the corner order Flipbook uses.
    static const float coords[8] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    for (const Case& c : cases)
    {
        Sim sim;
        AddParticle(sim.m_Emitter, 1.0f, Vector4(1.0f));
        sim.m_Emitter->m_AnimationData.m_TexCoords = coords;
        // The end is exclusive, so 1 leaves just tile 0, the only one these eight floats describe.
        sim.m_Emitter->m_AnimationData.m_EndTile = 1;
        sim.m_Emitter->m_AnimationData.m_HFlip = c.m_HFlip;
        sim.m_Emitter->m_AnimationData.m_VFlip = c.m_VFlip;
        Vertex v[6];
        uint32 count = 0;
        UpdateRenderData(sim.m_Context, sim.m_Instance, sim.m_Emitter, sim.m_Schema, 0.0f, v, 6, &count);
        EXPECT_EQ(c.m_U0, v[0].m_U) << c.m_HFlip << c.m_VFlip;
        EXPECT_EQ(c.m_V0, v[0].m_V) << c.m_HFlip << c.m_VFlip;
    }
    // Caller coordinates outside 0 ... 1 (or undefined) are clamped.
    static const float wild[8] = {-3.0f, 7.0f, NAN, INFINITY, 0.5f, -INFINITY, 1e30f, 0.25f};
    Sim sim;
    AddParticle(sim.m_Emitter, 1.0f, Vector4(1.0f));
    sim.m_Emitter->m_AnimationData.m_TexCoords = wild;
    sim.m_Emitter->m_AnimationData.m_EndTile = 1;
    Vertex v[6];
    uint32 count = 0;
    // The six vertices take pairs 0, 1, 2, 2, 3, 0 of the array, so vertex 4 is the first to use
    // the last pair.
    UpdateRenderData(sim.m_Context, sim.m_Instance, sim.m_Emitter, sim.m_Schema, 0.0f, v, 6, &count);
    EXPECT_EQ(0u, v[0].m_U);
    EXPECT_EQ(65535u, v[0].m_V);
    // A NaN coordinate becomes 0, not some arbitrary integer from the conversion.
    EXPECT_EQ(0u, v[1].m_U);
    EXPECT_EQ(65535u, v[1].m_V);
    // 0.5 x 65535 = 32767.5 is truncated.
    EXPECT_EQ(32767u, v[2].m_U);
    EXPECT_EQ(0u, v[2].m_V);
    EXPECT_EQ(65535u, v[4].m_U);
}

TEST(ParticleVertex, BudgetDrawsWhatFitsAndWarnsOnce)
{
    // The last argument is the budget of 10 particles that the warning names. The emitter can
    // still hold the eleventh.
    Sim sim("sim", 2, 10);
    sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_LOOP;
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 88.0f); // 11 in the first 0.125 s
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME), 10.0f);
    StartInstance(sim.m_Context, sim.m_Handle);
    // Ten particles of six 20-byte vertices: 1200 bytes.
    std::vector<uint8> buffer(GetVertexBufferSize(10));
    wytest::LogCapture log;
    uint32 size = 0;
    Update(sim.m_Context, 0.125f, buffer.data(), (uint32)buffer.size(), &size, 0);
    // The budget limits drawing only: all 11 particles are alive, but just ten are written, which
    // makes 60 vertices.
    EXPECT_EQ(11u, sim.Count());
    EXPECT_EQ(1200u, size);
    EXPECT_EQ(60u, sim.m_Emitter->m_VertexCount);
    Stats stats;
    // The caller states the size of its structure before the call.
    stats.m_StructSize = sizeof(stats);
    GetStats(sim.m_Context, &stats);
    // The statistic reports the ten drawn particles, not the eleven alive.
    EXPECT_EQ(10u, stats.m_ParticleCount);
    // Nothing new spawns, but with a life of 10 s all eleven are still there. The second update is
    // over budget as well and must stay silent.
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 0.0f);
    Update(sim.m_Context, 0.125f, buffer.data(), (uint32)buffer.size(), &size, 0);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("WARNING:PARTICLE: Maximum number of particles (10) exceeded, particles will not be rendered. "
              "Change \"particle_fx.max_particle_count\" in the config file.\n",
              lines[0]);
}

TEST(ParticleRender, CallbacksReportTheLastWrittenRanges)
{
    Sim sim("two_emitters");
    // Its address serves as the handle for both material and tile source. Both are set for emitter
    // 0 only, so emitter 1 shows what happens without them.
    int material = 0;
    SetMaterial(sim.m_Prototype, 0, &material);
    SetTileSource(sim.m_Prototype, 0, &material);
    // "fire" after its 0.5 s start delay, "smoke" in one burst.
    SetCurve(sim.Curve(wyParticleWBX::EMITTER_KEY_SPAWN_RATE), 16.0f);
    // 24 per second x 0.125 s makes 3 particles, hence the 18 vertices below. The life of 5 s set
    // next keeps them alive through all six steps.
    SetCurve(&sim.m_Prototype->m_Emitters[1].m_Properties[wyParticleWBX::EMITTER_KEY_SPAWN_RATE], 24.0f);
    SetCurve(&sim.m_Prototype->m_Emitters[1].m_Properties[wyParticleWBX::EMITTER_KEY_PARTICLE_LIFE_TIME], 5.0f);
    SetRenderConstant(sim.m_Context, sim.m_Handle, wyHashString64("smoke"), wyHashString64("tint"), Vector4(1.0f));
    SetPosition(sim.m_Context, sim.m_Handle, Point3(5.0f, 0.0f, 0.0f));
    StartInstance(sim.m_Context, sim.m_Handle);
    std::vector<uint8> buffer(GetVertexBufferSize(64));
    // Six steps make 0.75 s. After the delay of 0.5 s "fire" has two steps left, each spawning 16
    // x 0.125 = 2 particles, so it ends with 4.
    for (int i = 0; i < 6; ++i)
        Update(sim.m_Context, 0.125f, buffer.data(), (uint32)buffer.size(), 0, FetchFlipbook);

    std::vector<Call> calls;
    Render(sim.m_Context, &calls, RecordCall);
    ASSERT_EQ(2u, calls.size());
    uint32 fire = sim.m_Instance->m_Emitters[0].m_Particles.Size();
    EXPECT_EQ(4u, fire);
    EXPECT_EQ(&material, calls[0].m_Material);
    EXPECT_EQ(TEXTURE, calls[0].m_Texture);
    EXPECT_EQ(BLEND_MODE_ADD, calls[0].m_BlendMode); // stored as ADD_ALPHA
    EXPECT_EQ(0u, calls[0].m_Index);
    EXPECT_EQ(fire * 6, calls[0].m_Count);
    EXPECT_FLOAT_EQ(6.0f, calls[0].m_Translation.getX()); // instance (5, 0, 0) + emitter (1, 2, 3)
    EXPECT_EQ(nullptr, calls[1].m_Texture);              // no tile source: not fetched
    EXPECT_EQ(BLEND_MODE_MULT, calls[1].m_BlendMode);
    // Both emitters share one buffer, so the range of "smoke" starts right after the 24 vertices
    // of "fire".
    EXPECT_EQ(fire * 6, calls[1].m_Index);
    EXPECT_EQ(18u, calls[1].m_Count);
    EXPECT_EQ(1u, calls[1].m_Constants);

    // An update without a buffer keeps the ranges of the last one with.
    Update(sim.m_Context, 0.125f, 0, 0, 0, FetchFlipbook);
    // The simulation has moved on a step, yet the ranges must still describe the vertices that are
    // in the buffer.
    std::vector<Call> again;
    Render(sim.m_Context, &again, RecordCall);
    ASSERT_EQ(2u, again.size());
    EXPECT_EQ(calls[1].m_Index, again[1].m_Index);
    EXPECT_EQ(calls[1].m_Count, again[1].m_Count);

    std::vector<Call> one;
    // Emitter index 1 is "smoke", so its 18 vertices come alone.
    RenderEmitter(sim.m_Context, sim.m_Handle, 1, &one, RecordCall);
    ASSERT_EQ(1u, one.size());
    EXPECT_EQ(18u, one[0].m_Count);
    Render(sim.m_Context, 0, 0); // a null callback does nothing
}

TEST(ParticleRender, RenderEmitterRefusesUnknownTargets)
{
    Sim sim;
    wytest::LogCapture log;
    std::vector<Call> calls;
    RenderEmitter(sim.m_Context, INVALID_INSTANCE, 0, &calls, RecordCall);
    // The default Sim has a single emitter, so index 1 is one past the end.
    RenderEmitter(sim.m_Context, sim.m_Handle, 1, &calls, RecordCall);
    // Adding 1 << 16 changes only the upper part of the handle. The result is reported as stale,
    // not as an unknown index.
    RenderEmitter(sim.m_Context, sim.m_Handle + (1u << 16), 0, &calls, RecordCall);
    EXPECT_TRUE(calls.empty());
    std::vector<std::string> lines = log.Lines();
    // Three calls give four lines, because the stale handle is reported first by the lookup and
    // then again by RenderEmitter.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("ERROR:PARTICLE: The particlefx instance could not be found when rendering.\n", lines[0]);
    EXPECT_EQ("ERROR:PARTICLE: The particlefx emitter could not be found when rendering.\n", lines[1]);
    EXPECT_EQ("ERROR:PARTICLE: Stale instance handle\n", lines[2]);
    EXPECT_EQ("ERROR:PARTICLE: The particlefx instance could not be found when rendering.\n", lines[3]);
}

TEST(ParticleRender, FlipbookFetchWarnsOnceAndChecksTheRecordSize)
{
    Sim sim;
    int tile_source = 0;
    // An emitter without a tile source is not fetched for, so the callback would not run without
    // this.
    SetTileSource(sim.m_Prototype, 0, &tile_source);
    StartInstance(sim.m_Context, sim.m_Handle);
    wytest::LogCapture log;
    // A leftover value that must be gone after a failed fetch. FetchNothing writes nothing, so
    // only Update can have cleared it.
    sim.m_Emitter->m_AnimationData.m_FPS = 99;
    for (int i = 0; i < 3; ++i)
        Update(sim.m_Context, 0.125f, 0, 0, 0, FetchNothing);
    EXPECT_EQ(0u, sim.m_Emitter->m_AnimationData.m_FPS); // cleared before the fetch
    // A success clears the warning, so the next failure warns again.
    Update(sim.m_Context, 0.125f, 0, 0, 0, FetchFlipbook);
    Update(sim.m_Context, 0.125f, 0, 0, 0, FetchNothing);
    std::vector<std::string> lines = log.Lines();
    // Four failed fetches, but two warnings: one for the first three in a row and one for the
    // failure after the success.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("WARNING:PARTICLE: The animation 'sim_anim' could not be found\n", lines[0]);
    EXPECT_EQ(lines[0], lines[1]);

    // The statement runs in a child process, so this process carries on after the abort.
    EXPECT_DEATH(Update(sim.m_Context, 0.125f, 0, 0, 0, FetchWrongSize),
                 "AnimationData::m_StructSize has an invalid size");
}

TEST(ParticleRender, DebugLinesPerShape)
{
    struct Case
    {
        wyParticleWBX::EmitterType m_Type;
        uint32 m_Lines;
        uint32 m_PropertyCount; // entries of the properties list kept
    };
    // A box has 12 edges. Circle and 2D cone draw nothing even with the full list. With a
    // shortened list a shape is drawn only if the entries it needs are still there: three are
    // enough for the cone but not for the box.
    const Case cases[] = {
        {wyParticleWBX::EMITTER_TYPE_BOX, 12, 4},   {wyParticleWBX::EMITTER_TYPE_SPHERE, 48, 4},
        {wyParticleWBX::EMITTER_TYPE_CONE, 20, 4},  {wyParticleWBX::EMITTER_TYPE_CIRCLE, 0, 4},
        {wyParticleWBX::EMITTER_TYPE_2DCONE, 0, 4}, {wyParticleWBX::EMITTER_TYPE_BOX, 0, 3}, // list too short
        {wyParticleWBX::EMITTER_TYPE_CONE, 20, 3},  {wyParticleWBX::EMITTER_TYPE_SPHERE, 0, 1},
    };
    for (const Case& c : cases)
    {
        Sim sim;
        sim.m_Schema->m_Type = c.m_Type;
        // Only the count is shortened; the entries stay in place, and the real count is put back
        // before the Sim is destroyed.
        uint32 saved = sim.m_Schema->m_Properties.m_ArrayCount;
        sim.m_Schema->m_Properties.m_ArrayCount = c.m_PropertyCount;
        Lines lines;
        DebugRender(sim.m_Context, &lines, CountLine);
        EXPECT_EQ(c.m_Lines, lines.m_Count) << c.m_Type << " " << c.m_PropertyCount;
        sim.m_Schema->m_Properties.m_ArrayCount = saved;
    }

    // Colours: blue asleep, green to blue over a ONCE cycle, green looping.
    Sim sim;
    // Reused for all three colour checks, which works because each call overwrites the colour. Its
    // line count is not looked at here.
    Lines lines;
    DebugRender(sim.m_Context, &lines, CountLine);
    EXPECT_EQ(1.0f, lines.m_Color.getZ());
    StartInstance(sim.m_Context, sim.m_Handle);
    // A quarter of the way through the cycle: 1 - 0.25 = 0.75 green and 0.25 blue.
    sim.m_Emitter->m_Timer = 0.25f;
    DebugRender(sim.m_Context, &lines, CountLine);
    EXPECT_FLOAT_EQ(0.75f, lines.m_Color.getY());
    EXPECT_FLOAT_EQ(0.25f, lines.m_Color.getZ());
    // The timer still stands at 0.25, so full green shows that it has no effect on the colour of a
    // looping emitter.
    sim.m_Schema->m_Mode = wyParticleWBX::PLAY_MODE_LOOP;
    DebugRender(sim.m_Context, &lines, CountLine);
    EXPECT_EQ(1.0f, lines.m_Color.getY());
    EXPECT_EQ(0.0f, lines.m_Color.getZ());
}
