/*
 * Checks how the codec picks a decoder for a format and how a context hands out its fixed number
 * of decoder slots. The selection tests put fake records into the same global list as the built-in
 * decoders and take them out again, because later tests rely on the built-in choice. The slot
 * tests open real in-memory WAV data.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <sound/sound_codec.h>
#include <wytest/log_capture.h>

#include "sound_test_util.h"

using namespace wySoundCodec;

namespace
{
    // The fakes exist only to be ranked: the test that registers them calls FindBestDecoder and
    // opens nothing, so these callbacks just have to fill the record.
    Result FakeOpen(const void*, uint32, void** stream)
    {
        *stream = 0;
        return RESULT_OK;
    }
    void FakeClose(void*) {}
    Result FakeDecode(void*, char*, uint32, uint32* decoded)
    {
        *decoded = 0;
        return RESULT_OK;
    }
    Result FakeReset(void*) { return RESULT_OK; }
    Result FakeSkip(void*, uint32, uint32* skipped)
    {
        *skipped = 0;
        return RESULT_OK;
    }
    void FakeGetInfo(void*, Info* info) { memset(info, 0, sizeof(*info)); }

    DecoderInfo MakeFake(const char* name, Format format, int score)
    {
        // The record is returned by value, so the caller owns the storage that it registers and
        // must keep it alive until it unregisters it.
        DecoderInfo d = {name, format, score, FakeOpen, FakeClose, FakeDecode, FakeReset, FakeSkip, FakeGetInfo, 0};
        return d;
    }
}

TEST(SoundCodec, BuiltinDecodersNewestFirst)
{
    std::vector<std::string> names;
    for (const DecoderInfo* d = GetFirstDecoder(); d; d = d->m_Next)
        names.push_back(d->m_Name);
    ASSERT_EQ((std::vector<std::string>{"VorbisDecoderTremolo", "WavDecoder", "VorbisDecoderStb"}), names);
    EXPECT_STREQ("VorbisDecoderTremolo", FindBestDecoder(FORMAT_VORBIS)->m_Name);
    EXPECT_STREQ("WavDecoder", FindBestDecoder(FORMAT_WAV)->m_Name);
    EXPECT_EQ(nullptr, FindBestDecoder((Format)7));
}

TEST(SoundCodec, HigherScoreWinsAndTiesGoToTheNewest)
{
    DecoderInfo low = MakeFake("low", FORMAT_WAV, -1);
    DecoderInfo first = MakeFake("first", FORMAT_WAV, 1);
    DecoderInfo second = MakeFake("second", FORMAT_WAV, 1);
    RegisterDecoder(&low);
    EXPECT_STREQ("WavDecoder", FindBestDecoder(FORMAT_WAV)->m_Name);
    RegisterDecoder(&first);
    EXPECT_STREQ("first", FindBestDecoder(FORMAT_WAV)->m_Name);
    RegisterDecoder(&second);
    EXPECT_STREQ("second", FindBestDecoder(FORMAT_WAV)->m_Name);
    EXPECT_STREQ("VorbisDecoderTremolo", FindBestDecoder(FORMAT_VORBIS)->m_Name);
    // The records are locals linked into a global list, so they have to leave it before the test
    // returns. The last check shows that the built-in choice is back.
    UnregisterDecoder(&first);
    UnregisterDecoder(&second);
    UnregisterDecoder(&low);
    EXPECT_STREQ("WavDecoder", FindBestDecoder(FORMAT_WAV)->m_Name);
}

TEST(SoundCodec, SlotsAreFixedAndReused)
{
    std::string wav = soundtest::Wav16(44100, 1, {1, 2, 3, 4});
    NewCodecContextParams params;
    EXPECT_EQ(32u, params.m_MaxDecoders);
    params.m_MaxDecoders = 2;
    HCodecContext c = New(params);
    HDecoder a = 0, b = 0, d = 0;
    ASSERT_EQ(RESULT_OK, NewDecoder(c, FORMAT_WAV, wav.data(), (uint32)wav.size(), &a));
    ASSERT_EQ(RESULT_OK, NewDecoder(c, FORMAT_WAV, wav.data(), (uint32)wav.size(), &b));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, NewDecoder(c, FORMAT_WAV, wav.data(), (uint32)wav.size(), &d));
    EXPECT_EQ(nullptr, d);
    DeleteDecoder(c, a);
    // Deleting a left one slot free. The unsupported format must not use it up, or the next
    // NewDecoder would run out of the two slots.
    EXPECT_EQ(RESULT_UNSUPPORTED, NewDecoder(c, (Format)7, wav.data(), (uint32)wav.size(), &d));
    ASSERT_EQ(RESULT_OK, NewDecoder(c, FORMAT_WAV, wav.data(), (uint32)wav.size(), &d));
    EXPECT_STREQ("WavDecoder", GetDecoderInfo(c, d)->m_Name);
    // A failed open gives its slot back.
    EXPECT_EQ(2u, GetDecoderCount(c));
    DeleteDecoder(c, d);
    EXPECT_EQ(RESULT_INVALID_FORMAT, NewDecoder(c, FORMAT_WAV, "nope", 4, &d));
    // Only b is left: d was deleted and the four bad bytes left no decoder behind.
    EXPECT_EQ(1u, GetDecoderCount(c));
    DeleteDecoder(c, b);
    {
        wytest::LogCapture log;
        Delete(c);
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(SoundCodec, DeleteReportsDanglingDecoders)
{
    std::string wav = soundtest::Wav16(44100, 1, {1, 2});
    NewCodecContextParams params;
    params.m_MaxDecoders = 4;
    HCodecContext c = New(params);
    HDecoder d;
    // The same handle is overwritten on purpose, leaving three live decoders for Delete to report
    // in a single line with their count.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(RESULT_OK, NewDecoder(c, FORMAT_WAV, wav.data(), (uint32)wav.size(), &d));
    wytest::LogCapture log;
    Delete(c);
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("ERROR:SOUND: Dangling decoders in codec context (3)\n", log.Lines()[0]);
}
