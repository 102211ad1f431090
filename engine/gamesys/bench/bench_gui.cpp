// One GUI world's Render on the null device: a scene of 1,000 nine-slice
// box nodes (one texture, so one run) and 100 text nodes between them in
// runs of their own; the runs cut, the vertices written and uploaded, the
// texts queued and flushed, the entries submitted. Reported as box
// vertices per second.
#include <benchmark/benchmark.h>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <gui/gui.h>
#include <render/font_map.h>
#include <render/render.h>
#include <script/script.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>

#include "gamesys/components/comp_gui.h"
#include <render/font.wbx.h>

namespace
{
    // The two counts must keep their ten to one ratio, because New picks the texts by index rather
    // than by counting them.
    const uint32 BOXES = 1000, TEXTS = 100;

    // Owns everything the benchmark needs. The handles start at null so that Delete can run after
    // New has stopped at any point. It must stay at one address once New has run, since the world
    // and the scene keep pointers to m_Component.
    struct Bench
    {
        wyGraphics::Context* m_Graphics = 0;
        wyRender::RenderContext* m_Render = 0;
        wyScript::Context* m_Script = 0;
        wyGui::Context* m_Gui = 0;
        wyRender::FontMap* m_Font = 0;
        wyGraphics::HVertexProgram m_VP = 0;
        wyGraphics::HFragmentProgram m_FP = 0;
        wyRender::Material* m_Material = 0;
        wyGameSystem::GuiContext m_Context;
        wyGameSystem::GuiWorld* m_World = 0;
        wyGameSystem::GuiComponent m_Component = {};

        bool New()
        {
            wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
            wyWBX::RegisterAllTypes();
            // The fake backend and the null device are chosen before the context and the window
            // are made, so that both are created on them.
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            m_Graphics = wyGraphics::NewContext(wyGraphics::ContextParams());
            wyGraphics::WindowParams window;
            wyGraphics::OpenWindow(m_Graphics, &window);
            wyRender::RenderContextParams rp;
            rp.m_MaxInstances = 4096;
            // 100 texts of "Score 1234" come to 1,000 characters a frame, well under this limit.
            rp.m_MaxCharacters = 8192;
            m_Render = wyRender::NewRenderContext(m_Graphics, rp);
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            wyGui::NewContextParams gp;
            gp.m_ScriptContext = m_Script;
            gp.m_PhysicalWidth = gp.m_DefaultProjectWidth = 1280;
            gp.m_PhysicalHeight = gp.m_DefaultProjectHeight = 720;
            m_Gui = wyGui::NewContext(&gp);

            void* message = 0;
            // On failure the font, material, world and scene are still null, and Delete skips
            // them.
            if (wyWBX::LoadMessageFromFile(WY_BENCH_FONT, wyRenderWBX::FontMap::m_WBXDescriptor, &message) !=
                wyWBX::RESULT_OK)
                return false;
            wyRender::FontMapParams params;
            wyRender::GetFontMapParams((wyRenderWBX::FontMap*)message, &params);
            // The font map is built from params alone after this point, so params must not depend
            // on the message any more.
            wyWBX::FreeMessage(message);
            m_Font = wyRender::NewFontMap(m_Graphics, params);
            m_VP = wyGraphics::NewVertexProgram(m_Graphics, "v", 1);
            m_FP = wyGraphics::NewFragmentProgram(m_Graphics, "f", 1);
            m_Material = wyRender::NewMaterial(m_Render, m_VP, m_FP);
            // Both are needed by SetFontMapMaterial below and by the scene.
            if (!m_Font || !m_Material)
                return false;
            wyRender::SetFontMapMaterial(m_Font, m_Material);

            m_Context.m_RenderContext = m_Render;
            m_Context.m_GuiContext = m_Gui;
            void* world = 0;
            wyGameObject::ComponentNewWorldParams wp = {};
            wp.m_Context = &m_Context;
            // CompGuiNewWorld hands the new world back through this pointer to the local, which is
            // then stored in m_World.
            wp.m_World = &world;
            wyGameSystem::CompGuiNewWorld(wp);
            m_World = (wyGameSystem::GuiWorld*)world;

            wyGui::NewSceneParams sp;
            // Room for exactly the nodes made below; a node that cannot be made ends the set-up.
            sp.m_MaxNodes = BOXES + TEXTS;
            sp.m_UserData = &m_Component;
            wyGui::Scene* scene = wyGui::NewScene(m_Gui, &sp);
            wyGui::SetMaterial(scene, m_Material);
            wyGui::AddFont(scene, "text", m_Font);
            for (uint32 i = 0; i < BOXES + TEXTS; ++i)
            {
                // Every eleventh node is a text: 10, 21 and so on up to 1099, which gives 100
                // texts, each after a run of ten boxes. The text between them is what splits the
                // boxes into separate runs.
                const bool text = i % 11 == 10;
                // Forty columns 30 apart and rows 25 apart, so the 28 x 20 nodes do not overlap.
                // The last node, 1099, is in column 19 of row 27, at (570, 675), still inside the
                // 1280 x 720 area.
                const Vectormath::Aos::Point3 p((float)(i % 40) * 30.0f, (float)(i / 40) * 25.0f, 0.0f);
                wyGui::HNode node = wyGui::NewNode(scene, p, Vectormath::Aos::Vector3(28.0f, 20.0f, 0.0f),
                                                   text ? wyGui::NODE_TYPE_TEXT : wyGui::NODE_TYPE_BOX);
                if (!node)
                    return false;
                // A box gets slice margins of 4 on its four sides, which leaves a 20 x 12 middle
                // in its 28 x 20 size.
                if (text)
                {
                    wyGui::SetNodeFont(scene, node, "text");
                    wyGui::SetNodeText(scene, node, "Score 1234");
                }
                else
                    wyGui::SetNodeProperty(scene, node, wyGui::PROPERTY_SLICE9,
                                           Vectormath::Aos::Vector4(4.0f, 4.0f, 4.0f, 4.0f));
            }
            // No collection or game object creates this component, so the scene and the flags are
            // set by hand before it is put in the world's list.
            m_Component.m_Scene = scene;
            m_Component.m_Enabled = 1;
            m_Component.m_AddedToUpdate = 1;
            m_World->m_Components.Push(&m_Component);
            return true;
        }

