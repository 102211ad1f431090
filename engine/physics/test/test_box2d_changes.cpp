// The engine's changes inside Box2D: settings, live assertions, contacts for
// kinematic bodies, no pairs inside one grid, point depths, fixtures that refer
// to their shape, and child indices in the callbacks.
#include <gtest/gtest.h>

#include <math.h>
#include <set>
#include <type_traits>
#include <utility>

#include "physics_test_util.h"

using namespace physics_test;

static_assert(b2_maxPolygonVertices == 16, "tile hulls need 16-vertex polygons");

// The convenience form kept a pointer to a shape on the stack: it is gone.
template <typename T, typename = void>
struct HasShapeDensityCreateFixture : std::false_type {};
// Chosen only when the call inside decltype compiles for T. If there is no such overload,
// substitution fails quietly and the false primary template is used; nothing is ever called.
template <typename T>
struct HasShapeDensityCreateFixture<T, decltype((void)std::declval<T&>().CreateFixture((const b2Shape*)0, 0.0f))>
    : std::true_type {};
static_assert(!HasShapeDensityCreateFixture<b2Body>::value, "CreateFixture(shape, density) must not exist");
static_assert(std::is_same<decltype(b2BodyUserData().pointer), void*>::value, "user data is a plain pointer");

// The 16 points lie on a unit circle, 22.5 degrees apart, with point 12 straight down at (0, -1).
// Standing on a corner the centre is at height 1, and on a flat side at cos(11.25 degrees), about
// 0.98; the tolerance of 0.05 covers both. From 1.5 the fall is half a unit, and 120 steps give it
// two seconds to settle.
TEST(Box2DChanges, SixteenVertexPolygonCollides)
{
    b2Vec2 points[16];
    for (int i = 0; i < 16; ++i)
        points[i].Set(cosf(i * 2.0f * b2_pi / 16), sinf(i * 2.0f * b2_pi / 16));
    b2PolygonShape* polygon = new b2PolygonShape();
    polygon->Set(points, 16);
    // Set builds a convex hull and may drop points, so this shows that all 16 survived before the
    // collision is tried.
    ASSERT_EQ(16, polygon->m_count);

    b2World world(b2Vec2(0.0f, -10.0f));
    Body ground = AddBox(world, b2_staticBody, b2Vec2(0.0f, -1.0f), 10.0f, 1.0f);
    Body body;
    body.m_Shape.reset(polygon);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(0.0f, 1.5f);
    body.m_Body = world.CreateBody(&def);
    b2FixtureDef fixture;
    fixture.shape = polygon;
    fixture.density = 1.0f;
    body.m_Body->CreateFixture(&fixture);
    for (int i = 0; i < 120; ++i)
        world.Step(1.0f / 60.0f, 8, 3);
    // Resting on the ground (top at y 0), not fallen through.
    EXPECT_NEAR(1.0f, body.m_Body->GetPosition().y, 0.05f);
    EXPECT_EQ(1, TouchingContacts(world));
}

// Two points are below the minimum of three, so Set must abort. The death check runs the lambda in
// a child process and matches what it prints, so the test program itself carries on.
TEST(Box2DChangesDeathTest, AssertionsStayLiveInReleaseBuilds)
{
    auto two_point_polygon = []() {
        b2PolygonShape polygon;
        b2Vec2 points[2] = { b2Vec2(0.0f, 0.0f), b2Vec2(1.0f, 0.0f) };
        polygon.Set(points, 2);
    };
    EXPECT_DEATH(two_point_polygon(),
        "Assertion `3 <= count && count <= b2_maxPolygonVertices' failed");
}

