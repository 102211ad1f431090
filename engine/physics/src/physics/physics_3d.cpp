// The 3D variant: context, worlds, shapes and collision objects over Bullet.
// Every length crosses the boundary through ToPhysics and FromPhysics. Each
// object owns a compound shape over the caller's shapes (not copies: the
// shapes must outlive the object); triggers are ghost objects without contact
// response, everything else a rigid body with a MotionState.
#include <physics/physics.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "physics/physics_context.h"
#include "physics/physics_3d.h"

namespace wyPhysics
{

    // Builds and manages 3D physics on top of Bullet, from contexts and worlds down to single
    // objects reached through handles. Gravity and limits are scaled once, when the context is
    // made, while positions, forces and linear velocities are converted at each call. Poses flow
    // both ways through MotionState, which asks the owner's callback for a pose and hands Bullet's
    // results back. An object stays in its world's list from creation to deletion; being enabled
    // only decides whether Bullet has it too. A shape may be deleted once its objects are gone or
    // ReplaceShape3D has swapped it out of them.
    Context3D::Context3D()
        : m_Gravity(0.0f, -10.0f, 0.0f), m_Socket(0), m_Scale(1.0f), m_InvScale(1.0f), m_ContactImpulseLimit(0.0f),
          m_TriggerEnterLimit(0.0f)
    {
    }

    // Returns null when the scale is refused or the socket cannot be made. With a scale of 0.02, a
    // gravity of -500 is kept as -10 and m_InvScale becomes 50.
    Context3D* NewContext3D(const NewContextParams& params)
    {
        // Must come first, since the scale is divided by below.
        if (!CheckContextScale(params))
            return 0;
        Context3D* context = new Context3D();
        context->m_Worlds.SetCapacity(params.m_WorldCount);
        context->m_Gravity = params.m_Gravity * params.m_Scale;
        context->m_Scale = params.m_Scale;
        context->m_InvScale = 1.0f / params.m_Scale;
        context->m_ContactImpulseLimit = params.m_ContactImpulseLimit * params.m_Scale;
        context->m_TriggerEnterLimit = params.m_TriggerEnterLimit * params.m_Scale;
        if (!NewContextSocket(&context->m_Socket))
        {
            // DeleteContext3D copes with a half-built context: there are no worlds yet, and a
            // socket that is still 0 is left alone.
            DeleteContext3D(context);
            return 0;
        }
        return context;
    }

    // Accepts null. Worlds are deleted before the context because they point back to it.
    void DeleteContext3D(Context3D* context)
    {
        if (!context)
            return;
        if (context->m_Worlds.Size() > 0)
        {
            wyLogWarning("Deleting %ud 3d worlds since the context is deleted.", context->m_Worlds.Size());
            // DeleteWorld3D takes the world out of this list, so the first entry is a different
            // one each time and the loop ends when none are left.
            while (context->m_Worlds.Size() > 0)
                DeleteWorld3D(context, context->m_Worlds[0]);
        }
        if (context->m_Socket)
            wyMessage::DeleteSocket(context->m_Socket);
        delete context;
    }

    wyMessage::HSocket GetSocket3D(Context3D* context)
    {
        return context->m_Socket;
    }

    // Worlds are given the address of this one struct, so it is overwritten in place and new
    // callbacks reach worlds that already exist.
    void SetDebugCallbacks3D(Context3D* context, const DebugCallbacks& callbacks)
    {
        context->m_DebugCallbacks = callbacks;
    }

