// The 3D variant's private records over Bullet, and the scale rule: every
// value entering Bullet goes through ToPhysics, every value leaving it through
// FromPhysics.
#ifndef WY_PHYSICS_3D_H
#define WY_PHYSICS_3D_H

#include <btBulletDynamicsCommon.h>

#include <physics/physics.h>
#include <wylib/array.h>
#include <wylib/message.h>

#include "physics/debug_draw.h"
#include "physics/overlap_cache.h"

namespace wyPhysics
{
    // The axis-sweep broadphase holds this many objects; Bullet checks running
    // out only with an assertion that release builds leave out, and then
    // corrupts its sentinel, so the layer refuses the next object itself.
    const uint32_t MAX_OBJECTS_3D = 1024;
    const uint32_t RAY_QUEUE_CAPACITY_3D = 128;

    struct Context3D
    {
        // Gravity (0, -10, 0), no socket, scale and inverse scale 1, both limits 0.
        Context3D();

        wyArray<World3D*> m_Worlds;       // capacity m_WorldCount
        DebugCallbacks m_DebugCallbacks;
        Vector3 m_Gravity;                // times scale
        wyMessage::HSocket m_Socket;      // "@physics", 0 when none
        float m_Scale;                    // physics units per engine unit
        float m_InvScale;                 // 1 / m_Scale
        float m_ContactImpulseLimit;      // times scale
        float m_TriggerEnterLimit;        // times scale
    };

    struct CollisionObject3D;

    struct World3D
    {
        World3D(Context3D* context, const NewWorldParams& params);
        ~World3D();

        OverlapCache m_TriggerOverlaps;            // keyed by the Bullet object's address
        wyArray<RayCastRequest> m_RayCastRequests; // capacity 128, emptied by each step
        DebugDraw3D m_DebugDraw;
        Context3D* m_Context;
        btDefaultCollisionConfiguration* m_CollisionConfiguration;
        btCollisionDispatcher* m_Dispatcher;
        btAxisSweep3* m_Broadphase;
        btSequentialImpulseConstraintSolver* m_Solver;
        btDiscreteDynamicsWorld* m_DynamicsWorld;
        GetWorldTransformCallback m_GetWorldTransformCallback;
        SetWorldTransformCallback m_SetWorldTransformCallback;
        wyArray<CollisionObject3D*> m_Objects;     // every object made and not deleted, enabled or not
    };

    // The HCollisionObject of the 3D variant.
    struct CollisionObject3D
    {
        btCollisionObject* m_Object;
        uint16_t m_Group;
        uint16_t m_Mask;
        uint32_t m_Index;         // in the world's m_Objects
    };

    inline CollisionObject3D* ToObject(HCollisionObject object)
    {
        return (CollisionObject3D*)object;
    }

    // Reads a rigid body's pose from its owner and writes the simulated pose back.
    class MotionState : public btMotionState
    {
    public:
        MotionState(Context3D* context, void* user_data, GetWorldTransformCallback get_world_transform,
                    SetWorldTransformCallback set_world_transform)
            : m_Context(context), m_UserData(user_data), m_GetWorldTransform(get_world_transform),
              m_SetWorldTransform(set_world_transform)
        {
        }
        void getWorldTransform(btTransform& world_transform) const override;
        void setWorldTransform(const btTransform& world_transform) override;

        Context3D* m_Context;
        void* m_UserData;
        GetWorldTransformCallback m_GetWorldTransform;
        SetWorldTransformCallback m_SetWorldTransform;
    };

    inline btVector3 ToPhysics(const Context3D* context, const Vector3& v)
    {
        return btVector3(v.getX(), v.getY(), v.getZ()) * context->m_Scale;
    }

    inline btVector3 ToPhysics(const Context3D* context, const Point3& p)
    {
        return btVector3(p.getX(), p.getY(), p.getZ()) * context->m_Scale;
    }

    inline Point3 FromPhysicsPoint(const Context3D* context, const btVector3& v)
    {
        return Point3(v.getX() * context->m_InvScale, v.getY() * context->m_InvScale, v.getZ() * context->m_InvScale);
    }

    inline Vector3 FromPhysicsVector(const Context3D* context, const btVector3& v)
    {
        return Vector3(v.getX() * context->m_InvScale, v.getY() * context->m_InvScale, v.getZ() * context->m_InvScale);
    }

    inline btQuaternion ToBullet(const Quat& q)
    {
        return btQuaternion(q.getX(), q.getY(), q.getZ(), q.getW());
    }

    inline Quat FromBullet(const btQuaternion& q)
    {
        return Quat(q.getX(), q.getY(), q.getZ(), q.getW());
    }

    // A basis from a quaternion that need not be of unit length (Bullet's own
    // normalisation by 2 / |q|^2).
    inline btMatrix3x3 BasisFromQuat(const Quat& q)
    {
        btMatrix3x3 basis;
        basis.setRotation(ToBullet(q));
        return basis;
    }
}

#endif
