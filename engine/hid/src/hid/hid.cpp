/*
 * Device state reaches a Context by two routes. Update pulls keys, mouse, gamepads, touches and
 * acceleration through the g_Driver function table, while text is pushed in by two callbacks that
 * find their target through g_Context. Init has to run first, because it starts the driver,
 * registers the context and installs those callbacks. Apart from the acceleration reader, the
 * packet readers also need an Update before them, since it sets the connected flags they test. The
 * Set and Add functions write into the same stored packets, so a later Update can overwrite what
 * they stored.
 */
#include "hid/hid.h"

#include <stdlib.h>
#include <string.h>

#include <glfw/glfw.h>
#include <wylib/log.h>
#include <wylib/utf8.h>
#include <wylib/wyassert.h>

namespace wyHID
{
    namespace
    {
        // Target of the text callbacks, whose signatures carry no context argument. Init sets it,
        // and Final, DeleteContext of the same context or a failed Init clears it; it does not own
        // the context.
        Context* g_Context = 0;

        // The three setup stubs return 1 because Init treats 0 as failure. The polling stubs below
        // return 0, which Update reads as released, absent or no reading.
        int NullInit() { return 1; }
        int NullSetCharCallback(CharFun) { return 1; }
        int NullSetMarkedTextCallback(MarkedTextFun) { return 1; }
        void NullPollEvents() {}
        int NullGetKey(int) { return 0; }
        int NullGetMouseButton(int) { return 0; }
        int NullGetMouseWheel() { return 0; }
        // The window position has no return value to signal "nothing", so the stub writes zeros
        // itself.
        void NullGetMousePos(int* x, int* y) { if (x) *x = 0; if (y) *y = 0; }
        int NullGetJoystickParam(int, int) { return 0; }
        int NullGetJoystickPos(int, float*, int) { return 0; }
        int NullGetJoystickButtons(int, unsigned char*, int) { return 0; }
        int NullGetJoystickDeviceId(int, const char**) { return 0; }
        // Returning 0 makes Update skip the touch block, so the count is not written here and the
        // touch device does not become connected.
        int NullGetTouch(GLFWTouch*, int, int*) { return 0; }
        int NullGetAcceleration(float*, float*, float*) { return 0; }
        void NullShowKeyboard(int, int, int) {}
        void NullResetKeyboard() {}
        void NullEnable(int) {}

        // Initializers are positional and must follow the field order of Driver. Several
        // neighbours share a signature, such as m_GetKey and m_GetMouseButton, so swapping them
        // would still compile.
        const Driver g_WindowDriver = {
            glfwInit, glfwSetCharCallback, glfwSetMarkedTextCallback, glfwPollEvents, glfwGetKey,
            glfwGetMouseButton, glfwGetMouseWheel, glfwGetMousePos, glfwGetJoystickParam,
            glfwGetJoystickPos, glfwGetJoystickButtons, glfwGetJoystickDeviceId, glfwGetTouch,
            glfwGetAcceleration, glfwShowKeyboard, glfwResetKeyboard, glfwEnable,
        };
        const Driver g_NullDriver = {
            NullInit, NullSetCharCallback, NullSetMarkedTextCallback, NullPollEvents, NullGetKey,
            NullGetMouseButton, NullGetMouseWheel, NullGetMousePos, NullGetJoystickParam,
            NullGetJoystickPos, NullGetJoystickButtons, NullGetJoystickDeviceId, NullGetTouch,
            NullGetAcceleration, NullShowKeyboard, NullResetKeyboard, NullEnable,
        };
        // Starts at the window driver and is never null, as SetDriver replaces null with that
        // driver; callers therefore use it without a check.
        const Driver* g_Driver = &g_WindowDriver;

        void CharCallback(int character, int /*action: presses only*/)
        {
            // Final does not uninstall the callback from the driver, so a character can still
            // arrive with no context registered.
            if (g_Context)
                AddKeyboardChar(g_Context, character);
        }

        void MarkedTextCallback(const char* text)
        {
            // The same guard as in CharCallback: after Final there is no context to write to.
            if (g_Context)
                SetMarkedText(g_Context, text);
        }

