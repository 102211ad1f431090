// Gamepad maps and gamepad bindings over fed joysticks: modifiers, dead
// zones, the platform filter, duplicates, limits and connection warnings.
#include "input_fixture.h"

using namespace inputtest;

namespace
{
    // Used for axis values only. Buttons give exactly 0 or 1 and are compared without it.
    const float EPS = 2e-3f; // the joystick layer's 16-bit scaling

    // Adds the gamepad binding of pad 0, whose actions are kept in a table apart from the
    // binding's own.
    class GamepadTest : public InputTest
    {
    protected:
        // One pad "Pad" with a map, a binding of gamepad triggers, started.
        void StartWith(MapsBuilder& maps, BindingBuilder& binding)
        {
            // Pads must have been added before this, since Start is what finds them. Maps are
            // registered next, because SetBinding looks up the map of each pad and warns when
            // there is none.
            Start();
            wyInput::RegisterGamepads(m_Input, maps.Get());
            wyInput::SetBinding(m_Binding, binding.Get());
            // Belongs to the binding as just built, so a test that calls SetBinding itself has to
            // fetch it again.
            m_Pad = wyInput::GetGamepadBinding(m_Binding, 0);
        }
        // Reads the table of pad 0. Gives 0 for an unknown action and while m_Pad is null, so a
        // test that expects a value of 0 proves little unless it also checks another one.
        float Value(const char* name) { return wyInput::GetValue(m_Pad, Id(name)); }
        wyInput::GamepadBinding* m_Pad = 0;
    };

    // Negation turns x into -x, scaling maps -1..1 to 0..1 as (x + 1) / 2, and clamping raises
    // values below 0 to 0. Negation comes first: with negate and scale, -1 becomes 1 and then (1 +
    // 1) / 2 = 1. With negate and clamp, 0.6 becomes -0.6 and then 0.
    TEST_F(GamepadTest, ModifiersShapeAxisValues)
    {
        using wyInputWBX::GAMEPAD_MODIFIER_CLAMP;
        using wyInputWBX::GAMEPAD_MODIFIER_NEGATE;
        using wyInputWBX::GAMEPAD_MODIFIER_SCALE;
        struct Case { std::vector<int32> m_Mods; float m_In, m_Out; };
        const Case cases[] = {
            {{}, -0.7f, -0.7f},
            {{}, 0.4f, 0.4f},
            {{GAMEPAD_MODIFIER_NEGATE}, 0.5f, -0.5f},
            {{GAMEPAD_MODIFIER_SCALE}, -1.0f, 0.0f},
            {{GAMEPAD_MODIFIER_SCALE}, 1.0f, 1.0f},
            {{GAMEPAD_MODIFIER_SCALE}, 0.0f, 0.5f},
            {{GAMEPAD_MODIFIER_NEGATE, GAMEPAD_MODIFIER_SCALE}, -1.0f, 1.0f},
            {{GAMEPAD_MODIFIER_CLAMP}, -0.5f, 0.0f},
            {{GAMEPAD_MODIFIER_CLAMP}, 0.6f, 0.6f},
            {{GAMEPAD_MODIFIER_NEGATE, GAMEPAD_MODIFIER_CLAMP}, -0.6f, 0.6f},
            {{GAMEPAD_MODIFIER_NEGATE, GAMEPAD_MODIFIER_CLAMP}, 0.6f, 0.0f},
            {{7, -1}, 0.3f, 0.3f}, // unknown modifiers change nothing
        };
        // Case i drives its own logical input (none of them a stick axis) from device axis i.
        const int32 inputs[] = {4, 5, 6, 7, 8, 9, 10, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
        const size_t count = sizeof(cases) / sizeof(cases[0]);
        // A new case needs a spare number in the list above. This stops the test before the loop
        // can read past its end.
        ASSERT_LE(count, sizeof(inputs) / sizeof(inputs[0]));
        // The default of four axes is too few, as case i uses device axis i.
        Pad& pad = AddPad("Pad", 20);
        MapsBuilder maps;
        maps.Map("Pad");
        BindingBuilder b;
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i)
        {
            maps.Axis(inputs[i], (uint32)i, cases[i].m_Mods);
            names.push_back("case" + std::to_string(i));
            // The builder copies the name at once, so it does not matter that names may move its
            // strings when it grows.
            b.Gamepad(inputs[i], names.back().c_str());
            SetAxis(pad, (int)i, cases[i].m_In);
        }
        StartWith(maps, b);
        ASSERT_NE((wyInput::GamepadBinding*)0, m_Pad);
        Frame();
        for (size_t i = 0; i < count; ++i)
            EXPECT_NEAR(cases[i].m_Out, Value(names[i].c_str()), EPS) << i;
    }

