// sound_play: plays one WAV or Ogg Vorbis file through the whole sound system
// on the "default" device, then exits once it has been heard out.
//   sound_play <file>   play it (type from its first bytes)
//   sound_play --list   print the registered decoders and devices
// Linked like the engine (static library), so --list also shows that no
// registration was dropped.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include <sound/sound.h>
#include <sound/sound_codec.h>
#include <wylib/time.h>

static bool ReadWhole(const char* path, std::vector<char>* out)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: sound_play <file.wav|file.ogg> | --list\n");
        return 2;
    }
    if (strcmp(argv[1], "--list") == 0)
    {
        for (const wySoundCodec::DecoderInfo* d = wySoundCodec::GetFirstDecoder(); d; d = d->m_Next)
            printf("decoder %s %d\n", d->m_Name, d->m_Score);
        const char* devices[] = {"default", "null"};
        for (const char* name : devices)
            printf("device %s %s\n", name, wySound::FindDevice(name) ? "yes" : "no");
        return 0;
    }

    std::vector<char> bytes;
    if (!ReadWhole(argv[1], &bytes) || bytes.empty())
    {
        fprintf(stderr, "sound_play: cannot read %s\n", argv[1]);
        return 1;
    }
    wySound::SoundDataType type = bytes.size() >= 4 && memcmp(bytes.data(), "OggS", 4) == 0
                                      ? wySound::SOUND_DATA_TYPE_OGG_VORBIS
                                      : wySound::SOUND_DATA_TYPE_WAV;
    wySound::InitializeParams params;
    if (wySound::Initialize(0, &params) != wySound::RESULT_OK)
        return 1;
    wySound::HSoundData data = 0;
    wySound::HSoundInstance instance = 0;
    int code = 1;
    if (wySound::NewSoundData(bytes.data(), (uint32)bytes.size(), type, &data) == wySound::RESULT_OK)
    {
        if (wySound::NewSoundInstance(data, &instance) == wySound::RESULT_OK)
        {
            // The decoder the codec layer picked for this format.
            wySoundCodec::Format format = type == wySound::SOUND_DATA_TYPE_OGG_VORBIS ? wySoundCodec::FORMAT_VORBIS
                                                                                     : wySoundCodec::FORMAT_WAV;
            printf("decoder %s\n", wySoundCodec::FindBestDecoder(format)->m_Name);
            wySound::Play(instance);
            // A frame loop of about 200 Hz; at most a minute.
            for (int i = 0; i < 12000 && wySound::IsPlaying(instance); ++i)
            {
                wySound::Update();
                wyTime::Sleep(5000);
            }
            code = wySound::IsPlaying(instance) ? 1 : 0;
            wySound::Stop(instance);
            wySound::DeleteSoundInstance(instance);
        }
        wySound::DeleteSoundData(data);
    }
    // Closing the device waits until the queued buffers have played.
    wySound::Finalize();
    return code;
}
