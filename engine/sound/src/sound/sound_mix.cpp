// The per-frame update: decode what the playing instances need, mix them into
// their groups, the groups into "master", and queue 16-bit stereo buffers.
// Nothing here allocates.
#include <string.h>
#include <wylib/log.h>
#include <wylib/profile.h>

#include "sound/sound_private.h"

namespace wySound
{
    namespace
    {
        // Gain of frame i of n in buffer m_BufferIndex: the ramp from m_Prev to
        // m_Current spread evenly over the buffers of this update.
        struct Ramp
        {
            float m_From;
            float m_To;
            float m_InvN;
            // Slices the ramp by buffer: from 0 to 1 with two free slots, buffer 0 runs from 0 to
            // 0.5 and buffer 1 from 0.5 to 1. Neither m_BufferCount nor n may be 0.
            Ramp(const MixContext* mix, const Value& v, uint32 n)
            {
                float step = (v.m_Current - v.m_Prev) / (float)mix->m_BufferCount;
                m_From = v.m_Prev + (float)mix->m_BufferIndex * step;
                m_To = m_From + step;
                m_InvN = 1.0f / (float)n;
            }
            float At(uint32 i) const
            {
                float t = (float)i * m_InvN;
                return t * m_To + (1.0f - t) * m_From;
            }
        };

        inline float Sample(const int16* frames, uint32 index) { return (float)frames[index]; }
        // Centres unsigned 8-bit samples around 0 and widens them to the 16-bit range: 128 gives
        // 0, 0 gives -32640, 255 gives 32385.
        inline float Sample(const uint8* frames, uint32 index) { return (float)(((int)frames[index] - 128) * 255); }

        // Adds the instance to its group's buffer with no resampling; mono goes to both sides.
        // Adding, not storing, lets several instances share a group.
        template <typename T, int CHANNELS>
        void MixIdentity(const MixContext* mix, SoundSystem* sound, SoundInstance* inst, float* out, uint32 count)
        {
            Ramp ramp(mix, inst->m_Gain, sound->m_FrameCount);
            const T* frames = (const T*)inst->m_Frames;
            for (uint32 i = 0; i < count; ++i)
            {
                float g = ramp.At(i);
                float l = Sample(frames, i * CHANNELS);
                float r = CHANNELS == 2 ? Sample(frames, i * CHANNELS + 1) : l;
                out[2 * i] += l * g;
                out[2 * i + 1] += r * g;
            }
            // At equal rates count equals the frames held, so nothing is left over.
            inst->m_FrameCount = 0;
        }

        // Raises a lower rate to the mix rate by linear interpolation. The position is a frame
        // index p plus a 31-bit fraction f, and the fraction is kept in the instance so that
        // buffers join without a jump. Needs at least one frame held, which MixInstance checks.
        template <typename T, int CHANNELS>
        void MixUp(const MixContext* mix, SoundSystem* sound, SoundInstance* inst, uint32 rate, float* out, uint32 count)
        {
            // 22050 Hz into 44100 gives 2^30, half a frame per output frame: two outputs for one
            // input.
            const uint64 delta = ((uint64)rate << 31) / sound->m_MixRate;
            uint64 f = inst->m_FrameFraction;
            uint32 p = 0;
            const uint32 held = inst->m_FrameCount;
            T* frames = (T*)inst->m_Frames;
            // The frame after the last one, so that p + 1 exists for the last
            // interpolation.
            for (int c = 0; c < CHANNELS; ++c)
                frames[held * CHANNELS + c] = frames[(held - 1) * CHANNELS + c];
            Ramp ramp(mix, inst->m_Gain, sound->m_FrameCount);
            const float scale = 1.0f / 2147483648.0f;
            for (uint32 i = 0; i < count; ++i)
            {
                float t = (float)f * scale;
                // At a stream's end p can reach held: never read past the
                // copied extra frame.
                uint32 p0 = p < held ? p : held;
                uint32 p1 = p + 1 < held ? p + 1 : held;
                float l0 = Sample(frames, p0 * CHANNELS);
                float l1 = Sample(frames, p1 * CHANNELS);
                float r0 = CHANNELS == 2 ? Sample(frames, p0 * CHANNELS + 1) : l0;
                float r1 = CHANNELS == 2 ? Sample(frames, p1 * CHANNELS + 1) : l1;
                float g = ramp.At(i);
                out[2 * i] += (l1 * t + l0 * (1.0f - t)) * g;
                out[2 * i + 1] += (r1 * t + r0 * (1.0f - t)) * g;
                f += delta;
                p += (uint32)(f >> 31);
                f &= 0x7fffffff;
            }
            inst->m_FrameFraction = (uint32)f;
            if (p > held)
                p = held;
            uint32 left = held - p;
            // Moves unused frames to the front, where Read appends to them: of 768 held at half
            // the mix rate, 384 are used and 384 stay. It is memmove because the ranges may
            // overlap.
            memmove(frames, frames + p * CHANNELS, left * CHANNELS * sizeof(T));
            inst->m_FrameCount = left;
        }

