// wyPhysics: one interface over two physics libraries, a 2D variant over a
// patched Box2D (with a tile-grid shape) and a 3D variant over Bullet. Every
// operation exists twice, suffixed 2D or 3D, with the same arguments and
// meaning; the engine picks one family for the whole run ("physics.type").
//
// What it does not do: own threads, read its message socket (the physics
// script module posts ray requests to "@physics" and the collision-object
// component drains it), or report result codes: a creation that fails logs one
// "PHYSICS" line and returns null.
//
// Threads: every operation runs on the caller's thread (the main thread).
//
// Units: the context keeps a scale s (physics units per engine unit, 0.01 to
// 1). Lengths, positions and forces entering a library are multiplied by s;
// positions, velocities, forces, distances and impulses leaving it by 1 / s.
// Rotations, normals, fractions, masses, damping, friction and restitution pass
// unscaled. Hull-set vertices are in cell units and scale only through the
// grid's cell size.
//
// Limits: a context holds at most m_WorldCount worlds; a 3D world holds at
// most 1024 collision objects, enabled or not; polygons and hulls have at most
// 16 vertices; hull sets, grid shapes and per-cell filters exist only
// in 2D, capsules only in 3D. Calling order: context, debug callbacks, worlds;
// shapes before the objects that use them; objects are deleted before their
// world, worlds before the context, shapes after every object using them.
#ifndef WY_PHYSICS_H
#define WY_PHYSICS_H

#include <stdint.h>

#include <vectormath/transform.h>
#include <vectormath/vectormath.h>
#include <wylib/message.h>

namespace wyPhysics
{
    using Vectormath::Aos::Point3;
    using Vectormath::Aos::Quat;
    using Vectormath::Aos::Vector3;
    using Vectormath::Aos::Vector4;

    // Handles, opaque to every caller.
    struct Context2D;
    struct Context3D;
    struct World2D;
    struct World3D;
    struct CollisionShapeOpaque;
    struct HullSet2DOpaque;
    struct CollisionObjectOpaque;
    // A shape made by a shape operation; the caller owns it.
    typedef CollisionShapeOpaque* HCollisionShape;
    // A hull set; the caller owns it and deletes it with DeleteHullSet2D.
    typedef HullSet2DOpaque* HHullSet2D;
    // A collision object: the Box2D body in 2D, a small handle record in 3D.
    typedef CollisionObjectOpaque* HCollisionObject;

    // The context's message socket; ray requests are posted there.
    extern const char* PHYSICS_SOCKET_NAME; // "@physics"

    // Reads an owner's pose (rotation, translation, scale).
    typedef void (*GetWorldTransformCallback)(void* user_data, wyTransform::Transform& world_transform);
    // Writes a simulated pose back to its owner.
    typedef void (*SetWorldTransformCallback)(void* user_data, const Point3& position, const Quat& rotation);
    // Per touching pair; false stops further reports of the 3D step (2D ignores it).
    typedef bool (*CollisionCallback)(void* user_data_a, uint16_t group_a, void* user_data_b, uint16_t group_b, void* user_data);
    struct ContactPoint;
    // Per contact point; false stops further point reports of the 3D step (2D ignores it).
    typedef bool (*ContactPointCallback)(const ContactPoint& contact_point, void* user_data);
    struct RayCastRequest;
    struct RayCastResponse;
    // Once per queued request.
    typedef void (*RayCastCallback)(const RayCastResponse& response, const RayCastRequest& request, void* user_data);
    struct TriggerEnter;
    struct TriggerExit;
    // When a pair starts to overlap.
    typedef void (*TriggerEnteredCallback)(const TriggerEnter& trigger_enter, void* user_data);
    // When a cached pair stops overlapping.
    typedef void (*TriggerExitedCallback)(const TriggerExit& trigger_exit, void* user_data);
    // Two points per segment, engine units.
    typedef void (*DrawLinesCallback)(Point3* points, uint32_t point_count, Vector4 color, void* user_data);
    // Three points per triangle, engine units.
    typedef void (*DrawTrianglesCallback)(Point3* points, uint32_t point_count, Vector4 color, void* user_data);

    // Filled by the engine from the project settings.
    struct NewContextParams
    {
        NewContextParams();

        Vector3 m_Gravity;            // engine units / s^2; 2D uses x and y. Default (0, -10, 0)
        uint32_t m_WorldCount;        // most worlds in the context. Default 4
        float m_Scale;                // physics units per engine unit, 0.01 to 1. Default 1
        float m_ContactImpulseLimit;  // smallest largest-point impulse reported (engine units). Default 0
        float m_TriggerEnterLimit;    // depth a trigger contact must reach to count (engine units). Default 0
    };

