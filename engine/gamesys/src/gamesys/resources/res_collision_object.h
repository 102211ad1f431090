// The collision object resource ("collisionobjectc") and the convex shape
// resource ("convexshapec"). A collision object resource holds what a
// collision object component builds its physics object from: its group and
// mask names as hashes, its object parameters (the decoded description) and
// up to COLLISION_OBJECT_MAX_SHAPES shapes, either built from the
// description's embedded shapes (owned) or a tile grid's grid shapes
// (borrowed, with one reference to the tile grid). A convex shape resource
// holds one stand-alone shape.
//
// Context of both: the game systems' PhysicsContext; m_3D picks the 2D or
// the 3D shapes. A reload of a collision object rebuilds it at the same
// address (the components then rebuild their objects); a reload of a convex
// shape puts the new shape into every object that used the old one.
#ifndef WY_GAMESYS_RES_COLLISION_OBJECT_H
#define WY_GAMESYS_RES_COLLISION_OBJECT_H

#include <gamesys/gamesys.h>
#include <physics/physics.h>
#include <resource/resource.h>

#include "gamesys/physics.wbx.h"
#include "gamesys/resources/res_tile_grid.h"

namespace wyGameSystem
{
    const uint32 COLLISION_OBJECT_MAX_SHAPES = 16;
    const uint32 COLLISION_OBJECT_MAX_MASKS = 16;

    struct CollisionObjectResource
    {
        uint64 m_Mask[COLLISION_OBJECT_MAX_MASKS];          // hashes of the first 16 mask names, 0 after the last
        uint64 m_Group;                                     // hash of the group name
        TileGridResource* m_TileGridResource;               // one reference when the shape is a tile grid, else null
        // With a tile grid its grid shapes (one per layer, not owned), else
        // the shapes built here (owned).
        wyPhysics::HCollisionShape m_Shapes[COLLISION_OBJECT_MAX_SHAPES];
        Vectormath::Aos::Vector3 m_ShapeTranslation[COLLISION_OBJECT_MAX_SHAPES]; // pose of each built shape in the object
        Vectormath::Aos::Quat m_ShapeRotation[COLLISION_OBJECT_MAX_SHAPES];
        uint32 m_ShapeCount;                                // shapes used
        wyPhysicsWBX::CollisionObjectDesc* m_Desc;          // the decoded file, owned
        uint32 m_TileGrid : 1;                              // the shape is a tile grid
        // Contents a reload replaced, kept until destroy: objects built from
        // them may still use their shapes (a component whose rebuild failed
        // keeps its old object).
        CollisionObjectResource* m_Replaced;
    };

    struct ConvexShapeResource
    {
        wyPhysics::HCollisionShape m_Shape; // owned, null when none
        bool m_3D;                          // a 3D shape: decides the delete function
    };

    wyResource::Result ResCollisionObjectCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResCollisionObjectDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResCollisionObjectRecreate(const wyResource::ResourceRecreateParams& params);

    wyResource::Result ResConvexShapeCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResConvexShapeDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResConvexShapeRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
