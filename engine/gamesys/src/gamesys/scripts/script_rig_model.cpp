/*
 * Argument handling and bone lookup for Lua modules that drive rig model components. RigModelGetGo
 * chains the steps of a lookup: calling instance, component named by argument 1, then the bone
 * named by argument 2. Argument positions are fixed in these helpers, so a function using them
 * must keep the same order.
 */
#include "gamesys/scripts/script_rig_model.h"

#include <gameobject/gameobject_script.h>
#include <script/script_vmath.h>
#include <wylib/message.h>

namespace wyGameSystem
{
    int RigModelCallbackIndex(lua_State* L, int index)
    {
        return lua_gettop(L) >= index && lua_type(L, index) == LUA_TFUNCTION ? index : 0;
    }

    // Reads one field of the table at argument 4. Nil gives the fallback, while a value that is
    // not convertible to a number raises.
    static float Field(lua_State* L, const char* name, float fallback)
    {
        lua_getfield(L, 4, name);
        float value = lua_isnil(L, -1) ? fallback : (float)luaL_checknumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    void RigModelPlayProperties(lua_State* L, float* blend_duration, float* offset, float* playback_rate)
    {
        *blend_duration = 0.0f;
        *offset = 0.0f;
        *playback_rate = 1.0f;
        // The defaults are already written, so a call with three arguments plays without blending,
        // from offset 0 at rate 1. An explicit nil as fourth argument raises below.
        if (lua_gettop(L) < 4)
            return;
        luaL_checktype(L, 4, LUA_TTABLE);
        *blend_duration = Field(L, "blend_duration", 0.0f);
        *offset = Field(L, "offset", 0.0f);
        *playback_rate = Field(L, "playback_rate", 1.0f);
    }

    RigModelComponent* CheckRigModel(lua_State* L, wyGameObject::Instance* instance, const char* extension)
    {
        uintptr_t user_data = 0;
        wyMessage::URL url;
        void* world = 0;
        wyGameObject::GetComponentUserDataFromLua(L, 1, wyGameObject::GetCollection(instance), extension, &user_data,
                                                  &url, &world);
        return GetRigModelComponent((RigModelWorld*)world, user_data);
    }

    const char* RigModelArgText(lua_State* L, int index)
    {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, index);
        lua_call(L, 1, 1);
        // The string stays on the stack so that Lua does not collect it while the caller formats
        // its error.
        const char* text = lua_tostring(L, -1);
        return text ? text : "?";
    }

    int PushRigModelBone(lua_State* L, RigModelComponent* c)
    {
        const uint64 bone_id = wyScript::CheckHashOrString(L, 2);
        // The skeleton the bone objects were made from.
        const wyRigWBX::Skeleton* skeleton = c->m_User ? GetUserSkeleton(c->m_User) : 0;
        // Marks "not found"; it also ends the search at the first match, and remains when there is
        // no skeleton.
        uint32 index = 0xffffffff;
        for (uint32 i = 0; skeleton && i < skeleton->m_Bones.m_ArrayCount && index == 0xffffffff; ++i)
            if (skeleton->m_Bones.m_Data[i].m_Id == bone_id)
                index = i;
        if (index == 0xffffffff)
            return luaL_error(L, "the bone '%s' could not be found", RigModelArgText(L, 2));
        const uint64 id = RigModelGetBoneId(c, index);
        // The size test comes first and guards the m_NodeIds access. A zero id with a nonzero node
        // id means the object is gone; if both are zero, the object has no identifier, which the
        // next check reports.
        if (index >= c->m_NodeInstances.Size() || (id == 0 && c->m_NodeIds[index] != 0))
            return luaL_error(L, "no game object found for the bone '%s'", RigModelArgText(L, 2));
        if (id == 0)
            return luaL_error(L, "game object contains no identifier for the bone '%s'", RigModelArgText(L, 2));
        wyScript::PushHash(L, id);
        return 1;
    }

    int RigModelGetGo(lua_State* L, const char* extension)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        return PushRigModelBone(L, CheckRigModel(L, instance, extension));
    }
}
