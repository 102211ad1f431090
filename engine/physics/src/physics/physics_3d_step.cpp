// One step of a 3D world: triggers and kinematic objects follow their owners,
// Bullet steps (rigid bodies write their poses back through their motion
// states), queued rays are answered, and collisions, contact points and
// trigger enters and exits are reported from Bullet's contact manifolds.
#include <physics/physics.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <wylib/log.h>
#include <wylib/profile.h>

#include "physics/physics_3d.h"

namespace wyPhysics
{
    // Bullet's closest hit, passing over triggers and the ignored object
    // without shortening the ray.
    class ProcessRayCastResultCallback3D : public btCollisionWorld::ClosestRayResultCallback
    {
    public:
        ProcessRayCastResultCallback3D(const btVector3& from, const btVector3& to, uint16_t mask,
                                       void* ignored_user_data)
            : btCollisionWorld::ClosestRayResultCallback(from, to), m_IgnoredUserData(ignored_user_data)
        {
            // Bullet tests a pair both ways, ray mask against object group and ray group against
            // object mask. With all 16 bits set in the ray's group the second test passes for an
            // object with any of those mask bits, so the request's mask decides: mask 2 reaches
            // groups 2 and 3 but not group 1.
            m_collisionFilterGroup = 0xffff;
            m_collisionFilterMask = mask;
        }

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normal_in_world_space) override
        {
            // Bullet cuts the ray to the fraction returned here. Returning the current closest one
            // changes nothing: with a wall already hit at 0.6, a trigger at 0.3 returns 0.6 and
            // the wall stays the answer. The comparison is by user pointer, so objects that share
            // the ignored pointer are all passed over.
            const btCollisionObject* object = result.m_collisionObject;
            if (object->getUserPointer() == m_IgnoredUserData ||
                (object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE))
                return m_closestHitFraction;
            return btCollisionWorld::ClosestRayResultCallback::addSingleResult(result, normal_in_world_space);
        }