        // Takes down what New built, users before what they use: the world before the scene, the
        // scene before the GUI context, the material before its programs and the render context,
        // and the graphics context near the end.
        void Delete()
        {
            if (m_World)
            {
                // The component is a member of Bench and its scene is deleted separately below, so
                // the world is emptied before it goes.
                m_World->m_Components.SetSize(0);
                wyGameObject::ComponentDeleteWorldParams dp = {};
                dp.m_Context = &m_Context;
                dp.m_World = m_World;
                wyGameSystem::CompGuiDeleteWorld(dp);
            }
            if (m_Component.m_Scene)
                wyGui::DeleteScene(m_Component.m_Scene);
            // Takes the script context as an argument, so that one has to outlive the GUI context.
            if (m_Gui)
                wyGui::DeleteContext(m_Gui, m_Script);
            if (m_Font)
                wyRender::DeleteFontMap(m_Font);
            if (m_Material)
                wyRender::DeleteMaterial(m_Render, m_Material);
            if (m_VP)
                wyGraphics::DeleteVertexProgram(m_VP);
            if (m_FP)
                wyGraphics::DeleteFragmentProgram(m_FP);
            if (m_Render)
                wyRender::DeleteRenderContext(m_Render, 0);
            if (m_Script)
            {
                wyScript::Finalize(m_Script);
                wyScript::DeleteContext(m_Script);
            }
            if (m_Graphics)
            {
                wyGraphics::CloseWindow(m_Graphics);
                wyGraphics::DeleteContext(m_Graphics);
            }
            glfwTerminate();
        }
    };
}

static void BM_GuiRender(benchmark::State& state)
{
    Bench bench;
    if (!bench.New())
    {
        // New may have stopped halfway; Delete frees just the parts that were made.
        state.SkipWithError("GUI set-up failed");
        bench.Delete();
        return;
    }
    wyGameObject::ComponentsRenderParams params = {};
    params.m_World = bench.m_World;
    params.m_Context = &bench.m_Context;
    for (auto _ : state)
    {
        // CompGuiRender submits between Begin and End, and the clear stops entries piling up from
        // one iteration to the next. The list is never drawn, so the time ends with the submitted
        // entries.
        wyRender::RenderListBegin(bench.m_Render);
        wyGameSystem::CompGuiRender(params);
        wyRender::RenderListEnd(bench.m_Render);
        benchmark::DoNotOptimize(bench.m_World->m_ClientVertexBuffer.Size());
        wyRender::ClearRenderObjects(bench.m_Render);
    }
    // Takes the vertex count the last frame left as the count for all frames, which holds because
    // the scene does not change between them. It must be read before Delete, which destroys the
    // world.
    state.SetItemsProcessed(state.iterations() * bench.m_World->m_ClientVertexBuffer.Size());
    bench.Delete();
}
BENCHMARK(BM_GuiRender)->Unit(benchmark::kMicrosecond);
