// One frame of a run, and the clock it reads.
#include <stdio.h>

#include <engineservice/engine_service.h>
#include <gui/gui.h>
#include <gui/gui_script.h>
#include <graphics/graphics.h>
#include <hid/hid.h>
#include <input/input.h>
#include <profilerender/profile_render.h>
#include <record/record.h>
#include <render/render.h>
#include <render/render_script.h>
#include <resource/resource.h>
#include <rig/rig.h>
#include <script/script.h>
#include <sound/sound.h>
#include <tracking/tracking.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/time.h>
#include <wylib/wyassert.h>
#include <wylib/wylib.h>

#include <stdlib.h>

#include <gamesys/render_resources.h>

#include "engine/engine_callbacks.h"
#include "engine/engine_private.h"

namespace wyEngine
{
    // In microseconds, so 0.1 s: a minimised window costs about ten passes of the loop a second
    // instead of a busy spin, since that path has no swap to pace it.
    static const uint32 ICONIFIED_SLEEP_US = 100000;
    // A variable step never exceeds this many fixed steps.
    static const float MAX_VARIABLE_STEPS = 25.0f;

    // Shared by every run in the process; with both members null the system clock is used.
    static Clock g_Clock;

    // The record is copied, so the caller's may go out of scope; null puts back a default record
    // and with it the system clock.
    void SetClock(const Clock* clock) { g_Clock = clock ? *clock : Clock(); }
    uint64 ClockTime() { return g_Clock.m_GetTime ? g_Clock.m_GetTime() : wyTime::GetTime(); }
    void ClockSleep(uint32 microseconds)
    {
        if (g_Clock.m_Sleep)
            g_Clock.m_Sleep(microseconds);
        else
            wyTime::Sleep(microseconds);
    }

    // Null both without a prototype and when the prototype holds no instance, so callers must test
    // the result; Simulate takes null as the cue to clear and draw by itself.
    wyRender::RenderScriptInstance* GetRenderScriptInstance(Engine* engine)
    {
        return engine->m_RenderScriptPrototype ? engine->m_RenderScriptPrototype->m_Instance : 0;
    }

    static bool IsIconified(Engine* engine)
    {
        return wyGraphics::GetWindowState(engine->m_GraphicsContext, wyGraphics::WINDOW_STATE_ICONIFIED) != 0;
    }

    // A shared context gets exactly one update per frame. Without one, each separate context that
    // exists gets its own, and null entries are skipped.
    static void UpdateScriptExtensions(Engine* engine)
    {
        if (engine->m_SharedScriptContext)
        {
            wyScript::UpdateExtensions(engine->m_SharedScriptContext);
            return;
        }
        wyScript::Context* contexts[] = {engine->m_GOScriptContext, engine->m_RenderScriptContext,
                                         engine->m_GuiScriptContext};
        for (uint32 i = 0; i < WY_ARRAY_SIZE(contexts); ++i)
            if (contexts[i])
                wyScript::UpdateExtensions(contexts[i]);
    }

    // Runs inside the open profile and before Simulate, so the figures are those at the start of
    // the frame, before this frame's scripts have run.
    static void AddLuaCounters(Engine* engine)
    {
        wyProfile::AddCounter("Lua.Refs", (uint32)wyScript::GetLuaRefCount());
        int kb = 0;
        if (engine->m_SharedScriptContext)
        {
            kb = wyScript::GetLuaGCCount(wyScript::GetLuaState(engine->m_SharedScriptContext));
        }
        else
        {
            if (engine->m_GOScriptContext)
                kb += wyScript::GetLuaGCCount(wyScript::GetLuaState(engine->m_GOScriptContext));
            if (engine->m_GuiContext.m_GuiContext)
                kb += wyScript::GetLuaGCCount(wyGui::GetLuaState(engine->m_GuiContext.m_GuiContext));
        }
        wyProfile::AddCounter("Lua.Mem", (uint32)kb);
    }

