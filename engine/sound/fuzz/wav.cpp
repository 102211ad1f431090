// Any bytes as a WAV file: through the decoder directly, then played through
// the sound system (mixer included) on a device that takes every buffer.
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <sound/sound.h>
#include <sound/sound_codec.h>
#include <wylib/log.h>

#include "sound/sound_private.h"

namespace
{
    int Open(const wySound::OpenDeviceParams*, wySound::HDevice* d) { *d = 0; return 0; }
    void Close(wySound::HDevice) {}
    int Queue(wySound::HDevice, const int16*, uint32) { return 0; }
    // Each Update therefore mixes three buffers, and the four calls below make twelve, or 9216
    // frames at the default buffer size.
    uint32 Free(wySound::HDevice) { return 3; }
    void Info(wySound::HDevice, wySound::DeviceInfo* i) { i->m_MixRate = 44100; }
    void Nop(wySound::HDevice) {}
    wySound::DeviceType g_Device = {"fuzz", Open, Close, Queue, Free, Info, Nop, Nop, 0};
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    // Has to come before Initialize, which looks the device up by name.
    wySound::RegisterDevice(&g_Device);
    wySound::InitializeParams params;
    params.m_OutputDevice = "fuzz";
    // The system stays up between inputs, so each input must delete its instance; any left behind
    // would use up these two slots, and later inputs would skip playback.
    params.m_MaxInstances = 2;
    wySound::Initialize(0, &params);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The cap also keeps the casts of size to uint32 lossless.
    if (size > (1u << 20))
        return 0;
    const wySoundCodec::DecoderInfo* wav = wySoundCodec::FindBestDecoder(wySoundCodec::FORMAT_WAV);
    void* stream = 0;
    if (wav->m_Open(data, (uint32)size, &stream) == wySoundCodec::RESULT_OK)
    {
        char buffer[1000];
        uint32 got = 0, skipped = 0;
        wav->m_Decode(stream, buffer, sizeof(buffer), &got);
        wav->m_Skip(stream, 333, &skipped);
        // Needs both conditions: a decoder at its end may return RESULT_OK with got at 0, which
        // would otherwise loop forever.
        while (wav->m_Decode(stream, buffer, sizeof(buffer), &got) == wySoundCodec::RESULT_OK && got > 0)
        {
        }
        // Runs after the stream has ended or failed, so the decode that follows checks that a used
        // stream can start again.
        wav->m_Reset(stream);
        wav->m_Decode(stream, buffer, sizeof(buffer), &got);
        wav->m_Close(stream);
    }

    wySound::HSoundData sound_data = 0;
    if (wySound::NewSoundData(data, (uint32)size, wySound::SOUND_DATA_TYPE_WAV, &sound_data) != wySound::RESULT_OK)
        return 0;
    wySound::HSoundInstance instance = 0;
    if (wySound::NewSoundInstance(sound_data, &instance) == wySound::RESULT_OK)
    {
        // Taken from the input's size, so the same input repeats the same path: 44 bytes loop, 45
        // play once.
        wySound::SetLooping(instance, size % 2 == 0);
        wySound::Play(instance);
        for (int i = 0; i < 4; ++i)
            wySound::Update();
        wySound::Stop(instance);
        // Frames decoded before the Stop are still mixed out, and this call runs that path before
        // the instance goes.
        wySound::Update();
        wySound::DeleteSoundInstance(instance);
    }
    wySound::DeleteSoundData(sound_data);
    return 0;
}
