// Joysticks through the window layer with a device source the test feeds:
// discovery and filtering, axis order and calibration, buttons, unplugging.
#include <gtest/gtest.h>

#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <initializer_list>

#include "glfw/glfw.h"
#include "glfw/glfw_fake.h"
#include "glfw/glfw_joystick.h"
#include <wytest/files.h>
#include <wytest/log_capture.h>

namespace
{
    // All the state behind the fake device source. The callbacks below read it on each call, so a
    // test changes what the hardware seems to do by writing here, before or after glfwInit. The
    // number AddDevice returns indexes every per-device array, and the inner axis index follows
    // the order in which the axes were declared. There is room for 20 devices so that a test can
    // offer more than the 16 joystick slots.
    struct FakeSource
    {
        wyGlfwJoy::DeviceInfo m_Infos[20];
        int m_Count;
        // Non-zero makes Discover return -1, which fails glfwInit. An empty list is a different
        // answer: 0 devices.
        int m_Fail;
        int m_Gone[20];
        int32_t m_Axes[20][wyGlfwJoy::MAX_AXES];
        uint8_t m_AxisBad[20][wyGlfwJoy::MAX_AXES];
        int32_t m_Buttons[20][wyGlfwJoy::MAX_BUTTONS];
        int m_Reads;
        int m_Closes;
    };
    FakeSource g_Src;

    int Discover(void*, wyGlfwJoy::DeviceInfo* infos, int max)
    {
        if (g_Src.m_Fail)
            return -1;
        // The caller's array may be shorter than the device list, so the copy is cut to max: 18
        // devices with a max of 16 would give the first 16.
        int n = g_Src.m_Count < max ? g_Src.m_Count : max;
        memcpy(infos, g_Src.m_Infos, sizeof(wyGlfwJoy::DeviceInfo) * (size_t)n);
        return n;
    }

    int Read(void*, int device, int32_t* axes, uint8_t* axis_ok, int32_t* buttons, uint8_t* button_ok)
    {
        // Counted before the unplugged check, so a read that fails shows up in m_Reads too. The
        // unplugging test relies on this.
        ++g_Src.m_Reads;
        // A return of 0 means the whole device is gone. A single bad axis is flagged through
        // axis_ok while the call still returns 1.
        if (g_Src.m_Gone[device])
            return 0;
        const wyGlfwJoy::DeviceInfo& info = g_Src.m_Infos[device];
        for (int i = 0; i < info.m_AxisCount; ++i)
        {
            axes[i] = g_Src.m_Axes[device][i];
            // The flag is stored inverted, so the zeroed state from SetUp means that every axis
            // can be read.
            axis_ok[i] = g_Src.m_AxisBad[device][i] ? 0 : 1;
        }
        for (int i = 0; i < info.m_ButtonCount; ++i)
        {
            buttons[i] = g_Src.m_Buttons[device][i];
            button_ok[i] = 1;
        }
        return 1;
    }

    void Close(void*) { ++g_Src.m_Closes; }

    // The callbacks ignore their void* argument and use g_Src, so the first member can stay null.
    const wyGlfwJoy::DeviceSource g_Source = {0, Discover, Read, Close};

    // Adds a device; axes given as (code, min, max) triples.
    int AddDevice(const char* name, int kind, std::initializer_list<int> axes, int buttons)
    {
        // The old count becomes the new device's index. Callers must stay within the 20 entries;
        // the largest test adds 18.
        int d = g_Src.m_Count++;
        wyGlfwJoy::DeviceInfo& info = g_Src.m_Infos[d];
        memset(&info, 0, sizeof(info));
        // Copying one byte less than the array holds leaves the last byte from the memset in
        // place, so a long name is cut but still ends in zero.
        strncpy(info.m_Name, name, sizeof(info.m_Name) - 1);
        info.m_Kind = kind;
        const int* a = axes.begin();
        // Steps through whole triples only. An empty list gives no axes and never touches the
        // pointer; m_AxisCount starts at 0 from the memset.
        for (size_t i = 0; i + 3 <= axes.size(); i += 3)
        {
            info.m_AxisCode[info.m_AxisCount] = (uint16_t)a[i];
            info.m_AxisMin[info.m_AxisCount] = a[i + 1];
            info.m_AxisMax[info.m_AxisCount] = a[i + 2];
            ++info.m_AxisCount;
        }
        info.m_ButtonCount = buttons;
        for (int b = 0; b < buttons; ++b)
            info.m_ButtonCode[b] = (uint16_t)(0x130 + b);
        return d;
    }

