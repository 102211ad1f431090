// Joystick device source over Linux evdev: <folder>/event0..63 (/dev/input by
// default), current values read with ioctls, so no event stream has to be
// followed. A device that answers ENODEV has been unplugged.
#include "glfw/glfw_joystick.h"

#include <wylib/log.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
    const int MAX_NODES = 64;
    const int LONG_BITS = (int)(sizeof(unsigned long) * 8);
    // Rounds up, so the highest code still has a bit. With 64-bit longs and a KEY_MAX of 767, (767
    // + 64) / 64 gives 12 longs, which hold bits 0 to 767.
    const int KEY_LONGS = (KEY_MAX + LONG_BITS) / LONG_BITS;
    const int ABS_LONGS = (ABS_MAX + LONG_BITS) / LONG_BITS;

    // A node's index is the device number that Read takes, and it matches the index of the record
    // Discover filled. The code arrays translate the reported axis and button positions back into
    // evdev codes.
    struct Node
    {
        int m_Fd;
        int m_AxisCount, m_ButtonCount;
        uint16_t m_AxisCode[wyGlfwJoy::MAX_AXES];
        uint16_t m_ButtonCode[wyGlfwJoy::MAX_BUTTONS];
    };

    struct Context
    {
        Node m_Nodes[wyGlfwJoy::MAX_DEVICES];
        int m_Count;
    };

    Context g_Context;
    char g_Folder[256] = "/dev/input";

    // With 64-bit longs, bit 70 is bit 6 of element 1. There is no range check, so the array must
    // be long enough for the code asked about.
    bool TestBit(const unsigned long* bits, int bit)
    {
        return (bits[bit / LONG_BITS] >> (bit % LONG_BITS)) & 1UL;
    }

    // Joystick buttons: the misc, joystick, gamepad, d-pad and trigger-happy ranges.
    bool IsButton(int code)
    {
        return (code >= BTN_MISC && code < BTN_MOUSE) || (code >= BTN_JOYSTICK && code < BTN_DIGI) ||
               (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
               (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
    }

    // Returns the number of records written, including devices that are not joysticks. Numbers are
    // handed out in order of success: if only event0 and event2 open, they become devices 0 and 1.
    int Discover(void* context, wyGlfwJoy::DeviceInfo* infos, int max)
    {
        Context* ctx = (Context*)context;
        // This forgets the descriptors of an earlier scan, so Close has to run before scanning
        // again.
        memset(ctx, 0, sizeof(*ctx));
        int count = 0;
        for (int n = 0; n < MAX_NODES && count < max && count < wyGlfwJoy::MAX_DEVICES; ++n)
        {
            char path[sizeof(g_Folder) + 16];
            snprintf(path, sizeof(path), "%s/event%d", g_Folder, n);
            int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue; // absent, or not ours to read
            // The results of the two ioctls below are not checked. A failed query leaves its bits
            // zero, which reads as having no keys or no axes.
            unsigned long keys[KEY_LONGS] = {0};
            unsigned long abs[ABS_LONGS] = {0};
            ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys);
            ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(abs)), abs);

            wyGlfwJoy::DeviceInfo& info = infos[count];
            memset(&info, 0, sizeof(info));
            Node& node = ctx->m_Nodes[count];
            node.m_Fd = fd;
            // One byte is held back for the terminator written below, since a long name may arrive
            // cut off without one.
            if (ioctl(fd, EVIOCGNAME(sizeof(info.m_Name) - 1), info.m_Name) < 0)
                info.m_Name[0] = 0;
            info.m_Name[sizeof(info.m_Name) - 1] = 0;
            for (int c = 0; c <= ABS_MAX; ++c)
            {
                // Hats are axes too; the table reports them after the others.
                if (!TestBit(abs, c) || c >= ABS_MT_SLOT)
                    continue;
                // Axes beyond the table's capacity are dropped, lowest codes first served.
                if (info.m_AxisCount == wyGlfwJoy::MAX_AXES)
                    continue;
                input_absinfo ai;
                // If the range query fails, the axis is still listed, with a range of 0 to 0.
                memset(&ai, 0, sizeof(ai));
                ioctl(fd, EVIOCGABS(c), &ai);
                int a = info.m_AxisCount++;
                info.m_AxisCode[a] = (uint16_t)c;
                info.m_AxisMin[a] = ai.minimum;
                info.m_AxisMax[a] = ai.maximum;
                node.m_AxisCode[a] = (uint16_t)c;
            }
            for (int c = BTN_MISC; c <= KEY_MAX && info.m_ButtonCount < wyGlfwJoy::MAX_BUTTONS; ++c)
            {
                if (TestBit(keys, c) && IsButton(c))
                {
                    info.m_ButtonCode[info.m_ButtonCount] = (uint16_t)c;
                    node.m_ButtonCode[info.m_ButtonCount] = (uint16_t)c;
                    ++info.m_ButtonCount;
                }
            }
            node.m_AxisCount = info.m_AxisCount;
            node.m_ButtonCount = info.m_ButtonCount;
            // Classification looks at the full capability bits, so entries dropped for lack of
            // room do not influence it.
            info.m_Kind = wyGlfwJoy::ClassifyEvdev(keys, abs);
            if (info.m_Kind == wyGlfwJoy::KIND_OTHER)
            {
                // Not a joystick: keep the record for the caller, not the descriptor.
                close(fd);
                // The -1 makes Read report the device as gone and Close skip it, while the slot
                // keeps its number.
                node.m_Fd = -1;
            }
            ++count;
        }
        ctx->m_Count = count;
        return count;
    }

    // Returns 0 when the device is gone or was not kept open, otherwise 1, even if some values
    // could not be read. The ok flags are only ever set to 1 here, so the caller has to clear them
    // beforehand.
    int Read(void* context, int device, int32_t* axes, uint8_t* axis_ok, int32_t* buttons, uint8_t* button_ok)
    {
        Context* ctx = (Context*)context;
        if (device < 0 || device >= ctx->m_Count || ctx->m_Nodes[device].m_Fd < 0)
            return 0;
        Node& node = ctx->m_Nodes[device];
        for (int a = 0; a < node.m_AxisCount; ++a)
        {
            input_absinfo ai;
            if (ioctl(node.m_Fd, EVIOCGABS(node.m_AxisCode[a]), &ai) == 0)
            {
                axes[a] = ai.value;
                axis_ok[a] = 1;
            }
            else if (errno == ENODEV)
                return 0;
        }
        unsigned long keys[KEY_LONGS] = {0};
        // A failure other than unplugging still returns 1, because the axes read above are valid;
        // the button flags simply stay untouched.
        if (ioctl(node.m_Fd, EVIOCGKEY(sizeof(keys)), keys) < 0)
            return errno == ENODEV ? 0 : 1;
        for (int b = 0; b < node.m_ButtonCount; ++b)
        {
            buttons[b] = TestBit(keys, node.m_ButtonCode[b]) ? 1 : 0;
            button_ok[b] = 1;
        }
        return 1;
    }

    // Zeroing the count makes a later Read return 0 and a second Close do nothing.
    void Close(void* context)
    {
        Context* ctx = (Context*)context;
        for (int i = 0; i < ctx->m_Count; ++i)
        {
            if (ctx->m_Nodes[i].m_Fd >= 0)
                close(ctx->m_Nodes[i].m_Fd);
            ctx->m_Nodes[i].m_Fd = -1;
        }
        ctx->m_Count = 0;
    }

    const wyGlfwJoy::DeviceSource g_EvdevSource = {&g_Context, Discover, Read, Close};
}

namespace wyGlfwJoy
{
    const DeviceSource* GetEvdevSource() { return &g_EvdevSource; }

    // Null restores the default folder. The path is only used by the next Discover; devices
    // already open are unaffected. Text beyond 255 characters is cut.
    void SetEvdevFolder(const char* folder)
    {
        snprintf(g_Folder, sizeof(g_Folder), "%s", folder ? folder : "/dev/input");
    }

    // Requires both absolute X and Y, then looks at the button ranges. Gamepad codes are tested
    // first, so a device with both kinds of button counts as a gamepad. A touchpad with X and Y
    // but only digitizer buttons ends as KIND_OTHER.
    int ClassifyEvdev(const unsigned long* keys, const unsigned long* abs)
    {
        if (!TestBit(abs, ABS_X) || !TestBit(abs, ABS_Y))
            return KIND_OTHER;
        for (int c = BTN_GAMEPAD; c < BTN_GAMEPAD + 16; ++c)
            if (TestBit(keys, c))
                return KIND_GAMEPAD;
        for (int c = BTN_JOYSTICK; c < BTN_GAMEPAD; ++c)
            if (TestBit(keys, c))
                return KIND_JOYSTICK;
        return KIND_OTHER;
    }
}
