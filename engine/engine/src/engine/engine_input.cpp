// Input routing: the game binding's active actions become game-object input
// actions in project units, and text actions sort after the others.
#include <string.h>

#include <graphics/graphics.h>
#include <input/input.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "engine/engine_callbacks.h"

namespace wyEngine
{
    void GOActionCallback(uint64 action_id, wyInput::Action* action, void* user_data)
    {
        Engine* engine = (Engine*)user_data;
        wyArray<wyGameObject::InputAction>& buffer = engine->m_InputBuffer;
        if (buffer.Full())
        {
            // The flag clears on every action that fits, so each frame that
            // overflows logs once however many actions it drops.
            if (!engine->m_InputOverflowLogged)
                wyLogWarning("More than %u input actions this frame; the rest are dropped.", buffer.Capacity());
            engine->m_InputOverflowLogged = true;
            return;
        }
        engine->m_InputOverflowLogged = false;

        // Written in place: the record is large and this runs per action.
        buffer.SetSize(buffer.Size() + 1);
        wyGameObject::InputAction& out = buffer.Back();
        memset((void*)&out, 0, sizeof(out));

        // Project display units per window pixel.
        const float sx = (float)engine->m_Width * engine->m_InvPhysicalWidth;
        const float sy = (float)engine->m_Height * engine->m_InvPhysicalHeight;
        const float height = (float)engine->m_Height;
        const float window_height = (float)wyGraphics::GetWindowHeight(engine->m_GraphicsContext);

        out.m_ActionId = action_id;
        out.m_Value = action->m_Value;
        // Window pixels have their origin top left, y down; a pixel's centre
        // is the point it stands for. Project units have the origin bottom left.
        out.m_X = ((float)action->m_X + 0.5f) * sx;
        out.m_Y = height - ((float)action->m_Y + 0.5f) * sy;
        out.m_DX = (float)action->m_DX * sx;
        out.m_DY = -(float)action->m_DY * sy;
        out.m_ScreenX = (float)action->m_X;
        out.m_ScreenY = window_height - (float)action->m_Y;
        out.m_ScreenDX = (float)action->m_DX;
        out.m_ScreenDY = -(float)action->m_DY;
        out.m_AccX = action->m_AccX;
        out.m_AccY = action->m_AccY;
        out.m_AccZ = action->m_AccZ;

        int32 touch_count = action->m_TouchCount;
        if (touch_count < 0)
            touch_count = 0;
        if (touch_count > (int32)wyGameObject::MAX_INPUT_TOUCH_COUNT)
            touch_count = (int32)wyGameObject::MAX_INPUT_TOUCH_COUNT;
        out.m_TouchCount = touch_count;
        for (int32 i = 0; i < touch_count; ++i)
        {
            const wyHID::Touch& in = action->m_Touch[i];
            wyHID::Touch& t = out.m_Touch[i];
            t = in;
            t.m_X = (int32)(((float)in.m_X + 0.5f) * sx);
            t.m_Y = (int32)(height - ((float)in.m_Y + 0.5f) * sy);
            t.m_DX = (int32)((float)in.m_DX * sx);
            t.m_DY = (int32)(-(float)in.m_DY * sy);
        }

        uint32 text_count = action->m_TextCount;
        if (text_count > wyGameObject::MAX_INPUT_TEXT_COUNT)
            text_count = wyGameObject::MAX_INPUT_TEXT_COUNT;
        out.m_TextCount = (int32)text_count;
        memcpy(out.m_Text, action->m_Text, text_count);

        out.m_GamepadIndex = action->m_GamepadIndex;
        out.m_HasGamepadIndex = action->m_IsGamepad;
        // The binding's marked-text flag: a text action even when its text is empty.
        out.m_HasText = action->m_HasText != 0;
        out.m_Pressed = action->m_Pressed;
        out.m_Released = action->m_Released;
        out.m_Repeated = action->m_Repeated;
        out.m_PositionSet = action->m_PositionSet;
        out.m_AccelerationSet = action->m_AccelerationSet;
    }

    static inline int IsTextAction(const wyGameObject::InputAction* action)
    {
        return (action->m_HasText || action->m_TextCount != 0) ? 1 : 0;
    }

    int InputBufferOrderSort(const void* a, const void* b)
    {
        return IsTextAction((const wyGameObject::InputAction*)a) - IsTextAction((const wyGameObject::InputAction*)b);
    }
}