        void* m_IgnoredUserData;
    };

    // Only queues the ray; StepWorld3D answers it after the simulation, so it sees the poses of
    // that later step. Once 128 rays wait, further ones are dropped until a step empties the
    // queue.
    void RequestRayCast3D(World3D* world, const RayCastRequest& request)
    {
        if (world->m_RayCastRequests.Full())
        {
            wyLogWarning("Ray cast query buffer is full (%d), ignoring request.", (int)RAY_QUEUE_CAPACITY_3D);
            return;
        }
        // Written as a negated comparison so that a NaN in either end is refused too; a plain "<=
        // 0" would let it through.
        if (!(lengthSqr(request.m_To - request.m_From) > 0.0f))
        {
            wyLogWarning("Ray had 0 length when ray casting, ignoring request.");
            return;
        }
        world->m_RayCastRequests.Push(request);
    }

    // Pulls poses from the owners for ghost objects and kinematic bodies; dynamic bodies are
    // skipped because their pose travels the other way. The get-transform callback must be set,
    // which StepWorld3D checks before calling.
    static void UpdateTriggers(World3D* world)
    {
        WY_PROFILE("Physics", "UpdateTriggers");
        Context3D* context = world->m_Context;
        btCollisionObjectArray& objects = world->m_DynamicsWorld->getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i)
        {
            btCollisionObject* object = objects[i];
            if (!btGhostObject::upcast(object) && !object->isKinematicObject())
                continue;
            const btTransform& current = object->getWorldTransform();
            Point3 old_position = FromPhysicsPoint(context, current.getOrigin());
            Quat old_rotation = FromBullet(current.getRotation());
            wyTransform::Transform transform;
            world->m_GetWorldTransformCallback(object->getUserPointer(), transform);
            Point3 position(transform.m_Translation);
            Quat rotation = transform.m_Rotation;
            // For unit quaternions a turn by a small angle t changes the four components by about
            // t / 2 in length, so 7e-05 is passed at roughly 0.017 radians, or 1 degree. Smaller
            // moves leave the Bullet object as it is, and they add up, since the comparison is
            // with the pose last set.
            Vector4 dq = Vector4(rotation) - Vector4(old_rotation);
            if (distSqr(old_position, position) > 5e-05f * context->m_Scale || lengthSqr(dq) > 7e-05f)
            {
                object->setWorldTransform(btTransform(BasisFromQuat(rotation), ToPhysics(context, position)));
                // TriggerCallbacks skips sleeping objects, so a trigger that moved has to be awake
                // for its new overlaps to be seen.
                object->activate();
            }
        }
    }

    static void RayCasts(World3D* world, const StepWorldContext& step_context)
    {
        WY_PROFILE("Physics", "RayCasts");
        Context3D* context = world->m_Context;
        // The size is read again on each pass, so a ray queued from inside the response callback
        // is answered in this same loop if the queue has room. The queue is cleared only after the
        // loop, because request refers into it.
        for (uint32_t i = 0; i < world->m_RayCastRequests.Size(); ++i)
        {
            const RayCastRequest& request = world->m_RayCastRequests[i];
            if (!step_context.m_RayCastCallback)
            {
                wyLogWarning("Ray cast requested without any response callback, skipped.");
                continue;
            }
            btVector3 from = ToPhysics(context, request.m_From);
            btVector3 to = ToPhysics(context, request.m_To);
            ProcessRayCastResultCallback3D callback(from, to, request.m_Mask, request.m_IgnoredUserData);
            world->m_DynamicsWorld->rayTest(from, to, callback);
            RayCastResponse response;
            response.m_Fraction = callback.m_closestHitFraction;
            response.m_Hit = callback.hasHit() ? 1 : 0;
            // Bullet leaves the hit point and normal unset without a hit.
            if (callback.hasHit())
            {
                response.m_Position = FromPhysicsPoint(context, callback.m_hitPointWorld);
                const btVector3& n = callback.m_hitNormalWorld;
                // A direction, so it is copied without the scale that positions need.
                response.m_Normal = Vector3(n.getX(), n.getY(), n.getZ());
                response.m_CollisionObjectUserData = callback.m_collisionObject->getUserPointer();
                response.m_CollisionObjectGroup =
                    (uint16_t)callback.m_collisionObject->getBroadphaseHandle()->m_collisionFilterGroup;
            }
            step_context.m_RayCastCallback(response, request, step_context.m_RayCastUserData);
        }
        world->m_RayCastRequests.SetSize(0);
    }

    // True only for objects that are asleep or switched off; one that merely wants to sleep still
    // counts as active.
    static bool IsResting(const btCollisionObject* object)
    {
        int state = object->getActivationState();
        return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
    }

    static uint16_t Group(const btCollisionObject* object)
    {
        // The group lives in the broadphase proxy, so the object must be in the world; objects
        // taken from a manifold are.
        return (uint16_t)object->getBroadphaseHandle()->m_collisionFilterGroup;
    }

    static btVector3 Velocity(const btCollisionObject* object)
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        return body ? body->getLinearVelocity() : btVector3(0.0f, 0.0f, 0.0f);
    }

    // What a contact point reports as an object's mass: infinite for static
    // and kinematic bodies (inverse mass 0), 0 for a trigger, which has none.
    static float Mass(const btCollisionObject* object)
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        return body ? 1.0f / body->getInvMass() : 0.0f;
    }

    static void CollisionCallbacks(World3D* world, const StepWorldContext& step_context)
    {
        WY_PROFILE("Physics", "CollisionCallbacks");
        Context3D* context = world->m_Context;
        btDispatcher* dispatcher = world->m_DynamicsWorld->getDispatcher();
        // Each flag falls when its callback returns false, which ends that kind of report for the
        // rest of this step only. The loop goes on while either is still wanted.
        bool collisions = true, points = true;
        int manifold_count = dispatcher->getNumManifolds();
        for (int m = 0; m < manifold_count && (collisions || points); ++m)
        {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            const btCollisionObject* a = manifold->getBody0();
            const btCollisionObject* b = manifold->getBody1();
            if (IsResting(a) && IsResting(b))
                continue;
            // Bullet keeps a manifold for every pair whose bounds overlap; one
            // without points is no contact.
            int point_count = manifold->getNumContacts();
            if (point_count == 0)
                continue;
            float largest = 0.0f;
            if (points)
                for (int p = 0; p < point_count; ++p)
                    largest = btMax(largest, manifold->getContactPoint(p).getAppliedImpulse());
            // Both sides are in physics units, the limit having been scaled beforehand. With limit
            // 0 every touching pair passes, as largest starts at 0.
            if (largest < context->m_ContactImpulseLimit)
                continue;
            if (collisions && step_context.m_CollisionCallback)
                collisions = step_context.m_CollisionCallback(a->getUserPointer(), Group(a), b->getUserPointer(),
                                                              Group(b), step_context.m_CollisionUserData);
            if (!points || !step_context.m_ContactPointCallback)
                continue;
            // Linear velocity of A as seen from B, shared by all points of the pair; spin is not
            // included and a trigger counts as still.
            btVector3 relative = Velocity(a) - Velocity(b);
            for (int p = 0; p < point_count; ++p)
            {
                const btManifoldPoint& pt = manifold->getContactPoint(p);
                ContactPoint point;
                point.m_PositionA = FromPhysicsPoint(context, pt.getPositionWorldOnA());
                point.m_PositionB = FromPhysicsPoint(context, pt.getPositionWorldOnB());
                const btVector3& n = pt.m_normalWorldOnB;
                // Bullet's normal points from B towards A; the report has it from A towards B.
                point.m_Normal = Vector3(-n.getX(), -n.getY(), -n.getZ());
                point.m_RelativeVelocity = FromPhysicsVector(context, relative);
                point.m_UserDataA = a->getUserPointer();
                point.m_UserDataB = b->getUserPointer();
                // Bullet's distance is negative while shapes overlap, so the sign is turned to
                // give a positive depth: -0.02 at scale 0.1 is reported as 0.2 engine units.
                point.m_Distance = -pt.getDistance() * context->m_InvScale;
                point.m_AppliedImpulse = pt.getAppliedImpulse() * context->m_InvScale;
                point.m_MassA = Mass(a);
                point.m_MassB = Mass(b);
                point.m_GroupA = Group(a);
                point.m_GroupB = Group(b);
                points = step_context.m_ContactPointCallback(point, step_context.m_ContactPointUserData);
                if (!points)
                    break;
            }
        }
    }

    // Runs the overlap cache through one cycle: reset, one add for each overlapping pair, then
    // prune. The entered callback goes in with the adds and the exited one with the prune, so the
    // order must stay. Unlike CollisionCallbacks, one resting object is enough to skip a pair.
    static void TriggerCallbacks(World3D* world, const StepWorldContext& step_context)
    {
        WY_PROFILE("Physics", "TriggerCallbacks");
        OverlapCacheReset(&world->m_TriggerOverlaps);
        btDispatcher* dispatcher = world->m_DynamicsWorld->getDispatcher();
        int manifold_count = dispatcher->getNumManifolds();
        for (int m = 0; m < manifold_count; ++m)
        {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            const btCollisionObject* a = manifold->getBody0();
            const btCollisionObject* b = manifold->getBody1();
            if (IsResting(a) || IsResting(b))
                continue;
            if (!btGhostObject::upcast(a) && !btGhostObject::upcast(b))
                continue;
            int point_count = manifold->getNumContacts();
            if (point_count == 0)
                continue;
            float largest = 0.0f;
            for (int p = 0; p < point_count; ++p)
                largest = btMax(largest, manifold->getContactPoint(p).getDistance());
            if (largest < world->m_Context->m_TriggerEnterLimit)
                continue;
            OverlapCacheAddData data;
            data.m_TriggerEnteredCallback = step_context.m_TriggerEnteredCallback;
            data.m_TriggerEnteredUserData = step_context.m_TriggerEnteredUserData;
            data.m_ObjectA = (void*)a;
            data.m_UserDataA = a->getUserPointer();
            data.m_GroupA = Group(a);
            data.m_ObjectB = (void*)b;
            data.m_UserDataB = b->getUserPointer();
            data.m_GroupB = Group(b);
            OverlapCacheAdd(&world->m_TriggerOverlaps, data);
        }
        OverlapCachePruneData prune;
        prune.m_TriggerExitedCallback = step_context.m_TriggerExitedCallback;
        prune.m_TriggerExitedUserData = step_context.m_TriggerExitedUserData;
        OverlapCachePrune(&world->m_TriggerOverlaps, prune);
    }

    void StepWorld3D(World3D* world, const StepWorldContext& step_context)
    {
        // Owners' poses go in before the simulation, so that contacts are found where the triggers
        // are now and not where they were a step ago.
        if (world->m_GetWorldTransformCallback)
            UpdateTriggers(world);
        {
            WY_PROFILE("Physics", "StepSimulation");
            // At most one substep of 1/60 s runs. A DT of 1/30 therefore advances the world by
            // only 1/60 and the rest is dropped, while a DT of 1/120 simulates on every second
            // call. When no substep runs, the reports below read the manifolds left by the last
            // one.
            world->m_DynamicsWorld->stepSimulation(step_context.m_DT, 1, 1.0f / 60.0f);
        }
        if (!world->m_RayCastRequests.Empty())
            RayCasts(world, step_context);
        if (step_context.m_CollisionCallback || step_context.m_ContactPointCallback)
            CollisionCallbacks(world, step_context);
        // Called even when no trigger callback is set, so the overlap cache keeps up with the
        // world and callbacks can be given in a later step.
        TriggerCallbacks(world, step_context);
        // What is drawn follows SetDrawDebug3D (mode 0, nothing drawn).
        if (world->m_DebugDraw.getDebugMode())
            world->m_DynamicsWorld->debugDrawWorld();
    }
}
