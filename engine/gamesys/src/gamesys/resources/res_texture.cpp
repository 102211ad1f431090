// The texture resource kind: alternative choice, checks, filters, the blank
// image and WebP-stored levels.
#include "gamesys/resources/res_texture.h"

#include <stdlib.h>
#include <string.h>

#include <graphics/graphics.h>
#include <graphics/texture_image.h>
#include <wbx/wbx_codec.h>
#include <wylib/image.h>
#include <wylib/log.h>
#include <wylib/profile.h>

namespace wyGameSystem
{
    typedef wyGraphics::TextureImage TextureImage;

    // Device format of each file format 0..7 (the check refuses the rest).
    static const wyGraphics::TextureFormat DEVICE_FORMATS[] = {
        wyGraphics::TEXTURE_FORMAT_LUMINANCE,
        wyGraphics::TEXTURE_FORMAT_RGB,
        wyGraphics::TEXTURE_FORMAT_RGBA,
        wyGraphics::TEXTURE_FORMAT_RGB_PVRTC_2BPPV1,
        wyGraphics::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1,
        wyGraphics::TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1,
        wyGraphics::TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1,
        wyGraphics::TEXTURE_FORMAT_RGB_ETC1,
    };
    static const uint32 FORMAT_COUNT = sizeof(DEVICE_FORMATS) / sizeof(DEVICE_FORMATS[0]);

    // The blank image: one transparent black pixel per face (a cube map's
    // upload reads six blocks).
    static const uint8 BLANK_PIXELS[4 * 6] = {0};

    // Bit 0 of compression_flags: decoded pixels with alpha 0 carry no colour.
    static const uint64 COMPRESSION_FLAG_ALPHA_CLEAN = 1;

    static uint32 FaceCount(uint32 type)
    {
        return type == TextureImage::TYPE_CUBEMAP ? 6 : 1;
    }

    // A min filter that samples only level 0.
    static wyGraphics::TextureFilter SingleLevelFilter(wyGraphics::TextureFilter filter)
    {
        if (filter == wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST)
            return wyGraphics::TEXTURE_FILTER_NEAREST;
        if (filter == wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST)
            return wyGraphics::TEXTURE_FILTER_LINEAR;
        return filter;
    }

    // Level 0 becomes the blank. Its min filter must not ask for levels the
    // blank lacks: a mipmapped filter over one level leaves the texture
    // incomplete, and it would draw opaque black instead of transparent.
    static void UploadBlank(wyGraphics::Texture* texture, wyGraphics::TextureParams params)
    {
        params.m_Format = wyGraphics::TEXTURE_FORMAT_RGBA;
        params.m_MinFilter = SingleLevelFilter(params.m_MinFilter);
        params.m_Data = BLANK_PIXELS;
        params.m_DataSize = 4;
        params.m_MipMap = 0;
        params.m_Width = 1;
        params.m_Height = 1;
        wyGraphics::SetTexture(texture, params);
    }

    // Zeroes every 4-byte pixel of size bytes whose alpha is 0.
    static void ClearTransparentPixels(uint8* pixels, uint32 size)
    {
        for (uint32 i = 0; i + 4 <= size; i += 4)
        {
            if (pixels[i + 3] == 0)
                memset(pixels + i, 0, 4);
        }
    }

