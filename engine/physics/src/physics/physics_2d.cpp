// The 2D variant: context, worlds, shapes and collision objects over the
// patched Box2D. Every length crosses the boundary through ToPhysics and
// FromPhysics. A collision object is the Box2D body itself; each fixture holds
// a per-object copy of its shape, so resources can change or replace their
// shapes without reaching into live bodies.
#include <physics/physics.h>

#include <math.h>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_grid_shape.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "physics/physics_context.h"
#include "physics/physics_2d.h"

namespace wyPhysics
{
    // Turns engine calls into Box2D worlds, shapes and bodies, and hands them back as opaque
    // handles that are plain casts of the pointers. A context holds the scale and the list of
    // worlds; NewWorld2D adds to that list, and DeleteContext2D deletes whatever is left in it.
    // NewCollisionObject2D copies each caller shape through TransformCopyShape and stores its
    // source and placement in the fixture's user data. ReplaceShape2D later reads that record to
    // find and rebuild the copies. The code here frees the copies itself, after the fixture that
    // used them is destroyed.
    static const uint32_t RAY_QUEUE_CAPACITY = 64;

    Context2D* NewContext2D(const NewContextParams& params)
    {
        // Checked before anything is allocated and before the division by m_Scale below, so a
        // refused scale needs no cleanup.
        if (!CheckContextScale(params))
            return 0;
        Context2D* context = new Context2D();
        context->m_Worlds.SetCapacity(params.m_WorldCount);
        // Gravity and both limits are lengths too, so they are scaled once here. With a scale of
        // 0.02, a gravity of -500 becomes -10.
        context->m_Gravity = b2Vec2(params.m_Gravity.getX() * params.m_Scale, params.m_Gravity.getY() * params.m_Scale);
        context->m_Scale = params.m_Scale;
        context->m_InvScale = 1.0f / params.m_Scale;
        context->m_ContactImpulseLimit = params.m_ContactImpulseLimit * params.m_Scale;
        context->m_TriggerEnterLimit = params.m_TriggerEnterLimit * params.m_Scale;
        if (!NewContextSocket(&context->m_Socket))
        {
            // DeleteContext2D also copes with a context that has no worlds and no socket, so it
            // serves as the cleanup for a failed start.
            DeleteContext2D(context);
            return 0;
        }
        return context;
    }

    void DeleteContext2D(Context2D* context)
    {
        if (!context)
            return;
        if (context->m_Worlds.Size() > 0)
        {
            wyLogWarning("Deleting %ud 2d worlds since the context is deleted.", context->m_Worlds.Size());
            // DeleteWorld2D takes the world out of m_Worlds, which is what ends this loop. Index 0
            // is read afresh each time because the erase moves another world into the gap.
            while (context->m_Worlds.Size() > 0)
                DeleteWorld2D(context, context->m_Worlds[0]);
        }
        if (context->m_Socket)
            wyMessage::DeleteSocket(context->m_Socket);
        delete context;
    }

    wyMessage::HSocket GetSocket2D(Context2D* context)
    {
        return context->m_Socket;
    }

    World2D::World2D(Context2D* context, const NewWorldParams& params)
        : m_Context(context), m_World(context->m_Gravity), m_DebugDraw(&context->m_DebugCallbacks),
          m_ContactListener(this),
          m_GetWorldTransformCallback(params.m_GetWorldTransformCallback),
          m_SetWorldTransformCallback(params.m_SetWorldTransformCallback)
    {
        // The context must outlive the world: the world keeps a pointer to it, and the debug
        // drawer is built over its callbacks. Gravity is handed to Box2D once, at construction, so
        // a later change of m_Gravity does not reach this world.
        OverlapCacheInit(&m_TriggerOverlaps);
        m_RayCastRequests.SetCapacity(RAY_QUEUE_CAPACITY);
        m_World.SetContactListener(&m_ContactListener);
        m_DebugDraw.SetFlags(0);
        m_World.SetDebugDraw(&m_DebugDraw);
        // Without continuous physics Box2D does not sweep bodies between steps, so a fast body can
        // pass through a thin static shape within one step.
        m_World.SetContinuousPhysics(false);
    }

