// One frame of 32 playing sounds, three ways over the same one-second
// 44.1 kHz mono WAV and 768 stereo frames per frame: the sound component's
// Update (the entries' life cycle, then the sound system's Update), the
// sound system's Update alone, and OpenAL Soft mixing 32 sources through its
// loopback device (ALC_SOFT_loopback, alcRenderSamplesSOFT).
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <gameobject/gameobject.h>
#include <sound/sound.h>

#include "gamesys/components/comp_sound.h"

namespace
{
    // 768 frames at 44.1 kHz last 17.4 ms, close to a 60 Hz frame. Each benchmark reports this
    // many items per iteration, so items per second divided by 44,100 says how many times faster
    // than real time it mixes.
    const uint32 FRAMES = 768;
    const int SOUNDS = 32;

    // Takes one buffer per Update, as a 60 Hz frame loop roughly does.
    int Open(const wySound::OpenDeviceParams*, wySound::HDevice* d)
    {
        *d = 0;
        return 0;
    }
    void Close(wySound::HDevice) {}
    // The mixed samples are dropped, so no output cost enters the measurement. As nothing is ever
    // used up, Free can report one free buffer each time it is asked.
    int Queue(wySound::HDevice, const int16*, uint32) { return 0; }
    uint32 Free(wySound::HDevice) { return 1; }
    // The same rate as the WAV, so source and output rates match.
    void Info(wySound::HDevice, wySound::DeviceInfo* i) { i->m_MixRate = 44100; }
    void Nop(wySound::HDevice) {}
    // Registered by address and left registered after a SoundSystem is gone, so it has to have
    // static lifetime.
    wySound::DeviceType g_Device = {"gamesys_bench", Open, Close, Queue, Free, Info, Nop, Nop, 0};

    std::vector<int16> Pcm()
    {
        std::vector<int16> pcm(44100);
        // A sawtooth from -10000 to 9999 that wraps about every 541 samples. The subtraction is
        // done in size_t and wraps for remainders under 10000; the cast to int16 brings back the
        // negative value, so i = 0 gives -10000.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = (int16)((i * 37) % 20000 - 10000);
        return pcm;
    }

    // Builds the file in memory with every size taken from the data. The helpers copy the bytes in
    // host order, which matches WAV only on a little-endian machine.
    std::string Wav(const std::vector<int16>& pcm)
    {
        auto u32 = [](uint32 v) { return std::string((const char*)&v, 4); };
        auto u16 = [](uint16 v) { return std::string((const char*)&v, 2); };
        std::string data((const char*)pcm.data(), pcm.size() * 2);
        // PCM, one channel, 44,100 samples and 88,200 bytes a second, 2 bytes a frame, 16 bits a
        // sample: 16 bytes in all, the length written before it.
        std::string fmt = u16(1) + u16(1) + u32(44100) + u32(44100 * 2) + u16(2) + u16(16);
        std::string chunks = "fmt " + u32(16) + fmt + "data" + u32((uint32)data.size()) + data;
        // The RIFF size counts "WAVE" and the chunks but not its own first 8 bytes: 4 + 24 + 8 +
        // 88,200 = 88,236.
        return "RIFF" + u32((uint32)chunks.size() + 4) + "WAVE" + chunks;
    }

    // The sound system over the benchmark device with the WAV as its data.
    struct SoundSystem
    {
        wySound::HSoundData m_Data = 0;
        bool m_Ok = false;
        SoundSystem()
        {
            // Several benchmarks make a SoundSystem in one process, and the device must be
            // registered only once.
            if (!wySound::FindDevice(g_Device.m_Name))
                wySound::RegisterDevice(&g_Device);
            wySound::InitializeParams params;
            params.m_OutputDevice = g_Device.m_Name;
            params.m_FrameCount = FRAMES;
            const std::string wav = Wav(Pcm());
            m_Ok = wySound::Initialize(0, &params) == wySound::RESULT_OK &&
                   wySound::NewSoundData(wav.data(), (uint32)wav.size(), wySound::SOUND_DATA_TYPE_WAV, &m_Data) ==
                       wySound::RESULT_OK;
        }
        // The sound data goes before the system it was made in. Instances made from it must be
        // gone by then, so the benchmarks delete theirs first.
        ~SoundSystem()
        {
            if (m_Data)
                wySound::DeleteSoundData(m_Data);
            wySound::Finalize();
        }
    };

    // Looping keeps the one-second sound playing however many iterations run; otherwise later ones
    // would mix silence. The caller stops and deletes the instance.
    wySound::HSoundInstance NewLooping(wySound::HSoundData data)
    {
        wySound::HSoundInstance instance = 0;
        wySound::NewSoundInstance(data, &instance);
        wySound::SetLooping(instance, true);
        return instance;
    }
}

