// Bindings over keys, mouse, touch and text, fed through the fake window
// backend: values, pressed/released/repeat, pointer, limits and report order.
#include "input_fixture.h"

#include <algorithm>

using namespace inputtest;

namespace
{
    // Needs neither window nor context, hence no fixture. The repeat timing test at default
    // settings relies on these two numbers.
    TEST(InputParams, DefaultsAreTheRepeatSettingsDefaults)
    {
        wyInput::NewContextParams params;
        EXPECT_EQ(0, params.m_HidContext);
        EXPECT_FLOAT_EQ(0.5f, params.m_RepeatDelay);
        EXPECT_FLOAT_EQ(0.2f, params.m_RepeatInterval);
    }

    // Checks both lookup functions on samples of their tables and at the edges. A value with no
    // device code gives -1, as does one past the end.
    TEST(InputMaps, SchemaValuesMapToDeviceCodes)
    {
        struct Case { int32 m_Schema; int32 m_Hid; };
        const Case keys[] = {
            {wyInputWBX::KEY_SPACE, wyHID::KEY_SPACE}, {wyInputWBX::KEY_DOLLAR, wyHID::KEY_DOLLAR},
            {wyInputWBX::KEY_AMPERSAND, wyHID::KEY_AMPERSAND}, {wyInputWBX::KEY_A, wyHID::KEY_A},
            {wyInputWBX::KEY_TILDE, wyHID::KEY_TILDE}, {wyInputWBX::KEY_ESC, wyHID::KEY_ESC},
            {wyInputWBX::KEY_F12, wyHID::KEY_F12}, {wyInputWBX::KEY_UP, wyHID::KEY_UP},
            {wyInputWBX::KEY_END, wyHID::KEY_END}, {wyInputWBX::KEY_KP_0, wyHID::KEY_KP_0},
            {wyInputWBX::KEY_KP_ENTER, wyHID::KEY_KP_ENTER}, {wyInputWBX::KEY_KP_NUM_LOCK, wyHID::KEY_KP_NUM_LOCK},
            {wyInputWBX::KEY_BACK, wyHID::KEY_BACK}, {wyInputWBX::MAX_KEY_COUNT, -1}, {-1, -1},
        };
        // The functions take unsigned values, so the -1 of the last case arrives as 4294967295 and
        // must be caught by the upper bound.
        for (const Case& c : keys)
            EXPECT_EQ(c.m_Hid, wyInput::KeyToHID((uint32)c.m_Schema)) << c.m_Schema;
        // The wheel directions are mouse inputs without a button code, so they give -1. Numbered
        // buttons count from 1 and device codes from 0, so button 8 is code 7.
        const Case mouse[] = {
            {wyInputWBX::MOUSE_WHEEL_UP, -1}, {wyInputWBX::MOUSE_WHEEL_DOWN, -1},
            {wyInputWBX::MOUSE_BUTTON_LEFT, wyHID::MOUSE_BUTTON_LEFT},
            {wyInputWBX::MOUSE_BUTTON_MIDDLE, wyHID::MOUSE_BUTTON_MIDDLE},
            {wyInputWBX::MOUSE_BUTTON_RIGHT, wyHID::MOUSE_BUTTON_RIGHT},
            {wyInputWBX::MOUSE_BUTTON_1, 0}, {wyInputWBX::MOUSE_BUTTON_2, 1}, {wyInputWBX::MOUSE_BUTTON_3, 2},
            {wyInputWBX::MOUSE_BUTTON_8, 7}, {wyInputWBX::MAX_MOUSE_COUNT, -1},
        };
        for (const Case& c : mouse)
            EXPECT_EQ(c.m_Hid, wyInput::MouseToHID((uint32)c.m_Schema)) << c.m_Schema;
    }