        typedef void (*MixIdentityFn)(const MixContext*, SoundSystem*, SoundInstance*, float*, uint32);
        typedef void (*MixUpFn)(const MixContext*, SoundSystem*, SoundInstance*, uint32, float*, uint32);

        struct MixerEntry
        {
            uint8 m_Channels;
            uint8 m_Bits;
            MixIdentityFn m_Identity;
            MixUpFn m_Up;
        };

        // One row for each supported format. A wider one would also need a larger m_Frames, which
        // Initialize sizes for 16-bit stereo.
        const MixerEntry MIXERS[] = {
            {1, 8, MixIdentity<uint8, 1>, MixUp<uint8, 1>},
            {1, 16, MixIdentity<int16, 1>, MixUp<int16, 1>},
            {2, 8, MixIdentity<uint8, 2>, MixUp<uint8, 2>},
            {2, 16, MixIdentity<int16, 2>, MixUp<int16, 2>},
        };

        const MixerEntry* FindMixer(uint8 channels, uint8 bits)
        {
            for (uint32 i = 0; i < sizeof(MIXERS) / sizeof(MIXERS[0]); ++i)
                if (MIXERS[i].m_Channels == channels && MIXERS[i].m_Bits == bits)
                    return &MIXERS[i];
            return 0;
        }

        // Tests the three values together so that a fade is not cut off. Going from 1 to 0, the
        // first update has 1, 0, 0 and still mixes; after the next Shift it is 0, 0, 0.
        bool AllZero(const Value& v)
        {
            return v.m_Prev == 0.0f && v.m_Current == 0.0f && v.m_Next == 0.0f;
        }

        SoundGroup* FindGroup(SoundSystem* s, uint64 hash)
        {
            int* index = s->m_GroupMap.Get(hash);
            return index ? &s->m_Groups[*index] : 0;
        }

        // Reads up to `wanted` bytes after the held frames: decoded, or for a
        // silent instance skipped in the stream and zeroed.
        wySoundCodec::Result Read(SoundSystem* s, SoundInstance* inst, bool silent, uint32 stride, uint32* got)
        {
            // The caller makes sure there is room: an m_FrameCount above the buffer size would
            // wrap this unsigned difference. With 384 of 768 frames held and a stride of 4 it is
            // 1536 bytes.
            uint32 wanted = (s->m_FrameCount - inst->m_FrameCount) * stride;
            char* at = inst->m_Frames + inst->m_FrameCount * stride;
            wySoundCodec::Result r;
            if (silent)
            {
                // The stream position still advances, so a sound that becomes audible again is
                // where it would have been.
                r = wySoundCodec::Skip(s->m_CodecContext, inst->m_Decoder, wanted, got);
                memset(at, 0, wanted);
            }
            else
            {
                r = wySoundCodec::Decode(s->m_CodecContext, inst->m_Decoder, at, wanted, got);
            }
            // Keeps m_FrameCount from passing the buffer size, whatever count comes back.
            if (*got > wanted)
                *got = wanted;
            inst->m_FrameCount += *got / stride;
            return r;
        }

