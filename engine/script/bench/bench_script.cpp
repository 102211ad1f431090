// Costs of the script runtime's hot paths: a protected call into Lua and back,
// and getting the hash value of a string. On a loaded machine compare the
// PCall pair interleaved:
//   script_bench --benchmark_filter=PCall --benchmark_repetitions=15
//     --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05
#include <string.h>

#include <benchmark/benchmark.h>
#include <script/script.h>
extern "C"
{
#include <luajit.h>
}
#include <wylib/hash.h>

namespace
{
    struct Script
    {
        Script()
        {
            m_Context = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Context);
            L = wyScript::GetLuaState(m_Context);
            const char* chunk = "function identity(x) return x end\n"
                                "function hash_id() return hash('game_object_id') end\n";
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
}

// PCall beside a plain lua_pcall without a message handler, with the JIT on
// (argument 1) and off (argument 0): the difference is PCall's own cost.
static void SetJit(benchmark::State& state, lua_State* L)
{
    int mode = state.range(0) ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF;
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | mode);
}

static void BM_PCallIdentity(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    SetJit(state, L);
    for (auto _ : state)
    {
        lua_getglobal(L, "identity");
        lua_pushinteger(L, 1);
        if (wyScript::PCall(L, 1, 1) != 0)
            state.SkipWithError("call failed");
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_PCallIdentity)->ArgName("jit")->Arg(0)->Arg(1);

static void BM_LuaPCallIdentity(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    SetJit(state, L);
    for (auto _ : state)
    {
        lua_getglobal(L, "identity");
        lua_pushinteger(L, 1);
        if (lua_pcall(L, 1, 1, 0) != 0)
            state.SkipWithError("call failed");
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_LuaPCallIdentity)->ArgName("jit")->Arg(0)->Arg(1);

// hash(s) from a script: the string hash and an interned lookup.
static void BM_HashFromScript(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    for (auto _ : state)
    {
        lua_getglobal(L, "hash_id");
        wyScript::PCall(L, 0, 1);
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_HashFromScript);

// Native code pushing the hash of a string (already interned).
static void BM_PushHashOfString(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    for (auto _ : state)
    {
        wyScript::PushHash(L, wyHashString64("game_object_id"));
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_PushHashOfString);

// A new hash value every time: userdata, registry reference and table growth.
static void BM_PushNewHash(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    uint64 value = 1;
    for (auto _ : state)
    {
        wyScript::PushHash(L, value++);
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_PushNewHash);
