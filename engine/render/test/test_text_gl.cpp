// Text drawn through OpenGL (Mesa's software renderer on the test display)
// with the font tool's DejaVu Sans, read back from the frame.
#include <gtest/gtest.h>

#include <vector>

#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>

#include "render/font.wbx.h"
#include "render/font_map.h"
#include "render/text/font_map_private.h"
#include "render/render.h"
#include "render/text_render.h"
#include <wytest_gl/gl_window.h>

using namespace Vectormath::Aos;

namespace
{
    // The size goes to the window and to the vertex program alike. The box checks below rely on
    // one world unit covering one pixel.
    const uint32_t W = 64, H = 32;

    // The edges of one glyph's quad in pixels, with y growing upwards, so bottom is less than top.
    struct Box
    {
        float m_Left, m_Right, m_Bottom, m_Top;
    };
}

TEST(TextGL, DrawsHiInsideItsGlyphBoxes)
{
    wyGraphics::Context* gc = wyTest::OpenGLWindow(W, H, "text test");
    ASSERT_NE(nullptr, gc);

    wyRender::RenderContextParams rp;
    rp.m_MaxInstances = 16;
    rp.m_MaxRenderTargets = 4;
    rp.m_MaxCharacters = 256;
    wyRender::RenderContext* rc = wyRender::NewRenderContext(gc, rp);
    ASSERT_NE(nullptr, rc);
    const std::string vs = wyTest::TextVertexProgram(W, H);
    const std::string fs = wyTest::TextFragmentProgram(false);
    wyGraphics::HVertexProgram vp = wyGraphics::NewVertexProgram(gc, vs.c_str(), (uint32_t)vs.size());
    wyGraphics::HFragmentProgram fp = wyGraphics::NewFragmentProgram(gc, fs.c_str(), (uint32_t)fs.size());
    ASSERT_NE(0u, vp);
    ASSERT_NE(0u, fp);
    wyRender::Material* material = wyRender::NewMaterial(rc, vp, fp);

    wyWBX::RegisterAllTypes();
    void* message = 0;
    // The message is allocated by the loader and has to be given back with FreeMessage.
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(WY_FONT_FIXTURE, wyRenderWBX::FontMap::m_WBXDescriptor, &message));
    wyRender::FontMapParams params;
    ASSERT_TRUE(wyRender::GetFontMapParams((wyRenderWBX::FontMap*)message, &params));
    // The font is created from the params after this, so GetFontMapParams must leave nothing in
    // them that points into the message.
    wyWBX::FreeMessage(message);
    wyRender::FontMap* font = wyRender::NewFontMap(gc, params);
    ASSERT_NE(nullptr, font);
    wyRender::SetFontMapMaterial(font, material);

    // Top-aligned in a box 28 high at (2, 2): the baseline lies at
    // 2 + (28 - max ascent), rounded.
    const float x = 2.0f, y = 2.0f, box_height = 28.0f;
    wyRender::DrawTextParams p;
    p.m_Text = "Hi";
    p.m_WorldTransform = Matrix4::translation(Vector3(x, y, 0.0f));
    p.m_Height = box_height;
    p.m_FaceColor = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    wyRender::DrawText(rc, font, 0, 0, p);

    std::vector<Box> boxes;
    // Adding 0.5 before the cut to an integer rounds a positive value to the nearest one. A max
    // ascent of 18.6 would give 9.4, then 9, and a baseline at 11.
    const float baseline = y + (float)(int)(box_height - font->m_MaxAscent + 0.5f);
    float pen = x;
    for (const char* c = "Hi"; *c; ++c)
    {
        const wyRender::Glyph* g = wyRender::GetGlyph(font, (uint32_t)*c);
        // Makes sure the font really has the letter and no fallback glyph is measured in its
        // place.
        ASSERT_EQ((uint32_t)*c, g->m_Character);
        boxes.push_back({pen + g->m_LeftBearing, pen + g->m_LeftBearing + (float)g->m_Width, baseline - (float)g->m_Descent,
                         baseline + (float)g->m_Ascent});
        // The pen moves by whole pixels: an advance of 8.7 counts as 8. Keeping the fraction here
        // would shift the box of the "i" away from its quad.
        pen += (float)(int)g->m_Advance;
    }

    // A black background and a white text make any pixel with red in it count as ink.
    wyGraphics::Clear(gc, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    wyRender::RenderListBegin(rc);
    wyRender::FlushTexts(rc, wyRender::MAJOR_ORDER_POST, 0, false);
    wyRender::RenderListEnd(rc);
    ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(rc, 0, 0));

    std::vector<uint8_t> pixels(W * H * 4);
    wyGraphics::ReadPixels(gc, pixels.data(), (uint32_t)pixels.size());
    std::vector<uint32_t> ink(boxes.size(), 0);
    uint32_t stray = 0;
    for (uint32_t row = 0; row < H; ++row)
        for (uint32_t col = 0; col < W; ++col)
        {
            if (pixels[(row * W + col) * 4 + 2] == 0) // red of BGRA
                continue;
            // A pixel is drawn when its centre lies in a quad.
            const float cx = (float)col + 0.5f, cy = (float)row + 0.5f;
            bool inside = false;
            // There is no break, so a pixel on a shared edge or in an overlap counts as ink for
            // both glyphs.
            for (size_t b = 0; b < boxes.size(); ++b)
                if (cx >= boxes[b].m_Left && cx <= boxes[b].m_Right && cy >= boxes[b].m_Bottom && cy <= boxes[b].m_Top)
                {
                    inside = true;
                    ++ink[b];
                }
            if (!inside)
                ++stray;
        }
    // No ink may lie outside the boxes. An empty frame would pass this check, so the minimum
    // counts below also demand ink in each letter.
    EXPECT_EQ(0u, stray);
    // The H's two stems and bar, the i's stem and dot.
    EXPECT_GT(ink[0], 20u);
    EXPECT_GT(ink[1], 8u);

    // The font, material and render context go before the programs, and the window closes last
    // because the deletions need its graphics context.
    wyRender::DeleteFontMap(font);
    wyRender::DeleteMaterial(rc, material);
    wyRender::DeleteRenderContext(rc, 0);
    wyGraphics::DeleteVertexProgram(vp);
    wyGraphics::DeleteFragmentProgram(fp);
    wyTest::CloseGLWindow(gc);
}
