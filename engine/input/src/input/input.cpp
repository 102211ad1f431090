/*
 * Turns raw device state into named actions, once per frame. SetBinding resolves a message's
 * triggers into input and action id pairs grouped by device; UpdateBinding then reads the HID
 * packets, lets each trigger raise its action's value, and finally derives pressed, released and
 * repeated from the change since the last frame. Gamepads keep an action table each, while the
 * other devices share the binding's own table. A pad is read through a map found by the hash of
 * its device name, which RegisterGamepads stores in the context. Results are read by id with the
 * getters or walked with ForEachActive, and they hold until the next update.
 */
#include "input/input.h"

#include <math.h>
#include <string.h>

#include "input/input.wbx.h"
#include "input/input_private.h"
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

namespace wyInput
{
    // Linux device names and joystick axis order differ from other platforms',
    // so only maps written for this one can match a device here.
    const char* const GAMEPAD_PLATFORM = "linux";

    namespace
    {
        using namespace wyHID;

        // Schema Key value -> HID key code, in the schema's order.
        const uint16 KEY_MAP[wyInputWBX::MAX_KEY_COUNT] = {
            KEY_SPACE, KEY_EXCLAIM, KEY_QUOTEDBL, KEY_HASH, KEY_DOLLAR, KEY_AMPERSAND, KEY_QUOTE,
            KEY_LPAREN, KEY_RPAREN, KEY_ASTERISK, KEY_PLUS, KEY_COMMA, KEY_MINUS, KEY_PERIOD,
            KEY_SLASH, KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
            KEY_COLON, KEY_SEMICOLON, KEY_LESS, KEY_EQUALS, KEY_GREATER, KEY_QUESTION, KEY_AT,
            KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
            KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
            KEY_LBRACKET, KEY_BACKSLASH, KEY_RBRACKET, KEY_CARET, KEY_UNDERSCORE, KEY_BACKQUOTE,
            KEY_LBRACE, KEY_PIPE, KEY_RBRACE, KEY_TILDE,
            KEY_ESC, KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10,
            KEY_F11, KEY_F12,
            KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_LSHIFT, KEY_RSHIFT, KEY_LCTRL, KEY_RCTRL,
            KEY_LALT, KEY_RALT, KEY_TAB, KEY_ENTER, KEY_BACKSPACE, KEY_INSERT, KEY_DEL, KEY_PAGEUP,
            KEY_PAGEDOWN, KEY_HOME, KEY_END,
            KEY_KP_0, KEY_KP_1, KEY_KP_2, KEY_KP_3, KEY_KP_4, KEY_KP_5, KEY_KP_6, KEY_KP_7, KEY_KP_8,
            KEY_KP_9, KEY_KP_DIVIDE, KEY_KP_MULTIPLY, KEY_KP_SUBTRACT, KEY_KP_ADD, KEY_KP_DECIMAL,
            KEY_KP_EQUAL, KEY_KP_ENTER,
            KEY_KP_NUM_LOCK, KEY_CAPS_LOCK, KEY_SCROLL_LOCK, KEY_PAUSE, KEY_LSUPER, KEY_RSUPER,
            KEY_MENU, KEY_BACK,
        };

        // Schema Mouse value -> HID button; the wheel directions have none.
        const int8 MOUSE_MAP[wyInputWBX::MAX_MOUSE_COUNT] = {
            -1, -1, MOUSE_BUTTON_LEFT, MOUSE_BUTTON_MIDDLE, MOUSE_BUTTON_RIGHT, 0, 1, 2, 3, 4, 5, 6, 7,
        };

        // Passing a null pointer to a %s format is undefined, so names that may be missing from
        // the message go through here before they are logged.
        const char* OrNull(const char* text) { return text ? text : "(null)"; }

        // Runs over a table before any device is read. Pressed, released and the repeat timer are
        // left alone: UpdateAction recomputes the first two and needs the timer from the frame
        // before.
        void ClearForFrame(void*, const uint64*, Action* action)
        {
            // Must come before the value is zeroed, since UpdateAction finds presses and releases
            // by comparing the two.
            action->m_PrevValue = action->m_Value;
            action->m_Value = 0.0f;
            // Cleared flags let UpdateAction fill in the frame's pointer and acceleration unless a
            // device sets its own during this frame.
            action->m_PositionSet = 0;
            action->m_AccelerationSet = 0;
            // The touch and text arrays keep their old contents; only the counts say how much of
            // them belongs to this frame.
            action->m_TouchCount = 0;
            action->m_TextCount = 0;
            action->m_HasText = 0;
        }

        // The largest magnitude wins; of equal ones, the earlier trigger.
        void Apply(ActionTable& table, uint64 action_id, float value)
        {
            Action* action = table.Get(action_id);
            // The strict comparison keeps the earlier of two equal values and means that a trigger
            // at rest cannot undo an active one. With 0.5 stored, -0.8 replaces it, sign included,
            // while a later 0.0 or -0.5 does not.
            if (action && fabsf(action->m_Value) < fabsf(value))
                action->m_Value = value;
        }

