// "VorbisDecoderTremolo": Ogg Vorbis through the integer Tremor decoder, from
// a file held in memory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tremor/ivorbisfile.h>
#include <wylib/profile.h>

#include "sound/decoders.h"

namespace wySoundCodec
{
    namespace
    {
        // Decodes Ogg Vorbis from the caller's memory to 16-bit PCM, with Tremor reading the bytes
        // through the Mem callbacks as if they were a file. The record is the callbacks'
        // datasource and also holds the library's own state, so it must stay at one address from
        // TremorOpen to TremorClose. Skip only notes a target frame; the next Decode does the
        // seek, and Reset drops a target still waiting. A seek that fails therefore shows up as an
        // error from Decode, not from Skip.
        struct TremorStream
        {
            Info m_Info;
            OggVorbis_File m_File;
            const uint8* m_Data;
            uint32 m_Size;
            uint32 m_Cursor;       // always within [0, m_Size]
            int64 m_SeekTarget;    // PCM frame of a pending skip, -1 when none
            int64 m_TotalFrames;
        };

        // Works like fread: copies what is left when less than the request remains and returns the
        // count of items, so 0 means the end of the data. With 10 bytes left, a request for 4096
        // items of size 1 returns 10.
        size_t MemRead(void* ptr, size_t size, size_t nmemb, void* datasource)
        {
            TremorStream* s = (TremorStream*)datasource;
            if (size == 0)
                return 0;
            size_t remaining = s->m_Size - s->m_Cursor;
            size_t n = size * nmemb;
            if (n > remaining)
                n = remaining;
            if (n == 0)
                return 0;
            memcpy(ptr, s->m_Data + s->m_Cursor, n);
            s->m_Cursor += (uint32)n;
            return n / size;
        }

        int MemSeek(void* datasource, ogg_int64_t offset, int whence)
        {
            TremorStream* s = (TremorStream*)datasource;
            int64 base;
            switch (whence)
            {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = s->m_Cursor; break;
            case SEEK_END: base = s->m_Size; break;
            default: return 0;
            }
            // Clamped: a hostile offset must not move the cursor outside the bytes.
            const int64 limit = (int64)1 << 40;
            // The limit of 2^40 lies beyond every uint32 position, so it changes no reachable
            // target, yet it keeps base + offset from overflowing int64.
            if (offset > limit)
                offset = limit;
            if (offset < -limit)
                offset = -limit;
            int64 target = base + offset;
            if (target < 0)
                target = 0;
            if (target > (int64)s->m_Size)
                target = s->m_Size;
            s->m_Cursor = (uint32)target;
            return 0;
        }

        // The bytes belong to the caller, so ov_clear must find nothing to free here.
        int MemClose(void*)
        {
            return 0;
        }

        long MemTell(void* datasource)
        {
            return (long)((TremorStream*)datasource)->m_Cursor;
        }

        Result TremorOpen(const void* data, uint32 size, void** stream)
        {
            TremorStream* s = (TremorStream*)calloc(1, sizeof(TremorStream));
            if (!s)
                return RESULT_OUT_OF_RESOURCES;
            s->m_Data = (const uint8*)data;
            s->m_Size = size;
            s->m_Cursor = 0;
            ov_callbacks callbacks = {MemRead, MemSeek, MemClose, MemTell};
            if (ov_open_callbacks(s, &s->m_File, 0, 0, callbacks) != 0)
            {
                // After a failed open the library holds nothing that needs ov_clear, so only the
                // record is freed.
                free(s);
                return RESULT_INVALID_FORMAT;
            }
            vorbis_info* vi = ov_info(&s->m_File, -1);
            if (!vi || vi->rate <= 0 || vi->channels <= 0 || vi->channels > 255)
            {
                ov_clear(&s->m_File);
                free(s);
                return RESULT_INVALID_FORMAT;
            }
            s->m_Info.m_Rate = (uint32)vi->rate;
            s->m_Info.m_Size = 0;
            s->m_Info.m_Channels = (uint8)vi->channels;
            s->m_Info.m_BitsPerSample = 16;
            // Counts frames over all logical bitstreams. An error comes back negative, and
            // TremorSkip then answers RESULT_UNSUPPORTED.
            s->m_TotalFrames = ov_pcm_total(&s->m_File, -1);
            // The zero left by calloc would read as a pending seek to frame 0.
            s->m_SeekTarget = -1;
            *stream = s;
            return RESULT_OK;
        }

