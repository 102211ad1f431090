// wyGui seams: the points where the script half (gui_script.h, its own
// target) plugs into the core, so the core builds and runs without the
// script library. The script half fills the entries when it is linked in.
// With an entry null the core does without: scenes are plain heap records,
// the callbacks run nothing and succeed, input is never consumed.
//
// What the script half keeps per context and per scene lives in the slots
// below; the core stores them and never reads them.
//
// Threads: filled before main runs, read on the main thread.
#ifndef WY_GUI_SEAMS_H
#define WY_GUI_SEAMS_H

#include <wylib/message.h>
#include <wylib/shared_types.h>

#include "gui/gui.h"

struct lua_State;

namespace wyGui
{
    struct Script;

    struct ContextScriptSlot
    {
        lua_State* m_LuaState;
    };

    // The scene is the script instance: a userdata held by the first
    // reference, with a table behind `self` and one for what its bindings hold.
    struct SceneScriptSlot
    {
        int m_InstanceReference;
        int m_DataReference;
        int m_ContextTableReference;
        Script* m_Script;
    };

    // What a callback is handed beside self.
    struct ScriptCallbackArgs
    {
        ScriptCallbackArgs() : m_DT(0.0f), m_Message(0), m_Action(0) {}
        float m_DT;                          // update
        const wyMessage::Message* m_Message; // on_message
        const InputAction* m_Action;         // on_input
    };

    struct Seams
    {
        // At the end of NewContext and the start of DeleteContext.
        void (*m_NewContext)(Context* context, wyScript::Context* script_context);
        void (*m_DeleteContext)(Context* context);
        // The memory of a new scene, size bytes, with the slot filled; null
        // when it cannot be had (logged).
        void* (*m_NewScene)(Context* context, uint32 size, SceneScriptSlot* out_slot);
        // After the scene was torn down and zeroed in place; slot is what it held.
        void (*m_DeleteScene)(Context* context, Scene* scene, const SceneScriptSlot& slot);
        // Runs a callback of the scene's script; on_input's consumed flag
        // goes to out_consumed (may be null, false beforehand).
        Result (*m_RunCallback)(Scene* scene, ScriptFunction function, const ScriptCallbackArgs& args,
                                bool* out_consumed);
    };

    // The one record the core calls through.
    Seams* GetSeams();

    ContextScriptSlot* GetContextScriptSlot(Context* context);
    SceneScriptSlot* GetSceneScriptSlot(Scene* scene);
    // sizeof the scene record, which the script half's "__gc" zeroes.
    uint32 GetSceneRecordSize();
    GetURLCallback GetContextURLCallback(Context* context);
    ResolvePathCallback GetContextResolvePathCallback(Context* context);
}

#endif
