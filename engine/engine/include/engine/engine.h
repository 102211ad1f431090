// wyEngine: one run of the engine and the process around it.
//
// A run is made with New, initialised from the project settings by Init
// (window, every subsystem context, the resource and component kinds, the
// bootstrap content and the main collection), stepped once per frame by
// Step while m_Alive holds, and freed with Delete, which releases whatever
// the record holds in the reverse order of start-up. RunResult is what
// outlives the run: the exit code, or a request to run again in the same
// process with new arguments. Launch runs the engine until no run asks for a
// reboot; engine_main is the process entry around it.
//
// The "@system" socket of a run is drained once per frame with Dispatch as
// its handler: "exit" and "reboot" end the run after the frame, the two
// toggles flip the profiler overlay and physics debug drawing, "start_record"
// and "stop_record" drive the screen recorder, "set_update_frequency" sets
// the frame rate and swap interval and "hide_app" iconifies the window. Log
// lines are in domain "ENGINE".
//
// Threads: main thread only; the socket may be posted to from any thread.
#ifndef WY_ENGINE_H
#define WY_ENGINE_H

#include <wylib/array.h>
#include <wylib/configfile.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>
#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <gamesys/gamesys.h>
#include <resource/resource.h>

namespace wyEngineService
{
    struct EngineService;
    struct ServiceArgs;
}

namespace wyRender
{
    struct RenderContext;
    struct FontMap;
    struct DisplayProfiles;
}

namespace wyTracking
{
    struct Context;
}

namespace wyGameSystem
{
    struct RenderScriptPrototype;
}

namespace wyGraphics
{
    struct Context;
}

namespace wyHID
{
    struct Context;
}

namespace wyInput
{
    struct Context;
    struct Binding;
}

namespace wyRig
{
    struct RigContext;
}

namespace wyRender
{
    struct RenderContext;
}

namespace wyRecord
{
    struct Recorder;
}

namespace wyEngine
{
    enum RunAction
    {
        RUN_ACTION_NONE = 0,   // leave the process
        RUN_ACTION_REBOOT = 1, // run again with m_Argc / m_Argv
    };

    // Argument slots of a reboot: the program name and six arguments, in 32 slots.
    const uint32 MAX_RUN_ARGS = 32;
    // Input actions dispatched to the game objects per frame.
    const uint32 INPUT_BUFFER_CAPACITY = 64;
    // The program name a reboot puts in slot 0.
    extern const char* const REBOOT_PROGRAM_NAME; // "wyengine"
    // The name of the socket Dispatch serves.
    extern const char* const SYSTEM_SOCKET_NAME; // "@system"
    // The engine's version and the build's commit (40 hexadecimal digits,
    // all zeros for a build outside a git checkout).
    extern const char* const ENGINE_VERSION; // "1.2.96"
    extern const char* const ENGINE_SHA1;

    // What a run leaves behind.
    struct RunResult
    {
        int32 m_Argc;                // argument count of the next run
        char* m_Argv[MAX_RUN_ARGS];  // its arguments, heap copies the launcher frees
        int32 m_ExitCode;            // exit code of the process
        int32 m_Action;              // RunAction
    };

