// Stepping 500 circles on a 256 x 256 tile layer held as one grid shape,
// beside the same layer as one box fixture per cell.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <box2d/box2d.h>
#include <box2d/b2_grid_shape.h>

#include <physics/physics.h>

#include "physics/physics_2d.h"

namespace
{
    // The grid is centred on the origin with cells of 1 x 1, so it spans -128 to 128. The box
    // variant writes that -128 out as a literal, which has to follow if SIDE changes.
    const uint32_t SIDE = 256;
    const int CIRCLES = 500;

    // Ground: the bottom row and a scatter of ledges; everything else empty.
    bool Solid(uint32_t row, uint32_t column)
    {
        // Ledges lie on every 16th row, 8 cells wide with gaps of 16. In row 16, columns 0 to 7
        // are solid, 8 to 23 empty and 24 to 31 solid again.
        return row == 0 || (row % 16 == 0 && (column / 8) % 3 == 0);
    }

    // Fixtures refer to their shape instead of copying it, so the caller's vector owns the circles
    // and must outlive the world. Holding them by pointer keeps their addresses fixed while the
    // vector grows.
    void AddCircles(b2World& world, std::vector<std::unique_ptr<b2CircleShape>>& shapes)
    {
        for (int i = 0; i < CIRCLES; ++i)
        {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            // Ten rows of 50. Circle 137 is column 37 of row 2, at x = -120 + 177.6 = 57.6 and y =
            // -100 + 40 = -60.
            def.position.Set(-120.0f + (i % 50) * 4.8f, -100.0f + (i / 50) * 20.0f);
            b2Body* body = world.CreateBody(&def);
            shapes.emplace_back(new b2CircleShape());
            shapes.back()->m_radius = 0.4f;
            b2FixtureDef fixture;
            fixture.shape = shapes.back().get();
            fixture.density = 1.0f;
            body->CreateFixture(&fixture);
        }
    }

    // The first 30 steps run outside the timed loop. The timed steps carry on from there in the
    // same world, so the scene keeps evolving between iterations.
    void Settle(benchmark::State& state, b2World& world)
    {
        for (int i = 0; i < 30; ++i)
            world.Step(1.0f / 60.0f, 8, 3);
        for (auto _ : state)
            world.Step(1.0f / 60.0f, 8, 3);
        state.counters["contacts"] = world.GetContactCount();
    }
}

static void BM_StepCirclesOnGrid(benchmark::State& state)
{
    wyPhysics::Context2D context;
    static const float square[] = { -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f };
    // One hull, starting at vertex 0 with 4 vertices: the unit square that fills a whole cell.
    wyPhysics::HullDesc hull = { 0, 4 };
    wyPhysics::HHullSet2D set = wyPhysics::NewHullSet2D(&context, square, 4, &hull, 1);
    b2GridShape* grid = (b2GridShape*)(b2Shape*)wyPhysics::NewGridShape2D(&context, set, wyPhysics::Point3(0.0f), 1, 1, SIDE, SIDE);
    std::vector<std::unique_ptr<b2CircleShape>> shapes;
    {
        // The inner scope destroys the world before the grid its fixture refers to is deleted.
        b2World world(b2Vec2(0.0f, -10.0f));
        b2BodyDef def;
        b2Body* ground = world.CreateBody(&def);
        b2FixtureDef fixture;
        fixture.shape = grid;
        ground->CreateFixture(&fixture);
        // Cells start empty and are filled through the body, so the fixture has to exist by now.
        for (uint32_t r = 0; r < SIDE; ++r)
            for (uint32_t c = 0; c < SIDE; ++c)
                if (Solid(r, c))
                    wyPhysics::SetGridShapeHull((wyPhysics::HCollisionObject)ground, 0, r, c, 0, wyPhysics::HullFlags());
        AddCircles(world, shapes);
        Settle(state, world);
    }
    // The grid points to the hull set without owning it, so the grid goes first.
    delete grid;
    wyPhysics::DeleteHullSet2D(set);
}
BENCHMARK(BM_StepCirclesOnGrid)->Unit(benchmark::kMillisecond);

static void BM_StepCirclesOnBoxPerCell(benchmark::State& state)
{
    // Both vectors are declared before the world, so they are destroyed after it and no fixture
    // outlives its shape.
    std::vector<std::unique_ptr<b2PolygonShape>> boxes;
    std::vector<std::unique_ptr<b2CircleShape>> shapes;
    b2World world(b2Vec2(0.0f, -10.0f));
    b2BodyDef def;
    b2Body* ground = world.CreateBody(&def);
    for (uint32_t r = 0; r < SIDE; ++r)
        for (uint32_t c = 0; c < SIDE; ++c)
            if (Solid(r, c))
            {
                boxes.emplace_back(new b2PolygonShape());
                // Centre of the cell in the same frame as the grid: row 0, column 0 lands at
                // (-127.5, -127.5).
                boxes.back()->SetAsBox(0.5f, 0.5f, b2Vec2(-128.0f + c + 0.5f, -128.0f + r + 0.5f), 0.0f);
                b2FixtureDef fixture;
                fixture.shape = boxes.back().get();
                ground->CreateFixture(&fixture);
            }
    AddCircles(world, shapes);
    Settle(state, world);
    world.DestroyBody(ground);
}
BENCHMARK(BM_StepCirclesOnBoxPerCell)->Unit(benchmark::kMillisecond);