    // A key held for a second: pressed and repeated on its first frame, then
    // repeated on the first frame whose timer reaches 0 or less.
    TEST_F(InputTest, KeyRepeatTiming)
    {
        struct Case
        {
            float m_DT, m_Delay, m_Interval;
            std::vector<int> m_Repeats; // frames of 1 s, exactly
        };
        // Steps and times are powers of two or small multiples, so the timer is exact and the
        // frame numbers can be compared without tolerance. First case: the press sets the timer to
        // 0.5, 32 steps of 1/64 bring it to 0 at frame 32, and the interval of 0.25 adds 16
        // frames, giving 48. The next would be frame 64, past the last frame, 63. In the third
        // case the delay of 1 s ends at frame 4, but only frames 0 to 3 run.
        const Case cases[] = {
            {1.0f / 64, 0.5f, 0.25f, {0, 32, 48}},
            {1.0f / 8, 0.5f, 0.125f, {0, 4, 5, 6, 7}},
            {1.0f / 4, 1.0f, 0.25f, {0}},
        };
        Start();
        BindingBuilder b;
        b.Key(wyInputWBX::KEY_SPACE, "jump");
        wyInput::SetBinding(m_Binding, b.Get());
        for (const Case& c : cases)
        {
            // Set on the context after the binding was built, and expected to take effect without
            // another SetBinding.
            wyInput::SetRepeat(m_Input, c.m_Delay, c.m_Interval);
            // Queued once. The key stays down through the loop until the release below.
            wyGlfwFake::QueueKey(GLFW_KEY_SPACE, GLFW_PRESS);
            std::vector<int> repeats;
            int frames = (int)lroundf(1.0f / c.m_DT);
            for (int f = 0; f < frames; ++f)
            {
                Frame(c.m_DT);
                // Repeats must not look like new presses: only frame 0 counts as pressed, though
                // later frames report a repeat.
                EXPECT_EQ(f == 0, wyInput::Pressed(m_Binding, Id("jump"))) << f;
                EXPECT_FALSE(wyInput::Released(m_Binding, Id("jump"))) << f;
                if (wyInput::Repeated(m_Binding, Id("jump")))
                    repeats.push_back(f);
            }
            EXPECT_EQ(c.m_Repeats, repeats) << c.m_DT;
            // Lets the next case start from a key that is up. The release frame itself must not
            // count as a repeat.
            wyGlfwFake::QueueKey(GLFW_KEY_SPACE, GLFW_RELEASE);
            Frame(c.m_DT);
            EXPECT_TRUE(wyInput::Released(m_Binding, Id("jump")));
            EXPECT_FALSE(wyInput::Repeated(m_Binding, Id("jump")));
        }
    }

    // A step of 1/60 is not exact in binary, so the timer may cross 0 a frame early or late. That
    // is why only the first repeat is compared exactly.
    TEST_F(InputTest, KeyRepeatWithTheDefaultsAtSixtyFrames)
    {
        Start();
        BindingBuilder b;
        b.Key(wyInputWBX::KEY_A, "a");
        wyInput::SetBinding(m_Binding, b.Get());
        // Letter keys are fed by their upper-case character code, not by a named constant.
        wyGlfwFake::QueueKey('A', GLFW_PRESS);
        std::vector<int> repeats;
        for (int f = 0; f < 60; ++f)
        {
            Frame(1.0f / 60);
            if (wyInput::Repeated(m_Binding, Id("a")))
                repeats.push_back(f);
        }
        // 0 s, 0.5 s, 0.7 s and 0.9 s, give or take a frame of rounding.
        ASSERT_EQ(4u, repeats.size());
        EXPECT_EQ(0, repeats[0]);
        // 0.5 s is 30 frames, and each interval of 0.2 s adds 12, giving 42 and 54. The next would
        // fall at frame 66, after the 60 frames of the loop, so there are four in all.
        const int expected[] = {0, 30, 42, 54};
        for (int i = 1; i < 4; ++i)
            EXPECT_NEAR(expected[i], repeats[i], 1) << i;
    }

