// Device state through the fake window backend: keys, mouse, text and marked
// text, gamepads from a fed joystick source, touches, readers and writers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <glfw/glfw_joystick.h>
#include "hid/hid.h"
#include <wytest/log_capture.h>

namespace
{
    // One joystick whose reported counts and values the test sets.
    struct PadSource
    {
        // Device count that Discover reports. SetUp zeroes it, so a test that does not set it runs
        // without a joystick.
        int m_Count;
        // Discover and Read loop up to this count without clamping it, so it must not exceed
        // MAX_AXES. The button count is bound to MAX_BUTTONS in the same way.
        int m_AxisCount;
        int m_ButtonCount;
        // Raw values on the -100 to 100 scale that Discover declares for each axis.
        int32_t m_Axes[wyGlfwJoy::MAX_AXES];
        int32_t m_Buttons[wyGlfwJoy::MAX_BUTTONS];
    };
    // Shared by the source callbacks and the tests. The callbacks ignore their void* argument and
    // read this object, so a test changes the pad by writing here.
    PadSource g_Pad;

    // Describes up to max identical pads from g_Pad and returns how many entries were filled.
    int Discover(void*, wyGlfwJoy::DeviceInfo* infos, int max)
    {
        // The caller's array has max entries, so a larger m_Count is cut rather than written past
        // its end.
        int n = g_Pad.m_Count < max ? g_Pad.m_Count : max;
        for (int d = 0; d < n; ++d)
        {
            wyGlfwJoy::DeviceInfo& info = infos[d];
            // The loops below fill just the first m_AxisCount and m_ButtonCount entries. Clearing
            // first keeps the rest from holding stale data.
            memset(&info, 0, sizeof(info));
            strcpy(info.m_Name, "Test Pad");
            info.m_Kind = wyGlfwJoy::KIND_GAMEPAD;
            info.m_AxisCount = g_Pad.m_AxisCount;
            for (int a = 0; a < g_Pad.m_AxisCount; ++a)
            {
                // Codes that are no hats, so that the reported order is the declared one.
                info.m_AxisCode[a] = (uint16_t)(a < 0x10 ? a : a + 8);
                info.m_AxisMin[a] = -100;
                info.m_AxisMax[a] = 100;
            }
            info.m_ButtonCount = g_Pad.m_ButtonCount;
            for (int b = 0; b < g_Pad.m_ButtonCount; ++b)
                info.m_ButtonCode[b] = (uint16_t)(0x130 + b);
        }
        return n;
    }

    // Gives each device index the same state and marks every reported axis and button as read, so
    // no value is missing.
    int Read(void*, int, int32_t* axes, uint8_t* axis_ok, int32_t* buttons, uint8_t* button_ok)
    {
        for (int a = 0; a < g_Pad.m_AxisCount; ++a)
        {
            axes[a] = g_Pad.m_Axes[a];
            axis_ok[a] = 1;
        }
        for (int b = 0; b < g_Pad.m_ButtonCount; ++b)
        {
            buttons[b] = g_Pad.m_Buttons[b];
            button_ok[b] = 1;
        }
        return 1;
    }

    // Discover and Read acquire nothing, so there is nothing to release.
    void Close(void*) {}

    // Handed over by address in SetUp, so it has static storage and outlasts every test.
    const wyGlfwJoy::DeviceSource g_Source = {0, Discover, Read, Close};

