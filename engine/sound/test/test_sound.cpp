// The sound system: data, instances, groups, settings and levels, through the
// recording device.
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
    // Gives each test a newly initialised system over the "record" device, so a test can compare
    // the frames that Update() mixes. The tables are small (4 sounds, 4 instances): a test that
    // needs more must raise these numbers or run out of slots.
    class SoundSystemTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Initialize finds the device by name, so "record" has to be registered first. This
            // runs again for each test in the process, so repeated registration must be harmless.
            RegisterRecorder();
            // The recorder is one object shared by all tests: without this, frames from the test
            // before would still be in it.
            GetRecorder() = Recorder();
            InitializeParams params;
            params.m_OutputDevice = "record";
            params.m_MaxSoundData = 4;
            params.m_MaxInstances = 4;
            // When this fails, gtest skips the test body but still runs TearDown. That works
            // because Finalize returns RESULT_OK with no system.
            ASSERT_EQ(RESULT_OK, Initialize(0, &params));
        }
        void TearDown() override { Finalize(); }
    };

    // n counts samples. The callers here build mono files, where it is also the number of frames.
    std::vector<int16_t> Constant(uint32_t n, int16_t v)
    {
        return std::vector<int16_t>(n, v);
    }
}

// Pins the values a caller gets without setting anything. Both structs must agree on 768 frames:
// at 44100 Hz that is about 17 ms a buffer, so the six device buffers hold about 104 ms.
TEST(SoundParams, Defaults)
{
    InitializeParams p;
    EXPECT_STREQ("default", p.m_OutputDevice);
    EXPECT_EQ(1.0f, p.m_MasterGain);
    EXPECT_EQ(128u, p.m_MaxSoundData);
    EXPECT_EQ(16u, p.m_MaxSources);
    EXPECT_EQ(32u, p.m_MaxBuffers);
    EXPECT_EQ(49152u, p.m_BufferSize);
    EXPECT_EQ(768u, p.m_FrameCount);
    EXPECT_EQ(256u, p.m_MaxInstances);
    OpenDeviceParams d;
    EXPECT_EQ(6u, d.m_BufferCount);
    EXPECT_EQ(768u, d.m_FrameCount);
}

// Does not use the fixture, because it needs to start with no system and to make its own calls to
// Initialize, the first of which fails.
TEST(SoundInit, UnknownDeviceAndSettings)
{
    EXPECT_EQ(RESULT_OK, Finalize()); // nothing initialised
    InitializeParams params;
    params.m_OutputDevice = "nope";
    {
        wytest::LogCapture log;
        EXPECT_EQ(RESULT_DEVICE_NOT_FOUND, Initialize(0, &params));
        EXPECT_TRUE(log.Contains("ERROR:SOUND: Failed to Open device 'nope'"));
        // A failed Initialize must leave nothing half built: Update() below has to see no system,
        // and the second Initialize has to succeed.
        EXPECT_FALSE(IsInitialized());
    }
    EXPECT_EQ(RESULT_OK, Update()); // no system: nothing to do

    // The settings size the data and instance tables; the decoder slots
    // follow the instance count.
    RegisterRecorder();
    // These values must win over the params, which still hold the defaults: gain 1, 128 sounds and
    // 256 instances. 300 is above that default, so the loop below also shows that the table really
    // grew.
    const char ini[] = "[sound]\ngain=0.25\nmax_sound_data=2\nmax_sound_instances=300\n";
    wyConfigFile::HConfig config = 0;
    // The size leaves out the terminating zero of the literal, which is not part of the settings
    // text.
    ASSERT_EQ(wyConfigFile::RESULT_OK, wyConfigFile::LoadFromBuffer(ini, sizeof(ini) - 1, 0, 0, &config));
    params.m_OutputDevice = "record";
    ASSERT_EQ(RESULT_OK, Initialize(config, &params));
    float gain = 0;
    EXPECT_EQ(RESULT_OK, GetGroupGain(wyHashString64("master"), &gain));
    EXPECT_EQ(0.25f, gain);
    std::string wav = Wav16(44100, 1, {1, 2});
    HSoundData data[3];
    EXPECT_EQ(RESULT_OK, NewSoundData(wav.data(), (uint32)wav.size(), SOUND_DATA_TYPE_WAV, &data[0]));
    EXPECT_EQ(RESULT_OK, NewSoundData(wav.data(), (uint32)wav.size(), SOUND_DATA_TYPE_WAV, &data[1]));
    EXPECT_EQ(RESULT_OUT_OF_SLOTS, NewSoundData(wav.data(), (uint32)wav.size(), SOUND_DATA_TYPE_WAV, &data[2]));
    // data was not initialised, so null here means that the failed call wrote the handle itself.
    EXPECT_EQ(nullptr, data[2]);
    // One more than the configured 300, for the call that must fail. All of them share data[0]:
    // the number of instances per sound has no limit of its own here.
    std::vector<HSoundInstance> instances(301);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(RESULT_OK, NewSoundInstance(data[0], &instances[i])) << i;
    EXPECT_EQ(RESULT_OUT_OF_SLOTS, NewSoundInstance(data[0], &instances[300]));
    for (int i = 0; i < 300; ++i)
        DeleteSoundInstance(instances[i]);
    DeleteSoundData(data[0]);
    DeleteSoundData(data[1]);
    Finalize();
    wyConfigFile::Delete(config);
}

