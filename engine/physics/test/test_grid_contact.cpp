// Grid contacts: cells with same-category neighbours collide through their
// solid edges only, so bodies slide across joins; other cells, and sensors,
// collide with the whole cell polygon.
#include <gtest/gtest.h>

#include <algorithm>

#include "physics_test_util.h"

using namespace physics_test;

namespace
{
    struct ContactInfo
    {
        int32 m_Cell;
        int32 m_Points;
        b2Vec2 m_Normal;
        float m_Depth;
    };

    // The grid's contacts after one step, with world normals (grid to body).
    std::vector<ContactInfo> GridContacts(GridWorld& grid)
    {
        std::vector<ContactInfo> out;
        for (b2Contact* c = grid.m_World.GetContactList(); c; c = c->GetNext())
        {
            EXPECT_EQ(grid.m_Fixture, c->GetFixtureA()) << "the grid is always fixture A";
            EXPECT_EQ(0, c->GetChildIndexB());
            b2WorldManifold world;
            c->GetWorldManifold(&world);
            const b2Manifold* m = c->GetManifold();
            out.push_back({ c->GetChildIndexA(), m->pointCount, world.normal, m->pointCount ? m->points[0].distance : 0.0f });
        }
        std::sort(out.begin(), out.end(), [](const ContactInfo& a, const ContactInfo& b) { return a.m_Cell < b.m_Cell; });
        return out;
    }
}

// A circle just right of the join of two squares of one category: the left
// cell's top edge hands it over (ghost vertex), the right cell's top edge
// pushes straight up; the shared sides take no part.
TEST(GridContact, CircleAcrossAJoinMeetsTopEdges)
{
    GridWorld grid(1, 2, 1, 1.0f, b2Vec2(0.0f, 0.0f));
    grid.SetRow(0, 0, 2);
    Body ball = AddCircle(grid.m_World, b2_dynamicBody, b2Vec2(0.1f, 0.9f), 0.5f);
    grid.m_World.Step(1.0f / 60.0f, 8, 3);
    std::vector<ContactInfo> contacts = GridContacts(grid);
    ASSERT_EQ(2u, contacts.size());
    EXPECT_EQ(0, contacts[0].m_Points);
    ASSERT_EQ(1, contacts[1].m_Points);
    EXPECT_NEAR(0.0f, contacts[1].m_Normal.x, 1e-5f);
    EXPECT_NEAR(1.0f, contacts[1].m_Normal.y, 1e-5f);
    EXPECT_NEAR(0.1f, contacts[1].m_Depth, 1e-4f);
}

// In different categories the cells keep every edge and collide as polygons:
// the left cell's corner pushes the circle sideways.
TEST(GridContact, OtherCategoriesCollideAsWholeCells)
{
    GridWorld grid(1, 2, 1, 1.0f, b2Vec2(0.0f, 0.0f));
    grid.SetRow(0, 0, 2);
    wyPhysics::SetCollisionObjectFilter(grid.Object(), 0, 1, 2, 0xffff);
    Body ball = AddCircle(grid.m_World, b2_dynamicBody, b2Vec2(0.1f, 0.9f), 0.5f);
    grid.m_World.Step(1.0f / 60.0f, 8, 3);
    std::vector<ContactInfo> contacts = GridContacts(grid);
    ASSERT_EQ(2u, contacts.size());
    ASSERT_EQ(1, contacts[0].m_Points);
    EXPECT_GT(contacts[0].m_Normal.x, 0.2f);
    ASSERT_EQ(1, contacts[1].m_Points);
    EXPECT_NEAR(1.0f, contacts[1].m_Normal.y, 1e-5f);
}

TEST(GridContact, BoxAcrossAJoinGetsTwoTopPoints)
{
    GridWorld grid(1, 2, 1, 1.0f, b2Vec2(0.0f, 0.0f));
    grid.SetRow(0, 0, 2);
    Body box = AddBox(grid.m_World, b2_dynamicBody, b2Vec2(0.2f, 0.7f), 0.25f, 0.25f);
    grid.m_World.Step(1.0f / 60.0f, 8, 3);
    std::vector<ContactInfo> contacts = GridContacts(grid);
    ASSERT_EQ(2u, contacts.size());
    for (const ContactInfo& c : contacts)
    {
        if (c.m_Points == 0)
            continue;
        EXPECT_EQ(2, c.m_Points) << "cell " << c.m_Cell;
        EXPECT_NEAR(1.0f, c.m_Normal.y, 1e-4f) << "cell " << c.m_Cell;
        EXPECT_NEAR(0.05f, c.m_Depth, 1e-3f) << "cell " << c.m_Cell;
    }
    EXPECT_EQ(2, contacts[1].m_Points);
}