    // Prepares the fake backend and source but does not start the layer. Devices are found during
    // glfwInit, so each test adds its devices first and then calls glfwInit itself.
    class GlfwJoystick : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            memset(&g_Src, 0, sizeof(g_Src));
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGlfwJoy::SetDeviceSource(&g_Source);
        }
        void TearDown() override
        {
            // Shut down while the source is still registered, and only then take the source away.
            glfwTerminate();
            wyGlfwJoy::SetDeviceSource(0);
        }
    };
}

// Joystick numbers are packed over the accepted devices: devices 1, 2 and 3 become joysticks 0, 1
// and 2, because the keyboard in front and the unknown kind 6 behind take no slot.
TEST_F(GlfwJoystick, OnlyJoysticksGamepadsAndMultiAxisControllersGetSlots)
{
    AddDevice("Keyboard", wyGlfwJoy::KIND_OTHER, {}, 3);
    AddDevice("Pad", wyGlfwJoy::KIND_GAMEPAD, {0, -32768, 32767}, 4);
    AddDevice("Stick", wyGlfwJoy::KIND_JOYSTICK, {0, 0, 255, 1, 0, 255}, 2);
    AddDevice("Space", wyGlfwJoy::KIND_MULTI_AXIS, {0, 0, 10}, 1);
    AddDevice("Mystery", 6, {0, 0, 10}, 1);
    ASSERT_EQ(1, glfwInit());
    const char* names[] = {"Pad", "Stick", "Space"};
    for (int j = 0; j < 3; ++j)
    {
        const char* name = 0;
        EXPECT_EQ(1, glfwGetJoystickParam(j, GLFW_PRESENT));
        ASSERT_EQ(1, glfwGetJoystickDeviceId(j, &name));
        EXPECT_STREQ(names[j], name);
    }
    EXPECT_EQ(0, glfwGetJoystickParam(3, GLFW_PRESENT));
    EXPECT_EQ(4, glfwGetJoystickParam(0, GLFW_BUTTONS));
    EXPECT_EQ(2, glfwGetJoystickParam(1, GLFW_AXES));
    // Joystick 1 is present with two axes and two buttons, so this 0 comes from the unknown
    // parameter and not from an empty slot.
    EXPECT_EQ(0, glfwGetJoystickParam(1, 0x50004));
    const char* name = 0;
    EXPECT_EQ(0, glfwGetJoystickDeviceId(3, &name));
    // Valid numbers are 0 to 15. The values just outside must answer 0 like an empty slot.
    EXPECT_EQ(0, glfwGetJoystickParam(16, GLFW_PRESENT));
    EXPECT_EQ(0, glfwGetJoystickParam(-1, GLFW_PRESENT));
}

TEST_F(GlfwJoystick, SixteenthDeviceIsJoystickFifteenAndFurtherOnesGetNoSlot)
{
    // Only index 15 has its own name, so the check below tells the sixteenth device from the
    // seventeenth and eighteenth, which would show "Pad" had they replaced it.
    for (int i = 0; i < 18; ++i)
        AddDevice(i == 15 ? "Sixteenth" : "Pad", wyGlfwJoy::KIND_GAMEPAD, {}, 1);
    ASSERT_EQ(1, glfwInit());
    const char* name = 0;
    ASSERT_EQ(1, glfwGetJoystickDeviceId(15, &name));
    EXPECT_STREQ("Sixteenth", name);
}

