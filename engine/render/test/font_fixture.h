// Fixtures of the font tests: a headless graphics context over the null
// device that records texture uploads, and synthetic fonts whose glyph
// bitmaps are filled with one byte per glyph, so an upload shows whose
// bitmap it carried.
#ifndef WY_RENDER_TEST_FONT_FIXTURE_H
#define WY_RENDER_TEST_FONT_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>

#include "render/font_map.h"
#include "render/text/font_map_private.h"

namespace wyRenderTest
{
    // One texture upload as the device saw it.
    struct Upload
    {
        int32_t m_X, m_Y, m_Width, m_Height;
        bool m_Sub;
        uint8_t m_FirstByte; // of the pixels; 0 without pixels
    };

    inline std::vector<Upload>& Uploads()
    {
        static std::vector<Upload> uploads;
        return uploads;
    }

    inline void RecordTexImage(uint32_t, int32_t, int32_t, int32_t width, int32_t height, int32_t, uint32_t, uint32_t,
                               const void* pixels)
    {
        Uploads().push_back({0, 0, width, height, false, pixels ? *(const uint8_t*)pixels : (uint8_t)0});
    }

    inline void RecordTexSubImage(uint32_t, int32_t, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t, uint32_t,
                                  const void* pixels)
    {
        Uploads().push_back({x, y, width, height, true, pixels ? *(const uint8_t*)pixels : (uint8_t)0});
    }

    inline std::vector<Upload> SubUploads()
    {
        std::vector<Upload> subs;
        for (const Upload& u : Uploads())
            if (u.m_Sub)
                subs.push_back(u);
        return subs;
    }

    // Metrics of every synthetic glyph: advance 10, bitmap 8 wide at bearing
    // 1, ascent 10 and descent 2; so a run of n glyphs measures 10n - 1.
    const float ADVANCE = 10.0f;
    const uint32_t WIDTH = 8, ASCENT = 10, DESCENT = 2;

    struct FontSpec
    {
        std::string m_Characters = "ab~ ";
        uint32_t m_CacheWidth = 64, m_CacheHeight = 64;
        uint32_t m_CellWidth = 16, m_CellHeight = 16;
        uint8_t m_Padding = 1;
        uint8_t m_Channels = 1;
        float m_SdfOutline = 0.0f;
        float m_Alpha = 1.0f;
    };

    // Params of a font with one glyph per character of spec (a space has
    // width 0); glyph i's bitmap bytes are all i + 1.
    inline void MakeParams(const FontSpec& spec, wyRender::FontMapParams* params, const std::vector<uint32_t>* codes = 0)
    {
        std::vector<uint32_t> characters;
        if (codes)
            characters = *codes;
        else
            for (unsigned char c : spec.m_Characters)
                characters.push_back(c);
        params->m_Glyphs.SetCapacity((uint32_t)characters.size());
        const uint32_t bitmap = (WIDTH + 2u * spec.m_Padding) * (ASCENT + DESCENT + 2u * spec.m_Padding) * spec.m_Channels;
        std::vector<uint8_t> data;
        for (size_t i = 0; i < characters.size(); ++i)
        {
            wyRender::Glyph g;
            memset(&g, 0, sizeof(g));
            g.m_Character = characters[i];
            g.m_Advance = ADVANCE;
            g.m_LeftBearing = 1.0f;
            if (characters[i] != ' ')
            {
                g.m_Width = WIDTH;
                g.m_Ascent = ASCENT;
                g.m_Descent = DESCENT;
                g.m_GlyphDataOffset = data.size();
                g.m_GlyphDataSize = bitmap;
                data.insert(data.end(), bitmap, (uint8_t)(i + 1));
            }
            params->m_Glyphs.Push(g);
        }
        params->m_MaxAscent = (float)ASCENT;
        params->m_MaxDescent = (float)DESCENT;
        params->m_SdfOutline = spec.m_SdfOutline;
        params->m_Alpha = spec.m_Alpha;
        params->m_CacheWidth = spec.m_CacheWidth;
        params->m_CacheHeight = spec.m_CacheHeight;
        params->m_CacheCellWidth = spec.m_CellWidth;
        params->m_CacheCellHeight = spec.m_CellHeight;
        params->m_CacheCellPadding = spec.m_Padding;
        params->m_GlyphChannels = spec.m_Channels;
        params->m_GlyphDataSize = data.size();
        params->m_GlyphData = data.empty() ? 0 : malloc(data.size());
        if (!data.empty())
            memcpy(params->m_GlyphData, data.data(), data.size());
    }

    // A headless graphics context on the recording null device.
    class FontTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            m_Device = *wyGraphics::GetNullDevice();
            m_Device.m_TexImage2D = RecordTexImage;
            m_Device.m_TexSubImage2D = RecordTexSubImage;
            wyGraphics::SetDevice(&m_Device);
            wyGraphics::ContextParams params;
            m_Context = wyGraphics::NewContext(params);
            ASSERT_NE(nullptr, m_Context);
            // The device's limits (the largest texture) are read when the window opens.
            wyGraphics::WindowParams window;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_Context, &window));
            Uploads().clear();
        }
        void TearDown() override
        {
            for (wyRender::FontMap* f : m_Fonts)
                wyRender::DeleteFontMap(f);
            if (m_Context)
            {
                wyGraphics::CloseWindow(m_Context);
                wyGraphics::DeleteContext(m_Context);
            }
            glfwTerminate();
            wyGraphics::SetDevice(nullptr);
        }

        // A font map made from spec (deleted at the end of the test), or null.
        wyRender::FontMap* NewFont(const FontSpec& spec, const std::vector<uint32_t>* codes = 0)
        {
            wyRender::FontMapParams params;
            MakeParams(spec, &params, codes);
            wyRender::FontMap* f = wyRender::NewFontMap(m_Context, params);
            if (f)
                m_Fonts.push_back(f);
            return f;
        }

        wyGraphics::Device m_Device;
        wyGraphics::Context* m_Context = nullptr;
        std::vector<wyRender::FontMap*> m_Fonts;
    };
}

#endif
