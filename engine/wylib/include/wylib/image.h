// wyImage: decodes an image file held in memory into a plain pixel buffer;
// wyWebP: decodes WebP data into a caller's buffer.
//
// wyImage::Load takes PNG and the other formats of stb_image, and JFIF JPEG,
// giving one of three layouts: RGB, RGBA (optionally with premultiplied
// alpha) or luminance. Grey-and-alpha images lose their alpha. It does not
// resize, convert colour spaces or decode animation frames beyond the first.
// Rows run from the top of the image down, each right after the previous one.
// Failures are logged in domain "WYLIB" and reported by result code. No
// shared state: any thread. Limits: data shorter than 2^31 bytes; images up to
// the decoder's own dimension limits.
#ifndef WY_IMAGE_H
#define WY_IMAGE_H

#include "wylib/shared_types.h"

namespace wyImage
{
    enum Type
    {
        TYPE_RGB = 0,       // 3 bytes per pixel
        TYPE_RGBA = 1,      // 4 bytes per pixel
        TYPE_LUMINANCE = 2, // 1 byte per pixel
    };

    struct Image
    {
        Image() : m_Width(0), m_Height(0), m_Type(TYPE_RGB), m_Buffer(0) {}
        uint32 m_Width;  // pixels
        uint32 m_Height; // pixels
        Type m_Type;
        void* m_Buffer;  // malloc'ed pixels, owned; released with Free
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_IMAGE_ERROR = -2,
    };

    // Decodes size bytes of data into image, premultiplying RGBA results when
    // premultiply is set; image is filled on RESULT_OK only. Undecodable data
    // logs an ERROR and gives RESULT_IMAGE_ERROR.
    Result Load(const void* data, uint32 size, bool premultiply, Image* image);

    // Frees the buffer and clears the record.
    void Free(Image* image);

    // 3, 4 or 1 for the three types; 0 for any other value.
    uint32 BytesPerPixel(Type type);

    // Premultiplies width*height 4-byte pixels in place: each colour c
    // becomes (c * a + 255) >> 8, alpha stays.
    void Premultiply(uint8* rgba, int width, int height);
}

namespace wyWebP
{
    // Decodes WebP data into out at 3 bytes per pixel, out_stride bytes from
    // one row to the next, writing at most out_size bytes. 0 when out was
    // filled, -1 otherwise (bad data, or out too small for the image).
    int DecodeRGB(const void* data, uint32 data_size, void* out, uint32 out_size, uint32 out_stride);
    // As DecodeRGB at 4 bytes per pixel (alpha not premultiplied).
    int DecodeRGBA(const void* data, uint32 data_size, void* out, uint32 out_size, uint32 out_stride);
}

#endif
