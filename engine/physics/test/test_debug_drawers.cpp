// The drawers that turn Box2D's and Bullet's debug drawing into the engine's
// line and triangle callbacks, captured into arrays.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "physics/debug_draw.h"
#include "physics/physics_2d.h"
#include "physics_3d_test_util.h"
#include "physics_test_util.h"
#include <wytest/log_capture.h>

using namespace wyPhysics;

namespace
{
    // One callback invocation, with its points copied, so that a test can look at them after the
    // drawer has returned.
    struct Drawn
    {
        std::string m_Kind; // "lines" or "triangles"
        std::vector<Point3> m_Points;
        Vector4 m_Color;
    };

    // The user data must point to a std::vector<Drawn>. Calls are appended in the order they come,
    // which the tests rely on when they index the result.
    void CaptureLines(Point3* points, uint32_t count, Vector4 color, void* user_data)
    {
        ((std::vector<Drawn>*)user_data)->push_back({ "lines", std::vector<Point3>(points, points + count), color });
    }

    void CaptureTriangles(Point3* points, uint32_t count, Vector4 color, void* user_data)
    {
        ((std::vector<Drawn>*)user_data)->push_back({ "triangles", std::vector<Point3>(points, points + count), color });
    }

    // Builds callbacks that record into the given vector. Only its address is stored, so the
    // vector must outlive every drawer that uses them.
    DebugCallbacks Capture(std::vector<Drawn>* drawn, bool lines = true, bool triangles = true, float scale = 1.0f)
    {
        DebugCallbacks callbacks;
        // A false flag leaves a null callback, which is how the tests switch off one kind of
        // primitive.
        callbacks.m_DrawLines = lines ? CaptureLines : 0;
        callbacks.m_DrawTriangles = triangles ? CaptureTriangles : 0;
        callbacks.m_UserData = drawn;
        // Differs from the 1.0 alpha a b2Color has by default, so a drawer that passed the
        // colour's own alpha through would fail the checks.
        callbacks.m_Alpha = 0.25f;
        callbacks.m_Scale = scale;
        // Must agree with the scale above: a scale of 0.5 gives 2, so one physics unit is drawn as
        // two engine units.
        callbacks.m_InvScale = 1.0f / scale;
        callbacks.m_DebugScale = 2.0f;
        return callbacks;
    }

    // Compares each component with a small tolerance, alpha being W; the name tells in a failure
    // message which case or primitive was wrong.
    void ExpectRgba(const Vector4& expected, const Vector4& actual, const char* name)
    {
        EXPECT_NEAR(expected.getX(), actual.getX(), 1e-6f) << name;
        EXPECT_NEAR(expected.getY(), actual.getY(), 1e-6f) << name;
        EXPECT_NEAR(expected.getZ(), actual.getZ(), 1e-6f) << name;
        EXPECT_NEAR(expected.getW(), actual.getW(), 1e-6f) << name;
    }
}

