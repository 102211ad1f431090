// 2D context, worlds and collision objects through the wyPhysics interface:
// creation rules, placement and scale, enabling, and one scene stepped at two
// physics scales.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <math.h>
#include <string>
#include <vector>

#include <physics/physics.h>

#include "physics/physics_2d.h"
#include <wytest/log_capture.h>

using namespace wyPhysics;

namespace
{
    // Plays the game object behind a collision object. The world reads m_Transform through
    // GetTransform and writes simulated poses through SetTransform. Its address is the object's
    // user data, so it must be alive whenever an object using it is created, enabled or stepped.
    struct Owner
    {
        wyTransform::Transform m_Transform;
        Point3 m_Position;
        Quat m_Rotation;
        int m_Writes = 0;
    };

    // Tests move or scale an object by changing m_Transform and then making a call that reads it,
    // such as creating or enabling the object.
    void GetTransform(void* user_data, wyTransform::Transform& out) { out = ((Owner*)user_data)->m_Transform; }

    // The simulated pose is stored apart from m_Transform, so stepping doesn't change what
    // GetTransform hands out next.
    void SetTransform(void* user_data, const Point3& position, const Quat& rotation)
    {
        Owner* o = (Owner*)user_data;
        o->m_Position = position;
        o->m_Rotation = rotation;
        ++o->m_Writes;
    }

    // Gives each test a fresh context and one world wired to the Owner callbacks. Shapes and
    // objects passed through Keep are released in TearDown, also when an assertion ends the test
    // early.
    struct World2DTest : public ::testing::Test
    {
        // GoogleTest skips the test body after a fatal failure here, so tests can use m_Context
        // and m_World without checking them.
        void SetUp() override
        {
            NewContextParams params;
            m_Context = NewContext2D(params);
            ASSERT_NE(nullptr, m_Context);
            NewWorldParams world_params;
            world_params.m_GetWorldTransformCallback = GetTransform;
            world_params.m_SetWorldTransformCallback = SetTransform;
            m_World = NewWorld2D(m_Context, world_params);
            ASSERT_NE(nullptr, m_World);
        }
        // Releases users before what they use: objects need their world, and the world needs its
        // context, which therefore goes last.
        void TearDown() override
        {
            for (HCollisionObject o : m_Objects)
                DeleteCollisionObject2D(m_World, o);
            for (HCollisionShape s : m_Shapes)
                DeleteCollisionShape2D(s);
            DeleteWorld2D(m_Context, m_World);
            DeleteContext2D(m_Context);
        }
        // Null is passed through without being recorded, so the call can also wrap a creation that
        // is expected to fail. A kept handle must not be deleted by the test itself, or TearDown
        // would delete it a second time.
        HCollisionShape Keep(HCollisionShape s)
        {
            if (s)
                m_Shapes.push_back(s);
            return s;
        }
        HCollisionObject Keep(HCollisionObject o)
        {
            if (o)
                m_Objects.push_back(o);
            return o;
        }

        Context2D* m_Context = nullptr;
        World2D* m_World = nullptr;
        std::vector<HCollisionShape> m_Shapes;
        std::vector<HCollisionObject> m_Objects;
    };
}

