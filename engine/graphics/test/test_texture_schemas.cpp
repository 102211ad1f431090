// Texture schemas: every descriptor registered under its name, and a
// compiled texture (text fixture encoded at build time) decoded with the
// alternatives, levels and defaults the texture resource reads.
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>

#include "graphics/graphics.wbx.h"

namespace
{
    std::vector<std::string> TextureSchemaOrder()
    {
        const char* ours[] = {"cubemap", "image", "texture_image", "texture_format_alternative", "path_settings",
                              "platform_profile", "texture_profile", "texture_profiles"};
        std::vector<std::string> order;
        for (const wyWBX::Descriptor* d = wyWBX::GetFirstDescriptor(); d; d = d->m_Next)
        {
            for (const char* name : ours)
                if (strcmp(d->m_Name, name) == 0)
                    order.insert(order.begin(), d->m_Name);
        }
        return order;
    }
}

TEST(TextureSchemas, EightDescriptorsAreRegisteredByNameAndHash)
{
    wyWBX::RegisterAllTypes();
    struct Case { const char* name; const wyWBX::Descriptor* descriptor; };
    const Case cases[] = {
        {"cubemap", wyGraphics::Cubemap::m_WBXDescriptor},
        {"image", wyGraphics::TextureImage::Image::m_WBXDescriptor},
        {"texture_image", wyGraphics::TextureImage::m_WBXDescriptor},
        {"texture_format_alternative", wyGraphics::TextureFormatAlternative::m_WBXDescriptor},
        {"path_settings", wyGraphics::PathSettings::m_WBXDescriptor},
        {"platform_profile", wyGraphics::PlatformProfile::m_WBXDescriptor},
        {"texture_profile", wyGraphics::TextureProfile::m_WBXDescriptor},
        {"texture_profiles", wyGraphics::TextureProfiles::m_WBXDescriptor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.descriptor, wyWBX::GetDescriptor(c.name));
        EXPECT_EQ(c.descriptor, wyWBX::GetDescriptorFromHash(wyHashString64(c.name)));
        EXPECT_EQ(1, c.descriptor->m_MajorVersion);
        EXPECT_EQ(0, c.descriptor->m_MinorVersion);
    }
    // A message comes before the ones nested in it.
    std::vector<std::string> want = {"cubemap", "texture_image", "image", "texture_format_alternative",
                                     "path_settings", "platform_profile", "texture_profile", "texture_profiles"};
    EXPECT_EQ(want, TextureSchemaOrder());
}

TEST(TextureSchemas, EnumerationValuesAreTheStoredOnes)
{
    EXPECT_EQ(1, wyGraphics::TextureImage::TYPE_2D);
    EXPECT_EQ(2, wyGraphics::TextureImage::TYPE_CUBEMAP);
    EXPECT_EQ(0, wyGraphics::TextureImage::TEXTURE_FORMAT_LUMINANCE);
    EXPECT_EQ(2, wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA);
    EXPECT_EQ(7, wyGraphics::TextureImage::TEXTURE_FORMAT_RGB_ETC1);
    EXPECT_EQ(0, wyGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT);
}

TEST(TextureSchemas, CompiledTextureDecodesWithItsAlternativesAndDefaults)
{
    void* message = 0;
    ASSERT_EQ(wyWBX::RESULT_OK,
              wyWBX::LoadMessageFromFile(WY_TEXTURE_FIXTURE, wyGraphics::TextureImage::m_WBXDescriptor, &message));
    const wyGraphics::TextureImage* t = (const wyGraphics::TextureImage*)message;
    EXPECT_EQ(wyGraphics::TextureImage::TYPE_2D, t->m_Type);
    EXPECT_EQ(1u, t->m_Count);
    ASSERT_EQ(2u, t->m_Alternatives.m_ArrayCount);

    const wyGraphics::TextureImage::Image& pvr = t->m_Alternatives[0];
    EXPECT_EQ(wyGraphics::TextureImage::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1, pvr.m_Format);
    EXPECT_EQ(4u, pvr.m_Width);
    EXPECT_EQ(8u, pvr.m_OriginalWidth);
    // Absent compression fields decode to their defaults: stored raw.
    EXPECT_EQ(wyGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT, pvr.m_CompressionType);
    EXPECT_EQ(0u, pvr.m_CompressionFlags);
    EXPECT_EQ(0u, pvr.m_MipMapSizeCompressed.m_ArrayCount);
    ASSERT_EQ(32u, pvr.m_Data.m_ArrayCount);
    EXPECT_EQ(31, pvr.m_Data[31]);

    const wyGraphics::TextureImage::Image& rgba = t->m_Alternatives[1];
    EXPECT_EQ(wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA, rgba.m_Format);
    EXPECT_EQ(wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP, rgba.m_CompressionType);
    EXPECT_EQ(1u, rgba.m_CompressionFlags);
    ASSERT_EQ(2u, rgba.m_MipMapOffset.m_ArrayCount);
    ASSERT_EQ(2u, rgba.m_MipMapSize.m_ArrayCount);
    ASSERT_EQ(2u, rgba.m_MipMapSizeCompressed.m_ArrayCount);
    EXPECT_EQ(0u, rgba.m_MipMapSizeCompressed[1]); // level stored raw despite the WebP type
    ASSERT_EQ(40u, rgba.m_Data.m_ArrayCount);
    // Level 1 sits at its offset with its size.
    std::string level1((const char*)rgba.m_Data.m_Data + rgba.m_MipMapOffset[1], rgba.m_MipMapSize[1]);
    EXPECT_EQ("WXYZwxyz", level1);
    wyWBX::FreeMessage(message);
}

TEST(TextureSchemas, TruncatedTextureIsAWireFormatError)
{
    FILE* f = fopen(WY_TEXTURE_FIXTURE, "rb");
    ASSERT_NE(nullptr, f);
    std::vector<unsigned char> bytes(4096);
    size_t n = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_GT(n, 20u);
    void* message = 0;
    EXPECT_NE(wyWBX::RESULT_OK,
              wyWBX::LoadMessage(bytes.data(), (uint32)(n - 5), wyGraphics::TextureImage::m_WBXDescriptor, &message));
    EXPECT_EQ(nullptr, message);
}
