// The "model" module: playback and constant functions post the model
// component's messages (carried out at the collection's next dispatch);
// get_go finds a bone's game object at once. A completion function becomes
// a callback word in the sender URL, as in the spine module.
#include <string.h>

#include <gameobject/gameobject.h>
#include <gamesys/gamesys_script.h>
#include <script/script.h>
#include <script/script_binding.h>

#include "gamesys/model.wbx.h"
#include "gamesys/scripts/script_private.h"
#include "gamesys/scripts/script_rig_model.h"
#include "gamesys/sprite.wbx.h"

namespace wyGameSystem
{
    using namespace wyModelWBX;

    static int Model_GetGo(lua_State* L) { return RigModelGetGo(L, "modelc"); }

    static const wyScript::Binding MODEL_FUNCTIONS[] = {
        wyScript::Bind<RigModelPlay<ModelPlayAnimation>>("play"),
        wyScript::Bind<RigModelPlayAnim<ModelPlayAnimation>>("play_anim"),
        wyScript::Bind<RigModelCancel<ModelCancelAnimation>>("cancel"),
        wyScript::Bind<Model_GetGo>("get_go"),
        wyScript::Bind<RigModelSetConstant<wyGameSystemWBX::SetConstant>>("set_constant"),
        wyScript::Bind<RigModelResetConstant<wyGameSystemWBX::ResetConstant>>("reset_constant"),
    };

    void ScriptModelRegister(const ScriptLibContext& context)
    {
        wyScript::RegisterModule(context.m_LuaState, "model", MODEL_FUNCTIONS);
    }
}
