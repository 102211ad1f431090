// The debug drawers of both variants.
#include "physics/debug_draw.h"

#include <math.h>

#include <wylib/log.h>

namespace wyPhysics
{
    // Turns the shapes that Box2D and Bullet ask to have drawn into flat lists of points, two per
    // line and three per triangle, and hands them to the engine's callbacks. The 2D methods
    // convert with ToEngine and end in Lines or Triangles, which add the alpha and the user data;
    // the 3D methods convert with ToEngine3D and call the line callback themselves. Bullet's
    // warnings and texts go to the log instead. Point arrays live on the stack with fixed sizes,
    // so polygon vertex counts are capped before the arrays are filled.
    static const int32 MAX_POLYGON_VERTICES = 16;
    static const uint32_t CIRCLE_SEGMENTS = 16;
    // The circle's angle step: 2 pi / 15, so the last segment overlaps the first.
    static const float CIRCLE_STEP = 0.41887903f;

    Point3 DebugDraw2D::ToEngine(const b2Vec2& p) const
    {
        return Point3(p.x * m_Callbacks->m_InvScale, p.y * m_Callbacks->m_InvScale, 0.0f);
    }

    void DebugDraw2D::Lines(Point3* points, uint32_t count, const b2Color& color)
    {
        // The points sit in the calling method's stack frame, so a callback that needs them after
        // it returns must copy them.
        if (m_Callbacks->m_DrawLines)
            m_Callbacks->m_DrawLines(points, count, Vector4(color.r, color.g, color.b, m_Callbacks->m_Alpha),
                                     m_Callbacks->m_UserData);
    }

    void DebugDraw2D::Triangles(Point3* points, uint32_t count, const b2Color& color)
    {
        if (m_Callbacks->m_DrawTriangles)
            m_Callbacks->m_DrawTriangles(points, count, Vector4(color.r, color.g, color.b, m_Callbacks->m_Alpha),
                                         m_Callbacks->m_UserData);
    }

    void DebugDraw2D::DrawPolygon(const b2Vec2* vertices, int32 vertex_count, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        // Vertices past the sixteenth are dropped and the outline closes from the last one kept;
        // the array below is sized for this cap.
        int32 n = b2Min(vertex_count, MAX_POLYGON_VERTICES);
        Point3 points[2 * MAX_POLYGON_VERTICES];
        for (int32 i = 0; i < n; ++i)
        {
            points[2 * i] = ToEngine(vertices[i]);
            // The modulo closes the outline: with 3 vertices, i = 2 writes vertex 2 to points[4]
            // and vertex 0 to points[5].
            points[2 * i + 1] = ToEngine(vertices[(i + 1) % n]);
        }
        Lines(points, 2 * (uint32_t)n, color);
    }

    void DebugDraw2D::DrawSolidPolygon(const b2Vec2* vertices, int32 vertex_count, const b2Color& color)
    {
        // The count test also keeps the 1 / n below from dividing by zero.
        if (!m_Callbacks->m_DrawTriangles || vertex_count <= 0)
            return;
        int32 n = b2Min(vertex_count, MAX_POLYGON_VERTICES);
        b2Vec2 c(0.0f, 0.0f);
        for (int32 i = 0; i < n; ++i)
            c += vertices[i];
        // For a convex polygon the average lies inside, so the fan covers it without overlap: the
        // square (0,0), (2,0), (2,2), (0,2) gives (1,1) and four triangles.
        c *= 1.0f / (float)n;
        Point3 centre = ToEngine(c);
        Point3 points[3 * MAX_POLYGON_VERTICES];
        for (int32 i = 0; i < n; ++i)
        {
            points[3 * i] = ToEngine(vertices[i]);
            points[3 * i + 1] = centre;
            points[3 * i + 2] = ToEngine(vertices[(i + 1) % n]);
        }
        Triangles(points, 3 * (uint32_t)n, color);
    }

    static b2Vec2 CirclePoint(const b2Vec2& center, float radius, uint32_t k)
    {
        // Callers pass k up to 16: k = 15 is a full turn, back at point 0, and k = 16 falls on
        // point 1.
        float angle = (float)k * CIRCLE_STEP;
        return b2Vec2(center.x + radius * cosf(angle), center.y + radius * sinf(angle));
    }

    void DebugDraw2D::DrawCircle(const b2Vec2& center, float radius, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        Point3 points[2 * CIRCLE_SEGMENTS];
        for (uint32_t k = 0; k < CIRCLE_SEGMENTS; ++k)
        {
            points[2 * k] = ToEngine(CirclePoint(center, radius, k));
            points[2 * k + 1] = ToEngine(CirclePoint(center, radius, k + 1));
        }
        Lines(points, 2 * CIRCLE_SEGMENTS, color);
    }

