// The "label" module: label.set_text posts "set_text" to the addressed label
// with the text inside the payload, as msg.post(url, "set_text", {text = ...})
// does, so both reach the label the same way and no pointer crosses the queue.
#include <stddef.h>
#include <string.h>

#include <gamesys/gamesys_script.h>

#include <script/script.h>
#include <script/script_binding.h>
#include <wylib/message.h>

#include "gamesys/label.wbx.h"
#include "gamesys/scripts/script_private.h"

namespace wyGameSystem
{
    // The most payload one message carries: its page less the header.
    static const uint32 MAX_SET_TEXT_PAYLOAD = WY_MESSAGE_PAGE_SIZE - (uint32)sizeof(wyMessage::Message);

    static int Label_SetText(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        size_t length = 0;
        const char* text = luaL_checklstring(L, 2, &length);
        const size_t header = sizeof(wyGameSystemWBX::SetText);
        if (length + 1 > MAX_SET_TEXT_PAYLOAD - header)
            return luaL_error(L, "The label text of %d bytes is longer than a message carries (%d bytes).",
                              (int)length, (int)(MAX_SET_TEXT_PAYLOAD - header - 1));
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyScript::ResolveURL(L, 1, &receiver, &sender);
        // A plain buffer: luaL_error may leave this frame by longjmp.
        uint8 payload[WY_MESSAGE_PAGE_SIZE];
        wyGameSystemWBX::SetText record;
        memset(&record, 0, sizeof(record));
        record.m_Text = (const char*)(uintptr_t)header;
        memcpy(payload, &record, header);
        memcpy(payload + header, text, length);
        payload[header + length] = 0;
        const wyWBX::Descriptor* d = wyGameSystemWBX::SetText::m_WBXDescriptor;
        if (wyMessage::Post(&sender, &receiver, d->m_NameHash, (uintptr)instance, (uintptr)d, payload,
                            (uint32)(header + length + 1), 0) != wyMessage::RESULT_OK)
            return luaL_error(L, "Failed to send label string as message!");
        return 0;
    }

    static const wyScript::Binding LABEL_FUNCTIONS[] = {
        wyScript::Bind<Label_SetText>("set_text"),
    };

    void ScriptLabelRegister(const ScriptLibContext& context)
    {
        wyScript::RegisterModule(context.m_LuaState, "label", LABEL_FUNCTIONS);
    }
}
