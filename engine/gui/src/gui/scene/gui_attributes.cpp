// Node attributes: text, fonts, textures with the automatic size, the pie
// parameters and the mode fields of the state word.
#include <stdlib.h>
#include <string.h>

#include <wylib/hash.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // The reference points into the scene's node storage. Resolve the handle again after anything
    // that can run callbacks, as SetNodeTexture does.
    static Node& NodeOf(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node;
    }

    // The node owns a private copy of its text. Passing null removes the text, and GetNodeText
    // then returns null rather than an empty string.
    void SetNodeText(Scene* scene, HNode node, const char* text)
    {
        Node& n = NodeOf(scene, node);
        // Copy first: text may be the node's own.
        char* copy = 0;
        if (text)
        {
            copy = strdup(text);
            WY_ASSERT(copy != 0);
        }
        // Freed only after the copy is made, which is what allows text to point into this very
        // buffer. Freeing null is harmless, so a first call needs no special case.
        free(n.m_Text);
        n.m_Text = copy;
    }

    // Returns the node's own buffer. It is valid until the next SetNodeText on this node, which
    // frees it.
    const char* GetNodeText(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_Text;
    }

    void SetNodeLineBreak(Scene* scene, HNode node, bool line_break)
    {
        NodeOf(scene, node).m_StateFields.m_LineBreak = line_break ? 1 : 0;
    }

    bool GetNodeLineBreak(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_StateFields.m_LineBreak != 0;
    }

    void SetNodeTextLeading(Scene* scene, HNode node, float leading)
    {
        // Leading and tracking share one vector, x for leading and y for tracking, so each setter
        // writes its own element and leaves the other alone.
        NodeOf(scene, node).m_Properties[PROPERTY_TEXT_PARAMS].setX(leading);
    }

    float GetNodeTextLeading(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_Properties[PROPERTY_TEXT_PARAMS].getX();
    }

    void SetNodeTextTracking(Scene* scene, HNode node, float tracking)
    {
        NodeOf(scene, node).m_Properties[PROPERTY_TEXT_PARAMS].setY(tracking);
    }

    float GetNodeTextTracking(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_Properties[PROPERTY_TEXT_PARAMS].getY();
    }

    // An id that is not in the scene's font map leaves the current font and its id as they were.
    // SetNodeTexture differs: it drops the texture when the lookup fails.
    Result SetNodeFont(Scene* scene, HNode node, uint64 font_id)
    {
        Node& n = NodeOf(scene, node);
        void** font = scene->m_FontMap.Get(font_id);
        if (!font)
            return RESULT_RESOURCE_NOT_FOUND;
        // Id and pointer are written together, so GetNodeFontId and GetNodeFont describe the same
        // font.
        n.m_FontHash = font_id;
        n.m_Font = *font;
        return RESULT_OK;
    }

    Result SetNodeFont(Scene* scene, HNode node, const char* font_name)
    {
        return SetNodeFont(scene, node, wyHashString64(font_name));
    }

    void* GetNodeFont(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_Font;
    }

    uint64 GetNodeFontId(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_FontHash;
    }

    // The one test for automatic sizing in this part of the code. Spine nodes are left out
    // whatever their mode, so a texture never overwrites their size.
    static bool TakesAutoSize(const Node& n)
    {
        return n.m_StateFields.m_SizeMode == SIZE_MODE_AUTO && n.m_StateFields.m_NodeType != NODE_TYPE_SPINE;
    }

    // Writes x and y in pixels and leaves z and w of the size untouched.
    static void SetSizeXY(Node& n, uint32 width, uint32 height)
    {
        n.m_Properties[PROPERTY_SIZE].setX((float)width);
        n.m_Properties[PROPERTY_SIZE].setY((float)height);
    }

    // Looks for the id among the scene's textures first and then among the dynamic ones, so a
    // scene texture wins if both have the same id. A running flipbook is cancelled up front.
    Result SetNodeTexture(Scene* scene, HNode node, uint64 texture_id)
    {
        if (GetNode(scene, node)->m_Node.m_TextureSet)
        {
            // The cursor animation was started from the old texture set, so it has to stop before
            // that set is replaced. The node reference is taken after this call because the call
            // can run callbacks.
            CancelNodeFlipbookAnim(scene, node);
            // A released callback may have taken the node with it.
            if (!IsNodeLive(scene, node))
                return RESULT_INVALID_REQUEST;
        }
        Node& n = NodeOf(scene, node);
        if (TextureInfo* info = scene->m_TextureMap.Get(texture_id))
        {
            n.m_TextureHash = texture_id;
            n.m_Texture = info->m_Texture;
            n.m_TextureSet = info->m_TextureSet;
            // An entry may exist without a texture pointer. It is still assigned, but the node
            // keeps its size.
            if (TakesAutoSize(n) && info->m_Texture)
                SetSizeXY(n, info->m_TextureWidth, info->m_TextureHeight);
            return RESULT_OK;
        }
        if (DynamicTexture* texture = scene->m_DynamicTextures.Get(texture_id))
        {
            n.m_TextureHash = texture_id;
            n.m_Texture = texture->m_Handle;
            // Dynamic textures carry no texture set, so flipbooks cannot be played on the node
            // until it gets a texture that has one.
            n.m_TextureSet = 0;
            if (TakesAutoSize(n))
                SetSizeXY(n, texture->m_Width, texture->m_Height);
            return RESULT_OK;
        }
        // The id stays: a texture added later under that name finds the node.
        n.m_Texture = 0;
        // Without a set, PlayNodeFlipbookAnim refuses the node and no flipbook coordinates are
        // returned. The size is not reset here.
        n.m_TextureSet = 0;
        return RESULT_RESOURCE_NOT_FOUND;
    }

    Result SetNodeTexture(Scene* scene, HNode node, const char* texture_name)
    {
        return SetNodeTexture(scene, node, wyHashString64(texture_name));
    }

    void* GetNodeTexture(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_Texture;
    }

    void* GetNodeTextureSet(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_TextureSet;
    }

    uint64 GetNodeTextureId(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_TextureHash;
    }

    // Switching to automatic applies the texture's size at once, while switching to manual keeps
    // the current one. If the stored texture id is in neither table, the size also stays as it is.
    void SetNodeSizeMode(Scene* scene, HNode node, SizeMode size_mode)
    {
        Node& n = NodeOf(scene, node);
        // Stored before the test below, which reads the new mode from the node.
        n.m_StateFields.m_SizeMode = (uint32)size_mode & 0x1;
        if (!TakesAutoSize(n))
            return;
        // The size is looked up by id because the node stores no dimensions of its texture. The
        // order, scene textures before dynamic ones, matches SetNodeTexture.
        if (TextureInfo* info = scene->m_TextureMap.Get(n.m_TextureHash))
        {
            if (info->m_Texture)
                SetSizeXY(n, info->m_TextureWidth, info->m_TextureHeight);
        }
        else if (DynamicTexture* texture = scene->m_DynamicTextures.Get(n.m_TextureHash))
        {
            SetSizeXY(n, texture->m_Width, texture->m_Height);
        }
    }

    SizeMode GetNodeSizeMode(Scene* scene, HNode node)
    {
        return (SizeMode)NodeOf(scene, node).m_StateFields.m_SizeMode;
    }

    void SetNodeOuterBounds(Scene* scene, HNode node, PieBounds bounds)
    {
        NodeOf(scene, node).m_OuterBounds = bounds;
    }

    PieBounds GetNodeOuterBounds(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_OuterBounds;
    }

    // Stored as given, with no lower or upper limit applied here.
    void SetNodePerimeterVertices(Scene* scene, HNode node, uint32 vertices)
    {
        NodeOf(scene, node).m_PerimeterVertices = vertices;
    }

    uint32 GetNodePerimeterVertices(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_PerimeterVertices;
    }

    void SetNodeInnerRadius(Scene* scene, HNode node, float radius)
    {
        // The pie parameters share one vector: x is the inner radius and y the fill angle. Neither
        // is clamped here.
        NodeOf(scene, node).m_Properties[PROPERTY_PIE_PARAMS].setX(radius);
    }

    float GetNodeInnerRadius(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_Properties[PROPERTY_PIE_PARAMS].getX();
    }

    void SetNodePieFillAngle(Scene* scene, HNode node, float angle)
    {
        NodeOf(scene, node).m_Properties[PROPERTY_PIE_PARAMS].setY(angle);
    }

    float GetNodePieFillAngle(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_Properties[PROPERTY_PIE_PARAMS].getY();
    }

    void SetNodeBlendMode(Scene* scene, HNode node, BlendMode blend_mode)
    {
        // The mask keeps four bits, so a value of 16 would be stored as 0. A new blend mode above
        // 15 needs a wider mask and field.
        NodeOf(scene, node).m_StateFields.m_BlendMode = (uint32)blend_mode & 0xF;
    }

    BlendMode GetNodeBlendMode(Scene* scene, HNode node)
    {
        return (BlendMode)NodeOf(scene, node).m_StateFields.m_BlendMode;
    }

    void SetNodeXAnchor(Scene* scene, HNode node, XAnchor x_anchor)
    {
        // Two bits are kept, here and for the y anchor and the adjust mode: 5 would be stored as
        // 1.
        NodeOf(scene, node).m_StateFields.m_XAnchor = (uint32)x_anchor & 0x3;
    }

    XAnchor GetNodeXAnchor(Scene* scene, HNode node)
    {
        return (XAnchor)NodeOf(scene, node).m_StateFields.m_XAnchor;
    }

    void SetNodeYAnchor(Scene* scene, HNode node, YAnchor y_anchor)
    {
        NodeOf(scene, node).m_StateFields.m_YAnchor = (uint32)y_anchor & 0x3;
    }

    YAnchor GetNodeYAnchor(Scene* scene, HNode node)
    {
        return (YAnchor)NodeOf(scene, node).m_StateFields.m_YAnchor;
    }

    void SetNodePivot(Scene* scene, HNode node, Pivot pivot)
    {
        // Four bits are kept, which leaves room for pivot values 0 to 15.
        NodeOf(scene, node).m_StateFields.m_Pivot = (uint32)pivot & 0xF;
    }

    Pivot GetNodePivot(Scene* scene, HNode node)
    {
        return (Pivot)NodeOf(scene, node).m_StateFields.m_Pivot;
    }

    void SetNodeAdjustMode(Scene* scene, HNode node, AdjustMode adjust_mode)
    {
        NodeOf(scene, node).m_StateFields.m_AdjustMode = (uint32)adjust_mode & 0x3;
    }

    AdjustMode GetNodeAdjustMode(Scene* scene, HNode node)
    {
        return (AdjustMode)NodeOf(scene, node).m_StateFields.m_AdjustMode;
    }

    void SetNodeInheritAlpha(Scene* scene, HNode node, bool inherit_alpha)
    {
        NodeOf(scene, node).m_StateFields.m_InheritAlpha = inherit_alpha ? 1 : 0;
    }

    bool GetNodeInheritAlpha(Scene* scene, HNode node)
    {
        return NodeOf(scene, node).m_StateFields.m_InheritAlpha != 0;
    }
}
