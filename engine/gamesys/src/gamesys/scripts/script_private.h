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

    // "tilemap": reads and writes cells of tile grid components.
    void ScriptTileMapRegister(const ScriptLibContext& context);

    // "physics": ray casts through "@physics". Keeps its socket and the
    // collision object kind's index in the Lua registry ("__PhysicsContext");
    // a failed lookup logs and leaves physics.ray_cast raising.
    void ScriptPhysicsRegister(const ScriptLibContext& context);
    // Frees the registry's context; the stack is unchanged.
    void ScriptPhysicsFinalize(const ScriptLibContext& context);

    // "sprite": posts the sprite component's messages.
    void ScriptSpriteRegister(const ScriptLibContext& context);

    // "sound": the sound system's groups and levels.
    void ScriptSoundRegister(const ScriptLibContext& context);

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