    // The Bullet parts are built from the bottom up, since the later ones are handed the earlier
    // ones. The world keeps a pointer to the context, which must outlive it.
    World3D::World3D(Context3D* context, const NewWorldParams& params)
        : m_DebugDraw(&context->m_DebugCallbacks), m_Context(context),
          m_GetWorldTransformCallback(params.m_GetWorldTransformCallback),
          m_SetWorldTransformCallback(params.m_SetWorldTransformCallback)
    {
        m_CollisionConfiguration = new btDefaultCollisionConfiguration();
        m_Dispatcher = new btCollisionDispatcher(m_CollisionConfiguration);
        // This broadphase has a fixed number of handles. The same constant caps m_Objects, which
        // lets NewCollisionObject3D refuse an object before the handles run out.
        m_Broadphase = new btAxisSweep3(ToPhysics(context, params.m_WorldMin), ToPhysics(context, params.m_WorldMax),
                                        (unsigned short)MAX_OBJECTS_3D);
        m_Solver = new btSequentialImpulseConstraintSolver();
        m_DynamicsWorld = new btDiscreteDynamicsWorld(m_Dispatcher, m_Broadphase, m_Solver, m_CollisionConfiguration);
        const Vector3& g = context->m_Gravity;
        // NewContext3D has already scaled gravity, so it is not passed through ToPhysics, which
        // would scale it twice.
        m_DynamicsWorld->setGravity(btVector3(g.getX(), g.getY(), g.getZ()));
        m_DynamicsWorld->setDebugDrawer(&m_DebugDraw);
        m_RayCastRequests.SetCapacity(RAY_QUEUE_CAPACITY_3D);
        m_Objects.SetCapacity(MAX_OBJECTS_3D);
        OverlapCacheInit(&m_TriggerOverlaps);
    }

    // The reverse of the order of construction: the dynamics world still uses the broadphase and
    // dispatcher while it is being destroyed.
    World3D::~World3D()
    {
        delete m_DynamicsWorld;
        delete m_Solver;
        delete m_Broadphase;
        delete m_Dispatcher;
        delete m_CollisionConfiguration;
    }

    // Returns null when the context already holds as many worlds as its m_WorldCount allowed.
    World3D* NewWorld3D(Context3D* context, const NewWorldParams& params)
    {
        if (context->m_Worlds.Full())
        {
            wyLogError("Physics world buffer full, world could not be created.");
            return 0;
        }
        World3D* world = new World3D(context, params);
        context->m_Worlds.Push(world);
        return world;
    }

    void DeleteWorld3D(Context3D* context, World3D* world)
    {
        for (uint32_t i = 0; i < context->m_Worlds.Size(); ++i)
        {
            if (context->m_Worlds[i] == world)
            {
                // EraseSwap changes the list being walked, so the loop is left at once. The order
                // of the remaining worlds is not kept.
                context->m_Worlds.EraseSwap(i);
                break;
            }
        }
        delete world;
    }

    // The cast to btCollisionShape* comes before the one to the handle, because
    // DeleteCollisionShape3D casts the handle back to that base type. New kinds of shape must do
    // the same.
    HCollisionShape NewSphereShape3D(Context3D* context, float radius)
    {
        return (HCollisionShape)(btCollisionShape*)new btSphereShape(radius * context->m_Scale);
    }

    HCollisionShape NewBoxShape3D(Context3D* context, const Vector3& half_extents)
    {
        return (HCollisionShape)(btCollisionShape*)new btBoxShape(ToPhysics(context, half_extents));
    }

    // Bullet takes the height between the centres of the two end spheres, along y: radius 0.5 and
    // height 1 make a capsule 2 tall in all.
    HCollisionShape NewCapsuleShape3D(Context3D* context, float radius, float height)
    {
        return (HCollisionShape)(btCollisionShape*)new btCapsuleShape(radius * context->m_Scale,
                                                                      height * context->m_Scale);
    }

