/*
 * Ties game objects to a physics world, one per collection, in 2D or 3D as the context says. Each
 * component owns a physics object whose user data points back at the component, which is how
 * callbacks find the game objects to message. Objects are built disabled and switched on when
 * added to the update. An update first hands waiting ray requests to their worlds and then steps
 * its own, during which the callbacks post collisions, contacts, triggers and ray hits. Group
 * names become bits on first use, separately in each world.
 */
#include "gamesys/components/comp_collision_object.h"

#include <stddef.h>
#include <string.h>

#include <vectormath/transform.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/message.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include <gameobject/gameobject.wbx.h>

#include "gamesys/physics.wbx.h"
#include "gamesys/resources/res_collision_object.h"
#include "gamesys/resources/res_textureset.h"
#include "gamesys/resources/res_tile_grid.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    using wyPhysicsWBX::CollisionObjectDesc;

    // The payloads scripts read by field, as the schema compiler lays them out.
    static_assert(sizeof(wyPhysicsWBX::RequestRayCast) == 40, "request_ray_cast layout");
    // The offsets are checked along with the sizes because a field can move while the total stays
    // the same, for example when padding before it changes. Either kind of change then stops the
    // build instead of shifting what scripts read.
    static_assert(offsetof(wyPhysicsWBX::RayCastResponse, m_Position) == 4, "ray_cast_response layout");
    static_assert(sizeof(wyPhysicsWBX::RayCastResponse) == 64, "ray_cast_response layout");
    static_assert(offsetof(wyPhysicsWBX::ContactPointResponse, m_OtherId) == 72, "contact_point_response layout");
    static_assert(sizeof(wyPhysicsWBX::ContactPointResponse) == 104, "contact_point_response layout");
    static_assert(offsetof(wyPhysicsWBX::TriggerResponse, m_Group) == 16, "trigger_response layout");
    static_assert(sizeof(wyPhysicsWBX::TriggerResponse) == 24, "trigger_response layout");

    // The limit warnings are logged once per streak of full steps.
    static bool g_CollisionOverflowWarning = false;
    static bool g_ContactOverflowWarning = false;
    // Every live world, so a ray request is matched to its requester's collection.
    static CollisionWorld* g_Worlds = 0;

    // The hashed names of the properties that scripts can reach. Both dampings can be read and
    // written, the velocities and the mass only read.
    struct PropertyIds
    {
        PropertyIds()
            : m_LinearDamping(wyHashString64("linear_damping")), m_AngularDamping(wyHashString64("angular_damping")),
              m_LinearVelocity(wyHashString64("linear_velocity")),
              m_AngularVelocity(wyHashString64("angular_velocity")), m_Mass(wyHashString64("mass"))
        {
        }
        uint64 m_LinearDamping;
        uint64 m_AngularDamping;
        uint64 m_LinearVelocity;
        uint64 m_AngularVelocity;
        uint64 m_Mass;
    };

    static const PropertyIds& Ids()
    {
        // Built at the first call and not during static initialisation; C++11 makes this
        // construction happen once even with several threads.
        static const PropertyIds ids;
        return ids;
    }

    // The context and the world hold their physics pointers untyped, and the real type follows
    // from m_3D. These four casts check nothing, so the caller has to test m_3D before it picks
    // one.
    static wyPhysics::Context2D* Context2D(const PhysicsContext* c) { return (wyPhysics::Context2D*)c->m_Context; }
    static wyPhysics::Context3D* Context3D(const PhysicsContext* c) { return (wyPhysics::Context3D*)c->m_Context; }
    static wyPhysics::World2D* World2D(const CollisionWorld* w) { return (wyPhysics::World2D*)w->m_PhysicsWorld; }
    static wyPhysics::World3D* World3D(const CollisionWorld* w) { return (wyPhysics::World3D*)w->m_PhysicsWorld; }

    template <typename T>
    static const T* Payload(const wyMessage::Message* message)
    {
        // Gives null if the name differs, if no descriptor came along or if the data is shorter
        // than T, so a bare message that only borrows the name is turned away. The pointer
        // returned leads into the message and must not be kept after it has been handled.
        if (message->m_Id != T::m_WBXDescriptor->m_NameHash || message->m_Descriptor == 0 ||
            message->m_DataSize < sizeof(T))
            return 0;
        return (const T*)message->m_Data;
    }

    // Returns the bit itself and not its position: the group stored at place 3 gives 1 << 3 = 8.
    // Names fill the table from the front and are not removed, so the first 0 ends the search and
    // is where a new name goes. A name therefore keeps its bit for the lifetime of the world, and
    // the bits depend on the order of first use. Without a name, or with the table full, the
    // result is 0, which means no group.
    uint16 CompCollisionGetGroupBitIndex(void* world_ptr, uint64 group_hash)
    {
        // 0 marks a free place in the table, so it cannot be stored as a name.
        if (group_hash == 0)
            return 0;
        CollisionWorld* world = (CollisionWorld*)world_ptr;
        for (uint32 i = 0; i < COLLISION_GROUP_COUNT; ++i)
        {
            if (world->m_Groups[i] == group_hash)
                return (uint16)(1u << i);
            if (world->m_Groups[i] == 0)
            {
                world->m_Groups[i] = group_hash;
                return (uint16)(1u << i);
            }
        }
        // The names of hashes are known in debug mode only.
        const char* name = wyHashReverse64(group_hash, 0);
        if (name)
            wyLogWarning("The collision group '%s' could not be used since the maximum group count has been reached "
                         "(%d).",
                         name, (int)COLLISION_GROUP_COUNT);
        return 0;
    }

    // Ray requests and ray answers need m_Collection, since both go by the collection's socket and
    // instances. Creating a component and updating the world set it as well.
    void CompCollisionSetCollection(void* world, wyGameObject::Collection* collection)
    {
        ((CollisionWorld*)world)->m_Collection = collection;
    }

    // The name of the lowest group bit set; 0 for none.
    static uint64 GroupName(const CollisionWorld* world, uint16 group_bits)
    {
        // With several bits set the lowest one wins: 6, binary 110, gives the name at place 1.
        for (uint32 i = 0; i < COLLISION_GROUP_COUNT; ++i)
            if (group_bits & (1u << i))
                return world->m_Groups[i];
        return 0;
    }

    // Through this the physics layer asks where a component's game object is. user_data is the
    // component stored at the object's creation; with null the transform passed in is left as it
    // was.
    static void GetWorldTransform(void* user_data, wyTransform::Transform& world_transform)
    {
        if (!user_data)
            return;
        CollisionComponent* c = (CollisionComponent*)user_data;
        world_transform = wyGameObject::GetWorldTransform(c->m_Instance);
    }

    // The opposite direction: writes a position and rotation from the physics layer into the game
    // object.
    static void SetWorldTransform(void* user_data, const Point3& position, const Quat& rotation)
    {
        if (!user_data)
            return;
        CollisionComponent* c = (CollisionComponent*)user_data;
        if (c->m_3D)
            wyGameObject::SetPosition(c->m_Instance, position);
        else
        {
            // 2D moves in the plane; the object keeps its own depth.
            const float z = wyGameObject::GetPosition(c->m_Instance).getZ();
            wyGameObject::SetPosition(c->m_Instance, Point3(position.getX(), position.getY(), z));
        }
        wyGameObject::SetRotation(c->m_Instance, rotation);
    }

    // Creates the world record even when there is no physics behind it, so the other functions
    // have something to look at. In that state m_PhysicsWorld is null, updates skip the step and
    // component creation is refused.
    wyGameObject::CreateResult CompCollisionObjectNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionWorld* world = new CollisionWorld();
        // The empty group table, the null physics world and the null collection all come from
        // this.
        memset((void*)world, 0, sizeof(*world));
        world->m_ComponentIndex = params.m_ComponentIndex;
        world->m_3D = context->m_3D;
        world->m_PhysicsContext = context->m_Context;
        if (context->m_Context)
        {
            wyPhysics::NewWorldParams world_params;
            world_params.m_GetWorldTransformCallback = GetWorldTransform;
            world_params.m_SetWorldTransformCallback = SetWorldTransform;
            // A null world (the context's world_count is used up) was logged by
            // the physics layer; the collection loads without physics.
            if (context->m_3D)
                world->m_PhysicsWorld = wyPhysics::NewWorld3D(Context3D(context), world_params);
            else
                world->m_PhysicsWorld = wyPhysics::NewWorld2D(Context2D(context), world_params);
        }
        // Linked in even without a physics world. A ray request from such a collection is then
        // found and quietly dropped in HandleRayRequest, instead of being reported as a failure.
        world->m_Next = g_Worlds;
        g_Worlds = world;
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCollisionObjectDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        // link is the address of the pointer that leads to the current world, so taking out the
        // first entry works like taking out a later one. The entry has to go before the delete,
        // because FindWorld walks this list.
        for (CollisionWorld** link = &g_Worlds; *link; link = &(*link)->m_Next)
            if (*link == world)
            {
                *link = world->m_Next;
                break;
            }
        if (world->m_PhysicsWorld)
        {
            if (world->m_3D)
                wyPhysics::DeleteWorld3D(Context3D(context), World3D(world));
            else
                wyPhysics::DeleteWorld2D(Context2D(context), World2D(world));
        }
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Does nothing for a component without a physics object, a state that a failed 3D reload
    // leaves behind.
    static void SetEnabled(CollisionWorld* world, CollisionComponent* c, bool enabled)
    {
        if (!c->m_Object)
            return;
        if (c->m_3D)
            wyPhysics::SetEnabled3D(World3D(world), c->m_Object, enabled);
        else
            wyPhysics::SetEnabled2D(World2D(world), c->m_Object, enabled);
    }

    // The tile grid's cells with a hull become solid cells of the object's
    // grid shapes, each filtered by its hull's collision group.
    static void SetupTileGrid(CollisionWorld* world, CollisionComponent* c)
    {
        const CollisionObjectResource* resource = c->m_Resource;
        const TileGridResource* tile_grid = resource->m_TileGridResource;
        // Objects with ordinary shapes leave here, so a caller has only 3D to rule out.
        if (!resource->m_TileGrid || !tile_grid || !c->m_Object)
            return;
        const TextureSetResource* texture_set = tile_grid->m_TextureSet;
        const wyGameSystemWBX::TileGrid* grid = tile_grid->m_TileGrid;
        const uint32 hull_count = texture_set->m_TextureSet->m_ConvexHulls.m_ArrayCount;
        const uint32 group_count = texture_set->m_HullCollisionGroups.Size();
        uint32 layer_count = grid->m_Layers.m_ArrayCount;
        // Layer i belongs to grid shape i, so layers beyond the shapes that exist are left out.
        if (layer_count > tile_grid->m_GridShapes.Size())
            layer_count = tile_grid->m_GridShapes.Size();
        for (uint32 i = 0; i < layer_count; ++i)
        {
            const wyGameSystemWBX::TileLayer& layer = grid->m_Layers[i];
            for (uint32 j = 0; j < layer.m_Cell.m_ArrayCount; ++j)
            {
                const wyGameSystemWBX::TileCell& cell = layer.m_Cell[j];
                // A tile without a hull, or with one that has no points, is not solid, and its
                // cell is not touched.
                if (cell.m_Tile >= hull_count || texture_set->m_TextureSet->m_ConvexHulls[cell.m_Tile].m_Count == 0)
                    continue;
                // Cells can have negative coordinates while the shape counts from 0, so the
                // smallest one is subtracted: with a minimum x of -5, a cell at x -3 lands in
                // column 2. The subtraction is done in 64 bits before the cast to unsigned.
                const uint32 row = (uint32)((int64)cell.m_Y - tile_grid->m_MinCellY);
                const uint32 column = (uint32)((int64)cell.m_X - tile_grid->m_MinCellX);
                wyPhysics::SetGridShapeHull(c->m_Object, i, row, column, cell.m_Tile, wyPhysics::HullFlags());
                // Hulls and their groups are counted separately. A hull without an entry in the
                // group table gets hash 0 and so belongs to no group.
                const uint64 group_hash = cell.m_Tile < group_count ? texture_set->m_HullCollisionGroups[cell.m_Tile] : 0;
                const uint16 group = CompCollisionGetGroupBitIndex(world, group_hash);
                // The filter is set per cell, and cells are numbered row by row: with 10 columns,
                // column 3 of row 2 is 3 + 2 * 10 = 23.
                wyPhysics::SetCollisionObjectFilter(c->m_Object, i, column + row * tile_grid->m_ColumnCount, group,
                                                    c->m_Mask);
            }
        }
    }

    // Builds c's physics object from its resource, replacing the one it has;
    // false (the old object kept) when the physics layer refuses.
    static bool CreateCollisionObject(CollisionWorld* world, CollisionComponent* c, bool enabled)
    {
        CollisionObjectResource* resource = c->m_Resource;
        const CollisionObjectDesc* desc = resource->m_Desc;
        wyPhysics::CollisionObjectData data;
        // Each callback gets this pointer back and follows it, so the component has to live at
        // least as long as its physics object.
        data.m_UserData = c;
        // Converted by value, so the schema's enum and the physics layer's have to number the
        // types alike.
        data.m_Type = (wyPhysics::CollisionObjectType)desc->m_Type;
        data.m_Mass = desc->m_Mass;
        data.m_Friction = desc->m_Friction;
        data.m_Restitution = desc->m_Restitution;
        data.m_LinearDamping = desc->m_LinearDamping;
        data.m_AngularDamping = desc->m_AngularDamping;
        data.m_LockedRotation = desc->m_LockedRotation ? 1 : 0;
        // The object's own group takes its bit before the groups of the mask do, which decides the
        // order when the names are new to this world.
        data.m_Group = CompCollisionGetGroupBitIndex(world, resource->m_Group);
        data.m_Enabled = enabled ? 1 : 0;
        uint16 mask = 0;
        // The list of names ends at its first 0. Each name gets a bit even if no object has joined
        // that group yet. Names at places 0 and 2 give the mask 1 | 4 = 5.
        for (uint32 i = 0; i < COLLISION_GROUP_COUNT && resource->m_Mask[i] != 0; ++i)
            mask |= CompCollisionGetGroupBitIndex(world, resource->m_Mask[i]);
        data.m_Mask = mask;
        // Kept because the cells of a tile grid are filtered one at a time later on, with this
        // same mask.
        c->m_Mask = mask;

        wyPhysics::HCollisionObject object = 0;
        if (world->m_3D)
        {
            if (resource->m_TileGrid)
            {
                wyLogError("Collision objects in 3D can not have a tile grid as shape.");
                return false;
            }
            object = wyPhysics::NewCollisionObject3D(World3D(world), data, resource->m_Shapes,
                                                     resource->m_ShapeTranslation, resource->m_ShapeRotation,
                                                     resource->m_ShapeCount);
        }
        else if (resource->m_TileGrid)
        {
            TileGridResource* tile_grid = resource->m_TileGridResource;
            // Without at least one grid shape there is nothing to build an object from. No message
            // is logged here.
            if (!tile_grid || tile_grid->m_GridShapes.Empty())
                return false;
            // One physics object carries the grid shapes of all layers, so a shape's index is its
            // layer's index.
            object = wyPhysics::NewCollisionObject2D(World2D(world), data, tile_grid->m_GridShapes.Begin(),
                                                     tile_grid->m_GridShapes.Size());
        }
        else
            object = wyPhysics::NewCollisionObject2D(World2D(world), data, resource->m_Shapes,
                                                     resource->m_ShapeTranslation, resource->m_ShapeRotation,
                                                     resource->m_ShapeCount);
        if (!object)
            return false;
        // The old object is deleted only once the new one exists, so the failures above leave
        // c->m_Object untouched.
        if (c->m_Object)
        {
            if (world->m_3D)
                wyPhysics::DeleteCollisionObject3D(World3D(world), c->m_Object);
            else
                wyPhysics::DeleteCollisionObject2D(World2D(world), c->m_Object);
        }
        c->m_Object = object;
        // The new object's grid cells have to be filled from the tile grid. A component that is
        // being created comes here with enabled false, and AddToUpdate fills its cells.
        if (!world->m_3D && enabled)
            SetupTileGrid(world, c);
        return true;
    }

    // Uses the delete call of the world's dimension and clears the pointer. The null is what tells
    // the other functions to leave physics alone.
    static void DeleteObject(CollisionWorld* world, CollisionComponent* c)
    {
        if (!c->m_Object)
            return;
        if (world->m_3D)
            wyPhysics::DeleteCollisionObject3D(World3D(world), c->m_Object);
        else
            wyPhysics::DeleteCollisionObject2D(World2D(world), c->m_Object);
        c->m_Object = 0;
    }

    // Checks the resource, the physics world and the mass before it allocates, so these early
    // returns have nothing to undo.
    wyGameObject::CreateResult CompCollisionObjectCreate(const wyGameObject::ComponentCreateParams& params)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        // The first component created is enough to make the world findable for ray requests,
        // before any update has run.
        world->m_Collection = params.m_Collection;
        CollisionObjectResource* resource = (CollisionObjectResource*)params.m_Resource;
        if (!resource || !resource->m_Desc)
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        // The collection may have loaded without a physics world, so the lack of one shows up
        // here, once for each component that needs it.
        if (!world->m_PhysicsWorld)
        {
            wyLogError("Collision object could not be created: its collection has no physics world (more "
                       "collections than \"physics.world_count\" allows, or no physics).");
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        const CollisionObjectDesc* desc = resource->m_Desc;
        const bool dynamic = desc->m_Type == wyPhysicsWBX::COLLISION_OBJECT_TYPE_DYNAMIC;
        // A dynamic object needs a mass and the other types must not have one: dynamic with mass 0
        // is refused, and so is a non-dynamic one with mass 1.
        if ((dynamic && desc->m_Mass == 0.0f) || (!dynamic && desc->m_Mass > 0.0f))
        {
            wyLogError("Invalid mass %f for shape type %d", (double)desc->m_Mass, (int)desc->m_Type);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        CollisionComponent* c = new CollisionComponent();
        memset((void*)c, 0, sizeof(*c));
        c->m_Resource = resource;
        c->m_Instance = params.m_Instance;
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_3D = context->m_3D;
        // A component starts enabled unless a disable message reaches it before it is added to the
        // update.
        c->m_StartAsEnabled = 1;
        // Built disabled; AddToUpdate switches it on.
        if (!CreateCollisionObject(world, c, false))
        {
            delete c;
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        *params.m_UserData = (uintptr_t)c;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCollisionObjectDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        // The physics object goes first, because its user data is the component deleted next.
        DeleteObject(world, c);
        delete c;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Restores the state from before the first AddToUpdate, which asserts that the component is
    // not in the update yet. An earlier disable is forgotten with it.
    wyGameObject::CreateResult CompCollisionObjectFinal(const wyGameObject::ComponentFinalParams& params)
    {
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        c->m_AddedToUpdate = 0;
        c->m_StartAsEnabled = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompCollisionObjectAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        if (!world)
            return wyGameObject::CREATE_RESULT_OK;
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        WY_ASSERT(!c->m_AddedToUpdate);
        // Applies whatever the enable and disable messages received so far have left in
        // m_StartAsEnabled.
        SetEnabled(world, c, c->m_StartAsEnabled);
        // The object was created without filled cells, so the grid's hulls and filters are set
        // here.
        if (!c->m_3D)
            SetupTileGrid(world, c);
        c->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // ---- Reports of the step ----

    // What the collision and contact callbacks count their reports in.
    struct ReportCounter
    {
        CollisionWorld* m_World;
        PhysicsContext* m_Context;
        // Counts pairs or points, not messages: each one is told to both sides and so posts two
        // messages.
        uint32 m_Count;
    };

    // Posts payload to every component of c's game object, from c.
    template <typename T>
    static void Report(const CollisionComponent* c, const T& payload)
    {
        // The descriptor supplies the message's name and travels with it as an address, so a
        // receiver can tell a typed payload from raw bytes.
        const wyWBX::Descriptor* d = T::m_WBXDescriptor;
        wyGameObject::Instance* instance = c->m_Instance;
        wyMessage::URL receiver = {};
        receiver.m_Socket = wyGameObject::GetMessageSocket(wyGameObject::GetCollection(instance));
        receiver.m_Path = wyGameObject::GetIdentifier(instance);
        // The sender is the same game object, narrowed to the component by the fragment filled in
        // next. The receiver keeps its empty fragment.
        wyMessage::URL sender = receiver;
        // If the component's id cannot be found this is logged, and the message is posted all the
        // same.
        wyGameObject::Result gr = wyGameObject::GetComponentId(instance, c->m_ComponentIndex, &sender.m_Fragment);
        if (gr != wyGameObject::RESULT_OK)
            wyLogError("Could not retrieve sender component when reporting %s: %d", d->m_Name, (int)gr);
        wyMessage::Result r =
            wyMessage::Post(&sender, &receiver, d->m_NameHash, 0, (uintptr)d, &payload, sizeof(payload), 0);
        if (r != wyMessage::RESULT_OK)
            wyLogError("Could not send %s to component: %d", d->m_Name, (int)r);
    }

    // Copies into the schema's own point type. Its fourth float is set to 0 because the payload is
    // posted with all its bytes.
    static void ToMessage(const Point3& p, wyMath::Point3& out)
    {
        out.m_X = p.getX();
        out.m_Y = p.getY();
        out.m_Z = p.getZ();
        out.m_D = 0.0f;
    }

    static void ToMessage(const Vector3& v, wyMath::Vector3& out)
    {
        out.m_X = v.getX();
        out.m_Y = v.getY();
        out.m_Z = v.getZ();
        out.m_D = 0.0f;
    }

    // Tells one side about the other: its id, the name of its group and where it is in the world
    // now. The caller sends a second message with the roles exchanged.
    static void SendCollision(CollisionWorld* world, const CollisionComponent* to, const CollisionComponent* other,
                              uint16 other_group)
    {
        wyPhysicsWBX::CollisionResponse r;
        // Clears any padding too, since the struct goes out as raw bytes.
        memset(&r, 0, sizeof(r));
        r.m_OtherId = wyGameObject::GetIdentifier(other->m_Instance);
        r.m_Group = GroupName(world, other_group);
        ToMessage(wyGameObject::GetWorldPosition(other->m_Instance), r.m_OtherPosition);
        Report(to, r);
    }

    // Called during the step for a pair of objects, with the step's own counter as user data. With
    // a limit of 2, the third pair posts nothing and returns false.
    static bool CollisionCallback(void* user_data_a, uint16 group_a, void* user_data_b, uint16 group_b,
                                  void* user_data)
    {
        ReportCounter* counter = (ReportCounter*)user_data;
        if (counter->m_Count >= counter->m_Context->m_MaxCollisionCount)
            return false;
        ++counter->m_Count;
        const CollisionComponent* a = (const CollisionComponent*)user_data_a;
        const CollisionComponent* b = (const CollisionComponent*)user_data_b;
        // Each side is told the other's group: a hears of group_b and b of group_a.
        SendCollision(counter->m_World, a, b, group_b);
        SendCollision(counter->m_World, b, a, group_a);
        return true;
    }

    static void SendContact(CollisionWorld* world, const CollisionComponent* to, const CollisionComponent* other,
                            uint16 other_group, const Point3& position, const Vector3& normal,
                            const Vector3& relative_velocity, const wyPhysics::ContactPoint& point, float mass,
                            float other_mass)
    {
        wyPhysicsWBX::ContactPointResponse r;
        memset(&r, 0, sizeof(r));
        ToMessage(position, r.m_Position);
        ToMessage(normal, r.m_Normal);
        ToMessage(relative_velocity, r.m_RelativeVelocity);
        r.m_Distance = point.m_Distance;
        r.m_AppliedImpulse = point.m_AppliedImpulse;
        // No life time is measured, so this field reads 0 in each contact message.
        r.m_LifeTime = 0.0f;
        // A mass that is not positive is reported as 0, for either side.
        r.m_Mass = mass > 0.0f ? mass : 0.0f;
        r.m_OtherMass = other_mass > 0.0f ? other_mass : 0.0f;
        r.m_OtherId = wyGameObject::GetIdentifier(other->m_Instance);
        ToMessage(wyGameObject::GetWorldPosition(other->m_Instance), r.m_OtherPosition);
        r.m_Group = GroupName(world, other_group);
        Report(to, r);
    }

    // Works like CollisionCallback but with a counter and a limit of its own, so many contacts do
    // not use up the room for collisions.
    static bool ContactPointCallback(const wyPhysics::ContactPoint& point, void* user_data)
    {
        ReportCounter* counter = (ReportCounter*)user_data;
        if (counter->m_Count >= counter->m_Context->m_MaxContactPointCount)
            return false;
        ++counter->m_Count;
        const CollisionComponent* a = (const CollisionComponent*)point.m_UserDataA;
        const CollisionComponent* b = (const CollisionComponent*)point.m_UserDataB;
        // The point carries its normal and relative velocity as b is to see them, and a gets both
        // negated: when b receives the normal (0, 1, 0), a receives (0, -1, 0). Each side also
        // gets the position on its own surface and its own mass first.
        SendContact(counter->m_World, a, b, point.m_GroupB, point.m_PositionA, -point.m_Normal,
                    -point.m_RelativeVelocity, point, point.m_MassA, point.m_MassB);
        SendContact(counter->m_World, b, a, point.m_GroupA, point.m_PositionB, point.m_Normal,
                    point.m_RelativeVelocity, point, point.m_MassB, point.m_MassA);
        return true;
    }

    // Entering and leaving use the same message and differ only in m_Enter.
    static void SendTrigger(CollisionWorld* world, const CollisionComponent* to, const CollisionComponent* other,
                            uint16 other_group, bool enter)
    {
        wyPhysicsWBX::TriggerResponse r;
        memset(&r, 0, sizeof(r));
        r.m_OtherId = wyGameObject::GetIdentifier(other->m_Instance);
        r.m_Enter = enter;
        r.m_Group = GroupName(world, other_group);
        Report(to, r);
    }

    // The user data is the world itself and not a counter, so trigger messages have no limit and
    // no overflow warning.
    static void TriggerEnteredCallback(const wyPhysics::TriggerEnter& trigger, void* user_data)
    {
        CollisionWorld* world = (CollisionWorld*)user_data;
        const CollisionComponent* a = (const CollisionComponent*)trigger.m_UserDataA;
        const CollisionComponent* b = (const CollisionComponent*)trigger.m_UserDataB;
        SendTrigger(world, a, b, trigger.m_GroupB, true);
        SendTrigger(world, b, a, trigger.m_GroupA, true);
    }

    // Follows both user data pointers to read ids and groups, so both components must still exist
    // when the exit is reported.
    static void TriggerExitedCallback(const wyPhysics::TriggerExit& trigger, void* user_data)
    {
        CollisionWorld* world = (CollisionWorld*)user_data;
        const CollisionComponent* a = (const CollisionComponent*)trigger.m_UserDataA;
        const CollisionComponent* b = (const CollisionComponent*)trigger.m_UserDataB;
        SendTrigger(world, a, b, trigger.m_GroupB, false);
        SendTrigger(world, b, a, trigger.m_GroupA, false);
    }

    // The request's user data is the requester's instance id, looked up
    // again here: an instance deleted since the request is not answered.
    static void RayCastCallback(const wyPhysics::RayCastResponse& response, const wyPhysics::RayCastRequest& request,
                                void* user_data)
    {
        // A ray that hits nothing gets no answer, so a script must not wait for one.
        if (!response.m_Hit)
            return;
        CollisionWorld* world = (CollisionWorld*)user_data;
        if (!world->m_Collection)
            return;
        // The request carried the instance's id in the space of a pointer; it is a number and must
        // not be followed.
        const uint64 requester_id = (uint64)(uintptr)request.m_UserData;
        wyGameObject::Instance* instance = wyGameObject::GetInstanceFromIdentifier(world->m_Collection, requester_id);
        if (!instance)
            return;
        const CollisionComponent* hit = (const CollisionComponent*)response.m_CollisionObjectUserData;
        wyPhysicsWBX::RayCastResponse r;
        memset(&r, 0, sizeof(r));
        r.m_Fraction = response.m_Fraction;
        ToMessage(response.m_Position, r.m_Position);
        ToMessage(response.m_Normal, r.m_Normal);
        r.m_Id = hit ? wyGameObject::GetIdentifier(hit->m_Instance) : 0;
        r.m_Group = GroupName(world, response.m_CollisionObjectGroup);
        // The low byte of m_UserId is the script's request id and the high byte the index of the
        // requesting component, as HandleRayRequest packed them: 0x0307 is request 7 of component
        // 3.
        r.m_RequestId = request.m_UserId & 0xff;
        wyMessage::URL receiver = {};
        receiver.m_Socket = wyGameObject::GetMessageSocket(world->m_Collection);
        receiver.m_Path = requester_id;
        // Turns the index back into a component id, so the answer reaches just the component that
        // asked and not the whole game object.
        wyGameObject::Result gr =
            wyGameObject::GetComponentId(instance, (uint8)(request.m_UserId >> 8), &receiver.m_Fragment);
        if (gr != wyGameObject::RESULT_OK)
        {
            wyLogError("Error when sending ray cast response: %d", (int)gr);
            return;
        }
        const wyWBX::Descriptor* d = wyPhysicsWBX::RayCastResponse::m_WBXDescriptor;
        // Posted without a sender; the script knows the answer by its request id.
        wyMessage::Result mr = wyMessage::Post(0, &receiver, d->m_NameHash, 0, (uintptr)d, &r, sizeof(r), 0);
        if (mr != wyMessage::RESULT_OK)
            wyLogError("Error when sending ray cast response: %d", (int)mr);
    }

    // ---- Ray requests from "@physics" ----

    struct DrainState
    {
        PhysicsContext* m_Context;
        // Set by a failed request and not reset during the drain, so one bad request marks the
        // whole drain while the others are still handled.
        bool m_Failed;
    };

    // Finds the world whose collection owns the socket, by walking the list of live worlds. A
    // world whose m_Collection is not set yet cannot be found.
    static CollisionWorld* FindWorld(wyMessage::HSocket socket)
    {
        if (!socket)
            return 0;
        for (CollisionWorld* w = g_Worlds; w; w = w->m_Next)
            if (w->m_Collection && wyGameObject::GetMessageSocket(w->m_Collection) == socket)
                return w;
        return 0;
    }

    // Logs the reason and marks the drain as failed, which makes the running update or post-update
    // return an error.
    static void RequestFailed(DrainState* state, int result)
    {
        wyLogError("Component index could not be retrieved when handling '%s': %d.",
                   wyPhysicsWBX::RequestRayCast::m_WBXDescriptor->m_Name, result);
        state->m_Failed = true;
    }

    static void HandleRayRequest(wyMessage::Message* message, void* user_ptr)
    {
        DrainState* state = (DrainState*)user_ptr;
        const wyWBX::Descriptor* d = wyPhysicsWBX::RequestRayCast::m_WBXDescriptor;
        // Compares the descriptor and not the name, so a raw message is dropped without a word
        // even if its name is right.
        if (message->m_Descriptor != (uintptr)d || message->m_DataSize < sizeof(wyPhysicsWBX::RequestRayCast))
            return;
        const wyPhysicsWBX::RequestRayCast* ray = (const wyPhysicsWBX::RequestRayCast*)message->m_Data;
        // The requester is whoever the sender URL names, in its own collection;
        // the message's user data is never read.
        const wyMessage::URL& sender = message->m_Sender;
        CollisionWorld* world = FindWorld(sender.m_Socket);
        if (!world)
        {
            RequestFailed(state, wyGameObject::RESULT_COMPONENT_NOT_FOUND);
            return;
        }
        if (!world->m_PhysicsWorld)
            return; // a collection without physics answers nothing
        wyGameObject::Instance* instance = wyGameObject::GetInstanceFromIdentifier(world->m_Collection, sender.m_Path);
        // An instance already marked for deletion counts as gone, since it could not use an
        // answer.
        if (!instance || wyGameObject::IsToBeDeleted(instance))
        {
            RequestFailed(state, wyGameObject::RESULT_COMPONENT_NOT_FOUND);
            return;
        }
        uint8 component_index = 0;
        // The sender's fragment is a 64-bit id and would not fit in the request. The component's
        // index does, and RayCastCallback turns it back into the id.
        wyGameObject::Result r = wyGameObject::GetComponentIndex(instance, sender.m_Fragment, &component_index);
        if (r != wyGameObject::RESULT_OK)
        {
            RequestFailed(state, r);
            return;
        }
        wyPhysics::RayCastRequest request;
        request.m_From = Point3(ray->m_From.m_X, ray->m_From.m_Y, ray->m_From.m_Z);
        request.m_To = Point3(ray->m_To.m_X, ray->m_To.m_Y, ray->m_To.m_Z);
        request.m_UserData = (void*)(uintptr)sender.m_Path;
        // Group bits are 16 wide, so the upper part of the message's mask is dropped.
        request.m_Mask = (uint16)(ray->m_Mask & 0xffff);
        // Each half has 8 bits. Component 3 with request 7 gives (3 << 8) | 7 = 775, and a request
        // id of 300 is cut to 300 & 0xff = 44, which is also what the answer will carry.
        request.m_UserId = (uint16)((component_index << 8) | (ray->m_RequestId & 0xff));
        // Hands the ray to the requester's world, which need not be the one being updated. Its
        // answer arrives through the callback that world's step is given.
        if (world->m_3D)
            wyPhysics::RequestRayCast3D(World3D(world), request);
        else
            wyPhysics::RequestRayCast2D(World2D(world), request);
    }

    // False when a request could not be matched to its requester.
    static bool DrainRayRequests(PhysicsContext* context)
    {
        // Without a physics context there is no socket to read from, and having nothing to drain
        // counts as success.
        if (!context->m_Context)
            return true;
        wyMessage::HSocket socket =
            context->m_3D ? wyPhysics::GetSocket3D(Context3D(context)) : wyPhysics::GetSocket2D(Context2D(context));
        DrainState state = {context, false};
        // The socket belongs to the context and is shared by all worlds, so whichever collection
        // drains first takes the requests of the others too. HandleRayRequest sorts them by
        // sender.
        wyMessage::Dispatch(socket, HandleRayRequest, &state);
        return !state.m_Failed;
    }

    // The flag behind warned belongs to the caller and carries over from step to step; a step that
    // is not full makes the next full one warn again. format has to take an int and then a string,
    // in that order.
    static void WarnOverflow(bool full, bool* warned, const char* format, uint32 max, const char* key)
    {
        if (!full)
        {
            *warned = false;
            return;
        }
        if (*warned)
            return;
        wyLogWarning(format, (int)max, key);
        *warned = true;
    }

    // Drains the ray requests, steps the world with the callbacks above and then warns about full
    // limits. A world without physics still drains, since the requests may be meant for other
    // worlds.
    wyGameObject::UpdateResult CompCollisionObjectUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        if (!world)
            return wyGameObject::UPDATE_RESULT_OK;
        WY_PROFILE("CollisionObject", "Update");
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        // Set before the drain, because FindWorld matches requests by it.
        world->m_Collection = params.m_Collection;
        // Drained before the step, so rays waiting for this world can be answered within the same
        // update. The result is kept until the end, so a bad request does not cost the collection
        // its step.
        const bool requests_ok = DrainRayRequests(context);
        if (world->m_PhysicsWorld)
        {
            // Both counters start at 0 for each step and live on the stack, so the physics layer
            // must not use them after the step call returns.
            ReportCounter collisions = {world, context, 0};
            ReportCounter contacts = {world, context, 0};
            wyPhysics::StepWorldContext step;
            step.m_DT = params.m_UpdateContext->m_DT;
            step.m_CollisionCallback = CollisionCallback;
            step.m_CollisionUserData = &collisions;
            step.m_ContactPointCallback = ContactPointCallback;
            step.m_ContactPointUserData = &contacts;
            step.m_RayCastCallback = RayCastCallback;
            // The ray and trigger callbacks need just the world, while the two limited ones also
            // need their counts and the context.
            step.m_RayCastUserData = world;
            step.m_TriggerEnteredCallback = TriggerEnteredCallback;
            step.m_TriggerEnteredUserData = world;
            step.m_TriggerExitedCallback = TriggerExitedCallback;
            step.m_TriggerExitedUserData = world;
            if (world->m_3D)
                wyPhysics::StepWorld3D(World3D(world), step);
            else
                wyPhysics::StepWorld2D(World2D(world), step);
            WarnOverflow(collisions.m_Count >= context->m_MaxCollisionCount, &g_CollisionOverflowWarning,
                         "Maximum number of collisions (%d) reached, messages have been lost. Tweak \"%s\" in the "
                         "config file.",
                         context->m_MaxCollisionCount, PHYSICS_MAX_COLLISIONS_KEY);
            WarnOverflow(contacts.m_Count >= context->m_MaxContactPointCount, &g_ContactOverflowWarning,
                         "Maximum number of contacts (%d) reached, messages have been lost. Tweak \"%s\" in the "
                         "config file.",
                         context->m_MaxContactPointCount, PHYSICS_MAX_CONTACTS_KEY);
            // Passed on after each step, so a change of the context's debug setting takes effect
            // without creating the world anew.
            if (world->m_3D)
                wyPhysics::SetDrawDebug3D(World3D(world), context->m_Debug);
            else
                wyPhysics::SetDrawDebug2D(World2D(world), context->m_Debug);
        }
        return requests_ok ? wyGameObject::UPDATE_RESULT_OK : wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
    }

    // Takes up rays requested since the last drain and queues them in their worlds, ready for the
    // next step. No step is made here.
    wyGameObject::UpdateResult CompCollisionObjectPostUpdate(const wyGameObject::ComponentsPostUpdateParams& params)
    {
        if (!params.m_World)
            return wyGameObject::UPDATE_RESULT_OK;
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        return DrainRayRequests(context) ? wyGameObject::UPDATE_RESULT_OK : wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
    }

    // ---- Messages ----

    static wyGameObject::UpdateResult SetGridShapeHull(CollisionWorld* world, CollisionComponent* c,
                                                       const wyPhysicsWBX::SetGridShapeHull* m)
    {
        // Everything in the message is checked before the first change, so a refused message
        // leaves the object as it was.
        if (c->m_3D)
        {
            wyLogError("Grid shape hulls can only be set for 2D physics.");
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        const CollisionObjectResource* resource = c->m_Resource;
        const TileGridResource* tile_grid = resource->m_TileGrid ? resource->m_TileGridResource : 0;
        if (!tile_grid || !c->m_Object)
        {
            wyLogError("Hulls can only be set for collision objects with tile grids as shape.");
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        // The physics layer asserts on a shape the object does not have.
        const uint32 shape_count = tile_grid->m_GridShapes.Size();
        if (m->m_Shape >= shape_count)
        {
            wyLogError("SetGridShapeHull: shape %u out of bounds (%u grid shapes)", m->m_Shape, shape_count);
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        // Row and column count from 0 within the grid's bounds and not in the tile map's own cell
        // coordinates, which may be negative.
        if (m->m_Row >= tile_grid->m_RowCount || m->m_Column >= tile_grid->m_ColumnCount)
        {
            wyLogError("SetGridShapeHull: <%u,%u> out of bounds", m->m_Row, m->m_Column);
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        const TextureSetResource* texture_set = tile_grid->m_TextureSet;
        const uint32 group_count = texture_set->m_HullCollisionGroups.Size();
        // A hull index with all bits set clears the cell. It skips the bounds check and is passed
        // on as it is, and the cell's group and mask become 0.
        const bool empty = m->m_Hull == 0xffffffffu;
        // Checked against the group table because that is what the index is used on further down.
        if (!empty && m->m_Hull >= group_count)
        {
            wyLogError("SetGridShapHull: specified hull index is out of bounds.");
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        wyPhysics::HullFlags flags;
        // Only the lowest bit counts, so a value of 2 means no flip.
        flags.m_FlipHorizontal = m->m_FlipHorizontal & 1;
        flags.m_FlipVertical = m->m_FlipVertical & 1;
        wyPhysics::SetGridShapeHull(c->m_Object, m->m_Shape, m->m_Row, m->m_Column, m->m_Hull, flags);
        const uint16 group =
            empty ? 0 : CompCollisionGetGroupBitIndex(world, texture_set->m_HullCollisionGroups[m->m_Hull]);
        // The same row by row numbering as in SetupTileGrid: row 1, column 4 of a grid with 6
        // columns is 1 * 6 + 4 = 10.
        wyPhysics::SetCollisionObjectFilter(c->m_Object, m->m_Shape, m->m_Row * tile_grid->m_ColumnCount + m->m_Column,
                                            group, empty ? 0 : c->m_Mask);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    static wyGameObject::UpdateResult RequestVelocity(PhysicsContext* context, CollisionComponent* c,
                                                      const wyMessage::Message* message)
    {
        // Both stay zero for a component without a physics object, which then answers with zero
        // velocities instead of leaving the request open.
        Vector3 linear(0.0f), angular(0.0f);
        if (c->m_Object)
        {
            if (c->m_3D)
            {
                linear = wyPhysics::GetLinearVelocity3D(Context3D(context), c->m_Object);
                angular = wyPhysics::GetAngularVelocity3D(Context3D(context), c->m_Object);
            }
            else
            {
                linear = wyPhysics::GetLinearVelocity2D(Context2D(context), c->m_Object);
                angular = wyPhysics::GetAngularVelocity2D(Context2D(context), c->m_Object);
            }
        }
        wyPhysicsWBX::VelocityResponse r;
        memset(&r, 0, sizeof(r));
        ToMessage(linear, r.m_LinearVelocity);
        ToMessage(angular, r.m_AngularVelocity);
        const wyWBX::Descriptor* d = wyPhysicsWBX::VelocityResponse::m_WBXDescriptor;
        // Receiver and sender change places, so the answer goes only to the one who asked and
        // comes from the URL that was asked.
        wyMessage::Result mr = wyMessage::Post(&message->m_Receiver, &message->m_Sender, d->m_NameHash, 0, (uintptr)d,
                                               &r, sizeof(r), 0);
        if (mr != wyMessage::RESULT_OK)
        {
            wyLogError("Could not send %s to component, result: %d.", d->m_Name, (int)mr);
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Enable and disable are known by name alone, while messages with fields to read go through
    // Payload, which also checks descriptor and size. A message that matches nothing, or whose
    // payload is turned away, returns OK and changes nothing.
    wyGameObject::UpdateResult CompCollisionObjectOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        const wyMessage::Message* message = params.m_Message;
        const bool enable = message->m_Id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash;
        if (enable || message->m_Id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
        {
            // Before the first update only the starting state changes.
            if (c->m_AddedToUpdate)
                SetEnabled(world, c, enable);
            else
                c->m_StartAsEnabled = enable ? 1 : 0;
            return wyGameObject::UPDATE_RESULT_OK;
        }
        if (const wyPhysicsWBX::ApplyForce* f = Payload<wyPhysicsWBX::ApplyForce>(message))
        {
            // Without a physics object the force is dropped and not treated as an error.
            if (!c->m_Object)
                return wyGameObject::UPDATE_RESULT_OK;
            const Vector3 force(f->m_Force.m_X, f->m_Force.m_Y, f->m_Force.m_Z);
            const Point3 position(f->m_Position.m_X, f->m_Position.m_Y, f->m_Position.m_Z);
            if (c->m_3D)
                wyPhysics::ApplyForce3D(Context3D(context), c->m_Object, force, position);
            else
                wyPhysics::ApplyForce2D(Context2D(context), c->m_Object, force, position);
            return wyGameObject::UPDATE_RESULT_OK;
        }
        // Nothing is read from this message's data, so its name is enough and a raw post works as
        // well.
        if (message->m_Id == wyPhysicsWBX::RequestVelocity::m_WBXDescriptor->m_NameHash)
            return RequestVelocity(context, c, message);
        if (const wyPhysicsWBX::SetGridShapeHull* h = Payload<wyPhysicsWBX::SetGridShapeHull>(message))
            return SetGridShapeHull(world, c, h);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Builds the physics object anew from the changed resource. The component itself and its
    // address stay, so the user data held elsewhere remains valid.
    void CompCollisionObjectOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        CollisionWorld* world = (CollisionWorld*)params.m_World;
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        // Has to be set first, because CreateCollisionObject reads the description, the shapes and
        // the groups through it.
        c->m_Resource = (CollisionObjectResource*)params.m_Resource;
        c->m_StartAsEnabled = 1;
        // The new object is enabled at once, whatever state the old one was in, and a tile grid's
        // cells are filled within the call.
        if (CreateCollisionObject(world, c, true))
            return;
        wyLogError("%s", "Could not recreate collision object component, not reloaded.");
        // A 3D object refers to its resource's shapes, which the reload
        // replaced: the old object must not outlive them. 2D objects own
        // copies of their shapes and stay as they were.
        if (c->m_3D)
            DeleteObject(world, c);
    }

    // Reads the value from the physics object at the moment of the call, through the getter of the
    // right dimension. An unknown name and a component without a physics object give the same
    // answer, not found.
    wyGameObject::PropertyResult CompCollisionObjectGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                                wyGameObject::PropertyDesc& out)
    {
        PhysicsContext* context = (PhysicsContext*)params.m_Context;
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        const PropertyIds& ids = Ids();
        const uint64 id = params.m_PropertyId;
        wyPhysics::HCollisionObject o = c->m_Object;
        if (!o)
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        const bool d3 = c->m_3D;
        if (id == ids.m_LinearDamping)
            out.m_Variant = wyGameObject::PropertyVar(d3 ? wyPhysics::GetLinearDamping3D(o) : wyPhysics::GetLinearDamping2D(o));
        else if (id == ids.m_AngularDamping)
            out.m_Variant =
                wyGameObject::PropertyVar(d3 ? wyPhysics::GetAngularDamping3D(o) : wyPhysics::GetAngularDamping2D(o));
        else if (id == ids.m_LinearVelocity)
            out.m_Variant = wyGameObject::PropertyVar(d3 ? wyPhysics::GetLinearVelocity3D(Context3D(context), o)
                                                         : wyPhysics::GetLinearVelocity2D(Context2D(context), o));
        else if (id == ids.m_AngularVelocity)
            out.m_Variant = wyGameObject::PropertyVar(d3 ? wyPhysics::GetAngularVelocity3D(Context3D(context), o)
                                                         : wyPhysics::GetAngularVelocity2D(Context2D(context), o));
        else if (id == ids.m_Mass)
            out.m_Variant = wyGameObject::PropertyVar(d3 ? wyPhysics::GetMass3D(o) : wyPhysics::GetMass2D(o));
        else
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        // The value came from a getter call, so there is no address of it to hand out.
        out.m_ValuePtr = 0;
        return wyGameObject::PROPERTY_RESULT_OK;
    }

    // Accepts the two dampings only. The velocities and the mass, which GetProperty can read,
    // answer not found here.
    wyGameObject::PropertyResult CompCollisionObjectSetProperty(const wyGameObject::ComponentSetPropertyParams& params)
    {
        CollisionComponent* c = (CollisionComponent*)*params.m_UserData;
        const PropertyIds& ids = Ids();
        const uint64 id = params.m_PropertyId;
        const bool linear = id == ids.m_LinearDamping;
        if (!linear && id != ids.m_AngularDamping)
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        // The type is checked before the object, so a wrong type is reported as such even when
        // there is no physics object.
        if (params.m_Value.m_Type != wyGameObject::PROPERTY_TYPE_NUMBER)
            return wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
        if (!c->m_Object)
            return wyGameObject::PROPERTY_RESULT_NOT_FOUND;
        // Narrowed to float, the precision in which the physics layer's setters are given the
        // value.
        const float v = (float)params.m_Value.m_Number;
        if (linear)
            c->m_3D ? wyPhysics::SetLinearDamping3D(c->m_Object, v) : wyPhysics::SetLinearDamping2D(c->m_Object, v);
        else
            c->m_3D ? wyPhysics::SetAngularDamping3D(c->m_Object, v) : wyPhysics::SetAngularDamping2D(c->m_Object, v);
        return wyGameObject::PROPERTY_RESULT_OK;
    }
}
