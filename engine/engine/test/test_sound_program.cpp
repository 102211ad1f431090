// The program wyengine playing sounds: the sound_play project plays a WAV
// tone, then an Ogg tone with the "master" group at half gain, and exits.
// OpenAL Soft's wave backend writes what the engine mixed into a file, which
// sox reads back.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_fixture.h"
#include <wytest/temp.h>

using wyEngineTest::Count;
using wyEngineTest::RunProgram;

namespace
{
    // One stretch of sound between silences: where it starts and its length
    // in frames, and its peak and root mean square (1.0 at full scale).
    struct Segment
    {
        size_t m_Start;
        size_t m_Frames;
        double m_Peak;
        double m_RMS;
    };

    // The stretches of 44.1 kHz stereo frames louder than 1% of full scale,
    // split by silences of at least 20 ms.
    std::vector<Segment> Segments(const std::vector<int16_t>& samples)
    {
        std::vector<Segment> out;
        const size_t frames = samples.size() / 2, gap = 882;
        size_t i = 0;
        while (i < frames)
        {
            auto loud = [&](size_t f) {
                return abs(samples[2 * f]) > 327 || abs(samples[2 * f + 1]) > 327;
            };
            if (!loud(i))
            {
                ++i;
                continue;
            }
            size_t end = i, quiet = 0;
            for (size_t f = i; f < frames && quiet < gap; ++f)
            {
                if (loud(f))
                {
                    end = f + 1;
                    quiet = 0;
                }
                else
                    ++quiet;
            }
            Segment s = {i, end - i, 0.0, 0.0};
            double sum = 0.0;
            for (size_t f = i; f < end; ++f)
                for (int c = 0; c < 2; ++c)
                {
                    const double v = samples[2 * f + c] / 32768.0;
                    s.m_Peak = fmax(s.m_Peak, fabs(v));
                    sum += v * v;
                }
            s.m_RMS = sqrt(sum / (2.0 * (double)s.m_Frames));
            out.push_back(s);
            i = end;
        }
        return out;
    }
}

TEST(EngineProgram, PlaysAWavThenAnOggAtHalfTheMasterGain)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    const std::string dir = wytest::MakeTempDir("sound_play");
    const std::string wave = dir + "/out.wav", raw = dir + "/out.raw";
    const std::string conf = dir + "/alsoft.conf";
    ASSERT_TRUE(wytest::WriteFile(conf, "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
                                        "[wave]\nfile = " + wave + "\n"));
    const int base = wyEngineTest::FreePorts() + 7;
    std::string err;
    const int code = RunProgram({"wyengine", "--engine-service-port=" + std::to_string(base),
                                 "--profiler-port=" + std::to_string(base + 1), "sound_play/game.projectc"},
                                WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf});
    ASSERT_EQ(0, code) << err;
    EXPECT_EQ(1, Count(err, "sound_play: both played")) << err;
    EXPECT_EQ(0, Count(err, "ERROR:")) << err;

    // sox reads the file back as 16-bit stereo at 44.1 kHz.
    ASSERT_TRUE(wytest::RunWithFiles(WY_SOX, {WY_SOX, wave, "-t", "raw", "-e", "signed", "-b", "16", "-c", "2", "-r",
                                              "44100", raw},
                                     "/dev/null", dir + "/sox.log"))
        << wytest::ReadFile(dir + "/sox.log");
    const std::string bytes = wytest::ReadFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const std::vector<Segment> segments = Segments(samples);
    ASSERT_EQ(2u, segments.size()) << "frames: " << samples.size() / 2;
    const Segment& wav = segments[0];
    const Segment& ogg = segments[1];
    // Two half-second tones at -6 dB, the second at half gain; a sine's
    // RMS is its peak over the square root of 2.
    for (const Segment* s : {&wav, &ogg})
        EXPECT_NEAR(0.5, s->m_Frames / 44100.0, 0.03) << "tone " << (s == &wav ? "wav" : "ogg");
    EXPECT_NEAR(0.5, wav.m_Peak, 0.05);
    EXPECT_NEAR(0.5 / sqrt(2.0), wav.m_RMS, 0.05);
    // The Ogg tone's own level is the WAV's: half of it at half gain.
    EXPECT_NEAR(0.25, ogg.m_Peak, 0.03);
    EXPECT_NEAR(0.5, ogg.m_Peak / wav.m_Peak, 0.06);
    EXPECT_NEAR(0.5, ogg.m_RMS / wav.m_RMS, 0.06);
    EXPECT_GT(ogg.m_Start, wav.m_Start + wav.m_Frames);
    if (!HasFailure())
        wytest::RemoveTree(dir);
}