    // Filled by the collision-object component.
    struct NewWorldParams
    {
        NewWorldParams();

        Point3 m_WorldMin;                                      // engine units, 3D broadphase only. Default (-1000, -1000, -1000)
        Point3 m_WorldMax;                                      // engine units, 3D only. Default (1000, 1000, 1000)
        GetWorldTransformCallback m_GetWorldTransformCallback;  // default null
        SetWorldTransformCallback m_SetWorldTransformCallback;  // default null
    };

    // The same names and numbers as the collision-object resource's enumeration.
    enum CollisionObjectType
    {
        COLLISION_OBJECT_TYPE_DYNAMIC = 0,
        COLLISION_OBJECT_TYPE_KINEMATIC = 1,
        COLLISION_OBJECT_TYPE_STATIC = 2,
        COLLISION_OBJECT_TYPE_TRIGGER = 3,
    };

    struct CollisionObjectData
    {
        CollisionObjectData();

        void* m_UserData;             // owner's data, reported in every callback. Default null
        CollisionObjectType m_Type;   // default dynamic
        float m_Mass;                 // positive for dynamic objects, 0 for all others. Default 1
        float m_Friction;             // default 0.5
        float m_Restitution;          // default 0
        float m_LinearDamping;        // default 0
        float m_AngularDamping;       // default 0
        uint16_t m_Group;             // category bits of the object. Default 1
        uint16_t m_Mask;              // categories it collides with. Default 1
        uint8_t m_LockedRotation : 1; // the object never rotates. Default 0
        uint8_t m_Enabled : 1;        // added to the simulation at creation. Default 1
    };

    // What one step reports to; every field zero after construction.
    struct StepWorldContext
    {
        StepWorldContext();

        float m_DT; // seconds
        CollisionCallback m_CollisionCallback;
        void* m_CollisionUserData;
        ContactPointCallback m_ContactPointCallback;
        void* m_ContactPointUserData;
        RayCastCallback m_RayCastCallback;
        void* m_RayCastUserData;
        TriggerEnteredCallback m_TriggerEnteredCallback;
        void* m_TriggerEnteredUserData;
        TriggerExitedCallback m_TriggerExitedCallback;
        void* m_TriggerExitedUserData;
    };

    // Handed to the contact-point callback.
    struct ContactPoint
    {
        Point3 m_PositionA;         // on object A, engine units
        Point3 m_PositionB;         // on object B, engine units
        Vector3 m_Normal;           // from A towards B
        Vector3 m_RelativeVelocity; // engine units / s
        void* m_UserDataA;
        void* m_UserDataB;
        float m_Distance;           // penetration depth, positive when overlapping, engine units
        float m_AppliedImpulse;     // engine units
        float m_MassA;
        float m_MassB;
        uint16_t m_GroupA;
        uint16_t m_GroupB;
    };

    struct TriggerEnter
    {
        void* m_UserDataA;
        void* m_UserDataB;
        uint16_t m_GroupA;
        uint16_t m_GroupB;
    };

    struct TriggerExit
    {
        void* m_UserDataA;
        void* m_UserDataB;
        uint16_t m_GroupA;
        uint16_t m_GroupB;
    };

    // Copied whole into a world's queue; answered by the world's next step.
    struct RayCastRequest
    {
        RayCastRequest();

        Point3 m_From;            // engine units. Default origin
        Point3 m_To;              // engine units. Default origin (a zero-length ray is refused)
        void* m_IgnoredUserData;  // an object with this user data is never hit. Default all bits set (none)
        void* m_UserData;         // returned with the request. Default null
        uint16_t m_Mask;          // categories the ray can hit. Default 0xffff
        uint16_t m_UserId;        // returned with the request. Default 0
    };

    struct RayCastResponse
    {
        RayCastResponse();

        float m_Fraction;                  // along the ray, 0 at m_From, 1 at m_To. Default 1
        Point3 m_Position;                 // engine units. Default origin
        Vector3 m_Normal;                  // surface normal at the hit. Default zero
        void* m_CollisionObjectUserData;   // default null
        uint16_t m_CollisionObjectGroup;   // default 0
        uint16_t m_Hit : 1;                // the other fields mean something only when set. Default 0
    };

    // Copied whole into the context by SetDebugCallbacks2D / 3D.
    struct DebugCallbacks
    {
        DebugCallbacks();