    World2D* NewWorld2D(Context2D* context, const NewWorldParams& params)
    {
        // The capacity was set from m_WorldCount when the context was made and is not grown here,
        // so a full list refuses the world before it is built.
        if (context->m_Worlds.Full())
        {
            wyLogError("Physics world buffer full, world could not be created.");
            return 0;
        }
        World2D* world = new World2D(context, params);
        context->m_Worlds.Push(world);
        return world;
    }

    void DeleteWorld2D(Context2D* context, World2D* world)
    {
        for (uint32_t i = 0; i < context->m_Worlds.Size(); ++i)
        {
            if (context->m_Worlds[i] == world)
            {
                // The swap fills the gap with the last world, so the order of the remaining worlds
                // can change. The loop has to stop here, as the list has just shrunk under it.
                context->m_Worlds.EraseSwap(i);
                break;
            }
        }
        delete world;
    }

    HCollisionShape NewCircleShape2D(Context2D* context, float radius)
    {
        b2CircleShape* shape = new b2CircleShape();
        shape->m_p.SetZero();
        shape->m_radius = ToPhysics(context, radius);
        // The cast to b2Shape* comes first because handles are read back as b2Shape*. A direct
        // cast from the derived type would rely on both having the same address.
        return (HCollisionShape)(b2Shape*)shape;
    }

    HCollisionShape NewBoxShape2D(Context2D* context, const Vector3& half_extents)
    {
        b2PolygonShape* shape = new b2PolygonShape();
        // SetAsBox takes half sizes, so an x of 10 engine units gives a box 20 wide. The z extent
        // is ignored.
        shape->SetAsBox(ToPhysics(context, half_extents.getX()), ToPhysics(context, half_extents.getY()));
        return (HCollisionShape)(b2Shape*)shape;
    }

    HCollisionShape NewPolygonShape2D(Context2D* context, const float* vertices, uint32_t vertex_count)
    {
        // Outlines come from content: a bad one is refused instead of stopping the program.
        if (vertex_count < 3 || vertex_count > (uint32_t)b2_maxPolygonVertices)
        {
            wyLogError("A polygon shape needs 3 to %d vertices, not %u.", b2_maxPolygonVertices, vertex_count);
            return 0;
        }
        // The count check above protects this fixed array. The input holds x and y in turn, so 4
        // vertices read 8 floats.
        b2Vec2 points[b2_maxPolygonVertices];
        for (uint32_t i = 0; i < vertex_count; ++i)
        {
            points[i].Set(ToPhysics(context, vertices[2 * i]), ToPhysics(context, vertices[2 * i + 1]));
            // Tested after scaling, so a finite input that overflows in ToPhysics is refused as
            // well.
            if (!points[i].IsValid())
            {
                wyLogError("A polygon shape has a vertex that is not a finite number.");
                return 0;
            }
        }
        b2PolygonShape* shape = new b2PolygonShape();
        if (!shape->TrySet(points, (int32)vertex_count))
        {
            wyLogError("A polygon shape of %u vertices is degenerate (its outline encloses no area).", vertex_count);
            delete shape;
            return 0;
        }
        return (HCollisionShape)(b2Shape*)shape;
    }

    void DeleteCollisionShape2D(HCollisionShape shape)
    {
        // Collision objects hold their own copies, so deleting the caller's shape does not touch
        // live bodies. Handles from GetCollisionShapes2D belong to their body and must not be
        // passed here.
        delete (b2Shape*)shape;
    }

    static float AngleFromQuat(const Quat& q)
    {
        // Takes the turn about z out of the quaternion, within -pi to pi. For z = w = 0.7071 and x
        // = y = 0 the arguments are 1 and 0, which gives pi / 2.
        float x = q.getX(), y = q.getY(), z = q.getZ(), w = q.getW();
        return atan2f(2.0f * (x * y + w * z), 1.0f - 2.0f * (y * y + z * z));
    }

    static Quat QuatFromAngle(float angle)
    {
        // A quaternion holds half the angle: a turn of pi gives z = 1 and w = 0. Box2D angles may
        // run past a full turn, which still yields the right rotation because q and -q turn alike.
        return Quat(0.0f, 0.0f, sinf(angle * 0.5f), cosf(angle * 0.5f));
    }

    // The mass a shape has at density 1.
    static float UnitMass(const b2Shape* shape)
    {
        // At density 1 the mass equals the area, so a circle of radius 2 gives about 12.57. An
        // edge encloses no area and gives 0, which callers must test before dividing.
        b2MassData mass;
        shape->ComputeMass(&mass, 1.0f);
        return mass.mass;
    }

