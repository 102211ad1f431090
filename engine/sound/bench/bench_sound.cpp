// Hot paths of the sound system: one frame's Update mixing 32 instances
// (half of them up-sampled), and the two Vorbis decoders on one file.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include <sound/sound.h>
#include <sound/sound_codec.h>

namespace
{
    // Takes one buffer per Update, as a 60 Hz frame loop roughly does.
    int Open(const wySound::OpenDeviceParams*, wySound::HDevice* d) { *d = 0; return 0; }
    void Close(wySound::HDevice) {}
    // Drops the frames and reports success, so the timing covers mixing without any output cost.
    int Queue(wySound::HDevice, const int16*, uint32) { return 0; }
    // Update mixes one buffer per free slot, so a constant 1 means exactly one buffer per call.
    uint32 Free(wySound::HDevice) { return 1; }
    // At this rate the 44100 Hz data needs no up-sampling and the 22050 Hz data is doubled.
    void Info(wySound::HDevice, wySound::DeviceInfo* i) { i->m_MixRate = 44100; }
    void Nop(wySound::HDevice) {}
    // Initialised by position, so the order must follow DeviceType: the two Nops are m_Restart and
    // m_Stop, and the last 0 is m_Next. The record must outlive its registration.
    wySound::DeviceType g_Device = {"bench", Open, Close, Queue, Free, Info, Nop, Nop, 0};

    std::string Wav(uint32 rate, uint32 frames)
    {
        std::string pcm;
        for (uint32 i = 0; i < frames; ++i)
        {
            // A ramp from -10000 towards 9999 that wraps about every 540 frames: i = 540 gives
            // 9980, i = 541 gives -9983.
            int16 v = (int16)((i * 37) % 20000 - 10000);
            pcm.append((const char*)&v, 2);
        }
        // Copies the bytes in host order, which matches RIFF only on a little-endian machine.
        auto u32 = [](uint32 v) { return std::string((const char*)&v, 4); };
        auto u16 = [](uint16 v) { return std::string((const char*)&v, 2); };
        // Format 1 (PCM), one channel, rate, bytes per second, 2 bytes per frame, 16 bits: 16
        // bytes in all, the size written after "fmt ".
        std::string fmt = u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16);
        std::string chunks = "fmt " + u32(16) + fmt + "data" + u32((uint32)pcm.size()) + pcm;
        // The RIFF size also counts the four bytes of "WAVE", hence the + 4.
        return "RIFF" + u32((uint32)chunks.size() + 4) + "WAVE" + chunks;
    }

    // Gives an empty vector when the file can't be opened; the caller has to check for that.
    std::vector<char> ReadFixture(const char* name)
    {
        std::vector<char> out;
        std::string path = std::string(WY_SOUND_FIXTURES) + "/" + name;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            out.insert(out.end(), buf, buf + n);
        fclose(f);
        return out;
    }
}

static void BM_Update32Instances(benchmark::State& state)
{
    // The benchmark library may run this function several times, and the record has just one
    // m_Next, so it must enter the list only once.
    if (!wySound::FindDevice("bench"))
        wySound::RegisterDevice(&g_Device);
    wySound::InitializeParams params;
    params.m_OutputDevice = "bench";
    wySound::Initialize(0, &params);
    std::string full = Wav(44100, 44100), half = Wav(22050, 22050);
    wySound::HSoundData data[2];
    wySound::NewSoundData(full.data(), (uint32)full.size(), wySound::SOUND_DATA_TYPE_WAV, &data[0]);
    wySound::NewSoundData(half.data(), (uint32)half.size(), wySound::SOUND_DATA_TYPE_WAV, &data[1]);
    wySound::HSoundInstance instances[32];
    for (int i = 0; i < 32; ++i)
    {
        wySound::NewSoundInstance(data[i % 2], &instances[i]);
        // Each sound lasts one second, about 57 buffers of 768 frames; without looping, later
        // iterations would mix silence.
        wySound::SetLooping(instances[i], true);
        wySound::Play(instances[i]);
    }
    for (auto _ : state)
        wySound::Update();
    // Counts output frames, not frames per instance. 768 is the default m_FrameCount and has to
    // change with it.
    state.SetItemsProcessed(state.iterations() * 768);
    for (int i = 0; i < 32; ++i)
    {
        // Stopped first, because deleting an instance that still plays logs an error.
        wySound::Stop(instances[i]);
        wySound::DeleteSoundInstance(instances[i]);
    }
    wySound::DeleteSoundData(data[0]);
    wySound::DeleteSoundData(data[1]);
    wySound::Finalize();
}
BENCHMARK(BM_Update32Instances);

// Whole-file decoding; items are PCM frames.
static void BM_DecodeVorbis(benchmark::State& state, const char* name)
{
    std::vector<char> ogg = ReadFixture("sine_stereo_22050.ogg");
    // Searched by name, so that each benchmark measures its own decoder whichever one the system
    // would prefer.
    const wySoundCodec::DecoderInfo* d = wySoundCodec::GetFirstDecoder();
    while (d && strcmp(d->m_Name, name) != 0)
        d = d->m_Next;
    void* stream = 0;
    // The order matters: m_Open is reached only with data and a decoder in hand.
    if (ogg.empty() || !d || d->m_Open(ogg.data(), (uint32)ogg.size(), &stream) != wySoundCodec::RESULT_OK)
    {
        state.SkipWithError("no fixture or decoder");
        return;
    }
    char buffer[768 * 4];
    uint64_t frames = 0;
    for (auto _ : state)
    {
        // Rewinds the one open stream, so the cost of opening it stays outside the timing.
        d->m_Reset(stream);
        uint32 got = 0;
        while (d->m_Decode(stream, buffer, sizeof(buffer), &got) == wySoundCodec::RESULT_OK && got > 0)
            frames += got / 4;
    }
    // frames already sums over all iterations, so it isn't multiplied by their number.
    state.SetItemsProcessed((int64_t)frames);
    d->m_Close(stream);
}
BENCHMARK_CAPTURE(BM_DecodeVorbis, Tremor, "VorbisDecoderTremolo");
BENCHMARK_CAPTURE(BM_DecodeVorbis, StbVorbis, "VorbisDecoderStb");
