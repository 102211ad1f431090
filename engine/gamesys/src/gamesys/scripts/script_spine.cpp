// The "spine" module: playback and constant functions post the spine model
// component's messages (carried out at the collection's next dispatch);
// bone lookup and IK functions act on the component at once. A completion
// function becomes a callback word in the sender URL: the component hands
// it to the first message it posts to that listener, and gives it back
// unused when none will be posted.
#include <string.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <gamesys/gamesys_script.h>
#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>
#include <wylib/hash.h>
#include <wylib/message.h>

#include "gamesys/components/comp_spine_model.h"
#include "gamesys/scripts/script_private.h"
#include "gamesys/scripts/script_rig_model.h"
#include "gamesys/spine.wbx.h"

namespace wyGameSystem
{
    using namespace wyGameSystemWBX;

    static int Spine_GetGo(lua_State* L) { return RigModelGetGo(L, "spinemodelc"); }

    static int Spine_SetIKTargetPosition(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        RigModelComponent* c = CheckRigModel(L, instance, "spinemodelc");
        const uint64 ik_id = wyScript::CheckHashOrString(L, 2);
        const Vectormath::Aos::Vector3 position = *wyScript::CheckVector3(L, 3);
        if (!CompSpineModelSetIKTargetPosition(c, ik_id, 1.0f, Vectormath::Aos::Point3(position)))
            return luaL_error(L, "the IK constraint target '%s' could not be found", RigModelArgText(L, 2));
        return 0;
    }

    static int Spine_SetIKTarget(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        RigModelComponent* c = CheckRigModel(L, instance, "spinemodelc");
        const uint64 ik_id = wyScript::CheckHashOrString(L, 2);
        wyMessage::URL target;
        wyMessage::URL caller;
        wyScript::ResolveURL(L, 3, &target, &caller);
        wyGameObject::Collection* collection = wyGameObject::GetCollection(instance);
        if (target.m_Socket != wyGameObject::GetMessageSocket(collection))
            return luaL_error(L, "spine.set_ik_target can only use instances within the same collection.");
        if (!wyGameObject::GetInstanceFromIdentifier(collection, target.m_Path))
        {
            const char* path = wyHashReverse64(target.m_Path, 0);
            return luaL_error(L, "Could not find any instance with id '%s'.", path ? path : "<unknown>");
        }
        if (!CompSpineModelSetIKTargetInstance(c, ik_id, 1.0f, target.m_Path))
            return luaL_error(L, "the IK constraint target '%s' could not be found", RigModelArgText(L, 2));
        return 0;
    }

    static const wyScript::Binding SPINE_FUNCTIONS[] = {
        wyScript::Bind<RigModelPlay<SpinePlayAnimation>>("play"),
        wyScript::Bind<RigModelPlayAnim<SpinePlayAnimation>>("play_anim"),
        wyScript::Bind<RigModelCancel<SpineCancelAnimation>>("cancel"),
        wyScript::Bind<Spine_GetGo>("get_go"),
        wyScript::Bind<Spine_SetIKTargetPosition>("set_ik_target_position"),
        wyScript::Bind<Spine_SetIKTarget>("set_ik_target"),
        wyScript::Bind<RigModelSetConstant<SetConstantSpineModel>>("set_constant"),
        wyScript::Bind<RigModelResetConstant<ResetConstantSpineModel>>("reset_constant"),
    };

    void ScriptSpineModelRegister(const ScriptLibContext& context)
    {
        wyScript::RegisterModule(context.m_LuaState, "spine", SPINE_FUNCTIONS);
    }
}