    // p' = R(p * object_scale) + offset.
    struct ShapeTransform
    {
        // In physics units and already multiplied by the object scale, so Apply adds it without
        // scaling it again.
        b2Vec2 m_Offset;
        float m_Cos, m_Sin;
        float m_Scale;

        b2Vec2 Apply(const b2Vec2& p) const
        {
            // Scale, then rotate, then move; another order gives another point. With scale 2, a
            // quarter turn (cos 0, sin 1) and offset (5, 0), the point (1, 0) becomes (2, 0), then
            // (0, 2), then (5, 2).
            b2Vec2 s(p.x * m_Scale, p.y * m_Scale);
            return b2Vec2(m_Cos * s.x - m_Sin * s.y + m_Offset.x, m_Sin * s.x + m_Cos * s.y + m_Offset.y);
        }
    };

    // A fixture remembers the caller's shape its copy was made from, and how
    // it was placed, so that ReplaceShape2D can find and rebuild it.
    static void SetPlacement(b2FixtureUserData* user_data, const b2Shape* source, const ShapeTransform& t)
    {
        // The source is kept as an identity to compare with, and is not dereferenced through this
        // record. ReplaceShape2D overwrites it when it swaps the shape.
        user_data->source = source;
        user_data->offsetX = t.m_Offset.x;
        user_data->offsetY = t.m_Offset.y;
        user_data->cos = t.m_Cos;
        user_data->sin = t.m_Sin;
        user_data->scale = t.m_Scale;
    }

    static ShapeTransform GetPlacement(const b2FixtureUserData& user_data)
    {
        // Mirrors SetPlacement field by field, so a field added to one must be added to the other,
        // or replaced shapes land in a different place from the original.
        ShapeTransform t;
        t.m_Offset.Set(user_data.offsetX, user_data.offsetY);
        t.m_Cos = user_data.cos;
        t.m_Sin = user_data.sin;
        t.m_Scale = user_data.scale;
        return t;
    }

    // The per-object copy; 0 when the placed shape degenerates (a polygon scaled flat).
    static b2Shape* TransformCopyShape(const b2Shape* shape, const ShapeTransform& t)
    {
        // The caller owns the returned copy. The source is only read, so one shape can serve many
        // objects of different scale.
        switch (shape->GetType())
        {
        case b2Shape::e_circle:
        {
            const b2CircleShape* src = (const b2CircleShape*)shape;
            b2CircleShape* copy = new b2CircleShape();
            copy->m_p = t.Apply(src->m_p);
            // A turn does not change a circle, so only its centre takes the full transform. A
            // radius of 3 at scale 2 becomes 6.
            copy->m_radius = src->m_radius * t.m_Scale;
            return copy;
        }
        case b2Shape::e_edge:
        {
            const b2EdgeShape* src = (const b2EdgeShape*)shape;
            // The copy constructor carries over the fields not set below, such as the radius and
            // the one-sided flag.
            b2EdgeShape* copy = new b2EdgeShape(*src);
            copy->m_vertex1 = t.Apply(src->m_vertex1);
            copy->m_vertex2 = t.Apply(src->m_vertex2);
            // The outer vertices 0 and 3 count only for a one-sided edge, where they smooth
            // collisions with its neighbours. They must move along with the edge.
            if (src->m_oneSided)
            {
                copy->m_vertex0 = t.Apply(src->m_vertex0);
                copy->m_vertex3 = t.Apply(src->m_vertex3);
            }
            return copy;
        }
        case b2Shape::e_polygon:
        {
            const b2PolygonShape* src = (const b2PolygonShape*)shape;
            b2Vec2 points[b2_maxPolygonVertices];
            for (int32 i = 0; i < src->m_count; ++i)
                points[i] = t.Apply(src->m_vertices[i]);
            b2PolygonShape* copy = new b2PolygonShape();
            // The polygon is built anew from the placed points, since normals and centroid have to
            // match them. A scale of 0 puts all points in one place, and the copy is dropped.
            if (!copy->TrySet(points, src->m_count))
            {
                delete copy;
                return 0;
            }
            // This is the polygon's thin collision skin, not its size, so it is carried over
            // unscaled, unlike a circle's radius.
            copy->m_radius = src->m_radius;
            return copy;
        }
        case b2Shape::e_grid:
        {
            // Cells start empty: the tile map fills them per object.
            const b2GridShape* src = (const b2GridShape*)shape;
            // The centre takes the whole placement, while the cell width and height take only the
            // scale.
            return new b2GridShape(src->m_hullSet, t.Apply(src->m_center), src->m_cellWidth * t.m_Scale,
                                   src->m_cellHeight * t.m_Scale, src->m_rowCount, src->m_columnCount);
        }
        default:
            // Shape types without a case end up here too, so callers refuse them in the same way
            // as a degenerate shape.
            return 0;
        }
    }

