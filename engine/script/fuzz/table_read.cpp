// Fuzz target: the serialised-table reader over any bytes. Whatever it
// accepts must serialise again and read back; whatever it refuses must end
// in a Lua error, never in a read past the bytes given (the input is copied
// to a block of exactly its size) or a stack overflow.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <script/script.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

namespace
{
    const uint32 WRITE_SIZE = 1 << 20;
    alignas(16) char g_Written[WRITE_SIZE];

    // Interned hashes live as long as their context: start a fresh one now
    // and then so that memory stays bounded.
    const int INPUTS_PER_CONTEXT = 256;
    wyScript::Context* g_Context = 0;
    int g_Inputs = 0;

    struct Input
    {
        const char* m_Data;
        uint32 m_Size;
        uint32 m_Written;
    };

    int Read(lua_State* L)
    {
        Input* input = (Input*)lua_touserdata(L, 1);
        wyScript::PushTable(L, input->m_Data, input->m_Size);
        return 0;
    }

    // The last context is closed at exit, before the message sockets go (its
    // HTTP request service owns some): registered after the first
    // Initialize, it runs first.
    void DeleteScriptContext()
    {
        if (!g_Context)
            return;
        wyScript::Finalize(g_Context);
        wyScript::DeleteContext(g_Context);
        g_Context = 0;
    }

    int ReadWriteRead(lua_State* L)
    {
        Input* input = (Input*)lua_touserdata(L, 1);
        wyScript::PushTable(L, input->m_Data, input->m_Size);
        input->m_Written = wyScript::CheckTable(L, g_Written, WRITE_SIZE, -1);
        wyScript::PushTable(L, g_Written, input->m_Written);
        return 0;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refusals are expected; keep the output quiet.
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    if (!g_Context || g_Inputs++ == INPUTS_PER_CONTEXT)
    {
        bool first = !g_Context;
        if (g_Context)
        {
            wyScript::Finalize(g_Context);
            wyScript::DeleteContext(g_Context);
        }
        g_Context = wyScript::NewContext(0, 0);
        wyScript::Initialize(g_Context);
        if (first)
            atexit(DeleteScriptContext);
        g_Inputs = 0;
    }
    lua_State* L = wyScript::GetLuaState(g_Context);

    char* copy = (char*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    Input input = {copy, (uint32)size, 0};
    if (lua_cpcall(L, Read, &input) == 0)
    {
        // Accepted: writing it back and reading that must both succeed.
        int status = lua_cpcall(L, ReadWriteRead, &input);
        if (status != 0)
        {
            const char* message = lua_tostring(L, -1);
            wyLogInternal(WY_LOG_SEVERITY_FATAL, "FUZZ", "accepted table did not round-trip: %s", message ? message : "");
            WY_ASSERT(status == 0);
        }
    }
    else
    {
        lua_pop(L, 1);
    }
    free(copy);
    WY_ASSERT(lua_gettop(L) == 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
