/*
 * Compresses and expands whole memory buffers with zlib, passing the output to a writer callback
 * in pieces of at most PIECE_SIZE bytes. Both directions reuse one stack buffer for each piece, so
 * the writer must be done with the bytes when it returns. A writer that returns false stops the
 * work with RESULT_ERRNO.
 */
#include <string.h>
#include <zlib.h>
#include "wylib/zlib.h"
#include "wylib/wyassert.h"

namespace wyZlib
{
    // 15 window bits plus 32: detect the zlib or gzip wrapper from the data.
    static const int INFLATE_WINDOW_BITS = 47;

    static Result InitResult(int ret)
    {
        return (ret >= Z_VERSION_ERROR && ret <= Z_NEED_DICT) ? (Result)ret : RESULT_UNKNOWN;
    }

    Result InflateBuffer(const void* in, uint32 in_size, void* context, Writer writer)
    {
        z_stream stream;
        // Zeroed allocator fields make zlib use its own default allocator.
        memset(&stream, 0, sizeof(stream));
        int ret = inflateInit2(&stream, INFLATE_WINDOW_BITS);
        if (ret != Z_OK)
            return InitResult(ret);

        uint8 piece[PIECE_SIZE];
        stream.next_in = (Bytef*)in;
        stream.avail_in = in_size;
        Result result;
        for (;;)
        {
            stream.next_out = piece;
            stream.avail_out = PIECE_SIZE;
            ret = inflate(&stream, Z_NO_FLUSH);
            WY_ASSERT(ret != Z_STREAM_ERROR);
            if (ret < 0 || ret == Z_NEED_DICT)
            {
                result = RESULT_DATA_ERROR;
                break;
            }
            uint32 produced = PIECE_SIZE - stream.avail_out;
            if (!writer(context, piece, produced))
            {
                result = RESULT_ERRNO;
                break;
            }
            // A full piece may mean that more output is pending, so inflate runs again; the writer
            // can therefore get a last piece of 0 bytes.
            if (stream.avail_out == 0)
                continue;
            // With room left in the piece, inflate has used up the input. Without Z_STREAM_END the
            // data was cut short.
            result = ret == Z_STREAM_END ? RESULT_OK : RESULT_DATA_ERROR;
            break;
        }
        inflateEnd(&stream);
        return result;
    }

    Result DeflateBuffer(const void* in, uint32 in_size, int level, void* context, Writer writer)
    {
        z_stream stream;
        memset(&stream, 0, sizeof(stream));
        int ret = deflateInit(&stream, level);
        if (ret != Z_OK)
            return InitResult(ret);

        uint8 piece[PIECE_SIZE];
        stream.next_in = (Bytef*)in;
        stream.avail_in = in_size;
        do
        {
            stream.next_out = piece;
            stream.avail_out = PIECE_SIZE;
            // Z_FINISH is right from the first call because the whole input is already there; the
            // loop only makes room for output.
            ret = deflate(&stream, Z_FINISH);
            WY_ASSERT(ret != Z_STREAM_ERROR);
            if (!writer(context, piece, PIECE_SIZE - stream.avail_out))
            {
                deflateEnd(&stream);
                return RESULT_ERRNO;
            }
        } while (stream.avail_out == 0);
        WY_ASSERT(stream.avail_in == 0);
        WY_ASSERT(ret == Z_STREAM_END);
        deflateEnd(&stream);
        return RESULT_OK;
    }
}
