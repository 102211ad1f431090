// gui.set_position and gui.get_position called from a GUI script's update,
// 1,000 calls per update on one node, with LuaJIT's compiler on and off,
// beside the floor of a getter: the same loop making its vector with
// vmath.vector3(x, y, z).
// The game-object counterpart (go.set_position / go.get_position) is in
// engine/gameobject/bench/bench_go_position.cpp, with the same loop.
#include <string.h>

#include <benchmark/benchmark.h>

#include <gui/gui.h>
#include <gui/gui_script.h>
#include <script/lua_source.wbx.h>
#include <script/script.h>

namespace
{
    // Must equal the loop bound written as 1000 inside the three Lua texts below. The texts are
    // plain literals, so changing one without the other would make the reported rate wrong.
    const int CALLS_PER_UPDATE = 1000;

    // One vector is made in init and reused, so the loop creates none of its own. Changing p.x
    // each time gives every call in the loop a different position.
    const char* const SET_POSITION = "function init(self)\n"
                                     "  self.node = gui.new_box_node(vmath.vector3(), vmath.vector3(10, 10, 0))\n"
                                     "  self.p = vmath.vector3()\n"
                                     "end\n"
                                     "function update(self, dt)\n"
                                     "  local node, p = self.node, self.p\n"
                                     "  for i = 1, 1000 do p.x = i gui.set_position(node, p) end\n"
                                     "end\n";

    // Each result feeds sum, which is stored in self at the end, so the calls have a visible use
    // and a compiled loop cannot drop them as dead code.
    const char* const GET_POSITION = "function init(self)\n"
                                     "  self.node = gui.new_box_node(vmath.vector3(), vmath.vector3(10, 10, 0))\n"
                                     "  self.sum = 0\n"
                                     "end\n"
                                     "function update(self, dt)\n"
                                     "  local node, sum = self.node, 0\n"
                                     "  for i = 1, 1000 do sum = sum + gui.get_position(node).x end\n"
                                     "  self.sum = sum\n"
                                     "end\n";

    // Creates no node, so its scene stays empty. The function is fetched into a local once, which
    // leaves the loop with vector creation, the read of x and the addition. Using i as x makes the
    // values differ, and the sum comes to 500,500 per update.
    const char* const MAKE_VECTOR3 = "function init(self) self.sum = 0 end\n"
                                     "function update(self, dt)\n"
                                     "  local sum, vector3 = 0, vmath.vector3\n"
                                     "  for i = 1, 1000 do sum = sum + vector3(i, 2, 3).x end\n"
                                     "  self.sum = sum\n"
                                     "end\n";

    // One scripted scene of one node, initialised.
    struct ScriptedNode
    {
        // Takes the Lua source to run and whether LuaJIT may compile it. The text is passed on by
        // pointer; the callers here give string literals, which live for the whole program.
        explicit ScriptedNode(const char* text, bool jit)
        {
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            // Switches the compiler off for the entire Lua state. This runs before the GUI script
            // is loaded or initialised, so its functions are interpreted from their first call.
            if (!jit)
                luaL_dostring(wyScript::GetLuaState(m_Script), "jit.off()");
            wyGui::NewContextParams params;
            params.m_ScriptContext = m_Script;
            params.m_DefaultProjectWidth = 960;
            params.m_DefaultProjectHeight = 640;
            m_Context = wyGui::NewContext(&params);
            m_GuiScript = wyGui::NewScript(m_Context);
            wyLuaWBX::LuaSource source;
            memset((void*)&source, 0, sizeof(source));
            source.m_Script.m_Data = (uint8*)text;
            source.m_Script.m_ArrayCount = (uint32)strlen(text);
            source.m_Filename = "/bench.gui_script";
            wyGui::SetScript(m_GuiScript, &source);
            wyGui::NewSceneParams scene_params;
            m_Scene = wyGui::NewScene(m_Context, &scene_params);
            wyGui::SetSceneScript(m_Scene, m_GuiScript);
            // Runs the script's init, which creates the node and the fields that update reads.
            // Without it self.node would be nil on the first update.
            wyGui::InitScene(m_Scene);
        }
        // FinalScene pairs with the InitScene call in the constructor and comes first, while the
        // scene and its script still exist.
        ~ScriptedNode()
        {
            wyGui::FinalScene(m_Scene);
            wyGui::DeleteScene(m_Scene);
            wyGui::DeleteScript(m_GuiScript);
            wyGui::DeleteContext(m_Context, m_Script);
            wyScript::Finalize(m_Script);
            wyScript::DeleteContext(m_Script);
        }
        wyScript::Context* m_Script;
        wyGui::Context* m_Context;
        wyGui::Script* m_GuiScript;
        wyGui::Scene* m_Scene;
    };

    // Shared body of the three benchmarks, which differ just in the Lua text they pass. The
    // benchmark argument chooses the compiler setting, with any non-zero value leaving it on.
    void RunUpdates(benchmark::State& state, const char* text)
    {
        ScriptedNode s(text, state.range(0) != 0);
        for (auto _ : state)
        {
            // A Lua error would end the thousand-call loop early and make the update look fast, so
            // a failed update marks the run as an error instead of giving a time.
            if (wyGui::UpdateScene(s.m_Scene, 1.0f / 60.0f) != wyGui::RESULT_OK)
            {
                state.SkipWithError("update failed");
                // SkipWithError does not leave the loop by itself, so the break is needed.
                break;
            }
        }
        // Counts Lua calls rather than updates: 50 iterations give 50,000 items, so the time per
        // item is that of one call with its share of the loop.
        state.SetItemsProcessed(state.iterations() * CALLS_PER_UPDATE);
    }
}

static void BM_GuiSetPositionFromLua(benchmark::State& state)
{
    RunUpdates(state, SET_POSITION);
}
// Registers two runs, reported as jit:1 and jit:0. The other two benchmarks use the same
// arguments, so results can be compared at equal settings.
BENCHMARK(BM_GuiSetPositionFromLua)->ArgName("jit")->Arg(1)->Arg(0);

static void BM_GuiGetPositionFromLua(benchmark::State& state)
{
    RunUpdates(state, GET_POSITION);
}
BENCHMARK(BM_GuiGetPositionFromLua)->ArgName("jit")->Arg(1)->Arg(0);

// Subtracting this from the get_position result at the same jit setting gives a rough cost for the
// getter beyond making its vector.
static void BM_GuiGetterFloorFromLua(benchmark::State& state)
{
    RunUpdates(state, MAKE_VECTOR3);
}
BENCHMARK(BM_GuiGetterFloorFromLua)->ArgName("jit")->Arg(1)->Arg(0);