        // Enters a zeroed action once; false (and a warning) when the table is full.
        bool EnterAction(ActionTable& table, uint64 action_id, const char* name, bool gamepad, uint32 gamepad_index)
        {
            // Several triggers may name the same action; they then share one entry, and the
            // gamepad fields stay as the first of them set them.
            if (table.Get(action_id))
                return true;
            if (table.Full())
            {
                wyLogWarning("Too many actions in the input binding (at most %u), action '%s' is ignored.",
                             MAX_ACTION_COUNT, OrNull(name));
                return false;
            }
            Action action;
            memset(&action, 0, sizeof(action));
            action.m_IsGamepad = gamepad ? 1 : 0;
            action.m_GamepadIndex = gamepad_index;
            table.Put(action_id, action);
            return true;
        }

        // Must run on a new table before EnterAction, which relies on the capacity set here to
        // know when the table is full.
        void InitActionTable(ActionTable& table)
        {
            table.SetCapacity(ACTION_BUCKETS, MAX_ACTION_COUNT);
        }

        // Fills triggers from one repeated trigger field of the message. Inputs
        // not below count (or refused by valid) are ignored with a warning, so
        // the update never indexes a map or packet with them.
        template <typename T>
        void AddTriggers(ActionTable& table, wyArray<Trigger>& triggers, const wyWBX::RepeatedField<T>& field,
                         const char* kind, bool (*valid)(uint32), bool gamepad, uint32 gamepad_index)
        {
            // Drops the triggers of an earlier message but leaves the table alone, so the caller
            // has to clear or create the action table first.
            triggers.SetSize(0);
            // Room is reserved for the whole field up front. Each entry pushes at most one
            // trigger, so the pushes below fit, and ignored entries just leave space unused.
            if (triggers.Capacity() < field.m_ArrayCount)
                triggers.SetCapacity(field.m_ArrayCount);
            for (uint32 i = 0; i < field.m_ArrayCount; ++i)
            {
                const T& t = field.m_Data[i];
                // The cast turns a negative input into a very large number, so the upper bound
                // checks of the Valid functions refuse it too: -1 becomes 4294967295. The warning
                // casts back and prints -1.
                uint32 input = (uint32)t.m_Input;
                if (!valid(input))
                {
                    wyLogWarning("The %s trigger input %d of action '%s' is unknown and ignored.", kind, (int)input,
                                 OrNull(t.m_Action));
                    continue;
                }
                // The trigger keeps only this hash, so the action's name is not available after
                // binding, and lookups must use the same hash of the same text.
                uint64 id = wyHashString64(t.m_Action ? t.m_Action : "");
                // A trigger whose action found no room is dropped as well, so stored triggers
                // refer to entries that exist in this table.
                if (!EnterAction(table, id, t.m_Action, gamepad, gamepad_index))
                    continue;
                Trigger trigger;
                trigger.m_Input = input;
                trigger.m_ActionId = id;
                triggers.Push(trigger);
            }
        }

        // KEY_MAP and MOUSE_MAP have exactly as many elements as these first two limits allow, so
        // an accepted input can index its map directly.
        bool ValidKey(uint32 v) { return v < (uint32)wyInputWBX::MAX_KEY_COUNT; }
        bool ValidMouse(uint32 v) { return v < (uint32)wyInputWBX::MAX_MOUSE_COUNT; }
        bool ValidGamepad(uint32 v) { return v < MAX_GAMEPAD_INPUT_COUNT; }
        bool ValidTouch(uint32 v) { return v < (uint32)wyInputWBX::MAX_TOUCH_COUNT; }
        // Tests two exact values instead of a range, because the update compares text triggers
        // with just these two.
        bool ValidText(uint32 v) { return v == (uint32)wyInputWBX::TEXT || v == (uint32)wyInputWBX::MARKED_TEXT; }

        // Builds (or empties) the sub-binding of one trigger kind, or deletes it when the message has none.
        template <typename B, typename T>
        void SetSubBinding(Binding* binding, B*& sub, const wyWBX::RepeatedField<T>& field, const char* kind,
                           bool (*valid)(uint32))
        {
            // A deleted sub-binding also stops its device from being read in UpdateBinding.
            // Without mouse triggers, for instance, the frame gets no pointer position.
            if (field.m_ArrayCount == 0)
            {
                delete sub;
                sub = 0;
                return;
            }
            // An existing sub-binding is kept and only its triggers are replaced. The mouse
            // therefore retains its previous packet, and its movement and wheel differences carry
            // on across a new message.
            if (sub == 0)
            {
                sub = new B();
                memset((void*)&sub->m_Packet, 0, sizeof(sub->m_Packet));
            }
            // These device kinds share the binding's own table, so a key and a mouse button with
            // the same action name drive one action.
            AddTriggers(binding->m_Actions, sub->m_Triggers, field, kind, valid, false, 0);
        }

