/*
 * Checks the WAV decoder against a table of small files built in memory, then checks its position
 * handling in a separate test. Cases() pairs each file with the expected open result, log line,
 * format and PCM bytes, and the CaseTable test runs every entry through open, info, decode and
 * close. The files vary the order, number and declared sizes of the chunks, since the decoder has
 * to walk them without trusting those sizes. Refused files stop after the open and log checks.
 */
#include <gtest/gtest.h>
#include <string>
#include <sound/sound_codec.h>
#include <wytest/log_capture.h>

#include "sound_test_util.h"

using namespace wySoundCodec;
using namespace soundtest;

namespace
{
    // One file and what the decoder must make of it. For a refused file the rate, channels, bits
    // and PCM are not looked at, so those rows hold zeros and an empty string.
    struct WavCase
    {
        const char* m_Name;
        std::string m_File;
        Result m_Open;
        const char* m_Log;  // expected line, or "" for none
        uint32 m_Rate;
        uint8 m_Channels;
        uint8 m_Bits;
        // Must stay within 64 bytes, since the test reads it with one decode into a buffer of that
        // size.
        std::string m_Pcm;  // every byte handed out
    };

    std::string Bytes(uint32_t n, char c)
    {
        return std::string(n, c);
    }

    // Most rows share fmt16 (PCM, stereo, 22050 Hz, 16 bits) and the same 8 bytes of samples,
    // which make two frames of 4 bytes, so a row differs from "plain" in just the point it tests.
    std::vector<WavCase> Cases()
    {
        std::string fmt16 = Chunk("fmt ", FmtContent(1, 2, 22050, 16));
        std::string pcm = Pcm16({100, -100, 200, -200});
        std::vector<WavCase> c;
        c.push_back({"plain", Wav16(22050, 2, {100, -100, 200, -200}), RESULT_OK, "", 22050, 2, 16, pcm});
        c.push_back({"LIST between fmt and data",
                     Riff(fmt16 + Chunk("LIST", "INFOabc") + Chunk("data", pcm)), RESULT_OK, "",
                     22050, 2, 16, pcm});
        // The samples come before the format is known, so nothing that depends on the frame size
        // can be settled until the walk has ended.
        c.push_back({"data before fmt", Riff(Chunk("data", pcm) + fmt16), RESULT_OK, "", 22050, 2, 16, pcm});
        // Both chunks come twice, and the first of each is wrong: 8000 Hz mono 8-bit, and the
        // bytes "xxxx". Nothing of them may remain in the result.
        c.push_back({"later chunk wins",
                     Riff(Chunk("fmt ", FmtContent(1, 1, 8000, 8)) + fmt16 + Chunk("data", "xxxx") + Chunk("data", pcm)),
                     RESULT_OK, "", 22050, 2, 16, pcm});
        // The chunk after the 3 bytes of "junk" starts at once. Rounding 3 up to 4 would read the
        // next id one byte late and miss the data.
        c.push_back({"odd-sized chunk takes no padding",
                     Riff(fmt16 + Chunk("junk", "abc") + Chunk("data", pcm)), RESULT_OK, "", 22050, 2, 16, pcm});
        // 8-bit samples are handed out as stored, without conversion. The expected string needs
        // its explicit length because it begins with a zero byte.
        c.push_back({"8-bit mono", Wav8(11025, 1, {0, 128, 255}), RESULT_OK, "", 11025, 1, 8,
                     std::string("\x00\x80\xff", 3)});
        c.push_back({"float format", Riff(Chunk("fmt ", FmtContent(3, 1, 44100, 32)) + Chunk("data", Bytes(8, 0))),
                     RESULT_INVALID_FORMAT,
                     "WARNING:SOUND: Only wav-files with 8 or 16 bit PCM format (format=1) supported, got format=3 and bitdepth=32\n",
                     0, 0, 0, ""});
        // One byte short of the 12-byte header. The length is given because the literal holds zero
        // bytes, which would end the string early.
        c.push_back({"11 bytes", std::string("RIFF\0\0\0\0WAV", 11), RESULT_INVALID_FORMAT, "", 0, 0, 0, ""});
        c.push_back({"not RIFF", "RIFX" + Riff(fmt16).substr(4), RESULT_INVALID_FORMAT, "", 0, 0, 0, ""});
        c.push_back({"not WAVE", std::string("RIFF\0\0\0\0AVI ", 12) + fmt16, RESULT_INVALID_FORMAT, "", 0, 0, 0, ""});
        // Position 28 is where the fmt chunk starts: 12 bytes of file header, then 8 of chunk
        // header and 8 of samples. The 20 bytes kept of fmt bring the total to 48.
        c.push_back({"truncated fmt", Riff(Chunk("data", pcm) + Chunk("fmt ", FmtContent(1, 2, 22050, 16)).substr(0, 20)),
                     RESULT_INVALID_FORMAT,
                     "WARNING:SOUND: WAV sound data seems corrupt or truncated at position 28 out of 48\n", 0, 0, 0, ""});
        // A file lacking either chunk is refused without a log line.
        c.push_back({"no data", Riff(fmt16), RESULT_INVALID_FORMAT, "", 0, 0, 0, ""});
        c.push_back({"no fmt", Riff(Chunk("data", pcm)), RESULT_INVALID_FORMAT, "", 0, 0, 0, ""});
        // Zero rate or zero channels is refused with a warning, even though the chunks themselves
        // are complete.
        c.push_back({"rate 0", Riff(Chunk("fmt ", FmtContent(1, 2, 0, 16)) + Chunk("data", pcm)), RESULT_INVALID_FORMAT,
                     "WARNING:SOUND: WAV sound data has rate 0 and 2 channels\n", 0, 0, 0, ""});
        c.push_back({"0 channels", Riff(Chunk("fmt ", FmtContent(1, 0, 8000, 16)) + Chunk("data", pcm)),
                     RESULT_INVALID_FORMAT, "WARNING:SOUND: WAV sound data has rate 8000 and 0 channels\n", 0, 0, 0, ""});
        // The last argument of Chunk is the size it declares. It says 1000 with 8 bytes present,
        // and the decoder must report and return 8.
        c.push_back({"data past the end is cut to the bytes present",
                     Riff(fmt16 + Chunk("data", pcm, 1000)), RESULT_OK, "", 22050, 2, 16, pcm});
        // 11 bytes hold two whole frames of 4; the last 3 are left out of the size as well as the
        // output.
        c.push_back({"trailing partial frame dropped", Riff(fmt16 + Chunk("data", pcm + "\x01\x02\x03")), RESULT_OK, "",
                     22050, 2, 16, pcm});
        // A size near 2^32 would wrap a 32-bit offset back to the start: the
        // walk must end instead.
        c.push_back({"huge skipped chunk", Riff(fmt16 + Chunk("data", pcm) + Chunk("junk", "", 0xfffffff8u) + Bytes(16, 'j')),
                     RESULT_OK, "", 22050, 2, 16, pcm});
        // Unlike the truncated case, all the format fields are present, so the file is accepted
        // although the declared size runs far past the end.
        c.push_back({"huge fmt size", Riff(Chunk("data", pcm) + Chunk("fmt ", FmtContent(1, 2, 22050, 16), 0xffffffffu)),
                     RESULT_OK, "", 22050, 2, 16, pcm});
        // With the 8-byte header added, this size would wrap to 7 in 32 bits. It must be cut to
        // the 8 bytes present instead.
        c.push_back({"huge data size", Riff(fmt16 + Chunk("data", pcm, 0xffffffffu)), RESULT_OK, "", 22050, 2, 16, pcm});
        return c;
    }
}