// Points per primitive, and which callback draws it.
TEST(DebugDraw2D, PointsPerPrimitive)
{
    // Twenty vertices, about 2 pi / 20 apart, form a full turn. That is more than the drawer
    // passes on: the table expects 32 line points (16 segments of two) and 48 triangle points (16
    // triangles of three), where the polygon of 5 keeps all its edges, 5 x 2 = 10.
    b2Vec2 polygon[20];
    for (int i = 0; i < 20; ++i)
        polygon[i].Set(cosf(i * 0.314159f), sinf(i * 0.314159f));
    const b2Color c(0.1f, 0.2f, 0.3f);
    struct Case
    {
        const char* m_Name;
        // A plain function pointer, so the lambdas in the table can't capture anything; the
        // polygon and the colour therefore come in as arguments.
        void (*m_Draw)(DebugDraw2D& draw, const b2Vec2* polygon, const b2Color& c);
        // Compared by index, so the order matters as well: an arrow must send its shaft as lines
        // before its head as triangles.
        std::vector<std::pair<std::string, size_t>> m_Calls; // kind and point count
    };
    const Case cases[] = {
        { "polygon of 20", [](DebugDraw2D& d, const b2Vec2* p, const b2Color& c) { d.DrawPolygon(p, 20, c); },
          { { "lines", 32 } } },
        { "polygon of 5", [](DebugDraw2D& d, const b2Vec2* p, const b2Color& c) { d.DrawPolygon(p, 5, c); },
          { { "lines", 10 } } },
        { "solid polygon of 20", [](DebugDraw2D& d, const b2Vec2* p, const b2Color& c) { d.DrawSolidPolygon(p, 20, c); },
          { { "triangles", 48 } } },
        { "circle", [](DebugDraw2D& d, const b2Vec2*, const b2Color& c) { d.DrawCircle(b2Vec2(0, 0), 1, c); },
          { { "lines", 32 } } },
        { "solid circle",
          [](DebugDraw2D& d, const b2Vec2*, const b2Color& c) { d.DrawSolidCircle(b2Vec2(0, 0), 1, b2Vec2(1, 0), c); },
          { { "triangles", 48 } } },
        { "segment", [](DebugDraw2D& d, const b2Vec2*, const b2Color& c) { d.DrawSegment(b2Vec2(0, 0), b2Vec2(1, 0), c); },
          { { "lines", 2 } } },
        { "transform", [](DebugDraw2D& d, const b2Vec2*, const b2Color&) { d.DrawTransform(b2Transform(b2Vec2(1, 1), b2Rot(0))); },
          { { "lines", 2 }, { "lines", 2 } } },
        { "arrow", [](DebugDraw2D& d, const b2Vec2*, const b2Color& c) { d.DrawArrow(b2Vec2(0, 0), b2Vec2(0, 1), c); },
          { { "lines", 2 }, { "triangles", 9 } } },
        { "point", [](DebugDraw2D& d, const b2Vec2*, const b2Color& c) { d.DrawPoint(b2Vec2(0, 0), 4, c); },
          { { "lines", 4 } } },
    };
    for (const Case& k : cases)
    {
        // A new vector and drawer for each case, so the counts never include calls from the case
        // before.
        std::vector<Drawn> drawn;
        DebugCallbacks callbacks = Capture(&drawn);
        DebugDraw2D draw(&callbacks);
        k.m_Draw(draw, polygon, c);
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(k.m_Calls.size(), drawn.size()) << k.m_Name;
        for (size_t i = 0; i < drawn.size(); ++i)
        {
            EXPECT_EQ(k.m_Calls[i].first, drawn[i].m_Kind) << k.m_Name;
            EXPECT_EQ(k.m_Calls[i].second, drawn[i].m_Points.size()) << k.m_Name;
            // Holds for the transform too, which is given no colour by its caller. The exact
            // comparison works because 0.25 has an exact float representation.
            EXPECT_EQ(0.25f, drawn[i].m_Color.getW()) << k.m_Name;
        }
        // Without callbacks nothing is drawn and nothing fails.
        DebugCallbacks none;
        // There is no expectation for this drawer: reaching the next case is the check that null
        // callbacks are tolerated.
        DebugDraw2D silent(&none);
        k.m_Draw(silent, polygon, c);
    }
}

// Inverse scale on every point, the colour with the configured alpha, the
// axes of a transform and the arrow's length in physics units.
TEST(DebugDraw2D, ScaleColourAndLengths)
{
    std::vector<Drawn> drawn;
    // With a scale other than 1, a point that missed the conversion shows up: the inverse scale is
    // 2.
    DebugCallbacks callbacks = Capture(&drawn, true, true, 0.5f);
    DebugDraw2D draw(&callbacks);
    draw.DrawCircle(b2Vec2(1.0f, 0.0f), 2.0f, b2Color(0.1f, 0.2f, 0.3f));
    ASSERT_EQ(1u, drawn.size());
    for (const Point3& p : drawn[0].m_Points)
    {
        // The centre moves from (1, 0) to (2, 0) as well, so both position and radius are
        // converted.
        EXPECT_NEAR(4.0f, dist(p, Point3(2.0f, 0.0f, 0.0f)), 1e-4f); // radius 2 physics units at scale 0.5
        EXPECT_EQ(0.0f, p.getZ());
    }
    ExpectRgba(Vector4(0.1f, 0.2f, 0.3f, 0.25f), drawn[0].m_Color, "circle");

    // Recorded calls accumulate, so the vector is emptied to make index 0 the first call of the
    // next primitive.
    drawn.clear();
    draw.DrawTransform(b2Transform(b2Vec2(1.0f, 0.0f), b2Rot(0.0f)));
    ASSERT_EQ(2u, drawn.size());
    ExpectRgba(Vector4(1.0f, 0.0f, 0.0f, 0.25f), drawn[0].m_Color, "x axis");
    ExpectRgba(Vector4(0.0f, 1.0f, 0.0f, 0.25f), drawn[1].m_Color, "y axis");
    EXPECT_NEAR(6.0f, drawn[0].m_Points[1].getX(), 1e-5f); // (1 + debug scale 2) / 0.5
    // The origin has y 0, so the Y axis ends at (0 + 2) / 0.5 = 4.
    EXPECT_NEAR(4.0f, drawn[1].m_Points[1].getY(), 1e-5f);

    drawn.clear();
    draw.DrawArrow(b2Vec2(0.0f, 0.0f), b2Vec2(0.0f, 1.0f), b2Color(0.3f, 0.9f, 0.9f));
    ASSERT_EQ(2u, drawn.size());
    // Direction x debug scale x scale in physics units: 1 x 2 x 0.5 = 1, so 2 engine units.
    EXPECT_NEAR(2.0f, drawn[0].m_Points[1].getY(), 1e-5f);
    // The head: tip, and 0.15 x D to the side of 0.35 x D back from it.
    EXPECT_NEAR(2.0f, drawn[1].m_Points[0].getY(), 1e-5f);
    // With D = 2 the side point lies at 2 - 0.35 x 2 = 1.3 along the arrow and 0.15 x 2 = 0.3 away
    // from it.
    EXPECT_NEAR(1.3f, drawn[1].m_Points[2].getY(), 1e-5f);
    EXPECT_NEAR(-0.3f, drawn[1].m_Points[2].getX(), 1e-5f);
}