        void DeleteGamepadBindings(Binding* binding)
        {
            // Only the first m_GamepadBindingCount slots are in use. Resetting the count
            // afterwards keeps the deleted pointers left in the array from being reached.
            for (uint32 i = 0; i < binding->m_GamepadBindingCount; ++i)
                delete binding->m_GamepadBindings[i];
            binding->m_GamepadBindingCount = 0;
        }

        // A circular dead zone over the two axes of one stick, when both are mapped.
        void ApplyDeadZone(const GamepadConfig& config, uint32 x_input, uint32 y_input, GamepadPacket& packet)
        {
            const GamepadInput& x = config.m_Inputs[x_input];
            const GamepadInput& y = config.m_Inputs[y_input];
            // The mapped index is only an axis index when the input is not a button; this check
            // must precede the m_Axis reads below.
            if (x.m_Index == UNMAPPED || y.m_Index == UNMAPPED || x.m_Button || y.m_Button)
                return;
            float vx = packet.m_Axis[x.m_Index];
            float vy = packet.m_Axis[y.m_Index];
            // Compares squared lengths, so no square root is needed. With a dead zone of 0.2,
            // (0.1, 0.1) gives 0.02 against 0.04 and both axes become 0, while (0.2, 0.1) gives
            // 0.05 and both stay as they are, without rescaling.
            if (vx * vx + vy * vy <= config.m_DeadZone * config.m_DeadZone)
            {
                packet.m_Axis[x.m_Index] = 0.0f;
                packet.m_Axis[y.m_Index] = 0.0f;
            }
        }

        // Runs one pad's part of the frame. Each early return leaves the pad's actions at the zero
        // set in the first step, so a held action turns into a release when the pad goes away or
        // cannot be read.
        void UpdateGamepadBinding(Context* context, GamepadBinding* gb)
        {
            gb->m_Actions.Iterate(ClearForFrame, (void*)0);
            bool connected = IsGamepadConnected(gb->m_Gamepad);
            // True only on the update where the pad appears, including the first one after
            // SetBinding, which starts with m_Connected at 0.
            if (connected && !gb->m_Connected)
            {
                // A pad plugged in again may be another device.
                const char* name = 0;
                if (GetGamepadDeviceName(gb->m_Gamepad, &name))
                    gb->m_DeviceId = wyHashString32(name);
                // Allows one new missing map warning per connection; without the flag it would be
                // logged on every update.
                gb->m_NoMapWarning = 0;
            }
            gb->m_Connected = connected ? 1 : 0;
            if (!connected)
                return;
            // Looked up on each update and not stored, so a map registered after SetBinding takes
            // effect on the next update.
            const GamepadConfig* config = context->m_GamepadMaps.Get(gb->m_DeviceId);
            if (config == 0)
            {
                if (!gb->m_NoMapWarning)
                {
                    wyLogWarning("No gamepad map registered for gamepad %d, not used.", (int)gb->m_Index);
                    gb->m_NoMapWarning = 1;
                }
                return;
            }
            if (!GetGamepadPacket(gb->m_Gamepad, &gb->m_Packet))
                return;
            GamepadPacket& packet = gb->m_Packet;
            // Works on the raw axes in the packet and so must come before the trigger loop, which
            // may negate or scale them. The left and up inputs stand for the whole stick here:
            // their axes are the ones zeroed.
            ApplyDeadZone(*config, wyInputWBX::GAMEPAD_LSTICK_LEFT, wyInputWBX::GAMEPAD_LSTICK_UP, packet);
            ApplyDeadZone(*config, wyInputWBX::GAMEPAD_RSTICK_LEFT, wyInputWBX::GAMEPAD_RSTICK_UP, packet);
            for (uint32 i = 0; i < gb->m_Triggers.Size(); ++i)
            {
                const Trigger& trigger = gb->m_Triggers[i];
                const GamepadInput& input = config->m_Inputs[trigger.m_Input];
                if (input.m_Index == UNMAPPED)
                    continue;
                float v;
                if (input.m_Button)
                {
                    v = GetGamepadButton(&packet, input.m_Index) ? 1.0f : 0.0f;
                }
                else
                {
                    v = packet.m_Axis[input.m_Index];
                    // The modifiers apply in a fixed order: negate, scale, clamp. With negate and
                    // clamp, a raw -0.6 becomes 0.6 and a raw 0.6 becomes 0, so one axis can feed
                    // two opposite inputs. Scale maps -1..1 to 0..1, so a raw 0 becomes 0.5.
                    if (input.m_Negate)
                        v = -v;
                    if (input.m_Scale)
                        v = (v + 1.0f) * 0.5f;
                    if (input.m_Clamp)
                        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                }
                Apply(gb->m_Actions, trigger.m_ActionId, v);
            }
            gb->m_PreviousPacket = packet;
        }