    // Pressed, repeated and released follow positive values only. An axis pushed the other way
    // still reports its value, sign included.
    TEST_F(GamepadTest, NegativeAxisIsNeitherPressedNorReleased)
    {
        Pad& pad = AddPad("Pad");
        MapsBuilder maps;
        maps.Map("Pad").Axis(wyInputWBX::GAMEPAD_LSTICK_LEFT, 0);
        BindingBuilder b;
        b.Gamepad(wyInputWBX::GAMEPAD_LSTICK_LEFT, "left");
        StartWith(maps, b);
        wyInput::Action* a = 0;
        SetAxis(pad, 0, -0.7f);
        // 40 frames of 1/60 s last about 0.67 s, longer than the default repeat delay of 0.5 s, so
        // a repeat started by mistake would show up within the loop.
        for (int f = 0; f < 40; ++f)
        {
            Frame();
            a = wyInput::GetAction(m_Binding, Id("left")); // not in the binding's own table
            EXPECT_EQ((wyInput::Action*)0, a);
            EXPECT_NEAR(-0.7f, Value("left"), EPS);
            EXPECT_FALSE(wyInput::Pressed(m_Pad, Id("left")));
            EXPECT_FALSE(wyInput::Repeated(m_Pad, Id("left")));
        }
        // The value rises from -0.7 to 0. As the action was never pressed, coming to rest is no
        // release.
        SetAxis(pad, 0, 0.0f);
        Frame();
        EXPECT_NEAR(0.0f, Value("left"), EPS);
        EXPECT_FALSE(wyInput::Released(m_Pad, Id("left")));
    }

    // Two axes drive the action move, and the one further from 0 decides: of 0.3 and -0.8 the
    // result is -0.8, with its sign kept. The comparison is by magnitude, since a plain maximum
    // would give 0.3.
    TEST_F(GamepadTest, ButtonsAndTheLargestMagnitudeWin)
    {
        Pad& pad = AddPad("Pad");
        MapsBuilder maps;
        maps.Map("Pad").Button(wyInputWBX::GAMEPAD_START, 3).Axis(wyInputWBX::GAMEPAD_LSTICK_RIGHT, 0)
            .Axis(wyInputWBX::GAMEPAD_RSTICK_RIGHT, 1);
        BindingBuilder b;
        // The guide input has a trigger but no map entry, so its action exists and stays at 0.
        b.Gamepad(wyInputWBX::GAMEPAD_START, "start").Gamepad(wyInputWBX::GAMEPAD_LSTICK_RIGHT, "move")
            .Gamepad(wyInputWBX::GAMEPAD_RSTICK_RIGHT, "move").Gamepad(wyInputWBX::GAMEPAD_GUIDE, "unmapped");
        StartWith(maps, b);
        pad.m_Buttons[3] = 1;
        SetAxis(pad, 0, 0.3f);
        SetAxis(pad, 1, -0.8f);
        Frame();
        EXPECT_FLOAT_EQ(1.0f, Value("start"));
        EXPECT_TRUE(wyInput::Pressed(m_Pad, Id("start")));
        EXPECT_NEAR(-0.8f, Value("move"), EPS);
        EXPECT_FLOAT_EQ(0.0f, Value("unmapped"));
        // The action is pressed on the pad, and yet the binding's own table does not know it.
        wyInput::Action* start = wyInput::GetAction(m_Binding, Id("start"));
        EXPECT_EQ((wyInput::Action*)0, start);
        pad.m_Buttons[3] = 0;
        Frame();
        EXPECT_TRUE(wyInput::Released(m_Pad, Id("start")));
    }

