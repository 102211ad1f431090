// Input routing: window-pixel actions become project-unit game-object
// actions, text actions sort last, and a frame past the buffer's capacity
// drops the rest with one warning.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <input/input.h>

#include "engine/engine_callbacks.h"
#include "engine_fixture.h"
#include <wytest/log_capture.h>

namespace
{
    // A 960 x 640 project in a window of the asked size.
    class InputRoutingTest : public wyEngineTest::EngineTest
    {
    protected:
        // Feeds window-layer input actions through GOActionCallback into the engine's input buffer
        // and checks the game-object actions that come out. The helpers build zeroed source
        // actions; Convert passes a single one through, while Frame runs a whole pass of emptying,
        // filling and sorting. Both start by setting the buffer's size to 0, so results last only
        // until the next call. The window size decides the scale, which is why each test that
        // converts actions calls this helper first.
        void Window(uint32_t width, uint32_t height)
        {
            OpenWindow(width, height);
            // The conversion scales by these inverses, so they have to match the window: at width
            // 480 the scale is 960 x 1/480 = 2 project units per pixel.
            m_Engine->m_InvPhysicalWidth = 1.0f / (float)width;
            m_Engine->m_InvPhysicalHeight = 1.0f / (float)height;
        }

        // Zeroing everything means that a test sets only the fields it is about, and all flags,
        // counts and positions start as unset.
        static wyInput::Action Action()
        {
            wyInput::Action action;
            memset((void*)&action, 0, sizeof(action));
            return action;
        }

        static wyInput::Action Pointer(int32_t x, int32_t y, int32_t dx = 0, int32_t dy = 0)
        {
            wyInput::Action action = Action();
            action.m_X = x;
            action.m_Y = y;
            action.m_DX = dx;
            action.m_DY = dy;
            // Marks the position as present; without it x = 0, y = 0 could not be told from an
            // action that has no position.
            action.m_PositionSet = 1;
            return action;
        }

        // Copies the bytes without a terminator, as the length travels in m_TextCount. The text
        // must fit in m_Text, since nothing here checks it.
        static wyInput::Action Text(const char* text, bool marked)
        {
            wyInput::Action action = Action();
            action.m_TextCount = (uint32_t)strlen(text);
            memcpy(action.m_Text, text, action.m_TextCount);
            action.m_HasText = marked ? 1 : 0;
            return action;
        }

        // The reference points at slot 0 of the engine's buffer, which the next call fills again.
        // Finish checking one result before converting another.
        const wyGameObject::InputAction& Convert(uint64_t id, wyInput::Action action)
        {
            m_Engine->m_InputBuffer.SetSize(0);
            wyEngine::GOActionCallback(id, &action, m_Engine);
            EXPECT_EQ(1u, m_Engine->m_InputBuffer.Size());
            return m_Engine->m_InputBuffer[0];
        }

        // One frame's input pass as the step runs it: empty, fill, sort.
        void Frame(wyInput::Action* actions, uint32_t count, uint64_t first_id = 1)
        {
            m_Engine->m_InputBuffer.SetSize(0);
            // Ids count up from first_id, so an id found in the buffer tells which source action
            // was kept.
            for (uint32_t i = 0; i < count; ++i)
                wyEngine::GOActionCallback(first_id + i, &actions[i], m_Engine);
            qsort(m_Engine->m_InputBuffer.Begin(), m_Engine->m_InputBuffer.Size(), sizeof(wyGameObject::InputAction),
                  wyEngine::InputBufferOrderSort);
        }
    };
}

