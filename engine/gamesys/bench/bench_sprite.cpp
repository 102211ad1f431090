// One frame of 10,000 animated sprites sharing one texture set and material
// on the null graphics device: the sprite kind's Update (animation) and
// Render (transforms, render-list entries), then the list drawn (sort, runs,
// six vertices a sprite, the upload). Reported as sprites per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_fixture.h"
#include "gamesys/resources/res_sprite.h"

namespace
{
    // New builds the scene and must succeed before Frame runs. Delete is called on both paths,
    // including after a New that stopped partway.
    struct Scene : wyBenchGameSystem::BenchScene
    {
        // A member rather than a local of New, because its address goes into the registration
        // contexts and has to outlive that call.
        wyGameSystem::SpriteContext m_Sprite = {};

        // A 2x2 texture, a material, 16 frames animated in a loop.
        bool WriteContent()
        {
            // Eight floats, four UV pairs, for each of the 16 frames. The values cycle through
            // nine steps from 0 to 1, so frames start at different points: frame 0 at 0, frame 1
            // (i = 8) at 1.0, frame 2 (i = 16) at 0.875.
            std::vector<float> uv(16 * 8);
            for (size_t i = 0; i < uv.size(); ++i)
                uv[i] = (float)(i % 9) / 8.0f;
            wyGameSystemWBX::TextureSetAnimation animation;
            memset(&animation, 0, sizeof(animation));
            animation.m_Id = "run";
            animation.m_Width = 32;
            animation.m_Height = 32;
            animation.m_End = 16;
            animation.m_Fps = 24;
            animation.m_Playback = wyGameSystemWBX::PLAYBACK_LOOP_FORWARD;

            wyGameSystemWBX::SpriteDesc sprite;
            memset(&sprite, 0, sizeof(sprite));
            sprite.m_TileSet = "/s.texturesetc";
            sprite.m_DefaultAnimation = "run";
            sprite.m_Material = "/m.materialc";

            return WriteTextureAndMaterial() &&
                   SaveTextureSet("/s.texturesetc", animation, uv.data(), (uint32)uv.size()) &&
                   Save(&sprite, wyGameSystemWBX::SpriteDesc::m_WBXDescriptor, "/s.spritec");
        }

        bool New(uint32 count)
        {
            if (!NewDir("bench_sprite") || !WriteContent() || !NewDevice(64))
                return false;
            wyGameSystem::RegistrationContexts contexts = Contexts();
            // The sprite limit equals the number of instances made below, so changing the
            // benchmark's argument moves both together.
            m_Sprite.m_RenderContext = m_Render;
            m_Sprite.m_MaxSpriteCount = count;
            m_Sprite.m_Subpixels = 1;
            contexts.m_Sprite = &m_Sprite;
            if (!NewCollection({"texturec", "vpc", "fpc", "materialc", "spritec", "texturesetc"}, "spritec", contexts,
                               "/s.spritec", "sprite", count))
                return false;
            // Rows of 100 sprites, 8 units apart: i = 250 lands at (400, 16).
            for (uint32 i = 0; i < count; ++i)
                if (!NewInstance(Vectormath::Aos::Point3((float)(i % 100) * 8.0f, (float)(i / 100) * 8.0f, 0.0f)))
                    return false;
            return wyGameObject::Init(m_Collection);
        }
    };
}

static void BM_SpriteUpdateAndRender(benchmark::State& state)
{
    const uint32 count = (uint32)state.range(0);
    Scene scene;
    if (!scene.New(count))
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    wyGameObject::UpdateContext update;
    // At 24 animation frames a second, one pass advances 0.4 of a frame, so a sprite changes frame
    // every two or three passes.
    update.m_DT = 1.0f / 60.0f;
    for (auto _ : state)
        scene.Frame(&update);
    state.SetItemsProcessed(state.iterations() * count);
    scene.Delete();
}
BENCHMARK(BM_SpriteUpdateAndRender)->Arg(10000)->Unit(benchmark::kMillisecond);
