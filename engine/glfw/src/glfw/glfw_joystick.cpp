// Joystick table over a device source.
#include "glfw/glfw_joystick.h"
#include "glfw/glfw.h"

#include <wylib/log.h>
#include <wylib/wyassert.h>

#include <string.h>

namespace
{
    // One axis or button of a device. m_SourceIndex keeps the place the source gave it, because
    // sorting by code moves the element within its own list.
    struct Element
    {
        uint16_t m_Code;
        int m_SourceIndex; // position in the source's arrays
        int32_t m_Min, m_Max;        // declared
        int32_t m_CalMin, m_CalMax;  // widened by every value read
    };

    // A device as Init listed it, with its elements sorted by code. m_SourceIndex is its place in
    // the source's list, which also counts the entries Init skips: a gamepad listed after one
    // skipped entry is joystick 0 with source index 1.
    struct Device
    {
        wyGlfwJoy::DeviceInfo m_Info;
        int m_SourceIndex;
        Element m_Axes[wyGlfwJoy::MAX_AXES];
        Element m_Buttons[wyGlfwJoy::MAX_BUTTONS];
        int m_AxisCount, m_ButtonCount;
        bool m_Removed;
    };

    // The last values read for one joystick, in the sorted order of its device. A zeroed slot is
    // an absent joystick, and the readers test m_Present before they follow m_Device.
    struct Slot
    {
        bool m_Present;
        Device* m_Device;
        int m_AxisCount, m_ButtonCount;
        int32_t m_Axis[wyGlfwJoy::MAX_AXES];
        uint8_t m_Button[wyGlfwJoy::MAX_BUTTONS];
    };

    // Set through SetDeviceSource and kept across Terminate, while g_Source is set only between a
    // successful Init and Terminate.
    const wyGlfwJoy::DeviceSource* g_Selected = 0;
    const wyGlfwJoy::DeviceSource* g_Source = 0;
    bool g_Listed = false;
    Device g_Devices[wyGlfwJoy::MAX_JOYSTICKS];
    int g_DeviceCount = 0;
    Slot g_Slots[wyGlfwJoy::MAX_JOYSTICKS];
    wyGlfwJoy::DeviceInfo g_Infos[wyGlfwJoy::MAX_DEVICES];

    // Hats sort after every other axis: gamepad maps count on that order.
    int SortKey(uint16_t code, bool axis)
    {
        // Axis codes 0x10 to 0x17 become 0x10010 to 0x10017, above the largest 16-bit code, so
        // axis 0x28 sorts before axis 0x10.
        return axis && code >= 0x10 && code <= 0x17 ? 0x10000 + code : code;
    }

    // Inserted after elements of equal code: a stable sort by code.
    void InsertSorted(Element* list, int* count, const Element& e, bool axis)
    {
        // There is no room check here: Init clamps the element counts to the array sizes before it
        // inserts.
        int at = *count;
        while (at > 0 && SortKey(list[at - 1].m_Code, axis) > SortKey(e.m_Code, axis))
        {
            list[at] = list[at - 1];
            --at;
        }
        list[at] = e;
        ++*count;
    }

    // Widens the range by a good reading, then scales the value to -32768..32767. With a range of
    // 0..255, 0 gives -32768, 128 gives 128 * 257 - 32768 = 128, and 255 gives 32767.
    int32_t Calibrate(Element* e, int32_t value, bool ok)
    {
        // The subtraction is done in 64 bits because the span between two int32_t limits may not
        // fit in 32.
        int64_t width = (int64_t)e->m_CalMax - (int64_t)e->m_CalMin;
        if (ok)
        {
            if (value < e->m_CalMin) e->m_CalMin = value;
            if (value > e->m_CalMax) e->m_CalMax = value;
        }
        // An empty range has no scale, so the raw value goes back. Past this point the divisor is
        // not zero, since widening can only make the range larger.
        if (width == 0)
            return value;
        // Over the widened range, so that a reading past the declared one stays
        // within -1..1 instead of overshooting for the frame that widened it.
        int64_t widened = (int64_t)e->m_CalMax - (int64_t)e->m_CalMin;
        float scaled = (float)((int64_t)value - (int64_t)e->m_CalMin) * 65535.0f / (float)widened - 32768.0f;
        if (scaled < -32768.0f) scaled = -32768.0f;
        if (scaled > 32767.0f) scaled = 32767.0f;
        return (int32_t)scaled;
    }

