// Internals of image loading shared with its tests and fuzz target.
#ifndef WY_IMAGE_PRIVATE_H
#define WY_IMAGE_PRIVATE_H

#include "wylib/shared_types.h"

namespace wyImagePrivate
{
    // The failure reason when data is a JPEG that the packaged stb_image
    // would mishandle (a Huffman table of more than 256 codes, a scan
    // through a table never defined), else null. Such data must not reach it.
    const char* CheckJpegHuffmanTables(const uint8* data, uint32 size);
    // The reason a PNG's chunk list runs past the data, or 0 (also for data
    // that is no PNG).
    const char* CheckPngChunks(const uint8* data, uint32 size);
}

#endif