    // The test is on the distance of the stick from its centre: both axes become 0 when x * x + y
    // * y lies within the squared dead zone, here 0.2 * 0.2 = 0.04. An axis is not judged alone,
    // so 0.15 counts when the other axis is at 0.15 too.
    TEST_F(GamepadTest, CircularDeadZoneOnBothSticks)
    {
        struct Case { float m_X, m_Y; bool m_Zeroed; };
        // The other two cases move one axis only: 0.19 squared is 0.0361, inside, and 0.25 squared
        // is 0.0625, outside. Values beyond the zone are passed on as they are, without being
        // stretched to start from 0.
        const Case cases[] = {
            {0.1f, 0.1f, true},     // 0.02 within 0.04
            {0.15f, 0.15f, false},  // 0.045 beyond 0.04
            {0.0f, 0.19f, true},
            {-0.25f, 0.0f, false},
        };
        Pad& pad = AddPad("Pad", 6);
        MapsBuilder maps;
        maps.Map("Pad", "linux", 0.2f)
            .Axis(wyInputWBX::GAMEPAD_LSTICK_LEFT, 0, {wyInputWBX::GAMEPAD_MODIFIER_NEGATE})
            .Axis(wyInputWBX::GAMEPAD_LSTICK_UP, 1)
            .Axis(wyInputWBX::GAMEPAD_RSTICK_LEFT, 2, {wyInputWBX::GAMEPAD_MODIFIER_NEGATE})
            .Axis(wyInputWBX::GAMEPAD_RSTICK_UP, 3)
            .Axis(wyInputWBX::GAMEPAD_LTRIGGER, 4); // no stick: no dead zone
        BindingBuilder b;
        b.Gamepad(wyInputWBX::GAMEPAD_LSTICK_LEFT, "lx").Gamepad(wyInputWBX::GAMEPAD_LSTICK_UP, "ly")
            .Gamepad(wyInputWBX::GAMEPAD_RSTICK_LEFT, "rx").Gamepad(wyInputWBX::GAMEPAD_RSTICK_UP, "ry")
            .Gamepad(wyInputWBX::GAMEPAD_LTRIGGER, "t");
        StartWith(maps, b);
        for (const Case& c : cases)
        {
            // Both sticks get the same position, so they must agree, and a mix-up of their axes in
            // the pairing would show.
            SetAxis(pad, 0, c.m_X);
            SetAxis(pad, 1, c.m_Y);
            SetAxis(pad, 2, c.m_X);
            SetAxis(pad, 3, c.m_Y);
            // Well inside 0.2, so the trigger would read 0 if the dead zone were applied to it.
            SetAxis(pad, 4, 0.05f);
            Frame();
            // The x axes are negated by the map, hence the changed sign.
            float x = c.m_Zeroed ? 0.0f : -c.m_X;
            float y = c.m_Zeroed ? 0.0f : c.m_Y;
            EXPECT_NEAR(x, Value("lx"), EPS) << c.m_X << "," << c.m_Y;
            EXPECT_NEAR(y, Value("ly"), EPS) << c.m_X << "," << c.m_Y;
            EXPECT_NEAR(x, Value("rx"), EPS) << c.m_X << "," << c.m_Y;
            EXPECT_NEAR(y, Value("ry"), EPS) << c.m_X << "," << c.m_Y;
            EXPECT_NEAR(0.05f, Value("t"), EPS);
        }
    }

    // The distance needs both axes of a stick. With only one mapped, 0.1 passes unchanged even
    // though the dead zone is 0.5.
    TEST_F(GamepadTest, StickWithOneMappedAxisHasNoDeadZone)
    {
        Pad& pad = AddPad("Pad");
        MapsBuilder maps;
        maps.Map("Pad", "linux", 0.5f).Axis(wyInputWBX::GAMEPAD_LSTICK_LEFT, 0);
        BindingBuilder b;
        b.Gamepad(wyInputWBX::GAMEPAD_LSTICK_LEFT, "lx");
        StartWith(maps, b);
        SetAxis(pad, 0, 0.1f);
        Frame();
        EXPECT_NEAR(0.1f, Value("lx"), EPS);
    }

