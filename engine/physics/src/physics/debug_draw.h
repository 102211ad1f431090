// The worlds' debug drawers: Box2D's and Bullet's drawing interfaces turned
// into the engine's line and triangle callbacks. Both read their context's
// DebugCallbacks each time they draw, so a new record takes effect for every
// world at once. Points leave in engine units (times m_InvScale), colours
// carry m_Alpha, and a missing callback draws nothing.
#ifndef WY_PHYSICS_DEBUG_DRAW_H
#define WY_PHYSICS_DEBUG_DRAW_H

#include <box2d/b2_draw.h>
#include <LinearMath/btIDebugDraw.h>

#include <physics/physics.h>

namespace wyPhysics
{
    // The 2D world's drawing flags when drawing is on: shapes, joints, pairs.
    const uint32_t DRAW_DEBUG_FLAGS_2D = b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_pairBit;
    // The 3D world's debug mode when drawing is on: wireframe, bounding boxes,
    // features text, contact points, text, profile timings, SAT comparison,
    // continuous collision, constraints and constraint limits.
    const int DRAW_DEBUG_MODE_3D = 7631;

    class DebugDraw2D : public b2Draw
    {
    public:
        explicit DebugDraw2D(const DebugCallbacks* callbacks) : m_Callbacks(callbacks) {}

        // At most 16 segments.
        void DrawPolygon(const b2Vec2* vertices, int32 vertex_count, const b2Color& color) override;
        // At most 16 triangles fanned about the vertices' average (triangles callback).
        void DrawSolidPolygon(const b2Vec2* vertices, int32 vertex_count, const b2Color& color) override;
        // 16 segments.
        void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
        // 16 triangles (triangles callback); the axis is not drawn.
        void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
        void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
        // Red x and green y axes of m_DebugScale.
        void DrawTransform(const b2Transform& xf) override;
        // A segment along direction x m_DebugScale x m_Scale with a solid head.
        void DrawArrow(const b2Vec2& point, const b2Vec2& direction, const b2Color& color) override;
        // A small cross, size / 2 engine units each way.
        void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

    private:
        void Lines(Point3* points, uint32_t count, const b2Color& color);
        void Triangles(Point3* points, uint32_t count, const b2Color& color);
        Point3 ToEngine(const b2Vec2& p) const;

        const DebugCallbacks* m_Callbacks;
    };

    class DebugDraw3D : public btIDebugDraw
    {
    public:
        explicit DebugDraw3D(const DebugCallbacks* callbacks) : m_Callbacks(callbacks), m_DebugMode(0) {}

        void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
        // Five segments fading with the point's lifetime; a point whose normal
        // is degenerate is skipped.
        void drawContactPoint(const btVector3& point_on_b, const btVector3& normal_on_b, btScalar distance,
                              int lifetime, const btVector3& color) override;
        void reportErrorWarning(const char* text) override;
        void draw3dText(const btVector3& location, const char* text) override;
        void setDebugMode(int debug_mode) override { m_DebugMode = debug_mode; }
        int getDebugMode() const override { return m_DebugMode; }

    private:
        const DebugCallbacks* m_Callbacks;
        int m_DebugMode;
    };
}

#endif
