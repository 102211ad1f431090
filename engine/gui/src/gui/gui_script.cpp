// The Lua side of the GUI: the three user types scripts meet. The callbacks
// of the script instance and the "gui" module are added on top of these.
#include <lua.hpp>
#include <script/script.h>

#include "gui/gui_private.h"

namespace wyGui
{
    const char* const SCRIPT_TYPE_NAME = "GuiScript";
    const char* const SCRIPT_INSTANCE_TYPE_NAME = "GuiScriptInstance";
    const char* const NODE_PROXY_TYPE_NAME = "NodeProxy";

    void InitializeScript(Context* context)
    {
        lua_State* L = context->m_LuaState;
        int top = lua_gettop(L);
        (void)top;
        static const luaL_Reg no_functions[] = {{0, 0}};
        wyScript::RegisterUserType(L, SCRIPT_TYPE_NAME, no_functions, no_functions);
        wyScript::RegisterUserType(L, SCRIPT_INSTANCE_TYPE_NAME, no_functions, no_functions);
        wyScript::RegisterUserType(L, NODE_PROXY_TYPE_NAME, no_functions, no_functions);
        WY_ASSERT(top == lua_gettop(L));
    }

    void FinalizeScript(Context* context)
    {
        (void)context;
    }
}
