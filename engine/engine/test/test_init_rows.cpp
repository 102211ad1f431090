// Start-up as a table of rows: a start-up that stops at a row releases the
// rows before it, last first, and nothing else; Delete walks every final.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gameobject/gameobject.h>
#include <sound/sound.h>
#include <wylib/message.h>

#include "run_fixture.h"
#include <wytest/log_capture.h>

namespace
{
    using Names = std::vector<std::string>;

    void Seen(const char* row, void* finals) { ((Names*)finals)->push_back(row); }

    // The finals of the first count rows, last first.
    Names FinalsBefore(uint32_t count)
    {
        Names names;
        for (uint32_t i = count; i-- > 0;)
            if (wyEngine::INIT_ROWS[i].m_Final)
                names.push_back(wyEngine::INIT_ROWS[i].m_Name);
        return names;
    }

    uint32_t RowIndex(const char* name)
    {
        for (uint32_t i = 0; i < wyEngine::INIT_ROW_COUNT; ++i)
            if (std::string(name) == wyEngine::INIT_ROWS[i].m_Name)
                return i;
        ADD_FAILURE() << "no start-up row '" << name << "'";
        return 0;
    }

    class EngineInitRows : public wyEngineTest::EngineRun
    {
    protected:
        void TearDown() override
        {
            wyEngine::SetInitHooks(nullptr);
            EngineRun::TearDown();
        }

        // Reports each final into m_Finals; fail_row (null: none) fails in place of its init.
        void Hook(const char* fail_row)
        {
            m_Finals.clear();
            wyEngine::InitHooks hooks;
            hooks.m_FailRow = fail_row;
            hooks.m_OnFinal = Seen;
            hooks.m_Context = &m_Finals;
            wyEngine::SetInitHooks(&hooks);
        }

        // After a failed start-up nothing is left for Delete to release.
        void ExpectNothingHeld()
        {
            const wyEngine::Engine* e = m_Engine;
            EXPECT_EQ(nullptr, e->m_Config);
            EXPECT_EQ(nullptr, e->m_GraphicsContext);
            EXPECT_EQ(nullptr, e->m_Factory);
            EXPECT_EQ(nullptr, e->m_SharedScriptContext);
            EXPECT_EQ(nullptr, e->m_GOScriptContext);
            EXPECT_EQ(nullptr, e->m_RenderScriptContext);
            EXPECT_EQ(nullptr, e->m_GuiScriptContext);
            EXPECT_EQ(0u, e->m_ModuleContext.m_ScriptContexts.Size());
            EXPECT_EQ(nullptr, e->m_HidContext);
            EXPECT_EQ(nullptr, e->m_RenderContext);
            EXPECT_EQ(nullptr, e->m_RigContext);
            EXPECT_EQ(nullptr, e->m_InputContext);
            EXPECT_EQ(0u, e->m_SystemSocket);
            EXPECT_EQ(nullptr, e->m_GuiContext.m_GuiContext);
            EXPECT_EQ(nullptr, e->m_PhysicsContext.m_Context);
            EXPECT_EQ(nullptr, e->m_SystemFontMap);
            EXPECT_EQ(nullptr, e->m_GameInputBinding);
            EXPECT_EQ(nullptr, e->m_RenderScriptPrototype);
            EXPECT_EQ(nullptr, e->m_DisplayProfiles);
            EXPECT_EQ(nullptr, e->m_TrackingContext);
            EXPECT_EQ(nullptr, e->m_MainCollection);
            // The register comes with the record; it goes with the kinds.
            if (e->m_Register)
            {
                EXPECT_EQ(0u, wyGameObject::GetComponentTypeCount(e->m_Register));
            }
            wyMessage::HSocket socket = 0;
            EXPECT_NE(wyMessage::RESULT_OK, wyMessage::GetSocket(wyEngine::SYSTEM_SOCKET_NAME, &socket));
            EXPECT_FALSE(wySound::IsInitialized());
            EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
        }

