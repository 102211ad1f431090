#include "gamesys/components/comp_gui.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <render/display_profiles.h>
#include <render/text_render.h>
#include <rig/rig.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/trig_lookup.h>
#include <wylib/wyassert.h>

#include "gameobject/gameobject.wbx.h"
#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_gui.h"
#include "gamesys/resources/res_rig.h"
#include "gamesys/resources/res_textureset.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    const wyGui::Playback wbx_playback_map[7] = {
        wyGui::PLAYBACK_NONE,          wyGui::PLAYBACK_ONCE_FORWARD,  wyGui::PLAYBACK_ONCE_BACKWARD,
        wyGui::PLAYBACK_LOOP_FORWARD,  wyGui::PLAYBACK_LOOP_BACKWARD, wyGui::PLAYBACK_LOOP_PINGPONG,
        wyGui::PLAYBACK_ONCE_PINGPONG,
    };

    // Bounds of a pie's perimeter vertex count, as the script setter has them.
    static const int32 MIN_PERIMETER_VERTICES = 2;
    static const int32 MAX_PERIMETER_VERTICES = 100000;

    // The render state of one world's frame, handed to the render callbacks.
    struct RenderGuiContext
    {
        wyRender::RenderContext* m_RenderContext;
        GuiWorld* m_GuiWorld;
        uint32 m_NextSortOrder;
    };

    static GuiComponent* ComponentOf(const wyGui::Scene* scene)
    {
        return (GuiComponent*)wyGui::GetSceneUserData(scene);
    }

    static const char* NodeName(const wyGuiWBX::NodeDesc* desc)
    {
        return desc->m_Id && desc->m_Id[0] ? desc->m_Id : "unnamed";
    }

    static const char* Str(const char* s) { return s ? s : ""; }

    // ---- GUI library callbacks ----

    void GuiGetURLCallback(wyGui::Scene* scene, wyMessage::URL* url)
    {
        GuiComponent* c = ComponentOf(scene);
        memset(url, 0, sizeof(*url));
        url->m_Socket = wyGameObject::GetMessageSocket(wyGameObject::GetCollection(c->m_Instance));
        url->m_Path = wyGameObject::GetIdentifier(c->m_Instance);
        wyGameObject::Result r = wyGameObject::GetComponentId(c->m_Instance, c->m_ComponentIndex, &url->m_Fragment);
        if (r != wyGameObject::RESULT_OK)
            wyLogError("Could not find gui component: %d", (int)r);
    }

    void* GuiGetUserDataCallback(wyGui::Scene* scene) { return ComponentOf(scene)->m_Instance; }

    uint64 GuiResolvePathCallback(wyGui::Scene* scene, const char* path, uint32 length)
    {
        GuiComponent* c = ComponentOf(scene);
        if (length > 0)
            return wyGameObject::GetAbsoluteIdentifier(c->m_Instance, path, length);
        return wyGameObject::GetIdentifier(c->m_Instance);
    }

    void GuiGetTextMetricsCallback(const void* font, const char* text, float width, bool line_break, float leading,
                                   float tracking, wyGui::TextMetrics* out_metrics)
    {
        wyRender::TextMetrics metrics;
        wyRender::GetTextMetrics((wyRender::FontMap*)font, text, width, line_break, leading, tracking, &metrics);
        out_metrics->m_Width = metrics.m_Width;
        out_metrics->m_Height = metrics.m_Height;
        out_metrics->m_MaxAscent = metrics.m_MaxAscent;
        out_metrics->m_MaxDescent = metrics.m_MaxDescent;
    }

    // ---- Scene callbacks ----

    static bool FetchRigSceneData(void* spine_scene, uint64, wyGui::RigSceneDataDesc* out_desc)
    {
        RigSceneResource* rs = (RigSceneResource*)spine_scene;
        out_desc->m_BindPose = &rs->m_BindPose;
        out_desc->m_Skeleton = rs->m_SkeletonRes ? rs->m_SkeletonRes->m_Skeleton : 0;
        out_desc->m_MeshSet = rs->m_MeshSetRes ? rs->m_MeshSetRes->m_MeshSet : 0;
        out_desc->m_AnimationSet = rs->m_AnimationSetRes ? rs->m_AnimationSetRes->m_AnimationSet : 0;
        out_desc->m_PoseIdxToInfluence = &rs->m_PoseIdxToInfluence;
        out_desc->m_TrackIdxToPose = &rs->m_TrackIdxToPose;
        out_desc->m_Texture = rs->m_TextureSet ? rs->m_TextureSet->m_Texture : 0;
        out_desc->m_TextureSet = rs->m_TextureSet ? rs->m_TextureSet->m_TextureSet : 0;
        return true;
    }

    static void SetNodeCallback(const wyGui::Scene* scene, wyGui::HNode node, const void* node_desc)
    {
        SetNode((wyGui::Scene*)scene, node, (const wyGuiWBX::NodeDesc*)node_desc);
    }

    // The ids of the scene's layouts, the default one first; false when
    // the list could not be had whole (logged).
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
    static uint64 OptimalLayout(wyGui::Scene* scene, uint32 width, uint32 height, uint32 dpi,
                                wyRender::DisplayProfileDesc* out_desc)
    {
        wyRender::DisplayProfiles* profiles = (wyRender::DisplayProfiles*)wyGui::GetDisplayProfiles(scene);
        if (!profiles)
            return wyGui::DEFAULT_LAYOUT;
        wyArray<uint64> ids;
        CollectLayoutIds(scene, ids);
        const uint64 id = wyRender::GetOptimalDisplayProfile(profiles, width, height, dpi, &ids);
        if (wyRender::GetDisplayProfileDesc(profiles, id, *out_desc) != wyRender::RESULT_OK)
            return wyGui::DEFAULT_LAYOUT;
        return id;
    }

    static void OnWindowResize(const wyGui::Scene* const_scene, uint32 width, uint32 height)
    {
        wyGui::Scene* scene = (wyGui::Scene*)const_scene;
        if (wyGui::GetLayoutCount(scene) <= 1)
            return;
        wyRender::DisplayProfileDesc desc = {};
        const uint64 id = OptimalLayout(scene, width, height, wyGui::GetDisplayDpi(scene), &desc);
        const uint64 previous = wyGui::GetLayout(scene);
        if (id == previous)
            return;
        wyGui::SetSceneResolution(scene, desc.m_Width, desc.m_Height);
        wyGui::SetLayout(scene, id, SetNodeCallback);

        struct
        {
            wyMessage::Message m_Message;
            wyGuiWBX::LayoutChanged m_Payload;
        } buffer;
        memset((void*)&buffer, 0, sizeof(buffer));
        wyMessage::Message* message = &buffer.m_Message;
        wyGuiWBX::LayoutChanged* payload = (wyGuiWBX::LayoutChanged*)message->m_Data;
        payload->m_Id = id;
        payload->m_PreviousId = previous;
        const wyWBX::Descriptor* d = wyGuiWBX::LayoutChanged::m_WBXDescriptor;
        message->m_Id = d->m_NameHash;
        message->m_Descriptor = (uintptr)d;
        message->m_DataSize = sizeof(wyGuiWBX::LayoutChanged);
        wyGui::DispatchMessage(scene, message);
    }

    // ---- Scene set-up ----

    bool SetNode(wyGui::Scene* scene, wyGui::HNode node, const wyGuiWBX::NodeDesc* d)
    {
        bool ok = true;
        const char* name = NodeName(d);
        wyGui::SetNodePosition(scene, node, Point3(d->m_Position.m_X, d->m_Position.m_Y, d->m_Position.m_Z));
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

        switch ((uint32)d->m_Type)
        {
        case wyGui::NODE_TYPE_TEXT:
        {
            wyGui::SetNodeText(scene, node, Str(d->m_Text));
            const char* font = Str(d->m_Font);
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
        wyGui::SetNodeResetPoint(scene, node);
        return ok;
    }

    bool SetupGuiScene(wyGui::Scene* scene, GuiSceneResource* resource)
    {
        const wyGuiWBX::SceneDesc* desc = resource->m_SceneDesc;
        wyGui::SetSceneScript(scene, resource->m_Script);
        wyGui::SetMaterial(scene, resource->m_Material);
        wyGui::SetSceneAdjustReference(scene, (wyGui::AdjustReference)desc->m_AdjustReference);

        for (uint32 i = 0; i < desc->m_Fonts.m_ArrayCount; ++i)
        {
            const char* name = desc->m_Fonts.m_Data[i].m_Name;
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
            nodes.Push(node);
            if (!node)
            {
                all_made = false;
                continue;
            }
            if (d->m_Id && d->m_Id[0])
                wyGui::SetNodeId(scene, node, d->m_Id);
            if (!SetNode(scene, node, d))
                return false;
            if (layout_count > 0)
                wyGui::SetNodeLayoutDesc(scene, node, d, 0, (uint16)layout_count);
        }
        if (!all_made)
            return false;

        bool ok = true;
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
                if (!d && !wyGui::GetNodeRigInstance(scene, node))
                    continue;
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
    static void DeleteRigUsers(GuiComponent* c)
    {
        for (uint32 i = 0; i < c->m_RigUsers.Size(); ++i)
            DeleteRigSceneUser(c->m_RigUsers[i]);
        c->m_RigUsers.SetSize(0);
    }

    static void NewRigUsers(GuiComponent* c, GuiSceneResource* resource)
    {
        c->m_Resource = resource;
        const uint32 count = resource->m_RigScenes.Size();
        if (c->m_RigUsers.Capacity() < count)
            c->m_RigUsers.SetCapacity(count);
        for (uint32 i = 0; i < count && c->m_Factory; ++i)
            c->m_RigUsers.Push(NewRigSceneUser(c->m_Factory, resource->m_RigScenes[i], OnRigSceneReloaded, c));
    }

    static void DeleteComponent(GuiComponent* c)
    {
        if (c->m_Scene)
            wyGui::DeleteScene(c->m_Scene);
        DeleteRigUsers(c);
        delete c;
    }

    // ---- Component kind ----

    wyGameObject::CreateResult CompGuiNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        GuiWorld* world = new GuiWorld();
        world->m_Context = context;
        world->m_GuiRenderObjects.SetCapacity(128);
        world->m_Components.SetCapacity(context->m_MaxGuiComponents);
        world->m_ClientVertexBuffer.SetCapacity(512);
        world->m_RigContext = context->m_RigContext;
        wyGraphics::Context* gc = wyRender::GetGraphicsContext(context->m_RenderContext);
        wyGraphics::VertexElement elements[] = {
            {"position", 0, 3, wyGraphics::TYPE_FLOAT, false},
            {"texcoord0", 0, 2, wyGraphics::TYPE_FLOAT, false},
            {"color", 0, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true},
        };
        world->m_VertexDeclaration = wyGraphics::NewVertexDeclaration(gc, elements, 3);
        world->m_VertexBuffer = wyGraphics::NewVertexBuffer(gc, 0, 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);

        wyGraphics::TextureCreationParams creation;
        creation.m_Width = 2;
        creation.m_Height = 2;
        creation.m_OriginalWidth = 2;
        creation.m_OriginalHeight = 2;
        world->m_WhiteTexture = wyGraphics::NewTexture(gc, creation);
        static const uint8 WHITE[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        wyGraphics::TextureParams texture;
        texture.m_Format = wyGraphics::TEXTURE_FORMAT_RGBA;
        texture.m_MinFilter = wyGraphics::TEXTURE_FILTER_NEAREST;
        texture.m_MagFilter = wyGraphics::TEXTURE_FILTER_NEAREST;
        texture.m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        texture.m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        texture.m_Data = WHITE;
        texture.m_DataSize = sizeof(WHITE);
        texture.m_Width = 2;
        texture.m_Height = 2;
        wyGraphics::SetTexture(world->m_WhiteTexture, texture);

        if (context->m_Worlds.Full())
            wyLogWarning("The gui world could not be stored since the buffer is full (%d). Reload will not work for "
                         "the scenes in this world.",
                         (int)context->m_Worlds.Size());
        else
            context->m_Worlds.Push(world);
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompGuiDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        GuiContext* context = world->m_Context;
        for (uint32 i = 0; i < context->m_Worlds.Size(); ++i)
            if (context->m_Worlds[i] == world)
            {
                context->m_Worlds.EraseSwap(i);
                break;
            }
        if (world->m_Components.Size() > 0)
        {
            wyLogWarning("%d gui component(s) were not destroyed at gui context destruction.",
                         (int)world->m_Components.Size());
            for (uint32 i = 0; i < world->m_Components.Size(); ++i)
                DeleteComponent(world->m_Components[i]);
        }
        wyGraphics::DeleteVertexDeclaration(world->m_VertexDeclaration);
        wyGraphics::DeleteVertexBuffer(world->m_VertexBuffer);
        wyGraphics::DeleteTexture(world->m_WhiteTexture);
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompGuiCreate(const wyGameObject::ComponentCreateParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        GuiSceneResource* resource = (GuiSceneResource*)params.m_Resource;
        if (world->m_Components.Full())
        {
            wyLogError("The gui component could not be created since the buffer is full (%d); raise \"gui.max_count\".",
                       (int)world->m_Components.Capacity());
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        const uint32 max_nodes = resource->m_SceneDesc->m_MaxNodes;
        if (max_nodes > GUI_MAX_SCENE_NODES)
        {
            wyLogError("The gui scene asks for %u nodes (max_nodes) but a scene holds at most %u.", max_nodes,
                       GUI_MAX_SCENE_NODES);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        GuiComponent* c = new GuiComponent();
        c->m_Scene = 0;
        c->m_Instance = params.m_Instance;
        c->m_AddedToUpdate = 0;
        c->m_Resource = resource;
        c->m_Factory = params.m_Collection ? wyGameObject::GetFactory(params.m_Collection) : 0;
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;

        wyGui::NewSceneParams scene_params;
        wyGui::SetDefaultNewSceneParams(&scene_params);
        scene_params.m_MaxNodes = max_nodes;
        scene_params.m_MaxAnimations = 1024;
        scene_params.m_MaxTextures = 128;
        scene_params.m_MaxFonts = 64;
        scene_params.m_UserData = c;
        scene_params.m_FetchTextureSetAnimCallback = FetchGuiTextureSetAnim;
        scene_params.m_FetchRigSceneDataCallback = FetchRigSceneData;
        scene_params.m_OnWindowResizeCallback = OnWindowResize;
        c->m_Scene = wyGui::NewScene(resource->m_GuiContext, &scene_params);
        if (!c->m_Scene || !SetupGuiScene(c->m_Scene, resource))
        {
            DeleteComponent(c);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        NewRigUsers(c, resource);
        *params.m_UserData = (uintptr_t)c;
        world->m_Components.Push(c);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompGuiDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
            if (world->m_Components[i] == c)
            {
                DeleteComponent(c);
                world->m_Components.EraseSwap(i);
                break;
            }
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompGuiInit(const wyGameObject::ComponentInitParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        wyGui::Result r = wyGui::InitScene(c->m_Scene);
        if (r != wyGui::RESULT_OK)
        {
            wyLogError("Error when initializing gui component: %d.", (int)r);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompGuiFinal(const wyGameObject::ComponentFinalParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        wyGui::Result r = wyGui::FinalScene(c->m_Scene);
        if (r != wyGui::RESULT_OK)
        {
            wyLogError("Error when finalizing gui component: %d.", (int)r);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompGuiAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        ((GuiComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompGuiUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        const float dt = params.m_UpdateContext->m_DT;
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            if (c->m_Enabled && c->m_AddedToUpdate)
                wyGui::UpdateScene(c->m_Scene, dt);
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompGuiOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        wyMessage::Message* message = params.m_Message;
        if (message->m_Id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash)
            c->m_Enabled = 1;
        else if (message->m_Id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
            c->m_Enabled = 0;
        wyGui::Result r = wyGui::DispatchMessage(c->m_Scene, message);
        if (r != wyGui::RESULT_OK)
            LogMessageError(message, "Error when dispatching message to gui scene: %d.", (int)r);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    wyGameObject::InputResult CompGuiOnInput(const wyGameObject::ComponentOnInputParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        if (!c->m_Enabled)
            return wyGameObject::INPUT_RESULT_IGNORED;
        const wyGameObject::InputAction* in = params.m_InputAction;
        wyGui::InputAction action;
        action.m_ActionId = in->m_ActionId;
        action.m_Value = in->m_Value;
        action.m_Pressed = in->m_Pressed;
        action.m_Released = in->m_Released;
        action.m_Repeated = in->m_Repeated;
        action.m_PositionSet = in->m_PositionSet;
        action.m_X = in->m_X;
        action.m_Y = in->m_Y;
        action.m_DX = in->m_DX;
        action.m_DY = in->m_DY;
        action.m_ScreenX = in->m_ScreenX;
        action.m_ScreenY = in->m_ScreenY;
        action.m_ScreenDX = in->m_ScreenDX;
        action.m_ScreenDY = in->m_ScreenDY;
        action.m_GamepadIndex = in->m_GamepadIndex;
        action.m_IsGamepad = in->m_HasGamepadIndex;
        int32 touches = in->m_TouchCount;
        if (touches < 0)
            touches = 0;
        if (touches > (int32)wyGui::MAX_TOUCH_COUNT)
            touches = (int32)wyGui::MAX_TOUCH_COUNT;
        action.m_TouchCount = touches;
        for (int32 i = 0; i < touches; ++i)
        {
            const wyHID::Touch& t = in->m_Touch[i];
            wyGui::InputTouch& o = action.m_Touch[i];
            o.m_TapCount = t.m_TapCount;
            o.m_Phase = t.m_Phase;
            o.m_X = t.m_X;
            o.m_Y = t.m_Y;
            o.m_DX = t.m_DX;
            o.m_DY = t.m_DY;
        }
        // The GUI gets the count it was given, never more than the bytes copied.
        int32 text = in->m_TextCount;
        if (text < 0)
            text = 0;
        if (text > (int32)wyGui::MAX_TEXT_COUNT)
            text = (int32)wyGui::MAX_TEXT_COUNT;
        if ((uint32)text > sizeof(in->m_Text))
            text = (int32)sizeof(in->m_Text);
        memcpy(action.m_Text, in->m_Text, (size_t)text);
        action.m_TextCount = (uint32)text;
        action.m_HasText = in->m_HasText;

        bool consumed = false;
        wyGui::Result r = wyGui::DispatchInput(c->m_Scene, &action, 1, &consumed);
        if (r != wyGui::RESULT_OK)
            return wyGameObject::INPUT_RESULT_UNKNOWN_ERROR;
        return consumed ? wyGameObject::INPUT_RESULT_CONSUMED : wyGameObject::INPUT_RESULT_IGNORED;
    }

    void CompGuiOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        GuiSceneResource* resource = (GuiSceneResource*)params.m_Resource;
        wyGui::Scene* scene = c->m_Scene;
        wyGui::Result r = wyGui::FinalScene(scene);
        if (r != wyGui::RESULT_OK)
            wyLogError("Error when finalizing gui component: %d.", (int)r);
        wyGui::ClearTextures(scene);
        wyGui::ClearFonts(scene);
        wyGui::ClearNodes(scene);
        wyGui::ClearLayouts(scene);
        // The spine nodes went with the nodes: their data may go too.
        DeleteRigUsers(c);
        NewRigUsers(c, resource);
        if (resource->m_SceneDesc->m_MaxNodes <= GUI_MAX_SCENE_NODES && SetupGuiScene(scene, resource))
        {
            r = wyGui::InitScene(scene);
            if (r != wyGui::RESULT_OK)
                wyLogError("Error when initializing gui component: %d.", (int)r);
        }
        else
            wyLogError("Could not reload scene '%s' because of errors in the resource.", Str(resource->m_Path));
    }

    void ReloadGuiWorldScenes(GuiWorld* world, wyGui::Script* script)
    {
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
        {
            wyGui::Scene* scene = world->m_Components[i]->m_Scene;
            if (wyGui::GetSceneScript(scene) == script)
                wyGui::ReloadScene(scene);
        }
    }

    // ---- Rendering ----

    static uint32 PackColor(const Vector4& color, float opacity)
    {
        const uint32 r = (uint32)(int32)(color.getX() * opacity * 255.0f) & 0xFF;
        const uint32 g = (uint32)(int32)(color.getY() * opacity * 255.0f) & 0xFF;
        const uint32 b = (uint32)(int32)(color.getZ() * opacity * 255.0f) & 0xFF;
        const uint32 a = (uint32)(int32)(opacity * 255.0f) & 0xFF;
        return r | (g << 8) | (b << 16) | (a << 24);
    }

    static void SetStencil(wyRender::StencilTestParams& p, const wyGui::StencilScope* scope)
    {
        if (scope)
        {
            p.m_Func = wyGraphics::COMPARE_FUNC_EQUAL;
            p.m_OpSFail = wyGraphics::STENCIL_OP_KEEP;
            p.m_OpDPFail = wyGraphics::STENCIL_OP_REPLACE;
            p.m_OpDPPass = wyGraphics::STENCIL_OP_REPLACE;
            p.m_Ref = scope->m_RefVal;
            p.m_RefMask = scope->m_TestMask;
            p.m_BufferMask = scope->m_WriteMask;
            p.m_ColorBufferMask = scope->m_ColorMask;
        }
        else
        {
            p.m_Func = wyGraphics::COMPARE_FUNC_ALWAYS;
            p.m_OpSFail = wyGraphics::STENCIL_OP_KEEP;
            p.m_OpDPFail = wyGraphics::STENCIL_OP_KEEP;
            p.m_OpDPPass = wyGraphics::STENCIL_OP_KEEP;
            p.m_Ref = 0;
            p.m_RefMask = 0xFF;
            p.m_BufferMask = 0xFF;
            p.m_ColorBufferMask = 0xF;
        }
    }

    static void SetBlend(wyRender::RenderObject* ro, uint32 blend_mode)
    {
        switch (blend_mode)
        {
        case wyGui::BLEND_MODE_ADD:
        case wyGui::BLEND_MODE_ADD_ALPHA:
            ro->m_SourceBlendFactor = wyGraphics::BLEND_FACTOR_ONE;
            ro->m_DestinationBlendFactor = wyGraphics::BLEND_FACTOR_ONE;
            break;
        case wyGui::BLEND_MODE_MULT:
            ro->m_SourceBlendFactor = wyGraphics::BLEND_FACTOR_DST_COLOR;
            ro->m_DestinationBlendFactor = wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            break;
        default:
            if (blend_mode != wyGui::BLEND_MODE_ALPHA)
                wyLogError("Unknown blend mode: %d\n", (int)blend_mode);
            // An unknown mode draws as alpha so the frame goes on.
            ro->m_SourceBlendFactor = wyGraphics::BLEND_FACTOR_ONE;
            ro->m_DestinationBlendFactor = wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            break;
        }
        ro->m_SetBlendFactors = 1;
    }

    static void Reserve(wyArray<BoxVertex>& vertices, uint32 needed)
    {
        if (vertices.Remaining() < needed)
            vertices.SetCapacity(vertices.Capacity() + (needed > 128 ? needed : 128));
    }

    static wyGraphics::Texture* NodeTexture(wyGui::Scene* scene, wyGui::HNode node, GuiWorld* world)
    {
        wyGraphics::Texture* t = (wyGraphics::Texture*)wyGui::GetNodeTexture(scene, node);
        return t ? t : world->m_WhiteTexture;
    }

    // A render object for the run starting at entry first; null when the
    // frame's objects are used up.
    static wyRender::RenderObject* BeginRun(RenderGuiContext* rc, wyGui::Scene* scene, wyGui::HNode first,
                                            const wyGui::StencilScope* scope, wyGraphics::PrimitiveType primitive)
    {
        GuiWorld* world = rc->m_GuiWorld;
        if (world->m_GuiRenderObjects.Full())
            return 0;
        world->m_GuiRenderObjects.SetSize(world->m_GuiRenderObjects.Size() + 1);
        GuiRenderObject& gro = world->m_GuiRenderObjects[world->m_GuiRenderObjects.Size() - 1];
        gro.m_SortOrder = rc->m_NextSortOrder++;
        wyRender::RenderObject* ro = &gro.m_RenderObject;
        ro->Init();
        ro->m_SetStencilTest = 1;
        SetStencil(ro->m_StencilTestParams, scope);
        SetBlend(ro, (uint32)wyGui::GetNodeBlendMode(scene, first));
        ro->m_VertexDeclaration = world->m_VertexDeclaration;
        ro->m_VertexBuffer = world->m_VertexBuffer;
        ro->m_Material = (wyRender::Material*)wyGui::GetMaterial(scene);
        ro->m_Textures[0] = NodeTexture(scene, first, world);
        ro->m_PrimitiveType = primitive;
        ro->m_VertexStart = world->m_ClientVertexBuffer.Size();
        return ro;
    }

    static void EndRun(GuiWorld* world, wyRender::RenderObject* ro)
    {
        ro->m_VertexCount = world->m_ClientVertexBuffer.Size() - ro->m_VertexStart;
    }

    // A frame is rotated when its corners turn the u axis into v.
    static bool IsRotated(const float* uv) { return uv[0] != uv[2] && uv[3] != uv[5]; }

    static inline void PutVertex(BoxVertex* v, const Vector4& p, float u, float vv, uint32 color)
    {
        v->m_Position[0] = p.getX();
        v->m_Position[1] = p.getY();
        v->m_Position[2] = p.getZ();
        v->m_UV[0] = u;
        v->m_UV[1] = vv;
        v->m_Color = color;
    }

    static void RenderBoxes(RenderGuiContext* rc, wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                            const Matrix4* transforms, const float* opacities, const wyGui::StencilScope* scope,
                            uint32 count)
    {
        GuiWorld* world = rc->m_GuiWorld;
        wyRender::RenderObject* ro = BeginRun(rc, scene, entries[0].m_Node, scope, wyGraphics::PRIMITIVE_TRIANGLES);
        if (!ro)
            return;
        wyArray<BoxVertex>& vertices = world->m_ClientVertexBuffer;
        Reserve(vertices, 54 * count);
        wyGraphics::Texture* texture = ro->m_Textures[0];
        const float w = (float)wyGraphics::GetOriginalTextureWidth(texture);
        const float h = (float)wyGraphics::GetOriginalTextureHeight(texture);
        for (uint32 n = 0; n < count; ++n)
        {
            const wyGui::HNode node = entries[n].m_Node;
            const Vector3 s = wyGui::GetNodeSize(scene, node);
            const Vector4 slice = wyGui::GetNodeSlice9(scene, node);
            const float left = slice.getX(), top = slice.getY(), right = slice.getZ(), bottom = slice.getW();
            const float ix = s.getX() > 0.001f ? 1.0f / s.getX() : 0.0f;
            const float iy = s.getY() > 0.001f ? 1.0f / s.getY() : 0.0f;
            const float xs[4] = {0.0f, left * ix, 1.0f - right * ix, 1.0f};
            const float ys[4] = {0.0f, bottom * iy, 1.0f - top * iy, 1.0f};
            float us[4] = {0.0f, left / w, 1.0f - right / w, 1.0f};
            float vs[4] = {0.0f, bottom / h, 1.0f - top / h, 1.0f};
            bool rotated = false;
            const float* uv = wyGui::GetNodeFlipbookAnimUV(scene, node);
            if (uv)
            {
                bool flip_h = false, flip_v = false;
                wyGui::GetNodeFlipbookAnimUVFlip(scene, node, flip_h, flip_v);
                static const uint32 FORWARD[4] = {0, 1, 2, 3};
                static const uint32 REVERSED[4] = {3, 2, 1, 0};
                rotated = IsRotated(uv);
                if (!rotated)
                {
                    const uint32* o = flip_h ? REVERSED : FORWARD;
                    const uint32* p = flip_v ? REVERSED : FORWARD;
                    us[o[0]] = uv[0];
                    us[o[1]] = uv[0] + left / w;
                    us[o[2]] = uv[4] - right / w;
                    us[o[3]] = uv[4];
                    vs[p[0]] = uv[1];
                    vs[p[1]] = uv[1] + bottom / h;
                    vs[p[2]] = uv[3] - top / h;
                    vs[p[3]] = uv[3];
                }
                else
                {
                    const uint32* o = flip_v ? REVERSED : FORWARD;
                    const uint32* p = flip_h ? REVERSED : FORWARD;
                    us[o[0]] = uv[0];
                    us[o[1]] = uv[0] + bottom / w;
                    us[o[2]] = uv[2] - top / w;
                    us[o[3]] = uv[2];
                    vs[p[0]] = uv[1];
                    vs[p[1]] = uv[1] - left / h;
                    vs[p[2]] = uv[5] + right / h;
                    vs[p[3]] = uv[5];
                }
            }
            const Matrix4& t = transforms[n];
            Vector4 pts[4][4];
            for (uint32 r = 0; r < 4; ++r)
                for (uint32 c = 0; c < 4; ++c)
                    pts[r][c] = t * Vector4(xs[c], ys[r], 0.0f, 1.0f);
            const uint32 color = PackColor(wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_COLOR), opacities[n]);
            const uint32 base = vertices.Size();
            vertices.SetSize(base + 54);
            BoxVertex* v = &vertices[base];
            for (uint32 r = 0; r < 3; ++r)
                for (uint32 c = 0; c < 3; ++c)
                {
                    // Corners (row, column) of the two triangles.
                    static const uint32 CORNERS[6][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}};
                    for (uint32 k = 0; k < 6; ++k)
                    {
                        const uint32 pr = r + CORNERS[k][0], pc = c + CORNERS[k][1];
                        if (!rotated)
                            PutVertex(v++, pts[pr][pc], us[pc], vs[pr], color);
                        else
                            PutVertex(v++, pts[pr][pc], us[pr], vs[pc], color);
                    }
                }
        }
        EndRun(world, ro);
    }

    // Texture-coordinate mapping of a pie node's unit-square points.
    struct PieUV
    {
        float m_SU, m_DU, m_SV, m_DV;
        bool m_Rotated;
    };

    static void PieVertex(BoxVertex* v, const Matrix4& t, float x, float y, const PieUV& m, uint32 color)
    {
        float pu = x, pv = 1.0f - y;
        if (m.m_Rotated)
        {
            pu = y;
            pv = x;
        }
        PutVertex(v, t * Vector4(x, y, 0.0f, 1.0f), m.m_SU + pu * m.m_DU, m.m_SV + pv * m.m_DV, color);
    }

    // Most corners a rectangle-bounded pie inserts over a full turn.
    static const uint32 PIE_MAX_CORNERS = 4;

    static void RenderPies(RenderGuiContext* rc, wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                           const Matrix4* transforms, const float* opacities, const wyGui::StencilScope* scope,
                           uint32 count)
    {
        GuiWorld* world = rc->m_GuiWorld;
        wyRender::RenderObject* ro = BeginRun(rc, scene, entries[0].m_Node, scope, wyGraphics::PRIMITIVE_TRIANGLE_STRIP);
        if (!ro)
            return;
        wyArray<BoxVertex>& vertices = world->m_ClientVertexBuffer;
        const float PI = 3.14159265f;
        const float TWO_PI = 6.2831855f;
        for (uint32 n = 0; n < count; ++n)
        {
            const wyGui::HNode node = entries[n].m_Node;
            const Vector3 size = wyGui::GetNodeSize(scene, node);
            if (fabsf(size.getX()) < 0.001f)
                continue;
            uint32 perimeter = wyGui::GetNodePerimeterVertices(scene, node);
            if (perimeter < 4)
                perimeter = 4;
            // The setter takes any count; the vertex room must stay in 32 bits.
            if (perimeter > (uint32)MAX_PERIMETER_VERTICES)
                perimeter = (uint32)MAX_PERIMETER_VERTICES;
            const float step = TWO_PI / (float)perimeter;
            const float fill = wyGui::GetNodePieFillAngle(scene, node);
            float degrees = fabsf(fill);
            if (degrees > 360.0f)
                degrees = 360.0f;
            const float a = degrees * PI / 180.0f;
            const int64 samples = (int64)floorf(a / step + 0.999f) + 1;
            // Room for what this node writes: every sample, every corner it
            // may insert and the two strip joints, whatever the rounding gave.
            Reserve(vertices, (uint32)(2 * (samples + PIE_MAX_CORNERS) + 2));
            const float r = wyGui::GetNodeInnerRadius(scene, node) / size.getX();
            const bool rect = wyGui::GetNodeOuterBounds(scene, node) == wyGui::PIEBOUNDS_RECTANGLE;
            const bool clockwise = fill < 0.0f;

            PieUV m;
            m.m_SU = 0.0f;
            m.m_DU = 1.0f;
            m.m_SV = 1.0f;
            m.m_DV = -1.0f;
            m.m_Rotated = false;
            const float* uv = wyGui::GetNodeFlipbookAnimUV(scene, node);
            if (uv)
            {
                bool flip_h = false, flip_v = false;
                wyGui::GetNodeFlipbookAnimUVFlip(scene, node, flip_h, flip_v);
                m.m_Rotated = IsRotated(uv);
                m.m_SU = uv[0];
                m.m_DU = uv[4] - uv[0];
                if (!m.m_Rotated)
                {
                    m.m_SV = uv[3];
                    m.m_DV = uv[1] - uv[3];
                }
                else
                {
                    m.m_SV = uv[1];
                    m.m_DV = uv[5] - uv[1];
                }
                const bool flip_u = m.m_Rotated ? flip_v : flip_h;
                const bool flip_vv = m.m_Rotated ? flip_h : flip_v;
                if (flip_u)
                {
                    m.m_SU += m.m_DU;
                    m.m_DU = -m.m_DU;
                }
                if (flip_vv)
                {
                    m.m_SV += m.m_DV;
                    m.m_DV = -m.m_DV;
                }
            }
            const Matrix4& t = transforms[n];
            const uint32 color = PackColor(wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_COLOR), opacities[n]);

            // The joint to the previous node: the first inner point again.
            PieVertex(&vertices.Begin()[vertices.Size()], t, 0.5f + r, 0.5f, m, color);
            vertices.SetSize(vertices.Size() + 1);
            float corner = PI / 4.0f;
            float previous = -1.0f;
            float last_x = 0.5f, last_y = 0.5f;
            uint32 corners = 0;
            for (int64 i = 0; i < samples;)
            {
                float angle = i == samples - 1 ? a : (float)i * step;
                bool at_corner = false;
                if (rect && corners < PIE_MAX_CORNERS && angle >= corner && previous < corner)
                {
                    angle = corner;
                    corner += PI / 2.0f;
                    ++corners;
                    at_corner = true;
                }
                const float signed_angle = clockwise ? -angle : angle;
                const float c = wyTrigLookup::Cos(signed_angle);
                const float s = wyTrigLookup::Cos(signed_angle - PI / 2.0f);
                float k = 0.5f;
                if (rect)
                {
                    const float ac = fabsf(c), as = fabsf(s);
                    k = 0.5f / (ac > as ? ac : as);
                }
                const uint32 at = vertices.Size();
                vertices.SetSize(at + 2);
                PieVertex(&vertices[at], t, 0.5f + r * c, 0.5f + r * s, m, color);
                last_x = 0.5f + k * c;
                last_y = 0.5f + k * s;
                PieVertex(&vertices[at + 1], t, last_x, last_y, m, color);
                previous = angle;
                if (!at_corner)
                    ++i;
            }
            // The joint to the next node: the last outer point again.
            PieVertex(&vertices.Begin()[vertices.Size()], t, last_x, last_y, m, color);
            vertices.SetSize(vertices.Size() + 1);
        }
        EndRun(world, ro);
    }

    static void RenderTexts(RenderGuiContext* rc, wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                            const Matrix4* transforms, const float* opacities, const wyGui::StencilScope* scope,
                            uint32 count)
    {
        static const wyRender::TextAlign ALIGN[9] = {
            wyRender::TEXT_ALIGN_CENTER, wyRender::TEXT_ALIGN_CENTER, wyRender::TEXT_ALIGN_RIGHT,
            wyRender::TEXT_ALIGN_RIGHT,  wyRender::TEXT_ALIGN_RIGHT,  wyRender::TEXT_ALIGN_CENTER,
            wyRender::TEXT_ALIGN_LEFT,   wyRender::TEXT_ALIGN_LEFT,   wyRender::TEXT_ALIGN_LEFT,
        };
        static const wyRender::TextVAlign VALIGN[9] = {
            wyRender::TEXT_VALIGN_MIDDLE, wyRender::TEXT_VALIGN_TOP,    wyRender::TEXT_VALIGN_TOP,
            wyRender::TEXT_VALIGN_MIDDLE, wyRender::TEXT_VALIGN_BOTTOM, wyRender::TEXT_VALIGN_BOTTOM,
            wyRender::TEXT_VALIGN_BOTTOM, wyRender::TEXT_VALIGN_MIDDLE, wyRender::TEXT_VALIGN_TOP,
        };
        const uint16 render_order = wyGui::GetRenderOrder(scene);
        for (uint32 n = 0; n < count; ++n)
        {
            const wyGui::HNode node = entries[n].m_Node;
            wyRender::FontMap* font = (wyRender::FontMap*)wyGui::GetNodeFont(scene, node);
            const char* text = wyGui::GetNodeText(scene, node);
            if (!font || !text)
                continue;
            const float opacity = opacities[n];
            const Vector4 color = wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_COLOR);
            const Vector4 outline = wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_OUTLINE);
            const Vector4 shadow = wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_SHADOW);
            const Vector3 size = wyGui::GetNodeSize(scene, node);
            wyRender::DrawTextParams p;
            p.m_FaceColor = Vector4(color.getXYZ(), opacity);
            p.m_OutlineColor = Vector4(outline.getXYZ(), outline.getW() * opacity);
            p.m_ShadowColor = Vector4(shadow.getXYZ(), shadow.getW() * opacity);
            p.m_Text = text;
            p.m_WorldTransform = transforms[n];
            p.m_RenderOrder = render_order;
            p.m_LineBreak = wyGui::GetNodeLineBreak(scene, node);
            p.m_Leading = wyGui::GetNodeTextLeading(scene, node);
            p.m_Tracking = wyGui::GetNodeTextTracking(scene, node);
            p.m_Width = size.getX();
            p.m_Height = size.getY();
            SetStencil(p.m_StencilTestParams, scope);
            p.m_StencilTestParamsSet = 1;
            uint32 pivot = (uint32)wyGui::GetNodePivot(scene, node);
            if (pivot > 8)
                pivot = 0;
            p.m_Align = ALIGN[pivot];
            p.m_VAlign = VALIGN[pivot];
            wyRender::DrawText(rc->m_RenderContext, font, 0, 0, p);
        }
        wyRender::FlushTexts(rc->m_RenderContext, wyRender::MAJOR_ORDER_POST,
                             ((uint32)render_order << 16) + rc->m_NextSortOrder++, false);
    }

    static void RenderSpines(RenderGuiContext* rc, wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                             const Matrix4* transforms, const float* opacities, const wyGui::StencilScope* scope,
                             uint32 count)
    {
        GuiWorld* world = rc->m_GuiWorld;
        wyRender::RenderObject* ro = BeginRun(rc, scene, entries[0].m_Node, scope, wyGraphics::PRIMITIVE_TRIANGLES);
        if (!ro)
            return;
        wyArray<BoxVertex>& vertices = world->m_ClientVertexBuffer;
        uint32 needed = 0;
        for (uint32 n = 0; n < count; ++n)
        {
            wyRig::RigInstance* instance = wyGui::GetNodeRigInstance(scene, entries[n].m_Node);
            if (instance)
                needed += wyRig::GetVertexCount(instance);
        }
        Reserve(vertices, needed);
        const Matrix4 identity = Matrix4::identity();
        for (uint32 n = 0; n < count; ++n)
        {
            const wyGui::HNode node = entries[n].m_Node;
            wyRig::RigInstance* instance = wyGui::GetNodeRigInstance(scene, node);
            if (!instance)
                continue;
            const float opacity = opacities[n];
            const Vector4 color = wyGui::GetNodeProperty(scene, node, wyGui::PROPERTY_COLOR);
            BoxVertex* begin = vertices.Begin() + vertices.Size();
            BoxVertex* end = (BoxVertex*)wyRig::GenerateVertexData(world->m_RigContext, instance, transforms[n], identity,
                                                                   Vector4(color.getXYZ() * opacity, opacity), true,
                                                                   wyRig::RIG_VERTEX_FORMAT_SPINE, begin);
            vertices.SetSize(vertices.Size() + (uint32)(end - begin));
        }
        EndRun(world, ro);
    }

    void RenderGuiNodes(wyGui::Scene* scene, const wyGui::RenderEntry* entries, const Matrix4* node_transforms,
                        const float* node_opacities, const wyGui::StencilScope** stencil_scopes, uint32 count,
                        void* context)
    {
        RenderGuiContext* rc = (RenderGuiContext*)context;
        uint32 start = 0;
        while (start < count)
        {
            const wyGui::HNode first = entries[start].m_Node;
            const wyGui::BlendMode blend = wyGui::GetNodeBlendMode(scene, first);
            const wyGui::NodeType type = wyGui::GetNodeType(scene, first);
            void* texture = wyGui::GetNodeTexture(scene, first);
            void* font = wyGui::GetNodeFont(scene, first);
            const wyGui::StencilScope* scope = stencil_scopes[start];
            uint32 end = start + 1;
            while (end < count)
            {
                const wyGui::HNode node = entries[end].m_Node;
                if (wyGui::GetNodeBlendMode(scene, node) != blend || wyGui::GetNodeType(scene, node) != type ||
                    wyGui::GetNodeTexture(scene, node) != texture || wyGui::GetNodeFont(scene, node) != font ||
                    stencil_scopes[end] != scope)
                    break;
                ++end;
            }
            const uint32 n = end - start;
            switch (type)
            {
            case wyGui::NODE_TYPE_BOX:
                RenderBoxes(rc, scene, entries + start, node_transforms + start, node_opacities + start, scope, n);
                break;
            case wyGui::NODE_TYPE_TEXT:
                RenderTexts(rc, scene, entries + start, node_transforms + start, node_opacities + start, scope, n);
                break;
            case wyGui::NODE_TYPE_PIE:
                RenderPies(rc, scene, entries + start, node_transforms + start, node_opacities + start, scope, n);
                break;
            case wyGui::NODE_TYPE_SPINE:
                RenderSpines(rc, scene, entries + start, node_transforms + start, node_opacities + start, scope, n);
                break;
            default:
                break;
            }
            start = end;
        }
        GuiWorld* world = rc->m_GuiWorld;
        wyGraphics::SetVertexBufferData(world->m_VertexBuffer, world->m_ClientVertexBuffer.Size() * sizeof(BoxVertex),
                                        world->m_ClientVertexBuffer.Begin(), wyGraphics::BUFFER_USAGE_STREAM_DRAW);
    }

    static wyGraphics::TextureFormat TextureFormatOf(wyImage::Type type)
    {
        switch (type)
        {
        case wyImage::TYPE_RGB: return wyGraphics::TEXTURE_FORMAT_RGB;
        case wyImage::TYPE_LUMINANCE: return wyGraphics::TEXTURE_FORMAT_LUMINANCE;
        default: return wyGraphics::TEXTURE_FORMAT_RGBA;
        }
    }

    static void SetGuiTextureData(wyGui::Scene*, void* texture, uint32 width, uint32 height, wyImage::Type type,
                                  const void* buffer, void*)
    {
        wyGraphics::TextureParams p;
        p.m_Format = TextureFormatOf(type);
        p.m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
        p.m_MagFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
        p.m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        p.m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        p.m_Data = buffer;
        p.m_DataSize = width * height * wyImage::BytesPerPixel(type);
        p.m_Width = (uint16)width;
        p.m_Height = (uint16)height;
        wyGraphics::SetTexture((wyGraphics::Texture*)texture, p);
    }

    static void* NewGuiTexture(wyGui::Scene* scene, uint32 width, uint32 height, wyImage::Type type,
                               const void* buffer, void* context)
    {
        RenderGuiContext* rc = (RenderGuiContext*)context;
        wyGraphics::TextureCreationParams creation;
        creation.m_Width = (uint16)width;
        creation.m_Height = (uint16)height;
        creation.m_OriginalWidth = (uint16)width;
        creation.m_OriginalHeight = (uint16)height;
        wyGraphics::Texture* texture =
            wyGraphics::NewTexture(wyRender::GetGraphicsContext(rc->m_RenderContext), creation);
        SetGuiTextureData(scene, texture, width, height, type, buffer, context);
        return texture;
    }

    static void DeleteGuiTexture(wyGui::Scene*, void* texture, void*)
    {
        wyGraphics::DeleteTexture((wyGraphics::Texture*)texture);
    }

    void GuiRenderListDispatch(const wyRender::RenderListDispatchParams& params)
    {
        if (params.m_Operation != wyRender::RENDER_LIST_OPERATION_BATCH)
            return;
        for (const uint32* i = params.m_Begin; i != params.m_End; ++i)
            wyRender::AddToRender(params.m_Context, (wyRender::RenderObject*)params.m_Buf[*i].m_UserData);
    }

    wyGameObject::UpdateResult CompGuiRender(const wyGameObject::ComponentsRenderParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        wyRender::RenderContext* render_context = world->m_Context->m_RenderContext;
        uint32 total = 0;
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            if (c->m_Enabled && c->m_AddedToUpdate)
                total += wyGui::GetNodeCount(c->m_Scene);
        }
        // Entries point into the objects: size them once, before any is made.
        const uint32 needed = 2 * total + total / 8;
        if (world->m_GuiRenderObjects.Capacity() < needed)
            world->m_GuiRenderObjects.SetCapacity(needed);
        world->m_GuiRenderObjects.SetSize(0);
        world->m_ClientVertexBuffer.SetSize(0);

        RenderGuiContext rc;
        rc.m_RenderContext = render_context;
        rc.m_GuiWorld = world;
        rc.m_NextSortOrder = 0;
        wyGui::RenderSceneParams scene_params;
        scene_params.m_RenderNodes = RenderGuiNodes;
        scene_params.m_NewTexture = NewGuiTexture;
        scene_params.m_DeleteTexture = DeleteGuiTexture;
        scene_params.m_SetTextureData = SetGuiTextureData;
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            const uint32 first = world->m_GuiRenderObjects.Size();
            wyGui::RenderScene(c->m_Scene, scene_params, &rc);
            const uint32 added = world->m_GuiRenderObjects.Size() - first;
            if (added == 0)
                continue;
            const uint8 dispatch = wyRender::RenderListMakeDispatch(render_context, GuiRenderListDispatch, world);
            if (dispatch == wyRender::INVALID_DISPATCH)
                continue;
            const uint32 render_order = wyGui::GetRenderOrder(c->m_Scene);
            wyRender::RenderListEntry* entries = wyRender::RenderListAlloc(render_context, added);
            for (uint32 k = 0; k < added; ++k)
            {
                GuiRenderObject& gro = world->m_GuiRenderObjects[first + k];
                wyRender::RenderListEntry& e = entries[k];
                e.m_WorldPosition = Point3(0.0f);
                e.m_Order = (render_order << 16) + gro.m_SortOrder;
                e.m_UserData = (uintptr_t)&gro.m_RenderObject;
                e.m_BatchKey = first + k;
                e.m_TagMask = wyRender::GetMaterialTagMask(gro.m_RenderObject.m_Material);
                e.m_MajorOrder = wyRender::MAJOR_ORDER_POST;
                e.m_Dispatch = dispatch;
            }
            wyRender::RenderListSubmit(render_context, entries, entries + added);
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }
}
