// The window callbacks: a resize reaches "@render", the engine's scale, the
// GUI and the window listener (the socket may be missing); focus reaches the
// app-initialised extensions and the listener; close ends the run but keeps
// the window; and the window layer delivers all three to the engine.
#include <string.h>

#include <string>
#include <vector>

#include <extension/extension.h>
#include <gamesys/gamesys_script.h>
#include <gui/gui.h>
#include <render/render.wbx.h>
#include <wylib/configfile.h>

#include "engine/engine_callbacks.h"
#include "engine_fixture.h"
#include <wytest/log_capture.h>
#include <wytest_script/script_harness.h>

namespace
{
    // One call to OnEvent as the extension saw it. The two pointers are kept only so that the
    // focus test can compare them with the engine's settings and with null.
    struct FocusEvent
    {
        wyExtension::EventID m_Event;
        wyConfigFile::HConfig m_Config;
        lua_State* m_L;
    };
    // Global because the extension's callbacks are plain functions with no user pointer. SetUp
    // empties it, so records from an earlier test can't be counted in the next one.
    std::vector<FocusEvent> g_FocusEvents;

    wyExtension::Result AppInit(wyExtension::AppParams*) { return wyExtension::RESULT_OK; }
    wyExtension::Result AppFinal(wyExtension::AppParams*) { return wyExtension::RESULT_OK; }
    wyExtension::Result Init(wyExtension::Params*) { return wyExtension::RESULT_OK; }
    wyExtension::Result Final(wyExtension::Params*) { return wyExtension::RESULT_OK; }
    void OnEvent(wyExtension::Params* params, const wyExtension::Event* event)
    {
        g_FocusEvents.push_back({event->m_Event, params->m_ConfigFile, params->m_L});
    }
}

// Registration alone brings no events: the focus test expects OnEvent to stay silent until
// AppInitialize has run.
WY_REGISTER_EXTENSION(g_WindowTestExtension, "WindowTest", AppInit, AppFinal, Init, 0, OnEvent, Final)

namespace
{
    const char* const INSTANCE_TYPE = "WindowTestInstance";

    // Answers true for whatever it is given, so the number set as the current instance in SetUp
    // passes as a live one.
    int InstanceIsValid(lua_State* L)
    {
        lua_pushboolean(L, 1);
        return 1;
    }

    // The pair of zeros ends the list, as Lua's luaL_Reg arrays require.
    const luaL_Reg INSTANCE_META[] = {
        {"__is_valid", InstanceIsValid},
        {0, 0},
    };

    // A run with a GUI context, a window listener that records what it is
    // called with in window_events, and a capture socket standing in for
    // the renderer's "@render".
    class WindowEventsTest : public wyEngineTest::EngineTest
    {
    protected:
        void SetUp() override
        {
            wyEngineTest::EngineTest::SetUp();
            g_FocusEvents.clear();
            // The size passed below is sizeof less one, which keeps the string's closing zero out
            // of the parsed text.
            const char settings[] = "[project]\ntitle = window\n";
            ASSERT_EQ(wyConfigFile::RESULT_OK,
                      wyConfigFile::LoadFromBuffer(settings, sizeof(settings) - 1, 0, 0, &m_Engine->m_Config));

            m_Script = new wytest::ScriptContext();
            // The library context must hold the Lua state before the libraries are initialised
            // into it, and the window module must exist before the script below can call
            // window.set_listener.
            m_ScriptLibs.m_LuaState = m_Script->L();
            ASSERT_TRUE(wyGameSystem::InitializeScriptLibs(m_ScriptLibs));
            wytest::RegisterTestInstanceType(m_Script->L(), INSTANCE_TYPE, INSTANCE_META);
            wytest::SetTestInstance(m_Script->L(), INSTANCE_TYPE, 1);
            // The listener turns each call into one text: the event number, followed by the size
            // when the data has a width. A resize to 480 by 320 becomes "2 480x320", a gained
            // focus just "1".
            ASSERT_EQ(0, m_Script->Run("window_events = {}\n"
                                       "window.set_listener(function(self, event, data)\n"
                                       "  local text = tostring(event)\n"
                                       "  if data.width then text = text .. ' ' .. data.width .. 'x' .. data.height end\n"
                                       "  window_events[#window_events + 1] = text\n"
                                       "end)"));
            // The instance is needed only while the script registers its listener. Clearing it
            // means the window callbacks start without one left over from the set-up.
            wytest::ClearInstance(m_Script->L());

            wyGui::NewContextParams gui;
            gui.m_ScriptContext = m_Script->Get();
            // The starting size differs from every size the tests resize to, so a GUI that reports
            // 480 or 800 must have been told by the callback.
            gui.m_PhysicalWidth = 960;
            gui.m_PhysicalHeight = 640;
            m_Engine->m_GuiContext.m_GuiContext = wyGui::NewContext(&gui);
            ASSERT_NE(nullptr, m_Engine->m_GuiContext.m_GuiContext);

            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket(wyEngine::RENDER_SOCKET_NAME, &m_Render));
        }