// Inside a 3 x 3 block the middle cell shares all its edges: solid bodies meet
// nothing there (only the block's outer surface), a sensor meets the polygon.
TEST(GridContact, SurroundedCellAndSensors)
{
    struct Case { const char* m_Name; b2BodyType m_Type; bool m_Sensor; bool m_Touching; };
    const Case cases[] = {
        { "solid circle", b2_dynamicBody, false, false },
        { "sensor circle", b2_dynamicBody, true, true },
        { "kinematic sensor (trigger)", b2_kinematicBody, true, true },
    };
    for (const Case& c : cases)
    {
        GridWorld grid(3, 3, 1, 1.0f, b2Vec2(0.0f, 0.0f));
        for (uint32_t r = 0; r < 3; ++r)
            grid.SetRow(r, 0, 3);
        Body ball = AddCircle(grid.m_World, c.m_Type, b2Vec2(0.0f, 0.0f), 0.2f, c.m_Sensor);
        grid.m_World.Step(1.0f / 60.0f, 8, 3);
        std::vector<ContactInfo> contacts = GridContacts(grid);
        ASSERT_EQ(1u, contacts.size()) << c.m_Name;
        EXPECT_EQ(4, contacts[0].m_Cell) << c.m_Name;
        EXPECT_EQ(0, contacts[0].m_Points) << c.m_Name << ": sensors keep no points";
        EXPECT_EQ(c.m_Touching ? 1 : 0, TouchingContacts(grid.m_World)) << c.m_Name;
    }
}

// A contact whose cell empties has no points, and ends at the next step.
TEST(GridContact, EmptiedCellHasNoPoints)
{
    GridWorld grid(1, 1, 1, 1.0f, b2Vec2(0.0f, 0.0f));
    grid.Set(0, 0);
    Body ball = AddCircle(grid.m_World, b2_dynamicBody, b2Vec2(0.0f, 0.9f), 0.5f);
    grid.m_World.Step(1.0f / 60.0f, 8, 3);
    b2Contact* contact = grid.m_World.GetContactList();
    ASSERT_NE(nullptr, contact);
    EXPECT_TRUE(contact->IsTouching());

    grid.Set(0, 0, 2);
    b2Manifold manifold;
    manifold.pointCount = 7;
    contact->Evaluate(&manifold, grid.m_Body->GetTransform(), ball.m_Body->GetTransform());
    EXPECT_EQ(0, manifold.pointCount);
    grid.m_World.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(0, grid.m_World.GetContactCount());
}

// Grids meet circles and polygons only.
TEST(GridContact, NoContactWithEdges)
{
    GridWorld grid(1, 1, 1, 1.0f, b2Vec2(0.0f, 0.0f));
    grid.Set(0, 0);
    Body body;
    b2EdgeShape* edge = new b2EdgeShape();
    edge->SetTwoSided(b2Vec2(-1.0f, 0.0f), b2Vec2(1.0f, 0.0f));
    body.m_Shape.reset(edge);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    body.m_Body = grid.m_World.CreateBody(&def);
    b2FixtureDef fixture;
    fixture.shape = edge;
    fixture.density = 1.0f;
    body.m_Body->CreateFixture(&fixture);
    grid.m_World.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(0, grid.m_World.GetContactCount());
}

namespace
{
    struct Slide
    {
        float m_MinSpeed;
        float m_MaxRise;
        float m_EndX;
    };

    // A small box launched along the top of a 10-tile row, with gravity and no friction.
    Slide RunSlide(b2World& world)
    {
        Body box = AddBox(world, b2_dynamicBody, b2Vec2(-4.5f, 0.75f), 0.25f, 0.25f);
        box.m_Body->SetFixedRotation(true);
        for (int i = 0; i < 30; ++i) // settle
            world.Step(1.0f / 60.0f, 8, 3);
        box.m_Body->SetLinearVelocity(b2Vec2(5.0f, 0.0f));
        Slide slide = { 1e9f, 0.0f, 0.0f };
        for (int i = 0; i < 90; ++i)
        {
            world.Step(1.0f / 60.0f, 8, 3);
            slide.m_MinSpeed = std::min(slide.m_MinSpeed, box.m_Body->GetLinearVelocity().x);
            slide.m_MaxRise = std::max(slide.m_MaxRise, box.m_Body->GetLinearVelocity().y);
        }
        slide.m_EndX = box.m_Body->GetPosition().x;
        return slide;
    }
}

TEST(GridContact, BoxSlidesOverTenTilesKeepingItsSpeed)
{
    GridWorld grid(1, 10);
    grid.SetRow(0, 0, 10);
    Slide on_grid = RunSlide(grid.m_World);

    // The control: ten separate boxes, whose corners may catch the slider.
    b2World world(b2Vec2(0.0f, -10.0f));
    std::vector<Body> tiles;
    for (int i = 0; i < 10; ++i)
        tiles.push_back(AddBox(world, b2_staticBody, b2Vec2(-4.5f + i, 0.0f), 0.5f, 0.5f));
    Slide on_boxes = RunSlide(world);
    RecordProperty("separate_boxes_min_speed", std::to_string(on_boxes.m_MinSpeed));

    EXPECT_GT(on_grid.m_MinSpeed, 4.99f);
    EXPECT_LT(on_grid.m_MaxRise, 0.01f);
    EXPECT_NEAR(-4.5f + 5.0f * 1.5f, on_grid.m_EndX, 0.05f);
    EXPECT_GE(on_grid.m_MinSpeed, on_boxes.m_MinSpeed - 1e-4f);
}
