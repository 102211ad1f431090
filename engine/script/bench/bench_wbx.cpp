// Costs of the per-message script paths: a typed message table converted to
// its block and pushed back, and a relative URL text resolved against the
// running instance.
#include <string.h>

#include <benchmark/benchmark.h>
#include <script/script.h>
#include <script_test/wbx.wbx.h>
#include <wylib/hash.h>

namespace
{
    struct Script
    {
        explicit Script(const char* chunk)
        {
            m_Context = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Context);
            L = wyScript::GetLuaState(m_Context);
            luaL_loadbuffer(L, chunk, strlen(chunk), "=bench");
            lua_call(L, 0, 0);
        }
        ~Script()
        {
            wyScript::Finalize(m_Context);
            wyScript::DeleteContext(m_Context);
        }
        wyScript::Context* m_Context;
        lua_State* L;
    };

    alignas(16) char g_Block[2048];
}

// A message of a few fields with a text and a short repeated field, as
// msg.post and on_message convert it.
static void BM_TableToBlockAndBack(benchmark::State& state)
{
    Script script("message = {name = 'enemy_spawned', count = 3, tags = {'boss', 'level_2'}}");
    lua_State* L = script.L;
    const wyWBX::Descriptor* descriptor = wyScriptTest::Item::m_WBXDescriptor;
    for (auto _ : state)
    {
        lua_getglobal(L, "message");
        uint32 used = wyScript::CheckWBX(L, descriptor, g_Block, sizeof(g_Block), -1);
        benchmark::DoNotOptimize(used);
        wyScript::PushWBX(L, descriptor, g_Block, true);
        lua_pop(L, 2);
    }
}
BENCHMARK(BM_TableToBlockAndBack);

// "#sprite" names a component of the running game object: a text split
// and one fragment hash.
static void BM_ResolveFragmentText(benchmark::State& state)
{
    Script script("");
    lua_State* L = script.L;
    wyMessage::URL default_url = {0, 0, wyHashString64("/hero"), wyHashString64("script")};
    for (auto _ : state)
    {
        wyMessage::URL url;
        wyMessage::ResetURL(url);
        wyScript::ResolveURL(L, "#sprite", &url, &default_url);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_ResolveFragmentText);
