/*
 * Runs two Vorbis decoders over short Ogg files and compares their output with each other and with
 * known rates, channels and lengths. Most tests fetch a decoder by name and call its function
 * table directly, so both are covered whichever one the codec would choose; one test goes through
 * a codec context to check that choice. A stream is opened, then decoded, skipped or reset in some
 * order, then closed. Decode and skip count bytes, while the expected lengths count frames. Bad
 * input has to be refused on opening, so those tests have no stream to close.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <sound/sound_codec.h>

#include "sound_test_util.h"

using namespace wySoundCodec;

namespace
{
    // Follows the list of registered decoders. The result is null when no decoder has exactly this
    // name.
    const DecoderInfo* ByName(const char* name)
    {
        for (const DecoderInfo* d = GetFirstDecoder(); d; d = d->m_Next)
            if (strcmp(d->m_Name, name) == 0)
                return d;
        return 0;
    }

    // Every PCM sample of the stream, read in chunks of chunk bytes.
    std::vector<int16> DecodeAll(const DecoderInfo* d, void* stream, uint32 chunk = 4096)
    {
        // Starts from the stream's current position, so a caller that wants the whole stream must
        // open or reset it first.
        std::vector<int16> out;
        std::vector<char> buffer(chunk);
        for (;;)
        {
            uint32 got = 0;
            EXPECT_EQ(RESULT_OK, d->m_Decode(stream, buffer.data(), chunk, &got));
            // The end is told by success with 0 bytes, not by an error code.
            if (got == 0)
                break;
            const int16* s = (const int16*)buffer.data();
            // got is in bytes and a sample takes two, so a full 4096-byte chunk adds 2048 samples.
            out.insert(out.end(), s, s + got / 2);
        }
        return out;
    }

    // What a decoder must report for one test file. m_Frames counts a stereo pair once: 11025
    // frames last 0.25 s at 44100 Hz and 0.5 s at 22050 Hz.
    struct Fixture
    {
        const char* m_File;
        uint32 m_Rate;
        uint8 m_Channels;
        uint32 m_Frames;
    };

    const Fixture FIXTURES[] = {
        {"sine440_mono_44100.ogg", 44100, 1, 11025},
        {"sine_stereo_22050.ogg", 22050, 2, 11025},
    };

    const char* const DECODERS[] = {"VorbisDecoderTremolo", "VorbisDecoderStb"};
}

TEST(VorbisDecoders, BothDecodeTheSameFramesAndClosePcm)
{
    for (const Fixture& f : FIXTURES)
    {
        SCOPED_TRACE(f.m_File);
        std::string ogg = soundtest::Fixture(f.m_File);
        ASSERT_FALSE(ogg.empty());
        std::vector<int16> pcm[2];
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(DECODERS[i]);
            const DecoderInfo* d = ByName(DECODERS[i]);
            ASSERT_NE(nullptr, d);
            void* stream = 0;
            ASSERT_EQ(RESULT_OK, d->m_Open(ogg.data(), (uint32)ogg.size(), &stream));
            Info info;
            d->m_GetInfo(stream, &info);
            EXPECT_EQ(f.m_Rate, info.m_Rate);
            EXPECT_EQ(f.m_Channels, info.m_Channels);
            EXPECT_EQ(16, info.m_BitsPerSample);
            // The decoded size is reported as 0 for Vorbis, so a reader has to go on until a
            // decode gives nothing.
            EXPECT_EQ(0u, info.m_Size);
            // Odd chunk sizes too: only whole frames come out.
            pcm[i] = DecodeAll(d, stream, i == 0 ? 4096 : 1000);
            EXPECT_EQ(f.m_Frames * f.m_Channels, pcm[i].size());
            d->m_Close(stream);
        }
        // Must stop the test on a mismatch, as the loop below indexes both arrays with the same k.
        ASSERT_EQ(pcm[0].size(), pcm[1].size());
        int max_diff = 0;
        double energy = 0;
        for (size_t k = 0; k < pcm[0].size(); ++k)
        {
            max_diff = std::max(max_diff, abs(pcm[0][k] - pcm[1][k]));
            energy += (double)pcm[0][k] * pcm[0][k];
        }
        // The decoders need not agree to the bit: 64 is about 0.2% of full scale.
        EXPECT_LE(max_diff, 64);
        // Not silence: the tone is there.
        EXPECT_GT(energy / pcm[0].size(), 1e6);
    }
}

// The file is mono with 16-bit samples, so a frame is two bytes throughout this test.
TEST(VorbisDecoders, SkipPastTheEndThenResetDropsThePendingSkip)
{
    std::string ogg = soundtest::Fixture("sine440_mono_44100.ogg");
    for (const char* name : DECODERS)
    {
        SCOPED_TRACE(name);
        const DecoderInfo* d = ByName(name);
        void* stream = 0;
        ASSERT_EQ(RESULT_OK, d->m_Open(ogg.data(), (uint32)ogg.size(), &stream));
        char first[512];
        uint32 got = 0;
        ASSERT_EQ(RESULT_OK, d->m_Decode(stream, first, sizeof(first), &got));
        ASSERT_EQ(sizeof(first), got);

        // 10 s of a 0.25 s stream: it stops at the last frame.
        uint32 skipped = 0;
        ASSERT_EQ(RESULT_OK, d->m_Skip(stream, 10 * 44100 * 2, &skipped));
        // The first decode took 512 bytes, or 256 frames, so 10769 frames (21538 bytes) are left
        // to skip out of the 882000 bytes asked for.
        EXPECT_EQ((11025 - 256) * 2u, skipped);
        char buffer[512];
        ASSERT_EQ(RESULT_OK, d->m_Decode(stream, buffer, sizeof(buffer), &got));
        EXPECT_EQ(0u, got);

        // A skip left pending, then Reset: decoding restarts at frame 0.
        ASSERT_EQ(RESULT_OK, d->m_Reset(stream));
        ASSERT_EQ(RESULT_OK, d->m_Skip(stream, 4000, &skipped));
        EXPECT_EQ(4000u, skipped);
        // No decode comes between the skip and this reset. If the 2000 skipped frames were still
        // owed afterwards, the next decode would not match the bytes in first.
        ASSERT_EQ(RESULT_OK, d->m_Reset(stream));
        ASSERT_EQ(RESULT_OK, d->m_Decode(stream, buffer, sizeof(buffer), &got));
        ASSERT_EQ(sizeof(buffer), got);
        EXPECT_EQ(0, memcmp(first, buffer, sizeof(buffer)));

        // A skip lands where decoding of the whole stream would be.
        ASSERT_EQ(RESULT_OK, d->m_Reset(stream));
        std::vector<int16> all = DecodeAll(d, stream);
        ASSERT_EQ(RESULT_OK, d->m_Reset(stream));
        ASSERT_EQ(RESULT_OK, d->m_Skip(stream, 2000 * 2, &skipped));
        ASSERT_EQ(RESULT_OK, d->m_Decode(stream, buffer, sizeof(buffer), &got));
        ASSERT_EQ(sizeof(buffer), got);
        // 4000 bytes is 2000 mono frames, so the 256 samples read next must equal all[2000] to
        // all[2255] exactly.
        EXPECT_EQ(0, memcmp(&all[2000], buffer, sizeof(buffer)));
        d->m_Close(stream);
    }
}

TEST(VorbisDecoders, NonOggDataIsRefused)
{
    std::string wav = soundtest::Wav16(44100, 1, {1, 2, 3, 4});
    std::string ogg = soundtest::Fixture("sine440_mono_44100.ogg");
    // Another format, no bytes at all, plain filler, and a real Ogg file cut after 60 bytes, which
    // begins correctly but ends too soon.
    const std::string inputs[] = {wav, std::string(), std::string(5000, 'x'), ogg.substr(0, 60)};
    for (const char* name : DECODERS)
    {
        SCOPED_TRACE(name);
        const DecoderInfo* d = ByName(name);
        for (const std::string& in : inputs)
        {
            // An exact-size copy leaves no spare bytes behind the input. For the empty input,
            // data() may be null, so opening must cope with that and a size of 0.
            std::vector<char> bytes(in.begin(), in.end());
            void* stream = 0;
            EXPECT_EQ(RESULT_INVALID_FORMAT, d->m_Open(bytes.data(), (uint32)bytes.size(), &stream));
        }
    }
}

TEST(VorbisDecoders, CodecPicksTremolo)
{
    std::string ogg = soundtest::Fixture("sine440_mono_44100.ogg");
    NewCodecContextParams params;
    HCodecContext c = New(params);
    HDecoder d = 0;
    ASSERT_EQ(RESULT_OK, NewDecoder(c, FORMAT_VORBIS, ogg.data(), (uint32)ogg.size(), &d));
    EXPECT_STREQ("VorbisDecoderTremolo", GetDecoderInfo(c, d)->m_Name);
    HDecoder bad = 0;
    // The bytes are the mark that begins an Ogg page, with no page after it.
    EXPECT_EQ(RESULT_INVALID_FORMAT, NewDecoder(c, FORMAT_VORBIS, "OggS", 4, &bad));
    // The failed call must not keep a decoder slot: the count is still the one good decoder.
    EXPECT_EQ(1u, GetDecoderCount(c));
    DeleteDecoder(c, d);
    Delete(c);
}

// Two of the inputs are wrong only at the very end: ten bytes missing, or one byte too many. To
// refuse them on opening, the decoder has to look through the whole file, not just its headers.
TEST(VorbisDecoders, StbRefusesDamagedOrCutPages)
{
    std::string ogg = soundtest::Fixture("sine440_mono_44100.ogg");
    std::string damaged = ogg;
    // XOR with a nonzero value is sure to change the byte, whatever it was.
    damaged[150] ^= 0x55; // inside the header pages: the page checksum no longer matches
    const std::string inputs[] = {damaged, ogg.substr(0, ogg.size() - 10), ogg + "x"};
    const DecoderInfo* d = ByName("VorbisDecoderStb");
    for (const std::string& in : inputs)
    {
        std::vector<char> bytes(in.begin(), in.end());
        void* stream = 0;
        EXPECT_EQ(RESULT_INVALID_FORMAT, d->m_Open(bytes.data(), (uint32)bytes.size(), &stream));
    }
}
