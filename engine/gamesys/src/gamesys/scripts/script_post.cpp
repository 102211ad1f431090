/*
 * Posts component messages for the script modules and reads the arguments of a set_constant call.
 * The caller fills a payload; the address comes from argument 1, and an optional completion
 * function travels as a callback word in the sender. A word whose post fails is taken back, so its
 * function is not kept for an answer that cannot come.
 */
#include "gamesys/scripts/script_post.h"

#include <script/script.h>
#include <script/script_vmath.h>
#include <wylib/message.h>

namespace wyGameSystem
{
    void PostComponentMessage(lua_State* L, wyGameObject::Instance* instance, const wyWBX::Descriptor* d,
                              const void* payload, uint32 size, int function_index)
    {
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyScript::ResolveURL(L, 1, &receiver, &sender);
        uintptr user_data = (uintptr)instance;
        if (function_index)
        {
            lua_pushvalue(L, function_index);
            sender.m_Function = wyScript::NewCallbackWord(L);
            // The component gives an unused word back through this state.
            user_data = (uintptr)wyScript::GetMainThread(L);
        }
        wyMessage::Result r = wyMessage::Post(&sender, &receiver, d->m_NameHash, user_data, (uintptr)d, payload, size, 0);
        // Taking the word back pushes the function, hence the pop.
        if (r != wyMessage::RESULT_OK && sender.m_Function && wyScript::TakeCallbackWord(L, sender.m_Function))
            lua_pop(L, 1);
        // Other failures return quietly, so posting to a missing receiver is no script error.
        if (r == wyMessage::RESULT_SOCKET_FULL || r == wyMessage::RESULT_OUT_OF_MEMORY)
            luaL_error(L, "Could not send message '%s': the receiver's socket refused it (%s).", d->m_Name,
                       r == wyMessage::RESULT_SOCKET_FULL ? "full" : "out of memory");
    }

    void CheckConstantArguments(lua_State* L, uint64* name_hash, wyMath::Vector4* value)
    {
        *name_hash = wyScript::CheckHashOrString(L, 2);
        const Vectormath::Aos::Vector4* v = wyScript::CheckVector4(L, 3);
        value->m_X = v->getX();
        value->m_Y = v->getY();
        value->m_Z = v->getZ();
        value->m_W = v->getW();
    }
}
