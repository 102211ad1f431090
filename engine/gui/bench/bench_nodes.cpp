// Node churn and id lookup in a full default scene (512 nodes).
#include <benchmark/benchmark.h>

#include <gui/gui.h>
#include <script/script.h>

using namespace Vectormath::Aos;

namespace
{
    struct FullScene
    {
        FullScene()
        {
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            wyGui::NewContextParams params;
            params.m_ScriptContext = m_Script;
            m_Context = wyGui::NewContext(&params);
            wyGui::NewSceneParams scene_params;
            m_Scene = wyGui::NewScene(m_Context, &scene_params);
            // 64 parents of 7 children each, plus 64 loose nodes.
            for (int i = 0; i < 512; ++i)
            {
                m_Nodes[i] = New();
                if (i % 8 != 0 && i < 448)
                    wyGui::SetNodeParent(m_Scene, m_Nodes[i], m_Nodes[i - i % 8]);
                wyGui::SetNodeId(m_Scene, m_Nodes[i], (uint64)(i + 1));
            }
        }
        ~FullScene()
        {
            wyGui::DeleteScene(m_Scene);
            wyGui::DeleteContext(m_Context, m_Script);
            wyScript::Finalize(m_Script);
            wyScript::DeleteContext(m_Script);
        }
        wyGui::HNode New()
        {
            return wyGui::NewNode(m_Scene, Point3(0, 0, 0), Vector3(10, 10, 0), wyGui::NODE_TYPE_BOX);
        }

        wyScript::Context* m_Script;
        wyGui::Context* m_Context;
        wyGui::Scene* m_Scene;
        wyGui::HNode m_Nodes[512];
    };
}

// One loose node leaves and a new one takes its slot under a parent.
static void BM_NodeChurn(benchmark::State& state)
{
    FullScene s;
    uint32 i = 0;
    for (auto _ : state)
    {
        uint32 k = 448 + (i++ % 64);
        wyGui::DeleteNode(s.m_Scene, s.m_Nodes[k]);
        s.m_Nodes[k] = s.New();
        benchmark::DoNotOptimize(wyGui::SetNodeParent(s.m_Scene, s.m_Nodes[k], s.m_Nodes[(k % 56) * 8]));
        wyGui::SetNodeParent(s.m_Scene, s.m_Nodes[k], 0);
    }
}
BENCHMARK(BM_NodeChurn);

// A whole parent with its seven children deleted and rebuilt.
static void BM_SubtreeChurn(benchmark::State& state)
{
    FullScene s;
    uint32 i = 0;
    for (auto _ : state)
    {
        uint32 base = (i++ % 56) * 8;
        wyGui::DeleteNode(s.m_Scene, s.m_Nodes[base]);
        for (uint32 c = 0; c < 8; ++c)
        {
            s.m_Nodes[base + c] = s.New();
            if (c)
                wyGui::SetNodeParent(s.m_Scene, s.m_Nodes[base + c], s.m_Nodes[base]);
        }
    }
}
BENCHMARK(BM_SubtreeChurn);

// Lookups scan slots in order: the argument picks how far the id sits.
static void BM_GetNodeById(benchmark::State& state)
{
    FullScene s;
    uint64 id = (uint64)state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(wyGui::GetNodeById(s.m_Scene, id));
}
BENCHMARK(BM_GetNodeById)->Arg(1)->Arg(256)->Arg(512)->Arg(9999);