    // Reads the whole device into its slot. The joystick must be present, because the slot's
    // device and g_Source are used unchecked; GetPos and GetButtons test that first.
    void Poll(int joy)
    {
        Slot& slot = g_Slots[joy];
        Device* d = slot.m_Device;
        // A gone device was set to rest when its read failed; nothing more is read from it.
        if (d->m_Removed)
            return;
        int32_t axes[wyGlfwJoy::MAX_AXES] = {0};
        uint8_t axis_ok[wyGlfwJoy::MAX_AXES] = {0};
        int32_t buttons[wyGlfwJoy::MAX_BUTTONS] = {0};
        uint8_t button_ok[wyGlfwJoy::MAX_BUTTONS] = {0};
        if (!g_Source->m_Read(g_Source->m_Context, d->m_SourceIndex, axes, axis_ok, buttons, button_ok))
        {
            // The mark stays until Init builds the table again. The slot stays present with its
            // counts, and its zeroed values read as centred axes and released buttons.
            d->m_Removed = true;
            memset(slot.m_Axis, 0, sizeof(slot.m_Axis));
            memset(slot.m_Button, 0, sizeof(slot.m_Button));
            return;
        }
        for (int i = 0; i < d->m_AxisCount; ++i)
        {
            Element& e = d->m_Axes[i];
            // The source fills the arrays in its own order, so the sorted element looks up its
            // reading through m_SourceIndex.
            bool ok = axis_ok[e.m_SourceIndex] != 0;
            slot.m_Axis[i] = Calibrate(&e, ok ? axes[e.m_SourceIndex] : 0, ok);
        }
        for (int i = 0; i < d->m_ButtonCount; ++i)
        {
            Element& e = d->m_Buttons[i];
            bool ok = button_ok[e.m_SourceIndex] != 0;
            int32_t v = ok ? buttons[e.m_SourceIndex] : 0;
            Calibrate(&e, v, ok);
            // Pressed is decided on the raw value: anything but zero counts, and a button that
            // could not be read counts as released.
            slot.m_Button[i] = v != 0 ? 1 : 0;
        }
    }

    bool Valid(int joy) { return joy >= 0 && joy < wyGlfwJoy::MAX_JOYSTICKS; }

    // The null source finds no devices, which is a success and not a failure, so Init completes
    // with an empty table.
    int NullDiscover(void*, wyGlfwJoy::DeviceInfo*, int) { return 0; }
    int NullRead(void*, int, int32_t*, uint8_t*, int32_t*, uint8_t*) { return 0; }
    void NullClose(void*) {}
    const wyGlfwJoy::DeviceSource g_NullSource = {0, NullDiscover, NullRead, NullClose};
}

namespace wyGlfwJoy
{
    // Takes effect at the next Init; null gives the choice back to Init's fallback. Only the
    // pointer is kept, so the source must live until Terminate has closed it.
    void SetDeviceSource(const DeviceSource* source) { g_Selected = source; }
    const DeviceSource* GetNullSource() { return &g_NullSource; }

