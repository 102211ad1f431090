/*
 * Wraps LZ4 block compression and decompression so that callers get a Result code, and repeats
 * three of the calls with C linkage as plain forwards. Sizes arrive as uint32 but the library
 * takes int, so each is checked before its cast. Both decompressors use the bounds-checked decoder
 * and differ in what they accept: one reports the size produced, the other demands an exact size.
 */
#include <limits.h>
#include <lz4.h>
#include <lz4hc.h>
#include "wylib/lz4.h"

namespace wyLZ4
{
    Result DecompressBuffer(const void* in, uint32 in_size, void* out, uint32 max_out_size, int* out_size)
    {
        if (max_out_size > MAX_OUTPUT_SIZE)
        {
            *out_size = -1;
            return RESULT_OUTPUT_SIZE_TOO_LARGE;
        }
        // The decoder takes int sizes; a larger input cannot be a valid block
        // for an output of at most 1 GiB.
        if (in_size > (uint32)INT_MAX)
        {
            *out_size = -1;
            return RESULT_DECOMPRESSION_FAILED;
        }
        // The result is the byte count written, or negative for a malformed block or one that
        // needs more than max_out_size; out_size receives it either way.
        int r = LZ4_decompress_safe((const char*)in, (char*)out, (int)in_size, (int)max_out_size);
        *out_size = r;
        return r < 0 ? RESULT_DECOMPRESSION_FAILED : RESULT_OK;
    }

    Result DecompressBufferFast(const void* in, uint32 in_size, void* out, uint32 out_size)
    {
        if (out_size > MAX_OUTPUT_SIZE)
            return RESULT_OUTPUT_SIZE_TOO_LARGE;
        if (in_size > (uint32)INT_MAX)
            return RESULT_DECOMPRESSION_FAILED;
        // Archive entries come from files: the bounds-checked decoder reads no
        // byte past in_size, and a block that does not fill out_size exactly
        // is damaged.
        int r = LZ4_decompress_safe((const char*)in, (char*)out, (int)in_size, (int)out_size);
        return r == (int)out_size ? RESULT_OK : RESULT_DECOMPRESSION_FAILED;
    }

    Result CompressBuffer(const void* in, uint32 in_size, void* out, int* out_size)
    {
        // A bound of 0 marks an input too large for LZ4 and skips the compressor. Otherwise the
        // bound is passed as the capacity of out, so the caller must provide that much: 1000 input
        // bytes need 1000 + 3 + 16 = 1019.
        int bound = in_size > (uint32)INT_MAX ? 0 : LZ4_compressBound((int)in_size);
        int r = bound ? LZ4_compress_HC((const char*)in, (char*)out, (int)in_size, bound, 9) : 0;
        *out_size = r;
        return r == 0 ? RESULT_COMPRESSION_FAILED : RESULT_OK;
    }

    Result MaxCompressedSize(int in_size, int* max_size)
    {
        // Negative sizes also give 0, since the library compares the size as unsigned.
        int bound = LZ4_compressBound(in_size);
        *max_size = bound;
        return bound == 0 ? RESULT_INVALID_SIZE : RESULT_OK;
    }
}

extern "C"
{
    wyLZ4::Result LZ4DecompressBuffer(const void* in, uint32 in_size, void* out, uint32 max_out_size, int* out_size)
    {
        return wyLZ4::DecompressBuffer(in, in_size, out, max_out_size, out_size);
    }

    wyLZ4::Result LZ4CompressBuffer(const void* in, uint32 in_size, void* out, int* out_size)
    {
        return wyLZ4::CompressBuffer(in, in_size, out, out_size);
    }

    wyLZ4::Result LZ4MaxCompressedSize(int in_size, int* max_size)
    {
        return wyLZ4::MaxCompressedSize(in_size, max_size);
    }
}
