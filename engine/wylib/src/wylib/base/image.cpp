#include <limits.h>
#include <stdlib.h>
#include <string.h>

// stb_image's code lives in stb_image_impl.cpp.
#include <stb/stb_image.h>

#include <webp/decode.h>

#include "wylib/image.h"
#include "wylib/byte_order.h"
#include "wylib/base/image_private.h"
#include "wylib/log.h"
#include "wylib/wyassert.h"

namespace wyImagePrivate
{
    namespace
    {
        // The decoder reads bytes past the end as 0; so does the walk below.
        uint32 At(const uint8* d, uint32 size, uint32 i)
        {
            return i < size ? d[i] : 0;
        }
    }

    // The packaged stb_image (2.27) writes past its Huffman tables when a
    // JPEG table declares more than 256 codes, and decodes a scan through a
    // Huffman or quantisation table that was never defined from memory it
    // never wrote. Find these before the decoder does: walk the marker
    // segments the way it does (skip a segment by its length, scan
    // entropy-coded data byte by byte for the next marker), read each DHT
    // and DQT segment's tables as it would, note the frame's components and
    // check the tables each scan uses.
    const char* CheckJpegTables(const uint8* d, uint32 size)
    {
        uint32 i = 0;
        while (i < size && d[i] == 0xFF)
            ++i;
        if (i == 0 || i >= size || d[i] != 0xD8)
            return 0; // not a JPEG to the decoder
        ++i;
        bool defined[2][4] = {{false, false, false, false}, {false, false, false, false}}; // [DC, AC][id]
        bool quantisation[4] = {false, false, false, false};
        // The frame's components: id and quantisation table.
        uint32 frame_components = 0;
        uint32 component_id[4] = {0, 0, 0, 0};
        uint32 component_table[4] = {0, 0, 0, 0};
        bool progressive = false;
        while (i + 1 < size)
        {
            if (d[i] != 0xFF || d[i + 1] == 0xFF)
            {
                ++i;
                continue;
            }
            const uint32 marker = d[i + 1];
            i += 2;
            if (marker == 0xD9)
                return 0;
            if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
                continue;
            const uint32 length = (At(d, size, i) << 8) | At(d, size, i + 1);
            if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            {
                progressive = marker == 0xC2;
                // Length, precision, height, width, count, then per
                // component: id, sampling, quantisation table.
                const uint32 count = At(d, size, i + 7);
                if (count != 1 && count != 3 && count != 4)
                    return 0; // the decoder refuses the frame
                for (uint32 c = 0; c < count; ++c)
                {
                    component_id[c] = At(d, size, i + 8 + c * 3);
                    component_table[c] = At(d, size, i + 10 + c * 3);
                    if (component_table[c] > 3)
                        return 0;
                }
                frame_components = count;
            }
            if (marker == 0xDA)
            {
                // Components: id, then DC table << 4 | AC table.
                const uint32 components = At(d, size, i + 2);
                const uint32 spectral_start = At(d, size, i + 3 + components * 2);
                const uint32 approx_high = At(d, size, i + 5 + components * 2) >> 4;
                const bool uses_dc = !progressive || (spectral_start == 0 && approx_high == 0);
                const bool uses_ac = !progressive || spectral_start != 0;
                for (uint32 c = 0; c < components; ++c)
                {
                    const uint32 tables = At(d, size, i + 4 + c * 2);
                    if ((tables >> 4) > 3 || (tables & 15) > 3)
                        return 0; // the decoder refuses the scan
                    if ((uses_dc && !defined[0][tables >> 4]) || (uses_ac && !defined[1][tables & 15]))
                        return "undefined huffman table";
                    // A baseline scan dequantises its own components as it
                    // decodes them.
                    const uint32 id = At(d, size, i + 3 + c * 2);
                    uint32 k = 0;
                    while (k < frame_components && component_id[k] != id)
                        ++k;
                    if (k == frame_components)
                        return 0; // the decoder refuses the scan
                    if (!progressive && !quantisation[component_table[k]])
                        return "undefined quantization table";
                }
                // A progressive image is dequantised whole at its end, every
                // component of the frame: the tables must be there by then,
                // and encoders put them before the first scan.
                for (uint32 k = 0; progressive && k < frame_components; ++k)
                {
                    if (!quantisation[component_table[k]])
                        return "undefined quantization table";
                }
            }
            if (marker == 0xDB)
            {
                // Tables of 64 entries, of one byte or (precision 1) two.
                int remaining = (int)length - 2;
                uint32 p = i + 2;
                while (remaining > 0)
                {
                    const uint32 q = At(d, size, p++);
                    if ((q >> 4) > 1 || (q & 15) > 3)
                        return 0; // the decoder stops here
                    quantisation[q & 15] = true;
                    const uint32 entries = (q >> 4) ? 128 : 64;
                    p += entries;
                    remaining -= (int)entries + 1;
                }
                i = p;
                continue;
            }
            if (marker != 0xC4)
            {
                i += length;
                continue;
            }
            int remaining = (int)length - 2;
            uint32 p = i + 2;
            while (remaining > 0)
            {
                const uint32 q = At(d, size, p++);
                if ((q >> 4) > 1 || (q & 15) > 3)
                    return 0; // the decoder stops here
                int codes = 0;
                for (int k = 0; k < 16; ++k)
                    codes += (int)At(d, size, p++);
                if (codes > 256)
                    return "bad DHT header";
                defined[q >> 4][q & 15] = true;
                p += (uint32)codes;
                remaining -= 17 + codes;
            }
            i = p;
        }
        return 0;
    }
}

