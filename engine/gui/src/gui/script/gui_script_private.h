// The script half's own records: the compiled script and the user type names.
#ifndef WY_GUI_SCRIPT_PRIVATE_H
#define WY_GUI_SCRIPT_PRIVATE_H

#include <gui/gui_script.h>

namespace wyGui
{
    // Registry reference that holds nothing (Lua's LUA_NOREF).
    const int NO_REFERENCE = -2;

    extern const char* const SCRIPT_TYPE_NAME;          // "GuiScript"
    extern const char* const SCRIPT_INSTANCE_TYPE_NAME; // "GuiScriptInstance"
    extern const char* const NODE_PROXY_TYPE_NAME;      // "NodeProxy"

    // The compiled script: a userdata of the context's Lua state that keeps
    // itself alive through m_InstanceReference.
    struct Script
    {
        int m_FunctionReferences[MAX_SCRIPT_FUNCTION_COUNT];
        Context* m_Context;
        int m_InstanceReference;
    };

    // Node proxies: the userdata {scene, node} scripts hold nodes by.
    struct NodeProxy
    {
        Scene* m_Scene;
        HNode m_Node;
    };
}

#endif