TEST_F(InputRoutingTest, PointerPositionsBecomeProjectUnitsWithTheOriginBottomLeft)
{
    // Project x is (x + 0.5) x 2 and project y is 640 - (y + 0.5) x 2, the half being the pixel's
    // centre. Window (100, 50) gives 201 and 640 - 101 = 539.
    Window(480, 320); // two project units per window pixel
    struct Case
    {
        int32_t m_X, m_Y, m_DX, m_DY;
        float m_ProjectX, m_ProjectY, m_ProjectDX, m_ProjectDY;
        // Screen values stay in window pixels, with y flipped but no half-pixel shift: y = 50 in a
        // window 320 high gives 270. The move in y changes sign as well, so -2 becomes 2.
        float m_ScreenX, m_ScreenY, m_ScreenDX, m_ScreenDY;
    };
    const Case cases[] = {
        // The top-left pixel's centre.
        {0, 0, 0, 0, 1.0f, 639.0f, 0.0f, 0.0f, 0.0f, 320.0f, 0.0f, 0.0f},
        // The bottom-right pixel's centre.
        {479, 319, 0, 0, 959.0f, 1.0f, 0.0f, 0.0f, 479.0f, 1.0f, 0.0f, 0.0f},
        // Moving right and up on screen is positive in both.
        {100, 50, 3, -2, 201.0f, 539.0f, 6.0f, 4.0f, 100.0f, 270.0f, 3.0f, 2.0f},
        {10, 300, -1, 5, 21.0f, 39.0f, -2.0f, -10.0f, 10.0f, 20.0f, -1.0f, -5.0f},
    };
    for (const Case& c : cases)
    {
        const wyGameObject::InputAction& a = Convert(7, Pointer(c.m_X, c.m_Y, c.m_DX, c.m_DY));
        SCOPED_TRACE(testing::Message() << "window (" << c.m_X << ", " << c.m_Y << ") moved (" << c.m_DX << ", "
                                        << c.m_DY << ")");
        EXPECT_FLOAT_EQ(c.m_ProjectX, a.m_X);
        EXPECT_FLOAT_EQ(c.m_ProjectY, a.m_Y);
        EXPECT_FLOAT_EQ(c.m_ProjectDX, a.m_DX);
        EXPECT_FLOAT_EQ(c.m_ProjectDY, a.m_DY);
        EXPECT_FLOAT_EQ(c.m_ScreenX, a.m_ScreenX);
        EXPECT_FLOAT_EQ(c.m_ScreenY, a.m_ScreenY);
        EXPECT_FLOAT_EQ(c.m_ScreenDX, a.m_ScreenDX);
        EXPECT_FLOAT_EQ(c.m_ScreenDY, a.m_ScreenDY);
        EXPECT_TRUE(a.m_PositionSet);
    }
}

TEST_F(InputRoutingTest, ValueAccelerationGamepadAndFlagsAreCarried)
{
    Window(960, 640);
    wyInput::Action in = Action();
    in.m_Value = 0.25f;
    in.m_PrevValue = 1.0f; // not carried
    in.m_AccX = 0.5f;
    in.m_AccY = -1.0f;
    in.m_AccZ = 9.75f;
    in.m_GamepadIndex = 3;
    in.m_IsGamepad = 1;
    in.m_Released = 1;
    in.m_Repeated = 1;
    in.m_AccelerationSet = 1;
    // An id that uses the high bits too, so a cut to 32 bits would show.
    const wyGameObject::InputAction& a = Convert(0xfeedfacecafebeefULL, in);
    EXPECT_EQ(0xfeedfacecafebeefULL, a.m_ActionId);
    EXPECT_FLOAT_EQ(0.25f, a.m_Value);
    EXPECT_FLOAT_EQ(0.5f, a.m_AccX);
    EXPECT_FLOAT_EQ(-1.0f, a.m_AccY);
    EXPECT_FLOAT_EQ(9.75f, a.m_AccZ);
    EXPECT_EQ(3u, a.m_GamepadIndex);
    // Comes from m_IsGamepad, not from the index, because index 0 is a gamepad as well.
    EXPECT_TRUE(a.m_HasGamepadIndex);
    // Pressed is the one button flag left unset, which catches a mix-up with released or repeated.
    EXPECT_FALSE(a.m_Pressed);
    EXPECT_TRUE(a.m_Released);
    EXPECT_TRUE(a.m_Repeated);
    EXPECT_FALSE(a.m_PositionSet);
    EXPECT_TRUE(a.m_AccelerationSet);
    EXPECT_FALSE(a.m_HasText);
    EXPECT_EQ(0, a.m_TouchCount);
    EXPECT_EQ(0, a.m_TextCount);

    // Every field is written, whatever the buffer's slot held before.
    memset((void*)m_Engine->m_InputBuffer.Begin(), 0xff, sizeof(wyGameObject::InputAction));
    // Lands in the slot just filled with 0xff, so a field that the conversion skipped would show
    // up as nonzero. The earlier reference names the same slot and no longer holds the first
    // action.
    const wyGameObject::InputAction& b = Convert(1, Action());
    EXPECT_EQ(0, b.m_TouchCount);
    EXPECT_EQ(0, b.m_TextCount);
    EXPECT_EQ(0, b.m_Text[0]);
    EXPECT_FALSE(b.m_HasGamepadIndex || b.m_HasText || b.m_Pressed || b.m_Released || b.m_Repeated ||
                 b.m_PositionSet || b.m_AccelerationSet);
}

