// The GUI scene kind ("guic") and the GUI script kind ("gui_scriptc").
//
// A GUI scene resource is a decoded scene description with every resource
// it names: its material, its script, its fonts, its textures and texture
// sets, and its spine (rig) scenes. The GUI component builds its scenes from
// it. A GUI script is the GUI library's script, shared by every scene made
// from a description that names it; a reload re-runs the chunk in the same
// script object, so the scenes keep their pointer.
//
// Both kinds take the game-system GuiContext as context.
//
// Threads: preload may run on the loading thread; the rest on the main thread.
#ifndef WY_GAMESYS_RES_GUI_H
#define WY_GAMESYS_RES_GUI_H

#include <gamesys/gamesys.h>
#include <gui/gui.h>
#include <gui/gui_script.h>
#include <resource/resource.h>
#include <wylib/array.h>

#include <gui/gui.wbx.h>

namespace wyRender
{
    struct FontMap;
    struct Material;
}

namespace wyGraphics
{
    struct Texture;
}

namespace wyGameSystem
{
    struct TextureSetResource;
    struct RigSceneResource;

    // One "textures" entry: a texture set and its texture, or (a plain
    // texture) no set and the texture.
    struct GuiSceneTextureSet
    {
        TextureSetResource* m_TextureSet; // null: a plain texture
        wyGraphics::Texture* m_Texture;   // the set's texture, or the texture itself
    };

    struct GuiSceneResource
    {
        wyGuiWBX::SceneDesc* m_SceneDesc;              // owned
        wyGui::Script* m_Script;                       // null when the description has no script
        wyArray<wyRender::FontMap*> m_FontMaps;        // one per "fonts" entry, in order
        wyArray<GuiSceneTextureSet> m_GuiTextureSets;  // one per "textures" entry, in order
        wyArray<RigSceneResource*> m_RigScenes;        // one per "spine_scenes" entry, in order
        char* m_Path;                                  // heap copy of the script path (reload messages)
        wyGui::Context* m_GuiContext;                  // the context the scenes are made in
        wyRender::Material* m_Material;
    };

    // For a scene's FetchTextureSetAnimCallback: animation_id of the
    // TextureSetResource texture_set, with the texture set's playback mapped
    // onto the GUI library's.
    wyGui::FetchTextureSetAnimResult FetchGuiTextureSetAnim(void* texture_set, uint64 animation_id,
                                                            wyGui::TextureSetAnimDesc* out_desc);

    // Preload and recreate give -13 for a file that does not decode; a
    // resource that cannot be got gives the factory's result, and one of the
    // wrong kind (a texture entry that is neither texture nor texture set)
    // gives -13. A failed recreate leaves the resource as it was.
    //
    // The GUI components using a recreated scene are told by the game
    // object runtime (their OnReload).
    wyResource::Result ResGuiScenePreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResGuiSceneCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResGuiSceneDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResGuiSceneRecreate(const wyResource::ResourceRecreateParams& params);

    // A lua_module naming fewer module files than modules is refused at
    // preload (-13, logged) before any hint; every failure of create and
    // recreate is -13. A recreate whose chunk fails keeps the script's old
    // callbacks.
    wyResource::Result ResGuiScriptPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResGuiScriptCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResGuiScriptDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResGuiScriptRecreate(const wyResource::ResourceRecreateParams& params);

    // Reloads (wyGui::ReloadScene) every scene of world whose script is
    // script; a GUI script's recreate calls it for each world of the
    // context's m_Worlds once the chunk has re-run. It belongs to the GUI
    // component kind, which defines the world.
    void ReloadGuiWorldScenes(GuiWorld* world, wyGui::Script* script);
}

#endif
