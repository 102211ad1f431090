// The engine record: its constructor values and its release, which walks the
// start-up rows' finals (engine_init.cpp) backwards.
#include <string.h>

#include <wylib/wyassert.h>

#include "engine/engine_private.h"
#include "engine/engine_version.h"

namespace wyEngine
{
    // Becomes argument 0 of a rebooted run, so the message's own arguments start at index 1, where
    // FindProjectFile can find a project path.
    const char* const REBOOT_PROGRAM_NAME = "wyengine";
    const char* const SYSTEM_SOCKET_NAME = "@system";
    const char* const ENGINE_VERSION = "1.2.96";
    const char* const ENGINE_SHA1 = WY_ENGINE_SHA1;

    // Builds a record on which Init has not run yet. The zeroed pointers matter: the finals take
    // zero to mean that their row made nothing. The caller owns the record and ends it with
    // Delete, whether or not Init succeeded.
    Engine* New(wyEngineService::EngineService* service)
    {
        Engine* engine = new Engine();
        engine->m_EngineService = service;
        engine->m_Config = 0;
        memset(&engine->m_RunResult, 0, sizeof(engine->m_RunResult));
        engine->m_Alive = true;
        // The register is made here and not by a start-up row, yet it is released by the final of
        // the "kinds" row.
        engine->m_Register = wyGameObject::NewRegister();
        engine->m_MainCollection = 0;
        engine->m_InputBuffer.SetCapacity(INPUT_BUFFER_CAPACITY);
        engine->m_ShowProfile = false;
        engine->m_GraphicsContext = 0;
        engine->m_RenderContext = 0;
        // A zero m_Context is what makes the physics final return early.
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
        // A placeholder until the "frame timing" row stores a value from 1 to 60.
        engine->m_UpdateFrequency = 0;
        engine->m_Width = 960;
        engine->m_Height = 640;
        // These match the default size above, and the "display metrics" row replaces them with the
        // size of the window that really opened.
        engine->m_InvPhysicalWidth = 1.0f / 960.0f;
        engine->m_InvPhysicalHeight = 1.0f / 640.0f;
        engine->m_Recorder = 0;
        engine->m_RecordBuffer = 0;
        engine->m_RecordFrameIndex = 0;
        engine->m_RecordFramePeriod = 0;
        engine->m_InputOverflowLogged = false;
        engine->m_InputUnheardLogged = false;
        return engine;
    }

    // Also correct after a failed Init, which has already walked some of the finals: they cleared
    // their pointers, so the second walk skips what is gone.
    void Delete(Engine* engine)
    {
        WY_ASSERT(engine != 0);
        // Whatever start-up made, last first; the rows' finals skip what is absent.
        FinalizeRows(engine, INIT_ROW_COUNT);

        // The arrays are emptied after the finals because the contexts that used them have to be
        // gone first.
        engine->m_ModuleContext.m_ScriptContexts.SetCapacity(0);
        engine->m_GuiContext.m_Worlds.SetCapacity(0);
        engine->m_InputBuffer.SetCapacity(0);
        delete engine;
    }
}