// Runs every row through the same steps; SCOPED_TRACE puts the row's name into any failure.
TEST(WavDecoder, CaseTable)
{
    const DecoderInfo* wav = FindBestDecoder(FORMAT_WAV);
    ASSERT_STREQ("WavDecoder", wav->m_Name);
    for (const WavCase& c : Cases())
    {
        SCOPED_TRACE(c.m_Name);
        wytest::LogCapture log;
        // A heap copy of the exact size, so that any overread shows under ASan.
        std::vector<char> file(c.m_File.begin(), c.m_File.end());
        void* stream = 0;
        Result r = wav->m_Open(file.data(), (uint32)file.size(), &stream);
        ASSERT_EQ(c.m_Open, r);
        // An empty m_Log is a check too: such a file must be accepted or refused without logging
        // anything.
        if (c.m_Log[0])
        {
            ASSERT_EQ(1u, log.Lines().size());
            EXPECT_EQ(c.m_Log, log.Lines()[0]);
        }
        else
        {
            EXPECT_TRUE(log.Lines().empty());
        }
        // A refused file has no stream, so there is nothing to query or close.
        if (r != RESULT_OK)
            continue;
        Info info;
        wav->m_GetInfo(stream, &info);
        EXPECT_EQ(c.m_Rate, info.m_Rate);
        EXPECT_EQ(c.m_Channels, info.m_Channels);
        EXPECT_EQ(c.m_Bits, info.m_BitsPerSample);
        // The reported size is what can be read, after cutting to the bytes present and to whole
        // frames, not what the file declares.
        EXPECT_EQ(c.m_Pcm.size(), info.m_Size);

        char buffer[64];
        uint32 got = 0;
        ASSERT_EQ(RESULT_OK, wav->m_Decode(stream, buffer, sizeof(buffer), &got));
        EXPECT_EQ(c.m_Pcm, std::string(buffer, got));
        // Past the end: nothing, and success.
        ASSERT_EQ(RESULT_OK, wav->m_Decode(stream, buffer, sizeof(buffer), &got));
        EXPECT_EQ(0u, got);
        wav->m_Close(stream);
    }
}