    HCollisionObject NewCollisionObject2D(World2D* world, const CollisionObjectData& data,
                                          HCollisionShape* shapes, uint32_t shape_count)
    {
        // Null translations and rotations mean that each shape sits at the body's origin,
        // unrotated.
        return NewCollisionObject2D(world, data, shapes, 0, 0, shape_count);
    }

    HCollisionObject NewCollisionObject2D(World2D* world, const CollisionObjectData& data, HCollisionShape* shapes,
                                          Vector3* translations, Quat* rotations, uint32_t shape_count)
    {
        if (shape_count == 0)
        {
            wyLogError("Collision objects must have a shape.");
            return 0;
        }
        switch (data.m_Type)
        {
        case COLLISION_OBJECT_TYPE_DYNAMIC:
            // A dynamic object needs a mass, because the densities below are derived from it. The
            // other types may not have a positive one.
            if (data.m_Mass == 0.0f)
            {
                wyLogError("Collision objects can not be dynamic and have zero mass.");
                return 0;
            }
            break;
        default:
            if (data.m_Mass > 0.0f)
            {
                wyLogError("Only dynamic collision objects can have a positive mass.");
                return 0;
            }
            break;
        }
        Context2D* context = world->m_Context;

        b2BodyDef def;
        switch (data.m_Type)
        {
        case COLLISION_OBJECT_TYPE_DYNAMIC: def.type = b2_dynamicBody; break;
        case COLLISION_OBJECT_TYPE_STATIC: def.type = b2_staticBody; break;
        // Triggers arrive here together with kinematic objects: they become kinematic bodies, and
        // the sensor flag on their fixtures sets them apart.
        default: def.type = b2_kinematicBody; break;
        }
        def.userData.pointer = data.m_UserData;
        def.linearDamping = data.m_LinearDamping;
        def.angularDamping = data.m_AngularDamping;
        def.fixedRotation = data.m_LockedRotation;
        def.enabled = data.m_Enabled;
        float object_scale = 1.0f;
        // Without a callback, or without user data to ask about, the body starts at the origin
        // with angle 0 and scale 1.
        if (world->m_GetWorldTransformCallback)
        {
            if (!data.m_UserData)
                wyLogWarning("Collision object created at origin, this will result in a performance hit if multiple "
                             "objects are created there in the same frame.");
            else
            {
                wyTransform::Transform transform;
                world->m_GetWorldTransformCallback(data.m_UserData, transform);
                def.position = ToPhysics(context, Point3(transform.m_Translation));
                def.angle = AngleFromQuat(transform.m_Rotation);
                Vector3 scale = transform.m_Scale;
                // One scale serves all axes, since a circle cannot be stretched. The smallest of
                // the three wins and z counts as well: (2, 3, 1) gives 1.
                object_scale = fminf(scale.getX(), fminf(scale.getY(), scale.getZ()));
            }
        }

        // Every per-object copy first, so that a shape that cannot be placed
        // leaves no half-made body behind.
        const uint32_t MAX_SHAPES = 64;
        // The arrays below live on the stack with room for 64 shapes, and this assertion guards
        // their bound.
        WY_ASSERT(shape_count <= MAX_SHAPES);
        b2Shape* copies[MAX_SHAPES];
        ShapeTransform placements[MAX_SHAPES];
        float densities[MAX_SHAPES];
        for (uint32_t i = 0; i < shape_count; ++i)
        {
            ShapeTransform t;
            // Brings a shape's offset from engine units to physics units and applies the object
            // scale in one go. With 0.02 and an object scale of 2, an offset of 100 becomes 4.
            float k = context->m_Scale * object_scale;
            t.m_Offset.SetZero();
            t.m_Cos = 1.0f;
            t.m_Sin = 0.0f;
            t.m_Scale = object_scale;
            // Both arrays are needed; if either is null, the shapes stay unplaced.
            if (translations && rotations)
            {
                t.m_Offset.Set(translations[i].getX() * k, translations[i].getY() * k);
                float z = rotations[i].getZ(), w = rotations[i].getW();
                // Double-angle formulas for a turn about z alone, which avoid a trip through the
                // angle. For z = w = 0.7071 they give cos 0 and sin 1.
                t.m_Cos = 1.0f - 2.0f * z * z;
                t.m_Sin = 2.0f * z * w;
            }
            placements[i] = t;
            copies[i] = TransformCopyShape((const b2Shape*)shapes[i], t);
            // Measured on the placed copy rather than the source, because the object scale changes
            // the area.
            float unit_mass = copies[i] ? UnitMass(copies[i]) : 0.0f;
            const char* fault = 0;
            if (!copies[i])
                fault = "it degenerates at the object's placement and scale";
            else if (def.type == b2_dynamicBody && !(unit_mass > 0.0f))
                fault = "it has no mass, so a dynamic object cannot weigh anything";
            if (fault)
            {
                wyLogError("Collision object could not be created: shape %u is refused, %s.", i, fault);
                // Index i is included because its copy may exist and merely have no mass. Where it
                // is null, delete does nothing.
                for (uint32_t j = 0; j <= i; ++j)
                    delete copies[j];
                return 0;
            }
            // Picks the density at which this copy weighs m_Mass. A mass of 2 on a shape with unit
            // mass 4 gives 0.5.
            densities[i] = unit_mass > 0.0f ? data.m_Mass / unit_mass : 0.0f;
        }

        // From here on nothing is refused, so the copies pass to the fixtures. Box2D does not
        // allow bodies to be created during a step, which rules out calls from its contact
        // callbacks.
        b2Body* body = world->m_World.CreateBody(&def);
        // Last to first: Box2D puts each fixture at the head of its list, so the
        // list ends up in shape order and shape index i names the i-th shape.
        for (uint32_t n = shape_count; n > 0; --n)
        {
            uint32_t i = n - 1;
            b2FixtureDef fixture_def;
            fixture_def.shape = copies[i];
            fixture_def.userData.pointer = data.m_UserData;
            SetPlacement(&fixture_def.userData, (const b2Shape*)shapes[i], placements[i]);
            fixture_def.friction = data.m_Friction;
            fixture_def.restitution = data.m_Restitution;
            // A sensor reports overlaps but does not push anything back.
            fixture_def.isSensor = data.m_Type == COLLISION_OBJECT_TYPE_TRIGGER;
            fixture_def.filter.categoryBits = data.m_Group;
            fixture_def.filter.maskBits = data.m_Mask;
            // Group index 0 leaves the decision to the category and mask bits; any other value
            // could override them.
            fixture_def.filter.groupIndex = 0;
            fixture_def.density = densities[i];
            body->CreateFixture(&fixture_def);
        }
        return (HCollisionObject)body;
    }

