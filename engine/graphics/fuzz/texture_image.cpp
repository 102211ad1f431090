// Fuzz target of compiled textures: the bytes are a texture_image. Every
// alternative that passes the texture image check has each level's stored
// bytes read, the way the texture resource reads them, from an exact-size
// copy of its data, so that a level the check let through outside its data
// is caught as an overread.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <graphics/texture_image.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    void* message = 0;
    if (wyWBX::LoadMessage(data, (uint32)size, wyGraphics::TextureImage::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
        return 0;
    const wyGraphics::TextureImage* texture = (const wyGraphics::TextureImage*)message;
    uint32 sum = 0;
    for (uint32 a = 0; a < texture->m_Alternatives.m_ArrayCount; ++a)
    {
        const wyGraphics::TextureImage::Image& image = texture->m_Alternatives[a];
        uint32 type = (uint32)texture->m_Type;
        if (wyGraphics::CheckTextureImage(image, type, 4096) != wyGraphics::TEXTURE_IMAGE_RESULT_OK)
            continue;
        uint32 faces = type == wyGraphics::TextureImage::TYPE_CUBEMAP ? 6 : 1;
        uint32 data_size = image.m_Data.m_ArrayCount;
        uint8* copy = (uint8*)malloc(data_size ? data_size : 1);
        memcpy(copy, image.m_Data.m_Data, data_size);
        bool webp = image.m_CompressionType != wyGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT &&
                    image.m_MipMapSizeCompressed.m_ArrayCount != 0;
        for (uint32 i = 0; i < image.m_MipMapOffset.m_ArrayCount; ++i)
        {
            uint32 stored = image.m_MipMapSize[i];
            if (webp && image.m_MipMapSizeCompressed[i] != 0)
                stored = image.m_MipMapSizeCompressed[i];
            const uint8* level = copy + image.m_MipMapOffset[i];
            for (uint64_t b = 0; b < (uint64_t)stored * faces; ++b)
                sum += level[b];
        }
        free(copy);
    }
    wyWBX::FreeMessage(message);
    return (int)(sum & 0);
}
