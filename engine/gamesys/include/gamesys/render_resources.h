// The render prototype resource ("renderc"): the running instance of the
// engine's render script with the materials the script may enable by name.
// The engine gets one at start and updates its instance every frame; a
// reload of the file or of its script keeps the instance object.
#ifndef WY_GAMESYS_RENDER_RESOURCES_H
#define WY_GAMESYS_RENDER_RESOURCES_H

#include <wylib/array.h>
#include <wylib/shared_types.h>

namespace wyRender
{
    struct Material;
    struct RenderScript;
    struct RenderScriptInstance;
}

namespace wyGameSystem
{
    struct RenderScriptPrototype
    {
        wyArray<wyRender::Material*> m_Materials;  // one material resource per entry, in file order
        uint64 m_NameHash;                         // name hash of the render script's path
        wyRender::RenderScriptInstance* m_Instance; // the running instance
        wyRender::RenderScript* m_Script;           // the render script resource
    };
}

#endif
