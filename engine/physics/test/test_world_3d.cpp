// The 3D context, worlds and collision objects over Debian's Bullet.
#include <gtest/gtest.h>

#include <math.h>

#include "physics_3d_test_util.h"
#include <wytest/log_capture.h>

using namespace physics3d_test;

// A box dropped on a static box comes to rest on it: this catches a precision
// or layout mismatch between these headers and the installed Bullet.
TEST(World3DSmoke, BoxRestsOnStaticBoxAndGroupsFilter)
{
    // Two objects touch only when each one's group bit is in the other's mask, so a row needs both
    // directions to pass for the box to rest. In the third row the box's mask holds group 1, but
    // 0x8000 & 1 is 0 on the ground's side, and that alone lets the box fall through.
    struct Case
    {
        const char* m_Name;
        uint16_t m_GroundGroup, m_GroundMask, m_BoxGroup, m_BoxMask;
        bool m_Rests;
    };
    // The rows with 0x8000 use the top bit of the 16-bit groups, which a signed or narrower
    // conversion on the way to Bullet would lose or smear over other bits. The 0xfffe mask is
    // everything except the ground's group 1.
    const Case cases[] = {
        { "same category", 1, 1, 1, 1, true },
        { "high bit met by the ground's mask", 1, 0xffff, 0x8000, 0xffff, true },
        { "high bit outside the ground's mask", 1, 1, 0x8000, 0xffff, false },
        { "ground outside the box's mask", 1, 0xffff, 0x8000, 0xfffe, false },
        { "high bit on both", 0x8000, 0x8000, 0x8000, 0xffff, true },
    };
    for (const Case& c : cases)
    {
        Scene3D scene;
        scene.Add(COLLISION_OBJECT_TYPE_STATIC, scene.Box(Vector3(5.0f, 1.0f, 5.0f)), Point3(0.0f, 0.0f, 0.0f),
                  c.m_GroundGroup, c.m_GroundMask);
        HCollisionObject box = scene.Add(COLLISION_OBJECT_TYPE_DYNAMIC, scene.Box(Vector3(0.5f, 0.5f, 0.5f)),
                                         Point3(0.0f, 3.0f, 0.0f), c.m_BoxGroup, c.m_BoxMask);
        // The lines below read through this handle, so a null one has to end the test here.
        ASSERT_NE(nullptr, box);
        // Enough steps for either outcome: the box drops from y = 3 and settles on the ground, or
        // it passes through and is far below it by the time of the check.
        scene.Step(180);
        Point3 p = GetWorldPosition3D(scene.m_Context, box);
        Owner* owner = (Owner*)GetCollisionObjectUserData3D(box);
        if (c.m_Rests)
        {
            // The ground is centred at 0 with half height 1 and the box has half height 0.5, so
            // its centre rests at 1 + 0.5 = 1.5. The tolerance of 0.02 leaves room for contact
            // margin and penetration.
            EXPECT_NEAR(1.5f, p.getY(), 0.02f) << c.m_Name;
            EXPECT_NEAR(0.0f, p.getX(), 1e-3f) << c.m_Name;
            // The motion state wrote the pose back to the owner.
            EXPECT_NEAR(p.getY(), owner->m_Transform.m_Translation.getY(), 1e-5f) << c.m_Name;
        }
        else
            EXPECT_LT(p.getY(), -10.0f) << c.m_Name;
    }
}

