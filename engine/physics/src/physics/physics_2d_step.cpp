// One step of a 2D world: kinematic objects follow their owners, Box2D steps,
// dynamic objects are written back, queued rays are answered, and collisions,
// contact points and trigger enters and exits are reported.
#include <physics/physics.h>

#include <math.h>

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <wylib/log.h>
#include <wylib/profile.h>

#include "physics/physics_2d.h"

namespace wyPhysics
{
    // Advances a 2D world by one step and reports what came of it. StepWorld2D drives the rest in
    // a fixed order, so that rays, sensor contacts and trigger overlaps are read from the world as
    // the step left it. Solid contacts take another path: ContactListener::PostSolve reports them
    // from inside the Box2D step, through a step context that is set only for that time. Rays wait
    // in the world's queue from RequestRayCast2D until the next step, and the trigger overlap
    // cache lives on from step to step.
    static const uint32_t RAY_QUEUE_CAPACITY = 64;

    // A turn about z puts the half angle into z and w: pi/2 gives z = w = 0.7071, which
    // AngleFromQuat turns back into pi/2.
    static Quat QuatFromAngle(float angle)
    {
        return Quat(0.0f, 0.0f, sinf(angle * 0.5f), cosf(angle * 0.5f));
    }

    // Expects a unit quaternion. The result of atan2f lies between -pi and pi, so an owner turned
    // by 270 degrees comes back as -90.
    static float AngleFromQuat(const Quat& q)
    {
        float x = q.getX(), y = q.getY(), z = q.getZ(), w = q.getW();
        return atan2f(2.0f * (x * y + w * z), 1.0f - 2.0f * (y * y + z * z));
    }

    // A shape with m_filterPerChild has a filter for each child; for other shapes filter 0 stands
    // for the whole fixture, whatever the child.
    static uint16_t Category(const b2Fixture* fixture, int32 child)
    {
        return fixture->GetFilterData(fixture->GetShape()->m_filterPerChild ? child : 0).categoryBits;
    }

    // Box2D calls this during Step for contacts it has solved. The world is locked meanwhile, so
    // the callbacks invoked here must not create or destroy bodies.
    void ContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
    {
        const StepWorldContext* step = m_StepContext;
        if (!step || !contact->IsTouching() || (!step->m_CollisionCallback && !step->m_ContactPointCallback))
            return;
        Context2D* context = m_World->m_Context;
        float largest = 0.0f;
        for (int32 i = 0; i < impulse->count; ++i)
            largest = b2Max(largest, impulse->normalImpulses[i]);
        // The strongest point decides for the whole contact and for both callbacks: with impulses
        // 0.2 and 0.7 and a limit of 0.5, the contact is reported with both of its points.
        if (largest < context->m_ContactImpulseLimit)
            return;

        b2Fixture* fa = contact->GetFixtureA();
        b2Fixture* fb = contact->GetFixtureB();
        uint16_t group_a = Category(fa, contact->GetChildIndexA());
        uint16_t group_b = Category(fb, contact->GetChildIndexB());
        if (step->m_CollisionCallback)
            step->m_CollisionCallback(fa->GetUserData().pointer, group_a, fb->GetUserData().pointer, group_b,
                                      step->m_CollisionUserData);
        if (!step->m_ContactPointCallback)
            return;
        b2Body* ba = fa->GetBody();
        b2Body* bb = fb->GetBody();
        b2WorldManifold world_manifold;
        contact->GetWorldManifold(&world_manifold);
        const b2Manifold* manifold = contact->GetManifold();
        int32 count = b2Min(impulse->count, manifold->pointCount);
        // Velocity of B as seen from A: with A at 3 and B at 1 along x this is -2.
        b2Vec2 relative = bb->GetLinearVelocity() - ba->GetLinearVelocity();
        for (int32 i = 0; i < count; ++i)
        {
            ContactPoint point;
            point.m_PositionA = FromPhysics(context, world_manifold.points[i]);
            point.m_PositionB = point.m_PositionA;
            point.m_Normal = Vector3(world_manifold.normal.x, world_manifold.normal.y, 0.0f);
            point.m_RelativeVelocity = Vector3(FromPhysics(context, relative.x), FromPhysics(context, relative.y), 0.0f);
            point.m_UserDataA = ba->GetUserData().pointer;
            point.m_UserDataB = bb->GetUserData().pointer;
            point.m_Distance = FromPhysics(context, manifold->points[i].distance);
            point.m_AppliedImpulse = FromPhysics(context, impulse->normalImpulses[i]);
            point.m_MassA = ba->GetMass();
            point.m_MassB = bb->GetMass();
            point.m_GroupA = group_a;
            point.m_GroupB = group_b;
            step->m_ContactPointCallback(point, step->m_ContactPointUserData);
        }
    }

    // Answers one ray: sensors and the ignored object are passed over, and
    // returning the fraction keeps only nearer hits after each one.
    class RayCastCollector : public b2RayCastCallback
    {
    public:
        // The ignored pointer starts with all bits set rather than null, because null would match
        // bodies that have no user data.
        explicit RayCastCollector(Context2D* context)
            : m_Context(context), m_IgnoredUserData((void*)~(uintptr_t)0), m_CollisionGroup(0xffff),
              m_CollisionMask(0xffff)
        {
        }