        // Passed through Iterate to UpdateAction. It points at data owned by the caller and lives
        // only for the duration of UpdateBinding.
        struct FinishContext
        {
            const Context* m_Context;
            const FrameState* m_Frame;
            // In the same time unit as the repeat delay and interval, because it is subtracted
            // from a timer set from them.
            float m_DT;
        };

        // Runs after the devices have been read, when the action's value for the frame is final.
        // Called any earlier, it could report a release that a later trigger would have prevented.
        void UpdateAction(FinishContext* ctx, const uint64*, Action* action)
        {
            // Both edges are exact comparisons with zero and look at positive values only. Going
            // from 0 to 1 is a press and from 1 to 0 a release; an unclamped axis moving from -0.4
            // to 0.4 is neither.
            action->m_Pressed = (action->m_PrevValue == 0.0f && action->m_Value > 0.0f) ? 1 : 0;
            action->m_Released = (action->m_PrevValue > 0.0f && action->m_Value == 0.0f) ? 1 : 0;
            action->m_Repeated = 0;
            if (action->m_Value > 0.0f)
            {
                if (action->m_Pressed)
                {
                    // The press itself counts as the first repeat, so a caller that watches only
                    // m_Repeated also sees it.
                    action->m_Repeated = 1;
                    action->m_RepeatTimer = ctx->m_Context->m_RepeatDelay;
                }
                else
                {
                    action->m_RepeatTimer -= ctx->m_DT;
                    if (action->m_RepeatTimer <= 0.0f)
                    {
                        action->m_Repeated = 1;
                        // Adding the interval, not assigning it, carries the overshoot over. With
                        // delay 0.5, interval 0.2 and a dt of 0.25, the timer goes 0.5, 0.25, 0: a
                        // repeat, and 0.2 is added. The next update reaches -0.05, repeats again
                        // and leaves 0.15. At most one repeat is reported per update.
                        action->m_RepeatTimer += ctx->m_Context->m_RepeatInterval;
                    }
                }
            }
            const FrameState& frame = *ctx->m_Frame;
            // An action that took its position from a touch keeps it; the others, those of
            // gamepads included, get the mouse state of the frame, or zeros when no mouse packet
            // was read.
            if (!action->m_PositionSet)
            {
                action->m_X = frame.m_X;
                action->m_Y = frame.m_Y;
                action->m_DX = frame.m_DX;
                action->m_DY = frame.m_DY;
                action->m_PositionSet = frame.m_PositionValid ? 1 : 0;
            }
            if (!action->m_AccelerationSet)
            {
                action->m_AccX = frame.m_AccX;
                action->m_AccY = frame.m_AccY;
                action->m_AccZ = frame.m_AccZ;
                action->m_AccelerationSet = frame.m_AccelerationValid ? 1 : 0;
            }
        }

        struct ReportContext
        {
            ActionCallback m_Callback;
            void* m_UserData;
        };

        // Decides for one action whether the callback sees it. A release is listed apart from the
        // value because the value is already 0 on that frame.
        void Report(ReportContext* ctx, const uint64* id, Action* action)
        {
            bool active = action->m_Value != 0.0f || action->m_Pressed || action->m_Released ||
                          action->m_TextCount != 0 || action->m_HasText != 0;
            // Pointer movement and acceleration are copied into ordinary actions too, so they
            // count as activity for id 0 alone; otherwise moving the mouse would report every
            // action.
            if (*id == 0)
                active = active || action->m_DX != 0 || action->m_DY != 0 || action->m_AccelerationSet;
            if (active)
                ctx->m_Callback(*id, action, ctx->m_UserData);
        }

        Action* Find(ActionTable& table, uint64 id) { return table.Get(id); }
    }

    int32 KeyToHID(uint32 key)
    {
        // KEY_MAP holds unsigned 16-bit codes, so after widening to 32 bits no key code can be
        // mistaken for -1.
        return key < (uint32)wyInputWBX::MAX_KEY_COUNT ? (int32)KEY_MAP[key] : -1;
    }

    int32 MouseToHID(uint32 mouse)
    {
        return mouse < (uint32)wyInputWBX::MAX_MOUSE_COUNT ? (int32)MOUSE_MAP[mouse] : -1;
    }

    // With these defaults a held action repeats after 0.5 and then every 0.2, in the unit of the
    // dt passed to UpdateBinding.
    NewContextParams::NewContextParams()
    : m_HidContext(0)
    , m_RepeatDelay(0.5f)
    , m_RepeatInterval(0.2f)
    {
    }