// Through a real world: NewWorld2D sets the drawer and StepWorld2D draws
// while SetDrawDebug2D is on; the callbacks are read when drawing, and each
// kind draws with only its own callback set.
TEST(DebugDraw2D, WorldDrawsThroughTheContextCallbacks)
{
    // The first two flags choose which callbacks are set and m_On is the world's drawing switch;
    // the last two tell which kinds must then arrive.
    struct Case
    {
        const char* m_Name;
        bool m_Lines, m_Triangles, m_On;
        bool m_ExpectLines, m_ExpectTriangles;
    };
    const Case cases[] = {
        { "both", true, true, true, true, true },
        { "triangles only", false, true, true, false, true },
        { "lines only", true, false, true, true, false },
        { "none", false, false, true, false, false },
        { "off", true, true, false, false, false },
    };
    for (const Case& c : cases)
    {
        std::vector<Drawn> drawn;
        NewContextParams params;
        Context2D* context = NewContext2D(params);
        NewWorldParams world_params;
        World2D* world = NewWorld2D(context, world_params);
        // Set after the world exists, so a drawer that had copied the callbacks in NewWorld2D
        // would draw nothing here.
        SetDebugCallbacks2D(context, Capture(&drawn, c.m_Lines, c.m_Triangles));
        HCollisionShape ground_shape = NewBoxShape2D(context, Vector3(5.0f, 1.0f, 0.0f));
        HCollisionShape ball_shape = NewCircleShape2D(context, 0.5f);
        CollisionObjectData data;
        data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
        data.m_Mass = 0.0f;
        HCollisionObject ground = NewCollisionObject2D(world, data, &ground_shape, 1);
        // The same data is reused for all three bodies, so the kinematic one keeps the mass of 0
        // set for the ground.
        data.m_Type = COLLISION_OBJECT_TYPE_KINEMATIC;
        // Moved to y 5, clear of the other bodies, so that its circle can be told apart by height
        // among the recorded triangles. It is then put to sleep, which selects the grey colour.
        HCollisionObject kinematic = NewCollisionObject2D(world, data, &ball_shape, 1);
        ((b2Body*)kinematic)->SetTransform(b2Vec2(0.0f, 5.0f), 0.0f);
        ((b2Body*)kinematic)->SetAwake(false);
        // A ball touching the ground, for a contact arrow (lines).
        data.m_Type = COLLISION_OBJECT_TYPE_DYNAMIC;
        data.m_Mass = 1.0f;
        // With radius 0.5 at y 1.45 the ball reaches down to 0.95, which is 0.05 below the
        // ground's top at 1, so the first step already has a contact to draw.
        HCollisionObject ball = NewCollisionObject2D(world, data, &ball_shape, 1);
        ((b2Body*)ball)->SetTransform(b2Vec2(3.0f, 1.45f), 0.0f);
        // Must come before the step, since the drawing happens inside StepWorld2D.
        SetDrawDebug2D(world, c.m_On);
        StepWorldContext step;
        step.m_DT = 1.0f / 60.0f;
        StepWorld2D(world, step);

        bool lines = false, triangles = false;
        // Count the kinematic body's circle by colour. It is picked out by its 48 points and a
        // first point at y 5, which the ball near y 1.45 can't match.
        int grey = 0, blue = 0;
        for (const Drawn& d : drawn)
        {
            lines = lines || d.m_Kind == "lines";
            triangles = triangles || d.m_Kind == "triangles";
            // A sleeping kinematic body's circle draws grey, not blue.
            if (d.m_Kind == "triangles" && d.m_Points.size() == 48 && fabsf(d.m_Points[0].getY() - 5.0f) < 1e-4f)
            {
                grey += d.m_Color.getX() == 0.6f && d.m_Color.getY() == 0.6f && d.m_Color.getZ() == 0.6f;
                blue += d.m_Color.getZ() == 0.9f;
            }
        }
        EXPECT_EQ(c.m_ExpectLines, lines) << c.m_Name;
        EXPECT_EQ(c.m_ExpectTriangles, triangles) << c.m_Name;
        // One step draws the circle once, so the count is exactly 1 when triangles are drawn and 0
        // otherwise.
        EXPECT_EQ(c.m_ExpectTriangles ? 1 : 0, grey) << c.m_Name;
        EXPECT_EQ(0, blue) << c.m_Name;

        // Objects go before the shapes they were made from, and the ball shape is deleted just
        // once although two objects use it. The world and then its context come last.
        DeleteCollisionObject2D(world, ball);
        DeleteCollisionObject2D(world, kinematic);
        DeleteCollisionObject2D(world, ground);
        DeleteCollisionShape2D(ground_shape);
        DeleteCollisionShape2D(ball_shape);
        DeleteWorld2D(context, world);
        DeleteContext2D(context);
    }
}

