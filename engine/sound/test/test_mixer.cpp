// The update and the mixers, through the recording device and a counting
// stand-in decoder, against references computed here in double precision.
#include <gtest/gtest.h>
#include <math.h>
#include <string>
#include <sound/sound.h>
#include <sound/sound_codec.h>
#include <wylib/hash.h>
#include <wytest/log_capture.h>

#include "sound/sound_private.h"
#include "sound_test_util.h"

using namespace wySound;
using namespace soundtest;
using Vectormath::Aos::Vector4;

namespace
{
    // The WAV decoder under a higher score, counting Decode and Skip calls.
    const wySoundCodec::DecoderInfo* g_Wav = 0;
    // Reset by SetUp, so each test reads counts from its own updates only.
    uint32 g_Decodes = 0, g_Skips = 0;
    wySoundCodec::Result CountDecode(void* s, char* b, uint32 n, uint32* got)
    {
        ++g_Decodes;
        return g_Wav->m_Decode(s, b, n, got);
    }
    wySoundCodec::Result CountSkip(void* s, uint32 n, uint32* got)
    {
        ++g_Skips;
        return g_Wav->m_Skip(s, n, got);
    }

    // Frames in one output buffer at the recorder's 44100 Hz. Frames are stereo, so a queued
    // buffer adds 2 * N = 1536 samples, and frame i has its left sample at 2 * i and its right one
    // at 2 * i + 1.
    const uint32 N = 768;

    // Runs each test on a fresh sound system that plays into the recorder and decodes WAV through
    // the counting decoder. Instances and data made with Make are freed in TearDown.
    class MixerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // This lookup has to come before the counting decoder is registered. Afterwards it
            // would return the counting record itself, and CountDecode would call itself without
            // end.
            g_Wav = wySoundCodec::FindBestDecoder(wySoundCodec::FORMAT_WAV);
            ASSERT_STREQ("WavDecoder", g_Wav->m_Name);
            // Copying the whole record keeps the real open, close and reset, so the streams passed
            // to the counting callbacks are ones the WAV decoder made.
            m_Counting = *g_Wav;
            m_Counting.m_Name = "CountingWav";
            m_Counting.m_Score = 100;
            m_Counting.m_Decode = CountDecode;
            m_Counting.m_Skip = CountSkip;
            m_Counting.m_Next = 0;
            wySoundCodec::RegisterDecoder(&m_Counting);
            g_Decodes = g_Skips = 0;