        // Tops up the instance's frames, then adds what they yield to the group's buffer. Runs
        // once per output buffer, and still mixes frames left over after Stop.
        void MixInstance(const MixContext* mix, SoundSystem* s, SoundInstance* inst)
        {
            wySoundCodec::Info info;
            wySoundCodec::GetInfo(s->m_CodecContext, inst->m_Decoder, &info);
            const MixerEntry* mixer = FindMixer(info.m_Channels, info.m_BitsPerSample);
            // A rate of 0 would make delta 0 further down, and available is divided by it.
            if (!mixer || info.m_Rate == 0)
            {
                wyLogError("Only mono/stereo with 16 bits per sample is supported");
                return;
            }
            // The frame buffer holds at most one output buffer's count of input frames: 48000 Hz
            // into 44100 would need about 836 frames for 768.
            if (info.m_Rate > s->m_MixRate)
            {
                wyLogError("Sounds with rate higher than sample-rate not supported (%d > %d)", (int)info.m_Rate,
                           (int)s->m_MixRate);
                return;
            }

            SoundGroup* group = FindGroup(s, inst->m_Group);
            bool silent = AllZero(inst->m_Gain) || (group && AllZero(group->m_Gain));

            if (inst->m_FrameCount < s->m_FrameCount && inst->m_Playing)
            {
                uint32 stride = (info.m_BitsPerSample / 8) * info.m_Channels;
                uint32 got = 0;
                wySoundCodec::Result r = Read(s, inst, silent, stride, &got);
                // A loop shorter than the buffer wraps as often as it takes, so
                // its period stays exact; a stream that gives nothing right
                // after a rewind waits for the next buffer.
                bool rewound_empty = false;
                while (r == wySoundCodec::RESULT_OK && inst->m_FrameCount < s->m_FrameCount && !rewound_empty)
                {
                    // A short read without looping marks the end; the frames held are still mixed
                    // below.
                    if (!inst->m_Looping)
                    {
                        inst->m_EndOfStream = 1;
                        break;
                    }
                    r = wySoundCodec::Reset(s->m_CodecContext, inst->m_Decoder);
                    if (r != wySoundCodec::RESULT_OK)
                        break;
                    // At the mix rate, a 300-frame loop fills 768 frames as 300, 300 and 168, and
                    // goes on from frame 168 in the next buffer.
                    r = Read(s, inst, silent, stride, &got);
                    rewound_empty = got == 0;
                }
                if (r != wySoundCodec::RESULT_OK)
                {
                    wyLogWarning("Unable to decode (%d)", (int)r);
                    inst->m_Playing = 0;
                    return;
                }
            }

            {
                WY_PROFILE("Sound", "Mix");
                if (inst->m_FrameCount > 0)
                {
                    uint64 delta = ((uint64)info.m_Rate << 31) / s->m_MixRate;
                    // Output frames the held input can give: 100 frames at half the mix rate give
                    // 200. At equal rates delta is 2^31 and the result is the held count.
                    uint64 available = ((uint64)inst->m_FrameCount << 31) / delta;
                    uint32 count = available < s->m_FrameCount ? (uint32)available : s->m_FrameCount;
                    if (!group)
                    {
                        wyLogError("Sound group not found");
                    }
                    else if (info.m_Rate == s->m_MixRate)
                    {
                        mixer->m_Identity(mix, s, inst, group->m_MixBuffer, count);
                    }
                    else
                    {
                        mixer->m_Up(mix, s, inst, info.m_Rate, group->m_MixBuffer, count);
                    }
                }
            }

            // A single frame may remain from rounding at the end. It is dropped, because
            // UpdateSystem waits for m_FrameCount to be 0 before it ends the sound.
            if (inst->m_FrameCount < 2 && inst->m_EndOfStream)
                inst->m_FrameCount = 0;
        }

        // Adds the other groups to the buffer of group 0, the master, then scales that and
        // converts it to 16 bits. The order matters: the master gain must apply to the full sum.
        void Master(const MixContext* mix, SoundSystem* s, int16* out)
        {
            WY_PROFILE("Sound", "Master");
            const uint32 n = s->m_FrameCount;
            SoundGroup* master = &s->m_Groups[0];
            float* master_mix = master->m_MixBuffer;
            for (uint32 gi = 1; gi < MAX_GROUPS; ++gi)
            {
                SoundGroup* g = &s->m_Groups[gi];
                if (!g->m_MixBuffer)
                    continue;
                Ramp ramp(mix, g->m_Gain, n);
                const float* in = g->m_MixBuffer;
                for (uint32 i = 0; i < n; ++i)
                {
                    float gain = ramp.At(i);
                    // SetGroupGain takes any number, so the gain is limited here; for master the
                    // samples are clamped instead.
                    gain = gain < 0.0f ? 0.0f : (gain > 1.0f ? 1.0f : gain);
                    master_mix[2 * i] += in[2 * i] * gain;
                    master_mix[2 * i + 1] += in[2 * i + 1] * gain;
                }
            }
            Ramp ramp(mix, master->m_Gain, n);
            for (uint32 i = 0; i < n; ++i)
            {
                float gain = ramp.At(i);
                for (uint32 c = 0; c < 2; ++c)
                {
                    float v = master_mix[2 * i + c] * gain;
                    // Clamped before the cast, as converting a float outside the int16 range is
                    // undefined: 40000 becomes 32767.
                    v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
                    out[2 * i + c] = (int16)v; // truncation toward zero
                }
            }
        }

