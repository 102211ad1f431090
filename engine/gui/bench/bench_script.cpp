// One frame of 32 scripted scenes sharing one script: each scene's update
// callback (touching self), its animations and deletion pass, then a pointer
// action dispatched to every scene's on_input.
#include <string.h>

#include <benchmark/benchmark.h>

#include <gui/gui.h>
#include <gui/gui_script.h>
#include <script/lua_source.wbx.h>
#include <script/script.h>
#include <wylib/hash.h>

using namespace Vectormath::Aos;

namespace
{
    const int SCENE_COUNT = 32;

    // The handler returns true for a press with x above 100, the branch that the action built
    // below takes. The frames field must be set by init, since update adds to it and arithmetic on
    // nil is a Lua error.
    const char* const SCRIPT = "function init(self) self.frames = 0 end\n"
                               "function update(self, dt) self.frames = self.frames + 1 end\n"
                               "function on_input(self, action_id, action)\n"
                               "  if action.pressed and action.x > 100 then return true end\n"
                               "end\n";

    // Holds 32 scenes that share one compiled script, plus the input action sent to them. The
    // constructor leaves each scene initialised, so a benchmark can call UpdateScene or
    // DispatchInput straight away. Each benchmark makes its own instance, so neither sees state
    // left by the other.
    struct ScriptedScenes
    {
        ScriptedScenes()
        {
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            wyGui::NewContextParams params;
            params.m_ScriptContext = m_Script;
            params.m_DefaultProjectWidth = 960;
            params.m_DefaultProjectHeight = 640;
            m_Context = wyGui::NewContext(&params);
            m_GuiScript = wyGui::NewScript(m_Context);
            wyLuaWBX::LuaSource source;
            // Zeroes the whole message first, so the fields not assigned below hold zero instead
            // of stack contents.
            memset((void*)&source, 0, sizeof(source));
            source.m_Script.m_Data = (uint8*)SCRIPT;
            // strlen leaves out the terminating zero, so the length covers just the Lua text.
            source.m_Script.m_ArrayCount = (uint32)strlen(SCRIPT);
            source.m_Filename = "/bench.gui_script";
            wyGui::SetScript(m_GuiScript, &source);
            wyEasing::Curve curve(wyEasing::TYPE_LINEAR);
            for (int i = 0; i < SCENE_COUNT; ++i)
            {
                wyGui::NewSceneParams scene_params;
                scene_params.m_MaxNodes = 64;
                m_Scenes[i] = wyGui::NewScene(m_Context, &scene_params);
                // The script has to be attached before InitScene at the end of this loop body,
                // which is what runs its init function for the scene.
                wyGui::SetSceneScript(m_Scenes[i], m_GuiScript);
                for (int n = 0; n < 32; ++n)
                {
                    wyGui::HNode node = wyGui::NewNode(m_Scenes[i], Point3((float)n, 0, 0), Vector3(10, 10, 0),
                                                       wyGui::NODE_TYPE_BOX);
                    // Picks nodes 0, 8, 16 and 24, which gives four AnimateNode calls per scene
                    // and 128 across the 32 scenes. They loop, so the animation load does not run
                    // out during a long measurement.
                    if (n % 8 == 0)
                        wyGui::AnimateNode(m_Scenes[i], node, wyGui::PROPERTY_POSITION, Vector4(100.0f), curve,
                                           wyGui::PLAYBACK_LOOP_PINGPONG, 1.0f, 0.0f, 0, 0, 0);
                }
                wyGui::InitScene(m_Scenes[i]);
            }
            m_Action.m_ActionId = wyHashString64("touch");
            m_Action.m_Pressed = 1;
            m_Action.m_PositionSet = 1;
            // Above the script's threshold of 100. With 100 or less the handler would return
            // nothing and the benchmark would measure the other path.
            m_Action.m_X = 120.0f;
            m_Action.m_Y = 40.0f;
        }
        // Every scene is finalised and deleted before the script they share, and the script goes
        // before the GUI context it was created from.
        ~ScriptedScenes()
        {
            for (int i = 0; i < SCENE_COUNT; ++i)
            {
                wyGui::FinalScene(m_Scenes[i]);
                wyGui::DeleteScene(m_Scenes[i]);
            }
            wyGui::DeleteScript(m_GuiScript);
            wyGui::DeleteContext(m_Context, m_Script);
            wyScript::Finalize(m_Script);
            wyScript::DeleteContext(m_Script);
        }
        wyScript::Context* m_Script;
        wyGui::Context* m_Context;
        wyGui::Script* m_GuiScript;
        wyGui::Scene* m_Scenes[SCENE_COUNT];
        wyGui::InputAction m_Action;
    };
}

static void BM_UpdateScripted32(benchmark::State& state)
{
    ScriptedScenes s;
    for (auto _ : state)
    {
        // An iteration is one frame of all 32 scenes, each stepped by a sixtieth of a second.
        for (int i = 0; i < SCENE_COUNT; ++i)
            benchmark::DoNotOptimize(wyGui::UpdateScene(s.m_Scenes[i], 1.0f / 60.0f));
    }
    state.SetItemsProcessed(state.iterations() * SCENE_COUNT);
}
BENCHMARK(BM_UpdateScripted32);

static void BM_DispatchInputScripted32(benchmark::State& state)
{
    ScriptedScenes s;
    // Receives the result for the single action passed. The same flag is handed to all 32 scenes
    // in turn, and nothing here reads it back, so one scene's answer does not stop the next
    // dispatch.
    bool consumed = false;
    for (auto _ : state)
    {
        for (int i = 0; i < SCENE_COUNT; ++i)
            benchmark::DoNotOptimize(wyGui::DispatchInput(s.m_Scenes[i], &s.m_Action, 1, &consumed));
    }
    // An item is one action delivered to one scene, so the rate reads as dispatches per second.
    state.SetItemsProcessed(state.iterations() * SCENE_COUNT);
}
BENCHMARK(BM_DispatchInputScripted32);