            RegisterRecorder();
            // The recorder outlives each test, so a fresh one drops old frames and restores one
            // slot and 44100 Hz before the system opens the device.
            GetRecorder() = Recorder();
            InitializeParams params;
            params.m_OutputDevice = "record";
            params.m_MaxInstances = 40;
            ASSERT_EQ(RESULT_OK, Initialize(0, &params));
        }
        void TearDown() override
        {
            // Teardown goes from user to used: instances, their data, the system, and last the
            // decoder record, which lives in this fixture and must leave the global list before
            // the fixture is destroyed.
            for (HSoundInstance i : m_Instances)
                DeleteSoundInstance(i);
            for (HSoundData d : m_Data)
                DeleteSoundData(d);
            Finalize();
            wySoundCodec::UnregisterDecoder(&m_Counting);
        }

        HSoundInstance Make(const std::string& wav, bool play = true, bool loop = false)
        {
            HSoundData d = 0;
            HSoundInstance i = 0;
            // EXPECT is used because gtest's ASSERT macros return without a value and so cannot
            // stand in a function that returns a handle.
            EXPECT_EQ(RESULT_OK, NewSoundData(wav.data(), (uint32)wav.size(), SOUND_DATA_TYPE_WAV, &d));
            EXPECT_EQ(RESULT_OK, NewSoundInstance(d, &i));
            m_Data.push_back(d);
            m_Instances.push_back(i);
            SetLooping(i, loop);
            if (play)
                Play(i);
            return i;
        }

        // Runs updates of `slots` buffers each; returns the frames queued.
        std::vector<int16_t>& Run(uint32 updates, uint32 slots = 1)
        {
            // The result is the recorder's live vector, not a copy. It holds everything queued
            // since the last Clear(), and a later Run or Clear() changes what the caller sees
            // through it.
            Recorder& rec = GetRecorder();
            rec.m_Slots = slots;
            for (uint32 u = 0; u < updates; ++u)
                Update();
            return rec.m_Frames;
        }

        wySoundCodec::DecoderInfo m_Counting;
        std::vector<HSoundData> m_Data;
        std::vector<HSoundInstance> m_Instances;
    };

    // Starting at 1 makes each sample name its own frame and keeps the first one apart from
    // silence: frame 0 holds 1 and frame 767 holds 768.
    std::vector<int16_t> Ramp16(uint32 n, int start = 1)
    {
        std::vector<int16_t> v(n);
        for (uint32 i = 0; i < n; ++i)
            v[i] = (int16_t)(start + i);
        return v;
    }

    int16_t Clamp16(double v)
    {
        // Clamping comes first because casting a double outside the int16 range is undefined. For
        // example, 40000 gives 32767 and -2.7 gives -2.
        v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
        return (int16_t)v; // toward zero
    }

    // The up-sampled stream in double precision: output frame j sits at
    // j x delta in 31-bit fixed point; the frame after the last repeats it.
    std::vector<double> UpReference(const std::vector<int16_t>& in, uint32 rate, uint32 mix_rate, uint32 frames)
    {
        // The shift needs 64 bits. From 22050 to 44100 Hz the step is 2^30, half an input frame,
        // so output frame 3 sits at 1.5, midway between input frames 1 and 2.
        uint64_t delta = ((uint64_t)rate << 31) / mix_rate;
        std::vector<double> out(frames);
        for (uint32 j = 0; j < frames; ++j)
        {
            uint64_t pos = (uint64_t)j * delta;
            size_t p = pos >> 31;
            double t = (double)(pos & 0x7fffffff) / 2147483648.0;
            double a = in[std::min(p, in.size() - 1)];
            double b = in[std::min(p + 1, in.size() - 1)];
            out[j] = b * t + a * (1 - t);
        }
        return out;
    }
}

TEST_F(MixerTest, NothingQueuedWhenIdle)
{
    // The instance exists but was never played, so twelve offered slots must stay unused and
    // nothing may be decoded.
    Make(Wav16(44100, 1, Ramp16(10)), false);
    Run(3, 4);
    EXPECT_EQ(0u, GetRecorder().m_Queued);
    EXPECT_EQ(0u, g_Decodes);
}

TEST_F(MixerTest, SumOfTwoInstancesIsClamped)
{
    std::vector<int16_t> a = {1000, 20000, -20000, 32767, -5};
    std::vector<int16_t> b = {-999, 20000, -20000, 1, 3};
    Make(Wav16(44100, 1, a));
    Make(Wav16(44100, 1, b));
    std::vector<int16_t>& out = Run(1);
    ASSERT_EQ(2 * N, out.size());
    // The clamp applies to the sum: 20000 + 20000 gives 32767 rather than wrapping, while 1000 -
    // 999 stays 1. Mono input shows up equally on both sides.
    const int16_t expect[] = {1, 32767, -32768, 32767, -2};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(expect[i], out[2 * i]) << i;
        EXPECT_EQ(expect[i], out[2 * i + 1]) << i;
    }
    for (uint32 i = 5; i < N; ++i)
        ASSERT_EQ(0, out[2 * i]);
}

TEST_F(MixerTest, StereoAndEightBitSamples)
{
    Make(Wav8(44100, 1, {128, 255, 0, 129}));
    Make(Wav16(44100, 2, {100, -100, 7, 9}));
    std::vector<int16_t>& out = Run(1);
    // Eight-bit samples are centred on 128 and scaled by 255: 255 becomes 127 * 255 = 32385, 0
    // becomes -32640 and 129 becomes 255. The mono sound adds to both channels, the stereo one to
    // its own sides.
    const int16_t left[] = {100, 32385 + 7, -32640, 255};
    const int16_t right[] = {-100, 32385 + 9, -32640, 255};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(left[i], out[2 * i]) << i;
        EXPECT_EQ(right[i], out[2 * i + 1]) << i;
    }
}

