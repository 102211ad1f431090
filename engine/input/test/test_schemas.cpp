// The schemas compiled from text fixtures at build time, decoded and used.
#include "input_fixture.h"

#include <wbx/wbx_codec.h>

using namespace inputtest;

namespace
{
    // Owns one loaded message. The destructor also runs when a failed ASSERT leaves the test
    // early, and the null test covers a load that set no message.
    struct Decoded
    {
        void* m_Message = 0;
        ~Decoded() { if (m_Message) wyWBX::FreeMessage(m_Message); }
    };

    TEST_F(InputTest, CompiledBindingAndMapsDriveActions)
    {
        Decoded binding, maps;
        ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(WY_INPUT_TEST_DATA "/binding.wbx",
                                                              &wyInputWBX::InputBinding_DESCRIPTOR, &binding.m_Message));
        ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(WY_INPUT_TEST_DATA "/gamepads.wbx",
                                                              &wyInputWBX::GamepadMaps_DESCRIPTOR, &maps.m_Message));
        Pad& pad = AddPad("Test Pad", 2, 1);
        Start();
        wyInput::RegisterGamepads(m_Input, (wyInputWBX::GamepadMaps*)maps.m_Message);
        EXPECT_EQ(1u, m_Input->m_GamepadMaps.Size()); // the "osx" entry is skipped
        // Capture begins after the maps are registered, so the empty check below speaks for
        // SetBinding alone.
        wytest::LogCapture log;
        wyInput::SetBinding(m_Binding, (wyInputWBX::InputBinding*)binding.m_Message);
        EXPECT_TRUE(log.Lines().empty());

        // Input is only queued or set here; Frame then processes it, so the expectations must come
        // after that call.
        wyGlfwFake::QueueKey(GLFW_KEY_UP, GLFW_PRESS);
        wyGlfwFake::QueueChar('q', GLFW_PRESS);
        SetAxis(pad, 0, 0.5f); // beyond the 0.2 dead zone
        pad.m_Buttons[0] = 1;
        Frame();
        EXPECT_TRUE(wyInput::Pressed(m_Binding, Id("up")));
        EXPECT_FALSE(wyInput::Pressed(m_Binding, Id("jump")));
        EXPECT_EQ(1u, Action("type")->m_TextCount);
        wyInput::GamepadBinding* gp = wyInput::GetGamepadBinding(m_Binding, 0);
        // The value past the dead zone comes back unscaled: 0.5 stays 0.5, where stretching 0.2 to
        // 1 over the full range would give 0.375.
        EXPECT_NEAR(0.5f, wyInput::GetValue(gp, Id("right")), 2e-3f);
        EXPECT_TRUE(wyInput::Pressed(gp, Id("jump")));
    }
}