        // One row of the table GetKeyName searches.
        struct KeyName
        {
            int m_Key;
            const char* m_Name;
        };
// Builds the number and the string from the same token, so a name cannot drift from its
// enumerator.
#define WY_KEY(k) {k, #k}
        // GetKeyName scans this list in order and returns null for a code without a row.
        // KEY_KP_NUM_LOCK (319) and the keys after it have none.
        const KeyName g_KeyNames[] = {
            WY_KEY(KEY_SPACE), WY_KEY(KEY_EXCLAIM), WY_KEY(KEY_QUOTEDBL), WY_KEY(KEY_HASH),
            WY_KEY(KEY_DOLLAR), WY_KEY(KEY_AMPERSAND), WY_KEY(KEY_QUOTE), WY_KEY(KEY_LPAREN),
            WY_KEY(KEY_RPAREN), WY_KEY(KEY_ASTERISK), WY_KEY(KEY_PLUS), WY_KEY(KEY_COMMA),
            WY_KEY(KEY_MINUS), WY_KEY(KEY_PERIOD), WY_KEY(KEY_SLASH), WY_KEY(KEY_0), WY_KEY(KEY_1),
            WY_KEY(KEY_2), WY_KEY(KEY_3), WY_KEY(KEY_4), WY_KEY(KEY_5), WY_KEY(KEY_6), WY_KEY(KEY_7),
            WY_KEY(KEY_8), WY_KEY(KEY_9), WY_KEY(KEY_COLON), WY_KEY(KEY_SEMICOLON), WY_KEY(KEY_LESS),
            WY_KEY(KEY_EQUALS), WY_KEY(KEY_GREATER), WY_KEY(KEY_QUESTION), WY_KEY(KEY_AT),
            WY_KEY(KEY_A), WY_KEY(KEY_B), WY_KEY(KEY_C), WY_KEY(KEY_D), WY_KEY(KEY_E), WY_KEY(KEY_F),
            WY_KEY(KEY_G), WY_KEY(KEY_H), WY_KEY(KEY_I), WY_KEY(KEY_J), WY_KEY(KEY_K), WY_KEY(KEY_L),
            WY_KEY(KEY_M), WY_KEY(KEY_N), WY_KEY(KEY_O), WY_KEY(KEY_P), WY_KEY(KEY_Q), WY_KEY(KEY_R),
            WY_KEY(KEY_S), WY_KEY(KEY_T), WY_KEY(KEY_U), WY_KEY(KEY_V), WY_KEY(KEY_W), WY_KEY(KEY_X),
            WY_KEY(KEY_Y), WY_KEY(KEY_Z), WY_KEY(KEY_LBRACKET), WY_KEY(KEY_BACKSLASH),
            WY_KEY(KEY_RBRACKET), WY_KEY(KEY_CARET), WY_KEY(KEY_UNDERSCORE), WY_KEY(KEY_BACKQUOTE),
            WY_KEY(KEY_LBRACE), WY_KEY(KEY_PIPE), WY_KEY(KEY_RBRACE), WY_KEY(KEY_TILDE),
            WY_KEY(KEY_ESC), WY_KEY(KEY_F1), WY_KEY(KEY_F2), WY_KEY(KEY_F3), WY_KEY(KEY_F4),
            WY_KEY(KEY_F5), WY_KEY(KEY_F6), WY_KEY(KEY_F7), WY_KEY(KEY_F8), WY_KEY(KEY_F9),
            WY_KEY(KEY_F10), WY_KEY(KEY_F11), WY_KEY(KEY_F12), WY_KEY(KEY_UP), WY_KEY(KEY_DOWN),
            WY_KEY(KEY_LEFT), WY_KEY(KEY_RIGHT), WY_KEY(KEY_LSHIFT), WY_KEY(KEY_RSHIFT),
            WY_KEY(KEY_LCTRL), WY_KEY(KEY_RCTRL), WY_KEY(KEY_LALT), WY_KEY(KEY_RALT), WY_KEY(KEY_TAB),
            WY_KEY(KEY_ENTER), WY_KEY(KEY_BACKSPACE), WY_KEY(KEY_INSERT), WY_KEY(KEY_DEL),
            WY_KEY(KEY_PAGEUP), WY_KEY(KEY_PAGEDOWN), WY_KEY(KEY_HOME), WY_KEY(KEY_END),
            WY_KEY(KEY_KP_0), WY_KEY(KEY_KP_1), WY_KEY(KEY_KP_2), WY_KEY(KEY_KP_3), WY_KEY(KEY_KP_4),
            WY_KEY(KEY_KP_5), WY_KEY(KEY_KP_6), WY_KEY(KEY_KP_7), WY_KEY(KEY_KP_8), WY_KEY(KEY_KP_9),
            WY_KEY(KEY_KP_DIVIDE), WY_KEY(KEY_KP_MULTIPLY), WY_KEY(KEY_KP_SUBTRACT),
            WY_KEY(KEY_KP_ADD), WY_KEY(KEY_KP_DECIMAL), WY_KEY(KEY_KP_EQUAL), WY_KEY(KEY_KP_ENTER),
        };
#undef WY_KEY