TEST(World3D, ContextScaleAndWorldCount)
{
    wytest::LogCapture log;
    NewContextParams params;
    // Half of the lower bound of 0.01, so the context is refused with null and there is nothing to
    // delete.
    params.m_Scale = 0.005f;
    EXPECT_EQ(nullptr, NewContext3D(params));
    EXPECT_TRUE(log.Contains("FATAL:PHYSICS: Physics scale is outside the valid range 0.01 - 1.00."));
    // Both ends of the range belong to it, so each of them must give a working context.
    for (float scale : { 0.01f, 1.0f })
    {
        params.m_Scale = scale;
        // One slot only: the first world fills it and the second request is the one that has to
        // fail.
        params.m_WorldCount = 1;
        Context3D* context = NewContext3D(params);
        ASSERT_NE(nullptr, context) << scale;
        EXPECT_NE(0u, GetSocket3D(context));
        NewWorldParams world_params;
        World3D* world = NewWorld3D(context, world_params);
        ASSERT_NE(nullptr, world);
        // Cleared before each call under test, so that a match can only come from that call and
        // not from an earlier part of the loop.
        log.Clear();
        EXPECT_EQ(nullptr, NewWorld3D(context, world_params));
        EXPECT_TRUE(log.Contains("ERROR:PHYSICS: Physics world buffer full, world could not be created."));
        log.Clear();
        DeleteContext3D(context); // the world with it
        EXPECT_TRUE(log.Contains("WARNING:PHYSICS: Deleting 1d 3d worlds since the context is deleted."));
    }
}

TEST(World3D, CreationIsValidated)
{
    // Each row breaks at most one rule, so the expected message is tied to a single cause. The
    // last two rows are the valid massless kinds, which must be accepted.
    struct Case
    {
        CollisionObjectType m_Type;
        float m_Mass;
        uint32_t m_ShapeCount;
        const char* m_Error; // null: accepted
    };
    const Case cases[] = {
        { COLLISION_OBJECT_TYPE_DYNAMIC, 1.0f, 0, "Collision objects must have a shape." },
        { COLLISION_OBJECT_TYPE_DYNAMIC, 0.0f, 1, "Collision objects can not be dynamic and have zero mass." },
        { COLLISION_OBJECT_TYPE_KINEMATIC, 0.5f, 1, "Only dynamic collision objects can have a positive mass." },
        { COLLISION_OBJECT_TYPE_TRIGGER, 0.5f, 1, "Only dynamic collision objects can have a positive mass." },
        { COLLISION_OBJECT_TYPE_STATIC, 0.0f, 1, 0 },
        { COLLISION_OBJECT_TYPE_TRIGGER, 0.0f, 1, 0 },
    };
    for (const Case& c : cases)
    {
        wytest::LogCapture log;
        Scene3D scene;
        // One real shape is made for every row, and m_ShapeCount decides whether it is passed on.
        // The first row therefore tests a count of zero with a valid pointer, not a null array.
        HCollisionShape shape = scene.Sphere(1.0f);
        CollisionObjectData data;
        data.m_Type = c.m_Type;
        data.m_Mass = c.m_Mass;
        data.m_UserData = scene.NewOwner(Point3(0.0f, 0.0f, 0.0f));
        HCollisionObject o = scene.Add(data, &shape, c.m_ShapeCount);
        if (c.m_Error)
        {
            EXPECT_EQ(nullptr, o) << c.m_Error;
            // A refusal has two halves, a null handle and the logged reason, and both are checked,
            // since null alone would not tell which rule was applied.
            EXPECT_TRUE(log.Contains(std::string("ERROR:PHYSICS: ") + c.m_Error)) << c.m_Error;
        }
        else
            EXPECT_NE(nullptr, o) << c.m_Type;
    }
}