        // Records squared sums and peaks of the buffers as the previous mix left them, then zeroes
        // them. The mixing functions add to these buffers, so without this the old sound would be
        // heard again. As Master adds the groups into the master buffer, the master levels cover
        // them too.
        void CaptureLevels(SoundSystem* s)
        {
            const uint32 n = s->m_FrameCount;
            for (uint32 gi = 0; gi < MAX_GROUPS; ++gi)
            {
                SoundGroup* g = &s->m_Groups[gi];
                if (!g->m_MixBuffer)
                    continue;
                float gain = g->m_Gain.m_Current;
                float sum[2] = {0.0f, 0.0f};
                float peak[2] = {0.0f, 0.0f};
                for (uint32 i = 0; i < n; ++i)
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        float v = g->m_MixBuffer[2 * i + c] * gain;
                        v *= v;
                        sum[c] += v;
                        if (v > peak[c])
                            peak[c] = v;
                    }
                }
                g->m_SumSquaredMemory[g->m_MemoryIndex][0] = sum[0];
                g->m_SumSquaredMemory[g->m_MemoryIndex][1] = sum[1];
                g->m_PeakMemory[g->m_MemoryIndex][0] = peak[0];
                g->m_PeakMemory[g->m_MemoryIndex][1] = peak[1];
                g->m_MemoryIndex = (g->m_MemoryIndex + 1) % LEVEL_MEMORY;
                memset(g->m_MixBuffer, 0, n * 2 * sizeof(float));
            }
        }

        // A sound that is no longer playing still counts until its decoded frames are used up.
        inline bool IsActive(const SoundInstance* inst)
        {
            return inst->m_Index != INVALID_INDEX && (inst->m_Playing || inst->m_FrameCount > 0);
        }

        // Starts the next ramp where the last one ended. With 0.5 set on a steady 1, the first
        // update runs from 1 to 0.5 and the second stays at 0.5.
        void Shift(Value* v)
        {
            v->m_Prev = v->m_Current;
            v->m_Current = v->m_Next;
        }
    }

    // Works in step with the device: it mixes one buffer per free slot, and with none free nothing
    // is decoded and no gain moves.
    Result UpdateSystem(SoundSystem* s)
    {
        WY_PROFILE("Sound", "Update");

        bool phone_call = IsPhoneCallActive();
        if (phone_call && !s->m_IsDeviceStopped)
        {
            s->m_IsDeviceStopped = true;
            s->m_DeviceType->m_Stop(s->m_Device);
        }
        else if (!phone_call && s->m_IsDeviceStopped)
        {
            s->m_IsDeviceStopped = false;
            s->m_DeviceType->m_Restart(s->m_Device);
            s->m_HasAudioFocus = true; // platform call: nothing to acquire here
        }
        // While the device is stopped nothing is decoded, so sounds go on from the same place
        // after the restart.
        if (s->m_IsDeviceStopped)
            return RESULT_OK;

        uint32 free_slots = s->m_DeviceType->m_FreeBufferSlots(s->m_Device);
        if (free_slots > 0)
        {
            // Done once per update and before the loop, because Ramp spreads one change over the
            // free_slots buffers.
            for (uint32 gi = 0; gi < MAX_GROUPS; ++gi)
                if (s->m_Groups[gi].m_MixBuffer)
                    Shift(&s->m_Groups[gi].m_Gain);
            for (uint32 i = 0; i < s->m_InstanceCount; ++i)
                if (IsActive(&s->m_Instances[i]))
                    Shift(&s->m_Instances[i].m_Gain);

            for (uint32 k = 0; k < free_slots; ++k)
            {
                MixContext mix;
                mix.m_BufferIndex = k;
                mix.m_BufferCount = free_slots;
                // Runs even when nothing plays, so that the measured levels fall to 0.
                CaptureLevels(s);

                Result result = RESULT_NOTHING_TO_PLAY;
                for (uint32 i = 0; i < s->m_InstanceCount; ++i)
                {
                    SoundInstance* inst = &s->m_Instances[i];
                    if (IsActive(inst))
                    {
                        MixInstance(&mix, s, inst);
                        result = RESULT_OK;
                    }
                    // Checked after mixing, so the last frames are mixed before IsPlaying turns
                    // false.
                    if (inst->m_EndOfStream && inst->m_FrameCount == 0)
                        inst->m_Playing = 0;
                }

                // With no active instance nothing is queued, rather than a buffer of silence.
                if (result == RESULT_OK)
                {
                    s->m_HasAudioFocus = true; // platform call: nothing to acquire here
                    int16* out = s->m_OutBuffers[s->m_NextOutBuffer];
                    Master(&mix, s, out);
                    s->m_DeviceType->m_Queue(s->m_Device, out, s->m_FrameCount);
                }
                s->m_NextOutBuffer = (s->m_NextOutBuffer + 1) % OUTPUT_BUFFER_COUNT;
            }
        }

        // Dropped when no instance exists, not merely when none plays.
        if (s->m_HasAudioFocus && s->m_InstancePool.Size() == 0)
            s->m_HasAudioFocus = false; // platform call: nothing to release here
        return RESULT_OK;
    }
}
