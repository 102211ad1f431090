// Arbitrary bytes as a compiled font: decoded as font_map, turned into
// params, made into a font map on the null graphics device, one text drawn
// into vertices with every character the font has and a few it lacks; then
// reloaded into itself. Damaged bitmaps, cells and sizes must be refused,
// never read out of bounds.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>
#include <wylib/utf8.h>

#include "render/font.wbx.h"
#include "render/font_map.h"
#include "render/font_map_private.h"
#include "render/text_vertices.h"

namespace
{
    wyGraphics::Context* Context()
    {
        static wyGraphics::Context* context = 0;
        if (!context)
        {
            wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
            wyWBX::RegisterAllTypes();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            context = wyGraphics::NewContext(wyGraphics::ContextParams());
            wyGraphics::WindowParams window;
            wyGraphics::OpenWindow(context, &window);
        }
        return context;
    }

    const uint32_t MAX_CHARACTERS = 256;
    wyRender::TextVertex g_Vertices[MAX_CHARACTERS * wyRender::VERTICES_PER_GLYPH];

    void Draw(wyRender::FontMap* f, const wyRenderWBX::FontMap* message, uint32_t frame)
    {
        // Every character of the file (as UTF-8), then some it may lack.
        char text[MAX_CHARACTERS * 4 + 16];
        uint32_t length = 0;
        for (uint32_t i = 0; i < message->m_Glyphs.m_ArrayCount && i < MAX_CHARACTERS; ++i)
        {
            uint32_t c = message->m_Glyphs[i].m_Character;
            char utf8[4];
            uint32_t n = c != 0 ? wyUtf8::CodePointToUtf8(c, utf8) : 0;
            memcpy(text + length, utf8, n);
            length += n;
            if (i % 7 == 6)
                text[length++] = '\n';
        }
        memcpy(text + length, " q\xc3\xa9 ~", 7);
        length += 7;
        text[length] = 0;

        wyRender::TextPlacement p;
        p.m_WorldTransform = Vectormath::Aos::Matrix4::identity();
        p.m_FaceColor = p.m_OutlineColor = p.m_ShadowColor = 0xffffffff;
        p.m_Width = 40.0f;
        p.m_Height = 100.0f;
        p.m_Leading = 1.0f;
        p.m_Tracking = 0.1f;
        p.m_LineBreak = 1;
        p.m_Align = frame % 3;
        p.m_VAlign = frame % 3;
        wyRender::GenerateTextVertices(f, frame, p, text, g_Vertices, 0, sizeof(g_Vertices) / sizeof(g_Vertices[0]));
        wyRender::TextMetrics metrics;
        wyRender::GetTextMetrics(f, text, 40.0f, true, 1.0f, 0.0f, &metrics);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wyGraphics::Context* context = Context();
    void* decoded = 0;
    if (wyWBX::LoadMessage(data, (uint32_t)size, wyRenderWBX::FontMap::m_WBXDescriptor, &decoded) != wyWBX::RESULT_OK)
        return 0;
    const wyRenderWBX::FontMap* message = (const wyRenderWBX::FontMap*)decoded;
    wyRender::FontMapParams params;
    if (wyRender::GetFontMapParams(message, &params))
    {
        wyRender::FontMap* f = wyRender::NewFontMap(context, params);
        if (f)
        {
            Draw(f, message, 1);
            Draw(f, message, 2);
            if (wyRender::GetFontMapParams(message, &params) && wyRender::SetFontMap(f, params))
                Draw(f, message, 3);
            wyRender::DeleteFontMap(f);
        }
    }
    free(params.m_GlyphData);
    wyWBX::FreeMessage(decoded);
    return 0;
}
