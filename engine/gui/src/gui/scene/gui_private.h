// Records behind the GUI handles, shared by the library's sources and tests.
#ifndef WY_GUI_PRIVATE_H
#define WY_GUI_PRIVATE_H

#include <stddef.h>

#include <gui/gui.h>
#include <gui/seams.h>
#include <wylib/array.h>
#include <wylib/hashtable.h>
#include <wylib/index_pool.h>

namespace wyGui
{
    struct InternalClippingNode
    {
        StencilScope m_Scope;
        StencilScope m_ChildScope;
        uint64 m_VisibleRenderKey;
        uint16 m_ParentIndex;
        uint16 m_NextNonInvIndex;
        uint16 m_NodeIndex;
    };

    struct SceneTraversalCacheEntry
    {
        Vectormath::Aos::Matrix4 m_Transform;
        float m_Opacity;
    };

    struct SceneTraversalCache
    {
        wyArray<SceneTraversalCacheEntry> m_Data;
        uint16 m_NodeIndex;
        uint16 m_Version;
    };

    struct Context : ContextScriptSlot
    {
        GetURLCallback m_GetURLCallback;
        GetUserDataCallback m_GetUserDataCallback;
        ResolvePathCallback m_ResolvePathCallback;
        GetTextMetricsCallback m_GetTextMetricsCallback;
        uint32 m_PhysicalWidth;
        uint32 m_PhysicalHeight;
        uint32 m_DefaultProjectWidth;
        uint32 m_DefaultProjectHeight;
        uint32 m_Dpi;
        wyArray<Scene*> m_Scenes;
        wyArray<RenderEntry> m_RenderEntries;
        wyArray<Vectormath::Aos::Matrix4> m_RenderTransforms;
        wyArray<float> m_RenderOpacities;
        wyArray<InternalClippingNode> m_StencilClippingNodes;
        wyArray<StencilScope*> m_StencilScopes;
        wyArray<HNode> m_SpineBoneNodes;
        void* m_HidContext;
        wyRig::RigContext* m_RigContext;
        void* m_DefaultFont;
        void* m_DisplayProfiles;
        SceneTraversalCache m_SceneTraversalCache;
        // Local transforms computed so far: lets tests see the cache work.
        uint32 m_LocalTransformUpdates;
    };

    // State word of a node, low bits first.
    struct NodeState
    {
        uint32 m_BlendMode : 4;
        uint32 m_NodeType : 4;
        uint32 m_XAnchor : 2;
        uint32 m_YAnchor : 2;
        uint32 m_Pivot : 4;
        uint32 m_AdjustMode : 2;
        uint32 m_SizeMode : 1;
        uint32 m_LineBreak : 1;
        uint32 m_Enabled : 1;
        uint32 m_DirtyLocal : 1;
        uint32 m_InheritAlpha : 1;
        uint32 m_ClippingMode : 2;
        uint32 m_ClippingVisible : 1;
        uint32 m_ClippingInverted : 1;
        uint32 m_IsBone : 1;
        uint32 m_Unused : 4;
    };

    // The part of a node that cloning copies.
    struct Node
    {
        Vectormath::Aos::Vector4 m_Properties[PROPERTY_COUNT];
        Vectormath::Aos::Vector4 m_ResetPointProperties[PROPERTY_COUNT];
        Vectormath::Aos::Matrix4 m_LocalTransform;
        Vectormath::Aos::Vector4 m_LocalAdjustScale;
        uint32 m_ResetPointState;
        uint32 m_PerimeterVertices;
        PieBounds m_OuterBounds;
        union
        {
            NodeState m_StateFields;
            uint32 m_State;
        };
        uint8 m_HasResetPoint;
        char* m_Text;
        uint64 m_TextureHash;
        void* m_Texture;
        void* m_TextureSet;
        TextureSetAnimDesc m_TextureSetAnimDesc;
        uint64 m_FlipbookAnimHash;
        float m_FlipbookAnimPosition;
        uint64 m_FontHash;
        void* m_Font;
        uint64 m_LayerHash;
        uint16 m_LayerIndex;
        void** m_NodeDescTable;
        uint64 m_SpineSceneHash;
        void* m_SpineScene;
        wyRig::RigInstance* m_RigInstance;
    };