    void DeleteCollisionObject2D(World2D* world, HCollisionObject object)
    {
        b2Body* body = (b2Body*)object;
        // The cache is keyed by the body's address, so the entry must go before the body does.
        // Otherwise a new body at the same address could inherit old overlaps.
        OverlapCacheRemove(&world->m_TriggerOverlaps, body);
        b2Fixture* fixture = body->GetFixtureList();
        while (fixture)
        {
            b2Fixture* next = fixture->GetNext();
            // The next fixture and the shape are both read before DestroyFixture makes the fixture
            // unusable. The shape is deleted only afterwards, as the fixture refers to it until
            // then.
            b2Shape* shape = fixture->GetShape();
            body->DestroyFixture(fixture);
            delete shape;
            fixture = next;
        }
        world->m_World.DestroyBody(body);
    }

    uint32_t GetCollisionShapes2D(HCollisionObject object, HCollisionShape* out_buffer, uint32_t max)
    {
        uint32_t n = 0;
        // Yields the body's own copies, not the shapes passed at creation, so ReplaceShape2D would
        // not match them as its old shape. At most max handles are written, and the return value
        // tells how many.
        for (b2Fixture* f = ((b2Body*)object)->GetFixtureList(); f && n < max; f = f->GetNext())
            out_buffer[n++] = (HCollisionShape)f->GetShape();
        return n;
    }

