// Internals of the renderer shared by its sources and its tests: the render
// context, materials, named constant buffers, and the creation steps that
// the debug and text parts of the library fill in (render scripts come in
// through render/render_script_host.h).
#ifndef WY_RENDER_PRIVATE_H
#define WY_RENDER_PRIVATE_H

#include <stdint.h>

#include <wylib/array.h>
#include <wylib/hashtable.h>

#include "render/render.h"
#include "render/render_script_host.h"

namespace wyRender
{
    struct DebugRenderer;
    struct TextContext;

    struct RenderTargetEntry
    {
        wyGraphics::RenderTarget* m_RenderTarget;
        uint64_t m_NameHash;
    };

    struct RenderListDispatch
    {
        RenderListDispatchFn m_Fn;
        void* m_UserData;
    };

    // Distinct tag masks a frame's render list keeps apart.
    static const uint32_t RENDER_LIST_TAG_MASK_SLOTS = 16;

    struct RenderContext
    {
        wyGraphics::Texture* m_TextureUnits[MAX_TEXTURE_COUNT];
        DebugRenderer* m_DebugRenderer;       // owned by the debug renderer's steps
        TextContext* m_TextContext;           // owned by the text renderer's steps
        // The Lua half's state, made and freed by its host; null without a
        // script context.
        RenderScriptContext* m_RenderScriptContext;
        const RenderScriptHost* m_ScriptHost;
        wyScript::Context* m_ScriptContext;
        wyArray<RenderTargetEntry> m_RenderTargets;
        wyArray<RenderObject*> m_RenderObjects;

        // The frame's render list.
        wyArray<RenderListEntry> m_RenderList;
        wyArray<RenderListDispatch> m_RenderListDispatch;
        wyArray<uint32_t> m_RenderListSortIndices; // submitted entry indices, in submission order
        // Per entry index, rebuilt by each draw; sized with the entry array.
        wyArray<uint64_t> m_RenderListSortKeys;
        wyArray<float> m_RenderListDepths;
        wyArray<uint32_t> m_RenderListOrdered;     // indices that passed the predicate, in key order
        // The distinct tag masks of the submitted entries, so that a draw
        // whose predicate matches none of them skips the entries; a count
        // above the slots means more kinds were submitted and every draw looks.
        uint32_t m_RenderListTagMasks[RENDER_LIST_TAG_MASK_SLOTS];
        uint32_t m_RenderListTagMaskCount;

        FontMap* m_SystemFontMap;
        Vectormath::Aos::Matrix4 m_View;
        Vectormath::Aos::Matrix4 m_Projection;
        Vectormath::Aos::Matrix4 m_ViewProj;
        wyGraphics::Context* m_GraphicsContext;
        Material* m_Material;                      // override; null when none
        wyMessage::HSocket m_Socket;
        uint32_t m_OutOfResourcesWarned : 1;
    };

    struct MaterialConstant
    {
        Constant m_Constant;
        uint64_t m_ElementIds[4]; // name".x" .. name".w" of a vec4; zeros for a mat4
    };

    struct Sampler
    {
        uint64_t m_NameHash;  // 0 until bound
        int16_t m_Location;   // -1 until bound
        int16_t m_Unit;
        uint32_t m_MinFilter;
        uint32_t m_MagFilter;
        uint32_t m_UWrap;
        uint32_t m_VWrap;
    };

    struct Material
    {
        RenderContext* m_RenderContext;
        wyGraphics::HProgram m_Program;
        wyGraphics::HVertexProgram m_VertexProgram;
        wyGraphics::HFragmentProgram m_FragmentProgram;
        wyHashTable64<int32_t> m_NameHashToLocation;
        wyArray<MaterialConstant> m_Constants;
        wyArray<Sampler> m_Samplers;
        uint32_t m_TagMask;
        uint64_t m_UserData1;
        uint64_t m_UserData2;
    };

    struct NamedConstantBuffer
    {
        wyHashTable64<Vectormath::Aos::Vector4> m_Constants;
    };

    // The transpose of the affine inverse of m (the NORMAL constant of m = view * world).
    Vectormath::Aos::Matrix4 NormalMatrix(const Vectormath::Aos::Matrix4& m);

    // The tag mask of a predicate (null: 0), registering unknown tags.
    uint32_t PredicateTagMask(const Predicate* predicate);

    // Empties the process-wide tag registry. For tests only: materials made
    // before keep masks of the old bits.
    void ResetMaterialTagRegistry();

    // Creation steps of the parts of the context built in their own sources.
    // Debug renderer: four batches of at most max_vertex_count vertices, drawn
    // with programs built from the two shader sources (size 0: none).
    void InitializeDebugRenderer(RenderContext* context, uint32_t max_vertex_count, const void* vertex_program, uint32_t vertex_program_size,
                                 const void* fragment_program, uint32_t fragment_program_size);
    void FinalizeDebugRenderer(RenderContext* context);
    // End of frame: the batches become empty.
    void ClearDebugRenderObjects(RenderContext* context);
    // Puts the non-empty batches into the render list as POST entries of order.
    void FlushDebug(RenderContext* context, uint32_t order);
    // Text renderer: room for max_characters characters per frame.
    void InitializeTextContext(RenderContext* context, uint32_t max_characters);
    void FinalizeTextContext(RenderContext* context);
    // End of frame: drops the frame's texts and advances the text frame counter.
    void ClearTextFrame(RenderContext* context);
    // Turns the texts queued since the last flush into render-list entries.
    void FlushTexts(RenderContext* context, uint32_t major_order, uint32_t order, bool final);
}

#endif
