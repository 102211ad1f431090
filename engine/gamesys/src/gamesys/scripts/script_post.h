// What the modules that post component messages share: resolving the
// address argument and posting a schema's payload, with an optional
// completion function turned into a callback word, and reading a
// set_constant call's name and value.
#ifndef WY_GAMESYS_SCRIPT_POST_H
#define WY_GAMESYS_SCRIPT_POST_H

#include <lua.hpp>

#include <gameobject/gameobject.h>
#include <wbx/math.wbx.h>
#include <wbx/wbx.h>
#include <wylib/shared_types.h>

namespace wyGameSystem
{
    // Resolves argument 1 against the calling instance and posts size bytes
    // of payload as message d. function_index (0: none) names a function
    // that becomes a callback word in the sender (the Lua state that holds
    // it travels as the user data). A receiver that is gone stays silent; a
    // refused post gives the word back and raises.
    void PostComponentMessage(lua_State* L, wyGameObject::Instance* instance, const wyWBX::Descriptor* d,
                              const void* payload, uint32 size, int function_index);

    template <typename T>
    void PostComponentMessage(lua_State* L, wyGameObject::Instance* instance, const T& payload,
                              int function_index = 0)
    {
        PostComponentMessage(L, instance, T::m_WBXDescriptor, &payload, sizeof(payload), function_index);
    }

    // A set_constant call's name (argument 2) and value (argument 3).
    void CheckConstantArguments(lua_State* L, uint64* name_hash, wyMath::Vector4* value);
}

#endif
