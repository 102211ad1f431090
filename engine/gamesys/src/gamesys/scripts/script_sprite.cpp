// The "sprite" module: each function turns its arguments into one of the
// sprite component's messages and posts it to the addressed component; the
// change takes effect at the collection's next message dispatch.
#include <string.h>

#include <gamesys/gamesys_script.h>

#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>
#include <wylib/message.h>
#include <wylib/wyassert.h>

#include "gamesys/scripts/script_private.h"
#include "gamesys/sprite.wbx.h"

namespace wyGameSystem
{
    // Resolves argument 1 against the calling instance and posts payload as
    // a message of schema T (the caller has read its other arguments).
    template <typename T>
    static void PostToSprite(lua_State* L, wyGameObject::Instance* instance, const T& payload)
    {
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyScript::ResolveURL(L, 1, &receiver, &sender);
        const wyWBX::Descriptor* d = T::m_WBXDescriptor;
        wyMessage::Result r =
            wyMessage::Post(&sender, &receiver, d->m_NameHash, (uintptr)instance, (uintptr)d, &payload, sizeof(payload), 0);
        // A receiver that is gone stays silent, as before; a refused post is
        // the script's to see.
        if (r == wyMessage::RESULT_SOCKET_FULL || r == wyMessage::RESULT_OUT_OF_MEMORY)
            luaL_error(L, "Could not send message '%s': the receiver's socket refused it (%s).", d->m_Name,
                       r == wyMessage::RESULT_SOCKET_FULL ? "full" : "out of memory");
    }

    template <typename T>
    static int SetFlip(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        T msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_Flip = lua_toboolean(L, 2) ? 1 : 0;
        PostToSprite(L, instance, msg);
        return 0;
    }

    static int Sprite_SetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::SetConstant msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_NameHash = wyScript::CheckHashOrString(L, 2);
        const Vectormath::Aos::Vector4* value = wyScript::CheckVector4(L, 3);
        msg.m_Value.m_X = value->getX();
        msg.m_Value.m_Y = value->getY();
        msg.m_Value.m_Z = value->getZ();
        msg.m_Value.m_W = value->getW();
        PostToSprite(L, instance, msg);
        return 0;
    }

    static int Sprite_ResetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::ResetConstant msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_NameHash = wyScript::CheckHashOrString(L, 2);
        PostToSprite(L, instance, msg);
        return 0;
    }

    static int Sprite_SetScale(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::SetScale msg;
        memset(&msg, 0, sizeof(msg));
        const Vectormath::Aos::Vector3* scale = wyScript::CheckVector3(L, 2);
        msg.m_Scale.m_X = scale->getX();
        msg.m_Scale.m_Y = scale->getY();
        msg.m_Scale.m_Z = scale->getZ();
        PostToSprite(L, instance, msg);
        return 0;
    }

    static const wyScript::Binding SPRITE_FUNCTIONS[] = {
        wyScript::Bind<SetFlip<wyGameSystemWBX::SetFlipHorizontal>>("set_hflip"),
        wyScript::Bind<SetFlip<wyGameSystemWBX::SetFlipVertical>>("set_vflip"),
        wyScript::Bind<Sprite_SetConstant>("set_constant"),
        wyScript::Bind<Sprite_ResetConstant>("reset_constant"),
        wyScript::Bind<Sprite_SetScale>("set_scale"),
    };

    void ScriptSpriteRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        wyScript::RegisterModule(L, "sprite", SPRITE_FUNCTIONS);
    }
}
