// Shared fixture of the 3D tests: a context and a world whose objects are
// owned by Owner records that hold their poses.
#ifndef PHYSICS_3D_TEST_UTIL_H
#define PHYSICS_3D_TEST_UTIL_H

#include <physics/physics.h>

#include <deque>
#include <vector>

#include "physics/physics_3d.h"

namespace physics3d_test
{
    using namespace wyPhysics;

    // What a collision object's user data points to in these tests. It stands in for a game
    // object: the world reads its pose from here and writes simulated poses back.
    struct Owner
    {
        wyTransform::Transform m_Transform;
    };

    // The cast is unchecked, so with callbacks on, every object's user data must be an Owner,
    // including objects added from a hand-filled CollisionObjectData.
    inline void GetTransform(void* user_data, wyTransform::Transform& out)
    {
        out = ((Owner*)user_data)->m_Transform;
    }

    // Writes position and rotation only; the scale in the owner's transform is left alone.
    inline void SetTransform(void* user_data, const Point3& p, const Quat& r)
    {
        ((Owner*)user_data)->m_Transform.m_Translation = Vector3(p);
        ((Owner*)user_data)->m_Transform.m_Rotation = r;
    }

    // Deletes what it made, objects before shapes, world before context.
    struct Scene3D
    {
        // With callbacks false the world gets no transform callbacks, so StepWorld3D skips
        // UpdateTriggers and owners are neither read nor written.
        explicit Scene3D(float scale = 1.0f, bool callbacks = true, Vector3 gravity = Vector3(0.0f, -10.0f, 0.0f))
        {
            NewContextParams params;
            params.m_Scale = scale;
            params.m_Gravity = gravity;
            m_Context = NewContext3D(params);
            NewWorldParams world_params;
            if (callbacks)
            {
                world_params.m_GetWorldTransformCallback = GetTransform;
                world_params.m_SetWorldTransformCallback = SetTransform;
            }
            m_World = NewWorld3D(m_Context, world_params);
            // The same value as the fixed substep in StepWorld3D, so each Step call runs exactly
            // one substep and 60 calls make one simulated second.
            m_Step.m_DT = 1.0f / 60.0f;
        }

        ~Scene3D()
        {
            // Slots are null for objects a test has already deleted through Delete.
            for (HCollisionObject o : m_Objects)
                if (o)
                    DeleteCollisionObject3D(m_World, o);
            for (HCollisionShape s : m_Shapes)
                DeleteCollisionShape3D(s);
            DeleteWorld3D(m_Context, m_World);
            DeleteContext3D(m_Context);
        }

        HCollisionShape Box(Vector3 half_extents)
        {
            m_Shapes.push_back(NewBoxShape3D(m_Context, half_extents));
            return m_Shapes.back();
        }

        HCollisionShape Sphere(float radius)
        {
            m_Shapes.push_back(NewSphereShape3D(m_Context, radius));
            return m_Shapes.back();
        }

        Owner* NewOwner(Point3 position)
        {
            m_Owners.emplace_back();
            m_Owners.back().m_Transform.m_Translation = Vector3(position);
            return &m_Owners.back();
        }

        // An object of one shape, owned by a new Owner at position.
        HCollisionObject Add(CollisionObjectType type, HCollisionShape shape, Point3 position,
                             uint16_t group = 1, uint16_t mask = 1, float mass = 1.0f)
        {
            CollisionObjectData data;
            data.m_Type = type;
            // The mass argument counts only for dynamic objects; the other types are given 0,
            // whatever the caller passes.
            data.m_Mass = type == COLLISION_OBJECT_TYPE_DYNAMIC ? mass : 0.0f;
            data.m_UserData = NewOwner(position);
            data.m_Group = group;
            data.m_Mask = mask;
            return Add(data, &shape, 1);
        }

        // The caller fills data itself, user data included. The new object is recorded for the
        // destructor; translations and rotations, when given, run parallel to shapes.
        HCollisionObject Add(const CollisionObjectData& data, HCollisionShape* shapes, uint32_t count,
                             Vector3* translations = 0, Quat* rotations = 0)
        {
            HCollisionObject o = NewCollisionObject3D(m_World, data, shapes, translations, rotations, count);
            m_Objects.push_back(o);
            return o;
        }

        // Clears the slot instead of erasing it, so the destructor does not delete the object a
        // second time. Deleting straight through the API would leave the old handle in the list.
        void Delete(HCollisionObject o)
        {
            for (HCollisionObject& held : m_Objects)
                if (held == o)
                    held = 0;
            DeleteCollisionObject3D(m_World, o);
        }

        void Step(int count = 1)
        {
            for (int i = 0; i < count; ++i)
                StepWorld3D(m_World, m_Step);
        }

        Context3D* m_Context;
        World3D* m_World;
        StepWorldContext m_Step;
        std::deque<Owner> m_Owners; // stable addresses
        std::vector<HCollisionObject> m_Objects;
        std::vector<HCollisionShape> m_Shapes;
    };
}

#endif
