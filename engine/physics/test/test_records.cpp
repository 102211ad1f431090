// Defaults of the interface records.
#include <gtest/gtest.h>

#include <string.h>

#include <physics/physics.h>

#include "physics/physics_2d.h"

using namespace wyPhysics;

TEST(PhysicsRecords, ContextAndWorldParams)
{
    // The defaults come from the constructor. Exact float comparison is right here because the
    // values are stored constants, not results of arithmetic.
    NewContextParams context;
    EXPECT_EQ(0.0f, context.m_Gravity.getX());
    EXPECT_EQ(-10.0f, context.m_Gravity.getY());
    EXPECT_EQ(0.0f, context.m_Gravity.getZ());
    EXPECT_EQ(4u, context.m_WorldCount);
    EXPECT_EQ(1.0f, context.m_Scale);
    EXPECT_EQ(0.0f, context.m_ContactImpulseLimit);
    EXPECT_EQ(0.0f, context.m_TriggerEnterLimit);

    NewWorldParams world;
    EXPECT_EQ(-1000.0f, world.m_WorldMin.getX());
    EXPECT_EQ(-1000.0f, world.m_WorldMin.getY());
    EXPECT_EQ(-1000.0f, world.m_WorldMin.getZ());
    EXPECT_EQ(1000.0f, world.m_WorldMax.getX());
    EXPECT_EQ(1000.0f, world.m_WorldMax.getY());
    EXPECT_EQ(1000.0f, world.m_WorldMax.getZ());
    // Without these callbacks a world has no way to exchange transforms with the caller's own
    // objects, so a caller who wants that must set both.
    EXPECT_EQ(nullptr, world.m_GetWorldTransformCallback);
    EXPECT_EQ(nullptr, world.m_SetWorldTransformCallback);
}

// An enabled dynamic object of mass 1 in category 1 colliding with category 1.
TEST(PhysicsRecords, CollisionObjectData)
{
    CollisionObjectData data;
    EXPECT_EQ(nullptr, data.m_UserData);
    EXPECT_EQ(COLLISION_OBJECT_TYPE_DYNAMIC, data.m_Type);
    // The default mass belongs with the dynamic default type. Code that changes the type to static
    // has to set the mass as well, as the step tests do with 0.
    EXPECT_EQ(1.0f, data.m_Mass);
    EXPECT_EQ(0.5f, data.m_Friction);
    EXPECT_EQ(0.0f, data.m_Restitution);
    EXPECT_EQ(0.0f, data.m_LinearDamping);
    EXPECT_EQ(0.0f, data.m_AngularDamping);
    EXPECT_EQ(1, data.m_Group);
    EXPECT_EQ(1, data.m_Mask);
    EXPECT_EQ(0, data.m_LockedRotation);
    EXPECT_EQ(1, data.m_Enabled);
    // The schema enumeration's numbers.
    EXPECT_EQ(0, COLLISION_OBJECT_TYPE_DYNAMIC);
    // Each number is checked as a literal, since a new value put in the middle of the enumeration
    // would shift those after it without any compile error.
    EXPECT_EQ(1, COLLISION_OBJECT_TYPE_KINEMATIC);
    EXPECT_EQ(2, COLLISION_OBJECT_TYPE_STATIC);
    EXPECT_EQ(3, COLLISION_OBJECT_TYPE_TRIGGER);
}

TEST(PhysicsRecords, StepContextIsAllZero)
{
    StepWorldContext step;
    EXPECT_EQ(0.0f, step.m_DT);
    // Each callback has its own user data pointer, so a caller fills in just the pairs it wants
    // and the rest stay null.
    EXPECT_EQ(nullptr, step.m_CollisionCallback);
    EXPECT_EQ(nullptr, step.m_CollisionUserData);
    EXPECT_EQ(nullptr, step.m_ContactPointCallback);
    EXPECT_EQ(nullptr, step.m_ContactPointUserData);
    EXPECT_EQ(nullptr, step.m_RayCastCallback);
    EXPECT_EQ(nullptr, step.m_RayCastUserData);
    EXPECT_EQ(nullptr, step.m_TriggerEnteredCallback);
    EXPECT_EQ(nullptr, step.m_TriggerEnteredUserData);
    EXPECT_EQ(nullptr, step.m_TriggerExitedCallback);
    EXPECT_EQ(nullptr, step.m_TriggerExitedUserData);
}