// "master" exists as soon as the system does, at index 0. Groups are found by the hash of their
// name, and their index follows the order of adding.
TEST_F(SoundSystemTest, Groups)
{
    EXPECT_EQ(1u, GetGroupCount());
    uint64 hash = 0;
    ASSERT_EQ(RESULT_OK, GetGroupHash(0, &hash));
    EXPECT_EQ(wyHashString64("master"), hash);
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, GetGroupHash(1, &hash));

    EXPECT_EQ(RESULT_OK, SetGroupGain(wyHashString64("master"), 0.5f));
    // Adding a name that exists succeeds and changes nothing: the gain stays 0.5 instead of going
    // back to a default, and the count stays 1.
    EXPECT_EQ(RESULT_OK, AddGroup("master"));
    float gain = 0;
    EXPECT_EQ(RESULT_OK, GetGroupGain(wyHashString64("master"), &gain));
    EXPECT_EQ(0.5f, gain);
    EXPECT_EQ(1u, GetGroupCount());

    // "master" and g1 to g31 fill the 32 places.
    for (int i = 1; i < 32; ++i)
        ASSERT_EQ(RESULT_OK, AddGroup(("g" + std::to_string(i)).c_str()));
    EXPECT_EQ(32u, GetGroupCount());
    EXPECT_EQ(RESULT_OUT_OF_GROUPS, AddGroup("one too many"));
    // With the table full, a known name must still succeed, so the search for the name has to come
    // before the check for room.
    EXPECT_EQ(RESULT_OK, AddGroup("g7"));
    EXPECT_EQ(32u, GetGroupCount());
    ASSERT_EQ(RESULT_OK, GetGroupHash(31, &hash));
    EXPECT_EQ(wyHashString64("g31"), hash);

    uint64 missing = wyHashString64("one too many");
    float l, r;
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, SetGroupGain(missing, 1));
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, GetGroupGain(missing, &gain));
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, GetGroupRMS(missing, 1, &l, &r));
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, GetGroupPeak(missing, 1, &l, &r));

    std::string wav = Wav16(44100, 1, {1, 2});
    HSoundData data;
    HSoundInstance inst;
    ASSERT_EQ(RESULT_OK, NewSoundData(wav.data(), (uint32)wav.size(), SOUND_DATA_TYPE_WAV, &data));
    ASSERT_EQ(RESULT_OK, NewSoundInstance(data, &inst));
    // A group has to exist before an instance can join it; the call does not create one. The
    // overload that takes a name stores its hash, as the check on m_Group shows.
    EXPECT_EQ(RESULT_NO_SUCH_GROUP, SetInstanceGroup(inst, "one too many"));
    EXPECT_EQ(RESULT_OK, SetInstanceGroup(inst, "g3"));
    EXPECT_EQ(wyHashString64("g3"), inst->m_Group);
    EXPECT_EQ(RESULT_OK, SetInstanceGroup(inst, wyHashString64("master")));
    DeleteSoundInstance(inst);
    DeleteSoundData(data);
}