    void SetCollisionObjectUserData2D(HCollisionObject object, void* user_data)
    {
        ((b2Body*)object)->GetUserData().pointer = user_data;
    }

    void* GetCollisionObjectUserData2D(HCollisionObject object)
    {
        return ((b2Body*)object)->GetUserData().pointer;
    }

    void ApplyForce2D(Context2D* context, HCollisionObject object, const Vector3& force, const Point3& position)
    {
        b2Body* body = (b2Body*)object;
        // Forces move only dynamic bodies, so the call is dropped for the rest.
        if (body->GetType() != b2_dynamicBody)
            return;
        // The position is a world point, and a force off the centre of mass also adds torque. The
        // last argument wakes a sleeping body, which would otherwise ignore the force.
        body->ApplyForce(ToPhysics(context, force), ToPhysics(context, position), true);
    }

    Vector3 GetTotalForce2D(Context2D* context, HCollisionObject object)
    {
        const b2Vec2& f = ((b2Body*)object)->GetForce();
        return Vector3(FromPhysics(context, f.x), FromPhysics(context, f.y), 0.0f);
    }

    Point3 GetWorldPosition2D(Context2D* context, HCollisionObject object)
    {
        // The z of the result is 0, so a caller that uses z for depth has to keep its own.
        return FromPhysics(context, ((b2Body*)object)->GetPosition());
    }

    Quat GetWorldRotation2D(Context2D*, HCollisionObject object)
    {
        return QuatFromAngle(((b2Body*)object)->GetAngle());
    }

    Vector3 GetLinearVelocity2D(Context2D* context, HCollisionObject object)
    {
        const b2Vec2& v = ((b2Body*)object)->GetLinearVelocity();
        return Vector3(FromPhysics(context, v.x), FromPhysics(context, v.y), 0.0f);
    }

    Vector3 GetAngularVelocity2D(Context2D*, HCollisionObject object)
    {
        // Radians carry no length, so no scale is applied here.
        return Vector3(0.0f, 0.0f, ((b2Body*)object)->GetAngularVelocity());
    }

    bool IsEnabled2D(HCollisionObject object)
    {
        return ((b2Body*)object)->IsEnabled();
    }

    bool IsSleeping2D(HCollisionObject object)
    {
        return !((b2Body*)object)->IsAwake();
    }

    void SetEnabled2D(World2D* world, HCollisionObject object, bool enabled)
    {
        WY_PROFILE("Physics", "SetEnabled");
        b2Body* body = (b2Body*)object;
        // A repeated call must not wake the body or pull it back to the engine's transform.
        if (body->IsEnabled() == enabled)
            return;
        if (enabled)
        {
            body->SetEnabled(true);
            body->SetAwake(true);
            // The engine may have moved the object while it was disabled, so position and angle
            // are fetched again. The scale is not, and the fixtures keep the size they were
            // created with.
            if (world->m_GetWorldTransformCallback)
            {
                wyTransform::Transform transform;
                world->m_GetWorldTransformCallback(body->GetUserData().pointer, transform);
                body->SetTransform(ToPhysics(world->m_Context, Point3(transform.m_Translation)),
                                   AngleFromQuat(transform.m_Rotation));
            }
        }
        else
        {
            body->SetEnabled(false);
            // Asleep also zeroes velocities, force and torque.
            body->SetAwake(false);
        }
    }

    void SetLockedRotation2D(HCollisionObject object, bool locked_rotation)
    {
        b2Body* body = (b2Body*)object;
        body->SetFixedRotation(locked_rotation);
        // Locking works through the body's rotational inertia, so the mass data has to be computed
        // again once the flag has changed.
        body->ResetMassData();
        // Spin left from before the lock would go on turning the body, so it is cleared.
        if (locked_rotation && body->GetType() != b2_staticBody)
            body->SetAngularVelocity(0.0f);
    }

    // Damping is a rate over time and holds no length, so these four calls pass it through
    // unscaled.
    float GetLinearDamping2D(HCollisionObject object) { return ((b2Body*)object)->GetLinearDamping(); }
    void SetLinearDamping2D(HCollisionObject object, float d) { ((b2Body*)object)->SetLinearDamping(d); }
    float GetAngularDamping2D(HCollisionObject object) { return ((b2Body*)object)->GetAngularDamping(); }
    void SetAngularDamping2D(HCollisionObject object, float d) { ((b2Body*)object)->SetAngularDamping(d); }
    // Box2D gives static and kinematic bodies a mass of 0.
    float GetMass2D(HCollisionObject object) { return ((b2Body*)object)->GetMass(); }

