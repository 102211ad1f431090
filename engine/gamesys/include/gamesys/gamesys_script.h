// wyGameSystem script modules: registration and finalisation of the game
// systems' Lua modules as one set, the lookup of the calling game object
// that the modules share, and the window events forwarded to the one window
// listener of the process ("window" module).
//
// Threads: main thread only. The window listener is one for the process:
// the last window.set_listener in any Lua state replaces it.
#ifndef WY_GAMESYS_SCRIPT_H
#define WY_GAMESYS_SCRIPT_H

#include <gameobject/gameobject.h>
#include <resource/resource.h>

struct lua_State;

namespace wyGameSystem
{
    // Where the modules are registered; the engine fills every field.
    struct ScriptLibContext
    {
        ScriptLibContext();
        lua_State* m_LuaState;
        wyResource::HFactory m_Factory;
        wyGameObject::Register* m_Register;
    };

    // The platform's screen-dimming state; the "window" module's DIMMING_ numbers.
    enum DimMode
    {
        DIMMING_UNKNOWN = 0,
        DIMMING_ON = 1,
        DIMMING_OFF = 2,
    };

    // The "window" module's event numbers.
    enum WindowEvent
    {
        WINDOW_EVENT_FOCUS_LOST = 0,
        WINDOW_EVENT_FOCUS_GAINED = 1,
        WINDOW_EVENT_RESIZED = 2,
    };

    // Registers every game-system module in the context's Lua state; the
    // stack is unchanged. Once per Lua state that runs game object or GUI
    // scripts. True.
    bool InitializeScriptLibs(const ScriptLibContext& context);
    // Finalises the modules that keep state (the window listener among them).
    void FinalizeScriptLibs(const ScriptLibContext& context);

    // The game object of the running script; raises a Lua error when there is none.
    wyGameObject::Instance* CheckGoInstance(lua_State* L);

    // Runs the window listener with WINDOW_EVENT_FOCUS_GAINED or _LOST.
    void OnWindowFocus(bool focus);
    // Runs the window listener with WINDOW_EVENT_RESIZED and the size.
    void OnWindowResized(int width, int height);

    // Platform hooks. On this desktop setting does nothing and the mode is
    // always DIMMING_UNKNOWN.
    void PlatformSetDimMode(DimMode mode);
    DimMode PlatformGetDimMode();
}

#endif
