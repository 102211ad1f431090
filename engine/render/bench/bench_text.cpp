// Text per frame: 8,000 characters (100 texts of 80) laid out and turned
// into vertices, within the default capacity of 8,192 characters, with the
// font tool's DejaVu Sans at 16 px. Glyphs are cached in the first frame.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>

#include "render/font.wbx.h"
#include "render/font_map.h"
#include "render/text/text_vertices.h"

namespace
{
    const uint32_t MAX_CHARACTERS = 8192;
    const uint32_t TEXTS = 100, TEXT_LENGTH = 80;

    // The line_break argument comes from the two captures at the end; everything else is the same
    // in both runs.
    void BM_TextVertices(benchmark::State& state, bool line_break)
    {
        // The types are registered before the font message is loaded through its descriptor below.
        wyWBX::RegisterAllTypes();
        wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
        wyGraphics::SetDevice(wyGraphics::GetNullDevice());
        wyGraphics::Context* context = wyGraphics::NewContext(wyGraphics::ContextParams());
        wyGraphics::WindowParams window;
        wyGraphics::OpenWindow(context, &window);

        void* message = 0;
        if (wyWBX::LoadMessageFromFile(WY_BENCH_FONT, wyRenderWBX::FontMap::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
        {
            state.SkipWithError("no font fixture");
            return;
        }
        wyRender::FontMapParams params;
        wyRender::GetFontMapParams((wyRenderWBX::FontMap*)message, &params);
        wyWBX::FreeMessage(message);
        wyRender::FontMap* font = wyRender::NewFontMap(context, params);

        std::vector<std::string> texts;
        const char* words = "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs! ";
        for (uint32_t i = 0; i < TEXTS; ++i)
        {
            std::string t;
            while (t.size() < TEXT_LENGTH)
                t += words[(t.size() + i) % 80];
            texts.push_back(t);
        }
        // Room for 8,192 glyphs, above the 100 * 80 = 8,000 characters that the texts can hold at
        // most. It is allocated once, so the timed loop does not measure allocation.
        std::vector<wyRender::TextVertex> vertices(MAX_CHARACTERS * wyRender::VERTICES_PER_GLYPH);
        wyRender::TextPlacement p;
        p.m_WorldTransform = Vectormath::Aos::Matrix4::identity();
        p.m_FaceColor = p.m_OutlineColor = p.m_ShadowColor = 0xffffffff;
        // A text of this length at 16 px runs far past 200 units, so the wrapped run has to break
        // it into several lines.
        p.m_Width = 200.0f;
        p.m_Height = 40.0f;
        p.m_Leading = 1.0f;
        p.m_Tracking = 0.0f;
        p.m_LineBreak = line_break;
        p.m_Align = wyRender::TEXT_ALIGN_CENTER;
        p.m_VAlign = wyRender::TEXT_VALIGN_MIDDLE;

        uint32_t frame = 0;
        for (auto _ : state)
        {
            // Raised before use, so the first pass is frame 1.
            ++frame;
            // Each call gets the total so far as its start and returns what it added, so the texts
            // lie one after another in the buffer. Starting again at 0 makes each frame overwrite
            // the one before.
            uint32_t written = 0;
            for (const std::string& t : texts)
                written += wyRender::GenerateTextVertices(font, frame, p, t.c_str(), vertices.data(), written,
                                                          (uint32_t)vertices.size());
            // Together with the next line this keeps the compiler from dropping the count or the
            // vertex writes, which nothing else reads.
            benchmark::DoNotOptimize(written);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * TEXTS * TEXT_LENGTH);
        // The font was created with the graphics context, so it goes first.
        wyRender::DeleteFontMap(font);
        wyGraphics::CloseWindow(context);
        wyGraphics::DeleteContext(context);
        glfwTerminate();
    }
}

// The two runs differ in line breaking alone, so the gap between their times is the cost of
// wrapping.
BENCHMARK_CAPTURE(BM_TextVertices, one_line, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TextVertices, wrapped, true)->Unit(benchmark::kMicrosecond);
