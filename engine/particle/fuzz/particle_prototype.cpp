// Arbitrary bytes as a particle effect file: creating a prototype from them,
// then reloading a valid prototype with them, and reading every emitter's
// tables back; then playing the effect (spawning, simulation, a replay,
// vertices with a flipbook, render and debug callbacks), where unguarded
// curves reach every float-to-integer conversion.
#include <stddef.h>
#include <stdint.h>

#include <particle/particle.h>
#include <wylib/log.h>

#include "particle/particle_private.h"

namespace
{
    // Reads the tables of each emitter and returns their sum, so that the caller can store it and
    // the reads are not optimised away.
    float Touch(wyParticle::Prototype* prototype)
    {
        float sum = 0.0f;
        for (uint32 i = 0; i < wyParticle::GetEmitterCount(prototype); ++i)
        {
            const wyParticle::EmitterPrototype& e = prototype->m_Emitters[i];
            // Parameter 0.5 lies inside the curve: 0.5 * 64 selects segment 32.
            for (uint32 k = 0; k < wyParticleWBX::EMITTER_KEY_COUNT; ++k)
                sum += wyParticle::ReadProperty(e.m_Properties[k], 0.5f);
            // Parameter 2 lies outside the curve: 128 is not below 64, so ReadProperty takes
            // segment 63 and follows its line beyond 1.
            for (uint32 m = 0; m < e.m_Modifiers.Size(); ++m)
                sum += wyParticle::ReadProperty(e.m_Modifiers[m].m_Properties[0], 2.0f);
            sum += e.m_MaxParticleLifeTime;
            (void)wyParticle::GetMaterialPath(prototype, i);
            (void)wyParticle::GetTileSourcePath(prototype, i);
        }
        return sum;
    }

    // A four-frame flipbook whose playback cycles through every value.
    const float TEX_COORDS[32] = {0};
    // One width and height for each of four frames; the 32 coordinates above are likewise 4 frames
    // * 4 pairs * 2.
    const float TEX_DIMS[8] = {4, 4, 8, 8, 16, 16, 32, 32};
    // Carried over from one input to the next and never reset, so the playback an input meets
    // depends on the fetches made before it.
    uint32 g_Playback = 0;

    // The remainder by 7 stays within the playback values 0 to 6. End tile 4 is exclusive and
    // matches the four frames in the arrays; raising it means enlarging both.
    wyParticle::FetchAnimationResult Fetch(void*, uint64, wyParticle::AnimationData* out)
    {
        out->m_TexCoords = TEX_COORDS;
        out->m_TexDims = TEX_DIMS;
        out->m_Playback = (wyParticle::AnimationPlayback)(g_Playback++ % 7);
        out->m_StartTile = 0;
        out->m_EndTile = 4;
        out->m_FPS = 24;
        out->m_TileWidth = 3;
        out->m_TileHeight = 2;
        out->m_StructSize = sizeof(*out);
        return wyParticle::FETCH_ANIMATION_OK;
    }

    // Draws nothing; Render still has to work out each range and its constants to make the call.
    void Draw(void*, void*, void*, const wyParticle::Matrix4&, wyParticle::BlendMode, uint32, uint32,
              wyParticle::RenderConstant*, uint32)
    {
    }

    void Line(void*, const wyParticle::Point3&, const wyParticle::Point3&, const wyParticle::Vector4&) {}

