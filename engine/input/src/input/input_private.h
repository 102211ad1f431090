// The records behind the input handles; seen by the library and its tests.
#ifndef WY_INPUT_PRIVATE_H
#define WY_INPUT_PRIVATE_H

#include "input/input.h"
#include <wylib/array.h>
#include <wylib/hashtable.h>

namespace wyInput
{
    // Logical gamepad inputs, the schema's Gamepad enumeration.
    const uint32 MAX_GAMEPAD_INPUT_COUNT = 25;
    const uint16 UNMAPPED = 0xFFFF;
    // 8 buckets for at most 16 maps; 64 buckets for 256 actions.
    const uint32 GAMEPAD_MAP_BUCKETS = 8;
    const uint32 ACTION_BUCKETS = 64;

    struct GamepadInput
    {
        uint16 m_Index; // device axis or button; UNMAPPED when not mapped
        uint16 m_Button : 1;
        uint16 m_Negate : 1;
        uint16 m_Scale : 1;
        uint16 m_Clamp : 1;
    };

    struct GamepadConfig
    {
        float m_DeadZone;
        GamepadInput m_Inputs[MAX_GAMEPAD_INPUT_COUNT];
    };

    struct Context
    {
        wyHashTable32<GamepadConfig> m_GamepadMaps;
        wyHID::Context* m_HidContext;
        float m_RepeatDelay;
        float m_RepeatInterval;
    };

    struct Trigger
    {
        uint32 m_Input; // a value of the trigger's schema enumeration, checked when set
        uint64 m_ActionId;
    };

    typedef wyHashTable64<Action> ActionTable;

    struct KeyboardBinding
    {
        wyHID::KeyboardPacket m_Packet;
        wyArray<Trigger> m_Triggers;
    };

    struct MouseBinding
    {
        wyHID::MousePacket m_PreviousPacket;
        wyHID::MousePacket m_Packet;
        wyArray<Trigger> m_Triggers;
    };

    struct GamepadBinding
    {
        wyHID::Gamepad* m_Gamepad;
        wyHID::GamepadPacket m_PreviousPacket;
        wyHID::GamepadPacket m_Packet;
        wyArray<Trigger> m_Triggers;
        ActionTable m_Actions;
        uint32 m_DeviceId; // wyHashString32 of the device name
        uint8 m_Index;
        uint8 m_Connected : 1;
        uint8 m_NoMapWarning : 1;
    };

    struct TouchDeviceBinding
    {
        wyHID::TouchDevicePacket m_Packet;
        wyArray<Trigger> m_Triggers;
    };

    struct AccelerationBinding
    {
        wyHID::AccelerationPacket m_Packet;
    };

    struct TextBinding
    {
        wyHID::TextPacket m_Packet;
        wyHID::MarkedTextPacket m_MarkedPacket;
        wyArray<Trigger> m_Triggers;
    };

    // The pointer and acceleration of one frame, copied into actions that set none.
    struct FrameState
    {
        int32 m_X, m_Y, m_DX, m_DY;
        float m_AccX, m_AccY, m_AccZ;
        bool m_PositionValid;
        bool m_AccelerationValid;
    };

    struct Binding
    {
        Context* m_Context;
        KeyboardBinding* m_KeyboardBinding;
        MouseBinding* m_MouseBinding;
        GamepadBinding* m_GamepadBindings[wyHID::MAX_GAMEPAD_COUNT];
        uint32 m_GamepadBindingCount;
        TouchDeviceBinding* m_TouchDeviceBinding;
        AccelerationBinding* m_AccelerationBinding;
        TextBinding* m_TextBinding;
        ActionTable m_Actions;
        FrameState m_Frame;
    };

    // The HID key code of a schema Key value; -1 outside the enumeration.
    int32 KeyToHID(uint32 key);
    // The HID mouse button of a schema Mouse value; -1 for the wheel and outside the enumeration.
    int32 MouseToHID(uint32 mouse);
}

#endif