    // Reads x, y and z for each vertex, so the array must hold three times vertex_count floats.
    HCollisionShape NewConvexHullShape3D(Context3D* context, const float* vertices, uint32_t vertex_count)
    {
        btConvexHullShape* hull = new btConvexHullShape();
        for (uint32_t i = 0; i < vertex_count; ++i)
        {
            btVector3 p(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
            // The false puts off the bounding box, which addPoint would otherwise compute again
            // for each vertex; recalcLocalAabb does it once at the end.
            hull->addPoint(p * context->m_Scale, false);
        }
        hull->recalcLocalAabb();
        return (HCollisionShape)(btCollisionShape*)hull;
    }

    void DeleteCollisionShape3D(HCollisionShape shape)
    {
        delete (btCollisionShape*)shape;
    }

    // The owner's pose in physics units (the transform's scale plays no part in 3D).
    static btTransform OwnerPose(Context3D* context, GetWorldTransformCallback callback, void* user_data)
    {
        wyTransform::Transform transform;
        callback(user_data, transform);
        return btTransform(BasisFromQuat(transform.m_Rotation), ToPhysics(context, transform.m_Translation));
    }

    // Bullet asks for this pose when a rigid body is constructed, and again while stepping for
    // kinematic bodies, which is how they follow their owners. Without a callback the body starts
    // at the origin.
    void MotionState::getWorldTransform(btTransform& world_transform) const
    {
        if (!m_GetWorldTransform)
            world_transform.setIdentity();
        else
            world_transform = OwnerPose(m_Context, m_GetWorldTransform, m_UserData);
    }

    // Bullet hands over the new poses of dynamic bodies here after a step. Only the position is
    // scaled back, since a rotation holds no length.
    void MotionState::setWorldTransform(const btTransform& world_transform)
    {
        if (!m_SetWorldTransform)
            return;
        m_SetWorldTransform(m_UserData, FromPhysicsPoint(m_Context, world_transform.getOrigin()),
                            FromBullet(world_transform.getRotation()));
    }

    // Without offsets, the shapes all sit unrotated at the object's origin.
    HCollisionObject NewCollisionObject3D(World3D* world, const CollisionObjectData& data,
                                          HCollisionShape* shapes, uint32_t shape_count)
    {
        return NewCollisionObject3D(world, data, shapes, 0, 0, shape_count);
    }

    // The checks come before anything is allocated, so a refusal returns null with nothing to
    // undo. The compound, the Bullet object, its motion state and the handle made here are freed
    // by DeleteCollisionObject3D.
    HCollisionObject NewCollisionObject3D(World3D* world, const CollisionObjectData& data, HCollisionShape* shapes,
                                          Vector3* translations, Quat* rotations, uint32_t shape_count)
    {
        if (shape_count == 0)
        {
            wyLogError("Collision objects must have a shape.");
            return 0;
        }
        // Bullet treats a body of zero mass as immovable, so mass and type must agree: a dynamic
        // object of mass 0 is refused, and so is another type with a mass above 0.
        if (data.m_Type == COLLISION_OBJECT_TYPE_DYNAMIC)
        {
            if (data.m_Mass == 0.0f)
            {
                wyLogError("Collision objects can not be dynamic and have zero mass.");
                return 0;
            }
        }
        else if (data.m_Mass > 0.0f)
        {
            wyLogError("Only dynamic collision objects can have a positive mass.");
            return 0;
        }
        // Counted whether enabled or not, so that enabling later cannot overflow
        // the broadphase either.
        if (world->m_Objects.Full())
        {
            wyLogError("Collision object could not be created: the world already holds %u objects, the most it can.",
                       MAX_OBJECTS_3D);
            return 0;
        }
        Context3D* context = world->m_Context;

        btCompoundShape* compound = new btCompoundShape(false);
        for (uint32_t i = 0; i < shape_count; ++i)
        {
            btTransform child;
            child.setIdentity();
            // Offsets count only when both arrays are given; with just one of them the children
            // stay at the origin.
            if (translations && rotations)
            {
                child.setBasis(BasisFromQuat(rotations[i]));
                child.setOrigin(ToPhysics(context, translations[i]));
            }
            compound->addChildShape(child, (btCollisionShape*)shapes[i]);
        }
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        // Inertia stays zero for the other types, which Bullet takes as a body that no torque can
        // turn.
        if (data.m_Type == COLLISION_OBJECT_TYPE_DYNAMIC)
            compound->calculateLocalInertia(data.m_Mass, inertia);

        btCollisionObject* object;
        if (data.m_Type == COLLISION_OBJECT_TYPE_TRIGGER)
        {
            btGhostObject* ghost = new btGhostObject();
            ghost->setCollisionShape(compound);
            btTransform pose;
            // A ghost object has no motion state to ask, so its starting pose is fetched here;
            // without a callback it starts at the origin.
            pose.setIdentity();
            if (world->m_GetWorldTransformCallback)
                pose = OwnerPose(context, world->m_GetWorldTransformCallback, data.m_UserData);
            ghost->setWorldTransform(pose);
            ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            ghost->setUserPointer(data.m_UserData);
            // A disabled object is fully built but kept out of the Bullet world; SetEnabled3D adds
            // it later with the group and mask stored in the handle.
            if (data.m_Enabled)
                world->m_DynamicsWorld->addCollisionObject(ghost, data.m_Group, data.m_Mask);
            object = ghost;
        }
        else
        {
            MotionState* motion_state = new MotionState(context, data.m_UserData, world->m_GetWorldTransformCallback,
                                                        world->m_SetWorldTransformCallback);
            btRigidBody::btRigidBodyConstructionInfo info(data.m_Mass, motion_state, compound, inertia);
            info.m_linearDamping = data.m_LinearDamping;
            info.m_angularDamping = data.m_AngularDamping;
            info.m_friction = data.m_Friction;
            info.m_restitution = data.m_Restitution;
            // The constructor already calls getWorldTransform on the motion state, so the owner's
            // callback must be able to answer for m_UserData by now.
            btRigidBody* body = new btRigidBody(info);
            body->setAngularFactor(data.m_LockedRotation ? 0.0f : 1.0f);
            // Bullet marks a body of zero mass as static by itself, so both flags are cleared
            // first; otherwise a kinematic body would be static as well. The flags must be right
            // before addRigidBody, which reads them.
            int flags = body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                                      btCollisionObject::CF_KINEMATIC_OBJECT);
            if (data.m_Type == COLLISION_OBJECT_TYPE_STATIC)
                flags |= btCollisionObject::CF_STATIC_OBJECT;
            else if (data.m_Type == COLLISION_OBJECT_TYPE_KINEMATIC)
                flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            body->setCollisionFlags(flags);
            body->setUserPointer(data.m_UserData);
            if (data.m_Enabled)
                world->m_DynamicsWorld->addRigidBody(body, data.m_Group, data.m_Mask);
            object = body;
        }

        CollisionObject3D* handle = new CollisionObject3D();
        handle->m_Object = object;
        handle->m_Group = data.m_Group;
        handle->m_Mask = data.m_Mask;
        // The slot the handle is about to take, read before the push. It lets
        // DeleteCollisionObject3D erase the handle without a search.
        handle->m_Index = world->m_Objects.Size();
        world->m_Objects.Push(handle);
        return (HCollisionObject)handle;
    }

