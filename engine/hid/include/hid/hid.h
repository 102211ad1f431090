// wyHID: the state of the raw input devices — keyboard keys, typed and marked
// (being composed) text, mouse, 16 gamepads, a touch device with up to 11
// touches and an accelerometer. Update polls the device layer once per frame
// and copies every device kind that is not ignored into one context; readers
// copy packets out. It does not map input to actions (the input bindings do).
// A key or mouse button pressed and released between two updates reads
// pressed at the first and released at the next, tap after tap (up to 16
// taps a key wait); gamepad buttons are the state at the update.
//
// The device layer is a record of function pointers (Driver): the window layer
// by default, or a null twin that reports no devices. Main thread only; the
// one registered context is a process-wide pointer without a lock. Text holds
// at most 255 bytes of whole UTF-8 characters until read; a character that
// does not fit whole is dropped, and marked text is cut on a character boundary.
#ifndef WY_HID_H
#define WY_HID_H

#include <wylib/shared_types.h>

struct GLFWTouch;

namespace wyHID
{
    const uint32 MAX_KEY_COUNT = 327;
    const uint32 MAX_MOUSE_BUTTON_COUNT = 8;
    const uint32 MAX_GAMEPAD_COUNT = 16;
    const uint32 MAX_GAMEPAD_AXIS_COUNT = 32;
    const uint32 MAX_GAMEPAD_BUTTON_COUNT = 32;
    const uint32 MAX_TOUCH_COUNT = 11;
    const uint32 MAX_CHAR_COUNT = 256;

    enum Key
    {
        KEY_SPACE = 32, KEY_EXCLAIM = 33, KEY_QUOTEDBL = 34, KEY_HASH = 35, KEY_DOLLAR = 36,
        KEY_AMPERSAND = 38, KEY_QUOTE = 39, KEY_LPAREN = 40, KEY_RPAREN = 41, KEY_ASTERISK = 42,
        KEY_PLUS = 43, KEY_COMMA = 44, KEY_MINUS = 45, KEY_PERIOD = 46, KEY_SLASH = 47,
        KEY_0 = 48, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
        KEY_COLON = 58, KEY_SEMICOLON = 59, KEY_LESS = 60, KEY_EQUALS = 61, KEY_GREATER = 62,
        KEY_QUESTION = 63, KEY_AT = 64,
        KEY_A = 65, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
        KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
        KEY_LBRACKET = 91, KEY_BACKSLASH = 92, KEY_RBRACKET = 93, KEY_CARET = 94, KEY_UNDERSCORE = 95,
        KEY_BACKQUOTE = 96, KEY_LBRACE = 123, KEY_PIPE = 124, KEY_RBRACE = 125, KEY_TILDE = 126,
        KEY_ESC = 257, KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9,
        KEY_F10, KEY_F11, KEY_F12,
        KEY_UP = 283, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_LSHIFT, KEY_RSHIFT, KEY_LCTRL, KEY_RCTRL,
        KEY_LALT, KEY_RALT, KEY_TAB, KEY_ENTER, KEY_BACKSPACE, KEY_INSERT, KEY_DEL, KEY_PAGEUP,
        KEY_PAGEDOWN, KEY_HOME, KEY_END,
        KEY_KP_0 = 302, KEY_KP_1, KEY_KP_2, KEY_KP_3, KEY_KP_4, KEY_KP_5, KEY_KP_6, KEY_KP_7,
        KEY_KP_8, KEY_KP_9,
        KEY_KP_DIVIDE = 312, KEY_KP_MULTIPLY, KEY_KP_SUBTRACT, KEY_KP_ADD, KEY_KP_DECIMAL,
        KEY_KP_EQUAL, KEY_KP_ENTER,
        KEY_KP_NUM_LOCK = 319, KEY_CAPS_LOCK, KEY_SCROLL_LOCK, KEY_PAUSE, KEY_LSUPER, KEY_RSUPER,
        KEY_MENU, KEY_BACK,
    };

    enum MouseButton
    {
        MOUSE_BUTTON_LEFT = 0,
        MOUSE_BUTTON_RIGHT = 1,
        MOUSE_BUTTON_MIDDLE = 2,
    };