    // Triggers of one action combine into one value, and pressed and released follow that value
    // rather than the single keys.
    TEST_F(InputTest, TwoKeysOnOneActionReleaseWhenBothAreUp)
    {
        Start();
        BindingBuilder b;
        b.Key(wyInputWBX::KEY_LEFT, "left").Key(wyInputWBX::KEY_A, "left");
        wyInput::SetBinding(m_Binding, b.Get());
        struct Step { int m_Key; int m_Action; float m_Value; bool m_Pressed, m_Released; };
        // The second key neither raises the value above 1 nor counts as a new press. Letting go of
        // the left key changes nothing while A is held, and only the last release brings the value
        // to 0.
        const Step steps[] = {
            {GLFW_KEY_LEFT, GLFW_PRESS, 1, true, false},
            {'A', GLFW_PRESS, 1, false, false},
            {GLFW_KEY_LEFT, GLFW_RELEASE, 1, false, false},
            {'A', GLFW_RELEASE, 0, false, true},
        };
        for (const Step& s : steps)
        {
            wyGlfwFake::QueueKey(s.m_Key, s.m_Action);
            Frame();
            EXPECT_FLOAT_EQ(s.m_Value, wyInput::GetValue(m_Binding, Id("left")));
            EXPECT_EQ(s.m_Pressed, wyInput::Pressed(m_Binding, Id("left")));
            EXPECT_EQ(s.m_Released, wyInput::Released(m_Binding, Id("left")));
        }
    }

    // Ten taps of a key and of a button inside one frame: each is pressed in
    // one frame and released in the next, and reported both times.
    TEST_F(InputTest, TapsShorterThanAFrameArePressedThenReleased)
    {
        Start();
        BindingBuilder b;
        b.Key(wyInputWBX::KEY_SPACE, "jump").Mouse(wyInputWBX::MOUSE_BUTTON_LEFT, "click");
        wyInput::SetBinding(m_Binding, b.Get());
        // All forty events are queued before the first Frame, so they arrive in a single update
        // and have to be spread over the frames that follow.
        for (int i = 0; i < 10; ++i)
        {
            wyGlfwFake::QueueKey(GLFW_KEY_SPACE, GLFW_PRESS);
            wyGlfwFake::QueueKey(GLFW_KEY_SPACE, GLFW_RELEASE);
            wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
            wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
        }
        std::string want, jump, click;
        // Ten taps need twenty frames, one for each press and one for each release. Frame 20
        // checks that nothing is left over.
        for (int f = 0; f < 21; ++f)
        {
            Frame();
            std::vector<uint64> active = Active(m_Binding);
            for (const char* name : {"jump", "click"})
            {
                bool reported = std::find(active.begin(), active.end(), Id(name)) != active.end();
                // One letter per frame: P for pressed, R for released, - for neither. The two
                // strings then show the whole run at once when a comparison fails.
                char c = wyInput::Pressed(m_Binding, Id(name)) ? 'P' : wyInput::Released(m_Binding, Id(name)) ? 'R' : '-';
                // A released action has the value 0 but must still be visited in that frame, or a
                // listener to active actions would miss the release.
                EXPECT_EQ(c != '-', reported) << name << " frame " << f;
                (strcmp(name, "jump") == 0 ? jump : click) += c;
            }
            // Even frames press and odd frames release, so the wanted string is PR ten times and
            // then a dash.
            want += f == 20 ? '-' : (f % 2 == 0 ? 'P' : 'R');
        }
        EXPECT_EQ(want, jump);
        EXPECT_EQ(want, click);
    }

    // Only the direction of a turn counts: 3 notches up in one frame give the value 1, not 3, and
    // a frame without a turn gives 0 in both directions.
    TEST_F(InputTest, WheelTurnsCountOncePerFrame)
    {
        Start();
        BindingBuilder b;
        b.Mouse(wyInputWBX::MOUSE_WHEEL_UP, "up").Mouse(wyInputWBX::MOUSE_WHEEL_DOWN, "down");
        wyInput::SetBinding(m_Binding, b.Get());
        struct Step { double m_Turn; float m_Up, m_Down; };
        // The fourth step turns down again right after a turn down and must still give 1, so the
        // value comes from the turn of each frame and not from a change of direction.
        const Step steps[] = {{3, 1, 0}, {0, 0, 0}, {-3, 0, 1}, {-1, 0, 1}, {1, 1, 0}};
        for (const Step& s : steps)
        {
            if (s.m_Turn != 0)
                wyGlfwFake::QueueWheel(s.m_Turn);
            Frame();
            EXPECT_FLOAT_EQ(s.m_Up, wyInput::GetValue(m_Binding, Id("up"))) << s.m_Turn;
            EXPECT_FLOAT_EQ(s.m_Down, wyInput::GetValue(m_Binding, Id("down"))) << s.m_Turn;
        }
    }