    // The HID context is only referenced. It has to outlive the bindings' use of this context, and
    // DeleteContext does not release it.
    Context* NewContext(const NewContextParams& params)
    {
        Context* context = new Context();
        context->m_GamepadMaps.SetCapacity(GAMEPAD_MAP_BUCKETS, MAX_GAMEPAD_MAP_COUNT);
        context->m_HidContext = params.m_HidContext;
        context->m_RepeatDelay = params.m_RepeatDelay;
        context->m_RepeatInterval = params.m_RepeatInterval;
        return context;
    }

    // Bindings hold a plain pointer to their context, so none of them may be set or updated after
    // this call.
    void DeleteContext(Context* context)
    {
        delete context;
    }

    // Timers already running are not changed: a new delay counts from the next press, and a new
    // interval from the next repeat.
    void SetRepeat(Context* context, float delay, float interval)
    {
        WY_ASSERT(context != 0);
        context->m_RepeatDelay = delay;
        context->m_RepeatInterval = interval;
    }

    // Adds to the maps registered by earlier calls. Bad or surplus entries are logged and skipped
    // one by one, so the rest of the message still takes effect.
    void RegisterGamepads(Context* context, const wyInputWBX::GamepadMaps* maps)
    {
        WY_ASSERT(context != 0);
        if (maps == 0)
            return;
        for (uint32 d = 0; d < maps->m_Driver.m_ArrayCount; ++d)
        {
            const wyInputWBX::GamepadMap& driver = maps->m_Driver.m_Data[d];
            if (driver.m_Platform == 0 || strcmp(driver.m_Platform, GAMEPAD_PLATFORM) != 0)
                continue;
            const char* device = driver.m_Device ? driver.m_Device : "";
            uint32 key = wyHashString32(device);
            // The first map for a device name wins, whether the second comes from the same message
            // or a later call.
            if (context->m_GamepadMaps.Get(key))
            {
                wyLogWarning("Gamepad map for device '%s' already registered.", device);
                continue;
            }
            if (context->m_GamepadMaps.Full())
            {
                wyLogWarning("Gamepad map for device '%s' is not registered: at most %u maps.", device,
                             MAX_GAMEPAD_MAP_COUNT);
                continue;
            }
            GamepadConfig config;
            memset(&config, 0, sizeof(config));
            config.m_DeadZone = driver.m_DeadZone;
            // Zero is a valid device index, so clearing the memory is not enough to mark an input
            // as unmapped.
            for (uint32 i = 0; i < MAX_GAMEPAD_INPUT_COUNT; ++i)
                config.m_Inputs[i].m_Index = UNMAPPED;
            for (uint32 e = 0; e < driver.m_Map.m_ArrayCount; ++e)
            {
                const wyInputWBX::GamepadMapEntry& entry = driver.m_Map.m_Data[e];
                uint32 input = (uint32)entry.m_Input;
                uint32 type = (uint32)entry.m_Type;
                // An accepted index fits both the axis and the button range, so the update can use
                // it for either type without checking again.
                bool index_ok = entry.m_Index < MAX_GAMEPAD_AXIS_COUNT && entry.m_Index < MAX_GAMEPAD_BUTTON_COUNT;
                if (input >= MAX_GAMEPAD_INPUT_COUNT || !wyWBX::IsKnownValue(entry.m_Type) || !index_ok)
                {
                    wyLogWarning("Gamepad map for device '%s': the entry of input %d, type %d, index %u is ignored.",
                                 device, (int)input, (int)type, entry.m_Index);
                    continue;
                }
                GamepadInput& in = config.m_Inputs[input];
                // A later entry for the same input replaces the index and type set by an earlier
                // one.
                in.m_Index = (uint16)entry.m_Index;
                in.m_Button = type == (uint32)wyInputWBX::GAMEPAD_TYPE_BUTTON ? 1 : 0;
                // Modifier flags add up over entries of the same input.
                for (uint32 m = 0; m < entry.m_Mod.m_ArrayCount; ++m)
                {
                    switch ((int32)entry.m_Mod.m_Data[m].m_Mod)
                    {
                    case (int32)wyInputWBX::GAMEPAD_MODIFIER_NEGATE: in.m_Negate = 1; break;
                    case (int32)wyInputWBX::GAMEPAD_MODIFIER_SCALE: in.m_Scale = 1; break;
                    case (int32)wyInputWBX::GAMEPAD_MODIFIER_CLAMP: in.m_Clamp = 1; break;
                    default: break; // unknown modifiers change nothing
                    }
                }
            }
            context->m_GamepadMaps.Put(key, config);
        }
    }

    // The result has no triggers and no actions yet. Updating it is allowed and finds nothing to
    // do, as each sub-binding pointer is checked before use.
    Binding* NewBinding(Context* context)
    {
        WY_ASSERT(context != 0);
        Binding* binding = new Binding();
        binding->m_Context = context;
        binding->m_KeyboardBinding = 0;
        binding->m_MouseBinding = 0;
        memset(binding->m_GamepadBindings, 0, sizeof(binding->m_GamepadBindings));
        binding->m_GamepadBindingCount = 0;
        binding->m_TouchDeviceBinding = 0;
        binding->m_AccelerationBinding = 0;
        binding->m_TextBinding = 0;
        InitActionTable(binding->m_Actions);
        memset(&binding->m_Frame, 0, sizeof(binding->m_Frame));
        return binding;
    }

