// The "model" module: playback and constant functions post the model
// component's messages (carried out at the collection's next dispatch);
// get_go finds a bone's game object at once. A completion function becomes
// a callback word in the sender URL, as in the spine module.
#include <string.h>

#include <gameobject/gameobject.h>
#include <gamesys/gamesys_script.h>
#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>

#include "gamesys/model.wbx.h"
#include "gamesys/scripts/script_private.h"
#include "gamesys/scripts/script_rig_model.h"
#include "gamesys/sprite.wbx.h"

namespace wyGameSystem
{
    using namespace wyModelWBX;

    static int Model_Play(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        ModelPlayAnimation msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_AnimationId = wyScript::CheckHashOrString(L, 2);
        msg.m_Playback = (uint32)luaL_checkinteger(L, 3);
        msg.m_BlendDuration = (float)luaL_checknumber(L, 4);
        msg.m_PlaybackRate = 1.0f;
        PostRigModelMessage(L, instance, msg, RigModelCallbackIndex(L, 5));
        return 0;
    }

    static int Model_PlayAnim(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        ModelPlayAnimation msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_AnimationId = wyScript::CheckHashOrString(L, 2);
        msg.m_Playback = (uint32)luaL_checkinteger(L, 3);
        RigModelPlayProperties(L, &msg.m_BlendDuration, &msg.m_Offset, &msg.m_PlaybackRate);
        PostRigModelMessage(L, instance, msg, RigModelCallbackIndex(L, 5));
        return 0;
    }

    static int Model_Cancel(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        ModelCancelAnimation msg;
        memset(&msg, 0, sizeof(msg));
        PostRigModelMessage(L, instance, msg);
        return 0;
    }

    static int Model_GetGo(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        return PushRigModelBone(L, CheckRigModel(L, instance, "modelc"));
    }

    static int Model_SetConstant(lua_State* L)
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
        PostRigModelMessage(L, instance, msg);
        return 0;
    }

    static int Model_ResetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::ResetConstant msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_NameHash = wyScript::CheckHashOrString(L, 2);
        PostRigModelMessage(L, instance, msg);
        return 0;
    }

    static const wyScript::Binding MODEL_FUNCTIONS[] = {
        wyScript::Bind<Model_Play>("play"),
        wyScript::Bind<Model_PlayAnim>("play_anim"),
        wyScript::Bind<Model_Cancel>("cancel"),
        wyScript::Bind<Model_GetGo>("get_go"),
        wyScript::Bind<Model_SetConstant>("set_constant"),
        wyScript::Bind<Model_ResetConstant>("reset_constant"),
    };

    void ScriptModelRegister(const ScriptLibContext& context)
    {
        wyScript::RegisterModule(context.m_LuaState, "model", MODEL_FUNCTIONS);
    }
}