TEST_F(MixerTest, UpSamplingCarriesTheFractionAcrossBuffers)
{
    struct Case
    {
        uint32 m_Rate;
        uint32 m_Channels;
        uint32 m_Slots;
    };
    const Case cases[] = {{22050, 1, 1}, {32000, 1, 3}, {22050, 2, 2}, {11025, 2, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Rate);
        GetRecorder().Clear();
        // A wave with large steps between frames, so any slip shows.
        uint32 frames = 3000;
        std::vector<int16_t> left(frames), right(frames), interleaved;
        for (uint32 i = 0; i < frames; ++i)
        {
            left[i] = (int16_t)(((i * 7919) % 20000) - 10000);
            right[i] = (int16_t)(((i * 104729) % 30000) - 15000);
            interleaved.push_back(left[i]);
            if (c.m_Channels == 2)
                interleaved.push_back(right[i]);
        }
        HSoundInstance inst = Make(Wav16(c.m_Rate, c.m_Channels, interleaved));
        std::vector<int16_t>& out = Run(4, c.m_Slots);
        // Some cases run past the end of the stream, so the check stops two frames short of it:
        // 3000 frames at 22050 Hz give 6000 output frames, of which at most 5998 are compared.
        uint32 checked = (uint32)std::min<size_t>(out.size() / 2, (size_t)frames * 44100 / c.m_Rate - 2);
        ASSERT_GE(checked, 3 * N);
        std::vector<double> ref_l = UpReference(left, c.m_Rate, 44100, checked);
        std::vector<double> ref_r = UpReference(c.m_Channels == 2 ? right : left, c.m_Rate, 44100, checked);
        for (uint32 j = 0; j < checked; ++j)
        {
            ASSERT_NEAR(Clamp16(ref_l[j]), out[2 * j], 1) << j;
            ASSERT_NEAR(Clamp16(ref_r[j]), out[2 * j + 1], 1) << j;
        }
        // At 22050 Hz with one slot, four updates use only about half the wave. Left playing, it
        // would be summed into the next case, since instances are not deleted until TearDown.
        Stop(inst);
        Run(1);
    }
}

TEST_F(MixerTest, UpSampledStreamEndsWithoutReadingPastItsFrames)
{
    // A few frames at 22050 Hz: the last interpolation repeats the last frame.
    std::vector<int16_t> in = {1000, 3000, 5000};
    HSoundInstance inst = Make(Wav16(22050, 1, in));
    // Each input frame covers two output frames, so the expected run is 1000, 2000, 3000, 4000,
    // 5000, 5000 and then silence.
    std::vector<int16_t>& out = Run(1);
    std::vector<double> ref = UpReference(in, 22050, 44100, 6);
    for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(ref[j], out[2 * j], 1) << j;
    EXPECT_EQ(5000, out[2 * 5]);
    EXPECT_EQ(0, out[2 * 6]);
    EXPECT_FALSE(IsPlaying(inst));
}

TEST_F(MixerTest, OneShotEndsAfterItsExactFrameCount)
{
    const uint32 frames = 2000;
    HSoundInstance inst = Make(Wav16(44100, 1, Ramp16(frames)));
    // Two buffers hold 1536 of the 2000 frames, so the sound is still playing. The third takes the
    // last 464 and is filled up with 304 silent frames.
    Run(2);
    EXPECT_TRUE(IsPlaying(inst));
    std::vector<int16_t>& out = Run(1);
    EXPECT_FALSE(IsPlaying(inst));
    ASSERT_EQ(3 * N * 2, out.size());
    for (uint32 i = 0; i < 3 * N; ++i)
        ASSERT_EQ(i < frames ? (int16_t)(i + 1) : 0, out[2 * i]) << i;
    // With nothing playing, further updates queue no buffers, so the count stays at 3.
    Run(2);
    EXPECT_EQ(3u, GetRecorder().m_Queued);
}

TEST_F(MixerTest, LoopKeepsItsExactPeriod)
{
    // Longer and shorter than one buffer: both repeat without a gap.
    const uint32 periods[] = {1000, 100, 768};
    for (uint32 period : periods)
    {
        SCOPED_TRACE(period);
        GetRecorder().Clear();
        HSoundInstance inst = Make(Wav16(44100, 1, Ramp16(period)), true, true);
        std::vector<int16_t>& out = Run(5, 2);
        ASSERT_EQ(10 * N * 2, out.size());
        for (uint32 i = 0; i < 10 * N; ++i)
            ASSERT_EQ((int16_t)(i % period + 1), out[2 * i]) << i;
        EXPECT_TRUE(IsPlaying(inst));
        Stop(inst);
        Run(1);
    }
}