    // Plays the prototype for a few frames; capacities are bounded so that
    // one input stays fast.
    void Play(wyParticle::Prototype* prototype)
    {
        uint32 capacity = 0;
        for (uint32 i = 0; i < wyParticle::GetEmitterCount(prototype); ++i)
        {
            capacity += prototype->m_WBX->m_Emitters.m_Data[i].m_MaxParticleCount;
            // Fetch ignores its tile source argument, so any non-null address will do.
            wyParticle::SetTileSource(prototype, i, (void*)&TEX_COORDS);
        }
        if (capacity > 4096)
            return;
        // Room for the 512 particles of the context's budget, 512 * 6 * 20 = 61,440 bytes; static
        // keeps it off the stack.
        static wyParticle::Vertex vertices[512 * 6];
        wyParticle::Context* context = wyParticle::CreateContext(1, 512);
        wyParticle::HInstance h = wyParticle::CreateInstance(context, prototype, 0);
        wyParticle::SetScale(context, h, 2.0f);
        wyParticle::StartInstance(context, h);
        for (int frame = 0; frame < 20; ++frame)
        {
            // Moving one unit per 1/60 second step gives the emitters a motion of 60 units per
            // second.
            wyParticle::SetPosition(context, h, wyParticle::Point3((float)frame, 0.0f, 0.0f));
            wyParticle::Update(context, 1.0f / 60.0f, vertices, sizeof(vertices), 0, Fetch);
        }
        // Render reports the ranges written by the last Update, so it has to follow the loop.
        wyParticle::Render(context, 0, Draw);
        wyParticle::DebugRender(context, 0, Line);
        // Replays against an unchanged prototype; the reload with new data is exercised by the
        // entry point.
        wyParticle::ReloadInstance(context, h, true);
        wyParticle::RetireInstance(context, h);
        // One coarse step of half a second, 30 times the earlier ones, run after the instance was
        // told to retire.
        wyParticle::Update(context, 0.5f, vertices, sizeof(vertices), 0, Fetch);
        wyParticle::DestroyInstance(context, h);
        wyParticle::DestroyContext(context);
    }

    // A looping emitter with a life-time curve (protoc --encode of the text
    // format): what a reload replaces.
    const unsigned char VALID[] = {
        0x0a, 0x32, 0x10, 0x01, 0x1d, 0x00, 0x00, 0x80, 0x3f, 0x20, 0x00, 0x2a, 0x00,
        0x32, 0x00, 0x3a, 0x00, 0x42, 0x00, 0x4a, 0x00, 0x68, 0x04, 0x70, 0x00, 0x82,
        0x01, 0x18, 0x08, 0x04, 0x12, 0x14, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00,
        0x00, 0x80, 0x3f, 0x1d, 0x00, 0x00, 0x80, 0x3f, 0x25, 0x00, 0x00, 0x00, 0x00,
    };
}

// Runs each input twice: as a new prototype that is read and played, then as the replacement for a
// valid prototype that already has a started instance.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression in a static initialiser lowers logging once, on the first call, so
    // rejected inputs do not each print an error.
    static bool quiet = (wyLogSetlevel(WY_LOG_SEVERITY_FATAL), true);
    (void)quiet;
    // NewPrototype and ReloadPrototype need a non-null buffer even for size 0, so null input is
    // pointed at a real byte.
    static const uint8_t empty = 0;
    if (!data)
        data = &empty;
    // Inputs above 1,048,576 bytes are skipped, which also keeps the casts of size to uint32
    // lossless.
    if (size > 1u << 20)
        return 0;

    // Volatile, so that the sums from Touch must be stored and the table reads behind them really
    // happen.
    volatile float sink = 0.0f;
    wyParticle::Prototype* prototype = wyParticle::NewPrototype(data, (uint32)size);
    if (prototype)
    {
        sink = sink + Touch(prototype);
        Play(prototype);
        wyParticle::DeletePrototype(prototype);
    }

    // Made afresh for each input, because a successful reload rebuilds it in place.
    wyParticle::Prototype* valid = wyParticle::NewPrototype(VALID, sizeof(VALID));
    if (valid)
    {
        wyParticle::Context* context = wyParticle::CreateContext(2, 16);
        wyParticle::HInstance h = wyParticle::CreateInstance(context, valid, 0);
        wyParticle::StartInstance(context, h);
        // After a successful reload the instance must be refitted before further use. A refused
        // one leaves the prototype unchanged, so Touch below reads either the new tables or the
        // original ones.
        if (wyParticle::ReloadPrototype(valid, data, (uint32)size))
            wyParticle::ReloadInstance(context, h, true);
        sink = sink + Touch(valid);
        // Destroying the context also destroys the instance left in it, which must happen before
        // its prototype is deleted.
        wyParticle::DestroyContext(context);
        wyParticle::DeletePrototype(valid);
    }
    return 0;
}