// A grid cell of category 0 is not drawn through the drawer; its neighbours are.
TEST(DebugDraw2D, GridCellOfCategoryZeroIsSkipped)
{
    physics_test::GridWorld grid(1, 3);
    grid.SetRow(0, 0, 3);
    // Gives cell 1, the middle of the three, category 0 and leaves its mask full.
    SetCollisionObjectFilter(grid.Object(), 0, 1, 0, 0xffff);
    std::vector<Drawn> drawn;
    DebugCallbacks callbacks = Capture(&drawn);
    DebugDraw2D draw(&callbacks);
    // A b2Draw starts with no flags set, and without them the world's DebugDraw would call none of
    // the drawing methods.
    draw.SetFlags(DRAW_DEBUG_FLAGS_2D);
    grid.m_World.SetDebugDraw(&draw);
    grid.m_World.DebugDraw();
    int cells = 0;
    for (const Drawn& d : drawn)
    {
        // The limit of 0.49 leaves out the neighbours' own sides at x = -0.5 and 0.5, which are
        // rightly drawn.
        for (const Point3& p : d.m_Points)
            EXPECT_FALSE(p.getX() > -0.49f && p.getX() < 0.49f) << d.m_Kind << " inside the category-0 cell";
        // Counts calls, not triangles: each shown cell arrives as one call.
        cells += d.m_Kind == "triangles";
    }
    EXPECT_EQ(2, cells);
    // The drawer is declared after the grid and so is destroyed first; clearing the pointer keeps
    // the world from holding a dead drawer.
    grid.m_World.SetDebugDraw(0);
}

