// "VorbisDecoderStb": Ogg Vorbis through stb_vorbis, from a file held in
// memory. The registered alternative to the Tremor decoder (lower score).
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>
#include <wylib/byte_order.h>
#include <wylib/profile.h>

#include "sound/decoders.h"

namespace wySoundCodec
{
    namespace
    {
        // Skip decodes into this and throws it away: no allocation per skip.
        const uint32 SCRATCH_SHORTS = 4096;

        // Decodes Ogg Vorbis from the caller's memory to interleaved 16-bit PCM. StbOpen checks
        // page framing and checksums, opens the library handle and allocates this record, which
        // the other functions get back as their void pointer until StbClose frees it. Decode and
        // Skip both go through DecodeFrames, so a skip costs a full decode and moves the same
        // library position that Reset rewinds. The 8192-byte scratch buffer lives in the record,
        // so each open stream carries its own.
        struct StbStream
        {
            Info m_Info;
            stb_vorbis* m_Vorbis;
            short m_Scratch[SCRATCH_SHORTS];
        };

        uint32 g_CrcTable[256];

        // Fills the byte-at-a-time table for Ogg's CRC-32, which works from the most significant
        // bit down. Entry 1 starts as 0x01000000, reaches 0x80000000 after seven shifts and
        // becomes 0x04c11db7 on the eighth.
        void InitCrcTable()
        {
            for (uint32 i = 0; i < 256; ++i)
            {
                uint32 r = i << 24;
                for (int k = 0; k < 8; ++k)
                    r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : (r << 1);
                g_CrcTable[i] = r;
            }
        }

        // True when the bytes are whole Ogg pages, each with its checksum
        // right. stb_vorbis does not check page checksums while opening, and
        // the distribution's build faults on some damaged headers: damaged
        // or cut files are refused before it sees them.
        bool ValidOggPages(const uint8* p, uint32 size)
        {
            // Entry 0 is 0 even in a filled table, so entry 1 is the one that tells whether the
            // table has been built.
            if (g_CrcTable[1] == 0)
                InitCrcTable();
            uint64 at = 0;
            while (at < size)
            {
                // The fixed part of a page header is 27 bytes. Testing the length first keeps
                // memcmp and the version byte at offset 4 inside the data.
                if (size - at < 27 || memcmp(p + at, "OggS", 4) != 0 || p[at + 4] != 0)
                    return false;
                uint32 segments = p[at + 26];
                if (size - at < 27 + (uint64)segments)
                    return false;
                // The body length is the sum of the segment table: two segments of 255 and 10
                // bytes give 265, so the page is 27 + 2 + 265 = 294 bytes.
                uint64 body = 0;
                for (uint32 i = 0; i < segments; ++i)
                    body += p[at + 27 + i];
                uint64 page = 27 + segments + body;
                if (size - at < page)
                    return false;
                uint32 stored = wyByteOrder::ReadU32LE(p + at + 22);
                uint32 crc = 0;
                for (uint64 i = 0; i < page; ++i)
                {
                    // The checksum is defined with its own four bytes taken as zero, so they must
                    // count as zero here too.
                    uint8 b = (i >= 22 && i < 26) ? 0 : p[at + i];
                    crc = (crc << 8) ^ g_CrcTable[((crc >> 24) ^ b) & 0xff];
                }
                if (crc != stored)
                    return false;
                at += page;
            }
            // Empty input never enters the loop and must not pass as a valid file.
            return size > 0;
        }