// Follows one instance from creation through gain changes, playing and deletion, and then checks
// that its slot comes back in a clean state.
TEST_F(SoundSystemTest, InstanceLifecycleAndGainParameter)
{
    std::string wav = Wav16(44100, 1, Constant(100, 1000));
    HSoundData data;
    HSoundInstance inst;
    ASSERT_EQ(RESULT_OK, NewSoundData(wav.data(), (uint32)wav.size(), SOUND_DATA_TYPE_WAV, &data));
    {
        wytest::LogCapture log;
        HSoundData bad;
        // NewSoundData accepts bytes it cannot decode. The fault shows when an instance is made,
        // since that is when a decoder is opened on them.
        ASSERT_EQ(RESULT_OK, NewSoundData("junk", 4, SOUND_DATA_TYPE_OGG_VORBIS, &bad));
        EXPECT_EQ(RESULT_DECODE_ERROR, NewSoundInstance(bad, &inst));
        EXPECT_EQ(nullptr, inst);
        EXPECT_TRUE(log.Contains("ERROR:SOUND: Failed to decode sound (-2)"));
        DeleteSoundData(bad);
    }
    ASSERT_EQ(RESULT_OK, NewSoundInstance(data, &inst));
    EXPECT_FALSE(IsPlaying(inst));
    EXPECT_EQ(0.0f, inst->m_Gain.m_Prev);
    EXPECT_EQ(1.0f, inst->m_Gain.m_Current);

    // Stopped: previous 0, current and next the (clamped) value.
    ASSERT_EQ(RESULT_OK, SetParameter(inst, PARAMETER_GAIN, Vector4(-1, 0, 0, 0)));
    EXPECT_EQ(0.0f, inst->m_Gain.m_Prev);
    EXPECT_EQ(0.0f, inst->m_Gain.m_Current);
    EXPECT_EQ(0.0f, inst->m_Gain.m_Next);
    ASSERT_EQ(RESULT_OK, SetParameter(inst, PARAMETER_GAIN, Vector4(0.5f, 0, 0, 0)));
    EXPECT_EQ(0.5f, inst->m_Gain.m_Current);
    // Playing: only the next value moves.
    Play(inst);
    EXPECT_TRUE(IsPlaying(inst));
    // 2 is stored as given, so the clamp does not stop at 1. No Update() runs in between, so the
    // current value has no reason to move from 0.5.
    ASSERT_EQ(RESULT_OK, SetParameter(inst, PARAMETER_GAIN, Vector4(2, 0, 0, 0)));
    EXPECT_EQ(0.5f, inst->m_Gain.m_Current);
    EXPECT_EQ(2.0f, inst->m_Gain.m_Next);
    {
        wytest::LogCapture log;
        // The cast passes a value that SetParameter does not handle. It must be refused with one
        // error line, not ignored.
        EXPECT_EQ(RESULT_INVALID_PARAMETER, SetParameter(inst, (Parameter)3, Vector4(1, 0, 0, 0)));
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_EQ(0u, log.Lines()[0].find("ERROR:SOUND: Invalid parameter: 3\n"));
    }
    EXPECT_EQ(RESULT_OK, SetLooping(inst, true));
    EXPECT_EQ(1u, inst->m_Looping);
    {
        wytest::LogCapture log;
        // Deleting while playing is reported as an error in the log, yet the call succeeds and
        // frees the slot.
        EXPECT_EQ(RESULT_OK, DeleteSoundInstance(inst));
        EXPECT_TRUE(log.Contains("ERROR:SOUND: Deleting playing sound instance"));
    }
    // The slot is reused.
    HSoundInstance again;
    ASSERT_EQ(RESULT_OK, NewSoundInstance(data, &again));
    EXPECT_EQ(inst, again);
    {
        wytest::LogCapture log;
        DeleteSoundInstance(again);
        // Silence in the log shows that the reused slot did not keep the playing state of the
        // instance deleted before it.
        EXPECT_TRUE(log.Lines().empty());
    }
    DeleteSoundData(data);
}