// Runs without the fixture because it needs contexts of its own: some that are refused, and one
// that is deleted while its worlds still exist.
TEST(Context2D, ScaleRangeWorldLimitAndLeftoverWorlds)
{
    wytest::LogCapture log;
    // Both ends of the range and a value outside each. 0.01 and 1.0 are accepted, so the limits
    // themselves are valid.
    const float scales[] = {0.005f, 0.01f, 1.0f, 1.5f};
    const bool accepted[] = {false, true, true, false};
    for (int i = 0; i < 4; ++i)
    {
        // Clears the log so that the message of an earlier refusal can't satisfy the check for
        // this scale.
        log.Clear();
        NewContextParams params;
        params.m_Scale = scales[i];
        Context2D* context = NewContext2D(params);
        EXPECT_EQ(accepted[i], context != nullptr) << scales[i];
        if (!accepted[i])
        {
            EXPECT_TRUE(log.Contains("FATAL:PHYSICS: Physics scale is outside the valid range 0.01 - 1.00."));
        }
        // Also reached with a null context for the refused scales, so deleting null has to be
        // harmless.
        DeleteContext2D(context);
    }

    NewContextParams params;
    Context2D* context = NewContext2D(params);
    ASSERT_NE(nullptr, context);
    EXPECT_NE(0u, GetSocket2D(context));
    NewWorldParams world_params;
    // Four worlds fill a context made with default parameters, and the fifth is refused with an
    // error.
    World2D* worlds[4];
    // Loops by reference, so the assignment inside the assertion fills the array itself.
    for (World2D*& w : worlds)
        ASSERT_NE(nullptr, w = NewWorld2D(context, world_params));
    log.Clear();
    EXPECT_EQ(nullptr, NewWorld2D(context, world_params));
    EXPECT_TRUE(log.Contains("ERROR:PHYSICS: Physics world buffer full, world could not be created."));
    // Deleting any world, here one from the middle, frees its place, and the next creation
    // succeeds again.
    DeleteWorld2D(context, worlds[1]);
    ASSERT_NE(nullptr, worlds[1] = NewWorld2D(context, world_params));
    log.Clear();
    // All four places are taken again at this point. The context takes its worlds with it, so the
    // pointers in the array must not be used afterwards.
    DeleteContext2D(context);
    EXPECT_TRUE(log.Contains("WARNING:PHYSICS: Deleting 4d 2d worlds since the context is deleted."));
}

TEST_F(World2DTest, CreationRulesAndRefusedShapes)
{
    wytest::LogCapture log;
    HCollisionShape circle = Keep(NewCircleShape2D(m_Context, 1.0f));
    struct Case
    {
        CollisionObjectType m_Type;
        float m_Mass;
        const char* m_Error; // null: accepted
    };
    // The rule runs both ways: a dynamic object needs a positive mass, and every other type must
    // have zero. Each type appears once accepted and once refused.
    const Case cases[] = {
        {COLLISION_OBJECT_TYPE_DYNAMIC, 1.0f, nullptr},
        {COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, "Collision objects can not be dynamic and have zero mass."},
        {COLLISION_OBJECT_TYPE_STATIC, 0.0f, nullptr},
        {COLLISION_OBJECT_TYPE_STATIC, 2.0f, "Only dynamic collision objects can have a positive mass."},
        {COLLISION_OBJECT_TYPE_KINEMATIC, 0.5f, "Only dynamic collision objects can have a positive mass."},
        {COLLISION_OBJECT_TYPE_KINEMATIC, 0.0f, nullptr},
        {COLLISION_OBJECT_TYPE_TRIGGER, 0.5f, "Only dynamic collision objects can have a positive mass."},
        {COLLISION_OBJECT_TYPE_TRIGGER, 0.0f, nullptr},
    };
    // Runs parallel to cases by index, so a new case needs an entry here too. Entries for refused
    // cases are never compared. A trigger becomes a kinematic body and differs from a real one
    // only in its sensor fixture.
    const b2BodyType body_types[] = {b2_dynamicBody, b2_dynamicBody, b2_staticBody, b2_staticBody,
                                     b2_kinematicBody, b2_kinematicBody, b2_kinematicBody, b2_kinematicBody};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& c = cases[i];
        log.Clear();
        CollisionObjectData data;
        data.m_Type = c.m_Type;
        data.m_Mass = c.m_Mass;
        HCollisionObject o = Keep(NewCollisionObject2D(m_World, data, &circle, 1));
        if (c.m_Error)
        {
            EXPECT_EQ(nullptr, o) << i;
            EXPECT_TRUE(log.Contains(std::string("ERROR:PHYSICS: ") + c.m_Error)) << i;
        }
        else
        {
            ASSERT_NE(nullptr, o) << i;
            // A 2D object handle is the Box2D body itself, so the test can cast it and look at
            // what was built.
            b2Body* body = (b2Body*)o;
            EXPECT_EQ(body_types[i], body->GetType()) << i;
            EXPECT_EQ(c.m_Type == COLLISION_OBJECT_TYPE_TRIGGER, body->GetFixtureList()->IsSensor()) << i;
        }
    }
    log.Clear();
    // Default data describes a valid dynamic object, so the shape count of 0 is the only thing
    // wrong with this call.
    CollisionObjectData data;
    EXPECT_EQ(nullptr, NewCollisionObject2D(m_World, data, &circle, 0));
    EXPECT_TRUE(log.Contains("ERROR:PHYSICS: Collision objects must have a shape."));

    // Outlines from content that Box2D would assert on are refused.
    const float two[] = {0, 0, 1, 0};
    // Three points on one line enclose no area, although the count alone would be acceptable.
    const float line[] = {0, 0, 1, 0, 2, 0};
    // The points lie on a circle, 0.37 radians apart. The last is at 16 x 0.37 = 5.92, short of a
    // full turn of 6.28, so they are distinct and convex, and only their number can be the reason
    // for the refusal.
    float seventeen[34];
    for (int i = 0; i < 17; ++i)
    {
        seventeen[2 * i] = cosf(i * 0.37f);
        seventeen[2 * i + 1] = sinf(i * 0.37f);
    }
    // A plain outline that must be accepted, so the refusals around it can't come from a function
    // that rejects everything.
    const float square[] = {0, 0, 1, 0, 1, 1, 0, 1};
    EXPECT_EQ(nullptr, NewPolygonShape2D(m_Context, two, 2));
    EXPECT_EQ(nullptr, NewPolygonShape2D(m_Context, seventeen, 17));
    EXPECT_EQ(nullptr, NewPolygonShape2D(m_Context, line, 3));
    EXPECT_NE(nullptr, Keep(NewPolygonShape2D(m_Context, square, 4)));

    // A dynamic object whose shape has no mass would divide by zero.
    b2EdgeShape* edge = new b2EdgeShape();
    edge->SetTwoSided(b2Vec2(0, 0), b2Vec2(1, 0));
    // Cast through b2Shape first, so the handle holds the base class pointer that the 2D functions
    // work with. Keep passes ownership on, and TearDown deletes the shape.
    HCollisionShape massless = Keep((HCollisionShape)(b2Shape*)edge);
    log.Clear();
    EXPECT_EQ(nullptr, NewCollisionObject2D(m_World, data, &massless, 1));
    EXPECT_TRUE(log.Contains("shape 0 is refused, it has no mass"));
    // The same shape is accepted for a static object, because no density has to be derived from
    // its mass.
    data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
    data.m_Mass = 0.0f;
    EXPECT_NE(nullptr, Keep(NewCollisionObject2D(m_World, data, &massless, 1)));
}

