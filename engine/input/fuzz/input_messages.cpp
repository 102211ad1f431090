// Fuzz target of input content: the bytes are a gamepad-maps message and an
// input-binding message. The maps are registered, the binding is built and
// updated for a few frames over a device layer with two pads named after the
// first maps, all keys and buttons down and every axis at a fuzzed value;
// nothing may read outside the maps, the packets or the tables.
//
// Layout: u16 maps size (little-endian), the maps bytes, the binding bytes (the rest).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <wbx/wbx_codec.h>
#include <wylib/log.h>

#include <glfw/glfw.h>
#include <hid/hid.h>
#include "input/input.h"
#include "input/input.wbx.h"

namespace
{
    const char* g_Names[2] = {0, 0};
    float g_Axis = 0.0f;

    int Init() { return 1; }
    int SetChar(wyHID::CharFun) { return 1; }
    int SetMarked(wyHID::MarkedTextFun) { return 1; }
    void Poll() {}
    int Key(int) { return 1; }
    int Button(int) { return 1; }
    int Wheel() { return 3; }
    void Pos(int* x, int* y) { *x = 5; *y = 6; }
    int Param(int joy, int param)
    {
        if (joy > 1 || g_Names[joy] == 0)
            return 0;
        return param == GLFW_PRESENT ? 1 : 64; // more axes and buttons than a packet holds
    }
    int JoyPos(int, float* pos, int count)
    {
        for (int i = 0; i < count; ++i)
            pos[i] = g_Axis;
        return count;
    }
    int JoyButtons(int, unsigned char* buttons, int count)
    {
        memset(buttons, 1, (size_t)count);
        return count;
    }
    int DeviceId(int joy, const char** name)
    {
        if (joy > 1 || g_Names[joy] == 0)
            return 0;
        *name = g_Names[joy];
        return 1;
    }
    int Touch(GLFWTouch* touches, int max, int* count)
    {
        for (int i = 0; i < max; ++i)
            touches[i] = GLFWTouch{1, i % 5, i, i, 1, 1, 0};
        *count = max;
        return 1;
    }
    int Acc(float* x, float* y, float* z) { *x = *y = *z = 0.5f; return 1; }
    void Show(int, int, int) {}
    void Reset() {}
    void Enable(int) {}

    const wyHID::Driver g_Driver = {Init, SetChar, SetMarked, Poll, Key, Button, Wheel, Pos, Param,
                                    JoyPos, JoyButtons, DeviceId, Touch, Acc, Show, Reset, Enable};

    void* Decode(const uint8_t* data, uint32 size, const wyWBX::Descriptor* descriptor)
    {
        // An exact-size heap copy, so that an overread is caught.
        uint8* copy = (uint8*)malloc(size ? size : 1);
        memcpy(copy, data, size);
        void* message = 0;
        wyWBX::Result r = wyWBX::LoadMessage(copy, size, descriptor, &message);
        free(copy);
        return r == wyWBX::RESULT_OK ? message : 0;
    }

    void Count(uint64, wyInput::Action* action, void* user_data)
    {
        *(uint32*)user_data += action->m_TextCount;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    wyHID::SetDriver(&g_Driver);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint32 maps_size = (uint32)data[0] | ((uint32)data[1] << 8);
    if (maps_size > size - 2)
        return 0;
    void* maps = Decode(data + 2, maps_size, &wyInputWBX::GamepadMaps_DESCRIPTOR);
    void* binding = Decode(data + 2 + maps_size, (uint32)(size - 2 - maps_size), &wyInputWBX::InputBinding_DESCRIPTOR);
    if (maps && binding)
    {
        const wyInputWBX::GamepadMaps* m = (const wyInputWBX::GamepadMaps*)maps;
        for (uint32 i = 0; i < 2; ++i)
            g_Names[i] = i < m->m_Driver.m_ArrayCount ? m->m_Driver.m_Data[i].m_Device : 0;
        g_Axis = maps_size ? (float)(data[2] % 5) * 0.5f - 1.0f : 0.0f;

        wyHID::Context* hid = wyHID::NewContext(wyHID::NewContextParams());
        wyHID::Init(hid);
        wyHID::Update(hid);
        wyInput::NewContextParams params;
        params.m_HidContext = hid;
        wyInput::Context* input = wyInput::NewContext(params);
        wyInput::RegisterGamepads(input, m);
        wyInput::Binding* b = wyInput::NewBinding(input);
        wyInput::SetBinding(b, (const wyInputWBX::InputBinding*)binding);
        uint32 text = 0;
        for (int frame = 0; frame < 3; ++frame)
        {
            wyHID::AddKeyboardChar(hid, 0x1F600);
            wyHID::SetMarkedText(hid, "ka");
            wyHID::Update(hid);
            wyInput::UpdateBinding(b, 0.3f);
            wyInput::ForEachActive(b, Count, &text);
        }
        wyInput::SetBinding(b, (const wyInputWBX::InputBinding*)binding); // a rebuild over the old state
        wyInput::UpdateBinding(b, 0.3f);
        wyInput::DeleteBinding(b);
        wyInput::DeleteContext(input);
        wyHID::Final(hid);
        wyHID::DeleteContext(hid);
    }
    if (maps)
        wyWBX::FreeMessage(maps);
    if (binding)
        wyWBX::FreeMessage(binding);
    return 0;
}
