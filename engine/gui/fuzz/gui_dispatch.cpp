// Outside bytes through a scripted scene: an input action taken as raw
// bytes (counts past their arrays included) and a message payload read as
// a serialised table. Nothing may be read past the action or the payload,
// and the Lua stack must come back as it was.
#include <stdlib.h>
#include <string.h>

#include <gui/gui.h>
#include <gui/gui_script.h>
#include <script/lua_source.wbx.h>
#include <script/script.h>
#include <wylib/log.h>
#include <wylib/message.h>
#include <wylib/wyassert.h>

namespace
{
    const char* const SCRIPT = "local function walk(t, depth)\n"
                               "  if depth > 4 then return end\n"
                               "  for k, v in pairs(t) do if type(v) == 'table' then walk(v, depth + 1) end end\n"
                               "end\n"
                               "function on_input(self, id, action) walk(action, 0) end\n"
                               "function on_message(self, id, message) walk(message, 0) end\n";

    struct Fixture
    {
        Fixture()
        {
            wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            wyGui::NewContextParams params;
            params.m_ScriptContext = m_Script;
            m_Context = wyGui::NewContext(&params);
            wyGui::NewSceneParams scene_params;
            m_Scene = wyGui::NewScene(m_Context, &scene_params);
            m_GuiScript = wyGui::NewScript(m_Context);
            wyLuaWBX::LuaSource source;
            memset((void*)&source, 0, sizeof(source));
            source.m_Script.m_Data = (uint8*)SCRIPT;
            source.m_Script.m_ArrayCount = (uint32)strlen(SCRIPT);
            source.m_Filename = "/fuzz.gui_script";
            WY_ASSERT(wyGui::SetScript(m_GuiScript, &source) == wyGui::RESULT_OK);
            wyGui::SetSceneScript(m_Scene, m_GuiScript);
        }
        ~Fixture()
        {
            wyGui::DeleteScene(m_Scene);
            wyGui::DeleteScript(m_GuiScript);
            wyGui::DeleteContext(m_Context, m_Script);
            wyScript::Finalize(m_Script);
            wyScript::DeleteContext(m_Script);
        }
        wyScript::Context* m_Script;
        wyGui::Context* m_Context;
        wyGui::Scene* m_Scene;
        wyGui::Script* m_GuiScript;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh world per input: the scene's memory lives in a Lua userdata
    // that the leak checker cannot follow, so nothing may outlive the input.
    Fixture fixture;
    lua_State* L = wyScript::GetLuaState(fixture.m_Script);
    const int top = lua_gettop(L);

    wyGui::InputAction action;
    size_t action_bytes = size < sizeof(action) ? size : sizeof(action);
    memcpy((void*)&action, data, action_bytes);
    bool consumed = false;
    wyGui::DispatchInput(fixture.m_Scene, &action, 1, &consumed);

    // The payload sits behind the header, 16-byte aligned, as a queue holds it.
    size_t payload = size - action_bytes;
    wyMessage::Message* message = (wyMessage::Message*)aligned_alloc(16, (sizeof(wyMessage::Message) + payload + 15) & ~(size_t)15);
    memset((void*)message, 0, sizeof(*message));
    memcpy(message->m_Data, data + action_bytes, payload);
    message->m_DataSize = (uint32)payload;
    message->m_Id = 1;
    wyGui::DispatchMessage(fixture.m_Scene, message);
    free(message);

    WY_ASSERT(lua_gettop(L) == top);
    return 0;
}