TEST_F(World2DTest, MassPlacementAndOwnerScale)
{
    // The box's z of 9 plays no part in 2D; only the half extents 1 and 2 count.
    HCollisionShape shapes[2] = {Keep(NewCircleShape2D(m_Context, 1.0f)), Keep(NewBoxShape2D(m_Context, Vector3(1, 2, 9)))};
    Owner owner;
    CollisionObjectData data;
    data.m_UserData = &owner;
    data.m_Mass = 2.0f;
    HCollisionObject two = Keep(NewCollisionObject2D(m_World, data, shapes, 2));
    ASSERT_NE(nullptr, two);
    EXPECT_NEAR(4.0f, GetMass2D(two), 1e-4f); // each fixture weighs the object's mass
    // Has more room than needed, so the returned 2 is the number of shapes and not the capacity.
    HCollisionShape listed[4];
    ASSERT_EQ(2u, GetCollisionShapes2D(two, listed, 4));
    EXPECT_EQ(b2Shape::e_circle, ((b2Shape*)listed[0])->GetType()); // shape order
    EXPECT_EQ(b2Shape::e_polygon, ((b2Shape*)listed[1])->GetType());
    EXPECT_NE(shapes[0], listed[0]); // per-object copies
    // The count is capped by the capacity: with room for none the result is 0, not the total of 2.
    EXPECT_EQ(0u, GetCollisionShapes2D(two, listed, 0));

    // Owner scale (2, 3, 4): shapes scaled by the smallest component; offsets
    // by it and the physics scale. A circle keeps its centre at the offset
    // whatever its rotation; a box turns about its own origin first.
    owner.m_Transform.m_Scale = Vector3(2, 3, 4);
    // The owner's transform is read when an object is created, so it has to be set before the next
    // creation.
    owner.m_Transform.m_Translation = Vector3(5, 6, 7);
    // The smallest scale component is 2, so the offsets become 10 x 2 = 20 along x for the circle
    // and 3 x 2 = 6 along y for the box.
    Vector3 translations[2] = {Vector3(10, 0, 0), Vector3(0, 3, 0)};
    Quat rotations[2] = {Quat::rotationZ(0.7f), Quat::rotationZ((float)M_PI / 2)};
    HCollisionObject placed = Keep(NewCollisionObject2D(m_World, data, shapes, translations, rotations, 2));
    ASSERT_NE(nullptr, placed);
    b2Body* body = (b2Body*)placed;
    // The body sits at the owner's translation as it stands. The owner's scale applies to shapes
    // and their offsets, not to this position.
    EXPECT_NEAR(5.0f, body->GetPosition().x, 1e-5f);
    EXPECT_NEAR(6.0f, body->GetPosition().y, 1e-5f);
    // Box2D puts each new fixture at the head of the list. The circle must still come first here,
    // so creation has to preserve the order of the shape array.
    b2Fixture* f = body->GetFixtureList();
    b2CircleShape* c = (b2CircleShape*)f->GetShape();
    EXPECT_NEAR(2.0f, c->m_radius, 1e-5f);
    // Turning the offset by the circle's rotation of 0.7 would have moved y to about 12.9, so the
    // zero below shows that it isn't turned.
    EXPECT_NEAR(20.0f, c->m_p.x, 1e-4f);
    EXPECT_NEAR(0.0f, c->m_p.y, 1e-4f);
    b2PolygonShape* box = (b2PolygonShape*)f->GetNext()->GetShape();
    // Half extents (1, 2) scaled by 2 and turned 90 degrees: (-4..4, -2..2) around (0, 6).
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    // Box2D chooses its own vertex order, so the test compares the extremes instead of single
    // vertices.
    for (int i = 0; i < box->m_count; ++i)
    {
        min_x = fminf(min_x, box->m_vertices[i].x);
        max_x = fmaxf(max_x, box->m_vertices[i].x);
        min_y = fminf(min_y, box->m_vertices[i].y);
        max_y = fmaxf(max_y, box->m_vertices[i].y);
    }
    EXPECT_NEAR(-4.0f, min_x, 1e-4f);
    EXPECT_NEAR(4.0f, max_x, 1e-4f);
    EXPECT_NEAR(4.0f, min_y, 1e-4f);
    EXPECT_NEAR(8.0f, max_y, 1e-4f);
}