    enum KeyboardType
    {
        KEYBOARD_TYPE_DEFAULT = 0,
        KEYBOARD_TYPE_NUMBER_PAD = 1,
        KEYBOARD_TYPE_EMAIL = 2,
        KEYBOARD_TYPE_PASSWORD = 3,
    };

    struct KeyboardPacket
    {
        uint32 m_Keys[(MAX_KEY_COUNT + 31) / 32]; // bit k%32 of word k/32
    };

    struct TextPacket
    {
        char m_Text[MAX_CHAR_COUNT];
        uint32 m_Size;
    };

    struct MarkedTextPacket
    {
        char m_Text[MAX_CHAR_COUNT];
        uint32 m_Size;
        uint32 m_HasText; // bit 0: set since last read
    };

    struct MousePacket
    {
        int32 m_PositionX;
        int32 m_PositionY;
        int32 m_Wheel;
        uint32 m_Buttons;
    };

    struct GamepadPacket
    {
        float m_Axis[MAX_GAMEPAD_AXIS_COUNT];
        uint32 m_Buttons[2]; // the second word stays 0
    };

    struct Touch
    {
        int32 m_TapCount;
        int32 m_Phase; // 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled
        int32 m_X;
        int32 m_Y;
        int32 m_DX;
        int32 m_DY;
    };

    struct TouchDevicePacket
    {
        Touch m_Touches[MAX_TOUCH_COUNT];
        uint32 m_TouchCount;
    };

    struct AccelerationPacket
    {
        float m_X, m_Y, m_Z;
    };

    struct Gamepad
    {
        GamepadPacket m_Packet;
        uint32 m_Index;       // 0..15, also the device layer's joystick number
        uint32 m_AxisCount;   // at most 32
        uint32 m_ButtonCount; // at most 32
        bool m_Connected;
    };

    struct Context
    {
        KeyboardPacket m_KeyboardPacket;
        TextPacket m_TextPacket;
        MarkedTextPacket m_MarkedTextPacket;
        MousePacket m_MousePacket;
        Gamepad m_Gamepads[MAX_GAMEPAD_COUNT];
        TouchDevicePacket m_TouchDevicePacket;
        AccelerationPacket m_AccelerationPacket;
        bool m_KeyboardConnected;
        bool m_MouseConnected;
        bool m_TouchDeviceConnected;
        bool m_AccelerometerConnected;
        bool m_IgnoreMouse;
        bool m_IgnoreKeyboard;
        bool m_IgnoreGamepads;
        bool m_IgnoreTouchDevice;
        bool m_IgnoreAcceleration;
    };

    struct NewContextParams
    {
        NewContextParams();
        uint8 m_IgnoreMouse : 1;
        uint8 m_IgnoreKeyboard : 1;
        uint8 m_IgnoreGamepads : 1;
        uint8 m_IgnoreTouchDevice : 1;
        uint8 m_IgnoreAcceleration : 1;
    };

    typedef void (*CharFun)(int character, int action);
    typedef void (*MarkedTextFun)(const char* text);

    // The device layer HID polls; the signatures are the window layer's.
    struct Driver
    {
        int (*m_Init)();
        int (*m_SetCharCallback)(CharFun fn);
        int (*m_SetMarkedTextCallback)(MarkedTextFun fn);
        void (*m_PollEvents)();
        int (*m_GetKey)(int key);
        int (*m_GetMouseButton)(int button);
        int (*m_GetMouseWheel)();
        void (*m_GetMousePos)(int* x, int* y);
        int (*m_GetJoystickParam)(int joy, int param);
        int (*m_GetJoystickPos)(int joy, float* pos, int count);
        int (*m_GetJoystickButtons)(int joy, unsigned char* buttons, int count);
        int (*m_GetJoystickDeviceId)(int joy, const char** name);
        int (*m_GetTouch)(GLFWTouch* touches, int max, int* count);
        int (*m_GetAcceleration)(float* x, float* y, float* z);
        void (*m_ShowKeyboard)(int show, int type, int autoclose);
        void (*m_ResetKeyboard)();
        void (*m_Enable)(int token);
    };

    // The window layer as device layer (the default).
    const Driver* GetWindowDriver();
    // The null twin: starts, reports no key, button, gamepad, touch or reading.
    const Driver* GetNullDriver();
    // Selects the device layer of contexts Init registers from now on (null: the window layer).
    void SetDriver(const Driver* driver);

