// Fuzz target: decoded WBX messages pushed to Lua tables and converted back
// to blocks. The first byte picks the message type, the rest is the encoded
// message. A decoded message must convert to a table and back (or raise a
// Lua error for a block that does not fit), and after one round trip the
// conversion must be stable: the block made from the pushed-back table
// equals the block it came from.
#include <stdint.h>
#include <string.h>

#include <script/script.h>
#include <script_test/wbx.wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

namespace
{
    const uint32 BLOCK_SIZE = 4096;
    alignas(16) char g_First[BLOCK_SIZE];
    alignas(16) char g_Second[BLOCK_SIZE];

    struct RoundTrip
    {
        const wyWBX::Descriptor* m_Descriptor;
        const void* m_Message;
        uint32 m_FirstUsed;
        uint32 m_SecondUsed;
    };

    // table -> block -> table -> block, inside a protected call.
    int Run(lua_State* L)
    {
        RoundTrip* r = (RoundTrip*)lua_touserdata(L, 1);
        wyScript::PushWBX(L, r->m_Descriptor, (const char*)r->m_Message, false);
        r->m_FirstUsed = wyScript::CheckWBX(L, r->m_Descriptor, g_First, BLOCK_SIZE, -1);
        wyScript::PushWBX(L, r->m_Descriptor, g_First, true);
        r->m_SecondUsed = wyScript::CheckWBX(L, r->m_Descriptor, g_Second, BLOCK_SIZE, -1);
        return 0;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Conversion errors are expected; keep the output quiet.
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const wyWBX::Descriptor* descriptors[] = {
        wyScriptTest::Defaults::m_WBXDescriptor,
        wyScriptTest::Item::m_WBXDescriptor,
        wyScriptTest::Tree::m_WBXDescriptor,
        wyScriptTest::Everything::m_WBXDescriptor,
    };
    const wyWBX::Descriptor* descriptor = descriptors[data[0] % WY_ARRAY_SIZE(descriptors)];
    void* message = 0;
    if (wyWBX::LoadMessage(data + 1, (uint32)(size - 1), descriptor, &message) != wyWBX::RESULT_OK)
        return 0;

    // A fresh context per input: interned hashes are never collected.
    wyScript::Context* context = wyScript::NewContext(0, 0);
    wyScript::Initialize(context);
    lua_State* L = wyScript::GetLuaState(context);

    RoundTrip r = {descriptor, message, 0, 0};
    lua_pushcfunction(L, Run);
    lua_pushlightuserdata(L, &r);
    if (lua_pcall(L, 1, 0, 0) == 0)
    {
        WY_ASSERT(r.m_FirstUsed == r.m_SecondUsed);
        WY_ASSERT(memcmp(g_First, g_Second, r.m_FirstUsed) == 0);
    }
    else
    {
        lua_pop(L, 1);
    }

    wyScript::Finalize(context);
    wyScript::DeleteContext(context);
    wyWBX::FreeMessage(message);
    return 0;
}
