// Arbitrary bytes as a compiled font: decoded as font_map, turned into
// params, made into a font map on the null graphics device, and one text
// with every character the font has and a few it lacks drawn through the
// render list over two frames; then reloaded into itself and drawn again.
// Damaged bitmaps, cells and sizes must be refused, never read out of bounds.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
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
#include "render/text/font_map_private.h"
#include "render/render.h"
#include "render/text_render.h"

namespace
{
    // Context() fills these five on the first input and every later input shares them. g_Graphics
    // is a second copy of Context()'s own static pointer, kept so that Finish can reach it.
    wyGraphics::Context* g_Graphics = 0;
    wyRender::RenderContext* g_Render = 0;
    wyRender::Material* g_Material = 0;
    wyGraphics::HVertexProgram g_VertexProgram = 0;
    wyGraphics::HFragmentProgram g_FragmentProgram = 0;

    // The leak check runs at exit: what lives for the whole run goes first.
    void Finish()
    {
        // Users go before what they were built from: the material before its render context and
        // two programs, the graphics context after all of them.
        wyRender::DeleteMaterial(g_Render, g_Material);
        wyRender::DeleteRenderContext(g_Render, 0);
        wyGraphics::DeleteVertexProgram(g_VertexProgram);
        wyGraphics::DeleteFragmentProgram(g_FragmentProgram);
        wyGraphics::CloseWindow(g_Graphics);
        wyGraphics::DeleteContext(g_Graphics);
        glfwTerminate();
    }

    // Sets everything up on the first call; later calls return the same pointer, so the setup cost
    // is paid once per process and not once per input.
    wyGraphics::Context* Context()
    {
        static wyGraphics::Context* context = 0;
        if (!context)
        {
            wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
            wyWBX::RegisterAllTypes();
            // Backend and device are chosen before NewContext and OpenWindow, which run on top of
            // them.
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            context = wyGraphics::NewContext(wyGraphics::ContextParams());
            wyGraphics::WindowParams window;
            wyGraphics::OpenWindow(context, &window);
            wyRender::RenderContextParams params;
            params.m_MaxInstances = 64;
            params.m_MaxRenderTargets = 1;
            params.m_MaxCharacters = 2048;
            g_Render = wyRender::NewRenderContext(context, params);
            g_VertexProgram = wyGraphics::NewVertexProgram(context, "v", 1);
            g_FragmentProgram = wyGraphics::NewFragmentProgram(context, "f", 1);
            g_Material = wyRender::NewMaterial(g_Render, g_VertexProgram, g_FragmentProgram);
            g_Graphics = context;
            // Handlers run in reverse order of registration, so Finish runs before those
            // registered earlier.
            atexit(Finish);
        }
        return context;
    }

    // Bounds the text buffer in Draw: 256 characters of up to 4 bytes, 36 newlines, the 7-byte
    // tail and the final NUL make 1068 bytes, within 256 * 5 + 16 = 1296.
    const uint32_t MAX_CHARACTERS = 256;

    void Draw(wyRender::FontMap* f, const wyRenderWBX::FontMap* message, uint32_t frame)
    {
        // Every character of the file (as UTF-8), then some it may lack.
        char text[MAX_CHARACTERS * 5 + 16];
        uint32_t length = 0;
        for (uint32_t i = 0; i < message->m_Glyphs.m_ArrayCount && i < MAX_CHARACTERS; ++i)
        {
            uint32_t c = message->m_Glyphs[i].m_Character;
            char utf8[4];
            // Character 0 adds no bytes, since a NUL would end the text early and hide the glyphs
            // after it.
            uint32_t n = c != 0 ? wyUtf8::CodePointToUtf8(c, utf8) : 0;
            memcpy(text + length, utf8, n);
            length += n;
            if (i % 7 == 6)
                text[length++] = '\n';
        }
        memcpy(text + length, " q\xc3\xa9 ~", 7);
        length += 7;
        text[length] = 0;

        wyRender::DrawTextParams p;
        p.m_Text = text;
        p.m_Width = 40.0f;
        p.m_Height = 100.0f;
        p.m_Tracking = 0.1f;
        p.m_LineBreak = true;
        // Frames 1, 2 and 3 give 1, 2 and 0, so the three draws of one input cover three values of
        // each alignment.
        p.m_Align = (wyRender::TextAlign)(frame % 3);
        p.m_VAlign = (wyRender::TextVAlign)(frame % 3);
        p.m_FaceColor = Vectormath::Aos::Vector4(1.0f);
        wyRender::DrawText(g_Render, f, 0, 0, p);
        // The list is emptied before FlushTexts adds the queued text to it; the other order would
        // lose those entries.
        wyRender::RenderListBegin(g_Render);
        wyRender::FlushTexts(g_Render, wyRender::MAJOR_ORDER_POST, 0, false);
        wyRender::RenderListEnd(g_Render);
        wyRender::DrawRenderList(g_Render, 0, 0);
        // Drops this frame's texts, so the next Draw starts with the full character budget.
        wyRender::ClearRenderObjects(g_Render);
        wyRender::TextMetrics metrics;
        wyRender::GetTextMetrics(f, text, 40.0f, true, 1.0f, 0.0f, &metrics);
    }
}

// A refusal at any stage is a normal result and returns 0. The message and font map belong to one
// input and are freed here, while the contexts and material stay for the next.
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
            wyRender::SetFontMapMaterial(f, g_Material);
            Draw(f, message, 1);
            Draw(f, message, 2);
            // The params are filled again because NewFontMap took their glyph data. The message
            // must therefore outlive the reload, and Draw reads its glyph list too.
            if (wyRender::GetFontMapParams(message, &params) && wyRender::SetFontMap(f, params))
                Draw(f, message, 3);
            wyRender::DeleteFontMap(f);
        }
    }
    free(params.m_GlyphData);
    wyWBX::FreeMessage(decoded);
    return 0;
}
