// The engine record: the values New gives, and what Delete releases.
#include <gtest/gtest.h>

#include <engine/engine.h>
#include <gameobject/gameobject.h>
#include <hid/hid.h>
#include <input/input.h>
#include <resource/resource.h>
#include <rig/rig.h>
#include <script/script.h>
#include <wylib/configfile.h>

#include "engine_fixture.h"
#include "recording_probe.h"
#include <wytest/files.h>

// Checks both ends of an engine record's life. The first test reads the values New gives before
// anything else has touched the record. The others fill a record with a recording, a socket and
// the contexts of a run, then call Delete and look at what is left: the socket handle no longer
// valid, the video file complete. Handles and paths are kept in locals, because the record cannot
// be read after Delete.
TEST(EngineRecord, ConstructorValues)
{
    // Only the address is used, to see that the record keeps the pointer it was given. This holds
    // as long as New and Delete do not read through it, since an int is no real service.
    int service_stand_in = 0;
    wyEngineService::EngineService* service = (wyEngineService::EngineService*)&service_stand_in;
    wyEngine::Engine* e = wyEngine::New(service);
    ASSERT_NE(nullptr, e);

    EXPECT_EQ(service, e->m_EngineService);
    EXPECT_EQ(nullptr, e->m_Config);
    EXPECT_EQ(0, e->m_RunResult.m_Argc);
    for (uint32_t i = 0; i < wyEngine::MAX_RUN_ARGS; ++i)
        EXPECT_EQ(nullptr, e->m_RunResult.m_Argv[i]) << i;
    EXPECT_EQ(0, e->m_RunResult.m_ExitCode);
    EXPECT_EQ(wyEngine::RUN_ACTION_NONE, e->m_RunResult.m_Action);
    EXPECT_TRUE(e->m_Alive);
    // Unlike the contexts below, which start as null, the register is made by New itself, with no
    // component types in it yet.
    ASSERT_NE(nullptr, e->m_Register);
    EXPECT_EQ(0u, wyGameObject::GetComponentTypeCount(e->m_Register));
    EXPECT_EQ(1024u, wyGameObject::GetCollectionDefaultCapacity(e->m_Register));
    EXPECT_EQ(nullptr, e->m_MainCollection);
    // Room for 64 actions is reserved at once while the size stays 0.
    EXPECT_EQ(64u, e->m_InputBuffer.Capacity());
    EXPECT_EQ(0u, e->m_InputBuffer.Size());
    EXPECT_FALSE(e->m_ShowProfile);
    EXPECT_EQ(nullptr, e->m_GraphicsContext);
    EXPECT_EQ(nullptr, e->m_RenderContext);
    EXPECT_EQ(nullptr, e->m_PhysicsContext.m_Context);
    EXPECT_FALSE(e->m_PhysicsContext.m_Debug);
    EXPECT_FALSE(e->m_PhysicsContext.m_3D);
    EXPECT_EQ(0u, e->m_ParticleFXContext.m_MaxParticleFXCount);
    EXPECT_EQ(nullptr, e->m_RigContext);
    EXPECT_EQ(nullptr, e->m_SharedScriptContext);
    EXPECT_EQ(nullptr, e->m_GOScriptContext);
    EXPECT_EQ(nullptr, e->m_RenderScriptContext);
    EXPECT_EQ(nullptr, e->m_GuiScriptContext);
    EXPECT_EQ(nullptr, e->m_Factory);
    EXPECT_EQ(0u, e->m_GuiContext.m_Worlds.Size());
    EXPECT_EQ(nullptr, e->m_GuiContext.m_GuiContext);
    EXPECT_EQ(64u, e->m_GuiContext.m_MaxGuiComponents);
    // New opens no socket. Whoever needs one calls NewSocket on this field, as
    // DeleteReleasesEveryContext does for its second pass.
    EXPECT_EQ(0u, e->m_SystemSocket);
    EXPECT_EQ(nullptr, e->m_GuiContext.m_GuiContext);
    EXPECT_EQ(64u, e->m_GuiContext.m_MaxGuiComponents);
    EXPECT_EQ(0u, e->m_SpriteContext.m_MaxSpriteCount);
    EXPECT_EQ(0u, e->m_LabelContext.m_MaxLabelCount);
    EXPECT_EQ(nullptr, e->m_SystemFontMap);
    EXPECT_EQ(nullptr, e->m_DisplayProfiles);
    EXPECT_EQ(nullptr, e->m_TrackingContext);
    EXPECT_EQ(nullptr, e->m_RenderScriptPrototype);
    EXPECT_EQ(0u, e->m_ModuleContext.m_ScriptContexts.Size());
    EXPECT_EQ(nullptr, e->m_HidContext);
    EXPECT_EQ(nullptr, e->m_InputContext);
    EXPECT_EQ(nullptr, e->m_GameInputBinding);
    EXPECT_EQ(0u, e->m_FrameCount);
    EXPECT_FALSE(e->m_UseVariableDt);
    // So that the first frame of a run reports a wake-up.
    EXPECT_TRUE(e->m_WasIconified);
    EXPECT_FALSE(e->m_QuitOnEsc);
    EXPECT_EQ(0u, e->m_PreviousFrameTime);
    EXPECT_EQ(0u, e->m_UpdateFrequency);
    EXPECT_EQ(960u, e->m_Width);
    EXPECT_EQ(640u, e->m_Height);
    // The inverses match the default 960 x 640 size. Multiplied by the project size they give the
    // project units per window pixel, here 960 x 1/960 = 1.
    EXPECT_FLOAT_EQ(1.0f / 960.0f, e->m_InvPhysicalWidth);
    EXPECT_FLOAT_EQ(1.0f / 640.0f, e->m_InvPhysicalHeight);
    EXPECT_EQ(nullptr, e->m_Recorder);
    EXPECT_EQ(nullptr, e->m_RecordBuffer);
    EXPECT_EQ(0u, e->m_RecordFrameIndex);
    EXPECT_EQ(0u, e->m_RecordFramePeriod);
    EXPECT_FALSE(e->m_InputOverflowLogged);

    // The record is released with its contexts null and its socket 0, so Delete has to cope with
    // fields that were never filled.
    wyEngine::Delete(e);
}

