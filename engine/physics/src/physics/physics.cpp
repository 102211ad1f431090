// Records shared by both variants, with their defaults.
#include <physics/physics.h>

#include <stdint.h>

#include "physics/physics_context.h"
#include "physics/physics_2d.h"

#include <wylib/log.h>

namespace wyPhysics
{
    // Gives the parameter, request and result records usable defaults, so a caller sets only what
    // differs, and holds two checks for creating a context. Callbacks start out null, meaning no
    // receiver. Both checks log a fatal message and return false on failure, so the caller must
    // test the result.
    const char* PHYSICS_SOCKET_NAME = "@physics";

    NewContextParams::NewContextParams()
        : m_Gravity(0.0f, -10.0f, 0.0f), m_WorldCount(4), m_Scale(1.0f), m_ContactImpulseLimit(0.0f),
          m_TriggerEnterLimit(0.0f)
    {
    }

    NewWorldParams::NewWorldParams()
        : m_WorldMin(-1000.0f, -1000.0f, -1000.0f), m_WorldMax(1000.0f, 1000.0f, 1000.0f),
          m_GetWorldTransformCallback(0), m_SetWorldTransformCallback(0)
    {
    }

    // Group and mask share bit 1, so two objects left at the defaults match each other's masks.
    CollisionObjectData::CollisionObjectData()
        : m_UserData(0), m_Type(COLLISION_OBJECT_TYPE_DYNAMIC), m_Mass(1.0f), m_Friction(0.5f),
          m_Restitution(0.0f), m_LinearDamping(0.0f), m_AngularDamping(0.0f), m_Group(1), m_Mask(1),
          m_LockedRotation(0), m_Enabled(1)
    {
    }

    StepWorldContext::StepWorldContext()
        : m_DT(0.0f), m_CollisionCallback(0), m_CollisionUserData(0), m_ContactPointCallback(0),
          m_ContactPointUserData(0), m_RayCastCallback(0), m_RayCastUserData(0), m_TriggerEnteredCallback(0),
          m_TriggerEnteredUserData(0), m_TriggerExitedCallback(0), m_TriggerExitedUserData(0)
    {
    }

    // The ignored user data defaults to a pointer with all bits set rather than null, because null
    // is the default user data of an object and would match it. The mask has all 16 group bits
    // set.
    RayCastRequest::RayCastRequest()
        : m_From(0.0f), m_To(0.0f), m_IgnoredUserData((void*)~(uintptr_t)0), m_UserData(0), m_Mask(0xffff),
          m_UserId(0)
    {
    }

    // A fraction of 1 stands for the end of the ray, matching m_Hit = 0.
    RayCastResponse::RayCastResponse()
        : m_Fraction(1.0f), m_Position(0.0f), m_Normal(0.0f), m_CollisionObjectUserData(0),
          m_CollisionObjectGroup(0), m_Hit(0)
    {
    }

    // m_Scale and m_InvScale are separate fields that start as reciprocals; whoever changes one
    // must change the other.
    DebugCallbacks::DebugCallbacks()
        : m_DrawLines(0), m_DrawTriangles(0), m_UserData(0), m_Alpha(1.0f), m_Scale(1.0f), m_InvScale(1.0f),
          m_DebugScale(1.0f)
    {
    }

    Context2D::Context2D()
        : m_Gravity(0.0f, -10.0f), m_Socket(0), m_Scale(1.0f), m_InvScale(1.0f), m_ContactImpulseLimit(0.0f),
          m_TriggerEnterLimit(0.0f)
    {
    }

    bool CheckContextScale(const NewContextParams& params)
    {
        const float MIN_SCALE = 0.01f, MAX_SCALE = 1.0f;
        // Both bounds are allowed, so the default of 1 passes. Zero fails, which keeps the inverse
        // scale finite, at most 100; NaN fails both comparisons.
        if (params.m_Scale >= MIN_SCALE && params.m_Scale <= MAX_SCALE)
            return true;
        wyLogFatal("Physics scale is outside the valid range %.2f - %.2f.", MIN_SCALE, MAX_SCALE);
        return false;
    }

    bool NewContextSocket(wyMessage::HSocket* socket)
    {
        if (wyMessage::NewSocket(PHYSICS_SOCKET_NAME, socket) == wyMessage::RESULT_OK)
            return true;
        // On failure the handle is also set to 0, so the caller's variable is not left undefined.
        wyLogFatal("Could not create socket '%s'.", PHYSICS_SOCKET_NAME);
        *socket = 0;
        return false;
    }
}
