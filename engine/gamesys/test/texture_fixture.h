// Compiled texture files made in memory for the texture kind's tests and
// benchmark: WebP images encoded with libwebp's encoder (no binary fixture
// is kept in the tree) and texture_image messages encoded with the WBX
// encoder.
#ifndef GAMESYS_TEST_TEXTURE_FIXTURE_H
#define GAMESYS_TEST_TEXTURE_FIXTURE_H

#include <string.h>

#include <string>
#include <vector>

#include <webp/encode.h>

#include <graphics/texture_image.h>
#include <wbx/wbx_codec.h>
#include <wylib/array.h>

#include "gamesys/registration_private.h"

namespace gstest
{
    // Registers the "texturec" row of the game systems' table alone, over graphics.
    inline wyResource::Result RegisterTextureKind(wyResource::HFactory factory, wyGraphics::Context* graphics)
    {
        wyGameSystem::RegistrationContexts contexts;
        contexts.m_GraphicsContext = graphics;
        for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
        {
            if (strcmp(row->m_Extension, "texturec") == 0)
            {
                const wyGameSystem::ResourceTypeRow rows[] = {*row, {}};
                return wyGameSystem::RegisterResourceRows(factory, rows, contexts);
            }
        }
        return wyResource::RESULT_UNKNOWN_RESOURCE_TYPE;
    }

    // WebP bytes of width x height pixels of 3 (RGB) or 4 (RGBA) bytes;
    // lossless keeps the colour under alpha 0 exactly. Empty on failure.
    inline std::string EncodeWebP(const uint8* pixels, int width, int height, int bytes_per_pixel, bool lossless,
                                  float quality = 90.0f)
    {
        WebPConfig config;
        if (!WebPConfigInit(&config))
            return std::string();
        config.lossless = lossless ? 1 : 0;
        config.exact = 1;
        config.quality = quality;
        config.method = lossless ? 1 : 4;
        WebPPicture picture;
        if (!WebPPictureInit(&picture))
            return std::string();
        picture.use_argb = lossless ? 1 : 0;
        picture.width = width;
        picture.height = height;
        int imported = bytes_per_pixel == 3 ? WebPPictureImportRGB(&picture, pixels, width * 3)
                                            : WebPPictureImportRGBA(&picture, pixels, width * 4);
        std::string out;
        if (imported)
        {
            WebPMemoryWriter writer;
            WebPMemoryWriterInit(&writer);
            picture.writer = WebPMemoryWrite;
            picture.custom_ptr = &writer;
            if (WebPEncode(&config, &picture))
                out.assign((const char*)writer.mem, writer.size);
            WebPMemoryWriterClear(&writer);
        }
        WebPPictureFree(&picture);
        return out;
    }

    // One alternative of a texture file, kept in vectors until encoded.
    struct TextureAlternative
    {
        uint32 m_Width = 4;
        uint32 m_Height = 2;
        uint32 m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA;
        uint32 m_CompressionType = wyGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT;
        uint64 m_CompressionFlags = 0;
        std::vector<uint32> m_Offsets;
        std::vector<uint32> m_Sizes;
        std::vector<uint32> m_Compressed;
        std::string m_Data;

        // Appends a level stored as uploaded.
        TextureAlternative& Level(const std::string& bytes)
        {
            m_Offsets.push_back((uint32)m_Data.size());
            m_Sizes.push_back((uint32)bytes.size());
            m_Compressed.push_back(0);
            m_Data += bytes;
            return *this;
        }
        // Appends a level stored compressed (stored bytes, size once decoded).
        TextureAlternative& CompressedLevel(const std::string& stored, uint32 decoded_size)
        {
            m_Offsets.push_back((uint32)m_Data.size());
            m_Sizes.push_back(decoded_size);
            m_Compressed.push_back((uint32)stored.size());
            m_Data += stored;
            return *this;
        }
    };

    template <typename T>
    inline wyWBX::RepeatedField<T> Field(std::vector<T>& v)
    {
        wyWBX::RepeatedField<T> f;
        f.m_Data = v.empty() ? nullptr : v.data();
        f.m_ArrayCount = (uint32)v.size();
        return f;
    }

    // The encoded texture_image of the alternatives (of type 1, 2D, or 2, a
    // cube map). A WebP-type alternative keeps its compressed sizes; the
    // others leave the list out as the content pipeline does.
    inline std::string EncodeTexture(std::vector<TextureAlternative> alternatives, uint32 type = 1)
    {
        std::vector<wyGraphics::TextureImage::Image> images(alternatives.size());
        std::vector<std::vector<uint8>> data(alternatives.size());
        std::vector<std::vector<uint32>> none(alternatives.size());
        for (size_t i = 0; i < alternatives.size(); ++i)
        {
            TextureAlternative& a = alternatives[i];
            wyGraphics::TextureImage::Image& image = images[i];
            memset(&image, 0, sizeof(image));
            image.m_Width = a.m_Width;
            image.m_Height = a.m_Height;
            image.m_OriginalWidth = a.m_Width;
            image.m_OriginalHeight = a.m_Height;
            memcpy(&image.m_Format, &a.m_Format, sizeof(uint32));
            memcpy(&image.m_CompressionType, &a.m_CompressionType, sizeof(uint32));
            image.m_CompressionFlags = a.m_CompressionFlags;
            image.m_MipMapOffset = Field(a.m_Offsets);
            image.m_MipMapSize = Field(a.m_Sizes);
            image.m_MipMapSizeCompressed = Field(a.m_CompressionType ? a.m_Compressed : none[i]);
            data[i].assign(a.m_Data.begin(), a.m_Data.end());
            image.m_Data = Field(data[i]);
        }
        wyGraphics::TextureImage texture;
        memset(&texture, 0, sizeof(texture));
        texture.m_Alternatives = Field(images);
        memcpy(&texture.m_Type, &type, sizeof(uint32));
        texture.m_Count = type == 2 ? 6 : 1;
        wyArray<uint8> bytes;
        if (wyWBX::SaveMessageToArray(&texture, wyGraphics::TextureImage::m_WBXDescriptor, bytes) != wyWBX::RESULT_OK)
            return std::string();
        return std::string((const char*)bytes.Begin(), bytes.Size());
    }
}

#endif
