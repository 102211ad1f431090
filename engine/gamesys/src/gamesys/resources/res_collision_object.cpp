/*
 * Builds the physics shapes of collision objects and convex shape files, for either a 2D or a 3D
 * world as the physics context says. A collision object is decoded and then filled by Acquire,
 * which borrows shapes from a tile grid if it can and otherwise builds the embedded ones;
 * ReleaseParts undoes whatever Acquire reached, finished or not. The two kinds reload differently:
 * a collision object chains its old contents behind the record until it is destroyed, while a
 * convex shape is swapped inside the physics world and its old shape deleted at once.
 */
#include "gamesys/resources/res_collision_object.h"

#include <string.h>

#include <wbx/wbx_codec.h>
#include <wylib/array.h>
#include <wylib/hash.h>
#include <wylib/log.h>

namespace wyGameSystem
{
    using wyPhysicsWBX::CollisionObjectDesc;
    using wyPhysicsWBX::CollisionShape;
    using wyPhysicsWBX::ConvexShape;

    // Lets an absent string in a message be hashed, printed or tested for emptiness without a null
    // check at each use.
    static const char* Text(const char* text) { return text ? text : ""; }

    // Numbers a shape type reads; 0 for a type with no fixed count (hull) or
    // an unknown one.
    static uint32 FixedCount(uint32 type)
    {
        // These counts must match what NewShape reads: data[0] for a sphere, data[0] to data[2]
        // for a box, data[0] and data[1] for a capsule. Acquire relies on them for its range
        // check, so a larger read there needs a larger count here.
        switch (type)
        {
        case CollisionShape::TYPE_SPHERE: return 1;
        case CollisionShape::TYPE_BOX: return 3;
        case CollisionShape::TYPE_CAPSULE: return 2;
        default: return 0;
        }
    }

    // One shape of type from count numbers at data, or null after a line.
    static wyPhysics::HCollisionShape NewShape(PhysicsContext* physics, uint32 type, const float* data, uint32 count)
    {
        // The flag decides which type m_Context is cast to, so the two must agree. The numbers are
        // not checked here; both callers make sure beforehand that data holds enough of them for
        // the type.
        if (physics->m_3D)
        {
            wyPhysics::Context3D* context = (wyPhysics::Context3D*)physics->m_Context;
            switch (type)
            {
            case CollisionShape::TYPE_SPHERE: return wyPhysics::NewSphereShape3D(context, data[0]);
            case CollisionShape::TYPE_BOX:
                return wyPhysics::NewBoxShape3D(context, wyPhysics::Vector3(data[0], data[1], data[2]));
            case CollisionShape::TYPE_CAPSULE: return wyPhysics::NewCapsuleShape3D(context, data[0], data[1]);
            // The count is in numbers while the hull takes points of three, so 12 numbers make 4
            // points and a remainder of one or two numbers is dropped.
            case CollisionShape::TYPE_HULL: return wyPhysics::NewConvexHullShape3D(context, data, count / 3);
            default: break;
            }
            wyLogError("Unknown or unsupported shape type: %d", (int)type);
            return 0;
        }
        wyPhysics::Context2D* context = (wyPhysics::Context2D*)physics->m_Context;
        switch (type)
        {
        case CollisionShape::TYPE_SPHERE: return wyPhysics::NewCircleShape2D(context, data[0]);
        case CollisionShape::TYPE_BOX:
            // A box carries three numbers in 2D as well, so the same file layout and count serve
            // both worlds.
            return wyPhysics::NewBoxShape2D(context, wyPhysics::Vector3(data[0], data[1], data[2]));
        // The type is known but has no 2D form, so it gets its own message; the null result makes
        // the whole resource fail to load.
        case CollisionShape::TYPE_CAPSULE: wyLogError("%s", "Capsules are not supported in 2D."); return 0;
        case CollisionShape::TYPE_HULL:
        {
            // The x and y of each point; loading, not per frame.
            const uint32 points = count / 3;
            // The stored points have three numbers each and the polygon wants two, so they are
            // packed afresh. 12 numbers give 4 points and 8 packed values.
            wyArray<float> xy;
            xy.SetCapacity(points * 2);
            for (uint32 i = 0; i < points; ++i)
            {
                // For point 1 this takes data[3] and data[4], and data[5], its z, is skipped.
                xy.Push(data[3 * i]);
                xy.Push(data[3 * i + 1]);
            }
            return wyPhysics::NewPolygonShape2D(context, xy.Begin(), points);
        }
        default: break;
        }
        wyLogError("Unknown or unsupported shape type: %d", (int)type);
        return 0;
    }

