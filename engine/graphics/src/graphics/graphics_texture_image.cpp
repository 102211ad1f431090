// The bounds check over a decoded texture_image alternative.
#include <wylib/log.h>

#include "graphics/texture_image.h"

namespace wyGraphics
{
    // Bytes per pixel of the uncompressed schema formats; 0 for block formats.
    static uint32_t BytesPerPixel(uint32_t format)
    {
        switch (format)
        {
        case TextureImage::TEXTURE_FORMAT_LUMINANCE: return 1;
        case TextureImage::TEXTURE_FORMAT_RGB: return 3;
        case TextureImage::TEXTURE_FORMAT_RGBA: return 4;
        default: return 0;
        }
    }

    TextureImageResult CheckTextureImage(const TextureImage::Image& image, uint32_t type, uint32_t max_texture_size)
    {
        if (type != TextureImage::TYPE_2D && type != TextureImage::TYPE_CUBEMAP)
        {
            wyLogError("Texture image refused: unknown texture type %u", type);
            return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
        }
        const uint32_t format = (uint32_t)image.m_Format;
        if (!wyWBX::IsKnownValue(image.m_Format))
        {
            wyLogError("Texture image refused: unknown format %u", format);
            return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
        }
        if (image.m_Width > 0xFFFF || image.m_Height > 0xFFFF || image.m_OriginalWidth > 0xFFFF || image.m_OriginalHeight > 0xFFFF)
        {
            wyLogError("Texture image refused: size %ux%u (original %ux%u) does not fit in 16 bits", image.m_Width, image.m_Height,
                       image.m_OriginalWidth, image.m_OriginalHeight);
            return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
        }
        if (image.m_Width > max_texture_size || image.m_Height > max_texture_size)
        {
            wyLogError("Texture image refused: size %ux%u exceeds the device maximum %u", image.m_Width, image.m_Height, max_texture_size);
            return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
        }
        const uint32_t compression = (uint32_t)image.m_CompressionType;
        if (!wyWBX::IsKnownValue(image.m_CompressionType))
        {
            wyLogError("Texture image refused: unknown compression type %u", compression);
            return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
        }
        // A WebP image names the stored size of every level (0: stored as
        // uploaded); other images may leave the list out.
        bool webp = compression != TextureImage::COMPRESSION_TYPE_DEFAULT;
        uint32_t levels = image.m_MipMapOffset.m_ArrayCount;
        uint32_t compressed_count = image.m_MipMapSizeCompressed.m_ArrayCount;
        if (image.m_MipMapSize.m_ArrayCount != levels || ((webp || compressed_count != 0) && compressed_count != levels))
        {
            wyLogError("Texture image refused: %u level offsets, %u level sizes and %u compressed sizes disagree", levels,
                       image.m_MipMapSize.m_ArrayCount, compressed_count);
            return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
        }

        // The texture resource decodes a level stored WebP-compressed when the
        // type says so and its compressed size is not 0; it reads the level's
        // stored bytes from data either way. A cube map's level stores its six
        // faces one after another, each of the level's sizes.
        uint64_t faces = type == TextureImage::TYPE_CUBEMAP ? 6 : 1;
        uint64_t data_size = image.m_Data.m_ArrayCount;
        uint32_t bpp = BytesPerPixel(format);
        uint64_t width = image.m_Width, height = image.m_Height;
        for (uint32_t i = 0; i < levels; ++i)
        {
            uint64_t size = image.m_MipMapSize[i];
            bool stored_compressed = webp && image.m_MipMapSizeCompressed[i] != 0;
            uint64_t stored = stored_compressed ? image.m_MipMapSizeCompressed[i] : size;
            uint64_t offset = image.m_MipMapOffset[i];
            if (offset + stored * faces > data_size)
            {
                wyLogError("Texture image refused: level %u (offset %llu, %llu bytes x %llu faces) lies outside its %llu bytes of data", i,
                           (unsigned long long)offset, (unsigned long long)stored, (unsigned long long)faces, (unsigned long long)data_size);
                return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
            }
            if (bpp != 0 && size < width * height * bpp)
            {
                wyLogError("Texture image refused: level %u holds %llu bytes, %llux%u at %u bytes per pixel needs %llu", i,
                           (unsigned long long)size, (unsigned long long)width, (uint32_t)height, bpp,
                           (unsigned long long)(width * height * bpp));
                return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
            }
            // The decoder writes rows of 3 or 4 bytes a pixel into a buffer
            // of the level's size: more than 4 bytes a pixel is no image.
            if (stored_compressed && size > width * height * 4)
            {
                wyLogError("Texture image refused: WebP level %u decodes to %llu bytes, more than %llux%u at 4 bytes per pixel", i,
                           (unsigned long long)size, (unsigned long long)width, (uint32_t)height);
                return TEXTURE_IMAGE_RESULT_FORMAT_ERROR;
            }
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
        return TEXTURE_IMAGE_RESULT_OK;
    }
}