    // Needs a completed Simulate: that has drawn and cleared the game's render objects, so the
    // list built here holds just the profiler's, and they land on top of the finished picture
    // before the swap.
    static void DrawProfile(Engine* engine, wyProfile::Profile* profile)
    {
        WY_PROFILE("Profile", "Draw");
        // Profiling stays paused until the drawing is done, so the overlay does not measure
        // itself. Every way out of this function must reach the matching unpause.
        wyProfile::Pause(true);
        wyRender::RenderContext* render = engine->m_RenderContext;
        wyRender::RenderListBegin(render);
        wyProfileRender::Draw(profile, render, engine->m_SystemFontMap);
        wyRender::RenderListEnd(render);
        float w = (float)wyGraphics::GetWindowWidth(engine->m_GraphicsContext);
        float h = (float)wyGraphics::GetWindowHeight(engine->m_GraphicsContext);
        // The sizes are divisors in the projection below, so a window reported as 0 wide or high
        // must not reach it.
        if (w < 1.0f)
            w = 1.0f;
        if (h < 1.0f)
            h = 1.0f;
        wyRender::SetViewMatrix(render, Vectormath::Aos::Matrix4::identity());
        // Maps window pixels with the origin bottom left to clip space. The vectors are columns: x
        // becomes x * 2 / w - 1, so with w = 960, x = 0 gives -1, 480 gives 0 and 960 gives 1.
        wyRender::SetProjectionMatrix(
            render, Vectormath::Aos::Matrix4(Vectormath::Aos::Vector4(2.0f / w, 0.0f, 0.0f, 0.0f),
                                             Vectormath::Aos::Vector4(0.0f, 2.0f / h, 0.0f, 0.0f),
                                             Vectormath::Aos::Vector4(0.0f, 0.0f, 1.0f, 0.0f),
                                             Vectormath::Aos::Vector4(-1.0f, -1.0f, 0.0f, 1.0f)));
        wyRender::DrawRenderList(render, 0, 0);
        wyRender::ClearRenderObjects(render);
        wyProfile::Pause(false);
    }

    static void RecordFrame(Engine* engine)
    {
        // The period is tested first because a modulo by 0 is undefined; 0 records nothing. A
        // period of 2 records frames 0, 2, 4 and so on.
        if (engine->m_RecordFramePeriod && engine->m_RecordFrameIndex % engine->m_RecordFramePeriod == 0)
        {
            // Four bytes per BGRA pixel: 960 x 640 needs 2457600 bytes. The record buffer must
            // hold at least this many.
            uint32 size = wyGraphics::GetWidth(engine->m_GraphicsContext) *
                          wyGraphics::GetHeight(engine->m_GraphicsContext) * 4;
            wyGraphics::ReadPixels(engine->m_GraphicsContext, engine->m_RecordBuffer, size);
            wyRecord::Result r =
                wyRecord::RecordFrame(engine->m_Recorder, engine->m_RecordBuffer, size, wyRecord::BUFFER_FORMAT_BGRA);
            if (r != wyRecord::RESULT_OK)
                wyLogError("Error while recoding frame (%d)", r);
        }
        // Counts skipped and failed frames too, so an error does not shift which later frames are
        // recorded.
        ++engine->m_RecordFrameIndex;
    }

    // A game whose scripts never post acquire_input_focus hears nothing and
    // says nothing: in debug mode the first pressed action that reaches no
    // focused object names the cause, once a run.
    static void LogInputForNoOne(Engine* engine)
    {
        if (engine->m_InputUnheardLogged || !wyLib::IsDebugMode() || !engine->m_MainCollection ||
            wyGameObject::GetInputFocusCount(engine->m_MainCollection) > 0)
            return;
        for (uint32 i = 0; i < engine->m_InputBuffer.Size(); ++i)
            if (engine->m_InputBuffer[i].m_ActionId != 0 && engine->m_InputBuffer[i].m_Pressed)
            {
                wyLogWarning("Input of the game binding arrived, but no game object has input focus: a script gets "
                          "on_input after msg.post(\".\", \"acquire_input_focus\") (in its init, say).");
                engine->m_InputUnheardLogged = true;
                return;
            }
    }