static void BM_SoundComponentUpdate32Entries(benchmark::State& state)
{
    SoundSystem system;
    if (!system.m_Ok)
    {
        state.SkipWithError("sound system");
        return;
    }
    // The entries keep the address of this local, so it must live as long as they are updated.
    wyGameSystem::Sound sound = {system.m_Data, 0, 1.0f, 1};
    void* world_ptr = 0;
    wyGameObject::ComponentNewWorldParams nw = {};
    nw.m_World = &world_ptr;
    wyGameSystem::CompSoundNewWorld(nw);
    wyGameSystem::SoundWorld* world = (wyGameSystem::SoundWorld*)world_ptr;
    // 32 looping entries, started: as "play_sound" leaves them after their first update.
    for (int i = 0; i < SOUNDS; ++i)
    {
        wyGameSystem::PlayEntry* e = &world->m_Entries[world->m_EntryIndices.Pop()];
        e->m_Sound = &sound;
        e->m_SoundInstance = NewLooping(system.m_Data);
        e->m_Delay = -1.0f;
        wySound::Play(e->m_SoundInstance);
    }
    wyGameObject::UpdateContext context;
    context.m_DT = 1.0f / 60.0f;
    wyGameObject::ComponentsUpdateParams up = {};
    up.m_UpdateContext = &context;
    up.m_World = world;
    for (auto _ : state)
        benchmark::DoNotOptimize(wyGameSystem::CompSoundUpdate(up));
    state.SetItemsProcessed(state.iterations() * FRAMES);
    // Reads slots 0 to 31 directly, which relies on the fresh index pool having handed out exactly
    // these in its first 32 pops.
    for (int i = 0; i < SOUNDS; ++i)
    {
        wySound::Stop(world->m_Entries[i].m_SoundInstance);
        wySound::DeleteSoundInstance(world->m_Entries[i].m_SoundInstance);
    }
    delete world;
}
BENCHMARK(BM_SoundComponentUpdate32Entries);

static void BM_SoundSystemUpdate32Instances(benchmark::State& state)
{
    SoundSystem system;
    if (!system.m_Ok)
    {
        state.SkipWithError("sound system");
        return;
    }
    wySound::HSoundInstance instances[SOUNDS];
    for (int i = 0; i < SOUNDS; ++i)
    {
        instances[i] = NewLooping(system.m_Data);
        wySound::Play(instances[i]);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(wySound::Update());
    state.SetItemsProcessed(state.iterations() * FRAMES);
    for (int i = 0; i < SOUNDS; ++i)
    {
        wySound::Stop(instances[i]);
        wySound::DeleteSoundInstance(instances[i]);
    }
}
BENCHMARK(BM_SoundSystemUpdate32Instances);

static void BM_OpenALLoopback32Sources(benchmark::State& state)
{
    if (!alcIsExtensionPresent(0, "ALC_SOFT_loopback"))
    {
        state.SkipWithError("no ALC_SOFT_loopback");
        return;
    }
    LPALCLOOPBACKOPENDEVICESOFT open_loopback =
        (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(0, "alcLoopbackOpenDeviceSOFT");
    LPALCRENDERSAMPLESSOFT render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(0, "alcRenderSamplesSOFT");
    // With no entry point the device stays null, so one test below covers both failures.
    ALCdevice* device = open_loopback ? open_loopback(0) : 0;
    if (!device || !render)
    {
        state.SkipWithError("loopback device");
        return;
    }
    // Key and value pairs ended by 0. They ask for 16-bit stereo at 44.1 kHz, the rate and
    // channels the sound system mixes to.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, 44100, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    // The al calls below act on the current context, so this has to precede them.
    alcMakeContextCurrent(context);
    const std::vector<int16> pcm = Pcm();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // The size is in bytes: 44,100 samples make 88,200. All 32 sources share this one buffer.
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), (ALsizei)(pcm.size() * 2), 44100);
    ALuint sources[SOUNDS];
    alGenSources(SOUNDS, sources);
    for (int i = 0; i < SOUNDS; ++i)
    {
        alSourcei(sources[i], AL_BUFFER, (ALint)buffer);
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[i]);
    }
    // Two samples per frame, 1,536 in all, while the render call takes its count in frames.
    std::vector<int16> out(FRAMES * 2);
    for (auto _ : state)
    {
        render(device, out.data(), (ALCsizei)FRAMES);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
    // Sources go before the buffer they use, the context is made non-current before it is
    // destroyed, and the device is closed last.
    alSourceStopv(SOUNDS, sources);
    alDeleteSources(SOUNDS, sources);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(0);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenALLoopback32Sources);
