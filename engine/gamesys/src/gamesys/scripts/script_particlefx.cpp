// The "particlefx" module: starts and stops particle effect components,
// overrides emitter render constants and reports every emitter state change
// of a play to a Lua function. What a callback needs (the function, the
// calling script instance, the receiver's id) stays in the component kind's
// table of callback records; the play message carries only the record's
// handle, never a code address.
#include <string.h>

#include <gamesys/gamesys_script.h>

#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>
#include <wylib/log.h>
#include <wylib/message.h>
#include <wylib/wyassert.h>

#include "gamesys/components/comp_particlefx.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/scripts/script_private.h"

namespace wyGameSystem
{
    // Words of a record: the two registry references.
    enum
    {
        WORD_CALLBACK = 0,
        WORD_SELF = 1,
    };

    static void OnRelease(const ParticleFXCallbackRecord* record)
    {
        lua_State* L = (lua_State*)record->m_Context;
        wyScript::Unref(L, LUA_REGISTRYINDEX, record->m_Words[WORD_CALLBACK]);
        wyScript::Unref(L, LUA_REGISTRYINDEX, record->m_Words[WORD_SELF]);
    }

    // Runs the play's function as (self, id, emitter, state). The release
    // after the last sleeping state is the table's, whether or not the
    // script instance still exists.
    static void OnState(const ParticleFXCallbackRecord* record, uint32 awake_emitters, uint64 emitter_id,
                        wyParticle::EmitterState state)
    {
        (void)awake_emitters;
        lua_State* L = (lua_State*)record->m_Context;
        if (record->m_Words[WORD_CALLBACK] == LUA_NOREF)
        {
            wyLogError("No callback set for particlefx.");
            return;
        }
        const int top = lua_gettop(L);
        // The instance current before, put back afterwards.
        wyScript::GetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, record->m_Words[WORD_CALLBACK]);
        lua_rawgeti(L, LUA_REGISTRYINDEX, record->m_Words[WORD_SELF]);
        lua_pushvalue(L, -1);
        wyScript::SetInstance(L);
        if (!wyScript::IsInstanceValid(L))
        {
            wyLogError("Could not run particlefx callback because the instance has been deleted.");
            lua_pop(L, 2);
        }
        else
        {
            wyScript::PushHash(L, record->m_ComponentId);
            wyScript::PushHash(L, emitter_id);
            lua_pushnumber(L, (lua_Number)state);
            wyScript::PCall(L, 4, 0);
        }
        wyScript::SetInstance(L);
        wyScript::CheckStackGrew(L, top, 0);
    }

    // Posts payload of schema T to the URL of argument 1 from the calling
    // script, with the calling game object as user data.
    template <typename T>
    static wyMessage::Result PostPayload(wyGameObject::Instance* instance, const wyMessage::URL& receiver,
                                         const wyMessage::URL& sender, const T& payload,
                                         wyMessage::MessageDestroyCallback destroy = 0)
    {
        const wyWBX::Descriptor* d = T::m_WBXDescriptor;
        return wyMessage::Post(&sender, &receiver, d->m_NameHash, (uintptr)instance, (uintptr)d, &payload,
                               sizeof(payload), destroy);
    }

    static int ParticleFX_Play(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        const int args = lua_gettop(L);
        if (args == 0)
            return luaL_error(L, "particlefx.play expects atleast URL as parameter");
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyScript::ResolveURL(L, 1, &receiver, &sender);
        wyGameSystemWBX::PlayParticleFX msg;
        memset(&msg, 0, sizeof(msg));
        if (args >= 2 && !lua_isnil(L, 2))
        {
            luaL_checktype(L, 2, LUA_TFUNCTION);
            if (GetParticleFXCallbackCount() == MAX_PARTICLEFX_CALLBACKS)
                return luaL_error(L, "particlefx.play: too many plays with a callback (%d) are waiting or running",
                                  (int)MAX_PARTICLEFX_CALLBACKS);
            ParticleFXCallbackRecord record;
            memset(&record, 0, sizeof(record));
            record.m_OnState = OnState;
            record.m_OnRelease = OnRelease;
            // The main state: a coroutine that played may be gone when the calls come.
            record.m_Context = wyScript::GetMainThread(L);
            record.m_ComponentId = receiver.m_Fragment != 0 ? receiver.m_Fragment : receiver.m_Path;
            lua_pushvalue(L, 2);
            record.m_Words[WORD_CALLBACK] = wyScript::Ref(L, LUA_REGISTRYINDEX);
            wyScript::GetInstance(L);
            record.m_Words[WORD_SELF] = wyScript::Ref(L, LUA_REGISTRYINDEX);
            msg.m_CallbackHandle = NewParticleFXCallback(record);
            WY_ASSERT(msg.m_CallbackHandle != 0); // a free slot was checked for above
        }
        wyMessage::Result r = PostPayload(instance, receiver, sender, msg,
                                          msg.m_CallbackHandle ? ParticleFXPlayMessageDestroy : 0);
        // A refused post runs no destroy callback: the record goes back here.
        if (r != wyMessage::RESULT_OK)
            ReleaseParticleFXCallback(msg.m_CallbackHandle);
        return 0;
    }

    static int ParticleFX_Stop(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        if (lua_gettop(L) != 1)
            return luaL_error(L, "particlefx.stop only takes a URL as parameter");
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyScript::ResolveURL(L, 1, &receiver, &sender);
        wyGameSystemWBX::StopParticleFX msg;
        memset(&msg, 0, sizeof(msg));
        PostPayload(instance, receiver, sender, msg);
        return 0;
    }

    static int ParticleFX_SetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::SetConstantParticleFX msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_EmitterId = wyScript::CheckHashOrString(L, 2);
        msg.m_NameHash = wyScript::CheckHashOrString(L, 3);
        const Vectormath::Aos::Vector4* value = wyScript::CheckVector4(L, 4);
        msg.m_Value.m_X = value->getX();
        msg.m_Value.m_Y = value->getY();
        msg.m_Value.m_Z = value->getZ();
        msg.m_Value.m_W = value->getW();
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyScript::ResolveURL(L, 1, &receiver, &sender);
        PostPayload(instance, receiver, sender, msg);
        return 0;
    }

    static int ParticleFX_ResetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::ResetConstantParticleFX msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_EmitterId = wyScript::CheckHashOrString(L, 2);
        msg.m_NameHash = wyScript::CheckHashOrString(L, 3);
        wyMessage::URL receiver;
        wyMessage::URL sender;
        wyScript::ResolveURL(L, 1, &receiver, &sender);
        PostPayload(instance, receiver, sender, msg);
        return 0;
    }

    static const wyScript::Binding PARTICLEFX_FUNCTIONS[] = {
        wyScript::Bind<ParticleFX_Play>("play"),
        wyScript::Bind<ParticleFX_Stop>("stop"),
        wyScript::Bind<ParticleFX_SetConstant>("set_constant"),
        wyScript::Bind<ParticleFX_ResetConstant>("reset_constant"),
    };

    void ScriptParticleFXRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        wyScript::OpenModule(L, "particlefx", PARTICLEFX_FUNCTIONS);
        static const struct
        {
            const char* m_Name;
            wyParticle::EmitterState m_State;
        } STATES[] = {
            {"EMITTER_STATE_SLEEPING", wyParticle::EMITTER_STATE_SLEEPING},
            {"EMITTER_STATE_PRESPAWN", wyParticle::EMITTER_STATE_PRESPAWN},
            {"EMITTER_STATE_SPAWNING", wyParticle::EMITTER_STATE_SPAWNING},
            {"EMITTER_STATE_POSTSPAWN", wyParticle::EMITTER_STATE_POSTSPAWN},
        };
        for (const auto& s : STATES)
        {
            lua_pushnumber(L, (lua_Number)s.m_State);
            lua_setfield(L, -2, s.m_Name);
        }
        lua_pop(L, 1);
    }
}
