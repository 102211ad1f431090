// Registration and finalisation hooks of the game systems' Lua modules.
#ifndef WY_GAMESYS_SCRIPT_PRIVATE_H
#define WY_GAMESYS_SCRIPT_PRIVATE_H

#include <gamesys/gamesys_script.h>

namespace wyGameSystem
{
    // "window": sets the six numbers on the table and pops it.
    void ScriptWindowRegister(const ScriptLibContext& context);
    // Releases the listener's references and empties it.
    void ScriptWindowFinalize(const ScriptLibContext& context);

    // "sprite": posts the sprite component's messages.
    void ScriptSpriteRegister(const ScriptLibContext& context);

    // "spine": posts the spine model component's messages, finds bone
    // objects and aims IK constraints.
    void ScriptSpineModelRegister(const ScriptLibContext& context);

    // "model": posts the model component's messages and finds bone objects.
    void ScriptModelRegister(const ScriptLibContext& context);

    typedef void (*ScriptModuleFunction)(const ScriptLibContext& context);

    // One module of the set; a null finalise means it keeps no state.
    struct ScriptModuleRow
    {
        const char* m_Name;
        ScriptModuleFunction m_Register;
        ScriptModuleFunction m_Finalize;
    };

    // In registration order, ended by a row with a null name.
    extern const ScriptModuleRow SCRIPT_MODULE_ROWS[];
}

#endif
