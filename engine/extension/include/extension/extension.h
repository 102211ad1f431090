// wyExtension: the process-wide registry of native extensions.
//
// An extension is a static record of callbacks that hooks into the engine at
// two levels: once per run of the application (AppInitialize, AppFinalize,
// window focus events) and once per script context (m_Initialize with the
// context's Lua state, m_Update every frame, m_Finalize). The registry only
// keeps the list and drives the app-level calls; script contexts drive the
// per-context calls themselves, walking the list from GetFirstExtension.
//
// Records register before main, from a static initialiser
// (WY_REGISTER_EXTENSION below). A library holding such records must be a
// CMake OBJECT library, or the linker drops the unreferenced initialiser.
//
// Threads: registration runs during static initialisation; everything else on
// the main thread. No locks. Limits: at most MAX_EXTENSIONS records (script
// contexts keep one flag per record); registering more is a contract
// violation. Records are never unregistered.
#ifndef WY_EXTENSION_H
#define WY_EXTENSION_H

#include <wylib/configfile.h>

struct lua_State;

namespace wyExtension
{
    // Records a script context can track (its flag set has this many places).
    const uint32 MAX_EXTENSIONS = 64;

    // 0 is success; any other value is a failure.
    typedef int Result;
    const Result RESULT_OK = 0;

    enum EventID
    {
        EVENT_ID_FOCUS_GAINED = 0,
        EVENT_ID_FOCUS_LOST = 1,
    };

    // Handed to the app-level callbacks.
    struct AppParams
    {
        AppParams() : m_ConfigFile(0) {}
        wyConfigFile::HConfig m_ConfigFile; // project settings; not owned; default 0
    };

    // Handed to the per-context callbacks and to m_OnEvent.
    struct Params
    {
        Params() : m_ConfigFile(0), m_L(0) {}
        wyConfigFile::HConfig m_ConfigFile; // project settings; not owned; default 0
        lua_State* m_L;                     // the script context's Lua state; 0 for events
    };

    struct Event
    {
        Event() : m_Event(EVENT_ID_FOCUS_GAINED) {}
        EventID m_Event; // which event; default EVENT_ID_FOCUS_GAINED
    };

    // One static record per extension. Field order is fixed: extension code
    // may fill the record in order.
    struct Desc
    {
        const char* m_Name;                                  // used in log lines
        Result (*m_AppInitialize)(AppParams* params);        // app-level start; may be 0
        Result (*m_AppFinalize)(AppParams* params);          // app-level end; may be 0
        Result (*m_Initialize)(Params* params);              // per script context start; required
        Result (*m_Update)(Params* params);                  // per script context, every frame; may be 0
        void (*m_OnEvent)(Params* params, const Event* event); // app-level events; may be 0
        Result (*m_Finalize)(Params* params);                // per script context end; required
        Desc* m_Next;                                        // next record; set by Register
        bool m_AppInitialized;                               // m_AppInitialize ran and succeeded
    };

    // Makes desc the head of the list (desc->m_Next = old head). desc must
    // have m_Name, m_Initialize and m_Finalize and must not be registered yet.
    void Register(Desc* desc);
    // The record registered last, or 0 when none is; walk on with m_Next.
    Desc* GetFirstExtension();
    // Calls m_AppInitialize of every record that has one, in list order;
    // returns RESULT_OK or the first failure (later records are not called).
    Result AppInitialize(AppParams* params);
    // Calls m_AppFinalize of every app-initialised record that has one, in
    // list order, clearing its m_AppInitialized first; returns RESULT_OK.
    Result AppFinalize(AppParams* params);
    // Calls m_OnEvent of every app-initialised record that has one, in list order.
    void DispatchEvent(Params* params, const Event* event);
}

// Defines the record `symbol` and registers it from a static initialiser.
#define WY_REGISTER_EXTENSION(symbol, name, app_init, app_final, init, update, on_event, final)       \
    wyExtension::Desc symbol = {name, app_init, app_final, init, update, on_event, final, 0, false};  \
    namespace                                                                                         \
    {                                                                                                 \
        struct symbol##Registrar                                                                      \
        {                                                                                             \
            symbol##Registrar() { wyExtension::Register(&symbol); }                                   \
        } symbol##_registrar;                                                                         \
    }

#endif