using wyEngineTest::EngineTest;

TEST_F(EngineTest, DeleteCompletesTheRecordingAndFreesTheSocket)
{
    wytest::TempDir dir("engine");
    std::string path = dir.Path() + "/run.ivf";
    OpenWindow(64, 32);
    PostStartRecord(path);
    DispatchAll();
    RecordFrames(4);
    // Copied out first, as the field goes away with the record.
    wyMessage::HSocket socket = m_Engine->m_SystemSocket;

    wyEngine::Delete(m_Engine);
    m_Engine = nullptr;

    EXPECT_FALSE(wyMessage::IsSocketValid(socket));
    wyRecordTest::IVFFile file = wyRecordTest::ParseIVF(path);
    EXPECT_TRUE(file.m_Valid);
    // No stop message was posted, so the right frame count in the file shows that Delete completed
    // the recording.
    EXPECT_EQ(4u, file.m_FrameCount);
    EXPECT_EQ("vp8,64,32,4", wyRecordTest::Probe(path));
}

// Delete releases every context a run may hold, a shared script context
// once (the sanitizer build reports a leak or a second free).
TEST_F(EngineTest, DeleteReleasesEveryContext)
{
    for (bool shared : {false, true})
    {
        SCOPED_TRACE(shared ? "shared script context" : "three script contexts");
        // The first pass uses the fixture's record. Delete leaves m_Engine null, so the second
        // pass makes a record of its own, socket included.
        if (!m_Engine)
        {
            m_Engine = wyEngine::New(nullptr);
            ASSERT_EQ(wyMessage::RESULT_OK,
                      wyMessage::NewSocket(wyEngine::SYSTEM_SOCKET_NAME, &m_Engine->m_SystemSocket));
        }
        wyEngine::Engine* e = m_Engine;
        OpenWindow(64, 32);
        wytest::TempDir content("engine");
        const char project[] = "[project]\ntitle = Delete\n";
        // The size leaves out the string literal's terminating zero, so the parser sees only the
        // text.
        ASSERT_EQ(wyConfigFile::RESULT_OK,
                  wyConfigFile::LoadFromBuffer(project, sizeof(project) - 1, 0, nullptr, &e->m_Config));
        wyResource::NewFactoryParams factory_params;
        // Config and factory have to exist before the script contexts, which are created from
        // both.
        e->m_Factory = wyResource::NewFactory(&factory_params, ("file:" + content.Path()).c_str());
        ASSERT_NE(nullptr, e->m_Factory);

        // Addresses of the record's fields, so that both branches below fill the same three slots.
        wyScript::Context** slots[] = {&e->m_GOScriptContext, &e->m_RenderScriptContext, &e->m_GuiScriptContext};
        e->m_ModuleContext.m_ScriptContexts.SetCapacity(3);
        if (shared)
        {
            e->m_SharedScriptContext = wyScript::NewContext(e->m_Config, e->m_Factory);
            wyScript::Initialize(e->m_SharedScriptContext);
            for (wyScript::Context** slot : slots)
                *slot = e->m_SharedScriptContext;
            // Four fields point at this one context, but the module list gets it once. Delete has
            // to tell this case from the other, where three slots mean three contexts to free.
            e->m_ModuleContext.m_ScriptContexts.Push(e->m_SharedScriptContext);
        }
        else
        {
            for (wyScript::Context** slot : slots)
            {
                *slot = wyScript::NewContext(e->m_Config, e->m_Factory);
                wyScript::Initialize(*slot);
                e->m_ModuleContext.m_ScriptContexts.Push(*slot);
            }
        }

        // Comes before the input context, which is given this HID context through its parameters.
        e->m_HidContext = wyHID::NewContext(wyHID::NewContextParams());
        ASSERT_TRUE(wyHID::Init(e->m_HidContext));
        wyInput::NewContextParams input_params;
        input_params.m_HidContext = e->m_HidContext;
        e->m_InputContext = wyInput::NewContext(input_params);
        ASSERT_NE(nullptr, e->m_InputContext);
        wyRig::NewContextParams rig_params;
        // NewContext stores the new rig context through this address, so it lands directly in the
        // record.
        rig_params.m_Context = &e->m_RigContext;
        rig_params.m_MaxRigInstanceCount = 4;
        ASSERT_EQ(wyRig::RESULT_OK, wyRig::NewContext(rig_params));

        wyMessage::HSocket socket = e->m_SystemSocket;
        wyEngine::Delete(e);
        m_Engine = nullptr;
        EXPECT_FALSE(wyMessage::IsSocketValid(socket));
        // The window layer can start again for the next run.
        glfwTerminate();
    }
}
