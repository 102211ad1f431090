// An effect drawn by OpenGL (Mesa's software renderer on the test display)
// with the built-in particle blob and the built-in particle material, read
// back: lit where its particles are, dark elsewhere.
#include "particlefx_fixture.h"

#include <resource_builtins.h>

using namespace Vectormath::Aos;

namespace
{
    struct ParticleFXGL : public gstest::ParticleFXTest
    {
        ParticleFXGL() { m_Render.m_OpenGL = true; }

        void ConfigureFactory(wyResource::NewFactoryParams& params) override
        {
            params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
            params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
        }

        // The grey level (the largest channel) at x, y from the bottom left.
        int Level(const std::vector<uint8_t>& bytes, uint32 x, uint32 y)
        {
            const uint8_t* p = &bytes[(y * m_Render.m_Width + x) * 4];
            return std::max(p[0], std::max(p[1], p[2]));
        }
    };
}

TEST_F(ParticleFXGL, TheBuiltinBlobIsDrawnWhereTheParticlesAre)
{
    // Particles that stand still at the emitter's centre, 12 units wide,
    // living longer than the test runs.
    gstest::EmitterSpec blob;
    blob.m_TileSource = "/builtins/graphics/particle_blob.texturesetc";
    blob.m_Animation = "particle_blob";
    blob.m_Material = "";
    blob.m_LifeTime = 5.0f;
    blob.m_Duration = 1.0f;
    blob.m_Size = 12.0f;
    WriteEffect("/fx/blob.particlefxc", {blob});
    wyGameObject::Collection* c = Scene("/fx/blob.particlefxc", "", "", 8.0f, 8.0f);
    ASSERT_NE(nullptr, c);
    wyRender::RenderContext* rc = m_Render.m_RenderContext;
    wyRender::SetViewMatrix(rc, Matrix4::identity());
    wyRender::SetProjectionMatrix(rc, Matrix4::orthographic(0, 32, 0, 32, -1, 1));
    Draw(c);
    Play(c);
    wyGraphics::Clear(m_Render.m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    Draw(c, 0.1f);
    ASSERT_GT(Particles(c), 0u);
    EXPECT_TRUE(Lines("ERROR").empty()) << LogText();
    std::vector<uint8_t> bytes(m_Render.m_Width * m_Render.m_Height * 4);
    wyGraphics::ReadPixels(m_Render.m_GraphicsContext, bytes.data(), (uint32_t)bytes.size());
    // The blob's centre is bright, its edge fades, and the rest is clear.
    EXPECT_GT(Level(bytes, 8, 8), 200);
    EXPECT_GT(Level(bytes, 8, 8), Level(bytes, 12, 8));
    EXPECT_GT(Level(bytes, 12, 8), 0);
    EXPECT_EQ(0, Level(bytes, 8, 15));
    EXPECT_EQ(0, Level(bytes, 24, 24));
    EXPECT_EQ(0, Level(bytes, 20, 8));
}