TEST(Box2DChanges, TrySetRefusesDegeneratePolygons)
{
    struct Case { const char* m_Name; std::vector<b2Vec2> m_Points; bool m_Accepted; };
    // Each refusal has its own reason: too few points, no area, points closer than Box2D's weld
    // distance (0.001 against 0.0025) that merge into one, and a NaN coordinate. TrySet reports
    // these by returning false where Set would assert.
    const Case cases[] = {
        { "triangle", { { 0, 0 }, { 1, 0 }, { 0, 1 } }, true },
        { "two points", { { 0, 0 }, { 1, 0 } }, false },
        { "collinear", { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "welded together", { { 0, 0 }, { 0.001f, 0 }, { 0, 0.001f } }, false },
        { "not finite", { { 0, 0 }, { NAN, 0 }, { 0, 1 } }, false },
    };
    for (const Case& c : cases)
    {
        b2PolygonShape polygon;
        EXPECT_EQ(c.m_Accepted, polygon.TrySet(c.m_Points.data(), (int32)c.m_Points.size())) << c.m_Name;
    }
}

// Kinematic bodies meet static and kinematic ones (triggers); static pairs never
// form; a sleeping kinematic body's contacts keep updating.
TEST(Box2DChanges, KinematicContacts)
{
    // m_A is the type of the box at the origin and m_B that of the circle moved onto it. Contacts
    // and touching are counted apart, so a pair that exists but never gets updated would show.
    struct Case { const char* m_Name; b2BodyType m_A; b2BodyType m_B; bool m_SensorB; bool m_SleepB; bool m_Touching; int m_Contacts; };
    const Case cases[] = {
        { "kinematic sensor over static", b2_staticBody, b2_kinematicBody, true, false, true, 1 },
        { "sleeping kinematic sensor over static", b2_staticBody, b2_kinematicBody, true, true, true, 1 },
        { "kinematic over kinematic", b2_kinematicBody, b2_kinematicBody, false, false, true, 1 },
        { "static over static", b2_staticBody, b2_staticBody, false, false, false, 0 },
    };
    for (const Case& c : cases)
    {
        b2World world(b2Vec2(0.0f, -10.0f));
        Body a = AddBox(world, c.m_A, b2Vec2(0.0f, 0.0f), 1.0f, 1.0f);
        // Starts 3.5 units clear of the box, so the first step makes no contact and the later one
        // can only come from the move.
        Body b = AddCircle(world, c.m_B, b2Vec2(5.0f, 0.5f), 0.5f, c.m_SensorB);
        world.Step(1.0f / 60.0f, 8, 3);
        // Put to sleep before the move, so the contact has to form and update while the body
        // sleeps.
        if (c.m_SleepB)
            b.m_Body->SetAwake(false);
        b.m_Body->SetTransform(b2Vec2(0.0f, 0.5f), 0.0f);
        // Two steps leave time for the pair to be found and then for its contact to be updated.
        world.Step(1.0f / 60.0f, 8, 3);
        world.Step(1.0f / 60.0f, 8, 3);
        EXPECT_EQ(c.m_Contacts, world.GetContactCount()) << c.m_Name;
        EXPECT_EQ(c.m_Touching ? 1 : 0, TouchingContacts(world)) << c.m_Name;
    }
}

namespace
{
    // UpdatePairs is a template that only needs an AddPair member, so no base class is required.
    // The pointers are the user data given to CreateProxy, here the fixture proxies.
    struct PairCounter
    {
        void AddPair(void* a, void* b) { m_Pairs.push_back({ (b2FixtureProxy*)a, (b2FixtureProxy*)b }); }
        std::vector<std::pair<b2FixtureProxy*, b2FixtureProxy*>> m_Pairs;
    };
}

// The broad phase never offers two cells of one grid as a pair, even when
// their boxes overlap; a cell and another fixture still pair.
TEST(Box2DChanges, CellsOfOneGridNeverPair)
{
    GridWorld grid(1, 3);
    grid.SetRow(0, 0, 3);
    b2World& world = grid.m_World;
    Body ball = AddCircle(world, b2_dynamicBody, b2Vec2(-1.5f, 0.9f), 0.5f);

    // A separate broad phase, apart from the one in the world, so that the boxes and the raw pairs
    // can be controlled directly.
    b2BroadPhase broadphase;
    // Sized once and never grown, because the broad phase keeps pointers to its elements.
    std::vector<b2FixtureProxy> proxies(4);
    for (int32 i = 0; i < 3; ++i)
    {
        proxies[i].fixture = grid.m_Fixture;
        proxies[i].childIndex = i;
        grid.Grid()->ComputeAABB(&proxies[i].aabb, grid.m_Body->GetTransform(), i);
        // Cell 0 then reaches from x -1.6 to -0.4 and cell 1 from -0.6 to 0.6, so neighbours
        // overlap by 0.2 and would pair if they belonged to different fixtures.
        proxies[i].aabb.lowerBound -= b2Vec2(0.1f, 0.1f); // overlapping each other
        proxies[i].aabb.upperBound += b2Vec2(0.1f, 0.1f);
    }
    proxies[3].fixture = ball.m_Body->GetFixtureList();
    proxies[3].childIndex = 0;
    // The ball's box spans x -2 to -1 and y 0.4 to 1.4. It meets cell 0 and stays clear of cell 1,
    // so exactly one pair is expected.
    ball.m_Shape->ComputeAABB(&proxies[3].aabb, ball.m_Body->GetTransform(), 0);
    for (b2FixtureProxy& p : proxies)
        p.proxyId = broadphase.CreateProxy(p.aabb, &p);

    PairCounter counter;
    broadphase.UpdatePairs(&counter);
    ASSERT_EQ(1u, counter.m_Pairs.size());
    // A set, because the order of the two proxies within a pair does not matter here.
    std::set<b2FixtureProxy*> pair = { counter.m_Pairs[0].first, counter.m_Pairs[0].second };
    EXPECT_EQ(1u, pair.count(&proxies[0]));
    EXPECT_EQ(1u, pair.count(&proxies[3]));
}

// Every manifold point carries its depth. Cross-check: Box2D's own world
// manifold separation includes the radii, so depth = -separation, less 0.01
// (the skin) for each polygon or edge in the pair.
TEST(Box2DChanges, ManifoldPointDepths)
{
    b2CircleShape circle1;
    circle1.m_radius = 1.0f;
    b2CircleShape circle05;
    circle05.m_radius = 0.5f;
    b2PolygonShape box1;
    box1.SetAsBox(1.0f, 1.0f);
    b2PolygonShape box05;
    box05.SetAsBox(0.5f, 0.5f);
    b2EdgeShape edge;
    edge.SetTwoSided(b2Vec2(-2.0f, 0.0f), b2Vec2(2.0f, 0.0f));

    enum Kind { CIRCLES, POLYGON_CIRCLE, EDGE_CIRCLE, POLYGONS, EDGE_POLYGON };
    struct Case { const char* m_Name; Kind m_Kind; const b2Shape* m_A; const b2Shape* m_B; b2Vec2 m_PositionB; int m_Points; float m_Depth; int m_Skins; };
    // The depths come from plain geometry without the skin. On the box face the circle's centre is
    // 0.3 above the surface, so 0.5 - 0.3 = 0.2. At the corner the centre is sqrt(0.2^2 + 0.2^2) =
    // sqrt(0.08) away. With the centre 0.2 inside, the radius adds to it: 0.5 + 0.2 = 0.7.
    const Case cases[] = {
        { "circles 1.5 apart", CIRCLES, &circle1, &circle1, b2Vec2(1.5f, 0.0f), 1, 0.5f, 0 },
        { "circle on a box face", POLYGON_CIRCLE, &box1, &circle05, b2Vec2(0.0f, 1.3f), 1, 0.2f, 1 },
        { "circle at a box corner", POLYGON_CIRCLE, &box1, &circle05, b2Vec2(1.2f, 1.2f), 1, 0.5f - sqrtf(0.08f), 1 },
        { "circle centre inside a box", POLYGON_CIRCLE, &box1, &circle05, b2Vec2(0.0f, 0.8f), 1, 0.7f, 1 },
        { "circle on an edge", EDGE_CIRCLE, &edge, &circle05, b2Vec2(0.0f, 0.3f), 1, 0.2f, 1 },
        { "circle at an edge end", EDGE_CIRCLE, &edge, &circle05, b2Vec2(2.3f, 0.0f), 1, 0.2f, 1 },
        { "box on a box", POLYGONS, &box1, &box05, b2Vec2(0.0f, 1.4f), 2, 0.1f, 2 },
        { "box on an edge", EDGE_POLYGON, &edge, &box05, b2Vec2(0.0f, 0.4f), 2, 0.1f, 2 },
        { "separate circles", CIRCLES, &circle1, &circle1, b2Vec2(2.5f, 0.0f), 0, 0.0f, 0 },
    };
    for (const Case& c : cases)
    {
        b2Transform xfA;
        xfA.SetIdentity();
        b2Transform xfB(c.m_PositionB, b2Rot(0.0f));
        b2Manifold manifold;
        manifold.pointCount = 0;
        // The casts are unchecked, so a case's kind has to agree with the real types of its two
        // shapes.
        switch (c.m_Kind)
        {
        case CIRCLES: b2CollideCircles(&manifold, (const b2CircleShape*)c.m_A, xfA, (const b2CircleShape*)c.m_B, xfB); break;
        case POLYGON_CIRCLE: b2CollidePolygonAndCircle(&manifold, (const b2PolygonShape*)c.m_A, xfA, (const b2CircleShape*)c.m_B, xfB); break;
        case EDGE_CIRCLE: b2CollideEdgeAndCircle(&manifold, (const b2EdgeShape*)c.m_A, xfA, (const b2CircleShape*)c.m_B, xfB); break;
        case POLYGONS: b2CollidePolygons(&manifold, (const b2PolygonShape*)c.m_A, xfA, (const b2PolygonShape*)c.m_B, xfB); break;
        case EDGE_POLYGON: b2CollideEdgeAndPolygon(&manifold, (const b2EdgeShape*)c.m_A, xfA, (const b2PolygonShape*)c.m_B, xfB); break;
        }
        ASSERT_EQ(c.m_Points, manifold.pointCount) << c.m_Name;
        b2WorldManifold world;
        world.Initialize(&manifold, xfA, c.m_A->m_radius, xfB, c.m_B->m_radius);
        for (int i = 0; i < manifold.pointCount; ++i)
        {
            EXPECT_NEAR(c.m_Depth, manifold.points[i].distance, 1e-5f) << c.m_Name << " point " << i;
            // For the box on a box the world separation is -0.12, since both skins count; taking
            // off 2 * 0.01 gives the depth of 0.1.
            EXPECT_NEAR(-world.separations[i] - 0.01f * c.m_Skins, manifold.points[i].distance, 1e-5f)
                << c.m_Name << " point " << i;
        }
    }
}

// The fixture holds the caller's shape, not a copy: a change shows at once.
TEST(Box2DChanges, FixtureSeesItsShapeChange)
{
    // Without gravity the ball stays at height 0.9, so nothing but the radius can bring it to the
    // ground: its lowest point is at 0.4 with radius 0.5 and at -0.1 with radius 1.
    b2World world(b2Vec2(0.0f, 0.0f));
    Body ground = AddBox(world, b2_staticBody, b2Vec2(0.0f, -1.0f), 10.0f, 1.0f);
    Body ball = AddCircle(world, b2_dynamicBody, b2Vec2(0.0f, 0.9f), 0.5f);
    EXPECT_EQ(ball.m_Shape.get(), ball.m_Body->GetFixtureList()->GetShape());
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(0, TouchingContacts(world));

    ball.m_Shape->m_radius = 1.0f;
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(1, TouchingContacts(world));
}

namespace
{
    struct RayRecorder : b2RayCastCallback
    {
        float ReportFixture(b2Fixture* fixture, int32 child, const b2Vec2&, const b2Vec2&, float fraction) override
        {
            m_Hits.push_back({ fixture, child });
            // Cuts the ray at this hit, so later reports can only be nearer ones. More than one
            // may be recorded, depending on the order in which fixtures are visited.
            return fraction;
        }
        std::vector<std::pair<b2Fixture*, int32>> m_Hits;
    };

    // Stores both sides of each question as separate entries, so a test need not know which side
    // the grid is on, then leaves the decision to Box2D's default filter.
    struct FilterRecorder : b2ContactFilter
    {
        bool ShouldCollide(b2Fixture* a, int32 childA, b2Fixture* b, int32 childB) override
        {
            m_Calls.push_back({ a, childA });
            m_Calls.push_back({ b, childB });
            return b2ContactFilter::ShouldCollide(a, childA, b, childB);
        }
        std::vector<std::pair<b2Fixture*, int32>> m_Calls;
    };
}

TEST(Box2DChanges, ChildIndicesReachRayAndFilterCallbacks)
{
    GridWorld grid(1, 3);
    grid.SetRow(0, 0, 3);
    FilterRecorder filter;
    grid.m_World.SetContactFilter(&filter);

    RayRecorder ray;
    // Straight down at x 1, the centre of column 2, well away from the other cells.
    grid.m_World.RayCast(&ray, b2Vec2(1.0f, 5.0f), b2Vec2(1.0f, -5.0f));
    ASSERT_FALSE(ray.m_Hits.empty());
    for (auto& hit : ray.m_Hits)
    {
        EXPECT_EQ(grid.m_Fixture, hit.first);
        EXPECT_EQ(2, hit.second); // the right-hand cell
    }

    // The ball's lowest point is at 0.4 and the cells' top at 0.5, so it dips into the middle
    // cell. Its box may reach the neighbours too, so the loop looks for one matching call among
    // several.
    Body ball = AddCircle(grid.m_World, b2_dynamicBody, b2Vec2(0.0f, 0.9f), 0.5f);
    grid.m_World.Step(1.0f / 60.0f, 8, 3);
    bool saw_middle_cell = false;
    for (auto& call : filter.m_Calls)
        saw_middle_cell = saw_middle_cell || (call.first == grid.m_Fixture && call.second == 1);
    EXPECT_TRUE(saw_middle_cell);
}

// Per-child filters: one cell's category changes, the others and the group index stay.
TEST(Box2DChanges, PerChildFilters)
{
    GridWorld grid(1, 3);
    grid.SetRow(0, 0, 3);
    // Gives cell 1 a group index that the wyPhysics call does not take as an argument, to show
    // that it survives the change of category and mask.
    b2Filter filter = grid.m_Fixture->GetFilterData(1);
    filter.groupIndex = -3;
    grid.m_Fixture->SetFilterData(filter, 1);

    // The arguments are shape 0, child 1, group 4 and the mask. Cells 0 and 2 must keep category
    // 1, Box2D's default.
    wyPhysics::SetCollisionObjectFilter(grid.Object(), 0, 1, 4, 0x00f0);
    EXPECT_EQ(4, grid.m_Fixture->GetFilterData(1).categoryBits);
    EXPECT_EQ(0x00f0, grid.m_Fixture->GetFilterData(1).maskBits);
    EXPECT_EQ(-3, grid.m_Fixture->GetFilterData(1).groupIndex);
    EXPECT_EQ(1, grid.m_Fixture->GetFilterData(0).categoryBits);
    EXPECT_EQ(1, grid.m_Fixture->GetFilterData(2).categoryBits);

    // A shape without per-child filters has one filter whatever the child.
    Body ball = AddCircle(grid.m_World, b2_dynamicBody, b2Vec2(0.0f, 5.0f), 0.5f);
    wyPhysics::SetCollisionObjectFilter((wyPhysics::HCollisionObject)ball.m_Body, 0, 0, 8, 0x000f);
    EXPECT_EQ(8, ball.m_Body->GetFixtureList()->GetFilterData().categoryBits);
    EXPECT_EQ(0x000f, ball.m_Body->GetFixtureList()->GetFilterData().maskBits);
}
