// wyGui: screen-space user interfaces made of nodes.
//
// One Context per engine run holds the callbacks through which the library reaches the rest of the engine
// and the physical and project resolutions. One Scene per GUI component
// instance holds the nodes and the named resources they refer to. The
// library draws nothing itself: textures, fonts and spine scenes are opaque
// pointers, and everything that needs the renderer goes through callbacks.
//
// This header is the core, which builds without the script library: the
// scene callbacks (InitScene, UpdateScene, ...) reach scripts through the
// seams (gui/seams.h) the script half (gui/gui_script.h) fills.
//
// Nodes are addressed by versioned handles (HNode): slot index in the low
// 16 bits, slot version (1..65534) in the high 16 bits; 0 is never valid.
// Passing a stale or foreign handle is a contract violation.
#ifndef WY_GUI_H
#define WY_GUI_H

#include <stddef.h>

#include <vectormath/easing.h>
#include <vectormath/vectormath.h>
#include <wylib/image.h>
#include <wylib/message.h>
#include <wylib/shared_types.h>

namespace wyScript
{
    struct Context;
}

namespace wyRig
{
    struct RigContext;
    struct RigInstance;
}

namespace wyGui
{
    struct Context;
    struct Scene;

    typedef uint32 HNode;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SYNTAX_ERROR = -1,
        RESULT_SCRIPT_ERROR = -2,
        RESULT_OUT_OF_RESOURCES = -4,
        RESULT_RESOURCE_NOT_FOUND = -5,
        RESULT_TEXTURE_ALREADY_EXISTS = -6,
        RESULT_INVALID_REQUEST = -7,
        RESULT_PARENT_LOOP = -8,
        RESULT_DATA_ERROR = -9,
        RESULT_WRONG_NODE_TYPE = -10,
    };

    // No node, in every 16-bit link.
    const uint16 INVALID_INDEX = 0xFFFF;

    // Hash of the empty string: the layer and the layout every scene has.
    extern const uint64 DEFAULT_LAYER;
    extern const uint64 DEFAULT_LAYOUT;

    enum NodeType
    {
        NODE_TYPE_BOX = 0,
        NODE_TYPE_TEXT = 1,
        NODE_TYPE_PIE = 2,
        NODE_TYPE_TEMPLATE = 3,
        NODE_TYPE_SPINE = 4,
    };

    enum Property
    {
        PROPERTY_POSITION = 0,
        PROPERTY_ROTATION = 1,
        PROPERTY_SCALE = 2,
        PROPERTY_COLOR = 3,
        PROPERTY_SIZE = 4,
        PROPERTY_OUTLINE = 5,
        PROPERTY_SHADOW = 6,
        PROPERTY_SLICE9 = 7,
        PROPERTY_PIE_PARAMS = 8,
        PROPERTY_TEXT_PARAMS = 9,
        PROPERTY_COUNT = 10,
    };

    enum BlendMode
    {
        BLEND_MODE_ALPHA = 0,
        BLEND_MODE_ADD = 1,
        BLEND_MODE_ADD_ALPHA = 2,
        BLEND_MODE_MULT = 3,
    };

    enum XAnchor
    {
        XANCHOR_NONE = 0,
        XANCHOR_LEFT = 1,
        XANCHOR_RIGHT = 2,
    };

    enum YAnchor
    {
        YANCHOR_NONE = 0,
        YANCHOR_TOP = 1,
        YANCHOR_BOTTOM = 2,
    };

    enum Pivot
    {
        PIVOT_CENTER = 0,
        PIVOT_N = 1,
        PIVOT_NE = 2,
        PIVOT_E = 3,
        PIVOT_SE = 4,
        PIVOT_S = 5,
        PIVOT_SW = 6,
        PIVOT_W = 7,
        PIVOT_NW = 8,
    };

    enum AdjustMode
    {
        ADJUST_MODE_FIT = 0,
        ADJUST_MODE_ZOOM = 1,
        ADJUST_MODE_STRETCH = 2,
    };

    enum AdjustReference
    {
        ADJUST_REFERENCE_LEGACY = 0,
        ADJUST_REFERENCE_PARENT = 1,
        ADJUST_REFERENCE_DISABLED = 2,
    };

    enum SizeMode
    {
        SIZE_MODE_MANUAL = 0,
        SIZE_MODE_AUTO = 1,
    };

    enum ClippingMode
    {
        CLIPPING_MODE_NONE = 0,
        CLIPPING_MODE_STENCIL = 2,
    };

    enum PieBounds
    {
        PIEBOUNDS_RECTANGLE = 0,
        PIEBOUNDS_ELLIPSE = 1,
    };

    // The GUI's own playback modes (the rig's and the texture sets' differ
    // and are converted where they meet).
    enum Playback
    {
        PLAYBACK_ONCE_FORWARD = 0,
        PLAYBACK_ONCE_BACKWARD = 1,
        PLAYBACK_ONCE_PINGPONG = 2,
        PLAYBACK_LOOP_FORWARD = 3,
        PLAYBACK_LOOP_BACKWARD = 4,
        PLAYBACK_LOOP_PINGPONG = 5,
        PLAYBACK_NONE = 6,
    };

    // Extents applied on top of a node's transform.
    enum CalculateNodeTransformFlags
    {
        CALCULATE_NODE_BOUNDARY = 1,     // apply the size even to text nodes
        CALCULATE_NODE_INCLUDE_SIZE = 2, // map the unit square onto the node's rectangle
        CALCULATE_NODE_APPLY_PIVOT = 4,  // place the rectangle by the pivot
    };

    enum FetchTextureSetAnimResult
    {
        FETCH_ANIMATION_OK = 0,
        FETCH_ANIMATION_NOT_FOUND = -1,
        FETCH_ANIMATION_CALLBACK_ERROR = -2,
        FETCH_ANIMATION_INVALID_PLAYBACK = -3,
        FETCH_ANIMATION_UNKNOWN_ERROR = -1000,
    };

    // A flipbook animation of a texture set, as the owner describes it.
    struct TextureSetAnimDesc
    {
        TextureSetAnimDesc()
            : m_Start(0), m_End(0), m_OriginalTextureWidth(0), m_OriginalTextureHeight(0), m_FPS(0), m_Playback(0),
              m_TexCoords(0), m_FlipHorizontal(0), m_FlipVertical(0)
        {
        }
        uint64 m_Start : 13;
        uint64 m_End : 13;
        uint64 m_OriginalTextureWidth : 13;
        uint64 m_OriginalTextureHeight : 13;
        uint64 m_FPS : 8;
        uint64 m_Playback : 4;
        const float* m_TexCoords;
        uint8 m_FlipHorizontal : 1;
        uint8 m_FlipVertical : 1;
    };

    // What a spine scene offers its nodes; filled by the owner. The data
    // stays the owner's and must outlive the nodes made from it.
    struct RigSceneDataDesc
    {
        RigSceneDataDesc()
            : m_BindPose(0), m_Skeleton(0), m_MeshSet(0), m_AnimationSet(0), m_PoseIdxToInfluence(0),
              m_TrackIdxToPose(0), m_Texture(0), m_TextureSet(0)
        {
        }
        void* m_BindPose;           // const wyArray<wyRig::RigBone>*
        const void* m_Skeleton;     // const wyRigWBX::Skeleton*
        const void* m_MeshSet;      // const wyRigWBX::MeshSet*
        const void* m_AnimationSet; // const wyRigWBX::AnimationSet*
        void* m_PoseIdxToInfluence; // const wyArray<uint32>*: skeleton bone to mesh-set bone
        void* m_TrackIdxToPose;     // const wyArray<uint32>*: animation bone to skeleton bone
        void* m_Texture;
        void* m_TextureSet; // the decoded texture set message
    };

    struct TextMetrics
    {
        TextMetrics() : m_Width(0.0f), m_Height(0.0f), m_MaxAscent(0.0f), m_MaxDescent(0.0f) {}
        float m_Width;
        float m_Height;
        float m_MaxAscent;
        float m_MaxDescent;
    };

    // One draw of a scene, in the order the keys sort.
    struct RenderEntry
    {
        uint64 m_RenderKey;
        HNode m_Node;
    };

    // Stencil settings of a clipped draw (colour mask 0xF: all channels, 0:
    // stencil only).
    struct StencilScope
    {
        uint8 m_RefVal;
        uint8 m_TestMask;
        uint8 m_WriteMask;
        uint8 m_ColorMask : 4;
    };

    // Called for an animation when it ends (finished true) or when its node
    // is deleted first (finished false).
    typedef void (*AnimationComplete)(Scene* scene, HNode node, bool finished, void* user_data1, void* user_data2);

    typedef void (*GetURLCallback)(Scene* scene, wyMessage::URL* url);
    typedef void* (*GetUserDataCallback)(Scene* scene);
    typedef uint64 (*ResolvePathCallback)(Scene* scene, const char* path, uint32 path_length);
    typedef void (*GetTextMetricsCallback)(const void* font, const char* text, float width, bool line_break,
                                           float leading, float tracking, TextMetrics* out_metrics);

    typedef FetchTextureSetAnimResult (*FetchTextureSetAnimCallback)(void* texture_set, uint64 animation_id,
                                                                      TextureSetAnimDesc* out_desc);
    typedef bool (*FetchRigSceneDataCallback)(void* spine_scene, uint64 spine_scene_id, RigSceneDataDesc* out_desc);
    typedef void (*OnWindowResizeCallback)(const Scene* scene, uint32 width, uint32 height);

    struct NewContextParams
    {
        NewContextParams();
        // Handed to the script half; the core itself never uses it.
        wyScript::Context* m_ScriptContext;
        GetURLCallback m_GetURLCallback;
        GetUserDataCallback m_GetUserDataCallback;
        ResolvePathCallback m_ResolvePathCallback;
        GetTextMetricsCallback m_GetTextMetricsCallback;
        uint32 m_PhysicalWidth;
        uint32 m_PhysicalHeight;
        uint32 m_DefaultProjectWidth;
        uint32 m_DefaultProjectHeight;
        uint32 m_Dpi;
        void* m_HidContext;
        wyRig::RigContext* m_RigContext;
    };

    struct NewSceneParams
    {
        NewSceneParams();
        uint32 m_MaxNodes;
        uint32 m_MaxAnimations;
        uint32 m_MaxTextures;
        uint32 m_MaxFonts;
        uint32 m_MaxSpineScenes;
        uint32 m_MaxLayers;
        void* m_UserData;
        FetchTextureSetAnimCallback m_FetchTextureSetAnimCallback;
        FetchRigSceneDataCallback m_FetchRigSceneDataCallback;
        OnWindowResizeCallback m_OnWindowResizeCallback;
        AdjustReference m_AdjustReference;
    };

    // ---- Context ---------------------------------------------------------

    void SetDefaultNewContextParams(NewContextParams* params);
    Context* NewContext(const NewContextParams* params);
    // Every scene of the context must have been deleted first.
    void DeleteContext(Context* context, wyScript::Context* script_context);

    void GetPhysicalResolution(Context* context, uint32& width, uint32& height);
    // Marks every scene for a transform recomputation and calls each scene's
    // resize callback, scripted or not.
    void SetPhysicalResolution(Context* context, uint32 width, uint32 height);
    void GetDefaultResolution(Context* context, uint32& width, uint32& height);
    void SetDefaultResolution(Context* context, uint32 width, uint32 height);
    uint32 GetDisplayDpi(Context* context);
    // The m_HidContext given at NewContext.
    void* GetHidContext(Context* context);
    void SetDisplayProfiles(Context* context, void* display_profiles);
    void SetDefaultFont(Context* context, void* font);

    // ---- Script callbacks ------------------------------------------------
    // The callbacks a scene's script may define (gui/gui_script.h).

    enum ScriptFunction
    {
        SCRIPT_FUNCTION_INIT = 0,
        SCRIPT_FUNCTION_FINAL = 1,
        SCRIPT_FUNCTION_UPDATE = 2,
        SCRIPT_FUNCTION_ONMESSAGE = 3,
        SCRIPT_FUNCTION_ONINPUT = 4,
        SCRIPT_FUNCTION_ONRELOAD = 5,
        MAX_SCRIPT_FUNCTION_COUNT = 6,
    };

    const uint32 MAX_TOUCH_COUNT = 11;
    const uint32 MAX_TEXT_COUNT = 256;

    struct InputTouch
    {
        int32 m_TapCount;
        int32 m_Phase; // 0 began, 3 ended, 4 cancelled
        int32 m_X;
        int32 m_Y;
        int32 m_DX;
        int32 m_DY;
    };

    // One input action for DispatchInput; the constructor zero-fills it.
    struct InputAction
    {
        InputAction();
        uint64 m_ActionId; // 0: no action name
        float m_Value;
        float m_X, m_Y, m_DX, m_DY;
        float m_ScreenX, m_ScreenY, m_ScreenDX, m_ScreenDY;
        InputTouch m_Touch[MAX_TOUCH_COUNT];
        int32 m_TouchCount;
        char m_Text[MAX_TEXT_COUNT];
        uint32 m_TextCount; // bytes of m_Text
        uint32 m_GamepadIndex;
        uint32 m_IsGamepad : 1;
        uint32 m_HasText : 1;
        uint32 m_Pressed : 1;
        uint32 m_Released : 1;
        uint32 m_Repeated : 1;
        uint32 m_PositionSet : 1;
    };

    // The callbacks. RESULT_SCRIPT_ERROR (logged) when one raises or returns
    // what it must not; a scene without script or without the callback is OK.
    Result InitScene(Scene* scene);
    // Runs final, then deletes the nodes marked deleted and every spine node
    // and resets the layouts, whatever final did.
    Result FinalScene(Scene* scene);
    // Runs update, then advances the animations and deletes the nodes marked
    // deleted, also after a script error.
    Result UpdateScene(Scene* scene, float dt);
    Result ReloadScene(Scene* scene);
    // A receiver URL with a callback word runs that function (taken, so it
    // runs once) in place of on_message.
    Result DispatchMessage(Scene* scene, wyMessage::Message* message);
    // out_consumed[i]: on_input returned true for actions[i]. The first error
    // stops the dispatch; later entries are left as they were.
    Result DispatchInput(Scene* scene, const InputAction* actions, uint32 action_count, bool* out_consumed);


    // ---- Scene -----------------------------------------------------------

    void SetDefaultNewSceneParams(NewSceneParams* params);
    // A new scene; null when the script half could not make its instance (logged).
    Scene* NewScene(Context* context, const NewSceneParams* params);
    void DeleteScene(Scene* scene);
    // Null once the scene is deleted while the script half keeps its memory
    // (Lua's until collected).
    Context* GetSceneContext(Scene* scene);

    void SetSceneUserData(Scene* scene, void* user_data);
    void* GetSceneUserData(const Scene* scene);

    void GetSceneResolution(Scene* scene, uint32& width, uint32& height);
    void SetSceneResolution(Scene* scene, uint32 width, uint32 height);
    void GetPhysicalResolution(Scene* scene, uint32& width, uint32& height);
    uint32 GetDisplayDpi(Scene* scene);
    void* GetDisplayProfiles(Scene* scene);
    void SetSceneAdjustReference(Scene* scene, AdjustReference adjust_reference);
    AdjustReference GetSceneAdjustReference(Scene* scene);
    void SetMaterial(Scene* scene, void* material);
    void* GetMaterial(Scene* scene);

    // Resource tables. Adding to a full table gives RESULT_OUT_OF_RESOURCES;
    // removing a name that is not present is a contract violation.
    Result AddTexture(Scene* scene, const char* texture_name, void* texture, void* texture_set,
                      uint32 original_width, uint32 original_height);
    void RemoveTexture(Scene* scene, const char* texture_name);
    void ClearTextures(Scene* scene);

    Result AddFont(Scene* scene, const char* font_name, void* font);
    void RemoveFont(Scene* scene, const char* font_name);
    // The scene's default font (its first font) survives the clear.
    void ClearFonts(Scene* scene);

    Result AddSpineScene(Scene* scene, const char* spine_scene_name, void* spine_scene);
    void RemoveSpineScene(Scene* scene, const char* spine_scene_name);

    // Dynamic textures: pixels from scripts, created by the renderer at the
    // next render. The buffer must hold exactly width x height x bytes per
    // pixel of the type; flip stores the rows bottom first.
    Result NewDynamicTexture(Scene* scene, const char* texture_name, uint32 width, uint32 height,
                             wyImage::Type type, bool flip, const void* buffer, uint32 buffer_size);
    Result DeleteDynamicTexture(Scene* scene, const char* texture_name);
    Result SetDynamicTextureData(Scene* scene, const char* texture_name, uint32 width, uint32 height,
                                 wyImage::Type type, bool flip, const void* buffer, uint32 buffer_size);
    // The pixels waiting for upload; the buffer stays the scene's.
    Result GetDynamicTextureData(Scene* scene, const char* texture_name, uint32* out_width, uint32* out_height,
                                 wyImage::Type* out_type, const void** out_buffer);

    Result GetTextMetrics(Scene* scene, const char* text, const char* font_name, float width, bool line_break,
                          float leading, float tracking, TextMetrics* metrics);
    Result GetTextMetrics(Scene* scene, const char* text, uint64 font_id, float width, bool line_break,
                          float leading, float tracking, TextMetrics* metrics);

    // ---- Nodes -----------------------------------------------------------

    // 0 when the scene is full (logged).
    HNode NewNode(Scene* scene, const Vectormath::Aos::Point3& position, const Vectormath::Aos::Vector3& size,
                  NodeType node_type);
    // A text node in the scene's default font (else the context's), taken
    // without font id, sized to the text's one-line metrics (1 x 1 without
    // font or metrics callback); 0 when the scene is full (logged).
    HNode NewTextNode(Scene* scene, const Vectormath::Aos::Point3& position, const char* text);
    // Deletes the node and its whole subtree; animations of the node get
    // their completion callback with finished false.
    void DeleteNode(Scene* scene, HNode node);
    // Frees every node at once; animations are dropped without callbacks.
    void ClearNodes(Scene* scene);
    // The node and its subtree go at the next UpdateScene or FinalScene;
    // until then the node stays in the scene and usable.
    void MarkNodeDeleted(Scene* scene, HNode node);
    uint16 GetNodeCount(Scene* scene);
    // The scene's m_MaxNodes.
    uint32 GetMaxNodeCount(Scene* scene);
    // The clone has no id, no links of the source and sits at the top of
    // the root list; running animations are not cloned.
    Result CloneNode(Scene* scene, HNode node, HNode* out_node);

    // parent 0 is the root list. RESULT_PARENT_LOOP when the node would
    // become its own ancestor.
    Result SetNodeParent(Scene* scene, HNode node, HNode parent);
    HNode GetNodeParent(Scene* scene, HNode node);
    // The bottom child of node (0: the root list's bottom node), or 0.
    HNode GetNodeFirstChild(Scene* scene, HNode node);
    // The node drawn next above node in its own list, or 0 at the top.
    HNode GetNodeNextSibling(Scene* scene, HNode node);
    // reference 0 is the root list: top (above) or bottom (below).
    void MoveNodeAbove(Scene* scene, HNode node, HNode reference);
    void MoveNodeBelow(Scene* scene, HNode node, HNode reference);

    void SetNodeId(Scene* scene, HNode node, const char* id);
    void SetNodeId(Scene* scene, HNode node, uint64 id);
    // 0 for a node without id.
    uint64 GetNodeId(Scene* scene, HNode node);
    // The first node in slot order with that id, or 0.
    HNode GetNodeById(Scene* scene, const char* id);
    HNode GetNodeById(Scene* scene, uint64 id);

    Vectormath::Aos::Vector4 GetNodeProperty(Scene* scene, HNode node, Property property);
    void SetNodeProperty(Scene* scene, HNode node, Property property, const Vectormath::Aos::Vector4& value);
    Vectormath::Aos::Point3 GetNodePosition(Scene* scene, HNode node);
    void SetNodePosition(Scene* scene, HNode node, const Vectormath::Aos::Point3& position);
    Vectormath::Aos::Vector3 GetNodeSize(Scene* scene, HNode node);
    Vectormath::Aos::Vector4 GetNodeSlice9(Scene* scene, HNode node);

    // Names such as "position" or "color.w" (hashed).
    bool HasPropertyHash(Scene* scene, HNode node, uint64 property_hash);
    // A component name gives that component in all four lanes; an unknown
    // name is logged and gives zeros.
    Vectormath::Aos::Vector4 GetNodePropertyHash(Scene* scene, HNode node, uint64 property_hash);

    void SetNodeResetPoint(Scene* scene, HNode node);
    void ResetNodes(Scene* scene);

    // Whether the handle still names a live node (callbacks may delete nodes).
    bool IsNodeLive(Scene* scene, HNode node);
    bool IsNodeEnabled(Scene* scene, HNode node);
    void SetNodeEnabled(Scene* scene, HNode node, bool enabled);
    NodeType GetNodeType(Scene* scene, HNode node);
    // ---- Node attributes -------------------------------------------------
    // The mode setters store the value masked to its field width and leave
    // the local transform as it is: anchors and the adjust mode take effect
    // at the next recomputation, the pivot at once.

    // A private copy; null clears the text.
    void SetNodeText(Scene* scene, HNode node, const char* text);
    const char* GetNodeText(Scene* scene, HNode node);
    void SetNodeLineBreak(Scene* scene, HNode node, bool line_break);
    bool GetNodeLineBreak(Scene* scene, HNode node);
    void SetNodeTextLeading(Scene* scene, HNode node, float leading);
    float GetNodeTextLeading(Scene* scene, HNode node);
    void SetNodeTextTracking(Scene* scene, HNode node, float tracking);
    float GetNodeTextTracking(Scene* scene, HNode node);

    // RESULT_RESOURCE_NOT_FOUND, node unchanged, when the scene has no such font.
    Result SetNodeFont(Scene* scene, HNode node, const char* font_name);
    Result SetNodeFont(Scene* scene, HNode node, uint64 font_id);
    void* GetNodeFont(Scene* scene, HNode node);
    uint64 GetNodeFontId(Scene* scene, HNode node);

    // Cancels a running flipbook; the texture table wins over the dynamic
    // textures. An unknown name clears texture and texture set but keeps
    // the previous texture id (RESULT_RESOURCE_NOT_FOUND).
    Result SetNodeTexture(Scene* scene, HNode node, const char* texture_name);
    Result SetNodeTexture(Scene* scene, HNode node, uint64 texture_id);
    void* GetNodeTexture(Scene* scene, HNode node);
    void* GetNodeTextureSet(Scene* scene, HNode node);
    uint64 GetNodeTextureId(Scene* scene, HNode node);

    // Auto size takes the texture's size at once (never for spine nodes).
    void SetNodeSizeMode(Scene* scene, HNode node, SizeMode size_mode);
    SizeMode GetNodeSizeMode(Scene* scene, HNode node);

    void SetNodeOuterBounds(Scene* scene, HNode node, PieBounds bounds);
    PieBounds GetNodeOuterBounds(Scene* scene, HNode node);
    void SetNodePerimeterVertices(Scene* scene, HNode node, uint32 vertices);
    uint32 GetNodePerimeterVertices(Scene* scene, HNode node);
    void SetNodeInnerRadius(Scene* scene, HNode node, float radius);
    float GetNodeInnerRadius(Scene* scene, HNode node);
    // Degrees.
    void SetNodePieFillAngle(Scene* scene, HNode node, float angle);
    float GetNodePieFillAngle(Scene* scene, HNode node);

    void SetNodeBlendMode(Scene* scene, HNode node, BlendMode blend_mode);
    BlendMode GetNodeBlendMode(Scene* scene, HNode node);
    void SetNodeXAnchor(Scene* scene, HNode node, XAnchor x_anchor);
    XAnchor GetNodeXAnchor(Scene* scene, HNode node);
    void SetNodeYAnchor(Scene* scene, HNode node, YAnchor y_anchor);
    YAnchor GetNodeYAnchor(Scene* scene, HNode node);
    void SetNodePivot(Scene* scene, HNode node, Pivot pivot);
    Pivot GetNodePivot(Scene* scene, HNode node);
    void SetNodeAdjustMode(Scene* scene, HNode node, AdjustMode adjust_mode);
    AdjustMode GetNodeAdjustMode(Scene* scene, HNode node);
    void SetNodeInheritAlpha(Scene* scene, HNode node, bool inherit_alpha);
    bool GetNodeInheritAlpha(Scene* scene, HNode node);

    // ---- Animation -------------------------------------------------------
    // An animation's holdings (its completion callback's user data and a
    // custom curve) are released exactly once: the callback runs with
    // finished true when a once-playback ends, with finished false when the
    // animation is cancelled, replaced by one with another callback, dropped
    // by ResetNodes or ClearNodes or its node is deleted; the curve's
    // release callback runs after it. Callbacks may start, cancel and delete.

    // "position", "color.w", "fill_angle", ... (hashed); a whole-vector name
    // starts four animations, only the w one carrying the callback. Unknown
    // names are logged and ignored; a full animation table is logged.
    void AnimateNodeHash(Scene* scene, HNode node, uint64 property_hash, const Vectormath::Aos::Vector4& to,
                         const wyEasing::Curve& easing, Playback playback, float duration, float delay,
                         AnimationComplete callback, void* user_data1, void* user_data2);
    // property 0..7 (not the pie or text parameters).
    void AnimateNode(Scene* scene, HNode node, Property property, const Vectormath::Aos::Vector4& to,
                     const wyEasing::Curve& easing, Playback playback, float duration, float delay,
                     AnimationComplete callback, void* user_data1, void* user_data2);
    // Name hash of properties 0..6; 0 for the others.
    uint64 GetPropertyHash(Property property);
    // The property a name such as "position", "color.w" or "fill_angle"
    // (hashed) belongs to; false, out_property unchanged, for other names.
    bool GetPropertyFromHash(uint64 property_hash, Property& out_property);
    void CancelAnimationHash(Scene* scene, HNode node, uint64 property_hash);
    // Advances every animation by dt seconds; animations under a disabled
    // node pause.
    void UpdateAnimations(Scene* scene, float dt);

    // Plays a flipbook animation of the node's texture set through the
    // scene's FetchTextureSetAnimCallback: RESULT_INVALID_REQUEST for id 0
    // or a node without texture set, RESULT_RESOURCE_NOT_FOUND when the
    // animation cannot be fetched (logged).
    Result PlayNodeFlipbookAnim(Scene* scene, HNode node, uint64 animation_id, AnimationComplete callback,
                                void* user_data1, void* user_data2);
    Result PlayNodeFlipbookAnim(Scene* scene, HNode node, const char* animation_name, AnimationComplete callback,
                                void* user_data1, void* user_data2);
    // Stops the cursor; the node keeps showing its current frame.
    void CancelNodeFlipbookAnim(Scene* scene, HNode node);
    // 0 without texture set.
    uint64 GetNodeFlipbookAnimId(Scene* scene, HNode node);
    // The 8 texture coordinates of the current frame, or null (no texture
    // set, no coordinates, or an animation without frames).
    const float* GetNodeFlipbookAnimUV(Scene* scene, HNode node);
    void GetNodeFlipbookAnimUVFlip(Scene* scene, HNode node, bool& flip_horizontal, bool& flip_vertical);

    // ---- Layouts and transforms ------------------------------------------

    // World transform of the node with the extents of flags (a bit set of
    // CalculateNodeTransformFlags) applied; recomputes dirty local transforms.
    void CalculateNodeTransform(Scene* scene, HNode node, uint32 flags, Vectormath::Aos::Matrix4& out_transform);
    // The parent-side transform of node: its local transforms from the root
    // down, without size or pivot.
    void CalculateParentNodeTransform(Scene* scene, HNode node, Vectormath::Aos::Matrix4& out_transform);
    // (x, y, 1, 1): the node's parent's adjust scale under PARENT, else the
    // window to reference ratios.
    Vectormath::Aos::Vector4 CalculateReferenceScale(Scene* scene, HNode node);
    // x and y in project display coordinates.
    bool PickNode(Scene* scene, HNode node, float x, float y);

    // Layout ids with the default first; a node's description slots come
    // from one pool sized here.
    typedef void (*SetLayoutCallback)(const Scene* scene, HNode node, const void* node_desc);
    void AllocateLayouts(Scene* scene, uint32 node_count, uint32 layout_count);
    // RESULT_OUT_OF_RESOURCES (logged) when the list is full.
    Result AddLayout(Scene* scene, const char* layout_id);
    uint64 GetLayout(const Scene* scene);
    uint16 GetLayoutCount(const Scene* scene);
    Result GetLayoutId(const Scene* scene, uint16 layout_index, uint64& layout_id);
    // 0, logged, for an id not in the list.
    uint16 GetLayoutIndex(const Scene* scene, uint64 layout_id);
    // last_index must be below the layout count.
    Result SetNodeLayoutDesc(Scene* scene, HNode node, const void* node_desc, uint16 first_index,
                             uint16 last_index);
    // Applies the descriptions of the layout (layout 0's, logged, for an id
    // not in the list) through callback and dirties those nodes.
    Result SetLayout(Scene* scene, uint64 layout_id, SetLayoutCallback callback);
    void ClearLayouts(Scene* scene);

    // ---- Layers and clipping ---------------------------------------------

    // RESULT_OUT_OF_RESOURCES (logged) when the layer table is full; adding
    // a name again gives it a new index.
    Result AddLayer(Scene* scene, const char* layer_name);
    // RESULT_RESOURCE_NOT_FOUND, node unchanged, for a layer not in the scene.
    Result SetNodeLayer(Scene* scene, HNode node, const char* layer_name);
    Result SetNodeLayer(Scene* scene, HNode node, uint64 layer_id);
    uint64 GetNodeLayerId(Scene* scene, HNode node);
    uint16 GetRenderOrder(const Scene* scene);
    // Clamped to 0..15.
    void SetRenderOrder(Scene* scene, uint16 render_order);
    // Stored masked to 2 bits; only CLIPPING_MODE_STENCIL clips.
    void SetNodeClippingMode(Scene* scene, HNode node, ClippingMode mode);
    ClippingMode GetNodeClippingMode(Scene* scene, HNode node);
    void SetNodeClippingVisible(Scene* scene, HNode node, bool visible);
    bool GetNodeClippingVisible(Scene* scene, HNode node);
    void SetNodeClippingInverted(Scene* scene, HNode node, bool inverted);
    bool GetNodeClippingInverted(Scene* scene, HNode node);

    // ---- Spine nodes -----------------------------------------------------
    // A spine node owns a rig instance made from a spine scene of the
    // scene's table through the scene's FetchRigSceneDataCallback; its bone
    // nodes (box nodes flagged as bones, one per skeleton bone, children in
    // skeleton order) follow the pose after every rig update.

    // RESULT_INVALID_REQUEST for other node types. Replacing a rig instance
    // deletes every child of the node and always makes bone nodes.
    // RESULT_DATA_ERROR (logged) without spine data or when the rig refuses;
    // RESULT_OUT_OF_RESOURCES when the scene runs out of node slots for the
    // bone nodes (the node is then left without rig instance and bones).
    Result SetNodeSpineScene(Scene* scene, HNode node, uint64 spine_scene_id, uint64 skin_id,
                             uint64 default_animation_id, bool generate_bones);
    // 0 for other node types.
    uint64 GetNodeSpineScene(Scene* scene, HNode node);
    // The stored id whatever the type.
    uint64 GetNodeSpineSceneId(Scene* scene, HNode node);
    wyRig::RigInstance* GetNodeRigInstance(Scene* scene, HNode node);
    // The first live spine node after `after` in slot order (0: from the
    // first slot), or 0. `after` may have been deleted meanwhile, so a walk
    // may rebuild or delete nodes as it goes.
    HNode GetNextSpineNode(Scene* scene, HNode after);

    // callback (may be null) runs once: finished true when a once-playback
    // completes, false when the node is deleted, its rig instance replaced
    // or another play takes its place first. A null callback drops a
    // pending one. RESULT_WRONG_NODE_TYPE, or RESULT_INVALID_REQUEST for an
    // unknown animation or when every completion entry is taken (logged).
    Result PlayNodeSpineAnim(Scene* scene, HNode node, uint64 animation_id, Playback playback,
                             float blend_duration, float offset, float playback_rate, AnimationComplete callback,
                             void* user_data1, void* user_data2);
    Result CancelNodeSpineAnim(Scene* scene, HNode node);
    // Normalized cursor (0..1 over the animation).
    Result SetNodeSpineCursor(Scene* scene, HNode node, float cursor);
    float GetNodeSpineCursor(Scene* scene, HNode node);
    Result SetNodeSpinePlaybackRate(Scene* scene, HNode node, float playback_rate);
    float GetNodeSpinePlaybackRate(Scene* scene, HNode node);
    Result SetNodeSpineSkin(Scene* scene, HNode node, uint64 skin_id);
    uint64 GetNodeSpineSkin(Scene* scene, HNode node);
    // The bone node of the skeleton bone bone_id, or 0.
    HNode GetNodeSpineBone(Scene* scene, HNode node, uint64 bone_id);
    void SetNodeIsBone(Scene* scene, HNode node, bool is_bone);
    bool GetNodeIsBone(Scene* scene, HNode node);

    // ---- Rendering -------------------------------------------------------

    // Each callback gets the context pointer given to RenderScene. The
    // arrays handed to RenderNodes are valid during the call only; a null
    // scope means the draw is not clipped.
    typedef void (*RenderNodesCallback)(Scene* scene, const RenderEntry* entries,
                                        const Vectormath::Aos::Matrix4* node_transforms, const float* node_opacities,
                                        const StencilScope** stencil_scopes, uint32 count, void* context);
    typedef void* (*NewTextureCallback)(Scene* scene, uint32 width, uint32 height, wyImage::Type type,
                                        const void* buffer, void* context);
    typedef void (*DeleteTextureCallback)(Scene* scene, void* texture, void* context);
    typedef void (*SetTextureDataCallback)(Scene* scene, void* texture, uint32 width, uint32 height,
                                           wyImage::Type type, const void* buffer, void* context);

    struct RenderSceneParams
    {
        RenderSceneParams() : m_RenderNodes(0), m_NewTexture(0), m_DeleteTexture(0), m_SetTextureData(0) {}
        RenderNodesCallback m_RenderNodes;       // required; called once per render, also with count 0
        NewTextureCallback m_NewTexture;         // null: no dynamic texture may wait for creation
        DeleteTextureCallback m_DeleteTexture;   // null: no created dynamic texture may be deleted
        SetTextureDataCallback m_SetTextureData; // null: no created dynamic texture may get new pixels
    };

    // Applies the pending dynamic-texture work, then hands every draw of the
    // scene, sorted, to m_RenderNodes. Never touches the graphics device.
    void RenderScene(Scene* scene, const RenderSceneParams& params, void* context);
    // Only m_RenderNodes: the scene must have no dynamic-texture work pending.
    void RenderScene(Scene* scene, RenderNodesCallback render_nodes, void* context);
}

#endif
