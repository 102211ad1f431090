// A label in the built-in system font drawn by OpenGL (Mesa's software
// renderer on the test display) with the built-in label material, read
// back: its ink lies inside the box its text metrics give.
#include <resource_builtins.h>

#include <render/text_render.h>

#include "render_kinds_fixture.h"

using namespace Vectormath::Aos;

namespace
{
    // Runs its tests on a real OpenGL context and makes the engine's built-in resources loadable,
    // since the test names its font and material by "/builtins/" paths and writes neither of them
    // itself.
    struct LabelGL : public gstest::RenderKindsTest
    {
        bool UsesGL() const override { return true; }

        // Hands the linked-in archive and its size to the factory parameters. Without them the
        // "/builtins/" font and material could not be found, and loading the collection would
        // fail.
        void ConfigureFactory(wyResource::NewFactoryParams& params) override
        {
            params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
            params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
        }
    };
}

TEST_F(LabelGL, SystemFontLabelDrawsInsideItsMetricsBox)
{
    m_Label.m_Subpixels = 0;
    m_Dir.Write("/t/.keep", "");
    // Bottom-left pivot: the box's corner at the game object's (2, 2).
    Encode("/t/hi.labelc", "gamesys/label.proto", "wyGameSystemWBX.LabelDesc",
           "size { x: 28 y: 28 } scale { x: 1 y: 1 z: 1 } color { x: 1 y: 1 z: 1 w: 1 }\n"
           "outline { x: 0 y: 0 z: 0 w: 0 } shadow { x: 0 y: 0 z: 0 w: 0 }\n"
           "leading: 1 tracking: 0 pivot: PIVOT_SW blend_mode: BLEND_MODE_ALPHA line_break: false\n"
           "text: \"Hi\" font: \"/builtins/fonts/system_font.fontc\" material: \"/builtins/fonts/label.materialc\"\n");
    Encode("/t/hi.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"label\" component: \"/t/hi.labelc\" }\n");
    Encode("/t/main.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
           "name: \"main\" instances { id: \"/hi\" prototype: \"/t/hi.goc\" position { x: 2 y: 2 } }\n");
    wyGameObject::Collection* c = Collection("/t/main.collectionc");
    ASSERT_NE(nullptr, c);
    void* font = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/builtins/fonts/system_font.fontc", &font));
    wyRender::TextMetrics metrics;
    // The arguments repeat the label's own description: the same text, a width of 28, no line
    // break, leading 1 and tracking 0. Change one side and the other must follow, or the box no
    // longer describes what is drawn.
    wyRender::GetTextMetrics((wyRender::FontMap*)font, "Hi", 28.0f, false, 1.0f, 0.0f, &metrics);
    ASSERT_GT(metrics.m_Width, 4.0f);

    wyRender::SetViewMatrix(m_RenderContext, Matrix4::identity());
    // One world unit becomes one pixel with the origin at the bottom left, so the metrics can be
    // compared with pixel positions without conversion.
    wyRender::SetProjectionMatrix(m_RenderContext, Matrix4::orthographic(0.0f, (float)gstest::GL_SIZE, 0.0f,
                                                                         (float)gstest::GL_SIZE, -1.0f, 1.0f));
    // Opaque black, so that a pixel with any red in it must have come from the label.
    wyGraphics::Clear(m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    wyGraphics::EnableState(m_GraphicsContext, wyGraphics::STATE_BLEND);
    wyRender::RenderListBegin(m_RenderContext);
    // Update and Render both have to run between RenderListBegin and RenderListEnd, because the
    // list they fill is what DrawRenderList draws.
    ASSERT_TRUE(wyGameObject::Update(c, &m_UpdateContext));
    ASSERT_TRUE(wyGameObject::Render(c));
    wyRender::RenderListEnd(m_RenderContext);
    ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_RenderContext, nullptr, nullptr));
    wyGraphics::DisableState(m_GraphicsContext, wyGraphics::STATE_BLEND);
    wyRender::ClearRenderObjects(m_RenderContext);

    // Left-aligned from x = 2, the block of one line resting on y = 2.
    const float left = 2.0f, right = left + metrics.m_Width, bottom = 2.0f,
                top = bottom + metrics.m_MaxAscent + metrics.m_MaxDescent;
    uint32_t ink = 0, stray = 0;
    for (uint32_t row = 0; row < gstest::GL_SIZE; ++row)
        for (uint32_t col = 0; col < gstest::GL_SIZE; ++col)
        {
            // Red alone is enough, as the label is white on black. Even the faintest edge pixel
            // counts as drawn.
            if (Pixel(col, row)[0] == 0)
                continue;
            // Pixels are judged by their centres: column 2 has its centre at 2.5 and lies inside
            // the left edge at 2, while column 1 at 1.5 would be stray.
            const float cx = (float)col + 0.5f, cy = (float)row + 0.5f;
            if (cx >= left && cx <= right && cy >= bottom && cy <= top)
                ++ink;
            else
                ++stray;
        }
    EXPECT_EQ(0u, stray) << "box " << left << ".." << right << " x " << bottom << ".." << top;
    // Without a lower bound a label that drew nothing would pass the stray check.
    EXPECT_GT(ink, 20u) << "the H's stems and bar and the i";
    EXPECT_TRUE(Lines("ERROR:").empty());
}
