// One frame's UpdateBinding of a binding with 64 actions (48 keys, 8 mouse
// buttons and the wheel, text), over HID on the null device layer.
#include <benchmark/benchmark.h>

#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include <hid/hid.h>
#include "input/input.h"
#include "input/input.wbx.h"

namespace
{
    void BM_UpdateBinding64Actions(benchmark::State& state)
    {
        // Installed before the context is created, so the benchmark needs no window.
        wyHID::SetDriver(wyHID::GetNullDriver());
        wyHID::Context* hid = wyHID::NewContext(wyHID::NewContextParams());
        wyHID::Init(hid);
        wyHID::Update(hid); // keyboard and mouse count as connected from here on
        wyInput::NewContextParams params;
        params.m_HidContext = hid;
        wyInput::Context* input = wyInput::NewContext(params);
        wyInput::Binding* binding = wyInput::NewBinding(input);

        // Triggers keep pointers into these strings. A deque does not move its elements on
        // push_back, whereas a growing vector would, and short strings would then leave the
        // pointers dangling.
        std::deque<std::string> names;
        std::vector<wyInputWBX::KeyTrigger> keys(48);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            names.push_back("key" + std::to_string(i));
            // Uses the even values 0 to 94, so the 48 triggers have distinct inputs.
            keys[i].m_Input = (wyInputWBX::Key)(i * 2);
            keys[i].m_Action = names.back().c_str();
        }
        // Fourteen triggers for 13 actions: index 13 wraps to 0, so "mouse0" is named twice and
        // shares one action.
        std::vector<wyInputWBX::MouseTrigger> mouse(14);
        for (size_t i = 0; i < mouse.size(); ++i)
        {
            names.push_back("mouse" + std::to_string(i % 13));
            mouse[i].m_Input = (wyInputWBX::Mouse)(i % 13);
            mouse[i].m_Action = names.back().c_str();
        }
        wyInputWBX::TextTrigger text[2] = {{wyInputWBX::TEXT, "text"}, {wyInputWBX::MARKED_TEXT, "marked"}};
        wyInputWBX::InputBinding message;
        // Leaves the trigger lists that are not set below empty.
        memset(&message, 0, sizeof(message));
        message.m_KeyTrigger.m_Data = keys.data();
        message.m_KeyTrigger.m_ArrayCount = (uint32)keys.size();
        message.m_MouseTrigger.m_Data = mouse.data();
        message.m_MouseTrigger.m_ArrayCount = (uint32)mouse.size();
        message.m_TextTrigger.m_Data = text;
        message.m_TextTrigger.m_ArrayCount = 2;
        wyInput::SetBinding(binding, &message); // 48 + 13 + 2 actions and action 0

        uint32 frame = 0;
        uint32 active = 0;
        for (auto _ : state)
        {
            // Some keys change every frame, so pressed and released are computed.
            wyHID::SetKey(hid, (wyHID::Key)(wyHID::KEY_A + frame % 26), (frame & 1) != 0);
            // Moves x by one per frame, so there is pointer movement to compute. Nothing calls
            // wyHID::Update in the loop, which keeps polling out of the timing.
            wyHID::SetMousePosition(hid, (int32)frame, 7);
            wyInput::UpdateBinding(binding, 1.0f / 60.0f);
            wyInput::ForEachActive(binding, [](uint64, wyInput::Action*, void* n) { ++*(uint32*)n; }, &active);
            ++frame;
        }
        // Keeps the callback's count in use, so the compiler cannot discard it.
        benchmark::DoNotOptimize(active);
        // Counts actions, not frames, as items.
        state.SetItemsProcessed(state.iterations() * 64);

        // Bindings go before their input context, and that before the HID context it reads.
        wyInput::DeleteBinding(binding);
        wyInput::DeleteContext(input);
        wyHID::Final(hid);
        wyHID::DeleteContext(hid);
        wyHID::SetDriver(0);
    }
    BENCHMARK(BM_UpdateBinding64Actions);
}
