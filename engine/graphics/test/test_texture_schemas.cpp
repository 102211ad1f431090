// Texture schemas: every descriptor registered under its name, a compiled
// texture (text fixture encoded at build time) decoded with the
// alternatives, levels and defaults the texture resource reads, round trips
// through the encoder, and the check that refuses damaged texture images.
#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <string>
#include <vector>

#include <graphics/texture_image.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/array.h>
#include <wylib/hash.h>

#include "graphics/graphics.wbx.h"
#include <wytest/log_capture.h>

namespace
{
    // Lists the texture descriptors in the reverse of the registry's link order. Names outside the
    // table are passed over, so other registered schemas do not disturb the comparison.
    std::vector<std::string> TextureSchemaOrder()
    {
        const char* ours[] = {"cubemap", "image", "texture_image", "texture_format_alternative", "path_settings",
                              "platform_profile", "texture_profile", "texture_profiles"};
        // Inserting at the front does the reversing: a chain c, b, a comes out as a, b, c. The
        // order of the names in the table above has no influence on the result, but a descriptor
        // linked twice would appear twice.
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
    // Comes before the lookups by name and hash below, which search the registered descriptors.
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
        // Compares pointers, not contents: the lookup must return the very descriptor that the
        // generated type refers to, both by name and by the 64-bit hash of that name.
        EXPECT_EQ(c.descriptor, wyWBX::GetDescriptor(c.name));
        EXPECT_EQ(c.descriptor, wyWBX::GetDescriptorFromHash(wyHashString64(c.name)));
        EXPECT_EQ(1, c.descriptor->m_MajorVersion);
        EXPECT_EQ(0, c.descriptor->m_MinorVersion);
    }
    // The compiled texture comes after its image alternatives.
    std::vector<std::string> want = {"cubemap", "image", "texture_image", "texture_format_alternative",
                                     "path_settings", "platform_profile", "texture_profile", "texture_profiles"};
    EXPECT_EQ(want, TextureSchemaOrder());
}

TEST(TextureSchemas, EnumerationValuesAreTheStoredOnes)
{
    // These numbers are written into compiled textures. Renumbering an enumerator would make
    // existing files decode to another type or format without any error, so literals are compared
    // here.
    EXPECT_EQ(1, wyGraphics::TextureImage::TYPE_2D);
    EXPECT_EQ(2, wyGraphics::TextureImage::TYPE_CUBEMAP);
    EXPECT_EQ(0, wyGraphics::TextureImage::TEXTURE_FORMAT_LUMINANCE);
    EXPECT_EQ(2, wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA);
    // 7 is also the highest format the image check accepts; its tests refuse 8.
    EXPECT_EQ(7, wyGraphics::TextureImage::TEXTURE_FORMAT_RGB_ETC1);
    EXPECT_EQ(0, wyGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT);
}