// Fills the level history of "master" by hand and reads it back. No Update() may run in between,
// as mixing would add entries of its own.
TEST_F(SoundSystemTest, LevelWindowWalksBuffersBackwards)
{
    SoundSystem* s = GetSoundSystem();
    SoundGroup* master = &s->m_Groups[0];
    // Entries written most recently first: index 9 is the newest.
    master->m_MemoryIndex = 10;
    for (uint32 k = 0; k < LEVEL_MEMORY; ++k)
    {
        for (int c = 0; c < 2; ++c)
        {
            // Sums are of squared samples over 768 frames. Left is full scale, giving an RMS of 1;
            // right has a quarter of the energy, giving sqrt(0.25) = 0.5.
            master->m_SumSquaredMemory[k][c] = 768.0f * 32767.0f * 32767.0f * (c ? 0.25f : 1.0f);
            master->m_PeakMemory[k][c] = 0.0f;
        }
    }
    // 0.5 s at 44100 Hz covers 22050 samples: 29 buffers of 768 frames. The
    // 29th entry back is seen, the 30th is not.
    master->m_PeakMemory[(10 + 64 - 29) % 64][0] = 16384.0f * 16384.0f;
    // 22050 / 768 is 28.7, rounded up to 29 buffers. Counting back from 10, the 29th entry is
    // index 45 and the 30th is index 44. Adding 64 first keeps the difference from going below
    // zero. Peaks are stored squared too, so 16384 reads back as about 0.5.
    master->m_PeakMemory[(10 + 64 - 30) % 64][0] = 32767.0f * 32767.0f;
    float l = 0, r = 0;
    ASSERT_EQ(RESULT_OK, GetGroupPeak(s->m_Groups[0].m_NameHash, 0.5f, &l, &r));
    EXPECT_NEAR(16384.0f / 32767.0f, l, 1e-5);
    EXPECT_EQ(0.0f, r);
    ASSERT_EQ(RESULT_OK, GetGroupRMS(s->m_Groups[0].m_NameHash, 0.5f, &l, &r));
    EXPECT_NEAR(1.0f, l, 1e-5);
    EXPECT_NEAR(0.5f, r, 1e-5);
    // A window longer than the ring wraps round it.
    ASSERT_EQ(RESULT_OK, GetGroupPeak(s->m_Groups[0].m_NameHash, 10.0f, &l, &r));
    EXPECT_NEAR(1.0f, l, 1e-5);
    // Shorter than one frame: nothing visited, 0.
    ASSERT_EQ(RESULT_OK, GetGroupRMS(s->m_Groups[0].m_NameHash, 0.00001f, &l, &r));
    EXPECT_EQ(0.0f, l);
    EXPECT_EQ(0.0f, r);
    ASSERT_EQ(RESULT_OK, GetGroupPeak(s->m_Groups[0].m_NameHash, 0.0f, &l, &r));
    EXPECT_EQ(0.0f, l);
}

// Old and new bytes differ in level (1000 and 2000), so the mixed output tells which of them an
// instance is reading.
TEST_F(SoundSystemTest, SetSoundDataUnderAPlayingInstance)
{
    std::string old_wav = Wav16(44100, 1, Constant(1000, 1000));
    std::string new_wav = Wav16(44100, 1, Constant(1000, 2000));
    HSoundData data;
    HSoundInstance old_inst, new_inst;
    ASSERT_EQ(RESULT_OK, NewSoundData(old_wav.data(), (uint32)old_wav.size(), SOUND_DATA_TYPE_WAV, &data));
    ASSERT_EQ(RESULT_OK, NewSoundInstance(data, &old_inst));
    SetLooping(old_inst, true);
    Play(old_inst);
    Update();
    // Hot reload while it plays: the old instance keeps its bytes.
    ASSERT_EQ(RESULT_OK, SetSoundData(data, new_wav.data(), (uint32)new_wav.size()));
    Recorder& rec = GetRecorder();
    // Drops the buffer mixed before the reload, so that the check covers later output alone.
    rec.Clear();
    for (int i = 0; i < 3; ++i)
        Update();
    // Three buffers of 768 stereo frames. With the 768 frames already played, the 1000-frame loop
    // wraps three times here, and no wrap may pick up the new bytes.
    ASSERT_EQ(3u * 768 * 2, rec.m_Frames.size());
    for (int16_t v : rec.m_Frames)
        ASSERT_EQ(1000, v);

    // New instances read the new bytes; deleting the data leaves both playing.
    ASSERT_EQ(RESULT_OK, NewSoundInstance(data, &new_inst));
    SetLooping(new_inst, true);
    Play(new_inst);
    // The handle goes while both instances still play, so each must keep what it reads alive by
    // itself.
    ASSERT_EQ(RESULT_OK, DeleteSoundData(data));
    rec.Clear();
    Update();
    ASSERT_EQ(768u * 2, rec.m_Frames.size());
    for (int16_t v : rec.m_Frames)
        ASSERT_EQ(3000, v);
    // Stopped first, since deleting a playing instance logs an error.
    Stop(old_inst);
    Stop(new_inst);
    DeleteSoundInstance(old_inst);
    DeleteSoundInstance(new_inst);
}