TEST_F(GlfwJoystick, AxesAreReportedInCodeOrderAndCalibrated)
{
    // Rz (5) declared before X (0).
    int d = AddDevice("Pad", wyGlfwJoy::KIND_GAMEPAD, {5, 0, 255, 0, -32768, 32767, 1, 0, 0}, 0);
    // Raw values are stored in declared order (Rz, X, Y), while the positions below come back in
    // code order (X 0, Y 1, Rz 5).
    g_Src.m_Axes[d][0] = 128;     // Rz
    g_Src.m_Axes[d][1] = 32767;   // X
    g_Src.m_Axes[d][2] = 7;       // Y with an empty declared range: raw value, then widened
    ASSERT_EQ(1, glfwInit());
    float pos[4] = {9, 9, 9, 9};
    // The return value is the number of axes filled, 3, although there is room for 4.
    ASSERT_EQ(3, glfwGetJoystickPos(0, pos, 4));
    EXPECT_FLOAT_EQ(1.0f, pos[0]); // X
    // Positions come from a 16-bit value v as (v + 32768) / 32767.5 - 1, so -32768 gives -1 and
    // 32767 gives 1. The raw 7 therefore reads as about 0.0002.
    EXPECT_FLOAT_EQ((float)((7 + 32768) / 32767.5 - 1.0), pos[1]);
    // Rz: 128 * 65535 / 255 - 32768 truncated = 128.
    EXPECT_FLOAT_EQ((float)((128 + 32768) / 32767.5 - 1.0), pos[2]);
    EXPECT_EQ(0.0f, pos[3]); // beyond the axes: zeroed
    // Y's range is now 0..7: 7 reads as the top.
    EXPECT_EQ(3, glfwGetJoystickPos(0, pos, 3));
    EXPECT_NEAR(1.0f, pos[1], 1e-4);
    // A value beyond the declared range widens it.
    g_Src.m_Axes[d][1] = -40000;
    // The lower end moves from -32768 to -40000, so the reading sits at the bottom of its range.
    // With room for one float the count returned is 1, not 3.
    EXPECT_EQ(1, glfwGetJoystickPos(0, pos, 1));
    EXPECT_FLOAT_EQ(-1.0f, pos[0]);
    // A failed read counts as 0 and does not widen.
    g_Src.m_AxisBad[d][0] = 1;
    // The stored Rz value is still 128, yet the axis reads as 0, the bottom of 0..255, which
    // calibrates to -32768 and so to -1.
    EXPECT_EQ(3, glfwGetJoystickPos(0, pos, 3));
    EXPECT_FLOAT_EQ((float)((-32768 + 32768) / 32767.5 - 1.0), pos[2]);
}

TEST_F(GlfwJoystick, ButtonsReadNonZeroAsPressed)
{
    int d = AddDevice("Pad", wyGlfwJoy::KIND_GAMEPAD, {}, 3);
    g_Src.m_Buttons[d][0] = 3;
    g_Src.m_Buttons[d][2] = 1;
    ASSERT_EQ(1, glfwInit());
    unsigned char buttons[5] = {7, 7, 7, 7, 7};
    // The array starts as 7s, so the 0 at index 3 shows that entries past the last button are
    // cleared.
    ASSERT_EQ(3, glfwGetJoystickButtons(0, buttons, 5));
    EXPECT_EQ(1, buttons[0]);
    EXPECT_EQ(0, buttons[1]);
    EXPECT_EQ(1, buttons[2]);
    EXPECT_EQ(0, buttons[3]);
    EXPECT_EQ(2, glfwGetJoystickButtons(0, buttons, 2));
    EXPECT_EQ(0, glfwGetJoystickButtons(1, buttons, 2));
}