TEST(TextureSchemas, CompiledTextureDecodesWithItsAlternativesAndDefaults)
{
    // Starts as null and is filled by the loader. Once the load has succeeded, the test must hand
    // it to FreeMessage.
    void* message = 0;
    ASSERT_EQ(wyWBX::RESULT_OK,
              wyWBX::LoadMessageFromFile(WY_TEXTURE_FIXTURE, wyGraphics::TextureImage::m_WBXDescriptor, &message));
    const wyGraphics::TextureImage* t = (const wyGraphics::TextureImage*)message;
    EXPECT_EQ(wyGraphics::TextureImage::TYPE_2D, t->m_Type);
    EXPECT_EQ(1u, t->m_Count);
    // Fatal on a mismatch, because the code below indexes both alternatives.
    ASSERT_EQ(2u, t->m_Alternatives.m_ArrayCount);

    const wyGraphics::TextureImage::Image& pvr = t->m_Alternatives[0];
    EXPECT_EQ(wyGraphics::TextureImage::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1, pvr.m_Format);
    EXPECT_EQ(4u, pvr.m_Width);
    // The stored width and the original width are separate fields and differ here, 4 against 8, so
    // a mix-up between them would be caught.
    EXPECT_EQ(8u, pvr.m_OriginalWidth);
    // Absent compression fields decode to their defaults: stored raw.
    EXPECT_EQ(wyGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT, pvr.m_CompressionType);
    EXPECT_EQ(0u, pvr.m_CompressionFlags);
    EXPECT_EQ(0u, pvr.m_MipMapSizeCompressed.m_ArrayCount);
    ASSERT_EQ(32u, pvr.m_Data.m_ArrayCount);
    // Reads the last of the 32 bytes, which shows that the array arrived up to its end.
    EXPECT_EQ(31, pvr.m_Data[31]);

    const wyGraphics::TextureImage::Image& rgba = t->m_Alternatives[1];
    EXPECT_EQ(wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA, rgba.m_Format);
    EXPECT_EQ(wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP, rgba.m_CompressionType);
    EXPECT_EQ(1u, rgba.m_CompressionFlags);
    // Offsets, sizes and compressed sizes are parallel arrays with one entry per level, so their
    // counts must match before one level index may be used on all three.
    ASSERT_EQ(2u, rgba.m_MipMapOffset.m_ArrayCount);
    ASSERT_EQ(2u, rgba.m_MipMapSize.m_ArrayCount);
    ASSERT_EQ(2u, rgba.m_MipMapSizeCompressed.m_ArrayCount);
    EXPECT_EQ(0u, rgba.m_MipMapSizeCompressed[1]); // level stored raw despite the WebP type
    ASSERT_EQ(40u, rgba.m_Data.m_ArrayCount);
    // Level 1 sits at its offset with its size.
    std::string level1((const char*)rgba.m_Data.m_Data + rgba.m_MipMapOffset[1], rgba.m_MipMapSize[1]);
    EXPECT_EQ("WXYZwxyz", level1);
    // pvr and rgba are references into the message, so it is freed after their last use.
    wyWBX::FreeMessage(message);
}

TEST(TextureSchemas, TruncatedTextureIsAWireFormatError)
{
    FILE* f = fopen(WY_TEXTURE_FIXTURE, "rb");
    ASSERT_NE(nullptr, f);
    // The buffer must be larger than the fixture. Otherwise the read would stop early and the test
    // would no longer cut the end of the whole file.
    std::vector<unsigned char> bytes(4096);
    size_t n = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    // Keeps n - 5 below from wrapping around, as n is unsigned, and leaves enough bytes for the
    // decoder to start on real content.
    ASSERT_GT(n, 20u);
    void* message = 0;
    // Dropping the last 5 bytes leaves a message that ends too early. The decoder must report that
    // rather than hand back what it had read so far.
    EXPECT_NE(wyWBX::RESULT_OK,
              wyWBX::LoadMessage(bytes.data(), (uint32)(n - 5), wyGraphics::TextureImage::m_WBXDescriptor, &message));
    EXPECT_EQ(nullptr, message);
}

namespace
{
    // Makes a view of the vector without copying its elements. The vector must outlive the view
    // and must not be resized while the view is in use, because the stored pointer and count would
    // go stale. An empty vector gives a null pointer with count 0.
    template <typename T>
    wyWBX::RepeatedField<T> Field(std::vector<T>& v)
    {
        wyWBX::RepeatedField<T> f;
        f.m_Data = v.empty() ? nullptr : v.data();
        f.m_ArrayCount = (uint32)v.size();
        return f;
    }

    // Encodes message and decodes the bytes again; the caller frees the result.
    void* RoundTrip(const void* message, const wyWBX::Descriptor* descriptor)
    {
        wyArray<uint8> bytes;
        // EXPECT is used since the fatal ASSERT macros return without a value, which does not
        // compile in a function that returns a pointer.
        EXPECT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessageToArray(message, descriptor, bytes));
        // Stays null if decoding produces nothing, which is why the callers assert on the result
        // before they read it.
        void* decoded = nullptr;
        // bytes is destroyed when this function returns, while the tests go on reading the decoded
        // message.
        EXPECT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage(bytes.Begin(), bytes.Size(), descriptor, &decoded));
        return decoded;
    }
}

