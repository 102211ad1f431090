// Fuzz target of the texture kind: the bytes are a compiled texture file,
// preloaded, created, recreated and destroyed on the null device. Each
// alternative's data is moved into a block of its exact size, and the device
// reads every byte an upload hands it (as many as OpenGL would), so a level
// the checks let through outside its data is caught as an overread. The
// device maximum is 2048 so that the decoded levels stay bounded; an even
// input length offers every format, an odd one only the plain ones.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <graphics/texture_image.h>
#include <wylib/log.h>

#include "gamesys/resources/res_texture.h"

namespace
{
    wyGraphics::Device g_Device;
    wyGraphics::Context* g_Context = 0;
    volatile uint32_t g_Sum = 0;

    void Touch(const void* bytes, size_t size)
    {
        const uint8_t* p = (const uint8_t*)bytes;
        uint32_t sum = 0;
        for (size_t i = 0; i < size; ++i)
            sum += p[i];
        g_Sum += sum;
    }

    uint32_t BytesPerPixel(uint32_t format)
    {
        switch (format)
        {
        case 0x1909: return 1;
        case 0x1907: return 3;
        case 0x1908: return 4;
        default: return 0;
        }
    }

    void TexImage2D(uint32_t, int32_t, int32_t, int32_t w, int32_t h, int32_t, uint32_t format, uint32_t, const void* pixels)
    {
        if (pixels)
            Touch(pixels, (size_t)w * h * BytesPerPixel(format));
    }

    void CompressedTexImage2D(uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t size, const void* data)
    {
        if (data && size > 0)
            Touch(data, (size_t)size);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    g_Device = *wyGraphics::GetNullDevice();
    g_Device.m_TexImage2D = TexImage2D;
    g_Device.m_CompressedTexImage2D = CompressedTexImage2D;
    wyGraphics::SetDevice(&g_Device);
    wyGraphics::ContextParams params;
    g_Context = wyGraphics::NewContext(params);
    if (!g_Context)
        abort();
    g_Context->m_MaxTextureSize = 2048;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    uint32_t plain = (1u << wyGraphics::TEXTURE_FORMAT_LUMINANCE) | (1u << wyGraphics::TEXTURE_FORMAT_RGB) |
                     (1u << wyGraphics::TEXTURE_FORMAT_RGBA);
    uint32_t compressed = (1u << wyGraphics::TEXTURE_FORMAT_RGB_PVRTC_2BPPV1) | (1u << wyGraphics::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1) |
                          (1u << wyGraphics::TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1) | (1u << wyGraphics::TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1) |
                          (1u << wyGraphics::TEXTURE_FORMAT_RGB_ETC1);
    g_Context->m_TextureFormatSupport = (size % 2 == 0) ? plain | compressed : plain;

    void* preloaded = 0;
    wyResource::ResourcePreloadParams pp;
    memset(&pp, 0, sizeof(pp));
    pp.m_Context = g_Context;
    pp.m_Name = "/fuzz.texturec";
    pp.m_Buffer = data;
    pp.m_BufferSize = (uint32)size;
    pp.m_PreloadData = &preloaded;
    if (wyGameSystem::ResTexturePreload(pp) != wyResource::RESULT_OK)
        return 0;

    // Each alternative's data in its own exact-size block.
    wyGraphics::TextureImage* file = (wyGraphics::TextureImage*)preloaded;
    std::vector<uint8*> blocks;
    for (uint32 i = 0; i < file->m_Alternatives.m_ArrayCount; ++i)
    {
        wyGraphics::TextureImage::Image& image = file->m_Alternatives[i];
        uint32 n = image.m_Data.m_ArrayCount;
        uint8* block = (uint8*)malloc(n ? n : 1);
        if (n)
            memcpy(block, image.m_Data.m_Data, n);
        image.m_Data.m_Data = block;
        blocks.push_back(block);
    }

    wyResource::SResourceDescriptor descriptor;
    memset(&descriptor, 0, sizeof(descriptor));
    wyResource::ResourceCreateParams cp;
    memset(&cp, 0, sizeof(cp));
    cp.m_Context = g_Context;
    cp.m_Name = pp.m_Name;
    cp.m_Buffer = data;
    cp.m_BufferSize = (uint32)size;
    cp.m_PreloadData = preloaded;
    cp.m_Resource = &descriptor;
    wyResource::Result r = wyGameSystem::ResTextureCreate(cp); // frees the message
    for (uint8* block : blocks)
        free(block);
    if (r != wyResource::RESULT_OK)
        return 0;

    wyResource::ResourceRecreateParams rp;
    memset(&rp, 0, sizeof(rp));
    rp.m_Context = g_Context;
    rp.m_Name = pp.m_Name;
    rp.m_Buffer = data;
    rp.m_BufferSize = (uint32)size;
    rp.m_Resource = &descriptor;
    wyGameSystem::ResTextureRecreate(rp);

    wyResource::ResourceDestroyParams dp;
    memset(&dp, 0, sizeof(dp));
    dp.m_Context = g_Context;
    dp.m_Resource = &descriptor;
    wyGameSystem::ResTextureDestroy(dp);
    return 0;
}