    // The simulation part of a frame (steps 10 to 23); false when the frame
    // ends early, without a swap.
    static bool Simulate(Engine* engine, float dt)
    {
        WY_PROFILE("Engine", "Sim");
        wyResource::UpdateFactory(engine->m_Factory);
        wyHID::Update(engine->m_HidContext);
        // Step has already tested this, but the HID update just above polls window events and may
        // have seen the window minimised since.
        if (IsIconified(engine))
            return false;

        UpdateScriptExtensions(engine);
        wySound::Update();

        wyHID::KeyboardPacket keyboard;
        bool have_keys = wyHID::GetKeyboardPacket(engine->m_HidContext, &keyboard);
        if ((engine->m_QuitOnEsc && have_keys && wyHID::GetKey(&keyboard, wyHID::KEY_ESC)) ||
            wyGraphics::GetWindowState(engine->m_GraphicsContext, wyGraphics::WINDOW_STATE_OPENED) == 0)
        {
            // IsRunning reads this after the step and ends the loop. Returning false also skips
            // the swap, the recording and the frame count for this last pass.
            engine->m_Alive = false;
            return false;
        }

        if (engine->m_GameInputBinding)
        {
            wyInput::UpdateBinding(engine->m_GameInputBinding, dt);
            // GOActionCallback only appends, so last frame's actions must go first. Clearing the
            // flag as well allows one overflow warning per frame.
            engine->m_InputBuffer.SetSize(0);
            engine->m_InputOverflowLogged = false;
            wyInput::ForEachActive(engine->m_GameInputBinding, GOActionCallback, engine);
            // Actions carrying text go last; the order within each group is free.
            qsort(engine->m_InputBuffer.Begin(), engine->m_InputBuffer.Size(), sizeof(wyGameObject::InputAction),
                  InputBufferOrderSort);
            if (engine->m_InputBuffer.Size() > 0)
            {
                LogInputForNoOne(engine);
                wyGameObject::DispatchInput(engine->m_MainCollection, engine->m_InputBuffer.Begin(),
                                            engine->m_InputBuffer.Size());
            }
        }

        wyGameObject::UpdateContext update_context;
        update_context.m_DT = dt;
        wyGameObject::Update(engine->m_MainCollection, &update_context);
        wyRig::Update(engine->m_RigContext, dt);

        wyRender::RenderContext* render = engine->m_RenderContext;
        wyRender::RenderScriptInstance* render_instance = GetRenderScriptInstance(engine);
        // Collections submit their entries between Begin and End, so the list is complete before
        // the render script or the fallback below draws from it.
        wyRender::RenderListBegin(render);
        wyGameObject::Render(engine->m_MainCollection);
        if (render_instance)
            wyRender::DispatchRenderScriptInstance(render_instance);
        wyRender::RenderListEnd(render);

        if (render_instance)
        {
            wyRender::UpdateRenderScriptInstance(render_instance);
        }
        else
        {
            // Without a render script nothing else sets the viewport or clears the buffers, so
            // both are done here over the whole window, with depth cleared to 1, before the list
            // is drawn.
            wyGraphics::Context* graphics = engine->m_GraphicsContext;
            wyGraphics::SetViewport(graphics, 0, 0, (int32)wyGraphics::GetWindowWidth(graphics),
                                    (int32)wyGraphics::GetWindowHeight(graphics));
            wyGraphics::Clear(graphics,
                              wyGraphics::BUFFER_TYPE_COLOR_BIT | wyGraphics::BUFFER_TYPE_DEPTH_BIT |
                                  wyGraphics::BUFFER_TYPE_STENCIL_BIT,
                              0, 0, 0, 0, 1.0f, 0);
            wyRender::DrawRenderList(render, 0, 0);
        }

        wyGameObject::PostUpdate(engine->m_MainCollection);
        wyGameObject::PostUpdate(engine->m_Register);
        // Must follow the drawing above and precede the next frame's list, or this frame's objects
        // would still be there when that one, or the profiler's, is built.
        wyRender::ClearRenderObjects(render);

        // Runs after the update and the drawing, and true is returned whatever the handlers do, so
        // a frame in which one of them ends the run is still swapped and counted.
        wyMessage::Dispatch(engine->m_SystemSocket, Dispatch, engine);
        return true;
    }