TEST(TextureSchemas, TextureImageRoundTrip)
{
    std::vector<uint32> pvr_offsets = {0}, pvr_sizes = {32};
    std::vector<uint8> pvr_data(32, 0xA5);
    std::vector<uint32> rgba_offsets = {0, 16}, rgba_sizes = {16, 4};
    std::vector<uint8> rgba_data(20);
    // Steps of 13 give 20 different values, the highest being 19 * 13 = 247, so a shifted or
    // shortened copy cannot compare equal.
    for (size_t i = 0; i < rgba_data.size(); ++i)
        rgba_data[i] = (uint8)(i * 13);
    std::vector<wyGraphics::TextureImage::Image> images(2);
    memset(images.data(), 0, images.size() * sizeof(images[0]));
    images[0].m_Width = 2;
    images[0].m_Height = 2;
    // The original size, 3x5, differs from the stored 2x2 and has unequal sides, so exchanged
    // fields show up in the comparison.
    images[0].m_OriginalWidth = 3;
    images[0].m_OriginalHeight = 5;
    images[0].m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1;
    images[0].m_MipMapOffset = Field(pvr_offsets);
    images[0].m_MipMapSize = Field(pvr_sizes);
    images[0].m_Data = Field(pvr_data);
    // Takes over the sizes from the first image. The copied views still point at the first image's
    // vectors, so all three are replaced below along with the format.
    images[1] = images[0];
    images[1].m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA;
    images[1].m_MipMapOffset = Field(rgba_offsets);
    images[1].m_MipMapSize = Field(rgba_sizes);
    images[1].m_Data = Field(rgba_data);
    wyGraphics::TextureImage texture;
    // Clears the stack memory so that no field reaches the encoder with an indeterminate value.
    memset(&texture, 0, sizeof(texture));
    texture.m_Alternatives = Field(images);
    texture.m_Type = wyGraphics::TextureImage::TYPE_CUBEMAP;
    texture.m_Count = 6;

    void* decoded = RoundTrip(&texture, wyGraphics::TextureImage::m_WBXDescriptor);
    ASSERT_NE(nullptr, decoded);
    const wyGraphics::TextureImage* t = (const wyGraphics::TextureImage*)decoded;
    EXPECT_EQ(wyGraphics::TextureImage::TYPE_CUBEMAP, t->m_Type);
    EXPECT_EQ(6u, t->m_Count);
    ASSERT_EQ(2u, t->m_Alternatives.m_ArrayCount);
    for (uint32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const wyGraphics::TextureImage::Image& a = t->m_Alternatives[i];
        const wyGraphics::TextureImage::Image& b = images[i];
        EXPECT_EQ(b.m_Format, a.m_Format);
        EXPECT_EQ(2u, a.m_Width);
        EXPECT_EQ(2u, a.m_Height);
        EXPECT_EQ(3u, a.m_OriginalWidth);
        EXPECT_EQ(5u, a.m_OriginalHeight);
        // Nothing was set for compression, so the zero values must come back as the default type,
        // no flags and an empty array.
        EXPECT_EQ(wyGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT, a.m_CompressionType);
        EXPECT_EQ(0u, a.m_CompressionFlags);
        EXPECT_EQ(0u, a.m_MipMapSizeCompressed.m_ArrayCount);
        // Fatal, because the loop below indexes the arrays of both messages up to the decoded
        // count. Offsets and sizes have equal counts in both images, so one loop serves for the
        // two.
        ASSERT_EQ(b.m_MipMapOffset.m_ArrayCount, a.m_MipMapOffset.m_ArrayCount);
        ASSERT_EQ(b.m_MipMapSize.m_ArrayCount, a.m_MipMapSize.m_ArrayCount);
        for (uint32 l = 0; l < a.m_MipMapOffset.m_ArrayCount; ++l)
        {
            EXPECT_EQ(b.m_MipMapOffset[l], a.m_MipMapOffset[l]);
            EXPECT_EQ(b.m_MipMapSize[l], a.m_MipMapSize[l]);
        }
        ASSERT_EQ(b.m_Data.m_ArrayCount, a.m_Data.m_ArrayCount);
        EXPECT_EQ(0, memcmp(b.m_Data.m_Data, a.m_Data.m_Data, a.m_Data.m_ArrayCount));
    }
    wyWBX::FreeMessage(decoded);
}

