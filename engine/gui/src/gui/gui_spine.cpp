// Spine nodes. A node gets its rig instance from a spine scene of the scene's
// table; until rig scenes are bound here a node only records its spine scene.
#include <wylib/hash.h>

#include "gui/gui_private.h"

namespace wyGui
{
    Result SetNodeSpineScene(Scene* scene, HNode node, uint64 spine_scene_id, uint64 skin_id,
                             uint64 default_animation_id, bool generate_bones)
    {
        (void)skin_id;
        (void)default_animation_id;
        (void)generate_bones;
        InternalNode* n = GetNode(scene, node);
        void** spine_scene = scene->m_SpineSceneMap.Get(spine_scene_id);
        if (!spine_scene)
            return RESULT_RESOURCE_NOT_FOUND;
        n->m_Node.m_SpineSceneHash = spine_scene_id;
        n->m_Node.m_SpineScene = *spine_scene;
        return RESULT_OK;
    }
}
