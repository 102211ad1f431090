// The "sound" module: group gains, level meters and the group list of the
// sound system, and the platform's music and phone call queries. A group is
// named by a string or a hash.
#include <stdio.h>

#include <script/script.h>
#include <script/script_binding.h>
#include <sound/sound.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gamesys/scripts/script_private.h"

namespace wyGameSystem
{
    // Returns the 64-bit hash of a group given by name or by hash. A number is refused, because
    // lua_type reports it as a number even though Lua could convert it to a string.
    static uint64 CheckGroup(lua_State* L, int index)
    {
        if (lua_type(L, index) == LUA_TSTRING)
            return wyHashString64(lua_tostring(L, index));
        if (wyScript::IsHash(L, index))
            return wyScript::CheckHash(L, index);
        // luaL_argerror does not return, so the 0 below is never handed to a caller.
        luaL_argerror(L, index, "hash or string expected");
        return 0;
    }

    static int Sound_IsMusicPlaying(lua_State* L)
    {
        lua_pushboolean(L, wySound::IsMusicPlaying());
        return 1;
    }

    // get_rms and get_peak: the group's two levels over the window in
    // seconds, both 0 on failure (the caller logs it).
    static wySound::Result PushLevels(lua_State* L, wySound::Result (*get)(uint64, float, float*, float*))
    {
        const uint64 group = CheckGroup(L, 1);
        const float window = (float)luaL_checknumber(L, 2);
        float left = 0.0f, right = 0.0f;
        wySound::Result r = get(group, window, &left, &right);
        // The getter may have written a level before it failed, so both are cleared again.
        if (r != wySound::RESULT_OK)
            left = right = 0.0f;
        // Push order is result order: the script receives left first, then right.
        lua_pushnumber(L, left);
        lua_pushnumber(L, right);
        return r;
    }

    static int Sound_GetRMS(lua_State* L)
    {
        wySound::Result r = PushLevels(L, wySound::GetGroupRMS);
        if (r != wySound::RESULT_OK)
            wyLogWarning("Failed to get RMS (%d)", (int)r);
        // Both numbers were pushed even on failure, so the script gets two results and the failure
        // shows up in the log alone.
        return 2;
    }

    static int Sound_GetPeak(lua_State* L)
    {
        wySound::Result r = PushLevels(L, wySound::GetGroupPeak);
        if (r != wySound::RESULT_OK)
            wyLogWarning("Failed to get peak (%d)", (int)r);
        return 2;
    }

    static int Sound_SetGroupGain(lua_State* L)
    {
        const uint64 group = CheckGroup(L, 1);
        // The gain is passed on as given; no range is checked here.
        const float gain = (float)luaL_checknumber(L, 2);
        wySound::Result r = wySound::SetGroupGain(group, gain);
        if (r != wySound::RESULT_OK)
            wyLogWarning("Failed to set group gain (%d)", (int)r);
        return 0;
    }

    static int Sound_GetGroupGain(lua_State* L)
    {
        const uint64 group = CheckGroup(L, 1);
        float gain = 0.0f;
        wySound::Result r = wySound::GetGroupGain(group, &gain);
        if (r != wySound::RESULT_OK)
        {
            wyLogWarning("Failed to get group gain (%d)", (int)r);
            // Discards whatever the failed call may have stored, so the script reads 0.
            gain = 0.0f;
        }
        lua_pushnumber(L, gain);
        return 1;
    }

    // Builds a list of group hashes, not names; a script can pass an entry to get_group_name for
    // readable text.
    static int Sound_GetGroups(lua_State* L)
    {
        const uint32 count = wySound::GetGroupCount();
        lua_createtable(L, (int)count, 0);
        for (uint32 i = 0; i < count; ++i)
        {
            uint64 hash = 0;
            if (wySound::GetGroupHash(i, &hash) != wySound::RESULT_OK)
                continue;
            wyScript::PushHash(L, hash);
            // Lua lists start at 1, so group 0 goes to slot 1. A group skipped above leaves its
            // own slot nil and does not move the later ones.
            lua_rawseti(L, -2, (int)i + 1);
        }
        return 1;
    }

    static int Sound_GetGroupName(lua_State* L)
    {
        const uint64 group = CheckGroup(L, 1);
        // The reverse lookup gives null for a hash whose text is not known. The script then gets a
        // made-up name with the hash in decimal, such as "unknown_42" for 42, so the result is a
        // string either way.
        const char* name = wyHashReverse64(group, 0);
        if (name)
        {
            lua_pushstring(L, name);
            return 1;
        }
        // Large enough for the longest case: 8 characters of prefix, up to 20 digits for a 64-bit
        // value and the terminator make 29.
        char text[32];
        snprintf(text, sizeof(text), "unknown_%llu", (unsigned long long)group);
        // lua_pushstring copies the text, so the local buffer may go out of scope.
        lua_pushstring(L, text);
        return 1;
    }

    static int Sound_IsPhoneCallActive(lua_State* L)
    {
        lua_pushboolean(L, wySound::IsPhoneCallActive());
        return 1;
    }

    // The strings are the names scripts call, so changing one breaks existing scripts.
    static const wyScript::Binding SOUND_FUNCTIONS[] = {
        wyScript::Bind<Sound_IsMusicPlaying>("is_music_playing"),
        wyScript::Bind<Sound_GetRMS>("get_rms"),
        wyScript::Bind<Sound_GetPeak>("get_peak"),
        wyScript::Bind<Sound_SetGroupGain>("set_group_gain"),
        wyScript::Bind<Sound_GetGroupGain>("get_group_gain"),
        wyScript::Bind<Sound_GetGroups>("get_groups"),
        wyScript::Bind<Sound_GetGroupName>("get_group_name"),
        wyScript::Bind<Sound_IsPhoneCallActive>("is_phone_call_active"),
    };

    void ScriptSoundRegister(const ScriptLibContext& context)
    {
        wyScript::RegisterModule(context.m_LuaState, "sound", SOUND_FUNCTIONS);
    }
}