TEST(TextureSchemas, CubemapAndProfilesRoundTrip)
{
    // The values are assigned by position, so this relies on the fields being declared in the
    // order right, left, top, bottom, front, back. Six different paths make any exchange visible.
    wyGraphics::Cubemap cube = {"/r.png", "/l.png", "/t.png", "/b.png", "/f.png", "/k.png"};
    void* decoded = RoundTrip(&cube, wyGraphics::Cubemap::m_WBXDescriptor);
    ASSERT_NE(nullptr, decoded);
    const wyGraphics::Cubemap* c = (const wyGraphics::Cubemap*)decoded;
    EXPECT_STREQ("/r.png", c->m_Right);
    EXPECT_STREQ("/l.png", c->m_Left);
    EXPECT_STREQ("/t.png", c->m_Top);
    EXPECT_STREQ("/b.png", c->m_Bottom);
    EXPECT_STREQ("/f.png", c->m_Front);
    EXPECT_STREQ("/k.png", c->m_Back);
    wyWBX::FreeMessage(decoded);

    // The nested message is built from the innermost list outwards: formats, platforms, profiles,
    // then the settings. Each level holds views into the vector below it, so all the vectors must
    // stay alive and unchanged until RoundTrip has encoded them.
    std::vector<wyGraphics::TextureFormatAlternative> formats(2);
    formats[0].m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGB_ETC1;
    formats[0].m_CompressionLevel = wyGraphics::TextureFormatAlternative::BEST;
    formats[0].m_CompressionType = wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP_LOSSY;
    formats[1].m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA;
    formats[1].m_CompressionLevel = wyGraphics::TextureFormatAlternative::FAST;
    formats[1].m_CompressionType = wyGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT;
    std::vector<wyGraphics::PlatformProfile> platforms(1);
    platforms[0].m_Os = wyGraphics::PlatformProfile::OS_ID_LINUX;
    platforms[0].m_Formats = Field(formats);
    platforms[0].m_Mipmaps = true;
    platforms[0].m_MaxTextureSize = 1024;
    std::vector<wyGraphics::TextureProfile> profiles(1);
    profiles[0].m_Name = "default";
    profiles[0].m_Platforms = Field(platforms);
    std::vector<wyGraphics::PathSettings> paths(1);
    paths[0].m_Path = "**";
    paths[0].m_Profile = "default";
    wyGraphics::TextureProfiles settings;
    settings.m_PathSettings = Field(paths);
    settings.m_Profiles = Field(profiles);

    // Reuses the pointer, whose first message has already been freed above.
    decoded = RoundTrip(&settings, wyGraphics::TextureProfiles::m_WBXDescriptor);
    ASSERT_NE(nullptr, decoded);
    const wyGraphics::TextureProfiles* s = (const wyGraphics::TextureProfiles*)decoded;
    // Each count is asserted before its list is indexed, so a lost element ends the test instead
    // of reading past the array.
    ASSERT_EQ(1u, s->m_PathSettings.m_ArrayCount);
    EXPECT_STREQ("**", s->m_PathSettings[0].m_Path);
    EXPECT_STREQ("default", s->m_PathSettings[0].m_Profile);
    ASSERT_EQ(1u, s->m_Profiles.m_ArrayCount);
    EXPECT_STREQ("default", s->m_Profiles[0].m_Name);
    ASSERT_EQ(1u, s->m_Profiles[0].m_Platforms.m_ArrayCount);
    const wyGraphics::PlatformProfile& p = s->m_Profiles[0].m_Platforms[0];
    EXPECT_EQ(wyGraphics::PlatformProfile::OS_ID_LINUX, p.m_Os);
    EXPECT_TRUE(p.m_Mipmaps);
    EXPECT_EQ(1024u, p.m_MaxTextureSize);
    ASSERT_EQ(2u, p.m_Formats.m_ArrayCount);
    EXPECT_EQ(wyGraphics::TextureImage::TEXTURE_FORMAT_RGB_ETC1, p.m_Formats[0].m_Format);
    EXPECT_EQ(wyGraphics::TextureFormatAlternative::BEST, p.m_Formats[0].m_CompressionLevel);
    EXPECT_EQ(wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP_LOSSY, p.m_Formats[0].m_CompressionType);
    EXPECT_EQ(wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA, p.m_Formats[1].m_Format);
    wyWBX::FreeMessage(decoded);
}