        Result StbOpen(const void* data, uint32 size, void** stream)
        {
            // stb_vorbis takes the length as an int, so larger sizes are refused before the cast.
            if (size > INT_MAX || !ValidOggPages((const uint8*)data, size))
                return RESULT_INVALID_FORMAT;
            int error = 0;
            stb_vorbis* v = stb_vorbis_open_memory((const unsigned char*)data, (int)size, &error, 0);
            if (!v)
                return RESULT_INVALID_FORMAT;
            stb_vorbis_info vi = stb_vorbis_get_info(v);
            // The channel count is stored in a uint8 and later used as a divisor, hence both
            // bounds.
            if (vi.sample_rate == 0 || vi.channels <= 0 || vi.channels > 255)
            {
                stb_vorbis_close(v);
                return RESULT_INVALID_FORMAT;
            }
            StbStream* s = (StbStream*)malloc(sizeof(StbStream));
            if (!s)
            {
                stb_vorbis_close(v);
                return RESULT_OUT_OF_RESOURCES;
            }
            s->m_Vorbis = v;
            s->m_Info.m_Rate = vi.sample_rate;
            s->m_Info.m_Size = 0;
            s->m_Info.m_Channels = (uint8)vi.channels;
            s->m_Info.m_BitsPerSample = 16;
            *stream = s;
            return RESULT_OK;
        }

        void StbClose(void* stream)
        {
            StbStream* s = (StbStream*)stream;
            stb_vorbis_close(s->m_Vorbis);
            free(s);
        }

        // Whole frames into buffer (at most size bytes); negative on error.
        int DecodeFrames(StbStream* s, short* buffer, uint32 size)
        {
            int channels = s->m_Info.m_Channels;
            uint32 shorts = size / 2;
            // Rounds down to whole frames: 7 bytes of stereo are 3 shorts, cut to 2, which is one
            // frame.
            shorts -= shorts % channels;
            if (shorts == 0)
                return 0;
            if (shorts > INT_MAX)
                shorts = INT_MAX - INT_MAX % channels;
            return stb_vorbis_get_samples_short_interleaved(s->m_Vorbis, channels, buffer, (int)shorts);
        }

        Result StbDecode(void* stream, char* buffer, uint32 buffer_size, uint32* decoded)
        {
            WY_PROFILE("SoundCodec", "StbVorbis");
            StbStream* s = (StbStream*)stream;
            *decoded = 0;
            // Only mono and stereo are decoded.
            if (s->m_Info.m_Channels > 2)
                return RESULT_UNSUPPORTED;
            int frames = DecodeFrames(s, (short*)buffer, buffer_size);
            if (frames < 0)
                return RESULT_DECODE_ERROR;
            *decoded = (uint32)frames * 2 * s->m_Info.m_Channels;
            return RESULT_OK;
        }

        Result StbReset(void* stream)
        {
            StbStream* s = (StbStream*)stream;
            return stb_vorbis_seek_start(s->m_Vorbis) ? RESULT_OK : RESULT_DECODE_ERROR;
        }

        Result StbSkip(void* stream, uint32 bytes, uint32* skipped)
        {
            StbStream* s = (StbStream*)stream;
            *skipped = 0;
            if (s->m_Info.m_Channels > 2)
                return RESULT_UNSUPPORTED;
            // Two bytes per sample, so 2 for mono and 4 for stereo; a stereo request of 10 bytes
            // is cut to 8.
            uint32 stride = 2 * s->m_Info.m_Channels;
            uint32 left = bytes - bytes % stride;
            while (left > 0)
            {
                // A stereo skip of 20000 bytes runs as chunks of 8192, 8192 and 3616.
                uint32 chunk = left < sizeof(s->m_Scratch) ? left : (uint32)sizeof(s->m_Scratch);
                int frames = DecodeFrames(s, s->m_Scratch, chunk);
                // The chunks already thrown away stay counted in *skipped, since the stream has
                // moved past them.
                if (frames < 0)
                    return RESULT_DECODE_ERROR;
                if (frames == 0)
                    break;
                uint32 got = (uint32)frames * stride;
                *skipped += got;
                left -= got < left ? got : left;
            }
            return RESULT_OK;
        }

        void StbGetInfo(void* stream, Info* info)
        {
            *info = ((StbStream*)stream)->m_Info;
        }
    }

    DecoderInfo g_StbVorbisDecoderInfo = {
        "VorbisDecoderStb", FORMAT_VORBIS, 5, StbOpen, StbClose, StbDecode, StbReset, StbSkip, StbGetInfo, 0,
    };
}
