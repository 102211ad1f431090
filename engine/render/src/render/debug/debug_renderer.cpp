// The debug renderer: four batches of coloured vertices (3D triangles and
// lines, 2D triangles and lines) collected during the frame and put into
// the render list at each draw.
#include <stdlib.h>
#include <string.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "render/debug/debug_renderer_private.h"
#include "render/core/render_private.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    // One warning per process, whichever batch or context ran out first.
    static bool g_LogVertexWarning = true;

    void ResetDebugVertexWarning() { g_LogVertexWarning = true; }

    static const wyGraphics::HVertexProgram INVALID_VERTEX_PROGRAM = (wyGraphics::HVertexProgram)-1;
    static const wyGraphics::HFragmentProgram INVALID_FRAGMENT_PROGRAM = (wyGraphics::HFragmentProgram)-1;

    // A handle of 0 and the given marker both mean there is no program to link or delete.
    static bool IsValidProgram(uint32_t handle, uint32_t invalid) { return handle != 0 && handle != invalid; }

    // Each batch collects its vertices in its own client array; FlushDebug later packs the four
    // into the one vertex buffer. The graphics context must be set beforehand, since the buffer,
    // declaration and programs are created from it.
    void InitializeDebugRenderer(RenderContext* context, uint32_t max_vertex_count, const void* vertex_program, uint32_t vertex_program_size,
                                 const void* fragment_program, uint32_t fragment_program_size)
    {
        wyGraphics::Context* gc = context->m_GraphicsContext;
        DebugRenderer* debug = new DebugRenderer;
        // With a max_vertex_count of 0 nothing is allocated below, and FinalizeDebugRenderer then
        // frees null pointers, which is harmless.
        memset(debug->m_ClientVertices, 0, sizeof(debug->m_ClientVertices));
        debug->m_RenderContext = context;
        debug->m_MaxVertexCount = max_vertex_count;
        debug->m_FlushCount = 0;
        // Sized for four full batches: a maximum of 1000 vertices takes 4 * 1000 * 32 = 128000
        // bytes.
        debug->m_VertexBuffer = wyGraphics::NewVertexBuffer(gc, 4 * max_vertex_count * sizeof(DebugVertex), 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        wyGraphics::VertexElement elements[] = {{"position", 0, 4, wyGraphics::TYPE_FLOAT, false}, {"color", 1, 4, wyGraphics::TYPE_FLOAT, false}};
        debug->m_VertexDeclaration = wyGraphics::NewVertexDeclaration(gc, elements, 2);

        debug->m_VertexProgram = vertex_program_size ? wyGraphics::NewVertexProgram(gc, vertex_program, vertex_program_size) : INVALID_VERTEX_PROGRAM;
        debug->m_FragmentProgram =
            fragment_program_size ? wyGraphics::NewFragmentProgram(gc, fragment_program, fragment_program_size) : INVALID_FRAGMENT_PROGRAM;
        const uint64_t view_proj = wyHashString64("view_proj");
        const uint64_t tags[2] = {wyHashString64("_debug3d"), wyHashString64("_debug2d")};
        // A missing or failed shader is never linked: a verifying device
        // would stop the program on it. The shapes are then never drawn.
        bool linkable = IsValidProgram(debug->m_VertexProgram, INVALID_VERTEX_PROGRAM) &&
                        IsValidProgram(debug->m_FragmentProgram, INVALID_FRAGMENT_PROGRAM);
        // Both materials use the same two programs and differ only in their tag, which is what
        // lets a predicate pick the 3D or the 2D shapes.
        for (uint32_t i = 0; i < 2; ++i)
        {
            debug->m_Materials[i] = 0;
            if (linkable)
            {
                Material* material = NewMaterial(context, debug->m_VertexProgram, debug->m_FragmentProgram);
                SetMaterialProgramConstantType(material, view_proj, wyRenderWBX::MaterialDesc::CONSTANT_TYPE_VIEWPROJ);
                AddMaterialTag(material, tags[i]);
                debug->m_Materials[i] = material;
            }
            Predicate& predicate = debug->m_Predicates[i];
            predicate = Predicate();
            predicate.m_Tags[predicate.m_TagCount++] = tags[i];
        }

        static const wyGraphics::PrimitiveType PRIMITIVES[DEBUG_BATCH_COUNT] = {wyGraphics::PRIMITIVE_TRIANGLES, wyGraphics::PRIMITIVE_LINES,
                                                                               wyGraphics::PRIMITIVE_TRIANGLES, wyGraphics::PRIMITIVE_LINES};
        for (uint32_t b = 0; b < DEBUG_BATCH_COUNT; ++b)
        {
            RenderObject& ro = debug->m_RenderObjects[b];
            ro.Init();
            ro.m_PrimitiveType = PRIMITIVES[b];
            // Relies on the 3D batches coming first in DebugBatch: batches 0 and 1 get material 0,
            // batches 2 and 3 get material 1.
            ro.m_Material = debug->m_Materials[b < DEBUG_BATCH_2D_TRIANGLES ? 0 : 1];
            ro.m_VertexBuffer = debug->m_VertexBuffer;
            ro.m_VertexDeclaration = debug->m_VertexDeclaration;
            ro.m_VertexCount = 0;
            if (max_vertex_count)
                debug->m_ClientVertices[b] = (DebugVertex*)malloc(max_vertex_count * sizeof(DebugVertex));
        }
        context->m_DebugRenderer = debug;
    }

    void FinalizeDebugRenderer(RenderContext* context)
    {
        DebugRenderer* debug = context->m_DebugRenderer;
        if (!debug)
            return;
        if (IsValidProgram(debug->m_VertexProgram, INVALID_VERTEX_PROGRAM))
            wyGraphics::DeleteVertexProgram(debug->m_VertexProgram);
        if (IsValidProgram(debug->m_FragmentProgram, INVALID_FRAGMENT_PROGRAM))
            wyGraphics::DeleteFragmentProgram(debug->m_FragmentProgram);
        for (uint32_t i = 0; i < 2; ++i)
            if (debug->m_Materials[i])
                DeleteMaterial(context, debug->m_Materials[i]);
        for (uint32_t b = 0; b < DEBUG_BATCH_COUNT; ++b)
            free(debug->m_ClientVertices[b]);
        wyGraphics::DeleteVertexBuffer(debug->m_VertexBuffer);
        wyGraphics::DeleteVertexDeclaration(debug->m_VertexDeclaration);
        delete debug;
        context->m_DebugRenderer = 0;
    }

    // The list must be emptied with RenderListBegin before the next draw as well: the flush count
    // restarts here, so a leftover entry with batch key 1 would match the first flush of the new
    // frame and be drawn again.
    void ClearDebugRenderObjects(RenderContext* context)
    {
        DebugRenderer* debug = context->m_DebugRenderer;
        for (uint32_t b = 0; b < DEBUG_BATCH_COUNT; ++b)
            debug->m_RenderObjects[b].m_VertexCount = 0;
        debug->m_FlushCount = 0;
    }

    // Room for n more vertices in the batch, or the warning (once per process).
    static DebugVertex* AddVertices(RenderContext* context, DebugBatch batch, uint32_t n)
    {
        DebugRenderer* debug = context->m_DebugRenderer;
        RenderObject& ro = debug->m_RenderObjects[batch];
        // With a maximum of 0 no request passes, so the null client arrays are never used.
        if (ro.m_VertexCount + n < debug->m_MaxVertexCount)
        {
            DebugVertex* v = debug->m_ClientVertices[batch] + ro.m_VertexCount;
            // The vertices count as present from here on, so the caller has to fill all n of them.
            ro.m_VertexCount += n;
            return v;
        }
        if (g_LogVertexWarning)
        {
            wyLogWarning("Out of debug vertex data (%u). Increase graphics.max_debug_vertices to avoid this warning.", debug->m_MaxVertexCount);
            g_LogVertexWarning = false;
        }
        // A shape that does not fit is dropped whole; the batch keeps what it had.
        return 0;
    }

    static void SetVertex(DebugVertex& v, float x, float y, float z, const Vector4& color)
    {
        v.m_Position[0] = x;
        v.m_Position[1] = y;
        v.m_Position[2] = z;
        v.m_Position[3] = 0.0f;
        v.m_Color[0] = color.getX();
        v.m_Color[1] = color.getY();
        v.m_Color[2] = color.getZ();
        v.m_Color[3] = color.getW();
    }

    static void SetVertex(DebugVertex& v, const Point3& p, const Vector4& color) { SetVertex(v, p.getX(), p.getY(), p.getZ(), color); }

    void Line3D(RenderContext* context, const Point3& start, const Point3& end, const Vector4& start_color, const Vector4& end_color)
    {
        DebugVertex* v = AddVertices(context, DEBUG_BATCH_3D_LINES, 2);
        if (!v)
            return;
        SetVertex(v[0], start, start_color);
        SetVertex(v[1], end, end_color);
    }

    void Triangle3d(RenderContext* context, const Point3 points[3], const Vector4& color)
    {
        DebugVertex* v = AddVertices(context, DEBUG_BATCH_3D_TRIANGLES, 3);
        if (!v)
            return;
        for (uint32_t i = 0; i < 3; ++i)
            SetVertex(v[i], points[i], color);
    }

    void Line2D(RenderContext* context, float x0, float y0, float x1, float y1, const Vector4& color0, const Vector4& color1)
    {
        DebugVertex* v = AddVertices(context, DEBUG_BATCH_2D_LINES, 2);
        if (!v)
            return;
        SetVertex(v[0], x0, y0, 0.0f, color0);
        SetVertex(v[1], x1, y1, 0.0f, color1);
    }

    void Square2d(RenderContext* context, float x0, float y0, float x1, float y1, const Vector4& color)
    {
        DebugVertex* v = AddVertices(context, DEBUG_BATCH_2D_TRIANGLES, 6);
        if (!v)
            return;
        // Two triangles of the same winding share the diagonal from (x1, y0) to (x0, y1). The
        // batch is a plain triangle list, so those two corners are written twice.
        SetVertex(v[0], x0, y0, 0.0f, color);
        SetVertex(v[1], x0, y1, 0.0f, color);
        SetVertex(v[2], x1, y0, 0.0f, color);
        SetVertex(v[3], x1, y0, 0.0f, color);
        SetVertex(v[4], x0, y1, 0.0f, color);
        SetVertex(v[5], x1, y1, 0.0f, color);
    }

    void DebugRenderListDispatch(const RenderListDispatchParams& params)
    {
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        DebugRenderer* debug = (DebugRenderer*)params.m_UserData;
        // Entries of earlier flushes of this frame stay in the list; only the
        // latest flush's show, with every vertex added so far.
        for (const uint32_t* i = params.m_Begin; i != params.m_End; ++i)
        {
            const RenderListEntry& entry = params.m_Buf[*i];
            // Entries of every flush point at the same four render objects, so letting older ones
            // through would draw the same vertices again. With flushes 1 and 2 in the list, only
            // entries with key 2 pass.
            if (entry.m_BatchKey == debug->m_FlushCount)
                AddToRender(params.m_Context, (RenderObject*)entry.m_UserData);
        }
    }

    // DrawRenderList calls this at each draw, and each call uploads the frame's vertices again
    // from the start, so shapes added between two draws show in the second. It also registers a
    // new dispatch each time, so draws use up dispatch slots until RenderListBegin.
    void FlushDebug(RenderContext* context, uint32_t order)
    {
        DebugRenderer* debug = context->m_DebugRenderer;
        // Without materials nothing can be drawn: no batch enters the list.
        bool drawable = debug->m_Materials[0] != 0;
        uint32_t total = 0;
        uint32_t batches = 0;
        for (uint32_t b = 0; b < DEBUG_BATCH_COUNT; ++b)
        {
            RenderObject& ro = debug->m_RenderObjects[b];
            // A running sum packs the batches without gaps: counts of 6, 4, 0 and 2 give starts 0,
            // 6, 10 and 10 and a total of 12.
            ro.m_VertexStart = total;
            if (drawable)
            {
                total += ro.m_VertexCount;
                batches += ro.m_VertexCount ? 1 : 0;
            }
        }
        // A store without data orphans the old one, so the device need not
        // wait for the previous draw to finish reading it.
        wyGraphics::SetVertexBufferData(debug->m_VertexBuffer, total * sizeof(DebugVertex), 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);

        RenderListEntry* entries = RenderListAlloc(context, batches);
        uint8_t dispatch = RenderListMakeDispatch(context, DebugRenderListDispatch, debug);
        // Raised before the entries are stamped with it, so they carry the newest key and those of
        // earlier flushes fall behind.
        ++debug->m_FlushCount;
        RenderListEntry* entry = entries;
        for (uint32_t b = 0; b < DEBUG_BATCH_COUNT; ++b)
        {
            RenderObject& ro = debug->m_RenderObjects[b];
            // Has to skip exactly the batches left out of the count above, or the entries written
            // would not match the number allocated.
            if (!drawable || ro.m_VertexCount == 0)
                continue;
            // Offsets are in bytes: a start of 6 vertices is 192.
            wyGraphics::SetVertexBufferSubData(debug->m_VertexBuffer, ro.m_VertexStart * sizeof(DebugVertex), ro.m_VertexCount * sizeof(DebugVertex),
                                               debug->m_ClientVertices[b]);
            // BuildRenderListKeys reads the position of depth-ordered entries only, so for a POST
            // entry any value does.
            entry->m_WorldPosition = Point3(0.0f, 0.0f, 0.0f);
            entry->m_MajorOrder = MAJOR_ORDER_POST;
            entry->m_Order = order;
            // Points into the debug renderer itself, so the entry must not be dispatched after
            // FinalizeDebugRenderer.
            entry->m_UserData = (uintptr_t)&ro;
            entry->m_BatchKey = debug->m_FlushCount;
            // Carries the material's 3D or 2D tag into the list, where the draw's predicate is
            // matched against it.
            entry->m_TagMask = GetMaterialTagMask(ro.m_Material);
            entry->m_Dispatch = dispatch;
            ++entry;
        }
        RenderListSubmit(context, entries, entries + batches);
    }

    // No flush is needed beforehand, as DrawRenderList does it. The 2D shapes enter the list as
    // well, but their tag keeps them out of this draw.
    Result DrawDebug3d(RenderContext* context)
    {
        return DrawRenderList(context, &context->m_DebugRenderer->m_Predicates[0], 0);
    }

    // After DrawDebug3d in the same frame this flushes again. The 2D entries of the earlier flush
    // match the predicate too, but DebugRenderListDispatch drops them by their batch key.
    Result DrawDebug2d(RenderContext* context)
    {
        return DrawRenderList(context, &context->m_DebugRenderer->m_Predicates[1], 0);
    }
}
