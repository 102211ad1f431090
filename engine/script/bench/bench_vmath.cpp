// Costs of vmath from scripts: a Lua function doing vector3 arithmetic called
// through a protected call, a matrix4 product and inverse from Lua, field
// reads, and native code pushing and checking values.
#include <string.h>

#include <benchmark/benchmark.h>
#include <script/script.h>

namespace
{
    struct Script
    {
        Script()
        {
            m_Context = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Context);
            L = wyScript::GetLuaState(m_Context);
            const char* chunk =
                "local v3, m4 = vmath.vector3, vmath.matrix4\n"
                "local a, b = v3(1, 2, 3), v3(4, 5, 6)\n"
                "local p = vmath.matrix4_perspective(1, 1.5, 0.1, 100)\n"
                "local v = vmath.matrix4_look_at(v3(1, 2, 3), v3(), v3(0, 1, 0))\n"
                "function step(pos, vel, dt) return pos + vel * dt end\n"
                "function view_projection() return vmath.inv(p * v) end\n"
                "function fields() return a.x + a.y + a.z + p.m00 + p.m32 end\n";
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

// Native vector3 arguments in, a vector3 out: pos + vel * dt.
static void BM_Vector3StepRoundTrip(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    Vectormath::Aos::Vector3 pos(1.0f, 2.0f, 3.0f), vel(0.5f, 0.0f, -0.5f);
    for (auto _ : state)
    {
        lua_getglobal(L, "step");
        wyScript::PushVector3(L, pos);
        wyScript::PushVector3(L, vel);
        lua_pushnumber(L, 1.0 / 60.0);
        if (wyScript::PCall(L, 3, 1) != 0)
            state.SkipWithError("call failed");
        pos = *wyScript::CheckVector3(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(pos);
}
BENCHMARK(BM_Vector3StepRoundTrip);

// A matrix4 product and general inverse inside Lua.
static void BM_Matrix4MultiplyInverseFromScript(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    for (auto _ : state)
    {
        lua_getglobal(L, "view_projection");
        wyScript::PCall(L, 0, 1);
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_Matrix4MultiplyInverseFromScript);

// Five field reads of vector3 and matrix4 values in Lua.
static void BM_FieldReads(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    for (auto _ : state)
    {
        lua_getglobal(L, "fields");
        wyScript::PCall(L, 0, 1);
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_FieldReads);

// Native push of a matrix4 and check of it back.
static void BM_PushCheckMatrix4(benchmark::State& state)
{
    Script script;
    lua_State* L = script.L;
    Vectormath::Aos::Matrix4 m = Vectormath::Aos::Matrix4::identity();
    for (auto _ : state)
    {
        wyScript::PushMatrix4(L, m);
        m = *wyScript::CheckMatrix4(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(m);
}
BENCHMARK(BM_PushCheckMatrix4);