        // Runs even when an assertion ended SetUp early, hence the null checks. The GUI context
        // goes before the script context it was created with, and the script libraries are
        // finalised while their Lua state still exists.
        void TearDown() override
        {
            if (m_Render)
                wyMessage::DeleteSocket(m_Render);
            if (m_Engine && m_Engine->m_GuiContext.m_GuiContext)
            {
                wyGui::DeleteContext(m_Engine->m_GuiContext.m_GuiContext, m_Script->Get());
                m_Engine->m_GuiContext.m_GuiContext = nullptr;
            }
            if (m_Script)
            {
                wyGameSystem::FinalizeScriptLibs(m_ScriptLibs);
                delete m_Script;
            }
            // Deleting the record app-finalises the extensions of its settings.
            wyEngineTest::EngineTest::TearDown();
        }

        // What the listener saw since the last call, joined by "|".
        std::string ListenerEvents()
        {
            // The chunk puts a fresh table in the global before joining the old one. The listener
            // looks the global up on each call, so later events land in the new table and the next
            // call returns only those; with no events the result is empty.
            return m_Script->Result("local t = window_events window_events = {} return table.concat(t, '|')");
        }

        // A copy of a message, payload included, so that a test can inspect it after Dispatch has
        // returned.
        struct Captured
        {
            uint64_t m_Id;
            uintptr_t m_Descriptor;
            wyMessage::URL m_Sender, m_Receiver;
            std::vector<uint8_t> m_Data;
        };

        // Static because Dispatch takes a plain function; user is the vector that RenderMessages
        // passes along.
        static void Capture(wyMessage::Message* message, void* user)
        {
            Captured c;
            c.m_Id = message->m_Id;
            c.m_Descriptor = message->m_Descriptor;
            c.m_Sender = message->m_Sender;
            c.m_Receiver = message->m_Receiver;
            c.m_Data.assign(message->m_Data, message->m_Data + message->m_DataSize);
            ((std::vector<Captured>*)user)->push_back(c);
        }

        // Takes the waiting messages off the socket, so a second call returns only what was posted
        // in between. It needs m_Render to be open.
        std::vector<Captured> RenderMessages()
        {
            std::vector<Captured> out;
            wyMessage::Dispatch(m_Render, Capture, &out);
            return out;
        }

        uint32_t GuiWidth()
        {
            uint32_t width = 0, height = 0;
            wyGui::GetPhysicalResolution(m_Engine->m_GuiContext.m_GuiContext, width, height);
            return width;
        }
        uint32_t GuiHeight()
        {
            uint32_t width = 0, height = 0;
            wyGui::GetPhysicalResolution(m_Engine->m_GuiContext.m_GuiContext, width, height);
            return height;
        }