        DrawLinesCallback m_DrawLines;          // default null
        DrawTrianglesCallback m_DrawTriangles;  // default null
        void* m_UserData;                       // passed to both callbacks. Default null
        float m_Alpha;                          // alpha of every debug colour. Default 1
        float m_Scale;                          // the physics scale. Default 1
        float m_InvScale;                       // 1 / scale, applied to every drawn point. Default 1
        float m_DebugScale;                     // length of drawn axes and arrows. Default 1
    };

    // One hull of a hull set.
    struct HullDesc
    {
        uint16_t m_Index; // first vertex in the hull set
        uint16_t m_Count; // vertices, at most 16
    };

    // How a cell shows its hull; passed by value.
    struct HullFlags
    {
        HullFlags() : m_FlipHorizontal(0), m_FlipVertical(0), m_Padding(0) {}

        uint16_t m_FlipHorizontal : 1; // mirror the hull in x
        uint16_t m_FlipVertical : 1;   // mirror the hull in y
        uint16_t m_Padding : 14;
    };

    // Context and worlds. null on failure, after a log line.
    Context2D* NewContext2D(const NewContextParams& params);
    Context3D* NewContext3D(const NewContextParams& params);
    void DeleteContext2D(Context2D* context);
    void DeleteContext3D(Context3D* context);
    wyMessage::HSocket GetSocket2D(Context2D* context);
    wyMessage::HSocket GetSocket3D(Context3D* context);
    void SetDebugCallbacks2D(Context2D* context, const DebugCallbacks& callbacks);
    void SetDebugCallbacks3D(Context3D* context, const DebugCallbacks& callbacks);
    World2D* NewWorld2D(Context2D* context, const NewWorldParams& params);
    World3D* NewWorld3D(Context3D* context, const NewWorldParams& params);
    void DeleteWorld2D(Context2D* context, World2D* world);
    void DeleteWorld3D(Context3D* context, World3D* world);
    // Runs one step of dt seconds and answers the queued ray requests.
    void StepWorld2D(World2D* world, const StepWorldContext& step_context);
    void StepWorld3D(World3D* world, const StepWorldContext& step_context);
    void SetDrawDebug2D(World2D* world, bool draw_debug);
    void SetDrawDebug3D(World3D* world, bool draw_debug);

    // Shapes, owned by the caller.
    HCollisionShape NewCircleShape2D(Context2D* context, float radius);
    HCollisionShape NewSphereShape3D(Context3D* context, float radius);
    HCollisionShape NewBoxShape2D(Context2D* context, const Vector3& half_extents);
    HCollisionShape NewBoxShape3D(Context3D* context, const Vector3& half_extents);
    // 3 to 16 (x, y) pairs, engine units.
    HCollisionShape NewPolygonShape2D(Context2D* context, const float* vertices, uint32_t vertex_count);
    HCollisionShape NewCapsuleShape3D(Context3D* context, float radius, float height);
    HCollisionShape NewConvexHullShape3D(Context3D* context, const float* vertices, uint32_t vertex_count);
    // Copies vertex_count (x, y) pairs in cell units and hull_count hulls. A hull
    // past the vertex array, of fewer than 3 or over 16 vertices, too thin to
    // make a polygon, or with a vertex not finite or past 1024 cell units from
    // the centre is left empty with a warning.
    HHullSet2D NewHullSet2D(Context2D* context, const float* vertices, uint32_t vertex_count,
                            const HullDesc* hulls, uint32_t hull_count);
    // null is ignored; only after every grid using the set is gone.
    void DeleteHullSet2D(HHullSet2D hull_set);
    // A grid of row_count x column_count empty cells of cell_width x cell_height
    // engine units centred at position; null (with an error line) for no cells
    // or more than 4194304.
    HCollisionShape NewGridShape2D(Context2D* context, HHullSet2D hull_set, const Point3& position,
                                   uint32_t cell_width, uint32_t cell_height,
                                   uint32_t row_count, uint32_t column_count);
    void DeleteCollisionShape2D(HCollisionShape shape);
    void DeleteCollisionShape3D(HCollisionShape shape);