TEST_F(World2DTest, EnablingTwiceNeitherMovesNorWakes)
{
    HCollisionShape circle = Keep(NewCircleShape2D(m_Context, 1.0f));
    Owner owner;
    CollisionObjectData data;
    data.m_UserData = &owner;
    HCollisionObject o = Keep(NewCollisionObject2D(m_World, data, &circle, 1));
    b2Body* body = (b2Body*)o;
    // Put to sleep by hand, so that an unwanted wake-up by the next SetEnabled2D call would be
    // visible.
    body->SetAwake(false);
    owner.m_Transform.m_Translation = Vector3(30, 40, 0);
    // The object is already enabled, so nothing may happen: it stays asleep at x = 0 although its
    // owner has moved to 30.
    SetEnabled2D(m_World, o, true);
    EXPECT_TRUE(IsSleeping2D(o));
    EXPECT_EQ(0.0f, GetWorldPosition2D(m_Context, o).getX());
    // After a real change to disabled, enabling does its full work: it takes the owner's current
    // position and wakes the body.
    SetEnabled2D(m_World, o, false);
    EXPECT_FALSE(IsEnabled2D(o));
    SetEnabled2D(m_World, o, true);
    EXPECT_TRUE(IsEnabled2D(o));
    EXPECT_FALSE(IsSleeping2D(o));
    EXPECT_NEAR(30.0f, GetWorldPosition2D(m_Context, o).getX(), 1e-5f);
    EXPECT_NEAR(40.0f, GetWorldPosition2D(m_Context, o).getY(), 1e-5f);

    // Forces in engine units come back in engine units.
    ApplyForce2D(m_Context, o, Vector3(3, 4, 0), Point3(30, 40, 0));
    // Read before any step, because Box2D by default clears the collected forces when a step ends.
    EXPECT_NEAR(3.0f, GetTotalForce2D(m_Context, o).getX(), 1e-5f);
    SetLockedRotation2D(o, true);
    EXPECT_EQ(0.0f, GetAngularVelocity2D(m_Context, o).getZ());
}