TEST_F(InputRoutingTest, TouchesAreScaledAndTruncatedToIntegers)
{
    // 960 / 400 = 2.4 and 640 / 300 = 2.133..., so the two axes scale differently and the results
    // have fractions to cut off.
    Window(400, 300); // 2.4 and 2.133... project units per pixel
    wyInput::Action in = Action();
    in.m_TouchCount = 2;
    in.m_Touch[0] = {2, 1, 10, 20, 3, -2};
    in.m_Touch[1] = {1, 3, 0, 299, -1, 2};
    const wyGameObject::InputAction& a = Convert(1, in);
    // The count has to be right before the loop below reads two touches.
    ASSERT_EQ(2, a.m_TouchCount);
    struct Expected
    {
        // Touch positions and moves are whole numbers, unlike the pointer's floats, so the checks
        // are exact.
        int32_t m_TapCount, m_Phase, m_X, m_Y, m_DX, m_DY;
    };
    const Expected expected[] = {
        // 10.5 x 2.4 = 25.2; 640 - 20.5 x 2.13 = 596.3; 3 x 2.4 = 7.2; 2 x 2.13 = 4.27
        {2, 1, 25, 596, 7, 4},
        // 0.5 x 2.4 = 1.2; 640 - 299.5 x 2.13 = 1.07; -2.4 and -4.27 truncate toward zero
        {1, 3, 1, 1, -2, -4},
    };
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].m_TapCount, a.m_Touch[i].m_TapCount);
        EXPECT_EQ(expected[i].m_Phase, a.m_Touch[i].m_Phase);
        EXPECT_EQ(expected[i].m_X, a.m_Touch[i].m_X);
        EXPECT_EQ(expected[i].m_Y, a.m_Touch[i].m_Y);
        EXPECT_EQ(expected[i].m_DX, a.m_Touch[i].m_DX);
        EXPECT_EQ(expected[i].m_DY, a.m_Touch[i].m_DY);
    }
}

TEST_F(InputRoutingTest, TextAndMarkedTextAreCarried)
{
    Window(960, 640);
    const wyGameObject::InputAction& typed = Convert(1, Text("h\xc3\xa9", false));
    // The count is in bytes, not characters: "h" takes one and the accented letter two in UTF-8,
    // which makes 3.
    EXPECT_EQ(3, typed.m_TextCount);
    EXPECT_EQ(std::string("h\xc3\xa9"), std::string(typed.m_Text, 3));
    EXPECT_FALSE(typed.m_HasText);

    const wyGameObject::InputAction& marked = Convert(2, Text("", true));
    EXPECT_EQ(0, marked.m_TextCount);
    EXPECT_TRUE(marked.m_HasText) << "the marked-text flag alone makes a text action";

    // A full text buffer fits exactly.
    wyInput::Action full = Action();
    // The largest count the input side can report. The check below also needs the game-object
    // limit to equal it, so changing one constant without the other fails here.
    full.m_TextCount = wyHID::MAX_CHAR_COUNT;
    memset(full.m_Text, 'x', sizeof(full.m_Text));
    const wyGameObject::InputAction& all = Convert(3, full);
    EXPECT_EQ((int32_t)wyGameObject::MAX_INPUT_TEXT_COUNT, all.m_TextCount);
    EXPECT_EQ(std::string(wyHID::MAX_CHAR_COUNT, 'x'), std::string(all.m_Text, all.m_TextCount));
}

