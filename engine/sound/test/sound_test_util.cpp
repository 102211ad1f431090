/*
 * Backs the output device "record" with one static Recorder that each open hands out, so queued
 * samples land where GetRecorder() lets a test read them. Free slots come straight from m_Slots
 * and queuing does not lower them, so a test sets how many buffers an update may fill.
 */
#include "sound_test_util.h"

namespace soundtest
{
    namespace
    {
        Recorder g_Recorder;
        int RecOpen(const wySound::OpenDeviceParams*, wySound::HDevice* device)
        {
            *device = &g_Recorder;
            return 0;
        }
        void RecClose(wySound::HDevice) {}
        int RecQueue(wySound::HDevice, const int16* frames, uint32 frame_count)
        {
            g_Recorder.m_Frames.insert(g_Recorder.m_Frames.end(), frames, frames + frame_count * 2);
            ++g_Recorder.m_Queued;
            return 0;
        }
        uint32 RecFreeBufferSlots(wySound::HDevice) { return g_Recorder.m_Slots; }
        void RecDeviceInfo(wySound::HDevice, wySound::DeviceInfo* info) { info->m_MixRate = g_Recorder.m_MixRate; }
        void RecRestart(wySound::HDevice) {}
        void RecStop(wySound::HDevice) {}
        wySound::DeviceType g_RecorderType = {
            "record", RecOpen, RecClose, RecQueue, RecFreeBufferSlots, RecDeviceInfo, RecRestart, RecStop, 0,
        };
    }

    Recorder& GetRecorder()
    {
        return g_Recorder;
    }

    void RegisterRecorder()
    {
        // The lookup by name keeps the one static record from being registered twice when several
        // tests call this.
        if (!wySound::FindDevice("record"))
            wySound::RegisterDevice(&g_RecorderType);
    }
}