        // Sets or clears one bit in an array of 32-bit words and leaves the others alone. Bit 65
        // (KEY_A) is bit 1 of word 2, since 65 / 32 = 2 and 65 % 32 = 1. There is no bounds check,
        // so the caller must keep bit inside the array.
        void SetBit(uint32* words, uint32 bit, bool value)
        {
            uint32 mask = 1u << (bit % 32);
            if (value)
                words[bit / 32] |= mask;
            else
                words[bit / 32] &= ~mask;
        }
    }

    // Bit-fields have no default value here, so each flag is cleared explicitly: by default no
    // device kind is ignored.
    NewContextParams::NewContextParams()
    : m_IgnoreMouse(0)
    , m_IgnoreKeyboard(0)
    , m_IgnoreGamepads(0)
    , m_IgnoreTouchDevice(0)
    , m_IgnoreAcceleration(0)
    {
    }

    const Driver* GetWindowDriver() { return &g_WindowDriver; }
    const Driver* GetNullDriver() { return &g_NullDriver; }
    // Takes effect at the next driver call, including one made for a context that is already
    // registered. The callbacks and sticky modes are installed by Init, on whichever driver is
    // selected at that moment. The pointer is kept, not copied, so the record must outlive its
    // use.
    void SetDriver(const Driver* driver) { g_Driver = driver ? driver : &g_WindowDriver; }

    Context* NewContext(const NewContextParams& params)
    {
        // Zeroed memory is a valid start: texts are empty and terminated, counts are 0 and nothing
        // is connected. The gamepad indices are still all 0 and get their numbers in Init. Memory
        // comes from calloc, so DeleteContext must release it with free.
        Context* context = (Context*)calloc(1, sizeof(Context));
        WY_ASSERT(context != 0);
        context->m_IgnoreMouse = params.m_IgnoreMouse;
        context->m_IgnoreKeyboard = params.m_IgnoreKeyboard;
        context->m_IgnoreGamepads = params.m_IgnoreGamepads;
        context->m_IgnoreTouchDevice = params.m_IgnoreTouchDevice;
        context->m_IgnoreAcceleration = params.m_IgnoreAcceleration;
        return context;
    }

    void DeleteContext(Context* context)
    {
        if (g_Context == context)
            g_Context = 0; // a freed context must never receive characters
        // A null context passes through harmlessly, as free accepts null.
        free(context);
    }

    // Runs in a fixed order: start the driver, register the context, install the callbacks, enable
    // sticky input, reset the device state. A failure after registration clears g_Context again,
    // so a later Init does not trip over the assertion.
    bool Init(Context* context)
    {
        if (context == 0)
            return false;
        if (!g_Driver->m_Init())
        {
            wyLogFatal("glfw could not be initialized.");
            return false;
        }
        // One context at a time: Final or DeleteContext must release the previous one before
        // another Init.
        WY_ASSERT(g_Context == 0);
        // Registered before the callbacks are installed, so a character delivered right after
        // installation already has a target.
        g_Context = context;
        if (!g_Driver->m_SetCharCallback(CharCallback))
        {
            wyLogFatal("could not set glfw char callback.");
            g_Context = 0;
            return false;
        }
        if (!g_Driver->m_SetMarkedTextCallback(MarkedTextCallback))
        {
            wyLogFatal("could not set glfw marked text callback.");
            g_Context = 0;
            return false;
        }
        // A press and release between two updates would otherwise read as
        // nothing: sticky reads give the tap to one update, its release to the next.
        g_Driver->m_Enable(GLFW_STICKY_KEYS);
        g_Driver->m_Enable(GLFW_STICKY_MOUSE_BUTTONS);
        // Until Update sets these flags again, the keyboard, text, mouse and touch readers return
        // false.
        context->m_KeyboardConnected = false;
        context->m_MouseConnected = false;
        context->m_TouchDeviceConnected = false;
        for (uint32 i = 0; i < MAX_GAMEPAD_COUNT; ++i)
        {
            Gamepad& pad = context->m_Gamepads[i];
            memset(&pad, 0, sizeof(pad));
            // Must follow the memset, which would wipe it. GetGamepadDeviceName passes this index
            // to the driver as the joystick number.
            pad.m_Index = i;
        }
        return true;
    }

