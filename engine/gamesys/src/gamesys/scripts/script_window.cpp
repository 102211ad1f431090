// The "window" module: one listener per process for focus and resize
// events, and the platform's screen-dimming hooks.
#include <gamesys/gamesys_script.h>

#include <script/script.h>
#include <script/script_binding.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gamesys/scripts/script_private.h"

namespace wyGameSystem
{
    // Holds one Lua function with the script instance that set it, and calls it when the window
    // gains or loses focus or changes size. The setter stores both as registry references in a
    // shared global, and the window hooks go through one runner that swaps the current instance in
    // and out around the call. References are released when a new listener replaces the old one
    // and at finalisation, which must happen while the Lua state is still open. The dim mode
    // functions keep no state and pass straight to the platform hooks.
    struct WindowListener
    {
        lua_State* m_LuaState; // main thread of the state that set it
        int m_Callback;        // registry reference of the function
        int m_Self;            // registry reference of the script instance
    };

    // A callback of LUA_NOREF means that nobody listens; the runner tests that field alone.
    static WindowListener g_Listener = {nullptr, LUA_NOREF, LUA_NOREF};

    static void ReleaseListener()
    {
        if (g_Listener.m_LuaState)
        {
            if (g_Listener.m_Callback != LUA_NOREF)
                wyScript::Unref(g_Listener.m_LuaState, LUA_REGISTRYINDEX, g_Listener.m_Callback);
            if (g_Listener.m_Self != LUA_NOREF)
                wyScript::Unref(g_Listener.m_LuaState, LUA_REGISTRYINDEX, g_Listener.m_Self);
        }
        // Back to the starting values, so a second release finds no state and unrefs nothing, and
        // events arriving later are dropped.
        g_Listener.m_LuaState = nullptr;
        g_Listener.m_Callback = LUA_NOREF;
        g_Listener.m_Self = LUA_NOREF;
    }

    static int Window_SetListener(lua_State* L)
    {
        // Checked before the release, so a wrong argument raises with the old listener still in
        // place.
        luaL_checktype(L, 1, LUA_TFUNCTION);
        ReleaseListener();
        // The caller may be a coroutine that is collected before the next event, so the main
        // thread is kept. References made through L work there too, because threads of one state
        // share the registry.
        g_Listener.m_LuaState = wyScript::GetMainThread(L);
        lua_pushvalue(L, 1);
        g_Listener.m_Callback = wyScript::Ref(L, LUA_REGISTRYINDEX);
        wyScript::GetInstance(L);
        g_Listener.m_Self = wyScript::Ref(L, LUA_REGISTRYINDEX);
        return 0;
    }

    static int Window_SetDimMode(lua_State* L)
    {
        int mode = (int)luaL_checkinteger(L, 1);
        // DIMMING_UNKNOWN is refused as an input, although get_dim_mode can return it.
        if (mode != DIMMING_ON && mode != DIMMING_OFF)
            return luaL_error(L, "The dim mode specified is not supported.");
        PlatformSetDimMode((DimMode)mode);
        return 0;
    }

    static int Window_GetDimMode(lua_State* L)
    {
        lua_pushinteger(L, PlatformGetDimMode());
        return 1;
    }

    static const wyScript::Binding WINDOW_FUNCTIONS[] = {
        wyScript::Bind<Window_SetListener>("set_listener"),
        wyScript::Bind<Window_SetDimMode>("set_dim_mode"),
        wyScript::Bind<Window_GetDimMode>("get_dim_mode"),
    };

    void ScriptWindowRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        wyScript::OpenModule(L, "window", WINDOW_FUNCTIONS);
// Expects the module table on top of the stack, where OpenModule leaves it; after the push it sits
// at -2. The name is turned into a string, so the Lua field is spelled like the constant. The pop
// after the last use removes the table.
#define SET_NUMBER(name, value)      \
    lua_pushnumber(L, (lua_Number)value); \
    lua_setfield(L, -2, #name);
        SET_NUMBER(WINDOW_EVENT_FOCUS_LOST, WINDOW_EVENT_FOCUS_LOST)
        SET_NUMBER(WINDOW_EVENT_FOCUS_GAINED, WINDOW_EVENT_FOCUS_GAINED)
        SET_NUMBER(WINDOW_EVENT_RESIZED, WINDOW_EVENT_RESIZED)
        SET_NUMBER(DIMMING_UNKNOWN, DIMMING_UNKNOWN)
        SET_NUMBER(DIMMING_ON, DIMMING_ON)
        SET_NUMBER(DIMMING_OFF, DIMMING_OFF)
#undef SET_NUMBER
        lua_pop(L, 1);
    }

    void ScriptWindowFinalize(const ScriptLibContext&) { ReleaseListener(); }

    static void RunListener(WindowEvent event, int width, int height)
    {
        if (g_Listener.m_Callback == LUA_NOREF)
            return;
        lua_State* L = g_Listener.m_LuaState;
        // The caller's current instance comes back afterwards, so a script
        // running later is not mistaken for the listener's.
        wyScript::GetInstance(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_Listener.m_Callback);
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_Listener.m_Self);
        // SetInstance takes its value off the stack, hence the copy: one becomes the current
        // instance, the other stays as the callback's first argument. Below it lie the function
        // and the caller's instance.
        lua_pushvalue(L, -1);
        wyScript::SetInstance(L);
        // Tests the current instance, so it has to follow the switch to the listener's. When it
        // fails, the function and self are popped unused.
        if (!wyScript::IsInstanceValid(L))
        {
            wyLogError("Could not run Window callback because the instance has been deleted.");
            lua_pop(L, 2);
        }
        else
        {
            lua_pushnumber(L, (lua_Number)event);
            lua_newtable(L);
            if (event == WINDOW_EVENT_RESIZED)
            {
                lua_pushnumber(L, (lua_Number)width);
                lua_setfield(L, -2, "width");
                lua_pushnumber(L, (lua_Number)height);
                lua_setfield(L, -2, "height");
            }
            // The three arguments are self, the event and the table, which is empty for focus
            // events. The call consumes them and the function either way; a failure leaves one
            // error value, popped below.
            if (lua_pcall(L, 3, 0, 0) != 0)
            {
                const char* error = lua_tostring(L, -1);
                wyLogError("Error running Window callback: %s", error ? error : "(null)");
                lua_pop(L, 1);
            }
        }
        // Both branches end with the caller's instance on top of the stack, ready to be put back.
        wyScript::SetInstance(L);
    }

    void OnWindowFocus(bool focus)
    {
        RunListener(focus ? WINDOW_EVENT_FOCUS_GAINED : WINDOW_EVENT_FOCUS_LOST, 0, 0);
    }

    void OnWindowResized(int width, int height) { RunListener(WINDOW_EVENT_RESIZED, width, height); }

    // Desktop Linux has no screen-dimming control to hand the mode to.
    void PlatformSetDimMode(DimMode) {}
    // The answer stays unknown even after a script has set a mode, since the setter above stores
    // nothing.
    DimMode PlatformGetDimMode() { return DIMMING_UNKNOWN; }
}