    // Accepts null, and sub-bindings that were never created need no check since deleting a null
    // pointer does nothing. The context is left alone and may serve other bindings.
    void DeleteBinding(Binding* binding)
    {
        if (binding == 0)
            return;
        delete binding->m_KeyboardBinding;
        delete binding->m_MouseBinding;
        DeleteGamepadBindings(binding);
        delete binding->m_TouchDeviceBinding;
        delete binding->m_AccelerationBinding;
        delete binding->m_TextBinding;
        delete binding;
    }

    // Replaces the whole set of triggers and may be called repeatedly. Action state is lost, so a
    // key held across the call is reported as pressed again. Action and GamepadBinding pointers
    // obtained earlier must not be used afterwards.
    void SetBinding(Binding* binding, const wyInputWBX::InputBinding* message)
    {
        WY_ASSERT(binding != 0);
        WY_ASSERT(message != 0);
        binding->m_Actions.Clear();
        // Id 0 is entered first, while the table is empty, so it gets a place even when the
        // message fills the table. Report uses it for pointer movement and acceleration.
        EnterAction(binding->m_Actions, 0, "", false, 0);

        SetSubBinding(binding, binding->m_KeyboardBinding, message->m_KeyTrigger, "key", ValidKey);
        SetSubBinding(binding, binding->m_MouseBinding, message->m_MouseTrigger, "mouse", ValidMouse);
        SetSubBinding(binding, binding->m_TouchDeviceBinding, message->m_TouchTrigger, "touch", ValidTouch);
        SetSubBinding(binding, binding->m_TextBinding, message->m_TextTrigger, "text", ValidText);

        DeleteGamepadBindings(binding);
        wyHID::Context* hid = binding->m_Context->m_HidContext;
        if (message->m_GamepadTrigger.m_ArrayCount > 0 && hid != 0)
        {
            for (uint32 i = 0; i < MAX_GAMEPAD_COUNT; ++i)
            {
                Gamepad* pad = GetGamepad(hid, (uint8)i);
                const char* name = 0;
                // A slot without a device name gets no binding. A pad that appears there later is
                // picked up only by another SetBinding.
                if (!GetGamepadDeviceName(pad, &name))
                    continue;
                GamepadBinding* gb = new GamepadBinding();
                gb->m_Gamepad = pad;
                memset(&gb->m_PreviousPacket, 0, sizeof(gb->m_PreviousPacket));
                memset(&gb->m_Packet, 0, sizeof(gb->m_Packet));
                InitActionTable(gb->m_Actions);
                gb->m_DeviceId = wyHashString32(name);
                gb->m_Index = (uint8)i;
                gb->m_Connected = 0;
                gb->m_NoMapWarning = 0;
                if (binding->m_Context->m_GamepadMaps.Get(gb->m_DeviceId) == 0)
                    wyLogWarning("No gamepad map found for gamepad %d (%s), it will not be used.", (int)i, name);
                // Each pad gets the full set of gamepad triggers in its own table, so the same
                // action can be held on one pad and released on another.
                AddTriggers(gb->m_Actions, gb->m_Triggers, message->m_GamepadTrigger, "gamepad", ValidGamepad, true, i);
                // Entries are packed, so a position here is not a pad number: with names on pads 0
                // and 2, entry 1 has m_Index 2. At most one is added per slot, so the array cannot
                // overflow.
                binding->m_GamepadBindings[binding->m_GamepadBindingCount++] = gb;
            }
        }

        // Acceleration has no triggers in the message, so it is set up for every binding and kept
        // across later calls.
        if (binding->m_AccelerationBinding == 0)
        {
            binding->m_AccelerationBinding = new AccelerationBinding();
            memset(&binding->m_AccelerationBinding->m_Packet, 0, sizeof(AccelerationPacket));
        }
    }