    // One run. Fields in the order the run fills them; the value New gives is
    // in brackets.
    struct Engine
    {
        wyEngineService::EngineService* m_EngineService; // [given to New] shared by every run; not owned
        wyConfigFile::HConfig m_Config;                  // [null] project settings
        RunResult m_RunResult;                           // [all zero]
        bool m_Alive;                                    // [true] the run goes on while set
        wyGameObject::Register* m_Register;              // [a new register]
        wyGameObject::Collection* m_MainCollection;      // [null] a resource of m_Factory
        wyArray<wyGameObject::InputAction> m_InputBuffer; // [empty, capacity 64]
        bool m_ShowProfile;                              // [false] draw the profiler overlay
        wyGraphics::Context* m_GraphicsContext;          // [null]
        wyRender::RenderContext* m_RenderContext;        // [null]
        wyGameSystem::PhysicsContext m_PhysicsContext;   // [zero] 2D or 3D context, "physics.*" limits
        wyGameSystem::ParticleFXContext m_ParticleFXContext; // [zero]
        wyRig::RigContext* m_RigContext;                 // [null]
        // With a shared Lua state the first is set and the other three are it.
        wyScript::Context* m_SharedScriptContext;        // [null]
        wyScript::Context* m_GOScriptContext;            // [null]
        wyScript::Context* m_RenderScriptContext;        // [null]
        wyScript::Context* m_GuiScriptContext;           // [null]
        wyResource::HFactory m_Factory;                  // [null]
        wyGameSystem::GuiContext m_GuiContext;           // [its own defaults]
        wyMessage::HSocket m_SystemSocket;               // [0] the "@system" socket
        wyGameSystem::SpriteContext m_SpriteContext;     // [zero] and the six records below
        wyGameSystem::CollectionProxyContext m_CollectionProxyContext;
        wyGameSystem::FactoryContext m_FactoryContext;
        wyGameSystem::CollectionFactoryContext m_CollectionFactoryContext;
        wyGameSystem::SpineModelContext m_SpineModelContext;
        wyGameSystem::ModelContext m_ModelContext;
        wyGameSystem::LabelContext m_LabelContext;
        wyGameObject::ModuleContext m_ModuleContext;     // [empty] script contexts that load Lua modules
        wyRender::FontMap* m_SystemFontMap;              // [null] a resource of m_Factory
        wyHID::Context* m_HidContext;                    // [null]
        wyInput::Context* m_InputContext;                // [null]
        wyInput::Binding* m_GameInputBinding;            // [null] a resource of m_Factory
        wyRender::DisplayProfiles* m_DisplayProfiles;    // [null] a resource of m_Factory
        wyTracking::Context* m_TrackingContext;          // [null] analytics, when the project enables them
        wyGameSystem::RenderScriptPrototype* m_RenderScriptPrototype; // [null] a resource of m_Factory
        uint32 m_FrameCount;                             // [0] frames completed
        bool m_UseVariableDt;                            // [false]
        bool m_WasIconified;                             // [true] so the first frame counts as a wake-up
        bool m_QuitOnEsc;                                // [false]
        uint64 m_PreviousFrameTime;                      // [0] microseconds
        uint32 m_UpdateFrequency;                        // [0] frames per second, set by start-up
        uint32 m_Width, m_Height;                        // [960, 640] project display size
        float m_InvPhysicalWidth, m_InvPhysicalHeight;   // [1/960, 1/640] reciprocals of the window size
        wyRecord::Recorder* m_Recorder;                  // [null] the recording in progress
        uint8* m_RecordBuffer;                           // [null] one captured frame, width x height x 4
        uint32 m_RecordFrameIndex;                       // [0] frames since the recording started
        uint32 m_RecordFramePeriod;                      // [0] capture every n-th frame, 1 or more while recording
        bool m_InputOverflowLogged;                      // [false] an action past the buffer was logged this frame
        bool m_InputUnheardLogged;                       // [false] input reaching no focused object was logged (once a run)
    };

    // A record with the values in brackets above; service may be null.
    Engine* New(wyEngineService::EngineService* service);
    // Releases everything the record holds, in the reverse order of start-up
    // (a recording in progress is completed), then the record. Leaves
    // m_RunResult's argument strings to whoever copied the result out.
    void Delete(Engine* engine);

    // Loads the project (the last argument when it does not start with '-',
    // else "./game.projectc", "build/default/game.projectc", "game.projectc"
    // beside the program, else the built-in project), opens the window and
    // creates every context; false after the logged reason, having released
    // again what it made (Delete still frees the record).
    bool Init(Engine* engine, int argc, char** argv);
    // One frame: time step, input, the main collection, rendering, "@system"
    // messages, the profiler overlay, the swap and a recorded frame.
    void Step(Engine* engine);
    // Step and m_Alive for the graphics device's application loop; engine is the Engine.
    void PerformStep(void* engine);
    int IsRunning(void* engine);

    // Called with the engine and the context before a run's frames and after them.
    typedef void (*RunCallback)(Engine* engine, void* context);
    // Runs the engine with argv (reboots run again with their arguments)
    // and returns the exit code of the last run. The engine service (debug
    // mode) is made on the port and with the network switch of service_args,
    // and lives across the reboots. Callbacks may be null.
    int Launch(int argc, char** argv, const wyEngineService::ServiceArgs* service_args, RunCallback pre_run,
               RunCallback post_run, void* context);
    // The same, with the service switches read from argv.
    int Launch(int argc, char** argv, RunCallback pre_run, RunCallback post_run, void* context);

    // The "@system" handler (a wyMessage::DispatchCallback); engine is the Engine.
    void Dispatch(wyMessage::Message* message, void* engine);
}

// The process entry: crash handler, schemas, sockets, profiler, log and the
// window layer, then Launch; the process exit code.
int engine_main(int argc, char** argv);

#endif
