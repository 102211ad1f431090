// wyGameObject seams: the points where the script half (gameobject_script.h,
// its own target) plugs into the core, so the core builds and runs without
// the script library. The script half fills the entries when it is linked in;
// a null entry does nothing and succeeds (a URL does not resolve).
//
// Threads: filled before main runs, read on the main thread.
#ifndef WY_GAMEOBJECT_SEAMS_H
#define WY_GAMEOBJECT_SEAMS_H

#include <stdint.h>

#include <resource/resource.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>

#include "gameobject/gameobject.h"

struct lua_State;

namespace wyScript
{
    struct Context;
}

namespace wyGameObject
{
    struct ModuleContext;

    struct Seams
    {
        // The resource kinds, the built-in component kinds and the script API.
        wyResource::Result (*m_RegisterResourceTypes)(wyResource::HFactory factory, Register* reg,
                                                      wyScript::Context* script_context,
                                                      ModuleContext* module_context);
        Result (*m_RegisterComponentTypes)(wyResource::HFactory factory, Register* reg,
                                           wyScript::Context* script_context);
        Result (*m_Initialize)(wyScript::Context* script_context);
        // Hands a spawn's serialised property table to the instance's script
        // components; false fails the spawn (name is for the log line).
        bool (*m_SetScriptPropertiesFromBuffer)(Instance* instance, const char* name, const uint8* buffer,
                                                uint32 size);
        // Removes every property animation of an instance about to be destroyed.
        void (*m_CancelAnimations)(Collection* collection, Instance* instance);
        // Resolves a URL text of a declared property against default_url in
        // the script state L; false when it does not resolve.
        bool (*m_ResolveURL)(lua_State* L, const char* text, wyMessage::URL* url, wyMessage::URL* default_url);
    };

    // The one record the core calls through.
    Seams* GetSeams();
}

#endif