namespace
{
    // A sound 4x2 RGBA image with two levels (32 + 8 bytes), which the cases
    // below damage one way each.
    struct ImageFixture
    {
        // Level 1 starts right where level 0 ends. The sizes below follow from width x height x 4:
        // 4 * 2 * 4 = 32 and, halved, 2 * 1 * 4 = 8, which fills the 40 bytes of data exactly.
        std::vector<uint32> m_Offsets = {0, 32};
        std::vector<uint32> m_Sizes = {32, 8};
        // Empty suits the raw default type. Cases that choose a WebP type must supply one entry
        // per level.
        std::vector<uint32> m_Compressed;
        std::vector<uint8> m_Data = std::vector<uint8>(40, 7);
        wyGraphics::TextureImage::Image m_Image;
        // A plain integer instead of the enumeration, so that a case can put in a type that does
        // not exist.
        uint32 m_Type = wyGraphics::TextureImage::TYPE_2D;
        uint32 m_MaxSize = 4096;

        ImageFixture()
        {
            // Zeroing also selects the default compression type, whose value is 0, and leaves the
            // array fields empty until Check fills them.
            memset(&m_Image, 0, sizeof(m_Image));
            m_Image.m_Width = 4;
            m_Image.m_Height = 2;
            m_Image.m_OriginalWidth = 4;
            m_Image.m_OriginalHeight = 2;
            m_Image.m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA;
        }
        // The views are made here and not in the constructor, because the cases reassign and
        // resize the vectors after construction, which can move their storage. Views taken earlier
        // could point at freed memory.
        wyGraphics::TextureImageResult Check()
        {
            m_Image.m_MipMapOffset = Field(m_Offsets);
            m_Image.m_MipMapSize = Field(m_Sizes);
            m_Image.m_MipMapSizeCompressed = Field(m_Compressed);
            m_Image.m_Data = Field(m_Data);
            return wyGraphics::CheckTextureImage(m_Image, m_Type, m_MaxSize);
        }
    };
}