        // Box2D does not report hits in order of distance. An accepted hit overwrites the response
        // and clips the ray: after hits at 0.8 and then 0.3, nothing beyond 0.3 is reported, so
        // the last one written is the nearest.
        float ReportFixture(b2Fixture* fixture, int32 child, const b2Vec2& point, const b2Vec2& normal,
                            float fraction) override
        {
            // Returning -1 tells Box2D to go on as if the fixture were not there, with the ray at
            // its present length.
            if (fixture->IsSensor() || fixture->GetBody()->GetUserData().pointer == m_IgnoredUserData)
                return -1.0f;
            const b2Filter& filter = fixture->GetFilterData(fixture->GetShape()->m_filterPerChild ? child : 0);
            if ((m_CollisionMask & filter.categoryBits) == 0 || (m_CollisionGroup & filter.maskBits) == 0)
                return -1.0f;
            m_Response.m_Hit = 1;
            m_Response.m_Fraction = fraction;
            m_Response.m_CollisionObjectGroup = filter.categoryBits;
            m_Response.m_CollisionObjectUserData = fixture->GetBody()->GetUserData().pointer;
            m_Response.m_Normal = Vector3(normal.x, normal.y, 0.0f);
            m_Response.m_Position = FromPhysics(m_Context, point);
            return fraction;
        }

        Context2D* m_Context;
        RayCastResponse m_Response;
        void* m_IgnoredUserData;
        uint16_t m_CollisionGroup;
        uint16_t m_CollisionMask;
    };

    // Only queues the ray; the answer comes through the ray callback during the next StepWorld2D.
    // A refused request gets a warning in the log and no answer.
    void RequestRayCast2D(World2D* world, const RayCastRequest& request)
    {
        if (world->m_RayCastRequests.Full())
        {
            wyLogWarning("Ray cast query buffer is full (%d), ignoring request.", (int)RAY_QUEUE_CAPACITY);
            return;
        }
        // The negated comparison refuses a NaN length along with zero, either of which would leave
        // Box2D without a direction to cast in.
        if (!(lengthSqr(request.m_To - request.m_From) > 0.0f))
        {
            wyLogWarning("Ray had 0 length when ray casting, ignoring request.");
            return;
        }
        world->m_RayCastRequests.Push(request);
    }

    // Calls m_GetWorldTransformCallback without testing it, so StepWorld2D must check it first.
    static void UpdateKinematic(World2D* world)
    {
        WY_PROFILE("Physics", "UpdateKinematic");
        Context2D* context = world->m_Context;
        for (b2Body* body = world->m_World.GetBodyList(); body; body = body->GetNext())
        {
            if (body->GetType() != b2_kinematicBody)
                continue;
            Point3 old_position = FromPhysics(context, body->GetPosition());
            Quat old_rotation = QuatFromAngle(body->GetAngle());
            wyTransform::Transform transform;
            world->m_GetWorldTransformCallback(body->GetUserData().pointer, transform);
            Point3 position(transform.m_Translation);
            Quat rotation = transform.m_Rotation;
            Vector4 dq = Vector4(rotation) - Vector4(old_rotation);
            // Both limits are squared. At scale 1 a move must exceed about 0.0071 units, and a
            // turn about z about 0.0167 radians, nearly one degree. The comparison is with the
            // body's own pose, so moves below the limit add up until they pass it.
            bool changed = distSqr(old_position, position) > 5e-05f * context->m_Scale || lengthSqr(dq) > 7e-05f;
            if (changed)
            {
                body->SetTransform(ToPhysics(context, position), AngleFromQuat(rotation));
                // SetTransform gives the body no velocity, so it could fall asleep while its owner
                // moves it, and Box2D does not update contacts when neither body is awake. Sleep
                // is allowed again once the owner rests.
                body->SetSleepingAllowed(false);
                body->SetAwake(true);
            }
            else
                body->SetSleepingAllowed(true);
        }
    }

    // The listener holds a pointer to the caller's step context, so it is set just before Step and
    // cleared right after; PostSolve does nothing while it is null.
    static void StepSimulation(World2D* world, const StepWorldContext& step_context)
    {
        WY_PROFILE("Physics", "StepSimulation");
        world->m_ContactListener.SetStepWorldContext(&step_context);
        world->m_World.Step(step_context.m_DT, 10, 10);
        world->m_ContactListener.SetStepWorldContext(0);
        if (!world->m_SetWorldTransformCallback)
            return;
        Context2D* context = world->m_Context;
        for (b2Body* body = world->m_World.GetBodyList(); body; body = body->GetNext())
        {
            // Kinematic bodies take their pose from the owner, so they are not written back, and a
            // disabled body has not been simulated.
            if (body->GetType() != b2_dynamicBody || !body->IsEnabled())
                continue;
            world->m_SetWorldTransformCallback(body->GetUserData().pointer, FromPhysics(context, body->GetPosition()),
                                               QuatFromAngle(body->GetAngle()));
        }
    }

