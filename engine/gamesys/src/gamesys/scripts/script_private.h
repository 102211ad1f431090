// Registration and finalisation hooks of the game systems' Lua modules.
#ifndef WY_GAMESYS_SCRIPT_PRIVATE_H
#define WY_GAMESYS_SCRIPT_PRIVATE_H

#include <gamesys/gamesys_script.h>
#include <vectormath/vectormath.h>

namespace wyGameSystem
{
    // "window": sets the six numbers on the table and pops it.
    void ScriptWindowRegister(const ScriptLibContext& context);
    // Releases the listener's references and empties it.
    void ScriptWindowFinalize(const ScriptLibContext& context);

    // "label": posts the label component's "set_text".
    void ScriptLabelRegister(const ScriptLibContext& context);

    // "tilemap": reads and writes cells of tile grid components.
    void ScriptTileMapRegister(const ScriptLibContext& context);

    // "physics": ray casts through "@physics". Keeps its socket and the
    // collision object kind's index in the Lua registry ("__PhysicsContext");
    // a failed lookup logs and leaves physics.ray_cast raising.
    void ScriptPhysicsRegister(const ScriptLibContext& context);
    // Frees the registry's context; the stack is unchanged.
    void ScriptPhysicsFinalize(const ScriptLibContext& context);
    // "particlefx": posts the particle effect component's messages; sets the
    // four emitter state numbers on the table and pops it.
    void ScriptParticleFXRegister(const ScriptLibContext& context);

    // "sprite": posts the sprite component's messages.
    void ScriptSpriteRegister(const ScriptLibContext& context);

    // "sound": the sound system's groups and levels.
    void ScriptSoundRegister(const ScriptLibContext& context);
    // "factory": factory.create.
    void ScriptFactoryRegister(const ScriptLibContext& context);
    // "collectionfactory": collectionfactory.create.
    void ScriptCollectionFactoryRegister(const ScriptLibContext& context);

    // Serialises the table at index into buffer (size bytes) and returns the
    // bytes written; a table that does not fit raises too_many, any other
    // fault the writer's own error.
    uint32 CheckPropertyTable(lua_State* L, int index, char* buffer, uint32 size, const char* too_many);
    // The argument at index as a spawn scale: a Vector3 as it is, or a
    // number above 0 on all three axes (else the Lua error naming factory.create).
    Vectormath::Aos::Vector3 CheckSpawnScale(lua_State* L, int index);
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