// Five segments, alpha fading with the lifetime, the point in engine units; a
// degenerate normal is skipped instead of stopping the program.
TEST(DebugDraw3D, ContactPoint)
{
    std::vector<Drawn> drawn;
    DebugCallbacks callbacks = Capture(&drawn, true, true, 0.5f);
    DebugDraw3D draw(&callbacks);
    // The lifetime of 51 gives the factor 0.8 expected below, as 1 - 51 / 255 = 0.8.
    draw.drawContactPoint(btVector3(1.0f, 2.0f, 3.0f), btVector3(0.0f, 1.0f, 0.0f), 0.5f, 51,
                          btVector3(1.0f, 1.0f, 0.0f));
    ASSERT_EQ(1u, drawn.size());
    ASSERT_EQ(10u, drawn[0].m_Points.size());
    ExpectRgba(Vector4(1.0f, 1.0f, 0.0f, 0.25f * 0.8f), drawn[0].m_Color, "contact point");
    // Even indices are the starts of the five segments, and all of them share the contact point,
    // (1, 2, 3) x 2 = (2, 4, 6).
    for (int i = 0; i < 10; i += 2)
        EXPECT_LT(dist(Point3(2.0f, 4.0f, 6.0f), drawn[0].m_Points[i]), 1e-5f) << i;
    // The point is at y 4 and the last segment ends 0.5 above it: the distance is added as passed,
    // not doubled like the position.
    EXPECT_NEAR(4.5f, drawn[0].m_Points[9].getY(), 1e-5f); // along the normal by the distance

    drawn.clear();
    draw.drawContactPoint(btVector3(1.0f, 2.0f, 3.0f), btVector3(0.0f, 0.0f, 0.0f), 0.5f, 0,
                          btVector3(1.0f, 1.0f, 0.0f));
    EXPECT_TRUE(drawn.empty());

    draw.drawLine(btVector3(1.0f, 0.0f, 0.0f), btVector3(0.0f, 1.0f, 0.0f), btVector3(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(1u, drawn.size());
    // Exact comparison is fine, because doubling 1 involves no rounding.
    EXPECT_EQ(2.0f, drawn[0].m_Points[0].getX());
    EXPECT_EQ(2.0f, drawn[0].m_Points[1].getY());
    ExpectRgba(Vector4(0.0f, 0.0f, 1.0f, 0.25f), drawn[0].m_Color, "line");

    DebugCallbacks none;
    DebugDraw3D silent(&none);
    silent.drawLine(btVector3(1.0f, 0.0f, 0.0f), btVector3(0.0f, 1.0f, 0.0f), btVector3(0.0f, 0.0f, 1.0f));
    silent.drawContactPoint(btVector3(1.0f, 2.0f, 3.0f), btVector3(0.0f, 1.0f, 0.0f), 0.5f, 0, btVector3(1, 1, 0));
}

TEST(DebugDraw3D, TextAndWarningsGoToTheLog)
{
    // Has to exist before the drawer logs anything, or the messages would not be captured.
    wytest::LogCapture log;
    std::vector<Drawn> drawn;
    DebugCallbacks callbacks = Capture(&drawn, true, true, 0.5f);
    DebugDraw3D draw(&callbacks);
    draw.reportErrorWarning("overflow in pair cache");
    draw.draw3dText(btVector3(1.0f, 2.0f, 3.0f), "hello");
    EXPECT_TRUE(log.Contains("WARNING:PHYSICS: overflow in pair cache"));
    // The text position is converted to engine units like any drawn point: (1, 2, 3) x 2.
    EXPECT_TRUE(log.Contains("INFO:PHYSICS: [2.00, 4.00, 6.00]: hello"));
    // A new drawer reports mode 0, so Bullet draws nothing through it until a mode is set.
    EXPECT_EQ(0, draw.getDebugMode());
}

// A 3D world draws its wireframe and contact points while SetDrawDebug3D is on.
TEST(DebugDraw3D, WorldDrawsWhileOn)
{
    physics3d_test::Scene3D scene(0.5f);
    std::vector<Drawn> drawn;
    // Uses the same scale of 0.5 as the scene, so that drawn positions come back in the engine
    // units the bodies were placed in.
    SetDebugCallbacks3D(scene.m_Context, Capture(&drawn, true, true, 0.5f));
    scene.Add(COLLISION_OBJECT_TYPE_STATIC, scene.Box(Vector3(10.0f, 1.0f, 10.0f)), Point3(0.0f, 0.0f, 0.0f));
    // Half a unit high on each side of its centre, the box starts with its underside at y 1,
    // exactly on the ground's top.
    scene.Add(COLLISION_OBJECT_TYPE_DYNAMIC, scene.Box(Vector3(0.5f)), Point3(0.0f, 1.5f, 0.0f));
    scene.Step(10);
    // The callbacks are already set during these ten steps, so an empty list shows that drawing is
    // off until it is asked for.
    EXPECT_TRUE(drawn.empty());
    SetDrawDebug3D(scene.m_World, true);
    EXPECT_EQ(DRAW_DEBUG_MODE_3D, scene.m_World->m_DebugDraw.getDebugMode());
    scene.Step();
    size_t contact_points = 0;
    float max_x = 0.0f;
    for (const Drawn& d : drawn)
    {
        // Although a triangle callback is set too, the 3D world is expected to draw with lines
        // alone.
        EXPECT_EQ("lines", d.m_Kind);
        // A contact point is recognised by its five segments arriving in one call of ten points.
        // The box lies flat, so at least its four corners should give one each.
        contact_points += d.m_Points.size() == 10;
        for (const Point3& p : d.m_Points)
            max_x = fmaxf(max_x, p.getX());
    }
    EXPECT_GE(contact_points, 4u);
    EXPECT_NEAR(10.0f, max_x, 0.2f); // the ground's wireframe, in engine units
    // Drops what the previous step drew, so anything found afterwards was drawn with the switch
    // off.
    drawn.clear();
    SetDrawDebug3D(scene.m_World, false);
    scene.Step();
    EXPECT_TRUE(drawn.empty());
}
