// The engine record: its constructor values and its release.
#include <stdlib.h>
#include <string.h>

#include <extension/extension.h>
#include <gamesys/gamesys_script.h>
#include <graphics/graphics.h>
#include <gui/gui.h>
#include <hid/hid.h>
#include <input/input.h>
#include <physics/physics.h>
#include <render/render.h>
#include <rig/rig.h>
#include <script/script.h>
#include <sound/sound.h>
#include <tracking/tracking.h>
#include <wylib/http_client.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "engine/engine_private.h"
#include "engine/engine_version.h"

namespace wyEngine
{
    const char* const REBOOT_PROGRAM_NAME = "wyengine";
    const char* const SYSTEM_SOCKET_NAME = "@system";
    const char* const ENGINE_VERSION = "1.2.96";
    const char* const ENGINE_SHA1 = WY_ENGINE_SHA1;

    Engine* New(wyEngineService::EngineService* service)
    {
        Engine* engine = new Engine();
        engine->m_EngineService = service;
        engine->m_Config = 0;
        memset(&engine->m_RunResult, 0, sizeof(engine->m_RunResult));
        engine->m_Alive = true;
        engine->m_Register = wyGameObject::NewRegister();
        engine->m_MainCollection = 0;
        engine->m_InputBuffer.SetCapacity(INPUT_BUFFER_CAPACITY);
        engine->m_ShowProfile = false;
        engine->m_GraphicsContext = 0;
        engine->m_RenderContext = 0;
        memset(&engine->m_PhysicsContext, 0, sizeof(engine->m_PhysicsContext));
        memset(&engine->m_ParticleFXContext, 0, sizeof(engine->m_ParticleFXContext));
        engine->m_RigContext = 0;
        engine->m_SharedScriptContext = 0;
        engine->m_GOScriptContext = 0;
        engine->m_RenderScriptContext = 0;
        engine->m_GuiScriptContext = 0;
        engine->m_Factory = 0;
        engine->m_SystemSocket = 0;
        memset(&engine->m_SpriteContext, 0, sizeof(engine->m_SpriteContext));
        memset(&engine->m_CollectionProxyContext, 0, sizeof(engine->m_CollectionProxyContext));
        memset(&engine->m_FactoryContext, 0, sizeof(engine->m_FactoryContext));
        memset(&engine->m_CollectionFactoryContext, 0, sizeof(engine->m_CollectionFactoryContext));
        memset(&engine->m_SpineModelContext, 0, sizeof(engine->m_SpineModelContext));
        memset(&engine->m_ModelContext, 0, sizeof(engine->m_ModelContext));
        memset(&engine->m_LabelContext, 0, sizeof(engine->m_LabelContext));
        engine->m_SystemFontMap = 0;
        engine->m_HidContext = 0;
        engine->m_InputContext = 0;
        engine->m_GameInputBinding = 0;
        engine->m_DisplayProfiles = 0;
        engine->m_TrackingContext = 0;
        engine->m_RenderScriptPrototype = 0;
        engine->m_FrameCount = 0;
        engine->m_UseVariableDt = false;
        // The first frame of a run is treated as a wake-up, so it reports one.
        engine->m_WasIconified = true;
        engine->m_QuitOnEsc = false;
        engine->m_PreviousFrameTime = 0;
        engine->m_UpdateFrequency = 0;
        engine->m_Width = 960;
        engine->m_Height = 640;
        engine->m_InvPhysicalWidth = 1.0f / 960.0f;
        engine->m_InvPhysicalHeight = 1.0f / 640.0f;
        engine->m_Recorder = 0;
        engine->m_RecordBuffer = 0;
        engine->m_RecordFrameIndex = 0;
        engine->m_RecordFramePeriod = 0;
        engine->m_InputOverflowLogged = false;
        return engine;
    }

    static void DeleteScriptContext(wyScript::Context* context)
    {
        if (context)
        {
            wyScript::Finalize(context);
            wyScript::DeleteContext(context);
        }
    }

    static void FinalizeScriptLibs(Engine* engine, lua_State* L)
    {
        wyGameSystem::ScriptLibContext context;
        context.m_LuaState = L;
        context.m_Factory = engine->m_Factory;
        context.m_Register = engine->m_Register;
        wyGameSystem::FinalizeScriptLibs(context);
    }

