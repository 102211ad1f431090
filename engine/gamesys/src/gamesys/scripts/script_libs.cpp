// The set of game-system Lua modules and the calling game object lookup.
#include <gamesys/gamesys_script.h>

#include <gameobject/gameobject_script.h>
#include <gui/gui_script.h>
#include <script/script.h>
#include <wylib/wyassert.h>

#include "gamesys/components/comp_gui.h"
#include "gamesys/scripts/script_private.h"

namespace wyGameSystem
{
    // Registration order: label, particlefx, tilemap, physics, factory,
    // collectionfactory, sprite, sound, spine, model, window. Each module
    // adds its row at its place when it is built; the ones that keep state
    // (label, physics, window) are finalised in the same order.
    const ScriptModuleRow SCRIPT_MODULE_ROWS[] = {
        {"label", ScriptLabelRegister, nullptr},
        {"particlefx", ScriptParticleFXRegister, nullptr},
        {"tilemap", ScriptTileMapRegister, nullptr},
        {"physics", ScriptPhysicsRegister, ScriptPhysicsFinalize},
        {"factory", ScriptFactoryRegister, nullptr},
        {"collectionfactory", ScriptCollectionFactoryRegister, nullptr},
        {"sprite", ScriptSpriteRegister, nullptr},
        {"sound", ScriptSoundRegister, nullptr},
        {"spine", ScriptSpineModelRegister, nullptr},
        {"model", ScriptModelRegister, nullptr},
        {"window", ScriptWindowRegister, ScriptWindowFinalize},
        {nullptr, nullptr, nullptr},
    };

    ScriptLibContext::ScriptLibContext() : m_LuaState(nullptr), m_Factory(nullptr), m_Register(nullptr) {}

    bool InitializeScriptLibs(const ScriptLibContext& context)
    {
        for (const ScriptModuleRow* row = SCRIPT_MODULE_ROWS; row->m_Name; ++row)
            row->m_Register(context);
        return true;
    }

    void FinalizeScriptLibs(const ScriptLibContext& context)
    {
        for (const ScriptModuleRow* row = SCRIPT_MODULE_ROWS; row->m_Name; ++row)
            if (row->m_Finalize)
                row->m_Finalize(context);
    }

    wyGameObject::Instance* CheckGoInstance(lua_State* L)
    {
        wyGameObject::Instance* instance = wyGameObject::GetInstanceFromLua(L);
        if (!instance)
        {
            // Inside a GUI script: the game object of the scene's component.
            wyGui::Scene* scene = wyGui::GetSceneFromLua(L);
            GuiComponent* component = scene ? (GuiComponent*)wyGui::GetSceneUserData(scene) : 0;
            if (component)
                instance = component->m_Instance;
        }
        if (!instance)
            luaL_error(L, "no instance could be found in the current script environment");
        return instance;
    }
}