namespace wyImagePrivate
{
    // The decoder grows its compressed-data buffer by each chunk's declared
    // length before it reads the chunk, so a forged length of 2 GiB in a
    // few bytes of PNG makes it allocate 2 GiB. Refuse chunks that do not
    // fit the data first.
    const char* CheckPngChunks(const uint8* d, uint32 size)
    {
        static const uint8 SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        if (size < 8 || memcmp(d, SIGNATURE, 8) != 0)
            return 0;
        uint64 i = 8;
        while (i + 8 <= size)
        {
            uint64 length = wyByteOrder::ReadU32BE(d + i);
            bool end = memcmp(d + i + 4, "IEND", 4) == 0;
            if (i + 12 + length > size)
                return "corrupt PNG chunk length";
            if (end)
                return 0;
            i += 12 + length;
        }
        return 0;
    }
}

namespace wyImagePrivate
{
    namespace
    {
        // stb_image's memory reader: a byte, or 0 past the end.
        struct PnmReader
        {
            const uint8* m_Data;
            uint32 m_Size;
            uint32 m_Pos;
            bool AtEof() const { return m_Pos >= m_Size; }
            char Get() { return m_Pos < m_Size ? (char)m_Data[m_Pos++] : 0; }
        };

        bool PnmSpace(char c)
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        }

        void PnmSkipSpace(PnmReader* r, char* c)
        {
            for (;;)
            {
                while (!r->AtEof() && PnmSpace(*c))
                    *c = r->Get();
                if (r->AtEof() || *c != '#')
                    break;
                while (!r->AtEof() && *c != '\n' && *c != '\r')
                    *c = r->Get();
            }
        }

        // False when the number passes limit: the decoder would go on
        // multiplying it by ten in an int.
        bool PnmInteger(PnmReader* r, char* c, uint32 limit, uint32* value)
        {
            *value = 0;
            while (!r->AtEof() && *c >= '0' && *c <= '9')
            {
                *value = *value * 10 + (uint32)(*c - '0');
                if (*value > limit)
                    return false;
                *c = r->Get();
            }
            return true;
        }
    }

    // The packaged stb_image reads a binary PNM's (P5, P6) width, height and
    // largest value into an int with no bound, which overflows on ten
    // digits, and leaves pixels it cannot read unwritten. Read the header as
    // it does, bound each number by what it accepts, and check that the
    // pixels it states follow.
    const char* CheckPnmHeader(const uint8* d, uint32 size)
    {
        if (size < 2 || d[0] != 'P' || (d[1] != '5' && d[1] != '6'))
            return 0;
        PnmReader r = {d, size, 2};
        const uint32 components = d[1] == '6' ? 3 : 1;
        uint32 width = 0;
        uint32 height = 0;
        uint32 max_value = 0;
        char c = r.Get();
        PnmSkipSpace(&r, &c);
        if (!PnmInteger(&r, &c, MAX_DIMENSION, &width))
            return "PNM width too large";
        PnmSkipSpace(&r, &c);
        if (!PnmInteger(&r, &c, MAX_DIMENSION, &height))
            return "PNM height too large";
        PnmSkipSpace(&r, &c);
        if (!PnmInteger(&r, &c, 65535, &max_value))
            return "PNM max value > 65535";
        // The byte after the largest value is read; the pixels follow it.
        const uint64 pixels = (uint64)width * height * components * (max_value > 255 ? 2 : 1);
        if (pixels > size - r.m_Pos)
            return "image data shorter than its header states";
        return 0;
    }
}