    // Order matters: clear the actions, read the devices, then finish each action. Touch comes
    // after the other trigger sources because it overwrites the value of its actions. Call it once
    // per frame, since every call moves the current values into the previous ones.
    void UpdateBinding(Binding* binding, float dt)
    {
        WY_PROFILE("Input", "UpdateBinding");
        WY_ASSERT(binding != 0);
        Context* context = binding->m_Context;
        wyHID::Context* hid = context->m_HidContext;
        ActionTable& actions = binding->m_Actions;
        actions.Iterate(ClearForFrame, (void*)0);
        FrameState& frame = binding->m_Frame;
        memset(&frame, 0, sizeof(frame));

        KeyboardBinding* kb = binding->m_KeyboardBinding;
        if (kb && GetKeyboardPacket(hid, &kb->m_Packet))
        {
            for (uint32 i = 0; i < kb->m_Triggers.Size(); ++i)
            {
                const Trigger& t = kb->m_Triggers[i];
                bool down = GetKey(&kb->m_Packet, (Key)KEY_MAP[t.m_Input]);
                Apply(actions, t.m_ActionId, down ? 1.0f : 0.0f);
            }
        }

        TextBinding* tb = binding->m_TextBinding;
        if (tb)
        {
            if (GetTextPacket(hid, &tb->m_Packet))
            {
                // Keeps at most MAX_CHAR_COUNT - 1 units: a packet that reports MAX_CHAR_COUNT or
                // more is cut to that length before the copy.
                uint32 size = tb->m_Packet.m_Size < MAX_CHAR_COUNT ? tb->m_Packet.m_Size : MAX_CHAR_COUNT - 1;
                for (uint32 i = 0; i < tb->m_Triggers.Size(); ++i)
                {
                    const Trigger& t = tb->m_Triggers[i];
                    Action* a = t.m_Input == (uint32)wyInputWBX::TEXT ? actions.Get(t.m_ActionId) : 0;
                    if (a == 0)
                        continue;
                    memcpy(a->m_Text, tb->m_Packet.m_Text, size);
                    a->m_TextCount = size;
                }
            }
            if (GetMarkedTextPacket(hid, &tb->m_MarkedPacket))
            {
                const MarkedTextPacket& m = tb->m_MarkedPacket;
                uint32 size = m.m_Size < MAX_CHAR_COUNT ? m.m_Size : MAX_CHAR_COUNT - 1;
                for (uint32 i = 0; i < tb->m_Triggers.Size(); ++i)
                {
                    const Trigger& t = tb->m_Triggers[i];
                    Action* a = t.m_Input == (uint32)wyInputWBX::MARKED_TEXT ? actions.Get(t.m_ActionId) : 0;
                    if (a == 0)
                        continue;
                    memcpy(a->m_Text, m.m_Text, size);
                    a->m_TextCount = size;
                    // Set for marked text only. It makes Report pass the action on even when the
                    // marked text is empty.
                    a->m_HasText = m.m_HasText;
                }
            }
        }

        MouseBinding* mb = binding->m_MouseBinding;
        if (mb && GetMousePacket(hid, &mb->m_Packet))
        {
            const MousePacket& cur = mb->m_Packet;
            const MousePacket& prev = mb->m_PreviousPacket;
            frame.m_X = cur.m_PositionX;
            frame.m_Y = cur.m_PositionY;
            // Movement is the difference between two packets: from x 100 to x 130 gives 30. The
            // previous packet is therefore replaced only after the triggers have been evaluated.
            frame.m_DX = cur.m_PositionX - prev.m_PositionX;
            frame.m_DY = cur.m_PositionY - prev.m_PositionY;
            frame.m_PositionValid = true;
            for (uint32 i = 0; i < mb->m_Triggers.Size(); ++i)
            {
                const Trigger& t = mb->m_Triggers[i];
                float v;
                // The wheel inputs have -1 in MOUSE_MAP, so they must be handled before the branch
                // that shifts by the mapped value.
                if (t.m_Input == (uint32)wyInputWBX::MOUSE_WHEEL_UP)
                    v = (float)(cur.m_Wheel - prev.m_Wheel);
                else if (t.m_Input == (uint32)wyInputWBX::MOUSE_WHEEL_DOWN)
                    v = (float)(prev.m_Wheel - cur.m_Wheel);
                else
                    // Buttons 3..7 have no HID enumerator: read the bit itself.
                    v = ((cur.m_Buttons >> MOUSE_MAP[t.m_Input]) & 1u) ? 1.0f : 0.0f;
                // Wheel steps are limited to one per frame. Going from 5 to 7 gives 2 for up,
                // which becomes 1, and -2 for down, which becomes 0.
                v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                Apply(actions, t.m_ActionId, v);
            }
            mb->m_PreviousPacket = mb->m_Packet;
        }

        for (uint32 g = 0; g < binding->m_GamepadBindingCount; ++g)
            UpdateGamepadBinding(context, binding->m_GamepadBindings[g]);

        TouchDeviceBinding* tdb = binding->m_TouchDeviceBinding;
        if (tdb && GetTouchDevicePacket(hid, &tdb->m_Packet))
        {
            const TouchDevicePacket& p = tdb->m_Packet;
            // The device's own count is limited to the size of the packet's touch array before it
            // is used as a loop bound.
            uint32 count = p.m_TouchCount < MAX_TOUCH_COUNT ? p.m_TouchCount : MAX_TOUCH_COUNT;
            for (uint32 i = 0; i < tdb->m_Triggers.Size(); ++i)
            {
                Action* a = actions.Get(tdb->m_Triggers[i].m_ActionId);
                if (a == 0)
                    continue;
                // Set, not applied: touch replaces what earlier triggers gave.
                a->m_Value = 0.0f;
                for (uint32 k = 0; k < count; ++k)
                {
                    const Touch& touch = p.m_Touches[k];
                    a->m_Touch[k] = touch;
                    // The first touch also serves as the action's pointer, and marking the
                    // position as set keeps the mouse from replacing it in UpdateAction.
                    if (k == 0)
                    {
                        a->m_X = touch.m_X;
                        a->m_Y = touch.m_Y;
                        a->m_DX = touch.m_DX;
                        a->m_DY = touch.m_DY;
                        a->m_PositionSet = 1;
                    }
                    // One touch still on the surface is enough to hold the action. When the
                    // remaining touches are in later phases, the value stays 0 and UpdateAction
                    // reports the release.
                    if (touch.m_Phase < 3) // began, moved, stationary
                        a->m_Value = 1.0f;
                }
                a->m_TouchCount = (int32)count;
            }
        }

        AccelerationBinding* ab = binding->m_AccelerationBinding;
        if (ab && IsAccelerometerConnected(hid) && GetAccelerationPacket(hid, &ab->m_Packet))
        {
            frame.m_AccX = ab->m_Packet.m_X;
            frame.m_AccY = ab->m_Packet.m_Y;
            frame.m_AccZ = ab->m_Packet.m_Z;
            frame.m_AccelerationValid = true;
        }

        // The pads' tables are finished with the same frame state and dt as the shared table, so
        // repeats run at the same pace on every device.
        FinishContext finish = {context, &frame, dt};
        actions.Iterate(UpdateAction, &finish);
        for (uint32 g = 0; g < binding->m_GamepadBindingCount; ++g)
            binding->m_GamepadBindings[g]->m_Actions.Iterate(UpdateAction, &finish);
    }