    // Clears the registration whichever context is passed. The driver keeps running and its
    // callbacks stay installed; their null checks then drop the text.
    void Final(Context* /*context*/)
    {
        g_Context = 0;
    }

    // Refreshes the device state in place. An ignored kind is skipped entirely, so its packet and
    // connected flag keep their earlier values.
    void Update(Context* context)
    {
        if (context == 0)
            return;
        // One local copy keeps the whole update on a single driver.
        const Driver* d = g_Driver;
        // Comes first so that the reads below see this frame's events. Text callbacks triggered by
        // polling write to g_Context, not to the context argument.
        d->m_PollEvents();

        if (!context->m_IgnoreKeyboard)
        {
            // No presence query is made for the keyboard: it counts as connected once it is
            // polled, even with the null driver. An ignored keyboard stays unconnected, which also
            // makes GetTextPacket and GetMarkedTextPacket return false.
            context->m_KeyboardConnected = true;
            uint32* keys = context->m_KeyboardPacket.m_Keys;
            // Asks for every code from 0 to 326, named or not. Each key is read once per update,
            // because with sticky keys the read itself hands out a stored tap; a second read could
            // lose it.
            for (uint32 k = 0; k < MAX_KEY_COUNT; ++k)
                SetBit(keys, k, d->m_GetKey((int)k) == 1);
        }

        if (!context->m_IgnoreMouse)
        {
            context->m_MouseConnected = true;
            MousePacket& m = context->m_MousePacket;
            // Eight buttons fit in one word, so passing the address of the single m_Buttons field
            // to SetBit stays in bounds. As with the keys, each button is read once per update.
            for (uint32 b = 0; b < MAX_MOUSE_BUTTON_COUNT; ++b)
                SetBit(&m.m_Buttons, b, d->m_GetMouseButton((int)b) == 1);
            // Stores the driver's value as it is; no difference from the previous update is
            // computed here.
            m.m_Wheel = d->m_GetMouseWheel();
            int x = 0, y = 0;
            d->m_GetMousePos(&x, &y);
            m.m_PositionX = x;
            m.m_PositionY = y;
        }

        if (!context->m_IgnoreGamepads)
        {
            for (uint32 i = 0; i < MAX_GAMEPAD_COUNT; ++i)
            {
                Gamepad& pad = context->m_Gamepads[i];
                pad.m_Connected = d->m_GetJoystickParam((int)i, GLFW_PRESENT) == 1;
                // The packet and counts of an absent gamepad are left as they were, but
                // GetGamepadPacket refuses to hand the packet out.
                if (!pad.m_Connected)
                    continue;
                int axes = d->m_GetJoystickParam((int)i, GLFW_AXES);
                int buttons = d->m_GetJoystickParam((int)i, GLFW_BUTTONS);
                // Clamped before use, because the count is passed on as the room in m_Axis: -1
                // becomes 0 and 40 becomes 32. The constant is cast to int so that the comparison
                // stays signed.
                pad.m_AxisCount = axes < 0 ? 0 : (axes > (int)MAX_GAMEPAD_AXIS_COUNT ? MAX_GAMEPAD_AXIS_COUNT : (uint32)axes);
                // The same clamp keeps the button read within states and the loop below within the
                // first word of m_Buttons.
                pad.m_ButtonCount = buttons < 0 ? 0 : (buttons > (int)MAX_GAMEPAD_BUTTON_COUNT ? MAX_GAMEPAD_BUTTON_COUNT : (uint32)buttons);
                d->m_GetJoystickPos((int)i, pad.m_Packet.m_Axis, (int)pad.m_AxisCount);
                unsigned char states[MAX_GAMEPAD_BUTTON_COUNT];
                d->m_GetJoystickButtons((int)i, states, (int)pad.m_ButtonCount);
                for (uint32 j = 0; j < pad.m_ButtonCount; ++j)
                    SetBit(pad.m_Packet.m_Buttons, j, states[j] == 1);
            }
        }

        if (!context->m_IgnoreTouchDevice)
        {
            GLFWTouch touches[MAX_TOUCH_COUNT];
            int count = 0;
            if (d->m_GetTouch(touches, (int)MAX_TOUCH_COUNT, &count))
            {
                if (count < 0)
                    count = 0;
                // The driver was told the limit, but the count is still bounded on both sides,
                // since it indexes two arrays of 11 elements.
                if (count > (int)MAX_TOUCH_COUNT)
                    count = (int)MAX_TOUCH_COUNT;
                // Set by a successful touch read and reset by Init, not by a later read that
                // returns 0.
                context->m_TouchDeviceConnected = true;
                TouchDevicePacket& p = context->m_TouchDevicePacket;
                p.m_TouchCount = (uint32)count;
                for (int i = 0; i < count; ++i)
                {
                    Touch& t = p.m_Touches[i];
                    t.m_TapCount = touches[i].m_TapCount;
                    t.m_Phase = touches[i].m_Phase;
                    t.m_X = touches[i].m_X;
                    t.m_Y = touches[i].m_Y;
                    t.m_DX = touches[i].m_DX;
                    t.m_DY = touches[i].m_DY;
                }
            }
        }

        if (!context->m_IgnoreAcceleration)
        {
            // Unlike the touch flag, this one is decided anew at each update. If the read fails
            // the previous reading stays stored, and GetAccelerationPacket still returns it.
            context->m_AccelerometerConnected = false;
            // Left unset on purpose: the values are used only when the driver reports a reading.
            float x, y, z;
            if (d->m_GetAcceleration(&x, &y, &z))
            {
                context->m_AccelerometerConnected = true;
                context->m_AccelerationPacket.m_X = x;
                context->m_AccelerationPacket.m_Y = y;
                context->m_AccelerationPacket.m_Z = z;
            }
        }
    }

