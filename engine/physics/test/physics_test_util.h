// Shared fixtures of the physics tests: a Box2D world with a static grid body
// built through the wyPhysics grid operations, and a recording b2Draw.
#ifndef PHYSICS_TEST_UTIL_H
#define PHYSICS_TEST_UTIL_H

#include <box2d/box2d.h>
#include <box2d/b2_grid_shape.h>

#include <physics/physics.h>

#include <memory>
#include <string>
#include <vector>

#include "physics/physics_2d.h"

namespace physics_test
{
    // Hull 0: the unit square (-0.5, -0.5) .. (0.5, 0.5), counter-clockwise.
    // Hull 1: a right triangle filling the lower right half of the cell.
    // Hull 2: no vertices (an empty cell).
    inline const float* SquareAndTriangleVertices(uint32_t* count)
    {
        // Seven x, y pairs in 14 floats; the count returned is in vertices. The square takes the
        // first four, the triangle the last three.
        static const float v[] = { -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f,
                                   -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f };
        *count = 7;
        return v;
    }

    // A static body holding one grid fixture; cells are set through wyPhysics.
    struct GridWorld
    {
        GridWorld(uint32_t rows, uint32_t columns, uint32_t cell_size = 1, float scale = 1.0f,
                  b2Vec2 gravity = b2Vec2(0.0f, -10.0f))
            : m_World(gravity)
        {
            // The context is filled by hand, and must be before the hull set and the grid are made
            // from it. The two scales have to stay reciprocal: 0.5 goes with 2.
            m_Context.m_Scale = scale;
            m_Context.m_InvScale = 1.0f / scale;
            uint32_t vertex_count = 0;
            const float* vertices = SquareAndTriangleVertices(&vertex_count);
            // Each entry is first vertex and vertex count: { 4, 3 } is the triangle, starting
            // after the square's four points.
            const wyPhysics::HullDesc hulls[] = { { 0, 4 }, { 4, 3 }, { 0, 0 } };
            m_HullSet = wyPhysics::NewHullSet2D(&m_Context, vertices, vertex_count, hulls, 3);
            // The grid is centred on the origin, so with one row of three unit cells the column
            // centres lie at x -1, 0 and 1.
            m_Shape = wyPhysics::NewGridShape2D(&m_Context, m_HullSet, wyPhysics::Point3(0.0f, 0.0f, 0.0f),
                                                cell_size, cell_size, rows, columns);
            b2BodyDef body_def;
            m_Body = m_World.CreateBody(&body_def);
            b2FixtureDef fixture_def;
            fixture_def.shape = Grid();
            fixture_def.friction = 0.0f;
            m_Fixture = m_Body->CreateFixture(&fixture_def);
        }

        ~GridWorld()
        {
            // The fixture refers to the grid shape and the shape was built on the hull set, so
            // they go in that order, user before used. The world itself is destroyed after this
            // body, as a member.
            m_World.DestroyBody(m_Body);
            delete Grid();
            wyPhysics::DeleteHullSet2D(m_HullSet);
        }

        // The handle is taken back to b2Shape first and from there down to the grid type.
        b2GridShape* Grid() { return (b2GridShape*)(b2Shape*)m_Shape; }
        wyPhysics::HCollisionObject Object() { return (wyPhysics::HCollisionObject)m_Body; }

        // Fills one cell through the public call, with shape index 0 because the body has a single
        // fixture. The default hull is the full square.
        void Set(uint32_t row, uint32_t column, uint32_t hull = 0, bool flip_h = false, bool flip_v = false)
        {
            wyPhysics::HullFlags flags;
            flags.m_FlipHorizontal = flip_h;
            flags.m_FlipVertical = flip_v;
            wyPhysics::SetGridShapeHull(Object(), 0, row, column, hull, flags);
        }

        void SetRow(uint32_t row, uint32_t first, uint32_t count)
        {
            for (uint32_t c = first; c < first + count; ++c)
                Set(row, c);
        }

        // Child index of a cell, counted row by row: in a grid of three columns, row 1 column 2 is
        // 1 * 3 + 2 = 5.
        int32 Cell(uint32_t row, uint32_t column) { return (int32)(row * Grid()->m_columnCount + column); }

        wyPhysics::Context2D m_Context;
        b2World m_World;
        wyPhysics::HHullSet2D m_HullSet;
        wyPhysics::HCollisionShape m_Shape;
        b2Body* m_Body;
        b2Fixture* m_Fixture;
    };

