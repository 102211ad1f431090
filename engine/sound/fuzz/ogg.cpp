// Ogg Vorbis through both Vorbis decoders. Input that starts with "OggS" is
// a file as it is; other input is a list of (16-bit offset, byte) edits to a
// valid stream made by sox at build time, so the fuzzer gets past the headers.
#include <stdint.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <vector>
#include <sound/sound_codec.h>
#include <wylib/log.h>

namespace
{
    std::vector<uint8_t> g_Seed;

    void Run(const char* name, const uint8_t* data, size_t size)
    {
        const wySoundCodec::DecoderInfo* d = wySoundCodec::GetFirstDecoder();
        while (d && strcmp(d->m_Name, name) != 0)
            d = d->m_Next;
        if (!d)
            __builtin_trap();
        void* stream = 0;
        if (d->m_Open(data, (uint32)size, &stream) != wySoundCodec::RESULT_OK)
            return;
        char buffer[4096];
        uint32 got = 0, skipped = 0, total = 0;
        d->m_Decode(stream, buffer, sizeof(buffer), &got);
        d->m_Skip(stream, 20000, &skipped);
        // Bounded: a small file can claim a long stream.
        while (total < (4u << 20) && d->m_Decode(stream, buffer, sizeof(buffer), &got) == wySoundCodec::RESULT_OK && got > 0)
            total += got;
        d->m_Reset(stream);
        d->m_Decode(stream, buffer, sizeof(buffer), &got);
        d->m_Close(stream);
    }
}

// stb_vorbis (Debian's build) leaks its temporary setup memory when a header
// is malformed; that leak is the library's own, so it is not reported here.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libstb.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    FILE* f = fopen(WY_SOUND_FIXTURES "/sine440_mono_44100.ogg", "rb");
    if (f)
    {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            g_Seed.insert(g_Seed.end(), buf, buf + n);
        fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> file;
    if (size >= 4 && memcmp(data, "OggS", 4) == 0)
    {
        file.assign(data, data + size);
    }
    else
    {
        file = g_Seed;
        for (size_t i = 0; i + 3 <= size && !file.empty(); i += 3)
            file[(data[i] | (data[i + 1] << 8)) % file.size()] = data[i + 2];
    }
    Run("VorbisDecoderTremolo", file.data(), file.size());
    Run("VorbisDecoderStb", file.data(), file.size());
    return 0;
}
