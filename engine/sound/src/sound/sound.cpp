/*
 * Owns the one sound system and hands out pointers into its fixed pools of sound data and
 * instances, plus named groups. Initialize opens a device, allocates the pools and adds the group
 * "master"; calls that work on handles or groups assert that this has happened. Sound bytes are
 * shared by count between a data slot and the instances made from it, and each instance has its
 * own decoder. Calls such as Play or SetGroupGain just change stored state; Update passes the
 * system to UpdateSystem, which decodes, mixes and applies it.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "sound/sound_private.h"

namespace wySound
{
    static SoundSystem* g_SoundSystem = 0;
    static DeviceType* g_FirstDevice = 0;
    static uint64 g_MasterGroupHash = 0;

    namespace
    {
        // Registered here, not beside their code: this unit is linked by every
        // program that starts the sound system, so a static link keeps both.
        struct BuiltinDevices
        {
            BuiltinDevices()
            {
                RegisterDevice(&g_NullDevice);
                RegisterDevice(&g_OpenALDevice);
            }
        };
        BuiltinDevices g_BuiltinDevices;

        const uint32 MAX_SLOTS = 0xfffe; // 16-bit pools; 0xffff marks a free slot

        // Reads an integer setting with value as the default and forces the result into
        // 0..MAX_SLOTS, so the later casts to uint16 keep the number: -5 becomes 0, and 70000
        // becomes 65534 with a warning.
        uint32 ClampedSetting(wyConfigFile::HConfig config, const char* key, uint32 value)
        {
            // The default is capped at the largest int32 first; cast directly, a bigger unsigned
            // value could turn negative and end up as 0.
            int32 v = config ? wyConfigFile::GetInt(config, key, (int32)(value > 0x7fffffff ? 0x7fffffff : value)) : (int32)value;
            if (v < 0)
                v = 0;
            if ((uint32)v > MAX_SLOTS)
            {
                wyLogWarning("%s is %d; using %u", key, v, MAX_SLOTS);
                v = (int32)MAX_SLOTS;
            }
            return (uint32)v;
        }

        // Copies the caller's memory into one block, header and data together, so the caller may
        // free its buffer afterwards. The count starts at 1 for whoever stores the pointer; a size
        // of 0 gives a valid block with no data.
        SoundBytes* NewBytes(const void* data, uint32 size)
        {
            SoundBytes* b = (SoundBytes*)malloc(sizeof(SoundBytes) + size);
            WY_ASSERT(b != 0);
            b->m_Holders = 1;
            b->m_Size = size;
            if (size)
                memcpy(b->m_Data, data, size);
            return b;
        }

        // Drops one hold and frees the block with the last. Data with two instances counts 3;
        // deleting the data leaves 2, and the second DeleteSoundInstance frees it.
        void ReleaseBytes(SoundBytes* b)
        {
            WY_ASSERT(b->m_Holders > 0);
            if (--b->m_Holders == 0)
                free(b);
        }

        SoundSystem* System()
        {
            WY_ASSERT(g_SoundSystem != 0);
            return g_SoundSystem;
        }

        // A handle is a plain pointer into m_Instances, so it must lie in that array and its slot
        // must be in use. DeleteSoundInstance sets m_Index to INVALID_INDEX, which makes the
        // handle of a free slot fail here.
        SoundInstance* CheckInstance(HSoundInstance instance)
        {
            SoundSystem* s = System();
            WY_ASSERT(instance >= s->m_Instances && instance < s->m_Instances + s->m_InstanceCount);
            WY_ASSERT(instance->m_Index != INVALID_INDEX);
            return instance;
        }

        SoundData* CheckData(HSoundData data)
        {
            SoundSystem* s = System();
            WY_ASSERT(data >= s->m_SoundData && data < s->m_SoundData + s->m_SoundDataCount);
            WY_ASSERT(data->m_Index != INVALID_INDEX);
            return data;
        }

        SoundGroup* FindGroup(SoundSystem* s, uint64 hash)
        {
            int* index = s->m_GroupMap.Get(hash);
            return index ? &s->m_Groups[*index] : 0;
        }
    }

    InitializeParams::InitializeParams()
    {
        SetDefaultInitializeParams(this);
    }

    // 768 frames per buffer last 16 ms at a mix rate of 48000 Hz. The device name must match a
    // registered device, or Initialize returns RESULT_DEVICE_NOT_FOUND.
    void SetDefaultInitializeParams(InitializeParams* params)
    {
        params->m_OutputDevice = "default";
        params->m_MasterGain = 1.0f;
        params->m_MaxSoundData = 128;
        params->m_MaxSources = 16;
        params->m_MaxBuffers = 32;
        params->m_BufferSize = 12 * 4096;
        params->m_FrameCount = 768;
        params->m_MaxInstances = 256;
    }

    // Links the caller's own struct into the list without copying it, so it must stay alive and be
    // registered once; a second time would close the list into a ring. New entries go in front, so
    // the latest one wins in FindDevice when two share a name.
    void RegisterDevice(DeviceType* device)
    {
        WY_ASSERT(device != 0);
        device->m_Next = g_FirstDevice;
        g_FirstDevice = device;
    }

    const DeviceType* FindDevice(const char* name)
    {
        for (const DeviceType* d = g_FirstDevice; d; d = d->m_Next)
            if (strcmp(d->m_Name, name) == 0)
                return d;
        return 0;
    }

    SoundSystem* GetSoundSystem()
    {
        return g_SoundSystem;
    }

    bool IsInitialized()
    {
        return g_SoundSystem != 0;
    }

    // Opens the device before allocating anything, so the two early returns have nothing to undo
    // and leave the system uninitialized for another try. Asserts that no system exists yet and
    // that the frame count is above 0.
    Result Initialize(wyConfigFile::HConfig config, const InitializeParams* params)
    {
        WY_ASSERT(params != 0);
        WY_ASSERT(g_SoundSystem == 0);
        WY_ASSERT(params->m_FrameCount > 0);

        OpenDeviceParams device_params;
        device_params.m_BufferCount = OUTPUT_BUFFER_COUNT;
        device_params.m_FrameCount = params->m_FrameCount;

        const char* device_name = params->m_OutputDevice ? params->m_OutputDevice : "";
        const DeviceType* device_type = FindDevice(device_name);
        if (!device_type)
        {
            wyLogError("Failed to Open device '%s'", device_name);
            return RESULT_DEVICE_NOT_FOUND;
        }
        HDevice device = 0;
        int r = device_type->m_Open(&device_params, &device);
        if (r != 0)
        {
            wyLogError("Failed to Open device '%s'", device_name);
            return (Result)r;
        }
        DeviceInfo info;
        info.m_MixRate = 0;
        device_type->m_DeviceInfo(device, &info);

        g_MasterGroupHash = wyHashString64("master");

        SoundSystem* s = new SoundSystem;
        // Leaves the mix buffer pointers null, which marks a group slot as unused for the mixer
        // and lets Finalize pass them to free without a check.
        memset((void*)s->m_Groups, 0, sizeof(s->m_Groups));
        for (uint32 i = 0; i < MAX_GROUPS; ++i)
            s->m_Groups[i].m_Gain = Value{0.0f, 1.0f, 1.0f};
        s->m_GroupCount = 0;
        s->m_DeviceType = device_type;
        s->m_Device = device;
        s->m_MixRate = info.m_MixRate;
        s->m_FrameCount = params->m_FrameCount;

        float master_gain = params->m_MasterGain;
        uint32 max_data = params->m_MaxSoundData;
        uint32 max_instances = params->m_MaxInstances;
        if (max_data > MAX_SLOTS)
            max_data = MAX_SLOTS;
        if (max_instances > MAX_SLOTS)
            max_instances = MAX_SLOTS;
        if (config)
        {
            master_gain = wyConfigFile::GetFloat(config, "sound.gain", 1.0f);
            max_data = ClampedSetting(config, "sound.max_sound_data", max_data);
            max_instances = ClampedSetting(config, "sound.max_sound_instances", max_instances);
            // Read for their warnings only: the device has fixed buffers and one source.
            wyConfigFile::GetInt(config, "sound.max_sound_buffers", (int32)params->m_MaxBuffers);
            wyConfigFile::GetInt(config, "sound.max_sound_sources", (int32)params->m_MaxSources);
        }

        // One decoder per instance: both counts come from the same setting.
        wySoundCodec::NewCodecContextParams codec_params;
        codec_params.m_MaxDecoders = max_instances;
        s->m_CodecContext = wySoundCodec::New(codec_params);

        // One frame more than a buffer: MixUp writes a copy of the last frame there to interpolate
        // against. Sized for the widest format, 16-bit stereo, so 768 frames need 769 * 4 = 3076
        // bytes.
        uint32 frame_bytes = (s->m_FrameCount + 1) * 2 * sizeof(int16);
        s->m_InstanceCount = max_instances;
        s->m_Instances = (SoundInstance*)calloc(max_instances ? max_instances : 1, sizeof(SoundInstance));
        WY_ASSERT(s->m_Instances != 0);
        for (uint32 i = 0; i < max_instances; ++i)
        {
            SoundInstance* inst = &s->m_Instances[i];
            // Marks the slot as free; the zero left by calloc would look like slot 0 in use.
            inst->m_Index = INVALID_INDEX;
            inst->m_SoundDataIndex = INVALID_INDEX;
            inst->m_Frames = (char*)calloc(1, frame_bytes);
            WY_ASSERT(inst->m_Frames != 0);
        }
        s->m_InstancePool.SetCapacity((uint16)max_instances);

        s->m_SoundDataCount = max_data;
        s->m_SoundData = (SoundData*)calloc(max_data ? max_data : 1, sizeof(SoundData));
        WY_ASSERT(s->m_SoundData != 0);
        for (uint32 i = 0; i < max_data; ++i)
            s->m_SoundData[i].m_Index = INVALID_INDEX;
        s->m_SoundDataPool.SetCapacity((uint16)max_data);

        s->m_GroupMap.SetCapacity(MAX_GROUPS * 2 + 1, MAX_GROUPS);
        for (uint32 i = 0; i < OUTPUT_BUFFER_COUNT; ++i)
        {
            s->m_OutBuffers[i] = (int16*)calloc(s->m_FrameCount * 2, sizeof(int16));
            WY_ASSERT(s->m_OutBuffers[i] != 0);
        }
        s->m_NextOutBuffer = 0;
        s->m_HasAudioFocus = false;
        s->m_IsDeviceStopped = false;
        // Has to be set before AddGroup, which reaches the system through System().
        g_SoundSystem = s;

        // Must be the first group added: it gets index 0, which the mixer takes as the master.
        AddGroup("master");
        SoundGroup* master = FindGroup(s, g_MasterGroupHash);
        master->m_Gain = Value{0.0f, master_gain, master_gain};
        return RESULT_OK;
    }

    // Does nothing without a system, so a second call is harmless. Handles given out earlier are
    // dead afterwards, and Initialize may then be called again.
    Result Finalize()
    {
        SoundSystem* s = g_SoundSystem;
        if (!s)
            return RESULT_OK;
        // Goes first: it closes decoders still open while the bytes they were opened on exist.
        wySoundCodec::Delete(s->m_CodecContext);
        for (uint32 i = 0; i < s->m_InstanceCount; ++i)
        {
            SoundInstance* inst = &s->m_Instances[i];
            if (inst->m_Index != INVALID_INDEX && inst->m_Bytes)
                ReleaseBytes(inst->m_Bytes);
            free(inst->m_Frames);
        }
        for (uint32 i = 0; i < s->m_SoundDataCount; ++i)
        {
            SoundData* d = &s->m_SoundData[i];
            if (d->m_Index != INVALID_INDEX)
                ReleaseBytes(d->m_Bytes);
        }
        for (uint32 i = 0; i < OUTPUT_BUFFER_COUNT; ++i)
            free(s->m_OutBuffers[i]);
        for (uint32 i = 0; i < MAX_GROUPS; ++i)
            free(s->m_Groups[i].m_MixBuffer);
        s->m_DeviceType->m_Close(s->m_Device);
        free(s->m_Instances);
        free(s->m_SoundData);
        delete s;
        g_SoundSystem = 0;
        return RESULT_OK;
    }

    // Takes a slot and a private copy of the bytes. The content is not looked at here; a decoder
    // first sees it in NewSoundInstance. With no slot left it returns RESULT_OUT_OF_SLOTS and a
    // null handle.
    Result NewSoundData(const void* sound_buffer, uint32 sound_buffer_size, SoundDataType type, HSoundData* sound_data)
    {
        SoundSystem* s = System();
        WY_ASSERT(sound_data != 0);
        WY_ASSERT(sound_buffer != 0 || sound_buffer_size == 0);
        if (s->m_SoundDataPool.Remaining() == 0)
        {
            *sound_data = 0;
            return RESULT_OUT_OF_SLOTS;
        }
        uint16 index = s->m_SoundDataPool.Pop();
        SoundData* d = &s->m_SoundData[index];
        d->m_Type = type;
        d->m_Bytes = NewBytes(sound_buffer, sound_buffer_size);
        d->m_Index = index;
        *sound_data = d;
        return RESULT_OK;
    }

    // Replaces the bytes but keeps the handle and the type, so the new content must be in the same
    // format. Instances made later use it.
    Result SetSoundData(HSoundData sound_data, const void* sound_buffer, uint32 sound_buffer_size)
    {
        SoundData* d = CheckData(sound_data);
        WY_ASSERT(sound_buffer != 0 || sound_buffer_size == 0);
        // Instances playing the old bytes keep their hold on them.
        ReleaseBytes(d->m_Bytes);
        d->m_Bytes = NewBytes(sound_buffer, sound_buffer_size);
        return RESULT_OK;
    }

    // The handle dies here, while instances made from it go on playing through their own hold.
    Result DeleteSoundData(HSoundData sound_data)
    {
        SoundData* d = CheckData(sound_data);
        SoundSystem* s = System();
        ReleaseBytes(d->m_Bytes);
        d->m_Bytes = 0;
        // Read before the field is overwritten, or the pool would get INVALID_INDEX back instead
        // of the slot.
        uint16 index = d->m_Index;
        d->m_Index = INVALID_INDEX;
        s->m_SoundDataPool.Push(index);
        return RESULT_OK;
    }

    // Creates a stopped instance in the master group, not looping, with its own decoder, so
    // several can play the same data at different positions.
    Result NewSoundInstance(HSoundData sound_data, HSoundInstance* sound_instance)
    {
        SoundData* d = CheckData(sound_data);
        SoundSystem* s = System();
        WY_ASSERT(sound_instance != 0);
        *sound_instance = 0;
        if (s->m_InstancePool.Remaining() == 0)
            return RESULT_OUT_OF_SLOTS;

        wySoundCodec::Format format = d->m_Type == SOUND_DATA_TYPE_OGG_VORBIS ? wySoundCodec::FORMAT_VORBIS
                                                                              : wySoundCodec::FORMAT_WAV;
        wySoundCodec::HDecoder decoder = 0;
        // Opened before an instance slot is taken, so a failure returns without having to give a
        // slot back.
        wySoundCodec::Result r = wySoundCodec::NewDecoder(s->m_CodecContext, format, d->m_Bytes->m_Data,
                                                          d->m_Bytes->m_Size, &decoder);
        if (r != wySoundCodec::RESULT_OK)
        {
            wyLogError("Failed to decode sound (%d)", (int)r);
            return RESULT_DECODE_ERROR;
        }

        uint16 index = s->m_InstancePool.Pop();
        SoundInstance* inst = &s->m_Instances[index];
        inst->m_Index = index;
        inst->m_SoundDataIndex = d->m_Index;
        // Shift moves m_Current into m_Prev on the first update, so the sound starts at full gain
        // and not with a fade from 0.
        inst->m_Gain = Value{0.0f, 1.0f, 1.0f};
        inst->m_Decoder = decoder;
        inst->m_Bytes = d->m_Bytes;
        // The decoder was given this block's data, so the instance must hold the block as long as
        // the decoder lives.
        ++inst->m_Bytes->m_Holders;
        inst->m_FrameCount = 0;
        inst->m_FrameFraction = 0;
        inst->m_Group = g_MasterGroupHash;
        inst->m_Looping = 0;
        inst->m_EndOfStream = 0;
        inst->m_Playing = 0;
        *sound_instance = inst;
        return RESULT_OK;
    }

    // Deleting while playing is logged as an error but still carried out. The decoder is closed
    // before the bytes are released, as this may be their last holder; m_Frames stays with the
    // slot for its next user.
    Result DeleteSoundInstance(HSoundInstance sound_instance)
    {
        SoundInstance* inst = CheckInstance(sound_instance);
        SoundSystem* s = System();
        if (inst->m_Playing)
        {
            wyLogError("Deleting playing sound instance");
            inst->m_Playing = 0;
            wySoundCodec::Reset(s->m_CodecContext, inst->m_Decoder);
        }
        wySoundCodec::DeleteDecoder(s->m_CodecContext, inst->m_Decoder);
        ReleaseBytes(inst->m_Bytes);
        uint16 index = inst->m_Index;
        inst->m_Decoder = 0;
        inst->m_Bytes = 0;
        inst->m_FrameCount = 0;
        inst->m_FrameFraction = 0;
        inst->m_Index = INVALID_INDEX;
        inst->m_SoundDataIndex = INVALID_INDEX;
        inst->m_EndOfStream = 0;
        s->m_InstancePool.Push(index);
        return RESULT_OK;
    }

    // Sets a flag and leaves the decoding to the next update. It does not rewind or clear
    // m_EndOfStream; Stop does both.
    Result Play(HSoundInstance sound_instance)
    {
        CheckInstance(sound_instance)->m_Playing = 1;
        return RESULT_OK;
    }

    // The position is lost, so this is no pause. Frames already decoded stay in the buffer and are
    // still mixed by later updates.
    Result Stop(HSoundInstance sound_instance)
    {
        SoundInstance* inst = CheckInstance(sound_instance);
        inst->m_Playing = 0;
        // Rewound, so the stream has not ended any more: a later Play starts over.
        inst->m_EndOfStream = 0;
        wySoundCodec::Reset(System()->m_CodecContext, inst->m_Decoder);
        return RESULT_OK;
    }

    bool IsPlaying(HSoundInstance sound_instance)
    {
        return CheckInstance(sound_instance)->m_Playing != 0;
    }

    // Read when the stream runs out, so a change takes effect even during playback.
    Result SetLooping(HSoundInstance sound_instance, bool looping)
    {
        CheckInstance(sound_instance)->m_Looping = looping ? 1 : 0;
        return RESULT_OK;
    }

    // The gain is taken from the x component and has no upper limit. During playback just the
    // target changes, and the next update ramps to it.
    Result SetParameter(HSoundInstance sound_instance, Parameter parameter, const Vectormath::Aos::Vector4& value)
    {
        SoundInstance* inst = CheckInstance(sound_instance);
        if (parameter != PARAMETER_GAIN)
        {
            wyLogError("Invalid parameter: %d\n", (int)parameter);
            return RESULT_INVALID_PARAMETER;
        }
        float gain = value.getX();
        // Written as a negated test so that NaN, for which gain > 0 is false, also becomes 0.
        if (!(gain > 0.0f))
            gain = 0.0f;
        inst->m_Gain.m_Next = gain;
        if (!inst->m_Playing)
        {
            // A sound started later begins at this gain instead of ramping to it.
            inst->m_Gain.m_Prev = 0.0f;
            inst->m_Gain.m_Current = gain;
        }
        return RESULT_OK;
    }

    Result SetInstanceGroup(HSoundInstance sound_instance, const char* group)
    {
        return SetInstanceGroup(sound_instance, wyHashString64(group));
    }

    // Leaves the instance where it was if the group does not exist. The hash is stored, and the
    // mixer looks the group up again for each buffer.
    Result SetInstanceGroup(HSoundInstance sound_instance, uint64 group_hash)
    {
        SoundInstance* inst = CheckInstance(sound_instance);
        if (!FindGroup(System(), group_hash))
            return RESULT_NO_SUCH_GROUP;
        inst->m_Group = group_hash;
        return RESULT_OK;
    }

    // Adding an existing name succeeds and keeps its gain and levels. Indices are handed out in
    // order and not reused, and "master" takes one of the MAX_GROUPS places.
    Result AddGroup(const char* group)
    {
        SoundSystem* s = System();
        uint64 hash = wyHashString64(group);
        if (s->m_GroupMap.Get(hash))
            return RESULT_OK;
        if (s->m_GroupCount >= MAX_GROUPS)
            return RESULT_OUT_OF_GROUPS;
        int index = (int)s->m_GroupCount++;
        SoundGroup* g = &s->m_Groups[index];
        g->m_NameHash = hash;
        g->m_Gain = Value{0.0f, 1.0f, 1.0f};
        g->m_MixBuffer = (float*)calloc(s->m_FrameCount * 2, sizeof(float));
        WY_ASSERT(g->m_MixBuffer != 0);
        memset(g->m_SumSquaredMemory, 0, sizeof(g->m_SumSquaredMemory));
        memset(g->m_PeakMemory, 0, sizeof(g->m_PeakMemory));
        g->m_MemoryIndex = 0;
        s->m_GroupMap.Put(hash, index);
        return RESULT_OK;
    }

    // Sets the target, which GetGroupGain reads back at once; the next update with a free device
    // slot ramps to it. There is no range check here: the mixer limits groups other than master to
    // 0..1.
    Result SetGroupGain(uint64 group_hash, float gain)
    {
        SoundGroup* g = FindGroup(System(), group_hash);
        if (!g)
            return RESULT_NO_SUCH_GROUP;
        g->m_Gain.m_Next = gain;
        return RESULT_OK;
    }

    Result GetGroupGain(uint64 group_hash, float* gain)
    {
        SoundGroup* g = FindGroup(System(), group_hash);
        if (!g)
            return RESULT_NO_SUCH_GROUP;
        *gain = g->m_Gain.m_Next;
        return RESULT_OK;
    }

    uint32 GetGroupCount()
    {
        return System()->m_GroupCount;
    }

    Result GetGroupHash(uint32 index, uint64* hash)
    {
        SoundSystem* s = System();
        if (index >= s->m_GroupCount)
            return RESULT_NO_SUCH_GROUP;
        *hash = s->m_Groups[index].m_NameHash;
        return RESULT_OK;
    }

    namespace
    {
        // Visits the ring backwards, one buffer per step, while the window
        // still has samples to cover.
        void WalkLevels(SoundSystem* s, SoundGroup* g, float window, float sums[2], float peaks[2], uint32* steps)
        {
            // Counts down by one buffer per step, so the window is rounded up: 0.1 s at 44100 Hz
            // is 4410 samples, which takes 6 buffers of 768. A window of 0 or less takes no step.
            int samples = (int)(s->m_MixRate * window);
            sums[0] = sums[1] = 0.0f;
            peaks[0] = peaks[1] = 0.0f;
            *steps = 0;
            // m_MemoryIndex is the place of the next write, so the newest entry is one before it.
            // Adding LEVEL_MEMORY first keeps the unsigned value from wrapping below 0.
            uint32 index = (g->m_MemoryIndex + LEVEL_MEMORY - 1) % LEVEL_MEMORY;
            while (samples > 0)
            {
                sums[0] += g->m_SumSquaredMemory[index][0];
                sums[1] += g->m_SumSquaredMemory[index][1];
                if (g->m_PeakMemory[index][0] > peaks[0])
                    peaks[0] = g->m_PeakMemory[index][0];
                if (g->m_PeakMemory[index][1] > peaks[1])
                    peaks[1] = g->m_PeakMemory[index][1];
                samples -= (int)s->m_FrameCount;
                ++*steps;
                // A window longer than the ring goes round it again; steps grows along with the
                // sums, so GetGroupRMS still gets a proper mean.
                index = (index + LEVEL_MEMORY - 1) % LEVEL_MEMORY;
            }
        }
    }

    // Averages over the frames really covered, not over the requested window: 6 steps of 768
    // divide by 4608. A result of 1 stands for full scale, and since levels are taken before
    // clipping, loud mixes may exceed it.
    Result GetGroupRMS(uint64 group_hash, float window, float* rms_left, float* rms_right)
    {
        SoundSystem* s = System();
        SoundGroup* g = FindGroup(s, group_hash);
        if (!g)
            return RESULT_NO_SUCH_GROUP;
        float sums[2], peaks[2];
        uint32 steps;
        WalkLevels(s, g, window, sums, peaks, &steps);
        if (steps == 0)
        {
            // A window shorter than one frame: nothing measured.
            *rms_left = *rms_right = 0.0f;
            return RESULT_OK;
        }
        float n = (float)s->m_FrameCount * (float)steps;
        *rms_left = sqrtf(sums[0] / n) / 32767.0f;
        *rms_right = sqrtf(sums[1] / n) / 32767.0f;
        return RESULT_OK;
    }

    // The ring stores squared peaks, hence the root: two full-scale sounds adding up to 65534 give
    // 2.0. With no step taken the peaks are 0 and so is the result.
    Result GetGroupPeak(uint64 group_hash, float window, float* peak_left, float* peak_right)
    {
        SoundSystem* s = System();
        SoundGroup* g = FindGroup(s, group_hash);
        if (!g)
            return RESULT_NO_SUCH_GROUP;
        float sums[2], peaks[2];
        uint32 steps;
        WalkLevels(s, g, window, sums, peaks, &steps);
        *peak_left = sqrtf(peaks[0]) / 32767.0f;
        *peak_right = sqrtf(peaks[1]) / 32767.0f;
        return RESULT_OK;
    }

    Result Update()
    {
        // The sound component may update before or without a system.
        return g_SoundSystem ? UpdateSystem(g_SoundSystem) : RESULT_OK;
    }

    bool IsMusicPlaying()
    {
        return false;
    }

    // UpdateSystem asks this on each run and stops the device on true; with this constant answer
    // the device keeps running.
    bool IsPhoneCallActive()
    {
        return false;
    }
}
