// The world's debug drawing: body colours, grids cell by cell, contact arrows.
#include <gtest/gtest.h>

#include "physics_test_util.h"

using namespace physics_test;

namespace
{
    void ExpectColor(const b2Color& expected, const b2Color& actual, const std::string& name)
    {
        EXPECT_NEAR(expected.r, actual.r, 1e-6f) << name;
        EXPECT_NEAR(expected.g, actual.g, 1e-6f) << name;
        EXPECT_NEAR(expected.b, actual.b, 1e-6f) << name;
    }
}

// Disabled first, then static, then sleeping (whatever the kind), kinematic, dynamic.
TEST(DebugDraw, BodyColours)
{
    struct Case { const char* m_Name; b2BodyType m_Type; bool m_Enabled; bool m_Awake; b2Color m_Color; };
    const Case cases[] = {
        { "disabled dynamic", b2_dynamicBody, false, true, b2Color(0.5f, 0.5f, 0.3f) },
        { "disabled static", b2_staticBody, false, true, b2Color(0.5f, 0.5f, 0.3f) },
        { "static", b2_staticBody, true, true, b2Color(0.5f, 0.9f, 0.5f) },
        { "sleeping dynamic", b2_dynamicBody, true, false, b2Color(0.6f, 0.6f, 0.6f) },
        { "sleeping kinematic", b2_kinematicBody, true, false, b2Color(0.6f, 0.6f, 0.6f) },
        { "kinematic", b2_kinematicBody, true, true, b2Color(0.5f, 0.5f, 0.9f) },
        { "dynamic", b2_dynamicBody, true, true, b2Color(0.9f, 0.7f, 0.7f) },
    };
    for (const Case& c : cases)
    {
        b2World world(b2Vec2(0.0f, 0.0f));
        Body body = AddCircle(world, c.m_Type, b2Vec2(0.0f, 0.0f), 0.5f);
        body.m_Body->SetEnabled(c.m_Enabled);
        body.m_Body->SetAwake(c.m_Awake);
        RecordingDraw draw;
        draw.SetFlags(b2Draw::e_shapeBit);
        world.SetDebugDraw(&draw);
        world.DebugDraw();
        ASSERT_EQ(1u, draw.m_Calls.size()) << c.m_Name;
        EXPECT_EQ("solid_circle", draw.m_Calls[0].m_Kind) << c.m_Name;
        ExpectColor(c.m_Color, draw.m_Calls[0].m_Color, c.m_Name);
    }
}

// A grid draws each shown cell's polygon in 0.8 x the colour and its solid
// edges in the colour; a cell of category 0 is skipped, and its neighbours no
// longer share edges with it.
TEST(DebugDraw, GridCells)
{
    GridWorld grid(1, 3);
    grid.SetRow(0, 0, 3);
    wyPhysics::SetCollisionObjectFilter(grid.Object(), 0, 1, 0, 0xffff);
    RecordingDraw draw;
    draw.SetFlags(b2Draw::e_shapeBit);
    grid.m_World.SetDebugDraw(&draw);
    grid.m_World.DebugDraw();

    int polygons = 0, segments = 0;
    for (const RecordingDraw::Call& call : draw.m_Calls)
    {
        for (const b2Vec2& p : call.m_Points)
            EXPECT_FALSE(p.x > -0.49f && p.x < 0.49f) << call.m_Kind << " inside the category-0 cell";
        if (call.m_Kind == "solid_polygon")
        {
            ++polygons;
            EXPECT_EQ(4u, call.m_Points.size());
            ExpectColor(b2Color(0.4f, 0.72f, 0.4f), call.m_Color, "cell polygon");
        }
        else if (call.m_Kind == "segment")
        {
            ++segments;
            ExpectColor(b2Color(0.5f, 0.9f, 0.5f), call.m_Color, "cell edge");
        }
        else
            ADD_FAILURE() << "unexpected " << call.m_Kind;
    }
    EXPECT_EQ(2, polygons);
    EXPECT_EQ(8, segments);

    // With all three cells shown, the shared sides are not drawn.
    wyPhysics::SetCollisionObjectFilter(grid.Object(), 0, 1, 1, 0xffff);
    draw.m_Calls.clear();
    grid.m_World.DebugDraw();
    segments = 0;
    for (const RecordingDraw::Call& call : draw.m_Calls)
        segments += call.m_Kind == "segment";
    EXPECT_EQ(8, segments);
}

// An arrow along the normal at each point of each touching contact.
TEST(DebugDraw, ContactArrows)
{
    b2World world(b2Vec2(0.0f, 0.0f));
    Body ground = AddBox(world, b2_staticBody, b2Vec2(0.0f, -1.0f), 5.0f, 1.0f);
    Body box = AddBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.45f), 0.5f, 0.5f);
    Body far = AddCircle(world, b2_dynamicBody, b2Vec2(0.0f, 5.0f), 0.5f);
    world.Step(1.0f / 60.0f, 8, 3);
    RecordingDraw draw;
    draw.SetFlags(b2Draw::e_pairBit);
    world.SetDebugDraw(&draw);
    world.DebugDraw();
    ASSERT_EQ(2u, draw.m_Calls.size());
    for (const RecordingDraw::Call& call : draw.m_Calls)
    {
        EXPECT_EQ("arrow", call.m_Kind);
        ExpectColor(b2Color(0.3f, 0.9f, 0.9f), call.m_Color, "arrow");
        EXPECT_NEAR(0.0f, call.m_Points[1].x, 1e-5f);
        EXPECT_NEAR(1.0f, call.m_Points[1].y, 1e-5f);
        EXPECT_NEAR(0.5f, fabsf(call.m_Points[0].x), 1e-3f);
    }
}
