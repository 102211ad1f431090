// The engine's small adapters between the platform and the game: the three
// window callbacks, the conversion of the game binding's active actions into
// game-object input actions with their sort order, and the debug-draw
// callbacks through which the physics library draws with the renderer.
//
// Threads: main thread only. The window callbacks run inside the window
// layer's event polling, the input conversion from the frame step, the
// debug-draw callbacks from the physics step.
#ifndef WY_ENGINE_CALLBACKS_H
#define WY_ENGINE_CALLBACKS_H

#include <vectormath/vectormath.h>
#include <wylib/shared_types.h>

#include "engine/engine.h"

namespace wyInput
{
    struct Action;
}

namespace wyEngine
{
    // The socket resize events go to.
    extern const char* const RENDER_SOCKET_NAME; // "@render"

    // WindowResizeCallback: posts "window_resized" to "@render" (a missing
    // socket or a failed post logs and the rest still happens), takes the new
    // reciprocals, sets the GUI's physical resolution and runs the window
    // listener. engine is the Engine.
    void OnWindowResize(void* engine, uint32 width, uint32 height);
    // WindowCloseCallback: ends the run after the current step; false, so
    // the window stays open until the engine is deleted.
    bool OnWindowClose(void* engine);
    // WindowFocusCallback: extension event FOCUS_GAINED (focused non-zero) or
    // FOCUS_LOST, then the window listener.
    void OnWindowFocus(void* engine, uint32 focused);

    // wyInput::ActionCallback: appends the action to m_InputBuffer in project
    // units, origin bottom left. Needs m_GraphicsContext for the window
    // height. Past the buffer's capacity the action is dropped, with one
    // warning per frame.
    void GOActionCallback(uint64 action_id, wyInput::Action* action, void* engine);
    // qsort comparison over wyGameObject::InputAction: text actions after
    // every other action.
    int InputBufferOrderSort(const void* a, const void* b);
}

namespace PhysicsDebugRender
{
    // wyPhysics::DrawLinesCallback: one 3D line per pair of points (an odd
    // last point is ignored). render_context is the wyRender::RenderContext.
    void DrawLines(Vectormath::Aos::Point3* points, uint32 point_count, Vectormath::Aos::Vector4 colour,
                   void* render_context);
    // wyPhysics::DrawTrianglesCallback: one 3D triangle per three points
    // (one or two points left over are ignored).
    void DrawTriangles(Vectormath::Aos::Point3* points, uint32 point_count, Vectormath::Aos::Vector4 colour,
                       void* render_context);
}

#endif