TEST_F(GlfwJoystick, UnpluggedDeviceRestsAndStaysPresent)
{
    int d = AddDevice("Pad", wyGlfwJoy::KIND_GAMEPAD, {0, -32768, 32767}, 1);
    g_Src.m_Axes[d][0] = 32767;
    g_Src.m_Buttons[d][0] = 1;
    ASSERT_EQ(1, glfwInit());
    float pos = 0;
    unsigned char button = 0;
    ASSERT_EQ(1, glfwGetJoystickPos(0, &pos, 1));
    EXPECT_FLOAT_EQ(1.0f, pos);
    g_Src.m_Gone[d] = 1;
    ASSERT_EQ(1, glfwGetJoystickPos(0, &pos, 1));
    // At rest the axis value is 0. A 16-bit range has no exact middle, so this is about 0.000015
    // and not 0.
    EXPECT_FLOAT_EQ((float)(32768 / 32767.5 - 1.0), pos);
    // The source still holds this button as pressed, so the 0 comes from the device being gone.
    ASSERT_EQ(1, glfwGetJoystickButtons(0, &button, 1));
    EXPECT_EQ(0, button);
    EXPECT_EQ(1, glfwGetJoystickParam(0, GLFW_PRESENT));
    int reads = g_Src.m_Reads;
    glfwGetJoystickPos(0, &pos, 1);
    EXPECT_EQ(reads, g_Src.m_Reads); // a gone device is not read again
}

TEST_F(GlfwJoystick, SourceFailureFailsStartAndSecondListIsRefused)
{
    wytest::LogCapture log;
    g_Src.m_Fail = 1;
    EXPECT_EQ(0, glfwInit());
    EXPECT_TRUE(log.Contains("Joystick: the device source failed."));
    // The failed start must leave nothing behind that stops the next glfwInit from succeeding.
    g_Src.m_Fail = 0;
    AddDevice("Pad", wyGlfwJoy::KIND_GAMEPAD, {}, 1);
    ASSERT_EQ(1, glfwInit());
    // Drops the earlier message so that the next check sees only what the refused second Init
    // logs.
    log.Clear();
    EXPECT_EQ(0, wyGlfwJoy::Init(&g_Source));
    EXPECT_TRUE(log.Contains("Joystick: Device list already inited."));
    glfwTerminate();
    EXPECT_EQ(0, glfwGetJoystickParam(0, GLFW_PRESENT));
    // The failed start may or may not have closed the source as well, so only a lower limit is
    // checked.
    EXPECT_GE(g_Src.m_Closes, 1);
}

TEST_F(GlfwJoystick, HatsAreAxesAfterAllOthersAndReadingsPastTheRangeStayInside)
{
    // Declared order: HAT0X, X, HAT0Y, MISC (0x28), Y.
    int d = AddDevice("Pad", wyGlfwJoy::KIND_GAMEPAD,
                      {0x10, -1, 1, 0, 0, 255, 0x11, -1, 1, 0x28, 0, 255, 1, 0, 255}, 1);
    g_Src.m_Axes[d][0] = -1;  // HAT0X
    g_Src.m_Axes[d][1] = 300; // X, past its declared 0..255
    g_Src.m_Axes[d][2] = 1;   // HAT0Y
    g_Src.m_Axes[d][3] = 0;   // MISC
    g_Src.m_Axes[d][4] = -50; // Y, below its declared range
    // Code order alone would put the hats (0x10, 0x11) before MISC (0x28). They are moved behind
    // it, which gives X, Y, MISC, HAT0X, HAT0Y.
    ASSERT_EQ(1, glfwInit());
    ASSERT_EQ(5, glfwGetJoystickParam(0, GLFW_AXES));
    float pos[5];
    ASSERT_EQ(5, glfwGetJoystickPos(0, pos, 5));
    // X, Y, MISC, then the hats in code order.
    EXPECT_FLOAT_EQ(1.0f, pos[0]);
    EXPECT_FLOAT_EQ(-1.0f, pos[1]);
    EXPECT_FLOAT_EQ(-1.0f, pos[2]);
    EXPECT_FLOAT_EQ(-1.0f, pos[3]);
    EXPECT_NEAR(1.0f, pos[4], 1e-4);
    for (float p : pos)
    {
        // These limits have no tolerance, unlike the EXPECT_NEAR above, which would accept a value
        // slightly over 1.
        EXPECT_GE(p, -1.0f);
        EXPECT_LE(p, 1.0f);
    }
    // The widened range holds: the declared top now reads below 1.
    g_Src.m_Axes[d][1] = 255;
    // Over 0..300, 255 becomes 255 * 65535 / 300 - 32768, about 22936, which reads as 0.70.
    ASSERT_EQ(1, glfwGetJoystickPos(0, pos, 1));
    EXPECT_LT(pos[0], 0.71f);
    EXPECT_GT(pos[0], 0.69f);
}

