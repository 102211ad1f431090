// Test helpers: an in-memory WAV builder, the build-time Ogg fixtures and a
// recording output device with scripted free slots.
#ifndef SOUND_TEST_UTIL_H
#define SOUND_TEST_UTIL_H

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>
#include <sound/sound.h>
#include <wylib/byte_order.h>
#include <wytest/files.h>

namespace soundtest
{
    inline void PutU16(std::string* s, uint32_t v)
    {
        uint8 b[2];
        wyByteOrder::WriteU16LE(b, (uint16)v);
        s->append((const char*)b, 2);
    }
    inline void PutU32(std::string* s, uint32_t v)
    {
        uint8 b[4];
        wyByteOrder::WriteU32LE(b, v);
        s->append((const char*)b, 4);
    }

    // One chunk: identifier, declared size (the content's length unless
    // given), content.
    inline std::string Chunk(const char* id, const std::string& content, int64_t declared = -1)
    {
        std::string s(id, 4);
        PutU32(&s, declared < 0 ? (uint32_t)content.size() : (uint32_t)declared);
        return s + content;
    }

    inline std::string FmtContent(uint32_t format, uint32_t channels, uint32_t rate, uint32_t bits)
    {
        std::string s;
        PutU16(&s, format);
        PutU16(&s, channels);
        PutU32(&s, rate);
        PutU32(&s, rate * channels * bits / 8);
        PutU16(&s, channels * bits / 8);
        PutU16(&s, bits);
        return s;
    }

    inline std::string Riff(const std::string& chunks)
    {
        std::string s("RIFF");
        PutU32(&s, (uint32_t)(chunks.size() + 4));
        return s + "WAVE" + chunks;
    }

    inline std::string Pcm16(const std::vector<int16_t>& samples)
    {
        std::string s;
        for (int16_t v : samples)
            PutU16(&s, (uint16_t)v);
        return s;
    }

    // A plain PCM WAV of 16-bit samples (interleaved when stereo).
    inline std::string Wav16(uint32_t rate, uint32_t channels, const std::vector<int16_t>& samples)
    {
        return Riff(Chunk("fmt ", FmtContent(1, channels, rate, 16)) + Chunk("data", Pcm16(samples)));
    }

    inline std::string Wav8(uint32_t rate, uint32_t channels, const std::vector<uint8_t>& samples)
    {
        return Riff(Chunk("fmt ", FmtContent(1, channels, rate, 8)) +
                    Chunk("data", std::string((const char*)samples.data(), samples.size())));
    }

    // An Ogg fixture made by sox at build time.
    inline std::string Fixture(const char* name)
    {
        return wytest::ReadFile(std::string(WY_TEST_BUILD_DIR) + "/fixtures/" + name);
    }

    // The recording device "record": reports m_Slots free buffers per call
    // and keeps every queued frame.
    struct Recorder
    {
        uint32_t m_Slots = 1;
        uint32_t m_MixRate = 44100;
        uint32_t m_Queued = 0; // buffers queued
        std::vector<int16_t> m_Frames; // interleaved stereo
        void Clear() { m_Queued = 0; m_Frames.clear(); }
    };
    Recorder& GetRecorder();
    void RegisterRecorder();
}

#endif
