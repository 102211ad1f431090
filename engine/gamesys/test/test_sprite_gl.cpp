// A sprite drawn by OpenGL (Mesa's software renderer on the test display)
// with the built-in sprite material, read back where its frame should be,
// unflipped and flipped each way.
#include "sprite_fixture.h"

#include <resource_builtins.h>

#include "gamesys/sprite.wbx.h"

using namespace Vectormath::Aos;

namespace
{
    using gstest::Rgb;

    const Rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, WHITE = {255, 255, 255}, BLACK = {0, 0, 0};

    struct SpriteGL : public gstest::SpriteTest
    {
        SpriteGL() { m_Render.m_OpenGL = true; }

        void ConfigureFactory(wyResource::NewFactoryParams& params) override
        {
            params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
            params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
        }

        Rgb Pixel(uint32 x, uint32 y) { return m_Render.Pixel(x, y); }
    };
}

TEST_F(SpriteGL, FrameIsDrawnWhereItBelongsFlippedBothWays)
{
    // One frame over the whole 2x2 texture: red, green / blue, white.
    gstest::TexFrame frame = {{0, 0, 0, 1, 1, 1, 1, 0}, 16, 16};
    WriteTextureSet("/quad.texturesetc", {frame}, gstest::Animation("quad", 0, 1, "PLAYBACK_NONE", 30, 16, 16));
    WriteSprite("/quad.spritec", "/quad.texturesetc", "quad", "BLEND_MODE_ALPHA", "/builtins/materials/sprite.materialc");
    WriteObject("/quad.goc", "/quad.spritec");
    WriteCollection("/gl.collectionc", "gl", {{"/quad", "/quad.goc", 16, 16}});
    wyGameObject::Collection* c = Collection("/gl.collectionc");
    ASSERT_NE(nullptr, c);

    wyRender::RenderContext* rc = m_Render.m_RenderContext;
    wyRender::SetViewMatrix(rc, Matrix4::identity());
    wyRender::SetProjectionMatrix(rc, Matrix4::orthographic(0, 32, 0, 32, -1, 1));

    // Quadrant colours at the bottom left, bottom right, top left and top
    // right of the 16 x 16 quad centred at (16, 16).
    struct Case
    {
        uint32 m_FlipH, m_FlipV;
        Rgb m_BL, m_BR, m_TL, m_TR;
    };
    const Case cases[] = {
        {0, 0, RED, GREEN, BLUE, WHITE},
        {1, 0, GREEN, RED, WHITE, BLUE},
        {0, 1, BLUE, WHITE, RED, GREEN},
        {1, 1, WHITE, BLUE, GREEN, RED},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "flips " << k.m_FlipH << k.m_FlipV);
        wyGameSystemWBX::SetFlipHorizontal h = {k.m_FlipH};
        wyGameSystemWBX::SetFlipVertical v = {k.m_FlipV};
        Send(c, "/quad", "sprite", h);
        Send(c, "/quad", "sprite", v);
        wyGraphics::Clear(m_Render.m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
        Draw(c);
        EXPECT_EQ(k.m_BL, Pixel(10, 10));
        EXPECT_EQ(k.m_BR, Pixel(22, 10));
        EXPECT_EQ(k.m_TL, Pixel(10, 22));
        EXPECT_EQ(k.m_TR, Pixel(22, 22));
        // Nothing outside the quad.
        EXPECT_EQ(BLACK, Pixel(6, 16));
        EXPECT_EQ(BLACK, Pixel(26, 16));
        EXPECT_EQ(BLACK, Pixel(16, 6));
        EXPECT_EQ(BLACK, Pixel(16, 26));
    }
}
