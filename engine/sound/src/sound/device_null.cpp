// "null": accepts nothing and plays nothing, so the update never mixes.
#include "sound/sound_private.h"

namespace wySound
{
    namespace
    {
        // A sound device without state: opening succeeds with a null handle that no other function
        // looks at, and there are never free buffer slots.
        int NullOpen(const OpenDeviceParams*, HDevice* device)
        {
            *device = 0;
            return 0;
        }
        void NullClose(HDevice) {}
        int NullQueue(HDevice, const int16*, uint32) { return 0; }
        uint32 NullFreeBufferSlots(HDevice) { return 0; }
        // Leaves the record as the caller set it.
        void NullDeviceInfo(HDevice, DeviceInfo*) {}
        void NullRestart(HDevice) {}
        void NullStop(HDevice) {}
    }

    DeviceType g_NullDevice = {
        "null", NullOpen, NullClose, NullQueue, NullFreeBufferSlots, NullDeviceInfo, NullRestart, NullStop, 0,
    };
}