        wytest::ScriptContext* m_Script = nullptr;
        wyGameSystem::ScriptLibContext m_ScriptLibs;
        // Zero means there is no socket to delete. A test that deletes the socket itself must
        // reset this, or TearDown would delete it a second time.
        wyMessage::HSocket m_Render = 0;
    };
}

TEST_F(WindowEventsTest, ResizePostsToRenderAndReachesTheScaleTheGuiAndTheListener)
{
    wytest::LogCapture log;
    wyEngine::OnWindowResize(m_Engine, 480, 320);

    std::vector<Captured> messages = RenderMessages();
    ASSERT_EQ(1u, messages.size());
    const Captured& m = messages[0];
    const wyWBX::Descriptor* descriptor = wyRenderWBX::WindowResized::m_WBXDescriptor;
    EXPECT_EQ(wyHashString64("window_resized"), m.m_Id);
    EXPECT_EQ(descriptor->m_NameHash, m.m_Id);
    EXPECT_EQ((uintptr_t)descriptor, m.m_Descriptor);
    // The payload is two 32-bit numbers, width then height: 4 + 4 = 8 bytes.
    ASSERT_EQ(8u, m.m_Data.size());
    uint32_t size[2];
    // Copied rather than cast, since the bytes in the vector are not uint32_t objects.
    memcpy(size, m.m_Data.data(), sizeof(size));
    EXPECT_EQ(480u, size[0]);
    EXPECT_EQ(320u, size[1]);
    EXPECT_EQ(0u, m.m_Sender.m_Socket) << "posted without a sender";
    EXPECT_EQ(m_Render, m.m_Receiver.m_Socket);
    EXPECT_EQ(0u, m.m_Receiver.m_Path);
    EXPECT_EQ(0u, m.m_Receiver.m_Fragment);

    EXPECT_FLOAT_EQ(1.0f / 480.0f, m_Engine->m_InvPhysicalWidth);
    EXPECT_FLOAT_EQ(1.0f / 320.0f, m_Engine->m_InvPhysicalHeight);
    EXPECT_EQ(480u, GuiWidth());
    EXPECT_EQ(320u, GuiHeight());
    EXPECT_EQ("2 480x320", ListenerEvents());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(WindowEventsTest, WithoutRenderSocketResizeLogsAndTheRestStillHappens)
{
    wyMessage::DeleteSocket(m_Render);
    m_Render = 0;
    wytest::LogCapture log;
    wyEngine::OnWindowResize(m_Engine, 800, 600);
    EXPECT_EQ((std::vector<std::string>{"ERROR:ENGINE: Could not find '@render' socket.\n"}), log.Lines());
    EXPECT_FLOAT_EQ(1.0f / 800.0f, m_Engine->m_InvPhysicalWidth);
    EXPECT_FLOAT_EQ(1.0f / 600.0f, m_Engine->m_InvPhysicalHeight);
    EXPECT_EQ(800u, GuiWidth());
    EXPECT_EQ(600u, GuiHeight());
    EXPECT_EQ("2 800x600", ListenerEvents());
}

TEST_F(WindowEventsTest, AZeroSideKeepsTheLastScale)
{
    wyEngine::OnWindowResize(m_Engine, 480, 320);
    // One divided by zero would make the scale infinite, so the values from 480 by 320 must
    // survive this call.
    wyEngine::OnWindowResize(m_Engine, 0, 0); // a minimised window
    EXPECT_FLOAT_EQ(1.0f / 480.0f, m_Engine->m_InvPhysicalWidth);
    EXPECT_FLOAT_EQ(1.0f / 320.0f, m_Engine->m_InvPhysicalHeight);
    EXPECT_EQ(2u, RenderMessages().size()) << "the renderer still hears of it";
    EXPECT_EQ("2 480x320|2 0x0", ListenerEvents());
}

TEST_F(WindowEventsTest, FocusReachesTheAppInitialisedExtensionsAndTheListener)
{
    wyEngine::OnWindowFocus(m_Engine, 1);
    EXPECT_TRUE(g_FocusEvents.empty()) << "an extension that was not app-initialised hears nothing";
    EXPECT_EQ("1", ListenerEvents());

    wyExtension::AppParams app;
    app.m_ConfigFile = m_Engine->m_Config;
    ASSERT_EQ(wyExtension::RESULT_OK, wyExtension::AppInitialize(&app));
    wyEngine::OnWindowFocus(m_Engine, 1);
    wyEngine::OnWindowFocus(m_Engine, 0);
    wyEngine::OnWindowFocus(m_Engine, 7); // any non-zero value is focus
    ASSERT_EQ(3u, g_FocusEvents.size());
    EXPECT_EQ(wyExtension::EVENT_ID_FOCUS_GAINED, g_FocusEvents[0].m_Event);
    EXPECT_EQ(wyExtension::EVENT_ID_FOCUS_LOST, g_FocusEvents[1].m_Event);
    EXPECT_EQ(wyExtension::EVENT_ID_FOCUS_GAINED, g_FocusEvents[2].m_Event);
    // The extension's numbers run opposite to the listener's: gained focus is 0 here but "1" in
    // the listener's text, and lost focus is 1 here but "0" there.
    EXPECT_EQ(0, (int)wyExtension::EVENT_ID_FOCUS_GAINED);
    EXPECT_EQ(1, (int)wyExtension::EVENT_ID_FOCUS_LOST);
    for (const FocusEvent& e : g_FocusEvents)
    {
        EXPECT_EQ(m_Engine->m_Config, e.m_Config) << "the project settings";
        EXPECT_EQ(nullptr, e.m_L) << "no Lua state";
    }
    // The 7 reaches the script as 1, so listeners see only the two values.
    EXPECT_EQ("1|0|1", ListenerEvents());
}

TEST_F(WindowEventsTest, TheWindowLayerDeliversResizeFocusAndClose)
{
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    wyGraphics::SetDevice(wyGraphics::GetNullDevice());
    m_Windowed = true;
    wyGraphics::ContextParams context_params;
    m_Engine->m_GraphicsContext = wyGraphics::NewContext(context_params);
    ASSERT_NE(nullptr, m_Engine->m_GraphicsContext);
    wyGraphics::WindowParams window;
    window.m_ResizeCallback = wyEngine::OnWindowResize;
    // OnWindowResize, OnWindowClose and OnWindowFocus get the engine through their user pointer,
    // so each callback needs its own set.
    window.m_ResizeCallbackUserData = m_Engine;
    window.m_CloseCallback = wyEngine::OnWindowClose;
    window.m_CloseCallbackUserData = m_Engine;
    window.m_FocusCallback = wyEngine::OnWindowFocus;
    window.m_FocusCallbackUserData = m_Engine;
    window.m_Width = 960;
    window.m_Height = 640;
    ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_Engine->m_GraphicsContext, &window));
    // Both results are dropped on purpose: anything that opening the window caused must not count
    // towards the checks below.
    RenderMessages();
    ListenerEvents();

    wyGlfwFake::QueueResize(480, 320);
    wyGlfwFake::QueueFocus(0);
    wyGlfwFake::QueueClose();
    // The queued events are delivered here, in the order they were queued, which is why the
    // listener's text has the resize before the lost focus. The close adds nothing to it.
    glfwPollEvents();

    EXPECT_EQ(1u, RenderMessages().size());
    EXPECT_FLOAT_EQ(1.0f / 480.0f, m_Engine->m_InvPhysicalWidth);
    EXPECT_EQ(320u, wyGraphics::GetWindowHeight(m_Engine->m_GraphicsContext));
    EXPECT_EQ("2 480x320|0", ListenerEvents());
    EXPECT_FALSE(m_Engine->m_Alive) << "closing ends the run";
    EXPECT_NE(0u, wyGraphics::GetWindowState(m_Engine->m_GraphicsContext, wyGraphics::WINDOW_STATE_OPENED))
        << "the window stays until the engine is deleted";
}