// Five mono samples make 10 bytes, and their values 1 to 5 show the position after each step.
TEST(WavDecoder, SkipResetAndPartialReads)
{
    std::string file = Wav16(44100, 1, {1, 2, 3, 4, 5});
    const DecoderInfo* wav = FindBestDecoder(FORMAT_WAV);
    void* stream = 0;
    ASSERT_EQ(RESULT_OK, wav->m_Open(file.data(), (uint32)file.size(), &stream));
    int16 out[8];
    uint32 n = 0;
    ASSERT_EQ(RESULT_OK, wav->m_Decode(stream, (char*)out, 4, &n));
    EXPECT_EQ(4u, n);
    EXPECT_EQ(1, out[0]);
    // The first read took samples 1 and 2. Skipping 2 bytes passes sample 3, so the next read
    // starts at 4.
    ASSERT_EQ(RESULT_OK, wav->m_Skip(stream, 2, &n));
    EXPECT_EQ(2u, n);
    ASSERT_EQ(RESULT_OK, wav->m_Decode(stream, (char*)out, sizeof(out), &n));
    // 16 bytes were asked for and 4 remain: a short read is a success, with the count telling how
    // much of out is valid.
    ASSERT_EQ(4u, n);
    EXPECT_EQ(4, out[0]);
    EXPECT_EQ(5, out[1]);
    ASSERT_EQ(RESULT_OK, wav->m_Skip(stream, 100, &n));
    // Skipping at the end succeeds and reports 0, in the same way as decoding there.
    EXPECT_EQ(0u, n);
    ASSERT_EQ(RESULT_OK, wav->m_Reset(stream));
    ASSERT_EQ(RESULT_OK, wav->m_Skip(stream, 100, &n));
    // After the reset all 10 bytes are ahead again, and the skip reports those rather than the 100
    // asked for.
    EXPECT_EQ(10u, n);
    wav->m_Close(stream);
}