    void ReplaceShape2D(Context2D* context, HCollisionShape old_shape, HCollisionShape new_shape)
    {
        // Neither shape is freed here; both stay with the caller. The new shape must not be null,
        // as it is read for each match.
        const b2Shape* old_s = (const b2Shape*)old_shape;
        const b2Shape* new_s = (const b2Shape*)new_shape;
        for (uint32_t w = 0; w < context->m_Worlds.Size(); ++w)
        {
            b2World& b2world = context->m_Worlds[w]->m_World;
            for (b2Body* body = b2world.GetBodyList(); body; body = body->GetNext())
            {
                b2Fixture* fixture = body->GetFixtureList();
                while (fixture)
                {
                    // Read first because the fixture may be destroyed below. The replacement goes
                    // to the head of the list, behind this walk, so it is not visited again even
                    // if both shapes are the same.
                    b2Fixture* next = fixture->GetNext();
                    // Fixtures hold copies: the one made from the old shape
                    // gets a copy of the new one, placed the same way.
                    const b2FixtureUserData& user_data = fixture->GetUserData();
                    if (user_data.source != old_s)
                    {
                        fixture = next;
                        continue;
                    }
                    b2Shape* copy = TransformCopyShape(new_s, GetPlacement(user_data));
                    if (!copy)
                    {
                        wyLogError("A replaced shape degenerates at the object's placement and scale; the object "
                                   "keeps the old shape.");
                        fixture = next;
                        continue;
                    }
                    // Keeps the fixture's mass across the change of area. Density 0.5 on unit mass
                    // 4 weighs 2, so a new copy with unit mass 8 gets density 0.25.
                    const float unit_mass = UnitMass(copy);
                    const float fixture_mass = fixture->GetDensity() * UnitMass(fixture->GetShape());
                    b2FixtureDef def;
                    def.shape = copy;
                    def.density = unit_mass > 0.0f ? fixture_mass / unit_mass : 0.0f;
                    def.friction = fixture->GetFriction();
                    def.restitution = fixture->GetRestitution();
                    def.isSensor = fixture->IsSensor();
                    // Copied by value while the old fixture still exists, since user_data refers
                    // into it. Only the source changes, so a later replacement can find this
                    // fixture by the new shape.
                    def.userData = user_data;
                    def.userData.source = new_s;
                    def.filter = fixture->GetFilterData(0);
                    b2Fixture* replacement = body->CreateFixture(&def);
                    b2Shape* old_copy = fixture->GetShape();
                    // A shape with a filter per child, such as a grid, needs each one carried
                    // over. The cells themselves are not: a copied grid starts empty and must be
                    // filled again.
                    if (copy->m_filterPerChild)
                    {
                        int32 old_children = old_copy->GetChildCount();
                        for (int32 i = 0; i < copy->GetChildCount(); ++i)
                        {
                            // Children the old shape did not have take the filter of child 0.
                            // Going from 4 children to 6, children 4 and 5 do so.
                            int32 from = (old_copy->m_filterPerChild && i < old_children) ? i : 0;
                            replacement->SetFilterData(fixture->GetFilterData(from), i);
                        }
                    }
                    // The old fixture goes last because its filters, density and shape are read up
                    // to this point.
                    body->DestroyFixture(fixture);
                    delete old_copy;
                    // A sleeping body would not react to its new outline until something else woke
                    // it.
                    body->SetAwake(true);
                    fixture = next;
                }
            }
        }
    }

    void SetDrawDebug2D(World2D* world, bool draw_debug)
    {
        // Flags of 0 switch every kind of debug drawing off, which is also how a new world starts.
        world->m_DebugDraw.SetFlags(draw_debug ? DRAW_DEBUG_FLAGS_2D : 0);
    }

    void SetDebugCallbacks2D(Context2D* context, const DebugCallbacks& callbacks)
    {
        // The struct is copied into the context, whose member the worlds' debug drawers were given
        // by address, so existing worlds are covered too.
        context->m_DebugCallbacks = callbacks;
    }
}
