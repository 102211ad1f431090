// A render script driving a real device (Mesa's software renderer on the
// test display): it clears, sets view and projection, draws the texts by a
// predicate and the debug lines; a posted draw_text and draw_line give them.
#include <string.h>

#include <render/render.wbx.h>
#include <render/render_script.h>
#include <script/lua_source.wbx.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wytest_script/script_harness.h>

#include "render/debug_shaders.h"
#include "render/font.wbx.h"
#include "render/font_map.h"
#include "render/text_render.h"
#include "render_gl_fixture.h"

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

namespace
{

    // The predicate is made once in init and kept in self, since an instance can hold only a
    // limited number of them. Setting m23 to -1 moves the scene from z = 0 to z = -1, inside the
    // 0.1 to 10 depth range; without it text and line would be clipped by the near plane.
    const char SCRIPT[] =
        "function init(self) self.text = render.predicate({'text'}) end\n"
        "function update(self)\n"
        "  render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4(0, 0.5, 0, 1)})\n"
        "  local view = vmath.matrix4() view.m23 = -1\n"
        "  render.set_view(view)\n"
        "  render.set_projection(vmath.matrix4_orthographic(0, 32, 0, 32, 0.1, 10))\n"
        "  render.draw(self.text)\n"
        "  render.draw_debug3d()\n"
        "end\n";

    // Owns the script context that the render context is configured with, so it must create it
    // before and delete it after the render context.
    class RenderScriptGL : public RenderGLTest
    {
    protected:
        void Configure(RenderContextParams& params) override
        {
            m_Script = new wytest::ScriptContext();
            params.m_ScriptContext = m_Script->Get();
            params.m_ScriptHost = GetRenderScriptHost();
            params.m_MaxCharacters = 64;
            params.m_MaxDebugVertexCount = 64;
            // The debug line is drawn with these programs, as the test gives it no material of its
            // own.
            params.m_VertexProgramData = wyRenderDebugVertexProgram;
            params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
            params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
            params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
        }
        void TearDown() override
        {
            // The base goes first: what it tears down was set up with m_Script and may still need
            // it.
            RenderGLTest::TearDown();
            delete m_Script;
        }
        wytest::ScriptContext* m_Script = nullptr;
    };
}