// A trigger is a ghost, never a rigid body: it reads no mass, velocity or
// damping, and forces do nothing to it.
TEST(World3D, KindsReadTheirMassVelocityAndDamping)
{
    // A static or kinematic object is still a Bullet rigid body, so its damping can be set and
    // read although no force moves it. That is why m_RigidBody and m_Pushed are separate columns.
    struct Case
    {
        CollisionObjectType m_Type;
        float m_Mass;      // given and expected
        bool m_RigidBody;  // damping and velocities read back
        bool m_Pushed;     // a force moves it
    };
    const Case cases[] = {
        { COLLISION_OBJECT_TYPE_TRIGGER, 0.0f, false, false },
        { COLLISION_OBJECT_TYPE_KINEMATIC, 0.0f, true, false },
        { COLLISION_OBJECT_TYPE_STATIC, 0.0f, true, false },
        { COLLISION_OBJECT_TYPE_DYNAMIC, 2.0f, true, true },
    };
    for (const Case& c : cases)
    {
        Scene3D scene(1.0f, true, Vector3(0.0f));
        HCollisionShape shape = scene.Sphere(1.0f);
        CollisionObjectData data;
        data.m_Type = c.m_Type;
        data.m_Mass = c.m_Mass;
        data.m_LinearDamping = 0.25f;
        data.m_AngularDamping = 0.5f;
        data.m_UserData = scene.NewOwner(Point3(0.0f, 0.0f, 0.0f));
        HCollisionObject o = scene.Add(data, &shape, 1);
        ASSERT_NE(nullptr, o);
        EXPECT_EQ(c.m_Mass, GetMass3D(o)) << c.m_Type;
        // The damping values 0.25, 0.5 and 0.125 are exact in binary floating point, so they can
        // be compared with EXPECT_EQ after the round trip.
        EXPECT_EQ(c.m_RigidBody ? 0.25f : 0.0f, GetLinearDamping3D(o)) << c.m_Type;
        EXPECT_EQ(c.m_RigidBody ? 0.5f : 0.0f, GetAngularDamping3D(o)) << c.m_Type;
        // Only the linear damping changes here. The angular value is read again below, because
        // Bullet sets the two together and a setter that passed on a wrong second value would
        // overwrite it.
        SetLinearDamping3D(o, 0.125f);
        EXPECT_EQ(c.m_RigidBody ? 0.125f : 0.0f, GetLinearDamping3D(o)) << c.m_Type;
        EXPECT_EQ(c.m_RigidBody ? 0.5f : 0.0f, GetAngularDamping3D(o)) << c.m_Type;

        // The force acts 1 above the centre, so besides pushing along x it gives a torque of (0,
        // 1, 0) x (100, 0, 0) = (0, 0, -100), a spin about z.
        ApplyForce3D(scene.m_Context, o, Vector3(100.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
        // The total has to be read before the step, as Bullet clears the accumulated forces once
        // it has stepped.
        EXPECT_EQ(c.m_Pushed ? 100.0f : 0.0f, (float)GetTotalForce3D(scene.m_Context, o).getX()) << c.m_Type;
        scene.Step();
        Vector3 v = GetLinearVelocity3D(scene.m_Context, o);
        Vector3 w = GetAngularVelocity3D(scene.m_Context, o);
        if (c.m_Pushed)
        {
            EXPECT_GT(v.getX(), 0.0f);
            EXPECT_NE(0.0f, w.getZ()); // off-centre: it spins too
        }
        else
        {
            // Exact zeros are expected: an object that is not pushed must get no velocity at all,
            // not just a small one.
            EXPECT_EQ(0.0f, lengthSqr(v)) << c.m_Type;
            EXPECT_EQ(0.0f, lengthSqr(w)) << c.m_Type;
            EXPECT_EQ(0.0f, GetWorldPosition3D(scene.m_Context, o).getX()) << c.m_Type;
        }
    }
}

TEST(World3D, ShapesAndUserData)
{
    Scene3D scene;
    HCollisionShape shapes[2] = { scene.Sphere(1.0f), scene.Box(Vector3(1.0f)) };
    CollisionObjectData data;
    Owner* owner = scene.NewOwner(Point3(0.0f, 0.0f, 0.0f));
    data.m_UserData = owner;
    HCollisionObject o = scene.Add(data, shapes, 2);
    HCollisionShape out[2] = { 0, 0 };
    // The return value is the number of shapes the object has, while the last argument limits how
    // many are written. With room for 1 the call still returns 2 and leaves out[1] null, so a
    // caller can detect a short buffer.
    EXPECT_EQ(2u, GetCollisionShapes3D(o, out, 1));
    EXPECT_EQ(shapes[0], out[0]);
    EXPECT_EQ(nullptr, out[1]);
    EXPECT_EQ(2u, GetCollisionShapes3D(o, out, 2));
    EXPECT_EQ(shapes[1], out[1]);
    // Room for none turns the call into a pure count query.
    EXPECT_EQ(2u, GetCollisionShapes3D(o, out, 0));

    EXPECT_EQ(owner, GetCollisionObjectUserData3D(o));
    Owner other;
    SetCollisionObjectUserData3D(o, &other);
    EXPECT_EQ(&other, GetCollisionObjectUserData3D(o));
    // The local other is destroyed before the scene, which was declared earlier, so the object
    // gets its first owner back and is not left with a pointer to a dead local.
    SetCollisionObjectUserData3D(o, owner);
}

// Shapes are placed inside the object's compound by translation x scale and rotation.
TEST(World3D, ShapePlacementIsScaled)
{
    // A scale other than 1 is needed here, because at 1 a missing or doubled conversion would give
    // the same numbers.
    Scene3D scene(0.5f);
    HCollisionShape shape = scene.Box(Vector3(1.0f));
    Vector3 translation(4.0f, 0.0f, 0.0f);
    // A quarter turn (pi / 2) about z, which takes the x axis to the y axis.
    Quat rotation = Quat::rotation(1.5707964f, Vector3(0.0f, 0.0f, 1.0f));
    CollisionObjectData data;
    data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
    data.m_Mass = 0.0f;
    data.m_UserData = scene.NewOwner(Point3(10.0f, 0.0f, 0.0f));
    // With a shape count of 1, the addresses of single values serve as the translation and
    // rotation arrays.
    HCollisionObject o = scene.Add(data, &shape, 1, &translation, &rotation);
    // The shape is read from Bullet itself, since the wrapper's getters convert back to world
    // units and would hide the scaling. The cast relies on the object holding its shapes in a
    // compound, even when there is only one.
    btCompoundShape* compound = (btCompoundShape*)ToObject(o)->m_Object->getCollisionShape();
    const btTransform& child = compound->getChildTransform(0);
    // In Bullet's units the offset is 4 x 0.5 = 2.
    EXPECT_FLOAT_EQ(2.0f, child.getOrigin().getX());
    EXPECT_NEAR(1.0f, child.getBasis().getRow(1).getX(), 1e-6f); // x turned onto y
    // The getter divides the scale out again: the owner's x of 10 is returned as 10, while Bullet
    // holds 10 x 0.5 = 5.
    EXPECT_FLOAT_EQ(10.0f, GetWorldPosition3D(scene.m_Context, o).getX());
    EXPECT_FLOAT_EQ(5.0f, ToObject(o)->m_Object->getWorldTransform().getOrigin().getX());
}

// Disabling and enabling clears velocities and puts the object at its owner's pose.
TEST(World3D, DisableThenEnableRePosesAndClearsVelocity)
{
    Scene3D scene;
    HCollisionObject o = scene.Add(COLLISION_OBJECT_TYPE_DYNAMIC, scene.Sphere(0.5f), Point3(0.0f, 10.0f, 0.0f));
    HCollisionObject trigger = scene.Add(COLLISION_OBJECT_TYPE_TRIGGER, scene.Sphere(0.5f), Point3(5.0f, 0.0f, 0.0f));
    scene.Step(30);
    // The object must really be moving first, or the zero velocity expected after disabling would
    // prove nothing.
    ASSERT_LT(GetLinearVelocity3D(scene.m_Context, o).getY(), -1.0f);
    SetAngularDamping3D(o, 0.0f);

    // Both kinds go through the same sequence because a rigid body and a ghost are different
    // Bullet objects, and either could fail to leave or rejoin the world.
    for (HCollisionObject object : { o, trigger })
    {
        EXPECT_TRUE(IsEnabled3D(object));
        SetEnabled3D(scene.m_World, object, false);
        EXPECT_FALSE(IsEnabled3D(object));
        SetEnabled3D(scene.m_World, object, false); // already off: nothing
        EXPECT_FALSE(IsEnabled3D(object));
    }
    // The velocity is gone as soon as the object is disabled, without waiting for it to be enabled
    // again.
    EXPECT_EQ(0.0f, lengthSqr(GetLinearVelocity3D(scene.m_Context, o)));
    scene.Step(10); // out of the world: it does not move
    Owner* owner = (Owner*)GetCollisionObjectUserData3D(o);
    // The owner is moved while the object is out of the world, so the only way for the object to
    // reach (3, 20, 0) is for enabling to read the owner's pose.
    owner->m_Transform.m_Translation = Vector3(3.0f, 20.0f, 0.0f);
    SetEnabled3D(scene.m_World, o, true);
    SetEnabled3D(scene.m_World, trigger, true);
    EXPECT_TRUE(IsEnabled3D(o));
    EXPECT_TRUE(IsEnabled3D(trigger));
    // Read before any step, so the new pose must come from the enabling call itself.
    Point3 p = GetWorldPosition3D(scene.m_Context, o);
    EXPECT_FLOAT_EQ(3.0f, p.getX());
    EXPECT_FLOAT_EQ(20.0f, p.getY());
    EXPECT_EQ(0.0f, lengthSqr(GetLinearVelocity3D(scene.m_Context, o)));
    // It falls again from there, and its owner follows (Bullet writes the
    // pose back one step behind).
    scene.Step(2);
    // The two bounds together say that the owner has started to fall but by less than 0.1, as from
    // rest. An unchanged x shows that the pose written back started from the new place.
    EXPECT_LT(owner->m_Transform.m_Translation.getY(), 20.0f);
    EXPECT_GT(owner->m_Transform.m_Translation.getY(), 19.9f);
    EXPECT_FLOAT_EQ(3.0f, owner->m_Transform.m_Translation.getX());
}

TEST(World3D, LockedRotation)
{
    Scene3D scene(1.0f, true, Vector3(0.0f));
    CollisionObjectData data;
    data.m_LockedRotation = 1;
    data.m_UserData = scene.NewOwner(Point3(0.0f, 0.0f, 0.0f));
    HCollisionShape shape = scene.Sphere(1.0f);
    HCollisionObject o = scene.Add(data, &shape, 1);
    // The same off-centre push that spins a free body in the mass and damping test, so zero
    // angular velocity here is due to the lock.
    ApplyForce3D(scene.m_Context, o, Vector3(100.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
    scene.Step();
    EXPECT_EQ(0.0f, lengthSqr(GetAngularVelocity3D(scene.m_Context, o)));
    SetLockedRotation3D(o, false);
    // Unlocking adds no spin of its own and the earlier force is used up, so the push is repeated.
    ApplyForce3D(scene.m_Context, o, Vector3(100.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
    scene.Step();
    EXPECT_GT(lengthSqr(GetAngularVelocity3D(scene.m_Context, o)), 0.0f);
    SetLockedRotation3D(o, true);
    // There is no step between the lock and this check: locking must clear the existing spin at
    // once, or the body would go on turning with a locked rotation.
    EXPECT_EQ(0.0f, lengthSqr(GetAngularVelocity3D(scene.m_Context, o)));
}

// Two children on the old shape leave one on the new shape, at the first
// child's transform; a disabled object is mended as well.
TEST(World3D, ReplaceShapeLeavesOneChildAtTheFirstTransform)
{
    Scene3D scene;
    HCollisionShape old_shape = scene.Sphere(1.0f);
    HCollisionShape other = scene.Box(Vector3(1.0f));
    HCollisionShape new_shape = scene.Box(Vector3(2.0f));
    // The old shape sits at indices 1 and 2 with x offsets 1 and 2, after an unrelated shape at
    // index 0. The different offsets show which of the two children survives.
    HCollisionShape shapes[3] = { other, old_shape, old_shape };
    Vector3 translations[3] = { Vector3(0.0f), Vector3(1.0f, 0.0f, 0.0f), Vector3(2.0f, 0.0f, 0.0f) };
    Quat rotations[3] = { Quat::identity(), Quat::identity(), Quat::identity() };
    CollisionObjectData data;
    data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
    data.m_Mass = 0.0f;
    data.m_UserData = scene.NewOwner(Point3(0.0f, 0.0f, 0.0f));
    HCollisionObject enabled = scene.Add(data, shapes, 3, translations, rotations);
    // Everything else in data stays the same, so the second object differs from the first only in
    // being outside the world.
    data.m_Enabled = 0;
    HCollisionObject disabled = scene.Add(data, shapes, 3, translations, rotations);

    // The call takes the context and not an object, so it has to find both users of the old shape
    // by itself.
    ReplaceShape3D(scene.m_Context, old_shape, new_shape);
    for (HCollisionObject o : { enabled, disabled })
    {
        HCollisionShape out[3] = { 0, 0, 0 };
        // Three children become two: the unrelated one, and a single new one for the pair. The
        // buffer has room for 3, so a leftover child would show up in the count.
        ASSERT_EQ(2u, GetCollisionShapes3D(o, out, 3));
        EXPECT_EQ(other, out[0]);
        EXPECT_EQ(new_shape, out[1]);
        btCompoundShape* compound = (btCompoundShape*)ToObject(o)->m_Object->getCollisionShape();
        // An offset of 1 is that of the first old child; 2 would mean that the second was kept.
        // The index in the compound must also match the index in the shape list.
        EXPECT_FLOAT_EQ(1.0f, compound->getChildTransform(1).getOrigin().getX());
    }
    // The simulation has to run on with the changed compound, which would show stale contacts or
    // proxies left over from the old shape.
    scene.Step();
}

// The broadphase holds 1024 objects; the 1025th is refused, counting disabled
// objects too, and deleting one makes room again.
TEST(World3D, TheObjectPastTheBroadphaseIsRefused)
{
    wytest::LogCapture log;
    Scene3D scene(1.0f, false);
    HCollisionShape shape = scene.Sphere(0.25f);
    CollisionObjectData data;
    data.m_Type = COLLISION_OBJECT_TYPE_STATIC;
    data.m_Mass = 0.0f;
    for (uint32_t i = 0; i < MAX_OBJECTS_3D; ++i)
    {
        // Even indices are created disabled and odd ones enabled, 512 of each, so a limit that
        // counted only enabled objects would not be reached by this loop.
        data.m_Enabled = i % 2;
        ASSERT_NE(nullptr, scene.Add(data, &shape, 1)) << i;
    }
    // Checked after the object that fills the world, which shows that the limit itself is still
    // allowed and only the one past it is refused.
    EXPECT_FALSE(log.Contains("ERROR"));
    data.m_Enabled = 1;
    EXPECT_EQ(nullptr, scene.Add(data, &shape, 1));
    EXPECT_TRUE(log.Contains("ERROR:PHYSICS: Collision object could not be created: the world already holds 1024 "
                             "objects, the most it can."));
    // Every disabled object can still be enabled.
    for (HCollisionObject o : scene.m_Objects)
        if (o)
            SetEnabled3D(scene.m_World, o, true);
    // Steps once with all 1024 objects enabled, the fullest the broadphase can get.
    scene.Step();
    scene.Delete(scene.m_Objects[10]);
    // The same request that was refused above succeeds now, so a deleted object gives its place
    // back.
    EXPECT_NE(nullptr, scene.Add(data, &shape, 1));
    scene.Step();
}
