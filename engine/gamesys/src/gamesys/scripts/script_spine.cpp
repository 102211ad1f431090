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
#include "gamesys/spine.wbx.h"

namespace wyGameSystem
{
    using namespace wyGameSystemWBX;

    // Resolves argument 1 and posts payload of schema T. With a callback
    // word in the sender (function_index names the function), the message's
    // user data is the Lua state holding the word.
    template <typename T>
    static void PostToSpine(lua_State* L, wyGameObject::Instance* instance, const T& payload, int function_index = 0)
    {
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyScript::ResolveURL(L, 1, &receiver, &sender);
        uintptr user_data = (uintptr)instance;
        lua_State* main = wyScript::GetMainThread(L);
        if (function_index)
        {
            lua_pushvalue(L, function_index);
            sender.m_Function = wyScript::NewCallbackWord(L);
            user_data = (uintptr)main;
        }
        const wyWBX::Descriptor* d = T::m_WBXDescriptor;
        wyMessage::Result r =
            wyMessage::Post(&sender, &receiver, d->m_NameHash, user_data, (uintptr)d, &payload, sizeof(payload), 0);
        if (r != wyMessage::RESULT_OK && sender.m_Function)
        {
            // Nobody will carry the word back.
            if (wyScript::TakeCallbackWord(L, sender.m_Function))
                lua_pop(L, 1);
        }
        if (r == wyMessage::RESULT_SOCKET_FULL || r == wyMessage::RESULT_OUT_OF_MEMORY)
            luaL_error(L, "Could not send message '%s': the receiver's socket refused it (%s).", d->m_Name,
                       r == wyMessage::RESULT_SOCKET_FULL ? "full" : "out of memory");
    }

    static int CallbackIndex(lua_State* L, int index)
    {
        return lua_gettop(L) >= index && lua_type(L, index) == LUA_TFUNCTION ? index : 0;
    }

    static int Spine_Play(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        SpinePlayAnimation msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_AnimationId = wyScript::CheckHashOrString(L, 2);
        msg.m_Playback = (uint32)luaL_checkinteger(L, 3);
        msg.m_BlendDuration = (float)luaL_checknumber(L, 4);
        msg.m_Offset = 0.0f;
        msg.m_PlaybackRate = 1.0f;
        PostToSpine(L, instance, msg, CallbackIndex(L, 5));
        return 0;
    }

    // The number in field name of the table at index, or fallback when nil.
    static float Field(lua_State* L, int index, const char* name, float fallback)
    {
        lua_getfield(L, index, name);
        float value = lua_isnil(L, -1) ? fallback : (float)luaL_checknumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    static int Spine_PlayAnim(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        SpinePlayAnimation msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_AnimationId = wyScript::CheckHashOrString(L, 2);
        msg.m_Playback = (uint32)luaL_checkinteger(L, 3);
        msg.m_BlendDuration = 0.0f;
        msg.m_Offset = 0.0f;
        msg.m_PlaybackRate = 1.0f;
        if (lua_gettop(L) >= 4)
        {
            luaL_checktype(L, 4, LUA_TTABLE);
            msg.m_BlendDuration = Field(L, 4, "blend_duration", 0.0f);
            msg.m_Offset = Field(L, 4, "offset", 0.0f);
            msg.m_PlaybackRate = Field(L, 4, "playback_rate", 1.0f);
        }
        PostToSpine(L, instance, msg, CallbackIndex(L, 5));
        return 0;
    }

    static int Spine_Cancel(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        SpineCancelAnimation msg;
        memset(&msg, 0, sizeof(msg));
        PostToSpine(L, instance, msg);
        return 0;
    }

    static int Spine_SetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        SetConstantSpineModel msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_NameHash = wyScript::CheckHashOrString(L, 2);
        const Vectormath::Aos::Vector4* value = wyScript::CheckVector4(L, 3);
        msg.m_Value.m_X = value->getX();
        msg.m_Value.m_Y = value->getY();
        msg.m_Value.m_Z = value->getZ();
        msg.m_Value.m_W = value->getW();
        PostToSpine(L, instance, msg);
        return 0;
    }