    // The first pad has a map for another platform only, and the second has one for another
    // platform and one for Linux.
    TEST_F(GamepadTest, OnlyLinuxMapsAreUsed)
    {
        AddPad("Pad");
        AddPad("Other");
        MapsBuilder maps;
        maps.Map("Pad", "osx").Button(wyInputWBX::GAMEPAD_START, 0)
            .Map("Other", "windows").Button(wyInputWBX::GAMEPAD_START, 0)
            .Map("Other", "linux").Button(wyInputWBX::GAMEPAD_START, 1);
        BindingBuilder b;
        b.Gamepad(wyInputWBX::GAMEPAD_START, "start");
        Start();
        wyInput::RegisterGamepads(m_Input, maps.Get());
        // Maps for other platforms are dropped on registration, so they use up no place and cannot
        // shadow a Linux map for the same device.
        EXPECT_EQ(1u, m_Input->m_GamepadMaps.Size());
        wytest::LogCapture log;
        wyInput::SetBinding(m_Binding, b.Get());
        // SetBinding warns by device name. The first update after it warns once more in other
        // words, which is checked further down.
        EXPECT_TRUE(log.Contains("WARNING:INPUT: No gamepad map found for gamepad 0 (Pad), it will not be used."));
        EXPECT_FALSE(log.Contains("gamepad 1"));
        g_Pads[0].m_Buttons[0] = 1;
        // The two maps of this pad name different buttons, 0 and 1, so a value of 1 proves that
        // the Linux map is in use.
        g_Pads[1].m_Buttons[1] = 1;
        log.Clear();
        Frame();
        EXPECT_TRUE(log.Contains("WARNING:INPUT: No gamepad map registered for gamepad 0, not used."));
        EXPECT_FLOAT_EQ(0.0f, wyInput::GetValue(wyInput::GetGamepadBinding(m_Binding, 0), Id("start")));
        EXPECT_FLOAT_EQ(1.0f, wyInput::GetValue(wyInput::GetGamepadBinding(m_Binding, 1), Id("start")));
        // Cleared so that the next check sees the second frame alone.
        log.Clear();
        Frame(); // once per connection
        EXPECT_FALSE(log.Contains("No gamepad map registered"));
    }

    // The window layer keeps a pad present once found, so the connection is
    // driven on the HID gamepad itself here.
    TEST_F(GamepadTest, ReconnectingRereadsTheNameAndWarnsAgain)
    {
        AddPad("Unknown");
        MapsBuilder maps;
        maps.Map("Pad").Button(wyInputWBX::GAMEPAD_START, 0);
        BindingBuilder b;
        b.Gamepad(wyInputWBX::GAMEPAD_START, "start");
        StartWith(maps, b);
        wytest::LogCapture log;
        Frame();
        EXPECT_TRUE(log.Contains("No gamepad map registered for gamepad 0, not used."));
        // Keeps HID from reading the pads, so that the m_Connected written by hand below lasts
        // through the updates.
        m_Hid->m_IgnoreGamepads = true;
        wyHID::Gamepad* pad = wyHID::GetGamepad(m_Hid, 0);
        pad->m_Connected = false;
        log.Clear();
        // Two frames without the pad: neither losing it nor its absence is worth a message.
        Frame();
        Frame();
        EXPECT_TRUE(log.Lines().empty());
        pad->m_Connected = true;
        Frame();
        // The warning is tied to the moment of connection, so it comes again exactly once when the
        // pad returns.
        EXPECT_EQ(1u, log.Lines().size());
        EXPECT_TRUE(log.Contains("No gamepad map registered for gamepad 0, not used."));
    }

    // Fills the table of 16 maps exactly: Pad and Device 0 to Device 14. The second Pad map is
    // turned away as a duplicate and takes no place.
    TEST_F(GamepadTest, DuplicateAndSurplusMapsWarnAndTheFirstStays)
    {
        AddPad("Pad");
        MapsBuilder maps;
        maps.Map("Pad").Button(wyInputWBX::GAMEPAD_START, 0).Map("Pad").Button(wyInputWBX::GAMEPAD_START, 1);
        for (int i = 0; i < 15; ++i)
            maps.Map(("Device " + std::to_string(i)).c_str());
        maps.Map("Device 15").Map("Device 16");
        Start();
        wytest::LogCapture log;
        wyInput::RegisterGamepads(m_Input, maps.Get());
        EXPECT_TRUE(log.Contains("WARNING:INPUT: Gamepad map for device 'Pad' already registered."));
        EXPECT_TRUE(log.Contains("WARNING:INPUT: Gamepad map for device 'Device 15' is not registered: at most 16 maps."));
        EXPECT_TRUE(log.Contains("Gamepad map for device 'Device 16' is not registered"));
        // One line for the duplicate and one each for Device 15 and Device 16.
        EXPECT_EQ(3u, log.Lines().size());
        EXPECT_EQ(16u, m_Input->m_GamepadMaps.Size());
        // Registering again only warns.
        log.Clear();
        wyInput::RegisterGamepads(m_Input, maps.Get());
        EXPECT_TRUE(log.Contains("Gamepad map for device 'Device 0' already registered."));

        BindingBuilder b;
        b.Gamepad(wyInputWBX::GAMEPAD_START, "start");
        wyInput::SetBinding(m_Binding, b.Get());
        // The first map reads button 0 and the duplicate button 1, so a value of 1 shows that the
        // first map was kept.
        g_Pads[0].m_Buttons[0] = 1;
        Frame();
        EXPECT_FLOAT_EQ(1.0f, wyInput::GetValue(wyInput::GetGamepadBinding(m_Binding, 0), Id("start")));
    }