    // Decodes level m (width x height, every face) of a WebP-stored image
    // into buffer; the wyWebP result (0 on success).
    static int DecodeWebPLevel(const TextureImage::Image& image, uint32 m, uint32 faces, uint32 width, uint32 height,
                               uint8* buffer)
    {
        uint32 size = image.m_MipMapSize[m];
        uint32 compressed = image.m_MipMapSizeCompressed[m];
        // No image fits in no bytes (block formats have no size floor).
        if (height == 0 || size == 0)
            return -1;
        // The row stride follows from the level's size: rows of 3 bytes a
        // pixel decode as RGB, anything else as RGBA.
        uint32 stride = size / height;
        bool rgb = stride == 3 * width;
        const uint8* stored = image.m_Data.m_Data + image.m_MipMapOffset[m];
        memset(buffer, 0, (size_t)size * faces);
        for (uint32 face = 0; face < faces; ++face)
        {
            const uint8* src = stored + (size_t)face * compressed;
            uint8* dst = buffer + (size_t)face * size;
            int r = rgb ? wyWebP::DecodeRGB(src, compressed, dst, size, stride)
                        : wyWebP::DecodeRGBA(src, compressed, dst, size, stride);
            if (r != 0)
                return r;
            if (!rgb && (image.m_CompressionFlags & COMPRESSION_FLAG_ALPHA_CLEAN))
                ClearTransparentPixels(dst, size);
        }
        return 0;
    }

