// What the GUI component's own files (comp_gui.cpp, comp_gui_setup.cpp,
// comp_gui_render.cpp) share; the rest of gamesys uses comp_gui.h.
#ifndef WY_GAMESYS_COMP_GUI_PRIVATE_H
#define WY_GAMESYS_COMP_GUI_PRIVATE_H

#include <render/display_profiles.h>

#include "gamesys/components/comp_gui.h"

namespace wyGameSystem
{
    // Bounds of a pie's perimeter vertex count, as the script setter has them.
    const int32 MIN_PERIMETER_VERTICES = 2;
    const int32 MAX_PERIMETER_VERTICES = 100000;

    // A description's optional text: null reads as empty.
    inline const char* Str(const char* s) { return s ? s : ""; }

    // The layout callback: applies the node description node_desc to node.
    void SetNodeCallback(const wyGui::Scene* scene, wyGui::HNode node, const void* node_desc);
    // The layout that fits width x height best, its profile in out_desc; the
    // default layout when the scene has no display profiles.
    uint64 OptimalLayout(wyGui::Scene* scene, uint32 width, uint32 height, uint32 dpi,
                         wyRender::DisplayProfileDesc* out_desc);

    // Makes one rig-scene user per spine scene of resource (none without a
    // factory), which rebuild the component's spine nodes on a reload.
    void NewRigUsers(GuiComponent* c, GuiSceneResource* resource);
    // Lets the users go; called once the scene no longer has rig instances
    // made from their data.
    void DeleteRigUsers(GuiComponent* c);
}

#endif
