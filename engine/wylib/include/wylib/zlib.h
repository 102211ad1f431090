// wyZlib: inflating and deflating whole buffers over zlib, output handed to a
// writer callback in pieces.
//
// Inflating recognises the zlib and the gzip wrapper from the data (32 KB
// window). Output arrives in pieces of at most PIECE_SIZE bytes from a buffer
// on the caller's stack; a writer that returns false stops the call. Damaged
// or cut input gives RESULT_DATA_ERROR after the writer has received what
// could be decoded. Nothing is logged. Any thread; no state.
#ifndef WY_ZLIB_H
#define WY_ZLIB_H

#include "wylib/shared_types.h"

namespace wyZlib
{
    // zlib's own return codes, plus RESULT_UNKNOWN for anything else.
    enum Result
    {
        RESULT_OK = 0,
        RESULT_STREAM_END = 1,
        RESULT_NEED_DICT = 2,
        RESULT_ERRNO = -1,
        RESULT_STREAM_ERROR = -2,
        RESULT_DATA_ERROR = -3,
        RESULT_MEM_ERROR = -4,
        RESULT_BUF_ERROR = -5,
        RESULT_VERSION_ERROR = -6,
        RESULT_UNKNOWN = -1000,
    };

    // Size of the output pieces handed to a writer, in bytes.
    const uint32 PIECE_SIZE = 16384;

    // Receives one piece of output (possibly empty); false stops the operation.
    typedef bool (*Writer)(void* context, const void* data, uint32 size);

    // Inflates one zlib or gzip stream; RESULT_OK once the stream ended,
    // RESULT_DATA_ERROR for damaged or cut input, RESULT_ERRNO when the writer refused.
    Result InflateBuffer(const void* in, uint32 in_size, void* context, Writer writer);
    // Deflates into one zlib stream at level (0..9, -1 zlib's default);
    // RESULT_ERRNO when the writer refused, zlib's code for a bad level.
    Result DeflateBuffer(const void* in, uint32 in_size, int level, void* context, Writer writer);
}

#endif