    // Reports the shared table first, then each pad, so one action id can arrive several times;
    // m_IsGamepad and m_GamepadIndex tell the calls apart. The callback must not call SetBinding
    // on this binding, which would clear and delete the tables being walked.
    void ForEachActive(Binding* binding, ActionCallback callback, void* user_data)
    {
        WY_ASSERT(binding != 0);
        WY_ASSERT(callback != 0);
        ReportContext ctx = {callback, user_data};
        binding->m_Actions.Iterate(Report, &ctx);
        for (uint32 g = 0; g < binding->m_GamepadBindingCount; ++g)
            binding->m_GamepadBindings[g]->m_Actions.Iterate(Report, &ctx);
    }

    // Searches the shared table only. An action driven by a gamepad is reached through
    // GetGamepadBinding and the overloads that take its result.
    Action* GetAction(Binding* binding, uint64 action_id)
    {
        return binding ? Find(binding->m_Actions, action_id) : 0;
    }

    GamepadBinding* GetGamepadBinding(Binding* binding, uint8 index)
    {
        if (binding == 0)
            return 0;
        // The index is the pad's slot number, not its place in the array, hence the search. Null
        // means that the slot had no named device when the binding was set.
        for (uint32 g = 0; g < binding->m_GamepadBindingCount; ++g)
            if (binding->m_GamepadBindings[g]->m_Index == index)
                return binding->m_GamepadBindings[g];
        return 0;
    }

    // In these getters a null binding or an unknown id reads as an action at rest: 0 or false.
    float GetValue(Binding* binding, uint64 id) { Action* a = GetAction(binding, id); return a ? a->m_Value : 0.0f; }
    bool Pressed(Binding* binding, uint64 id) { Action* a = GetAction(binding, id); return a && a->m_Pressed; }
    bool Released(Binding* binding, uint64 id) { Action* a = GetAction(binding, id); return a && a->m_Released; }
    bool Repeated(Binding* binding, uint64 id) { Action* a = GetAction(binding, id); return a && a->m_Repeated; }

    // The gamepad counterpart of GetAction. It accepts null, so the result of GetGamepadBinding
    // can be passed to the getters below unchecked.
    static Action* GetGamepadAction(GamepadBinding* binding, uint64 id)
    {
        return binding ? Find(binding->m_Actions, id) : 0;
    }

    float GetValue(GamepadBinding* binding, uint64 id) { Action* a = GetGamepadAction(binding, id); return a ? a->m_Value : 0.0f; }
    bool Pressed(GamepadBinding* binding, uint64 id) { Action* a = GetGamepadAction(binding, id); return a && a->m_Pressed; }
    bool Released(GamepadBinding* binding, uint64 id) { Action* a = GetGamepadAction(binding, id); return a && a->m_Released; }
    bool Repeated(GamepadBinding* binding, uint64 id) { Action* a = GetGamepadAction(binding, id); return a && a->m_Repeated; }
}
