// Shared set-up of the input tests: the fake window backend, fed joysticks,
// an HID context and an input context over it, and builders of binding and
// gamepad-map messages.
#ifndef WY_INPUT_TEST_FIXTURE_H
#define WY_INPUT_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <glfw/glfw_joystick.h>
#include <hid/hid.h>
#include "input/input.h"
#include "input/input.wbx.h"
#include "input/input_private.h"
#include <wylib/hash.h>
#include <wytest/log_capture.h>

namespace inputtest
{
    // Device axes span -1000..1000, so a value v is fed as v * 1000.
    const int32_t AXIS_RANGE = 1000;

    // What the device source reports for one joystick. Discover copies the name and the counts,
    // Read copies the values at each poll, so a test moves a stick or presses a button by writing
    // here between frames.
    struct Pad
    {
        char m_Name[64];
        int m_AxisCount;
        int m_ButtonCount;
        int32_t m_Axes[wyGlfwJoy::MAX_AXES];
        int32_t m_Buttons[wyGlfwJoy::MAX_BUTTONS];
    };

    // A fixed array, so the reference AddPad returns stays good while more pads are added. Its
    // four slots bound the AddPad calls of one test.
    inline Pad g_Pads[4];
    inline int g_PadCount = 0;

    // Reports the pads in the order they were added, so the first AddPad is device 0, and stops at
    // max, the room in the caller's array.
    inline int Discover(void*, wyGlfwJoy::DeviceInfo* infos, int max)
    {
        int n = g_PadCount < max ? g_PadCount : max;
        for (int d = 0; d < n; ++d)
        {
            wyGlfwJoy::DeviceInfo& info = infos[d];
            memset(&info, 0, sizeof(info));
            strcpy(info.m_Name, g_Pads[d].m_Name);
            info.m_Kind = wyGlfwJoy::KIND_GAMEPAD;
            info.m_AxisCount = g_Pads[d].m_AxisCount;
            for (int a = 0; a < info.m_AxisCount; ++a)
            {
                // Jumps over codes 0x10 to 0x17, which Linux gives to hats: axis 15 gets code 15,
                // axis 16 gets code 24. Codes still rise with the index.
                info.m_AxisCode[a] = (uint16_t)(a < 0x10 ? a : a + 8); // no hats: declared order
                info.m_AxisMin[a] = -AXIS_RANGE;
                info.m_AxisMax[a] = AXIS_RANGE;
            }
            info.m_ButtonCount = g_Pads[d].m_ButtonCount;
            // Button codes rise with the index too, button 3 getting 0x133.
            for (int b = 0; b < info.m_ButtonCount; ++b)
                info.m_ButtonCode[b] = (uint16_t)(0x130 + b);
        }
        return n;
    }

    // Marks each axis and button the pad has as read and returns 1, so a fed pad gives no read
    // failure. Entries past the pad's counts are left untouched.
    inline int Read(void*, int device, int32_t* axes, uint8_t* axis_ok, int32_t* buttons, uint8_t* button_ok)
    {
        const Pad& pad = g_Pads[device];
        for (int a = 0; a < pad.m_AxisCount; ++a)
        {
            axes[a] = pad.m_Axes[a];
            axis_ok[a] = 1;
        }
        for (int b = 0; b < pad.m_ButtonCount; ++b)
        {
            buttons[b] = pad.m_Buttons[b];
            button_ok[b] = 1;
        }
        return 1;
    }

    inline void Close(void*) {}

    // The callbacks ignore their first argument and work on g_Pads, so a null user pointer will
    // do.
    inline const wyGlfwJoy::DeviceSource g_Source = {0, Discover, Read, Close};

    // Adds a pad to be found at the next start.
    inline Pad& AddPad(const char* name, int axes = 4, int buttons = 4)
    {
        Pad& pad = g_Pads[g_PadCount++];
        // Slots are reused from test to test. Clearing puts the axes at 0 and the buttons up,
        // whatever the last test left.
        memset(&pad, 0, sizeof(pad));
        strcpy(pad.m_Name, name);
        pad.m_AxisCount = axes;
        pad.m_ButtonCount = buttons;
        return pad;
    }

    inline void SetAxis(Pad& pad, int axis, float value)
    {
        // Rounds rather than truncates, so a product just below a whole number loses no unit: 0.3
        // becomes 300 and -0.7 becomes -700.
        pad.m_Axes[axis] = (int32_t)lroundf(value * AXIS_RANGE);
    }

    // Enumeration fields are written as raw words, so a test can store values
    // outside the enumeration as a decoder would.
    template <typename E>
    void SetRaw(E& field, int32 value)
    {
        // The copy below writes exactly one word, so an enumeration of another size has to fail at
        // compile time.
        static_assert(sizeof(E) == sizeof(int32), "enumerations are one word");
        memcpy(&field, &value, sizeof(value));
    }

    // Actions are stored under the hash of their name, so lookups and expected lists both go
    // through this.
    inline uint64 Id(const char* name) { return wyHashString64(name); }