    // Gives each test a cleared pad and a reset fake backend. A test calls Start itself, because
    // some need to queue settings first, make Init fail or use another driver.
    class Hid : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            memset(&g_Pad, 0, sizeof(g_Pad));
            // The fake's state is global, so events or failure flags left by one test would
            // otherwise reach the next.
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGlfwJoy::SetDeviceSource(&g_Source);
        }
        void TearDown() override
        {
            // Null when a test never called Start or kept its context in a local variable.
            if (m_Context)
            {
                // The context is shut down before the window layer beneath it.
                // CharactersAfterFinalAreDropped has already called Final, so for that test this
                // is a second call on the same context.
                wyHID::Final(m_Context);
                wyHID::DeleteContext(m_Context);
            }
            glfwTerminate();
            wyGlfwJoy::SetDeviceSource(0);
            // Removes the driver that NullDriverReportsNoInput installs, so that later tests run
            // over the fake window backend again.
            wyHID::SetDriver(0);
        }
        // Starts the window layer with a window open, then the context.
        void Start(const wyHID::NewContextParams& params = wyHID::NewContextParams())
        {
            ASSERT_EQ(1, glfwInit());
            // The window has to be open before wyHID::Init, which fails when the window layer
            // refuses its callbacks; InitFailuresAreFatalLines covers that case.
            ASSERT_EQ(1, glfwOpenWindow(200, 100, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
            // Stored in the fixture before Init is checked, so TearDown still frees it if the
            // assertion fails.
            m_Context = wyHID::NewContext(params);
            ASSERT_TRUE(wyHID::Init(m_Context));
        }
        // Owned by the fixture: TearDown finalizes and deletes whatever a test leaves here.
        wyHID::Context* m_Context = 0;
    };

    TEST_F(Hid, KeysAreReportedOnlyAfterTheFirstUpdate)
    {
        Start();
        wyHID::KeyboardPacket keys;
        wyHID::MousePacket mouse;
        // Before the first Update the getters return false and the packets hold nothing to read.
        EXPECT_FALSE(wyHID::GetKeyboardPacket(m_Context, &keys));
        EXPECT_FALSE(wyHID::GetMousePacket(m_Context, &mouse));

        wyGlfwFake::QueueKey(GLFW_KEY_ESC, GLFW_PRESS);
        wyGlfwFake::QueueKey('A', GLFW_PRESS);
        wyHID::Update(m_Context);
        ASSERT_TRUE(wyHID::GetKeyboardPacket(m_Context, &keys));
        EXPECT_EQ(1u << 1, keys.m_Keys[8]); // ESC is 257: bit 1 of word 8
        EXPECT_TRUE(wyHID::GetKey(&keys, wyHID::KEY_ESC));
        EXPECT_TRUE(wyHID::GetKey(&keys, wyHID::KEY_A));
        EXPECT_FALSE(wyHID::GetKey(&keys, wyHID::KEY_B));
        // A null packet counts as no key down.
        EXPECT_FALSE(wyHID::GetKey(0, wyHID::KEY_A));

        // Just ESC gets a new event. A must stay down from the earlier update, since state is kept
        // until a release arrives.
        wyGlfwFake::QueueKey(GLFW_KEY_ESC, GLFW_RELEASE);
        wyHID::Update(m_Context);
        ASSERT_TRUE(wyHID::GetKeyboardPacket(m_Context, &keys));
        EXPECT_FALSE(wyHID::GetKey(&keys, wyHID::KEY_ESC));
        EXPECT_TRUE(wyHID::GetKey(&keys, wyHID::KEY_A));
    }

    TEST_F(Hid, MouseButtonsPositionAndWheel)
    {
        Start();
        wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
        wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS);
        wyGlfwFake::QueueMousePos(12, 34);
        wyGlfwFake::QueueWheel(3);
        wyHID::Update(m_Context);
        wyHID::MousePacket mouse;
        ASSERT_TRUE(wyHID::GetMousePacket(m_Context, &mouse));
        // The packet keeps one bit per button: bit 1 for the right and bit 2 for the middle, 6
        // together.
        EXPECT_EQ((1u << 1) | (1u << 2), mouse.m_Buttons);
        EXPECT_TRUE(wyHID::GetMouseButton(&mouse, wyHID::MOUSE_BUTTON_RIGHT));
        EXPECT_FALSE(wyHID::GetMouseButton(&mouse, wyHID::MOUSE_BUTTON_LEFT));
        EXPECT_EQ(12, mouse.m_PositionX);
        EXPECT_EQ(34, mouse.m_PositionY);
        EXPECT_EQ(3, mouse.m_Wheel);
    }

    // A key or button pressed and released between two updates is down at the
    // first and up at the next, for every tap; a held one stays down.
    TEST_F(Hid, TapsBetweenUpdatesAreDownAtOneAndUpAtTheNext)
    {
        // Lets the same cases run on a key and a mouse button. The lambdas capture nothing, which
        // is what allows them to convert to plain function pointers.
        struct Device
        {
            const char* m_Name;
            void (*m_Queue)(int action);
            bool (*m_Down)(wyHID::Context* context);
        };
        const Device devices[] = {
            {"key", [](int a) { wyGlfwFake::QueueKey(GLFW_KEY_SPACE, a); },
             [](wyHID::Context* c) {
                 wyHID::KeyboardPacket p;
                 // The getter comes first in the condition, so the packet is not examined unless
                 // it was filled.
                 return wyHID::GetKeyboardPacket(c, &p) && wyHID::GetKey(&p, wyHID::KEY_SPACE);
             }},
            {"button", [](int a) { wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_LEFT, a); },
             [](wyHID::Context* c) {
                 wyHID::MousePacket p;
                 return wyHID::GetMousePacket(c, &p) && wyHID::GetMouseButton(&p, wyHID::MOUSE_BUTTON_LEFT);
             }},
        };
        struct Case
        {
            const char* m_Name;
            std::vector<int> m_Events; // between two updates
            // One character per update, 1 for down. Three taps give 1010100: down at updates 1, 3
            // and 5, up in between, and still up at the seventh, so no tap is merged or repeated.
            std::string m_Downs;       // at the updates that follow
        };
        const int P = GLFW_PRESS, R = GLFW_RELEASE;
        // The order matters: "its release" lets go of the key that "a press" left held.
        const Case cases[] = {
            {"one tap", {P, R}, "100"},
            {"three taps", {P, R, P, R, P, R}, "1010100"},
            {"a press", {P}, "111"},
            {"its release", {R}, "000"},
        };
        Start();
        wyHID::Update(m_Context);
        for (const Device& d : devices)
        {
            for (const Case& c : cases)
            {
                // All events of a case are queued before the next Update, so a whole tap falls
                // between two updates.
                for (int action : c.m_Events)
                    d.m_Queue(action);
                std::string downs;
                for (size_t i = 0; i < c.m_Downs.size(); ++i)
                {
                    wyHID::Update(m_Context);
                    downs += d.m_Down(m_Context) ? '1' : '0';
                }
                EXPECT_EQ(c.m_Downs, downs) << d.m_Name << ", " << c.m_Name;
            }
        }
    }

    // Ignoring the keyboard also suppresses typed and marked text, even though both are queued and
    // an Update has run.
    TEST_F(Hid, IgnoredDevicesAreNeverReported)
    {
        wyHID::NewContextParams params;
        params.m_IgnoreKeyboard = 1;
        params.m_IgnoreMouse = 1;
        Start(params);
        wyGlfwFake::QueueChar('x', GLFW_PRESS);
        wyGlfwFake::QueueMarkedText("ka");
        wyHID::Update(m_Context);
        wyHID::KeyboardPacket keys;
        wyHID::TextPacket text;
        wyHID::MarkedTextPacket marked;
        wyHID::MousePacket mouse;
        EXPECT_FALSE(wyHID::GetKeyboardPacket(m_Context, &keys));
        EXPECT_FALSE(wyHID::GetTextPacket(m_Context, &text));
        EXPECT_FALSE(wyHID::GetMarkedTextPacket(m_Context, &marked));
        EXPECT_FALSE(wyHID::GetMousePacket(m_Context, &mouse));
        EXPECT_FALSE(wyHID::IsKeyboardConnected(m_Context));
    }

    TEST_F(Hid, TextIsConsumedByItsFirstReader)
    {
        Start();
        wyGlfwFake::QueueChar('h', GLFW_PRESS);
        wyGlfwFake::QueueChar(0xE9, GLFW_PRESS); // two UTF-8 bytes
        wyGlfwFake::QueueMarkedText("kana");
        wyHID::Update(m_Context);
        wyHID::TextPacket text;
        ASSERT_TRUE(wyHID::GetTextPacket(m_Context, &text));
        EXPECT_STREQ("h\xC3\xA9", text.m_Text);
        EXPECT_EQ(3u, text.m_Size);
        // The second read still succeeds but is empty. A caller must look at m_Size, not the
        // return value, to learn whether text arrived.
        ASSERT_TRUE(wyHID::GetTextPacket(m_Context, &text));
        EXPECT_STREQ("", text.m_Text);
        EXPECT_EQ(0u, text.m_Size);

        wyHID::MarkedTextPacket marked;
        ASSERT_TRUE(wyHID::GetMarkedTextPacket(m_Context, &marked));
        EXPECT_STREQ("kana", marked.m_Text);
        EXPECT_EQ(4u, marked.m_Size);
        EXPECT_EQ(1u, marked.m_HasText & 1u);
        ASSERT_TRUE(wyHID::GetMarkedTextPacket(m_Context, &marked));
        // Reading clears the flag as well as the bytes, so one marked text is not reported twice.
        EXPECT_EQ(0u, marked.m_HasText);
        EXPECT_EQ(0u, marked.m_Size);
    }

    TEST_F(Hid, TextHoldsWholeCodePoints)
    {
        Start();
        wyGlfwFake::QueueChar(0x1F600, GLFW_PRESS);  // four bytes, above U+FFFF
        wyGlfwFake::QueueChar(0xD83D, GLFW_PRESS);   // a lone surrogate: no character
        wyGlfwFake::QueueChar(0x110000, GLFW_PRESS); // past Unicode
        wyGlfwFake::QueueChar(-1, GLFW_PRESS);
        wyGlfwFake::QueueChar(0x10FFFF, GLFW_PRESS);
        wyGlfwFake::QueueChar(0x20AC, GLFW_PRESS);
        wyHID::Update(m_Context);
        wyHID::TextPacket text;
        ASSERT_TRUE(wyHID::GetTextPacket(m_Context, &text));
        // U+1F600, U+10FFFF and U+20AC take 4 + 4 + 3 = 11 bytes. The three invalid values between
        // them leave no bytes and do not stop the later characters.
        EXPECT_STREQ("\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xE2\x82\xAC", text.m_Text);
        EXPECT_EQ(11u, text.m_Size);
    }

    // Characters go in whole: one that does not fit is dropped, a shorter one
    // after it may still fit, and the size never passes 255.
    TEST_F(Hid, TextBeyond255BytesDropsWholeCharacters)
    {
        struct Case
        {
            uint32 m_Fill;           // ASCII bytes first
            int32 m_Chars[3];        // then these code points (0 ends)
            const char* m_Tail;      // the bytes expected after the fill
        };
        // In the second case three bytes are free: the four-byte character is dropped, the
        // two-byte one leaves one free, and x brings the size to 255.
        const Case cases[] = {
            {254, {0xE9, 'b', 0}, "b"},                      // two bytes, one free
            {252, {0x1F600, 0xE9, 'x'}, "\xC3\xA9x"},         // four bytes, three free
            {251, {0x1F600, 'y', 0}, "\xF0\x9F\x98\x80"},    // four bytes fill it exactly
            {255, {'z', 0x20AC, 0}, ""},
        };
        Start();
        wyHID::Update(m_Context);
        for (const Case& c : cases)
        {
            for (uint32 i = 0; i < c.m_Fill; ++i)
                wyHID::AddKeyboardChar(m_Context, 'a');
            for (int32 chr : c.m_Chars)
                if (chr)
                    wyHID::AddKeyboardChar(m_Context, chr);
            wyHID::TextPacket text;
            // This read also empties the buffer, so the next case starts from size 0.
            ASSERT_TRUE(wyHID::GetTextPacket(m_Context, &text));
            std::string expected = std::string(c.m_Fill, 'a') + c.m_Tail;
            // Building the string relies on a NUL after the text, so 255 bytes of text need a
            // buffer of 256.
            EXPECT_EQ(expected, std::string(text.m_Text)) << c.m_Fill;
            EXPECT_EQ(expected.size(), text.m_Size) << c.m_Fill;
            EXPECT_LE(text.m_Size, 255u);
        }
    }

    // Unlike typed characters, marked text is cut once and nothing after the cut is kept. With 252
    // letters, a four-byte character and b, the size is 252 although b alone would fit.
    TEST_F(Hid, MarkedTextIsCutOnACharacterBoundary)
    {
        struct Case
        {
            std::string m_Text;
            uint32 m_Size;
        };
        const std::string smile = "\xF0\x9F\x98\x80";
        const Case cases[] = {
            {std::string(400, 'm'), 255},
            {std::string(254, 'a') + "\xC3\xA9", 254},      // the second byte would not fit
            {std::string(253, 'a') + smile, 253},            // two of four would fit
            {std::string(252, 'a') + smile + "b", 252},
            {std::string(251, 'a') + smile + "b", 255},      // the four bytes end at 255
            {"\xE2\x82\xAC" + std::string(300, 'e'), 255},
        };
        Start();
        wyHID::Update(m_Context);
        for (const Case& c : cases)
        {
            wyGlfwFake::QueueMarkedText(c.m_Text.c_str());
            wyHID::Update(m_Context);
            wyHID::MarkedTextPacket marked;
            ASSERT_TRUE(wyHID::GetMarkedTextPacket(m_Context, &marked));
            EXPECT_EQ(c.m_Size, marked.m_Size) << c.m_Text.size();
            // The kept text must be an exact prefix of what was queued.
            EXPECT_EQ(c.m_Text.substr(0, c.m_Size), std::string(marked.m_Text)) << c.m_Text.size();
            EXPECT_EQ(1u, marked.m_HasText & 1u);
        }
    }

    // After Final the context still accepts Update and hands out text packets; the queued
    // character just no longer reaches it.
    TEST_F(Hid, CharactersAfterFinalAreDropped)
    {
        Start();
        wyHID::Update(m_Context);
        wyHID::Final(m_Context);
        wyGlfwFake::QueueChar('z', GLFW_PRESS);
        wyHID::Update(m_Context);
        wyHID::TextPacket text;
        ASSERT_TRUE(wyHID::GetTextPacket(m_Context, &text));
        EXPECT_EQ(0u, text.m_Size);
    }

    TEST_F(Hid, GamepadCountsAreLimitedTo32)
    {
        // The pad is described before Start, so it is present from the first update.
        g_Pad.m_Count = 1;
        g_Pad.m_AxisCount = 32; // the window layer's own limit
        g_Pad.m_ButtonCount = 40;
        g_Pad.m_Axes[0] = 100;
        g_Pad.m_Axes[31] = -100;
        g_Pad.m_Buttons[0] = 1;
        g_Pad.m_Buttons[31] = 1;
        // Lies past the 32 buttons a gamepad reports, so it must leave no trace in the packet.
        g_Pad.m_Buttons[35] = 1;
        Start();
        wyHID::Update(m_Context);
        wyHID::Gamepad* pad = wyHID::GetGamepad(m_Context, 0);
        ASSERT_TRUE(wyHID::IsGamepadConnected(pad));
        EXPECT_EQ(32u, wyHID::GetGamepadAxisCount(pad));
        EXPECT_EQ(32u, wyHID::GetGamepadButtonCount(pad));
        wyHID::GamepadPacket packet;
        ASSERT_TRUE(wyHID::GetGamepadPacket(pad, &packet));
        // The raw values 100 and -100 are the declared maximum and minimum, which scale to 1 and
        // -1.
        EXPECT_FLOAT_EQ(1.0f, packet.m_Axis[0]);
        EXPECT_FLOAT_EQ(-1.0f, packet.m_Axis[31]);
        // Bits 0 and 31 are the two pressed buttons within the limit. Button 35 would be bit 3 of
        // the second word, which has to stay 0.
        EXPECT_EQ(0x80000001u, packet.m_Buttons[0]);
        EXPECT_EQ(0u, packet.m_Buttons[1]);
        const char* name = 0;
        ASSERT_TRUE(wyHID::GetGamepadDeviceName(pad, &name));
        EXPECT_STREQ("Test Pad", name);

        // A slot without a pad still yields an object that knows its index; its queries return
        // false. An index of 16 yields null, which IsGamepadConnected accepts.
        wyHID::Gamepad* absent = wyHID::GetGamepad(m_Context, 1);
        EXPECT_EQ(1u, absent->m_Index);
        EXPECT_FALSE(wyHID::IsGamepadConnected(absent));
        EXPECT_FALSE(wyHID::GetGamepadPacket(absent, &packet));
        EXPECT_FALSE(wyHID::GetGamepadDeviceName(absent, &name));
        EXPECT_EQ(0, wyHID::GetGamepad(m_Context, 16));
        EXPECT_FALSE(wyHID::IsGamepadConnected(0));
    }

    TEST_F(Hid, TouchesFollowTheDeviceLayer)
    {
        Start();
        wyHID::TouchDevicePacket touches;
        EXPECT_FALSE(wyHID::GetTouchDevicePacket(m_Context, &touches));
        wyHID::AddTouchPosition(m_Context, 1, 1); // not connected yet: ignored
        wyHID::Update(m_Context);
        ASSERT_TRUE(wyHID::IsTouchDeviceConnected(m_Context));
        ASSERT_TRUE(wyHID::GetTouchDevicePacket(m_Context, &touches));
        EXPECT_EQ(0u, touches.m_TouchCount);

        // Twelve touches are added but 11 are kept: the last, with i = 11, is dropped. Index 10
        // therefore holds (10, 110).
        for (int i = 0; i < 12; ++i)
            wyHID::AddTouchPosition(m_Context, i, 100 + i);
        ASSERT_TRUE(wyHID::GetTouchDevicePacket(m_Context, &touches));
        EXPECT_EQ(11u, touches.m_TouchCount);
        int32 x = 0, y = 0;
        ASSERT_TRUE(wyHID::GetTouchPosition(&touches, 10, &x, &y));
        EXPECT_EQ(10, x);
        EXPECT_EQ(110, y);
        // The index equals the count here, one past the last touch. A null output pointer is
        // refused too, even for a valid index.
        EXPECT_FALSE(wyHID::GetTouchPosition(&touches, 11, &x, &y));
        EXPECT_FALSE(wyHID::GetTouchPosition(&touches, 0, 0, &y));
        // Clearing removes the touches but leaves the device connected, so the packet can still be
        // read.
        wyHID::ClearTouchPositions(m_Context);
        ASSERT_TRUE(wyHID::GetTouchDevicePacket(m_Context, &touches));
        EXPECT_EQ(0u, touches.m_TouchCount);
    }

    TEST_F(Hid, NoAccelerometerOnTheDesktop)
    {
        Start();
        wyHID::Update(m_Context);
        EXPECT_FALSE(wyHID::IsAccelerometerConnected(m_Context));
        wyHID::AccelerationPacket acc;
        // Succeeds without an accelerometer, so the return value does not tell whether one exists.
        // IsAccelerometerConnected does.
        EXPECT_TRUE(wyHID::GetAccelerationPacket(m_Context, &acc));
        EXPECT_FALSE(wyHID::GetAccelerationPacket(m_Context, 0));
    }

    TEST_F(Hid, InitFailuresAreFatalLines)
    {
        EXPECT_FALSE(wyHID::Init(0));
        wyGlfwFake::Get()->m_FailInit = 1;
        // Kept in a local variable because Init never succeeds on it: TearDown would call Final,
        // while this test just deletes it.
        wyHID::Context* context = wyHID::NewContext(wyHID::NewContextParams());
        {
            wytest::LogCapture log;
            EXPECT_FALSE(wyHID::Init(context));
            EXPECT_TRUE(log.Contains("glfw could not be initialized."));
        }
        wyGlfwFake::Get()->m_FailInit = 0;
        ASSERT_EQ(1, glfwInit()); // no window: callbacks are refused
        {
            // Each capture has its own scope, so this check cannot be met by a line logged during
            // the first failure.
            wytest::LogCapture log;
            EXPECT_FALSE(wyHID::Init(context));
            EXPECT_TRUE(log.Contains("could not set glfw char callback."));
        }
        wyHID::DeleteContext(context);
    }

    TEST_F(Hid, NullDriverReportsNoInput)
    {
        // Chosen before the context is created. Start is not used, as this driver needs neither
        // glfwInit nor a window.
        wyHID::SetDriver(wyHID::GetNullDriver());
        m_Context = wyHID::NewContext(wyHID::NewContextParams());
        ASSERT_TRUE(wyHID::Init(m_Context));
        wyHID::Update(m_Context);
        wyHID::KeyboardPacket keys;
        // The keyboard counts as connected after an Update even here, but no key is down.
        ASSERT_TRUE(wyHID::GetKeyboardPacket(m_Context, &keys));
        EXPECT_FALSE(wyHID::GetKey(&keys, wyHID::KEY_ESC));
        EXPECT_FALSE(wyHID::IsGamepadConnected(wyHID::GetGamepad(m_Context, 0)));
        EXPECT_FALSE(wyHID::IsTouchDeviceConnected(m_Context));
    }

    TEST_F(Hid, UnknownKeyboardTypeWarnsAndUsesTheDefault)
    {
        Start();
        wytest::LogCapture log;
        wyHID::ShowKeyboard(m_Context, (wyHID::KeyboardType)7, true);
        EXPECT_TRUE(log.Contains("Unknown keyboard type 7"));
        // Drops the earlier warning, which would otherwise make the check for a known type fail.
        log.Clear();
        wyHID::ShowKeyboard(m_Context, wyHID::KEYBOARD_TYPE_EMAIL, false);
        EXPECT_FALSE(log.Contains("Unknown keyboard type"));
    }

    // The name lookups need no context or backend, so this test does without the fixture.
    TEST(HidNames, KeyAndButtonNames)
    {
        // A null m_Name means that the key must have no name.
        struct Case { int m_Key; const char* m_Name; };
        // 37 and 270 are plain numbers without a name. KEY_KP_NUM_LOCK and KEY_BACK are
        // enumerators, yet have none either.
        const Case cases[] = {
            {wyHID::KEY_A, "KEY_A"}, {32, "KEY_SPACE"}, {37, 0}, {wyHID::KEY_TILDE, "KEY_TILDE"},
            {wyHID::KEY_ESC, "KEY_ESC"}, {wyHID::KEY_F12, "KEY_F12"}, {270, 0},
            {wyHID::KEY_END, "KEY_END"}, {wyHID::KEY_KP_9, "KEY_KP_9"},
            {wyHID::KEY_KP_ENTER, "KEY_KP_ENTER"}, {wyHID::KEY_KP_NUM_LOCK, 0}, {wyHID::KEY_BACK, 0},
        };
        for (const Case& c : cases)
        {
            const char* name = wyHID::GetKeyName((wyHID::Key)c.m_Key);
            if (c.m_Name)
                EXPECT_STREQ(c.m_Name, name) << c.m_Key;
            else
                EXPECT_EQ(0, name) << c.m_Key;
        }
        EXPECT_STREQ("MOUSE_BUTTON_MIDDLE", wyHID::GetMouseButtonName(wyHID::MOUSE_BUTTON_MIDDLE));
        EXPECT_EQ(0, wyHID::GetMouseButtonName((wyHID::MouseButton)3));
    }
}
