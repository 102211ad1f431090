/*
 * Queues texts during a frame and turns them into triangles when the render list is drawn.
 * DrawText copies the string and settings into the text context, and FlushTexts hands the entries
 * queued since its last call to the render list. The list then calls FontRenderListDispatch, which
 * builds one render object per batch and uploads the vertices at the end. The list holds pointers
 * into the entry array, so ClearTextFrame may run only once the frame's draws are done. Without a
 * text context the queueing functions return at once.
 */
#include <stdlib.h>
#include <string.h>

#include <graphics/graphics.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "render/text/font_map_private.h"
#include "render/core/render_private.h"
#include "render/text/text_context.h"
#include "render/text_render.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    uint64_t g_TextureSizeRecipHash = 0;

    // m_Text starts null and has to be set, since DrawText asserts on it. The default width is the
    // largest float, so turning on m_LineBreak alone wraps nothing: a width must be given too.
    DrawTextParams::DrawTextParams()
        : m_WorldTransform(Matrix4::identity())
        , m_FaceColor(0.0f, 0.0f, 0.0f, -1.0f)
        , m_OutlineColor(0.0f, 0.0f, 0.0f, -1.0f)
        , m_ShadowColor(0.0f, 0.0f, 0.0f, -1.0f)
        , m_Text(0)
        , m_SourceBlendFactor(wyGraphics::BLEND_FACTOR_ONE)
        , m_DestinationBlendFactor(wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA)
        , m_RenderOrder(0)
        , m_NumRenderConstants(0)
        , m_Width(3.4028235e38f)
        , m_Height(0.0f)
        , m_Leading(1.0f)
        , m_Tracking(0.0f)
        , m_LineBreak(false)
        , m_Align(TEXT_ALIGN_LEFT)
        , m_VAlign(TEXT_VALIGN_TOP)
        , m_StencilTestParamsSet(0)
    {
    }

    // max_characters sizes everything: 8192 gives a string buffer of 8192 bytes, terminators
    // included, 1024 entries and 49152 vertices. Text beyond these limits is dropped with a
    // warning.
    void InitializeTextContext(RenderContext* context, uint32_t max_characters)
    {
        g_TextureSizeRecipHash = wyHashString64("texture_size_recip");
        const uint32_t max_vertices = max_characters * VERTICES_PER_GLYPH;
        void* block = 0;
        // Allocated before the context, so that a failure returns with nothing to undo and
        // context->m_TextContext unchanged.
        int result = posix_memalign(&block, 16, (size_t)max_vertices * sizeof(TextVertex));
        if (result != 0)
        {
            wyLogError("Could not allocate text vertex buffer (%d).", result);
            return;
        }

        TextContext* tc = new TextContext();
        tc->m_ClientVertices = (TextVertex*)block;
        tc->m_MaxVertexCount = max_vertices;
        tc->m_RenderObjectIndex = 0;
        tc->m_VertexIndex = 0;
        tc->m_VerticesUploaded = 0;
        tc->m_TextEntriesFlushed = 0;
        tc->m_Frame = 0;

        wyGraphics::VertexElement elements[] = {
            {"position", 0, 4, wyGraphics::TYPE_FLOAT, false},
            {"texcoord0", 0, 2, wyGraphics::TYPE_FLOAT, false},
            {"face_color", 0, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true},
            {"outline_color", 0, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true},
            {"shadow_color", 0, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true},
            {"sdf_params", 0, 4, wyGraphics::TYPE_FLOAT, false},
        };
        wyGraphics::Context* gc = context->m_GraphicsContext;
        tc->m_TextVertexDeclaration =
            wyGraphics::NewVertexDeclaration(gc, elements, sizeof(elements) / sizeof(elements[0]), sizeof(TextVertex));
        tc->m_TextVertexBuffer = wyGraphics::NewVertexBuffer(gc, 0, 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);

        tc->m_TextBuffer.SetCapacity(max_characters);
        tc->m_TextEntries.SetCapacity(max_characters / 8);
        tc->m_TextRenderObjects.SetCapacity(MAX_TEXT_RENDER_OBJECTS);
        tc->m_TextRenderObjects.SetSize(MAX_TEXT_RENDER_OBJECTS);
        // These settings are made once. CreateFontRenderBatch replaces the blend factors for each
        // batch but not m_SetBlendFactors, the buffer, the declaration or the primitive type, so
        // those must hold for the context's whole life.
        for (uint32_t i = 0; i < MAX_TEXT_RENDER_OBJECTS; ++i)
        {
            RenderObject& ro = tc->m_TextRenderObjects[i];
            ro.Init();
            ro.m_SourceBlendFactor = wyGraphics::BLEND_FACTOR_SRC_ALPHA;
            ro.m_DestinationBlendFactor = wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            ro.m_SetBlendFactors = 1;
            ro.m_VertexBuffer = tc->m_TextVertexBuffer;
            ro.m_VertexDeclaration = tc->m_TextVertexDeclaration;
            ro.m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
        }
        context->m_TextContext = tc;
    }

    void FinalizeTextContext(RenderContext* context)
    {
        TextContext* tc = context->m_TextContext;
        if (!tc)
            return;
        // Memory from posix_memalign goes back through free, not delete.
        free(tc->m_ClientVertices);
        wyGraphics::DeleteVertexBuffer(tc->m_TextVertexBuffer);
        wyGraphics::DeleteVertexDeclaration(tc->m_TextVertexDeclaration);
        delete tc;
        context->m_TextContext = 0;
    }

    // Advancing m_Frame ends the protection of the glyphs drawn in the frame before, so that their
    // cache cells can be reused.
    void ClearTextFrame(RenderContext* context)
    {
        TextContext* tc = context->m_TextContext;
        if (!tc)
            return;
        tc->m_TextBuffer.SetSize(0);
        tc->m_TextEntries.SetSize(0);
        tc->m_TextEntriesFlushed = 0;
        ++tc->m_Frame;
    }

    namespace
    {
        // The stencil settings field by field: the record's padding and
        // bit-field bytes are not part of its value.
        void HashStencil(HashState64* state, const StencilTestParams& s)
        {
            uint32_t words[4] = {(uint32_t)s.m_Func, (uint32_t)s.m_OpSFail, (uint32_t)s.m_OpDPFail, (uint32_t)s.m_OpDPPass};
            uint8_t bytes[4] = {s.m_Ref, s.m_RefMask, s.m_BufferMask, (uint8_t)s.m_ColorBufferMask};
            wyHashUpdateBuffer64(state, words, sizeof(words));
            wyHashUpdateBuffer64(state, bytes, sizeof(bytes));
        }
    }

    // Every refusal comes before anything is stored, so a dropped text leaves no half-made entry.
    // The string is copied and the caller may free it on return; the font map and material are
    // kept by pointer and must live until the frame is drawn.
    void DrawText(RenderContext* context, FontMap* font_map, Material* material, uint64_t batch_key, const DrawTextParams& params)
    {
        WY_PROFILE("Render", "DrawText");
        WY_ASSERT(params.m_NumRenderConstants <= wyRender::MAX_FONT_RENDER_CONSTANTS &&
                  "params.m_NumRenderConstants <= wyRender::MAX_FONT_RENDER_CONSTANTS");
        WY_ASSERT(font_map && params.m_Text);
        TextContext* tc = context->m_TextContext;
        if (!tc)
            return;
        // FlushTexts gives out the addresses of entries, so the array must not be reallocated:
        // when it is full the text is refused.
        if (tc->m_TextEntries.Full())
        {
            wyLogWarning("Out of text-render entries: %u", tc->m_TextEntries.Capacity());
            return;
        }
        // Keeps what the caller passed, because the key below includes only a material given
        // explicitly. A text that names its font's own material thus gets a different key from one
        // that passes null, and the two are not batched together.
        Material* given = material;
        if (!material)
            material = font_map->m_Material;
        if (!material)
        {
            // A render object is drawn with its material's program: without one there is nothing to draw with.
            wyLogWarning("Text dropped: neither the text nor its font has a material");
            return;
        }

        // Zero asks for a key made here. Pointers are hashed by address, so a key means nothing
        // beyond this run. A caller's own key has to separate texts that differ in font, material
        // or stencil, as a batch is drawn with the settings of its first entry.
        if (batch_key == 0)
        {
            HashState64 state;
            wyHashInit64(&state, false);
            wyHashUpdateBuffer64(&state, &font_map, sizeof(font_map));
            wyHashUpdateBuffer64(&state, &params.m_RenderOrder, sizeof(params.m_RenderOrder));
            // Settings that are not switched on stay out of the key, so leftover values cannot
            // split a batch.
            if (params.m_StencilTestParamsSet)
                HashStencil(&state, params.m_StencilTestParams);
            if (given)
                wyHashUpdateBuffer64(&state, &given, sizeof(given));
            batch_key = wyHashFinal64(&state);
        }

        const uint32_t length = (uint32_t)strlen(params.m_Text);
        // The length is in bytes, not characters, plus one for the terminator: "Hi" stored at
        // offset 10 fills 10 to 12 and the next string starts at 13. The 64-bit sum keeps length +
        // 1 from wrapping.
        if (tc->m_TextBuffer.Remaining() < (uint64_t)length + 1)
        {
            wyLogWarning("Out of text-render buffer");
            return;
        }
        const uint32_t offset = tc->m_TextBuffer.Size();
        tc->m_TextBuffer.SetSize(offset + length + 1);
        memcpy(&tc->m_TextBuffer[offset], params.m_Text, length + 1);

        TextEntry e;
        e.m_StencilTestParams = params.m_StencilTestParams;
        e.m_StencilTestParamsSet = params.m_StencilTestParamsSet;
        TextPlacement& p = e.m_Placement;
        p.m_WorldTransform = params.m_WorldTransform;
        // The font's alpha factors are applied now, so changing them later does not affect text
        // already queued.
        p.m_FaceColor = PackColor(params.m_FaceColor, font_map->m_Alpha);
        p.m_OutlineColor = PackColor(params.m_OutlineColor, font_map->m_OutlineAlpha);
        p.m_ShadowColor = PackColor(params.m_ShadowColor, font_map->m_ShadowAlpha);
        p.m_Width = params.m_Width;
        p.m_Height = params.m_Height;
        p.m_Leading = params.m_Leading;
        p.m_Tracking = params.m_Tracking;
        p.m_LineBreak = params.m_LineBreak;
        p.m_Align = (uint32_t)params.m_Align & 3;
        p.m_VAlign = (uint32_t)params.m_VAlign & 3;
        for (uint32_t i = 0; i < params.m_NumRenderConstants; ++i)
            e.m_RenderConstants[i] = params.m_RenderConstants[i];
        e.m_NumRenderConstants = params.m_NumRenderConstants;
        e.m_FontMap = font_map;
        e.m_Material = material;
        e.m_SourceBlendFactor = params.m_SourceBlendFactor;
        e.m_DestinationBlendFactor = params.m_DestinationBlendFactor;
        e.m_BatchKey = batch_key;
        e.m_StringOffset = offset;
        e.m_RenderOrder = params.m_RenderOrder;
        tc->m_TextEntries.Push(e);
    }

    // Each entry is taken once per frame: with 3 entries flushed earlier and 5 queued, first is 3
    // and count is 2. All of them get the order values of this call, not their own m_RenderOrder,
    // so texts that need another order need a flush of their own.
    void FlushTexts(RenderContext* context, uint32_t major_order, uint32_t order, bool)
    {
        WY_PROFILE("Render", "FlushTexts");
        TextContext* tc = context->m_TextContext;
        if (!tc)
            return;
        const uint32_t first = tc->m_TextEntriesFlushed;
        const uint32_t count = tc->m_TextEntries.Size() - first;
        if (count == 0)
            return;
        // The mark moves before the dispatch is made, so if none can be had these texts are
        // dropped for the frame and not tried again.
        tc->m_TextEntriesFlushed = tc->m_TextEntries.Size();
        const uint8_t dispatch = RenderListMakeDispatch(context, FontRenderListDispatch, context);
        if (dispatch == INVALID_DISPATCH)
            return;
        RenderListEntry* entries = RenderListAlloc(context, count);
        for (uint32_t i = 0; i < count; ++i)
        {
            TextEntry& te = tc->m_TextEntries[first + i];
            RenderListEntry& le = entries[i];
            le.m_WorldPosition = Point3(te.m_Placement.m_WorldTransform.getTranslation());
            le.m_MajorOrder = major_order;
            le.m_Order = order;
            // The list's key has 32 bits, so only the low half of the text's key decides its
            // batch.
            le.m_BatchKey = (uint32_t)te.m_BatchKey;
            le.m_TagMask = GetMaterialTagMask(te.m_Material);
            le.m_UserData = (uintptr_t)&te;
            le.m_Dispatch = dispatch;
        }
        RenderListSubmit(context, entries, entries + count);
    }

    namespace
    {
        // m_Begin and m_End bound a range of indices into m_Buf. Texture, material, blending,
        // stencil and constants come from the first entry alone, while each entry builds its
        // vertices with its own font map, so a run has to share one font.
        void CreateFontRenderBatch(RenderContext* context, TextContext* tc, const RenderListDispatchParams& params)
        {
            WY_PROFILE("Render", "CreateFontRenderBatch");
            const TextEntry* first = (const TextEntry*)params.m_Buf[*params.m_Begin].m_UserData;
            FontMap* font = first->m_FontMap;
            // The cache's size as now specified: a reload may have changed it.
            const float rw = font->m_Texture ? 1.0f / (float)font->m_CacheWidth : 1.0f;
            const float rh = font->m_Texture ? 1.0f / (float)font->m_CacheHeight : 1.0f;

            if (tc->m_RenderObjectIndex >= MAX_TEXT_RENDER_OBJECTS)
            {
                wyLogWarning("Fontrenderer: Render object count reached limit (%d)", (int)MAX_TEXT_RENDER_OBJECTS);
                return;
            }
            RenderObject& ro = tc->m_TextRenderObjects[tc->m_RenderObjectIndex++];
            // The object is reused from earlier draws, so the constants of its last batch must go
            // first.
            ro.ClearConstants();
            ro.m_SourceBlendFactor = first->m_SourceBlendFactor;
            ro.m_DestinationBlendFactor = first->m_DestinationBlendFactor;
            ro.m_Material = first->m_Material;
            ro.m_StencilTestParams = first->m_StencilTestParams;
            ro.m_SetStencilTest = first->m_StencilTestParamsSet;
            ro.m_Textures[0] = font->m_Texture;
            ro.m_VertexStart = tc->m_VertexIndex;
            EnableRenderObjectConstant(&ro, g_TextureSizeRecipHash, Vector4(rw, rh, 0.0f, 0.0f));
            for (uint32_t i = 0; i < first->m_NumRenderConstants; ++i)
                EnableRenderObjectConstant(&ro, first->m_RenderConstants[i].m_NameHash, first->m_RenderConstants[i].m_Value);

            for (const uint32_t* i = params.m_Begin; i != params.m_End; ++i)
            {
                const TextEntry* e = (const TextEntry*)params.m_Buf[*i].m_UserData;
                const char* text = &tc->m_TextBuffer[e->m_StringOffset];
                tc->m_VertexIndex += GenerateTextVertices(e->m_FontMap, tc->m_Frame, e->m_Placement, text, tc->m_ClientVertices,
                                                          tc->m_VertexIndex, tc->m_MaxVertexCount);
            }
            // Taken as a difference because GenerateTextVertices may stop short or skip glyphs, so
            // the text lengths do not tell the count.
            ro.m_VertexCount = tc->m_VertexIndex - ro.m_VertexStart;
            AddToRender(context, &ro);
        }
    }

    void FontRenderListDispatch(const RenderListDispatchParams& params)
    {
        RenderContext* context = (RenderContext*)params.m_UserData;
        TextContext* tc = context->m_TextContext;
        switch (params.m_Operation)
        {
        case RENDER_LIST_OPERATION_BEGIN:
            // Each draw of the list writes its vertices from the start. The
            // flushed mark stays: the entries are in the frame's list already.
            tc->m_RenderObjectIndex = 0;
            tc->m_VertexIndex = 0;
            break;
        case RENDER_LIST_OPERATION_BATCH:
            CreateFontRenderBatch(context, tc, params);
            break;
        case RENDER_LIST_OPERATION_END:
        {
            // The render objects already added refer to this buffer, but their vertices exist only
            // in client memory until now, so the upload has to follow the last batch.
            const uint32_t bytes = tc->m_VertexIndex * (uint32_t)sizeof(TextVertex);
            // Orphan the store, then fill it: the previous draw may still read it.
            wyGraphics::SetVertexBufferData(tc->m_TextVertexBuffer, 0, 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);
            wyGraphics::SetVertexBufferData(tc->m_TextVertexBuffer, bytes, tc->m_ClientVertices,
                                            wyGraphics::BUFFER_USAGE_STREAM_DRAW);
            tc->m_VerticesUploaded = tc->m_VertexIndex;
            wyProfile::AddCounter("FontVertexBuffer", bytes);
            break;
        }
        }
    }
}