    static int Spine_ResetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        ResetConstantSpineModel msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_NameHash = wyScript::CheckHashOrString(L, 2);
        PostToSpine(L, instance, msg);
        return 0;
    }

    // The spine model component argument 1 names; raises when there is none.
    static RigModelComponent* CheckComponent(lua_State* L, wyGameObject::Instance* instance)
    {
        uintptr_t user_data = 0;
        wyMessage::URL url;
        void* world = 0;
        wyGameObject::GetComponentUserDataFromLua(L, 1, wyGameObject::GetCollection(instance), "spinemodelc",
                                                  &user_data, &url, &world);
        return GetRigModelComponent((RigModelWorld*)world, user_data);
    }

    // Argument index as Lua's tostring shows it, left on the stack.
    static const char* ArgText(lua_State* L, int index)
    {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, index);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        return text ? text : "?";
    }

    static int Spine_GetGo(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        RigModelComponent* c = CheckComponent(L, instance);
        const uint64 bone_id = wyScript::CheckHashOrString(L, 2);
        // The skeleton the bones were made from.
        const wyRigWBX::Skeleton* skeleton = c->m_User ? GetUserSkeleton(c->m_User) : 0;
        uint32 index = 0xffffffff;
        for (uint32 i = 0; skeleton && i < skeleton->m_Bones.m_ArrayCount && index == 0xffffffff; ++i)
            if (skeleton->m_Bones.m_Data[i].m_Id == bone_id)
                index = i;
        if (index == 0xffffffff)
            return luaL_error(L, "the bone '%s' could not be found", ArgText(L, 2));
        const uint64 id = RigModelGetBoneId(c, index);
        if (index >= c->m_NodeInstances.Size() || (id == 0 && c->m_NodeIds[index] != 0))
            return luaL_error(L, "no game object found for the bone '%s'", ArgText(L, 2));
        if (id == 0)
            return luaL_error(L, "game object contains no identifier for the bone '%s'", ArgText(L, 2));
        wyScript::PushHash(L, id);
        return 1;
    }

    static int Spine_SetIKTargetPosition(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        RigModelComponent* c = CheckComponent(L, instance);
        const uint64 ik_id = wyScript::CheckHashOrString(L, 2);
        const Vectormath::Aos::Vector3 position = *wyScript::CheckVector3(L, 3);
        if (!CompSpineModelSetIKTargetPosition(c, ik_id, 1.0f, Vectormath::Aos::Point3(position)))
            return luaL_error(L, "the IK constraint target '%s' could not be found", ArgText(L, 2));
        return 0;
    }

    static int Spine_SetIKTarget(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        RigModelComponent* c = CheckComponent(L, instance);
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
            return luaL_error(L, "the IK constraint target '%s' could not be found", ArgText(L, 2));
        return 0;
    }

    static const wyScript::Binding SPINE_FUNCTIONS[] = {
        wyScript::Bind<Spine_Play>("play"),
        wyScript::Bind<Spine_PlayAnim>("play_anim"),
        wyScript::Bind<Spine_Cancel>("cancel"),
        wyScript::Bind<Spine_GetGo>("get_go"),
        wyScript::Bind<Spine_SetIKTargetPosition>("set_ik_target_position"),
        wyScript::Bind<Spine_SetIKTarget>("set_ik_target"),
        wyScript::Bind<Spine_SetConstant>("set_constant"),
        wyScript::Bind<Spine_ResetConstant>("reset_constant"),
    };

    void ScriptSpineModelRegister(const ScriptLibContext& context)
    {
        wyScript::RegisterModule(context.m_LuaState, "spine", SPINE_FUNCTIONS);
    }
}