        void TremorClose(void* stream)
        {
            TremorStream* s = (TremorStream*)stream;
            ov_clear(&s->m_File);
            free(s);
        }

        Result TremorDecode(void* stream, char* buffer, uint32 buffer_size, uint32* decoded)
        {
            WY_PROFILE("SoundCodec", "Tremolo");
            TremorStream* s = (TremorStream*)stream;
            *decoded = 0;
            if (s->m_SeekTarget >= 0)
            {
                int64 target = s->m_SeekTarget;
                // Cleared before the seek, so a failed one is reported once and not tried again by
                // the next call.
                s->m_SeekTarget = -1;
                if (ov_pcm_seek(&s->m_File, target) != 0)
                    return RESULT_DECODE_ERROR;
            }
            uint32 written = 0;
            // ov_read may return far less than asked for, so it is called until the buffer is full
            // or the stream ends.
            while (written < buffer_size)
            {
                uint32 want = buffer_size - written;
                if (want > 0x7fffffff)
                    want = 0x7fffffff;
                int bitstream = 0;
                long r = ov_read(&s->m_File, buffer + written, (int)want, &bitstream);
                if (r == 0)
                    break;
                // PCM written before the error is still reported, so *decoded can be above 0
                // beside RESULT_DECODE_ERROR.
                if (r < 0)
                {
                    *decoded = written;
                    return RESULT_DECODE_ERROR;
                }
                written += (uint32)r;
            }
            *decoded = written;
            return RESULT_OK;
        }

        Result TremorReset(void* stream)
        {
            TremorStream* s = (TremorStream*)stream;
            // A skip still pending would otherwise make the next Decode jump away from the start.
            s->m_SeekTarget = -1;
            return ov_raw_seek(&s->m_File, 0) == 0 ? RESULT_OK : RESULT_DECODE_ERROR;
        }

        Result TremorSkip(void* stream, uint32 bytes, uint32* skipped)
        {
            TremorStream* s = (TremorStream*)stream;
            *skipped = 0;
            if (s->m_TotalFrames <= 0)
                return RESULT_UNSUPPORTED;
            // A pending target counts as the current position, so skips made without a Decode
            // between them add up.
            int64 position = s->m_SeekTarget >= 0 ? s->m_SeekTarget : (int64)ov_pcm_tell(&s->m_File);
            if (position < 0)
                position = 0;
            int64 stride = (int64)s->m_Info.m_Channels * s->m_Info.m_BitsPerSample / 8;
            // Division drops a partial frame. In stereo the stride is 4, so 4002 bytes from frame
            // 1000 lead to frame 2000 and report 4000 bytes; with 1500 frames in total the target
            // is 1500 and 2000 bytes are reported.
            int64 target = position + (int64)bytes / stride;
            if (target > s->m_TotalFrames)
                target = s->m_TotalFrames;
            // If the position is already past the total, the cut above would put the target behind
            // it and make the skipped count negative.
            if (target < position)
                target = position;
            // The seek waits for the next Decode: a silent instance skips
            // buffer after buffer without decoding anything.
            s->m_SeekTarget = target;
            *skipped = (uint32)((target - position) * stride);
            return RESULT_OK;
        }

        void TremorGetInfo(void* stream, Info* info)
        {
            *info = ((TremorStream*)stream)->m_Info;
        }
    }

    DecoderInfo g_TremorDecoderInfo = {
        "VorbisDecoderTremolo", FORMAT_VORBIS, 8, TremorOpen, TremorClose, TremorDecode,
        TremorReset, TremorSkip, TremorGetInfo, 0,
    };
}
