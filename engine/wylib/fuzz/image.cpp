// Fuzzes image loading (stb_image and JFIF paths) and the WebP decoder.
#include <stdint.h>
#include <stdlib.h>
#include <stb/stb_image.h>
#include <webp/decode.h>
#include <wylib/image.h>
#include <wylib/base/image_private.h>
#include <wylib/log.h>

namespace
{
    // Larger images are legal but only cost the fuzzer memory and time.
    const uint64_t MAX_PIXELS = 1u << 22;

    void Check(bool ok)
    {
        if (!ok)
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int w = 0, h = 0, comp = 0;
    // The probe is the same decoder: keep from it what Load keeps from it.
    const bool refused = wyImagePrivate::CheckBeforeDecoding(data, (uint32)size) != 0;
    if (refused || !stbi_info_from_memory(data, (int)size, &w, &h, &comp) || (uint64_t)w * (uint64_t)h <= MAX_PIXELS)
    {
        wyImage::Image image;
        if (wyImage::Load(data, (uint32)size, size > 0 && (data[size - 1] & 1), &image) == wyImage::RESULT_OK)
        {
            const size_t bytes = (size_t)image.m_Width * image.m_Height * wyImage::BytesPerPixel(image.m_Type);
            Check(bytes == 0 || image.m_Buffer != 0);
            // Touch the last byte so a short buffer shows.
            if (bytes > 0)
            {
                volatile uint8_t last = ((uint8_t*)image.m_Buffer)[bytes - 1];
                (void)last;
            }
        }
        else
        {
            Check(image.m_Buffer == 0);
        }
        wyImage::Free(&image);
    }

    if (WebPGetInfo(data, size, &w, &h) && (uint64_t)w * (uint64_t)h <= MAX_PIXELS)
    {
        const uint32 stride = (uint32)w * 4;
        uint8_t* out = (uint8_t*)malloc((size_t)stride * h);
        if (out)
        {
            wyWebP::DecodeRGBA(data, (uint32)size, out, stride * (uint32)h, stride);
            wyWebP::DecodeRGB(data, (uint32)size, out, stride * (uint32)h, (uint32)w * 3);
            // One byte short must be refused, never overrun.
            Check(wyWebP::DecodeRGBA(data, (uint32)size, out, stride * (uint32)h - 1, stride) == -1);
            free(out);
        }
    }
    return 0;
}