    // A zeroed context with the five ignore flags of params.
    Context* NewContext(const NewContextParams& params);
    // Frees the context; null is allowed.
    void DeleteContext(Context* context);
    // Starts the device layer, registers context for text and makes keys and
    // mouse buttons sticky; false (FATAL line) on failure.
    bool Init(Context* context);
    // Forgets the registered context; later characters are dropped.
    void Final(Context* context);
    // Polls the device layer and copies every device kind that is not ignored.
    void Update(Context* context);

    // Readers: false and nothing copied for a null packet or an unconnected device.
    bool GetKeyboardPacket(Context* context, KeyboardPacket* out_packet);
    // Copies, then empties the context's text (consumed by its first reader).
    bool GetTextPacket(Context* context, TextPacket* out_packet);
    // Copies, then empties the context's marked text and clears m_HasText.
    bool GetMarkedTextPacket(Context* context, MarkedTextPacket* out_packet);
    bool GetMousePacket(Context* context, MousePacket* out_packet);
    bool GetGamepadPacket(Gamepad* gamepad, GamepadPacket* out_packet);
    bool GetTouchDevicePacket(Context* context, TouchDevicePacket* out_packet);
    // Copies whatever is stored, connected or not; false only for null pointers.
    bool GetAccelerationPacket(Context* context, AccelerationPacket* out_packet);

    // The gamepad at index, null for 16 or more.
    Gamepad* GetGamepad(Context* context, uint8 index);
    uint32 GetGamepadAxisCount(Gamepad* gamepad);
    uint32 GetGamepadButtonCount(Gamepad* gamepad);
    // True and the device layer's product name of the gamepad's joystick when known.
    bool GetGamepadDeviceName(Gamepad* gamepad, const char** out_name);

    bool IsKeyboardConnected(Context* context);
    bool IsMouseConnected(Context* context);
    bool IsTouchDeviceConnected(Context* context);
    bool IsAccelerometerConnected(Context* context);
    // False for null.
    bool IsGamepadConnected(Gamepad* gamepad);

    // The state bit; false for a null packet or an out-of-range code.
    bool GetKey(KeyboardPacket* packet, Key key);
    bool GetMouseButton(MousePacket* packet, MouseButton button);
    bool GetGamepadButton(GamepadPacket* packet, uint32 index);
    // False for null pointers or index not below the touch count.
    bool GetTouchPosition(TouchDevicePacket* packet, uint32 index, int32* x, int32* y);

    // "KEY_SPACE" style name of a named key up to KEY_KP_ENTER; null otherwise.
    const char* GetKeyName(Key key);
    // "MOUSE_BUTTON_LEFT", "..._RIGHT", "..._MIDDLE" for 0..2; null otherwise.
    const char* GetMouseButtonName(MouseButton button);

    // Writers for a device layer that pushes state; nothing for null or out-of-range.
    void SetKey(Context* context, Key key, bool value);
    void SetMouseButton(Context* context, MouseButton button, bool value);
    void SetMousePosition(Context* context, int32 x, int32 y);
    void SetMouseWheel(Context* context, int32 value);
    void SetGamepadButton(Gamepad* gamepad, uint32 index, bool value);
    void SetGamepadAxis(Gamepad* gamepad, uint32 index, float value);
    // Adds a touch while the touch device is connected and fewer than 11 are stored.
    void AddTouchPosition(Context* context, int32 x, int32 y);
    // Empties the touches while the touch device is connected.
    void ClearTouchPositions(Context* context);
    // Appends the code point as UTF-8 when all its bytes fit (255 bytes held at
    // most); surrogates, values past U+10FFFF and characters that do not fit are dropped.
    void AddKeyboardChar(Context* context, int32 chr);
    // Replaces the marked text (its whole characters within 255 bytes) and sets m_HasText.
    void SetMarkedText(Context* context, const char* text);

    // Asks the device layer to show its virtual keyboard; unknown types warn and use the default.
    void ShowKeyboard(Context* context, KeyboardType type, bool autoclose);
    void HideKeyboard(Context* context);
    void ResetKeyboard(Context* context);
}

#endif