    // A named and a numbered input with the same device code must both fire, so neither trigger
    // may replace the other.
    TEST_F(InputTest, NamedAndNumberedMouseButtonsAreAliases)
    {
        Start();
        BindingBuilder b;
        b.Mouse(wyInputWBX::MOUSE_BUTTON_LEFT, "left").Mouse(wyInputWBX::MOUSE_BUTTON_1, "one")
            .Mouse(wyInputWBX::MOUSE_BUTTON_RIGHT, "right").Mouse(wyInputWBX::MOUSE_BUTTON_2, "two")
            .Mouse(wyInputWBX::MOUSE_BUTTON_MIDDLE, "middle").Mouse(wyInputWBX::MOUSE_BUTTON_3, "three")
            .Mouse(wyInputWBX::MOUSE_BUTTON_8, "eight");
        wyInput::SetBinding(m_Binding, b.Get());
        struct Case { int m_Button; std::vector<const char*> m_Down; };
        const Case cases[] = {
            {GLFW_MOUSE_BUTTON_LEFT, {"left", "one"}},
            {GLFW_MOUSE_BUTTON_RIGHT, {"right", "two"}},
            {GLFW_MOUSE_BUTTON_MIDDLE, {"middle", "three"}},
            {7, {"eight"}},
        };
        // Each case checks all seven actions, so an action that reacts to the wrong button shows
        // up as well as one that stays silent.
        const char* all[] = {"left", "one", "right", "two", "middle", "three", "eight"};
        for (const Case& c : cases)
        {
            wyGlfwFake::QueueMouseButton(c.m_Button, GLFW_PRESS);
            Frame();
            for (const char* name : all)
            {
                bool down = std::find_if(c.m_Down.begin(), c.m_Down.end(),
                                         [&](const char* n) { return strcmp(n, name) == 0; }) != c.m_Down.end();
                EXPECT_FLOAT_EQ(down ? 1.0f : 0.0f, wyInput::GetValue(m_Binding, Id(name))) << c.m_Button << name;
            }
            // The release gets a frame of its own, so that the next case sees only its own button
            // down.
            wyGlfwFake::QueueMouseButton(c.m_Button, GLFW_RELEASE);
            Frame();
        }
    }

    // Movement is reported through action 0, an id that is not made from a name. Only a binding
    // with at least one mouse trigger takes part, so a keyboard-only binding stays quiet while the
    // pointer moves.
    TEST_F(InputTest, PointerIsAttachedOnlyWithMouseTriggers)
    {
        Start();
        BindingBuilder keys;
        keys.Key(wyInputWBX::KEY_A, "a");
        wyInput::SetBinding(m_Binding, keys.Get());
        wyGlfwFake::QueueMousePos(10, 20);
        Frame();
        // Two positions, so that there is a real movement that could have been reported.
        wyGlfwFake::QueueMousePos(15, 22);
        Frame();
        EXPECT_TRUE(Active(m_Binding).empty()); // no movement reported for action 0
        EXPECT_FALSE(wyInput::GetAction(m_Binding, 0)->m_PositionSet);
        EXPECT_FALSE(Action("a")->m_PositionSet);

        BindingBuilder mouse;
        mouse.Key(wyInputWBX::KEY_A, "a").Mouse(wyInputWBX::MOUSE_BUTTON_LEFT, "click");
        wyInput::SetBinding(m_Binding, mouse.Get());
        // Gives the movement a known starting point. From here to 33, 36 the difference is 3 in x
        // and -4 in y, as checked below.
        wyGlfwFake::QueueMousePos(30, 40);
        Frame();
        wyGlfwFake::QueueMousePos(33, 36);
        Frame();
        // The named actions carry the position too, but their value is 0 and so they are not
        // reported for the movement.
        EXPECT_EQ(std::vector<uint64>{0}, Active(m_Binding));
        wyInput::Action* zero = wyInput::GetAction(m_Binding, 0);
        EXPECT_TRUE(zero->m_PositionSet);
        EXPECT_EQ(33, zero->m_X);
        EXPECT_EQ(36, zero->m_Y);
        EXPECT_EQ(3, zero->m_DX);
        EXPECT_EQ(-4, zero->m_DY);
        EXPECT_EQ(33, Action("a")->m_X); // every action carries the pointer
        EXPECT_TRUE(Action("click")->m_PositionSet);
        Frame(); // still: action 0 carries nothing
        EXPECT_TRUE(Active(m_Binding).empty());
    }