namespace wyImagePrivate
{
    namespace
    {
    }

    // Pixel bytes the header of an uncompressed BMP or TGA file says follow
    // it (0: not such a file, or compressed; PNM has its own check). Their decoders read
    // missing pixels as zeros, so a few bytes of header would otherwise
    // decode to up to 16384 x 16384 pixels of nothing.
    uint64 UncompressedPixelBytes(const uint8* d, uint32 size, uint32 width, uint32 height)
    {
        if (size >= 30 && d[0] == 'B' && d[1] == 'M')
        {
            const uint32 header = wyByteOrder::ReadU32LE(d + 14);
            const uint32 bits = header == 12 ? wyByteOrder::ReadU16LE(d + 24) : wyByteOrder::ReadU16LE(d + 28);
            const uint32 compression = header == 12 || size < 34 ? 0 : wyByteOrder::ReadU32LE(d + 30);
            if (compression != 0 && compression != 3) // BI_RGB, BI_BITFIELDS
                return 0;
            const uint64 row = ((uint64)width * bits + 31) / 32 * 4;
            return row * height;
        }
        // TGA has no signature: only its header's image type tells it.
        if (size >= 18 && d[1] <= 1 && (d[2] == 1 || d[2] == 2 || d[2] == 3))
        {
            const uint32 bits = d[16];
            return (uint64)width * height * ((bits + 7) / 8);
        }
        return 0;
    }

    const char* CheckDecodedSize(const uint8* d, uint32 size)
    {
        int width = 0;
        int height = 0;
        int components = 0;
        if (size == 0 || !stbi_info_from_memory(d, (int)size, &width, &height, &components) || width <= 0 ||
            height <= 0)
            return 0; // the decoder gives its own reason
        const uint64 decoded = (uint64)width * (uint64)height * (uint64)(components > 0 ? components : 1);
        if (decoded > (uint64)MAX_DECODED_RATIO * size)
            return "image larger than its data can hold";
        if (UncompressedPixelBytes(d, size, (uint32)width, (uint32)height) > size)
            return "image data shorter than its header states";
        return 0;
    }
}

namespace wyImagePrivate
{
    const char* CheckBeforeDecoding(const uint8* d, uint32 size)
    {
        // The size check asks the decoder for the header, so the header
        // checks come first.
        const char* reason = CheckJpegTables(d, size);
        if (!reason)
            reason = CheckPngChunks(d, size);
        if (!reason)
            reason = CheckPnmHeader(d, size);
        if (!reason)
            reason = CheckDecodedSize(d, size);
        return reason;
    }
}

namespace wyImage
{
    namespace
    {
        // JFIF files are decoded to three components whatever they hold, so
        // a grey JPEG comes out as RGB.
        bool IsJfif(const uint8* d, uint32 size)
        {
            return size >= 11 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF && d[3] == 0xE0 &&
                   d[6] == 'J' && d[7] == 'F' && d[8] == 'I' && d[9] == 'F' && d[10] == 0;
        }
    }

