// The core alone, without the script half linked in: scenes are the core's
// own records and the callbacks do the core's part of their work.
#include <string.h>

#include <gtest/gtest.h>

#include <gui/gui.h>
#include <gui/seams.h>

using namespace wyGui;
using namespace Vectormath::Aos;

namespace
{
    class GuiCoreTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            NewContextParams params;
            m_Context = NewContext(&params);
            ASSERT_NE(nullptr, m_Context);
            NewSceneParams scene_params;
            m_Scene = NewScene(m_Context, &scene_params);
            ASSERT_NE(nullptr, m_Scene);
        }

        // Runs even when an assertion in SetUp stopped it early, so m_Scene may still be null
        // here. The scene goes before the context it was made in.
        void TearDown() override
        {
            if (m_Scene)
                DeleteScene(m_Scene);
            DeleteContext(m_Context, nullptr);
        }

        Context* m_Context = nullptr;
        Scene* m_Scene = nullptr;
    };
}

TEST_F(GuiCoreTest, NothingFillsTheSeams)
{
    // These pointers stay null as long as nothing registers into the seams; a failure here means
    // the other tests no longer run the core alone.
    const Seams* seams = GetSeams();
    EXPECT_EQ(nullptr, seams->m_NewContext);
    EXPECT_EQ(nullptr, seams->m_NewScene);
    EXPECT_EQ(nullptr, seams->m_DeleteScene);
    EXPECT_EQ(nullptr, seams->m_RunCallback);
    EXPECT_EQ(m_Context, GetSceneContext(m_Scene));
}

TEST_F(GuiCoreTest, CallbacksSucceedAndConsumeNothing)
{
    EXPECT_EQ(RESULT_OK, InitScene(m_Scene));
    EXPECT_EQ(RESULT_OK, ReloadScene(m_Scene));
    wyMessage::Message message;
    memset((void*)&message, 0, sizeof(message));
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, &message));
    InputAction actions[2];
    // Both start as true, so the checks below pass only if DispatchInput writes false to each
    // entry.
    bool consumed[2] = {true, true};
    EXPECT_EQ(RESULT_OK, DispatchInput(m_Scene, actions, 2, consumed));
    EXPECT_FALSE(consumed[0]);
    EXPECT_FALSE(consumed[1]);
}

TEST_F(GuiCoreTest, UpdateAdvancesAnimationsAndDeletesMarkedNodes)
{
    HNode moving = NewNode(m_Scene, Point3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 0.0f), NODE_TYPE_BOX);
    HNode doomed = NewNode(m_Scene, Point3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 0.0f), NODE_TYPE_BOX);
    ASSERT_NE(0u, moving);
    ASSERT_NE(0u, doomed);
    // Moves x from 0 to 10 over 1 second with no delay, so the 0.5 step below ends at 5.
    AnimateNode(m_Scene, moving, PROPERTY_POSITION, Vector4(10.0f, 0.0f, 0.0f, 0.0f), wyEasing::Curve(),
                PLAYBACK_ONCE_FORWARD, 1.0f, 0.0f, 0, 0, 0);
    MarkNodeDeleted(m_Scene, doomed);
    // One UpdateScene call must do both jobs: step the animation and remove the marked node, which
    // leaves one of the two.
    EXPECT_EQ(RESULT_OK, UpdateScene(m_Scene, 0.5f));
    EXPECT_FALSE(IsNodeLive(m_Scene, doomed));
    EXPECT_EQ(1u, GetNodeCount(m_Scene));
    EXPECT_NEAR(5.0f, GetNodePosition(m_Scene, moving).getX(), 1e-4f);
    EXPECT_EQ(RESULT_OK, FinalScene(m_Scene));
}
