// wyInput: input bindings that turn the raw device state of wyHID into named
// actions, and the gamepad maps that say which device axis or button is which
// logical gamepad input.
//
// A binding lists triggers (key, mouse button or wheel, gamepad input, touch,
// text), each naming an action. Once per frame, after wyHID::Update,
// UpdateBinding gives every action a value (the largest magnitude of its
// triggers), computes pressed, released and key repeat, and attaches pointer,
// acceleration, touches and text; ForEachActive reports the actions that carry
// something. It does not poll devices or dispatch actions to game objects.
//
// Gamepad maps are kept per device name for the platform "linux" (evdev device
// names, axes in the window layer's joystick order, hats after the others);
// maps of other platforms are skipped.
//
// Main thread only. Limits: 16 gamepad maps per context; 256 actions per
// action table (action 0, which carries pointer movement and acceleration,
// holds one place in a binding's own table). Maps and actions beyond them are
// refused with a warning; trigger inputs outside their enumerations and map
// entries with device indices of 32 or more are ignored with a warning.
// UpdateBinding and ForEachActive allocate nothing.
#ifndef WY_INPUT_H
#define WY_INPUT_H

#include <hid/hid.h>
#include <wylib/shared_types.h>

namespace wyInputWBX
{
    struct GamepadMaps;
    struct InputBinding;
}

namespace wyInput
{
    const uint32 MAX_GAMEPAD_MAP_COUNT = 16;
    const uint32 MAX_ACTION_COUNT = 256;
    // The platform whose gamepad maps are registered.
    extern const char* const GAMEPAD_PLATFORM;

    struct Context;
    struct Binding;
    struct GamepadBinding;

    struct NewContextParams
    {
        NewContextParams();
        wyHID::Context* m_HidContext; // null: the binding reads no device
        float m_RepeatDelay;          // seconds from press to the first repeat; 0.5
        float m_RepeatInterval;       // seconds between later repeats; 0.2
    };

    // One action of one table; zeroed when entered.
    struct Action
    {
        float m_Value;
        float m_PrevValue;
        float m_RepeatTimer; // seconds
        // Pointer position and movement in window coordinates (mouse, or the first touch).
        int32 m_X, m_Y, m_DX, m_DY;
        float m_AccX, m_AccY, m_AccZ;
        wyHID::Touch m_Touch[wyHID::MAX_TOUCH_COUNT];
        int32 m_TouchCount;
        char m_Text[wyHID::MAX_CHAR_COUNT]; // m_TextCount bytes of UTF-8, no NUL added
        uint32 m_TextCount;
        uint32 m_HasText; // the marked text was set since it was last read
        uint32 m_GamepadIndex;
        uint8 m_IsGamepad : 1;
        uint8 m_Pressed : 1;
        uint8 m_Released : 1;
        uint8 m_Repeated : 1;
        uint8 m_PositionSet : 1;
        uint8 m_AccelerationSet : 1;
    };

    typedef void (*ActionCallback)(uint64 action_id, Action* action, void* user_data);

    // A context with no gamepad maps over params.m_HidContext.
    Context* NewContext(const NewContextParams& params);
    // Frees the context; null is allowed. Its bindings must be deleted first.
    void DeleteContext(Context* context);
    // Replaces the repeat delay and interval (seconds).
    void SetRepeat(Context* context, float delay, float interval);
    // Registers the maps of GAMEPAD_PLATFORM in order; duplicates and maps past 16 warn and are skipped.
    void RegisterGamepads(Context* context, const wyInputWBX::GamepadMaps* maps);

    // An empty binding of context.
    Binding* NewBinding(Context* context);
    // Frees the binding with its gamepad bindings; null is allowed.
    void DeleteBinding(Binding* binding);
    // (Re)builds the binding from message, which stays the caller's.
    void SetBinding(Binding* binding, const wyInputWBX::InputBinding* message);
    // Once per frame after wyHID::Update; dt in seconds.
    void UpdateBinding(Binding* binding, float dt);
    // Calls callback for every action that carries something: the binding's own
    // table first, then each gamepad binding's, each in table order.
    void ForEachActive(Binding* binding, ActionCallback callback, void* user_data);

    // The binding's own action, null when absent.
    Action* GetAction(Binding* binding, uint64 action_id);
    // The gamepad binding of HID gamepad index, null when the binding has none.
    GamepadBinding* GetGamepadBinding(Binding* binding, uint8 index);

    // Queries of one action: 0 or false for an action that is not there.
    float GetValue(Binding* binding, uint64 action_id);
    bool Pressed(Binding* binding, uint64 action_id);
    bool Released(Binding* binding, uint64 action_id);
    bool Repeated(Binding* binding, uint64 action_id);
    float GetValue(GamepadBinding* binding, uint64 action_id);
    bool Pressed(GamepadBinding* binding, uint64 action_id);
    bool Released(GamepadBinding* binding, uint64 action_id);
    bool Repeated(GamepadBinding* binding, uint64 action_id);
}

#endif