    // Entries that would index past the 32 axes or buttons of a packet, or
    // name no input or type, are ignored; later entries of one input replace
    // index and kind and add their modifiers.
    TEST_F(GamepadTest, MapEntriesOutOfRangeAreIgnored)
    {
        // As many axes and buttons as a packet holds, so index 31 is a real axis and 32 is the
        // first one out of range.
        Pad& pad = AddPad("Pad", 32, 32);
        MapsBuilder maps;
        maps.Map("Pad")
            .Axis(wyInputWBX::GAMEPAD_LTRIGGER, 32)
            .Axis(wyInputWBX::GAMEPAD_RTRIGGER, 0xFFFFFFFFu)
            .Entry(wyInputWBX::MAX_GAMEPAD_COUNT, wyInputWBX::GAMEPAD_TYPE_AXIS, 0)
            .Entry(-1, wyInputWBX::GAMEPAD_TYPE_BUTTON, 0)
            .Entry(wyInputWBX::GAMEPAD_START, 2, 0)
            .Axis(wyInputWBX::GAMEPAD_LSHOULDER, 31)
            .Button(wyInputWBX::GAMEPAD_RSHOULDER, 0)
            .Axis(wyInputWBX::GAMEPAD_RSHOULDER, 5, {wyInputWBX::GAMEPAD_MODIFIER_SCALE})
            .Axis(wyInputWBX::GAMEPAD_RSHOULDER, 6, {wyInputWBX::GAMEPAD_MODIFIER_NEGATE});
        // Start and RegisterGamepads are called one by one here, so that the capture covers the
        // registration messages only.
        Start();
        wytest::LogCapture log;
        wyInput::RegisterGamepads(m_Input, maps.Get());
        EXPECT_TRUE(log.Contains("WARNING:INPUT: Gamepad map for device 'Pad': the entry of input 5, type 0, index 32 is ignored."));
        // The index is unsigned and printed as such. A signed comparison would read it as -1 and
        // let it through.
        EXPECT_TRUE(log.Contains("the entry of input 16, type 0, index 4294967295 is ignored."));
        EXPECT_TRUE(log.Contains("the entry of input 25, type 0, index 0 is ignored."));
        EXPECT_TRUE(log.Contains("the entry of input -1, type 1, index 0 is ignored."));
        // Type 0 is an axis and type 1 a button, so 2 is the first value that names neither.
        EXPECT_TRUE(log.Contains("the entry of input 22, type 2, index 0 is ignored."));
        // Entries for the same input replacing each other are normal and give no message.
        EXPECT_EQ(5u, log.Lines().size());

        BindingBuilder b;
        b.Gamepad(wyInputWBX::GAMEPAD_LTRIGGER, "lt").Gamepad(wyInputWBX::GAMEPAD_LSHOULDER, "ls")
            .Gamepad(wyInputWBX::GAMEPAD_RSHOULDER, "rs").Gamepad(wyInputWBX::MAX_GAMEPAD_COUNT, "bad")
            .Gamepad(1000, "bad2");
        log.Clear();
        wyInput::SetBinding(m_Binding, b.Get());
        EXPECT_TRUE(log.Contains("WARNING:INPUT: The gamepad trigger input 25 of action 'bad' is unknown and ignored."));
        EXPECT_TRUE(log.Contains("The gamepad trigger input 1000 of action 'bad2' is unknown and ignored."));
        m_Pad = wyInput::GetGamepadBinding(m_Binding, 0);
        SetAxis(pad, 31, 0.25f);
        SetAxis(pad, 6, 0.5f);
        // Button 0 belongs to the first of the three entries for this input. Had it stayed in
        // force, the action would read 1, and axis 5 at rest would read 0.5 after scaling.
        pad.m_Buttons[0] = 1;
        Frame();
        // The only entry for this input was refused, so the trigger has nothing to read.
        EXPECT_FLOAT_EQ(0.0f, Value("lt"));
        EXPECT_NEAR(0.25f, Value("ls"), EPS);
        // Axis 6 (the last entry), with scale and negate: (-0.5 + 1) / 2.
        EXPECT_NEAR(0.25f, Value("rs"), EPS);
        EXPECT_EQ((wyInput::Action*)0, wyInput::GetAction(m_Binding, Id("bad")));
    }