    // Makes a new device texture from a decoded file; the file stays the
    // caller's. RESULT_FORMAT_ERROR (nothing made) for a refused file.
    static wyResource::Result BuildTexture(wyGraphics::Context* context, const TextureImage* file,
                                           wyGraphics::Texture** out_texture)
    {
        WY_PROFILE("Texture", "Build");
        // Every alternative is checked before anything reaches the device: a
        // file with one damaged encoding came from no content pipeline. The
        // device limit is applied below (the blank), not by the check.
        uint32 type = (uint32)file->m_Type;
        for (uint32 i = 0; i < file->m_Alternatives.m_ArrayCount; ++i)
        {
            if (wyGraphics::CheckTextureImage(file->m_Alternatives[i], type, 0xFFFFFFFFu) != wyGraphics::TEXTURE_IMAGE_RESULT_OK)
                return wyResource::RESULT_FORMAT_ERROR;
        }

        const TextureImage::Image* image = 0;
        wyGraphics::TextureFormat format = wyGraphics::TEXTURE_FORMAT_RGBA;
        for (uint32 i = 0; i < file->m_Alternatives.m_ArrayCount && !image; ++i)
        {
            uint32 f = (uint32)file->m_Alternatives[i].m_Format;
            if (f < FORMAT_COUNT && wyGraphics::IsTextureFormatSupported(context, DEVICE_FORMATS[f]))
            {
                image = &file->m_Alternatives[i];
                format = DEVICE_FORMATS[f];
            }
        }
        if (!image)
        {
            wyLogWarning("No matching texture format found");
            return wyResource::RESULT_FORMAT_ERROR;
        }

        wyGraphics::TextureParams params;
        params.m_Format = format;
        params.m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST;
        params.m_MagFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
        params.m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        params.m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        wyGraphics::GetDefaultTextureFilters(context, params.m_MinFilter, params.m_MagFilter);

        // The check keeps every size within 16 bits.
        wyGraphics::TextureCreationParams creation;
        creation.m_Type = type == TextureImage::TYPE_CUBEMAP ? wyGraphics::TEXTURE_TYPE_CUBE_MAP : wyGraphics::TEXTURE_TYPE_2D;
        creation.m_Width = (uint16)image->m_Width;
        creation.m_Height = (uint16)image->m_Height;
        creation.m_OriginalWidth = (uint16)image->m_OriginalWidth;
        creation.m_OriginalHeight = (uint16)image->m_OriginalHeight;
        wyGraphics::Texture* texture = wyGraphics::NewTexture(context, creation);
        *out_texture = texture;

        uint32 levels = image->m_MipMapOffset.m_ArrayCount;
        if (levels < 2)
            params.m_MinFilter = SingleLevelFilter(params.m_MinFilter);

        uint32 max_size = wyGraphics::GetMaxTextureSize(context);
        if (image->m_Width > max_size || image->m_Height > max_size)
        {
            wyLogError("Texture size %ux%u exceeds maximum supported texture size (%ux%u). Using blank texture.",
                       image->m_Width, image->m_Height, max_size, max_size);
            UploadBlank(texture, params);
            return wyResource::RESULT_OK;
        }

        bool webp = image->m_CompressionType != TextureImage::COMPRESSION_TYPE_DEFAULT;
        uint32 faces = FaceCount(type);
        uint8* buffer = 0;
        size_t buffer_size = 0;
        uint32 width = image->m_Width, height = image->m_Height;
        for (uint32 m = 0; m < levels; ++m)
        {
            params.m_MipMap = (uint16)m;
            params.m_Width = (uint16)width;
            params.m_Height = (uint16)height;
            params.m_DataSize = image->m_MipMapSize[m];
            if (webp && image->m_MipMapSizeCompressed[m] != 0)
            {
                size_t need = (size_t)image->m_MipMapSize[m] * faces;
                if (need > buffer_size)
                {
                    free(buffer);
                    buffer = (uint8*)malloc(need);
                    WY_ASSERT(buffer);
                    buffer_size = need;
                }
                int r = DecodeWebPLevel(*image, m, faces, width, height, buffer);
                if (r != 0)
                {
                    // The whole texture becomes the blank: levels after a
                    // failed one would not match its 1x1 level 0.
                    wyLogError("Failed to decode WebP encoded image, code(%d). Using blank texture.", r);
                    UploadBlank(texture, params);
                    break;
                }
                params.m_Data = buffer;
            }
            else
            {
                params.m_Data = image->m_Data.m_Data + image->m_MipMapOffset[m];
            }
            wyGraphics::SetTexture(texture, params);
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
        free(buffer);
        return wyResource::RESULT_OK;
    }

    static wyResource::Result DecodeFile(const void* buffer, uint32 size, TextureImage** out_file)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, TextureImage::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        *out_file = (TextureImage*)message;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResTexturePreload(const wyResource::ResourcePreloadParams& params)
    {
        TextureImage* file = 0;
        wyResource::Result r = DecodeFile(params.m_Buffer, params.m_BufferSize, &file);
        if (r == wyResource::RESULT_OK)
            *params.m_PreloadData = file;
        return r;
    }

    wyResource::Result ResTextureCreate(const wyResource::ResourceCreateParams& params)
    {
        wyGraphics::Context* context = (wyGraphics::Context*)params.m_Context;
        WY_ASSERT(context);
        TextureImage* file = (TextureImage*)params.m_PreloadData;
        if (!file)
        {
            wyResource::Result r = DecodeFile(params.m_Buffer, params.m_BufferSize, &file);
            if (r != wyResource::RESULT_OK)
                return r;
        }
        wyGraphics::Texture* texture = 0;
        wyResource::Result r = BuildTexture(context, file, &texture);
        wyWBX::FreeMessage(file);
        if (r == wyResource::RESULT_OK)
            params.m_Resource->m_Resource = texture;
        return r;
    }

    wyResource::Result ResTextureDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyGraphics::DeleteTexture((wyGraphics::Texture*)params.m_Resource->m_Resource);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResTextureRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyGraphics::Context* context = (wyGraphics::Context*)params.m_Context;
        WY_ASSERT(context);
        wyGraphics::Texture* existing = (wyGraphics::Texture*)params.m_Resource->m_Resource;
        TextureImage* file = 0;
        wyResource::Result r = DecodeFile(params.m_Buffer, params.m_BufferSize, &file);
        if (r != wyResource::RESULT_OK)
            return r;
        wyGraphics::Texture* fresh = 0;
        r = BuildTexture(context, file, &fresh);
        wyWBX::FreeMessage(file);
        if (r != wyResource::RESULT_OK)
            return r;
        // The new image is built on its own device object and moved into the
        // existing record, so users keep their pointer while a new size, type
        // or level count replaces the old one whole; the old object goes.
        wyGraphics::Texture old = *existing;
        *existing = *fresh;
        *fresh = old;
        wyGraphics::DeleteTexture(fresh);
        return wyResource::RESULT_OK;
    }
}
