// The "default" device over OpenAL Soft's null backend (ALSOFT_DRIVERS=null),
// and the "null" device.
#include <gtest/gtest.h>
#include <AL/al.h>
#include <stdlib.h>
#include <vector>
#include <sound/sound.h>
#include <wylib/time.h>
#include <wytest/log_capture.h>

#include "sound/sound_private.h"

using namespace wySound;

namespace
{
    // Polls until the device reports `want` free buffers; false after 2 s.
    bool WaitFree(const DeviceType* d, HDevice dev, uint32 want)
    {
        for (int i = 0; i < 200; ++i)
        {
            if (d->m_FreeBufferSlots(dev) == want)
                return true;
            wyTime::Sleep(10 * 1000);
        }
        return false;
    }
}

TEST(OpenALDevice, BuffersComeBackAndADrySourceRestarts)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    const DeviceType* d = FindDevice("default");
    ASSERT_NE(nullptr, d);
    OpenDeviceParams params;
    HDevice dev = 0;
    wytest::LogCapture log;
    ASSERT_EQ(0, d->m_Open(&params, &dev));
    DeviceInfo info = {0};
    d->m_DeviceInfo(dev, &info);
    EXPECT_EQ(44100u, info.m_MixRate);
    EXPECT_EQ(6u, d->m_FreeBufferSlots(dev));

    std::vector<int16> frames(768 * 2, 1000);
    ASSERT_EQ(0, d->m_Queue(dev, frames.data(), 768));
    ASSERT_EQ(0, d->m_Queue(dev, frames.data(), 768));
    EXPECT_EQ(AL_PLAYING, GetOpenALSourceState(dev));
    EXPECT_LE(d->m_FreeBufferSlots(dev), 5u);
    // Two buffers of 17 ms each play out.
    EXPECT_TRUE(WaitFree(d, dev, 6));
    EXPECT_NE(AL_PLAYING, GetOpenALSourceState(dev));

    // Ran dry: the next buffer starts the source again, and it plays out.
    ASSERT_EQ(0, d->m_Queue(dev, frames.data(), 768));
    EXPECT_EQ(AL_PLAYING, GetOpenALSourceState(dev));
    EXPECT_TRUE(WaitFree(d, dev, 6));

    // Close waits for what is queued, which is well under a second here.
    for (int i = 0; i < 6; ++i)
        d->m_Queue(dev, frames.data(), 768);
    EXPECT_EQ(0u, d->m_FreeBufferSlots(dev));
    uint64 start = wyTime::GetTime();
    d->m_Close(dev);
    EXPECT_LT(wyTime::GetTime() - start, 500000u);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(std::string::npos, line.find("ERROR")) << line;
}

TEST(OpenALDevice, SystemOverDefaultDevice)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    InitializeParams params;
    ASSERT_EQ(RESULT_OK, Initialize(0, &params));
    EXPECT_EQ(44100u, GetSoundSystem()->m_MixRate);
    EXPECT_EQ(RESULT_OK, Update());
    EXPECT_EQ(RESULT_OK, Finalize());
}

TEST(NullDevice, AcceptsNothing)
{
    const DeviceType* d = FindDevice("null");
    ASSERT_NE(nullptr, d);
    InitializeParams params;
    params.m_OutputDevice = "null";
    ASSERT_EQ(RESULT_OK, Initialize(0, &params));
    EXPECT_EQ(0u, GetSoundSystem()->m_MixRate);
    EXPECT_EQ(0u, d->m_FreeBufferSlots(GetSoundSystem()->m_Device));
    EXPECT_EQ(RESULT_OK, Update());
    float l = 1, r = 1;
    EXPECT_EQ(RESULT_OK, GetGroupRMS(GetSoundSystem()->m_Groups[0].m_NameHash, 1.0f, &l, &r));
    EXPECT_EQ(0.0f, l);
    EXPECT_EQ(RESULT_OK, Finalize());
}