// Both X and Y are needed, together with a joystick or gamepad button. The table breaks one
// condition at a time: the touch pad has the axes but no such button, "buttons only" has the
// button but no axes. A keyboard key beside a gamepad button does not rule the device out.
TEST(GlfwEvdev, OnlyDevicesWithXYAndAJoystickOrGamepadButtonAreListed)
{
    const int LONG_BITS = (int)(sizeof(unsigned long) * 8);
    struct Case
    {
        const char* m_Name;
        std::initializer_list<int> m_Keys, m_Abs;
        int m_Kind;
    };
    const Case cases[] = {
        {"keyboard", {KEY_A, KEY_ESC, KEY_ENTER}, {}, wyGlfwJoy::KIND_OTHER},
        {"mouse", {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, {}, wyGlfwJoy::KIND_OTHER},
        {"touch pad", {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER}, {ABS_X, ABS_Y, ABS_PRESSURE}, wyGlfwJoy::KIND_OTHER},
        {"tablet", {BTN_TOOL_PEN, BTN_STYLUS}, {ABS_X, ABS_Y}, wyGlfwJoy::KIND_OTHER},
        {"accelerometer", {}, {ABS_X, ABS_Y, ABS_Z}, wyGlfwJoy::KIND_OTHER},
        {"buttons only", {BTN_SOUTH, BTN_EAST}, {}, wyGlfwJoy::KIND_OTHER},
        {"gamepad", {BTN_SOUTH, BTN_EAST, BTN_START}, {ABS_X, ABS_Y, ABS_HAT0X}, wyGlfwJoy::KIND_GAMEPAD},
        {"joystick", {BTN_TRIGGER, BTN_THUMB}, {ABS_X, ABS_Y, ABS_THROTTLE}, wyGlfwJoy::KIND_JOYSTICK},
        {"pad with keys", {KEY_A, BTN_SOUTH}, {ABS_X, ABS_Y}, wyGlfwJoy::KIND_GAMEPAD},
        {"stick without Y", {BTN_TRIGGER}, {ABS_X}, wyGlfwJoy::KIND_OTHER},
    };
    for (const Case& c : cases)
    {
        // Rounds up to whole longs so that bit KEY_MAX itself fits: with 64-bit longs, (767 + 64)
        // / 64 gives 12 words for 768 bits.
        unsigned long keys[(KEY_MAX + LONG_BITS) / LONG_BITS] = {0};
        unsigned long abs[(ABS_MAX + LONG_BITS) / LONG_BITS] = {0};
        for (int k : c.m_Keys)
            keys[k / LONG_BITS] |= 1UL << (k % LONG_BITS);
        for (int a : c.m_Abs)
            abs[a / LONG_BITS] |= 1UL << (a % LONG_BITS);
        EXPECT_EQ(c.m_Kind, wyGlfwJoy::ClassifyEvdev(keys, abs)) << c.m_Name;
    }
}

// Having no usable input folder is normal and must give an empty list, not a failure: a failing
// source would make glfwInit return 0.
TEST_F(GlfwJoystick, EvdevFolderThatIsMissingOrAFileGivesNoJoysticks)
{
    wytest::TempFile file("", "evdev");
    const char* folders[] = {"/nonexistent/input", file.Path()};
    for (const char* folder : folders)
    {
        wyGlfwJoy::SetEvdevFolder(folder);
        wyGlfwJoy::SetDeviceSource(wyGlfwJoy::GetEvdevSource());
        ASSERT_EQ(1, glfwInit()) << folder;
        for (int j = 0; j < wyGlfwJoy::MAX_JOYSTICKS; ++j)
            EXPECT_EQ(0, glfwGetJoystickParam(j, GLFW_PRESENT)) << folder;
        glfwTerminate();
    }
    // The folder setting outlives the test, so it is put back to the default here.
    wyGlfwJoy::SetEvdevFolder(0);
}