    void DebugDraw2D::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2&, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawTriangles)
            return;
        Point3 points[3 * CIRCLE_SEGMENTS];
        Point3 c = ToEngine(center);
        for (uint32_t k = 0; k < CIRCLE_SEGMENTS; ++k)
        {
            points[3 * k] = c;
            points[3 * k + 1] = ToEngine(CirclePoint(center, radius, k));
            points[3 * k + 2] = ToEngine(CirclePoint(center, radius, k + 1));
        }
        Triangles(points, 3 * CIRCLE_SEGMENTS, color);
    }

    void DebugDraw2D::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
    {
        // There is no callback test here because Lines makes it.
        Point3 points[2] = { ToEngine(p1), ToEngine(p2) };
        Lines(points, 2, color);
    }

    void DebugDraw2D::DrawTransform(const b2Transform& xf)
    {
        // The axes are the columns of the rotation, (c, s) and (-s, c): a quarter turn, c = 0 and
        // s = 1, points x along (0, 1) and y along (-1, 0). The length is applied in physics
        // units, before ToEngine.
        float s = m_Callbacks->m_DebugScale;
        DrawSegment(xf.p, xf.p + s * b2Vec2(xf.q.c, xf.q.s), b2Color(1.0f, 0.0f, 0.0f));
        DrawSegment(xf.p, xf.p + s * b2Vec2(-xf.q.s, xf.q.c), b2Color(0.0f, 1.0f, 0.0f));
    }

    void DebugDraw2D::DrawArrow(const b2Vec2& point, const b2Vec2& direction, const b2Color& color)
    {
        // m_Scale is multiplied in so that ToEngine's m_InvScale cancels it when the two are
        // reciprocals; the arrow is then m_DebugScale times direction in engine units.
        b2Vec2 d = (m_Callbacks->m_DebugScale * m_Callbacks->m_Scale) * direction;
        b2Vec2 tip = point + d;
        DrawSegment(point, tip, color);
        // side is d turned a quarter turn and equally long, so the head keeps its proportions at
        // any length. With the point at the origin and d = (10, 0), the tip is (10, 0), base is
        // (6.5, 0) and the head's corners are (6.5, 1.5) and (6.5, -1.5).
        b2Vec2 side(-d.y, d.x);
        b2Vec2 base = tip - 0.35f * d;
        b2Vec2 head[3] = { tip, base + 0.15f * side, base - 0.15f * side };
        DrawSolidPolygon(head, 3, color);
    }

    void DebugDraw2D::DrawPoint(const b2Vec2& p, float size, const b2Color& color)
    {
        // size is in engine units (pixels): half of it each way, in physics units.
        float h = 0.5f * size * m_Callbacks->m_Scale;
        // With size 4, m_Scale 0.02 and m_InvScale 50, h is 0.04 and each arm reaches 2 engine
        // units from the centre.
        Point3 points[4] = { ToEngine(p + b2Vec2(-h, 0.0f)), ToEngine(p + b2Vec2(h, 0.0f)),
                             ToEngine(p + b2Vec2(0.0f, -h)), ToEngine(p + b2Vec2(0.0f, h)) };
        Lines(points, 4, color);
    }

    static Point3 ToEngine3D(const DebugCallbacks* callbacks, const btVector3& p)
    {
        float k = callbacks->m_InvScale;
        return Point3(p.getX() * k, p.getY() * k, p.getZ() * k);
    }

    void DebugDraw3D::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        Point3 points[2] = { ToEngine3D(m_Callbacks, from), ToEngine3D(m_Callbacks, to) };
        m_Callbacks->m_DrawLines(points, 2, Vector4(color.getX(), color.getY(), color.getZ(), m_Callbacks->m_Alpha),
                                 m_Callbacks->m_UserData);
    }

    void DebugDraw3D::drawContactPoint(const btVector3& point_on_b, const btVector3& normal_on_b, btScalar distance,
                                       int lifetime, const btVector3& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        // Bullet can hand over a touching pair's point with a zero normal; a
        // drawing aid must not stop the program over it, so such a point is skipped.
        Vector3 n(normal_on_b.getX(), normal_on_b.getY(), normal_on_b.getZ());
        // Written as a negated comparison so that a NaN normal is skipped too.
        if (!(lengthSqr(n) > 0.0f))
            return;
        // The helper axis is x or y, whichever the normal leans on less, so it is never parallel
        // to a nonzero normal and the cross product does not vanish.
        Vector3 axis = fabsf(n.getY()) > fabsf(n.getX()) ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
        Vector3 t = cross(n, axis);
        // An infinite normal passes the first test but yields NaN here, from infinity times zero,
        // and is stopped before normalize.
        if (!(lengthSqr(t) > 0.0f))
            return;
        Vector3 u = normalize(t);
        // u and w are perpendicular to the normal and to each other. For n = (0, 1, 0), t and u
        // are (0, 0, -1) and w is (1, 0, 0).
        Vector3 w = cross(u, n);
        Point3 p = ToEngine3D(m_Callbacks, point_on_b);
        Point3 q = p + n;
        // Four segments spread from the contact to points around q, one normal length away; the
        // fifth runs along the normal, scaled by distance.
        Point3 points[10] = { p, q - w, p, q + w, p, q - u, p, q + u, p, p + n * distance };
        // A lifetime of 0 keeps the full alpha, 51 leaves 0.8 of it and 255 none.
        float alpha = m_Callbacks->m_Alpha * (1.0f - (float)lifetime / 255.0f);
        m_Callbacks->m_DrawLines(points, 10, Vector4(color.getX(), color.getY(), color.getZ(), alpha),
                                 m_Callbacks->m_UserData);
    }

    void DebugDraw3D::reportErrorWarning(const char* text)
    {
        // The text goes through "%s" so that percent signs in it are not read as format codes.
        wyLogWarning("%s", text);
    }

    void DebugDraw3D::draw3dText(const btVector3& location, const char* text)
    {
        // The location is logged in engine units, like drawn points, and needs no callback to be
        // set.
        Point3 p = ToEngine3D(m_Callbacks, location);
        wyLogInfo("[%.2f, %.2f, %.2f]: %s\n", p.getX(), p.getY(), p.getZ(), text);
    }
}
