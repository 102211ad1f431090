// Joysticks of the window layer: the devices found when the layer starts,
// read on demand, with their product names; an unplugged device reads as
// all axes and buttons at rest. Devices attached later are not seen. Hat
// switches (evdev ABS_HAT0X..ABS_HAT3Y) are reported as further axes after
// all the others, each -1..1; gamepad maps count on that order.
//
// Devices come from a device source, a record of function pointers: Linux
// evdev (/dev/input/event*) on the desktop, or a source a test feeds. Main
// thread only. Limits: 16 joysticks, 32 axes and 64 buttons per device
// (further elements are not reported), 64 devices looked at.
#ifndef WY_GLFW_JOYSTICK_H
#define WY_GLFW_JOYSTICK_H

#include <stdint.h>

namespace wyGlfwJoy
{
    const int MAX_JOYSTICKS = 16;
    const int MAX_AXES = 32;
    const int MAX_BUTTONS = 64;
    const int MAX_DEVICES = 64;

    enum DeviceKind
    {
        KIND_OTHER = 0,      // keyboards, mice, anything else: not listed
        KIND_JOYSTICK = 4,
        KIND_GAMEPAD = 5,
        KIND_MULTI_AXIS = 8,
    };

    // One device as a source describes it. Axes (hats included) and buttons
    // carry the source's element codes (evdev ABS_* and BTN_* codes) in any
    // order; they are reported sorted by code, hats (0x10..0x17) after the
    // other axes.
    struct DeviceInfo
    {
        char m_Name[256];                 // product name, NUL-terminated
        int m_Kind;                       // DeviceKind
        int m_AxisCount;                  // 0..MAX_AXES
        uint16_t m_AxisCode[MAX_AXES];
        int32_t m_AxisMin[MAX_AXES];      // declared range
        int32_t m_AxisMax[MAX_AXES];
        int m_ButtonCount;                // 0..MAX_BUTTONS
        uint16_t m_ButtonCode[MAX_BUTTONS];
    };

    // A device source.
    struct DeviceSource
    {
        void* m_Context;
        // Fills up to max records in discovery order; the count, or -1 when the source itself fails.
        int (*m_Discover)(void* context, DeviceInfo* infos, int max);
        // Current values of device (index of discovery) by element, in the info's order;
        // ok[i] = 0 for a value that could not be read. 0 when the device is gone, else 1.
        int (*m_Read)(void* context, int device, int32_t* axes, uint8_t* axis_ok, int32_t* buttons, uint8_t* button_ok);
        // Releases what discovery opened.
        void (*m_Close)(void* context);
    };

    // The source of the next start (null: the backend's default).
    void SetDeviceSource(const DeviceSource* source);
    // Linux evdev over <folder>/event0..63 (the folder of SetEvdevFolder).
    const DeviceSource* GetEvdevSource();
    // The evdev source's device folder (null: "/dev/input"); copied. A missing
    // folder or a file gives no joysticks.
    void SetEvdevFolder(const char* folder);
    // What evdev's key (EV_KEY) and absolute-axis (EV_ABS) bit sets make of a
    // device: KIND_GAMEPAD or KIND_JOYSTICK when it has absolute X and Y and a
    // button of the gamepad or joystick range, else KIND_OTHER (keyboards, mice,
    // touch pads). The sets are arrays of unsigned long, KEY_MAX and ABS_MAX bits.
    int ClassifyEvdev(const unsigned long* keys, const unsigned long* abs);
    // A source with no devices.
    const DeviceSource* GetNullSource();

    // Finds the devices (selected source, else fallback); 0 when the source fails or the list exists already.
    int Init(const DeviceSource* fallback);
    // Releases the devices and empties the table.
    void Terminate();
    // GLFW_PRESENT, GLFW_AXES, GLFW_BUTTONS of joystick joy (0..15); 0 for others.
    int GetParam(int joy, int param);
    // Polls and writes min(count, axes) values in -1..1; the number written.
    int GetPos(int joy, float* pos, int count);
    // Polls and writes min(count, buttons) states (1 pressed); the number written.
    int GetButtons(int joy, unsigned char* buttons, int count);
    // 1 and the product name (valid until Terminate) of a present joystick, else 0.
    int GetDeviceId(int joy, const char** name);
}

#endif