    // A touch trigger decides the value alone: when the touches give 0, the action is 0 even
    // though its key is held. Without touches it is 0 as well.
    TEST_F(InputTest, TouchSetsTheValueOverOtherTriggers)
    {
        Start();
        BindingBuilder b;
        b.Key(wyInputWBX::KEY_SPACE, "tap").Touch(wyInputWBX::TOUCH_MULTI, "tap");
        wyInput::SetBinding(m_Binding, b.Get());
        struct Case { std::vector<int32_t> m_Phases; float m_Value; };
        // The value is 1 as soon as one touch has a phase other than 3 and 4. So 1 with 3 gives 1,
        // 4 with 3 gives 0, and in the last case the third touch alone makes it 1.
        const Case cases[] = {
            {{0}, 1}, {{1, 3}, 1}, {{3}, 0}, {{4, 3}, 0}, {{}, 0}, {{3, 3, 2}, 1},
        };
        wyGlfwFake::QueueKey(GLFW_KEY_SPACE, GLFW_PRESS); // held all along
        for (const Case& c : cases)
        {
            // Room for one even when empty: the fake copies from the pointer it is given.
            std::vector<GLFWTouch> touches(c.m_Phases.size() + 1);
            // Shrinking keeps the storage, so data() stays a usable pointer when the case has no
            // touches.
            touches.resize(c.m_Phases.size());
            for (size_t i = 0; i < touches.size(); ++i)
                touches[i] = GLFWTouch{1, c.m_Phases[i], 100 + (int32_t)i, 200, 5, -5, 0};
            // Queued for each case, also with a count of 0, so that the touches of the case before
            // are replaced.
            wyGlfwFake::QueueTouches(touches.data(), (int)touches.size());
            Frame();
            wyInput::Action* tap = Action("tap");
            EXPECT_FLOAT_EQ(c.m_Value, tap->m_Value) << c.m_Phases.size();
            EXPECT_EQ((int32)touches.size(), tap->m_TouchCount);
            EXPECT_EQ(!touches.empty(), (bool)tap->m_PositionSet);
            if (!touches.empty())
            {
                // The position and the movement come from the first touch. The x values rise by
                // one per touch, so taking another one would give 101 or 102.
                EXPECT_EQ(100, tap->m_X);
                EXPECT_EQ(5, tap->m_DX);
                // The touches are kept in the order they were queued, so the last phase is found
                // at the last index.
                EXPECT_EQ(c.m_Phases.back(), tap->m_Touch[touches.size() - 1].m_Phase);
            }
        }
    }

    // Typed text and marked text arrive apart, and an action receives the kind its trigger names.
    TEST_F(InputTest, TextAndMarkedText)
    {
        Start();
        BindingBuilder b;
        b.Text(wyInputWBX::TEXT, "type").Text(wyInputWBX::MARKED_TEXT, "compose")
            .Text(wyInputWBX::TEXT, "both").Text(wyInputWBX::MARKED_TEXT, "both");
        wyInput::SetBinding(m_Binding, b.Get());
        wyGlfwFake::QueueChar('h', GLFW_PRESS);
        // A character beyond 16 bits, which takes four bytes in UTF-8. With the h before it the
        // text is five bytes long.
        wyGlfwFake::QueueChar(0x1F600, GLFW_PRESS);
        wyGlfwFake::QueueMarkedText("ka");
        Frame();
        wyInput::Action* type = Action("type");
        // The count is in bytes, not characters. The string is built from pointer and count, so
        // the check does not rely on a terminator.
        EXPECT_EQ(std::string("h\xF0\x9F\x98\x80"), std::string(type->m_Text, type->m_TextCount));
        // The lowest bit of this field tells marked text from typed text: clear here, set for the
        // marked text below.
        EXPECT_EQ(0u, type->m_HasText);
        wyInput::Action* compose = Action("compose");
        EXPECT_EQ(std::string("ka"), std::string(compose->m_Text, compose->m_TextCount));
        EXPECT_EQ(1u, compose->m_HasText & 1u);
        // The marked text is read second, so it is what an action with both holds.
        wyInput::Action* both = Action("both");
        EXPECT_EQ(std::string("ka"), std::string(both->m_Text, both->m_TextCount));

        std::vector<uint64> active = Active(m_Binding);
        // Text alone makes an action active. None of the three has a key or button behind it.
        EXPECT_EQ(3u, active.size());
        Frame(); // consumed: nothing is left to report
        EXPECT_EQ(0u, Action("type")->m_TextCount);
        EXPECT_TRUE(Active(m_Binding).empty());
    }

