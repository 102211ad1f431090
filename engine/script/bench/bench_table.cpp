// Serialised tables: writing and reading a nested table of 10,000 entries
// (100 tables of 100 entries: numbers, strings, booleans and hashes under
// number and string keys), as bytes per second of the serialised form.
#include <string.h>

#include <benchmark/benchmark.h>
#include <script/script.h>

namespace
{
    // 1 MiB, shared by both benchmarks; each fills it itself before relying on its contents.
    const uint32 BUFFER_SIZE = 1 << 20;
    alignas(16) char g_Buffer[BUFFER_SIZE];

    // Each step of the inner loop adds four entries, so 25 steps make 100. The booleans start at
    // key 1001, clear of the numbers at 1 to 25; otherwise they would overwrite them.
    const char* const MAKE_TABLE =
        "local t = {}\n"
        "for i = 1, 100 do\n"
        "  local inner = {}\n"
        "  for j = 1, 25 do\n"
        "    inner[j] = i * j + 0.5\n"
        "    inner['name' .. j] = 'value number ' .. j\n"
        "    inner[1000 + j] = (j % 2) == 0\n"
        "    inner['id' .. j] = hash('object' .. j)\n"
        "  end\n"
        "  t['group' .. i] = inner\n"
        "end\n"
        "return t\n";

    struct Script
    {
        Script()
        {
            m_Context = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Context);
            L = wyScript::GetLuaState(m_Context);
            luaL_loadbuffer(L, MAKE_TABLE, strlen(MAKE_TABLE), "=bench");
            // The one result stays on the stack at index 1, where both benchmarks expect the
            // table.
            lua_call(L, 0, 1);
        }
        ~Script()
        {
            // Drops the table before the context is finalised.
            lua_settop(L, 0);
            wyScript::Finalize(m_Context);
            wyScript::DeleteContext(m_Context);
        }
        wyScript::Context* m_Context;
        lua_State* L;
    };
}

static void BM_SerializeTable(benchmark::State& state)
{
    Script script;
    uint32 size = 0;
    for (auto _ : state)
    {
        // Each pass overwrites the same bytes; the table stays on the stack for the next.
        size = wyScript::CheckTable(script.L, g_Buffer, BUFFER_SIZE, 1);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * size);
    state.counters["bytes"] = size;
}
BENCHMARK(BM_SerializeTable);

static void BM_DeserializeTable(benchmark::State& state)
{
    Script script;
    // Serialised once outside the timed loop, so only reading is measured.
    uint32 size = wyScript::CheckTable(script.L, g_Buffer, BUFFER_SIZE, 1);
    for (auto _ : state)
    {
        wyScript::PushTable(script.L, g_Buffer, size);
        // Without this pop the stack would grow by one table per pass.
        lua_pop(script.L, 1);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * size);
    state.counters["bytes"] = size;
}
BENCHMARK(BM_DeserializeTable);