    // Hands out a copy, so the caller's packet stays stable while later updates change the
    // context. Reading does not clear the keys.
    bool GetKeyboardPacket(Context* context, KeyboardPacket* out_packet)
    {
        if (context == 0 || out_packet == 0 || !context->m_KeyboardConnected)
            return false;
        *out_packet = context->m_KeyboardPacket;
        return true;
    }

    bool GetTextPacket(Context* context, TextPacket* out_packet)
    {
        if (context == 0 || out_packet == 0 || !context->m_KeyboardConnected)
            return false;
        *out_packet = context->m_TextPacket;
        // Resetting the size and the first byte is enough to empty the text. Older bytes stay
        // behind the terminator, so readers must go by m_Size or the terminator.
        context->m_TextPacket.m_Size = 0;
        context->m_TextPacket.m_Text[0] = 0;
        return true;
    }

    bool GetMarkedTextPacket(Context* context, MarkedTextPacket* out_packet)
    {
        if (context == 0 || out_packet == 0 || !context->m_KeyboardConnected)
            return false;
        *out_packet = context->m_MarkedTextPacket;
        // Emptied after the copy, like the typed text. Clearing m_HasText lets the next reader
        // tell "nothing new" from a marked text that was set to empty.
        context->m_MarkedTextPacket.m_Size = 0;
        context->m_MarkedTextPacket.m_Text[0] = 0;
        context->m_MarkedTextPacket.m_HasText = 0;
        return true;
    }

    bool GetMousePacket(Context* context, MousePacket* out_packet)
    {
        if (context == 0 || out_packet == 0 || !context->m_MouseConnected)
            return false;
        *out_packet = context->m_MousePacket;
        return true;
    }

    bool GetGamepadPacket(Gamepad* gamepad, GamepadPacket* out_packet)
    {
        if (gamepad == 0 || out_packet == 0 || !gamepad->m_Connected)
            return false;
        *out_packet = gamepad->m_Packet;
        return true;
    }

    bool GetTouchDevicePacket(Context* context, TouchDevicePacket* out_packet)
    {
        if (context == 0 || out_packet == 0 || !context->m_TouchDeviceConnected)
            return false;
        *out_packet = context->m_TouchDevicePacket;
        return true;
    }

    bool GetAccelerationPacket(Context* context, AccelerationPacket* out_packet)
    {
        if (context == 0 || out_packet == 0)
            return false;
        *out_packet = context->m_AccelerationPacket;
        return true;
    }

