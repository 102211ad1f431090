// RenderScene of a 1,024-node scene: 64 clippers, nested two deep, each
// over a small subtree, plus loose nodes on two layers. Reported in draws
// per second.
#include <benchmark/benchmark.h>

#include <gui/gui.h>
#include <script/script.h>

using namespace Vectormath::Aos;

namespace
{
    // Fills a 1,024-node scene with stencil clippers, their children and loose layered nodes, and
    // owns the contexts it needs. Each root brings 1 + 7 * (1 + 12) = 92 nodes, so eight roots use
    // 736 and the remaining 288 are loose.
    struct ClippedScene
    {
        ClippedScene()
        {
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            wyGui::NewContextParams params;
            params.m_ScriptContext = m_Script;
            params.m_DefaultProjectWidth = 640;
            params.m_DefaultProjectHeight = 960;
            m_Context = wyGui::NewContext(&params);
            wyGui::NewSceneParams scene_params;
            // Must cover the total the loops below create. Raising the tree sizes or the 1,024
            // bound means raising this too.
            scene_params.m_MaxNodes = 1024;
            m_Scene = wyGui::NewScene(m_Context, &scene_params);
            // Both layers are added before any node is assigned to one by name.
            wyGui::AddLayer(m_Scene, "back");
            wyGui::AddLayer(m_Scene, "front");
            // 8 root clippers of 7 nested clippers each: 7 stencil bits, no
            // overflow warnings in the loop.
            int made = 0;
            for (int r = 0; r < 8; ++r)
            {
                wyGui::HNode root = New(made++);
                wyGui::SetNodeClippingMode(m_Scene, root, wyGui::CLIPPING_MODE_STENCIL);
                for (int c = 0; c < 7; ++c)
                {
                    wyGui::HNode clipper = New(made++);
                    wyGui::SetNodeParent(m_Scene, clipper, root);
                    wyGui::SetNodeClippingMode(m_Scene, clipper, wyGui::CLIPPING_MODE_STENCIL);
                    for (int k = 0; k < 12; ++k)
                    {
                        wyGui::HNode node = New(made++);
                        wyGui::SetNodeParent(m_Scene, node, clipper);
                    }
                }
            }
            // Tops the scene up to 1,024 whatever the clipper loops used, so changing their counts
            // changes the number of loose nodes, not the total.
            while (made < 1024)
            {
                wyGui::HNode node = New(made++);
                // The counter has already moved past this node: index 736 sees 737 and goes to
                // "back", index 737 goes to "front". The 288 loose nodes split evenly, 144 on
                // each.
                wyGui::SetNodeLayer(m_Scene, node, made % 2 ? "back" : "front");
            }
        }
        ~ClippedScene()
        {
            wyGui::DeleteScene(m_Scene);
            wyGui::DeleteContext(m_Context, m_Script);
            wyScript::Finalize(m_Script);
            wyScript::DeleteContext(m_Script);
        }
        // Spreads nodes along a diagonal that wraps at the 640 by 960 project size: index 700
        // lands at (60, 700) and index 1000 at (360, 40).
        wyGui::HNode New(int i)
        {
            return wyGui::NewNode(m_Scene, Point3((float)(i % 640), (float)(i % 960), 0), Vector3(16, 16, 0),
                                  wyGui::NODE_TYPE_BOX);
        }
        wyScript::Context* m_Script;
        wyGui::Context* m_Context;
        wyGui::Scene* m_Scene;
    };

    // Stands in for a renderer: it reports the entry count through the context pointer, which must
    // point to a uint32. The count is overwritten rather than added to, so summing over frames is
    // left to the caller.
    void CountDraws(wyGui::Scene*, const wyGui::RenderEntry*, const Matrix4* transforms, const float*,
                    const wyGui::StencilScope**, uint32 count, void* context)
    {
        *(uint32*)context = count;
        benchmark::DoNotOptimize(transforms);
    }
}

static void BM_RenderClippedScene(benchmark::State& state)
{
    ClippedScene s;
    uint32 draws = 0;
    // Kept in 64 bits because it grows over the whole run: at 1,024 draws a frame, 32 bits would
    // wrap after about 4.2 million frames.
    uint64 total = 0;
    for (auto _ : state)
    {
        wyGui::RenderScene(s.m_Scene, CountDraws, &draws);
        total += draws;
    }
    // kIsRate divides the sum by the measured time, which turns it into draws per second.
    state.counters["draws"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderClippedScene);