    // Action 0 holds one of the 256 places of a binding's table.
    TEST_F(InputTest, The256thNamedActionIsRefused)
    {
        Start();
        BindingBuilder b;
        std::vector<std::string> names;
        for (int i = 0; i < 256; ++i)
            names.push_back("action" + std::to_string(i));
        // One key drives all the names, so a single press shows below which of them got a place.
        for (const std::string& n : names)
            b.Key(wyInputWBX::KEY_SPACE, n.c_str());
        b.Key(wyInputWBX::KEY_A, "action0"); // known already: takes no new place
        // Captures from here on, so the line count below covers SetBinding alone.
        wytest::LogCapture log;
        wyInput::SetBinding(m_Binding, b.Get());
        EXPECT_TRUE(log.Contains("WARNING:INPUT: Too many actions in the input binding (at most 256), action 'action255' is ignored."));
        // The extra trigger for action0 adds no line: it finds its action by id before any place
        // is needed.
        EXPECT_EQ(1u, log.Lines().size());
        EXPECT_NE((wyInput::Action*)0, Action("action254"));
        EXPECT_EQ((wyInput::Action*)0, Action("action255"));
        wyGlfwFake::QueueKey(GLFW_KEY_SPACE, GLFW_PRESS);
        Frame();
        // 256 places less the one of action 0 leave 255, filled by action0 to action254. Action 0
        // itself stays inactive, as nothing moves the pointer.
        EXPECT_EQ(255u, Active(m_Binding).size());
        EXPECT_FALSE(wyInput::Pressed(m_Binding, Id("action255")));
    }

    // Each device list gets values at its upper limit, far above it or below zero. Ten triggers
    // are bad and one is good, to show that the rest of the binding still works.
    TEST_F(InputTest, TriggersOutsideTheirEnumerationsAreIgnored)
    {
        Start();
        BindingBuilder b;
        b.Key(wyInputWBX::MAX_KEY_COUNT, "k1").Key(-1, "k2").Key(1 << 20, "k3")
            .Mouse(wyInputWBX::MAX_MOUSE_COUNT, "m1").Mouse(-2, "m2")
            .Touch(wyInputWBX::MAX_TOUCH_COUNT, "t1").Touch(77, "t2")
            .Text(wyInputWBX::MAX_TEXT_COUNT, "x1").Text(3, "x2").Text(-1, "x3")
            .Key(wyInputWBX::KEY_BACK, "back");
        wytest::LogCapture log;
        wyInput::SetBinding(m_Binding, b.Get());
        EXPECT_TRUE(log.Contains("WARNING:INPUT: The key trigger input 125 of action 'k1' is unknown and ignored."));
        EXPECT_TRUE(log.Contains("The mouse trigger input -2 of action 'm2' is unknown and ignored."));
        EXPECT_TRUE(log.Contains("The touch trigger input 1 of action 't1' is unknown and ignored."));
        EXPECT_TRUE(log.Contains("The text trigger input 1 of action 'x1' is unknown and ignored."));
        // One warning for each bad trigger and none for the good one.
        EXPECT_EQ(10u, log.Lines().size());
        // A refused trigger must not leave an action behind, as the action would take a place in
        // the table without ever firing.
        for (const char* name : {"k1", "k2", "k3", "m1", "m2", "t1", "t2", "x1", "x2", "x3"})
            EXPECT_EQ((wyInput::Action*)0, Action(name)) << name;
        wyGlfwFake::QueueKey(GLFW_KEY_BACK, GLFW_PRESS);
        // The bad mouse triggers must not react to a real button either, so only the key's action
        // may be active.
        wyGlfwFake::QueueMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
        Frame();
        EXPECT_TRUE(wyInput::Pressed(m_Binding, Id("back")));
        EXPECT_EQ(std::vector<uint64>{Id("back")}, Active(m_Binding));
    }

