// Internals shared by the engine's sources and its tests: the project
// settings as start-up reads them, the project search, the clock the step
// reads, and the pieces of a run.
#ifndef WY_ENGINE_PRIVATE_H
#define WY_ENGINE_PRIVATE_H

#include <graphics/graphics.h>
#include <vectormath/vectormath.h>
#include <wylib/configfile.h>

#include "engine/engine.h"

namespace wyRender
{
    struct RenderScriptInstance;
}

namespace wyEngine
{
    // The built-in "Connect" project's settings (INI text) and its size.
    extern const char BUILTIN_PROJECT[];
    extern const uint32 BUILTIN_PROJECT_SIZE;
    // The system font every run loads.
    extern const char* const SYSTEM_FONT_PATH; // "/builtins/fonts/system_font.fontc"

    // The built-in archive linked into the program, searched before the
    // project's content.
    const void* BuiltinsArchive();
    uint32 BuiltinsArchiveSize();

    // The instance of the loaded render prototype, null without one.
    wyRender::RenderScriptInstance* GetRenderScriptInstance(Engine* engine);

    // Completes the recording in progress, if any: the file gets its header,
    // the recorder and the frame buffer are freed and both nulled.
    void StopRecording(Engine* engine);

    // Every project setting start-up reads, after its conversion. Texts point
    // into the settings and live as long as they do.
    struct Settings
    {
        uint32 m_Width;                    // "display.width" (960)
        uint32 m_Height;                   // "display.height" (640)
        uint32 m_Samples;                  // "display.samples" (0)
        bool m_Fullscreen;                 // "display.fullscreen" (0)
        bool m_HighDPI;                    // "display.high_dpi" (0)
        bool m_UseVariableDt;              // "display.variable_dt" (0)
        uint32 m_UpdateFrequency;          // "display.update_frequency" (60) within 1..60
        bool m_Unpaced;                    // "display.vsync" 0 (1): no swap interval, no sleep before the swap
        uint32 m_SwapInterval;             // 60 / m_UpdateFrequency; 0 when unpaced
        const char* m_DisplayProfiles;     // "display.display_profiles"
        const char* m_Title;               // "project.title" ("TestTitle")
        bool m_WriteLog;                   // "project.write_log" (0)
        wyGraphics::TextureFilter m_MinFilter; // "graphics.default_texture_min_filter" ("linear")
        wyGraphics::TextureFilter m_MagFilter; // "graphics.default_texture_mag_filter" ("linear")
        uint32 m_MaxDrawCalls;             // "graphics.max_draw_calls" (1024)
        uint32 m_MaxCharacters;            // "graphics.max_characters" (8192)
        uint32 m_MaxDebugVertices;         // "graphics.max_debug_vertices" (10000)
        uint32 m_MaxResources;             // "resource.max_resources" (1024)
        uint32 m_FactoryFlags;             // from "resource.http_cache" (1) and debug mode
        uint32 m_MaxQueuedBytes;           // "message.max_queued_bytes" per socket (64 MiB)
        bool m_SharedState;                // "script.shared_state" (0)
        uint32 m_MaxCollectionInstances;   // "collection.max_instances" (1024)
        const char* m_UpdateOrder;         // "gameobject.update_order" (null)
        uint32 m_MaxParticleFX;            // "particle_fx.max_count" (64)
        uint32 m_MaxParticles;             // "particle_fx.max_particle_count" (1024)
        uint32 m_MaxRigInstances;          // "rig.max_instance_count" (128)
        float m_RepeatDelay;               // "input.repeat_delay" (0.5 s)
        float m_RepeatInterval;            // "input.repeat_interval" (0.2 s)
        const char* m_Gamepads;            // "input.gamepads"
        const char* m_GameBinding;         // "input.game_binding"
        uint32 m_MaxGuiComponents;         // "gui.max_count" (64)
        uint32 m_PhysicsWorldCount;        // "physics.world_count" (4)
        bool m_Physics3D;                  // "physics.type" ("2D") is "3D" in any case
        Vectormath::Aos::Vector3 m_Gravity; // "physics.gravity_x/y/z" (0, -10, 0)
        float m_PhysicsScale;              // "physics.scale" (1) within 0.01..1
        float m_ContactImpulseLimit;       // "physics.contact_impulse_limit" (0)
        uint32 m_MaxCollisions;            // "physics.max_collisions" (64)
        uint32 m_MaxContacts;              // "physics.max_contacts" (128)
        bool m_PhysicsDebug;               // "physics.debug" (0)
        float m_PhysicsDebugAlpha;         // "physics.debug_alpha" (0.9)
        float m_PhysicsDebugScale;         // "physics.debug_scale" (30)
        uint32 m_MaxSprites;               // "sprite.max_count" (128)
        uint32 m_SpriteSubpixels;          // lowest bit of "sprite.subpixels" (1)
        uint32 m_MaxModels;                // "model.max_count" (128)
        uint32 m_MaxSpineModels;           // "spine.max_count" (128)
        uint32 m_MaxLabels;                // "label.max_count" (64)
        uint32 m_LabelSubpixels;           // lowest bit of "label.subpixels" (1)
        uint32 m_MaxCollectionProxies;     // "collection_proxy.max_count" (8)
        uint32 m_MaxFactories;             // "factory.max_count" (128)
        uint32 m_MaxCollectionFactories;   // "collectionfactory.max_count" (128)
        const char* m_MainCollection;      // "bootstrap.main_collection"
        const char* m_RenderPrototype;     // "bootstrap.render"
    };