        // Deletes the engine and lets the window layer start again.
        void Restart()
        {
            wyEngine::SetInitHooks(nullptr);
            Finish();
            glfwTerminate();
            wyGlfwFake::Reset();
        }

        Names m_Finals;
    };
}

TEST_F(EngineInitRows, AStartUpThatStopsAtARowFinalisesOnlyTheRowsBeforeIt)
{
    ASSERT_LT(0u, wyEngine::INIT_ROW_COUNT);
    for (uint32_t n = 0; n < wyEngine::INIT_ROW_COUNT; ++n)
    {
        const char* row = wyEngine::INIT_ROWS[n].m_Name;
        SCOPED_TRACE(row);
        Hook(row);
        EXPECT_FALSE(Start("frames"));
        EXPECT_EQ(FinalsBefore(n), m_Finals);
        ExpectNothingHeld();
        Restart();
    }
}

// The rows' own failures take the same way out, and a row that fails
// half-way gives back what it got first (the sanitizer build reports a
// resource it kept).
TEST_F(EngineInitRows, ARowThatFailsUndoesItsOwnWork)
{
    struct Case
    {
        const char* m_Row;
        std::vector<std::string> m_Args;
        int m_FailOpen;
        const char* m_Line; // null: the callee's own line
    } cases[] = {
        {"window", {}, 1, "FATAL:ENGINE: Could not open window (-2)."},
        // The system font and the gamepad maps load before the binding fails.
        {"bootstrap content", {"--config=input.game_binding=/missing.input_bindingc"}, 0,
         "WARNING:ENGINE: Unable to load bootstrap data."},
        {"main collection", {"--config=bootstrap.main_collection=/missing.collectionc"}, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Row);
        Hook(nullptr);
        wyGlfwFake::Get()->m_FailOpen = c.m_FailOpen;
        wytest::LogCapture log;
        EXPECT_FALSE(Start("frames", c.m_Args));
        if (c.m_Line)
        {
            EXPECT_TRUE(log.Contains(c.m_Line));
        }
        EXPECT_EQ(FinalsBefore(RowIndex(c.m_Row)), m_Finals);
        ExpectNothingHeld();
        Restart();
    }
}

// Delete after a full start-up runs every final, each before the finals of
// the rows it was made with.
TEST_F(EngineInitRows, DeleteFinalisesEveryRowBeforeWhatItNeeds)
{
    Hook(nullptr);
    ASSERT_TRUE(Start("frames"));
    EXPECT_TRUE(m_Finals.empty());
    Finish();
    EXPECT_EQ(FinalsBefore(wyEngine::INIT_ROW_COUNT), m_Finals);

    struct Need
    {
        const char* m_Row;
        const char* m_Needs;
    } needs[] = {
        {"main collection", "kinds"},              // its components' worlds
        {"main collection", "script modules"},     // the scripts' final callbacks
        {"bootstrap content", "resource factory"}, // released into it
        {"bootstrap content", "input"},            // the game binding
        {"kinds", "gui"},                          // collections left in the register
        {"kinds", "physics"},
        {"gui", "rig"},                            // made with both
        {"gui", "hid"},
        {"physics", "render context"},             // its debug drawing
        {"render context", "script contexts"},     // the render script context
        {"render context", "graphics context"},
        {"input", "hid"},
        {"script contexts", "resource factory"},
        {"script contexts", "extensions"},         // per-context extension finals
        {"resource factory", "graphics context"},  // textures
        {"window", "graphics context"},
        {"extensions", "project load"},            // given the settings
    };
    for (const Need& need : needs)
    {
        auto row = std::find(m_Finals.begin(), m_Finals.end(), need.m_Row);
        auto needed = std::find(m_Finals.begin(), m_Finals.end(), need.m_Needs);
        ASSERT_NE(m_Finals.end(), row) << need.m_Row;
        ASSERT_NE(m_Finals.end(), needed) << need.m_Needs;
        EXPECT_LT(row, needed) << need.m_Row << " goes before " << need.m_Needs;
    }
}
