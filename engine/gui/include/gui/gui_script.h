// wyGui scripts: the library's Lua half, its own target over the core
// (gui/gui.h). It makes each scene a script instance ("GuiScriptInstance",
// `self` to its callbacks) in the Lua state of the script context given at
// NewContext, loads compiled GUI scripts ("GuiScript", shared by the scenes
// made from one resource), runs their callbacks for the core's InitScene,
// UpdateScene, DispatchMessage, ... and binds the "gui" module. Linking it
// in fills the core's seams (gui/seams.h).
//
// Threads: main thread only, as the context's Lua state.
#ifndef WY_GUI_SCRIPT_H
#define WY_GUI_SCRIPT_H

#include "gui/gui.h"

struct lua_State;

namespace wyLuaWBX
{
    struct LuaSource;
}

namespace wyGui
{
    struct Script;

    // "init", "final", "update", "on_message", "on_input", "on_reload".
    extern const char* const SCRIPT_FUNCTION_NAMES[MAX_SCRIPT_FUNCTION_COUNT];

    // The Lua state of the context's script context.
    lua_State* GetLuaState(Context* context);

    // Registers the script user types and the "gui" module in the context's
    // Lua state (NewContext does). FinalizeScript undoes nothing (the state
    // outlives it).
    void InitializeScript(Context* context);
    void FinalizeScript(Context* context);

    // A new script without callbacks; null when Lua ran out of memory (logged).
    Script* NewScript(Context* context);
    void DeleteScript(Script* script);
    // Compiles and runs the chunk, then takes the six callbacks out of the
    // globals (a non-function value is logged and dropped).
    // RESULT_SYNTAX_ERROR when it does not compile, RESULT_SCRIPT_ERROR when
    // its run fails (the six globals are cleared then too); both logged.
    Result SetScript(Script* script, wyLuaWBX::LuaSource* source);
    Context* GetScriptContext(Script* script);

    // null detaches the scene from any script.
    void SetSceneScript(Scene* scene, Script* script);
    Script* GetSceneScript(Scene* scene);

    // The scene that is the running script instance, or null.
    Scene* GetSceneFromLua(lua_State* L);
    // Registry reference of the table in the context's Lua state where the
    // scene's script bindings keep what they hold (callbacks, curves).
    int GetSceneContextTable(Scene* scene);
}

#endif
