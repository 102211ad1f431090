// One frame of a busy scene: 128 running animations, then the local
// transforms of all 512 nodes (every animated node is dirty again).
#include <benchmark/benchmark.h>

#include <gui/gui.h>
#include <script/script.h>

using namespace Vectormath::Aos;

namespace
{
    // Builds a ready-to-run 512-node GUI scene on construction and tears it down on destruction,
    // so the benchmark body holds just per-frame work. Nodes come in 64 groups of eight, a parent
    // followed by its seven children, and 32 of the children carry looping animations.
    struct AnimatedScene
    {
        AnimatedScene()
        {
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            wyGui::NewContextParams params;
            params.m_ScriptContext = m_Script;
            params.m_PhysicalWidth = 1280;
            params.m_PhysicalHeight = 720;
            params.m_DefaultProjectWidth = 960;
            params.m_DefaultProjectHeight = 640;
            m_Context = wyGui::NewContext(&params);
            wyGui::NewSceneParams scene_params;
            m_Scene = wyGui::NewScene(m_Context, &scene_params);
            for (int i = 0; i < 512; ++i)
            {
                m_Nodes[i] = wyGui::NewNode(m_Scene, Point3((float)i, (float)(i % 64), 0), Vector3(10, 10, 0),
                                            wyGui::NODE_TYPE_BOX);
                // Rounds the index down to its group's first node: node 13 goes under node 8. That
                // parent has a lower index, so it already exists when the child is attached.
                if (i % 8 != 0)
                    wyGui::SetNodeParent(m_Scene, m_Nodes[i], m_Nodes[i - i % 8]);
            }
            // 32 whole-vector animations of four lanes each, looping so the
            // count holds steady.
            wyEasing::Curve curve(wyEasing::TYPE_INOUTQUAD);
            for (int i = 0; i < 32; ++i)
            {
                // Targets nodes 1, 17, 33 up to 497, the first child in every second group.
                // Durations run from 1.0 to 4.1 seconds, so the animations turn round on different
                // frames.
                wyGui::AnimateNode(m_Scene, m_Nodes[i * 16 + 1], (wyGui::Property)(i % 4), Vector4(2.0f), curve,
                                   wyGui::PLAYBACK_LOOP_PINGPONG, 1.0f + i * 0.1f, 0.0f, 0, 0, 0);
            }
        }
        // Undoes the constructor in reverse: the scene goes before its context, and the script
        // context last, because DeleteContext still takes it.
        ~AnimatedScene()
        {
            wyGui::DeleteScene(m_Scene);
            wyGui::DeleteContext(m_Context, m_Script);
            wyScript::Finalize(m_Script);
            wyScript::DeleteContext(m_Script);
        }
        wyScript::Context* m_Script;
        wyGui::Context* m_Context;
        wyGui::Scene* m_Scene;
        wyGui::HNode m_Nodes[512];
    };
}

static void BM_AnimateAndTransformFrame(benchmark::State& state)
{
    // Built before the loop, so set-up stays out of the timing.
    AnimatedScene s;
    Matrix4 transform;
    for (auto _ : state)
    {
        // Animations advance first, so the transforms below are computed from this frame's values.
        wyGui::UpdateAnimations(s.m_Scene, 1.0f / 60.0f);
        for (int i = 0; i < 512; ++i)
        {
            wyGui::CalculateNodeTransform(s.m_Scene, s.m_Nodes[i],
                                          wyGui::CALCULATE_NODE_INCLUDE_SIZE | wyGui::CALCULATE_NODE_APPLY_PIVOT,
                                          transform);
            benchmark::DoNotOptimize(transform);
        }
    }
    // An item is one node transform, so 100 iterations count as 51,200 items.
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_AnimateAndTransformFrame);