TEST_F(InputRoutingTest, TextActionsSortAfterEveryOtherAction)
{
    Window(960, 640);
    wyInput::Action key = Action();
    key.m_Value = 1.0f;
    key.m_Pressed = 1;
    // The three text actions cover each way of being one: a count only, the marked flag only, and
    // both. The keys and the pointer between them have neither.
    wyInput::Action actions[] = {Text("a", false), Text("", true), key, Pointer(1, 2), Text("bc", true), key};
    Frame(actions, 6, 1);
    const wyArray<wyGameObject::InputAction>& buffer = m_Engine->m_InputBuffer;
    ASSERT_EQ(6u, buffer.Size());
    std::string order;
    // Uses the same rule as the sort: either the flag or a nonzero count makes a text action.
    for (uint32_t i = 0; i < buffer.Size(); ++i)
        order += (buffer[i].m_HasText || buffer[i].m_TextCount) ? 'T' : 'K';
    EXPECT_EQ("KKKTTT", order);

    // The comparison itself, both ways round and between equals.
    wyGameObject::InputAction plain, text;
    text.m_TextCount = 1;
    // The expected value comes first, so this asks for a negative result, which puts the plain
    // action ahead of the text one.
    EXPECT_GT(0, wyEngine::InputBufferOrderSort(&plain, &text));
    EXPECT_LT(0, wyEngine::InputBufferOrderSort(&text, &plain));
    EXPECT_EQ(0, wyEngine::InputBufferOrderSort(&plain, &plain));
    EXPECT_EQ(0, wyEngine::InputBufferOrderSort(&text, &text));
}

TEST_F(InputRoutingTest, AFrameOverTheCapacityKeepsTheFirst64AndWarnsOnce)
{
    Window(960, 640);
    wytest::LogCapture log;
    const uint32_t capacity = wyEngine::INPUT_BUFFER_CAPACITY;
    // Three more than fit, enough for the largest overflow tried below.
    wyInput::Action actions[capacity + 3];
    for (wyInput::Action& a : actions)
        a = Pointer(5, 5);
    const std::string warning = "WARNING:ENGINE: More than 64 input actions this frame; the rest are dropped.\n";

    // One action too many, 65 with ids 1 to 65. The buffer must keep ids 1 to 64 and refuse the
    // last, without growing.
    Frame(actions, capacity + 1);
    ASSERT_EQ(capacity, m_Engine->m_InputBuffer.Size());
    EXPECT_EQ(1u, m_Engine->m_InputBuffer[0].m_ActionId);
    EXPECT_EQ((uint64_t)capacity, m_Engine->m_InputBuffer[capacity - 1].m_ActionId) << "the 65th is the one dropped";
    EXPECT_EQ((std::vector<std::string>{warning}), log.Lines());

    log.Clear();
    // The boundary from the other side: exactly 64 actions fit and must log nothing, even though
    // the frame before overflowed.
    Frame(actions, capacity);
    EXPECT_EQ(capacity, m_Engine->m_InputBuffer.Size());
    EXPECT_TRUE(log.Lines().empty()) << "a full buffer with nothing dropped is no overflow";

    // Two overflowing frames in a row drop 3 and 2 actions but log two lines, not five. Frame
    // itself touches nothing but the buffer, so the warning has to become ready again without help
    // from the test.
    Frame(actions, capacity + 3);
    Frame(actions, capacity + 2);
    EXPECT_EQ(capacity, m_Engine->m_InputBuffer.Size());
    EXPECT_EQ((std::vector<std::string>{warning, warning}), log.Lines()) << "one line per frame that overflows";
}