    Gamepad* GetGamepad(Context* context, uint8 index)
    {
        if (context == 0 || index >= MAX_GAMEPAD_COUNT)
            return 0;
        // Points into the context, so it becomes invalid with DeleteContext. It is returned for an
        // unconnected gamepad too; IsGamepadConnected tells the difference.
        return &context->m_Gamepads[index];
    }

    uint32 GetGamepadAxisCount(Gamepad* gamepad) { return gamepad ? gamepad->m_AxisCount : 0; }
    uint32 GetGamepadButtonCount(Gamepad* gamepad) { return gamepad ? gamepad->m_ButtonCount : 0; }

    // Asks the driver on each call and does not look at m_Connected. On failure out_name is left
    // untouched; on success it receives the driver's own pointer, not a copy.
    bool GetGamepadDeviceName(Gamepad* gamepad, const char** out_name)
    {
        if (gamepad == 0 || out_name == 0)
            return false;
        const char* name = 0;
        if (!g_Driver->m_GetJoystickDeviceId((int)gamepad->m_Index, &name) || name == 0)
            return false;
        *out_name = name;
        return true;
    }

    bool IsKeyboardConnected(Context* context) { return context && context->m_KeyboardConnected; }
    bool IsMouseConnected(Context* context) { return context && context->m_MouseConnected; }
    bool IsTouchDeviceConnected(Context* context) { return context && context->m_TouchDeviceConnected; }
    bool IsAccelerometerConnected(Context* context) { return context && context->m_AccelerometerConnected; }
    bool IsGamepadConnected(Gamepad* gamepad) { return gamepad && gamepad->m_Connected; }

    bool GetKey(KeyboardPacket* packet, Key key)
    {
        // The unsigned cast turns a negative code into a huge one, so the single upper bound check
        // rejects both ends.
        uint32 k = (uint32)key;
        if (packet == 0 || k >= MAX_KEY_COUNT)
            return false;
        // Inverse of SetBit: KEY_SPACE (32) is bit 0 of word 1. The last code, 326, is bit 6 of
        // word 10, the final word of the array.
        return (packet->m_Keys[k / 32] >> (k % 32)) & 1u;
    }

    bool GetMouseButton(MousePacket* packet, MouseButton button)
    {
        uint32 b = (uint32)button;
        if (packet == 0 || b >= MAX_MOUSE_BUTTON_COUNT)
            return false;
        return (packet->m_Buttons >> b) & 1u;
    }

    bool GetGamepadButton(GamepadPacket* packet, uint32 index)
    {
        if (packet == 0 || index >= MAX_GAMEPAD_BUTTON_COUNT)
            return false;
        // An index below 32 always falls in the first word.
        return (packet->m_Buttons[0] >> index) & 1u;
    }

    bool GetTouchPosition(TouchDevicePacket* packet, uint32 index, int32* x, int32* y)
    {
        // The second bound matters because the packet belongs to the caller: a count above 11 must
        // not lead past the array.
        if (packet == 0 || x == 0 || y == 0 || index >= packet->m_TouchCount || index >= MAX_TOUCH_COUNT)
            return false;
        *x = packet->m_Touches[index].m_X;
        *y = packet->m_Touches[index].m_Y;
        return true;
    }

    const char* GetKeyName(Key key)
    {
        for (const KeyName& entry : g_KeyNames)
            if (entry.m_Key == (int)key)
                return entry.m_Name;
        return 0;
    }

    const char* GetMouseButtonName(MouseButton button)
    {
        switch (button)
        {
        case MOUSE_BUTTON_LEFT: return "MOUSE_BUTTON_LEFT";
        case MOUSE_BUTTON_RIGHT: return "MOUSE_BUTTON_RIGHT";
        case MOUSE_BUTTON_MIDDLE: return "MOUSE_BUTTON_MIDDLE";
        }
        return 0;
    }

    // Changes the stored bit but not m_KeyboardConnected. The next Update that polls the keyboard
    // replaces the bit with the driver's state.
    void SetKey(Context* context, Key key, bool value)
    {
        if (context && (uint32)key < MAX_KEY_COUNT)
            SetBit(context->m_KeyboardPacket.m_Keys, (uint32)key, value);
    }

    void SetMouseButton(Context* context, MouseButton button, bool value)
    {
        if (context && (uint32)button < MAX_MOUSE_BUTTON_COUNT)
            SetBit(&context->m_MousePacket.m_Buttons, (uint32)button, value);
    }