    // Reads and converts every setting; an unsupported physics type and a
    // scale outside 0.01..1 are logged as warnings.
    void ReadSettings(wyConfigFile::HConfig config, Settings* settings);

    // "linear" gives LINEAR_MIPMAP_NEAREST, anything else NEAREST_MIPMAP_NEAREST.
    wyGraphics::TextureFilter ConvertMinTextureFilter(const char* filter);
    // "linear" gives LINEAR, anything else NEAREST.
    wyGraphics::TextureFilter ConvertMagTextureFilter(const char* filter);
    // 0 becomes 1, anything above 60 (negative values too) 60.
    uint32 ClampUpdateFrequency(int32 frequency);

    // The project file: the last argument when there are two or more and it
    // does not start with '-', else the first existing search location.
    // False when there is none (the built-in project runs).
    bool FindProjectFile(int argc, char** argv, char* path, uint32 path_size);
    // Where the content of the project at project_path is read from: its
    // folder, or "arc:" and the path of "game.darc" when that lies beside it.
    void GetContentRoot(const char* project_path, char* root, uint32 root_size);
    // The last "--verify-graphics-calls=" argument's choice ("true" or
    // "false"), default_value without one; other values are warned about.
    bool GetVerifyGraphicsCalls(int argc, char** argv, bool default_value);

    // Sets the update priorities of the component kinds named in order
    // (comma-separated extensions; unknown ones are logged and skipped) and
    // sorts the register's kinds; order may be null.
    void SetUpdateOrder(Engine* engine, const char* order);

    // Loads the system font, the gamepad maps, the game binding, the render
    // prototype and the display profiles; false after the first failure.
    bool LoadBootstrapContent(Engine* engine, const Settings& settings);
    // Releases whatever LoadBootstrapContent got.
    void UnloadBootstrapContent(Engine* engine);

    // Start-up and tear-down as one table, in start-up order. Init runs the
    // rows' inits forwards; a row whose init fails has undone its own work,
    // and the rows before it are finalised, last first. Delete runs every
    // row's final, last first: a final releases what its row made and does
    // nothing when that is absent.
    struct InitState;
    struct InitRow
    {
        const char* m_Name;
        bool (*m_Init)(Engine* engine, InitState* state); // false after its logged reason
        void (*m_Final)(Engine* engine);                  // null for a row that holds nothing
    };
    extern const InitRow INIT_ROWS[];
    extern const uint32 INIT_ROW_COUNT;
    // Runs the finals of the first count rows, last first.
    void FinalizeRows(Engine* engine, uint32 count);

    // Start-up seams for tests; a default record is no hook at all.
    struct InitHooks
    {
        InitHooks() : m_FailRow(0), m_OnFinal(0), m_Context(0) {}
        const char* m_FailRow;                             // the row that fails in place of its init (null: none)
        void (*m_OnFinal)(const char* row, void* context); // told before each row's final runs (null: none)
        void* m_Context;                                   // given to m_OnFinal
    };
    // Replaces the hooks (null: none).
    void SetInitHooks(const InitHooks* hooks);

    // The clock the step reads, for tests to drive; null members stand for
    // wyTime::GetTime and wyTime::Sleep.
    struct Clock
    {
        Clock() : m_GetTime(0), m_Sleep(0) {}
        uint64 (*m_GetTime)();          // microseconds
        void (*m_Sleep)(uint32 microseconds);
    };
    // Replaces the clock (null: the system's).
    void SetClock(const Clock* clock);
    uint64 ClockTime();
    void ClockSleep(uint32 microseconds);

    // One run: New, Init, the application loop, Delete; the result of the run
    // (exit code 1 without reboot when Init failed).
    void InitRun(wyEngineService::EngineService* service, int argc, char** argv, RunCallback pre_run,
                 RunCallback post_run, void* context, RunResult* result);
}

#endif
