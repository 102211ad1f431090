// What the "spine" and "model" modules share: the play-properties table,
// the bone lookup of get_go with its error texts, and the functions that
// are the same in both but for the kind's message types.
#ifndef WY_GAMESYS_SCRIPT_RIG_MODEL_H
#define WY_GAMESYS_SCRIPT_RIG_MODEL_H

#include <string.h>

#include <gameobject/gameobject.h>
#include <gamesys/gamesys_script.h>
#include <script/script.h>
#include <wbx/math.wbx.h>
#include <wbx/wbx.h>

#include "gamesys/components/comp_rig_model.h"
#include "gamesys/scripts/script_post.h"

namespace wyGameSystem
{
    // index when the argument there is a function, else 0.
    int RigModelCallbackIndex(lua_State* L, int index);

    // The play properties of a play_anim call: with a fourth argument it
    // must be a table, its fields used when not nil.
    void RigModelPlayProperties(lua_State* L, float* blend_duration, float* offset, float* playback_rate);

    // The component of kind extension argument 1 names; raises when none.
    RigModelComponent* CheckRigModel(lua_State* L, wyGameObject::Instance* instance, const char* extension);

    // get_go: pushes the identifier of the object of the bone argument 2
    // names, or raises with the modules' texts. One result.
    int PushRigModelBone(lua_State* L, RigModelComponent* c);

    // Argument index as Lua's tostring shows it (left on the stack).
    const char* RigModelArgText(lua_State* L, int index);

    // get_go of the kind of extension.
    int RigModelGetGo(lua_State* L, const char* extension);

    // The module functions over the kind's messages, bound as
    // Bind<RigModelPlay<PlayMessage>>("play") and so on.

    // play(url, animation, playback, blend_duration [, complete_function])
    template <typename PlayMessage>
    int RigModelPlay(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        PlayMessage msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_AnimationId = wyScript::CheckHashOrString(L, 2);
        msg.m_Playback = (uint32)luaL_checkinteger(L, 3);
        msg.m_BlendDuration = (float)luaL_checknumber(L, 4);
        msg.m_PlaybackRate = 1.0f;
        PostComponentMessage(L, instance, msg, RigModelCallbackIndex(L, 5));
        return 0;
    }

    // play_anim(url, animation, playback [, properties [, complete_function]])
    template <typename PlayMessage>
    int RigModelPlayAnim(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        PlayMessage msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_AnimationId = wyScript::CheckHashOrString(L, 2);
        msg.m_Playback = (uint32)luaL_checkinteger(L, 3);
        RigModelPlayProperties(L, &msg.m_BlendDuration, &msg.m_Offset, &msg.m_PlaybackRate);
        PostComponentMessage(L, instance, msg, RigModelCallbackIndex(L, 5));
        return 0;
    }

    // cancel(url)
    template <typename CancelMessage>
    int RigModelCancel(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        CancelMessage msg;
        memset(&msg, 0, sizeof(msg));
        PostComponentMessage(L, instance, msg);
        return 0;
    }

    // set_constant(url, name, value)
    template <typename SetMessage>
    int RigModelSetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        SetMessage msg;
        memset(&msg, 0, sizeof(msg));
        CheckConstantArguments(L, &msg.m_NameHash, &msg.m_Value);
        PostComponentMessage(L, instance, msg);
        return 0;
    }

    // reset_constant(url, name)
    template <typename ResetMessage>
    int RigModelResetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        ResetMessage msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_NameHash = wyScript::CheckHashOrString(L, 2);
        PostComponentMessage(L, instance, msg);
        return 0;
    }
}

#endif