    struct InternalNode
    {
        Node m_Node;
        uint64 m_NameHash;
        uint16 m_Version;
        uint16 m_Index;
        uint16 m_PrevIndex;
        uint16 m_NextIndex;
        uint16 m_ParentIndex;
        uint16 m_ChildHead;
        uint16 m_ChildTail;
        uint16 m_SceneTraversalCacheIndex;
        uint16 m_SceneTraversalCacheVersion;
        uint16 m_ClipperIndex;
        uint16 m_Deleted : 1;
    };

    struct Animation
    {
        HNode m_Node;
        float* m_Value;
        float m_From;
        float m_To;
        float m_Delay;
        float m_Elapsed;
        float m_Duration;
        wyEasing::Curve m_Easing;
        Playback m_Playback;
        AnimationComplete m_AnimationComplete;
        void* m_Userdata1;
        void* m_Userdata2;
        uint16 m_FirstUpdate : 1;
        uint16 m_AnimationCompleteCalled : 1;
        uint16 m_Cancelled : 1;
        uint16 m_Backwards : 1;
    };

    struct SpineAnimationCallback
    {
        HNode m_Node;
        AnimationComplete m_AnimationComplete;
        void* m_Userdata1;
        void* m_Userdata2;
    };

    struct TextureInfo
    {
        void* m_Texture;
        void* m_TextureSet;
        uint16 m_TextureWidth;
        uint16 m_TextureHeight;
    };

    struct DynamicTexture
    {
        void* m_Handle;
        uint8 m_Deleted : 1;
        uint32 m_Width;
        uint32 m_Height;
        uint8* m_Buffer;
        wyImage::Type m_Type;
    };

    // With the script half in, the scene lives inside its Lua userdata.
    struct Scene : SceneScriptSlot
    {
        Context* m_Context;
        wyIndexPool<uint16> m_NodePool;
        wyArray<InternalNode> m_Nodes;
        wyArray<Animation> m_Animations;
        wyArray<SpineAnimationCallback> m_SpineAnimations;
        wyHashTable64<void*> m_FontMap;
        wyHashTable64<TextureInfo> m_TextureMap;
        wyHashTable64<DynamicTexture> m_DynamicTextures;
        wyHashTable64<void*> m_SpineSceneMap;
        void* m_Material;
        wyHashTable64<uint16> m_LayerToIndex;
        wyArray<uint64> m_Layouts;
        wyArray<void*> m_LayoutsNodeDescs;
        uint64 m_LayoutId;
        AdjustReference m_AdjustReference;
        wyArray<uint64> m_DeletedDynamicTextures;
        void* m_DefaultFont;
        void* m_UserData;
        uint16 m_RenderHead;
        uint16 m_RenderTail;
        uint16 m_NextVersionNumber;
        uint16 m_RenderOrder;
        uint16 m_NextLayerIndex;
        uint16 m_ResChanged : 1;
        uint32 m_Width;
        uint32 m_Height;
        FetchTextureSetAnimCallback m_FetchTextureSetAnimCallback;
        FetchRigSceneDataCallback m_FetchRigSceneDataCallback;
        OnWindowResizeCallback m_OnWindowResizeCallback;
    };

    // The slot of a live handle; a stale or foreign handle stops the program.
    InternalNode* GetNode(Scene* scene, HNode node);
    HNode GetNodeHandle(const InternalNode* node);

    // Property name table: hash -> property and component (255 = whole vector).
    struct PropDesc
    {
        uint64 m_Hash;
        Property m_Property;
        uint8 m_Component;
    };
    const uint32 PROPERTY_NAME_COUNT = 44;
    extern PropDesc g_Properties[PROPERTY_NAME_COUNT];
    const PropDesc* GetPropertyDesc(uint64 property_hash);