    // The caller's shapes survive this, because deleting a compound does not delete its children.
    void DeleteCollisionObject3D(World3D* world, HCollisionObject object)
    {
        CollisionObject3D* handle = ToObject(object);
        btCollisionObject* bt = handle->m_Object;
        // The overlap cache knows the object by this address, so it must forget it before the
        // memory is freed.
        OverlapCacheRemove(&world->m_TriggerOverlaps, bt);
        btRigidBody* body = btRigidBody::upcast(bt);
        // Out of the world first: the dispatcher drops the object's pairs while
        // its shape still exists.
        if (body)
            world->m_DynamicsWorld->removeRigidBody(body);
        else
            world->m_DynamicsWorld->removeCollisionObject(bt);
        btCollisionShape* shape = bt->getCollisionShape();
        if (shape && shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE)
            delete shape;
        // body and bt are the same object, so the motion state has to be fetched before bt is
        // deleted; Bullet does not free it.
        if (body)
            delete body->getMotionState();
        delete bt;

        WY_ASSERT(handle->m_Index < world->m_Objects.Size() && world->m_Objects[handle->m_Index] == handle);
        uint32_t index = handle->m_Index;
        // The last handle moves into the gap and must learn its new slot. Deleting slot 1 of 5
        // moves slot 4 there and sets its m_Index to 1; deleting slot 4 leaves 4 handles, the test
        // 4 < 4 fails and no index changes.
        world->m_Objects.EraseSwap(index);
        if (index < world->m_Objects.Size())
            world->m_Objects[index]->m_Index = index;
        delete handle;
    }

