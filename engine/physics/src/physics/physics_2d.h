// The 2D variant's private records, and the scale rule: every value entering
// Box2D goes through ToPhysics, every value leaving it through FromPhysics.
#ifndef WY_PHYSICS_2D_H
#define WY_PHYSICS_2D_H

#include <box2d/b2_math.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <physics/physics.h>
#include <wylib/array.h>
#include <wylib/message.h>

#include "physics/debug_draw.h"
#include "physics/overlap_cache.h"

namespace wyPhysics
{
    struct Context2D
    {
        // Gravity (0, -10), no socket, scale and inverse scale 1, both limits 0.
        Context2D();

        wyArray<World2D*> m_Worlds;       // capacity m_WorldCount
        DebugCallbacks m_DebugCallbacks;
        b2Vec2 m_Gravity;                 // times scale
        wyMessage::HSocket m_Socket;      // "@physics", 0 when none
        float m_Scale;                    // physics units per engine unit
        float m_InvScale;                 // 1 / m_Scale
        float m_ContactImpulseLimit;      // times scale
        float m_TriggerEnterLimit;        // times scale
    };

    struct World2D;

    // Reports collisions and contact points after Box2D solves each contact.
    class ContactListener : public b2ContactListener
    {
    public:
        explicit ContactListener(World2D* world) : m_World(world), m_StepContext(0) {}
        void SetStepWorldContext(const StepWorldContext* context) { m_StepContext = context; }
        void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

    private:
        World2D* m_World;
        const StepWorldContext* m_StepContext; // of the running step
    };

    struct World2D
    {
        World2D(Context2D* context, const NewWorldParams& params);

        OverlapCache m_TriggerOverlaps;            // keyed by the body's address
        Context2D* m_Context;
        b2World m_World;
        wyArray<RayCastRequest> m_RayCastRequests; // capacity 64, emptied by each step
        DebugDraw2D m_DebugDraw;                   // over the context's debug callbacks
        ContactListener m_ContactListener;
        GetWorldTransformCallback m_GetWorldTransformCallback;
        SetWorldTransformCallback m_SetWorldTransformCallback;
    };

    // Engine units into physics units.
    inline float ToPhysics(const Context2D* context, float value)
    {
        return value * context->m_Scale;
    }

    inline b2Vec2 ToPhysics(const Context2D* context, const Point3& point)
    {
        return b2Vec2(point.getX() * context->m_Scale, point.getY() * context->m_Scale);
    }

    inline b2Vec2 ToPhysics(const Context2D* context, const Vector3& vector)
    {
        return b2Vec2(vector.getX() * context->m_Scale, vector.getY() * context->m_Scale);
    }

    // Physics units back into engine units (z 0).
    inline float FromPhysics(const Context2D* context, float value)
    {
        return value * context->m_InvScale;
    }

    inline Point3 FromPhysics(const Context2D* context, const b2Vec2& point)
    {
        return Point3(point.x * context->m_InvScale, point.y * context->m_InvScale, 0.0f);
    }
}

#endif