    // The handle does not tell which world made it, so the caller passes the flag of the context
    // the shape was built with.
    static void DeleteShape(bool three_d, wyPhysics::HCollisionShape shape)
    {
        if (three_d)
            wyPhysics::DeleteCollisionShape3D(shape);
        else
            wyPhysics::DeleteCollisionShape2D(shape);
    }

    // Releases what acquire took into resource (the record itself and its
    // replaced contents stay).
    static void ReleaseParts(wyResource::HFactory factory, bool three_d, CollisionObjectResource* resource)
    {
        // A set tile grid means the shapes are borrowed: they belong to the grid, so just the
        // reference is given back. Without one the record built the shapes itself and deletes the
        // first m_ShapeCount of them, a number Acquire keeps correct even when it stops halfway.
        if (resource->m_TileGridResource)
            wyResource::Release(factory, resource->m_TileGridResource);
        else
        {
            for (uint32 i = 0; i < resource->m_ShapeCount; ++i)
                DeleteShape(three_d, resource->m_Shapes[i]);
        }
        // Clearing the fields makes a second call on the same record find nothing left to release.
        resource->m_TileGridResource = 0;
        resource->m_ShapeCount = 0;
        resource->m_TileGrid = 0;
        if (resource->m_Desc)
            wyWBX::FreeMessage(resource->m_Desc);
        resource->m_Desc = 0;
    }

    // Shapes borrowed from the tile grid at path; false when path is not a
    // loadable tile grid (a resource of another kind is released again).
    static bool UseTileGrid(wyResource::HFactory factory, const char* path, const char* name,
                            CollisionObjectResource* resource)
    {
        void* grid = 0;
        // Success takes a reference on the resource, so each path after this must either release
        // it or leave it in the record for ReleaseParts. Failure takes nothing, and Acquire goes
        // on to the embedded shapes.
        if (wyResource::Get(factory, path, &grid) != wyResource::RESULT_OK)
            return false;
        wyResource::ResourceType type = 0, expected = 0;
        // Get returns an untyped pointer for whatever kind the path names, so the type is compared
        // with the one registered for "tilegridc" before the cast below; another kind read as a
        // tile grid would be garbage.
        if (wyResource::GetType(factory, grid, &type) != wyResource::RESULT_OK ||
            wyResource::GetTypeFromExtension(factory, "tilegridc", &expected) != wyResource::RESULT_OK ||
            type != expected)
        {
            wyResource::Release(factory, grid);
            return false;
        }
        TileGridResource* tile_grid = (TileGridResource*)grid;
        resource->m_TileGridResource = tile_grid;
        resource->m_TileGrid = 1;
        // The layer count decides just whether to warn; the number of shapes taken comes from
        // m_GridShapes below, cut to the size of the record's arrays.
        if (tile_grid->m_TileGrid->m_Layers.m_ArrayCount > COLLISION_OBJECT_MAX_SHAPES)
            wyLogWarning("The collision object '%s' has a tile map containing more than %d layers, the rest will be "
                         "ignored.",
                         Text(name), (int)COLLISION_OBJECT_MAX_SHAPES);
        uint32 count = tile_grid->m_GridShapes.Size();
        if (count > COLLISION_OBJECT_MAX_SHAPES)
            count = COLLISION_OBJECT_MAX_SHAPES;
        for (uint32 i = 0; i < count; ++i)
        {
            // Just the handle is copied, so the grid must outlive its use here, which the held
            // reference ensures. Grid shapes carry no offset of their own and get a zero
            // translation and the identity rotation.
            resource->m_Shapes[i] = tile_grid->m_GridShapes[i];
            resource->m_ShapeTranslation[i] = Vectormath::Aos::Vector3(0.0f);
            resource->m_ShapeRotation[i] = Vectormath::Aos::Quat::identity();
        }
        resource->m_ShapeCount = count;
        return true;
    }