    static void RayCasts(World2D* world, const StepWorldContext& step_context)
    {
        WY_PROFILE("Physics", "RayCasts");
        Context2D* context = world->m_Context;
        RayCastCollector collector(context);
        // The size is read again on each turn, so a ray requested from inside the callback is
        // answered in this same pass.
        for (uint32_t i = 0; i < world->m_RayCastRequests.Size(); ++i)
        {
            const RayCastRequest& request = world->m_RayCastRequests[i];
            if (!step_context.m_RayCastCallback)
            {
                wyLogWarning("Ray cast requested without any response callback, skipped.");
                continue;
            }
            // One collector serves all the rays, so the hit of the ray before must be cleared. The
            // other response fields mean something only when m_Hit is set.
            collector.m_Response.m_Hit = 0;
            collector.m_IgnoredUserData = request.m_IgnoredUserData;
            collector.m_CollisionMask = request.m_Mask;
            world->m_World.RayCast(&collector, ToPhysics(context, request.m_From), ToPhysics(context, request.m_To));
            step_context.m_RayCastCallback(collector.m_Response, request, step_context.m_RayCastUserData);
        }
        world->m_RayCastRequests.SetSize(0);
    }

    static bool IsSensorContact(b2Contact* contact)
    {
        return contact->IsTouching() && (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor());
    }

    // Box2D solves no impulses for sensors, so PostSolve does not see them; they are found here
    // and reported on each step for as long as they touch. The caller has checked
    // m_CollisionCallback.
    static void CollisionCallbacks(World2D* world, const StepWorldContext& step_context)
    {
        WY_PROFILE("Physics", "CollisionCallbacks");
        for (b2Contact* contact = world->m_World.GetContactList(); contact; contact = contact->GetNext())
        {
            if (!IsSensorContact(contact))
                continue;
            b2Fixture* fa = contact->GetFixtureA();
            b2Fixture* fb = contact->GetFixtureB();
            step_context.m_CollisionCallback(fa->GetUserData().pointer, Category(fa, contact->GetChildIndexA()),
                                             fb->GetUserData().pointer, Category(fb, contact->GetChildIndexB()),
                                             step_context.m_CollisionUserData);
        }
    }

    // Reset, add and prune form one pass over the overlap cache and must stay in this order: the
    // enter callback travels with the adds, the exit callback with the prune that follows them.
    static void TriggerCallbacks(World2D* world, const StepWorldContext& step_context)
    {
        WY_PROFILE("Physics", "TriggerCallbacks");
        OverlapCacheReset(&world->m_TriggerOverlaps);
        for (b2Contact* contact = world->m_World.GetContactList(); contact; contact = contact->GetNext())
        {
            if (!IsSensorContact(contact))
                continue;
            const b2Manifold* manifold = contact->GetManifold();
            float depth = 0.0f;
            for (int32 i = 0; i < manifold->pointCount; ++i)
                depth = b2Max(depth, manifold->points[i].distance);
            // The deepest point decides: with a limit of 0.5, points at 0.2 and 0.6 count as an
            // overlap, while 0.2 and 0.4 do not. With a limit of 0 a touching pair passes even
            // without manifold points.
            if (depth < world->m_Context->m_TriggerEnterLimit)
                continue;
            b2Fixture* fa = contact->GetFixtureA();
            b2Fixture* fb = contact->GetFixtureB();
            OverlapCacheAddData data;
            data.m_TriggerEnteredCallback = step_context.m_TriggerEnteredCallback;
            data.m_TriggerEnteredUserData = step_context.m_TriggerEnteredUserData;
            // Overlaps are recorded between bodies, not fixtures, so several touching fixtures of
            // the same two bodies name the same pair of objects.
            data.m_ObjectA = fa->GetBody();
            data.m_UserDataA = fa->GetBody()->GetUserData().pointer;
            data.m_GroupA = Category(fa, contact->GetChildIndexA());
            data.m_ObjectB = fb->GetBody();
            data.m_UserDataB = fb->GetBody()->GetUserData().pointer;
            data.m_GroupB = Category(fb, contact->GetChildIndexB());
            OverlapCacheAdd(&world->m_TriggerOverlaps, data);
        }
        OverlapCachePruneData prune;
        prune.m_TriggerExitedCallback = step_context.m_TriggerExitedCallback;
        prune.m_TriggerExitedUserData = step_context.m_TriggerExitedUserData;
        OverlapCachePrune(&world->m_TriggerOverlaps, prune);
    }

    void StepWorld2D(World2D* world, const StepWorldContext& step_context)
    {
        if (world->m_GetWorldTransformCallback)
            UpdateKinematic(world);
        StepSimulation(world, step_context);
        if (!world->m_RayCastRequests.Empty())
            RayCasts(world, step_context);
        if (step_context.m_CollisionCallback)
            CollisionCallbacks(world, step_context);
        // Runs even when no trigger callback is set, so that the overlap cache keeps following the
        // world.
        TriggerCallbacks(world, step_context);
        // What is drawn follows SetDrawDebug2D (no flags, nothing drawn).
        if (world->m_DebugDraw.GetFlags())
            world->m_World.DebugDraw();
    }
}
