// A GUI context over a real script context, with one default scene. The
// scene and context are gone before the script fixture checks that every
// Lua reference was released.
#ifndef GUI_TEST_FIXTURE_H
#define GUI_TEST_FIXTURE_H

#include <gui/gui.h>
#include <gui/scene/gui_private.h>
#include <gui/script/gui_script_private.h>
#include <gui/script/script_gui_private.h>
#include <wytest_script/script_harness.h>

class GuiTest : public wytest::ScriptTest
{
protected:
    void SetUp() override
    {
        wytest::ScriptTest::SetUp();
        wyGui::NewContextParams params;
        params.m_ScriptContext = m_Script->Get();
        m_Context = wyGui::NewContext(&params);
        wyGui::NewSceneParams scene_params;
        m_Scene = wyGui::NewScene(m_Context, &scene_params);
    }

    void TearDown() override
    {
        if (m_Scene)
            wyGui::DeleteScene(m_Scene);
        wyGui::DeleteContext(m_Context, m_Script->Get());
        wytest::ScriptTest::TearDown();
    }

    wyGui::HNode Box(float x = 0.0f)
    {
        return wyGui::NewNode(m_Scene, Vectormath::Aos::Point3(x, 0.0f, 0.0f),
                              Vectormath::Aos::Vector3(10.0f, 10.0f, 0.0f), wyGui::NODE_TYPE_BOX);
    }

    wyGui::InternalNode* Slot(wyGui::HNode node) { return wyGui::GetNode(m_Scene, node); }

    // Handles of a list from head to tail (parent 0: the root list).
    std::vector<wyGui::HNode> List(wyGui::HNode parent)
    {
        uint16 i = parent ? Slot(parent)->m_ChildHead : m_Scene->m_RenderHead;
        std::vector<wyGui::HNode> out;
        uint16 last = wyGui::INVALID_INDEX;
        while (i != wyGui::INVALID_INDEX)
        {
            wyGui::InternalNode* n = &m_Scene->m_Nodes[i];
            EXPECT_EQ(last, n->m_PrevIndex) << "broken back link";
            out.push_back(wyGui::GetNodeHandle(n));
            last = i;
            i = n->m_NextIndex;
        }
        uint16 tail = parent ? Slot(parent)->m_ChildTail : m_Scene->m_RenderTail;
        EXPECT_EQ(last, tail) << "tail does not end the list";
        return out;
    }

    wyGui::Context* m_Context = nullptr;
    wyGui::Scene* m_Scene = nullptr;
    wyGui::NewSceneParams m_DefaultSceneParams;
};

#endif
