// wySound: the process-wide sound system: registered sound files (sound
// data), playing voices (sound instances) with their decoders, up to 32
// mixing groups with gains and level history, and the output device.
//
// wySound::Update mixes on the calling thread: there is no audio thread, and
// every function runs on the main thread. Capacities are fixed at Initialize
// (settings "sound.max_sound_data", "sound.max_sound_instances", below 65535);
// the update allocates nothing. Output is 16-bit stereo at the device's mix
// rate; streams must be mono or stereo, 8 or 16 bits, at or below that rate
// (lower rates are up-sampled). Devices are records of functions found by
// name: "default" (OpenAL) and "null" are built in.
//
// Sound data bytes are the system's own copy; an instance reads the bytes that
// were current when it was created until it is deleted, so SetSoundData and
// DeleteSoundData are safe while instances of the data play.
#ifndef WY_SOUND_H
#define WY_SOUND_H

#include <vectormath/vectormath.h>
#include <wylib/configfile.h>
#include <wylib/shared_types.h>

namespace wySound
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_OUT_OF_SLOTS = -3,
        RESULT_INVALID_PARAMETER = -6,
        RESULT_DECODE_ERROR = -8,
        RESULT_DEVICE_NOT_FOUND = -11,
        RESULT_OUT_OF_GROUPS = -12,
        RESULT_NO_SUCH_GROUP = -13,
        RESULT_NOTHING_TO_PLAY = -14, // internal to the update, never returned
        RESULT_UNKNOWN_ERROR = -1000,
    };

    enum SoundDataType
    {
        SOUND_DATA_TYPE_WAV = 0,
        SOUND_DATA_TYPE_OGG_VORBIS = 1,
    };

    enum Parameter
    {
        PARAMETER_GAIN = 0,
    };

    typedef struct SoundData* HSoundData;
    typedef struct SoundInstance* HSoundInstance;
    typedef void* HDevice;

    const uint32 MAX_GROUPS = 32;

    struct InitializeParams
    {
        InitializeParams();
        const char* m_OutputDevice; // device name; default "default"
        float m_MasterGain;         // gain of the "master" group; default 1
        uint32 m_MaxSoundData;      // sound data slots; default 128
        uint32 m_MaxSources;        // no effect; default 16
        uint32 m_MaxBuffers;        // no effect; default 32
        uint32 m_BufferSize;        // no effect; default 49152
        uint32 m_FrameCount;        // stereo frames per mix and output buffer; default 768
        uint32 m_MaxInstances;      // instance and decoder slots; default 256
    };

    // Fills the defaults above.
    void SetDefaultInitializeParams(InitializeParams* params);

    struct OpenDeviceParams
    {
        OpenDeviceParams() : m_BufferCount(6), m_FrameCount(768) {}
        uint32 m_BufferCount; // output buffers the device keeps; default 6
        uint32 m_FrameCount;  // stereo frames per buffer; default 768
    };

    struct DeviceInfo
    {
        uint32 m_MixRate; // frames per second
    };

    // An output device: a static record of functions, registered by name.
    struct DeviceType
    {
        const char* m_Name;
        int (*m_Open)(const OpenDeviceParams* params, HDevice* device);
        void (*m_Close)(HDevice device);
        int (*m_Queue)(HDevice device, const int16* frames, uint32 frame_count);
        uint32 (*m_FreeBufferSlots)(HDevice device);
        void (*m_DeviceInfo)(HDevice device, DeviceInfo* info);
        void (*m_Restart)(HDevice device);
        void (*m_Stop)(HDevice device);
        DeviceType* m_Next;
    };

    // Puts the record at the head of the device list (newest first).
    void RegisterDevice(DeviceType* device);
    // The newest registered device of that name, or null.
    const DeviceType* FindDevice(const char* name);

    // Opens the named device and creates the system; settings may be null.
    // RESULT_DEVICE_NOT_FOUND (logged) for an unknown name; a device's Open
    // failure is logged and returned unchanged. Initialising twice is a
    // contract violation.
    Result Initialize(wyConfigFile::HConfig config, const InitializeParams* params);
    // Frees everything and closes the device; 0, also when not initialised.
    Result Finalize();
    // True between a successful Initialize and Finalize.
    bool IsInitialized();

    // Copies size bytes into a free data slot; RESULT_OUT_OF_SLOTS (out null)
    // when none is free.
    Result NewSoundData(const void* sound_buffer, uint32 sound_buffer_size, SoundDataType type, HSoundData* sound_data);
    // Replaces the bytes (hot reload). Live instances go on with the old
    // bytes, which are freed with the last of them; new instances get these.
    Result SetSoundData(HSoundData sound_data, const void* sound_buffer, uint32 sound_buffer_size);
    // Frees the slot; instances still alive keep their bytes until deleted.
    Result DeleteSoundData(HSoundData sound_data);

    // Opens a decoder on the data; RESULT_OUT_OF_SLOTS without a free slot,
    // RESULT_DECODE_ERROR (logged) when the data does not decode.
    Result NewSoundInstance(HSoundData sound_data, HSoundInstance* sound_instance);
    // Frees the instance (an ERROR line when it still plays).
    Result DeleteSoundInstance(HSoundInstance sound_instance);

    // Mixing starts at the next Update.
    Result Play(HSoundInstance sound_instance);
    // Stops and rewinds; frames already decoded are still mixed out.
    Result Stop(HSoundInstance sound_instance);
    bool IsPlaying(HSoundInstance sound_instance);
    Result SetLooping(HSoundInstance sound_instance, bool looping);
    // PARAMETER_GAIN (x, at least 0) only; another parameter is logged and
    // gives RESULT_INVALID_PARAMETER.
    Result SetParameter(HSoundInstance sound_instance, Parameter parameter, const Vectormath::Aos::Vector4& value);
    // Moves the instance into an existing group; RESULT_NO_SUCH_GROUP else.
    Result SetInstanceGroup(HSoundInstance sound_instance, const char* group);
    Result SetInstanceGroup(HSoundInstance sound_instance, uint64 group_hash);

    // Creates the group unless it exists; RESULT_OUT_OF_GROUPS for a 33rd.
    Result AddGroup(const char* group);
    Result SetGroupGain(uint64 group_hash, float gain);
    Result GetGroupGain(uint64 group_hash, float* gain);
    // Groups in creation order, "master" first.
    uint32 GetGroupCount();
    Result GetGroupHash(uint32 index, uint64* hash);
    // Root mean square over the last window seconds of mixed buffers, 1.0 at
    // full scale; 0 for a window shorter than one frame.
    Result GetGroupRMS(uint64 group_hash, float window, float* rms_left, float* rms_right);
    // Peak over the same window, 1.0 at full scale.
    Result GetGroupPeak(uint64 group_hash, float window, float* peak_left, float* peak_right);

    // Mixes one output buffer per free device buffer and queues them.
    Result Update();

    // Platform queries; always false on this platform.
    bool IsMusicPlaying();
    bool IsPhoneCallActive();
}

#endif