    // Reported in table order: buckets in index order (id modulo 64), each in
    // the order its actions were entered.
    TEST_F(InputTest, ActiveActionsAreVisitedInTableOrder)
    {
        Start();
        BindingBuilder b;
        std::vector<uint64> ids;
        for (int i = 0; i < 40; ++i)
        {
            std::string name = "n" + std::to_string(i);
            b.Key(wyInputWBX::KEY_SPACE, name.c_str());
            ids.push_back(Id(name.c_str()));
        }
        wyInput::SetBinding(m_Binding, b.Get());
        wyGlfwFake::QueueKey(GLFW_KEY_SPACE, GLFW_PRESS);
        Frame();
        std::vector<uint64> expected = ids;
        // The sort must be stable: actions in the same bucket have to keep the order they were
        // entered. Ids 65, 2 and 1 would be expected as 65, 1, 2, since 65 and 1 both fall into
        // bucket 1.
        std::stable_sort(expected.begin(), expected.end(),
                         [](uint64 a, uint64 c) { return a % wyInput::ACTION_BUCKETS < c % wyInput::ACTION_BUCKETS; });
        EXPECT_EQ(expected, Active(m_Binding));
    }

    // SetBinding starts from an empty table each time, so nothing of the first message may be
    // found or reported after the second.
    TEST_F(InputTest, RebuildingReplacesTriggersAndKeepsNoStaleActions)
    {
        Start();
        BindingBuilder first;
        first.Key(wyInputWBX::KEY_A, "old").Mouse(wyInputWBX::MOUSE_BUTTON_LEFT, "click");
        wyInput::SetBinding(m_Binding, first.Get());
        wyGlfwFake::QueueKey('A', GLFW_PRESS);
        Frame();
        EXPECT_TRUE(wyInput::Pressed(m_Binding, Id("old")));

        BindingBuilder second;
        second.Key(wyInputWBX::KEY_B, "new");
        wyInput::SetBinding(m_Binding, second.Get());
        EXPECT_EQ((wyInput::Action*)0, Action("old"));
        EXPECT_EQ((wyInput::Action*)0, Action("click"));
        // The second message has no mouse trigger, so the mouse part of the first must be gone and
        // not just idle.
        EXPECT_EQ(0, m_Binding->m_MouseBinding);
        // Action 0 comes from no trigger, so each rebuild has to enter it again.
        ASSERT_NE((wyInput::Action*)0, wyInput::GetAction(m_Binding, 0));
        wyGlfwFake::QueueKey('B', GLFW_PRESS);
        Frame();
        // The A key is still held, but no trigger listens to it any more.
        EXPECT_EQ(std::vector<uint64>{Id("new")}, Active(m_Binding));
    }

    // Asking for an unknown name is allowed and gives null, 0 or false, so callers need not look
    // the action up first.
    TEST_F(InputTest, QueriesOfAbsentActions)
    {
        Start();
        EXPECT_EQ((wyInput::Action*)0, wyInput::GetAction(m_Binding, Id("none")));
        EXPECT_FLOAT_EQ(0.0f, wyInput::GetValue(m_Binding, Id("none")));
        EXPECT_FALSE(wyInput::Pressed(m_Binding, Id("none")));
        EXPECT_FALSE(wyInput::Released(m_Binding, Id("none")));
        EXPECT_FALSE(wyInput::Repeated(m_Binding, Id("none")));
        // The cast picks the overload for gamepad bindings. A null one reads as 0, which lets a
        // caller pass on the result of GetGamepadBinding unchecked.
        EXPECT_FLOAT_EQ(0.0f, wyInput::GetValue((wyInput::GamepadBinding*)0, Id("none")));
        EXPECT_EQ((wyInput::GamepadBinding*)0, wyInput::GetGamepadBinding(m_Binding, 0));
        Frame(); // an empty binding updates
        EXPECT_TRUE(Active(m_Binding).empty());
    }
}