    // Fills resource from desc (kept in it, so ReleaseParts frees it on failure).
    static bool Acquire(wyResource::HFactory factory, PhysicsContext* physics, const char* name,
                        CollisionObjectDesc* desc, CollisionObjectResource* resource)
    {
        resource->m_Desc = desc;
        resource->m_Group = wyHashString64(Text(desc->m_Group));
        uint32 masks = desc->m_Mask.m_ArrayCount;
        if (masks > COLLISION_OBJECT_MAX_MASKS)
        {
            wyLogWarning("The collision object '%s' has a collision mask containing more than %d groups, the rest will "
                         "be ignored.",
                         Text(name), (int)COLLISION_OBJECT_MAX_MASKS);
            masks = COLLISION_OBJECT_MAX_MASKS;
        }
        // The loop covers the whole array and not just the masks in the file, so unused slots are
        // 0: with 3 groups, slots 0 to 2 hold hashes and the rest 0.
        for (uint32 i = 0; i < COLLISION_OBJECT_MAX_MASKS; ++i)
            resource->m_Mask[i] = i < masks ? wyHashString64(Text(desc->m_Mask.m_Data[i])) : 0;

        const char* grid_path = Text(desc->m_CollisionShape);
        // A usable tile grid wins and the embedded shapes are then ignored. If the path is empty,
        // cannot be loaded or names another kind, control falls through to the embedded shapes,
        // and the load fails only if those do.
        if (grid_path[0] && UseTileGrid(factory, grid_path, name, resource))
            return true;

        const CollisionShape& embedded = desc->m_EmbeddedCollisionShape;
        uint32 count = embedded.m_Shapes.m_ArrayCount;
        if (count == 0)
        {
            wyLogError("No shapes found in collision object");
            return false;
        }
        if (count > COLLISION_OBJECT_MAX_SHAPES)
        {
            wyLogWarning("Too many shapes in collision object. Up to %d is supported (%d). Discarding overflowing "
                         "shapes.",
                         (int)COLLISION_OBJECT_MAX_SHAPES, (int)count);
            count = COLLISION_OBJECT_MAX_SHAPES;
        }
        // Held in 64 bits so that the range check below cannot wrap. An index of 4294967295 plus 3
        // would be 2 in 32 bits and pass for a list of 10 numbers; in 64 bits it is 4294967298 and
        // is refused.
        const uint64 data_count = embedded.m_Data.m_ArrayCount;
        for (uint32 i = 0; i < count; ++i)
        {
            const CollisionShape::Shape& shape = embedded.m_Shapes.m_Data[i];
            uint32 type;
            // The file may hold a value that is no enumerator, so its bytes are copied into a
            // plain integer and compared as a number, without reading it as the enum first.
            memcpy(&type, &shape.m_ShapeType, sizeof(type));
            if (type > CollisionShape::TYPE_HULL)
            {
                wyLogError("Unknown or unsupported shape type: %d", (int)type);
                return false;
            }
            // A hull reads its own count; one of no points is out of range.
            const uint64 needed = type == CollisionShape::TYPE_HULL ? shape.m_Count : FixedCount(type);
            // The last number used has to lie inside the shared data: a box at index 4 needs 3
            // numbers, so the list must hold at least 7. Several shapes may read the same numbers,
            // as nothing here demands separate ranges.
            if (needed == 0 || (uint64)shape.m_Index + needed > data_count)
            {
                wyLogError("Index out of range to shape data for shape index %d", (int)i);
                return false;
            }
            // For a hull, needed is the count of numbers and not of points; NewShape does the
            // division by three.
            wyPhysics::HCollisionShape built =
                NewShape(physics, type, embedded.m_Data.m_Data + shape.m_Index, (uint32)needed);
            if (!built)
                return false;
            resource->m_Shapes[i] = built;
            resource->m_ShapeTranslation[i] =
                Vectormath::Aos::Vector3(shape.m_Position.m_X, shape.m_Position.m_Y, shape.m_Position.m_Z);
            resource->m_ShapeRotation[i] = Vectormath::Aos::Quat(shape.m_Rotation.m_X, shape.m_Rotation.m_Y,
                                                                 shape.m_Rotation.m_Z, shape.m_Rotation.m_W);
            // Raised after each finished shape and not once at the end. If shape 2 fails, the
            // count is 2 and ReleaseParts deletes exactly shapes 0 and 1.
            resource->m_ShapeCount = i + 1;
        }
        return true;
    }