    Result Load(const void* data, uint32 size, bool premultiply, Image* image)
    {
        WY_ASSERT(image != 0);
        WY_ASSERT(data != 0 || size == 0);
        if (size > (uint32)INT_MAX)
        {
            wyLogError("Failed to load image: '%s'", "data too large");
            return RESULT_IMAGE_ERROR;
        }

        const uint8* bytes = (const uint8*)data;
        if (const char* reason = wyImagePrivate::CheckBeforeDecoding(bytes, size))
        {
            wyLogError("Failed to load image: '%s'", reason);
            return RESULT_IMAGE_ERROR;
        }
        const bool jfif = IsJfif(bytes, size);
        int width = 0;
        int height = 0;
        int components = 0;
        uint8* pixels = stbi_load_from_memory(bytes, (int)size, &width, &height, &components, jfif ? 3 : 0);
        if (pixels == 0)
        {
            wyLogError("Failed to load image: '%s'", stbi_failure_reason());
            return RESULT_IMAGE_ERROR;
        }
        if (jfif)
            components = 3;

        Type type;
        switch (components)
        {
        case 1:
            type = TYPE_LUMINANCE;
            break;
        case 2:
        {
            // Keep the grey bytes, drop the alpha.
            const size_t count = (size_t)width * (size_t)height;
            uint8* grey = (uint8*)malloc(count);
            if (grey == 0)
            {
                wyLogError("Failed to load image: '%s'", "out of memory");
                stbi_image_free(pixels);
                return RESULT_IMAGE_ERROR;
            }
            for (size_t i = 0; i < count; ++i)
                grey[i] = pixels[i * 2];
            stbi_image_free(pixels);
            pixels = grey;
            type = TYPE_LUMINANCE;
            break;
        }
        case 3:
            type = TYPE_RGB;
            break;
        case 4:
            type = TYPE_RGBA;
            if (premultiply)
                Premultiply(pixels, width, height);
            break;
        default:
            wyLogError("Unexpected number of components in image (%d)", components);
            stbi_image_free(pixels);
            return RESULT_IMAGE_ERROR;
        }

        // stb_image allocates with malloc, so every buffer here goes to free().
        image->m_Width = (uint32)width;
        image->m_Height = (uint32)height;
        image->m_Type = type;
        image->m_Buffer = pixels;
        return RESULT_OK;
    }

    void Free(Image* image)
    {
        WY_ASSERT(image != 0);
        free(image->m_Buffer);
        *image = Image();
    }

    uint32 BytesPerPixel(Type type)
    {
        switch (type)
        {
        case TYPE_RGB: return 3;
        case TYPE_RGBA: return 4;
        case TYPE_LUMINANCE: return 1;
        default: return 0;
        }
    }

    void Premultiply(uint8* rgba, int width, int height)
    {
        WY_ASSERT(width >= 0 && height >= 0);
        WY_ASSERT(rgba != 0 || width == 0 || height == 0);
        const size_t count = (size_t)width * (size_t)height;
        for (size_t i = 0; i < count; ++i)
        {
            uint8* p = rgba + i * 4;
            const uint32 a = p[3];
            p[0] = (uint8)((p[0] * a + 255) >> 8);
            p[1] = (uint8)((p[1] * a + 255) >> 8);
            p[2] = (uint8)((p[2] * a + 255) >> 8);
        }
    }
}

namespace wyWebP
{
    namespace
    {
        typedef uint8_t* (*DecodeInto)(const uint8_t*, size_t, uint8_t*, size_t, int);

        int Decode(DecodeInto decode, const void* data, uint32 data_size, void* out, uint32 out_size, uint32 out_stride)
        {
            WY_ASSERT(out != 0);
            if (data == 0 || out_stride > (uint32)INT_MAX)
                return -1;
            // libwebp refuses a buffer or stride too small for the image.
            uint8_t* filled = decode((const uint8_t*)data, data_size, (uint8_t*)out, out_size, (int)out_stride);
            return filled != 0 ? 0 : -1;
        }
    }

    int DecodeRGB(const void* data, uint32 data_size, void* out, uint32 out_size, uint32 out_stride)
    {
        return Decode(WebPDecodeRGBInto, data, data_size, out, out_size, out_stride);
    }

    int DecodeRGBA(const void* data, uint32 data_size, void* out, uint32 out_size, uint32 out_stride)
    {
        return Decode(WebPDecodeRGBAInto, data, data_size, out, out_size, out_stride);
    }
}