    void Delete(Engine* engine)
    {
        WY_ASSERT(engine != 0);
        if (engine->m_MainCollection && engine->m_Factory)
            wyResource::Release(engine->m_Factory, engine->m_MainCollection);
        engine->m_MainCollection = 0;
        // Collections marked for deletion go before the register does.
        if (engine->m_Register)
            wyGameObject::PostUpdate(engine->m_Register);

        // No HTTP request thread may be left blocked on a transfer while the
        // script contexts that would receive its answer go.
        wyHttpClient::ShutdownConnectionPool();
        if (engine->m_SharedScriptContext)
        {
            FinalizeScriptLibs(engine, wyScript::GetLuaState(engine->m_SharedScriptContext));
        }
        else
        {
            if (engine->m_GOScriptContext)
                FinalizeScriptLibs(engine, wyScript::GetLuaState(engine->m_GOScriptContext));
            if (engine->m_GuiContext.m_GuiContext)
                FinalizeScriptLibs(engine, wyGui::GetLuaState(engine->m_GuiContext.m_GuiContext));
        }
        wyHttpClient::ReopenConnectionPool();

        if (engine->m_Register)
            wyGameObject::DeleteRegister(engine->m_Register);
        engine->m_Register = 0;

        UnloadBootstrapContent(engine);

        if (wySound::IsInitialized())
            wySound::Finalize();
        if (engine->m_InputContext)
            wyInput::DeleteContext(engine->m_InputContext);
        engine->m_InputContext = 0;
        if (engine->m_RigContext)
            wyRig::DeleteContext(engine->m_RigContext);
        engine->m_RigContext = 0;
        if (engine->m_RenderContext)
            wyRender::DeleteRenderContext(engine->m_RenderContext, engine->m_RenderScriptContext);
        engine->m_RenderContext = 0;

        if (engine->m_HidContext)
        {
            wyHID::Final(engine->m_HidContext);
            wyHID::DeleteContext(engine->m_HidContext);
        }
        engine->m_HidContext = 0;

        if (engine->m_GuiContext.m_GuiContext)
            wyGui::DeleteContext(engine->m_GuiContext.m_GuiContext, engine->m_GuiScriptContext);
        engine->m_GuiContext.m_GuiContext = 0;

        if (engine->m_TrackingContext)
        {
            wyTracking::Finalize(engine->m_TrackingContext);
            wyTracking::Delete(engine->m_TrackingContext);
        }
        engine->m_TrackingContext = 0;

        if (engine->m_SharedScriptContext)
        {
            DeleteScriptContext(engine->m_SharedScriptContext);
        }
        else
        {
            DeleteScriptContext(engine->m_GOScriptContext);
            DeleteScriptContext(engine->m_RenderScriptContext);
            DeleteScriptContext(engine->m_GuiScriptContext);
        }
        engine->m_SharedScriptContext = engine->m_GOScriptContext = 0;
        engine->m_RenderScriptContext = engine->m_GuiScriptContext = 0;

        if (engine->m_Factory)
            wyResource::DeleteFactory(engine->m_Factory);
        engine->m_Factory = 0;

        // A recording lives to the end of the run: complete its file.
        StopRecording(engine);

        if (engine->m_GraphicsContext)
        {
            wyGraphics::CloseWindow(engine->m_GraphicsContext);
            wyGraphics::DeleteContext(engine->m_GraphicsContext);
            engine->m_GraphicsContext = 0;
        }

        if (engine->m_SystemSocket)
            wyMessage::DeleteSocket(engine->m_SystemSocket);
        engine->m_SystemSocket = 0;

        if (engine->m_PhysicsContext.m_Context)
        {
            if (engine->m_PhysicsContext.m_3D)
                wyPhysics::DeleteContext3D((wyPhysics::Context3D*)engine->m_PhysicsContext.m_Context);
            else
                wyPhysics::DeleteContext2D((wyPhysics::Context2D*)engine->m_PhysicsContext.m_Context);
            engine->m_PhysicsContext.m_Context = 0;
        }

        if (engine->m_Config)
        {
            wyExtension::AppParams params;
            params.m_ConfigFile = engine->m_Config;
            wyExtension::AppFinalize(&params);
            wyConfigFile::Delete(engine->m_Config);
            engine->m_Config = 0;
        }

        engine->m_ModuleContext.m_ScriptContexts.SetCapacity(0);
        engine->m_GuiContext.m_Worlds.SetCapacity(0);
        engine->m_InputBuffer.SetCapacity(0);
        delete engine;
    }
}