    // Returns null when the buffer does not decode. Otherwise the caller owns the message and
    // passes it to Acquire, which stores it in the record before anything can fail.
    static CollisionObjectDesc* DecodeDesc(const void* buffer, uint32 size)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, CollisionObjectDesc::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return 0;
        return (CollisionObjectDesc*)message;
    }

    wyResource::Result ResCollisionObjectCreate(const wyResource::ResourceCreateParams& params)
    {
        PhysicsContext* physics = (PhysicsContext*)params.m_Context;
        CollisionObjectDesc* desc = DecodeDesc(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        // ReleaseParts may run on a record that Acquire filled just partly, so the grid pointer
        // and shape count must start at zero; the parentheses ask for that initialization.
        CollisionObjectResource* resource = new CollisionObjectResource();
        if (!Acquire(params.m_Factory, physics, params.m_Name, desc, resource))
        {
            ReleaseParts(params.m_Factory, physics->m_3D, resource);
            delete resource;
            return wyResource::RESULT_FORMAT_ERROR;
        }
        // The record is published once it is complete, so a failed load never leaves the factory a
        // pointer to a deleted record.
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResCollisionObjectDestroy(const wyResource::ResourceDestroyParams& params)
    {
        PhysicsContext* physics = (PhysicsContext*)params.m_Context;
        CollisionObjectResource* resource = (CollisionObjectResource*)params.m_Resource->m_Resource;
        // The record heads a chain of contents set aside by reloads, so two successful reloads
        // leave three entries to free. The next pointer is read before the delete because it lives
        // in the entry being deleted.
        while (resource)
        {
            CollisionObjectResource* replaced = resource->m_Replaced;
            ReleaseParts(params.m_Factory, physics->m_3D, resource);
            delete resource;
            resource = replaced;
        }
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResCollisionObjectRecreate(const wyResource::ResourceRecreateParams& params)
    {
        PhysicsContext* physics = (PhysicsContext*)params.m_Context;
        CollisionObjectDesc* desc = DecodeDesc(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        // The new contents are built in a local first. If that fails, the local's parts are
        // released and the live record keeps its old shapes, description and chain.
        CollisionObjectResource fresh = CollisionObjectResource();
        if (!Acquire(params.m_Factory, physics, params.m_Name, desc, &fresh))
        {
            ReleaseParts(params.m_Factory, physics->m_3D, &fresh);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        // Components keep the record's address and rebuild their objects
        // after this; the old objects use the old shapes until then (and for
        // good when a rebuild fails), so the old contents move aside.
        CollisionObjectResource* resource = (CollisionObjectResource*)params.m_Resource->m_Resource;
        // This is a plain member copy that hands the old shapes, grid reference and description
        // over to the new entry, including its link to still older contents. After loads A, B and
        // C the record holds C, followed by B and then A. Nothing is released here, because the
        // copy, and then the record that receives fresh, take over ownership; calling ReleaseParts
        // on either source would free parts still in use.
        CollisionObjectResource* old = new CollisionObjectResource(*resource);
        fresh.m_Replaced = old;
        *resource = fresh;
        return wyResource::RESULT_OK;
    }

    // The shape of a convex shape file, or null after a line.
    static wyPhysics::HCollisionShape AcquireConvexShape(PhysicsContext* physics, const void* buffer, uint32 size)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, ConvexShape::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return 0;
        const ConvexShape* desc = (const ConvexShape*)message;
        const uint32 count = desc->m_Data.m_ArrayCount;
        uint32 type;
        // Copied as bytes for the same reason as in Acquire: a file can hold a number outside the
        // enum, and the default case must be able to catch it.
        memcpy(&type, &desc->m_ShapeType, sizeof(type));
        bool valid = true;
        // The whole list belongs to this one shape, so the count must match exactly, where Acquire
        // just checks a range in shared data. A hull needs more than 8 numbers, so 9, or three
        // points, is the least accepted.
        switch (type)
        {
        case ConvexShape::TYPE_SPHERE:
            valid = count == 1;
            if (!valid)
                wyLogError("Invalid sphere shape");
            break;
        case ConvexShape::TYPE_BOX:
            valid = count == 3;
            if (!valid)
                wyLogError("Invalid box shape");
            break;
        case ConvexShape::TYPE_CAPSULE:
            valid = count == 2;
            if (!valid)
                wyLogError("Invalid capsule shape");
            break;
        case ConvexShape::TYPE_HULL:
            valid = count > 8;
            if (!valid)
                wyLogError("Invalid hull shape");
            break;
        default: break; // NewShape names the type
        }
        // A wrong count skips NewShape, which would otherwise read past a short list. An unknown
        // type stays valid so that NewShape can log it and return null.
        wyPhysics::HCollisionShape shape = valid ? NewShape(physics, type, desc->m_Data.m_Data, count) : 0;
        // The message is temporary, unlike a collision object's description, and is freed on both
        // outcomes, but not before NewShape has read its numbers.
        wyWBX::FreeMessage(message);
        return shape;
    }

    wyResource::Result ResConvexShapeCreate(const wyResource::ResourceCreateParams& params)
    {
        PhysicsContext* physics = (PhysicsContext*)params.m_Context;
        // The shape is made before the record, so a failure has nothing to clean up.
        wyPhysics::HCollisionShape shape = AcquireConvexShape(physics, params.m_Buffer, params.m_BufferSize);
        if (!shape)
            return wyResource::RESULT_FORMAT_ERROR;
        ConvexShapeResource* resource = new ConvexShapeResource();
        // Remembered in the record so that destroying it picks the matching delete function
        // without needing the physics context.
        resource->m_3D = physics->m_3D;
        resource->m_Shape = shape;
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResConvexShapeDestroy(const wyResource::ResourceDestroyParams& params)
    {
        ConvexShapeResource* resource = (ConvexShapeResource*)params.m_Resource->m_Resource;
        if (resource->m_Shape)
            DeleteShape(resource->m_3D, resource->m_Shape);
        delete resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResConvexShapeRecreate(const wyResource::ResourceRecreateParams& params)
    {
        PhysicsContext* physics = (PhysicsContext*)params.m_Context;
        ConvexShapeResource* resource = (ConvexShapeResource*)params.m_Resource->m_Resource;
        // Built before the old shape is touched, so a file that fails to load leaves the current
        // shape in use.
        wyPhysics::HCollisionShape shape = AcquireConvexShape(physics, params.m_Buffer, params.m_BufferSize);
        if (!shape)
            return wyResource::RESULT_FORMAT_ERROR;
        // Every object using the old shape takes the new one before the old goes.
        if (resource->m_Shape)
        {
            // Moving the users over inside the physics world is what allows the old shape to be
            // deleted right after, with no chain of replaced contents as the collision object
            // keeps.
            if (resource->m_3D)
                wyPhysics::ReplaceShape3D((wyPhysics::Context3D*)physics->m_Context, resource->m_Shape, shape);
            else
                wyPhysics::ReplaceShape2D((wyPhysics::Context2D*)physics->m_Context, resource->m_Shape, shape);
            DeleteShape(resource->m_3D, resource->m_Shape);
        }
        resource->m_Shape = shape;
        return wyResource::RESULT_OK;
    }
}