    // List links (root list when parent_index is INVALID_INDEX).
    void AddToNodeList(Scene* scene, InternalNode* node, uint16 parent_index, uint16 prev_index);
    void RemoveFromNodeList(Scene* scene, InternalNode* node);

    // Animations (gui_animation.cpp). AnimateComponent starts or restarts
    // the animation of one float of the node.
    void AnimateComponent(Scene* scene, HNode node, float* value, float to, const wyEasing::Curve& easing,
                          Playback playback, float duration, float delay, AnimationComplete callback,
                          void* user_data1, void* user_data2);
    // Runs what an animation record holds (callback with finished false
    // unless it ran, then the curve's release) on copies: the callbacks may
    // change the animation array.
    void ReleaseAnimationHoldings(Scene* scene, HNode node, bool callback_pending, AnimationComplete callback,
                                  void* user_data1, void* user_data2, wyEasing::Curve curve);
    // Ends every animation of the scene (ResetNodes, ClearNodes), releasing each.
    void ReleaseAllAnimations(Scene* scene);
    // Marks the node's flipbook cursor animation cancelled and releases it.
    void CancelCursorAnimation(Scene* scene, InternalNode* n);
    // The frame the flipbook cursor shows: false when the description has
    // no frame (end <= start) or no coordinates.
    bool GetCurrentFrame(const Node& node, uint32* out_frame);
    // Seconds for one run of the flipbook: (end - start) / fps.
    float FlipbookDuration(const TextureSetAnimDesc& desc);
    // Auto size from the current flipbook frame (the quarter-turn rule).
    void UpdateFlipbookSize(Node& node);

    // Transforms (gui_layout.cpp).
    void UpdateLocalTransform(Scene* scene, InternalNode* n);
    void CalculateNodeExtents(const Node& node, uint32 flags, Vectormath::Aos::Matrix4& transform);
    // Whether the local transform must be recomputed before use.
    bool NeedsLocalUpdate(const Scene* scene, const Node& node);

    // Clipping and keys (gui_clipping.cpp).
    struct Scope
    {
        uint16 m_Index;     // scope index, at most 255
        uint16 m_RootOrder; // walk order of the outermost clipping node
    };
    void UpdateScope(const Node& node, StencilScope& scope, StencilScope& child_scope, const StencilScope* parent_scope,
                     uint16 index, uint16 non_inv_count, uint16 inv_count, uint16 bit_field_offset);
    // Clippers of the list from first into clippers (its capacity must hold
    // one per node); sets every reached node's m_ClipperIndex.
    void CollectClippers(Scene* scene, uint16 first, uint16 bit_field_offset, uint16 inv_index,
                         wyArray<InternalClippingNode>& clippers, uint16 parent);
    // Draws of the list from first, keyed; returns the walk order after it.
    // inherited_layer is the layer a default-layer node draws on.
    uint16 CollectRenderEntries(Scene* scene, uint16 first, uint16 order, Scope* scope,
                                wyArray<InternalClippingNode>& clippers, wyArray<RenderEntry>& entries,
                                uint16 inherited_layer);
    // Stencil scope of a collected draw, null when it is not clipped.
    const StencilScope* GetDrawScope(const Scene* scene, const wyArray<InternalClippingNode>& clippers,
                                     const RenderEntry& entry);

    // Rendering (gui_render.cpp): world transform and opacity through the
    // context's per-render cache of parent-side values.
    void CalculateNodeTransformAndAlphaCached(Scene* scene, InternalNode* n, uint32 flags,
                                              Vectormath::Aos::Matrix4& out_transform, float& out_opacity);

    // GUI playback (index) to the rig's playback numbering.
    const uint32 SPINE_PLAYBACK_COUNT = 7;
    extern const uint32 wbx_playback_map[SPINE_PLAYBACK_COUNT];

    // Spine nodes (gui_spine.cpp). Runs the node's pending completion
    // callback with finished false and frees its entry (the node goes).
    void ReleaseSpineAnimation(Scene* scene, HNode node);
    // Every entry of the scene, before its nodes go at once.
    void ReleaseAllSpineAnimations(Scene* scene);
}

#endif