    void SetMousePosition(Context* context, int32 x, int32 y)
    {
        if (context == 0)
            return;
        context->m_MousePacket.m_PositionX = x;
        context->m_MousePacket.m_PositionY = y;
    }

    void SetMouseWheel(Context* context, int32 value)
    {
        if (context)
            context->m_MousePacket.m_Wheel = value;
    }

    void SetGamepadButton(Gamepad* gamepad, uint32 index, bool value)
    {
        if (gamepad && index < MAX_GAMEPAD_BUTTON_COUNT)
            SetBit(gamepad->m_Packet.m_Buttons, index, value);
    }

    // Checks against the array size, not m_AxisCount, so an axis the device did not report can be
    // written too.
    void SetGamepadAxis(Gamepad* gamepad, uint32 index, float value)
    {
        if (gamepad && index < MAX_GAMEPAD_AXIS_COUNT)
            gamepad->m_Packet.m_Axis[index] = value;
    }

    void AddTouchPosition(Context* context, int32 x, int32 y)
    {
        if (context == 0 || !context->m_TouchDeviceConnected)
            return;
        TouchDevicePacket& p = context->m_TouchDevicePacket;
        // Tested before the increment below, so the count never grows past 11 here and the new
        // slot is in bounds.
        if (p.m_TouchCount >= MAX_TOUCH_COUNT)
            return;
        Touch& t = p.m_Touches[p.m_TouchCount++];
        t.m_X = x;
        t.m_Y = y;
    }

    void ClearTouchPositions(Context* context)
    {
        // Resetting the count is enough, as GetTouchPosition rejects any index not below it.
        if (context && context->m_TouchDeviceConnected)
            context->m_TouchDevicePacket.m_TouchCount = 0;
    }

    void AddKeyboardChar(Context* context, int32 chr)
    {
        if (context == 0)
            return;
        // Four bytes hold the longest UTF-8 sequence. The buffer is not terminated; n gives its
        // length.
        char buf[4];
        // Surrogates and values past U+10FFFF encode to nothing and are dropped.
        uint32 n = wyUtf8::CodePointToUtf8((uint32)chr, buf);
        TextPacket& t = context->m_TextPacket;
        // A character goes in whole or not at all: the text never holds a cut sequence.
        if (n == 0 || t.m_Size + n > MAX_CHAR_COUNT - 1)
            return;
        memcpy(t.m_Text + t.m_Size, buf, n);
        t.m_Size += n;
        t.m_Text[t.m_Size] = 0;
    }

    void SetMarkedText(Context* context, const char* text)
    {
        if (context == 0)
            return;
        MarkedTextPacket& m = context->m_MarkedTextPacket;
        uint32 n = 0;
        // Null is treated as empty text: n stays 0, the old marked text is cleared and m_HasText
        // is still set, so a reader learns about the change.
        if (text)
        {
            while (n < MAX_CHAR_COUNT - 1 && text[n])
                ++n;
            // Cut before the character that does not fit whole: back up over the
            // bytes already taken of a sequence whose next byte continues it.
            if (text[n] != 0)
                while (n > 0 && ((uint8)text[n] & 0xC0) == 0x80)
                    --n;
            memcpy(m.m_Text, text, n);
        }
        m.m_Text[n] = 0;
        m.m_Size = n;
        m.m_HasText = 1;
    }

    void ShowKeyboard(Context* /*context*/, KeyboardType type, bool autoclose)
    {
        // The unsigned cast also catches negative values. This relies on KEYBOARD_TYPE_PASSWORD
        // being the highest type, so a type added after it needs this bound moved.
        if ((uint32)type > KEYBOARD_TYPE_PASSWORD)
        {
            wyLogWarning("Unknown keyboard type %d\n", (int)type);
            type = KEYBOARD_TYPE_DEFAULT;
        }
        g_Driver->m_ShowKeyboard(1, (int)type, autoclose ? 1 : 0);
    }

    void HideKeyboard(Context* /*context*/)
    {
        // Uses the same driver call with the show argument 0; type and autoclose are passed as 0.
        g_Driver->m_ShowKeyboard(0, 0, 0);
    }

    void ResetKeyboard(Context* /*context*/)
    {
        g_Driver->m_ResetKeyboard();
    }
}
