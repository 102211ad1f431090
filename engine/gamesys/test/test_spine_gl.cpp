// A spine model drawn by OpenGL (Mesa's software renderer on the test
// display) with the built-in spine material, read back in two poses of its
// animation: the triangle of the fixture follows its bones.
#include "spine_fixture.h"

#include <resource_builtins.h>

using namespace Vectormath::Aos;

namespace
{
    struct SpineGL : public gstest::SpineTest
    {
        SpineGL() { m_Render.m_OpenGL = true; }

        void ConfigureFactory(wyResource::NewFactoryParams& params) override
        {
            params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
            params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
        }

        // Red, green and blue of the pixel at x, y from the bottom left.
        std::vector<int> Pixel(uint32 x, uint32 y)
        {
            const gstest::Rgb c = m_Render.Pixel(x, y);
            return {c.m_R, c.m_G, c.m_B};
        }

        static bool Black(const std::vector<int>& p) { return p[0] + p[1] + p[2] == 0; }
    };
}

TEST_F(SpineGL, TriangleFollowsTheBonesOfTwoPoses)
{
    WriteModel("/spine/gl.spinemodelc", "/spine/hero.rigscenec", "walk", "BLEND_MODE_ALPHA",
               "/builtins/materials/spine.material");
    WriteHero("/gl.goc", {"/spine/gl.spinemodelc"}, "", "");
    wyGameObject::Collection* c = Load({{"/hero", "/gl.goc"}});
    ASSERT_NE(nullptr, c);
    // Skeleton units are 16 pixels, the root at (4, 4).
    wyGameObject::Instance* hero = Find(c, "/hero");
    wyGameObject::SetPosition(hero, Point3(4.0f, 4.0f, 0.0f));
    wyGameObject::SetScale(hero, 16.0f);
    wyRender::RenderContext* rc = m_Render.m_RenderContext;
    wyRender::SetViewMatrix(rc, Matrix4::identity());
    wyRender::SetProjectionMatrix(rc, Matrix4::orthographic(0, 32, 0, 32, -1, 1));
    const uint64 spine = wyHashString64("spine");
    Step(c);
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(hero, spine, wyHashString64("playback_rate"), wyGameObject::PropertyVar(0.0f)));

    // The bind pose at cursor 0: (4, 4), (20, 4), (4, 20). Half way, bone
    // mid has risen by half a unit and tip with it: (4, 4), (20, 12), (4, 28).
    struct Case
    {
        float m_Cursor;
        bool m_LowRight; // (16, 6), inside only the first
        bool m_HighMid;  // (14, 14), inside only the second
    };
    const Case cases[] = {{0.0f, true, false}, {0.5f, false, true}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Cursor);
        ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
                  wyGameObject::SetProperty(hero, spine, wyHashString64("cursor"), wyGameObject::PropertyVar(k.m_Cursor)));
        wyGraphics::Clear(m_Render.m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
        Step(c);
        // The corner at the root samples the red texel.
        const std::vector<int> corner = Pixel(6, 6);
        EXPECT_GT(corner[0], 200);
        EXPECT_LT(corner[1] + corner[2], 60);
        EXPECT_EQ(k.m_LowRight, !Black(Pixel(16, 6)));
        EXPECT_EQ(k.m_HighMid, !Black(Pixel(14, 14)));
        EXPECT_TRUE(Black(Pixel(2, 2))) << "nothing beside the corner";
        EXPECT_TRUE(Black(Pixel(28, 28)));
    }
}
