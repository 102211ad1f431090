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

#include "gamesys/scripts/script_post.h"
#include "gamesys/scripts/script_private.h"
#include "gamesys/sprite.wbx.h"

namespace wyGameSystem
{
    // One body for both flip directions: T decides which descriptor PostComponentMessage sends,
    // and with it the message the component receives. T needs an m_Flip field.
    template <typename T>
    static int SetFlip(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        T msg;
        memset(&msg, 0, sizeof(msg));
        // Lua truth rules apply: nil, false or a missing argument gives 0, anything else gives 1.
        // Even the number 0 counts as true, so set_hflip(url, 0) turns the flip on.
        msg.m_Flip = lua_toboolean(L, 2) ? 1 : 0;
        PostComponentMessage(L, instance, msg);
        return 0;
    }

    static int Sprite_SetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::SetConstant msg;
        memset(&msg, 0, sizeof(msg));
        // The arguments are read before the post, so a bad name or value raises with nothing sent.
        CheckConstantArguments(L, &msg.m_NameHash, &msg.m_Value);
        PostComponentMessage(L, instance, msg);
        return 0;
    }

    static int Sprite_ResetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::ResetConstant msg;
        memset(&msg, 0, sizeof(msg));
        // Argument 1 is the address, which PostComponentMessage resolves itself; the name
        // therefore comes from argument 2.
        msg.m_NameHash = wyScript::CheckHashOrString(L, 2);
        PostComponentMessage(L, instance, msg);
        return 0;
    }

    static int Sprite_SetScale(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::SetScale msg;
        memset(&msg, 0, sizeof(msg));
        const Vectormath::Aos::Vector3* scale = wyScript::CheckVector3(L, 2);
        // Copied axis by axis because the message has its own vector type, distinct from the
        // script's Vector3.
        msg.m_Scale.m_X = scale->getX();
        msg.m_Scale.m_Y = scale->getY();
        msg.m_Scale.m_Z = scale->getZ();
        PostComponentMessage(L, instance, msg);
        return 0;
    }

    // The two flip entries differ only in their message type; the other three have a function of
    // their own.
    static const wyScript::Binding SPRITE_FUNCTIONS[] = {
        wyScript::Bind<SetFlip<wyGameSystemWBX::SetFlipHorizontal>>("set_hflip"),
        wyScript::Bind<SetFlip<wyGameSystemWBX::SetFlipVertical>>("set_vflip"),
        wyScript::Bind<Sprite_SetConstant>("set_constant"),
        wyScript::Bind<Sprite_ResetConstant>("reset_constant"),
        wyScript::Bind<Sprite_SetScale>("set_scale"),
    };

    // Nothing is allocated or stored here, so the module needs no finalise function.
    void ScriptSpriteRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        wyScript::RegisterModule(L, "sprite", SPRITE_FUNCTIONS);
    }
}
