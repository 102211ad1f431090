// GUI scene set-up from its description (resources, nodes, parents,
// layouts) and the rebuild of spine nodes when a rig scene they show is
// reloaded.
#include "gamesys/components/comp_gui_private.h"

#include <string.h>

#include <render/display_profiles.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gamesys/resources/res_gui.h"
#include "gamesys/resources/res_rig.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    // Gives the log messages below something to print when a node's id is null or empty. It serves
    // messages alone: look-ups by id use m_Id itself.
    static const char* NodeName(const wyGuiWBX::NodeDesc* desc)
    {
        return desc->m_Id && desc->m_Id[0] ? desc->m_Id : "unnamed";
    }

    // ---- Layouts ----

    void SetNodeCallback(const wyGui::Scene* scene, wyGui::HNode node, const void* node_desc)
    {
        // SetLayout takes this function as its callback, hence the untyped description and the
        // const scene that is cast back for SetNode to change. The cast holds only while the
        // pointers given to SetNodeLayoutDesc are NodeDescs. SetNode's result is dropped, so a
        // failure during a layout change shows in the log alone.
        SetNode((wyGui::Scene*)scene, node, (const wyGuiWBX::NodeDesc*)node_desc);
    }

    // The ids of the scene's layouts, the default one first; the list stops
    // at the first id that could not be had (logged).
    static void CollectLayoutIds(const wyGui::Scene* scene, wyArray<uint64>& ids)
    {
        const uint16 count = wyGui::GetLayoutCount(scene);
        ids.SetCapacity(count);
        ids.SetSize(0);
        for (uint16 i = 0; i < count; ++i)
        {
            uint64 id = 0;
            wyGui::Result r = wyGui::GetLayoutId(scene, i, id);
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("GetLayoutId failed(%d). Index out of range", (int)r);
                break;
            }
            ids.Push(id);
        }
    }

    // The layout that fits width x height best; the default one when the
    // scene has no display profiles.
    uint64 OptimalLayout(wyGui::Scene* scene, uint32 width, uint32 height, uint32 dpi,
                         wyRender::DisplayProfileDesc* out_desc)
    {
        // Without display profiles there is nothing to choose by, and out_desc stays as the caller
        // filled it. A caller may therefore rely on out_desc only when the id returned is not the
        // default one.
        wyRender::DisplayProfiles* profiles = (wyRender::DisplayProfiles*)wyGui::GetDisplayProfiles(scene);
        if (!profiles)
            return wyGui::DEFAULT_LAYOUT;
        wyArray<uint64> ids;
        CollectLayoutIds(scene, ids);
        // The ids limit the choice to layouts this scene has. An id whose profile cannot be read
        // counts as no match, since the caller would have no size to go with it.
        const uint64 id = wyRender::GetOptimalDisplayProfile(profiles, width, height, dpi, &ids);
        if (wyRender::GetDisplayProfileDesc(profiles, id, *out_desc) != wyRender::RESULT_OK)
            return wyGui::DEFAULT_LAYOUT;
        return id;
    }

    // ---- Scene set-up ----

    bool SetNode(wyGui::Scene* scene, wyGui::HNode node, const wyGuiWBX::NodeDesc* d)
    {
        // Puts a whole description on a node that exists already, at set-up and again through
        // SetNodeCallback. A failing step is logged and the rest is still applied; ok carries the
        // failure to the end, except for a missing layer, which has a fallback. On false,
        // SetupGuiScene gives up.
        bool ok = true;
        const char* name = NodeName(d);
        wyGui::SetNodePosition(scene, node, Point3(d->m_Position.m_X, d->m_Position.m_Y, d->m_Position.m_Z));
        // The two arrays are read in step, so entry i of one must belong to entry i of the other,
        // and the loop's 4 has to follow their length. These vectors bring their own w, unlike the
        // colours below, whose alpha is a separate field.
        const wyMath::Vector4* vectors[] = {&d->m_Rotation, &d->m_Scale, &d->m_Size, &d->m_Slice9};
        const wyGui::Property properties[] = {wyGui::PROPERTY_ROTATION, wyGui::PROPERTY_SCALE, wyGui::PROPERTY_SIZE,
                                              wyGui::PROPERTY_SLICE9};
        for (uint32 i = 0; i < 4; ++i)
            wyGui::SetNodeProperty(scene, node, properties[i],
                                   Vector4(vectors[i]->m_X, vectors[i]->m_Y, vectors[i]->m_Z, vectors[i]->m_W));
        wyGui::SetNodeProperty(scene, node, wyGui::PROPERTY_COLOR,
                               Vector4(d->m_Color.m_X, d->m_Color.m_Y, d->m_Color.m_Z, d->m_Alpha));
        wyGui::SetNodeProperty(scene, node, wyGui::PROPERTY_OUTLINE,
                               Vector4(d->m_Outline.m_X, d->m_Outline.m_Y, d->m_Outline.m_Z, d->m_OutlineAlpha));
        wyGui::SetNodeProperty(scene, node, wyGui::PROPERTY_SHADOW,
                               Vector4(d->m_Shadow.m_X, d->m_Shadow.m_Y, d->m_Shadow.m_Z, d->m_ShadowAlpha));
        wyGui::SetNodeSizeMode(scene, node, (wyGui::SizeMode)d->m_SizeMode);

        const char* texture = Str(d->m_Texture);
        const size_t length = strlen(texture);
        // The text is copied into a buffer of GUI_MAX_TEXTURE_TEXT bytes, so it must be at least
        // one shorter to leave a byte for the terminating zero. Longer text is refused rather than
        // cut, as a cut name could match another texture.
        if (length >= GUI_MAX_TEXTURE_TEXT)
        {
            wyLogError("The texture/animation '%s' could not be set for '%s', name too long by %lu characters (max %lu).",
                       texture, name, (unsigned long)(length - (GUI_MAX_TEXTURE_TEXT - 1)),
                       (unsigned long)GUI_MAX_TEXTURE_TEXT);
            ok = false;
        }
        else if (length == 0)
            wyGui::SetNodeTexture(scene, node, "");
        else
        {
            char texture_name[GUI_MAX_TEXTURE_TEXT];
            memcpy(texture_name, texture, length + 1);
            // The copy is split in place at the first slash only: "atlas/walk/left" gives the
            // texture "atlas" and the animation "walk/left". Both "atlas" and "atlas/" set the
            // texture and start no animation.
            char* animation = strchr(texture_name, '/');
            if (animation)
                *animation++ = 0;
            wyGui::Result r = wyGui::SetNodeTexture(scene, node, texture_name);
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("The texture '%s' could not be set for '%s', result: %d.", texture_name, name, (int)r);
                ok = false;
            }
            else if (animation && animation[0])
            {
                // Comes after the texture is set, because the call names just the animation and
                // leaves the texture to the node.
                r = wyGui::PlayNodeFlipbookAnim(scene, node, animation, 0, 0, 0);
                if (r != wyGui::RESULT_OK)
                {
                    wyLogError("The texture animation '%s' in texture '%s' could not be set for '%s', result: %d.",
                               animation, texture_name, name, (int)r);
                    ok = false;
                }
            }
        }

        const char* layer = Str(d->m_Layer);
        if (layer[0])
        {
            // A layer that cannot be set does not fail the node: it goes to the default layer and
            // ok is left alone. The default is also set outright when no layer is named, since a
            // node described anew may still be on an earlier layer.
            wyGui::Result r = wyGui::SetNodeLayer(scene, node, layer);
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("The layer '%s' could not be set for the '%s', result: %d.", layer, name, (int)r);
                wyGui::SetNodeLayer(scene, node, wyGui::DEFAULT_LAYER);
            }
        }
        else
            wyGui::SetNodeLayer(scene, node, wyGui::DEFAULT_LAYER);

        wyGui::BlendMode blend = (wyGui::BlendMode)d->m_BlendMode;
        // Add-alpha is folded into plain add here, so the node is not given the add-alpha mode
        // even if its description asks for it.
        if (blend == wyGui::BLEND_MODE_ADD_ALPHA)
            blend = wyGui::BLEND_MODE_ADD;
        wyGui::SetNodeBlendMode(scene, node, blend);
        wyGui::SetNodePivot(scene, node, (wyGui::Pivot)d->m_Pivot);
        wyGui::SetNodeXAnchor(scene, node, (wyGui::XAnchor)d->m_Xanchor);
        wyGui::SetNodeYAnchor(scene, node, (wyGui::YAnchor)d->m_Yanchor);
        wyGui::SetNodeAdjustMode(scene, node, (wyGui::AdjustMode)d->m_AdjustMode);
        wyGui::SetNodeInheritAlpha(scene, node, d->m_InheritAlpha);
        wyGui::SetNodeClippingMode(scene, node, (wyGui::ClippingMode)d->m_ClippingMode);
        wyGui::SetNodeClippingVisible(scene, node, d->m_ClippingVisible);
        wyGui::SetNodeClippingInverted(scene, node, d->m_ClippingInverted);
        wyGui::SetNodeIsBone(scene, node, d->m_SpineNodeChild);

        // The type is compared as a plain number, so a value from the file that has no case here
        // ends in default and the node gets just the common properties above.
        switch ((uint32)d->m_Type)
        {
        case wyGui::NODE_TYPE_TEXT:
        {
            wyGui::SetNodeText(scene, node, Str(d->m_Text));
            const char* font = Str(d->m_Font);
            // Fonts are found by the name they were added under, so SetupGuiScene must add them
            // before it makes text nodes.
            wyGui::Result r = wyGui::SetNodeFont(scene, node, font);
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("The font '%s' could not be set for '%s', result: %d.", font, name, (int)r);
                ok = false;
            }
            wyGui::SetNodeLineBreak(scene, node, d->m_LineBreak);
            wyGui::SetNodeTextLeading(scene, node, d->m_TextLeading);
            wyGui::SetNodeTextTracking(scene, node, d->m_TextTracking);
            break;
        }
        case wyGui::NODE_TYPE_PIE:
            // The count sizes the pie's vertex room: keep it to the setter's bounds.
            if (d->m_PerimeterVertices < MIN_PERIMETER_VERTICES || d->m_PerimeterVertices > MAX_PERIMETER_VERTICES)
            {
                wyLogError("The perimeter vertices %d of '%s' are outside %d..%d.", (int)d->m_PerimeterVertices, name,
                           (int)MIN_PERIMETER_VERTICES, (int)MAX_PERIMETER_VERTICES);
                ok = false;
            }
            else
                wyGui::SetNodePerimeterVertices(scene, node, (uint32)d->m_PerimeterVertices);
            // These are applied even when the vertex count was refused; the node then keeps the
            // count it had.
            wyGui::SetNodeInnerRadius(scene, node, d->m_InnerRadius);
            wyGui::SetNodeOuterBounds(scene, node, (wyGui::PieBounds)d->m_OuterBounds);
            wyGui::SetNodePieFillAngle(scene, node, d->m_PieFillAngle);
            break;
        case wyGui::NODE_TYPE_TEMPLATE:
            wyLogError("Template nodes are not supported in run-time '%s', result: %d.", name,
                       (int)wyGui::RESULT_INVALID_REQUEST);
            ok = false;
            break;
        case wyGui::NODE_TYPE_SPINE:
        {
            // Scene, skin and animation are passed as hashes of their names. The scene's name has
            // to be the one it was added under in SetupGuiScene, which is also what
            // OnRigSceneReloaded compares with later.
            wyGui::Result r = wyGui::SetNodeSpineScene(scene, node, wyHashString64(Str(d->m_SpineScene)),
                                                       wyHashString64(Str(d->m_SpineSkin)),
                                                       wyHashString64(Str(d->m_SpineDefaultAnimation)), false);
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("The spine scene '%s' could not be set for '%s', result: %d.", Str(d->m_SpineScene), name,
                           (int)r);
                ok = false;
            }
            break;
        }
        default:
            break;
        }
        // Done last, so that the reset point takes in what was set above. A property set after
        // this line would not be part of it.
        wyGui::SetNodeResetPoint(scene, node);
        return ok;
    }

    bool SetupGuiScene(wyGui::Scene* scene, GuiSceneResource* resource)
    {
        // The order matters: resources come first because SetNode finds them by name, then
        // layouts, nodes, parents, and at last the layout that fits the screen. On false the scene
        // may be partly filled, as nothing is taken back here.
        const wyGuiWBX::SceneDesc* desc = resource->m_SceneDesc;
        wyGui::SetSceneScript(scene, resource->m_Script);
        wyGui::SetMaterial(scene, resource->m_Material);
        wyGui::SetSceneAdjustReference(scene, (wyGui::AdjustReference)desc->m_AdjustReference);

        for (uint32 i = 0; i < desc->m_Fonts.m_ArrayCount; ++i)
        {
            const char* name = desc->m_Fonts.m_Data[i].m_Name;
            // The resource's arrays run parallel to the description's: font map i belongs to font
            // i, and likewise for rig scenes and texture sets. The description gives the counts,
            // so the resource must hold at least as many entries.
            wyGui::Result r = wyGui::AddFont(scene, name, resource->m_FontMaps[i]);
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("Unable to add font '%s' to scene (%d)", name, (int)r);
                return false;
            }
        }
        for (uint32 i = 0; i < desc->m_SpineScenes.m_ArrayCount; ++i)
        {
            const char* name = desc->m_SpineScenes.m_Data[i].m_Name;
            wyGui::Result r = wyGui::AddSpineScene(scene, name, resource->m_RigScenes[i]);
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("Unable to add spine scene '%s' to GUI scene (%d)", name, (int)r);
                return false;
            }
        }
        for (uint32 i = 0; i < desc->m_Textures.m_ArrayCount; ++i)
        {
            const char* name = desc->m_Textures.m_Data[i].m_Name;
            const GuiSceneTextureSet& entry = resource->m_GuiTextureSets[i];
            wyGui::Result r = wyGui::AddTexture(scene, name, entry.m_Texture, entry.m_TextureSet,
                                                wyGraphics::GetTextureWidth(entry.m_Texture),
                                                wyGraphics::GetTextureHeight(entry.m_Texture));
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("Unable to add texture '%s' to scene (%d)", name, (int)r);
                return false;
            }
        }
        for (uint32 i = 0; i < desc->m_Layers.m_ArrayCount; ++i)
        {
            const char* name = desc->m_Layers.m_Data[i].m_Name;
            wyGui::Result r = wyGui::AddLayer(scene, name);
            if (r != wyGui::RESULT_OK)
            {
                wyLogError("Unable to add layer '%s' to scene (%d)", name, (int)r);
                return false;
            }
        }
        const uint32 layout_count = desc->m_Layouts.m_ArrayCount;
        const uint32 node_count = desc->m_Nodes.m_ArrayCount;
        if (layout_count > 0)
        {
            // The room depends on both counts and has to be there before the node loop hands over
            // layout descriptions.
            wyGui::AllocateLayouts(scene, node_count, layout_count);
            for (uint32 i = 0; i < layout_count; ++i)
            {
                const char* name = desc->m_Layouts.m_Data[i].m_Name;
                wyGui::Result r = wyGui::AddLayout(scene, name);
                if (r != wyGui::RESULT_OK)
                {
                    wyLogError("Unable to add layout '%s' to scene (%d)", name, (int)r);
                    return false;
                }
            }
        }

        wyArray<wyGui::HNode> nodes;
        nodes.SetCapacity(node_count);
        bool all_made = true;
        for (uint32 i = 0; i < node_count; ++i)
        {
            const wyGuiWBX::NodeDesc* d = &desc->m_Nodes.m_Data[i];
            wyGui::HNode node = wyGui::NewNode(scene, Point3(d->m_Position.m_X, d->m_Position.m_Y, d->m_Position.m_Z),
                                               Vector3(d->m_Size.m_X, d->m_Size.m_Y, d->m_Size.m_Z),
                                               (wyGui::NodeType)d->m_Type);
            // A null handle is pushed too, so that nodes[i] stays the node of description i. The
            // loop then goes on with the other nodes, but set-up ends before parents are linked.
            nodes.Push(node);
            if (!node)
            {
                all_made = false;
                continue;
            }
            // The parent and layout passes find nodes by id, so it is set in this first pass. A
            // node without one can have a parent but cannot be named as one.
            if (d->m_Id && d->m_Id[0])
                wyGui::SetNodeId(scene, node, d->m_Id);
            if (!SetNode(scene, node, d))
                return false;
            // Registers the default description for indices 0 to layout_count. With two layouts
            // that is 0, 1 and 2; the layout pass below then replaces only the entries for which a
            // layout describes the node itself.
            if (layout_count > 0)
                wyGui::SetNodeLayoutDesc(scene, node, d, 0, (uint16)layout_count);
        }
        if (!all_made)
            return false;

        bool ok = true;
        // Parents are linked in a pass of their own because a node may be listed before its
        // parent. An unknown parent leaves the node without one and makes the result false, but
        // the loop goes on so that further ones are logged too.
        for (uint32 i = 0; i < node_count; ++i)
        {
            const char* parent_id = Str(desc->m_Nodes.m_Data[i].m_Parent);
            wyGui::HNode parent = 0;
            if (parent_id[0])
            {
                parent = wyGui::GetNodeById(scene, parent_id);
                if (!parent)
                {
                    wyLogError("The parent '%s' could not be found in the scene.", parent_id);
                    ok = false;
                }
            }
            wyGui::SetNodeParent(scene, nodes[i], parent);
        }

        if (layout_count > 0)
        {
            for (uint32 i = 0; i < layout_count; ++i)
            {
                const wyGuiWBX::SceneDesc::LayoutDesc& layout = desc->m_Layouts.m_Data[i];
                const uint16 index = wyGui::GetLayoutIndex(scene, wyHashString64(layout.m_Name));
                for (uint32 k = 0; k < layout.m_Nodes.m_ArrayCount; ++k)
                {
                    const wyGuiWBX::NodeDesc* d = &layout.m_Nodes.m_Data[k];
                    // A layout can only change nodes that the default list has. One that is
                    // missing there is logged and skipped and, unlike a missing parent, does not
                    // make set-up fail.
                    wyGui::HNode node = wyGui::GetNodeById(scene, Str(d->m_Id));
                    if (!node)
                    {
                        wyLogError("The default node for '%s' could not be found in the scene.", Str(d->m_Id));
                        continue;
                    }
                    wyGui::SetNodeLayoutDesc(scene, node, d, index, index);
                }
            }
            uint32 width = 0, height = 0;
            wyGui::GetPhysicalResolution(scene, width, height);
            wyRender::DisplayProfileDesc profile = {};
            const uint64 id = OptimalLayout(scene, width, height, 0, &profile);
            // For the default layout there is nothing left to do: the nodes already carry its
            // values from SetNode, and profile may not have been filled.
            if (id != wyGui::DEFAULT_LAYOUT)
            {
                wyGui::SetSceneResolution(scene, profile.m_Width, profile.m_Height);
                wyGui::SetLayout(scene, id, SetNodeCallback);
            }
        }
        return ok;
    }

    // ---- Rig reloads ----

    // The description's spine node on spine_name that node is (found by its
    // id), or null for a node a script made or cloned.
    static const wyGuiWBX::NodeDesc* FindSpineNodeDesc(GuiComponent* c, wyGui::HNode node, const char* spine_name)
    {
        // Both must match: the description names this spine scene, and its id leads to this very
        // node. A described node that was since given another spine scene therefore yields null
        // and is treated like one made by a script.
        const wyGuiWBX::SceneDesc* desc = c->m_Resource->m_SceneDesc;
        for (uint32 k = 0; k < desc->m_Nodes.m_ArrayCount; ++k)
        {
            const wyGuiWBX::NodeDesc* d = &desc->m_Nodes.m_Data[k];
            if ((uint32)d->m_Type == wyGui::NODE_TYPE_SPINE && d->m_Id && d->m_Id[0] &&
                strcmp(Str(d->m_SpineScene), spine_name) == 0 && wyGui::GetNodeById(c->m_Scene, d->m_Id) == node)
                return d;
        }
        return 0;
    }

    // A rig scene of the component's resource was recreated: every spine node
    // on it gets a new rig instance from its data before the old data goes.
    // The description's nodes take their skin and default animation again;
    // those a script made or cloned keep the skin they show and start still.
    static void OnRigSceneReloaded(RigSceneResource* rig_scene, void* user_data)
    {
        GuiComponent* c = (GuiComponent*)user_data;
        wyGui::Scene* scene = c->m_Scene;
        const wyGuiWBX::SceneDesc* desc = c->m_Resource->m_SceneDesc;
        for (uint32 i = 0; i < desc->m_SpineScenes.m_ArrayCount && i < c->m_Resource->m_RigScenes.Size(); ++i)
        {
            // There is no break after a match, since a rig scene may be listed under several names
            // and the nodes of each name need the rebuild.
            if (c->m_Resource->m_RigScenes[i] != rig_scene)
                continue;
            const char* spine_name = desc->m_SpineScenes.m_Data[i].m_Name;
            const uint64 spine_id = wyHashString64(spine_name);
            // Rebuilding deletes children and makes bone nodes (never spine
            // nodes): the walk by slot goes on past each rebuilt node.
            for (wyGui::HNode node = wyGui::GetNextSpineNode(scene, 0); node;
                 node = wyGui::GetNextSpineNode(scene, node))
            {
                if (wyGui::GetNodeSpineScene(scene, node) != spine_id)
                    continue;
                const wyGuiWBX::NodeDesc* d = FindSpineNodeDesc(c, node, spine_name);
                // With neither a description nor a rig instance there is nothing to rebuild. A
                // described node goes on even without an instance, so one that failed earlier gets
                // another try.
                if (!d && !wyGui::GetNodeRigInstance(scene, node))
                    continue;
                // Read before the rebuild below, which sets the skin anew.
                const uint64 skin = d ? wyHashString64(Str(d->m_SpineSkin)) : wyGui::GetNodeSpineSkin(scene, node);
                const uint64 animation = d ? wyHashString64(Str(d->m_SpineDefaultAnimation)) : 0;
                wyGui::Result r = wyGui::SetNodeSpineScene(scene, node, spine_id, skin, animation, false);
                if (r != wyGui::RESULT_OK)
                    wyLogError("The spine node '%s' could not be rebuilt after its spine scene was reloaded, result: %d.",
                               d ? d->m_Id : "(made by a script)", (int)r);
            }
        }
    }

    // Called once the scene no longer has rig instances made from the old data.
    void DeleteRigUsers(GuiComponent* c)
    {
        // Each user was made with c as its callback data, so they must be deleted before the
        // component goes away.
        for (uint32 i = 0; i < c->m_RigUsers.Size(); ++i)
            DeleteRigSceneUser(c->m_RigUsers[i]);
        // Drops the pointers just deleted, so a second call does nothing and NewRigUsers can start
        // from an empty list.
        c->m_RigUsers.SetSize(0);
    }

    void NewRigUsers(GuiComponent* c, GuiSceneResource* resource)
    {
        // Set first, as OnRigSceneReloaded reads the names and rig scenes through it. The list of
        // users has to be empty by now: the room made below is for count entries, and old ones are
        // not removed here.
        c->m_Resource = resource;
        const uint32 count = resource->m_RigScenes.Size();
        if (c->m_RigUsers.Capacity() < count)
            c->m_RigUsers.SetCapacity(count);
        // Without a factory no users are made, and the component then gets no reload callbacks.
        for (uint32 i = 0; i < count && c->m_Factory; ++i)
            c->m_RigUsers.Push(NewRigSceneUser(c->m_Factory, resource->m_RigScenes[i], OnRigSceneReloaded, c));
    }
}
