// "WavDecoder": uncompressed PCM from a RIFF/WAVE file held in memory.
#include <stdlib.h>
#include <string.h>
#include <wylib/byte_order.h>
#include <wylib/log.h>
#include <wylib/profile.h>

#include "sound/decoders.h"

namespace wySoundCodec
{
    namespace
    {
        // Serves PCM straight out of a WAV file in the caller's memory, without converting it.
        // WavOpen walks the chunks once, checks the format and stores where the samples start and
        // how many bytes of whole frames they hold. After that the cursor is the only state that
        // changes: Decode and Skip advance it by the same clamped amount, and Reset sets it to 0.
        // It never passes m_Info.m_Size, which lets both subtract without wrapping.
        struct WavStream
        {
            Info m_Info;
            uint32 m_Cursor;
            const uint8* m_Data;
        };

        Result WavOpen(const void* data, uint32 size, void** stream)
        {
            const uint8* bytes = (const uint8*)data;
            // The RIFF header is 12 bytes, and the size test must come first so that both compares
            // stay inside the data.
            if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
                return RESULT_INVALID_FORMAT;

            bool have_fmt = false, have_data = false;
            uint16 format = 0, channels = 0, bits = 0;
            uint32 rate = 0, data_offset = 0, data_size = 0;
            // 64-bit offsets: a chunk size near 2^32 must move past the end,
            // not wrap back to an earlier chunk.
            uint64 offset = 12;
            // Each chunk has an 8-byte header. With a 16-byte "fmt " chunk at 12, the next chunk
            // is at 12 + 8 + 16 = 36; if that is "data", the samples start at 44.
            while (offset + 8 <= size)
            {
                const uint8* chunk = bytes + offset;
                uint32 chunk_size = wyByteOrder::ReadU32LE(chunk + 4);
                if (memcmp(chunk, "fmt ", 4) == 0)
                {
                    // The fields read below end 24 bytes into the chunk, so that much must be
                    // present whatever size the chunk declares.
                    if (offset + 8 + 16 > size)
                    {
                        wyLogWarning("WAV sound data seems corrupt or truncated at position %d out of %d",
                                     (int)offset, (int)size);
                        return RESULT_INVALID_FORMAT;
                    }
                    format = wyByteOrder::ReadU16LE(chunk + 8);
                    channels = wyByteOrder::ReadU16LE(chunk + 10);
                    rate = wyByteOrder::ReadU32LE(chunk + 12);
                    bits = wyByteOrder::ReadU16LE(chunk + 22);
                    have_fmt = true;
                }
                else if (memcmp(chunk, "data", 4) == 0)
                {
                    // The loop condition keeps offset + 8 within size, so the cast loses nothing
                    // and the subtraction below cannot wrap.
                    data_offset = (uint32)(offset + 8);
                    // A declared size past the end is cut to the bytes present.
                    uint64 present = size - (offset + 8);
                    data_size = chunk_size < present ? chunk_size : (uint32)present;
                    have_data = true;
                }
                offset += 8 + (uint64)chunk_size;
            }

            // Checked after the walk and ahead of the missing-chunk test, so a file in another
            // format gets this warning even when it has no data chunk.
            if (have_fmt && format != 1)
            {
                wyLogWarning("Only wav-files with 8 or 16 bit PCM format (format=1) supported, got format=%d and bitdepth=%d",
                             (int)format, (int)bits);
                return RESULT_INVALID_FORMAT;
            }
            if (!have_fmt || !have_data)
                return RESULT_INVALID_FORMAT;
            uint8 channels8 = (uint8)channels;
            if (rate == 0 || channels8 == 0)
            {
                wyLogWarning("WAV sound data has rate %u and %d channels", rate, (int)channels8);
                return RESULT_INVALID_FORMAT;
            }

            // Only whole frames are handed out: a trailing partial frame is dropped.
            uint32 stride = ((uint32)(uint8)bits / 8) * channels8;
            // A bit depth below 8 gives a stride of 0, which must not reach the modulo. For 16-bit
            // stereo the stride is 4, so 1003 bytes become 1000.
            if (stride > 0)
                data_size -= data_size % stride;

            WavStream* s = (WavStream*)malloc(sizeof(WavStream));
            if (!s)
                return RESULT_OUT_OF_RESOURCES;
            s->m_Info.m_Rate = rate;
            s->m_Info.m_Size = data_size;
            s->m_Info.m_Channels = channels8;
            s->m_Info.m_BitsPerSample = (uint8)bits;
            s->m_Cursor = 0;
            s->m_Data = bytes + data_offset;
            *stream = s;
            return RESULT_OK;
        }

        void WavClose(void* stream)
        {
            // Only the record is freed; the sample bytes stay with the caller.
            free(stream);
        }

        Result WavDecode(void* stream, char* buffer, uint32 buffer_size, uint32* decoded)
        {
            WY_PROFILE("SoundCodec", "Wav");
            WavStream* s = (WavStream*)stream;
            uint32 left = s->m_Info.m_Size - s->m_Cursor;
            // At the end n is 0, which reports the end of the stream with RESULT_OK. Nothing
            // rounds n to a frame, so a buffer size that is not a multiple of the frame size
            // splits a frame between two calls.
            uint32 n = buffer_size < left ? buffer_size : left;
            memcpy(buffer, s->m_Data + s->m_Cursor, n);
            s->m_Cursor += n;
            *decoded = n;
            return RESULT_OK;
        }

        Result WavReset(void* stream)
        {
            ((WavStream*)stream)->m_Cursor = 0;
            return RESULT_OK;
        }

        // Moves the cursor without touching the samples, so the cost does not depend on the length
        // skipped.
        Result WavSkip(void* stream, uint32 bytes, uint32* skipped)
        {
            WavStream* s = (WavStream*)stream;
            uint32 left = s->m_Info.m_Size - s->m_Cursor;
            uint32 n = bytes < left ? bytes : left;
            s->m_Cursor += n;
            *skipped = n;
            return RESULT_OK;
        }

        void WavGetInfo(void* stream, Info* info)
        {
            *info = ((WavStream*)stream)->m_Info;
        }
    }

    DecoderInfo g_WavDecoderInfo = {
        "WavDecoder", FORMAT_WAV, 0, WavOpen, WavClose, WavDecode, WavReset, WavSkip, WavGetInfo, 0,
    };
}