    // Lists the devices once and numbers the suitable ones from 0 in source order. Another Init
    // needs a Terminate in between. Returns 0 on failure.
    int Init(const DeviceSource* fallback)
    {
        memset(g_Slots, 0, sizeof(g_Slots));
        if (g_Listed)
        {
            wyLogError("Joystick: Device list already inited.");
            return 0;
        }
        const DeviceSource* source = g_Selected ? g_Selected : fallback;
        WY_ASSERT(source);
        int found = source->m_Discover(source->m_Context, g_Infos, MAX_DEVICES);
        if (found < 0)
        {
            wyLogError("Joystick: the device source failed.");
            // Closed here because g_Source is not set yet, so a later Terminate would not close
            // it.
            source->m_Close(source->m_Context);
            return 0;
        }
        if (found > MAX_DEVICES)
            found = MAX_DEVICES;
        g_Source = source;
        g_Listed = true;
        g_DeviceCount = 0;
        for (int i = 0; i < found && g_DeviceCount < MAX_JOYSTICKS; ++i)
        {
            const DeviceInfo& info = g_Infos[i];
            if (info.m_Kind != KIND_JOYSTICK && info.m_Kind != KIND_GAMEPAD && info.m_Kind != KIND_MULTI_AXIS)
                continue;
            Device& d = g_Devices[g_DeviceCount++];
            memset(&d, 0, sizeof(d));
            d.m_Info = info;
            // Termination is forced, since GetDeviceId hands the name out as a C string.
            d.m_Info.m_Name[sizeof(d.m_Info.m_Name) - 1] = 0;
            d.m_SourceIndex = i;
            // Counts from the source are held to 0..MAX_AXES and 0..MAX_BUTTONS, which bounds both
            // the reads from info and the insertions.
            int axes = info.m_AxisCount < 0 ? 0 : (info.m_AxisCount > MAX_AXES ? MAX_AXES : info.m_AxisCount);
            int buttons = info.m_ButtonCount < 0 ? 0 : (info.m_ButtonCount > MAX_BUTTONS ? MAX_BUTTONS : info.m_ButtonCount);
            for (int a = 0; a < axes; ++a)
            {
                Element e = {info.m_AxisCode[a], a, info.m_AxisMin[a], info.m_AxisMax[a], info.m_AxisMin[a], info.m_AxisMax[a]};
                InsertSorted(d.m_Axes, &d.m_AxisCount, e, true);
            }
            for (int b = 0; b < buttons; ++b)
            {
                // Buttons declare 0..1.
                Element e = {info.m_ButtonCode[b], b, 0, 1, 0, 1};
                InsertSorted(d.m_Buttons, &d.m_ButtonCount, e, false);
            }
        }
        for (int j = 0; j < g_DeviceCount; ++j)
        {
            g_Slots[j].m_Present = true;
            g_Slots[j].m_Device = &g_Devices[j];
            g_Slots[j].m_AxisCount = g_Devices[j].m_AxisCount;
            g_Slots[j].m_ButtonCount = g_Devices[j].m_ButtonCount;
        }
        return 1;
    }

    void Terminate()
    {
        // Only a source that Init accepted is closed, so a repeated call does nothing more than
        // clear the table again.
        if (g_Listed && g_Source)
            g_Source->m_Close(g_Source->m_Context);
        g_Source = 0;
        g_Listed = false;
        g_DeviceCount = 0;
        memset(g_Slots, 0, sizeof(g_Slots));
    }

    // Answers from the slot without polling the device. A joystick number out of range or an
    // unknown parameter gives 0.
    int GetParam(int joy, int param)
    {
        if (!Valid(joy))
            return 0;
        const Slot& s = g_Slots[joy];
        switch (param)
        {
        case GLFW_PRESENT: return s.m_Present ? 1 : 0;
        case GLFW_AXES: return s.m_AxisCount;
        case GLFW_BUTTONS: return s.m_ButtonCount;
        default: return 0;
        }
    }

    // Polls, then writes at most count axes and returns how many were written.
    int GetPos(int joy, float* pos, int count)
    {
        if (!Valid(joy) || !g_Slots[joy].m_Present)
            return 0;
        Poll(joy);
        const Slot& s = g_Slots[joy];
        int n = count < s.m_AxisCount ? count : s.m_AxisCount;
        for (int i = 0; i < n; ++i)
            pos[i] = (float)(((double)s.m_Axis[i] + 32768.0) / 32767.5 - 1.0);
        return n;
    }

    int GetButtons(int joy, unsigned char* buttons, int count)
    {
        if (!Valid(joy) || !g_Slots[joy].m_Present)
            return 0;
        Poll(joy);
        const Slot& s = g_Slots[joy];
        int n = count < s.m_ButtonCount ? count : s.m_ButtonCount;
        for (int i = 0; i < n; ++i)
            buttons[i] = s.m_Button[i];
        return n;
    }

    // The name stays owned by the device table, so the caller must not free it, and a later Init
    // may overwrite it.
    int GetDeviceId(int joy, const char** name)
    {
        if (!Valid(joy) || !g_Slots[joy].m_Present)
            return 0;
        *name = g_Slots[joy].m_Device->m_Info.m_Name;
        return 1;
    }
}