namespace
{
    // Entry i holds the state after i + 1 steps, since DropScene records after stepping.
    struct Trace
    {
        std::vector<float> m_Y, m_VY;
    };

    // A box dropped onto a static ground at the given physics scale; positions
    // and velocities read back in engine units each step.
    Trace DropScene(float scale, int steps)
    {
        NewContextParams params;
        params.m_Scale = scale;
        Context2D* context = NewContext2D(params);
        // No transform callbacks are set, so the objects have no owners: the starting height comes
        // from a shape offset, and positions are read from the world directly.
        NewWorldParams world_params;
        World2D* world = NewWorld2D(context, world_params);
        HCollisionShape ground_shape = NewBoxShape2D(context, Vector3(20, 1, 0));
        HCollisionShape box_shape = NewBoxShape2D(context, Vector3(1, 1, 0));
        CollisionObjectData ground;
        ground.m_Type = COLLISION_OBJECT_TYPE_STATIC;
        ground.m_Mass = 0.0f;
        HCollisionObject g = NewCollisionObject2D(world, ground, &ground_shape, 1);
        CollisionObjectData box;
        // With the offset of 10, the bottom of the box starts at y = 9, eight units above the
        // ground's top at y = 1.
        Vector3 start(0, 10, 0);
        Quat identity = Quat::identity();
        HCollisionObject b = NewCollisionObject2D(world, box, &box_shape, &start, &identity, 1);
        StepWorldContext step;
        step.m_DT = 1.0f / 60.0f;
        Trace t;
        for (int i = 0; i < steps; ++i)
        {
            StepWorld2D(world, step);
            // The shape's offset is the box's height above the body origin.
            t.m_Y.push_back(GetWorldPosition2D(context, b).getY());
            t.m_VY.push_back(GetLinearVelocity2D(context, b).getY());
        }
        // Everything is torn down, users before what they use, so the next call starts from a
        // fresh context and the two runs share no state.
        DeleteCollisionObject2D(world, b);
        DeleteCollisionObject2D(world, g);
        DeleteCollisionShape2D(box_shape);
        DeleteCollisionShape2D(ground_shape);
        DeleteWorld2D(context, world);
        DeleteContext2D(context);
        return t;
    }
}

TEST(World2DScale, FallingAndRestingAgreeAcrossPhysicsScales)
{
    // 240 steps of 1/60 second are four seconds, enough for the box to land and come to rest.
    Trace one = DropScene(1.0f, 240);
    Trace half = DropScene(0.5f, 240);
    // Free fall (the first 40 steps, well before the box reaches the ground):
    // a power-of-two scale makes the conversions exact.
    for (int i = 0; i < 40; ++i)
    {
        // Compared for exact equality on purpose. Multiplying by 0.5 changes only a float's
        // exponent, so nothing is rounded; a scale such as 0.3 would need a tolerance here.
        EXPECT_EQ(one.m_Y[i], half.m_Y[i]) << i;
        EXPECT_EQ(one.m_VY[i], half.m_VY[i]) << i;
    }
    // At rest Box2D's skin and slop are physics units, so the two settle
    // about skin x (1/scale - 1) engine units apart.
    EXPECT_NEAR(0.0f, one.m_VY.back(), 1e-3f);
    EXPECT_NEAR(0.0f, half.m_VY.back(), 1e-3f);
    // At scale 0.5 the factor 1/scale - 1 is 1, so the resting heights may differ by about one
    // skin, which this tolerance covers.
    EXPECT_NEAR(one.m_Y.back(), half.m_Y.back(), 0.05f);
    // Landed: the box (offset 10 above its body) rests on the ground's top at
    // y = 1, so the body origin sits at 1 + 1 - 10.
    EXPECT_NEAR(-8.0f, one.m_Y.back(), 0.05f);
}