TEST(TextureImageCheck, SoundImagesPass)
{
    // A case is a name and a function that changes a sound fixture, so an entry states nothing but
    // its difference from the 4x2 RGBA image.
    struct Case
    {
        const char* m_Name;
        std::function<void(ImageFixture&)> m_Change;
    } cases[] = {
        {"two raw RGBA levels", [](ImageFixture&) {}},
        {"levels halve down to 1, never 0", [](ImageFixture& f) {
             // The levels are 4x2, 2x1 and 1x1. The height is already 1 at level 1 and must stay
             // 1, so level 2 takes 4 bytes and the data ends at 40 + 4 = 44. Halving to 0 would
             // ask for an empty level.
             f.m_Offsets = {0, 32, 40};
             f.m_Sizes = {32, 8, 4};
             f.m_Data.resize(44);
         }},
        {"cube map of six faces per level", [](ImageFixture& f) {
             f.m_Type = wyGraphics::TextureImage::TYPE_CUBEMAP;
             // The sizes stay those of one face, 32 and 8. Level 0 then takes 6 * 32 = 192 bytes,
             // which is where level 1 starts, and level 1 adds 6 * 8 = 48.
             f.m_Offsets = {0, 192};
             f.m_Data.resize(192 + 48);
         }},
        {"WebP level inside data with its compressed size; a 0 entry is raw", [](ImageFixture& f) {
             f.m_Image.m_CompressionType = wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP;
             // Level 0 takes up 10 bytes in the data although it decodes to 32. Level 1 has the
             // entry 0 and so counts with its raw 8 bytes, starting at 10, which makes 18 in all.
             f.m_Compressed = {10, 0};
             f.m_Offsets = {0, 10};
             f.m_Data.resize(18);
         }},
        {"block format: sizes are not pixel counts", [](ImageFixture& f) {
             f.m_Image.m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGB_ETC1;
             // Block formats store whole blocks, so both levels hold 8 bytes although their pixel
             // counts differ. The width x height check for raw formats must not be applied to
             // them.
             f.m_Sizes = {8, 8};
             f.m_Offsets = {0, 8};
             f.m_Data.resize(16);
         }},
        {"RGB rows of 3 bytes a pixel", [](ImageFixture& f) {
             f.m_Image.m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGB;
             // 4 * 2 * 3 = 24 and 2 * 1 * 3 = 6, with no padding at the end of a row, so 30 bytes
             // are enough.
             f.m_Sizes = {24, 6};
             f.m_Offsets = {0, 24};
             f.m_Data.resize(30);
         }},
        {"at the device maximum", [](ImageFixture& f) { f.m_MaxSize = 4; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A new fixture per case keeps one change from carrying over into the next.
        ImageFixture f;
        c.m_Change(f);
        wytest::LogCapture log;
        EXPECT_EQ(wyGraphics::TEXTURE_IMAGE_RESULT_OK, f.Check());
        // Accepting an image must be silent, so a log line alone is enough to fail the case.
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(TextureImageCheck, DamagedImagesAreRefusedWithOneLine)
{
    struct Case
    {
        const char* m_Name;
        std::function<void(ImageFixture&)> m_Change;
        // Picks out the reason for the refusal. Without it, a case could pass because another
        // check had refused the image.
        const char* m_Text; // inside the one ERROR line
    } cases[] = {
        {"format above 7", [](ImageFixture& f) {
             uint32 eight = 8; // stored as the decoder stores any wire value
             memcpy(&f.m_Image.m_Format, &eight, sizeof(eight));
         }, "unknown format 8"},
        {"unknown texture type", [](ImageFixture& f) { f.m_Type = 3; }, "unknown texture type 3"},
        {"more offsets than sizes", [](ImageFixture& f) { f.m_Offsets.push_back(36); }, "disagree"},
        {"more sizes than offsets", [](ImageFixture& f) { f.m_Sizes.push_back(4); }, "disagree"},
        {"compressed sizes of another count", [](ImageFixture& f) {
             f.m_Image.m_CompressionType = wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP;
             // One entry for two levels. The array is neither empty nor complete, so the check
             // cannot tell which level the entry belongs to.
             f.m_Compressed = {10};
         }, "disagree"},
        {"WebP image without compressed sizes", [](ImageFixture& f) {
             // The compressed array stays empty here. That is accepted for the raw type but counts
             // as a disagreement once the image claims to be WebP.
             f.m_Image.m_CompressionType = wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP;
         }, "disagree"},
        {"compression type above 2", [](ImageFixture& f) {
             // Copied in as raw bytes for the same reason as the format above: the enumeration has
             // no name for 3.
             uint32 three = 3;
             memcpy(&f.m_Image.m_CompressionType, &three, sizeof(three));
         }, "unknown compression type 3"},
        {"WebP level larger than 4 bytes a pixel", [](ImageFixture& f) {
             f.m_Image.m_CompressionType = wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP;
             f.m_Compressed = {10, 0};
             // Level 0 is 4x2, so at 4 bytes a pixel it may decode to 32 bytes at most, and 33 is
             // the first size over that. Its 10 compressed bytes still lie inside the data, so the
             // decoded size is what gets it refused.
             f.m_Sizes[0] = 33;
         }, "WebP level 0 decodes to 33 bytes"},
        {"level past the end of data", [](ImageFixture& f) { f.m_Data.resize(39); }, "lies outside"},
        {"offset far past data", [](ImageFixture& f) { f.m_Offsets[1] = 0xFFFFFFF0u; }, "lies outside"},
        {"offset + size wraps 32 bits", [](ImageFixture& f) {
             f.m_Offsets[1] = 0xFFFFFFFFu;
             f.m_Sizes[1] = 0xFFFFFFFFu;
         }, "lies outside"},
        {"cube map with one face's worth of data", [](ImageFixture& f) { f.m_Type = wyGraphics::TextureImage::TYPE_CUBEMAP; }, "lies outside"},
        {"compressed level past the end", [](ImageFixture& f) {
             f.m_Image.m_CompressionType = wyGraphics::TextureImage::COMPRESSION_TYPE_WEBP_LOSSY;
             // Level 1 starts at 32 and takes 9 compressed bytes, ending at 41, one past the 40
             // available. Its raw size of 8 would have fitted, so this shows that the compressed
             // size is the one measured.
             f.m_Compressed = {10, 9};
             f.m_Offsets = {0, 32};
         }, "lies outside"},
        {"raw level 0 short of width x height x 4", [](ImageFixture& f) {
             // Level 1 moves up to 31 and ends at 39, still inside the data. The range check
             // therefore passes, and the missing byte of level 0 is the reason for the refusal.
             f.m_Sizes[0] = 31;
             f.m_Offsets[1] = 31;
         }, "level 0 holds 31 bytes"},
        {"raw level 1 short at its halved size", [](ImageFixture& f) { f.m_Sizes[1] = 7; }, "level 1 holds 7 bytes"},
        {"width above 16 bits", [](ImageFixture& f) { f.m_Image.m_Width = 0x10000; f.m_MaxSize = 0x20000; }, "16 bits"},
        {"original height above 16 bits", [](ImageFixture& f) { f.m_Image.m_OriginalHeight = 0x10000; }, "16 bits"},
        {"height above the device maximum", [](ImageFixture& f) { f.m_MaxSize = 1; }, "exceeds the device maximum 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        ImageFixture f;
        c.m_Change(f);
        // Starts after the change and before Check, so the lines counted below come from the check
        // itself.
        wytest::LogCapture log;
        EXPECT_EQ(wyGraphics::TEXTURE_IMAGE_RESULT_FORMAT_ERROR, f.Check());
        std::vector<std::string> lines = log.Lines();
        // Fatal because lines[0] is read next. Exactly one line is wanted: the check reports the
        // first problem it meets and stops there.
        ASSERT_EQ(1u, lines.size());
        // find must return 0, so the prefix has to open the line. The reason is then looked for
        // anywhere in it.
        EXPECT_EQ(0u, lines[0].find("ERROR:GRAPHICS: Texture image refused: ")) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(c.m_Text)) << lines[0];
    }
}

TEST(TextureImageCheck, EveryAlternativeOfTheCompiledFixturePasses)
{
    void* message = 0;
    // Fatal, so that a failed load does not lead to reading through a null message below.
    ASSERT_EQ(wyWBX::RESULT_OK,
              wyWBX::LoadMessageFromFile(WY_TEXTURE_FIXTURE, wyGraphics::TextureImage::m_WBXDescriptor, &message));
    const wyGraphics::TextureImage* t = (const wyGraphics::TextureImage*)message;
    // Ties the check to the decoder: a texture that went through the real encoding, with one raw
    // and one WebP alternative, must be accepted as it stands. The type comes from the message
    // because it applies to all alternatives together.
    for (uint32 i = 0; i < t->m_Alternatives.m_ArrayCount; ++i)
        EXPECT_EQ(wyGraphics::TEXTURE_IMAGE_RESULT_OK, wyGraphics::CheckTextureImage(t->m_Alternatives[i], (uint32_t)t->m_Type, 4096)) << i;
    wyWBX::FreeMessage(message);
}