    // A body with one shape the test keeps alive (fixtures refer to their shape).
    // Destroys its body before its shape; declare it after the world.
    struct Body
    {
        Body() = default;
        // The source gives up its body pointer, so only one of the two destroys the body. The
        // shape keeps its address when the unique_ptr moves, so the fixture's pointer stays good.
        Body(Body&& other) : m_Body(other.m_Body), m_Shape(std::move(other.m_Shape)) { other.m_Body = nullptr; }
        Body& operator=(Body&& other)
        {
            Reset();
            m_Body = other.m_Body;
            m_Shape = std::move(other.m_Shape);
            other.m_Body = nullptr;
            return *this;
        }
        ~Body() { Reset(); }
        // The body goes first because its fixture still points at the shape. The world is reached
        // through the body, so it must still exist; calling this twice does nothing more.
        void Reset()
        {
            if (m_Body)
                m_Body->GetWorld()->DestroyBody(m_Body);
            m_Body = nullptr;
            m_Shape.reset();
        }

        b2Body* m_Body = nullptr;
        std::unique_ptr<b2Shape> m_Shape;
    };

    // One-fixture body whose shape is owned by the returned Body. Keep the result: a discarded one
    // destroys the body at once.
    inline Body AddCircle(b2World& world, b2BodyType type, b2Vec2 position, float radius, bool sensor = false)
    {
        Body body;
        b2CircleShape* circle = new b2CircleShape();
        circle->m_radius = radius;
        body.m_Shape.reset(circle);
        b2BodyDef def;
        def.type = type;
        def.position = position;
        body.m_Body = world.CreateBody(&def);
        b2FixtureDef fixture;
        fixture.shape = circle;
        fixture.density = 1.0f;
        fixture.isSensor = sensor;
        body.m_Body->CreateFixture(&fixture);
        return body;
    }

    // Sizes are half extents: half_height 1 at y -1 gives a box from y -2 to 0. Friction defaults
    // to 0, set explicitly on the fixture.
    inline Body AddBox(b2World& world, b2BodyType type, b2Vec2 position, float half_width, float half_height,
                       float friction = 0.0f, bool sensor = false)
    {
        Body body;
        b2PolygonShape* box = new b2PolygonShape();
        box->SetAsBox(half_width, half_height);
        body.m_Shape.reset(box);
        b2BodyDef def;
        def.type = type;
        def.position = position;
        body.m_Body = world.CreateBody(&def);
        b2FixtureDef fixture;
        fixture.shape = box;
        fixture.density = 1.0f;
        fixture.friction = friction;
        fixture.isSensor = sensor;
        body.m_Body->CreateFixture(&fixture);
        return body;
    }

    // Contacts of the world that touch, as (child index A, point count).
    inline int TouchingContacts(b2World& world)
    {
        int n = 0;
        // The world's list also holds contacts whose bounding boxes overlap but whose shapes do
        // not, so GetContactCount can be higher than this.
        for (b2Contact* c = world.GetContactList(); c; c = c->GetNext())
            n += c->IsTouching() ? 1 : 0;
        return n;
    }

    // Records every call, with its colour.
    struct RecordingDraw : b2Draw
    {
        struct Call
        {
            std::string m_Kind;
            b2Color m_Color;
            std::vector<b2Vec2> m_Points;
        };

        // Keeps its own copy of the points, since the arrays handed to the draw calls need not
        // outlive them. Radii and the axis of a solid circle are not recorded.
        void Add(const char* kind, const b2Color& color, std::vector<b2Vec2> points)
        {
            m_Calls.push_back({ kind, color, std::move(points) });
        }
        void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& c) override { Add("polygon", c, std::vector<b2Vec2>(v, v + n)); }
        void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) override { Add("solid_polygon", c, std::vector<b2Vec2>(v, v + n)); }
        void DrawCircle(const b2Vec2& p, float, const b2Color& c) override { Add("circle", c, { p }); }
        void DrawSolidCircle(const b2Vec2& p, float, const b2Vec2&, const b2Color& c) override { Add("solid_circle", c, { p }); }
        void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& c) override { Add("segment", c, { a, b }); }
        // A transform comes without a colour, so black is stored, and only its origin is kept.
        void DrawTransform(const b2Transform& xf) override { Add("transform", b2Color(0, 0, 0), { xf.p }); }
        void DrawArrow(const b2Vec2& p, const b2Vec2& d, const b2Color& c) override { Add("arrow", c, { p, d }); }
        void DrawPoint(const b2Vec2& p, float, const b2Color& c) override { Add("point", c, { p }); }

        std::vector<Call> m_Calls;
    };
}

#endif