    // Collision objects. null after an error line for no shapes, a mass that
    // does not fit the type, or (3D) a world that already holds 1024 objects.
    // A 3D object refers to the given shapes, which must outlive it.
    HCollisionObject NewCollisionObject2D(World2D* world, const CollisionObjectData& data,
                                          HCollisionShape* shapes, uint32_t shape_count);
    HCollisionObject NewCollisionObject3D(World3D* world, const CollisionObjectData& data,
                                          HCollisionShape* shapes, uint32_t shape_count);
    HCollisionObject NewCollisionObject2D(World2D* world, const CollisionObjectData& data, HCollisionShape* shapes,
                                          Vector3* translations, Quat* rotations, uint32_t shape_count);
    HCollisionObject NewCollisionObject3D(World3D* world, const CollisionObjectData& data, HCollisionShape* shapes,
                                          Vector3* translations, Quat* rotations, uint32_t shape_count);
    void DeleteCollisionObject2D(World2D* world, HCollisionObject object);
    void DeleteCollisionObject3D(World3D* world, HCollisionObject object);
    // Writes at most max shapes in shape order; the number written.
    uint32_t GetCollisionShapes2D(HCollisionObject object, HCollisionShape* out_buffer, uint32_t max);
    uint32_t GetCollisionShapes3D(HCollisionObject object, HCollisionShape* out_buffer, uint32_t max);
    void SetCollisionObjectUserData2D(HCollisionObject object, void* user_data);
    void SetCollisionObjectUserData3D(HCollisionObject object, void* user_data);
    void* GetCollisionObjectUserData2D(HCollisionObject object);
    void* GetCollisionObjectUserData3D(HCollisionObject object);
    void ApplyForce2D(Context2D* context, HCollisionObject object, const Vector3& force, const Point3& position);
    void ApplyForce3D(Context3D* context, HCollisionObject object, const Vector3& force, const Point3& position);
    Vector3 GetTotalForce2D(Context2D* context, HCollisionObject object);
    Vector3 GetTotalForce3D(Context3D* context, HCollisionObject object);
    Point3 GetWorldPosition2D(Context2D* context, HCollisionObject object);
    Point3 GetWorldPosition3D(Context3D* context, HCollisionObject object);
    Quat GetWorldRotation2D(Context2D* context, HCollisionObject object);
    Quat GetWorldRotation3D(Context3D* context, HCollisionObject object);
    Vector3 GetLinearVelocity2D(Context2D* context, HCollisionObject object);
    Vector3 GetLinearVelocity3D(Context3D* context, HCollisionObject object);
    Vector3 GetAngularVelocity2D(Context2D* context, HCollisionObject object);
    Vector3 GetAngularVelocity3D(Context3D* context, HCollisionObject object);
    bool IsEnabled2D(HCollisionObject object);
    bool IsEnabled3D(HCollisionObject object);
    void SetEnabled2D(World2D* world, HCollisionObject object, bool enabled);
    void SetEnabled3D(World3D* world, HCollisionObject object, bool enabled);
    bool IsSleeping2D(HCollisionObject object);
    bool IsSleeping3D(HCollisionObject object);
    void SetLockedRotation2D(HCollisionObject object, bool locked_rotation);
    void SetLockedRotation3D(HCollisionObject object, bool locked_rotation);
    float GetLinearDamping2D(HCollisionObject object);
    float GetLinearDamping3D(HCollisionObject object);
    void SetLinearDamping2D(HCollisionObject object, float linear_damping);
    void SetLinearDamping3D(HCollisionObject object, float linear_damping);
    float GetAngularDamping2D(HCollisionObject object);
    float GetAngularDamping3D(HCollisionObject object);
    void SetAngularDamping2D(HCollisionObject object, float angular_damping);
    void SetAngularDamping3D(HCollisionObject object, float angular_damping);
    float GetMass2D(HCollisionObject object);
    float GetMass3D(HCollisionObject object);
    // Queued until the world's next step.
    void RequestRayCast2D(World2D* world, const RayCastRequest& request);
    void RequestRayCast3D(World3D* world, const RayCastRequest& request);
    // Every object of the context's worlds that uses old_shape uses new_shape
    // instead, placed as before (in 2D a new copy of it), enabled or not; the
    // caller may delete old_shape after.
    void ReplaceShape2D(Context2D* context, HCollisionShape old_shape, HCollisionShape new_shape);
    void ReplaceShape3D(Context3D* context, HCollisionShape old_shape, HCollisionShape new_shape);

    // The hull index that empties a grid cell.
    const uint32_t GRID_SHAPE_EMPTY_HULL = 0xFFFFFFFFu;
    // Grid cells (2D). The shape index must name a grid fixture of the object
    // (asserted). GRID_SHAPE_EMPTY_HULL empties the cell; another hull index
    // past the hull set, or a hull too thin at this cell size, leaves the cell
    // empty with a warning.
    void SetGridShapeHull(HCollisionObject object, uint32_t shape_index, uint32_t row, uint32_t column,
                          uint32_t hull, HullFlags flags);
    // Sets category (group) and mask of one child's filter (cell of a grid; the
    // only filter of other shapes), keeping its group index.
    void SetCollisionObjectFilter(HCollisionObject object, uint32_t shape_index, uint32_t child,
                                  uint16_t group, uint16_t mask);
}

#endif