TEST(PhysicsRecords, RayCastRequestAndResponse)
{
    RayCastRequest request;
    // Zero length: both ends at the origin, which the step refuses.
    EXPECT_EQ(0.0f, request.m_From.getX());
    EXPECT_EQ(0.0f, request.m_From.getY());
    EXPECT_EQ(0.0f, request.m_From.getZ());
    EXPECT_EQ(0.0f, request.m_To.getX());
    EXPECT_EQ(0.0f, request.m_To.getY());
    EXPECT_EQ(0.0f, request.m_To.getZ());
    // The default is all bits set instead of null because a collision object's user data defaults
    // to null: a null here would match each object that was given no user data.
    EXPECT_EQ((void*)~(uintptr_t)0, request.m_IgnoredUserData);
    EXPECT_EQ(nullptr, request.m_UserData);
    // All sixteen bits are set, so a new request accepts every category until the caller narrows
    // it.
    EXPECT_EQ(0xffff, request.m_Mask);
    EXPECT_EQ(0, request.m_UserId);

    RayCastResponse response;
    // A fraction of 1 is the far end of the ray. It goes with m_Hit at 0, so a reader has to test
    // m_Hit before using the position or the normal.
    EXPECT_EQ(1.0f, response.m_Fraction);
    EXPECT_EQ(0.0f, response.m_Position.getX());
    EXPECT_EQ(0.0f, response.m_Normal.getX());
    EXPECT_EQ(0.0f, response.m_Normal.getY());
    EXPECT_EQ(nullptr, response.m_CollisionObjectUserData);
    EXPECT_EQ(0, response.m_CollisionObjectGroup);
    EXPECT_EQ(0, response.m_Hit);
}

TEST(PhysicsRecords, DebugCallbacksAndHullFlags)
{
    DebugCallbacks callbacks;
    EXPECT_EQ(nullptr, callbacks.m_DrawLines);
    EXPECT_EQ(nullptr, callbacks.m_DrawTriangles);
    EXPECT_EQ(nullptr, callbacks.m_UserData);
    EXPECT_EQ(1.0f, callbacks.m_Alpha);
    EXPECT_EQ(1.0f, callbacks.m_Scale);
    EXPECT_EQ(1.0f, callbacks.m_InvScale);
    EXPECT_EQ(1.0f, callbacks.m_DebugScale);

    HullFlags flags;
    EXPECT_EQ(0, flags.m_FlipHorizontal);
    EXPECT_EQ(0, flags.m_FlipVertical);
    // The two flips take one byte each with no padding, so a change of field type shows up here.
    EXPECT_EQ(2u, sizeof(HullFlags));
}

TEST(PhysicsRecords, Context2DAndSocketName)
{
    Context2D context;
    EXPECT_EQ(0.0f, context.m_Gravity.x);
    EXPECT_EQ(-10.0f, context.m_Gravity.y);
    EXPECT_EQ(0u, context.m_Socket);
    EXPECT_EQ(1.0f, context.m_Scale);
    EXPECT_EQ(1.0f, context.m_InvScale);
    EXPECT_EQ(0.0f, context.m_ContactImpulseLimit);
    EXPECT_EQ(0.0f, context.m_TriggerEnterLimit);
    // A context made directly has no room for worlds; the world count of NewContextParams plays no
    // part in this constructor.
    EXPECT_EQ(0u, context.m_Worlds.Capacity());
    EXPECT_STREQ("@physics", PHYSICS_SOCKET_NAME);
}

// The one pair of conversions: in by the scale, out by its inverse.
TEST(PhysicsRecords, ScaleRoundTrip)
{
    Context2D context;
    // A power of two and its reciprocal are exact in floating point, which lets the round trip be
    // compared with EXPECT_EQ.
    context.m_Scale = 0.5f;
    context.m_InvScale = 2.0f;
    EXPECT_EQ(5.0f, ToPhysics(&context, 10.0f));
    b2Vec2 p = ToPhysics(&context, Point3(10.0f, -4.0f, 7.0f));
    EXPECT_EQ(5.0f, p.x);
    EXPECT_EQ(-2.0f, p.y);
    // The way back doubles 5 and -2 to 10 and -4. The z of 7 was lost on the way in, since a
    // b2Vec2 has no place for it, and returns as 0.
    Point3 back = FromPhysics(&context, p);
    EXPECT_EQ(10.0f, back.getX());
    EXPECT_EQ(-4.0f, back.getY());
    EXPECT_EQ(0.0f, back.getZ());
    EXPECT_EQ(10.0f, FromPhysics(&context, 5.0f));
}