TEST_F(MixerTest, GainRampsAcrossTheBuffersOfOneUpdate)
{
    // A constant input makes each output sample 10000 times the gain, and ten buffers outlast the
    // six this test plays.
    HSoundInstance inst = Make(Wav16(44100, 1, std::vector<int16_t>(10 * N, 10000)));
    Run(1);
    SetParameter(inst, PARAMETER_GAIN, Vector4(0.5f, 0, 0, 0));
    GetRecorder().Clear();
    // Two buffers: 1 -> 0.75, then 0.75 -> 0.5.
    std::vector<int16_t>& out = Run(1, 2);
    ASSERT_EQ(2 * N * 2, out.size());
    for (uint32 k = 0; k < 2; ++k)
    {
        // Each buffer takes an equal share of the change, so the second must start where the first
        // stopped. Halfway through the first buffer the gain is 0.875, giving 8750.
        double from = 1.0 - 0.25 * k, to = from - 0.25;
        for (uint32 i = 0; i < N; ++i)
        {
            double t = (double)i / N;
            ASSERT_NEAR(10000 * (t * to + (1 - t) * from), out[2 * (k * N + i)], 1) << k << " " << i;
        }
    }
    GetRecorder().Clear();
    Run(1);
    EXPECT_EQ(5000, GetRecorder().m_Frames[2 * 100]);

    // The master group's gain scales everything, unclamped.
    SetGroupGain(wyHashString64("master"), 2.0f);
    // This update ramps the master gain from 1 to 2 and its output is thrown away. The next one is
    // steady, at 5000 * 2.
    Run(1);
    GetRecorder().Clear();
    Run(1);
    EXPECT_EQ(10000, GetRecorder().m_Frames[0]);
}

TEST_F(MixerTest, MutedGroupSkipsTheStreamAndResumesOnTime)
{
    ASSERT_EQ(RESULT_OK, AddGroup("sfx"));
    uint64 sfx = wyHashString64("sfx");
    HSoundInstance inst = Make(Wav16(44100, 1, Ramp16(20 * N)));
    ASSERT_EQ(RESULT_OK, SetInstanceGroup(inst, sfx));
    std::vector<int16_t>& out = Run(1);
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ((int16_t)N, out[2 * (N - 1)]);

    // The setter changes only the next value, so the following update still has to mix a ramp from
    // 1 to 0. Skipping can start once the old gain has dropped out as well.
    SetGroupGain(sfx, 0.0f);
    Run(1); // ramps down, still decodes
    uint32 decodes = g_Decodes;
    EXPECT_EQ(0u, g_Skips);
    GetRecorder().Clear();
    Run(3); // all three values 0: skipped in the stream, silent
    EXPECT_EQ(decodes, g_Decodes);
    EXPECT_EQ(3u, g_Skips);
    for (int16_t v : GetRecorder().m_Frames)
        ASSERT_EQ(0, v);

    // Back on: the ramp up starts where the stream would be, 5 buffers in.
    SetGroupGain(sfx, 1.0f);
    GetRecorder().Clear();
    Run(2);
    const std::vector<int16_t>& back = GetRecorder().m_Frames;
    for (uint32 i = 0; i < N; ++i)
    {
        double t = (double)i / N;
        // One buffer played, one faded and three were skipped, so this one starts at sample 5 * N
        // + 1 = 3841 under a gain rising from 0. The buffer after it is at full gain and must
        // match exactly.
        ASSERT_NEAR((5 * N + i + 1) * t, back[2 * i], 1) << i;
        ASSERT_EQ((int16_t)(6 * N + i + 1), back[2 * (N + i)]) << i;
    }
}

