// What the "spine" and "model" modules share: posting a message with an
// optional completion function as a callback word (the Lua state that holds
// the word travels as the message's user data), the play-properties table,
// and the bone lookup of get_go with its error texts.
#ifndef WY_GAMESYS_SCRIPT_RIG_MODEL_H
#define WY_GAMESYS_SCRIPT_RIG_MODEL_H

#include <gameobject/gameobject.h>
#include <script/script.h>
#include <wbx/wbx.h>

#include "gamesys/components/comp_rig_model.h"

namespace wyGameSystem
{
    // Resolves argument 1 and posts size bytes of payload as message d.
    // function_index (0: none) names a function that becomes a callback
    // word in the sender; a refused post gives the word back and raises.
    void PostRigModelMessage(lua_State* L, wyGameObject::Instance* instance, const wyWBX::Descriptor* d,
                             const void* payload, uint32 size, int function_index);

    template <typename T>
    void PostRigModelMessage(lua_State* L, wyGameObject::Instance* instance, const T& payload, int function_index = 0)
    {
        PostRigModelMessage(L, instance, T::m_WBXDescriptor, &payload, sizeof(payload), function_index);
    }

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
}

#endif
