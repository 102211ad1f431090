// The physics library's debug drawing, through the debug renderer's 3D batches.
#include <render/render.h>

#include "engine/engine_callbacks.h"

namespace PhysicsDebugRender
{
    // The loops run on whole segments and triangles, so a count of 0 or 1
    // draws nothing and never wraps.
    void DrawLines(Vectormath::Aos::Point3* points, uint32 point_count, Vectormath::Aos::Vector4 colour,
                   void* render_context)
    {
        wyRender::RenderContext* context = (wyRender::RenderContext*)render_context;
        for (uint32 i = 0; i < point_count / 2; ++i)
            wyRender::Line3D(context, points[2 * i], points[2 * i + 1], colour, colour);
    }

    void DrawTriangles(Vectormath::Aos::Point3* points, uint32 point_count, Vectormath::Aos::Vector4 colour,
                       void* render_context)
    {
        wyRender::RenderContext* context = (wyRender::RenderContext*)render_context;
        for (uint32 i = 0; i < point_count / 3; ++i)
            wyRender::Triangle3d(context, &points[3 * i], colour);
    }
}
