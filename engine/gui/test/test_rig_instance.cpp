// Nodes own their rig instances: every way a node goes away destroys its
// instance in the context's rig context, so a context with room for one
// instance can make a new one afterwards.
#include <string.h>

#include <rig/rig.h>

#include "gui_fixture.h"

using namespace wyGui;

class GuiRigTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        wyRig::NewContextParams params;
        params.m_Context = &m_RigContext;
        params.m_MaxRigInstanceCount = 1;
        ASSERT_EQ(wyRig::RESULT_OK, wyRig::NewContext(params));
        m_Context->m_RigContext = m_RigContext;
        memset((void*)&m_MeshSet, 0, sizeof(m_MeshSet));
    }

    void TearDown() override
    {
        if (m_Scene)
            DeleteScene(m_Scene);
        m_Scene = nullptr;
        wyRig::DeleteContext(m_RigContext);
        GuiTest::TearDown();
    }

    // A rig instance without a skeleton, or null when the context is full.
    wyRig::RigInstance* NewInstance()
    {
        wyRig::RigInstance* instance = 0;
        wyRig::InstanceCreateParams params;
        params.m_Context = m_RigContext;
        params.m_Instance = &instance;
        params.m_BindPose = &m_BindPose;
        params.m_MeshSet = &m_MeshSet;
        params.m_PoseIdxToInfluence = &m_Map;
        params.m_TrackIdxToPose = &m_Map;
        if (wyRig::InstanceCreate(params) != wyRig::RESULT_OK)
            return 0;
        return instance;
    }

    HNode SpineNode(HNode parent)
    {
        HNode node = NewNode(m_Scene, Vectormath::Aos::Point3(0, 0, 0), Vectormath::Aos::Vector3(1, 1, 0),
                             NODE_TYPE_SPINE);
        Slot(node)->m_Node.m_RigInstance = NewInstance();
        EXPECT_NE(nullptr, Slot(node)->m_Node.m_RigInstance);
        if (parent)
            SetNodeParent(m_Scene, node, parent);
        return node;
    }

    wyRig::RigContext* m_RigContext = nullptr;
    wyRig::MeshSet m_MeshSet;
    wyArray<wyRig::RigBone> m_BindPose;
    wyArray<uint32> m_Map;
};

TEST_F(GuiRigTest, EveryWayANodeGoesDestroysItsRigInstance)
{
    // Deleted as part of a subtree.
    HNode parent = Box();
    SpineNode(parent);
    EXPECT_EQ(nullptr, NewInstance()); // the one place is taken
    DeleteNode(m_Scene, parent);

    // Cleared with the scene's nodes.
    SpineNode(0);
    ClearNodes(m_Scene);

    // Deleted with the scene.
    SpineNode(0);
    DeleteScene(m_Scene);
    m_Scene = nullptr;

    wyRig::RigInstance* last = NewInstance();
    ASSERT_NE(nullptr, last);
    wyRig::InstanceDestroyParams destroy;
    destroy.m_Context = m_RigContext;
    destroy.m_Instance = last;
    wyRig::InstanceDestroy(destroy);
}

// The clone of a spine node never shares the source's instance.
TEST_F(GuiRigTest, CloneDoesNotShareTheRigInstance)
{
    HNode source = SpineNode(0);
    HNode clone = 0;
    ASSERT_EQ(RESULT_OK, CloneNode(m_Scene, source, &clone));
    EXPECT_NE(Slot(source)->m_Node.m_RigInstance, Slot(clone)->m_Node.m_RigInstance);
    DeleteNode(m_Scene, clone);
    EXPECT_NE(nullptr, Slot(source)->m_Node.m_RigInstance);
}