    void Step(Engine* engine)
    {
        WY_ASSERT(engine != 0);
        // Each step starts alive with exit code 0, so a stop requested between steps is lost; it
        // has to be set during the step for IsRunning to see it.
        engine->m_Alive = true;
        engine->m_RunResult.m_ExitCode = 0;

        const float fixed_dt = 1.0f / (float)(engine->m_UpdateFrequency ? engine->m_UpdateFrequency : 60);
        uint64 now = ClockTime();
        float dt = fixed_dt;
        // The times are unsigned, so a clock that went backwards would wrap to a huge step; it
        // gets the fixed step instead, as does one that has not moved.
        if (engine->m_UseVariableDt && now > engine->m_PreviousFrameTime)
        {
            float measured = (float)(now - engine->m_PreviousFrameTime) * 0.000001f;
            // At 60 Hz the cap is 25 / 60, about 0.417 s: a 2 s stall advances the game by 0.417
            // s, while a 20 ms frame passes unchanged.
            float cap = MAX_VARIABLE_STEPS * fixed_dt;
            dt = measured < cap ? measured : cap;
        }
        engine->m_PreviousFrameTime = now;

        // Placed before the minimised check, so tracking goes on while the game itself stands
        // still.
        if (engine->m_TrackingContext)
        {
            WY_PROFILE("Engine", "Tracking");
            wyTracking::Update(engine->m_TrackingContext, dt);
        }

        if (IsIconified(engine))
        {
            // Window events are still polled, so the window can be restored.
            wyHID::Update(engine->m_HidContext);
            ClockSleep(ICONIFIED_SLEEP_US);
            // The first variable step after waking is one fixed step.
            uint64 fixed_us = (uint64)(fixed_dt * 1000000.0f);
            uint64 woke = ClockTime();
            // At 60 Hz fixed_us is 16666, so the next step measures about that much rather than
            // the time slept. The test keeps the unsigned subtraction from wrapping when the clock
            // reads less than one step.
            engine->m_PreviousFrameTime = woke > fixed_us ? woke - fixed_us : 0;
            engine->m_WasIconified = true;
            return;
        }

        if (engine->m_WasIconified)
        {
            if (engine->m_TrackingContext)
                wyTracking::PostSimpleEvent(engine->m_TrackingContext, "@Invoke");
            engine->m_WasIconified = false;
        }

        // Without the profiler (a program that did not start it) there is no frame to close.
        wyProfile::Profile* profile = wyProfile::IsInitialized() ? wyProfile::Begin() : 0;
        // The block below closes the Frame scope before the profile is released, so the flag has
        // to live outside it.
        bool completed = false;
        {
            WY_PROFILE("Engine", "Frame");
            if (wyLib::IsDebugMode() && engine->m_ShowProfile)
                AddLuaCounters(engine);
            // Redirected output is usually buffered in blocks; flushing each frame lets a reader
            // follow it as the game runs.
            fflush(stdout);
            fflush(stderr);
            if (engine->m_EngineService)
                wyEngineService::Update(engine->m_EngineService);

            if (Simulate(engine, dt))
            {
                if (wyLib::IsDebugMode() && engine->m_ShowProfile)
                    DrawProfile(engine, profile);
                wyGraphics::Flip(engine->m_GraphicsContext);
                if (engine->m_Recorder)
                    RecordFrame(engine);
                completed = true;
            }
        }
        wyProfile::Release(profile);
        // Minimised, closing and otherwise cut-short passes are not counted, just those that
        // reached the swap.
        if (completed)
            ++engine->m_FrameCount;
    }

    // PerformStep and IsRunning adapt the engine to the untyped pointer of the application loop,
    // which InitRun starts with both.
    void PerformStep(void* engine) { Step((Engine*)engine); }

    int IsRunning(void* engine) { return ((Engine*)engine)->m_Alive ? 1 : 0; }
}