TEST_F(MixerTest, MutedInstanceSkipsToo)
{
    HSoundInstance inst = Make(Wav16(44100, 1, Ramp16(10 * N)), false);
    // Setting the gain before Play leaves no ramp down to mix, so even the first update skips
    // instead of decoding.
    SetParameter(inst, PARAMETER_GAIN, Vector4(0, 0, 0, 0));
    Play(inst);
    std::vector<int16_t>& out = Run(2);
    EXPECT_EQ(0u, g_Decodes);
    EXPECT_EQ(2u, g_Skips);
    EXPECT_EQ(0, out[2 * 10]);
    SetParameter(inst, PARAMETER_GAIN, Vector4(1, 0, 0, 0));
    Run(2);
    // Two buffers were skipped and the third ramped up. The fourth is the first at full gain and
    // starts at sample 3 * N + 1 = 2305. The recorder was not cleared, so the index counts from
    // the start.
    EXPECT_EQ((int16_t)(3 * N + 1), GetRecorder().m_Frames[2 * 3 * N]);
}

TEST_F(MixerTest, UnsupportedStreamsLogAndStaySilent)
{
    struct Case
    {
        std::string m_Wav;
        const char* m_Line;
    };
    const Case cases[] = {
        {Wav16(48000, 1, Ramp16(4 * N)), "ERROR:SOUND: Sounds with rate higher than sample-rate not supported (48000 > 44100)\n"},
        {Riff(Chunk("fmt ", FmtContent(1, 3, 44100, 16)) + Chunk("data", Pcm16(Ramp16(30)))),
         "ERROR:SOUND: Only mono/stereo with 16 bits per sample is supported\n"},
        {Riff(Chunk("fmt ", FmtContent(1, 1, 44100, 24)) + Chunk("data", Pcm16(Ramp16(30)))),
         "ERROR:SOUND: Only mono/stereo with 16 bits per sample is supported\n"},
    };
    for (const Case& c : cases)
    {
        GetRecorder().Clear();
        HSoundInstance inst = Make(c.m_Wav);
        wytest::LogCapture log;
        std::vector<int16_t>& out = Run(2);
        // One line per update: the instance stays in the mix after the first error, and silent
        // buffers are still queued.
        ASSERT_EQ(2u, log.Lines().size());
        EXPECT_EQ(c.m_Line, log.Lines()[0]);
        EXPECT_EQ(c.m_Line, log.Lines()[1]);
        ASSERT_EQ(2 * N * 2, out.size());
        for (int16_t v : out)
            ASSERT_EQ(0, v);
        // Otherwise this instance would log its own line during the next case and upset the count
        // of two.
        Stop(inst);
    }
}

TEST_F(MixerTest, LevelsOfASquareWave)
{
    std::vector<int16_t> square(2 * N);
    // The sign flips every 50 frames but the magnitude is constant, so RMS and peak must agree at
    // 16384 / 32767, and the uneven loop seam does not matter.
    for (uint32 i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? -16384 : 16384;
    Make(Wav16(44100, 1, square), true, true);
    // Six buffers are 4608 frames, about 104 ms, so the 50 ms window asked for below lies wholly
    // within the sound.
    Run(6);
    float l = 0, r = 0;
    uint64 master = wyHashString64("master");
    ASSERT_EQ(RESULT_OK, GetGroupRMS(master, 0.05f, &l, &r));
    EXPECT_NEAR(16384.0 / 32767.0, l, 1e-4);
    EXPECT_NEAR(16384.0 / 32767.0, r, 1e-4);
    ASSERT_EQ(RESULT_OK, GetGroupPeak(master, 0.05f, &l, &r));
    EXPECT_NEAR(16384.0 / 32767.0, l, 1e-4);
    EXPECT_NEAR(16384.0 / 32767.0, r, 1e-4);
}

TEST_F(MixerTest, ManyInstancesFitTheirSlots)
{
    // 32 instances, half up-sampled: the sum of constants shows each counted once.
    for (int i = 0; i < 32; ++i)
        Make(Wav16(i % 2 ? 22050 : 44100, 1, std::vector<int16_t>(4 * N, 100)), true, true);
    // Interpolating or looping a constant changes nothing, so each instance adds exactly 100 per
    // frame: 32 * 100 = 3200. One missed or mixed twice would shift the sum by 100.
    std::vector<int16_t>& out = Run(3, 2);
    ASSERT_EQ(6 * N * 2, out.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(3200, out[i]) << i;
}