// Objects hold placed copies of their shapes: a replaced shape is found by
// the copy made from it and copied again with the same placement and mass,
// in enabled and disabled objects alike (which stay as they were); other
// shapes and objects are left alone.
TEST_F(World2DTest, ReplaceShapeRebuildsEveryCopyOfTheOldShape)
{
    // Old radius 1, new radius 3, and an owner scale of 2: the copies must go from radius 2 to
    // radius 6.
    HCollisionShape old_circle = Keep(NewCircleShape2D(m_Context, 1.0f));
    HCollisionShape box = Keep(NewBoxShape2D(m_Context, Vector3(1, 1, 1)));
    HCollisionShape new_circle = Keep(NewCircleShape2D(m_Context, 3.0f));
    Owner owner;
    owner.m_Transform.m_Scale = Vector3(2, 2, 2);
    CollisionObjectData data;
    data.m_UserData = &owner;
    data.m_Mass = 2.0f;
    HCollisionShape shapes[2] = {old_circle, box};
    Vector3 translations[2] = {Vector3(10, 0, 0), Vector3(0, 0, 0)};
    Quat rotations[2] = {Quat::identity(), Quat::identity()};
    HCollisionObject enabled = Keep(NewCollisionObject2D(m_World, data, shapes, translations, rotations, 2));
    // The second object differs only in starting disabled. The flag is set back to 1 before the
    // third object is made from the same data.
    data.m_Enabled = 0;
    HCollisionObject disabled = Keep(NewCollisionObject2D(m_World, data, shapes, translations, rotations, 2));
    data.m_Enabled = 1;
    // Uses only the box, so replacing the circle must not touch it.
    HCollisionObject other = Keep(NewCollisionObject2D(m_World, data, &box, 1));
    ASSERT_TRUE(enabled && disabled && other);
    // Taken before the replacement: two fixtures of mass 2 each. The new circle has nine times the
    // area of the old one, so the mass stays the same only if the density is worked out anew.
    const float mass = GetMass2D(enabled);

    // Works through the context, so no object has to be named. Neither shape is deleted by it;
    // both still belong to the fixture and are used again below.
    ReplaceShape2D(m_Context, old_circle, new_circle);
    for (HCollisionObject o : {enabled, disabled})
    {
        b2Body* body = (b2Body*)o;
        // Counting both kinds catches a copy that was lost as well as an old circle left beside
        // the new one.
        int circles = 0, boxes = 0;
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        {
            if (f->GetType() == b2Shape::e_circle)
            {
                ++circles;
                const b2CircleShape* c = (const b2CircleShape*)f->GetShape();
                EXPECT_NEAR(6.0f, c->m_radius, 1e-5f) << "the new radius at the owner's scale";
                EXPECT_NEAR(20.0f, c->m_p.x, 1e-4f) << "the old placement";
                EXPECT_NE(new_circle, (HCollisionShape)f->GetShape()) << "a copy of its own";
            }
            else
                ++boxes;
        }
        EXPECT_EQ(1, circles);
        EXPECT_EQ(1, boxes);
        EXPECT_NEAR(mass, GetMass2D(o), 1e-3f);
    }
    EXPECT_TRUE(IsEnabled2D(enabled));
    EXPECT_FALSE(IsEnabled2D(disabled));
    // Makes sure there is a first fixture before the next line reads its type.
    ASSERT_EQ(1u, ((b2Body*)other)->GetFixtureList() ? 1u : 0u);
    EXPECT_EQ(b2Shape::e_polygon, ((b2Body*)other)->GetFixtureList()->GetType());

    // A second replacement finds the copies made from the new shape.
    ReplaceShape2D(m_Context, new_circle, old_circle);
    // The cast relies on the circle still being the first fixture, so rebuilding has to keep the
    // shape order. The radius is back to 1 x 2 = 2.
    EXPECT_NEAR(2.0f, ((const b2CircleShape*)((b2Body*)enabled)->GetFixtureList()->GetShape())->m_radius, 1e-5f);
    StepWorldContext step;
    step.m_DT = 1.0f / 60.0f;
    // No values are checked here: the step only has to run through on bodies whose fixtures were
    // rebuilt twice, one of them disabled.
    StepWorld2D(m_World, step);
}
