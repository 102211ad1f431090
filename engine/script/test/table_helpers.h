// Test helpers for serialised tables: Lua functions serialize(t [, size])
// and deserialize(bytes), and a native reader over an exact-size heap copy so
// that the address sanitizer sees any read past the bytes given.
#ifndef SCRIPT_TEST_TABLE_HELPERS_H
#define SCRIPT_TEST_TABLE_HELPERS_H

#include <stdlib.h>
#include <string.h>
#include <string>

#include <script/script.h>

namespace tabletest
{
    // Large enough for every size a test asks for.
    alignas(16) static char g_WriteBuffer[1024 * 1024];

    // serialize(t [, size]): the bytes CheckTable writes for t into size
    // bytes (default 2048).
    inline int Serialize(lua_State* L)
    {
        uint32 size = (uint32)luaL_optinteger(L, 2, 2048);
        luaL_argcheck(L, size <= sizeof(g_WriteBuffer), 2, "too large");
        uint32 n = wyScript::CheckTable(L, g_WriteBuffer, size, 1);
        lua_pushlstring(L, g_WriteBuffer, n);
        return 1;
    }

    // deserialize(bytes): the table PushTable reads from bytes.
    inline int Deserialize(lua_State* L)
    {
        size_t size;
        const char* bytes = luaL_checklstring(L, 1, &size);
        // A userdata keeps the aligned copy alive through an error.
        char* copy = (char*)lua_newuserdata(L, size + 16);
        char* aligned = (char*)(((uintptr_t)copy + 15) & ~(uintptr_t)15);
        memcpy(aligned, bytes, size);
        wyScript::PushTable(L, aligned, (uint32)size);
        return 1;
    }

    inline void Register(lua_State* L)
    {
        lua_register(L, "serialize", Serialize);
        lua_register(L, "deserialize", Deserialize);
    }

    struct ReadCall
    {
        const char* m_Buffer;
        uint32 m_Size;
    };

    inline int ReadCallFunction(lua_State* L)
    {
        ReadCall* call = (ReadCall*)lua_touserdata(L, 1);
        wyScript::PushTable(L, call->m_Buffer, call->m_Size);
        lua_setglobal(L, "read_result");
        return 0;
    }

    // Reads bytes natively; "" on success (the table in the global
    // "read_result"), else the error message.
    inline std::string Read(lua_State* L, const std::string& bytes)
    {
        char* copy = (char*)malloc(bytes.size() ? bytes.size() : 1);
        memcpy(copy, bytes.data(), bytes.size());
        ReadCall call = {copy, (uint32)bytes.size()};
        int status = lua_cpcall(L, ReadCallFunction, &call);
        std::string error;
        if (status != 0)
        {
            const char* message = lua_tostring(L, -1);
            error = message ? message : "(no message)";
            if (error.empty())
                error = "(empty message)";
            lua_pop(L, 1);
        }
        free(copy);
        return error;
    }
}

#endif