    // A gamepad table holds no action 0, so all 256 places go to names, one more than in the
    // binding's own table. With pad0 to pad256 only the last is refused.
    TEST_F(GamepadTest, GamepadTablesHold256ActionsEach)
    {
        AddPad("Pad");
        MapsBuilder maps;
        maps.Map("Pad").Button(wyInputWBX::GAMEPAD_START, 0);
        BindingBuilder b;
        std::vector<std::string> names;
        for (int i = 0; i < 257; ++i)
            names.push_back("pad" + std::to_string(i));
        for (const std::string& n : names)
            b.Gamepad(wyInputWBX::GAMEPAD_START, n.c_str());
        Start();
        wyInput::RegisterGamepads(m_Input, maps.Get());
        wytest::LogCapture log;
        wyInput::SetBinding(m_Binding, b.Get());
        EXPECT_TRUE(log.Contains("action 'pad256' is ignored."));
        EXPECT_EQ(1u, log.Lines().size());
        g_Pads[0].m_Buttons[0] = 1;
        Frame();
        m_Pad = wyInput::GetGamepadBinding(m_Binding, 0);
        EXPECT_FLOAT_EQ(1.0f, Value("pad255"));
        // A refused action reads like an absent one.
        EXPECT_FLOAT_EQ(0.0f, Value("pad256"));
        EXPECT_EQ(256u, Active(m_Binding).size());
    }

    // Both pads have the same name and share one map, but each gets its own gamepad binding.
    TEST_F(GamepadTest, RebuildingWithoutGamepadTriggersLeavesNoGamepadBindings)
    {
        AddPad("Pad");
        AddPad("Pad");
        MapsBuilder maps;
        maps.Map("Pad").Button(wyInputWBX::GAMEPAD_START, 0);
        BindingBuilder pads;
        pads.Gamepad(wyInputWBX::GAMEPAD_START, "start");
        StartWith(maps, pads);
        EXPECT_EQ(2u, m_Binding->m_GamepadBindingCount);
        wyInput::GamepadBinding* second = wyInput::GetGamepadBinding(m_Binding, 1);
        ASSERT_NE((wyInput::GamepadBinding*)0, second);
        // Only the second pad is touched, so the reported action must say which pad it came from.
        g_Pads[1].m_Buttons[0] = 1;
        Frame();
        EXPECT_FLOAT_EQ(1.0f, wyInput::GetValue(second, Id("start")));
        wyInput::Action* reported = 0;
        // The callback keeps the last action visited. Just one is active here, so that is the one
        // wanted.
        wyInput::ForEachActive(m_Binding,
                               [](uint64, wyInput::Action* a, void* user) { *(wyInput::Action**)user = a; }, &reported);
        ASSERT_NE((wyInput::Action*)0, reported);
        EXPECT_TRUE(reported->m_IsGamepad);
        EXPECT_EQ(1u, reported->m_GamepadIndex);

        BindingBuilder keys;
        keys.Key(wyInputWBX::KEY_A, "a");
        wyInput::SetBinding(m_Binding, keys.Get());
        // The pads are still connected and button 0 is still held. Without gamepad triggers there
        // is simply no table left to report from.
        EXPECT_EQ(0u, m_Binding->m_GamepadBindingCount);
        EXPECT_EQ((wyInput::GamepadBinding*)0, wyInput::GetGamepadBinding(m_Binding, 0));
        Frame();
        EXPECT_TRUE(Active(m_Binding).empty());
    }

    // The gamepad trigger is added first, yet the key's action is visited first: the own table is
    // walked before those of the gamepads, whatever the names hash to.
    TEST_F(GamepadTest, ActionsOfGamepadsAreVisitedAfterTheBindingsOwn)
    {
        AddPad("Pad");
        MapsBuilder maps;
        maps.Map("Pad").Button(wyInputWBX::GAMEPAD_START, 0);
        BindingBuilder b;
        b.Gamepad(wyInputWBX::GAMEPAD_START, "first").Key(wyInputWBX::KEY_SPACE, "second");
        StartWith(maps, b);
        g_Pads[0].m_Buttons[0] = 1;
        wyGlfwFake::QueueKey(GLFW_KEY_SPACE, GLFW_PRESS);
        Frame();
        std::vector<uint64> expected = {Id("second"), Id("first")};
        EXPECT_EQ(expected, Active(m_Binding));
    }
}
