// The texture kind on Mesa under Xvfb: the device offers neither PVRTC nor
// ETC1, so a file listing them first gets its RGBA alternative; its WebP
// levels read back from the GL texture as decoded, alpha-cleaned, with the
// filters the kind chose and no GL error.
#include <GL/gl.h>

#include <string>
#include <vector>

#include "gamesys_fixture.h"
#include "texture_fixture.h"
#include <wytest_gl/gl_window.h>

using gstest::TextureAlternative;
using wyGraphics::TextureImage;

namespace
{
    class TextureGLTest : public gstest::GameSystemTest
    {
    public:
        wyGraphics::Context* m_Graphics = nullptr;

    protected:
        void SetUp() override
        {
            m_Graphics = wyTest::OpenGLWindow(16, 16, "texture test");
            ASSERT_NE(nullptr, m_Graphics);
            GameSystemTest::SetUp();
        }

        void TearDown() override
        {
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            m_Held.clear();
            wyTest::CloseGLWindow(m_Graphics);
            GameSystemTest::TearDown();
        }

        void RegisterResourceKinds() override
        {
            ASSERT_EQ(wyResource::RESULT_OK, gstest::RegisterTextureKind(m_Factory, m_Graphics));
        }

    public:
        // The RGBA bytes of level of the 2D texture, width x height.
        std::string Read(wyGraphics::Texture* texture, int level, int width, int height)
        {
            std::string bytes((size_t)width * height * 4, '\x55');
            glBindTexture(GL_TEXTURE_2D, texture->m_Texture);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, &bytes[0]);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            GLint min = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
            m_MinFilter = min;
            glBindTexture(GL_TEXTURE_2D, 0);
            return bytes;
        }
        GLint m_MinFilter = 0;
    };
}

TEST_F(TextureGLTest, MesaGetsTheRGBAAlternativeWithItsDecodedLevels)
{
    EXPECT_FALSE(wyGraphics::IsTextureFormatSupported(m_Graphics, wyGraphics::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1));
    EXPECT_FALSE(wyGraphics::IsTextureFormatSupported(m_Graphics, wyGraphics::TEXTURE_FORMAT_RGB_ETC1));
    EXPECT_GE(wyGraphics::GetMaxTextureSize(m_Graphics), 2048u);

    // 4x2 and 2x1 levels with a transparent pixel carrying colour in each.
    std::string level0, level1;
    for (int i = 0; i < 8; ++i)
        level0 += std::string{(char)(30 * i), (char)(200 - 20 * i), (char)(7 * i), (char)(i == 5 ? 0 : 255)};
    level1 = std::string{'\x10', '\x20', '\x30', '\x00', '\x40', '\x50', '\x60', '\x70'};
    TextureAlternative pvrtc;
    pvrtc.m_Format = TextureImage::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1;
    pvrtc.Level(std::string(32, '\x01'));
    TextureAlternative etc1;
    etc1.m_Format = TextureImage::TEXTURE_FORMAT_RGB_ETC1;
    etc1.Level(std::string(8, '\x02'));
    TextureAlternative rgba;
    rgba.m_CompressionType = TextureImage::COMPRESSION_TYPE_WEBP;
    rgba.m_CompressionFlags = 1;
    rgba.CompressedLevel(gstest::EncodeWebP((const uint8*)level0.data(), 4, 2, 4, true), 32);
    rgba.CompressedLevel(gstest::EncodeWebP((const uint8*)level1.data(), 2, 1, 4, true), 8);
    m_Dir.Write("/t.texturec", gstest::EncodeTexture({pvrtc, etc1, rgba}));

    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/t.texturec", &resource));
    wyGraphics::Texture* texture = (wyGraphics::Texture*)resource;
    std::string cleaned0 = level0, cleaned1 = level1;
    cleaned0.replace(20, 4, std::string(4, '\0'));
    cleaned1.replace(0, 4, std::string(4, '\0'));
    EXPECT_EQ(cleaned0, Read(texture, 0, 4, 2));
    EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, m_MinFilter);
    EXPECT_EQ(cleaned1, Read(texture, 1, 2, 1));
    EXPECT_TRUE(m_Log.Lines().empty());
}