    // Returns how many shapes the object has, not how many were written: with 5 shapes and a max
    // of 2, two are written and 5 is returned, which tells the caller that the buffer was short.
    uint32_t GetCollisionShapes3D(HCollisionObject object, HCollisionShape* out_buffer, uint32_t max)
    {
        btCollisionShape* shape = ToObject(object)->m_Object->getCollisionShape();
        if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE)
        {
            btCompoundShape* compound = (btCompoundShape*)shape;
            uint32_t count = (uint32_t)compound->getNumChildShapes();
            for (uint32_t i = 0; i < count && i < max; ++i)
                out_buffer[i] = (HCollisionShape)compound->getChildShape((int)i);
            return count;
        }
        if (max > 0)
            out_buffer[0] = (HCollisionShape)shape;
        return 1;
    }

    void SetCollisionObjectUserData3D(HCollisionObject object, void* user_data)
    {
        ToObject(object)->m_Object->setUserPointer(user_data);
    }

    void* GetCollisionObjectUserData3D(HCollisionObject object)
    {
        return ToObject(object)->m_Object->getUserPointer();
    }

    // The rigid body of an object, or null for a trigger.
    static btRigidBody* Body(HCollisionObject object)
    {
        return btRigidBody::upcast(ToObject(object)->m_Object);
    }

    // A rigid body that is neither static nor kinematic, or null.
    static btRigidBody* DynamicBody(HCollisionObject object)
    {
        btRigidBody* body = Body(object);
        return body && !body->isStaticOrKinematicObject() ? body : 0;
    }

    // Does nothing for triggers, static and kinematic objects.
    void ApplyForce3D(Context3D* context, HCollisionObject object, const Vector3& force, const Point3& position)
    {
        btRigidBody* body = DynamicBody(object);
        if (!body)
            return;
        // Bullet does not move a sleeping body, so it is woken for the force to take effect.
        body->activate();
        // Bullet wants the point relative to the centre of mass, while position is given in the
        // world: at scale 1, a body at x = 3 pushed at x = 5 gets an arm of 2.
        body->applyForce(ToPhysics(context, force), ToPhysics(context, position) - body->getWorldTransform().getOrigin());
    }

    // Bullet clears the gathered forces when a step ends, so this is what has been applied since
    // then.
    Vector3 GetTotalForce3D(Context3D* context, HCollisionObject object)
    {
        btRigidBody* body = DynamicBody(object);
        return body ? FromPhysicsVector(context, body->getTotalForce()) : Vector3(0.0f);
    }

    Point3 GetWorldPosition3D(Context3D* context, HCollisionObject object)
    {
        return FromPhysicsPoint(context, ToObject(object)->m_Object->getWorldTransform().getOrigin());
    }

    Quat GetWorldRotation3D(Context3D*, HCollisionObject object)
    {
        return FromBullet(ToObject(object)->m_Object->getWorldTransform().getRotation());
    }

    Vector3 GetLinearVelocity3D(Context3D* context, HCollisionObject object)
    {
        btRigidBody* body = Body(object);
        return body ? FromPhysicsVector(context, body->getLinearVelocity()) : Vector3(0.0f);
    }

    Vector3 GetAngularVelocity3D(Context3D*, HCollisionObject object)
    {
        btRigidBody* body = Body(object);
        if (!body)
            return Vector3(0.0f);
        // An angular velocity holds no length, so it is passed on without scaling.
        const btVector3& w = body->getAngularVelocity();
        return Vector3(w.getX(), w.getY(), w.getZ());
    }

    // Bullet gives an object a broadphase handle when it enters the world and takes it away on
    // removal, so no separate flag has to be kept.
    bool IsEnabled3D(HCollisionObject object)
    {
        return ToObject(object)->m_Object->getBroadphaseHandle() != 0;
    }

    bool IsSleeping3D(HCollisionObject object)
    {
        return ToObject(object)->m_Object->getActivationState() == ISLAND_SLEEPING;
    }

    void SetEnabled3D(World3D* world, HCollisionObject object, bool enabled)
    {
        WY_PROFILE("Physics", "SetEnabled");
        // Keeps an object from being added to the Bullet world twice or removed when it is not
        // there.
        if (IsEnabled3D(object) == enabled)
            return;
        CollisionObject3D* handle = ToObject(object);
        btRigidBody* body = btRigidBody::upcast(handle->m_Object);
        if (enabled)
        {
            if (body)
            {
                if (world->m_GetWorldTransformCallback)
                {
                    // The owner may have moved while the body was out of the world, so the pose is
                    // asked for again.
                    btTransform pose = OwnerPose(world->m_Context, world->m_GetWorldTransformCallback,
                                                 body->getUserPointer());
                    body->setWorldTransform(pose);
                    // Bullet writes poses back from the interpolation transform.
                    body->setInterpolationWorldTransform(pose);
                }
                // Bullet drops the group and mask on removal, so they come from the handle.
                world->m_DynamicsWorld->addRigidBody(body, handle->m_Group, handle->m_Mask);
                // A body that slept when it was disabled would hang where it is put.
                if (!body->isStaticObject())
                    body->activate(true);
            }
            else
                world->m_DynamicsWorld->addCollisionObject(handle->m_Object, handle->m_Group, handle->m_Mask);
        }
        else
        {
            if (body)
            {
                // Forces and velocities are cleared so that the body starts from rest when it is
                // enabled again, instead of resuming its old motion.
                body->clearForces();
                body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
                body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
                world->m_DynamicsWorld->removeRigidBody(body);
            }
            else
                world->m_DynamicsWorld->removeCollisionObject(handle->m_Object);
        }
    }

    void SetLockedRotation3D(HCollisionObject object, bool locked_rotation)
    {
        btRigidBody* body = Body(object);
        if (!body)
            return;
        if (locked_rotation)
        {
            body->setAngularFactor(0.0f);
            // The factor acts only on later torques and impulses, so the spin the body already has
            // must be stopped separately.
            body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        }
        else
            body->setAngularFactor(1.0f);
    }

    float GetLinearDamping3D(HCollisionObject object)
    {
        btRigidBody* body = Body(object);
        return body ? body->getLinearDamping() : 0.0f;
    }

    float GetAngularDamping3D(HCollisionObject object)
    {
        btRigidBody* body = Body(object);
        return body ? body->getAngularDamping() : 0.0f;
    }

    // Bullet sets both dampings in one call, so the angular one is read back and passed along
    // unchanged.
    void SetLinearDamping3D(HCollisionObject object, float linear_damping)
    {
        btRigidBody* body = Body(object);
        if (body)
            body->setDamping(linear_damping, body->getAngularDamping());
    }

    void SetAngularDamping3D(HCollisionObject object, float angular_damping)
    {
        btRigidBody* body = Body(object);
        if (body)
            body->setDamping(body->getLinearDamping(), angular_damping);
    }

    // Bullet stores the inverse: 0.5 there means a mass of 2. For static and kinematic bodies
    // there is no mass to invert, so they return 0 before the division, as triggers do.
    float GetMass3D(HCollisionObject object)
    {
        btRigidBody* body = DynamicBody(object);
        if (!body)
            return 0.0f;
        WY_ASSERT(body->getInvMass() != 0.0f);
        return 1.0f / body->getInvMass();
    }

    // Reaches objects through the context's lists of worlds and their handles, so the caller does
    // not need to know who uses the shape.
    void ReplaceShape3D(Context3D* context, HCollisionShape old_shape, HCollisionShape new_shape)
    {
        btCollisionShape* old_s = (btCollisionShape*)old_shape;
        btCollisionShape* new_s = (btCollisionShape*)new_shape;
        for (uint32_t w = 0; w < context->m_Worlds.Size(); ++w)
        {
            World3D* world = context->m_Worlds[w];
            // Every object of the world, disabled ones too: they would otherwise
            // keep the old shape after its owner deleted it.
            for (uint32_t i = 0; i < world->m_Objects.Size(); ++i)
            {
                btCollisionObject* object = world->m_Objects[i]->m_Object;
                btCollisionShape* shape = object->getCollisionShape();
                if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE)
                {
                    btCompoundShape* compound = (btCompoundShape*)shape;
                    int n = compound->getNumChildShapes();
                    for (int c = 0; c < n; ++c)
                    {
                        if (compound->getChildShape(c) != old_s)
                            continue;
                        // Copied before the removal, which takes the child's transform out of the
                        // compound along with the shape; the new shape then gets the same offset.
                        btTransform child = compound->getChildTransform(c);
                        compound->removeChildShape(old_s);
                        compound->addChildShape(child, new_s);
                        break;
                    }
                }
                else if (shape == old_s)
                {
                    object->setCollisionShape(new_s);
                    object->activate();
                }
            }
        }
    }

    // Mode 0 leaves Bullet nothing to draw, while the drawer itself stays attached to the world.
    void SetDrawDebug3D(World3D* world, bool draw_debug)
    {
        world->m_DebugDraw.setDebugMode(draw_debug ? DRAW_DEBUG_MODE_3D : 0);
    }
}
