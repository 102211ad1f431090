// The sound system's records, shared by the system, the mixer and the tests.
#ifndef WY_SOUND_PRIVATE_H
#define WY_SOUND_PRIVATE_H

#include <sound/sound.h>
#include <sound/sound_codec.h>
#include <wylib/hashtable.h>
#include <wylib/index_pool.h>

namespace wySound
{
    const uint32 OUTPUT_BUFFER_COUNT = 6;
    const uint32 LEVEL_MEMORY = 64;
    const uint16 INVALID_INDEX = 0xffff;

    // Encoded bytes shared by a sound data and the instances created from
    // it; freed when the last holder lets go (hot reload replaces the data's
    // block while older instances still decode from theirs).
    struct SoundBytes
    {
        uint32 m_Holders;
        uint32 m_Size;
        uint8 m_Data[1];
    };

    struct SoundData
    {
        SoundDataType m_Type;
        SoundBytes* m_Bytes;
        uint16 m_Index;
    };

    // A gain with its ramp: setters write m_Next, each update shifts.
    struct Value
    {
        float m_Prev;
        float m_Current;
        float m_Next;
    };

    struct SoundInstance
    {
        uint16 m_Index;
        uint16 m_SoundDataIndex;
        Value m_Gain;
        wySoundCodec::HDecoder m_Decoder;
        SoundBytes* m_Bytes;    // what the decoder reads
        char* m_Frames;         // m_FrameCount stereo 16-bit frames plus one
        uint32 m_FrameCount;    // decoded frames held in m_Frames
        uint32 m_FrameFraction; // resampling position, 31 fraction bits
        uint64 m_Group;
        uint32 m_Looping : 1;
        uint32 m_EndOfStream : 1;
        uint32 m_Playing : 1;
    };

    struct SoundGroup
    {
        uint64 m_NameHash;
        Value m_Gain;
        float* m_MixBuffer; // frame count x 2, interleaved; null while unused
        float m_SumSquaredMemory[LEVEL_MEMORY][2];
        float m_PeakMemory[LEVEL_MEMORY][2];
        uint32 m_MemoryIndex;
    };

    struct SoundSystem
    {
        wySoundCodec::HCodecContext m_CodecContext;
        const DeviceType* m_DeviceType;
        HDevice m_Device;
        SoundInstance* m_Instances;
        uint32 m_InstanceCount;
        wyIndexPool16 m_InstancePool;
        SoundData* m_SoundData;
        uint32 m_SoundDataCount;
        wyIndexPool16 m_SoundDataPool;
        wyHashTable<uint64, int> m_GroupMap;
        SoundGroup m_Groups[MAX_GROUPS];
        uint32 m_GroupCount;
        uint32 m_MixRate;
        uint32 m_FrameCount;
        int16* m_OutBuffers[OUTPUT_BUFFER_COUNT];
        uint32 m_NextOutBuffer;
        bool m_HasAudioFocus;
        bool m_IsDeviceStopped;
    };

    struct MixContext
    {
        uint32 m_BufferIndex;
        uint32 m_BufferCount;
    };

    // The live system, or null.
    SoundSystem* GetSoundSystem();
    // The mixer's update (sound_mix.cpp).
    Result UpdateSystem(SoundSystem* sound);
    // The built-in devices (registered by sound.cpp).
    extern DeviceType g_NullDevice;
    extern DeviceType g_OpenALDevice;
    // The OpenAL source's AL_SOURCE_STATE (device tests).
    int GetOpenALSourceState(HDevice device);
}

#endif