    // An input_binding message whose arrays and names live as long as the builder.
    class BindingBuilder
    {
    public:
        // Each adder appends to the list of its own device, so order is kept within a device but
        // not between devices: a Gamepad call made before a Key call leaves no trace of that in
        // the message.
        BindingBuilder& Key(int32 input, const char* action) { Add(m_Keys, input, action); return *this; }
        BindingBuilder& Mouse(int32 input, const char* action) { Add(m_Mouse, input, action); return *this; }
        BindingBuilder& Gamepad(int32 input, const char* action) { Add(m_Gamepad, input, action); return *this; }
        BindingBuilder& Touch(int32 input, const char* action) { Add(m_Touch, input, action); return *this; }
        BindingBuilder& Text(int32 input, const char* action) { Add(m_Text, input, action); return *this; }

        // Builds the message anew from the lists on each call. It points into the builder's
        // vectors, which may move when they grow, so call Get again after adding a trigger and
        // keep the builder alive while the message is in use.
        const wyInputWBX::InputBinding* Get()
        {
            memset(&m_Message, 0, sizeof(m_Message));
            Fill(m_Message.m_KeyTrigger, m_Keys);
            Fill(m_Message.m_MouseTrigger, m_Mouse);
            Fill(m_Message.m_GamepadTrigger, m_Gamepad);
            Fill(m_Message.m_TouchTrigger, m_Touch);
            Fill(m_Message.m_TextTrigger, m_Text);
            return &m_Message;
        }

    private:
        template <typename T>
        void Add(std::vector<T>& list, int32 input, const char* action)
        {
            // The trigger keeps a bare pointer to this copy. Appending to a deque leaves its
            // elements in place, where a growing vector would move short strings and leave earlier
            // triggers pointing at freed memory.
            m_Names.push_back(action);
            T t;
            memset(&t, 0, sizeof(t));
            SetRaw(t.m_Input, input);
            t.m_Action = m_Names.back().c_str();
            list.push_back(t);
        }
        template <typename T>
        static void Fill(wyWBX::RepeatedField<T>& field, std::vector<T>& list)
        {
            // An empty list becomes a null pointer with count 0.
            field.m_Data = list.empty() ? 0 : list.data();
            field.m_ArrayCount = (uint32)list.size();
        }

        std::deque<std::string> m_Names;
        std::vector<wyInputWBX::KeyTrigger> m_Keys;
        std::vector<wyInputWBX::MouseTrigger> m_Mouse;
        std::vector<wyInputWBX::GamepadTrigger> m_Gamepad;
        std::vector<wyInputWBX::TouchTrigger> m_Touch;
        std::vector<wyInputWBX::TextTrigger> m_Text;
        wyInputWBX::InputBinding m_Message;
    };

    // A gamepad_maps message; Entry and Mod apply to the last map.
    class MapsBuilder
    {
    public:
        MapsBuilder& Map(const char* device, const char* platform = "linux", float dead_zone = 0.0f)
        {
            m_Strings.push_back(device);
            const char* d = m_Strings.back().c_str();
            m_Strings.push_back(platform);
            m_Maps.push_back(MapData{d, m_Strings.back().c_str(), dead_zone, {}});
            return *this;
        }
        // Needs a Map call first, as it appends to the last map. Input and type are plain
        // integers, so values outside the enumerations can be stored.
        MapsBuilder& Entry(int32 input, int32 type, uint32 index, std::vector<int32> mods = {})
        {
            m_Maps.back().m_Entries.push_back(EntryData{input, type, index, mods});
            return *this;
        }
        MapsBuilder& Axis(int32 input, uint32 index, std::vector<int32> mods = {})
        {
            return Entry(input, wyInputWBX::GAMEPAD_TYPE_AXIS, index, mods);
        }
        MapsBuilder& Button(int32 input, uint32 index) { return Entry(input, wyInputWBX::GAMEPAD_TYPE_BUTTON, index); }

