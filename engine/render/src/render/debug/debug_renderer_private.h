// The debug renderer's state, for its sources and tests.
#ifndef WY_RENDER_DEBUG_RENDERER_PRIVATE_H
#define WY_RENDER_DEBUG_RENDERER_PRIVATE_H

#include <stdint.h>

#include "render/render.h"

namespace wyRender
{
    // 32 bytes: x, y, z and an unread w, then RGBA.
    struct DebugVertex
    {
        float m_Position[4];
        float m_Color[4];
    };

    // The batches in the order they are laid out in the vertex buffer.
    enum DebugBatch
    {
        DEBUG_BATCH_3D_TRIANGLES = 0,
        DEBUG_BATCH_3D_LINES = 1,
        DEBUG_BATCH_2D_TRIANGLES = 2,
        DEBUG_BATCH_2D_LINES = 3,
        DEBUG_BATCH_COUNT = 4,
    };

    struct DebugRenderer
    {
        RenderObject m_RenderObjects[DEBUG_BATCH_COUNT]; // vertex count of the batch in m_VertexCount
        DebugVertex* m_ClientVertices[DEBUG_BATCH_COUNT];
        wyGraphics::HVertexBuffer m_VertexBuffer;        // room for all four batches
        wyGraphics::VertexDeclaration* m_VertexDeclaration;
        wyGraphics::HVertexProgram m_VertexProgram;      // -1 without a source
        wyGraphics::HFragmentProgram m_FragmentProgram;
        Material* m_Materials[2];                        // 3D ("_debug3d"), 2D ("_debug2d")
        Predicate m_Predicates[2];
        RenderContext* m_RenderContext;
        uint32_t m_MaxVertexCount;
        uint32_t m_FlushCount;                           // flushes in this frame
    };

    void DebugRenderListDispatch(const RenderListDispatchParams& params);
    // The out-of-vertices warning is logged once per process; for tests only.
    void ResetDebugVertexWarning();
}

#endif
