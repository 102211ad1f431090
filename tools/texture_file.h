// The content tools' one way of writing a compiled texture: width x height
// RGBA pixels, rows as the texture stores them (the bottom row first), as
// one level of one 2D image.
#ifndef WY_TOOLS_TEXTURE_FILE_H
#define WY_TOOLS_TEXTURE_FILE_H

#include <stdint.h>
#include <string.h>

#include <graphics/graphics.wbx.h>
#include <wbx/wbx_codec.h>

inline bool SaveRgbaTexture(uint8_t* data, uint32_t width, uint32_t height, const char* path)
{
    uint32_t offset = 0, size = width * height * 4;
    wyGraphics::TextureImage::Image image;
    memset(&image, 0, sizeof(image));
    image.m_Width = width;
    image.m_Height = height;
    image.m_OriginalWidth = width;
    image.m_OriginalHeight = height;
    // Enumerations are stored as their 32-bit values.
    const uint32_t format_rgba = 2, type_2d = 1;
    memcpy(&image.m_Format, &format_rgba, sizeof(format_rgba));
    image.m_MipMapOffset.m_Data = &offset;
    image.m_MipMapOffset.m_ArrayCount = 1;
    image.m_MipMapSize.m_Data = &size;
    image.m_MipMapSize.m_ArrayCount = 1;
    image.m_Data.m_Data = data;
    image.m_Data.m_ArrayCount = size;
    wyGraphics::TextureImage texture;
    memset(&texture, 0, sizeof(texture));
    texture.m_Alternatives.m_Data = &image;
    texture.m_Alternatives.m_ArrayCount = 1;
    memcpy(&texture.m_Type, &type_2d, sizeof(type_2d));
    texture.m_Count = 1;
    return wyWBX::SaveMessageToFile(&texture, wyGraphics::TextureImage::m_WBXDescriptor, path) == wyWBX::RESULT_OK;
}

#endif