        const wyInputWBX::GamepadMaps* Get()
        {
            // The outer stores get their full size before the loop takes addresses in them.
            // Growing them inside the loop would move maps that are already filled.
            m_Drivers.assign(m_Maps.size(), wyInputWBX::GamepadMap());
            m_EntryStore.assign(m_Maps.size(), {});
            m_ModStore.clear();
            for (size_t m = 0; m < m_Maps.size(); ++m)
            {
                const MapData& data = m_Maps[m];
                wyInputWBX::GamepadMap& driver = m_Drivers[m];
                memset(&driver, 0, sizeof(driver));
                driver.m_Device = data.m_Device;
                driver.m_Platform = data.m_Platform;
                driver.m_DeadZone = data.m_DeadZone;
                std::vector<wyInputWBX::GamepadMapEntry>& entries = m_EntryStore[m];
                entries.resize(data.m_Entries.size());
                for (size_t e = 0; e < data.m_Entries.size(); ++e)
                {
                    const EntryData& ed = data.m_Entries[e];
                    wyInputWBX::GamepadMapEntry& entry = entries[e];
                    memset(&entry, 0, sizeof(entry));
                    SetRaw(entry.m_Input, ed.m_Input);
                    SetRaw(entry.m_Type, ed.m_Type);
                    entry.m_Index = ed.m_Index;
                    // One vector per entry, kept even when it is empty, so that each entry's
                    // modifier pointer has storage of its own that lasts until the next Get.
                    m_ModStore.emplace_back(ed.m_Mods.size());
                    std::vector<wyInputWBX::GamepadModifier_t>& mods = m_ModStore.back();
                    for (size_t k = 0; k < ed.m_Mods.size(); ++k)
                        SetRaw(mods[k].m_Mod, ed.m_Mods[k]);
                    entry.m_Mod.m_Data = mods.empty() ? 0 : mods.data();
                    entry.m_Mod.m_ArrayCount = (uint32)mods.size();
                }
                driver.m_Map.m_Data = entries.empty() ? 0 : entries.data();
                driver.m_Map.m_ArrayCount = (uint32)entries.size();
            }
            memset(&m_Message, 0, sizeof(m_Message));
            m_Message.m_Driver.m_Data = m_Drivers.empty() ? 0 : m_Drivers.data();
            m_Message.m_Driver.m_ArrayCount = (uint32)m_Drivers.size();
            return &m_Message;
        }

    private:
        struct EntryData
        {
            int32 m_Input, m_Type;
            uint32 m_Index;
            std::vector<int32> m_Mods;
        };
        struct MapData
        {
            const char* m_Device;
            const char* m_Platform;
            float m_DeadZone;
            std::vector<EntryData> m_Entries;
        };
        std::deque<std::string> m_Strings;
        std::vector<MapData> m_Maps;
        std::vector<wyInputWBX::GamepadMap> m_Drivers;
        std::vector<std::vector<wyInputWBX::GamepadMapEntry>> m_EntryStore;
        std::deque<std::vector<wyInputWBX::GamepadModifier_t>> m_ModStore;
        wyInputWBX::GamepadMaps m_Message;
    };

    // A test adds its pads first, then calls Start, sets a binding, and from then on queues events
    // and calls Frame. Start is apart from SetUp because pads are discovered when the window layer
    // starts.
    class InputTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            g_PadCount = 0;
            // The fake backend and the device source must be in place before glfwInit runs in
            // Start.
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGlfwJoy::SetDeviceSource(&g_Source);
        }
        void TearDown() override
        {
            // Takes things down in reverse order of Start: the binding was made from the input
            // context, which reads the HID context, which reads the window layer.
            wyInput::DeleteBinding(m_Binding);
            wyInput::DeleteContext(m_Input);
            if (m_Hid)
            {
                wyHID::Final(m_Hid);
                wyHID::DeleteContext(m_Hid);
            }
            glfwTerminate();
            wyGlfwJoy::SetDeviceSource(0);
        }
        // Starts the window layer (finding the pads added so far), HID, the
        // input context and an empty binding; one HID update has run.
        void Start(const wyInput::NewContextParams& base = wyInput::NewContextParams())
        {
            ASSERT_EQ(1, glfwInit());
            ASSERT_EQ(1, glfwOpenWindow(200, 100, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
            m_Hid = wyHID::NewContext(wyHID::NewContextParams());
            ASSERT_TRUE(wyHID::Init(m_Hid));
            // Tests set gamepad bindings before their first Frame and expect the pads to be known
            // by then, hence this early update.
            wyHID::Update(m_Hid);
            wyInput::NewContextParams params = base;
            // Replaces any HID context given in base, so callers choose only the other settings.
            params.m_HidContext = m_Hid;
            m_Input = wyInput::NewContext(params);
            m_Binding = wyInput::NewBinding(m_Input);
        }
        // HID goes first, so that events queued before the call reach the binding in this same
        // frame. The time step matters only to the binding.
        void Frame(float dt = 1.0f / 60.0f)
        {
            wyHID::Update(m_Hid);
            wyInput::UpdateBinding(m_Binding, dt);
        }
        // Looks in the binding's own table only. Actions of gamepad triggers live in the gamepad
        // bindings and come back null here.
        wyInput::Action* Action(const char* name) { return wyInput::GetAction(m_Binding, Id(name)); }

        wyHID::Context* m_Hid = 0;
        wyInput::Context* m_Input = 0;
        wyInput::Binding* m_Binding = 0;
    };

    // The reported actions of one ForEachActive, in order.
    inline void Collect(uint64 id, wyInput::Action*, void* user_data)
    {
        ((std::vector<uint64>*)user_data)->push_back(id);
    }

    // Ids in the order visited, so tests can compare order as well as content. Actions of gamepads
    // are included.
    inline std::vector<uint64> Active(wyInput::Binding* binding)
    {
        std::vector<uint64> ids;
        wyInput::ForEachActive(binding, Collect, &ids);
        return ids;
    }
}

#endif
