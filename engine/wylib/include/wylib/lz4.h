// wyLZ4: LZ4 block compression over liblz4, with the core library's result
// convention.
//
// Block format only (no frame header): callers store the decompressed size
// themselves. Decompression always runs the bounds-checked decoder over
// exactly the given input, so damaged input gives a result code, never an
// overread. Compression is the high-compression mode at level 9. Nothing is
// logged. Any thread; no state. Output sizes are limited to 1 GiB.
#ifndef WY_LZ4_H
#define WY_LZ4_H

#include "wylib/shared_types.h"

namespace wyLZ4
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_COMPRESSION_FAILED = 1,
        RESULT_DECOMPRESSION_FAILED = 2,
        RESULT_INVALID_SIZE = 3,
        RESULT_OUTPUT_SIZE_TOO_LARGE = 4,
    };

    // Largest output size the decompressors accept (1 GiB).
    const uint32 MAX_OUTPUT_SIZE = 0x40000000;

    // Decodes in_size bytes into at most max_out_size bytes; *out_size gets the
    // decoded size (-1 when max_out_size is above 1 GiB, input then unread).
    Result DecompressBuffer(const void* in, uint32 in_size, void* out, uint32 max_out_size, int* out_size);
    // Decodes in_size bytes that must decode to exactly out_size bytes;
    // anything else (short, long or damaged input) fails.
    Result DecompressBufferFast(const void* in, uint32 in_size, void* out, uint32 out_size);
    // Compresses at level 9 into out, which holds MaxCompressedSize(in_size)
    // bytes; *out_size gets the compressed size.
    Result CompressBuffer(const void* in, uint32 in_size, void* out, int* out_size);
    // *max_size gets the worst-case compressed size of in_size bytes;
    // RESULT_INVALID_SIZE for a size LZ4 cannot take.
    Result MaxCompressedSize(int in_size, int* max_size);
}

// The same functions under plain names, for callers that bind by name.
extern "C"
{
    // As wyLZ4::DecompressBuffer.
    wyLZ4::Result LZ4DecompressBuffer(const void* in, uint32 in_size, void* out, uint32 max_out_size, int* out_size);
    // As wyLZ4::CompressBuffer.
    wyLZ4::Result LZ4CompressBuffer(const void* in, uint32 in_size, void* out, int* out_size);
    // As wyLZ4::MaxCompressedSize.
    wyLZ4::Result LZ4MaxCompressedSize(int in_size, int* max_size);
}

#endif
