// Internals of image loading shared with its tests and fuzz target.
#ifndef WY_IMAGE_PRIVATE_H
#define WY_IMAGE_PRIVATE_H

#include "wylib/shared_types.h"

namespace wyImagePrivate
{
    // Largest width or height decoded. No texture is larger; it also bounds
    // what a forged header makes the decoder allocate.
    const uint32 MAX_DIMENSION = 16384;

    // Every check below in the order Load makes them: the first failure
    // reason, else null. Only data that passes may reach stb_image, even for
    // its header (stbi_info).
    const char* CheckBeforeDecoding(const uint8* data, uint32 size);

    // The failure reason when data is a JPEG that the packaged stb_image
    // would mishandle (a Huffman table of more than 256 codes, a scan
    // through a Huffman or quantisation table never defined), else null.
    const char* CheckJpegTables(const uint8* data, uint32 size);
    // The reason a binary PNM's header must not reach the decoder (a number
    // past what it accepts, fewer pixels than stated), or 0 (also for data
    // that is no P5 or P6 file).
    const char* CheckPnmHeader(const uint8* data, uint32 size);
    // The reason a PNG's chunk list runs past the data, or 0 (also for data
    // that is no PNG).
    const char* CheckPngChunks(const uint8* data, uint32 size);

    // Largest decoded size, in bytes, per byte of image file. Deflate
    // expands at most 1032 to 1, and a baseline JPEG spends at least about
    // 2 bits on a flat 8x8 block, so no real PNG or JPEG comes near; a
    // header claiming far more pixels than its data could hold does.
    const uint32 MAX_DECODED_RATIO = 2048;
    // The reason data must not be decoded for its size (decoded size past
    // MAX_DECODED_RATIO times the data's; an uncompressed BMP or TGA shorter
    // than the pixel data its header states), else 0.
    const char* CheckDecodedSize(const uint8* data, uint32 size);
    // Pixel bytes an uncompressed BMP or TGA header states for an image
    // of that size; 0 for other (or compressed) data.
    uint64 UncompressedPixelBytes(const uint8* data, uint32 size, uint32 width, uint32 height);
}

#endif