TEST_F(RenderScriptGL, ClearsDrawsTextByPredicateAndTheDebugLine)
{
    ASSERT_NE(nullptr, m_Context);
    const std::string vs = wyTest::TextVertexProgram(GL_SIZE, GL_SIZE);
    const std::string fs = wyTest::TextFragmentProgram(false);
    wyGraphics::HVertexProgram vp = wyGraphics::NewVertexProgram(m_GraphicsContext, vs.c_str(), (uint32_t)vs.size());
    wyGraphics::HFragmentProgram fp = wyGraphics::NewFragmentProgram(m_GraphicsContext, fs.c_str(), (uint32_t)fs.size());
    Material* material = NewMaterial(m_Context, vp, fp);
    // Matches the predicate {'text'} in the script. Without this tag render.draw(self.text) would
    // select nothing.
    AddMaterialTag(material, wyHashString64("text"));

    // The types must be registered before the font is loaded and before the posted messages are
    // decoded.
    wyWBX::RegisterAllTypes();
    void* font_message = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(WY_FONT_FIXTURE, wyRenderWBX::FontMap::m_WBXDescriptor, &font_message));
    FontMapParams font_params;
    ASSERT_TRUE(GetFontMapParams((wyRenderWBX::FontMap*)font_message, &font_params));
    // The message is freed before the font map is made, so NewFontMap works from font_params
    // alone.
    wyWBX::FreeMessage(font_message);
    FontMap* font = NewFontMap(m_GraphicsContext, font_params);
    ASSERT_NE(nullptr, font);
    SetFontMapMaterial(font, material);
    // A draw_text message is rendered with the system font; without one it is refused with a
    // warning.
    SetSystemFontMap(m_Context, font);

    wyLuaWBX::LuaSource source;
    memset(&source, 0, sizeof(source));
    source.m_Script.m_Data = (uint8_t*)SCRIPT;
    // Leaves out the terminating zero of the array, which is not part of the Lua source.
    source.m_Script.m_ArrayCount = sizeof(SCRIPT) - 1;
    source.m_Filename = "gl.render_script";
    RenderScript* script = NewRenderScript(m_Context, &source);
    ASSERT_NE(nullptr, script);
    RenderScriptInstance* instance = NewRenderScriptInstance(m_Context, script);
    // Init has to run before the update, which draws with the self.text predicate made there.
    ASSERT_EQ(RENDER_SCRIPT_RESULT_OK, InitRenderScriptInstance(instance));

    wyMessage::URL receiver;
    memset(&receiver, 0, sizeof(receiver));
    receiver.m_Socket = GetRenderSocket(m_Context);
    struct
    {
        wyRenderWBX::DrawText desc;
        char text[4];
    } text;
    memset(&text, 0, sizeof(text));
    text.desc.m_Position.m_X = 2.0f;
    text.desc.m_Position.m_Y = 22.0f;
    // String fields in posted messages hold an offset from the start of the payload, not an
    // address.
    text.desc.m_Text = (const char*)(uintptr_t)offsetof(decltype(text), text);
    strcpy(text.text, "Hi");
    wyRenderWBX::DrawLine line;
    memset(&line, 0, sizeof(line));
    // A height of 28.4 lies inside pixel row 28, away from the border to the next row, so the
    // pixel checks do not hang on rounding. The line spans the full width.
    line.m_StartPoint.m_Y = line.m_EndPoint.m_Y = 28.4f;
    line.m_EndPoint.m_X = (float)GL_SIZE;
    // X is red and W is alpha, giving an opaque red line.
    line.m_Color.m_X = line.m_Color.m_W = 1.0f;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &receiver, wyHashString64("draw_text"), 0,
                                                     (uintptr_t)wyRenderWBX::DrawText::m_WBXDescriptor, &text, sizeof(text), 0));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &receiver, wyHashString64("draw_line"), 0,
                                                     (uintptr_t)wyRenderWBX::DrawLine::m_WBXDescriptor, &line, sizeof(line), 0));

    // The messages are dispatched while the render list is open, because the text adds its entries
    // to it. The list is closed before the update that draws from it.
    RenderListBegin(m_Context);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, DispatchRenderScriptInstance(instance));
    RenderListEnd(m_Context);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, UpdateRenderScriptInstance(instance));

    // Red near both ends shows that the line crosses the target. The other two points, below and
    // above it, keep the clear color, whose green of 0.5 reads back as 127.
    EXPECT_RGB_NEAR(255, 0, 0, Pixel(3, 28));
    EXPECT_RGB_NEAR(255, 0, 0, Pixel(30, 28));
    EXPECT_RGB_NEAR(0, 127, 0, Pixel(30, 4));
    EXPECT_RGB_NEAR(0, 127, 0, Pixel(3, 31));
    // The text's ink: blue, and only below its line.
    uint32_t blue = 0;
    for (uint32_t y = 0; y < GL_SIZE; ++y)
        for (uint32_t x = 0; x < GL_SIZE; ++x)
        {
            Rgb p = Pixel(x, y);
            // Selects the blue ink: the red line fails on m_R and the green background on m_B.
            if (p.m_B > 100 && p.m_R == 0)
            {
                ++blue;
                // The text was placed at y = 22, so row 22 is the highest that may hold ink.
                EXPECT_LT(y, 23u);
            }
        }
    // Without a minimum the loop would also pass when no text was drawn at all.
    EXPECT_GT(blue, 20u);

    // Users go before what they use: the queued objects first, the instance before its script, the
    // system font unset before the font is deleted, and the material before its two programs.
    ClearRenderObjects(m_Context);
    DeleteRenderScriptInstance(instance);
    DeleteRenderScript(m_Context, script);
    SetSystemFontMap(m_Context, 0);
    DeleteFontMap(font);
    DeleteMaterial(m_Context, material);
    wyGraphics::DeleteVertexProgram(vp);
    wyGraphics::DeleteFragmentProgram(fp);
}
